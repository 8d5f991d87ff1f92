/*
 * Builds a wizard page for choosing a source and an output rendering intent and black point
 * compensation, and writes the choices to the shared match session. CreateControls must run before
 * the other methods, since they read the controls without building them. A forward entry picks a
 * source intent from the session's colour space and stores both intents; later changes in either
 * list are stored at once. The compensation options are kept only in the controls until
 * OnLeavePage turns them into flag bits.
 */
#include "norvane/pages/devicelinkapplysettings.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "norvane/core/matchsession.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

namespace {

// Colour-space codes of the session.
constexpr int kColorSpaceCmyk = 0;
constexpr int kColorSpaceRgb = 8;

// Positions of the source intent list and their intent codes.
constexpr int kSourceCodes[] = {0, 2, 1, 3};
// These three are list positions, not intent codes: position 2 (relative) becomes code 1 through
// kSourceCodes, and position 1 (saturation) becomes code 2. The order must match sourceItems in
// CreateControls.
constexpr int kSourceSaturation = 1;
constexpr int kSourceRelative = 2;
constexpr int kSourceAbsolute = 3;
// Positions of the output intent list.
constexpr int kOutputAbsolute = 1;

} // namespace

// Both intent lists share one id, so a change in either reaches OnIntentChoice. The radio buttons
// have no entry here; their state is read when the page is left.
wxBEGIN_EVENT_TABLE(DeviceLinkApplySettings, RurirezuPage)
    EVT_CHECKBOX(ID_DEVICELINK_COMPENSATION, DeviceLinkApplySettings::OnOptionCheck)
    EVT_CHOICE(ID_DEVICELINK_INTENT, DeviceLinkApplySettings::OnIntentChoice)
wxEND_EVENT_TABLE()

DeviceLinkApplySettings::DeviceLinkApplySettings(RurirezuWizard *wizard, int pageId,
                                                 int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex), m_session(&CMatchSession::Instance())
{
}

void DeviceLinkApplySettings::CreateControls()
{
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(*wxWHITE);
    m_pageSizer = new wxBoxSizer(wxVERTICAL);

    auto *title = new wxStaticText(m_panel, wxID_ANY, _("Apply Settings"), wxPoint(10, 20));
    title->SetForegroundColour(*wxBLUE);
    title->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));

    m_sourceLabel = new wxStaticText(m_panel, wxID_ANY, _("Source rendering intent:"));
    const wxString sourceItems[] = {_("Perceptual (Photographic)"), _("Saturation (Presentation)"),
                                    _("Relative colorimetric"), _("Absolute colorimetric")};
    m_sourceChoice = new wxChoice(m_panel, ID_DEVICELINK_INTENT, wxDefaultPosition,
                                  wxSize(300, -1), 4, sourceItems);
    m_outputLabel = new wxStaticText(m_panel, wxID_ANY, _("Output rendering intent:"));
    const wxString outputItems[] = {_("Relative colorimetric"), _("Absolute colorimetric")};
    m_outputChoice = new wxChoice(m_panel, ID_DEVICELINK_INTENT, wxDefaultPosition,
                                  wxSize(300, -1), 2, outputItems);
    // A wxChoice starts with nothing selected, and OnEnterPage sets only the source list, so the
    // output default has to be set here.
    m_outputChoice->SetSelection(0);
    auto *separationLabel = new wxStaticText(m_panel, wxID_ANY, _("Separation Options"));
    m_compensationBox =
        new wxCheckBox(m_panel, ID_DEVICELINK_COMPENSATION, _("Black point compensation"));
    m_compensationBox->SetValue(true);
    // wxRB_GROUP starts a new group; the next button, created without it, joins the group, so
    // exactly one of the two is on.
    m_autoButton = new wxRadioButton(m_panel, ID_DEVICELINK_MODE, _("Auto-detect"),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_alwaysButton = new wxRadioButton(m_panel, ID_DEVICELINK_MODE, _("Always"));
    m_autoButton->SetValue(true);

    m_pageSizer->AddSpacer(10);
    m_pageSizer->AddSpacer(20);
    m_pageSizer->Add(title, 0, wxLEFT, 20);
    m_pageSizer->AddSpacer(25);
    auto *sourceSection = new wxBoxSizer(wxVERTICAL);
    sourceSection->AddSpacer(15);
    sourceSection->Add(m_sourceLabel, 0, wxLEFT, 40);
    sourceSection->AddSpacer(3);
    sourceSection->Add(m_sourceChoice, 0, wxLEFT, 40);
    m_pageSizer->Add(sourceSection, 0, 0, 0);
    m_pageSizer->AddSpacer(10);
    auto *outputSection = new wxBoxSizer(wxVERTICAL);
    outputSection->Add(m_outputLabel, 0, wxLEFT, 40);
    outputSection->AddSpacer(3);
    outputSection->Add(m_outputChoice, 0, wxLEFT, 40);
    m_pageSizer->Add(outputSection, 0, 0, 0);
    m_pageSizer->AddSpacer(20);
    auto *separationSection = new wxBoxSizer(wxVERTICAL);
    separationSection->Add(separationLabel, 0, wxLEFT, 40);
    separationSection->AddSpacer(4);
    separationSection->Add(m_compensationBox, 0, wxLEFT, 40);
    separationSection->AddSpacer(4);
    separationSection->Add(m_autoButton, 0, wxLEFT, 55);
    separationSection->AddSpacer(3);
    separationSection->Add(m_alwaysButton, 0, wxLEFT, 55);
    m_pageSizer->Add(separationSection, 0, 0, 0);
    m_pageSizer->SetMinSize(wxSize(530, 650));

    auto *bottomBorder = new BottomBorder(m_panel);
    // Equal minimum and maximum heights hold the border at 100 pixels while -1 leaves its width
    // free; spare height goes to m_pageSizer, which has proportion 1.
    bottomBorder->SetMinSize(wxSize(-1, 100));
    bottomBorder->SetMaxSize(wxSize(-1, 100));
    bottomBorder->GetHintText()->SetLabel(_("Click \"Next\" to set print settings."));
    m_bottomSizer = new wxBoxSizer(wxHORIZONTAL);
    m_bottomSizer->Add(bottomBorder, 1, wxEXPAND, 0);

    auto *panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(m_pageSizer, 1, wxEXPAND, 0);
    panelSizer->Add(m_bottomSizer, 0, wxEXPAND, 0);
    m_panel->SetSizer(panelSizer);

    auto *outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_panel, 1, wxEXPAND, 0);
    SetSizerAndFit(outer);

    if (GetWizard())
        GetWizard()->ShowBackButton(true);
}

