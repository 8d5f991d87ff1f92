// The save-profile page in a small wizard on the test's screen: building the
// profile behind its progress dialog, installing it on every server,
// name checks, clashes, cancel and failure, uploads and the optimiser.

#include <algorithm>
#include <atomic>
#include <functional>
#include <fstream>
#include <map>

#include <lcms2.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "engine/api/cmm_tags.h"
#include "engine/api/cmm_text.h"
#include "engine/calib/dset.h"
#include "norvane/core/jpwrapper.h"
#include "norvane/core/openprofile.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/pages/calibrationsummarypage.h"
#include "platform/Trellan/trellancontrol.h"
#include "tests/norvane/pages/saveprofile/saveprofile_fixture.h"

using namespace savetest;
using norvane::CMatchSession;
using norvane::SaveProfilePage;

namespace {

bool Contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<std::string> CallsOf(const std::string &function)
{
    std::vector<std::string> out;
    for (const std::string &line : ambrel::CallLog())
        if (line.rfind(function + "(", 0) == 0)
            out.push_back(line);
    return out;
}

// Samples the page's save progress while the modal runs go on.
class ProgressWatch : public wxTimer
{
public:
    explicit ProgressWatch(SaveProfilePage *page) : m_page(page) { Start(10); }
    void Notify() override
    {
        if (m_page->GetSaveProgressDialog()) {
            dialogSeen = true;
            highest = std::max(highest, m_page->GetLastSaveProgress());
        }
    }
    bool dialogSeen = false;
    int highest = 0;

private:
    SaveProfilePage *m_page;
};

TEST_F(SavePageTest, NextBuildsInstallsOnEveryServerAndMovesOn)
{
    LoadChart();
    SeedServers(3);
    StartWizard();
    ASSERT_EQ(wizard_->GetCurrentPage(), page_);
    EXPECT_EQ(page_->GetDescriptionField()->GetValue(), wxT("Glossy"));
    // The page's title shows its whole text in its larger font.
    {
        const wxWindow *title = nullptr;
        std::function<void(const wxWindow *)> find = [&](const wxWindow *w) {
            for (const wxWindow *child : w->GetChildren()) {
                if (child->GetLabel() == wxT("Save Profile"))
                    title = child;
                find(child);
            }
        };
        find(page_);
        ASSERT_NE(title, nullptr);
        EXPECT_GE(title->GetSize().x, title->GetTextExtent(title->GetLabel()).x);
    }
    // A description ending in ".ICC" gets no second extension.
    page_->GetDescriptionField()->SetValue(wxT("Proof Glossy.ICC"));
    page_->GetCommentsField()->SetValue(wxT("made by the tests"));
    // A CMYK profile with the option on is optimised.
    CMatchSession::Instance().SetOptimizeProfile(true);
    CMatchSession::Instance().SetOptimizeDone(false);

    ProgressWatch watch(page_);
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->finish; },
                                 120000));
    EXPECT_TRUE(watch.dialogSeen);
    EXPECT_GT(watch.highest, 1);
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;

    const wxString path = CMatchSession::Instance().GetTempProfilePath();
    EXPECT_EQ(wxFileName(path).GetFullName(), wxT("Proof Glossy.icc"));
    EXPECT_EQ(wxFileName(path).GetPath(), wxString::FromUTF8(TempProfileFolder().string()));
    ICCProfile *engine = norvane::OpenProfileFromFile(path);
    EXPECT_NE(engine, nullptr);
    CMM_CloseProfile(&engine);
    cmsHPROFILE lcms = cmsOpenProfileFromFile(path.utf8_str(), "r");
    ASSERT_NE(lcms, nullptr);
    EXPECT_EQ(cmsGetColorSpace(lcms), cmsSigCmykData);
    EXPECT_EQ(cmsGetDeviceClass(lcms), cmsSigOutputClass);
    char text[64] = {};
    cmsGetProfileInfoASCII(lcms, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, "Proof Glossy");
    cmsCloseProfile(lcms);
    EXPECT_TRUE(CMatchSession::Instance().IsOptimizeDone());
    EXPECT_EQ(page_->GetOptimizeProgressDialog(), nullptr);

    for (int i = 1; i <= 3; ++i) {
        const ambrel::ServerState state = State(Server(i));
        const std::vector<std::string> names = Descriptions(Server(i));
        EXPECT_TRUE(Contains(names, "Proof Glossy")) << i;
        EXPECT_FALSE(Contains(names, "Glossy_temp1")) << i;
        std::string id;
        for (const auto &p : state.profiles)
            if (p.type == 3 && p.descriptions.begin()->second == "Proof Glossy")
                id = p.id;
        ASSERT_FALSE(id.empty());
        const auto property = state.colourProperties.find("ICC.OUTPUT." + id + ".MEAS");
        ASSERT_NE(property, state.colourProperties.end()) << i;
        EXPECT_EQ(property->second, "CalSet" + std::to_string(i));
        EXPECT_EQ(CMatchSession::Instance().GetOutputProfile(wxString::FromUTF8(Server(i))),
                  wxT("Proof Glossy"));
    }
    // The page makes version-2 profiles: plain uploads, each followed by
    // the pause.
    EXPECT_EQ(pauses_, (std::vector<int>{2000, 2000, 2000}));
    EXPECT_EQ(CMatchSession::Instance().GetSavedProfilePath(), wxT("made by the tests"));
}

