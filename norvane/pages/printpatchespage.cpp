/*
 * Lets the user choose instrument, patch layout, paper size and warm-up pages, and generates the
 * patch pages to print for the calibration stage or, once calibration is done, for the profiling
 * stage. A forward entry reads the proofing server's calibration set if there is one, opens the
 * chart generator, refills the lists from session and preferences, and then calls the choice
 * handlers by hand. Those handlers store their choice in the shared session before they start a
 * generation, because the generator works on the session together with a snapshot of the page's
 * controls. The resulting page count goes back to the session and into the text at the bottom. Job
 * notifications from a proofing server are followed only for an instrument built into its printer.
 */
#include "norvane/pages/printpatchespage.h"

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "colour-math/app/trackingid.h"
#include "common-ui/dynamiclibrary.h"
#include "common-ui/hollinclient.h"
#include "common-ui/messagebox.h"
#include "common-ui/paperdialog.h"
#include "common-ui/spinctrl.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/patchlists.h"
#include "norvane/core/updatestaging.h"
#include "norvane/patches/patchpagegenerator.h"
#include "norvane/settings/cmykpatchoptionsdialog.h"
#include "norvane/settings/ncolorexpertdialog.h"
#include "norvane/settings/rgbpatchoptionsdialog.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Lantic/lantic.h"
#include "platform/Tilwerk/tilwerk.h"
#include "platform/zpEventManager/zpeventmanager.h"

