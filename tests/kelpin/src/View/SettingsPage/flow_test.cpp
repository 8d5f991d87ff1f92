// The second Next in the real wizard with the stand-in server, the chart
// generator, the simulated instrument and the worker threads: printer
// test, printing with the notifications before each page, the profile
// fetch, the theoretical tests and one measurement dialog per page; and
// what cancelling, unreadable data, failing workers and a stopped
// preparation leave behind; keys pressed on at the end of the last
// measurement.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <wx/filefn.h>

#include "kelpin/src/Controller/workerthreads.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/Verification/verifydataset.h"
#include "kelpin/src/Model/resultupload.h"
#include "kelpin/src/View/Results/testresultspage.h"
#include "kelpin/src/View/progressdialogs.h"
#include "platform/Quirefold/quirefold.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "tests/kelpin/src/View/SettingsPage/settingspage_fixture.h"

// After the other headers: Xlib defines macros (None, Status, Bool).
#include <X11/Xlib.h>

namespace settingstest {
namespace {

using kelpin::CTestCatalogue;
using kelpin::CVerificationEngine;
using kelpin::CVerifyDataSet;
using kelpin::CVerifySession;

const char *const kTitles[] = {
    "CMYK Color Matching Verification",   "RGB Color Matching Verification",
    "Output Profile Verification",        "Printer Repeatability Verification",
    "Measurement Device Repeatability Verification",
};

std::vector<std::uint8_t> FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ambrel::ServerProfile Profile(const std::string &id, const std::string &description, const std::string &path)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.descriptions[""] = description;
    p.fileName = id + ".icc";
    p.bytes = FileBytes(path);
    return p;
}

class FlowTest : public SettingsPageTest
{
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        tilwerk::ResetAll();
        // The job's profiles on the server: a CMYK simulation, an RGB
        // source and the output profile.
        const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
        state.profiles = {Profile("P1", "ISO Coated v2", cmyk), Profile("P2", "sRGB", "/usr/share/color/icc/ghostscript/srgb.icc"),
                          Profile("P3", "Press Output", cmyk)};
        Customer().attributes["KVOutProfile"] = "Press Output";
        // One notification applies: embedded colour spaces.
        Customer().attributes["KVEmbeddedRGB"] = "On";
        Customer().attributes["KVEmbeddedCMYK"] = "Off";
        gaugery::Faults faults;
        faults.autoMode = true;
        faults.inkModel = true;
        ASSERT_TRUE(gaugery::SetFaults(faults));
        CVerificationEngine &engine = CVerificationEngine::Instance();
        for (int id = 0; id <= 5; ++id)
            engine.SetDataSet(id, CVerifyDataSet(-1));
        CVerifySession &session = CVerifySession::Instance();
        for (int test = 0; test <= 7; ++test)
            session.SetTestState(test, 4);
        for (int kind = 0; kind <= 6; ++kind)
            session.SetPageReferenceFile(kind, wxString());
    }

    static void StoreChoices(const std::array<int, 5> &choices)
    {
        const wxChar *const keys[] = {
            wxT("CMYK Color Matching Verification"),   wxT("RGB Color Matching Verification"),
            wxT("Output Profile Verification"),        wxT("Printer Repeatability Verification"),
            wxT("Measurement Device Repeatability Verification"),
        };
        for (int i = 0; i < 5; ++i)
            Store(keys[i], choices[static_cast<size_t>(i)]);
    }

    // Presses Next and waits until the page is left or the press ended.
    void PressNext()
    {
        ASSERT_TRUE(Next()->IsEnabled());
        guitest::Click(Next());
        guitest::Pump(50);
    }

    // Print jobs of measurement pages on the server, in creation order.
    std::vector<std::string> PrintedPages() const
    {
        std::vector<std::string> names;
        for (const ambrel::ServerJob &job : Server().jobs)
            if (job.name.rfind("KLP_MeasurementPage", 0) == 0)
                names.push_back(job.name);
        return names;
    }

