// Shared pieces of the results page and report tests: private HOME and
// configuration folders, the real wizard with the results page behind a
// plain first page, engine data sets for the repeatability tests (which
// need no profiles), an upload recorder, the colour verifier stand-in and
// the label printer's records.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/timer.h>
#include <wx/stattext.h>

#include "common-ui/linktext.h"
#include "common-ui/profileconfig.h"
#include "common-ui/staticbitmap.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/cgatsreference.h"
#include "kelpin/src/View/Results/testreportview.h"
#include "kelpin/src/View/Results/testresultspage.h"
#include "kelpin/src/View/verifierwizard.h"
#include "kelpin/src/View/viewservices.h"
#include "platform/Scrivane/scrivanecontrol.h"
#include "platform/simcontrol.h"
#include "tests/kelpin/src/Model/Verification/verifyfixture.h"
#include "tests/kelpin/src/View/view_fixture.h"
#include "tests/norvane/core/scratchfolder.h"

namespace resultstest {

using kelpin::CTestCatalogue;
using kelpin::CVerificationEngine;
using kelpin::CVerifySession;
using kelpin::TestReportView;
using kelpin::TestResultsPage;
using kelpin::VerifierPage;
using kelpin::VerifierWizard;

// Compares a shown bitmap with a named one of the program's images.
inline bool SameImage(const wxBitmap &shown, const wxString &name)
{
    const wxBitmap expected = kelpin::LoadXrcBitmap(name);
    if (!shown.IsOk() || !expected.IsOk())
        return false;
    return guitest::ImageDifference(shown.ConvertToImage(), expected.ConvertToImage(), 0) == 0.0;
}

// The name of the row icon's image among Pass, Error and Skip.
inline std::string IconName(commonui::KVTStaticBitmap *icon)
{
    if (!icon)
        return "none";
    for (const char *name : {"Pass", "Error", "Skip"})
        if (SameImage(icon->GetBitmap(), wxString("Pellith::") + name))
            return name;
    return "other";
}

inline time_t ModificationTime(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

inline void SetOld(const std::string &path)
{
    struct utimbuf times = {1000000000, 1000000000};
    utime(path.c_str(), &times);
}

class ResultsTest : public viewtest::ViewTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        home = scratch / "home";
        scratch.SetEnv("HOME", home);
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
        scratch.SetEnv("HALVO_SIM_ROOT", scratch / "sim");
        ASSERT_EQ(system(("mkdir -p '" + scratch / "sim/.libraries" + "' '" + scratch / "install" + "'").c_str()), 0);
        testsupport::WriteFile(scratch / "sim/.libraries/Pellith.conf", "lifetime=120\n");
        viewtest::ViewTest::SetUp();

        CVerifySession &s = CVerifySession::Instance();
        s.SetJobId("J-57");
        s.SetJobTitle("Brochure");
        s.SetMixedMedia(false);
        s.SetSelectedMedia("Default");
        s.SetServerName("Halvo One/Press 1");
        s.SetServerIp("10.0.0.7");
        s.SetInstrument("KVT TR-220");
        s.SetCmykSimProfileFile(verifytest::kDefaultCmyk);
        s.SetRgbSimProfileFile(verifytest::kSrgb);
        s.SetOutputProfileFile(verifytest::kPsCmyk);
        s.SetSecondDeviceRun(false);
        s.SetTestDate("2026-12-16T20:30:00");
        s.SetTestSelection({});
        for (int t = 0; t <= 7; ++t) {
            s.SetTestState(t, kelpin::TEST_STATE_NOT_EVALUATED);
            tagMeasuredDataRecord zero;
            std::memset(&zero, 0, sizeof zero);
            s.SetTestStatistics(t, zero);
        }
        for (int t = 0; t <= 6; ++t)
            CTestCatalogue::Instance().SetTestState(t, kelpin::TEST_STATE_INITIAL);
        CVerificationEngine &engine = CVerificationEngine::Instance();
        engine.SetResultUploader(&uploads);
        scrivane::ClearCalls();
        VerifierWizard::GetPageFactory() = [this](VerifierWizard *owner, int id) -> VerifierPage * {
            if (id == kelpin::kResultsPageId) {
                page = new TestResultsPage(owner);
                return page;
            }
            return new VerifierPage(owner, id);
        };
    }

    void TearDown() override
    {
        CVerificationEngine::Instance().SetResultUploader(nullptr);
        VerifierWizard::GetPageFactory() = nullptr;
        if (wizard)
            wizard->Destroy();
        for (const std::string &line : simcontrol::ReadLog("Pellith")) {
            if (line.rfind("started pid=", 0) != 0)
                continue;
            const pid_t pid = static_cast<pid_t>(std::stol(line.substr(12)));
            if (pid > 0)
                kill(pid, SIGTERM);
        }
        viewtest::ViewTest::TearDown();
    }

    // The wizard with its pages made (not running).
    void MakePages()
    {
        wizard = new VerifierWizard(wxT("Halvo Kelpin"));
        wizard->CreatePages();
        wizard->ChainPages();
    }

