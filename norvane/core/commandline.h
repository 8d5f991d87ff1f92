// The matching program's command line: the option table, the three ways
// of invoking the program (standard, proofing server, calibrator) and the
// response file given with "-file". The application object keeps one
// NorvaneInvocation as its invocation record.
#pragma once

#include <vector>

#include <wx/arrstr.h>
#include <wx/cmdline.h>
#include <wx/string.h>

namespace norvane {

class RurirezuCmdLine;

// The option table: 15 string options and the terminating entry.
extern const wxCmdLineEntryDesc kNorvaneCmdLineDesc[16];

// Text shown after the usage when a command line cannot be parsed. It
// never repeats what was given: values may include a password.
inline constexpr wchar_t kCommandLineNotUnderstood[] =
    L"The command line could not be read; none of its values were used.";

// The positions of a password among the program's arguments (argv[0] the
// program itself): "-pwd" or "--pwd" with the value that follows, and an
// option that carries its value itself ("-pwd=<value>", "--pwd:<value>",
// "-pwd<value>").
std::vector<int> PasswordArgumentPositions(int argc, char **argv);

// Called first thing in main(), before the windowing library starts: the
// password and its option leave the process's visible command line (ps,
// /proc/<pid>/cmdline), without a trace of their length, and core dumps are
// switched off while the program holds it. The program still reads every
// argument from `argv`. The safe way to pass a password is a response file
// ("-file <path>": owner-only, deleted once read).
void HidePasswordArguments(int argc, char **argv);

struct NorvaneInvocation {
    wxString serverName;
    bool serverNameGiven = false;
    wxArrayString standardArguments;
    wxArrayString proofingServerArguments;
    bool standardInvocation = false;
    bool proofingServerWithLtcPath = false;
    bool proofingServerWithoutLtcPath = false;
    bool calibrator = false;
    bool instrumentTypeCheck = false;
    wxString proofingServerName;
    wxString workflowId;
    wxString ltcPath;
    wxString userName;
    wxString password; // kept here only; never shown, logged or written
    bool saveAsPdf = false;
    bool convertMeasurements = false;
    wxString localeName;
    wxString loginType;
    bool automatic = false;
    wxString responseFilePath;

    // Overwrites the password, and its copy among the proofing-server
    // arguments, where they lie; both are empty afterwards (the end of the
    // session).
    void WipePassword();

    // Reads the program's arguments (argv[0] the program itself): the
    // response file when they are exactly "-file" and the path of an
    // existing file, else the options. A command line that cannot be
    // parsed shows the usage and kCommandLineNotUnderstood through
    // wxMessageOutput and stores nothing.
    void ReadCommandLine(int argc, wchar_t **argv);

    // Stores the options a successful parse found.
    void ParseOptions(const wxCmdLineParser &parser);

    // Reads, parses and deletes the response file when it is a valid
    // argument file (RurirezuCmdLine::IsArgumentFile); any other file is
    // left alone. The response-file path is empty afterwards.
    void ReadResponseFile();

    // Parses the argument vector of an argument file (its first argument in
    // the place of the program name) and stores the options on success.
    void ParseResponseFile(RurirezuCmdLine &file);

private:
    // Parses and stores; on failure shows the usage without any value.
    void ParseArguments(int argc, wchar_t **argv);
};

} // namespace norvane
