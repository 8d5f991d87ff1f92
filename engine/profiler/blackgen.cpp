#include "engine/profiler/blackgen.h"

#include <math.h>
#include <stddef.h>

namespace {

double clampUnit(double v)
{
    // NaN compares false both ways and ends at 0.
    if (v > 1.0)
        return 1.0;
    if (v >= 0.0)
        return v;
    return 0.0;
}

// Forces every ink into 0..1; NaN becomes 0.
void clampInks(double ink[4])
{
    for (int i = 0; i < 4; ++i)
        ink[i] = clampUnit(ink[i]);
}

uint16_t clampLab16(int64_t v)
{
    if (v < 0)
        return 0;
    if (v > 65535)
        return 65535;
    return (uint16_t)v;
}

// Black level of a 16-bit level value (257 x level), rounded.
int32_t levelOf(uint16_t v)
{
    int32_t w = (int32_t)v + 128;
    return (w - (w >> 8)) >> 8;
}

uint16_t toDevice16(double v)
{
    return (uint16_t)(int32_t)(clampUnit(v) * 65535.0 + 0.5);
}

} // namespace

float prof_blackCurve(double x, double start, double end, double floor,
                      const BlackGenerationSettings *settings, int strong)
{
    float r;
    if (x >= start) {
        r = 100.0f;
    } else if (x <= end) {
        r = (float)end;
    } else {
        float span = (float)(start - end);
        if (span <= 0.0f) {
            r = (float)x;
        } else {
            float f = (float)((x - end) / span);
            if (f < 0.0f)
                f = 0.0f;
            float base = 1.0f - f;
            double gamma = settings != NULL ? settings->blackGamma : 1.0;
            double phi = settings != NULL ? settings->blackPhi : 0.0;
            float power = (float)gamma;
            if (strong && gamma > 1.0)
                power = (float)(gamma * 1.1);
            float g = (float)pow(base, power);
            if (phi > 0.0) {
                float l = (float)pow(base, pow(1.5, (1.0 - phi) * 20.0) / 20.0);
                float s = (float)((tanh((2.0 * base - 1.0) * 2.0) - tanh(-2.0)) /
                                  (tanh(2.0) - tanh(-2.0)));
                g = s * l + (1.0f - l) * g;
            }
            r = (float)(end + (100.0 - end) * (1.0f - g));
        }
    }
    if (end < 100.0)
        return (float)(floor + (r - end) * (100.0 - floor) / (100.0 - end));
    return r;
}

int32_t prof_blackLevelCount(int hasBlack, double blackInkLimit)
{
    if (!hasBlack)
        return 1;
    double n = blackInkLimit * 255.0 + 1.5;
    if (!(n >= 1.0)) // also NaN
        return 1;
    if (n >= (double)PROF_BLACK_LEVELS_MAX)
        return PROF_BLACK_LEVELS_MAX;
    return (int32_t)n;
}

void prof_shiftBlackAB(const uint16_t blackLab[3], uint16_t lab[3], int enable, int remove)
{
    if (!enable || blackLab == NULL || lab == NULL || blackLab[0] >= 65280)
        return;
    int64_t m = lab[0] > blackLab[0] ? lab[0] : blackLab[0];
    int64_t dA = (int64_t)blackLab[1] - 32768;
    int64_t dB = (int64_t)blackLab[2] - 32768;
    if (remove) {
        dA = -dA;
        dB = -dB;
    }
    int64_t span = 65280 - (int64_t)blackLab[0];
    lab[1] = clampLab16(lab[1] + (65280 - m) * dA / span);
    lab[2] = clampLab16(lab[2] + (65280 - m) * dB / span);
}

int32_t prof_findBlackLevel(const uint16_t target[3], const ProfInkModel *model,
                            const uint16_t blackLab[3], int castFlag, uint16_t lowestLevel,
                            uint16_t highestLevel, double floor, double end)
{
    if (model == NULL || target == NULL)
        return 0;
    int32_t n = model->blackLevelCount;
    if (n <= 0)
        return 0;
    if (n > PROF_BLACK_LEVELS_MAX)
        n = PROF_BLACK_LEVELS_MAX;
    const BlackGenerationSettings &bg = model->settings;
    double kL = model->blackLStar[n - 1];

    uint16_t lab[3] = {target[0], target[1], target[2]};
    if (castFlag && blackLab != NULL)
        prof_shiftBlackAB(blackLab, lab, 1, 0);
    double L = lab[0] / 652.8;
    double a = lab[1] / 256.0 - 128.0;
    double b = lab[2] / 256.0 - 128.0;
    double chroma = sqrt(a * a + b * b);

    double gen = bg.blackGeneration < 1.0 ? bg.blackGeneration * 0.97 : bg.blackGeneration;
    double start = floor + gen * (100.0 - floor);

    double weight = 1.0;
    if (end < 100.0) {
        double q = (L - end) / (100.0 - end);
        if (q <= 0.0) {
            weight = 0.0;
        } else if (q <= 1.0) {
            double p = bg.blackBeta < 0.0 ? 0.0 : pow(bg.blackBeta, 1.6 * q + 1.2);
            weight = pow(q, p);
        }
    }
    double e = prof_blackCurve(L + weight * chroma, start, end, kL, &bg, 0);

    // Levels beyond the model's count have no lightness: keep within it.
    int32_t hi = levelOf(highestLevel);
    int32_t lo = levelOf(lowestLevel);
    if (hi > n - 1)
        hi = n - 1;
    if (lo > n - 1)
        lo = n - 1;
    for (int32_t i = hi; i >= lo; --i)
        if (e <= model->blackLStar[i])
            return i;
    return lo;
}

