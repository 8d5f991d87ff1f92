// Hue hexagons made from CMYK profiles: corners against Little CMS for the
// three table kinds, the identity hexagon of a profile with itself, corner
// copying and hue matching, absolute intent, and the refusals.

#include "engine/conversions/huehexcreate.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "tests/engine/conversions/conv_test_util.h"

using namespace convtest;

namespace {

const char *kGhostscriptCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char *kGhostscriptPSCMYK = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
const std::string kFogra = std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc";
const std::string kFograXYZ = std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_xyz_ql.icc";

const float kInks[8][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0},
                           {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};

struct HexagonDeleter {
    void operator()(HueHexagon *h) const { icc_FreeHueHexagon(&h); }
};
using HexagonPtr = std::unique_ptr<HueHexagon, HexagonDeleter>;

double dE(const float *x, const float *y)
{
    double s = 0;
    for (int c = 0; c < 3; c++)
        s += ((double)x[c] - y[c]) * ((double)x[c] - y[c]);
    return sqrt(s);
}

// Designed corners of a synthetic press (Lab per CMY mix with K = 0), in
// the hexagon's corner order; all-inks and the K = 1 nodes are dark.
struct Press {
    float corner[8][3] = {
        {55, -37, -50}, {24, 22, -46}, {48, 74, -3}, {47, 68, 48},
        {89, -5, 93},   {50, -65, 27}, {95, 0, -2},  {20, 1, 1},
    };
};

// Hexagon corner of a CMY mix (c, m, y in 0/1).
int cornerOf(int c, int m, int y)
{
    static const int table[8] = {6, 4, 2, 3, 0, 5, 1, 7}; // index c*4 + m*2 + y
    return table[c * 4 + m * 2 + y];
}

// A CMYK printer profile whose A2B0 is a 2-point grid holding the press's
// corners (lut16, or lut8 when asked), optionally with a 'wtpt'.
std::vector<uint8_t> pressProfile(const Press &press, bool eightBit, const float *wtpt = nullptr,
                                  int inputs = 4)
{
    Lut l = identityLut(inputs, 3, 2, eightBit);
    size_t nodes = gridNodes(inputs, 2);
    for (size_t n = 0; n < nodes; n++) {
        int k = inputs == 4 ? (int)(n & 1) : 0;
        size_t cmy = inputs == 4 ? n >> 1 : n;
        int c = (int)(cmy >> 2) & 1, m = (int)(cmy >> 1) & 1, y = (int)cmy & 1;
        float lab[3] = {12.0f, 0.0f, 0.0f};
        if (k == 0)
            memcpy(lab, press.corner[cornerOf(c, m, y)], sizeof(lab));
        if (k == 1 && c && m && y)
            memcpy(lab, press.corner[7], sizeof(lab));
        for (int o = 0; o < 3; o++) {
            double v = o == 0 ? lab[0] / 100.0 : (lab[o] + 128.0) / 255.0;
            uint16_t code = eightBit ? (uint16_t)lround(v * 255.0)
                            : o == 0 ? (uint16_t)lround(lab[0] * 652.8)
                                     : (uint16_t)lround((lab[o] + 128.0) * 256.0);
            l.clut[n * 3 + o] = code;
        }
    }
    std::vector<Tag> tags = {{"A2B0", eightBit ? lut8Tag(l) : lut16Tag(l)}};
    if (wtpt != nullptr)
        tags.push_back({"wtpt", xyzTag(wtpt[0], wtpt[1], wtpt[2])});
    return makeProfile(Header{}, tags);
}

// A version 4 CMYK profile whose A2B0 is an 'mAB ' table (A curves, CLUT,
// B curves) sampled by Little CMS from another CMYK profile.
cmsInt32Number sampleThrough(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo)
{
    cmsDoTransform((cmsHTRANSFORM)cargo, in, out, 1);
    return TRUE;
}

std::vector<uint8_t> mABProfileFrom(const char *path)
{
    std::vector<uint8_t> image;
    cmsHPROFILE from = cmsOpenProfileFromFile(path, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
    if (from == NULL || lab == NULL)
        return image;
    cmsHTRANSFORM xf = cmsCreateTransform(from, TYPE_CMYK_16, lab, TYPE_Lab_16,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline *p = cmsPipelineAlloc(NULL, 4, 3);
    cmsStage *clut = cmsStageAllocCLut16bit(NULL, 9, 4, 3, NULL);
    cmsStageSampleCLut16bit(clut, sampleThrough, xf, 0);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(NULL, 4, NULL));
    cmsPipelineInsertStage(p, cmsAT_END, clut);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
    cmsWriteTag(h, cmsSigAToB0Tag, p);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(h, NULL, &size) && size > 0) {
        image.resize(size);
        cmsSaveProfileToMem(h, image.data(), &size);
    }
    cmsPipelineFree(p);
    cmsDeleteTransform(xf);
    cmsCloseProfile(h);
    cmsCloseProfile(lab);
    cmsCloseProfile(from);
    return image;
}

// Little CMS's Lab (D50) of the eight corner inks.
bool lcmsCorners(const uint8_t *image, size_t size, int intent, float out[8][3])
{
    cmsHPROFILE h = cmsOpenProfileFromMem(image, (cmsUInt32Number)size);
    cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
    cmsHTRANSFORM xf = h && lab ? cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, intent,
                                                     cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)
                                : NULL;
    bool ok = xf != NULL;
    for (int k = 0; ok && k < 8; k++) {
        double ink[4], res[3];
        for (int c = 0; c < 4; c++)
            ink[c] = kInks[k][c] * 100.0;
        cmsDoTransform(xf, ink, res, 1);
        for (int c = 0; c < 3; c++)
            out[k][c] = (float)res[c];
    }
    if (xf)
        cmsDeleteTransform(xf);
    if (lab)
        cmsCloseProfile(lab);
    if (h)
        cmsCloseProfile(h);
    return ok;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::vector<uint8_t> b;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == NULL)
        return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

