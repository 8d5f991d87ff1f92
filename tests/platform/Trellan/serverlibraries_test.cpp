// What the wizard pages rely on from the server libraries together: the
// discovery dialog and its script, calibration-set names and description
// checks of the profiles manager, and device links written through the
// print-server library and read back through the profiles manager.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/toplevel.h>

#include "platform/Trellan/trellan.h"
#include "platform/Trellan/trellancontrol.h"
#include "tests/platform/Ambrel/simroot.h"
#include "tests/platform/Trellan/trellan_test_util.h"
#include "tests/support/guitest.h"

namespace {

using namespace trellantest;

// U+FEFF encoded as UTF-8. The tests put it in front of descriptions to show that a leading mark
// changes neither the stored text nor the uniqueness check.
const char kBom[] = "\xEF\xBB\xBF";
// SetUp seeds this text as the server's credential and OpenIdentitySession logs in with it, so
// both have to use the same constant. The round-trip test also searches the call log and the files
// for it.
const char kIdentityVersion[] = "3.0.0.0";

// An ICC device-link image of `size` bytes: header with size, class 'link'
// and signature, the rest a byte pattern.
std::vector<std::uint8_t> LinkImage(std::uint32_t size)
{
    // `size` must be at least 128: the header fields below are written without a bounds check, and
    // the pattern starts right after the header. The callers pass 200 and 150000.
    std::vector<std::uint8_t> bytes(size, 0);
    // The product alone would repeat every 256 bytes, because 256 * 31 has a zero low byte. The
    // XOR with i >> 8 makes neighbouring blocks differ: byte 256 becomes 0 ^ 1 = 1 and byte 512
    // becomes 0 ^ 2 = 2.
    for (std::uint32_t i = 128; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
    // The size goes in big-endian whatever the host's byte order: 150000 is 0x000249F0 and gives
    // the bytes 00 02 49 F0.
    bytes[0] = size >> 24;
    bytes[1] = (size >> 16) & 255;
    bytes[2] = (size >> 8) & 255;
    bytes[3] = size & 255;
    // Major version 4, and minor version 2 in the upper half of the next byte; the round trip
    // reads this back as "4.2".
    bytes[8] = 4;
    bytes[9] = 0x20;
    std::memcpy(bytes.data() + 12, "link", 4);
    // The colour space field. ListsKeepTheirTypesApart copies these bytes into a type 1 profile
    // and still expects "RGB" there, so that answer cannot come from this field.
    std::memcpy(bytes.data() + 16, "CMYK", 4);
    std::memcpy(bytes.data() + 36, "acsp", 4);
    return bytes;
}

// Gives each test its own seeded server with one output profile, two calibration sets and a login
// credential. Profiles() reaches it through the session library and OpenIdentitySession() through
// the print-server calls; both go by server_, so what one side writes the other can read.
class ServerLibrariesTest : public SimRootTest
{
protected:
    void SetUp() override
    {
        SimRootTest::SetUp();
        // A fresh server name per test: the library keeps its managers.
        server_ = std::string("srv") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ambrel::ServerState state = BasicState();
        state.users = {"admin", "Halvo Merisol"};
        ambrel::SetCredential(state, kIdentityVersion);
        ambrel::ServerProfile output;
        output.id = "P1";
        output.type = 3;
        // The second text exists only under de_DE, so the uniqueness test can tell whether locales
        // other than the neutral one are searched.
        output.descriptions = {{"", "Glossy"}, {"de_DE", "Glänzend"}};
        output.bytes = LinkImage(200);
        // LinkImage marks its bytes as a device link; overwriting the class field makes them an
        // output profile, in keeping with type 3 above.
        std::memcpy(output.bytes.data() + 12, "prtr", 4);
        state.profiles = {output};
        state.calibrationSets = {{"Office", "Office-2"}, {"Proof"}};
        // The next profile created on the server takes number 10, which the round trip sees as the
        // id "ICC00010".
        state.nextProfileNumber = 10;
        // A fatal failure here makes the test framework skip the test body, so tests can take the
        // seeded server for granted.
        ASSERT_TRUE(ambrel::SeedServer(server_, state));
        std::filesystem::create_directories(root_ + "/.libraries");
        out_ = root_ + "/out";
        std::filesystem::create_directories(out_);
    }

    ProfilesManager *Profiles()
    {
        FeatureManagerAbstract *manager =
            getSessionManager()->GetFeatureManager(server_, kTrellanProfileFeature);
        // A missing manager is passed on as null instead of being dereferenced; callers assert on
        // the result before they use it.
        return manager ? manager->GetProfilesInterface() : nullptr;
    }

    // Logs in with the profile-work identity and opens its colour session.
    COLR_Session OpenIdentitySession()
    {
        // EXPECT instead of ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one. The handle goes into the fixture, so TearDown
        // can disconnect it even when a test stops early.
        EXPECT_EQ(KVTM_connectUTF8(server_.c_str(), "Halvo Merisol", "LMR3.0", kIdentityVersion,
                                   15, 1, &handle_, 0),
                  AMBREL_OK);
        // Stays null when the login gives no handle, so the caller's single null check covers both
        // steps.
        COLR_Session session = nullptr;
        if (handle_) {
            EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "en_US",
                                       "Halvo Merisol", "", &session, 0),
                      AMBREL_OK);
        }
        return session;
    }

