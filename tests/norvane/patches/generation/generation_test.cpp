// Patch chart generation for every printer of a pass: files, session lists,
// preferences, the chart generator's calls, paper sizes, failures and the
// preview, with the chart generator stand-in writing real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/translation.h>

#include "common-ui/messagebox.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/matchsession.h"
#include "norvane/patches/cgatstarget.h"
#include "norvane/patches/patchpagegenerator.h"
#include "platform/Tilwerk/tilwerk.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "tests/support/guitest.h"

using namespace norvane;

namespace {

const std::string kReference =
    std::string(QUILLAR_SOURCE_ROOT) + "/resources/tilwerk/IT8 Reference Data/";

bool Exists(const wxString &path) { return ::access(path.utf8_str(), F_OK) == 0; }

std::string Read(const wxString &path)
{
    std::ifstream in(path.utf8_string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects standard output only and drops the exit status. A pipe that cannot be opened looks the
// same as a command that printed nothing.
std::string Shell(const std::string &command)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    return out;
}

// The 6 skips the text "Pages:"; atoi then passes over the blanks and stops after the digits. If
// pdfinfo is absent or cannot read the file, the result is -1, which no page count equals.
int PdfPages(const wxString &path)
{
    const std::string info = Shell("pdfinfo '" + path.utf8_string() + "' 2>/dev/null");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// qpdf ends with 0 only if it has neither errors nor warnings, so a warning fails the check too.
bool QpdfCheck(const wxString &path)
{
    return std::system(("qpdf --check '" + path.utf8_string() + "' >/dev/null 2>&1").c_str()) == 0;
}

// rows doubles as the state: while it is -1 the data has not begun and header lines are not
// counted. A missing file or one without END_DATA gives -1 and not a partial count, so a file cut
// short cannot pass.
int DataRows(const wxString &path)
{
    std::istringstream in(Read(path));
    std::string line;
    int rows = -1;
    while (std::getline(in, line)) {
        if (line == "BEGIN_DATA")
            rows = 0;
        else if (line == "END_DATA")
            return rows;
        else if (rows >= 0 && !line.empty())
            ++rows;
    }
    return -1;
}

// Whether lines starting with `expected` appear in `log` in this order
// (other lines between).
::testing::AssertionResult InOrder(const std::vector<std::string> &log,
                                   const std::vector<std::string> &expected)
{
    // at only moves forward and steps past each match, so one log line cannot satisfy two expected
    // entries. Taking the earliest match is enough, since it leaves the most lines for the rest.
    std::size_t at = 0;
    for (const std::string &line : expected) {
        while (at < log.size() && log[at].rfind(line, 0) != 0)
            ++at;
        if (at == log.size()) {
            std::string all;
            for (const auto &l : log)
                all += "  " + l + "\n";
            return ::testing::AssertionFailure() << "missing in order: " << line << "\nlog:\n" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Compares beginnings only, so a name given without its bracket also matches longer call names
// that start with it.
bool Contains(const std::vector<std::string> &log, const std::string &prefix)
{
    for (const auto &line : log)
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A gettext catalogue in memory, for the language "de".
std::string MakeMo(std::vector<std::pair<std::string, std::string>> entries)
{
    // The catalogue's header entry goes first; its charset tells the reader how to decode the
    // translations. The format wants the originals sorted, so callers pass their entries in that
    // order, as with A3 before X-Rite i1Pro.
    entries.insert(entries.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
    const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
    // Seven 32-bit words make the 28 bytes before the tables, and each entry takes 8 bytes, a
    // length and an offset, in both tables. With three entries the originals' table starts at 28,
    // the translations' at 52 and the strings at 76.
    const std::uint32_t originals = 28, translations = originals + 8 * n;
    std::uint32_t offset = translations + 8 * n;
    std::string strings, originalTable, translationTable;
    // Writes the lowest byte first on any host, so the catalogue does not depend on the machine's
    // byte order.
    auto put = [](std::string &out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    for (const auto &entry : entries) {
        put(originalTable, static_cast<std::uint32_t>(entry.first.size()));
        put(originalTable, offset);
        // The stored length leaves out the closing zero, but the zero takes up room in the
        // strings, hence the + 1 in the offset.
        strings += entry.first + '\0';
        offset += static_cast<std::uint32_t>(entry.first.size()) + 1;
    }
    for (const auto &entry : entries) {
        put(translationTable, static_cast<std::uint32_t>(entry.second.size()));
        put(translationTable, offset);
        strings += entry.second + '\0';
        offset += static_cast<std::uint32_t>(entry.second.size()) + 1;
    }
    std::string mo;
    // In the order of the format: magic number, revision, number of entries, the two table
    // offsets, then size and offset of the hash table. A size of 0 says that there is no hash
    // table.
    for (std::uint32_t v : {0x950412deu, 0u, n, originals, translations, 0u, offset})
        put(mo, v);
    return mo + originalTable + translationTable + strings;
}

class MemoryLoader : public wxTranslationsLoader
{
public:
    explicit MemoryLoader(std::string mo) : m_mo(std::move(mo)) {}
    wxMsgCatalog *LoadCatalog(const wxString &domain, const wxString &lang) override
    {
        if (lang != "de")
            return nullptr;
        // The buffer borrows the bytes of m_mo without copying them, so m_mo must stay alive and
        // unchanged while the catalogue is read from it.
        return wxMsgCatalog::CreateFromData(
            wxScopedCharBuffer::CreateNonOwned(m_mo.data(), m_mo.size()), domain);
    }
    wxArrayString GetAvailableTranslations(const wxString &) const override
    {
        return wxArrayString(1, "de");
    }

private:
    std::string m_mo;
};

// The callbacks capture this, so whatever the generator reports ends up in members a test can
// read. m_generator is declared after the session, state and preferences it works with and is
// therefore destroyed before them; keep that order when adding members.
class GenerationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tilwerk::ResetAll();
        m_previousHandler = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &, long, wxWindow *) {
                m_messages.push_back(text.utf8_string());
                return wxOK;
            });
        m_session = std::make_unique<CMatchSession>(wxString::FromUTF8(CAMBROW_LIBRARY_PATH));
        // Must be the same name that is passed to GetSessionDataFolder below, because m_folder is
        // where the tests look for this session's files.
        m_session->SetSessionName("GenerationSession");
        SetPrinters({"srv1", "srv2", "srv3"});
        m_session->SetPrinterKind(1);
        m_session->SetPrinterModel("Reference Model");
        m_session->SetInstrument(1);
        m_folder = GetSessionDataFolder("GenerationSession");
        // With an empty folder the paths from Base would be relative to the working directory. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(m_folder.empty());

        m_frame = new wxFrame(nullptr, wxID_ANY, "generation", wxPoint(20, 20), wxSize(500, 400));
        m_sizer = new wxBoxSizer(wxVERTICAL);
        // The 10 by 10 picture marks a preview that no run has replaced; tests of runs that must
        // not touch it look for this size.
        m_preview = new commonui::KVTStaticBitmap(m_frame, wxID_ANY, wxBitmap(10, 10));
        m_sizer->Add(m_preview);
        m_frame->SetSizer(m_sizer);

        m_state.layoutShown = false;
        m_state.instrumentText = "KVT TR-220";
        m_state.paperText = "A4";
        m_state.chartGenerator = GetTilwerkInterface();
        m_state.previewBitmap = m_preview;
        m_state.mainSizer = m_sizer;
        m_state.page = m_frame;
        // Calls are kept in order, and the tests look at the last one, the state in which the
        // button is left.
        m_state.enableNext = [this](bool enable) { m_next.push_back(enable); };
        m_state.customPaper = [this] {
            ++m_customPaperCalls;
            // Without m_onCustomPaper the step is counted and changes nothing, which plays a
            // cancelled dialog. A test that sets it plays a user who picks another paper.
            if (m_onCustomPaper)
                m_onCustomPaper();
        };
        // operator[] returns an empty string for an unknown key and also inserts it, so a key that
        // was merely read counts as present. A check that count is 0 therefore also demands that
        // the generator did not read the key.
        m_preferences.read = [this](const wxString &key) { return m_prefs[key.utf8_string()]; };
        m_preferences.write = [this](const wxString &key, const wxString &value) {
            m_prefs[key.utf8_string()] = value;
        };
        m_generator = std::make_unique<PatchPageGenerator>(
            m_state, *m_session, wxString::FromUTF8(kReference), Context(), m_preferences);
    }
    void TearDown() override
    {
        // Translations are global to the program, so a test that installs some must not leave them
        // to the next one. Setting null also deletes the object that was in place.
        wxTranslations::Set(nullptr);
        commonui::SetMessageBoxHandler(m_previousHandler);
        // Destroy only marks a top-level window for deletion, which happens when the event loop is
        // idle; Pump gives it that chance. The preview and the sizer belong to the frame and go
        // with it.
        m_frame->Destroy();
        guitest::Pump();
        tilwerk::ResetAll();
        std::system(("rm -rf '" + m_folder.utf8_string() + "'").c_str());
    }
    static TargetFileContext Context()
    {
        TargetFileContext context;
        context.applicationName = "Halvo Norvane";
        context.versionText = "1.0.0.0";
        context.clock = [] { return wxDateTime(6, wxDateTime::May, 2026, 13, 45, 10); };
        context.uiLanguage = wxLANGUAGE_ENGLISH_US;
        return context;
    }
    // The three lists run in parallel: index i is the same printer in each. srv3 therefore goes
    // with P3 and Printer Three, which the checks on file contents use. From the sixth server on,
    // the words repeat.
    void SetPrinters(const std::vector<wxString> &servers)
    {
        wxArrayString names, ids, printerNames;
        const char *words[] = {"One", "Two", "Three", "Four", "Five"};
        for (std::size_t i = 0; i < servers.size(); ++i) {
            names.Add(servers[i]);
            ids.Add(wxString::Format("P%zu", i + 1));
            printerNames.Add(wxString("Printer ") + words[i % 5]);
        }
        m_session->SetServerNames(names);
        m_session->SetPrinterIds(ids);
        m_session->SetPrinterNames(printerNames);
    }
    // Gives a calibration chart's path without extension. It fits only names that stay unchanged
    // in file names, such as srv1; a server called a/b is stored under a_b.
    wxString Base(const wxString &server) const { return m_folder + "CalibrationMeasurements_" + server; }
    void Generate() { m_generator->GeneratePatchPages(); }

    std::unique_ptr<CMatchSession> m_session;
    wxString m_folder;
    wxFrame *m_frame = nullptr;
    wxBoxSizer *m_sizer = nullptr;
    commonui::KVTStaticBitmap *m_preview = nullptr;
    PatchPageState m_state;
    PatchPreferences m_preferences;
    std::map<std::string, wxString> m_prefs;
    std::unique_ptr<PatchPageGenerator> m_generator;
    std::vector<std::string> m_messages;
    std::vector<bool> m_next;
    int m_customPaperCalls = 0;
    std::function<void()> m_onCustomPaper;
    commonui::MessageBoxHandler m_previousHandler;
};

// Runs the pass twice over the same session and folder. The lists must hold three entries after
// each run, not six after the second, so a run has to replace what the one before it recorded.
TEST_F(GenerationTest, CalibrationPassWritesEveryPrintersFilesAndRecordsThemOnce)
{
    m_state.warmUp = true;
    for (int run = 0; run < 2; ++run) {
        Generate();
        // The streamed m_messages[0] is evaluated only if the check fails, that is, when there is
        // a message to show.
        ASSERT_TRUE(m_messages.empty()) << m_messages[0];
        const wxArrayString pdfs = m_session->GetCalibPDFs();
        const wxArrayString it8s = m_session->GetCalibChartIT8s();
        ASSERT_EQ(pdfs.size(), 3u);
        ASSERT_EQ(it8s.size(), 3u);
        for (const char *server : {"srv1", "srv2", "srv3"}) {
            const wxString base = Base(server);
            // The fourth character is the printer's digit: for srv3 it gives '3' - '1' = 2, the
            // index in the lists.
            const std::size_t i = static_cast<std::size_t>(server[3] - '1');
            EXPECT_EQ(pdfs[i], base + ".pdf");
            // This list keeps the path without an extension, while the PDF list keeps the full
            // file name.
            EXPECT_EQ(it8s[i], base);
            EXPECT_EQ(PdfPages(base + ".pdf"), static_cast<int>(m_state.patchPageCount)) << server;
            EXPECT_TRUE(QpdfCheck(base + ".pdf")) << server;
            EXPECT_TRUE(Exists(base + ".jpg")) << server;
            EXPECT_EQ(DataRows(base + "_PP.it8"), 136) << server;
            EXPECT_EQ(DataRows(base + ".it8"), 136) << server;
        }
    }
    EXPECT_EQ(m_state.patchPageCount, 1u);
    EXPECT_EQ(m_session->GetInstrumentMode(), 14);
    EXPECT_EQ(m_session->GetWarmUpPagesPdfCalibration(), m_folder + "Warmup.pdf");
    EXPECT_TRUE(QpdfCheck(m_folder + "Warmup.pdf"));
    // Each printer's target names its printer as the model; the label last
    // handed over names printer 3.
    EXPECT_NE(Read(Base("srv2") + "_PP.it8").find("PRINTER_MODEL\t\"Printer Two\""), std::string::npos);
    EXPECT_NE(Read(Base("srv3") + "_PP.it8").find("PRINTER_MODEL\t\"Printer Three\""), std::string::npos);
    EXPECT_NE(Read(m_folder + "PatchInfoXML.xml").find("srv3/P3"), std::string::npos);
    // Each printer's name stands in as the model while its target is written, as the two searches
    // above show, so the session's own model must be back after the run.
    EXPECT_EQ(m_session->GetPrinterModel(), "Reference Model");
    // A4 in points, 72 to the inch: 210 / 25.4 * 72 = 595.3 and 297 / 25.4 * 72 = 841.9, rounded
    // to 595 and 842.
    EXPECT_EQ(m_session->GetPatchPdfPageWidth(), 595);
    EXPECT_EQ(m_session->GetPatchPdfPageHeight(), 842);
    ASSERT_FALSE(m_next.empty());
    EXPECT_TRUE(m_next.back());
    EXPECT_EQ(m_prefs["PaperSize"], "A4");
    EXPECT_EQ(m_prefs["Instrument"], "KVT TR-220");
    EXPECT_EQ(m_prefs.count("PatchLayout"), 0u); // layout hidden
}

TEST_F(GenerationTest, ProfilingPassUsesTheCalibrationSetAndUpdateModeEmptiesMeasuredLists)
{
    // A finished calibration turns the run into a profiling pass: the printer comes from the
    // calibration-set lists, not from the three of SetUp, and the results go into other lists
    // under another file prefix.
    m_session->SetCalibWorkflowDone(true);
    m_session->SetServerNamesCalset(wxArrayString(1, "calsrv"));
    m_session->SetPrinterIdsCalset(wxArrayString(1, "C1"));
    m_session->SetPrinterNamesCalset(wxArrayString(1, "Cal Printer"));
    m_state.layoutShown = true;
    m_state.layoutSelection = "46";
    Generate();
    ASSERT_EQ(m_session->GetRurirezuPDFs().size(), 1u);
    EXPECT_EQ(m_session->GetRurirezuPDFs()[0], m_folder + "RurirezuMeasurements_calsrv.pdf");
    EXPECT_EQ(m_session->GetRurirezuChartIT8s()[0], m_folder + "RurirezuMeasurements_calsrv");
    EXPECT_TRUE(m_session->GetCalibPDFs().empty());

    // Updating the common calibration: the calibration pass again, and the
    // measured and calibration-set lists are emptied.
    m_session->SetWorkflowMode(3);
    // Gives the measured list something to lose; otherwise the check for an empty list would pass
    // without the run doing anything.
    m_session->SetCalibIT8sMeasured(wxArrayString(1, "old"));
    Generate();
    // Three entries show that the update takes its printers from the full lists again and not from
    // the single calibration-set printer.
    EXPECT_EQ(m_session->GetCalibPDFs().size(), 3u);
    EXPECT_TRUE(m_session->GetCalibIT8sMeasured().empty());
    EXPECT_TRUE(m_session->GetPrinterIdsCalset().empty());
    EXPECT_TRUE(m_session->GetServerNamesCalset().empty());
    EXPECT_TRUE(m_session->GetPrinterNamesCalset().empty());
}

// One choice of layout and instrument with the calls it must lead to. expected is read by InOrder,
// so its order counts and other calls may lie between; absent is read by Contains against the
// whole log.
struct CallCase
{
    const char *name;
    const char *layout;
    const char *instrumentText;
    int instrument;
    std::function<void(MeasureSettings &, PatchPageState &)> setUp;
    std::vector<std::string> expected; // in this order
    std::vector<std::string> absent;   // prefixes that must not appear
    bool ppTarget;                     // a "_PP.it8" is written
};

TEST_F(GenerationTest, ChartGeneratorCallsFollowLayoutAndInstrument)
{
    // The CMYKOG layout uses this chart from the reference folder directly, which is why its cases
    // expect no "_PP.it8" file.
    const std::string chart = kReference + "KVT Profiling Chart CMYKOG.it8";
    const std::vector<CallCase> cases = {
        {"CMYKOG with Barbieri LFP", "CMYKOG", "Barbieri Spectro LFP", 7,
         [](MeasureSettings &o, PatchPageState &s) {
             // Aperture 1 arrives as SetApertureSize(6), the same mapping as in the target header;
             // the other values pass through unchanged. The next case has the same model flag but
             // leaves these fields unset and gets no SetLayoutVariant, so the flag alone does not
             // select a variant.
             o.aperture = 1;
             o.repeatCount = 3;
             o.deviceMode = 1;
             o.positioning = 0;
             o.measuringType = 2;
             s.calibSetModel1912 = true;
         },
         {"SetTargetFile(" + chart + ")", "SetColorSpace(CMYKOG, -1)", "SetRepeatPatchMeasureCount(3)",
          "SetDeviceMode(1)", "SetPositioning(0)", "SetMeasuringType(2)", "SetApertureSize(6)",
          "SetLayoutVariant(4)", "SetInstrument(, 28)", "SetOutputFile("},
         {"SetIlluminationCondition", "SetLowResolution"},
         false},
        {"CMYKOG with LFP, unset fields", "CMYKOG", "Barbieri Spectro LFP", 7,
         [](MeasureSettings &, PatchPageState &s) { s.calibSetModel1912 = true; },
         {"SetRepeatPatchMeasureCount(1)", "SetInstrument(, 28)"},
         {"SetDeviceMode", "SetPositioning", "SetMeasuringType", "SetApertureSize", "SetLayoutVariant"},
         false},
        {"CMYKOG with iSis, kind 19", "CMYKOG", "X-Rite i1iSis", 6,
         [](MeasureSettings &o, PatchPageState &s) {
             // measurementCondition is left at its default here and reaches the chart generator as
             // 0.
             o.isisXlFormat = 1;
             s.calibSetKind19 = true;
         },
         {"SetColorSpace(CMYKOG, -1)", "SetIlluminationCondition(0)", "SetXLFormat(1)",
          "SetLayoutVariant(2)", "SetInstrument(, 26)"},
         {},
         false},
        {"CMYKOG with SpectroPad on the network", "CMYKOG", "Barbieri SpectroPad", 10,
         [](MeasureSettings &o, PatchPageState &) {
             // As with the header keyword, the address is passed on when the network flag and an
             // address are both set.
             o.measurementCondition = 2;
             o.networkDevice = true;
             o.deviceAddress = wxString::FromUTF8("10.1.2.3");
         },
         {"SetIlluminationCondition(2)", "SetDeviceIPAddress(10.1.2.3)", "SetInstrument(, 34)"},
         {},
         false},
        {"KVT TR-110", "234", "KVT TR-110", 0,
         [](MeasureSettings &o, PatchPageState &) { o.lowResolution = true; },
         {"SetColorSpace(CMYK, -1)", "SetInstrument(, 15)", "SetLowResolution(1)"},
         {"SetIlluminationCondition"},
         true},
        {"918 is RGB", "918", "X-Rite i1iO/i1iO2", 4, [](MeasureSettings &, PatchPageState &) {},
         {"SetColorSpace(RGB, -1)", "SetInstrument(, 25)"},
         {"SetLowResolution"},
         true},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the calls of the case before, so that each case is judged by its own log.
        tilwerk::ResetAll();
        m_state.chartGenerator = GetTilwerkInterface();
        SetPrinters({"srv1"});
        MeasureSettings options;
        // Only the two calibration-set flags need clearing, as a case that does not set them would
        // inherit them. Assigning back into m_state keeps the object the generator works on;
        // window pointers and callbacks survive the copy.
        PatchPageState fresh = m_state;
        fresh.calibSetModel1912 = fresh.calibSetKind19 = false;
        m_state = fresh;
        c.setUp(options, m_state);
        m_session->SetInstrumentOptions(options);
        m_session->SetInstrument(c.instrument);
        m_state.layoutShown = true;
        m_state.layoutSelection = c.layout;
        m_state.instrumentText = c.instrumentText;
        // A target left by the case before would make the last file check tell nothing about this
        // run.
        if (Exists(Base("srv1") + "_PP.it8"))
            wxRemoveFile(Base("srv1") + "_PP.it8");
        Generate();
        EXPECT_TRUE(m_messages.empty());
        const auto log = tilwerk::CallLog();
        EXPECT_TRUE(InOrder(log, c.expected));
        // The log line includes the return value, so this asks for a call that succeeded, not just
        // for a call.
        EXPECT_TRUE(Contains(log, "Generate() = 0 ["));
        for (const std::string &prefix : c.absent)
            EXPECT_FALSE(Contains(log, prefix)) << prefix;
        EXPECT_EQ(Exists(Base("srv1") + "_PP.it8"), c.ppTarget);
        EXPECT_EQ(m_prefs["PatchLayout"], c.layout);
    }
}

TEST_F(GenerationTest, RandomLayoutSelectsTheRandomSetAndItsPreference)
{
    SetPrinters({"srv1"});
    m_state.layoutShown = true;
    // The bracketed part is shown to the user only; the preference is stored as 1485 random,
    // without it.
    m_state.layoutSelection = "1485 random (ECI 2002)";
    Generate();
    EXPECT_EQ(m_prefs["PatchLayout"], "1485 random");
    EXPECT_EQ(DataRows(Base("srv1") + "_PP.it8"), 1485);
    // The rows of the random set, not of the visual one.
    auto data = [](const std::string &text) { return text.substr(text.find("BEGIN_DATA_FORMAT")); };
    const wxString random = m_folder + "random_PP.it8";
    const wxString visual = m_folder + "visual_PP.it8";
    // Writes both orders of the set directly as references. Their headers differ from the
    // generated file, for instance in the printer model, so only the text from the data format on
    // is compared.
    WriteCgatsTargetFile(random, "1485 random", 1485, "srv1", "P1", *m_session, Context());
    WriteCgatsTargetFile(visual, "1485", 1485, "srv1", "P1", *m_session, Context());
    const std::string written = data(Read(Base("srv1") + "_PP.it8"));
    EXPECT_EQ(data(Read(random)), written);
    EXPECT_NE(data(Read(visual)), written);
}

struct PaperCase
{
    const char *name;
    const char *paper;
    int kind;
    // Replaces all stored preferences before the run. The proofing server case fills both groups
    // of custom keys: reading the plain ones would give a page of 1 by 1 instead of 500 by 700.
    std::map<std::string, wxString> prefs;
    std::string pageSize;
    const char *paperPreference;
};

TEST_F(GenerationTest, PaperChoicesGiveThePageSizeAndPreferences)
{
    // Sizes are in points. Unit 1 is millimetres: 100 / 25.4 * 72 = 283.5 gives 283, and 150.5
    // gives 426.6 and so 427. Unit 2 passes 500 and 700 through. Without a unit the stored 100 and
    // 200 are not used and the page is 612 by 792, that is 8.5 by 11 inches.
    const std::vector<PaperCase> cases = {
        {"Custom, empty unit", "Custom", 1, {{"Custom_Width", "100"}, {"Custom_Height", "200"}},
         "SetPageSize(612, 792, 1)", "Custom"},
        {"Custom in millimetres", "Custom", 1,
         {{"Custom_Width", "100"}, {"Custom_Height", "150.5"}, {"Custom_Units", "1"}},
         "SetPageSize(283, 427, 1)", "Custom"},
        {"SRA3", "SRA3", 1, {}, "SetPageSize(907, 1276, 1)", "SRA3"},
        {"Tabloid", "Tabloid", 1, {}, "SetPageSize(792, 1224, 1)", "Tabloid"},
        {"proofing server", "Custom", 3,
         {{"Custom_Width", "1"}, {"Custom_Height", "1"}, {"Custom_Units", "2"},
          {"ZPCustom_Width", "500"}, {"ZPCustom_Height", "700"}, {"ZPCustom_Units", "2"}},
         "SetPageSize(500, 700, 0)", "Custom"},
    };
    for (const PaperCase &c : cases) {
        SCOPED_TRACE(c.name);
        tilwerk::ClearCallLog();
        m_prefs = c.prefs;
        m_session->SetPrinterKind(c.kind);
        m_state.paperText = c.paper;
        Generate();
        EXPECT_TRUE(InOrder(tilwerk::CallLog(), {c.pageSize}));
        EXPECT_EQ(m_prefs["PaperSize"], c.paperPreference);
        // The instrument is stored under one of two keys depending on the printer kind, and the
        // other must stay away. count is needed here, since operator[] would create the key it
        // asks about.
        EXPECT_EQ(m_prefs.count(c.kind == 3 ? "InstrumentForZP" : "Instrument"), 1u);
        EXPECT_EQ(m_prefs.count(c.kind == 3 ? "Instrument" : "InstrumentForZP"), 0u);
    }
}

TEST_F(GenerationTest, TranslatedPaperNamesStoreTheUntranslatedPreference)
{
    // wxWidgets takes ownership of both objects: the translations own the loader, and Set owns the
    // translations, so nothing is deleted here.
    auto *translations = new wxTranslations;
    translations->SetLoader(new MemoryLoader(MakeMo({{"A3", "DIN A3"}, {"X-Rite i1Pro", "X-Rite i1Pro (de)"}})));
    translations->SetLanguage("de");
    wxTranslations::Set(translations);
    // Loader and language have to be in place first, because AddCatalog looks for the catalogue at
    // once.
    ASSERT_TRUE(translations->AddCatalog("generationtest"));
    m_state.paperText = wxString::FromUTF8("DIN A3");
    m_state.instrumentText = "X-Rite i1Pro (de)";
    Generate();
    // The translated names must still select the right instrument and paper: A3 is 297 by 420 mm,
    // which gives 842 by 1191 points. The preferences are stored untranslated so that they can be
    // found again in another language.
    EXPECT_TRUE(InOrder(tilwerk::CallLog(), {"SetInstrument(, 11)", "SetPageSize(842, 1191, 1)"}));
    EXPECT_EQ(m_prefs["PaperSize"], "A3");
    EXPECT_EQ(m_prefs["Instrument"], "X-Rite i1Pro");
    EXPECT_DOUBLE_EQ(m_state.customWidth, 297);
    EXPECT_EQ(m_state.customUnits, 1);
}

TEST_F(GenerationTest, RefusedPageSizeEndsTheRunAfterTheCustomPaperStep)
{
    // The forced result hits the second Generate call: printer 1 succeeds, printer 2 is refused
    // and printer 3 is not reached. That is why each list has one entry and srv3 has no PDF.
    tilwerk::ForceGenerateResult(kTilwerkPageSizeError, 2);
    // Differs from the A4 of the run, so a preference saved by the failed run would show.
    m_prefs["PaperSize"] = "Tabloid";
    Generate(); // the custom paper dialog is cancelled
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], kPatchPageSizeMessage);
    EXPECT_EQ(m_customPaperCalls, 1);
    EXPECT_FALSE(m_next.back());
    EXPECT_EQ(m_session->GetCalibPDFs().size(), 1u);
    EXPECT_EQ(m_session->GetCalibChartIT8s().size(), 1u);
    EXPECT_FALSE(Exists(Base("srv3") + ".pdf"));
    EXPECT_EQ(m_prefs["PaperSize"], "Tabloid");
    EXPECT_EQ(m_session->GetPrinterModel(), "Reference Model");

    // OK in the dialog with Letter: one nested run regenerates all three.
    m_messages.clear();
    m_next.clear();
    m_customPaperCalls = 0;
    // Deleted so that finding it later proves that the nested run made printer 1's chart again.
    wxRemoveFile(Base("srv1") + ".pdf");
    tilwerk::ForceGenerateResult(kTilwerkPageSizeError, 2);
    // Generate is entered again from inside the running one. Once the step returns, the outer run
    // must stop without adding entries or disabling Next again: the checks expect three PDFs, one
    // message and Next enabled.
    m_onCustomPaper = [this] {
        m_state.paperText = "Letter";
        Generate();
    };
    Generate();
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_customPaperCalls, 1);
    ASSERT_EQ(m_session->GetCalibPDFs().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_session->GetCalibPDFs()[i], Base(wxString::Format("srv%zu", i + 1)) + ".pdf");
    for (const char *server : {"srv1", "srv2", "srv3"})
        EXPECT_TRUE(Exists(Base(server) + ".pdf")) << server;
    EXPECT_TRUE(m_next.back());
    EXPECT_EQ(m_prefs["PaperSize"], "Letter");
    EXPECT_EQ(m_session->GetPatchPdfPageWidth(), 612);
    EXPECT_EQ(m_session->GetPrinterModel(), "Reference Model");
}

TEST_F(GenerationTest, RefusedWarmUpSizeShowsItsMessageAndEndsTheRun)
{
    m_state.warmUp = true;
    // With warm-up pages the second call is no longer printer 2's chart, so the same forced count
    // leads to another message.
    tilwerk::ForceGenerateResult(kTilwerkPageSizeError, 2); // printer 1's warm-up page
    Generate();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], kWarmupPageSizeMessage);
    EXPECT_EQ(m_customPaperCalls, 1);
    EXPECT_FALSE(m_next.back());
    EXPECT_FALSE(Exists(Base("srv2") + ".pdf"));
}

