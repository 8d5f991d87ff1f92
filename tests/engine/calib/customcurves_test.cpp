#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>

#include <string>
#include <vector>

#include "engine/calib/customcurves.h"
#include "tests/engine/calib/calcurves_testsets.h"

namespace {

using caltest::Curve;
using caltest::OwnedSet;

using Points = std::vector<std::pair<float, float>>;

// A CMYK density set whose ink i has the samples `curves[i]` and the custom
// curves `custom` (one point list per curve).
void makeSet(dset *set, const std::vector<Curve> &curves, const std::vector<Points> &custom)
{
    caltest::fillDensitySet(set, (int)curves.size(), 1, curves,
                            std::vector<float>(curves.size(), 1.0f));
    free(set->numCusSplinePointsPerSet);
    std::vector<int32_t> counts;
    std::vector<float> points;
    for (const Points &p : custom) {
        counts.push_back((int32_t)p.size());
        for (const auto &xy : p) {
            points.push_back(xy.first);
            points.push_back(xy.second);
        }
    }
    set->numCusSplinePointsPerSet =
        caltest::heapCopy(counts, set->numCusSplinePointsPerSet_dimension_1_size);
    set->cusSplinePoints = caltest::heapCopy(points, set->cusSplinePoints_dimension_1_size);
}

Curve line(int n, float y0, float y1)
{
    return caltest::sampled(n, [=](float x) { return y0 + (y1 - y0) * x; });
}

TEST(CustomCurves, SamplingCodesAndShapes)
{
    Points many;
    for (int i = 0; i < 257; ++i)
        many.push_back({i / 256.0f, i / 256.0f});
    struct Case {
        const char *name;
        Points points;
        short code;
    };
    const Case cases[] = {
        {"identity", {{0, 0}, {1, 1}}, 0},
        {"no points", {}, 0},
        {"bent", {{0, 0}, {0.5f, 0.8f}, {1, 1}}, 0},
        {"start off zero", {{0.1f, 0}, {1, 1}}, -1},
        {"end off one", {{0, 0}, {0.9f, 1}}, -1},
        {"one point", {{0, 0}}, 8},
        {"257 points", many, 8},
        {"two points at the same inner x", {{0, 0}, {0.5f, 0.2f}, {0.5f, 0.7f}, {1, 1}}, 22},
        {"points out of order", {{0, 0}, {0.6f, 0.3f}, {0.4f, 0.7f}, {1, 1}}, 22},
        {"an inner x that is not a number", {{0, 0}, {NAN, 0.5f}, {1, 1}}, 23},
        {"a y that is not a number", {{0, 0}, {0.5f, NAN}, {1, 1}}, 23},
        {"an infinite y", {{0, 0}, {0.5f, INFINITY}, {1, 1}}, 23},
        {"an infinite end", {{0, 0}, {1, -INFINITY}}, 23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSet set;
        makeSet(set.get(), {line(3, 0, 1)}, {c.points});
        const CurveTableSpec shape = {1, 65};
        std::vector<float> curve(65, -1.0f);
        ASSERT_EQ(CreateCustomCurves(curve.data(), 0, set.get(), &shape), c.code);
        if (c.code != 0) {
            EXPECT_EQ(curve, std::vector<float>(65, -1.0f)) << "a refused curve is not written";
            continue;
        }
        EXPECT_FLOAT_EQ(curve[0], 0.0f);
        EXPECT_FLOAT_EQ(curve[64], 1.0f);
        for (int j = 0; j < 65; ++j) {
            EXPECT_GE(curve[j], 0.0f);
            EXPECT_LE(curve[j], 1.0f);
            if (c.points.size() != 3) {
                EXPECT_NEAR(curve[j], j / 64.0f, 1e-6) << j;
            }
        }
        if (c.points.size() == 3) {
            EXPECT_NEAR(curve[32], 0.8f, 1e-6);
        }
    }
}

// The natural cubic spline through the points, sampled and clamped as the
// table is.
std::vector<float> naturalSpline(const Points &points, int entries)
{
    const int n = (int)points.size();
    std::vector<float> x, y, diag(n), h(n), s(n), rhs(n), out;
    for (const auto &p : points) {
        x.push_back(p.first);
        y.push_back(p.second);
    }
    splinecoeffs(n, x.data(), y.data(), diag.data(), h.data(), s.data(), rhs.data());
    for (int j = 0; j < entries; ++j) {
        const float v = splineinterp(n, x.data(), y.data(), h.data(), s.data(),
                                     (float)j / (float)(entries - 1));
        out.push_back(!(v > 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v);
    }
    return out;
}

// Rising (falling) control points give a rising (falling) curve; where the
// natural spline keeps that direction it is the curve, bit for bit.
TEST(CustomCurves, RisingOrFallingPointsGiveARisingOrFallingCurve)
{
    struct Case {
        const char *name;
        Points points;
        int direction;        // 1 rising, -1 falling, 0 neither
        float splineUpTo;     // the curve is the spline for x up to this
        std::vector<std::pair<float, float>> near;   // (x, value) within 0.002
    };
    const Case cases[] = {
        // The spline overshoots to 1 at 0.15 and falls to 0.737 at 0.5.
        {"steep start", {{0, 0}, {0.1f, 0.9f}, {0.2f, 0.95f}, {1, 1}}, 1, 0.1f,
         {{0.25f, 0.9543f}, {0.5f, 0.9718f}, {0.75f, 0.9858f}}},
        {"steep start, falling", {{0, 1}, {0.1f, 0.1f}, {0.2f, 0.05f}, {1, 0}}, -1, 0.1f,
         {{0.25f, 0.0457f}, {0.5f, 0.0282f}, {0.75f, 0.0142f}}},
        // The spline bulges above and below the flat part.
        {"flat middle", {{0, 0}, {0.3f, 0.5f}, {0.6f, 0.5f}, {1, 1}}, 1, 0.0f,
         {{0.35f, 0.5f}, {0.45f, 0.5f}, {0.55f, 0.5f}}},
        {"a spline that rises", {{0, 0}, {0.5f, 0.8f}, {1, 1}}, 1, 1.0f, {}},
        {"points that rise and fall", {{0, 0}, {0.5f, 1}, {1, 0}}, 0, 1.0f, {}},
    };
    const int entries = 256;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSet set;
        makeSet(set.get(), {line(3, 0, 1)}, {c.points});
        const CurveTableSpec shape = {1, entries};
        std::vector<float> curve(entries, -1.0f);
        ASSERT_EQ(CreateCustomCurveTable(curve.data(), set.get(), &shape), 0);
        const std::vector<float> spline = naturalSpline(c.points, entries);
        for (int j = 0; j < entries; ++j) {
            const float x = (float)j / (float)(entries - 1);
            if (x <= c.splineUpTo) {
                ASSERT_EQ(curve[j], spline[j]) << "entry " << j;
            }
            if (j > 0 && c.direction != 0) {
                ASSERT_GE(c.direction * (curve[j] - curve[j - 1]), 0.0f) << "entry " << j;
            }
        }
        for (const auto &[x, value] : c.near)
            EXPECT_NEAR(curve[(int)lroundf(x * (entries - 1))], value, 0.002f) << "at " << x;
    }
}

TEST(CustomCurves, SpecAndSetSizesAreChecked)
{
    OwnedSet set;
    makeSet(set.get(), {line(3, 0, 1), line(3, 0, 1)}, {{{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}});
    std::vector<float> table(4 * 256);
    const CurveTableSpec tooMany = {3, 256}, oneEntry = {1, 1}, ok = {2, 16};
    EXPECT_EQ(CreateCustomCurves(table.data(), 0, set.get(), &tooMany), 8);
    EXPECT_EQ(CreateCustomCurves(table.data(), 0, set.get(), &oneEntry), 8);
    EXPECT_EQ(CreateCustomCurves(table.data(), 5, set.get(), &ok), 8);
    EXPECT_EQ(CreateCustomCurves(nullptr, 0, set.get(), &ok), 7);
    // A point count that overruns the stored points.
    set->numCusSplinePointsPerSet[1] = 40;
    EXPECT_EQ(CreateCustomCurves(table.data(), 1, set.get(), &ok), 8);
}

TEST(CustomCurves, TableRowsWithoutACurveAreIdentityRamps)
{
    OwnedSet set;
    makeSet(set.get(), {line(3, 0, 1), line(3, 0, 1)},
            {{{0, 0}, {1, 0.5f}}, {{0, 0.25f}, {1, 0.75f}}});
    const CurveTableSpec shape = {4, 256};
    std::vector<float> table(4 * 256, -1.0f);
    ASSERT_EQ(CreateCustomCurveTable(table.data(), set.get(), &shape), 0);
    for (int j = 0; j < 256; ++j) {
        EXPECT_NEAR(table[j], 0.5f * j / 255.0f, 1e-6);
        EXPECT_NEAR(table[256 + j], 0.25f + 0.5f * j / 255.0f, 1e-6);
        EXPECT_FLOAT_EQ(table[512 + j], j / 255.0f);
        EXPECT_FLOAT_EQ(table[768 + j], j / 255.0f);
    }
    std::vector<float> ident(2 * 5);
    const CurveTableSpec small = {2, 5};
    ASSERT_EQ(FillWithIdentity(ident.data(), &small), 0);
    EXPECT_EQ(ident, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1, 0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(FillWithIdentity(nullptr, &small), -1);
}

// Four channels of different sample counts: each channel is found at its own
// place in the data.
void densitySet(dset *set)
{
    Curve ch0 = line(3, 0.2f, 1.2f), ch1 = line(5, 0.0f, 2.0f), ch2 = line(2, 0.1f, 0.9f);
    Curve ch3;
    ch3.x = {0.2f, 0.4f, 0.6f, 1.0f};
    ch3.y = {0.5f, 0.6f, 0.7f, 0.9f};
    makeSet(set, {ch0, ch1, ch2, ch3},
            {{{0, 0}, {1, 0.5f}}, {}, {}, {}});
}

TEST(DensityLookup, EachChannelThroughItsCurveAndItsOwnSamples)
{
    OwnedSet set;
    densitySet(set.get());
    struct Case {
        int channel;
        float value;
        float density;
    };
    const Case cases[] = {
        {0, 1.0f, 0.7f},    // through the custom curve to 0.5
        {0, 0.0f, 0.2f},
        {1, 0.3f, 0.6f},
        {1, 1.0f, 2.0f},    // last segment of the table
        {1, 1.01f, 0.0f},   // outside 0..1: the density at 0
        {2, 0.5f, 0.5f},
        {2, 1.01f, 0.1f},
        {3, 0.5f, 0.65f},
        {3, 0.1f, 0.0f},    // no samples enclose it
        {4, 0.5f, -1.0f},   // no such channel
        {-1, 0.5f, -1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " value " << c.value);
        EXPECT_NEAR(dset_computeDensity(set.get(), c.channel, c.value), c.density, 1e-5);
        if (c.channel < 0 || c.channel > 3)
            continue;
        float result = -5.0f;
        ASSERT_EQ(dset_computeDensities(set.get(), c.channel, 1, &c.value, &result), 0);
        EXPECT_NEAR(result, c.density, 1e-5);
    }
    float out = 0;
    const float in = 0.5f;
    EXPECT_EQ(dset_computeDensities(set.get(), 4, 1, &in, &out), -1);
    EXPECT_FLOAT_EQ(dset_computeDensity(nullptr, 0, 0.5f), -1.0f);

    set->measSpace = DSET_MEAS_PERCPERC;
    EXPECT_FLOAT_EQ(dset_computeDensity(set.get(), 2, 0.37f), 0.37f);
}

TEST(DensityLookup, SampleCountsBeyondTheDataGiveZero)
{
    OwnedSet set;
    densitySet(set.get());
    set->numSamplesPerSet[3] = 50;
    EXPECT_FLOAT_EQ(dset_computeDensity(set.get(), 3, 0.5f), 0.0f);
}

TEST(Filters, FivePointSmoothing)
{
    std::vector<double> straight = {1, 3, 5, 7, 9, 11};
    std::vector<double> copy = straight;
    ASSERT_EQ(fivepolyip(straight.data(), 6), 0);
    for (size_t i = 0; i < copy.size(); ++i)
        EXPECT_NEAR(straight[i], copy[i], 1e-12);

    std::vector<double> spike = {0, 0, 1, 0, 0, 0};
    ASSERT_EQ(fivepolyip(spike.data(), 6), 0);
    EXPECT_NEAR(spike[2], 17.0 / 35.0, 1e-12);
    EXPECT_NEAR(spike[1], 12.0 / 35.0, 1e-12);
    EXPECT_NEAR(spike[3], 12.0 / 35.0, 1e-12);
    EXPECT_NEAR(spike[4], -3.0 / 35.0, 1e-12);
    EXPECT_DOUBLE_EQ(spike[0], 0.0);
    EXPECT_DOUBLE_EQ(spike[5], 0.0);

    std::vector<double> shortOne = {0, 5, 0, 5};
    EXPECT_EQ(fivepolyip(shortOne.data(), 4), 0);
    EXPECT_EQ(shortOne, (std::vector<double>{0, 5, 0, 5}));
    EXPECT_EQ(fivepolyip(shortOne.data(), 0), 2);
    EXPECT_DOUBLE_EQ(fivepoly(1, 2, 3, 4, 5), 3.0);
}

TEST(Filters, VariableFilterMovesPointsOntoItsGrid)
{
    std::vector<double> x = {0.1, 0.23, 0.5, 0.77, 1.1}, y;
    for (double v : x)
        y.push_back(3 * v * v);
    const std::vector<double> before = x;
    ASSERT_EQ(variablefilterip(x.data(), y.data(), 5), 0);
    const double step = (1.1 - 0.1) / 255.0;
    for (size_t j = 0; j < x.size(); ++j) {
        const double k = (x[j] - 0.1) / step;
        EXPECT_NEAR(k, std::round(k), 1e-9) << j;
        EXPECT_GE(x[j], before[j] - 1e-12) << j;
        EXPECT_LT(x[j], before[j] + step) << j;
    }
    EXPECT_DOUBLE_EQ(x[0], 0.1);
    EXPECT_NEAR(x[4], 1.1, 1e-12);
    EXPECT_NEAR(y[0], 0.03, 1e-12);
    // Smoothing pulls the convex curve's middle above the curve itself.
    EXPECT_GT(y[2], 3 * x[2] * x[2]);
    EXPECT_EQ(variablefilterip(x.data(), y.data(), 1), 2);
}

TEST(MeasurementText, WritesTheRecordWithFourGoalLines)
{
    MeasData rec;
    InitMeasData(&rec, 3, 17, 2, 0, 0, 7, 1);
    memcpy(rec.date, "07171998", 9);
    memcpy(rec.time, "120000", 7);
    for (int k = 0; k < 7; ++k) {
        const double x[2] = {0, 1}, y[2] = {0, 0.5 + k};
        ASSERT_EQ(SetMeasDataVec(&rec, x, y, 2, k, 0), 0);
    }
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    printmeasfile(&rec, f);
    printmeasfile(nullptr, f);
    rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    FreeMeasData(&rec);

    size_t goals = 0;
    for (size_t pos = text.find("# maxgoal: 0\n"); pos != std::string::npos;
         pos = text.find("# maxgoal: 0\n", pos + 1))
        ++goals;
    EXPECT_EQ(goals, 4u);
    const std::string head = "#Generated by printmeasfile\n\nVersion: 1\nDate: 07171998\n"
                             "Time: 120000\nInstrument:  Quorrel\n\nMeasType: Status T\n"
                             "White: absolute\nGoalType: absolute\nncomponents: 7\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("nrepeats: 1\n\nnsamples:2\nymax:0.5000\n    0.0000    0.0000\n"
                        "    1.0000    0.5000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ymax:6.5000\n    0.0000    0.0000\n    1.0000    6.5000\n"),
              std::string::npos);
}

} // namespace
