#include "engine/colour/gamutbound.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Lab of RGB colours through Little CMS (sRGB to D50 Lab).
class SrgbToLab {
public:
    SrgbToLab()
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        xf_ = cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_FLT,
                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
    }
    ~SrgbToLab() { cmsDeleteTransform(xf_); }
    void run(const float *rgb, float *lab, int n) const { cmsDoTransform(xf_, rgb, lab, n); }

private:
    cmsHTRANSFORM xf_;
};

uint16_t encodeL(float L) { return (uint16_t)std::clamp(lrintf(L * 652.8f), 0L, 65535L); }
uint16_t encodeAB(float v) { return (uint16_t)std::clamp(lrintf(v * 256.0f + 32768.0f), 0L, 65535L); }

// Device grid with channels inverted so that node (0, 0, 0) is white, as for
// a printer; a* and b* scaled by chromaScale.
std::vector<uint16_t> srgbGrid(float chromaScale = 1.0f)
{
    static SrgbToLab conv;
    std::vector<float> rgb(4096 * 3), lab(4096 * 3);
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
            for (int k = 0; k < 16; k++) {
                float *p = &rgb[3 * (256 * i + 16 * j + k)];
                p[0] = 1.0f - i / 15.0f;
                p[1] = 1.0f - j / 15.0f;
                p[2] = 1.0f - k / 15.0f;
            }
    conv.run(rgb.data(), lab.data(), 4096);
    std::vector<uint16_t> grid(4096 * 3);
    for (int n = 0; n < 4096; n++) {
        grid[3 * n] = encodeL(lab[3 * n]);
        grid[3 * n + 1] = encodeAB(lab[3 * n + 1] * chromaScale);
        grid[3 * n + 2] = encodeAB(lab[3 * n + 2] * chromaScale);
    }
    return grid;
}

struct BoundaryDeleter {
    void operator()(GamutBoundary *b) const { gamut_freeBoundary(b); }
};
using BoundaryPtr = std::unique_ptr<GamutBoundary, BoundaryDeleter>;

BoundaryPtr makeBoundary(float chromaScale = 1.0f, uint16_t level = 0)
{
    std::vector<uint16_t> grid = srgbGrid(chromaScale);
    GamutBoundary *b = nullptr;
    EXPECT_EQ(gamut_createBoundary(grid.data(), level, &b), 0);
    return BoundaryPtr(b);
}

const GamutBoundary *srgbBoundary()
{
    static BoundaryPtr b = makeBoundary();
    return b.get();
}

}  // namespace

TEST(GamutBoundary, RowsHaveTheOutlineShape)
{
    const GamutBoundary *b = srgbBoundary();
    ASSERT_NE(b, nullptr);
    for (int h = 0; h < 360; h++) {
        const GamutHueEntry &row = b->hues[h];
        ASSERT_GT(row.pointCount, 2) << h;
        ASSERT_GE(row.cuspIndex, 0);
        ASSERT_LT(row.cuspIndex, row.pointCount);
        // First point: the white node on the neutral axis.
        EXPECT_NEAR(row.points[0].lightness, 100.0f, 0.01f);
        EXPECT_EQ(row.points[0].chroma, 0.0f);
        for (int i = 1; i < row.pointCount; i++) {
            const GamutPoint &p = row.points[i - 1], &q = row.points[i];
            EXPECT_GT(p.lightness, q.lightness) << h << " " << i;
            if (i <= row.cuspIndex) {
                EXPECT_LT(p.chroma, q.chroma) << h << " " << i;
            } else {
                EXPECT_GE(p.chroma, q.chroma) << h << " " << i;
            }
            EXPECT_LE(p.blackLevel, q.blackLevel);
            if (i < row.cuspIndex || i > row.cuspIndex + 1) {
                EXPECT_GT(p.lightness - q.lightness, 0.5f) << h << " " << i;
            }
        }
    }
    EXPECT_GE(b->blackLightness, 0.0f);
    EXPECT_LT(b->blackLightness, 5.0f);
    // The darkest grid colour is sRGB black.
    EXPECT_LT(b->darkestPoint[0], 0.5f);
}

// Largest chroma of sampled colours near each whole hue and lightness,
// with the exact hue and lightness of the sample that holds it: the
// boundary is compared at that place, since near the cusps chroma changes by
// up to 15 C* per unit of L*.
struct ChromaBins {
    float best[360][101];
    float at[360][101][2];  // L*, hue of the best sample
    float hueWindow;        // samples within this of a whole degree count
    explicit ChromaBins(float window) : hueWindow(window)
    {
        for (auto &row : best)
            for (float &v : row)
                v = -1.0f;
    }
    void add(float L, float a, float b)
    {
        float C, h;
        gamut_labToLCh(L, a, b, &C, &h);
        int Li = (int)lrintf(L);
        if (Li < 10 || Li > 90 || fabsf(L - Li) > 0.25f)
            return;
        if (fabsf(h - lrintf(h)) > hueWindow)
            return;
        int H = (int)lrintf(h) % 360;
        if (C > best[H][Li]) {
            best[H][Li] = C;
            at[H][Li][0] = L;
            at[H][Li][1] = h;
        }
    }
    float boundaryChroma(const GamutBoundary *b, int h, int L) const
    {
        float C = -1.0f;
        EXPECT_EQ(gamut_saturationAt(b, at[h][L][1], at[h][L][0], &C, nullptr), 1);
        return C;
    }
    // Largest |boundary - sampled| over all filled bins; counts the bins
    // compared and those beyond the tolerance.
    float compare(const GamutBoundary *b, float tolerance, int *compared, int *beyond,
                  int *worstH, int *worstL) const
    {
        float worst = 0.0f;
        *compared = *beyond = 0;
        for (int h = 0; h < 360; h++) {
            for (int L = 10; L <= 90; L++) {
                if (best[h][L] < 0.0f)
                    continue;
                float d = fabsf(boundaryChroma(b, h, L) - best[h][L]);
                ++*compared;
                if (d > tolerance)
                    ++*beyond;
                if (d > worst) {
                    worst = d;
                    *worstH = h;
                    *worstL = L;
                }
            }
        }
        return worst;
    }
};

