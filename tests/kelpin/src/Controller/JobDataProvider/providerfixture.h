// A private print server (the stand-in under a scratch $HALVO_SIM_ROOT), a
// private HOME, the session model set up for one customer job, and a
// provider whose pauses are recorded and shortened.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "kelpin/src/Model/verifysession.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/kelpin/support/kelpinserver.h"
#include "tests/norvane/core/scratchfolder.h"

namespace jobdatatest {

inline wxString W(const std::string &text) { return wxString::FromUTF8(text.c_str()); }
inline std::string U(const wxString &text) { return std::string(text.utf8_str()); }

using kelpintest::kCustomerJob;
using kelpintest::kServer;

// A PPD with a short nick name and three paper sizes below the default line.
inline std::string PpdText(bool withNickName = true)
{
    std::string text = "*PPD-Adobe: \"4.3\"\n";
    if (withNickName)
        text += "*ShortNickName: \"Halvo Press 9\"\n";
    text += "*DefaultPaperDimension: Letter\n"
            "*PaperDimension A5/A5 148x210: \"420 595\"\n"
            "*PaperDimension Tabloid/Ledger: \"792 1224\"\n"
            "*PaperDimension Tabloid/Ledger: \"500 700\"\n";
    return text;
}

class ProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
        scratch.SetEnv("XDG_DOCUMENTS_DIR", scratch / "home/Documents");
        scratch.SetEnv("HALVO_SIM_ROOT", scratch / "sim");
        ASSERT_EQ(system(("mkdir -p '" + scratch / "home" + "' '" + scratch / "sim" + "'").c_str()),
                  0);
        ambrel::ClearCallLog();

        kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
        session.SetJobId(kCustomerJob);
        session.SetServerIp(kServer);
        session.SetUserName("operator");
        session.SetLanguageId(wxString());
        session.SetPassword("s3cret");
        session.SetWorkJobId(wxString());
        session.SetServerName(wxString());
        session.SetJobTitle(wxString());
        session.SetMediaType(wxString());
        session.SetPageSize(wxString());
        session.SetSelectedMedia(wxString());
        session.SetJobAttributesReady(false);
        session.SetMixedMedia(false);
        session.SetPageKind(0);
        session.SetServerVersionOk(true);
        session.SetCmykTheoreticalState(2);
        session.SetRgbTheoreticalState(2);

        state = BasicState();
    }

    void TearDown() override
    {
        provider.reset();
        kelpin::CVerifySession::Instance().SetJobAttributesReady(false);
    }

    static ambrel::ServerState BasicState()
    {
        return kelpintest::CustomerServer({{"pdl", "PDF"}, {"title", "Brochure"}, {"PageSize", "Letter"},
                                           {"KVMediaType", "Plain"}},
                                          PpdText());
    }

    ambrel::ServerJob &Customer() { return kelpintest::FindJob(state, kCustomerJob); }

    void Seed() { ASSERT_TRUE(ambrel::SeedServer(kServer, state)); }

    // A provider whose pauses are recorded and last at most 2 ms.
    kelpin::JobDataProvider &MakeProvider()
    {
        provider = std::make_unique<kelpin::JobDataProvider>();
        kelpin::JobDataTiming timing;
        timing.attributeLimitMs = 3000;
        timing.transferStallMs = 2000;
        timing.sleep = [this](int ms) {
            sleeps.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2)));
        };
        provider->SetTiming(timing);
        return *provider;
    }

    // Seeds the server, logs in and opens the sessions; the result of
    // OpenSessions.
    int Open()
    {
        Seed();
        kelpin::JobDataProvider &p = MakeProvider();
        EXPECT_EQ(p.Connect(), 0);
        return p.OpenSessions();
    }

    ambrel::ServerState Server() const
    {
        auto read = ambrel::ReadServer(kServer);
        EXPECT_TRUE(read.has_value());
        return read ? *read : ambrel::ServerState();
    }

    // The job points into `s`: a state read for the call (Server()) would be
    // gone before the job is used, so that form does not compile.
    static const ambrel::ServerJob *FindJob(const ambrel::ServerState &s, const std::string &id)
    {
        for (const ambrel::ServerJob &job : s.jobs)
            if (job.id == id)
                return &job;
        return nullptr;
    }
    static const ambrel::ServerJob *FindJob(ambrel::ServerState &&, const std::string &) = delete;

    static std::string Attribute(const ambrel::ServerJob *job, const std::string &key)
    {
        if (job == nullptr)
            return "<no job>";
        auto found = job->attributes.find(key);
        return found == job->attributes.end() ? "<unset>" : found->second;
    }

    // Call-log lines that start with `prefix`.
    static std::vector<std::string> LogLines(const std::string &prefix)
    {
        std::vector<std::string> lines;
        for (const std::string &line : ambrel::CallLog())
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Whether the call log sets `key` on `job` (any value).
    static bool LogSets(const std::string &job, const std::string &key)
    {
        const std::string needle = "\"" + job + "\", \"" + key + "\",";
        for (const std::string &line : LogLines("JOBM_setJobAttribute("))
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }

    testsupport::ScratchFolder scratch;
    ambrel::ServerState state;
    std::vector<int> sleeps;
    std::unique_ptr<kelpin::JobDataProvider> provider;
};

} // namespace jobdatatest
