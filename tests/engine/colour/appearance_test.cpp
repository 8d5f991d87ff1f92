/*
 * Checks a colour appearance model that turns XYZ into lightness, chroma, hue and related values,
 * and its inverse. RefCam recomputes the forward direction from the viewing conditions, and the
 * engine must agree with it to within rounding. The inverse is checked by feeding forward results
 * back in and expecting the original XYZ. The core functions take XYZ with white near Y = 100,
 * while the float wrappers use Y = 1 and the 16-bit ones 32768, so the tests rescale before
 * consulting RefCam.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <random>

#include "engine/colour/appearance.h"

namespace {

// Straightforward double-precision statement of the engine's appearance
// model, written from the formulas without the precomputed factors of the
// viewing-condition record.
struct RefCam {
    // Apart from c and Nc, which are copied in, these are derived once by the constructor and only
    // read afterwards.
    double c, Nc, FL, n, Nbb, z, Aw, D;
    double F[3];

    // in and out must not overlap, because out[0] is written before in[0] is read for the next
    // rows.
    static void mat(const double m[3][3], const double in[3], double out[3])
    {
        for (int i = 0; i < 3; ++i)
            out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
    }
    // The rows of both matrices sum to 1 within rounding, so equal inputs stay equal and a fully
    // adapted white remains neutral through both steps.
    static constexpr double kCone[3][3] = {
        {0.7982, 0.3389, -0.1371}, {-0.5918, 1.5512, 0.0406}, {0.0008, 0.0239, 0.9753}};
    static constexpr double kHpe[3][3] = {
        {0.70351139170316, 0.29036448151215, 0.00613412678469},
        {0.23844783283261, 0.71000388440891, 0.05154828275848},
        {-0.01095376542388, -0.01338935630949, 1.02434312173337}};

    // Compresses a response into the range from 1 towards 41, with 0 mapping to 1. Negative input
    // is mirrored around 1; the power is taken of the absolute value, since a fractional power of
    // a negative number is NaN.
    double post(double x) const
    {
        double p = pow(FL * fabs(x) / 100.0, 0.73);
        return x >= 0 ? 40.0 * p / (p + 2.0) + 1.0 : 1.0 - 40.0 * p / (p + 2.0);
    }

    // Goes from XYZ to cone responses, scales each for the white, moves to the second cone space
    // and compresses there. It reads F and FL, so both must be set first.
    void adapted(const double xyz[3], double ra[3]) const
    {
        double cone[3], hpe[3];
        mat(kCone, xyz, cone);
        for (int i = 0; i < 3; ++i)
            cone[i] *= F[i];
        mat(kHpe, cone, hpe);
        for (int i = 0; i < 3; ++i)
            ra[i] = post(hpe[i]);
    }

    RefCam(double c_, double Nc_, double Fs, double LA, double Din, const double white[3],
           double Yb)
        : c(c_), Nc(Nc_)
    {
        double w[3];
        mat(kCone, white, w);
        // -1 asks for the degree of adaptation to be derived. With Fs = 0.9 and LA = 22.2 it is
        // 0.9 * (0.08 * 1.346 + 0.76), about 0.78.
        D = Din == -1 ? Fs * (0.08 * log10(LA) + 0.76) : Din;
        for (int i = 0; i < 3; ++i)
            F[i] = white[1] * D / w[i] + 1.0 - D;
        double k = 1.0 / (5.0 * LA + 1.0);
        FL = 0.2 * pow(k, 4) * (5.0 * LA) + 0.1 * pow(1.0 - pow(k, 4), 2) * pow(5.0 * LA, 1.0 / 3.0);
        // -1 selects a background of 20% of the white. That gives z = 0.85 + 0.447, about 1.297.
        n = Yb == -1 ? 0.2 : Yb / white[1];
        Nbb = 0.725 * pow(1.0 / n, 0.2);
        z = 0.85 + sqrt(n);
        double ra[3];
        // Must follow the setting of F and FL, which this call uses.
        adapted(white, ra);
        // 3.05 is 2 + 1 + 1/20, the value of the sum when all three compressed responses are 1.
        // Subtracting it makes black come out as 0.
        Aw = (2.0 * ra[0] + ra[1] + ra[2] / 20.0 - 3.05) * Nbb;
    }

    // Listed in the same order as the output pointers of cam_Forward.
    struct Out {
        double a, b, h, e, H, J, Q, s, C, M;
    };

    Out forward(const double xyz[3]) const
    {
        double ra[3];
        adapted(xyz, ra);
        Out o;
        // Both opponent signals vanish when the three responses are equal, which is the neutral
        // case.
        o.a = ra[0] - 12.0 * ra[1] / 11.0 + ra[2] / 11.0;
        o.b = (ra[0] + ra[1] - 2.0 * ra[2]) / 9.0;
        o.h = atan2(o.b, o.a) * 180.0 / M_PI;
        if (o.h < 0)
            o.h += 360.0;
        // The first and last corners repeat others one turn away: -122.47 is 237.53 - 360 and
        // 380.14 is 20.14 + 360. Hues on both sides of 0 degrees therefore fall into the one
        // segment that runs from H = 300 to 400.
        static const double hs[] = {-122.47, 20.14, 90.0, 164.25, 237.53, 380.14};
        static const double es[] = {1.2, 0.8, 0.7, 1.0, 1.2, 0.8};
        static const double Hs[] = {300, 0, 100, 200, 300, 400};
        int i = 0;
        // Stops at the last corner not above the hue. For h = 34.76 that is i = 1, giving e of
        // about 0.779 and H of about 18.8.
        while (i < 4 && o.h >= hs[i + 1])
            ++i;
        double h1 = hs[i], h2 = hs[i + 1], e1 = es[i], e2 = es[i + 1];
        o.e = e1 + (e2 - e1) * (o.h - h1) / (h2 - h1);
        o.H = Hs[i] + 100.0 * (o.h - h1) / ((o.h - h1) + e1 * (h2 - o.h) / e2);
        // Clamped because a slightly negative signal raised to a fractional power would be NaN.
        double A = std::max(0.0, (2.0 * ra[0] + ra[1] + ra[2] / 20.0 - 3.05) * Nbb);
        // The white itself has A = Aw and so J = 100 under any conditions.
        o.J = 100.0 * pow(A / Aw, c * z);
        o.Q = (1.24 / c) * pow(o.J / 100.0, 0.67) * pow(Aw + 3.0, 0.9);
        double t = Nbb * Nc * (50000.0 / 13.0) * o.e * sqrt(o.a * o.a + o.b * o.b) /
                   (ra[0] + ra[1] + 1.05 * ra[2]);
        o.C = 2.44 * pow(t, 0.69) * pow(o.J / 100.0, 0.67 * n) * (1.64 - pow(0.29, n));
        o.M = o.C * pow(FL, 0.15);
        // For black both M and Q are 0, and the guard avoids 0 / 0.
        o.s = o.M == 0 ? 0 : sqrt(o.M / o.Q);
        return o;
    }
};

const double kD50Y100[3] = {96.42, 100.0, 82.49};  // D50 white, Y = 100

// The tolerance is relative for values above 1 and absolute below, so results near zero are not
// held to an impossible precision.
void expectRel(double got, double want, double rel, const char *what)
{
    EXPECT_NEAR(got, want, rel * std::max(1.0, fabs(want))) << what;
}

// Physically plausible colours: positive mixtures of three primaries.
void randomColour(std::mt19937 &rng, double xyz[3])
{
    // The lower bound keeps every component above zero, which the round-trip test needs because it
    // divides by them.
    std::uniform_real_distribution<double> u(0.002, 1.0);
    // Each row is the XYZ of one primary; together they add up to about (96.4, 100, 82.5), the D50
    // white.
    static const double prim[3][3] = {{43.6, 22.2, 1.4}, {38.5, 71.7, 9.7}, {14.3, 6.1, 71.4}};
    double r = u(rng), g = u(rng), b = u(rng);
    for (int i = 0; i < 3; ++i)
        xyz[i] = r * prim[0][i] + g * prim[1][i] + b * prim[2][i];
}

CamViewingConditions fixedD50()
{
    CamViewingConditions vc;
    // The first -1 has the degree of adaptation derived, the second picks the default background.
    cam_SetViewingConditions(0.59, 0.95, 0.9, 22.2, -1, kD50Y100[0], kD50Y100[1], kD50Y100[2], -1,
                             &vc);
    return vc;
}

} // namespace

TEST(Appearance, WorkedValues)
{
    CamViewingConditions vc = fixedD50();
    double J, C, h, A;
    cam_Forward(&vc, kD50Y100[0], kD50Y100[1], kD50Y100[2], nullptr, nullptr, &h, nullptr, nullptr,
                &J, nullptr, nullptr, &C, nullptr);
    EXPECT_NEAR(J, 100.0, 1e-9);
    // The white is not quite neutral, because with a derived D of about 0.78 the adaptation is
    // incomplete.
    EXPECT_NEAR(C, 5.95, 0.005);
    EXPECT_NEAR(h, 112.5, 0.05);

    cam_Forward(&vc, 20, 15, 5, nullptr, nullptr, &h, nullptr, nullptr, &J, nullptr, nullptr, &C,
                nullptr);
    EXPECT_NEAR(J, 41.379, 0.0005);
    EXPECT_NEAR(C, 59.087, 0.0005);
    EXPECT_NEAR(h, 34.76, 0.005);
    double X, Y, Z;
    // The selectors 0, 1, 0 say that the three values are J, C and h.
    cam_Inverse(&vc, 0, 1, 0, J, C, h, &X, &Y, &Z);
    EXPECT_NEAR(X, 20.0, 1e-9);
    EXPECT_NEAR(Y, 15.0, 1e-9);
    EXPECT_NEAR(Z, 5.0, 1e-9);

    // s and M start at -1 so that the zeros expected below must really have been written. A sits
    // in the position of the J output.
    double s = -1, M = -1;
    cam_Forward(&vc, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &A, nullptr, &s, &C,
                &M);
    EXPECT_EQ(A, 0.0); // a black stimulus has achromatic signal 0, so J = 0
    EXPECT_EQ(C, 0.0);
    EXPECT_EQ(M, 0.0);
    EXPECT_EQ(s, 0.0);
}

TEST(Appearance, ForwardMatchesAStraightforwardReference)
{
    struct Conditions {
        double c, Nc, F, LA, D, Yb;
        double white[3];
    } conditions[] = {
        {0.59, 0.95, 0.9, 22.2, -1, -1, {96.42, 100.0, 82.49}},
        {0.69, 1.0, 1.0, 22.2, -1, -1, {95.5478, 100.0, 78.5478}},
        {0.525, 0.8, 0.8, 200.0, 0.7, 18.0, {109.85, 100.0, 35.585}},
    };
    std::mt19937 rng(42);
    for (const Conditions &k : conditions) {
        RefCam ref(k.c, k.Nc, k.F, k.LA, k.D, k.white, k.Yb);
        CamViewingConditions vc;
        cam_SetViewingConditions(k.c, k.Nc, k.F, k.LA, k.D, k.white[0], k.white[1], k.white[2],
                                 k.Yb, &vc);
        // Checked first because J and Q are built on Aw, so an error here would explain failures
        // in them.
        EXPECT_NEAR(vc.Aw, ref.Aw, 1e-12 * ref.Aw);
        for (int i = 0; i < 500; ++i) {
            double xyz[3];
            randomColour(rng, xyz);
            RefCam::Out want = ref.forward(xyz);
            double a, b, h, e, H, J, Q, s, C, M;
            cam_Forward(&vc, xyz[0], xyz[1], xyz[2], &a, &b, &h, &e, &H, &J, &Q, &s, &C, &M);
            expectRel(a, want.a, 1e-10, "a");
            expectRel(b, want.b, 1e-10, "b");
            expectRel(h, want.h, 1e-10, "h");
            expectRel(e, want.e, 1e-10, "e");
            expectRel(H, want.H, 1e-10, "H");
            expectRel(J, want.J, 1e-10, "J");
            expectRel(Q, want.Q, 1e-10, "Q");
            expectRel(s, want.s, 1e-10, "s");
            expectRel(C, want.C, 1e-10, "C");
            expectRel(M, want.M, 1e-10, "M");
        }
    }
}

TEST(Appearance, InverseReturnsTheInputForEveryKind)
{
    CamViewingConditions fixed = fixedD50();
    CamViewingConditions average;
    cam_SetViewingConditions(0.69, 1.0, 1.0, 22.2, -1, 95.5478, 100.0, 78.5478, -1, &average);
    std::mt19937 rng(2024);
    double worst = 0.0;
    for (const CamViewingConditions *vc : {&fixed, &average}) {
        for (int i = 0; i < 20000; ++i) {
            double xyz[3];
            randomColour(rng, xyz);
            double a, b, h, H, J, Q, s, C, M;
            cam_Forward(vc, xyz[0], xyz[1], xyz[2], &a, &b, &h, nullptr, &H, &J, &Q, &s, &C, &M);
            // The first selector is 0 for J or 1 for Q. The second is 0 for s, 1 for C, 2 for M,
            // or 3 for the signals a and b. The third is 0 for h, 1 for H, and 2 when the second
            // is 3.
            struct Kind {
                int l, c, hk;
                double v1, v2, v3;
            } kinds[] = {
                {0, 1, 0, J, C, h}, {1, 0, 1, Q, s, H}, {0, 2, 1, J, M, H},
                {1, 1, 0, Q, C, h}, {0, 0, 0, J, s, h}, {0, 3, 2, J, a, b},
            };
            for (const Kind &k : kinds) {
                double out[3];
                cam_Inverse(vc, k.l, k.c, k.hk, k.v1, k.v2, k.v3, &out[0], &out[1], &out[2]);
                for (int j = 0; j < 3; ++j)
                    worst = std::max(worst, fabs(out[j] - xyz[j]) / xyz[j]);
            }
        }
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(Appearance, HueQuadratureCorners)
{
    CamViewingConditions vc = fixedD50();
    // These are the segment boundaries, where angle and quadrature must name the same hue: 90
    // degrees is H = 100.
    const double hues[4] = {20.14, 90.0, 164.25, 237.53};
    const double quads[4] = {0.0, 100.0, 200.0, 300.0};
    for (int i = 0; i < 4; ++i) {
        double X, Y, Z, X2, Y2, Z2;
        cam_Inverse(&vc, 0, 1, 0, 50.0, 30.0, hues[i], &X, &Y, &Z);
        cam_Inverse(&vc, 0, 1, 1, 50.0, 30.0, quads[i], &X2, &Y2, &Z2);
        EXPECT_NEAR(X2, X, 1e-9);
        EXPECT_NEAR(Y2, Y, 1e-9);
        EXPECT_NEAR(Z2, Z, 1e-9);
        double h, H;
        cam_Forward(&vc, X, Y, Z, nullptr, nullptr, &h, nullptr, &H, nullptr, nullptr, nullptr,
                    nullptr, nullptr);
        EXPECT_NEAR(h, hues[i], 1e-9);
        double want = quads[i];
        // Rounding may bring the hue back just under 20.14, which belongs to the end of the last
        // segment, so H near 400 is as correct as 0.
        if (want == 0.0 && H > 200.0)
            want = 400.0;
        EXPECT_NEAR(H, want, 1e-7) << hues[i];
    }
    // H = 400 is the same hue as H = 0.
    double X, Y, Z, X2, Y2, Z2;
    cam_Inverse(&vc, 0, 1, 1, 60.0, 20.0, 399.999999, &X, &Y, &Z);
    cam_Inverse(&vc, 0, 1, 1, 60.0, 20.0, 0.0, &X2, &Y2, &Z2);
    EXPECT_NEAR(X, X2, 1e-4);
    EXPECT_NEAR(Z, Z2, 1e-4);
}

TEST(Appearance, UnsupportedInverseKindsGiveZero)
{
    CamViewingConditions vc = fixedD50();
    // Covers lightness selectors outside 0 and 1, unknown chroma or hue selectors, and 3 and 2
    // used without each other, which only work as a pair.
    struct Kind {
        int l, c, h;
    } kinds[] = {{2, 1, 0}, {-1, 1, 0}, {0, 1, 2}, {0, 1, 3}, {0, 4, 0}, {0, 3, 0}};
    for (const Kind &k : kinds) {
        // Starts at 1 so that the zeros must come from the call.
        double X = 1, Y = 1, Z = 1;
        cam_Inverse(&vc, k.l, k.c, k.h, 50, 20, 30, &X, &Y, &Z);
        EXPECT_EQ(X, 0.0);
        EXPECT_EQ(Y, 0.0);
        EXPECT_EQ(Z, 0.0);
    }
}

TEST(Appearance, DeltaEWrapsHueAndWeights)
{
    // Hues 355 and 5 are 10 degrees apart, not 350, so writing 355 as -5 must change nothing.
    double wrapped = cam_DeltaE(50, 20, 355, 52, 25, 5, 1, 1, 1);
    double direct = cam_DeltaE(50, 20, -5, 52, 25, 5, 1, 1, 1);
    EXPECT_NEAR(wrapped, direct, 1e-12);
    // 25 is the squared chroma difference, 4 the squared lightness difference, and the hue part is
    // about 15.2.
    double want = sqrt(25.0 + 4.0 + 2.0 * 20 * 25 * (1 - cos(10.0 * M_PI / 180.0)));
    EXPECT_NEAR(wrapped, want, 1e-12);
    // Weights multiply the squared differences: 2 * 10 * 10 for lightness here, 3 * 10 * 10 for
    // chroma next.
    EXPECT_NEAR(cam_DeltaE(50, 20, 10, 40, 20, 10, 2, 1, 1), sqrt(200.0), 1e-12);
    EXPECT_NEAR(cam_DeltaE(50, 20, 10, 50, 30, 10, 1, 3, 1), sqrt(300.0), 1e-12);
}

TEST(Appearance, WithConditionsEqualsTheRecordForm)
{
    CamViewingConditions vc = fixedD50();
    double J1, C1, h1, J2, C2, h2;
    cam_Forward(&vc, 30, 40, 20, nullptr, nullptr, &h1, nullptr, nullptr, &J1, nullptr, nullptr,
                &C1, nullptr);
    cam_ForwardWithConditions(0.59, 0.95, 0.9, 22.2, -1, kD50Y100[0], kD50Y100[1], kD50Y100[2], -1,
                              30, 40, 20, nullptr, nullptr, &h2, nullptr, nullptr, &J2, nullptr,
                              nullptr, &C2, nullptr);
    // Exact equality, since both forms must carry out the same calculation.
    EXPECT_EQ(J1, J2);
    EXPECT_EQ(C1, C2);
    EXPECT_EQ(h1, h2);
    double X, Y, Z;
    cam_InverseWithConditions(0.59, 0.95, 0.9, 22.2, -1, kD50Y100[0], kD50Y100[1], kD50Y100[2], -1,
                              0, 1, 0, J1, C1, h1, &X, &Y, &Z);
    EXPECT_NEAR(X, 30, 1e-9);
    EXPECT_NEAR(Y, 40, 1e-9);
    EXPECT_NEAR(Z, 20, 1e-9);
}

TEST(AppearanceWrappers, FloatFormRoundTripsAndGivesWhiteJ100)
{
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    float jab[3], back[3];
    icc_XYZToCamJab(white, white, jab);
    EXPECT_NEAR(jab[0], 100.0f, 1e-4);
    const float xyz[3] = {0.2f, 0.15f, 0.05f};
    icc_XYZToCamJab(xyz, white, jab);
    // The wrapper inputs times 100, because RefCam works with white at Y = 100.
    const double whiteD[3] = {96.42, 100.0, 82.49}, xyzD[3] = {20.0, 15.0, 5.0};
    RefCam ref(0.59, 0.95, 0.9, 22.2, -1, whiteD, -1);
    RefCam::Out want = ref.forward(xyzD);
    EXPECT_NEAR(jab[0], want.J, 1e-3);
    // The wrapper returns chroma and hue as rectangular coordinates, C * cos(h) and C * sin(h).
    EXPECT_NEAR(jab[1], want.C * cos(want.h * M_PI / 180), 1e-3);
    EXPECT_NEAR(jab[2], want.C * sin(want.h * M_PI / 180), 1e-3);
    icc_CamJabToXYZ(jab, white, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], xyz[i], 2e-6);
}

TEST(AppearanceWrappers, SixteenBitEncodingAndDifference)
{
    // 32768 stands for 1.0, so these codes are the D50 white: 31595 / 32768 is 0.9642.
    const uint16_t d50[3] = {31595, 32768, 27030};
    uint16_t jab[3];
    icc_XYZ16ToCamJab16(d50, d50, jab);
    EXPECT_EQ(jab[0], 65280);

    // Against the reference, with the Lab16-style encoding.
    const uint16_t xyz[3] = {6554, 4915, 1638};
    icc_XYZ16ToCamJab16(xyz, d50, jab);
    // Dividing by 327.68 takes the 16-bit codes straight to the Y = 100 scale.
    const double w[3] = {31595 / 327.68, 32768 / 327.68, 27030 / 327.68};
    RefCam ref(0.59, 0.95, 0.9, 22.2, -1, w, -1);
    const double in[3] = {6554 / 327.68, 4915 / 327.68, 1638 / 327.68};
    RefCam::Out want = ref.forward(in);
    // Adding 0.5 before the cast rounds to nearest, which the engine must match exactly.
    EXPECT_EQ(jab[0], (uint16_t)(want.J * 652.8 + 0.5));
    EXPECT_EQ(jab[1], (uint16_t)((want.C * cos(want.h * M_PI / 180) + 128) * 256 + 0.5));
    EXPECT_EQ(jab[2], (uint16_t)((want.C * sin(want.h * M_PI / 180) + 128) * 256 + 0.5));

    uint16_t back[3];
    icc_CamJab16ToXYZ16(jab, d50, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], xyz[i], 3) << i;

    // Black and out-of-range values stay inside the encodings.
    const uint16_t black[3] = {0, 0, 0};
    icc_XYZ16ToCamJab16(black, d50, jab);
    EXPECT_EQ(jab[0], 0);
    const uint16_t extreme[3] = {65280, 0, 0};
    icc_CamJab16ToXYZ16(extreme, d50, back); // clamped, no overflow
    const uint16_t saturated[3] = {65535, 0, 65535};
    icc_XYZ16ToCamJab16(saturated, d50, jab);
    EXPECT_LE(jab[0], 65280);

    // J = 50 with chroma 10 at hue 0, against J of about 51 with chroma 5 at hue 90. Unweighted,
    // the squared difference is 25 + 1 + 100, about 126; the flag doubles only the lightness part.
    const uint16_t c1[3] = {32640, 32768 + 2560, 32768};
    const uint16_t c2[3] = {32640 + 653, 32768, 32768 + 1280};
    EXPECT_EQ(icc_CamDeltaE16(c1, c1, 1), 0u);
    for (int flag : {0, 1}) {
        double J1 = c1[0] / 652.8, J2 = c2[0] / 652.8;
        double C1 = 10.0, h1 = 0.0, C2 = 5.0, h2 = 90.0;
        double d = sqrt((C1 - C2) * (C1 - C2) + (flag ? 2.0 : 1.0) * (J1 - J2) * (J1 - J2) +
                        2.0 * C1 * C2 * (1 - cos((h1 - h2) * M_PI / 180)));
        EXPECT_EQ(icc_CamDeltaE16(c1, c2, flag), (uint32_t)(d * d * 16384 + 0.5)) << flag;
    }
    // The largest difference the encoding allows stays below the cap.
    const uint16_t far1[3] = {0, 0, 0}, far2[3] = {65280, 65535, 65535};
    // Opposite corners of the encoding: a* and b* are both -128 in one and 32767 / 256 in the
    // other. The hues are 180 degrees apart, so the hue term becomes 4 * cfar * cnear, and the
    // scaled total of about 2.48e9 still fits in 32 bits.
    double cfar = sqrt(2.0) * 128.0, cnear = sqrt(2.0) * 32767.0 / 256.0;
    double dfar = 2.0 * 100.0 * 100.0 + (cfar - cnear) * (cfar - cnear) + 4.0 * cfar * cnear;
    EXPECT_NEAR((double)icc_CamDeltaE16(far1, far2, 1), dfar * 16384.0, 1.0);
}