// Going forward resets the source intent by colour space: CMYK gives position 2 (code 1), RGB
// position 1 (code 2), anything else position 3 (code 3). The output choice is left as it is.
// Coming back keeps both selections. SetSelection sends no event, so OnIntentChoice does not run
// and the intents must be stored explicitly.
bool DeviceLinkApplySettings::OnEnterPage(bool forward)
{
    if (forward) {
        switch (m_session->GetColorSpace()) {
        case kColorSpaceCmyk:
            m_sourceChoice->SetSelection(kSourceRelative);
            break;
        case kColorSpaceRgb:
            m_sourceChoice->SetSelection(kSourceSaturation);
            break;
        default:
            m_sourceChoice->SetSelection(kSourceAbsolute);
            break;
        }
        // The session holds what the page shows from the first entry on.
        StoreIntents();
    }
    if (GetWizard()) {
        GetWizard()->ShowBackButton(true);
        GetWizard()->EnableNextButton(true);
    }
    return true;
}

// Saves the options in both directions, so going back keeps them too. The intents need no saving
// here because each change has already stored them.
bool DeviceLinkApplySettings::OnLeavePage(bool /*forward*/)
{
    m_session->SetPrinterKind(1);
    m_session->SetDeviceLinkFlags(GetOptionBits());
    return true;
}

// An unticked box gives 0 even when "Always" is selected; the mode bit is only ever added to the
// compensation bit.
int DeviceLinkApplySettings::GetOptionBits() const
{
    if (!m_compensationBox->GetValue())
        return 0;
    int bits = DEVICELINK_BLACK_POINT_COMPENSATION;
    if (m_alwaysButton->GetValue())
        bits |= DEVICELINK_COMPENSATION_ALWAYS;
    return bits;
}

// Tells the lists apart by comparing pointers, because the same position means different codes:
// position 1 is 2 in the source list but 3 in the output list. A null list or an empty selection
// falls back to 1, relative colorimetric.
int DeviceLinkApplySettings::IntentCodeFromChoice(const wxChoice *choice) const
{
    const int selected = choice ? choice->GetSelection() : wxNOT_FOUND;
    if (selected == wxNOT_FOUND)
        return 1;
    if (choice == m_sourceChoice)
        return selected < 4 ? kSourceCodes[selected] : 1;
    return selected == kOutputAbsolute ? 3 : 1;
}

// The mode buttons matter only while compensation is on, so they follow the box; disabling them
// keeps their selection for when it is ticked again.
void DeviceLinkApplySettings::OnOptionCheck(wxCommandEvent &event)
{
    const bool checked = m_compensationBox->GetValue();
    m_autoButton->Enable(checked);
    m_alwaysButton->Enable(checked);
    event.Skip();
}

void DeviceLinkApplySettings::OnIntentChoice(wxCommandEvent & /*event*/)
{
    UpdateCompensationControls();
    StoreIntents();
}

// Black point compensation does not apply to absolute colorimetric output, so that choice clears
// and locks the box, which makes GetOptionBits return 0. With relative output the box is ticked
// and unlocked again. SetValue sends no checkbox event, so the mode buttons have to be switched
// here as well as in OnOptionCheck.
void DeviceLinkApplySettings::UpdateCompensationControls()
{
    const bool absolute = m_outputChoice->GetSelection() == kOutputAbsolute;
    m_compensationBox->SetValue(!absolute);
    m_compensationBox->Enable(!absolute);
    m_autoButton->Enable(!absolute);
    m_alwaysButton->Enable(!absolute);
}

void DeviceLinkApplySettings::StoreIntents()
{
    m_session->SetSourceRenderingIntent(IntentCodeFromChoice(m_sourceChoice));
    m_session->SetOutputRenderingIntent(IntentCodeFromChoice(m_outputChoice));
}

} // namespace norvane
