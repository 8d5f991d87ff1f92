// The session name on the calibration setup page: default names, the
// checks of leaving forward and what entering backward removes; and the
// reconnection of a saved session's printers in workflow 3.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "common-ui/linktext.h"
#include "norvane/core/matchhelper.h"
#include "tests/norvane/pages/setup/setup_fixture.h"

namespace setuptest
{
namespace
{

using norvane::CMatchSession;
namespace fs = std::filesystem;

// Drives the setup page of a wizard through its name field and buttons, then reads the outcome
// from the boxes collected in messages_, the CMatchSession singleton and the folders on disk. A
// test seeds the printer servers and prepares the sessions folder first, then opens the page,
// names a server with Choose, adds it with ClickAdd and moves with ClickNext or ClickBack. Session
// and folders outlive a wizard, so a test that opens several wizards clears the folders in
// between. UpdateWorkflowTest fills the session beforehand instead of adding printers by hand.
// ReadFile returns a file's bytes for comparison.
std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, so two failed reads would compare equal;
    // check that the first read is not empty before relying on such a comparison.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SetupPageTest, DefaultNameIsTheFirstFreeSessionNumber)
{
    struct Case
    {
        std::vector<std::string> present;
        wxString expected;
    };
    // The expected number is the lowest free one counted from 1, not one more than the highest:
    // with 1 and 3 present the gap at 2 is taken, and with only 2 present the answer is 1.
    const Case cases[] = {
        {{}, "Session 1"},
        {{"Session 1", "Session 2"}, "Session 3"},
        {{"Session 2"}, "Session 1"},
        {{"Session 1", "Session 3"}, "Session 2"},
    };
    for (const Case &c : cases) {
        // Folders of the row before would still occupy their numbers: without this, the row that
        // holds just "Session 2" would also find "Session 1" and answer 3.
        fs::remove_all(SessionsFolder());
        fs::create_directories(SessionsFolder());
        for (const std::string &name : c.present)
            fs::create_directories(SessionsFolder() / name);
        EXPECT_EQ(norvane::CalibrationSetupPage::MakeDefaultSessionName(), c.expected);
    }
    // A file of that name is not a session folder.
    fs::remove_all(SessionsFolder());
    fs::create_directories(SessionsFolder());
    std::ofstream(SessionsFolder() / "Session 1") << "x";
    EXPECT_EQ(norvane::CalibrationSetupPage::MakeDefaultSessionName(), "Session 1");

    // Entering the page puts it into the field and the session.
    fs::remove_all(SessionsFolder() / "Session 1");
    // With a folder where the file was, number 1 is taken, so the page has to come up with 2. The
    // folder must exist before the page opens, because the name is chosen on entry.
    fs::create_directories(SessionsFolder() / "Session 1");
    StartOnSetupPage();
    EXPECT_EQ(Page()->GetNameText()->GetValue(), "Session 2");
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "Session 2");
    EXPECT_TRUE(Page()->GetNameText()->IsEnabled());
}

TEST_F(SetupPageTest, LeavingForwardChecksTheName)
{
    // The clashing name sits on the server added second and in the last entry of its sets, so a
    // check that stops at the first printer or the first entry would miss it.
    ambrel::ServerState withSet = PrinterState("Press 9");
    withSet.calibrationSets = {{"Matte", "Other"}, {"Glossy"}};
    Seed("a", PrinterState("Press 9"));
    Seed("b", withSet);
    fs::create_directories(SessionsFolder() / "Existing");
    // Beside the sessions folder, and a link in it to a folder outside.
    fs::create_directories(root_ / "home/Documents/Halvo Lumora 4/Sibling");
    fs::create_directories(root_ / "outside");
    // This file shows later whether anything was deleted through the link.
    std::ofstream(root_ / "outside/keep.txt") << "keep";
    fs::create_directory_symlink(root_ / "outside", SessionsFolder() / "Linked");

    StartOnSetupPage();
    for (const char *s : {"a", "b"}) {
        Choose(s);
        ClickAdd();
    }
    ASSERT_TRUE(messages_.empty());
    // Kept to compare after each refusal; the session holds this name from the moment the page is
    // entered.
    const wxString defaultName = CMatchSession::Instance().GetSessionName();
    ASSERT_EQ(defaultName, "Session 1");

    // The text has to name "b", the server that holds the set, and not "a", which was added first
    // and has no such set.
    const wxString clash = "A calibration set named \"Glossy\" already exists on \"" +
                           DisplayName("b") + "\". Please select another name.";
    const wxString exists = "A session with this name already exists.\nPlease provide another name.";
    struct Case
    {
        wxString name;
        wxString message; // empty: the page is left
        wxString caption;
    };
    // wxMessageBox uses this caption when the caller passes none, so the table tells boxes with a
    // caption of their own from those without.
    const wxString defaultCaption = wxASCII_STR(wxMessageBoxCaptionStr);
    // The order of the checks shows in the texts: "." , ".." and "../Sibling" all lead to folders
    // that exist, yet the invalid-name text is expected, so the form of the name is judged before
    // the disk is asked. "Linked" counts as taken although it is a link and not a folder of its
    // own.
    const Case cases[] = {
        {"", "Please enter session name.", defaultCaption},
        {"Glossy", clash, "Halvo Norvane"},
        {"Existing", exists, "Halvo Norvane"},
        {"Linked", exists, "Halvo Norvane"},
        {"a/b", "Please enter a valid session name.", defaultCaption},
        {"..", "Please enter a valid session name.", defaultCaption},
        {".", "Please enter a valid session name.", defaultCaption},
        {"../Sibling", "Please enter a valid session name.", defaultCaption},
        // The welcome page lists no hidden folder: the session could never
        // be resumed.
        {".hidden", "Please enter a valid session name.", defaultCaption},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name.utf8_str()));
        // Emptied for each row, so that the count of one below speaks of this name alone.
        messages_.clear();
        Page()->GetNameText()->SetValue(c.name);
        ClickNext();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, c.message);
        EXPECT_EQ(messages_[0].caption, c.caption);
        EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
        // Nothing of a refused name reaches the session.
        EXPECT_EQ(CMatchSession::Instance().GetSessionName(), defaultName);
        // Two printers stand in the list, but they reach the session together with the name, and
        // just when the page is really left.
        EXPECT_TRUE(CMatchSession::Instance().GetPrinterIds().IsEmpty());
        // The clash is the one case that also checks the box's parent and the focus. The focus
        // moves through the event loop, so it is polled instead of read once.
        if (c.message == clash) {
            EXPECT_EQ(messages_[0].parent, Page());
            EXPECT_TRUE(guitest::WaitFor(
                [&] { return wxWindow::FindFocus() == Page()->GetNameText(); }));
        }
    }

    // Cancelling after the refusals removes nothing.
    guitest::Click(wizard_->GetCancelButton());
    guitest::Pump(100);
    EXPECT_TRUE(fs::is_directory(SessionsFolder() / "Existing"));
    // The link and the file behind it are checked apart: a removal that follows the link could
    // empty the outside folder and still leave the link, while one that deletes the link would
    // leave the file.
    EXPECT_TRUE(fs::is_symlink(SessionsFolder() / "Linked"));
    EXPECT_TRUE(fs::exists(root_ / "outside/keep.txt"));
    EXPECT_TRUE(fs::is_directory(root_ / "home/Documents/Halvo Lumora 4/Sibling"));
    EXPECT_FALSE(fs::exists(SessionsFolder() / ".hidden"));
}