// The boundary follows the surface that its 16 x 16 x 16 grid describes
// (flat triangles between neighbouring nodes on the cube's faces): each hue
// row agrees within 1 C* with dense sampling of those triangles for L* 10
// to 90.
TEST(GamutBoundary, MatchesDenseSamplingOfTheGridSurface)
{
    const GamutBoundary *b = srgbBoundary();
    ASSERT_NE(b, nullptr);
    std::vector<uint16_t> grid = srgbGrid();
    auto node = [&](int i, int j, int k, float *lab) {
        const uint16_t *v = &grid[3 * (256 * i + 16 * j + k)];
        lab[0] = v[0] / 652.8f;
        lab[1] = (v[1] - 32768) / 256.0f;
        lab[2] = (v[2] - 32768) / 256.0f;
    };
    auto binsOwner = std::make_unique<ChromaBins>(0.03f);
    ChromaBins &bins = *binsOwner;
    const int S = 64;
    for (int axis = 0; axis < 3; axis++) {
        for (int fixed : {0, 15}) {
            for (int u = 0; u < 15; u++) {
                for (int v = 0; v < 15; v++) {
                    float q[4][3];
                    int uv[4][2] = {{u, v}, {u + 1, v}, {u + 1, v + 1}, {u, v + 1}};
                    for (int c = 0; c < 4; c++) {
                        int x = uv[c][0], y = uv[c][1];
                        if (axis == 0)
                            node(fixed, x, y, q[c]);
                        else if (axis == 1)
                            node(x, fixed, y, q[c]);
                        else
                            node(x, y, fixed, q[c]);
                    }
                    for (int tri = 0; tri < 2; tri++) {
                        const float *A = q[0], *B = q[tri == 0 ? 1 : 2], *C = q[tri == 0 ? 2 : 3];
                        for (int i = 0; i <= S; i++)
                            for (int j = 0; i + j <= S; j++) {
                                float wb = (float)i / S, wc = (float)j / S, wa = 1 - wb - wc;
                                bins.add(wa * A[0] + wb * B[0] + wc * C[0],
                                         wa * A[1] + wb * B[1] + wc * C[1],
                                         wa * A[2] + wb * B[2] + wc * C[2]);
                            }
                    }
                }
            }
        }
    }
    int compared, beyond, wh = -1, wl = -1;
    float worst = bins.compare(b, 1.0f, &compared, &beyond, &wh, &wl);
    EXPECT_GT(compared, 360 * 40);
    EXPECT_LE(worst, 1.0f) << "hue " << wh << " L* " << wl << " sampled " << bins.best[wh][wl];
}

// Against the true surface of the RGB cube (Little CMS on a dense sampling
// of the faces): at every whole hue the boundary chroma agrees within 2 C*
// for L* 10 to 90. Between two hue rows the boundary interpolates the rows
// linearly at equal L*; next to the yellow and blue cusps, whose lightness
// moves fast with hue, that leaves a few places up to about 3.5 C* off.
TEST(GamutBoundary, MatchesDenseSamplingOfTheCubeSurface)
{
    const GamutBoundary *b = srgbBoundary();
    ASSERT_NE(b, nullptr);
    SrgbToLab conv;
    const int N = 1024;
    auto rows = std::make_unique<ChromaBins>(0.03f);
    auto between = std::make_unique<ChromaBins>(0.25f);
    std::vector<float> rgb(3 * (N + 1)), lab(3 * (N + 1));
    for (int face = 0; face < 6; face++) {
        int axis = face / 2;
        float fixed = (face & 1) ? 1.0f : 0.0f;
        for (int u = 0; u <= N; u++) {
            for (int v = 0; v <= N; v++) {
                float *p = &rgb[3 * v];
                p[axis] = fixed;
                p[(axis + 1) % 3] = (float)u / N;
                p[(axis + 2) % 3] = (float)v / N;
            }
            conv.run(rgb.data(), lab.data(), N + 1);
            for (int v = 0; v <= N; v++) {
                rows->add(lab[3 * v], lab[3 * v + 1], lab[3 * v + 2]);
                between->add(lab[3 * v], lab[3 * v + 1], lab[3 * v + 2]);
            }
        }
    }
    int compared, beyond, wh = -1, wl = -1;
    float worst = rows->compare(b, 2.0f, &compared, &beyond, &wh, &wl);
    EXPECT_GT(compared, 360 * 70);
    EXPECT_LE(worst, 2.0f) << "hue " << wh << " L* " << wl << " sampled " << rows->best[wh][wl];

    worst = between->compare(b, 2.0f, &compared, &beyond, &wh, &wl);
    EXPECT_GT(compared, 360 * 78);
    EXPECT_LE(beyond, compared / 1000) << beyond << " of " << compared;
    EXPECT_LE(worst, 4.0f) << "hue " << wh << " L* " << wl;
}