namespace norvane {

namespace {

// Printer kind that stands for a proofing server; IsZpServer compares the session's kind with it,
// and much of the page branches on the answer.
constexpr int kZpServer = 3;
// This path and application name go to the device-settings library in the handlers and in
// SetupFromCalibrationSet; the second pair below is used only by OnLeavePage.
const wxString kRegistryPath = wxS("Halvo Norvane/Preferences/General");
const wxString kApplicationName = wxS("Halvo Norvane");
const wxString kIsisRegistryPath = wxS("Halvo Dravok\\Preferences\\General");
const wxString kIsisApplicationName = wxS("Halvo Dravok");
// File-name prefixes by which RemoveStaleChartFiles knows generated charts. Apart from two fixed
// names, a file without one of them is never removed.
const char kCalibrationPrefix[] = "CalibrationMeasurements_";
const char kProfilingPrefix[] = "RurirezuMeasurements_";

// Codes that fix the warm-up count at one page and, on a proofing server, make the page subscribe
// to job notifications.
bool IsBuiltInCode(int code)
{
    return code == 11 || code == 12 || code == 13 || code == 16;
}

// Colour spaces that open the N-colour expert dialog and fix the warm-up count at one page. A code
// added here also needs its own case in OnExpertSettings, or it gets the labels of the default
// branch, orange alone.
bool IsExtraInkColorSpace(int colorSpace)
{
    return colorSpace == 7 || colorSpace == 9 || colorSpace == 11 || colorSpace == 12 ||
           colorSpace == 13;
}

int CurrentLanguage()
{
    // wxGetLocale gives null while no wxLocale has been set up; the default language is passed on
    // then.
    const wxLocale *locale = wxGetLocale();
    return locale ? locale->GetLanguage() : static_cast<int>(wxLANGUAGE_DEFAULT);
}

// The instrument family the device-settings library is made for.
int DeviceSettingsIndex(const wxString &instrument)
{
    // The argument is the text shown in the list, so most names are compared in translated form.
    // The numbers have to agree with those the switch in SetupFromCalibrationSet assigns to the
    // same instruments.
    if (instrument == "KVT TR-110" || instrument == _("X-Rite i1Pro"))
        return 0;
    if (instrument == _("X-Rite i1Pro2") || instrument == "KVT TR-220")
        return 1;
    if (instrument == _("X-Rite i1iSis") || instrument == _("X-Rite i1iSis XL"))
        return 2;
    if (instrument == _("Barbieri Spectro LFP"))
        return 3;
    if (instrument == _("Barbieri Spectro Swing"))
        return 4;
    if (instrument == _("Barbieri SpectroPad"))
        return 5;
    if (instrument == _("X-Rite i1iO/i1iO2"))
        return 6;
    if (instrument == _("KonicaMinolta FD-5BT"))
        return 7;
    // An unknown name gets 0 as well, and so do the instruments HasNoDeviceSettings lists. The
    // index therefore never says "no settings"; that function has to be asked.
    return 0;
}

// Instruments without device settings.
bool HasNoDeviceSettings(const wxString &instrument)
{
    // The names are kept untranslated and translated on each call, because `instrument` is the
    // text displayed in the current language.
    for (const char *name : {"Epson Spectro Proofer", "HP Designjet Z embedded",
                             "HP Designjet Z embedded UV", "X-Rite SpectroScan", "X-Rite DTP70",
                             "Canon Spectrophotometer"})
        if (instrument == wxGetTranslation(name))
            return true;
    return false;
}

// Index of `text` in the choice without regard to case, or wxNOT_FOUND.
int FindNoCase(const wxChoice *choice, const wxString &text)
{
    // The first match wins when entries differ only in case.
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        if (choice->GetString(i).IsSameAs(text, false))
            return static_cast<int>(i);
    return wxNOT_FOUND;
}

// Passes the same empty first argument as WritePreference, so that a key written through one is
// found through the other.
wxString ReadPreference(const wxString &key, const wxString &defaultValue)
{
    wxString value;
    CFolderSettings::Instance()->ReadPreference(wxString(), key, value, defaultValue);
    return value;
}

void WritePreference(const wxString &key, const wxString &value)
{
    CFolderSettings::Instance()->WritePreference(wxString(), key, value);
}

// A decimal written with "." whatever the locale (a "," of an older,
// locale-formatted value is taken as well); false when `text` is not one.
bool ParseDecimal(const wxString &text, double &value)
{
    // from_chars knows only the "." and takes neither leading blanks nor a plus sign. "8,5"
    // becomes 8.5, while "+8.5" is refused.
    std::string digits(text.utf8_str());
    std::replace(digits.begin(), digits.end(), ',', '.');
    double parsed = 0.0;
    const char *end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, parsed);
    // The whole text has to be consumed: "1,234.5" turns into "1.234.5", parsing stops at the
    // second point, and the result is false. `value` keeps what it had on each failure.
    if (digits.empty() || result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

// "%lf" with "." whatever the locale.
wxString FormatDecimal(double value)
{
    // Six decimals and the point take 7 characters, which leaves 57 for the sign and the integer
    // digits. 8.5 gives "8.500000"; a number too long for the buffer makes to_chars fail and the
    // result is an empty string.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, 6);
    return wxString::FromUTF8(buffer, result.ec == std::errc() ? result.ptr - buffer : 0);
}

// The real path of an existing folder with a final separator; empty when
// it cannot be resolved.
wxString CanonicalFolder(const wxString &path)
{
    // realpath follows links and removes ".." parts, and it fails for a path that does not exist.
    // The separator added at the end lets RemoveStaleChartFiles compare whole folder names by
    // prefix.
    char buffer[PATH_MAX];
    if (!::realpath(path.fn_str(), buffer))
        return wxString();
    return wxString(buffer, wxConvFile) + wxFileName::GetPathSeparator();
}

} // namespace

// ---------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CustomPatchLayoutChoice, wxChoice)
wxEND_EVENT_TABLE()

CustomPatchLayoutChoice::CustomPatchLayoutChoice(wxWindow *parent, wxWindowID id,
                                                 const wxPoint & /*position*/, const wxSize &size,
                                                 int count, const wxString items[], long style,
                                                 const wxValidator &validator, const wxString &name)
    : wxChoice(parent, id, wxDefaultPosition, size, count, items, style, validator, name),
      m_parentWindow(parent)
{
}

// ---------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(PrintpatchesPage, RurirezuPage)
    EVT_BUTTON(ID_PRINTPATCHES_EXPERT, PrintpatchesPage::OnExpertSettings)
    EVT_BUTTON(ID_PRINTPATCHES_CUSTOM, PrintpatchesPage::OnCustomPaper)
    EVT_CHOICE(ID_PRINTPATCHES_INSTRUMENT, PrintpatchesPage::OnInstrumentChoice)
    EVT_CHOICE(ID_PRINTPATCHES_LAYOUT, PrintpatchesPage::OnLayoutChoice)
    EVT_CHOICE(ID_PRINTPATCHES_PAPER, PrintpatchesPage::OnPaperChoice)
    EVT_BUTTON(ID_PRINTPATCHES_SETTINGS, PrintpatchesPage::OnInstrumentSettings)
    EVT_SERVER_NOTIFICATION(ZP_JOB_SUBMITTED, PrintpatchesPage::OnJobStatus)
    EVT_SERVER_NOTIFICATION(ZP_JOB_PROPERTY_CHANGED, PrintpatchesPage::OnJobProgress)
    EVT_SERVER_NOTIFICATION(ZP_JOB_ENDED, PrintpatchesPage::OnServerNotification)
    EVT_CHECKBOX(ID_PRINTPATCHES_WARMUP_CHECK, PrintpatchesPage::OnWarmUpCheck)
    wx__DECLARE_EVT1(wxEVT_SPINCTRL, ID_PRINTPATCHES_WARMUP_SPIN,
                     wxCommandEventHandler(PrintpatchesPage::OnWarmUpPagesSpin))
wxEND_EVENT_TABLE()

PrintpatchesPage::PrintpatchesPage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex),
      m_helper(&CMatchHelper::Instance()),
      m_session(&CMatchSession::Instance())
{
}

PrintpatchesPage::~PrintpatchesPage()
{
    // Whatever the printer kind is by now: no notification may reach the
    // page once it is gone.
    UnsubscribeServerEvents();
}

void PrintpatchesPage::SetProgressContinue(bool doContinue)
{
    m_progressContinue = doContinue;
}

bool PrintpatchesPage::GetProgressContinue()
{
    return m_progressContinue;
}

// Has to be called after each change of the title's label or font, as CreateControls and
// OnEnterPage do, because no sizer adjusts the control.
void PrintpatchesPage::FitTitle()
{
    // Outside the sizers: sized to its text by hand, from the font it has
    // now (the toolkit's own measure may still be of the old font).
    const wxSize extent = m_titleText->GetTextExtent(m_titleText->GetLabel());
    m_titleText->SetSize(extent + wxSize(4, 4));
}

// Workflow mode 3 stays at the calibration stage even when the session says that calibration is
// done. The answer decides which controls show, which session fields are written and where Next
// and Back lead.
bool PrintpatchesPage::IsProfilingStage() const
{
    return m_session->GetCalibWorkflowDone() && m_session->GetWorkflowMode() != 3;
}

// Asked of the session on each call instead of being remembered, so the page follows a printer
// kind that changes between two entries.
bool PrintpatchesPage::IsZpServer() const
{
    return m_session->GetPrinterKind() == kZpServer;
}

// Builds the controls and fills the three lists a first time; a forward entry fills them again
// from the session as it is then. The handlers and GeneratePatchPages use the control pointers set
// here without testing them, so this has to run before them.
void PrintpatchesPage::CreateControls()
{
    auto *panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    panel->SetBackgroundColour(*wxWHITE);
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_mainSizer->SetMinSize(wxSize(530, 650));
    auto *panelSizer = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->SetMinSize(wxSize(463, 560));

    // The title stands at a fixed position that the sizer knows nothing of. This spacer and the
    // one of 30 pixels below keep its room free; without them the instrument label would be laid
    // out over it.
    m_mainSizer->AddSpacer(10);
    m_titleText = new wxStaticText(panel, ID_PRINTPATCHES_TITLE, _("Calibration print settings"),
                                   wxPoint(10, 10));
    m_titleText->SetForegroundColour(*wxBLUE);
    wxFont titleFont(*wxNORMAL_FONT);
    titleFont.SetPointSize(14);
    m_titleText->SetFont(titleFont);
    FitTitle();
    m_mainSizer->AddSpacer(30);

    m_mainSizer->Add(new wxStaticText(panel, wxID_ANY, _("Instrument:")), 0, wxLEFT | wxRIGHT, 40);
    m_mainSizer->AddSpacer(3);
    auto *instrumentRow = new wxBoxSizer(wxHORIZONTAL);
    // The blank entry lasts only until FillInstruments, called right after the choice is made,
    // clears the list.
    const wxString empty[] = {wxString()};
    m_instrumentChoice = new wxChoice(panel, ID_PRINTPATCHES_INSTRUMENT, wxDefaultPosition,
                                      wxSize(333, -1), 1, empty);
    FillInstruments();
    instrumentRow->Add(m_instrumentChoice, 0, wxLEFT, 40);
    instrumentRow->AddSpacer(10);
    m_settingsButton = new wxButton(panel, ID_PRINTPATCHES_SETTINGS, _("Settings"));
    instrumentRow->Add(m_settingsButton, 0, wxALIGN_CENTER_VERTICAL, 0);
    m_mainSizer->Add(instrumentRow, 0, 0, 0);
    m_mainSizer->AddSpacer(5);

    m_layoutLabel = new wxStaticText(panel, wxID_ANY, _("Patch Layout:"));
    m_mainSizer->Add(m_layoutLabel, 0, wxLEFT | wxRIGHT, 40);
    m_mainSizer->AddSpacer(3);
    m_layoutChoice = new CustomPatchLayoutChoice(panel, ID_PRINTPATCHES_LAYOUT, wxDefaultPosition,
                                                 wxSize(333, -1), 0, nullptr);
    FillPatchLayouts();
    m_mainSizer->Add(m_layoutChoice, 0, wxLEFT | wxRIGHT, 40);
    m_mainSizer->AddSpacer(5);

    m_mainSizer->Add(new wxStaticText(panel, wxID_ANY, _("Paper size:")), 0, wxLEFT | wxRIGHT, 40);
    m_mainSizer->AddSpacer(3);
    auto *paperRow = new wxBoxSizer(wxHORIZONTAL);
    m_paperChoice = new CustomPatchLayoutChoice(panel, ID_PRINTPATCHES_PAPER, wxDefaultPosition,
                                                wxSize(333, -1), 0, nullptr);
    FillPaperSizes();
    paperRow->Add(m_paperChoice, 0, wxLEFT, 40);
    paperRow->AddSpacer(10);
    paperRow->Add(new wxButton(panel, ID_PRINTPATCHES_CUSTOM, _("Custom")), 0,
                  wxALIGN_CENTER_VERTICAL, 0);
    m_mainSizer->Add(paperRow, 0, 0, 0);
    m_mainSizer->AddSpacer(10);

    m_warmUpCheck = new wxCheckBox(panel, ID_PRINTPATCHES_WARMUP_CHECK,
                                   _("Number of warmup pages:"), wxDefaultPosition,
                                   wxSize(333, -1));
    m_warmUpCheck->SetValue(true);
    m_mainSizer->Add(m_warmUpCheck, 0, wxLEFT | wxRIGHT, 40);
    m_mainSizer->AddSpacer(3);
    auto *warmUpRow = new wxBoxSizer(wxHORIZONTAL);
    m_warmUpSpin = new commonui::wxSpinCtrlDbl(panel, ID_PRINTPATCHES_WARMUP_SPIN, wxEmptyString,
                                               wxDefaultPosition, wxSize(100, -1),
                                               wxSP_ARROW_KEYS, kMinWarmUpPages,
                                               kMaxWarmUpPages, 1);
    // The control holds a double. A step of one and no decimals make it count whole pages, and it
    // is read with a cast to int.
    m_warmUpSpin->SetIncrement(1.0);
    m_warmUpSpin->SetDigits(0, commonui::wxSpinCtrlDbl::lf_fmt);
    m_warmUpSpin->SetNumericValidator(false);
    m_warmUpSpin->SetValue(1.0);
    warmUpRow->Add(m_warmUpSpin, 0, wxLEFT, 40);
    warmUpRow->AddSpacer(150);
    warmUpRow->Add(new wxButton(panel, ID_PRINTPATCHES_EXPERT, _("Expert Settings") + "..."), 0,
                   wxALIGN_CENTER_VERTICAL, 0);
    m_mainSizer->Add(warmUpRow, 0, 0, 0);
    m_mainSizer->AddSpacer(3);
    m_mainSizer->AddSpacer(3);
    m_mainSizer->Add(15, 40);

    m_previewBitmap = new commonui::KVTStaticBitmap(panel, wxID_ANY, wxBitmap());
    m_previewBitmap->SetBackgroundColour(*wxWHITE);
    m_mainSizer->Add(m_previewBitmap, 0, wxLEFT, 30);

    auto *bottomRow = new wxBoxSizer(wxHORIZONTAL);
    auto *bottomBorder = new BottomBorder(panel);
    bottomBorder->SetMinSize(wxSize(-1, 100));
    bottomBorder->SetMaxSize(wxSize(-1, 100));
    bottomRow->Add(bottomBorder, 1, wxALIGN_BOTTOM, 0);
    m_mainSizer->Add(bottomRow, 1, wxEXPAND, 0);
    m_mainSizer->Add(350, 2);
    // The count text is the hint text of the bottom border, borrowed here so that
    // UpdatePageCountText can write to it. The first wording set below lasts until a forward entry
    // calls that method.
    m_pageCountText = bottomBorder->GetHintText();
    m_pageCountText->SetLabel(wxString::Format(
        _("%d patch pages will be printed. Patches are tiled to fit your paper size. Click "
          "\"Next\" to save patch ID and print patches."),
        static_cast<int>(m_patchPageCount)));

    panelSizer->Add(m_mainSizer, 1, wxEXPAND, 0);
    panel->SetSizer(panelSizer);
    auto *outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND, 0);
    SetSizer(outer);
    outer->SetSizeHints(this);

