// Chains of profiles: building, checking, querying and evaluating them,
// with Little CMS as the independent reference for the colour results.

#include "engine/conversions/chain.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "conv_test_util.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/conversions/linkeval.h"

namespace {

using convtest::ChainPtr;
using convtest::kGhostscript;
using convtest::openData;
using convtest::ProfilePtr;

// The name is appended as it stands, so kGhostscript has to end in a path separator. A failed open
// is not reported here; the calling test asserts on the returned pointer before it uses it.
ProfilePtr openGs(const char *name)
{
    std::string path = std::string(kGhostscript) + name;
    return ProfilePtr(ICC_Open(path.c_str()));
}

// Builds a chain from profiles the caller keeps open. For n profiles, pairs and options hold n - 1
// entries, one per junction; an empty vector is passed on as a null pointer, the form used for a
// single profile. The vectors are copies, so intents that the library writes back are lost here. A
// test that needs to see them calls icc_createMultiConversion on its own array.
ChainPtr makeChain(std::vector<ICCProfile *> profiles, std::vector<ICCIntentPair> pairs,
                   std::vector<uint32_t> options)
{
    return ChainPtr(icc_createMultiConversion(profiles.data(), (uint32_t)profiles.size(),
                                              pairs.empty() ? nullptr : pairs.data(),
                                              options.empty() ? nullptr : options.data()));
}

// Little CMS: device colours of a profile to Lab (D50), relative intent.
struct LcmsToLab {
    // Null marks a step that failed. Tests assert on xform before calling the object, and the
    // destructor releases only what was really created.
    cmsHPROFILE profile = nullptr, lab = nullptr;
    cmsHTRANSFORM xform = nullptr;
    LcmsToLab(const std::string &path, cmsUInt32Number format)
    {
        profile = cmsOpenProfileFromFile(path.c_str(), "r");
        lab = cmsCreateLab4Profile(nullptr);
        // cmsFLAGS_NOOPTIMIZE keeps Little CMS from replacing the pipeline by a resampled table,
        // whose interpolation error would otherwise count against the chain under test.
        if (profile != nullptr && lab != nullptr)
            xform = cmsCreateTransform(profile, format, lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    }
    ~LcmsToLab()
    {
        if (xform)
            cmsDeleteTransform(xform);
        if (profile)
            cmsCloseProfile(profile);
        if (lab)
            cmsCloseProfile(lab);
    }
    // Converts one pixel. The format given to the constructor decides how many values are read:
    // three for TYPE_RGB_16, four for TYPE_CMYK_16. A 16-entry output buffer of the chain can
    // therefore be passed directly, and its tail is ignored. xform must not be null.
    cmsCIELab operator()(const uint16_t *device) const
    {
        cmsCIELab out{};
        cmsDoTransform(xform, device, &out, 1);
        return out;
    }
};

// Plain Euclidean distance in Lab, the CIE 1976 difference. A pair that differs by 3 in L* and 4
// in a* gives 5.
double dE76(const cmsCIELab &a, const cmsCIELab &b)
{
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) +
                     (a.b - b.b) * (a.b - b.b));
}

// A 16-bit Lab colour (version 2 encoding) as floats.
cmsCIELab labOf16(const uint16_t v[3])
{
    // In this encoding L* 100 is code 65280, hence 65280 / 100 = 652.8 codes per unit, and a* and
    // b* have 256 codes per unit with zero at 32768. So {32640, 32768, 35328} reads as L* 50, a*
    // 0, b* 10.
    return cmsCIELab{v[0] / 652.8, v[1] / 256.0 - 128.0, v[2] / 256.0 - 128.0};
}

// The log channel's output of one call, at level 1.
template <typename F>
std::string logOf(F f)
{
    // The level is a process-wide setting, so the old one is put back after the call and later
    // tests log as they did before.
    int saved = iccMulti_GetLogLevel();
    iccMulti_SetLogLevel(1);
    testing::internal::CaptureStderr();
    f();
    std::string text = testing::internal::GetCapturedStderr();
    iccMulti_SetLogLevel(saved);
    return text;
}

// ---------------------------------------------------------------------------
// Colour results against Little CMS

