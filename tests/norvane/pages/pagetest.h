// Scaffolding shared by the wizard page tests: a private folder per test
// with the environment pointing into it, the server client's settings, a
// per-test prefix for server names, captured message boxes, and a wizard
// of three pages around the page under test.
#pragma once

#include <stdlib.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/string.h>
#include <wx/textctrl.h>

#include "common-ui/messagebox.h"
#include "norvane/core/serverclient.h"
#include "norvane/patches/patchsets.h"
#include "norvane/wizard/rurirezupage.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "tests/support/datarows.h"
#include "tests/support/guitest.h"
#include "tests/support/write_faults.h"

namespace pagetest
{

// The 234-patch profiling chart as a target file at `path` (CMYK in
// percent, nine strips): its measurements make a profile.
inline bool WriteProfilingTarget(const std::filesystem::path &path)
{
    const norvane::TargetPatchTable table = norvane::GetTargetPatchTable(norvane::TargetPatchSet::Patches234);
    std::ofstream out(path);
    out << "CGATS.17\nORIGINATOR \"test\"\nNumberOfStrips 9\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\n"
           "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\nNUMBER_OF_SETS "
        << table.count << "\nBEGIN_DATA\n";
    for (int j = 0; j < table.count; ++j)
        out << j + 1 << ' ' << table.rows[j].value[0] << ' ' << table.rows[j].value[1] << ' '
            << table.rows[j].value[2] << ' ' << table.rows[j].value[3] << '\n';
    out << "END_DATA\n";
    return static_cast<bool>(out);
}

// The data rows of the measurement file at `path` (each with its line
// end) passed through `change`, the rest of the file kept: as a module that
// writes its strips in another order would write them.
inline void RewriteRows(const std::string &path, const std::function<void(std::vector<std::string> &)> &change)
{
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::optional<std::string> out = testsupport::WithDataRowsChanged(text, change);
    ASSERT_TRUE(out.has_value()) << path;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *out;
}

// A message box the page showed.
struct Message
{
    wxString text;
    wxString caption;
    long style = 0;
    wxWindow *parent = nullptr;
};

// A temporary folder "/tmp/norvane-<tag>-XXXXXX" with the folders asked
// for; HOME, XDG_CONFIG_HOME, TMPDIR and HALVO_SIM_ROOT point at its
// "home", "config", "tmp" and "sim". Destroy (or the destructor) puts the
// environment back and removes the folder.
class ScratchWorld
{
public:
    ~ScratchWorld() { Destroy(); }

    bool Create(const std::string &tag,
                std::initializer_list<const char *> folders = {"home", "config", "tmp",
                                                               "sim/.libraries"})
    {
        std::string pattern = "/tmp/norvane-" + tag + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        root_ = pattern;
        for (const char *folder : folders)
            std::filesystem::create_directories(root_ / folder);
        SetEnv("HOME", root_ / "home");
        SetEnv("XDG_CONFIG_HOME", root_ / "config");
        SetEnv("TMPDIR", root_ / "tmp");
        SetEnv("HALVO_SIM_ROOT", root_ / "sim");
        return true;
    }

    // The server client's settings: the test's client credential and the
    // internal address 10.0.0.1.
    static bool WriteServerSettings(const std::string &credential)
    {
        norvane::ServerClientSettings settings;
        settings.clientCredential = credential;
        settings.internalAddress = "10.0.0.1";
        return norvane::WriteServerClientSettings(settings);
    }

    void SetEnv(const std::string &name, const std::filesystem::path &value)
    {
        const char *old = getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void Destroy()
    {
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
            root_.clear();
        }
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        saved_.clear();
    }

