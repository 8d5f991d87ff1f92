// Per-server managers: readiness, PPD download, profile exports.
#include <filesystem>
#include <set>

#include <wx/filename.h>

#include "norvane/core/matchhelper.h"
#include "norvane/core/servermanagermap.h"
#include "tests/norvane/core/managers_fixture.h"

namespace {

using managertest::ManagerTest;
using norvane::CServerManagerMap;
using testsupport::ReadFile;

// Tests the map that keeps one manager per server and uses it to download PPDs and export
// profiles. The base fixture supplies the session manager and the simulated server; tests change
// that server with UpdateServer or inject faults, call the map, then check return values, written
// files and recorded calls. Failed operations are expected to leave the caller's path argument as
// it was, which the tests check with the marker text "untouched".
class ServerManagerMapTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        // The function reads locale_ at the time it is called, so a test can change the language
        // later by assigning to the member.
        map_.SetLocaleFunction([this] { return locale_; });
    }
    wxString Id() const { return wxString::FromUTF8(server_.c_str()); }

    // Built together with the fixture, before SetUp runs, so getSessionManager() has to work as
    // soon as the base class is constructed.
    CServerManagerMap map_{getSessionManager()};
    wxString locale_ = "de_DE";
};

TEST_F(ServerManagerMapTest, ConnectAndQueryPassTheSessionManagersAnswers)
{
    EXPECT_EQ(map_.ConnectServer(Id()), 0);
    // A second connect to the same server is not an error: it gives a positive code, while an
    // unknown server gives a negative one.
    EXPECT_EQ(map_.ConnectServer(Id()), 1001);
    EXPECT_LT(map_.ConnectServer("nosuchserver"), 0);
    EXPECT_TRUE(map_.QueryServer(Id()));
    EXPECT_FALSE(map_.QueryServer("nosuchserver"));
}

TEST_F(ServerManagerMapTest, ManagerReadyAfterActivationCounts)
{
    trellan::Faults faults;
    // The manager becomes ready only once it has been activated, so EnsureManager has to activate
    // it and check again before it gives up.
    faults.readiness = trellan::ManagerReadiness::AfterActivate;
    ASSERT_TRUE(trellan::SetFaults(faults));
    EXPECT_TRUE(map_.EnsureManager(Id()));
    EXPECT_NE(map_.StoredManager(Id()), nullptr);
    EXPECT_EQ(TrellanCalls("Activate").size(), 1u);
    // Once in service it is not activated again.
    EXPECT_NE(map_.GetProfilesManager(Id()), nullptr);
    // The log was not cleared in between, so a total of 1 means GetProfilesManager reused the
    // stored manager.
    EXPECT_EQ(TrellanCalls("Activate").size(), 1u);
}

TEST_F(ServerManagerMapTest, ManagerNeverReadyIsDroppedAndEveryOperationFails)
{
    trellan::Faults faults;
    faults.readiness = trellan::ManagerReadiness::Never;
    ASSERT_TRUE(trellan::SetFaults(faults));
    EXPECT_FALSE(map_.EnsureManager(Id()));
    // A manager that failed to become ready must not stay in the map, or later calls could pick it
    // up as usable.
    EXPECT_EQ(map_.StoredManager(Id()), nullptr);
    EXPECT_EQ(TrellanCalls("Activate").size(), 1u);

    const std::string ppd = scratch_ / "never.ppd";
    EXPECT_EQ(map_.GetProfilesManager(Id()), nullptr);
    EXPECT_FALSE(map_.DownloadServerPPD(Id(), ppd));
    EXPECT_FALSE(testsupport::Exists(ppd));
    wxString path = "untouched";
    EXPECT_EQ(map_.ExportFactoryDefaultProfile(Id(), wxString(scratch_ / "tmp"), path), -1);
    EXPECT_EQ(path, "untouched");
    EXPECT_TRUE(map_.ExportServerProfiles(Id(), path).empty());
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(map_.ExportOutputProfileById(Id(), "P1"), "");
    // The operations stop at the missing manager and never get as far as asking for an export.
    EXPECT_TRUE(TrellanCalls("ExportProfile").empty());

    // An unknown server has no manager at all.
    EXPECT_FALSE(map_.EnsureManager("nosuchserver"));
}

