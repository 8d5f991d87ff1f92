// Patch sets built on first use: 5 (the IT8.7/4 set shuffled) and 6 (918 RGB
// colours ordered so that neighbours on a row differ clearly).

#include <math.h>
#include <string.h>

#include <vector>

#include "engine/chart/chart.h"
#include "engine/chart/chartsets.h"

#define CHART_MOD_DIFF(x, y) (((x) - (y)) & (MM - 1))

void KnuthRandom::array(long *aa, int n)
{
    int i, j;
    for (j = 0; j < KK; j++) aa[j] = ranX[j];
    for (; j < n; j++) aa[j] = CHART_MOD_DIFF(aa[j - KK], aa[j - LL]);
    for (i = 0; i < LL; i++, j++) ranX[i] = CHART_MOD_DIFF(aa[j - KK], aa[j - LL]);
    for (; i < KK; i++, j++) ranX[i] = CHART_MOD_DIFF(aa[j - KK], ranX[i - LL]);
}

void KnuthRandom::start(long seed)
{
    const int TT = 70;  // separation between streams
    long x[KK + KK - 1];
    long ss = (seed + 2) & (MM - 2);
    int t, j;
    for (j = 0; j < KK; j++) {
        x[j] = ss;
        ss <<= 1;
        if (ss >= MM) ss -= MM - 2;
    }
    x[1]++;
    for (ss = seed & (MM - 1), t = TT - 1; t;) {
        for (j = KK - 1; j > 0; j--) x[j + j] = x[j], x[j + j - 1] = 0;
        for (j = KK + KK - 2; j >= KK; j--) {
            x[j - (KK - LL)] = CHART_MOD_DIFF(x[j - (KK - LL)], x[j]);
            x[j - KK] = CHART_MOD_DIFF(x[j - KK], x[j]);
        }
        if (ss & 1) {
            for (j = KK; j > 0; j--) x[j] = x[j - 1];
            x[0] = x[KK];
            x[LL] = CHART_MOD_DIFF(x[LL], x[KK]);
        }
        if (ss)
            ss >>= 1;
        else
            t--;
    }
    for (j = 0; j < LL; j++) ranX[j + KK - LL] = x[j];
    for (; j < KK; j++) ranX[j - LL] = x[j];
    for (j = 0; j < 10; j++) array(x, KK + KK - 1);
}

