// The measurement dialog with the measurement-module stand-in: real clicks
// through a whole measurement, the stop question, the module's events, the
// keys it receives and the help page it opens.
#include "common-ui/measuredlg.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/simplebook.h>
#include <wx/uiaction.h>

#include "colour-math/app/kvt_it8file.h"
#include "common-ui/help.h"
#include "common-ui/messagebox.h"
#include "platform/Gaugery/gaugery.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/support/guitest.h"

#include <X11/Xlib.h>

namespace fs = std::filesystem;
using commonui::KVTCommonMeasurementDialog;

namespace {

const std::string kShortQuestion =
    "If you stop the measurement process now,\nmeasurements for all pages in this patch set "
    "will be lost.\n\nDo you want to stop the measurement process?";
const std::string kKelpinQuestion =
    "If you stop the measurement process now,\nmeasurements for all pages in this patch set "
    "will be lost.\n\nDo you want to stop the measurement process, and skip remaining tests?";

struct Question {
    wxString text;
    wxString caption;
    long style = 0;
};

// The module stand-in's exported ids and its expected values, from the
// library the dialogs load.
struct Library {
    void *handle = dlopen(GAUGERY_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    int EventType(const char *name) const
    {
        const auto *type = handle ? static_cast<const wxEventType *>(dlsym(handle, name)) : nullptr;
        return type ? *type : 0;
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
};

size_t CountLines(const std::vector<std::string> &log, const std::string &line)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

bool Contains(const std::vector<std::string> &log, const std::string &line)
{
    return CountLines(log, line) > 0;
}

std::string Joined(const std::vector<std::string> &log)
{
    std::string text;
    for (const auto &line : log)
        text += line + "\n";
    return text;
}

class MeasureDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/measuredlg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        setenv("HALVO_SIM_ROOT", m_folder.c_str(), 1);
        KVTCommonMeasurementDialog::SetGaugeryLibraryPath(GAUGERY_LIBRARY_PATH);
        // The target is never printed: the module measures it from its
        // reference profile.
        ASSERT_TRUE(gaugery::SetFaults(gaugery::Faults{.measureUnprinted = true}));
        m_target = m_folder + "/target.it8";
        fs::copy_file(std::string(QUILLAR_TEST_DATA) + "/common-ui/measure/target.it8", m_target);
        m_previousBox = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                m_questions.push_back({text, caption, style});
                return m_answer;
            });
    }

    void TearDown() override
    {
        if (m_dialog)
            m_dialog->Destroy();
        guitest::Pump();
        commonui::SetMessageBoxHandler(m_previousBox);
        unsetenv("HALVO_SIM_ROOT");
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    KVTCommonMeasurementDialog *Make(const wxString &caption = wxT("Halvo Norvane"),
                                     const wxString &path = wxString())
    {
        m_dialog = new KVTCommonMeasurementDialog(
            nullptr, wxID_ANY, wxT("Halvo Norvane"),
            path.empty() ? wxString::FromUTF8(m_target) : path, wxT("Patch ID: 42"),
            wxDefaultPosition, wxSize(950, 750), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, caption,
            wxLANGUAGE_ENGLISH_US, wxBitmap(24, 24));
        return m_dialog;
    }

    wxButton *Button(int id) const
    {
        return dynamic_cast<wxButton *>(m_dialog->FindWindow(id));
    }
    wxSimplebook *Book() const
    {
        wxSimplebook *book = nullptr;
        for (wxWindow *child : m_dialog->GetChildren())
            if (auto *found = dynamic_cast<wxSimplebook *>(child))
                book = found;
        return book;
    }

    // Posts a module event to the dialog as the module would and lets it
    // arrive.
    void Post(const char *typeName, int integer, long extra = 0)
    {
        const int type = m_library.EventType(typeName);
        ASSERT_NE(type, 0) << typeName;
        wxCommandEvent event(type, wxID_ANY);
        event.SetInt(integer);
        event.SetExtraLong(extra);
        m_dialog->GetEventHandler()->ProcessEvent(event);
        guitest::Pump();
    }

    // A key event as the page book receives it. A key down goes first to
    // the dialog's key hook, as the toolkit sends it, and on to the page
    // book only when the hook lets it pass.
    void SendKey(wxEventType type, int code)
    {
        if (type == wxEVT_KEY_DOWN) {
            wxKeyEvent hook(wxEVT_CHAR_HOOK);
            hook.m_keyCode = code;
            hook.SetEventObject(Book());
            if (m_dialog->GetEventHandler()->ProcessEvent(hook))
                return;
        }
        wxKeyEvent event(type);
        event.m_keyCode = code;
        event.SetEventObject(Book());
        Book()->GetEventHandler()->ProcessEvent(event);
    }

    // Shows the dialog modally; `step` runs inside the modal run.
    int Run(const std::function<void()> &step)
    {
        guitest::Later([this, step] {
            guitest::WaitFor([this] { return m_dialog->IsShownOnScreen(); });
            step();
            // A step that did not end the run stops it so the test goes on.
            if (m_dialog->IsModal())
                m_dialog->EndModal(-1);
        });
        return m_dialog->ShowModal();
    }

    std::string MeasuredPath() const { return m_folder + "/target_WithXYZData.it8"; }

    std::string m_folder;
    std::string m_target;
    KVTCommonMeasurementDialog *m_dialog = nullptr;
    Library m_library;
    std::vector<Question> m_questions;
    int m_answer = wxOK;
    commonui::MessageBoxHandler m_previousBox;
};

