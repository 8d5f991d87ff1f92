// Paper: the list, the remembered paper and custom size, the custom paper
// dialog (under a decimal-comma locale too) and the expert settings dialogs.
#include "tests/norvane/pages/printpatches/printpatches_fixture.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <wx/statbox.h>

#include "common-ui/paperdialog.h"
#include "norvane/settings/cmykpatchoptionsdialog.h"
#include "norvane/settings/ncolorexpertdialog.h"
#include "norvane/settings/rgbpatchoptionsdialog.h"

namespace pptest {
namespace {

// Checks how the page picks its paper and what the dialogs behind its Custom and Expert buttons
// change. The list tests write preferences or bind a query hook, enter the page and read its
// controls. The dialog tests register a callback with WhenModal, click the button and work the
// dialog from inside the callback; Generations then tells whether a new chart was made. The page
// object is reused between entries, so preferences are rewritten before an entry that depends on
// them.
class PaperTest : public PrintPatchesTest
{
protected:
    static void Press(wxWindow *dialog, int id)
    {
        wxWindow *button = dialog->FindWindow(id);
        ASSERT_NE(button, nullptr) << id;
        // Sends the click straight to the button's handler. Command events travel up to the
        // parent, so the dialog has handled it before Press returns.
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    wxButton *CustomButton() const
    {
        return dynamic_cast<wxButton *>(wizard_->Page()->FindWindow(norvane::ID_PRINTPATCHES_CUSTOM));
    }
    wxButton *ExpertButton() const
    {
        return dynamic_cast<wxButton *>(wizard_->Page()->FindWindow(norvane::ID_PRINTPATCHES_EXPERT));
    }
    // The shown static texts below `window`.
    static std::vector<wxString> ShownTexts(wxWindow *window)
    {
        std::vector<wxString> texts;
        // Goes depth first, and a window's own shown flag decides: a text inside a hidden panel is
        // still collected if it is not hidden itself.
        for (wxWindow *child : window->GetChildren()) {
            if (auto *text = dynamic_cast<wxStaticText *>(child))
                if (text->IsShown())
                    texts.push_back(text->GetLabel());
            if (auto *box = dynamic_cast<wxStaticBox *>(child))
                if (box->IsShown())
                    texts.push_back(box->GetLabel());
            for (const wxString &t : ShownTexts(child))
                texts.push_back(t);
        }
        return texts;
    }
};

TEST_F(PaperTest, PaperListAndRememberedCustomSize)
{
    PrintpatchesPage *page = Enter();
    const wxArrayString papers = Items(page->GetPaperChoice());
    EXPECT_EQ(std::vector<wxString>(papers.begin(), papers.end()),
              (std::vector<wxString>{"A3", "A4", "Letter", "SRA3", "Tabloid", "Custom"}));
    EXPECT_EQ(page->GetPaperChoice()->GetStringSelection(), "Letter");
    EXPECT_EQ(page->GetCustomUnits(), 0);

    struct Case
    {
        const char *name;
        const char *paper;
        const char *width;
        const char *height;
        const char *units;
        const char *selected;
        double expectedWidth;
        double expectedHeight;
        int expectedUnits;
    };
    // Width and height count as a pair: one missing or unreadable value drops both and the units
    // too, back to 8.5 by 11.0 in units 0, while "Custom" stays selected. An unknown name selects
    // the first entry, A3.
    const Case cases[] = {
        {"custom in millimetres", "Custom", "100.500000", "200.250000", "1", "Custom", 100.5, 200.25, 1},
        {"custom height missing", "Custom", "100.500000", "", "1", "Custom", 8.5, 11.0, 0},
        {"custom width unreadable", "Custom", "wide", "200", "1", "Custom", 8.5, 11.0, 0},
        {"remembered in other case", "tabloid", "", "", "", "Tabloid", 8.5, 11.0, 0},
        {"unknown paper", "B5", "", "", "", "A3", 8.5, 11.0, 0},
    };
    tilwerk::SetInterfaceMissing(true); // only the lists matter here
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The four keys are rewritten for each case, so no value of the case before it remains.
        SetPreference("PaperSize", c.paper);
        SetPreference("Custom_Width", c.width);
        SetPreference("Custom_Height", c.height);
        SetPreference("Custom_Units", c.units);
        Enter();
        EXPECT_EQ(page->GetPaperChoice()->GetStringSelection(), c.selected);
        EXPECT_DOUBLE_EQ(page->GetCustomWidth(), c.expectedWidth);
        EXPECT_DOUBLE_EQ(page->GetCustomHeight(), c.expectedHeight);
        EXPECT_EQ(page->GetCustomUnits(), c.expectedUnits);
    }

