/*
 * Runs the wizard's first page, from checking the job to storing the measured patches. Entering
 * the page runs the job checks; each sets flags, and UpdateLayout turns the flags into visible
 * panels. A job that needs preparation takes one Next for that and a second to print, fetch
 * profiles and measure; other jobs go straight to the second step. Background workers report
 * through flags in CVerifySession, which this page polls, and through events forwarded to the
 * progress dialogs. The selection maps are shared with the workers under a mutex. Measured pages
 * end up as data sets in the verification engine.
 */
#include "kelpin/src/View/SettingsPage/settingspage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "colour-math/app/measuredrows.h"
#include "colour-math/colourmath.h"
#include "common-ui/catalogs.h"
#include "common-ui/dynamiclibrary.h"
#include "common-ui/embedded.h"
#include "common-ui/folders.h"
#include "common-ui/measuredlg.h"
#include "common-ui/messagebox.h"
#include "common-ui/profileconfig.h"
#include "common-ui/staticbitmap.h"
#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "kelpin/src/Controller/printcontroller.h"
#include "kelpin/src/Controller/workerthreads.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/Verification/verifydataset.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/codetables.h"
#include "kelpin/src/View/jobnotifications.h"
#include "kelpin/src/View/progressdialogs.h"
#include "kelpin/src/View/verifierwizard.h"
#include "kelpin/src/View/viewservices.h"
#include "norvane/core/matchsession.h" // norvane::MeasureSettings
#include "platform/Quirefold/quirefold.h"