// The measured file's data rows: field name -> column, one vector per row.
struct MeasuredTable {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> headerLines;
};

MeasuredTable ReadTable(const std::string &path)
{
    MeasuredTable table;
    std::ifstream in(path);
    std::string line;
    enum { Header, Format, Data, Done } part = Header;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> items;
        for (std::string word; words >> word;)
            items.push_back(word);
        if (items.empty())
            continue;
        if (items[0] == "BEGIN_DATA_FORMAT") {
            part = Format;
        } else if (items[0] == "END_DATA_FORMAT" || items[0] == "END_DATA") {
            part = items[0] == "END_DATA" ? Done : Header;
        } else if (items[0] == "BEGIN_DATA") {
            part = Data;
        } else if (part == Format) {
            table.fields.insert(table.fields.end(), items.begin(), items.end());
        } else if (part == Data) {
            table.rows.push_back(items);
        } else if (part == Header) {
            table.headerLines.push_back(line);
        }
    }
    return table;
}

// Next is clicked with the mouse whenever the module enables it, through the
// white calibration and every strip, until the dialog ends.
TEST_F(MeasureDialogTest, RealNextClicksMeasureTheWholeTarget)
{
    gaugery::Faults faults;
    faults.measureUnprinted = true;
    faults.autoMode = true;
    ASSERT_TRUE(gaugery::SetFaults(faults));
    Make();
    gaugery::ClearCallLog();
    int clicks = 0;
    wxSize shownSize;
    const int result = Run([&] {
        shownSize = m_dialog->GetSize();
        const wxImage shot = guitest::Screenshot(m_dialog);
        EXPECT_EQ(shot.GetSize(), wxSize(900, 690));
        EXPECT_FALSE(guitest::SaveScreenshot(m_dialog, "measuredlg").empty());
        wxButton *next = Button(commonui::ID_MEASURE_NEXT);
        for (int i = 0; i < 20 && m_dialog->IsModal(); ++i) {
            if (!guitest::WaitFor([&] { return !m_dialog->IsModal() || next->IsEnabled(); }, 10000))
                break;
            if (!m_dialog->IsModal())
                break;
            guitest::Click(next);
            ++clicks;
            guitest::WaitFor([&] { return !m_dialog->IsModal() || !next->IsEnabled(); });
        }
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(shownSize, wxSize(900, 690));
    // Calibration, then four strips: one click after each.
    EXPECT_EQ(clicks, 5);
    const auto log = gaugery::CallLog();
    EXPECT_TRUE(Contains(log, "Navigate 1 -1")) << Joined(log);
    EXPECT_EQ(CountLines(log, "Release"), 1u) << Joined(log);
    EXPECT_EQ(log.back(), "Release");

    // The measured file opens with the IT8 class and holds the target's
    // patches with the module's values.
    ASSERT_TRUE(fs::exists(MeasuredPath()));
    KVT_IT8File file(wxString::FromUTF8(MeasuredPath()).ToStdWstring(), 0);
    EXPECT_EQ(file.Read(), 0);
    std::wstring value;
    EXPECT_EQ(file.GetMediaType(value), -14); // present and empty
    const MeasuredTable table = ReadTable(MeasuredPath());
    for (const char *keyword : {"MEDIA_TYPE", "OUTPUT_PROFILE_ID", "MEAS_GOAL_DESC"})
        EXPECT_NE(std::find(table.headerLines.begin(), table.headerLines.end(),
                            std::string(keyword) + " \"\""),
                  table.headerLines.end())
            << keyword;

    auto expected = reinterpret_cast<gaugery::GaugeryExpectedValuesFn>(
        dlsym(m_library.handle, GAUGERY_EXPECTED_VALUES_NAME));
    ASSERT_NE(expected, nullptr);
    std::vector<double> values(16 * 6);
    ASSERT_EQ(expected(m_target.c_str(), values.data(), 16), 16);
    ASSERT_EQ(table.rows.size(), 16u);
    const char *columns[6] = {"XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B"};
    for (size_t row = 0; row < table.rows.size(); ++row) {
        ASSERT_EQ(table.rows[row].size(), table.fields.size());
        for (int k = 0; k < 6; ++k) {
            const auto column =
                std::find(table.fields.begin(), table.fields.end(), columns[k]) - table.fields.begin();
            ASSERT_LT(static_cast<size_t>(column), table.fields.size()) << columns[k];
            EXPECT_NEAR(std::stod(table.rows[row][column]), values[row * 6 + k], 0.01)
                << "patch " << row + 1 << " " << columns[k];
        }
    }
}

// Construction hands the module the dialog, its pages, the header and the
// file, in that order, with the path made to end in ".it8".
TEST_F(MeasureDialogTest, ConstructionGivesTheModuleItsPagesHeaderAndFile)
{
    struct Case {
        std::string given;
        std::string stored;
    } cases[] = {
        {"/chart", "/chart.it8"},
        {"/chart.it8", "/chart.it8"},
        {"/chart.IT8", "/chart.IT8.it8"}, // the test is case-sensitive
    };
    for (const auto &c : cases) {
        gaugery::ClearCallLog();
        Make(wxT("Halvo Norvane"), wxString::FromUTF8(m_folder + c.given));
        EXPECT_EQ(m_dialog->GetMeasurementFile(), wxString::FromUTF8(m_folder + c.stored));
        const std::vector<std::string> want = {
            "GetGaugeryInterface",
            "Initialise " + std::to_string(wxLANGUAGE_ENGLISH_US),
            "CreatePage 0",
            "CreatePage 1",
            "SetHeaderText Patch ID: 42",
            "SetMeasurementFile " + m_folder + c.stored + " 1 1",
        };
        const auto log = gaugery::CallLog();
        ASSERT_GE(log.size(), want.size()) << Joined(log);
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + want.size()), want)
            << Joined(log);
        EXPECT_EQ(m_dialog->GetStage(), 0);
        EXPECT_EQ(Book()->GetSelection(), 0);
        m_dialog->Destroy();
        m_dialog = nullptr;
        guitest::Pump();
        // Destroying a dialog that was never shown still frees the module.
        EXPECT_EQ(CountLines(gaugery::CallLog(), "Release"), 1u);
    }
}

