/*
 * Provides numeric routines over plain arrays: element-wise arithmetic, order statistics, table
 * search, linear interpolation, FIR filtering and cubic splines. Most routines write through an
 * output pointer and return a status, with 0 for success and 2 for a bad length, but some return a
 * value or a flag instead. Work buffers for filtering and order statistics come from the zeroing
 * allocators and go back through freemem on each exit path. Linear interpolation rests on the
 * binary search, which also handles descending tables. Splines come in two families, one indexed
 * from 0 and one from 1; in both, second derivatives must be computed before a curve is evaluated.
 */
#include "engine/vectors/vectors.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

BRAIN_LOG_CHANNEL(vec, "VEC", 0)

namespace {

// Counters that only feed the trace messages.
std::atomic<int> doublesAllocated{0};
std::atomic<int> charsAllocated{0};
std::atomic<int> vectorsFreed{0};
std::atomic<int> integersAllocated{0};

const int kTraceLevel = 7;

// Logs and yields code 2 in one expression, so a caller can reject a length with a single return
// statement.
inline short sizeError(const char *routine)
{
    vec_LogPrint(1, "%s: vector size error\n", routine);
    return 2;
}

// n + 1 zeroed elements of the given size, or NULL (also for a negative n
// or a byte count that does not fit the allocator).
void *zeroedVector(int n, size_t elementSize)
{
    // The sign test has to precede the cast: -1 converted to size_t and increased by one wraps to
    // 0, which would turn a bad length into a zero-sized request.
    if (n < 0)
        return NULL;
    // Widening before the addition keeps the largest int from overflowing. The spare element makes
    // index n valid, which suits the arrays indexed from 1 and the n + 1 results of integ.
    size_t count = (size_t)n + 1;
    return calloc(count, elementSize);
}

} // namespace

// The caller owns the block and releases it with freemem. Since n = 0 still yields one element, a
// NULL result means failure and not an empty vector.
fpcreal *fgetmem(int n)
{
    void *p = zeroedVector(n, sizeof(fpcreal));
    if (p == NULL) {
        // Unsigned multiplication wraps for a negative or very large n, where a signed product
        // would be undefined. The figure is for the message and leaves out the spare element.
        vec_LogPrint(1, "fgetmem: can't malloc %d bytes\n", (int)((unsigned)n * 8u));
        return NULL;
    }
    // fetch_add returns the count before the increment, so the first block is traced as number 0.
    vec_LogPrint(kTraceLevel, "fgetmem: %d %p allocating fpcreal memory\n",
                 doublesAllocated.fetch_add(1), p);
    return (fpcreal *)p;
}

fpcint *igetmem(int n)
{
    void *p = zeroedVector(n, sizeof(fpcint));
    if (p == NULL) {
        vec_LogPrint(1, "igetmem: can't malloc %d bytes\n", (int)((unsigned)n * 4u));
        return NULL;
    }
    vec_LogPrint(kTraceLevel, "igetmem: %d %p allocating fpcint memory\n",
                 integersAllocated.fetch_add(1), p);
    return (fpcint *)p;
}

fpchar *getmem(int n)
{
    void *p = zeroedVector(n, sizeof(fpchar));
    if (p == NULL) {
        vec_LogPrint(1, "getmem: can't malloc %d bytes\n", n);
        return NULL;
    }
    vec_LogPrint(kTraceLevel, "getmem: %d %p allocating fpchar memory\n",
                 charsAllocated.fetch_add(1), p);
    return (fpchar *)p;
}

// NULL is accepted and reported as success, which lets cleanup code in firFilter and smooth256
// release buffers that were never allocated.
short freemem(void *v)
{
    if (v == NULL) {
        vec_LogPrint(kTraceLevel, "freemem: tried to free NULL ptr\n");
        return 0;
    }
    vec_LogPrint(kTraceLevel, "freemem: %d %p freeing memory\n", vectorsFreed.fetch_add(1), v);
    free(v);
    return 0;
}

// The element-wise loops below take four elements per step and finish with
// a remainder loop; every element is computed by the same expression as in
// a plain loop, and sums are accumulated strictly in index order.