TEST(ChainAgainstLcms, RgbToCmykRelativeMatchesOnRandomColours)
{
    // Ink values are not compared directly, because different CMYK mixtures can print the same
    // colour. Both results go back to Lab through the same Little CMS transform, and the distance
    // between the two colours is the error.
    ProfilePtr rgb = openGs("srgb.icc"), cmyk = openGs("default_cmyk.icc");
    ASSERT_TRUE(rgb && cmyk);
    // Intent 1 on both sides is the ICC number for relative colorimetric, the same intent the
    // Little CMS transforms ask for. With another intent here the two sides would answer different
    // questions.
    ChainPtr chain = makeChain({rgb.get(), cmyk.get()}, {{1, 1}}, {0});
    ASSERT_TRUE(chain);
    EXPECT_EQ(icc_getMultiConversionKind(chain.get()), CHAIN_KIND_GRID3);

    std::string rgbPath = std::string(kGhostscript) + "srgb.icc";
    std::string cmykPath = std::string(kGhostscript) + "default_cmyk.icc";
    cmsHPROFILE lr = cmsOpenProfileFromFile(rgbPath.c_str(), "r");
    cmsHPROFILE lc = cmsOpenProfileFromFile(cmykPath.c_str(), "r");
    ASSERT_TRUE(lr && lc);
    cmsHTRANSFORM forward = cmsCreateTransform(lr, TYPE_RGB_16, lc, TYPE_CMYK_16,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(forward);
    LcmsToLab back(cmykPath, TYPE_CMYK_16);
    ASSERT_TRUE(back.xform);

    // A fixed seed repeats the same colours on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> value(0, 65535);
    std::vector<double> errors;
    for (int i = 0; i < 4000; i++) {
        uint16_t in[3] = {(uint16_t)value(rng), (uint16_t)value(rng), (uint16_t)value(rng)};
        uint16_t ours[16] = {0}, theirs[4] = {0};
        ASSERT_EQ(icc_evalMultiConversion(chain.get(), in, ours, 1, 1, nullptr), 0);
        cmsDoTransform(forward, in, theirs, 1);
        errors.push_back(dE76(back(ours), back(theirs)));
    }
    cmsDeleteTransform(forward);
    cmsCloseProfile(lr);
    cmsCloseProfile(lc);

    // With 4000 sorted errors the median is entry 2000 and the 99th percentile entry 3960. The 39
    // values above that one are printed through the maximum but have no limit, so a few isolated
    // outliers do not fail the test.
    std::sort(errors.begin(), errors.end());
    double median = errors[errors.size() / 2];
    double p99 = errors[errors.size() * 99 / 100];
    std::printf("sRGB -> default_cmyk relative: median dE76 %.3f, p99 %.3f, max %.3f\n", median,
                p99, errors.back());
    EXPECT_LE(median, 0.5);
    EXPECT_LE(p99, 2.0);
}

// ---------------------------------------------------------------------------
// Black handling

TEST(ChainBlack, PreservationSendsBlackInkAloneAndKeepsItsLightness)
{
    // Two chains differ only in the preservation option. The one without it supplies the ordinary
    // four-ink answer whose lightness black alone has to reproduce.
    ProfilePtr src = openGs("default_cmyk.icc");
    ProfilePtr dst = openData("profiles/fogra39l_ql.icc");
    ASSERT_TRUE(src && dst);
    ChainPtr plain = makeChain({src.get(), dst.get()}, {{1, 1}}, {0});
    ChainPtr keep = makeChain({src.get(), dst.get()}, {{1, 1}}, {CHAIN_OPT_PRESERVE_BLACK});
    ASSERT_TRUE(plain && keep);
    // These records on the destination link are checked before any evaluation, so a missing one
    // shows up here and not as a puzzling ink value further down.
    ASSERT_TRUE(keep->links[1]->grayMapValid);
    ASSERT_TRUE(keep->links[1]->neutral.valid);
    LcmsToLab dstLab(std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc", TYPE_CMYK_16);
    ASSERT_TRUE(dstLab.xform);

    // Black at about 10, 30, 50, 70, 90 and 100 percent of the 16-bit range; 19661 / 65535, for
    // example, is 0.30. The trace adds the value to a failure message.
    for (int k : {6554, 19661, 32768, 45875, 58982, 65535}) {
        SCOPED_TRACE(k);
        uint16_t in[4] = {0, 0, 0, (uint16_t)k};
        uint16_t ordinary[16] = {0}, kept[16] = {0};
        icc_evalMultiConversion(plain.get(), in, ordinary, 1, 1, nullptr);
        icc_evalMultiConversion(keep.get(), in, kept, 1, 1, nullptr);
        EXPECT_EQ(kept[0], 0);
        EXPECT_EQ(kept[1], 0);
        EXPECT_EQ(kept[2], 0);
        EXPECT_GT(kept[3], 0);
        // Black alone reproduces the lightness of the ordinary result.
        uint16_t kOnly[4] = {0, 0, 0, kept[3]};
        // Only L* is compared, with a tolerance of one unit. A single ink cannot be expected to
        // repeat the a* and b* of the ordinary mixture as well.
        EXPECT_NEAR(dstLab(kOnly).L, dstLab(ordinary).L, 1.0);
    }
    // A colour with ink besides black takes the ordinary path.
    uint16_t mixed[4] = {10, 0, 0, 40000};
    // Ten codes of cyan, about 0.015 percent, are enough to leave the black-only path. The
    // comparison is exact: such a colour must come out as if the option had not been set.
    uint16_t a[16] = {0}, b[16] = {0};
    icc_evalMultiConversion(plain.get(), mixed, a, 1, 1, nullptr);
    icc_evalMultiConversion(keep.get(), mixed, b, 1, 1, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(a, a + 4), std::vector<uint16_t>(b, b + 4));
}

TEST(ChainBlack, PreservationWithCurvesLeftToTheCaller)
{
    // The same chain with input and output curves applied outside the
    // evaluator gives the same black-only answer.
    ProfilePtr src = openGs("default_cmyk.icc");
    ProfilePtr dst = openData("profiles/fogra39l_ql.icc");
    ASSERT_TRUE(src && dst);
    ChainPtr keep = makeChain({src.get(), dst.get()}, {{1, 1}}, {CHAIN_OPT_PRESERVE_BLACK});
    ASSERT_TRUE(keep);
    // The caller does the work of the two curve stages here: input curves, then the evaluator with
    // both stages switched off, then output curves. The evaluator therefore has to recognise black
    // alone from values that are already curved.
    const ICCMultiConversion *c = keep.get();
    uint16_t in[4] = {0, 0, 0, 30000}, curved[4];
    // The curves of the channels lie one after another in a single array, so channel k starts at k
    // times the curve size.
    for (int k = 0; k < 4; k++)
        curved[k] = icc_Interp1D16(in[k], c->inCurves + k * c->inCurveSize, c->inCurveSize, 0);
    uint16_t out[16] = {0};
    icc_evalMultiConversion(c, curved, out, 0, 0, nullptr);
    for (int k = 0; k < 4; k++)
        out[k] = icc_Interp1D16(out[k], c->outCurves + k * c->outCurveSize, c->outCurveSize, 0);
    uint16_t direct[16] = {0};
    icc_evalMultiConversion(c, in, direct, 1, 1, nullptr);
    // The coloured inks may miss zero by one code and black may differ by 300 codes, about 0.5
    // percent, because the split path rounds to 16 bits between the stages. An exact comparison
    // would be too strict.
    EXPECT_LE(out[0], 1);
    EXPECT_LE(out[1], 1);
    EXPECT_LE(out[2], 1);
    EXPECT_NEAR(out[3], direct[3], 300);
}

// Covers a three-channel source and a CMYK source, the second with intent 0, so the rule is tested
// for more than one kind of input and more than one intent.
TEST(ChainBlack, BlackOnlyOutputHasNoColouredInk)
{
    ProfilePtr rgb = openGs("srgb.icc"), src = openGs("default_cmyk.icc");
    ProfilePtr dst = openData("profiles/fogra39l_ql.icc");
    ASSERT_TRUE(rgb && src && dst);
    ChainPtr fromRgb = makeChain({rgb.get(), dst.get()}, {{1, 1}}, {CHAIN_OPT_BLACK_ONLY});
    ChainPtr fromCmyk = makeChain({src.get(), dst.get()}, {{0, 0}}, {CHAIN_OPT_BLACK_ONLY});
    ASSERT_TRUE(fromRgb && fromCmyk);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 65535);
    for (int i = 0; i < 300; i++) {
        // One buffer serves both chains: the RGB chain takes its first three values and the CMYK
        // chain takes all four.
        uint16_t in[4] = {(uint16_t)value(rng), (uint16_t)value(rng), (uint16_t)value(rng),
                          (uint16_t)value(rng)};
        uint16_t a[16] = {0}, b[16] = {0};
        icc_evalMultiConversion(fromRgb.get(), in, a, 1, 1, nullptr);
        icc_evalMultiConversion(fromCmyk.get(), in, b, 1, 1, nullptr);
        // The OR of the three inks is zero only when each of them is zero, so a single assertion
        // covers cyan, magenta and yellow.
        ASSERT_EQ(a[0] | a[1] | a[2], 0) << i;
        ASSERT_EQ(b[0] | b[1] | b[2], 0) << i;
    }
    // Black follows lightness: white takes no black, darker grays more.
    uint16_t previous = 0;
    // The step gives nine grays, 65535, 57344 and so on down to 7; zero itself is not reached. The
    // counter is an int because a uint16_t would wrap below zero and the loop would not end.
    for (int v = 65535; v >= 0; v -= 8191) {
        uint16_t in[3] = {(uint16_t)v, (uint16_t)v, (uint16_t)v}, out[16] = {0};
        icc_evalMultiConversion(fromRgb.get(), in, out, 1, 1, nullptr);
        if (v == 65535) {
            EXPECT_LT(out[3], 700);
        }
        // Equal values are allowed, so black may stay flat between neighbouring grays but may not
        // drop as the gray gets darker.
        EXPECT_GE(out[3], previous) << v;
        previous = out[3];
    }
    // After the loop, previous holds the black of the darkest gray, v = 7, which has to be above
    // roughly 91 percent.
    EXPECT_GT(previous, 60000);
}

// The darkest colour of a CMYK profile on the ramp C = M = Y = v with full
// K, as Little CMS evaluates it (relative colorimetric): its device value
// and its Lab.
struct RampBlack {
    // The start values are full K alone with the lightness of paper, so the first ramp colour
    // darker than L* 100 replaces them.
    uint16_t device[4] = {0, 0, 0, 65535};
    cmsCIELab lab{100.0, 0.0, 0.0};
};

RampBlack darkestOnRamp(const LcmsToLab &toLab)
{
    RampBlack best;
    // Since 65535 = 255 * 257, this visits the 256 levels of an 8-bit scale, both ends included.
    for (int v = 0; v <= 65535; v += 257) {
        const uint16_t d[4] = {(uint16_t)v, (uint16_t)v, (uint16_t)v, 65535};
        const cmsCIELab lab = toLab(d);
        // The strict comparison keeps the first of several equally dark colours, which is the one
        // with the least coloured ink.
        if (lab.L < best.lab.L) {
            std::copy(d, d + 4, best.device);
            best.lab = lab;
        }
    }
    return best;
}

// The black a CMYK destination really prints: its darkest ramp colour sent
// through its own PCS-to-device table and read back (Little CMS, relative
// colorimetric).
cmsCIELab printedBlack(const std::string &path, const LcmsToLab &toLab, const cmsCIELab &darkest)
{
    // If a profile or the transform cannot be created, the result stays at L* 100. That is far
    // from any black, so the caller's comparison with the scaled colour fails and does not pass by
    // accident.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE dst = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHTRANSFORM back = lab && dst ? cmsCreateTransform(lab, TYPE_Lab_DBL, dst, TYPE_CMYK_16,
                                                         INTENT_RELATIVE_COLORIMETRIC,
                                                         cmsFLAGS_NOOPTIMIZE)
                                    : nullptr;
    cmsCIELab result{100.0, 0.0, 0.0};
    if (back != nullptr) {
        uint16_t device[4];
        // The darkest Lab goes through the destination's Lab-to-device direction first, and the
        // ink it yields is then measured by toLab. The profile's own separation can limit the ink
        // on the way, so the result may be lighter than the colour that went in.
        cmsDoTransform(back, &darkest, device, 1);
        result = toLab(device);
        cmsDeleteTransform(back);
    }
    if (dst)
        cmsCloseProfile(dst);
    if (lab)
        cmsCloseProfile(lab);
    return result;
}

