#include "colour-math/app/kvt_it8file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "colour-math/app/it8keywords.h"
#include "colour-math/app/widetext.h"
#include "tests/support/bounded_child.h"

namespace
{

using Getter = int (KVT_IT8File::*)(std::wstring &) const;

struct NamedGetter {
    const wchar_t *keyword;
    Getter get;
};

// Every header getter beside the keyword it must answer for.
const NamedGetter kGetters[] = {
    {L"CREATED", &KVT_IT8File::GetCreated},
    {L"TRACKING_ID", &KVT_IT8File::GetTrackingId},
    {L"INSTRUMENTATION_SN", &KVT_IT8File::GetInstrumentationSN},
    {L"INSTRUMENT_FILTER", &KVT_IT8File::GetInstrumentFilter},
    {L"INSTRUMENTATION", &KVT_IT8File::GetInstrumentation},
    {L"LAYOUT", &KVT_IT8File::GetLayout},
    {L"MAX2LIMIT", &KVT_IT8File::GetMax2Limit},
    {L"MAX3LIMIT", &KVT_IT8File::GetMax3Limit},
    {L"MAX4LIMIT", &KVT_IT8File::GetMax4Limit},
    {L"PRINTER_NAME", &KVT_IT8File::GetPrinterName},
    {L"PRINTER_MODEL", &KVT_IT8File::GetPrinterModel},
    {L"PRINTER_TYPE", &KVT_IT8File::GetPrinterType},
    {L"MEDIA_TYPE", &KVT_IT8File::GetMediaType},
    {L"OUTPUT_PROFILE_ID", &KVT_IT8File::GetOutputProfileId},
    {L"MEAS_GOAL_DESC", &KVT_IT8File::GetMeasGoalDesc},
    {L"PRINTER_MANUFACTURER", &KVT_IT8File::GetPrinterManufacturer},
    {L"CALIBRATED_PATCHES", &KVT_IT8File::GetCalibratedPatches},
    {L"INCLD_SNL_CALIB", &KVT_IT8File::GetIncldSNLCalib},
    {L"PATCH_TYPE", &KVT_IT8File::GetPatchType},
    {L"COLORSPACE", &KVT_IT8File::GetColorSpace},
    {L"AVERAGE_VARIATION", &KVT_IT8File::GetAverageVariation},
    {L"MAX_VARIATION", &KVT_IT8File::GetMaxVariation},
    {L"ZP_CALIBRATIONSET", &KVT_IT8File::GetZPCalibrationSet},
    {L"SERVER_NAME", &KVT_IT8File::GetServerName},
};

Getter GetterFor(const std::wstring &keyword)
{
    for (const auto &g : kGetters)
        if (keyword == g.keyword)
            return g.get;
    ADD_FAILURE() << "no getter for the keyword";
    return nullptr;
}

// The value a getter gives, or "<-14>"-style text for its error code.
std::wstring Value(const KVT_IT8File &f, Getter get)
{
    std::wstring v = L"untouched";
    const int rc = (f.*get)(v);
    if (rc != 0)
        return v == L"untouched" ? L"<" + std::to_wstring(rc) + L">" : L"<written on failure>";
    return v;
}

std::string Narrow(const std::wstring &w)
{
    return widetext::ToUtf8(w);
}

std::string TempPrefix()
{
    return ::testing::TempDir() + "it8file_" + std::to_string(getpid()) + "_";
}

// Removes the folders the tests of this process made.
class RemoveTempFolders : public ::testing::Environment
{
public:
    void TearDown() override
    {
        std::error_code ec;
        const std::filesystem::path prefix = TempPrefix();
        for (const auto &entry : std::filesystem::directory_iterator(prefix.parent_path(), ec))
            if (entry.path().string().rfind(prefix.string(), 0) == 0)
                std::filesystem::remove_all(entry.path(), ec);
    }
};
[[maybe_unused]] ::testing::Environment *const kRemoveTempFolders =
    ::testing::AddGlobalTestEnvironment(new RemoveTempFolders);

std::wstring TempPath(const std::string &name)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = TempPrefix() + info->test_suite_name() + "_" + info->name();
    std::filesystem::create_directories(dir);
    std::wstring path;
    widetext::FromUtf8(dir + "/" + name, path);
    return path;
}

