// Grids, channel ramps and goal from measured patches.

#include "engine/cgats/cgatsgrid.h"

#include "engine/calib/dset.h"
#include "tests/engine/cgats/patches_helpers.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>
#include <random>
#include <set>

using namespace cgatstest;
using namespace patchtest;

namespace {

struct GridDeleter {
    void operator()(ProfPatches *p) const { prof_freeProfPatches(&p); }
};
using GridPtr = std::unique_ptr<ProfPatches, GridDeleter>;

using Ramps = float[7][256][3];

uint16_t percent16(int v) { return (uint16_t)(0.5 + 655.35 * v); }
int percentOf16(uint16_t v) { return (int)lround(v / 655.35); }

// "K <k>: <levels...>" lines written by grid_levels.py.
std::map<int, std::vector<int>> readLevels(const std::string &path)
{
    std::map<int, std::vector<int>> out;
    std::istringstream in(slurp(path));
    std::string line;
    while (std::getline(in, line)) {
        int k = 0;
        if (sscanf(line.c_str(), "K %d:", &k) != 1)
            continue;
        std::istringstream rest(line.substr(line.find(':') + 1));
        int v;
        while (rest >> v)
            out[k].push_back(v);
    }
    return out;
}

// Measured XYZ by CMYK (duplicates averaged).
std::map<std::array<int, 4>, std::array<double, 3>> measured(const PatchData *d)
{
    std::map<std::array<int, 4>, std::array<double, 3>> out;
    for (int i = 0; i < d->count; ++i)
        out[cmykOf(d->patches[i])] = {d->patches[i].XYZ[0], d->patches[i].XYZ[1], d->patches[i].XYZ[2]};
    return out;
}

struct ChartCase {
    const char *file;
    const char *levels;
};
const ChartCase kCharts[] = {
    {"cgats/system/FOGRA39L.ti3", "cgats/fogra39l_grid_levels.txt"},  // real chart, levels vary with black
    {"cgats/argyll_grid6.ti3", "cgats/argyll_grid6_levels.txt"},     // targen cube through a known profile
};

std::string dataPath(const char *rel) { return std::string(QUILLAR_TEST_DATA) + "/" + rel; }

TEST(GridPatches, FindsTheExpectedLevelsAtEveryBlackLevel)
{
    for (const ChartCase &c : kCharts) {
        SCOPED_TRACE(c.file);
        const auto expected = readLevels(dataPath(c.levels));
        ASSERT_FALSE(expected.empty());
        FilePtr file = readText(slurp(dataPath(c.file)));
        ASSERT_TRUE(file);
        PatchPtr d = analyse(file.get(), 1);
        ASSERT_TRUE(d);
        const auto xyz = measured(d.get());
        for (int k = 0; k <= 100; ++k) {
            double fixed[7] = {0, 0, 0, 0, 0, 0, (double)k};
            GridPtr g(cgats_gridPatches(d.get(), 3, 4, 5, fixed));
            auto it = expected.find(k);
            if (it == expected.end()) {
                EXPECT_FALSE(g) << "black " << k;
                continue;
            }
            ASSERT_TRUE(g) << "black " << k;
            const std::vector<int> &levels = it->second;
            const int n = (int)levels.size();
            EXPECT_EQ(g->colorSpace, 0x434D594Bu);
            EXPECT_EQ(g->stepCounts[6], 1);
            EXPECT_EQ(g->levels[6][0], percent16(k));
            EXPECT_EQ(g->stepCounts[0] + g->stepCounts[1] + g->stepCounts[2], 0);
            for (int s = 3; s <= 5; ++s) {
                ASSERT_EQ(g->stepCounts[s], n) << "black " << k << " slot " << s;
                for (int j = 0; j < n; ++j)
                    EXPECT_EQ(g->levels[s][j], percent16(levels[j])) << "black " << k;
            }
            for (int i = 0; i < n * n * n; ++i) {
                std::array<int, 4> dev = {levels[i / (n * n)], levels[i / n % n], levels[i % n], k};
                auto m = xyz.find(dev);
                ASSERT_NE(m, xyz.end());
                for (int j = 0; j < 3; ++j)
                    EXPECT_FLOAT_EQ(g->values[3 * i + j], (float)m->second[j]) << "black " << k << " node " << i;
            }
        }
    }
}

// The stacked record of cgats_toProfPatches: nodes on the grid of their
// black level hold their measurement, the others lie within the range of the
// measured corners of their cell in that grid (a patch measured off that
// grid, such as C100 M85 Y85 K60 in FOGRA39L, is not part of it).
TEST(ToProfPatches, StackedGridHoldsMeasuredNodes)
{
    for (const ChartCase &c : kCharts) {
        SCOPED_TRACE(c.file);
        const auto expected = readLevels(dataPath(c.levels));
        FilePtr file = readText(slurp(dataPath(c.file)));
        ASSERT_TRUE(file);
        PatchPtr d = analyse(file.get(), 1);
        ASSERT_TRUE(d);
        const auto xyz = measured(d.get());
        static Ramps ramps;
        dset *goal = nullptr;
        GridPtr g(cgats_toProfPatches(file.get(), &goal, ramps, 1, 0, nullptr));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->next, nullptr);
        EXPECT_EQ(goal, nullptr);  // XYZ only: no densities, no goal
        std::set<int> cmyUnion, blacks;
        for (const auto &[k, levels] : expected) {
            blacks.insert(k);
            cmyUnion.insert(levels.begin(), levels.end());
        }
        ASSERT_EQ(g->stepCounts[6], blacks.size());
        for (int s = 3; s <= 5; ++s) {
            ASSERT_EQ(g->stepCounts[s], cmyUnion.size());
            int j = 0;
            for (int v : cmyUnion)
                EXPECT_EQ(g->levels[s][j++], percent16(v));
        }
        const int nc = g->stepCounts[3], nk = g->stepCounts[6];
        int measuredNodes = 0, otherNodes = 0;
        const double tol = 1.0 / 32768 + 1e-6;
        for (int i = 0; i < nc * nc * nc * nk; ++i) {
            int ic = i / (nc * nc * nk), im = i / (nc * nk) % nc, iy = i / nk % nc, ik = i % nk;
            std::array<int, 4> dev = {percentOf16(g->levels[3][ic]), percentOf16(g->levels[4][im]),
                                      percentOf16(g->levels[5][iy]), percentOf16(g->levels[6][ik])};
            const std::vector<int> &levels = expected.at(dev[3]);
            auto onGrid = [&](int v) { return std::find(levels.begin(), levels.end(), v) != levels.end(); };
            auto m = xyz.find(dev);
            if (onGrid(dev[0]) && onGrid(dev[1]) && onGrid(dev[2])) {
                ASSERT_NE(m, xyz.end());
                ++measuredNodes;
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(g->values[3 * i + j], m->second[j], tol) << "node " << i;
                continue;
            }
            ++otherNodes;
            double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
            for (int corner = 0; corner < 8; ++corner) {
                std::array<int, 4> at = dev;
                for (int a = 0; a < 3; ++a) {
                    auto up = std::lower_bound(levels.begin(), levels.end(), dev[a]);
                    at[a] = (corner >> a & 1) ? *up : (*up == dev[a] ? *up : *(up - 1));
                }
                const auto &v = xyz.at(at);
                for (int j = 0; j < 3; ++j) {
                    lo[j] = std::min(lo[j], v[j]);
                    hi[j] = std::max(hi[j], v[j]);
                }
            }
            for (int j = 0; j < 3; ++j) {
                EXPECT_GE(g->values[3 * i + j], lo[j] - tol) << "node " << i;
                EXPECT_LE(g->values[3 * i + j], hi[j] + tol) << "node " << i;
            }
        }
        EXPECT_GT(measuredNodes, 0);
        if (std::string(c.file).find("argyll") != std::string::npos) {
            EXPECT_EQ(otherNodes, 0);
        }
        // Channel ramps: paper at 0, the full ink at 255, darker with more
        // ink; the absent slots are the identity.
        const auto paper = xyz.at({0, 0, 0, 0});
        const auto cyan = xyz.at({100, 0, 0, 0});
        EXPECT_NEAR(ramps[3][0][1], paper[1], 1e-5);
        EXPECT_NEAR(ramps[3][255][1], cyan[1], 0.01);
        for (int s = 3; s <= 6; ++s)
            for (int i = 1; i < 256; ++i)
                EXPECT_LE(ramps[s][i][1], ramps[s][i - 1][1] + 1e-6) << s << " " << i;
        for (int s = 0; s < 3; ++s)
            for (int i = 0; i < 256; i += 51)
                EXPECT_FLOAT_EQ(ramps[s][i][2], i / 255.0f);
    }
}

