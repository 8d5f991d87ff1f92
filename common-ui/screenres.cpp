/*
 * Compares the screen's size with one entry of a fixed table of minimum sizes and, when it falls
 * short, tells the user in a modal dialog. CheckScreenResolution drives this: it looks up the
 * minimum by index, asks wxWidgets for the screen's size and builds the dialog only on failure.
 * The dialog just informs: its result is dropped, and the caller gets false however it was closed.
 */
#include "common-ui/screenres.h"

#include <iterator>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace commonui
{
namespace
{

struct Resolution
{
    int width;
    int height;
};

// The position in this table is the index callers pass, so the entries are not sorted by size and
// new ones belong at the end.
constexpr Resolution kMinimumResolutions[] = {
    {800, 600},   {1024, 768}, {1024, 800}, {1152, 864}, {1280, 768},
    {1280, 960},  {1280, 1024}, {1280, 600}, {1280, 720},
};

constexpr int kStaticLineId = 104;
constexpr int kOkButtonId = 105;

} // namespace

void GetMinimumResolution(int index, int &width, int &height)
{
    if (index < 0 || index >= static_cast<int>(std::size(kMinimumResolutions)))
        return;
    width = kMinimumResolutions[index].width;
    height = kMinimumResolutions[index].height;
}

void GetScreenSize(int &width, int &height)
{
    width = wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
    height = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
}

bool CheckScreenResolution(int index)
{
    // The zeros matter: an unknown index leaves them in place, and the comparison below then
    // passes without a dialog.
    int minimumWidth = 0;
    int minimumHeight = 0;
    GetMinimumResolution(index, minimumWidth, minimumHeight);
    int width = 0;
    int height = 0;
    GetScreenSize(width, height);
    // Both sides must fit: a 1280x768 screen fails index 2 (1024x800) because 768 < 800, although
    // it is wider.
    if (width >= minimumWidth && height >= minimumHeight)
        return true;
    LowerResolutionDialog dialog(nullptr, wxT("Halvo Lumora"), minimumWidth, minimumHeight);
    dialog.ShowModal();
    return false;
}

LowerResolutionDialog::LowerResolutionDialog(wxWindow *parent, const wxString &title,
                                             int minimumWidth, int minimumHeight)
    : KVTCommonDlg(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxSYSTEM_MENU)
{
    SetSize(480, 140);
    SetBackgroundColour(wxColour(226, 226, 226));

    auto *panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto *column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(20);

    // The numbers are filled in after translation, so a translated text must keep both %d, width
    // first.
    m_message = new wxStaticText(
        panel, wxID_ANY,
        wxString::Format(
            _("Please set your monitor to a supported resolution.\nMinimum required: %d x %d"),
            minimumWidth, minimumHeight));
    auto *messageRow = new wxBoxSizer(wxHORIZONTAL);
    messageRow->AddSpacer(25);
    messageRow->Add(m_message, 0, wxLEFT, 20);
    column->Add(messageRow);
    column->AddSpacer(20);

    column->Add(new wxStaticLine(panel, kStaticLineId, wxDefaultPosition, wxSize(480, -1),
                                 wxLI_HORIZONTAL));
    column->AddSpacer(5);

    m_ok = new wxButton(panel, kOkButtonId, _("OK"));
    auto *buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->AddSpacer(200);
    buttonRow->Add(m_ok, 0, wxALIGN_CENTER);
    column->Add(buttonRow);

    panel->SetSizer(column);
    panel->Layout();
    panel->Fit();

    auto *frame = new wxBoxSizer(wxVERTICAL);
    frame->Add(panel, 5, wxEXPAND | wxALL, 5);
    SetSizer(frame);
    Layout();
    // The base centred the dialog at its first size.
    Centre(wxBOTH);

    // The button's click travels up from the panel to the dialog as a command event. Its id is not
    // wxID_OK, so wxDialog's own OK handling does not close the dialog and this handler must.
    Bind(wxEVT_BUTTON, &LowerResolutionDialog::OnOk, this, kOkButtonId);
}

void LowerResolutionDialog::OnOk(wxCommandEvent &)
{
    // On GTK hiding a modal dialog would end it with wxID_CANCEL.
    if (IsModal())
        EndModal(wxID_OK);
    else
        Show(false);
}

} // namespace commonui