TEST_F(MeasureDialogTest, ClosingAtCalibrationEndsAtOnceAndReleasesOnce)
{
    Make();
    gaugery::ClearCallLog();
    const int result = Run([&] { m_dialog->Close(); });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(m_questions.empty());
    EXPECT_FALSE(m_dialog->HasModule());
    EXPECT_EQ(CountLines(gaugery::CallLog(), "Release"), 1u);
    m_dialog->Destroy();
    m_dialog = nullptr;
    guitest::Pump();
    EXPECT_EQ(CountLines(gaugery::CallLog(), "Release"), 1u);
}

// From stage 1 on the user is asked; Cancel keeps measuring, OK stops.
TEST_F(MeasureDialogTest, StoppingWhileMeasuringAsksFirst)
{
    struct Case {
        wxString caption;
        std::string question;
        bool useCancelButton;
    } cases[] = {
        {wxT("Halvo Norvane"), kShortQuestion, false},
        {wxT("Kelpin"), kKelpinQuestion, true},
    };
    for (const auto &c : cases) {
        m_questions.clear();
        Make(c.caption);
        gaugery::ClearCallLog();
        bool stillOpenAfterCancel = false;
        const int result = Run([&] {
            Post(GAUGERY_SWITCHTOFRAME_NAME, 4, 0);
            Post(GAUGERY_ENABLE_NAVIGATION_NAME, 0x110);
            ASSERT_EQ(m_dialog->GetStage(), 1);
            auto stop = [&] {
                if (c.useCancelButton)
                    guitest::Click(Button(commonui::ID_MEASURE_CANCEL));
                else
                    m_dialog->Close();
                guitest::Pump();
            };
            m_answer = wxCANCEL;
            stop();
            stillOpenAfterCancel = m_dialog->IsModal() && m_dialog->HasModule();
            EXPECT_EQ(CountLines(gaugery::CallLog(), "Release"), 0u);
            m_answer = wxOK;
            stop();
        });
        EXPECT_TRUE(stillOpenAfterCancel) << c.caption;
        EXPECT_EQ(result, wxID_CANCEL) << c.caption;
        ASSERT_EQ(m_questions.size(), 2u) << c.caption;
        EXPECT_EQ(m_questions[0].text.utf8_string(), c.question);
        EXPECT_EQ(m_questions[0].caption, c.caption);
        EXPECT_EQ(m_questions[0].style & (wxOK | wxCANCEL | wxICON_INFORMATION),
                  wxOK | wxCANCEL | wxICON_INFORMATION);
        EXPECT_EQ(CountLines(gaugery::CallLog(), "Release"), 1u) << Joined(gaugery::CallLog());
        m_dialog->Destroy();
        m_dialog = nullptr;
        guitest::Pump();
    }
}