// ---------------------------------------------------------------------------
// Small patch sets built in memory.

struct Patches {
    std::vector<PatchRecord> records;
    PatchData data{};
    Patches(int model, std::vector<const char *> names)
    {
        data.model = model;
        for (int s = 0; s < 7; ++s)
            data.channelNames[s] = const_cast<char *>(names[s]);
    }
    void add(std::array<double, 7> device, double y)
    {
        PatchRecord p{};
        for (int s = 0; s < 7; ++s)
            p.device[s] = device[s];
        p.XYZ[0] = p.XYZ[2] = y;
        p.XYZ[1] = y;
        records.push_back(p);
    }
    void cube(const std::vector<int> &cl, const std::vector<int> &ml, const std::vector<int> &yl, int k)
    {
        for (int c : cl)
            for (int m : ml)
                for (int y : yl)
                    add({0, 0, 0, (double)c, (double)m, (double)y, (double)k}, 1.0 - (c + m + y + 3 * k) / 700.0);
    }
    const PatchData *get()
    {
        data.patches = records.data();
        data.count = (int)records.size();
        return &data;
    }
};

const std::vector<const char *> kCmykNames = {nullptr, nullptr, nullptr, "Cyan", "Magenta", "Yellow", "Black"};

TEST(GridPatches, GridSizeFollowsTheSupportedLevels)
{
    const std::vector<int> six = {0, 10, 20, 40, 70, 100};
    const std::vector<int> noFull = {0, 10, 20, 40, 70};
    struct Case {
        const char *what;
        std::vector<int> c, m, y;
        int n;
    } cases[] = {
        {"six levels", six, six, six, 6},
        {"no full level on yellow", six, six, noFull, 0},
        {"two levels", {0, 100}, {0, 100}, {0, 100}, 2},
    };
    for (const Case &c : cases) {
        Patches p(CGATS_MODEL_CMYK, kCmykNames);
        p.cube(c.c, c.m, c.y, 0);
        double fixed[7] = {};
        GridPtr g(cgats_gridPatches(p.get(), 3, 4, 5, fixed));
        if (c.n == 0) {
            EXPECT_FALSE(g) << c.what;
            continue;
        }
        ASSERT_TRUE(g) << c.what;
        EXPECT_EQ(g->stepCounts[3], c.n) << c.what;
        EXPECT_EQ(prof_nodeCount(g.get()), (uint32_t)(c.n * c.n * c.n)) << c.what;
        for (int j = 0; j < c.n; ++j)
            EXPECT_EQ(g->levels[4][j], percent16(c.c[j])) << c.what;
        // Node (1, 2, 3) holds the patch (10, 20, 40).
        const int i = (1 * c.n + 2) * c.n + 3;
        if (c.n == 6) {
            EXPECT_DOUBLE_EQ(g->values[3 * i + 1], (float)(1.0 - 70 / 700.0));
        }
    }
}

