#include "common-ui/profileconfig.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "common-ui/messagebox.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/write_faults.h"

using commonui::CProfileConfig;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

namespace {

int Mode(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Every value of `config` in `group` and its sub-groups, one
// "<group>/<name>=<value>" line each, in the order the object lists them.
std::string Contents(CProfileConfig &config, const wxString &group = wxT("/"))
{
    config.SetPath(group);
    const wxString prefix = group == wxT("/") ? wxString() : group;
    std::string text;
    for (const wxString &name : config.GetEntryNames())
        text += (prefix + wxT("/") + name + wxT("=") + config.ReadString(name, wxT("?"))).utf8_string() + "\n";
    for (const wxString &sub : config.GetGroupNames())
        text += Contents(config, prefix + wxT("/") + sub);
    return text;
}

// The toolkit's assertions, recorded instead of shown.
std::vector<std::string> g_assertions;

void RecordAssertion(const wxString &file, int line, const wxString &, const wxString &cond, const wxString &msg)
{
    g_assertions.push_back((file + wxString::Format(wxT(":%d "), line) + cond + wxT(" ") + msg).utf8_string());
}

class ProfileConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
    }
    wxInitializer wx_;
    ScratchFolder scratch;
};

TEST_F(ProfileConfigTest, FilesFollowTheConfigHome)
{
    EXPECT_EQ(CProfileConfig::UserFile(wxT("Halvo Lumora 4")),
              wxString::FromUTF8((scratch / "config/Korvanti/Halvo Lumora 4.conf").c_str()));
    scratch.SetEnv("XDG_CONFIG_DIRS", "");
    EXPECT_EQ(CProfileConfig::MachineFile(wxT("Norvane")), wxT("/etc/xdg/Korvanti/Norvane.conf"));
    // The machine-wide folder is the first of XDG_CONFIG_DIRS that holds
    // the file, else the first absolute one.
    scratch.SetEnv("XDG_CONFIG_DIRS", "relative:/opt/site/xdg/:/etc/xdg");
    EXPECT_EQ(CProfileConfig::MachineFile(wxT("Norvane")), wxT("/opt/site/xdg/Korvanti/Norvane.conf"));
    ASSERT_EQ(system(("mkdir -p '" + scratch / "second/Korvanti" + "'").c_str()), 0);
    WriteFile(scratch / "second/Korvanti/Norvane.conf", "[x]\n");
    scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "first" + ":" + scratch / "second/");
    EXPECT_EQ(CProfileConfig::MachineFile(wxT("Norvane")),
              wxString::FromUTF8((scratch / "second/Korvanti/Norvane.conf").c_str()));
    // A relative XDG_CONFIG_HOME is not usable; the home folder's .config is.
    scratch.SetEnv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(CProfileConfig::UserFile(wxT("Norvane")),
              wxString::FromUTF8((scratch / "home/.config/Korvanti/Norvane.conf").c_str()));
}

TEST_F(ProfileConfigTest, WritesPrivateFileAndReadsValuesBackVerbatim)
{
    const wxString folder = wxT("/tmp/$HOME/with blanks/\"quoted\" ä;#");
    {
        CProfileConfig config(wxT("Norvane"));
        EXPECT_EQ(config.ReadString(wxT("CurrentPatchDir"), wxT("fallback")), wxT("fallback"));
        EXPECT_TRUE(config.WriteString(wxT("CurrentPatchDir"), folder));
    }
    const std::string file = scratch / "config/Korvanti/Norvane.conf";
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_EQ(Mode(scratch / "config/Korvanti"), 0700);
    EXPECT_NE(ReadFile(file).find("CurrentPatchDir"), std::string::npos);

    CProfileConfig again(wxT("Norvane"));
    EXPECT_EQ(again.ReadString(wxT("CurrentPatchDir"), wxString()), folder);
}

TEST_F(ProfileConfigTest, MachineFileIsAReadOnlyFallback)
{
    const std::string user = scratch / "user.conf";
    const std::string machine = scratch / "machine.conf";
    WriteFile(machine, "[AddedServers]\nServer0=machine-server\nServer1=shadowed\n");
    WriteFile(user, "[AddedServers]\nServer1=user-server\n");

    CProfileConfig config(wxString::FromUTF8(user.c_str()), wxString::FromUTF8(machine.c_str()));
    config.SetPath(wxT("/AddedServers"));
    EXPECT_EQ(config.ReadString(wxT("Server0"), wxString()), wxT("machine-server"));
    EXPECT_EQ(config.ReadString(wxT("Server1"), wxString()), wxT("user-server"));
    EXPECT_TRUE(config.HasEntry(wxT("Server0")));

    ASSERT_TRUE(config.WriteString(wxT("Server2"), wxT("new")));
    const std::string saved = ReadFile(user);
    EXPECT_NE(saved.find("Server2=new"), std::string::npos);
    EXPECT_EQ(saved.find("machine-server"), std::string::npos) << saved;
    EXPECT_EQ(ReadFile(machine), "[AddedServers]\nServer0=machine-server\nServer1=shadowed\n");
}

