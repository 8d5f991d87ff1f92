/*
 * Produces the patch page PDFs and previews for the printers of a session, one after another,
 * through a single chart generator object. GeneratePatchPages saves the page's choices, picks the
 * printer lists and file names, and calls RunPrinter for each index. RunPrinter pushes target,
 * instrument, paper, label and output into the generator, runs it, and records the results in the
 * session. The generator keeps its settings between calls, so they must be applied before Generate
 * and again for the next printer. The first failure ends the pass; after a full success the last
 * printer's first page is shown.
 */
#include "norvane/patches/patchpagegenerator.h"

#include <vector>

#include <wx/cursor.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/window.h>

#include "common-ui/messagebox.h"
#include "common-ui/paperdialog.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/updatestaging.h"
#include "norvane/patches/cgatstarget.h"
#include "norvane/patches/patchlabel.h"
#include "norvane/patches/patchsets.h"
#include "platform/Tilwerk/tilwerk.h"

namespace norvane {

namespace {

// An ink set whose chart is a ready-made file in the reference folder. `name` does double duty: it
// is compared with the layout text and passed to the generator as the colour space.
struct ExtraColorantSet
{
    const char *name;
    const char *chart;
};

const ExtraColorantSet kExtraColorantSets[] = {
    {"CMYKOG", "KVT Profiling Chart CMYKOG.it8"},  {"CMYKRGB", "KVT Profiling Chart CMYKRGB.it8"},
    {"CMYKOV", "KVT Profiling Chart CMYKOV.it8"},  {"CMYKOB", "KVT Profiling Chart CMYKOB.it8"},
    {"CMYKO", "KVT Profiling Chart CMYKO.it8"},
};

// One choice of the instrument list. `untranslated` names are compared literally, the others
// through their translation, and `name` is also what the preference stores. `deviceCode` is the
// generator's number for the device, a different numbering from the session's instrument used in
// ApplyExtraColorantOptions. `lowResolution` tells whether the session's low resolution option is
// passed on.
struct InstrumentEntry
{
    const char *name;
    bool untranslated;
    int deviceCode;
    bool lowResolution;
};

const InstrumentEntry kInstruments[] = {
    {"KVT TR-110", true, 15, true},
    {"X-Rite i1Pro", false, 11, true},
    {"KVT TR-220", true, 21, true},
    {"X-Rite i1Pro2", false, 22, true},
    {"X-Rite i1iO/i1iO2", false, 25, false},
    {"X-Rite i1iSis", false, 26, false},
    {"X-Rite i1iSis XL", false, 26, false},
    {"Barbieri Spectro LFP", false, 28, false},
    {"Barbieri Spectro Swing", false, 31, false},
    {"Barbieri SpectroPad", false, 34, false},
    {"Epson Spectro Proofer", false, 45, false},
    {"HP Designjet Z embedded", false, 41, false},
    {"HP Designjet Z embedded UV", false, 40, false},
    {"X-Rite DTP70", false, 17, false},
    {"X-Rite SpectroScan", false, 5, false},
    {"Canon Spectrophotometer", false, 46, false},
    {"KonicaMinolta FD-5BT", false, 35, false},
};

// A named paper size, with width and height in `unit`. The name is matched through its translation
// but stored untranslated as the paper preference.
struct PaperEntry
{
    const char *name;
    double width;
    double height;
    int unit;
};

const PaperEntry kPapers[] = {
    {"Letter", 8.5, 11, commonui::KVTCustomPaperDialog::Inches},
    {"A4", 210, 297, commonui::KVTCustomPaperDialog::Millimeters},
    {"Tabloid", 11, 17, commonui::KVTCustomPaperDialog::Inches},
    {"A3", 297, 420, commonui::KVTCustomPaperDialog::Millimeters},
    {"SRA3", 320, 450, commonui::KVTCustomPaperDialog::Millimeters},
};

wxString Tr(const char *text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

// Tries the decimal point form first and the current locale's form second, so "8.5" is read in any
// language and "8,5" where the locale uses a comma. Text that is neither gives 0.
double ToNumber(const wxString &text)
{
    double value = 0.0;
    if (text.ToCDouble(&value) || text.ToDouble(&value))
        return value;
    return 0.0;
}

void ShowError(const char *message)
{
    commonui::ShowMessageBox(Tr(message), wxMessageBoxCaptionStr, wxOK | wxCENTRE);
}

// The files "<preview> (Page p of n).jpg" beside `previewPath` (any p, n;
// only p = 1 when `firstPageOnly`).
std::vector<wxString> PagePreviews(const wxString &previewPath, bool firstPageOnly)
{
    std::vector<wxString> found;
    const wxFileName preview(previewPath);
    wxDir dir(preview.GetPath());
    if (!dir.IsOpened())
        return found;
    const wxString prefix = preview.GetFullName() + (firstPageOnly ? " (Page 1 of " : " (Page ");
    wxString name;
    wxLogNull quiet;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name)) {
        if (!name.StartsWith(prefix) || !name.EndsWith(").jpg"))
            continue;
        // The 5 is the length of ").jpg". The prefix ends in a space, so it cannot overlap that
        // ending and the length never drops below zero. For "x.jpg (Page 2 of 3).jpg" the middle
        // is "2 of 3", or just "3" when the prefix already holds "1 of ".
        wxString middle = name.Mid(prefix.length(), name.length() - prefix.length() - 5);
        if (!firstPageOnly) { // "p of n"
            const int of = middle.Find(" of ");
            if (of == wxNOT_FOUND || !middle.Left(of).IsNumber() || middle.Left(of).empty())
                continue;
            // Skips the four characters of " of ", leaving the page total for the number test
            // below: "2 of 3" becomes "3".
            middle = middle.Mid(of + 4);
        }
        if (middle.empty() || !middle.IsNumber())
            continue;
        found.push_back(preview.GetPath() + wxFileName::GetPathSeparator() + name);
    }
    return found;
}

} // namespace