TEST_F(SavePageTest, NameCheckAndInvalidNamesStopBeforeAnythingIsWritten)
{
    SeedServers(2, {OutputProfile("G", "Glossy")});
    StartWizard();
    struct Case
    {
        wxString description;
        wxString message;
    };
    const Case cases[] = {
        {wxT("glossy"), wxT("A profile with this name already exists.\nPlease select another name.")},
        {wxString(), wxT("Please enter a valid profile name.")},
        {wxT("*?"), wxT("Please enter a valid profile name.")},
        {wxT(".."), wxT("Please enter a valid profile name.")},
        {wxT("..icc"), wxT("Please enter a valid profile name.")},
        {wxT("   "), wxT("Please enter a valid profile name.")},
        {wxT("  .icc"), wxT("Please enter a valid profile name.")},
    };
    for (const Case &c : cases) {
        messages_.clear();
        page_->GetDescriptionField()->SetValue(c.description);
        page_->GetDescriptionField()->Navigate(); // the focus elsewhere
        guitest::Pump(20);
        EXPECT_FALSE(page_->OnLeavePage(true)) << c.description;
        ASSERT_EQ(messages_.size(), 1u) << c.description;
        EXPECT_EQ(messages_[0].text, c.message) << c.description;
        if (c.message.StartsWith(wxT("Please"))) {
            EXPECT_EQ(messages_[0].caption, wxT("Invalid Profile Name"));
            EXPECT_EQ(wxWindow::FindFocus(), page_->GetDescriptionField()) << c.description;
        }
        EXPECT_TRUE(SavedFiles().empty()) << c.description;
        EXPECT_TRUE(CMatchSession::Instance().GetTempProfilePath().empty());
    }
    EXPECT_TRUE(CallsOf("ICCM_createProfile").empty());
}

TEST_F(SavePageTest, ForbiddenCharactersLeaveTheFileNameAndServerDescriptionOnly)
{
    LoadChart();
    SeedServers(1);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("A*B?C"));
    CMatchSession::Instance().SetOptimizeProfile(false);
    CMatchSession::Instance().SetOptimizeDone(false);
    ASSERT_TRUE(page_->OnLeavePage(true));
    const wxString path = CMatchSession::Instance().GetTempProfilePath();
    EXPECT_EQ(wxFileName(path).GetFullName(), wxT("ABC.icc"));
    EXPECT_TRUE(Contains(Descriptions(Server(1)), "ABC"));
    // The profile itself carries the description as typed.
    cmsHPROFILE lcms = cmsOpenProfileFromFile(path.utf8_str(), "r");
    ASSERT_NE(lcms, nullptr);
    char text[64] = {};
    cmsGetProfileInfoASCII(lcms, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, "A*B?C");
    cmsCloseProfile(lcms);

    // The option off: not optimised.
    EXPECT_FALSE(CMatchSession::Instance().IsOptimizeDone());
}

