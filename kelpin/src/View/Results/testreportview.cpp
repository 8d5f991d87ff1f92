/*
 * Shows the result of one verification test as a dialog and hands the same result to the label or
 * report printing. The test number m_test drives everything: it indexes the parallel tables of
 * names, objectives and help pages and selects the line table from which AddRows builds RowCell
 * panels. Each value row judges itself against expected value plus tolerance while it is built.
 * The constructor only prepares fonts and texts, so CreateControls has to run after it and with
 * m_test already set.
 */
#include "kelpin/src/View/Results/testreportview.h"

#include <algorithm>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "common-ui/linktext.h"
#include "common-ui/preferences.h"
#include "common-ui/staticbitmap.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/toleranceset.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/texthelpers.h"
#include "kelpin/src/View/Results/testresultspage.h"
#include "kelpin/src/View/viewservices.h"
#include "platform/Scrivane/scrivane.h"

namespace kelpin {

// ---------------------------------------------------------------- RowCell

RowCell::RowCell(wxWindow *parent, int kind, const wxString &label, const wxString &second, const wxString &third)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_label(label), m_second(second),
      m_third(third), m_parent(parent), m_kind(kind)
{
    // BuildRow reads the members once, so they must all be set in the initialiser list; changing
    // one later does not alter the row on screen.
    BuildRow();
}

RowCell::RowCell(wxWindow *parent, int kind, const wxString &label, float expected, float tolerance, float measured)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_label(label),
      m_floatExpected(expected), m_floatMeasured(measured), m_floatTolerance(tolerance), m_parent(parent),
      m_kind(kind)
{
    BuildRow();
}

RowCell::RowCell(wxWindow *parent, int kind, const wxString &label, int expected, int tolerance, int measured)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_label(label),
      m_intExpected(expected), m_intMeasured(measured), m_intTolerance(tolerance), m_parent(parent), m_kind(kind)
{
    BuildRow();
}

RowCell::~RowCell() = default;

// Lays out the row from left to right: texts first, then, if there is an expected number, the
// verdict icon and the values. The value -1 stands for "no value" throughout, so an expected
// number of exactly -1 cannot be shown.
void RowCell::BuildRow()
{
    // Folds negative measurements into the one marker that the verdict below tests for. Without
    // this, a measured -0.3 would lie below expected plus tolerance and pass; as -1 it fails.
    if (m_floatMeasured < 0.0f && m_floatMeasured != -1.0f)
        m_floatMeasured = -1.0f;
    if (m_intMeasured < 0 && m_intMeasured != -1)
        m_intMeasured = -1;

    auto *sizer = new wxBoxSizer(wxHORIZONTAL);
    const bool header = m_kind == ROW_SECTION_HEADER || m_kind == ROW_COLUMN_HEADER;
    const bool columnHeader = m_kind == ROW_COLUMN_HEADER;
    const wxFont headerFont = MakeDialogFont(8, wxFONTWEIGHT_BOLD);
    // The width is only the starting size of the text; the header font is applied before the item
    // joins the sizer, so the layout measures the bold text.
    auto addText = [&](const wxString &text, int width, int flags, int border) {
        auto *item = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxSize(width, -1));
        if (header)
            item->SetFont(headerFont);
        sizer->Add(item, 0, flags, border);
    };

    // Stands in for the label column of the value rows, so that the headings begin to the right of
    // it.
    if (columnHeader)
        sizer->AddSpacer(180);
    if (!m_label.empty())
        addText(m_label, columnHeader ? 135 : 180, wxLEFT, 3);
    // The two-space text is a placeholder for a heading that is not wanted. It gets a left border
    // of 80 instead of 100, so the next heading starts at about 180 + 80 + 70 + 10 = 340 rather
    // than 360.
    if (!m_second.empty())
        addText(m_second, columnHeader ? 70 : 180, wxLEFT, columnHeader && m_second == wxT("  ") ? 80 : 100);
    if (!m_third.empty())
        addText(m_third, columnHeader ? 70 : 180, wxLEFT, 10);

