/*
 * Covers CHelpToolDlg: which help file it derives from module title, topic and system language,
 * whether it reports that file and the alternate one as found, and which keys and buttons end it.
 * Expected paths have the form program folder, Documentation, language, Help, module folder, file.
 * Tests that depend on one language install it with SystemLocale before building the dialog; the
 * others ask for the current language and build their expectation from it. Modal tests go through
 * RunModal, which plays a scripted step while ShowModal() blocks.
 */
#include "common-ui/helptooldlg.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include "common-ui/folders.h"
#include "tests/support/guitest.h"

namespace fs = std::filesystem;

using commonui::CHelpToolDlg;
using commonui::HelpToolTextCtrl;

namespace {

constexpr long kStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// The operating system's language of this test process: the C library
// locale `name` (e.g. "de_DE") compiled into a private folder (LOCPATH) and
// named by the locale variables, all restored afterwards.
class SystemLocale
{
public:
    explicit SystemLocale(const std::string &name)
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ("quillar-helptool-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        // With --no-archive the locale is written as a plain folder instead of into the system's
        // archive. For "de_DE" that folder is de_DE.UTF-8 below m_folder, where the C library
        // finds it through LOCPATH under the name set in the variables below.
        const std::string command = "localedef -i " + name + " -f UTF-8 --no-archive '" +
                                    (m_folder / (name + ".UTF-8")).string() + "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        (void)rc; // localedef may warn and still write the locale
        for (const char *variable : kVariables) {
            const char *old = std::getenv(variable);
            // Copies the value, because the pointer from getenv may become invalid with the setenv
            // calls that follow. The flag tells a variable that was unset from one that was set
            // but empty.
            m_old.emplace_back(old != nullptr, old != nullptr ? old : "");
        }
        setenv("LOCPATH", m_folder.c_str(), 1);
        // All of them get the same value, so it does not matter which one a lookup consults first.
        for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
            setenv(variable, (name + ".UTF-8").c_str(), 1);
    }
    ~SystemLocale()
    {
        // Entry i of m_old belongs to entry i of kVariables, because the constructor saved them in
        // that order. A variable that did not exist before is removed rather than set to an empty
        // string.
        for (size_t i = 0; i < std::size(kVariables); ++i) {
            if (m_old[i].first)
                setenv(kVariables[i], m_old[i].second.c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
        std::error_code error;
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        fs::remove_all(m_folder, error);
    }

private:
    // Every variable the constructor sets has to be listed here, or its old value would not come
    // back.
    static constexpr const char *kVariables[] = {"LOCPATH", "LC_ALL", "LC_MESSAGES", "LANG",
                                                 "LANGUAGE"};
    fs::path m_folder;
    std::vector<std::pair<bool, std::string>> m_old;
};

fs::path ProgramFolder()
{
    return std::string(commonui::GetProgramFolder().utf8_str());
}

std::string Text(const wxString &text)
{
    return std::string(text.utf8_str());
}

TEST(HelpToolDlg, LanguageFoldersOfBaseLanguagesOnly)
{
    // A language counts in its plain form and in that of its home country: German and German
    // (Germany) give "de", while the Austrian and Swiss variants fall back to "en". Portuguese
    // follows the same rule, with Portugal giving "pt" and Brazil "en". Languages without a
    // folder, such as Swedish, and the unknown and default codes also end at "en".
    const struct
    {
        int language;
        const char *folder;
    } cases[] = {
        {wxLANGUAGE_DUTCH, "nl"},           {wxLANGUAGE_FRENCH, "fr"},
        {wxLANGUAGE_GERMAN, "de"},          {wxLANGUAGE_ITALIAN, "it"},
        {wxLANGUAGE_GERMAN_GERMANY, "de"},  {wxLANGUAGE_FRENCH_FRANCE, "fr"},
        {wxLANGUAGE_SPANISH_SPAIN, "es"},   {wxLANGUAGE_PORTUGUESE_PORTUGAL, "pt"},
        {wxLANGUAGE_GERMAN_AUSTRIAN, "en"}, {wxLANGUAGE_SPANISH_MEXICAN, "en"},
        {wxLANGUAGE_JAPANESE, "ja"},        {wxLANGUAGE_PORTUGUESE, "pt"},
        {wxLANGUAGE_SPANISH, "es"},         {wxLANGUAGE_FRENCH_CANADIAN, "en"},
        {wxLANGUAGE_GERMAN_SWISS, "en"},    {wxLANGUAGE_PORTUGUESE_BRAZILIAN, "en"},
        {wxLANGUAGE_DUTCH_BELGIAN, "en"},   {wxLANGUAGE_ENGLISH_US, "en"},
        {wxLANGUAGE_SWEDISH, "en"},         {wxLANGUAGE_UNKNOWN, "en"},
        {wxLANGUAGE_DEFAULT, "en"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(CHelpToolDlg::GetHelpLanguageFolderFor(c.language), c.folder);
    }
}

TEST(HelpToolDlg, MerisolOnAGermanSystem)
{
    // Declared before the dialog, so the language is in place when the dialog is built and is
    // restored only after the dialog is gone.
    SystemLocale german("de_DE");
    // Stops the test when the locale could not be built or did not take effect; the paths below
    // would then say nothing about German.
    ASSERT_EQ(wxLocale::GetSystemLanguage(), wxLANGUAGE_GERMAN_GERMANY);
    CHelpToolDlg dlg("Halvo Merisol", "SelectPrinters", nullptr, wxID_ANY,
                     "Halvo Contextual Help Tool", wxDefaultPosition, wxSize(625, 200), kStyle);
    EXPECT_EQ(dlg.GetModuleName(), "Halvo Merisol");
    EXPECT_EQ(dlg.GetHelpFile(), "SelectPrinters.html");
    EXPECT_EQ(dlg.GetHelpLanguageFolder(), "de");
    const fs::path expected =
        ProgramFolder() / "Documentation" / "de" / "Help" / "DeviceLink" / "SelectPrinters.html";
    EXPECT_EQ(Text(dlg.GetPathField()->GetValue()), expected.string());
    // Any topic can be resolved against the dialog's module and language; the missing ".html" is
    // added here too.
    EXPECT_EQ(Text(dlg.GetHelpFilePath("Other")),
              (ProgramFolder() / "Documentation/de/Help/DeviceLink/Other.html").string());
    EXPECT_EQ(dlg.GetPreferredField()->GetValue(), "SelectPrinters.html");
    // The alternate page does not depend on the topic passed to the constructor.
    EXPECT_EQ(dlg.GetAlternateField()->GetValue(), "AlternateHelp.html");
    EXPECT_TRUE(dlg.GetPathField()->HasFlag(wxTE_READONLY));
    EXPECT_EQ(dlg.GetOkButton()->GetId(), wxID_OK);
    EXPECT_EQ(dlg.GetTitle(), "Halvo Contextual Help Tool");
}

TEST(HelpToolDlg, FrenchCanadianUsesEnglish)
{
    SystemLocale canadian("fr_CA");
    ASSERT_EQ(wxLocale::GetSystemLanguage(), wxLANGUAGE_FRENCH_CANADIAN);
    CHelpToolDlg dlg("Halvo Dravok", "Page", nullptr, wxID_ANY, "T", wxDefaultPosition,
                     wxSize(625, 200), kStyle);
    EXPECT_EQ(dlg.GetHelpLanguageFolder(), "en");
    EXPECT_EQ(Text(dlg.GetPathField()->GetValue()),
              (ProgramFolder() / "Documentation/en/Help/Printer/Page.html").string());
}

TEST(HelpToolDlg, ModuleFoldersAndHtmlNames)
{
    // Taken from the running system, so the expected paths hold whatever language the tests run
    // under.
    const std::string language = Text(CHelpToolDlg::GetHelpLanguageFolderFor(
        wxLocale::GetSystemLanguage()));
    const fs::path root = ProgramFolder() / "Documentation" / language / "Help";
    // The suffix is added only when the name does not contain ".html" anywhere. "Page.html#part"
    // and "a.htmlx" therefore stay as they are, while "Page.htm" becomes "Page.htm.html". The two
    // Lumora titles have no module folder, so their pages lie directly in Help.
    const struct
    {
        const char *module, *file, *path;
    } cases[] = {
        {"Halvo Lumora 4", "Page", "Page.html"},
        {"Halvo Lumora Updater", "Page.html", "Page.html"},
        {"Halvo Brokka", "Page.html#part", "Editor/Page.html#part"},
        {"Halvo Quessel", "Page.htm", "Inspector/Page.htm.html"},
        {"Halvo Dravok", "a.htmlx", "Printer/a.htmlx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.module + std::string(" ") + c.file);
        CHelpToolDlg dlg(c.module, c.file, nullptr, wxID_ANY, "T", wxDefaultPosition,
                         wxSize(625, 200), kStyle);
        EXPECT_EQ(Text(dlg.GetPathField()->GetValue()), (root / c.path).string());
    }
    // A module outside the table: the program folder alone, nothing found.
    CHelpToolDlg own("Halvo Norvane", "Norvane", nullptr, wxID_ANY, "T", wxDefaultPosition,
                     wxSize(625, 200), kStyle);
    EXPECT_EQ(own.GetPathField()->GetValue(), commonui::GetProgramFolder());
    EXPECT_EQ(own.GetPreferredStatus()->GetLabel(), "Not Found!");
    EXPECT_EQ(own.GetAlternateStatus()->GetLabel(), "Not Found!");
}

// The fixture files lie below the test program's folder, shared by its
// cases: every case that creates them lives in this one test.
TEST(HelpToolDlg, StatusesFollowTheFiles)
{
    const std::string language = Text(CHelpToolDlg::GetHelpLanguageFolderFor(
        wxLocale::GetSystemLanguage()));
    const fs::path folder = ProgramFolder() / "Documentation" / language / "Help/Editor";
    fs::create_directories(folder);
    const fs::path preferred = folder / "StatusTopic.html";
    const fs::path alternate = folder / "AlternateHelp.html";
    std::error_code error;
    // Clears what an interrupted earlier run may have left, since the first check expects neither
    // file.
    fs::remove(preferred, error);
    fs::remove(alternate, error);

    // Builds a new dialog on each call, so the labels describe the files as they are at that
    // moment.
    const auto statuses = [] {
        CHelpToolDlg dlg("Halvo Brokka", "StatusTopic", nullptr, wxID_ANY, "T",
                         wxDefaultPosition, wxSize(625, 200), kStyle);
        return Text(dlg.GetPreferredStatus()->GetLabel()) + " / " +
               Text(dlg.GetAlternateStatus()->GetLabel());
    };
    EXPECT_EQ(statuses(), "Not Found! / Not Found!");
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the next dialog looks for it.
    std::ofstream(preferred) << "<html></html>";
    EXPECT_EQ(statuses(), "Found! / Not Found!");
    std::ofstream(alternate) << "<html></html>";
    EXPECT_EQ(statuses(), "Found! / Found!");
    fs::remove(preferred);
    EXPECT_EQ(statuses(), "Not Found! / Found!");
    // A folder of the file's name is not the file.
    fs::create_directory(preferred);
    EXPECT_EQ(statuses(), "Not Found! / Found!");
    // Removes the folder just as it would a file, because it is empty.
    fs::remove(preferred);
    fs::remove(alternate);
}

// Scripts the modal run: `step` runs while the dialog is up; should the
// dialog still be up afterwards, it is ended with -1 so a failure cannot
// hang the test.
int RunModal(CHelpToolDlg &dlg, const std::function<void()> &step)
{
    // Queued before ShowModal() blocks. Capturing by reference works because this function does
    // not return until the modal run is over.
    guitest::Later([&] {
        step();
        // Leaves the dialog time to act on keys or clicks sent by the step before it is ended by
        // force.
        guitest::WaitFor([&] { return !dlg.IsModal(); }, 3000);
        if (dlg.IsModal())
            dlg.EndModal(-1);
    });
    return dlg.ShowModal();
}

TEST(HelpToolDlg, EnterAndEscapeInAnyFieldEndTheDialog)
{
    const struct
    {
        int field; // 0 preferred, 1 alternate, 2 path
        int key;
        // 5100 is wxID_OK and 5101 is wxID_CANCEL. The path field is read-only but has to react to
        // the keys like the others.
        int result;
    } cases[] = {
        {0, WXK_RETURN, 5100}, {1, WXK_RETURN, 5100},       {2, WXK_RETURN, 5100},
        {0, WXK_ESCAPE, 5101}, {2, WXK_ESCAPE, 5101},       {1, WXK_NUMPAD_ENTER, 5100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + std::to_string(c.key));
        CHelpToolDlg dlg("Halvo Merisol", "Keys", nullptr, wxID_ANY, "T", wxDefaultPosition,
                         wxSize(625, 200), kStyle);
        // The order must match the numbering of Case field values: 0 preferred, 1 alternate, 2
        // path.
        HelpToolTextCtrl *fields[] = {dlg.GetPreferredField(), dlg.GetAlternateField(),
                                      dlg.GetPathField()};
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               // A failed ASSERT leaves only this lambda. RunModal then ends the
                               // dialog with -1, so the comparison of the result fails as well.
                               ASSERT_TRUE(guitest::Focus(fields[c.field]));
                               guitest::Key(c.key);
                           }),
                  c.result);
    }
}

TEST(HelpToolDlg, OtherKeysDoNothingAndCtrlASelectsAll)
{
    CHelpToolDlg dlg("Halvo Merisol", "Keys", nullptr, wxID_ANY, "T", wxDefaultPosition,
                     wxSize(625, 200), kStyle);
    HelpToolTextCtrl *field = dlg.GetPreferredField();
    const wxString value = field->GetValue();
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           ASSERT_TRUE(guitest::Focus(field));
                           // Starts at the front, where a working right arrow would visibly move
                           // the caret to 1 and then 2.
                           field->SetInsertionPoint(0);
                           guitest::Key(WXK_RIGHT);
                           guitest::Key(WXK_RIGHT);
                           guitest::Type("x");
                           // That nothing happens cannot be waited for, so the keys get a fixed
                           // time to arrive before the field is checked.
                           guitest::Pump(100);
                           EXPECT_EQ(field->GetInsertionPoint(), 0); // arrows do nothing
                           EXPECT_EQ(field->GetValue(), value);
                           EXPECT_TRUE(dlg.IsModal());
                           guitest::Key('A', wxMOD_CONTROL);
                           // Selecting everything is the one key command besides Enter and Escape
                           // that this test expects to work in the field.
                           EXPECT_TRUE(guitest::WaitFor(
                               [&] { return field->GetStringSelection() == value; }, 2000));
                           guitest::Key(WXK_ESCAPE);
                       }),
              wxID_CANCEL);
}

TEST(HelpToolDlg, OkButtonIsTheDefaultAndEndsWithOk)
{
    CHelpToolDlg dlg("Halvo Merisol", "Keys", nullptr, wxID_ANY, "T", wxDefaultPosition,
                     wxSize(625, 200), kStyle);
    // Being the default item is checked apart from the focus, which can only be observed once the
    // dialog is up.
    EXPECT_EQ(dlg.GetDefaultItem(), dlg.GetOkButton());
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           guitest::Pump(100);
                           guitest::SaveScreenshot(&dlg, "helptooldlg");
                           // The OK button has the focus.
                           EXPECT_TRUE(guitest::WaitFor(
                               [&] { return wxWindow::FindFocus() == dlg.GetOkButton(); }));
                           guitest::Click(dlg.GetOkButton());
                       }),
              wxID_OK);
    // Both checks rely on wx's own class information, which the dialog has to declare; the
    // registered name carries no namespace.
    EXPECT_TRUE(wxDynamicCast(&dlg, CHelpToolDlg) != nullptr);
    EXPECT_EQ(dlg.GetClassInfo()->GetClassName(), wxString("CHelpToolDlg"));
}

} // namespace
