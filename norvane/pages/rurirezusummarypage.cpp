/*
 * Prints a profiling chart for one printer after another, has it measured in a dialog and lists
 * the dE figures in a table. m_rowCounter counts the data rows and is therefore also the index of
 * the next printer; the row widgets, m_taken, m_measuredFiles and the session's lists share that
 * index. OnLeavePage(true) on an unfinished table enters the page again, which starts
 * PrintAndMeasure for the next row. A new measurement goes through StoreMeasurementFile,
 * TakeMeasurement, ShowFiguresOf and AddDataRow in that order. A resumed session rebuilds its rows
 * from stored files instead.
 */
#include "norvane/pages/rurirezusummarypage.h"
#include "norvane/pages/summaryheader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/bitmaps.h"
#include "common-ui/embedded.h"
#include "common-ui/linktext.h"
#include "common-ui/measuredlg.h"
#include "common-ui/messagebox.h"
#include "common-ui/programstart.h"
#include "common-ui/staticbitmap.h"
#include "common-ui/uiutils.h"
#include "colour-math/app/measuredrows.h"
#include "engine/brain/datapath.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/measuredrowstext.h"
#include "norvane/core/patchpageprinter.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/suitelauncher.h"
#include "norvane/pages/sessionsave.h"
#include "norvane/patches/cgatstarget.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/ZARovidez/zarovidez.h"

namespace norvane {

namespace {

const wxChar kCaption[] = wxT("Halvo Norvane");
const wxChar kPrintProblem[] = wxT("There was some problem when printing from JP");
const wxChar kInspectorFile[] = wxT("Halvo Quessel.exe");
constexpr int kPageKindProfiling = 2;

// The controller's variation texts are written with a point whatever the
// locale.
double ValueOf(const wxString &text)
{
    // The result of the conversion is not looked at, so a text without a number counts as 0.0.
    double value = 0.0;
    text.ToCDouble(&value);
    return value;
}

// The item of `list` at `index`, or false when the list is too short.
bool At(const wxArrayString &list, int index, wxString &out)
{
    // The sign is tested before the cast, since a negative index would turn into a huge size_t. On
    // false `out` keeps its old value, which is an empty string for the callers here.
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return false;
    out = list[static_cast<size_t>(index)];
    return true;
}

// `text` with its first "%s" replaced by `name`.
wxString WithName(wxString text, const wxString &name)
{
    // Plain replacement instead of formatting, so percent signs inside the name stay ordinary
    // text.
    text.Replace(wxT("%s"), name, false);
    return text;
}

// Only the width changes: a bitmap of 400 by 58 becomes 200 by 58. An invalid bitmap stays
// invalid, so the caller can test the result and put a plain ground in its place.
wxBitmap ScaledToWidth(const wxBitmap &bitmap, int width)
{
    if (!bitmap.IsOk())
        return wxBitmap();
    wxImage image = bitmap.ConvertToImage();
    image.Rescale(width, image.GetHeight(), wxIMAGE_QUALITY_NORMAL);
    return wxBitmap(image);
}

wxBitmap HelpBitmap()
{
    const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("InspectImages", "MeasureHelp.png");
    if (!file)
        return wxBitmap();
    return CUGetBitmapFromMemory(file->data, file->size);
}

} // namespace

// Makes the inspect images available to wxXmlResource from memory. The order matters: the handlers
// come first, then the files are placed in the memory file system, and only then is the resource
// file loaded from there. The once flag lets every page call this without registering anything
// twice.
void InitInspectImages()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);
        if (!wxFileSystem::HasHandlerForPath(wxT("memory:")))
            wxFileSystem::AddHandler(new wxMemoryFSHandler);
        const char *const files[] = {"Inspect1.png", "Inspect2.png", "Inspect3.png",
                                     "InspectImages.xrc"};
        for (const char *name : files) {
            const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("InspectImages", name);
            // Leaving here skips the load of the resource file, and since the call still counts as
            // done, later calls do not try again.
            if (!file)
                return;
            wxMemoryFSHandler::AddFile(wxString::Format(wxT("InspectImages/%s"), name), file->data,
                                       file->size);
        }
        wxXmlResource::Get()->Load(wxT("memory:InspectImages/InspectImages.xrc"));
    });
}

// Gives the name shown in the measurement dialog. Codes 0 and 2 share a name, as do 1 and 3; a
// code without a case, such as 7, gives "Other".
wxString MeasurementInstrumentName(int code)
{
    switch (code) {
    case 0:
    case 2:
        return wxT("KVT TR-110");
    case 1:
    case 3:
        return wxT("KVT TR-220");
    case 4:
        return wxT("X-Rite i1iO/i1iO2");
    case 5:
        return wxT("X-Rite i1iSis XL");
    case 6:
        return wxT("X-Rite i1iSis");
    case 17:
        return wxT("KonicaMinolta FD-5BT");
    default:
        return wxT("Other");
    }
}

wxString MeasuredFileOfTarget(const wxString &targetFile)
{
    // Only the ".it8" extension goes: a name such as "srv.local" or
    // "10.0.0.5" keeps its dots.
    wxString base = targetFile;
    // The comparison is made in lower case but the name keeps its own: "srv.local.IT8" becomes
    // "srv.local_WithXYZData.it8", and "srv.local" becomes the same.
    if (base.Lower().EndsWith(wxT(".it8")))
        base.RemoveLast(4);
    return base + wxT("_WithXYZData") + wxT(".it8");
}

