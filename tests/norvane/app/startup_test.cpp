// Start-up, single instance, languages and the exit routine of the
// matching program, run as child processes: the program itself and the
// probe program (tests/norvane/app/probe) whose hooks log what start-up
// did.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/fileconf.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "common-ui/profileconfig.h"
#include "common-ui/versioninfo.h"
#include "norvane/app/norvaneapp.h"
#include "norvane/app/raiseservice.h"
#include "norvane/core/constants.h"
#include "norvane/core/serverclient.h"
#include "tests/norvane/app/startup_fixture.h"
#include "tests/support/guitest.h"

using namespace startuptest;

namespace {

// Gives the effective user id as decimal text, the middle part of the temporary folder names these
// tests build and check: for user id 1000, "Norvane-" + UidText() + "-first1" is
// "Norvane-1000-first1".
std::string UidText()
{
    return std::to_string(static_cast<unsigned long>(geteuid()));
}

// A folder below /tmp, open for every account to enter (0755), removed with
// everything in it at the end.
struct AccountFolder
{
    // Stays empty unless the folder was both made and opened to others, so callers test it with
    // empty() before building any path from it.
    fs::path path;
    AccountFolder()
    {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal. It creates the folder with mode 0700, which is why
        // the chmod has to follow before another account can enter.
        char pattern[] = "/tmp/norvane-account.XXXXXX";
        if (mkdtemp(pattern) && chmod(pattern, 0755) == 0)
            path = pattern;
    }
    ~AccountFolder()
    {
        // The error_code overload keeps remove_all from throwing out of the destructor; a failed
        // removal is ignored.
        std::error_code error;
        if (!path.empty())
            fs::remove_all(path, error);
    }
    // A copy would hold the same path, and the first of the two to be destroyed would delete the
    // folder under the other.
    AccountFolder(const AccountFolder &) = delete;
    AccountFolder &operator=(const AccountFolder &) = delete;
};

// Copies the program `executable` with what it reads beside it (its data
// folders and run-time loaded libraries; not the build's own files) to
// `target`, and the libraries it links from outside the system's folders
// (the build's stand-ins) to `libraries`, all readable by every account.
bool CopyProgramFolder(const fs::path &executable, const fs::path &target, const fs::path &libraries)
{
    std::error_code error;
    fs::create_directories(target, error);
    fs::create_directories(libraries, error);
    if (error)
        return false;
    for (const fs::directory_entry &entry : fs::directory_iterator(executable.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 is a starts-with test, since the search may only match at position
        // 0: "test_app" is left out, "my_test_app" is copied.
        const bool buildFile = name == "CMakeFiles" || name == "xvfb-screen" ||
                               name.rfind("test_", 0) == 0 || name.rfind("cmake_", 0) == 0 ||
                               name.rfind("CTest", 0) == 0 || entry.path().extension() == ".cmake";
        if (buildFile || (entry.is_regular_file() && (entry.path().extension() == ".cpp")))
            continue;
        // Sockets, pipes and other special entries are passed over, as fs::copy reports an error
        // for them and that would fail the whole copy.
        if (!(entry.is_directory() || entry.is_regular_file()))
            continue;
        // The recursive option matters for the data folders; a plain file is copied the same way
        // with or without it. No overwrite option is given, so a file already present in the
        // target counts as a failure.
        fs::copy(entry.path(), target / name, fs::copy_options::recursive, error);
        if (error)
            return false;
    }
    // The libraries the program links: every one ldd resolves outside the
    // system's library folders.
    FILE *pipe = popen(("ldd '" + executable.string() + "'").c_str(), "r");
    if (!pipe)
        return false;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        // Picks the path out of a line such as "a.so => /b/a.so (0x1)": the arrow is at 5, the
        // path starts at 5 + 3 = 8, " (" is at 15, so the length is 15 - 5 - 3 = 7 and the result
        // "/b/a.so". Lines without an absolute path after the arrow, such as those for unresolved
        // libraries, are skipped.
        const size_t arrow = text.find("=> /");
        if (arrow == std::string::npos)
            continue;
        const std::string path = text.substr(arrow + 3, text.find(" (", arrow) - arrow - 3);
        // "/lib" has no closing slash on purpose of the match: it covers /lib64 and the like as
        // well as /lib.
        if (path.rfind("/usr/", 0) == 0 || path.rfind("/lib", 0) == 0)
            continue;
        fs::copy_file(path, libraries / fs::path(path).filename(), fs::copy_options::overwrite_existing,
                      error);
        // Leaves the loop instead of the function, so that pclose below still closes the pipe and
        // collects the child; the error is kept and turns the result into false.
        if (error)
            break;
    }
    // pclose returns the exit status of ldd, which tells a failed ldd from a program that simply
    // links nothing outside the system's folders. Both would otherwise look like a loop that
    // copied no library.
    const bool lddOk = pclose(pipe) == 0;
    return lddOk && !error && fs::exists(target / executable.filename());
}

// A probe run's surroundings inside the scratch folder: its own temporary
// folder, stand-in root and log.
struct ProbeRun
{
    // Must stay the first member: tmp and sim are initialised from scratch.path, and members are
    // initialised in the order they are declared. It is also destroyed last.
    Scratch scratch;
    fs::path tmp = scratch.path / "tmp";
    fs::path sim = scratch.path / "sim";
    std::string user;
    // Number of the latest run made through the short form of Run, which takes its log name from
    // it. Runs given an explicit log do not advance it.
    int runs = 0;

