// The session's calibration data set and temporary profile on the stand-in
// print server, reached through the session-management library.
#include <cstring>

#include "engine/calib/dset.h"
#include "norvane/core/matchsession.h"
#include "tests/norvane/core/managers_fixture.h"

using norvane::CMatchSession;

namespace
{

class TempProfileTest : public managertest::ManagerTest
{
protected:
    void SetUp() override
    {
        managertest::ManagerTest::SetUp();
        CMatchSession &session = CMatchSession::Instance();
        session.SetSessionName("S");
        session.SetWorkflowMode(0);
        session.SetTempProfile(server_, "");
        session.SetCalibSetId(server_, "");
        session.SetOutputProfile(server_, "");
        // New server profiles get ids after the seeded ones.
        UpdateServer([](ambrel::ServerState &s) { s.nextProfileNumber = 100; });
        ASSERT_EQ(DSET_create(&measured_), 0);
        measured_->description = strdup("measured");
    }
    void TearDown() override
    {
        DSET_destroy(measured_);
        CMatchSession::Instance().SetWorkflowMode(0);
        managertest::ManagerTest::TearDown();
    }
    int Create(wxString &name)
    {
        return client_.CreateTempProfileWithMeasurements(server_, measured_, nullptr, 7, 1, name);
    }
    std::vector<std::string> Descriptions()
    {
        std::vector<std::string> out;
        for (const auto &p : State(server_).profiles)
            out.push_back(p.descriptions.at(""));
        return out;
    }
    const ambrel::ServerProfile *Find(const ambrel::ServerState &state, const std::string &d)
    {
        for (const auto &p : state.profiles)
            if (p.descriptions.count("") && p.descriptions.at("") == d)
                return &p;
        return nullptr;
    }

    servertest::TestClient client_{servertest::Settings()};
    dset *measured_ = nullptr;
};

TEST_F(TempProfileTest, NewTemporaryProfileTakesTheSmallestFreeNumber)
{
    struct Case {
        std::vector<std::string> present;
        const char *expected;
    } cases[] = {{{"S_temp1", "S_temp2"}, "S_temp3"},
                 {{"S_temp2"}, "S_temp1"},
                 {{}, "S_temp1"},
                 {{"s_temp1", "S", "S_temp1 "}, "S_temp1"},
                 {{"S_temp2", "S_temp1", "S_temp4"}, "S_temp3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        UpdateServer([&](ambrel::ServerState &s) {
            s.profiles.resize(4);
            int n = 10;
            for (const std::string &d : c.present)
                s.profiles.push_back(managertest::Profile("P" + std::to_string(n++), d, 9));
        });
        wxString name;
        ASSERT_EQ(Create(name), 0);
        ASSERT_FALSE(name.empty());
        CMatchSession &session = CMatchSession::Instance();
        EXPECT_EQ(session.GetCalibSetId(server_), name);
        EXPECT_EQ(session.GetTempProfile(server_), c.expected);
        const ambrel::ServerState state = State(server_);
        EXPECT_TRUE(state.dataSets.count(std::string(name.utf8_str())));
        const ambrel::ServerProfile *made = Find(state, c.expected);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->fileName, std::string(c.expected) + ".icc");
        // A copy of the factory default, linked to the measurements.
        EXPECT_EQ(made->bytes, state.profiles[1].bytes);
        EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT." + made->id + ".MEAS"),
                  std::string(name.utf8_str()));
    }
}

TEST_F(TempProfileTest, UpdateModeOnlyLinksTheExistingOutputProfile)
{
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(3);
    session.SetOutputProfile(server_, "Satin");
    const auto before = Descriptions();
    wxString name;
    ASSERT_EQ(Create(name), 0);
    EXPECT_EQ(Descriptions(), before); // nothing created
    ambrel::ServerState state = State(server_);
    std::vector<std::string> links;
    for (const auto &[key, value] : state.colourProperties)
        if (key.size() > 5 && key.compare(key.size() - 5, 5, ".MEAS") == 0)
            links.push_back(key + "=" + value);
    EXPECT_EQ(links, std::vector<std::string>{"ICC.OUTPUT.P4.MEAS=" + std::string(name.utf8_str())});
    EXPECT_EQ(session.GetCalibSetId(server_), name);

    // No output profile of the stored name: the data set only.
    session.SetTempProfile(server_, "");
    session.SetOutputProfile(server_, "satin");
    ASSERT_EQ(Create(name), 0);
    EXPECT_EQ(Descriptions(), before);
    EXPECT_TRUE(session.GetTempProfile(server_).empty());
    EXPECT_EQ(session.GetCalibSetId(server_), name);
    EXPECT_TRUE(State(server_).dataSets.count(std::string(name.utf8_str())));

    // Deleting in this mode removes the data set but no profile.
    ASSERT_EQ(client_.DeleteTempProfileAndMeasurements(server_), 0);
    EXPECT_EQ(Descriptions(), before);
    EXPECT_FALSE(State(server_).dataSets.count(std::string(name.utf8_str())));
}

TEST_F(TempProfileTest, DeletionRemovesTheRecordedTemporaryProfileAndDataSet)
{
    UpdateServer([](ambrel::ServerState &s) {
        s.profiles.push_back(managertest::Profile("P20", "S", 5));
        s.profiles.push_back(managertest::Profile("P21", "S_temp1", 6));
    });
    wxString name;
    ASSERT_EQ(Create(name), 0);
    ASSERT_EQ(CMatchSession::Instance().GetTempProfile(server_), "S_temp2");
    ASSERT_EQ(client_.DeleteTempProfileAndMeasurements(server_), 0);
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Glossy", "Matte", "Hidden", "Satin", "S",
                                                        "S_temp1"}));
    EXPECT_FALSE(State(server_).dataSets.count(std::string(name.utf8_str())));

    // Nothing recorded: the profile named like the session goes; a data set
    // that is gone makes the answer -1 but the profile is still removed.
    CMatchSession::Instance().SetTempProfile(server_, "");
    EXPECT_EQ(client_.DeleteTempProfileAndMeasurements(server_), -1);
    EXPECT_EQ(Descriptions(),
              (std::vector<std::string>{"Glossy", "Matte", "Hidden", "Satin", "S_temp1"}));
}

TEST_F(TempProfileTest, DeleteServerProfileRemovesOnlyTheFirstOfADuplicatedDescription)
{
    UpdateServer([](ambrel::ServerState &s) {
        s.profiles.push_back(managertest::Profile("P30", "Dup", 5));
        s.profiles.push_back(managertest::Profile("P31", "Dup", 6));
    });
    client_.DeleteServerProfile(server_, "Dup");
    const ambrel::ServerState state = State(server_);
    ASSERT_EQ(state.profiles.size(), 5u);
    EXPECT_EQ(state.profiles.back().id, "P31");
    client_.DeleteServerProfile(server_, "dup"); // exact match only
    EXPECT_EQ(State(server_).profiles.size(), 5u);
}

TEST_F(TempProfileTest, RefusedColourSessionCreatesNothing)
{
    UpdateServer([](ambrel::ServerState &s) { s.faults.refuseColourSession = true; });
    wxString name;
    EXPECT_EQ(Create(name), -1);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(State(server_).dataSets.empty());
    EXPECT_TRUE(CMatchSession::Instance().GetCalibSetId(server_).empty());
    EXPECT_EQ(client_.DeleteTempProfileAndMeasurements(server_), -1);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

} // namespace
