// Scaffolding of the welcome and finish page tests: a private folder per
// test for HOME, the configuration, the temporary folder and the print
// servers' state; session folders written from small XML texts; captured
// message boxes; and the matching wizard with the real welcome and finish
// pages (plain pages elsewhere) shown on the test's screen.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/serverclient.h"
#include "norvane/pages/finishpage.h"
#include "norvane/pages/printpatcheswizard.h"
#include "norvane/pages/welcomepage.h"
#include "norvane/wizard/navigationpanel.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace welcometest
{

// A made-up client credential, used only by these tests.
inline const std::string kCredential = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct Message
{
    std::string text;
    std::string caption;
    long style = 0;
};

// The matching wizard with the real welcome and finish pages.
class WelcomeTestWizard : public norvane::PrintPatchesWizard
{
public:
    WelcomeTestWizard() : PrintPatchesWizard(nullptr, wxID_ANY, "Halvo Norvane") {}

    norvane::RurirezuPage *CreatePages() override
    {
        m_welcomePage = welcome = new norvane::WelcomePrintPage(this, 0, 0);
        m_calibrationSetupPage = new norvane::RurirezuPage(this, 1, 1);
        m_printPatchesPage = new norvane::RurirezuPage(this, 2, 2);
        m_outputProfilePage = new norvane::RurirezuPage(this, 10, 2);
        m_deviceLinkPage = new norvane::RurirezuPage(this, 11, 3);
        m_calibrationSummaryPage = new norvane::RurirezuPage(this, 5, 4);
        m_profilerSummaryPage = new norvane::RurirezuPage(this, 6, 5);
        m_applySettingsPage = new norvane::RurirezuPage(this, 7, 6);
        m_saveProfilePage = new norvane::RurirezuPage(this, 8, 7);
        m_finishPage = finish = new norvane::FinishPage(this, 9, 8);
        return m_finishPage;
    }

    // Builds the pages and shows the wizard, not modally, on the welcome
    // page.
    void Start()
    {
        DoCreateControls();
        AddNavigationSteps();
        ChainPages();
        for (int id : {0, 1, 2, 10, 11, 5, 6, 7, 8, 9})
            GetPageAreaSizer()->Add(GetPageById(id), 0, 0, 0);
        MarkStarted();
        ShowPage(welcome, true);
        Show();
        Raise();
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }

    int CurrentId() const
    {
        auto *page = dynamic_cast<norvane::RurirezuPage *>(GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }
    // The page ids along the next links from the welcome page.
    std::vector<int> Chain() const
    {
        std::vector<int> ids;
        for (wxWizardPage *page = welcome; page != nullptr && ids.size() < 20; page = page->GetNext())
            ids.push_back(static_cast<norvane::RurirezuPage *>(page)->GetPageId());
        return ids;
    }

    norvane::WelcomePrintPage *welcome = nullptr;
    norvane::FinishPage *finish = nullptr;
};

class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.Create("welcome", {"home/Documents", "config", "tmp", "sim/.libraries"}));
        root_ = world_.Root();
        ASSERT_TRUE(pagetest::ScratchWorld::WriteServerSettings(kCredential));
        sessions_ = std::string(norvane::GetSessionsBaseFolder().utf8_str());
        ASSERT_FALSE(sessions_.empty());
        std::filesystem::create_directories(sessions_);

        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages_.push_back(
                    Message{std::string(text.utf8_str()), std::string(caption.utf8_str()), style});
                if ((style & wxYES_NO) == 0)
                    return static_cast<int>(wxOK);
                // A question: the toolkit's own box when the test answers it
                // by hand, else the answer the test chose.
                return showQuestions_ ? wxMessageBox(text, caption, style, parent) : questionAnswer_;
            });
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        session.Reset();
        session.SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        session.SetTargetProfileType(0);
        auto &hooks = norvane::RurirezuWizard::AppHooks();
        hooks.exitRoutine = [] {};
        hooks.showHelpTopic = [](const wxString &) {};
        ambrel::ClearCallLog();
        messages_.clear();
    }

    void TearDown() override
    {
        if (wizard_ != nullptr) {
            wizard_->Destroy();
            guitest::Pump(0);
            wizard_ = nullptr;
        }
        commonui::SetMessageBoxHandler(previousHandler_);
        norvane::RurirezuWizard::AppHooks() = norvane::WizardAppHooks();
        norvane::CMatchSession::Instance().Reset();
        norvane::CMatchSession::Instance().SetWorkflowMode(0);
        world_.Destroy();
    }
    static void WriteText(const std::filesystem::path &path, const std::string &text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadText(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A session file of the writer's shape holding `body` under the root.
    static std::string SessionXml(const std::string &body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NorvaneSessionData>" + body +
               "</NorvaneSessionData>\n";
    }
    static std::string Text(const std::string &element, const std::string &value)
    {
        return "<" + element + "><string>" + value + "</string></" + element + ">";
    }
    static std::string List(const std::string &element, const std::vector<std::string> &values)
    {
        std::string out = "<" + element + ">";
        for (const std::string &value : values)
            out += "<string>" + value + "</string>";
        return out + "</" + element + ">";
    }
    // Writes <sessions>/<name>/Norvane.xml.
    void WriteSession(const std::string &name, const std::string &xml)
    {
        WriteText(std::filesystem::path(sessions_) / name / "Norvane.xml", xml);
    }

    WelcomeTestWizard &StartWizard()
    {
        wizard_ = new WelcomeTestWizard();
        wizard_->Start();
        return *wizard_;
    }

    // Chooses entry `index` of a session list as the user does: the list's
    // own choice event, which the combo box passes on as its text update.
    static void ChooseSession(norvane::CCustomChoiceBox *list, int index)
    {
        wxChoice *choice = list->GetChoiceCtrl();
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(index);
        choice->ProcessWindowEvent(event);
        guitest::Pump(0);
    }

    pagetest::ScratchWorld world_;
    std::filesystem::path root_;
    std::string sessions_;
    std::vector<Message> messages_;
    // How questions (Yes and No) are answered.
    bool showQuestions_ = false;
    int questionAnswer_ = wxNO;
    commonui::MessageBoxHandler previousHandler_;
    WelcomeTestWizard *wizard_ = nullptr;
};

} // namespace welcometest
