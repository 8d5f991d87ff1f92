/*
 * Translates between codes and names by searching small constant tables from the top, the first
 * match deciding. The language and colour-difference lookups fall back to a default, so their
 * callers cannot tell an unknown input from a real match.
 */
#include "kelpin/src/Util/codetables.h"

#include <wx/intl.h>

namespace kelpin {

namespace {

struct LcidRange
{
    int first;
    int last;
    int lcid;
};

// Both ends are inclusive and the ranges do not overlap: 89 lies in 87 to 92 and gives 1031, while
// 84 lies in a gap and gets the 1033 returned after the search.
const LcidRange kLcids[] = {
    {7, 7, 1025},     {19, 19, 1025},   {39, 39, 1026},   {43, 43, 1028},   {44, 44, 2052},
    {45, 49, 1028},   {51, 51, 1050},   {52, 52, 1029},   {53, 53, 1030},   {54, 55, 1043},
    {77, 77, 1035},   {78, 83, 1036},   {87, 92, 1031},   {93, 93, 1032},   {98, 98, 1037},
    {100, 100, 1038}, {101, 101, 1039}, {108, 109, 1040}, {110, 110, 1041}, {121, 121, 1042},
    {143, 143, 1044}, {149, 149, 1045}, {150, 150, 2070}, {151, 151, 1046}, {155, 155, 1048},
    {156, 157, 1049}, {173, 173, 1060}, {175, 195, 3082}, {198, 199, 1053}, {210, 210, 1055},
};

struct MethodName
{
    int code;
    const wxChar *name;
};

const MethodName kMethods[] = {
    {1, wxT("dE ab")},
    {2, wxT("dE CMC")},
    {3, wxT("dE 94")},
    {4, wxT("dE 2000")},
};

struct InstrumentType
{
    const wxChar *name;
    int type;
};

// In the order of comparison.
const InstrumentType kInstruments[] = {
    {wxT("X-Rite i1Pro"), 0},
    {wxT("KVT TR-110"), 0},
    {wxT("X-Rite i1Pro2"), 1},
    {wxT("KVT TR-220"), 1},
    {wxT("X-Rite i1iSis XL"), 2},
    {wxT("X-Rite i1iSis"), 2},
    {wxT("Barbieri Spectro LFP"), 3},
    {wxT("Barbieri Spectro Swing"), 4},
    {wxT("Barbieri SpectroPad"), 5},
    {wxT("X-Rite i1iO/i1iO2"), 6},
    {wxT("KonicaMinolta FD-5BT"), 7},
};

} // namespace

int LanguageToLcid(int languageId)
{
    for (const LcidRange &range : kLcids)
        if (languageId >= range.first && languageId <= range.last)
            return range.lcid;
    return 1033;
}

int DeltaEMethodCode(const wxString &name)
{
    for (const MethodName &method : kMethods)
        if (name == method.name)
            return method.code;
    return 1;
}

wxString DeltaEMethodName(int code)
{
    for (const MethodName &method : kMethods)
        if (method.code == code)
            return method.name;
    // Same fallback as DeltaEMethodCode, so code 0, the session's initial value, reads as dE ab.
    return kMethods[0].name;
}

// An empty name gives -1, but an unknown one leaves the target untouched, so the caller must set
// it beforehand.
void InstrumentNameToType(wxString name, int *type)
{
    if (!type)
        return;
    if (name.empty()) {
        *type = -1;
        return;
    }
    for (const InstrumentType &instrument : kInstruments) {
        // Compares with the translated name, so the name must be in the language currently active.
        if (name == wxGetTranslation(instrument.name)) {
            *type = instrument.type;
            return;
        }
    }
}

} // namespace kelpin
