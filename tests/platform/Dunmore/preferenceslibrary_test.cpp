// CPreferencesLibrary: finding, loading and driving the preferences dialog
// library from the installation folder.
#include "common-ui/preferenceslibrary.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "common-ui/profileconfig.h"
#include "platform/simcontrol.h"
#include "tests/norvane/core/scratchfolder.h"

using commonui::CPreferencesLibrary;
using commonui::CProfileConfig;

namespace {

// Runs the preferences library loader on a copy of the dialog library in a scratch installation
// folder and judges it by the calls that copy logs. SetUp redirects the home, configuration and
// simulator folders first, so the files written by SetPath and SetUserPath and the log read by Log
// stay in the scratch folder. A test then puts a folder in Path, runs a loader object and compares
// the log with the create, show and destroy calls it expects.
std::string WorkingFolder()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class PreferencesLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
        scratch.SetEnv("HALVO_SIM_ROOT", scratch / "sim");
        // The space in the name makes the shell commands, the configuration file and the loader
        // carry the path unsplit.
        install = scratch / "install dir";
        ASSERT_EQ(system(("mkdir -p '" + scratch / "sim/.libraries" + "' '" + install + "'").c_str()), 0);
        ASSERT_EQ(system(("cp '" DUNMORE_LIBRARY_PATH "' '" + install + "/Dunmore'").c_str()), 0);
    }
    // "Path" in the machine-wide file, where the installation writes it.
    void SetPath(const std::string &folder)
    {
        CProfileConfig config(CProfileConfig::MachineFile(wxT("Halvo LMR")), wxString());
        config.SetPath(wxT("/4.0"));
        ASSERT_TRUE(config.WriteString(wxT("Path"), wxString::FromUTF8(folder.c_str())));
    }
    // "Path" in the user's own file.
    static void SetUserPath(const std::string &folder)
    {
        CProfileConfig config(wxT("Halvo LMR"));
        config.SetPath(wxT("/4.0"));
        ASSERT_TRUE(config.WriteString(wxT("Path"), wxString::FromUTF8(folder.c_str())));
    }
    static std::vector<std::string> Log() { return simcontrol::ReadLog("Dunmore"); }

    wxInitializer wx_;
    testsupport::ScratchFolder scratch;
    std::string install;
};

TEST_F(PreferencesLibraryTest, RunCreatesShowsAndDestroys)
{
    SetPath(install);
    const std::string before = WorkingFolder();
    {
        // The block ends the loader's life before the folder and the log are compared, so its
        // destructor is covered too.
        CPreferencesLibrary library(wxT("Kelpin"), 87);
        library.Run();
        EXPECT_TRUE(library.IsLoaded());
        EXPECT_FALSE(library.HasInterface());
    }
    // Loading from the installation folder must leave the process's working folder as it was.
    EXPECT_EQ(WorkingFolder(), before);
    EXPECT_EQ(Log(), (std::vector<std::string>{"CreatePreferences language=87 program=Kelpin",
                                               "ShowPreferences program=Kelpin",
                                               "DestroyPreferences"}));
}

TEST_F(PreferencesLibraryTest, PathFromTheMachineFileOnly)
{
    const std::string machine = scratch / "machine/Korvanti";
    ASSERT_EQ(system(("mkdir -p '" + machine + "'").c_str()), 0);
    testsupport::WriteFile(machine + "/Halvo LMR.conf", "[4.0]\nPath=" + install + "\n");
    // The user's own value does not replace the machine's.
    const std::string elsewhere = scratch / "elsewhere";
    ASSERT_EQ(system(("mkdir -p '" + elsewhere + "' && cp '" DUNMORE_LIBRARY_PATH "' '" + elsewhere +
                      "/Dunmore'").c_str()),
              0);
    SetUserPath(elsewhere);
    EXPECT_EQ(CPreferencesLibrary::LibraryPath(), wxString::FromUTF8((install + "/Dunmore").c_str()));
    CPreferencesLibrary library(wxT("Norvane"), 58);
    library.Run();
    // Create, show and destroy are logged while the loader still exists, so Run itself makes the
    // destroy call.
    ASSERT_EQ(Log().size(), 3u);
    EXPECT_EQ(Log()[0], "CreatePreferences language=58 program=Norvane");

    // Without the machine's value the user's is not used either.
    ASSERT_EQ(unlink((machine + "/Halvo LMR.conf").c_str()), 0);
    EXPECT_EQ(CPreferencesLibrary::LibraryPath(), wxString());
    CPreferencesLibrary without(wxT("Norvane"), 58);
    without.Run();
    EXPECT_FALSE(without.IsLoaded());
    // Still the three entries of the first loader: the second one reached no library.
    EXPECT_EQ(Log().size(), 3u);
}

TEST_F(PreferencesLibraryTest, LanguageZeroIsTheCurrentLocales)
{
    SetPath(install);
    // Silences the message wxLocale gives where the system has no German locale.
    wxLogNull quiet;
    wxLocale locale;
    locale.Init(wxLANGUAGE_GERMAN, wxLOCALE_DONT_LOAD_DEFAULT);
    CPreferencesLibrary library(wxT("Kelpin"), 0);
    library.Run();
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log()[0], "CreatePreferences language=87 program=Kelpin");
}

TEST_F(PreferencesLibraryTest, NothingIsLoadedWithoutAnAbsolutePath)
{
    // The file-system root must never be searched for the library.
    for (const char *path : {"", "install dir", "relative/dir"}) {
        SCOPED_TRACE(path);
        // The empty case writes nothing and must come first: a written value stays in the file for
        // the later passes.
        if (*path)
            SetPath(path);
        CPreferencesLibrary library(wxT("Kelpin"), 58);
        library.Run();
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_FALSE(library.Create());
        EXPECT_FALSE(library.Destroy());
        EXPECT_TRUE(Log().empty());
    }
    // LibraryPath still joins a relative folder, here the one from the last pass; the refusal
    // comes only at loading.
    EXPECT_EQ(CPreferencesLibrary::LibraryPath(), wxT("relative/dir/Dunmore"));
}

TEST_F(PreferencesLibraryTest, NoInterfaceMeansNoDialogAndNoDestroy)
{
    SetPath(install);
    // The create call is logged although it yields no interface, so one entry remains, without
    // show or destroy.
    testsupport::WriteFile(scratch / "sim/.libraries/Dunmore.conf", "create=none\n");
    CPreferencesLibrary library(wxT("Kelpin"), 58);
    library.Run();
    EXPECT_EQ(Log(), (std::vector<std::string>{"CreatePreferences language=58 program=Kelpin"}));
}

TEST_F(PreferencesLibraryTest, MissingLibraryFileLoadsNothing)
{
    // An absolute folder that does not exist, so the load fails on the file and not on the check
    // for an absolute path.
    SetPath(scratch / "elsewhere");
    CPreferencesLibrary library(wxT("Kelpin"), 58);
    EXPECT_FALSE(library.Load());
    library.Run();
    EXPECT_TRUE(Log().empty());
}

} // namespace
