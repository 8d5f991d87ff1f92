// The calibration summary page in a small wizard on the test's screen with
// the print-server, job-property and measurement-module stand-ins: two
// printers printed, measured, marked, included and excluded with real
// clicks, and their calibration data sets created on their servers.
#include "tests/norvane/pages/calibsummary/calibsummary_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colour-math/ccolormath.h"
#include "norvane/core/updatestaging.h"
#include "norvane/pages/rurirezusummarypage.h"

namespace calibtest {
namespace {

// Reads back a stored data set.
struct StoredSet
{
    explicit StoredSet(const std::vector<std::uint8_t> &bytes) : set(ambrel::DecodeDataSet(bytes)) {}
    ~StoredSet() { ambrel::FreeDataSet(set); }
    StoredSet(const StoredSet &) = delete;
    StoredSet &operator=(const StoredSet &) = delete;
    dset *set;
};

// Adds to `state` an installed profile "P5" (no factory profile) described
// `description` and the calibration data set `set` linked to it.
void AddInstalledProfile(ambrel::ServerState &state, const std::string &description, const std::string &set)
{
    ambrel::ServerProfile installed = state.profiles[0];
    installed.id = "P5";
    installed.factoryDefault = false;
    installed.descriptions = {{"", description}};
    installed.fileName = description + ".icc";
    state.profiles.push_back(installed);
    state.dataSets[set] = {1, 2, 3};
    state.colourProperties["ICC.OUTPUT.P5.MEAS"] = set;
}

// Status T density of the module's spectrum for a patch of colorant c at
// `level` (0..255).
float StatusT(int c, int level, const std::array<double, 4> &strength)
{
    std::array<double, 4> coverage{};
    coverage[static_cast<size_t>(c)] =
        std::round(level * 100.0 / 255.0 * 1e4) / 1e4 / 100.0; // as the target holds it
    const std::array<double, 36> spectrum = ModelSpectrum(coverage, strength);
    SpectRecord record{};
    for (int i = 0; i < 36; ++i)
        record.samples[i] = spectrum[static_cast<size_t>(i)];
    record.firstWavelength = 380;
    record.step = 10;
    record.count = 36;
    return static_cast<float>(theColorMath.GetDensityFromSpectral(2, record).v[c]);
}

TEST_F(CalibPageTest, TwoPrintersArePrintedMeasuredMarkedAndCalibrated)
{
    // B's chart already names its media: that value stays.
    WriteCalibrationTarget(Utf8(targets_[1]), 136, "KEYWORD \"MEDIA_TYPE\"\nMEDIA_TYPE \"Preset B\"\n");
    CalibrationSummaryPage *page = Start();
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_EQ(HintText(), "Click \"Next\" to print and measure calibration pages.");

    // Another user's "done ripping" job appears on the server while the
    // first printer is measured: it is listed before ours.
    driver_.beforeFinish = [this] {
        ambrel::ServerState state = State(0);
        if (state.tickets.count(900))
            return;
        ambrel::ServerJob foreign;
        foreign.id = "FOREIGN1";
        foreign.user = "someone-else";
        foreign.status = "done ripping";
        foreign.attributes = {{"original job ID", "X"}, {"VDR ID", "900"}, {"KVMediaType", "Foreign"}};
        state.jobs.push_back(foreign);
        state.tickets[900].strings["VelmarState"] = "output_profile=Foreign Press,";
        state.tickets[900].data["CalibMGoalData"] = "MEASDSC=Foreign Goal\n";
        ambrel::SeedServer(Utf8(ids_[0]), state);
    };

    ASSERT_TRUE(NextGives(1));
    EXPECT_EQ(CurrentPageId(), 5);
    EXPECT_EQ(page->GetSessionText()->GetLabel(), kSession);
    // Warm-up job with its copies, then the calibration job.
    std::vector<ambrel::ServerJob> held = HeldJobs(0);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(std::string(held[0].file.begin(), held[0].file.end()), "%PDF warm-up");
    EXPECT_EQ(Attribute(held[0], "num copies"), "2");
    EXPECT_EQ(std::string(held[1].file.begin(), held[1].file.end()), "%PDF cal 0");
    EXPECT_EQ(Attribute(held[1], "num copies"), "1");
    EXPECT_TRUE(HeldJobs(1).empty());
    EXPECT_EQ(HintText(), Hint("Server B"));
    EXPECT_FALSE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_TRUE(page->GetSaveAndQuitButton()->IsEnabled());
    // A calibration measurement is never imported for profiling.
    EXPECT_TRUE(norvane::CProfilingController::Instance().GetImportFileList().empty());

    // The stored file is in the session folder, completed from our own job.
    const std::string stored = ReadBytes(Utf8(StoredFile(0)));
    EXPECT_FALSE(fs::exists(Utf8(norvane::MeasuredFileOfTarget(targets_[0]))));
    EXPECT_NE(stored.find("MEDIA_TYPE \"Gloss\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("OUTPUT_PROFILE_ID \"%Press A\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("MEAS_GOAL_DESC \"Goal A\""), std::string::npos) << stored;
    EXPECT_EQ(stored.find("Foreign"), std::string::npos);
    EXPECT_EQ(page->GetMeasuredFiles()[0], StoredFile(0));
    ASSERT_EQ(CMatchSession::Instance().GetCalibIT8sMeasured().size(), 1u);

    ASSERT_TRUE(NextGives(2));
    EXPECT_EQ(HintText(), kSetProfile);
    const std::string storedB = ReadBytes(Utf8(StoredFile(1)));
    EXPECT_NE(storedB.find("MEDIA_TYPE \"Preset B\""), std::string::npos) << storedB;
    EXPECT_EQ(storedB.find("MEDIA_TYPE \"Gloss\""), std::string::npos) << storedB;
    EXPECT_NE(storedB.find("OUTPUT_PROFILE_ID \"%Press B\""), std::string::npos) << storedB;

    // Each D-Max is the engine's density of that printer's solid.
    for (int n = 0; n < 2; ++n)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(::testing::Message() << "printer " << n << " colorant " << c);
            const float expected = EngineSolidDensity(c, Strength(n));
            EXPECT_NEAR(page->GetDMax(c, n), expected, 0.005f + 1e-6f);
            EXPECT_FLOAT_EQ(page->GetDMax(c, n), norvane::RoundDMax(page->GetDMax(c, n)));
        }
    // The lower per column is starred in bold; unmarked cyan has a blank.
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const int low = page->GetDMax(c, 1) < page->GetDMax(c, 0) ? 1 : 0;
        ASSERT_NE(page->GetDMax(c, 0), page->GetDMax(c, 1));
        const int other = 1 - low;
        EXPECT_EQ(page->GetValueText(c, low)->GetLabel(), wxString::Format("*%.2f", page->GetDMax(c, low)));
        EXPECT_EQ(page->GetValueText(c, low)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_EQ(page->GetValueText(c, other)->GetLabel(),
                  wxString::Format(c == 0 ? " %.2f" : "%.2f", page->GetDMax(c, other)));
        EXPECT_NE(page->GetValueText(c, other)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_FLOAT_EQ(page->GetLowest(c), page->GetDMax(c, low));
    }
    EXPECT_FALSE(guitest::SaveScreenshot(wizard_, "calibration_summary_two_rows").empty());
    // Each row's reprint link shows its whole text.
    for (int n = 0; n < 2; ++n) {
        const commonui::HyperLink *link = page->GetReprintLink(n);
        EXPECT_EQ(link->GetLabel(), "Reprint") << n;
        EXPECT_GE(link->GetSize().x, link->GetTextExtent(link->GetLabel()).x) << n;
    }

    // Unchecking A greys its row and moves every asterisk to B; none
    // checked disables Next.
    guitest::Click(page->GetIncludeBox(0));
    ASSERT_TRUE(guitest::WaitFor([&] { return !page->GetIncludeBox(0)->GetValue(); }));
    EXPECT_FALSE(page->GetValueText(0, 0)->IsEnabled());
    EXPECT_FALSE(page->GetNameText(0)->IsEnabled());
    EXPECT_FALSE(page->GetReprintLink(0)->IsEnabled());
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(page->GetValueText(c, 1)->GetLabel().StartsWith("*"));
        EXPECT_FALSE(page->GetValueText(c, 0)->GetLabel().Contains("*"));
    }
    guitest::Click(page->GetIncludeBox(1));
    ASSERT_TRUE(guitest::WaitFor([&] { return !wizard_->GetNextButton()->IsEnabled(); }));
    guitest::Click(page->GetIncludeBox(0));
    guitest::Click(page->GetIncludeBox(1));
    ASSERT_TRUE(guitest::WaitFor([&] {
        return page->GetIncludeBox(0)->GetValue() && page->GetIncludeBox(1)->GetValue() &&
               wizard_->GetNextButton()->IsEnabled();
    }));
    EXPECT_TRUE(page->GetValueText(0, 0)->IsEnabled());