TEST_F(ProfileConfigTest, WritingTheMachineValueStoresItForTheUser)
{
    const std::string user = scratch / "user.conf";
    const std::string machine = scratch / "machine.conf";
    WriteFile(machine, "[Dravok]\nLimit=8\nName=site\n");
    CProfileConfig config(wxString::FromUTF8(user.c_str()), wxString::FromUTF8(machine.c_str()));
    config.SetPath(wxT("/Dravok"));
    ASSERT_TRUE(config.WriteLong(wxT("Limit"), config.ReadLong(wxT("Limit"), 0)));
    ASSERT_TRUE(config.WriteString(wxT("Name"), config.ReadString(wxT("Name"), wxString())));

    CProfileConfig userOnly(wxString::FromUTF8(user.c_str()), wxString());
    userOnly.SetPath(wxT("/Dravok"));
    EXPECT_EQ(userOnly.ReadLong(wxT("Limit"), -1), 8);
    EXPECT_EQ(userOnly.ReadString(wxT("Name"), wxString()), wxT("site"));
    EXPECT_EQ(ReadFile(machine), "[Dravok]\nLimit=8\nName=site\n");
}

TEST_F(ProfileConfigTest, TwoObjectsOnOneFileKeepEachOthersValues)
{
    CProfileConfig first(wxT("Halvo Lumora 4"));
    CProfileConfig second(wxT("Halvo Lumora 4"));
    ASSERT_TRUE(first.WriteString(wxT("/AddedServers/Server0"), wxT("alpha")));
    ASSERT_TRUE(second.WriteString(wxT("/AddedServers/Server2"), wxT("beta")));
    ASSERT_TRUE(first.WriteString(wxT("/Preferences/General/dE Calculation"), wxT("3")));

    // Each object sees the other's writes, and the file holds all three.
    EXPECT_EQ(first.ReadString(wxT("/AddedServers/Server2"), wxString()), wxT("beta"));
    CProfileConfig fresh(wxT("Halvo Lumora 4"));
    EXPECT_EQ(fresh.ReadString(wxT("/AddedServers/Server0"), wxString()), wxT("alpha"));
    EXPECT_EQ(fresh.ReadString(wxT("/AddedServers/Server2"), wxString()), wxT("beta"));
    EXPECT_EQ(fresh.ReadLong(wxT("/Preferences/General/dE Calculation"), -1), 3);
}

TEST_F(ProfileConfigTest, ReadLongFallsBackForAbsentOrNonNumericValues)
{
    CProfileConfig config(wxT("Norvane"));
    config.WriteString(wxT("Number"), wxT("42"));
    config.WriteString(wxT("Negative"), wxT("-7"));
    config.WriteString(wxT("Text"), wxT("12abc"));
    const struct
    {
        const wxChar *key;
        long expected;
    } cases[] = {{wxT("Number"), 42}, {wxT("Negative"), -7}, {wxT("Text"), 99}, {wxT("Absent"), 99}};
    for (const auto &c : cases)
        EXPECT_EQ(config.ReadLong(c.key, 99), c.expected) << c.key;
}

TEST_F(ProfileConfigTest, RelativeAndAbsoluteGroupPaths)
{
    CProfileConfig config(wxT("Norvane"));
    config.SetPath(wxT("/Preferences/General"));
    config.WriteString(wxT("PatchLayout"), wxT("234"));
    config.SetPath(wxT("ZP"));
    config.WriteString(wxT("Instrument"), wxT("KVT TR-220"));
    EXPECT_EQ(config.GetPath(), wxT("/Preferences/General/ZP"));
    config.SetPath(wxT(".."));
    EXPECT_EQ(config.GetPath(), wxT("/Preferences/General"));
    EXPECT_EQ(config.ReadString(wxT("ZP/Instrument"), wxString()), wxT("KVT TR-220"));
    config.SetPath(wxT("/"));
    EXPECT_EQ(config.ReadString(wxT("Preferences/General/PatchLayout"), wxString()), wxT("234"));
    EXPECT_EQ(config.ReadString(wxT("PatchLayout"), wxT("none")), wxT("none"));
}

