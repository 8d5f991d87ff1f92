// Choosing, checking and removing printers on the calibration setup page,
// driven through the wizard's buttons and the page's "+" and "-".
#include <algorithm>

#include <wx/textctrl.h>

#include "common-ui/profileconfig.h"
#include "norvane/core/foldersettings.h"

#include "tests/norvane/pages/setup/setup_fixture.h"

namespace setuptest
{
namespace
{

using norvane::CMatchSession;

// The values of the suite's list of added servers.
std::vector<wxString> RememberedServers()
{
    // Opens the same suite and group that the page's remembered servers live in, and collects the
    // values. The entry names are used just to reach them, so a test can compare without knowing
    // the keys.
    commonui::CProfileConfig config(norvane::kSuiteConfigName);
    config.SetPath(norvane::kAddedServersGroup);
    std::vector<wxString> values;
    for (const wxString &name : config.GetEntryNames())
        values.push_back(config.ReadString(name, wxString()));
    // Config entries come back in no order a test should rely on; sorting lets the result be
    // compared with a literal list written in alphabetical order.
    std::sort(values.begin(), values.end());
    return values;
}

// Counts the logged calls whose line begins with "INIT_disconnect(". With a start position of 0,
// rfind matches at the beginning of the line or not at all, so a line that merely mentions the
// call further on is not counted. The count covers the log since it was last cleared, so clear it
// before the step being measured.
int CountDisconnects()
{
    int count = 0;
    for (const std::string &line : ambrel::CallLog())
        if (line.rfind("INIT_disconnect(", 0) == 0)
            ++count;
    return count;
}

// Checks that index i means the same printer in the visible rows, the page's three arrays and,
// after Next, the session. A change that inserts, sorts or removes in one of them must do the same
// in the others.
TEST_F(SetupPageTest, ThreePrintersKeepOneOrderInRowsArraysAndSession)
{
    for (const char *s : {"a", "b", "c"})
        Seed(s, PrinterState("Press 9"));
    StartOnSetupPage();
    // With no printers there is nothing to go on with and nothing to remove, so both buttons start
    // disabled.
    EXPECT_FALSE(NextEnabled());
    EXPECT_FALSE(Page()->GetRemoveButton()->IsEnabled());

    for (const char *s : {"a", "b", "c"}) {
        Choose(s);
        ClickAdd();
    }
    // The streamed text is evaluated just when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(messages_.empty()) << Texts().front();
    const std::vector<wxString> ids = {Address("a"), Address("b"), Address("c")};
    EXPECT_EQ(Rows(), ids);
    EXPECT_EQ(Items(Page()->GetPrinterIds()), ids);
    EXPECT_EQ(Items(Page()->GetServerNames()),
              (std::vector<wxString>{DisplayName("a"), DisplayName("b"), DisplayName("c")}));
    EXPECT_EQ(Items(Page()->GetPrinterNames()),
              (std::vector<wxString>{"Press 9", "Press 9", "Press 9"}));
    // The newest printer becomes the selected one: after three additions that is index 2. The
    // removal tests build on this when they press "-" without clicking a row first.
    EXPECT_EQ(List()->GetSelection(), 2);
    EXPECT_EQ(Page()->GetReferenceManufacturer(), "Halvo");
    EXPECT_EQ(Page()->GetReferenceModel(), "Press 9");
    for (const char *s : {"a", "b", "c"}) {
        EXPECT_TRUE(LoggedIn(Address(s))) << s;
        EXPECT_TRUE(HasRecord(DisplayName(s))) << s;
    }
    EXPECT_TRUE(NextEnabled());
    EXPECT_TRUE(Page()->GetRemoveButton()->IsEnabled());

    // Nothing reaches the session before the page is left.
    EXPECT_TRUE(CMatchSession::Instance().GetPrinterIds().IsEmpty());
    ClickNext();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->next);
    CMatchSession &session = CMatchSession::Instance();
    EXPECT_EQ(Items(session.GetPrinterIds()), ids);
    EXPECT_EQ(Items(session.GetServerNames()), Items(Page()->GetServerNames()));
    EXPECT_EQ(Items(session.GetPrinterNames()), Items(Page()->GetPrinterNames()));
    EXPECT_EQ(session.GetPrinterManufacturer(), "Halvo");
    EXPECT_EQ(session.GetPrinterModel(), "Press 9");
    // No name was typed, so the session receives the default one that the page proposed.
    EXPECT_EQ(session.GetSessionName(), "Session 1");

