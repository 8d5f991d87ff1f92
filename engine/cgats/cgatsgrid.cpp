// Grids, channel ramps and the density goal of a measured patch set.

#include "engine/cgats/cgatsgrid.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "engine/calib/calcurves.h"
#include "engine/cgats/cgatsmap.h"
#include "engine/vectors/vectors.h"

namespace {

constexpr uint32_t sig(char a, char b, char c, char d)
{
    return ((uint32_t)(uint8_t)a << 24) | ((uint32_t)(uint8_t)b << 16) | ((uint32_t)(uint8_t)c << 8) |
           (uint32_t)(uint8_t)d;
}

bool rgbModel(int32_t model) { return model == CGATS_MODEL_RGB_DISPLAY || model == CGATS_MODEL_RGB_PRINTER; }
int highestLevel(int32_t model) { return rgbModel(model) ? 255 : 100; }
double level16Factor(int32_t model) { return rgbModel(model) ? 257.0 : 655.35; }

uint16_t to16(double value, int32_t model)
{
    double v = 0.5 + level16Factor(model) * value;
    if (v < 0)
        v = 0;
    if (v > 65535)
        v = 65535;
    return (uint16_t)v;
}

int roundLevel(double v) { return (int)(long long)(v + 0.5); }

bool takesPart(const PatchData *d, const PatchRecord &p, int a, int b, int c, const double *fixed)
{
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s) {
        if (s == a || s == b || s == c || !d->channelNames[s])
            continue;
        if (p.device[s] != fixed[s])
            return false;
    }
    return true;
}

uint32_t colourSpaceOf(int32_t model)
{
    switch (model) {
    case 2:
    case 3: return sig('R', 'G', 'B', ' ');
    case 4: return sig('C', 'M', 'Y', 'K');
    case 5: return sig('5', 'C', 'L', 'R');
    case 6: return sig('6', 'C', 'L', 'R');
    case 7: return sig('7', 'C', 'L', 'R');
    default: return 0xFFFFFFFFu;
    }
}

// Tries an n-level grid; the record or NULL.
ProfPatches *tryGrid(const PatchData *d, int a, int b, int c, const double *fixed, const std::vector<int> &levels)
{
    const int n = (int)levels.size();
    uint8_t steps[CGATS_PATCH_SLOTS];
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
        steps[s] = (s == a || s == b || s == c) ? (uint8_t)n : d->channelNames[s] ? 1 : 0;
    ProfPatches *g = prof_allocProfPatches(steps);
    if (!g)
        return nullptr;
    if (d->model == CGATS_MODEL_RGB_DISPLAY)
        g->deviceClass = sig('m', 'n', 't', 'r');
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
        if (d->channelNames[s] && !prof_setPatchChannelName(g, s, d->channelNames[s])) {
            prof_freeProfPatches(&g);
            return nullptr;
        }
    // Node index strides (channel 6 fastest; absent channels count once).
    uint32_t stride[CGATS_PATCH_SLOTS];
    uint32_t acc = 1;
    for (int s = CGATS_PATCH_SLOTS - 1; s >= 0; --s) {
        stride[s] = acc;
        acc *= steps[s] ? steps[s] : 1;
    }
    const long long total = (long long)n * n * n;
    long long k = 0;
    for (int32_t i = 0; i < d->count && k < total; ++i) {
        const PatchRecord &p = d->patches[i];
        if (!takesPart(d, p, a, b, c, fixed))
            continue;
        int ia = (int)(k / ((long long)n * n) % n), ib = (int)(k / n % n), ic = (int)(k % n);
        if (p.device[a] != levels[ia] || p.device[b] != levels[ib] || p.device[c] != levels[ic])
            continue;
        uint32_t node = ia * stride[a] + ib * stride[b] + ic * stride[c];
        for (int j = 0; j < 3; ++j)
            g->values[3 * node + j] = (float)p.XYZ[j];
        ++k;
    }
    if (k < total) {
        prof_freeProfPatches(&g);
        return nullptr;
    }
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s) {
        if (!steps[s])
            continue;
        if (s == a || s == b || s == c) {
            for (int j = 0; j < n; ++j)
                g->levels[s][j] = to16(levels[j], d->model);
        } else {
            g->levels[s][0] = to16(fixed[s], d->model);
        }
    }
    g->colorSpace = colourSpaceOf(d->model);
    return g;
}