short add(fpcreal *out, const fpcreal *a, const fpcreal *b, int n)
{
    // Returns the same code as sizeError but writes no log line.
    if (n < 1)
        return 2;
    int i = 0;
    // out may be the same array as a or b, because each index is read before it is written. An
    // overlap shifted upwards by one would feed earlier results back in as input.
    for (; i + 4 <= n; i += 4) {
        out[i] = a[i] + b[i];
        out[i + 1] = a[i + 1] + b[i + 1];
        out[i + 2] = a[i + 2] + b[i + 2];
        out[i + 3] = a[i + 3] + b[i + 3];
    }
    for (; i < n; ++i)
        out[i] = a[i] + b[i];
    return 0;
}

short sub(fpcreal *out, const fpcreal *a, const fpcreal *b, int n)
{
    if (n < 1)
        return sizeError("sub");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = a[i] - b[i];
        out[i + 1] = a[i + 1] - b[i + 1];
        out[i + 2] = a[i + 2] - b[i + 2];
        out[i + 3] = a[i + 3] - b[i + 3];
    }
    for (; i < n; ++i)
        out[i] = a[i] - b[i];
    return 0;
}

short mul(fpcreal *out, const fpcreal *a, const fpcreal *b, int n)
{
    if (n < 1)
        return sizeError("mul");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = a[i] * b[i];
        out[i + 1] = a[i + 1] * b[i + 1];
        out[i + 2] = a[i + 2] * b[i + 2];
        out[i + 3] = a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        out[i] = a[i] * b[i];
    return 0;
}

short mulcip(fpcreal *v, fpcreal k, int n)
{
    if (n < 1)
        return sizeError("mulcip");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        v[i] = k * v[i];
        v[i + 1] = k * v[i + 1];
        v[i + 2] = k * v[i + 2];
        v[i + 3] = k * v[i + 3];
    }
    for (; i < n; ++i)
        v[i] = k * v[i];
    return 0;
}

short fabsvip(fpcreal *v, int n)
{
    if (n < 1)
        return sizeError("fabsvip");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        v[i] = fabs(v[i]);
        v[i + 1] = fabs(v[i + 1]);
        v[i + 2] = fabs(v[i + 2]);
        v[i + 3] = fabs(v[i + 3]);
    }
    for (; i < n; ++i)
        v[i] = fabs(v[i]);
    return 0;
}

short gen(fpcreal *v, fpcreal value, int n)
{
    if (n < 1)
        return sizeError("gen");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        v[i] = value;
        v[i + 1] = value;
        v[i + 2] = value;
        v[i + 3] = value;
    }
    for (; i < n; ++i)
        v[i] = value;
    return 0;
}

// Copies upwards from index 0, so an out that starts inside in at a higher address would read
// elements already overwritten.
short ffcopyv(fpcreal *out, const fpcreal *in, int n)
{
    if (n < 1)
        return sizeError("ffcopyv");
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = in[i];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i + 2];
        out[i + 3] = in[i + 3];
    }
    for (; i < n; ++i)
        out[i] = in[i];
    return 0;
}

short flip(fpcreal *out, const fpcreal *in, int n)
{
    if (n < 1)
        return sizeError("flip");
    // Reversing through the forward loop in place would destroy values still to be read: {1, 2, 3}
    // would become {3, 2, 3}. Only identical pointers are detected, so a partial overlap must be
    // avoided by the caller.
    if (out == in)
        return flipip(out, n);
    for (int i = 0; i < n; ++i)
        out[i] = in[n - 1 - i];
    return 0;
}

short flipip(fpcreal *v, int n)
{
    if (n < 1)
        return sizeError("flipip");
    // The indices meet in the middle, so with an odd length the centre element stays where it is.
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        fpcreal t = v[i];
        v[i] = v[j];
        v[j] = t;
    }
    return 0;
}

// Each swapped pair is complemented as it crosses over, so {0.1, 0.4} becomes {0.6, 0.9}. The
// length is not checked: n below 1 runs no step and still returns 0.
short flipcompip(fpcreal *v, int n)
{
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        fpcreal t = v[i];
        v[i] = 1.0 - v[j];
        v[j] = 1.0 - t;
    }
    return 0;
}

short sum(fpcreal *out, const fpcreal *v, int n)
{
    if (n < 1)
        return sizeError("sum");
    fpcreal s = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s += v[i];
        s += v[i + 1];
        s += v[i + 2];
        s += v[i + 3];
    }
    for (; i < n; ++i)
        s += v[i];
    *out = s;
    return 0;
}

