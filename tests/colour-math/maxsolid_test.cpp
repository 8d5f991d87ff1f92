// Largest solid densities of a measured calibration page, and the locale:
// the process locale is never touched, and a decimal-comma locale on the
// calling thread does not change how the file's numbers are read.
//
// calibration_page.txt (make_calibration_page.py) has flat spectra, so
// every density of a patch is -log10 of its reflectance: solids of cyan
// 1.40, magenta 1.25 and black 1.80 in the middle of their ramps, darker
// mixed patches, and no patch of yellow alone.

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "colour-math/app/kvt_it8file.h"
#include "tests/colour-math/colourmath_test_util.h"
#include "tests/support/decimal_comma_locale.h"

namespace
{

using namespace colourmathtest;

const std::string kPage =
    std::string(QUILLAR_TEST_DATA) + "/colour-math/profiledata/calibration_page.txt";

struct Solids {
    float c = -1, m = -1, y = -1, k = -1;
};

void ExpectPageSolids(const Solids &s)
{
    EXPECT_NEAR(s.c, 1.40f, 0.005f);
    EXPECT_NEAR(s.m, 1.25f, 0.005f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_NEAR(s.k, 1.80f, 0.005f);
}

TEST(MaxSolidValues, StrongestPureInkPatchPerInk)
{
    Solids s;
    ASSERT_EQ(GetMaxSolidValues(Wide(kPage), &s.c, &s.m, &s.y, &s.k), 0);
    ExpectPageSolids(s);
}

// A process locale other than "C" stays as it was, after a success and
// after a failure, and the thread is back on the process locale.
TEST(MaxSolidValues, ProcessLocaleIsLeftAlone)
{
    const char *set = setlocale(LC_ALL, "C.UTF-8");
    if (set == nullptr)
        set = setlocale(LC_ALL, "C.utf8");
    ASSERT_NE(set, nullptr) << "no C.UTF-8 locale";
    const std::string before = setlocale(LC_ALL, nullptr);
    ASSERT_NE(before, "C");

    Solids s;
    EXPECT_EQ(GetMaxSolidValues(Wide(kPage), &s.c, &s.m, &s.y, &s.k), 0);
    ExpectPageSolids(s);
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), before);
    EXPECT_EQ(uselocale((locale_t)0), LC_GLOBAL_LOCALE);

    Solids untouched;
    EXPECT_EQ(GetMaxSolidValues(Wide(kPage + ".missing"), &untouched.c, &untouched.m, &untouched.y,
                                &untouched.k),
              -1);
    EXPECT_EQ(untouched.c, -1.0f);
    EXPECT_EQ(untouched.k, -1.0f);
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), before);
    EXPECT_EQ(uselocale((locale_t)0), LC_GLOBAL_LOCALE);

    setlocale(LC_ALL, "C");
}

TEST(MaxSolidValues, ThreadLocaleWithDecimalCommaComesBack)
{
    const locale_t comma = quillarDecimalCommaLocale();
    ASSERT_NE(comma, (locale_t)0) << "no decimal-comma locale could be made";
    const locale_t previous = uselocale(comma);
    Solids s;
    const int rc = GetMaxSolidValues(Wide(kPage), &s.c, &s.m, &s.y, &s.k);
    const locale_t after = uselocale(previous);
    EXPECT_EQ(rc, 0);
    ExpectPageSolids(s);
    EXPECT_EQ(after, comma);
}

} // namespace
