// Printing patch pages end to end through the job-properties and
// print-server stand-ins, and the readers of PPD and job XML files.
#include "norvane/core/patchpageprinter.h"

#include <filesystem>
#include <string>

#include "common-ui/folders.h"
#include "common-ui/messagebox.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "tests/norvane/core/serverclient_fixture.h"

using namespace servertest;
using norvane::CMatchSession;
using norvane::CPatchPagePrinter;
using norvane::JPWrapper;

namespace
{

// Both texts are held as UTF-8, so tests can compare them with plain string literals.
struct Message {
    std::string text;
    std::string caption;
};

// Runs the real client wrapper and page printer against a seeded server called alpha. A test
// scripts the dialog's answer, prints, then looks at the server's jobs, the log of calls and the
// recorded messages. Session, script and message handler are shared by the whole process, so SetUp
// gives them known values.
class PatchPrintTest : public ServerTest
{
protected:
    class Wrapper : public JPWrapper
    {
    public:
        using JPWrapper::JPWrapper;
        // The logout happens in the derived destructor, while the JPWrapper base is still whole.
        // It runs when the fixture's members are destroyed, which is after TearDown.
        ~Wrapper() { LogOutAll(*this); }
    };

    void SetUp() override
    {
        ServerTest::SetUp();
        std::filesystem::create_directories(scratch_ / "tmp");
        // Program temporary folders now land inside the scratch folder, where
        // TempFolderAndPageFileChecks can inspect them.
        scratch_.SetEnv("TMPDIR", scratch_ / "tmp");
        // Both folders hold a page.pdf with the same name but different content, so the uploaded
        // bytes tell which folder the printer took its page from.
        std::filesystem::create_directories(scratch_ / "pages/A4");
        std::filesystem::create_directories(scratch_ / "pages/A3");
        page_ = scratch_ / "pages/A4/page.pdf";
        testsupport::WriteFile(page_, "%PDF A4 page");
        testsupport::WriteFile(scratch_ / "pages/A3/page.pdf", "%PDF A3 page");
        // A fake clock: sleeping merely adds to now_, and the time function reads it back. Waiting
        // loops therefore reach their time limits without real delay.
        wrapper_.SetSleepFunction([this](int ms) { now_ += ms; },
                                  [this] { return std::chrono::milliseconds(now_); });
        // The session is a singleton, so values left by an earlier test would otherwise leak into
        // this one. The size of 595 by 842 is the one PageSizeName calls A4.
        CMatchSession &session = CMatchSession::Instance();
        session.SetSessionName("S");
        session.SetWorkflowMode(0);
        session.SetColorSpace(0);
        session.SetPatchPdfPageSize(595, 842);
        session.SetNumWarmUpPagesCalibration(0);
        session.SetMediaType(kServer, "");
        session.SetOutputProfileId(kServer, "");
        session.SetTempProfile(kServer, "");
        session.SetOutputProfile(kServer, "");
        // A default script replaces whatever answer the previous test left for the dialog.
        ambrel::SetJobPropertiesScript(ambrel::JobPropertiesScript());
        previous_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long, wxWindow *) {
                messages_.push_back({std::string(text.utf8_str()), std::string(caption.utf8_str())});
                return wxOK;
            });
        // Connections are compared with this starting count rather than with zero, so a connection
        // that was already open does not fail the test.
        openBefore_ = ambrel::OpenConnectionCount();
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to be replaced before the fixture is
        // destroyed; a later message would otherwise go through a dangling pointer.
        commonui::SetMessageBoxHandler(previous_);
        CMatchSession::Instance().SetWorkflowMode(0);
        ServerTest::TearDown();
    }

    void Script(int button, const std::map<std::string, std::string> &keys = {})
    {
        // Starts from an empty script, so keys given to an earlier call do not carry over to the
        // next dialog.
        ambrel::JobPropertiesScript script;
        script.button = button;
        script.keys = keys;
        ambrel::SetJobPropertiesScript(script);
    }
    bool PrintDialog(int purpose, const wxString &simulation = "", const wxString &profile = "")
    {
        return printer_.PrintWithJobProperties(nullptr, kServer, "Dev1", page_, purpose,
                                               simulation, profile);
    }
    // The uploaded (held) job and the job the server made from it.
    ambrel::ServerJob Held() { return State().jobs.at(0); }
    // Relies on job order: index 0 is the uploaded job and index 1 the one made from it. at()
    // throws if no second job exists, so a print that was never processed fails here. Tests that
    // print several times reseed the server to keep these positions valid.
    ambrel::ServerJob Processed() { return State().jobs.at(1); }
    std::string OpenUI()
    {
        // Takes the first dialog call in the log. A loop that checks presets has to clear the log
        // between cases, or it would keep reading the first dialog. No call gives an empty string,
        // which contains no preset.
        const auto calls = Calls("JPWOpenUI");
        return calls.empty() ? std::string() : calls[0];
    }
    static std::string Preset(const std::string &key, const std::string &value)
    {
        // Builds the exact element text looked for in the logged call, such as <KeyValue
        // key="PageSize" value="A4"/>. Nothing is escaped, so arguments must be free of XML
        // special characters.
        return "<KeyValue key=\"" + key + "\" value=\"" + value + "\"/>";
    }
    void ExpectLoggedOut()
    {
        // The logout has to be complete: connections back at the starting count, no session left
        // open, and the disconnect as the very last server function called. Any server call made
        // after the disconnect breaks the third check.
        EXPECT_EQ(ambrel::OpenConnectionCount(), openBefore_);
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
        EXPECT_EQ(Functions().back(), "INIT_disconnect");
    }
    static std::string Attribute(const ambrel::ServerJob &job, const std::string &key)
    {
        auto it = job.attributes.find(key);
        // The marker keeps a missing attribute apart from one that is set but empty.
        return it == job.attributes.end() ? "<none>" : it->second;
    }
    // What printing with the saved properties reads of the session: the
    // server's temporary profile "S_temp2", its output profile "Press B" and
    // its saved job properties (none set).
    static void SaveProfilesAndJobProperties()
    {
        CMatchSession &session = CMatchSession::Instance();
        session.SetTempProfile(kServer, "S_temp2");
        session.SetOutputProfile(kServer, "Press B");
        session.SaveJpXml(kServer, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData><ListOfJobs>"
                                   "<JobProperties/></ListOfJobs></JPData>");
    }

    // Members are initialised in declaration order, so wrapper_ has to stay above printer_, which
    // is constructed from it.
    Wrapper wrapper_{commonui::GetProgramFolder() + "libFenrow.so", Settings()};
    CPatchPagePrinter printer_{wrapper_};
    std::string page_;
    long now_ = 0;
    int openBefore_ = 0;
    std::vector<Message> messages_;
    commonui::MessageBoxHandler previous_;
};

