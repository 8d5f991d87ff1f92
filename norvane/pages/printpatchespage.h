// PrintpatchesPage: the print settings of the patch pages (page id 2). The
// user chooses the measuring instrument and its settings, the patch layout
// (profiling stage only), the paper and the warm-up pages, and opens the
// expert patch options; after every change that affects the charts the page
// regenerates every printer's chart pages (PatchPageGenerator) and shows the
// page count in its bottom strip.
//
// Two stages: the calibration stage while the session's calibration
// workflow is not done or the workflow mode is 3, the profiling stage
// otherwise. Printers of kind 3 (proofing servers) take instrument,
// settings and colour space from the server's calibration set (Lantic) and
// have the jobs of built-in instruments followed through the server
// notifications (zpEventManager).
#pragma once

#include <ctime>

#include <wx/choice.h>
#include <wx/string.h>

#include "norvane/wizard/rurirezupage.h"

class ITilwerkChart;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxStaticText;

namespace commonui {
class KVTStaticBitmap;
class wxSpinCtrlDbl;
}

namespace norvane {

class CMatchHelper;
class CMatchSession;
class RurirezuWizard;

// Control ids of the page.
enum
{
    ID_PRINTPATCHES_TITLE = 101,
    ID_PRINTPATCHES_INSTRUMENT = 20001,
    ID_PRINTPATCHES_LAYOUT = 20002,
    ID_PRINTPATCHES_EXPERT = 20003,
    ID_PRINTPATCHES_PAPER = 20004,
    ID_PRINTPATCHES_CUSTOM = 20005,
    ID_PRINTPATCHES_SETTINGS = 20006,
    ID_PRINTPATCHES_WARMUP_SPIN = 20007,
    ID_PRINTPATCHES_WARMUP_CHECK = 20008,
};

// The layout and paper choices of the page.
class CustomPatchLayoutChoice : public wxChoice
{
public:
    // Built at the default position (`position` is not used).
    CustomPatchLayoutChoice(wxWindow *parent, wxWindowID id, const wxPoint &position,
                            const wxSize &size, int count, const wxString items[],
                            long style = 0, const wxValidator &validator = wxDefaultValidator,
                            const wxString &name = wxChoiceNameStr);

private:
    wxWindow *m_parentWindow;
    wxDECLARE_EVENT_TABLE();
};

// The record the run-time helper's query hook fills for a proofing server:
// the printer-selected media's two names and its two sizes (millimetres;
// the first is the height, the second the width).
struct PrinterSelectedMedia
{
    wchar_t name[256] = {};
    wchar_t detail[256] = {};
    double firstSize = 0.0;
    double secondSize = 0.0;
};

class PrintpatchesPage : public RurirezuPage
{
public:
    PrintpatchesPage(RurirezuWizard *wizard, int pageId, int navigationIndex);
    ~PrintpatchesPage() override;

    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;
    void SetProgressContinue(bool doContinue) override;
    bool GetProgressContinue() override;

    void CreateControls() override;

    // Regenerates every printer's chart pages from the page's settings.
    void GeneratePatchPages();
    void UpdatePageCountText();
    void FillPatchLayouts();
    void FillPaperSizes();
    void NewTrackingId();
    wxString BuildFileBaseName();
    void FillInstruments();
    void SetupFromCalibrationSet();

