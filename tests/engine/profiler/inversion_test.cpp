// Services of the printer-model inversion: matrix inverses, the hue-keeping
// 16-bit Lab encoding, the working spaces, the blue hue correction and the
// black-level model cache shared by the inversion jobs.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsgrid.h"
#include "engine/colour/appearance.h"
#include "engine/profile/settings.h"
#include "engine/profiler/inversion.h"
#include "tests/engine/profiler/profiler_test_util.h"

namespace {

using namespace proftest;

// --- Matrices ---------------------------------------------------------------

void expectProductIsIdentity3(const double a[9], const double inv[9], double tol)
{
    // Both arrays are row-major, so element (i, j) of the product is row i of a, from a[3i],
    // against column j of inv, at inv[j], inv[3 + j] and inv[6 + j].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += a[3 * i + k] * inv[3 * k + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tol) << i << "," << j;
        }
}

// One matrix and its expected inverse, both row-major. The name is there to identify the row when
// a check fails.
struct Inverse3Case {
    const char *name;
    double m[9];
    double inverse[9];
};

TEST(Invert3x3, HandComputed)
{
    // The values can be checked by hand. For "unit determinant", 1 x (0 - 24) - 2 x (0 - 20) + 3 x
    // (0 - 5) = 1, so the inverse equals the adjugate and has whole numbers. The diagonal case
    // inverts entry by entry: 2, 4, 8 become 0.5, 0.25, 0.125.
    const Inverse3Case cases[] = {
        {"diagonal", {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125}},
        {"unit determinant", {1, 2, 3, 0, 1, 4, 5, 6, 0}, {-24, 18, 5, 20, -15, -4, -5, 4, 1}},
        {"permutation", {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0}},
        {"negative determinant", {0, 0, -2, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 0, 1, 0, -0.5, 0, 0}},
    };
    for (const Inverse3Case &c : cases) {
        double m[9];
        // prof_invert3x3 overwrites its argument, so the const table entry is copied first.
        memcpy(m, c.m, sizeof m);
        ASSERT_EQ(prof_invert3x3(m), 1) << c.name;
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(m[i], c.inverse[i], 1e-12) << c.name << " element " << i;
    }
}

TEST(Invert3x3, RandomMatricesGiveTheInverse)
{
    // The seed is fixed, so a given standard library draws the same matrices on every run and a
    // failure can be repeated.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    for (int n = 0; n < 200; ++n) {
        double a[9], m[9];
        for (double &v : a)
            v = d(rng);
        memcpy(m, a, sizeof m);
        // Expansion along the first row, worked out here apart from the code under test. Rounding
        // errors in an inverse grow as the determinant nears 0, so matrices below 0.01 are
        // skipped; the 1e-9 tolerance could not be expected to hold for them.
        double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
        if (fabs(det) < 1e-2)
            continue;
        ASSERT_EQ(prof_invert3x3(m), 1);
        expectProductIsIdentity3(a, m, 1e-9);
    }
}

TEST(Invert3x3, NearSingularIsRefusedAndLeftUnchanged)
{
    // The first two cases differ in the determinant's sign alone, so a threshold that forgot the
    // absolute value would accept the negative one or refuse every negative determinant.
    const double cases[][9] = {
        {1e-3, 0, 0, 0, 1e-3, 0, 0, 0, 1e-3},          // determinant 1e-9
        {-1e-3, 0, 0, 0, 1e-3, 0, 0, 0, 1e-3},         // determinant -1e-9
        {1, 2, 3, 2, 4, 6, 7, 8, 9},                   // dependent rows
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        double m[9];
        memcpy(m, c, sizeof m);
        EXPECT_EQ(prof_invert3x3(m), 0);
        // memcmp compares bits, so a refused matrix must not be written at all: not half inverted,
        // and not rewritten with equal values such as -0.0 for 0.0.
        EXPECT_EQ(memcmp(m, c, sizeof m), 0);
    }
    // Just above the threshold it is inverted.
    double m[9] = {1e-2, 0, 0, 0, 1e-2, 0, 0, 0, 1e-3}; // determinant 1e-7
    // Together with the 1e-9 cases above, this places the refusal threshold between 1e-9 and 1e-7.
    // The inverse of the last diagonal entry is 1 / 1e-3 = 1000.
    EXPECT_EQ(prof_invert3x3(m), 1);
    EXPECT_NEAR(m[8], 1000.0, 1e-9);
}

