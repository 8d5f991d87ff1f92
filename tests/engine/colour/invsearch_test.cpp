// Inverse searches through real tables: an sRGB-to-Lab lut16 sampled with
// Little CMS and the AToB1 lut16 of a CMYK printer profile.

#include "engine/colour/invsearch.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/colour/adapt.h"
#include "engine/colour/gamutbound.h"
#include "engine/colour/lut.h"
#include "engine/colour/luttables.h"
#include "engine/colour/profilelut.h"
#include "engine/icc/icc.h"

namespace {

// Colour difference in Lab units between two 16-bit triples. Lightness 100 is stored as 65280,
// hence 652.8 per unit, and a and b use 256 per unit. Their offset of 128 cancels in the
// subtraction, which is done in int and so can go negative.
double dE76(const uint16_t a[3], const uint16_t b[3])
{
    double dl = (a[0] - b[0]) / 652.8, da = (a[1] - b[1]) / 256.0, db = (a[2] - b[2]) / 256.0;
    return sqrt(dl * dl + da * da + db * db);
}

// Device value of node i on a 16-point axis, for i from 0 to 15. Since 15 times 4369 is 65535, the
// last node falls exactly on the end of the range.
uint16_t node(int i) { return (uint16_t)(4369 * i); }

// sRGB to Lab16 (v2 encoding, D50) as a 17-point lut16 with Lab output.
struct RgbTable {
    // Owned by this struct and freed in its destructor, so an RgbTable must not be copied: two
    // copies would free the same table.
    ICCLut16Type *lut = nullptr;
    std::vector<uint16_t> grid; // 4096 Lab16 triples
    RgbTable()
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
        cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
        const int g = 17;
        std::vector<uint16_t> clut;
        for (int r = 0; r < g; r++)
            for (int gr = 0; gr < g; gr++)
                for (int b = 0; b < g; b++) {
                    double rgb[3] = {r / 16.0, gr / 16.0, b / 16.0}, out[3];
                    cmsDoTransform(t, rgb, out, 1);
                    // The clamps keep each value within 16 bits. Lightness ends at 65280, and
                    // 255.99 times 256 rounds to 65533, whereas a full 256 would give 65536 and
                    // wrap to 0.
                    clut.push_back((uint16_t)lround(fmin(fmax(out[0], 0), 100) * 652.8));
                    clut.push_back((uint16_t)lround(fmin(fmax(out[1] + 128, 0), 255.99) * 256));
                    clut.push_back((uint16_t)lround(fmin(fmax(out[2] + 128, 0), 255.99) * 256));
                }
        cmsDeleteTransform(t);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
        // The values were pushed with blue changing fastest and red slowest, which is the order a
        // lut16 stores its grid in.
        lut = icc_NewLut16Type(3, 3, nullptr, 0, clut.data(), g, nullptr, 0);
        grid.resize(ICC_SEARCH_GRID_VALUES);
        for (int i = 0; i < 4096; i++) {
            // Entry i holds red in its top four bits, then green, then blue. The grid is read
            // through the table itself, so the colours the search scans agree with those it
            // interpolates later.
            uint16_t in[3] = {node((i >> 8) & 15), node((i >> 4) & 15), node(i & 15)};
            icc_EvalLut16_3to3(lut, in, &grid[3 * i], 1, 1);
        }
    }
    ~RgbTable() { free(lut); }
    void eval(const uint16_t *rgb, uint16_t *lab) const { icc_EvalLut16_3to3(lut, rgb, lab, 1, 1); }
};

