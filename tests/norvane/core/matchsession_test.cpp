/*
 * Exercises the match session end to end: the folder derived from its name, the job-properties
 * files it saves there, what a reset clears or keeps, ink limits, printer kind, list inserts and
 * the lifetime of the Cambrow library. The fixture points HOME at a scratch folder before a test
 * body runs, so paths that the session computes land below m_root, where the tests inspect them
 * with std::filesystem. Message boxes go into m_shown instead of the screen. Many tests build
 * their own session through NewSession(), while a few use the process-wide Instance(), whose state
 * outlives a single test.
 */
#include "norvane/core/matchsession.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <wx/dynlib.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include "colour-math/app/trackingid.h"
#include "common-ui/messagebox.h"
#include "platform/Cambrow/cambrow.h"
#include "tests/support/write_faults.h"

namespace fs = std::filesystem;
using norvane::CMatchSession;

namespace
{

// One captured message box. The parent window is not kept, so the tests here can check wording and
// style but not the owner.
struct ShownMessage {
    wxString text;
    wxString caption;
    long style;
};

// Runs each test with wxWidgets initialised, HOME in a fresh folder (so the
// documents folder is <HOME>/Documents) and every message box captured.
class MatchSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so
        // TearDown has to cope with members that were not filled yet.
        ASSERT_TRUE(wxInitialize());
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array
        // and not a pointer to a string literal.
        char pattern[] = "/tmp/matchsession-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The value is copied into a std::string before setenv runs, because the pointer from
        // getenv may no longer be valid once the environment changes. The flag tells an unset
        // variable from one set to an empty text.
        if (const char *home = getenv("HOME"))
            m_oldHome = home, m_hadHome = true;
        if (const char *config = getenv("XDG_CONFIG_HOME"))
            m_oldConfig = config, m_hadConfig = true;
        setenv("HOME", m_root.c_str(), 1);
        // Left in place, this variable could still lead configuration lookups to the real user's
        // folder although HOME has moved.
        unsetenv("XDG_CONFIG_HOME");
        // The handler captures this and writes to m_shown, so it must not outlive the fixture
        // object; TearDown puts the former handler back for that reason. Returning wxOK answers
        // each box at once, so no test waits for a click.
        m_oldHandler = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                m_shown.push_back({text, caption, style});
                return wxOK;
            });
    }

    void TearDown() override
    {
        // Restored first, while the fixture that the lambda points to still exists.
        commonui::SetMessageBoxHandler(m_oldHandler);
        if (m_hadHome)
            setenv("HOME", m_oldHome.c_str(), 1);
        else
            unsetenv("HOME");
        // No else branch is needed: SetUp has already removed the variable, which is the right
        // state if it was not set before.
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_root, ec);
        wxUninitialize();
    }

    // A session whose Cambrow library is the stand-in built with the tests.
    static std::unique_ptr<CMatchSession> NewSession()
    {
        // Each call makes a separate object, independent of CMatchSession::Instance(), so settings
        // made in one test do not reach another through it.
        return std::make_unique<CMatchSession>(wxString(CAMBROW_LIBRARY_PATH));
    }

    // The folder under which each session has its own subfolder. It is only computed here, not
    // created, so tests can also check that it does not exist.
    fs::path SessionsBase() const { return m_root / "Documents" / "Halvo Lumora 4" / "Norvane"; }

    std::vector<fs::path> RegularFilesBelowRoot() const
    {
        // Folders are skipped, so a count of one after a save also shows that no temporary file
        // was left beside the result.
        std::vector<fs::path> files;
        for (const auto &entry : fs::recursive_directory_iterator(m_root))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        return files;
    }

    static std::string ReadBytes(const fs::path &path)
    {
        // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
        // string, so a comparison with non-empty text still fails as it should.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_root;
    std::vector<ShownMessage> m_shown;

private:
    std::string m_oldHome, m_oldConfig;
    bool m_hadHome = false, m_hadConfig = false;
    commonui::MessageBoxHandler m_oldHandler;
};

// ---- Session folder ---------------------------------------------------