TEST_F(MeasureDialogTest, EnableNavigationSetsButtonsDefaultAndFocus)
{
    Make();
    Run([&] {
        Post(GAUGERY_ENABLE_NAVIGATION_NAME, 0x111);
        EXPECT_TRUE(Button(commonui::ID_MEASURE_NEXT)->IsEnabled());
        EXPECT_TRUE(Button(commonui::ID_MEASURE_BACK)->IsEnabled());
        EXPECT_TRUE(Button(commonui::ID_MEASURE_CANCEL)->IsEnabled());
        EXPECT_EQ(m_dialog->GetDefaultItem(), Button(commonui::ID_MEASURE_NEXT));
        EXPECT_TRUE(guitest::WaitFor(
            [&] { return wxWindow::FindFocus() == Button(commonui::ID_MEASURE_NEXT); }));

        Post(GAUGERY_ENABLE_NAVIGATION_NAME, 0x110);
        EXPECT_FALSE(Button(commonui::ID_MEASURE_NEXT)->IsEnabled());
        EXPECT_TRUE(Button(commonui::ID_MEASURE_BACK)->IsEnabled());
        EXPECT_TRUE(Button(commonui::ID_MEASURE_CANCEL)->IsEnabled());
        EXPECT_TRUE(guitest::WaitFor([&] {
            for (wxWindow *w = wxWindow::FindFocus(); w; w = w->GetParent())
                if (w == Book())
                    return true;
            return false;
        }));

        Post(GAUGERY_ENABLE_NAVIGATION_NAME, 0x001);
        EXPECT_TRUE(Button(commonui::ID_MEASURE_NEXT)->IsEnabled());
        EXPECT_FALSE(Button(commonui::ID_MEASURE_BACK)->IsEnabled());
        EXPECT_FALSE(Button(commonui::ID_MEASURE_CANCEL)->IsEnabled());
    });
}

// The switch event selects pages 0 and 1 only; the notice follows unless
// the code is 4.
TEST_F(MeasureDialogTest, SwitchToFrameSelectsPageAndNotifies)
{
    struct Case {
        long extra;
        int code;
        int page;
        int stage;
        bool notified;
    } cases[] = {
        {2, 0, 0, 0, true}, {2, 4, 0, 0, false}, {1, 0, 1, 1, true},
        {1, 4, 1, 1, false}, {0, 7, 0, 1, true}, {-1, 0, 0, 0, true},
    };
    for (const auto &c : cases) {
        Make();
        Run([&] {
            gaugery::ClearCallLog();
            Post(GAUGERY_SWITCHTOFRAME_NAME, c.code, c.extra);
            EXPECT_EQ(Book()->GetSelection(), c.page) << c.extra << "/" << c.code;
            EXPECT_EQ(m_dialog->GetStage(), c.stage) << c.extra << "/" << c.code;
            EXPECT_EQ(Contains(gaugery::CallLog(), "NotifyNavigation -1"), c.notified)
                << c.extra << "/" << c.code;
        });
        m_dialog->Destroy();
        m_dialog = nullptr;
        guitest::Pump();
    }
}