wxString ChartFileOfTarget(const wxString &targetFile)
{
    // A name that already exists as a file is taken as it stands, whatever its extension.
    // Otherwise "srv.local" becomes "srv.local.it8". An empty name stays empty and does not turn
    // into a bare extension.
    if (targetFile.empty() || wxFileExists(targetFile) || targetFile.Lower().EndsWith(wxT(".it8")))
        return targetFile;
    return targetFile + wxT(".it8");
}

// Fills in header values that are still empty: a keyword followed by a tab or space and "" gets
// the given text between the quotes, while a value already present does not match and is kept. The
// file is read whole, changed in memory and replaced by rename, so a failure on the way returns
// false and leaves the old content in place.
bool CompleteMeasuredFileHeader(const wxString &path,
                                const std::vector<std::pair<wxString, wxString>> &values)
{
    // A regular file only: a named pipe or a device would block or never
    // end the read.
    wxString text;
    {
        char *bytes = nullptr;
        size_t size = 0;
        // A nonzero result means failure. After success the buffer belongs to this function and is
        // released with free once the text has been copied from it.
        if (brain_ReadDataFile(path.fn_str(), SIZE_MAX - 1, &bytes, &size) != 0)
            return false;
        text = wxString(bytes, wxConvAuto(), size);
        std::free(bytes);
    }
    // Covers an empty file as well as bytes that could not be decoded; writing on would replace
    // the file with nothing.
    if (text.empty())
        return false;
    // Keyword and value are separated by a tab, or by a space in files of
    // measurement modules that write it so.
    for (const auto &[keyword, value] : values)
        for (const wxChar *separator : {wxT("\t"), wxT(" ")})
            text.Replace(keyword + separator + wxT("\"\""),
                         keyword + separator + wxT("\"") + CgatsQuotedText(value) + wxT("\""), true);

    // A file nobody may write is left as it is; the new text goes to a
    // temporary file beside it that replaces the file only when complete.
    const std::string target(path.fn_str());
    struct stat info {};
    // The mode bits are tested besides access because access grants the superuser writing even to
    // a file with no write bit set.
    if (stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target.c_str(), W_OK) != 0)
        return false;
    std::string temporary = target + ".XXXXXX";
    // mkstemp writes the chosen name into the string itself, so `temporary` names the real file
    // from here on. It lies in the directory of the target, which keeps the later rename within
    // one file system.
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const wxScopedCharBuffer bytes = text.utf8_str();
    // mkstemp creates the file for its owner alone, so the permission bits of the target are
    // carried over before the replacement.
    bool ok = fchmod(fd, info.st_mode & 07777) == 0;
    size_t done = 0;
    // write may accept fewer bytes than offered, so `done` moves on by what was taken. With 1000
    // bytes and a first write of 600, the second pass offers the remaining 400.
    while (ok && done < bytes.length()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.length() - done);
        // An interrupted call has written nothing and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, because a loop without progress would not end.
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // The data reaches the disk before the rename, so that a crash cannot leave the target's name
    // on an incomplete file.
    ok = ok && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after an earlier
    // failure. An error it reports also prevents the rename.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temporary.c_str(), target.c_str()) == 0;
    // After a failure the temporary file is still there under its own name and would otherwise
    // stay beside the target.
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

// Returns the index of the row to be marked, or -1 when no row has figures. For "", "1.5", "3.2"
// and "2" the empty row is passed over and the result is 2.
int FindHighestRow(const wxArrayString &values)
{
    // Rows without figures (measurements that could not be integrated) are
    // never marked.
    int marked = -1;
    float maximum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty())
            continue;
        const double value = ValueOf(values[i]);
        // The test for a negative `marked` lets the first row with figures count whatever its
        // value, so a column holding only zeros is marked as well.
        if (marked < 0 || value > maximum) {
            marked = static_cast<int>(i);
            maximum = static_cast<float>(value);
        }
    }
    return marked;
}

// Returns false only when the session file was not saved; the wizard then stays open and the
// session is not flagged as saved and quit.
bool SaveSessionAndQuit(wxWindow *page)
{
    CMatchSession &session = CMatchSession::Instance();
    if (!SaveSessionFile(page))
        return false;
    wxString message =
        _("Norvane work has been saved. To resume, open the Halvo Norvane module and select \"%s\".");
    message.Replace(wxT("%s"), session.GetSessionName(), false);
    commonui::ShowMessageBox(message, kCaption, wxOK, page);
    session.SetSavedAndQuit(true);
    // The flag is set before this call because Close runs the close handlers at once, and they may
    // look at it. The argument false allows a handler to refuse, and the result here is true even
    // then.
    if (page && page->GetParent())
        page->GetParent()->Close(false);
    return true;
}

// ---- The page -------------------------------------------------------------

RurirezuSummaryPage::RurirezuSummaryPage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex)
{
    // The images must be registered before CreateInspectBitmaps asks the XRC resource for Inspect1
    // to Inspect3.
    InitInspectImages();
    // -1 stands for a table without its header row. Adding the header in CreateControls raises it
    // to 0, the index of the first data row.
    m_rowCounter = -1;
    CreateInspectBitmaps();
}