TEST_F(GenerationTest, GeneralErrorKeepsEarlierPrintersAndTouchesNothingElse)
{
    m_prefs["PaperSize"] = "Tabloid";
    // Paper choice and stored preference differ on purpose: if the failed run saved its choice,
    // Tabloid would turn into Letter.
    m_state.paperText = "Letter";
    tilwerk::ForceGenerateResult(kTilwerkGeneralError, 2);
    Generate();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], kPatchPageErrorMessage);
    // A general error does not lead to the custom paper step, since another size would not help;
    // only a refused size does.
    EXPECT_EQ(m_customPaperCalls, 0);
    EXPECT_FALSE(m_next.back());
    ASSERT_EQ(m_session->GetCalibPDFs().size(), 1u);
    EXPECT_TRUE(Exists(Base("srv1") + ".pdf"));
    EXPECT_FALSE(Exists(Base("srv2") + ".pdf"));
    // Not even the target of printer 3 is written, so the loop ends at the printer that failed.
    EXPECT_FALSE(Exists(Base("srv3") + "_PP.it8"));
    EXPECT_EQ(m_prefs["PaperSize"], "Tabloid");
    EXPECT_EQ(m_preview->GetBitmap().GetSize(), wxSize(10, 10));
    EXPECT_EQ(m_session->GetPrinterModel(), "Reference Model");
}

