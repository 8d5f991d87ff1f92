/*
 * Checks how a help address is built and opened: the language part, the choice between the help
 * site and the test site, the probes that decide whether the computer is online, and the local
 * page that is opened when it is not. The HelpTest fixture replaces the probe, both openers and
 * the message box with lambdas that record what they were given, and its tests read the outcome
 * from those records. The hooks and settings outlive a single test, so TearDown has to reset them.
 * The language tests and the test of the real probe run without the fixture.
 */
#include "common-ui/help.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "common-ui/folders.h"
#include "common-ui/messagebox.h"

namespace fs = std::filesystem;

namespace {

// testSiteSwitchFile keeps its default here, and the test of the lookup beside the program depends
// on that. The host names end in .test, a domain reserved for testing.
const commonui::HelpSettings kSettings = [] {
    commonui::HelpSettings settings;
    settings.helpSite = "https://help.example.test";
    settings.testHelpSite = "https://helptest.example.test";
    settings.makerProbe = "maker.example.test:443";
    settings.publicProbe = "public.example.test:443";
    return settings;
}();

// Runs each test in a scratch working folder with recording hooks: which
// probes were asked, what was opened by which opener, which message boxes
// were shown.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldSettings = commonui::GetHelpSettings();
        commonui::SetHelpSettings(kSettings);
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process use the same name in turn, so each relies on the previous TearDown having
        // removed the folder.
        m_folder = fs::temp_directory_path() / ("quillar-help-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        m_oldFolder = fs::current_path();
        fs::current_path(m_folder);
        commonui::SetHelpProbe([this](const wxString &address) {
            probed.push_back(std::string(address.utf8_str()));
            // Every address other than the maker's is answered with publicUp. The flags are read
            // when the probe is called, so a test can change them after SetUp.
            return address == kSettings.makerProbe ? makerUp : publicUp;
        });
        // Both openers write to the same list, and the prefix "browser" or "file" tells which was
        // used. What they return stands for the success of the opening.
        commonui::SetHelpBrowserOpener([this](const wxString &target) {
            opened.push_back("browser " + std::string(target.utf8_str()));
            return openerWorks;
        });
        commonui::SetHelpFileOpener([this](const wxString &target) {
            opened.push_back("file " + std::string(target.utf8_str()));
            return openerWorks;
        });
        // Answers wxOK at once, so no dialog waits for a user. Help messages are expected to have
        // no parent window, which is checked for each one.
        commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages.push_back(std::string(text.utf8_str()) + " | " +
                                   std::string(caption.utf8_str()));
                styles.push_back(style);
                EXPECT_EQ(parent, nullptr);
                return wxOK;
            });
    }
    void TearDown() override
    {
        // The lambdas hold a pointer to this fixture, which is destroyed after the test. Empty
        // functions remove them before that happens.
        commonui::SetHelpProbe({});
        commonui::SetHelpBrowserOpener({});
        commonui::SetHelpFileOpener({});
        commonui::SetMessageBoxHandler({});
        commonui::SetHelpSettings(m_oldSettings);
        // The process has to leave the scratch folder before the folder is removed.
        fs::current_path(m_oldFolder);
        std::error_code error;
        // With the error_code argument a failed removal does not throw out of TearDown.
        fs::remove_all(m_folder, error);
    }

    bool makerUp = true, publicUp = true, openerWorks = true;
    std::vector<std::string> probed, opened, messages;
    std::vector<long> styles;
    fs::path m_folder; // the working folder of the case

private:
    commonui::HelpSettings m_oldSettings;
    fs::path m_oldFolder;
};

// Only the language at the start of the name counts, so de_CH gives "de-de" and pt_PT gives
// "pt-br". A language without help of its own, an empty name and "C" all fall back on "en-us".
TEST(HelpLanguage, CanonicalNamesMapByTheirBeginning)
{
    const struct
    {
        const char *canonical, *code;
    } cases[] = {
        {"de_DE", "de-de"}, {"de_CH", "de-de"}, {"fr_CA", "fr-fr"}, {"fr_FR", "fr-fr"},
        {"es_MX", "es-es"}, {"it_IT", "it-it"}, {"ja_JP", "ja-jp"}, {"pt_PT", "pt-br"},
        {"pt_BR", "pt-br"}, {"nl_BE", "nl-nl"}, {"zh_TW", "zh-cn"}, {"en_GB", "en-us"},
        {"en_US", "en-us"}, {"sv_SE", "en-us"}, {"", "en-us"},       {"C", "en-us"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.canonical);
        EXPECT_EQ(commonui::GetHelpLanguageCodeFor(c.canonical, false), c.code);
        // With true the path of the help viewer is added. It ends in "href=", so a page name can
        // follow directly.
        EXPECT_EQ(commonui::GetHelpLanguageCodeFor(c.canonical, true),
                  wxString(c.code) + "/wwhelp/wwhimpl/js/html/wwhelp.htm?href=");
    }
}