short norm2(fpcreal *out, const fpcreal *v, int n)
{
    if (n < 1)
        return sizeError("norm2");
    fpcreal s = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s += v[i] * v[i];
        s += v[i + 1] * v[i + 1];
        s += v[i + 2] * v[i + 2];
        s += v[i + 3] * v[i + 3];
    }
    for (; i < n; ++i)
        s += v[i] * v[i];
    *out = sqrt(s);
    return 0;
}

// Works in place, because in[i] is read before out[i] replaces it and earlier inputs are not
// needed again.
short cumsum(fpcreal *out, const fpcreal *in, int n)
{
    if (n < 1)
        return sizeError("cumsum");
    out[0] = in[0];
    for (int i = 1; i < n; ++i)
        out[i] = out[i - 1] + in[i];
    return 0;
}

// Writes n + 1 values, so out needs one element more than in. With in = {1, 2, 3} and x0 = 10 the
// result is {10, 11, 13, 16}; diff over those four values gives the input back.
short integ(fpcreal *out, const fpcreal *in, fpcreal x0, int n)
{
    if (n < 1)
        return sizeError("integ");
    // Accumulate in a local so that out may alias in.
    fpcreal s = x0;
    fpcreal next = in[0];
    out[0] = x0;
    for (int i = 1; i <= n; ++i) {
        fpcreal cur = next;
        // The next input is fetched before out[i] is stored, since that store destroys in[i] when
        // the arrays coincide. The test stops the last step from reading in[n].
        if (i < n)
            next = in[i];
        s += cur;
        out[i] = s;
    }
    return 0;
}

// Produces n - 1 values and leaves out[n - 1] alone. In-place use works because in[i] is not
// needed after out[i] is written.
short diff(fpcreal *out, const fpcreal *in, int n)
{
    if (n < 2)
        return sizeError("diff");
    for (int i = 0; i < n - 1; ++i)
        out[i] = in[i + 1] - in[i];
    return 0;
}

// Takes the plain difference across four positions, without dividing by the spacing. For n = 7
// only indices 2 and 3 are computed, and the two leading and three trailing entries are set to
// zero. out must not overlap in, because in[i - 2] is read after out[i - 2] has been written.
short diff5(fpcreal *out, const fpcreal *in, int n)
{
    if (n < 7)
        return sizeError("diff5");
    out[0] = 0.0;
    out[1] = 0.0;
    for (int i = 2; i <= n - 4; ++i)
        out[i] = in[i + 2] - in[i - 2];
    out[n - 3] = 0.0;
    out[n - 2] = 0.0;
    out[n - 1] = 0.0;
    return 0;
}

// Gives 1 for equal and 0 for different, but 2 for a bad length, so callers must compare with 1
// and not merely test for nonzero.
short equal(const fpcreal *a, const fpcreal *b, int n)
{
    if (n < 1)
        return sizeError("equal");
    const fpcreal eps = 2.220446049250313e-16;
    for (int i = 0; i < n; ++i) {
        // The tolerance is absolute, not scaled to the values. Writing the test as a negated <=
        // makes a NaN difference count as unequal, where a plain > would let it pass.
        if (!(fabs(a[i] - b[i]) <= eps))
            return 0;
    }
    return 1;
}

// A NaN after the first element fails both comparisons and is skipped, while a NaN in v[0] stays
// as both results.
short maxmin(fpcreal *outMax, fpcreal *outMin, const fpcreal *v, int n)
{
    if (n < 1)
        return sizeError("maxmin");
    fpcreal mx = v[0], mn = v[0];
    for (int i = 1; i < n; ++i) {
        if (v[i] > mx)
            mx = v[i];
        if (v[i] < mn)
            mn = v[i];
    }
    *outMax = mx;
    *outMin = mn;
    return 0;
}

short maxind(fpcreal *outMax, fpcint *outIndex, const fpcreal *v, int n)
{
    if (n < 1)
        return sizeError("maxind");
    fpcreal mx = v[0];
    fpcint at = 0;
    for (int i = 1; i < n; ++i) {
        // The strict comparison keeps the first of several equal maxima: {1, 5, 5} reports index
        // 1.
        if (v[i] > mx) {
            mx = v[i];
            at = i;
        }
    }
    *outMax = mx;
    *outIndex = at;
    return 0;
}