    // The instrument's Lab of a measured file, three per patch.
    static std::vector<double> InstrumentLab(const wxString &measured)
    {
        CQuirefoldBase *reader = CQuirefoldFactory::GetReaderWriter(READERWRITER_CGATS);
        std::vector<double> lab;
        if (!reader || reader->ReadChartFile(measured.ToStdWstring()) != 0)
            return lab;
        for (const QuirefoldPatch &patch : reader->GetPatchValues())
            for (const char *name : {"LAB_L", "LAB_A", "LAB_B"})
                lab.push_back(patch.count(name) ? patch.at(name) : -1000.0);
        return lab;
    }

    static wxString MeasuredFile(int kind)
    {
        const wxString reference = CVerifySession::Instance().GetPageReferenceFiles()[kind];
        return reference.BeforeLast('.') + wxT("_WithXYZData.it8");
    }

    static int CatalogueState(int test) { return CTestCatalogue::Instance().GetTests()[static_cast<size_t>(test)].state; }

    // Holds the preparation in its pause after job action 5 and, once it
    // is held there, closes the printing progress dialog by its close box
    // with "Do you want to stop printing?" answered Yes: the user stops
    // waiting for the preparation. ReleasePreparationSoon lets it go on.
    void StopWaitingForThePreparation()
    {
        onSleep = [this](int ms) {
            if (ms != 2000)
                return;
            std::unique_lock<std::mutex> hold(lock);
            if (release)
                return;
            blocked = true;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(60), [this] { return release; });
        };
        answer = wxYES;
        driver.onTick = [this] {
            for (wxWindow *window : wxTopLevelWindows)
                if (auto *dialog = dynamic_cast<kelpin::PrintingProgressDialog *>(window))
                    if (dialog->IsModal() && dialog->IsShownOnScreen() && !stopped) {
                        std::unique_lock<std::mutex> hold(lock);
                        if (!blocked)
                            return;
                        stopped = true;
                        hold.unlock();
                        dialog->Close();
                    }
        };
    }

    // Lets the held preparation go on half a second from now.
    void ReleasePreparationSoon()
    {
        releaser = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::lock_guard<std::mutex> hold(lock);
            release = true;
            changed.notify_all();
        });
    }

    void JoinReleaser()
    {
        if (releaser.joinable())
            releaser.join();
    }

    void TearDown() override
    {
        JoinReleaser();
        SettingsPageTest::TearDown();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool blocked = false; // the preparation is held in its pause
    bool release = false;
    bool stopped = false; // the progress dialog was closed
    std::thread releaser;
};

