// The profile report and the measurement repeatability check of a
// profile-creation session.
//
// The report is checked against a text written out by hand: the session's
// "last profile" is a small profile written byte by byte here, whose
// device-to-PCS table has a 2-point grid with chosen Lab nodes, and the
// measurements are all paper white relative to that profile's media white.
// Evaluated at the grid corners the table gives its nodes exactly, so every
// patch's dE 76 follows from the node alone. The repeatability expectations
// come from closed-form colour differences computed here in double
// precision (and Little CMS's CMC), not from the engine.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/prof.h"
#include "engine/api/prof_session.h"
#include "tests/engine/api/session_test_util.h"
#include "tests/engine/icc/icc_test_util.h"
#include "tests/support/decimal_comma_locale.h"

namespace {

namespace fs = std::filesystem;
using apitest::Session;
using apitest::TempDir;
using icctest::sig;

// --- Files ----------------------------------------------------------------

void writeStringToFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readFileToString(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// --- A minimal version 2 printer profile ------------------------------------

void append32(std::string &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((char)(uint8_t)(v >> s));
}
void append16(std::string &b, uint16_t v)
{
    b.push_back((char)(uint8_t)(v >> 8));
    b.push_back((char)(uint8_t)v);
}

struct ProfileRecipe {
    const char *colorSpace = "CMYK";
    bool lut8 = false;                   // 'mft1' instead of 'mft2'
    std::vector<uint16_t> nodes;         // Lab16 per grid corner, first input slowest
    int32_t wtpt[3] = {49152, 53248, 40960}; // s15Fixed16: 0.75, 0.8125, 0.625
    uint16_t date[6] = {2024, 3, 5, 7, 8, 9};
    bool withA2B1 = true;
    const char *a2b1Type = nullptr;      // another type signature for the table
};

// A 2-point-grid table from the colour space's channels to Lab with
// identity input and output curves.
std::string lutTag(const ProfileRecipe &p, int inputs)
{
    std::string t;
    append32(t, sig(p.lut8 ? "mft1" : "mft2"));
    append32(t, 0);
    t.push_back((char)inputs);
    t.push_back(3);
    t.push_back(2);
    t.push_back(0);
    for (int i = 0; i < 9; ++i)
        append32(t, i % 4 == 0 ? 0x10000u : 0u);
    if (p.lut8) {
        for (int c = 0; c < inputs; ++c)
            for (int v = 0; v < 256; ++v)
                t.push_back((char)v);
        for (uint16_t n : p.nodes)
            t.push_back((char)(n >> 8));
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                t.push_back((char)v);
    } else {
        append16(t, 2);
        append16(t, 2);
        for (int c = 0; c < inputs; ++c) {
            append16(t, 0);
            append16(t, 65535);
        }
        for (uint16_t n : p.nodes)
            append16(t, n);
        for (int c = 0; c < 3; ++c) {
            append16(t, 0);
            append16(t, 65535);
        }
    }
    if (p.a2b1Type != nullptr) {
        uint32_t s = sig(p.a2b1Type);
        for (int i = 0; i < 4; ++i)
            t[i] = (char)(uint8_t)(s >> (24 - 8 * i));
    }
    return t;
}

std::string profileBytes(const ProfileRecipe &p)
{
    int inputs = std::string(p.colorSpace) == "CMYK" ? 4 : 3;
    std::string wtpt;
    append32(wtpt, sig("XYZ "));
    append32(wtpt, 0);
    for (int c = 0; c < 3; ++c)
        append32(wtpt, (uint32_t)p.wtpt[c]);
    std::vector<std::pair<uint32_t, std::string>> tags = {{sig("wtpt"), wtpt}};
    if (p.withA2B1)
        tags.push_back({sig("A2B1"), lutTag(p, inputs)});

    uint32_t offset = 128 + 4 + 12 * (uint32_t)tags.size();
    std::string directory, data;
    append32(directory, (uint32_t)tags.size());
    for (auto &[s, bytes] : tags) {
        while (bytes.size() % 4)
            bytes.push_back(0);
        append32(directory, s);
        append32(directory, offset + (uint32_t)data.size());
        append32(directory, (uint32_t)bytes.size());
        data += bytes;
    }
    std::string h;
    append32(h, 128 + (uint32_t)directory.size() + (uint32_t)data.size());
    append32(h, 0);
    append32(h, 0x02100000);
    append32(h, sig("prtr"));
    append32(h, sig(p.colorSpace));
    append32(h, sig("Lab "));
    for (uint16_t d : p.date)
        append16(h, d);
    append32(h, sig("acsp"));
    while (h.size() < 68)
        h.push_back(0);
    append32(h, 63190);
    append32(h, 65536);
    append32(h, 54061);
    while (h.size() < 128)
        h.push_back(0);
    return h + directory + data;
}

// Lab16 (version 2): L* x 652.8, a* and b* x 256 + 32768.
const uint16_t kWhiteL = 65280, kZero = 32768;

// The CMYK table of the hand-written report: every corner paper white
// except those listed, which lie at a chosen distance from it.
std::vector<uint16_t> cmykNodes()
{
    std::vector<uint16_t> n;
    for (int i = 0; i < 16; ++i) {
        n.push_back(kWhiteL);
        n.push_back(kZero);
        n.push_back(kZero);
    }
    // Corner index: C*8 + M*4 + Y*2 + K.
    auto set = [&](int corner, int L, int a, int b) {
        n[corner * 3 + 0] = (uint16_t)L;
        n[corner * 3 + 1] = (uint16_t)(kZero + a);
        n[corner * 3 + 2] = (uint16_t)(kZero + b);
    };
    set(8, kWhiteL, 3 * 256, 4 * 256);          // C: a* 3, b* 4 -> 5
    set(4, kWhiteL, 5 * 256, -12 * 256);        // M: 13
    set(2, kWhiteL - 6528, 0, 0);               // Y: L* 90; dE 76 of the fast form 9.9609375
    set(1, kWhiteL, -12 * 256, -16 * 256);      // K: exactly 20
    set(12, kWhiteL, -7 * 256, 24 * 256);       // CM: 25
    set(10, kWhiteL, 384, 512);                 // CY: a* 1.5, b* 2 -> 2.5
    set(6, kWhiteL, 5117, 0);                   // MY: a* 19.98828 -> 19.99, below 20
    return n;
}

// Every patch measured as paper white, XYZ in percent equal to the
// profile's media white (0.75, 0.8125, 0.625).
const char *kCmykMeasurements =
    "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
    "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
    "NUMBER_OF_SETS 8\nBEGIN_DATA\n"
    "1 0 0 0 0 75 81.25 62.5\n"
    "2 100 0 0 0 75 81.25 62.5\n"
    "3 0 100 0 0 75 81.25 62.5\n"
    "4 0 0 100 0 75 81.25 62.5\n"
    "5 0 0 0 100 75 81.25 62.5\n"
    "6 100 100 0 0 75 81.25 62.5\n"
    "7 100 0 100 0 75 81.25 62.5\n"
    "8 0 100 100 0 75 81.25 62.5\n"
    "END_DATA\n";

const char *kSettingsLines =
    "Profile Description:  Synthetic grid\n"
    "Locale:               de_DE\n"
    "Black Ink Limit:      0.95\n"
    "Black Generation:     0.25\n"
    "Black Gamma:          1.5\n"
    "Black Beta:           0.4\n"
    "Black Phi:            0.125\n"
    "Gamut Factor:         1\n"
    "Stretch Ratio:        0.75\n"
    "Patch TR settings:    900,700,500\n"
    "Toner Reduction mthd: GCR\n"
    "GCR TR settings:      0.5 1 2.25 0\n"
    "Total Ink Limit:      320% (816)\n"
    "Cyan+Magenta Limit:   175%\n"
    "Meas. Cal. Set Desc.: Paper A\n"
    "Saturation Dev. Hues: Yellow Green Blue \n"
    "\n"
    "Date and time this profile was created: 3/5/2024 7:08:09\n";

const char *kPatchLines =
    "Delta E =  0.00, Patch:   0   0   0   0\n"
    "Delta E =  5.00, Patch: 255   0   0   0\n"
    "Delta E = 13.00, Patch:   0 255   0   0\n"
    "Delta E =  9.96, Patch:   0   0 255   0\n"
    "Delta E = 20.00, Patch:   0   0   0 255\n"
    "Delta E = 25.00, Patch: 255 255   0   0\n"
    "Delta E =  2.50, Patch: 255   0 255   0\n"
    "Delta E = 19.99, Patch:   0 255 255   0\n";

const char *kStatistics =
    "\n"
    "The delta E (dE) values are computed from the raw measurement L*a*b* values\n"
    "and the ICC produced L*a*b* values.\n"
    "\n"
    "   dE       count\n"
    "---------   -----\n"
    "[  0,  1)       1\n"
    "[  1,  2)       0\n"
    "[  2,  3)       1\n"
    "[  3,  4)       0\n"
    "[  4,  5)       0\n"
    "[  5,  6)       1\n"
    "[  6,  7)       0\n"
    "[  7,  8)       0\n"
    "[  8,  9)       0\n"
    "[  9, 10)       1\n"
    "[ 10, 11)       0\n"
    "[ 11, 12)       0\n"
    "[ 12, 13)       0\n"
    "[ 13, 14)       1\n"
    "[ 14, 15)       0\n"
    "[ 15, 16)       0\n"
    "[ 16, 17)       0\n"
    "[ 17, 18)       0\n"
    "[ 18, 19)       0\n"
    "[ 19, 20)       1\n"
    "[ 20,Inf]       2\n"
    "            -----\n"
    "                8\n"
    "\n"
    "Min. dE:  0.00000\n"
    "Avg. dE: 11.93115\n"
    "Max. dE: 25.00000\n";

// --- Sessions -----------------------------------------------------------------

void setLastProfile(RurirezuSession *s, const std::string &path)
{
    ASSERT_EQ(prof_replaceText(&s->lastProfilePath, path.c_str()), 0);
}

void useHandWrittenSettings(RurirezuSession *s)
{
    ASSERT_EQ(prof_replaceText(&s->description, "Synthetic grid"), 0);
    ASSERT_EQ(prof_replaceText(&s->descriptionLocale, "de_DE"), 0);
    RurirezuBuildSettings &b = s->settings;
    b.profileVersion = 4;
    b.black.blackInkLimit = 0.95;
    b.black.blackGeneration = 0.25;
    b.black.blackGamma = 1.5;
    b.black.blackBeta = 0.4;
    b.black.blackPhi = 0.125;
    b.black.gamutFactor = 1;
    b.stretchRatio = 0.75;
    b.maxInk4 = 900;
    b.maxInk3 = 700;
    b.maxInk2 = 500;
    b.black.gcrTonerReduction = 1;
    b.black.gcrTonerReductionParams[0] = 0.5;
    b.black.gcrTonerReductionParams[1] = 1;
    b.black.gcrTonerReductionParams[2] = 2.25;
    b.black.gcrTonerReductionParams[3] = 0;
    b.totalInkLimit = 816;
    b.black.cmReductionC = 0.1;
    b.black.cmReductionM = 0.15;
    b.includeCalibration = 1;
    snprintf(b.calibrationSetDescription, sizeof b.calibrationSetDescription, "Paper A");
    b.saturationDeviceHues = 2 | 4 | 16;
}

// A session with the CMYK measurements, the hand-written settings and the
// profile of cmykNodes() as its last profile.
struct CmykFixture {
    TempDir dir;
    Session session;
    std::string profile = dir.file("grid.icc");
    std::string report = dir.file("report.txt");

    CmykFixture()
    {
        ProfileRecipe p;
        p.nodes = cmykNodes();
        writeStringToFile(profile, profileBytes(p));
        writeStringToFile(dir.file("m.txt"), kCmykMeasurements);
        EXPECT_EQ(PROF_AddMeasurementFile(session.s, dir.file("m.txt").c_str()), 0);
        useHandWrittenSettings(session.s);
        setLastProfile(session.s, profile);
    }
    std::string expected(int level) const
    {
        std::string text = "Destination ICC file: " + profile + "\n" + kSettingsLines;
        if (level >= 2)
            text += std::string("\n") + (level >= 3 ? kPatchLines : "") + kStatistics;
        return text;
    }
};

// --- Report -----------------------------------------------------------------------

TEST(ProfileReport, EachDetailLevelEqualsTheHandWrittenText)
{
    for (int level : {1, 2, 3}) {
        CmykFixture f;
        ASSERT_EQ(PROF_WriteReport(f.session.s, f.report.c_str(), level), 0) << level;
        EXPECT_EQ(readFileToString(f.report), f.expected(level)) << level;
    }
}

TEST(ProfileReport, DecimalCommaLocaleOfTheCallerChangesNothing)
{
    locale_t comma = quillarDecimalCommaLocale();
    ASSERT_NE(comma, (locale_t)0) << "no decimal-comma locale could be made";
    CmykFixture f;
    locale_t old = uselocale(comma);
    int rc = PROF_WriteReport(f.session.s, f.report.c_str(), 3);
    char after[16];
    snprintf(after, sizeof after, "%.1f", 1.5);
    uselocale(old);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFileToString(f.report), f.expected(3));
    EXPECT_STREQ(after, "1,5") << "the calling thread's locale must come back";
}

// A description given as UTF-8 with its byte-order mark (as the programs and
// the default description have it) is written without the mark.
TEST(ProfileReport, DescriptionLineCarriesNoByteOrderMark)
{
    CmykFixture f;
    ASSERT_EQ(prof_replaceText(&f.session.s->description, "\xEF\xBB\xBF" "Synthetic grid"), 0);
    ASSERT_EQ(PROF_WriteReport(f.session.s, f.report.c_str(), 1), 0);
    const std::string text = readFileToString(f.report);
    EXPECT_EQ(text, f.expected(1));
    EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);
}