TEST(HelpLanguage, FollowsTheCurrentLocale)
{
    {
        wxLogNull quiet; // the C library may lack the locale; the name still counts
        wxLocale german;
        german.Init(wxLANGUAGE_GERMAN, wxLOCALE_DONT_LOAD_DEFAULT);
        // Init makes the new locale the current one, so the code under test sees it without being
        // handed anything. Portuguese is set on top of German to show that the latest one counts.
        ASSERT_EQ(wxGetLocale(), &german);
        ASSERT_TRUE(german.GetCanonicalName().StartsWith("de"));
        EXPECT_EQ(commonui::GetHelpLanguageCode(false), "de-de");
        wxLocale portuguese;
        portuguese.Init(wxLANGUAGE_PORTUGUESE, wxLOCALE_DONT_LOAD_DEFAULT);
        ASSERT_EQ(wxGetLocale(), &portuguese);
        EXPECT_EQ(commonui::GetHelpLanguageCode(false), "pt-br");
    }
    // The block above destroyed the locales in reverse order, each bringing back the one before
    // it, so none is current now. English is the answer in that state.
    ASSERT_EQ(wxGetLocale(), nullptr);
    EXPECT_EQ(commonui::GetHelpLanguageCode(false), "en-us");
}

TEST_F(HelpTest, GermanTopicAddressOnTheHelpSite)
{
    wxLogNull quiet;
    wxLocale german;
    german.Init(wxLANGUAGE_GERMAN, wxLOCALE_DONT_LOAD_DEFAULT);
    ASSERT_EQ(wxGetLocale(), &german);
    // The three parts are joined without separators: the base address ends in a slash and the
    // language part in "href=".
    const wxString address = commonui::GetHelpBaseUrl() + commonui::GetHelpLanguageCode(true) +
                             "MeasurePatchesTR220.html";
    EXPECT_EQ(address, "https://help.example.test/lmr/4.5/de-de/wwhelp/wwhimpl/js/html/"
                       "wwhelp.htm?href=MeasurePatchesTR220.html");
    // Both probes answer true by default, so the address goes to the browser unchanged and no
    // message appears.
    commonui::OpenOnlineHelp(address);
    EXPECT_EQ(opened, (std::vector<std::string>{"browser " + std::string(address.utf8_str())}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(HelpTest, UpdateFileSwitchesToTheTestSiteOnTheNextCall)
{
    commonui::HelpSettings settings = kSettings;
    settings.testSiteSwitchFile = wxString::FromUTF8((m_folder / "program" / "update.txt").c_str());
    commonui::SetHelpSettings(settings);
    fs::create_directories(m_folder / "program");
    const fs::path file = m_folder / "program" / "update.txt";
    EXPECT_EQ(commonui::GetHelpBaseUrl(), "https://help.example.test/lmr/4.5/");
    // The temporary stream is closed at the end of this statement, so the file exists for the next
    // call. The address is asked for before, during and after the life of the file, which shows
    // that the answer is not remembered.
    std::ofstream(file) << "x";
    EXPECT_EQ(commonui::GetHelpBaseUrl(), "https://helptest.example.test/lmr/4.5/");
    fs::remove(file);
    EXPECT_EQ(commonui::GetHelpBaseUrl(), "https://help.example.test/lmr/4.5/");
    // A folder of that name is not the switch file.
    fs::create_directory(file);
    EXPECT_EQ(commonui::GetHelpBaseUrl(), "https://help.example.test/lmr/4.5/");
}

TEST_F(HelpTest, UpdateFileIsLookedUpBesideTheProgramNotInTheWorkingFolder)
{
    // By default beside the program, as the pointer page is, whatever the
    // working folder (for a program the print server starts, wherever that
    // server runs).
    EXPECT_EQ(commonui::GetHelpTestSiteSwitchPath(), commonui::GetProgramFolder() + "update.txt");
    // An update.txt beside the test program would select the test site whatever the working folder
    // holds, so the check below would prove nothing.
    ASSERT_FALSE(fs::exists(std::string(commonui::GetHelpTestSiteSwitchPath().utf8_str())));
    // The relative name lands in m_folder because SetUp made that the current folder.
    std::ofstream("update.txt") << "x"; // in the working folder
    ASSERT_TRUE(fs::exists(m_folder / "update.txt"));
    EXPECT_EQ(commonui::GetHelpBaseUrl(), "https://help.example.test/lmr/4.5/");
}

// The maker's site is asked first, and the public site only when that fails. The expected probe
// lists show this: the first row has one entry, the others two.
TEST_F(HelpTest, OnlineWhenEitherProbeConnects)
{
    const struct
    {
        bool maker, publicSite;
        std::vector<std::string> probes;
        bool online;
    } cases[] = {
        {true, false, {"maker.example.test:443"}, true},
        {false, true, {"maker.example.test:443", "public.example.test:443"}, true},
        {false, false, {"maker.example.test:443", "public.example.test:443"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.maker) + std::to_string(c.publicSite));
        makerUp = c.maker;
        publicUp = c.publicSite;
        // The list grows with each call, so it is emptied for each row.
        probed.clear();
        EXPECT_EQ(commonui::IsHelpSiteReachable(), c.online);
        EXPECT_EQ(probed, c.probes);
    }
}

// The pointer page lies beside the test program, shared by all its cases:
// every case that depends on it lives in this one test.
TEST_F(HelpTest, OfflineOpensThePointerPageOrReportsTheFailure)
{
    const fs::path page = std::string(commonui::GetHelpPointerPagePath().utf8_str());
    EXPECT_EQ(page, fs::path(std::string(commonui::GetProgramFolder().utf8_str())) / "Help" /
                        "Help_Pointer_Page.html");
    makerUp = publicUp = false;
    std::error_code error;
    // The page lies outside the scratch folder, so TearDown does not remove it. One left by an
    // interrupted run is deleted here, and with the error_code argument an absent file is no
    // failure.
    fs::remove(page, error);

    // Offline without the page: nothing is opened, the failure is shown.
    commonui::OpenOnlineHelp("https://help.example.test/lmr/4.5/en-us/x.html");
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(messages, (std::vector<std::string>{"Failed to open the URL | Error"}));
    // Masked so that the box may carry further style flags. The message list was asserted to have
    // one entry, so styles[0] exists.
    EXPECT_EQ(styles[0] & (wxOK | wxICON_ERROR), wxOK | wxICON_ERROR);

    // Offline with the page: the local page instead of the address.
    fs::create_directories(page.parent_path());
    std::ofstream(page) << "<html></html>";
    messages.clear();
    commonui::OpenOnlineHelp("https://help.example.test/lmr/4.5/en-us/x.html");
    EXPECT_EQ(opened, (std::vector<std::string>{"file " + page.string()}));
    EXPECT_TRUE(messages.empty());

    // A failing opener of the local page is reported too.
    openerWorks = false;
    opened.clear();
    commonui::OpenOnlineHelp("https://help.example.test/lmr/4.5/en-us/x.html");
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(messages, (std::vector<std::string>{"Failed to open the URL | Error"}));
    fs::remove(page, error);
}

TEST_F(HelpTest, FailingBrowserIsReported)
{
    openerWorks = false;
    makerUp = false; // the public site alone still counts as online
    commonui::OpenOnlineHelp("https://help.example.test/lmr/4.5/en-us/y.html");
    // The single entry shows that a failing browser does not lead to the local page: that one is
    // for being offline.
    EXPECT_EQ(opened,
              (std::vector<std::string>{"browser https://help.example.test/lmr/4.5/en-us/y.html"}));
    EXPECT_EQ(messages, (std::vector<std::string>{"Failed to open the URL | Error"}));
}

// The real probe, against a listening and a closed port of this computer.
TEST(HelpProbe, ConnectsOnlyWhereSomethingListens)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, so the system picks a free one at bind. getsockname reads it back to
    // build the address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // Nothing calls accept: the kernel completes connections to a listening socket by itself, and
    // that is enough for the probe.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const wxString open = wxString::Format("127.0.0.1:%d", ntohs(address.sin_port));
    EXPECT_TRUE(commonui::ProbeTcpConnection(open, 2000));
    ::close(listener); // the port is closed now
    EXPECT_FALSE(commonui::ProbeTcpConnection(open, 2000));
    // These have no text, no port separator, no host or no port number, and each must be refused.
    for (const char *bad : {"", "127.0.0.1", ":80", "127.0.0.1:"})
        EXPECT_FALSE(commonui::ProbeTcpConnection(bad, 500)) << bad;
}

} // namespace
