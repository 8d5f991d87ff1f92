// The session's calibration data set and temporary profile on the stand-in
// print server, reached through the session-management library.
#include <cstring>
#include <functional>
#include <map>

#include <wx/log.h>

#include "engine/calib/dset.h"
#include "norvane/core/matchsession.h"
#include "platform/Trellan/trellancontrol.h"
#include "tests/norvane/core/managers_fixture.h"

using norvane::CMatchSession;

namespace
{

// Creates, replaces and deletes a session's temporary profile and calibration data set through
// client_, then compares what the server holds with what CMatchSession has recorded. A creation
// stores measured_ as a data set, makes or picks a profile and links the two by the property
// ICC.OUTPUT.<id>.MEAS; deletion and replacement work from the recorded or given names. The
// session is one object shared by all tests, so SetUp clears its records for server_. Workflow
// mode 0 makes a new "S_temp<n>" profile, while mode 3 links the output profile already installed.
// The server starts with four profiles, Glossy, Matte, Hidden and Satin, where Satin is P4.
class TempProfileTest : public managertest::ManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since server_ and its seeded state are used by the lines
        // below.
        managertest::ManagerTest::SetUp();
        CMatchSession &session = CMatchSession::Instance();
        session.SetSessionName("S");
        session.SetWorkflowMode(0);
        // Empty records mean that nothing has been created yet; a name left by an earlier test
        // would otherwise be taken for this test's own.
        session.SetTempProfile(server_, "");
        session.SetCalibSetId(server_, "");
        session.SetOutputProfile(server_, "");
        // New server profiles get ids after the seeded ones.
        UpdateServer([](ambrel::ServerState &s) { s.nextProfileNumber = 100; });
        // The set is handed to every creation of the test and stays owned by the fixture, which
        // destroys it in TearDown.
        ASSERT_EQ(DSET_create(&measured_), 0);
        measured_->description = strdup("measured");
    }
    void TearDown() override
    {
        DSET_destroy(measured_);
        // The session outlives the test, so the update mode set by some tests must not reach the
        // next one.
        CMatchSession::Instance().SetWorkflowMode(0);
        managertest::ManagerTest::TearDown();
    }
    int Create(wxString &name)
    {
        // On success name receives the name of the stored data set; on failure it stays empty.
        // Other tests pass the text "DESC=S" in place of the 7, and that form also reports a
        // missing output profile in mode 3, as -3.
        return client_.CreateTempProfileWithMeasurements(server_, measured_, nullptr, 7, 1, name);
    }
    std::vector<std::string> Descriptions()
    {
        // Keeps the server's order. The lookup throws for a profile that has no description under
        // the empty locale, so tests that seed one compare the profiles themselves.
        std::vector<std::string> out;
        for (const auto &p : State(server_).profiles)
            out.push_back(p.descriptions.at(""));
        return out;
    }
    const ambrel::ServerProfile *Find(const ambrel::ServerState &state, const std::string &d)
    {
        // The comparison is exact, including case and trailing blanks. Profiles without a
        // description under the empty locale are passed over, and the first match wins.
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
    // The number is the smallest n from 1 for which no profile is called exactly "S_temp<n>". With
    // 1, 2 and 4 taken, in whatever order, the answer is 3; with only 2 taken it is 1. Names that
    // differ in case or by a trailing blank do not occupy a number.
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
            // Cuts the list back to the four seeded profiles, dropping those of the case before.
            // The added ones get ids from P10 on, well below the 100 where the server's own
            // numbering starts.
            s.profiles.resize(4);
            int n = 10;
            for (const std::string &d : c.present)
                s.profiles.push_back(managertest::Profile("P" + std::to_string(n++), d, 9));
        });
        wxString name;
        ASSERT_EQ(Create(name), 0);
        ASSERT_FALSE(name.empty());
        CMatchSession &session = CMatchSession::Instance();
        // The name handed to the caller and the one recorded in the session must agree, because a
        // later deletion finds the data set by the record.
        EXPECT_EQ(session.GetCalibSetId(server_), name);
        EXPECT_EQ(session.GetTempProfile(server_), c.expected);
        const ambrel::ServerState state = State(server_);
        EXPECT_TRUE(state.dataSets.count(std::string(name.utf8_str())));
        const ambrel::ServerProfile *made = Find(state, c.expected);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->fileName, std::string(c.expected) + ".icc");
        // A copy of the factory default, linked to the measurements.
        EXPECT_EQ(made->bytes, state.profiles[1].bytes);
        // The link is keyed by the profile's id, not by its description, and its value is the data
        // set's name.
        EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT." + made->id + ".MEAS"),
                  std::string(name.utf8_str()));
    }
}

