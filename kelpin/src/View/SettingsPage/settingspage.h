// SettingsPage: the first page of the verification wizard (page id 0).
//
// It tells whether the job can be verified (job checks each time the page
// is shown), offers the media of a mixed-media job, the five test rows with
// their dependencies and stored choices and the measuring instrument with
// its settings. The first Next prepares the job on the server when the job
// needs it; the second Next runs the server-side printer test, prints the
// measurement pages, fetches the job's profiles, evaluates the theoretical
// tests and has every selected page measured into the verification engine.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "kelpin/src/Controller/workerpage.h"
#include "kelpin/src/Controller/workertarget.h"
#include "kelpin/src/View/verifierpage.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxPanel;
class wxStaticText;

namespace commonui {
class KVTStaticBitmap;
}

namespace kelpin {

class CWorkerControl;
class CWorkerThread;
struct CJobPreparation;
class GeneralPrnProgressDialog;
class PrintingProgressDialog;

// Control ids of the page.
enum SettingsPageId
{
    ID_SETTINGS_MEDIA_COMBO = 4998,
    ID_SETTINGS_CHECK_CMYK = 5567,
    ID_SETTINGS_CHECK_RGB = 5568,
    ID_SETTINGS_CHECK_OUTPUT = 5569,
    ID_SETTINGS_CHECK_PRINTER = 5570,
    ID_SETTINGS_CHECK_DEVICE = 5571,
    ID_SETTINGS_DEVICE_CHOICE = 5300,
    ID_SETTINGS_DEVICE_BUTTON = 5301,
};

// Job type codes of the job checks (JobDataProvider::GetJobType).
enum SettingsJobType
{
    SETTINGS_JOB_PCL = 0,
    SETTINGS_JOB_PAGE_TOO_SMALL = 2,
    SETTINGS_JOB_UNKNOWN = 3,
    SETTINGS_JOB_SUPPORTED = 4,
    SETTINGS_JOB_JPEG = 5,
};

// The preference group of the page's choices: "Halvo Lumora 4", then
// "Preferences" when `preferencesLevel` is set, then "Kelpin", then
// `subPath` when not empty. Each call opens and closes the configuration;
// writes are flushed.
long ReadPreferenceLong(const wxString &key, bool preferencesLevel, const wxString &subPath);
wxString ReadPreferenceString(const wxString &key, const wxString &defaultValue,
                              bool preferencesLevel, const wxString &subPath);
void WritePreferenceLong(const wxString &key, long value, bool preferencesLevel,
                         const wxString &subPath);
void WritePreferenceString(const wxString &key, const wxString &value, bool preferencesLevel,
                           const wxString &subPath);

class SettingsPage : public VerifierPage, public IWorkerPage
{
public:
    // Creates and runs a worker thread; the default is CWorkerThread::Start.
    using WorkerStarter = std::function<std::shared_ptr<CWorkerControl>(CWorkerThread *worker)>;

    explicit SettingsPage(VerifierWizard *wizard);
    ~SettingsPage() override;

    // Page hooks: the job checks, and the two kinds of Next press.
    bool EnterPage(bool forward) override;
    bool LeavePage(bool forward) override;
    void CreateControls() override;

    // IWorkerPage.
    std::shared_ptr<CWorkerTarget> GetWorkerTarget() override;
    std::map<int, bool> GetPageSelection() const override;
    CNotificationHandshake &GetNotificationHandshake() override { return m_handshake; }
    void SetPrintController(std::shared_ptr<PrintController> controller) override;

    // Job checks.
    bool CheckJobType();
    bool CheckMixedMedia();
    bool CheckPaperCatalogMedia();
    bool CheckMediaDefinedProfile();
    void MarkReady();
    void UpdateLayout();
    void ShowJobStatus();
    void FillMediaChoice();

    // Measuring: one measurement dialog per selected page; true.
    bool MeasurePages();
    // Reads a measured file into data set `pageKind` - 1, patch p from the
    // row whose SAMPLE_ID is that of patch p of the page's reference file
    // (CVerifySession::GetPageReferenceFiles), wherever the row stands.
    // False when the file cannot be read, when its rows are not the
    // reference's patches (an id missing, twice or unknown, or device
    // values not the patch's) or lack 36 spectral values (nothing is handed
    // to the engine then).
    bool ReadMeasuredPage(int pageKind, const wxString &file);
    // Why the last ReadMeasuredPage refused the file's rows as not the
    // page's patches, naming the file; empty when it did not.
    wxString GetMeasuredPageProblem() const { return m_measuredPageProblem; }

