// The welcome page: the workflow choices and their controls, the saved
// session lists, loading and deleting sessions and reconnecting a resumed
// session's servers.
#include "tests/norvane/pages/welcome/welcome_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/intl.h>

#include "norvane/core/printerlist.h"
#include "norvane/core/sessionxml.h"
#include "tests/support/fifo_watchdog.h"

using namespace welcometest;
using norvane::CMatchSession;
using norvane::WelcomePrintPage;
using guitest::Click;

namespace
{

// Adds readers of what the welcome page shows to the shared fixture. NextEnabled, BackShown and
// Hint go through wizard_, which is null until StartWizard has run, so a test must start the
// wizard before it calls them.
class WelcomePageTest : public PageTest
{
protected:
    // Reads the strings from the inner wxChoice in display order, so comparing the result with a
    // vector checks the sorting as well as the contents.
    static std::vector<std::string> Entries(norvane::CCustomChoiceBox *list)
    {
        std::vector<std::string> out;
        for (const wxString &s : list->GetChoiceCtrl()->GetStrings())
            out.push_back(std::string(s.utf8_str()));
        return out;
    }
    bool NextEnabled() const { return wizard_->GetNextButton()->IsEnabled(); }
    bool BackShown() const { return wizard_->GetBackButton()->IsShown(); }
    std::string Hint() const
    {
        return std::string(wizard_->welcome->GetBottomBorder()->GetHintText()->GetLabel().utf8_str());
    }
    // The fixture sessions: the completion text decides the list.
    void WriteListingFixture()
    {
        // The folder names start with ascending letters so that the sorted lists are easy to
        // predict. This one and "b-true" are the plain cases; the rest vary one thing at a time.
        WriteSession("a-false", SessionXml(Text("NorvaneComplete", "false")));
        WriteSession("b-true", SessionXml(Text("NorvaneComplete", "true")));
        WriteSession("c-True", SessionXml(Text("NorvaneComplete", "True")));
        // No completion element at all: a session counts as resumable until its file says that it
        // is complete.
        WriteSession("d-none", SessionXml(Text("CalibSet", "x")));
        WriteSession("e-notxml", "this is not XML <<<");
        // Well-formed XML that holds a completion text of "true", but under another root element,
        // so the text must not count and the session stays resumable.
        WriteSession("f-otherroot", "<?xml version=\"1.0\"?><Other>" +
                                        Text("NorvaneComplete", "true") + "</Other>");
        // The content would qualify for the resume list, so its absence there can come from
        // nothing but the leading dot of the folder name.
        WriteSession(".hidden", SessionXml(Text("NorvaneComplete", "false")));
        std::filesystem::create_directories(std::filesystem::path(sessions_) / "g-nofile");
        // Gives the folder some content without a Norvane.xml, so it is the missing session file,
        // not an empty folder, that keeps it out of the lists.
        WriteText(std::filesystem::path(sessions_) / "g-nofile" / "other.xml", "x");
    }
};

// Checks the decision twice: first by calling IsSessionIncomplete on each file, then through the
// two lists that the page builds from the same folders.
TEST_F(WelcomePageTest, CompletionTextDecidesTheList)
{
    WriteListingFixture();
    struct Case {
        const char *name;
        bool resumable;
    } cases[] = {{"a-false", true},  {"b-true", false},    {"c-True", false},
                 {"d-none", true},   {"e-notxml", true},   {"f-otherroot", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WelcomePrintPage::IsSessionIncomplete(sessions_ + "/" + c.name + "/Norvane.xml"),
                  c.resumable);
    }
    // Element names in any letter case.
    WriteSession("lower", SessionXml(Text("norvanecomplete", "true")));
    // The element is spelled "norvanecomplete" here and still marks the session as complete;
    // "c-True" above shows the same tolerance for the letter case of the value.
    EXPECT_FALSE(WelcomePrintPage::IsSessionIncomplete(sessions_ + "/lower/Norvane.xml"));

    WelcomeTestWizard &wizard = StartWizard();
    Click(wizard.welcome->GetResumeCheck());
    EXPECT_EQ(Entries(wizard.welcome->GetResumeList()),
              (std::vector<std::string>{"a-false", "d-none", "e-notxml", "f-otherroot"}))
        << "sorted by name; hidden folders and folders without a session file are not listed";
    // The not-XML session was not selected: no message yet.
    Click(wizard.welcome->GetUpdateChoice());
    // "lower" was written after the fixture folders and appears here too, last by name. Together
    // the two lists hold the seven folders that have a session file and are not hidden.
    EXPECT_EQ(Entries(wizard.welcome->GetUpdateList()),
              (std::vector<std::string>{"b-true", "c-True", "lower"}));
}

// Only a regular session file of at most kMaxSessionFileSize bytes is read:
// a named pipe, /dev/zero or a folder in its place counts as unreadable at
// once (resumable, not listed), and a larger file as unreadable too; when
// it is selected the user is told which file is too large and what the
// limit is, and the session keeps what it had.
TEST_F(WelcomePageTest, OnlyARegularSessionFileWithinTheLimitIsRead)
{
    const std::filesystem::path base(sessions_);
    for (const char *name : {"pipe", "zero", "folder"})
        std::filesystem::create_directories(base / name);
    const std::string fifo = base / "pipe" / "Norvane.xml";
    // Opening a pipe for reading normally blocks until a writer opens it, and this one has no
    // writer. A page that simply opened the file would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A device that supplies zero bytes without end, so reading until the end of the file would
    // never finish. The link also shows that the kind of file is judged at its target.
    ASSERT_EQ(symlink("/dev/zero", (base / "zero" / "Norvane.xml").c_str()), 0);
    std::filesystem::create_directories(base / "folder" / "Norvane.xml");
    std::string complete = SessionXml(List("PrinterIds", {"big"}) + Text("NorvaneComplete", "true"));
    // Pads the text with newlines to exactly the limit. White space after the root element is
    // allowed in XML, so the file still parses as a completed session.
    complete.resize(norvane::kMaxSessionFileSize, '\n');
    WriteSession("limit", complete);
    // One byte over the limit, with otherwise the same content. The pair pins the boundary:
    // "limit" is read, "larger" is not.
    WriteSession("larger", complete + "\n");

    const struct {
        const char *name;
        // "larger" says that it is complete, yet it counts as resumable because its text is never
        // read; "limit" is read and so counts as complete.
        bool resumable;
    } cases[] = {{"pipe", true}, {"zero", true}, {"folder", true}, {"larger", true}, {"limit", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = sessions_ + "/" + c.name + "/Norvane.xml";
        // Starts with the opposite of the expected value, so the comparison below fails if the
        // call never stores a result.
        bool resumable = !c.resumable;
        // The call runs under a watchdog that is told the pipe's path, so a read that blocks on
        // the pipe is reported as a failure of this case.
        EXPECT_TRUE(quillarFinishesDespiteFifos(
            [&] { resumable = WelcomePrintPage::IsSessionIncomplete(wxString::FromUTF8(file)); }, {fifo}))
            << "the read waited";
        EXPECT_EQ(resumable, c.resumable);
    }

    CMatchSession &session = CMatchSession::Instance();
    WelcomeTestWizard &wizard = StartWizard();
    Click(wizard.welcome->GetResumeCheck());
    // The pipe, the device and the folder were judged resumable above but are left out of the
    // list, which takes a further check for a regular file.
    EXPECT_EQ(Entries(wizard.welcome->GetResumeList()), (std::vector<std::string>{"larger"}))
        << "no session file but a regular one is listed";
    // Ticking the box selected the first entry at once. The session takes its name although the
    // file was refused, while the printer id "big" from that file must not appear.
    EXPECT_EQ(session.GetSessionName(), "larger");
    EXPECT_TRUE(session.GetPrinterIds().empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "The session \"larger\" cannot be resumed: its session file \"" + sessions_ +
                                     "/larger/Norvane.xml\" is larger than 4 MB and was not read.");

    messages_.clear();
    Click(wizard.welcome->GetUpdateChoice());
    EXPECT_EQ(Entries(wizard.welcome->GetUpdateList()), (std::vector<std::string>{"limit"}));
    // The array is built from a pointer into a temporary vector, which lives until the end of this
    // statement. The id "big" proves that the file of exactly the limit was loaded, not merely
    // listed.
    EXPECT_EQ(session.GetPrinterIds(), wxArrayString(1, std::vector<wxString>{"big"}.data()));
    EXPECT_TRUE(messages_.empty());
}

// Walks through the three workflow choices and compares controls, hint, Next button and session
// mode after each click.
TEST_F(WelcomePageTest, ChoicesShowTheirControlsAndHints)
{
    WelcomeTestWizard &wizard = StartWizard();
    WelcomePrintPage *page = wizard.welcome;
    // First entry.
    EXPECT_TRUE(page->GetCalibrationChoice()->GetValue());
    EXPECT_TRUE(NextEnabled());
    EXPECT_FALSE(BackShown());
    // The resume list and its delete button are shown but disabled until the resume box is ticked,
    // whereas the update list is hidden altogether.
    EXPECT_FALSE(page->GetResumeList()->IsEnabled());
    EXPECT_FALSE(page->GetDeleteButton()->IsEnabled());
    EXPECT_FALSE(page->GetUpdateList()->IsShown());

    // One row per click. The page starts on calibration and no two neighbouring rows name the same
    // radio button, so each click really changes the choice. Update is reached once from device
    // link and once from calibration, to show that the result does not depend on the previous
    // choice.
    struct Case {
        wxRadioButton *radio;
        const char *hint;
        int mode;
        bool resumeShown, updateShown, next;
    } cases[] = {
        {page->GetDeviceLinkChoice(), "Click \"Next\" to select printers.", 2, false, false, true},
        {page->GetUpdateChoice(), "Click \"Next\" to set calibration print settings.", 3, false, true,
         false}, // no completed session
        {page->GetCalibrationChoice(), "Click \"Next\" to select printers.", 0, true, false, true},
        {page->GetUpdateChoice(), "Click \"Next\" to set calibration print settings.", 3, false, true,
         false},
        {page->GetDeviceLinkChoice(), "Click \"Next\" to select printers.", 2, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.radio->GetLabel().ToStdString());
        // Plants a name before the click, so that the empty name expected at the end of the loop
        // body proves a reset and not just an untouched session.
        CMatchSession::Instance().SetSessionName("left over");
        Click(c.radio);
        // The click reaches the page through the event loop, so the test waits for the radio
        // button to change before it looks at anything else.
        ASSERT_TRUE(guitest::WaitFor([&] { return c.radio->GetValue(); }));
        EXPECT_EQ(Hint(), c.hint);
        EXPECT_EQ(CMatchSession::Instance().GetWorkflowMode(), c.mode);
        EXPECT_EQ(page->GetResumeCheck()->IsShown(), c.resumeShown);
        EXPECT_EQ(page->GetResumeList()->IsShown(), c.resumeShown);
        EXPECT_EQ(page->GetDeleteButton()->IsShown(), c.resumeShown);
        EXPECT_EQ(page->GetSessionNameLabel()->IsShown(), c.updateShown);
        EXPECT_EQ(page->GetUpdateList()->IsShown(), c.updateShown);
        // Next is off for the update choice because this test wrote no sessions, which leaves
        // nothing to update.
        EXPECT_EQ(NextEnabled(), c.next);
        EXPECT_FALSE(BackShown());
        EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "") << "each choice resets the session";
    }
}

TEST_F(WelcomePageTest, ResumeWithoutSessionsDisablesListAndNext)
{
    WelcomeTestWizard &wizard = StartWizard();
    WelcomePrintPage *page = wizard.welcome;
    Click(page->GetResumeCheck());
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetResumeCheck()->GetValue(); }));
    // Ticking the box switches the mode from 0 to 1 even with nothing to resume; the empty list
    // shows in the disabled controls, without a message box.
    EXPECT_EQ(CMatchSession::Instance().GetWorkflowMode(), 1);
    EXPECT_FALSE(page->GetResumeList()->IsEnabled());
    EXPECT_FALSE(page->GetDeleteButton()->IsEnabled());
    EXPECT_FALSE(NextEnabled());
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "");
    EXPECT_TRUE(messages_.empty());

    // The second click unticks the box. That alone must restore mode 0 and the Next button, since
    // a new calibration needs no saved session.
    Click(page->GetResumeCheck());
    ASSERT_TRUE(guitest::WaitFor([&] { return !page->GetResumeCheck()->GetValue(); }));
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(CMatchSession::Instance().GetWorkflowMode(), 0);
}