    // A proofing server keeps its custom size under its own keys.
    CMatchSession::Instance().SetPrinterKind(3);
    SetPreference("PaperSize", "Custom");
    // The plain Custom_ keys are empty after the last case, so the 300 by 400 expected below has
    // to come from these.
    SetPreference("ZPCustom_Width", "300.000000");
    SetPreference("ZPCustom_Height", "400.000000");
    SetPreference("ZPCustom_Units", "1");
    Enter();
    EXPECT_DOUBLE_EQ(page->GetCustomWidth(), 300.0);
    EXPECT_DOUBLE_EQ(page->GetCustomHeight(), 400.0);
    // No helper library answers: no printer-selected media entry.
    EXPECT_EQ(page->GetPaperChoice()->GetCount(), 6u);
}

// A helper library whose query hook names the printer-selected media.
bool MediaQueryHook(void *, int queryId, void *output)
{
    // Query 0 asks for the media; other ids and a null output are refused before the cast.
    if (queryId != 0 || !output)
        return false;
    auto *media = static_cast<norvane::PrinterSelectedMedia *>(output);
    wcscpy(media->name, L"Roll 24in");
    wcscpy(media->detail, L"Glossy");
    media->firstSize = 420.0;
    media->secondSize = 610.0;
    return true;
}

TEST_F(PaperTest, ProofingServerOffersThePrinterSelectedMediaOnlyWhenTheHelperNamesIt)
{
    CMatchSession::Instance().SetPrinterKind(3);
    // A remembered paper is set so that the test shows the printer's media taking precedence over
    // it.
    SetPreference("PaperSize", "A4");
    commonui::CRuntimeHelperLibrary::Instance().BindHooks(nullptr, nullptr, nullptr,
                                                          &RecordTextHook3, &MediaQueryHook);
    PrintpatchesPage *page = Enter();
    ASSERT_EQ(page->GetPaperChoice()->GetCount(), 7u);
    EXPECT_EQ(page->GetPaperChoice()->GetStringSelection(),
              "Roll 24in, Glossy (Printer selected media)");
    // The sizes change places: secondSize, 610, becomes the width and firstSize, 420, the height.
    EXPECT_DOUBLE_EQ(page->GetCustomWidth(), 610.0);
    EXPECT_DOUBLE_EQ(page->GetCustomHeight(), 420.0);
    EXPECT_EQ(page->GetCustomUnits(), 1);
    // The chart is laid out on that media (millimetres to points).
    const std::vector<std::string> log = tilwerk::CallLog();
    // 610 / 25.4 * 72 = 1729.1 and 420 / 25.4 * 72 = 1190.6, so the points are rounded to the
    // nearest whole number; cutting off would give 1190 for the second.
    EXPECT_NE(std::find(log.begin(), log.end(), "SetPageSize(1729, 1191, 0)"), log.end());

    // Unbound: the remembered paper stays.
    commonui::CRuntimeHelperLibrary::Instance().BindHooks(nullptr, nullptr, nullptr,
                                                          &RecordTextHook3, nullptr);
    // Written again so that the result does not depend on what the first entry stored.
    SetPreference("PaperSize", "A4");
    Enter();
    EXPECT_EQ(page->GetPaperChoice()->GetCount(), 6u);
    EXPECT_EQ(page->GetPaperChoice()->GetStringSelection(), "A4");
}

// The C library locale `name` compiled into a private folder and made the
// numeric locale of the process; restored afterwards.
class NumericLocale
{
public:
    NumericLocale(const fs::path &folder, const std::string &name)
    {
        const char *old = std::setlocale(LC_NUMERIC, nullptr);
        // Copied at once, because the text setlocale returns may be overwritten by the next call.
        m_saved = old ? old : "C";
        const char *oldPath = std::getenv("LOCPATH");
        // Keeps an unset LOCPATH apart from an empty one, so the destructor can remove the
        // variable instead of leaving it empty.
        m_hadPath = oldPath != nullptr;
        m_oldPath = oldPath ? oldPath : "";
        fs::create_directories(folder);
        const std::string command = "localedef -i " + name + " -f UTF-8 --no-archive '" +
                                    (folder / (name + ".UTF-8")).string() + "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        (void)rc; // localedef may warn and still write the locale
        // Has to precede setlocale, which then looks for the compiled locale in this folder. The
        // result of setlocale, not that of localedef, decides ok().
        setenv("LOCPATH", folder.c_str(), 1);
        m_ok = std::setlocale(LC_NUMERIC, (name + ".UTF-8").c_str()) != nullptr;
    }
    ~NumericLocale()
    {
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        if (m_hadPath)
            setenv("LOCPATH", m_oldPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    bool ok() const { return m_ok; }

private:
    std::string m_saved;
    bool m_hadPath = false;
    std::string m_oldPath;
    bool m_ok = false;
};

TEST_F(PaperTest, CustomPaperOkUnderADecimalCommaLocaleWritesPoints)
{
    PrintpatchesPage *page = Enter();
    // Lives to the end of the test body, so the old locale returns even when an assertion ends the
    // test early.
    NumericLocale german(root_ / "locale", "de_DE");
    ASSERT_TRUE(german.ok()) << "localedef could not make de_DE";
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%.1f", 8.5);
    ASSERT_STREQ(formatted, "8,5"); // the locale is in force

    tilwerk::ClearCallLog();
    bool shown = false;
    // Registered before the click, because the modal dialog holds the test until this callback
    // presses a button.
    WhenModal<commonui::KVTCustomPaperDialog>([&](commonui::KVTCustomPaperDialog *dialog) {
        shown = true;
        EXPECT_EQ(dialog->GetTitle(), "Halvo Norvane");
        EXPECT_DOUBLE_EQ(dialog->GetPaperWidth(), 8.5);
        dialog->GetWidthCtrl()->SetValue(8.25);
        dialog->GetHeightCtrl()->SetValue(11.75);
        Press(dialog, wxID_OK);
    });
    guitest::Click(CustomButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return shown && Generations() == 1; }));
    guitest::Pump(50);
    // Stored with a point, although the locale formats 8.25 with a comma.
    EXPECT_EQ(Preference("Custom_Width"), "8.250000");
    EXPECT_EQ(Preference("Custom_Height"), "11.750000");
    EXPECT_EQ(Preference("Custom_Units"), "0");
    EXPECT_EQ(page->GetPaperChoice()->GetStringSelection(), "Custom");
    // Counted again after the pump, which would reveal a second chart.
    EXPECT_EQ(Generations(), 1);
    EXPECT_EQ(wxWindow::FindFocus(), wizard_->GetNextButton());