int prof_limitTotalInk(double ink[4], double limit)
{
    if (ink == NULL)
        return 0;
    double a = ink[0] + ink[1] + ink[2];
    double b = limit - ink[3];
    if (!(a > b))
        return 0;
    double c = 1.0;
    if (!(b >= a / 2.0))
        c = (sqrt(a * (a - 2.0 * b) + b * b) - b) / (a - 2.0 * b);
    double d = (a + (b - a) * c * c) / a;
    if (d == 1.0)
        return 0;
    // A black above the limit leaves no room for C, M and Y: never negative.
    if (!(d >= 0.0))
        d = 0.0;
    ink[0] *= d;
    ink[1] *= d;
    ink[2] *= d;
    clampInks(ink);
    return 1;
}

int prof_limitTotalInkGcr(double ink[4], double limit, const double params[4])
{
    if (ink == NULL || params == NULL)
        return 0;
    double C = ink[0], M = ink[1], Y = ink[2], K = ink[3];
    double e = limit - K;
    double f = 0.75 * e;
    double a = C + M + Y;
    if (!(a > f))
        return 0;
    double g = fmin(C, fmin(M, Y));
    double mx = fmax(C, fmax(M, Y));
    if (!(mx > 0.0))
        return 0; // no C, M or Y to take away
    double h = a / mx;
    if (e >= h)
        return 0;

    double l;
    if (e >= (f + h) / 2.0) {
        l = (a - f) / (h - f);
    } else {
        double m = h + f - 2.0 * e;
        l = (sqrt((f - e) * (f - e) - m * (f - a)) + (f - e)) / m;
    }
    double r = (h - e) * l * l; // amount of C + M + Y to remove

    if (!(g > 0.0)) {
        double s = (a - r) / a;
        ink[0] = C * s;
        ink[1] = M * s;
        ink[2] = Y * s;
        clampInks(ink);
        return 1;
    }

    // A denominator of zero or below bounds nothing: all of the grey
    // component may go to black.
    double denom = params[0] + params[1] + params[2] - params[3];
    double v = g;
    int vIsU = 0;
    if (denom > 0.0) {
        double u = r / denom;
        if (u <= g) {
            v = u;
            vIsU = 1;
        }
    }
    double kNew = K + v * params[3];
    int kFull = 0;
    if (kNew > 1.0) {
        kNew = 1.0;
        v = (1.0 - K) / params[3];
        vIsU = 0;
        kFull = 1;
    }
    C -= v * params[0];
    M -= v * params[1];
    Y -= v * params[2];
    if (!(vIsU && !kFull)) {
        double sum = C + M + Y;
        double target = a + K - r - kNew;
        if (sum > 0.0) {
            double s = target / sum;
            C *= s;
            M *= s;
            Y *= s;
        } else {
            C = M = Y = 0.0;
        }
    }
    ink[0] = C;
    ink[1] = M;
    ink[2] = Y;
    ink[3] = kNew;
    clampInks(ink);
    return 1;
}

int prof_limitTotalInkByModel(double ink[4], const ProfInkModel *model, double limit)
{
    if (model == NULL)
        return 0;
    if (model->settings.gcrTonerReduction != 0)
        return prof_limitTotalInkGcr(ink, limit, model->settings.gcrTonerReductionParams);
    return prof_limitTotalInk(ink, limit);
}

void prof_applyInkLimits(int count, const ProfInkModel *model, const AToBFitContext *context,
                         uint16_t *values, int mapToDevice)
{
    if (values == NULL || count <= 0)
        return;
    if (count > PROF_CHANNELS)
        count = PROF_CHANNELS;

    if (model != NULL) {
        double v[PROF_CHANNELS];
        for (int i = 0; i < count; ++i)
            v[i] = values[i] / 65535.0;
        int changed = 0;

        const BlackGenerationSettings &bg = model->settings;
        if ((bg.cmReductionC > 0.0 || bg.cmReductionM > 0.0) && context != NULL) {
            int pc = context->channelPosition[3];
            int pm = context->channelPosition[4];
            int py = context->channelPosition[5];
            if (pc >= 0 && pc < count && pm >= 0 && pm < count && py >= 0 && py < count) {
                double C = v[pc], M = v[pm], Y = v[py];
                double c2 = clampUnit((1.0 + (Y - 1.0) * bg.cmReductionC * M * M) * C);
                double m2 = clampUnit((1.0 + (Y - 1.0) * bg.cmReductionM * C * C) * M);
                if (c2 != C) {
                    v[pc] = c2;
                    changed = 1;
                }
                if (m2 != M) {
                    v[pm] = m2;
                    changed = 1;
                }
            }
        }

        // Below four values there is no black to limit against.
        if (model->totalInkLimit < PROF_INK_SCALE && count >= 4) {
            double limit = model->totalInkLimit / 255.0;
            if (prof_limitTotalInkByModel(v, model, limit))
                changed = 1;
        }

        if (changed)
            for (int i = 0; i < count; ++i)
                values[i] = toDevice16(v[i]);
    }

    if (mapToDevice && context != NULL) {
        for (int i = 0; i < count; ++i) {
            int slot = context->channelOrder[i];
            if (slot >= 0 && slot < PROF_CHANNELS)
                values[i] = context->gridCurves[slot][values[i] >> 8];
        }
    }
}