TEST_F(GenerationTest, MissingGeneratorClearsThePreviewAndWritesNothing)
{
    tilwerk::SetInterfaceMissing(true);
    // SetUp has already stored a valid pointer, so the null has to be fetched into the state again
    // after the switch.
    m_state.chartGenerator = GetTilwerkInterface();
    ASSERT_EQ(m_state.chartGenerator, nullptr);
    // A hidden window gets no paint events; showing the frame lets the cleared preview go through
    // its drawing code.
    m_frame->Show();
    Generate();
    guitest::Pump(100); // the empty picture is painted
    EXPECT_FALSE(m_preview->GetBitmap().IsOk());
    EXPECT_FALSE(Exists(Base("srv1") + "_PP.it8"));
    EXPECT_FALSE(Exists(m_folder + "PatchInfoXML.xml"));
    EXPECT_TRUE(m_session->GetCalibPDFs().empty());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_prefs.count("PaperSize"), 0u);
}

// An empty printer list is no error for the preferences or the preview: the run must leave both as
// they were and not call the chart generator.
TEST_F(GenerationTest, NoPrintersGenerateNothing)
{
    SetPrinters({});
    m_prefs["PaperSize"] = "Tabloid";
    Generate();
    EXPECT_FALSE(Contains(tilwerk::CallLog(), "Generate"));
    EXPECT_EQ(m_prefs["PaperSize"], "Tabloid");
    EXPECT_EQ(m_preview->GetBitmap().GetSize(), wxSize(10, 10));
}