    explicit ProbeRun(std::string userId) : user(std::move(userId))
    {
        // The folder for the Trellan log is made ahead of the first run; TrellanLog reads from the
        // same place.
        fs::create_directories(tmp);
        fs::create_directories(sim / ".libraries");
    }

    fs::path LogPath(int run) const { return scratch.path / ("probe" + std::to_string(run) + ".log"); }

    // Builds a fresh environment for one run. The log is a parameter because runs of the same
    // ProbeRun share the folders and user id but need separate logs. A missing locale is reported
    // with EXPECT, since ASSERT can't be used in a function that returns a value.
    Environment Env(const fs::path &log, const std::string &lang = "en_US.UTF-8") const
    {
        Environment env;
        env.set = {{"HALVO_SIM_ROOT", sim.string()},
                   {"TMPDIR", tmp.string()},
                   {"NORVANE_PROBE_LOG", log.string()},
                   {"NORVANE_PROBE_USER", user},
                   {"LANG", lang}};
        const std::string locales = LocaleFolder(lang);
        EXPECT_FALSE(locales.empty()) << lang;
        env.set["LOCPATH"] = locales;
        // LC_ALL and LC_MESSAGES take precedence over LANG, and LANGUAGE over the message
        // catalogue chosen from it, so a value inherited from the caller would defeat `lang`. The
        // two probe variables are dropped so that a run is only held or given another screen size
        // when a test sets them afterwards.
        env.unset = {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "NORVANE_PROBE_TRIGGER",
                     "NORVANE_PROBE_SCREEN"};
        return env;
    }

    // Runs the probe to its end; `lines` receives its log.
    int Run(const std::vector<std::string> &arguments, std::vector<std::string> &lines,
            Environment env)
    {
        std::vector<std::string> argv{NORVANE_PROBE_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const int code = startuptest::RunChild(argv, env);
        // The log name is taken from the environment itself, so a caller that passes its own Env
        // gets the matching log back. operator[] on the map needs a non-const object, one reason
        // why `env` is taken by value.
        lines = ReadLines(env.set["NORVANE_PROBE_LOG"]);
        return code;
    }
    int Run(const std::vector<std::string> &arguments, std::vector<std::string> &lines)
    {
        // Counts up before use: the first short-form run writes probe1.log, the second probe2.log.
        // Tests that mix this form with explicit logs have to pick other numbers for those.
        return Run(arguments, lines, Env(LogPath(++runs)));
    }

    std::vector<std::string> TrellanLog() const { return ReadLines(sim / ".libraries/Trellan.log"); }

    // Starts the probe with `arguments` and waits until its wizard shows;
    // the wizard stays until `trigger` exists. Null when the probe did not
    // get there.
    std::unique_ptr<Child> StartHeld(const std::vector<std::string> &arguments, const fs::path &log,
                                     const fs::path &trigger)
    {
        Environment env = Env(log);
        env.set["NORVANE_PROBE_TRIGGER"] = trigger.string();
        std::vector<std::string> argv{NORVANE_PROBE_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto child = Start(argv, env);
        // The count is exactly 1 only while the wizard is up: "setup" also matches the
        // "setup-returned" line written afterwards, which makes it 2. After 30 seconds without
        // success the trigger is written anyway, so that a probe that arrives late can end, and
        // the child is waited for before null is returned.
        if (child && !guitest::WaitFor([&] { return CountLines(ReadLines(log), "setup") == 1; }, 30000)) {
            std::ofstream(trigger) << "end\n";
            Wait(*child);
            return nullptr;
        }
        return child;
    }
};

// The first instance of `userId`, held by this process: its single-instance
// lock, its raise service and its (iconized) top window.
struct FirstInstance
{
    // The lock lasts as long as this object. Members are destroyed in reverse order, so the raise
    // service goes first and the lock is given up last.
    std::unique_ptr<wxSingleInstanceChecker> checker;
    std::unique_ptr<norvane::Lumora3AppLauncherIPCServer> server;
    // A raw pointer because wxWidgets owns top-level windows: they are ended with Destroy, not
    // with delete or a smart pointer.
    RecordingFrame *frame = new RecordingFrame;

    // Takes the lock, then opens the service, then shows the window, under the names the program
    // builds for the same user id. A child started with another id therefore does not meet this
    // instance. Failures are reported with EXPECT because ASSERT can't be used in a constructor.
    explicit FirstInstance(const wxString &userId)
    {
        checker = std::make_unique<wxSingleInstanceChecker>();
        EXPECT_TRUE(checker->Create(norvane::BuildInstanceName(norvane::kVendorName,
                                                               norvane::kApplicationName, userId)));
        EXPECT_FALSE(checker->IsAnotherRunning());
        server = std::make_unique<norvane::Lumora3AppLauncherIPCServer>();
        EXPECT_TRUE(server->Create(
            norvane::BuildServiceName(norvane::kVendorName, norvane::kApplicationName, userId)));
        frame->Show();
        guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
        wxTheApp->SetTopWindow(frame);
    }
    ~FirstInstance()
    {
        // The application must stop pointing at the frame before it goes. Destroy only queues a
        // top-level window for deletion at idle time, so events are pumped here to get it deleted
        // before the next test creates its own instance.
        wxTheApp->SetTopWindow(nullptr);
        frame->Destroy();
        guitest::Pump();
    }
};

} // namespace

// ---- Single instance --------------------------------------------------------

TEST(SecondInstance, RaisesTheFirstAndEndsWithZero)
{
    FirstInstance first(wxGetUserId());
    Scratch scratch;
    // The running instance's temporary folder must survive the second one.
    const fs::path programTemp = scratch.path / ("Norvane-" + UidText() + "-first1");
    fs::create_directories(programTemp / "PPD");
    std::ofstream(programTemp / "PPD/printer.ppd") << "*PPD-Adobe: \"4.3\"\n";

    Environment env;
    env.set["TMPDIR"] = scratch.path.string();
    env.set["HALVO_SIM_ROOT"] = (scratch.path / "sim").string();
    EXPECT_EQ(RunChild({NORVANE_PROGRAM_PATH}, env), 0);
    // The raise reaches this process through its event loop, so its effects are waited for. The
    // exact comparison that follows then fails on a wrong order as well as on a third call already
    // recorded.
    EXPECT_TRUE(guitest::WaitFor([&] { return first.frame->calls.size() >= 2; }));
    EXPECT_EQ(first.frame->calls, (std::vector<std::string>{"deiconize", "raise"}));
    EXPECT_TRUE(fs::exists(programTemp / "PPD/printer.ppd"));
}

TEST(SecondInstance, SameInjectedUserEndsAtOnceOtherUserRunsItsOwn)
{
    ProbeRun run("alpha");
    const fs::path trigger = run.scratch.path / "end-first";
    // Log number 100 keeps the held probe apart from the short-form run below, which writes
    // probe1.log in the same folder.
    auto first = run.StartHeld({}, run.LogPath(100), trigger);
    ASSERT_TRUE(first);

    // The same user id: no wizard, exit code 0.
    std::vector<std::string> lines;
    // Env leaves the trigger unset, so this run is not held. It still logs "engine-shutdown": the
    // exit routine also runs for an instance that gives way to the first.
    EXPECT_EQ(run.Run({}, lines), 0);
    EXPECT_EQ(CountLines(lines, "wizard"), 0);
    EXPECT_EQ(CountLines(lines, "engine-shutdown"), 1);

    // Another user id: an instance of its own, with its own wizard.
    ProbeRun other("beta");
    auto second = other.StartHeld({}, other.LogPath(1), trigger);
    ASSERT_TRUE(second);

    // Both held probes were started with this one trigger file, so writing it releases the two
    // together.
    std::ofstream(trigger) << "end\n";
    EXPECT_EQ(Wait(*first), 0);
    EXPECT_EQ(Wait(*second), 0);
    EXPECT_EQ(CountLines(ReadLines(run.LogPath(100)), "setup-returned"), 1);
}

TEST(SecondInstance, AnotherAccountRunsItsOwnInstance)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a second account";
    // The remainder keeps the name short and still different between test processes running side
    // by side: process 1234567 gives "nvtest34567", and 11 characters is the longest it can get.
    const std::string account = "nvtest" + std::to_string(getpid() % 100000);
    ASSERT_EQ(std::system(("useradd --no-create-home --shell /usr/sbin/nologin " + account +
                           " >/dev/null 2>&1").c_str()),
              0);
    // Removes the account on every way out of the test, including a failed ASSERT, which returns
    // early. It is declared before the first instance and the folder, so it is destroyed after
    // them and the account outlives its files.
    struct RemoveAccount
    {
        std::string name;
        ~RemoveAccount() { std::system(("userdel " + name + " >/dev/null 2>&1").c_str()); }
    } removeAccount{account};
    const passwd *pw = getpwnam(account.c_str());
    ASSERT_NE(pw, nullptr);