// A grid whose neighbouring nodes alternate just above and below hue 0 puts
// every triangle across the hue-0 plane: that row stops at 1024 points and
// says so once.
TEST(GamutBoundary, PointLimitPerHueIsLogged)
{
    std::vector<uint16_t> grid(4096 * 3);
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
            for (int k = 0; k < 16; k++) {
                uint16_t *v = &grid[3 * (256 * i + 16 * j + k)];
                v[0] = encodeL(5.0f + 3.0f * i + 2.0f * j + 0.5f * k);
                v[1] = encodeAB(50.0f);
                v[2] = encodeAB(((i + j + k) & 1) ? 0.2f : -0.2f);
            }
    int old = gamut_GetLogLevel();
    gamut_SetLogLevel(1);
    testing::internal::CaptureStderr();
    GamutBoundary *b = nullptr;
    int rc = gamut_createBoundary(grid.data(), 0, &b);
    std::string err = testing::internal::GetCapturedStderr();
    gamut_SetLogLevel(old);
    BoundaryPtr owner(b);
    ASSERT_EQ(rc, 0);
    const std::string msg = "Filled maximum number of gamut entries (1024) for hue:   0\n";
    size_t at = err.find(msg);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(msg, at + 1), std::string::npos);
    EXPECT_EQ(err.find("Filled", at + 1), std::string::npos) << err;
    EXPECT_LE(b->hues[0].pointCount, 1024);
    EXPECT_GT(b->hues[0].pointCount, 1);
}

TEST(GamutBoundary, CreateRefusesBadArguments)
{
    std::vector<uint16_t> grid = srgbGrid();
    GamutBoundary *b = nullptr;
    EXPECT_EQ(gamut_createBoundary(nullptr, 0, &b), -1);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(gamut_createBoundary(grid.data(), 0, nullptr), -1);
    GamutBoundary *held = (GamutBoundary *)1;
    GamutBoundary *keep = held;
    EXPECT_EQ(gamut_createBoundary(grid.data(), 0, &held), -1);
    EXPECT_EQ(held, keep);
    gamut_freeBoundary(nullptr);
}

TEST(GamutBoundary, BlackLevelIsStoredInEveryPoint)
{
    BoundaryPtr b = makeBoundary(1.0f, 257 * 100);
    ASSERT_TRUE(b);
    for (int h = 0; h < 360; h += 17)
        for (int i = 0; i < b->hues[h].pointCount; i++)
            EXPECT_FLOAT_EQ(b->hues[h].points[i].blackLevel, 25700.0f / 65535.0f);
    float C;
    uint16_t level = 0;
    ASSERT_EQ(gamut_saturationAt(b.get(), 30.0f, 50.0f, &C, &level), 1);
    EXPECT_EQ(level, 25700);
}

TEST(GamutMapColor, ContainmentAndSpecialColours)
{
    const GamutBoundary *b = srgbBoundary();
    // No boundary: inside and unchanged.
    float white[3] = {100.5f, 0.5f, 0.5f};
    EXPECT_EQ(gamut_mapColor(nullptr, white, 3, nullptr), 1);
    EXPECT_EQ(white[0], 100.5f);
    // Brighter than white with little chroma becomes white, reported moved.
    for (int method : {0, 1, 3}) {
        float c[3] = {100.5f, 0.5f, 0.5f};
        EXPECT_EQ(gamut_mapColor(b, c, method, nullptr), 0);
        EXPECT_EQ(c[0], 100.0f);
        EXPECT_EQ(c[1], 0.0f);
        EXPECT_EQ(c[2], 0.0f);
    }
    // Within 0.1 of the darkest point: inside.
    float dark[3] = {b->darkestPoint[0] + 0.05f, b->darkestPoint[1], b->darkestPoint[2] + 0.1f};
    EXPECT_EQ(gamut_mapColor(b, dark, 1, nullptr), 1);
    // Mid grey inside, saturated beyond sRGB outside.
    float grey[3] = {50, 0, 0};
    EXPECT_EQ(gamut_mapColor(b, grey, 1, nullptr), 1);
    float out[3] = {50, 0, -110};
    EXPECT_EQ(gamut_mapColor(b, out, 0, nullptr), 0);
    EXPECT_EQ(out[2], -110.0f);
    // Method 1 keeps lightness and hue and sets the boundary chroma.
    EXPECT_EQ(gamut_mapColor(b, out, 1, nullptr), 0);
    float C, h, Cb;
    gamut_labToLCh(out[0], out[1], out[2], &C, &h);
    EXPECT_EQ(out[0], 50.0f);
    EXPECT_NEAR(h, 270.0f, 1e-3);
    ASSERT_EQ(gamut_saturationAt(b, h, 50.0f, &Cb, nullptr), 1);
    EXPECT_NEAR(C, Cb, 1e-3);
}

namespace {

// Every row alike: white, a cusp at (50, 40), the last point at (10, 20);
// the floor rises to L* 20.
BoundaryPtr sameRowsBoundary()
{
    GamutBoundary *b = (GamutBoundary *)calloc(1, sizeof(GamutBoundary));
    for (int h = 0; h < 360; h++) {
        GamutPoint *p = (GamutPoint *)malloc(3 * sizeof(GamutPoint));
        p[0] = {100, 0, 0};
        p[1] = {50, 40, 0};
        p[2] = {10, 20, 0};
        b->hues[h] = {3, p, 1};
    }
    b->blackLightness = 20;
    b->darkestPoint[0] = 10;
    b->darkestPoint[1] = 20;
    return BoundaryPtr(b);
}

} // namespace