// The working quantities of black-point scaling: the appearance model's J
// (D50 white) and the luminance Y.
double jOf(const cmsCIELab &c)
{
    // The same D50 white serves both conversions. XYZ is relative to it, and J is the first
    // component of the result.
    const float d50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
    const float lab[3] = {(float)c.L, (float)c.a, (float)c.b};
    float xyz[3], jab[3];
    icc_LabToXYZ(lab, d50, xyz);
    icc_XYZToCamJab(xyz, d50, jab);
    return jab[0];
}

double yOf(const cmsCIELab &c)
{
    // The usual inverse of L*: above 8 the cube of (L + 16) / 116, below that a straight line. L*
    // 50 gives 0.569 cubed, about 0.184. At L* 8 both branches give about 0.00886, so the function
    // has no jump where dark colours switch from one to the other.
    const double f = (c.L + 16.0) / 116.0;
    return c.L > 8.0 ? f * f * f : c.L / 903.3;
}

// Black-point scaling through a whole chain: the source's darkest colour
// reaches the junction as the black the destination prints, in the working
// quantity of the scaling (within 0.5 of J, about 330 codes of the 16-bit J
// scale, or 0.001 of Y, 33 codes of u1Fixed15); the same chain without the
// scaling carries the source's own black. The blacks are measured with
// Little CMS; the printed black is the round trip through the destination's
// tables, well above the darkest colour its ramp reaches.
TEST(ChainBlack, ScaledSourceBlackLandsOnTheDestinationBlack)
{
    const std::string fogra39 = std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc";
    const std::string fogra28 = std::string(QUILLAR_TEST_DATA) + "/emulation/fogra28l_ql.icc";
    // The same two profiles are used in both directions, so the source black has to be moved up in
    // some cases and down in another. Only the first case goes without the force bit.
    struct Case {
        const char *what;
        std::string src, dst;
        uint32_t option;
    } cases[] = {
        {"appearance J, source darker", fogra39, fogra28, CHAIN_OPT_BLACK_SCALE},
        {"appearance J forced, source lighter", fogra28, fogra39,
         CHAIN_OPT_BLACK_SCALE | CHAIN_OPT_BLACK_SCALE_FORCE},
        {"Y forced, source darker", fogra39, fogra28,
         CHAIN_OPT_BLACK_SCALE | CHAIN_OPT_BLACK_SCALE_Y | CHAIN_OPT_BLACK_SCALE_FORCE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool useY = (c.option & CHAIN_OPT_BLACK_SCALE_Y) != 0;
        // Chooses the quantity that this case's scaling works in. Blacks that agree in J need not
        // agree equally well in Y, so each case is measured with its own yardstick and its own
        // tolerance.
        auto measure = [useY](const cmsCIELab &lab) { return useY ? yOf(lab) : jOf(lab); };
        const double tolerance = useY ? 0.001 : 0.5;

        ProfilePtr src(ICC_Open(c.src.c_str())), dst(ICC_Open(c.dst.c_str()));
        ASSERT_TRUE(src && dst);
        ChainPtr plain = makeChain({src.get(), dst.get()}, {{1, 1}}, {0});
        ChainPtr scaled = makeChain({src.get(), dst.get()}, {{1, 1}}, {c.option});
        ASSERT_TRUE(plain && scaled);
        ASSERT_EQ(scaled->bpc[0].valid, 1);
        EXPECT_EQ(scaled->bpc[0].useY, useY ? 1 : 0);
        // The landing point below assumes the full amount. With a smaller one the source black
        // would stop short of the printed black, and the comparison would fail for a reason
        // outside this test.
        ASSERT_EQ(scaled->compensationAmount, 1.0f) << "no compensation file in the data folder";

        LcmsToLab srcLab(c.src, TYPE_CMYK_16), dstLab(c.dst, TYPE_CMYK_16);
        ASSERT_TRUE(srcLab.xform && dstLab.xform);
        // One darkest colour is found for each profile. The source's device value is what gets
        // evaluated; the destination's Lab is what goes on to the round trip.
        const RampBlack from = darkestOnRamp(srcLab), darkest = darkestOnRamp(dstLab);
        // Not the plain K: the destination's black is its round trip alone.
        ASSERT_NE(darkest.device[0], 0);
        const cmsCIELab printed = printedBlack(c.dst, dstLab, darkest.lab);
        // Three tolerances apart means that no single colour can satisfy both comparisons below,
        // each of which allows one. For J that is a gap of more than 1.5, for Y more than 0.003.
        // Without it, a scaling that did nothing could pass.
        ASSERT_GT(std::fabs(measure(from.lab) - measure(printed)), 3 * tolerance)
            << "the blacks must differ";
        // Likewise, the destination's ramp minimum and its printed black must be distinguishable,
        // or the test could not tell which of the two the scaling aims at.
        ASSERT_GT(std::fabs(measure(darkest.lab) - measure(printed)), 3 * tolerance)
            << "the round trip must matter";

        // The last argument receives the PCS colour at the junction. It is read here because the
        // question is where scaling puts the black, before the destination's tables turn it into
        // ink.
        uint16_t pcsPlain[3], pcsScaled[3], out[16] = {0};
        icc_evalMultiConversion(plain.get(), from.device, out, 1, 1, pcsPlain);
        icc_evalMultiConversion(scaled.get(), from.device, out, 1, 1, pcsScaled);
        EXPECT_NEAR(measure(labOf16(pcsPlain)), measure(from.lab), tolerance);
        EXPECT_NEAR(measure(labOf16(pcsScaled)), measure(printed), tolerance);
        // The paper stays where it is.
        const uint16_t paper[4] = {0, 0, 0, 0};
        uint16_t pcsPaperPlain[3], pcsPaperScaled[3];
        icc_evalMultiConversion(plain.get(), paper, out, 1, 1, pcsPaperPlain);
        icc_evalMultiConversion(scaled.get(), paper, out, 1, 1, pcsPaperScaled);
        // Black moves but white must not. The limit of 150 codes on the first PCS value is about
        // 0.23 of L*.
        EXPECT_NEAR(pcsPaperScaled[0], pcsPaperPlain[0], 150);
    }
}

// The chain records the device black of its first profile and of its output
// side (a device link's by its output space), and reports them.
TEST(ChainBlack, DeviceBlacksOfBothEnds)
{
    ProfilePtr rgb = openGs("srgb.icc"), cmyk = openGs("default_cmyk.icc");
    ProfilePtr gray2 = openGs("sgray.icc"), gray4 = openGs("ps_gray.icc"), lab = openGs("lab.icc");
    ProfilePtr link = openData("links/rgb_cmyk_lut16.icc");
    ASSERT_TRUE(rgb && cmyk && gray2 && gray4 && lab && link);
    // Minus one lies outside the 16-bit range, so it cannot be mistaken for a real device value in
    // the lists below.
    const int none = -1;
    struct Case {
        const char *what;
        std::vector<ICCProfile *> profiles;
        std::vector<int> in, out; // {none}: not known
    } cases[] = {
        {"RGB to CMYK", {rgb.get(), cmyk.get()}, {0, 0, 0}, {0, 0, 0, 65535}},
        {"CMYK to version 2 gray with a rising curve", {cmyk.get(), gray2.get()},
         {0, 0, 0, 65535}, {0}},
        {"RGB to version 4 gray", {rgb.get(), gray4.get()}, {0, 0, 0}, {65535}},
        {"RGB to CMYK device link", {link.get()}, {0, 0, 0}, {0, 0, 0, 65535}},
        {"RGB to Lab", {rgb.get(), lab.get()}, {0, 0, 0}, {none}},
        {"Lab to RGB", {lab.get(), rgb.get()}, {none}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One junction fewer than profiles. For the lone device link both lists are therefore
        // empty, and makeChain passes null pointers.
        std::vector<ICCIntentPair> pairs(c.profiles.size() - 1, ICCIntentPair{1, 1});
        std::vector<uint32_t> words(c.profiles.size() - 1, 0u);
        ChainPtr chain = makeChain(c.profiles, pairs, words);
        ASSERT_TRUE(chain);
        // Pairs what one end should report with its flag and its getter, so input and output go
        // through the same checks. The reference points into the case of the current loop pass and
        // is not kept longer.
        struct End {
            const std::vector<int> &want;
            uint32_t flag;
            int (*get)(const ICCMultiConversion *, uint16_t *);
        } ends[] = {{c.in, CHAIN_FLAG_IN_BLACK, icc_getMultiConversionInputBlack},
                    {c.out, CHAIN_FLAG_OUT_BLACK, icc_getMultiConversionOutputBlack}};
        for (const End &e : ends) {
            uint16_t got[16];
            // The fill value is neither 0 nor 65535, the two values a black takes in these cases,
            // so an entry that was not written is noticed.
            std::fill(got, got + 16, 0x5A5A);
            if (e.want[0] == none) {
                // An unknown black has to be reported in both ways: the flag is clear and the
                // getter returns -1. A known one sets the flag and the getter returns 0.
                EXPECT_EQ(chain->flags & e.flag, 0u);
                EXPECT_EQ(e.get(chain.get(), got), -1);
                continue;
            }
            EXPECT_EQ(chain->flags & e.flag, e.flag);
            ASSERT_EQ(e.get(chain.get(), got), 0);
            for (size_t k = 0; k < e.want.size(); k++)
                EXPECT_EQ(got[k], e.want[k]) << "channel " << k;
            // The entry just past the last channel must keep its fill value. For RGB that is
            // got[3], which shows that the getter wrote three values and no more.
            EXPECT_EQ(got[e.want.size()], 0x5A5A) << "one value per channel";
        }
    }
}

// ---------------------------------------------------------------------------
// Refused and inconsistent chains

TEST(ChainRefusals, InvalidChainsGiveNullWithTheirMessage)
{
    ProfilePtr rgb = openGs("srgb.icc"), cmyk = openGs("default_cmyk.icc");
    ProfilePtr link = openData("links/rgb_cmyk_lut16.icc");
    ASSERT_TRUE(rgb && cmyk && link);

    // A link's CMYK output cannot feed an RGB profile.
    std::string text = logOf([&] {
        // The null result is checked inside the captured call, while the text is examined
        // afterwards, once the capture has ended.
        EXPECT_FALSE(makeChain({link.get(), rgb.get()}, {{1, 1}}, {0}));
    });
    EXPECT_NE(text.find("<ICCMULTI> Invalid multi-ICC conversion instance.\n"), std::string::npos)
        << text;

    // The option-string form refuses the same chain silently.
    text = logOf([&] {
        ICCProfile *list[2] = {link.get(), rgb.get()};
        ICCIntentPair pairs[1] = {{1, 1}};
        // No option strings and a count of zero are accepted as such, so the null result comes
        // from the chain itself and not from its arguments.
        EXPECT_EQ(icc_createMultiConversionWithOptions(nullptr, 0, 0, list, 2, pairs, nullptr),
                  nullptr);
    });
    EXPECT_EQ(text.find("Invalid multi-ICC"), std::string::npos) << text;

    // One ordinary profile yields no record (no intents are passed).
    text = logOf([&] { EXPECT_FALSE(makeChain({rgb.get()}, {}, {})); });
    EXPECT_NE(text.find("<ICCMULTI> icc_getColorConversionFromProfile: Failed to get "
                        "ICCColorConversion\n"),
              std::string::npos)
        << text;

    // Missing arguments.
    ICCProfile *two[2] = {rgb.get(), cmyk.get()};
    ICCIntentPair pairs[1] = {{1, 1}};
    uint32_t words[1] = {0};
    // Each call leaves out one argument and keeps the others valid, so a null result can be traced
    // to that one argument. Two profiles need both intents and option words.
    EXPECT_EQ(icc_createMultiConversion(nullptr, 2, pairs, words), nullptr);
    EXPECT_EQ(icc_createMultiConversion(two, 2, nullptr, words), nullptr);
    EXPECT_EQ(icc_createMultiConversion(two, 2, pairs, nullptr), nullptr);
    // A null string array is refused when its count is not zero. With a count of zero, as in the
    // calls around this one, it is fine.
    EXPECT_EQ(icc_createMultiConversionWithOptions(nullptr, 1, 0, two, 2, pairs, nullptr),
              nullptr);

    // Gamut fixing is no refusal: a CMYK-to-printer chain gets its record.
    for (uint32_t option : {CHAIN_OPT_GAMUT_FIX, CHAIN_OPT_GAMUT_FIX_BLACKMAP}) {
        ProfilePtr dst = openData("profiles/fogra39l_ql.icc");
        ICCProfile *cc[2] = {cmyk.get(), dst.get()};
        text = logOf([&] {
            // This is a raw pointer that the lambda owns, and it is released before the lambda
            // returns. The profiles in cc stay open until after that.
            ICCMultiConversion *fixed =
                icc_createMultiConversionWithOptions(nullptr, 0, option, cc, 2, pairs, nullptr);
            EXPECT_NE(fixed, nullptr);
            if (fixed != nullptr) {
                EXPECT_NE(fixed->gamutFix, nullptr);
            }
            icc_freeMultiConversion(&fixed);
        });
        EXPECT_EQ(text.find("gamut fixing"), std::string::npos) << text;
    }
}

// ---------------------------------------------------------------------------
// Building: intents, records and queries

TEST(ChainBuild, AbsoluteIntentWithoutMediaWhiteComesBackRelative)
{
    using namespace convtest;
    Lut table = identityLut(3, 3, 2, false);
    // A tiny RGB input table with two intents and no 'wtpt'.
    Header h;
    // Profile signatures are four characters long, so the colour space needs its trailing space.
    h.deviceClass = "scnr";
    h.colorSpace = "RGB ";
    // ICC profiles keep no separate table for the absolute intent: it is derived from the relative
    // one, A2B1, and the media white. Without that white only the relative result can be had,
    // which is why the intent falls back to 1.
    std::vector<uint8_t> image =
        makeProfile(h, {{"A2B0", lut16Tag(table)}, {"A2B1", lut16Tag(table)}});
    ProfilePtr noWhite = openImage(image);
    ProfilePtr rgb = openGs("srgb.icc");
    ASSERT_TRUE(noWhite && rgb);

    // The library is called directly because it rewrites pairs. Through makeChain the change would
    // land in a temporary copy and could not be checked.
    ICCProfile *list[2] = {noWhite.get(), rgb.get()};
    ICCIntentPair pairs[1] = {{3, 3}};
    uint32_t words[1] = {0};
    ChainPtr chain(icc_createMultiConversion(list, 2, pairs, words));
    ASSERT_TRUE(chain);
    EXPECT_EQ(pairs[0].intentIn, 1);  // the caller sees the intent used
    EXPECT_EQ(pairs[0].intentOut, 3); // sRGB has its media white
    EXPECT_EQ(chain->intents[0].intentIn, 3); // the chain keeps what was asked
    EXPECT_EQ(chain->links[1]->reverse.intent, 3); // matrix/TRC keeps absolute
    EXPECT_TRUE(chain->adaptation[0].valid);
}

TEST(ChainBuild, QueriesAndFree)
{
    ProfilePtr rgb = openGs("srgb.icc"), cmyk = openGs("default_cmyk.icc");
    ProfilePtr dst = openData("profiles/fogra39l_ql.icc");
    ASSERT_TRUE(rgb && cmyk && dst);

    // The same handle may stand at both ends of a chain. Here it gives the plain matrix and curve
    // case, which needs no grid.
    ChainPtr rgbRgb = makeChain({rgb.get(), rgb.get()}, {{0, 0}}, {0});
    ASSERT_TRUE(rgbRgb);
    EXPECT_EQ(icc_isMatrixShaperChain(rgbRgb.get()), 1);
    EXPECT_EQ(icc_getMultiConversionKind(rgbRgb.get()), CHAIN_KIND_MATRIX_SHAPER);
    EXPECT_EQ(rgbRgb->outCurveSize, 4096);

    ChainPtr cc = makeChain({cmyk.get(), dst.get()}, {{1, 1}}, {0});
    ASSERT_TRUE(cc);
    EXPECT_EQ(icc_isMatrixShaperChain(cc.get()), 0);
    EXPECT_EQ(icc_getMultiConversionKind(cc.get()), CHAIN_KIND_GRID4);
    EXPECT_EQ(icc_getMultiConversionInputSpace(cc.get()), ICC_SIG('C', 'M', 'Y', 'K'));
    EXPECT_EQ(icc_getMultiConversionOutputSpace(cc.get()), ICC_SIG('C', 'M', 'Y', 'K'));
    EXPECT_EQ(icc_getMultiConversionInputSpace(nullptr), (uint32_t)-1);
    EXPECT_EQ(icc_isValidMultiConversion(cc.get()), 1);
    EXPECT_EQ(icc_isValidMultiConversion(nullptr), 0);

    // Grid points for a four-channel chain, not from the first table.
    struct {
        // A request of 0 takes the default of 11 and 17 is used as given. Both 30, which is too
        // large, and 1, which is too small for a grid, end at 24.
        int requested, expected;
    } grids[] = {{0, 11}, {17, 17}, {30, 24}, {1, 24}};
    for (auto g : grids)
        EXPECT_EQ(icc_chooseGridPoints(g.requested, cc.get(), 0), g.expected) << g.requested;
    // From the first table: the lut16's own grid.
    int own = cc->links[0]->forward.lut16 != nullptr ? cc->links[0]->forward.lut16->gridPoints
              : cc->links[0]->forward.lut8 != nullptr ? cc->links[0]->forward.lut8->gridPoints
                                                      : -1;
    // The value is -1 when the first link has neither a 16-bit nor an 8-bit table. The assertion
    // stops there, before the minimum below would be taken over a meaningless size.
    ASSERT_GT(own, 1);
    // Asking for the first table's grid does not lift the default limit: a table with 9 points
    // would give 9, one with 17 would give 11.
    EXPECT_EQ(icc_chooseGridPoints(0, cc.get(), 1), std::min({own, 11}));

    // The curves: the channel count must match.
    std::vector<uint16_t> curves(4 * 16);
    // The buffer holds 4 channels of 16 entries each. Three channels would fit in it too, so the
    // refusal that follows comes from the mismatch with the chain and not from a lack of room.
    EXPECT_EQ(icc_getMultiConversionInputCurves(cc.get(), 4, curves.data(), 16), 0);
    EXPECT_EQ(icc_getMultiConversionInputCurves(cc.get(), 3, curves.data(), 16), -1);
    EXPECT_EQ(icc_getMultiConversionOutputCurves(cc.get(), 4, curves.data(), 16), 0);
    EXPECT_EQ(icc_getMultiConversionOutputCurves(nullptr, 4, curves.data(), 16), -1);

    // Device blacks (their cases: ChainBlack.DeviceBlacksOfBothEnds).
    uint16_t black[16] = {0};
    ASSERT_EQ(icc_getMultiConversionOutputBlack(cc.get(), black), 0);
    EXPECT_EQ(std::vector<uint16_t>(black, black + 4), std::vector<uint16_t>({0, 0, 0, 65535}));
    EXPECT_EQ(icc_getMultiConversionInputBlack(nullptr, black), -1);
    EXPECT_EQ(icc_getMultiConversionOutputBlack(nullptr, black), -1);

    // Black-point scaling builds its record at the junction; evaluation
    // then darkens the source black towards the destination's.
    ChainPtr scaled = makeChain({cmyk.get(), dst.get()}, {{1, 1}}, {CHAIN_OPT_BLACK_SCALE});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->bpc[0].valid, 1);
    // Full ink in all four channels is a very dark source colour, where scaling has a visible
    // effect. This only asks that the PCS lightness moves; where it lands is measured in
    // ChainBlack.ScaledSourceBlackLandsOnTheDestinationBlack.
    uint16_t rich[4] = {65535, 65535, 65535, 65535}, p1[3], p2[3], o[16];
    icc_evalMultiConversion(cc.get(), rich, o, 1, 1, p1);
    icc_evalMultiConversion(scaled.get(), rich, o, 1, 1, p2);
    EXPECT_NE(p1[0], p2[0]);

    // Ownership is taken from the smart pointer first, otherwise its destructor would free the
    // same chain a second time.
    ICCMultiConversion *raw = cc.release();
    icc_freeMultiConversion(&raw);
    // The function clears the caller's pointer, which makes a repeated call on the same variable
    // harmless. A null address is accepted as well.
    EXPECT_EQ(raw, nullptr);
    icc_freeMultiConversion(&raw); // already NULL
    icc_freeMultiConversion(nullptr);
}

TEST(ChainBuild, GamutFixOptionStrings)
{
    // Mixed case, a null entry in the middle and an unknown name are combined on purpose: names
    // match whatever their case, and the other two entries are passed over without an error.
    const char *strings[] = {"gamut_fix_axis_cm", nullptr, "GAMUT_FIX_AXIS_Y", "NOT_AN_OPTION",
                             "Gamut_Fix_Secondary_Hues"};
    // The result starts out dirty, so bits that were merely added to the old value would show.
    uint32_t bits = 0xDEAD;
    EXPECT_EQ(icc_parseGamutFixOptions(strings, 5, &bits), 0);
    EXPECT_EQ(bits, 0x2u | 0x10u | 0x80000000u);
    // Starting at entry 3 with a count of 1 leaves just the unknown name. That still counts as
    // success and yields no bits.
    EXPECT_EQ(icc_parseGamutFixOptions(strings + 3, 1, &bits), 0);
    EXPECT_EQ(bits, 0u);
    bits = 5;
    // A null list with a nonzero count is an error, yet the result is cleared all the same, so the
    // 5 set above must not survive.
    EXPECT_EQ(icc_parseGamutFixOptions(nullptr, 1, &bits), -1);
    EXPECT_EQ(bits, 0u);
}

// ---------------------------------------------------------------------------
// Evaluation paths

TEST(ChainEval, SingleLinkIsItsTableWithSwitchableTables)
{
    ProfilePtr link = openData("links/rgb_cmyk_lut16.icc");
    ASSERT_TRUE(link);
    ChainPtr chain = makeChain({link.get()}, {}, {});
    ASSERT_TRUE(chain);
    // The four-channel chain in ChainBuild.QueriesAndFree gets 11 for the same request. A lone
    // link is given 32, more than the 24 that serves as the upper limit there.
    EXPECT_EQ(icc_chooseGridPoints(0, chain.get(), 0), 32); // a single link: largest grid
    const ICCLut16Type *lut = chain->links[0]->forward.lut16;
    ASSERT_NE(lut, nullptr);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(0, 65535);
    for (int i = 0; i < 50; i++) {
        uint16_t in[3] = {(uint16_t)value(rng), (uint16_t)value(rng), (uint16_t)value(rng)};
        // The two low bits switch the input and output tables, so 0 to 3 runs through the four
        // combinations. Each must match the table evaluator bit for bit.
        for (int flags = 0; flags < 4; flags++) {
            int useIn = flags & 1, useOut = (flags >> 1) & 1;
            uint16_t ours[16] = {0}, direct[16] = {0};
            icc_evalMultiConversion(chain.get(), in, ours, useIn, useOut, nullptr);
            ASSERT_EQ(icc_EvalLinkLut16_3in(lut, in, direct, 4, useIn, useOut), 0);
            ASSERT_EQ(std::vector<uint16_t>(ours, ours + 4),
                      std::vector<uint16_t>(direct, direct + 4));
        }
    }
    // A profile on the link's device side only states the space.
    ProfilePtr rgb = openGs("srgb.icc");
    // Two profiles make a junction, so a pair and an option word are needed here although the link
    // was accepted alone without them. The result must still be exactly that of the link.
    ChainPtr withProfile = makeChain({rgb.get(), link.get()}, {{1, 1}}, {0});
    ASSERT_TRUE(withProfile);
    uint16_t in[3] = {1000, 30000, 50000}, a[16] = {0}, b[16] = {0};
    icc_evalMultiConversion(chain.get(), in, a, 1, 1, nullptr);
    icc_evalMultiConversion(withProfile.get(), in, b, 1, 1, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(a, a + 4), std::vector<uint16_t>(b, b + 4));
}

TEST(ChainEval, RgbToRgbRelativeKeepsGraysGray)
{
    ProfilePtr rgb = openGs("srgb.icc");
    ProfilePtr a98 = openGs("a98.icc");
    ASSERT_TRUE(rgb && a98);
    ChainPtr chain = makeChain({rgb.get(), a98.get()}, {{1, 1}}, {0});
    ASSERT_TRUE(chain);
    // Since 65535 = 15 * 4369, this tests sixteen grays including black and white. The channels
    // must be exactly equal: a difference of one code would already tint a gray.
    for (int v = 0; v <= 65535; v += 4369) {
        uint16_t in[3] = {(uint16_t)v, (uint16_t)v, (uint16_t)v}, out[16] = {0};
        icc_evalMultiConversion(chain.get(), in, out, 1, 1, nullptr);
        EXPECT_EQ(out[0], out[1]) << v;
        EXPECT_EQ(out[1], out[2]) << v;
    }
}

// What the junction callbacks saw, in call order.
struct JunctionCall {
    // The user word shows which callback entry was used. sameBuffer tells whether input and output
    // are one array, in which case a callback changes the colour in place.
    uint32_t user;
    bool sameBuffer;
    uint16_t pcs[3];
};
// A callback is handed no object of the test, only a number, so the record has to be global. Each
// test clears it before the evaluations whose calls it counts.
std::vector<JunctionCall> junctionCalls;

void recordJunction(uint32_t user, uint16_t *in, uint16_t *out)
{
    // The three values are copied, not the pointer, because the buffer belongs to the evaluator
    // and later steps may overwrite it.
    junctionCalls.push_back({user, in == out, {in[0], in[1], in[2]}});
}

// Records the call, then replaces the colour by a neutral mid gray.
void grayJunction(uint32_t user, uint16_t *in, uint16_t *out)
{
    // The recording has to come first. With in and out in the same buffer, writing the gray
    // earlier would store the gray as the colour seen.
    recordJunction(user, in, out);
    out[0] = 32640; // L* 50
    out[1] = out[2] = 32768;
}

// A chain of three profiles: each junction's callback is called once, in
// chain order, with its own user word and the PCS colour of that junction
// (checked against Little CMS's Lab of the colour that profile reads), and
// a callback's change of the colour is what the rest of the chain converts.
TEST(ChainEval, CallbacksSeeEachJunctionInOrder)
{
    ProfilePtr rgb = openGs("srgb.icc"), cmyk = openGs("default_cmyk.icc"), a98 = openGs("a98.icc");
    ASSERT_TRUE(rgb && cmyk && a98);
    ChainPtr chain = makeChain({rgb.get(), cmyk.get(), a98.get()}, {{1, 1}, {1, 1}}, {0, 0});
    // This chain stops after the first junction and yields the CMYK value that the middle profile
    // passes on. Little CMS turns it into the Lab expected at the second junction.
    ChainPtr firstPair = makeChain({rgb.get(), cmyk.get()}, {{1, 1}}, {0});
    ASSERT_TRUE(chain && firstPair);
    LcmsToLab rgbLab(std::string(kGhostscript) + "srgb.icc", TYPE_RGB_16);
    LcmsToLab cmykLab(std::string(kGhostscript) + "default_cmyk.icc", TYPE_CMYK_16);
    LcmsToLab a98Lab(std::string(kGhostscript) + "a98.icc", TYPE_RGB_16);
    ASSERT_TRUE(rgbLab.xform && cmykLab.xform && a98Lab.xform);

    // Saturated blue lies far outside the printer's gamut, so the two
    // junctions see clearly different colours.
    uint16_t blue[3] = {0, 0, 65535}, cmykBlue[16] = {0};
    icc_evalMultiConversion(firstPair.get(), blue, cmykBlue, 1, 1, nullptr);
    const cmsCIELab atFirst = rgbLab(blue), atSecond = cmykLab(cmykBlue);
    // The comparisons below allow a difference of 1. With more than 10 between the two colours,
    // callbacks run in the wrong order or given the same colour twice could not pass.
    ASSERT_GT(dE76(atFirst, atSecond), 10.0);

    // Entry i belongs to junction i, so a chain of three profiles needs two. The chain is given
    // the address of the array, which therefore has to stay alive during the evaluations.
    ICCJunctionCallback both[2] = {{11, recordJunction}, {22, recordJunction}};
    chain->callbacks = both;
    junctionCalls.clear();
    uint16_t out[16] = {0}, pcs[3] = {0, 0, 0};
    ASSERT_EQ(icc_evalMultiConversion(chain.get(), blue, out, 1, 1, pcs), 0);
    ASSERT_EQ(junctionCalls.size(), 2u);
    EXPECT_EQ(junctionCalls[0].user, 11u);
    EXPECT_EQ(junctionCalls[1].user, 22u);
    EXPECT_TRUE(junctionCalls[0].sameBuffer && junctionCalls[1].sameBuffer);
    EXPECT_LE(dE76(labOf16(junctionCalls[0].pcs), atFirst), 1.0);
    EXPECT_LE(dE76(labOf16(junctionCalls[1].pcs), atSecond), 1.0);
    // The PCS reported to the caller is the last junction's.
    EXPECT_EQ(std::vector<uint16_t>(pcs, pcs + 3),
              std::vector<uint16_t>(junctionCalls[1].pcs, junctionCalls[1].pcs + 3));
    // Kept as a copy, since the record is cleared for the runs that follow. They use the same blue
    // and must reproduce these values exactly.
    const std::vector<JunctionCall> reference = junctionCalls;

    // An entry without a function is skipped; the other junction still
    // gets its own entry.
    ICCJunctionCallback secondOnly[2] = {{11, nullptr}, {22, recordJunction}};
    chain->callbacks = secondOnly;
    junctionCalls.clear();
    icc_evalMultiConversion(chain.get(), blue, out, 1, 1, nullptr);
    ASSERT_EQ(junctionCalls.size(), 1u);
    EXPECT_EQ(junctionCalls[0].user, 22u);
    EXPECT_EQ(std::vector<uint16_t>(junctionCalls[0].pcs, junctionCalls[0].pcs + 3),
              std::vector<uint16_t>(reference[1].pcs, reference[1].pcs + 3));
    ICCJunctionCallback firstOnly[2] = {{11, recordJunction}, {22, nullptr}};
    chain->callbacks = firstOnly;
    junctionCalls.clear();
    icc_evalMultiConversion(chain.get(), blue, out, 1, 1, nullptr);
    ASSERT_EQ(junctionCalls.size(), 1u);
    EXPECT_EQ(junctionCalls[0].user, 11u);
    EXPECT_EQ(std::vector<uint16_t>(junctionCalls[0].pcs, junctionCalls[0].pcs + 3),
              std::vector<uint16_t>(reference[0].pcs, reference[0].pcs + 3));

    // The first junction's callback turns blue into mid gray: the second
    // junction then sees the printer's gray and the output is a gray.
    ICCJunctionCallback graying[2] = {{11, grayJunction}, {22, recordJunction}};
    // Blue still goes in, but from the first junction on the chain has to work with L* 50. The
    // gray at the second junction and the gray RGB at the end show that the change was used and
    // not just recorded.
    chain->callbacks = graying;
    junctionCalls.clear();
    icc_evalMultiConversion(chain.get(), blue, out, 1, 1, nullptr);
    ASSERT_EQ(junctionCalls.size(), 2u);
    const cmsCIELab gray{50.0, 0.0, 0.0};
    EXPECT_LE(dE76(labOf16(junctionCalls[1].pcs), gray), 1.5);
    EXPECT_LE(dE76(a98Lab(out), gray), 2.0);

    // The chain lets go of the local array before the calls with missing arguments, each of which
    // has to return -1.
    chain->callbacks = nullptr;
    EXPECT_EQ(icc_evalMultiConversion(nullptr, blue, out, 1, 1, pcs), -1);
    EXPECT_EQ(icc_evalMultiConversion(chain.get(), nullptr, out, 1, 1, pcs), -1);
    EXPECT_EQ(icc_evalMultiConversion(chain.get(), blue, nullptr, 1, 1, pcs), -1);
}

// The callback comes after the junction's own steps: with black-point
// scaling it sees the scaled colour.
TEST(ChainEval, CallbackSeesTheColourAfterBlackScaling)
{
    ProfilePtr src = openGs("default_cmyk.icc");
    ProfilePtr dst = openData("profiles/fogra39l_ql.icc");
    ASSERT_TRUE(src && dst);
    ChainPtr plain = makeChain({src.get(), dst.get()}, {{1, 1}}, {0});
    ChainPtr scaled = makeChain({src.get(), dst.get()}, {{1, 1}}, {CHAIN_OPT_BLACK_SCALE});
    ASSERT_TRUE(plain && scaled);
    ASSERT_EQ(scaled->bpc[0].valid, 1);
    // Both chains share one entry and one record. The plain chain is evaluated first, so call 0
    // holds the unscaled colour and call 1 the scaled one.
    ICCJunctionCallback cb[1] = {{3, recordJunction}};
    plain->callbacks = cb;
    scaled->callbacks = cb;
    uint16_t dark[4] = {50000, 45000, 45000, 60000}, out[16];
    junctionCalls.clear();
    icc_evalMultiConversion(plain.get(), dark, out, 1, 1, nullptr);
    icc_evalMultiConversion(scaled.get(), dark, out, 1, 1, nullptr);
    ASSERT_EQ(junctionCalls.size(), 2u);
    uint16_t want[3];
    // The expected colour is computed apart from the chain, by applying the scaled chain's own
    // record and amount to what the plain chain saw. The callback must have received exactly that.
    ASSERT_EQ(icc_ApplyBlackScale16Amount(&scaled->bpc[0], scaled->compensationAmount,
                                          junctionCalls[0].pcs, want),
              0);
    // More than 100 codes of lightness, about 0.15 of L*, have to separate the two. If scaling
    // left this colour alone, the comparison below would hold even for a callback made too early.
    ASSERT_GT(std::abs((int)want[0] - (int)junctionCalls[0].pcs[0]), 100) << "scaling moves it";
    EXPECT_EQ(std::vector<uint16_t>(junctionCalls[1].pcs, junctionCalls[1].pcs + 3),
              std::vector<uint16_t>(want, want + 3));
}

TEST(ChainEval, HueHexagonKeepsSolidsAndPureTints)
{
    ProfilePtr src = openGs("default_cmyk.icc");
    ProfilePtr dst = openData("profiles/fogra39l_ql.icc");
    ASSERT_TRUE(src && dst);
    ChainPtr chain = makeChain({src.get(), dst.get()}, {{1, 1}}, {CHAIN_OPT_HUE_HEXAGON});
    ASSERT_TRUE(chain);
    // Without this record the ink checks below would be testing the ordinary path.
    ASSERT_NE(chain->hexagons[0], nullptr);

    uint16_t cyan[4] = {65535, 0, 0, 0}, out[16] = {0};
    icc_evalMultiConversion(chain.get(), cyan, out, 1, 1, nullptr);
    // Solid cyan must come out as exactly solid cyan. An ordinary colorimetric conversion would
    // usually mix in a little of other inks to match the colour.
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), std::vector<uint16_t>({65535, 0, 0, 0}));
    uint16_t tint[4] = {30000, 30000, 0, 0};
    icc_evalMultiConversion(chain.get(), tint, out, 1, 1, nullptr);
    // The tint holds equal cyan and magenta, so yellow and black are its unused inks. These have
    // to stay at zero, while the amounts of the first two are left open.
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);

    // With cyan's axis named in the gamut-fix word, solid cyan is no longer
    // forced onto the solid: it is mapped like any colour, and only the
    // pure-tint rule clears black and the unused inks.
    ICCProfile *list[2] = {src.get(), dst.get()};
    ICCIntentPair pairs[1] = {{1, 1}};
    const char *axisC[] = {"GAMUT_FIX_AXIS_C"};
    // The strings contribute to a word of their own, next to the option bits. The hexagon is still
    // requested by CHAIN_OPT_HUE_HEXAGON, and the axis name only changes how it treats cyan.
    ChainPtr held(icc_createMultiConversionWithOptions(axisC, 1, CHAIN_OPT_HUE_HEXAGON, list, 2,
                                                       pairs, nullptr));
    ASSERT_TRUE(held);
    ASSERT_NE(held->hexagons[0], nullptr);
    EXPECT_EQ(icc_GetHueHexagonFlags(held->hexagons[0]), CHAIN_GAMUT_FIX_AXIS_C);
    uint16_t mapped[16] = {0}, pcs[3];
    icc_evalMultiConversion(held.get(), cyan, mapped, 1, 1, pcs);
    EXPECT_GT(mapped[0], 0);
    EXPECT_EQ(mapped[1], 0);
    EXPECT_EQ(mapped[2], 0);
    EXPECT_EQ(mapped[3], 0);

    // A solid pair with the secondary-hues form: normalised, third ink 0.
    const char *secondary[] = {"GAMUT_FIX_SECONDARY_HUES"};
    ChainPtr pairsChain(icc_createMultiConversionWithOptions(
        secondary, 1, CHAIN_OPT_HUE_HEXAGON, list, 2, pairs, nullptr));
    ASSERT_TRUE(pairsChain);
    ASSERT_NE(pairsChain->hexagons[0], nullptr);
    uint16_t blue[4] = {65535, 65535, 0, 0};
    icc_evalMultiConversion(pairsChain.get(), blue, out, 1, 1, nullptr);
    // Normalising scales the pair until its larger ink is full. Either cyan or magenta may be that
    // one, so the test looks at the maximum.
    EXPECT_EQ(std::max(out[0], out[1]), 65535);
    EXPECT_EQ(out[2], 0);
}