TEST(GridPatches, DisplayGridIsMonitorClassRgb)
{
    Patches p(CGATS_MODEL_RGB_DISPLAY, {"Red", "Green", "Blue", nullptr, nullptr, nullptr, nullptr});
    for (int r : {0, 128, 255})
        for (int g : {0, 128, 255})
            for (int b : {0, 128, 255})
                p.add({(double)r, (double)g, (double)b, 0, 0, 0, 0}, (r + g + b) / 765.0);
    double fixed[7] = {};
    GridPtr g(cgats_gridPatches(p.get(), 0, 1, 2, fixed));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->deviceClass, 0x6D6E7472u);
    EXPECT_EQ(g->colorSpace, 0x52474220u);
    EXPECT_EQ(g->stepCounts[0], 3);
    EXPECT_EQ(g->levels[0][1], 128 * 257);
    EXPECT_EQ(g->levels[0][2], 65535);
}

TEST(StackBlackLevels, StackMustReachFullBlack)
{
    const std::vector<int> lv = {0, 50, 100};
    static Ramps ramps;
    for (int s = 0; s < 7; ++s)
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 3; ++j)
                ramps[s][i][j] = i / 255.0f;
    struct Case {
        std::vector<int> blacks;
        bool ok;
    } cases[] = {{{0, 20, 40, 60, 80, 100}, true}, {{0, 20, 40, 60, 80}, false}, {{20, 100}, false}};
    for (const Case &c : cases) {
        Patches p(CGATS_MODEL_CMYK, kCmykNames);
        for (int k : c.blacks)
            p.cube(lv, lv, lv, k);
        double fixed[7] = {0, 0, 0, 0, 0, 0, 0};
        GridPtr g(cgats_stackBlackLevels(6, fixed, p.get(), 3, 4, 5, ramps));
        EXPECT_EQ(fixed[6], 0.0);
        EXPECT_EQ((bool)g, c.ok) << c.blacks.size();
        if (!g)
            continue;
        ASSERT_EQ(g->stepCounts[6], c.blacks.size());
        for (size_t j = 0; j < c.blacks.size(); ++j)
            EXPECT_EQ(g->levels[6][j], percent16(c.blacks[j]));
        // Node (C 50, M 0, Y 100, K 60) is measured.
        const int i = ((1 * 3 + 0) * 3 + 2) * 6 + 3;
        EXPECT_NEAR(g->values[3 * i + 1], 1.0 - (50 + 100 + 180) / 700.0, 1.0 / 32768);
    }
}