TEST_F(ServerManagerMapTest, PpdOfTheUserLocaleElseEnglish)
{
    const std::string ppd = scratch_ / "a.ppd";
    EXPECT_TRUE(map_.DownloadServerPPD(Id(), ppd));
    EXPECT_EQ(ReadFile(ppd), "*ShortNickName: \"Deutscher Drucker\"\n");
    EXPECT_EQ(TrellanCalls("GetServerPPD").size(), 1u);

    // From here the server has only the English PPD, so the de_DE request fails and a second one
    // follows. Clearing the log keeps the earlier successful download out of the count of two.
    UpdateServer([](ambrel::ServerState &s) { s.faults.ppdOnlyEnUS = true; });
    trellan::ClearCallLog();
    const std::string fallback = scratch_ / "b.ppd";
    EXPECT_TRUE(map_.DownloadServerPPD(Id(), fallback));
    EXPECT_EQ(ReadFile(fallback), "*ShortNickName: \"English Printer\"\n");
    const auto calls = TrellanCalls("GetServerPPD");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find("\"de_DE\", \"pdf\", 0"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("\"en_US\", \"pdf\", 0"), std::string::npos) << calls[1];

    // Without a locale the English PPD is asked for at once.
    locale_.clear();
    trellan::ClearCallLog();
    EXPECT_TRUE(map_.DownloadServerPPD(Id(), std::string(scratch_ / "c.ppd")));
    // The English-only setting is still on, so asking for another language first would have shown
    // up as an extra call, as it did above.
    ASSERT_EQ(TrellanCalls("GetServerPPD").size(), 1u);
    EXPECT_EQ(ReadFile(scratch_ / "c.ppd"), "*ShortNickName: \"English Printer\"\n");
}

TEST_F(ServerManagerMapTest, FactoryDefaultExportedIntoTheFolder)
{
    const std::string folder = scratch_ / "preset";
    std::filesystem::create_directories(folder);
    wxString path;
    EXPECT_EQ(map_.ExportFactoryDefaultProfile(Id(), folder, path), 0);
    // The result is the given folder joined with the profile's file name, and the content check
    // below shows that Matte's data was written there.
    EXPECT_EQ(path, wxString(folder + "/Matte.icc"));
    EXPECT_EQ(ReadFile(folder + "/Matte.icc"), managertest::SmallIcc(2));

    trellan::Faults faults;
    faults.failExport = true;
    ASSERT_TRUE(trellan::SetFaults(faults));
    // Matte.icc from the first export is still in the folder, so the failure is checked by the
    // return value and the unchanged path, not by a missing file.
    path = "untouched";
    EXPECT_EQ(map_.ExportFactoryDefaultProfile(Id(), folder, path), -1);
    EXPECT_EQ(path, "untouched");
}

TEST_F(ServerManagerMapTest, WithoutFactoryDefaultTheOtherProfilesAreStillExported)
{
    // With no profile marked as default, the single export has nothing to pick and returns -1,
    // while the export of all profiles must still deliver its files.
    UpdateServer([](ambrel::ServerState &s) {
        for (auto &p : s.profiles)
            p.factoryDefault = false;
    });
    wxString path = "untouched";
    EXPECT_EQ(map_.ExportFactoryDefaultProfile(Id(), wxString(scratch_ / "tmp"), path), -1);
    EXPECT_EQ(path, "untouched");

    const wxArrayString files = map_.ExportServerProfiles(Id(), path);
    EXPECT_EQ(path, "untouched");
    ASSERT_EQ(files.size(), 3u); // "Hidden" is not exportable
    EXPECT_TRUE(files[0].EndsWith("/Glossy.icc"));
    EXPECT_TRUE(files[1].EndsWith("/Matte.icc"));
    EXPECT_TRUE(files[2].EndsWith("/Satin.icc"));
    // Collects the parent folders: three files in three different folders means that profiles with
    // equal file names would not overwrite each other.
    std::set<wxString> folders;
    const wxString temp = norvane::CMatchHelper::Instance().GetProgramTempFolder();
    for (const wxString &file : files) {
        const wxFileName name(file);
        folders.insert(name.GetPath());
        EXPECT_TRUE(file.StartsWith(temp)) << file;
        EXPECT_TRUE(testsupport::Exists(std::string(file.fn_str()))) << file;
    }
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_EQ(ReadFile(std::string(files[2].fn_str())), managertest::SmallIcc(4));
}

