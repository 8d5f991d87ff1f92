/*
 * Lets the user choose between two patch types kept in the match session, 0 for bitmap and 1 for
 * vector. CreateControls has to run first: until then the radio and button pointers are null, and
 * the methods that use them test for that. The radio buttons hold the pending choice, so loading,
 * the factory preset and the user's clicks change only them, and OnOK copies the result to the
 * session. LoadFromSession and a click on a radio button enable "Factory Defaults" only when the
 * choice differs from the session's preset.
 */
#include "norvane/settings/rgbpatchoptionsdialog.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "common-ui/staticbitmap.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/settings/settingshelp.h"

namespace norvane {

namespace {
const wxString kHelpTopic = wxT("RGBPatchOptions.html");
}

wxBEGIN_EVENT_TABLE(CRGBPatchOptionsDialog, commonui::KVTCommonDlg)
    EVT_BUTTON(kCancelId, CRGBPatchOptionsDialog::OnCancel)
    EVT_BUTTON(kOkId, CRGBPatchOptionsDialog::OnOK)
    EVT_BUTTON(kHelpIconId, CRGBPatchOptionsDialog::OnHelp)
    EVT_RADIOBUTTON(kPatchTypeRadioId, CRGBPatchOptionsDialog::OnPatchTypeRadio)
    EVT_BUTTON(kFactoryDefaultsId, CRGBPatchOptionsDialog::OnFactoryDefaults)
    EVT_MENU(kHelpToolCommandId, CRGBPatchOptionsDialog::OnHelpTool)
    EVT_MENU(kHelpCommandId, CRGBPatchOptionsDialog::OnHelp)
wxEND_EVENT_TABLE()

CRGBPatchOptionsDialog::CRGBPatchOptionsDialog(wxWindow *parent, const wxString &title,
                                               const wxPoint &pos, const wxSize &size)
    : KVTCommonDlg(parent, wxID_ANY, title, pos, size, wxDEFAULT_DIALOG_STYLE, wxEmptyString),
      m_owner(parent), m_title(title)
{
    wxAcceleratorEntry entries[2];
    // Accelerators arrive as menu commands, which is why the event table catches these two ids
    // with EVT_MENU. Plain F1 ends in the same handler as the help icon.
    entries[0].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, kHelpToolCommandId);
    entries[1].Set(wxACCEL_NORMAL, WXK_F1, kHelpCommandId);
    SetAcceleratorTable(wxAcceleratorTable(2, entries));
}

CRGBPatchOptionsDialog::~CRGBPatchOptionsDialog() = default;