// The AToB1 table of the FOGRA39L test profile with its grid at one black.
struct CmykTable {
    ICCProfile *profile = nullptr;
    // Points into the profile's tag data, so it is valid only while the profile is open and is not
    // freed separately.
    const ICCLut16Type *lut = nullptr;
    CmykTable()
    {
        std::string path = std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc";
        profile = ICC_Open(path.c_str());
        // A constructor cannot use the ASSERT macros, so a failed load leaves lut null and each
        // test asserts on it before use.
        if (profile == nullptr)
            return;
        int index = ICC_LoadTag(profile, ICC_SIG('A', '2', 'B', '1'));
        if (index >= 0)
            lut = (const ICCLut16Type *)profile->tagData[index];
    }
    ~CmykTable() { ICC_Close(&profile); }
    void eval(const uint16_t *cmyk, uint16_t *lab) const { icc_EvalLut16_4to3(lut, cmyk, lab, 1, 1); }
    // Samples the 4096 combinations of cyan, magenta and yellow nodes at one black, with cyan
    // slowest. A grid serves only searches at that same black.
    std::vector<uint16_t> gridAt(uint16_t k) const
    {
        std::vector<uint16_t> grid(ICC_SEARCH_GRID_VALUES);
        for (int i = 0; i < 4096; i++) {
            uint16_t in[4] = {node((i >> 8) & 15), node((i >> 4) & 15), node(i & 15), k};
            eval(in, &grid[3 * i]);
        }
        return grid;
    }
};

// Targets are colours the table itself produces, so each can be reached. Success is judged by the
// colour reached rather than the device values, since different device values can give nearly the
// same colour.
TEST(InverseSearch, RgbReachesRandomDeviceColours)
{
    RgbTable t;
    ASSERT_NE(t.lut, nullptr);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> channel(0, 65535);
    const int n = 400;
    int close = 0;
    for (int lightness = 0; lightness < 2; lightness++) {
        for (int i = 0; i < n; i++) {
            uint16_t device[3] = {(uint16_t)channel(rng), (uint16_t)channel(rng),
                                  (uint16_t)channel(rng)};
            uint16_t target[3], reached[3], rgb[3] = {1, 2, 3};
            t.eval(device, target);
            // Starts at -1, which is neither answer, so the check below also fails if the search
            // leaves it unset. No boundary is passed here, and the target then counts as in gamut.
            int inGamut = -1;
            ASSERT_EQ(icc_FindRGBForLab(nullptr, t.lut, t.grid.data(), nullptr, 0, lightness,
                                        target, rgb, 0, 1, &inGamut),
                      0);
            EXPECT_EQ(inGamut, 1);
            t.eval(rgb, reached);
            if (dE76(reached, target) <= 0.5)
                close++;
        }
    }
    // The pattern search can stop at a local minimum, so a few misses are allowed: at least 760 of
    // the 800 searches must end within 0.5.
    EXPECT_GE(close, 2 * n * 95 / 100) << "reached " << close << " of " << 2 * n;
}

// The start already has distance zero and only a strictly nearer candidate can replace it, so the
// device values must come back unchanged. No grid is needed when the caller supplies the start.
TEST(InverseSearch, RgbStartedAtTheAnswerKeepsIt)
{
    RgbTable t;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> channel(0, 65535);
    for (int i = 0; i < 20; i++) {
        uint16_t device[3] = {(uint16_t)channel(rng), (uint16_t)channel(rng),
                              (uint16_t)channel(rng)};
        uint16_t target[3], rgb[3] = {device[0], device[1], device[2]};
        t.eval(device, target);
        ASSERT_EQ(icc_FindRGBForLab(nullptr, t.lut, nullptr, nullptr, 0, 0, target, rgb, 1, 1,
                                    nullptr),
                  0);
        EXPECT_EQ(rgb[0], device[0]);
        EXPECT_EQ(rgb[1], device[1]);
        EXPECT_EQ(rgb[2], device[2]);
    }
}