    // Back from the next page: the printers are still there.
    ClickBack();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    EXPECT_EQ(Rows(), ids);
}

// Covers the two ways in which "+" ends without a new printer and without a message. Both must
// still run the button refresh at the end.
TEST_F(SetupPageTest, SameAddressOrCancelledDialogChangesOnlyTheButtons)
{
    Seed("a", PrinterState("Press 9"));
    StartOnSetupPage();
    Choose("a");
    ClickAdd();
    ASSERT_EQ(Rows().size(), 1u);

    // The same address again: no message, nothing added, no new login.
    ambrel::ClearCallLog();
    // The address decides what counts as a duplicate, not the display name. The differing name
    // also makes a wrongly created record visible, as HasRecord would find "Another name".
    discovery_.Choose(std::string(Address("a").utf8_str()), "Another name");
    List()->SetSelection(-1);
    // The button is switched off by hand so that finding it enabled afterwards proves the refresh
    // ran; otherwise the old state would pass the check unnoticed.
    Page()->GetRemoveButton()->Enable(false);
    ClickAdd();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Page()->GetServerNames().size(), 1u);
    EXPECT_FALSE(HasRecord("Another name"));
    EXPECT_TRUE(ambrel::CallLog().empty());
    // Only the button states were refreshed.
    EXPECT_TRUE(Page()->GetRemoveButton()->IsEnabled());

    // A cancelled dialog: the same.
    discovery_.Cancel();
    Page()->GetRemoveButton()->Enable(false);
    // The counter includes the dialog shown for the first printer, so the check is on the
    // difference: one click, one more dialog, and no reopening after a cancel.
    const int shownBefore = discovery_.shown;
    ClickAdd();
    EXPECT_EQ(discovery_.shown, shownBefore + 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_TRUE(Page()->GetRemoveButton()->IsEnabled());
    EXPECT_TRUE(NextEnabled());
}

TEST_F(SetupPageTest, PlusIsOffWithFivePrinters)
{
    for (const char *s : {"a", "b", "c", "d", "e"})
        Seed(s, PrinterState("Press 9"));
    StartOnSetupPage();
    for (const char *s : {"a", "b", "c", "d"}) {
        Choose(s);
        ClickAdd();
    }
    // Tests both sides of the limit: with four printers "+" is still on, with the fifth it goes
    // off, and back at four it is on again.
    EXPECT_TRUE(Page()->GetAddButton()->IsEnabled());
    Choose("e");
    ClickAdd();
    EXPECT_EQ(Rows().size(), 5u);
    EXPECT_FALSE(Page()->GetAddButton()->IsEnabled());
    // Removing one gives "+" back.
    ClickRemove();
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_TRUE(Page()->GetAddButton()->IsEnabled());
}

// Removal has to undo everything tied to a printer: its row, its array entries, its login, its
// record and its remembered server entry. The neighbours must keep theirs.
TEST_F(SetupPageTest, MinusRemovesTheSelectedPrinterEverywhere)
{
    for (const char *s : {"a", "b", "c"})
        Seed(s, PrinterState("Press 9"));
    StartOnSetupPage();
    for (const char *s : {"a", "b", "c"}) {
        Choose(s);
        ClickAdd();
        // The test writes the remembered entry itself, as display name, slash, address, so that
        // "-" has something to delete. Removal must build exactly the same string to find it.
        norvane::CFolderSettings::AddServer(DisplayName(s) + "/" + Address(s));
    }
    ASSERT_EQ(RememberedServers().size(), 3u);

    // The last one, selected: the one before it becomes selected.
    ClickRemove();
    EXPECT_EQ(RememberedServers(), (std::vector<wxString>{DisplayName("a") + "/" + Address("a"),
                                                          DisplayName("b") + "/" + Address("b")}));
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a"), Address("b")}));
    EXPECT_EQ(Items(Page()->GetPrinterIds()), Rows());
    EXPECT_EQ(Items(Page()->GetServerNames()),
              (std::vector<wxString>{DisplayName("a"), DisplayName("b")}));
    // Index 2 was removed from three rows, leaving indexes 0 and 1, so the selection has to step
    // back to 1 to stay in range.
    EXPECT_EQ(List()->GetSelection(), 1);
    EXPECT_FALSE(LoggedIn(Address("c")));
    EXPECT_FALSE(HasRecord(DisplayName("c")));
    EXPECT_TRUE(LoggedIn(Address("a")));
    EXPECT_TRUE(HasRecord(DisplayName("a")));

    // A middle one, selected by a click: the same position stays selected.
    Choose("c");
    ClickAdd();
    // Rows are 25 pixels high, so y = 25 + 12 = 37 falls in the middle of the second row, which
    // spans 25 to 49 and shows "b". Adding "c" again had selected index 2.
    guitest::Click(List(), wxPoint(60, 25 + 12));
    // The click has to be processed before "-" is pressed; otherwise the removal would still act
    // on the old selection and take "c" instead of "b".
    ASSERT_TRUE(guitest::WaitFor([&] { return List()->GetSelection() == 1; }));
    ClickRemove();
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a"), Address("c")}));
    EXPECT_EQ(Items(Page()->GetPrinterIds()), Rows());
    EXPECT_FALSE(LoggedIn(Address("b")));

    // The removed printer can be added again.
    Choose("b");
    ClickAdd();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Rows().back(), Address("b"));