// k counts from 0 in ascending order, so {7, 3, 5} with k = 1 gives 5. The whole of v is left
// sorted, and the running time grows with the square of n.
short ordstatip(fpcreal *out, fpcreal *v, int n, int k)
{
    if (n < 1 || k < 0 || k >= n)
        return sizeError("ordstatip");
    // Selection sort: each step takes the first smallest remaining element.
    for (int i = 0; i < n - 1; ++i) {
        int m = i;
        for (int j = i + 1; j < n; ++j) {
            if (v[j] < v[m])
                m = j;
        }
        if (m != i) {
            fpcreal t = v[i];
            v[i] = v[m];
            v[m] = t;
        }
    }
    *out = v[k];
    return 0;
}

// Sorts a private copy so that the caller's vector keeps its order. Returns -1 if the copy cannot
// be allocated.
short ordstat(fpcreal *out, const fpcreal *v, int n, int k)
{
    if (n < 1 || k < 0 || k >= n)
        return sizeError("ordstat");
    fpcreal *copy = fgetmem(n);
    if (copy == NULL)
        return -1;
    memcpy(copy, v, (size_t)n * sizeof(fpcreal));
    short rc = ordstatip(out, copy, n, k);
    freemem(copy);
    return rc;
}

short roundv(fpcint *out, const fpcreal *v, int n)
{
    if (n < 1)
        return sizeError("roundv");
    // The cast truncates toward zero after the half is added, so 2.5 becomes 3 and -2.5 becomes
    // -2.
    for (int i = 0; i < n; ++i)
        out[i] = (fpcint)(v[i] + 0.5);
    return 0;
}

short linspace(fpcreal *v, fpcreal a, fpcreal b, int n)
{
    if (n < 2)
        return sizeError("linspace");
    fpcreal step = (b - a) / (fpcreal)(n - 1);
    // Each point is computed from its index and not by repeated addition, so rounding errors do
    // not build up. From 0 to 1 with n = 5 the step is 0.25.
    for (int i = 0; i < n - 1; ++i)
        v[i] = a + (fpcreal)i * step;
    // Stored directly so that the end point is exactly b, whatever rounding the step carries.
    v[n - 1] = b;
    return 0;
}

short scaleip(fpcreal *v, int n, fpcreal lo, fpcreal hi)
{
    if (n < 1)
        return sizeError("scaleip");
    fpcreal mx, mn;
    maxmin(&mx, &mn, v, n);
    // A constant vector has no range to stretch and would divide by zero below. It is left
    // unchanged and code 3 is returned.
    if (mx == mn) {
        vec_LogPrint(1, "scaleip: vector scale error\n");
        return 3;
    }
    // Maps the minimum to lo and the maximum to hi. For {2, 4, 6} scaled to 0..1 the factor is
    // 0.25 and the result is {0, 0.5, 1}.
    fpcreal f = (hi - lo) / (mx - mn);
    for (int i = 0; i < n; ++i)
        v[i] = (v[i] - mn) * f + lo;
    return 0;
}

// Blends the interior of y with the line k * x and leaves both end values as they are. With x =
// {0, 0.5, 1}, y = {0, 0.2, 1} and k = 1, b is 0.5 and c is 0, so the middle value becomes 0.5 *
// (0.5 + 0.2) = 0.35. Rejected input returns 1 before y is touched.
short monotoneip(const fpcreal *x, fpcreal *y, int n, fpcreal k)
{
    fpcreal y0 = n >= 1 ? y[0] : 0.0;
    fpcreal y1 = n >= 1 ? y[n - 1] : 0.0;
    if (n < 2 || y1 == 0.0 || y1 < y0) {
        vec_LogPrint(1, "monotoneip: error: y0=%f, y1=%f, num=%d\n", y0, y1, n);
        return 1;
    }
    fpcreal b = y1 / (y1 + k);
    fpcreal c = y0 * k / (y1 + k - y0);
    for (int i = 1; i <= n - 2; ++i)
        y[i] = c + b * (k * x[i] + y[i]);
    return 0;
}