wxSizer *CRGBPatchOptionsDialog::CreateControls(wxWindow *controlParent, bool fit, bool setSizer)
{
    wxWindow *parent = controlParent;
    const wxFont bold = CMatchHelper::Instance().MakeUiFont(9, wxFONTWEIGHT_BOLD);

    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(5, 10);
    top->Add(10, 10);

    auto *patchType = new wxBoxSizer(wxVERTICAL);
    top->Add(patchType, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    auto *title = new wxStaticText(parent, wxID_ANY, _("Create patches as"));
    title->SetFont(bold);
    patchType->Add(title, 0, 0, 0);
    // wxRB_GROUP starts a group that the next radio button joins, so selecting one clears the
    // other. Both share one id, which lets a single event table entry serve them.
    m_bitmapRadio = new wxRadioButton(parent, kPatchTypeRadioId, _("Bitmap images(recommended)"),
                                      wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_vectorRadio = new wxRadioButton(parent, kPatchTypeRadioId, _("Vector Graphics"));
    for (wxRadioButton *radio : {m_bitmapRadio, m_vectorRadio}) {
        auto *line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(10, 20);
        line->Add(radio, 0, wxALIGN_CENTER_VERTICAL, 0);
        patchType->Add(line, 0, 0, 0);
    }
    m_bitmapRadio->SetValue(true);
    // Needs both radio buttons to exist. Setting a radio button from code sends no event, so the
    // state of "Factory Defaults" is not touched here; LoadFromSession sets it.
    SelectPatchType(CMatchSession::Instance().GetPatchImageType());

    top->Add(new wxStaticLine(parent, kLineId, wxDefaultPosition, wxSize(340, -1), wxLI_HORIZONTAL),
             0, wxEXPAND, 0);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALL | wxEXPAND, 5);
    buttons->Add(5, 20);
    auto *help = new commonui::KVTStaticBitmap(parent, kHelpIconId, LoadSettingsHelpBitmap(),
                                               wxDefaultPosition, wxDefaultSize,
                                               commonui::KVTStaticBitmap::kFrameStyle);
    help->SetBackgroundColour(parent->GetBackgroundColour());
    buttons->Add(help, 0, wxALIGN_CENTER_VERTICAL, 0);
    m_factoryDefaults = new wxButton(parent, kFactoryDefaultsId, _("Factory Defaults"),
                                     wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    buttons->Add(m_factoryDefaults, 0, wxALIGN_CENTER_VERTICAL, 0);
    buttons->Add(2, 20);
    // Pads the button to 125 pixels so that OK starts at the same place whatever the translated
    // label's width: a 90 pixel button gets a 35 pixel spacer. A button wider than 125 gets 0, as
    // a negative width must not reach the sizer.
    buttons->Add(std::max(0, 125 - m_factoryDefaults->GetSize().x), 20);
    buttons->Add(25, 20);
    auto *ok = new wxButton(parent, kOkId, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL, 0);
    buttons->Add(new wxButton(parent, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL, 0);

    // Without `setSizer` no window owns the sizer yet, so the caller has to install it, and `fit`
    // has no effect.
    if (setSizer) {
        parent->SetSizer(top);
        if (fit)
            top->SetSizeHints(parent);
    }
    return top;
}

void CRGBPatchOptionsDialog::SetParentPage(wxWindow *window)
{
    m_owner = window;
}

void CRGBPatchOptionsDialog::LoadFromSession()
{
    SelectPatchType(CMatchSession::Instance().GetPatchImageType());
    UpdateFactoryDefaultsButton();
}

void CRGBPatchOptionsDialog::ApplyFactoryDefaults()
{
    if (!m_factoryDefaults)
        return;
    SelectPatchType(CMatchSession::Instance().GetPatchImagePreset());
    // The selection now equals the preset, so the button can be disabled without comparing again.
    // This has to be done here because selecting from code does not trigger OnPatchTypeRadio.
    m_factoryDefaults->Disable();
}

void CRGBPatchOptionsDialog::UpdateFactoryDefaultsButton()
{
    if (!m_factoryDefaults)
        return;
    m_factoryDefaults->Enable(SelectedPatchType() != CMatchSession::Instance().GetPatchImagePreset());
}

void CRGBPatchOptionsDialog::EndWithOk()
{
    if (IsModal())
        EndModal(wxID_OK);
    else
        Show(false);
}

void CRGBPatchOptionsDialog::OnCancel(wxCommandEvent & /*event*/)
{
    EndWithOk();
}

void CRGBPatchOptionsDialog::OnOK(wxCommandEvent & /*event*/)
{
    // Without controls SelectedPatchType would answer 1, and that would overwrite the session's
    // value although nobody chose it.
    if (m_bitmapRadio)
        CMatchSession::Instance().SetPatchImageType(SelectedPatchType());
    EndWithOk();
}

void CRGBPatchOptionsDialog::OnHelp(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpTopic(kHelpTopic);
}

void CRGBPatchOptionsDialog::OnHelpTool(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpToolDialog(kHelpTopic);
}

void CRGBPatchOptionsDialog::OnPatchTypeRadio(wxCommandEvent & /*event*/)
{
    UpdateFactoryDefaultsButton();
}

void CRGBPatchOptionsDialog::OnFactoryDefaults(wxCommandEvent & /*event*/)
{
    ApplyFactoryDefaults();
}

int CRGBPatchOptionsDialog::SelectedPatchType() const
{
    return m_bitmapRadio && m_bitmapRadio->GetValue() ? 0 : 1;
}

void CRGBPatchOptionsDialog::SelectPatchType(int type)
{
    if (!m_bitmapRadio)
        return;
    // Any value other than 0 selects vector; a 2, for instance, is shown as vector and read back
    // by SelectedPatchType as 1.
    if (type != 0)
        m_vectorRadio->SetValue(true);
    else
        m_bitmapRadio->SetValue(true);
}

} // namespace norvane
