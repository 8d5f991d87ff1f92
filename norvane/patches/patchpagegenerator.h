// Generation of every printer's patch page (calibration page or profiling
// chart), warm-up page, target file and label through the chart generator,
// for the print-patches page: the page hands its state over in
// PatchPageState and keeps a PatchPageGenerator to run GeneratePatchPages.
#pragma once

#include <functional>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "norvane/core/matchsession.h"
#include "norvane/patches/targetcontext.h"

class ITilwerkChart;
class wxSizer;
class wxWindow;

namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

// The print-patches page's controls and values that generation reads and
// changes. Texts are the choices' shown (translated) selections.
struct PatchPageState
{
    bool layoutShown = true;   // the layout choice is shown
    wxString layoutSelection;  // its selection
    wxString instrumentText;   // the instrument choice's selection
    wxString paperText;        // the paper choice's selection
    bool warmUp = false;       // the warm-up check box

    // The paper size, set by every run for the chosen paper; unit 0 inches,
    // 1 millimetres, 2 points.
    double customWidth = 8.5;
    double customHeight = 11.0;
    int customUnits = 0;
    // The printer-selected media size in millimetres (printers of kind 3).
    double mediaWidth = 0.0;
    double mediaHeight = 0.0;

    // From the instrument set-up: the calibration set's model id is 1912,
    // its device-kind code is 19.
    bool calibSetModel1912 = false;
    bool calibSetKind19 = false;

    ITilwerkChart *chartGenerator = nullptr; // null: the component is missing
    unsigned patchPageCount = 0;             // set by each generation

    commonui::KVTStaticBitmap *previewBitmap = nullptr; // may be null
    wxSizer *mainSizer = nullptr;                       // may be null
    wxWindow *page = nullptr;                           // cursor and refresh; may be null

    // The custom paper step after a page size the generator refuses: the
    // page opens its custom paper dialog, and on OK runs the generation
    // again with the new size.
    std::function<void()> customPaper;
    // Switches the wizard's Next button.
    std::function<void(bool)> enableNext;
    // The page count changed (the page refreshes its page-count text).
    std::function<void()> pageCountChanged;
};

// Where the preferences "PatchLayout", "Instrument"/"InstrumentForZP",
// "PaperSize" and the custom paper keys live. The default reads and writes
// the program's "Preferences/General" group (CFolderSettings).
struct PatchPreferences
{
    std::function<wxString(const wxString &key)> read;
    std::function<void(const wxString &key, const wxString &value)> write;
};
PatchPreferences DefaultPatchPreferences();

// The messages of a failed generation (untranslated; shown translated).
inline constexpr const char *kPatchPageSizeMessage =
    "Patch page could not be generated because page size is too large or too small.";
inline constexpr const char *kPatchPageErrorMessage =
    "Patch page could not be generated because an error occurred.";
inline constexpr const char *kWarmupPageSizeMessage =
    "Warmup page could not be generated because page size is too large or too small.";
inline constexpr const char *kWarmupPageErrorMessage =
    "Warmup page could not be generated because an error occurred.";

// The file base of each server name in `servers`, without folder: "/", "\"
// and control characters become "_", and a name equal to an earlier one
// gets "_2", "_3", ... .
wxArrayString MakePrinterFileBases(const wxArrayString &servers);

// The size a preview of `width` x `height` pixels is shown at: width 300,
// then, when the height exceeds 250, height 250 (integer arithmetic).
wxSize ScaledPreviewSize(int width, int height);

class PatchPageGenerator
{
public:
    // `referenceFolder` holds "WarmUp.it8" and the reference charts ("IT8
    // Reference Data" of the working folder, with or without a final
    // separator).
    PatchPageGenerator(PatchPageState &state, CMatchSession &session,
                       const wxString &referenceFolder,
                       TargetFileContext context = DefaultTargetFileContext(),
                       PatchPreferences preferences = DefaultPatchPreferences());

    // Regenerates the pages of every printer of the current pass (the
    // calibration-set printers once the calibration workflow is done,
    // unless it is being updated) and records them in the session, writes
    // the preferences, shows the last printer's preview and switches Next.
    // A page size the generator refuses ends the run after its message and
    // the custom paper step; any other generator error ends it after its
    // message. Next stays disabled after any failure. The session's printer
    // model is back to its value from before the run when the run ends.
    void GeneratePatchPages();

private:
    struct Pass;
    bool RunPrinter(Pass &pass, std::size_t index, bool &lastOk);
    void ApplyLayout(const wxString &layoutText, const wxString &base, const wxString &server,
                     const wxString &printerId, bool &handled);
    void ApplyExtraColorantOptions();
    void ApplyInstrument(const wxString &instrumentText);
    void ApplyPaper(const wxString &paperText, wxString &paperPreference);
    void ShowPreview(const wxString &previewPath);
    void ClearPreview();
    void RefreshPage();
    void EnableNext(bool enable);

    PatchPageState &m_state;
    CMatchSession &m_session;
    wxString m_referenceFolder;
    TargetFileContext m_context;
    PatchPreferences m_preferences;
};

} // namespace norvane