TEST_F(FlowTest, AGoodPrinterRunsTheTestPrintsMeasuresAndEvaluates)
{
    StoreChoices({1, 1, 1, 1, 1});
    Open();
    RunWizard([&] {
        ASSERT_TRUE(page->IsReady());
        ASSERT_EQ(page->GetSelectedTestCount(), 5);
        Shot("flow_ready");
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == kelpin::kResultsPageId; }, 120000));
        Shot("flow_results");
    });
    CVerifySession &session = CVerifySession::Instance();
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts()[0];

    // The printer test ran on the server and stored its expected values.
    bool probe = false;
    for (const ambrel::ServerJob &job : Server().jobs)
        probe = probe || job.name == "Kelpin";
    EXPECT_TRUE(probe);
    EXPECT_TRUE(session.HasPrinterTestData());

    // Pages in kind order, each after its notifications dialog.
    const std::vector<std::string> printed = PrintedPages();
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_NE(printed[0].find("_Simulated_CMYK_"), std::string::npos);
    EXPECT_NE(printed[1].find("_Simulated_RGB_"), std::string::npos);
    EXPECT_NE(printed[2].find("_Halvo_Printer_Color_Space"), std::string::npos);
    EXPECT_EQ(printed[2].find("_Rotated"), std::string::npos);
    EXPECT_NE(printed[3].find("_Rotated"), std::string::npos);
    // The notification is shown before the first page; shown without the
    // tick it stays silent for the other pages of this visit.
    EXPECT_EQ(driver.notificationKinds, (std::vector<int>{1}));

    // One measurement dialog per page, after all printing, in page order.
    const std::vector<std::string> titles = {kTitles[0], kTitles[1], kTitles[2], kTitles[3], kTitles[4]};
    EXPECT_EQ(driver.measured, titles);
    ASSERT_EQ(driver.events.size(), 6u);
    EXPECT_EQ(driver.events[0], "notify 1");
    EXPECT_EQ(driver.events[1], std::string("measure ") + kTitles[0]);

    // Profiles fetched, theoretical tests evaluated.
    EXPECT_TRUE(session.AreProfilesReady());
    EXPECT_TRUE(wxFileExists(session.GetOutputProfileFile()));
    for (int test : {0, 1}) {
        // An evaluated test writes its data file.
        EXPECT_TRUE(wxFileExists(CVerificationEngine::DataFilePath(test))) << test;
        EXPECT_NE(CatalogueState(test), kelpin::TEST_STATE_NOT_EVALUATED) << test;
    }
    EXPECT_GE(session.GetChartRows() * session.GetChartColumns(), 46);

    // Data sets 0 to 4 hold the instrument's Lab; every test waits for its
    // evaluation.
    for (int kind : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(kind);
        const CVerifyDataSet *set = CVerificationEngine::Instance().GetDataSet(kind - 1);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetId(), kind - 1);
        ASSERT_EQ(set->GetColorValues().size(), 138u);
        EXPECT_EQ(set->GetSpectra().size(), 1656u);
        EXPECT_EQ(set->GetValues().size(), 184u);
        // The spectra as the instrument wrote them, by wavelength.
        CQuirefoldBase *reader = CQuirefoldFactory::GetReaderWriter(READERWRITER_CGATS);
        ASSERT_EQ(reader->ReadChartFile(MeasuredFile(kind).ToStdWstring()), 0);
        const std::vector<QuirefoldPatch> patches = reader->GetPatchValues();
        ASSERT_GE(patches.size(), 46u);
        double worstSpectrum = 0.0;
        for (size_t p = 0; p < 46; ++p)
            for (int band = 0; band < 36; ++band)
                worstSpectrum = std::max(worstSpectrum,
                                         std::abs(patches[p].at("SPECTRAL_" + std::to_string(380 + 10 * band)) -
                                                  set->GetSpectra()[p * 36 + static_cast<size_t>(band)]));
        EXPECT_LE(worstSpectrum, 1e-6);
        // Every page is measured from its printed sheet (the re-measurement
        // of kind 5 from page 3's): the Lab of the data set is the
        // instrument's.
        const std::vector<double> lab = InstrumentLab(MeasuredFile(kind));
        ASSERT_GE(lab.size(), 138u);
        double worst = 0.0;
        for (size_t i = 0; i < 138; ++i)
            worst = std::max(worst, std::abs(lab[i] - set->GetColorValues()[i]));
        EXPECT_LE(worst, 0.05);
        EXPECT_EQ(session.GetTestState(kind + 1), kelpin::TEST_STATE_WAITING);
    }
    const std::map<int, bool> selection = session.GetTestSelection();
    EXPECT_EQ(selection.size(), 7u);
    EXPECT_FALSE(session.IsSecondDeviceRun());
    EXPECT_FALSE(session.GetTestTimestamp().empty());
}

