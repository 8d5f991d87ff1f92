// ApplySettingsPage: the page on which the user reviews the gamut-mapping
// methods and separation values the common output profile will be built
// with. It offers settings presets (the printer maker's, the server's
// profiles, generic ones and imported profiles), opens the black controls
// and gamut-mapping dialogs, forces "Maximum GCR" and sets the optimisation
// choice. The values live in the settings being edited
// (CCurrentProfileData); leaving the page forward fills the session's
// profile-creation data set from the measured profiling files and these
// settings.
#pragma once

#include <functional>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "norvane/wizard/rurirezupage.h"

class wxBoxSizer;
class wxCheckBox;
class wxComboBox;
class wxPanel;
class wxSizer;
class wxStaticText;

namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

class CCMYKSettingsGraphics;
class CProfileInfoViewDetailed;

enum
{
    ID_APPLY_PRESET_LIST = 6000,
    ID_APPLY_PROFILE_INFO = 6001,
    ID_APPLY_EDIT_GAMUT = 3317,
    ID_APPLY_EDIT_BLACK = 3230,
    ID_APPLY_MAXIMUM_GCR = 3360,
    ID_APPLY_OPTIMIZE = 3315,
};

class ApplySettingsPage : public RurirezuPage
{
public:
    ApplySettingsPage(RurirezuWizard *wizard, int pageId = 7, int navigationIndex = 6);
    ~ApplySettingsPage() override;

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // Shows the settings being edited (rounding the separation values to
    // whole page percents).
    void RefreshSummary();

    // Each shows a value and stores it back into the settings being edited.
    // A method code without a text keeps the text shown before.
    void ShowColorimetricMapping(int code);
    void ShowSaturationMapping(int code);
    void ShowPerceptualMapping(int code);
    void ShowTotalInkLimit(int percent);
    void ShowBlackInkLimit(int percent);
    void ShowBlackStart(int percent);
    void ShowBlackGeneration(int percent);
    void ShowShadowBlack(int percent);
    void ShowDensityRatio(int method, int percent);
    void ShowBlackWidth(int percent);
    void ShowGamutExtension(int percent);
    // Stores the session's include-server-calibration flag.
    void ApplyIncludeCalibration();
    // Ticks the optimisation box for 1, clears it otherwise.
    void SetOptimizeCheck(int optimized);

    // ---- Presets ---------------------------------------------------------

    // Rebuilds the preset list, selects the accepted (or default) entry and
    // loads it.
    void FillPresetList();
    // The printer's presets (by printer kind) and the imported profiles;
    // sets the default entry for server printers and proofing servers.
    wxArrayString GetPrinterPresetFiles();
    // The generic presets that suit the session's colour space.
    wxArrayString GetGenericPresetFiles();
    // Exports the output profile with that id from the printer's server;
    // the file, or empty.
    wxString ExportServerOutputProfile(const wxString &profileId);
    void OnPresetSelected(wxCommandEvent &event);
    void OnProfileInfo(wxCommandEvent &event);

    // A page value as a whole percent: nearest integer, an exact half
    // going down (78.5 -> 78, 78.6 -> 79).
    static int WholePercent(double value);

    // Called with the detailed profile-information dialog of the info
    // button, its file and page mask, just before the dialog is shown
    // modally; none by default.
    using ProfileInfoObserver =
        std::function<void(CProfileInfoViewDetailed &dialog, const wxString &path, int mask)>;
    static void SetProfileInfoObserver(ProfileInfoObserver observer);

    wxComboBox *GetPresetList() const { return m_presetCombo; }
    commonui::KVTStaticBitmap *GetInfoButton() const { return m_infoButton; }
    wxCheckBox *GetMaximumGcrBox() const { return m_maxGcrCheck; }
    wxCheckBox *GetOptimizeBox() const { return m_optimizeCheck; }
    wxStaticText *GetColorimetricText() const { return m_colorimetricText; }
    wxStaticText *GetSaturationText() const { return m_saturationText; }
    wxStaticText *GetPerceptualText() const { return m_perceptualText; }
    // The eight separation value texts in summary order (0..7).
    wxStaticText *GetSeparationText(int row) const;
    CCMYKSettingsGraphics *GetGraphics() const { return m_graphics; }
    bool IsSeparationShown() const { return m_separationShown; }
    const wxString &GetLastSelection() const { return m_lastSelection; }
    const wxString &GetDefaultPreset() const { return m_defaultPreset; }

private:
    void OnEditGamutMapping(wxCommandEvent &event);
    void OnEditBlackControls(wxCommandEvent &event);
    void OnMaximumGcrClicked(wxCommandEvent &event);
    void OnOptimizeClicked(wxCommandEvent &event);

    // The eight separation rows from the settings being edited.
    void ShowSeparationRows();
    // The summary after a preset choice: methods, optimisation and, with
    // the separation part, the separation rows and the calibration flag.
    void ShowLoadedSettings();
    void ShowPercent(wxStaticText *text, int percent);
    // Selects the accepted entry again (by its file when it has one).
    void SelectAccepted();
    // The entry of the accepted preset, or wxNOT_FOUND.
    int FindAccepted() const;
    // The entry's preset file, empty for headers, separators and the
    // import entry.
    wxString EntryFile(int index) const;
    void EnablePresetButtons(bool enable);

    wxString m_lastSelection;
    // The file of the accepted entry (empty for "Import Settings...").
    wxString m_lastSelectionFile;
    wxString m_defaultPreset;
    wxArrayString m_importedFiles;
    bool m_separationShown = false;

    wxPanel *m_panel = nullptr;
    wxComboBox *m_presetCombo = nullptr;
    commonui::KVTStaticBitmap *m_infoButton = nullptr;
    wxStaticText *m_colorimetricText = nullptr;
    wxStaticText *m_saturationText = nullptr;
    wxStaticText *m_perceptualText = nullptr;
    wxStaticText *m_totalInkText = nullptr;
    wxStaticText *m_blackInkText = nullptr;
    wxStaticText *m_blackStartText = nullptr;
    wxStaticText *m_blackGenerationText = nullptr;
    wxStaticText *m_shadowBlackText = nullptr;
    wxStaticText *m_densityRatioText = nullptr;
    wxStaticText *m_blackWidthText = nullptr;
    wxStaticText *m_gamutExtensionText = nullptr;
    wxCheckBox *m_maxGcrCheck = nullptr;
    wxCheckBox *m_optimizeCheck = nullptr;
    CCMYKSettingsGraphics *m_graphics = nullptr;
    wxSizer *m_separationSizer = nullptr;
    wxBoxSizer *m_rgbFiller = nullptr;
    wxSizer *m_optimizeSizer = nullptr;
    wxBoxSizer *m_mainSizer = nullptr;
    wxBoxSizer *m_emptyRow = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
