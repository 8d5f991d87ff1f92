/*
 * Checks how the gamut mapping dialog translates between stored numeric codes and positions in its
 * three lists, and which ways of leaving it write anything back. WithCodes puts chosen codes into
 * the settings and returns the same values. The dialog is then built and run modally, with a
 * lambda acting as the user, and the list texts or the stored values are compared with the
 * expectation. The codes have to be stored before the dialog runs, as it takes its opening
 * selections from them.
 */
#include "norvane/settings/editgamutmappingdlg.h"

#include <wx/combobox.h>

#include "common-ui/staticbitmap.h"
#include "tests/norvane/settings/black/blacktest.h"

using blacktest::PageValues;
using norvane::CEditGamutMappingDlg;

namespace {

class GamutDialog : public blacktest::DialogTest
{
protected:
    // Writes the three codes with the other page values at their defaults. The returned copy
    // serves as the expectation: a test alters in it only what OK is to change and passes it to
    // ExpectStored.
    PageValues WithCodes(int colorimetric, int saturation, int perceptual)
    {
        PageValues v;
        v.colorimetric = colorimetric;
        v.saturation = saturation;
        v.perceptual = perceptual;
        blacktest::Store(v);
        return v;
    }
};

TEST_F(GamutDialog, OpensWithTheTextsOfTheStoredCodes)
{
    struct Case
    {
        int colorimetric, saturation, perceptual;
        const char *colorimetricText, *saturationText, *perceptualText;
    };
    const Case cases[] = {
        {4, 0, 3, "Closest dE Enhanced Shadows (for restricted gamuts)",
         "Use Presentation Method from KVT Rurirezu 1.5", "CIECAM presentation"},
        {3, 1, 1, "Closest dE (closest numerical match)",
         "Enhance Gamut Blending (smoother transitions)", "KVT photographic (Match Halvo workflows)"},
        {5, 2, 0, "Constant hue (sometimes more visually pleasing)", "CIECAM saturation",
         "Perceptual (ICC standard)"},
        // Codes the lists do not offer leave them without a selection.
        {0, 1, 2, "", "Enhance Gamut Blending (smoother transitions)", ""},
    };
    for (const Case &c : cases) {
        // Joins the codes into one number for the failure message, so the first case is reported
        // as 403.
        SCOPED_TRACE(c.colorimetric * 100 + c.saturation * 10 + c.perceptual);
        WithCodes(c.colorimetric, c.saturation, c.perceptual);
        CEditGamutMappingDlg dlg(frame, wxT("Edit Gamut Mapping"));
        wxString texts[3];
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               texts[0] = dlg.GetColorimetricList()->GetStringSelection();
                               texts[1] = dlg.GetSaturationList()->GetStringSelection();
                               texts[2] = dlg.GetPerceptualList()->GetStringSelection();
                               guitest::Click(dlg.FindWindow(wxID_CANCEL));
                           }),
                  wxID_CANCEL);
        EXPECT_EQ(texts[0], c.colorimetricText);
        EXPECT_EQ(texts[1], c.saturationText);
        EXPECT_EQ(texts[2], c.perceptualText);
        // Also holds for the case with code 2: a code without an entry is not added to the list as
        // a fourth item.
        EXPECT_EQ(dlg.GetPerceptualList()->GetCount(), 3u);
        EXPECT_EQ(dlg.GetPerceptualList()->GetString(0), "KVT photographic (Match Halvo workflows)");
        // Code 1 sits at position 0 here and code 0 at position 1, so a list position cannot be
        // used as a code.
        EXPECT_EQ(dlg.GetSaturationList()->GetString(0), "Enhance Gamut Blending (smoother transitions)");
    }
}