TEST(GamutMapColor, BelowTheFloorApex)
{
    // A hand-made boundary: every row runs from white through a cusp at
    // (50, 40) to (10, 20); the floor rises to L* 20 on the neutral axis.
    BoundaryPtr owner = sameRowsBoundary();
    GamutBoundary *b = owner.get();

    // At L* 15 the floor's chroma is 10: chroma 5 is outside, 9.9 inside.
    float c[3] = {15, 5, 0};
    EXPECT_EQ(gamut_mapColor(b, c, 0, nullptr), 0);
    float in[3] = {15, 9.9f, 0};
    EXPECT_EQ(gamut_mapColor(b, in, 0, nullptr), 1);
    EXPECT_EQ(gamut_mapColor(b, c, 1, nullptr), 0);
    EXPECT_NEAR(c[1], 10.0f, 1e-4);
    EXPECT_NEAR(c[2], 0.0f, 1e-4);
    EXPECT_EQ(c[0], 15.0f);
    // Darker than every row's last point: not found, method 1 goes to the axis.
    float deep[3] = {5, 3, 4};
    EXPECT_EQ(gamut_saturationAt(b, 53.0f, 5.0f, nullptr, nullptr), 0);
    EXPECT_EQ(gamut_mapColor(b, deep, 1, nullptr), 0);
    EXPECT_EQ(deep[0], 5.0f);
    EXPECT_EQ(deep[1], 0.0f);
    EXPECT_EQ(deep[2], 0.0f);
    // The cusp of every hue.
    float L, C;
    EXPECT_NE(gamut_cuspAt(b, -30.5f, &L, &C), 0);
    EXPECT_EQ(L, 50.0f);
    EXPECT_EQ(C, 40.0f);
    EXPECT_EQ(gamut_cuspAt(nullptr, 0, &L, &C), 0);
    // Moving onto it: a result within 0.1 of the darkest point is the
    // darkest point itself.
    float nearDark[3] = {9.0f, 20.3f, 0.18f};
    gamut_mapToBoundary(nullptr, b, 9.0f, 20.3f, 0.5f, 5, nearDark);
    EXPECT_EQ(nearDark[0], 10.0f);
    EXPECT_EQ(nearDark[1], 20.0f);
    EXPECT_EQ(nearDark[2], 0.0f);
    // Method 2 projects towards the focal point; above the cusp (anchor
    // L* 55) the focal point lies behind the axis at C* -30.
    float up[3] = {70, 60, 0};
    EXPECT_EQ(gamut_mapColor(b, up, 2, nullptr), 0);
    // Line from (-30, 55) through (60, 70) meets the segment (0,100)-(40,50).
    double s = (70.0 - 55.0) / (60.0 + 30.0);
    double Cx = (100.0 - 55.0 - 30.0 * s) / (s + 1.25);
    EXPECT_NEAR(up[1], Cx, 1e-3);
    EXPECT_NEAR(up[0], 55.0 + s * (Cx + 30.0), 1e-3);
}

// Chroma clipping puts every outside colour inside, where a second mapping
// leaves it. The other methods interpolate the results of two neighbouring
// hue rows, which can land just beyond the boundary between the rows (by
// more than the 0.2 C* that containment allows): measured on sRGB, methods 2
// to 4 leave under 1% of colours outside, method 5 about 40% (half of them
// by less than 0.1 C*; up to 33 C* at the sharp yellow cusp, whose lightness
// moves fast with hue). A second mapping then moves them by at most 1.7.
TEST(GamutMapColor, MappedColoursAreInsideAndFixed)
{
    const GamutBoundary *b = srgbBoundary();
    struct Case {
        int method;
        double minInside;    // share of moved colours inside afterwards
        float p95Excess;     // chroma beyond the boundary, 95th percentile
        float maxSecondMove; // dE76 of a second mapping
    } cases[] = {
        {1, 1.0, 0.001f, 0.0f},   {2, 0.99, 0.2f, 2.0f}, {3, 0.99, 0.2f, 2.0f},
        {4, 0.99, 0.2f, 2.0f},    {5, 0.55, 1.5f, 1.5f},
    };
    for (const Case &c : cases) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uL(2, 99), uab(-150, 150);
        int moved = 0, inside = 0;
        std::vector<float> excess;
        float maxMove = 0.0f;
        for (int n = 0; n < 3000; n++) {
            float x[3] = {uL(rng), uab(rng), uab(rng)};
            if (gamut_mapColor(b, x, c.method, gamut_getMapWeights(0, 1)) == 1)
                continue;
            moved++;
            float again[3] = {x[0], x[1], x[2]};
            if (gamut_mapColor(b, again, 0, nullptr) == 1)
                inside++;
            float C, h, Cb = 0.0f;
            gamut_labToLCh(x[0], x[1], x[2], &C, &h);
            gamut_saturationAt(b, h, x[0], &Cb, nullptr);
            excess.push_back(C - Cb);
            float second[3] = {x[0], x[1], x[2]};
            gamut_mapColor(b, second, c.method, gamut_getMapWeights(0, 1));
            maxMove = std::max(maxMove, hypotf(hypotf(second[0] - x[0], second[1] - x[1]),
                                               second[2] - x[2]));
        }
        std::sort(excess.begin(), excess.end());
        EXPECT_GT(moved, 2000) << c.method;
        EXPECT_GE(inside, c.minInside * moved) << "method " << c.method;
        EXPECT_LE(excess[excess.size() * 95 / 100], c.p95Excess) << "method " << c.method;
        EXPECT_LE(maxMove, c.maxSecondMove) << "method " << c.method;
    }
}

TEST(GamutMapColor, MethodFourUsesMethodThreeAtTheCuspLightness)
{
    const GamutBoundary *b = srgbBoundary();
    const GamutHueEntry &row = b->hues[40];
    float Lc = row.points[row.cuspIndex].lightness;
    float c3[3], c4[3];
    gamut_lchToLab(Lc, 150.0f, 40.0f, &c3[1], &c3[2]);
    c3[0] = Lc;
    memcpy(c4, c3, sizeof c3);
    EXPECT_EQ(gamut_mapColor(b, c3, 3, nullptr), 0);
    EXPECT_EQ(gamut_mapColor(b, c4, 4, nullptr), 0);
    EXPECT_EQ(memcmp(c3, c4, sizeof c3), 0);
}

