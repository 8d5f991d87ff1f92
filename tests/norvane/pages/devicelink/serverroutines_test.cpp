// The server routines of the device-link step: installing profile images,
// making sure a source profile is on a server, releasing older links and
// setting the server's default profiles, and finding a profile's key.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Ambrel/ambrel.h"
#include "tests/norvane/pages/devicelink/devicelink_fixture.h"

namespace dltest
{
namespace
{

using norvane::DeviceLinkSaveProfilePage;

const std::string kBom = "\xEF\xBB\xBF";

// The sizes handed to ICCM_writeProfile, in call order.
std::vector<int> WriteSizes()
{
    std::vector<int> sizes;
    for (const std::string &line : ambrel::CallLog()) {
        if (line.rfind("ICCM_writeProfile(", 0) != 0)
            continue;
        // ICCM_writeProfile(profile#N, &, SIZE, &, 0)
        const auto first = line.find(", ");
        const auto second = line.find(", ", first + 2);
        sizes.push_back(std::atoi(line.c_str() + second + 2));
    }
    return sizes;
}

// A profile image of `size` bytes that the server takes for an ICC
// profile.
std::vector<std::uint8_t> Image(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, 0x5A);
    bytes[0] = static_cast<std::uint8_t>(size >> 24);
    bytes[1] = static_cast<std::uint8_t>(size >> 16);
    bytes[2] = static_cast<std::uint8_t>(size >> 8);
    bytes[3] = static_cast<std::uint8_t>(size);
    std::copy_n("acsp", 4, bytes.begin() + 36);
    return bytes;
}

// Whether the bytes are an ICC profile of CMYK data.
bool IsCmykProfile(const std::vector<std::uint8_t> &bytes)
{
    return bytes.size() > 128 && std::string(bytes.begin() + 36, bytes.begin() + 40) == "acsp" &&
           std::string(bytes.begin() + 16, bytes.begin() + 20) == "CMYK";
}

using ServerRoutinesTest = DeviceLinkTest;

TEST_F(ServerRoutinesTest, LargeImageGoesUpInPiecesOfAtMost64KAndBecomesTheDefault)
{
    ASSERT_TRUE(ambrel::SeedServer(Server(1), ServerState()));
    const std::vector<std::uint8_t> image = Image(150000);

    EXPECT_EQ(DeviceLinkSaveProfilePage::InstallProfileData(
                  wxString::FromUTF8(Server(1)), image.data(), image.size(), wxT("Big"), 3, false,
                  wxString(), wxString(), nullptr),
              0);

    EXPECT_EQ(WriteSizes(), (std::vector<int>{65536, 65536, 18928}));
    const auto outputs = Profiles(Server(1), 3);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].bytes, image);
    EXPECT_EQ(Description(outputs[0]), "Big");
    // An output profile is always made the server's default output profile.
    EXPECT_EQ(State(Server(1)).defaultSettings["OUTPUTPROFILE"], outputs[0].id);
    EXPECT_EQ(ambrel::OpenConnectionCount(), 0);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(ServerRoutinesTest, AServerThatTakesFewerBytesGetsTheRestInLaterWrites)
{
    ambrel::ServerState state = ServerState();
    state.faults.maxWriteBytes = 40000;
    ASSERT_TRUE(ambrel::SeedServer(Server(1), state));
    const std::vector<std::uint8_t> image = Image(100000);

    EXPECT_EQ(DeviceLinkSaveProfilePage::InstallProfileData(
                  wxString::FromUTF8(Server(1)), image.data(), image.size(), wxT("Part"), 2,
                  false, wxString(), wxString(), nullptr),
              0);
    EXPECT_EQ(WriteSizes(), (std::vector<int>{65536, 60000, 20000}));
    const auto sources = Profiles(Server(1), 2);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].bytes, image);
    EXPECT_EQ(State(Server(1)).defaultSettings["CMYKSIMPROFILE"], sources[0].id);
}