    GetWizard()->ShowBackButton(true);
}

// ---------------------------------------------------------------------------
// Entering and leaving

bool PrintpatchesPage::OnEnterPage(bool forward)
{
    // Coming back from a later page changes nothing: no list is refilled, no new tracking id is
    // taken and no page is generated, so the charts of the earlier entry still belong to the
    // session.
    if (!forward) {
        GetWizard()->ShowBackButton(true);
        return true;
    }

    // 1.
    m_calibSetModel1912 = false;
    m_calibSetKind19 = false;
    m_builtInInstrument = false;
    m_chartStage = 1;

    // 2. The proofing server's calibration set.
    if (IsZpServer()) {
        commonui::CRuntimeHelperLibrary::Instance().CallTextHook1(m_session->GetZPCalibrationSet());
        // Has to come before the rest of the entry: it writes the "InstrumentForZP" preference
        // that FillInstruments reads, the colour space that FillPatchLayouts lists layouts for,
        // and the model id that goes to SetPreset.
        SetupFromCalibrationSet();
    }

    // 3. The chart generator.
    m_chartGenerator = GetTilwerkInterface();
    // Without a generator the page still opens and its lists are filled, but no new file base is
    // made and GeneratePatchPages keeps the Next button disabled.
    if (m_chartGenerator) {
        const wxString sep = wxFileName::GetPathSeparator();
        // The generator's configuration, reference data and dictionary are looked up under the
        // current working directory, as is the reference folder in GeneratePatchPages. A change of
        // directory elsewhere in the process moves them all.
        const wxString cwd = wxGetCwd() + sep;
        m_chartGenerator->Initialise(cwd + "LMRZPConfig.xml", cwd + "IT8 Reference Data",
                                     cwd + "Resources" + sep + "Dictionary", CurrentLanguage());
        // An Update leaves the saved session's files alone: its own go to
        // its staging folder.
        if (!m_session->GetCalibWorkflowDone() &&
            m_session->GetWorkflowMode() != WORKFLOW_UPDATE_CALIBRATION)
            RemoveStaleChartFiles();
        // BuildFileBaseName also takes a new tracking id, so each forward entry that has a
        // generator names its files afresh.
        m_patchFileBase = SessionWorkingFolder(*m_session) + BuildFileBaseName();
        if (m_calibSetModelId != -1)
            m_chartGenerator->SetPreset(m_calibSetModelId);
    }

    // 4.
    FillInstruments();

    // 5. The stage.
    const int warmUpPages = static_cast<int>(m_warmUpSpin->GetValue());
    // Each stage has its own pair of warm-up fields in the session. Showing or hiding the layout
    // row matters beyond looks, since the warm-up handlers and OnLayoutChoice read the stage from
    // its visibility.
    if (IsProfilingStage()) {
        m_session->SetWarmUpPageRequiredRurirezu(m_warmUpCheck->IsChecked());
        m_session->SetNumWarmUpPagesRurirezu(warmUpPages);
        GetWizard()->EnableBackButton(false);
        m_titleText->SetLabel(_("Profile print settings"));
        FillPatchLayouts();
        m_layoutLabel->Show();
        m_layoutChoice->Show();
    } else {
        m_session->SetWarmUpPageRequiredCalibration(m_warmUpCheck->IsChecked());
        m_session->SetNumWarmUpPagesCalibration(warmUpPages);
        GetWizard()->EnableBackButton(true);
        m_layoutLabel->Hide();
        m_layoutChoice->Hide();
    }
    FitTitle();
    // A row that was hidden or shown gives up or takes its space only when the sizers are laid out
    // again.
    m_mainSizer->Layout();
    Layout();

    // 6.
    FillPaperSizes();

    // 7.
    ApplyWarmUpLock();

    // 8. The printer-selected media of a proofing server, when the helper
    // library names one.
    if (IsZpServer()) {
        PrinterSelectedMedia media;
        if (commonui::CRuntimeHelperLibrary::Instance().CallQueryHook(m_session->GetZPQueryId(),
                                                                      &media)) {
            // The two texts are fixed arrays filled by the hook. A terminator at index 255 makes
            // the wxString constructors below stop there at the latest.
            media.name[255] = 0;
            media.detail[255] = 0;
            const wxString entry = wxGetTranslation(wxString(media.name)) + ", " +
                                   wxGetTranslation(wxString(media.detail)) + " " +
                                   _("(Printer selected media)");
            // Append returns the index of the new entry, so the printer's media takes the place of
            // the remembered paper size. This has to follow FillPaperSizes, which clears the list.
            m_paperChoice->SetSelection(m_paperChoice->Append(entry));
            // The record has the height in firstSize and the width in secondSize, hence the
            // crossed assignment. The custom size takes the same figures, so that the Custom
            // dialog opens with them.
            m_mediaWidth = media.secondSize;
            m_mediaHeight = media.firstSize;
            m_customWidth = m_mediaWidth;
            m_customHeight = m_mediaHeight;
            m_customUnits = 1;
        }
    }

    // 9., 10.
    UpdatePageCountText();
    // Selecting an entry from code sends no event in wxWidgets, so the handlers are called
    // directly; otherwise the session would miss the instrument's options and the paper. Each of
    // them generates pages, and the run started by the paper choice is the first to see both
    // values.
    wxCommandEvent none;
    OnInstrumentChoice(none);
    OnPaperChoice(none);

    GetWizard()->ShowBackButton(true);
    return true;
}

