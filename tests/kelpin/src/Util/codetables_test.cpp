// Windows language identifiers, colour-difference method codes and
// instrument type codes.
#include "kelpin/src/Util/codetables.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "common-ui/languagecodes.h"

namespace {

// Checks the lookups that turn language codes, colour-difference methods and instrument names into
// numbers, and in part back again, mostly through tables of inputs and expected results. Unknown
// input matters as much as known input: some lookups fall back to a default, while the instrument
// lookup leaves the caller's variable alone. Instrument names are matched in translated form, so
// one test builds a message catalogue in memory, installs it as the global translations and
// removes it at the end.
TEST(CodeTables, LanguageToLcid)
{
    // Several codes share one identifier, such as 7 and 19 with 1025, so the mapping can't be
    // reversed. Codes without an entry of their own, such as 0, -5 and 211, give 1033.
    const struct
    {
        int language;
        int lcid;
    } cases[] = {
        {58, 1033},  {44, 2052},  {151, 1046}, {7, 1025},   {19, 1025},  {211, 1033}, {6, 1033},
        {8, 1033},   {39, 1026},  {43, 1028},  {45, 1028},  {49, 1028},  {50, 1033},  {51, 1050},
        {52, 1029},  {53, 1030},  {54, 1043},  {55, 1043},  {56, 1033},  {57, 1033},  {77, 1035},
        {78, 1036},  {83, 1036},  {87, 1031},  {92, 1031},  {93, 1032},  {98, 1037},  {100, 1038},
        {101, 1039}, {108, 1040}, {109, 1040}, {110, 1041}, {121, 1042}, {143, 1044}, {144, 1033},
        {149, 1045}, {150, 2070}, {155, 1048}, {156, 1049}, {157, 1049}, {173, 1060}, {175, 3082},
        {195, 3082}, {198, 1053}, {199, 1053}, {210, 1055}, {0, 1033},   {-5, 1033},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kelpin::LanguageToLcid(c.language), c.lcid) << c.language;
}

TEST(CodeTables, DeltaEMethods)
{
    // Names must match exactly, including case and trailing spaces: "dE CMC" gives 2, but "dE Cmc"
    // falls back to 1.
    const struct
    {
        const char *name;
        int code;
    } codes[] = {{"dE ab", 1}, {"dE CMC", 2}, {"dE 94", 3}, {"dE 2000", 4},
                 {"dE Cmc", 1}, {"de 94", 1}, {"dE 2000 ", 1}, {"", 1}};
    for (const auto &c : codes)
        EXPECT_EQ(kelpin::DeltaEMethodCode(c.name), c.code) << c.name;

    // Only codes 1 to 4 survive a round trip; 0, 5 and -1 all come back as "dE ab".
    const struct
    {
        int code;
        const char *name;
    } names[] = {{0, "dE ab"}, {1, "dE ab"}, {2, "dE CMC"}, {3, "dE 94"},
                 {4, "dE 2000"}, {5, "dE ab"}, {-1, "dE ab"}};
    for (const auto &c : names)
        EXPECT_EQ(kelpin::DeltaEMethodName(c.code), wxString(c.name)) << c.code;
}

TEST(CodeTables, InstrumentNameToType)
{
    // An empty name sets -1, whereas an unknown one writes nothing, so callers can tell the two
    // apart only if they initialize the variable.
    const struct
    {
        const char *name;
        int type; // 99: left as it was
    } cases[] = {
        {"X-Rite i1Pro", 0},         {"KVT TR-110", 0},           {"X-Rite i1Pro2", 1},
        {"KVT TR-220", 1},           {"X-Rite i1iSis XL", 2},     {"X-Rite i1iSis", 2},
        {"Barbieri Spectro LFP", 3}, {"Barbieri Spectro Swing", 4}, {"Barbieri SpectroPad", 5},
        {"X-Rite i1iO/i1iO2", 6},    {"KonicaMinolta FD-5BT", 7}, {"", -1},
        {"x-rite i1pro", 99},        {"X-Rite i1iSis X", 99},     {"X-Rite", 99},
    };
    for (const auto &c : cases) {
        // Set afresh for each case, to a value no known name yields, so an untouched variable
        // shows up as 99.
        int type = 99;
        kelpin::InstrumentNameToType(wxString::FromUTF8(c.name), &type);
        EXPECT_EQ(type, c.type) << c.name;
    }
    // A null output pointer must be accepted; the check is simply that the call returns.
    kelpin::InstrumentNameToType(wxT("KVT TR-220"), nullptr);
}

// A message catalogue (.mo) with the given entries, built in memory.
std::string MakeCatalogue(std::vector<std::pair<std::string, std::string>> entries)
{
    // The entry with the empty original is the catalogue's header and names the charset of the
    // strings. It goes first because a .mo file keeps its originals sorted; further entries must
    // be passed in sorted order too.
    entries.insert(entries.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
    const uint32_t count = static_cast<uint32_t>(entries.size());
    // The header is seven 32-bit words, 28 bytes, and each table takes 8 bytes per entry for a
    // length and an offset. With two entries the translation table starts at 44 and the strings at
    // 60.
    const uint32_t originals = 28;
    const uint32_t translations = originals + 8 * count;
    uint32_t offset = translations + 8 * count;
    std::string tables;
    std::string strings;
    std::vector<uint32_t> words = {0x950412de, 0, count, originals, translations, 0, offset};
    std::vector<uint32_t> originalTable;
    std::vector<uint32_t> translationTable;
    // The first pass lays out all originals, the second all translations, with one offset running
    // through both. For the "KVT TR-220" catalogue, the empty original lies at 60, the name at 61,
    // and the first translation at 72.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &entry : entries) {
            const std::string &text = pass == 0 ? entry.first : entry.second;
            (pass == 0 ? originalTable : translationTable).push_back(static_cast<uint32_t>(text.size()));
            (pass == 0 ? originalTable : translationTable).push_back(offset);
            strings += text;
            strings += '\0';
            // The stored length leaves out the terminating null, but the offset must step over it.
            offset += static_cast<uint32_t>(text.size()) + 1;
        }
    }
    // The tables must follow the header in this order, since the header already holds their
    // offsets.
    words.insert(words.end(), originalTable.begin(), originalTable.end());
    words.insert(words.end(), translationTable.begin(), translationTable.end());
    std::string data(reinterpret_cast<const char *>(words.data()), words.size() * 4);
    return data + strings;
}

