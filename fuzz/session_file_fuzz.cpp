// Session files are read back from the user's documents folder, where
// anything may have been put: any bytes must read or be refused without a
// crash, and a session that was read must write a file that reads back to
// the same text.
#include <stddef.h>
#include <stdint.h>

#include <wx/init.h>
#include <wx/log.h>

#include "common-ui/messagebox.h"
#include "fuzz/fuzz_input_file.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

using norvane::CMatchHelper;
using norvane::CMatchSession;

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
