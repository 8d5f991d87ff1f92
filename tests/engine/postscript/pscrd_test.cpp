// Tests of the colour rendering dictionaries.
//
// Ghostscript accepts a dictionary with setcolorrendering but renders CIE
// colours through its own ICC colour management, which does not use it. So
// the numeric check runs the dictionary's own stages in Ghostscript, in the
// order of a type 1 rendering (MatrixPQR, TransformPQR with a D50 source,
// MatrixLMN, EncodeLMN, RangeLMN, MatrixABC, EncodeABC, RangeABC, then the
// RenderTable and its output procedures), and
// compares the device values with the engine's own PCS-to-device
// evaluation of the same table. PostScript leaves the RenderTable's
// interpolation to the interpreter; the harness interpolates tetrahedrally
// as the engine does, so that coarse printer grids compare node for node.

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
#include "engine/postscript/pscrd.h"
#include "engine/postscript/pscsa.h"
#include "tests/engine/postscript/ps_test_util.h"

namespace {

std::string crd(ICCProfile *profile, int intent, int *rc)
{
    OutSink *sink = OutSinkCreate(NULL, 0);
    *rc = ICC_WriteCRD(profile, intent, 1, sink);
    std::string text = psTestSinkText(sink);
    OutSinkDestroy(&sink);
    return text;
}

std::string crdOfFile(const std::string &path, int intent, int *rc)
{
    ICCProfile *profile = ICC_Open(path.c_str());
    if (profile == NULL) {
        *rc = -1000;
        return std::string();
    }
    std::string text = crd(profile, intent, rc);
    ICC_Close(&profile);
    return text;
}

int count(const std::string &text, const std::string &piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        n++;
    return n;
}

// Every profile of the fixtures that has a PCS-to-device conversion.
const char *const kOutputProfiles[] = {
    "/usr/share/color/icc/sRGB.icc",
    "/usr/share/color/icc/LStar-RGB.icc",
    "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
    "/usr/share/color/icc/CineonLog_M.icc",
    "/usr/share/color/icc/ITULab.icc",
    "/usr/share/color/icc/LCMSLABI.ICM",
    "/usr/share/color/icc/LCMSXYZI.ICM",
    "/usr/share/color/icc/colord/sRGB.icc",
    "/usr/share/color/icc/colord/AdobeRGB1998.icc",
    "/usr/share/color/icc/colord/ProPhotoRGB.icc",
    "/usr/share/color/icc/colord/Rec709.icc",
    "/usr/share/color/icc/ghostscript/srgb.icc",
    "/usr/share/color/icc/ghostscript/a98.icc",
    "/usr/share/color/icc/ghostscript/default_cmyk.icc",
    "/usr/share/color/icc/ghostscript/default_rgb.icc",
    "/usr/share/color/icc/ghostscript/esrgb.icc",
    "/usr/share/color/icc/ghostscript/gray_to_k.icc",
    "/usr/share/color/icc/ghostscript/lab.icc",
    "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
    "/usr/share/color/icc/ghostscript/ps_rgb.icc",
    "/usr/share/color/icc/ghostscript/rommrgb.icc",
    "/usr/share/color/icc/ghostscript/scrgb.icc",
    QUILLAR_TEST_DATA "/profiles/fogra39l_ql.icc",
    QUILLAR_TEST_DATA "/profiles/fogra39l_xyz_ql.icc",
    QUILLAR_TEST_DATA "/postscript/crd_lut16_lab.icc",
    QUILLAR_TEST_DATA "/postscript/mab_cmyk_lab.icc",
    QUILLAR_TEST_DATA "/postscript/mba_rgb_xyz.icc",
    QUILLAR_TEST_DATA "/postscript/mba_rgb_xyz_grid.icc",
    QUILLAR_TEST_DATA "/postscript/mba_lab_curves.icc",
};

// --- the engine's PCS-to-device evaluation ------------------------------------

uint16_t to16(double v)
{
    v = v * 65535.0 + 0.5;
    return v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : (uint16_t)v;
}

// Device values (0..1) of a D50-relative XYZ through the profile's
// PCS-to-device conversion for the intent; false when there is none.
bool engineDevice(ICCProfile *profile, int intent, const double xyz[3], std::vector<double> *out)
{
    int used = intent, isMatrixTRC = 0, pcsIsLab = 0;
    float matrix[9];
    const void *trc[3] = {NULL, NULL, NULL};
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *ab = NULL, *ba = NULL;
    if (ICC_GetProfileConversion(profile, &used, 0, 1, &isMatrixTRC, matrix, trc, &pcsIsLab,
                                 &lut8, &lut16, &ab, &ba) != 0)
        return false;
    uint16_t xyz16[3], pcs[3];
    for (int c = 0; c < 3; c++) {
        double v = xyz[c] * 32768.0 + 0.5;
        xyz16[c] = v >= 65535.0 ? 65535 : (uint16_t)v;
    }
    const uint16_t d50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    if (pcsIsLab)
        icc_XYZ16ToLab16(xyz16, d50, pcs);
    else
        for (int c = 0; c < 3; c++)
            pcs[c] = xyz16[c];
    uint16_t device[16] = {0};
    int n = 3, rc = -1;
    if (isMatrixTRC) {
        for (int i = 0; i < 3; i++) {
            double v = 0.0;
            for (int j = 0; j < 3; j++)
                v += matrix[3 * i + j] * xyz[j];
            device[i] = icc_Apply_TRC_AllCurveTypes(to16(v < 0 ? 0 : v > 1 ? 1 : v), trc[i], 1);
        }
        rc = 0;
    } else if (lut8 != NULL) {
        n = lut8->outputs;
        rc = icc_EvalLut8_3toN(lut8, pcs, device, n, pcsIsLab, 1);
    } else if (lut16 != NULL) {
        n = lut16->outputs;
        rc = icc_EvalLut16_3toN(lut16, pcs, device, n, pcsIsLab, 1);
    } else if (ba != NULL) {
        n = ba->outputs;
        rc = icc_EvalLutBAFromLab16(ba, pcs, device, n, pcsIsLab, 1);
    }
    if (rc != 0)
        return false;
    out->clear();
    for (int c = 0; c < n; c++)
        out->push_back(device[c] / 65535.0);
    return true;
}

// --- the dictionary's stages run by Ghostscript --------------------------------

const char kRenderingProgram[] = R"(
60 dict begin
/entry { crd exch 2 copy known { get exch pop } { pop pop } ifelse } def
/mul3 { /mx exch def /vc exch def /vb exch def /va exch def
  0 1 2 { /i exch def va mx i get mul vb mx i 3 add get mul add vc mx i 6 add get mul add } for
} def
/clamp { 3 1 roll max min } def
/mpqr [ 1 0 0 0 1 0 0 0 1 ] /MatrixPQR entry def
/aug { aload pop 3 copy mpqr mul3 6 array astore } def
/ws [ 0.9642 1 0.8249 ] aug def
/bs [ 0 0 0 ] aug def
/wd crd /WhitePoint get aug def
/bd [ 0 0 0 ] /BlackPoint entry aug def
/tpqr [ {exch pop exch pop exch pop exch pop} dup dup ] /TransformPQR entry def
/rpqr [ 0 1 0 1 0 1 ] /RangePQR entry def
/mlmn [ 1 0 0 0 1 0 0 0 1 ] /MatrixLMN entry def
/elmn [ {} {} {} ] /EncodeLMN entry def
/rlmn [ 0 1 0 1 0 1 ] /RangeLMN entry def
/mabc [ 1 0 0 0 1 0 0 0 1 ] /MatrixABC entry def
/eabc [ {} {} {} ] /EncodeABC entry def
/rabc [ 0 1 0 1 0 1 ] /RangeABC entry def
/rt null /RenderTable entry def
/identity mpqr aload pop 1 eq exch 0 eq and exch 0 eq and exch 0 eq and exch 1 eq and
  exch 0 eq and exch 0 eq and exch 0 eq and exch 1 eq and def
/out { 30 string cvs print ( ) print } def
/stage { % v0 v1 v2 procs range -> w0 w1 w2
  /rg exch def /pr exch def 3 array astore /vv exch def
  0 1 2 { /i exch def vv i get pr i get exec rg i 2 mul get rg i 2 mul 1 add get clamp } for
} def
/axis { % value index -> cell fraction
  /ix exch def rabc ix 2 mul get sub rabc ix 2 mul 1 add get rabc ix 2 mul get sub div
  rt ix get 1 sub mul /ps exch def
  ps floor cvi dup rt ix get 2 sub gt { pop rt ix get 2 sub } if dup 0 lt { pop 0 } if
  dup ps exch sub
} def
/node { % corner index k -> byte of output k at the cell corner
  /kk exch def /cn exch def
  tb ia cn 0 get add get ib cn 1 get add nc mul ic cn 2 get add add mo mul kk add get
} def
/render { % A B C -> prints the device values (tetrahedral, as the engine)
  2 axis /fc exch def /ic exch def 1 axis /fb exch def /ib exch def 0 axis /fa exch def /ia exch def
  /nc rt 2 get def /tb rt 3 get def /mo rt 4 get def
  /fr [ fa fb fc ] def
  /order [ 0 1 2 ] def
  0 1 1 { pop 0 1 1 { /j exch def
    fr order j get get fr order j 1 add get get lt {
      /t order j get def order j order j 1 add get put order j 1 add t put } if
  } for } for
  0 1 mo 1 sub { /k exch def
    /cur [ 0 0 0 ] def
    /v0 cur k node def
    /acc v0 def
    0 1 2 { /s exch def
      /ax order s get def
      cur ax 1 put
      /v1 cur k node def
      /acc acc fr ax get v1 v0 sub mul add def
      /v0 v1 def
    } for
    acc 255 div rt 5 k add get exec out
  } for
} def
/evalCRD { % X Y Z -> prints the PQR check and the device values
  3 array astore /xyz exch def
  xyz aload pop mpqr mul3 3 array astore /pqr exch def
  /pqr2 [ 0 1 2 { /i exch def ws bs wd bd pqr i get rpqr i 2 mul get rpqr i 2 mul 1 add get
    clamp tpqr i get exec } for ] def
  % With a D50 source every TransformPQR gives the colour back unless the
  % dictionary is absolute; then MatrixPQR is the identity and PQR is XYZ.
  0 0 1 2 { /i exch def pqr2 i get pqr i get sub abs 2 copy lt { exch } if pop } for out
  identity { pqr2 } { xyz } ifelse aload pop
  mlmn mul3 elmn rlmn stage mabc mul3 eabc rabc stage
  rt null eq { 3 array astore { out } forall } { render } ifelse
  (\n) print
} def
)";