void identityRamp(float ramps[CGATS_PATCH_SLOTS][256][3], int slot)
{
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 3; ++j)
            ramps[slot][i][j] = (float)(i / 255.0);
}

}  // namespace

int cgats_rampLists(const PatchData *data, int32_t *lists[CGATS_PATCH_SLOTS], int32_t lengths[CGATS_PATCH_SLOTS])
{
    if (!data || !lists || !lengths || data->count <= 0 || !data->patches)
        return -1;
    int32_t counts[CGATS_PATCH_SLOTS] = {};
    std::vector<int> inkOf((size_t)data->count);
    for (int32_t i = 0; i < data->count; ++i) {
        int inks = 0, slot = -1;
        for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
            if (data->patches[i].device[s] > 0) {
                ++inks;
                slot = s;
            }
        inkOf[i] = inks == 0 ? -1 : inks == 1 ? slot : -2;
        if (inks == 0)
            for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
                ++counts[s];
        else if (inks == 1)
            ++counts[slot];
    }
    int64_t total = 0;
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s) {
        if (counts[s] < 2)
            counts[s] = 0;
        total += counts[s];
    }
    if (total == 0)
        return -1;
    int32_t *block = (int32_t *)malloc((size_t)total * sizeof(int32_t));
    if (!block)
        return -1;
    int32_t *at = block;
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s) {
        lists[s] = at;
        lengths[s] = 0;
        at += counts[s];
    }
    for (int32_t i = 0; i < data->count; ++i) {
        for (int s = 0; s < CGATS_PATCH_SLOTS; ++s) {
            if (!counts[s])
                continue;
            if (inkOf[i] == -1 || inkOf[i] == s)
                lists[s][lengths[s]++] = i;
        }
    }
    return 0;
}

ProfPatches *cgats_gridPatches(const PatchData *d, int a, int b, int c, const double fixed[CGATS_PATCH_SLOTS])
{
    if (!d || !fixed || d->count <= 0 || a < 0 || b < 0 || c < 0 || a >= CGATS_PATCH_SLOTS ||
        b >= CGATS_PATCH_SLOTS || c >= CGATS_PATCH_SLOTS || a == b || b == c || a == c)
        return nullptr;
    const int high = highestLevel(d->model);
    std::vector<long long> hist[3];
    for (auto &h : hist)
        h.assign((size_t)high + 1, 0);
    const int slots[3] = {a, b, c};
    for (int32_t i = 0; i < d->count; ++i) {
        const PatchRecord &p = d->patches[i];
        if (!takesPart(d, p, a, b, c, fixed))
            continue;
        bool outside = false;
        int lv[3];
        for (int j = 0; j < 3; ++j) {
            double v = p.device[slots[j]];
            if (!(v >= -0.5 && v < high + 0.5)) {
                outside = true;
                break;
            }
            lv[j] = roundLevel(v);
        }
        if (outside)
            break;
        for (int j = 0; j < 3; ++j)
            ++hist[j][lv[j]];
    }
    std::vector<long long> support((size_t)high + 1);
    int D = 0;
    for (int L = 0; L <= high; ++L) {
        support[L] = std::min(hist[0][L], std::min(hist[1][L], hist[2][L]));
        D += support[L] > 0;
    }
    const long long E = std::min(support[0], support[high]);

    auto qualifying = [&](long long need) {
        int q = 2;
        for (int L = 1; L < high; ++L)
            q += support[L] >= need;
        return q;
    };
    int n;
    if (D < 2) {
        n = 2;
    } else {
        n = 2;
        for (;;) {
            long long nn = (long long)n * n;
            if (E >= nn && qualifying(nn) >= n) {
                ++n;
                if (D < n || n >= 255)
                    break;
            } else {
                --n;
                break;
            }
        }
    }
    if (n > 255)
        n = 255;
    for (; n >= 2; --n) {
        long long nn = (long long)n * n;
        std::vector<int> levels;
        for (int L = 0; L <= high; ++L)
            if (support[L] >= nn)
                levels.push_back(L);
        if ((int)levels.size() != n)
            continue;
        ProfPatches *g = tryGrid(d, a, b, c, fixed, levels);
        if (g)
            return g;
    }
    return nullptr;
}

