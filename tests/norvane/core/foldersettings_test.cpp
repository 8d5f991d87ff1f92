/*
 * Checks how folders, preferences and the list of print servers are remembered in configuration
 * files, and how failures are reported to the user. The fixture first points HOME and the XDG
 * variables into a scratch folder and replaces the message box by a recorder; only then may a test
 * call Instance(), which reads and writes the configuration. The tests act through CFolderSettings
 * and look at the result through a separate CProfileConfig or in the file itself. Folders and
 * preferences live in the "Norvane" configuration, the server list in "Halvo Lumora 4".
 */
#include "norvane/core/foldersettings.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <cstdio>
#include <wx/filename.h>
#include <wx/init.h>

#include "common-ui/folders.h"
#include "common-ui/messagebox.h"
#include "common-ui/profileconfig.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/write_faults.h"

// Readable failure output for the server lists.
static void PrintTo(const wxString &text, std::ostream *out)
{
    *out << '"' << text.utf8_str().data() << '"';
}

using commonui::CProfileConfig;
using norvane::CFolderSettings;
using testsupport::IsDir;
using testsupport::ScratchFolder;

namespace {

wxString W(const std::string &text)
{
    return wxString::FromUTF8(text.c_str());
}

// Holds one settings object per test. Deleting it and calling Instance() again stands for a
// restart of the program.
class FolderSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        // Just the home folder is created; the config and data folders are named below but left
        // for the code under test to make.
        ASSERT_TRUE(wxFileName::Mkdir(W(scratch / "home")));
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_DATA_HOME", scratch / "data");
        // Answers wxOK at once, so no test waits for a click. The handler refers to this fixture
        // and must be replaced before the fixture goes away.
        previous = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                messages.push_back(text);
                captions.push_back(caption);
                styles.push_back(style);
                return wxOK;
            });
    }
    void TearDown() override
    {
        // The test owns the object that Instance() returned. Tests that use the static functions
        // alone leave the pointer null, which delete accepts.
        delete settings;
        commonui::SetMessageBoxHandler(previous);
    }

    // The remembered value `name` of the "Norvane" configuration.
    static wxString Stored(const wxChar *name)
    {
        // Opens the configuration anew for each call, so the answer does not come from the
        // settings object. The default "<absent>" tells a value that was not written from an empty
        // one.
        CProfileConfig config(wxT("Norvane"));
        return config.ReadString(name, wxT("<absent>"));
    }

    wxString Documents() const { return W(scratch / "home/Documents/Halvo Lumora 4"); }

    // Declared first, so wxWidgets is ready before the other members exist and is released after
    // them.
    wxInitializer wx_;
    ScratchFolder scratch;
    CFolderSettings *settings = nullptr;
    commonui::MessageBoxHandler previous;
    std::vector<wxString> messages;
    std::vector<wxString> captions;
    std::vector<long> styles;
};

TEST_F(FolderSettingsTest, FirstRunWritesTheFourFoldersAndCreatesThem)
{
    settings = CFolderSettings::Instance();
    const wxString patches = Documents() + wxT("/Patch Pages");
    const wxString measurements = Documents() + wxT("/Measurements");
    // Lies in the program's own folder, unlike the other three, which are below the scratch
    // folder.
    const wxString readFrom = commonui::GetProgramFolder() + wxT("Samples/Measurements");
    const wxString profiles = W(scratch / "data/icc");

    EXPECT_EQ(Stored(wxT("CurrentPatchDir")), patches);
    EXPECT_EQ(Stored(wxT("CurrentIT8ReadFromDir")), readFrom);
    EXPECT_EQ(Stored(wxT("CurrentIT8WriteToDir")), measurements);
    EXPECT_EQ(Stored(wxT("CurrentProfileDir")), profiles);
    // The first run stores folders but makes up no latest file.
    EXPECT_EQ(Stored(wxT("LatestIT8")), wxT("<absent>"));
    for (const wxString &folder : {patches, measurements, readFrom, profiles})
        EXPECT_TRUE(wxFileName::DirExists(folder)) << folder;
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(settings->GetFolder(norvane::kFolderPatchPages), patches);
    EXPECT_EQ(settings->GetFolder(norvane::kFolderMeasurements), measurements);
    EXPECT_EQ(settings->GetFolder(norvane::kFolderProfiles), profiles);
}

