/*
 * Fills the lists of patch layouts and measuring instruments offered for a colour space and a
 * printer. Both builders append to the caller's array without clearing it, so a caller wanting a
 * fresh list passes an empty one. Layouts depend on the colour space number and the list mode,
 * instruments on the printer kinds and instrument flags held by the session.
 */
#include "norvane/core/patchlists.h"

#include <wx/intl.h>

#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

namespace norvane
{

namespace
{

// The CMYK layouts; the random ones are shown translated.
void AppendCmykLayouts(wxArrayString &list)
{
    list.Add(L"234");
    list.Add(L"928 (IT8.7/3)");
    list.Add(L"1485 (ECI 2002)");
    list.Add(wxGetTranslation(L"1485 random (ECI 2002)"));
    list.Add(L"1617 (CGATS IT8.7/4)");
    list.Add(wxGetTranslation(L"1617 random (CGATS IT8.7/4)"));
    list.Add(L"4028");
}

// Calibration-plus-profiling entries: "<text>" followed by translated
// "total" and ")".
void AppendCombinedLayouts(wxArrayString &list, const wchar_t *const (&texts)[5])
{
    // The texts end in an open bracket and a space, so the first one becomes "234 + 242" ((476)
    // total), with quotes around the sum.
    const wxString total = wxGetTranslation(L"total");
    for (const wchar_t *text : texts)
        list.Add(wxString(text) + total + L")");
}

// The number in brackets is the sum of the two patch counts, as in 928 + 242 = 1170, and is typed
// by hand, so both need changing together.
constexpr const wchar_t *kOneExtraInkLayouts[5] = {
    L"\"234 + 242\" ((476) ",  L"\"928 + 242\" ((1170) ",        L"\"1485 + 242\" ((1727) ",
    L"\"1617 + 242\" ((1859) ", L"\"1617 random + 242\" ((1859) ",
};

constexpr const wchar_t *kTwoExtraInkLayouts[5] = {
    L"\"234 + 500\" ((734) ",  L"\"928 + 500\" ((1428) ",        L"\"1485 + 500\" ((1985) ",
    L"\"1617 + 500\" ((2117) ", L"\"1617 random + 500\" ((2117) ",
};

constexpr int kProofingServer = 3;

} // namespace

int BuildPatchLayoutList(int colorSpace, wxArrayString &list, int listMode)
{
    switch (colorSpace) {
    case 0:
        AppendCmykLayouts(list);
        break;
    case 1:
    case 2:
    case 3:
        AppendCombinedLayouts(list, kOneExtraInkLayouts);
        break;
    case 4:
    case 5:
    case 6:
        AppendCombinedLayouts(list, kTwoExtraInkLayouts);
        break;
    case 7:
    case 9:
    case 11:
    case 12:
    case 13:
        // Mode 1 gives a single entry, the name of the colour space; other modes give the same
        // seven layouts as colour space 0.
        if (listMode == 1)
            list.Add(CMatchHelper::Instance().ColorSpaceName(static_cast<unsigned>(colorSpace)));
        else
            AppendCmykLayouts(list);
        break;
    case 8:
        list.Add(L"918");
        break;
    // Numbers without a case, such as 10 or a negative one, add nothing and still return 0.
    default:
        break;
    }
    return 0;
}

bool BuildInstrumentList(wxArrayString &list, wxString &defaultInstrument)
{
    for (const wchar_t *name : {L"KVT TR-110", L"KVT TR-220", L"X-Rite i1Pro", L"X-Rite i1Pro2",
                                L"X-Rite i1iO/i1iO2", L"X-Rite i1iSis", L"X-Rite i1iSis XL",
                                L"KonicaMinolta FD-5BT"})
        list.Add(wxGetTranslation(name));

    const CMatchSession &session = CMatchSession::Instance();
    // Either the printer kind or its override is enough to bring in the additional instruments.
    if (session.GetPrinterKind() == kProofingServer ||
        session.GetPrinterKindOverride() == kProofingServer) {
        list.Add(wxGetTranslation(L"Barbieri Spectro LFP"));
        list.Add(wxGetTranslation(L"Barbieri Spectro Swing"));
        list.Add(wxGetTranslation(L"Barbieri SpectroPad"));
        if (session.HasEpsonInstrument())
            list.Add(wxGetTranslation(L"Epson Spectro Proofer"));
        if (session.HasHpInstrument()) {
            list.Add(wxGetTranslation(L"HP Designjet Z embedded"));
            list.Add(wxGetTranslation(L"HP Designjet Z embedded UV"));
        }
        // Optional entries come before this one, so positions are not fixed: it is 11 entries
        // after the start of the added names without Epson and HP, and 14 with both.
        list.Add(wxGetTranslation(L"X-Rite SpectroScan"));
        if (session.HasCanonInstrument())
            list.Add(wxGetTranslation(L"Canon Spectrophotometer"));
    }
    // This name is among the entries added for every printer kind, so the default does not depend
    // on the session.
    defaultInstrument = L"KVT TR-220";
    return true;
}

} // namespace norvane