TEST_F(SetupPageTest, NamesThatPassLeaveThePage)
{
    ambrel::ServerState withSet = PrinterState("Press 9");
    withSet.calibrationSets = {{"Glossy"}};
    Seed("a", withSet);
    // The server's set is "Glossy", so "glossy" passes because letter case counts in the
    // comparison. Three blanks pass because the name is not trimmed before the test for an empty
    // one, and they arrive in the session unchanged.
    const wxString names[] = {"glossy", "   "};
    for (const wxString &name : names) {
        SCOPED_TRACE(std::string(name.utf8_str()));
        // The first round has no wizard yet. Destroy on a top-level window defers the deletion to
        // the event loop, so the pump has to run before the next wizard opens, and the pointer is
        // cleared so that nothing uses the old one.
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump();
            wizard_ = nullptr;
        }
        // Takes the suite folder away too, so finding it after Next proves that this round created
        // it.
        fs::remove_all(root_ / "home/Documents");
        StartOnSetupPage();
        Choose("a");
        ClickAdd();
        messages_.clear();
        Page()->GetNameText()->SetValue(name);
        ClickNext();
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->next);
        EXPECT_EQ(CMatchSession::Instance().GetSessionName(), name);
        // The suite folder is made; the session folder is not.
        EXPECT_TRUE(fs::is_directory(root_ / "home/Documents/Halvo Lumora 4"));
        EXPECT_FALSE(fs::exists(SessionsFolder() / std::string(name.utf8_str())));
        // Logged out before the next round reuses the server.
        ClickBack();
        // The first Back returns from the following page to the setup page; this second one leaves
        // the setup page backward.
        ClickBack();
    }
}