TEST_F(PatchPrintTest, ConfirmedDialogPrintsTheHeldJobAndReadsBackItsSettings)
{
    CMatchSession::Instance().SetNumWarmUpPagesCalibration(3);
    // The goal data consists of KEY=value lines. The MEASDSC line has to end up in the session as
    // the measurement goal description, while A=1 shows that other lines may come before it.
    Update([](ambrel::ServerState &s) { s.processedGoalData = "A=1\nMEASDSC=Fogra 39\n"; });
    // These keys play the choices made in the dialog; media type and output profile are expected
    // back in the session further down.
    Script(5100, {{"num copies", "2"}, {"KVMediaType", "Gloss"}, {"KVOutProfile", "%Press A"}});
    ASSERT_TRUE(PrintDialog(norvane::PurposeCalibrationWarmUp));
    EXPECT_TRUE(messages_.empty());

    // The page went to the hold queue and the dialog saw the presets.
    const ambrel::ServerJob held = Held();
    EXPECT_EQ(held.queue, "hold");
    EXPECT_EQ(std::string(held.file.begin(), held.file.end()), "%PDF A4 page");
    EXPECT_TRUE(Contains(OpenUI(), Preset("PageSize", "A4"))) << OpenUI();
    EXPECT_TRUE(Contains(OpenUI(), Preset("KVSimulation", "MATCHCOPY"))) << OpenUI();
    EXPECT_TRUE(Contains(OpenUI(), "Norvane - Dev1")) << OpenUI();

    // 3 warm-up pages plus 2 copies chosen, less the one page itself.
    const ambrel::ServerJob processed = Processed();
    EXPECT_EQ(Attribute(processed, "num copies"), "4");
    // The processed job points back to the held one, which shows it was made from this upload.
    EXPECT_EQ(Attribute(processed, "original job ID"), held.id);

    CMatchSession &session = CMatchSession::Instance();
    EXPECT_EQ(session.GetMediaType(kServer), "Gloss");
    EXPECT_EQ(session.GetOutputProfileId(kServer), "%Press A");
    EXPECT_EQ(session.GetMeasGoalDesc(kServer), "Fogra 39");
    // The wrapper records the id of the processed job, not of the held one.
    const auto jobs = wrapper_.GetJobs(kServer);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.front(), wxString(processed.id));
    EXPECT_EQ(Calls("JPW2EndServerSession").size(), 1u);
    ExpectLoggedOut();
}