// The return value is the table's direction, 1 for ascending and 0 for descending or empty, not a
// status. The index goes to outIndex, which may be NULL: -1 means before the first entry and n - 1
// means past the last. v must be sorted in one direction; equal end values count as descending.
short bsearchv(const fpcreal *v, int n, fpcreal x, int *outIndex)
{
    if (n < 1) {
        if (outIndex != NULL)
            *outIndex = -1;
        return 0;
    }
    // Both bounds start outside the table, and mid lies strictly between them, so neither is ever
    // read. When ascending, entries up to lo are below x and entries from hi on are not. For {10,
    // 20, 30} and x = 20, mid = 1 moves hi to 1, then mid = 0 moves lo to 0, so an exact hit
    // yields the interval ending at that entry.
    int lo = -1, hi = n;
    short ascending = v[0] < v[n - 1] ? 1 : 0;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        bool left = ascending ? (v[mid] < x) : (v[mid] >= x);
        if (left)
            lo = mid;
        else
            hi = mid;
    }
    // A hit on the smallest entry would otherwise fall outside the intervals: -1 when ascending, n
    // - 1 when descending. It is moved into the adjoining interval, the first or the last.
    if (ascending) {
        if (x == v[0])
            lo = 0;
    } else if (x == v[n - 1]) {
        lo = n - 2;
    }
    if (outIndex != NULL)
        *outIndex = lo;
    return ascending;
}

short vec_locate(const fpcreal *v, int n, fpcreal x, int *outIndex)
{
    return bsearchv(v, n, x, outIndex);
}

namespace {

inline fpcreal segment(const fpcreal *x, const fpcreal *y, int i, fpcreal xq)
{
    // A repeated x value gives zero width; returning the left y avoids the division. For a query
    // outside the interval t leaves 0..1, which continues the straight line.
    fpcreal w = x[i + 1] - x[i];
    if (w == 0.0)
        return y[i];
    fpcreal t = (xq - x[i]) / w;
    return y[i] * (1.0 - t) + y[i + 1] * t;
}

} // namespace

// Outside the table the result is held at the nearest end value, or continued along the end
// segment if extrapolate is nonzero. With x = {0, 10}, y = {0, 100} and xq = 15 the search gives
// index 1, so the answer is 100 when held and 150 when extrapolated. An empty table gives 0 and a
// single point is a constant.
fpcreal interp1(const fpcreal *x, const fpcreal *y, int n, fpcreal xq, int extrapolate)
{
    if (n < 1)
        return 0.0;
    if (n < 2)
        return y[0];
    int i;
    bsearchv(x, n, xq, &i);
    if (i < 0)
        return extrapolate ? segment(x, y, 0, xq) : y[0];
    if (i >= n - 1)
        return extrapolate ? segment(x, y, n - 2, xq) : y[n - 1];
    return segment(x, y, i, xq);
}

// Each query runs its own search, so xq needs no particular order. At least two queries are
// required as well as two table points.
short lininterp(const fpcreal *x, const fpcreal *y, int n, const fpcreal *xq, fpcreal *yq,
                int m, int extrapolate)
{
    if (n < 2 || m < 2)
        return sizeError("lininterp");
    for (int j = 0; j < m; ++j)
        yq[j] = interp1(x, y, n, xq[j], extrapolate);
    return 0;
}

short PrintVec(int level, const fpcreal *v, int n)
{
    // The header is logged before the length test, so an empty vector still leaves a trace. The
    // percent sign is passed as an argument because a bare one in the format would start a
    // conversion.
    vec_LogPrint(level, "PrintVec: %c  from index 0 to index %d\n", '%', n - 1);
    if (n < 1)
        return 2;
    for (int i = 0; i < n; ++i)
        vec_LogPrint(level, "%f ", v[i]);
    vec_LogPrint(level, "\n");
    return 0;
}

short printv(const fpcreal *v, int n, const char *label, int onePerLine)
{
    if (n < 1)
        return sizeError("printv");
    const char *name = label != NULL ? label : "";
    vec_LogPrint(5, "printv: %c  from index 0 to index %d\n", '%', n - 1);
    vec_LogPrint(5, "printv: BEGIN VECTOR: %s\n", name);
    for (int i = 0; i < n; ++i)
        vec_LogPrint(5, onePerLine == 1 ? "%f\n" : "%f ", v[i]);
    vec_LogPrint(5, "\n");
    vec_LogPrint(5, "printv: END VECTOR: %s\n", name);
    return 0;
}

