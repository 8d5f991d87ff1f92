// Tests of the CIEBasedA arrays of a profile's gray axis.
//
// Ghostscript is the judge of what the arrays compute: it loads each array
// with setcolorspace, and psTestRenderXYZ (ps_test_util.h) renders gray
// values through it into an XYZ-identity output profile, so the XYZ it
// reads back is the one Ghostscript computed from our DecodeA and
// DecodeLMN procedures. That XYZ is compared in CIELAB (dE76, D50) with the
// engine's own evaluation of the profile's gray axis: the tone curve, or
// the AToB table at C = M = Y = 0 with black = 1 - gray.

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/brain/outsink.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"
#include "engine/postscript/psbaseda.h"
#include "engine/postscript/pscsa.h"
#include "tests/engine/postscript/ps_test_util.h"

namespace {

std::string baseA(ICCProfile *profile, int intent, int *rc)
{
    OutSink *sink = OutSinkCreate(NULL, 0);
    *rc = ICC_WriteCIEBasedA(profile, intent, sink);
    std::string text = psTestSinkText(sink);
    OutSinkDestroy(&sink);
    return text;
}

std::string baseAOfFile(const std::string &path, int intent, int *rc)
{
    ICCProfile *profile = ICC_Open(path.c_str());
    if (profile == NULL) {
        *rc = -1000;
        return std::string();
    }
    std::string text = baseA(profile, intent, rc);
    ICC_Close(&profile);
    return text;
}

// The bytes of the n-th table string that follows `marker` (a PostScript
// string without its parentheses, escapes resolved).
std::string tableAfter(const std::string &text, const std::string &marker, size_t from = 0)
{
    size_t at = text.find(marker, from);
    if (at == std::string::npos)
        return std::string();
    at = text.find('(', at);
    std::string bytes;
    for (size_t k = at + 1; k < text.size(); k++) {
        char c = text[k];
        if (c == ')')
            break;
        if (c == '\\' && k + 1 < text.size()) {
            char d = text[++k];
            if (d >= '0' && d <= '7') {
                int v = 0;
                for (int n = 0; n < 3 && k < text.size() && text[k] >= '0' && text[k] <= '7';
                     n++, k++)
                    v = v * 8 + (text[k] - '0');
                k--;
                bytes.push_back((char)v);
            } else {
                bytes.push_back(d);
            }
            continue;
        }
        bytes.push_back(c);
    }
    return bytes;
}

std::vector<uint16_t> words(const std::string &bytes)
{
    std::vector<uint16_t> out;
    for (size_t k = 0; k + 1 < bytes.size(); k += 2)
        out.push_back((uint16_t)((uint8_t)bytes[k] << 8 | (uint8_t)bytes[k + 1]));
    return out;
}

void labOfXYZ(const double xyz[3], double lab[3])
{
    const double white[3] = {0.9642, 1.0, 0.8249};
    double f[3];
    for (int k = 0; k < 3; k++) {
        double t = xyz[k] / white[k];
        f[k] = t > 216.0 / 24389.0 ? cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    }
    lab[0] = 116.0 * f[1] - 16.0;
    lab[1] = 500.0 * (f[0] - f[1]);
    lab[2] = 200.0 * (f[1] - f[2]);
}

double dE(const double a[3], const double b[3])
{
    return sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                (a[2] - b[2]) * (a[2] - b[2]));
}

