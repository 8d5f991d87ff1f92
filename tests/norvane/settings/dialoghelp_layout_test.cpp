// What the three patch options dialogs share: help through F1, the help
// icon and Alt+Shift+F1, and a layout whose controls all lie inside the
// dialog without overlapping (a screenshot of each is kept).
#include <memory>

#include <wx/dialog.h>
#include <wx/slider.h>

#include "norvane/settings/cmykpatchoptionsdialog.h"
#include "norvane/settings/inkleveltextctrl.h"
#include "norvane/settings/ncolorexpertdialog.h"
#include "norvane/settings/rgbpatchoptionsdialog.h"
#include "tests/norvane/settings/settingstest.h"

namespace
{

using norvane::CCMYKPatchOptionsDialog;
using norvane::CNColorExpertDialog;
using norvane::CRGBPatchOptionsDialog;

// The two NColor kinds build the same dialog class and differ in the lists given to
// CreateControls.
enum class Kind { Cmyk, Rgb, NColorOne, NColorThree };

// Owns the dialog and carries the control ids along, because each dialog class has its own id
// constants and the tests see only a wxDialog.
struct Opened
{
    std::unique_ptr<wxDialog> dialog;
    int helpIconId = 0;
    int okId = 0;
};

wxArrayString Strings(std::initializer_list<const char *> items)
{
    wxArrayString out;
    for (const char *item : items)
        out.Add(item);
    return out;
}

// The dialog as the print-patches page builds it.
Opened Open(Kind kind)
{
    Opened o;
    switch (kind) {
    case Kind::Cmyk: {
        // The concrete type is needed for CreateControls and LoadFromSession, which wxDialog does
        // not have; afterwards o.dialog takes ownership. The parent is null, so no other window
        // deletes the dialog.
        auto *d = new CCMYKPatchOptionsDialog(nullptr, "CMYK patch options", wxDefaultPosition,
                                              wxDefaultSize, 0);
        d->CreateControls(d, true, true);
        d->LoadFromSession();
        o.dialog.reset(d);
        o.helpIconId = CCMYKPatchOptionsDialog::kHelpIconId;
        o.okId = CCMYKPatchOptionsDialog::kOkId;
        break;
    }
    case Kind::Rgb: {
        auto *d = new CRGBPatchOptionsDialog(nullptr, "RGB Patch Options");
        d->CreateControls(d, true, true);
        d->LoadFromSession();
        o.dialog.reset(d);
        o.helpIconId = CRGBPatchOptionsDialog::kHelpIconId;
        o.okId = CRGBPatchOptionsDialog::kOkId;
        break;
    }
    case Kind::NColorOne:
    case Kind::NColorThree: {
        auto *d = new CNColorExpertDialog(nullptr, "Expert Settings", wxDefaultPosition,
                                          wxDefaultSize, 0);
        // The first variant passes one name in each list, the second three, so that the layout can
        // be checked with little and with much content.
        if (kind == Kind::NColorOne)
            d->CreateControls(d, true, true, Strings({"Orange"}), Strings({"Red"}));
        else
            d->CreateControls(d, true, true, Strings({"Red", "Green", "Blue"}),
                              Strings({"Red", "Green", "Blue"}));
        d->LoadFromSession();
        o.dialog.reset(d);
        o.helpIconId = CNColorExpertDialog::kHelpIconId;
        o.okId = CNColorExpertDialog::kOkId;
        break;
    }
    }
    // Relies on the switch having set o.dialog: a Kind added without a case of its own would
    // arrive here with a null pointer.
    o.dialog->Centre(wxBOTH);
    return o;
}

struct HelpCase
{
    const char *name;
    Kind kind;
    const char *topic;
};

void PrintTo(const HelpCase &c, std::ostream *out) { *out << c.name; }

class PatchOptionsHelpTest : public settingstest::DialogTest,
                             public ::testing::WithParamInterface<HelpCase>
{
};

TEST_P(PatchOptionsHelpTest, F1AndTheIconOpenTheTopicAndAltShiftF1TheHelpTool)
{
    const HelpCase &c = GetParam();
    // Has to outlive RunModal, whose lambda uses the dialog through it; the dialog is destroyed
    // when the test ends.
    Opened o = Open(c.kind);
    RunModal(*o.dialog, [&] {
        // The keys go to the control that has the focus.
        EXPECT_TRUE(guitest::Focus(o.dialog->FindWindow(o.okId)));
        guitest::Key(WXK_F1);
        // Waiting for the count after each input keeps the inputs apart, so a missing entry points
        // to the one that failed.
        EXPECT_TRUE(guitest::WaitFor([&] { return helpTopics.size() == 1; }, 2000));
        guitest::Click(o.dialog->FindWindow(o.helpIconId));
        EXPECT_TRUE(guitest::WaitFor([&] { return helpTopics.size() == 2; }, 2000));
        // Plain F1 and the icon must not reach the help tool. This has to be checked before the
        // key combination adds its own entry.
        EXPECT_TRUE(helpTools.empty());
        guitest::Key(WXK_F1, wxMOD_ALT | wxMOD_SHIFT);
        EXPECT_TRUE(guitest::WaitFor([&] { return helpTools.size() == 1; }, 2000));
        // Still two: Alt+Shift+F1 must not be handled as a plain F1 as well.
        EXPECT_EQ(helpTopics.size(), 2u);
        o.dialog->Close();
    });
    // These loops would pass on empty lists, so it is the counts awaited above that prove
    // something was opened.
    for (const wxString &topic : helpTopics)
        EXPECT_EQ(topic, c.topic);
    for (const wxString &topic : helpTools)
        EXPECT_EQ(topic, c.topic);
}

// The expert dialog uses the same help topic as the CMYK dialog, so two cases expect the same
// page. One NColor kind is enough here, as both are the same class.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, PatchOptionsHelpTest,
    ::testing::Values(HelpCase{"Cmyk", Kind::Cmyk, "CMYKPatchOptions.html"},
                      HelpCase{"Rgb", Kind::Rgb, "RGBPatchOptions.html"},
                      HelpCase{"NColor", Kind::NColorThree, "CMYKPatchOptions.html"}),
    [](const ::testing::TestParamInfo<HelpCase> &info) { return std::string(info.param.name); });

struct LayoutCase
{
    const char *name;
    Kind kind;
};

void PrintTo(const LayoutCase &c, std::ostream *out) { *out << c.name; }

class PatchOptionsLayoutTest : public settingstest::DialogTest,
                               public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(PatchOptionsLayoutTest, ControlsLieInsideTheDialogWithoutOverlapping)
{
    const LayoutCase &c = GetParam();
    Opened o = Open(c.kind);
    RunModal(*o.dialog, [&] {
        // Gives the dialog time to finish its layout and painting, on which the geometry check and
        // the screenshot both depend.
        guitest::Pump(100);
        EXPECT_TRUE(settingstest::LaidOutCleanly(o.dialog.get()));
        // An empty result counts as a failed save. The case's name goes into the picture's name,
        // as in settings_RgbPatchOptions, so each case needs a name of its own.
        EXPECT_FALSE(guitest::SaveScreenshot(o.dialog.get(), std::string("settings_") + c.name).empty());
        o.dialog->Close();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, PatchOptionsLayoutTest,
    ::testing::Values(LayoutCase{"CmykPatchOptions", Kind::Cmyk},
                      LayoutCase{"RgbPatchOptions", Kind::Rgb},
                      LayoutCase{"ExpertSettingsCMYKO", Kind::NColorOne},
                      LayoutCase{"ExpertSettingsCMYKRGB", Kind::NColorThree}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

} // namespace
