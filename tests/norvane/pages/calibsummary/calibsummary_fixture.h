// Scaffolding of the calibration summary page tests: a wizard of three
// pages (ids 2, 5 and 9) around the page, two printers on two stand-in
// print servers with different inks (the measurement module's ink model),
// 136-patch calibration targets in the calibration set's stored order, a
// driver that finishes or cancels every measurement dialog, and captured
// message boxes.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "common-ui/linktext.h"
#include "common-ui/measuredlg.h"
#include "common-ui/messagebox.h"
#include "engine/api/cmm_colour.h"
#include "engine/calib/dset.h"
#include "norvane/core/jpwrapper.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profilingcontroller.h"
#include "colour-math/app/kvt_it8file.h"
#include "norvane/pages/calibrationsummarypage.h"
#include "norvane/pages/rurirezusummarypage.h"
#include "norvane/patches/patchsets.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace calibtest {

namespace fs = std::filesystem;
using norvane::CalibrationSummaryPage;
using norvane::CMatchSession;

inline const std::string kCredential = "5a4b3c2d1e0f5a4b3c2d1e0f5a4b3c2d";
inline const wxString kPrintProblem = "There was some problem when printing from JP";
inline const wxString kSaveProblem = "There was some problem in saving it8 file.";
inline const wxString kSetProfile = "Click \"Next\" to set profile print settings.";
inline const wxString kApply = "Click \"Next\" to apply measurements.";
inline const wxString kSession = "Calib Day";

inline wxString Hint(const wxString &server)
{
    return "Click \"Next\" to print and measure calibration page(s) for " + server + ".";
}

inline std::string ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Utf8(const wxString &text) { return std::string(text.utf8_str()); }

// A calibration target of `count` patches (136: the whole set) in the
// calibration set's stored order, CMYK in percent, with extra header lines.
inline void WriteCalibrationTarget(const fs::path &path, int count, const std::string &header = "")
{
    const norvane::TargetPatchTable table =
        norvane::GetTargetPatchTable(norvane::TargetPatchSet::Calibration);
    std::ofstream out(path, std::ios::binary);
    out << "CGATS.17\nORIGINATOR \"test\"\n" << header << "NUMBER_OF_FIELDS 5\n"
        << "BEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n"
        << "NUMBER_OF_SETS " << count << "\nBEGIN_DATA\n";
    for (int j = 0; j < count; ++j) {
        out << j + 1;
        for (int c = 0; c < 4; ++c) {
            char value[32];
            std::snprintf(value, sizeof value, " %.4f", table.rows[j].value[c] * 100.0 / 255.0);
            out << value;
        }
        out << "\n";
    }
    out << "END_DATA\n";
}

// The module's reflectance of a patch as the measured file holds it (four
// decimals).
inline std::array<double, 36> ModelSpectrum(const std::array<double, 4> &coverage,
                                            const std::array<double, 4> &strength)
{
    std::array<double, 36> spectrum{};
    for (int band = 0; band < 36; ++band)
        spectrum[static_cast<size_t>(band)] =
            std::round(gaugery::InkModelReflectance(coverage.data(), strength.data(), band) * 1e4) / 1e4;
    return spectrum;
}

// The engine's density of colorant c of a printer's solid.
inline float EngineSolidDensity(int c, const std::array<double, 4> &strength)
{
    std::array<double, 4> coverage{};
    coverage[static_cast<size_t>(c)] = 1.0;
    const std::array<double, 36> spectrum = ModelSpectrum(coverage, strength);
    float samples[36];
    for (int i = 0; i < 36; ++i)
        samples[i] = static_cast<float>(spectrum[static_cast<size_t>(i)]);
    float density[4] = {0, 0, 0, 0};
    EXPECT_EQ(CMM_SpectrumToDensity(samples, 380, 36, density, 0), 0);
    return density[c];
}

// Finishes (or cancels) every measurement dialog that comes up modally.
class MeasureDriver : public wxTimer
{
public:
    int cancelCount = 0;               // dialogs to cancel before finishing again
    std::function<void()> beforeFinish; // runs once before each finishing click
    int finished = 0;