// The engine's Lab of gray value g (0..1) along the profile's gray axis, for
// the table or curve that the writer uses with the intent; a lut16 with XYZ
// output read as the profile's maker asks (icc_GetLut16XYZReading).
bool engineGrayLab(ICCProfile *profile, int intent, double g, double lab[3])
{
    static const uint32_t tags[4] = {ICC_SIG('A', '2', 'B', '0'), ICC_SIG('A', '2', 'B', '1'),
                                     ICC_SIG('A', '2', 'B', '2'), ICC_SIG('A', '2', 'B', '1')};
    int index = ICC_LoadTag(profile, tags[intent & 3]);
    if (index < 0)
        index = ICC_LoadTag(profile, ICC_SIG('A', '2', 'B', '0'));
    if (index < 0)
        index = ICC_LoadTag(profile, ICC_SIG('k', 'T', 'R', 'C'));
    if (index < 0)
        return false;
    const void *form = profile->tagData[index];
    const int pcsIsLab = ICC_GetPCS(profile) == ICC_SIG('L', 'a', 'b', ' ');
    const uint32_t type = *(const uint32_t *)form;
    uint16_t lab16[3];
    uint16_t black = (uint16_t)lround((1.0 - g) * 65535.0);
    uint16_t in4[4] = {0, 0, 0, black};
    int rc = -1;
    if (type == ICC_TYPE_LUT8) {
        rc = icc_EvalLut8_4to3((const ICCLut8Type *)form, in4, lab16, 1, 1);
    } else if (type == ICC_TYPE_LUT16) {
        const ICCLut16Type *lut = (const ICCLut16Type *)form;
        const int reading = icc_GetLut16XYZReading(profile);
        if (lut->inputs == 4) {
            rc = icc_EvalLut16ToLab16(lut, in4, lab16, 4, pcsIsLab, 1, reading);
        } else {
            uint16_t in1[1] = {(uint16_t)lround(g * 65535.0)};
            rc = icc_EvalLut16DeviceToPCSByCountReading(lut, in1, lab16, 1, pcsIsLab, 1,
                                                        reading);
        }
    } else if (type == ICC_TYPE_MAB) {
        rc = icc_EvalLutABToLab16((const ICCLutABType *)form, in4, lab16, 4, pcsIsLab, 1);
    } else {
        double t = icc_Apply_TRC_AllCurveTypes((uint16_t)lround(g * 65535.0), form, 0) / 65535.0;
        if (pcsIsLab) {
            lab[0] = t * 100.0;
            lab[1] = lab[2] = 0.0;
        } else {
            const double xyz[3] = {0.9642 * t, t, 0.8249 * t};
            labOfXYZ(xyz, lab);
        }
        return true;
    }
    if (rc != 0)
        return false;
    lab[0] = lab16[0] / 652.8;
    lab[1] = lab16[1] / 256.0 - 128.0;
    lab[2] = lab16[2] / 256.0 - 128.0;
    return true;
}

struct ProfileCase {
    std::string path;
    const char *decodeA; // expected DecodeA entry
};

const ProfileCase kGrayAxisProfiles[] = {
    {kFixtures + "gray_lab.icc", " /DecodeA {}\n"},                    // 'curv', Lab PCS
    {kGs + "sgray.icc", " /DecodeA {}\n"},                       // 'curv', XYZ PCS
    {"/usr/share/color/icc/Gray-CIE_L.icc", " /DecodeA {}\n"},   // 'curv', Lab PCS
    {kData + "/profiles/fogra39l_ql.icc", " /DecodeA {1 exch sub} bind\n"},     // lut16 Lab
    {kData + "/profiles/fogra39l_xyz_ql.icc", " /DecodeA {1 exch sub} bind\n"}, // lut16 XYZ
    {kGs + "default_cmyk.icc", " /DecodeA {1 exch sub} bind\n"},                // lut16 Lab
    {kFixtures + "cmyk_lut8_lab.icc", " /DecodeA {1 exch sub} bind\n"},               // lut8 Lab
    {kFixtures + "mab_cmyk_lab.icc", " /DecodeA {1 exch sub} bind\n"},                // 'mAB ' Lab
    {kFixtures + "cmyk_mab_clut_xyz.icc", " /DecodeA {1 exch sub} bind\n"},           // 'mAB ' XYZ
};

} // namespace

TEST(PSBasedA, RefusedArgumentsAndTablesWriteNothing)
{
    OutSink *sink = OutSinkCreate(NULL, 0);
    ICCProfile *srgb = ICC_Open((kGs + "srgb.icc").c_str());
    ASSERT_NE(srgb, nullptr);
    EXPECT_EQ(ICC_WriteCIEBasedA(NULL, 0, sink), -1);
    EXPECT_EQ(ICC_WriteCIEBasedA(srgb, 0, NULL), -1);
    // No AToB table and no gray tone curve.
    EXPECT_EQ(ICC_WriteCIEBasedA(srgb, 0, sink), -1);
    ICC_Close(&srgb);

    struct {
        std::string path;
        const char *why;
    } refused[] = {
        {"/usr/share/color/icc/ITULab.icc", "lut16 with 3 inputs"},
        {kGs + "lab.icc", "lut8 with 3 inputs"},
        {kFixtures + "rgb_mab_clut_xyz.icc", "'mAB ' with 3 inputs"},
    };
    for (const auto &c : refused) {
        ICCProfile *profile = ICC_Open(c.path.c_str());
        ASSERT_NE(profile, nullptr) << c.path;
        for (int intent = 0; intent < 4; intent++)
            EXPECT_EQ(ICC_WriteCIEBasedA(profile, intent, sink), -1) << c.why;
        ICC_Close(&profile);
    }

    // A lut8 table is only written for a Lab PCS.
    ICCProfile *lut8 = ICC_Open((kFixtures + "cmyk_lut8_lab.icc").c_str());
    ASSERT_NE(lut8, nullptr);
    int rc;
    EXPECT_FALSE(baseA(lut8, 0, &rc).empty());
    EXPECT_EQ(rc, 0);
    lut8->header->pcs = ICC_SIG('X', 'Y', 'Z', ' ');
    EXPECT_EQ(ICC_WriteCIEBasedA(lut8, 0, sink), -1);
    ICC_Close(&lut8);

    EXPECT_EQ(OutSinkGetSize(sink), 0);
    OutSinkDestroy(&sink);
}

