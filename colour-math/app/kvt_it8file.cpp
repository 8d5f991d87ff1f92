#include "colour-math/app/kvt_it8file.h"

#include <expat.h>
#include <locale.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "colour-math/app/widetext.h"
#include "engine/api/prof.h"
#include "engine/brain/datapath.h"
#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatspatches.h"

namespace
{

constexpr int kOk = 0;
constexpr int kNoSession = -13;
constexpr int kEmpty = -14;
constexpr int kNotText = -7;
constexpr int kXmlMalformed = -20;
constexpr int kXmlUnexpected = -21;
constexpr int kXmlMissingAttribute = -22;

bool Contains(const std::wstring &line, const wchar_t *what)
{
    return line.find(what) != std::wstring::npos;
}

// White space as the C locale knows it, whatever the thread's locale.
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring TrimBoth(const std::wstring &s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::wstring TrimLeading(const std::wstring &s)
{
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b]))
        ++b;
    return s.substr(b);
}

// The value of a quoted header line: from its first double quote to the end
// of the line, every double quote a blank, trimmed at both ends.
std::wstring QuotedValue(const std::wstring &line)
{
    std::wstring v = line.substr(line.find(L'"'));
    for (wchar_t &c : v)
        if (c == L'"')
            c = L' ';
    return TrimBoth(v);
}

// The whole file, read only when it is a regular file and only as far as
// its size: a named pipe or a device is refused without waiting.
bool ReadBytes(const std::wstring &path, std::string &bytes)
{
    char *data = nullptr;
    size_t size = 0;
    if (brain_ReadDataFile(widetext::ToUtf8(path).c_str(), SIZE_MAX - 1, &data, &size) != 0)
        return false;
    bytes.assign(data, size);
    std::free(data);
    return true;
}

// An attribute value: &, <, > and " as entities; tab, line feed and
// carriage return as character references, so that they survive a reader's
// attribute normalisation; other control characters, which XML cannot
// carry, as blanks.
void AppendEscaped(std::wstring &out, const std::wstring &text)
{
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\t':
            out += L"&#9;";
            break;
        case L'\n':
            out += L"&#10;";
            break;
        case L'\r':
            out += L"&#13;";
            break;
        default:
            out += (c >= 0 && c < 0x20) || c == 0xFFFE || c == 0xFFFF ? L' ' : c;
            break;
        }
    }
}

// The parts of the header document the reader looks at, collected while
// expat runs so that nothing is stored unless the whole text is XML.
struct XmlWalk {
    int depth = 0; // elements open
    std::string rootName;
    bool sawFirstChild = false; // the root's first child element seen
    bool inHeaderData = false;  // inside the root's first child, IT8HeaderData
    int headerDataDepth = 0;
    bool firstChildOk = false;
    bool textPending = false; // non-blank text among IT8HeaderData's children
    int result = kOk;
    std::vector<std::pair<std::string, std::string>> values;
};

bool AtHeaderDataChildLevel(const XmlWalk &w)
{
    return w.inHeaderData && w.depth == w.headerDataDepth;
}

void FlushText(XmlWalk &w)
{
    if (w.textPending) {
        w.result = kXmlUnexpected;
        w.textPending = false;
    }
}

void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **atts)
{
    auto &w = *static_cast<XmlWalk *>(data);
    if (w.depth == 0) {
        w.rootName = name;
    } else if (w.depth == 1 && !w.sawFirstChild) {
        w.sawFirstChild = true;
        w.firstChildOk = std::strcmp(name, "IT8HeaderData") == 0;
        if (w.firstChildOk) {
            w.inHeaderData = true;
            w.headerDataDepth = 2;
        }
    } else if (AtHeaderDataChildLevel(w)) {
        FlushText(w);
        if (std::strcmp(name, "KeyValue") != 0) {
            w.result = kXmlUnexpected;
        } else {
            const char *key = nullptr, *value = nullptr;
            for (int i = 0; atts[i]; i += 2) {
                if (std::strcmp(atts[i], "key") == 0)
                    key = atts[i + 1];
                else if (std::strcmp(atts[i], "value") == 0)
                    value = atts[i + 1];
            }
            if (key && value)
                w.values.emplace_back(key, value);
            else
                w.result = kXmlMissingAttribute;
        }
    }
    ++w.depth;
}