namespace {

// Rows with a sharp cusp at (50, 100) from white, except the row of hue 26,
// which starts at (100, 95). The colour (100, 200) at hue 0 maps first to
// the cusp, 44.7 away from its own row at L* 100 (squared: 2000); row 26
// offers a point 5 away in chroma with a hue term of 20.24 x 95, 1948 in
// all, just under the bound 20.24 x 100 that forgets how far the chroma
// of the point may fall short of the colour's.
BoundaryPtr farRowBoundary()
{
    GamutBoundary *b = (GamutBoundary *)calloc(1, sizeof(GamutBoundary));
    for (int h = 0; h < 360; h++) {
        GamutPoint *p = (GamutPoint *)malloc(3 * sizeof(GamutPoint));
        p[0] = {100, h == 26 ? 95.0f : 0.0f, 0};
        p[1] = {50, 100, 0};
        p[2] = {10, 20, 0};
        b->hues[h] = {3, p, 1};
    }
    b->blackLightness = 20;
    b->darkestPoint[0] = 10;
    b->darkestPoint[1] = 20;
    return BoundaryPtr(b);
}

// Random colours over and beyond the Lab range, and the awkward ones: on
// the neutral axis, at whole and half hues, just below hue 360, at L* 0 and
// 100, far out in chroma.
std::vector<std::array<float, 3>> testColours(unsigned seed, int count)
{
    std::vector<std::array<float, 3>> out;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uL(-5, 105), uab(-160, 160);
    for (int n = 0; n < count; n++)
        out.push_back({uL(rng), uab(rng), uab(rng)});
    const float Ls[] = {0.0f, 0.5f, 15.0f, 50.0f, 99.99f, 100.0f};
    const float hues[] = {0.0f, 0.5f, 90.0f, 100.0f, 179.5f, 270.0f, 359.0f, 359.99f};
    const float chromas[] = {0.0f, 1.0f, 60.0f, 200.0f};
    for (float L : Ls)
        for (float h : hues)
            for (float C : chromas) {
                std::array<float, 3> c = {L, 0.0f, 0.0f};
                gamut_lchToLab(L, C, h, &c[1], &c[2]);
                out.push_back(c);
            }
    return out;
}

} // namespace

// The hue window of the free-hue methods skips the rows that the hue term
// alone puts out of reach, and the closest point of a row is sought from
// the colour's lightness outwards; the result must be the plain scans' to
// the bit, for every weight record (also with no hue weight at all, where
// every row of a boundary with equal rows ties and the first of the window
// wins) and every method that looks for closest points.
TEST(GamutMapColor, BoundedHueWindowGivesThePlainScansResult)
{
    BoundaryPtr same = sameRowsBoundary();
    BoundaryPtr farRow = farRowBoundary();
    BoundaryPtr pale = makeBoundary(0.4f);
    const GamutMapWeights noHue = {1.0f, 1.0f, 0.0f, 0.0f};
    const GamutMapWeights yellow = {1.0f, 2.0f, 3.0f, 0.5f};
    struct Case {
        const GamutBoundary *boundary;
        const GamutMapWeights *weights;
        const char *name;
    } cases[] = {
        {srgbBoundary(), nullptr, "sRGB, unit weights"},
        {srgbBoundary(), gamut_getMapWeights(0, 1), "sRGB, weights 0/1"},
        {srgbBoundary(), gamut_getMapWeights(0, 0), "sRGB, weights 0/0"},
        {srgbBoundary(), gamut_getMapWeights(2, 1), "sRGB, weights 2/1"},
        {srgbBoundary(), &yellow, "sRGB, own weight near hue 100"},
        {srgbBoundary(), &noHue, "sRGB, no hue weight"},
        {pale.get(), gamut_getMapWeights(1, 0), "pale sRGB"},
        {same.get(), nullptr, "equal rows"},
        {same.get(), &noHue, "equal rows, no hue weight"},
        {farRow.get(), nullptr, "a near point in a row far round the circle"},
    };
    const std::vector<std::array<float, 3>> colours = testColours(11, 1500);
    for (const Case &c : cases) {
        for (int method : {GAMUT_MAP_CUSP_PROJECTION, GAMUT_MAP_CLOSEST_FREE_HUE,
                           GAMUT_MAP_CLOSEST_MIXED, GAMUT_MAP_CLOSEST_SAME_HUE}) {
            int moved = 0, differ = 0;
            for (const std::array<float, 3> &colour : colours) {
                float fast[3] = {colour[0], colour[1], colour[2]};
                float plain[3] = {colour[0], colour[1], colour[2]};
                const int rf = gamut_mapColor(c.boundary, fast, method, c.weights);
                const int rp =
                    gamut_mapColor(c.boundary, plain, method | GAMUT_MAP_PLAIN_SCAN, c.weights);
                moved += rp == 0;
                if (rf != rp || memcmp(fast, plain, sizeof fast) != 0) {
                    if (++differ <= 3)
                        ADD_FAILURE() << c.name << ", method " << method << ": (" << colour[0]
                                      << ", " << colour[1] << ", " << colour[2] << ") -> ("
                                      << fast[0] << ", " << fast[1] << ", " << fast[2]
                                      << "), plain (" << plain[0] << ", " << plain[1] << ", "
                                      << plain[2] << ")";
                }
            }
            EXPECT_EQ(differ, 0) << c.name << ", method " << method;
            EXPECT_GT(moved, (int)colours.size() / 2) << c.name;
        }
    }
}