    const std::filesystem::path &Root() const { return root_; }

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The running test's name with every character but letters and digits
// replaced by '_': server names of their own per test (the libraries keep
// their managers and logins for the life of the process).
inline std::string TestPrefix()
{
    std::string prefix = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : prefix)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return prefix;
}

// `field` has the focus with the whole of `shown` selected; `typed`,
// typed key by key, then replaces it.
inline void ExpectTypedOver(wxTextCtrl *field, const wxString &shown, const wxString &typed)
{
    const bool ready = guitest::WaitFor([&] {
        return wxWindow::FindFocus() == field && field->GetValue() == shown &&
               field->GetStringSelection() == shown;
    });
    const wxWindow *focus = wxWindow::FindFocus();
    ASSERT_TRUE(ready) << "the focus is on "
                       << (focus ? focus->GetClassInfo()->GetClassName() + wxString(" \"") +
                                       focus->GetLabel() + "\""
                                 : wxString("nothing"))
                       << "; the field holds \"" << field->GetValue() << "\" with \""
                       << field->GetStringSelection() << "\" selected";
    guitest::Type(typed);
    EXPECT_TRUE(guitest::WaitFor([&] { return field->GetValue() == typed; })) << field->GetValue();
}

// A full disk from construction until the first message box the program
// shows (the one that should report the failed write), so that what the
// page does after it runs on a sound disk. While it lasts it records the
// messages into `messages` and answers OK; the previous handler is back
// at the end of the scope.
class DiskFullUntilAMessage
{
public:
    explicit DiskFullUntilAMessage(std::vector<Message> &messages)
        : previous_(commonui::SetMessageBoxHandler(
              [this, &messages](const wxString &text, const wxString &caption, long style,
                                wxWindow *parent) {
                  disk_.Lift();
                  messages.push_back(Message{text, caption, style, parent});
                  return static_cast<int>(wxOK);
              }))
    {
    }
    ~DiskFullUntilAMessage() { commonui::SetMessageBoxHandler(previous_); }
    DiskFullUntilAMessage(const DiskFullUntilAMessage &) = delete;
    DiskFullUntilAMessage &operator=(const DiskFullUntilAMessage &) = delete;

    bool Active() const { return disk_.Active(); }

private:
    QuillarDiskFull disk_; // before the handler: the fault is on when it is installed
    commonui::MessageBoxHandler previous_;
};

// Where a page sits in a test wizard.
struct PageSlot
{
    int id;
    int step;
    const char *stepName;
};

// A plain page, the page under test and a plain page, chained in that
// order.
template <class Page>
class ThreePageWizard : public norvane::RurirezuWizard
{
public:
    ThreePageWizard(PageSlot before, PageSlot page, PageSlot after)
        : norvane::RurirezuWizard(nullptr, wxID_ANY, "Halvo Norvane"), slots_{before, page, after}
    {
    }

    norvane::RurirezuPage *CreatePages() override
    {
        before = new norvane::RurirezuPage(this, slots_[0].id, slots_[0].step);
        page = new Page(this, slots_[1].id, slots_[1].step);
        after = new norvane::RurirezuPage(this, slots_[2].id, slots_[2].step);
        return after;
    }
    void ChainPages(int) override
    {
        before->SetPrev(nullptr);
        before->SetNext(page);
        page->SetPrev(before);
        page->SetNext(after);
        after->SetPrev(page);
        after->SetNext(nullptr);
    }
    void AddNavigationSteps() override
    {
        for (const PageSlot &slot : slots_)
            AddNavigationStep(slot.stepName);
    }
    bool Setup() override { return false; }

    // Builds the pages and shows the wizard, not modally, on the first page.
    void Start()
    {
        CreatePages();
        for (norvane::RurirezuPage *each : Pages())
            each->CreateControls();
        AddNavigationSteps();
        ChainPages(0);
        for (norvane::RurirezuPage *each : Pages())
            GetPageAreaSizer()->Add(each, 0, 0, 0);
        MarkStarted();
        ShowPage(before, true);
        Show();
        Raise();
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }

    norvane::RurirezuPage *before = nullptr;
    Page *page = nullptr;
    norvane::RurirezuPage *after = nullptr;

private:
    std::array<norvane::RurirezuPage *, 3> Pages() const
    {
        return {before, static_cast<norvane::RurirezuPage *>(page), after};
    }

    std::array<PageSlot, 3> slots_;
};

} // namespace pagetest