void XMLCALL OnEnd(void *data, const XML_Char *)
{
    auto &w = *static_cast<XmlWalk *>(data);
    --w.depth;
    if (w.inHeaderData && w.depth == w.headerDataDepth - 1) {
        FlushText(w);
        w.inHeaderData = false;
    }
}

void XMLCALL OnText(void *data, const XML_Char *s, int len)
{
    auto &w = *static_cast<XmlWalk *>(data);
    if (!AtHeaderDataChildLevel(w))
        return;
    for (int i = 0; i < len; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r')
            w.textPending = true;
}

void XMLCALL OnComment(void *data, const XML_Char *)
{
    auto &w = *static_cast<XmlWalk *>(data);
    if (AtHeaderDataChildLevel(w)) {
        FlushText(w);
        w.result = kXmlUnexpected;
    }
}

void XMLCALL OnProcessingInstruction(void *data, const XML_Char *, const XML_Char *)
{
    OnComment(data, nullptr);
}

} // namespace

// The lines of a file's text one after the other, ended by LF, CR LF or
// CR. A byte-order mark selects UTF-8, UTF-16 or UTF-32; without one the
// text is UTF-8. The whole text is checked when it is opened, but UTF-8
// lines are decoded only when they are asked for, so a reader that stops
// early does not pay for the rest of the file.
class KVT_IT8File::TextLines
{
public:
    // false when the bytes are not well-formed text.
    bool Open(std::string bytes)
    {
        m_bytes = std::move(bytes);
        m_pos = 0;
        const auto at = [&](size_t i) { return static_cast<unsigned char>(m_bytes[i]); };
        const bool utf8Mark =
            m_bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF;
        const bool otherMark =
            m_bytes.size() >= 2 &&
            ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF) ||
             (m_bytes.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF));
        m_wide = otherMark;
        if (m_wide)
            return widetext::DecodeText(m_bytes, m_text);
        if (utf8Mark)
            m_pos = 3;
        return widetext::IsWellFormedUtf8(std::string_view(m_bytes).substr(m_pos));
    }

    // The next line; false at the end of the text.
    bool Next(std::wstring &line)
    {
        if (m_wide) {
            size_t begin, end;
            if (!Split(m_text, begin, end))
                return false;
            line.assign(m_text, begin, end - begin);
            return true;
        }
        size_t begin, end;
        if (!Split(m_bytes, begin, end))
            return false;
        widetext::FromUtf8(m_bytes.substr(begin, end - begin), line);
        return true;
    }

private:
    template <class Text> bool Split(const Text &text, size_t &begin, size_t &end)
    {
        if (m_pos >= text.size())
            return false;
        begin = m_pos;
        end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        m_pos = end;
        if (m_pos < text.size()) {
            if (text[m_pos] == '\r' && m_pos + 1 < text.size() && text[m_pos + 1] == '\n')
                ++m_pos;
            ++m_pos;
        }
        return true;
    }

    std::string m_bytes;
    std::wstring m_text;
    size_t m_pos = 0;
    bool m_wide = false;
};

KVT_IT8File::KVT_IT8File(const std::wstring &fileName, int mode) : m_path(fileName), m_mode(mode)
{
    if (fileName.empty() || (mode != 0 && mode != 1))
        return;
    m_session = PROF_CreateSession();
    if (!m_session)
        return;
    PROF_SetUtf8Paths(m_session, 1);
    for (const wchar_t *k : it8::kHeaderKeywords)
        m_header.emplace(k, std::wstring());
}

