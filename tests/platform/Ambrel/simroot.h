// A scratch simulation root for one test: $HALVO_SIM_ROOT points at a fresh
// folder while the fixture lives, and a random credential stands for the
// configured one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelcontrol.h"

// Keeps each test's simulated servers in a folder of their own: SetUp makes it, redirects the
// environment variable and empties the call log, and TearDown puts the variable back and deletes
// the folder. BasicState and Login share credential_, so Login succeeds once a state built by
// BasicState has been seeded, and its handle is what OpenColour takes. AnyFileContains and
// JoinedLog let a test search the disk and the log for text such as a leaked credential.
class SimRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ambrel-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char *old = std::getenv("HALVO_SIM_ROOT");
        if (old)
            saved_ = old, hadSaved_ = true;
        setenv("HALVO_SIM_ROOT", root_.c_str(), 1);
        std::random_device device;
        static const char digits[] = "0123456789abcdef";
        // Masking with 15 keeps four random bits per draw, so 32 digits carry 128 bits.
        for (int i = 0; i < 32; ++i)
            credential_ += digits[device() & 15];
        ambrel::ClearCallLog();
    }
    void TearDown() override
    {
        // hadSaved_ tells a variable that was set to an empty text from one that was not set at
        // all.
        if (hadSaved_)
            setenv("HALVO_SIM_ROOT", saved_.c_str(), 1);
        else
            unsetenv("HALVO_SIM_ROOT");
        // With an error_code, remove_all reports a failure instead of throwing out of the
        // teardown.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    // A reachable server with one device and the test credential.
    ambrel::ServerState BasicState() const
    {
        ambrel::ServerState state;
        ambrel::SetCredential(state, credential_);
        state.devices = {"Press1"};
        state.prettyDevices = {"Press One"};
        return state;
    }

    KVTM_Handle Login(const std::string &server)
    {
        KVTM_Handle handle = nullptr;
        EXPECT_EQ(KVTM_connectUTF8(server.c_str(), "admin", "SNL_client", credential_.c_str(), -1,
                                   5, &handle, 0),
                  AMBREL_OK);
        return handle;
    }

    COLR_Session OpenColour(KVTM_Handle handle, const char *device = "Press1")
    {
        COLR_Session session = nullptr;
        EXPECT_EQ(COLR_openSession(handle, device, "ICCM", "ADMIN", "de_DE", handle->userName,
                                   handle->password, &session, 0),
                  AMBREL_OK);
        return session;
    }

    static std::string ReadText(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    // Whether any file below the root holds `text`.
    bool AnyFileContains(const std::string &text) const
    {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
            if (entry.is_regular_file() && ReadText(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string JoinedLog() const
    {
        std::string all;
        for (const auto &line : ambrel::CallLog())
            all += line + "\n";
        return all;
    }

    std::string root_;
    std::string credential_;
    std::string saved_;
    bool hadSaved_ = false;
};
