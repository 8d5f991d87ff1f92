#include "norvane/core/sessionxml.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <expat.h>

#include <wx/strconv.h>

#include "engine/brain/datapath.h"

namespace norvane {

namespace {

wxString FromParser(const XML_Char *text, std::size_t length)
{
    return wxString::FromUTF8Unchecked(text, length);
}

wxString FromParser(const XML_Char *text) { return FromParser(text, std::strlen(text)); }

// The state of one parse. Depth 1 is the root, 2 an element below it, 3 an
// entry; only an entry's first text node is kept.
struct Builder
{
    SessionXml *xml = nullptr;
    bool keepWhiteSpace = false;
    int depth = 0;
    // Where the next piece of text goes in the open element: into a new node
    // (none open), onto the entry's first text node, or onto a later node
    // (dropped).
    enum class Text { None, First, Later } text = Text::None;
    // The open entry has had its first text or CDATA node.
    bool firstTaken = false;
    std::string content; // of the open entry's first node, in UTF-8
};

bool WhiteSpaceOnly(const XML_Char *s, int length)
{
    for (int i = 0; i < length; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r')
            return false;
    return true;
}

// A new text or CDATA node in the open element.
void StartNode(Builder &b)
{
    if (b.depth == 3 && !b.firstTaken) {
        b.firstTaken = true;
        b.text = Builder::Text::First;
        b.content.clear();
    } else {
        b.text = Builder::Text::Later;
    }
}

void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **attributes)
{
    Builder &b = *static_cast<Builder *>(data);
    ++b.depth;
    b.text = Builder::Text::None;
    if (b.depth == 1) {
        b.xml->rootName = FromParser(name);
    } else if (b.depth == 2) {
        b.xml->elements.push_back({FromParser(name), {}});
    } else if (b.depth == 3) {
        SessionXmlEntry entry;
        entry.name = FromParser(name);
        for (const XML_Char **a = attributes; a[0] != nullptr; a += 2) {
            if (!entry.hasKey && std::strcmp(a[0], "key") == 0) {
                entry.hasKey = true;
                entry.key = FromParser(a[1]);
            } else if (!entry.hasValue && std::strcmp(a[0], "value") == 0) {
                entry.hasValue = true;
                entry.value = FromParser(a[1]);
            }
        }
        b.xml->elements.back().entries.push_back(std::move(entry));
        b.firstTaken = false;
        b.content.clear();
    }
}

void XMLCALL OnEnd(void *data, const XML_Char *)
{
    Builder &b = *static_cast<Builder *>(data);
    if (b.depth == 3) {
        b.xml->elements.back().entries.back().content = FromParser(b.content.data(), b.content.size());
        b.content.clear();
        b.content.shrink_to_fit();
    }
    --b.depth;
    b.text = Builder::Text::None;
}

void XMLCALL OnText(void *data, const XML_Char *s, int length)
{
    Builder &b = *static_cast<Builder *>(data);
    if (b.depth != 3)
        return;
    switch (b.text) {
    case Builder::Text::First:
        b.content.append(s, static_cast<std::size_t>(length));
        return;
    case Builder::Text::Later:
        return;
    case Builder::Text::None:
        if (!b.keepWhiteSpace && WhiteSpaceOnly(s, length))
            return;
        StartNode(b);
        if (b.text == Builder::Text::First)
            b.content.assign(s, static_cast<std::size_t>(length));
        return;
    }
}

void XMLCALL OnCdataStart(void *data)
{
    Builder &b = *static_cast<Builder *>(data);
    if (b.depth == 3)
        StartNode(b);
}

// The end of a CDATA section, a comment or a processing instruction: the
// next piece of text starts a node of its own.
void XMLCALL OnNodeEnd(void *data) { static_cast<Builder *>(data)->text = Builder::Text::None; }

void XMLCALL OnComment(void *data, const XML_Char *) { OnNodeEnd(data); }

void XMLCALL OnProcessingInstruction(void *data, const XML_Char *, const XML_Char *)
{
    OnNodeEnd(data);
}

// Set so that internal entities are passed over unexpanded, as
// wxXmlDocument has them; nothing of it is kept.
void XMLCALL OnDefault(void *, const XML_Char *, int) {}

// An encoding that the parser does not know, one byte per character,
// through the system's converters.
int XMLCALL OnUnknownEncoding(void *, const XML_Char *name, XML_Encoding *info)
{
    wxCSConv conv(FromParser(name));
    if (!conv.IsOk())
        return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) {
        const char byte[2] = {static_cast<char>(i), '\0'};
        wchar_t wide[4] = {};
        info->map[i] = i == 0 ? 0
                       : conv.ToWChar(wide, 4, byte, 1) == 1 ? static_cast<int>(wide[0])
                                                             : -1;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

} // namespace

bool ParseSessionXml(const char *bytes, std::size_t size, bool keepWhiteSpace, SessionXml &xml)
{
    xml = SessionXml();
    if (size > static_cast<std::size_t>(INT_MAX) || (bytes == nullptr && size > 0))
        return false;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr)
        return false;
    Builder builder;
    builder.xml = &xml;
    builder.keepWhiteSpace = keepWhiteSpace;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetCdataSectionHandler(parser, OnCdataStart, OnNodeEnd);
    XML_SetCommentHandler(parser, OnComment);
    XML_SetProcessingInstructionHandler(parser, OnProcessingInstruction);
    XML_SetDefaultHandler(parser, OnDefault);
    XML_SetUnknownEncodingHandler(parser, OnUnknownEncoding, nullptr);
    // The whole text in one call: fed piece by piece, the parser reads a
    // long token (an attribute value, a comment) again from its start for
    // every piece.
    const bool parsed =
        XML_Parse(parser, bytes != nullptr ? bytes : "", static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

SessionFileRead ReadSessionXml(const wxString &path, bool keepWhiteSpace, SessionXml &xml)
{
    xml = SessionXml();
    const wxCharBuffer native = path.fn_str();
    if (native.length() == 0)
        return SessionFileRead::Missing;
    struct stat st;
    if (stat(native, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SessionFileRead::Missing : SessionFileRead::Unreadable;
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > kMaxSessionFileSize)
        return SessionFileRead::TooLarge;
    char *bytes = nullptr;
    std::size_t size = 0;
    if (brain_ReadDataFile(native, kMaxSessionFileSize, &bytes, &size) != 0)
        return SessionFileRead::Unreadable;
    const bool parsed = ParseSessionXml(bytes, size, keepWhiteSpace, xml);
    std::free(bytes);
    return parsed ? SessionFileRead::Read : SessionFileRead::NotXml;
}

} // namespace norvane
