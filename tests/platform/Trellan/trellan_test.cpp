// The session-management library over the print server's state.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Trellan/trellan.h"
#include "platform/Trellan/trellancontrol.h"
#include "tests/platform/Ambrel/simroot.h"
#include "tests/platform/Trellan/trellan_test_util.h"

namespace {

using namespace trellantest;

// A minimal ICC profile: header with its size and the 'acsp' signature, no
// tags; `mark` makes profiles tell apart.
std::vector<std::uint8_t> SmallIcc(std::uint8_t mark)
{
    // 128 header bytes plus a four-byte tag count, which stays zero.
    std::vector<std::uint8_t> bytes(132, 0);
    // The size field is big-endian; 132 fits into its last byte, so the three before it stay zero.
    bytes[3] = 132;
    bytes[8] = 2;
    // With the 2 before it this is version 2.1: the minor version sits in the upper half of the
    // byte. The list test expects "2.1" from it.
    bytes[9] = 0x10;
    bytes[36] = 'a', bytes[37] = 'c', bytes[38] = 's', bytes[39] = 'p';
    bytes[100] = mark;
    return bytes;
}

// Builds a profile with a description only under the neutral locale "" and a file name derived
// from it, so "Matte" is exported as "Matte.icc". Give each profile a different `mark` if a test
// has to recognise its bytes.
ambrel::ServerProfile Profile(const std::string &id, const std::string &description, int type,
                              std::uint8_t mark)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.type = type;
    p.descriptions[""] = description;
    p.fileName = description + ".icc";
    p.bytes = SmallIcc(mark);
    return p;
}

// Seeds a fresh server for each test with two output profiles, one source profile and PPDs for two
// locales. Tests change the server by reading its state, editing the copy and seeding it again,
// then check how the library's existing objects react.
class TrellanTest : public SimRootTest
{
protected:
    void SetUp() override
    {
        SimRootTest::SetUp();
        // A fresh server name per test: the library keeps its managers.
        server_ = std::string("srv") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Keeps the server name to letters, digits and underscores. The cast matters because
        // isalnum is undefined for negative char values.
        for (char &c : server_)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        ambrel::ServerState state = BasicState();
        state.profiles = {Profile("P1", "Glossy", 3, 1), Profile("P2", "Matte", 3, 2),
                          Profile("S1", "ISO Coated", 2, 3)};
        // Matte (P2) becomes the factory default, deliberately not the first entry, so a lookup
        // that just took the first output profile would be noticed.
        state.profiles[1].factoryDefault = true;
        state.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n*ShortNickName: \"English\"\n";
        state.ppds["de_DE"] = "*PPD-Adobe: \"4.3\"\n*ShortNickName: \"Deutsch\"\n";
        state.nextProfileNumber = 10;
        ASSERT_TRUE(ambrel::SeedServer(server_, state));
        std::filesystem::create_directories(root_ + "/.libraries");
        out_ = root_ + "/out";
        std::filesystem::create_directories(out_);
    }

    // May answer null. The tests about the manager itself assert on it first; the profile tests
    // dereference it directly and rely on the seeded server being known.
    FeatureManagerAbstract *Manager()
    {
        return getSessionManager()->GetFeatureManager(server_, kTrellanProfileFeature);
    }

    std::string server_;
    std::string out_;
};

TEST_F(TrellanTest, OpenServerAnswersOpenedAlreadyOpenAndErrors)
{
    ISessionManager *sessions = getSessionManager();
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(sessions->OpenServer(server_), TRELLAN_OK);
    EXPECT_EQ(sessions->OpenServer(server_), TRELLAN_ALREADY_OPEN);
    EXPECT_EQ(sessions->OpenServer("nosuchserver"), TRELLAN_E_UNKNOWN_SERVER);
    // A name that looks like a path is answered like any unknown server.
    EXPECT_EQ(sessions->OpenServer("../escape"), TRELLAN_E_UNKNOWN_SERVER);
    EXPECT_TRUE(sessions->CanUseProfiles(server_));

    ambrel::ServerState state = *ambrel::ReadServer(server_);
    state.reachable = false;
    ASSERT_TRUE(ambrel::SeedServer(server_, state));
    // A name that was never seeded stays "unknown", so the two kinds of failure remain distinct
    // while the real server is down.
    EXPECT_EQ(sessions->OpenServer(server_ + "x"), TRELLAN_E_UNKNOWN_SERVER);
    EXPECT_FALSE(sessions->CanUseProfiles(server_));
    // The server was opened above. After Shutdown the next OpenServer reports it as unreachable
    // and no longer as already open.
    sessions->Shutdown();
    EXPECT_EQ(sessions->OpenServer(server_), TRELLAN_E_UNREACHABLE);
    EXPECT_NE(getDiscovery(), nullptr);
}

