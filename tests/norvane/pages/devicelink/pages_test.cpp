// The output profile selection page and the device-link settings page,
// driven in a small wizard on the test's screen.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/Trellan/trellancontrol.h"
#include "tests/norvane/pages/devicelink/devicelink_fixture.h"

namespace dltest
{
namespace
{

std::vector<std::string> Items(wxChoice *choice)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        out.push_back(choice->GetString(i).utf8_string());
    return out;
}

// Chooses item `index` of a choice as the user's selection does.
void Choose(wxChoice *choice, int index)
{
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(event);
    guitest::Pump(20);
}

class OutputPageTest : public DeviceLinkTest
{
protected:
    // Output profiles in server order, among them one RGB output profile,
    // and the preferred source in other letter case among the sources.
    static std::vector<ambrel::ServerProfile> Standard()
    {
        return {Profile("P1", 3, "Coated Glossy"), Profile("P2", 3, "Screen RGB", kRgbProfile),
                Profile("P3", 3, "Uncoated"), Profile("S1", 2, "Other Source"),
                Profile("S2", 2, "gracol2006 COATED1 (kvt)")};
    }

    void EnterOutputPage()
    {
        StartWizard();
        NextFrom(wizard_->before);
        ASSERT_TRUE(wizard_->output->IsShown());
    }
};

TEST_F(OutputPageTest, RowsListTheServersCmykOutputProfilesAndTheDefaultSourceIsFound)
{
    SeedServers(2, Standard());
    EnterOutputPage();
    norvane::OutputProfileSelection *page = wizard_->output;
    guitest::SaveScreenshot(wizard_, "devicelink_output_page");

    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(page->GetRowChoice(row)->IsShown());
        EXPECT_EQ(page->GetRowLabel(row)->GetLabel(),
                  wxString::Format("Select output profile for %s:", ServerName(row + 1)));
        EXPECT_EQ(Items(page->GetRowChoice(row)),
                  (std::vector<std::string>{"Coated Glossy", "Uncoated"}));
        EXPECT_EQ(page->GetRowIds(row), wxArrayString(2, std::vector<wxString>{"P1", "P3"}.data()));
        EXPECT_EQ(page->GetRowChoice(row)->GetSelection(), 0);
    }
    for (int row = 2; row < norvane::OutputProfileSelection::kMaxPrinters; ++row)
        EXPECT_FALSE(page->GetRowChoice(row)->IsShown()) << row;

    // The preferred source was exported and is the session's source.
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    EXPECT_EQ(page->GetSourceField()->GetValue(), "gracol2006 COATED1 (kvt)");
    EXPECT_EQ(session.GetSourceProfileName(), "gracol2006 COATED1 (kvt)");
    EXPECT_EQ(ReadBytes(session.GetSourceProfilePath().utf8_string()), ReadBytes(kCmykProfile));
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());

    // Leaving forward exports the chosen output profiles.
    Choose(page->GetRowChoice(1), 1);
    NextFrom(page);
    ASSERT_TRUE(wizard_->settings->IsShown());
    EXPECT_EQ(session.GetOutputProfileIds(),
              wxArrayString(2, std::vector<wxString>{"P1", "P3"}.data()));
    EXPECT_EQ(session.GetOutputProfileNames(),
              wxArrayString(2, std::vector<wxString>{"Coated Glossy", "Uncoated"}.data()));
    const wxArrayString paths = session.GetOutputProfilePaths();
    ASSERT_EQ(paths.size(), 2u);
    for (const wxString &path : paths)
        EXPECT_EQ(ReadBytes(path.utf8_string()), ReadBytes(kCmykProfile)) << path;
    EXPECT_EQ(session.GetPrinterKind(), 1);
}