    // Next when complete: data sets on both servers, workflow done, page 2.
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    EXPECT_TRUE(CMatchSession::Instance().GetCalibWorkflowDone());
    bool done = false;
    ASSERT_TRUE(SessionFileSaysDone(done));
    EXPECT_TRUE(done);
    EXPECT_EQ(CMatchSession::Instance().GetPrinterIdsCalset(), ids_);

    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const ambrel::ServerState state = State(n);
        const wxString calibSet = CMatchSession::Instance().GetCalibSetId(ids_[static_cast<size_t>(n)]);
        ASSERT_FALSE(calibSet.empty());
        const std::string name = Utf8(calibSet);
        ASSERT_EQ(state.dataSets.count(name), 1u);
        ASSERT_EQ(state.dataSets.count(name + ".GOAL"), 1u);
        StoredSet measSet(state.dataSets.at(name)), goalSet(state.dataSets.at(name + ".GOAL"));
        ASSERT_NE(measSet.set, nullptr);
        ASSERT_NE(goalSet.set, nullptr);
        const dset &meas = *measSet.set;
        const dset &goal = *goalSet.set;
        EXPECT_EQ(meas.version, 0x30000u);
        EXPECT_STREQ(meas.description, "Calib Day_meas");
        EXPECT_EQ(std::vector<int>({meas.dataType, meas.dataStyle, meas.measScale, meas.numRepeats}),
                  std::vector<int>({0, 0, 2, 1}));
        EXPECT_EQ(std::vector<int>({goal.dataType, goal.dataStyle, goal.measScale, goal.numRepeats}),
                  std::vector<int>({1, 2, 1, 1}));
        EXPECT_STREQ(goal.description, "Calib Day_goal");
        ASSERT_EQ(meas.data_dimension_1_size, 272u);
        ASSERT_EQ(goal.data_dimension_1_size, 2048u);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(meas.numSamplesPerSet[c], 34);
            EXPECT_EQ(goal.numSamplesPerSet[c], 256);
            EXPECT_FLOAT_EQ(meas.origmax[c], page->GetDMax(c, n));
            for (int k : {0, 17, 33}) {
                const float *pair = meas.data + 2 * (c * 34 + k);
                EXPECT_FLOAT_EQ(pair[0], norvane::kCalibrationRampSteps[k] / 255.0f);
                EXPECT_NEAR(pair[1], StatusT(c, norvane::kCalibrationRampSteps[k], Strength(n)), 1e-5f)
                    << c << "/" << k;
            }
            // The goal rises to the lowest D-Max less this printer's paper.
            const float paper = StatusT(c, 0, Strength(n));
            const float *last = goal.data + 2 * (c * 256 + 255);
            EXPECT_EQ(last[0], 1.0f);
            EXPECT_EQ(last[1], page->GetLowest(c) - meas.data[2 * (c * 34) + 1]);
            EXPECT_NEAR(last[1], page->GetLowest(c) - paper, 1e-5f);
            EXPECT_FLOAT_EQ(goal.origmax[c], last[1]);
        }
        // The description bytes and the temporary profile linked to the set.
        const std::vector<std::uint8_t> &description = state.dataSetDescriptions.at(name);
        EXPECT_EQ(std::string(description.begin(), description.end()), "DESC=\xEF\xBB\xBF" "Calib Day");
        int temporary = 0;
        for (const ambrel::ServerProfile &profile : state.profiles)
            if (profile.descriptions.count("") && profile.descriptions.at("") == "Calib Day_temp1") {
                ++temporary;
                EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT." + profile.id + ".MEAS"), name);
            }
        EXPECT_EQ(temporary, 1);
    }
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
}

TEST_F(CalibPageTest, AnUncheckedPrinterIsUntouchedAndASecondExportKeepsOneProfile)
{
    CalibrationSummaryPage *page = Start();
    MeasureAll();
    guitest::Click(page->GetIncludeBox(1));
    ASSERT_TRUE(guitest::WaitFor([&] { return !page->GetIncludeBox(1)->GetValue(); }));
    // A's values are now the lowest everywhere.
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(page->GetLowest(c), page->GetDMax(c, 0));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    EXPECT_TRUE(State(1).dataSets.empty());
    EXPECT_EQ(State(1).profiles.size(), 1u);
    EXPECT_EQ(CMatchSession::Instance().GetPrinterIdsCalset(), wxArrayString(1, &ids_[0]));
    const std::string first = Utf8(CMatchSession::Instance().GetCalibSetId(ids_[0]));

    // Forward again and Next: the first set and profile are replaced.
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 5; }, 30000));
    EXPECT_EQ(page->GetRowCounter(), 2);
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] {
        return CurrentPageId() == 2 && Utf8(CMatchSession::Instance().GetCalibSetId(ids_[0])) != first;
    }, 30000));
    const ambrel::ServerState state = State(0);
    EXPECT_EQ(state.dataSets.size(), 2u); // one measured and one goal set
    EXPECT_EQ(state.dataSets.count(first), 0u);
    int temporary = 0;
    for (const ambrel::ServerProfile &profile : state.profiles)
        temporary += profile.descriptions.count("") &&
                     profile.descriptions.at("").rfind("Calib Day_temp", 0) == 0;
    EXPECT_EQ(temporary, 1);
    EXPECT_TRUE(State(1).dataSets.empty());
}