TEST_F(SavePageTest, CancelLeavesNoFileAndTheNextNextSavesNormally)
{
    LoadChart();
    SeedServers(1);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Cancelled"));
    ModalScript<commonui::wxKVTProgressDialog> script;
    script.Then([](commonui::wxKVTProgressDialog *dialog) {
        wxWindow *cancel = dialog->FindWindow(wxID_CANCEL);
        ASSERT_NE(cancel, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_FALSE(page_->OnLeavePage(true));
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(SavedFiles().empty());
    EXPECT_TRUE(CMatchSession::Instance().GetTempProfilePath().empty());
    EXPECT_EQ(wizard_->GetCurrentPage(), page_);
    EXPECT_FALSE(Contains(Descriptions(Server(1)), "Cancelled"));
    EXPECT_EQ(page_->GetSaveProgressDialog(), nullptr);

    ASSERT_TRUE(page_->OnLeavePage(true));
    EXPECT_EQ(SavedFiles(), std::vector<std::string>{"Cancelled.icc"});
    EXPECT_TRUE(Contains(Descriptions(Server(1)), "Cancelled"));
}

TEST_F(SavePageTest, ABuildFailureShowsTheThreadsMessageOnceAndKeepsThePage)
{
    // An empty data set cannot make a profile.
    CMatchSession::Instance().GetDataSet()->Reset();
    SeedServers(1);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Broken"));
    EXPECT_FALSE(page_->OnLeavePage(true));
    guitest::Pump(100);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.StartsWith(
        wxT("An error was reported while preparing your profile.\n")));
    EXPECT_EQ(messages_[0].caption, wxT("Profile creation error"));
    EXPECT_EQ(messages_[0].style, wxOK | wxICON_ERROR);
    EXPECT_EQ(messages_[0].parent, page_);
    EXPECT_TRUE(CMatchSession::Instance().GetTempProfilePath().empty());
    EXPECT_TRUE(SavedFiles().empty());
    EXPECT_EQ(page_->GetSaveProgressDialog(), nullptr);
}

TEST_F(SavePageTest, AFailingServerIsNamedAndTheRetryInstallsOnTheRestOnly)
{
    LoadChart();
    SeedServers(3);
    ambrel::ServerState failing = State(Server(2));
    failing.faults.failCreateProfile = true;
    ASSERT_TRUE(ambrel::SeedServer(Server(2), failing));
    // An RGB profile is never optimised.
    CMatchSession::Instance().SetColorSpace(8);
    CMatchSession::Instance().SetOptimizeProfile(true);
    CMatchSession::Instance().SetOptimizeDone(false);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Retry"));
    EXPECT_FALSE(page_->OnLeavePage(true));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, wxT("Unable to connect to the Halvo server: Server 2."));
    EXPECT_EQ(messages_[0].caption, wxString());
    EXPECT_TRUE(Contains(Descriptions(Server(1)), "Retry"));
    EXPECT_FALSE(Contains(Descriptions(Server(2)), "Retry"));
    EXPECT_FALSE(Contains(Descriptions(Server(3)), "Retry"));
    EXPECT_TRUE(Contains(Descriptions(Server(3)), "Glossy_temp1")); // untouched

    failing = State(Server(2));
    failing.faults.failCreateProfile = false;
    ASSERT_TRUE(ambrel::SeedServer(Server(2), failing));
    messages_.clear();
    EXPECT_TRUE(page_->OnLeavePage(true));
    EXPECT_TRUE(messages_.empty());
    for (int i = 1; i <= 3; ++i) {
        const std::vector<std::string> names = Descriptions(Server(i));
        EXPECT_EQ(std::count(names.begin(), names.end(), "Retry"), 1) << i;
    }
    EXPECT_FALSE(CMatchSession::Instance().IsOptimizeDone());
}

// A server that refuses to link the new profile to its printer's
// calibration set: the user is told, the page stays, the profile stays
// installed, and the next Next only links it (no second upload) and goes
// on.
TEST_F(SavePageTest, ARefusedCalibrationLinkIsToldAndTheRetryOnlyLinks)
{
    LoadChart();
    SeedServers(2);
    RefuseColourProperties(2);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Linked"));
    // The link of server `i`'s profile "Linked", or "<none>".
    auto link = [this](int i) {
        const ambrel::ServerState state = State(Server(i));
        for (const auto &p : state.profiles)
            if (p.type == 3 && p.descriptions.begin()->second == "Linked") {
                const auto it = state.colourProperties.find("ICC.OUTPUT." + p.id + ".MEAS");
                return it == state.colourProperties.end() ? std::string("<none>") : it->second;
            }
        return std::string("<no profile>");
    };

    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor(
        [&] { return !messages_.empty() || wizard_->GetCurrentPage() == wizard_->finish; },
        120000));
    guitest::Pump(100);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              wxT("The profile \"Linked\" was installed on the Halvo server Server 2, but it could "
                  "not be linked to the printer's calibration set.\n\nPress Next to try again."));
    EXPECT_TRUE(messages_[0].style & wxICON_ERROR);
    EXPECT_EQ(wizard_->GetCurrentPage(), page_);
    EXPECT_EQ(link(1), "CalSet1");
    EXPECT_EQ(link(2), "<none>");
    EXPECT_TRUE(Contains(Descriptions(Server(2)), "Glossy_temp1")); // kept until linked

    ambrel::ServerState refusing = State(Server(2));
    refusing.faults.failCalls.clear();
    ASSERT_TRUE(ambrel::SeedServer(Server(2), refusing));
    messages_.clear();
    ambrel::ClearCallLog();
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->finish; },
                                 120000));
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    EXPECT_TRUE(CallsOf("ICCM_createProfile").empty()) << "installed again";
    for (int i = 1; i <= 2; ++i) {
        const std::vector<std::string> names = Descriptions(Server(i));
        EXPECT_EQ(std::count(names.begin(), names.end(), "Linked"), 1) << i;
        EXPECT_FALSE(Contains(names, "Glossy_temp1")) << i;
        EXPECT_EQ(link(i), "CalSet" + std::to_string(i));
    }
}

// The links ("ICC.OUTPUT.<id>.MEAS") of the server's output profiles
// described so, in list order; "<none>" for a profile without one.
std::vector<std::string> LinksOf(const ambrel::ServerState &state, const std::string &description)
{
    std::vector<std::string> links;
    for (const auto &p : state.profiles)
        if (p.type == 3 && !p.descriptions.empty() && p.descriptions.begin()->second == description) {
            const auto it = state.colourProperties.find("ICC.OUTPUT." + p.id + ".MEAS");
            links.push_back(it == state.colourProperties.end() ? std::string("<none>") : it->second);
        }
    return links;
}

// The calibration summary's export on one printer, as its Next makes it:
// the new measured and goal data sets with their temporary profile first,
// then the printer's previous set and temporary profile go.
void SendCalibration(const wxString &printerId)
{
    CMatchSession &session = CMatchSession::Instance();
    norvane::JPWrapper &client = norvane::JPWrapper::Instance();
    const wxString previousSet = session.GetCalibSetId(printerId);
    const wxString previousProfile = session.GetTempProfile(printerId);
    dset *measured = nullptr;
    dset *goal = nullptr;
    ASSERT_EQ(DSET_create(&measured), 0);
    ASSERT_EQ(DSET_create(&goal), 0);
    char *description = nullptr;
    norvane::CalibrationSummaryPage::MakeDescriptionText(wxT("DESC="), session.GetSessionName(),
                                                         &description);
    ASSERT_NE(description, nullptr);
    wxString created;
    const int rc = client.CreateTempProfileWithMeasurements(printerId, measured, goal, description,
                                                            1, created);
    if (rc == 0)
        client.DeleteReplacedTempProfileAndMeasurements(printerId, previousSet, previousProfile);
    client.Disconnect(printerId);
    std::free(description);
    DSET_destroy(measured);
    DSET_destroy(goal);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(session.GetCalibSetId(printerId), created);
}

