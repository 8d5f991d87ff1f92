// Patch-set analysis: measured rows of a CGATS file into patch records.

#include "engine/cgats/cgatspatches.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "engine/brain/nametable.h"
#include "engine/cgats/cgatsilluminants.h"
#include "engine/cgats/cgatsmap.h"
#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/gamut.h"
#include "engine/colour/spectral.h"

namespace {

const float kD50[3] = {0.9642f, 1.0f, 0.8249f};

enum { MODE_CMYK, MODE_RGB, MODE_NAME };

int compareNames(const char *a, const char *b)
{
    return strcmp(a, b);  // strcmp compares as unsigned char: byte-wise
}

char *copyText(const char *text)
{
    size_t n = strlen(text);
    char *out = (char *)malloc(n + 1);
    if (out)
        memcpy(out, text, n + 1);
    return out;
}

bool sameName(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}

// Device values are whole numbers: v + 0.5, truncated. The truncation stays
// in floating point, so no value can overflow an integer on the way.
double roundDevice(double v) { return trunc(v + 0.5); }

// A device value of the file within 0..high (255 for RGB, 100 for percent);
// NaN, which is no value at all, becomes 0.
double clampDevice(double v, double high) { return v > 0 ? (v < high ? v : high) : 0; }

bool cellEmpty(const CGATSDataSet *set, int32_t row, int32_t column)
{
    if (column < 0)
        return false;
    if (column >= set->fieldCount)
        return true;
    return set->rows[row][column].type == 0;
}

void adapt(const float from[3], const float to[3], double xyz[3])
{
    float v[3] = {(float)xyz[0], (float)xyz[1], (float)xyz[2]};
    icc_AdaptXYZArrayDefault(from, to, v, v, 1);
    for (int i = 0; i < 3; ++i)
        xyz[i] = v[i];
}

struct SetMap {
    int32_t startNm = -1, sampleCount = 0;
    int32_t *spectral = nullptr;
    int32_t channels[CGATS_CHANNEL_SLOTS];
    int32_t rgb[3], xyz[3], lab[3];
    int32_t sampleName = -1;
    ~SetMap() { free(spectral); }
};

bool deviceLess(const PatchRecord &a, const PatchRecord &b)
{
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
        if (a.device[s] != b.device[s])
            return a.device[s] < b.device[s];
    return false;
}

bool deviceEqual(const PatchRecord &a, const PatchRecord &b)
{
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
        if (a.device[s] != b.device[s])
            return false;
    return true;
}

int32_t mergePatches(PatchRecord *p, int32_t count)
{
    std::stable_sort(p, p + count, deviceLess);
    int32_t out = 0;
    for (int32_t i = 0; i < count;) {
        int32_t j = i + 1;
        while (j < count && deviceEqual(p[i], p[j]))
            ++j;
        PatchRecord merged = p[i];
        if (j - i > 1) {
            double n = (double)(j - i);
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int32_t k = i; k < j; ++k)
                    sum += p[k].XYZ[c];
                merged.XYZ[c] = sum / n;
            }
            for (int c = 0; c < CGATS_PATCH_SLOTS; ++c) {
                double sum = 0;
                for (int32_t k = i; k < j; ++k)
                    sum += p[k].density[c];
                merged.density[c] = sum / n;
            }
            merged.spectralCount = 0;
            memset(merged.spectrum, 0, sizeof merged.spectrum);
        }
        p[out++] = merged;
        i = j;
    }
    return out;
}

// The strongest single-ink patch of each slot, or -1.
void strongestPatches(const PatchData *d, int32_t strongest[CGATS_PATCH_SLOTS])
{
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
        strongest[s] = -1;
    for (int32_t i = 0; i < d->count; ++i) {
        const PatchRecord &p = d->patches[i];
        int inks = 0, slot = -1;
        for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
            if (p.device[s] > 0) {
                ++inks;
                slot = s;
            }
        if (inks != 1)
            continue;
        if (strongest[slot] < 0 || p.device[slot] > d->patches[strongest[slot]].device[slot])
            strongest[slot] = i;
    }
}