TEST_F(CalibPageTest, AFailingServerKeepsThePageAndTheNextNextRetries)
{
    CalibrationSummaryPage *page = Start();
    MeasureAll();
    ambrel::ServerState state = State(1);
    state.faults.failCalls["DSET_datanameCreate"] = -13;
    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[1]), state));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(1)); }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(CurrentPageId(), 5);
    EXPECT_FALSE(CMatchSession::Instance().GetCalibWorkflowDone());
    bool done = true;
    ASSERT_TRUE(SessionFileSaysDone(done)); // still written
    EXPECT_FALSE(done);
    EXPECT_TRUE(State(1).dataSets.empty());

    state = State(1);
    state.faults.failCalls.clear();
    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[1]), state));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    EXPECT_TRUE(CMatchSession::Instance().GetCalibWorkflowDone());
    EXPECT_EQ(State(1).dataSets.size(), 2u);
    EXPECT_EQ(State(0).dataSets.size(), 2u); // A's sets replaced, not doubled
    EXPECT_EQ(page->GetRowCounter(), 2);
}

// The server's profile named like a new session is no temporary profile of
// it: the export leaves it, its data set and its links alone (on A the
// printer's default output profile, on B only linked to its calibration)
// and makes the session's own temporary profile and data set beside it.
TEST_F(CalibPageTest, ANewSessionKeepsTheInstalledProfileNamedLikeIt)
{
    CMatchSession::Instance().SetSessionName("Session 1");
    std::vector<ambrel::ServerState> before;
    for (int n = 0; n < 2; ++n) {
        ambrel::ServerState state = State(n);
        AddInstalledProfile(state, "Session 1", "CALIB.90");
        if (n == 0)
            state.defaultSettings["OUTPUTPROFILE"] = "P5";
        ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[static_cast<size_t>(n)]), state));
        before.push_back(state);
    }
    Start();
    MeasureAll();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const ambrel::ServerState state = State(n);
        ASSERT_EQ(state.profiles.size(), 3u);
        EXPECT_EQ(state.profiles[1], before[static_cast<size_t>(n)].profiles[1]);
        EXPECT_EQ(state.dataSets.at("CALIB.90"), before[static_cast<size_t>(n)].dataSets.at("CALIB.90"));
        EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT.P5.MEAS"), "CALIB.90");
        EXPECT_EQ(state.defaultSettings, before[static_cast<size_t>(n)].defaultSettings);
        const ambrel::ServerProfile &temporary = state.profiles[2];
        EXPECT_EQ(temporary.descriptions.at(""), "Session 1_temp1");
        const std::string calibSet = Utf8(CMatchSession::Instance().GetCalibSetId(ids_[static_cast<size_t>(n)]));
        EXPECT_TRUE(state.dataSets.count(calibSet));
        EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT." + temporary.id + ".MEAS"), calibSet);
    }
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
}

// A refused creation loses nothing: the previous data set and temporary
// profile stay until their successors exist, and the message says so;
// without the fault the next export replaces them.
TEST_F(CalibPageTest, ARefusedCreationKeepsThePreviousSetAndTemporaryProfile)
{
    SetUpPrinters({prefix_ + "_0"});
    CMatchSession &session = CMatchSession::Instance();
    CalibrationSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 5; }, 30000));
    ASSERT_EQ(page->GetRowCounter(), 1);
    const wxString previousSet = session.GetCalibSetId(ids_[0]);
    ASSERT_EQ(session.GetTempProfile(ids_[0]), "Calib Day_temp1");
    const ambrel::ServerState before = State(0);

    ambrel::ServerState faulty = before;
    faulty.faults.failCalls["DSET_datanameCreate"] = -13;
    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[0]), faulty));
    ambrel::ServerState after;
    ASSERT_NO_FATAL_FAILURE(RefusedNextChangesNothing(before, after));
    EXPECT_EQ(session.GetCalibSetId(ids_[0]), previousSet);
    EXPECT_EQ(session.GetTempProfile(ids_[0]), "Calib Day_temp1");

    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[0]), after));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    const ambrel::ServerState replaced = State(0);
    const std::string calibSet = Utf8(session.GetCalibSetId(ids_[0]));
    EXPECT_NE(calibSet, Utf8(previousSet));
    EXPECT_EQ(replaced.dataSets.size(), 2u); // the new measured and goal sets
    EXPECT_TRUE(replaced.dataSets.count(calibSet));
    ASSERT_EQ(replaced.profiles.size(), 2u);
    EXPECT_EQ(replaced.profiles[1].descriptions.at(""), "Calib Day_temp2");
    EXPECT_EQ(replaced.colourProperties.at("ICC.OUTPUT." + replaced.profiles[1].id + ".MEAS"), calibSet);
}

// In the update workflow the installed profile's link keeps naming an
// existing data set when the server refuses the new one.
TEST_F(CalibPageTest, ARefusedUpdateKeepsTheInstalledProfilesLink)
{
    SetUpPrinters({prefix_ + "_0"});
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
    session.SetOutputProfile(ids_[0], "Press");
    session.SetCalibSetId(ids_[0], "CALIB.50");
    session.SetTempProfile(ids_[0], "Press");
    ambrel::ServerState before = State(0);
    AddInstalledProfile(before, "Press", "CALIB.50");
    before.dataSets["CALIB.50.GOAL"] = {4, 5, 6};
    before.defaultSettings["OUTPUTPROFILE"] = "P5";
    ambrel::ServerState faulty = before;
    faulty.faults.failCalls["DSET_datanameCreate"] = -13;
    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[0]), faulty));

    Start();
    ASSERT_TRUE(NextGives(1));
    ambrel::ServerState after;
    ASSERT_NO_FATAL_FAILURE(RefusedNextChangesNothing(before, after));
    EXPECT_EQ(session.GetCalibSetId(ids_[0]), "CALIB.50");

    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[0]), after));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 9; }, 30000));
    const ambrel::ServerState updated = State(0);
    const std::string calibSet = Utf8(session.GetCalibSetId(ids_[0]));
    EXPECT_NE(calibSet, "CALIB.50");
    EXPECT_EQ(updated.colourProperties.at("ICC.OUTPUT.P5.MEAS"), calibSet);
    EXPECT_EQ(updated.dataSets.size(), 2u);
    EXPECT_TRUE(updated.dataSets.count(calibSet));
    EXPECT_EQ(updated.profiles, before.profiles);
}

