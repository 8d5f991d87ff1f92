/*
 * Checks two list builders against lists written out in full: patch layouts chosen by colour space
 * and mode, and instruments chosen by the session's printer kind and instrument flags. The results
 * are turned from wxArrayString into vectors, so order and duplicates count in the comparison. The
 * layout builder takes its input as arguments, while the instrument builder reads the
 * CMatchSession singleton, so its tests set the session before building and put it back
 * afterwards. Layout names are also passed to CMatchHelper, which must turn them into the expected
 * codes.
 */
#include "norvane/core/patchlists.h"

#include <gtest/gtest.h>

#include <vector>

#include "common-ui/messagebox.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

namespace
{

using Entries = std::vector<wxString>;

Entries ToEntries(const wxArrayString &list)
{
    return Entries(list.begin(), list.end());
}

// Order matters: the layout code test expects 5, 6, 7, 8, 9, 10, 13 by position, so "1485 random"
// has to map to 8 and "4028" to 13.
const Entries kCmykLayouts = {
    L"234",
    L"928 (IT8.7/3)",
    L"1485 (ECI 2002)",
    L"1485 random (ECI 2002)",
    L"1617 (CGATS IT8.7/4)",
    L"1617 random (CGATS IT8.7/4)",
    L"4028",
};

// The inner quotation marks belong to the entry text, and the total is the sum of both counts, as
// in 234 + 242 = 476. There is no "1485 random" entry, which is why code 8 is absent from the
// codes expected for colour space 1.
const Entries kOneExtraInkLayouts = {
    L"\"234 + 242\" ((476) total)",
    L"\"928 + 242\" ((1170) total)",
    L"\"1485 + 242\" ((1727) total)",
    L"\"1617 + 242\" ((1859) total)",
    L"\"1617 random + 242\" ((1859) total)",
};

// The same base layouts with 500 extra patches instead of 242, for example 1617 + 500 = 2117.
const Entries kTwoExtraInkLayouts = {
    L"\"234 + 500\" ((734) total)",
    L"\"928 + 500\" ((1428) total)",
    L"\"1485 + 500\" ((1985) total)",
    L"\"1617 + 500\" ((2117) total)",
    L"\"1617 random + 500\" ((2117) total)",
};

TEST(BuildPatchLayoutList, OffersTheLayoutsOfEachInkSet)
{
    // Mode matters for some colour spaces: 7 gives CMYKRGB in mode 1 but the CMYK layouts in modes
    // 0 and 2, while 8 gives 918 in both modes tried. Colour spaces 10, -1 and 14 add nothing, yet
    // the result is still 0, so a caller learns of this from the empty list alone.
    const struct {
        int colorSpace;
        int mode;
        Entries entries;
    } cases[] = {
        {0, 0, kCmykLayouts},
        {0, 1, kCmykLayouts},
        {1, 0, kOneExtraInkLayouts},
        {2, 1, kOneExtraInkLayouts},
        {3, 0, kOneExtraInkLayouts},
        {4, 0, kTwoExtraInkLayouts},
        {5, 1, kTwoExtraInkLayouts},
        {6, 0, kTwoExtraInkLayouts},
        {7, 1, {L"CMYKRGB"}},
        {7, 0, kCmykLayouts},
        {7, 2, kCmykLayouts},
        {9, 1, {L"CMYKOG"}},
        {11, 1, {L"CMYKOV"}},
        {12, 1, {L"CMYKOB"}},
        {13, 1, {L"CMYKO"}},
        {13, 0, kCmykLayouts},
        {8, 0, {L"918"}},
        {8, 1, {L"918"}},
        {10, 0, {}},
        {10, 1, {}},
        {-1, 1, {}},
        {14, 1, {}},
    };
    for (const auto &c : cases) {
        wxArrayString list;
        EXPECT_EQ(norvane::BuildPatchLayoutList(c.colorSpace, list, c.mode), 0);
        EXPECT_EQ(ToEntries(list), c.entries) << "colour space " << c.colorSpace << " mode "
                                              << c.mode;
    }
}

TEST(BuildPatchLayoutList, AppendsToWhatTheListHolds)
{
    // The second build adds 918 again: the builder neither clears the list nor drops duplicates,
    // so a caller that refills a list has to empty it first.
    wxArrayString list;
    list.Add(L"kept");
    norvane::BuildPatchLayoutList(8, list, 0);
    norvane::BuildPatchLayoutList(8, list, 0);
    EXPECT_EQ(ToEntries(list), (Entries{L"kept", L"918", L"918"}));
}

TEST(BuildPatchLayoutList, EveryOfferedLayoutMapsToALayoutCode)
{
    const auto &helper = norvane::CMatchHelper::Instance();
    const struct {
        int colorSpace;
        std::vector<int> codes;
    } cases[] = {
        {0, {5, 6, 7, 8, 9, 10, 13}},
        {1, {5, 6, 7, 9, 10}},
        {4, {5, 6, 7, 9, 10}},
        {8, {11}},
    };
    for (const auto &c : cases) {
        wxArrayString list;
        norvane::BuildPatchLayoutList(c.colorSpace, list, 0);
        // Codes are gathered in list order, so a renamed or moved entry shows up as a mismatch at
        // its own position.
        std::vector<int> codes;
        for (const wxString &entry : list)
            codes.push_back(helper.PatchLayoutCode(entry));
        EXPECT_EQ(codes, c.codes) << c.colorSpace;
    }
}

const Entries kGeneralInstruments = {
    L"KVT TR-110",       L"KVT TR-220",        L"X-Rite i1Pro",
    L"X-Rite i1Pro2",    L"X-Rite i1iO/i1iO2", L"X-Rite i1iSis",
    L"X-Rite i1iSis XL", L"KonicaMinolta FD-5BT",
};

// The instrument list reads the session; a session object made here must
// not open a window should its Cambrow library be missing.
class BuildInstrumentListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler goes in before Instance(), because the first call there may construct the
        // session.
        m_previous = commonui::SetMessageBoxHandler(
            [](const wxString &, const wxString &, long, wxWindow *) { return 0; });
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        session.Reset();
    }
    void TearDown() override
    {
        // The session printer kind outlives Reset; leave it as it starts.
        norvane::CMatchSession::Instance().SetPrinterKind(0);
        norvane::CMatchSession::Instance().Reset();
        commonui::SetMessageBoxHandler(m_previous);
    }

    static Entries Build(wxString &defaultInstrument)
    {
        wxArrayString list;
        // EXPECT rather than ASSERT, since ASSERT can be used only in functions that return void.
        EXPECT_TRUE(norvane::BuildInstrumentList(list, defaultInstrument));
        return ToEntries(list);
    }

    commonui::MessageBoxHandler m_previous;
};

