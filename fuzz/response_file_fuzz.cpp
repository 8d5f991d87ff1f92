// The response file given with "-file" carries the matching program's whole
// command line: any bytes must be parsed or refused without a crash, and
// the file is removed once it was accepted as an argument file.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include "fuzz/fuzz_input_file.h"
#include "norvane/core/commandline.h"
#include "norvane/core/suitelauncher.h"

namespace {

class Silent : public wxMessageOutput
{
public:
    void Output(const wxString &) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static wxInitializer wx;
    static wxLogNull quiet;
    static Silent *silent = new Silent;
    static bool set = (wxMessageOutput::Set(silent), true);
    (void)set;
    const std::string path = WriteFuzzInput("arguments.txt", data, size);
    if (path.empty())
        return 0;
    const wxString name = wxString::FromUTF8(path);
    const bool argumentFile = norvane::RurirezuCmdLine::IsArgumentFile(name);
    norvane::NorvaneInvocation invocation;
    invocation.responseFilePath = name;
    invocation.ReadResponseFile();
    if (!invocation.responseFilePath.empty())
        __builtin_trap();
    if (argumentFile && access(path.c_str(), F_OK) == 0)
        __builtin_trap(); // an accepted argument file is removed
    return 0;
}