// An Update of a saved session whose second server refuses the new
// calibration: the first printer's new measurement and job properties
// replace the saved ones once its server holds the new set, the second
// printer keeps its saved files, and the session file names the session
// folder's files with the sets the servers hold.
class CalibUpdateTest : public CalibPageTest
{
protected:
    static std::string Content(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path Folder() const { return fs::path(Utf8(norvane::GetSessionDataFolder())); }
    fs::path JobFile(int n) const { return Folder() / ("JPXML_" + Utf8(ids_[static_cast<size_t>(n)]) + ".xml"); }
    // Files whose names start with ".update-" in the session folder.
    size_t StagingFolders() const
    {
        size_t count = 0;
        for (const auto &entry : fs::directory_iterator(Folder()))
            count += entry.path().filename().string().rfind(".update-", 0) == 0;
        return count;
    }

    fs::path Chart(int n) const { return Folder() / ("Cal_" + std::to_string(n) + "_PP.it8"); }
    fs::path SessionFile() const { return Folder() / "Norvane.xml"; }
    CMatchSession &Session() const { return CMatchSession::Instance(); }

    // The saved session an Update starts from: each printer measured into
    // the session folder, with its chart and job properties there and its
    // server's "Factory" profile (P1) as the session's output profile;
    // `change` edits it before it is saved.
    void SaveSession(const std::function<void(CMatchSession &)> &change = nullptr)
    {
        CMatchSession &session = Session();
        wxArrayString measured, charts;
        for (int n = 0; n < 2; ++n) {
            saved_[Utf8(StoredFile(n))] = "saved measurement " + std::to_string(n);
            saved_[JobFile(n)] = "saved job properties " + std::to_string(n);
            saved_[Chart(n)] = "saved chart " + std::to_string(n);
            measured.Add(StoredFile(n));
            charts.Add(wxString::FromUTF8(Chart(n).string()));
            const wxString &id = ids_[static_cast<size_t>(n)];
            session.SetJpXmlPath(id, wxString::FromUTF8(JobFile(n).string()));
            session.SetOutputProfile(id, "Factory");
        }
        for (const auto &[path, text] : saved_)
            std::ofstream(path) << text;
        session.SetCalibIT8sMeasured(measured);
        session.SetCalibChartIT8s(charts);
        session.SetPrinterIdsCalset(session.GetPrinterIds());
        session.SetServerNamesCalset(session.GetServerNames());
        session.SetPrinterNamesCalset(session.GetPrinterNames());
        session.SetCalibWorkflowDone(true);
        if (change)
            change(session);
        ASSERT_TRUE(norvane::CMatchHelper::Instance().WriteSessionFile());
        savedSession_ = Content(SessionFile());
    }

    // An Update of the saved session, as the welcome page starts it: the
    // session read back from its file, in workflow 3, with the pages and
    // charts the print-patches page makes (the charts in the Update's
    // staging folder).
    void BeginUpdate()
    {
        CMatchSession &session = Session();
        const wxArrayString pdfs = pdfs_.empty() ? session.GetCalibPDFs() : pdfs_;
        const wxString warmUp = (root_ / "pages/warmup.pdf").string();
        pdfs_ = pdfs;
        session.Reset();
        session.SetSessionName(kSession);
        ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(
            session, wxString::FromUTF8(SessionFile().string())));
        session.SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
        session.SetPatchTrackingId("EF56-GH78");
        session.SetPatchPdfPageSize(595, 842);
        session.SetCalibPDFs(pdfs);
        session.SetWarmUpPageRequiredCalibration(true);
        session.SetWarmUpPagesPdfCalibration(warmUp);
        session.SetNumWarmUpPagesCalibration(2);
        const wxString staging = norvane::SessionWorkingFolder(session);
        ASSERT_TRUE(wxString(staging).StartsWith(norvane::GetSessionDataFolder() + ".update-"));
        wxArrayString charts;
        for (const wxString &target : targets_) {
            const fs::path staged = fs::path(Utf8(staging)) / fs::path(Utf8(target)).filename();
            fs::copy_file(fs::path(Utf8(target)), staged);
            charts.Add(wxString::FromUTF8(staged.string()));
        }
        session.SetCalibChartIT8s(charts);
    }

    // The session as its file holds it now.
    std::unique_ptr<CMatchSession> ReadBack() const
    {
        auto restored = std::make_unique<CMatchSession>(CMatchSession::ValuesOnly());
        EXPECT_TRUE(norvane::CMatchHelper::ReadSessionFile(
            *restored, wxString::FromUTF8(SessionFile().string())));
        return restored;
    }

    // The calibration sets on printer n's server (without their goal
    // sets), and the set its profile P1 links.
    std::vector<std::string> Sets(int n) const
    {
        std::vector<std::string> sets;
        for (const auto &[name, data] : State(n).dataSets)
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".GOAL") != 0)
                sets.push_back(name);
        return sets;
    }
    std::string LinkedSet(int n) const
    {
        const ambrel::ServerState state = State(n);
        const auto it = state.colourProperties.find("ICC.OUTPUT.P1.MEAS");
        return it == state.colourProperties.end() ? "<none>" : it->second;
    }

    // A new wizard on the page, every printer measured.
    void StartAndMeasure()
    {
        if (wizard_) {
            wizard_->Destroy();
            wizard_ = nullptr;
            guitest::Pump(50);
        }
        Start();
        ASSERT_NO_FATAL_FAILURE(MeasureAll());
    }

    void PartlyRefusedUpdate()
    {
        ASSERT_NO_FATAL_FAILURE(SaveSession());
        ASSERT_NO_FATAL_FAILURE(BeginUpdate());
        CMatchSession &session = Session();
        Start();
        ASSERT_NO_FATAL_FAILURE(MeasureAll());
        EXPECT_EQ(StagingFolders(), 1u);
        for (const auto &[path, text] : saved_)
            EXPECT_EQ(Content(path), text) << path;

        ambrel::ServerState faulty = State(1);
        faulty.faults.failCalls["DSET_datanameCreate"] = -13;
        ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[1]), faulty));
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(1), "unchanged"); }, 30000));
        guitest::Pump(100);
        ASSERT_EQ(CurrentPageId(), 5);

        // The first printer's new files, the second printer's saved ones.
        EXPECT_EQ(Content(Utf8(StoredFile(0))).rfind("CGATS", 0), 0u);
        EXPECT_NE(Content(JobFile(0)), saved_[JobFile(0)]);
        EXPECT_FALSE(Content(JobFile(0)).empty());
        for (const fs::path &path : {fs::path(Utf8(StoredFile(1))), JobFile(1), Chart(1)})
            EXPECT_EQ(Content(path), saved_[path]) << path;
        EXPECT_EQ(Content(SessionFile()).find(".update-"), std::string::npos);
        CMatchSession restored;
        ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(
            restored, wxString::FromUTF8((Folder() / "Norvane.xml").string())));
        const wxArrayString measured = restored.GetCalibIT8sMeasured();
        ASSERT_EQ(measured.size(), 2u);
        EXPECT_EQ(measured[0], StoredFile(0));
        EXPECT_EQ(measured[1], StoredFile(1));
        EXPECT_EQ(restored.GetJpXmlPath(ids_[0]), wxString::FromUTF8(JobFile(0).string()));
        EXPECT_EQ(restored.GetJpXmlPath(ids_[1]), wxString::FromUTF8(JobFile(1).string()));
        const wxString set = session.GetCalibSetId(ids_[0]);
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(restored.GetCalibSetId(ids_[0]), set);
        EXPECT_TRUE(State(0).dataSets.count(Utf8(set)));
        EXPECT_TRUE(restored.GetCalibSetId(ids_[1]).empty());

        // The second server as it is now, without the fault.
        after_ = State(1);
        after_.faults = ambrel::ServerState().faults;
    }

    std::map<fs::path, std::string> saved_;
    std::string savedSession_;
    wxArrayString pdfs_;
    ambrel::ServerState after_;
};

TEST_F(CalibUpdateTest, CancelAfterAPartlyRefusedUpdateKeepsTheRefusedPrintersSavedFiles)
{
    ASSERT_NO_FATAL_FAILURE(PartlyRefusedUpdate());
    guitest::Click(wizard_->GetCancelButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }, 10000));
    EXPECT_EQ(StagingFolders(), 0u);
    for (const fs::path &path : {fs::path(Utf8(StoredFile(1))), JobFile(1)})
        EXPECT_EQ(Content(path), saved_[path]) << path;
    EXPECT_EQ(Content(Utf8(StoredFile(0))).rfind("CGATS", 0), 0u);
}