KVT_IT8File::KVT_IT8File(const std::wstring &fileName, int mode, std::string bytes)
    : KVT_IT8File(fileName, mode)
{
    m_bytes = std::move(bytes);
}

KVT_IT8File::KVT_IT8File(const std::wstring &xmlText) : m_xmlText(xmlText), m_mode(0)
{
    m_session = PROF_CreateSession();
    if (!m_session)
        return;
    PROF_SetUtf8Paths(m_session, 1);
    for (const wchar_t *k : it8::kHeaderKeywords)
        m_header.emplace(k, std::wstring());
}

KVT_IT8File::~KVT_IT8File()
{
    if (m_session)
        PROF_DestroySession(&m_session);
}

bool KVT_IT8File::ReadFileBytes(const std::wstring &path, std::string &bytes)
{
    return ReadBytes(path, bytes);
}

int KVT_IT8File::OpenInEngine()
{
    if (!m_session)
        return kNoSession;
    if (m_engineResult)
        return *m_engineResult;
    // The path is kept as given (there is no short alias to take) and
    // reaches the engine as UTF-8.
    int result = 0;
    if (!m_bytes)
        result = PROF_AddMeasurementFile(m_session, widetext::ToUtf8(m_path).c_str());
    else if (m_bytes->size() >= UINT32_MAX)
        result = -3; // more than the engine reads from a file
    else
        result = PROF_AddMeasurementBuffer(m_session,
                                           reinterpret_cast<const uint8_t *>(m_bytes->data()),
                                           static_cast<uint32_t>(m_bytes->size()));
    if (result == 0) {
        int32_t model = PROF_MODEL_OTHER;
        result = PROF_GetMeasurementColorSpace(m_session, &model);
        if (result == 0)
            m_header[it8::kColorSpace] = it8::ColorSpaceName(model);
    }
    m_engineResult = result;
    return result;
}

int KVT_IT8File::Read()
{
    if (!m_session)
        return kNoSession;
    const int engine = OpenInEngine();
    if (engine != 0)
        return engine;
    return ReadHeader();
}

int KVT_IT8File::ReadHeader()
{
    if (!m_session)
        return kNoSession;
    std::string bytes;
    if (m_bytes)
        bytes = *m_bytes;
    else if (!ReadBytes(m_path, bytes))
        return kNotText;
    TextLines lines;
    if (!lines.Open(std::move(bytes)))
        return kNotText;
    ReadLines(lines);
    return kOk;
}

void KVT_IT8File::ReadLines(TextLines &lines)
{
    std::wstring line;
    while (lines.Next(line)) {
        if (line.empty())
            continue;
        if (Contains(line, L"BEGIN_DATA_FORMAT")) {
            // The next line names the fields.
            m_spectral = lines.Next(line) && Contains(line, L"SPECTRAL_");
            continue;
        }
        if (Contains(line, it8::kNumberOfFields)) {
            m_header[it8::kNumberOfFields] = TrimLeading(
                line.substr(line.find(it8::kNumberOfFields) + std::wcslen(it8::kNumberOfFields)));
            continue;
        }
        if (Contains(line, it8::kNumberOfSets)) {
            m_header[it8::kNumberOfSets] = TrimLeading(
                line.substr(line.find(it8::kNumberOfSets) + std::wcslen(it8::kNumberOfSets)));
            continue;
        }
        if (Contains(line, L"BEGIN_DATA"))
            return; // rows up to END_DATA (or the end) are passed over; reading ends there
        StoreHeaderLine(line);
    }
}

void KVT_IT8File::StoreHeaderLine(const std::wstring &line)
{
    const bool quoted = line.find(L'"') != std::wstring::npos;
    if (Contains(line, it8::kInstrumentationSN)) {
        // Only the serial-number keyword may take this line, never
        // INSTRUMENTATION, which is part of its name.
        if (quoted)
            m_header[it8::kInstrumentationSN] = QuotedValue(line);
        return;
    }
    for (auto &[keyword, value] : m_header) {
        if (!Contains(line, keyword.c_str()))
            continue;
        if (quoted)
            value = QuotedValue(line);
        return;
    }
}

