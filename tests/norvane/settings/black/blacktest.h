// Shared pieces of the black controls, gamut-mapping and graph tests: the
// settings being edited set to known values, a parent frame, a scripted
// modal run and help recorders.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/string.h>

#include "colour-math/app/currentprofiledata.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "tests/support/guitest.h"

namespace blacktest {

// The separation values in page percent and the method codes.
struct PageValues
{
    double totalInk = 300;
    double blackInk = 90;
    double blackStart = 20;
    double blackGeneration = 60;
    double shadows = 40;
    double blackWidth = 30;
    double extendGamut = 70;
    int darkBlackMethod = 1;
    double darkBlackFactor = 35;
    int colorimetric = 3;
    int saturation = 1;
    int perceptual = 1;
};

inline void Store(const PageValues &v)
{
    CCurrentProfileData &c = CCurrentProfileData::Instance();
    ASSERT_EQ(c.SetTotalInkLimit(v.totalInk), 0);
    ASSERT_EQ(c.SetBlackInkLimit(v.blackInk), 0);
    ASSERT_EQ(c.SetInvertedBlackGeneration(v.blackStart), 0);
    ASSERT_EQ(c.SetBlackGammaPercent(v.blackGeneration), 0);
    ASSERT_EQ(c.SetBlackPhiPercent(v.shadows), 0);
    ASSERT_EQ(c.SetBlackBetaPercent(v.blackWidth), 0);
    ASSERT_EQ(c.SetGamutFactorPercent(v.extendGamut), 0);
    ASSERT_EQ(c.SetDarkBlack(v.darkBlackMethod, v.darkBlackFactor), 0);
    ASSERT_EQ(c.SetColorimetricGamutMapping(v.colorimetric), 0);
    ASSERT_EQ(c.SetSaturationMethod(v.saturation), 0);
    ASSERT_EQ(c.SetPerceptualMethod(v.perceptual), 0);
}

// What the settings being edited hold now, in page percent.
inline PageValues Stored()
{
    CCurrentProfileData &c = CCurrentProfileData::Instance();
    PageValues v;
    v.totalInk = c.GetTotalInkLimit();
    v.blackInk = c.GetBlackInkLimit();
    v.blackStart = c.GetInvertedBlackGeneration();
    v.blackGeneration = c.GetBlackGammaPercent();
    v.shadows = c.GetBlackPhiPercent();
    v.blackWidth = c.GetBlackBetaPercent();
    v.extendGamut = c.GetGamutFactorPercent();
    c.GetDarkBlack(v.darkBlackMethod, v.darkBlackFactor);
    v.colorimetric = c.GetColorimetricGamutMapping();
    v.saturation = c.GetSaturationMethod();
    v.perceptual = c.GetPerceptualMethod();
    return v;
}

inline void ExpectStored(const PageValues &expected, double tolerance = 1e-9)
{
    const PageValues v = Stored();
    EXPECT_NEAR(v.totalInk, expected.totalInk, tolerance);
    EXPECT_NEAR(v.blackInk, expected.blackInk, tolerance);
    EXPECT_NEAR(v.blackStart, expected.blackStart, tolerance);
    EXPECT_NEAR(v.blackGeneration, expected.blackGeneration, tolerance);
    EXPECT_NEAR(v.shadows, expected.shadows, tolerance);
    EXPECT_NEAR(v.blackWidth, expected.blackWidth, tolerance);
    EXPECT_NEAR(v.extendGamut, expected.extendGamut, tolerance);
    EXPECT_EQ(v.darkBlackMethod, expected.darkBlackMethod);
    EXPECT_NEAR(v.darkBlackFactor, expected.darkBlackFactor, tolerance);
    EXPECT_EQ(v.colorimetric, expected.colorimetric);
    EXPECT_EQ(v.saturation, expected.saturation);
    EXPECT_EQ(v.perceptual, expected.perceptual);
}

// A shown frame to parent the dialogs, and help recorders installed in the
// wizard's application hooks for the test's duration.
class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, wxT("parent"), wxPoint(50, 50), wxSize(300, 200));
        frame->Show();
        ASSERT_TRUE(guitest::WaitFor([&] { return frame->IsShownOnScreen(); }));
        auto &hooks = norvane::RurirezuWizard::AppHooks();
        hooks.showHelpTopic = [this](const wxString &topic) { helpTopics.push_back(topic); };
        hooks.showHelpToolDialog = [this](const wxString &topic) { helpTools.push_back(topic); };
    }
    void TearDown() override
    {
        norvane::RurirezuWizard::AppHooks() = norvane::WizardAppHooks();
        frame->Destroy();
        guitest::Pump();
    }

    // Shows `dialog` modally and runs `step` once it is on the screen; a
    // step that leaves the dialog running ends it with wxID_ABORT after a
    // while, as a failure.
    static int RunModal(wxDialog &dialog, const std::function<void()> &step)
    {
        guitest::Later([&] {
            if (!guitest::WaitFor([&] { return dialog.IsShownOnScreen(); })) {
                ADD_FAILURE() << "the dialog never showed";
            } else {
                guitest::Pump(100);
                step();
            }
            if (!guitest::WaitFor([&] { return !dialog.IsModal(); }, 3000)) {
                ADD_FAILURE() << "the dialog is still running";
                dialog.EndModal(wxID_ABORT);
            }
        });
        return dialog.ShowModal();
    }

    wxFrame *frame = nullptr;
    std::vector<wxString> helpTopics;
    std::vector<wxString> helpTools;
};

} // namespace blacktest
