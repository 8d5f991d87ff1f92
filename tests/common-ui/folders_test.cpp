/*
 * Checks which folders GetAppDataFolder and GetProgramFolder return. The documents cases run in a
 * fixture that points HOME and XDG_CONFIG_HOME at a scratch folder and puts the old values back
 * afterwards. Each of them prepares that home, with a user-dirs.dirs file, a blocking file or
 * nothing, and then checks the returned path, the disk or both. The program folder case needs no
 * such home and compares with the link /proc/self/exe.
 */
#include "common-ui/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <wx/init.h>

namespace
{

// Points HOME (and XDG_CONFIG_HOME) at a fresh folder for one test.
class FakeHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/commonui-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        SaveEnv("HOME", savedHome_, hadHome_);
        SaveEnv("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    }
    void TearDown() override
    {
        RestoreEnv("HOME", savedHome_, hadHome_);
        RestoreEnv("XDG_CONFIG_HOME", savedConfig_, hadConfig_);
        std::string cmd = "rm -rf '" + home_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The flag keeps a variable that was unset apart from one that was empty, so that RestoreEnv
    // can unset it again. The value is copied because the pointer from getenv may not outlast a
    // later setenv.
    static void SaveEnv(const char *name, std::string &value, bool &had)
    {
        const char *v = getenv(name);
        had = v != nullptr;
        value = had ? v : "";
    }
    static void RestoreEnv(const char *name, const std::string &value, bool had)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    static bool IsDir(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so wxWidgets is
    // initialised for the whole test.
    wxInitializer wx_;
    std::string home_;
    std::string savedHome_, savedConfig_;
    bool hadHome_ = false, hadConfig_ = false;
};

TEST_F(FakeHome, DocumentsFolderFallsBackToHomeDocumentsAndIsCreated)
{
    wxString folder = wxT("unchanged");
    ASSERT_TRUE(commonui::GetAppDataFolder(folder));
    EXPECT_EQ(folder.ToStdString(), home_ + "/Documents");
    EXPECT_TRUE(IsDir(home_ + "/Documents"));
}

TEST_F(FakeHome, DocumentsFolderFollowsTheXdgUserDirectoriesFile)
{
    // The stream below creates the file but no folders, so .config must exist first.
    ASSERT_EQ(mkdir((home_ + "/.config").c_str(), 0700), 0);
    // user-dirs.dirs text (HOME_ stands for the home folder) -> folder below home.
    const struct {
        const char *dirs;
        const char *expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Papers"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
         "XDG_DOCUMENTS_DIR=\"HOME_/Abs Docs\"\n",
         "Abs Docs"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", "Documents"}, // not configured
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "Documents"},   // switched off
        {"XDG_DOCUMENTS_DIR=relative\n", "Documents"},     // malformed
    };
    for (const auto &c : cases) {
        std::string text = c.dirs;
        // Only the marker with the underscore is replaced. "$HOME/Papers" does not contain it and
        // stays for the tested code to expand.
        for (size_t at; (at = text.find("HOME_")) != std::string::npos;)
            text.replace(at, 5, home_);
        {
            // The inner block closes the stream, so the text is on disk before the folder is
            // looked up. Truncation removes the text of the previous row.
            std::ofstream dirs(home_ + "/.config/user-dirs.dirs", std::ios::trunc);
            dirs << text;
        }
        wxString folder;
        ASSERT_TRUE(commonui::GetAppDataFolder(folder)) << c.dirs;
        EXPECT_EQ(folder.ToStdString(), home_ + "/" + c.expected) << c.dirs;
        EXPECT_TRUE(IsDir(home_ + "/" + c.expected)) << c.dirs;
    }
    // Two of the rows name a desktop folder, and asking for the documents folder must not create
    // it.
    EXPECT_FALSE(IsDir(home_ + "/Desk"));
}

TEST_F(FakeHome, DocumentsFolderThatCannotBeMadeLeavesTheOutputAlone)
{
    // A regular file where the documents folder should be.
    {
        std::ofstream blocker(home_ + "/Documents");
    }
    wxString folder = wxT("unchanged");
    EXPECT_FALSE(commonui::GetAppDataFolder(folder));
    EXPECT_EQ(folder, wxT("unchanged"));
}

TEST(ProgramFolder, IsTheFolderOfThisExecutableWithATrailingSeparator)
{
    wxInitializer wx;
    char exe[4096];
    // readlink adds no terminating zero, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string expected(exe);
    // Cuts after the last slash and keeps the slash: "/a/b/test" becomes "/a/b/".
    expected.erase(expected.rfind('/') + 1);
    const wxString folder = commonui::GetProgramFolder();
    EXPECT_EQ(folder.ToStdString(), expected);
    EXPECT_TRUE(folder.EndsWith(wxT("/")));
}

} // namespace