TEST_F(WelcomePageTest, SwitchingBackToCalibrationClearsTheResumeBox)
{
    WriteSession("s1", SessionXml(Text("NorvaneComplete", "false")));
    WelcomeTestWizard &wizard = StartWizard();
    WelcomePrintPage *page = wizard.welcome;
    Click(page->GetResumeCheck());
    ASSERT_EQ(page->GetResumeList()->GetCount(), 1);
    EXPECT_TRUE(page->GetDeleteButton()->IsEnabled());
    // Calibration is already the selected radio button, so the test has to go by way of another
    // choice to select it anew.
    Click(page->GetUpdateChoice());
    Click(page->GetCalibrationChoice());
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetCalibrationChoice()->GetValue(); }));
    EXPECT_FALSE(page->GetResumeCheck()->GetValue());
    // "s1" is still on disk; the list is empty because the resume box was cleared, and it is
    // filled again when the box is next ticked.
    EXPECT_EQ(page->GetResumeList()->GetCount(), 0);
    EXPECT_FALSE(page->GetResumeList()->IsEnabled());
    EXPECT_FALSE(page->GetDeleteButton()->IsEnabled());
    EXPECT_TRUE(NextEnabled());
}

TEST_F(WelcomePageTest, HeadingIsBoldExceptUnderSimplifiedChinese)
{
    {
        WelcomeTestWizard &wizard = StartWizard();
        EXPECT_EQ(wizard.welcome->GetHeading()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_EQ(wizard.welcome->GetSubtitle()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        // Destroy on a top-level window postpones the deletion to the event loop, so Pump lets it
        // happen. The pointer is then cleared because StartWizard overwrites it and TearDown would
        // otherwise destroy the same window again.
        wizard_->Destroy();
        guitest::Pump(0);
        wizard_ = nullptr;
    }
    wxLocale locale;
    // The page picks its fonts for the current language, so the locale must be in place before the
    // second wizard is built. The flag keeps wxWidgets from loading its own message catalogue.
    locale.Init(wxLANGUAGE_CHINESE_SIMPLIFIED, wxLOCALE_DONT_LOAD_DEFAULT);
    ASSERT_EQ(wxGetLocale(), &locale);
    ASSERT_EQ(locale.GetLanguage(), wxLANGUAGE_CHINESE_SIMPLIFIED);
    WelcomeTestWizard &wizard = StartWizard();
    EXPECT_EQ(wizard.welcome->GetHeading()->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(wizard.welcome->GetSubtitle()->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    // Under this locale the subtitle is set apart by italics in place of the bold weight.
    EXPECT_EQ(wizard.welcome->GetSubtitle()->GetFont().GetStyle(), wxFONTSTYLE_ITALIC);
    guitest::SaveScreenshot(&wizard, "welcome_simplified_chinese");
    // Destroyed here and not left to TearDown, which runs after the local wxLocale has gone out of
    // scope and the previous locale is back.
    wizard_->Destroy();
    guitest::Pump(0);
    wizard_ = nullptr;
}

TEST_F(WelcomePageTest, SelectingLoadsTheSessionAndRebuildsTheChain)
{
    const std::string done = Text("CalibWorkflowDone", "true");
    // The leading digits fix the sort order, so the list indexes 0 to 4 used below match these
    // five sessions from top to bottom. In this one the warm-up flag stands before its count, the
    // order in which the count is accepted.
    WriteSession("1-profiling", SessionXml(List("PrinterIds", {"p1", "p2"}) + done +
                                           List("RurirezuPDFs", {"/r1.pdf"}) +
                                           Text("CalibSet", "Set A") +
                                           Text("WarmUpPageRequired_Calibration", "true") +
                                           Text("Num_WarmUpPages_Calibration", "4") +
                                           Text("NorvaneComplete", "false")));
    // The workflow is marked as done but no chart PDFs are named, the combination that makes the
    // chain below clear the done flag.
    WriteSession("2-nocharts", SessionXml(done + Text("NorvaneComplete", "false")));
    // Has the count 7 before its flag and a lower-case "printerids", to test both the order of
    // elements and the matching of names.
    WriteSession("3-notdone", SessionXml(List("printerids", {"lower"}) +
                                         Text("Num_WarmUpPages_Calibration", "7") +
                                         Text("WarmUpPageRequired_Calibration", "true") +
                                         Text("NorvaneComplete", "false")));
    WriteSession("4-flagfalse", SessionXml(Text("WarmUpPageRequired_Calibration", "false") +
                                           Text("Num_WarmUpPages_Calibration", "9") +
                                           Text("NorvaneComplete", "false")));
    WriteSession("5-broken", "not XML at all");

    CMatchSession &session = CMatchSession::Instance();
    session.Reset();
    // The count that a reset leaves behind. It must differ from 4, 7 and 9, or the checks below
    // could not tell an ignored count from a loaded one.
    const int resetCount = session.GetNumWarmUpPagesCalibration();
    for (int loaded : {4, 7, 9})
        ASSERT_NE(resetCount, loaded);
    WelcomeTestWizard &wizard = StartWizard();
    WelcomePrintPage *page = wizard.welcome;
    Click(page->GetResumeCheck());
    ASSERT_EQ(page->GetResumeList()->GetCount(), 5);

    // The first entry is loaded at once.
    EXPECT_EQ(session.GetSessionName(), "1-profiling");
    EXPECT_EQ(session.GetPrinterIds(), wxArrayString(2, std::vector<wxString>{"p1", "p2"}.data()));
    EXPECT_EQ(session.GetCalibSetName(), "Set A");
    EXPECT_EQ(session.GetNumWarmUpPagesCalibration(), 4);
    EXPECT_FALSE(session.IsSessionComplete());
    // With the calibration workflow done and a chart PDF present, the chain jumps from the welcome
    // page straight to the profiler summary, page 6.
    EXPECT_EQ(wizard.Chain(), (std::vector<int>{0, 6, 7, 8, 9}));

    // B lacks what A had: none of A's values stay.
    ChooseSession(page->GetResumeList(), 1);
    // The first session's printers, PDFs, set name and count of 4 must all be gone, which shows
    // that the session is reset before the next file is loaded.
    EXPECT_EQ(session.GetSessionName(), "2-nocharts");
    EXPECT_TRUE(session.GetPrinterIds().empty());
    EXPECT_TRUE(session.GetRurirezuPDFs().empty());
    EXPECT_EQ(session.GetCalibSetName(), "");
    EXPECT_EQ(session.GetNumWarmUpPagesCalibration(), resetCount);
    // Without chart PDFs the chain takes in the calibration summary, page 5, and the patch
    // printing page, page 2, before it reaches page 6.
    EXPECT_EQ(wizard.Chain(), (std::vector<int>{0, 5, 2, 6, 7, 8, 9}));
    EXPECT_FALSE(session.GetCalibWorkflowDone()) << "cleared by the chain without profiling charts";
    EXPECT_EQ(session.GetWorkflowMode(), 1) << "the reset keeps the workflow mode";

    // Lower-case element names restore; a count before its flag is ignored.
    ChooseSession(page->GetResumeList(), 2);
    EXPECT_EQ(session.GetPrinterIds(), wxArrayString(1, std::vector<wxString>{"lower"}.data()));
    EXPECT_TRUE(session.IsWarmUpPageRequiredCalibration());
    // The flag itself is restored, but 7 came while it was still unset and is dropped, so the
    // count stays at the reset value.
    EXPECT_EQ(session.GetNumWarmUpPagesCalibration(), resetCount);
    EXPECT_EQ(wizard.Chain(), (std::vector<int>{0, 5, 2, 6, 7, 8, 9}));

    // A count whose flag is false is ignored.
    ChooseSession(page->GetResumeList(), 3);
    EXPECT_FALSE(session.IsWarmUpPageRequiredCalibration());
    EXPECT_EQ(session.GetNumWarmUpPagesCalibration(), resetCount);
    EXPECT_TRUE(messages_.empty());

    // A file that is not XML.
    ChooseSession(page->GetResumeList(), 4);
    EXPECT_EQ(session.GetSessionName(), "5-broken");
    // The four loads before this one were silent, so this single message belongs to the broken
    // file. The session has taken the name all the same.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "The session \"5-broken\" cannot be resumed: its session file \"" + sessions_ +
                                     "/5-broken/Norvane.xml\" cannot be read.");
}

TEST_F(WelcomePageTest, UpdateListLoadsCompletedSessions)
{
    WriteSession("done", SessionXml(List("ServerNames_Calset", {"srv"}) +
                                    Text("NorvaneComplete", "true")));
    WelcomeTestWizard &wizard = StartWizard();
    Click(wizard.welcome->GetUpdateChoice());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard.welcome->GetUpdateChoice()->GetValue(); }));
    EXPECT_TRUE(NextEnabled());
    CMatchSession &session = CMatchSession::Instance();
    // Choosing update fills the list and loads its first entry without a further selection, which
    // is also why Next is enabled.
    EXPECT_EQ(session.GetSessionName(), "done");
    EXPECT_EQ(session.GetServerNamesCalset(), wxArrayString(1, std::vector<wxString>{"srv"}.data()));
    EXPECT_TRUE(session.IsSessionComplete());
    // An update goes through calibration setup, patch printing and the calibration summary and
    // then ends at the finish page, leaving out the profiling pages 6, 7 and 8.
    EXPECT_EQ(wizard.Chain(), (std::vector<int>{0, 1, 2, 5, 9}));
}

