// The target file writer: golden files, header keywords per case, the rows
// of every set read back, and what a failed or refused write leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "colour-math/app/kvt_it8file.h"
#include "common-ui/messagebox.h"
#include "engine/cgats/cgats.h"
#include "norvane/patches/cgatstarget.h"
#include "norvane/patches/patchsets.h"
#include "tests/norvane/patches/fixture.h"
#include "tests/support/decimal_comma_locale.h"

using namespace norvane;
using namespace patchtest;

namespace {

// Checks the target writer from three sides: bytes on disk against golden files, header keywords
// for each session state, and data rows against the patch tables. Each test starts from the
// fixture session that SetUp fills; Write sends a file for Server1 and P7 into a private folder,
// from where ReadBytes and ReadTarget bring it back. The message box handler is replaced for the
// length of a test, so that a box is counted in m_messages instead of opening. The header test
// calls BuildCgatsTargetHeader directly and compares text in memory.
class CgatsTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_messages = 0;
        // The handler captures this, so it must not outlive the fixture; m_previous keeps the
        // displaced one for TearDown. Returning wxOK lets the calling code carry on as if the user
        // had confirmed.
        m_previous = commonui::SetMessageBoxHandler(
            [this](const wxString &, const wxString &, long, wxWindow *) {
                ++m_messages;
                return wxOK;
            });
        m_session = NewSession();
        FillFixtureSession(*m_session);
    }
    void TearDown() override { commonui::SetMessageBoxHandler(m_previous); }

    // Returns the path whether or not the write succeeded: the result of WriteCgatsTargetFile is
    // dropped, so tests of refused writes ask Exists afterwards. Two calls with the default name
    // hit the same file, which the replace and refuse tests rely on.
    std::string Write(const std::string &layout, int count, const std::string &name = "t_PP.it8")
    {
        const std::string path = m_folder.File(name);
        WriteCgatsTargetFile(wxString::FromUTF8(path), wxString::FromUTF8(layout), count,
                             wxT("Server1"), wxT("P7"), *m_session, FixedContext());
        return path;
    }

    // Made anew with each test, since googletest constructs one fixture object per test; files of
    // one test cannot be seen by another.
    TempFolder m_folder;
    std::unique_ptr<CMatchSession> m_session;
    int m_messages = 0;
    commonui::MessageBoxHandler m_previous;
};

// A keyword with an empty value still counts as present, since only the name is looked up.
bool Has(const TargetFile &file, const std::string &name)
{
    return file.keywords.count(name) != 0;
}

TEST_F(CgatsTargetTest, CalibrationTargetMatchesTheGolden)
{
    // The comparison fixes each byte; the searches below still hold the format in place if the
    // golden file is ever made again.
    const std::string text = ReadBytes(Write("Calibration page", 136));
    EXPECT_EQ(text, Golden("calibration_PP.it8"));
    // rfind with position 0 can match only at the start, so this is a starts-with check: 0 if
    // found there, npos otherwise. Name and version come from FixedContext and are joined without
    // a blank.
    EXPECT_EQ(text.rfind("CGATS.17\n\nORIGINATOR\t\"Halvo Norvane1.0.0.0\"\n", 0), 0u);
    EXPECT_NE(text.find("LAYOUT\t\"136 patches\"\n\n"), std::string::npos);
    EXPECT_NE(text.find("LOWRES\t1\n\n"), std::string::npos);
    // The first separator of the CMYK format line is a blank and the others are tabs, while the
    // RGB line has tabs throughout. A reader that splits on tabs alone would get one column name
    // less here.
    EXPECT_NE(text.find("\nID CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\n"), std::string::npos);
    // Rows keep the order of the set and are not sorted by id: id 1 is followed by id 52. Values
    // are padded to width five and the row ends with a tab.
    EXPECT_NE(text.find("\nNUMBER_OF_SETS 136\nBEGIN_DATA\n1\t    0\t    0\t    0\t    0\t\n52\t"),
              std::string::npos);
    EXPECT_NE(text.find("\n34\t  100\t    0\t    0\t    0\t\n"), std::string::npos);
    // A line feed, the eight letters of END_DATA and two line feeds make 11 characters, so exactly
    // the tail of the file is compared.
    EXPECT_EQ(text.substr(text.size() - 11), "\nEND_DATA\n\n");
    EXPECT_EQ(m_messages, 0);
}

