// Session files are read back from the user's documents folder, where
// anything may have been put: any bytes must read or be refused without a
// crash, and a session that was read must write a file that reads back to
// the same text. The tree read is the one wxXmlDocument builds (the reader
// before), on inputs small enough for its copying of long texts.
#include <stddef.h>
#include <stdint.h>

#include <cctype>
#include <string>

#include <wx/init.h>
#include <wx/log.h>

#include "common-ui/messagebox.h"
#include "fuzz/fuzz_input_file.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/sessionxml.h"
#include "tests/norvane/core/session_xml_oracle.h"

using norvane::CMatchHelper;
using norvane::CMatchSession;

namespace {

// False when the XML declaration names an encoding that the parser does not
// know itself: those go through the system's converters, whose answer for
// a byte the encoding lacks wxXmlDocument leaves undefined.
bool KnownEncoding(const std::string &text)
{
    const size_t at = text.find("encoding");
    if (at == std::string::npos || at > 200)
        return true;
    const size_t open = text.find_first_of("\"'", at);
    if (open == std::string::npos)
        return true;
    const size_t close = text.find(text[open], open + 1);
    std::string name = text.substr(open + 1, close == std::string::npos ? 0 : close - open - 1);
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "UTF-8" || name == "UTF-16" || name == "ISO-8859-1" || name == "US-ASCII";
}

void CheckAgainstWx(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (size > 65536 || !KnownEncoding(text))
        return;
    // White space dropped depends on where wxXmlDocument's 1 KB reads end:
    // compared within one read only.
    for (const bool keep : {true, false}) {
        if (!keep && size >= 1024)
            continue;
        norvane::SessionXml ours;
        norvane::SessionXml wx;
        const bool oursParsed = norvane::ParseSessionXml(text.data(), size, keep, ours);
        if (oursParsed != sessionxmltest::ParseThroughWx(text, keep, wx) || (oursParsed && !(ours == wx)))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static wxInitializer wx;
    static wxLogNull quiet;
    // No message box: the missing chooser library is reported once a
    // session is made.
    static bool boxes = (commonui::SetMessageBoxHandler(
                             [](const wxString &, const wxString &, long, wxWindow *) { return wxOK; }),
                         true);
    (void)boxes;
    static CMatchSession *first = new CMatchSession(wxT("/nonexistent/libCambrow.so"));
    static CMatchSession *second = new CMatchSession(wxT("/nonexistent/libCambrow.so"));
    CheckAgainstWx(data, size);
    const std::string path = WriteFuzzInput("Norvane.xml", data, size);
    if (path.empty())
        return 0;
    first->Reset();
    if (!CMatchHelper::ReadSessionFile(*first, wxString::FromUTF8(path)))
        return 0;
    const wxString text = CMatchHelper::BuildSessionFileText(*first);
    if (!CMatchHelper::WriteSessionFileTo(*first, wxString::FromUTF8(path)))
        __builtin_trap();
    second->Reset();
    if (!CMatchHelper::ReadSessionFile(*second, wxString::FromUTF8(path)))
        __builtin_trap();
    if (CMatchHelper::BuildSessionFileText(*second) != text)
        __builtin_trap();
    return 0;
}