// Each line: the PQR check value, then the device values.
std::vector<std::vector<double>> runRendering(const std::string &dictionary,
                                              const std::vector<std::array<double, 3>> &xyz,
                                              std::string *err)
{
    std::string ps = "%!\n/crd " + dictionary + " def\n" + kRenderingProgram;
    char piece[96];
    for (const auto &c : xyz) {
        snprintf(piece, sizeof piece, "%.6f %.6f %.6f evalCRD\n", c[0], c[1], c[2]);
        ps += piece;
    }
    ps += "end\n";
    std::vector<std::vector<double>> lines;
    PsTestGsRun run = psTestRunGs(ps, "-dNODISPLAY");
    *err = run.err;
    if (run.status != 0 || !run.err.empty())
        return lines;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos)
            end = run.out.size();
        std::vector<double> values;
        const char *p = run.out.c_str() + start;
        const char *stop = run.out.c_str() + end;
        while (p < stop) {
            char *next;
            double v = strtod(p, &next);
            if (next == p || next > stop)
                break;
            values.push_back(v);
            p = next;
        }
        lines.push_back(values);
        start = end + 1;
    }
    return lines;
}

void xyzOfLab(const double lab[3], double xyz[3])
{
    const double white[3] = {0.9642, 1.0, 0.8249};
    double fy = (lab[0] + 16.0) / 116.0;
    double f[3] = {fy + lab[1] / 500.0, fy, fy - lab[2] / 200.0};
    for (int k = 0; k < 3; k++) {
        double t = f[k] > 6.0 / 29.0 ? f[k] * f[k] * f[k] : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) *
                                                                (f[k] - 4.0 / 29.0);
        xyz[k] = t * white[k];
    }
}

} // namespace

