/*
 * Lets the user pick one method for each of three rendering intents from fixed lists and stores
 * the picks in CCurrentProfileData on OK. Each list is backed by a table pairing an English text
 * with a method code. The combo boxes hold only translated texts, so loading goes from code to
 * text and storing from text back to code. A stored code that its table lacks leaves the list
 * without a selection, and OK then keeps that setting as it was.
 */
#include "norvane/settings/editgamutmappingdlg.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "colour-math/app/currentprofiledata.h"
#include "common-ui/staticbitmap.h"
#include "norvane/settings/settingshelp.h"

namespace norvane {

namespace {

constexpr wxChar kHelpTopic[] = wxT("GamutMapping.html");

// One entry of a method list: its untranslated text and the code it stands
// for, in list order.
struct MethodEntry
{
    // Serves as the translation key wherever it is used: filling the list, selecting an entry and
    // reading the selection back. All three must see the same translation.
    const char *text;
    int code;
};

// Codes do not follow list positions: here position 0 stands for 3, and in the saturation list for
// 1. Entries can be reordered freely, but a list index must not be stored as a method.
constexpr MethodEntry kColorimetricEntries[] = {
    {"Closest dE (closest numerical match)", 3},
    {"Closest dE Enhanced Shadows (for restricted gamuts)", 4},
    {"Constant hue (sometimes more visually pleasing)", 5},
};
constexpr MethodEntry kSaturationEntries[] = {
    {"Enhance Gamut Blending (smoother transitions)", 1},
    {"Use Presentation Method from KVT Rurirezu 1.5", 0},
    {"CIECAM saturation", 2},
};
constexpr MethodEntry kPerceptualEntries[] = {
    {"KVT photographic (Match Halvo workflows)", 1},
    {"Perceptual (ICC standard)", 0},
    {"CIECAM presentation", 3},
};

// The array is taken by reference so that its length N comes from the table itself and a new entry
// needs no count.
template <std::size_t N> wxArrayString TranslatedTexts(const MethodEntry (&entries)[N])
{
    wxArrayString texts;
    for (const MethodEntry &entry : entries)
        texts.Add(wxGetTranslation(entry.text));
    return texts;
}

// Selects the entry that stands for `code`; none when the list does not
// offer it.
template <std::size_t N>
void SelectCode(wxComboBox *list, const MethodEntry (&entries)[N], int code)
{
    // Clears an earlier selection first, so an unknown code does not leave the previous entry
    // showing. Colorimetric code 2, for one, is in no entry and ends with an empty list.
    list->SetSelection(wxNOT_FOUND);
    for (const MethodEntry &entry : entries) {
        if (entry.code == code) {
            // Finds the position by exact, case-sensitive text. Two entries with the same
            // translation would both lead to the first.
            const int index = list->FindString(wxGetTranslation(entry.text), true);
            if (index != wxNOT_FOUND)
                list->SetSelection(index);
            return;
        }
    }
}

// The code of the selected entry's text; false without a selection or when
// the text is none of the list's translated texts.
template <std::size_t N>
bool SelectedCode(const wxComboBox *list, const MethodEntry (&entries)[N], int &code)
{
    // Leaves `code` untouched when it returns false, so the caller must not use it then.
    if (list->GetSelection() == wxNOT_FOUND)
        return false;
    const wxString selected = list->GetStringSelection();
    for (const MethodEntry &entry : entries) {
        if (selected == wxGetTranslation(entry.text)) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

wxBitmap HelpBitmap()
{
    const wxBitmap bitmap = LoadSettingsHelpBitmap();
    return bitmap.IsOk() ? bitmap : wxBitmap(24, 24);
}

} // namespace

wxBEGIN_EVENT_TABLE(CEditGamutMappingDlg, commonui::KVTCommonDlg)
    EVT_INIT_DIALOG(CEditGamutMappingDlg::OnInitDialog)
    EVT_BUTTON(CEditGamutMappingDlg::kHelpIconId, CEditGamutMappingDlg::OnHelp)
    EVT_BUTTON(wxID_OK, CEditGamutMappingDlg::OnOK)
    EVT_MENU(CEditGamutMappingDlg::kHelpToolCommandId, CEditGamutMappingDlg::OnHelpTool)
    EVT_MENU(CEditGamutMappingDlg::kHelpCommandId, CEditGamutMappingDlg::OnHelp)
wxEND_EVENT_TABLE()

CEditGamutMappingDlg::CEditGamutMappingDlg(wxWindow *parent, const wxString &title)
    : commonui::KVTCommonDlg(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_DIALOG_STYLE),
      m_title(title)
{
    // Creates the three lists that LoadSelections and OnOK use without a null check.
    CreateControls();

    wxAcceleratorEntry entries[2];
    entries[0].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, kHelpToolCommandId);
    entries[1].Set(wxACCEL_NORMAL, WXK_F1, kHelpCommandId);
    SetAcceleratorTable(wxAcceleratorTable(2, entries));

    // With a parent, the second call decides the position.
    CentreOnScreen(wxBOTH);
    CentreOnParent(wxBOTH);
}

CEditGamutMappingDlg::~CEditGamutMappingDlg() = default;

// Builds the three list sections from one local table in a loop, then the row with the help icon
// and the buttons. The lists start without a selection; OnInitDialog makes it.
void CEditGamutMappingDlg::CreateControls()
{
    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(5, 10);

    auto *box = new wxStaticBoxSizer(wxVERTICAL, this, _("Gamut mapping"));
    top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    box->Add(3, 3);

    struct Section
    {
        const char *caption;
        const char *note;
        int id;
        wxArrayString texts;
        // Address of the member that receives the created combo box, which lets the loop fill all
        // three members.
        wxComboBox **list;
    };
    // A further mapping needs an entry here and also its own lines in LoadSelections and OnOK,
    // which name the lists one by one.
    Section sections[] = {
        {"Colorimetric Mapping:", "(applies to colorimetric rendering intent only)",
         kColorimetricListId, TranslatedTexts(kColorimetricEntries), &m_colorimetric},
        {"Saturation Blending:", "(applies to saturation rendering intent only)",
         kSaturationListId, TranslatedTexts(kSaturationEntries), &m_saturation},
        {"Perceptual Mapping:", "(applies to perceptual rendering intent only)",
         kPerceptualListId, TranslatedTexts(kPerceptualEntries), &m_perceptual},
    };
    for (std::size_t i = 0; i < std::size(sections); ++i) {
        Section &section = sections[i];
        auto *caption = new wxStaticText(box->GetStaticBox(), 3200, wxGetTranslation(section.caption),
                                         wxDefaultPosition, wxSize(400, -1));
        box->Add(caption, 0, wxLEFT, 10);
        auto *note = new wxStaticText(box->GetStaticBox(), 3201, wxGetTranslation(section.note));
        box->Add(note, 0, wxLEFT, 10);
        box->Add(10, 10);
        *section.list = new wxComboBox(box->GetStaticBox(), section.id, wxEmptyString,
                                       wxDefaultPosition, wxSize(365, -1), section.texts,
                                       wxCB_DROPDOWN | wxCB_READONLY);
        box->Add(*section.list, 0, wxLEFT | wxRIGHT, 20);
        box->Add(10, 10);
        // Draws the line between sections only: three sections get two lines, after the first and
        // the second.
        if (i + 1 < std::size(sections)) {
            box->Add(10, 10);
            box->Add(new wxStaticLine(box->GetStaticBox(), 103), 0, wxEXPAND | wxLEFT, 10);
            box->Add(10, 10);
        }
    }

    auto *grid = new wxFlexGridSizer(2, 0, 0);
    // The icon's column takes the spare width, which pushes the buttons to the right edge.
    grid->AddGrowableCol(0);
    m_helpIcon = new commonui::KVTStaticBitmap(this, kHelpIconId, HelpBitmap(), wxDefaultPosition,
                                               wxSize(24, 24));
    grid->Add(m_helpIcon, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    auto *ok = new wxButton(this, wxID_OK, _("OK"));
    buttons->Add(ok, 0);
    buttons->Add(10, 10);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0);
    grid->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT, 10);
    top->Add(grid, 0, wxEXPAND | wxTOP, 10);
    top->Add(15, 15);