// Binds the preferences to the program's folder settings. The settings object is looked up on each
// call, not when the callbacks are made, and reading passes an empty string as the default.
PatchPreferences DefaultPatchPreferences()
{
    PatchPreferences preferences;
    preferences.read = [](const wxString &key) {
        wxString value;
        CFolderSettings::Instance()->ReadPreference(wxString(), key, value, wxString());
        return value;
    };
    preferences.write = [](const wxString &key, const wxString &value) {
        CFolderSettings::Instance()->WritePreference(wxString(), key, value);
    };
    return preferences;
}

// Gives one file name part per server, in the same order, so that an index into the result matches
// the printer lists. Path separators and control characters become underscores. A name already
// handed out gets the first free suffix from 2 up: "a/b", "a_b", "a_b_2" become "a_b", "a_b_2",
// "a_b_2_2". Without this, two printers on one server would overwrite each other's files.
wxArrayString MakePrinterFileBases(const wxArrayString &servers)
{
    wxArrayString bases;
    for (const wxString &server : servers) {
        wxString base;
        for (wxUniChar c : server) {
            const wxUint32 code = c.GetValue();
            base += (c == '/' || c == '\\' || code < 0x20 || code == 0x7f) ? wxUniChar('_') : c;
        }
        wxString unique = base;
        for (int n = 2; bases.Index(unique) != wxNOT_FOUND; ++n)
            unique = wxString::Format("%s_%d", base, n);
        bases.Add(unique);
    }
    return bases;
}

// Fits an image into 300 by 250, enlarging small ones too. The width is set to 300 first; if the
// height then exceeds 250, both are reduced. For 600 x 800 the height is 400, so the width becomes
// 300 * 250 / 400 = 187 and the height 250. The width must be computed before `h` is overwritten.
// Integer division can give a height of 0 for a very flat image, which ShowPreview rejects.
wxSize ScaledPreviewSize(int width, int height)
{
    if (width <= 0)
        return wxSize(0, 0);
    int w = 300;
    int h = height * 300 / width;
    if (h > 250) {
        w = w * 250 / h;
        h = 250;
    }
    return wxSize(w, h);
}

// The values shared by the printers of one run. `servers`, `ids`, `names` and `bases` are parallel
// lists, with `ids` deciding the count. `paperPreference` is filled in by RunPrinter and saved
// only once the whole pass has succeeded.
struct PatchPageGenerator::Pass
{
    bool profiling = false;
    wxString sessionFolder;
    wxArrayString servers;
    wxArrayString ids;
    wxArrayString names;
    wxArrayString bases;
    wxString layoutText;
    wxString warmUpPdf;
    wxString paperPreference;
};

