/*
 * Turns measured ink ramps and a goal into calibration curves: for each ink, the device values at
 * which the measurement reaches the goal. CreateTransfer drives the path. Two data sets are
 * unpacked into MeasData records, a density measurement is tested for inks that do not print,
 * MakeTransfer averages, cleans and resamples the ramps and inverts the measurement against the
 * goal, and the curves land in a float table. Ramps are kept normalised beside their maximum, so a
 * true value is y times ymax. Records must be initialised before use, and processing changes them
 * in place.
 */
#include "engine/calib/calcurves.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

BRAIN_LOG_CHANNEL(cm, "KRM", 1)

int cm_Trace(int, const char *, ...)
{
    // The message is dropped, so cm_Trace calls, those of the Print functions included, give no
    // output; their arguments are still evaluated. The refusals of everyInkPrints go through
    // cm_LogPrint instead.
    return 0;
}

namespace {

bool validPairIndex(int k)
{
    return k >= 0 && k < MEAS_MAX_PAIRS;
}

// The caller owns the copy and gives it back with freemem. Both callers have checked n >= 1 first.
fpcreal *copyVector(const fpcreal *v, int n)
{
    fpcreal *out = fgetmem(n);
    if (out != NULL)
        memcpy(out, v, sizeof(fpcreal) * (size_t)n);
    return out;
}

// Unlike str_Duplicate, null stays null here instead of becoming an empty text.
char *duplicate(const char *text)
{
    if (text == NULL)
        return NULL;
    size_t n = strlen(text) + 1;
    char *out = (char *)malloc(n);
    if (out != NULL)
        memcpy(out, text, n);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Records

short InitXYMPair(XYMPair *pair)
{
    // The functions on these records answer a null argument with CAL_NO_MEMORY, so that code does
    // not prove that an allocation failed.
    if (pair == NULL)
        return CAL_NO_MEMORY;
    // Old pointers are overwritten, not released: use this on fresh memory, and FreeXYMPair on a
    // pair that already holds arrays.
    pair->count = 0;
    pair->ymax = -1.0;
    pair->x = NULL;
    pair->y = NULL;
    return CAL_OK;
}

short FreeXYMPair(XYMPair *pair)
{
    if (pair == NULL)
        return CAL_NO_MEMORY;
    freemem(pair->x);
    freemem(pair->y);
    // Clearing the pointers keeps a later free or SetMeasDataVec from releasing the same arrays
    // twice. The count of -1 tells a freed pair from an initialised, empty one, whose count is 0.
    pair->x = NULL;
    pair->y = NULL;
    pair->count = -1;
    pair->ymax = -1.0;
    return CAL_OK;
}

short InitMeasHeader(MeasData *record, int vers, int instr, int meastype, int white,
                     int goaltype, int ncomp, int nreps)
{
    if (record == NULL)
        return CAL_NO_MEMORY;
    // Pairs are stored repeat after repeat, ink k of repeat r at index r * ncomp + k, so the
    // product of the two counts must fit the array.
    if (ncomp < 0 || nreps < 0 || ncomp > MEAS_MAX_INKS || ncomp * nreps > MEAS_MAX_PAIRS) {
        cm_Trace(1, "InitMeasHeader: %d inks of %d repeats do not fit\n", ncomp, nreps);
        return CAL_MISMATCH;
    }
    // The pairs in data are left alone here, which lets dset_toMeasData rewrite the header of a
    // record whose pairs are already initialised.
    memset(record->date, 0, sizeof record->date);
    memset(record->time, 0, sizeof record->time);
    record->vers = (int16_t)vers;
    record->instr = (int16_t)instr;
    record->meastype = (int16_t)meastype;
    record->white = (int16_t)white;
    record->goaltype = (int16_t)goaltype;
    record->ncomp = (int16_t)ncomp;
    record->nreps = (int16_t)nreps;
    // A goal of -1 means not set. CheckMeasData refuses it, so a goal must be filled in for each
    // ink before processing.
    for (int i = 0; i < MEAS_MAX_INKS; ++i)
        record->maxgoals[i] = -1.0;
    return CAL_OK;
}

short InitMeasData(MeasData *record, int vers, int instr, int meastype, int white,
                   int goaltype, int ncomp, int nreps)
{
    short rc = InitMeasHeader(record, vers, instr, meastype, white, goaltype, ncomp, nreps);
    if (rc != CAL_OK)
        return rc;
    // All MEAS_MAX_PAIRS pairs are set, not just ncomp * nreps, because FreeMeasData goes through
    // the whole array. When the header is refused, the pairs stay uninitialised.
    for (int i = 0; i < MEAS_MAX_PAIRS; ++i)
        InitXYMPair(&record->data[i]);
    return CAL_OK;
}

short FreeMeasData(MeasData *record)
{
    if (record == NULL)
        return CAL_NO_MEMORY;
    record->vers = record->instr = record->meastype = record->white = -1;
    record->goaltype = record->ncomp = record->nreps = -1;
    memset(record->date, 0, sizeof record->date);
    memset(record->time, 0, sizeof record->time);
    for (int i = 0; i < MEAS_MAX_PAIRS; ++i)
        FreeXYMPair(&record->data[i]);
    return CAL_OK;
}

short SetMeasDataVec(MeasData *record, const fpcreal *x, const fpcreal *y, int n, int k,
                     int normalise)
{
    if (record == NULL || x == NULL || y == NULL)
        return CAL_NO_MEMORY;
    if (n < 1 || !validPairIndex(k))
        return CAL_SIZE_ERROR;
    // Both copies are made before the old arrays go. The input may therefore be the pair's own
    // arrays, and a failed allocation leaves the pair as it was.
    fpcreal *nx = copyVector(x, n);
    fpcreal *ny = copyVector(y, n);
    if (nx == NULL || ny == NULL) {
        freemem(nx);
        freemem(ny);
        return CAL_NO_MEMORY;
    }
    XYMPair *p = &record->data[k];
    freemem(p->x);
    freemem(p->y);
    p->x = nx;
    p->y = ny;
    p->count = n;
    // The maximum is taken before dividing and is what restores the true values: y of 0.1, 0.8 and
    // 1.6 is stored as 0.0625, 0.5 and 1.0 with ymax 1.6.
    double ymax = ny[0];
    for (int i = 1; i < n; ++i)
        if (ny[i] > ymax)
            ymax = ny[i];
    p->ymax = ymax;
    // A ramp whose maximum is zero, tiny or negative is not divided and keeps its raw values,
    // although ymax still holds the maximum. everyInkPrints applies the same limit when it picks
    // its scale.
    if (normalise == 1 && ymax > 0.00001)
        for (int i = 0; i < n; ++i)
            ny[i] /= ymax;
    return CAL_OK;
}

short InitXYPair(XYPair *pair)
{
    if (pair == NULL)
        return CAL_NO_MEMORY;
    pair->count = 0;
    pair->x = NULL;
    pair->y = NULL;
    return CAL_OK;
}

short FreeXYPair(XYPair *pair)
{
    if (pair == NULL)
        return CAL_NO_MEMORY;
    freemem(pair->x);
    freemem(pair->y);
    pair->x = NULL;
    pair->y = NULL;
    // As in FreeXYMPair, -1 marks a pair that has been freed.
    pair->count = -1;
    return CAL_OK;
}

short InitTransCurve(TransCurve *curve, int ncomp)
{
    if (curve == NULL)
        return CAL_NO_MEMORY;
    if (ncomp < 0 || ncomp > MEAS_MAX_INKS)
        return CAL_SIZE_ERROR;
    curve->ncomp = (int16_t)ncomp;
    // Pairs beyond ncomp are set too, since FreeTransCurve releases all MEAS_MAX_INKS of them.
    for (int i = 0; i < MEAS_MAX_INKS; ++i)
        InitXYPair(&curve->data[i]);
    return CAL_OK;
}

short SetTransCurveVec(TransCurve *curve, const fpcreal *x, const fpcreal *y, int n, int k)
{
    if (curve == NULL || x == NULL || y == NULL)
        return CAL_NO_MEMORY;
    // The index is checked against the array, not against the curve's ncomp, and ncomp is not
    // raised for a higher k.
    if (n < 1 || k < 0 || k >= MEAS_MAX_INKS)
        return CAL_SIZE_ERROR;
    // Copying first and freeing second has the same purpose as in SetMeasDataVec: on failure the
    // old curve survives.
    fpcreal *nx = copyVector(x, n);
    fpcreal *ny = copyVector(y, n);
    if (nx == NULL || ny == NULL) {
        freemem(nx);
        freemem(ny);
        return CAL_NO_MEMORY;
    }
    XYPair *p = &curve->data[k];
    freemem(p->x);
    freemem(p->y);
    p->x = nx;
    p->y = ny;
    p->count = n;
    return CAL_OK;
}

short FreeTransCurve(TransCurve *curve)
{
    if (curve == NULL)
        return CAL_NO_MEMORY;
    for (int i = 0; i < MEAS_MAX_INKS; ++i)
        FreeXYPair(&curve->data[i]);
    curve->ncomp = -1;
    return CAL_OK;
}

short TransCurveToTable(float *table, const TransCurve *curve, const CurveTableSpec *shape)
{
    if (table == NULL || curve == NULL || shape == NULL)
        return CAL_NO_MEMORY;
    const int entries = shape->entries;
    for (int i = 0; i < shape->count; ++i) {
        // Each row of the table belongs to one ink. Rows beyond the curve's inks, or whose ink has
        // no data, get the straight ramp j / entries, which for 256 entries ends at 255/256.
        const XYPair *p = i < curve->ncomp && i < MEAS_MAX_INKS ? &curve->data[i] : NULL;
        for (int j = 0; j < entries; ++j) {
            float v;
            // A curve shorter than the row is continued with its last value: 3 points in 5 entries
            // are read at 0, 1, 2, 2, 2.
            if (p != NULL && p->y != NULL && p->count > 0)
                v = (float)p->y[j < p->count ? j : p->count - 1];
            else
                v = (float)j / (float)entries;
            table[(size_t)i * (size_t)entries + (size_t)j] = v;
        }
    }
    return CAL_OK;
}

short TransCurveToTable4(float *table, const TransCurve *curve, const CurveTableSpec *shape)
{
    if (table == NULL || curve == NULL || shape == NULL)
        return CAL_NO_MEMORY;
    // Just ink 0 is used, and it is repeated in each of the first rows, up to four.
    const XYPair *p = &curve->data[0];
    if (p->y == NULL || p->count < 1)
        return CAL_SIZE_ERROR;
    // Entries past the end of the curve keep what the table held, unlike in TransCurveToTable,
    // which fills them.
    const int n = std::min(p->count, shape->entries);
    const int curves = std::min(4, (int)shape->count);
    for (int i = 0; i < curves; ++i)
        for (int j = 0; j < n; ++j)
            table[(size_t)i * (size_t)shape->entries + (size_t)j] = (float)p->y[j];
    return CAL_OK;
}

short TransCurveFromTable(const float *table, const CurveTableSpec *shape, TransCurve *curve)
{
    if (table == NULL || curve == NULL || shape == NULL)
        return CAL_NO_MEMORY;
    const int curves = std::min((int)shape->count, MEAS_MAX_INKS);
    for (int i = 0; i < curves; ++i) {
        XYPair *p = &curve->data[i];
        // Values go into arrays that already exist. A pair without y is skipped, and count and x
        // stay as they are, so the curve must have been given its size beforehand.
        if (p->y == NULL)
            continue;
        const int n = std::min(p->count, shape->entries);
        for (int j = 0; j < n; ++j)
            p->y[j] = table[(size_t)i * (size_t)shape->entries + (size_t)j];
    }
    return CAL_OK;
}

// ---------------------------------------------------------------------------
// Processing

short CheckMeasData(const MeasData *record)
{
    if (record == NULL)
        return CAL_NO_MEMORY;
    if (record->ncomp < 0 || record->ncomp > MEAS_MAX_INKS || record->nreps < 0 ||
        record->ncomp * record->nreps > MEAS_MAX_PAIRS)
        return CAL_SIZE_ERROR;
    for (int k = 0; k < record->ncomp; ++k) {
        // A NaN compares false here and is caught by the finite test below, while minus infinity
        // is reported as a negative goal.
        if (record->maxgoals[k] < 0.0) {
            cm_Trace(1, "CheckMeasData:maxgoals negative: %d: %f\n", k, record->maxgoals[k]);
            return CAL_NEGATIVE_GOAL;
        }
        if (!isfinite(record->maxgoals[k])) {
            cm_Trace(1, "CheckMeasData:maxgoals not finite: %d: %f\n", k, record->maxgoals[k]);
            return CAL_NOT_FINITE;
        }
    }
    for (int i = 0; i < record->nreps * record->ncomp; ++i) {
        const XYMPair *p = &record->data[i];
        // Two samples are the least that can show a rise.
        if (p->count < 2 || p->x == NULL || p->y == NULL)
            return CAL_SIZE_ERROR;
        for (int j = 0; j < p->count; ++j)
            if (!isfinite(p->x[j]) || !isfinite(p->y[j])) {
                cm_Trace(1, "CheckMeasData: pair %d, sample %d is not finite\n", i, j);
                return CAL_NOT_FINITE;
            }
        // Just the two ends are compared. Dips in between are accepted, because pav levels them
        // later. A ramp that passes has an x range greater than 0, which scaling it to 0..1 needs.
        if (!(p->x[p->count - 1] > p->x[0]) || !(p->y[p->count - 1] > p->y[0])) {
            cm_Trace(1, "CheckMeasData: data not monotonically increasing\n");
            return CAL_NOT_RISING;
        }
    }
    return CAL_OK;
}

short AveMeasip(MeasData *record)
{
    if (record == NULL)
        return CAL_NO_MEMORY;
    const int ncomp = record->ncomp, nreps = record->nreps;
    if (nreps < 1 || ncomp < 0 || ncomp > MEAS_MAX_INKS || ncomp * nreps > MEAS_MAX_PAIRS) {
        cm_Trace(1, "AveMeasip: no repeats to average: nreps = %d\n", nreps);
        return CAL_SIZE_ERROR;
    }
    // Every repeat must share repeat 0's samples; check before changing anything.
    for (int k = 0; k < ncomp; ++k) {
        // What is compared is the number of samples; the x values kept for the average are those
        // of repeat 0.
        const XYMPair *p0 = &record->data[k];
        if (p0->count < 1 || p0->y == NULL)
            return CAL_SIZE_ERROR;
        for (int r = 1; r < nreps; ++r) {
            const XYMPair *pr = &record->data[r * ncomp + k];
            if (pr->count != p0->count || pr->y == NULL)
                return CAL_MISMATCH;
        }
    }
    for (int k = 0; k < ncomp; ++k) {
        XYMPair *p0 = &record->data[k];
        const int n = p0->count;
        // Repeats are normalised by their own maxima, so they must be brought back to true values
        // before they are added. Two repeats that end at 1.0 with ymax 1.5 and 1.7 average to 1.6;
        // adding the normalised values would lose that.
        mulcip(p0->y, p0->ymax, n);
        for (int r = 1; r < nreps; ++r) {
            XYMPair *pr = &record->data[r * ncomp + k];
            for (int i = 0; i < n; ++i)
                p0->y[i] += pr->y[i] * pr->ymax;
            // The repeat is now contained in the sum, and its arrays are not needed again.
            FreeXYMPair(pr);
        }
        double ymax = p0->y[0] / nreps;
        for (int i = 0; i < n; ++i) {
            p0->y[i] /= nreps;
            if (p0->y[i] > ymax)
                ymax = p0->y[i];
        }
        // Repeat 0 is put back into normalised form with the maximum of the average, under the
        // same limit as in SetMeasDataVec.
        p0->ymax = ymax;
        if (ymax > 0.00001)
            for (int i = 0; i < n; ++i)
                p0->y[i] /= ymax;
    }
    // The header must follow the data: the other repeats are freed, and a loop over the old count
    // would meet empty pairs.
    record->nreps = 1;
    return CAL_OK;
}

short smooth3ip(const fpcreal *x, fpcreal *y, int n)
{
    // Without an interior point there is nothing to smooth, so this counts as success.
    if (x == NULL || y == NULL || n < 3)
        return CAL_OK;
    fpcreal *out = fgetmem(n);
    if (out == NULL)
        return CAL_NO_MEMORY;
    short rc = CAL_OK;
    for (int i = 1; i <= n - 2; ++i) {
        // a is the gap to the left neighbour and b the gap to the right one.
        const fpcreal a = x[i] - x[i - 1];
        const fpcreal b = x[i + 1] - x[i];
        if (a + b >= 0.001) {
            // Half the old value plus half the straight line between the neighbours at x[i]. For x
            // 0, 1, 3 and y 0, 4, 6 the line gives 2 at the middle point, and the result is (4 +
            // 2) / 2 = 3.
            out[i] = (y[i] * (a + b) + y[i - 1] * b + y[i + 1] * a) / (2.0 * (a + b));
        } else {
            // Neighbours this close together would make the division unstable. The point keeps its
            // value, the others are still smoothed, and the return code reports it.
            out[i] = y[i];
            rc = CAL_SMOOTH_FAILED;
        }
    }
    // Written back only now, so that each point was computed from unsmoothed neighbours. The first
    // and last points are not changed.
    for (int i = 1; i <= n - 2; ++i)
        y[i] = out[i];
    freemem(out);
    return rc;
}

short pav(fpcreal *xpav, fpcreal *ypav, const fpcreal *x, fpcreal *y, int n, int *m)
{
    if (xpav == NULL || ypav == NULL || x == NULL || y == NULL || m == NULL)
        return CAL_NO_MEMORY;
    // Both output arrays must have room for n values, since a strictly rising input yields one
    // point per sample.
    if (n < 1)
        return CAL_SIZE_ERROR;
    // Pool adjacent violators.
    for (int j = 1; j < n; ++j) {
        // Before each step y[0..j-1] does not fall. The new value is averaged with those before it
        // for as long as the average lies below the next one back. For 1, 3, 2, 4 the 2 pools with
        // the 3 to 2.5, which is not below 1, giving 1, 2.5, 2.5, 4.
        int lo = j;
        double total = y[j];
        while (lo > 0 && total / (j - lo + 1) < y[lo - 1]) {
            --lo;
            total += y[lo];
        }
        if (lo < j) {
            const double mean = total / (j - lo + 1);
            // The input y is overwritten with the pooled values. One and the same mean goes into
            // the whole pool, so the exact comparison in the next stage recognises it.
            for (int i = lo; i <= j; ++i)
                y[i] = mean;
        }
    }
    // One point per run of equal values, at the run's mean x.
    int count = 0;
    int i = 0;
    // With x of 0, 0.2, 0.4, 1 the example above becomes the points (0, 1), (0.3, 2.5), (1, 4).
    // Equal readings that were never pooled merge as well, so ypav rises strictly.
    while (i < n) {
        int end = i + 1;
        double xs = x[i];
        while (end < n && y[end] == y[i]) {
            xs += x[end];
            ++end;
        }
        xpav[count] = xs / (end - i);
        ypav[count] = y[i];
        ++count;
        i = end;
    }
    *m = count;
    return CAL_OK;
}

short ProcessMeas(MeasData *record, const fpcreal *xout, int num, int filter)
{
    short rc = CheckMeasData(record);
    if (rc != CAL_OK)
        return rc;
    if (xout == NULL)
        return CAL_NO_MEMORY;
    // Two points are needed to span the output range.
    if (num < 2)
        return CAL_SIZE_ERROR;
    // These work arrays serve every pair in turn; SetMeasDataVec copies out of yout, so the next
    // pair may overwrite it.
    fpcreal *xpav = fgetmem(num);
    fpcreal *ypav = fgetmem(num);
    fpcreal *yout = fgetmem(num);
    if (xpav == NULL || ypav == NULL || yout == NULL) {
        freemem(xpav);
        freemem(ypav);
        freemem(yout);
        return CAL_NO_MEMORY;
    }
    for (int r = 0; r < record->nreps && rc == CAL_OK; ++r) {
        for (int k = 0; k < record->ncomp && rc == CAL_OK; ++k) {
            // A failure stops both loops. Pairs before this one are then already resampled and
            // those after it still raw, so the record should not be processed again.
            const int idx = r * record->ncomp + k;
            XYMPair *p = &record->data[idx];
            const int cnt = p->count;
            // The pooled curve and its two end points live in num + 1 values.
            if (cnt + 2 > num + 1) {
                rc = CAL_SIZE_ERROR;
                break;
            }
            // Device values are brought to 0..1, which the tests of the end points against 0.0 and
            // 1.0 below depend on.
            if ((rc = scaleip(p->x, cnt, 0.0, 1.0)) != 0) {
                cm_Trace(1, "ProcessMeas: scaleip failed\n");
                break;
            }
            // The y values arrive normalised, so this gives a ramp whose top is the goal maximum
            // of ink k.
            if ((rc = mulcip(p->y, record->maxgoals[k], cnt)) != 0) {
                cm_Trace(1, "ProcessMeas: mulcip failed\n");
                break;
            }
            // Points too close for smooth3ip end the processing here, although it has smoothed the
            // rest. The scaling to 0..1 comes first because its limit on the gaps is absolute.
            if (filter && (rc = smooth3ip(p->x, p->y, cnt)) != 0) {
                cm_Trace(1, "ProcessMeas: fivepolyip failed\n");
                break;
            }
            int m = 0;
            if ((rc = pav(xpav, ypav, p->x, p->y, cnt, &m)) != 0)
                break;
            // Pooling averages x, which can pull the last point inwards: samples at 0.9 and 1.0
            // become one at 0.95. A point at 1.0 with the same y keeps the curve flat up to the
            // end.
            if (xpav[m - 1] < 1.0) {
                xpav[m] = 1.0;
                ypav[m] = ypav[m - 1];
                ++m;
            }
            // The same at the start. memmove is needed because the shifted ranges overlap.
            if (xpav[0] > 0.0) {
                memmove(xpav + 1, xpav, sizeof(fpcreal) * (size_t)m);
                memmove(ypav + 1, ypav, sizeof(fpcreal) * (size_t)m);
                xpav[0] = 0.0;
                ypav[0] = ypav[1];
                ++m;
            }
            fpcreal ymx, ymn;
            if ((rc = maxmin(&ymx, &ymn, ypav, m)) != 0) {
                cm_Trace(1, "ProcessMeas: maxmin failed\n");
                break;
            }
            // Takes away the lowest value, so that the curve starts at 0 and the paper's own
            // reading drops out.
            for (int i = 0; i < m; ++i)
                ypav[i] -= ymn;
            if ((rc = lininterp(xpav, ypav, m, xout, yout, num, 0)) != 0) {
                cm_Trace(1, "ProcessMeas: lininterp failed\n");
                break;
            }
            if ((rc = monotoneip(xout, yout, num, 0.001)) != 0) {
                cm_Trace(1, "ProcessMeas: monotoneip failed\n");
                break;
            }
            // Replaces the raw samples by num resampled ones, normalised again, with ymax holding
            // the maximum of the processed curve.
            if ((rc = SetMeasDataVec(record, xout, yout, num, idx, 1)) != 0) {
                cm_Trace(1, "ProcessMeas: SetMeasDataVec failed\n");
                break;
            }
        }
    }
    freemem(xpav);
    freemem(ypav);
    freemem(yout);
    return rc;
}

short RescaleDensities(int n, fpcreal *values, double dmax, double goalmax)
{
    if (values == NULL)
        return CAL_NO_MEMORY;
    // 1 - 10^-D is the share of light absorbed at density D. The scaling is linear in that share,
    // not in density, and takes dmax to goalmax: for 1.0 and 2.0, f = 0.99 / 0.9 = 1.1, and a
    // value of 1.0 becomes -log10(1 - 0.9 * 1.1) = 2.0. A value of 0 stays 0. dmax must not be 0,
    // since the divisor would be 0.
    const double f = (1.0 - pow(10.0, -goalmax)) / (1.0 - pow(10.0, -dmax));
    for (int i = 0; i < n; ++i)
        values[i] = -log10(1.0 - (1.0 - pow(10.0, -values[i])) * f);
    return CAL_OK;
}

short MakeDMaxRelative(MeasData *record)
{
    if (record == NULL)
        return CAL_NO_MEMORY;
    if (record->ncomp < 0 || record->ncomp > MEAS_MAX_INKS || record->nreps < 0 ||
        record->ncomp * record->nreps > MEAS_MAX_PAIRS)
        return CAL_SIZE_ERROR;
    // Pairs without data are passed over, and ymax keeps its old value.
    for (int r = 0; r < record->nreps; ++r)
        for (int k = 0; k < record->ncomp; ++k) {
            XYMPair *p = &record->data[r * record->ncomp + k];
            if (p->y != NULL && p->count > 0)
                RescaleDensities(p->count, p->y, p->ymax, record->maxgoals[k]);
        }
    return CAL_OK;
}

short GetMaxVals(double *max, double *min, int caltype, const double *maxvals, double stmax,
                 double stmin, int k, const MeasData *goal)
{
    if (max == NULL || min == NULL)
        return CAL_NO_MEMORY;
    // The first case that fits wins. For caltype 1, maxvals holds fractions of the measured
    // maximum, so 0.9 of 1.6 gives 1.44; for the other types it holds the maxima themselves.
    // Without maxvals, a goal of goaltype 1 takes the measured range, and any other goal its own
    // maxgoals from 0 up. CreateTransfer ends in that last case, since it passes no maxvals and
    // its records have goaltype 0.
    if (caltype == 1) {
        *max = maxvals == NULL ? stmax : maxvals[k] * stmax;
        *min = stmin;
    } else if (maxvals != NULL) {
        *max = maxvals[k];
        *min = 0.0;
    } else if (goal != NULL && goal->goaltype == 1) {
        *max = stmax;
        *min = stmin;
    } else {
        if (goal == NULL || k < 0 || k >= MEAS_MAX_INKS)
            return CAL_NO_MEMORY;
        *max = goal->maxgoals[k];
        *min = 0.0;
    }
    return CAL_OK;
}

short MakeTransfer(TransCurve *curve, double lowval, double highval, int num, MeasData *s0,
                   MeasData *st, const double *maxvals, int caltype, int filter)
{
    if (curve == NULL || s0 == NULL || st == NULL)
        return CAL_NO_MEMORY;
    // Any other range is replaced by 0..1, the range to which ProcessMeas scales the device
    // values.
    if (lowval != 0.0 || highval != 1.0) {
        lowval = 0.0;
        highval = 1.0;
    }
    // Both records are checked before either is changed, so bad data leaves the two of them
    // untouched.
    short rc = CheckMeasData(s0);
    if (rc != CAL_OK)
        return rc;
    if ((rc = CheckMeasData(st)) != CAL_OK)
        return rc;
    // The number of points in the straight end piece, num * 20 / 256 rounded down: 20 for 256
    // points, 5 for 64.
    const int tail = (int)(num * 20 * 0.00390625);
    fpcreal *xout = fgetmem(num);
    fpcreal *out = fgetmem(num);
    fpcreal *g = fgetmem(num);
    fpcreal *mv = fgetmem(num);
    // Every exit after the allocations goes through this, so none of the four arrays is left
    // behind.
    auto release = [&] {
        freemem(xout);
        freemem(out);
        freemem(g);
        freemem(mv);
    };
    if (xout == NULL || out == NULL || g == NULL || mv == NULL) {
        release();
        return CAL_NO_MEMORY;
    }
    if ((rc = linspace(xout, lowval, highval, num)) != 0) {
        release();
        return rc;
    }
    int ncomp = s0->ncomp;
    if (s0->ncomp != st->ncomp) {
        cm_Trace(1,
                 "MakeTransfer: Careful! Number of components of goal and meas do not match. "
                 "s0ncomp = %d, stncomp = %d\n",
                 s0->ncomp, st->ncomp);
        // Just the inks that both records have get a curve.
        ncomp = std::min(s0->ncomp, st->ncomp);
    }
    // Averaging must come first: it leaves one repeat per ink, and from then on pair k is ink k.
    // Sharing xout puts goal and measurement on the same device values. The caller's records are
    // consumed by this and hold processed data afterwards.
    if ((rc = AveMeasip(s0)) != 0 || (rc = ProcessMeas(s0, xout, num, filter)) != 0 ||
        (rc = AveMeasip(st)) != 0 || (rc = ProcessMeas(st, xout, num, filter)) != 0) {
        release();
        return rc;
    }
    if (caltype == 2 && (rc = MakeDMaxRelative(st)) != 0) {
        release();
        return rc;
    }
    for (int k = 0; k < ncomp; ++k) {
        const XYMPair *pg = &s0->data[k];
        const XYMPair *pm = &st->data[k];
        if (pg->count != num || pm->count != num) {
            cm_Trace(1, "MakeTransfer:ERROR: s0ndata = %d, stndata = %d\n", pg->count,
                     pm->count);
            release();
            return CAL_MISMATCH;
        }
        for (int i = 0; i < num; ++i) {
            // Back from normalised to true values, so that goal and measurement can be compared
            // directly.
            g[i] = pg->y[i] * pg->ymax;
            mv[i] = pm->y[i] * pm->ymax;
        }
        fpcreal gmax, gmin, mmax, mmin;
        maxmin(&gmax, &gmin, g, num);
        maxmin(&mmax, &mmin, mv, num);
        double hi, lo;
        // Brings the goal to the range that GetMaxVals chose for this ink.
        if ((rc = GetMaxVals(&hi, &lo, caltype, maxvals, mmax, mmin, k, s0)) != 0 ||
            (rc = scaleip(g, num, lo, hi)) != 0) {
            release();
            return rc;
        }
        // The goal has been rescaled since maxmin ran, so its maximum is now hi.
        gmax = hi;
        // A measurement that falls short of the goal: both curves end on a
        // straight line from 92 % of the measured maximum to the goal maximum.
        if (mmax < gmax) {
            const double t = 0.92 * mmax;
            // The last sample below t starts the line and is itself raised to t. For a measured
            // maximum of 1.0, a goal of 1.2 and samples 0, 0.4, 0.8, 0.95, 1.0, t is 0.92, the
            // line starts at index 2 and the end becomes 0.92, 1.06, 1.2.
            auto extend = [&](fpcreal *v) {
                int idx = 0;
                for (int i = 0; i < num; ++i)
                    if (v[i] < t)
                        idx = i;
                // When even the last sample lies below t there is no room for a line, and span
                // would be 0.
                if (idx >= num - 1)
                    return;
                const double span = (double)(num - 1 - idx);
                for (int i = idx; i < num; ++i)
                    v[i] = t + (gmax - t) * (double)(i - idx) / span;
            };
            // Both curves now end at gmax, so the top of the goal is found at the end of the
            // measurement instead of beyond it.
            extend(g);
            extend(mv);
        }
        for (int i = 0; i < num; ++i) {
            int j;
            // The inversion: find where the measurement passes the goal's value and take the
            // device value there. Goal values outside the measured range are held at the first or
            // last device value.
            vec_locate(mv, num, g[i], &j);
            if (j < 0) {
                out[i] = xout[0];
            } else if (j >= num - 1) {
                out[i] = xout[num - 1];
            } else {
                const double w = mv[j + 1] - mv[j];
                // The position between the two neighbours: with mv 0.80 and 0.84 at x 0.50 and
                // 0.51, a goal of 0.81 gives f = 0.25 and the output 0.5025. On a flat stretch w
                // is 0 and the left point is taken.
                const double f = w != 0.0 ? (g[i] - mv[j]) / w : 0.0;
                out[i] = xout[j] + (xout[j + 1] - xout[j]) * f;
            }
        }
        // Replaces the points between a and the last one by a straight line. With 256 points a is
        // 236 and the divisor 19 = 255 - 236, so the line meets both ends. Below 26 points tail is
        // under 2 and the step is skipped.
        if (tail >= 2) {
            const int a = num - tail;
            for (int i = a + 1; i <= num - 2; ++i)
                out[i] = out[a] + (out[num - 1] - out[a]) * (double)(i - a) / (double)(tail - 1);
        }
        // The curve gets its own copies, which leaves xout and out free for the next ink. If a
        // later ink fails, the earlier curves remain for the caller to free.
        if ((rc = SetTransCurveVec(curve, xout, out, num, k)) != 0) {
            release();
            return rc;
        }
    }
    release();
    return CAL_OK;
}

namespace {

bool isDensity(int measSpace)
{
    // A range test on the codes: each code numbered between these two counts as density, so a new
    // code placed among them changes the answer.
    return measSpace >= DSET_MEAS_DENS_T_1 && measSpace <= DSET_MEAS_DENS_A_4;
}

const char *inkName(const dset *set, int k)
{
    static const char *const cmyk[4] = {"cyan", "magenta", "yellow", "black"};
    if (set->sourceSpace == DSET_SRC_K)
        return k == 0 ? "black" : "ink";
    // These source spaces have no fixed ink names, so the log text falls back to a neutral word.
    if (set->sourceSpace == DSET_SRC_RGB || set->sourceSpace == DSET_SRC_RASTEREDIT)
        return "ink";
    return k < 4 ? cmyk[k] : "ink";
}

// How a ramp rises, in density: from its lowest to its highest reading
// (span), and from its second lowest to its second highest (middle), which
// no single stray reading reaches. Its middle patches, the second to the
// last but one by device value, make `share` of its device values. A ramp
// of fewer than 5 patches has too few readings to tell a stray one from
// the ink: its middle is its span, over no share.
struct RampRise {
    double span, middle, share;
};

// `scale` takes the ramp's y values to density.
RampRise rampRise(const XYMPair *p, double scale)
{
    const size_t n = (size_t)p->count;
    std::vector<double> y(p->y, p->y + n), x(p->x, p->x + n);
    // x and y are sorted separately, so pairs no longer belong together. That is enough here:
    // stray readings move to the ends of y, and the order of the patches does not matter. Five
    // evenly spaced readings from 0 to 1.2 give a span of 1.2, a middle of 0.6 and a share of 0.5.
    // There must be at least one sample.
    std::sort(y.begin(), y.end());
    std::sort(x.begin(), x.end());
    const double span = (y[n - 1] - y[0]) * scale;
    if (n < 5)
        return {span, span, 0.0};
    const double range = x[n - 1] - x[0];
    return {span, (y[n - 2] - y[1]) * scale, range > 0.0 ? (x[n - 2] - x[1]) / range : 0.0};
}

// Whether the middle patches of a ramp rise as an ink's do: by more than
// paper's noise (CAL_PAPER_NOISE), and by at least what an ink of
// CAL_MIN_DENSITY_RANGE rises over them when it rises twice as steeply
// over the two end steps of its ramp as over the whole ramp. The least
// that they must rise is `needed`.
bool middleRisesAsAnInk(const RampRise &rise, double &needed)
{
    // With twice the average slope over the end steps, those take 2 * (1 - share) of the whole
    // rise, which leaves 2 * share - 1 for the middle. A share of 0.8 leaves 0.6 of
    // CAL_MIN_DENSITY_RANGE. At a share of 0.5 or less the result is not above 0, and the paper
    // noise alone decides.
    const double ink = CAL_MIN_DENSITY_RANGE * (2.0 * rise.share - 1.0);
    needed = std::max(CAL_PAPER_NOISE, ink);
    return rise.middle > CAL_PAPER_NOISE && rise.middle >= ink;
}

// Whether every repeat of the first `inks` inks of a record made by
// dset_toMeasData prints: its ramp rises at least CAL_MIN_DENSITY_RANGE,
// and not by one stray reading alone: its middle patches rise as an ink's
// do (middleRisesAsAnInk). Its curves are normalised by their ymax; a ramp
// that is not finite is left to CheckMeasData.
bool everyInkPrints(const MeasData *record, int inks, const dset *set)
{
    // Runs before MakeTransfer averages the repeats, so each one is judged by itself and a single
    // blank repeat refuses the whole measurement.
    for (int r = 0; r < record->nreps; ++r)
        for (int k = 0; k < inks && k < record->ncomp; ++k) {
            const XYMPair *p = &record->data[r * record->ncomp + k];
            if (p->count < 1 || p->x == NULL || p->y == NULL)
                continue;
            bool finite = true;
            for (int i = 0; i < p->count && finite; ++i)
                finite = isfinite(p->x[i]) && isfinite(p->y[i]);
            if (!finite)
                continue;
            // Multiplies by ymax only where SetMeasDataVec had divided by it.
            const RampRise rise = rampRise(p, p->ymax > 0.00001 ? p->ymax : 1.0);
            if (rise.span < CAL_MIN_DENSITY_RANGE) {
                cm_LogPrint(1,
                            "CreateTransfer: ink %d (%s) does not print: its ramp rises %.3f D "
                            "above the paper, less than %.2f D\n",
                            k + 1, inkName(set, k), rise.span, CAL_MIN_DENSITY_RANGE);
                return false;
            }
            double needed = 0.0;
            if (!middleRisesAsAnInk(rise, needed)) {
                cm_LogPrint(1,
                            "CreateTransfer: ink %d (%s) does not print: without its highest and "
                            "its lowest reading its ramp rises %.3f D, an ink at least %.3f D\n",
                            k + 1, inkName(set, k), rise.middle, needed);
                return false;
            }
        }
    return true;
}

} // namespace

int CreateTransfer(const dset *measurement, const dset *goal, float *table, void *,
                   const CurveTableSpec *shape)
{
    if (measurement == NULL || goal == NULL || table == NULL || shape == NULL)
        return -1;
    MeasData meas, target;
    // Makes both records valid to free at once, so the cleanup below works even if dset_toMeasData
    // fails early or is not reached.
    InitMeasData(&meas, 0, 0, 0, 0, 0, 0, 0);
    InitMeasData(&target, 0, 0, 0, 0, 0, 0, 0);
    TransCurve curve;
    const int inks = std::min(measurement->numSetsPerRepeat, goal->numSetsPerRepeat);
    // Returning without cleanup is right here: no array has been allocated yet.
    if (InitTransCurve(&curve, inks) != CAL_OK)
        return -1;
    int rc = -1;
    // The tests run from left to right, so the ink test sees a filled record. It looks at the
    // measurement only, and only when that is a density one. The goal goes to MakeTransfer first
    // and the measurement second; swapping them would invert the curve.
    if (dset_toMeasData(&meas, measurement) == 0 && dset_toMeasData(&target, goal) == 0 &&
        (!isDensity(measurement->measSpace) || everyInkPrints(&meas, inks, measurement)))
        rc = MakeTransfer(&curve, 0.0, 1.0, shape->entries, &target, &meas, NULL, 0, 1);
    FreeMeasData(&meas);
    FreeMeasData(&target);
    // The table has not been written up to this point, so after a failure the caller's values
    // stand.
    if (rc != 0) {
        cm_Trace(1, "CreateTransfer: error making transfer\n");
        FreeTransCurve(&curve);
        return -1;
    }
    PrintTransCurve(&curve, "Cal curve");
    // For this measurement space each ink fills its own row; for the others the curve of ink 0 is
    // repeated in up to four rows.
    if (measurement->measSpace == DSET_MEAS_DENS_T_1)
        TransCurveToTable(table, &curve, shape);
    else
        TransCurveToTable4(table, &curve, shape);
    FreeTransCurve(&curve);
    return 0;
}

// ---------------------------------------------------------------------------
// Data sets

int dset_toMeasData(MeasData *record, const dset *set)
{
    if (record == NULL || set == NULL)
        return -1;
    const int nsets = set->numSetsPerRepeat, nreps = set->numRepeats;
    // One device value and one reading per sample, which is what the x, y pairs of a record can
    // hold.
    if (set->numSourceComponents != 1 || set->numMeasComponents != 1)
        return -1;
    // Rewrites the header alone, so the record must have been through InitMeasData: SetMeasDataVec
    // below releases the arrays it finds in the pairs.
    if (InitMeasHeader(record, 3, INSTR_CODE_DSET, 2, 0, 0, nsets, nreps) != CAL_OK)
        return -1;
    const int total = nsets * nreps;
    // A set without samples is accepted and leaves the record without data.
    if ((uint32_t)total > set->numSamplesPerSet_dimension_1_size ||
        set->numSamplesPerSet == NULL)
        return total == 0 ? 0 : -1;
    // An ink without a maximum in the set keeps the -1 from InitMeasHeader, and CheckMeasData
    // refuses it later.
    for (int i = 0; i < nsets; ++i)
        if ((uint32_t)i < set->currentmax_dimension_1_size && set->currentmax != NULL)
            record->maxgoals[i] = set->currentmax[i];
    // data is one flat list in which each set takes 2 * n floats, x and y alternating. Sets of 3
    // and 5 samples lie at 0..5 and 6..15.
    uint32_t offset = 0;
    for (int i = 0; i < total; ++i) {
        const int32_t n = set->numSamplesPerSet[i];
        if (n <= 0)
            return -1;
        // Added in 64 bits, so that a large sample count cannot wrap around and pass the bounds
        // test.
        if ((uint64_t)offset + 2u * (uint64_t)n > set->data_dimension_1_size ||
            set->data == NULL)
            return -1;
        fpcreal *x = fgetmem(n);
        fpcreal *y = fgetmem(n);
        if (x == NULL || y == NULL) {
            freemem(x);
            freemem(y);
            cm_Trace(1, "dset_toMeasData(): Unable to allocate memory.\n");
            return -1;
        }
        for (int j = 0; j < n; ++j) {
            x[j] = set->data[offset + 2u * (uint32_t)j];
            y[j] = set->data[offset + 2u * (uint32_t)j + 1u];
        }
        offset += 2u * (uint32_t)n;
        // Set i becomes pair i, since both count ink after ink within a repeat. If a later set
        // fails, the earlier pairs keep their arrays until the caller frees the record.
        short rc = SetMeasDataVec(record, x, y, n, i, 1);
        freemem(x);
        freemem(y);
        if (rc != CAL_OK)
            return -1;
    }
    return 0;
}

namespace {

const char *instrumentName(int code)
{
    switch (code) {
    case INSTR_CODE_CPR_AC1: return "INSTR_CPR_AC1";
    case INSTR_CODE_CPR_AC2: return "INSTR_CPR_AC2";
    case INSTR_CODE_CPR_CC1: return "INSTR_CPR_CC1";
    case INSTR_CODE_CPR_CC2: return "INSTR_CPR_CC2";
    case INSTR_CODE_FWA: return "INSTR_FWA";
    default: return "INSTR_UNKNOWN";
    }
}

template <class T>
T *allocArray(size_t n)
{
    // Asks for at least one element, so that NULL can only mean that memory ran out. The zeroed
    // memory gives attribute entries not yet copied a defined null value.
    return (T *)calloc(n == 0 ? 1 : n, sizeof(T));
}

} // namespace

int dset_mptr2dset(dset *set, const MeasData *record, const char *instrument, const char *user,
                   char *const *attributes, int count, int n)
{
    if (set == NULL || record == NULL)
        return -1;
    if (n < 0 || count < 0 || (count > 0 && attributes == NULL))
        return -1;
    // All four inks are checked before set is touched, so a return of -1 leaves it unchanged. With
    // n = 0 no sample arrays are needed.
    for (int k = 0; k < 4; ++k) {
        const XYMPair *p = &record->data[k];
        if (n > 0 && (p->count < n || p->x == NULL || p->y == NULL))
            return -1;
    }
    static const char kGenerated[] = "\xEF\xBB\xBF"
                                     "KVT generated";
    // The pointers are assigned without releasing old ones, so set must not own any text or arrays
    // yet.
    set->description = duplicate(kGenerated);
    set->comments = duplicate(kGenerated);
    set->instrument = duplicate(instrument != NULL ? instrument : instrumentName(record->instr));
    set->username = user != NULL ? duplicate(user) : NULL;
    bool ok = set->description != NULL && set->comments != NULL && set->instrument != NULL &&
              (user == NULL || set->username != NULL);
    if (ok && count > 0) {
        set->attributes = allocArray<char *>((size_t)count);
        ok = set->attributes != NULL;
        if (ok) {
            // Stored before the strings are copied, so the array and its length agree if a copy
            // fails and dset_free runs.
            set->attributes_dimension_1_size = (uint32_t)count;
            for (int i = 0; i < count && ok; ++i) {
                set->attributes[i] = duplicate(attributes[i] != NULL ? attributes[i] : "");
                ok = set->attributes[i] != NULL;
            }
        }
    }
    set->version = DSET_VERSION;
    set->dataType = DSET_TYPE_MEAS;
    set->dataStyle = DSET_STYLE_UNCAL;
    set->sourceSpace = DSET_SRC_CMYK;
    set->measSpace = DSET_MEAS_DENS_T_1;
    set->measScale = DSET_SCALE_RELATIVE;
    set->whitePoint[0] = 109.85f;
    set->whitePoint[1] = 100.0f;
    set->whitePoint[2] = 35.58f;
    // One repeat of four inks with one value on each side: a shape that dset_toMeasData accepts.
    set->numRepeats = 1;
    set->numSetsPerRepeat = 4;
    set->numSourceComponents = 1;
    set->numMeasComponents = 1;
    set->splineMethod = DSET_SPLINE_KVT_1;
    if (ok) {
        set->origmax = allocArray<float>(4);
        set->currentmax = allocArray<float>(4);
        set->numSamplesPerSet = allocArray<int32_t>(4);
        set->numCusSplinePointsPerSet = allocArray<int32_t>(4);
        // 4 inks * n samples * 2 values.
        set->data = n > 0 ? allocArray<float>((size_t)n * 8u) : NULL;
        ok = set->origmax != NULL && set->currentmax != NULL && set->numSamplesPerSet != NULL &&
             set->numCusSplinePointsPerSet != NULL && (n == 0 || set->data != NULL);
    }
    if (!ok) {
        // What was allocated so far is released, and -5 tells this case from the -1 for bad
        // arguments.
        dset_free(set);
        return -5;
    }
    set->origmax_dimension_1_size = 4;
    set->currentmax_dimension_1_size = 4;
    set->numSamplesPerSet_dimension_1_size = 4;
    set->numCusSplinePointsPerSet_dimension_1_size = 4;
    set->data_dimension_1_size = (uint32_t)n * 8u;
    for (int k = 0; k < 4; ++k) {
        set->origmax[k] = (float)record->maxgoals[k];
        set->currentmax[k] = (float)record->maxgoals[k];
        // The record may hold more than n samples per ink; the first n are taken.
        set->numSamplesPerSet[k] = n;
        set->numCusSplinePointsPerSet[k] = 0;
        const XYMPair *p = &record->data[k];
        for (int j = 0; j < n; ++j) {
            // The layout that dset_toMeasData reads back: for n = 3, sample 2 of ink 1 has its x
            // at index 10 and its y at 11. The y values go in as stored, without multiplying by
            // ymax.
            set->data[(size_t)(k * n + j) * 2u] = (float)p->x[j];
            set->data[(size_t)(k * n + j) * 2u + 1u] = (float)p->y[j];
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Date and time

short cm_GetDate(char *buffer)
{
    if (buffer == NULL)
        return -1;
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    // Month, day and four-digit year in local time. The buffer needs 9 bytes, and the remainders
    // tell that no field can grow past its width.
    snprintf(buffer, 9, "%02u%02u%04u", (unsigned)(local.tm_mon + 1) % 100u,
             (unsigned)local.tm_mday % 100u, (unsigned)(local.tm_year + 1900) % 10000u);
    cm_LogPrint(3, "Current QV date is %s\n", buffer);
    return 0;
}

short cm_GetTime(char *buffer)
{
    if (buffer == NULL)
        return -1;
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    // Hours, minutes and seconds in local time; the buffer needs 7 bytes.
    snprintf(buffer, 7, "%02u%02u%02u", (unsigned)local.tm_hour % 100u,
             (unsigned)local.tm_min % 100u, (unsigned)local.tm_sec % 100u);
    cm_LogPrint(3, "Current QV time is %s\n", buffer);
    return 0;
}

short cm_formatDT(char *out, const char *date, const char *time)
{
    if (out == NULL || date == NULL || time == NULL)
        return -1;
    // Puts the year in front: MMDDYYYY and HHMMSS become YYYYMMDDHHMMSS, which sorts by time as
    // plain text. The inputs must have at least 8 and 6 bytes, as cm_GetDate and cm_GetTime write
    // them.
    memcpy(out, date + 4, 4);
    memcpy(out + 4, date, 4);
    memcpy(out + 8, time, 6);
    // The zeros end the text and fill bytes 14 to 18, so out needs 19 bytes.
    memset(out + 14, 0, 5);
    return 0;
}

// ---------------------------------------------------------------------------
// Dumps through the trace

short PrintXYMPair(const XYMPair *pair, const char *label)
{
    if (pair == NULL)
        return CAL_NO_MEMORY;
    cm_Trace(3, "%s: count %d, ymax %f\n", label != NULL ? label : "", pair->count, pair->ymax);
    // A freed pair has count -1, and the loop does not run for it.
    for (int i = 0; i < pair->count && pair->x != NULL && pair->y != NULL; ++i)
        cm_Trace(3, "%f %f\n", pair->x[i], pair->y[i]);
    return CAL_OK;
}

short PrintMeasData(const MeasData *record, const char *label)
{
    if (record == NULL)
        return CAL_NO_MEMORY;
    cm_Trace(3, "START PRINT MEASUREMENT DATA: %s\n", label != NULL ? label : "");
    for (int r = 0; r < record->nreps; ++r)
        for (int k = 0; k < record->ncomp; ++k) {
            const int idx = r * record->ncomp + k;
            // The counts come from the header, so each index is checked before the pair is read.
            if (!validPairIndex(idx))
                return CAL_SIZE_ERROR;
            cm_Trace(3, "REP %d,INK %d\n", r, k);
            PrintXYMPair(&record->data[idx], label);
        }
    return CAL_OK;
}

short PrintXYPair(const XYPair *pair, const char *label)
{
    if (pair == NULL)
        return CAL_NO_MEMORY;
    cm_Trace(3, "%s: count %d\n", label != NULL ? label : "", pair->count);
    for (int i = 0; i < pair->count && pair->x != NULL && pair->y != NULL; ++i)
        cm_Trace(3, "%f %f\n", pair->x[i], pair->y[i]);
    return CAL_OK;
}

short PrintTransCurve(const TransCurve *curve, const char *label)
{
    if (curve == NULL)
        return CAL_NO_MEMORY;
    cm_Trace(3, "START PRINT TRANSFER CURVE: %s\n", label != NULL ? label : "");
    // Bounded by the array as well as by ncomp; a freed curve has ncomp -1 and prints no inks.
    for (int k = 0; k < curve->ncomp && k < MEAS_MAX_INKS; ++k) {
        cm_Trace(3, "INK %d\n", k);
        PrintXYPair(&curve->data[k], label);
    }
    return CAL_OK;
}