TEST(HueHexagonCreate, CornersAgreeWithLittleCMS)
{
    struct Case {
        std::string name;
        std::vector<uint8_t> image;
        double tol;
    };
    std::vector<Case> cases = {
        {"default_cmyk lut16", readFile(kGhostscriptCMYK), 0.15},
        {"ps_cmyk v4 XYZ lut16", readFile(kGhostscriptPSCMYK), 0.15},
        {"fogra lut16 Lab", readFile(kFogra), 0.15},
        {"fogra lut16 XYZ", readFile(kFograXYZ), 0.15},
        {"synthetic lut8", pressProfile(Press{}, true), 0.15},
        {"mAB from default_cmyk", mABProfileFrom(kGhostscriptCMYK), 0.15},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.image.empty()) << c.name;
        ProfilePtr p = openImage(c.image);
        ASSERT_NE(p, nullptr) << c.name;
        // Relative colorimetric only: Little CMS adds black-point
        // compensation of its own to perceptual conversions with version 4
        // profiles.
        for (int intent : {1}) {
            float ours[8][3], theirs[8][3];
            ASSERT_EQ(icc_GetHueHexagonCorners(p.get(), intent, ours), 0) << c.name;
            ASSERT_TRUE(lcmsCorners(c.image.data(), c.image.size(), intent, theirs)) << c.name;
            // The tables' results pass through the 16-bit Lab encoding,
            // whose a and b stop at -128 and 127.996.
            for (auto &t : theirs)
                for (int ch = 1; ch < 3; ch++)
                    t[ch] = fminf(fmaxf(t[ch], -128.0f), 127.996f);
            for (int k = 0; k < 8; k++)
                EXPECT_LE(dE(ours[k], theirs[k]), c.tol)
                    << c.name << " intent " << intent << " corner " << k << ": " << ours[k][0]
                    << " " << ours[k][1] << " " << ours[k][2] << " vs " << theirs[k][0] << " "
                    << theirs[k][1] << " " << theirs[k][2];
        }
    }
}

