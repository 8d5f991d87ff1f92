// Settings files are edited by hand and written by other programs: any
// bytes, as the user's or as the machine-wide file, must read without a
// crash and without a toolkit assertion (a program shows one as an
// assertion box), and a write must either be saved and read back or leave
// the user's file byte for byte as it was, also once the object has ended.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

#include "common-ui/messagebox.h"
#include "common-ui/profileconfig.h"
#include "fuzz/fuzz_input_file.h"

namespace {

void TrapOnAssertion(const wxString &, int, const wxString &, const wxString &, const wxString &)
{
    __builtin_trap();
}

// The file's bytes; "absent" when there is no file.
std::string Bytes(const std::string &path)
{
    if (access(path.c_str(), F_OK) != 0)
        return "absent";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads every value of `group` and its sub-groups, and answers the first
// value found that a program could write to (a name without "/"), as an
// absolute key; empty when there is none.
wxString ReadAll(commonui::CProfileConfig &config, const wxString &group, int depth)
{
    config.SetPath(group);
    const wxString prefix = group == wxT("/") ? wxString() : group;
    wxString writable;
    for (const wxString &name : config.GetEntryNames()) {
        config.ReadString(name, wxString());
        config.ReadLong(name, 0);
        config.HasEntry(name);
        if (writable.empty() && !name.empty() && !name.Contains(wxT("/")))
            writable = prefix + wxT("/") + name;
    }
    if (depth >= 16)
        return writable;
    for (const wxString &sub : config.GetGroupNames()) {
        if (sub.empty() || sub == wxT(".") || sub == wxT(".."))
            continue;
        const wxString found = ReadAll(config, prefix + wxT("/") + sub, depth + 1);
        if (writable.empty())
            writable = found;
    }
    return writable;
}

// Writes `key` in the files and checks the answer against the user's file.
void CheckWrite(const std::string &user, const std::string &machine, const wxString &key)
{
    const std::string before = Bytes(user);
    const std::string machineBefore = Bytes(machine);
    bool written = false;
    {
        commonui::CProfileConfig config(wxString::FromUTF8(user), wxString::FromUTF8(machine));
        written = config.WriteString(key, wxT("fuzz"));
        if (!written && Bytes(user) != before)
            __builtin_trap();
        config.ReadString(key, wxString()); // a read after the write
    }
    if (written) {
        commonui::CProfileConfig fresh(wxString::FromUTF8(user), wxString::FromUTF8(machine));
        if (fresh.ReadString(key, wxString()) != wxT("fuzz"))
            __builtin_trap();
    } else if (Bytes(user) != before) {
        __builtin_trap();
    }
    if (Bytes(machine) != machineBefore)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static wxInitializer wx;
    static wxLogNull quiet;
    static const bool setUp = [] {
        wxSetAssertHandler(TrapOnAssertion);
        commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
        return true;
    }();
    (void)setUp;
    if (FuzzFolder().empty())
        return 0;
    const std::string user = FuzzFolder() + "/user.conf";
    const std::string machine = FuzzFolder() + "/machine.conf";

    // The bytes as the user's file, then as the machine-wide file under a
    // user's file that does not exist yet.
    for (const bool asUser : {true, false}) {
        unlink(user.c_str());
        unlink(machine.c_str());
        if (WriteFuzzInput(asUser ? "user.conf" : "machine.conf", data, size).empty())
            return 0;
        wxString found;
        {
            commonui::CProfileConfig config(wxString::FromUTF8(user), wxString::FromUTF8(machine));
            found = ReadAll(config, wxT("/"), 0);
        }
        if (!found.empty())
            CheckWrite(user, machine, found);
        CheckWrite(user, machine, wxT("/Fuzz/Key"));
    }
    return 0;
}