TEST_F(SetupPageTest, NameFieldRefusesA33rdCharacter)
{
    StartOnSetupPage();
    wxTextCtrl *text = Page()->GetNameText();
    // The default name would otherwise take up part of the 32 places, and the typed text could not
    // be compared as a whole.
    text->SetValue("");
    ASSERT_TRUE(guitest::Focus(text));
    // Typed as key strokes, since a length limit on a text control is about what the user can
    // enter, not about a value set by the program.
    guitest::Type(wxString('k', 33));
    // Reaching 32 is not the end: the 33rd key may still be waiting. The pump after this gives it
    // time to arrive, so a missing limit shows up as 33 characters instead of passing early.
    EXPECT_TRUE(guitest::WaitFor([&] { return text->GetValue().length() >= 32; }));
    guitest::Pump(100);
    EXPECT_EQ(text->GetValue(), wxString('k', 32));
}

TEST_F(SetupPageTest, EnteringBackwardRemovesOnlyTheSessionsOwnFolder)
{
    Seed("a", PrinterState("Press 9"));
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "outside/keep.txt") << "keep";
    StartOnSetupPage();
    Choose("a");
    ClickAdd();
    Page()->GetNameText()->SetValue("Mine");
    ClickNext();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->next);
    // What later pages wrote, with a link to a folder outside.
    fs::create_directories(SessionsFolder() / "Mine/sub");
    std::ofstream(SessionsFolder() / "Mine/sub/file.txt") << "x";
    // Deleting "Mine" must remove this link itself and not walk into it; keep.txt outside tells
    // the two apart.
    fs::create_directory_symlink(root_ / "outside", SessionsFolder() / "Mine/link");
    fs::create_directories(SessionsFolder() / "Other");

    ClickBack();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    EXPECT_FALSE(fs::exists(SessionsFolder() / "Mine"));
    EXPECT_TRUE(fs::exists(root_ / "outside/keep.txt"));
    EXPECT_TRUE(fs::is_directory(SessionsFolder() / "Other"));
    EXPECT_TRUE(NextEnabled());
    // Going back undoes the folder but not the user's choice: the printer is still listed, which
    // is also why Next stays enabled.
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a")}));

    // A session name that is not a folder name removes nothing.
    for (const wxString &name : {wxString(""), wxString(".."), wxString("."), wxString("x/..")}) {
        SCOPED_TRACE(std::string(name.utf8_str()));
        // Set on the session directly, because the page refuses such names in its field. Joined to
        // the sessions folder, "", "." and "x/.." lead to that folder itself and ".." to its
        // parent, so a removal without a check would take "Other" along with everything else.
        CMatchSession::Instance().SetSessionName(name);
        ASSERT_TRUE(wizard_->ShowPage(wizard_->next, true));
        // The false marks the move as backward, the direction in which the page removes the
        // session's folder.
        ASSERT_TRUE(wizard_->ShowPage(wizard_->setup, false));
        EXPECT_TRUE(fs::is_directory(SessionsFolder() / "Other"));
        EXPECT_TRUE(fs::is_directory(SessionsFolder()));
    }
}