TEST_F(TrellanTest, FeatureManagerOnlyForTheProfileFeatureOfKnownServers)
{
    ISessionManager *sessions = getSessionManager();
    EXPECT_EQ(sessions->GetFeatureManager(server_, 4031), nullptr);
    EXPECT_EQ(sessions->GetFeatureManager("nosuchserver", kTrellanProfileFeature), nullptr);
    FeatureManagerAbstract *manager = Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(Manager(), manager); // the library keeps one manager per printer
    EXPECT_EQ(manager->GetState(), MANAGER_STATE_READY);
}

TEST_F(TrellanTest, ReadinessFaults)
{
    trellan::Faults faults;
    faults.readiness = trellan::ManagerReadiness::AfterActivate;
    ASSERT_TRUE(trellan::SetFaults(faults));
    FeatureManagerAbstract *manager = Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->GetState(), MANAGER_STATE_READY);
    manager->Activate();
    EXPECT_EQ(manager->GetState(), MANAGER_STATE_READY);

    // The same manager was ready a moment ago, so this shows that a changed fault also takes
    // effect on a manager that already exists.
    faults.readiness = trellan::ManagerReadiness::Never;
    ASSERT_TRUE(trellan::SetFaults(faults));
    manager->Activate();
    EXPECT_NE(manager->GetState(), MANAGER_STATE_READY);
    EXPECT_EQ(trellan::GetFaults().readiness, trellan::ManagerReadiness::Never);
}

TEST_F(TrellanTest, ServerPpdOfTheLocaleOrFailure)
{
    FeatureManagerAbstract *manager = Manager();
    ASSERT_NE(manager, nullptr);
    const std::string path = out_ + "/p.ppd";
    EXPECT_EQ(manager->GetServerPPD(path, "de_DE", "pdf", 0), 0);
    EXPECT_NE(ReadAll(path).find("Deutsch"), std::string::npos);
    EXPECT_LT(manager->GetServerPPD(out_ + "/f.ppd", "fr_FR", "pdf", 0), 0);
    // A failed request must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/f.ppd"));

    ambrel::ServerState state = *ambrel::ReadServer(server_);
    // de_DE worked above and its PPD is still seeded, so the failure below comes from this fault
    // alone; en_US keeps working.
    state.faults.ppdOnlyEnUS = true;
    ASSERT_TRUE(ambrel::SeedServer(server_, state));
    EXPECT_LT(manager->GetServerPPD(out_ + "/g.ppd", "de_DE", "pdf", 0), 0);
    EXPECT_EQ(manager->GetServerPPD(out_ + "/e.ppd", "en_US", "pdf", 0), 0);
    EXPECT_NE(ReadAll(out_ + "/e.ppd").find("English"), std::string::npos);
    // The PPD is available, but the target directory does not exist, so here it is the writing
    // that fails.
    EXPECT_LT(manager->GetServerPPD(out_ + "/missing/dir/x.ppd", "en_US", "pdf", 0), 0);
}

TEST_F(TrellanTest, ProfileListsDefaultsAndLookUps)
{
    ProfilesManager *profiles = Manager()->GetProfilesInterface();
    std::vector<stProfile> *list = nullptr;
    EXPECT_EQ(profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list), 0);
    ASSERT_NE(list, nullptr);
    // S1 is a source profile and is filtered out; the two output profiles keep the order of the
    // server's state.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, "P1");
    EXPECT_EQ((*list)[0].description, "Glossy");
    EXPECT_EQ((*list)[1].description, "Matte");
    EXPECT_EQ((*list)[0].version, "2.1");

    // Starts with a leftover value to show that the call overwrites it. No source profile is
    // marked as default, so the second call has to clear the "P2" found by the first.
    std::string id = "stale";
    profiles->GetFactoryDefaultProfile(PROFILE_TYPE_OUTPUT, id);
    EXPECT_EQ(id, "P2");
    profiles->GetFactoryDefaultProfile(PROFILE_TYPE_SOURCE, id);
    EXPECT_EQ(id, "");

    EXPECT_EQ(profiles->GetProfileFromID(PROFILE_TYPE_OUTPUT, "S1"), nullptr);
    stProfile *source = profiles->GetProfileFromID(PROFILE_TYPE_SOURCE, "S1");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->description, "ISO Coated");
    EXPECT_EQ(profiles->GetProfileNameWithExt(*source), "ISO Coated.icc");

    ambrel::ServerState state = *ambrel::ReadServer(server_);
    state.reachable = false;
    ASSERT_TRUE(ambrel::SeedServer(server_, state));
    EXPECT_NE(profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list), 0);
    // On failure the caller's pointer is reset to null, so the list from the earlier call cannot
    // be mistaken for a current one.
    EXPECT_EQ(list, nullptr);
}

