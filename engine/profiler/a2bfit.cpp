#include "engine/profiler/a2bfit.h"
#include "engine/profiler/whites.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "engine/calib/calcurves.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/luttables.h"
#include "engine/colour/profilelut.h"
#include "engine/icc/icc.h"
#include "engine/vectors/vectors.h"

namespace {

const int kSlotOrder[PROF_CHANNELS] = {3, 4, 5, 6, 0, 1, 2};
const float *const kD50 = prof_whiteD50;
const uint16_t kD50White16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
const uint32_t kSigRGB = 0x52474220u;  // 'RGB '
const long kMaxGridNodes = 333333;

void identityCurve(uint16_t curve[256])
{
    for (int g = 0; g < 256; ++g)
        curve[g] = (uint16_t)(g * 257);
}

void clearOrder(AToBFitContext *context)
{
    for (int s = 0; s < PROF_CHANNELS; ++s) {
        context->channelOrder[s] = 7;
        context->channelPosition[s] = 7;
        identityCurve(context->gridCurves[s]);
        identityCurve(context->inputCurves[s]);
    }
}

int slotsInUse(const AToBFitContext *context)
{
    int n = 0;
    while (n < PROF_CHANNELS && context->channelOrder[n] != 7)
        ++n;
    return n;
}

// 16-bit XYZ relative to the paper: value / white x D50, rounded and clamped.
void normaliseToWhite(const uint16_t in[3], const float white[3], uint16_t out[3])
{
    for (int k = 0; k < 3; ++k) {
        const double v = (double)in[k] / white[k] * kD50[k] + 0.5;
        out[k] = v >= 65535.0 ? 65535 : v <= 0.0 ? 0 : (uint16_t)v;
    }
}

bool usableWhite(const float white[3])
{
    for (int k = 0; k < 3; ++k)
        if (!(white[k] > 0.0f) || !isfinite(white[k]))
            return false;
    return true;
}

}  // namespace

void prof_invertCurve256(const uint16_t curve[256], uint16_t inverse[256])
{
    const bool falling = curve[0] > curve[255];
    uint16_t c[256];
    for (int i = 0; i < 256; ++i)
        c[i] = falling ? curve[255 - i] : curve[i];
    int i = 0;
    for (int j = 0; j < 256; ++j) {
        const uint32_t t = (uint32_t)j * 257;
        uint32_t r = 65535;
        bool done = false;
        while (i < 255) {
            if (c[i] == t && j != 255) {
                r = (uint32_t)i * 257;
                done = true;
                break;
            }
            if (c[i] < t && t < c[i + 1]) {
                r = (uint32_t)(257.0 * (i + (double)(t - c[i]) / (double)(c[i + 1] - c[i])) + 0.5);
                done = true;
                break;
            }
            ++i;
        }
        if (!done)
            r = 65535;
        if (r > 65535)
            r = 65535;
        inverse[j] = (uint16_t)(falling ? 65535 - r : r);
    }
}