short printvn(const fpcreal *v, int n, const char *label, int perLine)
{
    if (n < 1)
        return sizeError("printvn");
    const char *name = label != NULL ? label : "";
    vec_LogPrint(5, "printvn: %c  from index 0 to index %d\n", '%', n - 1);
    vec_LogPrint(5, "printvn: BEGIN VECTOR: %s\n", name);
    for (int i = 0; i < n; ++i) {
        // With perLine = 3 the line breaks after indices 2, 5 and so on; zero or a negative value
        // keeps everything on one line and avoids the modulo by zero.
        bool breakAfter = perLine > 0 && (i + 1) % perLine == 0;
        vec_LogPrint(5, breakAfter ? "%f\n" : "%f ", v[i]);
    }
    vec_LogPrint(5, "\n");
    vec_LogPrint(5, "printvn: END VECTOR: %s\n", name);
    return 0;
}

namespace {

// Signal value at index j (possibly outside 0..n-1). With reflection the
// signal is extended by point reflection at both ends; a reflected index
// that would itself fall outside the signal (fewer samples than the filter
// reaches) is held at the far end, so nothing outside the signal is read.
inline fpcreal extended(const fpcreal *in, int n, long j, bool reflect)
{
    if (j >= 0 && j < n)
        return in[j];
    if (!reflect)
        return 0.0;
    if (j < 0) {
        long m = -j;
        if (m > n - 1)
            m = n - 1;
        // Reflecting through the end point continues the local slope: for {1, 2, 4}, index -1
        // gives 2 * 1 - 2 = 0 and index 3 gives 2 * 4 - 2 = 6.
        return 2.0 * in[0] - in[m];
    }
    long m = j - (n - 1);
    if (m > n - 1)
        m = n - 1;
    return 2.0 * in[n - 1] - in[n - 1 - m];
}

// Convolves in with t taps centred on each sample, so h[0] meets the latest sample and h[t - 1]
// the earliest. Returns 2 for a bad length, 4 for an even tap count and -1 when memory runs out.
// Unless normalise is 1 the taps are read directly while out is being written, so the two must not
// overlap.
short firFilter(const char *name, const char *label, bool reflect, fpcreal *out,
                const fpcreal *in, int n, const fpcreal *taps, int t, int normalise)
{
    if (n < 1 || t < 1) {
        vec_LogPrint(1, "%s: vector size error\n", name);
        return 2;
    }
    if (t % 2 == 0) {
        vec_LogPrint(1, "%s: only works with odd number of taps\n", name);
        return 4;
    }
    vec_LogPrint(kTraceLevel, "%s: nums = %d, numh = %d, normh = %d\n", name, n, t, normalise);

    fpcreal *copy = NULL;
    const fpcreal *h = taps;
    if (normalise == 1) {
        copy = fgetmem(t);
        if (copy == NULL)
            return -1;
        // Normalising divides by the sum of absolute values, so taps of mixed sign need not add up
        // to 1 afterwards. The scaled taps go into a copy and the caller's array is untouched.
        fpcreal s = 0.0;
        for (int k = 0; k < t; ++k)
            s += fabs(taps[k]);
        vec_LogPrint(kTraceLevel, "%s: sumval = %lf\n", name, s);
        // With reflection, all-zero taps are divided by 1 and the output is zero instead of NaN.
        if (reflect && s == 0.0)
            s = 1.0;
        for (int k = 0; k < t; ++k)
            copy[k] = taps[k] / s;
        printv(copy, t, label, 0);
        h = copy;
    }

    // The input is read whole before any output is written, so the filter
    // is computed from a private copy when the two overlap.
    fpcreal *src = NULL;
    if (out < in + n && in < out + n) {
        src = fgetmem(n);
        if (src == NULL) {
            freemem(copy);
            return -1;
        }
        memcpy(src, in, (size_t)n * sizeof(fpcreal));
        in = src;
    }

    const int c = (t - 1) / 2;
    for (int j = 0; j < n; ++j) {
        fpcreal acc = 0.0;
        long base = (long)j + c;
        // True when the whole tap window lies within the signal, so samples can be read without
        // the per-index test in extended. With t = 5 and n = 10, c is 2 and the direct path covers
        // j = 2 to 7. Both paths add the products in the same order.
        bool inside = base - (t - 1) >= 0 && base < n;
        int k = 0;
        if (inside) {
            const fpcreal *p = in + base;
            for (; k + 4 <= t; k += 4) {
                acc += h[k] * p[-k];
                acc += h[k + 1] * p[-k - 1];
                acc += h[k + 2] * p[-k - 2];
                acc += h[k + 3] * p[-k - 3];
            }
            for (; k < t; ++k)
                acc += h[k] * p[-k];
        } else {
            for (; k < t; ++k)
                acc += h[k] * extended(in, n, base - k, reflect);
        }
        out[j] = acc;
    }

    freemem(src);
    freemem(copy);
    return 0;
}

} // namespace