TEST_F(BuildInstrumentListTest, APrintServerPrinterGetsTheEightGeneralInstruments)
{
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    for (int kind : {1, 0, 2}) {
        session.SetPrinterKind(kind);
        // Offers of printer-embedded instruments matter for proofing servers only.
        session.SetHasEpsonInstrument(true);
        session.SetHasHpInstrument(true);
        session.SetHasCanonInstrument(true);
        // Starting from a text that is no instrument name shows that the builder overwrites the
        // default.
        wxString defaultInstrument = L"unset";
        EXPECT_EQ(Build(defaultInstrument), kGeneralInstruments) << "kind " << kind;
        EXPECT_EQ(defaultInstrument, L"KVT TR-220");
    }
}

TEST_F(BuildInstrumentListTest, AProofingServerAddsItsInstrumentsAsTheSessionOffersThem)
{
    const Entries barbieri = {L"Barbieri Spectro LFP", L"Barbieri Spectro Swing",
                              L"Barbieri SpectroPad"};
    const struct {
        bool epson;
        bool hp;
        bool canon;
        Entries extra;
    } cases[] = {
        {false, false, false, {L"X-Rite SpectroScan"}},
        {true, false, false, {L"Epson Spectro Proofer", L"X-Rite SpectroScan"}},
        {false, true, false,
         {L"HP Designjet Z embedded", L"HP Designjet Z embedded UV", L"X-Rite SpectroScan"}},
        {false, false, true, {L"X-Rite SpectroScan", L"Canon Spectrophotometer"}},
        {true, true, true,
         {L"Epson Spectro Proofer", L"HP Designjet Z embedded", L"HP Designjet Z embedded UV",
          L"X-Rite SpectroScan", L"Canon Spectrophotometer"}},
    };
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    session.SetPrinterKind(3);
    // Stops here if kind 3 is not kept, as the cases below depend on it.
    ASSERT_EQ(session.GetPrinterKind(), 3);
    for (const auto &c : cases) {
        session.SetHasEpsonInstrument(c.epson);
        session.SetHasHpInstrument(c.hp);
        session.SetHasCanonInstrument(c.canon);
        // General instruments come first, then Barbieri, then the extras: 8 + 3 + 1 = 12 entries
        // with no flag set, 8 + 3 + 5 = 16 with all three. X-Rite SpectroScan needs no flag; Epson
        // and HP go before it, Canon after it.
        Entries expected = kGeneralInstruments;
        expected.insert(expected.end(), barbieri.begin(), barbieri.end());
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        wxString defaultInstrument;
        EXPECT_EQ(Build(defaultInstrument), expected)
            << c.epson << " " << c.hp << " " << c.canon;
        EXPECT_EQ(defaultInstrument, L"KVT TR-220");
    }
}

TEST_F(BuildInstrumentListTest, AppendsToWhatTheListHolds)
{
    norvane::CMatchSession::Instance().SetPrinterKind(1);
    wxArrayString list;
    list.Add(L"kept");
    wxString defaultInstrument;
    norvane::BuildInstrumentList(list, defaultInstrument);
    // ASSERT protects the indexing below from a list that is too short.
    ASSERT_EQ(list.size(), kGeneralInstruments.size() + 1);
    EXPECT_EQ(list[0], L"kept");
    EXPECT_EQ(list[1], L"KVT TR-110");
}

} // namespace
