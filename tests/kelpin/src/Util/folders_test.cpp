// The user data folders, the job subfolder and the measurement folder.
#include "kelpin/src/Util/userdatafolder.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <set>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "kelpin/src/Util/cgatsreference.h"
#include "tests/kelpin/src/Util/utilfixture.h"

using kelpintest::U;
using kelpintest::W;
using testsupport::IsDir;

namespace {

// Every path below `folder`, recursively.
void ListTree(const std::string &folder, std::set<std::string> &paths)
{
    // opendir fails on a regular file, so the recursion ends there; entries are passed on without
    // asking for their type first.
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Following "." would list the same folder again and again, and ".." would climb out of
        // `folder`.
        if (name == "." || name == "..")
            continue;
        // Full paths in a sorted set make two listings comparable whatever order readdir returns
        // the entries in.
        paths.insert(folder + "/" + name);
        ListTree(folder + "/" + name, paths);
    }
    closedir(dir);
}

class FoldersTest : public kelpintest::UtilTest
{
};

TEST_F(FoldersTest, UserDataFolderLevels)
{
    const std::string root = Documents() + "/Halvo Lumora 4";
    // The second name counts only below a first one: {"", "Measurement Pages"} yields the bare
    // root. The root comes back without a trailing slash, a deeper folder with one.
    const struct
    {
        const char *first;
        const char *second;
        std::string expected;
    } cases[] = {
        {"", "", root},
        {"", "Measurement Pages", root},
        {"Kelpin", "", root + "/Kelpin/"},
        {"Kelpin", "Measurement Pages", root + "/Kelpin/Measurement Pages/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.second);
        EXPECT_EQ(U(kelpin::MakeUserDataFolder(W(c.first), W(c.second))), c.expected);
        EXPECT_TRUE(IsDir(c.expected));
    }
    // The returned path alone would not show a stray folder, so the disk is checked too.
    EXPECT_FALSE(IsDir(root + "/Measurement Pages"));

    // A second call returns the same path and creates nothing.
    std::set<std::string> before;
    // The listing starts at the scratch folder, not at the root, so a folder created beside the
    // root would show as well.
    ListTree(scratch.path(), before);
    EXPECT_EQ(U(kelpin::MakeUserDataFolder(wxT("Kelpin"), wxT("Measurement Pages"))),
              root + "/Kelpin/Measurement Pages/");
    std::set<std::string> after;
    ListTree(scratch.path(), after);
    EXPECT_EQ(before, after);
}

TEST_F(FoldersTest, JobFolderNameEscapesEveryOtherCharacter)
{
    // Letters, digits, ".", "_" and "-" stay; other bytes of the UTF-8 form become "%" and two hex
    // digits, so "ö" gives "%C3%B6". "." and ".." are escaped whole because they name existing
    // folders, while "..." stays. The empty id becomes a lone "%", which no escape produces. The
    // literal with "ö" is split because the "b" after \xB6 would be read as another hex digit.
    const struct
    {
        const char *jobId;
        const char *name;
    } cases[] = {
        {"J-42", "J-42"},          {"a_b.c-1", "a_b.c-1"},           {"../x", "..%2Fx"},
        {"..", "%2E%2E"},          {".", "%2E"},                     {"", "%"},
        {"/", "%2F"},              {"a/../b", "a%2F..%2Fb"},         {"job 7\\x", "job%207%5Cx"},
        {"J\xC3\xB6" "b\"1'", "J%C3%B6b%221%27"}, {"...", "..."},      {"J1:00", "J1%3A00"},
        {"50%", "50%25"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(U(kelpin::JobFolderName(wxString::FromUTF8(c.jobId))), c.name) << c.jobId;
}

TEST_F(FoldersTest, DistinctJobIdsGetDistinctFolders)
{
    // Ids that differ only in characters outside letters, digits, ".", "_"
    // and "-", or in what an escape could be mistaken for.
    const char *const ids[] = {"J1:00", "J100", "J1/00", "J1 00", "J1%3A00", "J1%00", "",  "%",
                               ".",     "..",   "%2E",   "_",     "_.",      "J\xC3\xB6", "J\xC3\xA4", "J"};
    std::set<std::string> names;
    // "J1:00" becomes "J1%3A00", so the id "J1%3A00" has to become something else; escaping its
    // "%" gives "J1%253A00". In the same way "" gives "%" and "%" gives "%25".
    for (const char *id : ids) {
        const std::string name = U(kelpin::JobFolderName(wxString::FromUTF8(id)));
        // insert reports false in `second` when the name is already there, which means two ids
        // share a folder.
        EXPECT_TRUE(names.insert(name).second) << id << " -> " << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << id;
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
    }
}

TEST_F(FoldersTest, MeasurementFolderIsTheJobsSubfolder)
{
    // The fixture has set the job id to "J-42" before this runs.
    const std::string measurements = Documents() + "/Halvo Lumora 4/Kelpin/KLP Measurements/";
    EXPECT_EQ(U(kelpin::CMeasurementFolders::Instance().GetMeasurementsDir()), measurements + "J-42/");
    EXPECT_TRUE(IsDir(measurements + "J-42"));

    // A hostile job id stays inside the measurement folder.
    kelpin::CVerifySession::Instance().SetJobId(wxT("../x"));
    const std::string folder = U(kelpin::CMeasurementFolders::Instance().GetMeasurementsDir());
    EXPECT_EQ(folder, measurements + "..%2Fx/");
    // realpath needs an existing folder and resolves ".." and links, so it tells where the folder
    // really lies. Its result has no trailing slash, hence the one added for the comparison.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(folder.c_str(), resolved), nullptr);
    EXPECT_EQ(std::string(resolved) + "/", measurements + "..%2Fx/");
    EXPECT_FALSE(IsDir(Documents() + "/Halvo Lumora 4/Kelpin/x"));
}

TEST(LocaleLcid, CodesOfTheLocaleTable)
{
    // Codes without an entry of their own, such as 0 and -1, give 1033. Several codes may share
    // one result, as 108 and 109 do with 1040.
    const struct
    {
        long code;
        int lcid;
    } cases[] = {
        {57, 2057}, {56, 1033},  {58, 1033},  {71, 1033},  {72, 1033},  {78, 1036},  {83, 1036},
        {84, 1033}, {87, 1031},  {92, 1031},  {108, 1040}, {109, 1040}, {110, 1041}, {175, 3082},
        {195, 3082}, {196, 1033}, {54, 1043}, {55, 1043},  {151, 1046}, {150, 2070}, {149, 1033},
        {44, 2052}, {43, 1033},  {-1, 1033},  {0, 1033},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kelpin::LocaleLcidOfCode(c.code), c.lcid) << c.code;
}

// The language of the program's locale (the locales need not be installed:
// the wxLocale keeps its language all the same).
TEST(LocaleLcid, CurrentLocaleLanguage)
{
    const struct
    {
        int language;
        int lcid;
    } cases[] = {{wxLANGUAGE_ENGLISH_UK, 2057},     {wxLANGUAGE_PORTUGUESE, 2070},
                 {wxLANGUAGE_PORTUGUESE_BRAZILIAN, 1046}, {wxLANGUAGE_POLISH, 1033},
                 {wxLANGUAGE_GERMAN_SWISS, 1031},   {wxLANGUAGE_CHINESE_SIMPLIFIED, 2052},
                 {wxLANGUAGE_SPANISH_MEXICAN, 3082}, {wxLANGUAGE_WELSH, 1033}};
    for (const auto &c : cases) {
        // Silences wxWidgets' log messages, such as the warning that a locale is not installed,
        // until the end of this round.
        wxLogNull quiet;
        // A new wxLocale for each language; its destructor puts the previous locale back.
        wxLocale locale;
        locale.Init(c.language, wxLOCALE_DONT_LOAD_DEFAULT);
        // GetLocaleLcid takes no argument, so the expectation means something only while this
        // locale is the current one.
        ASSERT_EQ(wxGetLocale(), &locale);
        EXPECT_EQ(kelpin::GetLocaleLcid(), c.lcid) << c.language;
    }
}

} // namespace