// Once a later page has written the session file, the session is saved:
// coming back to the page keeps its folder for resuming, byte for byte.
TEST_F(SetupPageTest, EnteringBackwardKeepsASavedSession)
{
    Seed("a", PrinterState("Press 9"));
    StartOnSetupPage();
    Choose("a");
    ClickAdd();
    Page()->GetNameText()->SetValue("Saved");
    ClickNext();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->next);
    const fs::path folder = SessionsFolder() / "Saved";
    fs::create_directories(folder);
    // Norvane.xml is what makes the folder count as saved: "Mine" in the test before held files
    // too, but not this one, and was removed. An empty root element is enough. The unnamed stream
    // closes at the end of the statement, so the file is complete before Back is pressed.
    std::ofstream(folder / "Norvane.xml") << "<?xml version=\"1.0\"?><NorvaneSessionData/>";
    std::ofstream(folder / "calib_measured.it8") << "measured";

    ClickBack();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    std::ifstream session(folder / "Norvane.xml"), measured(folder / "calib_measured.it8");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(session), {}),
              "<?xml version=\"1.0\"?><NorvaneSessionData/>");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(measured), {}), "measured");
}

// The calibration summary saves the session while printers are still to be
// measured; the user then comes back to this page (the measurement was
// cancelled, say). Next with the same name goes on with this run's own
// session and its saved file; another session's folder is still refused.
TEST_F(SetupPageTest, BackFromASavedSessionGoesOnWithItAndStillRefusesOthers)
{
    Seed("a", PrinterState("Press 9"));
    const fs::path other = SessionsFolder() / "Earlier";
    fs::create_directories(other);
    // Stands for a session of another run: it has a session file of its own, but its name was
    // never this session's.
    std::ofstream(other / "Norvane.xml") << "<?xml version=\"1.0\"?><NorvaneSessionData/>";
    StartOnSetupPage();
    Choose("a");
    ClickAdd();
    const wxString name = Page()->GetNameText()->GetValue();
    // The paths below are built with this literal name. "Earlier" carries no number, so number 1
    // is still free.
    ASSERT_EQ(name, "Session 1");
    ClickNext();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->next);
    // The summary's save with printers still unmeasured.
    ASSERT_TRUE(norvane::CMatchHelper::Instance().WriteSessionFile());
    const fs::path file = SessionsFolder() / "Session 1" / "Norvane.xml";
    ASSERT_TRUE(fs::is_regular_file(file));
    const std::string saved = ReadFile(file);
    // Guards the later comparisons, which would also succeed if both reads failed and gave empty
    // strings.
    ASSERT_FALSE(saved.empty());

    ClickBack();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    EXPECT_EQ(Page()->GetNameText()->GetValue(), name);
    ClickNext();
    // The streamed text is evaluated only when the expectation fails, so messages_[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(messages_.empty()) << messages_[0].text;
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->next);
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), name);
    // One address and not two: leaving the page a second time replaces the session's printers
    // instead of adding to them.
    EXPECT_EQ(Items(CMatchSession::Instance().GetPrinterIds()), (std::vector<wxString>{Address("a")}));
    // Neither the way back nor the second Next may rewrite or clear the saved file.
    EXPECT_EQ(ReadFile(file), saved);

    // Another session's folder, and a link put where a session folder was,
    // stay refused.
    const wxString exists = "A session with this name already exists.\nPlease provide another name.";
    ClickBack();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    Page()->GetNameText()->SetValue("Earlier");
    ClickNext();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, exists);
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    // A refused name leaves the session under its own name, so the session can still go on with
    // its own folder.
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), name);
    EXPECT_EQ(ReadFile(other / "Norvane.xml"), "<?xml version=\"1.0\"?><NorvaneSessionData/>");

    messages_.clear();
    fs::rename(SessionsFolder() / "Session 1", SessionsFolder() / "Moved");
    // Name, session file and contents all still match through the link, so the refusal can rest
    // only on the link itself. A check that follows links would take it for the session's own
    // folder.
    fs::create_directory_symlink(SessionsFolder() / "Moved", SessionsFolder() / "Session 1");
    Page()->GetNameText()->SetValue(name);
    ClickNext();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, exists);
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    // The folder behind the link keeps its file, whichever way the refusal was reached.
    EXPECT_EQ(ReadFile(SessionsFolder() / "Moved" / "Norvane.xml"), saved);
}

