/*
 * Measures one calibration page per printer, lists the D-Max values in a table, and sends the
 * ticked printers' data sets to their servers. Next drives it: while printers remain, leaving the
 * page forward re-enters it, which prints, measures, stores the file and adds a row; once all are
 * measured, the same step exports instead. m_rowCounter ties this together as both the number of
 * finished rows and the index of the next printer. The lowest density per colorant among the
 * ticked rows is shared between table and export, where it sets the goal curves.
 */
#include "norvane/pages/calibrationsummarypage.h"
#include "norvane/pages/summaryheader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>
#include <cstdint>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/measuredrows.h"
#include "colour-math/ccolormath.h"
#include "common-ui/bitmaps.h"
#include "common-ui/embedded.h"
#include "common-ui/linktext.h"
#include "common-ui/measuredlg.h"
#include "common-ui/messagebox.h"
#include "common-ui/staticbitmap.h"
#include "common-ui/uiutils.h"
#include "engine/calib/dset.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/jpwrapper.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/measuredrowstext.h"
#include "norvane/core/patchpageprinter.h"
#include "norvane/core/updatestaging.h"
#include "norvane/pages/rurirezusummarypage.h"
#include "norvane/pages/sessionsave.h"
#include "norvane/patches/patchsets.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Quirefold/quirefold.h"
#include "platform/ZARovidez/zarovidez.h"