TEST_F(FlowTest, WithoutTheoreticalTestsThereIsNoPrinterTestAndNoEvaluation)
{
    Customer().attributes["KVSimulation"] = "SIMNONE";
    Customer().attributes["KVRGBOverride"] = "NONE";
    // The output profile comes slowly: the page is measured before it is
    // in, and the results page must still find it.
    state.faults.delayCalls["ICCM_openProfile"] = 4000;
    StoreChoices({0, 0, 1, 0, 0});
    Open();
    RunWizard([&] {
        EXPECT_EQ(U(page->GetHintText()->GetLabel()),
                  "Click 'Next' to print measurement page for testing the Halvo printer\ncolor space.");
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == kelpin::kResultsPageId; }, 120000));
    });
    for (const ambrel::ServerJob &job : Server().jobs)
        EXPECT_NE(job.name, "Kelpin") << "no probe job";
    EXPECT_FALSE(CVerifySession::Instance().HasPrinterTestData());
    for (int test : {0, 1})
        EXPECT_FALSE(wxFileExists(CVerificationEngine::DataFilePath(test))) << "test " << test << " not evaluated";
    EXPECT_EQ(driver.measured, (std::vector<std::string>{kTitles[2]}));
    EXPECT_EQ(CVerifySession::Instance().GetTestState(4), kelpin::TEST_STATE_WAITING);
    EXPECT_TRUE(CVerifySession::Instance().AreProfilesReady());
    const wxString output = CVerifySession::Instance().GetOutputProfileFile();
    EXPECT_FALSE(output.empty());
    EXPECT_TRUE(wxFileExists(output));
}

TEST_F(FlowTest, TheDeviceTestAloneMeasuresPageThreeTwice)
{
    StoreChoices({0, 0, 0, 0, 1});
    Open();
    RunWizard([&] {
        ASSERT_EQ(page->GetSelectedTestCount(), 1);
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == kelpin::kResultsPageId; }, 120000));
    });
    CVerifySession &session = CVerifySession::Instance();
    const std::vector<std::string> printed = PrintedPages();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].find("_Rotated"), std::string::npos);
    EXPECT_NE(printed[0].find("_Halvo_Printer_Color_Space"), std::string::npos);
    EXPECT_EQ(driver.measured, (std::vector<std::string>{"Measurement Device Repeatability Verification",
                                                         "Measurement Device Repeatability Verification 2"}));
    EXPECT_TRUE(session.IsSecondDeviceRun());
    EXPECT_TRUE(session.GetTestSelection()[7]);
    EXPECT_EQ(session.GetTestState(6), kelpin::TEST_STATE_WAITING);
    EXPECT_EQ(session.GetTestState(7), kelpin::TEST_STATE_WAITING);
    const CVerifyDataSet *first = CVerificationEngine::Instance().GetDataSet(4);
    const CVerifyDataSet *second = CVerificationEngine::Instance().GetDataSet(5);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetColorValues().size(), 138u);
    EXPECT_EQ(second->GetColorValues().size(), 138u);
    // Test 6 compares the two measurements.
    EXPECT_TRUE(CVerificationEngine::Instance().RunTest(6));
}

TEST_F(FlowTest, CancellingTheSecondOfThreeMeasurementsKeepsTheThirdsStateAndGoesOn)
{
    StoreChoices({1, 0, 1, 1, 0});
    Open();
    driver.cancelAt = 2;
    RunWizard([&] {
        ASSERT_EQ(page->GetSelectedTestCount(), 3);
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == kelpin::kResultsPageId; }, 120000));
    });
    CVerifySession &session = CVerifySession::Instance();
    EXPECT_EQ(driver.measured.size(), 2u);
    EXPECT_EQ(session.GetTestState(2), kelpin::TEST_STATE_WAITING);
    EXPECT_EQ(session.GetTestState(4), kelpin::TEST_STATE_NOT_EVALUATED);
    EXPECT_EQ(CatalogueState(4), kelpin::TEST_STATE_NOT_EVALUATED);
    EXPECT_EQ(session.GetTestState(5), 4); // as before
    EXPECT_NE(CVerificationEngine::Instance().GetDataSet(0)->GetId(), -1);
    EXPECT_EQ(CVerificationEngine::Instance().GetDataSet(2)->GetId(), -1);
    EXPECT_EQ(CVerificationEngine::Instance().GetDataSet(3)->GetId(), -1);
}

