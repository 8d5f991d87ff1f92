/*
 * Shows the settings a profile will be made with and, on the way forward, copies them into the
 * session's data set. CreateControls builds the widgets once; OnEnterPage then fits them to the
 * printer's colour space and fills the preset list. CCurrentProfileData holds the values being
 * edited: the dialogs change it, RefreshSummary reads it back, and the Show methods write label
 * and stored value together. OnLeavePage reloads the measurements first and then transfers the
 * settings, taking the three gamut methods from the labels. m_separationShown decides throughout
 * whether the ink settings take part.
 */
#include "norvane/pages/applysettingspage.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "colour-math/app/currentprofiledata.h"
#include "colour-math/app/profiledataset.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/patches/patchsets.h"
#include "norvane/settings/cmyksettingsgraphics.h"
#include "norvane/settings/editblackctrlsdlg.h"
#include "norvane/settings/editgamutmappingdlg.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Lantic/lantic.h"

namespace norvane {

namespace {

// For this colour space the page hides the separation and optimization boxes and stores no ink
// settings.
constexpr int kColorSpaceRgb = 8;
// For this printer kind OnEnterPage reads the optimize flag from the calibration set.
constexpr int kPrinterKindZpServer = 3;

// The code is what the settings store. The text is the untranslated key: wxTRANSLATE merely marks
// it for the catalogue, and the lookup translates it once a locale is active.
struct MethodText
{
    int code;
    const char *text;
};

// Codes are not row numbers, here or in the tables below, so lookups compare the code field and do
// not index.
const MethodText kColorimetricMethods[] = {
    {3, wxTRANSLATE("Closest dE (closest numerical match)")},
    {4, wxTRANSLATE("Closest dE Enhanced Shadows (for restricted gamuts)")},
    {5, wxTRANSLATE("Constant hue (sometimes more visually pleasing)")},
};
const MethodText kSaturationMethods[] = {
    {0, wxTRANSLATE("Use Presentation Method from KVT Rurirezu 1.5")},
    {1, wxTRANSLATE("Enhance Gamut Blending (smoother transitions)")},
    {2, wxTRANSLATE("CIECAM saturation")},
};
const MethodText kPerceptualMethods[] = {
    {0, wxTRANSLATE("Perceptual (ICC standard)")},
    {1, wxTRANSLATE("KVT photographic (Match Halvo workflows)")},
    {3, wxTRANSLATE("CIECAM presentation")},
};

constexpr int kPhotographicPerceptual = 1;
// Grid sizes that OnLeavePage stores along with the perceptual method.
constexpr int kPhotographicGridPoints = 16;
constexpr int kStandardGridPoints = 31;

// The translated text of a method code; empty for a code the table lacks.
template <std::size_t N> wxString MethodTextOf(const MethodText (&table)[N], int code)
{
    for (const MethodText &entry : table)
        if (entry.code == code)
            return wxGetTranslation(entry.text);
    return wxString();
}

// The code whose translated text equals `text` (case-sensitive), or -1.
template <std::size_t N> int MethodCodeOf(const MethodText (&table)[N], const wxString &text)
{
    // This compares translated text, so it finds a label only while the locale is the one the
    // label was made under.
    for (const MethodText &entry : table)
        if (wxGetTranslation(entry.text) == text)
            return entry.code;
    return -1;
}

} // namespace

// The ids must match those given to the controls in CreateControls. The info control is a bitmap,
// yet its clicks are handled as button events.
wxBEGIN_EVENT_TABLE(ApplySettingsPage, RurirezuPage)
    EVT_COMBOBOX(ID_APPLY_PRESET_LIST, ApplySettingsPage::OnPresetSelected)
    EVT_BUTTON(ID_APPLY_PROFILE_INFO, ApplySettingsPage::OnProfileInfo)
    EVT_BUTTON(ID_APPLY_EDIT_GAMUT, ApplySettingsPage::OnEditGamutMapping)
    EVT_BUTTON(ID_APPLY_EDIT_BLACK, ApplySettingsPage::OnEditBlackControls)
    EVT_CHECKBOX(ID_APPLY_MAXIMUM_GCR, ApplySettingsPage::OnMaximumGcrClicked)
    EVT_CHECKBOX(ID_APPLY_OPTIMIZE, ApplySettingsPage::OnOptimizeClicked)
wxEND_EVENT_TABLE()

ApplySettingsPage::ApplySettingsPage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex)
{
}

