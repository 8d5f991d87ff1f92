/*
 * Pins down the numeric results, return codes, log texts and in-place behaviour of the routines
 * declared in vectors.h. Bit-exact cases run the library beside plain loops or a reference filter
 * on seeded random data, while the spline cases compare with a double-precision solver written
 * here. The remaining tests use small hand-worked inputs, many with values that are exact in
 * binary, so that they can compare with EXPECT_EQ. The log level is shared by the whole program,
 * so tests that raise it do so through a scoped object and hand it back for the tests that rely on
 * silence.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "engine/vectors/vectors.h"

namespace {

// The generator is taken by reference, so successive calls continue one sequence and a fixed seed
// repeats the same data on each run. Values lie in [lo, hi).
std::vector<double> randomVector(std::mt19937 &rng, int n, double lo = -10.0, double hi = 10.0)
{
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(n);
    for (double &x : v)
        x = d(rng);
    return v;
}

// Stricter than ==: 0.0 and -0.0 count as different, and a NaN matches an identical NaN.
bool sameBits(const double *a, const double *b, int n)
{
    return memcmp(a, b, sizeof(double) * (size_t)n) == 0;
}

// Raises the channel's level for the lifetime of the object.
struct LogLevel {
    // Filled by the member initialiser, which runs before the constructor body changes the level.
    // The destructor then restores it even when an ASSERT leaves the test early.
    int saved;
    explicit LogLevel(int level) : saved(vec_GetLogLevel()) { vec_SetLogLevel(level); }
    ~LogLevel() { vec_SetLogLevel(saved); }
};

} // namespace

TEST(VectorAlloc, ZeroedWithSpareElementAndNullHandling)
{
    fpcreal *d = fgetmem(5);
    fpcint *i = igetmem(3);
    fpchar *c = getmem(7);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i, nullptr);
    ASSERT_NE(c, nullptr);
    // The bound is <= on purpose: a request for 5 elements must yield 6 zeroed ones, and likewise
    // for the other two types.
    for (int k = 0; k <= 5; ++k)
        EXPECT_EQ(d[k], 0.0);
    for (int k = 0; k <= 3; ++k)
        EXPECT_EQ(i[k], 0);
    for (int k = 0; k <= 7; ++k)
        EXPECT_EQ(c[k], 0);
    d[5] = 1.0; // the spare element is writable
    EXPECT_EQ(freemem(d), 0);
    EXPECT_EQ(freemem(i), 0);
    EXPECT_EQ(freemem(c), 0);
    // Freeing null reports the same 0 as an ordinary free, although it is logged at a high enough
    // level.
    EXPECT_EQ(freemem(nullptr), 0);
    EXPECT_EQ(fgetmem(-2), nullptr);
}

TEST(VectorAlloc, TraceAndFailureMessages)
{
    LogLevel level(7);
    // Only one stderr capture may be active at a time, so each one has to be closed with
    // GetCapturedStderr before the next starts.
    testing::internal::CaptureStderr();
    fpcreal *d = fgetmem(2);
    freemem(d);
    freemem(nullptr);
    EXPECT_EQ(fgetmem(-1), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // Fragments are searched for instead of whole lines, which leaves the text between the routine
    // name and the action unpinned.
    EXPECT_NE(err.find("<VEC> fgetmem: "), std::string::npos) << err;
    EXPECT_NE(err.find(" allocating fpcreal memory\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" freeing memory\n"), std::string::npos) << err;
    EXPECT_NE(err.find("<VEC> freemem: tried to free NULL ptr\n"), std::string::npos) << err;
    EXPECT_NE(err.find("fgetmem: can't malloc "), std::string::npos) << err;
}

// The element-wise routines and the filters process four elements per step;
// their results must be bit-identical to plain loops for every remainder.
TEST(VectorUnrolling, ElementwiseAndSumsMatchPlainLoops)
{
    std::mt19937 rng(1234);
    // Lengths 1 to 13 give every remainder modulo four with zero to three full steps of four; 13
    // is three steps and one element left over.
    for (int n = 1; n <= 13; ++n) {
        SCOPED_TRACE(n);
        std::vector<double> a = randomVector(rng, n), b = randomVector(rng, n);
        std::vector<double> out(n), ref(n);

        ASSERT_EQ(add(out.data(), a.data(), b.data(), n), 0);
        for (int i = 0; i < n; ++i)
            ref[i] = a[i] + b[i];
        EXPECT_TRUE(sameBits(out.data(), ref.data(), n));

        ASSERT_EQ(sub(out.data(), a.data(), b.data(), n), 0);
        for (int i = 0; i < n; ++i)
            ref[i] = a[i] - b[i];
        EXPECT_TRUE(sameBits(out.data(), ref.data(), n));

        ASSERT_EQ(mul(out.data(), a.data(), b.data(), n), 0);
        for (int i = 0; i < n; ++i)
            ref[i] = a[i] * b[i];
        EXPECT_TRUE(sameBits(out.data(), ref.data(), n));

        // mulcip and fabsvip overwrite their argument, so they work on a copy and a stays intact
        // for the reference loop.
        out = a;
        ASSERT_EQ(mulcip(out.data(), 1.7, n), 0);
        for (int i = 0; i < n; ++i)
            ref[i] = 1.7 * a[i];
        EXPECT_TRUE(sameBits(out.data(), ref.data(), n));

        out = a;
        ASSERT_EQ(fabsvip(out.data(), n), 0);
        for (int i = 0; i < n; ++i)
            ref[i] = fabs(a[i]);
        EXPECT_TRUE(sameBits(out.data(), ref.data(), n));

        ASSERT_EQ(ffcopyv(out.data(), b.data(), n), 0);
        EXPECT_TRUE(sameBits(out.data(), b.data(), n));

        ASSERT_EQ(gen(out.data(), -3.25, n), 0);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[i], -3.25);

        // The exact comparison below also fixes the order of addition, because floating-point sums
        // depend on it: 1e16 + 1 - 1e16 gives 0 from left to right but 1 if the large terms meet
        // first. Four separate partial sums could therefore fail here.
        double s = 0.0, q = 0.0, got = 0.0;
        for (int i = 0; i < n; ++i) {
            s += a[i];
            q += a[i] * a[i];
        }
        ASSERT_EQ(sum(&got, a.data(), n), 0);
        EXPECT_EQ(got, s);
        ASSERT_EQ(norm2(&got, a.data(), n), 0);
        EXPECT_EQ(got, sqrt(q));
    }
}

namespace {

// Plain FIR with point-reflected ends, taps summed in order k = 0..t-1.
std::vector<double> referenceFilter(const std::vector<double> &in, const std::vector<double> &h,
                                    bool reflect)
{
    // c is the filter's reach to either side. With t = 3 it is 1, and out[j] is h[0] * in[j+1] +
    // h[1] * in[j] + h[2] * in[j-1]. Reflection needs n > c, since it reads as far as in[c] from
    // the left end and in[n-1-c] from the right.
    int n = (int)in.size(), t = (int)h.size(), c = (t - 1) / 2;
    // Supplies samples outside the signal. Point reflection continues the slope through the end
    // sample: for 2, 5, ... the value at -1 is 2 * 2 - 5 = -1. Without reflection the outside is
    // zero.
    auto at = [&](int j) {
        if (j >= 0 && j < n)
            return in[j];
        if (!reflect)
            return 0.0;
        if (j < 0)
            return 2.0 * in[0] - in[-j];
        return 2.0 * in[n - 1] - in[n - 1 - (j - (n - 1))];
    };
    std::vector<double> out(n);
    for (int j = 0; j < n; ++j) {
        // Accumulation starts at 0.0 and runs in tap order, because the results are compared bit
        // for bit. Finite taps times an outside zero add only a signed zero, which leaves the
        // running sum's bits unchanged.
        double acc = 0.0;
        for (int k = 0; k < t; ++k)
            acc += h[k] * at(j + c - k);
        out[j] = acc;
    }
    return out;
}

} // namespace

TEST(VectorUnrolling, FiltersMatchPlainLoops)
{
    std::mt19937 rng(99);
    for (int t : {1, 3, 5, 7, 9, 11}) {
        // The shortest signal is one sample longer than the reach, the least that referenceFilter
        // can reflect: t = 7 reaches 3, so n starts at 4.
        for (int n = (t - 1) / 2 + 1; n <= 23; ++n) {
            SCOPED_TRACE(testing::Message() << "t=" << t << " n=" << n);
            std::vector<double> in = randomVector(rng, n), h = randomVector(rng, t, -1.0, 1.0);
            std::vector<double> out(n);
            // The final 0 uses the taps as given, which matches the reference since it does not
            // divide by their sum.
            ASSERT_EQ(ffconvvrf(out.data(), in.data(), n, h.data(), t, 0), 0);
            std::vector<double> ref = referenceFilter(in, h, true);
            EXPECT_TRUE(sameBits(out.data(), ref.data(), n));
            ASSERT_EQ(ffconvv(out.data(), in.data(), n, h.data(), t, 0), 0);
            ref = referenceFilter(in, h, false);
            EXPECT_TRUE(sameBits(out.data(), ref.data(), n));
        }
    }
}

TEST(VectorErrors, CountsBelowTheMinimumReturnTwoAndWriteNothing)
{
    double in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double out[8];
    fpcint iout[8];
    // A marker that none of the inputs contain. All the refused calls share this buffer, so one
    // check after the table shows whether any of them wrote to it.
    for (double &v : out)
        v = -99.0;
    double mx = -99.0, mn = -99.0;
    fpcint idx = -99;
    // The calls run while the table is being initialised, in the order listed, so the checks below
    // see the effect of all of them. The refused count differs by routine: diff and linspace
    // already refuse 1, and diff5 refuses 6. ffconvv with 0 taps must give the size error 2, not
    // the 4 that an even tap count gets.
    struct Case {
        const char *name;
        short rc;
    } cases[] = {
        {"add", add(out, in, in, 0)},
        {"sub", sub(out, in, in, 0)},
        {"mul", mul(out, in, in, -1)},
        {"mulcip", mulcip(out, 2.0, 0)},
        {"fabsvip", fabsvip(out, 0)},
        {"gen", gen(out, 1.0, 0)},
        {"ffcopyv", ffcopyv(out, in, 0)},
        {"flip", flip(out, in, 0)},
        {"flipip", flipip(out, 0)},
        {"sum", sum(out, in, 0)},
        {"norm2", norm2(out, in, 0)},
        {"cumsum", cumsum(out, in, 0)},
        {"integ", integ(out, in, 1.0, 0)},
        {"diff", diff(out, in, 1)},
        {"diff5", diff5(out, in, 6)},
        {"equal", equal(in, in, 0)},
        {"maxmin", maxmin(&mx, &mn, in, 0)},
        {"maxind", maxind(&mx, &idx, in, 0)},
        {"ordstat", ordstat(out, in, 0, 0)},
        {"roundv", roundv(iout, in, 0)},
        {"linspace", linspace(out, 0.0, 1.0, 1)},
        {"scaleip", scaleip(out, 0, 0.0, 1.0)},
        {"lininterp", lininterp(in, in, 1, in, out, 4, 0)},
        {"lininterp m", lininterp(in, in, 4, in, out, 1, 0)},
        {"ffconvvrf", ffconvvrf(out, in, 0, in, 3, 0)},
        {"ffconvv", ffconvv(out, in, 4, in, 0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, 2) << c.name;
    for (double v : out)
        EXPECT_EQ(v, -99.0);
    EXPECT_EQ(mx, -99.0);
    EXPECT_EQ(mn, -99.0);
    EXPECT_EQ(idx, -99);
}

TEST(VectorErrors, SizeErrorMessageNamesTheRoutine)
{
    LogLevel level(1);
    double v[2] = {0, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(cumsum(v, v, 0), 2);
    EXPECT_EQ(add(v, v, v, 0), 2);
    // An even tap count has its own code, 4, even though the vector length is valid.
    EXPECT_EQ(ffconvvrf(v, v, 2, v, 4, 0), 4);
    EXPECT_EQ(lininterp(v, v, 1, v, v, 2, 0), 2);
    // The whole text is compared, so the order of the messages counts, and so does the absence of
    // a line for add: it returns 2 but logs nothing at this level.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "<VEC> cumsum: vector size error\n"
                   "<VEC> ffconvvrf: only works with odd number of taps\n"
                   "<VEC> lininterp: vector size error\n");
}

TEST(VectorErrors, SilentAtTheDefaultLevel)
{
    // Holds only while tests that raise the level put it back, which LogLevel does on leaving
    // scope.
    EXPECT_EQ(vec_GetLogLevel(), 0);
    double v[1] = {0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(cumsum(v, v, 0), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VectorBasics, LinspaceEndsExactly)
{
    double v[5];
    ASSERT_EQ(linspace(v, 0.0, 1.0, 5), 0);
    // Quarters are exact in binary, so exact equality is fair for each element.
    const double want[5] = {0, 0.25, 0.5, 0.75, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i], want[i]);
    double w[7];
    // A step of 0.1 is not exact in binary, so adding up steps could miss 0.7 by a rounding error.
    // The last element must nevertheless equal the requested end.
    ASSERT_EQ(linspace(w, 0.1, 0.7, 7), 0);
    EXPECT_EQ(w[6], 0.7);
    ASSERT_EQ(linspace(w, 3.0, -1.0, 2), 0);
    EXPECT_EQ(w[0], 3.0);
    EXPECT_EQ(w[1], -1.0);
}

TEST(VectorBasics, ScaleipMapsRangeAndRefusesConstant)
{
    double v[4] = {2, 4, 3, 6};
    // The smallest value 2 goes to -1 and the largest 6 to 1, so 3 becomes -1 + 2 * (3 - 2) / 4 =
    // -0.5.
    ASSERT_EQ(scaleip(v, 4, -1.0, 1.0), 0);
    EXPECT_DOUBLE_EQ(v[0], -1.0);
    EXPECT_DOUBLE_EQ(v[1], 0.0);
    EXPECT_DOUBLE_EQ(v[2], -0.5);
    EXPECT_DOUBLE_EQ(v[3], 1.0);
    double c[3] = {5, 5, 5};
    LogLevel level(1);
    testing::internal::CaptureStderr();
    // A constant vector has a range of zero, which leaves nothing to divide by. It is refused with
    // 3, distinct from the size error 2, and keeps its values.
    EXPECT_EQ(scaleip(c, 3, 0.0, 1.0), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<VEC> scaleip: vector scale error\n");
    EXPECT_EQ(c[0], 5.0);
    EXPECT_EQ(c[2], 5.0);
}

TEST(VectorBasics, OrderStatisticsAndExtremes)
{
    double one = 7.5, mx, mn;
    ASSERT_EQ(maxmin(&mx, &mn, &one, 1), 0);
    EXPECT_EQ(mx, 7.5);
    EXPECT_EQ(mn, 7.5);

    double v[6] = {3, 9, 1, 9, -2, 4};
    fpcint at;
    // The maximum 9 occurs at indices 1 and 3; the first one is reported.
    ASSERT_EQ(maxind(&mx, &at, v, 6), 0);
    EXPECT_EQ(mx, 9.0);
    EXPECT_EQ(at, 1);
    ASSERT_EQ(maxmin(&mx, &mn, v, 6), 0);
    EXPECT_EQ(mn, -2.0);

    double r;
    // k counts from 0 in ascending order: sorted, the vector is -2, 1, 3, 4, 9, 9, so k = 2
    // selects 3.
    ASSERT_EQ(ordstat(&r, v, 6, 2), 0);
    EXPECT_EQ(r, 3.0);
    EXPECT_EQ(v[0], 3.0); // the copy was sorted, not v
    // This variant sorts v itself, so it has to come after the checks that need the original
    // order.
    ASSERT_EQ(ordstatip(&r, v, 6, 5), 0);
    EXPECT_EQ(r, 9.0);
    const double sorted[6] = {-2, 1, 3, 4, 9, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i], sorted[i]);
    EXPECT_EQ(ordstat(&r, v, 6, 6), 2); // k outside the vector
}

TEST(VectorBasics, DifferencesSumsAndRounding)
{
    double in[8] = {1, 2, 4, 7, 11, 16, 22, 29};
    double out[9];
    ASSERT_EQ(diff(out, in, 8), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], in[i + 1] - in[i]);

    // Overwrites the results of diff, so that the zeros expected at the ends must have been
    // written by diff5.
    for (double &v : out)
        v = -1.0;
    ASSERT_EQ(diff5(out, in, 8), 0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    // The difference spans two samples on each side and is not divided by the distance: 11 - 1 =
    // 10 here and 22 - 4 = 18 at index 4.
    EXPECT_EQ(out[2], in[4] - in[0]);
    EXPECT_EQ(out[4], in[6] - in[2]);
    EXPECT_EQ(out[5], 0.0); // n - 3 stays 0 although it could be computed
    EXPECT_EQ(out[6], 0.0);
    EXPECT_EQ(out[7], 0.0);

    ASSERT_EQ(cumsum(out, in, 4), 0);
    EXPECT_EQ(out[3], 14.0);
    // integ writes n + 1 values, the start value first and then the running sums: 10, 11, 13, 17
    // for three inputs. The output needs that extra element.
    ASSERT_EQ(integ(out, in, 10.0, 3), 0);
    EXPECT_EQ(out[0], 10.0);
    EXPECT_EQ(out[1], 11.0);
    EXPECT_EQ(out[3], 17.0);
    // Input and output are the same array, with a fourth element for the extra result. Each input
    // has to be read before the shifted output lands on it; the full result is 0, 1, 3, 6.
    double alias[4] = {1, 2, 3, 0};
    ASSERT_EQ(integ(alias, alias, 0.0, 3), 0);
    EXPECT_EQ(alias[3], 6.0);

    // The expected values are those of adding 0.5 and then truncating towards zero: 2.5 gives 3,
    // -0.7 becomes -0.2 and gives 0, and -1.5 becomes -1.0 and gives -1.
    double r[5] = {0.49, 0.5, 2.5, -0.7, -1.5};
    fpcint ri[5];
    ASSERT_EQ(roundv(ri, r, 5), 0);
    const fpcint want[5] = {0, 1, 3, 0, -1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ri[i], want[i]);
}

TEST(VectorBasics, FlipsAndEquality)
{
    double v[5] = {0.1, 0.2, 0.3, 0.4, 0.5}, out[5];
    ASSERT_EQ(flip(out, v, 5), 0);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[4], 0.1);
    // Reverses and complements in one go: apart from the middle, element i becomes 1 minus the old
    // element n - 1 - i. It changes v, so the plain flip above has to run first.
    ASSERT_EQ(flipcompip(v, 5), 0);
    EXPECT_EQ(v[0], 1.0 - 0.5);
    EXPECT_EQ(v[1], 1.0 - 0.4);
    EXPECT_EQ(v[2], 0.3); // the middle element keeps its value
    EXPECT_EQ(v[4], 1.0 - 0.1);
    ASSERT_EQ(flipip(out, 5), 0);
    EXPECT_EQ(out[0], 0.1);

    double a[2] = {1.0, 2.0}, b[2] = {1.0, 2.0};
    // 1 means equal and 0 different, but a bad count returns 2, so the result is not a plain truth
    // value.
    EXPECT_EQ(equal(a, b, 2), 1);
    b[1] = nextafter(2.0, 3.0); // 2^-51 away: beyond 2^-52
    EXPECT_EQ(equal(a, b, 2), 0);
}

TEST(VectorBasics, MonotoneipFormulaAndRefusal)
{
    double x[4] = {0, 1, 2, 3};
    double y[4] = {1, 0.5, 2.5, 3};
    const double k = 0.5;
    double b = 3.0 / 3.5, c = 1.0 * k / (3.0 + k - 1.0);
    ASSERT_EQ(monotoneip(x, y, 4, k), 0);
    EXPECT_EQ(y[0], 1.0);
    EXPECT_EQ(y[3], 3.0);
    // The original samples 0.5 and 2.5 are written out because y has already been overwritten by
    // the call.
    EXPECT_DOUBLE_EQ(y[1], c + b * (k * 1.0 + 0.5));
    EXPECT_DOUBLE_EQ(y[2], c + b * (k * 2.0 + 2.5));

    double down[3] = {2, 1, 0.5};
    double zero[3] = {0, 1, 0};
    // Refusal is reported as 1 here. The three cases are a last value below the first, a last
    // value equal to the first, and a single point.
    EXPECT_EQ(monotoneip(x, down, 3, k), 1);
    EXPECT_EQ(down[1], 1.0);
    EXPECT_EQ(monotoneip(x, zero, 3, k), 1);
    EXPECT_EQ(monotoneip(x, y, 1, k), 1);
}

// The return code gives the direction, 1 for ascending and 0 for descending, and is no error code.
// An index of -1 or n - 1 means that x lies outside. Inside, i and i + 1 enclose x, and a hit on
// an inner value goes to the lower interval when ascending (3.0 gives 1) but to the value's own
// index when descending (3.0 gives 2). A hit on the last value gives n - 2, so that i + 1 stays
// valid.
TEST(VectorSearch, BsearchvTable)
{
    const double up[5] = {1, 2, 3, 4, 5};
    const double down[5] = {5, 4, 3, 2, 1};
    struct Case {
        const double *v;
        double x;
        int index;
        short rc;
    } cases[] = {
        {up, 0.5, -1, 1}, {up, 1.0, 0, 1},  {up, 1.5, 0, 1},   {up, 3.0, 1, 1},
        {up, 4.5, 3, 1},  {up, 5.0, 3, 1},  {up, 7.0, 4, 1},   {down, 6.0, -1, 0},
        {down, 5.0, 0, 0}, {down, 3.0, 2, 0}, {down, 2.5, 2, 0}, {down, 1.0, 3, 0},
        {down, 0.5, 4, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value that no case expects, so an index that was not written would show up.
        int i = -99;
        EXPECT_EQ(bsearchv(c.v, 5, c.x, &i), c.rc) << c.x;
        EXPECT_EQ(i, c.index) << (c.v == up ? "up " : "down ") << c.x;
        int j = -99;
        EXPECT_EQ(vec_locate(c.v, 5, c.x, &j), c.rc);
        EXPECT_EQ(j, i);
    }
}

TEST(VectorSearch, LininterpEndsClampingAndExtrapolation)
{
    const double x[4] = {0, 1, 3, 4};
    const double y[4] = {0.3, 2, 6, 1.7};
    // Both end points, a midpoint, one query beyond each end and one inside the first interval,
    // deliberately unsorted.
    const double xq[6] = {0, 4, 2, 5, -1, 0.25};
    double yq[6];
    ASSERT_EQ(lininterp(x, y, 4, xq, yq, 6, 0), 0);
    EXPECT_EQ(yq[0], 0.3); // exactly y[0]
    EXPECT_EQ(yq[1], 1.7); // exactly y[n - 1]
    // 2 lies halfway between the abscissae 1 and 3, so the result is the mean of 2 and 6.
    EXPECT_DOUBLE_EQ(yq[2], 4.0);
    EXPECT_EQ(yq[3], 1.7);
    EXPECT_EQ(yq[4], 0.3);
    EXPECT_DOUBLE_EQ(yq[5], 0.3 + 0.25 * 1.7);

    // A final argument of 1 extends the end segments instead of holding the end values: at x = 5
    // the slope -4.3 leads from 1.7 to -2.6.
    ASSERT_EQ(lininterp(x, y, 4, xq, yq, 6, 1), 0);
    EXPECT_DOUBLE_EQ(yq[3], 1.7 + (1.7 - 6.0)); // line through the last two
    EXPECT_DOUBLE_EQ(yq[4], 0.3 - 1.7);          // line through the first two

    // Descending abscissae: the same function read backward.
    const double xd[4] = {4, 3, 1, 0};
    const double yd[4] = {1.7, 6, 2, 0.3};
    ASSERT_EQ(lininterp(xd, yd, 4, xq, yq, 6, 0), 0);
    EXPECT_EQ(yq[0], 0.3);
    EXPECT_EQ(yq[1], 1.7);
    EXPECT_DOUBLE_EQ(yq[2], 4.0);
    EXPECT_EQ(yq[3], 1.7);
    EXPECT_EQ(yq[4], 0.3);
    ASSERT_EQ(lininterp(xd, yd, 4, xq, yq, 6, 1), 0);
    EXPECT_DOUBLE_EQ(yq[3], 1.7 + (1.7 - 6.0));
    EXPECT_DOUBLE_EQ(yq[4], 0.3 - 1.7);
}

TEST(VectorFilter, NormalisedTapsReproduceARampAndEvenTapsAreRefused)
{
    double ramp[9], out[9];
    for (int i = 0; i < 9; ++i)
        ramp[i] = 2.0 + 3.0 * i;
    const double taps[3] = {1, 2, 1};
    // The final 1 divides the taps by their sum, giving 0.25, 0.5, 0.25. The reflected ends
    // continue the ramp, so even the first sample is reproduced: 0.25 * -1 + 0.5 * 2 + 0.25 * 5 =
    // 2.
    ASSERT_EQ(ffconvvrf(out, ramp, 9, taps, 3, 1), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(out[i], ramp[i]) << i;
    EXPECT_EQ(taps[1], 2.0); // the caller's taps are left alone

    // In place: the input is read whole before it is overwritten.
    double spike[5] = {0, 0, 4, 0, 0};
    ASSERT_EQ(ffconvvrf(spike, spike, 5, taps, 3, 1), 0);
    EXPECT_DOUBLE_EQ(spike[1], 1.0);
    EXPECT_DOUBLE_EQ(spike[2], 2.0);
    EXPECT_DOUBLE_EQ(spike[3], 1.0);

    // Zero ends: the ramp's ends fall towards 0.
    ASSERT_EQ(ffconvv(out, ramp, 9, taps, 3, 1), 0);
    EXPECT_DOUBLE_EQ(out[0], 0.5 * 2.0 + 0.25 * 5.0);
    EXPECT_DOUBLE_EQ(out[4], ramp[4]);

    const double four[4] = {1, 1, 1, 1};
    EXPECT_EQ(ffconvvrf(out, ramp, 9, four, 4, 0), 4);
    EXPECT_EQ(ffconvv(out, ramp, 9, four, 4, 0), 4);

    // Fewer samples than the filter reaches stay within the signal.
    const double wide[7] = {1, 1, 1, 1, 1, 1, 1};
    // Seven taps reach three samples to each side, more than two samples can supply by reflection.
    // Only finite results are asked for, not particular values.
    double two[2] = {1.0, 3.0}, twoOut[2];
    ASSERT_EQ(ffconvvrf(twoOut, two, 2, wide, 7, 1), 0);
    EXPECT_TRUE(std::isfinite(twoOut[0]) && std::isfinite(twoOut[1]));
}

TEST(VectorFilter, Smooth256KeepsEndsAndSmoothsSpikes)
{
    unsigned char t[256];
    for (int i = 0; i < 256; ++i)
        t[i] = (unsigned char)i;
    ASSERT_EQ(smooth256(t, 256), 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t[i], i); // a ramp is its own smoothing

    for (int i = 0; i < 256; ++i)
        t[i] = 100;
    t[0] = 7;
    t[255] = 250;
    // A spike of 100 above the level, worked through both passes: the peak becomes 100 + 600 / 16
    // = 137.5 and rounds to 138, its neighbours become 125, and the next ones 106.25, which rounds
    // to 106. Three places away nothing changes.
    t[128] = 200;
    ASSERT_EQ(smooth256(t, 256), 0);
    EXPECT_EQ(t[0], 7);
    EXPECT_EQ(t[255], 250);
    // Two passes of (1, 2, 1) / 4 spread the spike as (1, 4, 6, 4, 1) / 16.
    EXPECT_EQ(t[128], 138);
    EXPECT_EQ(t[127], 125);
    EXPECT_EQ(t[126], 106);
    EXPECT_EQ(t[125], 100);

    // Despite the length argument, the lengths 0 and 257 are refused, as is a null table, with -1
    // and not the 2 used elsewhere.
    EXPECT_EQ(smooth256(t, 0), -1);
    EXPECT_EQ(smooth256(t, 257), -1);
    EXPECT_EQ(smooth256(nullptr, 256), -1);
}

namespace {

// Independent natural cubic spline in double precision: the standard
// tridiagonal system in h[i-1], 2 (h[i-1] + h[i]), h[i] solved with the
// Thomas algorithm, evaluated in the Hermite-like form.
struct RefSpline {
    // m holds the second derivatives at the knots. Its first and last entries stay 0, which is the
    // natural end condition; with fewer than three knots all are 0 and evaluation reduces to a
    // straight line. The abscissae must increase strictly, since their differences are divisors.
    std::vector<double> x, y, m;
    RefSpline(const std::vector<double> &xs, const std::vector<double> &ys) : x(xs), y(ys)
    {
        int n = (int)x.size();
        m.assign(n, 0.0);
        if (n < 3)
            return;
        std::vector<double> a(n), b(n), c(n), d(n);
        for (int i = 1; i < n - 1; ++i) {
            double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
            a[i] = h0;
            b[i] = 2.0 * (h0 + h1);
            c[i] = h1;
            d[i] = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        }
        // Elimination starts at row 2, because the a term of row 1 multiplies m[0], which is 0.
        for (int i = 2; i < n - 1; ++i) {
            double w = a[i] / b[i - 1];
            b[i] -= w * c[i - 1];
            d[i] -= w * d[i - 1];
        }
        m[n - 2] = d[n - 2] / b[n - 2];
        // Runs downwards because each m[i] needs m[i + 1]. For three knots the loop is empty and
        // m[1] comes from the line above.
        for (int i = n - 3; i >= 1; --i)
            m[i] = (d[i] - c[i] * m[i + 1]) / b[i];
    }
    double operator()(double t) const
    {
        int n = (int)x.size();
        int i = 0;
        // Stops at n - 2 at the latest, so x[i + 1] exists. Arguments beyond either end are
        // evaluated with the cubic of the end interval.
        while (i < n - 2 && t > x[i + 1])
            ++i;
        double h = x[i + 1] - x[i];
        // The weights add up to 1. At a knot one is 1 and the other 0, both cubic terms vanish and
        // the knot's y comes back.
        double A = (x[i + 1] - t) / h, B = (t - x[i]) / h;
        return A * y[i] + B * y[i + 1] +
               ((A * A * A - A) * m[i] + (B * B * B - B) * m[i + 1]) * h * h / 6.0;
    }
};

} // namespace

TEST(VectorSpline, AgreesWithAnIndependentNaturalSpline)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0.02, 0.3), val(-1.0, 1.0);
    for (int n : {3, 4, 5, 8, 17, 40}) {
        std::vector<double> xd(n), yd(n);
        double xv = 0.0;
        for (int i = 0; i < n; ++i) {
            // Knots are rounded to float before the double reference sees them, so both splines
            // interpolate identical data. Steps of at least 0.02 keep them strictly increasing
            // after rounding.
            xd[i] = (float)xv;
            yd[i] = (float)val(rng);
            xv += step(rng);
        }
        std::vector<float> x(xd.begin(), xd.end()), y(yd.begin(), yd.end());
        std::vector<float> diag(n), h(n), s(n), rhs(n);
        // Evaluation below needs only h and s from this call; diag and rhs are buffers the caller
        // has to provide.
        splinecoeffs(n, x.data(), y.data(), diag.data(), h.data(), s.data(), rhs.data());
        EXPECT_EQ(s[0], 0.0f);
        EXPECT_EQ(s[n - 1], 0.0f);
        RefSpline ref(xd, yd);
        double worst = 0.0;
        for (int k = -20; k <= 420; ++k) { // includes a little extrapolation
            // k from -20 to 420 over 400 covers the range plus 5 percent beyond each end.
            double t = xd[0] + (xd[n - 1] - xd[0]) * k / 400.0;
            double got = splineinterp(n, x.data(), y.data(), h.data(), s.data(), (float)t);
            worst = std::max(worst, fabs(got - ref((float)t)));
        }
        EXPECT_LT(worst, 1e-5) << "n=" << n;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(splineinterp(n, x.data(), y.data(), h.data(), s.data(), x[i]), y[i], 1e-6);
    }
}

TEST(VectorSpline, TwoPointsGiveLinearInterpolation)
{
    const float x[2] = {1.0f, 3.0f}, y[2] = {2.0f, -2.0f};
    // The 9s show that splinecoeffs itself clears s, even when there is no inner knot to solve
    // for.
    float diag[2], h[2], s[2] = {9.0f, 9.0f}, rhs[2];
    splinecoeffs(2, x, y, diag, h, s, rhs);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_FLOAT_EQ(splineinterp(2, x, y, h, s, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(splineinterp(2, x, y, h, s, 1.5f), 1.0f);
    EXPECT_FLOAT_EQ(splineinterp(2, x, y, h, s, 4.0f), -4.0f);
}

TEST(VectorSpline, SlopesFormMatchesNaturalAndReproducesACubic)
{
    const int n = 6;
    std::vector<float> x0 = {0.0f, 0.5f, 1.25f, 2.0f, 2.5f, 3.5f};
    std::vector<float> y0(n), diag(n), h(n), s(n), rhs(n);
    for (int i = 0; i < n; ++i)
        y0[i] = sinf(x0[i]);
    splinecoeffs(n, x0.data(), y0.data(), diag.data(), h.data(), s.data(), rhs.data());

    // One-based copies for the slope form.
    std::vector<float> x1(n + 1), y1(n + 1), s1(n + 1);
    for (int i = 0; i < n; ++i) {
        x1[i + 1] = x0[i];
        y1[i + 1] = y0[i];
    }
    // End slopes of 1e31 act as a marker for the natural end condition, which is why the result
    // must agree with s from splinecoeffs.
    ASSERT_EQ(splineslopes(x1.data(), y1.data(), n, 1e31f, 1e31f, s1.data()), 0);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(s1[i + 1], s[i], 1e-5);
    float v;
    ASSERT_EQ(splineinterp1(x1.data(), y1.data(), s1.data(), n, 1.7f, &v), 0);
    EXPECT_NEAR(v, splineinterp(n, x0.data(), y0.data(), h.data(), s.data(), 1.7f), 1e-6);

    // With the true end slopes a cubic is reproduced.
    auto cubic = [](float t) { return 0.5f * t * t * t - t * t + 2.0f; };
    for (int i = 0; i < n; ++i)
        y1[i + 1] = cubic(x1[i + 1]);
    // The derivative of the cubic is 1.5 t^2 - 2 t, which gives 0 at the first knot and 11.375 at
    // the last, 3.5.
    float d0 = 0.0f, dn = 1.5f * 3.5f * 3.5f - 2.0f * 3.5f;
    ASSERT_EQ(splineslopes(x1.data(), y1.data(), n, d0, dn, s1.data()), 0);
    for (float t : {0.2f, 1.0f, 2.2f, 3.3f}) {
        ASSERT_EQ(splineinterp1(x1.data(), y1.data(), s1.data(), n, t, &v), 0);
        EXPECT_NEAR(v, cubic(t), 1e-5) << t;
    }
    EXPECT_FLOAT_EQ(splinecubic(2.0f), 6.0f);
}

TEST(VectorPrint, PrintVecAndPrintvTexts)
{
    const double v[3] = {1.5, -2, 0.25};
    LogLevel level(5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrintVec(5, v, 3), 0);
    // An empty vector returns 2 but still prints its heading, with -1 as the last index.
    EXPECT_EQ(PrintVec(5, v, 0), 2);
    EXPECT_EQ(printv(v, 2, "lbl", 1), 0);
    EXPECT_EQ(PrintVec(6, v, 3), 0); // above the channel's level: nothing
    std::string err = testing::internal::GetCapturedStderr();
    // The prefix is repeated for each piece written, including the closing newline, so it also
    // stands between the values. The call at level 6 contributes nothing although it returned 0.
    EXPECT_EQ(err, "<VEC> PrintVec: %  from index 0 to index 2\n"
                   "<VEC> 1.500000 <VEC> -2.000000 <VEC> 0.250000 <VEC> \n"
                   "<VEC> PrintVec: %  from index 0 to index -1\n"
                   "<VEC> printv: %  from index 0 to index 1\n"
                   "<VEC> printv: BEGIN VECTOR: lbl\n"
                   "<VEC> 1.500000\n<VEC> -2.000000\n<VEC> \n"
                   "<VEC> printv: END VECTOR: lbl\n");
}