PatchPageGenerator::PatchPageGenerator(PatchPageState &state, CMatchSession &session,
                                       const wxString &referenceFolder, TargetFileContext context,
                                       PatchPreferences preferences)
    : m_state(state), m_session(session), m_referenceFolder(referenceFolder),
      m_context(std::move(context)), m_preferences(std::move(preferences))
{
    // File names are appended directly to this folder, so it must end in a separator. An empty
    // folder stays empty; a separator there would turn it into the root.
    if (!m_referenceFolder.empty() && !wxFileName::IsPathSeparator(m_referenceFolder.Last()))
        m_referenceFolder += wxFileName::GetPathSeparator();
}

void PatchPageGenerator::EnableNext(bool enable)
{
    if (m_state.enableNext)
        m_state.enableNext(enable);
}

// Lays out before repainting, so that the repaint uses the new positions. Update paints at once
// instead of waiting for the event loop, which does not run while pages are being generated.
void PatchPageGenerator::RefreshPage()
{
    if (m_state.mainSizer)
        m_state.mainSizer->Layout();
    if (m_state.page) {
        m_state.page->Refresh(true);
        m_state.page->Update();
    }
}

void PatchPageGenerator::ClearPreview()
{
    if (m_state.previewBitmap)
        m_state.previewBitmap->SetBitmap(wxBitmap());
}

// Runs synchronously and returns once the last printer is done or one has failed. The layout and
// instrument preferences are saved before anything can fail, the paper preference only after
// success.
void PatchPageGenerator::GeneratePatchPages()
{
    const bool kindZp = m_session.GetPrinterKind() == 3;
    Pass pass;
    // Selects the printer lists, the file name prefix and the session lists for the whole pass.
    // Workflow mode 3 counts as calibration even when the calibration workflow is done.
    pass.profiling = m_session.GetCalibWorkflowDone() && m_session.GetWorkflowMode() != 3;

    // 1. Settings and the first preferences.
    pass.layoutText = m_state.layoutShown ? m_state.layoutSelection : wxString("Calibration page");
    if (m_state.layoutShown && m_preferences.write) {
        // The two random layouts are stored under fixed English names, found by a translated part
        // of the shown text. Other layouts are stored as shown.
        wxString layoutPreference = pass.layoutText;
        if (pass.layoutText.Contains(Tr("1617 random")))
            layoutPreference = "1617 random";
        else if (pass.layoutText.Contains(Tr("1485 random")))
            layoutPreference = "1485 random";
        m_preferences.write("PatchLayout", layoutPreference);
    }
    if (m_preferences.write) {
        // The untranslated instrument name, so that a language change keeps it.
        wxString instrument = m_state.instrumentText;
        for (const InstrumentEntry &entry : kInstruments)
            if (m_state.instrumentText == (entry.untranslated ? wxString(entry.name) : Tr(entry.name))) {
                instrument = entry.name;
                break;
            }
        m_preferences.write(kindZp ? "InstrumentForZP" : "Instrument", instrument);
    }

    // 2. No chart generator.
    if (m_state.chartGenerator == nullptr) {
        ClearPreview();
        RefreshPage();
        return;
    }

    // 4. The printers of the pass.
    if (pass.profiling) {
        pass.servers = m_session.GetServerNamesCalset();
        pass.ids = m_session.GetPrinterIdsCalset();
        pass.names = m_session.GetPrinterNamesCalset();
    } else {
        pass.servers = m_session.GetServerNames();
        pass.ids = m_session.GetPrinterIds();
        pass.names = m_session.GetPrinterNames();
    }
    const std::size_t count = pass.ids.size();
    // Left before the cursor and the printer model are touched, so there is nothing to restore
    // here.
    if (count == 0) {
        RefreshPage();
        return;
    }

    // 3. Busy cursor; the session's printer model comes back at the end.
    wxCursor remembered = m_state.page ? m_state.page->GetCursor() : wxNullCursor;
    if (m_state.page)
        m_state.page->SetCursor(*wxHOURGLASS_CURSOR);
    const wxString model = m_session.GetPrinterModel();
    // Every exit from here on must call this, since RunPrinter overwrites the session's printer
    // model and the hourglass is already set.
    auto finish = [&] {
        m_session.SetPrinterModel(model);
        RefreshPage();
        if (m_state.page)
            m_state.page->SetCursor(remembered);
    };

    // An Update writes beside the saved session's files, in its staging
    // folder, until the new calibration is sent.
    pass.sessionFolder = SessionWorkingFolder(m_session);
    if (pass.sessionFolder.empty()) {
        // Without a session folder the files would land in the current folder.
        EnableNext(false);
        ShowError(kPatchPageErrorMessage);
        finish();
        return;
    }
    // Servers missing beside an id count as empty names.
    while (pass.servers.size() < count)
        pass.servers.Add(wxString());
    while (pass.names.size() < count)
        pass.names.Add(wxString());
    pass.bases = MakePrinterFileBases(pass.servers);
    pass.warmUpPdf = pass.sessionFolder + "Warmup.pdf";

    bool lastOk = false;
    for (std::size_t i = 0; i < count; ++i) {
        // RunPrinter has already told the user about the failure. Entries that earlier printers
        // added to the session's lists stay there.
        if (!RunPrinter(pass, i, lastOk)) {
            finish();
            return;
        }
    }

    // 15. Paper preference and preview of the last printer.
    if (lastOk) {
        if (m_preferences.write)
            m_preferences.write("PaperSize", pass.paperPreference);
        // Must be put together exactly as in RunPrinter, or the preview just written will not be
        // found.
        const wxString base = pass.sessionFolder +
                              (pass.profiling ? "RurirezuMeasurements_" : "CalibrationMeasurements_") +
                              pass.bases[count - 1];
        const wxString preview = base + ".jpg";
        wxString shown;
        // Looks for a single-page preview first, then for page 1 of the reported count, then for a
        // first page with any count. Next is enabled even when none of them exists, because the
        // PDFs are what count.
        if (wxFileName::FileExists(preview)) {
            shown = preview;
        } else {
            const wxString expected =
                wxString::Format("%s (Page 1 of %u).jpg", preview, m_state.patchPageCount);
            if (wxFileName::FileExists(expected)) {
                shown = expected;
            } else {
                const std::vector<wxString> firstPages = PagePreviews(preview, true);
                if (!firstPages.empty())
                    shown = firstPages.front();
            }
        }
        if (!shown.empty())
            ShowPreview(shown);
        EnableNext(true);
    }
    finish();
}