TEST_F(GamutDialog, OkWritesTheSelectedCodesAndKeepsUnofferedOnes)
{
    // Perceptual code 2 has no entry, so its list opens without a selection and OK has nothing to
    // translate for it. The stored 2 has to survive.
    PageValues expected = WithCodes(3, 1, 2);
    CEditGamutMappingDlg dlg(frame, wxT("Edit Gamut Mapping"));
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           EXPECT_EQ(dlg.GetPerceptualList()->GetSelection(), wxNOT_FOUND);
                           dlg.GetColorimetricList()->SetSelection(2);
                           dlg.GetSaturationList()->SetSelection(1);
                           guitest::Click(dlg.FindWindow(wxID_OK));
                       }),
              wxID_OK);
    // Position 2 of the colorimetric list stands for code 5, and position 1 of the saturation list
    // for code 0. The perceptual member keeps the 2 from WithCodes.
    expected.colorimetric = 5;
    expected.saturation = 0;
    blacktest::ExpectStored(expected);
}

TEST_F(GamutDialog, OkWithoutChangesStillAnswersOk)
{
    // OK with untouched lists has to leave 4, 2 and 0 as they were and still answer wxID_OK.
    const PageValues expected = WithCodes(4, 2, 0);
    CEditGamutMappingDlg dlg(frame, wxT("Edit Gamut Mapping"));
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           guitest::SaveScreenshot(&dlg, "gamut_mapping_dialog");
                           guitest::Click(dlg.FindWindow(wxID_OK));
                       }),
              wxID_OK);
    blacktest::ExpectStored(expected);
}

TEST_F(GamutDialog, CancelAndCloseChangeNothing)
{
    enum How { CancelButton, CloseWindow, EscapeKey };
    for (How how : {CancelButton, CloseWindow, EscapeKey}) {
        SCOPED_TRACE(how);
        // Stored again in each round, so that a way of closing that did write would not spoil the
        // start of the next one.
        const PageValues expected = WithCodes(3, 1, 1);
        CEditGamutMappingDlg dlg(frame, wxT("Edit Gamut Mapping"));
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               // The lists are changed first, or a dialog that wrote on Cancel
                               // would go unnoticed. Saturation and perceptual code 1 both sit at
                               // position 0, so position 2 is a real change for them.
                               dlg.GetColorimetricList()->SetSelection(1);
                               dlg.GetSaturationList()->SetSelection(2);
                               dlg.GetPerceptualList()->SetSelection(2);
                               if (how == CancelButton)
                                   guitest::Click(dlg.FindWindow(wxID_CANCEL));
                               else if (how == CloseWindow)
                                   dlg.Close();
                               else
                                   guitest::Key(WXK_ESCAPE);
                           }),
                  wxID_CANCEL);
        blacktest::ExpectStored(expected);
    }
}

TEST_F(GamutDialog, HelpReachesGamutMappingPage)
{
    WithCodes(3, 1, 1);
    CEditGamutMappingDlg dlg(frame, wxT("Edit Gamut Mapping"));
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           // Key presses go to the focused window, so a control of the dialog
                           // needs the focus before F1 is sent.
                           ASSERT_TRUE(guitest::Focus(dlg.FindWindow(wxID_CANCEL)));
                           guitest::Key(WXK_F1);
                           // Each wait lets one input take effect before the next is sent;
                           // otherwise the counts could not tell which input opened what.
                           ASSERT_TRUE(guitest::WaitFor([&] { return helpTopics.size() == 1; }));
                           guitest::Click(dlg.GetHelpIcon());
                           ASSERT_TRUE(guitest::WaitFor([&] { return helpTopics.size() == 2; }));
                           guitest::Key(WXK_F1, wxMOD_ALT | wxMOD_SHIFT);
                           ASSERT_TRUE(guitest::WaitFor([&] { return helpTools.size() == 1; }));
                           guitest::Click(dlg.FindWindow(wxID_CANCEL));
                       }),
              wxID_CANCEL);
    // Two entries after three inputs show that Alt+Shift+F1 was counted in helpTools alone and not
    // taken for a plain F1 as well.
    EXPECT_EQ(helpTopics, (std::vector<wxString>{wxT("GamutMapping.html"), wxT("GamutMapping.html")}));
    EXPECT_EQ(helpTools, (std::vector<wxString>{wxT("GamutMapping.html")}));
}

} // namespace