// A reprint of the printer whose server took the Update measures beside
// the measurement that server's new set was built from, never over it;
// Cancel then leaves that measurement in the session.
TEST_F(CalibUpdateTest, AReprintAfterAPartlyRefusedUpdateKeepsTheSentMeasurement)
{
    ASSERT_NO_FATAL_FAILURE(PartlyRefusedUpdate());
    const std::string sent = Content(Utf8(StoredFile(0)));
    gaugery::Faults faults = gaugery::GetFaults();
    faults.inkStrength["Cal_0_PP.it8"] = {0.5, 0.5, 0.5, 0.5};
    ASSERT_TRUE(gaugery::SetFaults(faults));
    const float before = Page()->GetDMax(0, 0);
    guitest::Click(Page()->GetReprintLink(0));
    ASSERT_TRUE(guitest::WaitFor([&] { return Page()->GetDMax(0, 0) != before; }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(Content(Utf8(StoredFile(0))), sent);
    guitest::Click(wizard_->GetCancelButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }, 10000));
    EXPECT_EQ(StagingFolders(), 0u);
    EXPECT_EQ(Content(Utf8(StoredFile(0))), sent);
}

TEST_F(CalibUpdateTest, NextAfterAPartlyRefusedUpdateSendsTheRestAndLeavesNoStaging)
{
    ASSERT_NO_FATAL_FAILURE(PartlyRefusedUpdate());
    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[1]), after_));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 9; }, 30000));
    EXPECT_EQ(StagingFolders(), 0u);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Content(Utf8(StoredFile(n))).rfind("CGATS", 0), 0u);
        EXPECT_NE(Content(JobFile(n)), saved_[JobFile(n)]);
    }
    CMatchSession restored;
    ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(
        restored, wxString::FromUTF8((Folder() / "Norvane.xml").string())));
    EXPECT_EQ(restored.GetCalibIT8sMeasured(), CMatchSession::Instance().GetCalibIT8sMeasured());
    for (int n = 0; n < 2; ++n) {
        const wxString set = restored.GetCalibSetId(ids_[static_cast<size_t>(n)]);
        EXPECT_TRUE(State(n).dataSets.count(Utf8(set))) << n;
        // The retry left one set on each server, linked to its profile.
        EXPECT_EQ(Sets(n), std::vector<std::string>{Utf8(set)}) << n;
        EXPECT_EQ(LinkedSet(n), Utf8(set)) << n;
    }
}

// A printer left out of an Update keeps its files, its server's set and
// its session entries; the next Update that includes it calibrates it and
// links its profile to its new set.
TEST_F(CalibUpdateTest, APrinterLeftOutOfAnUpdateKeepsItsFilesAndTheNextUpdateIncludesIt)
{
    // B's server holds the set its saved entry names, linked to P1.
    ambrel::ServerState b = State(1);
    b.dataSets["CALIB.50"] = {1, 2, 3};
    b.dataSets["CALIB.50.GOAL"] = {4, 5, 6};
    b.colourProperties["ICC.OUTPUT.P1.MEAS"] = "CALIB.50";
    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[1]), b));
    ASSERT_NO_FATAL_FAILURE(SaveSession([&](CMatchSession &s) { s.SetCalibSetId(ids_[1], "CALIB.50"); }));
    ASSERT_NO_FATAL_FAILURE(BeginUpdate());
    ASSERT_NO_FATAL_FAILURE(StartAndMeasure());
    guitest::Click(Page()->GetIncludeBox(1));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 9; }, 30000));
    EXPECT_FALSE(HasMessageWith("Server B")) << (messages_.empty() ? wxString() : messages_.back().text);

    // A's new files; B's saved ones, its server as it was.
    EXPECT_EQ(Content(Utf8(StoredFile(0))).rfind("CGATS", 0), 0u);
    EXPECT_NE(Content(Chart(0)), saved_[Chart(0)]);
    for (const fs::path &path : {fs::path(Utf8(StoredFile(1))), JobFile(1), Chart(1)})
        EXPECT_EQ(Content(path), saved_[path]) << path;
    EXPECT_EQ(State(1).dataSets, b.dataSets);
    EXPECT_EQ(LinkedSet(1), "CALIB.50");
    EXPECT_EQ(StagingFolders(), 0u);
    {
        const auto restored = ReadBack();
        EXPECT_EQ(restored->GetPrinterIdsCalset(), wxArrayString(1, &ids_[0]));
        EXPECT_EQ(restored->GetCalibSetId(ids_[0]), Session().GetCalibSetId(ids_[0]));
        EXPECT_EQ(LinkedSet(0), Utf8(restored->GetCalibSetId(ids_[0])));
        EXPECT_EQ(restored->GetCalibSetId(ids_[1]), "CALIB.50");
        EXPECT_EQ(restored->GetOutputProfile(ids_[1]), "Factory");
        EXPECT_EQ(restored->GetCalibIT8sMeasured()[1], StoredFile(1));
        EXPECT_EQ(restored->GetCalibChartIT8s()[1], wxString::FromUTF8(Chart(1).string()));
        EXPECT_EQ(restored->GetJpXmlPath(ids_[1]), wxString::FromUTF8(JobFile(1).string()));
    }

    // The next Update includes B.
    messages_.clear();
    ASSERT_NO_FATAL_FAILURE(BeginUpdate());
    ASSERT_NO_FATAL_FAILURE(StartAndMeasure());
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 9; }, 30000))
        << (messages_.empty() ? wxString("no message") : messages_.back().text);
    const auto restored = ReadBack();
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const std::string set = Utf8(restored->GetCalibSetId(ids_[static_cast<size_t>(n)]));
        EXPECT_EQ(Sets(n), std::vector<std::string>{set});
        EXPECT_EQ(LinkedSet(n), set);
        EXPECT_EQ(Content(Utf8(StoredFile(n))).rfind("CGATS", 0), 0u);
        EXPECT_NE(Content(JobFile(n)), saved_[JobFile(n)]);
    }
    EXPECT_NE(Sets(1), std::vector<std::string>{"CALIB.50"});
    EXPECT_EQ(restored->GetPrinterIdsCalset(), Session().GetPrinterIds());
}

// A printer left out of a new common calibration gets the session's
// profile on its server all the same; the session keeps it, and an Update
// that includes the printer links it to the printer's first set.
TEST_F(CalibUpdateTest, APrinterLeftOutOfANewCalibrationIsCalibratedByAnUpdate)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(MeasureAll());
    guitest::Click(Page()->GetIncludeBox(1));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    EXPECT_TRUE(Sets(1).empty());
    // The save page installs the session's profile on every printer's
    // server ("Factory" stands for it) and the finish page saves.
    for (const wxString &id : ids_)
        Session().SetOutputProfile(id, "Factory");
    ASSERT_TRUE(norvane::CMatchHelper::Instance().WriteSessionFile());
    EXPECT_EQ(ReadBack()->GetOutputProfile(ids_[1]), "Factory");

    ASSERT_NO_FATAL_FAILURE(BeginUpdate());
    ASSERT_NO_FATAL_FAILURE(StartAndMeasure());
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 9; }, 30000))
        << (messages_.empty() ? wxString("no message") : messages_.back().text);
    const std::string set = Utf8(ReadBack()->GetCalibSetId(ids_[1]));
    EXPECT_EQ(Sets(1), std::vector<std::string>{set});
    EXPECT_EQ(LinkedSet(1), set);
    EXPECT_EQ(Content(Utf8(StoredFile(1))).rfind("CGATS", 0), 0u);
}

