// The device-link step of the save-profile page: one link per printer
// along the chain of all printers' output profiles, installed with its
// source profile, older links released and the server defaults set.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <lcms2.h>

#include <wx/textctrl.h>

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_text.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Trellan/trellancontrol.h"
#include "tests/norvane/pages/devicelink/devicelink_fixture.h"

namespace dltest
{
namespace
{

const char *const kNameTaken = "A profile with this name already exists.\nPlease select another name.";

class LinksTest : public DeviceLinkTest
{
protected:
    // Two servers with the output profile "P1" and the source profile
    // "Reference" (a simulation profile); a session as the settings page
    // leaves it, with server 2's output profile another CMYK profile.
    void Prepare()
    {
        SeedServers(2, {Profile("P1", 3, "Press Output"), Profile("S1", 2, "Reference")});
        const std::filesystem::path source = root_ / "source.icc";
        const std::filesystem::path out1 = root_ / "out1.icc";
        const std::filesystem::path out2 = root_ / "out2.icc";
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(kCmykProfile, source, overwrite);
        std::filesystem::copy_file(kCmykProfile, out1, overwrite);
        std::filesystem::copy_file(kOtherCmykProfile, out2, overwrite);
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        session.SetSourceProfileName(wxT("Reference"));
        session.SetSourceProfilePath(source.string());
        wxArrayString paths, ids;
        paths.Add(out1.string());
        paths.Add(out2.string());
        ids.Add(wxT("P1"));
        ids.Add(wxT("P1"));
        session.SetOutputProfilePaths(paths);
        session.SetOutputProfileIds(ids);
        session.SetSourceRenderingIntent(1);
        session.SetOutputRenderingIntent(1);
        session.SetDeviceLinkFlags(0x1);
    }

    void ShowSavePage()
    {
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump(50);
            wizard_ = nullptr;
        }
        StartWizard();
        wizard_->ShowPage(wizard_->save, true);
        guitest::Pump(50);
        wizard_->save->GetDescriptionField()->SetValue(wxT("Proof"));
        wizard_->save->GetCommentsField()->SetValue(wxT("For the press"));
    }

    // The server's links.
    static std::vector<ambrel::ServerProfile> Links(const std::string &server)
    {
        return Profiles(server, 5);
    }
    static std::vector<ambrel::ServerProfile> LinksNamed(const std::string &server,
                                                         const std::string &name)
    {
        std::vector<ambrel::ServerProfile> out;
        for (const ambrel::ServerProfile &link : Links(server))
            if (Description(link) == name)
                out.push_back(link);
        return out;
    }
    // The ids of the links the server's device-link group assigns to the
    // source "S1" and the output "P1".
    static std::set<std::string> PairHolders(const std::string &server)
    {
        std::set<std::string> ids;
        const auto properties = State(server).colourProperties;
        const std::string prefix = "ICC.DEVICELINK.%";
        for (const auto &[key, value] : properties) {
            const auto end = key.rfind(".SOURCE");
            if (key.rfind(prefix, 0) != 0 || end == std::string::npos || value != "%S1")
                continue;
            const std::string id = key.substr(prefix.size(), end - prefix.size());
            const auto output = properties.find(prefix + id + ".OUTPUT");
            if (output != properties.end() && output->second == "%P1")
                ids.insert(id);
        }
        return ids;
    }
    // Server 2 as another workstation left it: its link "ICC00009" of the
    // pair the new links get there, and that pair's defaults of its own.
    void AddOtherStationsLink(const std::string &refusedCall = std::string())
    {
        Update(Server(2), [&](ambrel::ServerState &state) {
            state.profiles.push_back(Profile("ICC00009", 5, "Other Station"));
            state.colourProperties = {{"ICC.DEVICELINK.%ICC00009.SOURCE", "%S1"},
                                      {"ICC.DEVICELINK.%ICC00009.OUTPUT", "%P1"}};
            state.defaultSettings = kOtherDefaults;
            if (!refusedCall.empty())
                state.faults.failCalls[refusedCall] = AMBREL_E_REFUSED;
        });
    }
    static void ClearFaults(const std::string &server)
    {
        Update(server, [](ambrel::ServerState &state) { state.faults.failCalls.clear(); });
    }

