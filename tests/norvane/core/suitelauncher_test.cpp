// The argument file and the sibling-program launcher. The launcher tests
// start a probe program installed beside the test program as
// "Halvo Quessel" (module 1005); it writes the arguments it received to the
// file named by ARGPROBE_OUT.
#include "norvane/core/matchhelper.h"
#include "norvane/core/suitelauncher.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "common-ui/folders.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/children.h"

namespace
{

using norvane::LaunchSuiteModule;
using norvane::RurirezuCmdLine;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

// The text an argument file must begin with. It is nine bytes long, and the size cases below count
// on kMarker.size() to land exactly on the limit.
const std::string kMarker = "*%VQMRS%*";

// Names in `folder` in whatever order readdir gives them, other dot files included. A folder that
// cannot be opened gives an empty list too, so an "is empty" check also passes for a folder that
// was never created.
std::vector<std::string> Entries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Copies the vector into UTF-8 strings and checks the null pointer after the last argument, so
// GetArgv must supply GetArgc() + 1 elements even when there are no arguments.
std::vector<std::string> ArgvOf(RurirezuCmdLine &file)
{
    std::vector<std::string> result;
    wchar_t **argv = file.GetArgv();
    for (int i = 0; i < file.GetArgc(); ++i)
        result.push_back(wxString(argv[i]).utf8_string());
    EXPECT_EQ(argv[file.GetArgc()], nullptr);
    return result;
}

class ArgumentFileTest : public ::testing::Test
{
protected:
    // With TMPDIR in the scratch folder, the argument files these tests make land below dir_,
    // where their location can be checked.
    void SetUp() override { dir_.SetEnv("TMPDIR", dir_.path()); }
    wxInitializer wx_;
    ScratchFolder dir_;
};

TEST_F(ArgumentFileTest, ArgumentFileTestCases)
{
    // In the two size cases the marker takes 9 bytes and the two line ends 4, so 99987 filler
    // bytes make 100000, which is still accepted, and one more is refused. After the marker a bare
    // line feed, CR LF or the end of the file will do, but not a blank.
    struct Case {
        const char *name;
        std::string bytes;
        mode_t mode;
        bool valid;
    } cases[] = {
        {"marker only", kMarker + "\r\n", 0600, true},
        {"marker without line end", kMarker, 0600, true},
        {"exactly 100000 bytes", kMarker + "\r\n" + std::string(100000 - kMarker.size() - 4, 'a') + "\r\n",
         0600, true},
        {"100001 bytes", kMarker + "\r\n" + std::string(100001 - kMarker.size() - 4, 'a') + "\r\n", 0600,
         false},
        {"marker followed by a blank", kMarker + " \r\nx\r\n", 0600, false},
        {"blank before the marker", " " + kMarker + "\r\n", 0600, false},
        {"marker on the second line", "\r\n" + kMarker + "\r\n", 0600, false},
        {"byte-order mark", "\xef\xbb\xbf" + kMarker + "\r\n", 0600, false},
        {"read-only file", kMarker + "\nx\n", 0400, true},
        {"writable by others", kMarker + "\nx\n", 0606, false},
        {"empty file", "", 0600, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "f";
        // The read-only case leaves a file with mode 0400, which an ordinary user cannot open for
        // writing again. Removing it needs write permission on the folder only, so the next case
        // starts with a new file.
        unlink(path.c_str());
        WriteFile(path, c.bytes);
        // The mode is set after the bytes are written, since 0400 would prevent the write. Unlike
        // a mode given at creation, chmod is not cut down by the umask, so 0606 is really 0606.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(RurirezuCmdLine::IsArgumentFile(wxString::FromUTF8(path)), c.valid);
    }
    EXPECT_FALSE(RurirezuCmdLine::IsArgumentFile(wxString::FromUTF8(dir_ / "missing")));
    EXPECT_FALSE(RurirezuCmdLine::IsArgumentFile(wxString::FromUTF8(dir_.path())));
    const std::string link = dir_ / "link";
    // The target holds the same bytes as the accepted marker-only case, so its content gives no
    // reason to refuse the link.
    WriteFile(dir_ / "target", kMarker + "\r\n");
    ASSERT_EQ(symlink((dir_ / "target").c_str(), link.c_str()), 0);
    EXPECT_FALSE(RurirezuCmdLine::IsArgumentFile(wxString::FromUTF8(link)));
}

TEST_F(ArgumentFileTest, NewFileIsPrivateInTheProgramTempFolderAndGoesWithIt)
{
    // Declared outside the block so that the file can still be looked at after its object is
    // destroyed.
    std::string path;
    {
        RurirezuCmdLine file;
        path = file.GetFileName().utf8_string();
        ASSERT_FALSE(path.empty());
        const std::string folder = norvane::CMatchHelper::ProgramTempFolderPath().utf8_string();
        // rfind with position 0 can match only at the start of the string, which makes this a
        // prefix test.
        ASSERT_EQ(folder.rfind(dir_.path() + "/Norvane-", 0), 0u) << folder;
        EXPECT_EQ(path.rfind(folder + "/RurirezuCmdLine", 0), 0u) << path;
        struct stat st;
        // lstat does not follow links, so a symbolic link to a regular file would fail the S_ISREG
        // check.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(file.GetArgc(), 0);

        // The literal is split after \xbc because a hex escape takes in every hex digit that
        // follows, and the "f" of "fdruck" is one. Only the line feed separates arguments: the
        // blank before "1.icc" stays inside the second.
        ASSERT_TRUE(file.WriteArguments(wxString::FromUTF8("Halvo Quessel.exe\n/p/Pr\xc3\xbc" "fdruck 1.icc")));
        EXPECT_EQ(ArgvOf(file), (std::vector<std::string>{"Halvo Quessel.exe", "/p/Pr\xc3\xbc" "fdruck 1.icc"}));
        // A second write replaces the first.
        ASSERT_TRUE(file.WriteArguments(wxT("only")));
        EXPECT_EQ(ArgvOf(file), std::vector<std::string>{"only"});
        EXPECT_EQ(ArgvOf(file), std::vector<std::string>{"only"}); // rebuilt, same again
    }
    // Destroying the object leaves the file on disk. It holds the marker line and the last text
    // written, each ended by CR LF, with nothing left of the longer first text.
    EXPECT_EQ(ReadFile(path), kMarker + "\r\nonly\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Kept for the started program until the end of the session.
    norvane::CMatchHelper::Instance().RemoveProgramTempFolder();
    EXPECT_FALSE(Exists(path));
}

TEST_F(ArgumentFileTest, ReadingBackGivesTheWrittenVector)
{
    // Three lines give three arguments. The quotes and the blank in the last one are ordinary
    // characters, so it comes back as one argument with its quotes. The line feeds between
    // arguments are stored as they are, while the marker and the end of the text get CR LF.
    const std::string text = "Halvo Quessel.exe\n/p/Pr\xc3\xbc" "fdruck 1.icc\n\"quoted\" arg";
    wxString path;
    {
        RurirezuCmdLine writer;
        ASSERT_TRUE(writer.WriteArguments(wxString::FromUTF8(text)));
        path = writer.GetFileName();
    }
    EXPECT_EQ(ReadFile(path.utf8_string()), kMarker + "\r\n" + text + "\r\n");
    EXPECT_TRUE(RurirezuCmdLine::IsArgumentFile(path));
    // Constructing from an existing valid file is enough to fill the vector; nothing is written
    // first.
    RurirezuCmdLine reader(path);
    EXPECT_EQ(reader.GetFileName(), path);
    EXPECT_EQ(ArgvOf(reader), (std::vector<std::string>{"Halvo Quessel.exe", "/p/Pr\xc3\xbc" "fdruck 1.icc",
                                                        "\"quoted\" arg"}));
}

TEST_F(ArgumentFileTest, GivenPathIsCreatedWhenMissingAndForeignFilesAreNotRead)
{
    const std::string created = dir_ / "new-args";
    {
        RurirezuCmdLine file(wxString::FromUTF8(created));
        EXPECT_EQ(file.GetArgc(), 0);
    }
    struct stat st;
    ASSERT_EQ(lstat(created.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string shared = dir_ / "shared-args";
    // The content is a well-formed argument file, so mode 0666 is what keeps it from being read.
    // The file must also stay as it was: neither its arguments are taken nor its bytes replaced.
    WriteFile(shared, kMarker + "\r\nNorvane\r\n-ip\r\nx\r\n");
    ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
    RurirezuCmdLine file(wxString::FromUTF8(shared));
    EXPECT_EQ(file.GetArgc(), 0);
    EXPECT_EQ(ReadFile(shared), kMarker + "\r\nNorvane\r\n-ip\r\nx\r\n");
}

// Waits (bounded) for the probe's output file and decodes its arguments.
std::vector<std::string> WaitForProbe(const std::string &out)
{
    // At most 600 waits of 100 ms, one minute. The wait ends as soon as the name exists, so
    // callers need a new output name for each start.
    for (int i = 0; i < 600 && !Exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::string> args;
    const std::string text = ReadFile(out);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t colon = text.find(':', pos);
        if (colon == std::string::npos)
            break;
        // Each argument is its length in bytes, a colon, the bytes and one separator byte. For
        // "3:a b" and its separator the colon is at 1, the argument is the 3 bytes from 2, and the
        // next record starts at 6. Because the length decides, an argument may itself hold colons
        // and line feeds.
        const size_t length = std::stoul(text.substr(pos, colon - pos));
        args.push_back(text.substr(colon + 1, length));
        pos = colon + 1 + length + 1;
    }
    return args;
}

// The program always runs its launches with an application object. wxWidgets
// leaves its SIGCHLD handler behind when the object goes; the previous
// handler is put back so that later tests in this process can run children.
class WithConsoleApp
{
public:
    WithConsoleApp()
    {
        // A null new action only reads the current handler. This has to come before wx installs
        // its own, or the destructor would put back the wrong one.
        sigaction(SIGCHLD, nullptr, &previous_);
        wxApp::SetInstance(new wxAppConsole);
    }
    ~WithConsoleApp() { sigaction(SIGCHLD, &previous_, nullptr); }

private:
    struct sigaction previous_ = {};
};

// Runs the application object's event loop until every child started has
// ended and wx has reaped it (20 s at most), as the program's own loop does:
// wx frees its record of a child and the process object handed to it only
// when its loop sees the child end.
void RunEventsUntilNoChildLeft()
{
    // The loop comes from the application object's traits, so the application object must still
    // exist here.
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    // Makes the loop the active one for this scope. Declared after `loop`, it is destroyed first
    // and so never refers to a loop already deleted.
    wxEventLoopActivator active(loop.get());
    for (int i = 0; i < 200 && !quillarNoChildLeft(); ++i)
        loop->DispatchTimeout(100);
}

class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The launcher gets a temp folder of its own, apart from the probe outputs placed directly
        // in dir_, so anything found in tmp_ was left by the launch.
        tmp_ = dir_ / "tmp";
        ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
        dir_.SetEnv("TMPDIR", tmp_);
        const std::string probe = commonui::GetProgramFolder().utf8_string() + "Halvo Quessel";
        ASSERT_TRUE(Exists(probe)) << "the build installs the probe program as " << probe;
    }
    void TearDown() override
    {
        // This runs before the members are destroyed, while the application object and wx that the
        // event loop needs are still there.
        RunEventsUntilNoChildLeft();
        EXPECT_TRUE(quillarNoChildLeft()) << "a started program did not end, or wx did not reap it";
    }
    // Starts the probe without waiting and returns the path it will write to. ARGPROBE_OUT is set
    // before the launch because the child gets its environment when it starts.
    std::string StartProbe(int id, const wxString &text, bool throughFile, const std::string &name)
    {
        const std::string out = dir_ / name;
        dir_.SetEnv("ARGPROBE_OUT", out);
        started_ = LaunchSuiteModule(id, text, throughFile);
        return out;
    }
    bool started_ = false; // what the last LaunchSuiteModule answered
    // Must stay before wx_. The application object is then set before wx is initialised, and at
    // the end wx_ goes first, taking the object with it, before the old SIGCHLD handler is
    // restored.
    WithConsoleApp app_;
    wxInitializer wx_;
    ScratchFolder dir_;
    std::string tmp_;
};

TEST_F(LauncherTest, ArgumentTextArrivesAsOneArgument)
{
    // Blanks, both kinds of quotes, $HOME, a line feed and a backslash would each be changed or
    // split by a shell; they must arrive untouched.
    const std::string text = "a b  \"quoted\" 'single' $HOME\nsecond line \\ end";
    const std::string out = StartProbe(1005, wxString::FromUTF8(text), false, "direct");
    EXPECT_EQ(WaitForProbe(out), std::vector<std::string>{text});
    EXPECT_TRUE(Entries(tmp_).empty());
}

TEST_F(LauncherTest, EmptyTextStartsWithoutArguments)
{
    const std::string out = StartProbe(1005, wxString(), false, "empty");
    EXPECT_TRUE(WaitForProbe(out).empty());
    // WaitForProbe also gives an empty list when it times out, so the file's existence is what
    // shows that the program ran.
    ASSERT_TRUE(Exists(out));
    EXPECT_EQ(ReadFile(out), "");
}

TEST_F(LauncherTest, ArgumentFilePathArrivesAsOneArgument)
{
    const std::string text = "Halvo Quessel.exe\n/profiles/My Press \"A\".icc";
    const std::string out = StartProbe(1005, wxString::FromUTF8(text), true, "through-file");
    const std::vector<std::string> args = WaitForProbe(out);
    ASSERT_EQ(args.size(), 1u);
    const std::string folder = norvane::CMatchHelper::ProgramTempFolderPath().utf8_string();
    const std::vector<std::string> files = Entries(folder);
    // Exactly one file lets files[0] be compared with the received path, whatever order the folder
    // is read in.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(args[0], folder + "/" + files[0]);
    EXPECT_EQ(ReadFile(args[0]), kMarker + "\r\nHalvo Quessel.exe\n/profiles/My Press \"A\".icc\r\n");
    RurirezuCmdLine reader(wxString::FromUTF8(args[0]));
    EXPECT_EQ(ArgvOf(reader),
              (std::vector<std::string>{"Halvo Quessel.exe", "/profiles/My Press \"A\".icc"}));
}

TEST_F(LauncherTest, UnknownIdsAndMissingProgramsStartNothingAndSaySo)
{
    // 1009's program is not installed beside the test program.
    ASSERT_FALSE(Exists(commonui::GetProgramFolder().utf8_string() + "Halvo Sandrel"));
    std::vector<std::string> outs;
    int n = 0;
    // Five ids, each started through a file and directly, use the output names none0 to none9, so
    // a stray start can be traced to its case.
    for (int id : {0, 1000, 1010, -1005, 1009}) {
        SCOPED_TRACE(id);
        outs.push_back(StartProbe(id, wxT("x"), true, "none" + std::to_string(n++)));
        EXPECT_FALSE(started_);
        outs.push_back(StartProbe(id, wxT("x"), false, "none" + std::to_string(n++)));
        EXPECT_FALSE(started_);
        EXPECT_TRUE(Entries(tmp_).empty());
        EXPECT_TRUE(Entries(norvane::CMatchHelper::ProgramTempFolderPath().utf8_string()).empty())
            << "no argument file left";
    }
    // A known id yields its path even though no program is there, while an unknown id yields an
    // empty string.
    EXPECT_EQ(norvane::SuiteModuleProgram(1009), commonui::GetProgramFolder() + "Halvo Sandrel");
    EXPECT_TRUE(norvane::SuiteModuleProgram(1010).empty());
    // A start that does happen is seen; by then none of the others wrote.
    EXPECT_EQ(WaitForProbe(StartProbe(1005, wxT("y"), false, "real")), std::vector<std::string>{"y"});
    // Shows that started_ can become true, so the false answers above mean something.
    EXPECT_TRUE(started_);
    for (const std::string &out : outs)
        EXPECT_FALSE(Exists(out)) << out;
}

} // namespace