TEST(ProfileReport, TwoReportsOnOnePathAreAppended)
{
    CmykFixture f;
    ASSERT_EQ(PROF_WriteReport(f.session.s, f.report.c_str(), 1), 0);
    ASSERT_EQ(PROF_WriteReport(f.session.s, f.report.c_str(), 2), 0);
    EXPECT_EQ(readFileToString(f.report), f.expected(1) + f.expected(2));
}

TEST(ProfileReport, LevelZeroWritesNothingButStillNeedsAProfile)
{
    CmykFixture f;
    EXPECT_EQ(PROF_WriteReport(f.session.s, f.report.c_str(), 0), 0);
    EXPECT_EQ(PROF_WriteReport(f.session.s, f.report.c_str(), -3), 0);
    EXPECT_FALSE(fs::exists(f.report));

    Session fresh;
    EXPECT_EQ(PROF_WriteReport(fresh.s, f.report.c_str(), 0), -9);
    EXPECT_FALSE(fs::exists(f.report));
}

// Default settings, and the device-hue line for a few values.
TEST(ProfileReport, SettingsLinesOfDefaultsAndDeviceHues)
{
    struct Case {
        int hues;
        const char *line;
    } cases[] = {
        {35, "Saturation Dev. Hues: Red Yellow Magenta (DEFAULT)\n"},
        {3, "Saturation Dev. Hues: Red Yellow \n"},
        {0, "Saturation Dev. Hues: <none>\n"},
        {63, "Saturation Dev. Hues: Red Yellow Green Cyan Blue Magenta \n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        Session s;
        ProfileRecipe p;
        p.nodes = cmykNodes();
        p.date[1] = 12;
        p.date[2] = 31;
        p.date[3] = 23;
        p.date[4] = 59;
        p.date[5] = 0;
        std::string profile = dir.file("p.icc");
        writeStringToFile(profile, profileBytes(p));
        setLastProfile(s.s, profile);
        s->settings.saturationDeviceHues = c.hues;
        ASSERT_EQ(PROF_WriteReport(s.s, dir.file("r.txt").c_str(), 3), 0);
        // No measurements: only the settings part, with default settings.
        std::string expected = "Destination ICC file: " + profile +
                               "\n"
                               "Profile Description:  \n"
                               "Black Ink Limit:      1\n"
                               "Black Generation:     0.8\n"
                               "Black Gamma:          2\n"
                               "Black Beta:           0.4\n"
                               "Black Phi:            0\n"
                               "Gamut Factor:         1\n"
                               "Stretch Ratio:        1\n"
                               "Toner Reduction mthd: Original\n"
                               "Total Ink Limit:      400% (1020)\n"
                               "Cyan+Magenta Limit:   200%\n"
                               "Meas. Cal. Set Desc.: \n" +
                               c.line +
                               "\n"
                               "Date and time this profile was created: 12/31/2024 23:59:00\n";
        EXPECT_EQ(readFileToString(dir.file("r.txt")), expected) << c.hues;
    }
}

TEST(ProfileReport, SettingsThatHideLines)
{
    CmykFixture f;
    f.session->settings.profileVersion = 2;          // no locale line below version 4
    f.session->settings.black.gcrTonerReduction = 0; // no GCR parameters
    f.session->settings.includeCalibration = 0;
    ASSERT_EQ(PROF_WriteReport(f.session.s, f.report.c_str(), 1), 0);
    std::string text = readFileToString(f.report);
    EXPECT_EQ(text.find("Locale:"), std::string::npos);
    EXPECT_EQ(text.find("GCR TR settings"), std::string::npos);
    EXPECT_NE(text.find("Toner Reduction mthd: Original\n"), std::string::npos);
    EXPECT_NE(text.find("Meas. Cal. Set Desc.: <skipped>\n"), std::string::npos);
}

// RGB measurements, from a printer (held as 255 - RGB) and from a display:
// the table is evaluated at the RGB values. The table is 8-bit; only the
// red corner lies away from paper white (a* about 40).
TEST(ProfileReport, RgbPatchesAreEvaluatedAtTheirRgbValues)
{
    const char *illuminants[] = {"D50", "Mode=Emissive"};
    for (const char *illuminant : illuminants) {
        TempDir dir;
        Session s;
        ProfileRecipe p;
        p.colorSpace = "RGB ";
        p.lut8 = true;
        for (int corner = 0; corner < 8; ++corner) {
            p.nodes.push_back(0xFF00);
            p.nodes.push_back(corner == 4 ? 0xA800 : 0x8000);  // corner R=1, G=0, B=0
            p.nodes.push_back(0x8000);
        }
        std::string profile = dir.file("rgb.icc");
        writeStringToFile(profile, profileBytes(p));
        writeStringToFile(dir.file("m.txt"),
                  std::string("CGATS.17\nILLUMINANT \"") + illuminant +
                      "\"\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
                      "SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
                      "NUMBER_OF_SETS 3\nBEGIN_DATA\n"
                      "1 255 0 0 75 81.25 62.5\n"
                      "2 0 255 255 75 81.25 62.5\n"
                      "3 255 255 255 75 81.25 62.5\n"
                      "END_DATA\n");
        ASSERT_EQ(PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str()), 0);
        setLastProfile(s.s, profile);
        ASSERT_EQ(PROF_WriteReport(s.s, dir.file("r.txt").c_str(), 3), 0);
        std::string text = readFileToString(dir.file("r.txt"));

        std::vector<double> d;
        std::vector<std::string> devices;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            double v;
            size_t at = line.find(", Patch: ");
            if (sscanf(line.c_str(), "Delta E = %lf", &v) == 1 && at != std::string::npos) {
                d.push_back(v);
                devices.push_back(line.substr(at + 9));
            }
        }
        ASSERT_EQ(d.size(), 3u) << illuminant << "\n" << text;
        EXPECT_EQ(devices[0], "255   0   0   0") << illuminant;
        EXPECT_EQ(devices[1], "  0 255 255   0") << illuminant;
        EXPECT_EQ(devices[2], "255 255 255   0") << illuminant;
        EXPECT_GT(d[0], 35.0) << illuminant;  // the red corner
        EXPECT_LT(d[0], 45.0) << illuminant;
        EXPECT_LT(d[1], 1.0) << illuminant;
        EXPECT_LT(d[2], 1.0) << illuminant;
    }
}

