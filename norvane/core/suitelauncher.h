// Starting the suite's sibling programs by module id, and the argument file
// through which a whole argument vector is handed to a started program.
#pragma once

#include <vector>

#include <wx/string.h>
#include <wx/textfile.h>

namespace norvane {

// Module ids of the suite's programs (see SiblingProgramFile).
enum SuiteModuleId {
    kModulePrinterProfiling = 1001,
    kModuleMonitorProfiling = 1002,
    kModuleDeviceLink = 1003,
    kModuleNorvane = 1004,
    kModuleProfileInspection = 1005,
    kModuleProfileEditing = 1006,
    kModuleColourVerification = 1007,
    kModuleAutomaticPrinting = 1008,
    kModuleAutomaticVerification = 1009,
};

// Largest argument file accepted, in bytes.
inline constexpr size_t kArgumentFileMaxBytes = 100000;

// The program file of `moduleId` in the program folder; empty for an
// unknown id.
wxString SuiteModuleProgram(int moduleId);

// Starts the program of `moduleId` from the program folder without waiting
// for it. The argument text is passed as one argument (none when empty);
// with `throughFile` it is written to a new argument file and that file's
// path is passed instead. False, with nothing started and no argument file
// left, for an unknown id, a missing program file or one that cannot be
// run, an argument file that cannot be written, a failed start and a call
// without an application object.
bool LaunchSuiteModule(int moduleId, const wxString &argumentText, bool throughFile);

// An argument file: the marker line, then one argument per line (the
// started program's own file name first). Written as UTF-8 with CR LF line
// ends; read as UTF-8 with any line end.
class RurirezuCmdLine : public wxTextFile {
public:
    // An empty path creates a new, uniquely named file (mode 0600) in the
    // program temporary folder of this process
    // (CMatchHelper::GetProgramTempFolder), which goes at the end of the
    // session; no file when that folder cannot be had. A given path is created (0600) when missing;
    // an existing file's lines are read when it is a regular file owned by
    // the user and writable by nobody else.
    explicit RurirezuCmdLine(const wxString &path = wxString());
    ~RurirezuCmdLine() override;
    RurirezuCmdLine(const RurirezuCmdLine &) = delete;
    RurirezuCmdLine &operator=(const RurirezuCmdLine &) = delete;

    // True when `path` is a regular file (not a symbolic link) owned by the
    // user, writable by nobody else, at most kArgumentFileMaxBytes long,
    // valid UTF-8, and its first line is exactly the marker.
    static bool IsArgumentFile(const wxString &path);

    // Replaces the file's contents by the marker line and `text` as one
    // line. False only when the file cannot be written.
    bool WriteArguments(const wxString &text);

    // Number of lines after the marker.
    int GetArgc() const;
    // Copies of the lines after the marker, in order, null-terminated;
    // rebuilt on each call and owned by this object.
    wchar_t **GetArgv();
    // The file's path; empty when the file could not be created.
    wxString GetFileName() const { return path_; }

private:
    void FreeArgv();

    wxString path_;
    std::vector<wchar_t *> argv_;
};

} // namespace norvane