TEST_F(FlowTest, AnIncompleteMeasuredFileCountsAsNotMeasured)
{
    // While the first of the device test's two measurements is on show,
    // the second one's target is replaced by a chart of 45 patches: the
    // instrument then writes a measured file of 45 patches.
    StoreChoices({0, 0, 0, 0, 1});
    // The replacing chart was never printed: the instrument's test control
    // measures it all the same.
    gaugery::Faults faults = gaugery::GetFaults();
    faults.measureUnprinted = true;
    ASSERT_TRUE(gaugery::SetFaults(faults));
    Open();
    bool replaced = false;
    driver.onTick = [&] {
        if (replaced)
            return;
        for (wxWindow *window : wxTopLevelWindows)
            if (auto *dialog = dynamic_cast<commonui::KVTCommonMeasurementDialog *>(window))
                if (dialog->IsModal()) {
                    const wxString second = CVerifySession::Instance().GetPageReferenceFiles()[6];
                    ASSERT_FALSE(second.empty());
                    std::filesystem::copy_file(FixtureFolder() + "/measured_45.it8", U(second),
                                               std::filesystem::copy_options::overwrite_existing);
                    replaced = true;
                }
    };
    RunWizard([&] {
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == kelpin::kResultsPageId; }, 120000));
    });
    ASSERT_TRUE(replaced);
    CVerifySession &session = CVerifySession::Instance();
    EXPECT_EQ(driver.measured.size(), 2u);
    EXPECT_EQ(session.GetTestState(6), kelpin::TEST_STATE_WAITING);
    EXPECT_EQ(session.GetTestState(7), kelpin::TEST_STATE_NOT_EVALUATED);
    EXPECT_NE(CVerificationEngine::Instance().GetDataSet(4)->GetId(), -1);
    EXPECT_EQ(CVerificationEngine::Instance().GetDataSet(5)->GetId(), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("\"Measurement Device Repeatability Verification 2\""), std::string::npos)
        << messages[0].text;
    EXPECT_NE(messages[0].style & wxICON_ERROR, 0);
}

TEST_F(FlowTest, AWorkerThatCannotBeCreatedShowsTheErrorAndKeepsThePage)
{
    for (const char *worker : {"Norvane", "ProfileProcessor"}) {
        SCOPED_TRACE(worker);
        kelpin::SettingsPage::SetWorkerStarter([worker](kelpin::CWorkerThread *thread) {
            const bool fail = std::string(worker) == "Norvane"
                                  ? dynamic_cast<kelpin::Norvane *>(thread) != nullptr
                                  : dynamic_cast<kelpin::ProfileProcessor *>(thread) != nullptr;
            if (fail) {
                delete thread;
                return std::shared_ptr<kelpin::CWorkerControl>();
            }
            return kelpin::CWorkerThread::Start(thread);
        });
        StoreChoices({0, 0, 1, 0, 0});
        messages.clear();
        driver.measured.clear();
        Open();
        RunWizard([&] {
            PressNext();
            ASSERT_TRUE(guitest::WaitFor([&] { return !messages.empty(); }, 60000));
            guitest::Pump(200);
            EXPECT_EQ(CurrentPageId(), kelpin::kSettingsPageId);
            Shot(std::string("flow_no_thread_") + worker);
        });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text.rfind("Unexpected error occurred.", 0), 0u);
        EXPECT_EQ(messages[0].caption, "");
        EXPECT_NE(messages[0].style & wxICON_EXCLAMATION, 0);
        EXPECT_FALSE(messages[0].busyCursor) << "the busy cursor ends before the message";
        EXPECT_TRUE(driver.measured.empty());
        // No flag is left for a later press to wait on.
        EXPECT_TRUE(CVerifySession::Instance().IsPrinterTestFinished());
        EXPECT_EQ(PrintedPages().size(), std::string(worker) == "Norvane" ? 0u : 1u);
        CloseWizard();
    }
}