// The report file names the measured data only when it suits the profile:
// CMYK measurements give no statistics for an RGB profile.
TEST(ProfileReport, MeasurementsOfAnotherKindGiveOnlyTheSettings)
{
    TempDir dir;
    Session s;
    ProfileRecipe p;
    p.colorSpace = "RGB ";
    p.nodes.assign(8 * 3, kZero);
    std::string profile = dir.file("rgb.icc");
    writeStringToFile(profile, profileBytes(p));
    writeStringToFile(dir.file("m.txt"), kCmykMeasurements);
    ASSERT_EQ(PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str()), 0);
    setLastProfile(s.s, profile);
    ASSERT_EQ(PROF_WriteReport(s.s, dir.file("r.txt").c_str(), 3), 0);
    std::string text = readFileToString(dir.file("r.txt"));
    EXPECT_NE(text.find("Date and time this profile was created"), std::string::npos);
    EXPECT_EQ(text.find("Delta E"), std::string::npos);
    EXPECT_EQ(text.find("Min. dE"), std::string::npos);
}

TEST(ProfileReport, ErrorCodes)
{
    TempDir dir;
    std::string report = dir.file("r.txt");
    EXPECT_EQ(PROF_WriteReport(nullptr, report.c_str(), 1), -2);
    {
        Session s;
        EXPECT_EQ(PROF_WriteReport(s.s, nullptr, 1), -2);
        EXPECT_EQ(PROF_WriteReport(s.s, report.c_str(), 1), -9);  // no profile written
        setLastProfile(s.s, dir.file("missing.icc"));
        EXPECT_EQ(PROF_WriteReport(s.s, report.c_str(), 1), -9);
    }

    // Profiles that cannot be reported on: -9 before the level is looked at.
    struct Case {
        const char *what;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        ProfileRecipe p;
        p.nodes = cmykNodes();
        p.withA2B1 = false;
        cases.push_back({"no A2B1", profileBytes(p)});
        p.withA2B1 = true;
        p.a2b1Type = "curv";
        cases.push_back({"A2B1 of type 'curv'", profileBytes(p)});
        p.a2b1Type = nullptr;
        p.wtpt[1] = 0;
        cases.push_back({"media white with Y 0", profileBytes(p)});
        ProfileRecipe rgb;
        rgb.colorSpace = "RGB ";
        rgb.nodes.assign(8 * 3, kZero);
        std::string relabelled = profileBytes(rgb);
        relabelled.replace(16, 4, "CMYK");
        cases.push_back({"three-input A2B1 in a CMYK profile", relabelled});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        Session s;
        std::string profile = dir.file("bad" + std::to_string(i) + ".icc");
        writeStringToFile(profile, cases[i].bytes);
        setLastProfile(s.s, profile);
        EXPECT_EQ(PROF_WriteReport(s.s, report.c_str(), 1), -9) << cases[i].what;
        EXPECT_EQ(PROF_WriteReport(s.s, report.c_str(), 0), -9) << cases[i].what;
    }
    EXPECT_FALSE(fs::exists(report));

    // The report file cannot be opened, or cannot be written.
    CmykFixture f;
    EXPECT_EQ(PROF_WriteReport(f.session.s, f.dir.file("no/such/folder/r.txt").c_str(), 1), -7);
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(PROF_WriteReport(f.session.s, "/dev/full", 3), -7);
    }
}