TEST_F(TempProfileTest, UpdateModeOnlyLinksTheExistingOutputProfile)
{
    CMatchSession &session = CMatchSession::Instance();
    // In this mode the creation stores the data set and links it to the profile named below,
    // without making a profile.
    session.SetWorkflowMode(3);
    session.SetOutputProfile(server_, "Satin");
    const auto before = Descriptions();
    wxString name;
    ASSERT_EQ(Create(name), 0);
    EXPECT_EQ(Descriptions(), before); // nothing created
    ambrel::ServerState state = State(server_);
    std::vector<std::string> links;
    // Collects every measurement link on the server, so that a link written to a wrong profile is
    // caught as well as a missing one. The length check keeps the start position of the comparison
    // from wrapping below zero.
    for (const auto &[key, value] : state.colourProperties)
        if (key.size() > 5 && key.compare(key.size() - 5, 5, ".MEAS") == 0)
            links.push_back(key + "=" + value);
    EXPECT_EQ(links, std::vector<std::string>{"ICC.OUTPUT.P4.MEAS=" + std::string(name.utf8_str())});
    EXPECT_EQ(session.GetCalibSetId(server_), name);

    // No output profile of the stored name: the data set only.
    session.SetTempProfile(server_, "");
    // Lower case on purpose: the stored name is matched exactly, so "satin" does not find Satin.
    // This form of the creation still answers 0 and keeps the data set.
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
    // S_temp1 is taken, so the creation below gets S_temp2, and the deletion has both a profile
    // named like the session and a lower number to leave alone.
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

    // Only a temporary profile of this session ("S_temp<n>") goes: with
    // nothing recorded, or another name recorded, no profile is deleted,
    // not even the one named like the session (the data set that is gone
    // makes the answer -1).
    const std::vector<std::string> others = {"S_temp", "S_temp1x", "T_temp1", "s_temp1", "_temp1",
                                             "S_temp-1"};
    // Each name misses the pattern in one way: no number, text after the number, another session
    // name, other case, no session name, or a sign before the number.
    UpdateServer([&](ambrel::ServerState &s) {
        int n = 40;
        for (const std::string &d : others)
            s.profiles.push_back(managertest::Profile("P" + std::to_string(n++), d, 7));
    });
    const std::vector<std::string> all = Descriptions();
    // Six profiles were left by the deletion above and six have been added.
    ASSERT_EQ(all.size(), 12u);
    std::vector<std::string> recorded = {"", "S", "Satin"};
    recorded.insert(recorded.end(), others.begin(), others.end());
    for (const std::string &r : recorded) {
        SCOPED_TRACE(r);
        // The record is planted by hand, so the deletion is asked for a name that no creation in
        // this session has made.
        CMatchSession::Instance().SetTempProfile(server_, wxString::FromUTF8(r.c_str()));
        EXPECT_EQ(client_.DeleteTempProfileAndMeasurements(server_), -1);
        EXPECT_EQ(Descriptions(), all);
    }
}

// Records the warnings logged while it is the active log target.
class WarningLog : public wxLog
{
public:
    // Installing the target returns the one active before, which the destructor puts back. An
    // object of this class must therefore live in a scope of its own and end before any target
    // that was active when it was made.
    WarningLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~WarningLog() override { wxLog::SetActiveTarget(previous_); }
    std::string text;

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString &message) override
    {
        if (level == wxLOG_Warning)
            text += message.utf8_string() + "\n";
    }

private:
    // Not owned: it is only handed back to wxLog.
    wxLog *previous_;
};