TEST(RampLists, SingleInkPatchesWithPaperInPatchOrder)
{
    Patches p(CGATS_MODEL_CMYK, kCmykNames);
    p.add({0, 0, 0, 0, 0, 0, 0}, 1);
    for (int s = 3; s <= 6; ++s)
        for (int v = 20; v <= 100; v += 20) {
            std::array<double, 7> dev{};
            dev[s] = v;
            p.add(dev, 1 - v / 200.0);
        }
    p.add({0, 0, 0, 50, 50, 0, 0}, 0.3);  // two inks: in no ramp
    int32_t *lists[7];
    int32_t lengths[7];
    ASSERT_EQ(cgats_rampLists(p.get(), lists, lengths), 0);
    for (int s = 0; s < 7; ++s) {
        if (s < 3) {
            EXPECT_EQ(lengths[s], 0) << s;  // paper alone is no ramp
            continue;
        }
        ASSERT_EQ(lengths[s], 6) << s;
        EXPECT_EQ(lists[s][0], 0);
        for (int j = 1; j < 6; ++j)
            EXPECT_EQ(lists[s][j], 1 + (s - 3) * 5 + (j - 1)) << s;
    }
    free(lists[0]);
    Patches mixed(CGATS_MODEL_CMYK, kCmykNames);
    mixed.add({0, 0, 0, 50, 50, 0, 0}, 0.3);
    EXPECT_EQ(cgats_rampLists(mixed.get(), lists, lengths), -1);
}

TEST(HermiteCurve, PassesThroughItsPoints)
{
    const double x[] = {0, 0.5, 1}, y[] = {0, 0.25, 1};
    for (int count : {3, 5, 257}) {
        std::vector<double> out(count, 99.0);
        cgats_hermiteCurve(x, y, 3, out.data(), count);
        EXPECT_DOUBLE_EQ(out[0], 0.0) << count;
        EXPECT_NEAR(out[(count - 1) / 2], 0.25, 1e-12) << count;
        EXPECT_NEAR(out[count - 1], 1.0, 1e-12) << count;
        for (int j = 1; j < count; ++j)
            EXPECT_GE(out[j], out[j - 1] - 1e-12) << count;
    }
    // Beyond the last point nothing is added; before the first the first
    // cubic goes on.
    const double x2[] = {0.25, 0.5}, y2[] = {0.5, 1.0};
    double out[5];
    cgats_hermiteCurve(x2, y2, 2, out, 5);
    EXPECT_NEAR(out[0], 0.0, 1e-12);  // the straight line extended back
    EXPECT_NEAR(out[1], 0.5, 1e-12);
    EXPECT_NEAR(out[2], 1.0, 1e-12);
    EXPECT_EQ(out[3], 0.0);
    EXPECT_EQ(out[4], 0.0);
}