// A false result goes with a jump already made through JumpToPage or with a refused move; true
// leaves the change of page to the wizard.
bool PrintpatchesPage::OnLeavePage(bool forward)
{
    if (!forward) {
        if (IsProfilingStage()) {
            // Cleared before the jump, so that IsProfilingStage already answers false when page 5
            // is entered.
            m_session->SetCalibWorkflowDone(false);
            GetWizard()->JumpToPage(5, false);
            return false;
        }
        // Back out of an Update: its charts go; the next entry makes new ones.
        if (m_session->GetWorkflowMode() == WORKFLOW_UPDATE_CALIBRATION)
            DiscardUpdateStaging(*m_session);
        return true;
    }

    // The KonicaMinolta client library is loaded on first use.
    { Measure_client client; }

    const wxString selection = m_instrumentChoice->GetStringSelection();
    const wxString isisXl = _("X-Rite i1iSis XL");
    // Both instruments of device index 2 are set up again here before leaving, because the options
    // then tell whether the XL is attached. Choosing the XL without that answer stops the move
    // with a message; the plain model goes on either way.
    if (selection == isisXl || selection == _("X-Rite i1iSis")) {
        wxBeginBusyCursor();
        // True only when the settings dialog was used since the last instrument choice and the
        // library reported its state as set. The options stored then are kept instead of being
        // replaced by a new preset.
        if (!m_instrumentConfigured) {
            CreateDeviceSettings(2, selection, kIsisRegistryPath, kIsisApplicationName);
            MeasureSettings preset;
            commonui::COrlettLibrary::Instance().SetSettings(&preset, true, -1, wxString());
            m_session->SetInstrumentOptions(preset);
        }
        m_isisXlConnected = m_session->GetInstrumentOptions().isisXlFormat != 0;
        // Ended on both ways out and before the message box, which waits for the user.
        wxEndBusyCursor();
        if (selection == isisXl && !m_isisXlConnected) {
            commonui::ShowMessageBox(
                wxString::Format(_("Please connect the %s to your computer."), selection),
                wxMessageBoxCaptionStr, wxOK | wxCENTRE, this);
            return false;
        }
    }

    if (IsProfilingStage()) {
        // A resumed measurement goes on in the wizard's normal order; the other workflow modes
        // skip to page 6.
        if (m_session->GetWorkflowMode() == WORKFLOW_RESUME_MEASURING)
            return true;
        GetWizard()->JumpToPage(6, true);
        return false;
    }
    return true;
}

// Deletes the charts an earlier run left in the session's data folder. The checks come first, and
// each one that fails leaves all files alone; after them the names are collected and then removed.
void PrintpatchesPage::RemoveStaleChartFiles()
{
    const wxString sessionName = m_session->GetSessionName();
    if (sessionName.empty() || !IsSafePathPart(sessionName))
        return;
    const wxString base = GetSessionsBaseFolder();
    if (base.empty())
        return;
    const wxString folder = GetSessionDataFolder();
    if (folder.empty() || !wxDirExists(folder))
        return;
    const wxString realBase = CanonicalFolder(base);
    const wxString realFolder = CanonicalFolder(folder);
    // Links and ".." are resolved by now, so the comparison is between real places. The final
    // separators matter: "/s/abc/" does not start with "/s/ab/", though it would start with
    // "/s/ab". The base itself is refused too, since a session's folder has to lie below it.
    if (realBase.empty() || realFolder.empty() || !realFolder.StartsWith(realBase) ||
        realFolder == realBase)
        return;

    // Measured files the session lists stay whatever their names.
    wxArrayString keep = m_session->GetCalibIT8sMeasured();
    for (const wxString &path : m_session->GetRurirezuIT8sMeasured())
        keep.Add(path);
    // Only the file name is compared, not the folder, so a measured file recorded under another
    // path still protects the file of the same name here.
    auto kept = [&](const wxString &name) {
        for (const wxString &path : keep)
            if (wxFileName(path).GetFullName() == name)
                return true;
        return false;
    };

    wxDir dir(folder);
    if (!dir.IsOpened())
        return;
    // Names are gathered first and deleted after the loop, because removing entries while a
    // directory is being read can disturb the enumeration.
    wxArrayString stale;
    wxString name;
    {
        wxLogNull quiet;
        // Directories are not asked for, so subfolders and their contents stay untouched.
        for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
             more = dir.GetNext(&name)) {
            // The tests are case-sensitive. With the calibration prefix, "..._PP.it8" and "...
            // (Page 1 of 2).jpg" count as charts, "..._WithXYZData.it8" does not, and a PDF
            // without either prefix stays.
            bool chart = name == "Warmup.pdf" || name == "PatchInfoXML.xml";
            if (!chart && (name.StartsWith(kCalibrationPrefix) || name.StartsWith(kProfilingPrefix))) {
                // Patch PDFs, their previews (".jpg" and "... (Page p of n).jpg"),
                // the targets "_PP.it8" and the generator's "<base>.it8"; never
                // a measured file.
                chart = name.EndsWith(".pdf") || name.EndsWith(".jpg") ||
                        (name.EndsWith(".it8") && !name.EndsWith("_WithXYZData.it8"));
            }
            if (chart && !kept(name))
                stale.Add(name);
        }
    }
    // A file that cannot be removed is passed over without a message and the others are still
    // tried. Folder and name are joined as they are, so the folder text has to end with a
    // separator.
    wxLogNull quiet;
    for (const wxString &file : stale)
        wxRemoveFile(folder + file);
}

// ---------------------------------------------------------------------------
// Lists

void PrintpatchesPage::FillPatchLayouts()
{
    // The layouts offered depend on the session's colour space and the chart stage, so the list
    // has to be rebuilt when either changes.
    wxArrayString layouts;
    BuildPatchLayoutList(m_session->GetColorSpace(), layouts, m_chartStage);
    m_layoutChoice->Clear();
    m_layoutChoice->Append(layouts);
    wxString remembered = ReadPreference("PatchLayout", "234");
    // These two layouts are remembered by a short untranslated name, while the list shows a longer
    // translated one; the lookup needs the latter.
    if (remembered == "1617 random")
        remembered = _("1617 random (CGATS IT8.7/4)");
    else if (remembered == "1485 random")
        remembered = _("1485 random (ECI 2002)");
    const int found = FindNoCase(m_layoutChoice, remembered);
    // SetSelection must not be given an index outside the list, so an empty list is left without a
    // selection. A remembered layout that the current colour space does not offer falls back to
    // the first entry.
    if (m_layoutChoice->GetCount() > 0)
        m_layoutChoice->SetSelection(found == wxNOT_FOUND ? 0 : found);
    // Taken from the selection and not from the remembered text, so that the fallback entry
    // reaches the session as well.
    m_session->SetInstrumentMode(m_helper->PatchLayoutCode(m_layoutChoice->GetStringSelection()));
}

void PrintpatchesPage::FillPaperSizes()
{
    // Also drops the printer-selected media that an earlier entry may have appended.
    m_paperChoice->Clear();
    for (const char *paper : {"A3", "A4", "Letter", "SRA3", "Tabloid", "Custom"})
        m_paperChoice->Append(wxGetTranslation(paper));
    const wxString remembered = ReadPreference("PaperSize", "Letter");
    // The remembered name may be the untranslated or the displayed one, so both are tried. The
    // translated match is preferred when both are found, and A3, the first entry, is taken when
    // neither is.
    const int byText = FindNoCase(m_paperChoice, remembered);
    const int byTranslation = FindNoCase(m_paperChoice, wxGetTranslation(remembered));
    if (byText == wxNOT_FOUND && byTranslation == wxNOT_FOUND)
        m_paperChoice->SetSelection(0);
    else
        m_paperChoice->SetSelection(byTranslation != wxNOT_FOUND ? byTranslation : byText);

    // Width, height and unit are accepted together or not at all. They are parsed into locals
    // first, so that an unreadable height cannot leave a new width beside an old height.
    bool haveCustom = false;
    if (remembered == "Custom") {
        // A proofing server has its own three keys, which keeps its custom size apart from the one
        // used with other printers.
        const bool zp = IsZpServer();
        const wxString width = ReadPreference(zp ? "ZPCustom_Width" : "Custom_Width", wxString());
        const wxString height = ReadPreference(zp ? "ZPCustom_Height" : "Custom_Height", wxString());
        const wxString units = ReadPreference(zp ? "ZPCustom_Units" : "Custom_Units", wxString());
        double w = 0.0, h = 0.0;
        long u = 0;
        if (!width.empty() && !height.empty() && !units.empty() && ParseDecimal(width, w) &&
            ParseDecimal(height, h) && units.ToLong(&u)) {
            m_customWidth = w;
            m_customHeight = h;
            m_customUnits = static_cast<int>(u);
            haveCustom = true;
        }
    }
    // Also reached for each remembered size other than "Custom", so a custom size from an earlier
    // entry does not linger: the dialog then starts at 8.5 by 11 with unit 0.
    if (!haveCustom) {
        m_customWidth = 8.5;
        m_customHeight = 11.0;
        m_customUnits = 0;
    }
}

