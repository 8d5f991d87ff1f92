// What the welcome page keeps of the saved sessions: a session file that
// cannot be read is never written over nor its folder removed, whatever the
// user does from the page; and a session is deleted only after the user has
// said Yes to the question, in the toolkit's own box.
#include "tests/norvane/pages/welcome/welcome_fixture.h"

#include <map>

#include "norvane/pages/rurirezusummarypage.h"
#include "tests/support/nativebox.h"

using namespace welcometest;
using guitest::Click;
using norvane::CMatchSession;
using norvane::WelcomePrintPage;

namespace
{

namespace fs = std::filesystem;

// Every file below `folder` (relative path -> bytes) and every folder
// (relative path -> "<folder>").
std::map<std::string, std::string> KeptTree(const fs::path &folder)
{
    std::map<std::string, std::string> tree;
    if (!fs::exists(folder))
        return tree;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            tree[name] = "<folder>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return tree;
}

std::vector<std::string> ListEntries(norvane::CCustomChoiceBox *list)
{
    std::vector<std::string> out;
    for (const wxString &s : list->GetChoiceCtrl()->GetStrings())
        out.push_back(std::string(s.utf8_str()));
    return out;
}

class KeepingTest : public PageTest
{
protected:
    // A session file of two printers as the program writes it, with its
    // charts and measurements in the session's folder.
    std::string WrittenSession(const std::string &name)
    {
        const std::string folder = sessions_ + "/" + name + "/";
        CMatchSession &session = CMatchSession::Instance();
        session.Reset();
        session.SetPrinterIds(wxArrayString(2, std::vector<wxString>{"10.0.0.1", "10.0.0.2"}.data()));
        session.SetServerNames(wxArrayString(2, std::vector<wxString>{"Press One", "Press Two"}.data()));
        session.SetPrinterNames(wxArrayString(2, std::vector<wxString>{"Model 9", "Model 9"}.data()));
        const std::vector<wxString> charts{wxString::FromUTF8(folder + "calib_1.pdf"),
                                           wxString::FromUTF8(folder + "calib_2.pdf")};
        const std::vector<wxString> targets{wxString::FromUTF8(folder + "calib_1.it8"),
                                            wxString::FromUTF8(folder + "calib_2.it8")};
        const std::vector<wxString> measured{wxString::FromUTF8(folder + "calib_1_measured.it8"),
                                             wxString::FromUTF8(folder + "calib_2_measured.it8")};
        session.SetCalibPDFs(wxArrayString(2, charts.data()));
        session.SetCalibChartIT8s(wxArrayString(2, targets.data()));
        session.SetCalibIT8sMeasured(wxArrayString(2, measured.data()));
        const std::string text(norvane::CMatchHelper::BuildSessionFileText(session).utf8_str());
        session.Reset();
        for (const std::vector<wxString> *files : {&charts, &targets, &measured})
            for (const wxString &file : *files)
                WriteText(std::string(file.utf8_str()), "data of " + std::string(file.utf8_str()));
        return text;
    }
};

// A damaged "Norvane.xml" (the program's own file cut short, or bytes that
// are no XML), alone or selected after a readable session, and every way
// on from the welcome page: the damaged file stays byte for byte and its
// folder holds nothing but what it held.
TEST_F(KeepingTest, DamagedSessionFileIsNeitherResumedNorWrittenOver)
{
    enum class Way { Next, SaveAndQuit, FinishPage, Cancel, CloseWindow, OtherSession };
    const struct
    {
        Way way;
        const char *name;
    } ways[] = {{Way::Next, "Next"},
                {Way::SaveAndQuit, "Save and Quit"},
                {Way::FinishPage, "finish page"},
                {Way::Cancel, "Cancel"},
                {Way::CloseWindow, "closing the window"},
                {Way::OtherSession, "another session"}};
    const std::string readable = "a-readable", damaged = "b-damaged";

    for (const bool truncated : {true, false})
        for (const bool afterReadable : {false, true})
            for (const auto &way : ways) {
                if (way.way == Way::OtherSession && !afterReadable)
                    continue;
                SCOPED_TRACE(std::string(truncated ? "truncated" : "garbage") +
                             (afterReadable ? ", after a readable session, " : ", alone, ") + way.name);
                fs::remove_all(sessions_);
                fs::create_directories(sessions_);
                if (afterReadable)
                    WriteSession(readable, WrittenSession(readable));
                std::string bytes = WrittenSession(damaged);
                if (truncated)
                    bytes.resize(bytes.size() / 2);
                else
                    bytes = std::string("\x89PNG\r\n\x1a\n\0\xff\xfe<NorvaneSessionData>", 26) +
                            std::string(300, '\x7f');
                WriteSession(damaged, bytes);
                const fs::path damagedFolder = fs::path(sessions_) / damaged;
                const auto damagedBefore = KeptTree(damagedFolder);
                const auto readableBefore =
                    afterReadable ? KeptTree(fs::path(sessions_) / readable) : decltype(damagedBefore)();
                messages_.clear();

                WelcomeTestWizard &wizard = StartWizard();
                WelcomePrintPage *page = wizard.welcome;
                CMatchSession &session = CMatchSession::Instance();
                Click(page->GetResumeCheck());
                if (afterReadable) {
                    ASSERT_EQ(session.GetSessionName(), readable);
                    ASSERT_EQ(session.GetPrinterIds().size(), 2u);
                    ASSERT_TRUE(wizard_->GetNextButton()->IsEnabled());
                    ChooseSession(page->GetResumeList(), 1);
                }
                ASSERT_EQ(session.GetSessionName(), damaged);
                ASSERT_EQ(messages_.size(), 1u);
                EXPECT_EQ(messages_[0].text, "The session \"" + damaged +
                                                 "\" cannot be resumed: its session file \"" +
                                                 (damagedFolder / "Norvane.xml").string() +
                                                 "\" cannot be read.");
                EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());
                // Nothing of the readable session stays in the session.
                EXPECT_TRUE(session.GetPrinterIds().empty());
                EXPECT_TRUE(session.GetServerNames().empty());
                EXPECT_TRUE(session.GetPrinterNames().empty());
                EXPECT_TRUE(session.GetCalibPDFs().empty());
                EXPECT_TRUE(session.GetCalibIT8sMeasured().empty());

                switch (way.way) {
                case Way::Next:
                    Click(wizard_->GetNextButton());
                    guitest::Pump(100);
                    EXPECT_EQ(wizard.CurrentId(), 0);
                    break;
                case Way::SaveAndQuit:
                    // The summaries' "Save and Quit".
                    norvane::SaveSessionAndQuit(page);
                    guitest::Pump(50);
                    break;
                case Way::FinishPage:
                    // The finish page saves the session as it shows.
                    wizard.ShowPage(wizard.finish, true);
                    guitest::Pump(50);
                    break;
                case Way::Cancel:
                    Click(wizard_->GetCancelButton());
                    guitest::Pump(50);
                    break;
                case Way::CloseWindow:
                    wizard_->Close();
                    guitest::Pump(50);
                    break;
                case Way::OtherSession:
                    ChooseSession(page->GetResumeList(), 0);
                    EXPECT_EQ(session.GetSessionName(), readable);
                    EXPECT_EQ(session.GetPrinterIds().size(), 2u);
                    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
                    break;
                }
                // Any other save, as the measuring pages make it.
                if (session.GetSessionName() == damaged) {
                    EXPECT_FALSE(norvane::CMatchHelper::Instance().WriteSessionFile());
                }

                EXPECT_EQ(KeptTree(damagedFolder), damagedBefore);
                if (afterReadable) {
                    EXPECT_EQ(KeptTree(fs::path(sessions_) / readable), readableBefore);
                }
                wizard_->Destroy();
                guitest::Pump(0);
                wizard_ = nullptr;
                session.Reset();
                session.SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
            }
}