short ffconvvrf(fpcreal *out, const fpcreal *in, int n, const fpcreal *taps, int t,
                int normalise)
{
    return firFilter("ffconvvrf", "ffconvrf: normalized filter", true, out, in, n, taps, t,
                     normalise);
}

// Samples beyond the ends count as zero, so the output sags there: {1, 1, 1} with normalised taps
// {1, 2, 1} gives 0.75 at both ends, where ffconvvrf keeps 1.
short ffconvv(fpcreal *out, const fpcreal *in, int n, const fpcreal *taps, int t, int normalise)
{
    return firFilter("ffconvv", "normalized filter", false, out, in, n, taps, t, normalise);
}

// Smooths a byte table in two passes, rounding after each. table must have room for 256 entries
// even when count is smaller, because all 256 are written back. That happens only after both
// passes succeed; on failure the table keeps its contents.
short smooth256(unsigned char *table, int count)
{
    if (table == NULL || count < 1 || count > 256)
        return -1;
    fpcreal *a = fgetmem(256);
    fpcreal *b = fgetmem(256);
    if (a == NULL || b == NULL) {
        freemem(a);
        freemem(b);
        return -1;
    }
    static const fpcreal taps[3] = {1.0, 2.0, 1.0};
    for (int i = 0; i < count; ++i)
        a[i] = (fpcreal)table[i];
    // Normalised, the taps are 0.25, 0.5 and 0.25, so neighbours 10, 20, 40 give 22.5, rounded to
    // 23. Point reflection leaves the end values as they were. Entries of b from count upward are
    // still zero from the allocation, and the second pass reads them.
    short rc = ffconvvrf(b, a, count, taps, 3, 1);
    if (rc == 0) {
        for (int i = 0; i < 256; ++i)
            b[i] = floor(b[i] + 0.5);
        rc = ffconvvrf(a, b, 256, taps, 3, 1);
        if (rc == 0) {
            for (int i = 0; i < 256; ++i) {
                fpcreal r = floor(a[i] + 0.5);
                if (r < 0.0)
                    r = 0.0;
                if (r > 255.0)
                    r = 255.0;
                table[i] = (unsigned char)r;
            }
        }
    }
    freemem(a);
    freemem(b);
    return rc;
}

// Solves for the second derivatives s of a cubic spline whose curvature is zero at both ends. x
// must be strictly increasing, since interval widths are divisors. h and s are the inputs
// splineinterp needs, while diag and rhs are scratch. For x = {0, 1, 2} and y = {0, 1, 0}, diag[1]
// is 4 and rhs[1] is -12, so s[1] = -3.
void splinecoeffs(int n, const float *x, const float *y, float *diag, float *h, float *s,
                  float *rhs)
{
    if (n < 1)
        return;
    if (n < 2) {
        s[0] = 0.0f;
        h[0] = 0.0f;
        return;
    }
    for (int i = 0; i < n - 1; ++i)
        h[i] = x[i + 1] - x[i];
    for (int i = 1; i <= n - 2; ++i) {
        diag[i] = 2.0f * (x[i + 1] - x[i - 1]);
        float up = (y[i + 1] - y[i]) / h[i];
        float down = (y[i] - y[i - 1]) / h[i - 1];
        rhs[i] = 6.0f * (up - down);
    }
    s[0] = 0.0f;
    s[n - 1] = 0.0f;
    // Forward elimination on the symmetric tridiagonal system, using h as the off-diagonal. Row i
    // must be final before it is used to reduce row i + 1; the next loop then solves backwards
    // from the zero end value.
    for (int i = 1; i <= n - 3; ++i) {
        float q = h[i] * rhs[i];
        rhs[i + 1] -= q / diag[i];
        float hh = h[i] * h[i];
        diag[i + 1] -= hh / diag[i];
    }
    for (int i = n - 2; i >= 1; --i) {
        float q = h[i] * s[i + 1];
        s[i] = (rhs[i] - q) / diag[i];
    }
}