// A small spectral CMYK chart: each ink absorbs its band, black all; grids
// 0/50/100 at black 0 and 100, single-ink ramps in 10 % steps.
std::string spectralChart(bool flatDensity)
{
    std::vector<std::array<int, 4>> devices;
    for (int k : {0, 100})
        for (int c : {0, 50, 100})
            for (int m : {0, 50, 100})
                for (int y : {0, 50, 100})
                    devices.push_back({c, m, y, k});
    for (int s = 0; s < 4; ++s)
        for (int v = 10; v <= 90; v += 10)
            if (v != 50) {
                std::array<int, 4> d{};
                d[s] = v;
                devices.push_back(d);
            }
    std::string out = "CGATS.17\nNUMBER_OF_FIELDS 41\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int nm = 380; nm <= 730; nm += 10)
        out += " SPECTRAL_" + std::to_string(nm);
    out += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(devices.size()) + "\nBEGIN_DATA\n";
    int id = 1;
    for (const auto &d : devices) {
        char line[64];
        snprintf(line, sizeof line, "%d %d %d %d %d", id++, d[0], d[1], d[2], d[3]);
        out += line;
        for (int nm = 380; nm <= 730; nm += 10) {
            double absorb = flatDensity ? 0.0
                                        : d[0] / 100.0 * (nm >= 590 ? 1.5 : 0.1) +
                                              d[1] / 100.0 * (nm >= 490 && nm < 590 ? 1.4 : 0.1) +
                                              d[2] / 100.0 * (nm < 490 ? 1.6 : 0.05) + d[3] / 100.0 * 1.8;
            snprintf(line, sizeof line, " %.5f", 0.9 * pow(10.0, -absorb));
            out += line;
        }
        out += "\n";
    }
    return out + "END_DATA\n";
}

TEST(ToProfPatches, GoalFromDensityRampsIsValidAndMonotone)
{
    FilePtr file = readText(spectralChart(false));
    ASSERT_TRUE(file);
    static Ramps ramps;
    dset *goal = nullptr;
    GridPtr g(cgats_toProfPatches(file.get(), &goal, ramps, 1, 0, nullptr));
    ASSERT_TRUE(g);
    ASSERT_TRUE(goal);
    std::unique_ptr<dset, int (*)(dset *)> own(goal, DSET_destroy);
    EXPECT_EQ(dset_check(goal), 0);
    EXPECT_EQ(goal->dataType, DSET_TYPE_GOAL);
    EXPECT_EQ(goal->numSetsPerRepeat, 4);
    EXPECT_EQ(goal->whitePoint[2], 35.58f);
    EXPECT_STREQ(goal->description, "\xEF\xBB\xBFKVT Lumora");
    EXPECT_EQ(strlen(goal->datetime), 14u);
    // Paper, 10..90, 100 on C, M, Y; black has no 50 % patch.
    const int samples[4] = {11, 11, 11, 10};
    const float *pt = goal->data;
    for (int ch = 0; ch < 4; ++ch) {
        ASSERT_EQ(goal->numSamplesPerSet[ch], samples[ch]) << ch;
        EXPECT_EQ(pt[0], 0.0f);
        EXPECT_NEAR(pt[1], 0.0f, 1e-6);
        float top = 0;
        for (int i = 1; i < samples[ch]; ++i) {
            EXPECT_GT(pt[2 * i], pt[2 * i - 2]) << ch;
            EXPECT_GT(pt[2 * i + 1], pt[2 * i - 1]) << ch << " " << i;
            top = std::max(top, pt[2 * i + 1]);
        }
        EXPECT_EQ(goal->origmax[ch], top);
        EXPECT_GT(top, 0.5f) << ch;
        EXPECT_EQ(pt[2 * samples[ch] - 2], 1.0f);
        pt += 2 * samples[ch];
    }
    EXPECT_EQ(g->stepCounts[3], 3);
    EXPECT_EQ(g->stepCounts[6], 2);

    // A goal passed in stays as it is.
    dset *given = nullptr;
    ASSERT_EQ(DSET_create(&given), 0);
    dset *before = given;
    GridPtr again(cgats_toProfPatches(file.get(), &given, ramps, 1, 0, nullptr));
    EXPECT_TRUE(again);
    EXPECT_EQ(given, before);
    EXPECT_EQ(given->numSetsPerRepeat, 0);
    DSET_destroy(given);
}