// The report of profiles the session built itself, in both versions: the
// profile's own colours must lie close to the measurements (the chart was
// "measured" through a smooth profile), which holds only when the table is
// evaluated at the right device values and the measurements are taken
// relative to the media white.
TEST(ProfileReport, ProfilesTheSessionBuiltMatchTheirMeasurements)
{
    const std::string chart = std::string(QUILLAR_TEST_DATA) + "/profiler/default_cmyk_grid9.ti3";
    for (int version : {2, 4}) {
        TempDir dir;
        Session s;
        ASSERT_EQ(PROF_AddMeasurementFile(s.s, chart.c_str()), 0);
        RurirezuSettings r;
        ASSERT_EQ(PROF_GetSettings(s.s, &r), 0);
        r.aToBGridPoints = r.perceptualGridPoints = r.colorimetricGridPoints =
            r.saturationGridPoints = 9;
        r.profileVersion = version;
        ASSERT_EQ(PROF_SetSettings(s.s, &r), 0);
        std::string profile = dir.file("built.icc");
        ASSERT_EQ(PROF_CreateProfileToFile(s.s, profile.c_str()), 0) << version;
        ASSERT_EQ(PROF_WriteReport(s.s, dir.file("r.txt").c_str(), 2), 0) << version;

        std::string text = readFileToString(dir.file("r.txt"));
        EXPECT_EQ(text.rfind("Destination ICC file: " + profile + "\n", 0), 0u) << version;
        double minimum = -1, average = -1, maximum = -1;
        int count = -1;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            sscanf(line.c_str(), "Min. dE: %lf", &minimum);
            sscanf(line.c_str(), "Avg. dE: %lf", &average);
            sscanf(line.c_str(), "Max. dE: %lf", &maximum);
            sscanf(line.c_str(), "            %d", &count);
        }
        EXPECT_EQ(count, 6657) << version;
        EXPECT_GE(minimum, 0.0) << version;
        EXPECT_LE(minimum, average) << version;
        EXPECT_LE(average, maximum) << version;
        EXPECT_LT(average, 1.0) << version << "\n" << text;
        EXPECT_LT(maximum, 3.0) << version;
    }
}

