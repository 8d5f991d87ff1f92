// Transforms from a profile pair: the block each kind of pair gets, the
// colours it converts to (checked in Lab against Little CMS), device
// blacks, the hand-sampled grids and the pairs that are refused.

#include "engine/transform/transformbuild.h"

#include <gtest/gtest.h>
#include <string.h>

#include "engine/conversions/profconv.h"
#include "engine/icc/icc.h"
#include "engine/transform/kernel8.h"
#include "tests/engine/transform/build_test_util.h"

namespace {

using bt::Profile;
using bt::resolve;
using bt::Transform8;

const float kD50[3] = {0.9642f, 1.0f, 0.8249f};
const float kD65[3] = {0.9505f, 1.0f, 1.0891f};

// One pair: where the profiles come from, what block it must get, and how
// close its conversion of the test image must come to Little CMS's in Lab
// (mean and 99th percentile of dE76).
struct PairCase {
    const char *name;
    const char *source;      // path, or "pdf" for a D50 PDF Lab pseudo-profile
    const char *destination; // likewise
    int intent;
    const char *block;
    int inputs, outputs;
    double meanBound, p99Bound;
    bool labInput = false; // compare only the Lab inputs inside the destination's gamut
};

Profile openCase(const char *path) {
    if (strcmp(path, "pdf") == 0) return bt::pdfLab(kD50);
    return bt::open(resolve(path));
}

cmsHPROFILE lcmsOpen(const char *path) {
    if (strcmp(path, "pdf") == 0) return cmsCreateLab2Profile(nullptr);
    return cmsOpenProfileFromFile(resolve(path).c_str(), "r");
}

// Bounds: grids of 16 (3-D) or 11 (4-D) nodes with 8-bit nodes against
// Little CMS evaluating the profiles without precalculated tables. Matrix
// pairs and gray tables are near-exact; grids through LUT profiles differ by
// interpolation, by the extrapolation of clipped destination nodes and by
// the clean-up of near-black neutrals, mostly in the dark corners. Lab
// inputs are compared inside the destination's gamut only: outside it the
// engine keeps the hue of a colour that Little CMS clips channel by
// channel, and a 16-node grid over the whole a*, b* range (17 units a
// step) bends near the gamut's edge, where nodes outside the gamut are
// mapped onto it.
const PairCase kPairs[] = {
    {"shaper", "icc/colord/sRGB.icc", "icc/colord/AdobeRGB1998.icc", 1, "shaper", 3, 3, 0.5, 1.5},
    {"grid3", "icc/ghostscript/srgb.icc", "icc/ghostscript/default_cmyk.icc", 1, "grid3", 3, 4, 1.5, 6.0},
    {"grid4", "icc/ghostscript/default_cmyk.icc", "icc/ghostscript/srgb.icc", 1, "grid4", 4, 3, 1.5, 5.0},
    {"grayToColour", "icc/ghostscript/sgray.icc", "icc/ghostscript/srgb.icc", 1, "gray", 1, 3, 0.5, 1.5},
    {"grayToTable", "icc/Gray-CIE_L.icc", "icc/ghostscript/default_cmyk.icc", 1, "gray", 1, 4, 1.5, 4.0},
    {"grayToGray", "icc/ghostscript/sgray.icc", "icc/Gray-CIE_L.icc", 1, "graymap", 1, 1, 0.5, 1.5},
    {"grayToGraySamePcs", "icc/Gray.icc", "icc/ghostscript/sgray.icc", 1, "graymap", 1, 1, 0.5, 1.5},
    {"colourToGray", "icc/ghostscript/srgb.icc", "icc/ghostscript/sgray.icc", 1, "grid3", 3, 1, 0.7, 2.0},
    {"cmykToGray", "icc/ghostscript/default_cmyk.icc", "icc/ghostscript/sgray.icc", 1, "grid4", 4, 1, 1.0, 3.0},
    {"generic", "data:transform/six_colour_lut16.icc", "icc/ghostscript/srgb.icc", 1, "generic", 6, 3, 1.5, 5.0},
    {"labSource", "icc/ghostscript/lab.icc", "icc/ghostscript/srgb.icc", 1, "grid3", 3, 3, 2.0, 8.0, true},
    {"pdfLabToRgb", "pdf", "icc/ghostscript/srgb.icc", 1, "grid3", 3, 3, 2.0, 8.0, true},
    {"pdfLabToCmyk", "pdf", "icc/ghostscript/default_cmyk.icc", 1, "grid3", 3, 4, 2.0, 8.0, true},
    {"pdfLabToGray", "pdf", "icc/ghostscript/sgray.icc", 1, "grid3", 3, 1, 1.0, 3.0},
    {"rgbToPdfLab", "icc/ghostscript/srgb.icc", "pdf", 1, "grid3", 3, 3, 1.0, 3.0},
    {"cmykToPdfLab", "icc/ghostscript/default_cmyk.icc", "pdf", 1, "grid4", 4, 3, 1.5, 5.0},
};

class PairPaths : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairPaths, BuildsItsBlockAndConvertsLikeLittleCms) {
    const PairCase &c = GetParam();
    Profile src = openCase(c.source), dst = openCase(c.destination);
    ASSERT_TRUE(src && dst);
    Transform8 t(cmm_createTransformFromPair(src.get(), dst.get(), c.intent, 0));
    ASSERT_TRUE(t) << c.name;
    EXPECT_STREQ(bt::blockOf(t.get()), c.block);
    EXPECT_EQ(bt::blockCount(t.get()), 1);
    EXPECT_EQ(t->inputChannels, c.inputs);
    EXPECT_EQ(t->outputChannels, c.outputs);
    EXPECT_EQ(t->blacksKnown, 0);