TEST_F(ProfileConfigTest, RenameNeverReplacesAValue)
{
    CProfileConfig config(wxT("Halvo Lumora 4"));
    config.SetPath(wxT("/AddedServers"));
    config.WriteString(wxT("Server0"), wxT("a"));
    config.WriteString(wxT("Server1"), wxT("b"));
    EXPECT_FALSE(config.RenameEntry(wxT("Server1"), wxT("Server0")));
    EXPECT_FALSE(config.RenameEntry(wxT("Server7"), wxT("Server8")));
    EXPECT_TRUE(config.RenameEntry(wxT("Server1"), wxT("Server5")));
    EXPECT_TRUE(config.DeleteEntry(wxT("Server0")));
    EXPECT_FALSE(config.DeleteEntry(wxT("Server0")));

    CProfileConfig fresh(wxT("Halvo Lumora 4"));
    fresh.SetPath(wxT("/AddedServers"));
    const wxArrayString names = fresh.GetEntryNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], wxT("Server5"));
    EXPECT_EQ(fresh.ReadString(wxT("Server5"), wxString()), wxT("b"));
}

// Files written by another tool or edited by hand: bytes that are not
// UTF-8 (a Latin-1 editor), in a value or only in a comment, and one or
// more byte-order marks at the start. One write keeps every group, value
// and comment the file held, and the foreign text reads as what it most
// likely is.
TEST_F(ProfileConfigTest, AForeignFileKeepsEverythingThroughAWrite)
{
    const struct
    {
        const char *name;
        std::string bytes;
        const char *commentUtf8; // a comment line the saved file must keep
        const wchar_t *server1;
    } cases[] = {
        {"a Latin-1 byte in a value",
         "[AddedServers]\nServer0=alpha\nServer1=caf\xE9-press\nServer2=beta\n[Other]\nKey=keep-me\n",
         nullptr, L"caf\u00E9-press"},
        {"a Latin-1 byte in a comment only",
         "# edited at the caf\xE9\n[AddedServers]\nServer0=alpha\nServer1=gamma\nServer2=beta\n"
         "[Other]\nKey=keep-me\n",
         "# edited at the caf\xC3\xA9", L"gamma"},
        {"UTF-8 and Latin-1 in one file",
         "[AddedServers]\nServer0=alpha\nServer1=\xC3\xA4-caf\xE9\nServer2=beta\n[Other]\nKey=keep-me\n",
         nullptr, L"\u00E4-caf\u00E9"},
        {"a byte-order mark",
         "\xEF\xBB\xBF[AddedServers]\nServer0=alpha\nServer1=gamma\nServer2=beta\n[Other]\nKey=keep-me\n",
         nullptr, L"gamma"},
        // A tool that adds a mark to a file that has one.
        {"two byte-order marks",
         "\xEF\xBB\xBF\xEF\xBB\xBF[AddedServers]\nServer0=alpha\nServer1=gamma\nServer2=beta\n"
         "[Other]\nKey=keep-me\n",
         nullptr, L"gamma"},
        {"three byte-order marks and Latin-1",
         "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[AddedServers]\nServer0=alpha\nServer1=caf\xE9-press\n"
         "Server2=beta\n[Other]\nKey=keep-me\n",
         nullptr, L"caf\u00E9-press"},
    };
    const std::string file = scratch / "config/Korvanti/Halvo Lumora 4.conf";
    ASSERT_EQ(system(("mkdir -p '" + scratch / "config/Korvanti" + "'").c_str()), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.bytes);
        {
            CProfileConfig config(wxT("Halvo Lumora 4"));
            config.SetPath(wxT("/AddedServers"));
            EXPECT_EQ(config.GetEntryNames().size(), 3u);
            EXPECT_EQ(config.ReadString(wxT("Server1"), wxString()), wxString(c.server1));
            ASSERT_TRUE(config.WriteString(wxT("Server3"), wxT("local-server")));
        }
        const std::string saved = ReadFile(file);
        CProfileConfig fresh(wxT("Halvo Lumora 4"));
        fresh.SetPath(wxT("/AddedServers"));
        const wxArrayString names = fresh.GetEntryNames();
        ASSERT_EQ(names.size(), 4u) << saved;
        EXPECT_EQ(fresh.ReadString(wxT("Server0"), wxString()), wxT("alpha"));
        EXPECT_EQ(fresh.ReadString(wxT("Server1"), wxString()), wxString(c.server1));
        EXPECT_EQ(fresh.ReadString(wxT("Server2"), wxString()), wxT("beta"));
        EXPECT_EQ(fresh.ReadString(wxT("Server3"), wxString()), wxT("local-server"));
        EXPECT_EQ(fresh.ReadString(wxT("/Other/Key"), wxString()), wxT("keep-me"));
        // One group of servers, written back as UTF-8 without a mark.
        EXPECT_EQ(saved.find("[AddedServers]"), saved.rfind("[AddedServers]")) << saved;
        EXPECT_NE(saved.substr(0, 3), "\xEF\xBB\xBF");
        if (c.commentUtf8) {
            EXPECT_NE(saved.find(c.commentUtf8), std::string::npos) << saved;
        }
    }
}