void WriteBytes(const std::wstring &path, const std::string &bytes)
{
    std::ofstream out(Narrow(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
}

// A measurement file in the suite's own form: header lines, a CMYK + Lab data
// format (or the field line given), two rows, END_DATA unless left out, and
// whatever follows it.
std::string Measurement(const std::string &header, const std::string &fields = "",
                        bool endData = true, const std::string &after = "")
{
    std::string t = "CGATS.17\n" + header;
    if (!header.empty() && header.back() != '\n')
        t += "\n";
    if (fields.empty()) {
        t += "NUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
             "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
             "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0 0 0 95 0 -2\n2 100 0 0 0 55 -37 -50\n";
    } else {
        t += fields;
    }
    if (endData)
        t += "END_DATA\n";
    t += after;
    return t;
}

// A spectral CMYK file: 36 bands from 380 nm.
std::string SpectralMeasurement()
{
    std::string fields =
        "NUMBER_OF_FIELDS 41\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int nm = 380; nm <= 730; nm += 10)
        fields += " SPECTRAL_" + std::to_string(nm);
    fields += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n";
    for (int row = 1; row <= 2; ++row) {
        fields += std::to_string(row) + (row == 1 ? " 0 0 0 0" : " 100 0 0 0");
        for (int nm = 380; nm <= 730; nm += 10)
            fields += row == 1 ? " 0.9" : " 0.2";
        fields += "\n";
    }
    return Measurement("", fields);
}

// ---------------------------------------------------------------------------
// Reading the header of a measurement file

struct ReadCase {
    const char *name;
    std::string text;
    std::vector<std::pair<const wchar_t *, const wchar_t *>>
        expected; // keyword, value ("<-14>": empty)
};

TEST(KVT_IT8FileRead, HeaderFixtureTable)
{
    const ReadCase cases[] = {
        {"instrument before serial number",
         Measurement("INSTRUMENTATION \"i1Pro2\"\nKEYWORD "
                     "\"INSTRUMENTATION_SN\"\nINSTRUMENTATION_SN \"1234567\"\n"),
         {{L"INSTRUMENTATION", L"i1Pro2"}, {L"INSTRUMENTATION_SN", L"1234567"}}},
        {"serial number before instrument",
         Measurement("KEYWORD \"INSTRUMENTATION_SN\"\nINSTRUMENTATION_SN "
                     "\"1234567\"\nINSTRUMENTATION \"i1Pro2\"\n"),
         {{L"INSTRUMENTATION", L"i1Pro2"}, {L"INSTRUMENTATION_SN", L"1234567"}}},
        {"unquoted serial number stores nothing, not even under INSTRUMENTATION",
         Measurement("INSTRUMENTATION_SN 1234567\n"),
         {{L"INSTRUMENTATION", L"<-14>"}, {L"INSTRUMENTATION_SN", L"<-14>"}}},
        {"unquoted values are passed over",
         Measurement("KEYWORD\tMAX2LIMIT\nMAX2LIMIT 180\nKEYWORD\tMAX3LIMIT\nMAX3LIMIT \"250\"\n"),
         {{L"MAX2LIMIT", L"<-14>"}, {L"MAX3LIMIT", L"250"}, {L"MAX4LIMIT", L"<-14>"}}},
        {"MAX2LIMIT set, MAX3LIMIT empty",
         Measurement("MAX2LIMIT \"180\"\n"),
         {{L"MAX2LIMIT", L"180"}, {L"MAX3LIMIT", L"<-14>"}}},
        {"inner quotes become blanks, ends trimmed",
         Measurement("PRINTER_NAME   \"  Big \"Jet\" 5 \t \"\n"),
         {{L"PRINTER_NAME", L"Big  Jet  5"}}},
        {"quoted declaration sets the keyword's own name until its value comes",
         Measurement("KEYWORD \"PRINTER_MODEL\"\nKEYWORD \"LAYOUT\"\nPRINTER_MODEL \"XC-500\"\n"),
         {{L"PRINTER_MODEL", L"XC-500"}, {L"LAYOUT", L"LAYOUT"}}},
        {"a later line overwrites an earlier one",
         Measurement("MEDIA_TYPE \"Gloss\"\nMEDIA_TYPE \"Matte\"\n"),
         {{L"MEDIA_TYPE", L"Matte"}}},
        {"lines after END_DATA are not read",
         Measurement("PRINTER_NAME \"early\"\n", "", true,
                     "PRINTER_NAME \"late\"\nPRINTER_TYPE \"late\"\n"),
         {{L"PRINTER_NAME", L"early"}, {L"PRINTER_TYPE", L"<-14>"}}},
        {"a data block without END_DATA ends at the end of the file",
         Measurement("CREATED \"2014-01-01\"\n", "", false),
         {{L"CREATED", L"2014-01-01"}, {L"COLORSPACE", L"CMYK"}}},
        {"CR LF line ends",
         "CGATS.17\r\nINSTRUMENT_FILTER \"M1 - D50 UV included\"\r\nNUMBER_OF_FIELDS 8\r\n"
         "BEGIN_DATA_FORMAT\r\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\r\n"
         "END_DATA_FORMAT\r\nNUMBER_OF_SETS 1\r\nBEGIN_DATA\r\n1 0 0 0 0 95 0 -2\r\nEND_DATA\r\n",
         {{L"INSTRUMENT_FILTER", L"M1 - D50 UV included"}}},
        {"UTF-8 value",
         Measurement("PRINTER_MANUFACTURER \"K\xc3\xb6nig & S\xc3\xb6hne\"\n"),
         {{L"PRINTER_MANUFACTURER", L"K\u00f6nig & S\u00f6hne"}}},
        {"the system's own keywords",
         Measurement(
             "KEYWORD \"TRACKING_ID\"\nTRACKING_ID \"6D33-CF80\"\nKEYWORD \"INCLD_SNL_CALIB\"\n"
             "INCLD_SNL_CALIB \"No\"\nKEYWORD \"SERVER_NAME\"\nSERVER_NAME \"srv/dev\"\n"
             "KEYWORD \"ZP_CALIBRATIONSET\"\nZP_CALIBRATIONSET \"set 1\"\n"),
         {{L"TRACKING_ID", L"6D33-CF80"},
          {L"INCLD_SNL_CALIB", L"No"},
          {L"SERVER_NAME", L"srv/dev"},
          {L"ZP_CALIBRATIONSET", L"set 1"},
          {L"COLORSPACE", L"CMYK"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = TempPath("case.txt");
        WriteBytes(path, c.text);
        KVT_IT8File file(path, 0);
        ASSERT_EQ(file.Read(), 0);
        for (const auto &[keyword, value] : c.expected)
            EXPECT_EQ(Narrow(Value(file, GetterFor(keyword))), Narrow(value)) << Narrow(keyword);
    }
}

TEST(KVT_IT8FileRead, ColourModelComesFromTheEngine)
{
    const std::wstring cmyk = TempPath("cmyk.txt");
    WriteBytes(cmyk, Measurement(""));
    KVT_IT8File c(cmyk, 0);
    EXPECT_EQ(Value(c, &KVT_IT8File::GetColorSpace), L"<-14>");
    ASSERT_EQ(c.OpenInEngine(), 0);
    EXPECT_EQ(Value(c, &KVT_IT8File::GetColorSpace), L"CMYK");

    const std::wstring rgb = TempPath("rgb.txt");
    WriteBytes(
        rgb, Measurement("", "NUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
                             "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                             "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0 0 5 0 0\n2 255 0 0 55 60 50\n"));
    KVT_IT8File r(rgb, 1);
    ASSERT_EQ(r.Read(), 0);
    EXPECT_EQ(Value(r, &KVT_IT8File::GetColorSpace), L"RGB");
}

TEST(KVT_IT8FileRead, ColourSpaceNamesStayInsideTheTable)
{
    const struct {
        int model;
        const wchar_t *name;
    } cases[] = {{1, L"Unknown"},  {2, L"RGB"},          {4, L"CMYK"},    {8, L"Unknown"},
                 {0, L"Unknown"},  {3, L"Unknown"},      {5, L"Unknown"}, {6, L"Unknown"},
                 {-1, L"Unknown"}, {1 << 30, L"Unknown"}};
    for (const auto &c : cases)
        EXPECT_EQ(std::wstring(it8::ColorSpaceName(c.model)), c.name) << c.model;
}

TEST(KVT_IT8FileRead, NumberOfFieldsAndSetsAreKeptAsText)
{
    const std::wstring path = TempPath("counts.txt");
    std::string text = Measurement("");
    text.replace(text.find("NUMBER_OF_FIELDS 8"), 18, "NUMBER_OF_FIELDS    8");
    WriteBytes(path, text);
    KVT_IT8File file(path, 0);
    ASSERT_EQ(file.Read(), 0);
    std::wstring xml;
    ASSERT_EQ(file.WriteHeaderXml(xml), 0);
    EXPECT_NE(xml.find(L"<KeyValue key=\"NUMBER_OF_FIELDS\" value=\"8\"/>\n"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<KeyValue key=\"NUMBER_OF_SETS\" value=\"2\"/>\n"), std::wstring::npos);
}

TEST(KVT_IT8FileRead, SpectralFlagFollowsTheFieldLine)
{
    KVT_IT8File unread(TempPath("never.txt"), 0);
    EXPECT_FALSE(unread.IsSpectral());

    const std::wstring spectral = TempPath("spectral.txt");
    WriteBytes(spectral, SpectralMeasurement());
    KVT_IT8File s(spectral, 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_TRUE(s.IsSpectral());

    const std::wstring plain = TempPath("plain.txt");
    WriteBytes(plain, Measurement(""));
    KVT_IT8File p(plain, 0);
    ASSERT_EQ(p.Read(), 0);
    EXPECT_FALSE(p.IsSpectral());
}

// The engine refuses files that start with a byte-order mark, so the header
// of such a file is never read; the text decoding itself is checked below.
TEST(KVT_IT8FileRead, FilesWithByteOrderMarksPassTheEngineResultOn)
{
    const std::string text = Measurement("PRINTER_NAME \"bom\"\n");
    const std::wstring utf8 = TempPath("bom8.txt");
    WriteBytes(utf8, "\xEF\xBB\xBF" + text);
    KVT_IT8File file(utf8, 0);
    const int rc = file.Read();
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetPrinterName), L"<-14>");
}

std::string Utf16(const std::wstring &text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t c : text) {
        std::vector<unsigned> units;
        if (c >= 0x10000) {
            units = {0xD800u + ((unsigned(c) - 0x10000u) >> 10),
                     0xDC00u + ((unsigned(c) - 0x10000u) & 0x3FFu)};
        } else {
            units = {unsigned(c)};
        }
        for (unsigned u : units) {
            const char hi = char(u >> 8), lo = char(u & 0xFF);
            out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
    }
    return out;
}

TEST(TextDecoding, ByteOrderMarksSelectTheEncoding)
{
    const std::wstring text = L"PRINTER_NAME \"K\u00f6nig \U0001F5A8\"\nEND_DATA\n";
    std::string utf32le = "\xFF\xFE";
    utf32le += std::string("\0\0", 2);
    for (wchar_t c : text)
        for (int k = 0; k < 4; ++k)
            utf32le += char((unsigned(c) >> (8 * k)) & 0xFF);
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"UTF-8 without mark", widetext::ToUtf8(text)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + widetext::ToUtf8(text)},
        {"UTF-16 little-endian", Utf16(text, false)},
        {"UTF-16 big-endian", Utf16(text, true)},
        {"UTF-32 little-endian", utf32le},
    };
    for (const auto &c : cases) {
        std::wstring out;
        ASSERT_TRUE(widetext::DecodeText(c.bytes, out)) << c.name;
        EXPECT_EQ(Narrow(out), Narrow(text)) << c.name;
    }
}

TEST(TextDecoding, MalformedTextIsRefused)
{
    const char *cases[] = {
        "Caf\xE9\n",    // Latin-1 without a mark
        "\xC0\xAF",     // overlong
        "\xED\xA0\x80", // surrogate in UTF-8
        "\xE2\x82",     // cut sequence
    };
    for (const char *c : cases) {
        std::wstring out = L"kept";
        EXPECT_FALSE(widetext::DecodeText(c, out)) << c;
        EXPECT_EQ(out, L"kept");
    }
    std::wstring out;
    EXPECT_FALSE(widetext::DecodeText(std::string("\xFF\xFE\x00", 3), out)) << "odd UTF-16 length";
    EXPECT_FALSE(widetext::DecodeText(std::string("\xFF\xFE\x00\xDC", 4), out))
        << "lone low surrogate";
}

TEST(KVT_IT8FileRead, TextThatIsNotUtf8GivesMinus7AndKeepsTheHeader)
{
    const std::wstring path = TempPath("latin1.txt");
    WriteBytes(path, Measurement("PRINTER_NAME \"Caf\xE9\"\nMEDIA_TYPE \"Gloss\"\n"));
    KVT_IT8File file(path, 0);
    EXPECT_EQ(file.Read(), -7);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetPrinterName), L"<-14>");
    EXPECT_EQ(Value(file, &KVT_IT8File::GetMediaType), L"<-14>");

    // The whole text is checked, not only the header lines that are read.
    const std::string late = Measurement("MEDIA_TYPE \"Gloss\"\n", "", true, "# Caf\xE9\n");
    const std::wstring latePath = TempPath("late.txt");
    WriteBytes(latePath, late);
    KVT_IT8File lateFile(latePath, 0);
    EXPECT_EQ(lateFile.Read(), -7);
    EXPECT_EQ(Value(lateFile, &KVT_IT8File::GetMediaType), L"<-14>");
}

TEST(KVT_IT8FileRead, EngineFailuresArePassedOnUnchanged)
{
    const std::wstring path = TempPath("garbage.txt");
    WriteBytes(path, "not a measurement\nPRINTER_NAME \"x\"\n");
    KVT_IT8File file(path, 0);
    EXPECT_EQ(file.OpenInEngine(), -3);
    EXPECT_EQ(file.Read(), -3);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetPrinterName), L"<-14>");

    KVT_IT8File missing(TempPath("absent.txt"), 0);
    EXPECT_EQ(missing.Read(), -3);
}

