// Profile data sets: the engine's defaults, the checked setters, whole
// settings records, the header values taken from measurement files, black
// curves, repeatability and profiles built in memory (opened with Little
// CMS).
//
// Fixtures in tests/data/colour-math/profiledata: cmyk_measurements.txt is
// a synthetic CMYK chart with the program's header keywords (made by
// make_cmyk_measurements.sh); the small hand-made files measure paper,
// solid cyan and solid black again (cyan 3.0 and black 2.0 dE 76 away from
// cmyk_measurements.txt, paper equal) and carry the one header keyword a
// test is about.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "colour-math/app/profiledataset.h"
#include "tests/colour-math/colourmath_test_util.h"

namespace
{

using namespace colourmathtest;

const std::wstring kChart = Wide(kProfileDataDir + "cmyk_measurements.txt");

// Each byte of the path becomes one wide character, which is right for ASCII paths only; Slurp
// narrows the same way, so such a path survives the round trip.
std::wstring Fixture(const char *name)
{
    const std::string path = kProfileDataDir + name;
    return std::wstring(path.begin(), path.end());
}

// Binary mode keeps line endings as they are, because the result is compared byte for byte with
// the measurement text in a profile. A file that cannot be opened gives an empty string, not a
// failure.
std::string Slurp(const std::wstring &path)
{
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// NaN makes every ordered comparison false, so a setter that only asks "below low or above high"
// would let it through. That is why it stands among the refused values below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

RurirezuSettings Record(const CProfileDataSet &data)
{
    RurirezuSettings r;
    // The record is filled with 0xAB first, so a field that GetSettings does not write shows up as
    // garbage instead of passing for a plausible zero.
    std::memset(&r, 0xAB, sizeof r);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(data.GetSettings(&r), 0);
    return r;
}

// Small tables, so that a build takes little time.
void UseSmallGrids(CProfileDataSet &data)
{
    // A failing ASSERT here leaves only this helper; the calling test goes on with whatever grid
    // sizes the data set then has.
    ASSERT_EQ(data.SetAToBGridPoints(9), 0);
    ASSERT_EQ(data.SetPerceptualGridPoints(9), 0);
    ASSERT_EQ(data.SetColorimetricGridPoints(9), 0);
    ASSERT_EQ(data.SetSaturationGridPoints(9), 0);
}

// ICC files store numbers with the high byte first. Each byte is widened before its shift, since a
// plain byte of 0x80 or more shifted by 24 would overflow a signed int. The bytes 00 00 02 0C give
// 2 * 256 + 12 = 524.
std::uint32_t BigEndian32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A built profile as Little CMS sees it.
struct BuiltProfile {
    // A copy of the profile's bytes, so a BuiltProfile can still be examined after the data set
    // has freed its buffer.
    std::vector<std::uint8_t> image;
    std::string settingsText;    // 'kvtp'
    std::string measurementText; // 'targ'
    // Stays false when Little CMS refuses the image; the texts and signatures are then still
    // empty, so tests check this first.
    bool opened = false;
    cmsColorSpaceSignature colourSpace{};
    cmsProfileClassSignature deviceClass{};
};

// Reads a tag of ICC type 'text' without its wrapping: four bytes of type signature, four reserved
// bytes, then the characters. A missing tag, a tag of another type and a tag without characters
// all give an empty string.
std::string RawTextTag(cmsHPROFILE p, cmsTagSignature sig)
{
    // With a null buffer the call only reports the tag's size, and 0 when the tag is absent. The
    // test against 8 therefore covers both a missing tag and a bare type header.
    const cmsInt32Number size = cmsReadRawTag(p, sig, nullptr, 0);
    if (size <= 8)
        return std::string();
    std::vector<char> raw(static_cast<std::size_t>(size));
    cmsReadRawTag(p, sig, raw.data(), static_cast<cmsUInt32Number>(size));
    if (std::memcmp(raw.data(), "text", 4) != 0)
        return std::string();
    std::string text(raw.begin() + 8, raw.end());
    // Cuts at the first NUL, which removes the terminator and anything after it, so that searches
    // and comparisons see the characters alone.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Copies the profile and reads the parts the tests compare. The buffer must not be null and must
// hold a complete profile, because its length is taken from the data itself.
BuiltProfile Open(const std::uint8_t *buffer)
{
    BuiltProfile out;
    // CreateProfile hands back only a pointer. The first four bytes of an ICC header are the
    // profile's size, so they tell how much to copy.
    const std::uint32_t size = BigEndian32(buffer);
    out.image.assign(buffer, buffer + size);
    cmsHPROFILE p = cmsOpenProfileFromMem(out.image.data(), size);
    if (p == nullptr)
        return out;
    out.opened = true;
    out.colourSpace = cmsGetColorSpace(p);
    out.deviceClass = cmsGetDeviceClass(p);
    out.settingsText = RawTextTag(p, static_cast<cmsTagSignature>(0x6B767470)); // 'kvtp'
    // The measurement text, as a 'text' tag or as the bare text.
    const cmsInt32Number targSize = cmsReadRawTag(p, cmsSigCharTargetTag, nullptr, 0);
    if (targSize > 0) {
        std::vector<char> raw(static_cast<std::size_t>(targSize));
        cmsReadRawTag(p, cmsSigCharTargetTag, raw.data(), static_cast<cmsUInt32Number>(targSize));
        // The 8 bytes of type header are skipped only when they are there; a bare text starts at
        // its first byte. Without this choice one of the two forms would fail the comparison with
        // the source file.
        const std::size_t skip = targSize > 8 && std::memcmp(raw.data(), "text", 4) == 0 ? 8 : 0;
        out.measurementText.assign(raw.begin() + static_cast<std::ptrdiff_t>(skip), raw.end());
        // Only NULs at the end are removed here, while RawTextTag cuts at the first one. A NUL
        // inside the measurement text would thus stay visible as a difference.
        while (!out.measurementText.empty() && out.measurementText.back() == '\0')
            out.measurementText.pop_back();
    }
    cmsCloseProfile(p);
    return out;
}

TEST(ProfileDataSet, NewDataSetAnswersTheEngineDefaults)
{
    CProfileDataSet data;
    // The start value is no default of any setting, so a first getter that returned 0 without
    // writing its argument would be noticed.
    double d = -1;
    EXPECT_EQ(data.GetBlackInkLimit(d), 0);
    EXPECT_EQ(d, 100.0);
    EXPECT_EQ(data.GetBlackGeneration(d), 0);
    EXPECT_EQ(d, 80.0);
    EXPECT_EQ(data.GetGamutFactor(d), 0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(data.GetBlackBeta(d), 0);
    // 0.4 has no exact binary form, so this comparison allows a few units in the last place; the
    // whole numbers around it are compared exactly.
    EXPECT_DOUBLE_EQ(d, 0.4);
    EXPECT_EQ(data.GetBlackGamma(d), 0);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(data.GetCMLimit(d), 0);
    EXPECT_EQ(d, 200.0);
    EXPECT_EQ(data.GetTotalInkLimit(d), 0);
    EXPECT_EQ(d, 400.0);
    double m4 = 0, m3 = 0, m2 = 0;
    EXPECT_EQ(data.GetMaxInks(m4, m3, m2), 0);
    EXPECT_EQ(m4, 400.0);
    EXPECT_EQ(m3, 300.0);
    EXPECT_EQ(m2, 200.0);
    int i = -1;
    EXPECT_EQ(data.GetColorimetricGamutMapping(i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(data.GetSaturationMethod(i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(data.GetSaturationDeviceHues(i), 0);
    EXPECT_EQ(i, 35);
    EXPECT_EQ(data.GetEngineOption(i), 0);
    EXPECT_EQ(i, 1);

    // The same defaults seen through the settings record, including fields that are not read
    // through a getter here.
    const RurirezuSettings r = Record(data);
    EXPECT_EQ(r.profileVersion, 2);
    EXPECT_EQ(r.includeCalibration, 1);
    EXPECT_EQ(r.aToBGridPoints, 11);
    EXPECT_EQ(r.colorimetricGridPoints, 62);
    EXPECT_EQ(r.illuminant[0], 0.9642);
    EXPECT_EQ(r.trackingId[0], '\0');

    std::wstring organization;
    EXPECT_EQ(data.GetOrganization(organization), 0);
    EXPECT_EQ(organization, L"KVT");
    // An id that was never set is reported by the return code -14, and the caller's string keeps
    // its content. The record has no such code and shows an empty field instead.
    std::wstring id = L"untouched";
    EXPECT_EQ(data.GetTrackingId(id), -14);
    EXPECT_EQ(id, L"untouched");
    EXPECT_FALSE(data.IsBlackPhiEnabled());
    // Starts at 99 so that the expected 0 must have been written by the getter.
    std::uint32_t serial = 99;
    EXPECT_EQ(data.GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, 0u);
}

// One row per setting: a setter, its matching getter and the inclusive ends of the range. Member
// function pointers let one loop drive all settings; the getter's type must say const because the
// getters are const members.
struct RangeCase {
    const char *name;
    int (CProfileDataSet::*set)(double);
    int (CProfileDataSet::*get)(double &) const;
    double low, high;
};

// Every ranged double setter: both ends taken, just outside and NaN refused
// with the value left as it was.
TEST(ProfileDataSet, RangedSettersTakeTheirRangeOnly)
{
    const RangeCase cases[] = {
        {"black ink limit", &CProfileDataSet::SetBlackInkLimit, &CProfileDataSet::GetBlackInkLimit,
         0, 100},
        {"black generation", &CProfileDataSet::SetBlackGeneration,
         &CProfileDataSet::GetBlackGeneration, 0, 100},
        {"gamut factor", &CProfileDataSet::SetGamutFactor, &CProfileDataSet::GetGamutFactor, 0, 1},
        {"black beta", &CProfileDataSet::SetBlackBeta, &CProfileDataSet::GetBlackBeta, 0, 1},
        {"black phi", &CProfileDataSet::SetBlackPhi, &CProfileDataSet::GetBlackPhi, 0, 1},
        {"C+M limit", &CProfileDataSet::SetCMLimit, &CProfileDataSet::GetCMLimit, 0, 200},
        {"total ink limit", &CProfileDataSet::SetTotalInkLimit, &CProfileDataSet::GetTotalInkLimit,
         100, 400},
        {"blue correction", &CProfileDataSet::SetSaturationBlueCorrection,
         &CProfileDataSet::GetSaturationBlueCorrection, 0, 3},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data set per row, so no setting can influence the next one.
        CProfileDataSet data;
        double v = -1;
        EXPECT_EQ((data.*c.set)(c.low), 0);
        EXPECT_EQ((data.*c.get)(v), 0);
        EXPECT_EQ(v, c.low);
        // The high end is set last on purpose: it is the value that must still be there after each
        // refusal below.
        EXPECT_EQ((data.*c.set)(c.high), 0);
        EXPECT_EQ((data.*c.get)(v), 0);
        EXPECT_EQ(v, c.high);
        // The distance outside the range scales with the range: 0.5 for 0 to 100, 0.005 for 0 to 1
        // and 1.5 for the total ink limit's 100 to 400. So 100.5 and -0.5 are tried on the black
        // ink limit, but 1.005 and -0.005 on the gamut factor.
        const double step = (c.high - c.low) / 200.0;
        for (double refused : {c.low - step, c.high + step, c.high + 0.5, kNaN}) {
            EXPECT_EQ((data.*c.set)(refused), -2) << refused;
            EXPECT_EQ((data.*c.get)(v), 0);
            EXPECT_EQ(v, c.high);
        }
    }
}

TEST(ProfileDataSet, BlackInkLimitEnds)
{
    CProfileDataSet data;
    EXPECT_EQ(data.SetBlackInkLimit(90), 0);
    // A new data set already answers 100, so 90 is set before it; only then does the final 100
    // show that the upper end was really stored.
    EXPECT_EQ(data.SetBlackInkLimit(100), 0);
    EXPECT_EQ(data.SetBlackInkLimit(100.5), -2);
    EXPECT_EQ(data.SetBlackInkLimit(-0.1), -2);
    double v = 0;
    data.GetBlackInkLimit(v);
    EXPECT_EQ(v, 100.0);
}

// Like RangeCase, but the value is read back from the settings record through a pointer to its
// field, so a row needs no getter.
struct IntRangeCase {
    const char *name;
    int (CProfileDataSet::*set)(int);
    int RurirezuSettings::*field;
    int low, high;
};

TEST(ProfileDataSet, IntegerSettersTakeTheirRangeOnly)
{
    const IntRangeCase cases[] = {
        {"perceptual method", &CProfileDataSet::SetPerceptualMethod,
         &RurirezuSettings::perceptualMethod, 0, 3},
        {"colorimetric method", &CProfileDataSet::SetColorimetricMethod,
         &RurirezuSettings::colorimetricMethod, 0, 2},
        {"saturation method", &CProfileDataSet::SetSaturationMethod,
         &RurirezuSettings::saturationMethod, 0, 2},
        {"profile version", &CProfileDataSet::SetProfileVersion, &RurirezuSettings::profileVersion,
         2, 4},
        {"optimized", &CProfileDataSet::SetOptimized, &RurirezuSettings::optimized, 0, 1},
    };
    for (const IntRangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        CProfileDataSet data;
        EXPECT_EQ((data.*c.set)(c.high), 0);
        // The member access in c.field binds tighter than the .* operator, so the field pointer is
        // fetched first and then applied to the fresh record.
        EXPECT_EQ(Record(data).*c.field, c.high);
        // The low end comes second here, so it is the value that both refusals must leave in
        // place.
        EXPECT_EQ((data.*c.set)(c.low), 0);
        EXPECT_EQ(Record(data).*c.field, c.low);
        EXPECT_EQ((data.*c.set)(c.low - 1), -2);
        EXPECT_EQ((data.*c.set)(c.high + 1), -2);
        EXPECT_EQ(Record(data).*c.field, c.low);
    }
    // A new data set again, so the refused values are checked against the defaults: version 2 and
    // optimized 0 must remain.
    CProfileDataSet data;
    EXPECT_EQ(data.SetOptimized(2), -2);
    EXPECT_EQ(data.SetProfileVersion(5), -2);
    EXPECT_EQ(Record(data).profileVersion, 2);
    int optimized = -1;
    EXPECT_EQ(data.GetOptimized(optimized), 0);
    EXPECT_EQ(optimized, 0);
}

TEST(ProfileDataSet, GamutMappingRefusesOnlyTheUnsetPattern)
{
    CProfileDataSet data;
    int v = 0;
    // Values such as -1 and 1000 are stored unchanged: this setter has no range check, so code
    // that uses the value cannot count on a small number.
    for (int taken : {0, 5, 7, -1, 1000}) {
        EXPECT_EQ(data.SetColorimetricGamutMapping(taken), 0);
        EXPECT_EQ(data.GetColorimetricGamutMapping(v), 0);
        EXPECT_EQ(v, taken);
    }
    // The single value that is refused. The 1000 from the last turn of the loop must survive it.
    EXPECT_EQ(data.SetColorimetricGamutMapping(-858993460), -2);
    data.GetColorimetricGamutMapping(v);
    EXPECT_EQ(v, 1000);
}

struct MaxInkCase {
    double max4, max3, max2;
    bool taken;
};

TEST(ProfileDataSet, MaxInksAreTakenAllOrNone)
{
    // The accepted rows reach both ends: 100 to 400 for max4, 100 to 300 for max3 and for max2.
    // Each refused row has one value at fault, so that every position is shown to be checked, the
    // middle one with NaN too.
    const MaxInkCase cases[] = {
        {400, 300, 250, true},  {100, 100, 100, true},    {400, 300, 300, true},
        {400, 300, 99, false},  {400, 300, 300.5, false}, {400, 301, 200, false},
        {401, 300, 200, false}, {99, 300, 200, false},    {400, kNaN, 200, false},
    };
    for (const MaxInkCase &c : cases) {
        CProfileDataSet data;
        // These start values differ from those of every row, so a partial write shows. If max4
        // were stored before max2 was checked, the row 400, 300, 99 would leave 400 where 350 is
        // expected.
        ASSERT_EQ(data.SetMaxInks(350, 250, 150), 0);
        EXPECT_EQ(data.SetMaxInks(c.max4, c.max3, c.max2), c.taken ? 0 : -2)
            << c.max4 << " " << c.max3 << " " << c.max2;
        double m4 = 0, m3 = 0, m2 = 0;
        data.GetMaxInks(m4, m3, m2);
        if (c.taken) {
            EXPECT_EQ(m4, c.max4);
            EXPECT_EQ(m3, c.max3);
            EXPECT_EQ(m2, c.max2);
        } else {
            EXPECT_EQ(m4, 350);
            EXPECT_EQ(m3, 250);
            EXPECT_EQ(m2, 150);
        }
    }
}

TEST(ProfileDataSet, DarkBlackFactorOnlyForMethodOne)
{
    CProfileDataSet data;
    int method = -1;
    double factor = -1;
    EXPECT_EQ(data.SetDarkBlack(1, 30), 0);
    EXPECT_EQ(data.GetDarkBlack(method, factor), 0);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(factor, 30);
    // The same factor with method 2 is accepted but stored as 0. It also replaces the 30 kept from
    // the call before, so no stale factor reaches the record.
    EXPECT_EQ(data.SetDarkBlack(2, 30), 0);
    EXPECT_EQ(data.GetDarkBlack(method, factor), 0);
    EXPECT_EQ(method, 2);
    EXPECT_EQ(factor, 0);
    EXPECT_EQ(Record(data).darkBlackFactor, 0);
    EXPECT_EQ(data.SetDarkBlack(0, 45), 0);
    EXPECT_EQ(Record(data).darkBlackFactor, 0);
}

TEST(ProfileDataSet, EmptyTextsAreRefused)
{
    CProfileDataSet data;
    EXPECT_EQ(data.SetUserName(L""), -2);
    EXPECT_EQ(data.SetOrganization(L""), -2);
    EXPECT_EQ(data.SetLocalizedDescription(L""), -2);
    EXPECT_EQ(data.SetJobReference(L""), -2);
    EXPECT_EQ(data.SetTrackingId(L""), -2);
    EXPECT_EQ(data.SetSerialCode(L""), -2);
    EXPECT_EQ(data.SetIlluminantDescription(L""), -2);
    // The GCR settings are passed by pointer, so the refused input is null rather than an empty
    // text.
    EXPECT_EQ(data.SetGcrTrSettings(nullptr), -2);
    // A refused empty text must not wipe the current one: the default organization is still there,
    // and an ordinary text then replaces it.
    std::wstring organization;
    data.GetOrganization(organization);
    EXPECT_EQ(organization, L"KVT");
    EXPECT_EQ(data.SetOrganization(L"Print shop"), 0);
    data.GetOrganization(organization);
    EXPECT_EQ(organization, L"Print shop");
}

// Texts never run past their field of the settings record.
TEST(ProfileDataSet, TextsFitTheirRecordFields)
{
    CProfileDataSet data;
    std::wstring id;
    EXPECT_EQ(data.SetTrackingId(L"58DD-C4E7"), 0);
    EXPECT_STREQ(Record(data).trackingId, "58DD-C4E7");
    EXPECT_EQ(data.GetTrackingId(id), 0);
    EXPECT_EQ(id, L"58DD-C4E7");

    // Too long for the field: kept, but the field stays empty.
    EXPECT_EQ(data.SetTrackingId(L"58DD-C4E7-2"), 0);
    // The getter and the record disagree from here on: the getter returns all 11 characters, the
    // record none. Cutting the text instead would have produced 58DD-C4E7, which is a different
    // id.
    EXPECT_EQ(data.GetTrackingId(id), 0);
    EXPECT_EQ(id, L"58DD-C4E7-2");
    // The earlier id fitted and was in the field, so the loop over every byte also shows that
    // nothing of it is left behind.
    const RurirezuSettings r = Record(data);
    for (char c : r.trackingId)
        EXPECT_EQ(c, '\0');

    // 99 bytes fit; a 2-byte character that would end at byte 100 is left out.
    const std::wstring fits(99, L'a');
    EXPECT_EQ(data.SetIlluminantDescription(fits), 0);
    EXPECT_EQ(std::string(Record(data).illuminantDescription), std::string(99, 'a'));
    // The accented letter takes two bytes in UTF-8, so 98 + 2 = 100 would leave no room for the
    // terminator. The text ends before it, and the c that follows is not moved up although one
    // byte would still fit.
    const std::wstring longer = std::wstring(98, L'b') + L"\u00e9" + L"c";
    EXPECT_EQ(data.SetIlluminantDescription(longer), 0);
    const RurirezuSettings cut = Record(data);
    EXPECT_EQ(std::string(cut.illuminantDescription), std::string(98, 'b'));
    EXPECT_EQ(cut.illuminantDescription[99], '\0');
    EXPECT_EQ(data.SetIlluminantDescription(L"D50 \u00e9t\u00e9"), 0);
    // The record holds UTF-8, so each accented letter is the byte pair C3 A9. The hex escape ends
    // at the t because that is no hex digit; a letter from a to f there would be read as part of
    // the number.
    EXPECT_STREQ(Record(data).illuminantDescription, "D50 \xc3\xa9t\xc3\xa9");

    EXPECT_EQ(data.SetSerialCode(L"AB"), 0);
    EXPECT_EQ(data.SetSerialCode(L"0123456789"), 0);
}

TEST(ProfileDataSet, SetSettingsPassesEveryFieldThroughItsSetter)
{
    CProfileDataSet source;
    ASSERT_EQ(source.SetPerceptualContrast(0.25), 0);
    // Starting from a complete record of another data set gives every field a usable value, so
    // only the fields changed below can cause a difference.
    RurirezuSettings r = Record(source);
    r.blackInkLimit = 85;
    r.blackGeneration = 150; // refused
    r.blackGamma = 1.5;
    r.perceptualContrast = 0.75; // not taken
    r.perceptualChroma = 0.5;    // not taken
    r.highlightCorrection = 0.5; // not taken
    r.maxInk4 = 380;
    r.maxInk3 = 290;
    r.maxInk2 = 250;
    r.includeCalibration = 7;
    r.darkBlackMethod = 2;
    r.darkBlackFactor = 40;
    r.profileVersion = 4;
    r.optimized = 3; // refused
    r.colorimetricGamutMapping = 5;
    std::strcpy(r.trackingId, "58DD-C4E7");
    std::strcpy(r.illuminantDescription, "D65");
    r.illuminant[0] = 0.9505;

    CProfileDataSet data;
    // These start values differ from the record's 0.75 and 0.5, so a contrast or chroma taken over
    // by SetSettings would show. Optimized is set to 1, away from its default 0, to tell a refused
    // value from a reset to the default.
    ASSERT_EQ(data.SetPerceptualContrast(0.25), 0);
    ASSERT_EQ(data.SetPerceptualChroma(0.125), 0);
    ASSERT_EQ(data.SetOptimized(1), 0);
    // The call succeeds although some fields are refused or passed over. A caller that must know
    // whether a value was taken has to read the settings back.
    EXPECT_EQ(data.SetSettings(&r), 0);
    EXPECT_EQ(data.SetSettings(nullptr), -2);

    const RurirezuSettings got = Record(data);
    EXPECT_EQ(got.blackInkLimit, 85);
    // 150 lies outside 0 to 100, so the setter refuses it and the default of 80 stays.
    EXPECT_EQ(got.blackGeneration, 80);
    EXPECT_EQ(got.blackGamma, 1.5);
    EXPECT_EQ(got.perceptualContrast, 0.25);
    EXPECT_EQ(got.perceptualChroma, 0.125);
    EXPECT_EQ(got.highlightCorrection, 0);
    EXPECT_EQ(got.maxInk4, 380);
    EXPECT_EQ(got.maxInk3, 290);
    EXPECT_EQ(got.maxInk2, 250);
    EXPECT_EQ(got.includeCalibration, 1);
    EXPECT_EQ(got.darkBlackMethod, 2);
    // The pair goes through the rule of SetDarkBlack: with method 2 the factor 40 from the record
    // is stored as 0.
    EXPECT_EQ(got.darkBlackFactor, 0);
    EXPECT_EQ(got.profileVersion, 4);
    EXPECT_EQ(got.optimized, 1);
    EXPECT_EQ(got.colorimetricGamutMapping, 5);
    EXPECT_STREQ(got.illuminantDescription, "D65");
    EXPECT_EQ(got.illuminant[0], 0.9505);
    std::wstring id;
    EXPECT_EQ(data.GetTrackingId(id), 0);
    EXPECT_EQ(id, L"58DD-C4E7");

    // An empty text in the record leaves the current one.
    r.trackingId[0] = '\0';
    r.illuminantDescription[0] = '\0';
    // The setters refuse an empty text, so a settings record can replace a text but cannot clear
    // it.
    EXPECT_EQ(data.SetSettings(&r), 0);
    EXPECT_EQ(data.GetTrackingId(id), 0);
    EXPECT_EQ(id, L"58DD-C4E7");
    EXPECT_STREQ(Record(data).illuminantDescription, "D65");
}

TEST(ProfileDataSet, ResetRestoresDefaultsAndKeepsTheSerialNumber)
{
    CProfileDataSet data;
    ASSERT_EQ(data.LoadFromMeasurementFile(kChart), 0);
    ASSERT_EQ(data.CheckMeasurements(), 0);
    // Set after the chart is loaded, because the chart brings its own serial number and tracking
    // id and would overwrite values set earlier.
    ASSERT_EQ(data.SetSerialNumber(123456u), 0);
    ASSERT_EQ(data.SetTrackingId(L"58DD-C4E7"), 0);
    ASSERT_EQ(data.SetBlackInkLimit(70), 0);
    ASSERT_EQ(data.SetOrganization(L"Print shop"), 0);
    ASSERT_EQ(data.SetBlackPhiEnabled(true), 0);

    data.Reset();
    std::uint32_t serial = 0;
    EXPECT_EQ(data.GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, 123456u);
    std::wstring text;
    EXPECT_EQ(data.GetTrackingId(text), -14);
    EXPECT_EQ(Record(data).trackingId[0], '\0');
    double v = 0;
    data.GetBlackInkLimit(v);
    EXPECT_EQ(v, 100);
    data.GetOrganization(text);
    EXPECT_EQ(text, L"KVT");
    // This switch survives Reset just as the serial number does; the texts, the ink limit and the
    // measurements do not.
    EXPECT_TRUE(data.IsBlackPhiEnabled());
    EXPECT_EQ(data.CheckMeasurements(), -11);
}

// The engine clamps the settings when a curve is computed; the data set
// keeps the clamped values.
TEST(ProfileDataSet, BlackCurveHandsTheSettingsToTheEngine)
{
    CProfileDataSet data;
    // The setter takes a max2 of up to 300, so 250 is stored as given; the limit of 200 comes in
    // only when a curve is computed.
    ASSERT_EQ(data.SetMaxInks(400, 300, 250), 0);
    ASSERT_EQ(data.SetBlackInkLimit(60), 0);
    float curve[16];
    EXPECT_EQ(data.ComputeBlackCurve(0, curve), -2);
    EXPECT_EQ(data.ComputeBlackCurve(16, nullptr), -2);
    double m4 = 0, m3 = 0, m2 = 0;
    data.GetMaxInks(m4, m3, m2);
    // The refused calls have not touched the settings. A count of 1 is refused as well, like a
    // count of 0.
    EXPECT_EQ(m2, 250);
    EXPECT_EQ(data.ComputeBlackCurve(1, curve), -2);

    // A successful call changes the data set itself: max2 drops from 250 to 200 for later readers,
    // while 400 and 300 are already within their limits.
    ASSERT_EQ(data.ComputeBlackCurve(16, curve), 0);
    data.GetMaxInks(m4, m3, m2);
    EXPECT_EQ(m4, 400);
    EXPECT_EQ(m3, 300);
    EXPECT_EQ(m2, 200);
    // The curve runs from no black to the black ink limit.
    EXPECT_NEAR(curve[0], 0.0f, 1e-6);
    // The ink limit is set in percent but the curve holds fractions, so 60 becomes 0.6 at the last
    // of the 16 points.
    EXPECT_NEAR(curve[15], 0.6f, 1e-4);
    for (int i = 1; i < 16; ++i)
        EXPECT_GE(curve[i], curve[i - 1]);
}

struct HeaderCase {
    const char *file;
    int includeBefore;
    int includeAfter;
};

// Header values a measurement file hands to the data set.
TEST(ProfileDataSet, MeasurementFileSetsIncludeCalibration)
{
    // The value before the load shows whether the file wrote anything. A file with the keyword
    // replaces even an odd value such as 5, while the file without it leaves 0 and 5 alone.
    const HeaderCase cases[] = {
        {"calibration_no.txt", 1, 0},  {"calibration_yes.txt", 0, 1},
        {"calibration_yes.txt", 5, 1}, {"no_settings.txt", 0, 0},
        {"no_settings.txt", 5, 5},     {"cmyk_measurements.txt", 1, 0},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.includeBefore));
        CProfileDataSet data;
        ASSERT_EQ(data.SetIncludeCalibration(c.includeBefore), 0);
        EXPECT_EQ(data.LoadFromMeasurementFile(Fixture(c.file)), 0);
        EXPECT_EQ(Record(data).includeCalibration, c.includeAfter);
    }
}

TEST(ProfileDataSet, MeasurementFileSetsInkSumsOnlyWhenAllAreGiven)
{
    CProfileDataSet data;
    // None of these are defaults, so the check shows that an incomplete set of sums neither
    // overwrites them nor resets them. The load itself still succeeds.
    ASSERT_EQ(data.SetMaxInks(380, 280, 180), 0);
    EXPECT_EQ(data.LoadFromMeasurementFile(Fixture("max4_without_max2.txt")), 0);
    double m4 = 0, m3 = 0, m2 = 0;
    data.GetMaxInks(m4, m3, m2);
    EXPECT_EQ(m4, 380);
    EXPECT_EQ(m3, 280);
    EXPECT_EQ(m2, 180);

    // The chart gives all three sums. Its max3 equals the current 280, so the change to 320 and
    // 190 is what proves they were taken.
    EXPECT_EQ(data.LoadFromMeasurementFile(kChart), 0);
    data.GetMaxInks(m4, m3, m2);
    EXPECT_EQ(m4, 320);
    EXPECT_EQ(m3, 280);
    EXPECT_EQ(m2, 190);
    std::uint32_t serial = 0;
    data.GetSerialNumber(serial);
    EXPECT_EQ(serial, 4711u);
    std::wstring id;
    EXPECT_EQ(data.GetTrackingId(id), 0);
    EXPECT_EQ(id, L"58DD-C4E7");
    EXPECT_STREQ(Record(data).trackingId, "58DD-C4E7");
}

TEST(ProfileDataSet, MeasurementFileThatCannotBeReadChangesNothing)
{
    CProfileDataSet data;
    // An empty path is refused as a bad argument with -2, a file that cannot be read with -3.
    // After both, the data set still reports that it has no measurements.
    EXPECT_EQ(data.LoadFromMeasurementFile(L""), -2);
    EXPECT_EQ(data.LoadFromMeasurementFile(Fixture("no_such_file.txt")), -3);
    EXPECT_EQ(data.CheckMeasurements(), -11);
    EXPECT_EQ(Record(data).includeCalibration, 1);
}

// Paper, solid cyan and solid black measured twice: dE 76 of 0, 3 and 2.
TEST(ProfileDataSet, RepeatedMeasurementsAreCompared)
{
    CProfileDataSet data;
    // Colour differences cannot be negative, so -1 marks a value that was not written.
    RurirezuRepeatability record{0, -1, -1, -1};
    EXPECT_EQ(data.EvaluateAccuracy(&record), -3);
    ASSERT_EQ(data.LoadFromMeasurementFile(kChart), 0);
    // Only patches present in both files can be compared, and this second file repeats three of
    // the chart's.
    ASSERT_EQ(data.LoadFromMeasurementFile(Fixture("no_settings.txt")), 0);
    EXPECT_EQ(data.EvaluateAccuracy(&record), 0);
    // Lab passes through the engine's 16-bit encoding.
    EXPECT_NEAR(record.maximum, 3.0, 0.02);
    EXPECT_NEAR(record.minimum, 0.0, 0.02);
    // (0 + 3 + 2) / 3 is about 1.667. If the chart's patches measured only once were counted with
    // a difference of 0, the average would fall below this.
    EXPECT_NEAR(record.average, 5.0 / 3.0, 0.02);
    EXPECT_EQ(data.EvaluateAccuracy(nullptr), -2);
}

TEST(ProfileDataSet, CreateProfileChecksMeasurementsThenDescription)
{
    CProfileDataSet data;
    std::uint8_t *buffer = nullptr;
    // Both measurements and description are missing here, and the code for the measurements wins;
    // adding the description alone does not change the answer. A caller learns of a missing
    // description only once the measurements are in order.
    EXPECT_EQ(data.CreateProfile(&buffer), -11);
    ASSERT_EQ(data.SetLocalizedDescription(L"Synthetic printer"), 0);
    EXPECT_EQ(data.CreateProfile(&buffer), -11);
    EXPECT_EQ(buffer, nullptr);

    CProfileDataSet undescribed;
    ASSERT_EQ(undescribed.LoadFromMeasurementFile(kChart), 0);
    EXPECT_EQ(undescribed.CreateProfile(&buffer), -12);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(undescribed.CreateProfile(nullptr), -2);
    // A failed build leaves the pointer null, and freeing a null buffer is an error with -2, not a
    // silent success.
    EXPECT_EQ(undescribed.FreeProfileData(&buffer), -2);
    // The measurement check needs no description. The step count is optional; other tests call it
    // without an argument.
    int steps = 0;
    EXPECT_EQ(undescribed.CheckMeasurements(&steps), 0);
    EXPECT_GE(steps, 5);
}

// Each report overwrites the one before, so only the last percentage remains. The userData pointer
// must refer to an int32_t that is alive during every build. The build goes on after the returned
// 0.
int32_t RecordProgress(int32_t percent, void *userData)
{
    *static_cast<int32_t *>(userData) = percent;
    return 0;
}

TEST(ProfileDataSet, CreateProfileBuildsAProfileInMemory)
{
    CProfileDataSet data;
    ASSERT_EQ(data.LoadFromMeasurementFile(kChart), 0);
    ASSERT_EQ(data.SetLocalizedDescription(L"Synthetic printer"), 0);
    UseSmallGrids(data);
    int32_t lastPercent = -1;
    ASSERT_EQ(data.SetProgressCallback(&RecordProgress, &lastPercent), 0);

    std::uint8_t *buffer = nullptr;
    ASSERT_EQ(data.CreateProfile(&buffer), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(lastPercent, 100);
    const BuiltProfile built = Open(buffer);

    ASSERT_TRUE(built.opened);
    // The length in the header is where the last tag ends (padded to 4).
    ASSERT_GT(built.image.size(), 132u);
    // An ICC file has a 128-byte header, then the number of tags, then from byte 132 one 12-byte
    // entry per tag: signature, offset and size.
    const std::uint32_t tags = BigEndian32(built.image.data() + 128);
    // Makes sure the whole tag table lies inside the image before the loop reads it.
    ASSERT_LE(132u + 12u * tags, built.image.size());
    std::uint32_t end = 0;
    for (std::uint32_t t = 0; t < tags; ++t) {
        const std::uint8_t *entry = built.image.data() + 132 + 12 * t;
        // The furthest end is taken because tags need not be stored in table order and may share
        // the same data.
        end = std::max(end, BigEndian32(entry + 4) + BigEndian32(entry + 8));
    }
    EXPECT_LE(end, built.image.size());
    // Rounds up to the next multiple of 4: an end of 1001 gives 1004, while 1000 stays 1000.
    EXPECT_EQ((end + 3) / 4 * 4, built.image.size());
    EXPECT_EQ(built.colourSpace, cmsSigCmykData);
    EXPECT_EQ(built.deviceClass, cmsSigOutputClass);
    EXPECT_NE(built.settingsText.find("Tracking ID: 58DD-C4E7"), std::string::npos)
        << built.settingsText;
    EXPECT_EQ(built.measurementText, Slurp(kChart));

    // The first handle was closed inside Open, so the copied image is opened again to ask for the
    // description.
    cmsHPROFILE p = cmsOpenProfileFromMem(built.image.data(), (cmsUInt32Number)built.image.size());
    ASSERT_NE(p, nullptr);
    wchar_t description[128] = {};
    cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", description, 128);
    EXPECT_EQ(std::wstring(description), L"Synthetic printer");
    cmsCloseProfile(p);

    // A second build from the same data into the buffer still held.
    lastPercent = -1;
    // The pointer still holds the first profile, which the call accepts. The second profile has
    // the same length, and one FreeProfileData call at the end clears the pointer.
    ASSERT_EQ(data.CreateProfile(&buffer), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(BigEndian32(buffer), built.image.size());
    EXPECT_EQ(data.FreeProfileData(&buffer), 0);
    EXPECT_EQ(buffer, nullptr);
}

// The settings text names the tracking id only when it is a valid one.
TEST(ProfileDataSet, SettingsTextHasOnlyValidTrackingIds)
{
    // The second id has the right form but another last character, the third is too long for the
    // record. SetTrackingId accepts both and the build succeeds; only the line in the settings
    // text is left out.
    const struct {
        const wchar_t *id;
        bool written;
    } cases[] = {{L"58DD-C4E7", true}, {L"58DD-C4E1", false}, {L"58DD-C4E7-2", false}};
    for (const auto &c : cases) {
        CProfileDataSet data;
        ASSERT_EQ(data.LoadFromMeasurementFile(kChart), 0);
        ASSERT_EQ(data.SetLocalizedDescription(L"Synthetic printer"), 0);
        // Must follow the load, since the chart's header sets 58DD-C4E7 and would replace the id
        // under test.
        ASSERT_EQ(data.SetTrackingId(c.id), 0);
        UseSmallGrids(data);
        std::uint8_t *buffer = nullptr;
        ASSERT_EQ(data.CreateProfile(&buffer), 0);
        const BuiltProfile built = Open(buffer);
        // Freed before the assertions, because a failing ASSERT leaves the test at once and would
        // skip the release. The copy in built remains usable.
        data.FreeProfileData(&buffer);
        ASSERT_TRUE(built.opened);
        ASSERT_FALSE(built.settingsText.empty());
        EXPECT_EQ(built.settingsText.find("Tracking ID:") != std::string::npos, c.written)
            << built.settingsText;
    }
}

TEST(ProfileDataSet, MeasurementsAccumulateUntilReset)
{
    CProfileDataSet data;
    ASSERT_EQ(data.LoadFromMeasurementFile(kChart), 0);
    ASSERT_EQ(data.LoadFromMeasurementFile(Fixture("calibration_yes.txt")), 0);
    ASSERT_EQ(data.SetLocalizedDescription(L"Two files"), 0);
    UseSmallGrids(data);
    std::uint8_t *buffer = nullptr;
    ASSERT_EQ(data.CreateProfile(&buffer), 0);
    const BuiltProfile both = Open(buffer);
    data.FreeProfileData(&buffer);
    // The texts are joined in the order they were loaded, with one newline added between them.
    EXPECT_EQ(both.measurementText, Slurp(kChart) + "\n" + Slurp(Fixture("calibration_yes.txt")));

    data.Reset();
    ASSERT_EQ(data.SetLocalizedDescription(L"After reset"), 0);
    EXPECT_EQ(data.CreateProfile(&buffer), -11);
    // FreeProfileData set the pointer to null, and the failed build after Reset leaves it so.
    EXPECT_EQ(buffer, nullptr);

    ASSERT_EQ(data.LoadFromMeasurementFile(kChart), 0);
    // Chosen again, because Reset puts settings back to their defaults and the build would
    // otherwise use larger tables.
    UseSmallGrids(data);
    ASSERT_EQ(data.CreateProfile(&buffer), 0);
    const BuiltProfile one = Open(buffer);
    data.FreeProfileData(&buffer);
    EXPECT_EQ(one.measurementText, Slurp(kChart));
}

// A profile the data set built serves as a preset: its settings and
// tracking id come back.
TEST(ProfileDataSet, LoadFromProfileTakesItsSettings)
{
    CProfileDataSet maker;
    ASSERT_EQ(maker.LoadFromMeasurementFile(kChart), 0);
    ASSERT_EQ(maker.SetLocalizedDescription(L"Preset"), 0);
    // 85 and 60 differ from the defaults of 100 and 80, so finding them later proves that they
    // came from the profile.
    ASSERT_EQ(maker.SetBlackInkLimit(85), 0);
    ASSERT_EQ(maker.SetBlackGeneration(60), 0);
    UseSmallGrids(maker);
    std::uint8_t *buffer = nullptr;
    ASSERT_EQ(maker.CreateProfile(&buffer), 0);
    const BuiltProfile built = Open(buffer);
    maker.FreeProfileData(&buffer);
    const std::string path = testing::TempDir() + "profiledataset_preset.icc";
    {
        // The inner block closes the stream, so the whole profile is on disk before
        // LoadFromProfile reads it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(built.image.data()),
                  (std::streamsize)built.image.size());
    }

    CProfileDataSet data;
    EXPECT_EQ(data.LoadFromProfile(L""), -2);
    // A profile that cannot be read gives -9, not the -3 of a measurement file.
    EXPECT_EQ(data.LoadFromProfile(Fixture("no_such_profile.icc")), -9);
    EXPECT_EQ(data.LoadFromProfile(std::wstring(path.begin(), path.end())), 0);
    double v = 0;
    data.GetBlackInkLimit(v);
    EXPECT_NEAR(v, 85, 1e-4);
    data.GetBlackGeneration(v);
    EXPECT_NEAR(v, 60, 1e-4);
    std::wstring id;
    EXPECT_EQ(data.GetTrackingId(id), 0);
    // This id was never set by hand: it went from the chart's header into the maker and through
    // the profile into this data set.
    EXPECT_EQ(id, L"58DD-C4E7");
    int steps = 0;
    // The profile brings its measurements along too, so the check passes although no measurement
    // file was loaded here.
    EXPECT_EQ(data.CheckMeasurements(&steps), 0);
    // Reached even after failed checks, since every ASSERT stands before the file is written and
    // the EXPECTs do not leave the test.
    std::remove(path.c_str());
}

} // namespace
