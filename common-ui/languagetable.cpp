/*
 * Converts old language numbers to present wxLANGUAGE values and back by searching one constant
 * table from its start. The two directions report a missing entry differently: an unlisted number
 * becomes wxLANGUAGE_DEFAULT, an unlisted language becomes -1.
 */
#include "common-ui/languagetable.h"

#include <iterator>

#include <wx/intl.h>

namespace commonui {

namespace {

// The languages the suite ships catalogues for, with their regional
// variants as wxWidgets 2.8 numbered them.
const OldLanguageEntry kTable[] = {
    {43, wxLANGUAGE_CHINESE},
    {44, wxLANGUAGE_CHINESE_SIMPLIFIED},
    {45, wxLANGUAGE_CHINESE_TRADITIONAL},
    {46, wxLANGUAGE_CHINESE_HONGKONG},
    {47, wxLANGUAGE_CHINESE_MACAU},
    {48, wxLANGUAGE_CHINESE_SINGAPORE},
    {49, wxLANGUAGE_CHINESE_TAIWAN},
    {54, wxLANGUAGE_DUTCH},
    {55, wxLANGUAGE_DUTCH_BELGIAN},
    {56, wxLANGUAGE_ENGLISH},
    {57, wxLANGUAGE_ENGLISH_UK},
    {58, wxLANGUAGE_ENGLISH_US},
    {59, wxLANGUAGE_ENGLISH_AUSTRALIA},
    {60, wxLANGUAGE_ENGLISH_BELIZE},
    {61, wxLANGUAGE_ENGLISH_BOTSWANA},
    {62, wxLANGUAGE_ENGLISH_CANADA},
    {63, wxLANGUAGE_ENGLISH_CARIBBEAN},
    {64, wxLANGUAGE_ENGLISH_DENMARK},
    {65, wxLANGUAGE_ENGLISH_EIRE},
    {66, wxLANGUAGE_ENGLISH_JAMAICA},
    {67, wxLANGUAGE_ENGLISH_NEW_ZEALAND},
    {68, wxLANGUAGE_ENGLISH_PHILIPPINES},
    {69, wxLANGUAGE_ENGLISH_SOUTH_AFRICA},
    {70, wxLANGUAGE_ENGLISH_TRINIDAD},
    {71, wxLANGUAGE_ENGLISH_ZIMBABWE},
    {78, wxLANGUAGE_FRENCH},
    {79, wxLANGUAGE_FRENCH_BELGIAN},
    {80, wxLANGUAGE_FRENCH_CANADIAN},
    {81, wxLANGUAGE_FRENCH_LUXEMBOURG},
    {82, wxLANGUAGE_FRENCH_MONACO},
    {83, wxLANGUAGE_FRENCH_SWISS},
    {87, wxLANGUAGE_GERMAN},
    {88, wxLANGUAGE_GERMAN_AUSTRIAN},
    {89, wxLANGUAGE_GERMAN_BELGIUM},
    {90, wxLANGUAGE_GERMAN_LIECHTENSTEIN},
    {91, wxLANGUAGE_GERMAN_LUXEMBOURG},
    {92, wxLANGUAGE_GERMAN_SWISS},
    {108, wxLANGUAGE_ITALIAN},
    {109, wxLANGUAGE_ITALIAN_SWISS},
    {110, wxLANGUAGE_JAPANESE},
    {150, wxLANGUAGE_PORTUGUESE},
    {151, wxLANGUAGE_PORTUGUESE_BRAZILIAN},
    {175, wxLANGUAGE_SPANISH},
};

} // namespace

// Hands out the constant table itself, so the pointer stays valid for the whole run and is not to
// be freed; a loop over it has to stop at `count`.
const OldLanguageEntry *GetOldLanguageTable(int &count)
{
    count = static_cast<int>(std::size(kTable));
    return kTable;
}

int LanguageFromOldNumber(long oldNumber)
{
    // 87 gives wxLANGUAGE_GERMAN, while 52, Czech in the old numbering, is not in this table and
    // gives wxLANGUAGE_DEFAULT.
    for (const OldLanguageEntry &entry : kTable)
        if (entry.oldNumber == oldNumber)
            return entry.language;
    return wxLANGUAGE_DEFAULT;
}

// Not a full inverse of LanguageFromOldNumber: 52 becomes wxLANGUAGE_DEFAULT, which has no entry,
// and so comes back as -1. Callers must test for -1 before they pass the number on.
long OldNumberFromLanguage(int language)
{
    for (const OldLanguageEntry &entry : kTable)
        if (entry.language == language)
            return entry.oldNumber;
    return -1;
}

} // namespace commonui