TEST(Invert4x4, IdentityAndHandComputed)
{
    float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m[16];
    memcpy(m, id, sizeof m);
    ASSERT_EQ(prof_invert4x4(m), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], id[i]) << i;

    // An affine map: scale (2, 4, 5) then translate (1, 2, 3).
    float affine[16] = {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 5, 3, 0, 0, 0, 1};
    // The inverse of p -> S p + t is p -> p / S - t / S, so the last column holds -1 / 2 = -0.5,
    // -2 / 4 = -0.5 and -3 / 5 = -0.6.
    const float expected[16] = {0.5f, 0, 0, -0.5f, 0, 0.25f, 0, -0.5f,
                                0,    0, 0.2f, -0.6f, 0, 0, 0, 1};
    // The determinant is 2 x 4 x 5 = 40. It has to be taken before the next call, which replaces
    // affine with its inverse.
    EXPECT_FLOAT_EQ(prof_determinant4x4(affine), 40.0f);
    ASSERT_EQ(prof_invert4x4(affine), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(affine[i], expected[i], 1e-6) << i;

    // The adjugate of a matrix with a known cofactor pattern.
    float swap[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Exchanging two rows of the identity flips the determinant's sign to -1. The adjugate is the
    // determinant times the inverse, and this matrix is its own inverse, so every 1 in it must
    // come back as -1.
    EXPECT_FLOAT_EQ(prof_determinant4x4(swap), -1.0f);
    prof_adjugate4x4(swap);
    const float swapAdj[16] = {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1};
    // EXPECT_EQ on floats treats -0.0 and 0.0 as equal, so the sign of the zero cofactors does not
    // matter.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(swap[i], swapAdj[i]) << i;
}

TEST(Invert4x4, RandomMatricesGiveTheInverse)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    int checked = 0;
    for (int n = 0; n < 200; ++n) {
        float a[16], m[16];
        for (float &v : a)
            v = d(rng);
        memcpy(m, a, sizeof m);
        // The elements are single precision, so matrices with a small determinant would miss the
        // 2e-4 tolerance through rounding alone. The counter below shows how many pass this
        // filter.
        if (fabs(prof_determinant4x4(a)) < 0.05f)
            continue;
        ASSERT_EQ(prof_invert4x4(m), 1);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // Summed in double so that the check adds almost no rounding of its own to the
                // float inverse it measures.
                double s = 0.0;
                for (int k = 0; k < 4; ++k)
                    s += (double)a[4 * i + k] * m[4 * k + j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 2e-4);
            }
        ++checked;
    }
    // Without this, a filter or a determinant function that rejected nearly every matrix would let
    // the test pass with nothing compared.
    EXPECT_GT(checked, 100);
}

TEST(Invert4x4, NearSingularIsRefusedAndLeftUnchanged)
{
    const float cases[][16] = {
        {1e-2f, 0, 0, 0, 0, 1e-2f, 0, 0, 0, 0, 1e-2f, 0, 0, 0, 0, 1e-3f}, // determinant 1e-9
        {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1},                 // dependent rows
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        float m[16];
        memcpy(m, c, sizeof m);
        EXPECT_EQ(prof_invert4x4(m), 0);
        // As for the 3x3 inverse, the refusal has to come before the first write, since the matrix
        // is both input and output.
        EXPECT_EQ(memcmp(m, c, sizeof m), 0);
    }
}

// --- Float Lab to 16-bit ------------------------------------------------------

TEST(LabFloatToLab16, Table)
{
    struct Case {
        float L, a, b;
        uint16_t out[3];
    };
    // L is scaled by 652.8, while a and b become (v + 128) x 256. So 25.5, 10.25, -3.5 give
    // 16646.4, 35392 and 31872. When a or b is out of range both shrink by one factor: a = -200
    // needs 128 / 200 = 0.64, so b = 100 becomes 64 and encodes as (64 + 128) x 256 = 49152.
    const Case cases[] = {
        {100, 0, 0, {65280, 32768, 32768}},
        {50, 200, 100, {32640, 65535, 49152}},
        {50, -200, 100, {32640, 0, 49152}},
        {50, 100, -200, {32640, 49152, 0}},
        {0, 0, 0, {0, 32768, 32768}},
        {120, 0, 0, {65280, 32768, 32768}},    // L limited
        {-5, 0, 0, {0, 32768, 32768}},         // L limited
        {50, 127, -128, {32640, 65280, 0}},    // in range: no scaling
        {25.5f, 10.25f, -3.5f, {16646, 35392, 31872}},
    };
    for (const Case &c : cases) {
        uint16_t out[3];
        prof_labFloatToLab16(c.L, c.a, c.b, out);
        EXPECT_EQ(out[0], c.out[0]) << c.L << " " << c.a << " " << c.b;
        EXPECT_EQ(out[1], c.out[1]) << c.L << " " << c.a << " " << c.b;
        EXPECT_EQ(out[2], c.out[2]) << c.L << " " << c.a << " " << c.b;
    }
}

TEST(LabFloatToLab16, OutOfRangeColoursKeepTheirHue)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-400.0f, 400.0f);
    for (int n = 0; n < 500; ++n) {
        const float a = d(rng), b = d(rng);
        // Keeps pairs with at least one component of magnitude 130 or more. Those lie outside the
        // encodable -128 to just under 128, so scaling must take place and the check for a
        // component on its limit applies.
        if (fabs(a) < 130.0f && fabs(b) < 130.0f)
            continue;
        uint16_t out[3];
        prof_labFloatToLab16(50.0f, a, b, out);
        // Undoes the 16-bit encoding, giving a and b in Lab units around zero, so that both angles
        // are measured from the neutral axis. The tolerance below is in radians.
        const double a16 = (out[1] - 32768.0) / 256.0, b16 = (out[2] - 32768.0) / 256.0;
        EXPECT_NEAR(atan2(b16, a16), atan2((double)b, (double)a), 0.01) << a << " " << b;
        // The farther component sits on its limit.
        EXPECT_TRUE(out[1] == 0 || out[1] == 65535 || out[2] == 0 || out[2] == 65535)
            << a << " " << b;
    }
}

// --- Working spaces -----------------------------------------------------------