TEST(ChainEval, NormalizeInkPair)
{
    // The larger ink is raised to 65535 and the other keeps its ratio, rounded: 10000 * 65535 /
    // 40000 = 16383.75 gives 16384. A pair of zeros stays as it is, as there is nothing to scale
    // by, and a pair that already holds a full ink does not change.
    struct {
        uint16_t a, b, wantA, wantB;
    } cases[] = {
        {40000, 10000, 65535, 16384}, {0, 0, 0, 0},         {65535, 1, 65535, 1},
        {1, 65535, 1, 65535},         {100, 100, 65535, 65535}, {0, 7, 0, 65535},
    };
    for (auto c : cases) {
        uint16_t a = c.a, b = c.b;
        icc_normalizeInkPair(&a, &b);
        EXPECT_EQ(a, c.wantA) << c.a << "," << c.b;
        EXPECT_EQ(b, c.wantB) << c.a << "," << c.b;
    }
    uint16_t x = 5;
    icc_normalizeInkPair(&x, nullptr); // ignored
    EXPECT_EQ(x, 5);
}

} // namespace

namespace {

// A PDF-based Lab profile handle (no header block); ICC_Close frees it.
ProfilePtr pdfLab(const float white[3], uint16_t aMin, uint16_t aMax)
{
    // Zeroed memory leaves every field not set below at zero or null, so the Lab description is
    // the only content of the handle.
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    if (p == nullptr)
        return ProfilePtr();
    p->pdfLab = (ICCPdfLab *)calloc(1, sizeof(ICCPdfLab));
    // No ProfilePtr owns the handle yet, so it has to be freed by hand on this path.
    if (p->pdfLab == nullptr) {
        free(p);
        return ProfilePtr();
    }
    for (int c = 0; c < 3; c++)
        p->pdfLab->white[c] = white[c];
    // The range holds a* minimum and maximum, then those of b*, as 16-bit codes. Callers choose
    // the a* limits; b* is left at its full width.
    p->pdfLab->range[0] = aMin;
    p->pdfLab->range[1] = aMax;
    p->pdfLab->range[2] = 0;
    p->pdfLab->range[3] = 65535;
    return ProfilePtr(p);
}

TEST(ChainEval, PdfLabProfilesAtEitherEnd)
{
    const float d50[3] = {0.9642f, 1.0f, 0.8249f};
    ProfilePtr lab = pdfLab(d50, 0, 65535);
    // One unit of a* is 256 codes, so 10 units are 2560 codes on either side of the zero at 32768.
    ProfilePtr narrow = pdfLab(d50, 32768 - 2560, 32768 + 2560); // a* within +-10
    ProfilePtr rgb = openGs("srgb.icc");
    ASSERT_TRUE(lab && narrow && rgb);

    // Alone it is a valid chain of one Lab record.
    ChainPtr alone = makeChain({lab.get()}, {}, {});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->links[0]->labOnly, 1);
    EXPECT_EQ(icc_getMultiConversionKind(alone.get()), CHAIN_KIND_LAB);