// Handles printer `i` from settings to session entries. Returns false to stop the pass, after
// showing a message and disabling Next. `lastOk` becomes true only when the patch page, and the
// warm-up page if wanted, were generated.
bool PatchPageGenerator::RunPrinter(Pass &pass, std::size_t i, bool &lastOk)
{
    ITilwerkChart *chart = m_state.chartGenerator;
    const wxString &server = pass.servers[i];
    const wxString &printerId = pass.ids[i];

    // 5. Printer model and paths.
    m_session.SetPrinterModel(pass.names[i]);
    const wxString base = pass.sessionFolder +
                          (pass.profiling ? "RurirezuMeasurements_" : "CalibrationMeasurements_") +
                          pass.bases[i];
    const wxString pdfPath = base + ".pdf";
    const wxString previewPath = base + ".jpg";

    // 6. Target and colour space; 7. instrument; 8. paper.
    bool handled = false;
    ApplyLayout(pass.layoutText, base, server, printerId, handled);
    ApplyInstrument(m_state.instrumentText);
    wxString paperPreference;
    ApplyPaper(m_state.paperText, paperPreference);
    pass.paperPreference = paperPreference;

    // 9. Label, preview and output.
    const wxString labelPath = pass.sessionFolder + "PatchInfoXML.xml";
    // All printers share this one label file, so it has to be rewritten before each Generate. A
    // failed write leaves no file, and the path is then not passed on.
    WritePatchInfoXml(labelPath, server + "/" + printerId, m_state.layoutShown,
                      m_state.layoutSelection, m_session, m_context);
    if (wxFileName::FileExists(labelPath))
        chart->SetPatchInfoFile(labelPath);
    chart->SetPreviewOutput(true);
    chart->SetOutputFile(pdfPath);

    // 10. Stale previews.
    {
        // Old previews would mislead the search at the end of the pass: a single "x.jpg" from an
        // earlier run would be shown in place of the first of three new pages. Failed deletions
        // are not logged.
        wxLogNull quiet;
        if (wxFileName::FileExists(previewPath))
            wxRemoveFile(previewPath);
        for (const wxString &stale : PagePreviews(previewPath, false))
            wxRemoveFile(stale);
    }

    // 11. The patch page.
    int pages = 0;
    const int result = chart->Generate(pages);
    // The count is stored and announced before the result is checked, so the page also hears of a
    // failed run. Zero or negative counts become 0.
    m_state.patchPageCount = pages > 0 ? static_cast<unsigned>(pages) : 0u;
    if (m_state.pageCountChanged)
        m_state.pageCountChanged();
    lastOk = result == kTilwerkOk;
    if (result == kTilwerkPageSizeError) {
        EnableNext(false);
        ShowError(kPatchPageSizeMessage);
        // The hourglass is taken off before the paper callback runs. The caller's `finish` puts
        // the remembered cursor back afterwards.
        if (m_state.page)
            m_state.page->SetCursor(wxNullCursor);
        if (m_state.customPaper)
            m_state.customPaper();
        return false;
    }
    if (result != kTilwerkOk) {
        EnableNext(false);
        ShowError(kPatchPageErrorMessage);
        return false;
    }

    // 12. The warm-up page.
    if (m_state.warmUp) {
        // Reuses the generator with the page size just set, replacing only instrument, target and
        // output. The path is the same for every printer, so each one rewrites the same warm-up
        // PDF.
        chart->SetInstrument(wxString(), -1);
        chart->SetTargetFile(m_referenceFolder + "WarmUp.it8");
        chart->SetOutputFile(pass.warmUpPdf);
        int warmUpPages = 0;
        const int warmUp = chart->Generate(warmUpPages);
        if (warmUp != kTilwerkOk) {
            // Already true from the patch page, so it has to be taken back here.
            lastOk = false;
            EnableNext(false);
            ShowError(warmUp == kTilwerkPageSizeError ? kWarmupPageSizeMessage : kWarmupPageErrorMessage);
            if (warmUp == kTilwerkPageSizeError && m_state.customPaper) {
                if (m_state.page)
                    m_state.page->SetCursor(wxNullCursor);
                m_state.customPaper();
            }
            return false;
        }
    }

    // 13./14. The session's lists.
    if (pass.profiling) {
        // The old lists are cleared only once the first printer has succeeded, so a pass that
        // fails on it leaves the session's earlier files listed. Inserting at `i` keeps the
        // entries in printer order.
        if (i == 0) {
            m_session.ClearRurirezuPDFs();
            m_session.ClearRurirezuChartIT8s();
            if (m_state.warmUp)
                m_session.SetWarmUpPagesPdfRurirezu(pass.warmUpPdf);
        }
        m_session.InsertRurirezuPdf(pdfPath, i);
        m_session.InsertRurirezuIt8FromTilwerk(base, i);
    } else {
        if (i == 0) {
            m_session.ClearCalibPDFs();
            m_session.ClearCalibChartIT8s();
            if (m_state.warmUp)
                m_session.SetWarmUpPagesPdfCalibration(pass.warmUpPdf);
            // Mode 3 also drops the measured calibration files and the calibration set's printers.
            // The loop is not disturbed, since the pass works on its own copies of the printer
            // lists.
            if (m_session.GetWorkflowMode() == 3) {
                m_session.ClearCalibIT8sMeasured();
                m_session.ClearPrinterIdsCalset();
                m_session.ClearServerNamesCalset();
                m_session.ClearPrinterNamesCalset();
            }
        }
        m_session.InsertCalibPdf(pdfPath, i);
        m_session.InsertCalibIt8FromTilwerk(base, i);
    }
    return true;
}