    // Grid blocks carry the 16384-slot colour cache; the others none.
    const bool grid = t->grid3Block || t->grid4Block;
    EXPECT_EQ(t->colorCache.slotCount, grid ? 16384 : 0);

    const int steps = c.inputs == 1 ? 256 : (c.inputs == 3 ? 18 : (c.inputs == 4 ? 9 : 3));
    std::vector<uint8_t> in = bt::testImage(c.inputs, steps, 3000);
    const size_t count = in.size() / c.inputs;
    std::vector<uint8_t> ours(count * c.outputs), theirs(count * c.outputs);
    ASSERT_EQ(cmm_applyTransformCached(t.get(), in.data(), ours.data(), (int)count), 0);

    bt::LcmsProfile ls(lcmsOpen(c.source)), ld(lcmsOpen(c.destination));
    ASSERT_TRUE(ls.h && ld.h);
    bt::LcmsTransform lt(cmsCreateTransform(ls.h, bt::lcmsType(ls.h, 1), ld.h, bt::lcmsType(ld.h, 1),
                                            (cmsUInt32Number)c.intent,
                                            cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    ASSERT_TRUE(lt.h);
    cmsDoTransform(lt.h, in.data(), theirs.data(), (cmsUInt32Number)count);

    std::vector<cmsCIELab> a, b;
    if (strcmp(c.destination, "pdf") == 0) {
        a = bt::labOfBytes(ours.data(), count);
        b = bt::labOfBytes(theirs.data(), count);
    } else {
        a = bt::labOf(ld.h, ours.data(), count);
        b = bt::labOf(ld.h, theirs.data(), count);
    }
    if (c.labInput) {
        // Keep the inputs that Little CMS carries to the destination and back
        // within 2 dE76.
        std::vector<cmsCIELab> inLab = bt::labOfBytes(in.data(), count), ka, kb;
        for (size_t i = 0; i < count; ++i)
            if (cmsDeltaE(&inLab[i], &b[i]) <= 2.0) {
                ka.push_back(a[i]);
                kb.push_back(b[i]);
            }
        ASSERT_GE(ka.size(), count / 20) << "too few in-gamut test colours";
        a.swap(ka);
        b.swap(kb);
    }
    bt::DeltaStats s = bt::deltaE(a, b);
    RecordProperty("meanDeltaE", std::to_string(s.mean));
    EXPECT_LE(s.mean, c.meanBound) << c.name << " p99 " << s.p99 << " max " << s.max;
    EXPECT_LE(s.p99, c.p99Bound) << c.name << " mean " << s.mean << " max " << s.max;
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairPaths, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairCase> &i) { return i.param.name; });

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Matrix/TRC pairs: the shaper block's kernel against Little CMS's 8-bit
// transform, pixel by pixel.

struct ShaperCase {
    const char *source, *destination;
    int intent;
    double minShare; // share of pixels within one code of Little CMS
    int maxWorst;    // largest difference in any channel
};

// The block keeps the matrix in 8.8 fixed point (each entry truncated) and
// indexes the output tables by 12-bit linear values. Between profiles of
// similar gamut that meets one code on 99.5 % of the pixels and never
// misses by more than 2. Where a destination channel is dark while the
// inputs are bright (wide-gamut sources, a matrix with small off-diagonal
// entries) the truncation of an entry moves the linear value by up to
// 1/256 of the input, several codes near black; a pure-gamma destination
// spends up to 5 codes on one 12-bit step near black. Those pairs are held
// to the measured figures.
const ShaperCase kShaperPairs[] = {
    {"icc/colord/AdobeRGB1998.icc", "icc/colord/sRGB.icc", 1, 0.995, 2},
    {"icc/colord/AdobeRGB1998.icc", "icc/colord/sRGB.icc", 0, 0.995, 2},
    {"argyll/ref/ClayRGB1998.icm", "icc/colord/sRGB.icc", 1, 0.995, 2},
    {"icc/colord/sRGB.icc", "argyll/ref/Rec709.icm", 1, 0.995, 2},
    {"icc/ghostscript/srgb.icc", "icc/colord/sRGB.icc", 1, 0.995, 2},
    {"icc/colord/sRGB.icc", "icc/colord/sRGB.icc", 1, 0.995, 2},
    // Measured: 98.9 %, 6 codes (gamma 2.2 destination).
    {"icc/colord/sRGB.icc", "icc/colord/AdobeRGB1998.icc", 1, 0.985, 6},
    // Measured: 99.1 %, 2 codes (gamma 1.8 destination).
    {"argyll/ref/sRGB.icm", "argyll/ref/ProPhoto.icm", 1, 0.988, 2},
    // Measured: 86.6 %, 15 codes (wide-gamut source).
    {"argyll/ref/Rec2020.icm", "icc/ghostscript/srgb.icc", 0, 0.85, 15},
    // Measured: 71.4 %, 7 codes (off-diagonal entries of about 0.02).
    {"icc/colord/SMPTE-C-RGB.icc", "icc/colord/sRGB.icc", 1, 0.70, 7},
};

class ShaperPairs : public ::testing::TestWithParam<ShaperCase> {};

TEST_P(ShaperPairs, KernelIsWithinOneCodeOfLittleCms) {
    const ShaperCase &c = GetParam();
    Profile src = bt::open(resolve(c.source)), dst = bt::open(resolve(c.destination));
    ASSERT_TRUE(src && dst);
    Transform8 t(cmm_createTransformFromPair(src.get(), dst.get(), c.intent, 0));
    ASSERT_TRUE(t);
    ASSERT_NE(t->matrixBlock, nullptr);

    std::vector<uint8_t> in = bt::testImage(3, 52, 200000);
    const size_t count = in.size() / 3;
    std::vector<uint8_t> ours(in.size()), theirs(in.size());
    ASSERT_EQ(cmm_applyTransformCached(t.get(), in.data(), ours.data(), (int)count), 0);
    bt::LcmsProfile ls(cmsOpenProfileFromFile(resolve(c.source).c_str(), "r"));
    bt::LcmsProfile ld(cmsOpenProfileFromFile(resolve(c.destination).c_str(), "r"));
    bt::LcmsTransform lt(cmsCreateTransform(ls.h, TYPE_RGB_8, ld.h, TYPE_RGB_8,
                                            (cmsUInt32Number)c.intent, cmsFLAGS_NOCACHE));
    ASSERT_TRUE(lt.h);
    cmsDoTransform(lt.h, in.data(), theirs.data(), (cmsUInt32Number)count);

    size_t within = 0;
    int worst = 0;
    for (size_t i = 0; i < count; ++i) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(ours[3 * i + k] - theirs[3 * i + k]));
        within += d <= 1;
        worst = std::max(worst, d);
    }
    const double share = (double)within / count;
    RecordProperty("withinOneCode", std::to_string(share));
    EXPECT_GE(share, c.minShare) << c.source << " -> " << c.destination;
    EXPECT_LE(worst, c.maxWorst) << c.source << " -> " << c.destination;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ShaperPairs, ::testing::ValuesIn(kShaperPairs));