TEST(HueHexagonCreate, SyntheticCornersAreTheGridNodes)
{
    Press press;
    ProfilePtr p = openImage(pressProfile(press, false));
    ASSERT_NE(p, nullptr);
    float corners[8][3];
    ASSERT_EQ(icc_GetHueHexagonCorners(p.get(), 1, corners), 0);
    for (int k = 0; k < 8; k++)
        EXPECT_LE(dE(corners[k], press.corner[k]), 0.05) << "corner " << k;
}

// A hexagon between a profile and itself is the identity.
TEST(HueHexagonCreate, SameProfileIsIdentity)
{
    std::vector<std::string> paths = {kGhostscriptCMYK, kGhostscriptPSCMYK, kFogra, kFograXYZ};
    std::mt19937 rng(1126);
    std::uniform_real_distribution<float> L(0.0f, 100.0f), ab(-128.0f, 127.0f);
    for (const std::string &path : paths) {
        ProfilePtr p = openFile(path);
        ASSERT_NE(p, nullptr) << path;
        for (int intent = 0; intent < 4; intent++) {
            HexagonPtr made[3] = {
                HexagonPtr(icc_CreateHueHexagon(p.get(), p.get(), intent)),
                HexagonPtr(icc_CreateHueHexagonMatched(p.get(), p.get(), intent)),
                HexagonPtr(icc_CreateHueHexagonEx(p.get(), p.get(), intent, 0x15)),
            };
            for (int m = 0; m < 3; m++) {
                const HueHexagon *h = made[m].get();
                ASSERT_NE(h, nullptr) << path << " intent " << intent << " creator " << m;
                EXPECT_EQ(memcmp(h->source, h->destination, sizeof(h->source)), 0)
                    << path << " intent " << intent << " creator " << m;
                for (int i = 0; i < 200; i++) {
                    float in[3] = {L(rng), ab(rng), ab(rng)}, out[3];
                    icc_MapLabByHueHexagon(h, in, out, 3.0f, 2.0f);
                    for (int c = 0; c < 3; c++)
                        ASSERT_EQ(out[c], in[c]) << path << " creator " << m;
                }
            }
        }
    }
}

// Each corner maps onto its destination corner, for every creator.
TEST(HueHexagonCreate, CornersMapOntoDestinationCorners)
{
    struct Pair {
        std::string from, to;
    } pairs[] = {{kGhostscriptCMYK, kFogra}, {kFogra, kGhostscriptPSCMYK}};
    for (const Pair &pair : pairs) {
        ProfilePtr a = openFile(pair.from), b = openFile(pair.to);
        ASSERT_TRUE(a && b);
        for (int intent : {0, 1, 3}) {
            HexagonPtr made[3] = {
                HexagonPtr(icc_CreateHueHexagon(a.get(), b.get(), intent)),
                HexagonPtr(icc_CreateHueHexagonMatched(a.get(), b.get(), intent)),
                HexagonPtr(icc_CreateHueHexagonEx(a.get(), b.get(), intent, 0x09)),
            };
            for (int m = 0; m < 3; m++) {
                const HueHexagon *h = made[m].get();
                ASSERT_NE(h, nullptr) << pair.from << " intent " << intent << " creator " << m;
                bool moved = false;
                for (int k = 0; k < 6; k++) {
                    float out[3];
                    icc_MapLabByHueHexagon(h, h->source[k], out, 3.0f, 2.0f);
                    EXPECT_LE(dE(out, h->destination[k]), 2e-3)
                        << pair.from << " creator " << m << " corner " << k;
                    moved = moved || dE(h->source[k], h->destination[k]) > 0.5;
                }
                EXPECT_TRUE(moved) << "the two conditions should differ";
            }
        }
    }
}