    // This process holds the first instance of this account's user id.
    FirstInstance first(wxGetUserId());
    // Everything the other account runs or writes lives in a folder made for
    // the test below /tmp, which every account can enter: the build folder
    // (and the checkout above it) may be private to this account.
    const AccountFolder place;
    ASSERT_FALSE(place.path.empty());
    const fs::path home = place.path / "home";
    const fs::path program = place.path / "program";
    const fs::path libraries = place.path / "lib";
    fs::create_directories(home);
    // Only the home folder changes hands, since the probe writes its log and settings there. The
    // program and its libraries stay owned by this account and are merely read.
    ASSERT_EQ(chown(home.c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_TRUE(CopyProgramFolder(fs::path(NORVANE_PROBE_PATH), program, libraries));
    const fs::path log = home / "probe.log";
    const fs::path trigger = home / "end";

    // The variables are set by env after runuser has switched accounts, so they apply to the probe
    // alone. Every folder it might write to is pointed below its own home, and LD_LIBRARY_PATH
    // leads it to the copied libraries.
    std::vector<std::string> argv{"runuser", "-u", account, "--", "env",
                                  "HOME=" + home.string(),
                                  "TMPDIR=" + home.string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string(),
                                  "NORVANE_PROBE_LOG=" + log.string(),
                                  "NORVANE_PROBE_TRIGGER=" + trigger.string(),
                                  "LD_LIBRARY_PATH=" + libraries.string(),
                                  (program / fs::path(NORVANE_PROBE_PATH).filename()).string()};
    Environment env;
    // These would tie the probe to this process: the runtime folder belongs to this account, and
    // an inherited user id would replace the other account's own.
    env.unset = {"XDG_RUNTIME_DIR", "HALVO_SIM_ROOT", "NORVANE_PROBE_USER"};
    auto other = Start(argv, env);
    ASSERT_TRUE(other);
    // An EXPECT and not an ASSERT, so that after a timeout the trigger is still written and the
    // child still waited for.
    EXPECT_TRUE(guitest::WaitFor([&] { return CountLines(ReadLines(log), "setup") == 1; }, 30000));
    std::ofstream(trigger) << "end\n";
    const int code = Wait(*other);
    EXPECT_EQ(code, 0);
    if (code != 0) // what the other account's program got to
        for (const std::string &line : ReadLines(log))
            ADD_FAILURE() << "probe: " << line;
    EXPECT_TRUE(first.frame->calls.empty());
    // Its raise service lived in its own runtime folder, not in ours.
    EXPECT_FALSE(fs::exists(fs::path(std::string(
        norvane::BuildServiceName(norvane::kVendorName, norvane::kApplicationName,
                                  wxString::FromUTF8(account.c_str()))
            .utf8_str()))));
    // Nor in a shared temporary folder: in the account's own cache folder.
    EXPECT_FALSE(fs::exists("/tmp/halvo-" + std::to_string(pw->pw_uid)));
}

// ---- Secrets ----------------------------------------------------------------

TEST(Secrets, PasswordOptionLeavesTheVisibleCommandLine)
{
    // Raises the limit that children inherit. Without this a limit of "0" could have come from the
    // caller and would say nothing about what the program did.
    ASSERT_TRUE(AllowCoreDumpsForChildren());
    const std::string password = "Pw-7f3Qz-secret";
    struct Case
    {
        std::vector<std::string> arguments;
        std::string visible; // after the program path
    };
    // The two ways to give the option, value as the next word and value after "=". In both, the
    // option's name has to go along with its value, and the words after it have to close up:
    // "-pwd" between "u" and "-ip" leaves "-username u -ip ps".
    const Case cases[] = {
        {{"-apnm", "ZP_CM", "-username", "u", "-pwd", password, "-ip", "ps"},
         " -apnm ZP_CM -username u -ip ps"},
        {{"-apnm", "ZP_CM", "--pwd=" + password, "-username", "u"}, " -apnm ZP_CM -username u"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.visible);
        ProbeRun run("secret");
        const fs::path log = run.LogPath(++index);
        const fs::path trigger = run.scratch.path / "end";
        auto child = run.StartHeld(c.arguments, log, trigger);
        ASSERT_TRUE(child);
        // The program has the password; others see neither it nor its length.
        EXPECT_NE(FindLine(ReadLines(log), "wizard ").find(" password=set"), std::string::npos);
        const std::string cmdline = ReadProcFile(child->GetPid(), "cmdline");
        // Arguments in /proc are separated and ended by NUL bytes, hence the one appended here.
        // The expected text goes through ShownCommandLine too, so both sides are brought to the
        // same form before they are compared.
        EXPECT_EQ(ShownCommandLine(cmdline),
                  ShownCommandLine(std::string(NORVANE_PROBE_PATH) + c.visible + std::string(1, '\0')));
        // Searches the raw bytes as well, so the check does not depend on how ShownCommandLine
        // treats them.
        EXPECT_EQ(cmdline.find(password), std::string::npos);
        // No core dump while it is held.
        EXPECT_EQ(CoreLimit(child->GetPid()), "0");
        std::ofstream(trigger) << "end\n";
        EXPECT_EQ(Wait(*child), 0);
    }
}

TEST(Secrets, ProgramHidesThePasswordBeforeItsWindowsStart)
{
    // The program itself: by the time its raise service exists (its
    // start-up is under way), its command line holds no password.
    const std::string password = "Pw-7f3Qz-secret";
    Scratch scratch;
    Environment env;
    env.set["TMPDIR"] = scratch.path.string();
    env.set["HALVO_SIM_ROOT"] = (scratch.path / "sim").string();
    auto child = Start({NORVANE_PROGRAM_PATH, "-apnm", "ZP_CM", "-pwd", password, "-ip", "ps"}, env);
    ASSERT_TRUE(child);
    const fs::path service = std::string(
        norvane::BuildServiceName(norvane::kVendorName, norvane::kApplicationName, wxGetUserId())
            .utf8_str());
    // symlink_status looks at the entry itself and does not follow a link. The wait also stops
    // when the program ends early, instead of running for the full minute.
    const bool started = guitest::WaitFor([&] { return fs::exists(fs::symlink_status(service)) || child->ended; }, 60000);
    // Read before the kill: once a process has ended, its cmdline in /proc is empty. The checks
    // come after Wait, so a failed one does not leave the program running.
    const std::string cmdline = ReadProcFile(child->GetPid(), "cmdline");
    if (!child->ended)
        kill(static_cast<pid_t>(child->GetPid()), SIGKILL);
    Wait(*child);
    ASSERT_TRUE(started);
    EXPECT_EQ(ShownCommandLine(cmdline),
              ShownCommandLine(std::string(NORVANE_PROGRAM_PATH) + " -apnm ZP_CM -ip ps" + std::string(1, '\0')));
    std::error_code error;
    // A killed process gets no chance to run its own clean-up, so the service's file is taken away
    // here for the tests that follow.
    fs::remove(service, error);
}

TEST(Secrets, ClientCredentialSwitchesCoreDumpsOff)
{
    ASSERT_TRUE(AllowCoreDumpsForChildren());
    struct Case
    {
        const char *credential;
        bool off;
    };
    // Without any secret the limit is left as it was.
    for (const Case &c : {Case{"", false}, Case{"0123456789abcdef0123456789abcdef", true}}) {
        SCOPED_TRACE(c.credential);
        norvane::ServerClientSettings settings;
        settings.clientCredential = c.credential;
        // Stored before the probe starts, as the probe finds the credential in the settings and
        // not on its command line. The settings outlast the loop, which is why the file is removed
        // at the end of the test.
        ASSERT_TRUE(norvane::WriteServerClientSettings(settings));
        ProbeRun run("credential");
        const fs::path trigger = run.scratch.path / "end";
        auto child = run.StartHeld({}, run.LogPath(1), trigger);
        ASSERT_TRUE(child);
        const std::string limit = CoreLimit(child->GetPid());
        std::ofstream(trigger) << "end\n";
        EXPECT_EQ(Wait(*child), 0);
        if (c.off)
            EXPECT_EQ(limit, "0");
        else
            EXPECT_NE(limit, "0");
    }
    fs::remove(std::string(norvane::ServerClientSettingsPath().utf8_str()));
}

// ---- Start-up order ---------------------------------------------------------

TEST(StartupOrder, ScreenCheckComesBeforeTheInstanceCheck)
{
    ProbeRun run("order");
    std::vector<std::string> lines;
    ASSERT_EQ(run.Run({}, lines), 0);
    const int screen = IndexOf(lines, "screen 1");
    const int userId = IndexOf(lines, "user-id");
    // Both lines must be present before their order means anything: a missing line has a negative
    // index and would pass the comparison below.
    ASSERT_GE(screen, 0);
    ASSERT_GE(userId, 0);
    EXPECT_LT(screen, userId);
}

TEST(StartupOrder, SmallScreenEndsWithoutWizardOrInstanceCheck)
{
    ProbeRun run("small");
    // Uses the probe's own user id. With another one the probe could not find this instance, and
    // the empty call list at the end would prove nothing.
    FirstInstance first("small"); // a running instance it must not even look for
    Environment env = run.Env(run.LogPath(1));
    env.set["NORVANE_PROBE_SCREEN"] = "1000x700";
    std::vector<std::string> lines;
    EXPECT_NE(run.Run({}, lines, env), 0);
    EXPECT_EQ(CountLines(lines, "screen 1"), 1);
    EXPECT_EQ(CountLines(lines, "user-id"), 0);
    EXPECT_EQ(CountLines(lines, "wizard"), 0);
    // Gives a raise that was sent just before the probe ended time to arrive, so that an empty
    // list means none was sent.
    guitest::Pump(200);
    EXPECT_TRUE(first.frame->calls.empty());
    EXPECT_EQ(CountLines(run.TrellanLog(), "Start("), 0);
}

TEST(StartupOrder, CalibratorInvocationStartsNoSharedServices)
{
    struct Case
    {
        std::vector<std::string> arguments;
        // Serves twice, as the digit expected in the wizard's log line and as the number of Start
        // and Shutdown calls. With 0 there must be no Shutdown either, as nothing was started.
        int services; // 1: help module, folder settings and session manager started
    };
    const Case cases[] = {
        {{"-apnm", "CALIBRATOR_SHOW_MDS", "-deviceName", "TR-110", "-locale", "56"}, 0},
        {{}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.services);
        std::error_code error;
        // Settings left by an earlier test or by the previous case would otherwise still be there
        // when the probe looks at them.
        fs::remove(std::string(commonui::CProfileConfig::UserFile("Norvane").utf8_str()), error);
        ProbeRun run("calibrator");
        std::vector<std::string> lines;
        EXPECT_EQ(run.Run(c.arguments, lines), 0);
        const std::string wizard = FindLine(lines, "wizard ");
        ASSERT_FALSE(wizard.empty());
        // Searched for as one piece, so the order of the fields is part of the check. For 0 it
        // reads "help-module=0 session-manager=0 discovery=0 norvane-config=0".
        const std::string expected = "help-module=" + std::to_string(c.services) +
                                     " session-manager=" + std::to_string(c.services) +
                                     " discovery=" + std::to_string(c.services) +
                                     " norvane-config=" + std::to_string(c.services);
        EXPECT_NE(wizard.find(expected), std::string::npos) << wizard;
        const auto trellan = run.TrellanLog();
        EXPECT_EQ(CountLines(trellan, "Start(\"Halvo Lumora 4\", \"\", \"\")"), c.services);
        EXPECT_EQ(CountLines(trellan, "Shutdown()"), c.services);
    }
}

TEST(StartupOrder, LocalPrintServerIsAddedToTheServerListOnce)
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const fs::path serverConf = fs::path(config) / "KVT/SERVER.conf";
    const wxString serversFile = commonui::CProfileConfig::UserFile("Halvo Lumora 4");
    // Reads the file anew at each call, so it shows what the latest run left. From a line
    // "Server1=host" it takes "host"; a line without "=" would come back whole, because npos + 1
    // is 0.
    auto listedServers = [&] {
        std::vector<std::string> servers;
        for (const auto &line : ReadLines(std::string(serversFile.utf8_str())))
            if (line.rfind("Server", 0) == 0)
                servers.push_back(line.substr(line.find('=') + 1));
        return servers;
    };

    ProbeRun run("local-server");
    std::vector<std::string> lines;
    ASSERT_EQ(run.Run({}, lines), 0);
    EXPECT_TRUE(listedServers().empty()); // not a print server

    fs::create_directories(serverConf.parent_path());
    // This file is what makes the machine count as a print server. It goes into the configuration
    // folder that the probe shares with this process, and is removed at the end so that later
    // tests run without a local server.
    std::ofstream(serverConf) << "ProgramPath=/opt/korvanti/server\n";
    wxString expected;
    // Fills `expected` with the name the server client reports for this machine, so the test needs
    // no fixed host name.
    ASSERT_TRUE(norvane::CServerClient(norvane::ServerClientSettings()).IsRunningOnServer(expected));
    ASSERT_EQ(run.Run({}, lines), 0);
    // The second run finds the server already listed and must leave the list alone; an added
    // duplicate would make the comparison below fail with two entries.
    ASSERT_EQ(run.Run({}, lines), 0);
    EXPECT_EQ(listedServers(), (std::vector<std::string>{std::string(expected.utf8_str())}));
    fs::remove(serverConf);
}

TEST(Startup, FirstIdleResetsTheSessionAndBuildsTheWizardOnce)
{
    ProbeRun run("idle");
    const fs::path trigger = run.scratch.path / "end";
    auto child = run.StartHeld({}, run.LogPath(1), trigger);
    ASSERT_TRUE(child);
    guitest::Pump(500); // many idle events while the wizard runs
    std::ofstream(trigger) << "end\n";
    EXPECT_EQ(Wait(*child), 0);
    const auto lines = ReadLines(run.LogPath(1));
    // The space after the word restricts the match to the wizard's own log line.
    EXPECT_EQ(CountLines(lines, "wizard "), 1);
    EXPECT_EQ(CountLines(lines, "setup"), 2); // "setup" and "setup-returned"
    const std::string wizard = FindLine(lines, "wizard ");
    EXPECT_NE(wizard.find("title=Halvo Norvane target=0 reset=1"), std::string::npos) << wizard;
    EXPECT_NE(wizard.find("style=" + std::to_string(wxDEFAULT_DIALOG_STYLE)), std::string::npos)
        << wizard;
    // The program icon (four sizes) on the wizard, the built-in XRC bitmap.
    EXPECT_EQ(FindLine(lines, "setup "), "setup icons=4");
    EXPECT_EQ(FindLine(lines, "built-in "), "built-in bitmap=16x16");
}

// ---- Exit -------------------------------------------------------------------

TEST(Exit, RaisesTheLauncherShutsDownAndRemovesOnlyItsOwnTempFolder)
{
    ProbeRun run("exit");
    RecordingServer launcher;
    // The service is opened under the user id given to the ProbeRun above. The two must agree, or
    // the probe would address a launcher of another name and no poke would arrive.
    ASSERT_TRUE(launcher.Create(
        norvane::BuildServiceName(norvane::kVendorName, norvane::kLauncherApplicationName, "exit")));

    // Folders of other processes and users, and one outside.
    const fs::path others = run.tmp / ("Norvane-" + UidText() + "-other1");
    const fs::path otherUser = run.tmp / "Norvane-424242-abcdef";
    const fs::path outside = run.scratch.path / "outside";
    for (const fs::path &folder : {others, otherUser, outside}) {
        fs::create_directories(folder);
        std::ofstream(folder / "keep.txt") << "keep";
    }

    Environment env = run.Env(run.LogPath(1));
    env.set["NORVANE_PROBE_TEMP"] = outside.string();
    std::vector<std::string> lines;
    EXPECT_EQ(run.Run({}, lines, env), 0);
    // The poke is handled by this process's event loop, possibly after the probe has ended. A
    // timeout is not checked here, as the size check that follows reports it.
    guitest::WaitFor([&] { return !launcher.pokes.empty(); }, 5000);
    ASSERT_EQ(launcher.pokes.size(), 1u);
    EXPECT_EQ(launcher.pokes[0].topic, "IPC START");
    EXPECT_EQ(launcher.pokes[0].item, "Application");
    EXPECT_EQ(launcher.pokes[0].data, "Raise");
    EXPECT_EQ(CountLines(lines, "engine-shutdown"), 1);
    const auto trellan = run.TrellanLog();
    ASSERT_FALSE(trellan.empty());
    EXPECT_EQ(trellan.back(), "Shutdown()");
    EXPECT_EQ(CountLines(trellan, "Shutdown()"), 1);

    // Its own folder, made in the system temporary folder, went with what
    // was in it; the link's target and the others' folders stayed.
    const std::string temp = FindLine(lines, "temp ");
    ASSERT_FALSE(temp.empty());
    // Cuts off "temp ", which is five characters long, and leaves the path.
    const fs::path own = temp.substr(5);
    EXPECT_EQ(own.parent_path(), run.tmp);
    EXPECT_EQ(own.filename().string().rfind("Norvane-" + UidText() + "-", 0), 0u) << own;
    // A plain exists follows links and would report a dangling one as gone; symlink_status sees
    // the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(own)));
    for (const fs::path &folder : {others, otherUser, outside})
        EXPECT_TRUE(fs::exists(folder / "keep.txt")) << folder;
}

TEST(Exit, TempFolderReplacedByALinkIsNotFollowed)
{
    ProbeRun run("exit-link");
    const fs::path outside = run.scratch.path / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    Environment env = run.Env(run.LogPath(1));
    env.set["NORVANE_PROBE_TEMP_LINK"] = outside.string();
    std::vector<std::string> lines;
    EXPECT_EQ(run.Run({}, lines, env), 0);
    // Makes sure the probe had a temporary folder at all. Without one the file outside would
    // survive for the wrong reason.
    ASSERT_FALSE(FindLine(lines, "temp ").empty());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(Exit, ResponseFileIsConsumedAndDeleted)
{
    ProbeRun run("response");
    const fs::path file = run.scratch.path / "arguments.txt";
    {
        // The inner block closes the stream, so the whole text is on disk before the mode is
        // changed and the probe reads it. After the marker and the program name come five names,
        // each followed by its value on a line of its own, which together form a standard
        // invocation.
        std::ofstream out(file);
        out << wxString(norvane::kCommandLineFileMarker).utf8_str() << "\r\n"
            << "Norvane\r\n-tid\r\nT1\r\n-jobid\r\nJ1\r\n-prfpt\r\n/tmp/p.icc\r\n"
            << "-apnm\r\nSuite\r\n-loc\r\n87\r\n";
    }
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    std::vector<std::string> lines;
    EXPECT_EQ(run.Run({"-file", file.string()}, lines), 0);
    // The probe runs with LANG at en_US, so German text can only come from the 87 in the file.
    // That shows the file was read before it was deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    // Its language number (German) was used.
    EXPECT_EQ(FindLine(lines, "text Cancel="), "text Cancel=Abbrechen");
}

// ---- Languages --------------------------------------------------------------

TEST(Languages, CataloguesBuiltIntoTheProgram)
{
    struct Case
    {
        const char *lang;
        std::vector<std::string> arguments;
        const char *canonical;
        const char *cancel;
        // Null where the case does not check this second text.
        const char *profileInformation;
    };
    // Four of the five standard values; withLoc adds the fifth to a copy. withLoc("87") thus gives
    // ten words, from "-tid T" to "-loc 87".
    const std::vector<std::string> standard{"-tid", "T", "-jobid", "J", "-prfpt", "P",
                                            "-apnm", "A"};
    auto withLoc = [&](const char *loc) {
        auto arguments = standard;
        arguments.push_back("-loc");
        arguments.push_back(loc);
        return arguments;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", {}, "de_DE", "Abbrechen", "Profilinformationen"},
        {"zh_CN.UTF-8", {}, "zh_CN", "\xE5\x8F\x96\xE6\xB6\x88", nullptr},
        {"fr_FR.UTF-8", {}, "fr_FR", "Annuler", "Informations sur le profil"},
        // No catalogue for the system's language: English.
        {"sv_SE.UTF-8", {}, "en_GB", "Cancel", "Profile Information"},
        {"sv_SE.UTF-8", withLoc("87"), "en_GB", "Cancel", "Profile Information"},
        // Old language numbers on the command line: 56 English, 87 German.
        {"de_DE.UTF-8", withLoc("56"), "en_GB", "Cancel", "Profile Information"},
        {"en_US.UTF-8", withLoc("87"), "de_DE", "Abbrechen", nullptr},
        {"en_US.UTF-8", withLoc("44"), "zh_CN", "\xE5\x8F\x96\xE6\xB6\x88", nullptr},
        // Unknown number or text: the system's language.
        {"de_DE.UTF-8", withLoc("9999"), "de_DE", "Abbrechen", nullptr},
        {"de_DE.UTF-8", withLoc("German"), "de_DE", "Abbrechen", nullptr},
        // Four of the five standard values: no standard invocation.
        {"en_US.UTF-8", {"-tid", "T", "-jobid", "J", "-prfpt", "P", "-loc", "87"}, "en_US",
         "Cancel", nullptr},
    };
    int index = 0;
    for (const Case &c : cases) {
        std::string args;
        for (const auto &a : c.arguments)
            args += " " + a;
        SCOPED_TRACE(std::string(c.lang) + args);
        ProbeRun run("lang" + std::to_string(index++));
        std::vector<std::string> lines;
        // The environment is built by hand because the short form of Run uses the default
        // language. A new ProbeRun for each case makes log number 1 free again.
        EXPECT_EQ(run.Run(c.arguments, lines, run.Env(run.LogPath(1), c.lang)), 0);
        const std::string wizard = FindLine(lines, "wizard ");
        // The space after the name closes the match, so a longer name that merely begins with it
        // is not accepted.
        EXPECT_NE(wizard.find(std::string("language=") + c.canonical + " "), std::string::npos)
            << wizard;
        EXPECT_EQ(FindLine(lines, "text Cancel="), std::string("text Cancel=") + c.cancel);
        if (c.profileInformation) {
            EXPECT_EQ(FindLine(lines, "text Profile Information="),
                      std::string("text Profile Information=") + c.profileInformation);
        }
    }
}

TEST(Languages, AllThirtySixCataloguesAreRegisteredInTheMemoryFolder)
{
    ProbeRun run("catalogues");
    std::vector<std::string> lines;
    ASSERT_EQ(run.Run({}, lines, run.Env(run.LogPath(1), "zh_CN.UTF-8")), 0);
    std::string names = FindLine(lines, "catalogues ");
    int count = 0;
    for (const char *language : {"de", "en", "es", "fr", "it", "ja", "nl", "pt", "zh_CN"})
        for (const char *domain : {"Printer", "Common", "DiscoveryUI", "ProfileInfoViewDetailed"}) {
            const std::string name = std::string("./") + language + "/" + domain + ".mo";
            // "catalogues " is 11 characters long, and the rest is the list of names separated by
            // spaces. Adding a space at both ends lets the first and last name be matched like the
            // others, as whole names.
            EXPECT_NE((" " + names.substr(11) + " ").find(" " + name + " "), std::string::npos)
                << name;
            ++count;
        }
    EXPECT_EQ(count, 36);
}

TEST(Languages, ChosenByTheFirstInvocationThatGivesOne)
{
    using norvane::NorvaneApp;
    // Builds a standard invocation whose first four arguments are fillers. Only the fifth, at
    // index 4, bears on the language.
    auto standard = [](const char *loc) {
        norvane::NorvaneInvocation invocation;
        invocation.standardInvocation = true;
        for (const char *value : {"t", "j", "p", "a"})
            invocation.standardArguments.Add(value);
        invocation.standardArguments.Add(loc);
        return invocation;
    };
    // With false as second argument the result is English even though the invocation asks for
    // German. It is the same outcome as the Swedish case with 87 in the test of the built-in
    // catalogues.
    EXPECT_EQ(NorvaneApp::ChooseLanguage(standard("87"), false), wxLANGUAGE_ENGLISH);
    EXPECT_EQ(NorvaneApp::ChooseLanguage(standard("87"), true), wxLANGUAGE_GERMAN);
    EXPECT_EQ(NorvaneApp::ChooseLanguage(standard("56"), true), wxLANGUAGE_ENGLISH);
    EXPECT_EQ(NorvaneApp::ChooseLanguage(standard("x"), true), wxLANGUAGE_DEFAULT);
    EXPECT_EQ(NorvaneApp::ChooseLanguage(norvane::NorvaneInvocation(), true), wxLANGUAGE_DEFAULT);

    norvane::NorvaneInvocation calibrator;
    calibrator.calibrator = true;
    // The calibrator's language is its second argument, here 110 for Japanese. Had the locale name
    // been used, the result would have been German.
    calibrator.standardArguments.Add("TR-110");
    calibrator.standardArguments.Add("110");
    calibrator.localeName = "87"; // not the calibrator's value
    EXPECT_EQ(NorvaneApp::ChooseLanguage(calibrator, true), wxLANGUAGE_JAPANESE);

    // Sets exactly one of the five flags per pass. All five take the language from the locale
    // name, so 78 has to give French each time.
    for (int flag = 0; flag < 5; ++flag) {
        SCOPED_TRACE(flag);
        norvane::NorvaneInvocation proofing;
        proofing.localeName = "78";
        proofing.proofingServerWithLtcPath = flag == 0;
        proofing.automatic = flag == 1;
        proofing.proofingServerWithoutLtcPath = flag == 2;
        proofing.saveAsPdf = flag == 3;
        proofing.convertMeasurements = flag == 4;
        EXPECT_EQ(NorvaneApp::ChooseLanguage(proofing, true), wxLANGUAGE_FRENCH);
    }
}

TEST(Languages, TheEarlierInvocationWinsWhenTwoGiveOne)
{
    using norvane::NorvaneApp;
    using norvane::NorvaneInvocation;
    // Each flag's value is another language: the standard invocation's
    // fifth argument German, the calibrator's second Japanese, the locale
    // name French.
    struct Case
    {
        const char *name;
        // Pointers to members let the table name the two flags to set, and the loop sets them on a
        // new invocation. Pairs that both read the locale name are not listed, since French would
        // come out whichever of them won.
        bool NorvaneInvocation::*first;
        bool NorvaneInvocation::*second;
        int language;
    };
    const Case cases[] = {
        {"standard, proofing server with LTC path", &NorvaneInvocation::standardInvocation,
         &NorvaneInvocation::proofingServerWithLtcPath, wxLANGUAGE_GERMAN},
        {"standard, calibrator", &NorvaneInvocation::standardInvocation,
         &NorvaneInvocation::calibrator, wxLANGUAGE_GERMAN},
        {"standard, save as PDF", &NorvaneInvocation::standardInvocation,
         &NorvaneInvocation::saveAsPdf, wxLANGUAGE_GERMAN},
        {"proofing server with LTC path, calibrator",
         &NorvaneInvocation::proofingServerWithLtcPath, &NorvaneInvocation::calibrator,
         wxLANGUAGE_FRENCH},
        {"automatic, calibrator", &NorvaneInvocation::automatic, &NorvaneInvocation::calibrator,
         wxLANGUAGE_FRENCH},
        {"proofing server without LTC path, calibrator",
         &NorvaneInvocation::proofingServerWithoutLtcPath, &NorvaneInvocation::calibrator,
         wxLANGUAGE_FRENCH},
        {"calibrator, save as PDF", &NorvaneInvocation::calibrator, &NorvaneInvocation::saveAsPdf,
         wxLANGUAGE_JAPANESE},
        {"calibrator, convert measurements", &NorvaneInvocation::calibrator,
         &NorvaneInvocation::convertMeasurements, wxLANGUAGE_JAPANESE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NorvaneInvocation invocation;
        // Holds a language number for two kinds at once, "110" at index 1 for the calibrator and
        // "87" at index 4 for the standard invocation. With "78" as the locale name, the language
        // returned shows which flag was looked at first.
        for (const char *value : {"t", "110", "p", "a", "87"})
            invocation.standardArguments.Add(value);
        invocation.localeName = "78";
        invocation.*c.first = true;
        invocation.*c.second = true;
        EXPECT_EQ(NorvaneApp::ChooseLanguage(invocation, true), c.language);
    }
}

TEST(Version, TheProgramFileCarriesItsVersion)
{
    // Reads the version from the program's file without starting it, so the text must be stored in
    // the file in the form VersionInfo looks for.
    EXPECT_EQ(commonui::VersionInfo(NORVANE_PROGRAM_PATH).FormatFileVersion(), "4.0.0.00");
}