// The dictionaries of a lut16 CMYK printer profile with a Lab PCS, built from
// the profile's bytes by tests/data/postscript/make_crd_fixtures.py: the
// Lab encoding block, EncodeABC from the three input tables, a RenderTable
// of 4 outputs with 4 output procedures; for intent 3 the media white
// 0.9505 1.0000 1.0891 as BlackPoint and the identity MatrixPQR.
TEST(PSCrd, GoldenDictionaries)
{
    int rc;
    std::string i0 = crdOfFile(kFixtures + "crd_lut16_lab.icc", 0, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(i0, psTestReadFile(kFixtures + "crd_lut16_lab_i0.golden"));
    std::string i3 = crdOfFile(kFixtures + "crd_lut16_lab.icc", 3, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(i3, psTestReadFile(kFixtures + "crd_lut16_lab_i3.golden"));
    EXPECT_TRUE(contains(i3, "  /BlackPoint [0.95050 1.00000 1.08910]\n"));
    // Intent 1 falls back to the only table and writes what intent 0 writes.
    EXPECT_EQ(crdOfFile(kFixtures + "crd_lut16_lab.icc", 1, &rc), i0);
    EXPECT_EQ(rc, 0);
}

TEST(PSCrd, FailuresWriteNothing)
{
    OutSink *sink = OutSinkCreate(NULL, 0);
    ASSERT_EQ(OutSinkPrintf(sink, "%%!\n"), 3);
    const float white[3] = {0.9642f, 1.0f, 0.8249f};

    ICCProfile *lut16 = ICC_Open((kFixtures + "crd_lut16_lab.icc").c_str());
    ASSERT_NE(lut16, nullptr);
    EXPECT_EQ(ICC_WriteCRD(NULL, 0, 1, sink), -1);
    EXPECT_EQ(ICC_WriteCRD(lut16, 0, 1, NULL), -1);
    EXPECT_EQ(icc_WriteLutBToARendering(NULL, 1, white, sink), -1);

    // A lut with other than 3 or 4 outputs cannot become a render table.
    int index = ICC_LoadTag(lut16, ICC_SIG('B', '2', 'A', '0'));
    ASSERT_GE(index, 0);
    ICCLut16Type *table = (ICCLut16Type *)lut16->tagData[index];
    table->outputs = 5;
    EXPECT_EQ(ICC_WriteCRD(lut16, 0, 1, sink), -1);
    ICC_Close(&lut16);

    // An 'mBA ' table of another shape: B curves and grid without A curves.
    ICCProfile *grid = ICC_Open((kFixtures + "mba_rgb_xyz_grid.icc").c_str());
    ASSERT_NE(grid, nullptr);
    index = ICC_LoadTag(grid, ICC_SIG('B', '2', 'A', '0'));
    ASSERT_GE(index, 0);
    ICCLutABType *ba = (ICCLutABType *)grid->tagData[index];
    EXPECT_EQ(icc_WriteLutBToARendering(ba, 0, NULL, sink), -1);
    ba->offsetA = 0;
    EXPECT_EQ(icc_WriteLutBToARendering(ba, 0, white, sink), -1);
    EXPECT_EQ(ICC_WriteCRD(grid, 0, 1, sink), -1);
    ICC_Close(&grid);

    // A PDF-based Lab profile has no rendering dictionary.
    ICCProfile *pdfLab = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    pdfLab->pdfLab = (ICCPdfLab *)calloc(1, sizeof(ICCPdfLab));
    EXPECT_EQ(ICC_WriteCRD(pdfLab, 0, 1, sink), -1);
    ICC_Close(&pdfLab);

    // No PCS-to-device conversion: reported on the "ICC" channel.
    ICCProfile *gray = ICC_Open((kGs + "sgray.icc").c_str());
    ASSERT_NE(gray, nullptr);
    int level = icc_GetLogLevel();
    icc_SetLogLevel(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ICC_WriteCRD(gray, 0, 1, sink), -1);
    std::string log = testing::internal::GetCapturedStderr();
    icc_SetLogLevel(level);
    EXPECT_TRUE(contains(log, "<ICC> ICC_WriteCRD: Could not find BToAn.\n")) << log;
    ICC_Close(&gray);

    EXPECT_EQ(psTestSinkText(sink), "%!\n");
    OutSinkDestroy(&sink);
}

// A display profile: MatrixLMN, empty EncodeLMN, the inverse tone curves in
// EncodeABC and no RenderTable; the fixed MatrixPQR three to a line.
TEST(PSCrd, DisplayProfile)
{
    int rc;
    std::string text = crdOfFile(kGs + "srgb.icc", 0, &rc);
    ASSERT_EQ(rc, 0);
    const std::string head = "<<\n  /ColorRenderingType 1\n  /WhitePoint [0.9642 1.0000 0.8249]\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(contains(text, "  /MatrixPQR [ 0.8562 -0.8360  0.0357\n"
                               "               0.3372  1.8327 -0.0469\n"
                               "              -0.1934  0.0033  1.0112 ]\n"));
    EXPECT_TRUE(contains(text, "  /MatrixLMN [ "));
    EXPECT_TRUE(contains(text, "  /EncodeLMN [{} {} {}]\n  /RangeLMN [0.0 1.0 0.0 1.0 0.0 1.0]\n"
                               "  /EncodeABC [\n"));
    EXPECT_EQ(count(text, "    {dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse 255 mul\n("), 3);
    EXPECT_FALSE(contains(text, "/RenderTable"));
    EXPECT_FALSE(contains(text, "0.008856"));
    const std::string tail = "  ]\n  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0]\n>>\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The four shapes of 'mBA ' tables, with either PCS.
TEST(PSCrd, LutBToAShapes)
{
    struct {
        const char *file;
        int intent;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"mba_rgb_xyz.icc", 0, // all five elements, XYZ PCS
         {"  /RangeLMN [0.0 1.0 0.0 1.0 0.0 1.0]\n  /EncodeLMN [\n"
          "  { 32768 mul 65535 div  dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse  255 mul\n(",
          // e1 e4 e7 e2 e5 e8 e3 e6 e9 as stored: -0.1 and 1.4 are not exact
          "  /MatrixABC [ 1.20000 -0.30000 0.00000 -0.20000 1.30000 -0.10001 0.00000 0.00000 "
          "1.39999 ]\n",
          "  {0.02000 add dup 1 gt", "  /RenderTable [ 5 5 5 [\n   (", "  ]\n3\n  {255 mul ("},
         {"0.008856"}},
        {"mba_rgb_xyz.icc", 1, // B curves, matrix, M curves
         {" { 32768 mul 65535 div  dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse 255 mul\n(",
          "  /RangeABC [ -0.02000 0.98000 -0.00000 1.00000 -0.03000 0.97000 ]\n"},
         {"/RenderTable"}},
        {"mba_rgb_xyz.icc", 2, // B curves only
         {"  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0]\n  /EncodeABC [\n"
          "  { 32768 mul 65535 div  dup 1 gt"},
         {"/RenderTable", "/MatrixABC [ "}},
        {"mba_rgb_xyz_grid.icc", 0, // B curves, grid, A curves, XYZ PCS
         {"  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0 ]\n  /EncodeABC [\n",
          "  /RenderTable [ 5 5 5 [\n   ("},
         {"/EncodeLMN [\n  {"}},
        {"mab_cmyk_lab.icc", 0, // B curves, 8-bit grid, A curves, Lab PCS
         {"  /RangeABC [0.0 100.0 -128.0 127.99609375 -128.0 127.99609375]\n",
          "  /RenderTable [ 5 5 5 [\n", "  ]\n4\n"},
         {}},
        {"mab_cmyk_lab.icc", 1, // all five elements, Lab PCS
         {"  {116 mul 16 sub 100 div dup 0 lt", "  /RenderTable [ 5 5 5 [\n", "  ]\n4\n"},
         {"/MatrixABC [ "}},
        {"mba_lab_curves.icc", 0, // B curves only, Lab PCS
         {"  /EncodeABC [\n  { dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse  255 mul\n("},
         {"/RenderTable"}},
        {"mba_lab_curves.icc", 1, // B curves, matrix, M curves, Lab PCS
         {" { dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse 255 mul\n(",
          "  /MatrixABC [ 1.00000 0.00000 0.00000 0.00000 1.00000 0.00000 0.00000 0.00000 "
          "1.00000 ]\n"},
         {"/RenderTable"}},
    };
    for (const auto &c : cases) {
        int rc;
        std::string text = crdOfFile(kFixtures + c.file, c.intent, &rc);
        ASSERT_EQ(rc, 0) << c.file << " intent " << c.intent;
        for (const auto &piece : c.present)
            EXPECT_TRUE(contains(text, piece)) << c.file << " intent " << c.intent << ": "
                                               << piece;
        for (const auto &piece : c.absent)
            EXPECT_FALSE(contains(text, piece)) << c.file << " intent " << c.intent << ": "
                                                << piece;
        EXPECT_EQ(text.substr(text.size() - 3), ">>\n");
    }

    // The render table strings of the stored 5 x 5 x 5 x 3 byte grid.
    int rc;
    std::string text = crdOfFile(kFixtures + "mba_rgb_xyz_grid.icc", 0, &rc);
    ASSERT_EQ(rc, 0);
    size_t at = text.find("  /RenderTable [ 5 5 5 [\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(count(text.substr(at), ")\n"), 5 + 3);
}

// Every dictionary of every fixture profile and intent loads in Ghostscript.
TEST(PSCrd, GhostscriptLoadsEveryDictionary)
{
    if (!psTestHaveGs())
        GTEST_SKIP() << "no Ghostscript";
    int written = 0;
    for (const char *path : kOutputProfiles) {
        // One Ghostscript run per profile: each dictionary is set inside
        // "stopped", so that one failure cannot hide the others.
        std::string ps = "%!\n";
        for (int intent = 0; intent < 4; intent++) {
            int rc;
            std::string text = crdOfFile(path, intent, &rc);
            ASSERT_EQ(rc, 0) << path << " intent " << intent;
            ps += "{\n" + text + "setcolorrendering\n} stopped { (failed ) } { (loaded ) } ifelse"
                  " print " + std::to_string(intent) + " =\n";
            written++;
        }
        PsTestGsRun run = psTestRunGs(ps, "-dNODISPLAY");
        EXPECT_EQ(run.status, 0) << path << "\n" << run.err;
        EXPECT_EQ(run.err, "") << path;
        EXPECT_EQ(run.out, "loaded 0\nloaded 1\nloaded 2\nloaded 3\n") << path;
    }
    EXPECT_EQ(written, 4 * (int)(sizeof kOutputProfiles / sizeof kOutputProfiles[0]));
}

// The device values that the dictionary's stages give for 200 colours agree
// with the engine's evaluation of the same PCS-to-device table.
TEST(PSCrd, GhostscriptEvaluationMatchesEngine)
{
    if (!psTestHaveGs())
        GTEST_SKIP() << "no Ghostscript";
    std::mt19937 random(4321);
    std::uniform_real_distribution<double> lightness(20.0, 90.0), chroma(-40.0, 40.0);
    std::vector<std::array<double, 3>> colours;
    while (colours.size() < 200) {
        double lab[3] = {lightness(random), chroma(random), chroma(random)};
        std::array<double, 3> xyz;
        xyzOfLab(lab, xyz.data());
        colours.push_back(xyz);
    }

    struct {
        std::string path;
        int intent;
        double tolerance; // device units, 0..1
    } cases[] = {
        // Matrix and tone curves ('curv', 'para'): only the 256-sample
        // inverse curves stand between the two.
        {kGs + "srgb.icc", 0, 0.005},
        {"/usr/share/color/icc/colord/ProPhotoRGB.icc", 1, 0.005},
        // lut8 and lut16 tables: 8-bit render table entries and the L*
        // scale of the Lab encoding (L* / 100 against L16 / 65535).
        {kData + "/profiles/fogra39l_ql.icc", 0, 0.02},     // lut16, Lab PCS
        {kData + "/profiles/fogra39l_ql.icc", 1, 0.02},
        {kData + "/profiles/fogra39l_xyz_ql.icc", 1, 0.02}, // lut16, XYZ PCS
        {kGs + "default_cmyk.icc", 0, 0.02},                // lut8, Lab PCS
        {kGs + "ps_cmyk.icc", 0, 0.02},                     // lut16, XYZ PCS
        {kFixtures + "crd_lut16_lab.icc", 0, 0.02},
        // Absolute intent: XYZ scaled from the media white to D50 by the
        // TransformPQR of the dictionary, then the relative table.
        {kFixtures + "crd_lut16_lab.icc", 3, 0.02},
        {kData + "/profiles/fogra39l_ql.icc", 3, 0.02},
        // 'mBA ' tables: their steep synthetic curves (square roots) are
        // sampled at 256 points, and the all-element Lab form interpolates
        // a grid of pre-evaluated nodes.
        {kFixtures + "mab_cmyk_lab.icc", 0, 0.02},  // B, 8-bit grid, A; Lab
        {kFixtures + "mab_cmyk_lab.icc", 1, 0.06},  // all five; Lab
        {kFixtures + "mba_rgb_xyz.icc", 0, 0.06},   // all five; XYZ
        {kFixtures + "mba_rgb_xyz.icc", 1, 0.005},  // B, matrix, M; XYZ
        {kFixtures + "mba_rgb_xyz.icc", 2, 0.03},   // B only; XYZ
        {kFixtures + "mba_rgb_xyz_grid.icc", 0, 0.03}, // B, grid, A; XYZ
    };
    for (const auto &c : cases) {
        ICCProfile *profile = ICC_Open(c.path.c_str());
        ASSERT_NE(profile, nullptr) << c.path;
        int rc;
        std::string text = crd(profile, c.intent, &rc);
        ASSERT_EQ(rc, 0) << c.path;
        std::string err;
        std::vector<std::vector<double>> lines = runRendering(text, colours, &err);
        ASSERT_EQ(lines.size(), colours.size()) << c.path << "\n" << err;
        float white[3] = {0.9642f, 1.0f, 0.8249f};
        if (c.intent == 3) {
            ASSERT_EQ(icc_PSGetMediaWhite(profile, white), 0) << c.path;
        }
        const double d50[3] = {0.9642, 1.0, 0.8249};
        double worst = 0.0;
        for (size_t k = 0; k < colours.size(); k++) {
            double relative[3];
            for (int ch = 0; ch < 3; ch++)
                relative[ch] = colours[k][ch] * d50[ch] / white[ch];
            std::vector<double> expected;
            ASSERT_TRUE(engineDevice(profile, c.intent, relative, &expected));
            std::string line;
            for (double v : lines[k])
                line += std::to_string(v) + " ";
            ASSERT_EQ(lines[k].size(), expected.size() + 1) << c.path << ": " << line;
            if (c.intent != 3) {
                EXPECT_LT(lines[k][0], 1e-6) << c.path << ": TransformPQR moved a D50 colour";
            }
            for (size_t ch = 0; ch < expected.size(); ch++) {
                double d = fabs(lines[k][ch + 1] - expected[ch]);
                worst = d > worst ? d : worst;
                EXPECT_LT(d, c.tolerance)
                    << c.path << " intent " << c.intent << " XYZ " << colours[k][0] << " "
                    << colours[k][1] << " " << colours[k][2] << " channel " << ch << " gs "
                    << lines[k][ch + 1] << " engine " << expected[ch];
            }
        }
        printf("[ worst    ] %s intent %d: %.4f\n", c.path.c_str(), c.intent, worst);
        ICC_Close(&profile);
    }
}

// Little CMS's psicc writes the same kind of dictionary (type 1, a CIELAB
// encoding, a 33 x 33 x 33 RenderTable resampled from the whole transform).
// For lut profiles with a Lab PCS both agree on the white, the Lab
// MatrixABC and the number of device components; they differ in RangePQR,
// RangeLMN, MatrixPQR (Bradford there, the fixed von Kries matrix here),
// BlackPoint (psicc writes the profile's black point) and the table size
// (ours keeps the profile's own grid).
TEST(PSCrd, AgreesWithPsicc)
{
    if (access("/usr/bin/psicc", X_OK) != 0)
        GTEST_SKIP() << "no psicc";
    for (const std::string &path : {kData + "/profiles/fogra39l_ql.icc",
                                    kGs + "default_cmyk.icc", kFixtures + "crd_lut16_lab.icc"}) {
        std::string command = "/usr/bin/psicc -o " + path + " -t 1 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string lcms;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            lcms.append(buffer, n);
        pclose(pipe);
        ASSERT_TRUE(contains(lcms, "/ColorRenderingType 1")) << path;
        ASSERT_TRUE(contains(lcms, "/WhitePoint [0.964200 1.000000 0.824900]")) << path;
        ASSERT_TRUE(contains(lcms, "/MatrixABC [ 0 1 0 1 -1 1 0 0 -1 ]")) << path;
        ASSERT_TRUE(contains(lcms, "/RenderTable [ 33  33  33  [")) << path;

        int rc;
        std::string ours = crdOfFile(path, 1, &rc);
        ASSERT_EQ(rc, 0) << path;
        EXPECT_TRUE(contains(ours, "  /ColorRenderingType 1\n"));
        EXPECT_TRUE(contains(ours, "  /WhitePoint [0.9642 1.0000 0.8249]\n"));
        EXPECT_TRUE(contains(ours, "  /MatrixABC [\n     0  1  0\n     1 -1  1\n     0  0 -1 ]\n"));
        // Both render four device components.
        EXPECT_TRUE(contains(lcms, "]  4 {} bind dup dup dup ]")) << path;
        EXPECT_TRUE(contains(ours, "]\n4\n")) << path;
    }
}
