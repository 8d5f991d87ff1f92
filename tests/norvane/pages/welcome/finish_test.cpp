// The finish page: finalising the session, the report per workflow and the
// test print on every printer; the profile display name and the shared
// preferences it reads.
#include "tests/norvane/pages/welcome/welcome_fixture.h"

#include "common-ui/preferences.h"
#include "common-ui/profileconfig.h"
#include "common-ui/staticbitmap.h"
#include "norvane/pages/profiledisplayname.h"
#include "platform/Trellan/trellan.h"
#include "tests/support/write_faults.h"

using namespace welcometest;
using norvane::CMatchSession;
using norvane::FinishPage;

namespace
{

wxArrayString Strings(std::initializer_list<const char *> items)
{
    wxArrayString out;
    for (const char *item : items)
        out.Add(wxString::FromUTF8(item));
    return out;
}

class FinishPageTest : public PageTest
{
protected:
    // Shows the finish page as the wizard does when it is reached.
    void EnterFinish(WelcomeTestWizard &wizard)
    {
        wizard.ShowPage(wizard.finish, true);
        guitest::Pump(50);
    }
    std::string Label(wxStaticText *text) const { return std::string(text->GetLabel().utf8_str()); }
};

TEST_F(FinishPageTest, ProfileWorkflowMarksAndSavesTheSession)
{
    WelcomeTestWizard &wizard = StartWizard();
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(0);
    session.SetSessionName("Made");
    session.SetTempProfilePath("/somewhere/Made_Press.icc");
    session.SetServerNames(Strings({"Server 1", "Server 2"}));
    EnterFinish(wizard);

    const std::string file = sessions_ + "/Made/Norvane.xml";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(norvane::WelcomePrintPage::IsSessionIncomplete(file));
    EXPECT_NE(ReadText(file).find("NorvaneComplete"), std::string::npos);
    EXPECT_TRUE(session.IsSessionComplete());
    FinishPage *page = wizard.finish;
    EXPECT_EQ(Label(page->GetResultText()), "You have successfully created a printer profile.");
    EXPECT_EQ(Label(page->GetInfoText()), "");
    EXPECT_EQ(Label(page->GetNameValue()), "Made_Press.icc");
    EXPECT_EQ(Label(page->GetServerLabel(0)), "Server 1");
    EXPECT_EQ(Label(page->GetServerLabel(1)), "Server 2");
    EXPECT_EQ(Label(page->GetServerLabel(2)), "");
    EXPECT_TRUE(page->IsSummaryShown());
    EXPECT_FALSE(page->IsDeviceLinkTableShown());
    EXPECT_FALSE(wizard.GetBackButton()->IsShown());
    EXPECT_EQ(wizard.GetNextButton()->GetLabel(), "Done");
    guitest::SaveScreenshot(&wizard, "finish_profile");
}

// A full disk when the finished session is saved: the user is told which
// session was not saved and where; the page claims no success and the file
// the summaries saved stays as it was (still listed for resuming).
TEST_F(FinishPageTest, ASessionFileThatCannotBeReplacedIsToldAndNotShownAsSuccess)
{
    WelcomeTestWizard &wizard = StartWizard();
    CMatchSession &session = CMatchSession::Instance();
    session.SetTempProfilePath("/somewhere/Full_Press.icc");
    session.SetServerNames(Strings({"Server 1"}));
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const std::string name = "Full " + std::to_string(mode);
        session.SetWorkflowMode(mode);
        session.SetSessionName(wxString::FromUTF8(name));
        session.SetSessionComplete(false);
        ASSERT_TRUE(norvane::CMatchHelper::Instance().WriteSessionFile());
        const std::string file = sessions_ + "/" + name + "/Norvane.xml";
        const std::string before = ReadText(file);
        messages_.clear();
        quillarUnderWriteFault(QuillarWriteFault::DiskFullNothingFits, sessions_ + "/" + name, 0,
                               [&] { EnterFinish(wizard); });

        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text,
                  "The session \"" + name + "\" could not be saved to \"" + file + "\".");
        EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
        EXPECT_EQ(Label(wizard.finish->GetResultText()),
                  "The printer profile was created, but the session was not saved.");
        EXPECT_EQ(ReadText(file), before);
        EXPECT_TRUE(norvane::WelcomePrintPage::IsSessionIncomplete(file));
        EXPECT_EQ(wizard.GetNextButton()->GetLabel(), "Done");
    }
}

