/*
 * Checks the conversion of a* and b* to chroma and hue on hand-picked points, then on seeded
 * random ones against a double-precision atan2, holding hue to [0, 360) in both.
 */
#include "engine/colour/gamut.h"

#include <gtest/gtest.h>
#include <math.h>

#include <random>

TEST(GamutLabToLCh, ChromaHueAndRange)
{
    struct Case {
        float a, b, C, h;
    } cases[] = {
        {10, 0, 10, 0},    {0, 10, 10, 90},  {-10, 0, 10, 180}, {0, -10, 10, 270},
        {3, 4, 5, 53.130102f}, {0, 0, 0, 0}, {-0.0f, 0.0f, 0, 0}, {0.0f, -0.0f, 0, 0},
        // Just below 360 degrees: narrowed to single precision this would be
        // 360 itself, a hue row past the last.
        {100, -1e-6f, 100, 0},
    };
    for (const Case &c : cases) {
        // Starting at -1 makes the checks below fail if the call leaves an output unwritten.
        float C = -1, h = -1;
        gamut_labToLCh(50, c.a, c.b, &C, &h);
        EXPECT_NEAR(C, c.C, 1e-5);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 360.0f);
        EXPECT_NEAR(h, c.h, 1e-4) << c.a << "," << c.b;
    }
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-128, 128);
    for (int i = 0; i < 100000; ++i) {
        float a = u(rng), b = u(rng), C, h;
        gamut_labToLCh(0, a, b, &C, &h);
        ASSERT_GE(h, 0.0f);
        ASSERT_LT(h, 360.0f);
        ASSERT_LT((int)h, 360);
        double ref = atan2((double)b, (double)a) * 180 / M_PI;
        // atan2 gives -180 to 180, so -90 becomes 270.
        if (ref < 0)
            ref += 360;
        // Signed difference round the circle, so hues on either side of 0 count as close: h 0
        // against ref 359.99999 gives 180.00001 - 180, not -359.99999.
        ASSERT_NEAR(fmod(h - ref + 540.0, 360.0) - 180.0, 0.0, 1e-4);
        ASSERT_NEAR(C, hypot(a, b), 1e-4);
    }
    // Either output may be NULL.
    float C = 0, h = 0;
    gamut_labToLCh(0, 3, 4, &C, nullptr);
    EXPECT_FLOAT_EQ(C, 5);
    gamut_labToLCh(0, 0, 4, nullptr, &h);
    EXPECT_FLOAT_EQ(h, 90);
    gamut_labToLCh(0, 0, 4, nullptr, nullptr);
}