TEST_F(TempProfileTest, ATemporaryProfileTheServerStillUsesIsKeptWithItsDataSet)
{
    // Receives the server state and the id of the temporary profile, and makes the server use that
    // profile, or makes the question unanswerable.
    typedef std::function<void(ambrel::ServerState &, const std::string &)> Use;
    // A profile is kept when it is in use and also when a lookup fails, since a use that cannot be
    // ruled out counts as one. Only answers that name other profiles let the deletion go ahead.
    struct Case {
        const char *what;
        Use use;
        bool kept;
    } cases[] = {
        {"the printer's default output profile",
         [](ambrel::ServerState &s, const std::string &id) { s.defaultSettings["OUTPUTPROFILE"] = id; },
         true},
        {"a device link's output",
         [](ambrel::ServerState &s, const std::string &id) {
             s.colourProperties["ICC.DEVICELINK.%ICC00001.SOURCE"] = "%S1";
             // Device link properties write a profile id with a leading percent sign, while the
             // default output profile above is stored as the plain id. A comparison has to allow
             // for both forms.
             s.colourProperties["ICC.DEVICELINK.%ICC00001.OUTPUT"] = "%" + id;
         },
         true},
        {"a default that cannot be read",
         [](ambrel::ServerState &s, const std::string &) {
             s.faults.failCalls["CLDF_getDefaultValue"] = -15;
         },
         true},
        {"links that cannot be read",
         [](ambrel::ServerState &s, const std::string &) {
             s.faults.failCalls["COLR_getProperties"] = -15;
         },
         true},
        {"another profile's default and released links",
         [](ambrel::ServerState &s, const std::string &) {
             s.defaultSettings["OUTPUTPROFILE"] = "P4";
             // A released link holds this word instead of an id and so uses no profile.
             s.colourProperties["ICC.DEVICELINK.%ICC00001.OUTPUT"] = "UNASSIGNED";
             s.colourProperties["ICC.DEVICELINK.%ICC00002.OUTPUT"] = "%P4";
         },
         false},
    };
    CMatchSession &session = CMatchSession::Instance();
    for (const Case &c : cases)
        for (const bool alone : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (alone ? ", DeleteServerProfile" : ""));
            // Taken before the creation and the fault, and put back at the end of the round, so
            // every round begins on the same server.
            const ambrel::ServerState clean = State(server_);
            session.SetTempProfile(server_, "");
            session.SetCalibSetId(server_, "");
            wxString name;
            ASSERT_EQ(Create(name), 0);
            const std::string temporary(session.GetTempProfile(server_).utf8_str());
            const ambrel::ServerProfile *made = Find(State(server_), temporary);
            ASSERT_NE(made, nullptr);
            const std::string id = made->id;
            // Applied only after the creation, because the id is not known earlier and the faults
            // must not disturb the creation itself.
            UpdateServer([&](ambrel::ServerState &s) { c.use(s, id); });

            // Installed just before the deletion, so warnings from the creation are not collected.
            WarningLog log;
            if (alone)
                client_.DeleteServerProfile(server_, session.GetTempProfile(server_));
            else
                EXPECT_EQ(client_.DeleteTempProfileAndMeasurements(server_), 0);
            const ambrel::ServerState after = State(server_);
            EXPECT_EQ(Find(after, temporary) != nullptr, c.kept);
            if (!alone) {
                // The data set shares the profile's fate, because a kept profile would otherwise
                // link a set that is gone. DeleteServerProfile does not deal with the set, so it
                // is left out here.
                EXPECT_EQ(after.dataSets.count(std::string(name.utf8_str())) != 0, c.kept);
            }
            // A warning has to name the profile exactly when it was kept.
            EXPECT_EQ(log.text.find(temporary) != std::string::npos, c.kept) << log.text;
            EXPECT_EQ(ambrel::OpenSessionCount(), 0);
            ASSERT_TRUE(ambrel::SeedServer(server_, clean));
        }
}