// The block's matrix is the destination's XYZ-to-RGB matrix times the
// source's RGB-to-XYZ matrix, each entry 256 m truncated toward zero.
TEST(PairShaper, MatrixIsDestinationTimesSourceInEightEightFixedPoint) {
    const char *sPath = "icc/colord/sRGB.icc", *dPath = "icc/colord/ProPhotoRGB.icc";
    Profile src = bt::open(resolve(sPath)), dst = bt::open(resolve(dPath));
    Transform8 t(cmm_createTransformFromPair(src.get(), dst.get(), 1, 0));
    ASSERT_TRUE(t && t->matrixBlock);

    // Colorant matrices as Little CMS reads them (D50-adapted).
    auto colorants = [](const char *path, double m[3][3]) {
        bt::LcmsProfile p(cmsOpenProfileFromFile(resolve(path).c_str(), "r"));
        const cmsTagSignature sigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                         cmsSigBlueColorantTag};
        for (int c = 0; c < 3; ++c) {
            const cmsCIEXYZ *xyz = (const cmsCIEXYZ *)cmsReadTag(p.h, sigs[c]);
            ASSERT_NE(xyz, nullptr);
            m[0][c] = xyz->X;
            m[1][c] = xyz->Y;
            m[2][c] = xyz->Z;
        }
    };
    double s[3][3], d[3][3];
    colorants(sPath, s);
    colorants(dPath, d);
    // Inverse of d by cofactors.
    double di[3][3];
    const double det = d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) -
                       d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                       d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
    ASSERT_GT(std::fabs(det), 1e-9);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            di[r][c] = (d[r1][c1] * d[r2][c2] - d[r1][c2] * d[r2][c1]) / det;
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double m = 0;
            for (int k = 0; k < 3; ++k) m += di[r][k] * s[k][c];
            EXPECT_NEAR(t->matrixBlock->matrix[r][c], std::trunc(256.0 * m), 1.0) << r << "," << c;
        }
    // Output table entry 4095 is full scale, entry 0 black.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t->matrixBlock->outputTables[c][4095], 255);
        EXPECT_EQ(t->matrixBlock->outputTables[c][0], 0);
    }
}

