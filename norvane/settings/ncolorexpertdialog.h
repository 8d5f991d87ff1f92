// The extra-colorant expert settings dialog: ink limit, purity and gamma of
// up to three extra colorants, each a text field coupled to a slider.
//
// The dialog has three blocks named by the keys "Red", "Green" and "Blue"
// (the first, second and third extra colorant of the session); the caller
// chooses which appear, in which order and under which titles. "OK" stores
// the sliders of the shown blocks; "Cancel" stores nothing. Both end the
// modal loop with wxID_OK; the close box ends it with wxID_CANCEL.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include "common-ui/commondlg.h"

class wxButton;
class wxCommandEvent;
class wxScrollEvent;
class wxSizer;
class wxSlider;
class wxStaticLine;
class wxStaticText;
class wxTextCtrl;

namespace norvane {

class CNColorExpertDialog : public commonui::KVTCommonDlg
{
public:
    // Block indexes (the key words "Red", "Green", "Blue").
    enum Block { kRed = 0, kGreen = 1, kBlue = 2 };
    // Values of a block.
    enum Value { kInkLimit = 0, kPurity = 1, kGamma = 2 };

    static constexpr int kOkId = 8000;
    static constexpr int kCancelId = 8001;
    static constexpr int kHelpIconId = 8002;
    static constexpr int kFactoryDefaultsId = 8003;
    static constexpr int kHelpToolCommandId = 8004;
    static constexpr int kHelpCommandId = 8005;

    // Field and slider ids of a block's value.
    static int FieldId(Block block, Value value);
    static int SliderId(Block block, Value value);

    CNColorExpertDialog(wxWindow *parent, const wxString &title,
                        const wxPoint &pos = wxDefaultPosition,
                        const wxSize &size = wxDefaultSize, int printerKind = 0);
    ~CNColorExpertDialog() override;

    // Builds the three blocks on `controlParent` (the dialog) and shows
    // those named in `keys` (translated "Red", "Green", "Blue"), in that
    // order, titled by the entry of `labels` at the same index. `setSizer`
    // installs the main sizer, `fit` as well sets the size hints from it.
    wxSizer *CreateControls(wxWindow *controlParent, bool fit, bool setSizer,
                            const wxArrayString &labels, const wxArrayString &keys);
    void SetParentPage(wxWindow *window);
    // Fills all nine fields and sliders from the session.
    void LoadFromSession();

    wxTextCtrl *GetField(Block block, Value value) const;
    wxSlider *GetSlider(Block block, Value value) const;
    wxStaticText *GetBlockTitle(Block block) const { return m_titles[block]; }
    // The separator line under a block (null when the block has none).
    wxStaticLine *GetSeparator(Block block) const { return m_separators[block]; }
    bool IsBlockShown(Block block) const { return m_shown[block]; }
    wxButton *GetFactoryDefaultsButton() const { return m_factoryDefaults; }
    wxWindow *GetParentPage() const { return m_owner; }

private:
    void OnScroll(wxScrollEvent &event);
    void OnPercentText(wxCommandEvent &event);
    void OnGammaText(wxCommandEvent &event);
    void OnOK(wxCommandEvent &event);
    void OnCancel(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);
    void OnHelpTool(wxCommandEvent &event);
    void OnFactoryDefaults(wxCommandEvent &event);

    wxSizer *BuildBlock(wxWindow *parent, Block block);
    // Writes `text` into a field and runs its filter as typing would.
    void WriteField(Block block, Value value, const wxString &text);
    // Removes characters from the field's text until it is acceptable (the
    // one before `caret` each time, or the first one when none precedes
    // it), then sets the slider from the text.
    void FilterField(Block block, Value value, long caret);
    static bool FindControl(int id, const int (&ids)[3][3], Block &block, Value &value);
    // Ends the modal loop with wxID_OK (hides the dialog when not modal).
    void EndWithOk();

    wxWindow *m_owner;
    wxTextCtrl *m_fields[3][3] = {};
    wxSlider *m_sliders[3][3] = {};
    wxButton *m_factoryDefaults = nullptr;
    bool m_shown[3] = {false, false, false};
    wxStaticText *m_titles[3] = {};
    wxStaticLine *m_separators[3] = {};
    wxSizer *m_blockSizers[3] = {};
    wxSizer *m_separatorSizers[3] = {};
    // Set while a text filter rewrites a field, so it does not run again.
    bool m_filtering = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