TEST_F(FolderSettingsTest, RemembersFoldersAcrossObjectsAndSeesOtherWriters)
{
    settings = CFolderSettings::Instance();
    ASSERT_TRUE(wxFileName::Mkdir(W(scratch / "mine")));
    ASSERT_TRUE(wxFileName::Mkdir(W(scratch / "theirs")));
    settings->SetFolder(W(scratch / "mine"), norvane::kFolderIt8WriteTo);
    settings->SetLatestIt8(W(scratch / "mine/last.txt"));
    // The new object has nothing but the stored configuration to go by.
    delete settings;
    settings = CFolderSettings::Instance();
    EXPECT_EQ(settings->GetFolder(norvane::kFolderIt8WriteTo), W(scratch / "mine"));
    EXPECT_EQ(settings->GetLatestIt8(), W(scratch / "mine/last.txt"));

    // A value written meanwhile by someone else is read on the next Instance().
    CProfileConfig(wxT("Norvane")).WriteString(wxT("CurrentProfileDir"), W(scratch / "theirs"));
    // The same pointer comes back while the object lives, so the new value must have been read
    // into the existing object.
    EXPECT_EQ(CFolderSettings::Instance(), settings);
    EXPECT_EQ(settings->GetFolder(norvane::kFolderProfiles), W(scratch / "theirs"));
}

// Removes both the remembered folder and its default, so GetFolder has to notice the loss, fall
// back, create the default and store it, all without a message.
TEST_F(FolderSettingsTest, DeletedRememberedFolderIsReplacedByTheRecreatedDefault)
{
    settings = CFolderSettings::Instance();
    const wxString custom = W(scratch / "custom patches");
    ASSERT_TRUE(wxFileName::Mkdir(custom));
    settings->SetFolder(custom, norvane::kFolderPatchPages);
    EXPECT_EQ(settings->GetFolder(norvane::kFolderPatchPages), custom);

    const wxString patches = Documents() + wxT("/Patch Pages");
    ASSERT_TRUE(wxFileName::Rmdir(custom));
    ASSERT_TRUE(wxFileName::Rmdir(Documents() + wxT("/Patch Pages")));
    EXPECT_EQ(settings->GetFolder(norvane::kFolderPatchPages), patches);
    EXPECT_TRUE(wxFileName::DirExists(patches));
    EXPECT_EQ(Stored(wxT("CurrentPatchDir")), patches);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FolderSettingsTest, MeasurementsFolderLivesInMemoryOnly)
{
    settings = CFolderSettings::Instance();
    // A copy of the file's bytes taken before the change; comparing it later shows that nothing
    // was written, under whatever name.
    const std::string before = testsupport::ReadFile(scratch / "config/Korvanti/Norvane.conf");
    const wxString elsewhere = W(scratch / "elsewhere");
    ASSERT_TRUE(wxFileName::Mkdir(elsewhere));
    settings->SetFolder(elsewhere, norvane::kFolderMeasurements);
    EXPECT_EQ(settings->GetFolder(norvane::kFolderMeasurements), elsewhere);
    EXPECT_EQ(testsupport::ReadFile(scratch / "config/Korvanti/Norvane.conf"), before);

    delete settings;
    settings = CFolderSettings::Instance();
    // After the restart the default is back, because the other folder was held by the deleted
    // object alone.
    EXPECT_EQ(settings->GetFolder(norvane::kFolderMeasurements), Documents() + wxT("/Measurements"));
}

TEST_F(FolderSettingsTest, FolderCreationMakesParentsAndReportsRealFailures)
{
    const std::string deep = scratch / "a/b/c/d";
    CFolderSettings::EnsureFolder(W(deep));
    EXPECT_TRUE(IsDir(deep));
    EXPECT_TRUE(messages.empty());

    // A plain file in the place of a parent folder makes the creation fail even for root, whom
    // access permissions would not stop.
    testsupport::WriteFile(scratch / "plain-file", "x");
    const wxString blocked = W(scratch / "plain-file/sub");
    CFolderSettings::EnsureFolder(blocked);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              wxT("Error:Failed to create directory ") + blocked + wxT(" Please change access permissions"));
    EXPECT_EQ(captions[0], wxString());
    // Tests single bits, so further style flags would not matter.
    EXPECT_TRUE(styles[0] & wxOK);
    EXPECT_TRUE(styles[0] & wxCENTRE);

    // A kind outside 0..4 has no folder: empty answer after the message.
    settings = CFolderSettings::Instance();
    messages.clear();
    // With no folder for this kind the path in the message is empty, which is why the expected
    // text has two blanks in a row.
    EXPECT_EQ(settings->GetFolder(7), wxString());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], wxT("Error:Failed to create directory  Please change access permissions"));
    EXPECT_EQ(settings->DefaultFolder(7), wxString());
}