TEST_F(FinishPageTest, UpdateWorkflowWritesNothing)
{
    WelcomeTestWizard &wizard = StartWizard();
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(3);
    session.SetSessionName("Earlier");
    session.SetSessionComplete(false);
    session.SetServerNames(Strings({"not these"}));
    session.SetServerNamesCalset(Strings({"Cal 1", "Cal 2", "Cal 3", "Cal 4", "Cal 5", "Cal 6"}));
    EnterFinish(wizard);

    EXPECT_FALSE(std::filesystem::exists(sessions_ + "/Earlier/Norvane.xml"));
    EXPECT_FALSE(session.IsSessionComplete());
    FinishPage *page = wizard.finish;
    EXPECT_EQ(Label(page->GetResultText()), "You have successfully calibrated.");
    EXPECT_EQ(Label(page->GetNameValue()), "Earlier");
    for (int i = 0; i < FinishPage::kMaxPrinters; ++i)
        EXPECT_EQ(Label(page->GetServerLabel(i)), "Cal " + std::to_string(i + 1));
    guitest::SaveScreenshot(&wizard, "finish_update");
}

TEST_F(FinishPageTest, DeviceLinkWorkflowShowsOneGridPerPrinter)
{
    WelcomeTestWizard &wizard = StartWizard();
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(2);
    session.SetSessionName("Links");
    session.SetDeviceLinkDescription("My Link");
    session.SetServerNames(Strings({"Srv A", "Srv B"}));
    session.SetDeviceLinkNames(Strings({"Source A"})); // shorter than the printers
    session.SetOutputProfileNames(Strings({"Out A", "Out B"}));
    EnterFinish(wizard);

    FinishPage *page = wizard.finish;
    EXPECT_FALSE(std::filesystem::exists(sessions_ + "/Links/Norvane.xml"));
    EXPECT_TRUE(session.IsSessionComplete());
    EXPECT_FALSE(page->IsSummaryShown());
    EXPECT_TRUE(page->IsDeviceLinkTableShown());
    EXPECT_EQ(Label(page->GetResultText()), "You have successfully created a device link profile.");
    EXPECT_EQ(Label(page->GetInfoText()),
              "Jobs printed to these Halvo servers will use the new device link\n"
              "profiles when using these profile settings.");
    struct Row {
        bool shown;
        const char *link, *source, *output;
    } rows[] = {{true, "My Link Srv A", "Source A", "Out A"},
                {true, "My Link Srv B", "", "Out B"},
                {false, "", "", ""}, {false, "", "", ""}, {false, "", "", ""}};
    for (int i = 0; i < FinishPage::kMaxPrinters; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page->IsDeviceLinkGridShown(i), rows[i].shown);
        if (!rows[i].shown)
            continue;
        EXPECT_EQ(page->GetDeviceLinkValue(i), wxString::FromUTF8(rows[i].link));
        EXPECT_EQ(page->GetSourceValue(i), wxString::FromUTF8(rows[i].source));
        EXPECT_EQ(page->GetOutputValue(i), wxString::FromUTF8(rows[i].output));
    }
    // The device-link picture replaces the start picture.
    const wxBitmap linkPicture = norvane::LoadResourceBitmap("Dravok::LaunchDeviceLink");
    ASSERT_TRUE(linkPicture.IsOk());
    EXPECT_EQ(page->GetResultBitmap()->GetBitmap().GetSize(), linkPicture.GetSize());
    EXPECT_NE(linkPicture.GetSize(), norvane::LoadResourceBitmap("Dravok::Start").GetSize());
    guitest::SaveScreenshot(&wizard, "finish_device_link");
}

// ---- Test print ---------------------------------------------------------