// The factory default output profile the temporary profiles are copied
// from.
ambrel::ServerProfile FactoryProfile()
{
    ambrel::ServerProfile factory = OutputProfile("F1", "Factory");
    factory.factoryDefault = true;
    return factory;
}

// A calibration sent again after the profile was installed on server 1 and
// its link refused on server 2: the export keeps the set that server 1's
// profile links, and the next Next installs and links the profile again on
// both servers, so that each links the session's current set; the
// profiles and sets it replaces go.
TEST_F(SavePageTest, ACalibrationSentAgainAfterAPartialInstallIsLinkedAgainEverywhere)
{
    LoadChart();
    SeedServers(2, {FactoryProfile()});
    const wxArrayString ids = CMatchSession::Instance().GetPrinterIds();
    for (const wxString &id : ids)
        SendCalibration(id);
    RefuseColourProperties(2);
    const std::string firstSet1(CMatchSession::Instance().GetCalibSetId(ids[0]).utf8_str());
    StartWizard();
    ASSERT_EQ(page_->GetDescriptionField()->GetValue(), wxT("Glossy"));

    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor(
        [&] { return !messages_.empty() || wizard_->GetCurrentPage() == wizard_->finish; },
        120000));
    guitest::Pump(100);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.Contains(wxT("could not be linked"))) << messages_[0].text;
    ASSERT_EQ(LinksOf(State(Server(1)), "Glossy"), (std::vector<std::string>{firstSet1}));
    ASSERT_EQ(LinksOf(State(Server(2)), "Glossy"), (std::vector<std::string>{"<none>"}));

    // Back through the profiling pages to the calibration summary, whose
    // Next sends the calibration again; then forward to this page.
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->before; }));
    ambrel::ServerState refusing = State(Server(2));
    refusing.faults.failCalls.clear();
    ASSERT_TRUE(ambrel::SeedServer(Server(2), refusing));
    for (const wxString &id : ids)
        SendCalibration(id);
    // Server 1's installed profile still links its set.
    EXPECT_TRUE(State(Server(1)).dataSets.count(firstSet1));
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == page_; }));
    ASSERT_EQ(page_->GetDescriptionField()->GetValue(), wxT("Glossy"));

    messages_.clear();
    ambrel::ClearCallLog();
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor(
        [&] { return !messages_.empty() || wizard_->GetCurrentPage() == wizard_->finish; },
        120000));
    guitest::Pump(100);
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->finish);
    EXPECT_EQ(CallsOf("ICCM_createProfile").size(), 2u) << "installed again on both servers";
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const ambrel::ServerState state = State(Server(i));
        const std::string current(
            CMatchSession::Instance().GetCalibSetId(ids[static_cast<size_t>(i - 1)]).utf8_str());
        EXPECT_EQ(LinksOf(state, "Glossy"), (std::vector<std::string>{current}));
        // Only the current measured and goal sets are left, and no
        // temporary profile.
        std::vector<std::string> sets;
        for (const auto &[name, bytes] : state.dataSets)
            sets.push_back(name);
        EXPECT_EQ(sets, (std::vector<std::string>{current, current + ".GOAL"}));
        EXPECT_EQ(Descriptions(Server(i)), (std::vector<std::string>{"Factory", "Glossy"}));
    }
}

// New measurements after the profile was installed: Next installs the
// profile built from them on every server and removes the one it replaces;
// a removal the server refuses is told and keeps the page, and the next
// Next removes it.
TEST_F(SavePageTest, NewMeasurementsReplaceTheInstalledProfileOnEveryServer)
{
    LoadChart();
    SeedServers(2);
    const std::filesystem::path measured = root_ / "Glossy_Profiling_WithXYZData.it8";
    std::ofstream(measured) << "first measurement";
    wxArrayString measuredFiles;
    measuredFiles.Add(wxString::FromUTF8(measured.string()));
    CMatchSession::Instance().SetRurirezuIT8sMeasured(measuredFiles);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Proof"));
    EXPECT_TRUE(page_->OnLeavePage(true));
    ASSERT_TRUE(messages_.empty()) << messages_.front().text;
    auto ids = [this](int i) {
        std::vector<std::string> out;
        for (const auto &p : State(Server(i)).profiles)
            if (p.descriptions.begin()->second == "Proof")
                out.push_back(p.id);
        return out;
    };
    const std::vector<std::string> first1 = ids(1), first2 = ids(2);
    ASSERT_EQ(first1.size(), 1u);
    ASSERT_EQ(first2.size(), 1u);

    // Measured again (same file, other contents); the server refuses to
    // delete profiles.
    std::ofstream(measured, std::ios::trunc) << "second measurement";
    trellan::Faults faults;
    faults.failDelete = true;
    ASSERT_TRUE(trellan::SetFaults(faults));
    ambrel::ClearCallLog();
    EXPECT_FALSE(page_->OnLeavePage(true));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, wxT("The earlier profile \"Proof\" could not be removed from the "
                                     "Halvo server Server 1.\n\nPress Next to try again."));
    EXPECT_EQ(CallsOf("ICCM_createProfile").size(), 1u);
    EXPECT_EQ(ids(1).size(), 2u);
    EXPECT_EQ(ids(2), first2);

    ASSERT_TRUE(trellan::SetFaults(trellan::Faults()));
    messages_.clear();
    ambrel::ClearCallLog();
    EXPECT_TRUE(page_->OnLeavePage(true));
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    EXPECT_EQ(CallsOf("ICCM_createProfile").size(), 1u) << "server 2 only";
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> now = ids(i);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now, i == 1 ? first1 : first2);
        EXPECT_EQ(LinksOf(State(Server(i)), "Proof"),
                  (std::vector<std::string>{"CalSet" + std::to_string(i)}));
    }
}

