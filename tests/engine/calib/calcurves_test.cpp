/*
 * Tests the calibration code that turns measured ink densities and a goal into transfer curves.
 * The CreateTransfer tests build a measured and a goal dset from sampled curves, run the whole
 * calculation and inspect the resulting float table, laid out ink after ink. The later tests take
 * the steps on MeasData records one by one: checking, averaging repeats, smoothing, pooling,
 * rescaling, and converting between records, dsets and tables. Expected values come from closed
 * formulas or small hand-worked inputs. Tables are prefilled with -1, a value outside the output
 * range, so that entries left unwritten can be recognised.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/calib/calcurves.h"
#include "tests/engine/calib/calcurves_testsets.h"

namespace {

using caltest::Curve;
using caltest::OwnedSet;
using caltest::sampled;

// A density curve starting at 0 and rising to 1.
float densityShape(float x)
{
    // Dividing by the value at x = 1 makes the curve end at exactly 1. It rises steeply first and
    // then flattens: at x = 0.5 it is already (1 - 0.1995) / (1 - 0.0398), about 0.83.
    return (1.0f - powf(10.0f, -1.4f * x)) / (1.0f - powf(10.0f, -1.4f));
}

// Ties a MeasData to a scope: the constructor initialises it and the destructor frees it, so a
// test that leaves early through a failed ASSERT still releases its curves.
struct Record {
    MeasData r;
    Record(int ncomp, int nreps) { InitMeasData(&r, 3, 17, 2, 0, 0, ncomp, nreps); }
    ~Record() { FreeMeasData(&r); }
    MeasData *operator->() { return &r; }
    MeasData *get() { return &r; }
};

void setPair(MeasData *record, int k, const std::vector<double> &x,
             const std::vector<double> &y, int normalise = 1)
{
    // A failed ASSERT returns from this helper only, so the calling test goes on. With normalise
    // set, the record keeps y divided by its maximum and the maximum itself in ymax: {0, 1, 2} is
    // stored as {0, 0.5, 1} with ymax 2.
    ASSERT_EQ(SetMeasDataVec(record, x.data(), y.data(), (int)x.size(), k, normalise), 0);
}

TEST(CreateTransfer, MeasurementEqualToGoalGivesTheIdentity)
{
    OwnedSet meas, goal;
    std::vector<Curve> curves;
    // Each ink gets its own height (1.0, 1.2, 1.4 and 1.6 times the shape), so a mix-up of inks
    // between the two sets would not go unnoticed. k is captured by value, as each curve needs its
    // own.
    for (int k = 0; k < 4; ++k)
        curves.push_back(sampled(21, [k](float x) { return (1.0f + 0.2f * k) * densityShape(x); }));
    const std::vector<float> maxima = {1.3f, 1.4f, 1.2f, 1.7f};
    caltest::fillDensitySet(meas.get(), 4, 1, curves, maxima);
    caltest::fillDensitySet(goal.get(), 4, 1, curves, maxima);
    const CurveTableSpec shape = {4, 256};
    std::vector<float> table(4 * 256, -1.0f);
    ASSERT_EQ(CreateTransfer(meas.get(), goal.get(), table.data(), nullptr, &shape), 0);
    // Entry j of ink k lies at k * 256 + j. Equal curves need no correction, so each entry should
    // return its own position j / 255 to within 0.01.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 256; ++j)
            ASSERT_NEAR(table[k * 256 + j], j / 255.0, 0.01) << "ink " << k << " entry " << j;
}

TEST(CreateTransfer, GammaMeasurementAgainstLinearGoalGivesTheInverse)
{
    OwnedSet meas, goal;
    std::vector<Curve> measured, target;
    for (int k = 0; k < 4; ++k) {
        // The measured density at device value d is d^2.2 and the goal at input g is g, so the
        // table must hold the d that solves d^2.2 = g. For j = 128, g is about 0.502 and d =
        // 0.502^(1/2.2), about 0.73.
        measured.push_back(sampled(101, [](float x) { return powf(x, 2.2f); }));
        target.push_back(sampled(101, [](float x) { return x; }));
    }
    const std::vector<float> maxima = {1.5f, 1.5f, 1.5f, 1.5f};
    caltest::fillDensitySet(meas.get(), 4, 1, measured, maxima);
    caltest::fillDensitySet(goal.get(), 4, 1, target, maxima);
    const CurveTableSpec shape = {4, 256};
    std::vector<float> table(4 * 256, -1.0f);
    ASSERT_EQ(CreateTransfer(meas.get(), goal.get(), table.data(), nullptr, &shape), 0);
    for (int k = 0; k < 4; ++k) {
        const float *t = &table[k * 256];
        // The last 20 entries (256 x 20 / 256) lie on the straight tail.
        for (int j = 0; j < 236; ++j)
            ASSERT_NEAR(t[j], pow(j / 255.0, 1.0 / 2.2), 0.01) << "ink " << k << " entry " << j;
        // Entries 236 and 255 are the ends of the tail, 19 steps apart; each entry between them
        // must lie on the chord that joins them.
        for (int j = 237; j < 255; ++j)
            ASSERT_NEAR(t[j], t[236] + (t[255] - t[236]) * (j - 236) / 19.0, 1e-5)
                << "ink " << k << " entry " << j;
        ASSERT_NEAR(t[255], 1.0, 1e-6);
    }
}

TEST(CreateTransfer, FewerMeasuredInksLeaveIdentityRampsInADensityTable)
{
    OwnedSet meas, goal;
    std::vector<Curve> four;
    for (int k = 0; k < 4; ++k)
        four.push_back(sampled(11, densityShape));
    caltest::fillDensitySet(goal.get(), 4, 1, four, {1.5f, 1.5f, 1.5f, 1.5f});
    caltest::fillDensitySet(meas.get(), 1, 1, {sampled(11, densityShape)}, {1.5f});
    // The measurement now holds a single ink while the goal and the table hold four, so just the
    // first row can be calculated from data.
    meas->sourceSpace = DSET_SRC_K;
    const CurveTableSpec shape = {4, 64};
    std::vector<float> table(4 * 64, -1.0f);
    ASSERT_EQ(CreateTransfer(meas.get(), goal.get(), table.data(), nullptr, &shape), 0);
    // The two kinds of row use different divisors. The calculated row runs over j / 63 and reaches
    // 1, while the rows without a measurement hold j / 64 and end at 63 / 64, about 0.984.
    for (int j = 0; j < 64; ++j) {
        EXPECT_NEAR(table[j], j / 63.0, 0.01);
        for (int k = 1; k < 4; ++k)
            EXPECT_FLOAT_EQ(table[k * 64 + j], j / 64.0f);
    }
}

TEST(CreateTransfer, FailuresGiveMinusOne)
{
    OwnedSet meas, goal, flat;
    caltest::fillDensitySet(meas.get(), 1, 1, {sampled(11, densityShape)}, {1.5f});
    caltest::fillDensitySet(goal.get(), 1, 1, {sampled(11, densityShape)}, {1.5f});
    // This curve reads 0.5 at each patch, so density says nothing about the device value and there
    // is no rise to invert.
    caltest::fillDensitySet(flat.get(), 1, 1, {sampled(11, [](float) { return 0.5f; })}, {1.5f});
    const CurveTableSpec shape = {1, 32};
    std::vector<float> table(32);
    EXPECT_EQ(CreateTransfer(flat.get(), goal.get(), table.data(), nullptr, &shape), -1);
    EXPECT_EQ(CreateTransfer(meas.get(), nullptr, table.data(), nullptr, &shape), -1);
    EXPECT_EQ(CreateTransfer(meas.get(), goal.get(), nullptr, nullptr, &shape), -1);
}

// A four-ink density measurement and goal of `samples` samples each (34
// unless told), the usual shape, maxima 1.5.
void fourInks(OwnedSet &meas, OwnedSet &goal, const std::function<void(std::vector<Curve> &)> &editMeas,
              const std::function<void(std::vector<Curve> &)> &editGoal, int samples = 34)
{
    // The goal is copied from the measurement before either is edited, so the two sets differ by
    // exactly what the callbacks change. The edits come before the sets are filled, because
    // fillDensitySet takes finished curves.
    std::vector<Curve> m, g;
    for (int k = 0; k < 4; ++k)
        m.push_back(sampled(samples, [](float x) { return 1.5f * densityShape(x); }));
    g = m;
    editMeas(m);
    editGoal(g);
    caltest::fillDensitySet(meas.get(), 4, 1, m, {1.5f, 1.5f, 1.5f, 1.5f});
    caltest::fillDensitySet(goal.get(), 4, 1, g, {1.5f, 1.5f, 1.5f, 1.5f});
}

// An edit that changes nothing, for the side of a case that should keep the usual curves.
const auto kKeep = [](std::vector<Curve> &) {};

// Refused sets leave the table as it was: no value of it is written.
void expectRefused(dset *meas, dset *goal)
{
    const CurveTableSpec shape = {4, 256};
    std::vector<float> table(4 * 256, -1.0f);
    EXPECT_EQ(CreateTransfer(meas, goal, table.data(), nullptr, &shape), -1);
    // The whole table is compared, so a refusal that comes after some inks were already written
    // would fail here too.
    EXPECT_EQ(table, std::vector<float>(4 * 256, -1.0f));
}

TEST(CreateTransfer, ValuesThatAreNotFiniteAreRefused)
{
    // meas and goal edit the curves before the sets are built, while sets edits the finished
    // dsets. The last is needed for the maxima, which are fields of the dset and not part of a
    // curve.
    struct Case {
        const char *name;
        std::function<void(std::vector<Curve> &)> meas, goal;
        std::function<void(dset *, dset *)> sets;
    };
    const auto none = [](dset *, dset *) {};
    // The bad value sits in one ink, in one patch or in a maximum, and on either side. One NaN or
    // infinity anywhere among these must refuse the whole table, not just the ink it belongs to.
    const Case cases[] = {
        {"a measured patch inside a ramp", [](std::vector<Curve> &c) { c[1].y[20] = NAN; }, kKeep, none},
        {"a measured patch in every ink",
         [](std::vector<Curve> &c) {
             for (Curve &i : c)
                 i.y[20] = NAN;
         },
         kKeep, none},
        {"a goal patch inside a ramp", kKeep, [](std::vector<Curve> &c) { c[2].y[15] = NAN; }, none},
        {"an infinite measured patch", [](std::vector<Curve> &c) { c[0].y[5] = INFINITY; }, kKeep, none},
        {"a device value", [](std::vector<Curve> &c) { c[3].x[7] = NAN; }, kKeep, none},
        {"the measurement's current maximum", kKeep, kKeep,
         [](dset *m, dset *) { m->currentmax[2] = NAN; }},
        {"the goal's current maximum", kKeep, kKeep, [](dset *, dset *g) { g->currentmax[1] = NAN; }},
        {"an infinite goal maximum", kKeep, kKeep, [](dset *, dset *g) { g->currentmax[0] = INFINITY; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSet meas, goal;
        fourInks(meas, goal, c.meas, c.goal);
        // This has to follow fourInks, which fills the sets whose maxima are changed here.
        c.sets(meas.get(), goal.get());
        expectRefused(meas.get(), goal.get());
    }
}

// A ramp that measures as paper is a missing ink, whatever its maximum
// says and whatever one stray reading at either end of it says; a weak ink
// that prints is calibrated.
TEST(CreateTransfer, AnInkThatDoesNotPrintIsRefusedByName)
{
    // Noise of 0 .. 0.02 D over the ramp of ink k.
    const auto noiseOf = [](size_t k) {
        return [k](std::vector<Curve> &c) {
            // (i * 7) % 5 runs through 0, 2, 4, 1, 3 and repeats, so the readings go 0, 0.01,
            // 0.02, 0.005, 0.015 D. The noise is the same on each run and has no trend along the
            // ramp.
            for (size_t i = 0; i < c[k].y.size(); ++i)
                c[k].y[i] = 0.005f * (float)((i * 7) % 5);
        };
    };
    const auto noise = noiseOf(1);
    // The patch of ink k nearest to the device value x reads d.
    const auto reading = [](std::vector<Curve> &c, size_t k, float x, float d) {
        // A linear search for the closest device value; on a tie the earlier patch wins because
        // the comparison is strict. If the 34 patches are evenly spaced, x = 0.97 picks index 32,
        // the patch just before the solid.
        size_t nearest = 0;
        for (size_t i = 1; i < c[k].x.size(); ++i)
            if (fabsf(c[k].x[i] - x) < fabsf(c[k].x[nearest] - x))
                nearest = i;
        c[k].y[nearest] = d;
    };
    const auto weak = [](std::vector<Curve> &c) {
        for (size_t i = 0; i < c[1].y.size(); ++i)
            c[1].y[i] = 0.15f * densityShape(c[1].x[i]);
    };
    // ink counts from 0 while the message counts from 1, so the default ink 1 goes with "ink 2
    // (magenta)". Cases on another ink must set both fields together.
    struct Case {
        const char *name;
        std::function<void(std::vector<Curve> &)> meas;
        float maximum;   // the measured ink's current maximum
        bool refused;
        size_t ink = 1;
        const char *named = "ink 2 (magenta) does not print";
    };
    const Case cases[] = {
        {"noise with the set's usual maximum", noise, 1.5f, true},
        {"noise with its own maximum", noise, 0.02f, true},
        {"paper of 1.00 D darkened by 0.05 D",
         [](std::vector<Curve> &c) {
             for (size_t i = 0; i < c[1].y.size(); ++i)
                 c[1].y[i] = 1.0f + 0.05f * c[1].x[i];
         },
         1.05f, true},
        {"a weak ink of 0.15 D", weak, 0.15f, false},
        {"a weak ink of 0.3 D",
         [](std::vector<Curve> &c) {
             for (size_t i = 0; i < c[1].y.size(); ++i)
                 c[1].y[i] = 0.3f * densityShape(c[1].x[i]);
         },
         0.3f, false},
        {"a weak ink of 0.15 D with a patch next to its solid read as paper",
         [&](std::vector<Curve> &c) {
             weak(c);
             reading(c, 1, 0.97f, 0.0f);
         },
         0.15f, false},
        {"a cyan of 0 .. 0.02 D with one patch of 0.12 D at 40 %",
         [&](std::vector<Curve> &c) {
             for (size_t i = 0; i < c[0].y.size(); ++i)
                 c[0].y[i] = 0.02f * c[0].x[i];
             // The stray patch alone supplies the maximum of 0.12 D; the rest of the ramp stays
             // within 0.02 D, so the maximum cannot be taken as proof that the ink prints.
             reading(c, 0, 0.4f, 0.12f);
         },
         0.12f, true, 0, "ink 1 (cyan) does not print"},
        {"a ramp of 0.01 .. 0.02 D whose paper reads -0.09 D",
         [&](std::vector<Curve> &c) {
             for (size_t i = 0; i < c[1].y.size(); ++i)
                 c[1].y[i] = 0.01f + 0.01f * c[1].x[i];
             reading(c, 1, 0.0f, -0.09f);
         },
         0.02f, true},
        {"noise whose solid reads 0.5 D",
         [&](std::vector<Curve> &c) {
             noise(c);
             reading(c, 1, 1.0f, 0.5f);
         },
         0.5f, true},
        {"noise in black with a stray reading at both ends",
         [&](std::vector<Curve> &c) {
             noiseOf(3)(c);
             reading(c, 3, 0.0f, -0.1f);
             reading(c, 3, 1.0f, 0.4f);
         },
         0.4f, true, 3, "ink 4 (black) does not print"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSet meas, goal;
        fourInks(meas, goal, c.meas, kKeep);
        // fourInks gave each ink a maximum of 1.5, so the case's own value is put in afterwards,
        // in both the current and the original maximum.
        meas->currentmax[c.ink] = meas->origmax[c.ink] = c.maximum;
        // Capturing starts just before the call and ends with GetCapturedStderr below; the two
        // must stay paired, or the next case could not start its own capture.
        testing::internal::CaptureStderr();
        if (c.refused) {
            expectRefused(meas.get(), goal.get());
        } else {
            const CurveTableSpec shape = {4, 256};
            std::vector<float> table(4 * 256, -1.0f);
            EXPECT_EQ(CreateTransfer(meas.get(), goal.get(), table.data(), nullptr, &shape), 0);
            // The accepted cases all concern ink 1, whose row starts at entry 256. Its entries may
            // repeat but must not fall.
            for (int j = 1; j < 256; ++j)
                EXPECT_GE(table[256 + j], table[256 + j - 1]) << j;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // For a refused case the message must name the right ink. The second check looks for the
        // general wording, so an accepted case also fails if some other ink is reported.
        EXPECT_EQ(log.find(c.named) != std::string::npos, c.refused) << log;
        EXPECT_EQ(log.find("does not print") != std::string::npos, c.refused) << log;
    }
}

// On a ramp of any length from 5 patches: a weak ink from 0.12 D
// calibrates, whether its density rises in a straight line or in the usual
// shape, with a little noise; a ramp that reads as paper (noise of
// 0 .. 0.02 D) is refused naming its ink whichever one of its readings
// strays, high or low, at the paper, in the middle or at the solid.
TEST(CreateTransfer, WeakInksCalibrateAndPaperWithOneStrayReadingIsRefusedOnRampsOfEveryLength)
{
    // Indexed by the ink counted from 0, so entry 0 holds the text for "ink 1".
    static const char *const kNamed[4] = {"ink 1 (cyan) does not print", "ink 2 (magenta) does not print",
                                          "ink 3 (yellow) does not print", "ink 4 (black) does not print"};
    // The device values of the ramps: evenly sampled, and the 34 steps
    // (0..255) of the calibration page, dense towards the paper.
    struct Layout {
        std::string name;
        std::vector<float> x;
    };
    // The cases below keep pointers to the elements of this vector. It must be complete before the
    // first case is made, as a later push_back could move the elements.
    std::vector<Layout> layouts;
    for (int n : {5, 6, 8, 11, 21, 34})
        layouts.push_back({std::to_string(n) + " patches", sampled(n, [](float x) { return x; }).x});
    static const int kPageSteps[34] = {0,   1,   3,   5,   8,   10,  13,  15,  18,  20,  23,  26,
                                       28,  31,  36,  41,  46,  51,  64,  77,  89,  102, 115, 127,
                                       140, 153, 166, 179, 191, 204, 217, 229, 242, 255};
    // The layout is added empty and then filled through back(). Dividing by 255 maps the steps to
    // 0..1: the first gap is 1 / 255, about 0.004, and the last 13 / 255, about 0.05.
    layouts.push_back({"the calibration page's 34 steps", {}});
    for (int step : kPageSteps)
        layouts.back().x.push_back((float)step / 255.0f);

    const auto decimals = [](float v) {
        char text[16];
        snprintf(text, sizeof text, "%.2f", v);
        return std::string(text);
    };
    // Noise of -0.004 .. 0.004 D on an ink, of 0 .. 0.02 D on paper.
    const auto inkNoise = [](size_t i) { return 0.004f * (float)((int)((i * 5) % 3) - 1); };
    const auto paper = [](size_t i) { return 0.005f * (float)((i * 7) % 5); };
    struct Case {
        std::string name;
        const Layout *layout;
        // The functions stored here run in a later loop, when the variables of the building loop
        // are gone, so the lambdas capture by copy.
        std::function<float(float x, size_t i)> reading; // of patch i at device value x
        size_t ink;
        bool refused;
    };
    std::vector<Case> cases;
    for (const Layout &l : layouts) {
        const size_t n = l.x.size();
        for (float dmax : {0.12f, 0.2f}) {
            // The number of cases built so far, modulo 4, picks the ink, so successive cases move
            // on through cyan, magenta, yellow and black without multiplying the number of runs by
            // four.
            cases.push_back({l.name + ": a straight ink of " + decimals(dmax) + " D", &l,
                             [=](float x, size_t i) { return dmax * x + inkNoise(i); }, cases.size() % 4, false});
            cases.push_back({l.name + ": an ink of " + decimals(dmax) + " D in the usual shape", &l,
                             [=](float x, size_t i) { return dmax * densityShape(x) + inkNoise(i); },
                             cases.size() % 4, false});
        }
        // First, middle and last patch: 0, 2 and 4 on a ramp of 5. Together with the three stray
        // values this makes nine paper cases for each layout.
        for (size_t at : {(size_t)0, n / 2, n - 1})
            for (float stray : {0.5f, 0.12f, -0.1f})
                cases.push_back({l.name + ": paper with patch " + std::to_string(at) + " read as " + decimals(stray) +
                                     " D",
                                 &l, [=](float, size_t i) { return i == at ? stray : paper(i); }, cases.size() % 4,
                                 true});
        // A long ramp has short end steps: an ink too weak to print is not
        // made one by a stray reading at its solid or its paper either.
        if (n >= 11)
            for (size_t at : {n - 1, (size_t)0})
                cases.push_back({l.name + ": a straight ramp of 0.06 D whose " + (at ? "solid reads 0.30" : "paper reads -0.06") +
                                     " D",
                                 &l, [=](float x, size_t i) { return i == at ? (at ? 0.3f : -0.06f) : 0.06f * x; },
                                 cases.size() % 4, true});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> &x = c.layout->x;
        OwnedSet meas, goal;
        // Collects the largest reading while fourInks runs the first callback, so it is valid only
        // after that call. A stray reading of 0.5 D thus becomes the maximum the set claims, as it
        // would in a real measurement.
        float highest = 0.0f;
        fourInks(
            meas, goal,
            [&](std::vector<Curve> &m) {
                // Each ink of both sets moves to the layout's device values. The other three inks
                // keep their rising densities, equal in measurement and goal, so the ink under
                // test is the only one that could be refused.
                for (Curve &curve : m)
                    curve.x = x;
                for (size_t i = 0; i < x.size(); ++i) {
                    m[c.ink].y[i] = c.reading(x[i], i);
                    highest = std::max(highest, m[c.ink].y[i]);
                }
            },
            [&](std::vector<Curve> &g) {
                for (Curve &curve : g)
                    curve.x = x;
            },
            (int)x.size());
        meas->currentmax[c.ink] = meas->origmax[c.ink] = highest;
        testing::internal::CaptureStderr();
        if (c.refused) {
            expectRefused(meas.get(), goal.get());
        } else {
            const CurveTableSpec shape = {4, 256};
            std::vector<float> table(4 * 256, -1.0f);
            EXPECT_EQ(CreateTransfer(meas.get(), goal.get(), table.data(), nullptr, &shape), 0);
            for (int j = 1; j < 256; ++j)
                EXPECT_GE(table[c.ink * 256 + j], table[c.ink * 256 + j - 1]) << j;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find(kNamed[c.ink]) != std::string::npos, c.refused) << log;
        EXPECT_EQ(log.find("does not print") != std::string::npos, c.refused) << log;
    }
}

TEST(MakeTransfer, OutputRangeIsAlwaysZeroToOneAndTheTailIsStraight)
{
    // Runs one calculation for the given range and returns the curve through out. The goal is a
    // straight line and the measurement x^1.8, so the transfer is curved and a change of range
    // could not hide behind an identity.
    auto build = [](double lo, double hi, std::vector<double> &out) {
        Record goal(1, 1), meas(1, 1);
        std::vector<double> x, yg, ym;
        for (int i = 0; i <= 20; ++i) {
            x.push_back(i / 20.0);
            yg.push_back(i / 20.0);
            ym.push_back(pow(i / 20.0, 1.8));
        }
        setPair(goal.get(), 0, x, yg);
        setPair(meas.get(), 0, x, ym);
        goal->maxgoals[0] = 1.2;
        meas->maxgoals[0] = 1.0;   // falls short of the goal: 92 % extension
        TransCurve curve;
        InitTransCurve(&curve, 1);
        ASSERT_EQ(MakeTransfer(&curve, lo, hi, 256, goal.get(), meas.get(), nullptr, 0, 1), 0);
        // The values are copied out before FreeTransCurve releases the arrays they come from.
        out.assign(curve.data[0].y, curve.data[0].y + curve.data[0].count);
        FreeTransCurve(&curve);
    };
    std::vector<double> a, b;
    build(0.0, 1.0, a);
    build(0.2, 0.8, b);
    ASSERT_EQ(a.size(), 256u);
    // The ranges 0..1 and 0.2..0.8 must give identical values, down to the last bit: the range
    // arguments have no influence on these results.
    EXPECT_EQ(a, b);
    EXPECT_DOUBLE_EQ(a[0], 0.0);
    EXPECT_DOUBLE_EQ(a[255], 1.0);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(a[i], a[i - 1]) << i;
    // The tail covers 20 entries, 236 to 255, hence 19 intervals. The tolerance is far tighter
    // than in the table tests because these values are doubles.
    const double slope = (a[255] - a[236]) / 19.0;
    for (int i = 237; i < 255; ++i)
        EXPECT_NEAR(a[i], a[236] + slope * (i - 236), 1e-12) << i;
}

// A linear measurement that reaches 1.0 against a linear goal that reaches
// 1.2: from 92 % of the measured maximum both curves end on a straight line
// to 1.2, so the top of the goal is reached by the last 8 % of the
// measurement instead of being cut off at full ink.
TEST(MakeTransfer, ShortMeasurementEndsOnTheNinetyTwoPercentLine)
{
    Record goal(1, 1), meas(1, 1);
    std::vector<double> x, y;
    for (int i = 0; i <= 20; ++i) {
        x.push_back(i / 20.0);
        y.push_back(i / 20.0);
    }
    setPair(goal.get(), 0, x, y);
    setPair(meas.get(), 0, x, y);
    goal->maxgoals[0] = 1.2;
    meas->maxgoals[0] = 1.0;
    TransCurve curve;
    InitTransCurve(&curve, 1);
    ASSERT_EQ(MakeTransfer(&curve, 0, 1, 256, goal.get(), meas.get(), nullptr, 0, 0), 0);
    std::vector<double> out(curve.data[0].y, curve.data[0].y + curve.data[0].count);
    FreeTransCurve(&curve);
    ASSERT_EQ(out.size(), 256u);

    // Goal G(i) = 1.2 i / 255 and measurement M(i) = i / 255 (i = 0..255).
    // Both become the line from 0.92 to 1.2: G from i = 195 (the last value
    // below 0.92), M from i = 234. The transfer is M's inverse at G.
    auto goalAt = [](int i) { return i < 195 ? 1.2 * i / 255.0 : 0.92 + 0.28 * (i - 195) / 60.0; };
    // Below 234 / 255 the measurement is the identity and so is its inverse. Above, it solves the
    // line for the index: for i = 230 the goal is 0.92 + 0.28 * 35 / 60 = 1.083, and the inverse
    // is (234 + 12.25) / 255, about 0.966.
    auto measuredInverse = [](double g) {
        if (g < 234 / 255.0)
            return g;
        return (234.0 + (g - 0.92) / 0.28 * 21.0) / 255.0;
    };
    // The first three points lie before the goal's line starts at i = 195, the others on it, so
    // both branches of the two formulas are compared.
    for (int i : {60, 150, 194, 200, 215, 230, 235}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i], measuredInverse(goalAt(i)), 2e-3);
    }
    // Without the line the goal passes the measured maximum at i = 213 and
    // the transfer would stand at full ink from there.
    EXPECT_LT(out[230], 0.975);
    EXPECT_DOUBLE_EQ(out[255], 1.0);
}

TEST(MakeTransfer, MismatchedCountsAndBadRecordsAreRefused)
{
    Record goal(1, 1), meas(1, 1);
    std::vector<double> x = {0, 0.5, 1}, y = {0, 0.5, 1};
    setPair(goal.get(), 0, x, y);
    setPair(meas.get(), 0, x, y);
    goal->maxgoals[0] = meas->maxgoals[0] = 1.0;
    TransCurve curve;
    InitTransCurve(&curve, 1);
    // A pair of more samples than the output has room for.
    EXPECT_NE(MakeTransfer(&curve, 0, 1, 2, goal.get(), meas.get(), nullptr, 0, 0), 0);
    EXPECT_EQ(MakeTransfer(nullptr, 0, 1, 16, goal.get(), meas.get(), nullptr, 0, 0), 7);
    FreeTransCurve(&curve);
}

TEST(CheckMeasData, CodesOfBadRecords)
{
    struct Case {
        const char *name;
        std::vector<double> x, y;
        double maxgoal;
        short code;
    };
    // The codes group by cause: 2 for too few samples, 21 for a negative maximum goal, 22 for a
    // curve that does not rise from its first to its last sample, and 23 for values that are not
    // finite. The "flat y" case has a higher middle but equal ends, 0.3 and 0.3, and still gets
    // 22.
    const Case cases[] = {
        {"valid", {0, 0.5, 1}, {0, 0.4, 1}, 1.0, 0},
        {"flat y", {0, 0.5, 1}, {0.3, 0.5, 0.3}, 1.0, 22},
        {"falling x", {1, 0.5, 0}, {0, 0.4, 1}, 1.0, 22},
        {"one sample", {0}, {1}, 1.0, 2},
        {"negative maximum goal", {0, 0.5, 1}, {0, 0.4, 1}, -0.5, 21},
        {"a sample inside that is not a number", {0, 0.5, 1}, {0, NAN, 1}, 1.0, 23},
        {"an infinite x inside", {0, INFINITY, 1}, {0, 0.4, 1}, 1.0, 23},
        {"maximum goal not a number", {0, 0.5, 1}, {0, 0.4, 1}, NAN, 23},
        {"infinite maximum goal", {0, 0.5, 1}, {0, 0.4, 1}, INFINITY, 23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Record rec(1, 1);
        // Normalising is switched off so that the record holds the case's values as written.
        setPair(rec.get(), 0, c.x, c.y, 0);
        rec->maxgoals[0] = c.maxgoal;
        EXPECT_EQ(CheckMeasData(rec.get()), c.code);
    }
    EXPECT_EQ(CheckMeasData(nullptr), 7);
}

TEST(AveMeasip, TwoRepeatsAverageToTheirMeanAndNoRepeatsAreRefused)
{
    // One ink with two repeats: the record's pairs 0 and 1 are both measurements of the same ink.
    Record rec(1, 2);
    setPair(rec.get(), 0, {0, 0.5, 1}, {0, 1, 2});
    setPair(rec.get(), 1, {0, 0.5, 1}, {0, 2, 4});
    ASSERT_EQ(AveMeasip(rec.get()), 0);
    EXPECT_EQ(rec->nreps, 1);
    // The repeats peak at 2 and 4, so the mean peaks at 3. The middle value is (1 + 2) / 2 = 1.5
    // and is stored as 0.5, which is why it is multiplied by ymax before the comparison.
    EXPECT_DOUBLE_EQ(rec->data[0].ymax, 3.0);
    EXPECT_DOUBLE_EQ(rec->data[0].y[1] * rec->data[0].ymax, 1.5);
    EXPECT_DOUBLE_EQ(rec->data[0].y[2], 1.0);
    // Once the mean is in pair 0 the second pair is no longer in use, which a count of -1 marks.
    EXPECT_EQ(rec->data[1].count, -1);

    // With zero repeats there is nothing to divide by. The call must fail and leave the pair as it
    // was: {0, 2} normalised, so y[1] is 1.
    Record none(1, 0);
    setPair(none.get(), 0, {0, 1}, {0, 2});
    EXPECT_NE(AveMeasip(none.get()), 0);
    EXPECT_EQ(none->nreps, 0);
    EXPECT_DOUBLE_EQ(none->data[0].y[1], 1.0);

    // Repeats of 3 and 2 samples cannot be averaged point by point. The refusal must leave nreps
    // at 2, so the record still describes both repeats.
    Record uneven(1, 2);
    setPair(uneven.get(), 0, {0, 0.5, 1}, {0, 1, 2});
    setPair(uneven.get(), 1, {0, 1}, {0, 2});
    EXPECT_EQ(AveMeasip(uneven.get()), -1);
    EXPECT_EQ(uneven->nreps, 2);
}

TEST(Smooth3ip, CloseNeighboursAreLeftAndReported)
{
    // The neighbours of x[1] are only 0.0008 apart, so y[1] is left at 1 and the return value 1
    // reports it. Had it been smoothed, it would be the mean of 1 and the chord value 0, which is
    // 0.5. The end points are not smoothed.
    std::vector<double> x = {0, 0.0004, 0.0008, 0.5}, y = {0, 1, 0, 1};
    EXPECT_EQ(smooth3ip(x.data(), y.data(), 4), 1);
    EXPECT_DOUBLE_EQ(y[1], 1.0);
    // y[2]: mean of 0 and the chord value at 0.0008 between (0.0004, 1) and (0.5, 1).
    EXPECT_NEAR(y[2], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(y[0], 0.0);
    EXPECT_DOUBLE_EQ(y[3], 1.0);
}

TEST(Pav, PoolsViolatorsAndCollapsesRuns)
{
    // The values 3 and 2 fall, so they are pooled into their mean 2.5, placed at the mean of their
    // positions, (0.2 + 0.4) / 2 = 0.3. Four points become three, and m returns how many entries
    // of xp and yp are valid.
    std::vector<double> x = {0.0, 0.2, 0.4, 1.0}, y = {1, 3, 2, 4};
    std::vector<double> xp(5), yp(5);
    int m = 0;
    ASSERT_EQ(pav(xp.data(), yp.data(), x.data(), y.data(), 4, &m), 0);
    ASSERT_EQ(m, 3);
    EXPECT_DOUBLE_EQ(xp[0], 0.0);
    EXPECT_DOUBLE_EQ(yp[0], 1.0);
    EXPECT_DOUBLE_EQ(xp[1], 0.3);
    EXPECT_DOUBLE_EQ(yp[1], 2.5);
    EXPECT_DOUBLE_EQ(xp[2], 1.0);
    EXPECT_DOUBLE_EQ(yp[2], 4.0);
    // A violation deep down pools backwards over several values.
    std::vector<double> x2 = {0, 1, 2, 3}, y2 = {2, 3, 4, 0};
    ASSERT_EQ(pav(xp.data(), yp.data(), x2.data(), y2.data(), 4, &m), 0);
    ASSERT_EQ(m, 2);
    EXPECT_DOUBLE_EQ(yp[0], 2.0);
    EXPECT_DOUBLE_EQ(xp[0], 0.0);
    EXPECT_DOUBLE_EQ(yp[1], 7.0 / 3.0);
    EXPECT_DOUBLE_EQ(xp[1], 2.0);
}

TEST(ProcessMeas, GivesNormalisedStrictlyRisingCurves)
{
    Record rec(2, 1);
    // The first ink dips from 0.5 to 0.4 and the second has two plateaus and starts at x = 5. Both
    // must come out strictly rising on the same 32 points, though neither input rises strictly.
    setPair(rec.get(), 0, {0, 10, 20, 30, 40}, {0.1, 0.5, 0.4, 0.9, 1.2});
    setPair(rec.get(), 1, {5, 10, 20, 30, 40}, {0.2, 0.2, 0.6, 0.6, 0.8});
    rec->maxgoals[0] = 1.4;
    rec->maxgoals[1] = 1.1;
    std::vector<double> xout(32);
    linspace(xout.data(), 0, 1, 32);
    ASSERT_EQ(ProcessMeas(rec.get(), xout.data(), 32, 1), 0);
    for (int k = 0; k < 2; ++k) {
        const XYMPair &p = rec->data[k];
        ASSERT_EQ(p.count, 32);
        EXPECT_DOUBLE_EQ(p.y[0], 0.0);
        EXPECT_DOUBLE_EQ(p.y[31], 1.0);
        EXPECT_GT(p.ymax, 0.0);
        // Strictly greater, not just no smaller: two equal neighbours would leave the curve
        // without a unique inverse.
        for (int i = 1; i < 32; ++i)
            EXPECT_GT(p.y[i], p.y[i - 1]) << "ink " << k << " at " << i;
    }
}

TEST(GetMaxVals, GoalRangeByCalibrationType)
{
    Record absolute(2, 1), relative(2, 1);
    absolute->maxgoals[1] = 1.6;
    relative->goaltype = 1;
    relative->maxgoals[1] = 1.6;
    // The call below asks for ink 1, so 0.8 is the entry that counts here and 1.6 the one in the
    // goal records. The 0.5 of ink 0 would reveal a wrong index.
    const double maxvals[2] = {0.5, 0.8};
    struct Case {
        const char *name;
        int caltype;
        const double *maxvals;
        MeasData *goal;
        double max, min;
    };
    // A relative calibration scales the given 1.2 by the ink's measured maximum, if there is one:
    // 0.8 * 1.2 = 0.96. An absolute one takes that maximum itself, or else the goal's 1.6, with a
    // minimum of 0. If the goal is relative and no maxima are given, the passed range 1.2 and 0.1
    // is used unchanged.
    const Case cases[] = {
        {"relative without maxima", 1, nullptr, absolute.get(), 1.2, 0.1},
        {"relative with maxima", 1, maxvals, absolute.get(), 0.8 * 1.2, 0.1},
        {"absolute with maxima", 0, maxvals, absolute.get(), 0.8, 0.0},
        {"absolute, relative goal", 0, nullptr, relative.get(), 1.2, 0.1},
        {"absolute, absolute goal", 0, nullptr, absolute.get(), 1.6, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both results start at -1, which no case expects, so an output the function forgets to
        // set is noticed.
        double mx = -1, mn = -1;
        ASSERT_EQ(GetMaxVals(&mx, &mn, c.caltype, c.maxvals, 1.2, 0.1, 1, c.goal), 0);
        EXPECT_DOUBLE_EQ(mx, c.max);
        EXPECT_DOUBLE_EQ(mn, c.min);
    }
}

TEST(RescaleDensities, MapsTheMaximumOntoTheGoalAndKeepsZero)
{
    std::vector<double> v = {0.0, 0.7, 1.4};
    ASSERT_EQ(RescaleDensities(3, v.data(), 1.4, 1.8), 0);
    EXPECT_NEAR(v[0], 0.0, 1e-12);
    EXPECT_NEAR(v[2], 1.8, 1e-12);
    // Reflectance scales linearly: 1 - 10^-v grows by the same factor.
    const double f = (1 - pow(10, -1.8)) / (1 - pow(10, -1.4));
    EXPECT_NEAR(1 - pow(10, -v[1]), (1 - pow(10, -0.7)) * f, 1e-12);

    Record rec(1, 1);
    setPair(rec.get(), 0, {0, 0.5, 1}, {0, 0.7, 1.4});
    rec->maxgoals[0] = 1.8;
    ASSERT_EQ(MakeDMaxRelative(rec.get()), 0);
    // The record holds normalised curves: its top value 1.0 is rescaled
    // against the pair's dmax (ymax 1.4) and the ink's goal.
    EXPECT_NEAR(rec->data[0].y[0], 0.0, 1e-12);
    // The stored top value is 1.0, and 0.9 is 1 - 10^-1. Scaled by f it becomes about 0.922, which
    // corresponds to a density of about 1.11.
    EXPECT_NEAR(rec->data[0].y[2], -log10(1 - 0.9 * f), 1e-12);
    EXPECT_EQ(MakeDMaxRelative(nullptr), 7);
}

TEST(DsetToMeasData, ConvertsEverySetAndRefusesRecordsThatCannotHoldIt)
{
    struct Case {
        int inks, repeats, result;
    };
    // 7 inks x 3 repeats make 21 pairs and are accepted, while 8 x 1 makes only 8 and is refused,
    // so the number of inks has a limit of its own besides that on repeats.
    const Case cases[] = {{4, 1, 0}, {7, 3, 0}, {8, 1, -1}, {4, 6, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.inks << " inks x " << c.repeats << " repeats");
        OwnedSet set;
        std::vector<Curve> curves;
        // The curves have 3, 4 or 5 samples in turn, so the start of each one in the flat data
        // depends on the lengths before it. The height 1 + i identifies the curve.
        for (int i = 0; i < c.inks * c.repeats; ++i)
            curves.push_back(sampled(3 + i % 3, [i](float x) { return (1 + i) * x; }));
        caltest::fillDensitySet(set.get(), c.inks, c.repeats, curves,
                                std::vector<float>((size_t)c.inks, 1.25f));
        MeasData rec;
        InitMeasData(&rec, 0, 0, 0, 0, 0, 0, 0);
        ASSERT_EQ(dset_toMeasData(&rec, set.get()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(rec.ncomp, c.inks);
            EXPECT_EQ(rec.nreps, c.repeats);
            EXPECT_EQ(rec.instr, 17);
            EXPECT_DOUBLE_EQ(rec.maxgoals[0], 1.25);
            for (int i = 0; i < c.inks * c.repeats; ++i) {
                ASSERT_EQ(rec.data[i].count, 3 + i % 3);
                // Curve i reaches 1 + i at x = 1. The conversion normalises it, so the height is
                // found in ymax and the last stored value is 1.
                EXPECT_DOUBLE_EQ(rec.data[i].ymax, 1.0 + i);
                EXPECT_DOUBLE_EQ(rec.data[i].y[rec.data[i].count - 1], 1.0);
            }
        } else {
            // A refusal must leave the record as it was initialised, with no pair filled and no
            // ink count, so it can still be freed normally.
            for (int i = 0; i < MEAS_MAX_PAIRS; ++i)
                EXPECT_EQ(rec.data[i].count, 0);
            EXPECT_EQ(rec.ncomp, 0);
        }
        FreeMeasData(&rec);
    }
}

TEST(DsetToMeasData, RefusesDataThatDoNotCoverTheSamples)
{
    OwnedSet set;
    caltest::fillDensitySet(set.get(), 1, 1, {sampled(5, densityShape)}, {1.0f});
    set->numSamplesPerSet[0] = 6;   // one sample more than the data hold
    MeasData rec;
    InitMeasData(&rec, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(dset_toMeasData(&rec, set.get()), -1);
    FreeMeasData(&rec);
}

TEST(DsetMptr2dset, BuildsAValidFourInkSet)
{
    Record rec(4, 1);
    rec->instr = 35;
    for (int k = 0; k < 4; ++k) {
        // The densities go in without normalising, so the dset's data can be compared with the
        // numbers given here.
        setPair(rec.get(), k, {0, 0.5, 1}, {0, 0.6 + k, 1.2 + k}, 0);
        rec->maxgoals[k] = 1.0 + k;
    }
    OwnedSet set;
    const char *attrs[] = {"MEDIA=plain"};
    ASSERT_EQ(dset_mptr2dset(set.get(), rec.get(), nullptr, "me", (char *const *)attrs, 1, 3), 0);
    EXPECT_EQ(dset_check(set.get()), 0);
    EXPECT_STREQ(set->instrument, "INSTR_CPR_CC1");
    EXPECT_STREQ(set->description, "\xEF\xBB\xBF" "KVT generated");
    EXPECT_STREQ(set->username, "me");
    ASSERT_EQ(set->attributes_dimension_1_size, 1u);
    EXPECT_STREQ(set->attributes[0], "MEDIA=plain");
    // 4 inks x 3 samples x 2 values make 24, which is 6 for each ink. Index 3 * 6 + 5 is therefore
    // the last value of the fourth ink, its solid of 1.2 + 3 = 4.2.
    ASSERT_EQ(set->data_dimension_1_size, 24u);
    EXPECT_FLOAT_EQ(set->data[3 * 6 + 5], 4.2f);
    EXPECT_FLOAT_EQ(set->currentmax[2], 3.0f);
    EXPECT_EQ(set->splineMethod, 1);

    OwnedSet other;
    // A number without a known name must not fail the conversion; the set then carries
    // INSTR_UNKNOWN. A null user name stays null instead of turning into an empty string.
    rec->instr = 99;
    ASSERT_EQ(dset_mptr2dset(other.get(), rec.get(), nullptr, nullptr, nullptr, 0, 2), 0);
    EXPECT_STREQ(other->instrument, "INSTR_UNKNOWN");
    EXPECT_EQ(other->username, nullptr);
    EXPECT_EQ(dset_mptr2dset(nullptr, rec.get(), nullptr, nullptr, nullptr, 0, 2), -1);
}

TEST(DateAndTime, DatetimeIsYearMonthDayTimeAndFiveZeros)
{
    char out[20];
    // The fill proves that the five zeros after the 14 digits are written by the call and were not
    // there before.
    memset(out, 'x', sizeof out);
    // The date goes in as month, day, year and comes out with the year first: 07171998 becomes
    // 19980717, followed by the time unchanged.
    ASSERT_EQ(cm_formatDT(out, "07171998", "120304"), 0);
    EXPECT_EQ(std::string(out, 14), "19980717120304");
    for (int i = 14; i < 19; ++i)
        EXPECT_EQ(out[i], '\0');
    EXPECT_EQ(cm_formatDT(nullptr, "07171998", "120304"), -1);

    // Eight digits and six digits, each with room for the terminator that strlen relies on below.
    char date[9], tim[7];
    ASSERT_EQ(cm_GetDate(date), 0);
    ASSERT_EQ(cm_GetTime(tim), 0);
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    EXPECT_EQ(strlen(date), 8u);
    EXPECT_EQ(strlen(tim), 6u);
    const int month = (date[0] - '0') * 10 + (date[1] - '0');
    // tm_mon counts from 0 and tm_year from 1900, hence the two corrections. The year is read from
    // offset 4, after the month and the day.
    EXPECT_EQ(month, local.tm_mon + 1);
    EXPECT_EQ(std::string(date + 4), std::to_string(local.tm_year + 1900));
}

TEST(TransCurveTables, RoundTripAndFourCopies)
{
    TransCurve curve;
    InitTransCurve(&curve, 2);
    std::vector<double> x = {0, 0.5, 1}, y0 = {0, 0.3, 1}, y1 = {0, 0.7, 1};
    ASSERT_EQ(SetTransCurveVec(&curve, x.data(), y0.data(), 3, 0), 0);
    ASSERT_EQ(SetTransCurveVec(&curve, x.data(), y1.data(), 3, 1), 0);
    const CurveTableSpec shape = {4, 3};
    std::vector<float> table(12, -1.0f);
    ASSERT_EQ(TransCurveToTable(table.data(), &curve, &shape), 0);
    // The table has four rows but the curve just two inks, so the last two rows get the ramp j /
    // 3: 0, 1/3, 2/3.
    EXPECT_EQ(table, (std::vector<float>{0, 0.3f, 1, 0, 0.7f, 1, 0, 1 / 3.0f, 2 / 3.0f, 0,
                                         1 / 3.0f, 2 / 3.0f}));
    std::vector<float> four(12, -1.0f);
    ASSERT_EQ(TransCurveToTable4(four.data(), &curve, &shape), 0);
    // Each of the four rows must repeat ink 0; the middle value 0.7 of ink 1 must not appear.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(four[i * 3 + 1], 0.3f);
    // Entries 1 and 4 are the middle values of inks 0 and 1. Changing them first shows that
    // reading back really replaces the curve's old values 0.3 and 0.7.
    table[1] = 0.25f;
    table[4] = 0.75f;
    ASSERT_EQ(TransCurveFromTable(table.data(), &shape, &curve), 0);
    EXPECT_DOUBLE_EQ(curve.data[0].y[1], 0.25);
    EXPECT_DOUBLE_EQ(curve.data[1].y[1], 0.75);
    FreeTransCurve(&curve);
}

} // namespace
