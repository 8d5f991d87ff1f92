// LeftNavigationPanel: the list of workflow steps beside the page area,
// each drawn with an icon for to be done, done or current, with the help
// button at its foot. The wizard builds it, hides it and keeps its current
// step up to date.
//
// BottomBorder: the strip at the foot of every page, a picture with one
// line of hint text that each page sets (GetHintText()->SetLabel).
#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/panel.h>

class wxStaticText;
namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

class LeftNavigationPanel : public wxPanel
{
public:
    struct Step
    {
        wxString label;
        wxBitmap icon;
        wxFont font;
    };

    LeftNavigationPanel(wxWindow *parent, wxWindowID id = wxID_ANY,
                        const wxPoint &position = wxDefaultPosition,
                        const wxSize &size = wxDefaultSize);
    ~LeftNavigationPanel() override;

    // Registers the panel's XRC resource in the memory file system and
    // loads it, once per process.
    static void LoadImages();

    // Appends a step drawn to be done in the 9-point interface font.
    void AddStep(const wxString &label);
    // Marks the steps before `current` done, the one at `current` current
    // (bold) and the rest to be done; an index at or beyond the number of
    // steps leaves the marks as they are. Refreshes the panel.
    void SetCurrentStep(int current);

    int GetCurrentStep() const { return m_currentStep; }
    const std::vector<Step> &GetSteps() const { return m_steps; }
    const wxBitmap &GetToBeDoneIcon() const { return m_toBeDoneIcon; }
    const wxBitmap &GetDoneIcon() const { return m_doneIcon; }
    const wxBitmap &GetCurrentIcon() const { return m_currentIcon; }
    commonui::KVTStaticBitmap *GetHelpButton() const { return m_helpButton; }

private:
    void CreateHelpButton();
    void OnPaint(wxPaintEvent &event);
    void OnSkip(wxCommandEvent &event);

    wxBitmap m_toBeDoneIcon;
    wxBitmap m_doneIcon;
    wxBitmap m_currentIcon;
    int m_currentStep = 0;
    std::vector<Step> m_steps;
    wxBitmap m_background;
    commonui::KVTStaticBitmap *m_helpButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};

class BottomBorder : public wxPanel
{
public:
    BottomBorder(wxWindow *parent, wxWindowID id = wxID_ANY,
                 const wxPoint &position = wxDefaultPosition,
                 const wxSize &size = wxDefaultSize);

    // The hint text (at 65, 25); pages label it.
    wxStaticText *GetHintText() const { return m_hintText; }
    // The strip picture, decoded once per process.
    static const wxBitmap &GetStripBitmap();

private:
    void OnPaint(wxPaintEvent &event);

    wxStaticText *m_hintText = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