double hueOf(const PatchRecord &p)
{
    float xyz[3] = {(float)p.XYZ[0], (float)p.XYZ[1], (float)p.XYZ[2]};
    float lab[3];
    icc_XYZToLab(xyz, kD50, lab);
    float hue = 0;
    gamut_labToLCh(lab[0], lab[1], lab[2], nullptr, &hue);
    return hue;
}

// 1 when h lies on the arc from start (included) to end (excluded), going
// up through 360 -> 0 where needed.
bool onArc(double h, double start, double end)
{
    if (start <= end)
        return h >= start && h < end;
    return h >= start || h < end;
}

void swapSlots(PatchData *d, int a, int b)
{
    std::swap(d->channelNames[a], d->channelNames[b]);
    for (int32_t i = 0; i < d->count; ++i) {
        std::swap(d->patches[i].device[a], d->patches[i].device[b]);
        std::swap(d->patches[i].density[a], d->patches[i].density[b]);
    }
}

// 0, or -1 when the additional inks cannot be placed by hue.
int orderAdditionalInks(PatchData *d)
{
    int32_t strongest[CGATS_PATCH_SLOTS];
    strongestPatches(d, strongest);
    for (int s = CGATS_SLOT_CYAN; s <= CGATS_SLOT_BLACK; ++s)
        if (strongest[s] < 0)
            return 0;
    double hc = hueOf(d->patches[strongest[CGATS_SLOT_CYAN]]);
    double hm = hueOf(d->patches[strongest[CGATS_SLOT_MAGENTA]]);
    double hy = hueOf(d->patches[strongest[CGATS_SLOT_YELLOW]]);
    int sector[3] = {-1, -1, -1};
    bool used[3] = {false, false, false};
    for (int s = 0; s < 3; ++s) {
        if (!d->channelNames[s] || strongest[s] < 0)
            continue;
        double h = hueOf(d->patches[strongest[s]]);
        int sec = onArc(h, hm, hy) ? 0 : onArc(h, hy, hc) ? 1 : onArc(h, hc, hm) ? 2 : -1;
        if (sec < 0 || used[sec])
            return -1;
        used[sec] = true;
        sector[s] = sec;
    }
    // Move every ink into the slot its sector names.
    for (int pass = 0; pass < 3; ++pass)
        for (int s = 0; s < 3; ++s)
            if (sector[s] >= 0 && sector[s] != s) {
                int t = sector[s];
                swapSlots(d, s, t);
                std::swap(sector[s], sector[t]);
            }
    return 0;
}

struct Analysis {
    PatchData *data = nullptr;
    int32_t capacity = 0;
    bool haveReference = false;
};

// Chart names of a data set: which table, or NULL when none fits.
const CGATSChartEntry *lookupName(bool it873, const char *name)
{
    if (!name)
        return nullptr;
    size_t n = strlen(name);
    if (n < 2 || n > 4)
        return nullptr;
    if (it873) {
        char key[5];
        if (cgats_it873Key(name, key) != 0)
            return nullptr;
        return cgats_findChartEntry(cgats_it873Chart, cgats_it873ChartCount, key);
    }
    return cgats_findChartEntry(cgats_eci2002Chart, CGATS_ECI2002_COUNT, name);
}