TEST(HueHexagonCreate, CreatorsAndFlags)
{
    ProfilePtr a = openFile(kGhostscriptCMYK), b = openFile(kFogra);
    ASSERT_TRUE(a && b);
    float src[8][3], dst[8][3];
    ASSERT_EQ(icc_GetHueHexagonCorners(a.get(), 1, src), 0);
    ASSERT_EQ(icc_GetHueHexagonCorners(b.get(), 1, dst), 0);

    // Plain: only blue copied, flags 0.
    HexagonPtr plain(icc_CreateHueHexagon(a.get(), b.get(), 1));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(icc_GetHueHexagonFlags(plain.get()), 0u);
    EXPECT_EQ(memcmp(plain->source, src, sizeof(src)), 0);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(memcmp(plain->destination[k], k == 1 ? src[k] : dst[k], sizeof(src[k])), 0)
            << "corner " << k;

    // 0x3F: all six chromatic corners copied; paper and all inks kept.
    HexagonPtr all(icc_CreateHueHexagonEx(a.get(), b.get(), 1, 0x3F));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(icc_GetHueHexagonFlags(all.get()), 0x3Fu);
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(memcmp(all->destination[k], k < 6 ? src[k] : dst[k], sizeof(src[k])), 0)
            << "corner " << k;

    // Bit 31 wins: the matched record, other bits dropped, nothing copied.
    HexagonPtr ex(icc_CreateHueHexagonEx(a.get(), b.get(), 1, 0x80000001u));
    HexagonPtr matched(icc_CreateHueHexagonMatched(a.get(), b.get(), 1));
    ASSERT_TRUE(ex && matched);
    EXPECT_EQ(icc_GetHueHexagonFlags(ex.get()), 0x80000000u);
    EXPECT_EQ(icc_GetHueHexagonFlags(matched.get()), 0x80000000u);
    EXPECT_EQ(memcmp(ex.get(), matched.get(), sizeof(HueHexagon)), 0);
    EXPECT_EQ(memcmp(ex->destination[0], dst[0], sizeof(dst[0])), 0);
    for (int k : {0, 2, 4, 6, 7})
        EXPECT_EQ(memcmp(matched->destination[k], dst[k], sizeof(dst[k])), 0) << "corner " << k;
}

// Appearance-model a, b of a Lab colour, as the search sees it.
void camAB(const float lab[3], double ab[2])
{
    const float d50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
    const float white[3] = {0.955478f, 1.0f, 0.785478f};
    float xyz[3], jab[3];
    icc_LabToXYZ(lab, d50, xyz);
    icc_XYZToCamJab(xyz, white, jab);
    ab[0] = jab[1];
    ab[1] = jab[2];
}

double hue(const double ab[2]) { return atan2(ab[1], ab[0]) * 180.0 / M_PI; }

double hueGap(double a, double b)
{
    double d = fabs(a - b);
    return d > 180.0 ? 360.0 - d : d;
}

double abGap(const double x[2], const double y[2])
{
    return hypot(x[0] - y[0], x[1] - y[1]);
}