TEST(WorkingSpace, WhiteIsD50AndInverseMatchesForward)
{
    // Device white (1, 1, 1) maps to the row sums of the forward matrix, provided the transfer
    // curve keeps 1 at 1. The matrices must therefore be adapted to D50 white, with Y = 1.
    const double d50[3] = {0.9642, 1.0, 0.8249};
    for (int s = 0; s < PROF_WORKING_SPACE_COUNT; ++s) {
        const WorkingSpace *ws = prof_getWorkingSpace(s);
        ASSERT_NE(ws, nullptr);
        const float white[3] = {1, 1, 1};
        float xyz[3];
        prof_workingSpaceToXYZ(white, ws, xyz);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(xyz[i], d50[i], 2e-4) << "space " << s;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Element (i, j) of inverse x forward. Both are stored separately as row-major
                // floats, so a change to one matrix without the other shows up here.
                double p = 0.0;
                for (int k = 0; k < 3; ++k)
                    p += (double)ws->inverse[3 * i + k] * ws->forward[3 * k + j];
                EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-6) << "space " << s;
            }
    }
    // Index 2 is served a few lines below, while 3 and -1 give NULL. A caller with an index from
    // elsewhere has to check the result before using it.
    EXPECT_EQ(prof_getWorkingSpace(3), nullptr);
    EXPECT_EQ(prof_getWorkingSpace(-1), nullptr);
    // The first space's first row as given.
    EXPECT_FLOAT_EQ(prof_getWorkingSpace(0)->forward[0], 0.469039f);
    EXPECT_FLOAT_EQ(prof_getWorkingSpace(1)->forward[8], 0.773686f);
    EXPECT_FLOAT_EQ(prof_getWorkingSpace(2)->forward[3], 0.23661f);
}

TEST(WorkingSpace, TransferCurves)
{
    const WorkingSpace *ws = prof_getWorkingSpace(0);
    struct Case {
        float encoded, linear;
    };
    // In the linear part 0.045 / 4.5 = 0.01. Above it the curve is a power: (0.555 / 1.055)^1.95
    // is about 0.286 for an encoded 0.5. Each pair is used in both directions, so decode and
    // encode are held to the same curve.
    const Case cases[] = {
        {0.0f, 0.0f},
        {0.045f, 0.01f},                                         // linear part
        {0.5f, (float)pow((0.5 + 0.055) / 1.055, 1.95)},
        {1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(ws->decode(c.encoded), c.linear, 1e-6) << c.encoded;
        EXPECT_NEAR(ws->encode(c.linear), c.encoded, 1e-5) << c.encoded;
    }
    // Exact equality: the identity curve must hand the value through without any arithmetic that
    // could round it.
    EXPECT_EQ(prof_identityTransfer(0.37f), 0.37f);
}

TEST(WorkingSpace, RoundTripsThroughXYZ)
{
    // Includes both ends of the range and 0.03, which falls in the linear part of the first
    // space's curve. All 216 combinations per space are tried, so mixed colours with one channel
    // near black are covered too.
    const float values[] = {0.0f, 0.03f, 0.2f, 0.5f, 0.77f, 1.0f};
    for (int s = 0; s < PROF_WORKING_SPACE_COUNT; ++s) {
        const WorkingSpace *ws = prof_getWorkingSpace(s);
        for (float r : values)
            for (float g : values)
                for (float b : values) {
                    const float rgb[3] = {r, g, b};
                    float xyz[3], back[3];
                    prof_workingSpaceToXYZ(rgb, ws, xyz);
                    prof_xyzToWorkingSpace(xyz, ws, back);
                    for (int i = 0; i < 3; ++i)
                        EXPECT_NEAR(back[i], rgb[i], 2e-4)
                            << "space " << s << " rgb " << r << " " << g << " " << b;
                }
    }
}

TEST(WorkingSpace, OutOfGamutXYZLandsInTheUnitCube)
{
    // These stand for colours outside the cube: strongly saturated ones, one at about twice the
    // white's brightness, and one with a negative X. Clamping has to deal with negative and
    // oversized channel values, in each space.
    const float cases[][3] = {{0.9f, 0.1f, 0.0f}, {0.0f, 0.9f, 1.5f}, {2.0f, 2.0f, 2.0f},
                              {-0.1f, 0.2f, 0.1f}};
    for (int s = 0; s < PROF_WORKING_SPACE_COUNT; ++s)
        for (const auto &xyz : cases) {
            float rgb[3];
            prof_xyzToWorkingSpace(xyz, prof_getWorkingSpace(s), rgb);
            for (float v : rgb) {
                // The lower limit is strict, since a negative value would have no place in an
                // unsigned encoding. The upper limit allows 1e-6 for float rounding in the
                // transfer curve at 1.
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f + 1e-6f);
            }
        }
}

TEST(WorkingSpace, Sixteen_BitConversion)
{
    const WorkingSpace *ws = prof_getWorkingSpace(0);
    // The two sides use different scales: RGB has 1.0 at 65535, XYZ has 1.0 at 32768. White's X is
    // thus 0.9642 x 32768, rounded to 31595, and its Y is 32768 itself.
    struct Case {
        uint16_t rgb[3];
        uint16_t xyz[3];
    };
    // White: the rows' sums x 32768; black 0; full blue: the third column.
    const Case cases[] = {
        {{65535, 65535, 65535}, {31595, 32768, 27030}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, 65535}, {4544, 2052, 22719}},
    };
    for (const Case &c : cases) {
        uint16_t xyz[3];
        prof_workingSpaceRGB16ToXYZ16(ws, c.rgb, xyz);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(xyz[i], c.xyz[i], 1) << i;
    }
}

// --- Blue hue correction --------------------------------------------------------

const float kCamWhite[3] = {0.955478f, 1.0f, 0.785478f};

// Converts a working-space colour to lightness, chroma and hue under kCamWhite. The tests below
// use it to judge a correction independently of the value the correction returns.
void jch(const WorkingSpace *ws, const float rgb[3], double out[3])
{
    float xyz[3], jab[3];
    prof_workingSpaceToXYZ(rgb, ws, xyz);
    icc_XYZToCamJab(xyz, kCamWhite, jab);
    out[0] = jab[0];
    out[1] = hypot(jab[1], jab[2]);
    // atan2 gives -180 to 180 degrees. Negative angles are moved up by 360, so -90 becomes 270 and
    // the result can be compared directly with lowerHue, blueHue and upperHue.
    double h = atan2(jab[2], jab[1]) * 180.0 / M_PI;
    out[2] = h < 0 ? h + 360.0 : h;
}