    // The controls and values, for the wizard and tests.
    wxChoice *GetInstrumentChoice() const { return m_instrumentChoice; }
    CustomPatchLayoutChoice *GetLayoutChoice() const { return m_layoutChoice; }
    CustomPatchLayoutChoice *GetPaperChoice() const { return m_paperChoice; }
    wxStaticText *GetLayoutLabel() const { return m_layoutLabel; }
    wxStaticText *GetTitleText() const { return m_titleText; }
    wxStaticText *GetPageCountText() const { return m_pageCountText; }
    commonui::wxSpinCtrlDbl *GetWarmUpSpin() const { return m_warmUpSpin; }
    wxCheckBox *GetWarmUpCheck() const { return m_warmUpCheck; }
    wxButton *GetSettingsButton() const { return m_settingsButton; }
    commonui::KVTStaticBitmap *GetPreviewBitmap() const { return m_previewBitmap; }
    const wxString &GetInstrumentName() const { return m_instrumentName; }
    const wxString &GetPatchFileBase() const { return m_patchFileBase; }
    const wxString &GetMeasuredDataFile() const { return m_measuredDataFile; }
    unsigned GetPatchPageCount() const { return m_patchPageCount; }
    double GetCustomWidth() const { return m_customWidth; }
    double GetCustomHeight() const { return m_customHeight; }
    int GetCustomUnits() const { return m_customUnits; }
    bool IsBuiltInInstrument() const { return m_builtInInstrument; }
    int GetTicketId() const { return m_ticketId; }
    int GetJobStatus() const { return m_jobStatus; }
    bool IsMeasuredDataPending() const { return m_measuredDataPending; }
    int GetProgressPercent() const { return m_progressPercent; }
    int GetCalibSetModelId() const { return m_calibSetModelId; }
    bool IsCalibSetModel1912() const { return m_calibSetModel1912; }
    bool IsCalibSetKind19() const { return m_calibSetKind19; }
    // The last status text chosen for the followed job (empty when none).
    const wxString &GetJobStatusText() const { return m_jobStatusText; }

private:
    void OnExpertSettings(wxCommandEvent &event);
    void OnCustomPaper(wxCommandEvent &event);
    void OnInstrumentChoice(wxCommandEvent &event);
    void OnLayoutChoice(wxCommandEvent &event);
    void OnPaperChoice(wxCommandEvent &event);
    void OnInstrumentSettings(wxCommandEvent &event);
    void OnJobStatus(wxCommandEvent &event);
    void OnJobProgress(wxCommandEvent &event);
    void OnServerNotification(wxCommandEvent &event);
    void OnWarmUpCheck(wxCommandEvent &event);
    void OnWarmUpPagesSpin(wxCommandEvent &event);

    void UpdateJobStatusText();
    void UpdateJobProgress();
    void ReportMeasuredDataFile();
    void UnsubscribeServerEvents();

    bool IsProfilingStage() const;
    void FitTitle();
    bool IsZpServer() const;
    // Locks the warm-up count at 1 for extra-ink colour spaces and built-in
    // instruments.
    void ApplyWarmUpLock();
    // Loads the device-settings library and creates its interface.
    void CreateDeviceSettings(int index, const wxString &instrument,
                              const wxString &registryPath, const wxString &application);
    // Deletes the chart files an earlier generation left in the session
    // folder; measured files, the session file and job properties stay.
    void RemoveStaleChartFiles();

    wxChoice *m_instrumentChoice = nullptr;
    CustomPatchLayoutChoice *m_paperChoice = nullptr;
    CustomPatchLayoutChoice *m_layoutChoice = nullptr;
    CMatchHelper *m_helper;
    wxString m_instrumentName;
    CMatchSession *m_session;
    unsigned int m_patchPageCount = 0;
    wxStaticText *m_pageCountText = nullptr;
    commonui::wxSpinCtrlDbl *m_warmUpSpin = nullptr;
    wxCheckBox *m_warmUpCheck = nullptr;
    ITilwerkChart *m_chartGenerator = nullptr;
    wxString m_patchFileBase;
    wxBoxSizer *m_mainSizer = nullptr;
    commonui::KVTStaticBitmap *m_previewBitmap = nullptr;
    double m_customWidth = 8.5;
    double m_customHeight = 11.0;
    int m_customUnits = 0;
    wxButton *m_settingsButton = nullptr;
    int m_chartStage = 1;
    int m_ticketId = -1;
    int m_jobStatus = 0;
    bool m_measuredDataPending = false;
    int m_progressPercent = 0;
    bool m_builtInInstrument = false;
    wxString m_measuredDataFile;
    double m_mediaWidth = 0.0;
    double m_mediaHeight = 0.0;
    bool m_instrumentConfigured = false;
    bool m_isisXlConnected = false;
    bool m_progressContinue = true;
    bool m_calibSetModel1912 = false;
    bool m_calibSetKind19 = false;
    int m_calibSetModelId = -1;
    wxStaticText *m_titleText = nullptr;
    wxStaticText *m_layoutLabel = nullptr;

    wxString m_jobStatusText;
    std::time_t m_lastTrackingMoment = 0;
    // Counts the generations; a generation that ran another one inside it
    // (the custom paper step) leaves the values to the inner one.
    unsigned m_generationSerial = 0;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
