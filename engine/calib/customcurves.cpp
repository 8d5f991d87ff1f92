/*
 * Turns the spline control points kept in a dset into evenly sampled curves, reads measured values
 * through those curves, smooths sample arrays in place and prints a measurement record as text.
 * One sampler serves both the single-curve and the whole-table entry points: it checks the points,
 * fits a natural spline and swaps in a monotone cubic on segments where the spline would turn
 * back. The density functions build such a table with 256 entries per curve, send the device value
 * through the channel's row and look the result up among the channel's samples. Nothing is kept
 * between calls, so the table is built anew on each density call.
 */
#include "engine/calib/customcurves.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/brain/fileio.h"

namespace {

// Sizes the stack arrays of the sampler and of monotoneTangents; sampleCustomCurve refuses a
// larger count before any of them is filled.
const int kMaxSplinePoints = 256;

// 1 when no control point lies below the one before it and some lies above,
// -1 the other way round, 0 when they both rise and fall (or are all equal).
int direction(const float *y, int n)
{
    // Equal neighbours count as neither, so 0, 0.5, 0.5, 1 still rises.
    bool rises = false, falls = false;
    for (int i = 1; i < n; ++i) {
        rises = rises || y[i] > y[i - 1];
        falls = falls || y[i] < y[i - 1];
    }
    return rises == falls ? 0 : rises ? 1 : -1;
}

// Whether the natural spline (second derivatives s) keeps the direction dir
// on segment i: its slope, a quadratic in a = (x - x[i]) / h, never turns
// against dir for a in 0..1.
bool splineKeepsDirection(const float *x, const float *y, const float *s, int i, int dir)
{
    const double h = (double)x[i + 1] - (double)x[i];
    const double rise = (double)y[i + 1] - (double)y[i];
    const double s0 = s[i], s1 = s[i + 1];
    const double k = h * h / 6.0;
    // h times the slope at a.
    auto slope = [&](double a) {
        // Multiplying by dir lets a falling curve pass the same test, lowest >= 0, as a rising
        // one.
        return dir * (rise + k * (3.0 * a * a * (s1 - s0) + 6.0 * a * s0 - s1 - 2.0 * s0));
    };
    double lowest = std::min(slope(0.0), slope(1.0));
    // The ends alone are not enough, as the quadratic may dip between them; its turning point is
    // at a = s0 / (s0 - s1). With h = 1, rise = 0.4, s0 = -6 and s1 = 6 the slope is 1.4 at both
    // ends but 0.4 - 0.5 = -0.1 at a = 0.5, so the segment is rejected. Equal s0 and s1 make the
    // slope linear, and then the ends do suffice.
    if (s1 != s0) {
        const double a = s0 / (s0 - s1);
        if (a > 0.0 && a < 1.0)
            lowest = std::min(lowest, slope(a));
    }
    return lowest >= 0.0;
}

// Fritsch-Carlson tangents of a monotone piecewise cubic through the points.
void monotoneTangents(const float *x, const float *y, int n, double *m)
{
    // The divisions below need n >= 2 and strictly rising x, which sampleCustomCurve has checked.
    double secant[kMaxSplinePoints];
    for (int i = 0; i + 1 < n; ++i)
        secant[i] = ((double)y[i + 1] - y[i]) / ((double)x[i + 1] - x[i]);
    m[0] = secant[0];
    m[n - 1] = secant[n - 2];
    // A point where the secants change sign or one of them is flat gets a level tangent; otherwise
    // the curve would overshoot the point.
    for (int i = 1; i + 1 < n; ++i)
        m[i] = secant[i - 1] * secant[i] <= 0.0 ? 0.0 : 0.5 * (secant[i - 1] + secant[i]);
    for (int i = 0; i + 1 < n; ++i) {
        // A flat segment stays flat only with both tangents at 0, and skipping it also avoids
        // dividing by its zero secant.
        if (secant[i] == 0.0) {
            m[i] = m[i + 1] = 0.0;
            continue;
        }
        const double a = m[i] / secant[i], b = m[i + 1] / secant[i];
        const double r = a * a + b * b;
        // Keeping (a, b) within a circle of radius 3 is enough for the cubic to stay monotone.
        // Secants 0.1 and 0.9 give tangents 0.1 and 0.5 on the first segment, so a = 1, b = 5, r =
        // 26 and t is about 0.588, which shrinks them to 0.059 and 0.294. Shrinking a tangent
        // shared with the segment before cannot push that one out of its circle.
        if (r > 9.0) {
            const double t = 3.0 / std::sqrt(r);
            m[i] = t * a * secant[i];
            m[i + 1] = t * b * secant[i];
        }
    }
}

// The segment splineinterp evaluates xq on.
int segmentOf(const float *x, int n, float xq)
{
    // Bisection that gives a point lying on a knot to the segment below it: with x = 0, 0.5, 1 a
    // query of 0.5 returns 0. The choice must agree with splineinterp, since the monotone flags
    // are looked up by this index.
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (xq <= x[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// Cubic on segment i with end values y and end slopes m. The slopes are per unit of x, hence the
// factor h. It meets both control points exactly, so a neighbouring spline segment joins it
// without a step in value.
double hermite(const float *x, const float *y, const double *m, int i, float xq)
{
    const double h = (double)x[i + 1] - x[i];
    const double a = ((double)xq - x[i]) / h, a2 = a * a, a3 = a2 * a;
    return (2.0 * a3 - 3.0 * a2 + 1.0) * y[i] + (a3 - 2.0 * a2 + a) * h * m[i] +
           (3.0 * a2 - 2.0 * a3) * y[i + 1] + (a3 - a2) * h * m[i + 1];
}

// Samples custom curve c of the set into `entries` floats.
short sampleCustomCurve(float *out, int c, const dset *set, int entries)
{
    const int32_t *counts = set->numCusSplinePointsPerSet;
    const uint32_t curves = set->numCusSplinePointsPerSet_dimension_1_size;
    if (c < 0 || (uint32_t)c >= curves || counts == NULL)
        return CAL_BAD_CURVE;
    // The curves lie one after another as x, y pairs, so curve c starts after twice the points of
    // those before it: with counts 3 and 4, curve 2 starts at float 14. A negative count would
    // spoil every later offset and is refused; the sum is 64-bit so that large counts do not wrap.
    uint64_t first = 0;
    for (int i = 0; i < c; ++i) {
        if (counts[i] < 0)
            return CAL_BAD_CURVE;
        first += 2u * (uint64_t)counts[i];
    }
    const int n = counts[c];
    // A curve without points is the identity, not an error. Here and below entries must be at
    // least 2, which both callers check with validSpec.
    if (n == 0) {
        for (int j = 0; j < entries; ++j)
            out[j] = (float)j / (float)(entries - 1);
        return CAL_OK;
    }
    if (n < 2 || n > kMaxSplinePoints) {
        cm_Trace(1, "CreateCustomCurves: Invalid num size:%d for color:%d\n", n, c);
        return CAL_BAD_CURVE;
    }
    if (set->cusSplinePoints == NULL ||
        first + 2u * (uint64_t)n > set->cusSplinePoints_dimension_1_size)
        return CAL_BAD_CURVE;
    float x[kMaxSplinePoints], y[kMaxSplinePoints];
    for (int i = 0; i < n; ++i) {
        x[i] = set->cusSplinePoints[first + 2u * (uint64_t)i];
        y[i] = set->cusSplinePoints[first + 2u * (uint64_t)i + 1u];
    }
    // The ends must be exactly 0 and 1, so that every sample position j / (entries - 1) falls
    // inside the points and nothing is extrapolated. A NaN at either end also fails here, and so
    // returns CAL_MISMATCH rather than CAL_NOT_FINITE.
    if (x[0] != 0.0f || x[n - 1] != 1.0f) {
        cm_Trace(1, "CreateCustomCurves: Bad endpoint: color:%d, x[0]=%f, x[%d]=%f\n", c, x[0],
                 n - 1, x[n - 1]);
        return CAL_MISMATCH;
    }
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            cm_Trace(1, "CreateCustomCurves: point %d of color %d is not finite\n", i, c);
            return CAL_NOT_FINITE;
        }
    // Two points at the same x are refused as well, since the segment widths are divisors later
    // on.
    for (int i = 1; i < n; ++i)
        if (!(x[i] > x[i - 1])) {
            cm_Trace(1, "CreateCustomCurves: x[%d]=%f of color %d does not rise\n", i, x[i], c);
            return CAL_NOT_RISING;
        }
    float diag[kMaxSplinePoints], h[kMaxSplinePoints], s[kMaxSplinePoints],
        rhs[kMaxSplinePoints];
    splinecoeffs(n, x, y, diag, h, s, rhs);
    // Rising (falling) points give a rising (falling) curve: where the
    // spline would turn back, that segment is the monotone cubic instead.
    bool monotone[kMaxSplinePoints];
    bool anyMonotone = false;
    const int dir = direction(y, n);
    // Points that both rise and fall, or are all equal, give dir 0 and keep the plain spline
    // throughout. Otherwise only the offending segments are replaced.
    for (int i = 0; i + 1 < n; ++i) {
        monotone[i] = dir != 0 && !splineKeepsDirection(x, y, s, i, dir);
        anyMonotone = anyMonotone || monotone[i];
    }
    double m[kMaxSplinePoints];
    if (anyMonotone)
        monotoneTangents(x, y, n, m);
    for (int j = 0; j < entries; ++j) {
        const float xq = (float)j / (float)(entries - 1);
        const int segment = anyMonotone ? segmentOf(x, n, xq) : 0;
        float v = anyMonotone && monotone[segment] ? (float)hermite(x, y, m, segment, xq)
                                                   : splineinterp(n, x, y, h, s, xq);
        // The spline can overshoot and the control values themselves are not limited to 0..1, so
        // the result is clamped. Written as a negated test, this also turns a NaN into 0.
        if (!(v > 0.0f))
            v = 0.0f;
        else if (v > 1.0f)
            v = 1.0f;
        out[j] = v;
    }
    return CAL_OK;
}

bool validSpec(const CurveTableSpec *shape)
{
    // At least two entries are needed because sample positions are divided by entries - 1.
    return shape->entries >= 2 && shape->count >= 1;
}

// The value through channel's row of a 256-entry table; 0 outside 0..1.
float throughCurve(const float *row, float value)
{
    for (int i = 0; i < 255; ++i) {
        const float lo = (float)i / 255.0f, hi = (float)(i + 1) / 255.0f;
        // A value on a table position takes the segment below it. For 0.5 the match is i = 127
        // with t = 0.5, the mean of row[127] and row[128]. A NaN matches no segment and gives 0.
        if (lo <= value && value <= hi) {
            const float t = (value - lo) * 255.0f;
            return row[i] + (row[i + 1] - row[i]) * t;
        }
    }
    return 0.0f;
}

// The first measured value of the channel's samples at source value v,
// interpolated between the first enclosing neighbours; 0 when none do.
float lookupMeasured(const dset *set, int channel, float v)
{
    const int32_t *counts = set->numSamplesPerSet;
    if (counts == NULL || (uint32_t)channel >= set->numSamplesPerSet_dimension_1_size)
        return 0.0f;
    const int nsrc = set->numSourceComponents, nmeas = set->numMeasComponents;
    if (nsrc < 1 || nmeas < 1 || set->data == NULL)
        return 0.0f;
    // Samples are packed channel after channel, each with its source values first and its measured
    // values after. With 4 source values, 1 measured value and 10 samples per channel, channel 1
    // starts at float 50. Only the first source and first measured value of a sample are read.
    uint64_t first = 0;
    for (int i = 0; i < channel; ++i) {
        if (counts[i] < 0)
            return 0.0f;
        first += (uint64_t)counts[i];
    }
    const int32_t n = counts[channel];
    const uint64_t stride = (uint64_t)nsrc + (uint64_t)nmeas;
    if (n < 2 || (first + (uint64_t)n) * stride > set->data_dimension_1_size)
        return 0.0f;
    const float *s = set->data + first * stride;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const float x0 = s[i * stride], x1 = s[(i + 1) * stride];
        const float y0 = s[i * stride + nsrc], y1 = s[(i + 1) * stride + nsrc];
        // Only a pair whose source values do not fall can enclose v. The first match wins: for
        // samples at 0, 0.5, 0.5 and v = 0.5 the first pair answers with its y1, and the averaging
        // below is not reached.
        if (x0 <= v && v <= x1) {
            // Both samples sit exactly at v here, and interpolating would divide zero by zero.
            if (x0 == x1)
                return 0.5f * (y0 + y1);
            return y0 + (y1 - y0) * (v - x0) / (x1 - x0);
        }
    }
    return 0.0f;
}

} // namespace

short FillWithIdentity(float *table, const CurveTableSpec *shape)
{
    if (table == NULL || shape == NULL) {
        cm_Trace(1, "FillWithIdentity: null ptr\n");
        return -1;
    }
    const int entries = shape->entries;
    // A single entry is allowed here, unlike in the custom curve functions, and is set to 0.
    for (int i = 0; i < shape->count; ++i)
        for (int j = 0; j < entries; ++j)
            table[(size_t)i * (size_t)entries + (size_t)j] =
                entries > 1 ? (float)j / (float)(entries - 1) : 0.0f;
    return 0;
}

// Writes one row of shape->entries floats at curve itself, not at an offset for c. The set must
// hold at least shape->count curves even though only c is sampled; c is checked against the set's
// curve count, not against the shape.
short CreateCustomCurves(float *curve, int c, const dset *set, const CurveTableSpec *shape)
{
    if (curve == NULL || set == NULL || shape == NULL)
        return CAL_NO_MEMORY;
    if (!validSpec(shape))
        return CAL_BAD_CURVE;
    if (set->numCusSplinePointsPerSet_dimension_1_size < (uint32_t)shape->count) {
        cm_Trace(1, "CreateCustomCurves: DSet cust size too small. dset:%d pcurve_size:%d\n",
                 (int)set->numCusSplinePointsPerSet_dimension_1_size, (int)shape->count);
        return CAL_BAD_CURVE;
    }
    return sampleCustomCurve(curve, c, set, shape->entries);
}

short CreateCustomCurveTable(float *table, const dset *set, const CurveTableSpec *shape)
{
    if (table == NULL || set == NULL || shape == NULL)
        return CAL_NO_MEMORY;
    if (!validSpec(shape))
        return CAL_BAD_CURVE;
    const int entries = shape->entries;
    // Rows beyond the curves the set holds are filled with the identity instead of failing.
    int curves = shape->count;
    if ((uint32_t)curves > set->numCusSplinePointsPerSet_dimension_1_size)
        curves = (int)set->numCusSplinePointsPerSet_dimension_1_size;
    for (int i = 0; i < shape->count; ++i) {
        float *row = table + (size_t)i * (size_t)entries;
        if (i < curves) {
            // A failure returns at once, with the rows before this one already written, so the
            // table is usable only on CAL_OK.
            short rc = sampleCustomCurve(row, i, set, entries);
            if (rc != CAL_OK)
                return rc;
        } else {
            for (int j = 0; j < entries; ++j)
                row[j] = (float)j / (float)(entries - 1);
        }
    }
    return CAL_OK;
}

// Returns -1 for a NULL set or a channel outside 0..3; a set in DSET_MEAS_PERCPERC gives the value
// back unchanged.
float dset_computeDensity(const dset *set, int channel, float value)
{
    if (set == NULL || channel < 0 || channel > 3)
        return -1.0f;
    if (set->measSpace == DSET_MEAS_PERCPERC) {
        cm_Trace(1, "dset_computeDensity(): trying to compute density from %%%%-dataset.  "
                    "Should not happen in normal systems.\n");
        return value;
    }
    const CurveTableSpec shape = {4, 256};
    std::vector<float> table(4 * 256);
    // If any of the four curves cannot be built this stays 0, and the result is then the measured
    // value at source 0.
    float through = 0.0f;
    if (CreateCustomCurveTable(table.data(), set, &shape) == CAL_OK)
        through = throughCurve(table.data() + channel * 256, value);
    const float y = lookupMeasured(set, channel, through);
    cm_Trace(3, "dset_computeDensity: ch=%d xin=%f, x_thru_cust=%f, y=%f\n", channel, value,
             through, y);
    return y;
}

short dset_computeDensities(const dset *set, int channel, int n, const float *values,
                            float *results)
{
    if (set == NULL || channel < 0 || channel > 3 || (n > 0 && (values == NULL || results == NULL)))
        return -1;
    // Only the rows up to the channel are built, once for all the values, so a bad curve of a
    // later channel does not matter here, whereas dset_computeDensity always builds four. With n
    // of 0 or less nothing is written and the pointers may be NULL.
    const CurveTableSpec shape = {(int8_t)(channel + 1), 256};
    std::vector<float> table((size_t)(channel + 1) * 256u);
    const bool haveCurves = CreateCustomCurveTable(table.data(), set, &shape) == CAL_OK;
    for (int i = 0; i < n; ++i) {
        const float through =
            haveCurves ? throughCurve(table.data() + channel * 256, values[i]) : 0.0f;
        results[i] = lookupMeasured(set, channel, through);
    }
    return 0;
}

// Value at the middle of five evenly spaced samples of the parabola fitted to them by least
// squares. The weights sum to 35, so constants, straight lines and parabolas pass unchanged, while
// a lone 1 among zeros becomes 17/35, about 0.49. The outer weights are negative: 0, 0, 0, 0, 1
// gives about -0.09, so smoothing can undershoot its input.
double fivepoly(double a, double b, double c, double d, double e)
{
    return (12.0 * b - 3.0 * a + 17.0 * c + 12.0 * d - 3.0 * e) / 35.0;
}

short fivepolyip(fpcreal *values, int n)
{
    if (values == NULL)
        return CAL_NO_MEMORY;
    if (n < 1)
        return CAL_SIZE_ERROR;
    if (n < 5) {
        cm_Trace(1, "fivepolyip: num < 5, data not processed\n");
        return CAL_OK;
    }
    fpcreal *v = fgetmem(n);
    if (v == NULL)
        return CAL_NO_MEMORY;
    // The filter reads this copy, so no result feeds into the next one.
    memcpy(v, values, sizeof(fpcreal) * (size_t)n);
    // The first and last values are left as they are. Their neighbours lack a fifth sample, which
    // is made by extending the end step in a straight line: values starting 0, 0.2 get -0.2 in
    // front.
    values[1] = fivepoly(2.0 * v[0] - v[1], v[0], v[1], v[2], v[3]);
    for (int i = 2; i <= n - 3; ++i)
        values[i] = fivepoly(v[i - 2], v[i - 1], v[i], v[i + 1], v[i + 2]);
    values[n - 2] = fivepoly(v[n - 4], v[n - 3], v[n - 2], v[n - 1], 2.0 * v[n - 1] - v[n - 2]);
    freemem(v);
    return CAL_OK;
}

short variablefilterip(fpcreal *x, fpcreal *y, int n)
{
    if (x == NULL || y == NULL)
        return CAL_NO_MEMORY;
    if (n < 2)
        return CAL_SIZE_ERROR;
    // The smoothing runs on 256 evenly spaced points, so its width depends on the range of x and
    // not on how the samples are spread.
    fpcreal g[256], s[256], copy[256];
    const fpcreal x0 = x[0], step = (x[n - 1] - x[0]) / 255.0;
    for (int k = 0; k < 256; ++k)
        g[k] = x0 + (fpcreal)k * step;
    short rc = lininterp(x, y, n, g, s, 256, 1);
    if (rc != 0) {
        cm_LogPrint(2, "variablefilterip: linterp returned %d.  cannot filter data\n", rc);
        return rc;
    }
    for (int p = 1; p <= 20; ++p) {
        memcpy(copy, s, sizeof s);
        // Pass p starts at point p, so point k gets min(k, 20) passes: point 0 keeps its value,
        // point 1 is smoothed once and points 20 to 254 twenty times. This keeps the start of the
        // curve sharp. Point 255 is never changed.
        for (int k = p; k <= 254; ++k)
            s[k] = (copy[k - 1] + 2.0 * copy[k] + copy[k + 1]) * 0.25;
    }
    // Each sample moves to the first grid point at or above it, and x is rewritten along with y so
    // that the pair stays on the smoothed curve. On a range of 0..1, x = 0.5 lies at 127.5 steps
    // and becomes 128/255, about 0.502.
    for (int j = 0; j < n; ++j) {
        int pos = 0;
        if (x[j] > g[0]) {
            // Stays at the last point when rounding leaves g[255] just below the largest x.
            pos = 255;
            for (int k = 0; k < 256; ++k)
                if (g[k] >= x[j]) {
                    pos = k;
                    break;
                }
        }
        x[j] = g[pos];
        y[j] = s[pos];
    }
    return CAL_OK;
}

void printmeasfile(const MeasData *record, FILE *file)
{
    if (record == NULL || file == NULL)
        return;
    file_Printf(file, "#Generated by printmeasfile\n\n");
    // The version, instrument, type, white and goal lines are fixed text; of the heading only
    // date, time, ncomp and nreps come from the record.
    file_Printf(file, "Version: %d\n", 1);
    file_Printf(file, "Date: %8s\n", record->date);
    file_Printf(file, "Time: %6s\n", record->time);
    file_Printf(file, "Instrument:  Quorrel\n\n");
    file_Printf(file, "MeasType: Status T\n");
    file_Printf(file, "White: absolute\n");
    file_Printf(file, "GoalType: absolute\n");
    file_Printf(file, "ncomponents: %d\n", record->ncomp);
    for (int i = 0; i < 4; ++i)
        file_Printf(file, "# maxgoal: 0\n");
    file_Printf(file, "nrepeats: %d\n", record->nreps);
    for (int r = 0; r < record->nreps; ++r)
        for (int k = 0; k < record->ncomp; ++k) {
            const int idx = r * record->ncomp + k;
            // Stops the output at the end of the data array when ncomp times nreps exceeds it:
            // with 4 inks and 6 repeats the last pair printed is index 20, ink 0 of repeat 5.
            if (idx < 0 || idx >= MEAS_MAX_PAIRS)
                return;
            const XYMPair *p = &record->data[idx];
            file_Printf(file, "\n");
            file_Printf(file, "nsamples:%d\n", p->count);
            file_Printf(file, "ymax:%5.4f\n", p->ymax);
            // An empty pair (count 0) or a freed one (count -1) prints its heading lines but no
            // samples.
            for (int i = 0; i < p->count && p->x != NULL && p->y != NULL; ++i) {
                file_Printf(file, "    %5.4f", p->x[i]);
                file_Printf(file, "    %5.4f", p->y[i]);
                file_Printf(file, "\n");
            }
        }
}