void prof_gridCurveFromRamp(const float ramp[256][3], uint16_t curve[256])
{
    bool identity = true;
    for (int a = 0; a < 256 && identity; ++a) {
        const float e = (float)a / 255.0f;
        for (int k = 0; k < 3; ++k)
            if (fabsf(ramp[a][k] - e) > 0.001f)
                identity = false;
    }
    if (identity) {
        identityCurve(curve);
        return;
    }

    float dist[256], pos[256];
    float ref[3];
    icc_XYZToLab(ramp[0], kD50, ref);
    dist[0] = 0.0f;
    pos[0] = 0.0f;
    int kept = 1;
    for (int a = 1; a < 256; ++a) {
        const float x = (float)a / 255.0f;
        float lab[3];
        icc_XYZToLab(ramp[a], kD50, lab);
        const float dl = lab[0] - ref[0], da = lab[1] - ref[1], db = lab[2] - ref[2];
        const float d = sqrtf(dl * dl + da * da + db * db);
        if (d > 1.0f) {
            dist[kept] = dist[kept - 1] + d;
            pos[kept] = x;
            ++kept;
            memcpy(ref, lab, sizeof ref);
        } else if (a == 19 && kept > 1) {
            dist[kept - 1] += d;
            pos[kept - 1] = x;
        }
    }
    if (kept < 2 || !(dist[kept - 1] > 0.0f) || !(pos[kept - 1] > 0.0f)) {
        identityCurve(curve);
        return;
    }

    const float lastDist = dist[kept - 1], lastPos = pos[kept - 1];
    double xd[256], yd[256];
    for (int i = 0; i < kept; ++i) {
        xd[i] = dist[i] / lastDist;
        yd[i] = pos[i] / lastPos;
    }
    smooth3ip(xd, yd, kept);
    float x[256], y[256], diag[256], h[256], s[256], rhs[256];
    for (int i = 0; i < kept; ++i) {
        x[i] = (float)xd[i];
        y[i] = (float)yd[i];
    }
    splinecoeffs(kept, x, y, diag, h, s, rhs);
    for (int g = 0; g < 256; ++g) {
        float v = splineinterp(kept, x, y, h, s, (float)g / 255.0f);
        if (!(v > 0.0f))
            v = 0.0f;
        if (v > 1.0f)
            v = 1.0f;
        curve[g] = (uint16_t)(v * 65535.0f + 0.5f);
    }
    std::sort(curve, curve + 256);
}

void prof_mapBlackPoint(uint16_t node[3], const uint16_t black[3], const uint16_t destination[3])
{
    if (black[1] >= 32768)
        return;
    double v[3], k[3], d[3], D[3];
    for (int c = 0; c < 3; ++c) {
        v[c] = node[c] / 32768.0;
        k[c] = black[c] / 32768.0;
        d[c] = destination[c] / 32768.0;
        D[c] = kD50[c];
    }
    if (v[1] < k[1]) {
        const double f = (1.0 - k[1]) / (1.0 - v[1]);
        for (int c = 0; c < 3; ++c)
            v[c] = D[c] - f * (D[c] - v[c]);
    }
    const double s = (1.0 - d[1]) / (1.0 - k[1]);
    const double r = (1.0 - v[1]) / (1.0 - k[1]);
    double o[3] = {0.0, 0.0, 0.0};
    if (r > 0.0) {
        const double r6 = r * r * r * r * r * r;
        o[0] = (d[0] - (D[0] - s * (D[0] - k[0]))) * r6;
        o[2] = (d[2] - (D[2] - s * (D[2] - k[2]))) * r6;
    }
    for (int c = 0; c < 3; ++c) {
        const double value = (o[c] + D[c] - s * (D[c] - v[c])) * 32768.0 + 0.5;
        node[c] = value >= 65535.0 ? 65535 : value <= 0.0 ? 0 : (uint16_t)value;
    }
}

int prof_initFitContext(AToBFitContext *context, int32_t version2Mode)
{
    if (context == NULL)
        return -1;
    memset(context, 0, sizeof *context);
    context->version2Mode = version2Mode;
    clearOrder(context);
    return 0;
}

int prof_setFitPatches(AToBFitContext *context, const ProfPatches *patches,
                       const float ramps[PROF_CHANNELS][256][3])
{
    if (context == NULL)
        return -1;
    context->patches = patches;
    context->ramps = ramps;
    if (patches == NULL || ramps == NULL)
        return prof_setFitTable(context, context->table);

    clearOrder(context);
    int used = 0;
    for (int i = 0; i < PROF_CHANNELS; ++i) {
        const int slot = kSlotOrder[i];
        if (patches->stepCounts[slot] != 0) {
            context->channelPosition[slot] = used;
            context->channelOrder[used++] = slot;
        }
    }
    for (int slot = 0; slot < PROF_CHANNELS; ++slot) {
        prof_gridCurveFromRamp(ramps[slot], context->gridCurves[slot]);
        prof_invertCurve256(context->gridCurves[slot], context->inputCurves[slot]);
    }
    return used == icc_GetNumChannels(patches->colorSpace) ? 0 : -1;
}