// Enter, Escape and keypad Enter key up reach the module only while Next is
// off and only when this dialog took the key's down, once; the arrow keys'
// key down always.
TEST_F(MeasureDialogTest, KeysReachTheModuleByTheRules)
{
    enum Kind { Enable, Down, Up };
    struct Step {
        Kind kind;
        int value; // navigation flags or key code
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::string line; // the forwarded key looked for
        size_t count;
    } cases[] = {
        {"Enter while the module waits", {{Enable, 0x110}, {Down, WXK_RETURN}, {Up, WXK_RETURN}},
         "up 13", 1},
        {"Escape while the module waits", {{Enable, 0x110}, {Down, WXK_ESCAPE}, {Up, WXK_ESCAPE}},
         "up 27", 1},
        {"keypad Enter while the module waits",
         {{Enable, 0x110}, {Down, WXK_NUMPAD_ENTER}, {Up, WXK_NUMPAD_ENTER}},
         "up " + std::to_string(WXK_NUMPAD_ENTER), 1},
        {"a letter", {{Enable, 0x110}, {Down, 'A'}, {Up, 'A'}}, "up 65", 0},
        {"Escape while Next is on", {{Enable, 0x111}, {Down, WXK_ESCAPE}, {Up, WXK_ESCAPE}},
         "up 27", 0},
        {"Enter let go while Next is on",
         {{Enable, 0x110}, {Down, WXK_RETURN}, {Enable, 0x111}, {Up, WXK_RETURN}}, "up 13", 0},
        // Enter on Next steps forward; the next step waits when the key
        // comes up, and that key up measures nothing.
        {"Enter that went forward",
         {{Enable, 0x111}, {Down, WXK_RETURN}, {Enable, 0x110}, {Up, WXK_RETURN}}, "up 13", 0},
        // The key up of an Enter pressed before the dialog opened (one that
        // ended the previous dialog).
        {"a key up without this dialog's key down", {{Enable, 0x110}, {Up, WXK_RETURN}}, "up 13",
         0},
        {"Escape's key up without its key down", {{Enable, 0x110}, {Up, WXK_ESCAPE}}, "up 27", 0},
        {"Enter let go after Escape was pressed",
         {{Enable, 0x110}, {Down, WXK_ESCAPE}, {Up, WXK_RETURN}}, "up 13", 0},
        // The measuring key up enables Next; the module waits again here.
        {"one press, two key ups",
         {{Enable, 0x110}, {Down, WXK_RETURN}, {Up, WXK_RETURN}, {Enable, 0x110}, {Up, WXK_RETURN}},
         "up 13", 1},
        {"two presses",
         {{Enable, 0x110}, {Down, WXK_RETURN}, {Up, WXK_RETURN}, {Enable, 0x110},
          {Down, WXK_RETURN}, {Up, WXK_RETURN}},
         "up 13", 2},
        {"arrow key down while Next is on", {{Enable, 0x111}, {Down, WXK_LEFT}},
         "down " + std::to_string(WXK_LEFT), 1},
        {"keypad arrow key down", {{Enable, 0x110}, {Down, WXK_NUMPAD_DOWN}},
         "down " + std::to_string(WXK_NUMPAD_DOWN), 1},
        {"Enter key down", {{Enable, 0x110}, {Down, WXK_RETURN}}, "down 13", 0},
        {"page up key down", {{Enable, 0x110}, {Down, WXK_PAGEUP}},
         "down " + std::to_string(WXK_PAGEUP), 0},
    };
    for (const auto &c : cases) {
        // The module takes a measuring Enter as measured and moves on; each
        // case has a dialog of its own.
        Make();
        Run([&] {
            gaugery::ClearCallLog();
            for (const Step &step : c.steps) {
                if (step.kind == Enable)
                    Post(GAUGERY_ENABLE_NAVIGATION_NAME, step.value);
                else
                    SendKey(step.kind == Up ? wxEVT_KEY_UP : wxEVT_KEY_DOWN, step.value);
                // What the module posts in answer arrives before the next
                // step.
                guitest::Pump(20);
            }
            EXPECT_EQ(CountLines(gaugery::CallLog(), "ForwardKeyEvent " + c.line), c.count)
                << c.what << "\n" << Joined(gaugery::CallLog());
        });
        m_dialog->Destroy();
        m_dialog = nullptr;
        guitest::Pump();
    }
}

// A real Enter on the keyboard while the module waits calibrates the
// instrument: the module gets the key and enables Next.
TEST_F(MeasureDialogTest, RealEnterCalibratesWhileNextIsOff)
{
    Make();
    Run([&] {
        wxButton *next = Button(commonui::ID_MEASURE_NEXT);
        ASSERT_FALSE(next->IsEnabled());
        gaugery::ClearCallLog();
        // The module asked for the page book's focus, which the shown page
        // takes; the key goes wherever that focus is now.
        ASSERT_TRUE(guitest::WaitFor([&] {
            for (wxWindow *w = wxWindow::FindFocus(); w; w = w->GetParent())
                if (w == Book())
                    return true;
            return false;
        }));
        guitest::Key(WXK_RETURN);
        EXPECT_TRUE(guitest::WaitFor([&] { return next->IsEnabled(); }))
            << Joined(gaugery::CallLog());
        EXPECT_TRUE(Contains(gaugery::CallLog(), "ForwardKeyEvent up 13"));
        EXPECT_EQ(m_dialog->GetStage(), 1);
    });
}