TEST(HueHexagonCreate, MatchedSecondariesFollowTheSourceHues)
{
    // The destination's secondaries lie well off the source's hues: blue
    // towards magenta, red towards magenta, green towards cyan.
    Press source, dest;
    const float blue[3] = {30, 45, -40}, red[3] = {45, 75, 20}, green[3] = {52, -58, -5};
    memcpy(dest.corner[ICC_HUEHEX_BLUE], blue, sizeof(blue));
    memcpy(dest.corner[ICC_HUEHEX_RED], red, sizeof(red));
    memcpy(dest.corner[ICC_HUEHEX_GREEN], green, sizeof(green));
    ProfilePtr a = openImage(pressProfile(source, false)), b = openImage(pressProfile(dest, false));
    ASSERT_TRUE(a && b);
    HexagonPtr h(icc_CreateHueHexagonMatched(a.get(), b.get(), 1));
    ASSERT_NE(h, nullptr);
    for (int k : {ICC_HUEHEX_BLUE, ICC_HUEHEX_RED, ICC_HUEHEX_GREEN}) {
        double want[2], before[2], after[2];
        camAB(h->source[k], want);
        camAB(dest.corner[k], before);
        camAB(h->destination[k], after);
        EXPECT_LT(hueGap(hue(after), hue(want)), hueGap(hue(before), hue(want)) - 5.0)
            << "corner " << k;
        EXPECT_LT(abGap(after, want), abGap(before, want) - 1.0) << "corner " << k;
        // The matched colour lies on the destination's two-ink edges, which
        // run from the secondary to lighter primaries.
        EXPECT_GT(h->destination[k][0], dest.corner[k][0] - 0.05f) << "corner " << k;
    }
    // The primaries are untouched.
    for (int k : {ICC_HUEHEX_CYAN, ICC_HUEHEX_MAGENTA, ICC_HUEHEX_YELLOW})
        EXPECT_LE(dE(h->destination[k], dest.corner[k]), 0.05) << "corner " << k;

    // A lone search on the edges of blue with the source profile's own blue
    // finds the full two-ink colour first.
    float out[3];
    icc_MatchSecondaryHue(a.get(), 1, 1, 0, h->source[ICC_HUEHEX_BLUE], out);
    EXPECT_EQ(memcmp(out, h->source[ICC_HUEHEX_BLUE], sizeof(out)), 0);
}

// The destination colour on the two edges of a secondary (ink i at 100 %
// with ink j from 100 % down to 0, then ink j at 100 % with ink i likewise)
// whose appearance a, b lie nearest to the target's, found by a dense search
// of its own through Little CMS: 2048 steps per edge.
struct EdgeBest {
    float lab[3] = {0, 0, 0};
    double distance = 1e30;
    int edge = 0; // 1: ink i held at 100 %, 2: ink j held
};

EdgeBest denseEdgeSearch(const std::vector<uint8_t> &image, int inkI, int inkJ,
                         const float target[3])
{
    EdgeBest best;
    cmsHPROFILE h = cmsOpenProfileFromMem(image.data(), (cmsUInt32Number)image.size());
    cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
    cmsHTRANSFORM xf = h && lab ? cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                     INTENT_RELATIVE_COLORIMETRIC,
                                                     cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)
                                : NULL;
    double want[2];
    camAB(target, want);
    const int steps = 2048;
    for (int edge = 1; xf != NULL && edge <= 2; edge++)
        for (int k = steps; k >= 0; k--) {
            double ink[4] = {0, 0, 0, 0};
            ink[edge == 1 ? inkI : inkJ] = 100.0;
            ink[edge == 1 ? inkJ : inkI] = 100.0 * k / steps;
            double res[3];
            cmsDoTransform(xf, ink, res, 1);
            const float got[3] = {(float)res[0], (float)res[1], (float)res[2]};
            double ab[2];
            camAB(got, ab);
            const double d = (ab[0] - want[0]) * (ab[0] - want[0]) +
                             (ab[1] - want[1]) * (ab[1] - want[1]);
            if (d < best.distance) {
                best.distance = d;
                memcpy(best.lab, got, sizeof got);
                best.edge = edge;
            }
        }
    if (xf)
        cmsDeleteTransform(xf);
    if (lab)
        cmsCloseProfile(lab);
    if (h)
        cmsCloseProfile(h);
    return best;
}