    static inline const std::map<std::string, std::string> kOtherDefaults = {
        {"CMYKSIMPROFILE", "S0"}, {"OUTPUTPROFILE", "P0"}};
    static inline const std::map<std::string, std::string> kNewDefaults = {
        {"CMYKSIMPROFILE", "S1"}, {"OUTPUTPROFILE", "P1"}};
    static inline const std::string kRefused =
        "The Halvo server Server 2 refused to set up the device link \"Proof Server 2\".";

    static inline const std::string kOtherCmykProfile =
        "/usr/share/color/icc/ghostscript/default_cmyk.icc";
};

TEST_F(LinksTest, OneLinkPerServerAlongTheChainWithTheServersDefaultsSet)
{
    Prepare();
    // On server 2 the source's description belongs to an output profile.
    Update(Server(2), [](ambrel::ServerState &state) {
        state.profiles = {Profile("P1", 3, "Press Output"), Profile("X1", 3, "Reference")};
    });
    ShowSavePage();
    guitest::SaveScreenshot(wizard_, "devicelink_save_page");
    NextFrom(wizard_->save);
    for (const Message &m : messages_)
        ADD_FAILURE() << m.text;
    EXPECT_TRUE(wizard_->finish->IsShown());

    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    EXPECT_EQ(session.GetDeviceLinkNames(),
              wxArrayString(2, std::vector<wxString>{"Reference", "Reference 1"}.data()));
    EXPECT_EQ(session.GetDeviceLinkDescription(), "Proof");

    // Server 1 reuses its simulation profile, server 2 gets one of its own.
    EXPECT_EQ(Profiles(Server(1), 2).size(), 1u);
    const auto installed = Profiles(Server(2), 2);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(Description(installed[0]), "Reference 1");
    ASSERT_GT(installed[0].bytes.size(), 128u);
    EXPECT_EQ(std::string(installed[0].bytes.begin() + 16, installed[0].bytes.begin() + 20), "CMYK");
    const std::string sourceIds[] = {"S1", installed[0].id};

    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const auto links = Links(Server(k));
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(Description(links[0]), "Proof " + ServerName(k));

        cmsHPROFILE link = cmsOpenProfileFromMem(links[0].bytes.data(),
                                                 static_cast<cmsUInt32Number>(links[0].bytes.size()));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
        EXPECT_EQ(cmsGetColorSpace(link), cmsSigCmykData);
        EXPECT_EQ(cmsGetPCS(link), cmsSigCmykData);
        auto *sequence = static_cast<cmsSEQ *>(cmsReadTag(link, cmsSigProfileSequenceDescTag));
        ASSERT_NE(sequence, nullptr);
        ASSERT_EQ(sequence->n, 4u);
        cmsCloseProfile(link);

        // The comments travel in the link's private description.
        ICCProfile *engineLink = CMM_OpenProfileFromMemory(links[0].bytes.data());
        ASSERT_NE(engineLink, nullptr);
        char *comments = CMM_GetPrivateDescription(engineLink, "en_US", "UTF8");
        ASSERT_NE(comments, nullptr);
        EXPECT_NE(std::string(comments).find("For the press"), std::string::npos) << comments;
        CMM_FreeMemory(&comments);
        CMM_CloseProfile(&engineLink);

        const ambrel::ServerState state = State(Server(k));
        const std::string id = "%" + links[0].id;
        EXPECT_EQ(state.colourProperties.at("ICC.DEVICELINK." + id + ".SOURCE"),
                  "%" + sourceIds[k - 1]);
        EXPECT_EQ(state.colourProperties.at("ICC.DEVICELINK." + id + ".OUTPUT"), "%P1");
        EXPECT_EQ(state.defaultSettings,
                  (std::map<std::string, std::string>{{"CMYKSIMPROFILE", sourceIds[k - 1]},
                                                      {"OUTPUTPROFILE", "P1"}}));
    }
    EXPECT_EQ(ambrel::OpenConnectionCount(), 0);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(LinksTest, ALinkNameTakenOnAnyServerInAnyCaseStopsBeforeAnything)
{
    Prepare();
    Update(Server(2), [](ambrel::ServerState &state) {
        state.profiles.push_back(Profile("ICC00009", 5, "proof SERVER 2"));
    });
    ShowSavePage();
    NextFrom(wizard_->save);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, kNameTaken);
    EXPECT_TRUE(wizard_->save->IsShown());
    EXPECT_TRUE(Calls("ICCM_createProfile").empty());
    EXPECT_TRUE(Calls("ICCM_writeProfile").empty());
    EXPECT_TRUE(Links(Server(1)).empty());
}