TEST_F(ServerManagerMapTest, ServerProfilesSetTheDefaultPath)
{
    wxString path;
    const wxArrayString files = map_.ExportServerProfiles(Id(), path);
    ASSERT_EQ(files.size(), 3u);
    // The path names the default profile's entry in the returned list, here Matte at index 1, and
    // not simply the first file.
    EXPECT_EQ(path, files[1]);
}

TEST_F(ServerManagerMapTest, ProfilesByIdOfTheirType)
{
    UpdateServer([](ambrel::ServerState &s) {
        ambrel::ServerProfile source = managertest::Profile("S1", "ISO Coated", 9);
        // The added profile differs in type from the output profiles, so each ID can be tried with
        // both export functions.
        source.type = 2;
        s.profiles.push_back(source);
    });
    const wxString source = map_.ExportSourceProfileById(Id(), "S1");
    EXPECT_TRUE(source.EndsWith("/ISO Coated.icc")) << source;
    EXPECT_EQ(ReadFile(std::string(source.fn_str())), managertest::SmallIcc(9));
    // An ID that exists but belongs to the other type gives an empty string, the same as a failed
    // export. This is checked in both directions.
    EXPECT_EQ(map_.ExportOutputProfileById(Id(), "S1"), "");
    EXPECT_EQ(map_.ExportSourceProfileById(Id(), "P1"), "");
    const wxString output = map_.ExportOutputProfileById(Id(), "P4");
    EXPECT_TRUE(output.EndsWith("/Satin.icc")) << output;
}

TEST_F(ServerManagerMapTest, ServerFileNamesAreReducedToTheirBaseName)
{
    // Index 3 is the profile with ID P4. Its name now tries to climb two folders up, yet the
    // exported file must end in plain Satin.icc.
    UpdateServer([](ambrel::ServerState &s) { s.profiles[3].fileName = "../../Satin.icc"; });
    const wxString output = map_.ExportOutputProfileById(Id(), "P4");
    ASSERT_FALSE(output.empty());
    EXPECT_TRUE(testsupport::Exists(std::string(output.fn_str())));
    EXPECT_EQ(wxFileName(output).GetFullName(), "Satin.icc");

    // Only the part after the last separator is kept, and a backslash counts as one too:
    // "x/../b.icc" becomes /f/b.icc and "..\c.icc" becomes /f/c.icc. When no usable file name is
    // left, as with "..", "dir/" or "", the result is empty.
    struct Case {
        const char *name;
        const char *expected;
    } cases[] = {
        {"a.icc", "/f/a.icc"},
        {"x/../b.icc", "/f/b.icc"},
        {"..\\c.icc", "/f/c.icc"},
        {"..", ""},
        {"dir/", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CServerManagerMap::ExportedFilePath("/f", c.name), c.expected) << c.name;
    // A folder that already ends in a slash does not get a second one.
    EXPECT_EQ(CServerManagerMap::ExportedFilePath("/f/", "a.icc"), "/f/a.icc");
    // An empty folder gives an empty result, not a path relative to the current folder or one at
    // the root.
    EXPECT_EQ(CServerManagerMap::ExportedFilePath("", "a.icc"), "");
}

} // namespace