// Takes h and s from splinecoeffs for the same points. Here a is the distance from the lower knot
// as a fraction of the interval. With the three points 0, 1, 0 at x = 0, 1, 2 and s[1] = -3, xq =
// 0.5 gives 0.5 from the line plus 0.1875 from the curvature, 0.6875. Queries outside the table
// continue the end cubic.
float splineinterp(int n, const float *x, const float *y, const float *h, const float *s,
                   float xq)
{
    if (n < 1)
        return 0.0f;
    if (n < 2)
        return y[0];
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (xq <= x[mid])
            hi = mid;
        else
            lo = mid;
    }
    float hl = h[lo];
    if (hl == 0.0f)
        return y[lo];
    float a = (xq - x[lo]) / hl;
    float b = 1.0f - a;
    float a3 = a * a * a - a;
    float b3 = b * b * b - b;
    float t1 = a3 * s[lo + 1];
    float t2 = b3 * s[lo];
    float cubic = t1 + t2;
    float h2 = hl * hl;
    float curve = cubic * h2 / 6.0f;
    float lin1 = a * y[lo + 1];
    float oneMinusA = 1.0f - a;
    float lin0 = oneMinusA * y[lo];
    float r = curve + lin1;
    r = r + lin0;
    return r;
}

// Computes second derivatives for splineinterp1 with arrays indexed from 1 to n, so each needs n +
// 1 elements and index 0 is unused. A slope above 0.99e30 asks for zero curvature at that end; any
// other value fixes the first derivative there. Returns -1 if the scratch array cannot be
// allocated.
short splineslopes(const float *x, const float *y, int n, float slope1, float slopen, float *s)
{
    if (n < 2)
        return sizeError("splineslopes");
    float *u = (float *)calloc((size_t)n + 1, sizeof(float));
    if (u == NULL)
        return -1;
    if (slope1 > 0.99e30f) {
        s[1] = 0.0f;
        u[1] = 0.0f;
    } else {
        s[1] = -0.5f;
        u[1] = (3.0f / (x[2] - x[1])) * ((y[2] - y[1]) / (x[2] - x[1]) - slope1);
    }
    // During this sweep s[i] holds the elimination factor, not yet a derivative, and u[i] the
    // reduced right-hand side. For x = 0, 1, 2 and y = 0, 1, 0 with zero-curvature ends, s[2] is
    // -0.25 and u[2] is -3; the backward loop then turns s[2] into -3.
    for (int i = 2; i <= n - 1; ++i) {
        float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        float p = sig * s[i - 1] + 2.0f;
        s[i] = (sig - 1.0f) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0f * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    float qn, un;
    if (slopen > 0.99e30f) {
        qn = 0.0f;
        un = 0.0f;
    } else {
        qn = 0.5f;
        un = (3.0f / (x[n] - x[n - 1])) * (slopen - (y[n] - y[n - 1]) / (x[n] - x[n - 1]));
    }
    s[n] = (un - qn * u[n - 1]) / (qn * s[n - 1] + 1.0f);
    for (int k = n - 1; k >= 1; --k)
        s[k] = s[k] * s[k + 1] + u[k];
    free(u);
    return 0;
}

// Uses the 1-based arrays filled by splineslopes. Here a is the weight of the lower knot and b
// that of the upper, the reverse of splineinterp. A zero-width interval returns the lower y
// instead of dividing by zero.
short splineinterp1(const float *x, const float *y, const float *s, int n, float xq, float *out)
{
    if (n < 2)
        return sizeError("splineinterp1");
    int klo = 1, khi = n;
    while (khi - klo > 1) {
        int k = (khi + klo) / 2;
        if (x[k] > xq)
            khi = k;
        else
            klo = k;
    }
    float h = x[khi] - x[klo];
    if (h == 0.0f) {
        *out = y[klo];
        return 0;
    }
    float a = (x[khi] - xq) / h;
    float b = (xq - x[klo]) / h;
    *out = a * y[klo] + b * y[khi] +
           (splinecubic(a) * s[klo] + splinecubic(b) * s[khi]) * (h * h) / 6.0f;
    return 0;
}

// Zero at t = 0 and t = 1, so the curvature term vanishes at the knots and the curve passes
// through the given points; at t = 0.5 it is -0.375.
float splinecubic(float t)
{
    float t3 = t * t * t;
    return t3 - t;
}
