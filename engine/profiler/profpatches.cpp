#include "engine/profiler/profpatches.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <thread>

BRAIN_LOG_CHANNEL(prof, "RURIREZU", 2)

namespace {

constexpr uint32_t kSigPrtr = 0x70727472u;  // 'prtr'
constexpr uint32_t kSigCmyk = 0x434D594Bu;  // 'CMYK'
constexpr uint32_t kSigRgb = 0x52474220u;   // 'RGB '

std::atomic<int32_t> g_fittingMode{1};

uint64_t nodeCountOf(const uint8_t counts[PROF_CHANNELS])
{
    uint64_t nodes = 1;
    for (int c = 0; c < PROF_CHANNELS; ++c)
        nodes *= counts[c] ? counts[c] : 1;
    return nodes;
}

void freeRecord(ProfPatches *p)
{
    if (!p)
        return;
    for (int c = 0; c < PROF_CHANNELS; ++c)
        free(p->channelNames[c]);
    for (int c = 0; c < PROF_CHANNELS; ++c) {
        if (p->levels[c]) {  // the first present channel holds the block
            free(p->levels[c]);
            break;
        }
    }
    free(p->values);
    free(p);
}

// Amount of a ramp at a 16-bit device value, linear between the amounts.
float rampAt(const float ramp[256][3], uint16_t value, int k)
{
    const int a = value / 257;
    const float base = ramp[a][k];
    if (a >= 255)
        return base;
    const float w = (float)(value - a * 257) / 257.0f;
    return base + w * (ramp[a + 1][k] - base);
}

uint16_t toXyz16(double c)
{
    const double scaled = c * 32768.0;
    if (scaled > 65535.0)
        return 65535;
    if (scaled < 0.0)
        return 0;
    return (uint16_t)(scaled + 0.5);
}

bool covers(const ProfPatches *p, const uint16_t device[PROF_CHANNELS])
{
    for (int c = 0; c < PROF_CHANNELS; ++c) {
        const int n = p->stepCounts[c];
        if (device[c] == 0 && n == 0)
            continue;
        if (n == 0 || !p->levels[c])
            return false;
        if (device[c] < p->levels[c][0] || device[c] > p->levels[c][n - 1])
            return false;
    }
    return true;
}

}  // namespace

uint32_t prof_nodeCount(const ProfPatches *patches)
{
    return patches ? (uint32_t)nodeCountOf(patches->stepCounts) : 0;
}

ProfPatches *prof_allocProfPatches(const uint8_t stepCounts[PROF_CHANNELS])
{
    prof_LogPrint(3, "prof_allocProfPatches()\n");
    if (!stepCounts)
        return NULL;
    uint32_t levelTotal = 0;
    for (int c = 0; c < PROF_CHANNELS; ++c)
        levelTotal += stepCounts[c];
    if (levelTotal == 0)
        return NULL;
    const uint64_t nodes = nodeCountOf(stepCounts);
    if (nodes > UINT32_MAX || nodes > (uint64_t)SIZE_MAX / (3 * sizeof(float)))
        return NULL;

    ProfPatches *p = (ProfPatches *)calloc(1, sizeof(ProfPatches));
    if (!p)
        return NULL;
    p->values = (float *)calloc((size_t)nodes * 3, sizeof(float));
    uint16_t *block = (uint16_t *)calloc(levelTotal, sizeof(uint16_t));
    if (!p->values || !block) {
        free(block);
        freeRecord(p);
        return NULL;
    }
    uint16_t *cursor = block;
    for (int c = 0; c < PROF_CHANNELS; ++c) {
        const int n = stepCounts[c];
        p->stepCounts[c] = (uint8_t)n;
        if (n == 0)
            continue;
        p->levels[c] = cursor;
        for (int j = 0; j < n; ++j)
            cursor[j] = n == 1 ? 0 : (uint16_t)((double)j * 65535.0 / (double)(n - 1) + 0.5);
        cursor += n;
    }
    p->deviceClass = kSigPrtr;
    p->colorSpace = stepCounts[6] >= 2 ? kSigCmyk : kSigRgb;
    return p;
}

int prof_setPatchChannelName(ProfPatches *patches, int channel, const char *name)
{
    if (!patches || channel < 0 || channel >= PROF_CHANNELS)
        return 0;
    char *copy = NULL;
    if (name) {
        copy = strdup(name);
        if (!copy)
            return 0;
    }
    free(patches->channelNames[channel]);
    patches->channelNames[channel] = copy;
    return 1;
}

ProfPatches *prof_appendProfPatches(ProfPatches *list, ProfPatches *record)
{
    if (!list)
        return NULL;
    ProfPatches *last = list;
    while (last->next)
        last = last->next;
    last->next = record;
    return list;
}

int prof_sameChannelNames(const ProfPatches *a, const ProfPatches *b)
{
    if (!a || !b)
        return 0;
    for (int c = 0; c < PROF_CHANNELS; ++c) {
        const char *x = a->channelNames[c];
        const char *y = b->channelNames[c];
        if (x == y)
            continue;
        if (!x || !y || strcmp(x, y) != 0)
            return 0;
    }
    return 1;
}