TEST_F(PatchPrintTest, WarmUpCopies)
{
    // A warm-up count above zero gives warm-up + copies - 1: 3 and "2" give 4. Without a copies
    // key the result equals that for one copy, 3 + 1 - 1 = 3, and text that is no number counts as
    // zero, 2 + 0 - 1 = 1. With zero warm-up pages the attribute is left as it is.
    struct Case {
        int warmUp;
        const char *numCopies; // null: not in the answer
        const char *expected;
    } cases[] = {{3, "2", "4"}, {3, nullptr, "3"}, {0, nullptr, "<none>"}, {0, "1", "<none>"},
                 {2, "x", "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.warmUp) + (c.numCopies ? c.numCopies : "-"));
        // A fresh server per case, so Processed() finds this case's job at index 1.
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        CMatchSession::Instance().SetNumWarmUpPagesCalibration(c.warmUp);
        std::map<std::string, std::string> keys;
        if (c.numCopies)
            keys["num copies"] = c.numCopies;
        Script(5100, keys);
        ASSERT_TRUE(PrintDialog(norvane::PurposeCalibrationWarmUp));
        if (c.numCopies == nullptr || std::string(c.expected) != "<none>")
            EXPECT_EQ(Attribute(Processed(), "num copies"), c.expected);
        else // only the dialog's own value, never changed
            EXPECT_EQ(Attribute(Processed(), "num copies"), c.numCopies);
    }
    // Other purposes never count warm-up pages.
    ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
    CMatchSession::Instance().SetNumWarmUpPagesCalibration(3);
    Script(5100);
    ASSERT_TRUE(PrintDialog(norvane::PurposeCalibration));
    EXPECT_EQ(Attribute(Processed(), "num copies"), "<none>");
}

TEST_F(PatchPrintTest, CancelCancelsTheHeldJobSilently)
{
    Script(5101);
    EXPECT_FALSE(PrintDialog(norvane::PurposeCalibration));
    EXPECT_TRUE(messages_.empty());
    const auto actions = Calls("JOBM_performActionForSingleJob");
    ASSERT_EQ(actions.size(), 1u);
    // The logged arguments must hold action number 2 followed by the quoted id of the held job, so
    // the cancel is aimed at the uploaded job.
    EXPECT_TRUE(Contains(actions[0], ", 2, \"" + Held().id + "\"")) << actions[0];
    EXPECT_EQ(State().jobs.size(), 1u); // nothing processed
    EXPECT_EQ(Calls("JPW2EndServerSession").size(), 1u);
    ExpectLoggedOut();

    // Another button: the same, but the failure is reported.
    ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
    // Without clearing, the action of the first cancel would still be in the log and the count
    // below would be 2.
    ambrel::ClearCallLog();
    // A button other than the 5100 and 5101 used elsewhere counts as a failure, so the held job is
    // still cancelled but a message appears.
    Script(7);
    EXPECT_FALSE(PrintDialog(norvane::PurposeCalibration));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "There was some problem when printing from JP.");
    EXPECT_EQ(Calls("JOBM_performActionForSingleJob").size(), 1u);
    ExpectLoggedOut();
}

