// The profile information reader on profiles written by Little CMS and
// ArgyllCMS (tests/data/norvane/profileinfo, made by make_profiles.sh), on
// copies with patched header fields, and on a missing file.

#include <cstdint>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "norvane/core/matchhelper.h"
#include "norvane/core/profileinforeader.h"
#include "tests/norvane/core/scratchfolder.h"

using namespace norvane;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

namespace {

// The path ends in a slash, so a test appends a bare file name to it.
const std::string kData = std::string(QUILLAR_TEST_DATA) + "/norvane/profileinfo/";

// The path is not checked for existence, which the missing-file tests rely on: they pass a name
// that no fixture has.
wxString Profile(const char *name)
{
    return wxString::FromUTF8(kData + name);
}

// Going through UTF-8 makes the comparison independent of the locale and lets the expectations be
// written as byte escapes such as \xC3\xBC.
std::string Utf8(const wxString &text)
{
    return std::string(text.utf8_str());
}

// Both Little CMS CMYK fixtures must give back exactly this text, so one constant serves the
// version 2 and the version 4 checks.
const char kMeasurementXml[] =
    "<IT8Header><KeyValue key=\"CREATED\" value=\"2026-03-01 10:00:00\"/>"
    "<KeyValue key=\"TRACKING_ID\" value=\"58DD-C4E7\"/></IT8Header>";

// A copy of a fixture profile in the scratch folder with four header bytes
// at `offset` replaced.
std::string PatchedCopy(const ScratchFolder &scratch, const char *fixture, size_t offset,
                        const std::string &four)
{
    std::string bytes = ReadFile(kData + fixture);
    // `four` must hold exactly four bytes. A shorter string would shrink the file and shift
    // everything after the header field, so the offsets in the tag table would point to the wrong
    // data.
    bytes.replace(offset, 4, four);
    // The counter is shared by all calls in the program, so copies made in a loop get names of
    // their own (patched-1.icc, patched-2.icc and so on) and none overwrites an earlier one.
    static int counter = 0;
    const std::string path = scratch / ("patched-" + std::to_string(++counter) + ".icc");
    WriteFile(path, bytes);
    return path;
}

// An empty string means two different things here: for colorSpace it is the expected answer, for
// description it means that the description is not checked.
struct HeaderCase
{
    const char *file;
    const char *version;
    const char *profileClass;
    const char *colorSpace;
    const char *pcs;
    const char *description;
};

// In an ICC header the version is a major byte followed by one byte with two half-byte numbers, so
// 04 30 reads as 4.3.0. The gray profile is valid and yet has no colour space name, which tells an
// unnamed space from a failed open.
TEST(ProfileInfoReader, HeaderTextsOfLittleCmsAndArgyllProfiles)
{
    const HeaderCase cases[] = {
        {"lcms_v21_cmyk.icc", "2.1.0", "Output Profile", "CMYK", "Lab", "Halvo v2 CMYK"},
        {"lcms_v43_cmyk.icc", "4.3.0", "Output Profile", "CMYK", "Lab", "Halvo v4 CMYK"},
        {"lcms_6clr.icc", "2.1.0", "Output Profile", "Multi Channel", "Lab", "Halvo 6 colour"},
        {"lcms_gray.icc", "4.2.0", "Display Profile", "", "XYZ", ""},
        {"argyll_cmyk.icc", "2.2.0", "Output Profile", "CMYK", "Lab", "Argyll CMYK"},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.file);
        CProfileInfoReader reader(Profile(c.file));
        // A failed ASSERT leaves the whole test, so the remaining rows are not run. The EXPECT
        // lines below let the other rows go on.
        ASSERT_TRUE(reader.IsValid());
        EXPECT_EQ(Utf8(reader.GetVersionString()), c.version);
        EXPECT_EQ(Utf8(reader.GetProfileClassName()), c.profileClass);
        EXPECT_EQ(Utf8(reader.GetColorSpaceName()), c.colorSpace);
        EXPECT_EQ(Utf8(reader.GetPcsName()), c.pcs);
        if (*c.description) {
            EXPECT_EQ(Utf8(reader.GetLocalizedDescription()), c.description);
        }
    }
}

