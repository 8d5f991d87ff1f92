/*
 * Exercises the folder handling of CMatchHelper on a real file system: deleting trees, making and
 * replacing the private temporary folder of the process, and making subfolders in it. Two plain
 * tables check the name filter and the mapping of languages to Windows ids. The fixture points the
 * environment into a scratch folder before a test body runs, so the helper's paths land there, and
 * records message boxes instead of showing them. The helper is one instance shared by the tests of
 * a process, so the temporary folder it remembers can outlast a test; a changed TMPDIR makes it
 * choose a new one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/init.h>
#include <wx/language.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchhelper.h"
#include "tests/norvane/core/scratchfolder.h"

namespace
{

using norvane::CMatchHelper;
using testsupport::Exists;
using testsupport::IsDir;
using testsupport::ReadFile;
using testsupport::WriteFile;

// One captured message box. The handler appends them in call order, so the size of the list is the
// number of boxes a test caused.
struct Shown {
    wxString text, caption;
    long style;
};

// HOME and TMPDIR inside a scratch folder; message boxes captured.
class WorkingFolders : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so no test touches the real home or
    // temporary folder after a half-finished setup. The two folders must exist before the
    // variables name them.
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        ASSERT_EQ(mkdir((scratch_ / "home").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((scratch_ / "tmp").c_str(), 0700), 0);
        scratch_.SetEnv("HOME", scratch_ / "home");
        scratch_.SetEnv("XDG_CONFIG_HOME", scratch_ / "home/.config");
        scratch_.SetEnv("TMPDIR", scratch_ / "tmp");
        // The handler captures this fixture and must not outlive it, hence the saved previous
        // handler that TearDown puts back. Answering wxOK at once lets code that waits for the
        // user go on.
        previous_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                shown_.push_back({text, caption, style});
                return wxOK;
            });
    }
    void TearDown() override { commonui::SetMessageBoxHandler(previous_); }

    // This process's program temporary folder (made by GetProgramTempFolder).
    std::string ProgramTemp() const
    {
        // Only reads the path the helper remembers and creates nothing. It is empty after
        // RemoveProgramTempFolder, and it changes when the helper replaces its folder, so tests
        // copy it before provoking that.
        return std::string(CMatchHelper::ProgramTempFolderPath().utf8_str());
    }
    // What a program temporary folder of this user in the scratch "tmp"
    // looks like: "Norvane-<uid>-" and six characters of mkdtemp.
    bool IsProgramTempName(const std::string &path) const
    {
        // For uid 1000 the prefix ends in "tmp/Norvane-1000-", and a name such as
        // "Norvane-1000-aB3xYz" fits. The exact length also rules out anything deeper, such as a
        // subfolder.
        const std::string prefix = scratch_ / ("tmp/Norvane-" + std::to_string(geteuid()) + "-");
        return path.size() == prefix.size() + 6 && path.compare(0, prefix.size(), prefix) == 0;
    }
    std::string SessionsBase() const { return scratch_ / "home/Documents/Halvo Lumora 4/Norvane"; }

    // Declared first so that wxWidgets is initialised before the other members are built and shut
    // down only after they are destroyed.
    wxInitializer wx_;
    testsupport::ScratchFolder scratch_;
    commonui::MessageBoxHandler previous_;
    std::vector<Shown> shown_;
    CMatchHelper &helper_ = CMatchHelper::Instance();
};

TEST(SafePathPart, AcceptsOnlySingleOrdinaryNames)
{
    // Dots are refused only when they are the whole name, "." or "..", so "..x" and ".hidden"
    // pass. The backslash counts as a separator too, although POSIX allows it in a file name.
    const struct {
        const wchar_t *name;
        bool safe;
    } cases[] = {
        {L"P1", true},    {L"Session 2024 & co", true},
        {L"..x", true},   {L".hidden", true},
        {L"", false},     {L".", false},
        {L"..", false},   {L"../x", false},
        {L"a/b", false},  {L"a\\b", false},
        {L"/abs", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(norvane::IsSafePathPart(c.name), c.safe) << wxString(c.name);
    // The explicit length 3 keeps the embedded NUL in the string. Without it the text would end at
    // "a", which is an acceptable name.
    EXPECT_FALSE(norvane::IsSafePathPart(wxString(L"a\0b", 3)));
}

TEST_F(WorkingFolders, RemoveFolderDeletesAThreeLevelTreeWithHiddenEntries)
{
    const std::string root = scratch_ / "tree";
    // Parents stand before their children because mkdir makes one level at a time; the empty entry
    // makes the root itself.
    for (const char *dir : {"", "/a", "/a/b", "/a/b/c", "/.hid", "/a/.hidden-dir"}) {
        ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0) << dir;
    }
    for (const char *file : {"/top.txt", "/.dot", "/a/one", "/a/b/two", "/a/b/c/three",
                             "/a/b/c/.secret", "/.hid/inside", "/a/.hidden-dir/.x"}) {
        WriteFile(root + file, "data");
    }
    EXPECT_TRUE(helper_.RemoveFolder(wxString::FromUTF8(root)));
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(IsDir(scratch_.path()));
}

TEST_F(WorkingFolders, RemoveFolderUnlinksLinksAndLeavesTheirTargets)
{
    // The link targets lie beside the tree, not in it, so a removal that followed a link would
    // show up as missing files here.
    const std::string outside = scratch_ / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside + "/sub").c_str(), 0755), 0);
    WriteFile(outside + "/keep.txt", "keep");
    WriteFile(outside + "/sub/deep.txt", "deep");

    const std::string root = scratch_ / "tree";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/d/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (root + "/.link-to-file").c_str()), 0);

    EXPECT_TRUE(helper_.RemoveFolder(wxString::FromUTF8(root)));
    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
    EXPECT_EQ(ReadFile(outside + "/sub/deep.txt"), "deep");

    // The path itself a link: only the link goes.
    const std::string link = scratch_ / "top-link";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_TRUE(helper_.RemoveFolder(wxString::FromUTF8(link)));
    EXPECT_FALSE(Exists(link));
    EXPECT_EQ(ReadFile(outside + "/sub/deep.txt"), "deep");
}

TEST_F(WorkingFolders, RemoveFolderRefusesTheEmptyPathAndTheSessionsBase)
{
    const std::string session = SessionsBase() + "/Saved";
    // SetUp makes only "home", so -p supplies the levels between. The quotes are needed for the
    // spaces in the path.
    ASSERT_EQ(system(("mkdir -p '" + session + "'").c_str()), 0);
    WriteFile(session + "/Norvane.xml", "x");

    // The base is also spelled with a trailing slash and through "..", so comparing the plain text
    // of the paths would not be enough. Its parents count as well, since deleting them would take
    // the sessions along.
    const std::vector<std::string> refused = {
        "",
        SessionsBase(),
        SessionsBase() + "/",
        SessionsBase() + "/Saved/..",
        scratch_ / "home/Documents/Halvo Lumora 4", // holds the sessions base
        scratch_ / "home/Documents",
    };
    for (const std::string &path : refused) {
        EXPECT_FALSE(helper_.RemoveFolder(wxString::FromUTF8(path))) << path;
        // Checked after each refusal, because returning false is not enough if part of the tree
        // was already deleted.
        EXPECT_EQ(ReadFile(session + "/Norvane.xml"), "x") << path;
    }
    // A session folder below it may go.
    EXPECT_TRUE(helper_.RemoveFolder(wxString::FromUTF8(session)));
    EXPECT_FALSE(Exists(session));
    EXPECT_TRUE(IsDir(SessionsBase()));
}

TEST_F(WorkingFolders, ProgramTempFolderIsPrivateAndPerProcess)
{
    const wxString folder = helper_.GetProgramTempFolder();
    ASSERT_FALSE(folder.empty());
    // GetProgramTempFolder answers with a trailing slash, ProgramTempFolderPath without one.
    EXPECT_EQ(folder.ToStdString(), ProgramTemp() + "/");
    EXPECT_TRUE(IsProgramTempName(ProgramTemp())) << ProgramTemp();
    struct stat st;
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
    ASSERT_EQ(lstat(ProgramTemp().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(helper_.GetProgramTempFolder(), folder); // the same for the whole process

    // A folder of ours with wider permissions is narrowed.
    ASSERT_EQ(chmod(ProgramTemp().c_str(), 0777), 0);
    EXPECT_EQ(helper_.GetProgramTempFolder(), folder);
    ASSERT_EQ(lstat(ProgramTemp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another system temporary folder: a folder there.
    ASSERT_EQ(mkdir((scratch_ / "tmp2").c_str(), 0700), 0);
    scratch_.SetEnv("TMPDIR", scratch_ / "tmp2");
    const std::string moved = std::string(helper_.GetProgramTempFolder().utf8_str());
    // rfind with start position 0 can match only at the beginning, so 0 means "starts with" and
    // anything else is npos.
    EXPECT_EQ(moved.rfind(scratch_ / ("tmp2/Norvane-" + std::to_string(geteuid()) + "-"), 0), 0u)
        << moved;
}

TEST_F(WorkingFolders, FolderMadeFirstByAnotherUserIsNeverUsed)
{
    // Another user made the folder a per-user name would have had, and a
    // link there: neither matters to a folder made by mkdtemp.
    const std::string planted = scratch_ / ("tmp/Norvane-" + std::to_string(geteuid()));
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    // The umask can cut the mode given to mkdir, for example 0777 to 0755 with 022; chmod sets it
    // exactly.
    ASSERT_EQ(chmod(planted.c_str(), 0777), 0);
    // Changing the owner needs root. For other users the folder stays their own, and the test
    // still shows that the fixed name is not used.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0); // really someone else's
    }
    const wxString folder = helper_.GetProgramTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(IsProgramTempName(ProgramTemp())) << ProgramTemp();
    const wxFileName ppd = helper_.MakeTempSubFolder(wxT("PPD"));
    ASSERT_TRUE(ppd.IsOk());
    EXPECT_EQ(ppd.GetPath().ToStdString(), ProgramTemp() + "/PPD");
    EXPECT_FALSE(Exists(planted + "/PPD"));
    EXPECT_FALSE(helper_.CreateUniqueTempFolder().empty());
    EXPECT_TRUE(shown_.empty());
}

TEST_F(WorkingFolders, ProgramTempFolderThatIsNoLongerOursIsReplacedByANewOne)
{
    const std::string elsewhere = scratch_ / "elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_FALSE(helper_.GetProgramTempFolder().empty());
    const std::string first = ProgramTemp();

    // Replaced by a link: a new folder, nothing made through the link.
    ASSERT_EQ(rmdir(first.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), first.c_str()), 0);
    // Called without GetProgramTempFolder first, so MakeTempSubFolder itself has to notice the
    // link and move to a new folder.
    ASSERT_TRUE(helper_.MakeTempSubFolder(wxT("PPD")).IsOk());
    EXPECT_NE(ProgramTemp(), first);
    EXPECT_TRUE(IsProgramTempName(ProgramTemp())) << ProgramTemp();
    EXPECT_FALSE(IsDir(elsewhere + "/PPD"));
    EXPECT_TRUE(IsDir(ProgramTemp() + "/PPD"));

    // Replaced by a regular file.
    const std::string second = ProgramTemp();
    // This folder now holds "PPD", so rmdir would fail on it.
    ASSERT_EQ(system(("rm -rf '" + second + "'").c_str()), 0);
    WriteFile(second, "");
    EXPECT_FALSE(helper_.GetProgramTempFolder().empty());
    EXPECT_NE(ProgramTemp(), second);
    EXPECT_TRUE(IsDir(ProgramTemp()));

    // Given away to another user (root can).
    if (geteuid() == 0) {
        const std::string third = ProgramTemp();
        ASSERT_EQ(chown(third.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(helper_.GetProgramTempFolder().empty());
        EXPECT_NE(ProgramTemp(), third);
    }
    // A real folder owned by someone else is refused by the check itself.
    const std::string other = scratch_ / "other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    // The same folder is checked against its owner's uid and against the next one, which tests the
    // ownership rule without root.
    EXPECT_TRUE(CMatchHelper::EnsurePrivateFolder(wxString::FromUTF8(other), geteuid()));
    EXPECT_FALSE(CMatchHelper::EnsurePrivateFolder(wxString::FromUTF8(other), geteuid() + 1));
}

TEST_F(WorkingFolders, NoProgramTempFolderMakesNothingAndIsReported)
{
    // A system temporary folder in which nothing can be made.
    ASSERT_EQ(mkdir((scratch_ / "deep").c_str(), 0700), 0);
    const std::string deep = testsupport::FolderTooDeepForEntries(scratch_ / "deep");
    ASSERT_FALSE(deep.empty());
    scratch_.SetEnv("TMPDIR", deep);
    EXPECT_TRUE(helper_.GetProgramTempFolder().empty());
    EXPECT_FALSE(helper_.MakeTempSubFolder(wxT("PPD")).IsOk());
    EXPECT_TRUE(helper_.CreateUniqueTempFolder().empty());
    // One box for the three calls together. The ASSERT also guards the access to shown_[0] below.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, wxT("Temp directory could not created.\n\n"));
    EXPECT_TRUE(shown_[0].caption.empty());
    EXPECT_EQ(shown_[0].style, wxOK | wxICON_EXCLAMATION);
}

TEST_F(WorkingFolders, RemovingTheProgramTempFolderTakesOnlyItsOwn)
{
    const std::string outside = scratch_ / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    WriteFile(outside + "/keep.txt", "keep");
    // "other1" has six characters, so this looks just like the folder of another process of the
    // same user. Cleaning up by name pattern would delete it.
    const std::string another = scratch_ / ("tmp/Norvane-" + std::to_string(geteuid()) + "-other1");
    ASSERT_EQ(mkdir(another.c_str(), 0700), 0);
    WriteFile(another + "/keep.txt", "keep");

    ASSERT_TRUE(helper_.MakeTempSubFolder(wxT("Preset Profiles/P1")).IsOk());
    const std::string own = ProgramTemp();
    WriteFile(own + "/Preset Profiles/P1/a.icc", "icc");
    ASSERT_EQ(symlink(outside.c_str(), (own + "/linked").c_str()), 0);
    helper_.RemoveProgramTempFolder();
    EXPECT_FALSE(Exists(own));
    // The remembered path is cleared too, so the next GetProgramTempFolder starts afresh.
    EXPECT_TRUE(CMatchHelper::ProgramTempFolderPath().empty());
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
    EXPECT_EQ(ReadFile(another + "/keep.txt"), "keep");

    // The folder replaced by a link meanwhile: the link's target stays.
    ASSERT_FALSE(helper_.GetProgramTempFolder().empty());
    const std::string next = ProgramTemp();
    ASSERT_EQ(rmdir(next.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), next.c_str()), 0);
    helper_.RemoveProgramTempFolder();
    // Only the target is checked; whether the link itself is left is not laid down here.
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
}

TEST_F(WorkingFolders, TempSubFolderChainIsCreatedWithAUniqueUnusedName)
{
    const wxFileName a = helper_.MakeTempSubFolder(wxT("Preset Profiles/P1"));
    ASSERT_TRUE(a.IsOk());
    EXPECT_EQ(a.GetPath().ToStdString(), ProgramTemp() + "/Preset Profiles/P1");
    EXPECT_TRUE(IsDir(ProgramTemp() + "/Preset Profiles/P1"));
    EXPECT_FALSE(a.GetFullName().empty());
    // The result names a file that does not exist yet, in a folder that does; creating it is left
    // to the caller.
    EXPECT_FALSE(Exists(a.GetFullPath().ToStdString()));

    const wxFileName b = helper_.MakeTempSubFolder(wxT("Preset Profiles/P1"));
    ASSERT_TRUE(b.IsOk());
    // The first name was never created on disk, so the second cannot differ merely by avoiding an
    // existing file.
    EXPECT_NE(a.GetFullName(), b.GetFullName());
    // Nothing stray anywhere: the folder holds nothing, the program temp
    // folder only the chain.
    EXPECT_EQ(system(("test -z \"$(ls -A '" + ProgramTemp() + "/Preset Profiles/P1')\"").c_str()),
              0);
    EXPECT_EQ(system(("test \"$(ls -A '" + ProgramTemp() + "')\" = 'Preset Profiles'").c_str()), 0);
    const std::string name = ProgramTemp().substr(ProgramTemp().rfind('/') + 1);
    EXPECT_EQ(system(("test \"$(ls -A '" + (scratch_ / "tmp") + "')\" = '" + name + "'").c_str()), 0);
}

TEST_F(WorkingFolders, TempSubFolderChainWithAnUnsafeNameMakesNothing)
{
    // Each chain has a part that is refused: "..", or an empty one from a leading, doubled or
    // trailing slash, as in "a//b", which splits into "a", "" and "b".
    for (const wchar_t *chain : {L"../x", L"PPD/..", L"", L"/abs", L"a//b", L"Preset Profiles/"}) {
        EXPECT_FALSE(helper_.MakeTempSubFolder(chain).IsOk()) << wxString(chain);
    }
    EXPECT_FALSE(Exists(scratch_ / "x"));
    // "a" and "PPD" are good names ahead of a bad one. They must not be left behind, so a chain
    // has to be checked whole before its first folder is made.
    EXPECT_FALSE(Exists(ProgramTemp() + "/a"));
    EXPECT_FALSE(Exists(ProgramTemp() + "/PPD"));
}

TEST_F(WorkingFolders, UniqueTempFoldersAreNewFoldersInsideTheProgramTempFolder)
{
    const wxString a = helper_.CreateUniqueTempFolder();
    const wxString b = helper_.CreateUniqueTempFolder();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const wxString &f : {a, b}) {
        EXPECT_TRUE(IsDir(f.ToStdString()));
        // DirName takes the whole path as a folder, so GetPath drops a trailing slash if there is
        // one, and BeforeLast then removes the folder's own name.
        EXPECT_EQ(wxFileName::DirName(f).GetPath().BeforeLast(wxT('/')).ToStdString(),
                  ProgramTemp());
    }
    EXPECT_TRUE(shown_.empty());
    // The end of the session takes them along.
    helper_.RemoveProgramTempFolder();
    EXPECT_FALSE(Exists(a.ToStdString()));
}

TEST(LanguageToLangId, MapsLanguagesToWindowsIds)
{
    // Some variants share the id of their language, as Swiss German does with 1031, while others
    // fall back to 1033, the id of US English: Egyptian Arabic, Nynorsk, Ukrainian and the unknown
    // language. Chinese without a region goes with Taiwan, 1028.
    const struct {
        int language;
        int id;
    } cases[] = {
        {wxLANGUAGE_ENGLISH, 1033},          {wxLANGUAGE_ENGLISH_US, 1033},
        {wxLANGUAGE_ARABIC, 1025},           {wxLANGUAGE_ARABIC_SAUDI_ARABIA, 1025},
        {wxLANGUAGE_ARABIC_EGYPT, 1033},     {wxLANGUAGE_CHINESE, 1028},
        {wxLANGUAGE_CHINESE_TAIWAN, 1028},   {wxLANGUAGE_CHINESE_SIMPLIFIED, 2052},
        {wxLANGUAGE_GERMAN_SWISS, 1031},     {wxLANGUAGE_FRENCH_CANADIAN, 1036},
        {wxLANGUAGE_NORWEGIAN_BOKMAL, 1044}, {wxLANGUAGE_NORWEGIAN_NYNORSK, 1033},
        {wxLANGUAGE_PORTUGUESE, 2070},       {wxLANGUAGE_PORTUGUESE_BRAZILIAN, 1046},
        {wxLANGUAGE_RUSSIAN_UKRAINE, 1049},  {wxLANGUAGE_UKRAINIAN, 1033},
        {wxLANGUAGE_SLOVENIAN, 1060},        {wxLANGUAGE_SWEDISH_FINLAND, 1053},
        {wxLANGUAGE_TURKISH, 1055},          {wxLANGUAGE_UNKNOWN, 1033},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CMatchHelper::LanguageToLangId(c.language), c.id) << c.language;
    // Relies on wxWidgets numbering the Spanish variants consecutively between these two
    // constants; each of them maps to the same id.
    for (int lang = wxLANGUAGE_SPANISH; lang <= wxLANGUAGE_SPANISH_VENEZUELA; ++lang)
        EXPECT_EQ(CMatchHelper::LanguageToLangId(lang), 3082) << lang;
}

} // namespace
