/*
 * Checks a helper that translates numeric codes into display names and back, builds fonts and
 * writes buffers to disk. The translations are driven by tables, and where both directions exist a
 * name is usually fed back to see that its code returns. Ink sets and patch layouts are searched
 * for inside longer text, whereas instrument and printer names must match in full. The
 * file-writing tests work in a real temporary folder created for each test, and look at content,
 * leftover files and permissions.
 */
#include "norvane/core/matchhelper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/dir.h>
#include <wx/font.h>

namespace
{

using norvane::CMatchHelper;

// The const reference limits the tests to the helper's const methods.
const CMatchHelper &Helper()
{
    return CMatchHelper::Instance();
}

TEST(ColorSpaceCode, FindsTheLongestInkSetNameInTheText)
{
    // Shorter names are contained in longer ones: "CMYKRGB" also holds CMYK (0), CMYKR (1) and
    // CMYKRG (4), yet 7 must win. The search is case-sensitive, so "cmyk" finds nothing, and
    // "Gray" is not recognised although a code is named so.
    const struct {
        const wchar_t *text;
        int code;
    } cases[] = {
        {L"CMYKGB", 6},
        {L"CMYKRGB", 7},
        {L"Gray", -1},
        {L"CMYK", 0},
        {L"CMYKR", 1},
        {L"CMYKG", 2},
        {L"CMYKB", 3},
        {L"CMYKRG", 4},
        {L"CMYKRB", 5},
        {L"RGB", 8},
        {L"CMYKOG", 9},
        {L"CMYKOV", 11},
        {L"CMYKOB", 12},
        {L"CMYKO", 13},
        {L"Ink set CMYKRB (6 inks)", 5},
        {L"CMYKOG + CMYK", 9},
        {L"sRGB", 8},
        {L"cmyk", -1},
        {L"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Helper().ColorSpaceCode(c.text), c.code) << c.text;
}

TEST(ColorSpaceName, NamesEveryInkSetAndCallsTheRestGray)
{
    // Code 10, the unused 14 and anything larger all give "Gray". The cast of -1 produces the
    // largest unsigned value, which is what a caller passing on a "not found" code would hand in.
    const struct {
        unsigned code;
        const wchar_t *name;
    } cases[] = {
        {0, L"CMYK"},    {1, L"CMYKR"},   {2, L"CMYKG"},   {3, L"CMYKB"},  {4, L"CMYKRG"},
        {5, L"CMYKRB"},  {6, L"CMYKGB"},  {7, L"CMYKRGB"}, {8, L"RGB"},    {9, L"CMYKOG"},
        {10, L"Gray"},   {11, L"CMYKOV"}, {12, L"CMYKOB"}, {13, L"CMYKO"}, {14, L"Gray"},
        {1000, L"Gray"}, {static_cast<unsigned>(-1), L"Gray"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Helper().ColorSpaceName(c.code), c.name) << c.code;
        // The way back is tried only for real ink sets, since ColorSpaceCode answers -1 for
        // "Gray".
        if (c.code <= 13 && c.code != 10) {
            EXPECT_EQ(Helper().ColorSpaceCode(c.name), static_cast<int>(c.code)) << c.name;
        }
    }
}

TEST(PatchLayoutCode, TheFirstLayoutNumberFoundInTheTextDecides)
{
    // "1485 random" contains "1485", so the random variant has to be recognised ahead of the plain
    // one: 8 against 7, and likewise 10 against 9 for 1617. Added patches and totals do not
    // matter: "928 + 242" with total 1170 stays 6.
    const struct {
        const wchar_t *text;
        int code;
    } cases[] = {
        {L"1485 random (ECI 2002)", 8},
        {L"1485 (ECI 2002)", 7},
        {L"\"928 + 242\" ((1170) total)", 6},
        {L"928 (IT8.7/3)", 6},
        {L"4028", 13},
        {L"234", 5},
        {L"\"234 + 500\" ((734) total)", 5},
        {L"918", 11},
        {L"46", 12},
        {L"1617 (CGATS IT8.7/4)", 9},
        {L"1617 random (CGATS IT8.7/4)", 10},
        {L"\"1617 random + 242\" ((1859) total)", 10},
        {L"\"1485 + 500\" ((1985) total)", 7},
        {L"136", -1},
        {L"", -1},
        {L"random", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Helper().PatchLayoutCode(c.text), c.code) << c.text;
}

TEST(PatchLayoutName, NamesLayoutsFiveToFourteen)
{
    // The parameter is signed, so values below the range are tried as well as 15 above it; all of
    // them give an empty name.
    const struct {
        int code;
        const wchar_t *name;
    } cases[] = {
        {5, L"234"},  {6, L"928"},  {7, L"1485"}, {8, L"1485 random"}, {9, L"1617"},
        {10, L"1617 random"},       {11, L"918"}, {12, L"46"},         {13, L"4028"},
        {14, L"136"}, {4, L""},     {15, L""},    {0, L""},            {-1, L""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Helper().PatchLayoutName(c.code), c.name) << c.code;
    // Every named layout but 136 finds its way back to its code.
    for (int code = 5; code <= 13; ++code)
        EXPECT_EQ(Helper().PatchLayoutCode(Helper().PatchLayoutName(code)), code) << code;
}

// The position in this array is the instrument's code, from 0 for the first to 17 for the last.
// Inserting or reordering a line changes the code expected for every entry it moves.
const wchar_t *const kInstruments[] = {
    L"KVT TR-110",
    L"KVT TR-220",
    L"X-Rite i1Pro",
    L"X-Rite i1Pro2",
    L"X-Rite i1iO/i1iO2",
    L"X-Rite i1iSis XL",
    L"X-Rite i1iSis",
    L"Barbieri Spectro LFP",
    L"Barbieri Spectro LFP Basic",
    L"Barbieri Spectro Swing",
    L"Barbieri SpectroPad",
    L"Epson Spectro Proofer",
    L"HP Designjet Z embedded",
    L"HP Designjet Z embedded UV",
    L"X-Rite DTP70",
    L"X-Rite SpectroScan",
    L"Canon Spectrophotometer",
    L"KonicaMinolta FD-5BT",
};

TEST(InstrumentName, NamesCodesZeroToSeventeenAndNothingBeyond)
{
    for (unsigned code = 0; code < std::size(kInstruments); ++code) {
        EXPECT_EQ(Helper().InstrumentName(code), kInstruments[code]) << code;
        EXPECT_EQ(Helper().InstrumentCode(kInstruments[code]), static_cast<int>(code)) << code;
        // The free function is a second way to the same answer and must agree with the member for
        // every name.
        EXPECT_EQ(norvane::InstrumentCodeFromDisplayName(kInstruments[code]),
                  static_cast<int>(code))
            << code;
    }
    // 18 is the first code past the table.
    EXPECT_EQ(Helper().InstrumentName(18), L"");
    EXPECT_EQ(Helper().InstrumentName(static_cast<unsigned>(-1)), L"");
}

TEST(InstrumentCode, ComparesWholeNamesExactly)
{
    // Wrong case, a missing digit, a trailing blank, a bare prefix and an empty text all fail.
    // Whole-name comparison matters because "X-Rite i1iSis" (6) is also the beginning of "X-Rite
    // i1iSis XL" (5).
    for (const wchar_t *text : {L"kvt tr-220", L"KVT TR-22", L"KVT TR-220 ", L"X-Rite", L""}) {
        EXPECT_EQ(Helper().InstrumentCode(text), -1) << text;
        EXPECT_EQ(norvane::InstrumentCodeFromDisplayName(text), -1) << text;
    }
    EXPECT_EQ(Helper().InstrumentCode(L"KVT TR-220"), 1);
}

TEST(PrinterType, NamesAndCodesAreExactInverses)
{
    const struct {
        unsigned code;
        const wchar_t *name;
    } cases[] = {
        {0, L"PS_PRINTER"},
        {1, L"HALVO_PRINTER"},
        {2, L"REMOTE_PRINTER"},
        {3, L"ZP_SERVER"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Helper().PrinterTypeName(c.code), c.name) << c.code;
        EXPECT_EQ(Helper().PrinterTypeCode(c.name), static_cast<int>(c.code)) << c.name;
    }
    // Codes run from 0 to 3, so 4 is the first without a name.
    EXPECT_EQ(Helper().PrinterTypeName(4), L"");
    EXPECT_EQ(Helper().PrinterTypeName(static_cast<unsigned>(-1)), L"");
    for (const wchar_t *text : {L"ps_printer", L"PS_PRINTER ", L"ZP_SERVE", L"PRINTER", L""})
        EXPECT_EQ(Helper().PrinterTypeCode(text), -1) << text;
}

TEST(PaperSizeAndImageType, NameTheirCodesOnly)
{
    // One code column serves two unrelated lists: 0 names an image type but no paper size, 1 names
    // both, and 2 to 4 name paper sizes only.
    const struct {
        int code;
        const wchar_t *paper;
        const wchar_t *imageType;
    } cases[] = {
        {-1, L"", L""},
        {0, L"", L"Bitmap Images"},
        {1, L"A4", L"Vector Graphics"},
        {2, L"Letter", L""},
        {3, L"A3", L""},
        {4, L"Tabloid", L""},
        {5, L"", L""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Helper().PaperSizeName(c.code), c.paper) << c.code;
        EXPECT_EQ(Helper().PatchImageTypeName(c.code, false), c.imageType) << c.code;
        // The flag makes no difference to the name; both values are tried with the same
        // expectation.
        EXPECT_EQ(Helper().PatchImageTypeName(c.code, true), c.imageType) << c.code;
    }
}

TEST(MakeUiFont, UnsetSizeOrWeightGivesTwelvePointNormal)
{
    // One unset value discards the other too: size 9 with weight -1 gives 12 point, not 9, and
    // weight 92 with size -1 gives normal, not bold. Otherwise 90, 91 and 92 select normal, light
    // and bold, and 700 is bold as well.
    const struct {
        int size;
        int weight;
        int expectedSize;
        wxFontWeight expectedWeight;
    } cases[] = {
        {-1, 92, 12, wxFONTWEIGHT_NORMAL},
        {9, -1, 12, wxFONTWEIGHT_NORMAL},
        {9, 92, 9, wxFONTWEIGHT_BOLD},
        {10, 90, 10, wxFONTWEIGHT_NORMAL},
        {14, 91, 14, wxFONTWEIGHT_LIGHT},
        {10, 700, 10, wxFONTWEIGHT_BOLD},
    };
    for (const auto &c : cases) {
        const wxFont font = Helper().MakeUiFont(c.size, c.weight);
        ASSERT_TRUE(font.IsOk()) << c.size << " " << c.weight;
        EXPECT_EQ(font.GetPointSize(), c.expectedSize) << c.size << " " << c.weight;
        EXPECT_EQ(font.GetWeight(), c.expectedWeight) << c.size << " " << c.weight;
        EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_FALSE(font.GetUnderlined());
    }
}

// A fresh folder below the system temp folder, removed with its content.
class WriteBufferToFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/matchhelper-tables-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + m_folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string Path(const char *name) const { return m_folder + "/" + name; }
    // Binary mode keeps every byte as it is. A file that cannot be opened also reads as "", so an
    // empty result alone does not prove that the file exists.
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t EntryCount() const
    {
        wxArrayString entries;
        // Without wxDIR_DIRS subfolders are neither entered nor counted. Hidden files are
        // included, so a leftover temporary file whose name starts with a dot would show up.
        wxDir::GetAllFiles(m_folder, &entries, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
        return entries.size();
    }

    std::string m_folder;
};

TEST_F(WriteBufferToFileTest, WritesExactlyTheBufferOverAnyOlderContent)
{
    // The old content is far longer than the new six bytes, so any remainder of it would be
    // noticed.
    const std::string target = Path("profile.icc");
    { std::ofstream(target, std::ios::binary) << std::string(5000, 'x'); }

    // The zero byte shows that the given length decides and not a terminator; the line-end
    // characters show that nothing is translated.
    const char data[] = {'a', '\0', 'b', '\n', '\r', 'c'};
    EXPECT_TRUE(Helper().WriteBufferToFile(target, data, sizeof data));
    EXPECT_EQ(Read(target), std::string(data, sizeof data));
    EXPECT_EQ(EntryCount(), 1u);

    // Length 0 is a valid write that empties the file. The entry count afterwards confirms that
    // the file is still there.
    EXPECT_TRUE(Helper().WriteBufferToFile(target, data, 0));
    EXPECT_EQ(Read(target), "");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(WriteBufferToFileTest, AFileThatCannotBeOpenedCountsAsNothingWritten)
{
    // The subfolder is never created, so the file cannot be opened.
    const std::string missingFolder = Path("missing/profile.icc");
    const char data[] = "abc";
    // Success means that as many bytes were written as asked for. None were, which equals a
    // request for 0 but not the request for 3.
    EXPECT_TRUE(Helper().WriteBufferToFile(missingFolder, data, 0));
    EXPECT_FALSE(Helper().WriteBufferToFile(missingFolder, data, 3));
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(WriteBufferToFileTest, AFailedReplacementLeavesTheTargetAndNoTemporaryFile)
{
    // A folder in the target's place cannot be replaced by a file.
    const std::string target = Path("profile.icc");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    // A file inside the folder makes it possible to see that the failed call left the folder's
    // content alone.
    const std::string inside = target + "/kept";
    { std::ofstream(inside) << "kept"; }

    const char data[] = "new content";
    // Subtracting 1 leaves out the literal's terminating zero byte.
    EXPECT_FALSE(Helper().WriteBufferToFile(target, data, sizeof data - 1));
    EXPECT_EQ(Read(inside), "kept");
    wxArrayString entries;
    wxDir::GetAllFiles(m_folder, &entries, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    // The target is a folder and is not listed, so any entry would be a leftover. entries[0] is
    // evaluated only when the check fails, that is, when there is one.
    ASSERT_EQ(entries.size(), 0u) << entries[0];
}

TEST_F(WriteBufferToFileTest, TheReplacementKeepsTheTargetsModeAndNewFilesInSharedFoldersArePrivate)
{
    // A fixed mask makes the expected modes independent of the environment: 0666 without the bits
    // of 022 is 0644. The mask belongs to the whole process, so the old one is put back at the
    // end.
    const mode_t previousMask = umask(022);
    const char data[] = "profile bytes";
    struct Case
    {
        const char *name;
        int existingMode;   // -1: no file yet
        unsigned folderMode;
        unsigned expected;
    };
    const Case cases[] = {
        // An existing file keeps its mode, wider or narrower than the umask.
        {"private.icc", 0600, 0700, 0600},
        {"shared-read.icc", 0640, 0700, 0640},
        {"wide.icc", 0666, 0700, 0666},
        // A new file: 0666 less the umask in a folder of the user's own...
        {"new.icc", -1, 0755, 0644},
        // ... but 0600 in a folder others may write to.
        {"new-shared.icc", -1, 01777, 0600},
        {"new-group.icc", -1, 0770, 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Path(c.name) + ".d";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // mkdir applies the umask, which would turn 0770 into 0750 and take away the group's write
        // permission the case depends on. chmod sets the mode exactly.
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        const std::string target = folder + "/" + c.name;
        if (c.existingMode >= 0) {
            { std::ofstream(target) << "old"; }
            // A newly created file would have 0644 under this mask, so each existing mode is set
            // explicitly.
            ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        EXPECT_TRUE(Helper().WriteBufferToFile(target, data, sizeof data - 1));
        struct stat info {};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        // The mask drops the file-type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(Read(target), "profile bytes");
    }
    umask(previousMask);
}

} // namespace