void PrintpatchesPage::FillInstruments()
{
    wxArrayString names;
    BuildInstrumentList(names, m_instrumentName);
    m_instrumentChoice->Clear();
    for (const wxString &name : names)
        m_instrumentChoice->Append(wxGetTranslation(name));

    m_instrumentName = ReadPreference(IsZpServer() ? "InstrumentForZP" : "Instrument", "KVT TR-220");
    // The preference holds the untranslated name; older ones the translated.
    const wxString translated = wxGetTranslation(m_instrumentName);
    // The helper answers -1 for a text it does not know. If the translated name fails too, -1 goes
    // to the session and the first entry is selected; on a forward entry OnInstrumentChoice then
    // stores the code of that entry.
    int code = m_helper->InstrumentCode(m_instrumentName);
    if (code == -1)
        code = m_helper->InstrumentCode(translated);
    m_session->SetInstrument(code);

    int found = FindNoCase(m_instrumentChoice, m_instrumentName);
    if (found == wxNOT_FOUND)
        found = FindNoCase(m_instrumentChoice, translated);
    if (m_instrumentChoice->GetCount() > 0)
        m_instrumentChoice->SetSelection(found == wxNOT_FOUND ? 0 : found);
    // Needed already here, because OnEnterPage calls ApplyWarmUpLock before OnInstrumentChoice
    // sets the flag again.
    m_builtInInstrument = IsBuiltInCode(code);
}

// ---------------------------------------------------------------------------
// Instruments

void PrintpatchesPage::ApplyWarmUpLock()
{
    // Relies on the session's colour space and m_builtInInstrument being current, so it has to
    // follow whatever changes them. A locked field is also set back to one page, whatever count it
    // showed.
    if (IsExtraInkColorSpace(m_session->GetColorSpace()) || m_builtInInstrument) {
        m_warmUpSpin->SetValue(1.0);
        m_warmUpSpin->Enable(false);
    } else {
        m_warmUpSpin->Enable(true);
    }
}

// Prepares the device-settings library for one instrument. The callers run it before SetSettings,
// SetData, ShowDialog or GetSettings, because those act on the interface created here.
void PrintpatchesPage::CreateDeviceSettings(int index, const wxString &instrument,
                                            const wxString &registryPath,
                                            const wxString &application)
{
    // Others still hold the folder settings: they re-read their
    // configuration instead of being replaced.
    CFolderSettings::Instance()->Refresh();
    commonui::COrlettLibrary &orlett = commonui::COrlettLibrary::Instance();
    // The library has to be loaded before an interface can be created from it.
    orlett.Load();
    orlett.CreateInterface(this, CurrentLanguage(), application, registryPath, instrument, index);
}

void PrintpatchesPage::OnInstrumentChoice(wxCommandEvent & /*event*/)
{
    // A new choice voids what the settings dialog reported for the instrument before, so
    // OnLeavePage sets up a device of index 2 again.
    m_instrumentConfigured = false;
    const wxString selection = m_instrumentChoice->GetStringSelection();
    const int code = InstrumentCodeFromDisplayName(selection);
    m_session->SetInstrument(code);
    m_builtInInstrument = IsBuiltInCode(code);
    ApplyWarmUpLock();
    m_settingsButton->Enable(!HasNoDeviceSettings(selection));

    // This also runs for instruments without device settings, which come out at index 0; for them
    // only the Settings button is disabled.
    const int index = DeviceSettingsIndex(selection);
    CreateDeviceSettings(index, selection, kRegistryPath, kApplicationName);
    MeasureSettings preset;
    // Index 2 gets false as the second argument here. OnLeavePage and SetupFromCalibrationSet pass
    // true for it, and these are the places that read the XL format from the result.
    commonui::COrlettLibrary::Instance().SetSettings(&preset, index != 2, -1, wxString());
    m_session->SetInstrumentOptions(preset);

    // Jobs of an instrument built into a proofing server's printer are
    // followed through the server's notifications.
    if (m_builtInInstrument && IsZpServer())
        CEventManager::GetInstance()->Subscribe(this, m_session->GetZPServerName());

    // Comes after the session has received the instrument code and its options, since the
    // generator is given the session.
    GeneratePatchPages();
    UpdatePageCountText();
}

void PrintpatchesPage::OnInstrumentSettings(wxCommandEvent & /*event*/)
{
    const wxString selection = m_instrumentChoice->GetStringSelection();
    const int index = DeviceSettingsIndex(selection);
    // Cleared before the dialog and set again only from the library's state at the end, so an old
    // answer cannot survive a new visit to the settings.
    if (index == 2)
        m_instrumentConfigured = false;
    CreateDeviceSettings(index, selection, kRegistryPath, kApplicationName);
    commonui::COrlettLibrary &orlett = commonui::COrlettLibrary::Instance();
    bool flag = false;
    orlett.ShowDialog(&flag);
    MeasureSettings settings;
    orlett.GetSettings(&settings);
    // Stored before the pages are generated, so that this run already works with the new settings.
    m_session->SetInstrumentOptions(settings);
    GeneratePatchPages();
    GetWizard()->FocusNextButton();
    if (index == 2)
        m_instrumentConfigured = orlett.GetState();
}