    // Removing all of them: the reference model goes too, so a printer of
    // another model becomes the new reference.
    ClickRemove();
    // No row is clicked between the removals: each one leaves a remaining row selected, so the
    // next press has a target until the list is empty.
    ClickRemove();
    ClickRemove();
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(Page()->GetRemoveButton()->IsEnabled());
    EXPECT_FALSE(NextEnabled());
    EXPECT_EQ(Page()->GetReferenceModel(), "");
    // This model differs from "Press 9". Had the old reference survived, adding the printer would
    // bring up the question about matching models, and the check for no messages would fail.
    Seed("x", PrinterState("Other press"));
    Choose("x");
    ClickAdd();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Page()->GetReferenceModel(), "Other press");
}

TEST_F(SetupPageTest, DifferentModelAsksAndCancelOffersTheDialogAgain)
{
    Seed("a", PrinterState("Press 9"));
    Seed("b", PrinterState("Press 7"));
    StartOnSetupPage();
    Choose("a");
    ClickAdd();

    // Cancel: the server is logged out, its record dropped, and the dialog
    // comes again (cancelled here).
    Choose("b");
    // Scripted answers are used up in the order they are queued: "b" for the first dialog, then a
    // cancel for the one that reopens. The cancel is what ends the loop.
    discovery_.Cancel();
    answers_ = {wxCANCEL};
    const int shownBefore = discovery_.shown;
    ClickAdd();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              "One or more of the selected printers do not have matching models.\n\nThis "
              "workflow is recommended for printers of the same model.");
    EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
    EXPECT_EQ(messages_[0].style, wxOK | wxCANCEL | wxICON_WARNING);
    EXPECT_EQ(messages_[0].parent, Page());
    // One press of "+" shows two dialogs here, the one that chose "b" and the one reopened after
    // the warning was cancelled.
    EXPECT_EQ(discovery_.shown, shownBefore + 2);
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a")}));
    EXPECT_FALSE(LoggedIn(Address("b")));
    EXPECT_FALSE(HasRecord(DisplayName("b")));

    // OK: the version check follows and the printer is accepted; the
    // reference stays the first printer's.
    messages_.clear();
    Choose("b");
    answers_ = {wxOK};
    ClickAdd();
    // The warning is the sole message: the version check that follows OK raises no second one for
    // this server.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a"), Address("b")}));
    EXPECT_EQ(Items(Page()->GetPrinterNames()), (std::vector<wxString>{"Press 9", "Press 7"}));
    EXPECT_EQ(Page()->GetReferenceModel(), "Press 9");
    EXPECT_TRUE(LoggedIn(Address("b")));
}