TEST(BlueHueCorrection, OffWithoutStrengthOrEasing)
{
    BlueHueCorrection c;
    // Zeroing leaves strength, easedWeights and prepared at 0. With neither strength nor easing
    // the call must return before it prepares anything, which the check on prepared at the end
    // confirms.
    memset(&c, 0, sizeof c);
    c.workingSpace = prof_getWorkingSpace(0);
    float rgb[3] = {0.5f, 0.5f, 1.0f};
    EXPECT_EQ(prof_correctBlueHue(rgb, &c), 0);
    EXPECT_EQ(rgb[0], 0.5f);
    EXPECT_EQ(rgb[1], 0.5f);
    EXPECT_EQ(rgb[2], 1.0f);
    EXPECT_EQ(c.prepared, 0);
}

TEST(BlueHueCorrection, PathTurnsTowardTheBlueHueAndOthersStay)
{
    for (int s = 0; s < PROF_WORKING_SPACE_COUNT; ++s) {
        const WorkingSpace *ws = prof_getWorkingSpace(s);
        // Each space gets its own zeroed structure. The first correction fills in the hues and the
        // ratio table and sets prepared, so values kept from another working space would be wrong
        // here.
        BlueHueCorrection c;
        memset(&c, 0, sizeof c);
        c.workingSpace = ws;
        c.easedWeights = 0;
        c.strength = 1.0;
        int changedOnPath = 0;
        for (float t : {0.2f, 0.35f, 0.5f, 0.65f}) {
            // Equal red and green with full blue runs along the line from the blue primary at t =
            // 0 to white at t = 1.
            float rgb[3] = {t, t, 1.0f};
            double before[3];
            jch(ws, rgb, before);
            // A return of 0 means the colour was left alone, which is allowed for single points on
            // the path. The count after the loop requires at least one change. The call also fills
            // in c.blueHue, so the hue is compared after it.
            if (prof_correctBlueHue(rgb, &c)) {
                ++changedOnPath;
                double after[3];
                jch(ws, rgb, after);
                // Full strength on the path: the hue becomes the primary's.
                EXPECT_NEAR(after[2], c.blueHue, 1.5) << "space " << s << " t " << t;
                // The tolerance above could be met by a colour that started close to the blue hue,
                // so the corrected hue must also be strictly nearer to it than before.
                EXPECT_LT(fabs(after[2] - c.blueHue), fabs(before[2] - c.blueHue));
            }
        }
        EXPECT_GT(changedOnPath, 0) << "space " << s;
        EXPECT_EQ(c.prepared, 1);
        EXPECT_LT(c.lowerHue, c.blueHue);
        EXPECT_GT(c.upperHue, c.blueHue);
        // The ratio table starts at 0 and may stay level but must not fall from one path point to
        // the next.
        EXPECT_EQ(c.ratio[0], 0.0f);
        for (int i = 1; i < PROF_BLUE_PATH_POINTS; ++i)
            EXPECT_GE(c.ratio[i], c.ratio[i - 1]);

        // The white, whose hue means nothing, barely moves.
        float white[3] = {1, 1, 1};
        // The return value is ignored on purpose: white may count as changed, as long as each
        // channel stays within 0.001 of 1.
        prof_correctBlueHue(white, &c);
        for (float v : white)
            EXPECT_NEAR(v, 1.0f, 1e-3) << "space " << s;

        // Colours far from the blue hues and the primary itself.
        const float untouched[][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1},
                                      {0.8f, 0.2f, 0.1f}};
        for (const auto &u : untouched) {
            float rgb[3] = {u[0], u[1], u[2]};
            double before[3];
            jch(ws, rgb, before);
            const int r = prof_correctBlueHue(rgb, &c);
            // Both answers are accepted, each with its own condition. A reported change must keep
            // the hue within half a degree; a return of 0 promises that the three channels are
            // exactly what was passed in.
            if (r) {
                double after[3];
                jch(ws, rgb, after);
                EXPECT_NEAR(after[2], before[2], 0.5) << "space " << s;
            } else {
                EXPECT_EQ(rgb[0], u[0]);
                EXPECT_EQ(rgb[1], u[1]);
                EXPECT_EQ(rgb[2], u[2]);
            }
        }
    }
}

TEST(BlueHueCorrection, ColoursMoreChromaticThanTheBlueNeverChange)
{
    const WorkingSpace *ws = prof_getWorkingSpace(2);
    BlueHueCorrection c;
    memset(&c, 0, sizeof c);
    c.workingSpace = ws;
    c.easedWeights = 1;
    c.strength = 0.5;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    int checked = 0;
    for (int n = 0; n < 3000; ++n) {
        float rgb[3] = {d(rng), d(rng), d(rng)};
        // A copy for the bitwise comparison, since prof_correctBlueHue works in place on rgb.
        const float original[3] = {rgb[0], rgb[1], rgb[2]};
        double before[3];
        jch(ws, rgb, before);
        const int r = prof_correctBlueHue(rgb, &c);
        // blueChroma is filled in by the first correction, so this test has to follow the call.
        // Before it, the zeroed structure would make nearly every colour count as more chromatic
        // than the blue.
        if (before[1] > c.blueChroma) {
            ++checked;
            EXPECT_EQ(r, 0);
            EXPECT_EQ(memcmp(rgb, original, sizeof rgb), 0);
        }
        if (r) {
            // Only hues inside the window are touched.
            EXPECT_GE(before[2], c.lowerHue - 1e-3);
            EXPECT_LE(before[2], c.upperHue + 1e-3);
        }
    }
    // Makes sure the random colours included some beyond the blue's chroma; otherwise the check
    // for unchanged colours would have passed without running.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(c.prepared, 1);
}