TEST_F(MatchSessionTest, SessionFolderIsCreatedBelowTheDocumentsFolder)
{
    // The umlaut checks that the name survives the way from wxString to a UTF-8 file name. The
    // returned text ends in a slash, which callers can rely on when they append a file name.
    const wxString folder = norvane::GetSessionDataFolder(wxString::FromUTF8("Proof Run ä"));
    const fs::path expected = SessionsBase() / "Proof Run ä";
    EXPECT_EQ(folder.utf8_string(), expected.string() + "/");
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(MatchSessionTest, UnusableSessionNamesGiveNoFolder)
{
    // The names cover the empty text, the two dot entries, both kinds of separator, an absolute
    // path and an embedded NUL. The NUL case needs the explicit length 3, otherwise the string
    // would end after "a" and be a usable name.
    const wxString names[] = {"", ".", "..", "../x", "a/b", "a\\b", wxString("a\0b", 3), "/abs"};
    for (const wxString &name : names) {
        EXPECT_TRUE(norvane::GetSessionDataFolder(name).empty()) << name.utf8_string();
    }
    // Nothing was created, not even the sessions base folder's parents'
    // children for the refused names.
    EXPECT_FALSE(fs::exists(SessionsBase()));
    EXPECT_FALSE(fs::exists(m_root / "x"));
}

TEST_F(MatchSessionTest, CurrentSessionFolderFollowsTheSessionName)
{
    // Instance() is shared by the whole process, so the test resets it before use, in case an
    // earlier test left a name, and again at the end so that "Monday" does not leak into later
    // tests.
    CMatchSession &session = CMatchSession::Instance();
    session.Reset();
    EXPECT_TRUE(norvane::GetSessionDataFolder().empty()); // no name after a reset
    session.SetSessionName("Monday");
    EXPECT_EQ(norvane::GetSessionDataFolder().utf8_string(), (SessionsBase() / "Monday").string() + "/");
    session.Reset();
}

// std::atexit takes a plain function without arguments, so the late access cannot be a capturing
// lambda inside the test.
void UseSessionAfterExit()
{
    CMatchSession::Instance();
}

TEST_F(MatchSessionTest, UsingTheSessionAfterItsDestructionIsADeadReference)
{
    // A fresh process, so that the session is created after the handler is
    // registered and therefore destroyed before it runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit handlers run in reverse order of registration, together with the destructors of static
    // objects. EXPECT_DEATH also demands a non-zero exit status, so std::exit(0) alone would not
    // pass: the late access itself has to end the process. The scratch folder is removed inside
    // the statement because std::exit does not return to TearDown.
    EXPECT_DEATH(
        {
            std::atexit(UseSessionAfterExit);
            CMatchSession::Instance().SetSessionName("S");
            std::error_code ec;
            fs::remove_all(m_root, ec); // this process's own scratch folder
            std::exit(0);
        },
        "Dead Reference Detected");
}

// ---- Job-properties files ----------------------------------------------

TEST_F(MatchSessionTest, SavingJobPropertiesTwiceKeepsOnlyTheSecondText)
{
    auto session = NewSession();
    session->SetSessionName("S1");
    // The first text is longer than the second on purpose: a save that overwrote without
    // shortening the file would leave a tail of the first one, and the byte comparison below would
    // catch it.
    const wxString first = wxString::FromUTF8("<JPData name=\"Grün\">a long first text € 𝄞 .......</JPData>");
    const wxString second = wxString::FromUTF8("<JP>ü€𝄞</JP>");
    session->SaveJpXml("P1", first);
    session->SaveJpXml("P1", second);

    const fs::path file = SessionsBase() / "S1" / "JPXML_P1.xml";
    // Exactly the UTF-8 bytes of the second text: no byte-order mark and
    // nothing of the longer first text behind it.
    EXPECT_EQ(ReadBytes(file), std::string("<JP>\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E</JP>"));
    EXPECT_EQ(session->GetJpXmlText("P1"), second);
    EXPECT_EQ(session->GetJpXmlPath("P1").utf8_string(), file.string());
    // Two saves for one printer leave a single file, so neither a backup nor a temporary file
    // remains.
    EXPECT_EQ(RegularFilesBelowRoot().size(), 1u);

    // Another printer has its own file and entries; the first is untouched.
    session->SaveJpXml("P2", first);
    EXPECT_EQ(session->GetJpXmlText("P1"), second);
    EXPECT_EQ(session->GetJpXmlText("P2"), first);
    EXPECT_EQ(ReadBytes(SessionsBase() / "S1" / "JPXML_P2.xml"), std::string(first.utf8_str().data()));
    EXPECT_EQ(session->GetJpXmlText("unknown"), wxString());
}

TEST_F(MatchSessionTest, PrinterIdsThatAreNoFileNameWriteNoFile)
{
    auto session = NewSession();
    session->SetSessionName("S1");
    // The folder is made in advance so that a missing folder cannot be the reason why no file
    // appears; only the refusal of the printer id can be.
    fs::create_directories(SessionsBase() / "S1");
    // The id becomes part of the file name JPXML_<id>.xml, so a separator in it would lead into
    // another folder. The empty id is refused too, although JPXML_.xml would be a possible name.
    const wxString ids[] = {"../x", "..", ".", "", "a/b", "a\\b", wxString("a\0b", 3)};
    for (const wxString &id : ids) {
        session->SaveJpXml(id, "<JP/>");
        // The maps are still updated; there is no file to point at.
        EXPECT_EQ(session->GetJpXmlText(id), "<JP/>") << id.utf8_string();
        EXPECT_TRUE(session->GetJpXmlPath(id).empty()) << id.utf8_string();
    }
    EXPECT_TRUE(RegularFilesBelowRoot().empty());
}

TEST_F(MatchSessionTest, AnUnusableSessionNameWritesNoJobPropertiesFile)
{
    auto session = NewSession();
    // Here the printer id is fine and the session name is not. The text is still available from
    // the session, but there is no folder to write to, so nothing appears on disk.
    session->SetSessionName("../escape");
    session->SaveJpXml("P1", "<JP/>");
    EXPECT_EQ(session->GetJpXmlText("P1"), "<JP/>");
    EXPECT_TRUE(RegularFilesBelowRoot().empty());
}

TEST_F(MatchSessionTest, AFailedWriteStillUpdatesTheMaps)
{
    auto session = NewSession();
    session->SetSessionName("S1");
    // The file's place is taken by a folder: it cannot be written.
    fs::create_directories(SessionsBase() / "S1" / "JPXML_P1.xml");
    // The false result is how a caller learns that only the copy in memory was updated.
    EXPECT_FALSE(session->SaveJpXml("P1", "<JP/>"));
    EXPECT_EQ(session->GetJpXmlText("P1"), "<JP/>");
    // No file is named: nothing stands in for the properties just chosen.
    EXPECT_TRUE(session->GetJpXmlPath("P1").empty());
    EXPECT_TRUE(fs::is_directory(SessionsBase() / "S1" / "JPXML_P1.xml"));
}

// A job-properties file that cannot be written whole leaves the earlier
// one as it was, reports the failure and leaves no temporary file.
TEST_F(MatchSessionTest, AJobPropertiesFileThatCannotBeWrittenKeepsTheEarlierOne)
{
    auto session = NewSession();
    session->SetSessionName("S1");
    const fs::path file = SessionsBase() / "S1" / "JPXML_P1.xml";
    // The text is 217 bytes long: 8 for the opening tag, 200 letters and 9 for the closing tag.
    const wxString text = "<JPData>" + wxString(200, 'x') + "</JPData>";
    ASSERT_TRUE(session->SaveJpXml("P1", text));
    // The helper gets the path, a step that puts the earlier content back and a step that tries
    // one save and returns its own verdict. The save step must pass on the real result of
    // SaveJpXml, since that is what gets compared with the state of the file.
    quillarCheckWriteFaults(
        file.string(), [&] { std::ofstream(file, std::ios::trunc | std::ios::binary) << "<earlier/>"; },
        [&] {
            const bool saved = session->SaveJpXml("P1", text);
            // Path and result have to agree on each attempt: a path is given exactly when the save
            // succeeded, so nobody is sent to the earlier file as if it held the new text.
            EXPECT_EQ(session->GetJpXmlPath("P1").empty(), !saved);
            return saved;
        });
    // A plain save afterwards succeeds and writes the full text, so the failed attempts leave
    // nothing behind that blocks later ones.
    EXPECT_TRUE(session->SaveJpXml("P1", text));
    EXPECT_EQ(ReadBytes(file), std::string(text.utf8_str()));
}

// ---- Reset ---------------------------------------------------------------

TEST_F(MatchSessionTest, ResetStartsANewSessionAndKeepsTheWorkflowSettings)
{
    // The values set here differ from those expected after Reset, for example instrument mode 8
    // against 5 and ink limits 320, 250 and 180 against 400, 300 and 200. A new field should
    // follow the same rule, since a value equal to its default would pass even if Reset overlooked
    // it.
    auto s = NewSession();
    // Fields a reset clears.
    s->SetSessionName("S");
    s->SetCalibSetName("Set");
    s->SetCalibWorkflowDone(true);
    s->SetRurirezuWorkflowDone(true);
    s->SetSessionComplete(true);
    s->SetSavedAndQuit(true);
    s->SetCalibSummaryShown(true);
    s->SetRurirezuSummaryShown(true);
    s->SetTrackingId("ABCD-EFGH");
    s->SetPatchTrackingId("ABCD-EFGH");
    s->SetInstrumentMode(8);
    s->SetInstrument(4);
    s->SetColorSpace(7);
    s->SetPatchImageType(1);
    s->SetPatchPdfPageSize(595, 842);
    s->SetNColorMode(true);
    s->SetHasEpsonInstrument(true);
    s->SetHasHpInstrument(true);
    s->SetHasCanonInstrument(true);
    s->SetOptimizeProfile(true);
    s->SetExtraInk2Limit(40);
    s->SetExtraInk3Purity(30);
    s->SetExtraInk1Gamma(2.5f);
    s->SetMax4Limit(320);
    s->SetMax3Limit(250);
    s->SetMax2Limit(180);
    s->SetWarmUpPageRequiredCalibration(true);
    s->SetWarmUpPageRequiredRurirezu(true);
    s->SetNumWarmUpPagesCalibration(4);
    s->SetNumWarmUpPagesRurirezu(5);
    s->SetWarmUpPagesPdfCalibration("c.pdf");
    s->SetWarmUpPagesPdfRurirezu("r.pdf");
    s->SetSourceProfileName("src");
    s->SetSourceProfilePath("/src.icc");
    s->SetTempProfilePath("/t.icc");
    s->SetSavedProfilePath("/s.icc");
    s->SetExpertSettingsName("expert");
    s->SetMeasurementInfoXml("<x/>");
    s->SetZPServerName("zp");
    s->SetZPPrinterModel("A/B");
    s->SetZPCalibrationSet("cal");
    wxArrayString one;
    one.Add("entry");
    s->SetPrinterIds(one);
    s->SetPrinterNames(one);
    s->SetServerNames(one);
    s->InsertPrinterIdCalset("id", 0);
    s->InsertServerNameCalset("srv", 0);
    s->InsertPrinterNameCalset("name", 0);
    s->SetOutputProfileNames(one);
    s->SetOutputProfileIds(one);
    s->SetOutputProfilePaths(one);
    s->InsertCalibPdf("a.pdf", 0);
    s->InsertCalibIt8FromTilwerk("a.it8", 0);
    s->InsertRurirezuPdf("b.pdf", 0);
    s->InsertRurirezuIt8FromTilwerk("b.it8", 0);
    s->InsertCalibIt8Measured("c.it8", 0);
    s->InsertRurirezuIt8Measured("d.it8", 0);
    s->SetMediaType("P", "m");
    s->SetOutputProfileId("P", "o");
    s->SetMeasGoalDesc("P", "g");
    // This works only because a session name was set above: without one no file is written and the
    // path would be empty before the reset as well, so checking it afterwards would prove nothing.
    s->SaveJpXml("P", "<JP/>");
    s->SetCalibSetId("P", "c");
    s->SetTempProfile("P", "t");
    s->SetOutputProfile("P", "op");
    norvane::CPrinterRecord printer;
    printer.SetServerName("server");
    printer.SetModel("Model");
    printer.SetManufacturer("Maker");
    printer.SetKind(1);
    s->SetPrinter(printer);
    // Fields a reset keeps.
    s->SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
    s->SetTargetProfileType(5);
    // Counted up twice so that the expected 2 differs both from a cleared counter and from one
    // that was restarted and bumped once.
    s->IncrementSessionCount();
    s->IncrementSessionCount();
    s->SetDeviceLinkNames(one);
    s->SetDeviceLinkDescription("link");
    s->SetDeviceLinkFlags(0x21);
    s->SetSourceRenderingIntent(1);
    s->SetOutputRenderingIntent(3);
    s->SetMeasurementFile("/m.txt");
    // The new-session test shows that aperture starts at -1, so the 2 set here proves that the
    // options were kept and not rebuilt.
    norvane::MeasureSettings options;
    options.aperture = 2;
    options.deviceAddress = "10.0.0.7";
    s->SetInstrumentOptions(options);

    s->Reset();

    EXPECT_TRUE(s->GetSessionName().empty());
    EXPECT_TRUE(s->GetCalibSetName().empty());
    EXPECT_FALSE(s->GetCalibWorkflowDone());
    EXPECT_FALSE(s->IsRurirezuWorkflowDone());
    EXPECT_FALSE(s->IsSessionComplete());
    EXPECT_FALSE(s->IsSavedAndQuit());
    EXPECT_FALSE(s->IsCalibSummaryShown());
    EXPECT_FALSE(s->IsRurirezuSummaryShown());
    // Without an id, GetTrackingId answers with the fixed text 1234-5678 while CopyTrackingId
    // gives an empty string. Code that must know whether an id was set therefore cannot use the
    // two interchangeably.
    EXPECT_EQ(s->GetTrackingId(), "1234-5678");
    EXPECT_TRUE(s->CopyTrackingId().empty());
    EXPECT_EQ(s->GetInstrumentMode(), 5);
    EXPECT_EQ(s->GetInstrument(), 0);
    EXPECT_EQ(s->GetColorSpace(), 0);
    EXPECT_EQ(s->GetPatchImageType(), 0);
    EXPECT_EQ(s->GetPatchPdfPageWidth(), 0);
    EXPECT_EQ(s->GetPatchPdfPageHeight(), 0);
    EXPECT_FALSE(s->GetAutoAdvance());
    EXPECT_FALSE(s->HasEpsonInstrument());
    EXPECT_FALSE(s->HasHpInstrument());
    EXPECT_FALSE(s->HasCanonInstrument());
    EXPECT_FALSE(s->IsOptimizeProfile());
    EXPECT_EQ(s->GetExtraInk2Limit(), 100);
    EXPECT_EQ(s->GetExtraInk3Purity(), 100);
    EXPECT_FLOAT_EQ(s->GetExtraInk1Gamma(), 1.0f);
    // The array is filled in the order four inks, three inks, two inks, as the values 400, 300 and
    // 200 show.
    double limits[3] = {0, 0, 0};
    s->GetTotalInkLimits(limits);
    EXPECT_DOUBLE_EQ(limits[0], 400);
    EXPECT_DOUBLE_EQ(limits[1], 300);
    EXPECT_DOUBLE_EQ(limits[2], 200);
    EXPECT_DOUBLE_EQ(s->GetMax4Limit(), 400);
    EXPECT_DOUBLE_EQ(s->GetMax2Limit(), 200);
    EXPECT_FALSE(s->IsWarmUpPageRequiredCalibration());
    EXPECT_FALSE(s->IsWarmUpPageRequiredRurirezu());
    EXPECT_EQ(s->GetNumWarmUpPagesCalibration(), 1);
    EXPECT_EQ(s->GetNumWarmUpPagesRurirezu(), 1);
    EXPECT_TRUE(s->GetWarmUpPagesPdfCalibration().empty());
    EXPECT_TRUE(s->GetWarmUpPagesPdfRurirezu().empty());
    EXPECT_TRUE(s->GetSourceProfileName().empty());
    EXPECT_TRUE(s->GetSourceProfilePath().empty());
    EXPECT_TRUE(s->GetTempProfilePath().empty());
    EXPECT_TRUE(s->GetSavedProfilePath().empty());
    EXPECT_TRUE(s->GetExpertSettingsName().empty());
    EXPECT_TRUE(s->GetMeasurementInfoXml().empty());
    EXPECT_TRUE(s->GetZPServerName().empty());
    EXPECT_TRUE(s->GetZPPrinterModel().empty());
    EXPECT_TRUE(s->GetZPCalibrationSet().empty());
    // The braced list holds copies of the arrays and lives until the loop ends, so binding each
    // one by reference is valid.
    for (const wxArrayString &list :
         {s->GetPrinterIds(), s->GetPrinterNames(), s->GetServerNames(), s->GetPrinterIdsCalset(),
          s->GetServerNamesCalset(), s->GetPrinterNamesCalset(), s->GetOutputProfileNames(),
          s->GetOutputProfileIds(), s->GetOutputProfilePaths(), s->GetCalibPDFs(), s->GetCalibChartIT8s(),
          s->GetRurirezuPDFs(), s->GetRurirezuChartIT8s(), s->GetCalibIT8sMeasured(),
          s->GetRurirezuIT8sMeasured()})
        EXPECT_TRUE(list.IsEmpty());
    for (const wxString &value : {s->GetMediaType("P"), s->GetOutputProfileId("P"), s->GetMeasGoalDesc("P"),
                                  s->GetJpXmlText("P"), s->GetJpXmlPath("P"), s->GetCalibSetId("P"),
                                  s->GetTempProfile("P"), s->GetOutputProfile("P")})
        EXPECT_TRUE(value.empty());
    EXPECT_TRUE(s->GetPrinterServer().empty());
    EXPECT_TRUE(s->GetPrinterModel().empty());
    EXPECT_TRUE(s->GetPrinterManufacturer().empty());

    // From here on the checks concern settings that describe the chosen workflow, not one session,
    // and so must come through the reset unchanged.
    EXPECT_EQ(s->GetWorkflowMode(), norvane::WORKFLOW_UPDATE_CALIBRATION);
    EXPECT_EQ(s->GetTargetProfileType(), 5);
    EXPECT_EQ(s->GetSessionCount(), 2);
    EXPECT_EQ(s->GetDeviceLinkNames(), one);
    EXPECT_EQ(s->GetDeviceLinkDescription(), "link");
    EXPECT_EQ(s->GetDeviceLinkFlags(), 0x21);
    EXPECT_EQ(s->GetSourceRenderingIntent(), 1);
    EXPECT_EQ(s->GetOutputRenderingIntent(), 3);
    EXPECT_EQ(s->GetMeasurementFile(), "/m.txt");
    EXPECT_EQ(s->GetInstrumentOptions().aperture, 2);
    EXPECT_EQ(s->GetInstrumentOptions().deviceAddress, "10.0.0.7");
}

TEST_F(MatchSessionTest, ANewSessionStartsReset)
{
    auto s = NewSession();
    EXPECT_EQ(s->GetWorkflowMode(), norvane::WORKFLOW_NEW_CALIBRATION);
    EXPECT_EQ(s->GetTargetProfileType(), 0);
    EXPECT_EQ(s->GetSessionCount(), 0);
    EXPECT_EQ(s->GetTrackingId(), "1234-5678");
    EXPECT_EQ(s->GetInstrumentMode(), 5);
    EXPECT_EQ(s->GetNumWarmUpPagesCalibration(), 1);
    EXPECT_EQ(s->GetNumWarmUpPagesRurirezu(), 1);
    EXPECT_TRUE(s->GetDeviceLinkNames().IsEmpty());
    const norvane::MeasureSettings options = s->GetInstrumentOptions();
    // In these options -1 stands for "nothing chosen", whereas the repeat count starts at a usable
    // 1.
    EXPECT_EQ(options.measurementCondition, -1);
    EXPECT_EQ(options.repeatCount, 1);
    EXPECT_EQ(options.aperture, -1);
    EXPECT_FALSE(options.networkDevice);
    double limits[3] = {0, 0, 0};
    // The return value 0 means success. The limits in the data set and the session's own getters
    // must agree from the start, before anyone has set either.
    EXPECT_EQ(s->GetInkLimitsFromDataSet(limits), 0);
    EXPECT_DOUBLE_EQ(limits[0], s->GetMax4Limit());
    EXPECT_DOUBLE_EQ(limits[1], s->GetMax3Limit());
    EXPECT_DOUBLE_EQ(limits[2], s->GetMax2Limit());
    // The printer kind of a new session is that of a reset record.
    EXPECT_EQ(s->GetPrinterKind(), -1);
}

TEST_F(MatchSessionTest, InkLimitsReachTheDataSetAndComeBackOnReset)
{
    auto s = NewSession();
    EXPECT_EQ(s->SetInkLimitsInDataSet(350, 280, 190), 0);
    // Copies the limits from the data set into the session, so the values checked next have made
    // the full trip: 350, 280 and 190 in, the same out.
    s->ReadInkLimitsFromDataSet();
    double limits[3] = {0, 0, 0};
    s->GetTotalInkLimits(limits);
    EXPECT_DOUBLE_EQ(limits[0], 350);
    EXPECT_DOUBLE_EQ(limits[1], 280);
    EXPECT_DOUBLE_EQ(limits[2], 190);
    // Refused together when one is out of range: nothing changes.
    EXPECT_NE(s->SetInkLimitsInDataSet(500, 280, 190), 0);
    EXPECT_EQ(s->GetInkLimitsFromDataSet(limits), 0);
    EXPECT_DOUBLE_EQ(limits[0], 350);
    // A reset resets the data set and takes its limits again.
    s->Reset();
    EXPECT_DOUBLE_EQ(s->GetMax4Limit(), 400);
    EXPECT_DOUBLE_EQ(s->GetMax3Limit(), 300);
}

TEST_F(MatchSessionTest, NewTrackingIdIsTheIdOfTheCurrentTime)
{
    auto s = NewSession();
    // The clock may tick while the id is made, so the time is taken before and after, and an id
    // belonging to any second of that span counts as a match.
    const std::time_t before = std::time(nullptr);
    wxString id;
    EXPECT_TRUE(s->NewTrackingId(id));
    const std::time_t after = std::time(nullptr);
    // Nine characters are two groups of four and a dash. The check is fatal because the next line
    // indexes the text.
    ASSERT_EQ(id.length(), 9u);
    EXPECT_EQ(id[4], '-');
    bool matches = false;
    for (std::time_t t = before; t <= after; ++t)
        matches = matches || id.ToStdWstring() == CTrackingId(t).ToString();
    EXPECT_TRUE(matches) << id.utf8_string();
    // Making an id does not store it.
    EXPECT_EQ(s->GetTrackingId(), "1234-5678");
}

// ---- Printer kind and inserting into lists -----------------------------

TEST_F(MatchSessionTest, PrinterKindComposesTheSessionKindAndTheRecordKind)
{
    // In these cases the record's kind is the answer, except when the session kind is 3: then only
    // a record kind of 1 or 2 overrides it, and -1, 0 or 3 still give 3. So 3 with 0 yields 3, but
    // 0 with -1 yields -1.
    const struct {
        int sessionKind;
        int recordKind;
        int expected;
    } cases[] = {
        {3, -1, 3}, {3, 0, 3}, {3, 3, 3}, {3, 1, 1}, {3, 2, 2}, {0, 1, 1}, {1, 2, 2}, {0, -1, -1},
    };
    auto s = NewSession();
    for (const auto &c : cases) {
        // SetPrinterKind must come before SetPrinter because it also writes the kind of the
        // session's record; the other way round it would overwrite the record kind under test.
        s->SetPrinterKind(c.sessionKind);
        norvane::CPrinterRecord record;
        record.SetKind(c.recordKind);
        s->SetPrinter(record);
        EXPECT_EQ(s->GetPrinterKind(), c.expected) << c.sessionKind << "/" << c.recordKind;
    }
    // Setting the kind sets the record's kind too.
    s->SetPrinterKind(2);
    EXPECT_EQ(s->GetPrinterKind(), 2);
}

TEST_F(MatchSessionTest, InsertPutsEntriesAtTheirPosition)
{
    auto s = NewSession();
    // The list grows as b; a b; a b d; a b c d. Position 99 lies past the end, so "e" is appended
    // instead of failing.
    s->InsertCalibPdf("b", 0);
    s->InsertCalibPdf("a", 0);
    s->InsertCalibPdf("d", 2);
    s->InsertCalibPdf("c", 2);
    s->InsertCalibPdf("e", 99);
    const wxArrayString list = s->GetCalibPDFs();
    ASSERT_EQ(list.GetCount(), 5u);
    EXPECT_EQ(list[0], "a");
    EXPECT_EQ(list[1], "b");
    EXPECT_EQ(list[2], "c");
    EXPECT_EQ(list[3], "d");
    EXPECT_EQ(list[4], "e");
    s->ClearCalibPDFs();
    EXPECT_TRUE(s->GetCalibPDFs().IsEmpty());
}

// ---- Cambrow library ------------------------------------------------------

bool StandInSessionOpen(wxDynamicLibrary &library)
{
    // A library that lacks the symbol counts as "not open", since the null pointer is tested
    // before the call.
    void *symbol = library.GetSymbol(kCambrowIsSessionOpen);
    return symbol && reinterpret_cast<CambrowIsSessionOpenFn>(symbol)();
}

TEST_F(MatchSessionTest, TheSessionOpensAndClosesTheCambrowSession)
{
    // Our own handle keeps the library (and its state) loaded after the
    // session object has let go of it.
    wxDynamicLibrary observer(CAMBROW_LIBRARY_PATH, wxDL_VERBATIM);
    ASSERT_TRUE(observer.IsLoaded());
    {
        auto s = NewSession();
        EXPECT_TRUE(s->IsCambrowOpen());
        ASSERT_NE(s->GetCambrowLibrary(), nullptr);
        EXPECT_TRUE(s->GetCambrowLibrary()->IsLoaded());
        // The observer and the session opened the same path, and the system loader maps a library
        // once per process, so both see the same state.
        EXPECT_TRUE(StandInSessionOpen(observer));
    }
    EXPECT_FALSE(StandInSessionOpen(observer));
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(MatchSessionTest, TheProcessSessionLoadsCambrowFromTheProgramFolder)
{
    // No library path is passed here, unlike in NewSession(), so this covers the default lookup.
    CMatchSession &session = CMatchSession::Instance();
    EXPECT_TRUE(session.IsCambrowOpen());
    ASSERT_NE(session.GetCambrowLibrary(), nullptr);
    EXPECT_TRUE(session.GetCambrowLibrary()->IsLoaded());
    EXPECT_EQ(&CMatchSession::Instance(), &session);
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(MatchSessionTest, AMissingCambrowLibraryIsReportedOnce)
{
    // The scratch folder holds no such file, so loading is certain to fail.
    const wxString missing = wxString::FromUTF8((m_root / "libCambrow.so").string());
    {
        CMatchSession s(missing);
        EXPECT_FALSE(s.IsCambrowOpen());
        s.Reset();
        s.SetSessionName("S");
        s.SaveJpXml("P", "<JP/>");
        // Counted only after Reset, SetSessionName and SaveJpXml have run, which shows that the
        // session stays usable without the library and that none of them repeats the message. The
        // check is fatal because m_shown[0] is read next.
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0].text, "Cannot open Import Dialog.");
        EXPECT_EQ(m_shown[0].caption, "Cambrow");
        EXPECT_EQ(m_shown[0].style, wxOK | wxICON_ERROR);
    }
    // Destroying a session without a library shows nothing further.
    EXPECT_EQ(m_shown.size(), 1u);
}

TEST_F(MatchSessionTest, ALibraryWithoutOpenSessionLeavesTheSessionClosed)
{
    // This library can be loaded but offers no function to open a session. Unlike the missing file
    // above, that ends in a closed session without any message box.
    CMatchSession s{wxString(OTHER_SHARED_LIBRARY_PATH)};
    EXPECT_FALSE(s.IsCambrowOpen());
    EXPECT_TRUE(m_shown.empty());
}

} // namespace