TEST_F(TempProfileTest, AnEmptyDescriptionDeletesNothing)
{
    // P30 has an empty description and P31 has none at all; an empty search text must match
    // neither.
    UpdateServer([](ambrel::ServerState &s) {
        s.profiles.push_back(managertest::Profile("P30", "", 5));
        s.profiles.push_back(managertest::Profile("P31", "", 6));
        s.profiles.back().descriptions.clear();
    });
    const std::vector<ambrel::ServerProfile> before = State(server_).profiles;
    client_.DeleteServerProfile(server_, "");
    EXPECT_EQ(State(server_).profiles, before);
}

// The calibration export's creation: a refused step leaves the server and
// the session's records as they were, in a new calibration and in an
// update of an installed profile's calibration.
TEST_F(TempProfileTest, AFailedCreationLeavesTheServerAndTheRecordsAsTheyWere)
{
    CMatchSession &session = CMatchSession::Instance();
    wxString previous;
    // A successful creation first, so that there are records and a linked set which the failures
    // below could damage.
    ASSERT_EQ(Create(previous), 0);
    const wxString previousProfile = session.GetTempProfile(server_);
    ASSERT_EQ(previousProfile, "S_temp1");
    // The installed profile Satin carries the previous set as well.
    UpdateServer([&](ambrel::ServerState &s) {
        // Gives mode 3 an older link on Satin that a refused creation has to leave in place.
        s.colourProperties["ICC.OUTPUT.P4.MEAS"] = std::string(previous.utf8_str());
    });
    const ambrel::ServerState before = State(server_);
    // The answers tell the failures apart: -1 when the set cannot be stored, -4 when the link is
    // refused, -3 when mode 3 finds no output profile, and -2 when the new set could not be
    // removed again. In the last two cases -2 takes the place of the -4 or -3 that the first
    // failure alone would give.
    struct Case {
        int mode;
        std::map<std::string, int> faults;
        int result;
        const char *profile = "Satin"; // the session's output profile in mode 3
    } cases[] = {
        {0, {{"DSET_datanameCreate", -13}}, -1},
        // A refused link is told apart from a refused set.
        {0, {{"COLR_setProperty", -13}}, -4},
        {3, {{"DSET_datanameCreate", -13}}, -1},
        {3, {{"COLR_setProperty", -13}}, -4},
        // The session's profile is not on the server, or none is recorded.
        {3, {{"none", 0}}, -3, "Gone"},
        {3, {{"none", 0}}, -3, ""},
        // What was made cannot be removed again: told apart.
        {0, {{"COLR_setProperty", -13}, {"DSET_datanameDelete", -13}}, -2},
        {3, {{"DSET_datanameDelete", -13}}, -2, "Gone"},
    };
    for (const Case &c : cases) {
        // The map is sorted by name and the last entry is printed, so it must not be empty; the
        // cases without a server fault carry the entry "none" for that reason. With two faults the
        // data set deletion is the one shown.
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.faults.rbegin()->first
                                          << ", profile \"" << c.profile << "\"");
        // Brings back the previous set, its links and the first temporary profile, and removes a
        // set that a -2 case left behind.
        ASSERT_TRUE(ambrel::SeedServer(server_, before));
        session.SetWorkflowMode(c.mode);
        session.SetOutputProfile(server_, c.mode == 3 ? c.profile : "");
        session.SetCalibSetId(server_, previous);
        // In mode 3 the record names the installed profile, in mode 0 the temporary one. Either
        // must come through the failure unchanged.
        session.SetTempProfile(server_, c.mode == 3 ? wxString("Satin") : previousProfile);
        const wxString recordedProfile = session.GetTempProfile(server_);
        UpdateServer([&](ambrel::ServerState &s) { s.faults.failCalls = c.faults; });
        wxString name;
        EXPECT_EQ(client_.CreateTempProfileWithMeasurements(server_, measured_, nullptr, "DESC=S",
                                                            1, name),
                  c.result);
        // An empty name keeps the caller from using a data set that was withdrawn.
        EXPECT_TRUE(name.empty());
        EXPECT_EQ(session.GetCalibSetId(server_), previous);
        EXPECT_EQ(session.GetTempProfile(server_), recordedProfile);
        const ambrel::ServerState after = State(server_);
        // In mode 0 a refused link comes after the new profile was made, so equal lists show that
        // the profile was taken away again. This holds even for -2, where only the set remains.
        EXPECT_EQ(after.profiles, before.profiles);
        EXPECT_EQ(after.colourProperties, before.colourProperties);
        if (c.result != -2) {
            EXPECT_EQ(after.dataSets, before.dataSets);
            EXPECT_EQ(after.dataSetDescriptions, before.dataSetDescriptions);
        } else {
            // Exactly one set too many: the new one, whose deletion was refused. The previous set
            // must not have been removed in its place.
            EXPECT_EQ(after.dataSets.size(), before.dataSets.size() + 1);
            EXPECT_TRUE(after.dataSets.count(std::string(previous.utf8_str())));
        }
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
    }
}