TEST_F(SetupPageTest, TheSameModelNameByAnotherMakerAsksToo)
{
    Seed("a", PrinterState("Press 9"));
    // The model name is the same and just the manufacturer differs, so the question appears only
    // if both are compared with the reference.
    Seed("other", PrinterState("Press 9", "3.0", "Brightwell"));
    StartOnSetupPage();
    Choose("a");
    ClickAdd();
    ASSERT_EQ(Page()->GetReferenceManufacturer(), "Halvo");

    Choose("other");
    discovery_.Cancel();
    answers_ = {wxCANCEL};
    ClickAdd();
    EXPECT_EQ(Texts(), (std::vector<wxString>{
                           "One or more of the selected printers do not have matching models.\n\n"
                           "This workflow is recommended for printers of the same model."}));
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a")}));
    EXPECT_FALSE(LoggedIn(Address("other")));
}

TEST_F(SetupPageTest, OldServerSoftwareIsRefusedAndTheDialogComesAgain)
{
    // "2.5" is a version that gets refused, while an empty version stands for a server lacking the
    // property, which is let through. Treating the empty value as an old version would break the
    // second case.
    Seed("old", PrinterState("Press 9", "2.5"));
    Seed("none", PrinterState("Press 9", ""));
    StartOnSetupPage();

    // The refused printer first, then (the dialog again) one without the
    // property, which is accepted.
    Choose("old");
    Choose("none");
    ClickAdd();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              "Printer " + DisplayName("old") +
                  " cannot be matched.\n\nSelect a Halvo print controller that runs Brevik 10 "
                  "software or later.");
    EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
    EXPECT_EQ(messages_[0].style, wxOK | wxICON_ERROR);
    EXPECT_EQ(messages_[0].parent, Page());
    // Both dialogs belong to the single press of "+": the refusal reopens the dialog, and the
    // second choice is then accepted.
    EXPECT_EQ(discovery_.shown, 2);
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("none")}));
    EXPECT_FALSE(LoggedIn(Address("old")));
    EXPECT_FALSE(HasRecord(DisplayName("old")));
    // The refused printer did not become the reference.
    EXPECT_EQ(Page()->GetReferenceModel(), "Press 9");

    // Refused again when chosen again, now beside a printer of its own make
    // and model: the software is a server's, not the model's (its record
    // was dropped, so the refusal is the version check's, not "Unable to
    // connect!").
    messages_.clear();
    Choose("old");
    ClickAdd();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.StartsWith("Printer " + DisplayName("old")));
}

TEST_F(SetupPageTest, DeviceLinkWorkflowAcceptsOtherModelsButNeedsTwoPrinters)
{
    // The workflow mode is set before the page opens, because the checks right after opening
    // already expect its effects, such as the hidden name field.
    CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_DEVICE_LINK);
    Seed("a", PrinterState("Press 9"));
    Seed("b", PrinterState("Press 7"));
    Seed("old", PrinterState("Press 7", "2.9"));
    StartOnSetupPage();
    EXPECT_EQ(CMatchSession::Instance().GetSessionCount(), 1);
    EXPECT_FALSE(Page()->GetNameText()->IsShownOnScreen());
    Choose("a");
    ClickAdd();
    // One printer is enough for Next in the default workflow, but not here: it stays off with one
    // and comes on with two.
    EXPECT_FALSE(NextEnabled());
    Choose("b");
    ClickAdd();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(NextEnabled());
    // The software version is still required.
    Choose("old");
    // "old" has the same model as "b", which was just accepted, so the refusal must come from its
    // version "2.9" and not from its model.
    ClickAdd();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.StartsWith("Printer " + DisplayName("old")));
    EXPECT_EQ(Rows().size(), 2u);

    // Leaving performs no name check; the default name stays.
    Page()->GetNameText()->SetValue("");
    ClickNext();
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->next);
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "Session 1");
}