// Turns the proofing server's calibration set into session settings: instrument options, colour
// space and the preferred instrument. Each part has a fallback, so a null interface or a set that
// does not open still ends with the instrument of index 1 and the record's default options.
void PrintpatchesPage::SetupFromCalibrationSet()
{
    ILanticInfo *info = GetLanticInterface();
    const wxString path = m_session->GetCalibrationSetFolder() + wxFileName::GetPathSeparator() +
                          m_session->GetZPCalibrationSet();

    // -1 means that the set gave no value. The switch below then takes its default branch, and
    // OnEnterPage skips SetPreset for a model id of -1.
    int modelId = -1;
    int deviceKind = -1;
    int instrumentCode = -1;
    int xlFormat = -1;
    wxString inkSet;
    // The instrument values start at the settings record's defaults, so a
    // calibration set that cannot be read leaves the record as it is.
    const MeasureSettings defaults;
    int deviceMode = defaults.deviceMode;
    int aperture = defaults.aperture;
    int measuringType = defaults.measuringType;
    int repeatCount = defaults.repeatCount;
    int positioning = defaults.positioning;
    int zebraRuler = defaults.zebraRulerMode ? 1 : 0;
    int lowResolution = defaults.lowResolution ? 1 : 0;
    int illumination = defaults.measurementCondition;

    if (info && info->Open(path.mb_str(wxConvFile)) == 1) {
        // These three and `text` only receive values and are overwritten by the next getter. What
        // is used later arrives in the variables declared above and in `inkText`.
        int first = 0, second = 0, third = 0;
        const char *text = nullptr;
        const char *inkText = nullptr;
        info->GetPrinterModel(&modelId, &text);
        info->GetInkSet(&first, &inkText);
        info->GetValuePairB(&first, &second);
        info->GetValuePairA(&first, &second);
        info->GetValuePairC(&first, &second);
        info->GetInstrument(&instrumentCode, &text);
        info->GetValueTriple(&first, &second, &third);
        info->GetPathText(&text);
        info->GetOptimizeFlag(&first);
        info->GetDeviceKind(&deviceKind, &second);
        info->GetDeviceMode(&deviceMode);
        info->GetApertureSize(&aperture);
        info->GetMeasuringType(&measuringType);
        info->GetRepeatPatchMeasureCount(&repeatCount);
        info->GetZebraRulerMode(&zebraRuler);
        info->GetLowResolution(&lowResolution);
        info->GetIlluminationCondition(&illumination);
        info->GetXLFormat(&xlFormat);
        info->GetPositioning(&positioning);
        // Copied into a wxString at once, so that nothing below depends on the pointer after
        // Release.
        if (inkText)
            inkSet = wxString::FromUTF8(inkText);
    }

    // 3.
    m_calibSetModelId = modelId;
    m_calibSetModel1912 = modelId == 1912;
    m_calibSetKind19 = deviceKind == 19;

    commonui::COrlettLibrary &orlett = commonui::COrlettLibrary::Instance();
    // 4. An iSis whose set does not say whether it is the XL.
    wxString isisName;
    if (instrumentCode == 26 && xlFormat == -1) {
        wxBeginBusyCursor();
        // The device itself is asked through the settings library, which needs an interface for
        // index 2 before it can fill the preset.
        CreateDeviceSettings(2, _("X-Rite i1iSis"), kRegistryPath, kApplicationName);
        MeasureSettings preset;
        orlett.SetSettings(&preset, true, -1, wxString());
        m_session->SetInstrumentOptions(preset);
        // Kept for case 26 of the switch below, where it stands in for the format the set did not
        // give.
        isisName = preset.isisXlFormat == 1 ? "X-Rite i1iSis XL" : "X-Rite i1iSis";
        wxEndBusyCursor();
    }

    // 5.
    MeasureSettings record;
    // A value outside its range leaves the record's default in place: an illumination of 2 is
    // taken, while 5 or -1 changes nothing. The ranges of device mode, measuring type and aperture
    // work the same way.
    if (illumination >= 0 && illumination <= 2)
        record.measurementCondition = illumination;
    if (lowResolution == 1)
        record.lowResolution = true;
    if (zebraRuler == 1)
        record.zebraRulerMode = true;
    if (deviceMode >= 0 && deviceMode <= 2)
        record.deviceMode = deviceMode;
    if (positioning == 0 || positioning == 1)
        record.positioning = positioning;
    if (measuringType >= 0 && measuringType <= 2)
        record.measuringType = measuringType;
    record.repeatCount = repeatCount;
    if (aperture >= 0 && aperture <= 2)
        record.aperture = aperture;

    // 6.
    wxString name = "KVT TR-220";
    // Goes with the default name above, so an unknown instrument code ends up with a usable pair.
    int index = 1;
    // Gives each code its untranslated name, which the preference stores, and the index
    // DeviceSettingsIndex has for that name. An index of -1 marks instruments without device
    // settings. Codes 28 and 33 lead to the same instrument.
    switch (instrumentCode) {
    case 28:
    case 33: name = "Barbieri Spectro LFP"; index = 3; break;
    case 31: name = "Barbieri Spectro Swing"; index = 4; break;
    case 34: name = "Barbieri SpectroPad"; index = 5; break;
    case 15: name = "KVT TR-110"; index = 0; break;
    case 21: name = "KVT TR-220"; index = 1; break;
    case 45: name = "Epson Spectro Proofer"; index = -1; break;
    case 41: name = "HP Designjet Z embedded"; index = -1; break;
    case 40: name = "HP Designjet Z embedded UV"; index = -1; break;
    case 11: name = "X-Rite i1Pro"; index = 0; break;
    case 22: name = "X-Rite i1Pro2"; index = 1; break;
    case 25: name = "X-Rite i1iO/i1iO2"; index = 6; break;
    case 26:
        // Format 1 is the XL and 0 the plain model; with -1 the name found by asking the device
        // above is used.
        name = xlFormat == 1 ? wxString("X-Rite i1iSis XL")
                             : xlFormat == 0 ? wxString("X-Rite i1iSis") : isisName;
        index = 2;
        break;
    case 5: name = "X-Rite SpectroScan"; index = -1; break;
    case 46: name = "Canon Spectrophotometer"; index = -1; break;
    case 35: name = "KonicaMinolta FD-5BT"; index = 7; break;
    default: break;
    }

    // 7.
    if (index != -1) {
        // Repeated even when the device was asked above, because the interface must now match the
        // final name and index.
        CreateDeviceSettings(index, name, kRegistryPath, kApplicationName);
        orlett.SetData(&record, index);
        MeasureSettings settings;
        // The session gets what the library returns after taking in the record, not the record
        // itself.
        orlett.GetSettings(&settings);
        m_session->SetInstrumentOptions(settings);
    }

    // 8., 9.
    WritePreference("InstrumentForZP", name);
    // Released whether or not the set could be opened; `info` is null when there was no interface.
    if (info)
        info->Release();

    // 10. The colour space of the ink set.
    struct InkSetRow
    {
        const char *extra; // null: only "CMYK"
        const char *space;
        bool mode;
        bool setup;
    };
    const bool hasCmyk = inkSet.Contains("CMYK");
    // The first row whose `extra` occurs in the name wins, so the order counts. "CMYKOV" passes OG
    // and RGB and stops at OV; with the row for "O" placed earlier it would come out as CMYKO. The
    // last row has no `extra` and matches each remaining CMYK name.
    static const InkSetRow rows[] = {{"OG", "CMYKOG", true, true},  {"RGB", "CMYKRGB", true, false},
                                     {"OV", "CMYKOV", true, false}, {"OB", "CMYKOB", true, false},
                                     {"O", "CMYKO", true, false},   {nullptr, "CMYK", false, false}};
    const InkSetRow *match = nullptr;
    if (hasCmyk) {
        for (const InkSetRow &row : rows)
            if (!row.extra || inkSet.Contains(row.extra)) {
                match = &row;
                break;
            }
    }
    // Reached only for names without "CMYK", since the last table row catches all that contain it.
    static const InkSetRow rgb = {nullptr, "RGB", false, false};
    if (!match && inkSet.Contains("RGB"))
        match = &rgb;
    // An ink set with neither "CMYK" nor "RGB" in its name, or none at all, leaves the session's
    // colour space as it was.
    if (match) {
        m_session->SetColorSpace(m_helper->ColorSpaceCode(match->space));
        m_session->SetNColorMode(match->mode);
        m_session->SetNColorSetup(match->setup);
    }
}

// ---------------------------------------------------------------------------
// Layout, paper, warm-up, expert settings

void PrintpatchesPage::OnLayoutChoice(wxCommandEvent & /*event*/)
{
    // The choice is hidden at the calibration stage, where a layout must not change the instrument
    // mode.
    if (!m_layoutChoice->IsShown())
        return;
    m_session->SetInstrumentMode(m_helper->PatchLayoutCode(m_layoutChoice->GetStringSelection()));
    GeneratePatchPages();
    UpdatePageCountText();
}

void PrintpatchesPage::OnPaperChoice(wxCommandEvent & /*event*/)
{
    // Entries are matched by translated name because the selection is the displayed text. If none
    // matches, the session keeps its previous paper size and code.
    const PaperSizeArray sizes = m_session->GetPaperSizes();
    const wxString selection = m_paperChoice->GetStringSelection();
    for (const PaperSizeEntry &entry : sizes) {
        if (wxGetTranslation(entry.name) != selection)
            continue;
        // Only four sizes have a code. For another entry, such as SRA3, the code stays -1 and the
        // entry's own width and height go to the session as the custom size; a size with a code
        // resets the custom size to zero.
        int code = -1;
        if (selection == _("A4"))
            code = 1;
        else if (selection == _("A3"))
            code = 3;
        else if (selection == _("Letter"))
            code = 2;
        else if (selection == _("Tabloid"))
            code = 4;
        m_session->SetPaperSizeCode(code);
        if (code != -1)
            m_session->SetCustomPaperSize(0, 0);
        else
            m_session->SetCustomPaperSize(entry.width, entry.height);
        m_session->SetPaperSize(entry);
    }
    // The six fixed entries send an empty text to the session. Another selection, such as the
    // printer-selected media that OnEnterPage appends, is passed on by its text.
    bool standard = false;
    for (const char *paper : {"A4", "A3", "Letter", "Tabloid", "SRA3", "Custom"})
        if (selection == wxGetTranslation(paper))
            standard = true;
    m_session->SetPaperSizeChoice(standard ? wxString() : selection);
    GeneratePatchPages();
}