namespace {

const int kIT874Count = 1617;

struct RandomIT874 {
    ChartPatchRow rows[kIT874Count];
    RandomIT874()
    {
        long draws[kIT874Count];
        KnuthRandom rng;
        rng.start(310948);
        rng.array(draws, kIT874Count);
        memcpy(rows, kChartSet4, sizeof rows);
        for (int i = 0; i < kIT874Count; i++) {
            // Modulo 1618: with this seed no draw lands on 1617, checked
            // anyway so that a swap never leaves the table.
            long r = draws[i] % (kIT874Count + 1);
            if (r >= kIT874Count) continue;
            ChartPatchRow t = rows[i];
            rows[i] = rows[r];
            rows[r] = t;
        }
    }
};

const int kRGBCount = 918;

struct RGB { float v[3]; };

std::vector<RGB> rgbCandidates()
{
    static const float grid[9] = {0, 12, 25, 37, 50, 63, 75, 88, 100};
    static const float greys[18] = {6, 12, 18, 25, 31, 37, 43, 50, 56, 63, 69, 75, 81, 88, 91, 93, 96, 98};
    static const float steps[3] = {4, 8, 19};
    static const float rgbPeaks[3] = {96, 91, 81};
    std::vector<RGB> c;
    c.reserve(kRGBCount);
    auto add = [&c](float r, float g, float b) { c.push_back(RGB{{r, g, b}}); };
    auto up = [](float g) { return g + 6 > 100 ? 100.0f : g + 6; };
    for (float r : grid)
        for (float g : grid)
            for (float b : grid) add(r, g, b);
    for (float g : greys) add(g, g, g);
    for (float s : steps) {
        add(s, 0, 0);
        add(0, s, 0);
        add(0, 0, s);
    }
    for (float g : greys) add(up(g), g, g);
    for (int i = 0; i < 3; i++) {
        add(rgbPeaks[i], 0, 0);
        add(100, steps[i], 0);
        add(100, 0, steps[i]);
    }
    for (float g : greys) add(g, up(g), g);
    for (int i = 0; i < 3; i++) {
        add(steps[i], 100, 0);
        add(0, rgbPeaks[i], 0);
        add(0, 100, steps[i]);
    }
    for (float g : greys) add(g, g, up(g));
    for (int i = 0; i < 3; i++) {
        add(steps[i], 0, 100);
        add(0, steps[i], 100);
        add(0, 0, rgbPeaks[i]);
    }
    for (float g : greys) add(g, up(g), up(g));
    for (float s : steps) {
        add(s, 100, 100);
        add(0, 100 - s, 100);
        add(0, 100, 100 - s);
    }
    for (float g : greys) add(up(g), g, up(g));
    for (float s : steps) {
        add(100 - s, 0, 100);
        add(100, s, 100);
        add(100, 0, 100 - s);
    }
    for (float g : greys) add(up(g), up(g), g);
    for (float s : steps) {
        add(100 - s, 100, 0);
        add(100, 100 - s, 0);
        add(100, 100, s);
    }
    return c;
}

// Whether candidate c stands out clearly enough from reference ref at the
// given level of leniency (0 strictest).
bool rgbDistinct(int level, const RGB &c, const RGB &ref)
{
    if (level == 0) {
        bool low = true, high = true, mid = true;
        for (float v : c.v) {
            low = low && v <= 15;
            high = high && v >= 90;
            mid = mid && v >= 40 && v <= 60;
        }
        if (low || high || mid) return false;
    }
    float d[3];
    for (int i = 0; i < 3; i++) d[i] = fabsf(c.v[i] - ref.v[i]);
    int atLeast40 = 0;
    for (float x : d) {
        if (x > 70) return true;
        if (x >= 40) atLeast40++;
    }
    if (atLeast40 >= 2) return true;
    if (level > 0) {
        int h = level < 3 ? 1 : level - 1;
        int cLimit = 40 / h;
        int eLimit = 30 / level;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                if (i != j && d[i] >= cLimit && d[j] >= eLimit) return true;
        if (h >= 2) {
            int b = 40 / h;
            if (d[0] >= b || d[1] >= b || d[2] > b) return true;
        }
    }
    return false;
}

struct RGB918 {
    ChartPatchRow rows[kRGBCount];
    RGB918()
    {
        std::vector<RGB> cand = rgbCandidates();
        int order[kRGBCount];
        bool taken[kRGBCount] = {};
        order[0] = 0;
        taken[0] = true;
        RGB ref = cand[0];
        bool backward = true;
        for (int k = 1; k < kRGBCount; k++) {
            if (k % 18 == 0) ref = cand[728];
            int pick = -1;
            for (int c = 0; c <= 910 && pick < 0; c += 10)
                if (!taken[c] && rgbDistinct(0, cand[c], ref)) pick = c;
            if (pick < 0) {
                if (backward) {
                    for (int c = kRGBCount - 1; c >= 1 && pick < 0; c--)
                        if (!taken[c] && rgbDistinct(0, cand[c], ref)) pick = c;
                } else {
                    for (int c = 0; c < kRGBCount && pick < 0; c++)
                        if (!taken[c] && rgbDistinct(0, cand[c], ref)) pick = c;
                }
                backward = !backward;
            }
            for (int level = 1; pick < 0; level++)
                for (int c = kRGBCount - 1; c >= 0 && pick < 0; c--)
                    if (!taken[c] && rgbDistinct(level, cand[c], ref)) pick = c;
            order[k] = pick;
            taken[pick] = true;
            ref = cand[pick];
        }
        static const int swaps[][2] = {
            {900, 916}, {863, 914}, {845, 912}, {709, 89},  {717, 82},  {913, 566},
            {914, 567}, {915, 568}, {560, 559}, {497, 496}, {523, 522}, {577, 576},
            {448, 865}, {415, 847}, {398, 829}, {381, 883}, {364, 901}, {270, 324},
            {146, 456}, {172, 414}, {110, 109}, {118, 114}, {153, 148}};
        for (const auto &s : swaps) {
            int t = order[s[0]];
            order[s[0]] = order[s[1]];
            order[s[1]] = t;
        }
        for (int k = 0; k < kRGBCount; k++) {
            const RGB &c = cand[order[k]];
            rows[k] = ChartPatchRow{k, "", {c.v[0], c.v[1], c.v[2], 0.0f}, 0};
        }
    }
};

}  // namespace

const ChartPatchRow *chart_randomIT874Table()
{
    static const RandomIT874 table;
    return table.rows;
}

const ChartPatchRow *chart_rgb918Table()
{
    static const RGB918 table;
    return table.rows;
}

void chart_buildRandomIT874(void) { (void)chart_randomIT874Table(); }

void chart_buildRGB918(void) { (void)chart_rgb918Table(); }