TEST_F(LinksTest, ASourceThatCannotBeInstalledShowsTheMessageAndInstallsNothing)
{
    Prepare();
    Update(Server(1), [](ambrel::ServerState &state) {
        state.profiles = {Profile("P1", 3, "Press Output"), Profile("X0", 3, "Reference")};
        for (int i = 1; i <= 99; ++i)
            state.profiles.push_back(
                Profile("X" + std::to_string(i), 3, "Reference " + std::to_string(i)));
    });
    const std::size_t before = State(Server(1)).profiles.size();
    ShowSavePage();
    NextFrom(wizard_->save);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Unable to connect to the Halvo server: " + ServerName(1) + ".");
    EXPECT_TRUE(wizard_->save->IsShown());
    EXPECT_EQ(State(Server(1)).profiles.size(), before);
    EXPECT_TRUE(Links(Server(1)).empty());
    EXPECT_TRUE(Links(Server(2)).empty());
    EXPECT_TRUE(Calls("ICCM_createProfile").empty());
}

TEST_F(LinksTest, AnUnreadableOutputProfileCreatesNothing)
{
    Prepare();
    const std::filesystem::path broken = root_ / "broken.icc";
    std::ofstream(broken) << "not a profile";
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    wxArrayString paths = session.GetOutputProfilePaths();
    paths[1] = broken.string();
    session.SetOutputProfilePaths(paths);
    ShowSavePage();
    NextFrom(wizard_->save);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "ERROR! Profile not created.");
    EXPECT_TRUE(wizard_->save->IsShown());
    EXPECT_TRUE(Links(Server(1)).empty());
    EXPECT_TRUE(Links(Server(2)).empty());
}

// A server that refuses the link: the page stays with server 1's link in
// place, and the next Next completes server 2 only.
TEST_F(LinksTest, ARefusedLinkKeepsTheOthersAndTheNextNextCompletesTheRest)
{
    Prepare();
    Update(Server(2), [](ambrel::ServerState &state) {
        state.faults.failCalls["ICCM_createProfile"] = AMBREL_E_REFUSED;
    });
    ShowSavePage();
    NextFrom(wizard_->save);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Unable to connect to the Halvo server: " + ServerName(2) + ".");
    EXPECT_TRUE(wizard_->save->IsShown());
    EXPECT_EQ(Links(Server(1)).size(), 1u);
    EXPECT_TRUE(Links(Server(2)).empty());

    Update(Server(2), [](ambrel::ServerState &state) { state.faults.failCalls.clear(); });
    messages_.clear();
    ambrel::ClearCallLog();
    NextFrom(wizard_->save);
    for (const Message &m : messages_)
        ADD_FAILURE() << m.text;
    EXPECT_TRUE(wizard_->finish->IsShown());
    EXPECT_EQ(Links(Server(1)).size(), 1u);
    ASSERT_EQ(Links(Server(2)).size(), 1u);
    EXPECT_EQ(Description(Links(Server(2))[0]), "Proof " + ServerName(2));
    // Nothing more went to server 1.
    for (const std::string &line : Calls("KVTM_connectUTF8("))
        EXPECT_EQ(line.find("\"" + Server(1) + "\""), std::string::npos) << line;
    EXPECT_FALSE(Calls("KVTM_connectUTF8(").empty());
}

