// The calls of profile work with the server: the client identity, device
// lists, description look-ups, property groups, setting defaults, short and
// refused writes, failures on request, and a call log without secrets.
#include <cstring>
#include <functional>

#include "tests/platform/Ambrel/simroot.h"

namespace
{

// Plays through the calls of profile work against the simulated server and checks answers, stored
// state and the call log. SetUp seeds the accepted identity, four profiles and their properties
// but does not connect. Connect logs in, and OpenAll adds the colour and settings sessions that
// TearDown later closes. Between calls, Change edits the stored state, so the open sessions meet
// the new faults without being opened again.
const char kClient[] = "Halvo Merisol";
const char kProduct[] = "LMR3.0";
// The version is also the login's credential: SetUp passes it to SetCredential, and the last test
// looks for this very text in the log and the files.
const char kVersion[] = "3.0.0.0";

// Builds the least that passes for an ICC profile: the size in the first four bytes, highest byte
// first, and the signature "acsp" at offset 36. A size of 70000 is stored as 0, 1, 17, 112. The
// size must be at least 40, or the signature would be written past the end.
std::vector<std::uint8_t> Image(std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(size, 0);
    bytes[0] = size >> 24;
    bytes[1] = (size >> 16) & 255;
    bytes[2] = (size >> 8) & 255;
    bytes[3] = size & 255;
    std::memcpy(bytes.data() + 36, "acsp", 4);
    return bytes;
}

// Descriptions are keyed by locale, with an empty key for a text that names none. The type decides
// the kind that the ICC.ALL group reports: 1 is RGBSOURCE, 2 SIMULATION, 3 OUTPUT and 5
// DEVICELINK. The 132 bytes are the 128-byte ICC header and a tag count of zero.
ambrel::ServerProfile Profile(const std::string &id, int type,
                              std::map<std::string, std::string> descriptions)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.type = type;
    p.descriptions = std::move(descriptions);
    p.bytes = Image(132);
    return p;
}

class ProfileWorkTest : public SimRootTest
{
protected:
    // Leaves the connection to the tests, since some of them try other identities or a refused
    // login first.
    void SetUp() override
    {
        SimRootTest::SetUp();
        ambrel::ServerState state = BasicState();
        state.users = {kClient};
        ambrel::SetCredential(state, kVersion);
        state.profiles = {Profile("P1", 3, {{"", "Glossy"}}),
                          Profile("S1", 2, {{"en_US", "ISO Coated"}, {"de_DE", "ISO gestrichen"}}),
                          Profile("R1", 1, {{"", "sRGB"}}),
                          Profile("ICC00007", 5, {{"", "Link"}})};
        // The link joins simulation S1 to output P1. Here ids carry a leading "%", while the
        // profile list and the goal key below use them bare.
        state.colourProperties = {{"ICC.DEVICELINK.%ICC00007.SOURCE", "%S1"},
                                  {"ICC.DEVICELINK.%ICC00007.OUTPUT", "%P1"},
                                  {"ICC.OUTPUT.P1.GOAL", "goal"}};
        state.settings["OUTPUTPROFILE"] = {"P1"};
        state.labels["en_US"]["P1"] = "Glossy";
        ASSERT_TRUE(ambrel::SeedServer("srv", state));
    }
    // Closes in the reverse order of OpenAll, sessions before the connection they were opened on.
    // Null members are skipped, so a test that closes one itself must set it to null or open a new
    // one in its place.
    void TearDown() override
    {
        if (cldf_)
            CLDF_closeSession(cldf_, 0);
        if (colour_)
            COLR_closeSession(colour_, nullptr);
        if (handle_)
            INIT_disconnect(handle_, nullptr);
        SimRootTest::TearDown();
    }