// --- Repeatability --------------------------------------------------------------

struct Lab {
    double L, a, b;
};

double chroma(const Lab &c)
{
    return hypot(c.a, c.b);
}

// dE 76 as the engine's integer form weighs lightness: 255/256 of it.
double fastDeltaE76(const Lab &x, const Lab &y)
{
    double dL = (x.L - y.L) * 255.0 / 256.0;
    return sqrt(dL * dL + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// The appearance difference of two Lab-like triples, lightness weight 1:
// the Euclidean distance.
double camDeltaE(const Lab &x, const Lab &y)
{
    return sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// CIE94 with lightness and hue weights 2, chroma weight 1, the weighting
// functions from the second colour's chroma.
double cie94(const Lab &x, const Lab &y)
{
    double dL = y.L - x.L, da = y.a - x.a, db = y.b - x.b;
    double dC = chroma(y) - chroma(x);
    double dH2 = da * da + db * db - dC * dC;
    double dH = dH2 > 0 ? sqrt(dH2) : 0;
    double C = chroma(y);
    double SC = 1 + 0.045 * C, SH = 1 + 0.015 * C;
    return sqrt((dL / 2) * (dL / 2) + (dC / SC) * (dC / SC) + (dH / (2 * SH)) * (dH / (2 * SH)));
}

// CMC(2:1) with the first colour as the reference, from Little CMS.
double cmc(const Lab &x, const Lab &y)
{
    cmsCIELab a = {x.L, x.a, x.b}, b = {y.L, y.a, y.b};
    return cmsCMCdeltaE(&a, &b, 2.0, 1.0);
}

struct Measured {
    int c, m, y, k;
    Lab lab;
};

std::string cmykLabFile(const std::vector<Measured> &patches)
{
    std::string s = "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
                    "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                    "NUMBER_OF_SETS " +
                    std::to_string(patches.size()) + "\nBEGIN_DATA\n";
    int id = 1;
    for (const Measured &p : patches) {
        char line[200];
        snprintf(line, sizeof line, "%d %d %d %d %d %.4f %.4f %.4f\n", id++, p.c, p.m, p.y, p.k,
                 p.lab.L, p.lab.a, p.lab.b);
        s += line;
    }
    return s + "END_DATA\n";
}

// Patches 1, 3, 5 share their device values (three pairs), 2 and 4 too; 6
// differs from them only in black, 7 and 10 only in lightness, 8 and 9 are
// a saturated yellow pair where the formulas differ most.
const std::vector<Measured> kRepeated = {
    {0, 0, 0, 0, {95, 0, 0}},        {50, 50, 0, 0, {50, 40, -30}},
    {0, 0, 0, 0, {95, 1, -1}},       {50, 50, 0, 0, {52, 45, -25}},
    {0, 0, 0, 0, {93, 0, 2}},        {50, 50, 0, 10, {30, 20, 20}},
    {20, 0, 0, 0, {80, -20, -10}},   {0, 0, 100, 0, {90, -5, 90}},
    {0, 0, 100, 0, {85, -3, 80}},    {20, 0, 0, 0, {60, -20, -10}},
};

TEST(MeasurementRepeatability, EachMethodOverTheRepeatedPatches)
{
    TempDir dir;
    writeStringToFile(dir.file("m.txt"), cmykLabFile(kRepeated));
    Session s;
    ASSERT_EQ(PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str()), 0);

    const std::pair<int, int> pairs[] = {{0, 2}, {0, 4}, {2, 4}, {1, 3}, {6, 9}, {7, 8}};
    struct Method {
        int32_t code;
        double (*formula)(const Lab &, const Lab &);
    } methods[] = {{0, fastDeltaE76}, {1, camDeltaE}, {2, cie94}, {3, cmc}, {7, fastDeltaE76}};
    for (const Method &m : methods) {
        double lo = 1e9, hi = 0, sum = 0;
        for (auto [i, j] : pairs) {
            double d = m.formula(kRepeated[(size_t)i].lab, kRepeated[(size_t)j].lab);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
            sum += d;
        }
        RurirezuRepeatability r = {m.code, -1, -1, -1};
        ASSERT_EQ(PROF_CheckMeasurementRepeatability(s.s, &r), 0) << m.code;
        EXPECT_EQ(r.method, m.code);
        // Lab -> XYZ -> 16-bit Lab costs about 0.01.
        EXPECT_NEAR(r.maximum, hi, 0.015) << m.code;
        EXPECT_NEAR(r.minimum, lo, 0.015) << m.code;
        EXPECT_NEAR(r.average, sum / 6, 0.015) << m.code;
    }
}

TEST(MeasurementRepeatability, ThreeEqualPatchesGiveThreePairs)
{
    TempDir dir;
    std::vector<Measured> three = {{10, 20, 30, 40, {50, 0, 0}},
                                   {10, 20, 30, 40, {53, 4, 0}},
                                   {10, 20, 30, 40, {50, 0, 12}}};
    writeStringToFile(dir.file("m.txt"), cmykLabFile(three));
    Session s;
    ASSERT_EQ(PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str()), 0);
    RurirezuRepeatability r = {1, 0, 0, 0};
    ASSERT_EQ(PROF_CheckMeasurementRepeatability(s.s, &r), 0);
    // Pairs: 5, 12, sqrt(9 + 16 + 144) = 13.
    EXPECT_NEAR(r.minimum, 5.0, 0.015);
    EXPECT_NEAR(r.maximum, 13.0, 0.015);
    EXPECT_NEAR(r.average, 10.0, 0.015);
}

// Device values that differ in black only, in RGB, or not at all repeated:
// nothing to measure repeatability by, so no figures (zeros would read as
// a perfect measurement).
TEST(MeasurementRepeatability, NoRepeatedPatchesGiveNoFigures)
{
    const char *files[] = {
        "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS 3\nBEGIN_DATA\n1 0 0 0 0 95 0 0\n2 0 0 0 50 50 0 0\n"
        "3 0 0 0 100 10 0 0\nEND_DATA\n",
        "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 255 255 255 95 0 0\n2 255 255 254 90 0 0\nEND_DATA\n",
    };
    for (const char *text : files) {
        TempDir dir;
        writeStringToFile(dir.file("m.txt"), text);
        Session s;
        ASSERT_EQ(PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str()), 0);
        RurirezuRepeatability r = {0, -1, -1, -1};
        EXPECT_EQ(PROF_CheckMeasurementRepeatability(s.s, &r), -4);
        EXPECT_EQ(r.maximum, -1.0);
        EXPECT_EQ(r.minimum, -1.0);
        EXPECT_EQ(r.average, -1.0);
    }
}