// The array of a Lab-PCS gray profile with a 256-entry tone curve, built
// from the profile's bytes by tests/data/postscript/make_crd_fixtures.py.
TEST(PSBasedA, GoldenToneCurveArray)
{
    int rc;
    std::string text = baseAOfFile(kFixtures + "gray_lab.icc", 0, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(text, psTestReadFile(kFixtures + "gray_lab_i0.golden"));
    // Intents 1 and 2 have no tables of their own and differ in nothing.
    EXPECT_EQ(baseAOfFile(kFixtures + "gray_lab.icc", 1, &rc), text);
    EXPECT_EQ(baseAOfFile(kFixtures + "gray_lab.icc", 2, &rc), text);
}

TEST(PSBasedA, GammaCurveGivesScaledLAndNeutralAB)
{
    ICCProfile *profile = ICC_Open((kFixtures + "gray_lab.icc").c_str());
    ASSERT_NE(profile, nullptr);
    const uint16_t gamma[1] = {563}; // 2.19922
    ASSERT_EQ(icc_UpdateCurveTag(profile, ICC_SIG('k', 'T', 'R', 'C'), gamma, 1), 0);
    int rc;
    std::string text = baseA(profile, 0, &rc);
    ASSERT_EQ(rc, 0);

    int index = ICC_LoadTag(profile, ICC_SIG('k', 'T', 'R', 'C'));
    ASSERT_GE(index, 0);
    uint16_t samples[256];
    ASSERT_EQ(icc_Get_TRC_AllCurveTypes(profile->tagData[index], samples, 256, 0), 0);
    std::vector<uint16_t> l = words(tableAfter(text, "   {255 mul dup\n"));
    std::vector<uint16_t> a = words(tableAfter(text, "16 add 116 div exch\n"));
    ASSERT_EQ(l.size(), 256u);
    ASSERT_EQ(a.size(), 256u);
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(l[k], (uint16_t)(samples[k] * 256.0 / 257.0 + 0.5)) << k;
        EXPECT_EQ(a[k], 32768) << k;
    }
    EXPECT_EQ(l[255], 65280);
    ICC_Close(&profile);
}

TEST(PSBasedA, AbsoluteIntentScalesToneCurveByMediaWhite)
{
    ICCProfile *profile = ICC_Open((kFixtures + "gray_lab.icc").c_str());
    ASSERT_NE(profile, nullptr);
    float white[3];
    ASSERT_EQ(icc_PSGetMediaWhite(profile, white), 0);
    int rc;
    std::string relative = baseA(profile, 1, &rc);
    std::string absolute = baseA(profile, 3, &rc);
    ASSERT_EQ(rc, 0);
    char black[96];
    snprintf(black, sizeof black, " /BlackPoint [%6.5f %6.5f %6.5f]\n>>]\n", (double)white[0],
             (double)white[1], (double)white[2]);
    EXPECT_NE(absolute.find(black), std::string::npos);
    EXPECT_NE(relative.find(" /BlackPoint [0.00000 0.00000 0.00000]\n>>]\n"), std::string::npos);

    // The white sample: L* 100 scaled to the media white's Y (0.95).
    std::vector<uint16_t> l = words(tableAfter(absolute, "   {255 mul dup\n"));
    ASSERT_EQ(l.size(), 256u);
    double expectedL = 116.0 * cbrt((double)white[1]) - 16.0;
    EXPECT_NEAR(l[255] / 652.8, expectedL, 0.05);
    EXPECT_EQ(l[0], 0);
    ICC_Close(&profile);
}

TEST(PSBasedA, DecodeAFollowsTheSource)
{
    for (const auto &c : kGrayAxisProfiles) {
        int rc;
        std::string text = baseAOfFile(c.path, 0, &rc);
        ASSERT_EQ(rc, 0) << c.path;
        EXPECT_EQ(text.compare(0, 17, "[/CIEBasedA <<\n /"), 0) << c.path;
        EXPECT_NE(text.find(c.decodeA), std::string::npos) << c.path;
        EXPECT_EQ(text.substr(text.size() - 4), ">>]\n") << c.path;
    }
}