// An Update that no server takes, whether its cause is known before
// anything is sent or the server refuses, leaves the saved session byte
// for byte once cancelled, and every saved file with it.
TEST_F(CalibUpdateTest, AnUpdateNoServerTookLeavesTheSavedSessionByteForByte)
{
    struct Case {
        const char *what;
        std::function<void(CMatchSession &)> change;
        int included;       // the one printer ticked
        bool refused;       // its server refuses the new set
        const char *reason; // in the message
        bool beforehand;    // told before anything was sent
    } cases[] = {
        {"no output profile recorded", [&](CMatchSession &s) { s.SetOutputProfile(ids_[1], ""); }, 1,
         false, "no output profile on this server", true},
        {"the profile is gone from the server", [&](CMatchSession &s) { s.SetOutputProfile(ids_[1], "Gone"); },
         1, false, "\"Gone\" is no longer on the server", true},
        {"the server refuses", nullptr, 0, true, "did not accept", false},
    };
    const ambrel::ServerState clean[2] = {State(0), State(1)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < 2; ++n)
            ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[static_cast<size_t>(n)]), clean[n]));
        ASSERT_NO_FATAL_FAILURE(SaveSession(c.change));
        ASSERT_NO_FATAL_FAILURE(BeginUpdate());
        ASSERT_NO_FATAL_FAILURE(StartAndMeasure());
        guitest::Click(Page()->GetIncludeBox(1 - c.included));
        if (c.refused) {
            ambrel::ServerState faulty = State(c.included);
            faulty.faults.failCalls["DSET_datanameCreate"] = -13;
            ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[static_cast<size_t>(c.included)]), faulty));
        }
        messages_.clear();
        exits_ = 0;
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(c.included), c.reason); }, 30000))
            << (messages_.empty() ? wxString("no message") : messages_.back().text);
        EXPECT_EQ(HasMessageWith(ExportErrorOf(c.included), "Nothing was sent to any server."), c.beforehand);
        guitest::Pump(100);
        EXPECT_EQ(CurrentPageId(), 5);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(Sets(n), (std::vector<std::string>{})) << n;
        EXPECT_EQ(Content(SessionFile()), savedSession_);

        guitest::Click(wizard_->GetCancelButton());
        ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }, 10000));
        EXPECT_EQ(Content(SessionFile()), savedSession_);
        EXPECT_EQ(StagingFolders(), 0u);
        for (const auto &[path, text] : saved_)
            EXPECT_EQ(Content(path), text) << path;
    }
}

// A printer whose server took the Update but whose new files could not be
// put in place, followed by a server that refuses it: the session file
// records the first printer's new set with its saved files, never a file
// in the staging folder, and the staging folder that holds the only copy
// of the new files stays after Cancel.
TEST_F(CalibUpdateTest, FilesThatCouldNotBePutInPlaceAreNeverNamedInTheStagingFolder)
{
    ASSERT_NO_FATAL_FAILURE(SaveSession());
    // A folder stands where A's chart is to go.
    fs::remove(Chart(0));
    saved_.erase(Chart(0));
    fs::create_directory(Chart(0));
    ASSERT_NO_FATAL_FAILURE(BeginUpdate());
    ASSERT_NO_FATAL_FAILURE(StartAndMeasure());
    ambrel::ServerState faulty = State(1);
    faulty.faults.failCalls["DSET_datanameCreate"] = -13;
    ASSERT_TRUE(ambrel::SeedServer(Utf8(ids_[1]), faulty));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(1), "unchanged"); }, 30000));
    EXPECT_TRUE(HasMessageWith("The new calibration of printer \"Server A\" was sent, but"));
    EXPECT_FALSE(HasMessageWith("The new calibration of printer \"Server B\""));

    const std::string text = Content(SessionFile());
    EXPECT_EQ(text.find(".update-"), std::string::npos) << text;
    const auto restored = ReadBack();
    const wxString set = Session().GetCalibSetId(ids_[0]);
    EXPECT_EQ(restored->GetCalibSetId(ids_[0]), set);
    EXPECT_EQ(LinkedSet(0), Utf8(set));
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(restored->GetCalibIT8sMeasured()[static_cast<size_t>(n)], StoredFile(n));
        EXPECT_EQ(restored->GetCalibChartIT8s()[static_cast<size_t>(n)], wxString::FromUTF8(Chart(n).string()));
    }
    for (const auto &[path, content] : saved_)
        EXPECT_EQ(Content(path), content) << path;

    guitest::Click(wizard_->GetCancelButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }, 10000));
    EXPECT_EQ(StagingFolders(), 1u);
    EXPECT_EQ(Content(SessionFile()), text);
}

TEST_F(CalibPageTest, AFileWithoutTheWholeCalibrationSetIsRefused)
{
    WriteCalibrationTarget(Utf8(targets_[1]), 134);
    CalibrationSummaryPage *page = Start();
    MeasureAll();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(1), "134"); }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(CurrentPageId(), 5);
    EXPECT_FALSE(CMatchSession::Instance().GetCalibWorkflowDone());
    // Nothing went to any server before every file was checked.
    EXPECT_TRUE(State(0).dataSets.empty());
    EXPECT_TRUE(State(1).dataSets.empty());
    EXPECT_EQ(page->GetRowCounter(), 2);
}

TEST_F(CalibPageTest, PrintingFailures)
{
    // The warm-up pages of the first printer cannot be printed: back to
    // the print-patches page, without a message of the page's own.
    const wxString warmUp = CMatchSession::Instance().GetWarmUpPagesPdfCalibration();
    fs::rename(Utf8(warmUp), root_ / "pages/hidden.pdf");
    CalibrationSummaryPage *page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetSessionText()->GetLabel() == kSession; }, 30000));
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    guitest::Pump(200);
    EXPECT_FALSE(page->IsShown());
    EXPECT_EQ(CurrentPageId(), 2);
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_EQ(Count(kPrintProblem), 0u);
    EXPECT_EQ(driver_.finished, 0);

    // The calibration page with the saved properties fails.
    fs::rename(root_ / "pages/hidden.pdf", Utf8(warmUp));
    const wxString calibration = CMatchSession::Instance().GetCalibPDFs()[0];
    fs::remove(Utf8(calibration));
    messages_.clear();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return Count(kPrintProblem) == 1; }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(CurrentPageId(), 5);
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_EQ(driver_.finished, 0);
}

TEST_F(CalibPageTest, CancelledMeasurementsKeepThePrinterForTheNextNext)
{
    driver_.cancelCount = 1;
    CalibrationSummaryPage *page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 5 && driver_.cancelCount == 0 &&
                                              HintText() == Hint("Server A"); }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_TRUE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_FALSE(page->GetSaveAndQuitButton()->IsEnabled());
    EXPECT_TRUE(CMatchSession::Instance().GetCalibIT8sMeasured().empty());

    ASSERT_TRUE(NextGives(1)); // the same printer again
    EXPECT_EQ(HeldJobs(1).size(), 0u);
    driver_.cancelCount = 1;
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return driver_.cancelCount == 0 && HintText() == Hint("Server B"); },
                                 30000));
    guitest::Pump(100);
    EXPECT_EQ(page->GetRowCounter(), 1);
    EXPECT_FALSE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_TRUE(page->GetSaveAndQuitButton()->IsEnabled());
    ASSERT_TRUE(NextGives(2));
}