// An empty first argument means the group Preferences/General itself, and "ZP" means a group below
// it.
TEST_F(FolderSettingsTest, PreferencesLiveBelowPreferencesGeneral)
{
    settings = CFolderSettings::Instance();
    EXPECT_TRUE(settings->WritePreference(wxString(), wxT("PatchLayout"), wxT("345")));
    EXPECT_TRUE(settings->WritePreference(wxT("ZP"), wxT("PaperSize"), wxT("A3")));
    wxString value = wxT("untouched");
    // An empty name is refused for writing and reading, and the refused read must leave the
    // caller's variable alone.
    EXPECT_FALSE(settings->WritePreference(wxString(), wxString(), wxT("x")));
    EXPECT_FALSE(settings->ReadPreference(wxString(), wxString(), value, wxT("d")));
    EXPECT_EQ(value, wxT("untouched"));

    // The default differs from the stored value, so the result shows which of the two was used.
    EXPECT_TRUE(settings->ReadPreference(wxString(), wxT("PatchLayout"), value, wxT("234")));
    EXPECT_EQ(value, wxT("345"));
    EXPECT_TRUE(settings->ReadPreference(wxT("ZP"), wxT("PaperSize"), value, wxT("Letter")));
    EXPECT_EQ(value, wxT("A3"));
    // Nothing is stored under this name: the default is delivered and the call still answers true.
    EXPECT_TRUE(settings->ReadPreference(wxString(), wxT("Instrument"), value, wxT("KVT TR-220")));
    EXPECT_EQ(value, wxT("KVT TR-220"));

    // The group path is restored: root values still read as before.
    EXPECT_EQ(Stored(wxT("Preferences/General/PatchLayout")), wxT("345"));
    EXPECT_EQ(Stored(wxT("Preferences/General/ZP/PaperSize")), wxT("A3"));
    settings->SetLatestIt8(wxT("/x/y.txt"));
    EXPECT_EQ(Stored(wxT("LatestIT8")), wxT("/x/y.txt"));
}

// The "AddedServers" group of the suite's configuration as name -> value.
std::map<wxString, wxString> ServerList()
{
    CProfileConfig config(wxT("Halvo Lumora 4"));
    // Entry names are listed for the current group, so the path is set before they are asked for.
    config.SetPath(wxT("/AddedServers"));
    // A map orders by name, so comparisons do not depend on the order in the file.
    std::map<wxString, wxString> values;
    for (const wxString &name : config.GetEntryNames())
        values[name] = config.ReadString(name, wxString());
    return values;
}

// Start-up writes the folder defaults and a print server's name: a file
// that holds a path in Latin-1 (a hand edit) keeps every remembered value,
// and a preference that cannot be saved says so.
TEST_F(FolderSettingsTest, StartUpKeepsAForeignFileAndAFailedPreferenceWriteSaysSo)
{
    const std::string folder = scratch / "config/Korvanti";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // The folder must exist, because a remembered folder that is gone would be replaced by the
    // default.
    const std::string patches = scratch / "home/Patch Pages";
    ASSERT_EQ(system(("mkdir -p '" + patches + "'").c_str()), 0);
    // The byte E9 is an e with acute accent in Latin-1 but not valid UTF-8 at this place. Both
    // files are written before Instance(), so start-up meets them.
    testsupport::WriteFile(folder + "/Norvane.conf",
                           "CurrentPatchDir=" + patches + "\nLatestIT8=/data/caf\xE9/press 1.it8\n"
                           "[Preferences]\n[Preferences/General]\nPatchLayout=345\n");
    testsupport::WriteFile(folder + "/Halvo Lumora 4.conf",
                           "[AddedServers]\nServer0=caf\xE9-press\n[Other]\nKey=keep-me\n");
    settings = CFolderSettings::Instance();
    // The list already holds Server0, and the new entry becomes Server2, as in the table of
    // ServerListAddAndRemove.
    settings->AddServer(wxT("local-server"), wxString());

    EXPECT_EQ(Stored(wxT("CurrentPatchDir")), W(patches));
    EXPECT_EQ(Stored(wxT("LatestIT8")), wxT("/data/caf\u00E9/press 1.it8"));
    EXPECT_EQ(Stored(wxT("Preferences/General/PatchLayout")), wxT("345"));
    EXPECT_EQ(ServerList(), (std::map<wxString, wxString>{{wxT("Server0"), wxT("caf\u00E9-press")},
                                                          {wxT("Server2"), wxT("local-server")}}));
    CProfileConfig suite(wxT("Halvo Lumora 4"));
    // Adding a server rewrites this file, and a group that has nothing to do with servers must
    // come through it.
    EXPECT_EQ(suite.ReadString(wxT("/Other/Key"), wxString()), wxT("keep-me"));

    quillarCheckWriteFaults(
        folder + "/Norvane.conf", [] {},
        [this] { return settings->WritePreference(wxT("ZP"), wxT("PaperSize"), wxT("A3")); });
}