void prof_freeProfPatches(ProfPatches **list)
{
    prof_LogPrint(3, "prof_freeProfPatches()\n");
    if (!list)
        return;
    ProfPatches *p = *list;
    while (p) {
        ProfPatches *next = p->next;
        freeRecord(p);
        p = next;
    }
    *list = NULL;
}

void prof_initProgress(RurirezuBuildProgress *progress, RurirezuProgressCallback callback,
                       void *userData, int32_t stepsTotal)
{
    if (!progress)
        return;
    progress->callback = callback;
    progress->userData = userData;
    progress->stepsDone.store(0);
    progress->stepsTotal.store(stepsTotal);
    progress->lastPercent.store(0);
    progress->cancelled.store(0);
    progress->busy.store(0);
}

int32_t prof_stepProgress(int32_t index, int32_t amount, RurirezuBuildProgress *progress)
{
    if (!progress || !progress->callback)
        return 0;
    // One step at a time, so the callback is never entered twice at once.
    while (progress->busy.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();

    int32_t result = 0;
    if ((index + 1) % 30 == 0)
        progress->stepsDone.fetch_add(amount, std::memory_order_relaxed);
    const int32_t total = progress->stepsTotal.load(std::memory_order_relaxed);
    const int64_t done = progress->stepsDone.load(std::memory_order_relaxed);
    // A build without a step total has nothing to report.
    const int32_t percent = total > 0 ? (int32_t)(done * 100 / total) : 0;
    if (percent != progress->lastPercent.load(std::memory_order_relaxed)) {
        bool stop = progress->cancelled.load(std::memory_order_relaxed) != 0;
        if (!stop) {
            progress->lastPercent.store(percent, std::memory_order_relaxed);
            stop = progress->callback(percent, progress->userData) != 0;
        }
        if (stop) {
            progress->cancelled.store(1, std::memory_order_relaxed);
            result = -3;
        }
    }
    progress->busy.store(0, std::memory_order_release);
    return result;
}

int32_t prof_setFittingMode(int32_t mode)
{
    return g_fittingMode.exchange(mode);
}

int32_t prof_getFittingMode(void)
{
    return g_fittingMode.load();
}

int prof_interpolatePatches(const ProfPatches *patches, const uint16_t device[PROF_CHANNELS],
                            const float ramps[PROF_CHANNELS][256][3], uint16_t colourOut[3])
{
    if (colourOut)
        colourOut[0] = colourOut[1] = colourOut[2] = 0;
    if (!device || !ramps || !colourOut)
        return 0;
    const ProfPatches *p = patches;
    while (p && !covers(p, device))
        p = p->next;
    if (!p || !p->values)
        return 0;

    const int32_t mode = g_fittingMode.load(std::memory_order_relaxed);

    // Active channels (2+ steps) in slot order, their cells and strides.
    int slot[PROF_CHANNELS];
    uint32_t stride[PROF_CHANNELS];
    double t[PROF_CHANNELS][3];
    int active = 0;
    uint32_t base = 0;
    uint32_t run = 1;
    uint32_t strideOfSlot[PROF_CHANNELS];
    for (int c = PROF_CHANNELS - 1; c >= 0; --c) {
        strideOfSlot[c] = run;
        run *= p->stepCounts[c] ? p->stepCounts[c] : 1;
    }
    for (int c = 0; c < PROF_CHANNELS; ++c) {
        const int n = p->stepCounts[c];
        if (n < 2)
            continue;
        const uint16_t *lv = p->levels[c];
        const uint16_t v = device[c];
        // Largest lo below the last index with lv[lo] <= v.
        int lo = (int)(std::upper_bound(lv, lv + n, v) - lv) - 1;
        lo = std::clamp(lo, 0, n - 2);
        for (int k = 0; k < 3; ++k) {
            const double rv = rampAt(ramps[c], v, k);
            const double rl = rampAt(ramps[c], lv[lo], k);
            const double ru = rampAt(ramps[c], lv[lo + 1], k);
            double tk = ru == rl ? 0.0 : (rv - rl) / (ru - rl);
            t[active][k] = std::clamp(tk, 0.0, 1.0);
        }
        slot[active] = c;
        stride[active] = strideOfSlot[c];
        base += (uint32_t)lo * strideOfSlot[c];
        ++active;
    }
    (void)slot;

    const float *values = p->values;
    double colour[3] = {0.0, 0.0, 0.0};

    auto multilinear = [&](int k, const double *pos /* per active channel */) {
        double sum = 0.0;
        const uint32_t corners = 1u << active;
        for (uint32_t corner = 0; corner < corners; ++corner) {
            double weight = 1.0;
            uint32_t node = base;
            bool skip = false;
            for (int a = 0; a < active; ++a) {
                const bool upper = (corner >> (active - 1 - a)) & 1u;
                const double ta = pos[a];
                if (upper) {
                    if (ta <= 0.0001) {
                        skip = true;
                        break;
                    }
                    weight *= ta;
                    node += stride[a];
                } else {
                    if (ta >= 0.9999) {
                        skip = true;
                        break;
                    }
                    weight *= 1.0 - ta;
                }
            }
            if (!skip)
                sum += weight * values[(size_t)node * 3 + k];
        }
        return sum;
    };

    if (mode == 2) {
        double pos[PROF_CHANNELS];
        for (int a = 0; a < active; ++a) {
            const double lo = std::min(t[a][0], t[a][1]);
            const double hi = std::max(t[a][0], t[a][1]);
            pos[a] = std::clamp(t[a][2], lo, hi);
        }
        for (int k = 0; k < 3; ++k)
            colour[k] = multilinear(k, pos);
    } else if (mode == 1) {
        for (int k = 0; k < 3; ++k) {
            double pos[PROF_CHANNELS];
            for (int a = 0; a < active; ++a)
                pos[a] = t[a][k];
            colour[k] = multilinear(k, pos);
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            int order[PROF_CHANNELS];
            for (int a = 0; a < active; ++a)
                order[a] = a;
            // Largest position first; equal positions keep slot order.
            std::stable_sort(order, order + active,
                             [&](int x, int y) { return t[x][k] > t[y][k]; });
            uint32_t node = base;
            double previous = 1.0;
            double sum = 0.0;
            for (int s = 0; s < active; ++s) {
                const double ts = t[order[s]][k];
                sum += (previous - ts) * values[(size_t)node * 3 + k];
                node += stride[order[s]];
                previous = ts;
            }
            sum += previous * values[(size_t)node * 3 + k];
            colour[k] = sum;
        }
    }

    for (int k = 0; k < 3; ++k)
        colourOut[k] = toXyz16(colour[k]);
    return 1;
}

ProfPatches *prof_mergeProfPatches(ProfPatches *a, ProfPatches *b,
                                   const float ramps[PROF_CHANNELS][256][3])
{
    if (!a || !b || !ramps)
        return NULL;
    if (a->deviceClass != b->deviceClass || a->colorSpace != b->colorSpace ||
        !prof_sameChannelNames(a, b))
        return NULL;

    uint16_t merged[PROF_CHANNELS][512];
    uint8_t counts[PROF_CHANNELS] = {0};
    for (int c = 0; c < PROF_CHANNELS; ++c) {
        const int na = a->stepCounts[c];
        const int nb = b->stepCounts[c];
        if (na == 0 && nb == 0)
            continue;
        if (na + nb < 2)
            return NULL;
        uint16_t *end = merged[c];
        if (na)
            end = std::copy(a->levels[c], a->levels[c] + na, end);
        if (nb)
            end = std::copy(b->levels[c], b->levels[c] + nb, end);
        std::sort(merged[c], end);
        const int unique = (int)(std::unique(merged[c], end) - merged[c]);
        if (unique > 255)  // beyond what an 8-bit step count holds
            return NULL;
        counts[c] = (uint8_t)unique;
    }

    ProfPatches *m = prof_allocProfPatches(counts);
    if (!m)
        return NULL;
    for (int c = 0; c < PROF_CHANNELS; ++c) {
        if (counts[c])
            memcpy(m->levels[c], merged[c], counts[c] * sizeof(uint16_t));
        if (!prof_setPatchChannelName(m, c, a->channelNames[c])) {
            prof_freeProfPatches(&m);
            return NULL;
        }
    }
    m->deviceClass = a->deviceClass;
    m->colorSpace = a->colorSpace;

    int dims[PROF_CHANNELS];
    for (int c = 0; c < PROF_CHANNELS; ++c)
        dims[c] = counts[c] ? counts[c] : 1;
    const uint32_t nodes = prof_nodeCount(m);
    int index[PROF_CHANNELS] = {0};
    for (uint32_t node = 0; node < nodes; ++node) {
        uint16_t device[PROF_CHANNELS];
        for (int c = 0; c < PROF_CHANNELS; ++c)
            device[c] = counts[c] ? m->levels[c][index[c]] : 0;
        uint16_t ca[3], cb[3], out[3];
        const int inA = prof_interpolatePatches(a, device, ramps, ca);
        const int inB = prof_interpolatePatches(b, device, ramps, cb);
        if (!inA && !inB) {
            // Neither grid gives this node: refuse rather than store black.
            prof_freeProfPatches(&m);
            return NULL;
        }
        for (int k = 0; k < 3; ++k) {
            if (inA && inB)
                out[k] = (uint16_t)(((uint32_t)ca[k] + cb[k]) / 2);
            else
                out[k] = inA ? ca[k] : cb[k];
            m->values[(size_t)node * 3 + k] = (float)out[k] * (1.0f / 32768.0f);
        }
        for (int c = PROF_CHANNELS - 1; c >= 0; --c) {
            if (++index[c] < dims[c])
                break;
            index[c] = 0;
        }
    }

    prof_freeProfPatches(&a);
    prof_freeProfPatches(&b);
    return m;
}
