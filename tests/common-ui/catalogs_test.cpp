// Catalogue resources compiled into a program: their names in the memory
// file system, the system-language match, and translations served from
// there. This test program embeds the program's catalogues
// (resources/catalogs) the way the program does.
#include "common-ui/catalogs.h"

#include <memory>

#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "common-ui/embedded.h"

namespace {

// The folder before the first slash is put in lower case, but the region of ZH_CN keeps its
// capitals. The language is the part of the folder before its underscore, so "ZH_CN/KLP.MO" gives
// "./zh_CN/KLP.mo" and "ZH". A catalogue name that occurs twice, as in "IT/PRINTER.MOPRINTER.MO",
// does not count as found, and the resource is ignored.
TEST(Catalogs, MemoryNamesOfTheResourceNames)
{
    struct Case
    {
        const char *resource;
        const char *memoryName; // "" ignored
        const char *language;
    };
    const Case cases[] = {
        {"DE/PRINTER.MO", "./de/Printer.mo", "DE"},
        {"DE/KLP.MO", "./de/KLP.mo", "DE"},
        {"ZH_CN/KLP.MO", "./zh_CN/KLP.mo", "ZH"},
        {"ZH_CN/COMMON.MO", "./zh_CN/Common.mo", "ZH"},
        {"EN/DISCOVERYUI.MO", "./en/DiscoveryUI.mo", "EN"},
        {"PT/PROFILEINFOVIEWDETAILED.MO", "./pt/ProfileInfoViewDetailed.mo", "PT"},
        // Only the first catalogue name that occurs exactly once is changed.
        {"JA/PRINTER.MO/COMMON.MO", "./ja/Printer.mo/COMMON.MO", "JA"},
        {"IT/PRINTER.MOPRINTER.MO", "", ""},
        {"DE/OTHER.MO", "", ""},
        {"PRINTER.MO", "", ""},  // no folder
        {"/PRINTER.MO", "", ""}, // folder at index 0
        {"_X/COMMON.MO", "./_x/Common.mo", "_X"}, // "_" at index 0 does not end it
        {"de/printer.mo", "", ""}, // resource names are in capitals
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resource);
        wxString language;
        EXPECT_EQ(commonui::CatalogMemoryName(c.resource, &language), c.memoryName);
        // What an ignored resource leaves in language is not part of the contract checked here, so
        // it is compared for accepted names only.
        if (*c.memoryName) {
            EXPECT_EQ(language, c.language);
        }
    }
}

// Only the language part decides the match: a zh_TW system accepts ZH_CN and de_AT accepts DE,
// while da_DK does not. An empty system language matches nothing.
TEST(Catalogs, FoundFlagFollowsTheSystemLanguage)
{
    struct Case
    {
        const char *resource;
        const char *system;
        bool found;
    };
    const Case cases[] = {
        {"ZH_CN/COMMON.MO", "zh_CN", true}, {"ZH_CN/COMMON.MO", "zh_TW", true},
        {"DE/PRINTER.MO", "de_AT", true},   {"DE/PRINTER.MO", "de", true},
        {"DE/PRINTER.MO", "da_DK", false},  {"PT/COMMON.MO", "pt_BR", true},
        {"EN/COMMON.MO", "", false},        {"DE/OTHER.MO", "de_DE", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.resource) + " " + c.system);
        bool found = false;
        // The call answers true for an ignored name such as DE/OTHER.MO as well, even with null
        // data of size 0. Whether the language matched is told by the found flag alone.
        EXPECT_TRUE(commonui::LoadCatalogResource(c.resource, nullptr, 0, c.system, found));
        EXPECT_EQ(found, c.found);
    }
}

TEST(Catalogs, EmbeddedCataloguesAreServedFromTheMemoryFileSystem)
{
    // The count is fixed, so adding or dropping an embedded catalogue means changing this number
    // too.
    ASSERT_EQ(commonui::GetEmbeddedFiles(commonui::kCatalogResourceType).size(), 36u);
    bool found = false;
    commonui::LoadCatalogResources(found, "zh_CN");
    EXPECT_TRUE(found);
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:./zh_CN/Common.mo"));
    EXPECT_TRUE(file);
    // The flag has to be reset by hand, because the zh_CN load above left it true. The second load
    // goes through the same resources again, and with Swedish none of them may set it.
    found = false;
    commonui::LoadCatalogResources(found, "sv_SE");
    EXPECT_FALSE(found);

    commonui::MemoryTranslationsLoader loader;
    wxArrayString languages = loader.GetAvailableTranslations("DiscoveryUI");
    // Sorted so that the comparison does not depend on the order in which the loader finds the
    // folders.
    languages.Sort();
    EXPECT_EQ(wxJoin(languages, ','), "de,en,es,fr,it,ja,nl,pt,zh_CN");
    EXPECT_EQ(loader.LoadCatalog("Printer", "sv"), nullptr);

    struct Case
    {
        const char *language;
        const char *domain;
        const char *source;
        const char *translation; // null: stays the source text
    };
    const Case cases[] = {
        {"de", "Printer", "Cancel", "Abbrechen"},
        {"de_AT", "Printer", "Help", "Hilfe"}, // falls back on "de"
        {"zh_CN", "DiscoveryUI", "Find Servers", "\xE6\x9F\xA5\xE6\x89\xBE\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8"},
        {"nl", "ProfileInfoViewDetailed", "Profile Information", "Profielinformatie"},
        {"ja", "Common", "OK", nullptr}, // no translation: English
        {"it", "Printer", "Temp directory could not created.\n\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.source);
        // A fresh wxTranslations for each row keeps the catalogues of one language from answering
        // for the next. It takes ownership of the loader given to SetLoader, which is why nothing
        // deletes it here.
        wxTranslations translations;
        translations.SetLoader(new commonui::MemoryTranslationsLoader);
        translations.SetLanguage(c.language);
        EXPECT_TRUE(translations.AddCatalog(c.domain));
        // The result is null when the catalogue holds no translation, which keeps that case apart
        // from a translation that equals its source. AddCatalog must succeed in the rows with a
        // null translation too.
        const wxString *text = translations.GetTranslatedString(c.source, c.domain);
        if (c.translation) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(*text, wxString::FromUTF8(c.translation));
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
}

TEST(Catalogs, ReloadingReplacesTheMemoryFile)
{
    // The two contents differ in length, 3 and 4 bytes, so the stream size alone tells which of
    // them is served. The name stays replaced in the memory file system afterwards, so a later
    // case that needs the real Dutch catalogue must load it again.
    const unsigned char first[] = {1, 2, 3};
    const unsigned char second[] = {9, 8, 7, 6};
    bool found = false;
    commonui::LoadCatalogResource("NL/COMMON.MO", first, sizeof(first), "", found);
    commonui::LoadCatalogResource("NL/COMMON.MO", second, sizeof(second), "", found);
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:./nl/Common.mo"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetStream()->GetSize(), sizeof(second));
    // Not a catalogue: a broken file yields no catalogue rather than a crash.
    EXPECT_EQ(commonui::MemoryTranslationsLoader().LoadCatalog("Common", "nl"), nullptr);
}

} // namespace