    // Lab white to RGB white, RGB black to Lab black.
    ChainPtr toRgb = makeChain({lab.get(), rgb.get()}, {{1, 1}}, {0});
    ChainPtr fromRgb = makeChain({rgb.get(), narrow.get()}, {{1, 1}}, {0});
    ASSERT_TRUE(toRgb && fromRgb);
    // Code 65280 is L* 100 and 32768 is zero for a* and b*, which makes this the white of the Lab
    // profile.
    uint16_t white[3] = {65280, 32768, 32768}, out[16] = {0};
    icc_evalMultiConversion(toRgb.get(), white, out, 1, 1, nullptr);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(out[c], 65535, 200) << c;
    uint16_t black[3] = {0, 0, 0};
    icc_evalMultiConversion(fromRgb.get(), black, out, 1, 1, nullptr);
    // Seven hundred codes are a little more than L* 1, so black may be lifted slightly.
    EXPECT_LT(out[0], 700);
    // Saturated red leaves through the narrow a* range at its end.
    uint16_t red[3] = {65535, 0, 0};
    icc_evalMultiConversion(fromRgb.get(), red, out, 1, 1, nullptr);
    // The a* of sRGB red is far above 10, so the value must be cut at exactly the upper limit,
    // 35328. Any other number would mean that the range was ignored or the colour rescaled into
    // it.
    EXPECT_EQ(out[1], 32768 + 2560);
}