TEST(ToProfPatches, FlatDensitiesGiveNoGoalButGrids)
{
    FilePtr file = readText(spectralChart(true));
    ASSERT_TRUE(file);
    static Ramps ramps;
    dset *goal = nullptr;
    // Every patch is the same white: the ramps are flat, the grids complete.
    GridPtr g(cgats_toProfPatches(file.get(), &goal, ramps, 1, 0, nullptr));
    EXPECT_TRUE(g);
    EXPECT_EQ(goal, nullptr);
}

TEST(ToProfPatches, MissingFullBlackGridFails)
{
    // FOGRA39L without its rows at 100 % black.
    const std::string text = slurp(systemFixture("FOGRA39L.ti3"));
    Table t = readTable(text);
    std::string out = "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X "
                      "XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n";
    std::string rows;
    int n = 0;
    for (const auto &r : t.rows) {
        if (r.at("CMYK_K") == 100 && r.at("CMYK_C") + r.at("CMYK_M") + r.at("CMYK_Y") > 0)
            continue;
        char line[160];
        snprintf(line, sizeof line, "%d %g %g %g %g %g %g %g\n", ++n, r.at("CMYK_C"), r.at("CMYK_M"), r.at("CMYK_Y"),
                 r.at("CMYK_K"), r.at("XYZ_X"), r.at("XYZ_Y"), r.at("XYZ_Z"));
        rows += line;
    }
    out += "NUMBER_OF_SETS " + std::to_string(n) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
    FilePtr file = readText(out);
    ASSERT_TRUE(file);
    static Ramps ramps;
    dset *goal = nullptr;
    EXPECT_EQ(cgats_toProfPatches(file.get(), &goal, ramps, 1, 0, nullptr), nullptr);
    EXPECT_EQ(goal, nullptr);
    EXPECT_EQ(cgats_toProfPatches(nullptr, &goal, ramps, 1, 0, nullptr), nullptr);
}

// Cut and mutated copies of FOGRA39L through read, analysis and grids:
// nothing crashes (the sanitizer build checks the memory), a cut file keeps
// exactly its complete rows, and no patch carries a non-finite value.
TEST(PatchPipeline, CutAndMutatedFilesStayWellFormed)
{
    const std::string text = slurp(systemFixture("FOGRA39L.ti3"));
    const size_t dataStart = text.find("BEGIN_DATA\r\n") + 12;
    ASSERT_NE(text.find("BEGIN_DATA\r\n"), std::string::npos);
    static Ramps ramps;
    auto run = [&](const std::string &bytes, int expectedCount) {
        FilePtr file = readText(bytes);
        if (!file)
            return;
        PatchPtr d = analyse(file.get(), 0);
        if (expectedCount >= 0) {
            EXPECT_EQ(d ? d->count : 0, expectedCount) << bytes.size();
        }
        for (int i = 0; d && i < d->count; ++i)
            for (int j = 0; j < 3; ++j)
                ASSERT_TRUE(std::isfinite(d->patches[i].XYZ[j]));
        dset *goal = nullptr;
        GridPtr g(cgats_toProfPatches(file.get(), &goal, ramps, 1, 0, nullptr));
        if (goal)
            DSET_destroy(goal);
    };
    for (size_t cut = dataStart; cut < text.size(); cut += 1499) {
        // Complete rows before the cut; a last row with all eleven cells
        // counts too when a blank follows its last number (a number that
        // runs up to the cut may be cut short, so the reader leaves it out).
        const std::string part = text.substr(dataStart, cut - dataStart);
        int complete = 0;
        size_t at = 0, nl;
        while ((nl = part.find('\n', at)) != std::string::npos) {
            ++complete;
            at = nl + 1;
        }
        std::istringstream tail(part.substr(at));
        std::string tok;
        int cells = 0;
        while (tail >> tok)
            ++cells;
        bool endMark = part.find("END_DATA") != std::string::npos;
        bool endsBlank = !part.empty() && isspace((unsigned char)part.back());
        run(text.substr(0, cut), endMark ? -1 : complete + (cells == 11 && endsBlank ? 1 : 0));
    }
    std::mt19937 rng(19);
    const char bytes[] = "0123456789.-\" \n\tABZ";
    for (int round = 0; round < 300; ++round) {
        std::string copy = text;
        for (int k = 0; k < 4; ++k)
            copy[rng() % copy.size()] = bytes[rng() % (sizeof bytes - 1)];
        if (round % 3 == 0)
            copy.resize(rng() % copy.size());
        run(copy, -1);
    }
}

}  // namespace