TEST_F(CalibPageTest, ASessionFolderThatCannotBeMadeAddsNoRowAndLosesNothing)
{
    // A regular file stands where the session folder belongs. The job's
    // settings, kept in that folder, cannot be saved, so the page is not
    // printed: the failure shows before anything is measured.
    fs::create_directories(SessionsFolder());
    std::ofstream(SessionsFolder() / Utf8(kSession)) << "not a folder";
    CalibrationSummaryPage *page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(kPrintProblem); }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(Count(kSaveProblem), 0u);
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_TRUE(page->GetMeasuredFiles().empty());
    EXPECT_TRUE(CMatchSession::Instance().GetCalibIT8sMeasured().empty());
    // The file in the folder's place is left as it was.
    std::ifstream in(SessionsFolder() / Utf8(kSession));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
    fs::remove(SessionsFolder() / Utf8(kSession));
}

// A full disk when Next saves the session before measuring the next
// printer: the user is told which session was not saved and where before
// anything else, the file saved earlier stays as it was, and the next
// printer is measured all the same.
TEST_F(CalibPageTest, ASessionSaveThatFailsBeforeTheNextPrinterIsTold)
{
    CalibrationSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    ASSERT_TRUE(norvane::CMatchHelper::Instance().WriteSessionFile());
    const wxString file = norvane::GetSessionDataFolder() + "Norvane.xml";
    const std::string before = ReadBytes(Utf8(file));
    messages_.clear();
    {
        pagetest::DiskFullUntilAMessage fault(messages_);
        ASSERT_TRUE(fault.Active());
        ASSERT_TRUE(NextGives(2));
    }
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_[0].text,
              "The session \"" + kSession + "\" could not be saved to \"" + file + "\".");
    EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
    EXPECT_TRUE(messages_[0].style & wxICON_ERROR);
    EXPECT_EQ(messages_[0].parent, page);
    EXPECT_EQ(ReadBytes(Utf8(file)), before);
    EXPECT_EQ(HintText(), kSetProfile);
}

TEST_F(CalibPageTest, ServersNamedWithDotsMeasureAndStore)
{
    // Targets listed without ".it8": the module's file keeps every dot of
    // the name.
    SetUpPrinters({"10.0.0.5", "srv.local"}, {"10.0.0.5", "srv.local"});
    CalibrationSummaryPage *page = Start();
    MeasureAll();
    EXPECT_TRUE(fs::exists(Utf8(norvane::GetSessionDataFolder() + "10.0.0.5_WithXYZData.it8")));
    EXPECT_TRUE(fs::exists(Utf8(norvane::GetSessionDataFolder() + "srv.local_WithXYZData.it8")));
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(page->GetDMax(c, 1), 0.5f);
    EXPECT_EQ(HintText(), kSetProfile);
    EXPECT_EQ(Count(kSaveProblem), 0u);
    for (const char *server : {"10.0.0.5", "srv.local"})
        ambrel::RemoveServer(server);
}

TEST_F(CalibPageTest, ReprintRefreshesItsRowAndMarksAgain)
{
    CalibrationSummaryPage *page = Start();
    MeasureAll();
    // Printer B's inks weaken: its next measurement is lower everywhere.
    gaugery::Faults faults = gaugery::GetFaults();
    faults.inkStrength["Cal_1_PP.it8"] = {0.5, 0.5, 0.5, 0.5};
    ASSERT_TRUE(gaugery::SetFaults(faults));
    const float before = page->GetDMax(0, 1);
    const size_t jobs = HeldJobs(1).size();
    guitest::Click(page->GetReprintLink(1));
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetDMax(0, 1) != before; }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(page->GetRowCounter(), 2);
    EXPECT_EQ(HeldJobs(1).size(), jobs + 2);
    EXPECT_EQ(CMatchSession::Instance().GetCalibIT8sMeasured().size(), 2u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(page->GetDMax(c, 1), EngineSolidDensity(c, {0.5, 0.5, 0.5, 0.5}), 0.0051f);
        EXPECT_EQ(page->GetValueText(c, 1)->GetLabel(), wxString::Format("*%.2f", page->GetDMax(c, 1)));
        EXPECT_FALSE(page->GetValueText(c, 0)->GetLabel().Contains("*"));
    }
}

TEST_F(CalibPageTest, BackThenForwardMeasuresAgainWithOneEntryPerPrinter)
{
    CalibrationSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    // Back is disabled after a measurement; the wizard's own Back leaves.
    wizard_->EnableBackButton(true);
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_EQ(page->GetRowPanel(0), nullptr);
    EXPECT_FALSE(CMatchSession::Instance().IsCalibSummaryShown());
    ASSERT_TRUE(NextGives(1));
    ASSERT_TRUE(NextGives(2));
    EXPECT_EQ(HeldJobs(0).size(), 4u); // printed twice
    const wxArrayString files = CMatchSession::Instance().GetCalibIT8sMeasured();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], StoredFile(0));
    EXPECT_EQ(files[1], StoredFile(1));
}

TEST_F(CalibPageTest, ResumedSessionRebuildsRowsFromStoredFilesUnrounded)
{
    CalibrationSummaryPage *page = Start();
    MeasureAll();
    const wxArrayString files = CMatchSession::Instance().GetCalibIT8sMeasured();
    wizard_->Destroy();
    wizard_ = nullptr;
    guitest::Pump(50);

    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    session.SetCalibSummaryShown(false);
    // A list grown past the printer count is read only that far.
    wxArrayString longer = files;
    longer.Add(files[0]);
    session.SetCalibIT8sMeasured(longer);
    const size_t jobs = HeldJobs(0).size();
    const int measuredBefore = driver_.finished;
    page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetRowCounter() == 2; }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(HeldJobs(0).size(), jobs); // nothing printed or measured
    EXPECT_EQ(driver_.finished, measuredBefore);
    EXPECT_TRUE(session.IsCalibSummaryShown());
    EXPECT_EQ(HintText(), kSetProfile);
    EXPECT_TRUE(wizard_->GetBackButton()->IsEnabled());
    for (int n = 0; n < 2; ++n)
        for (int c = 0; c < 4; ++c) {
            float v[4];
            ASSERT_EQ(GetMaxSolidValues(files[static_cast<size_t>(n)].ToStdWstring(), &v[0], &v[1], &v[2], &v[3]), 0);
            EXPECT_EQ(page->GetDMax(c, n), v[c]);
        }
    // Next goes on along the chain.
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 9; }, 30000));
    EXPECT_TRUE(session.GetCalibWorkflowDone());
}

TEST_F(CalibPageTest, ARebuiltRowWithoutItsFileShowsZeroAndIsNotExported)
{
    CalibrationSummaryPage *page = Start();
    MeasureAll();
    const wxArrayString files = CMatchSession::Instance().GetCalibIT8sMeasured();
    wizard_->Destroy();
    wizard_ = nullptr;
    guitest::Pump(50);
    fs::remove(Utf8(files[1]));
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    session.SetCalibSummaryShown(false);
    page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetRowCounter() == 2; }, 30000));
    // Shown as 0.00, the lowest of its column.
    EXPECT_EQ(page->GetDMax(1, 1), 0.0f);
    EXPECT_EQ(page->GetValueText(1, 1)->GetLabel(), "*0.00");
    messages_.clear();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(1)); }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(CurrentPageId(), 5);
    EXPECT_FALSE(session.GetCalibWorkflowDone());
    EXPECT_TRUE(State(0).dataSets.empty());
}