// The RGB start. The table is flat at a colour far from the target, so no
// candidate of the pattern search comes within the acceptance radius and
// the result is the start itself; the grid is the caller's and is set
// entry by entry. Grid entries (C, M, Y index) at a lightness above the
// target's, all else far away:
//   (0, 0, 0)  exactly at the radius (4618): not a candidate
//   (0, 15, 15) +3000, the first candidate scanned, index sum 30
//   (9, 9, 9)  +0, the nearest, index sum 27
//   (1, 2, 0)  +2000, index sum 3
//   (0, 1, 2)  +500, index sum 3, scanned before (1, 2, 0)
//   (3, 0, 0)  +1000, index sum 3, scanned last
//   (5, 5, 5)  exactly at the radius, alone
// The smallest index sum wins and a later entry wins a tie.
TEST(InverseSearch, RgbScanStartsAtTheSmallestIndexSumWithinTheRadius)
{
    // Only lightness separates the entries from the target, because a and b are 32768 throughout.
    // The filler at 60000 is 40000 away, far outside the radius of 4618.
    const uint16_t kTargetL = 20000;
    const uint16_t kFarL = 60000;
    struct Entry {
        int c, m, y;
        uint16_t above; // lightness above the target
    };
    const Entry radiusEdge = {0, 0, 0, 4618}, first = {0, 15, 15, 3000},
                nearest = {9, 9, 9, 0}, smallSum = {1, 2, 0, 2000},
                earlierTie = {0, 1, 2, 500}, laterTie = {3, 0, 0, 1000},
                edgeOnly = {5, 5, 5, 4618}, origin = {0, 0, 0, 0};
    struct Case {
        const char *name;
        std::vector<Entry> entries;
        Entry expected;
    } cases[] = {
        {"one smallest sum", {radiusEdge, first, nearest, smallSum}, smallSum},
        {"tie", {radiusEdge, first, nearest, smallSum, earlierTie, laterTie}, laterTie},
        {"only the first and the nearest", {first, nearest}, nearest},
        // No candidate: the start is (0, 0, 0) whatever its colour.
        {"nothing within the radius", {edgeOnly}, origin},
    };

    // Two points per axis give eight nodes of three values, all the same colour. No step of the
    // pattern search can then improve on the start, so the result shows which start was chosen.
    std::vector<uint16_t> clut(8 * 3);
    for (size_t i = 0; i < clut.size(); i += 3) {
        clut[i] = kFarL;
        clut[i + 1] = clut[i + 2] = 32768;
    }
    ICCLut16Type *flat = icc_NewLut16Type(3, 3, nullptr, 0, clut.data(), 2, nullptr, 0);
    ASSERT_NE(flat, nullptr);
    const uint16_t target[3] = {kTargetL, 32768, 32768};
    for (const Case &c : cases) {
        for (int lightnessWeight = 0; lightnessWeight < 2; lightnessWeight++) {
            SCOPED_TRACE(testing::Message() << c.name << ", lightness weight " << lightnessWeight);
            std::vector<uint16_t> grid(ICC_SEARCH_GRID_VALUES);
            for (size_t i = 0; i < grid.size(); i += 3) {
                grid[i] = kFarL;
                grid[i + 1] = grid[i + 2] = 32768;
            }
            // The index matches the scan order, with the first channel slowest: (1, 2, 0) is entry
            // 256 + 32 = 288.
            for (const Entry &e : c.entries)
                grid[3 * (e.c * 256 + e.m * 16 + e.y)] = (uint16_t)(kTargetL + e.above);
            // 999 is not a multiple of 4369, so it cannot pass for a node if the search fails to
            // write its result.
            uint16_t rgb[3] = {999, 999, 999};
            ASSERT_EQ(icc_FindRGBForLab(nullptr, flat, grid.data(), nullptr, 0, lightnessWeight,
                                        target, rgb, 0, 1, nullptr),
                      0);
            EXPECT_EQ(rgb[0], node(c.expected.c));
            EXPECT_EQ(rgb[1], node(c.expected.m));
            EXPECT_EQ(rgb[2], node(c.expected.y));
        }
    }

    // Started from given values on the flat table: nothing is nearer.
    uint16_t given[3] = {1234, 40000, 65535};
    ASSERT_EQ(icc_FindRGBForLab(nullptr, flat, nullptr, nullptr, 0, 0, target, given, 1, 1,
                                nullptr),
              0);
    // All candidates tie with the start, and a tie does not move it. The third channel also sits
    // at the top of the range, where a step upwards is clamped back.
    EXPECT_EQ(given[0], 1234);
    EXPECT_EQ(given[1], 40000);
    EXPECT_EQ(given[2], 65535);
    free(flat);
}