TEST_F(WelcomePageTest, DeleteRemovesOnlyTheSelectedFolder)
{
    namespace fs = std::filesystem;
    // The two sessions differ in their set name, so the check after the deletion can tell that "b"
    // was really loaded and not just shown as selected.
    WriteSession("a", SessionXml(Text("CalibSet", "from a") + Text("NorvaneComplete", "false")));
    WriteSession("b", SessionXml(Text("CalibSet", "from b") + Text("NorvaneComplete", "false")));
    // An extra file, so that deleting "a" has to remove a folder that holds more than its session
    // file.
    WriteText(fs::path(sessions_) / "a" / "work.txt", "data");
    // A session folder that is a link to a folder elsewhere.
    const fs::path target = root_ / "elsewhere";
    WriteText(target / "Norvane.xml", SessionXml(Text("NorvaneComplete", "false")));
    WriteText(target / "keep.txt", "keep");
    fs::create_directory_symlink(target, fs::path(sessions_) / "c-link");

    // The fixture answers questions with No by default, which would refuse the deletion; Yes lets
    // both deletions below go through.
    questionAnswer_ = wxYES;
    WelcomeTestWizard &wizard = StartWizard();
    WelcomePrintPage *page = wizard.welcome;
    Click(page->GetResumeCheck());
    ASSERT_EQ(page->GetResumeList()->GetCount(), 3);
    ASSERT_EQ(CMatchSession::Instance().GetSessionName(), "a");

    Click(page->GetDeleteButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !fs::exists(fs::path(sessions_) / "a"); }));
    EXPECT_TRUE(fs::exists(fs::path(sessions_) / "b" / "Norvane.xml"));
    EXPECT_EQ(Entries(page->GetResumeList()), (std::vector<std::string>{"b", "c-link"}));
    // After a deletion the list is rebuilt and its new first entry is selected and loaded, so the
    // session never keeps the values of a deleted folder.
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "b");
    EXPECT_EQ(CMatchSession::Instance().GetCalibSetName(), "from b");

    // With "a" gone, index 1 is now "c-link".
    ChooseSession(page->GetResumeList(), 1);
    ASSERT_EQ(CMatchSession::Instance().GetSessionName(), "c-link");
    Click(page->GetDeleteButton());
    // symlink_status looks at the link itself. Plain exists would follow it, and would also report
    // a link as missing if it were still there but its target had been deleted.
    ASSERT_TRUE(guitest::WaitFor(
        [&] { return !fs::exists(fs::symlink_status(fs::path(sessions_) / "c-link")); }));
    // Deleting a linked session removes the link and leaves the folder it points to, with its
    // contents, untouched.
    EXPECT_EQ(ReadText(target / "keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(target / "Norvane.xml"));
    EXPECT_TRUE(fs::exists(fs::path(sessions_) / "b" / "Norvane.xml"));
    // Each deletion was asked first.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].text, "Delete the session \"c-link\" and all its measurements? This cannot be undone.");
}

// Resumes a session with two servers of which the second cannot be reached, and checks that the
// wizard stays on the welcome page and names the right server.
TEST_F(WelcomePageTest, RefusedServerKeepsThePage)
{
    const std::string alpha = "alpha_refused", beta = "beta_refused";
    for (const std::string &server : {alpha, beta}) {
        ambrel::ServerState state;
        ambrel::SetCredential(state, kCredential);
        state.devices = {"Dev1"};
        state.prettyDevices = {"Pretty Dev1"};
        state.ppds["en_US"] = "*Manufacturer: \"Halvo\"\n*ShortNickName: \"Press\"\n";
        // Both servers get the same data and differ just in this flag, so a refusal can come from
        // nothing else.
        state.reachable = server == alpha;
        // A factory default output profile (a bare ICC header), which
        // adding a printer exports.
        ambrel::ServerProfile profile;
        profile.id = "P1";
        profile.type = 3;
        profile.descriptions[""] = "Factory";
        profile.fileName = "Factory.icc";
        // 132 bytes are the 128-byte ICC header plus a four-byte tag count, left at zero. Byte 3
        // is the lowest byte of the big-endian size field and so holds 132, byte 8 is the major
        // version, and "acsp" at offset 36 is the signature that marks an ICC profile.
        std::string bytes(132, '\0');
        bytes[3] = static_cast<char>(132);
        bytes[8] = 2;
        bytes.replace(36, 4, "acsp");
        profile.bytes.assign(bytes.begin(), bytes.end());
        profile.factoryDefault = true;
        state.profiles = {profile};
        ASSERT_TRUE(ambrel::SeedServer(server, state));
    }
    // Ids and names are parallel lists matched by position: the first name belongs to alpha, the
    // second to beta. The message is expected to show the name, not the id.
    WriteSession("resume", SessionXml(List("PrinterIds", {alpha, beta}) +
                                      List("ServerNames", {"First Server", "Second Server"}) +
                                      Text("NorvaneComplete", "false")));
    WelcomeTestWizard &wizard = StartWizard();
    Click(wizard.welcome->GetResumeCheck());
    ASSERT_EQ(CMatchSession::Instance().GetSessionName(), "resume");

    Click(wizard.GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages_.empty(); }));
    // Gives a possible second message time to arrive, so that the count of exactly one below means
    // something.
    guitest::Pump(50);
    ASSERT_EQ(messages_.size(), 1u) << messages_[0].text;
    EXPECT_EQ(messages_[0].text, "Unable to connect to the Halvo server: Second Server.");
    EXPECT_EQ(wizard.CurrentId(), 0);
    EXPECT_EQ(CMatchSession::Instance().GetWorkflowMode(), 1);
    norvane::CPrinterRecord record;
    // The servers are connected in list order and the first stays in the printer list although the
    // second failed; the failure does not undo what already succeeded.
    EXPECT_TRUE(norvane::CPrinterList::Instance().FindPrinter(record, "First Server", 0));
    EXPECT_FALSE(norvane::CPrinterList::Instance().FindPrinter(record, "Second Server", 0));
    // The client keeps its logins; log the first server out again.
    norvane::CServerClient::Instance().Disconnect(wxString::FromUTF8(alpha));
}