// Serves one in-memory catalogue for whatever domain and language is requested, so the test needs
// no files on disk.
class MemoryLoader : public wxTranslationsLoader
{
public:
    explicit MemoryLoader(std::string data) : m_data(std::move(data)) {}
    wxMsgCatalog *LoadCatalog(const wxString &domain, const wxString &) override
    {
        // The buffer made by CreateOwned releases its memory with free(), so the copy has to come
        // from malloc. Copying also keeps m_data intact for another load.
        char *copy = static_cast<char *>(std::malloc(m_data.size()));
        std::memcpy(copy, m_data.data(), m_data.size());
        return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateOwned(copy, m_data.size()), domain);
    }
    wxArrayString GetAvailableTranslations(const wxString &) const override
    {
        // wxTranslations picks a catalogue's language from this list, so it has to contain the
        // "de" that the test selects.
        wxArrayString languages;
        languages.Add(wxT("de"));
        return languages;
    }

private:
    std::string m_data;
};

TEST(CodeTables, InstrumentNamesAreComparedWithTheirTranslation)
{
    auto *translations = new wxTranslations;
    // Set() takes ownership of the object, as SetLoader() does of the loader, so the test deletes
    // neither.
    wxTranslations::Set(translations);
    translations->SetLoader(new MemoryLoader(MakeCatalogue({{"KVT TR-220", "KVT TR-220 (Gerät)"}})));
    translations->SetLanguage(wxT("de"));
    ASSERT_TRUE(translations->AddCatalog(wxT("instruments")));
    // Confirms that the catalogue is in effect; otherwise the checks below would say nothing about
    // translated names.
    ASSERT_EQ(wxGetTranslation(wxT("KVT TR-220")), wxString::FromUTF8("KVT TR-220 (Gerät)"));

    int type = 99;
    kelpin::InstrumentNameToType(wxString::FromUTF8("KVT TR-220 (Gerät)"), &type);
    EXPECT_EQ(type, 1);
    type = 99;
    kelpin::InstrumentNameToType(wxT("KVT TR-220"), &type);
    EXPECT_EQ(type, 99) << "the untranslated name no longer matches";
    type = 99;
    // This name has no catalogue entry, so its translation is the name itself and it still
    // matches.
    kelpin::InstrumentNameToType(wxT("KVT TR-110"), &type);
    EXPECT_EQ(type, 0);
    // Deletes the installed object and ends the translation, which would otherwise stay in force
    // for later tests in the process.
    wxTranslations::Set(nullptr);
}

} // namespace

namespace {

// The wxWidgets 2.8 codes and the languages of the wxWidgets in use.
TEST(CodeTables, Wx28LanguageCodes)
{
    const struct
    {
        long code;
        int language;
    } cases[] = {
        {7, wxLANGUAGE_ARABIC},        {19, wxLANGUAGE_ARABIC_SAUDI_ARABIA}, {44, wxLANGUAGE_CHINESE_SIMPLIFIED},
        {56, wxLANGUAGE_ENGLISH},      {57, wxLANGUAGE_ENGLISH_UK},          {58, wxLANGUAGE_ENGLISH_US},
        {87, wxLANGUAGE_GERMAN},       {121, wxLANGUAGE_KOREAN},             {143, wxLANGUAGE_NORWEGIAN_BOKMAL},
        {149, wxLANGUAGE_POLISH},      {150, wxLANGUAGE_PORTUGUESE},         {151, wxLANGUAGE_PORTUGUESE_BRAZILIAN},
        {173, wxLANGUAGE_SLOVENIAN},   {175, wxLANGUAGE_SPANISH},            {195, wxLANGUAGE_SPANISH_VENEZUELA},
        {199, wxLANGUAGE_SWEDISH_FINLAND}, {210, wxLANGUAGE_TURKISH},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(commonui::LanguageFromWx28Code(c.code), c.language) << c.code;
        EXPECT_EQ(commonui::Wx28CodeFromLanguage(c.language), c.code) << c.code;
    }
    // Codes without a table entry, inside the range or beyond it, give wxLANGUAGE_UNKNOWN; the
    // reverse lookup reports a missing language as -1.
    for (long code : {0L, 1L, 50L, 72L, 211L, -1L})
        EXPECT_EQ(commonui::LanguageFromWx28Code(code), wxLANGUAGE_UNKNOWN) << code;
    EXPECT_EQ(commonui::Wx28CodeFromLanguage(wxLANGUAGE_WELSH), -1);

    int count = 0;
    const commonui::Wx28LanguageCode *table = commonui::GetWx28LanguageCodes(count);
    ASSERT_GT(count, 80);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Strictly ascending codes also rule out duplicates.
            EXPECT_LT(table[i - 1].code, table[i].code);
        }
        // Every language in the table must be one that the wxWidgets in use can describe.
        EXPECT_NE(wxLocale::GetLanguageInfo(table[i].language), nullptr) << table[i].code;
    }
}

} // namespace