    // Read back in the same locale, by the page itself (no generation).
    tilwerk::SetInterfaceMissing(true);
    // A parser that followed the locale would stop at the point and read 8 from "8.250000".
    Enter();
    EXPECT_EQ(page->GetPaperChoice()->GetStringSelection(), "Custom");
    EXPECT_DOUBLE_EQ(page->GetCustomWidth(), 8.25);
    EXPECT_DOUBLE_EQ(page->GetCustomHeight(), 11.75);
}

TEST_F(PaperTest, CustomPaperCancelChangesNothing)
{
    PrintpatchesPage *page = Enter();
    tilwerk::ClearCallLog();
    bool shown = false;
    WhenModal<commonui::KVTCustomPaperDialog>([&](commonui::KVTCustomPaperDialog *dialog) {
        shown = true;
        // Differs from the 8.5 in the page, so a value leaking out of the cancelled dialog would
        // show.
        dialog->GetWidthCtrl()->SetValue(5.0);
        Press(dialog, wxID_CANCEL);
    });
    guitest::Click(CustomButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return shown; }));
    guitest::Pump(100);
    EXPECT_EQ(Preference("Custom_Width"), "<none>");
    EXPECT_EQ(page->GetPaperChoice()->GetStringSelection(), "Letter");
    EXPECT_DOUBLE_EQ(page->GetCustomWidth(), 8.5);
    EXPECT_EQ(Generations(), 0);
    EXPECT_EQ(wxWindow::FindFocus(), wizard_->GetNextButton());
}

