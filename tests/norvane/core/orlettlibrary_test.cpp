/*
 * Checks how a process-wide wrapper loads a measuring library, obtains one interface from it and
 * passes settings, dialog results and state through that interface. Load comes first, then
 * CreateInterface, and only then do the other calls have something to answer them. The tests steer
 * the library with key=value lines in a control file and read its log to see the calls and the
 * order in which interfaces are created and destroyed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "common-ui/dynamiclibrary.h"
#include "norvane/core/matchsession.h"
#include "tests/norvane/core/scratchfolder.h"

using commonui::COrlettLibrary;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

namespace {

// Splits at newlines. A final newline adds no empty entry, so "a\nb\n" gives two lines and the
// log's size() is the number of calls and events written; blank lines in between are kept.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

class OrlettLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HALVO_SIM_ROOT", scratch.path());
        ASSERT_EQ(mkdir((scratch / ".libraries").c_str(), 0700), 0);
        // The instance outlives each test, so a library or interface left from an earlier one is
        // dropped before the path changes.
        COrlettLibrary::Instance().Unload();
        COrlettLibrary::Instance().SetLibraryPath(wxT(ORLETT_LIBRARY_PATH));
    }
    void TearDown() override
    {
        COrlettLibrary::Instance().Unload();
        COrlettLibrary::Instance().SetLibraryPath(wxString());
    }
    void Control(const std::string &lines) { WriteFile(scratch / ".libraries/Orlett.conf", lines); }
    std::vector<std::string> Log() const { return Lines(ReadFile(scratch / ".libraries/Orlett.log")); }

    void Create()
    {
        COrlettLibrary::Instance().CreateInterface(nullptr, 7, wxT("Norvane"),
                                                   wxT("Norvane/Preferences/General"),
                                                   wxT("KVT TR-220"), 3);
    }

    wxInitializer wx_;
    ScratchFolder scratch;
};

TEST_F(OrlettLibraryTest, SecondInterfaceIsMadeAfterTheFirstIsReleased)
{
    COrlettLibrary &orlett = COrlettLibrary::Instance();
    EXPECT_TRUE(orlett.Load());
    Create();
    Create();
    ASSERT_TRUE(orlett.HasInterface());
    const std::vector<std::string> log = Log();
    // The old interface must be destroyed before the library is asked for the next one, which
    // gives the order call, create, destroy, call, create. Ids rise by one: if the first is 3, the
    // log ends with "destroy 3", the call and "create 4".
    ASSERT_EQ(log.size(), 5u);
    const std::string call = "GetIOrlett 7 [Norvane] [Norvane/Preferences/General] [KVT TR-220] 3";
    EXPECT_EQ(log[0], call);
    ASSERT_EQ(log[1].rfind("create ", 0), 0u);
    const std::string firstId = log[1].substr(7);
    EXPECT_EQ(log[2], "destroy " + firstId);
    EXPECT_EQ(log[3], call);
    EXPECT_EQ(log[4], "create " + std::to_string(std::stoi(firstId) + 1));

    orlett.Unload();
    EXPECT_EQ(Log().back(), "destroy " + std::to_string(std::stoi(firstId) + 1));
}

TEST_F(OrlettLibraryTest, InterfaceAnswersFromItsScriptAndKeepsSettings)
{
    COrlettLibrary &orlett = COrlettLibrary::Instance();
    orlett.Load();
    Create();
    norvane::MeasureSettings given;
    given.aperture = 2;
    given.networkDevice = true;
    given.deviceAddress = wxT("10.0.0.5");
    orlett.SetSettings(&given, true, -1, wxString());
    // The search for a space starts at index 12, past the start of the line, so the check covers
    // only the trailing arguments: the flag, the number and the bracketed string.
    EXPECT_EQ(Log().back().substr(Log().back().find(' ', 12)), " true -1 []");

    norvane::MeasureSettings filled;
    orlett.GetSettings(&filled);
    EXPECT_EQ(filled.aperture, 2);
    EXPECT_TRUE(filled.networkDevice);
    EXPECT_EQ(filled.deviceAddress, wxT("10.0.0.5"));
    EXPECT_EQ(filled.measurementCondition, -1);

    bool flag = false;
    EXPECT_EQ(orlett.ShowDialog(&flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(orlett.GetState());

    // Changed while the interface is live: the new answers must show up in the next calls without
    // a reload or a new interface.
    Control("dialog=5\nflag=true\nstate=false\ncondition=1\n");
    EXPECT_EQ(orlett.ShowDialog(&flag), 5);
    EXPECT_TRUE(flag);
    EXPECT_FALSE(orlett.GetState());
    orlett.GetSettings(&filled);
    EXPECT_EQ(filled.measurementCondition, 1);
}

TEST_F(OrlettLibraryTest, WithoutLibraryOrInterfaceNothingIsCalled)
{
    COrlettLibrary &orlett = COrlettLibrary::Instance();
    orlett.SetLibraryPath(wxString::FromUTF8((scratch / "libOrlett.so").c_str()));
    EXPECT_FALSE(orlett.Load());
    // With no library loaded this must do nothing. The calls below then fall back to fixed
    // answers: -1 from the dialog, false for the state, and a record that GetSettings leaves
    // untouched.
    Create();
    bool flag = false;
    norvane::MeasureSettings record;
    record.aperture = 1;
    EXPECT_FALSE(orlett.HasInterface());
    EXPECT_EQ(orlett.ShowDialog(&flag), -1);
    EXPECT_FALSE(orlett.GetState());
    orlett.GetSettings(&record);
    EXPECT_EQ(record.aperture, 1);

    // The library answers no interface: the previous one is released all the same.
    orlett.Unload();
    orlett.SetLibraryPath(wxT(ORLETT_LIBRARY_PATH));
    EXPECT_TRUE(orlett.Load());
    Create();
    // Makes sure there is an interface to lose, since the check after the next Create would
    // otherwise prove nothing.
    ASSERT_TRUE(orlett.HasInterface());
    Control("interface=none\n");
    Create();
    EXPECT_FALSE(orlett.HasInterface());
    EXPECT_EQ(orlett.ShowDialog(&flag), -1);
    EXPECT_EQ(Log().size(), 4u); // GetIOrlett, create, destroy, GetIOrlett
    EXPECT_EQ(Log()[2].rfind("destroy ", 0), 0u);
}

TEST_F(OrlettLibraryTest, StateFollowsTheConfirmedDialogAndXlFormatIsScripted)
{
    COrlettLibrary &orlett = COrlettLibrary::Instance();
    orlett.Load();
    Create();
    EXPECT_FALSE(orlett.GetState()); // no dialog yet
    bool flag = false;
    // Only a dialog result of 0 confirms the state; 1 leaves it false.
    Control("dialog=1\n");
    EXPECT_EQ(orlett.ShowDialog(&flag), 1);
    EXPECT_FALSE(orlett.GetState()); // cancelled
    Control("dialog=0\n");
    EXPECT_EQ(orlett.ShowDialog(&flag), 0);
    EXPECT_TRUE(orlett.GetState());
    Create(); // a new interface starts unconfirmed
    EXPECT_FALSE(orlett.GetState());

    // The XL-format field reaches the caller's record from SetSettings and
    // GetSettings; without the key the record's own value stays.
    norvane::MeasureSettings preset;
    orlett.SetSettings(&preset, true, -1, wxString());
    EXPECT_EQ(preset.isisXlFormat, 0);
    Control("xlformat=1\n");
    norvane::MeasureSettings xl;
    // The record is output as well as input here: the library writes the scripted field back into
    // it during SetSettings.
    orlett.SetSettings(&xl, true, -1, wxString());
    EXPECT_EQ(xl.isisXlFormat, 1);
    norvane::MeasureSettings fetched;
    orlett.GetSettings(&fetched);
    EXPECT_EQ(fetched.isisXlFormat, 1);

    // SetData hands the library a record that GetSettings then reports.
    Control("");
    norvane::MeasureSettings data;
    data.aperture = 2;
    data.repeatCount = 4;
    orlett.SetData(&data, 2);
    const std::string setData = Log().back();
    EXPECT_EQ(setData.substr(setData.find(' ', 8)), " data 2");
    // A fresh record, so the 2 and the 4 checked below can only have come back from the library,
    // not from `data`.
    norvane::MeasureSettings after;
    orlett.GetSettings(&after);
    EXPECT_EQ(after.aperture, 2);
    EXPECT_EQ(after.repeatCount, 4);
}

} // namespace