TEST_F(WelcomePageTest, LeavingSetsModeTargetTypeAndPrinterKind)
{
    WelcomeTestWizard &wizard = StartWizard();
    Click(wizard.welcome->GetDeviceLinkChoice());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard.welcome->GetDeviceLinkChoice()->GetValue(); }));
    Click(wizard.GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard.CurrentId() == 1; }));
    CMatchSession &session = CMatchSession::Instance();
    EXPECT_EQ(session.GetWorkflowMode(), 2);
    // SetUp stored 0 as the target type, so 5 was written by the page for the device link
    // workflow.
    EXPECT_EQ(session.GetTargetProfileType(), 5);
    EXPECT_EQ(session.GetPrinterKind(), 1);
    // Device link has a chain of its own: setup, the output profile and device link pages 10 and
    // 11, then saving and finishing.
    EXPECT_EQ(wizard.Chain(), (std::vector<int>{0, 1, 10, 11, 8, 9}));

    // Back on the page: the choice is kept, the buttons are reset.
    wizard.ShowBackButton(true);
    // Puts both buttons in the opposite of the state expected below, so the checks pass only if
    // showing the welcome page sets them again.
    wizard.EnableNextButton(false);
    // The false argument shows the page as a step backwards, the way a user would return to it.
    ASSERT_TRUE(wizard.ShowPage(wizard.welcome, false));
    ASSERT_EQ(wizard.CurrentId(), 0);
    EXPECT_TRUE(wizard.welcome->GetDeviceLinkChoice()->GetValue());
    EXPECT_FALSE(BackShown());
    EXPECT_TRUE(NextEnabled());
}

} // namespace
