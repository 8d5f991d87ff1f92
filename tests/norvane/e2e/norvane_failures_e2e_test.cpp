// The built Norvane meeting failures a user meets, walked as the demo walk
// is (tests/norvane/e2e/norvanewalk.h) with the stand-ins made to fail on
// the way; each walk ends once the failure and what it left are checked.
//   - One print server refuses the calibration data of its press: the
//     message names the printer and its server as the printer list shows
//     them, the wizard stays on the calibration results, the refusing
//     server holds nothing, and Next tries again without doubling what the
//     other server took.
//   - The instrument leaves the last strip of the first press's profiling
//     chart unread: the measurements cannot be integrated, the message says
//     so, and the profiler summary shows no figures for that press. The
//     user goes on: the second press is measured, and Next then waits,
//     with no profile made, until the first press is measured again by its
//     "Reprint" link; then it leads to the profile settings.
//   - The second press left out of the new common calibration ("Include"
//     unticked on the calibration results): it gets no calibration, but the
//     session's profile is installed on its server and the session keeps
//     it; the next Update, with both presses, calibrates it and links that
//     profile to its new set, and its files are the Update's.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/norvane/demo/demochecks.h"
#include "tests/norvane/e2e/norvanewalk.h"

namespace
{

using namespace norvanewalk;

// The text of a value of the session file (empty when it has none).
std::string SessionValue(const fs::path &sessionFile, const char *name)
{
    wxXmlDocument document;
    {
        wxLogNull quiet;
        if (!document.Load(wxString::FromUTF8(sessionFile.string())))
            return std::string();
    }
    const wxXmlNode *root = document.GetRoot();
    for (const wxXmlNode *node = root ? root->GetChildren() : nullptr; node; node = node->GetNext())
        if (node->GetType() == wxXML_ELEMENT_NODE && node->GetName() == name)
            for (const wxXmlNode *item = node->GetChildren(); item; item = item->GetNext())
                if (item->GetType() == wxXML_ELEMENT_NODE)
                    return std::string(item->GetNodeContent().utf8_str());
    return std::string();
}

// The other texts of the summary row that begins with `first` (its value
// cells and its link), in the order shown; empty when there is no such row.
std::vector<std::string> RowTexts(const Snapshot &s, const std::string &first)
{
    std::vector<std::string> texts;
    const Widget *name = s.Find(Label(first, kTitle));
    if (!name || name->parent < 0)
        return texts;
    for (size_t i = 0; i < s.widgets.size(); ++i) {
        const Widget &w = s.widgets[i];
        if (w.parent == name->parent && &w != name && w.shown)
            texts.push_back(w.label);
    }
    return texts;
}

// The widget labelled `label` in the summary row that begins with `first`.
const Widget *RowWidget(const Snapshot &s, const std::string &first, const std::string &label)
{
    const Widget *name = s.Find(Label(first, kTitle));
    if (!name || name->parent < 0)
        return nullptr;
    for (const Widget &w : s.widgets)
        if (w.parent == name->parent && &w != name && w.shown && w.label == label)
            return &w;
    return nullptr;
}

// The number of profiles each demo server holds.
std::vector<size_t> ProfileCounts()
{
    std::vector<size_t> counts;
    for (const char *server : kServers) {
        const auto state = ambrel::ReadServer(server);
        counts.push_back(state ? state->profiles.size() : 0);
    }
    return counts;
}

class NorvaneFailures : public NorvaneWalk
{
protected:
    // From the start to the calibration results of both presses.
    void CalibrateBothPresses()
    {
        ASSERT_NO_FATAL_FAILURE(StartProgram(""));
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(SetUpPrinters(kSession, "calibration"));
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(WaitForPage("calibration printing", [](const Snapshot &s) {
            return !s.Find(Label("Select printers:", kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(Calibrate("calibration"));
    }

    // The profiling chart's printing page (its layout choice shown).
    static bool ProfilingPrinting(const Snapshot &s)
    {
        for (const Widget *w : s.FindAll(OfClass("", kTitle)))
            if (std::find(w->items.begin(), w->items.end(), "1617 random (CGATS IT8.7/4)") != w->items.end())
                return true;
        return false;
    }

    // Answers the open message box by OK and waits until it is gone.
    void Acknowledge(const TopWindow &box)
    {
        ASSERT_TRUE(session_.Click(Button("OK", box.title)));
        ASSERT_TRUE(session_.WaitUntil([](const Snapshot &s) { return !Dialog(s); }, 30s))
            << Screen(session_.Now());
    }

    fs::path SessionFile() { return demochecks::SessionFolder(session_.env["HOME"], kSession) / "Norvane.xml"; }
};

TEST_F(NorvaneFailures, ARefusedCalibrationNamesThePressAndServerAsListedAndIsTriedAgain)
{
    shotPrefix_ = "norvane_refused_calibration";
    ASSERT_NO_FATAL_FAILURE(CalibrateBothPresses());

    // The second server refuses the calibration data sets.
    auto refusing = ambrel::ReadServer(kServers[1]);
    ASSERT_TRUE(refusing);
    refusing->faults.failCalls["DSET_datanameCreate"] = -13;
    ASSERT_TRUE(ambrel::SeedServer(kServers[1], *refusing));

    const std::string expected = std::string("The calibration of printer \"") + kServerNames[1] +
                                 "\" on server \"" + kServers[1] + "\" could not be created: ";
    Snapshot shown;
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    const TopWindow *box = DriveToMessage("the calibration sent to the servers", "could not be created", shown);
    ASSERT_NE(box, nullptr) << Screen(session_.Now());
    ASSERT_NO_FATAL_FAILURE(Shot("error", Dialog));
    EXPECT_NE(shown.Texts(*box).find(expected), std::string::npos) << shown.Texts(*box);
    ASSERT_NO_FATAL_FAILURE(Acknowledge(*box));

    // Nothing half-done: still the calibration results, the refusing server
    // holds no data set, the session not marked calibrated.
    ASSERT_NO_FATAL_FAILURE(WaitForPage("the calibration results again", [](const Snapshot &s) {
        return s.Find(Label(kServerNames[1], kTitle)) && !ProfilingPrinting(s);
    }));
    ASSERT_NO_FATAL_FAILURE(Shot("calibration_results_kept"));
    EXPECT_TRUE(ambrel::ReadServer(kServers[1]).value().dataSets.empty());
    EXPECT_EQ(SessionValue(SessionFile(), "CalibWorkflowDone"), "false");

    // Once the server takes it, Next goes on to profiling, and each server
    // holds one calibration (the measured and the goal set).
    refusing = ambrel::ReadServer(kServers[1]);
    ASSERT_TRUE(refusing);
    refusing->faults.failCalls.clear();
    ASSERT_TRUE(ambrel::SeedServer(kServers[1], *refusing));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("profiling printing", [&](const Snapshot &s) {
        return NextEnabled(s) && ProfilingPrinting(s);
    }));
    for (const char *server : kServers)
        EXPECT_EQ(ambrel::ReadServer(server).value().dataSets.size(), 2u) << server;
}

TEST_F(NorvaneFailures, ProfilingMeasurementsThatCannotBeIntegratedShowNoFigures)
{
    shotPrefix_ = "norvane_unusable_profiling";
    ASSERT_NO_FATAL_FAILURE(CalibrateBothPresses());
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("profiling printing", [&](const Snapshot &s) {
        return NextEnabled(s) && ProfilingPrinting(s);
    }));

    // The instrument leaves the last strip (26 of the 234 patches) of the
    // first press's profiling chart unread.
    gaugery::Faults faults;
    faults.missingPatches[std::string("RurirezuMeasurements_") + kServerNames[0] + ".it8"] = 26;
    ASSERT_TRUE(gaugery::SetFaults(faults));

    Snapshot shown;
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    const TopWindow *box =
        DriveToMessage("profiling of the first press", "Reason: Measurement set not supported.", shown);
    ASSERT_NE(box, nullptr) << Screen(session_.Now());
    ASSERT_NO_FATAL_FAILURE(Shot("error", Dialog));
    EXPECT_EQ(box->title, "Measurement Integration Failed");
    EXPECT_EQ(measured_, 3);
    ASSERT_NO_FATAL_FAILURE(Acknowledge(*box));

    // The press's row shows no figures (a figure there would read as a
    // result, 0.0 as a perfect one); it can be reprinted.
    const auto row = session_.WaitUntil(
        [](const Snapshot &s) { return !Dialog(s) && !RowTexts(s, kServerNames[0]).empty(); }, 60s);
    ASSERT_TRUE(row) << Screen(session_.Now());
    ASSERT_NO_FATAL_FAILURE(Shot("profiling_results"));
    const Snapshot s = session_.Settled();
    const std::vector<std::string> texts = RowTexts(s, kServerNames[0]);
    ASSERT_EQ(texts.size(), 3u) << Screen(s);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(texts[i].find_first_not_of(' '), std::string::npos) << "figure \"" << texts[i] << "\"";
    EXPECT_EQ(texts[2], "Reprint");

    // The user goes on: the instrument reads every patch again, Next
    // measures the second press.
    const std::vector<size_t> profiles = ProfileCounts();
    ASSERT_TRUE(gaugery::SetFaults(gaugery::Faults()));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("profiling of the second press", [&](const Snapshot &n) {
        return measured_ >= 4 && !Dialog(n) && RowTexts(n, kServerNames[1]).size() == 3;
    }));
    // Every press has its row, but the first one's measurement was refused:
    // Next waits for it, and nothing was made of the refused file.
    const auto waiting = session_.WaitUntil(
        [](const Snapshot &n) {
            const Widget *next = n.Find(WizardNext());
            return next && !next->enabled && !Dialog(n);
        },
        30s);
    ASSERT_TRUE(waiting) << State(session_.Now(), WizardNext());
    ASSERT_NO_FATAL_FAILURE(Shot("waiting_for_reprint"));
    EXPECT_EQ(ProfileCounts(), profiles);

    // Measured again by its "Reprint" link, the first press is taken and
    // Next leads to the profile settings.
    const Snapshot rows = session_.Settled();
    const Widget *reprint = RowWidget(rows, kServerNames[0], "Reprint");
    ASSERT_NE(reprint, nullptr) << Screen(rows);
    session_.Click(*reprint);
    ASSERT_NO_FATAL_FAILURE(Drive("reprint of the first press", [&](const Snapshot &n) {
        return measured_ >= 5 && NextEnabled(n);
    }));
    const std::vector<std::string> figures = RowTexts(session_.Settled(), kServerNames[0]);
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_NE(figures[0].find_first_not_of(" *"), std::string::npos) << "no figure after the reprint";
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("apply settings", [](const Snapshot &n) {
        return n.Find(Containing("Optimize colorimetric precision", kTitle)) != nullptr;
    }));
    EXPECT_EQ(ProfileCounts(), profiles);
}

TEST_F(NorvaneFailures, APressLeftOutOfTheCalibrationIsCalibratedByAnUpdate)
{
    shotPrefix_ = "norvane_press_left_out";
    const std::string profile = "Demo Walk Proof";
    ASSERT_NO_FATAL_FAILURE(CalibrateBothPresses());

    // "Include" of the second press unticked; its figures grey out.
    Query include;
    include.id = 3351;
    include.top = kTitle;
    ASSERT_TRUE(session_.Click(include)) << Screen(session_.Now());
    ASSERT_TRUE(session_.WaitUntil([&](const Snapshot &s) {
        const Widget *box = s.Find(include);
        return box && box->value == "0" && NextEnabled(s);
    }, 30s)) << State(session_.Now(), include);
    ASSERT_NO_FATAL_FAILURE(Shot("second_press_left_out"));

    // Profiling of the first press alone, then the profile saved and
    // installed.
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("profiling printing", [&](const Snapshot &s) {
        return NextEnabled(s) && ProfilingPrinting(s);
    }));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("profiling of the first press", [&](const Snapshot &s) {
        return measured_ >= 3 && NextEnabled(s) && s.Find(Label(kServerNames[0], kTitle));
    }));
    ASSERT_NO_FATAL_FAILURE(Shot("profiling_results"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("apply settings", [](const Snapshot &s) {
        return s.Find(Containing("Optimize colorimetric precision", kTitle)) != nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(WaitForPage("apply settings", [](const Snapshot &) { return true; }));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("save and install", [](const Snapshot &s) {
        return s.Find(Label("Profile description:", kTitle)) != nullptr;
    }));
    ASSERT_NO_FATAL_FAILURE(WaitForPage("save and install", [](const Snapshot &) { return true; }));
    ASSERT_NO_FATAL_FAILURE(TypeDescription(profile));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForResult("You have successfully created a printer profile.", 900s));
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(measured_, 3);

    // The first press calibrated; the second holds the profile without a
    // set, and the session keeps that profile for it.
    const fs::path file = SessionFile();
    const std::string first = demochecks::LinkedCalibrationSet(kServers[0], profile);
    EXPECT_NE(first, "");
    EXPECT_TRUE(ambrel::ReadServer(kServers[1]).value().dataSets.empty());
    EXPECT_EQ(demochecks::SessionMapValue(file, "Output_Profile", kServers[1]), profile);
    EXPECT_EQ(demochecks::SessionMapValue(file, "CalibSetIds", kServers[1]), "");

    // The Update with both presses.
    ASSERT_NO_FATAL_FAILURE(StartProgram("Update common calibration"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForPage("update printers", [](const Snapshot &s) {
        return s.Find(Label("Select printers:", kTitle)) != nullptr;
    }, 60s));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(Drive("update printing", [&](const Snapshot &s) {
        return NextEnabled(s) && !s.Find(Label("Select printers:", kTitle));
    }));
    ASSERT_NO_FATAL_FAILURE(Calibrate("update"));
    ASSERT_NO_FATAL_FAILURE(ClickNext());
    ASSERT_NO_FATAL_FAILURE(WaitForResult("You have successfully calibrated.", 300s));
    ASSERT_NO_FATAL_FAILURE(Finish());
    EXPECT_EQ(measured_, 5);

    // Each server links the session's profile to its one new set, which
    // the session names; the second press's files are the Update's.
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(kServers[p]);
        const std::string set = demochecks::LinkedCalibrationSet(kServers[p], profile);
        EXPECT_NE(set, "");
        EXPECT_EQ(demochecks::SessionMapValue(file, "CalibSetIds", kServers[p]), set);
        EXPECT_EQ(ambrel::ReadServer(kServers[p]).value().dataSets.size(), 2u) << "one set and its goal";
    }
    EXPECT_NE(demochecks::LinkedCalibrationSet(kServers[0], profile), first);
    const auto measured = demochecks::SessionList(file, "CalibIT8s_Measured");
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_EQ(measured[1].parent_path(), file.parent_path());
    std::ifstream in(measured[1], std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head.rfind("CGATS", 0), 0u) << measured[1];
    EXPECT_EQ(demochecks::SessionList(file, "PrinterIds_Calset").size(), 2u);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The session file is read through wxWidgets.
    wxInitializer application;
    if (!application.IsOk())
        return 1;
    return RUN_ALL_TESTS();
}