// Analyses one data set into a->data. 0 used, 1 skipped, -1 the whole
// analysis fails (a chart name that does not resolve).
int analyseSet(Analysis *a, CGATSDataSet *set, int densityFilter, int squareRoot, const double white[3],
               bool whiteGiven)
{
    SetMap m;
    if (cgats_mapFields(set, &m.startNm, &m.sampleCount, &m.spectral, m.channels, m.rgb, m.xyz, m.lab,
                        &m.sampleName) != 0)
        return 1;
    int mode;
    if (m.channels[3] >= 0 && m.channels[4] >= 0 && m.channels[5] >= 0 && m.channels[6] >= 0)
        mode = MODE_CMYK;
    else if (m.rgb[0] >= 0 && m.rgb[1] >= 0 && m.rgb[2] >= 0)
        mode = MODE_RGB;
    else if (m.sampleName >= 0)
        mode = MODE_NAME;
    else
        return 1;

    int32_t model = 0;
    if (mode == MODE_CMYK) {
        for (int s = 0; s < CGATS_CHANNEL_SLOTS; ++s)
            model += m.channels[s] >= 0;
    } else if (mode == MODE_RGB) {
        model = set->emissive ? CGATS_MODEL_RGB_DISPLAY : CGATS_MODEL_RGB_PRINTER;
    }

    const float setWhite[3] = {set->whiteX, set->whiteY, set->whiteZ};
    bool needsAdaptation = !set->emissive && !(set->whiteX == 0.9642f && set->whiteY == 1.0f &&
                                               set->whiteZ == 0.8249f);
    bool haveXYZ = m.xyz[0] >= 0 && m.xyz[1] >= 0 && m.xyz[2] >= 0;
    bool haveLab = m.lab[0] >= 0 && m.lab[1] >= 0 && m.lab[2] >= 0;
    bool haveSpectrum = m.spectral && m.sampleCount > 0;

    // Rows that can be read at all: filled, and no empty cell in a mapped
    // column (a row cut short by the end of the file).
    auto rowUsable = [&](int32_t r) {
        if (r >= set->rowCount || !set->rows || !set->rows[r])
            return false;
        for (int s = 0; s < CGATS_CHANNEL_SLOTS; ++s)
            if (cellEmpty(set, r, m.channels[s]))
                return false;
        for (int c = 0; c < 3; ++c)
            if (cellEmpty(set, r, m.rgb[c]) || cellEmpty(set, r, m.xyz[c]) || cellEmpty(set, r, m.lab[c]))
                return false;
        if (cellEmpty(set, r, m.sampleName))
            return false;
        for (int32_t k = 0; haveSpectrum && k < m.sampleCount; ++k)
            if (cellEmpty(set, r, m.spectral[k]))
                return false;
        return true;
    };

    bool it873 = true;
    if (mode == MODE_NAME) {
        int32_t foundIt = 0, foundEci = 0;
        for (int32_t r = 0; r < set->rowCount; ++r) {
            if (!rowUsable(r))
                continue;
            const char *name = cgats_cellText(set, r, m.sampleName);
            if (lookupName(true, name))
                ++foundIt;
            if (lookupName(false, name))
                ++foundEci;
        }
        double shareIt = cgats_it873ChartCount > 0 ? (double)foundIt / cgats_it873ChartCount : 0.0;
        double shareEci = (double)foundEci / CGATS_ECI2002_COUNT;
        it873 = shareIt >= shareEci;
        if (foundIt + foundEci > 0)
            model = CGATS_MODEL_CMYK;
    }
    if (a->haveReference && model != a->data->model)
        return 1;

    // Channel names.
    char *names[CGATS_PATCH_SLOTS] = {};
    static const char *const kRgb[3] = {"Red", "Green", "Blue"};
    static const char *const kCmyk[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    bool nameFailure = false;
    auto setName = [&](int slot, const char *text) {
        names[slot] = copyText(text);
        if (!names[slot])
            nameFailure = true;
    };
    if (model == CGATS_MODEL_RGB_DISPLAY) {
        for (int s = 0; s < 3; ++s)
            setName(s, kRgb[s]);
    } else if (model == CGATS_MODEL_RGB_PRINTER) {
        for (int s = 0; s < 3; ++s)
            setName(3 + s, kRgb[s]);
    } else {
        for (int s = 0; s < 4; ++s)
            setName(3 + s, kCmyk[s]);
        for (int s = 0; s < 3; ++s)
            if (m.channels[s] >= 0) {
                const char *field = nullptr;
                if (m.channels[s] < set->fieldCount && set->fields[m.channels[s]].type == IT8_KEYWORD)
                    field = nametable_getText(set->fields[m.channels[s]].value.name);
                if (!field)
                    field = "";
                if (strncmp(field, "kvt-PC:", 7) == 0)
                    field += 7;
                setName(s, field);
            }
    }
    auto freeNames = [&]() {
        for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
            free(names[s]);
    };
    if (nameFailure) {
        freeNames();
        return -2;
    }
    if (a->haveReference) {
        for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
            if (!sameName(names[s], a->data->channelNames[s])) {
                freeNames();
                return 1;
            }
    }

    // Spectral scale.
    bool percent = false;
    if (haveSpectrum) {
        int32_t counted = 0, above = 0;
        for (int32_t r = 0; r < set->rowCount; ++r) {
            if (!set->rows || !set->rows[r])
                continue;
            for (int32_t k = 0; k < m.sampleCount; ++k) {
                const CGATSCell &cell = set->rows[r][m.spectral[k]];
                if (cell.type != IT8_INTEGER && cell.type != IT8_REAL)
                    continue;
                double v = cgats_cellNumber(set, r, m.spectral[k]);
                if (v < 0)
                    continue;
                ++counted;
                if (v > 1.1)
                    ++above;
            }
        }
        percent = counted >= 2 && 2 * above >= counted;
    }

    const float illum[3] = {(float)white[0], (float)white[1], (float)white[2]};
    int illuminantIndex = whiteGiven ? cgats_findIlluminant(white[0], white[1], white[2]) : -1;

    PatchData *d = a->data;
    for (int32_t r = 0; r < set->rowCount; ++r) {
        if (!rowUsable(r))
            continue;
        PatchRecord p;
        memset(&p, 0, sizeof p);
        if (mode == MODE_CMYK) {
            for (int s = 0; s < CGATS_CHANNEL_SLOTS; ++s)
                if (m.channels[s] >= 0)
                    p.device[s] = clampDevice(cgats_cellNumber(set, r, m.channels[s]), 100);
        } else if (mode == MODE_RGB) {
            for (int s = 0; s < 3; ++s) {
                double v = cgats_cellNumber(set, r, m.rgb[s]);
                if (model == CGATS_MODEL_RGB_PRINTER)
                    v = 255.0 - v;
                v = clampDevice(v, 255);
                p.device[model == CGATS_MODEL_RGB_PRINTER ? 3 + s : s] = v;
            }
        } else {
            const CGATSChartEntry *e = lookupName(it873, cgats_cellText(set, r, m.sampleName));
            if (!e) {
                freeNames();
                return -1;
            }
            for (int s = 0; s < 4; ++s)
                p.device[3 + s] = e->cmyk[s];
        }
        for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
            p.device[s] = roundDevice(p.device[s]);

        if (haveSpectrum) {
            double spectrum[CGATS_PATCH_SPECTRUM];
            int32_t n = m.sampleCount < CGATS_PATCH_SPECTRUM ? m.sampleCount : CGATS_PATCH_SPECTRUM;
            for (int32_t k = 0; k < n; ++k) {
                double v = cgats_cellNumber(set, r, m.spectral[k]);
                if (v < 0)
                    v = 0;
                if (percent)
                    v /= 100.0;
                if (squareRoot)
                    v = sqrt(v);
                spectrum[k] = v;
                p.spectrum[k] = v;
            }
            p.spectralStart = m.startNm;
            p.spectralCount = n;
            double xyz[3], d7[7], d4[4];
            int rc = model == CGATS_MODEL_RGB_DISPLAY ? spec_EmissionToXYZ(spectrum, m.startNm, n, xyz)
                                                      : spec_SpectrumToXYZ(spectrum, m.startNm, n, xyz);
            if (rc != 0 || spec_SpectrumToDensity7(spectrum, m.startNm, n, d7) != 0 ||
                spec_SpectrumToDensity(spectrum, m.startNm, n, d4,
                                       densityFilter && set->instrumentFlag) != 0)
                continue;
            for (int c = 0; c < 3; ++c)
                p.XYZ[c] = xyz[c] / 100.0;
            p.density[0] = d7[4];
            p.density[1] = d7[5];
            p.density[2] = d7[6];
            for (int c = 0; c < 4; ++c)
                p.density[3 + c] = d4[c];
            if (whiteGiven) {
                if (illuminantIndex >= 0) {
                    const CGATSIlluminant &il = cgats_illuminants[illuminantIndex];
                    if (spec_SpectrumToXYZUnder(spectrum, m.startNm, n, xyz, il.spd, il.firstNm, il.count) != 0)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        p.XYZ[c] = xyz[c] / 100.0;
                } else {
                    adapt(kD50, illum, p.XYZ);
                }
            }
        } else if (haveXYZ || haveLab) {
            if (haveXYZ) {
                for (int c = 0; c < 3; ++c)
                    p.XYZ[c] = cgats_cellNumber(set, r, m.xyz[c]) / 100.0;
            } else {
                float lab[3], xyz[3];
                for (int c = 0; c < 3; ++c)
                    lab[c] = (float)cgats_cellNumber(set, r, m.lab[c]);
                icc_LabToXYZ(lab, setWhite, xyz);
                for (int c = 0; c < 3; ++c)
                    p.XYZ[c] = xyz[c];
            }
            if (needsAdaptation)
                adapt(setWhite, kD50, p.XYZ);
            if (whiteGiven)
                adapt(kD50, illum, p.XYZ);
        } else {
            continue;
        }
        if (d->count >= a->capacity) {
            freeNames();
            return -2;
        }
        d->patches[d->count++] = p;
    }

    if (needsAdaptation) {
        set->whiteX = kD50[0];
        set->whiteY = kD50[1];
        set->whiteZ = kD50[2];
    }
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s) {
        free(d->channelNames[s]);
        d->channelNames[s] = names[s];
    }
    d->model = model;
    a->haveReference = true;
    return 0;
}

}  // namespace