// --- Black-level model set ------------------------------------------------------

// The synthetic CMYK grid (Ghostscript's default CMYK printed by fakeread)
// as a printer model.
struct InkModelPrinter {
    // Owned by this object and freed in its destructor. A copied InkModelPrinter would hold the
    // same pointer and free it a second time, so use the object by reference, as printer() returns
    // it.
    ProfPatches *grid = nullptr;
    float ramps[PROF_CHANNELS][256][3] = {};
    AToBFitContext context;
    ProfInkModel model;
    bool ok = false;
    InkModelPrinter()
    {
        CGATSFile *file = cgats_readFile(dataPath("profiler/default_cmyk_grid9.ti3").c_str(), 1);
        // If the data file can't be read, grid stays null and ok ends up false. The tests assert
        // ok first, so they stop there instead of working with an empty model.
        if (file) {
            grid = cgats_toProfPatches(file, nullptr, ramps, 1, 0, nullptr);
            cgats_freeFile(&file);
        }
        prof_initFitContext(&context, 1);
        // The null test comes first, so prof_setFitPatches is not called without a grid. It
        // reports success as 0.
        ok = grid && prof_setFitPatches(&context, grid, ramps) == 0;
        // Everything not set below stays zero. The black settings are the build defaults, and
        // three levels keep each set quick to sample.
        memset(&model, 0, sizeof model);
        RurirezuBuildSettings s;
        prof_SetDefaultBuildSettings(&s);
        model.settings = s.black;
        model.blackLevelCount = 3;
        model.totalInkLimit = PROF_INK_SCALE;
    }
    ~InkModelPrinter() { prof_freeProfPatches(&grid); }
};

InkModelPrinter &printer()
{
    // Built on the first call and then shared by the tests in this process, so the file is read
    // and fitted once. Tests that need another model or context change a copy.
    static InkModelPrinter p;
    return p;
}

// Borrowed pointers into an entry of the chain: nothing here is freed, and they end with
// prof_releaseBlackLevelModels. They start as null so that a test can tell whether a failed
// request wrote to them.
struct Outputs {
    const uint16_t *reference = nullptr;
    uint16_t *const *samples = nullptr;
    ICCLut16Type *const *tables = nullptr;
    GamutBoundary *const *boundaries = nullptr;
    const GamutBoundary *unionBoundary = nullptr;
};

// Passes the fields of Outputs as the separate output arguments. The result is 0 on success and -3
// after a cancel. A null lock is for use from one thread; requests from several threads on one
// chain pass the same lock.
int get(const ProfInkModel &model, const AToBFitContext &ctx, int channels, int cam, Outputs &o,
        RurirezuBuildProgress *progress, BlackLevelModelSet **chain, LockObject *lock)
{
    return prof_getBlackLevelModels(&model, &ctx, channels, cam, &o.reference, &o.samples,
                                    &o.tables, &o.boundaries, &o.unionBoundary, progress, chain,
                                    lock);
}

// Atomic because builds on several threads may report at once. It is shared by the whole process,
// so a test that reads it sets it to 0 beforehand.
std::atomic<int> g_reports{0};
int32_t countReports(int32_t, void *)
{
    g_reports.fetch_add(1);
    return 0;
}
// A nonzero return from the callback asks the build to stop, while countReports returns 0 to let
// it go on.
int32_t stopAtOnce(int32_t, void *) { return 1; }