    void Notify() override
    {
        if (busy_)
            return;
        commonui::KVTCommonMeasurementDialog *dialog = nullptr;
        for (wxWindow *window : wxTopLevelWindows)
            if (auto *found = dynamic_cast<commonui::KVTCommonMeasurementDialog *>(window))
                if (found->IsModal() && found->IsShownOnScreen())
                    dialog = found;
        if (!dialog)
            return;
        const bool cancel = cancelCount > 0;
        auto *button = dynamic_cast<wxButton *>(
            dialog->FindWindow(cancel ? commonui::ID_MEASURE_CANCEL : commonui::ID_MEASURE_NEXT));
        if (!button || !button->IsEnabled())
            return;
        busy_ = true;
        if (cancel) {
            --cancelCount;
        } else {
            if (dialog->GetStage() == commonui::KVTCommonMeasurementDialog::STAGE_MEASURING &&
                beforeFinish)
                beforeFinish();
            ++finished;
        }
        guitest::Click(button);
        busy_ = false;
    }

private:
    bool busy_ = false;
};

class CalibTestWizard : public pagetest::ThreePageWizard<CalibrationSummaryPage>
{
public:
    CalibTestWizard()
        : ThreePageWizard({2, 2, "Print Patches"}, {5, 4, "Calibration"}, {9, 8, "Finish"})
    {
    }
};

class CalibPageTest : public ::testing::Test
{
protected:
    // Inks of the two printers: B has stronger magenta and black, weaker
    // cyan and yellow.
    std::array<double, 4> Strength(int printer) const
    {
        return printer == 0 ? std::array<double, 4>{1.0, 1.0, 1.0, 1.0}
                            : std::array<double, 4>{0.9, 1.1, 0.95, 1.05};
    }