// A write that cannot be saved answers false and leaves the file as it was:
// a folder in the file's place, a full disk, a folder that cannot be
// written.
TEST_F(ProfileConfigTest, AWriteThatCannotBeSavedAnswersFalse)
{
    commonui::MessageBoxHandler previous =
        commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
    const std::string file = scratch / "config/Korvanti/Norvane.conf";
    ASSERT_EQ(system(("mkdir -p '" + scratch / "config/Korvanti" + "'").c_str()), 0);
    WriteFile(file + ".lock", ""); // the lock beside the file, as any write leaves it
    quillarCheckWriteFaults(
        file,
        [&] {
            unlink(file.c_str());
            CProfileConfig config(wxT("Norvane"));
            ASSERT_TRUE(config.WriteString(wxT("/Preferences/General/PatchLayout"), wxT("234")));
        },
        [&] {
            CProfileConfig config(wxT("Norvane"));
            return config.WriteString(wxT("/Preferences/General/PaperSize"), wxT("A3")) &&
                   config.WriteLong(wxT("/Preferences/General/Copies"), 2);
        });
    commonui::SetMessageBoxHandler(previous);
}

// A value whose line starts with "!" is locked: wxFileConfig keeps it and
// answers true. Such a write answers false and the user is told once per
// file which setting was not saved and which file locks it; the lock and
// the other values stay as they were, and writes that leave the locked
// value as it is (the same value, other keys) still succeed.
TEST_F(ProfileConfigTest, AWriteToALockedValueAnswersFalseAndTheUserIsTold)
{
    std::vector<wxString> told;
    commonui::MessageBoxHandler previous = commonui::SetMessageBoxHandler(
        [&](const wxString &text, const wxString &, long, wxWindow *) {
            told.push_back(text);
            return wxOK;
        });
    const std::string user = scratch / "user.conf";
    const std::string machine = scratch / "machine.conf";
    const struct
    {
        const char *name;
        std::string userText;
        std::string machineText; // empty: no machine-wide file
        const std::string *lockingFile;
    } cases[] = {
        {"locked in the user's file", "[General]\n!Frequency=Daily\nCopies=2\n", "", &user},
        {"locked in the user's file over a machine value", "[General]\n!Frequency=Daily\nCopies=2\n",
         "[General]\nChoice=site\n", &user},
        {"locked in the machine-wide file", "[General]\nFrequency=Hourly\nCopies=2\n",
         "[General]\n!Frequency=Daily\n", &machine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        // A file name of its own per case: the user is told once per file.
        const std::string caseUser = user + "." + std::to_string(&c - cases);
        const std::string caseMachine = machine + "." + std::to_string(&c - cases);
        const std::string locking = c.lockingFile == &user ? caseUser : caseMachine;
        WriteFile(caseUser, c.userText);
        if (!c.machineText.empty())
            WriteFile(caseMachine, c.machineText);
        CProfileConfig config(wxString::FromUTF8(caseUser.c_str()),
                              c.machineText.empty() ? wxString() : wxString::FromUTF8(caseMachine.c_str()));
        config.SetPath(wxT("/General"));
        ASSERT_EQ(config.ReadString(wxT("Frequency"), wxString()), wxT("Daily"));

        EXPECT_FALSE(config.WriteString(wxT("Frequency"), wxT("Weekly")));
        EXPECT_EQ(config.ReadString(wxT("Frequency"), wxString()), wxT("Daily"));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(wxT("\"/General/Frequency\"")), wxString::npos) << told[0];
        EXPECT_NE(told[0].find(wxT("\"") + wxString::FromUTF8(locking.c_str()) + wxT("\"")), wxString::npos)
            << told[0];
        // Any form of write, absolute or relative; the user is told once.
        EXPECT_FALSE(config.WriteLong(wxT("/General/Frequency"), 7));
        EXPECT_EQ(told.size(), 1u);
        // Writing the value it holds, or another key, succeeds.
        EXPECT_TRUE(config.WriteString(wxT("Frequency"), wxT("Daily")));
        EXPECT_TRUE(config.WriteLong(wxT("Copies"), 3));

        CProfileConfig fresh(wxString::FromUTF8(caseUser.c_str()),
                             c.machineText.empty() ? wxString() : wxString::FromUTF8(caseMachine.c_str()));
        EXPECT_EQ(fresh.ReadString(wxT("/General/Frequency"), wxString()), wxT("Daily"));
        EXPECT_EQ(fresh.ReadLong(wxT("/General/Copies"), 0), 3);
        if (c.lockingFile == &user) {
            EXPECT_NE(ReadFile(caseUser).find("!Frequency=Daily"), std::string::npos) << ReadFile(caseUser);
        }
        if (!c.machineText.empty()) {
            EXPECT_EQ(ReadFile(caseMachine), c.machineText);
        }
        EXPECT_EQ(told.size(), 1u);
    }
    commonui::SetMessageBoxHandler(previous);
}

