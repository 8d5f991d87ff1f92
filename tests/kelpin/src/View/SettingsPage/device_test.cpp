// The measurement device row: the instrument list from "LMRConfig.xml",
// the stored device, the device-settings stand-in's calls and the
// instrument options in the session.
#include <fstream>

#include "tests/kelpin/src/View/SettingsPage/settingspage_fixture.h"

namespace settingstest {
namespace {

using kelpin::CVerifySession;

class DeviceTest : public SettingsPageTest
{
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        // The device-settings stand-in keeps its own memory; a fresh file
        // per case.
        ControlOrlett("");
    }

    void ControlOrlett(const std::string &text)
    {
        // Truncates, so each call replaces the whole control text and settings from an earlier
        // call do not linger. The file is flushed and closed when the stream goes out of scope.
        std::ofstream out(scratch / "sim/.libraries/Orlett.conf", std::ios::trunc);
        out << text;
    }

    static std::vector<std::string> OrlettLog() { return simcontrol::ReadLog("Orlett"); }

    // The lines of the stand-in's log that start with `prefix`.
    static std::vector<std::string> OrlettCalls(const std::string &prefix)
    {
        std::vector<std::string> lines;
        // Keeps the log's order, so the last element is the latest matching call.
        for (const std::string &line : OrlettLog())
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Chooses the device of item `index` as the user does.
    void ChooseDevice(int index)
    {
        wxChoice *choice = page->GetDeviceChoice();
        // Setting the selection from code sends no event in wxWidgets, so the choice event is
        // built and sent by hand with the index and text a real one carries.
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(index);
        event.SetString(choice->GetString(index));
        choice->GetEventHandler()->ProcessEvent(event);
        guitest::Pump(20);
    }

    static std::map<std::string, std::string> Options()
    {
        std::map<std::string, std::string> options;
        // Converts keys and values to plain strings, so a whole set of options can be compared
        // with one expected map, independent of the session's order.
        for (const auto &[key, value] : CVerifySession::Instance().GetInstrumentOptions())
            options[U(key)] = U(value);
        return options;
    }
};

TEST_F(DeviceTest, TheFirstRunListsTheConfiguredInstrumentsAndStoresTheDefaultDevice)
{
    // Makes sure that no device is stored yet; otherwise the name found later could be an old one
    // and not the default.
    ASSERT_EQ(StoredText(wxT("SelMeasDevice")), wxT("<absent>"));
    Open();
    RunWizard([&] {
        wxChoice *choice = page->GetDeviceChoice();
        ASSERT_EQ(choice->GetCount(), 3u);
        EXPECT_EQ(U(choice->GetString(0)), "X-Rite i1Pro2");
        EXPECT_EQ(U(choice->GetString(1)), "KVT TR-220");
        EXPECT_EQ(U(choice->GetString(2)), "X-Rite i1iSis"); // any element name inside "instruments"
        // The default is the second item, so it is chosen by name and not by being first in the
        // list.
        EXPECT_EQ(U(choice->GetStringSelection()), "KVT TR-220");
        EXPECT_EQ(U(StoredText(wxT("SelMeasDevice"))), "KVT TR-220");
        EXPECT_EQ(U(CVerifySession::Instance().GetInstrument()), "KVT TR-220");
        // The stored settings applied silently for the TR-220 (type 1).
        const std::vector<std::string> created = OrlettCalls("GetIOrlett");
        ASSERT_EQ(created.size(), 1u);
        // The last number is the device type: 1 for the TR-220, 2 for the i1iSis below, and -1
        // when there is no device.
        EXPECT_EQ(created[0], "GetIOrlett 58 [Kelpin] [Halvo Lumora 4/Kelpin] [KVT TR-220] 1");
        EXPECT_EQ(OrlettCalls("SetSettings").size(), 1u);
        EXPECT_NE(OrlettCalls("SetSettings")[0].find(" true -1 []"), std::string::npos);
        EXPECT_TRUE(OrlettCalls("ShowDialog").empty());
        const std::map<std::string, std::string> expected = {
            {"ILLUMINATION_CONDITION", "-1"}, {"LOWRES", "0"}, {"ZEBRA_RULER_MODE", "0"}};
        EXPECT_EQ(Options(), expected);
        Shot("device_first_run");
    });
}

TEST_F(DeviceTest, ChoosingAnIsisPresetsWithFlagFalseAndWritesFourKeywords)
{
    // Written before the page opens; it comes back as ISIS_XL_FORMAT "1" once the i1iSis is
    // chosen.
    ControlOrlett("xlformat=1\n");
    Open();
    RunWizard([&] {
        // Opening the page has already made calls for the default device; clearing the log leaves
        // just those of the new choice to be counted.
        simcontrol::ClearLog("Orlett");
        ChooseDevice(2);
        EXPECT_EQ(U(CVerifySession::Instance().GetInstrument()), "X-Rite i1iSis");
        EXPECT_EQ(U(StoredText(wxT("SelMeasDevice"))), "X-Rite i1iSis");
        const std::vector<std::string> created = OrlettCalls("GetIOrlett");
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0], "GetIOrlett 58 [Kelpin] [Halvo Lumora 4/Kelpin] [X-Rite i1iSis] 2");
        ASSERT_EQ(OrlettCalls("SetSettings").size(), 1u);
        // The i1iSis gets false here, while the TR-220 and the i1Pro2 get true.
        EXPECT_NE(OrlettCalls("SetSettings")[0].find(" false -1 []"), std::string::npos);
        const std::map<std::string, std::string> isis = {{"ILLUMINATION_CONDITION", "-1"},
                                                         {"LOWRES", "0"},
                                                         {"ZEBRA_RULER_MODE", "0"},
                                                         {"ISIS_XL_FORMAT", "1"}};
        EXPECT_EQ(Options(), isis);

        simcontrol::ClearLog("Orlett");
        ChooseDevice(0);
        EXPECT_EQ(U(StoredText(wxT("SelMeasDevice"))), "X-Rite i1Pro2");
        ASSERT_EQ(OrlettCalls("SetSettings").size(), 1u);
        EXPECT_NE(OrlettCalls("SetSettings")[0].find(" true -1 []"), std::string::npos);
        // The options are replaced and not merged: going from the i1iSis to the i1Pro2 takes the
        // fourth keyword away again.
        EXPECT_EQ(Options().size(), 3u);
        EXPECT_EQ(Options().count("ISIS_XL_FORMAT"), 0u);
    });
}