// What a server's refusal makes of an installation; nothing is installed
// and no default changes.
TEST_F(ServerRoutinesTest, FailuresGiveTheirCodesAndInstallNothing)
{
    struct Case
    {
        const char *name;
        std::function<void(ambrel::ServerState &)> fault;
        int expected;
    };
    const Case cases[] = {
        {"refused creation", [](ambrel::ServerState &s) { s.faults.failCalls["ICCM_createProfile"] = AMBREL_E_REFUSED; },
         norvane::DEVICELINK_CREATE_REFUSED},
        {"failed creation", [](ambrel::ServerState &s) { s.faults.failCreateProfile = true; },
         norvane::DEVICELINK_CREATE_FAILED},
        {"colour session", [](ambrel::ServerState &s) { s.faults.refuseColourSession = true; },
         norvane::DEVICELINK_SESSION_FAILED},
        {"login", [](ambrel::ServerState &s) { s.faults.refuseLogin = true; }, AMBREL_E_LOGIN},
        {"server takes no bytes", [](ambrel::ServerState &s) { s.faults.zeroWrites = true; },
         AMBREL_E_PROFILE},
        {"no devices", [](ambrel::ServerState &s) { s.faults.noDevices = true; }, 0},
        // The link is made, then refused a write: it goes again.
        {"link property", [](ambrel::ServerState &s) { s.faults.failCalls["COLR_setProperty"] = AMBREL_E_REFUSED; },
         norvane::DEVICELINK_ASSIGN_REFUSED},
        {"default", [](ambrel::ServerState &s) { s.faults.failCalls["CLDF_setCurrentKey_setDefaultValue"] = AMBREL_E_REFUSED; },
         norvane::DEVICELINK_ASSIGN_REFUSED},
        {"saving the defaults", [](ambrel::ServerState &s) { s.faults.failCalls["CLDF_saveSettings"] = AMBREL_E_IO; },
         norvane::DEVICELINK_ASSIGN_REFUSED},
    };
    const std::vector<std::uint8_t> image = Image(3000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ambrel::ServerState state = ServerState();
        c.fault(state);
        ASSERT_TRUE(ambrel::SeedServer(Server(1), state));
        EXPECT_EQ(DeviceLinkSaveProfilePage::InstallProfileData(
                      wxString::FromUTF8(Server(1)), image.data(), image.size(), wxT("Link"), 5,
                      true, wxT("P1"), wxT("P2"), nullptr),
                  c.expected);
        const ambrel::ServerState after = State(Server(1));
        EXPECT_TRUE(after.profiles.empty());
        EXPECT_TRUE(after.defaultSettings.empty());
        // No key written for the removed link still names the pair.
        for (const auto &[key, value] : after.colourProperties)
            EXPECT_EQ(value, "UNASSIGNED") << key;
        EXPECT_EQ(ambrel::OpenConnectionCount(), 0);
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
    }
}

// The default of an installed source or output profile is checked as well
// as its saving.
TEST_F(ServerRoutinesTest, ARefusedDefaultOfAnInstalledProfileIsItsResult)
{
    const std::vector<std::uint8_t> image = Image(3000);
    for (const char *call : {"CLDF_setCurrentKey_setDefaultValue", "CLDF_saveSettings"}) {
        SCOPED_TRACE(call);
        ambrel::ServerState state = ServerState();
        state.faults.failCalls[call] = AMBREL_E_REFUSED;
        ASSERT_TRUE(ambrel::SeedServer(Server(1), state));
        EXPECT_EQ(DeviceLinkSaveProfilePage::InstallProfileData(
                      wxString::FromUTF8(Server(1)), image.data(), image.size(), wxT("Src"), 2,
                      false, wxString(), wxString(), nullptr),
                  AMBREL_E_REFUSED);
        EXPECT_TRUE(State(Server(1)).defaultSettings.empty());
    }
}

// A new link releases the older link of exactly its source and output,
// leaves a link of the same source and another output alone, carries its
// own pair and becomes the server's default pair.
TEST_F(ServerRoutinesTest, NewLinkReleasesTheOlderLinkOfItsPairAndSetsTheDefaults)
{
    struct Case
    {
        int sourceType;
        const char *sourceDefault;
        const char *otherDefault;
    };
    for (const Case &c : {Case{2, "CMYKSIMPROFILE", "RGBSOURCEPROFILE"},
                          Case{1, "RGBSOURCEPROFILE", "CMYKSIMPROFILE"}}) {
        SCOPED_TRACE(c.sourceDefault);
        ambrel::ServerState state = ServerState({Profile("P1", c.sourceType, "Source"),
                                                 Profile("P2", 3, "Output A"),
                                                 Profile("P3", 3, "Output B"),
                                                 Profile("ICC00001", 5, "Old A"),
                                                 Profile("ICC00002", 5, "Old B")});
        state.nextProfileNumber = 10;
        state.colourProperties = {{"ICC.DEVICELINK.%ICC00001.OUTPUT", "%P2"},
                                  {"ICC.DEVICELINK.%ICC00001.SOURCE", "%P1"},
                                  {"ICC.DEVICELINK.%ICC00002.OUTPUT", "%P3"},
                                  {"ICC.DEVICELINK.%ICC00002.SOURCE", "%P1"}};
        ASSERT_TRUE(ambrel::SeedServer(Server(c.sourceType), state));
        const std::vector<std::uint8_t> image = ReadBytes(kCmykProfile);
        ASSERT_FALSE(image.empty());

        EXPECT_EQ(DeviceLinkSaveProfilePage::InstallProfileData(
                      wxString::FromUTF8(Server(c.sourceType)), image.data(), image.size(),
                      wxT("New link"), 5, true, wxT("P1"), wxT("P2"), nullptr),
                  0);

        const ambrel::ServerState after = State(Server(c.sourceType));
        const auto links = Profiles(Server(c.sourceType), 5);
        ASSERT_EQ(links.size(), 3u);
        const std::string id = "%" + links.back().id;
        auto property = [&after](const std::string &key) {
            auto it = after.colourProperties.find(key);
            return it == after.colourProperties.end() ? std::string("<none>") : it->second;
        };
        EXPECT_EQ(property("ICC.DEVICELINK.%ICC00001.SOURCE"), "UNASSIGNED");
        EXPECT_EQ(property("ICC.DEVICELINK.%ICC00001.OUTPUT"), "UNASSIGNED");
        EXPECT_EQ(property("ICC.DEVICELINK.%ICC00002.SOURCE"), "%P1");
        EXPECT_EQ(property("ICC.DEVICELINK.%ICC00002.OUTPUT"), "%P3");
        EXPECT_EQ(property("ICC.DEVICELINK." + id + ".SOURCE"), "%P1");
        EXPECT_EQ(property("ICC.DEVICELINK." + id + ".OUTPUT"), "%P2");
        EXPECT_EQ(after.defaultSettings, (std::map<std::string, std::string>{
                                             {c.sourceDefault, "P1"}, {"OUTPUTPROFILE", "P2"}}));
        EXPECT_EQ(after.defaultSettings.count(c.otherDefault), 0u);
    }
}