    // The integer pair has priority; the float pair is looked at only when the integer expectation
    // is -1. With both at -1 the row has texts only and m_state is not touched here.
    if (m_intExpected == -1) {
        if (m_floatExpected != -1.0f) {
            m_expectedText = wxString::Format(wxT("%2.1f"), m_floatExpected);
            m_measuredText = wxString::Format(wxT("%2.1f"), m_floatMeasured);
            // The limit is one-sided and inclusive: with expected 2.0 and tolerance 1.0, a
            // measured 3.0 passes and so does 0.5. The unrounded values are compared, so 3.04
            // fails although it is displayed as "3.0".
            m_state = (m_floatTolerance + m_floatExpected >= m_floatMeasured && m_floatMeasured != -1.0f)
                          ? ROW_STATE_PASS
                          : ROW_STATE_FAIL;
        }
    } else {
        m_expectedText = wxString::Format(wxT("%i"), m_intExpected);
        m_measuredText = wxString::Format(wxT("%i"), m_intMeasured);
        // The same rule as for floats: expected 2 and tolerance 1 accept a measured 3 and reject
        // 4, and a missing measurement fails whatever the tolerance is.
        m_state = (m_intTolerance + m_intExpected >= m_intMeasured && m_intMeasured != -1) ? ROW_STATE_PASS
                                                                                              : ROW_STATE_FAIL;
    }

    if (m_state != ROW_STATE_NONE) {
        const bool measuredOnly = m_kind == ROW_MEASURED_ONLY;
        // The spacings differ so that the measured numbers end up near their heading. After the
        // label (3 + 180) a measured-only row places its number at 90 + 6 + 20 + 30 more, about
        // 329; a row with both numbers places it at about 364.
        sizer->AddSpacer(measuredOnly ? 90 : 50);
        m_icon = new commonui::KVTStaticBitmap(
            this, wxID_ANY, LoadXrcBitmap(m_state == ROW_STATE_PASS ? wxT("Pellith::Pass") : wxT("Pellith::Error")));
        m_icon->SetMinSize(wxSize(20, -1));
        sizer->Add(m_icon, 0, wxLEFT, 6);
        if (!measuredOnly) {
            auto *expected = new wxStaticText(this, wxID_ANY, m_expectedText);
            // A minimum of 25 keeps the measured column aligned for short numbers, while a longer
            // number widens its own row instead of being cut off.
            expected->SetMinSize(wxSize(std::max(25, expected->GetBestSize().x), -1));
            sizer->Add(expected, 0, wxLEFT, 30);
        } else {
            // The stored text is dropped as well, so the member holds only what the row displays.
            m_expectedText.clear();
        }
        sizer->Add(new wxStaticText(this, wxID_ANY, m_measuredText), 0, wxLEFT, measuredOnly ? 30 : 50);
    } else {
        m_expectedText.clear();
        m_measuredText.clear();
    }
    SetSizer(sizer);
}

// --------------------------------------------------------- TestReportView

wxBEGIN_EVENT_TABLE(TestReportView, commonui::KVTCommonDlg)
    EVT_BUTTON(ID_REPORT_HELP, TestReportView::OnHelp)
    EVT_MENU(ID_REPORT_HELP_COMMAND, TestReportView::OnHelp)
    EVT_INIT_DIALOG(TestReportView::OnInitDialog)
    EVT_BUTTON(ID_REPORT_VIEW_MEASUREMENTS, TestReportView::OnViewMeasurements)
    EVT_BUTTON(ID_REPORT_PRINT_LABEL, TestReportView::OnPrintLabel)
    EVT_BUTTON(ID_REPORT_CREATE_REPORT, TestReportView::OnCreateReport)
wxEND_EVENT_TABLE()