TEST_F(TrellanTest, ExportWritesTheServerBytesUnderTheBaseName)
{
    ambrel::ServerState state = *ambrel::ReadServer(server_);
    // The server supplies the file name, so an export must use only its last part: this one has to
    // end up as escape.icc inside out_.
    state.profiles[0].fileName = "../../escape.icc";
    ASSERT_TRUE(ambrel::SeedServer(server_, state));
    ProfilesManager *profiles = Manager()->GetProfilesInterface();
    stProfile *p1 = profiles->GetProfileFromID(PROFILE_TYPE_OUTPUT, "P1");
    stProfile *p2 = profiles->GetProfileFromID(PROFILE_TYPE_OUTPUT, "P2");
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p1->id, "P1"); // an earlier entry stays valid

    EXPECT_EQ(profiles->ExportProfile(*p2, out_), 0);
    const std::string written = ReadAll(out_ + "/Matte.icc");
    const auto expected = SmallIcc(2);
    EXPECT_EQ(written, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(written.substr(36, 4), "acsp");

    EXPECT_EQ(profiles->ExportProfile(*p1, out_), 0);
    EXPECT_TRUE(std::filesystem::exists(out_ + "/escape.icc"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/escape.icc"));

    trellan::Faults faults;
    faults.failExport = true;
    ASSERT_TRUE(trellan::SetFaults(faults));
    // Removes the copy exported earlier; otherwise its presence would hide whether the failing
    // export wrote anything.
    std::filesystem::remove(out_ + "/Matte.icc");
    EXPECT_NE(profiles->ExportProfile(*p2, out_), 0);
    EXPECT_FALSE(std::filesystem::exists(out_ + "/Matte.icc"));
}

TEST_F(TrellanTest, CopyAndDeleteChangeTheServerState)
{
    ProfilesManager *profiles = Manager()->GetProfilesInterface();
    std::string newId;
    EXPECT_EQ(profiles->CopyProfile(PROFILE_TYPE_OUTPUT, "S_temp1", "S_temp1.icc", "P2", newId),
              0);
    // The copy takes the seeded number 10 and is appended behind the three existing profiles,
    // hence index 3 below.
    EXPECT_EQ(newId, "P10");
    ambrel::ServerState state = *ambrel::ReadServer(server_);
    ASSERT_EQ(state.profiles.size(), 4u);
    EXPECT_EQ(state.profiles[3].descriptions.at(""), "S_temp1");
    EXPECT_EQ(state.profiles[3].bytes, SmallIcc(2));
    // The source P2 is the factory default, but the copy must not inherit that mark.
    EXPECT_FALSE(state.profiles[3].factoryDefault);
    // S1 exists but is not an output profile, so the copy fails, and the id left from the
    // successful copy is cleared.
    EXPECT_NE(profiles->CopyProfile(PROFILE_TYPE_OUTPUT, "x", "x.icc", "S1", newId), 0);
    EXPECT_EQ(newId, "");

    std::vector<stProfile> *list = nullptr;
    profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
    ASSERT_EQ(list->size(), 3u);
    // Positions count within the list of that type, here P1, P2 and P10. So 3 is one past the end
    // and fails, while 1 deletes P2.
    EXPECT_NE(profiles->DeleteProfile(PROFILE_TYPE_OUTPUT, 3), 0);
    EXPECT_EQ(profiles->DeleteProfile(PROFILE_TYPE_OUTPUT, 1), 0);
    state = *ambrel::ReadServer(server_);
    ASSERT_EQ(state.profiles.size(), 3u);
    EXPECT_EQ(state.profiles[0].id, "P1");
    EXPECT_EQ(state.profiles[1].id, "S1");
    EXPECT_EQ(state.profiles[2].id, "P10");
}

} // namespace