class TestPrintTest : public FinishPageTest
{
protected:
    void SetUp() override
    {
        FinishPageTest::SetUp();
        suite_ = root_ / "suite";
        for (const char *paper : {"A3", "A4"})
            for (const char *file : {"Testpage_iso12647.pdf", "Testpage_fogra.pdf"})
                WriteText(suite_ / "Samples" / "Test Pages" / paper / file,
                          std::string("%PDF ") + paper + " " + file);
        SetSuiteFolder(suite_.string());
    }
    static void SetSuiteFolder(const std::string &folder)
    {
        commonui::CProfileConfig config(wxT("Halvo LMR"));
        config.SetPath(wxT("/4.0"));
        ASSERT_TRUE(config.WriteString(wxT("Path"), wxString::FromUTF8(folder)));
    }
    static void SetReference(const std::string &reference)
    {
        commonui::CProfileConfig config(wxT("Halvo Lumora 4"));
        config.SetPath(wxT("/Preferences/General"));
        ASSERT_TRUE(config.WriteString(wxT("Control Bar"), wxString::FromUTF8(reference)));
    }
    // A server with a saved job file for its printer; `reference` adds a
    // source profile of that description.
    void SeedPrinter(const std::string &server, const std::string &reference = "",
                     bool reachable = true)
    {
        ambrel::ServerState state;
        ambrel::SetCredential(state, kCredential);
        state.devices = {"Dev1"};
        state.prettyDevices = {"Pretty Dev1"};
        state.reachable = reachable;
        if (!reference.empty()) {
            ambrel::ServerProfile profile;
            profile.id = "S1";
            profile.type = 2;
            profile.descriptions[""] = reference;
            profile.fileName = "Ref.icc";
            state.profiles = {profile};
        }
        ASSERT_TRUE(ambrel::SeedServer(server, state));
        CMatchSession::Instance().SaveJpXml(
            wxString::FromUTF8(server),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData><ListOfJobs><JobProperties/>"
            "</ListOfJobs></JPData>");
    }
    void UsePrinters(const std::vector<std::string> &ids)
    {
        wxArrayString list, names;
        for (const std::string &id : ids) {
            list.Add(wxString::FromUTF8(id));
            names.Add(wxString::FromUTF8("Name " + id));
        }
        CMatchSession &session = CMatchSession::Instance();
        session.SetPrinterIds(list);
        session.SetServerNames(names);
    }
    static std::vector<ambrel::ServerJob> Jobs(const std::string &server)
    {
        auto state = ambrel::ReadServer(server);
        return state ? state->jobs : std::vector<ambrel::ServerJob>();
    }
    static std::string Uploaded(const std::string &server)
    {
        const auto jobs = Jobs(server);
        return jobs.empty() ? "<no job>" : std::string(jobs[0].file.begin(), jobs[0].file.end());
    }
    static std::string Attribute(const std::string &server, const std::string &key)
    {
        const auto jobs = Jobs(server);
        if (jobs.empty())
            return "<no job>";
        auto it = jobs[0].attributes.find(key);
        return it == jobs[0].attributes.end() ? "<none>" : it->second;
    }
    WelcomeTestWizard &StartOnFinish(int mode)
    {
        CMatchSession &session = CMatchSession::Instance();
        session.SetSessionName("Print");
        session.SetWorkflowMode(mode);
        WelcomeTestWizard &wizard = StartWizard();
        EnterFinish(wizard);
        messages_.clear();
        return wizard;
    }
    void PressTestPrint(WelcomeTestWizard &wizard, size_t messages)
    {
        guitest::Click(wizard.finish->GetTestPrintButton());
        ASSERT_TRUE(guitest::WaitFor([&] { return messages_.size() >= messages; }, 20000));
        guitest::Pump(50);
        EXPECT_TRUE(wizard.GetNextButton()->IsEnabled());
    }

    std::filesystem::path suite_;
};

TEST_F(TestPrintTest, ReferenceAndPaperChooseTheTestPage)
{
    struct Case {
        const char *reference;
        int width, height;
        const char *page;
    } cases[] = {
        {"GRACoL2006 Coated1 (KVT)", 842, 1191, "%PDF A3 Testpage_iso12647.pdf"},
        {"gracol2006 coated1 (kvt)", 792, 1224, "%PDF A3 Testpage_fogra.pdf"},
        {"GRACoL2006 Coated1 (KVT)", 612, 792, "%PDF A4 Testpage_iso12647.pdf"},
        {"Fogra39", 0, 0, "%PDF A4 Testpage_fogra.pdf"},
        {"GRACoL2006 Coated1 (KVT)", 791, 1224, "%PDF A4 Testpage_iso12647.pdf"},
        {"GRACoL2006 Coated1 (KVT)", 842, 1190, "%PDF A4 Testpage_iso12647.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.reference) + " " + std::to_string(c.width));
        EXPECT_EQ(FinishPage::TestPagePath(wxString::FromUTF8(suite_.string()), c.reference, c.width,
                                           c.height),
                  wxString::FromUTF8((suite_ / "Samples" / "Test Pages").string()) + "/" +
                      wxString(c.page).AfterFirst(' ').BeforeFirst(' ') + "/" +
                      wxString(c.page).AfterLast(' '));
    }
    // End to end through the configuration and the print server.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const std::string server = "srv" + std::to_string(round++);
        SetReference(c.reference);
        SeedPrinter(server);
        UsePrinters({server});
        CMatchSession::Instance().SetPatchPdfPageSize(c.width, c.height);
        WelcomeTestWizard &wizard = StartOnFinish(0);
        PressTestPrint(wizard, 1);
        EXPECT_EQ(Uploaded(server), c.page);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "Test page was sent to the print queue.");
        EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
        wizard_->Destroy();
        guitest::Pump(0);
        wizard_ = nullptr;
    }
}

