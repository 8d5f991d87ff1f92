// A private print server (the stand-in) with one customer job, and the
// program's job data provider logged in to it with its sessions open.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/kelpin/support/kelpinserver.h"
#include "tests/kelpin/src/Controller/controllertest.h"

namespace controllertest {

using kelpintest::kCustomerJob;
using kelpintest::kServer;

// SetUp only prepares the session and a local server state. A test adjusts that state and then
// calls Open, which seeds the server and logs in; TearDown disconnects.
class ServerTest : public WorkerTest
{
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        ambrel::ClearCallLog();
        kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
        // The session is a singleton that outlives each test, so the values are set anew here
        // instead of being inherited from the test before.
        session.SetJobId(kCustomerJob);
        session.SetServerIp(kServer);
        session.SetUserName("operator");
        session.SetPassword("s3cret");
        // Emptied so that the check at the end of Open proves a work job was made in this test.
        session.SetWorkJobId(wxString());
        session.SetServerName(wxT("press/Press1"));
        session.SetJobAttributesReady(false);
        session.SetServerVersionOk(true);
        session.SetCmykTheoreticalState(2);
        session.SetRgbTheoreticalState(2);
        session.SetPrinterTestData(false);
        session.SetInstrument(wxT("X-Rite i1Pro2"));

        // Defaults that name no simulation and leave the output profile to the media; derived
        // fixtures and tests overwrite single entries through Customer().
        state = kelpintest::CustomerServer({{"pdl", "PDF"},          {"title", "Brochure"},
                                            {"PageSize", "Letter"},  {"KVMediaType", "Plain"},
                                            {"KVSimulation", "SIMNONE"}, {"KVRGBOverride", "NONE"},
                                            {"KVOutProfile", "DEFAULT_MEDIA"}, {"KVSimSpeed", "Full"},
                                            {"KVColorRendDict", "Perceptual"}});
        // The printer's output profile (a CMYK profile Ghostscript ships).
        ambrel::ServerProfile output;
        output.id = "PPRESS";
        output.type = 3;
        output.descriptions[""] = "Press Output Profile";
        output.fileName = "press.icc";
        std::ifstream in("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
        output.bytes.assign(std::istreambuf_iterator<char>(in), {});
        // A missing file reads as no bytes, so this stops the test here instead of letting it run
        // with an empty profile.
        ASSERT_FALSE(output.bytes.empty());
        state.profiles.push_back(output);
    }

    void TearDown() override
    {
        // Also runs when a test never called Open or failed halfway through it.
        kelpin::JobDataProvider::Instance().Disconnect();
        kelpin::CVerifySession::Instance().SetJobAttributesReady(false);
        WorkerTest::TearDown();
    }

    // Refers into the local state, so changes count only if made before Open.
    ambrel::ServerJob &Customer() { return kelpintest::FindJob(state, kCustomerJob); }

    // Seeds the server, logs the program's provider in and waits for the
    // work job's attributes.
    void Open()
    {
        ASSERT_TRUE(ambrel::SeedServer(kServer, state));
        kelpin::JobDataProvider &provider = kelpin::JobDataProvider::Instance();
        kelpin::JobDataTiming timing;
        timing.attributeLimitMs = 5000;
        timing.transferStallMs = 5000;
        // Caps each pause at 5 ms: a requested 200 ms takes 5, which keeps the provider's polling
        // from slowing the tests.
        timing.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5))); };
        provider.SetTiming(timing);
        ASSERT_EQ(provider.Connect(), 0);
        ASSERT_EQ(provider.OpenSessions(), 0);
        // Waits at least 10 seconds (2000 times 5 ms) before giving up, since the attributes
        // arrive after OpenSessions has returned.
        for (int i = 0; i < 2000 && !kelpin::CVerifySession::Instance().IsJobAttributesReady(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(kelpin::CVerifySession::Instance().IsJobAttributesReady());
        ASSERT_FALSE(kelpin::CVerifySession::Instance().GetWorkJobId().empty());
        // Drops the login's calls, so that LogLines shows only what the test itself causes.
        ambrel::ClearCallLog();
    }

    // Reads the live server, including what the program changed there. ASSERT cannot be used in a
    // function that returns a value, hence the fallback to a default state.
    ambrel::ServerState Server() const
    {
        auto read = ambrel::ReadServer(kServer);
        EXPECT_TRUE(read.has_value());
        return read ? *read : ambrel::ServerState();
    }

    static std::vector<std::string> LogLines(const std::string &prefix)
    {
        std::vector<std::string> lines;
        // Searching backwards from position 0 can match only at the start of the line, so a prefix
        // found further in does not count.
        for (const std::string &line : ambrel::CallLog())
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // The content to seed, not a view of the server: it keeps its values when the server changes.
    ambrel::ServerState state;
};

} // namespace controllertest