// New measurements after the profile was installed, while the printer's
// default output profile or a device link names the installed profile (or
// that cannot be read): the server keeps it beside its replacement. Each
// Next tells the user which profile stays and why and keeps the page; the
// page still knows the profile: once nothing names it, the next Next
// removes it without installing anything again.
TEST_F(SavePageTest, AReplacedProfileTheServerKeepsInUseIsToldAndRemovedLater)
{
    using Change = std::function<void(ambrel::ServerState &, const std::string &earlierId)>;
    struct Case
    {
        const char *what;
        Change use;     // makes the earlier profile one the server keeps
        Change release; // undoes it again
        wxString message;
    };
    const Case cases[] = {
        {"default output profile",
         [](ambrel::ServerState &s, const std::string &id) {
             s.defaultSettings["OUTPUTPROFILE"] = id;
         },
         [](ambrel::ServerState &s, const std::string &) {
             s.defaultSettings["OUTPUTPROFILE"] = "F1";
         },
         wxT("The earlier profile \"Proof\" stays on the Halvo server Server 2: it is the "
             "printer's default output profile.\n\nPress Next to remove it once another "
             "profile is the printer's default output profile.")},
        {"device link",
         [](ambrel::ServerState &s, const std::string &id) {
             ambrel::ServerProfile link = OutputProfile("ICC00001", "Proof Server 2");
             link.type = 5;
             s.profiles.push_back(link);
             s.colourProperties["ICC.DEVICELINK.%ICC00001.SOURCE"] = "%S1";
             s.colourProperties["ICC.DEVICELINK.%ICC00001.OUTPUT"] = "%" + id;
         },
         [](ambrel::ServerState &s, const std::string &) {
             s.colourProperties["ICC.DEVICELINK.%ICC00001.OUTPUT"] = "UNASSIGNED";
         },
         wxT("The earlier profile \"Proof\" stays on the Halvo server Server 2: the device link "
             "\"Proof Server 2\" uses it.\n\nPress Next to remove it once no device link uses "
             "it.")},
        {"unreadable default",
         [](ambrel::ServerState &s, const std::string &) {
             s.faults.failCalls["CLDF_getDefaultValue"] = -13;
         },
         [](ambrel::ServerState &s, const std::string &) { s.faults.failCalls.clear(); },
         wxT("The earlier profile \"Proof\" stays on the Halvo server Server 2: whether the "
             "printer's default output profile or a device link uses it could not be "
             "read.\n\nPress Next to try again.")},
    };
    const std::filesystem::path measured = root_ / "Glossy_Profiling_WithXYZData.it8";
    wxArrayString measuredFiles;
    measuredFiles.Add(wxString::FromUTF8(measured.string()));
    auto change = [this](const Change &how, const std::string &id) {
        ambrel::ServerState state = State(Server(2));
        how(state, id);
        ASSERT_TRUE(ambrel::SeedServer(Server(2), state));
    };
    auto ids = [this](int i) {
        std::vector<std::string> out;
        for (const auto &p : State(Server(i)).profiles)
            if (p.type == 3 && p.descriptions.begin()->second == "Proof")
                out.push_back(p.id);
        return out;
    };
    // The server's default settings and device-link properties.
    auto uses = [](const ambrel::ServerState &state) {
        std::map<std::string, std::string> out = state.defaultSettings;
        for (const auto &[key, value] : state.colourProperties)
            if (key.rfind("ICC.DEVICELINK.", 0) == 0)
                out[key] = value;
        return out;
    };
    auto next = [this] {
        guitest::Click(wizard_->GetNextButton());
        ASSERT_TRUE(guitest::WaitFor(
            [&] { return !messages_.empty() || wizard_->GetCurrentPage() == wizard_->finish; },
            120000));
        guitest::Pump(100);
    };
    LoadChart();
    SeedServers(2, {FactoryProfile()});
    std::ofstream(measured) << "first measurement";
    CMatchSession::Instance().SetRurirezuIT8sMeasured(measuredFiles);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Proof"));
    ASSERT_TRUE(page_->OnLeavePage(true));
    ASSERT_TRUE(messages_.empty()) << messages_.front().text;
    const std::vector<std::string> earlier = ids(2);
    ASSERT_EQ(earlier.size(), 1u);

    // Measured again: the new profile replaces the installed one. Each
    // case's use holds while Next is pressed again.
    std::ofstream(measured, std::ios::trunc) << "second measurement";
    std::vector<std::string> both;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        change(c.use, earlier[0]);
        const ambrel::ServerState before = State(Server(2));
        messages_.clear();
        ASSERT_NO_FATAL_FAILURE(next());
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, c.message);
        EXPECT_TRUE(messages_[0].style & wxICON_WARNING);
        EXPECT_EQ(wizard_->GetCurrentPage(), page_);
        EXPECT_EQ(ids(1).size(), 1u);
        // Server 2 keeps the earlier profile, its link and what names it,
        // beside the new profile linked to the printer's calibration set.
        const std::vector<std::string> now = ids(2);
        ASSERT_EQ(now.size(), 2u);
        EXPECT_EQ(now[0], earlier[0]);
        if (!both.empty()) {
            EXPECT_EQ(now, both) << "installed again";
        }
        both = now;
        EXPECT_EQ(LinksOf(State(Server(2)), "Proof"),
                  (std::vector<std::string>{"CalSet2", "CalSet2"}));
        EXPECT_EQ(uses(State(Server(2))), uses(before));
        change(c.release, earlier[0]);
    }

    // Nothing names it any more: the next Next removes it, and only it.
    messages_.clear();
    ambrel::ClearCallLog();
    ASSERT_NO_FATAL_FAILURE(next());
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->finish);
    EXPECT_TRUE(CallsOf("ICCM_createProfile").empty()) << "installed again";
    EXPECT_EQ(ids(1).size(), 1u);
    EXPECT_EQ(ids(2), (std::vector<std::string>{both[1]}));
    EXPECT_EQ(LinksOf(State(Server(2)), "Proof"), (std::vector<std::string>{"CalSet2"}));
}