int KVT_IT8File::GetValue(const wchar_t *keyword, std::wstring &value) const
{
    const auto it = m_header.find(keyword);
    if (it == m_header.end() || it->second.empty())
        return kEmpty;
    value = it->second;
    return kOk;
}

int KVT_IT8File::GetCreated(std::wstring &v) const
{
    return GetValue(it8::kCreated, v);
}
int KVT_IT8File::GetTrackingId(std::wstring &v) const
{
    return GetValue(it8::kTrackingId, v);
}
int KVT_IT8File::GetInstrumentationSN(std::wstring &v) const
{
    return GetValue(it8::kInstrumentationSN, v);
}
int KVT_IT8File::GetInstrumentFilter(std::wstring &v) const
{
    return GetValue(it8::kInstrumentFilter, v);
}
int KVT_IT8File::GetInstrumentation(std::wstring &v) const
{
    return GetValue(it8::kInstrumentation, v);
}
int KVT_IT8File::GetLayout(std::wstring &v) const
{
    return GetValue(it8::kLayout, v);
}
int KVT_IT8File::GetMax2Limit(std::wstring &v) const
{
    return GetValue(it8::kMax2Limit, v);
}
int KVT_IT8File::GetMax3Limit(std::wstring &v) const
{
    return GetValue(it8::kMax3Limit, v);
}
int KVT_IT8File::GetMax4Limit(std::wstring &v) const
{
    return GetValue(it8::kMax4Limit, v);
}
int KVT_IT8File::GetPrinterName(std::wstring &v) const
{
    return GetValue(it8::kPrinterName, v);
}
int KVT_IT8File::GetPrinterModel(std::wstring &v) const
{
    return GetValue(it8::kPrinterModel, v);
}
int KVT_IT8File::GetPrinterType(std::wstring &v) const
{
    return GetValue(it8::kPrinterType, v);
}
int KVT_IT8File::GetMediaType(std::wstring &v) const
{
    return GetValue(it8::kMediaType, v);
}
int KVT_IT8File::GetOutputProfileId(std::wstring &v) const
{
    return GetValue(it8::kOutputProfileId, v);
}
int KVT_IT8File::GetMeasGoalDesc(std::wstring &v) const
{
    return GetValue(it8::kMeasGoalDesc, v);
}
int KVT_IT8File::GetPrinterManufacturer(std::wstring &v) const
{
    return GetValue(it8::kPrinterManufacturer, v);
}
int KVT_IT8File::GetCalibratedPatches(std::wstring &v) const
{
    return GetValue(it8::kCalibratedPatches, v);
}
int KVT_IT8File::GetIncldSNLCalib(std::wstring &v) const
{
    return GetValue(it8::kIncldSNLCalib, v);
}
int KVT_IT8File::GetPatchType(std::wstring &v) const
{
    return GetValue(it8::kPatchType, v);
}
int KVT_IT8File::GetColorSpace(std::wstring &v) const
{
    return GetValue(it8::kColorSpace, v);
}
int KVT_IT8File::GetAverageVariation(std::wstring &v) const
{
    return GetValue(it8::kAverageVariation, v);
}
int KVT_IT8File::GetMaxVariation(std::wstring &v) const
{
    return GetValue(it8::kMaxVariation, v);
}
int KVT_IT8File::GetZPCalibrationSet(std::wstring &v) const
{
    return GetValue(it8::kZPCalibrationSet, v);
}
int KVT_IT8File::GetServerName(std::wstring &v) const
{
    return GetValue(it8::kServerName, v);
}

