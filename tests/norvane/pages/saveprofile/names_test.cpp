// Profile file names, unique server descriptions and opening profile files.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "engine/api/cmm_tags.h"
#include "norvane/core/openprofile.h"
#include "norvane/pages/saveprofilepage.h"
#include "platform/Trellan/trellan.h"

using norvane::SaveProfilePage;

namespace {

// A profiles manager whose server carries the descriptions in `taken` (or
// every description); it counts the questions.
class TakenNames : public ProfilesManager
{
public:
    long GetFactoryDefaultProfile(enumProfileType, std::string &) override { return 0; }
    stProfile *GetProfileFromID(enumProfileType, const std::string &) override { return nullptr; }
    long GetProfiles(enumProfileType, std::vector<stProfile> *&list) override
    {
        list = nullptr;
        return 0;
    }
    long ExportProfile(const stProfile &, const std::string &) override { return 0; }
    std::string GetProfileNameWithExt(const stProfile &) override { return {}; }
    long CopyProfile(enumProfileType, const std::string &, const std::string &,
                     const std::string &, std::string &) override
    {
        return 0;
    }
    long DeleteProfile(enumProfileType, int) override { return 0; }
    long GetAllCalibrations(std::vector<std::vector<std::string>> &) override { return 0; }
    // Each description is recorded before it is answered, so `asked` holds the tried names in
    // order, the accepted one last. With `all` set, the contents of `taken` no longer matter.
    bool IsProfileDescUnique(const std::string &description, stProfile **entry) override
    {
        if (entry)
            *entry = nullptr;
        asked.push_back(description);
        return !all && taken.count(description) == 0;
    }