namespace {

// The RGB pattern search from a given start with every candidate evaluated
// through the table afresh: channel 2 outermost, each channel at -1, 0, +1
// steps round the current centre (a clamped repeat skipped), a better
// candidate the centre at once, a pass that moved repeated (64 times at most).
// Returns the number of different colours tried.
size_t plainRgbSearch(const ICCLut16Type *lut, const uint16_t target[3], int lightnessWeight,
                      uint16_t rgb[3])
{
    std::set<uint64_t> tried;
    // The step sizes run from coarse to fine. A level is repeated while it still finds
    // improvements, so large steps cover the distance and small ones settle the result.
    static const int steps[] = {3276, 2226, 1612, 1177, 839, 563, 330, 128};
    auto distance = [&](const uint16_t *device) {
        // Packs the three 16-bit channels into separate parts of one key, so two different colours
        // cannot share a key.
        tried.insert((uint64_t)device[0] << 32 | (uint64_t)device[1] << 16 | device[2]);
        uint16_t lab[3];
        icc_EvalLut16_3to3(lut, device, lab, 1, 1);
        return icc_FastDeltaE16SqWeighted(lab, target, lightnessWeight);
    };
    auto clamp = [](int v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; };
    uint32_t best = distance(rgb);
    int repeats = 0;
    for (int level = 0; level < 8; level++) {
        const int s = steps[level];
        bool moved = false;
        uint16_t work[3];
        // A clamped value is never negative, so -1 lets the first offset through.
        int last2 = -1;
        for (int o2 = -1; o2 <= 1; o2++) {
            // Measured from the current centre, which may have moved since the last offset. From
            // 10000 with step 3276, an improvement at 6724 makes offset 0 give 6724 again, which
            // is skipped, and offset +1 then returns to 10000. At 0 the downward step clamps to 0
            // and offset 0 repeats it.
            const int v2 = clamp(rgb[2] + o2 * s);
            if (v2 == last2)
                continue;
            last2 = v2;
            work[2] = (uint16_t)v2;
            int last1 = -1;
            for (int o1 = -1; o1 <= 1; o1++) {
                const int v1 = clamp(rgb[1] + o1 * s);
                if (v1 == last1)
                    continue;
                last1 = v1;
                work[1] = (uint16_t)v1;
                int last0 = -1;
                for (int o0 = -1; o0 <= 1; o0++) {
                    const int v0 = clamp(rgb[0] + o0 * s);
                    if (v0 == last0)
                        continue;
                    last0 = v0;
                    work[0] = (uint16_t)v0;
                    const uint32_t d = distance(work);
                    // Strictly less, so equal distances keep the earlier colour. With <= the walk
                    // could drift across flat areas and end at other device values.
                    if (d < best) {
                        best = d;
                        // The centre moves at once, not at the end of the pass, so the remaining
                        // candidates are placed round the new one. The result therefore depends on
                        // the loop order, which has to match that of the search under test.
                        memcpy(rgb, work, sizeof work);
                        moved = true;
                    }
                }
            }
        }
        // Stepping level back cancels the loop's increment and runs the same step size again. The
        // 64 repeats are shared by all levels, so there are at most 72 passes and the search
        // always ends.
        if (moved && repeats < 64) {
            repeats++;
            level--;
        }
    }
    // The count includes the start and takes a colour met several times as one.
    return tried.size();
}

} // namespace