    // Measured sets of the printer and device tests: set 2 the first print,
    // 3 the rotated print (`printerShift` away), 4 the re-measurement
    // (`deviceShift` away from set 2).
    void StoreRepeatabilitySets(float printerShift, float deviceShift)
    {
        CVerificationEngine &engine = CVerificationEngine::Instance();
        engine.SetDataSet(2, verifytest::MeasuredSet(2, 0.0f));
        engine.SetDataSet(3, verifytest::MeasuredSet(3, printerShift));
        engine.SetDataSet(4, verifytest::MeasuredSet(4, deviceShift));
    }

    // Marks `tests` selected and measured (session state 1), the others
    // not selected (state 3 everywhere).
    void SelectMeasured(const std::vector<int> &measured, const std::vector<int> &unmeasured = {})
    {
        std::map<int, bool> selection;
        CVerifySession &s = CVerifySession::Instance();
        for (int t : measured) {
            selection[t] = true;
            s.SetTestState(t, kelpin::TEST_STATE_WAITING);
            CTestCatalogue::Instance().SetTestState(t, kelpin::TEST_STATE_SELECTED);
        }
        for (int t : unmeasured) {
            selection[t] = true;
            CTestCatalogue::Instance().SetTestState(t, kelpin::TEST_STATE_NOT_EVALUATED);
        }
        for (int t = 2; t <= 6; ++t)
            if (!selection.count(t))
                CTestCatalogue::Instance().SetTestState(t, kelpin::TEST_STATE_NOT_EVALUATED);
        s.SetTestSelection(selection);
    }

    int CurrentId() const
    {
        auto *current = dynamic_cast<VerifierPage *>(wizard->GetCurrentPage());
        return current ? current->GetPageId() : -1;
    }
    bool WaitForPage(int id)
    {
        return guitest::WaitFor(
            [&] { return CurrentId() == id && wizard->GetCurrentPage()->IsShownOnScreen(); });
    }

    // Runs the real wizard: Next from the first page to the results page,
    // then `onResults`, then Close. Answers what Run answered.
    bool RunToResults(const std::function<void()> &onResults, const std::function<void()> &beforeNext = {})
    {
        wizard = new VerifierWizard(wxT("Halvo Kelpin"));
        guitest::Later([&] {
            ASSERT_TRUE(WaitForPage(kelpin::kSettingsPageId));
            if (beforeNext)
                beforeNext();
            guitest::Click(wizard->GetNextButton());
            ASSERT_TRUE(WaitForPage(kelpin::kResultsPageId));
            guitest::Pump(100);
            onResults();
            guitest::Click(wizard->GetNextButton());
        });
        return wizard->Run();
    }

    // The report dialog on show, if any.
    static TestReportView *OpenReport()
    {
        for (wxWindow *window : wxTopLevelWindows)
            if (auto *report = dynamic_cast<TestReportView *>(window))
                if (report->IsShown())
                    return report;
        return nullptr;
    }

    // Runs `step` once, from a timer, as soon as a report dialog is on
    // show: timers also fire inside the dialog's own modal loop, which a
    // click on a link starts from within a test step.
    class ReportWatcher : public wxTimer
    {
    public:
        explicit ReportWatcher(std::function<void(TestReportView *)> step) : m_step(std::move(step)) { Start(50); }
        void Notify() override
        {
            TestReportView *report = OpenReport();
            if (done || !report || !report->IsShownOnScreen())
                return;
            done = true;
            Stop();
            m_step(report);
        }
        bool done = false;

    private:
        std::function<void(TestReportView *)> m_step;
    };

    void InstallPellith()
    {
        const std::string install = scratch / "install";
        ASSERT_EQ(system(("cp '" PELLITH_PROGRAM_PATH "' '" + install + "/KVTPellith'").c_str()), 0);
        ASSERT_EQ(system(("cp '" DUNMORE_LIBRARY_PATH "' '" + install + "/Dunmore'").c_str()), 0);
        // The installation's folder in the machine-wide file, where both the
        // colour verifier launcher and the preferences library look.
        commonui::CProfileConfig config(commonui::CProfileConfig::MachineFile(wxT("Halvo LMR")), wxString());
        config.SetPath(wxT("/4.0"));
        ASSERT_TRUE(config.WriteString(wxT("Path"), wxString::FromUTF8(install.c_str())));
    }

    static std::vector<std::string> PellithLines(const std::string &prefix)
    {
        std::vector<std::string> lines;
        for (const std::string &line : simcontrol::ReadLog("Pellith"))
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    std::string MeasurementsDir() const
    {
        return std::string(kelpin::CMeasurementFolders::Instance().GetMeasurementsDir().utf8_str());
    }

    testsupport::ScratchFolder scratch;
    std::string home;
    verifytest::UploadRecorder uploads;
    VerifierWizard *wizard = nullptr;
    TestResultsPage *page = nullptr;
};

} // namespace resultstest