// A sessions folder that cannot take the session's folder is told once, by
// name and reason, before any page tries to write into it; the page stays.
TEST_F(SetupPageTest, ASessionsFolderThatCannotBeWrittenIsToldOnceAndKeepsThePage)
{
    Seed("a", PrinterState("Press 9"));
    struct Case
    {
        const char *what;
        const char *reason;
        bool asRoot; // root writes into any folder: only a file in the way stops it
    };
    // The reasons are the system's texts for ENOTDIR and EACCES: a folder cannot be made below a
    // file, nor inside a folder without write permission.
    const Case cases[] = {
        {"a file in place of the sessions folder", "Not a directory", true},
        {"a read-only sessions folder", "Permission denied", false},
    };
    // Counts the cases that were not skipped, so that the test cannot pass without having checked
    // anything.
    int ran = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.asRoot && geteuid() == 0)
            continue;
        ++ran;
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump();
            wizard_ = nullptr;
        }
        fs::remove_all(root_ / "home/Documents");
        // Creates just the parent, which leaves the path of the sessions folder free for either a
        // file or a folder.
        fs::create_directories(SessionsFolder().parent_path());
        if (c.asRoot) {
            std::ofstream(SessionsFolder()) << "not a folder";
        } else {
            fs::create_directories(SessionsFolder());
            // Mode 0555 still lets the page list and enter the folder; only creating entries in it
            // fails.
            ASSERT_EQ(chmod(SessionsFolder().c_str(), 0555), 0);
        }
        StartOnSetupPage();
        Choose("a");
        ClickAdd();
        messages_.clear();
        ClickNext();
        // Exactly one box: the failure must not be reported again by a second step of the same
        // Next.
        ASSERT_EQ(messages_.size(), 1u);
        // Nothing in either case occupies a number, so the default name is "Session 1" and the
        // message has to show the full path made from it.
        const wxString folder = wxString::FromUTF8((SessionsFolder() / "Session 1").string());
        EXPECT_EQ(messages_[0].text,
                  "The session folder \"" + folder + "\" cannot be written: " + c.reason + ".");
        EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
        // The mask drops the button flags, so just the icon is compared.
        EXPECT_EQ(messages_[0].style & wxICON_MASK, wxICON_ERROR);
        EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
        EXPECT_TRUE(CMatchSession::Instance().GetPrinterIds().IsEmpty());
        if (c.asRoot)
            EXPECT_EQ(ReadFile(SessionsFolder()), "not a folder");
        else
            EXPECT_TRUE(fs::is_empty(SessionsFolder()));
        // Entries cannot be created in or removed from a folder without write permission, so it is
        // given back before other steps work below this path.
        chmod(SessionsFolder().c_str(), 0755);
        ClickBack();
        ClickBack();
    }
    // Run as root, the read-only case is skipped, but the case with the file in the way still
    // counts.
    EXPECT_GT(ran, 0);
}

// Sets the stage for workflow 3, where the printers come from the session and not from the Add
// button. The three servers share one model and differ in whether they answer.
class UpdateWorkflowTest : public SetupPageTest
{
protected:
    // Not called by the test framework: each test calls it itself, and before StartOnSetupPage,
    // because the page fills its rows from the session when it is entered.
    void SetUpSession()
    {
        Seed("a", PrinterState("Press 9"));
        ambrel::ServerState down = PrinterState("Press 9");
        // "b" is known to the session but does not answer, which gives the one row that is not
        // connected.
        down.reachable = false;
        Seed("b", down);
        Seed("c", PrinterState("Press 9"));
        CMatchSession &session = CMatchSession::Instance();
        session.SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
        session.SetSessionName("Saved");
        wxArrayString ids, servers, printers;
        // The three arrays run in parallel, one index per printer. The order fixes the rows the
        // tests use: "a" is 0, "b" is 1 and "c" is 2.
        for (const char *s : {"a", "b", "c"}) {
            ids.Add(Address(s));
            servers.Add(DisplayName(s));
            printers.Add("Press 9");
        }
        session.SetPrinterIds(ids);
        session.SetServerNames(servers);
        session.SetPrinterNames(printers);
    }
};