// Another description after a refused link: before the new profile goes
// on, the first one is linked on the server that refused its link, so
// that no profile of the page is left on a server without its calibration
// set.
TEST_F(SavePageTest, AnotherDescriptionAfterARefusedLinkLinksTheFirstProfile)
{
    LoadChart();
    SeedServers(2);
    for (int i = 1; i <= 2; ++i) {
        ambrel::ServerState state = State(Server(i));
        state.dataSets["CalSet" + std::to_string(i)] = {1, 2, 3};
        if (i == 2)
            state.faults.failCalls["COLR_setProperty"] = -13;
        ASSERT_TRUE(ambrel::SeedServer(Server(i), state));
    }
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("First"));
    EXPECT_FALSE(page_->OnLeavePage(true));
    ASSERT_EQ(messages_.size(), 1u);
    ASSERT_EQ(LinksOf(State(Server(2)), "First"), (std::vector<std::string>{"<none>"}));

    ambrel::ServerState state = State(Server(2));
    state.faults.failCalls.clear();
    ASSERT_TRUE(ambrel::SeedServer(Server(2), state));
    messages_.clear();
    page_->GetDescriptionField()->SetValue(wxT("Second"));
    EXPECT_TRUE(page_->OnLeavePage(true));
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> set = {"CalSet" + std::to_string(i)};
        EXPECT_EQ(LinksOf(State(Server(i)), "First"), set);
        EXPECT_EQ(LinksOf(State(Server(i)), "Second"), set);
    }
}

// The first profile's link is still refused on the new description's Next:
// the profile is removed from that server (installed there by this page and
// recorded); when its removal is refused as well, the user is told and the
// page stays with nothing of the new description installed.
TEST_F(SavePageTest, AnUnlinkableFirstProfileIsRemovedOrItsRefusalTold)
{
    LoadChart();
    SeedServers(2);
    RefuseColourProperties(2);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("First"));
    EXPECT_FALSE(page_->OnLeavePage(true));
    ASSERT_EQ(messages_.size(), 1u);
    std::string firstId;
    for (const auto &p : State(Server(2)).profiles)
        if (p.descriptions.begin()->second == "First")
            firstId = p.id;
    ASSERT_FALSE(firstId.empty());
    // Only the first profile's link stays refused.
    ambrel::ServerState refusing = State(Server(2));
    refusing.faults.failCalls = {{"COLR_setProperty:ICC.OUTPUT." + firstId + ".MEAS", -13}};
    ASSERT_TRUE(ambrel::SeedServer(Server(2), refusing));

    trellan::Faults faults;
    faults.failDelete = true;
    ASSERT_TRUE(trellan::SetFaults(faults));
    messages_.clear();
    ambrel::ClearCallLog();
    page_->GetDescriptionField()->SetValue(wxT("Second"));
    EXPECT_FALSE(page_->OnLeavePage(true));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              wxT("The profile \"First\" on the Halvo server Server 2 could not be linked to the "
                  "printer's calibration set, nor removed from the server.\n\nPress Next to try "
                  "again."));
    EXPECT_TRUE(messages_[0].style & wxICON_ERROR);
    EXPECT_TRUE(CallsOf("ICCM_createProfile").empty());
    EXPECT_EQ(LinksOf(State(Server(2)), "First"), (std::vector<std::string>{"<none>"}));

    ASSERT_TRUE(trellan::SetFaults(trellan::Faults()));
    messages_.clear();
    EXPECT_TRUE(page_->OnLeavePage(true));
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    EXPECT_EQ(LinksOf(State(Server(1)), "First"), (std::vector<std::string>{"CalSet1"}));
    EXPECT_TRUE(LinksOf(State(Server(2)), "First").empty());
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(LinksOf(State(Server(i)), "Second"),
                  (std::vector<std::string>{"CalSet" + std::to_string(i)}))
            << i;
}

// The page removes the recorded temporary profile of profiling only when it
// is one of the session's own ("<session>_temp<n>"): a profile recorded
// under another name stays on the server.
TEST_F(SavePageTest, OnlyTheSessionsOwnTemporaryProfileIsRemoved)
{
    LoadChart();
    SeedServers(2, {OutputProfile("P7", "Glossy Press")});
    CMatchSession::Instance().SetTempProfile(CMatchSession::Instance().GetPrinterIds()[1],
                                             wxT("Glossy Press"));
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Proof"));
    EXPECT_TRUE(page_->OnLeavePage(true));
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    EXPECT_EQ(Descriptions(Server(1)), (std::vector<std::string>{"Glossy Press", "Proof"}));
    EXPECT_EQ(Descriptions(Server(2)),
              (std::vector<std::string>{"Glossy Press", "Glossy_temp1", "Proof"}));
}