    void TearDown() override
    {
        // The disconnect comes before the base class tears down the simulated root that the
        // connection belongs to. Tests that never log in leave the handle null and skip it.
        if (handle_)
            INIT_disconnect(handle_, nullptr);
        SimRootTest::TearDown();
    }

    // The sizes of the ICCM_writeProfile calls in the call log.
    static std::vector<int> WriteSizes()
    {
        std::vector<int> sizes;
        for (const std::string &line : ambrel::CallLog()) {
            // rfind with position 0 only matches at the start of the line, so it works as a prefix
            // test.
            if (line.rfind("ICCM_writeProfile(", 0) != 0)
                continue;
            // "ICCM_writeProfile(profile#N, &, SIZE, &, 0)"
            const size_t first = line.find(", ");
            // The size is the third argument, behind the second ", ". In
            // "ICCM_writeProfile(profile#1, &, 65536, &, 0)" stoi starts at 65536 and stops at the
            // comma after it.
            const size_t second = line.find(", ", first + 2);
            sizes.push_back(std::stoi(line.substr(second + 2)));
        }
        return sizes;
    }

    std::string server_;
    std::string out_;
    KVTM_Handle handle_ = nullptr;
};

// ---------------------------------------------------------------------------
// Discovery

TEST_F(ServerLibrariesTest, DiscoveryScriptAnswers)
{
    struct Case {
        trellan::DiscoveryScript script;
        int answer;
        CStringPair pair; // the pair afterwards
    };
    const CStringPair before{"old address", "old name"};
    const Case cases[] = {
        {{trellan::DiscoveryAnswer::Choose, "10.1.2.3", "Press Hall"},
         kTrellanDiscoveryChosen,
         {"10.1.2.3", "Press Hall"}},
        {{trellan::DiscoveryAnswer::Cancel, "10.1.2.3", "Press Hall"},
         kTrellanDiscoveryCancelled,
         before},
        {{trellan::DiscoveryAnswer::Loopback, "", "This Computer"},
         kTrellanDiscoveryChosen,
         {"127.0.0.1", "This Computer"}},
    };
    IDiscovery *discovery = getDiscovery();
    ASSERT_NE(discovery, nullptr);
    // Repeated calls answer the same object, so the pointer can be kept for all cases below.
    EXPECT_EQ(getDiscovery(), discovery);
    for (const Case &c : cases) {
        SCOPED_TRACE(trellan::DiscoveryAnswerText(c.script.answer));
        ASSERT_TRUE(trellan::SetDiscoveryScript(c.script));
        // Starts afresh for each case; otherwise the cancelled case would find the address chosen
        // before it and could not show that the pair is left alone.
        CStringPair pair = before;
        EXPECT_EQ(discovery->ShowDiscoveryDialog(nullptr, pair), c.answer);
        EXPECT_EQ(pair, c.pair);
    }
    // The loopback without a name answers the host name.
    ASSERT_TRUE(trellan::SetDiscoveryScript({trellan::DiscoveryAnswer::Loopback, "", ""}));
    CStringPair pair;
    EXPECT_EQ(discovery->ShowDiscoveryDialog(nullptr, pair), kTrellanDiscoveryChosen);
    EXPECT_EQ(pair.first, "127.0.0.1");
    // The host name differs between machines, so only its presence can be checked.
    EXPECT_FALSE(pair.second.empty());

    const auto log = trellan::CallLog();
    // One entry for each dialog call: the three cases and the unnamed loopback. Setting scripts
    // adds none, so index 1 is the cancelled case.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "ShowDiscoveryDialog(null) -> 101");
}

