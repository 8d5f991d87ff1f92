// Old (wxWidgets 2.8) language numbers sent by the suite's programs.
#include "common-ui/languagetable.h"

#include <gtest/gtest.h>
#include <wx/intl.h>

namespace {

TEST(LanguageTable, TheNineCatalogueLanguagesAndPlainEnglish)
{
    struct Case
    {
        long oldNumber;
        int language;
    };
    // Each pair is checked in both directions, so no two of these numbers may share a language:
    // plain English is 56 and US English 58.
    const Case cases[] = {
        {44, wxLANGUAGE_CHINESE_SIMPLIFIED}, {54, wxLANGUAGE_DUTCH},
        {56, wxLANGUAGE_ENGLISH},            {58, wxLANGUAGE_ENGLISH_US},
        {78, wxLANGUAGE_FRENCH},             {87, wxLANGUAGE_GERMAN},
        {108, wxLANGUAGE_ITALIAN},           {110, wxLANGUAGE_JAPANESE},
        {151, wxLANGUAGE_PORTUGUESE_BRAZILIAN}, {175, wxLANGUAGE_SPANISH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oldNumber);
        EXPECT_EQ(commonui::LanguageFromOldNumber(c.oldNumber), c.language);
        EXPECT_EQ(commonui::OldNumberFromLanguage(c.language), c.oldNumber);
    }
}

TEST(LanguageTable, OtherNumbersFollowTheSystemLanguage)
{
    // 111 and 176 lie just above the known 110 and 175, and -56 is a known number with its sign
    // turned; none may match a neighbour.
    for (long number : {0L, 1L, 2L, 42L, 111L, 176L, 9999L, -56L})
        EXPECT_EQ(commonui::LanguageFromOldNumber(number), wxLANGUAGE_DEFAULT) << number;
    EXPECT_EQ(commonui::OldNumberFromLanguage(wxLANGUAGE_KOREAN), -1);
}

TEST(LanguageTable, AscendingAndKnownToWxWidgets)
{
    int count = 0;
    const commonui::OldLanguageEntry *table = commonui::GetOldLanguageTable(count);
    // Stops the test before the loop, which would pass without checking anything on an empty
    // table.
    ASSERT_GT(count, 10);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Strictly less, so a number listed twice fails as well as one out of order.
            EXPECT_LT(table[i - 1].oldNumber, table[i].oldNumber);
        }
        // The default language is the answer for unknown numbers, so an entry must not hold it.
        EXPECT_NE(table[i].language, wxLANGUAGE_DEFAULT);
        EXPECT_NE(wxLocale::GetLanguageInfo(table[i].language), nullptr) << table[i].oldNumber;
    }
}

} // namespace