TEST(BlackLevelModels, SamplesFollowTheModelAndTheLayout)
{
    InkModelPrinter &p = printer();
    ASSERT_TRUE(p.ok);
    BlackLevelModelSet *chain = nullptr;
    Outputs o;
    ASSERT_EQ(get(p.model, p.context, 4, 0, o, nullptr, &chain, nullptr), 0);
    ASSERT_NE(chain, nullptr);
    // The reference is the 16-bit Lab of L = 100, a = b = 0, the same triple as in the first row
    // of the LabFloatToLab16 table.
    EXPECT_EQ(o.reference[0], 65280);
    EXPECT_EQ(o.reference[1], 32768);
    EXPECT_EQ(o.reference[2], 32768);
    ASSERT_NE(o.unionBoundary, nullptr);
    for (int i = 0; i < p.model.blackLevelCount; ++i) {
        ASSERT_NE(o.samples[i], nullptr);
        ASSERT_NE(o.tables[i], nullptr);
        ASSERT_NE(o.boundaries[i], nullptr);
        // One block for every level.
        EXPECT_EQ(o.samples[i], o.samples[0] + (size_t)i * 4096 * 3);
    }
    // Slots past the model's level count must be null up to the array's full length, so code that
    // walks all of them can tell used from unused.
    for (int i = p.model.blackLevelCount; i < PROF_BLACK_LEVELS_MAX; ++i) {
        EXPECT_EQ(o.samples[i], nullptr);
        EXPECT_EQ(o.tables[i], nullptr);
        EXPECT_EQ(o.boundaries[i], nullptr);
    }
    // Node (c, m, y) of level k is the model at C, M, Y = 4369 x (c, m, y),
    // K = 257 k, cyan slowest.
    struct Node {
        int level, c, m, y;
    };
    // Level 1, node (3, 7, 11) stands for C = 13107, M = 30583, Y = 48059, K = 257. Its index is
    // (3 x 16 + 7) x 16 + 11 = 891, so its Lab triple starts at value 2673 of that level's block.
    const Node nodes[] = {{0, 0, 0, 0}, {0, 15, 0, 0}, {0, 0, 15, 0}, {0, 0, 0, 15},
                          {1, 3, 7, 11}, {2, 15, 15, 15}, {2, 8, 0, 4}};
    for (const Node &n : nodes) {
        uint16_t device[PROF_CHANNELS] = {};
        // channelPosition tells which slot of the device array holds each ink; entries 3 to 6 are
        // cyan, magenta, yellow and black. The remaining slots stay 0.
        device[p.context.channelPosition[3]] = (uint16_t)(n.c * 4369);
        device[p.context.channelPosition[4]] = (uint16_t)(n.m * 4369);
        device[p.context.channelPosition[5]] = (uint16_t)(n.y * 4369);
        device[p.context.channelPosition[6]] = (uint16_t)(n.level * 257);
        // The samples describe the inks after limiting, so the expected value needs the same step
        // before the evaluation. It changes device in place.
        prof_applyInkLimits(4, &p.model, &p.context, device, 1);
        uint16_t lab[3];
        ASSERT_EQ(prof_evalFitContext(&p.context, device, lab), 0);
        const uint16_t *s = o.samples[n.level] + 3 * ((n.c * 16 + n.m) * 16 + n.y);
        EXPECT_EQ(s[0], lab[0]) << n.level << " " << n.c << n.m << n.y;
        EXPECT_EQ(s[1], lab[1]);
        EXPECT_EQ(s[2], lab[2]);
    }
    // Paper is light, full cyan is a blue-green.
    EXPECT_GT(o.samples[0][0], 60000);
    // Full cyan alone is node (15 x 16 + 0) x 16 + 0 = 3840, that is 15 x 256. Values below 32768
    // mean negative a and b, towards green and blue.
    const uint16_t *cyan = o.samples[0] + 3 * (15 * 256);
    EXPECT_LT(cyan[1], 32768);
    EXPECT_LT(cyan[2], 32768);
    // The tables' grids are the samples.
    const ICCLut16Type *t = o.tables[1];
    EXPECT_EQ(t->inputs, 3);
    EXPECT_EQ(t->outputs, 3);
    EXPECT_EQ(t->gridPoints, 16);
    // The grid follows the input curves, which take inputs x inputEntries values, so that many are
    // skipped to reach its first node.
    const uint16_t *clut = t->tables + (size_t)t->inputs * t->inputEntries;
    EXPECT_EQ(memcmp(clut, o.samples[1], 4096 * 3 * sizeof(uint16_t)), 0);
    prof_releaseBlackLevelModels(&chain, nullptr);
    EXPECT_EQ(chain, nullptr);
    // A null chain pointer must be accepted and do nothing.
    prof_releaseBlackLevelModels(nullptr, nullptr);
}

TEST(BlackLevelModels, SameKeyIsServedFromTheCacheOtherKeysAreNot)
{
    InkModelPrinter &p = printer();
    ASSERT_TRUE(p.ok);
    BlackLevelModelSet *chain = nullptr;
    RurirezuBuildProgress progress;
    prof_initProgress(&progress, countReports, nullptr, 1000000);
    g_reports = 0;

    Outputs first, again, cam;
    ASSERT_EQ(get(p.model, p.context, 4, 0, first, &progress, &chain, nullptr), 0);
    const int32_t stepsAfterFirst = progress.stepsDone.load();
    // Each level counts for at least 100 progress steps, which makes sampling visible to the
    // comparisons that follow.
    EXPECT_GE(stepsAfterFirst, p.model.blackLevelCount * 100); // sampled once
    const int reportsAfterFirst = g_reports.load();

    ASSERT_EQ(get(p.model, p.context, 4, 0, again, &progress, &chain, nullptr), 0);
    EXPECT_EQ(progress.stepsDone.load(), stepsAfterFirst); // nothing sampled again
    EXPECT_EQ(g_reports.load(), reportsAfterFirst);
    // Pointers are compared, not contents: a hit hands out the arrays of the existing entry, not
    // copies of them.
    EXPECT_EQ(again.samples, first.samples);
    EXPECT_EQ(again.samples[0], first.samples[0]);
    EXPECT_EQ(again.tables, first.tables);
    EXPECT_EQ(again.boundaries, first.boundaries);
    EXPECT_EQ(again.unionBoundary, first.unionBoundary);
    EXPECT_EQ(again.reference, first.reference);
    EXPECT_EQ(chain->next, nullptr);

    // Another CAM flag, channel count or context: a new entry, sampled anew.
    ASSERT_EQ(get(p.model, p.context, 4, 1, cam, &progress, &chain, nullptr), 0);
    EXPECT_GT(progress.stepsDone.load(), stepsAfterFirst);
    EXPECT_NE(cam.samples[0], first.samples[0]);
    // CAM correlates differ from CIELAB for a chromatic node.
    const uint16_t *c0 = first.samples[0] + 3 * (15 * 256);
    const uint16_t *c1 = cam.samples[0] + 3 * (15 * 256);
    EXPECT_TRUE(c0[0] != c1[0] || c0[1] != c1[1] || c0[2] != c1[2]);

    Outputs three, other;
    ASSERT_EQ(get(p.model, p.context, 3, 0, three, nullptr, &chain, nullptr), 0);
    EXPECT_NE(three.samples[0], first.samples[0]);
    AToBFitContext changed = p.context;
    // One flipped bit in one curve entry is enough to need a new entry, as the samples depend on
    // the curves. The change is made in a copy, so the shared printer keeps its context.
    changed.gridCurves[3][100] ^= 1;
    ASSERT_EQ(get(p.model, changed, 4, 0, other, nullptr, &chain, nullptr), 0);
    EXPECT_NE(other.samples[0], first.samples[0]);

    int entries = 0;
    for (BlackLevelModelSet *e = chain; e; e = e->next)
        ++entries;
    // CIELAB with four channels, CAM, three channels and the changed context make four; the
    // repeated request added none. New entries go in at the head, and the older ones' pointers
    // remain valid meanwhile.
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(chain->samples[0], other.samples[0]); // newest first
    prof_releaseBlackLevelModels(&chain, nullptr);
    EXPECT_EQ(chain, nullptr);
}