TEST_F(PatchPrintTest, FailedLoginOrUploadIsReportedOnlyOnTheDialogPath)
{
    Update([](ambrel::ServerState &s) { s.faults.refuseLogin = true; });
    EXPECT_FALSE(PrintDialog(norvane::PurposeCalibration));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "There was some problem when printing from JP.");
    // The refused login ends the print before the dialog opens.
    EXPECT_TRUE(Calls("JPWOpenUI").empty());
    // Cleared so that the check below sees only what the saved path reports: it returns false and
    // leaves telling the user to its caller.
    messages_.clear();
    EXPECT_FALSE(printer_.PrintWithSavedProperties(kServer, page_, 1, 1, ""));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ambrel::OpenConnectionCount(), openBefore_);
}

TEST_F(PatchPrintTest, PageSizesOnBothPaths)
{
    // Sizes with a known name are sent as PageSize, and the saved path then also sets
    // CustomPageSize to False. 600 by 800 has no name and goes out as "600 800". With a width of 0
    // the dialog still gets "0 800", but the saved path sets neither attribute.
    struct Case {
        int width, height;
        std::string dialogKey, dialogValue; // preset of the dialog
        std::string pageSize, custom;       // attributes set on the saved path
    } cases[] = {
        {595, 842, "PageSize", "A4", "A4", "False"},
        {612, 792, "PageSize", "Letter", "Letter", "False"},
        {842, 1191, "PageSize", "A3", "A3", "False"},
        {792, 1224, "PageSize", "Tabloid", "Tabloid", "False"},
        {600, 800, "CustomPageSize", "600 800", "<none>", "600 800"},
        {0, 800, "CustomPageSize", "0 800", "<none>", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CMatchSession::Instance().SetPatchPdfPageSize(c.width, c.height);
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        ambrel::ClearCallLog();
        Script(5100);
        ASSERT_TRUE(PrintDialog(norvane::PurposeProfiling));
        EXPECT_TRUE(Contains(OpenUI(), Preset(c.dialogKey, c.dialogValue))) << OpenUI();
        // The dialog must get one of the two presets and not both, so the other key is looked for
        // as well.
        const std::string other = c.dialogKey == "PageSize" ? "CustomPageSize" : "PageSize";
        EXPECT_FALSE(Contains(OpenUI(), "key=\"" + other + "\"")) << OpenUI();

        // Saved path with an answer that sets no page size.
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        // These properties hold a media type but no page size, so the size found on the job has to
        // come from the session. Matt arriving on the job shows that the saved properties were
        // applied too.
        CMatchSession::Instance().SaveJpXml(
            kServer, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData><ListOfJobs>"
                     "<JobProperties><KeyValue key=\"KVMediaType\" value=\"Matt\"/>"
                     "</JobProperties></ListOfJobs></JPData>");
        ASSERT_TRUE(printer_.PrintWithSavedProperties(kServer, page_, 1, 1, ""));
        const ambrel::ServerJob held = Held();
        EXPECT_EQ(Attribute(held, "PageSize"), c.pageSize);
        EXPECT_EQ(Attribute(held, "CustomPageSize"), c.custom);
        EXPECT_EQ(Attribute(held, "KVMediaType"), "Matt");
    }
}

TEST_F(PatchPrintTest, TestPageOnTheDialogPath)
{
    // An unnamed size on purpose: the test page has to be preset to A4 whatever the patch page
    // size is, so no CustomPageSize may appear.
    CMatchSession::Instance().SetPatchPdfPageSize(600, 800);
    for (int colorSpace : {0, 8}) {
        SCOPED_TRACE(colorSpace);
        CMatchSession::Instance().SetColorSpace(colorSpace);
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        ambrel::ClearCallLog();
        Script(5100);
        ASSERT_TRUE(PrintDialog(norvane::PurposeTestPage, "ISO Coated", "%Link 1"));
        const std::string ui = OpenUI();
        EXPECT_TRUE(Contains(ui, Preset("PageSize", "A4"))) << ui;
        EXPECT_FALSE(Contains(ui, "CustomPageSize")) << ui;
        EXPECT_TRUE(Contains(ui, Preset("KVOutProfile", "%Link 1"))) << ui;
        EXPECT_TRUE(Contains(ui, Preset("KVControlBar", "False"))) << ui;
        EXPECT_TRUE(Contains(ui, Preset("KVUseAPPE", "False"))) << ui;
        EXPECT_TRUE(Contains(ui, Preset("KVKOnlyGrayCMYK", "OFF"))) << ui;
        // Colour space 8 sends the simulation under KVRGBOverride, colour space 0 under
        // KVSimulation. The key not in use must be absent altogether, not just empty.
        const std::string used = colorSpace == 8 ? "KVRGBOverride" : "KVSimulation";
        const std::string unused = colorSpace == 8 ? "KVSimulation" : "KVRGBOverride";
        EXPECT_TRUE(Contains(ui, Preset(used, "ISO Coated"))) << ui;
        EXPECT_FALSE(Contains(ui, unused)) << ui;
    }
}

TEST_F(PatchPrintTest, DeviceLinkPicksThePageFileOfTheChosenPaper)
{
    // In this workflow the page is chosen after the dialog, from the paper picked there and its
    // size in the PPD. TearDown sets the mode back to 0.
    CMatchSession::Instance().SetWorkflowMode(2);
    const wxString ppd = CPatchPagePrinter::PpdPath(kServer);
    ASSERT_FALSE(ppd.empty());
    // Near is one point shorter than A3, 842 by 1190 instead of 842 by 1191, to show that sizes
    // have to match exactly.
    testsupport::WriteFile(std::string(ppd.utf8_str()),
                           "*DefaultPaperDimension: A4\n"
                           "*PaperDimension A4/A4: \"595 842\"\n"
                           "*PaperDimension A3/A3: \"842 1191\"\n"
                           "*PaperDimension Near/Near A3: \"842 1190\"\n");
    // Only A3 switches to the page in the sibling folder. Near, A4, the unlisted paper and the
    // lower-case a3 keep the page that was passed in, so paper names are case-sensitive and an
    // unknown one is no error.
    struct Case {
        const char *paper;
        const char *printed;
    } cases[] = {{"A3", "%PDF A3 page"}, {"Near", "%PDF A4 page"}, {"A4", "%PDF A4 page"},
                 {"Unknown", "%PDF A4 page"}, {"a3", "%PDF A4 page"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paper);
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        ambrel::ClearCallLog();
        Script(5100, {{"PageSize", c.paper}, {"KVOutProfile", "%Link"}});
        ASSERT_TRUE(PrintDialog(norvane::PurposeTestPage, "", "%Link"));
        // Nothing is uploaded before the dialog in this workflow.
        EXPECT_EQ(Calls("DL_openSession").size(), 1u);
        const ambrel::ServerJob held = Held();
        EXPECT_EQ(std::string(held.file.begin(), held.file.end()), c.printed);
        EXPECT_EQ(Attribute(held, "KVOutProfile"), "\xEF\xBB\xBF%Link");
        ExpectLoggedOut();
    }
}

TEST_F(PatchPrintTest, SavedPathSetsThePurposeProperties)
{
    SaveProfilesAndJobProperties();
    const std::string bom = "\xEF\xBB\xBF"; // the client marks profile names as UTF-8
    struct Case {
        int purpose;
        const char *simulation;
        int copies;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {2, "", 5, {{"KVOutProfile", bom + "S_temp2"}, {"KVSimulation", "SIMNONE"}, {"num copies", "5"}}},
        {3, "", 1, {{"KVOutProfile", bom + "Press B"}, {"KVSimulation", "SIMNONE"},
                    {"KVUseAPPE", "False"}, {"KVKOnlyGrayCMYK", "OFF"},
                    {"KVControlBar", "False"}, {"PageSize", "<none>"}, {"num copies", "1"}}},
        {3, "ISO Coated", 1, {{"KVSimulation", "ISO Coated"}}},
        {1, "", 1, {{"KVOutProfile", "<none>"}, {"PageSize", "A4"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.purpose) + c.simulation);
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        ambrel::ClearCallLog();
        ASSERT_TRUE(printer_.PrintWithSavedProperties(kServer, page_, c.copies, c.purpose,
                                                      c.simulation));
        const ambrel::ServerJob held = Held();
        for (const auto &[key, value] : c.expected)
            EXPECT_EQ(Attribute(held, key), value) << key;
        // Job ids pile up in the wrapper over the cases, so the newest one is at the back.
        EXPECT_EQ(wrapper_.GetJobs(kServer).back(), wxString(Processed().id));
        ExpectLoggedOut();
    }
    EXPECT_TRUE(messages_.empty());
}

// A property of the print's purpose that the server refuses keeps the page
// from being printed through the wrong settings: the held job is cancelled,
// nothing is processed and the server is named.
TEST_F(PatchPrintTest, ARefusedPurposePropertyCancelsTheJobAndNamesTheServer)
{
    SaveProfilesAndJobProperties();
    struct Case {
        int purpose;
        const char *key;
    } cases[] = {{norvane::PurposeProfiling, "KVOutProfile"},
                 {norvane::PurposeProfiling, "KVSimulation"},
                 {norvane::PurposeProfiling, "num copies"},
                 {norvane::PurposeTestPage, "KVOutProfile"},
                 {norvane::PurposeTestPage, "KVSimulation"},
                 {norvane::PurposeTestPage, "KVUseAPPE"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.purpose) + " " + c.key);
        Update([&](ambrel::ServerState &s) {
            // Replacing the whole state also removes the fault of the previous case, so exactly
            // one property is refused at a time.
            s = BasicState();
            // The key joins function name and property name, so setting the other attributes still
            // succeeds and the printer gets as far as the refused one.
            s.faults.failCalls[std::string("JOBM_setJobAttribute:") + c.key] = AMBREL_E_REFUSED;
        });
        ambrel::ClearCallLog();
        messages_.clear();
        EXPECT_FALSE(printer_.PrintWithSavedProperties(kServer, page_, 1, c.purpose, ""));
        const auto jobs = State().jobs;
        // One job means just the upload exists; ASSERT also protects the access to jobs[0].
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].status, "cancelled");
        EXPECT_TRUE(Calls("JOBM_performActionAndWaitForNewJobID").empty());
        // A cancelled job must not be recorded, as the list stands for pages that were really
        // printed.
        EXPECT_TRUE(wrapper_.GetJobs(kServer).empty());
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "The Halvo server alpha refused the job property \"" +
                                         std::string(c.key) + "\". The page was not printed.");
        ExpectLoggedOut();
    }
}