// The whole measurement as a user makes it, the module waiting for Enter
// at every step: Enter at once after the dialog opens (nothing clicked yet),
// then Next clicked with the mouse and Enter for each strip; once Back is
// clicked, and Enter on the measured strip it shows goes forward as Next
// does. Enter never cancels and nothing is asked.
TEST_F(MeasureDialogTest, EnterMeasuresAfterAnyClickAndNeverCancels)
{
    wxFrame *owner = new wxFrame(nullptr, wxID_ANY, wxT("owner"));
    owner->Show();
    m_dialog = new KVTCommonMeasurementDialog(
        owner, wxID_ANY, wxT("Halvo Norvane"), wxString::FromUTF8(m_target), wxT("Patch ID: 42"),
        wxDefaultPosition, wxSize(950, 750), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
        wxT("Halvo Norvane"), wxLANGUAGE_ENGLISH_US, wxBitmap(24, 24));
    m_dialog->CentreOnScreen(wxBOTH);
    gaugery::ClearCallLog();
    int measured = 0;
    const int result = Run([&] {
        wxButton *next = Button(commonui::ID_MEASURE_NEXT);
        wxButton *back = Button(commonui::ID_MEASURE_BACK);
        const auto enterMeasures = [&](const char *what) {
            guitest::Key(WXK_RETURN);
            ASSERT_TRUE(guitest::WaitFor([&] { return !m_dialog->IsModal() || next->IsEnabled(); }))
                << "Enter did not measure " << what << "\n" << Joined(gaugery::CallLog());
            ASSERT_TRUE(m_dialog->IsModal()) << "Enter ended the dialog at " << what;
            ++measured;
        };
        const auto clickNext = [&] {
            guitest::Click(next);
            ASSERT_TRUE(guitest::WaitFor([&] { return !m_dialog->IsModal() || !next->IsEnabled(); }));
        };
        // The module asks for the white tile; Enter straight away.
        ASSERT_TRUE(guitest::WaitFor([&] { return Button(commonui::ID_MEASURE_CANCEL)->IsEnabled(); }));
        ASSERT_NO_FATAL_FAILURE(enterMeasures("the white tile"));
        ASSERT_NO_FATAL_FAILURE(clickNext());
        ASSERT_NO_FATAL_FAILURE(enterMeasures("strip 1"));
        ASSERT_NO_FATAL_FAILURE(clickNext());
        ASSERT_NO_FATAL_FAILURE(enterMeasures("strip 2"));
        // Back to strip 1, measured: Enter goes forward to strip 2 again.
        guitest::Click(back);
        ASSERT_TRUE(guitest::WaitFor([&] { return next->IsEnabled(); }));
        gaugery::ClearCallLog();
        guitest::Key(WXK_RETURN);
        guitest::Pump(50);
        EXPECT_EQ(gaugery::CallLog(), (std::vector<std::string>{"Navigate 1 1", "NotifyNavigation -1"}));
        for (const char *strip : {"strip 3", "strip 4"}) {
            ASSERT_NO_FATAL_FAILURE(clickNext());
            ASSERT_NO_FATAL_FAILURE(enterMeasures(strip));
        }
        guitest::Click(next); // the last strip measured: the dialog ends
        guitest::WaitFor([&] { return !m_dialog->IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK) << Joined(gaugery::CallLog());
    EXPECT_EQ(measured, 5);
    EXPECT_TRUE(m_questions.empty());
    EXPECT_TRUE(fs::exists(MeasuredPath()));
    m_dialog->Destroy();
    m_dialog = nullptr;
    owner->Destroy();
    guitest::Pump();
}

// Enter on the last strip's Next ends the dialog as the key goes down; the
// next measurement dialog opens before the key comes up and gets only its
// key up. That key up measures nothing there (the instrument still waits
// for its white tile), and the next Enter does.
TEST_F(MeasureDialogTest, EnterThatEndsADialogDoesNotMeasureInTheNext)
{
    wxFrame *owner = new wxFrame(nullptr, wxID_ANY, wxT("owner"));
    owner->Show();
    const auto open = [&](const char *file) {
        const std::string path = m_folder + "/" + file;
        fs::copy_file(m_target, path);
        m_dialog = new KVTCommonMeasurementDialog(
            owner, wxID_ANY, wxT("Halvo Norvane"), wxString::FromUTF8(path), wxT("Patch ID: 42"),
            wxDefaultPosition, wxSize(950, 750), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
            wxT("Halvo Norvane"), wxLANGUAGE_ENGLISH_US, wxBitmap(24, 24));
        m_dialog->CentreOnScreen(wxBOTH);
    };
    // Enter is held across the two dialogs. The screen's key repeat is off
    // meanwhile (a repeat would reach the second dialog as a new press),
    // and the key is let go and the repeat back on however the test ends.
    struct HeldEnter {
        Display *display = XOpenDisplay(nullptr);
        wxUIActionSimulator keys;
        bool down = false;
        HeldEnter()
        {
            if (display) {
                XAutoRepeatOff(display);
                XSync(display, False);
            }
        }
        void Press()
        {
            keys.KeyDown(WXK_RETURN);
            down = true;
        }
        void Release()
        {
            if (down)
                keys.KeyUp(WXK_RETURN);
            down = false;
        }
        ~HeldEnter()
        {
            Release();
            if (display) {
                XAutoRepeatOn(display);
                XCloseDisplay(display);
            }
        }
    } enter;
    ASSERT_NE(enter.display, nullptr);
    // The first dialog: the white tile and four strips, each measured by
    // Enter and followed by a click on Next, but the last strip, whose Next
    // is taken by Enter.
    open("first.it8");
    const int first = Run([&] {
        wxButton *next = Button(commonui::ID_MEASURE_NEXT);
        wxButton *cancel = Button(commonui::ID_MEASURE_CANCEL);
        ASSERT_TRUE(guitest::WaitFor([&] { return cancel->IsEnabled(); }));
        for (int step = 0; step < 5; ++step) {
            if (step > 0) {
                guitest::Click(next);
                ASSERT_TRUE(guitest::WaitFor([&] { return !next->IsEnabled(); })) << step;
            }
            guitest::Key(WXK_RETURN);
            ASSERT_TRUE(guitest::WaitFor([&] { return next->IsEnabled(); }))
                << step << "\n" << Joined(gaugery::CallLog());
        }
        enter.Press();
        guitest::WaitFor([&] { return !m_dialog->IsModal(); });
    });
    EXPECT_EQ(first, wxID_OK);
    m_dialog->Destroy();
    m_dialog = nullptr;

    open("second.it8");
    gaugery::ClearCallLog();
    Run([&] {
        wxButton *next = Button(commonui::ID_MEASURE_NEXT);
        wxButton *cancel = Button(commonui::ID_MEASURE_CANCEL);
        ASSERT_TRUE(guitest::WaitFor([&] { return cancel->IsEnabled(); }));
        enter.Release();
        guitest::Pump(200);
        EXPECT_FALSE(Contains(gaugery::CallLog(), "ForwardKeyEvent up 13"))
            << Joined(gaugery::CallLog());
        EXPECT_FALSE(next->IsEnabled()) << "the key up calibrated the instrument";
        guitest::Key(WXK_RETURN);
        EXPECT_TRUE(guitest::WaitFor([&] { return next->IsEnabled(); }))
            << Joined(gaugery::CallLog());
        EXPECT_EQ(CountLines(gaugery::CallLog(), "ForwardKeyEvent up 13"), 1u);
        EXPECT_EQ(m_dialog->GetStage(), 1);
    });
    m_dialog->Destroy();
    m_dialog = nullptr;
    owner->Destroy();
    guitest::Pump();
}

// Enter while Cancel holds the focus (reached with Tab, as a keyboard user
// does) measures the strip; a click on Cancel still asks before the
// measurements are thrown away, and the answer Cancel keeps measuring.
TEST_F(MeasureDialogTest, EnterOnFocusedCancelMeasuresAndCancelStillAsks)
{
    Make();
    const int result = Run([&] {
        wxButton *next = Button(commonui::ID_MEASURE_NEXT);
        wxButton *cancel = Button(commonui::ID_MEASURE_CANCEL);
        ASSERT_TRUE(guitest::WaitFor([&] { return cancel->IsEnabled(); }));
        guitest::Key(WXK_RETURN); // the white tile
        ASSERT_TRUE(guitest::WaitFor([&] { return next->IsEnabled(); })) << Joined(gaugery::CallLog());
        guitest::Click(next);
        ASSERT_TRUE(guitest::WaitFor([&] { return !next->IsEnabled(); }));
        ASSERT_EQ(m_dialog->GetStage(), 1);
        ASSERT_TRUE(guitest::Focus(cancel));
        guitest::Key(WXK_RETURN);
        EXPECT_TRUE(guitest::WaitFor([&] { return !m_dialog->IsModal() || next->IsEnabled(); }))
            << Joined(gaugery::CallLog());
        EXPECT_TRUE(m_dialog->IsModal());
        EXPECT_TRUE(m_questions.empty()) << "Enter on Cancel asked to stop";
        m_answer = wxCANCEL;
        guitest::Click(cancel);
        guitest::Pump(50);
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_TRUE(m_dialog->IsModal());
        m_answer = wxOK;
        guitest::Click(cancel);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(m_questions.size(), 2u);
    EXPECT_EQ(CountLines(gaugery::CallLog(), "Release"), 1u) << Joined(gaugery::CallLog());
}

TEST_F(MeasureDialogTest, BackDisablesItselfAndNotifiesThree)
{
    gaugery::Faults faults;
    faults.measureUnprinted = true;
    faults.autoMode = true;
    ASSERT_TRUE(gaugery::SetFaults(faults));
    Make();
    Run([&] {
        wxButton *next = Button(commonui::ID_MEASURE_NEXT);
        wxButton *back = Button(commonui::ID_MEASURE_BACK);
        ASSERT_TRUE(guitest::WaitFor([&] { return next->IsEnabled(); }, 10000));
        guitest::Click(next); // to the first strip, on page 1
        ASSERT_TRUE(guitest::WaitFor([&] { return back->IsEnabled(); }, 10000));
        EXPECT_EQ(Book()->GetSelection(), 1);
        gaugery::ClearCallLog();
        wxCommandEvent click(wxEVT_BUTTON, commonui::ID_MEASURE_BACK);
        click.SetEventObject(back);
        back->GetEventHandler()->ProcessEvent(click);
        EXPECT_FALSE(back->IsEnabled());
        const auto log = gaugery::CallLog();
        ASSERT_EQ(log.size(), 2u) << Joined(log);
        EXPECT_EQ(log[0], "Navigate 0 0");
        EXPECT_EQ(log[1], "NotifyNavigation 3");
        EXPECT_EQ(Book()->GetSelection(), 0);
        EXPECT_EQ(m_dialog->GetStage(), 1);
    });
}

// Without a module the buttons stay off and closing needs no question.
TEST_F(MeasureDialogTest, WithoutModuleButtonsStayOffAndCloseCancels)
{
    gaugery::Faults faults;
    faults.measureUnprinted = true;
    faults.nullInterface = true;
    ASSERT_TRUE(gaugery::SetFaults(faults));
    Make();
    EXPECT_FALSE(m_dialog->HasModule());
    const int result = Run([&] {
        // Stray module events change nothing without a module.
        Post(GAUGERY_ENABLE_NAVIGATION_NAME, 0x111);
        EXPECT_FALSE(Button(commonui::ID_MEASURE_NEXT)->IsEnabled());
        EXPECT_FALSE(Button(commonui::ID_MEASURE_BACK)->IsEnabled());
        EXPECT_FALSE(Button(commonui::ID_MEASURE_CANCEL)->IsEnabled());
        m_dialog->Close();
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(m_questions.empty());
    EXPECT_EQ(gaugery::CallLog(), std::vector<std::string>{"GetGaugeryInterface"});
}

TEST_F(MeasureDialogTest, PageWithoutWindowStaysEmpty)
{
    gaugery::Faults faults;
    faults.measureUnprinted = true;
    faults.nullPage0 = true;
    ASSERT_TRUE(gaugery::SetFaults(faults));
    Make();
    EXPECT_EQ(Book()->GetPage(0)->GetChildren().size(), 0u);
    EXPECT_EQ(Book()->GetPage(1)->GetChildren().size(), 1u);
}

// The Help bitmap opens the page of the stage and instrument.
TEST_F(MeasureDialogTest, HelpOpensThePageOfStageAndInstrument)
{
    std::vector<wxString> opened;
    auto previousProbe = commonui::SetHelpProbe([](const wxString &) { return true; });
    auto previousOpener = commonui::SetHelpBrowserOpener([&](const wxString &target) {
        opened.push_back(target);
        return true;
    });
    struct Case {
        int stage;
        const char *instrument;
        const char *page;
    } cases[] = {
        {0, "KVT TR-220", "CalibInstrument.html"},
        {1, "KVT TR-110", "MeasurePatchesTR220.html"},
        {1, "KVT TR-220", "MeasurePatchesTR220.html"},
        {1, "X-Rite i1iSis", "MeasurePatches_iSis.html"},
        {1, "X-Rite i1iSis XL", "MeasurePatches_iSis.html"},
        {1, "X-Rite i1iO/i1iO2", "MeasurePatches_iO.html"},
        {1, "KonicaMinolta FD-5BT", "MeasurePatches_gen.html"},
        {1, "Other", "MeasurePatches_gen.html"},
    };
    Make();
    Run([&] {
        for (const auto &c : cases) {
            if (c.stage == 1 && m_dialog->GetStage() == 0)
                Post(GAUGERY_SWITCHTOFRAME_NAME, 4, 0);
            m_dialog->SetInstrumentName(c.instrument);
            opened.clear();
            guitest::Click(m_dialog->FindWindow(commonui::ID_MEASURE_HELP));
            ASSERT_TRUE(guitest::WaitFor([&] { return !opened.empty(); })) << c.instrument;
            EXPECT_EQ(opened.front(),
                      commonui::GetHelpBaseUrl() + commonui::GetHelpLanguageCode(true) + c.page)
                << c.instrument;
            EXPECT_TRUE(opened.front().EndsWith(wxString("wwhelp.htm?href=") + c.page));
        }
    });
    commonui::SetHelpProbe(previousProbe);
    commonui::SetHelpBrowserOpener(previousOpener);
}

} // namespace
