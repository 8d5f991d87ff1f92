// Colour-space conversions, LCh, ink previews and the grey veil.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <tuple>

#include "colour-math/colourmath.h"

namespace {

// One colour in both notations. XYZ is on the scale where white has Y = 100, and `white` is the
// index passed to the conversions, not a colour.
struct LabCase {
  const char* name;
  double X, Y, Z;
  unsigned int white;
  double L, a, b;
};

// Each row is checked in both directions. In the dark grey row Y is 0.5, so y = 0.005 and L* =
// 903.2963058 * 0.005 = 4.516481529; equal ratios to the white on all three axes keep a* and b* at
// 0.
TEST(ColourMathConversions, LabOfTheWhiteOfEachIndex) {
  const LabCase cases[] = {
      {"D50 white, index 0", 96.422, 100.0, 82.521, 0, 100.0, 0.0, 0.0},
      {"index 7 means D50", 96.422, 100.0, 82.521, 7, 100.0, 0.0, 0.0},
      {"index 4 means D50", 96.422, 100.0, 82.521, 4, 100.0, 0.0, 0.0},
      {"D65 white, index 1", 95.04, 100.0, 108.89, 1, 100.0, 0.0, 0.0},
      {"C white, index 2", 98.07, 100.0, 118.23, 2, 100.0, 0.0, 0.0},
      {"A white, index 3", 109.85, 100.0, 35.58, 3, 100.0, 0.0, 0.0},
      {"black", 0.0, 0.0, 0.0, 0, 0.0, 0.0, 0.0},
      // Below the cube-root threshold L* = 903.2963058 * y.
      {"dark grey on the linear branch", 0.5 * 0.96422, 0.5, 0.5 * 0.82521, 0, 4.516481529, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    // No row expects -9, so an output the function left unwritten fails the comparison.
    double L = -9, a = -9, b = -9;
    EXPECT_EQ(0, GetLABfromXYZ(c.X, c.Y, c.Z, &L, &a, &b, c.white)) << c.name;
    EXPECT_NEAR(c.L, L, 1e-7) << c.name;
    EXPECT_NEAR(c.a, a, 1e-7) << c.name;
    EXPECT_NEAR(c.b, b, 1e-7) << c.name;
    double X = -9, Y = -9, Z = -9;
    // The way back starts from the expected Lab values, not the computed ones, so an error in one
    // direction cannot cancel an error in the other.
    EXPECT_EQ(0, GetXYZfromLAB(c.L, c.a, c.b, &X, &Y, &Z, c.white)) << c.name;
    EXPECT_NEAR(c.X, X, 1e-6) << c.name;
    EXPECT_NEAR(c.Y, Y, 1e-6) << c.name;
    EXPECT_NEAR(c.Z, Z, 1e-6) << c.name;
  }
}

// The null pointer sits in a different position in each call, while the other outputs are valid:
// one missing output is enough for -1.
TEST(ColourMathConversions, MissingOutputsAreRefused) {
  double v = 0;
  long r = 0;
  EXPECT_EQ(-1, GetLABfromXYZ(1, 1, 1, nullptr, &v, &v, 0));
  EXPECT_EQ(-1, GetXYZfromLAB(50, 0, 0, &v, nullptr, &v, 0));
  EXPECT_EQ(-1, GetRGBfromXYZ(1, 1, 1, &r, &r, nullptr, 1));
}

// Both directions against Little CMS with the same white, over a random grid
// that crosses the linear branch near black.
TEST(ColourMathConversions, LabAndXyzAgreeWithLittleCms) {
  const struct {
    unsigned int index;
    cmsCIEXYZ white;
  } whites[] = {{0, {96.422, 100.0, 82.521}}, {1, {95.04, 100.0, 108.89}}, {2, {98.07, 100.0, 118.23}},
                {3, {109.85, 100.0, 35.58}}};
  // The fixed seed repeats the same inputs on every run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(2501);
  std::uniform_real_distribution<double> xyz(0.0, 120.0), dark(0.0, 1.5);
  std::uniform_real_distribution<double> lightness(0.0, 100.0), ab(-128.0, 127.0);
  double worst = 0.0;
  for (const auto& w : whites) {
    for (int i = 0; i < 2000; ++i) {
      // Every fourth sample is dark, 500 of the 2000 per white. The branches meet at a ratio of
      // about 0.008856, near Y = 0.89, so values from 0 to 1.5 fall on both sides; the wide range
      // alone would seldom get there.
      const bool low = i % 4 == 0;
      cmsCIEXYZ in{low ? dark(rng) : xyz(rng), low ? dark(rng) : xyz(rng), low ? dark(rng) : xyz(rng)};
      cmsCIELab ref;
      cmsXYZ2Lab(&w.white, &ref, &in);
      double L, a, b;
      ASSERT_EQ(0, GetLABfromXYZ(in.X, in.Y, in.Z, &L, &a, &b, w.index));
      worst = std::fmax(worst, std::fabs(L - ref.L) + std::fabs(a - ref.a) + std::fabs(b - ref.b));
      ASSERT_NEAR(ref.L, L, 1e-4) << in.X << " " << in.Y << " " << in.Z;
      ASSERT_NEAR(ref.a, a, 1e-4) << in.X << " " << in.Y << " " << in.Z;
      ASSERT_NEAR(ref.b, b, 1e-4) << in.X << " " << in.Y << " " << in.Z;

      // The dark samples keep L* between 0 and 8, which is where the linear branch ends for Y.
      // Full-range a* and b* then move X and Z independently of it.
      cmsCIELab lab{low ? 8.0 * lightness(rng) / 100.0 : lightness(rng), ab(rng), ab(rng)};
      cmsCIEXYZ back;
      cmsLab2XYZ(&w.white, &back, &lab);
      double X, Y, Z;
      ASSERT_EQ(0, GetXYZfromLAB(lab.L, lab.a, lab.b, &X, &Y, &Z, w.index));
      ASSERT_NEAR(back.X, X, 1e-4) << lab.L << " " << lab.a << " " << lab.b;
      ASSERT_NEAR(back.Y, Y, 1e-4) << lab.L << " " << lab.a << " " << lab.b;
      ASSERT_NEAR(back.Z, Z, 1e-4) << lab.L << " " << lab.a << " " << lab.b;
    }
  }
  // The largest summed difference goes into the test report for information; passing depends on
  // the per-channel limits of 1e-4 above.
  RecordProperty("worst_lab_sum_difference", std::to_string(worst));
}

struct LchCase {
  const char* name;
  double L, a, b;
  double expectL, expectC, expectH;
};

TEST(ColourMathConversions, LchFromLabLimitsAndHueQuadrants) {
  // Limits apply to a and b before chroma and hue are worked out: a = 200 becomes 127, which gives
  // C = 127. For a = 3, b = 4, C is 5 and the hue is atan(4/3) = 53.13 degrees; with both signs
  // reversed the hue is 180 more, 233.13.
  const LchCase cases[] = {
      {"grey has no hue", 50, 0, 0, 50, 0, 0},
      {"positive b axis", 50, 0, 10, 50, 10, 90},
      {"negative b axis", 50, 0, -10, 50, 10, 270},
      {"negative a axis", 50, -10, 0, 50, 10, 180},
      {"a limited to 127 first", 50, 200, 0, 50, 127, 0},
      {"b limited to -128 first", 50, 0, -300, 50, 128, 270},
      {"L limited to 100", 130, 3, 4, 100, 5, 53.13010235},
      {"L limited to 0", -5, -3, -4, 0, 5, 233.13010235},
      {"fourth quadrant adds 360", 50, 10, -10, 50, 14.142135624, 315},
      {"second quadrant adds 180", 50, -10, 10, 50, 14.142135624, 135},
  };
  for (const auto& c : cases) {
    const LCHRecord lch = GetLCHFromLab(LabRecord{c.L, c.a, c.b});
    EXPECT_DOUBLE_EQ(c.expectL, lch.L) << c.name;
    EXPECT_NEAR(c.expectC, lch.C, 1e-8) << c.name;
    // The hue uses 3.1415925 for pi, so it differs from the exact angle by ~1e-6.
    EXPECT_NEAR(c.expectH, lch.h, 5e-5) << c.name;
  }
}

// Here the limits act on the resulting a and b, not on the chroma. C = 200 at 180 degrees gives a
// = -200, limited to -128, and at 90 degrees gives b = 200, limited to 127. At 225 degrees, 20 *
// cos(225) = -14.142 for both axes.
TEST(ColourMathConversions, LabFromLchLimits) {
  const struct {
    const char* name;
    LCHRecord in;
    double L, a, b;
  } cases[] = {
      {"L limited to 100", {120, 10, 0}, 100, 10, 0},
      {"zero chroma ignores the hue", {40, 0, 123}, 40, 0, 0},
      {"90 degrees", {60, 20, 90}, 60, 0, 20},
      {"225 degrees", {60, 20, 225}, 60, -14.142135624, -14.142135624},
      {"a limited to -128", {60, 200, 180}, 60, -128, 0},
      {"b limited to 127", {60, 200, 90}, 60, 0, 127},
      {"L limited to 0", {-1, 0, 0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const LabRecord lab = GetLabFromLCH(c.in);
    EXPECT_DOUBLE_EQ(c.L, lab.L) << c.name;
    EXPECT_NEAR(c.a, lab.a, 1e-6) << c.name;
    EXPECT_NEAR(c.b, lab.b, 1e-6) << c.name;
  }
}

TEST(ColourMathConversions, RgbFromXyzSpaces) {
  // The outputs start at -1 so that the zeros expected for space 3 prove that the function wrote
  // them.
  long r = -1, g = -1, b = -1;
  // Space 3 has no matrix: black and success.
  EXPECT_EQ(0, GetRGBfromXYZ(40, 30, 20, &r, &g, &b, 3));
  EXPECT_EQ(0, r);
  EXPECT_EQ(0, g);
  EXPECT_EQ(0, b);

  // Each white maps to full scale in its own space.
  const struct {
    // The white of space 1 is 95.047, 100, 108.883, slightly different from the 95.04, 100, 108.89
    // of white index 1 in the Lab tests. Space numbers and white indices are separate parameters.
    unsigned int space;
    double X, Y, Z;
  } whites[] = {{0, 96.422, 100, 82.521}, {1, 95.047, 100, 108.883}, {2, 98.07, 100, 118.23}};
  for (const auto& w : whites) {
    ASSERT_EQ(0, GetRGBfromXYZ(w.X, w.Y, w.Z, &r, &g, &b, w.space)) << w.space;
    EXPECT_EQ(255, r) << w.space;
    EXPECT_EQ(255, g) << w.space;
    EXPECT_EQ(255, b) << w.space;
  }

  // sRGB of a 20 % grey: 1.055 * 0.2^(1/2.4) - 0.055 = 0.48453 -> 123.56 -> 124.
  ASSERT_EQ(0, GetRGBfromXYZ(0.2 * 95.047, 20, 0.2 * 108.883, &r, &g, &b, 1));
  EXPECT_EQ(124, r);
  EXPECT_EQ(124, g);
  EXPECT_EQ(124, b);

  // A space above 3 means space 0, not sRGB.
  long r0, g0, b0, r1, g1, b1;
  ASSERT_EQ(0, GetRGBfromXYZ(30, 20, 10, &r0, &g0, &b0, 0));
  ASSERT_EQ(0, GetRGBfromXYZ(30, 20, 10, &r1, &g1, &b1, 1));
  ASSERT_EQ(0, GetRGBfromXYZ(30, 20, 10, &r, &g, &b, 9));
  EXPECT_EQ(r0, r);
  EXPECT_EQ(g0, g);
  EXPECT_EQ(b0, b);
  // Spaces 0 and 1 must give different results for this colour; otherwise the three checks before
  // could not tell which of them space 9 fell back to.
  EXPECT_NE(std::make_tuple(r0, g0, b0), std::make_tuple(r1, g1, b1));

  // Out-of-gamut values are limited to 0..255.
  // r = 6.33 -> 255, g = -1.75 -> 0, b = 0.0909 -> 0.3334 * 255 -> 85.
  ASSERT_EQ(0, GetRGBfromXYZ(200, 10, 0, &r, &g, &b, 1));
  EXPECT_EQ(255, r);
  EXPECT_EQ(0, g);
  EXPECT_EQ(85, b);
}

TEST(ColourMathConversions, XyzAndLabOfSrgb) {
  const ColorTriplex white = GetXYZFromRGB(tagRGBRecord{255, 255, 255});
  EXPECT_NEAR(95.05, white.v[0], 1e-9);
  EXPECT_NEAR(100.0, white.v[1], 1e-9);
  EXPECT_NEAR(108.9, white.v[2], 1e-9);
  const ColorTriplex black = GetXYZFromRGB(tagRGBRecord{0, 0, 0});
  EXPECT_EQ(0.0, black.v[0] + black.v[1] + black.v[2]);
  // Linear branch: 10/255/12.92 * 100 of the red primary.
  const ColorTriplex dark = GetXYZFromRGB(tagRGBRecord{10, 0, 0});
  EXPECT_NEAR(0.4124 * 10.0 / 255.0 / 12.92 * 100.0, dark.v[0], 1e-12);

  // The D65 white is taken against the D50 white as it is (no adaptation):
  // L* 100 with a clearly blue b*.
  const LabRecord lab = GetLABFromRGB(tagRGBRecord{255, 255, 255});
  double L, a, b;
  // White index 0 selects D50. Z is then 108.9 / 82.521 = 1.32 times the white's, which puts b*
  // near -19.4 and explains the bound of -15 below.
  GetLABfromXYZ(95.05, 100.0, 108.9, &L, &a, &b, 0);
  EXPECT_NEAR(100.0, lab.L, 1e-9);
  EXPECT_NEAR(a, lab.a, 1e-9);
  EXPECT_NEAR(b, lab.b, 1e-9);
  EXPECT_LT(lab.b, -15.0);
}

TEST(ColourMathConversions, RgbFromLabStaysInRange) {
  const tagRGBRecord white = GetRGBFromLab(LabRecord{100, 0, 0});
  // One level below full scale is accepted for white, whereas black has to be exact.
  EXPECT_GE(white.R, 254);
  EXPECT_GE(white.G, 254);
  EXPECT_GE(white.B, 254);
  const tagRGBRecord black = GetRGBFromLab(LabRecord{0, 0, 0});
  EXPECT_EQ(0, black.R);
  EXPECT_EQ(0, black.G);
  EXPECT_EQ(0, black.B);
  // The grid runs past the nominal Lab limits on purpose: 14 lightness steps by 13 by 13, or 2366
  // colours, many of them outside the RGB gamut. The steps are exact in binary, so the end values
  // are included.
  for (double L = -10; L <= 120; L += 10) {
    for (double a = -150; a <= 150; a += 25) {
      for (double b = -150; b <= 150; b += 25) {
        const tagRGBRecord c = GetRGBFromLab(LabRecord{L, a, b});
        ASSERT_TRUE(c.R >= 0 && c.R <= 255 && c.G >= 0 && c.G <= 255 && c.B >= 0 && c.B <= 255)
            << L << " " << a << " " << b;
      }
    }
  }
  // Hue lands on the right channel.
  const tagRGBRecord red = GetRGBFromLab(LabRecord{54, 80, 67});
  // The bounds are loose because they check which channel dominates, not exact colours; swapped
  // red and blue would fail them.
  EXPECT_GT(red.R, 200);
  EXPECT_LT(red.G, 60);
  const tagRGBRecord blue = GetRGBFromLab(LabRecord{30, 68, -112});
  EXPECT_GT(blue.B, 200);
  EXPECT_LT(blue.G, 60);
}

TEST(ColourMathConversions, GreyVeilIsLighterAndGreyer) {
  const tagRGBRecord colours[] = {{200, 30, 30}, {30, 160, 40}, {40, 40, 180}, {120, 90, 20}, {90, 90, 90}};
  for (const auto& c : colours) {
    const tagRGBRecord v = AddGreyVeilToRGB(c);
    const LCHRecord before = GetLCHFromLab(GetLABFromRGB(c));
    const LCHRecord after = GetLCHFromLab(GetLABFromRGB(v));
    EXPECT_GT(after.L, before.L) << c.R << " " << c.G << " " << c.B;
    // Near-neutral colours are left out of the chroma check. Without adaptation to D50, greys
    // carry a blue cast that grows with lightness: 90, 90, 90 has a chroma of about 9 and white
    // about 19.5, so a lightened grey can gain chroma.
    if (before.C > 10) {
      EXPECT_LT(after.C, before.C) << c.R << " " << c.G << " " << c.B;
    }
  }
  // Black is the exception to the lightening: the veil leaves it at 0, 0, 0.
  const tagRGBRecord black = AddGreyVeilToRGB(tagRGBRecord{0, 0, 0});
  EXPECT_EQ(0, black.R + black.G + black.B);
}

// Ink amounts are percentages from 0 to 100, and the expected channels are 8-bit levels.
struct CmykPreviewCase {
  const char* name;
  double c, m, y, k;
  int R, G, B;
};

// Each channel is 255 times the share its ink leaves, times the share black leaves. Cyan 50 under
// black 50 gives R = 255 * 0.5 * 0.5 = 63.75, cut to 63, and G = 127.5, cut to 127; rounding would
// give 64 and 128.
TEST(ColourMathConversions, CmykPreviewTruncates) {
  const CmykPreviewCase cases[] = {
      {"black", 0, 0, 0, 100, 0, 0, 0},
      {"paper", 0, 0, 0, 0, 255, 255, 255},
      {"cyan", 100, 0, 0, 0, 0, 255, 255},
      {"half cyan truncates 127.5", 50, 0, 0, 0, 127, 255, 255},
      {"half black", 0, 0, 0, 50, 127, 127, 127},
      {"cyan under half black", 50, 0, 0, 50, 63, 127, 127},
      {"red overprint", 0, 100, 100, 0, 255, 0, 0},
  };
  for (const auto& c : cases) {
    const tagRGBRecord rgb = GetRGBFromCMYK(ColorQuadruple{{c.c, c.m, c.y, c.k}});
    EXPECT_EQ(c.R, rgb.R) << c.name;
    EXPECT_EQ(c.G, rgb.G) << c.name;
    EXPECT_EQ(c.B, rgb.B) << c.name;
  }
}

TEST(ColourMathConversions, SixInkPreviewFoldsOrangeAndGreen) {
  const struct {
    const char* name;
    tagCMYKOGRecord in;
    int R, G, B;
  } cases[] = {
      {"paper", {0, 0, 0, 0, 0, 0}, 255, 255, 255},
      // Green adds cos(36 deg) of cyan and cos(54 deg) of yellow.
      {"green ink", {0, 0, 0, 0, 0, 100}, 48, 255, 105},
      // Orange adds cos(58 deg) of magenta and cos(32 deg) of yellow.
      {"orange ink", {0, 0, 0, 0, 100, 0}, 255, 119, 38},
      {"cyan plus green limited to 100", {100, 0, 0, 0, 0, 100}, 0, 255, 105},
      {"black", {0, 0, 0, 100, 0, 0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const tagRGBRecord rgb = GetRGBFromCMYKOG(c.in);
    EXPECT_EQ(c.R, rgb.R) << c.name;
    EXPECT_EQ(c.G, rgb.G) << c.name;
    EXPECT_EQ(c.B, rgb.B) << c.name;
  }
}

// This preview rounds where the four-ink one truncates: half black is 128 here and 127 there, so
// the two cannot share expected values. The last three amounts are red, green and blue ink; 300 of
// red must give the same colour as 100.
TEST(ColourMathConversions, SevenInkPreview) {
  const struct {
    const char* name;
    tagCMYKRGBRecord in;
    int R, G, B;
  } cases[] = {
      {"paper", {0, 0, 0, 0, 0, 0, 0}, 255, 255, 255},
      {"cyan", {100, 0, 0, 0, 0, 0, 0}, 0, 255, 255},
      // (255 - 127.5) rounds half up to 128 before the ink products.
      {"half black", {0, 0, 0, 50, 0, 0, 0}, 128, 128, 128},
      {"red ink", {0, 0, 0, 0, 100, 0, 0}, 255, 0, 0},
      {"blue ink", {0, 0, 0, 0, 0, 0, 100}, 0, 0, 255},
      {"amounts above 100 are limited", {0, 0, 0, 0, 300, 0, 0}, 255, 0, 0},
  };
  for (const auto& c : cases) {
    const tagRGBRecord rgb = GetRGBFromCMYKRGB(c.in);
    EXPECT_EQ(c.R, rgb.R) << c.name;
    EXPECT_EQ(c.G, rgb.G) << c.name;
    EXPECT_EQ(c.B, rgb.B) << c.name;
  }
}

}  // namespace