// Builds the normal, hover and pressed faces of the inspect button, in that order in
// m_inspectFaces. CreateControls hands them to the button, so they have to exist before it runs.
void RurirezuSummaryPage::CreateInspectBitmaps()
{
    wxBitmap highlight = ScaledToWidth(LoadResourceBitmap(wxT("Dravok::HighlightBG")), 200);
    wxBitmap pressed = ScaledToWidth(LoadResourceBitmap(wxT("Dravok::HighlightPressed")), 200);
    // Without the frame's images the faces keep their size on a plain ground.
    if (!highlight.IsOk())
        highlight = wxBitmap(wxImage(200, 58));
    if (!pressed.IsOk())
        pressed = wxBitmap(wxImage(200, 58));
    wxWindow *wizard = GetParent() ? GetParent() : this;
    // An empty text drawn at the highlight's size gives a plain ground, so the normal face has the
    // same base size as the hover face.
    const wxBitmap normal =
        commonui::DrawTextBitmap(highlight.GetSize(), wxDefaultPosition, wizard->GetFont(),
                                 wxString(), *wxBLACK, 0, 0);
    const wxString label = _("Inspect Measurements...");
    // Silences wxWidgets' log until the end of the function, so an image that cannot be loaded
    // brings up no error message.
    wxLogNull quiet;
    m_inspectFaces[0] = commonui::MakeLabelledBitmap(
        wizard, normal, wxXmlResource::Get()->LoadBitmap(wxT("Inspect1")), label, wxPoint(0, 0));
    m_inspectFaces[1] = commonui::MakeLabelledBitmap(
        wizard, highlight, wxXmlResource::Get()->LoadBitmap(wxT("Inspect2")), label, wxPoint(0, 0));
    m_inspectFaces[2] = commonui::MakeLabelledBitmap(
        wizard, pressed, wxXmlResource::Get()->LoadBitmap(wxT("Inspect3")), label, wxPoint(-1, -1));
}

// Builds the fixed part of the page; data rows are added later by AddDataRow. It needs the button
// faces from the constructor, and the table sizer must exist before AddDataRow can add to it.
void RurirezuSummaryPage::CreateControls()
{
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_mainSizer->SetMinSize(530, 650);

    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(*wxWHITE);

    // The title and the session row.
    const SummaryHeader header =
        AddSummaryHeader(m_panel, m_mainSizer, ID_SUMMARY_TITLE, _("Summary"));
    m_titleText = header.title;
    m_sessionText = header.session;

    m_mainSizer->AddSpacer(50);

    // The table: header row, a line, then one row per measured printer.
    m_summaryTable = new wxBoxSizer(wxVERTICAL);
    // The header row has to be the first one made: it sets the column widths that the data rows
    // copy and moves m_rowCounter from -1 to 0.
    m_summaryTable->Add(AddSummaryRow(false, _("Server name"), _("dE average"), _("dE maximum")),
                        0, wxLEFT, 40);
    m_summaryTable->AddSpacer(5);
    m_summaryTable->Add(new wxStaticLine(m_panel, wxID_ANY, wxDefaultPosition, wxSize(340, -1),
                                         wxLI_HORIZONTAL),
                        0, wxLEFT, 40);
    m_summaryTable->AddSpacer(2);
    m_mainSizer->Add(m_summaryTable, 0, 0, 0);

    m_mainSizer->AddSpacer(30);
    m_mainSizer->Add(new wxStaticText(m_panel, wxID_ANY, _("* Highest dE value per printer.")), 0,
                     wxLEFT, 40);
    m_mainSizer->AddSpacer(30);
    m_mainSizer->Add(new wxStaticText(m_panel, wxID_ANY,
                                      _("To resume measuring at a later time, click \"Save and Quit\".")),
                     0, wxLEFT, 40);
    m_mainSizer->AddSpacer(10);
    m_saveAndQuitButton = new wxButton(m_panel, ID_SAVE_AND_QUIT, _("Save and Quit"));
    m_mainSizer->Add(m_saveAndQuitButton, 0, wxLEFT, 40);
    m_mainSizer->AddSpacer(30);

    m_inspectButton = new commonui::KVTStaticBitmap(m_panel, ID_INSPECT_BUTTON, m_inspectFaces[0],
                                                    wxDefaultPosition, wxDefaultSize,
                                                    wxBORDER_NONE, wxT("kvtStaticBitmap"));
    m_inspectButton->SetLabel(wxT("InspectBtn"));
    m_inspectButton->SetCursor(wxCursor(wxCURSOR_HAND));
    m_inspectButton->SetHoverBitmap(m_inspectFaces[1]);
    m_inspectButton->SetPressedBitmap(m_inspectFaces[2]);
    m_inspectButton->SetBackgroundColour(wxColour(240, 240, 240));
    m_mainSizer->Add(m_inspectButton, 0, wxLEFT, 20);

    m_panel->SetSizer(m_mainSizer);

    wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
    m_bottomBorder = new BottomBorder(m_panel, wxID_ANY);
    m_bottomBorder->SetMinSize(wxSize(-1, 100));
    m_bottomBorder->SetMaxSize(wxSize(-1, 100));
    bottom->Add(m_bottomBorder, 1, wxALL | wxALIGN_BOTTOM, 0);
    m_mainSizer->Add(bottom, 1, wxEXPAND);
    // SetHint does nothing without the bottom border, so this comes after its creation.
    SetHint(_("Click \"Next\" print and measure calibration pages."));

    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(m_panel, 0, wxEXPAND | wxALL, 0);
    SetSizerAndFit(pageSizer);
    pageSizer->SetSizeHints(this);

    // The handlers sit on the panel because button events travel up from child windows. Reprint
    // links made later inside their row panels are reached this way without a binding of their
    // own, and the id range covers kMaxRows of them.
    m_panel->Bind(wxEVT_BUTTON, &RurirezuSummaryPage::OnViewMeasurements, this, ID_INSPECT_BUTTON);
    m_panel->Bind(wxEVT_BUTTON, &RurirezuSummaryPage::OnSaveAndQuit, this, ID_SAVE_AND_QUIT);
    m_panel->Bind(wxEVT_BUTTON, &RurirezuSummaryPage::OnPrinterButton, this, ID_REPRINT_FIRST,
                  ID_REPRINT_FIRST + kMaxRows - 1);
}

