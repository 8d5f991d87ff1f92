/*
 * Translates between wxWidgets 2.8 language codes and the wxLANGUAGE values of the library in use.
 * Both directions search one constant table from its start and keep no state, so calls may come in
 * any order. CurrentWx28LanguageCode first finds the language of the running program and then uses
 * the same reverse lookup as other callers. A missing entry is answered with wxLANGUAGE_UNKNOWN or
 * -1.
 */
#include "common-ui/languagecodes.h"

#include <iterator>

#include <wx/intl.h>

namespace commonui {

namespace {

// wxWidgets 2.8 numbered its languages alphabetically from 0 (default) and
// 1 (unknown); these are the codes of the languages the programs name.
const Wx28LanguageCode kCodes[] = {
    {7, wxLANGUAGE_ARABIC},
    {19, wxLANGUAGE_ARABIC_SAUDI_ARABIA},
    {39, wxLANGUAGE_BULGARIAN},
    {43, wxLANGUAGE_CHINESE},
    {44, wxLANGUAGE_CHINESE_SIMPLIFIED},
    {45, wxLANGUAGE_CHINESE_TRADITIONAL},
    {46, wxLANGUAGE_CHINESE_HONGKONG},
    {47, wxLANGUAGE_CHINESE_MACAU},
    {48, wxLANGUAGE_CHINESE_SINGAPORE},
    {49, wxLANGUAGE_CHINESE_TAIWAN},
    {51, wxLANGUAGE_CROATIAN},
    {52, wxLANGUAGE_CZECH},
    {53, wxLANGUAGE_DANISH},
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
    {77, wxLANGUAGE_FINNISH},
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
    {93, wxLANGUAGE_GREEK},
    {98, wxLANGUAGE_HEBREW},
    {100, wxLANGUAGE_HUNGARIAN},
    {101, wxLANGUAGE_ICELANDIC},
    {108, wxLANGUAGE_ITALIAN},
    {109, wxLANGUAGE_ITALIAN_SWISS},
    {110, wxLANGUAGE_JAPANESE},
    {121, wxLANGUAGE_KOREAN},
    {143, wxLANGUAGE_NORWEGIAN_BOKMAL},
    {149, wxLANGUAGE_POLISH},
    {150, wxLANGUAGE_PORTUGUESE},
    {151, wxLANGUAGE_PORTUGUESE_BRAZILIAN},
    {155, wxLANGUAGE_ROMANIAN},
    {156, wxLANGUAGE_RUSSIAN},
    {157, wxLANGUAGE_RUSSIAN_UKRAINE},
    {173, wxLANGUAGE_SLOVENIAN},
    {175, wxLANGUAGE_SPANISH},
    {176, wxLANGUAGE_SPANISH_ARGENTINA},
    {177, wxLANGUAGE_SPANISH_BOLIVIA},
    {178, wxLANGUAGE_SPANISH_CHILE},
    {179, wxLANGUAGE_SPANISH_COLOMBIA},
    {180, wxLANGUAGE_SPANISH_COSTA_RICA},
    {181, wxLANGUAGE_SPANISH_DOMINICAN_REPUBLIC},
    {182, wxLANGUAGE_SPANISH_ECUADOR},
    {183, wxLANGUAGE_SPANISH_EL_SALVADOR},
    {184, wxLANGUAGE_SPANISH_GUATEMALA},
    {185, wxLANGUAGE_SPANISH_HONDURAS},
    {186, wxLANGUAGE_SPANISH_MEXICAN},
    {187, wxLANGUAGE_SPANISH_MODERN}, // the same language as 175 here
    {188, wxLANGUAGE_SPANISH_NICARAGUA},
    {189, wxLANGUAGE_SPANISH_PANAMA},
    {190, wxLANGUAGE_SPANISH_PARAGUAY},
    {191, wxLANGUAGE_SPANISH_PERU},
    {192, wxLANGUAGE_SPANISH_PUERTO_RICO},
    {193, wxLANGUAGE_SPANISH_URUGUAY},
    {194, wxLANGUAGE_SPANISH_US},
    {195, wxLANGUAGE_SPANISH_VENEZUELA},
    {198, wxLANGUAGE_SWEDISH},
    {199, wxLANGUAGE_SWEDISH_FINLAND},
    {210, wxLANGUAGE_TURKISH},
};

} // namespace

// The caller gets the table itself, not a copy; it is constant, lasts as long as the program and
// must not be freed. It has no end marker, so a loop over it has to stop at `count`.
const Wx28LanguageCode *GetWx28LanguageCodes(int &count)
{
    count = static_cast<int>(std::size(kCodes));
    return kCodes;
}

// Code 87 gives wxLANGUAGE_GERMAN. The old codes 0 (default) and 1 (unknown) have no entry, so
// both come back as wxLANGUAGE_UNKNOWN, as does a negative number.
int LanguageFromWx28Code(long code)
{
    for (const Wx28LanguageCode &entry : kCodes)
        if (entry.code == code)
            return entry.language;
    return wxLANGUAGE_UNKNOWN;
}

long Wx28CodeFromLanguage(int language)
{
    // The first match wins, so the ascending order of the table decides between codes that share a
    // language: 187 is read as Spanish, and Spanish is written back as 175.
    for (const Wx28LanguageCode &entry : kCodes)
        if (entry.language == language)
            return entry.code;
    return -1;
}

long CurrentWx28LanguageCode()
{
    int language = wxLANGUAGE_UNKNOWN;
    if (const wxLocale *locale = wxGetLocale())
        language = locale->GetLanguage();
    // A program without a wxLocale, or with one that names no definite language, falls back to the
    // system's setting. wxLANGUAGE_DEFAULT is replaced too, because the table has no entry for it
    // and the lookup would give -1.
    if (language == wxLANGUAGE_UNKNOWN || language == wxLANGUAGE_DEFAULT)
        language = wxLocale::GetSystemLanguage();
    return Wx28CodeFromLanguage(language);
}

} // namespace commonui