// Each way of failing has to leave the page as it was: no row, no id, no login and no record,
// whichever step of the adding went wrong.
TEST_F(SetupPageTest, FailuresWhileAddingShowUnableToConnectAndAddNothing)
{
    // Each of the three states is a working printer with one thing broken, so a failed case points
    // to one cause: reaching the server, its PPD or the login.
    ambrel::ServerState unreachable = PrinterState("Press 9");
    unreachable.reachable = false;
    ambrel::ServerState noPpd = PrinterState("Press 9");
    noPpd.ppds.clear();
    ambrel::ServerState refusesLogin = PrinterState("Press 9");
    refusesLogin.faults.refuseLogin = true;
    Seed("unreachable", unreachable);
    Seed("noppd", noPpd);
    Seed("login", refusesLogin);
    Seed("taken", PrinterState("Press 9"));
    // A printer of that display name is already among the added printers.
    StartOnSetupPage();

    struct Case
    {
        std::string address;
        std::string name;
    };
    // Full addresses are used since the last two cases have no server seeded under them. The "../"
    // case puts a path in front of the seeded "taken" address and must still fail, although
    // "taken" itself exists.
    const Case cases[] = {
        {prefix_ + "_unreachable", "Printer unreachable"},
        {prefix_ + "_noppd", "Printer noppd"},
        {prefix_ + "_login", "Printer login"},
        {"../" + prefix_ + "_taken", "Printer dots"},
        {"nowhere_" + prefix_, "Printer nowhere"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        messages_.clear();
        discovery_.Choose(c.address, c.name);
        ClickAdd();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "Unable to connect!");
        EXPECT_EQ(messages_[0].style, wxOK | wxCENTRE);
        // This message has no parent window, unlike the model and version messages, which are
        // parented to the page.
        EXPECT_EQ(messages_[0].parent, nullptr);
        EXPECT_TRUE(Rows().empty());
        EXPECT_TRUE(Page()->GetPrinterIds().IsEmpty());
        EXPECT_FALSE(LoggedIn(wxString::FromUTF8(c.address)));
        EXPECT_FALSE(HasRecord(wxString::FromUTF8(c.name)));
        EXPECT_FALSE(NextEnabled());
    }

    // The record failure: the name is taken by an added printer.
    norvane::CPrinterRecord record;
    // A server name alone is enough to make the clash. The server behind "taken" is in working
    // order, so the failure comes from the record, and no login may be left open after it.
    record.SetServerName(DisplayName("taken"));
    ASSERT_TRUE(norvane::CPrinterList::Instance().AddUnique(record));
    messages_.clear();
    Choose("taken");
    ClickAdd();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Unable to connect!");
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(LoggedIn(Address("taken")));
}

TEST_F(SetupPageTest, LoopbackOnAComputerWithoutServerBecomesEmpty)
{
    // Just the exact text is replaced. The same address with a trailing space comes back
    // unchanged, so nothing is trimmed before comparing.
    EXPECT_EQ(norvane::ReplaceLoopbackAddress("127.0.0.1"), "");
    EXPECT_EQ(norvane::ReplaceLoopbackAddress("127.0.0.1 "), "127.0.0.1 ");
    EXPECT_EQ(norvane::ReplaceLoopbackAddress("alpha"), "alpha");

    StartOnSetupPage();
    discovery_.Choose("127.0.0.1", "This computer");
    ClickAdd();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Unable to connect!");
    // The loopback address must be replaced before any library call, so no logged line may contain
    // it. The loop also passes if nothing was logged at all.
    for (const std::string &line : ambrel::CallLog())
        EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
    EXPECT_TRUE(Rows().empty());
}

