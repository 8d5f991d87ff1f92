// The built Norvane, started as scripts/run.sh starts it (the same seeding
// step into a state folder of its own, the job-properties dialog of the
// stand-in shown, private HOME and XDG folders, its own Xvfb screen), and
// driven only by real keyboard and mouse input on widgets found by their
// labels and ids: new common calibration with the two demo presses
// (calibration, profiling, apply settings, save and install, the finish
// page's test print), then, the program started again each time, new
// device link into the new output profiles (with its test print) and
// update common calibration. The instrument is not in its test mode: every
// calibration and strip is measured by Enter, and the dialog is moved on by
// clicks on "Next >". Every page and dialog is kept as a screenshot and its
// layout checked. Afterwards, from outside the program: the session folder,
// the output profile and the device links on both servers (read by Little
// CMS), the profile against its measurements, the new calibration taken by
// both servers, and how alike the presses print before and after matching.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/defs.h>
#include <wx/init.h>

#include "common-ui/messagebox.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/norvane/demo/demochecks.h"
#include "tests/norvane/demo/demofigures.h"
#include "tests/support/uidriver.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using demofigures::kServerNames;
using demofigures::kServers;
using demofigures::Lab;
using uidriver::Button;
using uidriver::Containing;
using uidriver::Label;
using uidriver::OfClass;
using uidriver::Query;
using uidriver::Snapshot;
using uidriver::TopWindow;
using uidriver::Widget;

constexpr const char *kTitle = "Halvo Norvane";
constexpr const char *kSession = "Demo Walk";
constexpr const char *kLinks = "Demo Link";
constexpr const char *kSubmitted = "Profiling job has been submitted.";
constexpr const char *kTestPageSent = "Test page was sent to the print queue.";
// The wizard's forward button ("Next>", "Done" on the last page) and the
// measurement dialog's "Next >", by id.
constexpr int kWizardNext = 5106;
constexpr int kMeasureNext = 5013;

Query WizardNext()
{
    Query q;
    q.id = kWizardNext;
    q.top = kTitle;
    return q;
}

// Every shown window with its title and texts, for failure messages.
std::string Screen(const Snapshot &s)
{
    std::string text;
    for (const TopWindow &top : s.tops)
        text += "[" + top.title + (top.modal ? ", modal" : "") + (top.native ? ", native" : "") + "]\n" +
                s.Texts(top) + "\n";
    return text;
}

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

// The screen with the state of one button and the snapshot's age.
std::string State(const Snapshot &s, const Query &button)
{
    const Widget *b = s.Find(button);
    return Screen(s) + "snapshot " + std::to_string(s.seq) + " at " + std::to_string(s.ms) + " ms; " +
           button.Describe() + (b ? (b->enabled ? " enabled" : " disabled") : " absent") +
           (b && b->focus ? ", focused" : "") + "\n";
}

class NorvaneEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session_.Ok()) << session_.Error();
        fs::create_directories(QUILLAR_E2E_ARTIFACTS);
        session_.SetArtifacts(QUILLAR_E2E_ARTIFACTS);
        session_.env["HALVO_SIM_ROOT"] = (session_.Scratch() / "sim").string();
        session_.env["QUILLAR_BUILD_DIR"] = QUILLAR_BUILD_DIR;
        // The seeding step of scripts/run.sh, in the program's environment.
        ASSERT_EQ(uidriver::Run({"bash", std::string(QUILLAR_SOURCE_ROOT) + "/scripts/seed-demo.sh"},
                                session_.env),
                  0);
        session_.env["HALVO_SIM_INTERACTIVE"] = "1";
        // This process reads the same state and settings for the checks and
        // prints the comparison pages as the program does.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HALVO_SIM_ROOT", "TMPDIR"})
            if (session_.env.count(name))
                setenv(name, session_.env[name].c_str(), 1);
        // The instrument waits for Enter (no test mode).
        ASSERT_TRUE(gaugery::SetFaults(gaugery::Faults()));
    }

    void TearDown() override { session_.Stop(); }

    // A screenshot of one window, named in walk order, and its layout check.
    using TopOf = std::function<const TopWindow *(const Snapshot &)>;

    // The wizard's window (the dialogs over it carry the same title).
    static const TopWindow *Wizard(const Snapshot &s)
    {
        const Widget *next = s.Find(WizardNext());
        return next ? s.TopOf(*next) : nullptr;
    }

    // The measurement dialog's window.
    static const TopWindow *MeasurementDialog(const Snapshot &s)
    {
        Query next;
        next.id = kMeasureNext;
        const Widget *button = s.Find(next);
        return button ? s.TopOf(*button) : nullptr;
    }

    void Shot(const std::string &what, const TopOf &which = Wizard)
    {
        // A window still being laid out on a busy machine settles again.
        Snapshot s = session_.Settled();
        std::string problems;
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < deadline) {
            const TopWindow *top = which(s);
            problems = top ? uidriver::LayoutProblems(s, top) : std::string();
            if (problems.empty())
                break;
            session_.WaitUntil([&](const Snapshot &n) { return n.seq > s.seq + 5; }, 2s);
            s = session_.Settled();
        }
        const TopWindow *top = which(s);
        ASSERT_NE(top, nullptr) << what << ": no such window\n" << Screen(s);
        char name[160];
        std::snprintf(name, sizeof name, "norvane_e2e_%02d_%s", ++shots_, what.c_str());
        EXPECT_NE(session_.Screenshot(name, *top), "") << name;
        EXPECT_EQ(problems, "") << name;
    }

    // The dialog or message box over the wizard (the wizard itself runs
    // modally), or null.
    static const TopWindow *Dialog(const Snapshot &s)
    {
        const TopWindow *modal = s.Modal();
        const TopWindow *wizard = Wizard(s);
        return modal && (!wizard || modal->index != wizard->index) ? modal : nullptr;
    }

    bool NextEnabled(const Snapshot &s) const
    {
        const Widget *next = s.Find(WizardNext());
        return next && next->enabled && !Dialog(s);
    }

    void ClickNext()
    {
        ASSERT_TRUE(session_.Click(WizardNext(), 60s)) << Screen(session_.Now()) << session_.Log();
    }

    // Waits until the wizard offers Next with no dialog open and `page`
    // holds.
    void WaitForPage(const std::string &what, const std::function<bool(const Snapshot &)> &page,
                     std::chrono::milliseconds timeout = 120s)
    {
        const auto s = session_.WaitUntil([&](const Snapshot &s) { return NextEnabled(s) && page(s); },
                                          timeout);
        ASSERT_TRUE(s) << what << "\n" << Screen(session_.Now()) << session_.Log();
    }

    // The measurement dialog on top, measured strip by strip: Enter
    // measures; the dialog goes on by a click on "Next >".
    void Measure()
    {
        Query next;
        next.id = kMeasureNext;
        const auto present = [](const Snapshot &s) { return MeasurementDialog(s) != nullptr; };
        bool calibrationShot = false, stripShot = false;
        for (int step = 0; step < 400; ++step) {
            const Snapshot s = session_.Fresh();
            if (!present(s))
                break;
            const Widget *button = s.Find(next);
            ASSERT_NE(button, nullptr) << Screen(s);
            const Widget *instruction = s.Find(Containing("and press Enter."));
            if (instruction)
                session_.Hover(*instruction);
            if (!button->enabled) {
                const bool strip = instruction && instruction->label.find("strip") != std::string::npos;
                if (!(strip ? stripShot : calibrationShot)) {
                    ASSERT_NO_FATAL_FAILURE(Shot(strip ? "measure_strip" : "measure_calibration", MeasurementDialog));
                    (strip ? stripShot : calibrationShot) = true;
                }
                session_.Key("Return");
                const auto measured = session_.WaitUntil(
                    [&](const Snapshot &n) {
                        const Widget *b = n.Find(next);
                        return !present(n) || (b && b->enabled);
                    },
                    90s);
                ASSERT_TRUE(measured) << "Enter did not measure\n" << State(session_.Now(), next);
                continue;
            }
            // The dialog goes on by a click: an Enter that ends a dialog
            // lets its key-up reach the next dialog, which then measures its
            // calibration unasked (a known fault of the dialog's key
            // handling); Enter right after a click still has to measure.
            session_.Click(*button);
            const auto moved = session_.WaitUntil(
                [&](const Snapshot &n) {
                    const Widget *b = n.Find(next);
                    return !present(n) || (b && !b->enabled);
                },
                90s);
            ASSERT_TRUE(moved) << "the dialog did not go on\n" << State(session_.Now(), next);
        }
        ASSERT_FALSE(present(session_.Fresh())) << "the measurement dialog stayed";
        ++measured_;
    }

    // Answers what comes up until `done` holds: the job-properties box by
    // OK, the expected notices by OK, every measurement dialog by measuring
    // it. Any other message fails the test.
    void Drive(const std::string &what, const std::function<bool(const Snapshot &)> &done,
               std::chrono::milliseconds timeout = 300s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto s = session_.WaitUntil([](const Snapshot &) { return true; }, 5s);
            if (!s) {
                ASSERT_TRUE(session_.Running()) << what << ": the program ended\n" << session_.Log();
                continue;
            }
            if (done(*s))
                return;
            const TopWindow *modal = Dialog(*s);
            if (!modal)
                continue;
            if (const TopWindow *dialog = MeasurementDialog(*s); dialog && dialog->index == modal->index) {
                ASSERT_NO_FATAL_FAILURE(Measure());
                continue;
            }
            if (!modal->native)
                continue;
            const Snapshot settled = session_.Settled();
            const TopWindow *box = Dialog(settled);
            if (!box || !box->native)
                continue;
            const std::string text = settled.Texts(*box);
            std::string kind;
            if (text.find("Job properties:") != std::string::npos)
                kind = "job_properties";
            else if (text.find(kSubmitted) != std::string::npos)
                kind = "profiling_submitted";
            else if (text.find(kTestPageSent) != std::string::npos)
                kind = "test_page_sent";
            ASSERT_NO_FATAL_FAILURE(Shot(kind.empty() ? "message" : kind, Dialog));
            ASSERT_FALSE(kind.empty()) << what << ": unexpected message\n" << text;
            notices_.push_back(kind);
            ASSERT_TRUE(session_.Click(Button("OK", box->title)));
            // Gone, or followed by the next box (which may say the same for
            // the next printer).
            const long answered = settled.seq;
            session_.WaitUntil(
                [&](const Snapshot &n) {
                    const TopWindow *m = Dialog(n);
                    return !m || !m->native || n.Texts(*m) != text || n.seq > answered + 30;
                },
                10s);
        }
        FAIL() << what << ": not reached in time\n" << Screen(session_.Now()) << session_.Log();
    }

    size_t Notices(const std::string &kind) const
    {
        return static_cast<size_t>(std::count(notices_.begin(), notices_.end(), kind));
    }

    // Starts the program and waits for its welcome page.
    void StartProgram(const std::string &workflow)
    {
        ASSERT_TRUE(session_.Start({NORVANE_PROGRAM})) << session_.Error();
        ASSERT_TRUE(session_.Wait(Label("Welcome"), 90s)) << session_.Log();
        ASSERT_TRUE(session_.Wait(WizardNext(), 30s));
        if (!workflow.empty()) {
            ASSERT_TRUE(session_.Click(Label(workflow, kTitle)));
            ASSERT_TRUE(session_.WaitUntil([&](const Snapshot &s) {
                const Widget *radio = s.Find(Label(workflow, kTitle));
                return radio && radio->value == "1" && NextEnabled(s);
            })) << Screen(session_.Now());
        }
        ASSERT_NO_FATAL_FAILURE(Shot("welcome"));
    }

    // The printer set-up page: the session name (when given) and the two
    // demo presses chosen in the server dialog.
    void SetUpPrinters(const char *name, const std::string &tag)
    {
        // A program slow to start on a busy machine may miss the welcome
        // page's Next: the user clicks again while the page stays.
        bool printers = false;
        for (int attempt = 0; attempt < 3 && !printers; ++attempt) {
            if (attempt > 0 && session_.Now().Find(Label("Welcome", kTitle))) {
                ASSERT_NO_FATAL_FAILURE(ClickNext());
            }
            printers = session_.Wait(Label("Select printers:", kTitle), 40s).has_value();
        }
        ASSERT_TRUE(printers) << Screen(session_.Now());
        if (name) {
            ASSERT_NO_FATAL_FAILURE(TypeInto(name));
        }
        for (int p = 0; p < 2; ++p) {
            const std::string item = std::string(kServerNames[p]) + " (" + kServers[p] + ")";
            // A click on a busy machine may come while the page still moves
            // its buttons and miss: the user clicks again.
            bool open = false;
            for (int attempt = 0; attempt < 3 && !open; ++attempt) {
                if (!session_.Now().Top("Find Print Servers")) {
                    ASSERT_TRUE(session_.Click(Button("+", kTitle), 60s)) << Screen(session_.Now());
                }
                open = session_.Wait(OfClass("wxListBox", "Find Print Servers"), 40s).has_value();
            }
            ASSERT_TRUE(open) << Screen(session_.Now()) << session_.Log();
            session_.Settled();
            // On a busy machine a key may take longer than the chooser
            // waits for it: it starts again from the top.
            bool chosen = false;
            for (int attempt = 0; attempt < 3 && !chosen; ++attempt)
                chosen = session_.Choose(OfClass("wxListBox", "Find Print Servers"), item);
            ASSERT_TRUE(chosen) << item << "\n" << Screen(session_.Now());
            if (p == 0 && tag == "calibration") {
                ASSERT_NO_FATAL_FAILURE(
                    Shot("servers", [](const Snapshot &n) { return n.Top("Find Print Servers"); }));
            }
            ASSERT_TRUE(session_.Click(Button("OK", "Find Print Servers")));
            ASSERT_TRUE(session_.WaitGone(Label("Select a print server:"), 60s));
        }
        // The list draws its entries itself: the printers show as the wizard
        // going on (and in the session file, checked later).
        ASSERT_NO_FATAL_FAILURE(WaitForPage("printers", [](const Snapshot &) { return true; }, 60s));
        ASSERT_NO_FATAL_FAILURE(Shot(tag + "_printers"));
    }

    // Done on the finish page ends the program.
    void Finish()
    {
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_TRUE(session_.WaitExit(120s)) << Screen(session_.Now());
        EXPECT_EQ(session_.ExitCode(), 0) << session_.Log();
    }

    // The finish page's test print: one notice per printer.
    void TestPrint()
    {
        const size_t before = Notices("test_page_sent");
        ASSERT_TRUE(session_.Click(Button("Test Print", kTitle)));
        ASSERT_NO_FATAL_FAILURE(Drive("test print", [&](const Snapshot &s) {
            return Notices("test_page_sent") >= before + 2 && !Dialog(s);
        }));
    }

    // A page of the finish: its result text.
    void WaitForResult(const char *text, std::chrono::milliseconds timeout)
    {
        ASSERT_NO_FATAL_FAILURE(Drive(text, [&](const Snapshot &s) { return s.Find(Label(text, kTitle)) && NextEnabled(s); },
                                      timeout));
        ASSERT_NO_FATAL_FAILURE(Shot("finish"));
    }

    // Measures the calibration of both presses on the calibration summary
    // page (the printing page's Next starts the first).
    void Calibrate(const std::string &tag)
    {
        const int start = measured_;
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(Drive(tag + " of the first press", [&](const Snapshot &s) {
            return measured_ >= start + 1 && NextEnabled(s) && s.Find(Label(kServerNames[0], kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(Drive(tag + " of the second press", [&](const Snapshot &s) {
            return measured_ >= start + 2 && NextEnabled(s) && s.Find(Label(kServerNames[1], kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(Shot(tag + "_results"));
    }

    // The one text field of the page (the first one shown) set to `text`
    // by keyboard.
    void TypeInto(const std::string &text)
    {
        const Snapshot page = session_.Settled();
        const Widget *field = page.Find(OfClass("wxTextCtrl", kTitle));
        ASSERT_TRUE(field) << Screen(page);
        session_.Click(*field);
        session_.Key("a", {"Control"});
        session_.Type(text);
        ASSERT_TRUE(session_.WaitUntil([&](const Snapshot &s) {
            const Widget *w = s.Find(OfClass("wxTextCtrl", kTitle));
            return w && w->value == text;
        })) << Screen(session_.Now()) << "the field holds \""
            << (session_.Now().Find(OfClass("wxTextCtrl", kTitle)) ? session_.Now().Find(OfClass("wxTextCtrl", kTitle))->value : "")
            << "\"";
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

    // Which calibration set each server links to the output profile of the
    // session.
    static std::vector<std::string> CalibrationSets()
    {
        std::vector<std::string> sets;
        for (const char *server : kServers) {
            const auto state = ambrel::ReadServer(server);
            std::string set;
            if (state)
                for (const ambrel::ServerProfile &profile : state->profiles)
                    if (profile.type == 3 && demochecks::Description(profile) == kSession) {
                        const auto link = state->colourProperties.find("ICC.OUTPUT." + profile.id + ".MEAS");
                        if (link != state->colourProperties.end() && state->dataSets.count(link->second))
                            set = link->second;
                    }
            sets.push_back(set);
        }
        return sets;
    }

    uidriver::Session session_;
    int shots_ = 0;
    int measured_ = 0;
    std::vector<std::string> notices_;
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
                                                       {{"KVSimulation", "SIMNONE"}, {"KVOutProfile", kSession}}));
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
    EXPECT_EQ(SelectEverywhere(kSession), 2u) << "one output profile choice per press";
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
    ASSERT_NO_FATAL_FAILURE(TypeInto(kLinks));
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
    EXPECT_EQ(measured_, 6);
    // Both servers took the new calibration for the session's profile.
    const std::vector<std::string> setsAfter = CalibrationSets();
    for (size_t p = 0; p < setsAfter.size(); ++p) {
        EXPECT_NE(setsAfter[p], "") << kServers[p];
        EXPECT_NE(setsAfter[p], setsBefore[p]) << kServers[p] << ": the calibration was not taken again";
    }

    // ---- What the walk left.
    const auto profiling = demochecks::ExpectSessionFolder(folder, 2);
    std::optional<demochecks::Installed> first;
    for (const char *server : kServers) {
        auto installed = demochecks::ExpectInstalled(server, kSession, kLinks);
        ASSERT_TRUE(installed) << server;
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
