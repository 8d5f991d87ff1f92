// Scaffolding of the save-profile page tests: a private folder per test for
// HOME, the configuration, the temporary folder and the print servers'
// state; seeded servers; captured message boxes; a recorded upload pause; a
// session whose data set holds a 1,617-patch CMYK chart; and a small wizard
// of three pages (a plain page, the save-profile page, a plain finish page)
// shown on the test's screen. A timer scripts the modal dialogs the page
// opens.
#pragma once

#include <stdlib.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include "colour-math/app/profiledataset.h"
#include "common-ui/messagebox.h"
#include "common-ui/progressdialog.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/optimizerlibrary.h"
#include "norvane/core/saveprofilethread.h"
#include "norvane/core/serverclient.h"
#include "norvane/pages/overwriteprofiledialog.h"
#include "norvane/pages/saveprofilepage.h"
#include "norvane/wizard/rurirezupage.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace savetest
{

// A made-up client credential, used only by these tests.
inline const std::string kCredential = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

inline const std::string kChart =
    std::string(QUILLAR_TEST_DATA) + "/norvane/savethread/cmyk_1617.txt";

using Message = pagetest::Message;

// A plain page (7), the save-profile page (8) and a plain finish page (9).
class SaveTestWizard : public pagetest::ThreePageWizard<norvane::SaveProfilePage>
{
public:
    SaveTestWizard()
        : ThreePageWizard({7, 6, "Apply Settings"}, {8, 7, "Save Profile"}, {9, 8, "Finish"})
    {
    }

    // Shows the wizard, not modally, on the save page (entered forward).
    void Start()
    {
        ThreePageWizard::Start();
        ShowPage(page, true);
        guitest::Pump(100);
    }

    norvane::SaveProfilePage *&save = page;
    norvane::RurirezuPage *&finish = after;
};

// Runs steps on the modal dialogs of one kind as they come up: each step
// gets the next modal run of such a dialog.
template <class Dialog>
class ModalScript : public wxTimer
{
public:
    ModalScript() { Start(20); }
    ~ModalScript() override { Stop(); }

    void Then(std::function<void(Dialog *)> step) { m_steps.push_back(std::move(step)); }
    size_t Remaining() const { return m_steps.size(); }
    int seen = 0;

    void Notify() override
    {
        if (m_running)
            return;
        for (wxWindow *window : wxTopLevelWindows) {
            auto *dialog = dynamic_cast<Dialog *>(window);
            if (!dialog || !dialog->IsModal() || dialog == m_last)
                continue;
            m_last = dialog;
            ++seen;
            if (m_steps.empty())
                return;
            auto step = std::move(m_steps.front());
            m_steps.pop_front();
            m_running = true;
            step(dialog);
            m_running = false;
            // A run the step ended lets the dialog's next run count.
            if (!dialog->IsModal())
                m_last = nullptr;
            return;
        }
        // Forget the dialog once its run has ended so that its next run
        // counts again.
        if (m_last && !IsModalNow(m_last))
            m_last = nullptr;
    }

private:
    static bool IsModalNow(Dialog *dialog)
    {
        for (wxWindow *window : wxTopLevelWindows)
            if (window == dialog)
                return dialog->IsModal();
        return false;
    }

    std::deque<std::function<void(Dialog *)>> m_steps;
    Dialog *m_last = nullptr;
    bool m_running = false;
};

// A print server with one device and the given output profiles.
inline ambrel::ServerState ServerState(const std::vector<ambrel::ServerProfile> &profiles = {})
{
    ambrel::ServerState state;
    ambrel::SetCredential(state, kCredential);
    state.devices = {"Dev1"};
    state.prettyDevices = {"Pretty Dev1"};
    state.profiles = profiles;
    state.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "3.0";
    return state;
}

inline ambrel::ServerProfile OutputProfile(const std::string &id, const std::string &description)
{
    ambrel::ServerProfile profile;
    profile.id = id;
    profile.type = 3;
    profile.descriptions[""] = description;
    profile.fileName = description + ".icc";
    std::string bytes(132, '\0');
    bytes[3] = static_cast<char>(132);
    bytes[8] = 2;
    bytes.replace(36, 4, "acsp");
    profile.bytes.assign(bytes.begin(), bytes.end());
    return profile;
}

class SavePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.Create("save"));
        root_ = world_.Root();
        ASSERT_TRUE(pagetest::ScratchWorld::WriteServerSettings(kCredential));
        prefix_ = pagetest::TestPrefix();

        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages_.push_back(Message{text, caption, style, parent});
                return static_cast<int>(wxOK);
            });
        norvane::SaveThreadState = norvane::SaveThreadReady;
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        session.Reset();
        session.SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        session.SetSessionName(wxT("Glossy"));
        session.SetColorSpace(0);
        session.SetOptimizeProfile(false);
        norvane::COptimizerLibrary::SetLibraryPath(POLVANE_LIBRARY_PATH);

        norvane::SaveProfilePage::SetSleepFunction(
            [this](int milliseconds) { pauses_.push_back(milliseconds); });
        ambrel::ClearCallLog();
    }

    void TearDown() override
    {
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump(50);
        }
        norvane::SaveProfilePage::SetSleepFunction(nullptr);
        commonui::SetMessageBoxHandler(previousHandler_);
        world_.Destroy();
    }

    // The chart in the session's data set, as the profiler pages leave it.
    static void LoadChart()
    {
        CProfileDataSet *data = norvane::CMatchSession::Instance().GetDataSet();
        ASSERT_NE(data, nullptr);
        data->Reset();
        ASSERT_EQ(data->LoadFromMeasurementFile(std::wstring(kChart.begin(), kChart.end())), 0);
        ASSERT_EQ(data->SetPerceptualMethod(1), 0);
        ASSERT_EQ(data->SetColorimetricMethod(1), 0);
        ASSERT_EQ(data->SetSaturationMethod(1), 0);
    }

    // The printer id (= server state name) of session printer `i`.
    std::string Server(int i) const { return prefix_ + "_" + std::to_string(i); }

    // Seeds `count` servers, each with the given profiles and a temporary
    // profile of profiling, and puts them into the session with their
    // calibration sets.
    void SeedServers(int count, const std::vector<ambrel::ServerProfile> &profiles = {})
    {
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        wxArrayString ids, names;
        for (int i = 1; i <= count; ++i) {
            std::vector<ambrel::ServerProfile> all = profiles;
            all.push_back(OutputProfile("T" + std::to_string(i), "Glossy_temp1"));
            ASSERT_TRUE(ambrel::SeedServer(Server(i), ServerState(all)));
            const wxString id = wxString::FromUTF8(Server(i));
            ids.Add(id);
            names.Add(wxString::Format(wxT("Server %d"), i));
            session.SetCalibSetId(id, wxString::Format(wxT("CalSet%d"), i));
            session.SetTempProfile(id, wxT("Glossy_temp1"));
        }
        session.SetPrinterIds(ids);
        session.SetServerNames(names);
        norvane::CPrinterRecord printer;
        printer.SetServerName(ids[0]);
        printer.SetPrinterId(ids[0]);
        session.SetPrinter(printer);
    }

    // Server `i` refuses every colour property it is asked to set, the link
    // of an installed profile to its calibration set among them.
    void RefuseColourProperties(int i) const
    {
        ambrel::ServerState refusing = State(Server(i));
        refusing.faults.failCalls["COLR_setProperty"] = -13;
        ASSERT_TRUE(ambrel::SeedServer(Server(i), refusing));
    }

    static ambrel::ServerState State(const std::string &server)
    {
        auto state = ambrel::ReadServer(server);
        EXPECT_TRUE(state.has_value()) << server;
        return state.value_or(ambrel::ServerState());
    }

    // The descriptions of the server's output profiles, in list order.
    static std::vector<std::string> Descriptions(const std::string &server)
    {
        std::vector<std::string> out;
        for (const auto &p : State(server).profiles)
            if (p.type == 3)
                out.push_back(p.descriptions.empty() ? std::string() : p.descriptions.begin()->second);
        return out;
    }

    static std::filesystem::path TempProfileFolder()
    {
        return std::filesystem::path(
                   norvane::CMatchHelper::ProgramTempFolderPath().utf8_string()) /
               "Norvane" / "Temp Saved Profiles";
    }

    // The .icc files in the temporary profile folder.
    static std::vector<std::string> SavedFiles()
    {
        std::vector<std::string> out;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(TempProfileFolder(), error))
            if (entry.path().extension() == ".icc")
                out.push_back(entry.path().filename().string());
        return out;
    }

    void StartWizard()
    {
        wizard_ = new SaveTestWizard;
        wizard_->Start();
        page_ = wizard_->save;
    }

    SaveTestWizard *wizard_ = nullptr;
    norvane::SaveProfilePage *page_ = nullptr;
    pagetest::ScratchWorld world_;
    std::filesystem::path root_;
    std::string prefix_;
    std::vector<Message> messages_;
    std::vector<int> pauses_;
    commonui::MessageBoxHandler previousHandler_;
};

} // namespace savetest