// Each matched secondary is the colour of the destination's two-ink edges
// nearest in appearance hue plane to the source's secondary: its hue within
// half a degree of the dense search's, its colour within 0.5 dE. The
// fixtures put the answers on both edges.
TEST(HueHexagonCreate, MatchedSecondariesAreTheNearestEdgeColours)
{
    Press source, bent;
    const float blue[3] = {30, 45, -40}, red[3] = {45, 75, 20}, green[3] = {52, -58, -5};
    memcpy(bent.corner[ICC_HUEHEX_BLUE], blue, sizeof(blue));
    memcpy(bent.corner[ICC_HUEHEX_RED], red, sizeof(red));
    memcpy(bent.corner[ICC_HUEHEX_GREEN], green, sizeof(green));
    struct Pair {
        const char *what;
        std::vector<uint8_t> from, to;
    } pairs[] = {
        {"synthetic presses", pressProfile(source, false), pressProfile(bent, false)},
        {"default_cmyk to FOGRA39", readFile(kGhostscriptCMYK), readFile(kFogra)},
        {"FOGRA39 to default_cmyk", readFile(kFogra), readFile(kGhostscriptCMYK)},
    };
    // Corner, ink held first (i), ink varied first (j).
    const struct {
        int corner, inkI, inkJ;
    } secondaries[] = {{ICC_HUEHEX_BLUE, 1, 0}, {ICC_HUEHEX_GREEN, 2, 0}, {ICC_HUEHEX_RED, 2, 1}};
    bool edgeSeen[3] = {false, false, false};
    for (const Pair &pair : pairs) {
        ASSERT_FALSE(pair.from.empty() || pair.to.empty()) << pair.what;
        ProfilePtr a = openImage(pair.from), b = openImage(pair.to);
        ASSERT_TRUE(a && b) << pair.what;
        HexagonPtr h(icc_CreateHueHexagonMatched(a.get(), b.get(), 1));
        ASSERT_NE(h, nullptr) << pair.what;
        for (const auto &s : secondaries) {
            SCOPED_TRACE(std::string(pair.what) + ", corner " + std::to_string(s.corner));
            const EdgeBest best = denseEdgeSearch(pair.to, s.inkI, s.inkJ, h->source[s.corner]);
            ASSERT_GT(best.edge, 0);
            edgeSeen[best.edge] = true;
            double got[2], expected[2], want[2];
            camAB(h->destination[s.corner], got);
            camAB(best.lab, expected);
            camAB(h->source[s.corner], want);
            EXPECT_LE(hueGap(hue(got), hue(expected)), 0.5)
                << hue(got) << " vs " << hue(expected) << " (target " << hue(want) << ")";
            EXPECT_LE(dE(h->destination[s.corner], best.lab), 0.5);
            // And the search alone gives the same colour.
            float alone[3];
            icc_MatchSecondaryHue(b.get(), 1, s.inkI, s.inkJ, h->source[s.corner], alone);
            EXPECT_EQ(memcmp(alone, h->destination[s.corner], sizeof(alone)), 0);
        }
    }
    EXPECT_TRUE(edgeSeen[1] && edgeSeen[2]) << "the fixtures should use both edges";
}

TEST(HueHexagonCreate, AbsoluteIntent)
{
    Press press;
    // No 'wtpt': absolute gives the relative corners.
    ProfilePtr plain = openImage(pressProfile(press, false));
    ASSERT_NE(plain, nullptr);
    float rel[8][3], abs[8][3];
    ASSERT_EQ(icc_GetHueHexagonCorners(plain.get(), 1, rel), 0);
    ASSERT_EQ(icc_GetHueHexagonCorners(plain.get(), 3, abs), 0);
    EXPECT_EQ(memcmp(rel, abs, sizeof(rel)), 0);

    // A media white scales each component by white / D50; a negative
    // component makes that component 0.
    const float white[3] = {-0.1f, 0.95f, 0.78f};
    ProfilePtr withWhite = openImage(pressProfile(press, false, white));
    ASSERT_NE(withWhite, nullptr);
    const float d50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
    for (int k = 0; k < 8; k++) {
        float r[3], a[3];
        ASSERT_EQ(icc_DeviceToXYZ(withWhite.get(), kInks[k], 1, r), 0);
        ASSERT_EQ(icc_DeviceToXYZ(withWhite.get(), kInks[k], 3, a), 0);
        EXPECT_EQ(a[0], 0.0f) << "corner " << k;
        for (int c = 1; c < 3; c++)
            EXPECT_NEAR(a[c], r[c] * white[c] / d50[c], 1e-4f) << "corner " << k;
    }

    // Ink amounts are clamped to 0..1.
    const float over[4] = {1.7f, -0.5f, 0.0f, -2.0f};
    float x1[3], x2[3];
    ASSERT_EQ(icc_DeviceToXYZ(plain.get(), over, 1, x1), 0);
    ASSERT_EQ(icc_DeviceToXYZ(plain.get(), kInks[0], 1, x2), 0);
    EXPECT_EQ(memcmp(x1, x2, sizeof(x1)), 0);
}