    std::set<std::string> taken;
    bool all = false;
    std::vector<std::string> asked;
};

// The spaces are part of the suffix: "Glossy" + " Copy " + "1" gives "Glossy Copy 1".
const wxString kCopy = wxT(" Copy ");

TEST(MakeUniqueDescription, CountsUpFromOneOrFromTheNumberAlreadyThere)
{
    struct Case
    {
        const char *text;
        std::set<std::string> taken;
        const char *expected;
        // Pins the counter the search starts from, which the result alone can't show once some
        // names are taken.
        const char *firstAsked;
    };
    // A text without a counter is not tried itself: "Glossy" goes straight to "Glossy Copy 1" even
    // when nothing is taken. A text that already ends in a usable counter is tried unchanged
    // first, so "Glossy Copy 7" comes back as it is when free, and moves on to 8 and then 9 when 7
    // and 8 are taken.
    const Case cases[] = {
        {"Glossy", {}, "Glossy Copy 1", "Glossy Copy 1"},
        {"Glossy", {"Glossy", "Glossy Copy 1"}, "Glossy Copy 2", "Glossy Copy 1"},
        {"Glossy Copy 7", {}, "Glossy Copy 7", "Glossy Copy 7"},
        {"Glossy Copy 7", {"Glossy Copy 7", "Glossy Copy 8"}, "Glossy Copy 9", "Glossy Copy 7"},
        // Not a number above 0 after the suffix: a new suffix is added.
        {"Glossy Copy 0", {}, "Glossy Copy 0 Copy 1", "Glossy Copy 0 Copy 1"},
        {"Glossy Copy 7b", {}, "Glossy Copy 7b Copy 1", "Glossy Copy 7b Copy 1"},
        {"Glossy Copy ", {}, "Glossy Copy  Copy 1", "Glossy Copy  Copy 1"},
        // The first occurrence of the suffix counts.
        {"A Copy B Copy 3", {}, "A Copy B Copy 3 Copy 1", "A Copy B Copy 3 Copy 1"},
        // Numbers above the highest counter start again at 1.
        {"Glossy Copy 40000", {}, "Glossy Copy 1", "Glossy Copy 1"},
        {"Glossy Copy 99999999999999999999999", {}, "Glossy Copy 1", "Glossy Copy 1"},
    };
    for (const Case &c : cases) {
        // A new manager for each row, so that `asked` starts empty and its front belongs to this
        // row.
        TakenNames manager;
        manager.taken = c.taken;
        EXPECT_EQ(SaveProfilePage::MakeUniqueDescription(&manager, wxString::FromUTF8(c.text),
                                                         kCopy)
                      .utf8_string(),
                  c.expected)
            << c.text;
        // Must stop the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(manager.asked.empty()) << c.text;
        EXPECT_EQ(manager.asked.front(), c.firstAsked) << c.text;
    }
}

TEST(MakeUniqueDescription, WrapsFromTheHighestCounterToOne)
{
    TakenNames manager;
    // The two highest counters are taken, so the search has to go round. The exact list of
    // questions shows that 32766 is the last counter tried and that 1 follows it, with neither
    // 32767 nor 0 in between.
    manager.taken = {"Glossy Copy 32765", "Glossy Copy 32766"};
    EXPECT_EQ(SaveProfilePage::MakeUniqueDescription(&manager, wxT("Glossy Copy 32765"), kCopy),
              wxT("Glossy Copy 1"));
    EXPECT_EQ(manager.asked,
              (std::vector<std::string>{"Glossy Copy 32765", "Glossy Copy 32766", "Glossy Copy 1"}));
}

TEST(MakeUniqueDescription, GivesUpEmptyAfterOneFullRound)
{
    TakenNames manager;
    manager.all = true;
    EXPECT_TRUE(SaveProfilePage::MakeUniqueDescription(&manager, wxT("Glossy Copy 5"), kCopy)
                    .empty());
    // One question for each counter from 1 to 32766. Starting at 5, the search asks 5 to 32766
    // (32762 names), then 1 to 4 (4 more), which makes 32766.
    ASSERT_EQ(manager.asked.size(), 32766u);
    // The set drops duplicates, so an equal size proves that no counter was asked twice.
    EXPECT_EQ(std::set<std::string>(manager.asked.begin(), manager.asked.end()).size(), 32766u);
    EXPECT_EQ(manager.asked.back(), "Glossy Copy 4");
}

TEST(ProfileFileName, ForbiddenAndControlCharactersAreRemoved)
{
    struct Case
    {
        wxString name;
        wxString safe;
    };
    // Only the separators go, not the dots: "a/../b.icc" becomes "a..b.icc", a single name with no
    // folder step left in it. Delete (0x7f) counts as a control character, while letters and signs
    // outside ASCII stay.
    const Case cases[] = {
        {wxT("A*B?C.icc"), wxT("ABC.icc")},
        {wxT("a/../b.icc"), wxT("a..b.icc")},
        {wxT("x\\y:z\"<>|.icc"), wxT("xyz.icc")},
        {wxT("tab\there\nnl\x7f.icc"), wxT("tabherenl.icc")},
        {wxString::FromUTF8("Gr\xC3\xBCn \xE2\x82\xAC.icc"), wxString::FromUTF8("Gr\xC3\xBCn \xE2\x82\xAC.icc")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SaveProfilePage::SafeFileName(c.name), c.safe) << c.name;
}

TEST(ProfileFileName, TargetAlwaysLiesInTheFolderWithOneIccExtension)
{
    const wxString folder = wxT("/tmp/Norvane/Temp Saved Profiles");
    struct Case
    {
        wxString fileName;
        wxString target; // empty: refused
    };
    // Cleaning comes before the check of what is left: "../../etc/passwd.icc" loses its three
    // slashes and becomes one odd but harmless name inside the folder. Names whose part before the
    // extension ends up empty, or holds only dots or spaces, are refused. An upper-case extension
    // is replaced rather than doubled, and "v1.2" keeps its inner dot.
    const Case cases[] = {
        {wxT("A*B?C.icc"), folder + wxT("/ABC.icc")},
        {wxT("Name.ICC"), folder + wxT("/Name.icc")},
        {wxT("a/../b.icc"), folder + wxT("/a..b.icc")},
        {wxT("../../etc/passwd.icc"), folder + wxT("/....etcpasswd.icc")},
        {wxT("v1.2.icc"), folder + wxT("/v1.2.icc")},
        {wxT("*.icc"), wxString()},
        {wxT("...icc"), wxString()},
        {wxT("..icc"), wxString()},
        {wxT("/.icc"), wxString()},
        {wxT("   .icc"), wxString()},
    };
    for (const Case &c : cases) {
        const wxString target = SaveProfilePage::ProfileTargetPath(folder, c.fileName);
        EXPECT_EQ(target, c.target) << c.fileName;
        if (!target.empty()) {
            // Splitting the result again shows that no separator survived in the name. Refused
            // names have no path to split.
            EXPECT_EQ(wxFileName(target).GetPath(), folder) << c.fileName;
        }
    }
    // Without a folder there is no target, even for a good file name.
    EXPECT_TRUE(SaveProfilePage::ProfileTargetPath(wxString(), wxT("A.icc")).empty());
}

// ---- OpenProfileFromFile ------------------------------------------------

class OpenProfileFromFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CreateTempFileName() reserves a unique name by creating a file, which has to be removed
        // before a folder can take that name.
        folder_ = wxFileName::CreateTempFileName(wxT("openprofile"));
        wxRemoveFile(folder_);
        ASSERT_TRUE(wxMkdir(folder_));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        // The first call, with no buffer, only reports the size needed; the second fills the
        // buffer once it has been resized.
        cmsSaveProfileToMem(srgb, nullptr, &size);
        profile_.resize(size);
        cmsSaveProfileToMem(srgb, profile_.data(), &size);
        cmsCloseProfile(srgb);
    }
    void TearDown() override { wxFileName::Rmdir(folder_, wxPATH_RMDIR_RECURSIVE); }

