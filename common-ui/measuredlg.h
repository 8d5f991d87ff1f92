// The measurement dialog shared by both programs: a frame for the
// measurement module of the Gaugery library (platform/Gaugery/gaugery.h),
// which supplies the two page windows (calibration, measuring) and drives
// the navigation through its events. The dialog enables its buttons when the
// module says so, passes Back, Next and some keys to it, asks before a
// started measurement is abandoned and opens the help page of the current
// stage and instrument.
//
// ShowModal answers wxID_OK when the module finished the measurement (the
// module has written the measured file), wxID_CANCEL when the user stopped.
// The module is released whenever the dialog ends, and at the latest when
// it is destroyed.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/weakref.h>

class IGaugeryModule;
class wxBookCtrlEvent;
class wxBoxSizer;
class wxButton;
class wxPanel;
class wxSimplebook;

namespace commonui {

class KVTStaticBitmap;

// Ids of the Help bitmap and the three buttons.
enum : int {
    ID_MEASURE_HELP = 5010,
    ID_MEASURE_CANCEL = 5011,
    ID_MEASURE_BACK = 5012,
    ID_MEASURE_NEXT = 5013,
};

// The layout: a page book without tabs holding two page panels, and below it
// a bottom row with the Help bitmap, Cancel, Back and Next. The hooks only
// skip their events.
class m_dialogGaugery : public wxDialog
{
public:
    m_dialogGaugery(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                    const wxSize &size, long style, const wxBitmap &helpBitmap);
    ~m_dialogGaugery() override;

protected:
    virtual void OnClose(wxCloseEvent &event) { event.Skip(); }
    virtual void OnSize(wxSizeEvent &event) { event.Skip(); }
    virtual void OnHelp(wxCommandEvent &event) { event.Skip(); }
    virtual void OnCancel(wxCommandEvent &event) { event.Skip(); }
    virtual void OnBack(wxCommandEvent &event) { event.Skip(); }
    virtual void OnNext(wxCommandEvent &event) { event.Skip(); }
    virtual void OnChar(wxKeyEvent &event) { event.Skip(); }
    virtual void OnKeyDown(wxKeyEvent &event) { event.Skip(); }
    virtual void OnKeyUp(wxKeyEvent &event) { event.Skip(); }
    virtual void OnNotebookChar(wxKeyEvent &event) { event.Skip(); }
    virtual void OnNotebookKeyDown(wxKeyEvent &event) { event.Skip(); }
    virtual void OnNotebookKeyUp(wxKeyEvent &event) { event.Skip(); }
    virtual void OnNotebookPageChanging(wxBookCtrlEvent &event);

    wxBoxSizer *m_mainSizer = nullptr;
    wxSimplebook *m_notebook = nullptr;
    wxPanel *m_firstPage = nullptr;
    wxBoxSizer *m_firstPageSizer = nullptr;
    wxPanel *m_secondPage = nullptr;
    wxBoxSizer *m_secondPageSizer = nullptr;
    wxPanel *m_bottomPanel = nullptr;
    KVTStaticBitmap *m_helpBitmap = nullptr;
    wxButton *m_cancelButton = nullptr;
    wxButton *m_backButton = nullptr;
    wxButton *m_nextButton = nullptr;

private:
    // The hooks are reached through these so that overrides are called.
    void CallClose(wxCloseEvent &event) { OnClose(event); }
    void CallSize(wxSizeEvent &event) { OnSize(event); }
    void CallHelp(wxCommandEvent &event) { OnHelp(event); }
    void CallCancel(wxCommandEvent &event) { OnCancel(event); }
    void CallBack(wxCommandEvent &event) { OnBack(event); }
    void CallNext(wxCommandEvent &event) { OnNext(event); }
    void CallChar(wxKeyEvent &event) { OnChar(event); }
    void CallKeyDown(wxKeyEvent &event) { OnKeyDown(event); }
    void CallKeyUp(wxKeyEvent &event) { OnKeyUp(event); }
    void CallNotebookChar(wxKeyEvent &event) { OnNotebookChar(event); }
    void CallNotebookKeyDown(wxKeyEvent &event) { OnNotebookKeyDown(event); }
    void CallNotebookKeyUp(wxKeyEvent &event) { OnNotebookKeyUp(event); }
    void CallNotebookPageChanging(wxBookCtrlEvent &event) { OnNotebookPageChanging(event); }