TEST_F(DeviceTest, SettingsThenCancelStillCopiesTheLibrarysSettings)
{
    ControlOrlett("dialog=1\ncondition=2\n");
    Open();
    RunWizard([&] {
        // Start-up itself calls SetSettings once, which would break the check below that the
        // Settings button does not.
        simcontrol::ClearLog("Orlett");
        guitest::Click(page->GetSettingsButton());
        // The answer of the wait is ignored on purpose of the counts below: if GetSettings was not
        // called in time, its expected count of 1 fails.
        guitest::WaitFor([&] { return !OrlettCalls("GetSettings").empty(); }, 3000);
        EXPECT_EQ(OrlettCalls("ShowDialog").size(), 1u);
        EXPECT_EQ(OrlettCalls("GetSettings").size(), 1u);
        EXPECT_TRUE(OrlettCalls("SetSettings").empty());
        // The condition was -1 after start-up, so a 2 here can only have been copied from the
        // library after the dialog.
        EXPECT_EQ(Options().at("ILLUMINATION_CONDITION"), "2");
        // The device and its stored name stay.
        EXPECT_EQ(U(CVerifySession::Instance().GetInstrument()), "KVT TR-220");
        EXPECT_EQ(U(StoredText(wxT("SelMeasDevice"))), "KVT TR-220");
    });
}

TEST_F(DeviceTest, AConfigurationWithAnotherRootGivesNoDevices)
{
    // A file with another root element and a folder without the file must end the same way: an
    // empty list and no selection.
    for (const char *folder : {"/wrongroot", "/missing"}) {
        SCOPED_TRACE(folder);
        kelpin::SettingsPage::SetInstrumentConfigFolder(wxString::FromUTF8((FixtureFolder() + folder).c_str()));
        // A leftover name, so that the empty instrument found below shows the page cleared it and
        // did not just leave it unset.
        CVerifySession::Instance().SetInstrument(wxT("earlier"));
        Open();
        RunWizard([&] {
            EXPECT_EQ(page->GetDeviceChoice()->GetCount(), 0u);
            EXPECT_EQ(page->GetDeviceChoice()->GetSelection(), wxNOT_FOUND);
            EXPECT_EQ(U(CVerifySession::Instance().GetInstrument()), "");
            const std::vector<std::string> created = OrlettCalls("GetIOrlett");
            // Asserted first because back() on an empty vector is undefined. The last call is the
            // one checked, with an empty name and type -1.
            ASSERT_FALSE(created.empty());
            EXPECT_EQ(created.back(), "GetIOrlett 58 [Kelpin] [Halvo Lumora 4/Kelpin] [] -1");
        });
        CloseWizard();
    }
}

} // namespace
} // namespace settingstest
