// The login identity for profile work, read from the suite's settings.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "common-ui/profileconfig.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/serveridentity.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/norvane/core/scratchfolder.h"

namespace {

// Tests how the login identity is read from the settings file, one value at a time, and then used
// to connect. Each test starts in a scratch home folder that the environment points to, so
// settings written by one test do not reach another. WriteSettings fills the file and sets its
// mode, ReadServerIdentity turns it into five values, and the last test passes these to the
// connect call and examines the recorded log.
class ServerIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wxInitialize());
        ASSERT_FALSE(scratch_.path().empty());
        std::filesystem::create_directories(scratch_ / "home/.config");
        std::filesystem::create_directories(scratch_ / "sim");
        scratch_.SetEnv("HOME", scratch_ / "home");
        scratch_.SetEnv("XDG_CONFIG_HOME", scratch_ / "home/.config");
        scratch_.SetEnv("HALVO_SIM_ROOT", scratch_ / "sim");
        // The login test compares log[0] with its own connect call, so entries left by an earlier
        // test must be gone first.
        ambrel::ClearCallLog();
    }
    void TearDown() override { wxUninitialize(); }

    // Writes the values into the suite's settings file with `mode`.
    void WriteSettings(const std::map<wxString, wxString> &values, mode_t mode = 0600)
    {
        {
            // The inner block destroys the config object before chmod runs, so the mode is set
            // after the object's last chance to write. Keys not in `values` keep what an earlier
            // call stored.
            commonui::CProfileConfig config(norvane::ServerClientSettingsPath(), wxString());
            for (const auto &[key, value] : values)
                ASSERT_TRUE(config.WriteString("/Server/" + key, value));
        }
        ASSERT_EQ(chmod(norvane::ServerClientSettingsPath().fn_str(), mode), 0);
    }

    testsupport::ScratchFolder scratch_;
};

TEST_F(ServerIdentityTest, DefaultsWithoutSettings)
{
    const norvane::ServerIdentity identity = norvane::ReadServerIdentity();
    EXPECT_EQ(identity.client, "Halvo Merisol");
    EXPECT_EQ(identity.product, "LMR3.0");
    EXPECT_EQ(identity.version, "3.0.0.0");
    EXPECT_EQ(identity.timeout, 15);
    EXPECT_EQ(identity.retries, 1);
}

TEST_F(ServerIdentityTest, ValuesFromTheSettingsFileAndDefaultsForBadOnes)
{
    WriteSettings({{"ClientCredential", "0123456789abcdef0123456789abcdef"},
                   {"IdentityClient", "Halvo Merisol Plus"},
                   {"IdentityProduct", "LMR3.1"},
                   {"IdentityVersion", "3.1.0.0"},
                   {"IdentityTimeout", "30"},
                   {"IdentityRetries", "3"}});
    norvane::ServerIdentity expected{"Halvo Merisol Plus", "LMR3.1", "3.1.0.0", 30, 3};
    EXPECT_EQ(norvane::ReadServerIdentity(), expected);

    // Not a number, zero and negative counts, an empty text: defaults.
    WriteSettings({{"IdentityTimeout", "soon"}, {"IdentityRetries", "0"}, {"IdentityProduct", ""}});
    // The second write names only three keys, so client and version still come from the first one.
    // "soon" falls back to 15, "0" to 1 and the empty product to LMR3.0, each without affecting
    // the other values.
    expected = norvane::ServerIdentity{"Halvo Merisol Plus", "LMR3.0", "3.1.0.0", 15, 1};
    EXPECT_EQ(norvane::ReadServerIdentity(), expected);
    WriteSettings({{"IdentityRetries", "-2"}});
    EXPECT_EQ(norvane::ReadServerIdentity().retries, 1);
}

TEST_F(ServerIdentityTest, FileOthersMayReadGivesTheDefaults)
{
    // Mode 0644 lets group and others read the file, and then the whole file is ignored, not just
    // single values.
    WriteSettings({{"IdentityClient", "Someone Else"}, {"IdentityVersion", "9.9.9.9"}}, 0644);
    EXPECT_EQ(norvane::ReadServerIdentity(), norvane::ServerIdentity());
    // The same client name counts once the mode is 0600, which shows that the mode and not the
    // content caused the defaults above.
    WriteSettings({{"IdentityClient", "Someone Else"}}, 0600);
    EXPECT_EQ(norvane::ReadServerIdentity().client, "Someone Else");
}

// The identity logs in to a server that accepts it; the call log names the
// client and product but never the version.
TEST_F(ServerIdentityTest, LogsInWithoutTheVersionInTheLog)
{
    ambrel::ServerState state;
    state.users = {"Halvo Merisol"};
    state.devices = {"Press1"};
    // The accepted credential equals the default version, so the login succeeds only if the
    // identity's version is passed on unchanged.
    ambrel::SetCredential(state, "3.0.0.0");
    ASSERT_TRUE(ambrel::SeedServer("alpha", state));

    const norvane::ServerIdentity identity = norvane::ReadServerIdentity();
    KVTM_Handle handle = nullptr;
    ASSERT_EQ(KVTM_connectUTF8("alpha", identity.client.c_str(), identity.product.c_str(),
                               identity.version.c_str(), identity.timeout, identity.retries,
                               &handle, 0),
              AMBREL_OK);
    INIT_disconnect(handle, nullptr);
    const auto log = ambrel::CallLog();
    ASSERT_FALSE(log.empty());
    // The fourth argument appears as *** and the handle's address as a bare &, which keeps the
    // expected text the same from run to run.
    EXPECT_EQ(log[0], "KVTM_connectUTF8(\"alpha\", \"Halvo Merisol\", \"LMR3.0\", ***, 15, 1, &, 0)");
    // Covers the whole log, including whatever the disconnect recorded.
    for (const auto &line : log)
        EXPECT_EQ(line.find("3.0.0.0"), std::string::npos) << line;
}

} // namespace
