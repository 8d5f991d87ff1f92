#include "common-ui/programstart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/process.h>
#include <wx/utils.h>

namespace commonui {

namespace {

// A regular file that this user may run. A start of anything else would
// fail only in the started child, where nobody learns of it.
bool IsRunnable(const wxString &program)
{
    const wxCharBuffer name = program.fn_str();
    struct stat st;
    return name.data() && *name.data() && stat(name.data(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(name.data(), X_OK) == 0;
}

} // namespace

bool StartProgram(const std::vector<wxString> &arguments)
{
    if (arguments.empty() || !IsRunnable(arguments.front()) || !wxAppConsole::GetInstance())
        return false;
    std::vector<const wxChar *> argv;
    for (const wxString &argument : arguments)
        argv.push_back(argument.wc_str());
    argv.push_back(nullptr);
    // No parent handler: nothing here waits for the program's end, and a
    // window given as parent may be gone by then. Unhandled, the end
    // deletes the process object.
    wxProcess *process = new wxProcess();
    if (wxExecute(argv.data(), wxEXEC_ASYNC, process) == 0) {
        delete process;
        return false;
    }
    return true;
}

wxString ProgramNotStartedText(const wxString &program)
{
    return wxString::Format(_("The program \"%s\" cannot be started."), program);
}

} // namespace commonui