int cgats_it873Key(const char *name, char key[5])
{
    if (!name || !key)
        return -1;
    size_t n = strlen(name);
    if (n < 2 || n > 4)
        return -1;
    char buf[8];
    if (n == 4) {
        memcpy(buf, name, 4);
    } else {
        buf[0] = (name[0] >= '1' && name[0] <= '9') ? ' ' : '0';
        if (n == 3) {
            memcpy(buf + 1, name, 3);
        } else {
            buf[1] = name[0];
            buf[2] = '0';
            buf[3] = name[1];
        }
    }
    memcpy(key, buf, 4);
    key[4] = 0;
    return 0;
}

const CGATSChartEntry *cgats_findChartEntry(const CGATSChartEntry *table, int32_t count, const char *name)
{
    if (!table || !name || count <= 0)
        return nullptr;
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = compareNames(table[mid].name, name);
        if (c == 0)
            return &table[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

void cgats_freePatchData(PatchData **data)
{
    if (!data || !*data)
        return;
    for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
        free((*data)->channelNames[s]);
    free((*data)->patches);
    free(*data);
    *data = nullptr;
}

PatchData *cgats_analysePatches(CGATSFile *file, int densityFilter, int squareRoot, int merge,
                                const double white[3])
{
    if (!file)
        return nullptr;
    int64_t total = 0;
    for (const CGATSDataSet *s = file->dataSets; s; s = s->next)
        total += s->rowCount > 0 ? s->rowCount : 0;
    if (total <= 0 || total > INT32_MAX / 2)
        return nullptr;
    Analysis a;
    a.data = (PatchData *)calloc(1, sizeof(PatchData));
    if (!a.data)
        return nullptr;
    a.data->patches = (PatchRecord *)calloc((size_t)total, sizeof(PatchRecord));
    if (!a.data->patches) {
        cgats_freePatchData(&a.data);
        return nullptr;
    }
    a.capacity = (int32_t)total;
    bool whiteGiven = white && white[0] > 0 && white[1] > 0 && white[2] > 0;
    const double d50[3] = {0.9642, 1.0, 0.8249};
    for (CGATSDataSet *s = file->dataSets; s; s = s->next) {
        int rc = analyseSet(&a, s, densityFilter, squareRoot, whiteGiven ? white : d50, whiteGiven);
        if (rc < 0) {
            cgats_freePatchData(&a.data);
            return nullptr;
        }
    }
    PatchData *d = a.data;
    if (d->count > 0 && merge)
        d->count = mergePatches(d->patches, d->count);
    if (d->count > 0 && d->model >= CGATS_MODEL_CMYK1 && d->model <= CGATS_MODEL_CMYK3 &&
        orderAdditionalInks(d) != 0) {
        cgats_freePatchData(&a.data);
        return nullptr;
    }
    if (d->count == 0) {
        cgats_freePatchData(&a.data);
        return nullptr;
    }
    return d;
}