TEST_F(PatchPrintTest, TempFolderAndPageFileChecks)
{
    // An empty page path is rejected before any contact with the server, hence the empty call log.
    EXPECT_FALSE(printer_.PrintWithSavedProperties(kServer, "", 1, 1, ""));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Patch page could not generated.\n\n");
    EXPECT_TRUE(ambrel::CallLog().empty());

    // The probe folder is not left behind.
    ASSERT_TRUE(printer_.PrintWithSavedProperties(kServer, page_, 1, 1, ""));
    const std::string temp = std::string(norvane::CMatchHelper::ProgramTempFolderPath().utf8_str());
    // is_empty() throws for a path that does not exist, so an empty path has to stop the test
    // here.
    ASSERT_FALSE(temp.empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp));

    // No program temporary folder can be made in the system temporary
    // folder.
    ASSERT_EQ(mkdir((scratch_ / "deep").c_str(), 0700), 0);
    const std::string deep = testsupport::FolderTooDeepForEntries(scratch_ / "deep");
    ASSERT_FALSE(deep.empty());
    // The folder is changed after a successful print, so the printer has to look at TMPDIR again
    // instead of relying on the earlier result. The failure comes before login, as the empty call
    // log shows.
    scratch_.SetEnv("TMPDIR", deep);
    messages_.clear();
    ambrel::ClearCallLog();
    EXPECT_FALSE(PrintDialog(norvane::PurposeCalibration));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Temp file could not created.\n\n");
    EXPECT_TRUE(ambrel::CallLog().empty());
}

