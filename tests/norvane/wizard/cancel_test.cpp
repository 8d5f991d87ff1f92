// Cancel, the close box and Done: the unsaved session folder rules, the
// cancel hook of the current page and the exit routine.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <wx/filename.h>

#include "norvane/core/matchhelper.h"
#include "tests/norvane/wizard/wizard_fixture.h"

namespace fs = std::filesystem;

namespace wizardtest {
namespace {

// Ends a modal wizard in each of three ways and checks what is left on disk, which page got its
// cancel hook and how often the exit routine ran. The tests lay out session folders with
// WriteFile, set the session's name and flags, and let RunAndEnd show the wizard, end it and
// destroy it. The page hooks write into an event log, while the fixture counts the exits. The
// session has to be prepared before the wizard runs, and the folders are removed again at the end
// of the tests that made them.
enum class Trigger { Button, CloseBox, Done };

struct CancelCase
{
    const char *name;
    int mode;
    // Whether the session's folder already holds a Norvane.xml.
    bool sessionFile;
    bool savedAndQuit;
    bool complete;
    Trigger trigger;
    // Whether the session's folder is expected to be gone afterwards.
    bool removed;
};

fs::path SessionsFolder()
{
    return fs::path(norvane::GetSessionsBaseFolder().ToStdString());
}

// Creates the missing parent folders first, since an ofstream cannot open a file in a folder that
// does not exist.
void WriteFile(const fs::path &path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "data\n";
}

class CancelTest : public WizardTest
{
protected:
    // Runs a wizard of pages 0 and 9 modally and ends it by `trigger`;
    // answers Run's result.
    bool RunAndEnd(Trigger trigger, EventLog &log, bool *scheduledForDestruction = nullptr)
    {
        auto *wizard = new TestWizard({0, 9}, &log);
        // The script is handed over before Setup, which does not return until the wizard has
        // ended.
        WhenShown(wizard, [&] {
            switch (trigger) {
            case Trigger::Button:
                guitest::Click(wizard->GetCancelButton());
                break;
            case Trigger::CloseBox:
                // No window manager runs on the test screen: the close
                // event is what its close box sends.
                wizard->Close();
                break;
            case Trigger::Done:
                // Done is the Next button on the last page, so the first click only moves to page
                // 9 and the second one finishes.
                ClickAndWait(wizard->GetNextButton(), [&] { return wizard->CurrentId() == 9; });
                guitest::Click(wizard->GetNextButton());
                break;
            }
        });
        const bool result = wizard->Setup();
        guitest::Pump(0);
        if (scheduledForDestruction)
            *scheduledForDestruction = wxTheApp->IsScheduledForDestruction(wizard);
        // The wizard does not schedule its own destruction, as the caller checks, so it is
        // destroyed here.
        DestroyNow(wizard);
        return result;
    }
};

class CancelCaseTest : public CancelTest, public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(CancelCaseTest, RemovesOnlyTheFolderOfANewUnsavedSession)
{
    const CancelCase &c = GetParam();
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    session.SetWorkflowMode(c.mode);
    session.SetSessionName(wxT("Session A"));
    session.SetSavedAndQuit(c.savedAndQuit);
    session.SetSessionComplete(c.complete);
    const fs::path folder = SessionsFolder() / "Session A";
    // A file in a subfolder means that removing the session has to clear a whole tree, not just an
    // empty folder.
    WriteFile(folder / "PPD" / "printer.ppd");
    if (c.sessionFile)
        WriteFile(folder / "Norvane.xml");
    const fs::path neighbour = SessionsFolder() / "Session B" / "Norvane.xml";
    WriteFile(neighbour);

    EventLog log;
    // Starts as true, so the check below fails unless RunAndEnd really writes the answer.
    bool scheduled = true;
    const bool result = RunAndEnd(c.trigger, log, &scheduled);

    EXPECT_FALSE(result);
    EXPECT_EQ(!fs::exists(folder), c.removed);
    EXPECT_TRUE(fs::exists(neighbour));
    EXPECT_TRUE(fs::exists(SessionsFolder()));
    const int cancelledPage = c.trigger == Trigger::Done ? 9 : 0;
    // The first count wants one cancel line for the expected page and the second wants one in
    // total, so no other page can have been notified as well.
    EXPECT_EQ(std::count(log.begin(), log.end(), "cancel " + std::to_string(cancelledPage)), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &line) { return line.rfind("cancel", 0) == 0; }),
              1);
    EXPECT_EQ(exitCalls, 1);
    EXPECT_FALSE(scheduled);
    fs::remove_all(SessionsFolder());
}