TEST_F(GenerationTest, WithoutASessionFolderNothingIsWrittenAndTheErrorShows)
{
    // The folder from SetUp stays on disk and only the session loses its name, so TearDown can
    // still remove it. Unlike an empty printer list, this must show the error and disable Next.
    m_session->SetSessionName("");
    Generate();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], kPatchPageErrorMessage);
    EXPECT_FALSE(Contains(tilwerk::CallLog(), "Generate"));
    EXPECT_FALSE(m_next.back());
    EXPECT_TRUE(m_session->GetCalibPDFs().empty());
    EXPECT_EQ(m_session->GetPrinterModel(), "Reference Model");
}

TEST(PreviewSize, ScaledToWidth300ThenHeight250)
{
    // At width 300 the height would be 450, over the limit, so it is scaled again to 250 and the
    // width becomes 166.7, cut to 166. The next size ends at 300 by 200 without the second step,
    // and a zero side must give an empty size, not a division by zero.
    EXPECT_EQ(ScaledPreviewSize(600, 900), wxSize(166, 250));
    EXPECT_EQ(ScaledPreviewSize(900, 600), wxSize(300, 200));
    EXPECT_EQ(ScaledPreviewSize(300, 250), wxSize(300, 250));
    EXPECT_EQ(ScaledPreviewSize(0, 100), wxSize(0, 0));
}