// Every array of every fixture profile and intent loads in Ghostscript.
TEST(PSBasedA, GhostscriptLoadsEveryArray)
{
    if (!psTestHaveGs())
        GTEST_SKIP() << "no Ghostscript";
    std::vector<std::string> paths = {
        "/usr/share/color/icc/Gray.icc",      "/usr/share/color/icc/Gray-CIE_L.icc",
        kGs + "default_gray.icc",             kGs + "sgray.icc",
        kGs + "ps_gray.icc",                  kGs + "default_cmyk.icc",
        kGs + "ps_cmyk.icc",                  kGs + "gray_to_k.icc",
        kData + "/profiles/fogra39l_ql.icc",  kData + "/profiles/fogra39l_xyz_ql.icc",
        kFixtures + "gray_lab.icc",                 kFixtures + "cmyk_lut8_lab.icc",
        kFixtures + "mab_cmyk_lab.icc",             kFixtures + "cmyk_mab_clut_xyz.icc",
        kFixtures + "cmyk_mab_clut_lab8.icc",       kFixtures + "crd_lut16_lab.icc",
    };
    int written = 0;
    for (const auto &path : paths) {
        // One Ghostscript run per profile: each array is set and used
        // inside "stopped", so that one failure cannot hide the others.
        std::string ps = "%!\n";
        for (int intent = 0; intent < 4; intent++) {
            int rc;
            std::string text = baseAOfFile(path, intent, &rc);
            ASSERT_EQ(rc, 0) << path << " intent " << intent;
            ps += "{\n" + text + "setcolorspace 0.5 setcolor currentcolor pop\n} stopped"
                  " { (failed ) } { (loaded ) } ifelse print " + std::to_string(intent) + " =\n";
            written++;
        }
        PsTestGsRun run = psTestRunGs(ps, "-dNODISPLAY");
        EXPECT_EQ(run.status, 0) << path << "\n" << run.err;
        EXPECT_EQ(run.err, "") << path;
        EXPECT_EQ(run.out, "loaded 0\nloaded 1\nloaded 2\nloaded 3\n") << path;
    }
    EXPECT_EQ(written, 64);
}

namespace {

// Runs the array's own procedures in Ghostscript, stage by stage as a
// CIEBasedA space defines them (DecodeA, MatrixA, DecodeLMN, MatrixLMN),
// and returns the XYZ of each gray value. Ghostscript's own rendering of a
// CIEBasedA space goes through a gray ICC profile that keeps only the
// lightness, so the chroma of the array is checked this way.
std::vector<std::array<double, 3>> evaluateProcedures(const std::string &array,
                                                      const std::vector<double> &grays)
{
    std::string ps = "%!\n/cs " + array + " def\n" + R"(
20 dict begin
/d cs 1 get def
/entry { d exch 2 copy known { get exch pop } { pop pop } ifelse } def
/evalA {
  { } /DecodeA entry exec /va exch def
  /ma [ 1 1 1 ] /MatrixA entry def
  /dl [ {} {} {} ] /DecodeLMN entry def
  /mm [ 1 0 0 0 1 0 0 0 1 ] /MatrixLMN entry def
  /vl va ma 0 get mul dl 0 get exec def
  /vm va ma 1 get mul dl 1 get exec def
  /vn va ma 2 get mul dl 2 get exec def
  0 1 2 { /i exch def
    vl mm i get mul vm mm i 3 add get mul add vn mm i 6 add get mul add
    30 string cvs print ( ) print } for
  (\n) print
} def
)";
    char piece[64];
    for (double g : grays) {
        snprintf(piece, sizeof piece, "%.6f evalA\n", g);
        ps += piece;
    }
    ps += "end\n";
    std::vector<std::array<double, 3>> out;
    PsTestGsRun run = psTestRunGs(ps, "-dNODISPLAY");
    if (run.status != 0 || !run.err.empty())
        return out;
    const char *p = run.out.c_str();
    for (size_t k = 0; k < grays.size(); k++) {
        std::array<double, 3> xyz;
        for (int c = 0; c < 3; c++) {
            char *end;
            xyz[c] = strtod(p, &end);
            if (end == p)
                return std::vector<std::array<double, 3>>();
            p = end;
        }
        out.push_back(xyz);
    }
    return out;
}

} // namespace

