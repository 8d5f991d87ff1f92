/*
 * Draws the wizard's step list and the strip at the foot of a page from pictures embedded in the
 * program. LoadImages copies the embedded files into wxWidgets' memory file system and loads the
 * XRC file from there, after which pictures are fetched by name. AddStep and SetCurrentStep only
 * store an icon and a font in each step, and OnPaint later draws what is stored. BottomBorder
 * decodes its picture on first use and shares it between all its instances.
 */
#include "norvane/wizard/navigationpanel.h"

#include <wx/dcclient.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/catalogs.h"
#include "common-ui/embedded.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/matchhelper.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/ZARovidez/zarovidez.h"

namespace norvane {

namespace {

wxFont StepFont(int weight)
{
    return CMatchHelper::Instance().MakeUiFont(9, weight);
}

wxBitmap LoadNamedBitmap(const wxString &name)
{
    // Keeps a missing resource from raising an error message; the caller gets an invalid bitmap
    // and has to test IsOk().
    wxLogNull quiet;
    return wxXmlResource::Get()->LoadBitmap(name);
}

} // namespace

// ---- LeftNavigationPanel -----------------------------------------------

wxBEGIN_EVENT_TABLE(LeftNavigationPanel, wxPanel)
    EVT_PAINT(LeftNavigationPanel::OnPaint)
    EVT_MENU(ID_WIZARD_F1, LeftNavigationPanel::OnSkip)
    EVT_BUTTON(ID_WIZARD_HELP_BITMAP, LeftNavigationPanel::OnSkip)
wxEND_EVENT_TABLE()

LeftNavigationPanel::LeftNavigationPanel(wxWindow *parent, wxWindowID id, const wxPoint &position,
                                         const wxSize &size)
    : wxPanel(parent, id, position, size, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
    // Has to come first: the icons below are looked up by name in the resource that this call
    // registers.
    LoadImages();
    m_toBeDoneIcon = LoadNamedBitmap(wxT("LeftNavigationPanel::tobedone"));
    m_doneIcon = LoadNamedBitmap(wxT("LeftNavigationPanel::done"));
    m_currentIcon = LoadNamedBitmap(wxT("LeftNavigationPanel::current"));
    CreateHelpButton();
    SetLabel(wxT("LeftPanel"));
}

LeftNavigationPanel::~LeftNavigationPanel() = default;

void LeftNavigationPanel::LoadImages()
{
    static bool loaded = false;
    if (loaded)
        return;
    // Set before the work is done, so a failed load is not tried again. The flag also keeps the
    // same names from being added to the memory file system twice.
    loaded = true;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    commonui::EnsureMemoryFileSystem();
    const std::vector<commonui::EmbeddedFile> files =
        commonui::GetEmbeddedFiles("WizardNavigationImages");
    // The files must be in the memory file system before the XRC file is loaded, because the
    // "memory:" address below is resolved against these names.
    for (const commonui::EmbeddedFile &file : files)
        wxMemoryFSHandler::AddFile(wxT("WizardNavigationImages/") +
                                       wxString::FromUTF8(file.name.c_str()),
                                   file.data, file.size);
    if (!files.empty()) {
        wxXmlResource *resources = wxXmlResource::Get();
        resources->AddHandler(new wxBitmapXmlHandler);
        resources->Load(wxT("memory:WizardNavigationImages/LeftNavigationPanel.xrc"));
    }
}

void LeftNavigationPanel::CreateHelpButton()
{
    const wxBitmap background = LoadNamedBitmap(wxT("LeftNavigationPanel::background"));
    // GetSubBitmap needs a valid bitmap. Without the picture m_background stays invalid and
    // OnPaint leaves it out.
    if (background.IsOk())
        m_background = background.GetSubBitmap(wxRect(0, 0, background.GetWidth(),
                                                       background.GetHeight()));
    m_helpButton = new commonui::KVTStaticBitmap(this, ID_WIZARD_HELP_BITMAP,
                                                 LoadResourceBitmap(wxT("CPrinterDataContainer::help")),
                                                 wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    m_helpButton->SetLabel(wxT("HelpBtn"));
    m_helpButton->SetFrame(true);
    m_helpButton->SetBackgroundColour(GetBackgroundColour());
    m_helpButton->Move(10, 576);
}

void LeftNavigationPanel::AddStep(const wxString &label)
{
    // A new step starts as to be done whatever the current step is, so SetCurrentStep has to be
    // called after the steps are added for the marks to be right.
    m_steps.push_back(Step{label, m_toBeDoneIcon, StepFont(wxFONTWEIGHT_NORMAL)});
}

void LeftNavigationPanel::SetCurrentStep(int current)
{
    m_currentStep = current;
    // The test for a negative index comes before the cast, which would turn -1 into a huge number.
    // With four steps and `current` 2, steps 0 and 1 become done, 2 current and 3 to be done.
    if (current >= 0 && static_cast<size_t>(current) < m_steps.size()) {
        for (size_t i = 0; i < m_steps.size(); ++i) {
            Step &step = m_steps[i];
            if (static_cast<int>(i) < current) {
                step.icon = m_doneIcon;
                step.font = StepFont(wxFONTWEIGHT_NORMAL);
            } else if (static_cast<int>(i) > current) {
                step.icon = m_toBeDoneIcon;
                step.font = StepFont(wxFONTWEIGHT_NORMAL);
            } else {
                step.icon = m_currentIcon;
                step.font = StepFont(wxFONTWEIGHT_BOLD);
            }
        }
    }
    Refresh(true);
}

void LeftNavigationPanel::OnPaint(wxPaintEvent & /*event*/)
{
    // A paint handler must create a wxPaintDC even when there is nothing to draw, or some
    // platforms keep sending paint events.
    wxPaintDC dc(this);
    if (m_background.IsOk()) {
        const wxRect client = GetClientRect();
        dc.DrawBitmap(m_background, client.GetLeft(), client.GetTop() + 200, true);
    }
    dc.SetTextForeground(*wxBLACK);
    for (size_t i = 0; i < m_steps.size(); ++i) {
        const Step &step = m_steps[i];
        // Rows are 25 pixels apart and start at 10, so step 0 is drawn at 10 and step 3 at 85. The
        // label keeps its place when the icon is invalid.
        const int y = 25 * static_cast<int>(i) + 10;
        dc.SetFont(step.font);
        if (step.icon.IsOk())
            dc.DrawBitmap(step.icon, 10, y, true);
        dc.DrawText(step.label, 30, y);
    }
}

void LeftNavigationPanel::OnSkip(wxCommandEvent &event)
{
    // Lets F1 and the help button's click travel on to the parent window; the wizard's event table
    // handles both ids.
    event.Skip();
}

// ---- BottomBorder ------------------------------------------------------

wxBEGIN_EVENT_TABLE(BottomBorder, wxPanel)
    EVT_PAINT(BottomBorder::OnPaint)
wxEND_EVENT_TABLE()

BottomBorder::BottomBorder(wxWindow *parent, wxWindowID id, const wxPoint &position,
                           const wxSize &size)
    : wxPanel(parent, id, position, size, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
    SetBackgroundColour(wxColour(240, 240, 240));
    m_hintText = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(65, 25), wxDefaultSize);
}

const wxBitmap &BottomBorder::GetStripBitmap()
{
    // The initializer runs once, so a missing picture is remembered as an invalid bitmap too. The
    // static object lives until the program ends, which keeps the returned reference valid.
    static const wxBitmap strip = [] {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        const commonui::EmbeddedFile *file =
            commonui::FindEmbeddedFile("WizardStrip", "BottomBorder.png");
        if (!file)
            return wxBitmap();
        return CUGetBitmapFromMemory(file->data, file->size);
    }();
    return strip;
}

void BottomBorder::OnPaint(wxPaintEvent & /*event*/)
{
    wxPaintDC dc(this);
    const wxBitmap &strip = GetStripBitmap();
    if (strip.IsOk())
        dc.DrawBitmap(strip, 0, 0, false);
}

} // namespace norvane