TEST_F(GenerationTest, PreviewShowsPageOneAndStalePreviewsGo)
{
    SetPrinters({"srv1"});
    // A one-page A4 chart: 595 x 842 pixels shown at 176 x 250.
    Generate();
    // At width 300 the height is about 424, so the height limit decides: 595 * 250 / 842 = 176.7,
    // cut to 176.
    EXPECT_EQ(m_preview->GetBitmap().GetSize(), wxSize(176, 250));

    // A chart of several pages: page 1 is shown, stale previews are gone.
    const wxString stale = Base("srv1") + ".jpg (Page 1 of 25).jpg";
    // Page pictures carry the page count in their names, so a chart with another count would not
    // overwrite this file; it has to be deleted.
    std::ofstream(stale.utf8_string()) << "old";
    m_state.layoutShown = true;
    m_state.layoutSelection = "928";
    m_state.paperText = "Letter";
    // Puts the marker picture back, so that the size checked at the end can come only from the
    // second run.
    m_preview->SetBitmap(wxBitmap(10, 10));
    Generate();
    ASSERT_GT(m_state.patchPageCount, 1u);
    EXPECT_FALSE(Exists(stale));
    // The single picture of the first run is stale as well once the chart has several pages.
    EXPECT_FALSE(Exists(Base("srv1") + ".jpg"));
    EXPECT_TRUE(Exists(Base("srv1") + wxString::Format(".jpg (Page 1 of %u).jpg", m_state.patchPageCount)));
    EXPECT_EQ(m_preview->GetBitmap().GetSize(), ScaledPreviewSize(612, 792));
}