TEST_F(OutputPageTest, EnteringTwiceListsEachProfileOnceAndBackMakesNoServerCall)
{
    SeedServers(2, Standard());
    EnterOutputPage();
    norvane::OutputProfileSelection *page = wizard_->output;
    // Back to the first page and forward again: the rows are refilled.
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->before->IsShown(); }));
    NextFrom(wizard_->before);
    ASSERT_TRUE(page->IsShown());
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(Items(page->GetRowChoice(row)),
                  (std::vector<std::string>{"Coated Glossy", "Uncoated"}));

    Choose(page->GetRowChoice(0), 1);
    NextFrom(page);
    ASSERT_TRUE(wizard_->settings->IsShown());
    ambrel::ClearCallLog();
    trellan::ClearCallLog();
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return page->IsShown(); }));
    guitest::Pump(50);
    EXPECT_TRUE(ambrel::CallLog().empty());
    EXPECT_TRUE(trellan::CallLog().empty());
    // The user's choice is kept.
    EXPECT_EQ(page->GetRowChoice(0)->GetSelection(), 1);
    EXPECT_EQ(Items(page->GetRowChoice(1)),
              (std::vector<std::string>{"Coated Glossy", "Uncoated"}));
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
}

// Next waits for a source and a selection in every row; a row without CMYK
// output profiles stores nothing for its printer.
TEST_F(OutputPageTest, NextNeedsTheSourceAndASelectionInEveryRow)
{
    SeedServers(2, Standard());
    Update(Server(2), [](ambrel::ServerState &state) {
        state.profiles = {Profile("P2", 3, "Screen RGB", kRgbProfile)};
    });
    EnterOutputPage();
    norvane::OutputProfileSelection *page = wizard_->output;
    EXPECT_TRUE(Items(page->GetRowChoice(1)).empty());
    EXPECT_EQ(page->GetRowChoice(1)->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(page->GetSourceField()->GetValue().empty());
    EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());

    // Leaving backwards records an empty entry for the empty row.
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->before->IsShown(); }));
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    ASSERT_EQ(session.GetOutputProfileIds().size(), 2u);
    EXPECT_EQ(session.GetOutputProfileIds()[0], "P1");
    EXPECT_TRUE(session.GetOutputProfileIds()[1].empty());
    EXPECT_TRUE(session.GetOutputProfilePaths()[1].empty());
}

// The temporary profiles of calibration sessions ("<session>_temp<n>"
// carrying a calibration data set) are not offered; a profile only named
// so, and an installed profile carrying a data set, are. A server whose
// links cannot be read offers nothing named so.
TEST_F(OutputPageTest, CalibrationSessionsTemporaryProfilesAreNotOffered)
{
    std::vector<ambrel::ServerProfile> profiles = Standard();
    profiles.push_back(Profile("P4", 3, "Session 1_temp1"));
    profiles.push_back(Profile("P5", 3, "Session 1"));
    profiles.push_back(Profile("P6", 3, "Proof_temp2"));
    SeedServers(2, profiles);
    for (int i = 1; i <= 2; ++i)
        Update(Server(i), [i](ambrel::ServerState &state) {
            state.colourProperties["ICC.OUTPUT.P4.MEAS"] = "CALIB.1";
            state.colourProperties["ICC.OUTPUT.P5.MEAS"] = "CALIB.2";
            if (i == 2)
                state.faults.failCalls["COLR_getProperties"] = -15;
        });
    EnterOutputPage();
    norvane::OutputProfileSelection *page = wizard_->output;
    EXPECT_EQ(Items(page->GetRowChoice(0)),
              (std::vector<std::string>{"Coated Glossy", "Uncoated", "Session 1", "Proof_temp2"}));
    EXPECT_EQ(page->GetRowIds(0),
              wxArrayString(4, std::vector<wxString>{"P1", "P3", "P5", "P6"}.data()));
    EXPECT_EQ(Items(page->GetRowChoice(1)),
              (std::vector<std::string>{"Coated Glossy", "Uncoated", "Session 1"}));
    EXPECT_EQ(page->GetRowIds(1), wxArrayString(3, std::vector<wxString>{"P1", "P3", "P5"}.data()));
}

TEST_F(OutputPageTest, WithoutThePreferredSourceNextStaysOff)
{
    SeedServers(1, {Profile("P1", 3, "Coated Glossy"), Profile("S1", 2, "Other Source")});
    EnterOutputPage();
    EXPECT_TRUE(wizard_->output->GetSourceField()->GetValue().empty());
    EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());
}