int prof_setFitTable(AToBFitContext *context, const ICCLut16Type *table)
{
    if (context == NULL)
        return -1;
    context->table = table;
    if (context->patches != NULL && context->ramps != NULL)
        return 0;
    clearOrder(context);
    if (table == NULL)
        return 0;
    const int inputs = std::min<int>(table->inputs, PROF_CHANNELS);
    std::vector<uint16_t> tables((size_t)table->inputs * 256);
    const bool haveTables = icc_GetLut16InputTables(table, table->inputs, tables.data(), 256) == 0;
    for (int i = 0; i < inputs; ++i) {
        const int slot = kSlotOrder[i];
        context->channelOrder[i] = slot;
        context->channelPosition[slot] = i;
        if (haveTables) {
            memcpy(context->inputCurves[slot], &tables[(size_t)i * 256], 256 * sizeof(uint16_t));
            prof_invertCurve256(context->inputCurves[slot], context->gridCurves[slot]);
        }
    }
    return 0;
}

int prof_getFitChannelCount(const AToBFitContext *context)
{
    if (context == NULL)
        return 0;
    if (context->patches != NULL && context->ramps != NULL) {
        int count = 0;
        for (const ProfPatches *p = context->patches; p != NULL; p = p->next)
            count = std::max(count, icc_GetNumChannels(p->colorSpace));
        return count;
    }
    return context->table != NULL ? context->table->inputs : 0;
}