// A file whose data block the end cuts short declares a hundred million
// rows in 145 bytes: it is read with the rows it holds, and memory follows
// the file, not its header.
TEST(KVT_IT8FileRead, ADeclaredRowCountDoesNotDecideTheMemory)
{
    const std::wstring path = TempPath("cut.txt");
    for (const char *sets : {"100000000", "2147483647"}) {
        SCOPED_TRACE(sets);
        WriteBytes(path, "CGATS.17\nPRINTER_NAME \"cut\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C "
                         "CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
                             std::string(sets) + "\nBEGIN_DATA\n1 0 0 0 0\n2 100 0 0 0\n3 0");
        const int code = quillarRunInBoundedChild([&] {
            const long before = quillarPeakMemoryKb();
            KVT_IT8File file(path, 0);
            const int rc = file.Read();
            const bool small = quillarPeakMemoryKb() - before < 64 * 1024;
            return rc == 0 && Value(file, &KVT_IT8File::GetPrinterName) == L"cut" && small ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: killed (time or memory); 1: not read, or read with the declared rows";
    }
}

// A named pipe would block both readers of the class for ever, /dev/zero
// never end them: in the file's place from the start, and in place of a
// file the engine has read already.
TEST(KVT_IT8FileRead, OnlyRegularFilesAreRead)
{
    const std::wstring fifo = TempPath("pipe.txt");
    ASSERT_EQ(mkfifo(Narrow(fifo).c_str(), 0600), 0);
    const std::wstring later = TempPath("later.txt");
    for (const std::wstring &special : {fifo, std::wstring(L"/dev/zero")}) {
        SCOPED_TRACE(Narrow(special));
        const int code = quillarRunInBoundedChild([&] {
            const long before = quillarPeakMemoryKb();
            KVT_IT8File direct(special, 0);
            const bool directRefused = direct.Read() == -3;
            std::filesystem::remove(Narrow(later));
            {
                std::ofstream(Narrow(later), std::ios::binary) << Measurement("PRINTER_NAME \"x\"\n");
            }
            KVT_IT8File swapped(later, 0);
            if (swapped.OpenInEngine() != 0)
                return 2;
            std::filesystem::remove(Narrow(later));
            std::filesystem::create_symlink(Narrow(special), Narrow(later));
            const bool swappedRefused = swapped.Read() == -7;
            const bool small = quillarPeakMemoryKb() - before < 64 * 1024;
            return directRefused && swappedRefused && small ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: a read waited or ran out of time; 1: a file was read";
    }
}

// Read after OpenInEngine must not hand the file to the engine a second
// time: a file that changed in between is still read for its header.
TEST(KVT_IT8FileRead, TheFileReachesTheEngineOnce)
{
    const std::wstring path = TempPath("once.txt");
    WriteBytes(path, Measurement("PRINTER_NAME \"first\"\n"));
    KVT_IT8File file(path, 0);
    ASSERT_EQ(file.OpenInEngine(), 0);
    WriteBytes(path, "no longer a measurement\nPRINTER_NAME \"second\"\n");
    ASSERT_EQ(file.Read(), 0);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetPrinterName), L"second");
    EXPECT_EQ(Value(file, &KVT_IT8File::GetColorSpace), L"CMYK");
    EXPECT_EQ(file.Read(), 0);
}

TEST(KVT_IT8FileRead, ObjectWithoutNameOrWithAnotherModeIsNotSetUp)
{
    const std::wstring path = TempPath("valid.txt");
    WriteBytes(path, Measurement("PRINTER_NAME \"x\"\n"));
    KVT_IT8File noName(L"", 0);
    KVT_IT8File mode2(path, 2);
    KVT_IT8File modeMinus(path, -1);
    for (KVT_IT8File *f : {&noName, &mode2, &modeMinus}) {
        EXPECT_EQ(f->OpenInEngine(), -13);
        EXPECT_EQ(f->Read(), -13);
        for (const auto &g : kGetters)
            EXPECT_EQ(Value(*f, g.get), L"<-14>") << Narrow(g.keyword);
        EXPECT_EQ(f->SetAverageVariation(L"1.0"), -13);
        EXPECT_EQ(Value(*f, &KVT_IT8File::GetAverageVariation), L"<-14>");
        std::wstring out = L"before";
        EXPECT_EQ(f->WriteHeaderXml(out), -14);
        EXPECT_EQ(out, L"before");
        EXPECT_FALSE(f->IsSpectral());
    }
}

TEST(KVT_IT8FileRead, EachGetterAnswersForItsOwnKeyword)
{
    // Every keyword gets a value of its own; a getter wired to a neighbour's
    // keyword shows here.
    std::string header;
    for (const auto &g : kGetters)
        if (std::wstring(g.keyword) != L"COLORSPACE")
            header += "KEYWORD \"" + Narrow(g.keyword) + "\"\n" + Narrow(g.keyword) + " \"v-" +
                      Narrow(g.keyword) + "\"\n";
    const std::wstring path = TempPath("all.txt");
    WriteBytes(path, Measurement(header));
    KVT_IT8File file(path, 0);
    ASSERT_EQ(file.Read(), 0);
    for (const auto &g : kGetters) {
        const std::wstring expected =
            std::wstring(g.keyword) == L"COLORSPACE" ? L"CMYK" : L"v-" + std::wstring(g.keyword);
        EXPECT_EQ(Narrow(Value(file, g.get)), Narrow(expected));
    }
}

TEST(KVT_IT8FileRead, VariationSettersStoreAnyText)
{
    KVT_IT8File file(TempPath("v.txt"), 0);
    EXPECT_EQ(file.SetAverageVariation(L"1.3"), 0);
    EXPECT_EQ(file.SetMaxVariation(L"4.0"), 0);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetAverageVariation), L"1.3");
    EXPECT_EQ(Value(file, &KVT_IT8File::GetMaxVariation), L"4.0");
    EXPECT_EQ(file.SetMaxVariation(L""), 0);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetMaxVariation), L"<-14>");
}