// The search remembers the distances it has computed; its result must be
// the one of evaluating every candidate, for targets inside and far outside
// the table's gamut (long walks that meet many colours), from starts near
// and far, at the device range's ends.
TEST(InverseSearch, RgbSearchGivesTheResultOfEvaluatingEveryCandidate)
{
    RgbTable t;
    ASSERT_NE(t.lut, nullptr);
    std::mt19937 rng(21);
    // Lightness stops at 65280, the code for 100, while a and b use the whole 16-bit range.
    std::uniform_int_distribution<int> channel(0, 65535), ab(0, 65535), L(0, 65280);
    int differ = 0, walks = 0;
    for (int i = 0; i < 300; i++) {
        uint16_t target[3];
        // Every third target is a colour of the table. The others are drawn from all of Lab, where
        // many lie outside the gamut and draw the search towards its faces.
        if (i % 3 == 0) {
            uint16_t device[3] = {(uint16_t)channel(rng), (uint16_t)channel(rng),
                                  (uint16_t)channel(rng)};
            t.eval(device, target);
        } else {
            target[0] = (uint16_t)L(rng);
            target[1] = (uint16_t)ab(rng);
            target[2] = (uint16_t)ab(rng);
        }
        uint16_t start[3] = {(uint16_t)channel(rng), (uint16_t)channel(rng),
                             (uint16_t)channel(rng)};
        // Every fifth start has one channel at an end of the range, alternating between 0 and
        // 65535, so that clamping is exercised. At i = 5, for example, channel 2 becomes 65535.
        if (i % 5 == 0)
            start[i % 3] = (uint16_t)((i / 5) % 2 ? 65535 : 0);
        for (int lightnessWeight = 0; lightnessWeight < 2; lightnessWeight++) {
            uint16_t fast[3] = {start[0], start[1], start[2]};
            uint16_t plain[3] = {start[0], start[1], start[2]};
            ASSERT_EQ(icc_FindRGBForLab(nullptr, t.lut, nullptr, nullptr, 0, lightnessWeight,
                                        target, fast, 1, 1, nullptr),
                      0);
            plainRgbSearch(t.lut, target, lightnessWeight, plain);
            // Counts the searches that left their start. The check after the loops requires more
            // than 500 of 600, as two searches that never moved would agree without proving
            // anything.
            walks += memcmp(plain, start, sizeof start) != 0;
            // The increment runs only for a mismatch, so differ counts them all while just the
            // first three are printed.
            if (memcmp(fast, plain, sizeof fast) != 0 && ++differ <= 3)
                ADD_FAILURE() << "target (" << target[0] << ", " << target[1] << ", "
                              << target[2] << "): (" << fast[0] << ", " << fast[1] << ", "
                              << fast[2] << "), every candidate (" << plain[0] << ", "
                              << plain[1] << ", " << plain[2] << ")";
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(walks, 500);

    // A long walk, across a table whose output is its input, from one
    // corner to the other: hundreds of colours, many met again.
    std::vector<uint16_t> ramp;
    // The bits of the node number give its colour, highest bit first: node 6, binary 110, becomes
    // (65535, 65535, 0). Interpolating between these corners returns the input.
    for (int i = 0; i < 8; i++)
        for (int c = 2; c >= 0; c--)
            ramp.push_back((i >> c) & 1 ? 65535 : 0);
    ICCLut16Type *identity = icc_NewLut16Type(3, 3, nullptr, 0, ramp.data(), 2, nullptr, 0);
    ASSERT_NE(identity, nullptr);
    const uint16_t far[3] = {65535, 65000, 64000};
    uint16_t fast[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
    ASSERT_EQ(icc_FindRGBForLab(nullptr, identity, nullptr, nullptr, 0, 0, far, fast, 1, 1,
                                nullptr),
              0);
    // Confirms that the walk really met many different colours, so the comparison below covers a
    // search with much to remember.
    EXPECT_GT(plainRgbSearch(identity, far, 0, plain), 384u);
    EXPECT_EQ(fast[0], plain[0]);
    EXPECT_EQ(fast[1], plain[1]);
    EXPECT_EQ(fast[2], plain[2]);
    free(identity);
}

TEST(InverseSearch, CmyReachesRandomDeviceColoursAtFixedBlack)
{
    CmykTable t;
    ASSERT_NE(t.lut, nullptr);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> channel(0, 65535);
    const uint16_t blacks[] = {0, 26214, 45000};
    int close = 0, total = 0;
    for (uint16_t k : blacks) {
        // Built again for each black, because the start is picked from this grid while the table
        // is evaluated at the black in cmyk[3]. The two have to agree.
        std::vector<uint16_t> grid = t.gridAt(k);
        for (int i = 0; i < 200; i++, total++) {
            uint16_t device[4] = {(uint16_t)channel(rng), (uint16_t)channel(rng),
                                  (uint16_t)channel(rng), k};
            uint16_t target[3], reached[3], cmyk[4] = {0, 0, 0, k};
            t.eval(device, target);
            // The search may write to target: for a colour outside the boundary it stores the
            // colour reached. This copy shows that an inside colour is left alone.
            uint16_t wanted[3] = {target[0], target[1], target[2]};
            int inGamut = -1;
            ASSERT_EQ(icc_FindCMYForLab(nullptr, t.lut, nullptr, grid.data(), nullptr, 0, target,
                                        cmyk, 1, &inGamut),
                      0);
            EXPECT_EQ(inGamut, 1);
            EXPECT_EQ(cmyk[3], k);
            EXPECT_EQ(0, memcmp(target, wanted, sizeof wanted)); // inside: target kept
            t.eval(cmyk, reached);
            if (dE76(reached, target) <= 0.5)
                close++;
        }
    }
    // Of the 600 searches, 200 at each black, at least 570 must end within 0.5.
    EXPECT_GE(close, total * 95 / 100) << "reached " << close << " of " << total;
}

// Ghostscript's ps_cmyk.icc: a lut16 with XYZ output, searched in the
// reading its maker fills it for (interpolated in XYZ). Targets are the
// table's own colours in that reading. Its coarse 5-point grid is far from
// linear in dark cells, so fewer searches end within 0.5 than on the
// FOGRA39L table (measured 359 of 400); a search that read the table corner
// by corner in Lab stops at other device values (45 of 400).
TEST(InverseSearch, CmyThroughAnXYZTableReadInXYZ)
{
    ICCProfile *profile = ICC_Open("/usr/share/color/icc/ghostscript/ps_cmyk.icc");
    ASSERT_NE(profile, nullptr);
    int index = ICC_LoadTag(profile, ICC_SIG('A', '2', 'B', '0'));
    ASSERT_GE(index, 0);
    const ICCLut16Type *lut = (const ICCLut16Type *)profile->tagData[index];
    // Targets, grid and results all go through this one reading. Mixing it with another would
    // compare colours the search never worked with. The lambda passes on the status, which is 0 on
    // success.
    auto eval = [&](const uint16_t *cmyk, uint16_t *lab) {
        return icc_EvalLut16ToLab16(lut, cmyk, lab, 4, 0, 1, ICC_LUT16_XYZ_GRID);
    };
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> channel(0, 65535);
    int close = 0, total = 0;
    for (uint16_t k : {(uint16_t)0, (uint16_t)26214}) {
        std::vector<uint16_t> grid(ICC_SEARCH_GRID_VALUES);
        for (int i = 0; i < 4096; i++) {
            uint16_t in[4] = {node((i >> 8) & 15), node((i >> 4) & 15), node(i & 15), k};
            ASSERT_EQ(eval(in, &grid[3 * i]), 0);
        }
        for (int i = 0; i < 200; i++, total++) {
            uint16_t device[4] = {(uint16_t)channel(rng), (uint16_t)channel(rng),
                                  (uint16_t)channel(rng), k};
            uint16_t target[3], reached[3], cmyk[4] = {0, 0, 0, k};
            ASSERT_EQ(eval(device, target), 0);
            // This variant takes the reading as an argument, and it must be the one the grid above
            // was filled with.
            ASSERT_EQ(icc_FindCMYForLabReading(nullptr, lut, nullptr, grid.data(), nullptr, 0,
                                               target, cmyk, 0, ICC_LUT16_XYZ_GRID, nullptr),
                      0);
            ASSERT_EQ(eval(cmyk, reached), 0);
            if (dE76(reached, target) <= 0.5)
                close++;
        }
    }
    // The limit is 340 of 400, a little under the measured 359 and far above the 45 that the wrong
    // reading gives.
    EXPECT_GE(close, total * 85 / 100) << "reached " << close << " of " << total;
    ICC_Close(&profile);
}

// The same search on the other table type: the lut16 argument is null and the lutAToB table takes
// its place. Grid, targets and results all use that type's own evaluator.
TEST(InverseSearch, CmyThroughALutAtoBTable)
{
    std::string path = std::string(QUILLAR_TEST_DATA) + "/postscript/cmyk_mab_clut_xyz.icc";
    ICCProfile *profile = ICC_Open(path.c_str());
    ASSERT_NE(profile, nullptr);
    int index = ICC_LoadTag(profile, ICC_SIG('A', '2', 'B', '0'));
    ASSERT_GE(index, 0);
    const ICCLutABType *mAB = (const ICCLutABType *)profile->tagData[index];
    const uint16_t k = 20000;
    std::vector<uint16_t> grid(ICC_SEARCH_GRID_VALUES);
    for (int i = 0; i < 4096; i++) {
        uint16_t in[4] = {node((i >> 8) & 15), node((i >> 4) & 15), node(i & 15), k};
        ASSERT_EQ(icc_EvalLutABToLab16(mAB, in, &grid[3 * i], 4, 0, 1), 0);
    }
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> channel(0, 65535);
    int close = 0, total = 200;
    for (int i = 0; i < total; i++) {
        uint16_t device[4] = {(uint16_t)channel(rng), (uint16_t)channel(rng),
                              (uint16_t)channel(rng), k};
        uint16_t target[3], reached[3], cmyk[4] = {0, 0, 0, k};
        ASSERT_EQ(icc_EvalLutABToLab16(mAB, device, target, 4, 0, 1), 0);
        ASSERT_EQ(icc_FindCMYForLab(nullptr, nullptr, mAB, grid.data(), nullptr, 0, target, cmyk,
                                    0, nullptr),
                  0);
        ASSERT_EQ(icc_EvalLutABToLab16(mAB, cmyk, reached, 4, 0, 1), 0);
        if (dE76(reached, target) <= 0.5)
            close++;
    }
    EXPECT_GE(close, total * 95 / 100) << "reached " << close << " of " << total;
    ICC_Close(&profile);
}

TEST(InverseSearch, CmyTargetOnAGridNodeReturnsTheFirstSuchNode)
{
    CmykTable t;
    ASSERT_NE(t.lut, nullptr);
    std::vector<uint16_t> grid = t.gridAt(10000);
    // The indices cover both ends and some mixed nodes: 273 is (1, 1, 1) and 1000 is (3, 14, 8).
    for (int i : {0, 273, 1000, 2222, 4095}) {
        uint16_t target[3] = {grid[3 * i], grid[3 * i + 1], grid[3 * i + 2]};
        // Several nodes can share one colour, for instance where heavy inks saturate. The expected
        // answer is then the lowest index, not necessarily the node the target was taken from.
        int first = i;
        for (int j = 0; j < i; j++)
            if (memcmp(&grid[3 * j], target, sizeof target) == 0) {
                first = j;
                break;
            }
        // The black must equal the one the grid was sampled at, or the node's colour would not be
        // the table's colour there.
        uint16_t cmyk[4] = {0, 0, 0, 10000};
        ASSERT_EQ(icc_FindCMYForLab(nullptr, t.lut, nullptr, grid.data(), nullptr, 0, target,
                                    cmyk, 1, nullptr),
                  0);
        EXPECT_EQ(cmyk[0], node((first >> 8) & 15)) << i;
        EXPECT_EQ(cmyk[1], node((first >> 4) & 15)) << i;
        EXPECT_EQ(cmyk[2], node(first & 15)) << i;
    }
}

TEST(InverseSearch, CmyOutsideTheBoundarySearchesTheFacesAndReportsTheColourReached)
{
    CmykTable t;
    ASSERT_NE(t.lut, nullptr);
    std::vector<uint16_t> grid = t.gridAt(0);
    // Built from the same grid the search receives, so inside and outside are judged for the black
    // in use.
    GamutBoundary *boundary = nullptr;
    ASSERT_EQ(gamut_createBoundary(grid.data(), 0, &boundary), 0);
    // Far outside any print gamut: saturated colours at several hues.
    const float targets[][3] = {{50, 110, 0}, {60, -100, 90}, {30, 20, -110}, {90, 0, 100}};
    for (const auto &lab : targets) {
        // Encodes Lab in 16 bits: (50, 110, 0) becomes (32640, 60928, 32768). The targets are far
        // out of gamut but still within what the encoding can hold.
        uint16_t target[3] = {(uint16_t)lround(lab[0] * 652.8),
                              (uint16_t)lround((lab[1] + 128) * 256),
                              (uint16_t)lround((lab[2] + 128) * 256)};
        // None of the three inks starts at 0 or 65535, so an ink found at an end of its range was
        // put there by the search.
        uint16_t cmyk[4] = {123, 456, 789, 0}, reached[3];
        int inGamut = -1;
        ASSERT_EQ(icc_FindCMYForLab(nullptr, t.lut, nullptr, grid.data(), boundary, 5, target,
                                    cmyk, 1, &inGamut),
                  0);
        EXPECT_EQ(inGamut, 0);
        EXPECT_EQ(cmyk[3], 0);
        bool onFace = false;
        // The device cube's faces are where one of the three inks is at an end of its range. Black
        // is fixed and does not count.
        for (int c = 0; c < 3; c++)
            onFace = onFace || cmyk[c] == 0 || cmyk[c] == 65535;
        EXPECT_TRUE(onFace);
        t.eval(cmyk, reached);
        // Exact equality: target now holds the colour that the returned inks give, so a caller who
        // needs the requested colour has to keep a copy.
        EXPECT_EQ(0, memcmp(reached, target, sizeof reached));
    }
    gamut_freeBoundary(boundary);
}

// Each refusal returns -1, first for a missing table and then for one with the wrong number of
// inputs: four for the RGB search, three for the CMY search.
TEST(InverseSearch, RefusesMissingOrMisshapenTables)
{
    RgbTable rgb;
    CmykTable cmyk;
    ASSERT_NE(cmyk.lut, nullptr);
    std::vector<uint16_t> grid(ICC_SEARCH_GRID_VALUES, 0);
    uint16_t target[3] = {32640, 32768, 32768}, dev[4] = {0, 0, 0, 0};
    uint32_t best = 0;
    EXPECT_EQ(icc_FindRGBForLab(nullptr, nullptr, grid.data(), nullptr, 0, 0, target, dev, 0, 1,
                                nullptr),
              -1);
    EXPECT_EQ(icc_FindRGBForLab(nullptr, (const ICCLut16Type *)cmyk.lut, grid.data(), nullptr, 0,
                                0, target, dev, 0, 1, nullptr),
              -1);
    EXPECT_EQ(icc_FindCMYForLab(nullptr, nullptr, nullptr, grid.data(), nullptr, 0, target, dev,
                                1, nullptr),
              -1);
    EXPECT_EQ(icc_FindCMYForLab(nullptr, rgb.lut, nullptr, grid.data(), nullptr, 0, target, dev,
                                1, nullptr),
              -1);
    EXPECT_EQ(icc_FindCMYOnFace(nullptr, nullptr, nullptr, grid.data(), 2, 1, 3, 48, target, dev,
                                1, &best),
              -1);
    // This call and the next differ in one argument only: 49 is refused and 48 accepted, which
    // pins the limit from both sides and shows that the other arguments are valid.
    EXPECT_EQ(icc_FindCMYOnFace(cmyk.lut, nullptr, nullptr, grid.data(), 2, 1, 3, 49, target,
                                dev, 1, &best),
              -1);
    EXPECT_EQ(icc_FindCMYOnFace(cmyk.lut, nullptr, nullptr, grid.data(), 2, 1, 3, 48, target,
                                dev, 1, &best),
              0);
}

} // namespace