TEST_F(TestPrintTest, SimulationComesFromTheFirstServerWithTheReference)
{
    SetReference("GRACoL2006 Coated1 (KVT)");
    SeedPrinter("sim_a");
    SeedPrinter("sim_b", "gracol2006 COATED1 (kvt)");
    SeedPrinter("sim_c");
    UsePrinters({"sim_a", "sim_b", "sim_c"});
    WelcomeTestWizard &wizard = StartOnFinish(0);
    PressTestPrint(wizard, 3);
    EXPECT_EQ(Jobs("sim_a").size(), 2u) << "one held job and its processed job per printer";
    EXPECT_EQ(Attribute("sim_a", "KVSimulation"), "SIMNONE");
    EXPECT_EQ(Attribute("sim_b", "KVSimulation"), "GRACoL2006 Coated1 (KVT)");
    EXPECT_EQ(Attribute("sim_c", "KVSimulation"), "GRACoL2006 Coated1 (KVT)")
        << "kept for later printers";
    EXPECT_NE(wizard.finish->GetLastProfilesManager(), nullptr);
    for (const Message &m : messages_)
        EXPECT_EQ(m.text, "Test page was sent to the print queue.");
}

TEST_F(TestPrintTest, FailingServerDoesNotStopTheNextPrinter)
{
    SeedPrinter("fail_a", "", false);
    SeedPrinter("fail_b");
    UsePrinters({"fail_a", "fail_b"});
    WelcomeTestWizard &wizard = StartOnFinish(0);
    PressTestPrint(wizard, 2);
    std::vector<std::string> texts;
    for (const Message &m : messages_)
        if (m.caption == "Halvo Norvane")
            texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Error submitting job to Halvo.  Please check server.",
                                               "Test page was sent to the print queue."}));
    EXPECT_EQ(Uploaded("fail_b"), "%PDF A4 Testpage_iso12647.pdf");
}

TEST_F(TestPrintTest, MissingSuiteFolderOrPageSendsNoJob)
{
    for (const std::string &folder : {std::string(), (root_ / "nowhere").string()}) {
        SCOPED_TRACE(folder);
        SetSuiteFolder(folder);
        const std::string server = folder.empty() ? "nosuite_a" : "nosuite_b";
        SeedPrinter(server);
        UsePrinters({server, server});
        WelcomeTestWizard &wizard = StartOnFinish(0);
        ambrel::ClearCallLog();
        PressTestPrint(wizard, 1);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "Error submitting job to Halvo.  Please check server.");
        EXPECT_TRUE(Jobs(server).empty());
        EXPECT_TRUE(ambrel::CallLog().empty());
        wizard_->Destroy();
        guitest::Pump(0);
        wizard_ = nullptr;
    }
}

// ---- Display name and preferences ---------------------------------------

TEST(ProfileDisplayName, VersionFourPicksTheLocalizedDescription)
{
    stProfile profile;
    profile.description = "Plain";
    profile.localizedDescriptions = {{"de_AT", "Österreich"}, {"de_DE", "Deutsch"},
                                     {"en_US", "English"}, {"fr_FR", "Français"}};
    struct Case {
        const char *version, *locale, *expected;
    } cases[] = {
        {"4.2", "de_DE", "Deutsch"},      // exact locale
        {"4", "fr_CA", "Français"},       // language match
        {"4.0", "de_CH", "Österreich"},   // first key containing the language
        {"4.0", "ja_JP", "Österreich"},   // first entry
        {"4.0", "", "Österreich"},        // no locale: first entry
        {"2.1", "de_DE", "Plain"},        // other versions: the description
        {"", "de_DE", "Plain"},
        {"24", "de_DE", "Plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.locale);
        profile.version = c.version;
        EXPECT_EQ(norvane::GetProfileDisplayName(profile, c.locale), wxString::FromUTF8(c.expected));
    }
    profile.version = "4.1";
    profile.localizedDescriptions.clear();
    EXPECT_EQ(norvane::GetProfileDisplayName(profile, "de_DE"), "Plain");
}

TEST_F(PageTest, PreferencesReadTheControlBar)
{
    commonui::CPreferences preferences;
    preferences.LoadAll();
    EXPECT_EQ(preferences.GetString(commonui::PREF_CONTROL_BAR), "GRACoL2006 Coated1 (KVT)");
    EXPECT_EQ(preferences.GetString(2000), "");
    {
        commonui::CProfileConfig config(wxT("Halvo Lumora 4"));
        config.SetPath(wxT("/Preferences/General"));
        ASSERT_TRUE(config.WriteString(wxT("Control Bar"), wxT("ISO Coated v2")));
    }
    EXPECT_EQ(preferences.GetString(commonui::PREF_CONTROL_BAR), "GRACoL2006 Coated1 (KVT)")
        << "read only by LoadAll";
    preferences.LoadAll();
    EXPECT_EQ(preferences.GetString(commonui::PREF_CONTROL_BAR), "ISO Coated v2");
}

} // namespace