    // Measurement device.
    void ReadInstrumentList();
    void ApplyStoredInstrumentSettings();

    // State, for the program's other parts and for tests.
    int GetJobTypeCode() const { return m_jobType; }
    bool IsReady() const { return m_ready; }
    bool IsMixedMedia() const { return m_mixedMedia; }
    bool IsMediaDefinedProfile() const { return m_mediaDefinedProfile; }
    bool IsPaperCatalogMedia() const { return m_paperCatalogMedia; }
    bool DoProfilesDiffer() const { return m_profilesDiffer; }
    int GetSelectedTestCount() const { return m_selectedCount; }
    std::map<int, bool> GetTestSelection() const;
    std::map<int, int> GetPageToTest() const { return m_pageToTest; }
    wxString GetTestTitle(int test) const;
    const wxArrayString &GetInstrumentList() const { return m_instruments; }
    const wxString &GetInstrumentConfigPath() const { return m_instrumentConfigPath; }
    wxArrayString GetMediaNames() const { return m_mediaNames; }

    // Controls.
    wxPanel *GetWelcomePanel() const { return m_welcomePanel; }
    wxPanel *GetStatusPanel() const { return m_statusPanel; }
    commonui::KVTStaticBitmap *GetStatusImage() const { return m_statusImage; }
    wxStaticText *GetStatusText() const { return m_statusText; }
    wxPanel *GetNoticeRowA() const { return m_noticeA; }
    wxPanel *GetNoticeRowB() const { return m_noticeB; }
    wxPanel *GetMediaPanel() const { return m_mediaPanel; }
    wxComboBox *GetMediaCombo() const { return m_mediaCombo; }
    wxPanel *GetMediaNoticeA() const { return m_mediaNoticeA; }
    wxPanel *GetMediaNoticeB() const { return m_mediaNoticeB; }
    commonui::KVTStaticBitmap *GetMediaStatusImage() const { return m_mediaStatusImage; }
    wxStaticText *GetMediaStatusText() const { return m_mediaStatusText; }
    // True when the media status image shows the error image (else the
    // warning image).
    bool IsMediaStatusError() const { return m_mediaStatusIsError; }
    wxPanel *GetWarningRow() const { return m_warningRow; }
    wxPanel *GetTestPanel() const { return m_testPanel; }
    wxPanel *GetHintPanel() const { return m_hintPanel; }
    wxStaticText *GetHintText() const { return m_hintText; }
    wxChoice *GetDeviceChoice() const { return m_deviceChoice; }
    wxButton *GetSettingsButton() const { return m_settingsButton; }
    // The check box of test 2 to 6; null for another test.
    wxCheckBox *GetTestCheckBox(int test) const;

    // The folder "LMRConfig.xml" is read from; empty: the program's folder.
    // For tests; set before the page is built.
    static void SetInstrumentConfigFolder(const wxString &folder);
    // How worker threads are started (tests inject failures); an empty
    // function restores the default.
    static void SetWorkerStarter(WorkerStarter starter);

protected:
    // Builds the test panel's contents.
    void CreateTestSelection(wxBoxSizer *sizer);
    // One test row: check box `id` with the initial state, and `label`.
    wxPanel *CreateTestRow(const wxColour &background, int id, const wxString &label,
                           bool checked);