TEST_F(FlowTest, APageThatFailsToPrintShowsItsMessageAndTheOtherPagesGoOn)
{
    // The CMYK page's generation fails; the output-profile page prints.
    tilwerk::ForceGenerateResult(-3, 1);
    StoreChoices({1, 0, 1, 0, 0});
    Open();
    RunWizard([&] {
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == kelpin::kResultsPageId; }, 120000));
    });
    CVerifySession &session = CVerifySession::Instance();
    // The print controller's messages (the generator's own text among them).
    ASSERT_FALSE(messages.empty());
    bool namesThePage = false;
    for (const Message &m : messages) {
        EXPECT_EQ(m.caption, "Halvo Kelpin");
        EXPECT_NE(m.style & wxICON_ERROR, 0);
        namesThePage = namesThePage || m.text.find("Simulated_CMYK") != std::string::npos;
    }
    EXPECT_TRUE(namesThePage);
    // Nothing else is lost: the printer test's data, the other page printed
    // and measured, the choices kept.
    EXPECT_TRUE(session.HasPrinterTestData());
    const std::vector<std::string> printed = PrintedPages();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("_Halvo_Printer_Color_Space"), std::string::npos);
    EXPECT_EQ(driver.measured, (std::vector<std::string>{kTitles[2]}));
    EXPECT_EQ(session.GetTestState(2), kelpin::TEST_STATE_NOT_EVALUATED);
    EXPECT_EQ(session.GetTestState(4), kelpin::TEST_STATE_WAITING);
    EXPECT_TRUE(session.GetTestSelection()[2]);
    EXPECT_TRUE(session.GetTestSelection()[4]);
}

TEST_F(FlowTest, StoppingThePreparationWaitShowsTheTestsAndTheSecondNextWaitsForTheWorker)
{
    Customer().attributes["KVOutProfile"] = "DEFAULT_MEDIA";
    StoreChoices({0, 0, 1, 0, 0});
    Open();
    StopWaitingForThePreparation();
    RunWizard([&] {
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return page->IsReady(); }, 20000));
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(page->GetTestPanel()->IsShown());
        EXPECT_TRUE(CVerifySession::Instance().IsJobTaskRunning()) << "the worker goes on";
        EXPECT_EQ(U(CVerifySession::Instance().GetWorkJobId()), workJobAtStart);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Do you want to stop printing?");
        Shot("flow_stopped_wait");
        ambrel::ClearCallLog();
        ReleasePreparationSoon();
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == kelpin::kResultsPageId; }, 120000));
    });
    JoinReleaser();
    // The new work job was made before anything was printed with it.
    const std::string workJob = U(CVerifySession::Instance().GetWorkJobId());
    EXPECT_NE(workJob, workJobAtStart);
    const std::vector<std::string> log = ambrel::CallLog();
    size_t made = log.size(), printing = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (made == log.size() && log[i].rfind("JOBM_performActionAndWaitForNewJobID", 0) == 0)
            made = i;
        if (printing == log.size() && log[i].rfind("DL_openSession", 0) == 0)
            printing = i;
    }
    EXPECT_LT(made, printing);
    EXPECT_LT(printing, log.size());
    EXPECT_EQ(PrintedPages().size(), 1u);
}

