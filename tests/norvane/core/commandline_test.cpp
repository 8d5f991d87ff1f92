// The command line: the three invocations, the options' storage, usage
// output that never repeats a value, and the response file.
#include "norvane/core/commandline.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include "norvane/core/suitelauncher.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/bounded_child.h"

namespace
{

using norvane::NorvaneInvocation;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

// Collects what the code hands to wxMessageOutput.
class CapturedOutput : public wxMessageOutput
{
public:
    // Set() returns the target it replaces, and the destructor puts that one back, so nested
    // captures must end in the reverse order of their creation.
    CapturedOutput() : previous_(wxMessageOutput::Set(this)) {}
    ~CapturedOutput() override { wxMessageOutput::Set(previous_); }
    std::string text;

protected:
    // Appends, so text holds the output of several messages, and of several parser runs while the
    // object lives.
    void Output(const wxString &str) override { text += str.utf8_string(); }

private:
    // Borrowed for the time of the capture; it is put back, not deleted.
    wxMessageOutput *previous_;
};

// Owns a wchar_t argument vector for the parser.
class Args
{
public:
    // Puts a program name at index 0, where the parser expects it, and copies the strings, so the
    // caller's may be temporaries.
    Args(std::initializer_list<const wchar_t *> args)
    {
        store_.emplace_back(L"Norvane");
        for (const wchar_t *a : args)
            store_.emplace_back(a);
        // Pointers are taken after the last string is stored: growing store_ moves the strings,
        // and a short one keeps its characters inside the object, so an earlier pointer would
        // dangle.
        for (auto &s : store_)
            ptrs_.push_back(s.data());
        // Ends the vector with a null pointer as main() gets it; argc() counts store_ and so
        // leaves it out.
        ptrs_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(store_.size()); }
    wchar_t **argv() { return ptrs_.data(); }

private:
    std::vector<std::wstring> store_;
    // Points into store_, so what argv() returns is valid as long as this object lives.
    std::vector<wchar_t *> ptrs_;
};

// Keeps order and empty entries, so a whole argument list can be compared at once and printed on
// failure.
std::vector<std::string> ToVector(const wxArrayString &array)
{
    std::vector<std::string> result;
    for (const wxString &s : array)
        result.push_back(s.utf8_string());
    return result;
}

// One bit for each flag of the invocation, so they can be added up: kStandard | kServerGiven is 1
// + 256 = 257.
constexpr unsigned kStandard = 1, kWithLtc = 2, kWithoutLtc = 4, kCalibrator = 8, kTypeCheck = 16,
                   kPdf = 32, kConvert = 64, kAutomatic = 128, kServerGiven = 256;

// Packs the flags into one number. A comparison with it also catches a flag that is set when it
// should not be, which separate checks of the expected flags would miss.
unsigned Flags(const NorvaneInvocation &inv)
{
    return (inv.standardInvocation ? kStandard : 0) | (inv.proofingServerWithLtcPath ? kWithLtc : 0) |
           (inv.proofingServerWithoutLtcPath ? kWithoutLtc : 0) | (inv.calibrator ? kCalibrator : 0) |
           (inv.instrumentTypeCheck ? kTypeCheck : 0) | (inv.saveAsPdf ? kPdf : 0) |
           (inv.convertMeasurements ? kConvert : 0) | (inv.automatic ? kAutomatic : 0) |
           (inv.serverNameGiven ? kServerGiven : 0);
}

// One row of the table below. The two lists are the complete expected contents in order, and usage
// marks the rows in which the parser refuses the command line.
struct Case {
    const char *name;
    // A view of an array that lives as long as the variable initialised with the braces; a copied
    // Case would still refer to the original's array.
    std::initializer_list<const wchar_t *> args;
    unsigned flags;
    std::vector<std::string> standard;
    std::vector<std::string> proofing;
    std::string serverName, proofingServerName, localeName;
    bool usage;
};

class CommandLineTest : public ::testing::Test
{
protected:
    // Keeps wxWidgets initialised for one test. As a base class member it is set up before the
    // members of a derived fixture and released after them.
    wxInitializer wx_;
};

// Runs the parser over one table row at a time and compares the complete result, so a value that
// lands in the wrong list or sets an extra flag fails the row.
TEST_F(CommandLineTest, InvocationsStoreTheirValuesAndFlags)
{
    // In the standard rows the -ip value goes to serverName and not into the list; with -apnm
    // ZP_CM it goes into the list and to proofingServerName, and kServerGiven stays off. A locale
    // decides some flags: the standard and calibrator rows without one store their values but end
    // with flags 0. An empty string at the end of a list is an entry of its own, so {"ps", "4",
    // ""} demands three entries.
    const Case cases[] = {
        {"standard, five values",
         {L"-ip", L"press1", L"-tid", L"T9", L"-jobid", L"42", L"-prfpt", L"/p/a.icc", L"-apnm", L"Dravok",
          L"-loc", L"6"},
         kStandard | kServerGiven, {"T9", "42", "/p/a.icc", "Dravok", "6"}, {}, "press1", "", "", false},
        {"standard, four values (no locale)",
         {L"-tid", L"T9", L"-jobid", L"42", L"-prfpt", L"/p/a.icc", L"-apnm", L"Dravok"},
         0, {"T9", "42", "/p/a.icc", "Dravok"}, {}, "", "", "", false},
        {"long names",
         {L"--halvo_name=press2", L"--profile_tracking_id=T", L"--Job_ID=1", L"--profile_path=p",
          L"--application_Name=X", L"--locale_name=3"},
         kStandard | kServerGiven, {"T", "1", "p", "X", "3"}, {}, "press2", "", "", false},
        {"proofing server, SaveAsPDF",
         {L"-apnm", L"ZP_CM", L"-workflow", L"SaveAsPDF", L"-ip", L"ps", L"-username", L"anna",
          L"-pwd", L"s3cr3t", L"-loc", L"8"},
         kPdf, {}, {"SaveAsPDF", "ps", "anna", "s3cr3t", "8"}, "", "ps", "8", false},
        {"proofing server, ConvertMeasurements",
         {L"-apnm", L"ZP_CM", L"-workflow", L"ConvertMeasurements", L"-ip", L"ps", L"-wfid", L"w1"},
         kConvert, {}, {"ConvertMeasurements", "ps", "w1"}, "", "ps", "", false},
        {"proofing server, other workflow value",
         {L"-apnm", L"ZP_CM", L"-workflow", L"Print", L"-ip", L"ps"},
         kWithoutLtc, {}, {"Print", "ps", ""}, "", "ps", "", false},
        {"proofing server, Automatic true",
         {L"-apnm", L"ZP_CM", L"-ip", L"ps", L"-LTCPath", L"/l/t.ltc", L"-Automatic", L"true"},
         kAutomatic, {}, {"ps", "/l/t.ltc", "Automatic"}, "", "ps", "", false},
        {"proofing server, Automatic yes",
         {L"-apnm", L"ZP_CM", L"-ip", L"ps", L"-Automatic", L"yes"},
         kWithoutLtc, {}, {"ps"}, "", "ps", "", false},
        {"proofing server with LTCPath",
         {L"-apnm", L"ZP_CM", L"-ip", L"ps", L"-username", L"u", L"-pwd", L"p", L"-LTCPath", L"/l/t.ltc",
          L"-wfid", L"w", L"-loc", L"4", L"-LoginType", L"2"},
         kWithLtc, {}, {"ps", "u", "p", "/l/t.ltc", "w", "4", "2", ""}, "", "ps", "4", false},
        {"proofing server without LTCPath",
         {L"-apnm", L"ZP_CM", L"-ip", L"ps", L"-loc", L"4"},
         kWithoutLtc, {}, {"ps", "4", ""}, "", "ps", "4", false},
        {"calibrator with locale",
         {L"-apnm", L"CALIBRATOR_SHOW_MDS", L"-deviceName", L"TR-220", L"-locale", L"5"},
         kCalibrator, {"TR-220", "5"}, {}, "", "", "", false},
        {"calibrator instrument-type check",
         {L"-apnm", L"CALIBRATOR_CHECK_TR110_TYPE", L"-deviceName", L"TR-110", L"-locale", L"5"},
         kCalibrator | kTypeCheck, {"TR-110", "5"}, {}, "", "", "", false},
        {"calibrator without locale",
         {L"-apnm", L"CALIBRATOR_CHECK_TR110_TYPE", L"-deviceName", L"TR-110"},
         0, {"TR-110"}, {}, "", "", "", false},
        {"unknown option",
         {L"-tid", L"T9", L"-colour", L"magenta-value"}, 0, {}, {}, "", "", "", true},
        {"argument that is no option",
         {L"-tid", L"T9", L"stray-value"}, 0, {}, {}, "", "", "", true},
        {"ip without separator",
         {L"-ipserverX", L"-tid", L"T9"}, 0, {}, {}, "", "", "", true},
        {"-file naming a missing file",
         {L"-file", L"/nonexistent/norvane-args-value"}, 0, {}, {}, "", "", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A named object, because the parser gets pointers into it.
        Args args(c.args);
        NorvaneInvocation inv;
        // A new capture for each row: the text starts empty, and the former target is back before
        // the next row begins.
        CapturedOutput out;
        inv.ReadCommandLine(args.argc(), args.argv());
        // A row that shows usage expects 0 here and empty lists below, although options such as
        // -tid T9 came before the faulty argument.
        EXPECT_EQ(Flags(inv), c.flags);
        EXPECT_EQ(ToVector(inv.standardArguments), c.standard);
        EXPECT_EQ(ToVector(inv.proofingServerArguments), c.proofing);
        EXPECT_EQ(inv.serverName.utf8_string(), c.serverName);
        EXPECT_EQ(inv.proofingServerName.utf8_string(), c.proofingServerName);
        EXPECT_EQ(inv.localeName.utf8_string(), c.localeName);
        // Holds for the row with -file too, whose file does not exist.
        EXPECT_TRUE(inv.responseFilePath.empty());
        // An accepted command line must print nothing at all; the usage checks below are for the
        // refused rows.
        if (!c.usage) {
            EXPECT_EQ(out.text, "");
            continue;
        }
        // Usage from the option descriptions, and none of the given values.
        EXPECT_NE(out.text.find("Halvo Name or IP address (IP only on Mac)"), std::string::npos) << out.text;
        EXPECT_NE(out.text.find("Is Automatic"), std::string::npos);
        EXPECT_NE(out.text.find("none of its values were used"), std::string::npos);
        // Arguments that start with '-' are passed over, since usage may well print option names.
        // What remains are values such as T9 or stray-value, which must not turn up. An empty
        // value would be no problem for value[0], which then reads the terminator.
        for (const wchar_t *arg : c.args) {
            const std::string value = wxString(arg).utf8_string();
            if (value[0] != '-') {
                EXPECT_EQ(out.text.find(value), std::string::npos) << value << " in:\n" << out.text;
            }
        }
        // The loop skips -ipserverX because of its dash, so the value stuck to the option is
        // looked for here.
        EXPECT_EQ(out.text.find("serverX"), std::string::npos);
    }
}

// Checks the single fields rather than the list. The password contains a blank and must stay one
// value, and LoginType takes a word as well as the number used in the table above.
TEST_F(CommandLineTest, ProofingServerKeepsUserPasswordAndWorkflowValues)
{
    Args args({L"-apnm", L"ZP_CM", L"-ip", L"ps", L"-username", L"anna", L"-pwd", L"pa ss", L"-wfid", L"wf7",
               L"-LTCPath", L"/l/x.ltc", L"-LoginType", L"LDAP"});
    NorvaneInvocation inv;
    inv.ReadCommandLine(args.argc(), args.argv());
    EXPECT_EQ(inv.userName, wxT("anna"));
    EXPECT_EQ(inv.password, wxT("pa ss"));
    EXPECT_EQ(inv.workflowId, wxT("wf7"));
    EXPECT_EQ(inv.ltcPath, wxT("/l/x.ltc"));
    EXPECT_EQ(inv.loginType, wxT("LDAP"));
    EXPECT_TRUE(inv.serverName.empty());
}

// Writes an argument file with mode 0600.
void WriteArgumentFile(const std::string &path, const std::string &bytes, mode_t mode = 0600)
{
    WriteFile(path, bytes);
    // An explicit chmod gives exactly the wanted mode whatever the umask is; a umask of 022 would
    // otherwise turn 0620 into 0600. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// "*%VQMRS%*", the program name and a proofing-server invocation whose
// workflow id pads the file to exactly `size` bytes.
std::string ResponseFileOfSize(size_t size, std::string *workflowId)
{
    // The fixed part is 41 bytes here and 2 in the tail, so a size of 100000 leaves 99957 for the
    // workflow id. A size below 43 would wrap around in the unsigned subtraction.
    const std::string head = "*%VQMRS%*\r\nNorvane\r\n-apnm\r\nZP_CM\r\n-wfid\r\n";
    const std::string tail = "\r\n";
    *workflowId = std::string(size - head.size() - tail.size(), 'w');
    return head + *workflowId + tail;
}

// Gives each test a scratch folder for its argument file and one capture for its whole length, so
// a check of out_ at the end covers every Run() of the test.
class ResponseFileTest : public CommandLineTest
{
protected:
    // Runs the program's start with "-file <path>".
    NorvaneInvocation Run(const std::string &path)
    {
        const std::wstring wide = wxString::FromUTF8(path).ToStdWstring();
        Args args({L"-file", wide.c_str()});
        NorvaneInvocation inv;
        inv.ReadCommandLine(args.argc(), args.argv());
        // Checked on each run, whether the file was taken, refused or could not be parsed.
        EXPECT_TRUE(inv.responseFilePath.empty());
        return inv;
    }
    ScratchFolder dir_;
    CapturedOutput out_;
};

// The limit is inclusive: a file of exactly that many bytes is accepted. The refused files below
// include one that is a single byte longer.
TEST_F(ResponseFileTest, FileAtTheSizeLimitIsReadAndDeleted)
{
    const std::string path = dir_ / "args";
    std::string workflowId;
    const std::string bytes = ResponseFileOfSize(norvane::kArgumentFileMaxBytes, &workflowId);
    // Pins the limit as a number, so that changing the constant does not pass unnoticed.
    ASSERT_EQ(bytes.size(), 100000u);
    WriteArgumentFile(path, bytes);
    const NorvaneInvocation inv = Run(path);
    // Comparing the whole id shows that nothing was cut off at the end of the file.
    EXPECT_EQ(inv.workflowId.utf8_string(), workflowId);
    EXPECT_TRUE(inv.proofingServerWithoutLtcPath);
    EXPECT_FALSE(Exists(path));
}

// Refusal happens before parsing: the file stays as it was and no usage appears. A file that is
// accepted but cannot be parsed is treated differently, see
// UnparsableFileIsDeletedAndShowsUsageOnly.
TEST_F(ResponseFileTest, RefusedFilesAreIgnoredAndKept)
{
    // Takes the workflow id that ResponseFileOfSize hands back; the refused file needs no check of
    // it.
    std::string unused;
    // Acceptable in itself, so in the two rows that use it the mode alone is the ground for
    // refusal.
    const std::string valid = "*%VQMRS%*\r\nNorvane\r\n-apnm\r\nZP_CM\r\n-ip\r\nps\r\n";
    struct Refused {
        const char *name;
        std::string bytes;
        mode_t mode;
    } cases[] = {
        {"one byte over the limit", ResponseFileOfSize(norvane::kArgumentFileMaxBytes + 1, &unused), 0600},
        {"marker followed by a blank", "*%VQMRS%* \r\nNorvane\r\n-apnm\r\nZP_CM\r\n", 0600},
        {"no marker", "Norvane\r\n-apnm\r\nZP_CM\r\n", 0600},
        {"writable by others", valid, 0602},
        {"writable by the group", valid, 0620},
        {"not valid UTF-8", "*%VQMRS%*\r\nNorvane\r\n-ip\r\n\xff\xfe\r\n", 0600},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "args";
        WriteArgumentFile(path, c.bytes, c.mode);
        const NorvaneInvocation inv = Run(path);
        EXPECT_TRUE(inv.proofingServerArguments.empty());
        EXPECT_FALSE(inv.proofingServerWithoutLtcPath);
        // Shows in one step that the file is still there and that its bytes are unchanged.
        EXPECT_EQ(ReadFile(path), c.bytes);
        // The rows share one path, and a refused file is still there, so the test has to remove
        // it.
        unlink(path.c_str());
    }
    // One check for the whole table, as out_ has been collecting since the test began.
    EXPECT_EQ(out_.text, "");
}

TEST_F(ResponseFileTest, SymbolicLinkIsRefusedAndNeitherFileRemoved)
{
    const std::string target = dir_ / "real";
    const std::string link = dir_ / "link";
    // Marker, mode and contents are all acceptable, which leaves the link as the one reason to
    // refuse.
    WriteArgumentFile(target, "*%VQMRS%*\r\nNorvane\r\n-apnm\r\nZP_CM\r\n-ip\r\nps\r\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const NorvaneInvocation inv = Run(link);
    EXPECT_TRUE(inv.proofingServerArguments.empty());
    EXPECT_TRUE(Exists(link));
    EXPECT_TRUE(Exists(target));
}

// Needs no wxWidgets, since the function works on the plain char arguments. Positions count from
// the program name at 0, so the first argument is 1. An option with a separate value gives two
// positions, while a value joined to the option by '=', ':' or nothing gives one.
TEST(PasswordArguments, EveryFormTheParserTakesIsFound)
{
    struct Case
    {
        std::vector<std::string> arguments; // after the program name
        std::vector<int> positions;
    };
    const Case cases[] = {
        {{"-apnm", "ZP_CM", "-pwd", "s3cr3t", "-ip", "h"}, {3, 4}},
        {{"--pwd", "s3cr3t"}, {1, 2}},
        {{"-pwd=s3cr3t", "-ip", "h"}, {1}},
        {{"--pwd=s3cr3t"}, {1}},
        {{"-pwd:s3cr3t"}, {1}},
        {{"-pwds3cr3t"}, {1}},
        {{"-username", "u", "-pwd"}, {3}}, // no value follows
        {{"-pwd", "a", "-pwd", "b"}, {1, 2, 3, 4}},
        // Nothing else: other options, values, a response file.
        {{"-username", "pwd", "-ip", "pwd.example"}, {}},
        {{"-file", "/tmp/args.txt"}, {}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> store = {"Norvane"};
        store.insert(store.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char *> argv;
        // The store is complete at this point, so the pointers taken from it stay valid.
        for (std::string &text : store)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        // The size of store is the argument count without the closing null pointer.
        EXPECT_EQ(norvane::PasswordArgumentPositions(static_cast<int>(store.size()), argv.data()),
                  c.positions)
            << ::testing::PrintToString(c.arguments);
    }
}

// Looks at the two places that hold the password after parsing: the field itself and the argument
// list.
TEST_F(CommandLineTest, WipingThePasswordLeavesNoCopy)
{
    Args args({L"-apnm", L"ZP_CM", L"-ip", L"ps", L"-username", L"anna", L"-pwd", L"Pw-7f3Qz-secret"});
    NorvaneInvocation inv;
    inv.ReadCommandLine(args.argc(), args.argv());
    ASSERT_EQ(inv.password, wxT("Pw-7f3Qz-secret"));
    // Makes sure the list held the password to begin with; otherwise the check after the wipe
    // would prove nothing.
    ASSERT_NE(inv.proofingServerArguments.Index(wxT("Pw-7f3Qz-secret")), wxNOT_FOUND);
    // Taken before the wipe, so that the same memory can be looked at afterwards. An empty string
    // alone would not show that its old characters were overwritten.
    const wchar_t *kept = inv.password.wc_str();
    inv.WipePassword();
    EXPECT_TRUE(inv.password.empty());
    // 15 is the length of the test password without its terminator.
    for (size_t i = 0; i < 15; ++i)
        ASSERT_EQ(kept[i], L'\0') << i; // overwritten where it lay
    EXPECT_EQ(inv.proofingServerArguments.Index(wxT("Pw-7f3Qz-secret")), wxNOT_FOUND);
    // The wipe must leave the other arguments in the list.
    EXPECT_NE(inv.proofingServerArguments.Index(wxT("anna")), wxNOT_FOUND);
    EXPECT_EQ(inv.userName, wxT("anna"));
}

// The soft core-file limit of this process as others see it in
// /proc/<pid>/limits: "0", "unlimited" or a number.
std::string ShownCoreLimit()
{
    // Finds the line by its beginning and reads the first word after the name, which is the soft
    // limit; the hard limit and the unit follow it.
    std::ifstream limits("/proc/" + std::to_string(getpid()) + "/limits");
    std::string line;
    const std::string key = "Max core file size";
    while (std::getline(limits, line))
        if (line.compare(0, key.size(), key) == 0) {
            std::istringstream fields(line.substr(key.size()));
            std::string soft;
            fields >> soft;
            return soft;
        }
    // Reached when the line was not found. The comparisons with "0" below take the empty text as
    // "not off".
    return std::string();
}

// Raises this process's soft core limit above 0 (root may raise the hard
// one too), so that a 0 afterwards is the code's doing.
bool AllowCoreDumps()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_CORE, &limit) != 0)
        return false;
    // A hard limit of 0 leaves no room for the soft one, so it is raised first, to 1048576 bytes.
    // Without the privilege to do so the function gives up.
    if (limit.rlim_max == 0) {
        limit.rlim_max = 1 << 20;
        if (setrlimit(RLIMIT_CORE, &limit) != 0)
            return false;
    }
    // Raising the soft limit as far as the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    // The second half reads the limit back the way the test will read it later, so both use the
    // same source.
    return setrlimit(RLIMIT_CORE, &limit) == 0 && ShownCoreLimit() != "0";
}

TEST_F(ResponseFileTest, PasswordInTheFileSwitchesCoreDumpsOff)
{
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
    // A hard limit of 0 can be raised by a privileged process alone, so for other users there is
    // nothing to test.
    if (limit.rlim_max == 0 && geteuid() != 0)
        GTEST_SKIP() << "core dumps cannot be switched on here";
    struct Case {
        const char *name;
        std::string arguments; // after the program name
        // The option decides, not the word: "pwd" as a user name leaves core dumps on. The
        // password counts even if the parser then refuses the file.
        bool off;
    } cases[] = {
        {"-pwd and its value", "-apnm\r\nZP_CM\r\n-username\r\nu\r\n-pwd\r\nPw-7f3Qz\r\n-ip\r\nps\r\n", true},
        {"--pwd= with the value", "-apnm\r\nZP_CM\r\n--pwd=Pw-7f3Qz\r\n", true},
        {"a password in a file the parser refuses", "-apnm\r\nZP_CM\r\n-pwd\r\nx\r\nPw-7f3Qz\r\n", true},
        {"no password", "-tid\r\nT1\r\n-jobid\r\nJ1\r\n-prfpt\r\n/tmp/p.icc\r\n-apnm\r\nSuite\r\n-loc\r\n87\r\n", false},
        {"pwd as a value only", "-apnm\r\nZP_CM\r\n-username\r\npwd\r\n-ip\r\nps\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "args";
        WriteArgumentFile(path, "*%VQMRS%*\r\nNorvane\r\n" + c.arguments);
        // In a child, whose limits this test program does not keep.
        const int shown = quillarRunInBoundedChild([&] {
            // Core dumps must be on before the run, or a 0 afterwards would say nothing. The
            // result 2 matches neither expected value, so a failed preparation fails the row.
            if (!AllowCoreDumps())
                return 2;
            Run(path);
            return ShownCoreLimit() == "0" ? 0 : 1;
        });
        EXPECT_EQ(shown, c.off ? 0 : 1) << "0: core dumps off, 1: on, 2: could not be switched on";
        // The run may already have deleted the file, so the result of unlink does not matter.
        unlink(path.c_str());
    }
}

// Marker and mode are in order, so the file is taken and removed; the stray last line then makes
// the parser refuse its contents.
TEST_F(ResponseFileTest, UnparsableFileIsDeletedAndShowsUsageOnly)
{
    const std::string path = dir_ / "args";
    WriteArgumentFile(path, "*%VQMRS%*\nNorvane\n-tid\nT1\nbogus-value\n");
    const NorvaneInvocation inv = Run(path);
    EXPECT_TRUE(inv.standardArguments.empty());
    EXPECT_FALSE(Exists(path));
    // This text comes from an option's description and so shows that usage was printed.
    EXPECT_NE(out_.text.find("Profile Tracking Id"), std::string::npos);
    EXPECT_EQ(out_.text.find("bogus-value"), std::string::npos);
    EXPECT_EQ(out_.text.find("T1"), std::string::npos);
}

TEST_F(ResponseFileTest, AnyLineEndAndUtf8ValuesAreRead)
{
    const std::string path = dir_ / "args";
    // Mixes CR, LF and CR LF, and the last line has no end at all. CR LF must count as one line
    // end, or an empty argument would come between -apnm and ZP_CM. The user name has a blank and
    // characters of two and three bytes.
    WriteArgumentFile(path, "*%VQMRS%*\rNorvane\n-apnm\r\nZP_CM\r-username\nJos\xc3\xa9 \xe2\x9c\x93\n-ip\nps");
    const NorvaneInvocation inv = Run(path);
    EXPECT_EQ(inv.userName, wxString::FromUTF8("Jos\xc3\xa9 \xe2\x9c\x93"));
    EXPECT_EQ(inv.proofingServerName, wxT("ps"));
    EXPECT_FALSE(Exists(path));
}

// Redirects the process's stdout and stderr into a file.
class StdStreamsCapture
{
public:
    // Flushes first, so that text buffered earlier still goes to the real streams. The copies made
    // by dup() are what Finish() needs to bring them back.
    explicit StdStreamsCapture(const std::string &path) : path_(path)
    {
        fflush(stdout);
        fflush(stderr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Both descriptors share one open file and therefore one write position, so stdout and
        // stderr do not overwrite each other.
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    // Puts the real streams back and returns what was written. Call it once: it closes the saved
    // descriptors, and there is no destructor that would do this work.
    std::string Finish()
    {
        // Text still in the buffers belongs to the capture and must be flushed before the
        // descriptors change back.
        fflush(stdout);
        fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        return ReadFile(path_);
    }

private:
    std::string path_;
    int savedOut_, savedErr_;
};

// Keeps the text of messages of whatever level instead of showing it. wxLog's own record handling
// formats a message and then passes it to this override.
class RecordingLog : public wxLog
{
public:
    std::string text;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString &msg) override { text += msg.utf8_string() + "\n"; }
};

// Runs five command lines that carry the password in different places, two of them through files,
// while the streams and the log are recorded, and then searches both records for it.
TEST_F(CommandLineTest, PasswordNeverReachesOutputOrLogs)
{
    ScratchFolder dir;
    const std::string password = "Pw-7f3q9-secret";
    const std::wstring wpw = wxString::FromUTF8(password).ToStdWstring();
    RecordingLog *log = new RecordingLog;
    wxLog *previousLog = wxLog::SetActiveTarget(log);
    // Verbose messages and the highest level are let through, so that the search also covers what
    // is normally suppressed.
    wxLog::SetVerbose(true);
    wxLog::SetLogLevel(wxLOG_Max);
    // Writes usage to stderr, where the stream capture picks it up.
    wxMessageOutputStderr stderrOutput;
    wxMessageOutput *previousOutput = wxMessageOutput::Set(&stderrOutput);

    StdStreamsCapture capture(dir / "streams");
    // Declared outside the blocks, because their passwords are checked after the streams are back.
    NorvaneInvocation good, bad, missingValue, fromFile, badFile;
    {
        Args args({L"-apnm", L"ZP_CM", L"-ip", L"ps", L"-username", L"u", L"-pwd", wpw.c_str()});
        good.ReadCommandLine(args.argc(), args.argv());
    }
    {
        // The parser would quote the stray argument in its error.
        Args args({L"-apnm", L"ZP_CM", L"-pwd", L"x", wpw.c_str()});
        bad.ReadCommandLine(args.argc(), args.argv());
    }
    {
        // Here the password stands where an option name belongs. The temporary string ends with
        // this statement, which is enough because Args copies it.
        Args args({L"-apnm", L"ZP_CM", (L"-" + wpw).c_str()});
        missingValue.ReadCommandLine(args.argc(), args.argv());
    }
    const std::string valid = dir / "valid";
    WriteArgumentFile(valid, "*%VQMRS%*\r\nNorvane\r\n-apnm\r\nZP_CM\r\n-pwd\r\n" + password + "\r\n");
    {
        const std::wstring p = wxString::FromUTF8(valid).ToStdWstring();
        Args args({L"-file", p.c_str()});
        fromFile.ReadCommandLine(args.argc(), args.argv());
    }
    const std::string invalid = dir / "invalid";
    // The option takes "x" as its value, which leaves the password as a stray argument, as in the
    // second run.
    WriteArgumentFile(invalid, "*%VQMRS%*\r\nNorvane\r\n-apnm\r\nZP_CM\r\n-pwd\r\nx\r\n" + password + "\r\n");
    {
        const std::wstring p = wxString::FromUTF8(invalid).ToStdWstring();
        Args args({L"-file", p.c_str()});
        badFile.ReadCommandLine(args.argc(), args.argv());
    }
    // Comes before the checks, so that their failure messages reach the real output and not the
    // captured file.
    const std::string streams = capture.Finish();
    wxMessageOutput::Set(previousOutput);
    wxLog::SetActiveTarget(previousLog);
    // The text has to be copied before the log object is deleted, and the object may go only after
    // the former target is active again.
    const std::string logged = log->text;
    delete log;

    // The failing runs did show their usage, on stderr.
    EXPECT_NE(streams.find("Password"), std::string::npos) << streams;
    EXPECT_EQ(streams.find(password), std::string::npos) << streams;
    EXPECT_EQ(logged.find(password), std::string::npos) << logged;
    // The two good runs did read the password, so its absence from the output is not due to
    // parsing that never took place.
    EXPECT_EQ(good.password.utf8_string(), password);
    EXPECT_EQ(fromFile.password.utf8_string(), password);
    // A refused command line keeps no password, not even the "x" that was read before the error.
    EXPECT_TRUE(bad.password.empty());
    EXPECT_TRUE(badFile.password.empty());
    EXPECT_FALSE(Exists(valid));
    EXPECT_FALSE(Exists(invalid));
}

} // namespace
