// Test scaffolding for the per-server managers and the printer list: the
// server-client scaffolding plus a private temporary folder ($TMPDIR), the
// session-management library's control folder, a captured message box and
// a server of its own per test (the library keeps its managers for the
// life of the process).
#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "common-ui/messagebox.h"
#include "platform/Trellan/trellancontrol.h"
#include "tests/norvane/core/serverclient_fixture.h"

namespace managertest
{

// A minimal ICC profile: header with its size and the 'acsp' signature, no
// tags; `mark` tells profiles apart.
inline std::string SmallIcc(char mark)
{
    std::string bytes(132, '\0');
    bytes[3] = static_cast<char>(132);
    bytes[8] = 2;
    bytes.replace(36, 4, "acsp");
    bytes[100] = mark;
    return bytes;
}

inline ambrel::ServerProfile Profile(const std::string &id, const std::string &description,
                                     char mark, bool exportable = true)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.type = 3;
    p.descriptions[""] = description;
    p.fileName = description + ".icc";
    const std::string bytes = SmallIcc(mark);
    p.bytes.assign(bytes.begin(), bytes.end());
    p.exportable = exportable;
    return p;
}

class ManagerTest : public servertest::ServerTest
{
protected:
    void SetUp() override
    {
        servertest::ServerTest::SetUp();
        std::filesystem::create_directories(scratch_ / "tmp");
        std::filesystem::create_directories(scratch_ / "sim/.libraries");
        scratch_.SetEnv("TMPDIR", scratch_ / "tmp");
        server_ = "p" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (char &c : server_)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        ambrel::ServerState state = servertest::BasicState();
        state.profiles = {Profile("P1", "Glossy", 1), Profile("P2", "Matte", 2),
                          Profile("P3", "Hidden", 3, false), Profile("P4", "Satin", 4)};
        state.profiles[1].factoryDefault = true;
        state.ppds["en_US"] = "*ShortNickName: \"English Printer\"\n";
        state.ppds["de_DE"] = "*ShortNickName: \"Deutscher Drucker\"\n";
        ASSERT_TRUE(ambrel::SeedServer(server_, state));
        trellan::ClearCallLog();
        previous_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                messages_.push_back(text);
                captions_.push_back(caption);
                styles_.push_back(style);
                return wxOK;
            });
    }
    void TearDown() override
    {
        commonui::SetMessageBoxHandler(previous_);
        servertest::ServerTest::TearDown();
    }

    void UpdateServer(const std::function<void(ambrel::ServerState &)> &change)
    {
        Update(change, server_);
    }

    // Lines of the session-management library's log that start with `call`.
    static std::vector<std::string> TrellanCalls(const std::string &call)
    {
        std::vector<std::string> out;
        for (const std::string &line : trellan::CallLog())
            if (line.rfind(call + "(", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::string server_;
    std::vector<wxString> messages_;
    std::vector<wxString> captions_;
    std::vector<long> styles_;
    commonui::MessageBoxHandler previous_;
};

} // namespace managertest