TEST_F(PaperTest, ExpertSettingsOpenTheDialogOfTheColourSpace)
{
    struct Case
    {
        int colorSpace;
        const char *kind;
        const char *title;
    };
    const Case cases[] = {{8, "rgb", "RGB Patch Options"},
                          {9, "ncolor", "Expert Settings"},
                          {0, "cmyk", "CMYK patch options"}};
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        CMatchSession::Instance().SetColorSpace(c.colorSpace);
        // The colour space is picked up on entry, hence an Enter for each case.
        Enter();
        for (const bool ok : {true, false}) {
            tilwerk::ClearCallLog();
            std::string kind;
            wxString title;
            std::vector<wxString> texts;
            // Waits for the base class, so it catches whichever dialog opens; the casts then tell
            // which one it was, and a wrong dialog for the colour space is noticed.
            WhenModal<wxDialog>([&](wxDialog *dialog) {
                {
                    int okId = 0;
                    if (dynamic_cast<norvane::CRGBPatchOptionsDialog *>(dialog)) {
                        kind = "rgb";
                        okId = norvane::CRGBPatchOptionsDialog::kOkId;
                    } else if (dynamic_cast<norvane::CNColorExpertDialog *>(dialog)) {
                        kind = "ncolor";
                        okId = norvane::CNColorExpertDialog::kOkId;
                    } else if (dynamic_cast<norvane::CCMYKPatchOptionsDialog *>(dialog)) {
                        kind = "cmyk";
                        okId = norvane::CCMYKPatchOptionsDialog::kOkId;
                    }
                    title = dialog->GetTitle();
                    // Read while the dialog is still open, as its child windows do not outlive it.
                    texts = ShownTexts(dialog);
                    if (ok)
                        Press(dialog, okId);
                    else
                        dialog->Close(); // the title bar's close box
                }
            });
            guitest::Click(ExpertButton());
            ASSERT_TRUE(guitest::WaitFor([&] { return !kind.empty(); }));
            guitest::Pump(100);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(title, c.title);
            // Closing by the title bar counts as cancelling: no chart is made, though the focus
            // still moves to Next.
            EXPECT_EQ(Generations(), ok ? 1 : 0) << (ok ? "OK" : "close box");
            EXPECT_EQ(wxWindow::FindFocus(), wizard_->GetNextButton());
            // Colour space 9 shows texts for orange and green, and a violet one has to be hidden
            // or absent.
            if (c.colorSpace == 9) {
                EXPECT_NE(std::find(texts.begin(), texts.end(), "Orange"), texts.end());
                EXPECT_NE(std::find(texts.begin(), texts.end(), "Green"), texts.end());
                EXPECT_EQ(std::find(texts.begin(), texts.end(), "Violet"), texts.end());
            }
        }
    }
}

} // namespace
} // namespace pptest