    // Writes by length and in binary mode, so zero bytes survive. The file is closed when the
    // function returns, so the caller gets the path of a finished file.
    wxString Write(const char *name, const std::string &bytes)
    {
        const wxString path = folder_ + wxT("/") + name;
        wxFFile file(path, wxT("wb"));
        file.Write(bytes.data(), bytes.size());
        return path;
    }

    wxString folder_;
    std::string profile_;
};

TEST_F(OpenProfileFromFileTest, OpensAWholeProfileAndRefusesEverythingElse)
{
    ICCProfile *opened = norvane::OpenProfileFromFile(Write("srgb.icc", profile_));
    ASSERT_NE(opened, nullptr);
    // The major version sits in the top byte of the profile's version number.
    EXPECT_EQ(CMM_GetVersion(opened) >> 24, 4u);
    // Takes the address of the handle so that it can set it to null.
    CMM_CloseProfile(&opened);
    EXPECT_EQ(opened, nullptr);

    std::string larger = profile_;
    // The first four bytes of an ICC profile hold its size, highest byte first, so index 3 is the
    // lowest byte.
    larger[3] = static_cast<char>(larger[3] + 1); // header one byte beyond the file
    // The size field reads 0, 0, 0, 200 and matches the real length of 200 bytes, so a check of
    // the size alone would let this file through; it has to be refused for its content.
    std::string garbage(200, 'x');
    garbage[0] = garbage[1] = garbage[2] = 0;
    garbage[3] = static_cast<char>(200);
    struct Case
    {
        const char *what;
        wxString path;
    };
    // The files are written while the table is built, so they exist before the loop opens them.
    // The three-byte file is too short even for the size field, and its explicit length keeps the
    // zeros from ending the string early.
    const Case cases[] = {
        {"empty path", wxString()},
        {"missing file", folder_ + wxT("/missing.icc")},
        {"folder", folder_},
        {"empty file", Write("empty.icc", std::string())},
        {"three bytes", Write("three.icc", std::string("\0\0\0", 3))},
        {"truncated profile", Write("short.icc", profile_.substr(0, profile_.size() - 1))},
        {"size beyond the file", Write("larger.icc", larger)},
        {"not a profile", Write("garbage.icc", garbage)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(norvane::OpenProfileFromFile(c.path), nullptr) << c.what;
}

} // namespace