TEST(BlackLevelModels, ConcurrentRequestsForOneKeySampleOnce)
{
    InkModelPrinter &p = printer();
    ASSERT_TRUE(p.ok);
    // One build alone, for its step count.
    RurirezuBuildProgress alone;
    // The step count of a single build is the yardstick for the shared run below.
    prof_initProgress(&alone, countReports, nullptr, 1000000);
    {
        BlackLevelModelSet *chain = nullptr;
        Outputs o;
        ASSERT_EQ(get(p.model, p.context, 4, 0, o, &alone, &chain, nullptr), 0);
        prof_releaseBlackLevelModels(&chain, nullptr);
    }

    LockObject *lock = brain_CreateMutex();
    ASSERT_NE(lock, nullptr);
    BlackLevelModelSet *chain = nullptr;
    RurirezuBuildProgress shared;
    prof_initProgress(&shared, countReports, nullptr, 1000000);
    const int kThreads = 4;
    Outputs out[kThreads];
    int results[kThreads];
    uint16_t *firstLevel[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Every thread writes to its own slot of results, out and firstLevel, so those need no
            // lock. The chain is the shared part and is guarded by the lock passed in.
            results[t] = get(p.model, p.context, 4, 0, out[t], &shared, &chain, lock);
            // Complete when handed out, not only later.
            if (results[t] == 0)
                firstLevel[t] = out[t].samples[0];
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t], 0) << t;
        EXPECT_NE(firstLevel[t], nullptr) << t;
        EXPECT_NE(out[t].unionBoundary, nullptr) << t;
        EXPECT_EQ(firstLevel[t], out[0].samples[0]);
        EXPECT_EQ(out[t].unionBoundary, out[0].unionBoundary);
    }
    // One build's worth of steps for four requests: had two threads both sampled the set, the
    // shared count would exceed the count of the lone build.
    EXPECT_EQ(shared.stepsDone.load(), alone.stepsDone.load());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->next, nullptr);
    EXPECT_NE(chain->lock, nullptr);
    // The release uses the lock, so the chain goes first and the lock is deleted after it. The
    // lock belongs to the caller, not to the chain.
    prof_releaseBlackLevelModels(&chain, lock);
    EXPECT_EQ(chain, nullptr);
    brain_DeleteLock(lock);
}

void expectSameBoundary(const GamutBoundary *a, const GamutBoundary *b, const char *what)
{
    ASSERT_NE(a, nullptr) << what;
    ASSERT_NE(b, nullptr) << what;
    EXPECT_EQ(a->blackLightness, b->blackLightness) << what;
    EXPECT_EQ(memcmp(a->darkestPoint, b->darkestPoint, sizeof a->darkestPoint), 0) << what;
    for (int h = 0; h < GAMUT_HUE_COUNT; ++h) {
        // An ASSERT because the next comparisons take their length from a's point count; going on
        // with different counts could read past the points b holds. In this void helper it ends
        // the helper, not the calling test.
        ASSERT_EQ(a->hues[h].pointCount, b->hues[h].pointCount) << what << ", hue " << h;
        EXPECT_EQ(a->hues[h].cuspIndex, b->hues[h].cuspIndex) << what << ", hue " << h;
        EXPECT_EQ(memcmp(a->hues[h].points, b->hues[h].points,
                         sizeof(GamutPoint) * a->hues[h].pointCount),
                  0)
            << what << ", hue " << h;
    }
}