    ok->SetDefault();
    ok->SetFocus();
    SetSizer(top);
    top->SetSizeHints(this);
}

void CEditGamutMappingDlg::LoadSelections()
{
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    // Each list must be paired with the same table that filled it, here and in OnOK, or its texts
    // would not be found.
    SelectCode(m_colorimetric, kColorimetricEntries, current.GetColorimetricGamutMapping());
    SelectCode(m_saturation, kSaturationEntries, current.GetSaturationMethod());
    SelectCode(m_perceptual, kPerceptualEntries, current.GetPerceptualMethod());
}

void CEditGamutMappingDlg::OnInitDialog(wxInitDialogEvent &event)
{
    LoadSelections();
    // Lets the default initialisation run too.
    event.Skip();
}

// Writes each list that has a selection, whether or not it was changed. "Cancel" has no handler
// here, so it reaches none of these setters.
void CEditGamutMappingDlg::OnOK(wxCommandEvent & /*event*/)
{
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    // Reused for all three lists; each setter runs only after SelectedCode has just written it.
    int code = 0;
    if (SelectedCode(m_colorimetric, kColorimetricEntries, code))
        current.SetColorimetricGamutMapping(code);
    if (SelectedCode(m_saturation, kSaturationEntries, code))
        current.SetSaturationMethod(code);
    if (SelectedCode(m_perceptual, kPerceptualEntries, code))
        current.SetPerceptualMethod(code);
    EndModal(wxID_OK);
}

void CEditGamutMappingDlg::OnHelp(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpTopic(kHelpTopic);
}

void CEditGamutMappingDlg::OnHelpTool(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpToolDialog(kHelpTopic);
}

} // namespace norvane