TEST_F(SetupPageTest, BackToWelcomeLogsOutAndForgetsThePrinters)
{
    for (const char *s : {"a", "b", "c"})
        Seed(s, PrinterState("Press 9"));
    StartOnSetupPage();
    for (const char *s : {"a", "b", "c"}) {
        Choose(s);
        ClickAdd();
    }
    Page()->GetNameText()->SetValue("My session");
    // Clearing the log here keeps disconnects made while adding out of the count, so the expected
    // 3 is one for each printer dropped by Back.
    ambrel::ClearCallLog();
    ClickBack();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->welcome);
    EXPECT_EQ(CountDisconnects(), 3);
    for (const char *s : {"a", "b", "c"}) {
        EXPECT_FALSE(LoggedIn(Address(s))) << s;
        EXPECT_FALSE(HasRecord(DisplayName(s))) << s;
    }
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "");

    // Forward again: an empty list, a new default name, and the same
    // printer can be added again.
    std::filesystem::create_directories(SessionsFolder() / "Session 1");
    ClickNext();
    ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Page()->GetPrinterIds().IsEmpty());
    EXPECT_EQ(Page()->GetReferenceModel(), "");
    // The "Session 1" folder created above occupies the first default, so the proposal moves on to
    // "Session 2". That also shows the name is worked out anew on entry and "My session" is not
    // kept.
    EXPECT_EQ(Page()->GetNameText()->GetValue(), "Session 2");
    EXPECT_EQ(CMatchSession::Instance().GetSessionName(), "Session 2");
    EXPECT_FALSE(NextEnabled());
    Choose("a");
    ClickAdd();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a")}));
}

TEST_F(SetupPageTest, ScreenshotWithThreePrinters)
{
    for (const char *s : {"a", "b", "c"})
        Seed(s, PrinterState("Press 9"));
    StartOnSetupPage();
    for (const char *s : {"a", "b", "c"}) {
        Choose(s);
        ClickAdd();
    }
    // Lets pending paint events run first, as the pixel check below reads what is actually drawn.
    guitest::Pump(100);
    const wxImage shot = guitest::Screenshot(Page());
    ASSERT_TRUE(shot.IsOk());
    // The selected (last) row is on the blue band.
    const wxPoint row = List()->GetPosition() + wxPoint(5, 2 * 25 + 10);
    // The point starts relative to the list's parent: y = 2 * 25 + 10 = 60 lies in the third row,
    // which spans 50 to 74. It goes through screen coordinates because the image is measured from
    // the page's own corner.
    const wxPoint inPage = Page()->ScreenToClient(List()->GetParent()->ClientToScreen(row));
    EXPECT_EQ(wxColour(shot.GetRed(inPage.x, inPage.y), shot.GetGreen(inPage.x, inPage.y),
                       shot.GetBlue(inPage.x, inPage.y)),
              wxColour(0, 162, 232));
    EXPECT_FALSE(guitest::SaveScreenshot(wizard_, "calibration_setup_three_printers").empty());
}

} // namespace
} // namespace setuptest

namespace setuptest
{
namespace
{

// The discovery dialog of the session-management library, scripted through
// its control file.
TEST_F(SetupPageTest, LibraryDiscoveryDialogScriptedThroughItsControlFile)
{
    // Takes away the fixture's scripted discovery, so that "+" goes to the library's dialog
    // instead. This has to happen before the first press.
    norvane::CalibrationSetupPage::SetDiscovery(nullptr);
    Seed("a", PrinterState("Press 9"));
    StartOnSetupPage();

    trellan::DiscoveryScript script;
    script.answer = trellan::DiscoveryAnswer::Choose;
    script.address = prefix_ + "_a";
    script.name = std::string(DisplayName("a").utf8_str());
    ASSERT_TRUE(trellan::SetDiscoveryScript(script));
    ClickAdd();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Rows(), (std::vector<wxString>{Address("a")}));

    // The address and name of "a" are still in the script, but the answer is now Cancel, so they
    // must be ignored.
    script.answer = trellan::DiscoveryAnswer::Cancel;
    ASSERT_TRUE(trellan::SetDiscoveryScript(script));
    ClickAdd();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Rows().size(), 1u);

    // This computer, which runs no print server: the address becomes empty
    // and nothing can be connected.
    script.answer = trellan::DiscoveryAnswer::Loopback;
    // The script's address is still that of "a", which is already listed. Using it would end
    // silently as a duplicate, so the error message shows that the loopback answer was taken
    // instead.
    script.name = "This computer";
    ASSERT_TRUE(trellan::SetDiscoveryScript(script));
    ClickAdd();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Unable to connect!");
    EXPECT_EQ(Rows().size(), 1u);
}

} // namespace
} // namespace setuptest