// ---------------------------------------------------------------------------
// The header's XML form

const wchar_t kFreshHeaderXml[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?><IT8Data version=\"1.0\">\n"
    L"<IT8HeaderData>\n"
    L"<KeyValue key=\"AVERAGE_VARIATION\" value=\"\"/>\n"
    L"<KeyValue key=\"CALIBRATED_PATCHES\" value=\"\"/>\n"
    L"<KeyValue key=\"COLORSPACE\" value=\"\"/>\n"
    L"<KeyValue key=\"CREATED\" value=\"\"/>\n"
    L"<KeyValue key=\"INCLD_SNL_CALIB\" value=\"\"/>\n"
    L"<KeyValue key=\"INSTRUMENTATION\" value=\"\"/>\n"
    L"<KeyValue key=\"INSTRUMENTATION_SN\" value=\"\"/>\n"
    L"<KeyValue key=\"INSTRUMENT_FILTER\" value=\"\"/>\n"
    L"<KeyValue key=\"LAYOUT\" value=\"\"/>\n"
    L"<KeyValue key=\"MAX2LIMIT\" value=\"\"/>\n"
    L"<KeyValue key=\"MAX3LIMIT\" value=\"\"/>\n"
    L"<KeyValue key=\"MAX4LIMIT\" value=\"\"/>\n"
    L"<KeyValue key=\"MAX_VARIATION\" value=\"\"/>\n"
    L"<KeyValue key=\"MEAS_GOAL_DESC\" value=\"\"/>\n"
    L"<KeyValue key=\"MEDIA_TYPE\" value=\"\"/>\n"
    L"<KeyValue key=\"NUMBER_OF_FIELDS\" value=\"\"/>\n"
    L"<KeyValue key=\"NUMBER_OF_SETS\" value=\"\"/>\n"
    L"<KeyValue key=\"OUTPUT_PROFILE_ID\" value=\"\"/>\n"
    L"<KeyValue key=\"PATCH_TYPE\" value=\"\"/>\n"
    L"<KeyValue key=\"PRINTER_MANUFACTURER\" value=\"\"/>\n"
    L"<KeyValue key=\"PRINTER_MODEL\" value=\"\"/>\n"
    L"<KeyValue key=\"PRINTER_NAME\" value=\"\"/>\n"
    L"<KeyValue key=\"PRINTER_TYPE\" value=\"\"/>\n"
    L"<KeyValue key=\"SERVER_NAME\" value=\"\"/>\n"
    L"<KeyValue key=\"TRACKING_ID\" value=\"\"/>\n"
    L"<KeyValue key=\"ZP_CALIBRATIONSET\" value=\"\"/>\n"
    L"</IT8HeaderData>\n"
    L"</IT8Data>";

TEST(IT8HeaderXml, FreshObjectWritesTheGolden)
{
    KVT_IT8File byName(TempPath("unread.txt"), 0);
    std::wstring xml;
    ASSERT_EQ(byName.WriteHeaderXml(xml), 0);
    EXPECT_EQ(Narrow(xml), Narrow(kFreshHeaderXml));

    KVT_IT8File byXml(std::wstring(L"<IT8Data/>"));
    std::wstring fromXml;
    ASSERT_EQ(byXml.WriteHeaderXml(fromXml), 0);
    EXPECT_EQ(Narrow(fromXml), Narrow(kFreshHeaderXml));
}

TEST(IT8HeaderXml, WritingAppendsToTheText)
{
    KVT_IT8File file(TempPath("unread.txt"), 0);
    std::wstring xml = L"prefix|";
    ASSERT_EQ(file.WriteHeaderXml(xml), 0);
    EXPECT_EQ(Narrow(xml), "prefix|" + Narrow(kFreshHeaderXml));
}

TEST(IT8HeaderXml, ValuesRoundTripThroughANewObject)
{
    // Every keyword read from a file with a value of its own, the two
    // variations set with markup characters, tab, line feed and characters
    // outside the BMP.
    std::string header;
    for (const auto &g : kGetters)
        if (std::wstring(g.keyword) != L"COLORSPACE")
            header += Narrow(g.keyword) + " \"" + Narrow(g.keyword) + " R&D <b> 'x'\"\n";
    const std::wstring path = TempPath("roundtrip.txt");
    WriteBytes(path, Measurement(header));
    KVT_IT8File source(path, 0);
    ASSERT_EQ(source.Read(), 0);
    const std::wstring average = L"A&B <1> \"2\" \t tab\nline \u00e9\U0001F5A8";
    ASSERT_EQ(source.SetAverageVariation(average), 0);
    ASSERT_EQ(source.SetMaxVariation(L"&amp; stays literal"), 0);

    std::wstring xml;
    ASSERT_EQ(source.WriteHeaderXml(xml), 0);
    EXPECT_NE(xml.find(L"value=\"A&amp;B &lt;1&gt; &quot;2&quot;"), std::wstring::npos);

    KVT_IT8File copy(xml);
    ASSERT_EQ(copy.ReadHeaderXml(), 0);
    for (const auto &g : kGetters) {
        EXPECT_EQ(Value(source, g.get).find(L"<-"), std::wstring::npos) << Narrow(g.keyword);
        EXPECT_EQ(Narrow(Value(copy, g.get)), Narrow(Value(source, g.get))) << Narrow(g.keyword);
    }
    EXPECT_EQ(Narrow(Value(copy, &KVT_IT8File::GetAverageVariation)), Narrow(average));
    EXPECT_EQ(Value(copy, &KVT_IT8File::GetMaxVariation), L"&amp; stays literal");

    std::wstring again;
    ASSERT_EQ(copy.WriteHeaderXml(again), 0);
    EXPECT_EQ(Narrow(again), Narrow(xml));
}

std::wstring Document(const std::wstring &children)
{
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?><IT8Data "
           L"version=\"1.0\">\n<IT8HeaderData>\n" +
           children + L"</IT8HeaderData>\n</IT8Data>";
}

TEST(IT8HeaderXml, KeyEndingInQuestionMarkIsReadButNotWritten)
{
    KVT_IT8File file(Document(L"<KeyValue key=\"LEGACY?\" value=\"x\"/>\n"
                              L"<KeyValue key=\"EXTRA\" value=\"y\"/>\n"
                              L"<KeyValue key=\"LAYOUT\" value=\"IT8.7/4\"/>\n"));
    ASSERT_EQ(file.ReadHeaderXml(), 0);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetLayout), L"IT8.7/4");
    std::wstring xml;
    ASSERT_EQ(file.WriteHeaderXml(xml), 0);
    EXPECT_EQ(xml.find(L"LEGACY"), std::wstring::npos);
    // A key outside the 26 is kept and written in keyword order.
    const size_t extra = xml.find(L"<KeyValue key=\"EXTRA\" value=\"y\"/>\n");
    ASSERT_NE(extra, std::wstring::npos);
    EXPECT_LT(xml.find(L"key=\"CREATED\""), extra);
    EXPECT_LT(extra, xml.find(L"key=\"INCLD_SNL_CALIB\""));
}