// Runs from the Custom button and also from inside a generation, through the customPaper callback.
// The GeneratePatchPages call below is then nested in the outer one, which its serial number
// accounts for.
void PrintpatchesPage::OnCustomPaper(wxCommandEvent & /*event*/)
{
    const bool zp = IsZpServer();
    {
        commonui::KVTCustomPaperDialog dialog(this, wxID_ANY, "Halvo Norvane", m_customWidth,
                                              m_customHeight, m_customUnits, zp,
                                              wxDefaultPosition, wxDefaultSize,
                                              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
                                              "staticText");
        dialog.Centre(wxBOTH);
        if (dialog.ShowModal() == wxID_OK) {
            // Members and preferences change only on OK; a cancelled dialog leaves size, selection
            // and pages alone.
            m_customUnits = dialog.GetUnit();
            m_customWidth = dialog.GetPaperWidth();
            m_customHeight = dialog.GetPaperHeight();
            // "." in every locale, so that another locale reads them back.
            WritePreference(zp ? "ZPCustom_Width" : "Custom_Width",
                            FormatDecimal(m_customWidth));
            WritePreference(zp ? "ZPCustom_Height" : "Custom_Height",
                            FormatDecimal(m_customHeight));
            WritePreference(zp ? "ZPCustom_Units" : "Custom_Units",
                            wxString::Format("%d", m_customUnits));
            const int custom = FindNoCase(m_paperChoice, _("Custom"));
            // Setting the selection sends no event, so OnPaperChoice does not run and the pages
            // are generated directly below.
            if (custom != wxNOT_FOUND)
                m_paperChoice->SetSelection(custom);
            GeneratePatchPages();
        }
    }
    // Stands outside the block above, so the dialog is already destroyed when the focus moves to
    // the wizard's button.
    GetWizard()->FocusNextButton();
}

void PrintpatchesPage::OnWarmUpCheck(wxCommandEvent & /*event*/)
{
    const bool checked = m_warmUpCheck->IsChecked();
    m_warmUpSpin->Enable(checked);
    // OnEnterPage shows the layout choice at the profiling stage and hides it at calibration, so
    // its visibility picks the session field here and in OnWarmUpPagesSpin. The patch pages stay
    // as they are; only the text is renewed.
    if (m_layoutChoice->IsShown())
        m_session->SetWarmUpPageRequiredRurirezu(checked);
    else
        m_session->SetWarmUpPageRequiredCalibration(checked);
    UpdatePageCountText();
}

void PrintpatchesPage::OnWarmUpPagesSpin(wxCommandEvent & /*event*/)
{
    const int pages = static_cast<int>(m_warmUpSpin->GetValue());
    if (m_layoutChoice->IsShown())
        m_session->SetNumWarmUpPagesRurirezu(pages);
    else
        m_session->SetNumWarmUpPagesCalibration(pages);
    UpdatePageCountText();
}

// Opens one of three dialogs by colour space. Each loads its values from the session, and pages
// are generated again only after OK; the focus goes to Next either way.
void PrintpatchesPage::OnExpertSettings(wxCommandEvent & /*event*/)
{
    const int colorSpace = m_session->GetColorSpace();
    wxWindow *wizard = GetWizard();
    int answer = wxID_CANCEL;
    if (colorSpace == 8) {
        CRGBPatchOptionsDialog dialog(wizard, _("RGB Patch Options"));
        // All three dialogs go through the same steps: controls, parent page, values from the
        // session, then the modal run.
        dialog.CreateControls(&dialog, true, true);
        dialog.SetParentPage(this);
        dialog.LoadFromSession();
        dialog.Centre(wxBOTH);
        answer = dialog.ShowModal();
    } else if (IsExtraInkColorSpace(colorSpace)) {
        // The two lists are paired by position and have to be of equal length. For colour space 9
        // the label Orange goes with the key Red, and Green with Green.
        wxArrayString labels, keys;
        auto set = [](wxArrayString &list, std::initializer_list<const char *> texts) {
            for (const char *text : texts)
                list.Add(wxGetTranslation(text));
        };
        switch (colorSpace) {
        case 9:
            set(labels, {"Orange", "Green"});
            set(keys, {"Red", "Green"});
            break;
        case 7:
            set(labels, {"Red", "Green", "Blue"});
            set(keys, {"Red", "Green", "Blue"});
            break;
        case 11:
            set(labels, {"Orange", "Violet"});
            set(keys, {"Red", "Blue"});
            break;
        case 12:
            set(labels, {"Orange", "Blue"});
            set(keys, {"Red", "Blue"});
            break;
        // Of the codes IsExtraInkColorSpace lets through, only 13 gets here.
        default:
            set(labels, {"Orange"});
            set(keys, {"Red"});
            break;
        }
        CNColorExpertDialog dialog(wizard, _("Expert Settings"), wxDefaultPosition, wxDefaultSize,
                                   m_session->GetPrinterKind());
        dialog.CreateControls(&dialog, true, true, labels, keys);
        dialog.SetParentPage(wizard);
        dialog.LoadFromSession();
        dialog.Centre(wxBOTH);
        answer = dialog.ShowModal();
    } else {
        CCMYKPatchOptionsDialog dialog(wizard, _("CMYK patch options"), wxDefaultPosition,
                                       wxDefaultSize, m_session->GetPrinterKind());
        dialog.CreateControls(&dialog, true, true);
        dialog.SetParentPage(wizard);
        dialog.LoadFromSession();
        dialog.Centre(wxBOTH);
        answer = dialog.ShowModal();
    }
    if (answer == wxID_OK)
        GeneratePatchPages();
    GetWizard()->FocusNextButton();
}

// ---------------------------------------------------------------------------
// Generation, page count, tracking id

void PrintpatchesPage::GeneratePatchPages()
{
    // Each run takes a number, because a run can start another: the generator may call
    // customPaper, whose dialog generates again. If the outer run has 5, the inner one gets 6 and
    // stores its results. Back in the outer run 5 no longer equals 6, so it does not write its
    // older values over them.
    const unsigned serial = ++m_generationSerial;
    PatchPageState state;
    state.layoutShown = m_layoutChoice->IsShown();
    state.layoutSelection = m_layoutChoice->GetStringSelection();
    state.instrumentText = m_instrumentChoice->GetStringSelection();
    state.paperText = m_paperChoice->GetStringSelection();
    state.warmUp = m_warmUpCheck->IsChecked();
    state.customWidth = m_customWidth;
    state.customHeight = m_customHeight;
    state.customUnits = m_customUnits;
    state.mediaWidth = m_mediaWidth;
    state.mediaHeight = m_mediaHeight;
    state.calibSetModel1912 = m_calibSetModel1912;
    state.calibSetKind19 = m_calibSetKind19;
    state.chartGenerator = m_chartGenerator;
    // Starts from the previous count, so a run that does not change it hands the same number back.
    state.patchPageCount = m_patchPageCount;
    // The controls are lent to the generator as plain pointers; the page's windows keep owning
    // them.
    state.previewBitmap = m_previewBitmap;
    state.mainSizer = m_mainSizer;
    state.page = this;
    state.customPaper = [this] {
        wxCommandEvent none;
        OnCustomPaper(none);
    };
    state.enableNext = [this](bool enable) { GetWizard()->EnableNextButton(enable); };
    // Reads the count through a reference to the local `state`, so the callback must not be kept
    // beyond this call. A run that has been overtaken by a nested one is ignored.
    state.pageCountChanged = [this, &state, serial] {
        if (serial != m_generationSerial)
            return;
        m_patchPageCount = state.patchPageCount;
        UpdatePageCountText();
    };

    const wxString referenceFolder =
        wxGetCwd() + wxFileName::GetPathSeparator() + "IT8 Reference Data";
    PatchPageGenerator generator(state, *m_session, referenceFolder);
    generator.GeneratePatchPages();

    // A generation run inside this one (custom paper after a refused page
    // size) has the newer values.
    if (serial == m_generationSerial) {
        m_customWidth = state.customWidth;
        m_customHeight = state.customHeight;
        m_customUnits = state.customUnits;
        m_patchPageCount = state.patchPageCount;
    }
    // Without a generator there are no files to print.
    if (!m_chartGenerator)
        GetWizard()->EnableNextButton(false);
}