int prof_createAToBnFromPatches(const AToBFitContext *context, int gridPoints, int blackMapping,
                                const uint16_t destinationBlack[3], double neutralFactor,
                                ICCLut16Type **lut16Out, ICCLutABType **lutAToBOut)
{
    prof_LogPrint(3, "prof_createAToBnFromPatches()\n");
    if (lut16Out != NULL)
        *lut16Out = NULL;
    if (lutAToBOut != NULL)
        *lutAToBOut = NULL;
    if (context == NULL || context->patches == NULL || context->ramps == NULL)
        return -1;
    if (blackMapping && destinationBlack == NULL)
        return -1;
    const int c = prof_getFitChannelCount(context);
    if (c < 1)
        return -1;
    int n = gridPoints;
    if (n > 256)
        n = 256;
    if (n < 0)
        n = 11;
    auto nodeCount = [c](int points) {
        long total = 1;
        for (int i = 0; i < c && total <= kMaxGridNodes; ++i)
            total *= points;
        return total;
    };
    while (n > 1 && nodeCount(n) > kMaxGridNodes)
        --n;
    if (n < 2 || slotsInUse(context) != c)
        return -1;

    const ProfPatches *first = context->patches;
    const float white[3] = {first->values[0], first->values[1], first->values[2]};
    if (!usableWhite(white))
        return -1;

    int gridPos[256];
    for (int i = 0; i < n; ++i)
        gridPos[i] = (int)(i * 255.0 / (n - 1) + 0.5);

    const long nodes = nodeCount(n);
    std::vector<uint16_t> clut((size_t)nodes * 3);
    int index[PROF_CHANNELS] = {0};
    uint16_t black[3] = {kD50White16[0], kD50White16[1], kD50White16[2]};
    long darkest = -1;
    for (long node = 0; node < nodes; ++node) {
        uint16_t device[PROF_CHANNELS] = {0};
        for (int i = 0; i < c; ++i) {
            const int slot = context->channelOrder[i];
            device[slot] = context->gridCurves[slot][gridPos[index[i]]];
        }
        uint16_t xyz[3];
        prof_interpolatePatches(context->patches, device, context->ramps, xyz);
        uint16_t *out = &clut[(size_t)node * 3];
        normaliseToWhite(xyz, white, out);
        if (blackMapping) {
            if (out[1] < black[1]) {
                memcpy(black, out, sizeof black);
                darkest = node;
            }
        } else if (context->version2Mode) {
            uint16_t lab[3];
            icc_XYZ16ToLab16(out, kD50White16, lab);
            memcpy(out, lab, sizeof lab);
        }
        for (int i = c - 1; i >= 0; --i) {
            if (++index[i] < n)
                break;
            index[i] = 0;
        }
    }
    (void)darkest;

    if (blackMapping) {
        if (neutralFactor > 0.0) {
            uint16_t lab[3];
            icc_XYZ16ToLab16(black, kD50White16, lab);
            for (int k = 1; k < 3; ++k)
                lab[k] = (uint16_t)(lab[k] * (1.0 - neutralFactor) + 32768.0 * neutralFactor + 0.5);
            icc_Lab16ToXYZ16(lab, kD50White16, black);
        }
        for (long node = 0; node < nodes; ++node) {
            uint16_t *out = &clut[(size_t)node * 3];
            prof_mapBlackPoint(out, black, destinationBlack);
            if (context->version2Mode) {
                uint16_t lab[3];
                icc_XYZ16ToLab16(out, kD50White16, lab);
                memcpy(out, lab, sizeof lab);
            }
        }
    }

    std::vector<uint16_t> curves((size_t)c * 256);
    const bool rgb = first->colorSpace == kSigRGB;
    for (int i = 0; i < c; ++i) {
        const uint16_t *src = context->inputCurves[context->channelOrder[i]];
        for (int e = 0; e < 256; ++e)
            curves[(size_t)i * 256 + e] = rgb ? src[255 - e] : src[e];
    }

    if (lut16Out == NULL && lutAToBOut == NULL)
        return -1;
    ICCLut16Type *lut16 = NULL;
    if (lut16Out != NULL) {
        lut16 = icc_NewLut16Type(c, 3, curves.data(), 256, clut.data(), n, NULL, 0);
        if (lut16 == NULL)
            return -1;
    }
    if (lutAToBOut != NULL) {
        if (context->version2Mode)
            for (long node = 0; node < nodes; ++node) {
                uint16_t v4[3];
                icc_Lab16V2ToV4(&clut[(size_t)node * 3], v4);
                memcpy(&clut[(size_t)node * 3], v4, sizeof v4);
            }
        ICCLutABType *ab = icc_NewLutAToBType(c, 3, curves.data(), 256, clut.data(), n, NULL, 0,
                                              NULL, NULL, 0);
        if (ab == NULL) {
            free(lut16);
            return -1;
        }
        *lutAToBOut = ab;
    }
    if (lut16Out != NULL)
        *lut16Out = lut16;
    return 0;
}

int prof_evalFitContext(const AToBFitContext *context, const uint16_t *device, uint16_t labOut[3])
{
    if (context == NULL || device == NULL || labOut == NULL)
        return -1;
    if (context->patches != NULL && context->ramps != NULL) {
        uint16_t slots[PROF_CHANNELS] = {0};
        const int used = slotsInUse(context);
        for (int i = 0; i < used; ++i)
            slots[context->channelOrder[i]] = device[i];
        uint16_t xyz[3];
        const float *w = context->patches->values;
        const float white[3] = {w[0], w[1], w[2]};
        if (usableWhite(white) &&
            prof_interpolatePatches(context->patches, slots, context->ramps, xyz) == 1) {
            uint16_t rel[3];
            normaliseToWhite(xyz, white, rel);
            icc_XYZ16ToLab16(rel, kD50White16, labOut);
            return 0;
        }
    }
    if (context->table == NULL)
        return -1;
    uint16_t in[16];
    const int inputs = context->table->inputs;
    if (inputs < 1 || inputs > 16)
        return -1;
    memcpy(in, device, (size_t)inputs * sizeof(uint16_t));
    return icc_EvalLut16DeviceToPCSByCount(context->table, in, labOut, inputs,
                                           context->version2Mode, 1) == 0
               ? 0
               : -1;
}