TEST(MeasurementRepeatability, RgbPairsCompareThreeChannels)
{
    TempDir dir;
    writeStringToFile(dir.file("m.txt"),
              "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
              "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
              "NUMBER_OF_SETS 3\nBEGIN_DATA\n1 10 20 30 50 0 0\n2 10 20 30 50 3 4\n"
              "3 10 20 31 50 30 40\nEND_DATA\n");
    Session s;
    ASSERT_EQ(PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str()), 0);
    RurirezuRepeatability r = {0, 0, 0, 0};
    ASSERT_EQ(PROF_CheckMeasurementRepeatability(s.s, &r), 0);
    EXPECT_NEAR(r.maximum, 5.0, 0.015);
    EXPECT_NEAR(r.minimum, 5.0, 0.015);
    EXPECT_NEAR(r.average, 5.0, 0.015);
}

// A patch that carries an additional ink was not printed like one without.
TEST(MeasurementRepeatability, AdditionalInksArePartOfTheDeviceValues)
{
    TempDir dir;
    writeStringToFile(dir.file("m.txt"),
              "CGATS.17\nPROCESSCOLOR_ID \"5 1 Red\"\nNUMBER_OF_FIELDS 9\nBEGIN_DATA_FORMAT\n"
              "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K PC5_1 LAB_L LAB_A LAB_B\n"
              "END_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n"
              "1 0 0 0 0 0 90 0 0\n2 0 0 0 0 0 90 3 4\n3 0 0 0 0 100 50 60 40\nEND_DATA\n");
    Session s;
    ASSERT_EQ(PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str()), 0);
    RurirezuRepeatability r = {0, 0, 0, 0};
    ASSERT_EQ(PROF_CheckMeasurementRepeatability(s.s, &r), 0);
    EXPECT_NEAR(r.maximum, 5.0, 0.015);
    EXPECT_NEAR(r.minimum, 5.0, 0.015);
    EXPECT_NEAR(r.average, 5.0, 0.015);
}

TEST(MeasurementRepeatability, ErrorCodes)
{
    RurirezuRepeatability r = {0, 0, 0, 0};
    EXPECT_EQ(PROF_CheckMeasurementRepeatability(nullptr, &r), -2);
    Session s;
    EXPECT_EQ(PROF_CheckMeasurementRepeatability(s.s, nullptr), -2);
    EXPECT_EQ(PROF_CheckMeasurementRepeatability(s.s, &r), -3);  // no measurements

    // Measurements without any usable patch (no colorimetry columns).
    TempDir dir;
    writeStringToFile(dir.file("m.txt"), "CGATS.17\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\n"
                                 "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n"
                                 "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0 0 0\nEND_DATA\n");
    PROF_AddMeasurementFile(s.s, dir.file("m.txt").c_str());
    EXPECT_EQ(PROF_CheckMeasurementRepeatability(s.s, &r), -3);
}

}  // namespace