TEST_F(ServerLibrariesTest, ScriptAndFaultsShareTheControlFile)
{
    ASSERT_TRUE(trellan::SetDiscoveryScript({trellan::DiscoveryAnswer::Choose, "a", "b"}));
    trellan::Faults faults;
    faults.failExport = true;
    ASSERT_TRUE(trellan::SetFaults(faults));
    // Each setter has to preserve the other's half of the file. This checks that writing faults
    // keeps the script; the lines after the empty script check the reverse.
    EXPECT_TRUE(trellan::GetFaults().failExport);
    EXPECT_EQ(trellan::GetDiscoveryScript().answer, trellan::DiscoveryAnswer::Choose);
    EXPECT_EQ(trellan::GetDiscoveryScript().address, "a");
    ASSERT_TRUE(trellan::SetDiscoveryScript({}));
    EXPECT_TRUE(trellan::GetFaults().failExport);
    EXPECT_EQ(trellan::GetDiscoveryScript().answer, trellan::DiscoveryAnswer::Dialog);
}

wxDialog *FindDialog(const wxString &title)
{
    // The list holds all top-level windows, not just dialogs, hence the cast. IsShown passes over
    // a dialog with the right title that is still listed but already hidden.
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *dialog = dynamic_cast<wxDialog *>(window))
            if (dialog->GetTitle() == title && dialog->IsShown())
                return dialog;
    return nullptr;
}