// A preference locked by a "!" line in the user's file is not saved: the
// write answers false, the value stays and the user is told which setting
// and which file.
TEST_F(FolderSettingsTest, ALockedPreferenceIsAFailedWriteAndTheUserIsTold)
{
    // Points the machine-wide configuration into the scratch folder too, so settings of the test
    // machine cannot interfere.
    scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
    const std::string folder = scratch / "config/Korvanti";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    testsupport::WriteFile(folder + "/Norvane.conf", "[Preferences/General]\n!PaperSize=Letter\n");
    settings = CFolderSettings::Instance();
    // Drops messages from start-up, so the count below belongs to the refused write.
    messages.clear();
    EXPECT_FALSE(settings->WritePreference(wxString(), wxT("PaperSize"), wxT("A3")));
    wxString value;
    EXPECT_TRUE(settings->ReadPreference(wxString(), wxT("PaperSize"), value, wxT("none")));
    EXPECT_EQ(value, wxT("Letter"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(wxT("\"/Preferences/General/PaperSize\"")), wxString::npos) << messages[0];
    EXPECT_NE(messages[0].find(W(folder + "/Norvane.conf")), wxString::npos) << messages[0];
    // The lock holds for one name: another preference in the same group is saved, and no second
    // message appears.
    EXPECT_TRUE(settings->WritePreference(wxString(), wxT("PatchLayout"), wxT("345")));
    EXPECT_EQ(messages.size(), 1u);
}

// Each row fills the list, runs its steps and compares the whole group, so an entry that moved
// without reason fails as well.
TEST_F(FolderSettingsTest, ServerListAddAndRemove)
{
    using List = std::map<wxString, wxString>;
    struct Step
    {
        char op; // 'a' add, 'r' remove
        const wxChar *server;
        const wxChar *printer;
    };
    // New entries do not fill every gap: beside Server0 the next is Server2, and beside Server0
    // and Server3 it is Server4. Removal compares server and printer without regard to case, so S
    // and P1 match "s/p1" in Server1; Server2 then moves down to Server1. An entry behind a gap
    // keeps its name: with Server0 removed, Server3 stays Server3.
    const struct
    {
        const char *name;
        List initial;
        std::vector<Step> steps;
        List expected;
    } cases[] = {
        {"first is Server0, second Server2", {}, {{'a', wxT("alpha"), nullptr}, {'a', wxT("beta"), nullptr}},
         {{wxT("Server0"), wxT("alpha")}, {wxT("Server2"), wxT("beta")}}},
        {"duplicate in another case is ignored", {{wxT("Server0"), wxT("Alpha")}},
         {{'a', wxT("ALPHA"), nullptr}}, {{wxT("Server0"), wxT("Alpha")}}},
        {"gap: the next free name, Server3 untouched",
         {{wxT("Server0"), wxT("a")}, {wxT("Server3"), wxT("b")}}, {{'a', wxT("c"), nullptr}},
         {{wxT("Server0"), wxT("a")}, {wxT("Server3"), wxT("b")}, {wxT("Server4"), wxT("c")}}},
        {"removing Server1 of three moves Server2 down",
         {{wxT("Server0"), wxT("s/p0")}, {wxT("Server1"), wxT("s/p1")}, {wxT("Server2"), wxT("s/p2")}},
         {{'r', wxT("S"), wxT("P1")}},
         {{wxT("Server0"), wxT("s/p0")}, {wxT("Server1"), wxT("s/p2")}}},
        {"removing a pair that is not listed changes nothing",
         {{wxT("Server0"), wxT("s/p0")}, {wxT("Server2"), wxT("s/p2")}}, {{'r', wxT("s"), wxT("p1")}},
         {{wxT("Server0"), wxT("s/p0")}, {wxT("Server2"), wxT("s/p2")}}},
        {"a plain server name is not a pair", {{wxT("Server0"), wxT("s")}}, {{'r', wxT("s"), wxT("")}},
         {{wxT("Server0"), wxT("s")}}},
        {"values below a gap stay where they are",
         {{wxT("Server0"), wxT("s/a")}, {wxT("Server3"), wxT("s/b")}}, {{'r', wxT("s"), wxT("a")}},
         {{wxT("Server3"), wxT("s/b")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::remove(CProfileConfig::UserFile(wxT("Halvo Lumora 4")).utf8_str());
        {
            // The block ends this object before the steps run, so they find the initial list in
            // the file.
            CProfileConfig config(wxT("Halvo Lumora 4"));
            for (const auto &[name, value] : c.initial)
                ASSERT_TRUE(config.WriteString(wxT("/AddedServers/") + name, value));
        }
        for (const Step &step : c.steps) {
            // Both functions are static and need no settings object. The second argument of
            // AddServer must leave no trace in the list, hence the word "ignored".
            if (step.op == 'a')
                CFolderSettings::AddServer(step.server, wxT("ignored"));
            else
                CFolderSettings::RemoveServer(step.server, step.printer);
        }
        EXPECT_EQ(ServerList(), c.expected);
    }
}

} // namespace