TEST(HueHexagonCreate, Refusals)
{
    ProfilePtr cmyk = openFile(kGhostscriptCMYK);
    ProfilePtr rgb = openFile("/usr/share/color/icc/ghostscript/srgb.icc");
    ASSERT_TRUE(cmyk && rgb);

    Press bentBlue; // blue beyond magenta
    const float b1[3] = {40, 60, 30};
    memcpy(bentBlue.corner[ICC_HUEHEX_BLUE], b1, sizeof(b1));
    Press whiteYellow;
    const float w[3] = {100, 0, 0};
    memcpy(whiteYellow.corner[ICC_HUEHEX_YELLOW], w, sizeof(w));
    ProfilePtr bent = openImage(pressProfile(bentBlue, false));
    ProfilePtr white = openImage(pressProfile(whiteYellow, false));
    // A CMYK profile whose only table has three inputs, and one with no
    // device-to-PCS table at all.
    ProfilePtr threeInputs = openImage(pressProfile(Press{}, false, nullptr, 3));
    ProfilePtr noTable = openImage(makeProfile(Header{}, {{"wtpt", xyzTag(0.96, 1, 0.82)}}));
    ASSERT_TRUE(bent && white && threeInputs && noTable);

    struct Case {
        const char *name;
        ICCProfile *src, *dst;
    } cases[] = {
        {"NULL source", nullptr, cmyk.get()},
        {"NULL destination", cmyk.get(), nullptr},
        {"RGB source", rgb.get(), cmyk.get()},
        {"RGB destination", cmyk.get(), rgb.get()},
        {"bent blue source", bent.get(), cmyk.get()},
        {"white yellow destination", cmyk.get(), white.get()},
        {"three-input table", threeInputs.get(), cmyk.get()},
        {"no table", cmyk.get(), noTable.get()},
    };
    for (const Case &c : cases)
        for (int intent : {0, 1}) {
            EXPECT_EQ(icc_CreateHueHexagon(c.src, c.dst, intent), nullptr) << c.name;
            EXPECT_EQ(icc_CreateHueHexagonMatched(c.src, c.dst, intent), nullptr) << c.name;
            EXPECT_EQ(icc_CreateHueHexagonEx(c.src, c.dst, intent, 0x01), nullptr) << c.name;
        }

    // The plain creator gives the destination the source's blue, so a
    // destination whose own blue is bent still makes a hexagon.
    HexagonPtr fixed(icc_CreateHueHexagon(cmyk.get(), bent.get(), 1));
    EXPECT_NE(fixed, nullptr);

    float xyz[3] = {7, 7, 7};
    EXPECT_EQ(icc_DeviceToXYZ(noTable.get(), kInks[0], 1, xyz), -1);
    EXPECT_EQ(xyz[0], 7.0f);
    EXPECT_EQ(icc_DeviceToXYZ(nullptr, kInks[0], 1, xyz), -1);
    float corners[8][3];
    EXPECT_NE(icc_GetHueHexagonCorners(threeInputs.get(), 1, corners), 0);
}

} // namespace