// ---------------------------------------------------------------------------
// Device blacks

TEST(PairBlacks, KeptOnlyWhenAskedAndNeverThroughTheListFallback) {
    Profile rgb = bt::open(resolve("icc/ghostscript/srgb.icc"));
    Profile cmyk = bt::open(resolve("icc/ghostscript/default_cmyk.icc"));
    Profile six = bt::open(resolve("data:transform/six_colour_lut16.icc"));
    ASSERT_TRUE(rgb && cmyk && six);

    Transform8 kept(cmm_createTransformFromPair(rgb.get(), cmyk.get(), 1, CMM_OPT_KEEP_BLACKS));
    ASSERT_TRUE(kept && kept->grid3Block);
    EXPECT_EQ(kept->blacksKnown, 4);
    const uint8_t rgbBlack[4] = {0, 0, 0, 0}, cmykBlack[4] = {0, 0, 0, 255};
    EXPECT_EQ(memcmp(kept->sourceBlack, rgbBlack, 4), 0);
    EXPECT_EQ(memcmp(kept->destBlack, cmykBlack, 4), 0);
    uint8_t px[3] = {0, 0, 0}, out[4] = {1, 1, 1, 1};
    ASSERT_EQ(cmm_applyTransformCached(kept.get(), px, out, 1), 0);
    EXPECT_EQ(memcmp(out, cmykBlack, 4), 0);

    Transform8 plain(cmm_createTransformFromPair(rgb.get(), cmyk.get(), 1, 0));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->blacksKnown, 0);
    EXPECT_EQ(memcmp(plain->destBlack, rgbBlack, 4), 0);

    Transform8 viaList(cmm_createTransformFromPair(six.get(), rgb.get(), 1, CMM_OPT_KEEP_BLACKS));
    ASSERT_TRUE(viaList && viaList->channelBlock);
    EXPECT_EQ(viaList->blacksKnown, 0);
}