// The comments of the profile written to `path` (empty without them).
std::string ProfileComments(const wxString &path)
{
    ICCProfile *profile = norvane::OpenProfileFromFile(path);
    EXPECT_NE(profile, nullptr) << path;
    if (!profile)
        return "<no profile>";
    char *text = CMM_GetPrivateDescription(profile, nullptr, "UTF8");
    const std::string comments = text ? text : "";
    CMM_FreeMemory(&text);
    CMM_CloseProfile(&profile);
    return comments;
}

TEST_F(SavePageTest, CommentsClearedAfterAFailedInstallLeaveTheRebuiltProfileWithout)
{
    LoadChart();
    SeedServers(2);
    ambrel::ServerState failing = State(Server(2));
    failing.faults.failCreateProfile = true;
    ASSERT_TRUE(ambrel::SeedServer(Server(2), failing));
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("Commented"));
    page_->GetCommentsField()->SetValue(wxT("first try"));
    EXPECT_FALSE(page_->OnLeavePage(true));
    ASSERT_EQ(messages_.size(), 1u);
    const wxString path = CMatchSession::Instance().GetTempProfilePath();
    EXPECT_NE(ProfileComments(path).find("first try"), std::string::npos);

    // The user empties the field and tries again.
    failing = State(Server(2));
    failing.faults.failCreateProfile = false;
    ASSERT_TRUE(ambrel::SeedServer(Server(2), failing));
    page_->GetCommentsField()->SetValue(wxString());
    messages_.clear();
    EXPECT_TRUE(page_->OnLeavePage(true));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(CMatchSession::Instance().GetTempProfilePath(), path);
    EXPECT_EQ(ProfileComments(path), "");
    EXPECT_TRUE(CMatchSession::Instance().GetSavedProfilePath().empty());
    EXPECT_TRUE(Contains(Descriptions(Server(2)), "Commented"));
}

// ---- Uploads of saved profiles -------------------------------------------

class UploadTest : public SavePageTest
{
protected:
    // An sRGB profile of the given version written into the test's folder.
    wxString WriteProfile(const char *name, double version)
    {
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        cmsSetProfileVersion(profile, version);
        const std::string path = (root_ / name).string();
        EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
        cmsCloseProfile(profile);
        return wxString::FromUTF8(path);
    }
};

TEST_F(UploadTest, Version2UsesThePlainUploadThePauseAndTheProfileLookUp)
{
    SeedServers(1);
    StartWizard();
    const wxString id = wxString::FromUTF8(Server(1));
    ASSERT_TRUE(page_->InstallOutputProfile(id, WriteProfile("Two.icc", 2.1), wxT("Server 1")));
    EXPECT_EQ(pauses_, std::vector<int>{2000});
    EXPECT_EQ(CallsOf("ICCM_createProfile3").size(), 0u);
    EXPECT_EQ(CallsOf("ICCM_createProfile").size(), 1u);
    EXPECT_TRUE(Contains(Descriptions(Server(1)), "Two"));
    const std::string log = [&] {
        std::string text;
        std::ifstream in(root_ / "sim/.libraries/Trellan.log");
        std::getline(in, text, '\0');
        return text;
    }();
    EXPECT_NE(log.find("GetProfileFromID(\"" + Server(1) + "\", 3, "), std::string::npos) << log;
}

TEST_F(UploadTest, Version4UsesTheLocalizedUploadWithoutPause)
{
    SeedServers(1);
    StartWizard();
    const wxString id = wxString::FromUTF8(Server(1));
    ASSERT_TRUE(page_->InstallOutputProfile(id, WriteProfile("Four.icc", 4.3), wxT("Server 1")));
    EXPECT_TRUE(pauses_.empty());
    EXPECT_EQ(CallsOf("ICCM_createProfile3").size(), 1u);
    EXPECT_TRUE(Contains(Descriptions(Server(1)), "Four"));
}

TEST_F(UploadTest, ANameTakenOnTheServerIsResolvedWithTheDialog)
{
    SeedServers(1, {OutputProfile("G", "Glossy"), OutputProfile("G1", "Glossy Copy 1")});
    StartWizard();
    const wxString id = wxString::FromUTF8(Server(1));
    const wxString file = WriteProfile("Glossy.icc", 4.3);

    // Cancel: nothing is installed.
    {
        ModalScript<norvane::OverwriteExistingProfileDlg> script;
        script.Then([](norvane::OverwriteExistingProfileDlg *dialog) {
            EXPECT_EQ(dialog->GetDescriptionField()->GetValue(), wxT("Glossy Copy 2"));
            dialog->EndModal(wxID_CANCEL);
        });
        EXPECT_FALSE(page_->InstallOutputProfile(id, file, wxT("Server 1")));
        EXPECT_EQ(script.Remaining(), 0u);
        EXPECT_EQ(Descriptions(Server(1)).size(), 3u);
    }
    // OK on a taken name: the dialog again with a new suggestion; then OK
    // on the suggestion.
    ModalScript<norvane::OverwriteExistingProfileDlg> script;
    script.Then([](norvane::OverwriteExistingProfileDlg *dialog) {
        dialog->GetDescriptionField()->SetValue(wxT("Glossy Copy 1"));
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dialog->GetOkButton());
        dialog->GetOkButton()->GetEventHandler()->ProcessEvent(ok);
    });
    script.Then([](norvane::OverwriteExistingProfileDlg *dialog) {
        EXPECT_EQ(dialog->GetDescriptionField()->GetValue(), wxT("Glossy Copy 2"));
        EXPECT_TRUE(dialog->GetMessage()->GetLabel().StartsWith(wxT("\"Glossy Copy 1\"")));
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dialog->GetOkButton());
        dialog->GetOkButton()->GetEventHandler()->ProcessEvent(ok);
    });
    EXPECT_TRUE(page_->InstallOutputProfile(id, file, wxT("Server 1")));
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_TRUE(Contains(Descriptions(Server(1)), "Glossy Copy 2"));
    EXPECT_EQ(CMatchSession::Instance().GetOutputProfile(id), wxT("Glossy Copy 2"));
}