// Without a script the dialog lists the simulated servers by display name;
// the chosen one answers 100 with its address and name, Cancel leaves the
// pair alone.
TEST_F(ServerLibrariesTest, DialogListsTheServersAndAnswersTheChosenOne)
{
    ambrel::ServerState other = BasicState();
    // Without pretty names the display name has to come from `devices`, which is why "Plain
    // Device" is expected in the list.
    other.prettyDevices.clear();
    other.devices = {"Plain Device"};
    ASSERT_TRUE(ambrel::SeedServer("zeta", other));
    ASSERT_TRUE(trellan::SetDiscoveryScript({}));

    wxArrayString shown;
    // Has to be queued before ShowDiscoveryDialog, which does not return until the dialog is
    // answered; the lambda runs while it is open. An ASSERT inside leaves only the lambda, not the
    // test.
    guitest::Later([&] {
        wxDialog *dialog = nullptr;
        ASSERT_TRUE(guitest::WaitFor([&] {
            dialog = FindDialog("Find Print Servers");
            return dialog && dialog->IsShownOnScreen();
        }));
        guitest::Pump(100);
        auto *list = dynamic_cast<wxListBox *>(wxWindow::FindWindowByName("servers", dialog));
        ASSERT_NE(list, nullptr);
        // Copied out while the dialog exists, because the checks run after it has closed.
        shown = list->GetStrings();
        ASSERT_TRUE(guitest::Focus(list));
        guitest::Key(WXK_DOWN);
        // Waits until the key press has moved the selection to the second server, so that OK does
        // not confirm the first one.
        guitest::WaitFor([&] { return list->GetSelection() == 1; });
        guitest::Click(dialog->FindWindow(wxID_OK));
    });
    CStringPair pair{"x", "y"};
    EXPECT_EQ(getDiscovery()->ShowDiscoveryDialog(nullptr, pair), kTrellanDiscoveryChosen);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Press One (" + server_ + ")");
    EXPECT_EQ(shown[1], "Plain Device (zeta)");
    EXPECT_EQ(pair, (CStringPair{"zeta", "Plain Device"}));

    // The pair still holds the first round's answer, so an unchanged pair after Cancel is
    // meaningful.
    guitest::Later([&] {
        wxDialog *dialog = nullptr;
        ASSERT_TRUE(guitest::WaitFor([&] {
            dialog = FindDialog("Find Print Servers");
            return dialog && dialog->IsShownOnScreen();
        }));
        guitest::Pump(100);
        guitest::Click(dialog->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(getDiscovery()->ShowDiscoveryDialog(nullptr, pair), kTrellanDiscoveryCancelled);
    EXPECT_EQ(pair, (CStringPair{"zeta", "Plain Device"}));
}

// ---------------------------------------------------------------------------
// Profiles manager

TEST_F(ServerLibrariesTest, CalibrationSetNamesAreAppended)
{
    ProfilesManager *profiles = Profiles();
    ASSERT_NE(profiles, nullptr);
    // The existing entry shows that the call appends to the caller's list instead of replacing it.
    std::vector<std::vector<std::string>> sets = {{"kept"}};
    EXPECT_EQ(profiles->GetAllCalibrations(sets), 0);
    const std::vector<std::vector<std::string>> expected = {
        {"kept"}, {"Office", "Office-2"}, {"Proof"}};
    EXPECT_EQ(sets, expected);

    ambrel::ServerState state = *ambrel::ReadServer(server_);
    state.reachable = false;
    ASSERT_TRUE(ambrel::SeedServer(server_, state));
    sets.clear();
    EXPECT_NE(profiles->GetAllCalibrations(sets), 0);
    EXPECT_TRUE(sets.empty());
}

TEST_F(ServerLibrariesTest, DescriptionUniquenessAcrossLocalesAndByteOrderMark)
{
    ProfilesManager *profiles = Profiles();
    ASSERT_NE(profiles, nullptr);
    struct Case {
        std::string description;
        bool unique;
    } const cases[] = {
        {"Glossy", false},
        {std::string(kBom) + "Glossy", false},
        {"Glänzend", false}, // another locale's description
        {"glossy", true},    // letter case counts
        {"Glossy ", true},
        {"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        // A non-null dummy that must never be dereferenced. It shows that the call itself writes
        // null for a unique description instead of leaving the variable as it was.
        stProfile *entry = reinterpret_cast<stProfile *>(1);
        EXPECT_EQ(profiles->IsProfileDescUnique(c.description, &entry), c.unique);
        if (c.unique) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->id, "P1");
        }
        // The entry pointer is optional: passing null has to give the same answer.
        EXPECT_EQ(profiles->IsProfileDescUnique(c.description, nullptr), c.unique);
    }
}

// A device link written through ICCM_* in pieces of at most 65,536 bytes
// comes back byte-identical through GetProfiles(5) and ExportProfile.
TEST_F(ServerLibrariesTest, DeviceLinkRoundTripInPiecesOf64K)
{
    const std::vector<std::uint8_t> image = LinkImage(150000);
    COLR_Session colour = OpenIdentitySession();
    ASSERT_NE(colour, nullptr);
    const std::string description = std::string(kBom) + "Link Glossy";
    ICCM_Profile profile{};
    ASSERT_EQ(ICCM_createProfile(colour, PROFILE_TYPE_DEVICE_LINK, description.c_str(),
                                 (description + ".icc").c_str(), &profile, 0),
              AMBREL_OK);
    size_t offset = 0;
    while (offset < image.size()) {
        // For 150000 bytes this gives 65536, 65536 and the remaining 18928, the sizes checked
        // against the call log below.
        const int piece = static_cast<int>(std::min<size_t>(65536, image.size() - offset));
        int written = 0;
        ASSERT_EQ(ICCM_writeProfile(&profile, image.data() + offset, piece, &written, 0),
                  AMBREL_OK);
        // Without progress the offset would stand still and the loop would never end.
        ASSERT_GT(written, 0);
        offset += static_cast<size_t>(written);
    }
    char *id = nullptr;
    ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
    ASSERT_NE(id, nullptr);
    // The id is copied before its buffer goes back through Ambrel_free, the library's own release
    // function.
    const std::string linkId = id;
    Ambrel_free(id);
    COLR_closeSession(colour, nullptr);
    EXPECT_EQ(WriteSizes(), (std::vector<int>{65536, 65536, 18928}));
    EXPECT_EQ(linkId, "ICC00010");

    ProfilesManager *profiles = Profiles();
    ASSERT_NE(profiles, nullptr);
    std::vector<stProfile> *links = nullptr;
    profiles->GetProfiles(PROFILE_TYPE_DEVICE_LINK, links);
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->size(), 1u);
    // A copy, so the later checks do not depend on the manager's list staying unchanged through
    // further calls.
    const stProfile link = links->front();
    EXPECT_EQ(link.id, linkId);
    EXPECT_EQ(link.description, "Link Glossy"); // the server drops U+FEFF
    EXPECT_EQ(link.version, "4.2");
    EXPECT_EQ(link.localizedDescriptions.at(""), "Link Glossy");
    EXPECT_NE(profiles->GetProfileFromID(PROFILE_TYPE_DEVICE_LINK, linkId), nullptr);
    // An id is only found under its own type, even though the profile exists on the server.
    EXPECT_EQ(profiles->GetProfileFromID(PROFILE_TYPE_OUTPUT, linkId), nullptr);

    ASSERT_EQ(profiles->ExportProfile(link, out_), 0);
    const std::string exported = ReadAll(out_ + "/" + profiles->GetProfileNameWithExt(link));
    EXPECT_EQ(exported, std::string(image.begin(), image.end()));
    EXPECT_FALSE(profiles->IsProfileDescUnique(description, nullptr));

    // Nothing of the login's version reached the log or the server's files.
    for (const std::string &line : ambrel::CallLog())
        EXPECT_EQ(line.find(kIdentityVersion), std::string::npos) << line;
    EXPECT_FALSE(AnyFileContains(kIdentityVersion));
}

TEST_F(ServerLibrariesTest, ListsKeepTheirTypesApart)
{
    ambrel::ServerState state = *ambrel::ReadServer(server_);
    const int types[] = {1, 2, 5};
    for (int type : types) {
        // Cloned from P1, so only id, type and description differ and the lists can be told apart
        // by type alone. Type 3 is left out above because P1 already covers it.
        ambrel::ServerProfile p = state.profiles.front();
        p.id = "T" + std::to_string(type);
        p.type = type;
        p.descriptions = {{"en_US", "Type " + std::to_string(type)}};
        state.profiles.push_back(p);
    }
    ASSERT_TRUE(ambrel::SeedServer(server_, state));
    ProfilesManager *profiles = Profiles();
    ASSERT_NE(profiles, nullptr);
    const struct {
        enumProfileType type;
        std::string id;
        std::string colorSpace;
    } cases[] = {{PROFILE_TYPE_RGB_SOURCE, "T1", "RGB"},
                 {PROFILE_TYPE_SOURCE, "T2", "CMYK"},
                 {PROFILE_TYPE_OUTPUT, "P1", "CMYK"},
                 {PROFILE_TYPE_DEVICE_LINK, "T5", "CMYK"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<stProfile> *list = nullptr;
        profiles->GetProfiles(c.type, list);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().id, c.id);
        EXPECT_EQ(list->front().colorSpace, c.colorSpace);
        EXPECT_EQ(list->front().type, c.type);
    }
}

} // namespace