// A write refused by a lock (a "!" line in the user's or the machine-wide
// file) leaves nothing behind to be saved later: the file keeps its bytes,
// also when wxFileConfig would write it in another form (no last line end,
// a file of four bytes), and a value another object saves after the
// refusal survives the refusing object's next read and its end.
TEST_F(ProfileConfigTest, ARefusedWriteIsNeverSavedLater)
{
    commonui::MessageBoxHandler previous =
        commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
    const std::string user = scratch / "user.conf";
    const std::string machine = scratch / "machine.conf";
    const struct
    {
        const char *name;
        std::string userText;
        std::string machineText; // empty: no machine-wide file
        const wxChar *key;
        const char *locked;
    } cases[] = {
        {"locked in the user's file", "[G]\n!A=locked\nB=1", "", wxT("/G/A"), "locked"},
        {"locked in the machine-wide file", "[G]\nB=1", "[G]\n!A=locked\n", wxT("/G/A"), "locked"},
        {"a file of four bytes", "!A=z", "", wxT("/A"), "z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const wxString machineFile = c.machineText.empty() ? wxString() : wxString::FromUTF8(machine.c_str());
        auto open = [&] { return std::make_unique<CProfileConfig>(wxString::FromUTF8(user.c_str()), machineFile); };
        auto saved = [&] { return open()->ReadString(wxT("/Other/Saved"), wxT("lost")).utf8_string(); };
        WriteFile(user, c.userText);
        if (!c.machineText.empty())
            WriteFile(machine, c.machineText);

        auto alone = open();
        EXPECT_FALSE(alone->WriteString(c.key, wxT("changed")));
        EXPECT_EQ(ReadFile(user), c.userText);
        EXPECT_EQ(alone->ReadString(c.key, wxString()).utf8_string(), c.locked);
        alone.reset();
        EXPECT_EQ(ReadFile(user), c.userText);

        // Another object saves a value after the refusal; the refusing
        // object then reads (the file changed) or ends.
        for (const bool reads : {true, false}) {
            SCOPED_TRACE(reads ? "read after the refusal" : "end after the refusal");
            WriteFile(user, c.userText);
            auto first = open();
            auto second = open();
            EXPECT_FALSE(first->WriteString(c.key, wxT("changed")));
            ASSERT_TRUE(second->WriteString(wxT("/Other/Saved"), wxT("kept")));
            if (reads) {
                EXPECT_EQ(first->ReadString(wxT("/Other/Saved"), wxString()).utf8_string(), "kept");
                EXPECT_EQ(saved(), "kept");
            }
            first.reset();
            EXPECT_EQ(saved(), "kept");
            EXPECT_EQ(open()->ReadString(c.key, wxString()).utf8_string(), c.locked);
        }
        if (!c.machineText.empty()) {
            EXPECT_EQ(ReadFile(machine), c.machineText);
        }
    }
    commonui::SetMessageBoxHandler(previous);
}

// Hand-edited files that wxFileConfig reads but reports with a debug
// assertion, which a program shows as an assertion box: a group header
// given twice (also in another case) and a value without a name, in the
// user's or the machine-wide file. They read without an assertion and as
// they always read: the values of a repeated group together (the last of a
// repeated name), the nameless value under an empty name. A write refused
// by a lock and a saved one keep every line the file had.
TEST_F(ProfileConfigTest, HandEditedFilesReadWithoutAnAssertion)
{
    commonui::MessageBoxHandler previous =
        commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
    const std::string user = scratch / "user.conf";
    const std::string machine = scratch / "machine.conf";
    const struct
    {
        const char *name;
        std::string userText;
        std::string machineText; // empty: no machine-wide file
        std::string contents;
        std::string saved; // the user's file after writing /G/C=4
    } cases[] = {
        {"a group written twice", "[G]\nA=1\n!L=x\n[H]\nK=h\n[G]\nB=2\nA=3\n", "",
         "/G/A=3\n/G/B=2\n/G/L=x\n/H/K=h\n", "[G]\nA=1\n!L=x\n[H]\nK=h\n[G]\nB=2\nA=3\nC=4\n"},
        {"a group written twice in another case", "[G]\nA=1\n!L=x\n[g]\nB=2\n", "", "/G/A=1\n/G/B=2\n/G/L=x\n",
         "[G]\nA=1\n!L=x\n[g]\nB=2\nC=4\n"},
        {"a value without a name", "=2\n[G]\n!L=x\nA=1\n", "", "/=2\n/G/A=1\n/G/L=x\n", "=2\n[G]\n!L=x\nA=1\nC=4\n"},
        {"a value without a name in the machine-wide file", "[G]\nA=1\n", " =9\n[G]\n!L=x\n",
         "/=9\n/G/A=1\n/G/L=x\n", "[G]\nA=1\nC=4\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(user, c.userText);
        if (!c.machineText.empty())
            WriteFile(machine, c.machineText);
        g_assertions.clear();
        const wxAssertHandler_t before = wxSetAssertHandler(RecordAssertion);
        {
            CProfileConfig config(wxString::FromUTF8(user.c_str()),
                                  c.machineText.empty() ? wxString() : wxString::FromUTF8(machine.c_str()));
            EXPECT_EQ(Contents(config), c.contents);
            EXPECT_FALSE(config.WriteString(wxT("/G/L"), wxT("y")));
            EXPECT_TRUE(config.WriteString(wxT("/G/C"), wxT("4")));
        }
        // Assertions are reported to the handler installed before, as ever.
        EXPECT_EQ(wxSetAssertHandler(before), &RecordAssertion);
        EXPECT_EQ(ReadFile(user), c.saved);
        EXPECT_TRUE(g_assertions.empty()) << g_assertions.size() << " assertions, the first: " << g_assertions[0];
    }
    commonui::SetMessageBoxHandler(previous);
}

// A user's file that exists but cannot be read is never written over: it
// reads as empty, every write is refused, and the user is told once which
// file it is.
TEST_F(ProfileConfigTest, AnUnreadableFileIsNeverWrittenOverAndTheUserIsTold)
{
    std::vector<wxString> told;
    commonui::MessageBoxHandler previous = commonui::SetMessageBoxHandler(
        [&](const wxString &text, const wxString &, long, wxWindow *) {
            told.push_back(text);
            return wxOK;
        });
    const std::string folder = scratch / "config/Korvanti";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    const testsupport::NotRegularFiles odd = testsupport::MakeNotRegularFiles(folder, ".conf");
    ASSERT_FALSE(odd.pipe.empty());
    ASSERT_FALSE(odd.folder.empty());
    // Reading never waits on the pipe.
    ASSERT_TRUE(quillarFinishesDespiteFifos(
        [&] { CProfileConfig(wxString::FromUTF8(odd.pipe.c_str()), wxString()).ReadString(wxT("/A/Key"), wxString()); },
        {odd.pipe}));
    for (const std::string &path : {odd.pipe, odd.folder}) {
        SCOPED_TRACE(path);
        told.clear();
        CProfileConfig config(wxString::FromUTF8(path.c_str()), wxString());
        EXPECT_EQ(config.ReadString(wxT("/A/Key"), wxT("default")), wxT("default"));
        EXPECT_FALSE(config.WriteString(wxT("/A/Key"), wxT("value")));
        EXPECT_FALSE(config.WriteLong(wxT("/A/Number"), 3));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(wxString::FromUTF8(path.c_str())), wxString::npos) << told[0];
    }
    struct stat st {};
    ASSERT_EQ(lstat(odd.pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(quillarFolderEntries(odd.folder).size(), 0u);
    commonui::SetMessageBoxHandler(previous);
}

} // namespace