// --- Readers ---------------------------------------------------------------

class PatchReaderTest : public ::testing::Test
{
protected:
    std::string Write(const std::string &name, const std::string &text)
    {
        const std::string path = scratch_ / name;
        testsupport::WriteFile(path, text);
        return path;
    }
    testsupport::ScratchFolder scratch_;
};

TEST_F(PatchReaderTest, PaperDimensionsBelowTheDefaultLine)
{
    // Reading a PPD needs no server connection, so an empty library name is enough for the client.
    JPWrapper client{wxString(), norvane::ServerClientSettings()};
    CPatchPagePrinter printer(client);
    // Above is skipped because it stands before the default line. The second A4 line replaces the
    // first, decimals are cut off rather than rounded (841.89 becomes 841), and the byte E9 turns
    // into a question mark. Bad has no numbers and is dropped. The last two lines do not begin
    // with the keyword, so they are ignored as well.
    const std::string path = Write("p.ppd",
                                   "*PaperDimension Above/Above: \"1 2\"\n"
                                   "*DefaultPaperDimension: A4\n"
                                   "*PaperDimension A4/A4: \"595 842\"\n"
                                   "*PaperDimension A3/A3: \"842 1191\"\n"
                                   "*PaperDimension Odd: \"595.28 841.89\"\n"
                                   "*PaperDimension Caf\xE9/Caf\xE9: \"10 20\"\n"
                                   "*PaperDimension A4/A4 again: \"600 900\"\n"
                                   "*PaperDimension Bad: \"x\"\n"
                                   "*% *PaperDimension Comment: \"3 4\"\n"
                                   "*ParamCustomPaperDimension Custom: \"5 6\"\n");
    ASSERT_TRUE(printer.ReadPpdPaperDimension(path));
    const CPatchPagePrinter::PaperDimensionTable expected = {
        {"A4", {600, 900}}, {"A3", {842, 1191}}, {"Odd", {595, 841}}, {"Caf?", {10, 20}}};
    EXPECT_EQ(printer.GetPaperDimensions(), expected);
    // A later file adds and replaces, never clears.
    ASSERT_TRUE(printer.ReadPpdPaperDimension(Write("q.ppd", "*PaperDimension A3: \"1 1\"\n")));
    EXPECT_EQ(printer.GetPaperDimensions().at("A3"), std::make_pair(1, 1));
    EXPECT_EQ(printer.GetPaperDimensions().at("A4"), std::make_pair(600, 900));
    EXPECT_FALSE(printer.ReadPpdPaperDimension(scratch_ / "missing.ppd"));
}