ProfPatches *cgats_stackBlackLevels(int blackSlot, double fixed[CGATS_PATCH_SLOTS], const PatchData *d, int a,
                                    int b, int c, const float ramps[CGATS_PATCH_SLOTS][256][3])
{
    if (!fixed || !d || blackSlot < 0 || blackSlot >= CGATS_PATCH_SLOTS)
        return nullptr;
    const double saved = fixed[blackSlot];
    ProfPatches *result = cgats_gridPatches(d, a, b, c, fixed);
    bool full = false;
    for (int level = 1; result && level <= 100; ++level) {
        fixed[blackSlot] = level;
        ProfPatches *g = cgats_gridPatches(d, a, b, c, fixed);
        if (!g)
            continue;
        if (level == 100)
            full = true;
        ProfPatches *merged = prof_mergeProfPatches(result, g, ramps);
        if (!merged) {
            prof_freeProfPatches(&result);
            prof_freeProfPatches(&g);
            break;
        }
        result = merged;
    }
    fixed[blackSlot] = saved;
    if (result && !full)
        prof_freeProfPatches(&result);
    return result;
}

void cgats_hermiteCurve(const double *x, const double *y, int n, double *out, int outCount)
{
    if (!out || outCount <= 0)
        return;
    for (int j = 0; j < outCount; ++j)
        out[j] = 0;
    if (!x || !y || n < 2)
        return;
    std::vector<double> m((size_t)n);
    m[0] = (y[1] - y[0]) / (x[1] - x[0]);
    if (n >= 3) {
        double back = y[1] + (y[2] - y[1]) / (x[2] - x[1]) * (x[0] - x[1]);
        if (back < y[0])
            m[0] = 0;
    }
    m[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
    for (int i = 1; i < n - 1; ++i) {
        double d1 = x[i] - x[i - 1], d2 = x[i + 1] - x[i];
        m[i] = ((y[i + 1] - y[i]) * d1 / d2 + (y[i] - y[i - 1]) * d2 / d1) / (d1 + d2);
    }
    auto cubic = [&](int i, double t) {
        double h = x[i + 1] - x[i];
        double s = (t - x[i]) / h;
        double s2 = s * s, s3 = s2 * s;
        return (2 * s3 - 3 * s2 + 1) * y[i] + (s3 - 2 * s2 + s) * h * m[i] + (-2 * s3 + 3 * s2) * y[i + 1] +
               (s3 - s2) * h * m[i + 1];
    };
    for (int j = 0; j < outCount; ++j) {
        double t = outCount > 1 ? (double)j / (outCount - 1) : 0.0;
        if (t < x[0]) {
            out[j] = cubic(0, t);
            continue;
        }
        for (int i = 0; i < n - 1; ++i) {
            bool last = i == n - 2;
            if (t >= x[i] && (t < x[i + 1] || (last && t <= x[i + 1]))) {
                out[j] += cubic(i, t);
                break;
            }
        }
    }
}

int cgats_fillGoalDset(dset *set, int channels, const float *maxima, const int32_t *counts, const float *pairs)
{
    if (!set || channels <= 0 || !maxima || !counts || !pairs)
        return -1;
    int64_t samples = 0;
    for (int i = 0; i < channels; ++i) {
        if (counts[i] < 0)
            return -1;
        samples += counts[i];
    }
    static const char kText[] = "\xEF\xBB\xBF"
                                "KVT Lumora";
    static const char kInstrument[] = "INSTR_UNKNOWN";
    set->version = DSET_VERSION;
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    char stamp[80];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    memset(set->datetime, 0, sizeof set->datetime);
    memcpy(set->datetime, stamp, 14);
    set->dataType = DSET_TYPE_GOAL;
    set->dataStyle = DSET_STYLE_SET;
    set->sourceSpace = DSET_SRC_CMYK;
    set->measSpace = DSET_MEAS_DENS_T_1;
    set->measScale = DSET_SCALE_RELATIVE;
    set->whitePoint[0] = 109.85f;
    set->whitePoint[1] = 100.0f;
    set->whitePoint[2] = 35.58f;
    set->numRepeats = 1;
    set->numSetsPerRepeat = channels;
    set->numSourceComponents = 1;
    set->numMeasComponents = 1;
    set->splineMethod = DSET_SPLINE_KVT_1;
    set->description = strdup(kText);
    set->comments = strdup(kText);
    set->instrument = strdup(kInstrument);
    set->origmax = (float *)malloc(sizeof(float) * channels);
    set->currentmax = (float *)malloc(sizeof(float) * channels);
    set->numSamplesPerSet = (int32_t *)malloc(sizeof(int32_t) * channels);
    set->numCusSplinePointsPerSet = (int32_t *)calloc((size_t)channels, sizeof(int32_t));
    set->data = samples > 0 ? (float *)malloc(sizeof(float) * 2 * (size_t)samples) : nullptr;
    if (!set->description || !set->comments || !set->instrument || !set->origmax || !set->currentmax ||
        !set->numSamplesPerSet || !set->numCusSplinePointsPerSet || (samples > 0 && !set->data)) {
        dset_free(set);
        return -1;
    }
    memcpy(set->origmax, maxima, sizeof(float) * channels);
    memcpy(set->currentmax, maxima, sizeof(float) * channels);
    memcpy(set->numSamplesPerSet, counts, sizeof(int32_t) * channels);
    if (samples > 0)
        memcpy(set->data, pairs, sizeof(float) * 2 * (size_t)samples);
    set->origmax_dimension_1_size = (uint32_t)channels;
    set->currentmax_dimension_1_size = (uint32_t)channels;
    set->numSamplesPerSet_dimension_1_size = (uint32_t)channels;
    set->numCusSplinePointsPerSet_dimension_1_size = (uint32_t)channels;
    set->data_dimension_1_size = (uint32_t)(2 * samples);
    return 0;
}

namespace {

// The density goal of the taking-part slots (in order), or NULL.
dset *makeGoal(const PatchData *d, const int *order, int slots, int32_t *const *lists, const int32_t *lengths)
{
    const double scale = highestLevel(d->model);
    std::vector<float> pairs, maxima;
    std::vector<int32_t> counts;
    for (int k = 0; k < slots; ++k) {
        const int s = order[k];
        const int32_t len = lengths[s];
        std::vector<double> x((size_t)len), y((size_t)len);
        double low = 0, high = 0;
        for (int32_t i = 0; i < len; ++i) {
            const PatchRecord &p = d->patches[lists[s][i]];
            x[i] = p.device[s] / scale;
            y[i] = p.density[s];
            if (i == 0 || y[i] < low)
                low = y[i];
            if (i == 0 || y[i] > high)
                high = y[i];
        }
        if (!(high - low > 0))
            return nullptr;
        for (auto &v : y)
            v -= low;
        smooth3ip(x.data(), y.data(), len);
        double top = 0;
        for (int32_t i = 0; i < len; ++i) {
            if (y[i] > top)
                top = y[i];
            pairs.push_back((float)x[i]);
            pairs.push_back((float)y[i]);
        }
        maxima.push_back((float)top);
        counts.push_back(len);
    }
    dset *goal = nullptr;
    if (DSET_create(&goal) != 0 || !goal)
        return nullptr;
    if (cgats_fillGoalDset(goal, slots, maxima.data(), counts.data(), pairs.data()) != 0) {
        DSET_destroy(goal);
        return nullptr;
    }
    return goal;
}

void fillRamp(const PatchData *d, int slot, const int32_t *list, int32_t len, float ramps[CGATS_PATCH_SLOTS][256][3])
{
    const double scale = highestLevel(d->model);
    std::vector<double> x((size_t)len), y((size_t)len), q(256), out(256);
    for (int i = 0; i < 256; ++i)
        q[i] = i / 255.0;
    for (int j = 0; j < 3; ++j) {
        for (int32_t i = 0; i < len; ++i) {
            x[i] = d->patches[list[i]].device[slot] / scale;
            y[i] = d->patches[list[i]].XYZ[j];
        }
        if (d->model == CGATS_MODEL_RGB_DISPLAY && len >= 3 && len <= 64) {
            cgats_hermiteCurve(x.data(), y.data(), len, out.data(), 256);
        } else {
            smooth3ip(x.data(), y.data(), len);
            lininterp(x.data(), y.data(), len, q.data(), out.data(), 256, 0);
        }
        for (int i = 0; i < 256; ++i)
            ramps[slot][i][j] = (float)out[i];
    }
}

}  // namespace

ProfPatches *cgats_toProfPatches(CGATSFile *file, dset **goal, float ramps[CGATS_PATCH_SLOTS][256][3], int densityFilter,
                                 int squareRoot, const double white[3])
{
    if (!file || !ramps)
        return nullptr;
    PatchData *d = cgats_analysePatches(file, densityFilter, squareRoot, 1, white);
    if (!d)
        return nullptr;
    int32_t *lists[CGATS_PATCH_SLOTS] = {};
    int32_t lengths[CGATS_PATCH_SLOTS] = {};
    if (cgats_rampLists(d, lists, lengths) != 0) {
        cgats_freePatchData(&d);
        return nullptr;
    }
    ProfPatches *result = nullptr;
    dset *built = nullptr;
    static const int kOrder[CGATS_PATCH_SLOTS] = {3, 4, 5, 6, 0, 1, 2};
    int taking[CGATS_PATCH_SLOTS];
    int slots = 0;
    bool ok = true;
    for (int k = 0; k < CGATS_PATCH_SLOTS && ok; ++k) {
        const int s = kOrder[k];
        if (lengths[s] > 256)
            ok = false;
        else if (lengths[s] >= 2)
            taking[slots++] = s;
        else if (d->channelNames[s])
            ok = false;
    }
    if (ok && slots == 0)
        ok = false;
    if (ok) {
        if (goal && !*goal && d->model >= CGATS_MODEL_CMYK && d->model <= CGATS_MODEL_CMYK3)
            built = makeGoal(d, taking, slots, lists, lengths);
        for (int s = 0; s < CGATS_PATCH_SLOTS; ++s) {
            if (lengths[s] >= 2)
                fillRamp(d, s, lists[s], lengths[s], ramps);
            else
                identityRamp(ramps, s);
        }
        double fixed[CGATS_PATCH_SLOTS] = {};
        if (d->model == CGATS_MODEL_RGB_DISPLAY) {
            result = cgats_gridPatches(d, 0, 1, 2, fixed);
        } else if (d->model == CGATS_MODEL_RGB_PRINTER) {
            result = cgats_gridPatches(d, 3, 4, 5, fixed);
        } else {
            result = cgats_stackBlackLevels(CGATS_SLOT_BLACK, fixed, d, 3, 4, 5, ramps);
            static const int kPartners[3][2] = {{4, 5}, {3, 5}, {3, 4}};
            for (int s = 0; s < 3 && result; ++s) {
                if (!d->channelNames[s])
                    continue;
                ProfPatches *extra =
                    cgats_stackBlackLevels(CGATS_SLOT_BLACK, fixed, d, s, kPartners[s][0], kPartners[s][1], ramps);
                if (!extra)
                    prof_freeProfPatches(&result);
                else
                    prof_appendProfPatches(result, extra);
            }
        }
    }
    if (result && goal && built)
        *goal = built;
    else if (built)
        DSET_destroy(built);
    free(lists[0]);
    cgats_freePatchData(&d);
    return result;
}