    void SetUp() override
    {
        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages_.push_back(pagetest::Message{text, caption, style, parent});
                return static_cast<int>(wxOK);
            });
        ASSERT_TRUE(world_.Create("calib", {"home", "config", "tmp", "sim/.libraries", "charts", "pages"}));
        root_ = world_.Root();
        ASSERT_TRUE(pagetest::ScratchWorld::WriteServerSettings(kCredential));
        commonui::KVTCommonMeasurementDialog::SetGaugeryLibraryPath(GAUGERY_LIBRARY_PATH);
        ambrel::SetJobPropertiesScript(Script());
        prefix_ = pagetest::TestPrefix();
        SetUpPrinters({prefix_ + "_0", prefix_ + "_1"});
        hooks_ = norvane::RurirezuWizard::AppHooks();
        norvane::RurirezuWizard::AppHooks().exitRoutine = [this] { ++exits_; };
        norvane::RurirezuWizard::AppHooks().showHelpTopic = [](const wxString &) {};
        driver_.Start(50);
    }

    static ambrel::JobPropertiesScript Script()
    {
        ambrel::JobPropertiesScript script;
        script.keys = {{"KVMediaType", "Gloss"}};
        return script;
    }

    // The session's printers with these ids (each its own server) and
    // their targets "Cal_<n>_PP.it8" (or `targetNames`; a name without
    // ".it8" is listed so and written with it).
    void SetUpPrinters(const std::vector<std::string> &ids,
                       const std::vector<std::string> &targetNames = {})
    {
        CMatchSession &session = CMatchSession::Instance();
        session.Reset();
        session.SetSessionName(kSession);
        session.SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        session.SetPatchTrackingId("AB12-CD34");
        session.SetPatchPdfPageSize(595, 842);
        wxArrayString idList, names, printers, pdfs, targets;
        gaugery::Faults faults;
        faults.autoMode = true;
        // The pages printed here are no chart pages: the presses are the
        // measurement module's ink model, one per target.
        faults.measureUnprinted = true;
        faults.inkModel = true;
        for (size_t i = 0; i < ids.size(); ++i) {
            const std::string &id = ids[i];
            ambrel::ServerState state;
            ambrel::SetCredential(state, kCredential);
            state.devices = {"Dev1"};
            state.prettyDevices = {"Pretty Dev1"};
            state.processedVelmarState = "output_profile=Press " + std::string(1, char('A' + i)) + ",";
            state.processedGoalData = "A=1\nMEASDSC=Goal " + std::string(1, char('A' + i)) + "\n";
            ambrel::ServerProfile factory;
            factory.id = "P1";
            factory.type = 3;
            factory.descriptions[""] = "Factory";
            factory.fileName = "Factory.icc";
            std::string bytes(132, '\0');
            bytes[3] = static_cast<char>(132);
            bytes[8] = 2;
            bytes.replace(36, 4, "acsp");
            factory.bytes.assign(bytes.begin(), bytes.end());
            factory.factoryDefault = true;
            state.profiles = {factory};
            state.nextProfileNumber = 10;
            ASSERT_TRUE(ambrel::SeedServer(id, state));
            idList.Add(wxString::FromUTF8(id.c_str()));
            names.Add(wxString::Format("Server %c", 'A' + static_cast<int>(i)));
            printers.Add(wxString::Format("Printer %c", 'A' + static_cast<int>(i)));
            const fs::path pdf = root_ / "pages" / ("cal_" + std::to_string(i) + ".pdf");
            std::ofstream(pdf) << "%PDF cal " << i;
            pdfs.Add(pdf.string());
            const std::string name =
                i < targetNames.size() ? targetNames[i] : "Cal_" + std::to_string(i) + "_PP.it8";
            // A target listed without ".it8" is the file with it: the
            // measurement dialog adds the extension for the module.
            const bool bare = name.size() < 4 || name.compare(name.size() - 4, 4, ".it8") != 0;
            const fs::path target = root_ / "charts" / name;
            WriteCalibrationTarget(bare ? fs::path(target.string() + ".it8") : target, 136);
            targets.Add(target.string());
            const std::array<double, 4> s = Strength(static_cast<int>(i));
            faults.inkStrength[bare ? name + ".it8" : name] = {s[0], s[1], s[2], s[3]};
        }
        ASSERT_TRUE(gaugery::SetFaults(faults));
        std::ofstream(root_ / "pages/warmup.pdf") << "%PDF warm-up";
        session.SetPrinterIds(idList);
        session.SetServerNames(names);
        session.SetPrinterNames(printers);
        session.SetCalibPDFs(pdfs);
        session.SetCalibChartIT8s(targets);
        session.SetWarmUpPageRequiredCalibration(true);
        session.SetWarmUpPagesPdfCalibration((root_ / "pages/warmup.pdf").string());
        session.SetNumWarmUpPagesCalibration(2);
        ids_ = idList;
        targets_ = targets;
        norvane::CProfilingController::Instance().Clear();
        norvane::CProfilingController::Instance().ClearCurrentFile();
        norvane::CProfilingController::Instance().ResetImportColorSpace();
    }

    void TearDown() override
    {
        // A measurement dialog left open by a failed test is cancelled.
        driver_.cancelCount = 1000;
        guitest::WaitFor([] {
            for (wxWindow *window : wxTopLevelWindows)
                if (auto *dialog = dynamic_cast<commonui::KVTCommonMeasurementDialog *>(window))
                    if (dialog->IsModal())
                        return false;
            return true;
        }, 10000);
        driver_.Stop();
        if (wizard_)
            wizard_->Destroy();
        wizard_ = nullptr;
        guitest::Pump(50);
        std::error_code error;
        fs::remove_all(SessionsFolder() / Utf8(kSession), error);
        norvane::RurirezuWizard::AppHooks() = hooks_;
        commonui::SetMessageBoxHandler(previousHandler_);
        world_.Destroy();
    }

    static fs::path SessionsFolder() { return fs::path(Utf8(norvane::GetSessionsBaseFolder())); }

    CalibrationSummaryPage *Start()
    {
        wizard_ = new CalibTestWizard();
        wizard_->Start();
        return wizard_->page;
    }

    CalibrationSummaryPage *Page() const { return wizard_->page; }
    void ClickNext() { guitest::Click(wizard_->GetNextButton()); }
    bool NextGives(int rows)
    {
        ClickNext();
        return guitest::WaitFor([&] { return Page()->GetRowCounter() == rows; }, 30000);
    }
    void MeasureAll()
    {
        ASSERT_TRUE(NextGives(1));
        ASSERT_TRUE(NextGives(2));
    }
    wxString HintText() const { return Page()->GetBottomBorder()->GetHintText()->GetLabel(); }
    int CurrentPageId() const
    {
        auto *page = dynamic_cast<norvane::RurirezuPage *>(wizard_->GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }
    wxString StoredFile(int i) const
    {
        return norvane::GetSessionDataFolder() +
               norvane::MeasuredFileOfTarget(targets_[static_cast<size_t>(i)]).AfterLast('/');
    }
    size_t Count(const wxString &text) const
    {
        return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                                 [&](const pagetest::Message &m) { return m.text == text; }));
    }
    bool HasMessageWith(const wxString &a, const wxString &b = wxString()) const
    {
        for (const pagetest::Message &m : messages_)
            if (m.text.Contains(a) && (b.empty() || m.text.Contains(b)))
                return true;
        return false;
    }
    // The start of the export error of `printer`: named as the printer list
    // shows it (its display name), on its server's address; never by model.
    wxString ExportErrorOf(int printer) const
    {
        return "The calibration of printer \"" + wxString::Format("Server %c", 'A' + printer) +
               "\" on server \"" + ids_[static_cast<size_t>(printer)] + "\" could not be created: ";
    }
    ambrel::ServerState State(int printer) const
    {
        return ambrel::ReadServer(Utf8(ids_[static_cast<size_t>(printer)])).value_or(ambrel::ServerState());
    }
    // The uploaded jobs (not those the server made from them).
    std::vector<ambrel::ServerJob> HeldJobs(int printer) const
    {
        std::vector<ambrel::ServerJob> held;
        for (const ambrel::ServerJob &job : State(printer).jobs)
            if (job.attributes.count("original job ID") == 0)
                held.push_back(job);
        return held;
    }
    static std::string Attribute(const ambrel::ServerJob &job, const std::string &key)
    {
        const auto it = job.attributes.find(key);
        return it == job.attributes.end() ? "<none>" : it->second;
    }
    bool SessionFileSaysDone(bool &done) const
    {
        CMatchSession restored;
        if (!norvane::CMatchHelper::ReadSessionFile(restored,
                                                    norvane::GetSessionDataFolder() + "Norvane.xml"))
            return false;
        done = restored.GetCalibWorkflowDone();
        return true;
    }
    // Next with the first printer's server refusing what the export asks of
    // it: the export error says what stays unchanged, the page stays, and
    // the server's profiles, data sets and links are those of `before`.
    // `after` is the server's state then, with the faults of `before`.
    void RefusedNextChangesNothing(const ambrel::ServerState &before, ambrel::ServerState &after)
    {
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return HasMessageWith(ExportErrorOf(0), "unchanged"); }, 30000));
        guitest::Pump(100);
        EXPECT_EQ(CurrentPageId(), 5);
        after = State(0);
        after.faults = before.faults;
        EXPECT_EQ(after.profiles, before.profiles);
        EXPECT_EQ(after.dataSets, before.dataSets);
        EXPECT_EQ(after.colourProperties, before.colourProperties);
    }

    pagetest::ScratchWorld world_;
    fs::path root_;
    std::string prefix_;
    wxArrayString ids_, targets_;
    CalibTestWizard *wizard_ = nullptr;
    MeasureDriver driver_;
    std::vector<pagetest::Message> messages_;
    commonui::MessageBoxHandler previousHandler_;
    norvane::WizardAppHooks hooks_;
    int exits_ = 0;
};

} // namespace calibtest