// ---------------------------------------------------------------------------
// Gray to gray: tone reproduction by intent and white points.

// Expected output byte of gray level i (0..255) as a real number.
struct GrayCase {
    const char *name;
    const char *source, *destination;
    int intent;
    float sourceWhiteY, destinationWhiteY; // 0: the profile's own
    double (*expected)(int i, double ws, double wd);
};

double lstarOfY(double y) { return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389.0 / 27; }
double yOfLstar(double l) {
    double f = (l + 16) / 116;
    return l > 8 ? f * f * f : l * 27.0 / 24389;
}

// Gray.icc: gamma 1.0 on XYZ; sgray.icc: gamma 1.8 on XYZ; Gray-CIE_L.icc:
// device value L*/100 on Lab.
const GrayCase kGrayCases[] = {
    {"relativeXYZ", "icc/Gray.icc", "icc/ghostscript/sgray.icc", 1, 0, 0,
     [](int i, double, double) { return 255 * std::pow(i / 255.0, 1 / 1.8); }},
    {"absoluteXYZ", "icc/Gray.icc", "icc/ghostscript/sgray.icc", 3, 0.8f, 0.9f,
     [](int i, double ws, double wd) { return 255 * std::pow(std::min(1.0, i / 255.0 * ws / wd), 1 / 1.8); }},
    {"absoluteXYZToLab", "icc/ghostscript/sgray.icc", "icc/Gray-CIE_L.icc", 3, 0.8f, 0.9f,
     [](int i, double ws, double wd) {
         return 2.55 * lstarOfY(std::min(1.0, std::pow(i / 255.0, 1.8) * ws / wd));
     }},
    {"absoluteLabToXYZ", "icc/Gray-CIE_L.icc", "icc/Gray.icc", 3, 0.8f, 0.9f,
     [](int i, double ws, double wd) { return 255 * std::min(1.0, yOfLstar(i / 2.55) * ws / wd); }},
    {"relativeLabToXYZ", "icc/Gray-CIE_L.icc", "icc/Gray.icc", 1, 0.8f, 0.9f,
     [](int i, double, double) { return 255 * yOfLstar(i / 2.55); }},
};

class GrayToGray : public ::testing::TestWithParam<GrayCase> {};