int KVT_IT8File::SetAverageVariation(const std::wstring &value)
{
    if (!m_session)
        return kNoSession;
    m_header[it8::kAverageVariation] = value;
    return kOk;
}

int KVT_IT8File::SetMaxVariation(const std::wstring &value)
{
    if (!m_session)
        return kNoSession;
    m_header[it8::kMaxVariation] = value;
    return kOk;
}

int KVT_IT8File::WriteHeaderXml(std::wstring &out) const
{
    if (m_header.empty())
        return kEmpty;
    static constexpr wchar_t kRoot[] = L"IT8Data";
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    xml += L"<";
    xml += kRoot;
    xml += L" version=\"1.0\">";
    xml += L"\n<IT8HeaderData>\n";
    for (const auto &[keyword, value] : m_header) {
        if (!keyword.empty() && keyword.back() == L'?')
            continue;
        xml += L"<KeyValue key=\"";
        AppendEscaped(xml, keyword);
        xml += L"\" value=\"";
        AppendEscaped(xml, value);
        xml += L"\"/>\n";
    }
    xml += L"</IT8HeaderData>\n";
    xml += L"</";
    xml += kRoot;
    xml += L">";
    out += xml;
    return kOk;
}

int KVT_IT8File::ReadHeaderXml()
{
    if (m_xmlText.empty())
        return kEmpty;
    const std::string utf8 = widetext::ToUtf8(m_xmlText);
    if (utf8.size() > static_cast<size_t>(INT_MAX))
        return kXmlMalformed;

    XmlWalk walk;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return kXmlMalformed;
    XML_SetUserData(parser, &walk);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetCommentHandler(parser, OnComment);
    XML_SetProcessingInstructionHandler(parser, OnProcessingInstruction);
    const bool wellFormed =
        XML_Parse(parser, utf8.data(), static_cast<int>(utf8.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!wellFormed)
        return kXmlMalformed;

    if (walk.rootName != "IT8Data" || !walk.firstChildOk)
        return kXmlUnexpected;
    for (const auto &[key, value] : walk.values) {
        std::wstring k, v;
        widetext::FromUtf8(key, k);
        widetext::FromUtf8(value, v);
        m_header[k] = v;
    }
    return walk.result;
}

int GetMaxSolidValues(const std::wstring &path, float *cyan, float *magenta, float *yellow,
                      float *black)
{
    if (!cyan || !magenta || !yellow || !black)
        return -1;
    // Numbers are read in the "C" locale on this thread only, whatever the
    // process locale is; the thread's own locale comes back on every path.
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    const auto restore = [&] {
        if (cLocale) {
            uselocale(previous);
            freelocale(cLocale);
        }
    };

    CGATSFile *file = cgats_readFile(widetext::ToUtf8(path).c_str(), 1);
    if (!file) {
        restore();
        return -1;
    }
    static const double kD50[3] = {0.9642, 1.0, 0.8249};
    PatchData *patches = cgats_analysePatches(file, 0, 0, 0, kD50);
    if (!patches) {
        cgats_freeFile(&file);
        restore();
        return -1;
    }

    // Cyan, magenta, yellow and black device values and densities are in
    // slots 3 to 6 of a patch record.
    float best[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < patches->count; ++i) {
        const PatchRecord &p = patches->patches[i];
        for (int ink = 0; ink < 4; ++ink) {
            if (!(p.device[3 + ink] > 0))
                continue;
            bool pure = true;
            for (int other = 0; other < 4; ++other)
                if (other != ink && !(p.device[3 + other] < 0.001))
                    pure = false;
            if (pure && p.density[3 + ink] > best[ink])
                best[ink] = static_cast<float>(p.density[3 + ink]);
        }
    }
    *cyan = best[0];
    *magenta = best[1];
    *yellow = best[2];
    *black = best[3];

    cgats_freePatchData(&patches);
    cgats_freeFile(&file);
    restore();
    return 0;
}