TEST_F(CalibPageTest, UpdateModeDisablesSaveAndQuitAndEndsOnTheFinishPage)
{
    CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
    CalibrationSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    EXPECT_FALSE(page->GetSaveAndQuitButton()->IsEnabled());
    ASSERT_TRUE(NextGives(2));
    EXPECT_FALSE(page->GetSaveAndQuitButton()->IsEnabled());
    EXPECT_EQ(HintText(), kApply);
    // Mode 3 links the sets to the printers' existing output profiles.
    for (int n = 0; n < 2; ++n)
        CMatchSession::Instance().SetOutputProfile(ids_[static_cast<size_t>(n)], "Factory");
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 9; }, 30000));
    EXPECT_TRUE(CMatchSession::Instance().GetCalibWorkflowDone());
    EXPECT_EQ(State(0).colourProperties.at("ICC.OUTPUT.P1.MEAS"),
              Utf8(CMatchSession::Instance().GetCalibSetId(ids_[0])));
}

TEST_F(CalibPageTest, SaveAndQuitWritesTheSessionAndLeaves)
{
    CalibrationSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    guitest::Click(page->GetSaveAndQuitButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }, 10000));
    EXPECT_TRUE(CMatchSession::Instance().IsSavedAndQuit());
    CMatchSession restored;
    ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(restored,
                                                       norvane::GetSessionDataFolder() + "Norvane.xml"));
    ASSERT_EQ(restored.GetCalibIT8sMeasured().size(), 1u);
    EXPECT_EQ(restored.GetCalibIT8sMeasured()[0], StoredFile(0));
    EXPECT_TRUE(HasMessageWith("Calib Day"));
    EXPECT_FALSE(wizard_->IsShown());
}

// The profiler summary page finds the measurement of a chart whose target
// name carries dots (a server named by its address).
class ProfilerTestWizard : public pagetest::ThreePageWizard<norvane::RurirezuSummaryPage>
{
public:
    ProfilerTestWizard()
        : ThreePageWizard({2, 2, "Print Patches"}, {6, 5, "Summary"}, {7, 6, "Apply Settings"})
    {
    }
};

TEST_F(CalibPageTest, TheProfilerSummaryPageFindsTheChartOfAServerNamedByAddress)
{
    const std::string id = "10.0.0.5";
    SetUpPrinters({id}, {"unused"});
    CMatchSession &session = CMatchSession::Instance();
    // Listed without ".it8", as the file "10.0.0.5.it8": the 234-patch
    // profiling chart, whose measurements make a profile.
    const fs::path chart = root_ / "charts" / id;
    ASSERT_TRUE(pagetest::WriteProfilingTarget(chart.string() + ".it8"));
    const fs::path pdf = root_ / "pages/chart.pdf";
    std::ofstream(pdf) << "%PDF chart";
    session.SetPrinterIdsCalset(wxArrayString(1, &ids_[0]));
    const wxString name = "Server A";
    session.SetServerNamesCalset(wxArrayString(1, &name));
    session.SetRurirezuPDFs(wxArrayString(1, wxString(pdf.string())));
    session.SetRurirezuChartIT8s(wxArrayString(1, wxString(chart.string())));
    session.SetWarmUpPageRequiredRurirezu(false);
    session.SaveJpXml(ids_[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData><ListOfJobs>"
                               "<JobProperties><KeyValue key=\"KVMediaType\" value=\"Matt\"/>"
                               "</JobProperties></ListOfJobs></JPData>");
    auto *wizard = new ProfilerTestWizard();
    wizard->Start();
    guitest::Click(wizard->GetNextButton());
    const bool measured = guitest::WaitFor([&] { return wizard->page->GetRowCounter() == 1; }, 30000);
    const wxString expected = (root_ / "charts" / (id + "_WithXYZData.it8")).string();
    const norvane::MeasurementFileInfo info =
        norvane::CProfilingController::Instance().FindFileInfo(expected);
    const bool listed = wizard->page->GetMeasuredFiles().size() == 1 &&
                        wizard->page->GetMeasuredFiles()[0] == expected;
    wxString average = measured ? wizard->page->GetAverageText(0)->GetLabel() : wxString();
    wizard->Destroy();
    guitest::Pump(50);
    ambrel::RemoveServer(id);
    ASSERT_TRUE(measured);
    EXPECT_TRUE(listed);
    EXPECT_EQ(info[norvane::MeasurementFileInfo::Path], expected);
    EXPECT_FALSE(average.Trim(false).empty());
}

// Each patch is taken from the row that carries its SAMPLE_ID, wherever the
// module wrote it: a file with its rows reversed gives the calibration of
// the file in order. A file with an id twice is refused, naming the file,
// and nothing reaches the servers.
TEST_F(CalibPageTest, RowsAreTakenByTheirIdAndAFileWithAnIdTwiceIsRefused)
{
    Start();
    MeasureAll();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 2; }, 30000));
    // The measured and the goal values sent for printer `n`.
    const auto sent = [&](int n) {
        const ambrel::ServerState state = State(n);
        const std::string name = Utf8(CMatchSession::Instance().GetCalibSetId(ids_[static_cast<size_t>(n)]));
        std::vector<float> values;
        for (const std::string &set : {name, name + ".GOAL"}) {
            if (!state.dataSets.count(set))
                return std::vector<float>();
            StoredSet stored(state.dataSets.at(set));
            if (!stored.set)
                return std::vector<float>();
            values.insert(values.end(), stored.set->data, stored.set->data + stored.set->data_dimension_1_size);
        }
        return values;
    };
    const std::vector<float> inOrder = sent(0);
    ASSERT_EQ(inOrder.size(), 272u + 2048u);
    const std::string first = Utf8(CMatchSession::Instance().GetCalibSetId(ids_[0]));

    // Forward again with A's rows reversed (each keeps its id), and Next.
    pagetest::RewriteRows(Utf8(StoredFile(0)), [](std::vector<std::string> &rows) { std::reverse(rows.begin(), rows.end()); });
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 5; }, 30000));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] {
        return CurrentPageId() == 2 && Utf8(CMatchSession::Instance().GetCalibSetId(ids_[0])) != first;
    }, 30000));
    EXPECT_EQ(sent(0), inOrder);
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;

    // B's second row replaced by a copy of its first: that id twice.
    pagetest::RewriteRows(Utf8(StoredFile(1)), [](std::vector<std::string> &rows) { rows[1] = rows[0]; });
    const std::string before = Utf8(CMatchSession::Instance().GetCalibSetId(ids_[1]));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return CurrentPageId() == 5; }, 30000));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(1), "twice"); }, 30000))
        << (messages_.empty() ? wxString("no message") : messages_.back().text);
    EXPECT_TRUE(HasMessageWith(ExportErrorOf(1), StoredFile(1).AfterLast('/')));
    guitest::Pump(100);
    EXPECT_EQ(CurrentPageId(), 5);
    EXPECT_EQ(Utf8(CMatchSession::Instance().GetCalibSetId(ids_[1])), before);
    EXPECT_EQ(State(1).dataSets.count(before), 1u);
}

} // namespace
} // namespace calibtest