namespace norvane {

// Tint steps of one colorant's ramp on a 0 to 255 scale, in rising order. They are unevenly
// spaced: the first 18 of the 34 steps lie at or below 51, and above that they are 12 or 13 apart.
// The position in this array is the step index used in the measured ramps and data sets, so the
// order must match the chart's patch ids.
const int kCalibrationRampSteps[34] = {0,   1,   3,   5,   8,   10,  13,  15,  18,  20,  23,  26,
                                       28,  31,  36,  41,  46,  51,  64,  77,  89,  102, 115, 127,
                                       140, 153, 166, 179, 191, 204, 217, 229, 242, 255};

namespace {

const wxChar kCaption[] = wxT("Halvo Norvane");
const wxChar kPrintProblem[] = wxT("There was some problem when printing from JP");
// Four colorants times 34 ramp steps. The chart table, the measured file and the row match must
// all have this size before an export goes on.
constexpr int kCalibrationPatches = 136;
// Points per colorant in a goal curve, at tints k / 255, so the last index 255 is the solid.
constexpr int kGoalSteps = 256;
// Density at the end of the goal curve's linear part, per colorant.
constexpr float kLinearEndDensity[4] = {0.30f, 0.275f, 0.23f, 0.325f};
// Tint at which the linear part ends, the same for the four colorants. With the densities above it
// gives the starting slope: 0.30 / 0.325 = 0.923 for the first colorant and 0.325 / 0.325 = 1 for
// the last.
constexpr float kLinearEndTint = 0.325f;

// The tint fractions of the ramp steps, computed once.
const float *RampFractions()
{
    // A function-local static is filled on the first call and lives until the program ends, so the
    // pointer returned stays valid and callers must not free it. Step 5 gives 10 / 255 = 0.039.
    static const std::vector<float> fractions = [] {
        std::vector<float> f(34);
        for (int k = 0; k < 34; ++k)
            f[static_cast<size_t>(k)] = static_cast<float>(kCalibrationRampSteps[k]) / 255.0f;
        return f;
    }();
    return fractions.data();
}

// Bounds-checked read for session lists that may be shorter than the number of printers. On false
// `out` keeps what it held, so callers that ignore the result start from an empty string and get
// an empty string for a missing entry.
bool At(const wxArrayString &list, int index, wxString &out)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return false;
    out = list[static_cast<size_t>(index)];
    return true;
}

// `text` with its first "%s" replaced by `name`.
wxString WithName(wxString text, const wxString &name)
{
    text.Replace(wxT("%s"), name, false);
    return text;
}

wxString Format2(float value, bool leadingBlank)
{
    return wxString::Format(leadingBlank ? wxT(" %.2f") : wxT("%.2f"), value);
}

// Picture for the measuring dialog. An invalid bitmap is handed on when the picture is not
// embedded, so the dialog is still opened.
wxBitmap MeasureBitmap()
{
    const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("InspectImages", "MeasureHelp.png");
    if (!file)
        return wxBitmap();
    return CUGetBitmapFromMemory(file->data, file->size);
}

// Copies the text with its terminating zero onto the C heap, because the data set holds raw
// pointers and PreparedPrinter hands them to dset_free. Null means out of memory, which
// FillDataSet checks once for all its fields.
char *DupText(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The bytes are copied with memcpy, so T must be a plain type such as float or int32_t. calloc
// leaves the array zeroed when `values` is null and refuses a count whose byte size would
// overflow.
template <class T> T *DupArray(const T *values, size_t count)
{
    T *copy = static_cast<T *>(std::calloc(count, sizeof(T)));
    if (copy && values)
        std::memcpy(copy, values, count * sizeof(T));
    return copy;
}

// Falls back to the login id for accounts that have no full name set.
wxString UserName()
{
    wxString user = wxGetUserName();
    if (user.empty())
        user = wxGetUserId();
    return user;
}

// Writes `size` bytes to `fd`; false on any failure.
bool WriteAll(int fd, const char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked, so the loop continues from `done`: with 65536
        // bytes and a first write of 4096, the next call starts at offset 4096 for the remaining
        // 61440.
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since a call that makes no progress would otherwise repeat
        // forever.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Copies `source` to a temporary file beside `target` and renames it over
// `target`.
bool CopyOver(const std::string &source, const std::string &target)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // The temporary file sits in the target's own folder so that the final rename stays within one
    // file system. A reader of `target` therefore sees either the old file or the complete new
    // one.
    std::string temporary = target + ".XXXXXX";
    const int out = mkstemp(temporary.data());
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    struct stat info {};
    // mkstemp creates the file readable by its owner alone, so the permission bits of the source
    // are carried over. A failure here is not treated as a failed copy.
    if (ok && fstat(in, &info) == 0)
        fchmod(out, info.st_mode & 0777);
    close(in);
    // The data must reach the disk before the rename; otherwise a crash could leave the target
    // name on an incomplete file.
    ok = ok && fsync(out) == 0;
    // close comes first in the expression so that it runs even when an earlier step failed. Its
    // own error matters as well, since some file systems report a failed write only here.
    ok = close(out) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    // The previous target is untouched at this point, because only a successful rename replaces
    // it, so removing the temporary file is all the cleanup needed.
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

} // namespace

// Rounds to two decimals, halves upwards: 1.456 becomes floor(145.6 + 0.5) / 100 = 1.46. The work
// is done in double to limit the error added by the scaling.
float RoundDMax(float value)
{
    return static_cast<float>(std::floor(static_cast<double>(value) * 100.0 + 0.5) / 100.0);
}

// Tries a plain rename first and copies only when the two paths lie on different file systems. An
// existing destination is replaced. True means that the measurement is at `destination`.
bool MoveMeasuredFile(const wxString &source, const wxString &destination)
{
    const std::string from(source.fn_str());
    const std::string to(destination.fn_str());
    struct stat sourceInfo {};
    if (from.empty() || to.empty() || stat(from.c_str(), &sourceInfo) != 0 ||
        !S_ISREG(sourceInfo.st_mode))
        return false;
    struct stat targetInfo {};
    // Compared by device and inode rather than by text, so two spellings of one path or a link to
    // the file are recognised. There is nothing to move then, and the source must not be removed.
    if (stat(to.c_str(), &targetInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino)
        return true; // the same file
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a move across file systems can be helped by copying; other errors, such as a missing
    // folder or missing rights, are reported to the caller.
    if (errno != EXDEV)
        return false;
    if (!CopyOver(from, to))
        return false;
    // The result is ignored on purpose of the contract: the complete copy is already in place, so
    // a source that cannot be removed does not make the move a failure.
    unlink(from.c_str());
    return true;
}

// Limits text to a byte count without leaving half a character at the end. For the bytes 61 C3 A9
// and a limit of 2, the byte at index 2 is a continuation byte, so the cut moves back to 1 and
// only 61 remains.
std::string Utf8Prefix(const wxString &text, size_t maxBytes)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string bytes(utf8.data() ? utf8.data() : "", utf8.length());
    if (bytes.size() <= maxBytes)
        return bytes;
    // Reading bytes[cut] below is in range because the text is known to be longer than maxBytes
    // here.
    size_t cut = maxBytes;
    // Back off continuation bytes (10xxxxxx) so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return bytes.substr(0, cut);
}

// ---- The page -------------------------------------------------------------

CalibrationSummaryPage::CalibrationSummaryPage(RurirezuWizard *wizard, int pageId,
                                               int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex)
{
    InitInspectImages();
    // -1 means that the header row has not been made yet. AddTableRow tests for this value, and
    // its increment then brings the counter to 0 for the first printer.
    m_rowCounter = -1;
}

// Has to run before a row is added or a hint is set. It creates the sizers the rows go into, and
// the header row, which must be the first call of AddTableRow. Rows come later, one for each
// finished measurement.
void CalibrationSummaryPage::CreateControls()
{
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_mainSizer->SetMinSize(530, 650);

    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(*wxWHITE);

    // The title, and the colour-patch picture with the session name.
    const SummaryHeader header = AddSummaryHeader(m_panel, m_mainSizer, ID_CALIB_SUMMARY_TITLE,
                                                  _("Calibration measurement results"));
    m_titleText = header.title;
    m_sessionText = header.session;
    m_mainSizer->AddSpacer(40);

    auto *caption = new wxStaticText(m_panel, wxID_ANY, _("D Max values"));
    wxFont bold = caption->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    caption->SetFont(bold);
    m_mainSizer->Add(caption, 0, wxLEFT, 275);
    m_mainSizer->AddSpacer(10);

    m_tableSizer = new wxBoxSizer(wxVERTICAL);
    m_tableSizer->Add(AddTableRow(_("Server name"), _("Cyan"), _("Magenta"), _("Yellow"), _("Black")),
                      0, wxLEFT, 20);
    m_tableSizer->AddSpacer(5);
    m_tableSizer->Add(new wxStaticLine(m_panel, wxID_ANY, wxDefaultPosition, wxSize(410, -1),
                                       wxLI_HORIZONTAL),
                      0, wxLEFT, 20);
    m_tableSizer->AddSpacer(2);
    m_mainSizer->Add(m_tableSizer, 0, 0, 0);
    m_mainSizer->AddSpacer(20);

    m_footnote = new wxStaticText(m_panel, wxID_ANY, _("* Lowest density value per process color"));
    m_mainSizer->Add(m_footnote, 0, wxLEFT, 40);
    m_mainSizer->AddSpacer(20);
    m_mainSizer->AddSpacer(20);
    m_mainSizer->Add(new wxStaticText(m_panel, wxID_ANY,
                                      _("Printers can be later included for matching,\nusing "
                                        "\"Update common calibration\" in Halvo Norvane.")),
                     0, wxLEFT, 40);
    m_mainSizer->AddSpacer(20);
    m_mainSizer->Add(new wxStaticText(m_panel, wxID_ANY,
                                      _("To resume measuring at a later time, click \"Save and Quit\".")),
                     0, wxLEFT, 40);
    m_mainSizer->AddSpacer(10);
    m_saveAndQuitButton = new wxButton(m_panel, ID_CALIB_SAVE_AND_QUIT, _("Save and Quit"));
    m_mainSizer->Add(m_saveAndQuitButton, 0, wxLEFT, 40);

    m_panel->SetSizer(m_mainSizer);
    wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
    m_bottomBorder = new BottomBorder(m_panel, wxID_ANY);
    m_bottomBorder->SetMinSize(wxSize(-1, 100));
    m_bottomBorder->SetMaxSize(wxSize(-1, 100));
    bottom->Add(m_bottomBorder, 1, wxALL | wxALIGN_BOTTOM, 0);
    m_mainSizer->Add(bottom, 1, wxEXPAND);
    SetHint(_("Click \"Next\" to print and measure calibration pages."));

    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(m_panel, 1, wxEXPAND | wxALL, 0);
    SetSizer(pageSizer);
    pageSizer->SetSizeHints(this);

    // The links post to the page (their parent's parent is the content
    // panel's parent only for controls placed on the panel itself), so the
    // handlers are bound on both.
    for (wxWindow *target : {static_cast<wxWindow *>(this), static_cast<wxWindow *>(m_panel)}) {
        // A click is still handled once: none of these handlers calls Skip, so an event caught by
        // the panel does not travel on to the page.
        target->Bind(wxEVT_BUTTON, &CalibrationSummaryPage::OnSaveAndQuit, this,
                     ID_CALIB_SAVE_AND_QUIT);
        // The ids run consecutively by row, so the handler finds its row by subtracting the first
        // id: the link of row 2 sends ID_CALIB_REPRINT_FIRST + 2.
        target->Bind(wxEVT_BUTTON, &CalibrationSummaryPage::OnReprint, this,
                     ID_CALIB_REPRINT_FIRST, ID_CALIB_REPRINT_FIRST + kMaxPrinters - 1);
        target->Bind(wxEVT_CHECKBOX, &CalibrationSummaryPage::OnIncludeCheck, this,
                     ID_CALIB_INCLUDE_FIRST, ID_CALIB_INCLUDE_FIRST + kMaxPrinters - 1);
    }
}

// Builds the next row and advances m_rowCounter, but leaves placing it to the caller. For a
// printer row the controls are also stored at index n, where the marking, ticking and reprint code
// finds them. Returns null, with the counter unchanged, once the arrays have no slot left.
wxPanel *CalibrationSummaryPage::AddTableRow(const wxString &name, const wxString &cyan,
                                             const wxString &magenta, const wxString &yellow,
                                             const wxString &black)
{
    const bool header = m_rowCounter == -1;
    if (!header && !InRange(m_rowCounter))
        return nullptr;
    const int n = m_rowCounter;
    auto *row = new wxPanel(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxBORDER_NONE | wxTAB_TRAVERSAL);
    row->SetMinSize(wxSize(470, 20));
    // Rows alternate between white and grey by index, so row 0 is white like the header and row 1
    // is grey.
    row->SetBackgroundColour((header || n % 2 == 0) ? *wxWHITE : wxColour(230, 230, 230));
    auto *sizer = new wxBoxSizer(wxHORIZONTAL);

    auto *nameText = new wxStaticText(row, wxID_ANY, name);
    nameText->SetMinSize(wxSize(140, -1));
    nameText->SetLabel(commonui::FitTextWithToolTip(name, nameText, 140));
    sizer->Add(nameText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    const wxString values[4] = {cyan, magenta, yellow, black};
    wxStaticText *valueTexts[4] = {};
    for (int c = 0; c < 4; ++c) {
        valueTexts[c] = new wxStaticText(row, wxID_ANY, values[c]);
        valueTexts[c]->SetMinSize(wxSize(50, -1));
        sizer->Add(valueTexts[c], 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    }
    if (header) {
        auto *include = new wxStaticText(row, wxID_ANY, _("Include"));
        include->SetMinSize(wxSize(68, -1));
        sizer->Add(include, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        for (wxStaticText *text : {nameText, valueTexts[0], valueTexts[1], valueTexts[2],
                                   valueTexts[3], include}) {
            wxFont font = text->GetFont();
            font.SetWeight(wxFONTWEIGHT_BOLD);
            // The bold font makes the labels wider than the size computed for the normal one. The
            // old minimum is kept as a lower bound so that the header columns still line up with
            // the value columns when the text is short.
            const int minimum = text->GetMinSize().x;
            text->SetFont(font);
            text->InvalidateBestSize();
            text->SetMinSize(wxSize(std::max(minimum, text->GetTextExtent(text->GetLabel()).x), -1));
        }
    } else {
        auto *box = new wxCheckBox(row, ID_CALIB_INCLUDE_FIRST + n, wxString());
        box->SetMinSize(wxSize(60, -1));
        // A newly measured printer takes part in the calibration until the user unticks it.
        box->SetValue(true);
        sizer->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        auto *link = new commonui::HyperLink(row, ID_CALIB_REPRINT_FIRST + n, _("Reprint"), n,
                                             ID_CALIB_REPRINT_FIRST + n);
        link->SetLabel(commonui::FitTextToWidth(_("Reprint"), link, 80));
        link->SetMinSize(wxSize(80, -1));
        sizer->Add(link, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        m_includeBoxes[n] = box;
        for (int c = 0; c < 4; ++c)
            m_valueTexts[c][n] = valueTexts[c];
        m_rowPanels[n] = row;
        m_reprintLinks[n] = link;
        m_nameTexts[n] = nameText;
    }
    row->SetSizer(sizer);
    // At least as wide as what the row holds: a fixed width squeezed the
    // last column, and the reprint link showed "Rep...".
    row->SetMinSize(wxSize(std::max(470, sizer->CalcMin().x), 20));
    // Anything that needs this row's index must use `n` from here on; the counter now points at
    // the next printer.
    ++m_rowCounter;
    return row;
}

// Accepts the null that AddTableRow returns when no slot is left. The spacer added here belongs to
// the row, and OnLeavePage removes it together with the row.
void CalibrationSummaryPage::AddRowToTable(wxPanel *row)
{
    if (!row)
        return;
    m_tableSizer->Add(row, 0, wxLEFT, 20);
    m_tableSizer->AddSpacer(5);
    m_tableSizer->Layout();
    m_mainSizer->Layout();
    Layout();
}

// The one test of whether a printer takes part; marking, collecting and exporting all use it. It
// is false for rows not yet measured and after the table has been cleared.
bool CalibrationSummaryPage::IsIncluded(int n) const
{
    return InRange(n) && n < m_rowCounter && m_includeBoxes[n] && m_includeBoxes[n]->GetValue();
}

// Finds the lowest D-Max per colorant among the ticked rows, stores it in m_lowest and shows it
// bold with an asterisk. The export builds every goal curve from m_lowest, so this has to run
// after each change of ticks or values. With cyan values 1.52, 1.41 and 1.60 all ticked, row 1 is
// marked; unticking it moves the mark to row 0.
void CalibrationSummaryPage::MarkLowestValues()
{
    const int rows = std::min(m_rowCounter, kMaxPrinters);
    for (int c = 0; c < 4; ++c) {
        int chosen = -1;
        // The strict comparison lets the upper row win a tie, so exactly one row is marked per
        // colorant.
        for (int n = 0; n < rows; ++n)
            if (IsIncluded(n) && (chosen < 0 || m_dmax[c][n] < m_dmax[c][chosen]))
                chosen = n;
        if (chosen < 0)
            continue; // nothing included: nothing marked, lowest kept
        m_lowest[c] = m_dmax[c][chosen];
        // Unticked rows are visited as well, so that a row which carried the asterisk before loses
        // it.
        for (int n = 0; n < rows; ++n) {
            wxStaticText *text = m_valueTexts[c][n];
            if (!text)
                continue;
            wxFont font = text->GetFont();
            font.SetWeight(n == chosen ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
            text->SetFont(font);
            text->SetLabel(n == chosen ? wxString::Format(wxT("*%.2f"), m_dmax[c][n])
                                       : Format2(m_dmax[c][n], c == 0));
        }
    }
    // With nothing included no value carries the asterisk.
    bool any = false;
    for (int n = 0; n < rows; ++n)
        any = any || IsIncluded(n);
    if (!any) {
        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < rows; ++n)
                if (wxStaticText *text = m_valueTexts[c][n]) {
                    wxFont font = text->GetFont();
                    font.SetWeight(wxFONTWEIGHT_NORMAL);
                    text->SetFont(font);
                    text->SetLabel(Format2(m_dmax[c][n], c == 0));
                }
    }
    // The labels changed their width with the font and the asterisk, so the row contents are laid
    // out again.
    if (m_panel)
        m_panel->Layout();
}

// Applies a tick or untick to the row's look, the marks and the Next button. An unticked row also
// has its reprint link disabled, so it must be ticked again before it can be measured anew.
void CalibrationSummaryPage::UpdateIncludedRow(int n)
{
    if (InRange(n) && m_includeBoxes[n]) {
        const bool on = m_includeBoxes[n]->GetValue();
        for (int c = 0; c < 4; ++c)
            if (m_valueTexts[c][n])
                m_valueTexts[c][n]->Enable(on);
        if (m_reprintLinks[n])
            m_reprintLinks[n]->Enable(on);
        if (m_nameTexts[n])
            m_nameTexts[n]->Enable(on);
    }
    // Marks appear only once every printer has been measured; before that the lowest value is not
    // final.
    if (PrinterCount() == m_rowCounter)
        MarkLowestValues();
    bool any = false;
    for (int i = 0; i < kMaxPrinters; ++i)
        any = any || (m_includeBoxes[i] && m_includeBoxes[i]->GetValue());
    // Without a ticked row there would be nothing to calibrate, so Next is blocked until one is
    // ticked.
    GetWizard()->EnableNextButton(any);
}

// Rewrites the session's three calibration lists from the ticked rows. The lists are cleared
// first, so a repeated Next does not append duplicates.
void CalibrationSummaryPage::CollectCalibrationSet()
{
    CMatchSession &session = CMatchSession::Instance();
    session.ClearPrinterIdsCalset();
    session.ClearServerNamesCalset();
    session.ClearPrinterNamesCalset();
    const wxArrayString ids = session.GetPrinterIds();
    const wxArrayString servers = session.GetServerNames();
    const wxArrayString names = session.GetPrinterNames();
    // Position in the compacted lists, which differs from the row index once a row is unticked:
    // with rows 0 and 2 ticked, row 2 is stored at position 1. The three lists get an entry at the
    // same position, empty if the session has none, so they stay parallel.
    size_t at = 0;
    for (int n = 0; n < m_rowCounter && n < kMaxPrinters; ++n) {
        if (!IsIncluded(n))
            continue;
        wxString id, server, name;
        At(ids, n, id);
        At(servers, n, server);
        At(names, n, name);
        session.InsertPrinterIdCalset(id, at);
        session.InsertServerNameCalset(server, at);
        session.InsertPrinterNameCalset(name, at);
        ++at;
    }
}

// Capped at kMaxPrinters because the row arrays have that many slots. Comparing it with
// m_rowCounter tells whether all printers have been measured.
int CalibrationSummaryPage::PrinterCount() const
{
    return static_cast<int>(std::min<size_t>(CMatchSession::Instance().GetServerNames().size(),
                                             kMaxPrinters));
}

void CalibrationSummaryPage::SetHint(const wxString &text)
{
    if (!m_bottomBorder || !m_bottomBorder->GetHintText())
        return;
    m_bottomBorder->GetHintText()->SetLabel(wxString());
    m_bottomBorder->GetHintText()->SetLabel(text);
}

// Called after a row has been added, when m_rowCounter already names the next printer. After the
// last row it sets the marks, which is what first fills m_lowest for the export.
void CalibrationSummaryPage::HintAfterRow()
{
    CMatchSession &session = CMatchSession::Instance();
    if (PrinterCount() == m_rowCounter) {
        MarkLowestValues();
        SetHint(session.GetWorkflowMode() == WORKFLOW_UPDATE_CALIBRATION
                    ? _("Click \"Next\" to apply measurements.")
                    : _("Click \"Next\" to set profile print settings."));
        return;
    }
    wxString server;
    At(session.GetServerNames(), m_rowCounter, server);
    SetHint(WithName(_("Click \"Next\" to print and measure calibration page(s) for %s."), server));
}

// Save and Quit needs at least one measurement worth resuming. In an Update it stays off, since
// the saved session must not change before the new calibration is sent.
void CalibrationSummaryPage::UpdateSaveAndQuit()
{
    if (!m_saveAndQuitButton)
        return;
    if (CMatchSession::Instance().GetWorkflowMode() == WORKFLOW_UPDATE_CALIBRATION)
        m_saveAndQuitButton->Enable(false);
    else
        m_saveAndQuitButton->Enable(!m_measuredFiles.empty());
}

// Loads one printer's four solid densities from its measured file. If a first reading fails, the
// slot keeps its 0, which the export later rejects as too low. `round` is set for a new
// measurement; rows rebuilt from the session keep the full value and are only shown with two
// decimals.
void CalibrationSummaryPage::ReadDMax(const wxString &file, int n, bool round)
{
    if (!InRange(n))
        return;
    float values[4] = {0, 0, 0, 0};
    if (GetMaxSolidValues(file.ToStdWstring(), &values[0], &values[1], &values[2], &values[3]) != 0)
        return; // unreadable: the values stay as they were
    for (int c = 0; c < 4; ++c)
        m_dmax[c][n] = round ? RoundDMax(values[c]) : values[c];
}

// Makes the file the latest measurement of both the folder settings and the session.
// PrintAndMeasure reads the path back from the session afterwards, so this must run before it
// does.
void CalibrationSummaryPage::RecordMeasuredFile(const wxString &file, int n)
{
    CFolderSettings::Instance()->SetLatestIt8(file);
    CMatchSession &session = CMatchSession::Instance();
    session.SetMeasurementFile(file);
    session.SetHasMeasurementFile(true);
    // Calibration measurements never go to the profiling import: a profile
    // is made from the profiling measurements alone.
    (void)n;
}

// Going forward, either rebuilds the rows of a resumed session or measures the next printer; the
// printing and the modal measuring dialog run inside this call. False means that the next printer
// was not measured. Going back into the page only shows the existing rows.
bool CalibrationSummaryPage::OnEnterPage(bool forward)
{
    CMatchSession &session = CMatchSession::Instance();
    GetWizard()->ShowBackButton(true);
    if (m_sessionText)
        m_sessionText->SetLabel(session.GetSessionName());
    if (m_saveAndQuitButton && session.GetWorkflowMode() == WORKFLOW_UPDATE_CALIBRATION)
        m_saveAndQuitButton->Enable(false);
    if (!forward) {
        GetWizard()->EnableBackButton(false);
        return true;
    }
    // Rows are rebuilt only once, on the first entry of a resumed session with an empty table. The
    // shown flag set below makes the following Next measure the next printer instead of adding the
    // same rows again.
    if (session.GetWorkflowMode() == WORKFLOW_RESUME_MEASURING && !session.IsCalibSummaryShown() &&
        !session.GetCalibWorkflowDone() && !session.GetCalibIT8sMeasured().empty() &&
        m_rowCounter == 0) {
        GetWizard()->EnableBackButton(true);
        RebuildFromSession();
        session.SetCalibSummaryShown(true);
        return true;
    }
    if (m_rowCounter >= PrinterCount())
        return true; // every printer has its row
    return PrintAndMeasure(m_rowCounter, false);
}

// Recreates the table from the saved measured files, without printing. File i belongs to printer
// i, so two files for three printers give two rows and leave m_rowCounter at 2, the printer to
// measure next.
void CalibrationSummaryPage::RebuildFromSession()
{
    CMatchSession &session = CMatchSession::Instance();
    const wxArrayString files = session.GetCalibIT8sMeasured();
    const wxArrayString servers = session.GetServerNames();
    const int printers = PrinterCount();
    for (size_t i = 0; i < files.size() && static_cast<int>(i) < printers; ++i) {
        const int n = m_rowCounter;
        if (!InRange(n))
            break;
        wxString server;
        At(servers, n, server);
        const wxString &file = files[i];
        // m_measuredFiles and the table grow together, so n equals the array's size here and the
        // insert appends.
        m_measuredFiles.Insert(file, static_cast<size_t>(n));
        // Cleared first because ReadDMax leaves the slot alone when the file cannot be read.
        for (int c = 0; c < 4; ++c)
            m_dmax[c][n] = 0.0f;
        ReadDMax(file, n, false);
        AddRowToTable(AddTableRow(server, Format2(m_dmax[0][n], false), Format2(m_dmax[1][n], false),
                                  Format2(m_dmax[2][n], false), Format2(m_dmax[3][n], false)));
        HintAfterRow();
        UpdateSaveAndQuit();
        RecordMeasuredFile(file, n);
    }
}

// Forward, this either exports, when all printers are measured, or stays on the page and measures
// the next one. Backward, it throws the table away so that the page can start again from the first
// printer.
bool CalibrationSummaryPage::OnLeavePage(bool forward)
{
    CMatchSession &session = CMatchSession::Instance();
    if (forward) {
        if (session.GetServerNames().size() == m_measuredFiles.size() && m_rowCounter > 0) {
            // The session lists are filled before the session is saved below, so the saved session
            // holds the printers that take part.
            CollectCalibrationSet();
            const bool exported = ExportCalibrationMeasurements();
            if (exported)
                session.SetCalibWorkflowDone(true);
            // An Update saves what its servers took as it sends.
            if (session.GetWorkflowMode() != WORKFLOW_UPDATE_CALIBRATION)
                SaveSessionFile(this);
            if (!exported)
                return false; // stays: the next Next tries every included printer again
            const int mode = session.GetWorkflowMode();
            if (mode == WORKFLOW_RESUME_MEASURING || mode == WORKFLOW_UPDATE_CALIBRATION)
                return true;
            // The jump makes the page change itself, so false is returned to keep the wizard from
            // also taking its normal step forward.
            GetWizard()->JumpToPage(2, true);
            return false;
        }
        // An Update is saved only once it is sent: until then the saved
        // session stays as it was.
        if (session.GetWorkflowMode() != WORKFLOW_UPDATE_CALIBRATION)
            SaveSessionFile(this);
        // The page stays open: entering it again measures the printer at m_rowCounter. The result
        // is not needed, as a cancelled measurement also leaves the user here to press Next again.
        OnEnterPage(true);
        return false;
    }

    for (int n = 0; n < kMaxPrinters; ++n) {
        if (m_rowPanels[n]) {
            // The row goes with the spacer placed after it.
            int index = 0;
            for (wxSizerItem *item : m_tableSizer->GetChildren()) {
                if (item->GetWindow() == m_rowPanels[n])
                    break;
                ++index;
            }
            // Detaching moves the following items up by one, so `index`, which was the row's
            // place, now names the spacer behind it. The window has to leave the sizer before it
            // is destroyed.
            m_tableSizer->Detach(m_rowPanels[n]);
            if (index < static_cast<int>(m_tableSizer->GetItemCount()) &&
                m_tableSizer->GetItem(static_cast<size_t>(index))->IsSpacer())
                m_tableSizer->Remove(index);
            m_tableSizer->Layout();
            m_mainSizer->Layout();
            Layout();
            m_rowPanels[n]->Destroy();
        }
        // The controls are children of the destroyed row, so the stored pointers must not outlive
        // it; the null checks elsewhere depend on this.
        m_rowPanels[n] = nullptr;
        m_includeBoxes[n] = nullptr;
        m_reprintLinks[n] = nullptr;
        m_nameTexts[n] = nullptr;
        for (int c = 0; c < 4; ++c) {
            m_valueTexts[c][n] = nullptr;
            m_dmax[c][n] = 0.0f;
        }
    }
    for (float &lowest : m_lowest)
        lowest = 0.0f;
    m_measuredFiles.Clear();
    session.SetCalibSummaryShown(false);
    // Back to 0 rather than -1, because the header row stays in the table.
    m_rowCounter = 0;
    return true;
}

void CalibrationSummaryPage::OnIncludeCheck(wxCommandEvent &event)
{
    UpdateIncludedRow(event.GetId() - ID_CALIB_INCLUDE_FIRST);
}

// Only rows already in the table can be measured again. The row count does not change, and a
// cancelled reprint keeps the old values.
void CalibrationSummaryPage::OnReprint(wxCommandEvent &event)
{
    const int n = event.GetId() - ID_CALIB_REPRINT_FIRST;
    if (n < 0 || n >= m_rowCounter || !InRange(n))
        return;
    PrintAndMeasure(n, true);
}

void CalibrationSummaryPage::OnSaveAndQuit(wxCommandEvent & /*event*/)
{
    SaveSessionAndQuit(this);
}

// Returns to the page the first print was started from. The lambda holds the wizard pointer alone
// and does not use this page.
void CalibrationSummaryPage::BackToPrintPatches()
{
    // After the page change that may be running (a first measurement starts
    // while the wizard enters this page) has finished.
    RurirezuWizard *wizard = GetWizard();
    CallAfter([wizard] { wizard->JumpToPage(2, false); });
}

// Prints printer n's calibration page, has it measured and takes the result into the session and
// the table. A first measurement must be for the next free row, n == m_rowCounter; a reprint must
// be for an existing one. State is stored only after the dialog ends with OK, so every earlier
// return leaves the row and its file as they were.
bool CalibrationSummaryPage::PrintAndMeasure(int n, bool reprint)
{
    CMatchSession &session = CMatchSession::Instance();
    // Going back is blocked while printing and measuring. The failing exits below allow it again
    // only if nothing has been measured yet.
    GetWizard()->EnableBackButton(false);

    wxString printerId, server, calibPdf, targetFile;
    // All four session lists must have an entry at n, since the print needs the printer and its
    // PDF, and the measurement needs the chart's target file.
    const bool listed = InRange(n) && At(session.GetPrinterIds(), n, printerId) &&
                        At(session.GetServerNames(), n, server) &&
                        At(session.GetCalibPDFs(), n, calibPdf) &&
                        At(session.GetCalibChartIT8s(), n, targetFile) &&
                        (reprint ? n < m_rowCounter : n == m_rowCounter);
    if (!listed) {
        commonui::ShowMessageBox(kPrintProblem, wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        GetWizard()->EnableBackButton(m_measuredFiles.empty());
        return false;
    }
    const bool firstRun = !reprint && n == 0;

    CPatchPagePrinter &printer = CPatchPagePrinter::Instance();
    wxWindow *parent = GetParent();
    // With a warm-up page, that page is the one printed with the job properties, and the
    // calibration page follows with the saved ones. This way the second print uses the settings
    // just made and does not ask again.
    if (session.IsWarmUpPageRequiredCalibration()) {
        if (!printer.PrintWithJobProperties(parent, printerId, server,
                                            session.GetWarmUpPagesPdfCalibration(),
                                            PurposeCalibrationWarmUp, wxString(), wxString())) {
            // When the very first print does not go through, the user is taken back to the patches
            // page; with later printers or a reprint there are rows to keep, so the page stays.
            if (firstRun)
                BackToPrintPatches();
            else
                GetWizard()->EnableBackButton(m_measuredFiles.empty());
            return false;
        }
        if (!printer.PrintWithSavedProperties(printerId, calibPdf, 1, PurposeCalibration,
                                              wxString())) {
            commonui::ShowMessageBox(kPrintProblem, wxMessageBoxCaptionStr, wxOK | wxCENTRE);
            GetWizard()->EnableBackButton(m_measuredFiles.empty());
            return false;
        }
    } else if (!printer.PrintWithJobProperties(parent, printerId, server, calibPdf,
                                               PurposeCalibration, wxString(), wxString())) {
            if (firstRun)
                BackToPrintPatches();
            else
            GetWizard()->EnableBackButton(m_measuredFiles.empty());
        return false;
    }

    // The tracking id of the copy takes precedence; the session's own id is used when there is
    // none.
    wxString trackingId = session.CopyTrackingId();
    if (trackingId.empty())
        trackingId = session.GetTrackingId();
    const wxString label = _("Patch ID:") + wxT(" ") + trackingId;
    // Used as it stands when no locale has been set up.
    int languageId = 0x409;
    if (const wxLocale *locale = wxGetLocale())
        languageId = CMatchHelper::LanguageToLangId(locale->GetLanguage());

    // The dialog lives in its own block, so it is destroyed before the result is handled and
    // before any message box opens.
    int result = wxID_CANCEL;
    {
        commonui::KVTCommonMeasurementDialog dialog(
            this, wxID_ANY, kCaption, targetFile, label, wxDefaultPosition, wxSize(950, 750),
            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, kCaption, languageId, MeasureBitmap());
        dialog.CentreOnScreen(wxBOTH);
        dialog.SetInstrumentName(MeasurementInstrumentName(session.GetInstrument()));
        result = dialog.ShowModal();
    }

    // A cancelled measurement adds no row, so m_rowCounter still names this printer and the next
    // Next prints for it again.
    if (result != wxID_OK) {
        UpdateSaveAndQuit();
        GetWizard()->EnableBackButton(m_measuredFiles.empty());
        SetHint(WithName(
            _("Click \"Next\" to print and measure calibration page(s) for %s."), server));
        return false;
    }

    const wxString measured = MeasuredFileOfTarget(targetFile);
    // Has to come before the disconnect below, while the client for this printer is still in use.
    JPWrapper::Instance().ReadRippedJobSettings(printerId);
    // The client keeps five servers at most: the page holds no login.
    JPWrapper::Instance().Disconnect(printerId);
    // An Update keeps its measurements beside the saved ones until it is sent.
    if (!StoreMeasurementFile(measured, SessionWorkingFolder(session), reprint, n)) {
        commonui::ShowMessageBox(_("There was some problem in saving it8 file."),
                                 wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        GetWizard()->EnableBackButton(m_measuredFiles.empty());
        return false;
    }

    // StoreMeasurementFile has just put the new path into the session, so this is the file's final
    // place, not the one the dialog wrote to.
    wxString file = session.GetMeasurementFile();
    if (!file.EndsWith(wxT(".it8")))
        file += wxT(".it8");
    CompleteMeasuredFileHeader(file, {{wxT("MEDIA_TYPE"), session.GetMediaType(printerId)},
                                      {wxT("OUTPUT_PROFILE_ID"), session.GetOutputProfileId(printerId)},
                                      {wxT("MEAS_GOAL_DESC"), session.GetMeasGoalDesc(printerId)}});

    // A first measurement appends at n; a reprint replaces entry n, keeping one file per row.
    if (!reprint)
        m_measuredFiles.Insert(file, static_cast<size_t>(n));
    else
        m_measuredFiles[static_cast<size_t>(n)] = file;
    ReadDMax(file, n, true);

    if (reprint) {
        for (int c = 0; c < 4; ++c)
            if (m_valueTexts[c][n])
                m_valueTexts[c][n]->SetLabel(Format2(m_dmax[c][n], false));
        // New values can change which row is lowest, so the marks are worked out again, which also
        // renews m_lowest for the export.
        if (PrinterCount() == m_rowCounter)
            MarkLowestValues();
    } else {
        AddRowToTable(AddTableRow(server, Format2(m_dmax[0][n], false), Format2(m_dmax[1][n], false),
                                  Format2(m_dmax[2][n], false), Format2(m_dmax[3][n], false)));
        HintAfterRow();
    }
    UpdateSaveAndQuit();
    return true;
}

// Moves a measured file into the session's folder under its own name and registers it there. False
// means that the file was not moved and neither the latest file nor the session's list was
// changed, although the two folder settings already point to `folder`.
bool CalibrationSummaryPage::StoreMeasurementFile(const wxString &source, const wxString &folder,
                                                  bool reprint, int position)
{
    const wxString name = source.AfterLast(wxFileName::GetPathSeparator());
    CFolderSettings *settings = CFolderSettings::Instance();
    settings->SetFolder(folder, kFolderIt8WriteTo);
    settings->SetFolder(folder, kFolderIt8ReadFrom);
    wxString destination = folder;
    if (!destination.EndsWith(wxFileName::GetPathSeparator()))
        destination += wxFileName::GetPathSeparator();
    destination += name;
    // An empty folder is refused here; the destination would otherwise be the file's name directly
    // under the root.
    if (folder.empty() || !MoveMeasuredFile(source, destination))
        return false;
    settings->SetLatestIt8(destination);
    RecordMeasuredFile(destination, position);

    // A reprint does not touch the session's list. It is measured from the same target file, so it
    // takes the same name and replaces the file that the list already names.
    if (!reprint) {
        // One entry per printer: measuring position n sets entry n.
        CMatchSession &session = CMatchSession::Instance();
        wxArrayString files = session.GetCalibIT8sMeasured();
        if (position >= 0 && static_cast<size_t>(position) < files.size()) {
            files[static_cast<size_t>(position)] = destination;
            session.SetCalibIT8sMeasured(files);
        } else {
            session.InsertCalibIt8Measured(destination, files.size());
        }
    }
    return true;
}

// ---- Export ---------------------------------------------------------------

bool CalibrationSummaryPage::BuildGoalCurve(int colorant, float curve[256], float range)
{
    if (colorant < 0 || colorant > 3 || !curve)
        return false;
    const float t = kLinearEndDensity[colorant];
    // The negated form also rejects a NaN, which would pass a plain `range <= t`.
    if (!(range > t))
        return false;
    const float x0 = kLinearEndTint;
    const float s = t / x0;
    const float R = range;
    // The exponent grows with the distance between the range and the line's end at full tint, up
    // to 3. For colorant 0, s is 0.923: a range of 1.2 gives 1 + 4.8099 * 0.277 = 2.33, while 1.5
    // would give 3.77 and is cut to 3.
    float g = 1.0f + 4.8099f * (R - s);
    if (g > 3.0f)
        g = 3.0f;
    // Slope of the curve at the solid. It is limited to 10: for colorant 0 and a range of 3.5 the
    // exponent 3 gives a slope of about 12.4, so g is lowered to 9.077 * 0.675 / 2.577 = 2.38.
    const float v = s + (R - s) * g / (1.0f - x0);
    if (v > 10.0f)
        g = (10.0f - s) * (1.0f - x0) / (R - s);
    // A range below the linear slope would bend the curve down (or, with an
    // exponent below 0, without limit): the rest of the curve is straight.
    if (R <= s && g < 1.0f)
        g = 1.0f;
    for (int i = 0; i < kGoalSteps; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        if (x <= x0) {
            curve[i] = s * x;
        } else {
            const float u = (x - x0) / (1.0f - x0);
            curve[i] = s * x + (R - s) * std::pow(u, g);
        }
    }
    // Set directly so that rounding in the power term cannot move the solid away from the
    // requested range.
    curve[255] = R;
    return true;
}

// Builds the keyword, the three bytes of the UTF-8 byte order mark, the value in UTF-8 and a
// closing zero. The keyword "DESC=" with the value "Job1" takes 5 + 3 + 4 + 1 = 13 bytes. The
// buffer comes from malloc and the caller frees it; *out is null when memory ran out.
void CalibrationSummaryPage::MakeDescriptionText(const wxString &keyword, const wxString &value,
                                                 char **out)
{
    if (!out)
        return;
    const wxScopedCharBuffer key = keyword.utf8_str();
    const wxScopedCharBuffer text = value.utf8_str();
    const size_t keyLength = key.length();
    const size_t textLength = text.length();
    char *buffer = static_cast<char *>(std::malloc(keyLength + 3 + textLength + 1));
    *out = buffer;
    if (!buffer)
        return;
    std::memcpy(buffer, key.data(), keyLength);
    buffer[keyLength] = static_cast<char>(0xEF);
    buffer[keyLength + 1] = static_cast<char>(0xBB);
    buffer[keyLength + 2] = static_cast<char>(0xBF);
    if (textLength)
        std::memcpy(buffer + keyLength + 3, text.data(), textLength);
    buffer[keyLength + 3 + textLength] = '\0';
}

// Fills a measured set of 34 points or a goal set of 256 points per colorant. `values` holds the
// four colorants one after another. `set` must not own memory yet, because it is overwritten with
// zeros. On false it may be partly filled, and the pointers it got are still released by its owner
// through dset_free.
bool CalibrationSummaryPage::FillDataSet(dset &set, bool goal, const wxString &sessionName,
                                         const float perChannel[4], const std::vector<float> &values)
{
    const int points = goal ? kGoalSteps : 34;
    if (values.size() != static_cast<size_t>(4 * points))
        return false;
    std::memset(&set, 0, sizeof set);
    set.version = 0x30000;
    if (!goal) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local))
            std::strftime(set.datetime, sizeof set.datetime, "%Y%m%d%H%M%S", &local);
    }
    set.dataType = goal ? 1 : 0;
    set.description = DupText(Utf8Prefix(sessionName + (goal ? wxT("_goal") : wxT("_meas")),
                                         DSET_MAX_DESCRIPTION));
    set.dataStyle = goal ? 2 : 0;
    set.comments = DupText(Utf8Prefix(wxT("KVT LMR generated"), DSET_MAX_COMMENTS));
    set.instrument = DupText(Utf8Prefix(wxT("INSTR_GR_EYE1"), DSET_MAX_INSTRUMENT));
    set.sourceSpace = 0;
    set.measSpace = 0;
    set.measScale = goal ? 1 : 2;
    set.whitePoint[0] = 96.42f;
    set.whitePoint[1] = 100.0f;
    set.whitePoint[2] = 82.49f;
    set.username = DupText(Utf8Prefix(UserName(), DSET_MAX_USERNAME));
    set.numRepeats = 1;
    set.numSetsPerRepeat = 4;
    set.origmax = DupArray(perChannel, 4);
    set.origmax_dimension_1_size = 4;
    set.currentmax = DupArray(perChannel, 4);
    set.currentmax_dimension_1_size = 4;
    const int32_t samples[4] = {points, points, points, points};
    set.numSamplesPerSet = DupArray(samples, 4);
    set.numSamplesPerSet_dimension_1_size = 4;
    set.numSourceComponents = 1;
    set.numMeasComponents = 1;
    // Each point takes two floats, the tint and its density, colorant after colorant. In a
    // measured set, step 5 of colorant 1 is value 1 * 34 + 5 = 39, so its tint 10 / 255 goes to
    // index 78 and its density to 79. The whole array has 272 floats for a measured set and 2048
    // for a goal.
    std::vector<float> data(static_cast<size_t>(8 * points));
    const float *fractions = RampFractions();
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < points; ++k) {
            const size_t at = static_cast<size_t>(c * points + k);
            data[2 * at] = goal ? static_cast<float>(k) / 255.0f : fractions[k];
            data[2 * at + 1] = values[at];
        }
    set.data = DupArray(data.data(), data.size());
    set.data_dimension_1_size = static_cast<uint32_t>(data.size());
    const int32_t zeros[4] = {0, 0, 0, 0};
    set.numCusSplinePointsPerSet = DupArray(zeros, 4);
    set.numCusSplinePointsPerSet_dimension_1_size = 4;
    // The allocations are checked together here; a single null among them makes the set unusable.
    return set.description && set.comments && set.instrument && set.username && set.origmax &&
           set.currentmax && set.numSamplesPerSet && set.data && set.numCusSplinePointsPerSet;
}

// Shows why printer n could not be calibrated. `reason` is a finished sentence, as it is placed at
// the end of the message unchanged.
void CalibrationSummaryPage::ShowExportError(int n, const wxString &reason)
{
    CMatchSession &session = CMatchSession::Instance();
    // As the printer list shows them: the printer by its display name, the
    // server by its address.
    wxString printer, server;
    At(session.GetServerNames(), n, printer);
    At(session.GetPrinterIds(), n, server);
    if (printer.empty())
        printer = server;
    wxString message = _("The calibration of printer \"%1\" on server \"%2\" could not be created: %3");
    message.Replace(wxT("%1"), printer);
    message.Replace(wxT("%2"), server);
    message.Replace(wxT("%3"), reason);
    commonui::ShowMessageBox(message, kCaption, wxOK | wxICON_ERROR, this);
}

namespace {

// One included printer's two data sets, ready for its server.
struct PreparedPrinter
{
    // Row index in the table, which differs from the place in the prepared list when printers
    // above it are unticked.
    int position = -1;
    wxString printerId;
    dset measured{};
    dset goal{};
    PreparedPrinter() = default;
    // The two sets own raw memory that the destructor releases; a copy would release it twice.
    PreparedPrinter(const PreparedPrinter &) = delete;
    PreparedPrinter &operator=(const PreparedPrinter &) = delete;
    ~PreparedPrinter()
    {
        dset_free(&measured);
        dset_free(&goal);
    }
};

// The patch's reflectances from 380 to 730 nm by name, as fractions; false
// when a band is missing.
bool SpectrumOf(const QuirefoldPatch &patch, bool percent, SpectRecord &spectrum)
{
    std::memset(&spectrum, 0, sizeof spectrum);
    spectrum.firstWavelength = 380;
    spectrum.step = 10;
    spectrum.count = 36;
    char name[32];
    // 36 bands in steps of 10 nm: band 0 is SPECTRAL_380 and band 35 is SPECTRAL_730.
    for (int band = 0; band < 36; ++band) {
        std::snprintf(name, sizeof name, "SPECTRAL_%d", 380 + 10 * band);
        const auto it = patch.find(name);
        if (it == patch.end())
            return false;
        spectrum.samples[band] = percent ? it->second / 100.0 : it->second;
    }
    return true;
}

} // namespace

// Works in two passes: first every ticked printer's file is read, checked and turned into data
// sets, then the sets are sent one server after another. An error in the first pass returns before
// any set is sent. The caller must have all printers measured, so that m_lowest holds the common
// values. False keeps the page open.
bool CalibrationSummaryPage::ExportCalibrationMeasurements()
{
    CMatchSession &session = CMatchSession::Instance();
    const wxArrayString ids = session.GetPrinterIds();
    const wxArrayString files = session.GetCalibIT8sMeasured();
    const TargetPatchTable order = GetTargetPatchTable(TargetPatchSet::Calibration);
    if (order.count != kCalibrationPatches || !order.rows)
        return false;
    const wxString sessionName = session.GetSessionName();

    // Every included printer must reach the linear part of the goal curve
    // (a D-Max of 0 is a file that could not be read).
    const wxString colorants[4] = {_("cyan"), _("magenta"), _("yellow"), _("black")};
    for (int n = 0; n < m_rowCounter && n < kMaxPrinters && n < PrinterCount(); ++n) {
        if (!IsIncluded(n))
            continue;
        for (int c = 0; c < 4; ++c)
            if (!(m_dmax[c][n] > kLinearEndDensity[c])) {
                ShowExportError(n, wxString::Format(_("the %s D-Max of %.2f is too low to calibrate."),
                                                    colorants[c], m_dmax[c][n]));
                return false;
            }
    }

    // Owned through pointers because PreparedPrinter cannot be copied or moved; the data sets are
    // released when the list goes, on every way out.
    std::vector<std::unique_ptr<PreparedPrinter>> prepared;
    for (int n = 0; n < m_rowCounter && n < kMaxPrinters && n < PrinterCount(); ++n) {
        if (!IsIncluded(n))
            continue;
        auto printer = std::make_unique<PreparedPrinter>();
        printer->position = n;
        wxString file;
        if (!At(ids, n, printer->printerId) || !At(files, n, file)) {
            ShowExportError(n, _("its measurement is missing."));
            return false;
        }
        // An Update links each printer's new set to the session's profile
        // on its server: a printer without one is told before anything is
        // sent.
        if (session.GetWorkflowMode() == WORKFLOW_UPDATE_CALIBRATION) {
            const wxString reason = UpdateProfileProblem(printer->printerId);
            if (!reason.empty()) {
                ShowExportError(n, reason + wxT(" ") + _("Nothing was sent to any server."));
                return false;
            }
        }
        CQuirefoldBase *reader = CQuirefoldFactory::GetReaderWriter(READERWRITER_CGATS);
        if (!reader || reader->ReadChartFile(file.ToStdWstring()) != 0) {
            ShowExportError(n, _("the measured file cannot be read."));
            return false;
        }
        const std::vector<QuirefoldPatch> patches = reader->GetPatchValues();
        if (patches.size() != static_cast<size_t>(kCalibrationPatches)) {
            ShowExportError(n, wxString::Format(_("the measured file holds %d patches instead of %d."),
                                                static_cast<int>(patches.size()),
                                                kCalibrationPatches));
            return false;
        }
        // Percent or fractions: a file whose reflectances mostly exceed 1
        // holds percent.
        int counted = 0, above = 0;
        for (const QuirefoldPatch &patch : patches)
            for (const auto &[name, value] : patch)
                if (name.rfind("SPECTRAL_", 0) == 0) {
                    ++counted;
                    above += value > 1.5 ? 1 : 0;
                }
        const bool percent = counted > 0 && 2 * above >= counted;
        // Each patch of the chart has its row, found by its SAMPLE_ID
        // wherever the module wrote it; the chart's position j holds the
        // patch with id order[j] (1..136).
        wxString chart;
        At(session.GetCalibChartIT8s(), n, chart);
        const MeasuredRowsMatch match =
            MatchMeasuredRows(ChartFileOfTarget(chart).ToStdWstring(), file.ToStdWstring());
        if (match.code != MEASURED_ROWS_OK ||
            match.rowOfPatch.size() != static_cast<size_t>(kCalibrationPatches)) {
            wxString reason = _("the measured file \"%1\" does not fit the patches of its chart. %2");
            reason.Replace(wxT("%1"), wxFileName(file).GetFullName());
            reason.Replace(wxT("%2"), match.code != MEASURED_ROWS_OK
                                          ? MeasuredRowsReason(match)
                                          : wxString(_("Its chart is not the calibration page.")));
            ShowExportError(n, reason);
            return false;
        }
        // Reorders the rows by patch id so that index p is colorant p / 34 and step p % 34. If the
        // chart's position 0 holds id 40, the row measured there goes to index 39, which is step 5
        // of colorant 1.
        std::vector<const QuirefoldPatch *> canonical(kCalibrationPatches, nullptr);
        for (int j = 0; j < kCalibrationPatches; ++j)
            canonical[static_cast<size_t>(order.rows[j].id - 1)] =
                &patches[static_cast<size_t>(match.rowOfPatch[static_cast<size_t>(j)])];
        std::vector<float> ramps(4 * 34);
        bool complete = true;
        for (int p = 0; p < kCalibrationPatches && complete; ++p) {
            SpectRecord spectrum;
            if (!canonical[static_cast<size_t>(p)] ||
                !SpectrumOf(*canonical[static_cast<size_t>(p)], percent, spectrum)) {
                complete = false;
                break;
            }
            const int colorant = p / 34;
            const ColorQuadruple density = theColorMath.GetDensityFromSpectral(2, spectrum);
            // Each patch is printed in one colorant, so only that colorant's density is kept out
            // of the four.
            ramps[static_cast<size_t>(p)] = static_cast<float>(density.v[colorant]);
        }
        if (!complete) {
            ShowExportError(n, _("the measured file lacks reflectances from 380 to 730 nm."));
            return false;
        }
        float dmax[4], ranges[4];
        std::vector<float> goalValues(4 * kGoalSteps);
        for (int c = 0; c < 4; ++c) {
            dmax[c] = m_dmax[c][n];
            // The lowest density in the ramp stands for the paper. That is usually step 0, but a
            // slightly lower reading at a light step is taken instead, so no point of the ramp
            // lies below it.
            float paper = ramps[static_cast<size_t>(c * 34)];
            for (int k = 1; k < 34; ++k)
                if (ramps[static_cast<size_t>(c * 34 + k)] < paper)
                    paper = ramps[static_cast<size_t>(c * 34 + k)];
            // The solid that every ticked printer can reach, less this printer's own paper: a
            // common D-Max of 1.42 over paper of 0.08 leaves a range of 1.34. The goals therefore
            // end at the same absolute density even on different papers.
            ranges[c] = m_lowest[c] - paper;
            if (!BuildGoalCurve(c, goalValues.data() + c * kGoalSteps, ranges[c])) {
                ShowExportError(n, wxString::Format(
                                       _("the common %s D-Max of %.2f leaves a density range of "
                                         "%.2f above the paper, too low to calibrate."),
                                       colorants[c], m_lowest[c], ranges[c]));
                return false;
            }
        }
        // The measured set carries the printer's own D-Max values, while the goal set carries the
        // ranges its curves end at.
        if (!FillDataSet(printer->measured, false, sessionName, dmax, ramps) ||
            !FillDataSet(printer->goal, true, sessionName, ranges, goalValues)) {
            ShowExportError(n, _("out of memory."));
            return false;
        }
        prepared.push_back(std::move(printer));
    }

    char *description = nullptr;
    MakeDescriptionText(wxT("DESC="), sessionName, &description);
    if (!description)
        return false;
    const bool update = session.GetWorkflowMode() == WORKFLOW_UPDATE_CALIBRATION;
    // Both lists are indexed by printer position, so printers left out stay false. The loop above
    // stopped at PrinterCount(), which keeps the positions within the size.
    std::vector<bool> sent(static_cast<size_t>(PrinterCount()), false);
    std::vector<bool> placed(sent.size(), false);
    bool ok = true;
    for (const auto &printer : prepared) {
        JPWrapper &client = JPWrapper::Instance();
        // The new set and temporary profile first; the previous ones go only
        // once their successors exist, so a refused creation loses nothing.
        const wxString previousSet = session.GetCalibSetId(printer->printerId);
        const wxString previousProfile = session.GetTempProfile(printer->printerId);
        wxString created;
        const int rc = client.CreateTempProfileWithMeasurements(
            printer->printerId, &printer->measured, &printer->goal, description, 1, created);
        // The previous set and temporary profile may be missing: not an error.
        if (rc == 0)
            client.DeleteReplacedTempProfileAndMeasurements(printer->printerId, previousSet,
                                                            previousProfile);
        // Done before the result is looked at, so a refused printer does not keep its connection
        // either.
        client.Disconnect(printer->printerId);
        // Sending stops at the first refusal. Printers served before it keep their new sets, and
        // their marks in `sent` let an Update save exactly those.
        if (rc != 0) {
            ShowExportError(printer->position, RefusedReason(rc, printer->printerId));
            ok = false;
            break;
        }
        sent[static_cast<size_t>(printer->position)] = true;
        // The server holds the Update's calibration: the printer's new
        // charts and measurement replace the saved ones.
        if (update)
            placed[static_cast<size_t>(printer->position)] = PromoteUpdateFiles(printer->position);
    }
    std::free(description);
    if (update) {
        // The saved session changes for the printers whose servers took
        // the Update, and only then; the printers left out keep their
        // files and entries.
        if (ok)
            session.SetCalibWorkflowDone(true);
        if (!SaveSentUpdate(session, sent, placed, ok))
            commonui::ShowMessageBox(SessionNotSavedMessage(), kCaption, wxOK | wxICON_ERROR, this);
        // The staging is finished only after a complete Update; after a refusal it is still needed
        // for the printers not yet sent.
        if (ok)
            FinishUpdateStaging(session);
    }
    return ok;
}

// Returns why an Update cannot link to the printer's output profile, or an empty string when it
// can. It contacts the server, but only to look the profile up.
wxString CalibrationSummaryPage::UpdateProfileProblem(const wxString &printerId)
{
    const wxString profile = CMatchSession::Instance().GetOutputProfile(printerId);
    if (profile.empty())
        return _("the session has no output profile on this server to link its new calibration "
                 "to; leave the printer out of this Update.");
    JPWrapper &client = JPWrapper::Instance();
    const int found = client.HasOutputProfile(printerId, profile);
    client.Disconnect(printerId);
    // Zero means that the server answered without having the profile, a negative value that it
    // gave no answer; the user can act on these in different ways, so they get separate texts.
    if (found == 0)
        return wxString::Format(_("the session's output profile \"%s\" is no longer on the "
                                  "server, so its new calibration cannot be linked to it."),
                                profile);
    if (found < 0)
        return _("the server cannot be reached.");
    return wxString();
}

// Turns the result of a refused creation into text for ShowExportError. Apart from -2, where parts
// of the new sets remain on the server, each text ends by saying that the previous calibration is
// unchanged.
wxString CalibrationSummaryPage::RefusedReason(int rc, const wxString &printerId)
{
    const wxString unchanged = _("Its previous calibration data sets and profiles are unchanged.");
    const wxString profile = CMatchSession::Instance().GetOutputProfile(printerId);
    switch (rc) {
    case -2:
        return _("the server did not accept the calibration data sets. Its previous calibration "
                 "data sets and profiles are unchanged, but parts of the new ones could not be "
                 "removed from it.");
    case -3:
        return wxString::Format(_("the session's output profile \"%s\" is not on the server, so "
                                  "the new calibration data sets could not be linked to it and "
                                  "were removed again."),
                                profile) +
               wxT(" ") + unchanged;
    case -4:
        // The profile is named only in an Update that has one; otherwise the text speaks of a
        // profile in general.
        return (profile.empty() || CMatchSession::Instance().GetWorkflowMode() !=
                                       WORKFLOW_UPDATE_CALIBRATION
                    ? wxString(_("the server accepted the calibration data sets but refused to "
                                 "link them to a profile; they were removed again."))
                    : wxString::Format(_("the server accepted the calibration data sets but "
                                         "refused to link them to the output profile \"%s\"; "
                                         "they were removed again."),
                                       profile)) +
               wxT(" ") + unchanged;
    default:
        return _("the server did not accept the calibration data sets.") + wxT(" ") + unchanged;
    }
}

// Replaces printer n's saved charts and measurement with the staged ones, once its server has
// taken them. False means that the saved files could not be replaced; the export passes this on
// through `placed`, while the printer still counts as sent.
bool CalibrationSummaryPage::PromoteUpdateFiles(int n)
{
    CMatchSession &session = CMatchSession::Instance();
    wxString file, reason;
    if (n < 0 || PromoteUpdatePrinter(session, static_cast<size_t>(n), file, reason))
        return true;
    // The staged files stay where they are, and the staging folder with
    // them: nothing of the new calibration is lost.
    const wxString staging = session.GetUpdateStagingFolder();
    // Set before the message is shown, since the message names the folder as the place where the
    // new files remain.
    session.SetKeepUpdateStaging(true);
    wxString printer;
    At(session.GetServerNames(), n, printer);
    wxString message = _("The new calibration of printer \"%1\" was sent, but \"%2\" could not be "
                         "replaced: %3. The new charts and measurements are kept in \"%4\".");
    message.Replace(wxT("%1"), printer);
    message.Replace(wxT("%2"), file);
    message.Replace(wxT("%3"), reason);
    message.Replace(wxT("%4"), staging);
    commonui::ShowMessageBox(message, kCaption, wxOK | wxICON_ERROR, this);
    return false;
}

} // namespace norvane
