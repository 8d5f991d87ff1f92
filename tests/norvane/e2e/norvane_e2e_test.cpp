// The built Norvane, started as scripts/run.sh starts it (the same seeding
// step into a state folder of its own, the job-properties dialog of the
// stand-in shown, private HOME and XDG folders, its own Xvfb screen), and
// driven only by real keyboard and mouse input on widgets found by their
// labels and ids: new common calibration with the two demo presses
// (calibration, profiling with its measurements opened in the profile
// inspection program's stand-in, apply settings, save and install, the
// finish page's test print), then, the program started again each time, new
// device link into the new output profiles (with its test print) and
// update common calibration. The save pages' descriptions are typed as the
// pages come up, without a click into the field. The instrument is not in its test mode: every
// calibration and strip is measured by Enter, and the dialog is moved on by
// clicks on "Next >". Every page and dialog is kept as a screenshot and its
// layout checked. Afterwards, from outside the program: the session folder,
// the output profile and the device links on both servers (read by Little
// CMS), the profile against its measurements, the new calibration taken by
// both servers, and how alike the presses print before and after matching.
// The walk itself is the fixture of norvanewalk.h.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/defs.h>
#include <wx/init.h>

#include "common-ui/messagebox.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "platform/simcontrol.h"
#include "tests/norvane/demo/demochecks.h"
#include "tests/norvane/demo/demofigures.h"
#include "tests/norvane/e2e/norvanewalk.h"
#include "tests/support/uidriver.h"

namespace
{

using namespace norvanewalk;
using demofigures::Lab;

// The descriptions typed on the save pages: the output profile's, and the
// device links' (each link is named after it and its press).
constexpr const char *kProfile = "Demo Walk Proof";
constexpr const char *kLinks = "Demo Link";

void WriteFile(const fs::path &file, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    ASSERT_TRUE(out) << file;
}

// A device link from CMYK to CMYK that Little CMS opens from its file and
// builds a transform with; the source's paper white comes out as no ink.
void ExpectLinkWorks(const fs::path &file)
{
    cmsHPROFILE link = cmsOpenProfileFromFile(file.c_str(), "r");
    ASSERT_NE(link, nullptr) << "Little CMS cannot open " << file;
    EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass) << file;
    EXPECT_EQ(cmsGetColorSpace(link), cmsSigCmykData) << file;
    EXPECT_EQ(cmsGetPCS(link), cmsSigCmykData) << file;
    cmsHTRANSFORM transform = cmsCreateTransform(link, TYPE_CMYK_16, nullptr, TYPE_CMYK_16,
                                                 cmsGetHeaderRenderingIntent(link), 0);
    EXPECT_NE(transform, nullptr) << "no transform through " << file;
    if (transform) {
        const cmsUInt16Number white[4] = {0, 0, 0, 0};
        cmsUInt16Number ink[4] = {1, 1, 1, 1};
        cmsDoTransform(transform, white, ink, 1);
        for (int c = 0; c < 4; ++c)
            EXPECT_LE(ink[c], 0.02 * 65535) << file << ": channel " << c << " of paper white";
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(link);
}

class NorvaneEndToEnd : public NorvaneWalk
{
protected:
    // "Inspect Measurements..." on the profiling summary (button 3292): the
    // profile inspection program, the stand-in beside the program, is
    // started with its command-line file (its own name, a temporary profile
    // of each press and "/tview") and shows its window; no message comes
    // up. The window is then ended (by the stand-in's process id), so that
    // it covers nothing of the walk.
    void Inspect()
    {
        simcontrol::ClearLog("Quessel");
        Query inspect;
        inspect.id = 3292;
        inspect.top = kTitle;
        ASSERT_TRUE(session_.Click(inspect)) << Screen(session_.Now());
        std::vector<std::string> log;
        const auto windowShown = [&] {
            log = simcontrol::ReadLog("Quessel");
            return std::any_of(log.begin(), log.end(),
                               [](const std::string &line) { return line.rfind("window=", 0) == 0; });
        };
        const auto reached = session_.WaitUntil(
            [&](const Snapshot &s) { return Dialog(s) != nullptr || windowShown(); }, 120s);
        ASSERT_TRUE(reached) << "the inspection program did not come up\n"
                             << Screen(session_.Now()) << ::testing::PrintToString(log);
        const Snapshot s = session_.Settled();
        ASSERT_EQ(Dialog(s), nullptr) << Screen(s);
        ASSERT_TRUE(windowShown());
        std::vector<std::string> file;
        pid_t pid = 0;
        for (const std::string &line : log) {
            if (line.rfind("started pid=", 0) == 0) {
                EXPECT_EQ(pid, 0) << "started twice";
                pid = static_cast<pid_t>(std::stol(line.substr(12)));
            } else if (line.rfind("arg1.line", 0) == 0) {
                file.push_back(line.substr(line.find('=') + 1));
            }
        }
        if (pid > 0)
            kill(pid, SIGTERM);
        ASSERT_EQ(file.size(), 5u) << ::testing::PrintToString(log);
        EXPECT_EQ(file[1], "Halvo Quessel.exe");
        for (size_t i = 2; i < 4; ++i) {
            std::ifstream in(file[i], std::ios::binary);
            std::string header(40, '\0');
            in.read(header.data(), static_cast<std::streamsize>(header.size()));
            EXPECT_TRUE(in && header.compare(36, 4, "acsp") == 0) << "not an ICC profile: " << file[i];
        }
        EXPECT_NE(file[2], file[3]);
        EXPECT_EQ(file[4], "/tview");
        ASSERT_NO_FATAL_FAILURE(WaitForPage("back from inspecting", [](const Snapshot &n) {
            return n.Find(Label(kServerNames[1], kTitle)) != nullptr;
        }));
    }