// "-" asks before it deletes, in the toolkit's box, answered by real clicks
// and keys: No, Enter, Escape and closing the box keep the session's folder
// as it was; Yes deletes it and loads the next resumable session.
TEST_F(KeepingTest, DeletingASessionAsksFirst)
{
    WriteSession("a", WrittenSession("a"));
    WriteSession("b", SessionXml(Text("CalibSet", "from b") + Text("NorvaneComplete", "false")));
    const fs::path folder = fs::path(sessions_) / "a";
    const auto before = KeptTree(folder);
    ASSERT_GT(before.size(), 5u);

    showQuestions_ = true;
    WelcomeTestWizard &wizard = StartWizard();
    WelcomePrintPage *page = wizard.welcome;
    Click(page->GetResumeCheck());
    ASSERT_EQ(CMatchSession::Instance().GetSessionName(), "a");
    EXPECT_FALSE(page->GetDeleteButton()->GetToolTipText().empty());
    const std::string question = "Delete the session \"a\" and all its measurements? This cannot be undone.";

    const struct
    {
        const char *name;
        std::function<void(const guitest::NativeBox &)> answer;
    } keeping[] = {
        {"No", [](const guitest::NativeBox &box) { guitest::QueueClick(box.ButtonCentre("No")); }},
        {"Enter", [](const guitest::NativeBox &) { guitest::QueueKey(WXK_RETURN); }},
        {"Escape", [](const guitest::NativeBox &) { guitest::QueueKey(WXK_ESCAPE); }},
        {"closing the box", [](const guitest::NativeBox &box) { guitest::QueueCloseRequest(box.xid); }},
    };
    for (const auto &k : keeping) {
        SCOPED_TRACE(k.name);
        messages_.clear();
        guitest::NativeBoxAnswer answer(k.answer);
        Click(page->GetDeleteButton());
        ASSERT_TRUE(answer.Answered()) << "no box, or it did not go";
        EXPECT_NE(answer.Box().text.find(question), std::string::npos) << answer.Box().text;
        EXPECT_EQ(answer.Box().title, "Halvo Norvane");
        EXPECT_NE(answer.Box().ButtonCentre("Yes"), wxPoint(-1, -1));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_TRUE(messages_[0].style & wxNO_DEFAULT);
        EXPECT_EQ(KeptTree(folder), before);
        EXPECT_EQ(ListEntries(page->GetResumeList()), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "a");
        EXPECT_EQ(CMatchSession::Instance().GetPrinterIds().size(), 2u);
    }

    guitest::NativeBoxAnswer yes(
        [](const guitest::NativeBox &box) { guitest::QueueClick(box.ButtonCentre("Yes")); });
    Click(page->GetDeleteButton());
    ASSERT_TRUE(yes.Answered());
    ASSERT_TRUE(guitest::WaitFor([&] { return !fs::exists(folder); }));
    EXPECT_EQ(ListEntries(page->GetResumeList()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "b");
    EXPECT_EQ(CMatchSession::Instance().GetCalibSetName(), "from b");
    EXPECT_TRUE(fs::exists(fs::path(sessions_) / "b" / "Norvane.xml"));
}

} // namespace