void PrintpatchesPage::UpdatePageCountText()
{
    // The session gets the count together with the text, so a changed m_patchPageCount should be
    // followed by this method.
    m_session->SetPatchPageCount(static_cast<int>(m_patchPageCount));
    const int w = static_cast<int>(m_warmUpSpin->GetValue());
    const unsigned p = m_patchPageCount;
    wxString text;
    if (m_warmUpCheck->IsChecked()) {
        // Each combination of one and several has a complete sentence of its own, which can be
        // translated as a whole. One warm-up page and 3 patch pages, for example, take the second
        // sentence.
        if (p > 1 && w > 1)
            text = wxString::Format(_("%d warm-up pages and %d patch pages will be sent to all the "
                                      "printers.\n\nClick \"Next\" to print."),
                                    w, static_cast<int>(p));
        else if (p > 1 && w == 1)
            text = wxString::Format(_("1 warm-up page and %d patch pages will be sent to all the "
                                      "printers.\n\nClick \"Next\" to print."),
                                    static_cast<int>(p));
        else if (p == 1 && w > 1)
            text = wxString::Format(_("%d warm-up pages and 1 patch page will be sent to all the "
                                      "printers.\n\nClick \"Next\" to print."),
                                    w);
        else
            text = _("1 warm-up page and 1 patch page will be sent to all the printers.\n\nClick "
                     "\"Next\" to print.");
    } else if (p == 1) {
        text = _("1 patch page will be sent to all the printers.\n\nClick \"Next\" to print.");
    } else {
        // Zero pages also take the plural sentence.
        text = wxString::Format(
            _("%d patch pages will be sent to all the printers.\n\nClick \"Next\" to print."),
            static_cast<int>(p));
    }
    // The empty label makes the next call a real change even when the text is the same as before,
    // since a static text may skip a label it already has.
    m_pageCountText->SetLabel(wxString());
    m_pageCountText->SetLabel(text);
}

void PrintpatchesPage::NewTrackingId()
{
    std::time_t moment = std::time(nullptr);
    wxString id;
    m_session->NewTrackingId(id);
    // Ids are made from the time to the second: an entry within the same
    // second as the last one takes the next second's id.
    if (moment <= m_lastTrackingMoment || id == m_session->GetTrackingId()) {
        // If the last id was made for second 1000 and the clock still reads 1000, this one is made
        // for 1001. A third entry in that second gives max(1000, 1001) + 1 = 1002. The comparison
        // with the session's id covers one that this page object did not make itself.
        moment = std::max(moment, m_lastTrackingMoment) + 1;
        id = wxString(CTrackingId(moment).ToString());
    }
    // Remembers the second the id stands for, which may lie ahead of the clock; storing the
    // clock's time instead would let the next quick entry repeat an id.
    m_lastTrackingMoment = moment;
    m_session->SetTrackingId(id);
    m_session->SetPatchTrackingId(id);
}

// Not a plain getter: each call takes a new tracking id and stores it in the session. With id "X"
// and model "M" the result is "X_M".
wxString PrintpatchesPage::BuildFileBaseName()
{
    NewTrackingId();
    wxString name = m_session->GetTrackingId();
    wxString model;
    if (IsZpServer()) {
        model = m_session->GetZPPrinterModel();
        // A "/" would be taken for a folder separator in the file path built from this name, so
        // "A/B" becomes "A_B".
        model.Replace("/", "_");
    } else {
        model = m_session->GetPrinterModel();
    }
    // Without a model name the base is the id alone, with no underscore left at its end.
    if (!model.empty())
        name += "_";
    name += wxGetTranslation(model);
    return name;
}

// ---------------------------------------------------------------------------
// Job notifications

void PrintpatchesPage::OnJobStatus(wxCommandEvent &event)
{
    auto *notification = dynamic_cast<ServerNotificationEvent *>(&event);
    if (!notification)
        return;
    // A newly submitted job starts from a clean state, so that nothing of the previous job shows
    // up in its progress.
    m_jobStatus = 1;
    m_measuredDataPending = false;
    m_progressPercent = 0;
    m_measuredDataFile.clear();
    m_jobStatusText.clear();
    // The job is followed only for a built-in instrument. Otherwise the ticket is -1, and
    // OnJobProgress ignores all that comes later.
    m_ticketId = m_builtInInstrument ? notification->GetTicketId() : -1;
}

void PrintpatchesPage::OnJobProgress(wxCommandEvent &event)
{
    auto *notification = dynamic_cast<ServerNotificationEvent *>(&event);
    if (!notification)
        return;
    const int ticket = notification->GetTicketId();
    // The test for zero and below is needed besides the comparison: with no job followed,
    // m_ticketId is -1 and would equal a notification that carries -1.
    if (ticket <= 0 || ticket != m_ticketId)
        return;
    const wxString key = notification->GetKey();
    const int value = notification->GetIntValue();
    if (key == "Job/Identification/Status") {
        // A repeated status is skipped, so the measured data file is reported once on the change
        // to 49 and not with each further notification of it.
        if (value != m_jobStatus) {
            m_jobStatus = value;
            UpdateJobStatusText();
        }
    } else if (key == "Process/Progress/Percent" || key == "Print/Progress/Percent") {
        if (value != m_progressPercent) {
            m_progressPercent = value;
            UpdateJobProgress();
        }
    }
}

void PrintpatchesPage::OnServerNotification(wxCommandEvent & /*event*/)
{
    // No job panel is shown: nothing to end.
}

void PrintpatchesPage::UpdateJobStatusText()
{
    // True only while the status is 49; a move to another status clears it again.
    m_measuredDataPending = m_jobStatus == 49;
    switch (m_jobStatus) {
    case 32:
    case 33:
    case 50: m_jobStatusText = _("Processing..."); break;
    case 48: m_jobStatusText = _("Printing..."); break;
    case 49: m_jobStatusText = _("Downloading measured data..."); break;
    case 80: m_jobStatusText = _("An error has occurred. See Orrick for further information."); break;
    case 4096: m_jobStatusText = _("Job processing was canceled"); break;
    // An unknown status shows no text. Leaving early skips nothing, because the pending flag is
    // already false for each status other than 49.
    default: m_jobStatusText.clear(); return;
    }
    if (m_measuredDataPending)
        ReportMeasuredDataFile();
}

void PrintpatchesPage::UpdateJobProgress()
{
    // No job panel is shown: the percent is only kept.
}

void PrintpatchesPage::ReportMeasuredDataFile()
{
    // Base name and ticket make the file name: a base of "/w/X_M" and ticket 12 give
    // "/w/X_M_12.it8". The ticket is positive here, as OnJobProgress has already turned away the
    // others.
    m_measuredDataFile = wxString::Format("%s_%d.%s", m_patchFileBase, m_ticketId, "it8");
    commonui::CRuntimeHelperLibrary::Instance().CallTextHook3(wxString(m_measuredDataFile));
}

// Drops the subscriptions OnInstrumentChoice made, whichever server they were for.
void PrintpatchesPage::UnsubscribeServerEvents()
{
    CEventManager::GetInstance()->UnsubscribeAllEvents(this);
}

} // namespace norvane