// A write for server 2's link refused: the refusal is told and the page
// stays, the other workstation's link keeps the pair (older links are
// released only once the new one is complete), and after the fault the
// next Next completes the same name with no second link.
TEST_F(LinksTest, ARefusedWriteIsToldAndTheRetryCompletesTheSameName)
{
    struct Case
    {
        const char *name;
        const char *call;
        bool linkStays; // complete: only the release of the older link was refused
    };
    const Case cases[] = {
        {"the link's properties", "COLR_setProperty", false},
        {"a default", "CLDF_setCurrentKey_setDefaultValue", false},
        {"saving the defaults", "CLDF_saveSettings", false},
        {"reading the older links", "COLR_getProperties", true},
        {"releasing the older link", "COLR_setProperty:ICC.DEVICELINK.%ICC00009.SOURCE", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        AddOtherStationsLink(c.call);
        messages_.clear();
        ShowSavePage();
        NextFrom(wizard_->save);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, kRefused);
        EXPECT_TRUE(wizard_->save->IsShown());
        EXPECT_FALSE(wizard_->finish->IsShown());
        const auto made = LinksNamed(Server(2), "Proof Server 2");
        ASSERT_EQ(made.size(), c.linkStays ? 1u : 0u);
        std::set<std::string> holders = {"ICC00009"};
        if (c.linkStays)
            holders.insert(made[0].id);
        EXPECT_EQ(PairHolders(Server(2)), holders);
        EXPECT_EQ(State(Server(2)).defaultSettings, c.linkStays ? kNewDefaults : kOtherDefaults);
        ASSERT_EQ(Links(Server(1)).size(), 1u);

        ClearFaults(Server(2));
        messages_.clear();
        NextFrom(wizard_->save);
        for (const Message &m : messages_)
            ADD_FAILURE() << m.text;
        EXPECT_TRUE(wizard_->finish->IsShown());
        const auto links = LinksNamed(Server(2), "Proof Server 2");
        ASSERT_EQ(links.size(), 1u);
        if (c.linkStays) {
            EXPECT_EQ(links[0].id, made[0].id);
        }
        EXPECT_EQ(Links(Server(2)).size(), 2u); // the other workstation's and the new one
        EXPECT_EQ(PairHolders(Server(2)), std::set<std::string>{links[0].id});
        EXPECT_EQ(State(Server(2)).colourProperties.at("ICC.DEVICELINK.%ICC00009.SOURCE"),
                  "UNASSIGNED");
        EXPECT_EQ(State(Server(2)).defaultSettings, kNewDefaults);
        EXPECT_EQ(Links(Server(1)).size(), 1u);
    }
}

// A refused link whose removal fails as well is kept by the page: the next
// Next with the same name finishes it; another name removes it first, and
// tells when the server refuses that.
TEST_F(LinksTest, AnUnfinishedLinkThatCouldNotBeRemovedIsFinishedOrRemovedLater)
{
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed" : "same name");
        Prepare();
        AddOtherStationsLink("COLR_setProperty");
        trellan::Faults noDelete;
        noDelete.failDelete = true;
        ASSERT_TRUE(trellan::SetFaults(noDelete));
        messages_.clear();
        ShowSavePage();
        NextFrom(wizard_->save);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, kRefused);
        const auto left = LinksNamed(Server(2), "Proof Server 2");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(PairHolders(Server(2)), std::set<std::string>{"ICC00009"});

        ClearFaults(Server(2));
        messages_.clear();
        if (renamed) {
            wizard_->save->GetDescriptionField()->SetValue(wxT("Proof 2"));
            NextFrom(wizard_->save);
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].text, "The Halvo server Server 2 refused to remove the "
                                         "unfinished device link \"Proof Server 2\".");
            EXPECT_TRUE(wizard_->save->IsShown());
            messages_.clear();
        }
        ASSERT_TRUE(trellan::SetFaults(trellan::Faults()));
        NextFrom(wizard_->save);
        for (const Message &m : messages_)
            ADD_FAILURE() << m.text;
        EXPECT_TRUE(wizard_->finish->IsShown());
        const auto links = LinksNamed(Server(2), renamed ? "Proof 2 Server 2" : "Proof Server 2");
        ASSERT_EQ(links.size(), 1u);
        if (!renamed) {
            EXPECT_EQ(links[0].id, left[0].id);
        }
        EXPECT_EQ(Links(Server(2)).size(), 2u); // no link of the first name is left
        EXPECT_EQ(PairHolders(Server(2)), std::set<std::string>{links[0].id});
    }
}