// The first three rows differ only in the trigger, and all remove the folder. In the next three a
// single flag is enough to keep it. The last three set no flag, and modes 1, 2 and 3 keep it by
// themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, CancelCaseTest,
    ::testing::Values(
        CancelCase{"Mode0Button", 0, false, false, false, Trigger::Button, true},
        CancelCase{"Mode0CloseBox", 0, false, false, false, Trigger::CloseBox, true},
        CancelCase{"Mode0Done", 0, false, false, false, Trigger::Done, true},
        CancelCase{"Mode0WithSessionFile", 0, true, false, false, Trigger::Button, false},
        CancelCase{"Mode0SavedAndQuit", 0, false, true, false, Trigger::Button, false},
        CancelCase{"Mode0Complete", 0, false, false, true, Trigger::Done, false},
        CancelCase{"Mode1", 1, false, false, false, Trigger::Button, false},
        CancelCase{"Mode2", 2, false, false, false, Trigger::CloseBox, false},
        CancelCase{"Mode3", 3, false, false, false, Trigger::Done, false}),
    [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

// Joined to the sessions folder, "../x" and "a/../../x" both lead to the folder x beside it, ".."
// to its parent and "." to the folder itself. Neither x nor another session may lose its file.
TEST_F(CancelTest, AnEscapingNameTouchesNothingOutsideTheSessionsFolder)
{
    const fs::path outside = SessionsFolder().parent_path() / "x";
    WriteFile(outside / "keep.txt");
    WriteFile(SessionsFolder() / "other" / "keep.txt");
    for (const char *name : {"../x", "..", ".", "a/../../x", ""}) {
        norvane::CMatchSession::Instance().Reset();
        norvane::CMatchSession::Instance().SetSessionName(wxString::FromUTF8(name));
        EventLog log;
        RunAndEnd(Trigger::Button, log);
        EXPECT_TRUE(fs::exists(outside / "keep.txt")) << name;
        EXPECT_TRUE(fs::exists(SessionsFolder() / "other" / "keep.txt")) << name;
    }
    // One exit for each of the five names.
    EXPECT_EQ(exitCalls, 5);
    fs::remove_all(outside);
    fs::remove_all(SessionsFolder());
}

TEST_F(CancelTest, ALinkedSessionFolderIsNotFollowed)
{
    const fs::path target = SessionsFolder().parent_path() / "linked-target";
    WriteFile(target / "keep.txt");
    fs::create_directories(SessionsFolder());
    fs::create_directory_symlink(target, SessionsFolder() / "Linked");
    norvane::CMatchSession::Instance().SetSessionName(wxT("Linked"));

    EventLog log;
    RunAndEnd(Trigger::Button, log);

    EXPECT_TRUE(fs::exists(target / "keep.txt"));
    EXPECT_EQ(exitCalls, 1);
    // The target lies outside the sessions folder and needs its own removal, because remove_all
    // deletes a link without following it.
    fs::remove_all(target);
    fs::remove_all(SessionsFolder());
}

// The veto stops the wizard from closing but not the exit routine, which still runs once.
TEST_F(CancelTest, AVetoedCancelNotificationKeepsTheWizardRunningButStillExits)
{
    EventLog log;
    auto *wizard = new TestWizard({0, 9}, &log);
    bool stillModal = false;
    wizard->Bind(wxEVT_WIZARD_CANCEL, [&](wxWizardEvent &event) { event.Veto(); });
    WhenShown(wizard, [&] {
        guitest::Click(wizard->GetCancelButton());
        stillModal = wizard->IsModal();
        // The vetoed cancel leaves the modal loop running, so the script has to end it or Setup
        // would not return. Its wxID_OK is what makes Setup answer true.
        wizard->EndModal(wxID_OK);
    });
    const bool result = wizard->Setup();

    EXPECT_TRUE(stillModal);
    EXPECT_TRUE(result);
    EXPECT_EQ(exitCalls, 1);
    DestroyNow(wizard);
}

} // namespace
} // namespace wizardtest