using SettingsPageTest = DeviceLinkTest;

TEST_F(SettingsPageTest, SourceIntentIsPreselectedByColourSpaceAndStoredOnEntry)
{
    struct Case
    {
        int colorSpace;
        const char *shown;
        int code;
    };
    SeedServers(1, {});
    StartWizard();
    norvane::DeviceLinkApplySettings *page = wizard_->settings;
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    for (const Case &c : {Case{8, "Saturation (Presentation)", 2},
                          Case{0, "Relative colorimetric", 1}, Case{3, "Absolute colorimetric", 3}}) {
        SCOPED_TRACE(c.colorSpace);
        session.SetColorSpace(c.colorSpace);
        session.SetSourceRenderingIntent(-1);
        session.SetOutputRenderingIntent(-1);
        wizard_->ShowPage(page, true);
        guitest::Pump(20);
        EXPECT_EQ(page->GetSourceChoice()->GetStringSelection(), c.shown);
        EXPECT_EQ(session.GetSourceRenderingIntent(), c.code);
        EXPECT_EQ(session.GetOutputRenderingIntent(), 1);
        EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
    }
    guitest::SaveScreenshot(wizard_, "devicelink_settings_page");
}

TEST_F(SettingsPageTest, CompensationFollowsTheOutputIntentAndGivesTheOptionBits)
{
    SeedServers(1, {});
    StartWizard();
    norvane::DeviceLinkApplySettings *page = wizard_->settings;
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    wizard_->ShowPage(page, true);
    guitest::Pump(50);
    auto leave = [&] {
        session.SetDeviceLinkFlags(-1);
        page->OnLeavePage(true);
        return session.GetDeviceLinkFlags();
    };
    // Checked with "Auto-detect" at first.
    EXPECT_EQ(leave(), 0x1);
    guitest::Click(page->GetAlwaysButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetAlwaysButton()->GetValue(); }));
    EXPECT_EQ(leave(), 0x21);
    guitest::Click(page->GetAutoButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetAutoButton()->GetValue(); }));
    EXPECT_EQ(leave(), 0x1);

    // Absolute output intent: no compensation.
    Choose(page->GetOutputChoice(), 1);
    EXPECT_FALSE(page->GetCompensationBox()->GetValue());
    EXPECT_FALSE(page->GetCompensationBox()->IsEnabled());
    EXPECT_FALSE(page->GetAutoButton()->IsEnabled());
    EXPECT_FALSE(page->GetAlwaysButton()->IsEnabled());
    EXPECT_EQ(session.GetOutputRenderingIntent(), 3);
    EXPECT_EQ(leave(), 0);

    // Relative again: the box is checked and enabled again.
    Choose(page->GetOutputChoice(), 0);
    EXPECT_TRUE(page->GetCompensationBox()->GetValue());
    EXPECT_TRUE(page->GetCompensationBox()->IsEnabled());
    EXPECT_EQ(session.GetOutputRenderingIntent(), 1);

    // Unchecking disables the mode; a change of the source intent checks
    // the box again.
    guitest::Click(page->GetCompensationBox());
    ASSERT_TRUE(guitest::WaitFor([&] { return !page->GetCompensationBox()->GetValue(); }));
    guitest::Pump(50);
    EXPECT_FALSE(page->GetAutoButton()->IsEnabled());
    EXPECT_EQ(leave(), 0);
    Choose(page->GetSourceChoice(), 0);
    EXPECT_TRUE(page->GetCompensationBox()->GetValue());
    EXPECT_TRUE(page->GetAutoButton()->IsEnabled());
    EXPECT_EQ(session.GetSourceRenderingIntent(), 0);
    EXPECT_EQ(leave(), 0x1);
    for (const auto &[position, code] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{3, 3}}) {
        Choose(page->GetSourceChoice(), position);
        EXPECT_EQ(session.GetSourceRenderingIntent(), code) << position;
    }
}

} // namespace
} // namespace dltest