TEST(ChainAgainstLcms, GrayInAndOut)
{
    ProfilePtr gray = openGs("sgray.icc"), rgb = openGs("srgb.icc");
    ASSERT_TRUE(gray && rgb);
    // The gray profile is used at either end of a chain, so both its curve and the inverse of that
    // curve are exercised.
    ChainPtr toRgb = makeChain({gray.get(), rgb.get()}, {{1, 1}}, {0});
    ChainPtr toGray = makeChain({rgb.get(), gray.get()}, {{1, 1}}, {0});
    ASSERT_TRUE(toRgb && toGray);
    EXPECT_EQ(toRgb->links[0]->grayMapValid, 1);
    EXPECT_EQ(icc_getMultiConversionKind(toRgb.get()), CHAIN_KIND_GRAY);

    std::string grayPath = std::string(kGhostscript) + "sgray.icc";
    std::string rgbPath = std::string(kGhostscript) + "srgb.icc";
    cmsHPROFILE lg = cmsOpenProfileFromFile(grayPath.c_str(), "r");
    cmsHPROFILE lr = cmsOpenProfileFromFile(rgbPath.c_str(), "r");
    ASSERT_TRUE(lg && lr);
    // Both directions share the two profile handles, which are closed once, after the transforms
    // are deleted.
    cmsHTRANSFORM g2r = cmsCreateTransform(lg, TYPE_GRAY_16, lr, TYPE_RGB_16,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM r2g = cmsCreateTransform(lr, TYPE_RGB_16, lg, TYPE_GRAY_16,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(g2r && r2g);
    int worst = 0;
    // Since 65535 = 51 * 1285, this tests 52 grays including both ends. Each runs gray to RGB and
    // then, as three equal channels, RGB to gray.
    for (int v = 0; v <= 65535; v += 1285) {
        uint16_t g = (uint16_t)v, ours[16] = {0}, theirs[3] = {0};
        icc_evalMultiConversion(toRgb.get(), &g, ours, 1, 1, nullptr);
        cmsDoTransform(g2r, &g, theirs, 1);
        for (int c = 0; c < 3; c++)
            worst = std::max(worst, std::abs(ours[c] - theirs[c]));
        uint16_t rgbIn[3] = {g, g, g}, gOurs[16] = {0}, gTheirs = 0;
        icc_evalMultiConversion(toGray.get(), rgbIn, gOurs, 1, 1, nullptr);
        cmsDoTransform(r2g, rgbIn, &gTheirs, 1);
        // One maximum covers both directions, so the limit below applies to the worst channel of
        // either conversion. The values are promoted to int before subtracting, so a negative
        // difference does not wrap.
        worst = std::max(worst, std::abs(gOurs[0] - gTheirs));
    }
    cmsDeleteTransform(g2r);
    cmsDeleteTransform(r2g);
    cmsCloseProfile(lg);
    cmsCloseProfile(lr);
    std::printf("gray <-> sRGB: largest difference %d codes\n", worst);
    EXPECT_LE(worst, 655); // 1 % of the range
}

} // namespace