// Each time the save page shows (entered from the settings page, after a
// refused name, entered again after Back) what the user types goes into
// the description, and the links carry the typed name.
TEST_F(LinksTest, TheDescriptionTakesTheTypingEachTimeThePageShows)
{
    Prepare();
    Update(Server(1), [](ambrel::ServerState &state) {
        state.profiles.push_back(Profile("ICC00009", 5, "Taken Server 1"));
    });
    StartWizard();
    norvane::DeviceLinkSaveProfilePage *save = wizard_->save;
    const auto typedOver = [&](const wxString &shown, const wxString &typed) {
        ASSERT_NO_FATAL_FAILURE(pagetest::ExpectTypedOver(save->GetDescriptionField(), shown, typed));
        EXPECT_EQ(wizard_->GetCurrentPage(), save);
    };
    const wxString counted =
        wxString::Format("Session %d", norvane::CMatchSession::Instance().GetSessionCount());
    wizard_->ShowPage(wizard_->settings, true);
    guitest::Pump(50);
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == save; }));
    ASSERT_NO_FATAL_FAILURE(typedOver(counted, "Taken"));

    NextFrom(save);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, kNameTaken);
    ASSERT_NO_FATAL_FAILURE(typedOver("Taken", "Proof run 2"));

    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->settings; }));
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == save; }));
    ASSERT_NO_FATAL_FAILURE(typedOver(counted, "Proof run 2"));

    NextFrom(save);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(wizard_->finish->IsShown());
    for (int k = 1; k <= 2; ++k) {
        std::vector<std::string> names;
        for (const ambrel::ServerProfile &link : Links(Server(k)))
            names.push_back(Description(link));
        const std::string typed = "Proof run 2 " + ServerName(k);
        EXPECT_EQ(std::count(names.begin(), names.end(), typed), 1) << k;
        EXPECT_EQ(names.size(), k == 1 ? 2u : 1u) << k;
    }
}

// The link's description is checked as an output profile's is: nothing
// usable as a name (blanks alone are not) stops the run before anything is
// installed; characters a file name may not hold are left out of the links'
// names.
TEST_F(LinksTest, TheDescriptionIsCheckedAndMadeSafeAsAnOutputProfilesIs)
{
    const wxString invalid = wxT("Please enter a valid profile name.");
    struct Case
    {
        wxString typed;
        std::string linkBase; // empty: refused
    };
    const Case cases[] = {
        {wxString(), ""},
        {wxT(".."), ""},
        {wxT("*?"), ""},
        {wxT("..icc"), ""},
        {wxT(" "), ""},
        {wxT("    "), ""},
        {wxT("\t"), ""},
        {wxT("../W5/E"), "..W5E"},
        {wxT("Demo"), "Demo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed.utf8_str()));
        Prepare();
        ShowSavePage();
        ambrel::ClearCallLog();
        messages_.clear();
        wizard_->save->GetDescriptionField()->SetValue(c.typed);
        NextFrom(wizard_->save);
        if (c.linkBase.empty()) {
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].text, invalid);
            EXPECT_EQ(messages_[0].caption, wxT("Invalid Profile Name"));
            EXPECT_TRUE(wizard_->save->IsShown());
            EXPECT_TRUE(Calls("KVTM_connect").empty());
            EXPECT_TRUE(Calls("ICCM_createProfile").empty());
            for (int k = 1; k <= 2; ++k)
                EXPECT_TRUE(Links(Server(k)).empty()) << k;
            EXPECT_TRUE(guitest::WaitFor(
                [&] { return wxWindow::FindFocus() == wizard_->save->GetDescriptionField(); }));
            continue;
        }
        for (const Message &m : messages_)
            ADD_FAILURE() << m.text;
        EXPECT_TRUE(wizard_->finish->IsShown());
        for (int k = 1; k <= 2; ++k) {
            const auto links = Links(Server(k));
            ASSERT_EQ(links.size(), 1u) << k;
            EXPECT_EQ(Description(links[0]), c.linkBase + " " + ServerName(k));
        }
        for (const std::string &line : Calls("ICCM_createProfile"))
            EXPECT_EQ(line.find('/'), std::string::npos) << line;
        EXPECT_EQ(norvane::CMatchSession::Instance().GetDeviceLinkDescription(),
                  wxString::FromUTF8(c.linkBase));
    }
}

