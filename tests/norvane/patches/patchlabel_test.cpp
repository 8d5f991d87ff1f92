// The patch identification label: golden file, the entries that come and
// go, translated captions, and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <wx/translation.h>

#include "common-ui/messagebox.h"
#include "norvane/patches/patchlabel.h"
#include "tests/norvane/patches/fixture.h"

using namespace norvane;
using namespace patchtest;

namespace {

// A gettext catalogue in memory.
std::string MakeMo(std::vector<std::pair<std::string, std::string>> entries)
{
    // In a gettext catalogue the entry with the empty original is the header; its charset line
    // makes the accented bytes below read as UTF-8.
    entries.insert(entries.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
    const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
    // The header is seven 4-byte words, 28 bytes, and each table row takes 8: a length and an
    // offset. For four captions plus the header entry, n is 5, the translation table starts at 68
    // and the first string at 108.
    const std::uint32_t originals = 28, translations = originals + 8 * n;
    std::uint32_t offset = translations + 8 * n;
    std::string tables, strings;
    // Writes the low byte first whatever the host's byte order, so the magic number comes out as
    // de 12 04 95.
    auto put = [](std::string &out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string originalTable, translationTable;
    for (const auto &entry : entries) {
        put(originalTable, static_cast<std::uint32_t>(entry.first.size()));
        put(originalTable, offset);
        // The stored length leaves out the terminating NUL but the offset counts it. The empty
        // original sits at 108 with length 0, so "Calibrated" starts at 109 and the string after
        // it at 120.
        strings += entry.first + '\0';
        offset += static_cast<std::uint32_t>(entry.first.size()) + 1;
    }
    // The offset carries on from the originals, because both sets of strings share one block in
    // this same order.
    for (const auto &entry : entries) {
        put(translationTable, static_cast<std::uint32_t>(entry.second.size()));
        put(translationTable, offset);
        strings += entry.second + '\0';
        offset += static_cast<std::uint32_t>(entry.second.size()) + 1;
    }
    std::string mo;
    put(mo, 0x950412de);
    put(mo, 0);
    put(mo, n);
    put(mo, originals);
    put(mo, translations);
    // A hash table size of 0 means there is none; the offset that follows it then simply points to
    // the end of the data.
    put(mo, 0);
    put(mo, offset);
    return mo + originalTable + translationTable + strings;
}

// Serves one in-memory catalogue, for "fr" alone, whatever domain is asked for.
class MemoryLoader : public wxTranslationsLoader
{
public:
    explicit MemoryLoader(std::string mo) : m_mo(std::move(mo)) {}
    wxMsgCatalog *LoadCatalog(const wxString &domain, const wxString &lang) override
    {
        if (lang != wxT("fr"))
            return nullptr;
        // The buffer borrows the bytes of m_mo without copying, so the loader has to keep the
        // string as a member. The size is passed because the data contains NULs.
        return wxMsgCatalog::CreateFromData(
            wxScopedCharBuffer::CreateNonOwned(m_mo.data(), m_mo.size()), domain);
    }
    wxArrayString GetAvailableTranslations(const wxString &) const override
    {
        wxArrayString languages;
        languages.Add(wxT("fr"));
        return languages;
    }

private:
    std::string m_mo;
};

// Gives each test a fresh fixture session and temporary folder, and counts message boxes instead
// of showing them, so a test can't hang on a dialog and can assert that none appeared.
class PatchLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = commonui::SetMessageBoxHandler(
            [this](const wxString &, const wxString &, long, wxWindow *) {
                ++m_messages;
                return wxOK;
            });
        m_session = NewSession();
        FillFixtureSession(*m_session);
    }
    void TearDown() override
    {
        // The translations object is global; clearing it deletes the one a test installed and
        // keeps its captions out of the next test.
        wxTranslations::Set(nullptr);
        // The installed handler captures this fixture, so it must be replaced before the fixture
        // is destroyed.
        commonui::SetMessageBoxHandler(m_previous);
    }
    // The defaults match what Write() passes, so map and file describe the same label unless a
    // test changes an argument.
    commonui::KeyValueMap Map(bool shown = true, const wxString &selection = wxT("234"))
    {
        return BuildPatchInfoMap(wxT("Server1/P7"), shown, selection, *m_session, FixedContext());
    }
    void Write(const std::string &path)
    {
        WritePatchInfoXml(wxString::FromUTF8(path), wxT("Server1/P7"), true, wxT("234"), *m_session,
                          FixedContext());
    }

    TempFolder m_folder;
    std::unique_ptr<CMatchSession> m_session;
    int m_messages = 0;
    commonui::MessageBoxHandler m_previous;
};

TEST_F(PatchLabelTest, EnglishLabelMatchesTheGolden)
{
    const std::string path = m_folder.File("PatchInfoXML.xml");
    Write(path);
    EXPECT_EQ(ReadBytes(path), Golden("PatchInfoXML.xml"));
    EXPECT_EQ(m_messages, 0);
}

TEST_F(PatchLabelTest, EntriesFollowTheSessionAndTheLayoutChoice)
{
    // Each row sets the instrument, condition, print flag and layout visibility, then names the
    // expected outcome. The selection stays "234" throughout, yet the last row, with the choice
    // hidden, expects layout "136" and "Uncalibrated" although its print flag is false.
    const struct
    {
        const char *what;
        int instrument;
        int condition;
        bool shown;
        bool uncalibrated;
        bool hasFilter;
        const char *layout;
        const char *state;
    } cases[] = {
        {"fixture", 1, 1, true, false, true, "234", "Calibrated"},
        {"instrument 9", 9, 1, true, false, false, "234", "Calibrated"},
        {"condition -1", 1, -1, true, false, false, "234", "Calibrated"},
        {"instrument 17, condition 0", 17, 0, true, false, true, "234", "Calibrated"},
        {"instrument 7", 7, 2, true, false, false, "234", "Calibrated"},
        {"printed uncalibrated", 1, 1, true, true, true, "234", "Uncalibrated"},
        {"hidden layout choice", 1, 1, false, false, true, "136", "Uncalibrated"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one session, so every varied setting is written each time; otherwise the
        // uncalibrated flag of one row would leak into the next.
        m_session->SetInstrument(c.instrument);
        // The options are read, changed in one field and written back whole, which keeps the other
        // measurement settings.
        MeasureSettings options = m_session->GetInstrumentOptions();
        options.measurementCondition = c.condition;
        m_session->SetInstrumentOptions(options);
        m_session->SetPrintUncalibrated(c.uncalibrated);
        const commonui::KeyValueMap map = Map(c.shown);
        // Without a filter the entry is left out, not left blank: 9 entries instead of 10. The
        // total also shows that no other entry came or went.
        EXPECT_EQ(map.size(), c.hasFilter ? 10u : 9u);
        EXPECT_EQ(map.count(wxT("03.Instrument Filter: ")), c.hasFilter ? 1u : 0u);
        EXPECT_EQ(map.at(wxT("04.Patch Layout: ")), wxString::FromUTF8(c.layout));
        EXPECT_EQ(map.at(wxT("Forced Calibration State: ")), wxString::FromUTF8(c.state));
    }
}

TEST_F(PatchLabelTest, ProofingServerPrinterAndChineseDate)
{
    m_session->SetPrinterKind(3);
    m_session->SetZPPrinterModel(wxT("ZModel"));
    // The expected "299" shows that the limit is cut to a whole number, not rounded to 300.
    m_session->SetMax4Limit(299.9);
    TargetFileContext context = FixedContext();
    // Changes a copy of the fixed context, so the time stays fixed and just the language affects
    // the date's form.
    context.uiLanguage = wxLANGUAGE_CHINESE_SIMPLIFIED;
    const commonui::KeyValueMap map =
        BuildPatchInfoMap(wxT("S/P"), true, wxT("46"), *m_session, context);
    EXPECT_EQ(map.at(wxT("06.Printer: ")), wxT("ZModel"));
    EXPECT_EQ(map.at(wxT("01.Created: ")), wxT("2026-05-06 13:45:10"));
    EXPECT_EQ(map.at(wxT("Limits: ")), wxT("299/300/200"));
}

// Written keys lose everything up to their first full stop, which removes sorting prefixes such as
// "01.". A numbered key keeps a later stop in its caption, while the unnumbered "Typ.: " shrinks
// to ": ".
TEST_F(PatchLabelTest, ATranslatedCaptionWithAFullStopCutsOnlyTheUnnumberedKeys)
{
    auto *translations = new wxTranslations;
    // wxTranslations takes ownership of the loader. The literals are split after \xa9 because the
    // following "c" would otherwise be read as another hex digit.
    translations->SetLoader(new MemoryLoader(MakeMo({
        {"Calibrated", "Calibr\xc3\xa9"},
        {"Patch ID:", "N\xc2\xb0 d'\xc3\xa9""ch.:"},
        {"Type:", "Typ.:"},
        {"Limits:", "Lim.:"},
    })));
    // The language has to be set before AddCatalog(), which loads the catalogue for the language
    // in force.
    translations->SetLanguage(wxT("fr"));
    wxTranslations::Set(translations);
    ASSERT_TRUE(translations->AddCatalog(wxT("patchtest")));
    // Stops here if the catalogue isn't in use, so a broken test catalogue isn't mistaken for a
    // label error.
    ASSERT_EQ(wxGetTranslation(wxT("Type:")), wxT("Typ.:"));

    const std::string path = m_folder.File("PatchInfoXML.xml");
    Write(path);
    const std::string text = ReadBytes(path);
    EXPECT_NE(text.find("<key>N\xc2\xb0 d'\xc3\xa9""ch.: </key>\n<value>AB12-CD34</value>"),
              std::string::npos);
    // Two captions collapse to the same key, so each search includes the value to tell them apart.
    EXPECT_NE(text.find("<key>: </key>\n<value>Bitmap Images</value>"), std::string::npos);
    EXPECT_NE(text.find("<key>: </key>\n<value>400/300/200</value>"), std::string::npos);
    // This caption has no catalogue entry and stays English, while its value is translated.
    EXPECT_NE(text.find("<key>Forced Calibration State: </key>\n<value>Calibr\xc3\xa9</value>"),
              std::string::npos);
    EXPECT_NE(text.find("<key>Created: </key>"), std::string::npos);
}

TEST_F(PatchLabelTest, AFailedWriteLeavesNoLabelAndShowsNothing)
{
    // A path through a regular file.
    const std::string plain = m_folder.File("plain");
    { std::ofstream(plain) << "x"; }
    // A regular file can't serve as a folder, so this open fails whatever the user's permissions.
    Write(plain + "/PatchInfoXML.xml");
    EXPECT_FALSE(Exists(plain + "/PatchInfoXML.xml"));

    // The previous printer's label, and a name that leaves no room for the
    // temporary file beside it.
    const std::string longName = m_folder.File(std::string(248, 'l') + ".xml");
    { std::ofstream(longName) << "previous printer"; }
    // The name is 252 characters, within the usual limit of 255. Without this check, a file that
    // was never created would let the test pass for nothing.
    ASSERT_TRUE(Exists(longName));
    Write(longName);
    // The old label must go even though the new one couldn't be written, or it would identify the
    // wrong printer.
    EXPECT_FALSE(Exists(longName));
    EXPECT_EQ(m_messages, 0);
}

TEST_F(PatchLabelTest, TheLabelOfTheNextPrinterReplacesTheLast)
{
    const std::string path = m_folder.File("PatchInfoXML.xml");
    { std::ofstream(path) << "previous printer"; }
    Write(path);
    // Comparing every byte also shows that the old text was replaced, not appended to.
    EXPECT_EQ(ReadBytes(path), Golden("PatchInfoXML.xml"));
}

} // namespace