TEST_F(GenerationTest, ServerNamesBecomeSafeDistinctBases)
{
    // Slash, backslash and tab become underscores, while dots stay. A base already taken gets the
    // next number: a/b is a_b, the backslash form a_b_2 and the second a/b a_b_3. The last name
    // really is a_b but comes too late and gets a_b_4.
    const wxArrayString bases = MakePrinterFileBases(
        wxSplit(wxString::FromUTF8("10.0.0.5|a/b|a\\b|a/b|x\ty|a_b"), '|'));
    const char *expected[] = {"10.0.0.5", "a_b", "a_b_2", "a_b_3", "x_y", "a_b_4"};
    ASSERT_EQ(bases.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(bases[i], expected[i]);

    SetPrinters({"10.0.0.5", "a/b", "a/b"});
    Generate();
    const wxArrayString pdfs = m_session->GetCalibPDFs();
    ASSERT_EQ(pdfs.size(), 3u);
    // Two printers with the same server name need separate files, or the second chart would
    // overwrite the first.
    EXPECT_NE(pdfs[1], pdfs[2]);
    for (const wxString &pdf : pdfs) {
        // Each PDF must lie directly in the session folder; a slash kept from a/b would have
        // pointed into a subfolder.
        EXPECT_EQ(wxFileName(pdf).GetPath(wxPATH_GET_SEPARATOR), m_folder) << pdf;
        EXPECT_TRUE(Exists(pdf)) << pdf;
    }
}

} // namespace