// Builds one table row at index m_rowCounter and returns its panel, which the caller still has to
// put into the table. A data row also records its widgets under that index so that later steps can
// relabel or remove them. When there is no room for another data row the result is null and
// nothing has changed.
wxPanel *RurirezuSummaryPage::AddSummaryRow(bool dataRow, const wxString &first,
                                            const wxString &second, const wxString &third)
{
    if (dataRow && !InRange(m_rowCounter))
        return nullptr;
    // The header at -1 and the even rows are white and the odd rows grey, so the first data row is
    // white and the second grey.
    const wxColour background = (m_rowCounter == -1 || m_rowCounter % 2 == 0)
                                    ? *wxWHITE
                                    : wxColour(230, 230, 230);
    auto *row = new wxPanel(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxBORDER_NONE | wxTAB_TRAVERSAL);
    row->SetBackgroundColour(background);
    row->SetMinSize(wxSize(450, 20));
    if (dataRow)
        m_rowPanels[m_rowCounter] = row;

    auto *sizer = new wxBoxSizer(wxHORIZONTAL);
    auto *firstText = new wxStaticText(row, wxID_ANY, first);
    firstText->SetMinSize(wxSize(150, -1));
    firstText->SetLabel(commonui::FitTextWithToolTip(first, firstText, 150));
    sizer->Add(firstText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    auto *secondText = new wxStaticText(row, wxID_ANY, second);
    secondText->SetMinSize(wxSize(80, -1));
    sizer->Add(secondText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    auto *thirdText = new wxStaticText(row, wxID_ANY, third);
    thirdText->SetMinSize(wxSize(80, -1));
    sizer->Add(thirdText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    if (dataRow) {
        // The value cells line up with the header's.
        secondText->SetMinSize(wxSize(m_valueColumnWidth[0], -1));
        thirdText->SetMinSize(wxSize(m_valueColumnWidth[1], -1));
        m_averageTexts[m_rowCounter] = secondText;
        m_maximumTexts[m_rowCounter] = thirdText;
        // The row is coded in the link's id as its distance from ID_REPRINT_FIRST; OnPrinterButton
        // subtracts it again.
        auto *link = new commonui::HyperLink(row, ID_REPRINT_FIRST + m_rowCounter, _("Reprint"), 2,
                                             ID_REPRINT_FIRST + m_rowCounter);
        link->SetMinSize(wxSize(150, -1));
        sizer->Add(link, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
        m_reprintLinks[m_rowCounter] = link;
    } else {
        wxFont bold = firstText->GetFont();
        bold.SetWeight(wxFONTWEIGHT_BOLD);
        // The bold header texts are not narrower than their labels.
        for (wxStaticText *text : {firstText, secondText, thirdText}) {
            // The old minimum is read before the font changes, and the label is measured after it.
            // A column with minimum 80 and a bold label 95 wide gets 95; a label 60 wide leaves it
            // at 80.
            const int minimum = text->GetMinSize().x;
            text->SetFont(bold);
            text->InvalidateBestSize();
            text->SetMinSize(wxSize(std::max(minimum, text->GetTextExtent(text->GetLabel()).x), -1));
        }
        // Kept for the data rows, whose cells would otherwise be narrower than a header widened by
        // its bold label.
        m_valueColumnWidth[0] = secondText->GetMinSize().x;
        m_valueColumnWidth[1] = thirdText->GetMinSize().x;
    }
    row->SetSizer(sizer);
    // Comes last because everything above uses the counter as the index of the row being built.
    ++m_rowCounter;
    return row;
}

// Adds the row for `server` at the end of the table. `row` must equal m_rowCounter and be in
// range, and ShowFiguresOf must have filled its values, since they are read here for the cell
// texts.
void RurirezuSummaryPage::AddDataRow(const wxString &server, int row)
{
    wxPanel *panel = AddSummaryRow(true, server, m_averageValues[row], m_maximumValues[row]);
    if (!panel)
        return;
    m_summaryTable->Add(panel, 0, wxLEFT, 40);
    // This spacer belongs to the row: OnLeavePage removes it together with the panel.
    m_summaryTable->AddSpacer(5);
    m_summaryTable->Layout();
    m_mainSizer->Layout();
    Layout();
}

// Shows the row with the highest value of a column in bold with a star and resets the others. It
// can be repeated after every reprint because the labels are built afresh from `values`, which
// never carry the star.
void RurirezuSummaryPage::MarkColumn(wxStaticText *const *texts, const wxString *values)
{
    // Limits the loops to the size of the arrays; a counter of -1 gives no passes at all.
    const int rows = std::min(m_rowCounter, kMaxRows);
    wxArrayString column;
    for (int i = 0; i < rows; ++i)
        column.Add(values[i]);
    const int marked = FindHighestRow(column);
    for (int i = 0; i < rows; ++i) {
        if (!texts[i])
            continue;
        wxFont font = texts[i]->GetFont();
        font.SetWeight(i == marked ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        texts[i]->SetFont(font);
        // The other rows get a space in place of the star, so that their figures begin at about
        // the same position.
        texts[i]->SetLabel((i == marked ? wxT("*") : wxT(" ")) + values[i]);
    }
}

void RurirezuSummaryPage::MarkHighestValues()
{
    MarkColumn(m_averageTexts, m_averageValues);
    MarkColumn(m_maximumTexts, m_maximumValues);
}

void RurirezuSummaryPage::SetHint(const wxString &text)
{
    // The hint is optional: without the border or its text window the call is silently dropped.
    if (!m_bottomBorder || !m_bottomBorder->GetHintText())
        return;
    m_bottomBorder->GetHintText()->SetLabel(wxString());
    m_bottomBorder->GetHintText()->SetLabel(text);
}

// Tells the user what to do next, judged by the number of rows, so it has to follow AddDataRow.
// While printers remain it names the next one. Once every server has a row it marks the highest
// values and asks for a reprint of the first refused row, or sends the user on when there is none.
void RurirezuSummaryPage::HintForNextPrinter()
{
    CMatchSession &session = CMatchSession::Instance();
    if (session.GetServerNamesCalset().size() == static_cast<size_t>(m_rowCounter)) {
        MarkHighestValues();
        for (int r = 0; r < m_rowCounter && InRange(r); ++r) {
            if (m_taken[r])
                continue;
            wxString server;
            At(session.GetServerNamesCalset(), r, server);
            SetHint(WithName(
                _("Click \"Reprint\" to print and measure the profiling page(s) of %s again."), server));
            return;
        }
        SetHint(_("Click \"Next\" to set profile settings."));
        return;
    }
    wxString server;
    At(session.GetServerNames(), m_rowCounter, server);
    SetHint(WithName(_("Click \"Next\" to print and measure profiling page(s) for %s."), server));
}

// True only when there is a measured file for every server and no row was refused. The count alone
// is not enough, because a refused measurement keeps its row and its place in m_measuredFiles.
bool RurirezuSummaryPage::AllRowsTaken() const
{
    if (CMatchSession::Instance().GetServerNamesCalset().size() != m_measuredFiles.size())
        return false;
    for (int r = 0; r < m_rowCounter && InRange(r); ++r)
        if (!m_taken[r])
            return false;
    return true;
}

void RurirezuSummaryPage::UpdateNextButton()
{
    const bool complete =
        CMatchSession::Instance().GetServerNamesCalset().size() == m_measuredFiles.size();
    // Next stays enabled while printers remain, since it starts the next measurement. With three
    // servers and two files it is enabled even if a row was refused; with three files and one
    // refused row it is disabled until a reprint of that row is taken.
    GetWizard()->EnableNextButton(!complete || AllRowsTaken());
}

// Saving and inspecting need at least one measured file. The buttons are tested for null because
// CreateControls makes them.
void RurirezuSummaryPage::EnableResultButtons()
{
    const bool any = !m_measuredFiles.empty();
    if (m_saveAndQuitButton)
        m_saveAndQuitButton->Enable(any);
    if (m_inspectButton)
        m_inspectButton->Enable(any);
}

bool RurirezuSummaryPage::OnEnterPage(bool forward)
{
    CMatchSession &session = CMatchSession::Instance();
    GetWizard()->ShowBackButton(true);
    if (m_sessionText)
        m_sessionText->SetLabel(session.GetSessionName());
    // Only a forward entry prints or rebuilds anything.
    if (!forward)
        return false;
    // A resumed session with stored measurements gets its rows back without printing. The shown
    // flag, set below and after each finished measurement, keeps a later entry from adding the
    // same rows again.
    if (session.GetWorkflowMode() == WORKFLOW_RESUME_MEASURING && !session.IsRurirezuSummaryShown() &&
        !session.IsRurirezuWorkflowDone() && !session.GetRurirezuIT8sMeasured().empty()) {
        GetWizard()->EnableBackButton(true);
        RebuildFromSession();
        session.SetRurirezuSummaryShown(true);
        return true;
    }
    // The number of rows so far is the index of the printer whose turn it is.
    return PrintAndMeasure(m_rowCounter, false);
}

// Repeats for each stored file what PrintAndMeasure does after its dialog: import, check, figures,
// row and hint. Nothing is printed and the session's list of measured files is only read.
void RurirezuSummaryPage::RebuildFromSession()
{
    CMatchSession &session = CMatchSession::Instance();
    CProfilingController &controller = CProfilingController::Instance();
    const wxArrayString measured = session.GetRurirezuIT8sMeasured();
    const wxArrayString servers = session.GetServerNamesCalset();
    for (size_t i = 0; i < measured.size(); ++i) {
        // The counter is read anew in each pass because AddDataRow moves it on.
        const int r = m_rowCounter;
        wxString server;
        // Stored files beyond the last server or the last possible row are left out.
        if (!InRange(r) || !At(servers, r, server))
            break;
        const wxString &f = measured[i];
        // The controller is emptied once, before the first file, so that it holds only the files
        // of this table.
        if (r == 0) {
            controller.Clear();
            controller.ClearCurrentFile();
        }
        CFolderSettings::Instance()->SetLatestIt8(f);
        session.SetHasMeasurementFile(true);
        session.SetMeasurementFile(f);
        const wxString m = session.GetMeasurementFile();
        const bool imported = controller.ImportMeasurementFile(m);
        controller.SetCurrentMeasurementFile(m);
        // FillSessionFromMeasurement is the left operand so that it is called even when the import
        // failed.
        const bool integrated = controller.FillSessionFromMeasurement(this) && imported;
        // A stored file is checked as a new measurement is.
        const bool taken = TakeMeasurement(r, m, integrated);
        ShowFiguresOf(r, taken ? controller.FindFileInfo(f) : MeasurementFileInfo());
        // A refused file is listed too. The list has to keep one entry per row, because its size
        // is compared with the number of servers.
        m_measuredFiles.Insert(f, static_cast<size_t>(r));
        AddDataRow(server, r);
        HintForNextPrinter();
    }
    EnableResultButtons();
    UpdateNextButton();
}

// Decides whether row `r` may be used and records it in m_taken. A file that was integrated must
// also match the rows of its chart; if it does not, the user is told why. A refused file is taken
// out of the controller again.
bool RurirezuSummaryPage::TakeMeasurement(int r, const wxString &file, bool integrated)
{
    bool taken = integrated;
    if (taken) {
        wxString chart;
        // Without a chart for this row the name stays empty and is passed on like that to the
        // comparison.
        At(CMatchSession::Instance().GetRurirezuChartIT8s(), r, chart);
        const MeasuredRowsMatch match =
            MatchMeasuredRows(ChartFileOfTarget(chart).ToStdWstring(), file.ToStdWstring());
        if (match.code != MEASURED_ROWS_OK) {
            commonui::ShowMessageBox(MeasuredRowsMessage(file, match),
                                     _("Measurement file cannot be imported"),
                                     wxOK | wxICON_EXCLAMATION, this);
            taken = false;
        }
    }
    if (!taken)
        CProfilingController::Instance().RemoveFile(file);
    if (InRange(r))
        m_taken[r] = taken;
    return taken;
}

// Going forward either finishes the page or starts the next printer without leaving it. Going back
// discards all rows and measurements and jumps to another page. The result is true only when every
// server is measured and every row taken.
bool RurirezuSummaryPage::OnLeavePage(bool forward)
{
    CMatchSession &session = CMatchSession::Instance();
    if (forward) {
        if (session.GetServerNamesCalset().size() == m_measuredFiles.size()) {
            // A refused measurement makes no profile: its row is measured
            // again first.
            if (!AllRowsTaken()) {
                UpdateNextButton();
                return false;
            }
            // Set before saving, so that the save already sees the workflow as done.
            session.SetRurirezuWorkflowDone(true);
            SaveSessionFile(this);
            return true;
        }
        // The rows measured so far are saved before the next print begins. Entering the page again
        // then prints and measures the next row, and false keeps the wizard here.
        SaveSessionFile(this);
        OnEnterPage(true);
        return false;
    }

    // Runs over every slot and not just the rows in use, so all values and flags return to their
    // starting state.
    for (int r = 0; r < kMaxRows; ++r) {
        if (m_rowPanels[r]) {
            // The row goes with the spacer placed after it.
            const wxSizerItemList &items = m_summaryTable->GetChildren();
            int index = 0;
            for (wxSizerItem *item : items) {
                if (item->GetWindow() == m_rowPanels[r])
                    break;
                ++index;
            }
            // Once the panel is detached, its spacer moves up to the same index. The header, the
            // line and their two spacers take 0 to 3, so the first row is at 4 with its spacer at
            // 5; after Detach the spacer is at 4 and is removed there.
            m_summaryTable->Detach(m_rowPanels[r]);
            if (index < static_cast<int>(m_summaryTable->GetItemCount()) &&
                m_summaryTable->GetItem(static_cast<size_t>(index))->IsSpacer())
                m_summaryTable->Remove(index);
            m_summaryTable->Layout();
            m_mainSizer->Layout();
            Layout();
            // Detach only takes the panel out of the sizer. Destroying it also destroys the texts
            // and the link inside, which is why their pointers are cleared below.
            m_rowPanels[r]->Destroy();
        }
        m_rowPanels[r] = nullptr;
        m_averageTexts[r] = nullptr;
        m_maximumTexts[r] = nullptr;
        m_reprintLinks[r] = nullptr;
        m_averageValues[r] = wxT("0.0");
        m_maximumValues[r] = wxT("0.0");
        m_taken[r] = false;
    }
    // The session's list of measured files follows the page's rows.
    m_measuredFiles.Clear();
    session.SetRurirezuIT8sMeasured(wxArrayString());
    session.SetRurirezuWorkflowDone(false);
    // Back to 0 and not to -1, because the header row stays in the table.
    m_rowCounter = 0;
    session.SetCalibWorkflowDone(true);
    // UpdateNextButton may have disabled Next because of a refused row, and the state would carry
    // over to the page jumped to.
    GetWizard()->EnableNextButton(true);
    GetWizard()->JumpToPage(2, false);
    return false;
}

void RurirezuSummaryPage::OnPrinterButton(wxCommandEvent &event)
{
    const int row = event.GetId() - ID_REPRINT_FIRST;
    // An id without an existing row is ignored.
    if (row < 0 || row >= m_rowCounter || !InRange(row))
        return;
    PrintAndMeasure(row, true);
}

// Prints the chart of row `r`, has it measured and enters the result. A new row must be the next
// one, a reprint must name an existing row. False means that printing failed or the dialog was
// cancelled, and the rows are then unchanged. A refused measurement still returns true, since its
// row exists and can be reprinted.
bool RurirezuSummaryPage::PrintAndMeasure(int r, bool reprint)
{
    CMatchSession &session = CMatchSession::Instance();
    GetWizard()->EnableBackButton(false);

    wxString printerId, server, chartPdf, targetFile;
    // The chain also fills the four strings, stopping at the first list that is too short. With
    // two rows present, a reprint may name row 0 or 1 and a new measurement only row 2.
    const bool listed = InRange(r) && At(session.GetPrinterIdsCalset(), r, printerId) &&
                        At(session.GetServerNamesCalset(), r, server) &&
                        At(session.GetRurirezuPDFs(), r, chartPdf) &&
                        At(session.GetRurirezuChartIT8s(), r, targetFile) &&
                        (!reprint || r < m_rowCounter) && (reprint || r == m_rowCounter);
    if (!listed) {
        commonui::ShowMessageBox(kPrintProblem, wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        return false;
    }
    const wxString warmUpPdf = session.GetWarmUpPagesPdfRurirezu();
    const int warmUpCount = session.GetNumWarmUpPagesRurirezu();

    CPatchPagePrinter &printer = CPatchPagePrinter::Instance();
    // Warm-up pages go out before the chart, and if they cannot be printed the chart is not sent.
    if (session.IsWarmUpPageRequiredRurirezu() &&
        !printer.PrintWithSavedProperties(printerId, warmUpPdf, warmUpCount, kPageKindProfiling,
                                          wxString())) {
        commonui::ShowMessageBox(kPrintProblem, wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        return false;
    }
    if (!printer.PrintWithSavedProperties(printerId, chartPdf, 1, kPageKindProfiling, wxString())) {
        commonui::ShowMessageBox(kPrintProblem, wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        return false;
    }
    commonui::ShowMessageBox(_("Profiling job has been submitted."), kCaption, wxOK, this);

    const wxString label = _("Patch ID:") + wxT(" ") + session.CopyTrackingId();
    // Used when wxWidgets has no locale set.
    int languageId = 0x409;
    if (const wxLocale *locale = wxGetLocale())
        languageId = CMatchHelper::LanguageToLangId(locale->GetLanguage());

    int result = wxID_CANCEL;
    {
        commonui::KVTCommonMeasurementDialog dialog(
            this, wxID_ANY, kCaption, targetFile, label, wxDefaultPosition, wxSize(950, 750),
            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, kCaption, languageId, HelpBitmap());
        dialog.CentreOnScreen(wxBOTH);
        dialog.SetInstrumentName(MeasurementInstrumentName(session.GetInstrument()));
        result = dialog.ShowModal();
    }

    // Nothing has been stored at this point, so the same row can be tried again. Going back is
    // offered only while there is no measurement that it would discard.
    if (result != wxID_OK) {
        const bool none = m_measuredFiles.empty();
        if (m_saveAndQuitButton)
            m_saveAndQuitButton->Enable(!none);
        GetWizard()->EnableBackButton(none);
        if (m_inspectButton)
            m_inspectButton->Enable(!none);
        SetHint(WithName(
            _("Click \"Next\" to print and measure profiling page(s) for %s."), server));
        return false;
    }

    CServerClient::Instance().ReadRippedJobSettings(printerId);
    CProfilingController &controller = CProfilingController::Instance();
    // The first new row begins a fresh set in the controller; a reprint of row 0 must keep the
    // files of the other rows.
    if (!reprint && r == 0) {
        controller.Clear();
        controller.ClearCurrentFile();
    }
    const bool integrated =
        StoreMeasurementFile(MeasuredFileOfTarget(targetFile), GetSessionDataFolder(), reprint);

    wxString m = session.GetMeasurementFile();
    if (!m.EndsWith(wxT(".it8")))
        m += wxT(".it8");
    // Done after the import and without looking at the result: a header that could not be
    // completed does not refuse the measurement.
    CompleteMeasuredFileHeader(m, {{wxT("MEDIA_TYPE"), session.GetMediaType(printerId)},
                                   {wxT("OUTPUT_PROFILE_ID"), session.GetOutputProfileId(printerId)},
                                   {wxT("MEAS_GOAL_DESC"), session.GetMeasGoalDesc(printerId)}});

    const bool taken = TakeMeasurement(r, m, integrated);
    ShowFiguresOf(r, taken ? controller.FindFileInfo(m) : MeasurementFileInfo());

    if (reprint) {
        // The new figures are set without a star. When all rows exist, HintForNextPrinter below
        // marks the column again, since the highest value may now be in another row.
        if (m_averageTexts[r])
            m_averageTexts[r]->SetLabel(m_averageValues[r]);
        if (m_maximumTexts[r])
            m_maximumTexts[r]->SetLabel(m_maximumValues[r]);
        if (session.GetServerNamesCalset().size() == static_cast<size_t>(m_rowCounter))
            HintForNextPrinter();
    } else {
        // Here `r` equals the number of rows, so this appends. A reprint needs no entry because
        // its file name comes from the same target and is already listed.
        m_measuredFiles.Insert(m, static_cast<size_t>(r));
        AddDataRow(server, r);
        HintForNextPrinter();
    }
    EnableResultButtons();
    UpdateNextButton();
    session.SetRurirezuSummaryShown(true);
    return true;
}

// Changes only the stored texts. A new row reads them when AddDataRow builds it, while a reprint
// has to copy them to the labels itself.
void RurirezuSummaryPage::ShowFiguresOf(int r, const MeasurementFileInfo &info)
{
    m_averageValues[r] = info[MeasurementFileInfo::AverageVariation];
    m_maximumValues[r] = info[MeasurementFileInfo::MaxVariation];
}

// Makes the file the session's current measurement and imports it. Returns true only if both the
// import and the filling of the session succeeded. For a new row it must run before the file
// enters m_measuredFiles, which is expected to hold just the earlier rows.
bool RurirezuSummaryPage::StoreMeasurementFile(const wxString &file, const wxString &folder,
                                               bool reprint)
{
    CFolderSettings *settings = CFolderSettings::Instance();
    settings->SetFolder(folder, kFolderIt8WriteTo);
    settings->SetFolder(folder, kFolderIt8ReadFrom);
    settings->SetLatestIt8(file);

    CMatchSession &session = CMatchSession::Instance();
    session.SetHasMeasurementFile(true);
    session.SetMeasurementFile(file);
    const wxString m = session.GetMeasurementFile();

    CProfilingController &controller = CProfilingController::Instance();
    // The earlier measurement of this row has the same name and is taken out before the new one is
    // imported.
    if (reprint)
        controller.RemoveFile(m);
    const bool imported = controller.ImportMeasurementFile(m);
    controller.SetCurrentMeasurementFile(m);
    const bool integrated = controller.FillSessionFromMeasurement(this) && imported;
    if (!reprint) {
        // The session's list follows the page's rows: the files of the rows
        // before this one, then this row's file. What an earlier pass left
        // at this position or after it goes.
        wxArrayString files;
        const size_t row = static_cast<size_t>(std::max(m_rowCounter, 0));
        for (size_t i = 0; i < row && i < m_measuredFiles.size(); ++i)
            files.Add(m_measuredFiles[i]);
        // With row 1, page files "a" and a session list of "a", "b", "c" from an earlier pass, the
        // new list is "a" and this file.
        files.Add(m);
        session.SetRurirezuIT8sMeasured(files);
    }
    return integrated;
}

// Opens the inspector in one of two states: a profile source with no import done shows the current
// file, and finished imports without a profile source are first turned into temporary profiles. In
// the other two combinations nothing happens.
void RurirezuSummaryPage::OnViewMeasurements(wxCommandEvent & /*event*/)
{
    CProfilingController &controller = CProfilingController::Instance();
    if (controller.IsProfileSource() && !controller.IsImportDone()) {
        LaunchInspector(controller.GetCurrentFileInfo()[MeasurementFileInfo::Path]);
        return;
    }
    if (!controller.IsProfileSource() && controller.IsImportDone()) {
        wxArrayString paths;
        if (!controller.CreateTempProfiles(this, paths))
            return;
        // One path per line with the switch last: two profiles give "a", "b" and "/tview" on three
        // lines.
        wxString text;
        for (const wxString &path : paths)
            text += path + wxT("\n");
        text += wxT("/tview");
        LaunchInspector(text);
    }
}

// Puts the inspector's program name on a line of its own before `text`, so callers pass only the
// files and switches. If the start fails, the user gets a message and the page stays as it is.
void RurirezuSummaryPage::LaunchInspector(const wxString &text)
{
    if (!LaunchSuiteModule(kModuleProfileInspection, wxString(kInspectorFile) + wxT("\n") + text,
                           true))
        commonui::ShowMessageBox(
            commonui::ProgramNotStartedText(SuiteModuleProgram(kModuleProfileInspection)),
            kCaption, wxOK | wxICON_ERROR, this);
}

void RurirezuSummaryPage::OnSaveAndQuit(wxCommandEvent & /*event*/)
{
    SaveSessionAndQuit(this);
}

} // namespace norvane