TEST(ProfileInfoReader, CopyrightIsDecodedOrNA)
{
    const struct
    {
        const char *file;
        const char *text;
    } cases[] = {
        {"lcms_v21_cmyk.icc", "Copyright Halvo test"},
        // U+00A9, U+00FC, U+2013 and U+00D1 survive.
        {"lcms_v43_cmyk.icc", "\xC2\xA9 2026 Halvo Gr\xC3\xBCn \xE2\x80\x93 \xC3\x91"},
        {"argyll_cmyk.icc", "Argyll test"},
        {"lcms_gray.icc", "NA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        CProfileInfoReader reader(Profile(c.file));
        ASSERT_TRUE(reader.IsValid());
        EXPECT_EQ(Utf8(reader.GetCprtText()), c.text);
    }
}

// The percentage is the largest sum of the 8-bit ink values in a table entry, measured against one
// full ink of 255: 1020 / 255 * 100 = 400.
TEST(ProfileInfoReader, TotalInkCoverageInPercentOfOneInk)
{
    // Largest B2A0 ink sums: 1020 (four inks full) and 765 (three).
    EXPECT_EQ(CProfileInfoReader(Profile("lcms_v21_cmyk.icc")).GetTotalInkCoverage(), 400);
    // 765 / 255 * 100 = 300.
    EXPECT_EQ(CProfileInfoReader(Profile("lcms_v43_cmyk.icc")).GetTotalInkCoverage(), 300);
    // Argyll was given a 300 % total ink limit.
    const int argyll = CProfileInfoReader(Profile("argyll_cmyk.icc")).GetTotalInkCoverage();
    // Only the limit given to Argyll is known, not the largest sum its table reaches, so the
    // result is held to a window: above 250 and at most 300 itself.
    EXPECT_GT(argyll, 250);
    EXPECT_LE(argyll, 300);
    // No PCS-to-device CMYK table.
    EXPECT_EQ(CProfileInfoReader(Profile("lcms_gray.icc")).GetTotalInkCoverage(), 0);
    // This is an output profile that the header test reads without trouble, so 0 means that no
    // figure is available, not that the profile is broken.
    EXPECT_EQ(CProfileInfoReader(Profile("lcms_6clr.icc")).GetTotalInkCoverage(), 0);
}

// The rendering intent in the header picks the table that is summed. Intent 0 gives 765 / 255 *
// 100 = 300 and intent 1 gives 510 / 255 * 100 = 200. Intent 2 gives 0 because a missing table is
// not replaced by B2A0, and intent 3 shares the table of intent 1.
TEST(ProfileInfoReader, InkCoverageFollowsTheHeaderIntent)
{
    // The v4 fixture's B2A0 reaches 765, its B2A1 510; it has no B2A2.
    // An absolute colorimetric header intent reads the colorimetric table.
    ScratchFolder scratch;
    // The index is the intent number written into the header.
    const int expected[] = {300, 200, 0, 200};
    for (int intent = 0; intent < 4; ++intent) {
        SCOPED_TRACE(intent);
        // The intent is a big-endian 32-bit number at offset 64, so three zero bytes come before
        // the value. The length 3 must be given: built from the literal alone, the string would
        // end at the first zero byte and be empty.
        const std::string path = PatchedCopy(scratch, "lcms_v43_cmyk.icc", 64,
                                             std::string("\0\0\0", 3) + char(intent));
        EXPECT_EQ(CProfileInfoReader(wxString::FromUTF8(path)).GetTotalInkCoverage(),
                  expected[intent]);
    }
}

// The same getters are run on both profile versions, so the caller need not know which tag type
// holds a text. The non-ASCII letters in the expectations show that each type is decoded and not
// copied byte by byte.
TEST(ProfileInfoReader, DeviceAndPrivateTagsByProfileVersion)
{
    // Version 2: textDescription tags; version 4: multi-localized tags, but
    // 'kvtt' stays a textDescription in both.
    CProfileInfoReader v2(Profile("lcms_v21_cmyk.icc"));
    ASSERT_TRUE(v2.IsValid());
    EXPECT_EQ(Utf8(v2.GetDeviceMfgDesc()), "Halvo Devices");
    EXPECT_EQ(Utf8(v2.GetDeviceModelDesc()), "Proof 7");
    EXPECT_EQ(Utf8(v2.GetKvtmTagText()), "Semi-gloss 250 \xC3\xBC");
    EXPECT_EQ(Utf8(v2.GetMeasurementTagText()), kMeasurementXml);
    EXPECT_EQ(Utf8(v2.GetPrivateDescription()), "Private \xC3\x84");
    EXPECT_EQ(Utf8(v2.GetKvtoFlagText()), "Yes");

    CProfileInfoReader v4(Profile("lcms_v43_cmyk.icc"));
    ASSERT_TRUE(v4.IsValid());
    EXPECT_EQ(Utf8(v4.GetDeviceMfgDesc()), "Halvo Devices 4");
    EXPECT_EQ(Utf8(v4.GetDeviceModelDesc()), "Proof 9");
    EXPECT_EQ(Utf8(v4.GetKvtmTagText()), "Matte 190 \xC3\xA9");
    EXPECT_EQ(Utf8(v4.GetMeasurementTagText()), kMeasurementXml);
    EXPECT_EQ(Utf8(v4.GetPrivateDescription()), "");
    EXPECT_EQ(Utf8(v4.GetKvtoFlagText()), "No");

    CProfileInfoReader argyll(Profile("argyll_cmyk.icc"));
    // The private texts are also empty for a profile written by another program; the header test
    // checks that this profile opens.
    EXPECT_EQ(Utf8(argyll.GetMeasurementTagText()), "");
    EXPECT_EQ(Utf8(argyll.GetKvtmTagText()), "");
}

TEST(ProfileInfoReader, CreationDateInLocaleFormOrEmptyWhenNotADate)
{
    // The expected text is formatted here with the same "%c" instead of being written out, because
    // its form depends on the locale the test runs in.
    const wxDateTime expected(4, wxDateTime::Mar, 2026, 5, 6, 7);
    EXPECT_EQ(CProfileInfoReader(Profile("lcms_v21_cmyk.icc")).GetCreationDate(),
              expected.Format(wxS("%c")));
    // 30 February.
    EXPECT_EQ(CProfileInfoReader(Profile("lcms_baddate.icc")).GetCreationDate(), wxString());
    ScratchFolder scratch;
    // 31 April 2026 (day field at offset 28).
    std::string bytes = ReadFile(kData + "lcms_v21_cmyk.icc");
    // The ICC creation date is a row of big-endian 16-bit numbers starting with the year at offset
    // 24. Bytes 26 and 27 become month 4, bytes 28 and 29 day 31; year and time keep their values.
    bytes[26] = 0;
    bytes[27] = 4;
    bytes[28] = 0;
    bytes[29] = 31;
    WriteFile(scratch / "april31.icc", bytes);
    // Day 31 lies within the plain range 1 to 31, so this passes only if the length of the month
    // is taken into account.
    EXPECT_EQ(CProfileInfoReader(wxString::FromUTF8(scratch / "april31.icc")).GetCreationDate(),
              wxString());
}

// One fixture is patched at three header fields in turn: class at offset 12, colour space at 16
// and rendering intent at 64. The texts are compared letter by letter, including the small "p" of
// "Input profile".
TEST(ProfileInfoReader, ClassColourSpaceAndIntentTables)
{
    ScratchFolder scratch;
    const struct
    {
        const char *sig;
        const char *text;
    } classes[] = {{"scnr", "Input profile"},   {"mntr", "Display Profile"},
                   {"prtr", "Output Profile"},  {"link", "Device Link Profile"},
                   {"abst", "Abstract Profile"}, {"spac", "Profile"},
                   {"nmcl", "Named Color"},     {"xxxx", ""}};
    for (const auto &c : classes) {
        SCOPED_TRACE(c.sig);
        CProfileInfoReader reader(
            wxString::FromUTF8(PatchedCopy(scratch, "lcms_v21_cmyk.icc", 12, c.sig)));
        // An unknown signature such as "xxxx" empties the name only; the reader itself stays
        // valid.
        ASSERT_TRUE(reader.IsValid());
        EXPECT_EQ(Utf8(reader.GetProfileClassName()), c.text);
    }
    // Signatures are four characters long, so short ones are padded with a space. The rows for
    // "GCLR" and "HCLR" mark the upper end of the multi-channel names, and "0CLR" lies below their
    // range.
    const struct
    {
        const char *sig;
        const char *text;
    } spaces[] = {{"RGB ", "RGB"}, {"XYZ ", "XYZ"},           {"Lab ", "Lab"},
                  {"nmcl", "Named"}, {"2CLR", "Multi Channel"}, {"9CLR", "Multi Channel"},
                  {"ACLR", "Multi Channel"}, {"FCLR", "Multi Channel"}, {"GCLR", "Multi Channel"},
                  {"HCLR", ""},    {"0CLR", ""},              {"GRAY", ""},
                  {"YCbr", ""}};
    for (const auto &c : spaces) {
        SCOPED_TRACE(c.sig);
        CProfileInfoReader reader(
            wxString::FromUTF8(PatchedCopy(scratch, "lcms_v21_cmyk.icc", 16, c.sig)));
        ASSERT_TRUE(reader.IsValid());
        EXPECT_EQ(Utf8(reader.GetColorSpaceName()), c.text);
    }
    // The index is the intent number. The fifth entry covers 4, one past the last defined intent,
    // which has to give an empty text.
    const char *intents[] = {"Perpetual", "Relative Colorimetric", "Saturation",
                             "Absolute Colorimetric", ""};
    for (int intent = 0; intent < 5; ++intent) {
        SCOPED_TRACE(intent);
        CProfileInfoReader reader(wxString::FromUTF8(PatchedCopy(
            scratch, "lcms_v21_cmyk.icc", 64, std::string("\0\0\0", 3) + char(intent))));
        ASSERT_TRUE(reader.IsValid());
        EXPECT_EQ(Utf8(reader.GetRenderingIntentName()), intents[intent]);
    }
}

TEST(ProfileInfoReader, FillProfileInfoCopiesEveryText)
{
    ScratchFolder scratch;
    // A folder and file name that are not ASCII.
    const std::string folder = scratch / "Gr\xC3\xBCn";
    // The file is written into this folder, so nothing after this point makes sense without it.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/v2 \xC3\xA9.icc";
    WriteFile(path, ReadFile(kData + "lcms_v21_cmyk.icc"));

    CProfileInfoReader reader(wxString::FromUTF8(path));
    ASSERT_TRUE(reader.IsValid());
    CProfileInfoData data;
    // The five texts are filled beforehand so that a write to any of them by FillProfileInfo would
    // show at the end of the test.
    for (int i = 0; i < 5; ++i)
        data.SetExtraText(i, wxS("stale"));
    reader.FillProfileInfo(data);
    EXPECT_EQ(Utf8(data.GetVersion()), "2.1.0");
    EXPECT_EQ(Utf8(data.GetColorSpace()), "CMYK");
    EXPECT_EQ(Utf8(data.GetProfileClass()), "Output Profile");
    EXPECT_EQ(data.GetCreationDate(), wxDateTime(4, wxDateTime::Mar, 2026, 5, 6, 7).Format("%c"));
    EXPECT_EQ(Utf8(data.GetPcs()), "Lab");
    EXPECT_EQ(Utf8(data.GetDescription()), "Halvo v2 CMYK");
    EXPECT_EQ(Utf8(data.GetKvtcTagText()), "Private \xC3\x84");
    EXPECT_EQ(Utf8(data.GetCprtText()), "Copyright Halvo test");
    EXPECT_EQ(Utf8(data.GetFileName()), "v2 \xC3\xA9.icc");
    // The folder comes back without a trailing slash, exactly as it was put together above.
    EXPECT_EQ(Utf8(data.GetFolder()), folder);
    EXPECT_EQ(Utf8(data.GetRenderingIntent()), "Perpetual");
    // The size belongs to this very fixture; making the profile anew with other texts or tables
    // changes the number.
    EXPECT_EQ(data.GetProfileSize(), 1736);
    EXPECT_EQ(data.GetTotalInkCoverage(), 400);
    EXPECT_EQ(Utf8(data.GetKvtmTagText()), "Semi-gloss 250 \xC3\xBC");
    EXPECT_EQ(Utf8(data.GetDeviceMfgDesc()), "Halvo Devices");
    EXPECT_EQ(Utf8(data.GetDeviceModelDesc()), "Proof 7");
    EXPECT_EQ(Utf8(data.GetKvtoTagText()), "Yes");
    EXPECT_EQ(Utf8(data.GetMeasurementTagText()), kMeasurementXml);
    // The five further texts are not the reader's business.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Utf8(data.GetExtraText(i)), "stale");
}

// FillProfileInfo may be called on a reader that has no profile. It then writes fixed defaults:
// "0.0.0", 0, "NA" and "No", and an empty text for the fields in the loop.
TEST(ProfileInfoReader, MissingFileGivesTheNoProfileTexts)
{
    CProfileInfoReader reader(Profile("no-such-profile.icc"));
    EXPECT_FALSE(reader.IsValid());
    CProfileInfoData data;
    reader.FillProfileInfo(data);
    EXPECT_EQ(Utf8(data.GetVersion()), "0.0.0");
    EXPECT_EQ(data.GetProfileSize(), 0);
    EXPECT_EQ(data.GetTotalInkCoverage(), 0);
    EXPECT_EQ(Utf8(data.GetCprtText()), "NA");
    EXPECT_EQ(Utf8(data.GetKvtoTagText()), "No");
    for (const wxString &text :
         {data.GetProfileClass(), data.GetColorSpace(), data.GetPcs(), data.GetDescription(),
          data.GetKvtcTagText(), data.GetCreationDate(), data.GetRenderingIntent(),
          data.GetKvtmTagText(), data.GetDeviceMfgDesc(), data.GetDeviceModelDesc(),
          data.GetMeasurementTagText()})
        EXPECT_EQ(Utf8(text), "");
    // The file name is kept all the same.
    EXPECT_EQ(Utf8(data.GetFileName()), "no-such-profile.icc");
}

// One reader is used for several profiles in a row. The step to watch is the failed Open: it must
// drop the profile opened before it, so the version turns to "0.0.0" and does not stay at "4.3.0".
TEST(ProfileInfoReader, OpenReplacesAndCloseForgetsTheProfile)
{
    CProfileInfoReader reader;
    EXPECT_FALSE(reader.IsValid());
    EXPECT_TRUE(reader.Open(Profile("lcms_v21_cmyk.icc")));
    EXPECT_EQ(Utf8(reader.GetVersionString()), "2.1.0");
    EXPECT_TRUE(reader.Open(Profile("lcms_v43_cmyk.icc")));
    EXPECT_EQ(Utf8(reader.GetVersionString()), "4.3.0");
    EXPECT_FALSE(reader.Open(Profile("no-such-profile.icc")));
    EXPECT_EQ(Utf8(reader.GetVersionString()), "0.0.0");

    reader.Open(Profile("lcms_v21_cmyk.icc"));
    reader.Close();
    EXPECT_FALSE(reader.IsValid());
    CProfileInfoData data;
    // After Close even the file name is gone, while a failed open keeps it, as the test of the
    // missing file shows.
    reader.FillProfileInfo(data);
    EXPECT_EQ(Utf8(data.GetVersion()), "0.0.0");
    EXPECT_EQ(Utf8(data.GetFileName()), "");
    EXPECT_EQ(Utf8(data.GetFolder()), "");
    reader.Close(); // twice is harmless
}

// Exact halves go toward zero, so 2.5 gives 2 and -2.5 gives -2, where std::round would give 3 and
// -3. Anything beyond the half goes outward: 0.51 gives 1. Values too large for an int stop at
// 2147483647 and -2147483647, the lower bound being one above the smallest int.
TEST(MatchHelperRoundToInt, HalvesRoundTowardZero)
{
    const struct
    {
        double x;
        int expected;
    } cases[] = {{0.0, 0},   {2.4, 2},   {2.5, 2},   {2.6, 3},   {3.0, 3},
                 {0.5, 0},   {0.51, 1},  {-2.4, -2}, {-2.5, -2}, {-2.6, -3},
                 {-3.0, -3}, {99.5, 99}, {1e12, 2147483647}, {-1e12, -2147483647}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(CMatchHelper::RoundToInt(c.x), c.expected);
    }
}

} // namespace