// A source profile that the server took but whose default it refused is
// told as a refusal that names it, not as a connection failure; the next
// Next, the fault gone, finishes the links with that source.
TEST_F(LinksTest, ARefusedDefaultOfTheInstalledSourceIsToldAsARefusal)
{
    for (const char *call : {"CLDF_setCurrentKey_setDefaultValue", "CLDF_saveSettings"}) {
        SCOPED_TRACE(call);
        Prepare();
        // On server 2 the source's description belongs to an output profile:
        // the source is installed there as "Reference 1".
        Update(Server(2), [&](ambrel::ServerState &state) {
            state.profiles = {Profile("P1", 3, "Press Output"), Profile("X1", 3, "Reference")};
            state.faults.failCalls[call] = AMBREL_E_REFUSED;
        });
        ShowSavePage();
        messages_.clear();
        NextFrom(wizard_->save);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "The Halvo server " + ServerName(2) +
                                         " refused to set up the source profile \"Reference 1\".");
        EXPECT_TRUE(wizard_->save->IsShown());
        EXPECT_TRUE(Links(Server(1)).empty());
        EXPECT_TRUE(Links(Server(2)).empty());
        ASSERT_EQ(Profiles(Server(2), 2).size(), 1u);

        ClearFaults(Server(2));
        messages_.clear();
        NextFrom(wizard_->save);
        for (const Message &m : messages_)
            ADD_FAILURE() << m.text;
        EXPECT_TRUE(wizard_->finish->IsShown());
        const auto sources = Profiles(Server(2), 2);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(State(Server(2)).defaultSettings.at("CMYKSIMPROFILE"), sources[0].id);
        EXPECT_EQ(Links(Server(2)).size(), 1u);
    }
}

// The save page of the next test: input given while it builds the links
// (sent from inside the step, which holds the event loop as the real work
// does) reaches the program only when they are installed.
class BusySavePage : public norvane::DeviceLinkSaveProfilePage
{
public:
    using DeviceLinkSaveProfilePage::DeviceLinkSaveProfilePage;

    bool CreateAndInstallDeviceLinks() override
    {
        if (meanwhile)
            meanwhile();
        return DeviceLinkSaveProfilePage::CreateAndInstallDeviceLinks();
    }

    std::function<void()> meanwhile;
};

// Counts the calls of the wizard's exit routine while it lives.
struct ExitCounter
{
    ExitCounter() : previous(norvane::RurirezuWizard::AppHooks().exitRoutine)
    {
        norvane::RurirezuWizard::AppHooks().exitRoutine = [this] { ++calls; };
    }
    ~ExitCounter() { norvane::RurirezuWizard::AppHooks().exitRoutine = previous; }
    int calls = 0;
    std::function<void()> previous;
};

// A space or Enter typed on, or a second click on Next, while the links
// are built was meant for the save page: it must not press the finish
// page's Next ("Done"), which ends the program.
TEST_F(LinksTest, InputGivenWhileTheLinksAreBuiltDoesNotEndTheProgram)
{
    Prepare();
    ExitCounter exits;
    wizard_ = new DeviceLinkWizard;
    wizard_->makeSave = [](norvane::RurirezuWizard *wizard) { return new BusySavePage(wizard, 8, 7); };
    wizard_->Start();
    auto *save = static_cast<BusySavePage *>(wizard_->save);
    wxButton *next = wizard_->GetNextButton();
    struct Case
    {
        const char *input;
        std::function<void()> give;
    };
    const Case cases[] = {
        {"a space", [] { guitest::QueueKey(' '); }},
        {"Enter", [] { guitest::QueueKey(WXK_RETURN); }},
        {"a second click on Next",
         [next] { guitest::QueueClick(next->GetScreenRect().GetPosition() + next->GetSize() / 2); }},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        wizard_->Show();
        wizard_->ShowPage(save, true);
        guitest::Pump(50);
        save->GetDescriptionField()->SetValue(wxString::Format("Proof %d", ++run));
        save->meanwhile = c.give;
        guitest::Click(next);
        ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->finish; }, 60000));
        guitest::Pump(300);
        EXPECT_EQ(exits.calls, 0);
        EXPECT_TRUE(wizard_->IsShown());
        EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->finish);
        for (const Message &m : messages_)
            ADD_FAILURE() << m.text;
        exits.calls = 0;
    }
}

} // namespace
} // namespace dltest