TEST(GamutMapWeights, Table)
{
    struct Case {
        unsigned index;
        int flag;
        GamutMapWeights w;
    } cases[] = {
        {0, 1, {1, 3, 4, 0}}, {0, 0, {3, 1, 4, 0}}, {1, 1, {1, 1, 1, 0}}, {1, 7, {1, 1, 1, 0}},
        {2, 1, {1, 4, 1, 0}}, {2, 2, {1, 3, 4, 0}}, {3, 1, {1, 1, 1, 0}}, {3, 0, {1, 1, 1, 0}},
        {4, 1, {1, 1, 1, 1}}, {(unsigned)-1, 1, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        const GamutMapWeights *w = gamut_getMapWeights(c.index, c.flag);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->wL, c.w.wL) << c.index << " " << c.flag;
        EXPECT_EQ(w->wC, c.w.wC);
        EXPECT_EQ(w->wH, c.w.wH);
        EXPECT_EQ(w->wY, c.w.wY);
    }
}

TEST(GamutMerge, OneBoundaryNullEntriesAndBadCounts)
{
    const GamutBoundary *b = srgbBoundary();
    const GamutBoundary *list[3] = {nullptr, b, nullptr};
    GamutBoundary *m = nullptr;
    ASSERT_EQ(gamut_mergeBoundaries(list, 3, &m, nullptr, nullptr), 0);
    BoundaryPtr owner(m);
    EXPECT_EQ(m->blackLightness, b->blackLightness);
    EXPECT_EQ(memcmp(m->darkestPoint, b->darkestPoint, sizeof m->darkestPoint), 0);
    for (int h = 0; h < 360; h++) {
        ASSERT_EQ(m->hues[h].pointCount, b->hues[h].pointCount) << h;
        EXPECT_EQ(m->hues[h].cuspIndex, b->hues[h].cuspIndex);
        EXPECT_EQ(memcmp(m->hues[h].points, b->hues[h].points,
                         sizeof(GamutPoint) * b->hues[h].pointCount), 0);
    }
    GamutBoundary *x = nullptr;
    EXPECT_EQ(gamut_mergeBoundaries(list, 0, &x, nullptr, nullptr), -1);
    std::vector<const GamutBoundary *> many(257, b);
    EXPECT_EQ(gamut_mergeBoundaries(many.data(), 257, &x, nullptr, nullptr), -1);
    EXPECT_EQ(gamut_mergeBoundaries(list, 3, &m, nullptr, nullptr), -1);
    const GamutBoundary *none[2] = {nullptr, nullptr};
    EXPECT_EQ(gamut_mergeBoundaries(none, 2, &x, nullptr, nullptr), -1);
    EXPECT_EQ(x, nullptr);
}

TEST(GamutMerge, UnionHoldsBothAndCallbackCanStop)
{
    BoundaryPtr small = makeBoundary(0.5f, 257 * 9);
    BoundaryPtr big = makeBoundary(1.0f, 257 * 2);
    const GamutBoundary *list[2] = {small.get(), big.get()};
    struct Progress {
        int calls = 0;
        int last = -1;
        bool ordered = true;
        int stopAt = -1;
    } prog;
    auto cb = [](int hue, int count, void *user) -> int {
        Progress *p = (Progress *)user;
        p->ordered = p->ordered && hue == p->last + 1 && count == 2;
        p->last = hue;
        p->calls++;
        return hue == p->stopAt ? 42 : 0;
    };
    GamutBoundary *m = nullptr;
    ASSERT_EQ(gamut_mergeBoundaries(list, 2, &m, cb, &prog), 0);
    BoundaryPtr owner(m);
    EXPECT_EQ(prog.calls, 360);
    EXPECT_TRUE(prog.ordered);
    // The union's cusp is the bigger gamut's; levels never decrease
    // downwards, so the cusp has the smaller of the levels below it.
    for (int h = 0; h < 360; h++) {
        const GamutHueEntry &row = m->hues[h];
        const GamutHueEntry &ref = big->hues[h];
        ASSERT_GE(row.cuspIndex, 0);
        EXPECT_EQ(row.points[row.cuspIndex].lightness, ref.points[ref.cuspIndex].lightness);
        EXPECT_EQ(row.points[row.cuspIndex].chroma, ref.points[ref.cuspIndex].chroma);
        EXPECT_NEAR(row.points[row.cuspIndex].blackLevel, 2.0f * 257 / 65535, 1e-6);
        for (int i = 1; i < row.pointCount; i++) {
            EXPECT_GE(row.points[i - 1].lightness, row.points[i].lightness);
            EXPECT_LE(row.points[i - 1].blackLevel, row.points[i].blackLevel);
        }
    }
    EXPECT_EQ(m->blackLightness, std::min(small->blackLightness, big->blackLightness));

    Progress stop;
    stop.stopAt = 5;
    GamutBoundary *m2 = nullptr;
    EXPECT_EQ(gamut_mergeBoundaries(list, 2, &m2, cb, &stop), 42);
    EXPECT_EQ(m2, nullptr);
    EXPECT_EQ(stop.calls, 6);
}