// The first Next's preparation of the job, refused by the server at each
// of its steps: the worker's message names the server and what it
// refused, the page stays on its first view with nothing printed or
// measured, and a Next once the server accepts prepares the job.
TEST_F(FlowTest, APreparationTheServerRefusesIsToldAndNothingIsPrinted)
{
    const struct
    {
        const char *call;
        const char *refused; // the message between "refused " and the work job
        const char *after;   // the message after the work job
    } cases[] = {
        {"JOBM_setJobAttribute:KVPageRange", "the page range \"1\" of the work job ", "."},
        {"JOBM_performActionForSingleJob", "to process the work job ", " again."},
        {"JOBM_performActionAndWaitForNewJobID", "to make a new work job from the work job ", "."},
    };
    Customer().attributes["KVOutProfile"] = "DEFAULT_MEDIA";
    StoreChoices({0, 0, 1, 0, 0});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        messages.clear();
        driver.measured.clear();
        Open();
        ambrel::ServerState refusing = Server();
        refusing.faults.failCalls[c.call] = -13;
        ASSERT_TRUE(ambrel::SeedServer(kServer, refusing));
        RunWizard([&] {
            ASSERT_FALSE(page->IsReady());
            PressNext();
            ASSERT_TRUE(guitest::WaitFor([&] { return !messages.empty(); }, 60000));
            ASSERT_TRUE(guitest::WaitFor([&] { return !CVerifySession::Instance().IsJobTaskRunning(); }, 60000));
            guitest::Pump(200);
            EXPECT_EQ(CurrentPageId(), kelpin::kSettingsPageId);
            EXPECT_FALSE(page->IsReady());
            EXPECT_FALSE(page->GetTestPanel()->IsShown());
            EXPECT_TRUE(page->GetWarningRow()->IsShown());
            EXPECT_TRUE(Next()->IsEnabled());
            Shot("flow_preparation_refused_" + std::to_string(&c - cases));

            // The server accepts again: the next Next prepares the job.
            ASSERT_TRUE(ambrel::SeedServer(kServer, [&] {
                ambrel::ServerState accepting = Server();
                accepting.faults.failCalls.clear();
                return accepting;
            }()));
            PressNext();
            ASSERT_TRUE(guitest::WaitFor([&] { return page->IsReady(); }, 60000));
            EXPECT_TRUE(page->GetTestPanel()->IsShown());
        });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "The job could not be prepared: the server " + std::string(kServer) +
                                        " refused " + c.refused + workJobAtStart + c.after +
                                        "\n\nError:-13");
        EXPECT_EQ(messages[0].caption, "Halvo Kelpin");
        EXPECT_NE(messages[0].style & wxICON_ERROR, 0);
        EXPECT_TRUE(PrintedPages().empty());
        EXPECT_TRUE(LogLines("DL_openSession").empty());
        EXPECT_TRUE(driver.measured.empty());
        EXPECT_NE(U(CVerifySession::Instance().GetWorkJobId()), workJobAtStart) << "prepared at last";
        CloseWizard();
    }
}

// The user stopped waiting for the preparation, which the server then
// refuses: the second Next prints and measures nothing and goes back to
// the first view, whose Next prepares the job again.
TEST_F(FlowTest, APreparationRefusedAfterTheWaitWasStoppedPrintsNothing)
{
    Customer().attributes["KVOutProfile"] = "DEFAULT_MEDIA";
    StoreChoices({0, 0, 1, 0, 0});
    Open();
    StopWaitingForThePreparation();
    RunWizard([&] {
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return page->IsReady(); }, 20000));
        ASSERT_TRUE(stopped);
        // The new work job cannot be made.
        ambrel::ServerState refusing = Server();
        refusing.faults.failCalls["JOBM_performActionAndWaitForNewJobID"] = -13;
        ASSERT_TRUE(ambrel::SeedServer(kServer, refusing));
        ambrel::ClearCallLog();
        ReleasePreparationSoon();
        PressNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return messages.size() == 2; }, 60000));
        guitest::Pump(200);
        EXPECT_EQ(CurrentPageId(), kelpin::kSettingsPageId);
        EXPECT_FALSE(page->IsReady());
        EXPECT_FALSE(page->GetTestPanel()->IsShown());
        EXPECT_TRUE(page->GetWarningRow()->IsShown());
        Shot("flow_preparation_refused_after_stop");
    });
    JoinReleaser();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Do you want to stop printing?");
    EXPECT_EQ(messages[1].text, "The job could not be prepared: the server " + std::string(kServer) +
                                    " refused to make a new work job from the work job " + workJobAtStart +
                                    ".\n\nError:-13");
    EXPECT_EQ(U(CVerifySession::Instance().GetWorkJobId()), workJobAtStart);
    EXPECT_TRUE(PrintedPages().empty());
    EXPECT_TRUE(LogLines("DL_openSession").empty());
    for (const ambrel::ServerJob &job : Server().jobs)
        EXPECT_NE(job.name, "Kelpin") << "no probe job";
    EXPECT_TRUE(driver.measured.empty());
}