    // Every drop-down of the page offering `item` set to it by keyboard;
    // answers how many there were.
    size_t SelectEverywhere(const std::string &item)
    {
        const Snapshot s = session_.Settled();
        std::vector<Query> choices;
        for (const Widget *w : s.FindAll(OfClass("wxChoice", kTitle)))
            if (std::find(w->items.begin(), w->items.end(), item) != w->items.end()) {
                Query q;
                q.id = w->id;
                q.top = kTitle;
                choices.push_back(q);
            }
        for (const Query &q : choices) {
            EXPECT_TRUE(session_.SelectChoice(q, item)) << q.Describe() << "\n" << Screen(session_.Now());
            EXPECT_TRUE(session_.WaitUntil([&](const Snapshot &n) {
                const Widget *w = n.Find(q);
                return w && w->value == item;
            })) << q.Describe();
        }
        return choices.size();
    }

    // Every file below `folder` (hidden ones and folders too) with its bytes,
    // by its path relative to `folder`; a folder ends in "/".
    static std::map<std::string, std::string> FolderFiles(const fs::path &folder)
    {
        std::map<std::string, std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            std::string bytes;
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            files[fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : "")] = bytes;
        }
        return files;
    }

    // Which calibration set each server links to the output profile of the
    // session.
    static std::vector<std::string> CalibrationSets()
    {
        std::vector<std::string> sets;
        for (const char *server : kServers)
            sets.push_back(demochecks::LinkedCalibrationSet(server, kProfile));
        return sets;
    }
};