// Layouts with a built-in patch set get a target file written for this printer; the extra ink sets
// use a chart from the reference folder instead. The counts below must equal the sizes of the
// sets, because WriteCgatsTargetFile writes nothing for any other count.
void PatchPageGenerator::ApplyLayout(const wxString &layoutText, const wxString &base,
                                     const wxString &server, const wxString &printerId, bool &handled)
{
    ITilwerkChart *chart = m_state.chartGenerator;
    const TargetPatchSet set = SelectTargetPatchSet(layoutText);
    int patchCount = 0;
    const char *colourSpace = "CMYK";
    switch (set) {
    case TargetPatchSet::Calibration: patchCount = 136; break;
    case TargetPatchSet::Patches46: patchCount = 46; break;
    case TargetPatchSet::Patches234: patchCount = 234; break;
    case TargetPatchSet::IT873: patchCount = 928; break;
    case TargetPatchSet::ECI2002Visual:
    case TargetPatchSet::ECI2002Random: patchCount = 1485; break;
    case TargetPatchSet::IT874Visual:
    case TargetPatchSet::IT874Random: patchCount = 1617; break;
    case TargetPatchSet::Rgb918: patchCount = 918; colourSpace = "RGB"; break;
    case TargetPatchSet::Patches4028: patchCount = 4028; break;
    case TargetPatchSet::None: break;
    }
    if (patchCount > 0) {
        // Done before the target is written, because its header is built from the session. The
        // mode is not set back afterwards.
        if (set == TargetPatchSet::Calibration)
            m_session.SetInstrumentMode(14);
        const wxString target = base + "_PP.it8";
        WriteCgatsTargetFile(target, layoutText, patchCount, server, printerId, m_session, m_context);
        chart->SetTargetFile(target);
        chart->SetColorSpace(colourSpace, -1);
        handled = true;
        return;
    }
    for (const ExtraColorantSet &inks : kExtraColorantSets) {
        if (layoutText != inks.name)
            continue;
        chart->SetTargetFile(m_referenceFolder + inks.chart);
        chart->SetColorSpace(inks.name, -1);
        ApplyExtraColorantOptions();
        handled = true;
        return;
    }
}