// A second link of the same pair releases the first one made by this
// program (the link's own keys carry the "%" form the group is read in).
TEST_F(ServerRoutinesTest, ASecondLinkOfTheSamePairReleasesTheFirst)
{
    ASSERT_TRUE(ambrel::SeedServer(
        Server(1), ServerState({Profile("P1", 2, "Source"), Profile("P2", 3, "Output")})));
    const std::vector<std::uint8_t> image = ReadBytes(kCmykProfile);
    for (const wxString name : {wxT("First"), wxT("Second")})
        ASSERT_EQ(DeviceLinkSaveProfilePage::InstallProfileData(
                      wxString::FromUTF8(Server(1)), image.data(), image.size(), name, 5, true,
                      wxT("P1"), wxT("P2"), nullptr),
                  0);
    const auto links = Profiles(Server(1), 5);
    ASSERT_EQ(links.size(), 2u);
    const auto properties = State(Server(1)).colourProperties;
    EXPECT_EQ(properties.at("ICC.DEVICELINK.%" + links[0].id + ".SOURCE"), "UNASSIGNED");
    EXPECT_EQ(properties.at("ICC.DEVICELINK.%" + links[0].id + ".OUTPUT"), "UNASSIGNED");
    EXPECT_EQ(properties.at("ICC.DEVICELINK.%" + links[1].id + ".SOURCE"), "%P1");
    EXPECT_EQ(properties.at("ICC.DEVICELINK.%" + links[1].id + ".OUTPUT"), "%P2");
}