// The controls are child windows and go down with the page, so nothing is deleted by hand.
ApplySettingsPage::~ApplySettingsPage() = default;

// Settings are doubles while the page shows whole percents. The Show methods store what they are
// given, so the rounding also reaches the current settings.
int ApplySettingsPage::WholePercent(double value)
{
    return RoundHalfDown(value);
}

// Row numbers follow the order of the rows table in CreateControls, and any other number gives
// null. Change both together.
wxStaticText *ApplySettingsPage::GetSeparationText(int row) const
{
    wxStaticText *const rows[] = {m_totalInkText,   m_blackInkText,      m_blackStartText,
                                  m_blackGenerationText, m_shadowBlackText, m_densityRatioText,
                                  m_blackWidthText, m_gamutExtensionText};
    return row >= 0 && row < 8 ? rows[row] : nullptr;
}

// The texts set here are placeholders until settings are shown. The other methods use these
// controls without checking them, so this has to run before they do.
void ApplySettingsPage::CreateControls()
{
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(*wxWHITE);
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_mainSizer->SetMinSize(wxSize(530, 650));
    m_mainSizer->AddSpacer(3);

    auto *title = new wxStaticText(m_panel, 101, _("Apply settings"), wxPoint(20, 2));
    title->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    // Placed by position, not by a sizer: sized for the larger font here,
    // or the title is cut.
    title->InvalidateBestSize();
    const wxSize best = title->GetBestSize();
    const wxSize extent = title->GetTextExtent(title->GetLabel());
    title->SetSize(wxSize(std::max(best.x, extent.x), std::max(best.y, extent.y)));
    title->SetForegroundColour(*wxBLUE);
    // The title is outside the sizer, so this space keeps the preset row from sliding under it.
    m_mainSizer->AddSpacer(20);

    // Preset row.
    auto *presetRow = new wxBoxSizer(wxHORIZONTAL);
    presetRow->AddSpacer(10);
    presetRow->Add(new wxStaticText(m_panel, 101, _("Settings:")), 0, wxALIGN_CENTER_VERTICAL);
    presetRow->AddSpacer(10);
    // Starts empty; FillPresetList supplies the entries when the page is entered.
    m_presetCombo = new wxComboBox(m_panel, ID_APPLY_PRESET_LIST, wxString(), wxDefaultPosition,
                                   wxSize(275, -1), 0, nullptr,
                                   wxCB_READONLY | wxCB_DROPDOWN | wxVSCROLL);
    presetRow->Add(m_presetCombo, 0, wxALIGN_CENTER_VERTICAL);
    presetRow->AddSpacer(10);
    m_infoButton = new commonui::KVTStaticBitmap(
        m_panel, ID_APPLY_PROFILE_INFO, LoadResourceBitmap(wxT("CPrinterDataContainer::info_24x24")),
        wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxT("ProfileInfoBtn"));
    m_infoButton->SetBackgroundColour(*wxWHITE);
    m_infoButton->SetToolTip(_("View profile information"));
    presetRow->Add(m_infoButton, 0, wxALIGN_CENTER_VERTICAL);
    m_mainSizer->Add(presetRow, 0, wxLEFT | wxRIGHT, 10);
    m_mainSizer->AddSpacer(5);

    // Gamut mapping.
    auto *gamutBox = new wxStaticBoxSizer(wxHORIZONTAL, m_panel, _("Gamut Mapping"));
    gamutBox->AddSpacer(30);
    auto *gamutColumns = new wxBoxSizer(wxVERTICAL);
    auto *gamutGrid = new wxFlexGridSizer(2, 5, 10);
    const wxString gamutCaptions[] = {_("Colorimetric Mapping:"), _("Saturation Blending:"),
                                      _("Perceptual Mapping:")};
    // Addresses of the members, so that the loop can create each control and store it in its own
    // field.
    wxStaticText **gamutTexts[] = {&m_colorimetricText, &m_saturationText, &m_perceptualText};
    // The codes must exist in their tables. A missing one would give an empty label, which
    // OnLeavePage could not turn back into a method.
    const wxString gamutInitial[] = {MethodTextOf(kColorimetricMethods, 3),
                                     MethodTextOf(kSaturationMethods, 1),
                                     MethodTextOf(kPerceptualMethods, 1)};
    for (int i = 0; i < 3; ++i) {
        gamutGrid->Add(new wxStaticText(m_panel, wxID_ANY, gamutCaptions[i]), 0, wxALIGN_RIGHT);
        *gamutTexts[i] = new wxStaticText(m_panel, wxID_ANY, gamutInitial[i]);
        gamutGrid->Add(*gamutTexts[i], 0, wxALIGN_LEFT);
    }
    gamutColumns->Add(gamutGrid, 0);
    gamutColumns->Add(20, 15);
    gamutColumns->Add(new wxButton(m_panel, ID_APPLY_EDIT_GAMUT, _("Edit Gamut Mapping")), 0,
                      wxLEFT, 50);
    gamutBox->Add(gamutColumns, 0);
    m_mainSizer->Add(gamutBox, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    m_mainSizer->AddSpacer(5);
    // Matches what is built here: separation box visible, filler hidden. OnEnterPage sets it again
    // from the session.
    m_separationShown = true;

    // Separation settings.
    auto *separationBox = new wxStaticBoxSizer(wxHORIZONTAL, m_panel, _("Separation settings"));
    auto *separationColumns = new wxBoxSizer(wxVERTICAL);
    auto *separationGrid = new wxFlexGridSizer(2, 3, 10);
    struct Row
    {
        int captionId;
        int valueId;
        const wxString caption;
        const wxString initial;
        // Address of the page member that receives the value control.
        wxStaticText **text;
    };
    // Keep this order in step with GetSeparationText, which finds a value by its row number.
    const Row rows[] = {
        {3216, 3217, _("Maximum total Ink:"), _("400%"), &m_totalInkText},
        {3218, 3219, _("Maximum Black Ink:"), _("100%"), &m_blackInkText},
        {3220, 3221, _("Black Start:"), _("100%"), &m_blackStartText},
        {3222, 3223, _("Black Generation:"), _("78%"), &m_blackGenerationText},
        {3224, 3225, _("Increase black in shadows:"), _("No"), &m_shadowBlackText},
        {3224, 3225, _("Maximum CMYK density ratio:"), _("No"), &m_densityRatioText},
        {3226, 3227, _("Black Width:"), _("12%"), &m_blackWidthText},
        {3228, 3229, _("Black amount to extend gamut:"), _("10%"), &m_gamutExtensionText},
    };
    for (const Row &row : rows) {
        separationGrid->Add(new wxStaticText(m_panel, row.captionId, row.caption), 0,
                            wxALIGN_RIGHT);
        *row.text = new wxStaticText(m_panel, row.valueId, row.initial);
        // Wide enough for every value it shows (up to "400%").
        (*row.text)->SetMinSize(wxSize(std::max({35, (*row.text)->GetTextExtent(wxT("400%")).x,
                                                 (*row.text)->GetTextExtent(row.initial).x}),
                                       -1));
        separationGrid->Add(*row.text, 0, wxALIGN_LEFT);
    }
    separationColumns->Add(separationGrid, 0);
    // A spacer that holds the column at least 260 pixels wide, whatever the length of the
    // translated captions.
    separationColumns->Add(260, 2);
    separationColumns->Add(10, 15);
    auto *blackButtons = new wxBoxSizer(wxHORIZONTAL);
    blackButtons->Add(new wxButton(m_panel, ID_APPLY_EDIT_BLACK, _("Edit Black Controls")), 0,
                      wxALIGN_CENTER_VERTICAL);
    blackButtons->AddSpacer(10);
    m_maxGcrCheck = new wxCheckBox(m_panel, ID_APPLY_MAXIMUM_GCR, _("Maximum GCR"));
    m_maxGcrCheck->SetValue(false);
    blackButtons->Add(m_maxGcrCheck, 0, wxALIGN_CENTER_VERTICAL);
    separationColumns->Add(blackButtons, 0);
    separationBox->Add(separationColumns, 1);
    m_graphics = new CCMYKSettingsGraphics(wxSize(130, 130), wxSize(130, 10), m_panel);
    // Right-aligned: the value columns take the remaining width.
    separationBox->Add(m_graphics, 0, wxALL, 5);
    // Kept so that OnEnterPage can show or hide the whole box in one call.
    m_separationSizer = separationBox;
    m_mainSizer->Add(separationBox, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    m_mainSizer->Add(2, 7);

    // The filler shown in place of the separation box for RGB printers.
    m_rgbFiller = new wxBoxSizer(wxVERTICAL);
    m_rgbFiller->AddSpacer(10);
    m_mainSizer->Add(m_rgbFiller, 0);
    m_mainSizer->Hide(m_rgbFiller);

    m_emptyRow = new wxBoxSizer(wxHORIZONTAL);
    m_mainSizer->Add(m_emptyRow, 0);

    // Profile optimization.
    auto *optimizeBox = new wxStaticBoxSizer(wxVERTICAL, m_panel, _("Profile optimization"));
    m_optimizeCheck = new wxCheckBox(
        m_panel, ID_APPLY_OPTIMIZE,
        _("Optimize colorimetric precision (Recommended for proofing workflows)"));
    m_optimizeCheck->SetValue(false);
    optimizeBox->Add(m_optimizeCheck, 0);
    optimizeBox->AddSpacer(10);
    m_optimizeSizer = optimizeBox;
    m_mainSizer->Add(optimizeBox, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);

    auto *bottomRow = new wxBoxSizer(wxHORIZONTAL);
    auto *bottomBorder = new BottomBorder(m_panel);
    // Equal minimum and maximum fix the height at 100, while -1 leaves the width free to expand.
    bottomBorder->SetMinSize(wxSize(-1, 100));
    bottomBorder->SetMaxSize(wxSize(-1, 100));
    bottomBorder->GetHintText()->SetLabel(_("Click 'Next' when ready to create the profile."));
    bottomRow->Add(bottomBorder, 1, wxEXPAND);

    auto *panelSizer = new wxBoxSizer(wxVERTICAL);
    // The settings take the spare height, which keeps the bottom row at the lower edge.
    panelSizer->Add(m_mainSizer, 1, wxEXPAND);
    panelSizer->Add(bottomRow, 0, wxEXPAND);
    m_panel->SetSizer(panelSizer);
    // The panel gets its minimum size first, because the page's own size hints below are worked
    // out from it.
    panelSizer->SetSizeHints(m_panel);

    auto *outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_panel, 1, wxEXPAND);
    SetSizer(outer);
    outer->SetSizeHints(this);
}

// Coming back from a later page keeps all choices and just enables Next again. Entering forward
// starts over: remembered selections are cleared, the layout is fitted and the preset list is
// refilled.
bool ApplySettingsPage::OnEnterPage(bool forward)
{
    RurirezuWizard *wizard = GetWizard();
    if (!forward) {
        if (wizard)
            wizard->EnableNextButton(true);
        return true;
    }
    if (wizard)
        wizard->EnableBackButton(true);
    // Forgets what an earlier pass through the wizard selected before the list is filled again.
    m_defaultPreset.clear();
    m_lastSelection.clear();
    m_lastSelectionFile.clear();

    CMatchSession &session = CMatchSession::Instance();
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    m_separationShown = session.GetColorSpace() != kColorSpaceRgb;
    // The box and its filler take turns, and the optimization box follows the separation box. Show
    // does not move anything by itself, hence the Layout calls after it.
    m_mainSizer->Show(m_separationSizer, m_separationShown);
    m_mainSizer->Show(m_rgbFiller, !m_separationShown);
    m_mainSizer->Show(m_optimizeSizer, m_separationShown);
    m_emptyRow->Layout();
    m_mainSizer->Layout();
    m_panel->Layout();
    if (m_separationShown) {
        // Stays -1 when the printer is of another kind or the calibration set cannot be opened,
        // and then counts as not optimized.
        int optimize = -1;
        if (session.GetPrinterKind() == kPrinterKindZpServer) {
            ILanticInfo *info = GetLanticInterface();
            const wxString path = session.GetCalibrationSetFolder() + wxFILE_SEP_PATH +
                                  session.GetZPCalibrationSet();
            if (info) {
                if (info->Open(static_cast<const char *>(path.fn_str())))
                    info->GetOptimizeFlag(&optimize);
                // Released whether or not the set could be opened, since the interface was
                // obtained either way.
                info->Release();
            }
        }
        const bool optimized = optimize == 1;
        m_optimizeCheck->SetValue(optimized);
        // Stored here as well, because SetValue sends no click event and OnOptimizeClicked would
        // not run.
        current.SetOptimized(optimized ? 1 : 0);
    }

    m_importedFiles.Clear();
    FillPresetList();
    return true;
}

// Going back stores nothing. Going forward returns false, which keeps the user on the page, as
// soon as one measurement file cannot be used.
bool ApplySettingsPage::OnLeavePage(bool forward)
{
    if (!forward)
        return true;
    CMatchSession &session = CMatchSession::Instance();
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    session.SetMeasurementInfoXml(CProfilingController::Instance().GetMeasurementText());
    CProfileDataSet *data = session.GetDataSet();
    // Emptied before loading, so a repeated attempt does not add to files left by the one before.
    data->Reset();
    const wxArrayString measured = session.GetRurirezuIT8sMeasured();
    for (const wxString &file : measured) {
        // Each file must make a usable set on its own: in company, the
        // patches of the others would hide what it lacks.
        const int loaded = LoadCheckedMeasurements(*data, nullptr, file);
        // Two reports are possible: an unusable set keeps its own code, and any other failure is
        // shown as a bad format.
        if (loaded != 0) {
            // The page stays; the user learns which file cannot be used.
            CProfilingController::Instance().ReportImportError(
                this, loaded == IMPORT_UNUSABLE_SET ? IMPORT_UNUSABLE_SET : IMPORT_BAD_FORMAT, file);
            return false;
        }
    }

    // Scratch variables shared by the getters below. Each is copied on only after its getter
    // returned 0, so a leftover from the previous getter is not stored.
    double value = 0.0;
    int number = 0;
    // For RGB printers this block is skipped, and these fields keep what Reset and the loading
    // left in them.
    if (m_separationShown) {
        data->SetTotalInkLimit(current.GetTotalInkLimit());
        data->SetBlackInkLimit(current.GetBlackInkLimit());
        // The page keeps this value inverted and in percent. It and the next four are converted
        // here, each by its own function, so a new setting needs the matching conversion too.
        data->SetBlackGeneration(
            CCurrentProfileData::ComplementPercent(current.GetInvertedBlackGeneration()));
        data->SetBlackGamma(CCurrentProfileData::GammaFromPercent(current.GetBlackGammaPercent()));
        data->SetBlackPhi(CCurrentProfileData::PercentToFraction(current.GetBlackPhiPercent()));
        data->SetBlackBeta(CCurrentProfileData::PercentToUnitRange(current.GetBlackBetaPercent()));
        data->SetGamutFactor(
            CCurrentProfileData::PercentToFraction(current.GetGamutFactorPercent()));
        // A value the settings being edited cannot give is not copied.
        if (current.GetCMLimit(value) == 0)
            data->SetCMLimit(value);
        if (current.GetGcrTrMode(number) == 0)
            data->SetGcrTrMode(number);
        double gcr[4] = {};
        if (current.GetGcrTrSettings(gcr) == 0)
            data->SetGcrTrSettings(gcr);
        // Method and amount belong together and are copied as a pair or not at all.
        int method = 0;
        if (current.GetDarkBlack(method, value) == 0)
            data->SetDarkBlack(method, value);
        if (current.GetPerceptualBrightness(value) == 0)
            data->SetPerceptualBrightness(value);
        if (current.GetSaturationBrightness(value) == 0)
            data->SetSaturationBrightness(value);
        if (current.GetSaturationBlueCorrection(value) == 0)
            data->SetSaturationBlueCorrection(value);
        if (current.GetOptimized(number) == 0)
            data->SetOptimized(number);
    }

    // The methods the page shows decide what is stored.
    const int colorimetric = MethodCodeOf(kColorimetricMethods, m_colorimetricText->GetLabel());
    // A label that matches no table entry gives -1, and the data set then keeps the method it
    // already has.
    if (colorimetric >= 0)
        data->SetColorimetricGamutMapping(colorimetric);
    const int saturation = MethodCodeOf(kSaturationMethods, m_saturationText->GetLabel());
    if (saturation >= 0)
        data->SetSaturationMethod(saturation);
    const int perceptual = MethodCodeOf(kPerceptualMethods, m_perceptualText->GetLabel());
    if (perceptual >= 0) {
        // The grid size goes with the method, so the two are set together: code 1 stores 16
        // points, codes 0 and 3 store 31.
        data->SetPerceptualMethod(perceptual);
        data->SetPerceptualGridPoints(perceptual == kPhotographicPerceptual
                                          ? kPhotographicGridPoints
                                          : kStandardGridPoints);
    }

    // Stays 0 for RGB printers even when the session asks for the server calibration.
    data->SetIncludeCalibration(m_separationShown && session.GetIncludeServerCalibration() ? 1
                                                                                           : 0);

    // From here on the settings apply to RGB and CMYK printers alike.
    if (current.GetStretchRatio(value) == 0)
        data->SetStretchRatio(value);
    if (current.GetBacksideSmoothing(value) == 0)
        data->SetBacksideSmoothing(value);
    if (current.GetPerceptualShadowDetail(value) == 0)
        data->SetPerceptualShadowDetail(value);
    if (current.GetSaturationDeviceHues(number) == 0)
        data->SetSaturationDeviceHues(number);
    if (current.GetSaturationShadowDetail(value) == 0)
        data->SetSaturationShadowDetail(value);
    if (current.GetSaturationContrast(value) == 0)
        data->SetSaturationContrast(value);
    if (current.GetSaturationChroma(value) == 0)
        data->SetSaturationChroma(value);
    if (current.GetEngineOption(number) == 0)
        data->SetEngineOption(number);
    if (current.GetVersion2Mode(number) == 0)
        data->SetVersion2Mode(number);
    if (current.GetPerceptualContrast(value) == 0)
        data->SetPerceptualContrast(value);
    if (current.GetPerceptualChroma(value) == 0)
        data->SetPerceptualChroma(value);
    return true;
}

// Used after an edit to bring the labels in line with the current settings. Unlike
// ShowLoadedSettings, it leaves the optimize box and the calibration flag alone.
void ApplySettingsPage::RefreshSummary()
{
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    ShowColorimetricMapping(current.GetColorimetricGamutMapping());
    ShowSaturationMapping(current.GetSaturationMethod());
    ShowPerceptualMapping(current.GetPerceptualMethod());
    if (m_separationShown)
        ShowSeparationRows();
}

// Reads each value, rounds it and hands it to a Show method, which writes the rounded number back.
// Each of the eight calls also redraws the graphics.
void ApplySettingsPage::ShowSeparationRows()
{
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    ShowTotalInkLimit(WholePercent(current.GetTotalInkLimit()));
    ShowBlackInkLimit(WholePercent(current.GetBlackInkLimit()));
    ShowBlackStart(WholePercent(current.GetInvertedBlackGeneration()));
    ShowBlackGeneration(WholePercent(current.GetBlackGammaPercent()));
    ShowShadowBlack(WholePercent(current.GetBlackPhiPercent()));
    // Starting values of method 0 and 0%, shown if the getter supplies nothing.
    int method = 0;
    double factor = 0.0;
    current.GetDarkBlack(method, factor);
    ShowDensityRatio(method, WholePercent(factor));
    ShowBlackWidth(WholePercent(current.GetBlackBetaPercent()));
    ShowGamutExtension(WholePercent(current.GetGamutFactorPercent()));
}

// Does the work of RefreshSummary and also sets the optimize box and, for printers with
// separation, the calibration flag.
void ApplySettingsPage::ShowLoadedSettings()
{
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    ShowColorimetricMapping(current.GetColorimetricGamutMapping());
    ShowSaturationMapping(current.GetSaturationMethod());
    ShowPerceptualMapping(current.GetPerceptualMethod());
    int optimized = 0;
    current.GetOptimized(optimized);
    SetOptimizeCheck(optimized);
    if (m_separationShown) {
        ShowSeparationRows();
        ApplyIncludeCalibration();
    }
}

// A code without a text leaves the old label standing but is still stored in the current settings.
// OnLeavePage goes by the label, so the label's method is the one the data set gets.
void ApplySettingsPage::ShowColorimetricMapping(int code)
{
    const wxString text = MethodTextOf(kColorimetricMethods, code);
    if (!text.empty())
        m_colorimetricText->SetLabel(text);
    CCurrentProfileData::Instance().SetColorimetricGamutMapping(code);
}

void ApplySettingsPage::ShowSaturationMapping(int code)
{
    const wxString text = MethodTextOf(kSaturationMethods, code);
    if (!text.empty())
        m_saturationText->SetLabel(text);
    CCurrentProfileData::Instance().SetSaturationMethod(code);
}

// Code 2, for one, has no entry in the perceptual table, so the label would stay as it was while
// the code is stored.
void ApplySettingsPage::ShowPerceptualMapping(int code)
{
    const wxString text = MethodTextOf(kPerceptualMethods, code);
    if (!text.empty())
        m_perceptualText->SetLabel(text);
    CCurrentProfileData::Instance().SetPerceptualMethod(code);
}

// The sign is appended apart from the format string, where a percent sign would need escaping: 78
// becomes "78%".
void ApplySettingsPage::ShowPercent(wxStaticText *text, int percent)
{
    text->SetLabel(wxString::Format(wxT("%d"), percent) + wxT("%"));
}

// Label, stored value, redraw: the graphics read the current settings, so the redraw must come
// after the store. The other ink rows below keep the same order.
void ApplySettingsPage::ShowTotalInkLimit(int percent)
{
    ShowPercent(m_totalInkText, percent);
    CCurrentProfileData::Instance().SetTotalInkLimit(percent);
    m_graphics->RefreshFromCurrentSettings();
}

void ApplySettingsPage::ShowBlackInkLimit(int percent)
{
    ShowPercent(m_blackInkText, percent);
    CCurrentProfileData::Instance().SetBlackInkLimit(percent);
    m_graphics->RefreshFromCurrentSettings();
}

// The Black Start row is backed by the inverted black generation; OnLeavePage turns it round for
// the data set.
void ApplySettingsPage::ShowBlackStart(int percent)
{
    ShowPercent(m_blackStartText, percent);
    CCurrentProfileData::Instance().SetInvertedBlackGeneration(percent);
    m_graphics->RefreshFromCurrentSettings();
}

// This row shows the black gamma percent, not the generation value, which belongs to the Black
// Start row above.
void ApplySettingsPage::ShowBlackGeneration(int percent)
{
    ShowPercent(m_blackGenerationText, percent);
    CCurrentProfileData::Instance().SetBlackGammaPercent(percent);
    m_graphics->RefreshFromCurrentSettings();
}

// Stored as the black phi percent, which OnLeavePage passes on as a fraction.
void ApplySettingsPage::ShowShadowBlack(int percent)
{
    ShowPercent(m_shadowBlackText, percent);
    CCurrentProfileData::Instance().SetBlackPhiPercent(percent);
    m_graphics->RefreshFromCurrentSettings();
}

// The method has no label of its own. It is passed through so that storing the percent does not
// lose it.
void ApplySettingsPage::ShowDensityRatio(int method, int percent)
{
    ShowPercent(m_densityRatioText, percent);
    CCurrentProfileData::Instance().SetDarkBlack(method, percent);
    m_graphics->RefreshFromCurrentSettings();
}

// Stored as the black beta percent; the other black shape values, gamma and phi, have rows of
// their own.
void ApplySettingsPage::ShowBlackWidth(int percent)
{
    ShowPercent(m_blackWidthText, percent);
    CCurrentProfileData::Instance().SetBlackBetaPercent(percent);
    m_graphics->RefreshFromCurrentSettings();
}

void ApplySettingsPage::ShowGamutExtension(int percent)
{
    ShowPercent(m_gamutExtensionText, percent);
    CCurrentProfileData::Instance().SetGamutFactorPercent(percent);
    m_graphics->RefreshFromCurrentSettings();
}

// Copies the session's choice into the current settings as 1 or 0. OnLeavePage asks the session
// itself, so this copy does not decide what the data set gets.
void ApplySettingsPage::ApplyIncludeCalibration()
{
    CCurrentProfileData::Instance().SetIncludeCalibration(
        CMatchSession::Instance().GetIncludeServerCalibration() ? 1 : 0);
}

// Ticks the box for 1 and clears it for any other value. The stored flag is not touched.
void ApplySettingsPage::SetOptimizeCheck(int optimized)
{
    m_optimizeCheck->SetValue(optimized == 1);
}

// After OK the values may no longer be the maximum GCR set, so its box is cleared. SetValue sends
// no event, so OnMaximumGcrClicked does not run and the preset is not applied over the edits.
// Cancel leaves both as they were.
void ApplySettingsPage::OnEditBlackControls(wxCommandEvent & /*event*/)
{
    CEditBlackCtrlsDlg dialog(GetParent(), _("Edit Black Controls"));
    if (dialog.ShowModal() == wxID_OK) {
        RefreshSummary();
        m_maxGcrCheck->SetValue(false);
    }
    if (GetWizard())
        GetWizard()->FocusNextButton();
}

// The Maximum GCR box keeps its state here, since that option sets ink and black values and no
// gamut method.
void ApplySettingsPage::OnEditGamutMapping(wxCommandEvent & /*event*/)
{
    CEditGamutMappingDlg dialog(GetParent(), _("Edit Gamut Mapping"));
    if (dialog.ShowModal() == wxID_OK)
        RefreshSummary();
    if (GetWizard())
        GetWizard()->FocusNextButton();
}

// Ticking replaces the ink and black values by a fixed set. The earlier values are not saved, so
// clearing the box goes back by applying the selected preset again.
void ApplySettingsPage::OnMaximumGcrClicked(wxCommandEvent & /*event*/)
{
    if (!m_maxGcrCheck->GetValue()) {
        wxCommandEvent empty;
        // The event carries no data, so the preset handler must not depend on its contents.
        OnPresetSelected(empty);
        return;
    }
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    // Takes 20 off the total but never ends below 240: 400 becomes 380, 250 becomes 240, and a
    // limit of 220 is raised to 240.
    double total = current.GetTotalInkLimit() - 20.0;
    if (total < 240.0)
        total = 240.0;
    current.SetTotalInkLimit(total);
    current.SetBlackInkLimit(100.0);
    current.SetInvertedBlackGeneration(0.0);
    current.SetBlackGammaPercent(99.0);
    current.SetBlackBetaPercent(100.0);
    current.SetGamutFactorPercent(100.0);
    current.SetDarkBlack(1, 20.0);
    // The setters above change the stored values alone; this brings the labels and the graphics up
    // to date.
    RefreshSummary();
}

// Records the choice at once as 1 or 0. OnLeavePage passes it on when the separation settings are
// shown.
void ApplySettingsPage::OnOptimizeClicked(wxCommandEvent & /*event*/)
{
    CCurrentProfileData::Instance().SetOptimized(m_optimizeCheck->GetValue() ? 1 : 0);
}

} // namespace norvane