    // Events.
    void OnMediaSelected(wxCommandEvent &event);
    void OnMessageRequest(wxCommandEvent &event);
    void OnPreProcessingDone(wxCommandEvent &event);
    void OnJobProcessingDone(wxCommandEvent &event);
    void OnNotificationsRequest(wxCommandEvent &event);
    void OnCmykChecked(wxCommandEvent &event);
    void OnRgbChecked(wxCommandEvent &event);
    void OnOutputChecked(wxCommandEvent &event);
    void OnPrinterChecked(wxCommandEvent &event);
    void OnDeviceTestChecked(wxCommandEvent &event);
    void OnDeviceSelected(wxCommandEvent &event);
    void OnSettingsButton(wxCommandEvent &event);

private:
    // The common steps of a test row's check box.
    // Without `changeCount` the selected-test count stays as it is.
    void OnTestChecked(int test, int pageKind, const wxString &key, bool checked,
                       bool changeCount = true);
    // Checking the printer or device row: the output-profile row too.
    void RequireOutputProfile();
    // The first Next: prepares the job when needed and shows the tests;
    // after a failed preparation the page stays as it is.
    void FirstNext();
    void ShowTestSelection();
    // Back from the test selection to the page's first view, whose Next
    // prepares the job again.
    void ShowPreparation();
    // The second Next; its answer is LeavePage's.
    bool SecondNext();
    // Starts a worker through the starter in use.
    std::shared_ptr<CWorkerControl> StartWorker(CWorkerThread *worker);
    // Waits (sleeping between polls, no user input) until `done` or until
    // `limitMs` (0: no limit) passed; the answer of `done`.
    bool WaitUntil(const std::function<bool()> &done, int limitMs);
    // Shows "Unexpected error occurred.".
    void ShowUnexpectedError();
    // The device rows' common preamble: the interface for the chosen
    // instrument; the instrument type (-1 without a name).
    int PrepareDeviceInterface(wxString &name);
    // Writes the session's instrument options from a settings record.
    void WriteInstrumentOptions(int type, int condition, bool lowResolution, bool zebraRuler,
                                bool xlFormat);
    void SetMediaStatus(bool error, const wxString &text);
    void LayoutPage();
    // A notice row ("This job contains media defined with front and back
    // profiles." with the warning image, or the front-profile line).
    wxPanel *CreateNotice(wxWindow *parent, bool withImage, const wxString &text);

    // Job-check state.
    int m_jobType = 0;
    bool m_jobTypeAccepted = false;
    bool m_preliminaryPassed = false;
    bool m_mixedMedia = false;
    bool m_mediaDefinedProfile = false;
    bool m_ready = false;
    bool m_paperCatalogMedia = false;
    bool m_profilesDiffer = false;

    // Controls.
    wxBoxSizer *m_mainSizer = nullptr;
    wxPanel *m_welcomePanel = nullptr;
    wxPanel *m_statusPanel = nullptr;
    commonui::KVTStaticBitmap *m_statusImage = nullptr;
    wxStaticText *m_statusText = nullptr;
    wxPanel *m_noticeA = nullptr;
    wxPanel *m_noticeB = nullptr;
    wxPanel *m_mediaPanel = nullptr;
    wxBoxSizer *m_mediaSizer = nullptr;
    wxComboBox *m_mediaCombo = nullptr;
    wxPanel *m_mediaNoticeA = nullptr;
    wxPanel *m_mediaNoticeB = nullptr;
    wxBoxSizer *m_mediaStatusRow = nullptr;
    commonui::KVTStaticBitmap *m_mediaStatusImage = nullptr;
    wxStaticText *m_mediaStatusText = nullptr;
    bool m_mediaStatusIsError = false;
    wxPanel *m_warningRow = nullptr;
    wxPanel *m_testPanel = nullptr;
    wxPanel *m_hintPanel = nullptr;
    wxStaticText *m_hintText = nullptr;
    wxChoice *m_deviceChoice = nullptr;
    wxButton *m_settingsButton = nullptr;
    std::map<int, wxCheckBox *> m_checkBoxes; // test index -> check box

    // Lists.
    wxArrayString m_mediaNames;
    wxArrayString m_instruments;
    wxString m_instrumentConfigPath;
    wxString m_measuredPageProblem;

    // Selection. The page selection is read by the job-processing thread.
    mutable std::mutex m_selectionMutex;
    std::map<int, bool> m_testSelection;
    std::map<int, bool> m_pageSelection;
    std::map<int, int> m_pageToTest;
    std::map<int, wxString> m_testTitles;
    int m_selectedCount = 0;
    bool m_deviceOnly = false;
    bool m_silentApply = false;

    // Workers and dialogs.
    PrintingProgressDialog *m_preProcessingDialog = nullptr;
    GeneralPrnProgressDialog *m_printDialog = nullptr;
    std::mutex m_controllerMutex;
    std::shared_ptr<PrintController> m_printController;
    std::shared_ptr<CWorkerControl> m_preProcessing;
    std::shared_ptr<CJobPreparation> m_preparation; // of the last pre-processing worker
    std::shared_ptr<CWorkerControl> m_printerTest;
    std::shared_ptr<CWorkerControl> m_profileFetch;
    std::shared_ptr<CWorkerControl> m_jobProcessing;
    CNotificationHandshake m_handshake;
    CPageWorkers m_workers;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kelpin