// After a new creation the previous set and temporary profile go, unless
// the server gave their names to the new ones.
TEST_F(TempProfileTest, ReplacingRemovesThePreviousSetAndProfileButNotTheirNewNamesakes)
{
    CMatchSession &session = CMatchSession::Instance();
    wxString first;
    ASSERT_EQ(Create(first), 0);
    ASSERT_EQ(session.GetTempProfile(server_), "S_temp1");
    // Both went from the server meanwhile; their names are free again.
    UpdateServer([&](ambrel::ServerState &s) {
        s.dataSets.clear();
        s.dataSetDescriptions.clear();
        s.profiles.resize(4);
        // The numbering starts over, so the next stored set gets the name of the first one again.
        s.nextDataSetNumber = 1;
    });
    wxString second;
    ASSERT_EQ(client_.CreateTempProfileWithMeasurements(server_, measured_, nullptr, "DESC=S", 1,
                                                        second),
              0);
    ASSERT_EQ(second, first);
    ASSERT_EQ(session.GetTempProfile(server_), "S_temp1");
    // Both names passed as replaced are now those of the new set and profile. Deleting by name
    // alone would remove what was just created, so nothing may go, and the answer is still 0.
    EXPECT_EQ(client_.DeleteReplacedTempProfileAndMeasurements(server_, first, "S_temp1"), 0);
    EXPECT_EQ(Descriptions(),
              (std::vector<std::string>{"Glossy", "Matte", "Hidden", "Satin", "S_temp1"}));
    EXPECT_TRUE(State(server_).dataSets.count(std::string(second.utf8_str())));

    // A third set and profile replace the second ones.
    wxString third;
    ASSERT_EQ(client_.CreateTempProfileWithMeasurements(server_, measured_, nullptr, "DESC=S", 1,
                                                        third),
              0);
    // S_temp1 is still on the server while the third creation runs, so the new profile gets number
    // 2 and the old one can be told from it by name.
    ASSERT_EQ(session.GetTempProfile(server_), "S_temp2");
    EXPECT_EQ(client_.DeleteReplacedTempProfileAndMeasurements(server_, second, "S_temp1"), 0);
    EXPECT_EQ(Descriptions(),
              (std::vector<std::string>{"Glossy", "Matte", "Hidden", "Satin", "S_temp2"}));
    EXPECT_FALSE(State(server_).dataSets.count(std::string(second.utf8_str())));
    EXPECT_TRUE(State(server_).dataSets.count(std::string(third.utf8_str())));
}