namespace kelpin {

namespace {

const wxChar kSuiteName[] = wxT("Halvo Lumora 4");
// The preference key for the device and, below it, the name used when nothing is stored yet.
const wxChar kDeviceKey[] = wxT("SelMeasDevice");
const wxChar kDefaultDevice[] = wxT("KVT TR-220");
const wxChar kDevicePreferencesPath[] = wxT("Halvo Lumora 4/Kelpin");
const wxChar kProgramName[] = wxT("Kelpin");
const wxChar kInstrumentConfigName[] = wxT("LMRConfig.xml");
const wxChar kMeasuredSuffix[] = wxT("_WithXYZData.it8");

// These titles are also the preference keys of the check boxes. They are stored untranslated, so
// changing the wording of one loses the user's saved choice for that test.
const wxChar kTitleCmyk[] = wxT("CMYK Color Matching Verification");
const wxChar kTitleRgb[] = wxT("RGB Color Matching Verification");
const wxChar kTitleOutput[] = wxT("Output Profile Verification");
const wxChar kTitlePrinter[] = wxT("Printer Repeatability Verification");
const wxChar kTitleDevice[] = wxT("Measurement Device Repeatability Verification");
const wxChar kTitleDevice2[] = wxT("Measurement Device Repeatability Verification 2");

// Test index, page kind and preference key of the five rows.
struct TestRow
{
    int test;
    int pageKind;
    int checkBoxId;
    const wxChar *label;
    const wxChar *title;
};

// Test index and page kind run in step, test = kind + 1, in the order the rows are shown. Kind 6
// with test 7, the second device run, has no row and is added by SecondNext when needed.
const TestRow kRows[] = {
    {2, 1, ID_SETTINGS_CHECK_CMYK, wxT("CMYK"), kTitleCmyk},
    {3, 2, ID_SETTINGS_CHECK_RGB, wxT("RGB"), kTitleRgb},
    {4, 3, ID_SETTINGS_CHECK_OUTPUT, wxT("Output Profile"), kTitleOutput},
    {5, 4, ID_SETTINGS_CHECK_PRINTER, wxT("Printer"), kTitlePrinter},
    {6, 5, ID_SETTINGS_CHECK_DEVICE, wxT("Measurement Device"), kTitleDevice},
};

// Sample count and spectral samples of a measured page.
constexpr int kPatches = CVerifyDataSet::kPatches;
// Bands are 10 nm apart from 380 nm on, so band number b stands for 380 + 10 * b; band 35 is 730
// nm.
constexpr int kBands = CVerifyDataSet::kSpectralValues;

// The wait of the second Next for a pre-processing worker the user stopped
// waiting for: the worker's own server waits end well within it.
constexpr int kJobTaskWaitMs = 180000;
// Sleep between two looks at a flag. The limit of 180000 ms is thus reached after 9000 rounds.
constexpr int kPollPauseMs = 20;

// One flag for the whole process: image handlers, memory files and XRC resources are global, so a
// second page must not register them again.
bool g_imagesRegistered = false;

// Why the rows of a measured file are not the patches of its page, naming
// the file.
wxString MeasuredRowsProblem(const wxString &file, const MeasuredRowsMatch &match)
{
    // The matcher delivers ids and column names as UTF-8; converting them explicitly keeps other
    // characters intact in the message.
    const wxString id = wxString::FromUTF8(match.id.c_str());
    wxString reason;
    switch (match.code) {
    case MEASURED_ROWS_CHART_UNREADABLE:
        reason = _("The reference data of its page cannot be read.");
        break;
    case MEASURED_ROWS_NO_ID:
        reason = _("A measurement has no SAMPLE_ID.");
        break;
    case MEASURED_ROWS_DUPLICATE_ID:
        reason = wxString::Format(_("The SAMPLE_ID %s is there twice."), id);
        break;
    case MEASURED_ROWS_UNKNOWN_ID:
        reason = wxString::Format(_("The SAMPLE_ID %s is not on the page."), id);
        break;
    case MEASURED_ROWS_MISSING_ID:
        reason = wxString::Format(_("The patch %s of the page is not measured."), id);
        break;
    case MEASURED_ROWS_DEVICE_VALUES:
        reason = wxString::Format(_("The device values of the patch %s are not those of the page."), id);
        break;
    case MEASURED_ROWS_NO_DEVICE_COLUMNS: {
        wxString columns;
        // Joins the names with a comma only between them: the separator is empty while nothing has
        // been collected, giving for example "CMYK_C, CMYK_K".
        for (const std::string &column : match.columns)
            columns += (columns.empty() ? wxString() : wxString(wxT(", "))) + wxString::FromUTF8(column.c_str());
        reason = wxString::Format(match.columns.size() == 1
                                      ? _("The file lacks the device column %s of the page.")
                                      : _("The file lacks the device columns %s of the page."),
                                  columns);
        break;
    }
    case MEASURED_ROWS_OK:
        // Reached when the matcher itself found no fault but ReadMeasuredPage refused the number
        // of rows.
        reason = wxString::Format(_("It does not hold the %d patches of the page."), kPatches);
        break;
    default:
        reason = _("The file cannot be read.");
        break;
    }
    // Shows the bare file name without its folder and puts the specific reason on a second line.
    return wxString::Format(_("The measurement file \"%s\" does not fit the patches of its page."),
                            wxFileName(file).GetFullName()) +
           wxT("\n") + reason;
}

SettingsPage::WorkerStarter &Starter()
{
    // A static inside the function is built on first use, so it is ready no matter when it is
    // asked for. It stays empty unless a starter was set, and StartWorker then starts a real
    // thread.
    static SettingsPage::WorkerStarter starter;
    return starter;
}

wxString &ConfigFolderOverride()
{
    // Empty means that the instrument list is read from the program folder.
    static wxString folder;
    return folder;
}

// The configuration of the page's preferences, positioned in its group.
std::unique_ptr<commonui::CProfileConfig> OpenPreferenceGroup(bool preferencesLevel,
                                                              const wxString &subPath)
{
    // Each call opens a configuration of its own, so the path set here cannot disturb another
    // reader. With preferencesLevel and the sub path "X" the group is "/Preferences/Kelpin/X",
    // without both it is "/Kelpin".
    auto config = std::make_unique<commonui::CProfileConfig>(kSuiteName);
    wxString path = preferencesLevel ? wxT("/Preferences/Kelpin") : wxT("/Kelpin");
    if (!subPath.empty())
        path += wxT("/") + subPath;
    config->SetPath(path);
    return config;
}

wxFont TahomaFont(int points, wxFontStyle style, wxFontWeight weight)
{
    // Where Tahoma is not installed, the swiss family lets the system choose a similar sans serif
    // font.
    return wxFont(points, wxFONTFAMILY_SWISS, style, weight, false, wxT("Tahoma"));
}

// The value of `name` in a patch record; false when it has none.
bool PatchValue(const QuirefoldPatch &patch, const std::string &name, double &value)
{
    // When the name is missing, `value` is left untouched, so a caller's starting value of 0.0
    // remains in force.
    const auto found = patch.find(name);
    if (found == patch.end())
        return false;
    value = found->second;
    return true;
}

// The reflectance of `patch` at `nm` under the usual column names.
bool SpectralValue(const QuirefoldPatch &patch, int nm, double &value)
{
    // Tries three spellings in turn and stops at the first found. For 380 nm these are
    // SPECTRAL_380, SPECTRAL_NM380 and SPECTRAL_NM_380.
    const std::string number = std::to_string(nm);
    return PatchValue(patch, "SPECTRAL_" + number, value) ||
           PatchValue(patch, "SPECTRAL_NM" + number, value) ||
           PatchValue(patch, "SPECTRAL_NM_" + number, value);
}

} // namespace

// --- preferences ---------------------------------------------------------------

long ReadPreferenceLong(const wxString &key, bool preferencesLevel, const wxString &subPath)
{
    // A key that was never written reads as 1, so on a first start the test check boxes come up
    // checked.
    return OpenPreferenceGroup(preferencesLevel, subPath)->ReadLong(key, 1);
}

wxString ReadPreferenceString(const wxString &key, const wxString &defaultValue,
                              bool preferencesLevel, const wxString &subPath)
{
    return OpenPreferenceGroup(preferencesLevel, subPath)->ReadString(key, defaultValue);
}

void WritePreferenceLong(const wxString &key, long value, bool preferencesLevel,
                         const wxString &subPath)
{
    OpenPreferenceGroup(preferencesLevel, subPath)->WriteLong(key, value);
}

void WritePreferenceString(const wxString &key, const wxString &value, bool preferencesLevel,
                           const wxString &subPath)
{
    OpenPreferenceGroup(preferencesLevel, subPath)->WriteString(key, value);
}

// --- construction ----------------------------------------------------------------

wxBEGIN_EVENT_TABLE(SettingsPage, VerifierPage)
    EVT_COMBOBOX(ID_SETTINGS_MEDIA_COMBO, SettingsPage::OnMediaSelected)
    EVT_BUTTON(ID_MESSAGE_REQUEST, SettingsPage::OnMessageRequest)
    EVT_BUTTON(ID_PREPROCESSING_DONE, SettingsPage::OnPreProcessingDone)
    EVT_BUTTON(ID_JOB_PROCESSING_DONE, SettingsPage::OnJobProcessingDone)
    EVT_CHECKBOX(ID_SETTINGS_CHECK_CMYK, SettingsPage::OnCmykChecked)
    EVT_CHECKBOX(ID_SETTINGS_CHECK_RGB, SettingsPage::OnRgbChecked)
    EVT_CHECKBOX(ID_SETTINGS_CHECK_OUTPUT, SettingsPage::OnOutputChecked)
    EVT_CHECKBOX(ID_SETTINGS_CHECK_PRINTER, SettingsPage::OnPrinterChecked)
    EVT_CHECKBOX(ID_SETTINGS_CHECK_DEVICE, SettingsPage::OnDeviceTestChecked)
    EVT_CHOICE(ID_SETTINGS_DEVICE_CHOICE, SettingsPage::OnDeviceSelected)
    EVT_BUTTON(ID_SETTINGS_DEVICE_BUTTON, SettingsPage::OnSettingsButton)
    EVT_BUTTON(ID_NOTIFICATIONS_REQUEST, SettingsPage::OnNotificationsRequest)
wxEND_EVENT_TABLE()

SettingsPage::SettingsPage(VerifierWizard *wizard)
    : VerifierPage(wizard, kSettingsPageId), m_workers(this)
{
    if (!g_imagesRegistered) {
        // Set before the work, so the registration is tried once per process even if a part of it
        // does not succeed.
        g_imagesRegistered = true;
        RegisterKelpinImages();
        // The PNG handler is added only when none is there yet; wxWidgets takes ownership of it
        // and deletes it at exit.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        // The memory file system has to exist before files are added to it, and the files before
        // the XRC that refers to them is loaded.
        commonui::EnsureMemoryFileSystem();
        const std::vector<commonui::EmbeddedFile> files =
            commonui::GetEmbeddedFiles("SettingsPageImages");
        wxLogNull quiet; // a file added twice is no failure
        for (const commonui::EmbeddedFile &file : files)
            wxMemoryFSHandler::AddFile(wxT("SettingsPageImages/") +
                                           wxString::FromUTF8(file.name.c_str()),
                                       file.data, file.size);
        if (!files.empty())
            wxXmlResource::Get()->Load(wxT("memory:SettingsPageImages/SettingsPageImages.xrc"));
    }
    // A library that does not load leaves the device settings at their
    // defaults.
    commonui::COrlettLibrary::Instance().Load();
}

SettingsPage::~SettingsPage()
{
    // Workers post to this page and read its selection: stop them first.
    m_workers.StopAndWait();
    // Comes after the workers have ended and pairs with the Load in the constructor.
    commonui::COrlettLibrary::Instance().Unload();
}

void SettingsPage::SetInstrumentConfigFolder(const wxString &folder)
{
    // Takes effect when ReadInstrumentList runs, that is inside CreateControls, so it has to be
    // set before the controls are built.
    ConfigFolderOverride() = folder;
}

void SettingsPage::SetWorkerStarter(WorkerStarter starter)
{
    // Applies to all pages of the process, as the starter is static. Passing an empty function
    // brings back real threads.
    Starter() = std::move(starter);
}

std::shared_ptr<CWorkerTarget> SettingsPage::GetWorkerTarget()
{
    return m_workers.GetTarget();
}

std::map<int, bool> SettingsPage::GetPageSelection() const
{
    // Returns a copy made under the lock. Workers can call this while the user clicks, and callers
    // can go through the map without holding the mutex.
    std::lock_guard<std::mutex> hold(m_selectionMutex);
    return m_pageSelection;
}

std::map<int, bool> SettingsPage::GetTestSelection() const
{
    // Takes the lock itself. The mutex is not recursive, so a caller must not already hold it.
    std::lock_guard<std::mutex> hold(m_selectionMutex);
    return m_testSelection;
}

void SettingsPage::SetPrintController(std::shared_ptr<PrintController> controller)
{
    // A mutex apart from the selection's, so setting the controller never waits for someone
    // reading the check boxes.
    std::lock_guard<std::mutex> hold(m_controllerMutex);
    m_printController = std::move(controller);
}

wxString SettingsPage::GetTestTitle(int test) const
{
    // Titles exist once CreateTestSelection has run; before that, and for a test without one, the
    // result is empty.
    const auto found = m_testTitles.find(test);
    return found == m_testTitles.end() ? wxString() : found->second;
}

wxCheckBox *SettingsPage::GetTestCheckBox(int test) const
{
    // Null before the test panel is built and for a test without a row, so callers check the
    // pointer.
    const auto found = m_checkBoxes.find(test);
    return found == m_checkBoxes.end() ? nullptr : found->second;
}

std::shared_ptr<CWorkerControl> SettingsPage::StartWorker(CWorkerThread *worker)
{
    // Goes through the replaceable starter if there is one. The control is also kept in m_workers,
    // which lets the destructor stop a worker that is still running. Callers treat a null control
    // as a failed start and take back the session flags they had set.
    std::shared_ptr<CWorkerControl> control =
        Starter() ? Starter()(worker) : CWorkerThread::Start(worker);
    m_workers.Add(control);
    return control;
}

// --- controls --------------------------------------------------------------------

wxPanel *SettingsPage::CreateNotice(wxWindow *parent, bool withImage, const wxString &text)
{
    auto *panel = new wxPanel(parent, wxID_ANY);
    panel->SetBackgroundColour(parent->GetBackgroundColour());
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    // Without an image a spacer takes its place, so the text of the second notice line is indented
    // beneath the first.
    if (withImage) {
        auto *image = new commonui::KVTStaticBitmap(panel, wxID_ANY, LoadXrcBitmap(wxT("Pellith::WarningImg")));
        image->SetBackgroundColour(panel->GetBackgroundColour());
        row->Add(image, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    } else {
        row->AddSpacer(15);
    }
    row->Add(new wxStaticText(panel, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    panel->SetSizer(row);
    return panel;
}

void SettingsPage::CreateControls()
{
    // The main sizer doubles as the mark that the controls exist. EnterPage and UpdateLayout test
    // the same pointer, so it must not be set before the panels are going to be built.
    if (m_mainSizer)
        return;
    SetBackgroundColour(*wxWHITE);
    const wxBitmap errorImage = LoadXrcBitmap(wxT("Pellith::ErrorImg"));
    const wxBitmap warningImage = LoadXrcBitmap(wxT("Pellith::WarningImg"));
    m_mainSizer = new wxBoxSizer(wxVERTICAL);

    // 1. Welcome panel.
    m_welcomePanel = new wxPanel(this, wxID_ANY);
    m_welcomePanel->SetBackgroundColour(*wxWHITE);
    {
        auto *column = new wxBoxSizer(wxVERTICAL);
        column->AddSpacer(10);
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        auto *icon = new commonui::KVTStaticBitmap(m_welcomePanel, wxID_ANY,
                                                   LoadXrcBitmap(wxT("SettingsPage::WelcomeIcon")));
        icon->SetBackgroundColour(*wxWHITE);
        row->Add(icon, 0, wxALIGN_TOP);
        row->AddSpacer(5);
        auto *texts = new wxBoxSizer(wxVERTICAL);
        auto *welcome = new wxStaticText(m_welcomePanel, wxID_ANY, _("Welcome"));
        welcome->SetFont(TahomaFont(12, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
        welcome->SetForegroundColour(*wxBLUE);
        texts->Add(welcome, 0, wxTOP, 10);
        auto *slogan = new wxStaticText(m_welcomePanel, wxID_ANY, _("Verifying color has never been easier!"));
        slogan->SetFont(TahomaFont(9, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD));
        texts->Add(slogan, 0, wxALL, 5);
        row->Add(texts, 0);
        row->AddStretchSpacer();
        column->Add(row, 0, wxEXPAND);
        auto *intro = new wxStaticText(m_welcomePanel, wxID_ANY,
                                       _("Use this module of Halvo Lumora to measure"
                                         "\nthe color accuracy produced by the selected job's print"
                                         "\nsettings."));
        auto *indent = new wxBoxSizer(wxHORIZONTAL);
        indent->AddSpacer(55);
        indent->Add(intro, 0, wxTOP, 15);
        column->Add(indent, 0);
        m_welcomePanel->SetSizer(column);
    }
    m_mainSizer->Add(m_welcomePanel, 0, wxALL, 10);

    // 2. Status panel.
    m_statusPanel = new wxPanel(this, wxID_ANY);
    m_statusPanel->SetBackgroundColour(*wxWHITE);
    {
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        row->AddSpacer(20);
        m_statusImage = new commonui::KVTStaticBitmap(m_statusPanel, wxID_ANY, errorImage);
        m_statusImage->SetBackgroundColour(*wxWHITE);
        row->Add(m_statusImage, 0, wxRIGHT, 5);
        m_statusText = new wxStaticText(m_statusPanel, wxID_ANY, wxString());
        // Reserves room for the several lines that ShowJobStatus writes when a job is refused.
        m_statusText->SetMinSize(wxSize(400, 100));
        row->Add(m_statusText, 1, wxEXPAND);
        m_statusPanel->SetSizer(row);
    }
    m_mainSizer->Add(m_statusPanel, 0, wxEXPAND | wxALL, 30);

    // 3, 4. Notice rows A and B.
    m_noticeA = CreateNotice(this, true, _("This job contains media defined with front and back profiles."));
    m_mainSizer->Add(m_noticeA, 0, wxLEFT | wxTOP, 50);
    m_noticeB = CreateNotice(this, false, _("Only the front profile will be used for verification."));
    m_mainSizer->Add(m_noticeB, 0, wxLEFT, 50);
    m_mainSizer->AddSpacer(10);

    // 5. Media panel.
    m_mediaPanel = new wxPanel(this, wxID_ANY);
    m_mediaPanel->SetBackgroundColour(*wxWHITE);
    {
        m_mediaSizer = new wxBoxSizer(wxVERTICAL);
        m_mediaSizer->Add(new wxStaticText(m_mediaPanel, wxID_ANY, _("This job contains mulitple media.")),
                          0, wxLEFT | wxEXPAND, 15);
        m_mediaSizer->AddSpacer(10);
        m_mediaSizer->Add(new wxStaticText(m_mediaPanel, wxID_ANY, _("Select media to test:")), 0,
                          wxLEFT, 15);
        // Read only, so the value is always one of the entries filled in by FillMediaChoice and
        // can be compared with "Default" or used as a media name.
        m_mediaCombo = new wxComboBox(m_mediaPanel, ID_SETTINGS_MEDIA_COMBO, wxString(),
                                      wxDefaultPosition, wxSize(230, -1), 0, nullptr, wxCB_READONLY);
        m_mediaSizer->Add(m_mediaCombo, 0, wxLEFT, 15);
        m_mediaSizer->AddSpacer(10);
        m_mediaNoticeA = CreateNotice(m_mediaPanel, true,
                                      _("This job contains media defined with front and back profiles."));
        m_mediaSizer->Add(m_mediaNoticeA, 0, wxLEFT, 15);
        m_mediaNoticeB = CreateNotice(m_mediaPanel, false,
                                      _("Only the front profile will be used for verification."));
        m_mediaSizer->Add(m_mediaNoticeB, 0, wxLEFT, 15);
        m_mediaSizer->AddSpacer(10);
        // Kept as a member because SetMediaStatus lays out this row again when its text or image
        // changes.
        m_mediaStatusRow = new wxBoxSizer(wxHORIZONTAL);
        m_mediaStatusImage = new commonui::KVTStaticBitmap(m_mediaPanel, wxID_ANY, warningImage);
        m_mediaStatusImage->SetBackgroundColour(*wxWHITE);
        m_mediaStatusRow->Add(m_mediaStatusImage, 0, wxRIGHT, 5);
        m_mediaStatusText = new wxStaticText(m_mediaPanel, wxID_ANY,
                                             _("The job will be processed before testing."));
        m_mediaStatusRow->Add(m_mediaStatusText, 1, wxEXPAND);
        m_mediaSizer->Add(m_mediaStatusRow, 0, wxLEFT | wxEXPAND, 15);
        m_mediaPanel->SetSizer(m_mediaSizer);
    }
    m_mainSizer->Add(m_mediaPanel, 0, wxALL, 50);

    // 6. Warning row.
    m_warningRow = new wxPanel(this, wxID_ANY);
    m_warningRow->SetBackgroundColour(*wxWHITE);
    {
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        row->AddSpacer(15);
        auto *image = new commonui::KVTStaticBitmap(m_warningRow, wxID_ANY, warningImage);
        image->SetBackgroundColour(*wxWHITE);
        row->Add(image, 0, wxRIGHT, 5);
        row->Add(new wxStaticText(m_warningRow, wxID_ANY, _("The job will be processed before testing.")), 0,
                 wxALIGN_CENTER_VERTICAL);
        m_warningRow->SetSizer(row);
    }
    m_mainSizer->Add(m_warningRow, 0, wxALL, 50);

    // 7. Test panel.
    ReadInstrumentList();
    m_testPanel = new wxPanel(this, wxID_ANY);
    m_testPanel->SetBackgroundColour(*wxWHITE);
    {
        auto *column = new wxBoxSizer(wxVERTICAL);
        // Needs m_testPanel as the parent of its controls and m_instruments already filled, since
        // the device choice is created from that list.
        CreateTestSelection(column);
        m_testPanel->SetSizer(column);
    }
    m_mainSizer->Add(m_testPanel, 0, wxLEFT, 55);
    m_mainSizer->AddStretchSpacer(10);

    // 8. Hint panel.
    m_hintPanel = new wxPanel(this, wxID_ANY);
    m_hintPanel->SetBackgroundColour(*wxWHITE);
    {
        CVerifySession &session = CVerifySession::Instance();
        // State 2 of either theoretical test is also what makes SecondNext start the server-side
        // printer test.
        const bool theoretical =
            session.GetCmykTheoreticalState() == 2 || session.GetRgbTheoreticalState() == 2;
        auto *column = new wxBoxSizer(wxVERTICAL);
        m_hintText = new wxStaticText(
            m_hintPanel, wxID_ANY,
            theoretical ? _("Click 'Next' to process job.")
                        : _("Click 'Next' to print measurement page for testing the Halvo printer\ncolor space."));
        column->Add(m_hintText, 0, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 20);
        m_hintPanel->SetSizer(column);
    }
    m_mainSizer->Add(m_hintPanel, 0, wxLEFT, 50);
    m_mainSizer->AddStretchSpacer(1);

    // Every region except the welcome panel starts hidden. UpdateLayout and ShowTestSelection show
    // the ones that suit the job.
    for (wxWindow *region : {static_cast<wxWindow *>(m_statusPanel), static_cast<wxWindow *>(m_noticeA),
                             static_cast<wxWindow *>(m_noticeB), static_cast<wxWindow *>(m_mediaPanel),
                             static_cast<wxWindow *>(m_warningRow), static_cast<wxWindow *>(m_testPanel),
                             static_cast<wxWindow *>(m_hintPanel)})
        region->Hide();
    m_mainSizer->Layout();
    SetSizer(m_mainSizer);
    m_mainSizer->SetSizeHints(this);
}

void SettingsPage::CreateTestSelection(wxBoxSizer *sizer)
{
    sizer->AddSpacer(20);
    sizer->Add(new wxStaticText(m_testPanel, wxID_ANY, _("Select tests to measure:")), 0, wxLEFT, 15);
    sizer->AddSpacer(20);
    auto *header = new wxBoxSizer(wxHORIZONTAL);
    auto *test = new wxStaticText(m_testPanel, wxID_ANY, _("Test"));
    test->SetFont(TahomaFont(9, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    header->Add(test, 0, wxLEFT, 15);
    header->Add(250, 0);
    sizer->Add(header, 0);
    sizer->Add(new wxStaticLine(m_testPanel, wxID_ANY, wxDefaultPosition, wxSize(360, -1)), 0, wxLEFT, 10);

    {
        // Tests 0 and 1 have no check box and are selected at all times. They are not counted in
        // m_selectedCount, which would otherwise never reach zero and would keep Next enabled.
        std::lock_guard<std::mutex> hold(m_selectionMutex);
        m_testSelection[0] = true;
        m_testSelection[1] = true;
    }

    CVerifySession &session = CVerifySession::Instance();
    const wxColour grey(230, 230, 230);
    for (const TestRow &row : kRows) {
        bool checked;
        bool enabled = true;
        // In state 1 the CMYK test cannot be chosen: the row is shown unchecked and disabled, and
        // the stored preference is left as it is.
        if (row.test == 2 && session.GetCmykTheoreticalState() == 1) {
            checked = false;
            // The printer test needs the output profile page, so a stored printer test checks this
            // row whatever the row's own preference says.
            enabled = false;
        } else if (row.test == 4 && ReadPreferenceLong(kTitlePrinter, false, wxString()) != 0) {
            checked = true;
        } else {
            checked = ReadPreferenceLong(row.title, false, wxString()) != 0;
        }
        // The count has to match the checked rows from the start, because Next is enabled by it
        // and later clicks only add or subtract one.
        if (checked)
            ++m_selectedCount;
        {
            // The lock covers just the two map writes. Both views of the choice, by test and by
            // page kind, change together for a worker reading them.
            std::lock_guard<std::mutex> hold(m_selectionMutex);
            m_testSelection[row.test] = checked;
            m_pageSelection[row.pageKind] = checked;
        }
        m_pageToTest[row.pageKind] = row.test;
        // The title is translated for display, while the untranslated one goes on serving as the
        // preference key.
        m_testTitles[row.test] = wxGetTranslation(row.title);
        // Even test indexes get white, odd ones grey, which stripes the table.
        const bool whiteRow = row.test == 2 || row.test == 4 || row.test == 6;
        wxPanel *panel = CreateTestRow(whiteRow ? *wxWHITE : grey, row.checkBoxId,
                                       wxGetTranslation(row.label), checked);
        // Works only after CreateTestRow, which enters the box in the map. Before that the index
        // operator would create a null entry and the call would crash.
        if (!enabled)
            m_checkBoxes[row.test]->Disable();
        sizer->Add(panel, 0, wxLEFT, 15);
    }

    // The measurement device.
    sizer->AddSpacer(50);
    sizer->Add(new wxStaticText(m_testPanel, wxID_ANY, _("Select measurement device :")), 0, wxLEFT, 15);
    auto *deviceRow = new wxBoxSizer(wxHORIZONTAL);
    deviceRow->SetMinSize(350, -1);
    m_deviceChoice = new wxChoice(m_testPanel, ID_SETTINGS_DEVICE_CHOICE, wxDefaultPosition,
                                  wxSize(250, -1), m_instruments);
    deviceRow->Add(m_deviceChoice, 1, wxEXPAND | wxLEFT, 15);
    // On a first start the default device is taken and written back, so the key exists from then
    // on.
    const wxString stored =
        ReadPreferenceString(kDeviceKey, wxGetTranslation(kDefaultDevice), false, wxString());
    WritePreferenceString(kDeviceKey, stored, false, wxString());
    // Compares with case. A stored device that the list no longer has leaves nothing selected, and
    // the device name is then empty.
    const int index = m_deviceChoice->FindString(stored, true);
    if (index != wxNOT_FOUND)
        m_deviceChoice->SetSelection(index);
    // Must follow the selection above, because it asks the choice control for the current device.
    ApplyStoredInstrumentSettings();
    session.SetInstrument(m_deviceChoice->GetStringSelection());
    m_settingsButton = new wxButton(m_testPanel, ID_SETTINGS_DEVICE_BUTTON, _("Settings"));
    deviceRow->Add(m_settingsButton, 0, wxLEFT, 15);
    sizer->Add(deviceRow, 0);

    sizer->AddSpacer(70);
    sizer->Add(new wxStaticText(m_testPanel, wxID_ANY, _("Click 'Next' to print measurement pages.")), 0,
               wxLEFT, 15);
    sizer->AddSpacer(10);
}

wxPanel *SettingsPage::CreateTestRow(const wxColour &background, int id, const wxString &label,
                                     bool checked)
{
    auto *panel = new wxPanel(m_testPanel, wxID_ANY, wxDefaultPosition, wxSize(400, 50));
    panel->SetBackgroundColour(background);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    // The box has no text of its own; the label is a separate control so that it can have its own
    // font and width.
    auto *box = new wxCheckBox(panel, id, wxString());
    box->SetMinSize(wxSize(-1, 20));
    box->SetValue(checked);
    row->Add(box, 0, wxALIGN_CENTER_VERTICAL);
    auto *text = new wxStaticText(panel, wxID_ANY, label);
    text->SetFont(TahomaFont(10, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    text->SetMinSize(wxSize(300, -1));
    row->Add(text, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 15);
    row->Add(20, 0);
    panel->SetSizer(row);
    panel->SetMinSize(wxSize(400, 50));
    // Finds the test that belongs to the control id and files the box under it. The enabling,
    // counting and forcing of rows reach the box through this map.
    for (const TestRow &r : kRows)
        if (r.checkBoxId == id)
            m_checkBoxes[r.test] = box;
    return panel;
}

void SettingsPage::LayoutPage()
{
    if (m_mainSizer)
        m_mainSizer->Layout();
    // The page is arranged again after the sizer, and the refresh clears what a hidden panel
    // leaves on the screen.
    Layout();
    Refresh();
}

// --- test selection ----------------------------------------------------------------

void SettingsPage::OnTestChecked(int test, int pageKind, const wxString &key, bool checked,
                                 bool changeCount)
{
    {
        // The mutex is held briefly and released before the wizard and preferences are touched, so
        // a worker reading the selection is not kept waiting by them.
        std::lock_guard<std::mutex> hold(m_selectionMutex);
        m_testSelection[test] = checked;
    }
    // A click event arrives once per change of a box, so one step up or down keeps the count
    // right. The caller passes false when the box was put back to its former value and nothing
    // really changed.
    if (changeCount)
        m_selectedCount += checked ? 1 : -1;
    wxButton *next = GetWizard() ? GetWizard()->GetNextButton() : nullptr;
    if (next) {
        // Next is usable as long as one row is checked. The focus moves to it so that Enter goes
        // on.
        if (m_selectedCount != 0) {
            next->Enable();
            next->SetFocus();
        } else {
            next->Disable();
        }
    }
    {
        std::lock_guard<std::mutex> hold(m_selectionMutex);
        m_pageSelection[pageKind] = checked;
    }
    // Saved at once, not when the page is left, so the choice survives a cancelled wizard.
    WritePreferenceLong(key, checked ? 1 : 0, false, wxString());
    // The catalogue learns of the choice too: a deselected test is marked as not evaluated, which
    // the results page shows as skipped.
    CTestCatalogue::Instance().SetTestState(test, checked ? TEST_STATE_SELECTED : TEST_STATE_NOT_EVALUATED);
}

void SettingsPage::RequireOutputProfile()
{
    // Done by hand, since setting a wxCheckBox from code sends no click event and OnOutputChecked
    // therefore does not run.
    WritePreferenceLong(kTitleOutput, 1, false, wxString());
    wxCheckBox *output = GetTestCheckBox(4);
    // Looks at the box before it is set: it counts only if it was unchecked. Checking Printer with
    // nothing else selected gives 1 here and 2 after the OnTestChecked that follows.
    if (output && !output->GetValue())
        ++m_selectedCount;
    if (output)
        output->SetValue(true);
    // Test 4 and page kind 3 are the same row, so both maps must say so.
    std::lock_guard<std::mutex> hold(m_selectionMutex);
    m_testSelection[4] = true;
    m_pageSelection[3] = true;
}

void SettingsPage::OnCmykChecked(wxCommandEvent &event)
{
    OnTestChecked(2, 1, kTitleCmyk, event.GetInt() != 0);
}

void SettingsPage::OnRgbChecked(wxCommandEvent &event)
{
    OnTestChecked(3, 2, kTitleRgb, event.GetInt() != 0);
}

void SettingsPage::OnOutputChecked(wxCommandEvent &event)
{
    bool checked = event.GetInt() != 0;
    wxCheckBox *printer = GetTestCheckBox(5);
    wxCheckBox *device = GetTestCheckBox(6);
    // A missing box counts as unchecked. Only unchecking is held back; checking this row is always
    // allowed.
    if (!checked && ((printer && printer->GetValue()) || (device && device->GetValue()))) {
        // The printer and device tests need the output-profile page: the row
        // stays checked, the count stays as it was.
        if (wxCheckBox *output = GetTestCheckBox(4))
            output->SetValue(true);
        OnTestChecked(4, 3, kTitleOutput, true, false);
        return;
    }
    OnTestChecked(4, 3, kTitleOutput, checked);
}

void SettingsPage::OnPrinterChecked(wxCommandEvent &event)
{
    const bool checked = event.GetInt() != 0;
    // The output profile page is added before the test that relies on it. Unchecking the printer
    // test leaves the output profile row checked.
    if (checked)
        RequireOutputProfile();
    OnTestChecked(5, 4, kTitlePrinter, checked);
}

void SettingsPage::OnDeviceTestChecked(wxCommandEvent &event)
{
    const bool checked = event.GetInt() != 0;
    // Same dependency as for the printer test: the device measurement is compared with the output
    // profile page.
    if (checked)
        RequireOutputProfile();
    OnTestChecked(6, 5, kTitleDevice, checked);
}

// --- job checks --------------------------------------------------------------------

bool SettingsPage::EnterPage(bool)
{
    CVerifySession &session = CVerifySession::Instance();
    // Clears what an earlier pass through the page left in the session, so that old printer test
    // data or a stale running flag cannot steer this one.
    session.SetPageKind(0);
    session.SetJobTaskRunning(false);
    session.SetPrinterTestData(false);

    // The check results are dropped as well, since a check that is skipped below would otherwise
    // keep its old answer.
    m_jobType = 0;
    m_jobTypeAccepted = false;
    m_preliminaryPassed = false;
    m_mixedMedia = false;
    m_mediaDefinedProfile = false;
    m_paperCatalogMedia = false;
    m_profilesDiffer = false;

    if (m_mainSizer) {
        // The order counts. CheckJobType comes first because the others do nothing until it has
        // passed, and each later check returns true to end the chain when the job needs
        // preparation or a notice. MarkReady is reached only when none of them objected.
        if (CheckJobType() && !CheckMixedMedia() && !CheckPaperCatalogMedia() &&
            !CheckMediaDefinedProfile())
            MarkReady();
    }
    if (GetWizard() && GetWizard()->GetNextButton())
        GetWizard()->GetNextButton()->SetFocus();
    return true;
}

bool SettingsPage::CheckJobType()
{
    m_jobType = JobDataProvider::Instance().GetJobType();
    m_jobTypeAccepted = m_jobType == SETTINGS_JOB_SUPPORTED;
    // UpdateLayout also sets m_preliminaryPassed from the accepted flag, and the following checks
    // depend on it.
    UpdateLayout();
    return m_jobTypeAccepted;
}

bool SettingsPage::CheckMixedMedia()
{
    if (!m_preliminaryPassed)
        return false;
    JobDataProvider &provider = JobDataProvider::Instance();
    if (provider.IsMixedMediaJob()) {
        m_mixedMedia = true;
        // The names are cleared before they are read again, so entering the page twice does not
        // double the list.
        m_mediaNames.Clear();
        provider.ReadMixedMediaRanges(m_mediaNames);
        // Filled before UpdateLayout, which for a mixed job evaluates the combo box's current
        // entry.
        FillMediaChoice();
    } else {
        m_mixedMedia = false;
    }
    UpdateLayout();
    return m_mixedMedia;
}

bool SettingsPage::CheckPaperCatalogMedia()
{
    if (!m_preliminaryPassed)
        return false;
    JobDataProvider &provider = JobDataProvider::Instance();
    int mediaId = 0;
    // Media from the paper catalogue are no obstacle by themselves. The chain stops only when
    // their profiles differ, so a matching pair goes on to the next check.
    if (provider.GetPaperCatalogMid(mediaId)) {
        m_paperCatalogMedia = true;
        m_profilesDiffer = !provider.PaperCatalogProfilesMatch(mediaId);
    } else {
        m_paperCatalogMedia = false;
    }
    UpdateLayout();
    // Without catalogue media this is still false from the reset in EnterPage.
    return m_profilesDiffer;
}

bool SettingsPage::CheckMediaDefinedProfile()
{
    if (!m_preliminaryPassed)
        return false;
    // True ends the chain in EnterPage, so the page stays with the warning row until the job has
    // been prepared.
    m_mediaDefinedProfile = JobDataProvider::Instance().UsesMediaDefinedProfile();
    UpdateLayout();
    return m_mediaDefinedProfile;
}

void SettingsPage::MarkReady()
{
    // Ready means that the next press of Next prints and measures without preparing the job first.
    if (m_preliminaryPassed && !m_mixedMedia && !m_mediaDefinedProfile)
        m_ready = true;
    UpdateLayout();
}

void SettingsPage::FillMediaChoice()
{
    if (!m_mediaCombo)
        return;
    m_mediaCombo->Clear();
    // The word is not translated because OnMediaSelected and FirstNext compare the chosen entry
    // with it. It stands for the job's own page size, not for a media.
    m_mediaCombo->Append(wxT("Default"));
    for (const wxString &name : m_mediaNames)
        m_mediaCombo->Append(name);
    // Selecting from code sends no event, which is why UpdateLayout calls OnMediaSelected itself.
    m_mediaCombo->SetSelection(0);
}

void SettingsPage::ShowJobStatus()
{
    if (!m_statusText)
        return;
    // An accepted job clears the text, so that a reason from an earlier job does not stay behind.
    if (m_jobTypeAccepted) {
        m_statusText->SetLabel(wxString());
        return;
    }
    wxString reason;
    switch (m_jobType) {
    case SETTINGS_JOB_PCL:
        reason = _("\n\n       - PCL jobs are not color managed\n          by the Halvo.");
        break;
    case SETTINGS_JOB_JPEG:
        reason = _("\n\n       - JPEG jobs are not color managed\n          by the Halvo.");
        break;
    case SETTINGS_JOB_PAGE_TOO_SMALL:
        reason = _("\n\n       - Page size is too small\n         (Min size: 8.26 x 11.01 inches)");
        break;
    // Any job type without a text of its own ends here, so a refused job always shows some reason.
    default:
        reason = _("\n\n       - Unknown");
        break;
    }
    m_statusText->SetLabel(_("The selected job is not supported:") + reason);
}

void SettingsPage::UpdateLayout()
{
    // Does nothing until CreateControls has run, as all the panels below are null before that.
    if (!m_mainSizer)
        return;
    wxButton *next = GetWizard() ? GetWizard()->GetNextButton() : nullptr;
    // First settles whether the job is supported, then shows the first region that applies:
    // catalogue notices, media choice, processing warning, test selection. Each of these returns,
    // so their order decides what the user sees when several flags are set.
    if (m_jobTypeAccepted) {
        m_preliminaryPassed = true;
        ShowJobStatus();
        m_statusPanel->Hide();
        m_statusImage->Hide();
        m_hintPanel->Show();
        if (next) {
            // The count comes from the stored preferences, so Next can be enabled although the
            // test panel is not on show yet.
            if (m_selectedCount > 0) {
                next->Enable();
                next->SetFocus();
            } else {
                next->Disable();
            }
        }
    } else {
        m_preliminaryPassed = false;
        ShowJobStatus();
        m_statusPanel->Show();
        m_statusImage->Show();
        m_hintPanel->Hide();
        if (next)
            next->Disable();
    }
    LayoutPage();
    // An unsupported job shows the status panel and its reason; all that could lead further is
    // hidden.
    if (!m_preliminaryPassed) {
        m_mediaPanel->Hide();
        m_warningRow->Hide();
        m_testPanel->Hide();
        LayoutPage();
        return;
    }
    // The notices end the layout here, so that the user first confirms with Next that only the
    // front profile is used.
    if (m_paperCatalogMedia && m_profilesDiffer) {
        m_noticeA->Show();
        m_noticeB->Show();
        LayoutPage();
        return;
    }
    if (!m_paperCatalogMedia) {
        m_noticeA->Hide();
        m_noticeB->Hide();
        LayoutPage();
    }
    if (m_mixedMedia) {
        m_mediaPanel->Show();
        LayoutPage();
        // Runs the handler directly instead of posting the event. The page size check and the
        // state of Next are then settled before this method returns. The handler does not look at
        // the event.
        wxCommandEvent event(wxEVT_COMBOBOX, ID_SETTINGS_MEDIA_COMBO);
        OnMediaSelected(event);
        return;
    }
    m_mediaPanel->Hide();
    LayoutPage();
    // The warning row tells that the job will be processed first; the test panel follows after
    // that, through ShowTestSelection.
    if (m_mediaDefinedProfile) {
        m_warningRow->Show();
        LayoutPage();
        return;
    }
    m_warningRow->Hide();
    LayoutPage();
    // Set by MarkReady or ShowTestSelection. Only then does the selection of tests replace the
    // hints.
    if (m_ready) {
        m_hintPanel->Hide();
        m_warningRow->Hide();
        m_mediaPanel->Hide();
        m_testPanel->Show();
        LayoutPage();
    }
}

void SettingsPage::SetMediaStatus(bool error, const wxString &text)
{
    m_mediaStatusIsError = error;
    m_mediaStatusImage->SetBitmap(LoadXrcBitmap(error ? wxT("Pellith::ErrorImg") : wxT("Pellith::WarningImg")));
    m_mediaStatusText->SetLabel(text);
    // The row is laid out again because the new text can differ in length from the old one.
    m_mediaStatusRow->Layout();
}

void SettingsPage::OnMediaSelected(wxCommandEvent &)
{
    if (!m_mediaCombo)
        return;
    const wxString media = m_mediaCombo->GetValue();
    // Stored before the page size is checked, so the session names the chosen media even when it
    // turns out to be too small.
    CVerifySession::Instance().SetSelectedMedia(media);
    JobDataProvider &provider = JobDataProvider::Instance();
    // "Default" has no page range of its own, so the size of the whole job is checked in its
    // place.
    const int verdict =
        media == wxT("Default") ? provider.CheckJobPageSize() : provider.CheckMediaPageSize(media);
    wxButton *next = GetWizard() ? GetWizard()->GetNextButton() : nullptr;
    // A page too small blocks the way forward until another media is chosen.
    if (verdict == SETTINGS_JOB_PAGE_TOO_SMALL) {
        SetMediaStatus(true, _("The selected page range is not supported:\n\n  - Page size is too small (Min size: 8.26 x 11.01 inches)"));
        if (next)
            next->Disable();
    } else {
        // The front and back profile notices depend on the chosen media, so they change with each
        // selection.
        const bool catalogue = provider.MediaHasPaperCatalogEntry(media);
        m_mediaNoticeA->Show(catalogue);
        m_mediaNoticeB->Show(catalogue);
        m_mediaSizer->Layout();
        LayoutPage();
        SetMediaStatus(false, _("Pre-processing of the job will be required."));
        // Enabled whatever the number of checked tests, as this press only prepares the job.
        // ShowTestSelection sets the button by the count afterwards.
        if (next) {
            next->Enable();
            next->SetFocus();
        }
    }
    m_mediaSizer->Layout();
    LayoutPage();
}

// --- the two Next presses -------------------------------------------------------------

bool SettingsPage::LeavePage(bool)
{
    // False keeps the wizard on this page. After a successful FirstNext m_ready is set, so the
    // following press takes the other way and prints.
    const bool needsPreparation =
        m_mixedMedia || m_mediaDefinedProfile || (m_paperCatalogMedia && m_profilesDiffer);
    if (!m_ready && needsPreparation) {
        FirstNext();
        return false;
    }
    return SecondNext();
}

void SettingsPage::ShowUnexpectedError()
{
    commonui::ShowMessageBox(_("Unexpected error occurred.\n\n\n"), wxString(), wxOK | wxICON_EXCLAMATION,
                             nullptr);
}

void SettingsPage::FirstNext()
{
    // When differing catalogue profiles are the only finding, no work job is needed: the notice
    // has been read and the tests can be chosen.
    const bool catalogueOnly =
        !m_mixedMedia && !m_mediaDefinedProfile && m_paperCatalogMedia && m_profilesDiffer;
    if (!catalogueOnly) {
        CVerifySession &session = CVerifySession::Instance();
        JobDataProvider &provider = JobDataProvider::Instance();
        const wxString media = m_mediaCombo ? m_mediaCombo->GetValue() : wxString();
        // No media and "Default" both mean the page size of the job itself.
        const wxString pageSize = media.empty() || media == wxT("Default")
                                      ? provider.GetJobPageSize()
                                      : provider.GetMediaPageSize(media);
        // Page size and running flag are set before the worker starts. Were the flag set
        // afterwards, a quick worker could clear it first and it would stay set for good.
        session.SetPageSize(pageSize);
        session.SetJobTaskRunning(true);
        // Shared with the worker, so the record stays valid for both sides even if the user stops
        // waiting. SecondNext asks the same object later whether the preparation failed.
        m_preparation = std::make_shared<CJobPreparation>();
        m_preProcessing = StartWorker(new CJobPreProcessing(GetWorkerTarget(), m_preparation));
        // Nobody else would clear the flag if the worker did not start, and SecondNext would wait
        // for it in vain.
        if (!m_preProcessing) {
            session.SetJobTaskRunning(false);
            ShowUnexpectedError();
            return;
        }
        m_preProcessingDialog = new PrintingProgressDialog(GetParent());
        // Closes itself when the worker clears the job-task flag; when the
        // user stops the wait the worker finishes in the background.
        m_preProcessingDialog->ShowModal();
        // A wxWidgets dialog made with new is given back through Destroy. The member is then set
        // to null so that a late event finds no dialog to go to.
        m_preProcessingDialog->Destroy();
        m_preProcessingDialog = nullptr;
        // The worker told why the job could not be prepared; nothing is
        // printed or measured with the unprepared work job.
        if (m_preparation->Failed())
            return;
    }
    ShowTestSelection();
}

void SettingsPage::ShowPreparation()
{
    // With the flag cleared, the next press goes through FirstNext again, while UpdateLayout
    // brings back the panel that asked for the preparation.
    m_ready = false;
    m_testPanel->Hide();
    UpdateLayout();
}

void SettingsPage::ShowTestSelection()
{
    // Hides all regions of the preparation step directly, since their flags remain set and
    // UpdateLayout would show them again.
    m_hintPanel->Hide();
    m_noticeA->Hide();
    m_noticeB->Hide();
    m_warningRow->Hide();
    m_mediaPanel->Hide();
    m_testPanel->Show();
    // This is what sends the next press of Next to SecondNext.
    m_ready = true;
    LayoutPage();
    wxButton *next = GetWizard() ? GetWizard()->GetNextButton() : nullptr;
    if (next) {
        // Decided anew by the count, because OnMediaSelected may have enabled Next without regard
        // to it.
        if (m_selectedCount > 0) {
            next->Enable();
            next->SetFocus();
        } else {
            next->Disable();
        }
    }
}

bool SettingsPage::WaitUntil(const std::function<bool()> &done, int limitMs)
{
    // Sleeps on the calling thread, so no events are handled meanwhile: `done` must rest on
    // something a worker sets directly, never on an event posted to this page. A limit of 0 or
    // less waits without end. Only the pauses are added up, so the true time can be somewhat
    // longer.
    int waited = 0;
    while (!done()) {
        if (limitMs > 0 && waited >= limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
        waited += kPollPauseMs;
    }
    return true;
}

bool SettingsPage::SecondNext()
{
    CVerifySession &session = CVerifySession::Instance();
    wxButton *next = GetWizard() ? GetWizard()->GetNextButton() : nullptr;
    // A last guard, as Next may have been enabled without regard to the count. False keeps the
    // user on the page.
    if (m_selectedCount <= 0) {
        if (next)
            next->Disable();
        return false;
    }

    // A pre-processing worker the user stopped waiting for still makes the
    // new work job: wait for it (bounded) so that printing uses that job.
    if (session.IsJobTaskRunning()) {
        wxBusyCursor busy;
        WaitUntil([&session] { return !session.IsJobTaskRunning(); }, kJobTaskWaitMs);
    }
    // That worker failed (and told why): the job is prepared again first.
    if (m_preparation && m_preparation->Failed()) {
        // Goes back to the preparation step instead of printing, as there is no usable work job.
        ShowPreparation();
        return false;
    }

    const wxDateTime now = wxDateTime::Now();
    // Both halves come from the same moment, so the date and the time cannot fall on different
    // sides of midnight.
    session.SetTestDate(now.FormatISODate() + wxT("T") + now.FormatISOTime());

    {
        // If the device test is the only one selected, there is no other page to compare with, so
        // its page is printed and measured twice. Otherwise the entries of an earlier run are
        // removed, or page kind 6 would be measured again.
        std::lock_guard<std::mutex> hold(m_selectionMutex);
        const auto device = m_pageSelection.find(5);
        m_deviceOnly = device != m_pageSelection.end() && device->second && m_selectedCount == 1;
        if (m_deviceOnly) {
            m_testSelection[7] = true;
            m_pageSelection[6] = true;
        } else {
            m_testSelection.erase(7);
            m_pageSelection.erase(6);
        }
    }
    if (m_deviceOnly) {
        // MeasurePages finds the test and its title through these maps. Kind 6 is stored in data
        // set slot 5, where the results page looks for the second run.
        m_pageToTest[6] = 7;
        m_testTitles[7] = wxGetTranslation(kTitleDevice2);
    }
    // Handed over after the second device run was added or removed. The lock above must be
    // released by then, because GetTestSelection takes it too.
    session.SetTestSelection(GetTestSelection());
    session.SetSecondDeviceRun(m_deviceOnly);

    // The server-side printer test.
    if (session.GetRgbTheoreticalState() == 2 || session.GetCmykTheoreticalState() == 2) {
        std::optional<wxBusyCursor> busy(std::in_place);
        // Cleared before the start, so that the wait below cannot be satisfied by an earlier run
        // and a quick worker's answer is not overwritten.
        session.SetPrinterTestFinished(false);
        m_printerTest = StartWorker(new Norvane(GetWorkerTarget()));
        if (!m_printerTest) {
            busy.reset(); // the busy cursor ends before the message shows
            // Set back to finished, since no worker exists that would do it.
            session.SetPrinterTestFinished(true);
            ShowUnexpectedError();
            return false;
        }
    }
    {
        // Without a time limit: the wait ends only when the finished flag is set, so the worker
        // has to set it on failure too. When no printer test was started, a flag already set ends
        // the wait at once.
        wxBusyCursor busy;
        WaitUntil([&session] { return session.IsPrinterTestFinished(); }, 0);
    }

    // Printing the pages.
    session.SetPrinting(true);
    // This worker gets the page itself and not just the target for its events, so the page has to
    // outlive it; the destructor sees to that.
    m_jobProcessing = StartWorker(new CJobProcessing(*this));
    if (!m_jobProcessing) {
        session.SetPrinting(false);
        ShowUnexpectedError();
        return false;
    }
    // Blocks here while the pages are printed. The member lets OnJobProcessingDone pass the
    // worker's final event on to the open dialog.
    m_printDialog = new GeneralPrnProgressDialog(this);
    m_printDialog->ShowModal();
    m_printDialog->Destroy();
    m_printDialog = nullptr;

    CJobNotifications::Instance().ResetPendingFlags();

    // The job's profiles.
    {
        std::optional<wxBusyCursor> busy(std::in_place);
        // Remembered so that a failed start leaves the flag as it was and not falsely cleared.
        const bool wasReady = session.AreProfilesReady();
        session.SetProfilesReady(false);
        // Runs alongside what follows: while the user measures, the profiles arrive in the
        // background.
        m_profileFetch = StartWorker(new ProfileProcessor(GetWorkerTarget()));
        if (!m_profileFetch) {
            busy.reset(); // the busy cursor ends before the message shows
            session.SetProfilesReady(wasReady);
            ShowUnexpectedError();
            return false;
        }
    }

    // The theoretical tests are evaluated here, before measuring, and need the profiles. The
    // results page leaves them out of its own loop.
    if (session.HasPrinterTestData()) {
        {
            wxBusyCursor busy;
            WaitUntil([&session] { return session.AreProfilesReady(); }, 0);
        }
        CVerificationEngine &engine = CVerificationEngine::Instance();
        if (session.GetCmykTheoreticalState() == 2)
            engine.RunTest(0);
        if (session.GetRgbTheoreticalState() == 2)
            engine.RunTest(1);
    }
    // The answer is held back until the profiles have arrived, since returning it lets the wizard
    // change to the results page.
    const bool measured = MeasurePages();
    // The results page evaluates the measured pages through the job's
    // profiles: they must be in place, printer test or not.
    {
        wxBusyCursor busy;
        WaitUntil([&session] { return session.AreProfilesReady(); }, 0);
    }
    return measured;
}

// --- measuring ----------------------------------------------------------------------

bool SettingsPage::MeasurePages()
{
    CVerifySession &session = CVerifySession::Instance();
    long languageId = 0;
    session.GetLanguageId().ToLong(&languageId);
    // An id outside 7 to 210 falls back to 1033, the Windows locale id of US English.
    const int lcid = languageId >= 7 && languageId <= 210 ? LanguageToLcid(static_cast<int>(languageId)) : 1033;
    const std::map<int, wxString> references = session.GetPageReferenceFiles();
    CTestCatalogue &catalogue = CTestCatalogue::Instance();

    // Works on a copy, so the mutex is not held while dialogs are open. The map is ordered by page
    // kind, so the output profile page (3) is measured before the printer (4) and device (5)
    // pages.
    for (const auto &[kind, selected] : GetPageSelection()) {
        if (!selected)
            continue;
        // A page kind that no test is assigned to has no title or state to set, so it is skipped.
        const auto testFound = m_pageToTest.find(kind);
        if (testFound == m_pageToTest.end())
            continue;
        const int test = testFound->second;
        const wxString title = GetTestTitle(test);
        const auto reference = references.find(kind);
        if (reference == references.end() || reference->second.empty() ||
            !wxFileName::FileExists(reference->second)) {
            // Nothing was printed for the page: it cannot be measured.
            catalogue.SetTestState(test, TEST_STATE_NOT_EVALUATED);
            session.SetTestState(test, TEST_STATE_NOT_EVALUATED);
            continue;
        }
        // The dialog is given the reference file of the printed page; the measured values are read
        // afterwards from a file named after it.
        auto *dialog = new commonui::KVTCommonMeasurementDialog(
            this, wxID_ANY, kProgramName, reference->second, title, wxDefaultPosition, wxDefaultSize, 0,
            kProgramName, lcid, LoadXrcBitmap(wxT("Pellith::Help")));
        dialog->SetInstrumentName(m_deviceChoice ? m_deviceChoice->GetStringSelection() : wxString());
        dialog->Centre(wxBOTH);
        const int result = dialog->ShowModal();
        // Cancelling one page ends the measuring altogether. The method still returns true, so the
        // pages measured so far are evaluated.
        if (result != wxID_OK) {
            catalogue.SetTestState(test, TEST_STATE_NOT_EVALUATED);
            session.SetTestState(test, TEST_STATE_NOT_EVALUATED);
            dialog->Destroy();
            break;
        }
        // The name is cut at its last dot and gets the new ending: "page.it8" becomes
        // "page_WithXYZData.it8" in the same folder.
        const wxString &file = reference->second;
        const int dot = file.Find('.', true);
        const wxString measured = (dot == wxNOT_FOUND ? file : file.Left(dot)) + kMeasuredSuffix;
        // The file alone is not enough: its rows must also fit the page. The waiting state then
        // makes the results page evaluate the test.
        if (wxFileName::FileExists(measured) && ReadMeasuredPage(kind, measured)) {
            session.SetTestState(test, TEST_STATE_WAITING);
        } else {
            // Catalogue and session are set together, because the results page draws its icons
            // from the one and picks the tests to run from the other.
            catalogue.SetTestState(test, TEST_STATE_NOT_EVALUATED);
            session.SetTestState(test, TEST_STATE_NOT_EVALUATED);
            // A text left by the row matching is the more exact one and goes first; the general
            // message is for a file that exists but could not be read.
            if (!m_measuredPageProblem.empty())
                commonui::ShowMessageBox(m_measuredPageProblem, wxT("Halvo Kelpin"),
                                         wxOK | wxICON_ERROR, nullptr);
            else if (wxFileName::FileExists(measured))
                commonui::ShowMessageBox(
                    wxString::Format(_("The measurement data of \"%s\" cannot be read."), title),
                    wxT("Halvo Kelpin"), wxOK | wxICON_ERROR, nullptr);
        }
        dialog->Destroy();
    }
    return true;
}

bool SettingsPage::ReadMeasuredPage(int pageKind, const wxString &file)
{
    // Emptied first, so that a text found after a failed read belongs to this file.
    m_measuredPageProblem.clear();
    CQuirefoldBase *reader = CQuirefoldFactory::GetReaderWriter(READERWRITER_CGATS);
    if (!reader || reader->ReadChartFile(file.ToStdWstring()) != 0)
        return false;
    const std::vector<QuirefoldPatch> patches = reader->GetPatchValues();
    // Too few rows can never cover the page. Surplus rows pass here, since the matching below
    // decides which rows are used.
    if (static_cast<int>(patches.size()) < kPatches)
        return false;
    // Each patch of the page from its own row, found by its SAMPLE_ID.
    const std::map<int, wxString> references = CVerifySession::Instance().GetPageReferenceFiles();
    // A page without a reference file is passed on as an empty path.
    const auto reference = references.find(pageKind);
    const MeasuredRowsMatch match = MatchMeasuredRows(
        reference == references.end() ? std::wstring() : reference->second.ToStdWstring(),
        file.ToStdWstring());
    // Exactly one row per patch is required, and no more of them than the file holds. Anything
    // else is turned into a message for the caller.
    if (match.code != MEASURED_ROWS_OK || match.rowOfPatch.size() != static_cast<size_t>(kPatches) ||
        match.rowOfPatch.size() > patches.size()) {
        m_measuredPageProblem = MeasuredRowsProblem(file, match);
        return false;
    }

    // Flat arrays in patch order, each patch taking a block of consecutive values. For patch 2 the
    // a value lies at 2 * 3 + 1 = 7 in `lab` and the fourth channel at 2 * 4 + 3 = 11 in `device`.
    std::vector<float> spectra(static_cast<size_t>(kPatches * kBands));
    std::vector<float> lab(static_cast<size_t>(kPatches * 3));
    std::vector<float> device(static_cast<size_t>(kPatches * 4));
    for (int p = 0; p < kPatches; ++p) {
        // `p` counts the patches of the page, not the lines of the file. If rowOfPatch[0] is 5,
        // the first patch takes its values from the sixth row.
        const QuirefoldPatch &patch =
            patches[static_cast<size_t>(match.rowOfPatch[static_cast<size_t>(p)])];
        SpectRecord spectrum{};
        // Must agree with the wavelengths asked for in the loop below, as the conversion knows the
        // samples only by start, step and count.
        spectrum.firstWavelength = 380;
        spectrum.step = 10;
        spectrum.count = kBands;
        for (int band = 0; band < kBands; ++band) {
            double value = 0.0;
            if (!SpectralValue(patch, 380 + 10 * band, value))
                return false; // fewer than 36 spectral values
            spectrum.samples[band] = value;
            // The record keeps the double for the conversion, the data set takes a float.
            spectra[static_cast<size_t>(p * kBands + band)] = static_cast<float>(value);
        }
        ColorTriplex xyz{{0.0, 0.0, 0.0}};
        // A spectrum that cannot be converted counts as zero, so whatever the failed call left in
        // `xyz` is not used and the page is still read.
        if (GetXYZfromSPECTRAL_Ex(spectrum, &xyz, 5, 3) != 0)
            xyz = ColorTriplex{{0.0, 0.0, 0.0}};
        double l = 0.0, a = 0.0, b = 0.0;
        // Lab is computed here from the measured spectrum; Lab columns in the file are not
        // consulted.
        GetLABfromXYZ(xyz.v[0], xyz.v[1], xyz.v[2], &l, &a, &b, 0);
        lab[static_cast<size_t>(p * 3)] = static_cast<float>(l);
        lab[static_cast<size_t>(p * 3 + 1)] = static_cast<float>(a);
        lab[static_cast<size_t>(p * 3 + 2)] = static_cast<float>(b);
        static const char *const kCmyk[4] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
        static const char *const kRgb[4] = {"RGB_R", "RGB_G", "RGB_B", ""};
        // Decided for each patch by the presence of its cyan column; without it the RGB names are
        // used.
        const bool hasCmyk = patch.count("CMYK_C") != 0;
        for (int c = 0; c < 4; ++c) {
            // Starts at zero because PatchValue leaves it alone when the patch lacks the column.
            double value = 0.0;
            const char *name = hasCmyk ? kCmyk[c] : kRgb[c];
            if (*name)
                PatchValue(patch, name, value);
            device[static_cast<size_t>(p * 4 + c)] = static_cast<float>(value);
        }
    }

    CVerifySession &session = CVerifySession::Instance();
    // Written only after all patches were read, so a page that fails above does not change the
    // chart size in the session.
    session.SetChartRows(reader->GetRowCount());
    session.SetChartColumns(reader->GetColumnCount());

    // The slot is the page kind less one: kind 1 (CMYK) goes to slot 0, kind 6 (second device run)
    // to slot 5. The results page relies on the same numbering.
    CVerifyDataSet set(pageKind - 1);
    set.SetPatchCount(kPatches);
    set.SetValues(kPatches * 4, device.data());
    for (int c = 0; c < 4; ++c) {
        // The device values are stored twice, once patch by patch and once per channel. Both come
        // from the same array, so they cannot disagree.
        std::vector<float> &channel = set.Channel(c);
        channel.resize(kPatches);
        for (int p = 0; p < kPatches; ++p)
            channel[static_cast<size_t>(p)] = device[static_cast<size_t>(p * 4 + c)];
    }
    set.SetColorValues(kPatches * 3, lab.data());
    set.SetSpectra(kPatches * kBands, spectra.data());
    // The last step: a read that fails earlier leaves the engine's slot as it was.
    CVerificationEngine::Instance().SetDataSet(pageKind - 1, set);
    return true;
}

// --- worker events ------------------------------------------------------------------

void SettingsPage::OnMessageRequest(wxCommandEvent &event)
{
    // The page owns the request from here on.
    const std::unique_ptr<MessageBoxRequest> request = TakeMessageBoxRequest(event);
    if (!request)
        return;
    // The OK button is added to whatever style the worker asked for, so the box can be closed in
    // any case.
    commonui::ShowMessageBox(request->message, request->caption, request->style | wxOK, nullptr);
}

void SettingsPage::OnPreProcessingDone(wxCommandEvent &event)
{
    // The worker knows only the page, so the event is passed on to the dialog that waits for it.
    // Queued, not handled at once, so the dialog closes from its own event handling. With no
    // dialog open the event is dropped.
    if (m_preProcessingDialog)
        m_preProcessingDialog->GetEventHandler()->AddPendingEvent(event);
}

void SettingsPage::OnJobProcessingDone(wxCommandEvent &event)
{
    // Same forwarding for the print dialog; the pointer is null except while SecondNext shows it.
    if (m_printDialog)
        m_printDialog->GetEventHandler()->AddPendingEvent(event);
}

void SettingsPage::OnNotificationsRequest(wxCommandEvent &)
{
    // The namespace is needed: without it the name would mean this member function and not the
    // free function that takes the callback.
    kelpin::OnNotificationsRequest(*this, [] {
        CJobNotifications &notifications = CJobNotifications::Instance();
        // The items have to be built before the applicable ones can be collected.
        notifications.BuildItems();
        JobNotificationList list;
        notifications.CollectApplicable(list);
        // Nothing applies to this job, so no empty dialog is shown.
        if (list.empty())
            return;
        auto *dialog = new NotificationsDialog(list);
        dialog->ShowModal();
        dialog->Destroy();
    });
}

// --- measurement device -------------------------------------------------------------

void SettingsPage::ReadInstrumentList()
{
    const wxString folder = ConfigFolderOverride().empty() ? commonui::GetProgramFolder()
                                                           : ConfigFolderOverride();
    // The path is set even when the file turns out to be missing, and the list is emptied first,
    // so on any failure the choice simply has no devices.
    m_instrumentConfigPath = wxFileName(folder, kInstrumentConfigName).GetFullPath();
    m_instruments.Clear();
    if (!wxFileName::FileExists(m_instrumentConfigPath))
        return;
    wxXmlDocument document;
    {
        wxLogNull quiet; // an unreadable file gives an empty list
        if (!document.Load(m_instrumentConfigPath, wxT("UTF-8")))
            return;
    }
    const wxXmlNode *root = document.GetRoot();
    // A well-formed file with another root element is treated like a missing one.
    if (!root || root->GetName() != wxT("LMRConfiguration"))
        return;
    // Several instrument groups are joined into one list. Text and comment nodes between the
    // elements are skipped, and the names of the inner elements do not matter: their text is the
    // device name.
    for (const wxXmlNode *group = root->GetChildren(); group; group = group->GetNext()) {
        if (group->GetType() != wxXML_ELEMENT_NODE || group->GetName() != wxT("instruments"))
            continue;
        for (const wxXmlNode *item = group->GetChildren(); item; item = item->GetNext())
            if (item->GetType() == wxXML_ELEMENT_NODE)
                m_instruments.Add(item->GetNodeContent());
    }
}

int SettingsPage::PrepareDeviceInterface(wxString &name)
{
    long language = 0;
    CVerifySession::Instance().GetLanguageId().ToLong(&language);
    // Handed back through the parameter, while the type is the return value.
    name = m_deviceChoice->GetStringSelection();
    // Starts at -1, the value for a device without a known type, and is forced back to it when
    // nothing is selected.
    int type = -1;
    InstrumentNameToType(name, &type);
    if (name.empty())
        type = -1;
    // Has to run before the settings calls of the two device handlers, so that the library works
    // on the device just chosen.
    commonui::COrlettLibrary::Instance().CreateInterface(this, static_cast<int>(language), kProgramName,
                                                         kDevicePreferencesPath, name, type);
    return type;
}

void SettingsPage::WriteInstrumentOptions(int type, int condition, bool lowResolution, bool zebraRuler,
                                          bool xlFormat)
{
    // The map is built from scratch each time, so an option of the previous device does not
    // linger.
    std::map<wxString, wxString> options;
    options[wxT("ILLUMINATION_CONDITION")] = wxString::Format(wxT("%d"), condition);
    options[wxT("LOWRES")] = lowResolution ? wxT("1") : wxT("0");
    options[wxT("ZEBRA_RULER_MODE")] = zebraRuler ? wxT("1") : wxT("0");
    // This option exists only for devices of type 2 and is left out, not set to 0, for others.
    if (type == 2)
        options[wxT("ISIS_XL_FORMAT")] = xlFormat ? wxT("1") : wxT("0");
    CVerifySession::Instance().SetInstrumentOptions(options);
}

void SettingsPage::OnDeviceSelected(wxCommandEvent &)
{
    // Without the choice control there is no device to apply.
    if (!m_deviceChoice)
        return;
    const wxString chosen = m_deviceChoice->GetStringSelection();
    // Session and preference get the new device before the library is asked, so the choice holds
    // even if the library could not be loaded.
    CVerifySession::Instance().SetInstrument(chosen);
    WritePreferenceString(kDeviceKey, chosen, false, wxString());
    wxString name;
    const int type = PrepareDeviceInterface(name);
    // Starts from default settings and passes them by pointer; whatever they hold after the call
    // is written to the session. Without the library that is the defaults.
    norvane::MeasureSettings settings;
    commonui::COrlettLibrary::Instance().SetSettings(&settings, type != 2, -1, wxString());
    WriteInstrumentOptions(type, settings.measurementCondition, settings.lowResolution,
                           settings.zebraRulerMode, settings.isisXlFormat != 0);
}

void SettingsPage::OnSettingsButton(wxCommandEvent &)
{
    if (!m_deviceChoice)
        return;
    wxString name;
    // The interface is created anew even on a plain press of the button, so the dialog belongs to
    // the device now selected.
    const int type = PrepareDeviceInterface(name);
    norvane::MeasureSettings settings;
    commonui::COrlettLibrary &library = commonui::COrlettLibrary::Instance();
    if (!m_silentApply) {
        bool flag = false;
        library.ShowDialog(&flag);
        // Confirmed or cancelled: the library's current settings are used.
        library.GetSettings(&settings);
    } else if (type != 2 || !library.GetState()) {
        // The silent way, without a dialog. For type 2 with a true state this call is skipped and
        // `settings` keeps the values it was created with.
        library.SetSettings(&settings, true, -1, wxString());
    }
    // Reached on every way through the branches above, so the session always gets a complete set
    // of options.
    WriteInstrumentOptions(type, settings.measurementCondition, settings.lowResolution,
                           settings.zebraRulerMode, settings.isisXlFormat != 0);
}

void SettingsPage::ApplyStoredInstrumentSettings()
{
    // Borrows the button's handler with its dialog switched off. The handler is called directly,
    // so the flag is still set while it runs; a posted event would arrive after the flag had been
    // cleared and open the dialog.
    m_silentApply = true;
    wxCommandEvent event;
    OnSettingsButton(event);
    m_silentApply = false;
}

} // namespace kelpin