TEST_F(NorvaneEndToEnd, EveryWorkflowOfTheDemoByKeyboardAndMouse)
{
    // Before matching: the test page through the reference simulation into
    // each press's factory profile, printed as the program prints.
    for (int p = 0; p < 2; ++p)
        ASSERT_NO_FATAL_FAILURE(demofigures::PrintPage(
            kServers[p], demofigures::TestPage(),
            {{"KVSimulation", "GRACoL2006 Coated1 (KVT)"}, {"KVOutProfile", "Demo Press (factory)"}}));
    const double testPageBefore = demofigures::TestPageDifference();

    // ---- New common calibration with both presses.
    ASSERT_NO_FATAL_FAILURE(StartProgram(""));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(SetUpPrinters(kSession, "calibration"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForPage("calibration printing", [](const Snapshot &s) {
        return !s.Find(Label("Select printers:", kTitle));
    }));
    ASSERT_NO_FATAL_FAILURE(Shot("calibration_printing"));
    ASSERT_NO_FATAL_FAILURE(Calibrate("calibration"));

    // The calibration goes to the servers; the profiling chart's printing
    // page follows (its layout choice shown).
    const auto layoutShown = [](const Snapshot &s) {
        for (const Widget *w : s.FindAll(OfClass("", kTitle)))
            if (std::find(w->items.begin(), w->items.end(), "1617 random (CGATS IT8.7/4)") != w->items.end())
                return true;
        return false;
    };
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("profiling printing", [&](const Snapshot &s) {
        return NextEnabled(s) && layoutShown(s);
    }));
    ASSERT_NO_FATAL_FAILURE(Shot("profiling_printing"));
    {
        const int start = measured_;
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(Drive("profiling of the first press", [&](const Snapshot &s) {
            return measured_ >= start + 1 && NextEnabled(s) && s.Find(Label(kServerNames[0], kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(Drive("profiling of the second press", [&](const Snapshot &s) {
            return measured_ >= start + 2 && NextEnabled(s) && s.Find(Label(kServerNames[1], kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(Shot("profiling_results"));
        // Both presses have their figures; none reads as a perfect 0.0.
        const Snapshot s = session_.Settled();
        for (const Widget *w : s.FindAll(Label("0.0", kTitle)))
            ADD_FAILURE() << "a figure of 0.0 at " << w->rect.x << "," << w->rect.y << "\n" << Screen(s);
    }
    // The measurements open in the profile inspection program.
    ASSERT_NO_FATAL_FAILURE(Inspect());
    EXPECT_GE(Notices("profiling_submitted"), 1u);

    // Apply settings, save and install, finish with the test print.
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("apply settings", [](const Snapshot &s) {
        return s.Find(Containing("Optimize colorimetric precision", kTitle)) != nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(WaitForPage("apply settings", [](const Snapshot &) { return true; }));
    ASSERT_NO_FATAL_FAILURE(Shot("apply_settings"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("save and install", [](const Snapshot &s) {
        return s.Find(Label("Profile description:", kTitle)) != nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(WaitForPage("save and install", [](const Snapshot &) { return true; }));
    ASSERT_NO_FATAL_FAILURE(TypeDescription(kProfile));
    ASSERT_NO_FATAL_FAILURE(Shot("save_profile"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForResult("You have successfully created a printer profile.", 900s));
    ASSERT_NO_FATAL_FAILURE(TestPrint());
    const double testPageProfiled = demofigures::TestPageDifference();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(measured_, 4);

    // The calibration chart: as the presses printed it before matching (the
    // session's calibration measurements) and printed again through the
    // installed settings.
    const fs::path folder = demochecks::SessionFolder(session_.env["HOME"], kSession);
    const fs::path sessionFile = folder / "Norvane.xml";
    const auto measuredCharts = demochecks::SessionList(sessionFile, "CalibIT8s_Measured");
    const auto charts = demochecks::SessionList(sessionFile, "CalibIT8sFromTilwerk");
    const auto pages = demochecks::SessionList(sessionFile, "CalibPDFs");
    ASSERT_EQ(measuredCharts.size(), 2u);
    ASSERT_EQ(charts.size(), 2u);
    ASSERT_EQ(pages.size(), 2u);
    std::vector<Lab> chartFirst, chartSecond;
    {
        const auto first = demofigures::MeasuredColours(wxString::FromUTF8(measuredCharts[0].string()));
        const auto second = demofigures::MeasuredColours(wxString::FromUTF8(measuredCharts[1].string()));
        ASSERT_EQ(first.size(), 136u);
        for (const auto &[id, lab] : first) {
            ASSERT_TRUE(second.count(id)) << id;
            chartFirst.push_back(lab);
            chartSecond.push_back(second.at(id));
        }
    }
    const double chartBefore = demofigures::MeanDeltaE00(chartFirst, chartSecond);
    std::vector<std::vector<Lab>> calibrated(2);
    for (int p = 0; p < 2; ++p) {
        ASSERT_NO_FATAL_FAILURE(demofigures::PrintPage(kServers[p], wxString::FromUTF8(pages[p].string()),
                                                       {{"KVSimulation", "SIMNONE"}, {"KVOutProfile", kProfile}}));
        const auto sheet = ambrel::ReadSheet(kServers[p], pages[p].stem().string());
        ASSERT_TRUE(sheet) << pages[p];
        EXPECT_FALSE(sheet->calibration.empty()) << "printed through the calibration";
        std::string target = charts[p].string();
        if (charts[p].extension() != ".it8")
            target += ".it8";
        calibrated[p] = demofigures::Measure(GAUGERY_LIBRARY_PATH, wxString::FromUTF8(target));
    }
    const double chartAfter = demofigures::MeanDeltaE00(calibrated[0], calibrated[1]);
    const std::vector<std::string> setsBefore = CalibrationSets();
    for (size_t p = 0; p < setsBefore.size(); ++p)
        EXPECT_NE(setsBefore[p], "") << kServers[p] << ": no calibration set with the output profile";

    // ---- New device link, the program started again: from the source
    // the servers offer into the new output profile of each press, with
    // the finish page's test print.
    ASSERT_NO_FATAL_FAILURE(StartProgram("New device link"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(SetUpPrinters(nullptr, "device_link"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("profile selection", [&](const Snapshot &s) {
        return NextEnabled(s) && s.Find(Label("Select source profile:", kTitle));
    }));
    EXPECT_EQ(SelectEverywhere(kProfile), 2u) << "one output profile choice per press";
    ASSERT_NO_FATAL_FAILURE(WaitForPage("profile selection", [](const Snapshot &) { return true; }));
    ASSERT_NO_FATAL_FAILURE(Shot("device_link_profiles"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("device link settings", [&](const Snapshot &s) {
        return NextEnabled(s) && s.Find(Label("Source rendering intent:", kTitle));
    }));
    ASSERT_NO_FATAL_FAILURE(Shot("device_link_settings"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("device link save", [&](const Snapshot &s) {
        return NextEnabled(s) && s.Find(Label("Profile description:", kTitle));
    }));
    ASSERT_NO_FATAL_FAILURE(TypeDescription(kLinks));
    ASSERT_NO_FATAL_FAILURE(Shot("device_link_save"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForResult("You have successfully created a device link profile.", 600s));
    ASSERT_NO_FATAL_FAILURE(TestPrint());
    for (const char *server : kServers) {
        const auto sheet = ambrel::ReadSheet(server, demofigures::kTestPageJob);
        ASSERT_TRUE(sheet) << server;
        EXPECT_FALSE(sheet->deviceLink.empty()) << server << ": the test page was not printed through the link";
    }
    const double testPageLinked = demofigures::TestPageDifference();
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(measured_, 4) << "the device link needs no measurement";

    // ---- Update common calibration cancelled after the first press was
    // measured, the program started again: the saved session keeps every
    // file as it was, nothing is added, and the servers keep their sets.
    const std::map<std::string, std::string> savedFiles = FolderFiles(folder);
    ASSERT_FALSE(savedFiles.empty());
    ASSERT_NO_FATAL_FAILURE(StartProgram("Update common calibration"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForPage("cancelled update printers", [](const Snapshot &s) {
        return s.Find(Label("Select printers:", kTitle)) != nullptr;
    }, 60s));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("cancelled update printing", [&](const Snapshot &s) {
        return NextEnabled(s) && !s.Find(Label("Select printers:", kTitle));
    }));
    {
        const int start = measured_;
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(Drive("cancelled update of the first press", [&](const Snapshot &s) {
            return measured_ >= start + 1 && NextEnabled(s) && s.Find(Label(kServerNames[0], kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(Shot("cancelled_update_first_press"));
        Query cancel;
        cancel.id = kWizardCancel;
        cancel.top = kTitle;
        ASSERT_TRUE(session_.Click(cancel, 60s)) << Screen(session_.Now());
        ASSERT_TRUE(session_.WaitExit(120s)) << Screen(session_.Now());
        EXPECT_EQ(session_.ExitCode(), 0) << session_.Log();
    }
    EXPECT_EQ(FolderFiles(folder), savedFiles) << "the cancelled update changed the saved session";
    EXPECT_EQ(CalibrationSets(), setsBefore);

    // ---- Update common calibration of the session, the program started
    // again: both presses calibrated anew.
    ASSERT_NO_FATAL_FAILURE(StartProgram("Update common calibration"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForPage("update printers", [](const Snapshot &s) {
        return s.Find(Label("Select printers:", kTitle)) != nullptr;
    }, 60s));
    ASSERT_NO_FATAL_FAILURE(Shot("update_printers"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("update printing", [&](const Snapshot &s) {
        return NextEnabled(s) && !s.Find(Label("Select printers:", kTitle));
    }));
    ASSERT_NO_FATAL_FAILURE(Shot("update_printing"));
    ASSERT_NO_FATAL_FAILURE(Calibrate("update"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForResult("You have successfully calibrated.", 300s));
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(measured_, 7);
    // Both servers took the new calibration for the session's profile.
    const std::vector<std::string> setsAfter = CalibrationSets();
    for (size_t p = 0; p < setsAfter.size(); ++p) {
        EXPECT_NE(setsAfter[p], "") << kServers[p];
        EXPECT_NE(setsAfter[p], setsBefore[p]) << kServers[p] << ": the calibration was not taken again";
    }

    // ---- What the walk left.
    const auto profiling = demochecks::ExpectSessionFolder(folder, 2);
    std::optional<demochecks::Installed> first;
    for (int p = 0; p < 2; ++p) {
        const char *server = kServers[p];
        auto installed = demochecks::ExpectInstalled(server, kProfile, kLinks);
        ASSERT_TRUE(installed) << server;
        // Named as typed on the save pages.
        for (const ambrel::ServerProfile &link : installed->links)
            EXPECT_EQ(demochecks::Description(link), std::string(kLinks) + " " + kServerNames[p]) << server;
        if (!first)
            first = installed;
        EXPECT_EQ(installed->output.bytes, first->output.bytes) << server;
        // Each installed profile, kept as a file, opened by Little CMS and
        // used: the link turns the source's paper white into no ink.
        for (const ambrel::ServerProfile &link : installed->links) {
            const fs::path file = fs::path(QUILLAR_E2E_ARTIFACTS) / (std::string(server) + "_link_" + link.id + ".icc");
            ASSERT_NO_FATAL_FAILURE(WriteFile(file, link.bytes));
            ExpectLinkWorks(file);
        }
        ASSERT_NO_FATAL_FAILURE(WriteFile(fs::path(QUILLAR_E2E_ARTIFACTS) / (std::string(server) + "_output.icc"),
                                          installed->output.bytes));
    }
    const profileaccuracy::Figures accuracy = demochecks::ProfileAccuracy(first->output.bytes, profiling);

    std::cout << "Output profile against its measurements: mean dE76 " << accuracy.mean << ", max "
              << accuracy.max << " (" << accuracy.count << " patches)\n"
              << "Mean dE00 between the two demo presses:\n"
              << "  calibration chart, before matching:            " << chartBefore << "\n"
              << "  calibration chart, through the calibration:    " << chartAfter << "\n"
              << "  test page, before matching:                    " << testPageBefore << "\n"
              << "  test page, through the installed profiles:     " << testPageProfiled << "\n"
              << "  test page, through the device links:           " << testPageLinked << "\n";
    RecordProperty("profile_mean_dE76", std::to_string(accuracy.mean));
    RecordProperty("profile_max_dE76", std::to_string(accuracy.max));
    RecordProperty("chart_before", std::to_string(chartBefore));
    RecordProperty("chart_after", std::to_string(chartAfter));
    RecordProperty("testpage_before", std::to_string(testPageBefore));
    RecordProperty("testpage_profiled", std::to_string(testPageProfiled));
    RecordProperty("testpage_linked", std::to_string(testPageLinked));
    EXPECT_GT(accuracy.count, 0u);
    EXPECT_LE(accuracy.mean, 1.0);
    EXPECT_LE(accuracy.max, 5.0);
    EXPECT_LT(chartAfter, chartBefore / 2);
    EXPECT_LT(testPageProfiled, testPageBefore);
    EXPECT_GT(testPageBefore, 2.0);
    EXPECT_LT(testPageLinked, testPageBefore / 2);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The server client of the comparison prints reads its settings through
    // an application object (a console one: this process has no windows).
    wxInitializer application;
    if (!application.IsOk())
        return 1;
    // This process has no windows: a message of the server client fails
    // the test that caused it.
    commonui::SetMessageBoxHandler([](const wxString &text, const wxString &, long, wxWindow *) {
        ADD_FAILURE() << "message of the server client: " << text.utf8_string();
        return static_cast<int>(wxOK);
    });
    return RUN_ALL_TESTS();
}