// Gives the keyboard focus to the mapped top-level window titled `title`,
// as a window manager gives it back to the window under a dialog that
// closed; nothing here processes the program's events. False when there
// is no such window.
bool FocusXWindow(const char *title)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool focused = false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            char *name = nullptr;
            XWindowAttributes attributes;
            if (!XFetchName(display, children[i], &name) || !name)
                continue;
            const bool match = std::strcmp(name, title) == 0 &&
                               XGetWindowAttributes(display, children[i], &attributes) &&
                               attributes.map_state == IsViewable;
            XFree(name);
            if (match) {
                XSetInputFocus(display, children[i], RevertToParent, CurrentTime);
                focused = true;
                break;
            }
        }
        if (children)
            XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return focused;
}

// The uploader of the results page's evaluation: hands each upload to the
// program's server client and, on the first, has the user press Enter
// twice more on the program's window, queued in the X server while the
// verdict is still being made.
class EnterPressingUploader : public kelpin::IResultUploader
{
public:
    int UploadResults(int test, const wxString &runFolder, const wxString &localFolder,
                      int retentionDays) override
    {
        if (uploads++ == 0) {
            focused = FocusXWindow("Halvo Kelpin");
            guitest::QueueKey(WXK_RETURN);
            guitest::QueueKey(WXK_RETURN);
        }
        return kelpin::JobDataProvider::Instance().UploadResults(test, runFolder, localFolder, retentionDays);
    }
    int uploads = 0;
    bool focused = false;
};

// Enter pressed on at the end of the last measurement, in pairs as a user
// hurrying through the dialogs presses it, reaches the program only once
// the verdict page is built: it must not press that page's default button
// "Close", which ends the program before the verdict was seen.
TEST_F(FlowTest, EntersQueuedAtTheEndOfTheLastMeasurementLeaveTheVerdictOnShow)
{
    kelpin::TestResultsPage *results = nullptr;
    kelpin::VerifierWizard::GetPageFactory() = [this, &results](kelpin::VerifierWizard *owner,
                                                               int id) -> kelpin::VerifierPage * {
        if (id == kelpin::kSettingsPageId) {
            page = new kelpin::SettingsPage(owner);
            return page;
        }
        results = new kelpin::TestResultsPage(owner);
        return results;
    };
    EnterPressingUploader uploader;
    CVerificationEngine &engine = CVerificationEngine::Instance();
    kelpin::IResultUploader *previous = engine.GetResultUploader();
    engine.SetResultUploader(&uploader);
    StoreChoices({0, 0, 1, 0, 0});
    Open();
    bool closed = false;
    RunWizard([&] {
        PressNext();
        ASSERT_TRUE(guitest::WaitFor(
            [&] { return CurrentPageId() == kelpin::kResultsPageId && results->IsShownOnScreen(); }, 120000));
        // Long enough for the queued keys to be read and handled.
        guitest::Pump(1000);
        Shot("flow_verdict_after_enters");
        EXPECT_TRUE(wizard->IsModal()) << "the program ended";
        EXPECT_TRUE(results->IsShownOnScreen());
        EXPECT_EQ(U(Next()->GetLabel()), "Close");
        // The verdict stays until the user acts on it: "Close" ends the run.
        guitest::Click(Next());
        closed = guitest::WaitFor([&] { return !wizard->IsModal(); }, 10000);
    });
    engine.SetResultUploader(previous);
    EXPECT_EQ(uploader.uploads, 1);
    EXPECT_TRUE(uploader.focused) << "the Enters went to no window of the program";
    EXPECT_EQ(driver.measured, (std::vector<std::string>{kTitles[2]}));
    EXPECT_TRUE(closed) << "Close did not end the run";
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts()[0];
}

} // namespace
} // namespace settingstest