// Called for the extra ink charts only: their file is fixed and carries nothing of this session,
// whereas a written target has the instrument options in its header. The cases are the session's
// instrument numbers.
void PatchPageGenerator::ApplyExtraColorantOptions()
{
    ITilwerkChart *chart = m_state.chartGenerator;
    const MeasureSettings options = m_session.GetInstrumentOptions();
    auto inRange = [](int value, int high) { return value >= 0 && value <= high; };
    // A condition outside 0 to 2 becomes -1. Most instruments then get 0 instead, while instrument
    // 10 skips the call.
    const int condition = inRange(options.measurementCondition, 2) ? options.measurementCondition : -1;
    const int conditionOrZero = condition < 0 ? 0 : condition;
    switch (m_session.GetInstrument()) {
    case 0:
    case 2:
        chart->SetIlluminationCondition(conditionOrZero);
        chart->SetLowResolution(options.lowResolution ? 1 : 0);
        break;
    case 17:
    case 4:
        chart->SetIlluminationCondition(conditionOrZero);
        break;
    case 1:
    case 3:
        chart->SetIlluminationCondition(conditionOrZero);
        chart->SetLowResolution(options.lowResolution ? 1 : 0);
        chart->SetZebraRulerMode(options.zebraRulerMode ? 1 : 0);
        break;
    case 5:
    case 6:
        chart->SetIlluminationCondition(conditionOrZero);
        chart->SetXLFormat(options.isisXlFormat == 1 ? 1 : 0);
        if (m_state.calibSetKind19)
            chart->SetLayoutVariant(2);
        break;
    case 7: {
        chart->SetRepeatPatchMeasureCount(options.repeatCount);
        if (inRange(options.deviceMode, 2))
            chart->SetDeviceMode(options.deviceMode);
        if (inRange(options.positioning, 1))
            chart->SetPositioning(options.positioning);
        if (inRange(options.measuringType, 2))
            chart->SetMeasuringType(options.measuringType);
        // Stays 0 when the option is out of range, which also rules out the layout variant below.
        // Option 1 gives size 6 and, with the model flag set, variant 4; option 0 gives size 2 and
        // no variant.
        int aperture = 0;
        if (inRange(options.aperture, 2)) {
            static const int kSizes[3] = {2, 6, 8};
            aperture = kSizes[options.aperture];
            chart->SetApertureSize(aperture);
        }
        if (m_state.calibSetModel1912 && (aperture == 6 || aperture == 8))
            chart->SetLayoutVariant(4);
        break;
    }
    case 9:
        if (inRange(options.deviceMode, 2))
            chart->SetDeviceMode(options.deviceMode);
        if (inRange(options.positioning, 1))
            chart->SetPositioning(options.positioning);
        break;
    case 10:
        if (condition >= 0)
            chart->SetIlluminationCondition(condition);
        if (options.networkDevice && !options.deviceAddress.empty())
            chart->SetDeviceIPAddress(Utf8(options.deviceAddress));
        break;
    default:
        break;
    }
}