namespace {

// Indexed by test number, in the same order as kObjectives and kHelpPages, so a new test needs an
// entry at the same position in all three. wxTRANSLATE only marks the text for the catalogue; the
// lookup happens in LoadTestTexts.
const char *const kTestNames[7] = {
    wxTRANSLATE("CMYK Theoretical Verification"),
    wxTRANSLATE("RGB Theoretical Verification"),
    wxTRANSLATE("CMYK Verification"),
    wxTRANSLATE("RGB Verification"),
    wxTRANSLATE("Output Profile"),
    wxTRANSLATE("Printer Consistency"),
    wxTRANSLATE("Measurement Device"),
};

// The first line feed matters to the layout: CreateControls puts the text before it beside the
// "Objective:" label and the rest below. A translation has to keep it, or the whole objective
// lands on the label's line.
const char *const kObjectives[7] = {
    wxTRANSLATE("verify how accurately the printer is expected to match\nthe simulated CMYK standard. A printer "
                "performing exactly as described\nby the output profile would produce the following results."),
    wxTRANSLATE("verify how accurately the printer is expected to match\nthe simulated RGB standard. A printer "
                "performing exactly as described\nby the output profile would produce the following results."),
    wxTRANSLATE("verify how accurately the printer matches the simulated\nCMYK standard."),
    wxTRANSLATE("verify how accurately the printer matches the simulated\nRGB standard."),
    wxTRANSLATE("verify how accurately the printer matches the output\nprofile used by the Halvo color management."),
    wxTRANSLATE("verify the printer stability by measuring two prints\nwith identical color bars rotated."),
    wxTRANSLATE("verify the instrument stability by measuring the same\ncolor bar twice."),
};

const char *const kHelpPages[7] = {
    "CMYKexpect.html", "RGBexpect.html", "CMYKmatch.html", "RGBmatch.html",
    "OutputProfile.html", "PrintRepeat.html", "DeviceRepeat.html",
};

// One line of a report table: a section header (label only) or a value row.
struct Line
{
    // When this is set, AddRows uses none of the other fields. Headers and labels are looked up in
    // the catalogue at run time and appear as written here when it has no entry for them.
    const char *header;    // a section header when set
    const char *label;     // value row label
    int valueSlot;         // slot of the value in the records
    int toleranceId;       // preference id of the tolerance, or 0
    int toleranceSlot;     // else the expected record's tolerance slot
    int kind;              // row kind, 0 for no row
    int border;            // 0 both sides by kind, 1 left only (15)
};

// Tests 0 and 2 (kind for test 4 in the second table).
const Line kCmykLines[] = {
    {"dE", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Average all patches", 10, 2004, 0, 4, 0},
    {nullptr, "Maximum all patches", 12, 2005, 0, 4, 0},
    {nullptr, "Maximum dE solids", 20, 2006, 0, 4, 0},
    {"Solids", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Paper white", 22, 2007, 0, 4, 0},
    {"Primaries", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Cyan", 24, 2008, 0, 4, 0},
    {nullptr, "Magenta", 26, 2008, 0, 4, 0},
    {nullptr, "Yellow", 28, 2008, 0, 4, 0},
    {nullptr, "Black", 30, 2008, 0, 4, 0},
    {"Secondaries", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Red", 33, 2009, 0, 4, 0},
    {nullptr, "Green", 35, 2009, 0, 4, 0},
    {nullptr, "Blue", 37, 2009, 0, 4, 0},
    {"Neutrals", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Maximum dH (CMYK)", 40, 2010, 0, 4, 1},
    {"Chromaticness difference", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Average dCh / dF (CMYK)", 47, 2011, 0, 4, 1},
    {nullptr, "Maximum dCh / dF (CMYK)", 49, 2012, 0, 4, 1},
    {"NPDC dL", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Maximum (Black)", 51, 2013, 0, 4, 1},
    {nullptr, "Average (Black)", 53, 2014, 0, 4, 1},
    {nullptr, "Maximum (CMY)", 55, 2015, 0, 4, 1},
    {nullptr, "Average (CMY)", 57, 2016, 0, 4, 1},
};

// The last two rows have no preference id, so their tolerance comes from the expected record:
// "Average dH" reads its value from slot 42 and its tolerance from slot 41.
const Line kOutputLines[] = {
    {"dE", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Average all patches", 10, 2004, 0, 3, 0},
    {nullptr, "Maximum all patches", 12, 2005, 0, 3, 0},
    {"Solids", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Paper white", 22, 2007, 0, 3, 0},
    {"Primaries", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Cyan", 24, 2008, 0, 3, 0},
    {nullptr, "Magenta", 26, 2008, 0, 3, 0},
    {nullptr, "Yellow", 28, 2008, 0, 3, 0},
    {"Secondaries", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Red", 33, 2009, 0, 3, 0},
    {nullptr, "Green", 35, 2009, 0, 3, 0},
    {nullptr, "Blue", 37, 2009, 0, 3, 0},
    {"Neutrals", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Black", 30, 0, 31, 3, 0},
    {nullptr, "Average dH", 42, 0, 41, 3, 0},
};

// Shared by both RGB tests. The values sit in slots 62 to 84, apart from those of the CMYK table,
// and the three primaries share one tolerance preference, as do the three secondaries.
const Line kRgbLines[] = {
    {"dE", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Average all patches", 62, 2018, 0, 4, 0},
    {nullptr, "Maximum all patches", 64, 2019, 0, 4, 0},
    {"solids", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Paper white", 66, 2020, 0, 4, 0},
    {"Primaries", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Red", 68, 2021, 0, 4, 0},
    {nullptr, "Green", 70, 2021, 0, 4, 0},
    {nullptr, "Blue", 72, 2021, 0, 4, 0},
    {"Secondaries", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Cyan", 75, 2022, 0, 4, 0},
    {nullptr, "Magenta", 77, 2022, 0, 4, 0},
    {nullptr, "Yellow", 79, 2022, 0, 4, 0},
    {"Neutrals", nullptr, 0, 0, 0, 0, 0},
    {nullptr, "Black", 82, 2023, 0, 4, 0},
    {nullptr, "Average dH", 84, 2024, 0, 4, 0},
};

// Without a header line these rows follow the column headings directly.
const Line kPrinterLines[] = {
    {nullptr, "Average dE", 5, 2002, 0, 3, 0},
    {nullptr, "Maximum dE", 7, 2003, 0, 3, 0},
};

const Line kDeviceLines[] = {
    {nullptr, "Average dE", 1, 2000, 0, 3, 0},
    {nullptr, "Maximum dE", 3, 2001, 0, 3, 0},
};

// Takes the length from the array type, so lines can be added to a table without updating a count.
// The returned pointer stays valid because the tables have static storage.
template <std::size_t N> std::pair<const Line *, std::size_t> Table(const Line (&lines)[N])
{
    return {lines, N};
}

} // namespace

TestReportView::TestReportView(wxWindow *parent)
    : commonui::KVTCommonDlg(parent, wxID_ANY, wxT("Halvo Kelpin"), wxDefaultPosition, wxSize(405, 523),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    m_smallBold = MakeDialogFont(8, wxFONTWEIGHT_BOLD);
    m_largeBold = MakeDialogFont(10, wxFONTWEIGHT_BOLD);
    // Has to happen before CreateControls, which takes the heading and the objective from these
    // arrays.
    LoadTestTexts();
    SetBackgroundColour(*wxWHITE);
}

TestReportView::~TestReportView() = default;

void TestReportView::LoadTestTexts()
{
    for (int test = 0; test < 7; ++test) {
        // Translated once per dialog with the catalogue active at that moment; a later language
        // change does not reach a dialog that already exists.
        m_names[test] = wxGetTranslation(kTestNames[test]);
        m_objectives[test] = wxGetTranslation(kObjectives[test]);
    }
}

wxString TestReportView::GetHelpPage() const
{
    // The check guards the array index; any other test number gets the general results page.
    if (m_test >= 0 && m_test <= 6)
        return kHelpPages[m_test];
    return wxT("KLPResults.html");
}

void TestReportView::CreateControls()
{
    // An m_test outside 0 to 6 borrows the heading and objective of test 0. AddRows works with
    // m_test itself and then adds no lines.
    const int test = m_test >= 0 && m_test <= 6 ? m_test : 0;
    auto *dialogSizer = new wxBoxSizer(wxVERTICAL);
    dialogSizer->SetMinSize(-1, -1);

    m_reportPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    m_reportPanel->SetBackgroundColour(*wxWHITE);
    auto *report = new wxBoxSizer(wxVERTICAL);
    m_reportPanel->SetSizer(report);

    auto *name = new wxStaticText(m_reportPanel, wxID_ANY, m_names[test]);
    name->SetFont(m_largeBold);
    report->Add(name);

    report->AddSpacer(5);
    auto *serverLine = new wxBoxSizer(wxHORIZONTAL);
    auto *serverLabel = new wxStaticText(m_reportPanel, wxID_ANY, _("Server/Printer:") + wxT(" "));
    serverLabel->SetFont(m_smallBold);
    serverLine->Add(serverLabel, 0, wxALIGN_CENTER_VERTICAL);
    serverLine->Add(new wxStaticText(m_reportPanel, wxID_ANY, CVerifySession::Instance().GetServerName()), 0,
                    wxALIGN_CENTER_VERTICAL);
    report->Add(serverLine);

    report->AddSpacer(5);
    const wxString objective = m_objectives[test];
    // Splits at the first line feed only; further ones stay in the second text, which then spans
    // several lines.
    const int lineBreak = objective.Find('\n');
    auto *objectiveLine = new wxBoxSizer(wxHORIZONTAL);
    auto *objectiveLabel = new wxStaticText(m_reportPanel, wxID_ANY, _("Objective:") + wxT(" "));
    objectiveLabel->SetFont(m_smallBold);
    objectiveLine->Add(objectiveLabel);
    objectiveLine->Add(
        new wxStaticText(m_reportPanel, wxID_ANY, lineBreak == wxNOT_FOUND ? objective : objective.Left(lineBreak)));
    report->Add(objectiveLine);
    // A line feed at the very end would leave nothing for the second control, so none is created.
    if (lineBreak != wxNOT_FOUND && lineBreak + 1 < static_cast<int>(objective.length()))
        report->Add(new wxStaticText(m_reportPanel, wxID_ANY, objective.Mid(lineBreak + 1)));

    report->AddSpacer(5);
    // The link carries the id that the event table binds to OnViewMeasurements, so the two have to
    // change together.
    report->Add(new commonui::HyperLink(m_reportPanel, wxID_ANY, _("View measurements in Halvo Pellith."), 1,
                                        ID_REPORT_VIEW_MEASUREMENTS));
    report->AddSpacer(15);

    const bool matching = test == TEST_CMYK_MATCHING || test == TEST_RGB_MATCHING;
    // Only the two matching tests name the expected column. The others pass two spaces rather than
    // an empty string, because RowCell skips an empty text and the "Measured" heading would move
    // left.
    report->Add(new RowCell(m_reportPanel, ROW_COLUMN_HEADER, wxString(),
                            matching ? _("Expected") : wxString(wxT("  ")), _("Measured")),
                0, wxEXPAND);
    report->AddSpacer(10);
    AddRows(report);
    report->AddSpacer(matching ? 5 : 20);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(m_reportPanel, ID_REPORT_PRINT_LABEL, _("Print Label"), wxDefaultPosition,
                              wxSize(120, 25)),
                 0, wxALIGN_CENTER_VERTICAL);
    buttons->AddSpacer(20);
    buttons->Add(new wxButton(m_reportPanel, ID_REPORT_CREATE_REPORT, _("Create Report"), wxDefaultPosition,
                              wxSize(120, 25)),
                 0, wxALIGN_CENTER_VERTICAL);
    report->Add(buttons, 0, wxLEFT, 10);

    dialogSizer->Add(m_reportPanel, 0, wxALL, 10);
    dialogSizer->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);

    auto *bar = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    const wxColour barColour(84, 84, 84);
    bar->SetBackgroundColour(barColour);
    auto *barSizer = new wxBoxSizer(wxHORIZONTAL);
    m_helpButton = new commonui::KVTStaticBitmap(bar, ID_REPORT_HELP, LoadXrcBitmap(wxT("Pellith::Help")));
    m_helpButton->SetFrame(true);
    m_helpButton->SetBackgroundColour(barColour);
    barSizer->Add(m_helpButton, 0, wxALL, 5);
    barSizer->AddSpacer(330);
    // With wxID_CANCEL the dialog's standard handling closes it, for the button as well as for the
    // Escape key, so the event table has no entry for it.
    m_closeButton = new wxButton(bar, wxID_CANCEL, _("Close"));
    barSizer->Add(m_closeButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    bar->SetSizer(barSizer);
    dialogSizer->Add(bar, 0, wxEXPAND);

    SetSizer(dialogSizer);
    // Fits the dialog to its content and makes that its minimum size, replacing the size given in
    // the constructor. It has to follow the last addition to the sizer.
    dialogSizer->SetSizeHints(this);
    m_closeButton->SetDefault();
    m_closeButton->SetFocus();
}

void TestReportView::AddRows(wxSizer *sizer)
{
    CVerificationEngine &engine = CVerificationEngine::Instance();
    const int test = m_test;
    // Two records meet in each row: the one of this test gives the measured values, and that of
    // test 1 for the two RGB tests, or of test 0 for the rest, gives the expected ones. Both are
    // read at the same slot.
    const CToleranceSet *measured = engine.GetTestResult(test);
    const CToleranceSet *expected =
        engine.GetTestResult(test == TEST_RGB_THEORETICAL || test == TEST_RGB_MATCHING ? 1 : 0);
    // Without either record the dialog still opens, with its headings and buttons but no lines.
    if (!measured || !expected)
        return;
    commonui::CPreferences &preferences = commonui::CPreferences::Instance();

    std::pair<const Line *, std::size_t> table;
    switch (test) {
    case 0: case 2: table = Table(kCmykLines); break;
    case 4: table = Table(kOutputLines); break;
    case 1: case 3: table = Table(kRgbLines); break;
    case 5: table = Table(kPrinterLines); break;
    case 6: table = Table(kDeviceLines); break;
    default: return;
    }
    bool first = true;
    for (std::size_t i = 0; i < table.second; ++i) {
        const Line &line = table.first[i];
        if (line.header) {
            if (!first)
                sizer->AddSpacer(10);
            // Only the "Primaries" header outside tests 1 and 3 gets 15 on both sides; other
            // headers get 10 on the left. The comparison uses the untranslated text, so it works
            // in any language.
            const bool primaries = wxString(line.header) == wxT("Primaries") && test != 1 && test != 3;
            sizer->Add(new RowCell(m_reportPanel, ROW_SECTION_HEADER, wxGetTranslation(line.header), wxString(),
                                   wxString()),
                       0, wxEXPAND | (primaries ? wxLEFT | wxRIGHT : wxLEFT), primaries ? 15 : 10);
            // Extra space separates a header from what precedes it, so the very first line of a
            // table goes without.
            first = false;
            continue;
        }
        first = false;
        // A tolerance from the preferences is read when the row is built, so a later change there
        // does not alter rows already on screen.
        const float tolerance = line.toleranceId ? preferences.GetTolerance(line.toleranceId)
                                                 : expected->GetSlot(line.toleranceSlot);
        // The row is a child of m_reportPanel, so the sizer passed in has to be the one that lays
        // out that panel.
        auto *row = new RowCell(m_reportPanel, line.kind, wxGetTranslation(line.label),
                                expected->GetSlot(line.valueSlot), tolerance, measured->GetSlot(line.valueSlot));
        if (line.border == 1)
            sizer->Add(row, 0, wxEXPAND | wxLEFT, 15);
        else if (line.kind == ROW_MEASURED_ONLY)
            sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 30);
        else
            sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 15);
    }
}

void TestReportView::OnHelp(wxCommandEvent &)
{
    ShowHelpTopic(GetHelpPage());
}

void TestReportView::OnInitDialog(wxInitDialogEvent &event)
{
    wxAcceleratorEntry entries[2];
    // Accelerators arrive as menu commands, which is why the help key has its own id with an
    // EVT_MENU entry beside the button's; both lead to OnHelp.
    entries[0].Set(wxACCEL_NORMAL, WXK_F1, ID_REPORT_HELP_COMMAND);
    entries[1].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, ID_REPORT_HELP_COMMAND);
    SetAcceleratorTable(wxAcceleratorTable(2, entries));
    // Lets the default handling of the event run too, which transfers the initial data to the
    // controls.
    event.Skip();
}

void TestReportView::OnViewMeasurements(wxCommandEvent &)
{
    ViewTestMeasurements(m_test);
}

void TestReportView::OnPrintLabel(wxCommandEvent &)
{
    PrintTo(false);
}

void TestReportView::OnCreateReport(wxCommandEvent &)
{
    PrintTo(true);
}

// Gathers the session's data once for both outputs; the flag decides only which print function
// receives it at the end.
void TestReportView::PrintTo(bool report)
{
    CVerifySession &session = CVerifySession::Instance();
    ScrivaneInfo info;
    info.text2 = wxT("LMR Verification");
    info.text3 = wxT("Lumora");
    info.text7 = commonui::CPreferences::Instance().GetDeltaEMethod();
    const wxString simulation = session.GetCmykSimProfileFile();
    // Only the name and extension are passed on, without the folder; an empty path gives an empty
    // text.
    info.text8 = simulation.empty() ? wxString() : wxFileName(simulation).GetFullName();
    info.text11 = session.GetInstrument();
    info.text14 = session.GetServerName();
    info.flag = false;

    // A copy of the record, so setting the verdict below does not change the session's own
    // statistics.
    tagMeasuredDataRecord statistics = session.GetTestStatistics(m_test);
    const int state = session.GetTestState(m_test);
    // State 0 becomes verdict 1 and state 2 becomes verdict 0; with any other state the verdict
    // stays as the session supplied it.
    if (state == 0)
        statistics.reportVerdict = 1;
    else if (state == 2)
        statistics.reportVerdict = 0;

    ScrivaneOptions options;
    options.option[5] = 1;
    options.option[6] = 1;
    // Relies on the numeric order of the test constants: the tests from CMYK matching to output
    // profile switch on options 0 to 4 as well, so renumbering them would change what is printed.
    if (m_test >= TEST_CMYK_MATCHING && m_test <= TEST_OUTPUT_PROFILE)
        for (int i = 0; i <= 4; ++i)
            options.option[i] = 1;

    if (report)
        ReportPrint(this, &info, &statistics, &options);
    else
        LabelPrint(this, &info, &statistics, &options);
}

} // namespace kelpin