// A chain with a lock belongs to a build on several threads, which makes
// the set on several threads: the same samples, tables, boundaries and
// union as on one, the same progress steps, and a cancel that empties the
// entry as on one thread.
TEST(BlackLevelModels, LockedChainMakesTheOneThreadSet)
{
    InkModelPrinter &p = printer();
    ASSERT_TRUE(p.ok);
    ProfInkModel model = p.model;
    model.blackLevelCount = 11; // more levels than threads, unevenly shared
    RurirezuBuildProgress alone, shared;
    prof_initProgress(&alone, countReports, nullptr, 1000000);
    prof_initProgress(&shared, countReports, nullptr, 1000000);
    // Two separate chains, since on a shared one the second request would be answered from the
    // cache and compare the set with itself.
    BlackLevelModelSet *plainChain = nullptr, *lockedChain = nullptr;
    LockObject *lock = brain_CreateMutex();
    ASSERT_NE(lock, nullptr);
    Outputs plain, locked;
    ASSERT_EQ(get(model, p.context, 4, 1, plain, &alone, &plainChain, nullptr), 0);
    ASSERT_EQ(get(model, p.context, 4, 1, locked, &shared, &lockedChain, lock), 0);
    EXPECT_EQ(shared.stepsDone.load(), alone.stepsDone.load());
    EXPECT_EQ(memcmp(plain.samples[0], locked.samples[0],
                     (size_t)model.blackLevelCount * 4096 * 3 * sizeof(uint16_t)),
              0);
    // 52 bytes ahead of the tables, then 16-bit values: 3 x 2 input entries, 4096 x 3 grid values
    // and 3 x 2 output entries. That is 12300 values or 24600 bytes, 24652 in total.
    const size_t tableBytes = 52 + 2 * (3 * 2 + 4096 * 3 + 3 * 2);
    for (int i = 0; i < model.blackLevelCount; ++i) {
        ASSERT_NE(locked.tables[i], nullptr) << i;
        EXPECT_EQ(memcmp(plain.tables[i], locked.tables[i], tableBytes), 0) << "level " << i;
        const std::string what = "level " + std::to_string(i);
        expectSameBoundary(plain.boundaries[i], locked.boundaries[i], what.c_str());
    }
    // Each level's own samples, not another's.
    EXPECT_NE(memcmp(locked.samples[3], locked.samples[4], 4096 * 3 * sizeof(uint16_t)), 0);
    expectSameBoundary(plain.unionBoundary, locked.unionBoundary, "union");
    prof_releaseBlackLevelModels(&plainChain, nullptr);
    // Also empties lockedChain for the cancelled request below; with the finished entry still in
    // it, the same key would be served and nothing would be built to cancel.
    prof_releaseBlackLevelModels(&lockedChain, lock);

    // A cancel at the first report: -3, the entry emptied, every helper ended.
    RurirezuBuildProgress stop;
    prof_initProgress(&stop, stopAtOnce, nullptr, 1000);
    Outputs o;
    EXPECT_EQ(get(model, p.context, 4, 1, o, &stop, &lockedChain, lock), -3);
    EXPECT_EQ(o.samples, nullptr);
    ASSERT_NE(lockedChain, nullptr);
    EXPECT_EQ(lockedChain->result, -3);
    EXPECT_EQ(lockedChain->unionBoundary, nullptr);
    for (int i = 0; i < PROF_BLACK_LEVELS_MAX; ++i) {
        EXPECT_EQ(lockedChain->samples[i], nullptr);
        EXPECT_EQ(lockedChain->tables[i], nullptr);
        EXPECT_EQ(lockedChain->boundaries[i], nullptr);
    }
    // A cancelled entry has lost its contents but remains linked in the chain, so it still has to
    // be released.
    prof_releaseBlackLevelModels(&lockedChain, lock);
    brain_DeleteLock(lock);
}

TEST(BlackLevelModels, CancelLeavesAnEmptiedEntryThatKeepsItsCode)
{
    InkModelPrinter &p = printer();
    ASSERT_TRUE(p.ok);
    BlackLevelModelSet *chain = nullptr;
    RurirezuBuildProgress progress;
    prof_initProgress(&progress, stopAtOnce, nullptr, 1000);
    Outputs o;
    EXPECT_EQ(get(p.model, p.context, 4, 0, o, &progress, &chain, nullptr), -3);
    EXPECT_EQ(o.samples, nullptr); // outputs untouched
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->result, -3);
    EXPECT_EQ(chain->unionBoundary, nullptr);
    for (int i = 0; i < PROF_BLACK_LEVELS_MAX; ++i) {
        EXPECT_EQ(chain->samples[i], nullptr);
        EXPECT_EQ(chain->tables[i], nullptr);
        EXPECT_EQ(chain->boundaries[i], nullptr);
    }
    // The progress record remembers the cancel, which is why a fresh record is needed below to
    // show that the second refusal comes from the entry.
    EXPECT_EQ(progress.cancelled.load(), 1);

    // The same key again: -3 at once, without progress.
    RurirezuBuildProgress fresh;
    g_reports = 0;
    prof_initProgress(&fresh, countReports, nullptr, 1000);
    EXPECT_EQ(get(p.model, p.context, 4, 0, o, &fresh, &chain, nullptr), -3);
    EXPECT_EQ(fresh.stepsDone.load(), 0);
    EXPECT_EQ(g_reports.load(), 0);
    // The failed entry answers for its key, so no second one is added. Asking again on this chain
    // does not start another build.
    EXPECT_EQ(chain->next, nullptr);

    // A record already cancelled stops a new key at its first report.
    EXPECT_EQ(get(p.model, p.context, 4, 1, o, &progress, &chain, nullptr), -3);
    prof_releaseBlackLevelModels(&chain, nullptr);
}

TEST(BlackLevelModels, FreeEmptiesAnEntry)
{
    InkModelPrinter &p = printer();
    ASSERT_TRUE(p.ok);
    BlackLevelModelSet *chain = nullptr;
    Outputs o;
    ASSERT_EQ(get(p.model, p.context, 4, 0, o, nullptr, &chain, nullptr), 0);
    // Spoils the reference so that the value read after the call shows it was reset, not merely
    // left over.
    chain->blackReference[0] = 1;
    // Frees what the entry holds but not the entry itself, which is why its fields can still be
    // read here and the release at the end still has something to free.
    prof_freeBlackLevelModels(chain);
    EXPECT_EQ(chain->blackReference[0], 65280);
    EXPECT_EQ(chain->unionBoundary, nullptr);
    for (int i = 0; i < PROF_BLACK_LEVELS_MAX; ++i) {
        EXPECT_EQ(chain->samples[i], nullptr);
        EXPECT_EQ(chain->tables[i], nullptr);
        EXPECT_EQ(chain->boundaries[i], nullptr);
    }
    prof_releaseBlackLevelModels(&chain, nullptr); // frees the emptied entry once
    EXPECT_EQ(chain, nullptr);
}

} // namespace