TEST_F(CgatsTargetTest, RgbTargetMatchesTheGoldenAndRepeatsItsOrder)
{
    m_session->SetInstrumentMode(11);
    m_session->SetColorSpace(8);
    const std::string first = ReadBytes(Write("918", 918, "a_PP.it8"));
    EXPECT_EQ(first, Golden("rgb918_PP.it8"));
    EXPECT_NE(first.find("\nID\tRGB_R\tRGB_G\tRGB_B\n"), std::string::npos);
    // Ids of this set start at 0, where the calibration target starts at 1.
    EXPECT_NE(first.find("BEGIN_DATA\n0\t    0\t    0\t    0\t\n1\t"), std::string::npos);
    // The names differ so that both files come from a fresh write. Equal bytes show that the row
    // order does not change between calls and that the file name does not enter the content.
    const std::string second = ReadBytes(Write("918", 918, "b_PP.it8"));
    EXPECT_EQ(second, first);
}

// Each case applies one change to a fresh fixture session, then names keywords that must be there,
// keywords that must not, exact values and, where the format matters, a piece of raw text.
// ReadTarget removes quotes, so only the raw piece can tell a quoted value from a bare one.
TEST_F(CgatsTargetTest, HeaderKeywordsFollowTheSession)
{
    struct Case
    {
        const char *what;
        std::function<void(CMatchSession &)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::map<std::string, std::string> values;
        std::string text; // a piece of the header text, or empty
    };
    // Turns an edit of the settings into a read, a change and a write back, so fields the edit
    // leaves alone keep the fixture's values, such as measurementCondition 1. The returned
    // callable holds its own copy of edit; a case builds it and calls it at once with its session.
    const auto options = [](std::function<void(MeasureSettings &)> edit) {
        return [edit](CMatchSession &session) {
            MeasureSettings settings = session.GetInstrumentOptions();
            edit(settings);
            session.SetInstrumentOptions(settings);
        };
    };
    // The first case changes nothing and pins the plain fixture header; the others read as
    // differences from it. A keyword that a case does not list is not checked by name, only
    // through the count at the end of the loop.
    const std::vector<Case> cases = {
        {"fixture",
         [](CMatchSession &) {},
         {"MEDIA_TYPE", "MEAS_GOAL_DESC", "CALIBRATED_PATCHES", "INCLD_SNL_CALIB", "MAX2LIMIT",
          "INSTRUMENT_FILTER", "ILLUMINATION_CONDITION", "LOWRES", "ZEBRA_RULER_MODE"},
         {"SERVER_NAME", "ZP_CALIBRATIONSET"},
         {{"PRINTER_NAME", "Server1/P7"}, {"MEDIA_TYPE", "Glossy 250"}, {"MAX4LIMIT", "400"}},
         ""},
        {"kind 3",
         [](CMatchSession &s) {
             // Kind 3 takes its names from the ZP fields and joins server and device with a slash,
             // giving ZP1/Dev. Media type and goal from the fixture are still set in the session
             // but must stay out of the header, and the profile id must be the one set here, not
             // the fixture's OP-1.
             s.SetPrinterKind(3);
             s.SetZPServerName(wxT("ZP1"));
             s.SetZPServerDevice(wxT("Dev"));
             s.SetZPPrinterName(wxT("ZPrinter"));
             s.SetZPPrinterModel(wxT("ZModel"));
             s.SetZPPrinterManufacturer(wxT("ZMaker"));
             s.SetZPCalibrationSet(wxT("Cal9"));
             s.SetOutputProfileId(wxT(""), wxT("OP-empty"));
         },
         {"SERVER_NAME", "ZP_CALIBRATIONSET"},
         {"MEDIA_TYPE", "MEAS_GOAL_DESC", "CALIBRATED_PATCHES", "INCLD_SNL_CALIB"},
         {{"SERVER_NAME", "ZP1/Dev"}, {"PRINTER_NAME", "ZPrinter"}, {"PRINTER_MODEL", "ZModel"},
          {"PRINTER_MANUFACTURER", "ZMaker"}, {"PRINTER_TYPE", "ZP_SERVER"},
          {"ZP_CALIBRATIONSET", "Cal9"}, {"OUTPUT_PROFILE_ID", "OP-empty"}},
         ""},
        {"kind 0 cuts the printer name at its last backslash",
         [](CMatchSession &s) {
             CPrinterRecord printer;
             // With its escapes resolved the id is two backslashes, host, one backslash and
             // queue/one. Cutting after the last backslash leaves queue/one; the forward slash is
             // no cutting point.
             printer.SetPrinterId(wxT("\\\\host\\queue/one"));
             s.SetPrinter(printer);
             s.SetPrinterKind(0);
             s.SetOutputProfileId(wxT(""), wxT("OP-empty"));
         },
         {"CALIBRATED_PATCHES"},
         {"MEDIA_TYPE", "MEAS_GOAL_DESC", "SERVER_NAME"},
         {{"PRINTER_NAME", "queue/one"}, {"PRINTER_TYPE", "PS_PRINTER"},
          {"OUTPUT_PROFILE_ID", "OP-empty"}},
         ""},
        {"target type 1: no instrument keyword",
         [](CMatchSession &s) { s.SetTargetProfileType(1); },
         {"INSTRUMENT_FILTER"},
         {"ILLUMINATION_CONDITION", "LOWRES", "ZEBRA_RULER_MODE"},
         {},
         ""},
        {"code 7 with aperture 1",
         [&](CMatchSession &s) {
             // An aperture setting of 1 is written as APERTURESIZE 6, without quotes, while device
             // mode and repeat count go out as they stand. The fixture's filter, condition and low
             // resolution keywords must vanish for this instrument: the code decides which
             // keywords can appear, not only the settings.
             s.SetInstrument(7);
             options([](MeasureSettings &m) {
                 m.aperture = 1;
                 m.deviceMode = 2;
                 m.positioning = 1;
                 m.measuringType = 0;
                 m.repeatCount = 3;
             })(s);
         },
         {"DEVICEMODE", "POSITIONING", "MEASURINGTYPE", "APERTURESIZE", "REPEAT_PATCH_MEASURE_COUNT"},
         {"INSTRUMENT_FILTER", "ILLUMINATION_CONDITION", "LOWRES"},
         {{"DEVICEMODE", "2"}, {"REPEAT_PATCH_MEASURE_COUNT", "3"}},
         "KEYWORD\tAPERTURESIZE\nAPERTURESIZE\t6\n\n"},
        {"code 7 with values outside their range",
         [&](CMatchSession &s) {
             // The first four values lie outside their ranges, and each drops its keyword instead
             // of being clamped. The repeat count is written even when negative, here as -2.
             s.SetInstrument(7);
             options([](MeasureSettings &m) {
                 m.aperture = 3;
                 m.deviceMode = 3;
                 m.positioning = -1;
                 m.measuringType = 5;
                 m.repeatCount = -2;
             })(s);
         },
         {"REPEAT_PATCH_MEASURE_COUNT"},
         {"DEVICEMODE", "POSITIONING", "MEASURINGTYPE", "APERTURESIZE"},
         {{"REPEAT_PATCH_MEASURE_COUNT", "-2"}},
         ""},
        {"code 0 with condition -1",
         [&](CMatchSession &s) {
             // For code 0 a condition of -1 gives neither a filter nor an illumination keyword,
             // while the fixture's low resolution flag still goes out as 1.
             s.SetInstrument(0);
             options([](MeasureSettings &m) { m.measurementCondition = -1; })(s);
         },
         {"LOWRES"},
         {"INSTRUMENT_FILTER", "ILLUMINATION_CONDITION", "ZEBRA_RULER_MODE"},
         {{"LOWRES", "1"}},
         ""},
        {"code 9: no filter",
         [&](CMatchSession &s) {
             // Zero is a valid device mode and positioning, so both keywords must appear. A check
             // for non-zero values would lose them.
             s.SetInstrument(9);
             options([](MeasureSettings &m) { m.deviceMode = 0; m.positioning = 0; })(s);
         },
         {"DEVICEMODE", "POSITIONING"},
         {"INSTRUMENT_FILTER", "ILLUMINATION_CONDITION", "MEASURINGTYPE"},
         {},
         "INSTRUMENTATION\t\"Barbieri Spectro Swing\"\n\n"},
        {"code 17 keeps the filter",
         [&](CMatchSession &s) {
             // Here the condition goes out as filter text alone: 2 becomes M2 - UV cut, and there
             // is no ILLUMINATION_CONDITION.
             s.SetInstrument(17);
             options([](MeasureSettings &m) { m.measurementCondition = 2; })(s);
         },
         {"INSTRUMENT_FILTER"},
         {"ILLUMINATION_CONDITION", "LOWRES"},
         {{"INSTRUMENT_FILTER", "M2 - UV cut"}},
         ""},
        {"not CMYK",
         [](CMatchSession &s) { s.SetColorSpace(9); },
         {},
         {"MAX2LIMIT", "MAX3LIMIT", "MAX4LIMIT"},
         {},
         ""},
        {"limits are truncated",
         [](CMatchSession &s) {
             // The fraction is cut, not rounded: 199.9 becomes 199 and 250.5 becomes 250. The
             // limits are quoted although they are numbers, which is why raw text is searched.
             s.SetMax2Limit(199.9);
             s.SetMax3Limit(250.5);
             s.SetMax4Limit(321.0);
         },
         {},
         {},
         {},
         "MAX2LIMIT\t\"199\"\n\nKEYWORD\tMAX3LIMIT\nMAX3LIMIT\t\"250\"\n\nKEYWORD\tMAX4LIMIT\nMAX4LIMIT\t\"321\"\n\n"},
        {"XL field 1",
         [&](CMatchSession &s) {
             // Code 5 drops the low resolution keyword although the fixture sets the flag. The XL
             // keyword is written bare for 1 and, in the next case, left out for 0.
             s.SetInstrument(5);
             options([](MeasureSettings &m) { m.isisXlFormat = 1; })(s);
         },
         {"ILLUMINATION_CONDITION", "ISIS_XL_FORMAT"},
         {"LOWRES"},
         {{"ISIS_XL_FORMAT", "1"}},
         "ISIS_XL_FORMAT\t1\n\n"},
        {"XL field 0",
         [&](CMatchSession &s) {
             s.SetInstrument(6);
             options([](MeasureSettings &m) { m.isisXlFormat = 0; })(s);
         },
         {"ILLUMINATION_CONDITION"},
         {"ISIS_XL_FORMAT"},
         {},
         ""},
        {"SpectroPad on the network",
         [&](CMatchSession &s) {
             // The address needs both the network flag and an address. This case has both; the
             // next two lack one each and must not leave the keyword in the header.
             s.SetInstrument(10);
             options([](MeasureSettings &m) {
                 m.networkDevice = true;
                 m.deviceAddress = wxT("10.0.0.7");
             })(s);
         },
         {"ILLUMINATION_CONDITION", "DEVICE_IP_ADDRESS"},
         {"INSTRUMENT_FILTER"},
         {{"DEVICE_IP_ADDRESS", "10.0.0.7"}},
         "DEVICE_IP_ADDRESS\t10.0.0.7\n\n"},
        {"SpectroPad without network flag",
         [&](CMatchSession &s) {
             s.SetInstrument(10);
             options([](MeasureSettings &m) { m.deviceAddress = wxT("10.0.0.7"); })(s);
         },
         {"ILLUMINATION_CONDITION"},
         {"DEVICE_IP_ADDRESS"},
         {},
         ""},
        {"SpectroPad on the network without address",
         [&](CMatchSession &s) {
             s.SetInstrument(10);
             options([](MeasureSettings &m) { m.networkDevice = true; })(s);
         },
         {"ILLUMINATION_CONDITION"},
         {"DEVICE_IP_ADDRESS"},
         {},
         ""},
        {"uncalibrated without server calibration",
         [](CMatchSession &s) {
             // The first keyword has the opposite sense of its setter: printing uncalibrated gives
             // CALIBRATED_PATCHES No.
             s.SetPrintUncalibrated(true);
             s.SetIncludeServerCalibration(false);
         },
         {},
         {},
         {{"CALIBRATED_PATCHES", "No"}, {"INCLD_SNL_CALIB", "No"}},
         ""},
        {"texts are written as UTF-8",
         [](CMatchSession &s) {
             // Escaped bytes keep the test independent of the encoding the compiler assumes for
             // the source. Two-byte and three-byte sequences are both covered.
             s.SetPrinterModel(wxString::FromUTF8("Z\xc3\xbcrich \xe6\x89\x93"));
             s.SetPatchTrackingId(wxString::FromUTF8("\xc3\x89-1"));
         },
         {},
         {},
         {{"PRINTER_MODEL", "Z\xc3\xbcrich \xe6\x89\x93"}, {"TRACKING_ID", "\xc3\x89-1"}},
         ""},
        {"Chinese user interface: ISO date",
         [](CMatchSession &) {},
         {},
         {},
         {{"CREATED", "2026-05-06 13:45:10"}},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The session is rebuilt for each case, since a change such as SetPrinterKind(3) would
        // otherwise carry over into the cases after it.
        m_session = NewSession();
        FillFixtureSession(*m_session);
        c.change(*m_session);
        TargetFileContext context = FixedContext();
        // The language belongs to the context and not to the session, so no change function can
        // set it. The case is recognised by the start of its name; renaming it means changing this
        // condition too.
        if (std::string(c.what).rfind("Chinese", 0) == 0)
            context.uiLanguage = wxLANGUAGE_CHINESE_SIMPLIFIED;
        const wxString headerText =
            BuildCgatsTargetHeader(wxT("Server1"), wxT("P7"), *m_session, context);
        const std::string text(headerText.utf8_str());
        const TargetFile header = ReadTarget(text);
        for (const std::string &name : c.present)
            EXPECT_TRUE(Has(header, name)) << name;
        for (const std::string &name : c.absent)
            EXPECT_FALSE(Has(header, name)) << name;
        // The lookup is guarded because at throws on an absent name, which would end the whole
        // test; the text <missing> appears in the failure message instead.
        for (const auto &[name, value] : c.values)
            EXPECT_EQ(header.keywords.count(name) ? header.keywords.at(name) : "<missing>", value)
                << name;
        if (!c.text.empty()) {
            EXPECT_NE(text.find(c.text), std::string::npos) << c.text;
        }
        // Every entry after the first five lines ("CGATS.17" to
        // INSTRUMENTATION) has its KEYWORD line.
        for (const std::string &name : header.keywordLines)
            EXPECT_TRUE(Has(header, name)) << name;
        // The sum also catches a keyword written twice, as its KEYWORD line would count twice but
        // its map entry once. The line CGATS.17 has no tab and is one of the five, stored as a
        // name with an empty value.
        EXPECT_EQ(header.keywordLines.size() + 5, header.keywords.size());
    }
}

// Carries the same awkward values through three readers: the colour engine, the measurement-file
// class and the plain line reader. A double quote becomes two single quotes, a backslash a slash,
// and tab, line feed and carriage return one blank each, so a value can neither end its quotes nor
// begin a line.
TEST_F(CgatsTargetTest, ServerValuesReadBackAsWrittenAndAddNoHeaderLines)
{
    // Values as a print server may give them; each keyword's expected value
    // is the text with what a quoted header value cannot hold replaced.
    const struct
    {
        const char *keyword;
        std::function<void(CMatchSession &, const wxString &)> set;
        const char *value;
        // Replacement goes character by character: a carriage return and line feed leave two
        // blanks, hence the wide gap in the expected goal. The literals are split before "dition"
        // because d would be read as another digit of the hex escape.
        const char *expected;
    } cases[] = {
        {"MEDIA_TYPE", [](CMatchSession &s, const wxString &v) { s.SetMediaType(wxT("P7"), v); },
         "Photo 24\" roll", "Photo 24'' roll"},
        {"MEAS_GOAL_DESC", [](CMatchSession &s, const wxString &v) { s.SetMeasGoalDesc(wxT("P7"), v); },
         "Goal\nKEYWORD\tINJECTED\r\nINJECTED\t\"x\"", "Goal KEYWORD INJECTED  INJECTED ''x''"},
        {"PRINTER_MANUFACTURER", [](CMatchSession &s, const wxString &v) { s.SetPrinterManufacturer(v); },
         "Halvo\\Korvanti", "Halvo/Korvanti"},
        {"PRINTER_MODEL", [](CMatchSession &s, const wxString &v) { s.SetPrinterModel(v); },
         "Press\t9 \xC3\xA9" "dition", "Press 9 \xC3\xA9" "dition"},
        {"OUTPUT_PROFILE_ID", [](CMatchSession &s, const wxString &v) { s.SetOutputProfileId(wxT("P7"), v); },
         "OP \"1\"\\2", "OP ''1''/2"},
    };
    // All values go into one header, so a line that broke out of one of them would also disturb
    // the reading of the others.
    for (const auto &c : cases)
        c.set(*m_session, wxString::FromUTF8(c.value));
    const std::string path = m_folder.File("quoted_PP.it8");
    // The server name passes through the same replacement, giving Server ''B''/P7 further down.
    // The slash before P7 is added when server and printer are joined.
    ASSERT_TRUE(WriteCgatsTargetFile(wxString::FromUTF8(path), wxT("46"), 46, wxT("Server \"B\""), wxT("P7"),
                                     *m_session, FixedContext()));

    // The measured file carries the target's header (the measurement
    // module copies it): here with a fixture's measurements after it. The
    // colour engine reads it whole, with each value as written.
    const std::string target = ReadBytes(path);
    const std::string measurements = ReadBytes(std::string(QUILLAR_TEST_DATA) + "/norvane/profiling/full_a.it8");
    // If the measurements could not be read, find would give npos and substr below would throw;
    // this stops with a clear failure first.
    ASSERT_NE(measurements.find("NUMBER_OF_FIELDS"), std::string::npos);
    const std::string measuredPath = m_folder.File("quoted_WithXYZData.it8");
    // Keywords come from the target, up to its data format, and columns and rows from the
    // measurements, from their field count on. The stream is a temporary, so the file is flushed
    // and closed at the end of this statement, before the engine opens it.
    std::ofstream(measuredPath, std::ios::binary)
        << target.substr(0, target.find("BEGIN_DATA_FORMAT"))
        << measurements.substr(measurements.find("NUMBER_OF_FIELDS"));
    CGATSFile *engine = cgats_readFile(measuredPath.c_str(), 1);
    ASSERT_NE(engine, nullptr) << ReadBytes(measuredPath);
    for (const auto &c : cases) {
        const char *value = cgats_getKeywordValue(engine, c.keyword);
        ASSERT_NE(value, nullptr) << c.keyword;
        EXPECT_EQ(std::string(value), c.expected) << c.keyword;
        // The helper called alone must agree with what came back through file and engine, which
        // ties it to the text the writer really puts out.
        EXPECT_EQ(CgatsQuotedText(wxString::FromUTF8(c.value)), wxString::FromUTF8(c.expected)) << c.keyword;
    }
    const char *printer = cgats_getKeywordValue(engine, "PRINTER_NAME");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(std::string(printer), "Server ''B''/P7");
    // INJECTED does occur inside the goal's value; had the line feed survived, it would have
    // become a keyword of its own.
    EXPECT_EQ(cgats_getKeywordValue(engine, "INJECTED"), nullptr);
    cgats_freeFile(&engine);

    // The measurement-file class reads the same values.
    KVT_IT8File file(wxString::FromUTF8(measuredPath).ToStdWstring(), 0);
    ASSERT_EQ(file.Read(), 0);
    // Pointers to member functions let one loop cover getters of the same signature, which fill
    // the reference and return 0 on success.
    const std::pair<int (KVT_IT8File::*)(std::wstring &) const, const char *> getters[] = {
        {&KVT_IT8File::GetMediaType, "Photo 24'' roll"},
        {&KVT_IT8File::GetMeasGoalDesc, "Goal KEYWORD INJECTED  INJECTED ''x''"},
        {&KVT_IT8File::GetPrinterManufacturer, "Halvo/Korvanti"},
        {&KVT_IT8File::GetPrinterModel, "Press 9 \xC3\xA9" "dition"},
        {&KVT_IT8File::GetOutputProfileId, "OP ''1''/2"},
        {&KVT_IT8File::GetPrinterName, "Server ''B''/P7"},
    };
    for (const auto &[getter, expected] : getters) {
        std::wstring value;
        EXPECT_EQ((file.*getter)(value), 0) << expected;
        EXPECT_EQ(wxString(value), wxString::FromUTF8(expected));
    }

    // Read line by line, as the measurement-file class reads headers: the
    // same values, and no line the values brought with them.
    const TargetFile lines = ReadTarget(target);
    for (const auto &c : cases)
        EXPECT_EQ(lines.keywords.at(c.keyword), c.expected) << c.keyword;
    EXPECT_EQ(lines.keywords.count("INJECTED"), 0u);
    EXPECT_EQ(lines.rows.size(), 46u);
}

// Compares each row with the table of the expected set, so a layout name that picks the wrong set
// of equal size is caught: 1485 and 1485 random have the same count and differ in their rows.
TEST_F(CgatsTargetTest, EveryTargetReadsBackWithItsRows)
{
    const struct
    {
        const char *layout;
        TargetPatchSet set;
        int count;
    } cases[] = {
        {"Calibration page", TargetPatchSet::Calibration, 136},
        {"46", TargetPatchSet::Patches46, 46},
        {"234", TargetPatchSet::Patches234, 234},
        {"928", TargetPatchSet::IT873, 928},
        {"1485 random", TargetPatchSet::ECI2002Random, 1485},
        {"1485", TargetPatchSet::ECI2002Visual, 1485},
        {"1617 random", TargetPatchSet::IT874Random, 1617},
        {"1617", TargetPatchSet::IT874Visual, 1617},
        {"918", TargetPatchSet::Rgb918, 918},
        {"4028", TargetPatchSet::Patches4028, 4028},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string path = Write(c.layout, c.count);
        const TargetFile file = ReadTarget(ReadBytes(path));
        ASSERT_EQ(file.numberOfSets, c.count);
        // This must be an ASSERT: the loop below indexes file.rows up to the count and would run
        // past the end if rows were missing.
        ASSERT_EQ(file.rows.size(), static_cast<std::size_t>(c.count));
        const bool rgb = c.set == TargetPatchSet::Rgb918;
        EXPECT_EQ(file.dataFormat, rgb ? "ID\tRGB_R\tRGB_G\tRGB_B" : "ID CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K");
        const TargetPatchTable table = GetTargetPatchTable(c.set);
        for (int i = 0; i < c.count; ++i) {
            const std::vector<std::string> &row = file.rows[i];
            // Splitting on white space drops padding and the trailing tab, which leaves the id and
            // three or four values.
            ASSERT_EQ(row.size(), rgb ? 4u : 5u) << i;
            ASSERT_EQ(std::stoi(row[0]), table.rows[i].id) << i;
            for (std::size_t k = 1; k < row.size(); ++k) {
                // Field 0 is the id, so field k holds value k - 1. RGB percents are scaled to 255
                // before rounding: 100 gives 255 and 50 gives 127.5. Calibration levels are
                // divided by 2.55, so a level of 255 becomes 100.
                double expected = table.rows[i].value[k - 1];
                if (rgb)
                    expected = RoundHalfDown(expected * 255 / 100);
                else if (c.set == TargetPatchSet::Calibration)
                    expected = expected / 2.55;
                // Rows hold whole numbers; the sets' values are whole
                // percents except the calibration levels.
                ASSERT_NEAR(std::stod(row[k]), expected, 0.5) << i << "/" << k;
            }
        }
    }
}

TEST_F(CgatsTargetTest, RowsAreTheSameInAGermanNumericLocale)
{
    const std::string before = ReadBytes(Write("4028", 4028, "c.it8"));
    std::string after;
    {
        // Active is asserted because without a comma locale in force both files would be equal and
        // the test would prove nothing. The braces limit comma to the second write.
        QuillarCommaNumericScope comma;
        ASSERT_TRUE(comma.Active());
        after = ReadBytes(Write("4028", 4028, "d.it8"));
    }
    EXPECT_EQ(before, after);
    // Equality alone would accept a comma that stood in both files.
    EXPECT_EQ(before.find(','), std::string::npos);
}

// A count must match its set exactly: 135 and 917 are one short, 4029 is one too many, and 0 does
// not stand for the whole set.
TEST_F(CgatsTargetTest, AnUnknownLayoutOrAWrongCountWritesNoFileAndRemovesTheOld)
{
    const struct
    {
        const char *layout;
        int count;
    } cases[] = {{"", 136}, {"999 patches", 136}, {"Calibration page", 135},
                 {"918", 917}, {"4028", 4029}, {"46", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        // Puts a valid target under the same name first, so the refused call has something to
        // remove. An old file left there would pass for the result of that call.
        const std::string path = Write("46", 46);
        ASSERT_TRUE(Exists(path));
        Write(c.layout, c.count);
        EXPECT_FALSE(Exists(path));
        EXPECT_FALSE(Exists(path + ".tmp"));
    }
    EXPECT_EQ(m_messages, 0);
}

// Three failures at different points of a write. Each must end with no file under the target's
// name, even where an old one stood, and without a message box.
TEST_F(CgatsTargetTest, AFailedWriteLeavesNoFileAndShowsNothing)
{
    // A path through a regular file.
    const std::string plain = m_folder.File("plain");
    { std::ofstream(plain) << "x"; }
    // The system refuses any path below a regular file, whatever rights the user has; a folder
    // without write permission would not stop a test run as root.
    const std::string through = plain + "/t_PP.it8";
    WriteCgatsTargetFile(wxString::FromUTF8(through), wxT("46"), 46, wxT("S"), wxT("P"),
                         *m_session, FixedContext());
    EXPECT_FALSE(Exists(through));

    // An old target, with a folder where the temporary file would go.
    const std::string path = Write("46", 46, "old_PP.it8");
    ASSERT_TRUE(Exists(path));
    // A folder under the temporary name cannot be opened for writing, so the new target fails
    // before it can replace the old one, which must still be removed.
    ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0755), 0);
    Write("234", 234, "old_PP.it8");
    EXPECT_FALSE(Exists(path));

    // An old target whose name leaves no room for the temporary file's.
    const std::string longName = m_folder.File(std::string(250, 'n') + ".it8");
    WriteCgatsTargetFile(wxString::FromUTF8(longName), wxT("46"), 46, wxT("S"), wxT("P"),
                         *m_session, FixedContext());
    EXPECT_FALSE(Exists(longName));
    { std::ofstream(longName) << "old"; }
    ASSERT_TRUE(Exists(longName));
    // The same failing write, now with an old file in place. The target's own name fits the limit,
    // so removing it is possible although the temporary file is not.
    WriteCgatsTargetFile(wxString::FromUTF8(longName), wxT("46"), 46, wxT("S"), wxT("P"),
                         *m_session, FixedContext());
    EXPECT_FALSE(Exists(longName));
    EXPECT_EQ(m_messages, 0);
}

TEST_F(CgatsTargetTest, ASecondWriteReplacesTheFirst)
{
    const std::string path = Write("46", 46);
    Write("234", 234);
    // path still names the right file, as both calls used the default name; 234 sets show that the
    // second content won.
    const TargetFile file = ReadTarget(ReadBytes(path));
    EXPECT_EQ(file.numberOfSets, 234);
    EXPECT_FALSE(Exists(path + ".tmp"));
}

} // namespace