    void Connect16(bool connect);
};

class KVTCommonMeasurementDialog : public m_dialogGaugery
{
public:
    // Stages: calibration, measuring, finished.
    enum : int { STAGE_CALIBRATION = 0, STAGE_MEASURING = 1, STAGE_FINISHED = 2 };

    // `pos`, `size` and `style` are accepted and not used. A path that does
    // not end in ".it8" (case-sensitive) gets ".it8" appended.
    KVTCommonMeasurementDialog(wxWindow *parent, wxWindowID id, const wxString &title,
                               const wxString &measurementFile, const wxString &headerText,
                               const wxPoint &pos, const wxSize &size, long style,
                               const wxString &caption, int languageId,
                               const wxBitmap &helpBitmap);
    ~KVTCommonMeasurementDialog() override;

    // The instrument's display name; chooses the help page while measuring.
    void SetInstrumentName(const wxString &name) { m_instrumentName = name; }

    int GetStage() const { return m_stage; }
    const wxString &GetMeasurementFile() const { return m_measurementFile; }
    const wxString &GetHeaderText() const { return m_headerText; }
    bool HasModule() const { return m_module != nullptr; }
    // The help page name of the current stage and instrument.
    wxString GetHelpPageName() const;

    // The library the dialogs load the module from: GAUGERY_LIBRARY_NAME
    // from the program folder unless a path is set here (tests; set it
    // before the first dialog). The library stays loaded until exit.
    static void SetGaugeryLibraryPath(const wxString &path);

protected:
    void OnClose(wxCloseEvent &event) override;
    void OnSize(wxSizeEvent &event) override;
    void OnHelp(wxCommandEvent &event) override;
    void OnCancel(wxCommandEvent &event) override;
    void OnBack(wxCommandEvent &event) override;
    void OnNext(wxCommandEvent &event) override;
    void OnKeyDown(wxKeyEvent &event) override;
    void OnKeyUp(wxKeyEvent &event) override;
    void OnNotebookChar(wxKeyEvent &event) override { OnChar(event); }
    void OnNotebookKeyDown(wxKeyEvent &event) override { OnKeyDown(event); }
    void OnNotebookKeyUp(wxKeyEvent &event) override { OnKeyUp(event); }

    void OnEnableNavigation(wxCommandEvent &event);
    void OnSwitchToFrame(wxCommandEvent &event);
    // Enter, wherever the focus is: forward when Next is enabled, else the
    // key is kept from the focused button and its key up goes to the
    // module. Other keys take their usual way. Enter and Escape pressed
    // while Next is off are remembered for their key up.
    void OnCharHook(wxKeyEvent &event);

private:
    void LoadGaugeryModule();
    void SetupPages();
    void SelectPage(int page);
    // Asks (from stage 1 on) and, at stage 0 or after OK, releases the
    // module and ends with wxID_CANCEL. False when the user keeps measuring.
    bool ConfirmStop();
    void ReleaseModule();
    void EndDialog(int result);

    int m_stage = STAGE_CALIBRATION;
    int m_languageId = 0;
    wxString m_instrumentName;
    wxString m_caption;
    IGaugeryModule *m_module = nullptr;
    // The module's page windows; their key events go to the page book's
    // hooks, since a page book hands its focus on to the shown page.
    wxWeakRef<wxWindow> m_pageWindows[2];
    void ConnectPageKeys(wxWindow *page, bool connect);
    // The key ups of the windows that can hold the focus besides the
    // pages (buttons, Help bitmap, panels) reach OnKeyUp too.
    void ConnectKeyUps(bool connect);
    // The Enter or Escape key whose key down this dialog took while the
    // module waited (0: none). Only the key up of that key goes to the
    // module, once: the key up of an Enter that stepped forward, or of a
    // key pressed before this dialog opened (an Enter that ended the
    // previous dialog), measures nothing.
    int m_pressedKey = 0;
    wxString m_measurementFile;
    wxString m_headerText;
    int m_enableNavigationType = 0; // the module's event type ids, 0 unbound
    int m_switchToFrameType = 0;
};

} // namespace commonui