TEST_F(UpdateWorkflowTest, UnansweredServerIsRedWithAnUpdateLinkUntilReconnected)
{
    SetUpSession();
    StartOnSetupPage();
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a"), Address("b"), Address("c")}));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(List()->IsItemConnected(0));
    EXPECT_FALSE(List()->IsItemConnected(1));
    EXPECT_TRUE(List()->IsItemConnected(2));
    // Name and set of printers are fixed in this workflow, so the field is locked, Add is hidden
    // and rows cannot be highlighted.
    EXPECT_FALSE(Page()->GetNameText()->IsEnabled());
    EXPECT_EQ(Page()->GetNameText()->GetValue(), "Saved");
    EXPECT_FALSE(Page()->GetAddButton()->IsShown());
    EXPECT_FALSE(List()->GetSelectionHighlight());
    EXPECT_EQ(Page()->GetReferenceModel(), "Press 9");
    // Five slots for three printers: slots 0 and 2 have no link text because their servers answer,
    // slots 3 and 4 because they have no printer.
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Page()->GetSlotLink(k)->IsEnabled(), k == 1);
        EXPECT_EQ(Page()->GetSlotLink(k)->GetLabel(), k == 1 ? "Update" : "");
    }
    // One missing printer is enough to block Next, although the other two are connected.
    EXPECT_FALSE(NextEnabled());

    // The server answers again. Another address first: refused, the dialog
    // again; then the same one.
    ambrel::ServerState up = PrinterState("Press 9");
    // Seeds "b" anew as reachable. The page still shows it as missing until the link is used.
    ASSERT_TRUE(ambrel::SeedServer(prefix_ + "_b", up));
    // Two choices in a row for one click on the link: "c" answers the first dialog and is refused,
    // "b" answers the second.
    Choose("c");
    Choose("b");
    guitest::Click(Page()->GetSlotLink(1));
    // The count reaches two as the second dialog is shown; the pump that follows lets the login
    // and the repainting of the row finish.
    ASSERT_TRUE(guitest::WaitFor([&] { return discovery_.shown == 2; }));
    guitest::Pump(50);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Only " + DisplayName("b") + " can be selected for this session.");
    EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
    EXPECT_EQ(messages_[0].style, wxOK | wxICON_ERROR);
    EXPECT_TRUE(List()->IsItemConnected(1));
    EXPECT_FALSE(Page()->GetSlotLink(1)->IsEnabled());
    EXPECT_EQ(Page()->GetSlotLink(1)->GetLabel(), "");
    EXPECT_TRUE(LoggedIn(Address("b")));
    EXPECT_TRUE(NextEnabled());

    ClickNext();
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->next);
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "Saved");
    // The reconnected printer keeps its place in the middle instead of moving to the end.
    EXPECT_EQ(Items(CMatchSession::Instance().GetPrinterIds()),
              (std::vector<wxString>{Address("a"), Address("b"), Address("c")}));
}

TEST_F(UpdateWorkflowTest, ReconnectingAServerThatStillDoesNotAnswer)
{
    SetUpSession();
    StartOnSetupPage();
    Choose("b");
    guitest::Click(Page()->GetSlotLink(1));
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages_.empty(); }));
    EXPECT_EQ(messages_[0].text, "Unable to connect!");
    EXPECT_FALSE(List()->IsItemConnected(1));
    // The link has to survive a failed attempt, since the next click on it below is the user's
    // only way to try again.
    EXPECT_TRUE(Page()->GetSlotLink(1)->IsEnabled());
    EXPECT_FALSE(NextEnabled());
    // A cancelled dialog changes nothing.
    messages_.clear();
    discovery_.Cancel();
    guitest::Click(Page()->GetSlotLink(1));
    // The count includes the dialog of the first attempt, so two means that the cancelled one was
    // really shown and the silence after it says something.
    ASSERT_TRUE(guitest::WaitFor([&] { return discovery_.shown == 2; }));
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(NextEnabled());
}

} // namespace
} // namespace setuptest