// The source profile on a server: reused when one of the right kind has
// the description, otherwise installed under the first free numbered
// description; nothing when " 99" is taken by another kind as well.
TEST_F(ServerRoutinesTest, EnsureServerProfileReusesOrNumbersTheDescription)
{
    std::vector<ambrel::ServerProfile> allTaken = {Profile("O0", 3, "Src")};
    for (int i = 1; i <= 99; ++i)
        allTaken.push_back(Profile("O" + std::to_string(i), 3, "Src " + std::to_string(i)));
    struct Case
    {
        const char *name;
        std::vector<ambrel::ServerProfile> profiles;
        const char *key;
        int expectedResult;
        const char *expectedDescription;
        int installedType; // 0: nothing installed
    };
    const Case cases[] = {
        {"free", {}, "CMYKSIMPROFILE", 0, "Src", 2},
        {"right kind", {Profile("S1", 2, "Src")}, "CMYKSIMPROFILE", 0, "Src", 0},
        {"rgb right kind", {Profile("R1", 1, "Src")}, "RGBSOURCEPROFILE", 0, "Src", 0},
        {"other kind", {Profile("O1", 3, "Src")}, "CMYKSIMPROFILE", 0, "Src 1", 2},
        {"rgb other kind", {Profile("S1", 2, "Src")}, "RGBSOURCEPROFILE", 0, "Src 1", 1},
        {"two taken", {Profile("O1", 3, "Src"), Profile("O2", 1, "Src 1")}, "CMYKSIMPROFILE", 0,
         "Src 2", 2},
        {"numbered of right kind", {Profile("O1", 3, "Src"), Profile("S2", 2, "Src 1")},
         "CMYKSIMPROFILE", 0, "Src 1", 0},
        {"all taken", allTaken, "CMYKSIMPROFILE", norvane::DEVICELINK_NO_FREE_NAME, "Src 99", 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string server = Server(++n);
        ASSERT_TRUE(ambrel::SeedServer(server, ServerState(c.profiles)));
        wxString description = wxT("Src");
        EXPECT_EQ(DeviceLinkSaveProfilePage::EnsureServerProfile(wxString::FromUTF8(server),
                                                                 wxString::FromUTF8(c.key),
                                                                 description, kCmykProfile),
                  c.expectedResult);
        EXPECT_EQ(description, wxString::FromUTF8(c.expectedDescription));
        const auto after = State(server).profiles;
        ASSERT_EQ(after.size(), c.profiles.size() + (c.installedType ? 1 : 0))
            << (after.empty() ? std::string() : Description(after.back()));
        const auto defaults = State(server).defaultSettings;
        if (c.installedType) {
            EXPECT_EQ(after.back().type, c.installedType);
            EXPECT_EQ(Description(after.back()), c.expectedDescription);
            EXPECT_TRUE(IsCmykProfile(after.back().bytes));
            // An installed source profile becomes the default of its kind.
            EXPECT_EQ(defaults, (std::map<std::string, std::string>{{c.key, after.back().id}}));
        } else {
            EXPECT_TRUE(defaults.empty());
        }
    }
}

TEST_F(ServerRoutinesTest, KeysComeFromTheMappingOrTheOutputProfileSetting)
{
    ambrel::ServerState state = ServerState({Profile("P1", 2, "Mapped")});
    state.settings["OUTPUTPROFILE"] = {"P6", "P7", "P8"};
    state.labels["en_US"]["P7"] = "Glossy Paper";
    ASSERT_TRUE(ambrel::SeedServer(Server(1), state));
    const wxString server = wxString::FromUTF8(Server(1));
    const wxString bom(wxUniChar(0xFEFF));

    struct Case
    {
        wxString description;
        int result;
        const char *key;
    };
    const Case cases[] = {{wxT("Mapped"), 0, "P1"},
                          {bom + wxT("Mapped"), 0, "P1"},
                          {wxT("Glossy Paper"), 0, "P7"},
                          {wxT("P8"), 0, "P8"}, // a value without a label is its own label
                          {wxT("glossy paper"), norvane::DEVICELINK_SESSION_FAILED, ""},
                          {wxT("Unknown"), norvane::DEVICELINK_SESSION_FAILED, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description.utf8_string());
        ambrel::ClearCallLog();
        wxString key = wxT("stale");
        EXPECT_EQ(norvane::ResolveServerProfileKey(server, c.description, key), c.result);
        EXPECT_EQ(key, wxString::FromUTF8(c.key));
        // The description goes to the server with exactly one byte-order
        // mark.
        const auto mapped = Calls("ICCM_mapDescriptionToProfile(");
        ASSERT_EQ(mapped.size(), 1u);
        const std::string plain = c.description.utf8_string().substr(
            c.description.StartsWith(bom) ? 3 : 0);
        EXPECT_NE(mapped[0].find("\"" + kBom + plain + "\""), std::string::npos) << mapped[0];
        EXPECT_EQ(mapped[0].find(kBom + kBom), std::string::npos);
        EXPECT_EQ(ambrel::OpenConnectionCount(), 0);
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
    }
    // An unreachable server leaves the key empty.
    wxString key = wxT("stale");
    EXPECT_NE(norvane::ResolveServerProfileKey(wxT("no_such_server"), wxT("Mapped"), key), 0);
    EXPECT_TRUE(key.empty());
}

TEST_F(ServerRoutinesTest, ProfileTypeAndIdLookups)
{
    ASSERT_TRUE(ambrel::SeedServer(
        Server(1), ServerState({Profile("P1", 2, "Sim"), Profile("P2", 1, "Rgb"),
                                Profile("P3", 3, "Out"), Profile("ICC00004", 5, "Link")})));
    const wxString server = wxString::FromUTF8(Server(1));
    const std::pair<const char *, const char *> cases[] = {
        {"Sim", "SIMULATION"}, {"Rgb", "RGBSOURCE"}, {"Out", "OUTPUT"}, {"Link", "DEVICELINK"}};
    for (const auto &[description, kind] : cases) {
        SCOPED_TRACE(description);
        wxString id, type;
        EXPECT_EQ(DeviceLinkSaveProfilePage::FindServerProfileId(
                      server, wxString::FromUTF8(description), id),
                  0);
        EXPECT_FALSE(id.StartsWith(wxT("%")));
        EXPECT_EQ(DeviceLinkSaveProfilePage::GetServerProfileType(server, id, type), 0);
        EXPECT_EQ(type, wxString::FromUTF8(kind));
    }
}

} // namespace
} // namespace dltest