// The union merged with its hue rows shared among threads is the union
// merged on one: every row, the floor and the darkest point. The callback
// sees every hue once, and a stop on one row ends the merge with its code.
TEST(GamutMerge, SharedRowsGiveTheOneThreadUnion)
{
    // Levels of different chroma whose outlines cross: each row of the
    // union takes points from several of them.
    const float scales[] = {0.4f, 1.0f, 0.7f, 0.55f, 0.9f, 0.8f, 0.3f};
    std::vector<BoundaryPtr> owners;
    std::vector<const GamutBoundary *> list;
    for (int i = 0; i < 7; i++) {
        owners.push_back(makeBoundary(scales[i], (uint16_t)(257 * (i + 1))));
        list.push_back(owners.back().get());
    }
    GamutBoundary *one = nullptr;
    ASSERT_EQ(gamut_mergeBoundaries(list.data(), 7, &one, nullptr, nullptr), 0);
    BoundaryPtr oneOwner(one);
    for (int threads : {2, 3, 8}) {
        struct Seen {
            std::atomic<int> calls[360];
            std::atomic<int> badCount{0};
        } seen;
        for (std::atomic<int> &c : seen.calls)
            c = 0;
        auto cb = [](int hue, int count, void *user) -> int {
            Seen *s = (Seen *)user;
            s->calls[hue]++;
            if (count != 7)
                s->badCount++;
            return 0;
        };
        GamutBoundary *shared = nullptr;
        ASSERT_EQ(gamut_mergeBoundariesShared(list.data(), 7, &shared, cb, &seen, threads), 0);
        BoundaryPtr sharedOwner(shared);
        EXPECT_EQ(shared->blackLightness, one->blackLightness) << threads;
        EXPECT_EQ(memcmp(shared->darkestPoint, one->darkestPoint, sizeof one->darkestPoint), 0);
        int multiLevelRows = 0;
        for (int h = 0; h < 360; h++) {
            const GamutHueEntry &a = shared->hues[h], &b = one->hues[h];
            EXPECT_EQ(seen.calls[h].load(), 1) << "hue " << h << ", " << threads << " threads";
            ASSERT_EQ(a.pointCount, b.pointCount) << "hue " << h << ", " << threads << " threads";
            EXPECT_EQ(a.cuspIndex, b.cuspIndex) << h;
            EXPECT_EQ(memcmp(a.points, b.points, sizeof(GamutPoint) * b.pointCount), 0) << h;
            bool several = false;
            for (int i = 1; i < b.pointCount; i++)
                several = several || b.points[i].blackLevel != b.points[0].blackLevel;
            multiLevelRows += several;
        }
        EXPECT_EQ(seen.badCount.load(), 0);
        EXPECT_GT(multiLevelRows, 100) << "the union should mix the levels";

        // A stop on one row: its code, no boundary.
        auto stopAt200 = [](int hue, int, void *) -> int { return hue == 200 ? 42 : 0; };
        GamutBoundary *stopped = nullptr;
        EXPECT_EQ(gamut_mergeBoundariesShared(list.data(), 7, &stopped, stopAt200, nullptr,
                                              threads),
                  42);
        EXPECT_EQ(stopped, nullptr);
    }
}