// The XYZ that Ghostscript computes for 200 gray values agrees with the
// engine's gray axis: in full (dE76 < 1.5) through the array's procedures,
// and in lightness through Ghostscript's own rendering of the space.
TEST(PSBasedA, GhostscriptEvaluationMatchesEngine)
{
    if (!psTestHaveGs())
        GTEST_SKIP() << "no Ghostscript";
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> grays = {0.0, 1.0};
    while (grays.size() < 200)
        grays.push_back(unit(random));
    std::vector<std::vector<double>> colours;
    for (double g : grays)
        colours.push_back({g});

    for (const auto &c : kGrayAxisProfiles) {
        ICCProfile *profile = ICC_Open(c.path.c_str());
        ASSERT_NE(profile, nullptr) << c.path;
        for (int intent : {0, 1}) {
            int rc;
            std::string text = baseA(profile, intent, &rc);
            ASSERT_EQ(rc, 0) << c.path;
            std::vector<std::array<double, 3>> procs = evaluateProcedures(text, grays);
            std::string err;
            std::vector<std::array<double, 3>> rendered = psTestRenderXYZ(text, colours, &err);
            ASSERT_EQ(procs.size(), grays.size()) << c.path;
            ASSERT_EQ(rendered.size(), grays.size()) << c.path << "\n" << err;
            for (size_t k = 0; k < grays.size(); k++) {
                double gsLab[3], renderedLab[3], engineLab[3];
                labOfXYZ(procs[k].data(), gsLab);
                labOfXYZ(rendered[k].data(), renderedLab);
                ASSERT_TRUE(engineGrayLab(profile, intent, grays[k], engineLab)) << c.path;
                EXPECT_LT(dE(gsLab, engineLab), 1.5)
                    << c.path << " intent " << intent << " gray " << grays[k] << " gs L*a*b* "
                    << gsLab[0] << " " << gsLab[1] << " " << gsLab[2] << " engine "
                    << engineLab[0] << " " << engineLab[1] << " " << engineLab[2];
                EXPECT_NEAR(renderedLab[0], engineLab[0], 1.5)
                    << c.path << " intent " << intent << " gray " << grays[k];
            }
        }
        ICC_Close(&profile);
    }
}

// Little CMS's psicc writes a CIEBasedA array only for gray profiles (for
// four-channel ones it writes CIEBasedDEFG). Its array and ours agree in
// kind, white and black, and Ghostscript computes the same colours from
// both; the ranges differ in form: psicc scales by MatrixA and bounds
// RangeLMN by the white, ours keeps the default MatrixA and RangeLMN and
// carries the white inside DecodeLMN.
TEST(PSBasedA, AgreesWithPsicc)
{
    if (!psTestHaveGs() || access("/usr/bin/psicc", X_OK) != 0)
        GTEST_SKIP() << "no Ghostscript or psicc";
    std::vector<std::vector<double>> grays;
    for (int k = 0; k <= 20; k++)
        grays.push_back({k / 20.0});
    for (const std::string &path :
         {kGs + "sgray.icc", kGs + "default_gray.icc",
          std::string("/usr/share/color/icc/Gray-CIE_L.icc")}) {
        std::string command = "/usr/bin/psicc -i " + path + " -t 0 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string lcms;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            lcms.append(buffer, n);
        pclose(pipe);
        ASSERT_NE(lcms.find("/CIEBasedA"), std::string::npos) << path;
        EXPECT_NE(lcms.find("/WhitePoint [0.964200 1.000000 0.824900]"), std::string::npos);
        EXPECT_NE(lcms.find("/BlackPoint [0.000000 0.000000 0.000000]"), std::string::npos);

        int rc;
        std::string ours = baseAOfFile(path, 0, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_NE(ours.find(" /WhitePoint [0.9642 1.0000 0.8249]\n"), std::string::npos);
        EXPECT_NE(ours.find(" /BlackPoint [0.00000 0.00000 0.00000]\n"), std::string::npos);
        EXPECT_EQ(ours.find("/RangeLMN"), std::string::npos);

        size_t start = lcms.find("[ /CIEBasedA");
        size_t end = lcms.rfind("]");
        ASSERT_NE(start, std::string::npos);
        std::vector<std::array<double, 3>> a = psTestRenderXYZ(ours, grays);
        std::string err;
        std::vector<std::array<double, 3>> b =
            psTestRenderXYZ(lcms.substr(start, end + 1 - start), grays, &err);
        ASSERT_EQ(a.size(), grays.size());
        ASSERT_EQ(b.size(), grays.size()) << err;
        for (size_t k = 0; k < grays.size(); k++) {
            double labA[3], labB[3];
            labOfXYZ(a[k].data(), labA);
            labOfXYZ(b[k].data(), labB);
            EXPECT_LT(dE(labA, labB), 1.5) << path << " gray " << grays[k][0];
        }
    }
}
