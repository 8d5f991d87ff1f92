/*
 * Turns the command line, or a response file that replaces it, into the fields of
 * NorvaneInvocation, and limits where the password can be seen. ReadCommandLine sends both sources
 * through ParseArguments and ParseOptions, where the apnm value selects one of three layouts:
 * proofing server, calibrator or standard. The flags and argument lists set there are what OnInit
 * and ChooseLanguage read later. HidePasswordArguments works earlier, on the narrow arguments main
 * receives, and WipePassword clears the parsed copies at exit.
 */
#include "norvane/core/commandline.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <string>

#include <wx/msgout.h>

#include "common-ui/secrets/secrets.h"
#include "norvane/core/constants.h"
#include "norvane/core/suitelauncher.h"

namespace norvane {

// The long name "locale_id" has no blank: a blank cannot be part of a long
// option name, and wxWidgets asserts on such a table entry.
const wxCmdLineEntryDesc kNorvaneCmdLineDesc[16] = {
    {wxCMD_LINE_OPTION, "ip", "halvo_name", "Halvo Name or IP address (IP only on Mac)",
     wxCMD_LINE_VAL_STRING, wxCMD_LINE_NEEDS_SEPARATOR},
    {wxCMD_LINE_OPTION, "tid", "profile_tracking_id", "Profile Tracking Id", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "jobid", "Job_ID", "Patch Page Job Id", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "prfpt", "profile_path", "New Profile Path", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "apnm", "application_Name", "Application Name", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "loc", "locale_name", "Locale Name", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "username", "user_name", "User_Name", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "pwd", "pwd",
     "Password (other users can see it on the command line: pass it in a response file, -file <path>)",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "wfid", "wfid", "WorkFolow Id", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "LTCPath", "LTCPath", "LTC Full Path", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "LoginType", "LoginType", "Login Type", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "workflow", "workflow", "Workflow", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "deviceName", "deviceName", "Device Name", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "locale", "locale_id", "Locale ID", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, "Automatic", "Is_Automatic", "Is Automatic", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

namespace {

// Swallows wxCmdLineParser's own error lines, which quote the arguments.
class DiscardingOutput : public wxMessageOutput {
protected:
    void Output(const wxString &) override {}
};

bool PathExists(const wchar_t *path)
{
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    struct stat st;
    const std::string name(wxString(path).fn_str());
    return !name.empty() && lstat(name.c_str(), &st) == 0;
}

// The option name of an argument ("-pwd" and "--pwd=x" both give "pwd..."),
// or null when the argument is not an option.
template <class Char> const Char *OptionName(const Char *argument)
{
    if (argument[0] != '-')
        return nullptr;
    return argument + (argument[1] == '-' ? 2 : 1);
}

// Whether an option name is the password's, alone or with its value attached.
template <class Char> bool IsPasswordName(const Char *name)
{
    // Matches by prefix to catch attached values such as "pwdabc" and "pwd=abc"; the tests stop at
    // the first mismatch, so a short name is not read past its end.
    return name && name[0] == 'p' && name[1] == 'w' && name[2] == 'd';
}

} // namespace

std::vector<int> PasswordArgumentPositions(int argc, char **argv)
{
    std::vector<int> positions;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        const char *name = OptionName(argv[i]);
        if (!IsPasswordName(name))
            continue;
        // For `prog -ip h -pwd s` the result is {3, 4}. With `-pwd=s` the value sits in the same
        // argument, so only that position is added, and a trailing `-pwd` adds just itself.
        positions.push_back(i);
        if (name[3] == '\0' && i + 1 < argc)
            positions.push_back(++i); // the value that follows
    }
    return positions;
}

void HidePasswordArguments(int argc, char **argv)
{
    const std::vector<int> positions = PasswordArgumentPositions(argc, argv);
    if (positions.empty())
        return;
    commonui::KeepSecretsOutOfCoreDumps();
    commonui::HideFromCommandLine(argc, argv, positions);
}

void NorvaneInvocation::WipePassword()
{
    // The copies are found by comparing with `password`, so it is wiped last. An empty password is
    // skipped, since it would match the empty entry ParseOptions may add.
    if (!password.empty())
        for (size_t i = 0; i < proofingServerArguments.size(); ++i)
            if (proofingServerArguments[i] == password)
                commonui::WipeText(proofingServerArguments[i]);
    commonui::WipeText(password);
}

void NorvaneInvocation::ReadCommandLine(int argc, wchar_t **argv)
{
    // Only the exact form `-file <path>` with an existing path selects the response file; anything
    // else is parsed as ordinary options.
    if (argc == 3 && argv && argv[1] && argv[2] && wcscmp(argv[1], L"-file") == 0 &&
        PathExists(argv[2])) {
        responseFilePath = argv[2];
        ReadResponseFile();
        return;
    }
    ParseArguments(argc, argv);
}

void NorvaneInvocation::ParseArguments(int argc, wchar_t **argv)
{
    wxCmdLineParser parser(kNorvaneCmdLineDesc, argc, argv);
    int result;
    {
        // The message target is global, so the old one is put back before `discard` goes out of
        // scope and would leave a dangling pointer.
        DiscardingOutput discard;
        wxMessageOutput *previous = wxMessageOutput::Set(&discard);
        result = parser.Parse(false);
        wxMessageOutput::Set(previous);
    }
    if (result == 0) {
        ParseOptions(parser);
        return;
    }
    if (wxMessageOutput *out = wxMessageOutput::Get())
        out->Output(parser.GetUsageString() + wxString(kCommandLineNotUnderstood) + wxT("\n"));
}

void NorvaneInvocation::ParseOptions(const wxCmdLineParser &parser)
{
    serverName.clear();
    proofingServerName.clear();
    wxString apnm;
    // Without the option apnm stays empty, which leads to the standard layout at the end.
    parser.Found(wxT("apnm"), &apnm);
    wxString value;

    if (apnm == wxT("ZP_CM")) {
        // Values are appended in a fixed order and absent options leave no gap, so an entry's
        // index depends on which options were given.
        if (parser.Found(wxT("workflow"), &value)) {
            if (value == wxT("SaveAsPDF"))
                saveAsPdf = true;
            else if (value == wxT("ConvertMeasurements"))
                convertMeasurements = true;
            proofingServerArguments.Add(value);
        }
        if (parser.Found(wxT("ip"), &proofingServerName))
            proofingServerArguments.Add(proofingServerName);
        if (parser.Found(wxT("username"), &userName))
            proofingServerArguments.Add(userName);
        if (parser.Found(wxT("pwd"), &password))
            proofingServerArguments.Add(password);
        const bool ltcPathGiven = parser.Found(wxT("LTCPath"), &ltcPath);
        if (ltcPathGiven)
            proofingServerArguments.Add(ltcPath);
        if (parser.Found(wxT("wfid"), &workflowId))
            proofingServerArguments.Add(workflowId);
        if (parser.Found(wxT("loc"), &localeName))
            proofingServerArguments.Add(localeName);
        if (parser.Found(wxT("LoginType"), &loginType))
            proofingServerArguments.Add(loginType);
        // A value other than "true" adds nothing; a missing option adds an empty entry, except for
        // the two workflows above.
        if (parser.Found(wxT("Automatic"), &value)) {
            if (value == wxT("true")) {
                automatic = true;
                proofingServerArguments.Add(wxT("Automatic"));
            }
        } else if (!saveAsPdf && !convertMeasurements) {
            proofingServerArguments.Add(wxString());
        }
        // The remaining starts set exactly one of the two flags below, which ChooseLanguage tests
        // to find the language in localeName.
        if (!saveAsPdf && !convertMeasurements && !automatic) {
            if (ltcPathGiven)
                proofingServerWithLtcPath = true;
            else
                proofingServerWithoutLtcPath = true;
        }
        return;
    }

    if (apnm == wxT("CALIBRATOR_SHOW_MDS") || apnm == wxT("CALIBRATOR_CHECK_TR110_TYPE")) {
        const bool device = parser.Found(wxT("deviceName"), &value);
        if (device)
            standardArguments.Add(value);
        const bool locale = parser.Found(wxT("locale"), &value);
        if (locale)
            standardArguments.Add(value);
        // Both values are required: the device is then at index 0 and the locale at index 1, where
        // ChooseLanguage reads it. One alone is stored but sets no flag.
        if (device && locale) {
            calibrator = true;
            if (apnm == wxT("CALIBRATOR_CHECK_TR110_TYPE"))
                instrumentTypeCheck = true;
        }
        return;
    }

    if (parser.Found(wxT("ip"), &serverName))
        serverNameGiven = true;
    int found = 0;
    for (const wxChar *name : {wxT("tid"), wxT("jobid"), wxT("prfpt"), wxT("apnm"), wxT("loc")}) {
        if (parser.Found(name, &value)) {
            standardArguments.Add(value);
            ++found;
        }
    }
    // Only a complete set counts, since ChooseLanguage goes by position: all five put loc at index
    // 4, while tid and loc alone would put it at index 1.
    if (found == 5)
        standardInvocation = true;
}

void NorvaneInvocation::ReadResponseFile()
{
    if (RurirezuCmdLine::IsArgumentFile(responseFilePath)) {
        {
            RurirezuCmdLine file(responseFilePath);
            if (file.GetLineCount() > 0 && file.GetLine(0) == kCommandLineFileMarker)
                ParseResponseFile(file);
        }
        const std::string name(responseFilePath.fn_str());
        // The reader's scope has closed by now. The file is deleted even when its first line
        // lacked the marker; one that IsArgumentFile refused stays.
        unlink(name.c_str());
    }
    responseFilePath.clear();
}

void NorvaneInvocation::ParseResponseFile(RurirezuCmdLine &file)
{
    const int argc = file.GetArgc();
    wchar_t **argv = file.GetArgv();
    // A password in the file is in this process's memory now, as one on
    // the command line is: no core dump may carry it (copies of the file's
    // text freed on the way stay in the heap).
    for (int i = 1; i < argc; ++i)
        if (IsPasswordName(OptionName(argv[i]))) {
            commonui::KeepSecretsOutOfCoreDumps();
            break;
        }
    ParseArguments(argc, argv);
}

} // namespace norvane