void PatchPageGenerator::ApplyInstrument(const wxString &instrumentText)
{
    for (const InstrumentEntry &entry : kInstruments) {
        const wxString name = entry.untranslated ? wxString(entry.name) : Tr(entry.name);
        if (instrumentText != name)
            continue;
        m_state.chartGenerator->SetInstrument(wxString(), entry.deviceCode);
        if (entry.lowResolution)
            m_state.chartGenerator->SetLowResolution(m_session.GetInstrumentOptions().lowResolution ? 1 : 0);
        return;
    }
}

// Turns the shown paper text into a size and unit in the page state, then into whole points for
// the generator and the session. `paperPreference` receives an untranslated name that can be
// saved.
void PatchPageGenerator::ApplyPaper(const wxString &paperText, wxString &paperPreference)
{
    bool matched = false;
    for (const PaperEntry &paper : kPapers) {
        if (paperText != Tr(paper.name))
            continue;
        m_state.customWidth = paper.width;
        m_state.customHeight = paper.height;
        m_state.customUnits = paper.unit;
        paperPreference = paper.name;
        matched = true;
        break;
    }
    if (!matched && paperText == Tr("Custom")) {
        const bool zp = m_session.GetPrinterKind() == 3;
        auto read = [&](const char *key) {
            const wxString value = m_preferences.read ? m_preferences.read(key) : wxString();
            return value.empty() ? value : wxGetTranslation(value);
        };
        const wxString width = read(zp ? "ZPCustom_Width" : "Custom_Width");
        const wxString height = read(zp ? "ZPCustom_Height" : "Custom_Height");
        const wxString units = read(zp ? "ZPCustom_Units" : "Custom_Units");
        // One missing value discards the other two as well: a stored width of 210 without a unit
        // gives 8.5 x 11 inches, not a mix of both.
        if (width.empty() || height.empty() || units.empty()) {
            m_state.customWidth = 8.5;
            m_state.customHeight = 11.0;
            m_state.customUnits = commonui::KVTCustomPaperDialog::Inches;
        } else {
            long unit = 0;
            m_state.customWidth = ToNumber(width);
            m_state.customHeight = ToNumber(height);
            m_state.customUnits = units.ToLong(&unit) ? static_cast<int>(unit) : 0;
        }
        paperPreference = "Custom";
        matched = true;
    }
    if (!matched) {
        // Such a text takes the media size in millimetres. Any other unknown text keeps the size
        // already in the page state, yet is saved under the same preference.
        if (paperText.Contains(Tr("(Printer selected media)"))) {
            m_state.customWidth = m_state.mediaWidth;
            m_state.customHeight = m_state.mediaHeight;
            m_state.customUnits = commonui::KVTCustomPaperDialog::Millimeters;
        }
        paperPreference = "PrinterSelectedMedia";
    }
    // The cast cuts off the fraction, so 595.27 becomes 595. Generator and session receive the
    // same whole numbers and so agree on the page size.
    const int width = static_cast<int>(
        commonui::KVTCustomPaperDialog::ConvertToPoints(m_state.customWidth, m_state.customUnits));
    const int height = static_cast<int>(
        commonui::KVTCustomPaperDialog::ConvertToPoints(m_state.customHeight, m_state.customUnits));
    m_state.chartGenerator->SetPageSize(width, height, m_session.GetPrinterKind() != 3);
    m_session.SetPatchPdfPageSize(width, height);
}

void PatchPageGenerator::ShowPreview(const wxString &previewPath)
{
    if (m_state.previewBitmap == nullptr)
        return;
    // Registered on first use only; wxImage takes ownership of the handler.
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr)
        wxImage::AddHandler(new wxJPEGHandler);
    wxImage image;
    {
        wxLogNull quiet;
        // An unreadable preview is not reported and leaves the bitmap shown so far in place.
        if (!image.LoadFile(previewPath, wxBITMAP_TYPE_JPEG) || !image.IsOk())
            return;
    }
    if (image.GetWidth() <= 0)
        return;
    const wxSize size = ScaledPreviewSize(image.GetWidth(), image.GetHeight());
    if (size.x <= 0 || size.y <= 0)
        return;
    image.Rescale(size.x, size.y, wxIMAGE_QUALITY_NORMAL);
    m_state.previewBitmap->SetBitmap(wxBitmap(image));
}

} // namespace norvane