    // Writes straight into handle_, so a second call replaces the connection that TearDown would
    // have closed.
    int Connect(const char *client = kClient, const char *version = kVersion)
    {
        return KVTM_connectUTF8("srv", client, kProduct, version, 15, 1, &handle_, 0);
    }
    // Connection, "ADMIN" colour session with an empty password and a
    // settings session, as profile work opens them.
    void OpenAll()
    {
        // A failed step ends this helper, which leaves the later members null for TearDown to
        // skip.
        ASSERT_EQ(Connect(), AMBREL_OK);
        ASSERT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "en_US", kClient, "",
                                   &colour_, 0),
                  AMBREL_OK);
        ASSERT_EQ(CLDF_openSession(handle_, "Press1", 0, 0, 0, 0, 0, &cldf_, 0), AMBREL_OK);
    }
    // Starts from the state as stored now, so whatever earlier calls wrote is kept and just the
    // edited fields differ. The server must have been seeded before, as SetUp does.
    static void Change(const std::function<void(ambrel::ServerState &)> &change)
    {
        ambrel::ServerState state = *ambrel::ReadServer("srv");
        change(state);
        ASSERT_TRUE(ambrel::SeedServer("srv", state));
    }
    // Takes over the list: the texts are copied first, then the list is freed, so the caller must
    // not use it again.
    static std::vector<std::string> Strings(char **list, int count)
    {
        std::vector<std::string> out(list, list + count);
        freeStringList(list, count);
        return out;
    }

    KVTM_Handle handle_ = nullptr;
    COLR_Session colour_ = nullptr;
    CLDF_Session cldf_ = nullptr;
};

TEST_F(ProfileWorkTest, IdentityLogsInAndRefusedIdentitiesGetNoConnection)
{
    struct Case {
        const char *name;
        const char *client;
        const char *version;
        bool refuse;
        int result;
    } const cases[] = {
        {"other version", kClient, "3.0.0.1", false, AMBREL_E_LOGIN},
        {"other client", "Halvo Other", kVersion, false, AMBREL_E_LOGIN},
        {"refused by the server", kClient, kVersion, true, AMBREL_E_LOGIN},
        {"accepted", kClient, kVersion, false, AMBREL_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Change([&](ambrel::ServerState &s) { s.faults.refuseLogin = c.refuse; });
        // Cleared in each round, so a handle left from an earlier case cannot pass for a new one.
        // The accepted case has to stay last: its connection serves the colour sessions below and
        // is closed by TearDown.
        handle_ = nullptr;
        EXPECT_EQ(Connect(c.client, c.version), c.result);
        EXPECT_EQ(handle_ != nullptr, c.result == AMBREL_OK);
    }
    // The colour session of profile work: role "ADMIN" and an empty
    // password; another role or password, or another user, is refused.
    COLR_Session s = nullptr;
    EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "USER", "en_US", kClient, "", &s, 0),
              AMBREL_E_LOGIN);
    EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "en_US", kClient, "x", &s, 0),
              AMBREL_E_LOGIN);
    EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "en_US", "admin", "", &s, 0),
              AMBREL_E_LOGIN);
    // Three refused opens in a row must leave the caller's pointer untouched or null.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "en_US", kClient, "", &colour_,
                               0),
              AMBREL_OK);
}