// ---- The optimiser --------------------------------------------------------

TEST_F(SavePageTest, WithoutTheOptimiserItsMessageShowsAndThePageGoesOn)
{
    LoadChart();
    SeedServers(1);
    norvane::COptimizerLibrary::SetLibraryPath((root_ / "missing.so").string());
    CMatchSession::Instance().SetOptimizeProfile(true);
    StartWizard();
    page_->GetDescriptionField()->SetValue(wxT("NoOptimiser"));
    ASSERT_TRUE(page_->OnLeavePage(true));
    guitest::Pump(50);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, wxT("Could not get the Optimizer library."));
    EXPECT_TRUE(Contains(Descriptions(Server(1)), "NoOptimiser"));
}

// ---- Fields ---------------------------------------------------------------

TEST_F(SavePageTest, CtrlASelectsTheWholeTextOfEachField)
{
    SeedServers(1);
    StartWizard();
    for (norvane::CCustomTextCtrl *field :
         {page_->GetDescriptionField(), page_->GetCommentsField(), page_->GetMediaField()}) {
        field->ChangeValue(wxT("some words here"));
        ASSERT_TRUE(guitest::Focus(field));
        field->SetInsertionPoint(3);
        field->SetSelection(3, 3);
        guitest::Key('A', wxMOD_CONTROL);
        EXPECT_TRUE(guitest::WaitFor([&] { return field->GetStringSelection() == wxT("some words here"); }))
            << field->GetId();
    }
}

// Typing replaces the selection once and then adds each character; the
// description field takes the focus on every change, which must not select
// what was typed so far.
TEST_F(SavePageTest, TypedTextIsKeptWholeInEachField)
{
    SeedServers(1);
    StartWizard();
    for (norvane::CCustomTextCtrl *field :
         {page_->GetDescriptionField(), page_->GetCommentsField(), page_->GetMediaField()}) {
        field->ChangeValue(wxT("Session 1"));
        ASSERT_TRUE(guitest::Focus(field));
        field->SetSelection(-1, -1);
        guitest::Type(wxT("Demo link"));
        EXPECT_TRUE(guitest::WaitFor([&] { return field->GetValue() == wxT("Demo link"); }))
            << field->GetId() << ": " << field->GetValue();
        EXPECT_EQ(wxWindow::FindFocus(), field) << field->GetId();
    }
}

// The description field has the focus with the whole of `shown` selected;
// `typed` replaces it and leaves the page where it is (a space in it
// presses nothing).
void ExpectTypedOver(SaveProfilePage *page, const wxString &shown, const wxString &typed)
{
    ASSERT_NO_FATAL_FAILURE(pagetest::ExpectTypedOver(page->GetDescriptionField(), shown, typed));
    EXPECT_EQ(page->GetWizard()->GetCurrentPage(), page);
}

// Each time the page shows (entered, after a refused name, entered again
// after Back) what the user types goes into the description.
TEST_F(SavePageTest, TheDescriptionTakesTheTypingEachTimeThePageShows)
{
    SeedServers(1, {OutputProfile("T", "Taken Name")});
    StartWizard();
    ASSERT_NO_FATAL_FAILURE(ExpectTypedOver(page_, wxT("Glossy"), wxT("Taken Name")));

    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages_.empty(); }));
    EXPECT_EQ(messages_[0].text, wxT("A profile with this name already exists.\nPlease select another name."));
    ASSERT_NO_FATAL_FAILURE(ExpectTypedOver(page_, wxT("Taken Name"), wxT("Proof run 2")));

    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->before; }));
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == page_; }));
    ASSERT_NO_FATAL_FAILURE(ExpectTypedOver(page_, wxT("Glossy"), wxT("Back again")));
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(SavePageTest, DeviceLinkModeHidesTheMediaFieldAndNamesTheSession)
{
    SeedServers(1);
    CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_DEVICE_LINK);
    CMatchSession::Instance().IncrementSessionCount();
    StartWizard();
    EXPECT_FALSE(page_->GetMediaField()->IsShown());
    EXPECT_FALSE(page_->GetMediaLabel()->IsShown());
    EXPECT_EQ(page_->GetDescriptionField()->GetValue(),
              wxString::Format(wxT("Session %d"), CMatchSession::Instance().GetSessionCount()));
    CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
    page_->OnEnterPage(true);
    EXPECT_TRUE(page_->GetMediaField()->IsShown());
    EXPECT_EQ(page_->GetDescriptionField()->GetValue(), wxT("Glossy"));
}

} // namespace