TEST(GamutBlackRange, LevelsFallbacksAndWhite)
{
    // Levels 3 to 7 have the full sRGB gamut, the others a third of its chroma.
    BoundaryPtr small = makeBoundary(0.33f, 0);
    BoundaryPtr big = makeBoundary(1.0f, 0);
    std::vector<const GamutBoundary *> levels(10);
    for (int k = 0; k < 10; k++)
        levels[k] = (k >= 3 && k <= 7) ? big.get() : small.get();
    uint16_t lo = 1, hi = 1;

    float mid[3] = {50, 40, 20};
    gamut_blackRange(nullptr, levels.data(), 10, mid, nullptr, &lo, &hi);
    EXPECT_EQ(lo, 771);
    EXPECT_EQ(hi, 1799);
    EXPECT_EQ(mid[1], 40.0f);

    float grey[3] = {50, 1, 1};
    gamut_blackRange(nullptr, levels.data(), 10, grey, nullptr, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 257 * 9);

    // White: the lowest stays 0, the highest is still searched.
    float white[3] = {99.995f, 60, 0};
    gamut_blackRange(nullptr, levels.data(), 10, white, nullptr, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);

    // In no level: the nearest level, the first of equals.
    float far[3] = {50, 0, -140};
    gamut_blackRange(nullptr, levels.data(), 10, far, nullptr, &lo, &hi);
    EXPECT_EQ(lo, 771);
    EXPECT_EQ(hi, 771);

    // Through the union: the level the union's surface carries there.
    std::vector<BoundaryPtr> owned;
    std::vector<const GamutBoundary *> tagged(10);
    for (int k = 0; k < 10; k++) {
        owned.push_back(makeBoundary((k >= 3 && k <= 7) ? 1.0f : 0.33f, (uint16_t)(257 * k)));
        tagged[k] = owned.back().get();
    }
    GamutBoundary *u = nullptr;
    ASSERT_EQ(gamut_mergeBoundaries(tagged.data(), 10, &u, nullptr, nullptr), 0);
    BoundaryPtr uOwner(u);
    gamut_blackRange(u, tagged.data(), 10, far, nullptr, &lo, &hi);
    EXPECT_EQ(lo, hi);
    EXPECT_GE(lo, 771);
    EXPECT_LE(lo, 1799);

    gamut_blackRange(u, tagged.data(), 0, mid, nullptr, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    gamut_blackRange(u, nullptr, 3, mid, nullptr, nullptr, nullptr);
}

// The index lets the black range pass over the levels that cannot hold a
// colour; the result must be the plain scan's. Levels like a printer's:
// each darker at the top and the floor, with less chroma, than the one
// before; some missing. Colours: random ones, the levels' darkest points,
// and colours within +-0.3 C* of a level's surface (the 0.2 C* that
// containment allows).
TEST(GamutBlackRange, IndexGivesThePlainScansResult)
{
    const int n = 24;
    std::vector<BoundaryPtr> owned;
    std::vector<const GamutBoundary *> levels(n, nullptr);
    for (int k = 0; k < n; k++) {
        std::vector<uint16_t> grid = srgbGrid(1.0f - 0.7f * k / n);
        const float top = 100.0f - 60.0f * k / n, floor = 2.0f + 20.0f * k / n;
        for (int i = 0; i < 4096; i++)
            grid[3 * i] = encodeL(floor + grid[3 * i] / 652.8f * (top - floor) / 100.0f);
        GamutBoundary *b = nullptr;
        ASSERT_EQ(gamut_createBoundary(grid.data(), (uint16_t)(257 * k), &b), 0);
        owned.push_back(BoundaryPtr(b));
        if (k != 5 && k != 17)
            levels[k] = b;
    }
    GamutBoundary *u = nullptr;
    ASSERT_EQ(gamut_mergeBoundaries(levels.data(), n, &u, nullptr, nullptr), 0);
    BoundaryPtr uOwner(u);
    GamutLevelIndex *index = gamut_createLevelIndex(levels.data(), n);
    ASSERT_NE(index, nullptr);
    // The index made with its rows shared among threads answers alike.
    GamutLevelIndex *shared = gamut_createLevelIndexShared(levels.data(), n, 3);
    ASSERT_NE(shared, nullptr);

    std::vector<std::array<float, 3>> colours = testColours(5, 1500);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> uh(0, 360), uL(0, 100), off(-0.3f, 0.3f);
    for (int k = 0; k < n; k++) {
        const float *d = owned[k]->darkestPoint;
        colours.push_back({d[0], d[1], d[2]});
        // Just below the level's floor, within reach of its darkest point.
        colours.push_back({d[0] - 0.05f, d[1], d[2]});
        colours.push_back({d[0] - 0.09f, d[1] + 0.2f, d[2]});
        // At the cusps, within the 0.2 C* that containment allows.
        for (int h = 0; h < 360; h += 15) {
            const GamutHueEntry &row = owned[k]->hues[h];
            const GamutPoint &cusp = row.points[row.cuspIndex];
            std::array<float, 3> c = {cusp.lightness, 0.0f, 0.0f};
            gamut_lchToLab(cusp.lightness, cusp.chroma + 0.15f, (float)h, &c[1], &c[2]);
            colours.push_back(c);
        }
        for (int i = 0; i < 60; i++) {
            const float h = uh(rng), L = uL(rng);
            float C = 0.0f;
            if (!gamut_saturationAt(owned[k].get(), h, L, &C, nullptr))
                continue;
            std::array<float, 3> c = {L, 0.0f, 0.0f};
            gamut_lchToLab(L, std::max(0.0f, C + off(rng)), h, &c[1], &c[2]);
            colours.push_back(c);
        }
    }

    struct Case {
        const GamutBoundary *unionBoundary;
        const GamutMapWeights *weights;
        const GamutLevelIndex *index;
    } cases[] = {{u, nullptr, index},
                 {nullptr, gamut_getMapWeights(0, 1), index},
                 {u, gamut_getMapWeights(0, 1), shared}};
    for (const Case &c : cases) {
        int differ = 0, ranges = 0;
        for (const std::array<float, 3> &colour : colours) {
            uint16_t lo = 1, hi = 1, flo = 2, fhi = 2;
            gamut_blackRange(c.unionBoundary, levels.data(), n, colour.data(), c.weights, &lo, &hi);
            gamut_blackRangeIndexed(c.index, c.unionBoundary, levels.data(), n, colour.data(),
                                    c.weights, &flo, &fhi);
            ranges += lo != hi;
            if ((flo != lo || fhi != hi) && ++differ <= 3)
                ADD_FAILURE() << "(" << colour[0] << ", " << colour[1] << ", " << colour[2]
                              << "): " << flo << ".." << fhi << ", plain " << lo << ".." << hi;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(ranges, (int)colours.size() / 4) << "colours held by several levels";
    }

    // An index of another level count is not used.
    uint16_t lo = 0, hi = 0;
    const float mid[3] = {50, 10, 10};
    gamut_blackRange(u, levels.data(), n - 1, mid, nullptr, &lo, &hi);
    uint16_t flo = 1, fhi = 1;
    gamut_blackRangeIndexed(index, u, levels.data(), n - 1, mid, nullptr, &flo, &fhi);
    EXPECT_EQ(flo, lo);
    EXPECT_EQ(fhi, hi);
    gamut_freeLevelIndex(index);
    gamut_freeLevelIndex(shared);

    EXPECT_EQ(gamut_createLevelIndex(nullptr, 3), nullptr);
    EXPECT_EQ(gamut_createLevelIndex(levels.data(), 0), nullptr);
    EXPECT_EQ(gamut_createLevelIndex(levels.data(), GAMUT_MAX_MERGE + 1), nullptr);
    gamut_freeLevelIndex(nullptr);
}

TEST(GamutMedianFilter, CornerEdgeFaceAndInterior)
{
    std::vector<uint8_t> grid(4096 * 3);
    std::mt19937 rng(3);
    for (uint8_t &v : grid)
        v = (uint8_t)(rng() & 0xff);
    auto at = [&](int x, int y, int z) { return &grid[3 * (x + 16 * y + 256 * z)]; };
    auto median = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    struct Case {
        int x, y, z;
    } cases[] = {{0, 0, 0}, {15, 15, 0}, {15, 7, 0}, {3, 0, 15}, {0, 8, 15},
                 {0, 5, 9}, {6, 15, 2}, {4, 9, 0}, {7, 7, 7}, {1, 14, 1}};
    for (const Case &c : cases) {
        int coord[3] = {c.x, c.y, c.z};
        std::vector<int> dx = {0}, dy = {0}, dz = {0};
        std::vector<int> *d[3] = {&dx, &dy, &dz};
        for (int a = 0; a < 3; a++)
            if (coord[a] > 0 && coord[a] < 15)
                *d[a] = {-1, 0, 1};
        uint8_t out[3];
        gamut_medianFilterNode(c.x, c.y, c.z, at(c.x, c.y, c.z), out);
        for (int ch = 0; ch < 3; ch++) {
            std::vector<int> v;
            for (int i : dx)
                for (int j : dy)
                    for (int k : dz)
                        v.push_back(at(c.x + i, c.y + j, c.z + k)[ch]);
            EXPECT_EQ(out[ch], median(v)) << c.x << "," << c.y << "," << c.z;
        }
    }
}