TEST_P(GrayToGray, MapsEachLevelAsTheWhitesSay) {
    const GrayCase &c = GetParam();
    Profile src = bt::open(resolve(c.source)), dst = bt::open(resolve(c.destination));
    ASSERT_TRUE(src && dst);
    auto setWhite = [](ICCProfile *p, float y) {
        if (y == 0) return;
        const float w[3] = {0.9642f * y, y, 0.8249f * y};
        ASSERT_EQ(icc_UpdateXYZTag(p, ICC_SIG('w', 't', 'p', 't'), w, 1), 0);
    };
    setWhite(src.get(), c.sourceWhiteY);
    setWhite(dst.get(), c.destinationWhiteY);
    Transform8 t(cmm_createTransformFromPair(src.get(), dst.get(), c.intent, 0));
    ASSERT_TRUE(t && t->grayMapBlock);
    const double ws = c.sourceWhiteY ? c.sourceWhiteY : 1.0, wd = c.destinationWhiteY ? c.destinationWhiteY : 1.0;
    for (int i = 0; i < 256; ++i) {
        uint8_t px = (uint8_t)i, out = 0;
        ASSERT_EQ(cmm_applyTransformCached(t.get(), &px, &out, 1), 0);
        // Bytes are the high bytes of 16-bit values: the real value or up
        // to 1.5 below it.
        const double e = c.expected(i, ws, wd) * 65535.0 / 65280.0;
        EXPECT_LE(out, e + 0.5) << c.name << " level " << i;
        EXPECT_GE(out, e - 1.5) << c.name << " level " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, GrayToGray, ::testing::ValuesIn(kGrayCases),
                         [](const ::testing::TestParamInfo<GrayCase> &i) { return i.param.name; });

// Absolute colorimetry on the shaper, gray-to-colour and colour-to-gray
// paths: the source's paper white (a media white other than D50) prints as
// that white measured on a destination whose media white is D50, which is
// what the destination's relative conversion (Little CMS) gives for the
// white's XYZ. Relative colorimetry prints it as the destination's white.
struct AbsoluteCase {
    const char *name;
    const char *source, *destination;
    const char *block;
};

const AbsoluteCase kAbsoluteCases[] = {
    {"shaper", "icc/ghostscript/srgb.icc", "icc/ghostscript/default_rgb.icc", "shaper"},
    {"grayToColour", "icc/ghostscript/sgray.icc", "icc/ghostscript/srgb.icc", "gray"},
    {"colourToGray", "icc/ghostscript/srgb.icc", "icc/ghostscript/sgray.icc", "grid3"},
};

class AbsolutePaths : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsolutePaths, SourcePaperPrintsAsItsMeasuredWhite) {
    const AbsoluteCase &c = GetParam();
    const float paper[3] = {0.78f, 0.8f, 0.62f};
    Profile src = bt::open(resolve(c.source)), dst = bt::open(resolve(c.destination));
    ASSERT_TRUE(src && dst);
    ASSERT_EQ(icc_UpdateXYZTag(src.get(), ICC_SIG('w', 't', 'p', 't'), paper, 1), 0);
    ASSERT_EQ(icc_UpdateXYZTag(dst.get(), ICC_SIG('w', 't', 'p', 't'), kD50, 1), 0);