struct XmlCase {
    const char *name;
    std::wstring text;
    int result;
    std::vector<std::pair<const wchar_t *, const wchar_t *>> expected; // keyword, value
};

TEST(IT8HeaderXml, ReadingResultTable)
{
    const XmlCase cases[] = {
        {"empty text", L"", -14, {}},
        {"not XML", L"IT8Data", -20, {}},
        {"unclosed element",
         L"<IT8Data><IT8HeaderData><KeyValue key=\"LAYOUT\" value=\"x\"/></IT8HeaderData>",
         -20,
         {{L"LAYOUT", L"<-14>"}}},
        {"unescaped ampersand",
         Document(L"<KeyValue key=\"LAYOUT\" value=\"a & b\"/>\n"),
         -20,
         {{L"LAYOUT", L"<-14>"}}},
        {"root differs in letter case",
         L"<it8data version=\"1.0\"><IT8HeaderData><KeyValue key=\"LAYOUT\" value=\"x\"/>"
         L"</IT8HeaderData></it8data>",
         -21,
         {{L"LAYOUT", L"<-14>"}}},
        {"foreign first child",
         L"<IT8Data><Header><KeyValue key=\"LAYOUT\" value=\"x\"/></Header></IT8Data>",
         -21,
         {{L"LAYOUT", L"<-14>"}}},
        {"root without children", L"<IT8Data version=\"1.0\"/>", -21, {}},
        {"KeyValue without value between two good ones",
         Document(L"<KeyValue key=\"LAYOUT\" value=\"L\"/>\n<KeyValue key=\"MEDIA_TYPE\"/>\n"
                  L"<KeyValue key=\"PATCH_TYPE\" value=\"P\"/>\n"),
         -22,
         {{L"LAYOUT", L"L"}, {L"PATCH_TYPE", L"P"}, {L"MEDIA_TYPE", L"<-14>"}}},
        {"KeyValue without key",
         Document(L"<KeyValue value=\"orphan\"/>\n<KeyValue key=\"LAYOUT\" value=\"L\"/>\n"),
         -22,
         {{L"LAYOUT", L"L"}}},
        {"foreign element among the entries",
         Document(L"<KeyValue key=\"LAYOUT\" value=\"L\"/>\n<Note/>\n"
                  L"<KeyValue key=\"PATCH_TYPE\" value=\"P\"/>\n"),
         -21,
         {{L"LAYOUT", L"L"}, {L"PATCH_TYPE", L"P"}}},
        {"the last fault decides: missing attribute, then a comment",
         Document(L"<KeyValue key=\"LAYOUT\"/>\n<!-- note -->\n<KeyValue key=\"PATCH_TYPE\" "
                  L"value=\"P\"/>\n"),
         -21,
         {{L"PATCH_TYPE", L"P"}}},
        {"the last fault decides: text, then a missing attribute",
         Document(L"loose text\n<KeyValue key=\"LAYOUT\"/>\n<KeyValue key=\"PATCH_TYPE\" "
                  L"value=\"P\"/>\n"),
         -22,
         {{L"PATCH_TYPE", L"P"}}},
        {"the root's version is not checked, white space is no child",
         L"<?xml version=\"1.0\"?>\n<IT8Data version=\"9\">\n  <IT8HeaderData>\n"
         L"    <KeyValue key=\"CREATED\" value=\"today\"/>\n  </IT8HeaderData>\n</IT8Data>\n",
         0,
         {{L"CREATED", L"today"}}},
        {"elements inside a KeyValue are not looked at",
         Document(L"<KeyValue key=\"LAYOUT\" value=\"L\"><Inner/></KeyValue>\n"),
         0,
         {{L"LAYOUT", L"L"}}},
        {"character references",
         Document(L"<KeyValue key=\"PRINTER_NAME\" value=\"A&#9;B&#x20AC;\"/>\n"),
         0,
         {{L"PRINTER_NAME", L"A\tB\u20ac"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KVT_IT8File file(c.text);
        EXPECT_EQ(file.ReadHeaderXml(), c.result);
        for (const auto &[keyword, value] : c.expected)
            EXPECT_EQ(Narrow(Value(file, GetterFor(keyword))), Narrow(value)) << Narrow(keyword);
    }
}

TEST(IT8HeaderXml, XmlObjectHasNoFileForTheEngine)
{
    KVT_IT8File file(Document(L"<KeyValue key=\"LAYOUT\" value=\"L\"/>\n"));
    EXPECT_NE(file.OpenInEngine(), 0);
    EXPECT_NE(file.Read(), 0);
    ASSERT_EQ(file.ReadHeaderXml(), 0);
    EXPECT_EQ(Value(file, &KVT_IT8File::GetLayout), L"L");
}

} // namespace
