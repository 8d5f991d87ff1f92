// Test scaffolding for the server client: a scratch folder holding the
// print-server state ($HALVO_SIM_ROOT), HOME and the configuration, one
// seeded server, and helpers to read the library's call log.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/init.h>

#include "norvane/core/serverclient.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/norvane/core/scratchfolder.h"

namespace servertest
{

// A made-up client credential, used only by these tests.
inline const std::string kCredential = "0123456789abcdef0123456789abcdef";
inline const wxString kServer = "alpha";

// Logs out every slot of a client (the client itself never does, so that
// the library's connection records would outlive the test).
inline void LogOutAll(norvane::CServerClient &client)
{
    for (int i = 0; i < norvane::CServerClient::kSlotCount; ++i)
        if (!client.GetSlotName(i).empty())
            client.Disconnect(client.GetSlotName(i));
}

// Exposes the login fields for the secrecy checks; logs out when destroyed.
class TestClient : public norvane::CServerClient
{
public:
    using norvane::CServerClient::CServerClient;
    ~TestClient() { LogOutAll(*this); }
    std::string Password(const wxString &server)
    {
        std::string user, password;
        GetLoginFields(GetSlot(server), user, password);
        return password;
    }
};

inline norvane::ServerClientSettings Settings()
{
    norvane::ServerClientSettings settings;
    settings.clientCredential = kCredential;
    settings.internalAddress = "10.0.0.1";
    return settings;
}

inline ambrel::ServerState BasicState()
{
    ambrel::ServerState state;
    ambrel::SetCredential(state, kCredential);
    state.devices = {"Dev1"};
    state.prettyDevices = {"Pretty Dev1"};
    return state;
}

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wxInitialize());
        ASSERT_FALSE(scratch_.path().empty());
        std::filesystem::create_directories(scratch_ / "sim");
        std::filesystem::create_directories(scratch_ / "home/.config");
        scratch_.SetEnv("HALVO_SIM_ROOT", scratch_ / "sim");
        scratch_.SetEnv("HOME", scratch_ / "home");
        scratch_.SetEnv("XDG_CONFIG_HOME", scratch_ / "home/.config");
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        ambrel::ClearCallLog();
    }
    void TearDown() override { wxUninitialize(); }

    static ambrel::ServerState State(const std::string &server = "alpha")
    {
        auto state = ambrel::ReadServer(server);
        EXPECT_TRUE(state.has_value());
        return state.value_or(ambrel::ServerState());
    }
    static void Update(const std::function<void(ambrel::ServerState &)> &change,
                       const std::string &server = "alpha")
    {
        ambrel::ServerState state = State(server);
        change(state);
        ASSERT_TRUE(ambrel::SeedServer(server, state));
    }

    // Call-log lines of one function.
    static std::vector<std::string> Calls(const std::string &function)
    {
        std::vector<std::string> out;
        for (const std::string &line : ambrel::CallLog())
            if (line.rfind(function + "(", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The function names of the call log, in order.
    static std::vector<std::string> Functions()
    {
        std::vector<std::string> out;
        for (const std::string &line : ambrel::CallLog())
            if (line.find('(') != std::string::npos) // not a result line ("F -> x")
                out.push_back(line.substr(0, line.find('(')));
        return out;
    }
    // The handles returned by the logins, in order ("conn#3").
    static std::vector<std::string> LoginHandles()
    {
        std::vector<std::string> out;
        const std::string mark = "KVTM_connectUTF8 -> ";
        for (const std::string &line : ambrel::CallLog())
            if (line.rfind(mark, 0) == 0)
                out.push_back(line.substr(mark.size()));
        return out;
    }
    static bool Contains(const std::string &text, const std::string &part)
    {
        return text.find(part) != std::string::npos;
    }

    testsupport::ScratchFolder scratch_;
};

} // namespace servertest