    // The destination's device values of the paper's XYZ.
    bt::LcmsProfile xyzP(cmsCreateXYZProfile()), ld(cmsOpenProfileFromFile(resolve(c.destination).c_str(), "r"));
    ASSERT_TRUE(xyzP.h && ld.h);
    bt::LcmsTransform toDevice(cmsCreateTransform(xyzP.h, TYPE_XYZ_DBL, ld.h, bt::lcmsType(ld.h, 1),
                                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    ASSERT_TRUE(toDevice.h);
    const cmsCIEXYZ paperXYZ = {paper[0], paper[1], paper[2]};
    uint8_t expected[4] = {0, 0, 0, 0};
    cmsDoTransform(toDevice.h, &paperXYZ, expected, 1);

    const int inputs = icc_GetProfileNumChannels(src.get()), outputs = icc_GetProfileNumChannels(dst.get());
    const uint8_t white[4] = {255, 255, 255, 255};
    for (int intent : {3, 1}) {
        SCOPED_TRACE(intent);
        Transform8 t(cmm_createTransformFromPair(src.get(), dst.get(), intent, 0));
        ASSERT_TRUE(t);
        EXPECT_STREQ(bt::blockOf(t.get()), c.block);
        uint8_t in[4], out[4] = {0, 0, 0, 0};
        memcpy(in, white, (size_t)inputs);
        ASSERT_EQ(cmm_applyTransformCached(t.get(), in, out, 1), 0);
        for (int k = 0; k < outputs; ++k) {
            if (intent == 3) {
                EXPECT_NEAR(out[k], expected[k], 3) << "channel " << k;
                EXPECT_LT(out[k], 245) << "channel " << k; // the paper is darker than D50
            } else {
                EXPECT_GE(out[k], 253) << "channel " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, AbsolutePaths, ::testing::ValuesIn(kAbsoluteCases),
                         [](const ::testing::TestParamInfo<AbsoluteCase> &i) { return i.param.name; });

// Perceptual gray to gray scales L* so that black meets black.
TEST(PairGrayToGray, PerceptualMapsBlackToBlackAndWhiteToWhite) {
    Profile src = bt::open(resolve("icc/Gray.icc")), dst = bt::open(resolve("icc/Gray-CIE_L.icc"));
    Transform8 t(cmm_createTransformFromPair(src.get(), dst.get(), 0, 0));
    ASSERT_TRUE(t && t->grayMapBlock);
    EXPECT_EQ(t->grayMapBlock->grayMap[0], 0);
    EXPECT_GE(t->grayMapBlock->grayMap[255], 254);
    for (int i = 1; i < 256; ++i) EXPECT_GE(t->grayMapBlock->grayMap[i], t->grayMapBlock->grayMap[i - 1]);
}

// ---------------------------------------------------------------------------
// PDF Lab pseudo-profiles

TEST(PairPdfLab, WhiteAndBlackMeetAcrossTheWhitesOfBothEnds) {
    Profile rgb = bt::open(resolve("icc/ghostscript/srgb.icc"));
    Profile d65 = bt::pdfLab(kD65);
    ASSERT_TRUE(rgb && d65);

    Transform8 toLab(cmm_createTransformFromPair(rgb.get(), d65.get(), 1, 0));
    ASSERT_TRUE(toLab && toLab->grid3Block);
    const uint8_t rgbPx[6] = {255, 255, 255, 0, 0, 0};
    uint8_t lab[6];
    ASSERT_EQ(cmm_applyTransformCached(toLab.get(), rgbPx, lab, 2), 0);
    EXPECT_GE(lab[0], 254);
    EXPECT_NEAR(lab[1], 128, 1);
    EXPECT_NEAR(lab[2], 128, 1);
    EXPECT_LE(lab[3], 1);

    Transform8 fromLab(cmm_createTransformFromPair(d65.get(), rgb.get(), 1, 0));
    ASSERT_TRUE(fromLab && fromLab->grid3Block);
    const uint8_t labPx[6] = {255, 128, 128, 0, 128, 128};
    uint8_t out[6];
    ASSERT_EQ(cmm_applyTransformCached(fromLab.get(), labPx, out, 2), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(out[k], 253) << k;
        EXPECT_LE(out[3 + k], 2) << k;
    }
    EXPECT_EQ(fromLab->blacksKnown, 0);
}

TEST(PairPdfLab, ABAxesEndAtNodeFourteenAndNodeFifteenRepeatsIt) {
    Profile pdf = bt::pdfLab(kD50);
    Profile rgb = bt::open(resolve("icc/ghostscript/srgb.icc"));
    Transform8 t(cmm_createTransformFromPair(pdf.get(), rgb.get(), 1, 0));
    ASSERT_TRUE(t && t->grid3Block);
    const CMMGrid3Block *b = t->grid3Block;
    for (int c = 1; c < 3; ++c) {
        EXPECT_EQ(b->indexTables[c][255], 14 * (c == 1 ? 64 : 1024)) << c;
        EXPECT_EQ(b->fractionTables[c][255], 0) << c;
    }
    EXPECT_EQ(b->indexTables[0][255], 15 * 4);
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < 16; ++i)
            for (int o = 0; o < 4; ++o) {
                EXPECT_EQ(b->grid[4 * i + 64 * 15 + 1024 * k + o], b->grid[4 * i + 64 * 14 + 1024 * k + o]);
                EXPECT_EQ(b->grid[4 * i + 64 * k + 1024 * 15 + o], b->grid[4 * i + 64 * k + 1024 * 14 + o]);
            }
}

TEST(PairPdfLab, ColoursStayInsideThePseudoProfilesRanges) {
    Profile rgb = bt::open(resolve("icc/ghostscript/srgb.icc"));
    Profile narrow = bt::pdfLab(kD50, -50, 50, -20, 60);
    Transform8 t(cmm_createTransformFromPair(rgb.get(), narrow.get(), 1, 0));
    ASSERT_TRUE(t);
    std::vector<uint8_t> in = bt::testImage(3, 18, 2000);
    std::vector<uint8_t> out(in.size());
    ASSERT_EQ(cmm_applyTransformCached(t.get(), in.data(), out.data(), (int)(in.size() / 3)), 0);
    int aMin = 255, aMax = 0, bMin = 255, bMax = 0;
    for (size_t i = 0; i < in.size(); i += 3) {
        aMin = std::min<int>(aMin, out[i + 1]);
        aMax = std::max<int>(aMax, out[i + 1]);
        bMin = std::min<int>(bMin, out[i + 2]);
        bMax = std::max<int>(bMax, out[i + 2]);
    }
    EXPECT_EQ(aMin, 78);
    EXPECT_EQ(aMax, 178);
    EXPECT_EQ(bMin, 108);
    EXPECT_EQ(bMax, 188);
}

// ---------------------------------------------------------------------------
// Refused pairs: NULL, and nothing allocated on the way (the sanitizer
// build checks the leaks).

struct RefusedCase {
    const char *name;
    const char *source, *destination; // NULL: a NULL handle
};

const RefusedCase kRefused[] = {
    {"nullSource", nullptr, "icc/ghostscript/srgb.icc"},
    {"nullDestination", "icc/ghostscript/srgb.icc", nullptr},
    {"linkSource", "data:links/rgb_cmyk_lut16.icc", "icc/ghostscript/srgb.icc"},
    {"linkDestination", "icc/ghostscript/srgb.icc", "data:links/cmyk_rgb_lut16.icc"},
    {"pdfToPdf", "pdf", "pdf"},
    {"pdfToSixColour", "pdf", "data:transform/six_colour_lut16.icc"},
    {"toInputOnlyProfile", "icc/ghostscript/srgb.icc", "data:transform/six_colour_lut16.icc"},
    {"cmykToInputOnlyProfile", "icc/ghostscript/default_cmyk.icc", "data:transform/six_colour_lut16.icc"},
};

class RefusedPairs : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPairs, GiveNull) {
    const RefusedCase &c = GetParam();
    Profile src = c.source ? openCase(c.source) : Profile();
    Profile dst = c.destination ? openCase(c.destination) : Profile();
    ASSERT_EQ(c.source != nullptr, src != nullptr);
    ASSERT_EQ(c.destination != nullptr, dst != nullptr);
    for (int intent = 0; intent < 4; ++intent)
        EXPECT_EQ(cmm_createTransformFromPair(src.get(), dst.get(), intent, 0), nullptr) << intent;
}

INSTANTIATE_TEST_SUITE_P(Pairs, RefusedPairs, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase> &i) { return i.param.name; });

} // namespace