// A PPD whose lines end in carriage returns alone gives the same table as
// one with line feeds, so the device-link workflow finds its A3 page.
TEST_F(PatchReaderTest, PaperDimensionsOfAPpdWithCarriageReturns)
{
    const std::string lines[] = {"*PPD-Adobe: \"4.3\"", "*DefaultPaperDimension: A4",
                                 "*PaperDimension A4/A4: \"595 842\"",
                                 "*PaperDimension A3/A3: \"842 1191\""};
    const CPatchPagePrinter::PaperDimensionTable expected = {{"A4", {595, 842}},
                                                             {"A3", {842, 1191}}};
    // The three line endings have to give identical tables.
    for (const char *end : {"\r", "\r\n", "\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        std::string text;
        for (const std::string &line : lines)
            text += line + end;
        // A new printer for each ending: the table is kept between reads, so a reused one would
        // still hold the earlier entries and hide an ending that gives none.
        JPWrapper client{wxString(), norvane::ServerClientSettings()};
        CPatchPagePrinter printer(client);
        ASSERT_TRUE(printer.ReadPpdPaperDimension(Write("cr.ppd", text)));
        EXPECT_EQ(printer.GetPaperDimensions(), expected);
    }
}

TEST_F(PatchReaderTest, NumCopiesOfAJobXmlFile)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The first usable entry wins: a KeyValue without a value, another element name and a key in
    // different case are passed over until the 3 is found. ListOfJobs has to be the first child of
    // JPData, and the root name is case-sensitive. Broken XML gives an empty text, the same as a
    // file without copies.
    struct Case {
        const char *body;
        const char *expected;
    } cases[] = {
        {"<JPData><ListOfJobs><JobProperties><KeyValue key=\"num copies\" value=\"2\"/>"
         "</JobProperties></ListOfJobs></JPData>", "2"},
        {"<JPData><ListOfJobs><JobProperties><KeyValue key=\"num copies\"/>"
         "<Other key=\"num copies\" value=\"9\"/><KeyValue key=\"Num Copies\" value=\"8\"/>"
         "<KeyValue key=\"num copies\" value=\"3\"/></JobProperties></ListOfJobs></JPData>", "3"},
        {"<JPData><Other/><ListOfJobs><JobProperties><KeyValue key=\"num copies\" value=\"2\"/>"
         "</JobProperties></ListOfJobs></JPData>", ""},
        {"<JPDATA><ListOfJobs><JobProperties><KeyValue key=\"num copies\" value=\"2\"/>"
         "</JobProperties></ListOfJobs></JPDATA>", ""},
        {"<JPData><ListOfJobs><JobProperties/></ListOfJobs></JPData>", ""},
        {"<JPData><ListOfJobs>", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const std::string path = Write("j" + std::to_string(n++) + ".xml", head + c.body);
        EXPECT_EQ(CPatchPagePrinter::ReadJobXmlNumCopies(path), c.expected);
    }
    // A missing file also gives an empty text, so a caller cannot tell it from a file that holds
    // no copies.
    EXPECT_EQ(CPatchPagePrinter::ReadJobXmlNumCopies(scratch_ / "none.xml"), "");
}

TEST(PatchPageNames, StringsEqualAndPageSizeNames)
{
    // The comparison is exact: neither case nor a trailing space is forgiven.
    EXPECT_TRUE(norvane::StringsEqual("A4", "A4"));
    EXPECT_FALSE(norvane::StringsEqual("A4", "a4"));
    EXPECT_FALSE(norvane::StringsEqual("A4", "A4 "));
    // Width and height are not swapped to find a match, so A4 in landscape has no name.
    EXPECT_EQ(norvane::PageSizeName(842, 595), "");
    EXPECT_EQ(norvane::PageSizeName(612, 792), "Letter");
}

} // namespace