// The previous data set stays while a profile kept on the server links it:
// the temporary profile whose deletion the profiles manager refused, or an
// output profile installed with the set. A link left behind by a profile
// that is gone keeps nothing.
TEST_F(TempProfileTest, ReplacingKeepsTheSetThatAProfileOnTheServerStillLinks)
{
    // Receives the server state and the name of the previous data set, to plant a further link to
    // it.
    typedef std::function<void(ambrel::ServerState &, const std::string &)> Seed;
    struct Case {
        const char *what;
        Seed seed;
        bool refuseDeletion;
        bool temporaryKept;
        bool setKept;
    } cases[] = {
        {"the temporary profile's deletion refused", nullptr, true, true, true},
        {"an installed output profile links the set",
         [](ambrel::ServerState &s, const std::string &set) {
             s.colourProperties["ICC.OUTPUT.P4.MEAS"] = set;
         },
         false, false, true},
        {"the link of a profile that is gone",
         [](ambrel::ServerState &s, const std::string &set) {
             // No profile has the id P99, so the property alone must not hold the set back.
             s.colourProperties["ICC.OUTPUT.P99.MEAS"] = set;
         },
         false, false, false},
    };
    CMatchSession &session = CMatchSession::Instance();
    const ambrel::ServerState clean = State(server_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Links and profiles of the case before are gone after this, and the session records are
        // emptied to match.
        ASSERT_TRUE(ambrel::SeedServer(server_, clean));
        session.SetTempProfile(server_, "");
        session.SetCalibSetId(server_, "");
        wxString previous;
        ASSERT_EQ(Create(previous), 0);
        const std::string previousSet(previous.utf8_str());
        const wxString previousProfile = session.GetTempProfile(server_);
        ASSERT_EQ(previousProfile, "S_temp1");
        // The first case has no function, and calling an empty std::function throws.
        if (c.seed)
            UpdateServer([&](ambrel::ServerState &s) { c.seed(s, previousSet); });
        wxString next;
        ASSERT_EQ(client_.CreateTempProfileWithMeasurements(server_, measured_, nullptr, "DESC=S",
                                                            1, next),
                  0);
        trellan::Faults faults;
        // Set only after both creations, so that just the deletion of the replaced profile is
        // refused.
        faults.failDelete = c.refuseDeletion;
        ASSERT_TRUE(trellan::SetFaults(faults));
        // The answer is 0 even when the profile's deletion was refused. The checks do not end the
        // test, so the faults are reset in any case.
        EXPECT_EQ(client_.DeleteReplacedTempProfileAndMeasurements(server_, previous,
                                                                   previousProfile),
                  0);
        ASSERT_TRUE(trellan::SetFaults(trellan::Faults()));

        const ambrel::ServerState after = State(server_);
        const ambrel::ServerProfile *temporary = Find(after, "S_temp1");
        EXPECT_EQ(temporary != nullptr, c.temporaryKept);
        EXPECT_EQ(after.dataSets.count(previousSet) != 0, c.setKept);
        EXPECT_TRUE(after.dataSets.count(std::string(next.utf8_str())));
        // Every profile kept on the server links an existing set.
        for (const ambrel::ServerProfile &p : after.profiles) {
            // Profiles without a measurement link are fine; only a link that exists has to lead to
            // a set.
            const auto link = after.colourProperties.find("ICC.OUTPUT." + p.id + ".MEAS");
            if (link != after.colourProperties.end()) {
                EXPECT_TRUE(after.dataSets.count(link->second)) << p.id;
            }
        }
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
    }
}

TEST_F(TempProfileTest, DeleteServerProfileRemovesOnlyTheFirstOfADuplicatedDescription)
{
    UpdateServer([](ambrel::ServerState &s) {
        s.profiles.push_back(managertest::Profile("P30", "Dup", 5));
        s.profiles.push_back(managertest::Profile("P31", "Dup", 6));
    });
    client_.DeleteServerProfile(server_, "Dup");
    const ambrel::ServerState state = State(server_);
    // Four seeded profiles and two added ones, less the one deleted. P31 is still last, so it was
    // P30 that went.
    ASSERT_EQ(state.profiles.size(), 5u);
    EXPECT_EQ(state.profiles.back().id, "P31");
    client_.DeleteServerProfile(server_, "dup"); // exact match only
    EXPECT_EQ(State(server_).profiles.size(), 5u);
}

TEST_F(TempProfileTest, RefusedColourSessionCreatesNothing)
{
    // Refuses the session that every step on the data set needs, so the creation must stop before
    // anything is stored or recorded.
    UpdateServer([](ambrel::ServerState &s) { s.faults.refuseColourSession = true; });
    wxString name;
    EXPECT_EQ(Create(name), -1);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(State(server_).dataSets.empty());
    EXPECT_TRUE(CMatchSession::Instance().GetCalibSetId(server_).empty());
    // The deletion needs a colour session as well and reports the refusal with the same -1.
    EXPECT_EQ(client_.DeleteTempProfileAndMeasurements(server_), -1);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

} // namespace