TEST_F(ProfileWorkTest, EmptyDeviceListIsAnError)
{
    ASSERT_EQ(Connect(), AMBREL_OK);
    // The fault runs first, while the device lists are still filled. The second round turns it off
    // and empties the lists for good; in the other order the fault would be tried on lists that
    // are already empty and prove nothing.
    for (const bool fault : {true, false}) {
        SCOPED_TRACE(fault);
        Change([&](ambrel::ServerState &s) {
            s.faults.noDevices = fault;
            if (!fault)
                s.devices.clear(), s.prettyDevices.clear();
        });
        // Markers that are neither null nor 0, so the checks below prove that the failing call
        // resets both outputs.
        char **list = reinterpret_cast<char **>(1);
        int count = -1;
        EXPECT_EQ(DEV_getPrettyDeviceNameList(handle_, &list, &count, 0), AMBREL_E_NO_DEVICE);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(ProfileWorkTest, DescriptionMapsToThePercentKey)
{
    OpenAll();
    // The answer is "%" and the profile id, whatever the kind of profile. A byte order mark at the
    // start of the description is ignored, but case counts: "Glossy" is found and "glossy" is not.
    // An empty text matches no profile, even though some descriptions have an empty locale.
    struct Case {
        std::string description;
        int result;
        std::string key;
    } const cases[] = {
        {"Glossy", AMBREL_OK, "%P1"},
        {"\xEF\xBB\xBFGlossy", AMBREL_OK, "%P1"},
        {"ISO gestrichen", AMBREL_OK, "%S1"}, // any locale
        {"\xEF\xBB\xBFLink", AMBREL_OK, "%ICC00007"},
        {"glossy", AMBREL_E_NOT_FOUND, ""},
        {"", AMBREL_E_NOT_FOUND, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        char *key = nullptr;
        EXPECT_EQ(ICCM_mapDescriptionToProfile(colour_, c.description.c_str(), &key, 0), c.result);
        // A null key counts as empty text, which lets the found and not found cases share one
        // check.
        EXPECT_EQ(key ? std::string(key) : std::string(), c.key);
        Ambrel_free(key);
    }
}

TEST_F(ProfileWorkTest, PropertyGroupsAsKeyValueEntries)
{
    OpenAll();
    char **list = nullptr;
    int count = 0;
    ASSERT_EQ(COLR_getProperties(colour_, "ICC.DEVICELINK", &list, &count, nullptr), AMBREL_OK);
    // Entries come back in key order: OUTPUT stands before SOURCE although it was seeded after it.
    EXPECT_EQ(Strings(list, count),
              (std::vector<std::string>{"ICC.DEVICELINK.%ICC00007.OUTPUT=%P1",
                                        "ICC.DEVICELINK.%ICC00007.SOURCE=%S1"}));
    // The kinds of all profiles follow the profile list.
    ASSERT_EQ(COLR_getProperties(colour_, "ICC.ALL", &list, &count, nullptr), AMBREL_OK);
    // None of these keys is among the seeded properties. They are worked out from the types in the
    // profile list, so P1 with type 3 reads as OUTPUT.
    EXPECT_EQ(Strings(list, count),
              (std::vector<std::string>{"ICC.ALL.%ICC00007.TYPE=DEVICELINK",
                                        "ICC.ALL.%P1.TYPE=OUTPUT", "ICC.ALL.%R1.TYPE=RGBSOURCE",
                                        "ICC.ALL.%S1.TYPE=SIMULATION"}));
    char *value = nullptr;
    ASSERT_EQ(COLR_getProperty(colour_, "ICC.ALL.%S1.TYPE", &value, nullptr), AMBREL_OK);
    EXPECT_STREQ(value, "SIMULATION");
    Ambrel_free(value);
    value = nullptr;
    // The key must carry the "%": the same profile without it is not found.
    EXPECT_EQ(COLR_getProperty(colour_, "ICC.ALL.S1.TYPE", &value, nullptr), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(value, nullptr);

    // A released link reads back released; an unknown prefix lists nothing.
    EXPECT_EQ(COLR_setProperty(colour_, "ICC.DEVICELINK.%ICC00007.SOURCE", "UNASSIGNED", nullptr),
              AMBREL_OK);
    // The prefix is matched as plain text and may end inside a word: ".S" picks SOURCE and leaves
    // out OUTPUT.
    ASSERT_EQ(COLR_getProperties(colour_, "ICC.DEVICELINK.%ICC00007.S", &list, &count, nullptr),
              AMBREL_OK);
    EXPECT_EQ(Strings(list, count),
              (std::vector<std::string>{"ICC.DEVICELINK.%ICC00007.SOURCE=UNASSIGNED"}));
    // An empty group is a success with count 0, unlike a single missing property, which is
    // AMBREL_E_NOT_FOUND.
    ASSERT_EQ(COLR_getProperties(colour_, "ICC.NONE", &list, &count, nullptr), AMBREL_OK);
    EXPECT_EQ(count, 0);
    freeStringList(list, count);
}

TEST_F(ProfileWorkTest, DefaultsAreKeptOnlyWhenSaved)
{
    OpenAll();
    EXPECT_EQ(CLDF_setCurrentKey_setDefaultValue(cldf_, "OUTPUTPROFILE", "P1", 0), AMBREL_OK);
    EXPECT_EQ(CLDF_setCurrentKey_setDefaultValue(cldf_, "CMYKSIMPROFILE", nullptr, 0),
              AMBREL_E_ARGUMENT);
    // Closing without CLDF_saveSettings drops the default that was accepted above, so the server's
    // defaults must still be empty.
    CLDF_closeSession(cldf_, 0);
    cldf_ = nullptr;
    EXPECT_TRUE(ambrel::ReadServer("srv")->defaultSettings.empty());

    ASSERT_EQ(CLDF_openSession(handle_, "Press1", 0, 0, 0, 0, 0, &cldf_, 0), AMBREL_OK);
    EXPECT_EQ(CLDF_setCurrentKey_setDefaultValue(cldf_, "OUTPUTPROFILE", "P1", 0), AMBREL_OK);
    EXPECT_EQ(CLDF_setCurrentKey_setDefaultValue(cldf_, "CMYKSIMPROFILE", "S1", 0), AMBREL_OK);
    // A later default for the same key replaces the earlier one, so the save keeps P2 and not P1.
    // P2 is not in the setting's value list, and the call takes it all the same.
    EXPECT_EQ(CLDF_setCurrentKey_setDefaultValue(cldf_, "OUTPUTPROFILE", "P2", 0), AMBREL_OK);
    // Unsaved defaults do not read back.
    char *value = nullptr;
    EXPECT_EQ(CLDF_getDefaultValue(cldf_, "OUTPUTPROFILE", &value, 0), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(CLDF_saveSettings(cldf_, 0), AMBREL_OK);
    const std::map<std::string, std::string> expected = {{"CMYKSIMPROFILE", "S1"},
                                                         {"OUTPUTPROFILE", "P2"}};
    // Compares the whole map, so a stray entry fails as well as a missing one. The refused null
    // value and the dropped session must have left no trace.
    EXPECT_EQ(ambrel::ReadServer("srv")->defaultSettings, expected);
    // Saved ones do, in any session.
    CLDF_closeSession(cldf_, 0);
    // A fresh session has no pending defaults of its own, so P2 can only come from what was saved.
    ASSERT_EQ(CLDF_openSession(handle_, "Press1", 0, 0, 0, 0, 0, &cldf_, 0), AMBREL_OK);
    ASSERT_EQ(CLDF_getDefaultValue(cldf_, "OUTPUTPROFILE", &value, 0), AMBREL_OK);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "P2");
    Ambrel_free(value);
    // The text was just freed; clearing the pointer keeps the null check below from looking at the
    // old address.
    value = nullptr;
    EXPECT_EQ(CLDF_getDefaultValue(cldf_, "RGBSOURCEPROFILE", &value, 0), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(value, nullptr);
    // The setting's value list is not changed by a default.
    EXPECT_EQ(ambrel::ReadServer("srv")->settings.at("OUTPUTPROFILE"),
              std::vector<std::string>{"P1"});
}

TEST_F(ProfileWorkTest, ShortAndZeroWritesAreAnsweredAsTaken)
{
    OpenAll();
    // Larger than the piece of 65536 bytes written below, so even the whole piece leaves 4464
    // bytes of the size given in the header unwritten.
    const std::vector<std::uint8_t> image = Image(70000);
    struct Case {
        const char *name;
        // 0 sets no limit, as the first case shows by taking all 65536 bytes.
        int maxWriteBytes;
        bool zeroWrites;
        int written;
    } const cases[] = {
        {"whole piece", 0, false, 65536},
        {"short", 1000, false, 1000},
        {"zero", 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets both faults in each round, so the limit of 1000 from the second case does not carry
        // over into the third.
        Change([&](ambrel::ServerState &s) {
            s.faults.maxWriteBytes = c.maxWriteBytes;
            s.faults.zeroWrites = c.zeroWrites;
        });
        ICCM_Profile profile{};
        ASSERT_EQ(ICCM_createProfile(colour_, 5, "L", "L.icc", &profile, 0), AMBREL_OK);
        int written = -1;
        // A short write, even one of 0 bytes, still answers AMBREL_OK. The caller has to go by
        // written to know how much was taken and where to go on.
        EXPECT_EQ(ICCM_writeProfile(&profile, image.data(), 65536, &written, 0), AMBREL_OK);
        EXPECT_EQ(written, c.written);
        char *id = nullptr;
        // Not the whole image: closing builds no profile.
        EXPECT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_E_PROFILE);
        EXPECT_EQ(id, nullptr);
    }
    // Three profiles were begun and none was completed, so the four from SetUp are all there is.
    EXPECT_EQ(ambrel::ReadServer("srv")->profiles.size(), 4u);
}

// Every call of profile work fails on request with the code asked for,
// after it was logged, and changes nothing.
TEST_F(ProfileWorkTest, CallsFailOnRequest)
{
    OpenAll();
    // Opened before any failure is asked for, because the write case needs a profile in progress
    // and the end of the test completes this same one.
    ICCM_Profile open{};
    ASSERT_EQ(ICCM_createProfile(colour_, 5, "L", "L.icc", &open, 0), AMBREL_OK);
    const std::vector<std::uint8_t> image = Image(132);
    struct Case {
        // This name selects the call that is to fail and is also the name expected at the start of
        // its log entry.
        const char *function;
        int code;
        std::function<int()> call;
    };
    // The codes differ from what these calls would answer by themselves here, so a matching result
    // shows that the request was followed. For example, CLDF_getDefaultValue would say
    // AMBREL_E_NOT_FOUND, as no default is saved, and is asked for AMBREL_E_UNREACHABLE.
    const Case cases[] = {
        {"KVTM_connectUTF8", AMBREL_E_LOGIN,
         [&] {
             // Uses a handle of its own, so the fixture's connection is not overwritten.
             KVTM_Handle h = nullptr;
             const int rc = KVTM_connectUTF8("srv", kClient, kProduct, kVersion, 15, 1, &h, 0);
             EXPECT_EQ(h, nullptr);
             return rc;
         }},
        {"DEV_getPrettyDeviceNameList", AMBREL_E_NO_DEVICE,
         [&] {
             char **list = nullptr;
             int count = 0;
             return DEV_getPrettyDeviceNameList(handle_, &list, &count, 0);
         }},
        {"COLR_openSession", AMBREL_E_REFUSED,
         [&] {
             COLR_Session s = nullptr;
             return COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "en_US", kClient, "",
                                     &s, 0);
         }},
        {"COLR_getProperties", AMBREL_E_NOT_FOUND,
         [&] {
             char **list = nullptr;
             int count = 0;
             return COLR_getProperties(colour_, "ICC.ALL", &list, &count, nullptr);
         }},
        {"COLR_setProperty", AMBREL_E_IO,
         [&] { return COLR_setProperty(colour_, "ICC.X", "1", nullptr); }},
        {"ICCM_mapDescriptionToProfile", AMBREL_E_NOT_FOUND,
         [&] {
             char *key = nullptr;
             return ICCM_mapDescriptionToProfile(colour_, "Glossy", &key, 0);
         }},
        {"ICCM_createProfile", AMBREL_E_REFUSED,
         [&] {
             ICCM_Profile p{};
             const int rc = ICCM_createProfile(colour_, 5, "L", "L.icc", &p, 0);
             // A refused create must leave the caller's zeroed structure as it was, here checked
             // on one field.
             EXPECT_EQ(p.word2, 0);
             return rc;
         }},
        {"ICCM_writeProfile", AMBREL_E_IO,
         [&] {
             int written = -1;
             return ICCM_writeProfile(&open, image.data(), 132, &written, 0);
         }},
        {"CLDF_openSession", AMBREL_E_UNREACHABLE,
         [&] {
             CLDF_Session s = nullptr;
             return CLDF_openSession(handle_, "Press1", 0, 0, 0, 0, 0, &s, 0);
         }},
        {"CLDF_setCurrentKey", AMBREL_E_NOT_FOUND,
         [&] { return CLDF_setCurrentKey(cldf_, "OUTPUTPROFILE", 0); }},
        {"CLDF_setCurrentKey_setDefaultValue", AMBREL_E_HANDLE,
         [&] { return CLDF_setCurrentKey_setDefaultValue(cldf_, "OUTPUTPROFILE", "P1", 0); }},
        {"CLDF_saveSettings", AMBREL_E_IO, [&] { return CLDF_saveSettings(cldf_, 0); }},
        {"CLDF_getDefaultValue", AMBREL_E_UNREACHABLE,
         [&] {
             char *value = nullptr;
             const int rc = CLDF_getDefaultValue(cldf_, "OUTPUTPROFILE", &value, 0);
             EXPECT_EQ(value, nullptr);
             return rc;
         }},
        {"L10N_openSession", AMBREL_E_UNREACHABLE,
         [&] {
             L10N_Session s = nullptr;
             return L10N_openSession(handle_, "Press1", "en_US", "UTF8", &s, 0);
         }},
    };
    // Taken before the first request and compared after each case, so a change made by any failing
    // call shows up.
    const ambrel::ServerState before = *ambrel::ReadServer("srv");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        // Replaces the whole list, so one function fails at a time and the request of the case
        // before is gone.
        Change([&](ambrel::ServerState &s) { s.faults.failCalls = {{c.function, c.code}}; });
        // Cleared after Change and right before the call, so the first entry belongs to the call
        // under test.
        ambrel::ClearCallLog();
        EXPECT_EQ(c.call(), c.code);
        const auto log = ambrel::CallLog();
        ASSERT_FALSE(log.empty());
        // rfind with position 0 tests how the entry starts. The "(" is needed because
        // CLDF_setCurrentKey is also the beginning of CLDF_setCurrentKey_setDefaultValue.
        EXPECT_EQ(log[0].rfind(std::string(c.function) + "(", 0), 0u) << log[0];
        ambrel::ServerState after = *ambrel::ReadServer("srv");
        // The request itself is part of the stored state, so it is taken out before the
        // comparison.
        after.faults.failCalls.clear();
        EXPECT_EQ(after, before);
    }
    // The failed opens must not add to the count, and neither the connection nor the profile in
    // progress is part of it.
    EXPECT_EQ(ambrel::OpenSessionCount(), 2); // the colour and settings sessions only
    // Without the request the write goes through again.
    Change([&](ambrel::ServerState &s) { s.faults.failCalls.clear(); });
    int written = 0;
    // The failed write must have taken no bytes: all 132 still fit now, and the close then accepts
    // the image as complete and gives an id.
    EXPECT_EQ(ICCM_writeProfile(&open, image.data(), 132, &written, 0), AMBREL_OK);
    EXPECT_EQ(written, 132);
    char *id = nullptr;
    EXPECT_EQ(ICCM_closeProfile(&open, &id, 0), AMBREL_OK);
    Ambrel_free(id);
}

// A whole profile-work conversation keeps the login's version out of the
// call log and the server's files.
TEST_F(ProfileWorkTest, LogHoldsNoCredential)
{
    // The login happens in here, so this line already produces the log entry that is checked at
    // the end.
    OpenAll();
    char **names = nullptr;
    int count = 0;
    ASSERT_EQ(DEV_getPrettyDeviceNameList(handle_, &names, &count, 0), AMBREL_OK);
    freeStringList(names, count);
    L10N_Session labels = nullptr;
    ASSERT_EQ(L10N_openSession(handle_, "Press1", "en_US", "UTF8", &labels, 0), AMBREL_OK);
    char *label = nullptr;
    EXPECT_EQ(L10N_getString(labels, "P1", &label, 0), AMBREL_OK);
    EXPECT_STREQ(label, "Glossy");
    Ambrel_free(label);
    L10N_closeSession(labels, 0);
    char *key = nullptr;
    EXPECT_EQ(ICCM_mapDescriptionToProfile(colour_, "Glossy", &key, 0), AMBREL_OK);
    Ambrel_free(key);
    EXPECT_EQ(CLDF_setCurrentKey_setDefaultValue(cldf_, "OUTPUTPROFILE", "P1", 0), AMBREL_OK);
    EXPECT_EQ(CLDF_saveSettings(cldf_, 0), AMBREL_OK);

    const std::string log = JoinedLog();
    // Client and product stay readable in the log; the version, the fourth argument, is replaced
    // by ***.
    EXPECT_NE(log.find("KVTM_connectUTF8(\"srv\", \"Halvo Merisol\", \"LMR3.0\", ***, 15, 1"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kVersion), std::string::npos) << log;
    // SetUp handed this version to SetCredential and seeded the result, so the stored state must
    // not hold it as plain text either.
    EXPECT_FALSE(AnyFileContains(kVersion));
}

} // namespace
