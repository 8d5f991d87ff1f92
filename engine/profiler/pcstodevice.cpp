#include "engine/profiler/pcstodevice.h"
#include "engine/profiler/whites.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "engine/calib/tonerreduction.h"
#include "engine/colour/adapt.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/invsearch.h"
#include "engine/colour/luttables.h"

namespace {

enum { kSlotCyan = 3, kSlotMagenta = 4, kSlotYellow = 5, kSlotBlack = 6 };

const uint16_t *const kLabWhiteD50 = prof_whiteD50_16;
const uint16_t *const kCamWhite16 = prof_camWhite16;
const float *const kD50 = prof_whiteD50;
const float *const kCamWhite = prof_camWhite;

// --- Colour spaces of the build ---------------------------------------------
// The PCS space of a job is CIELAB, or with the CAM flag the appearance
// correlates, both held as floats (L, a, b) or 16-bit (v2 Lab encoding).

void xyzToSpace(const float xyz[3], bool cam, float out[3])
{
    if (cam)
        icc_XYZToCamJab(xyz, kCamWhite, out);
    else
        icc_XYZToLab(xyz, kD50, out);
}

void spaceToXYZ(const float in[3], bool cam, float xyz[3])
{
    if (cam)
        icc_CamJabToXYZ(in, kCamWhite, xyz);
    else
        icc_LabToXYZ(in, kD50, xyz);
}

void xyz16ToSpace16(const uint16_t xyz[3], bool cam, uint16_t out[3])
{
    if (cam)
        icc_XYZ16ToCamJab16(xyz, kCamWhite16, out);
    else
        icc_XYZ16ToLab16(xyz, kLabWhiteD50, out);
}

void space16ToXYZ16(const uint16_t in[3], bool cam, uint16_t xyz[3])
{
    if (cam)
        icc_CamJab16ToXYZ16(in, kCamWhite16, xyz);
    else
        icc_Lab16ToXYZ16(in, kLabWhiteD50, xyz);
}

// Lab16 (or CAM16) from the fitting context's Lab16.
void labToSpace16(uint16_t lab[3], bool cam)
{
    if (!cam)
        return;
    uint16_t xyz[3];
    icc_Lab16ToXYZ16(lab, kLabWhiteD50, xyz);
    icc_XYZ16ToCamJab16(xyz, kCamWhite16, lab);
}

void space16ToFloat(const uint16_t v[3], float out[3])
{
    out[0] = (float)(v[0] / 652.8);
    out[1] = (float)(v[1] / 256.0 - 128.0);
    out[2] = (float)(v[2] / 256.0 - 128.0);
}

uint32_t difference16(const uint16_t a[3], const uint16_t b[3], bool cam)
{
    return cam ? icc_CamDeltaE16(a, b, 1) : icc_FastDeltaE16SqWeighted(a, b, 0);
}

uint16_t clamp16(double v)
{
    return v >= 65535.0 ? 65535 : v <= 0.0 ? 0 : (uint16_t)v;
}

double hueOf(double a, double b)
{
    double c, h;
    icc_ABToCh(a, b, &c, &h);
    return h;
}

// XYZ (white Y 1.0) -> 16-bit XYZ (32768 = 1.0), rounded and limited.
void xyzTo16(const float xyz[3], uint16_t out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = clamp16(xyz[c] * 32768.0 + 0.5);
}

// --- Per-node record ----------------------------------------------------------

struct Node {
    float requested[3];
    float mapped[3];
    int32_t inGamut;
    uint16_t lowestBlack, highestBlack;
    uint16_t device[3];
    uint16_t black;
    uint8_t noBlack; // the black generation gave no black
};

// One affine map per hue sector, 3 x 4 row-major.
struct HueSectors {
    float map[6][12];
    float sourceL[7], sourceC[7], sourceHue[7]; // 0 black, 1..6 corners
};

struct Build {
    // Inputs.
    const AToBFitContext *context;
    int n;
    int tableIndex;
    int method;
    int hueMask;
    int flags;
    double stretch, highlight, brightness, shadow, contrast, chroma, blue;
    const int32_t *inkLimits;
    RurirezuBuildProgress *progress;

    // Preparation.
    bool cam;
    bool labMode;
    int channels;
    int neutral; // -1: none
    int positionOfBlack;
    const GamutMapWeights *weights;
    ProfInkModel model;
    const uint16_t *reference;
    uint16_t *const *samples;
    ICCLut16Type *const *tables;
    GamutBoundary *const *boundaries;
    const GamutBoundary *unionBoundary;
    const GamutBoundary *boundary; // the job's: common, else the union
    GamutLevelIndex *levelIndex;   // of the boundaries; NULL: plain scans
    float blackLStar;
    uint16_t sourceBlack[3], destinationBlack[3]; // XYZ16
    // A perceptual or saturation table of a version-4 profile (lutBToA
    // alone): its PCS black is the perceptual black, not XYZ 0.
    bool version4Black;
    const WorkingSpace *space;
    bool clipped;
    BlueHueCorrection blueHue;
    bool sectorsReady;
    HueSectors sectors;
    uint16_t levels[256];

    Node *nodes;
    uint16_t *device; // n^3 x channels, output values
    uint16_t *gamut;  // n^3
    int darkBlackNode; // -1: none
    int32_t stepIndex;

    // The threads that share the table's nodes (1: the calling thread
    // alone), the progress step counter they share (the master build's
    // stepIndex) and the flag a thread raises when the build is to stop.
    int threads;
    int32_t *steps;
    int *stop;
};

// Threads that share one table's nodes when the tables are built side by
// side (the job's own thread and two helpers): the colorimetric table has
// by far the most nodes and would otherwise keep one thread busy long after
// the others are done.
const int kTableThreads = 3;

bool cancelled(const Build &b)
{
    return b.progress && b.progress->cancelled.load(std::memory_order_relaxed) != 0;
}

// One node step of the build's progress; false when the build is to stop.
bool step(Build &b)
{
    const int32_t index = __atomic_fetch_add(b.steps, 1, __ATOMIC_RELAXED);
    if (prof_stepProgress(index, 30, b.progress) != 0 || cancelled(b)) {
        __atomic_store_n(b.stop, 1, __ATOMIC_RELAXED);
        return false;
    }
    return true;
}

bool stopped(const Build &b)
{
    return __atomic_load_n(b.stop, __ATOMIC_RELAXED) != 0;
}

// Runs work(build, i0, i1) for the rows (i0, i1) of the grid, each row
// once, on b.threads threads: the calling thread with `b` and helpers with
// copies of it (the copies share the node arrays; each has its own
// blue-hue correction, which prepares itself on first use). Each thread
// takes the next row not yet taken. Work on a row may read its own nodes
// and nodes finished before the call, never another row's, so the nodes come
// out the same for any number of threads. False when the work (or a thread
// before) stopped the build.
template <class Work>
bool forEachRow(Build &b, Work work)
{
    const int rows = b.n * b.n;
    std::atomic<int> next{0};
    auto run = [&](Build &build) {
        while (!stopped(b)) {
            const int row = next.fetch_add(1, std::memory_order_relaxed);
            if (row >= rows)
                return;
            if (!work(build, row / b.n, row % b.n)) {
                __atomic_store_n(b.stop, 1, __ATOMIC_RELAXED);
                return;
            }
        }
    };
    // Every copy is made before the first helper starts: a copy reads all of
    // `b`, the step counter included, which running helpers update.
    std::vector<std::unique_ptr<Build>> copies;
    for (int t = 1; t < b.threads && rows > 1; ++t) {
        try {
            copies.emplace_back(new Build(b));
        } catch (...) {
            break; // fewer helpers: the rows are shared among those there are
        }
    }
    std::vector<std::thread> helpers;
    for (const std::unique_ptr<Build> &copy : copies) {
        try {
            Build *build = copy.get();
            helpers.emplace_back([&run, build] { run(*build); });
        } catch (...) {
            break;
        }
    }
    run(b);
    for (std::thread &h : helpers)
        h.join();
    return !stopped(b);
}

// Evaluates the printer at device values given as grid positions (7 slots by
// position) into the build's space.
void reproduce(const Build &b, const uint16_t *positions, uint16_t out[3], bool limit)
{
    uint16_t device[PROF_CHANNELS];
    memcpy(device, positions, sizeof device);
    if (limit) {
        prof_applyInkLimits(b.channels, &b.model, b.context, device, 1);
    } else {
        for (int p = 0; p < b.channels; ++p) {
            const int slot = b.context->channelOrder[p];
            if (slot >= 0 && slot < PROF_CHANNELS)
                device[p] = b.context->gridCurves[slot][device[p] >> 8];
        }
    }
    out[0] = 0;
    out[1] = out[2] = 32768;
    prof_evalFitContext(b.context, device, out);
    labToSpace16(out, b.cam);
}

// A 16-bit XYZ colour in the build's space, as floats.
void xyz16ToSpaceFloat(const uint16_t xyz[3], bool cam, float out[3])
{
    uint16_t v[3];
    xyz16ToSpace16(xyz, cam, v);
    space16ToFloat(v, out);
}

// A 16-bit XYZ colour after the black-point scaling of the build, in the
// build's space. The perceptual and saturation tables lift dark colours
// towards the printer's black; a lift in XYZ alone adds grey and washes
// their chroma out (L* 9, C* 22 under a black of L* 40 becomes L* 42,
// C* 3.5), so these tables take the lightness of the scaled colour and keep
// the colour's own a*, b*: its offset from the grey of the same Y, added to
// where the scaling puts that grey (which carries the tint of a black that
// is not neutral). The colorimetric table takes the scaled colour as it is.
void blackScaled(const Build &b, const uint16_t xyz16[3], float out[3])
{
    uint16_t scaled[3] = {xyz16[0], xyz16[1], xyz16[2]};
    prof_mapBlackPoint(scaled, b.sourceBlack, b.destinationBlack);
    xyz16ToSpaceFloat(scaled, b.cam, out);
    if (b.tableIndex == PROF_BTOA_COLORIMETRIC)
        return;
    const uint16_t *white = b.cam ? kCamWhite16 : kLabWhiteD50;
    uint16_t grey[3], greyScaled[3];
    for (int c = 0; c < 3; ++c)
        grey[c] = greyScaled[c] = clamp16(floor((double)white[c] * xyz16[1] / 32768.0 + 0.5));
    prof_mapBlackPoint(greyScaled, b.sourceBlack, b.destinationBlack);
    float own[3], greyOwn[3], greyMoved[3];
    xyz16ToSpaceFloat(xyz16, b.cam, own);
    xyz16ToSpaceFloat(grey, b.cam, greyOwn);
    xyz16ToSpaceFloat(greyScaled, b.cam, greyMoved);
    for (int c = 1; c < 3; ++c)
        out[c] = greyMoved[c] + own[c] - greyOwn[c];
}

// --- Hue sectors ------------------------------------------------------------

void prepareSectors(Build &b)
{
    HueSectors &s = b.sectors;
    const WorkingSpace *first = prof_getWorkingSpace(0);
    const float corners[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    float points[7][3];
    for (int i = 0; i < 7; ++i) {
        uint16_t xyz16[3];
        if (i == 0) {
            memcpy(xyz16, b.sourceBlack, sizeof xyz16);
        } else {
            float xyz[3];
            prof_workingSpaceToXYZ(corners[i - 1], first, xyz);
            xyzTo16(xyz, xyz16);
        }
        blackScaled(b, xyz16, points[i]);
        s.sourceL[i] = points[i][0];
        s.sourceC[i] = (float)sqrt((double)points[i][1] * points[i][1] +
                                   (double)points[i][2] * points[i][2]);
        s.sourceHue[i] = (float)hueOf(points[i][1], points[i][2]);
    }

    // Anchor i belongs to corner i + 1: with bit i of the hue mask the
    // printer's own colour of the corner's ink combination, else the cusp of
    // the printer's gamut at the corner's own hue. (An anchor at a fixed hue
    // turns its whole sector: a blue at CIELAB hue 270 lies 14 to 26 degrees
    // from the printers' blues (cyan + magenta, at 284 to 296) and 31 from
    // sRGB's, and sent sRGB's blues up to 36 degrees towards cyan.)
    float anchors[6][3];
    for (int i = 0; i < 6; ++i) {
        if (b.hueMask & (1 << i)) {
            static const uint16_t inks[6][4] = {
                {0, 0xFFFF, 0xFFFF, 0}, {0, 0, 0xFFFF, 0},      {0xFFFF, 0, 0xFFFF, 0},
                {0xFFFF, 0, 0, 0},      {0xFFFF, 0xE666, 0, 0x5555}, {0, 0xFFFF, 0, 0}};
            uint16_t device[PROF_CHANNELS] = {0, 0, 0, 0, 0, 0, 0};
            const int slots[4] = {kSlotCyan, kSlotMagenta, kSlotYellow, kSlotBlack};
            for (int k = 0; k < 4; ++k) {
                const int p = b.context->channelPosition[slots[k]];
                if (p >= 0 && p < PROF_CHANNELS)
                    device[p] = inks[i][k];
            }
            uint16_t v[3] = {0, 32768, 32768};
            prof_evalFitContext(b.context, device, v);
            labToSpace16(v, b.cam);
            space16ToFloat(v, anchors[i]);
        } else {
            const float hue = s.sourceHue[i + 1];
            float L = 0.0f, C = 0.0f;
            gamut_cuspAt(b.boundaries[0], hue, &L, &C);
            anchors[i][0] = L;
            gamut_lchToLab(L, C, hue, &anchors[i][1], &anchors[i][2]);
        }
    }

    // The black and the white map onto themselves: the sector maps move
    // the corners onto the anchors and keep the neutral axis.
    const float white[3] = {100.0f, 0.0f, 0.0f};
    for (int sector = 1; sector <= 6; ++sector) {
        const int c1 = sector, c2 = sector % 6 + 1;
        const float *src[4] = {points[0], points[c1], points[c2], white};
        const float *dst[4] = {points[0], anchors[sector - 1], anchors[sector % 6], white};
        float m[16];
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 3; ++row)
                m[4 * row + col] = src[col][row];
            m[12 + col] = 1.0f;
        }
        float *out = s.map[sector - 1];
        if (!prof_invert4x4(m)) {
            prof_LogPrint(0, "Could NOT invert Matrix!\n");
            const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            memcpy(out, identity, sizeof identity);
            continue;
        }
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                    sum += (double)dst[k][row] * m[4 * k + col];
                out[4 * row + col] = (float)sum;
            }
    }
    b.sectorsReady = true;
}

// Sector (0..5) whose two source corners' hues enclose hue h, or -1; t is the
// position of h between the two corner hues.
int findSector(const HueSectors &s, double h, double *t)
{
    for (int sector = 0; sector < 6; ++sector) {
        const double h1 = s.sourceHue[sector + 1];
        const double h2 = s.sourceHue[(sector + 1) % 6 + 1];
        bool inside;
        double span, offset;
        if (h1 <= h2) {
            inside = h >= h1 && h < h2;
            span = h2 - h1;
            offset = h - h1;
        } else {
            inside = h >= h1 || h < h2;
            span = h2 + 360.0 - h1;
            offset = h >= h1 ? h - h1 : h + 360.0 - h1;
        }
        if (inside) {
            *t = span > 0.0 ? offset / span : 0.0;
            return sector;
        }
    }
    return -1;
}

void applySector(const HueSectors &s, int sector, const float in[3], float out[3])
{
    const float *m = s.map[sector];
    float r[3];
    for (int row = 0; row < 3; ++row)
        r[row] = (float)((double)m[4 * row] * in[0] + (double)m[4 * row + 1] * in[1] +
                         (double)m[4 * row + 2] * in[2] + m[4 * row + 3]);
    r[0] = std::min(100.0f, std::max(0.0f, r[0]));
    memcpy(out, r, sizeof r);
}

void enhanceSaturation(const Build &b, float lab[3])
{
    const HueSectors &s = b.sectors;
    const double C = sqrt((double)lab[1] * lab[1] + (double)lab[2] * lab[2]);
    const double h = hueOf(lab[1], lab[2]);
    double t = 0.0;
    const int sector = findSector(s, h, &t);
    if (sector < 0)
        return;
    float moved[3];
    applySector(s, sector, lab, moved);
    const int first = sector + 1, second = (sector + 1) % 6 + 1;
    double Cc = t * s.sourceC[second] + (1.0 - t) * s.sourceC[first];
    // Green-cyan and cyan-blue sectors.
    if ((sector == 2 || sector == 3) && t >= 0.0 && t <= 1.0)
        Cc -= 8.0 * sin(M_PI * t);
    const double Lc = t * s.sourceL[second] + (1.0 - t) * s.sourceL[first];
    const double wC = (Cc <= 0.0 || C >= Cc) ? 1.0 : std::max(0.0, 2.0 * (C / Cc - 0.5));
    const double l = lab[0] / 100.0, lc = Lc / 100.0;
    double wL, wAB;
    if (l >= lc) {
        const double q = lc >= 1.0 ? 0.0 : (1.0 - l) / (1.0 - lc);
        wL = sqrt(q * wC);
        wAB = wC;
    } else {
        const double q = lc <= 0.0 ? 0.0 : l / lc;
        wAB = sqrt(q) * wC;
        wL = q * sqrt(q) * wC;
    }
    lab[0] = (float)((1.0 - wL) * lab[0] + wL * moved[0]);
    lab[1] = (float)((1.0 - wAB) * lab[1] + wAB * moved[1]);
    lab[2] = (float)((1.0 - wAB) * lab[2] + wAB * moved[2]);
}

// --- Preparation ------------------------------------------------------------

void chooseBlackPoint(Build &b)
{
    const BlackGenerationSettings &k = b.model.settings;
    const bool fullBlack = k.blackInkLimit == 1.0 && k.blackGeneration == 1.0 &&
                           k.blackGamma == 1.0 && b.model.blackLevelCount >= 1 &&
                           b.channels >= 4;
    b.blackLStar = fullBlack ? b.model.blackLStar[b.model.blackLevelCount - 1]
                             : b.boundary->blackLightness;
    uint16_t black[3] = {clamp16(trunc(b.blackLStar * 652.8)), 32768, 32768};
    if (b.stretch < 1.0) {
        const uint16_t *lowest = NULL;
        for (int level = 0; level < b.model.blackLevelCount; ++level) {
            const uint16_t *s = b.samples[level];
            for (int i = 0; i < PROF_BLACK_LEVEL_SAMPLES; ++i, s += 3)
                if (!lowest || s[0] < lowest[0])
                    lowest = s;
        }
        if (lowest) {
            const double st = b.stretch;
            black[0] = clamp16(trunc((1.0 - st) * lowest[0] + st * black[0] + 0.5));
            black[1] = clamp16(trunc(st * 32768.0 + (1.0 - st) * lowest[1] + 0.5));
            black[2] = clamp16(trunc(st * 32768.0 + (1.0 - st) * lowest[2] + 0.5));
        }
    }
    if (b.tableIndex == PROF_BTOA_COLORIMETRIC) {
        space16ToXYZ16(black, b.cam, b.sourceBlack);
        uint16_t neutral[3] = {black[0], 32768, 32768};
        space16ToXYZ16(neutral, b.cam, b.destinationBlack);
        return;
    }
    // The perceptual and saturation tables compress the PCS onto the
    // printer: their PCS black lands on the printer's black, the white
    // stays. The other way round, scaling the printer's black down to the
    // PCS black, would stretch the request beyond the printer: every colour
    // darker than the printer's black would turn into a colour of Y 0 (L* 0
    // with an arbitrary a*, b*), and the gamut mapping would then send dark
    // saturated colours to other hues or to the neutral black.
    //
    // In a version-4 table the PCS black is the perceptual black. An XYZ
    // table takes it off the PCS colour in its matrix (makeTables), so its
    // grid starts at that black and is built from XYZ 0 as a version-2
    // table is: the perceptual black meets the printer's black on the
    // grid's first node. Scaling from the perceptual black instead would
    // leave that black between the first two nodes along the grey axis,
    // where the table blends the printer's black with a lighter grey (L*
    // 1.3 lighter on FOGRA39L). A Lab table has no matrix and scales from
    // the perceptual black.
    space16ToXYZ16(black, b.cam, b.destinationBlack);
    if (b.version4Black && b.labMode)
        memcpy(b.sourceBlack, prof_perceptualBlack16, sizeof b.sourceBlack);
    else
        b.sourceBlack[0] = b.sourceBlack[1] = b.sourceBlack[2] = 0;
}

// --- Per-node colour ----------------------------------------------------------

void adjustInSpace(const Build &b, float xyz[3], int what)
{
    float v[3];
    xyzToSpace(xyz, b.cam, v);
    if (what == 0) { // contrast
        if (v[0] > 0.0f) {
            v[0] = (float)(v[0] - b.contrast * sin(M_PI * v[0] / 50.0));
            if (v[0] < 1e-5f)
                v[0] = 1e-5f;
        }
    } else if (what == 1) { // chroma
        const double C = sqrt((double)v[1] * v[1] + (double)v[2] * v[2]);
        if (C > 20.0) {
            const double w = C > 60.0 ? 1.0 : pow(sin((C - 20.0) / 40.0 * M_PI / 2.0), 1.8);
            const double scale = (C + b.chroma * w) / C;
            v[1] = (float)(v[1] * scale);
            v[2] = (float)(v[2] * scale);
        }
    } else { // highlight
        v[0] = (float)prof_highlightCurve(v[0], b.highlight);
    }
    spaceToXYZ(v, b.cam, xyz);
}

// The requested colour of node (i0, i1, i2) in the build's space.
void requestedColour(Build &b, int i0, int i1, int i2, float out[3])
{
    float xyz[3], rgb[3];
    if (b.labMode) {
        const uint16_t lab16[3] = {b.levels[i0], b.levels[i1], b.levels[i2]};
        float lab[3];
        space16ToFloat(lab16, lab);
        icc_LabToXYZ(lab, kD50, xyz);
        float linear[3];
        const float *m = b.space->inverse;
        for (int r = 0; r < 3; ++r)
            linear[r] = m[3 * r] * xyz[0] + m[3 * r + 1] * xyz[1] + m[3 * r + 2] * xyz[2];
        icc_FitToUnitRange3(linear);
        for (int c = 0; c < 3; ++c)
            rgb[c] = b.space->encode(linear[c]);
    } else {
        for (int c = 0; c < 3; ++c)
            rgb[c] = (float)(b.levels[c == 0 ? i0 : c == 1 ? i1 : i2] / 65535.0);
        prof_workingSpaceToXYZ(rgb, b.space, xyz);
    }
    if (b.clipped || b.blue > 0.0) {
        const int changed = prof_correctBlueHue(rgb, &b.blueHue);
        if (changed || b.clipped)
            prof_workingSpaceToXYZ(rgb, b.space, xyz);
    }

    if (fabs(b.shadow) > 1e-5) {
        const double s = 15.0 * xyz[1];
        if (s < 1.0) {
            const double N = pow(std::max(0.0, s), 1.0 / 2.2);
            const double f = 1.0 / (b.shadow + 1.0);
            for (int c = 0; c < 3; ++c) {
                const double r = std::max(0.0, (double)xyz[c] / kD50[c]);
                xyz[c] = (float)(kD50[c] * (pow(r, f) * (1.0 - N) + r * N));
            }
        }
    }
    if (fabs(b.contrast) > 1e-5)
        adjustInSpace(b, xyz, 0);
    if (fabs(b.chroma) > 1e-5)
        adjustInSpace(b, xyz, 1);
    if (fabs(b.brightness) > 1e-5) {
        for (int c = 0; c < 3; ++c) {
            const double r = xyz[c] / kD50[c];
            xyz[c] = (float)((r + b.brightness * r * cos(r * M_PI / 2.0)) * kD50[c]);
        }
    }
    if (b.highlight != 0.0)
        adjustInSpace(b, xyz, 2);

    uint16_t xyz16[3];
    xyzTo16(xyz, xyz16);
    blackScaled(b, xyz16, out);
    if (b.flags & PROF_BTOA_SATURATION)
        enhanceSaturation(b, out);
}

// Gamut mapping and refinement of one node.
void mapNode(Build &b, Node &node, int i0, int i1, int i2)
{
    memcpy(node.mapped, node.requested, sizeof node.mapped);
    node.inGamut = gamut_mapColor(b.boundary, node.mapped, b.method, b.weights) == 1;
    if (!(b.flags & 3) || node.inGamut)
        return;
    uint16_t requested16[3], mapped16[3];
    prof_labFloatToLab16(node.requested[0], node.requested[1], node.requested[2], requested16);
    prof_labFloatToLab16(node.mapped[0], node.mapped[1], node.mapped[2], mapped16);
    const uint32_t d = difference16(requested16, mapped16, b.cam);
    if (d <= 0x1000)
        return;
    float alternative[3];
    if (b.flags & PROF_BTOA_HUE_REFINE) {
        double t;
        const int sector = findSector(b.sectors, hueOf(node.requested[1], node.requested[2]), &t);
        if (sector < 0)
            return;
        applySector(b.sectors, sector, node.requested, alternative);
    } else {
        const uint16_t rgb[3] = {b.levels[i0], b.levels[i1], b.levels[i2]};
        uint16_t xyz16[3];
        if (b.flags & PROF_BTOA_WIDE_SPACE)
            icc_WideRGBBToXYZ16(rgb, xyz16);
        else
            icc_WideRGBAToXYZ16(rgb, xyz16);
        blackScaled(b, xyz16, alternative);
        gamut_mapColor(b.boundary, alternative, b.method, b.weights);
    }
    if (d >= 0x1000000) {
        memcpy(node.mapped, alternative, sizeof node.mapped);
        return;
    }
    const uint32_t w = (uint32_t)(sqrt((double)d) * 4.0);
    uint16_t alt16[3];
    prof_labFloatToLab16(alternative[0], alternative[1], alternative[2], alt16);
    for (int c = 0; c < 3; ++c)
        mapped16[c] = (uint16_t)((alt16[c] * w + mapped16[c] * (16384u - w)) >> 14);
    space16ToFloat(mapped16, node.mapped);
}

bool onNeutralAxis(const Build &b, int i0, int i1, int i2)
{
    if (b.labMode)
        return b.neutral >= 0 && i1 == b.neutral && i2 == b.neutral;
    return i0 == i1 && i1 == i2;
}

// Black range and black value of one node.
void chooseBlack(Build &b, Node &node, int i0, int i1, int i2)
{
    node.lowestBlack = node.highestBlack = node.black = 0;
    if (b.channels < 4)
        return;
    uint16_t lo = 0, hi = 0;
    gamut_blackRangeIndexed(b.levelIndex, b.unionBoundary, b.boundaries,
                            b.model.blackLevelCount, node.mapped, b.weights, &lo, &hi);
    lo = clamp16(floor(lo * b.model.settings.gamutFactor + 0.5));
    node.lowestBlack = lo;
    node.highestBlack = hi;

    uint16_t target[3];
    prof_labFloatToLab16(node.requested[0], node.requested[1], node.requested[2], target);
    if (b.cam) {
        uint16_t xyz[3];
        const uint16_t J = target[0];
        icc_CamJab16ToXYZ16(target, kCamWhite16, xyz);
        icc_XYZ16ToLab16(xyz, kLabWhiteD50, target);
        target[0] = J;
    }
    if (onNeutralAxis(b, i0, i1, i2))
        target[1] = target[2] = 32768;
    const int32_t level =
        prof_findBlackLevel(target, &b.model, b.reference, 1, lo, hi,
                            b.boundaries[0]->blackLightness, b.blackLStar);
    node.black = (uint16_t)(std::max(0, std::min(255, level)) * 257);
    node.noBlack = node.black == 0;
}

// --- Smoothing and device search -----------------------------------------------

// Shifted coordinates of a dark colorimetric node: each coordinate below
// n - 1 lowered by the smallest of the three.
void shiftCoordinates(int n, int &i0, int &i1, int &i2)
{
    const int m = std::min(i0, std::min(i1, i2));
    if (i0 < n - 1)
        i0 -= m;
    if (i1 < n - 1)
        i1 -= m;
    if (i2 < n - 1)
        i2 -= m;
}

bool keepsNeutral(const Build &b, int i0, int i1, int i2)
{
    const BlackGenerationSettings &k = b.model.settings;
    return k.blackInkLimit == 1.0 && k.blackGeneration == 1.0 && k.blackGamma == 1.0 &&
           onNeutralAxis(b, i0, i1, i2);
}

// Smooths one value per node (black, or the device channels) of all nodes.
// values: n^3 x channels; returns false when memory is short.
bool smoothPass(Build &b, uint16_t *values, int channels, bool diagonal, bool black, bool raise)
{
    const int n = b.n;
    const size_t count = (size_t)n * n * n;
    uint16_t *old = (uint16_t *)malloc(count * channels * sizeof(uint16_t));
    if (!old)
        return false;
    memcpy(old, values, count * channels * sizeof(uint16_t));
    uint16_t s[3];
    size_t index = 0;
    for (int i0 = 0; i0 < n; ++i0)
        for (int i1 = 0; i1 < n; ++i1)
            for (int i2 = 0; i2 < n; ++i2, ++index) {
                if (keepsNeutral(b, i0, i1, i2))
                    continue;
                int j0 = i0, j1 = i1, j2 = i2;
                if (b.tableIndex == PROF_BTOA_COLORIMETRIC &&
                    b.nodes[index].requested[0] <= b.blackLStar)
                    shiftCoordinates(n, j0, j1, j2);
                prof_smoothGridNode(j0, j1, j2, n, channels, old, s, diagonal);
                uint16_t *v = values + index * channels;
                for (int c = 0; c < channels; ++c) {
                    uint32_t r;
                    if (black)
                        r = ((uint32_t)old[index * channels + c] + s[c]) / 2;
                    else
                        r = (uint32_t)(((uint64_t)old[index * channels + c] * 32767 +
                                        (uint64_t)s[c] * 32768) / 65535);
                    if (raise && r < b.nodes[index].lowestBlack)
                        r = b.nodes[index].lowestBlack;
                    v[c] = (uint16_t)r;
                }
            }
    free(old);
    return true;
}

// Grid positions of a node (7 slots by position) from its record.
void nodePositions(const Build &b, const Node &node, uint16_t out[PROF_CHANNELS])
{
    memset(out, 0, PROF_CHANNELS * sizeof(uint16_t));
    for (int c = 0; c < 3 && c < b.channels; ++c)
        out[c] = node.device[c];
    if (b.positionOfBlack >= 0)
        out[b.positionOfBlack] = node.black;
}

// Device search of one node (i0, i1, i2 at `index`); false when stopped.
// The search starts from the node's own device values after the first
// pass; in the first, from the node before it in its row, the first node of
// a row from the first node of the row before.
bool searchNode(Build &b, int pass, size_t index, int i0, int i1, int i2)
{
    const int n = b.n;
    Node &node = b.nodes[index];
    if (!step(b))
        return false;
    uint16_t start[3];
    if (pass > 0) {
        memcpy(start, node.device, sizeof start);
    } else if (i2 > 0) {
        memcpy(start, b.nodes[index - 1].device, sizeof start);
    } else if (i1 > 0) {
        memcpy(start, b.nodes[index - n].device, sizeof start);
    } else if (i0 > 0) {
        memcpy(start, b.nodes[index - (size_t)n * n].device, sizeof start);
    } else {
        start[0] = start[1] = start[2] = 0;
    }
    for (int c = 0; c < 3; ++c)
        start[c] = (uint16_t)(start[c] * 0.8);

    int level = (node.black + 128) / 257;
    uint16_t target[3];
    if ((int)index == b.darkBlackNode) {
        const float L = (float)(100.0 - (100.0 - b.boundaries[0]->blackLightness) *
                                            b.model.settings.darkBlackFactor);
        prof_labFloatToLab16(L, 0.0f, 0.0f, target);
        level = 0;
    } else {
        prof_labFloatToLab16(node.mapped[0], node.mapped[1], node.mapped[2], target);
    }
    level = std::max(0, std::min(b.model.blackLevelCount - 1, level));
    uint16_t found[3] = {start[0], start[1], start[2]};
    icc_FindRGBForLab(NULL, b.tables[level], b.samples[level], NULL, 0, b.cam ? 1 : 0,
                      target, found, 1, 1, NULL);
    uint16_t positions[PROF_CHANNELS] = {0, 0, 0, 0, 0, 0, 0};
    for (int c = 0; c < 3 && c < b.channels; ++c)
        positions[c] = found[c];
    if (b.positionOfBlack >= 0)
        positions[b.positionOfBlack] = node.black;
    prof_applyInkLimits(b.channels, &b.model, b.context, positions, 0);
    for (int c = 0; c < 3; ++c)
        node.device[c] = c < b.channels ? positions[c] : 0;
    if (b.positionOfBlack >= 0)
        node.black = positions[b.positionOfBlack];
    return true;
}

// Device search of all nodes; false when stopped. In the first pass the
// first nodes of the rows go one after another (each starts from the one
// before), then the rest of every row, rows side by side.
bool searchPass(Build &b, int pass)
{
    const int n = b.n;
    if (pass == 0)
        for (int i0 = 0; i0 < n; ++i0)
            for (int i1 = 0; i1 < n; ++i1)
                if (!searchNode(b, 0, ((size_t)i0 * n + i1) * n, i0, i1, 0))
                    return false;
    const int from = pass == 0 ? 1 : 0;
    return forEachRow(b, [pass, from](Build &build, int i0, int i1) {
        size_t index = ((size_t)i0 * build.n + i1) * build.n + from;
        for (int i2 = from; i2 < build.n; ++i2, ++index)
            if (!searchNode(build, pass, index, i0, i1, i2))
                return false;
        return true;
    });
}

// Best black level of every node against its mapped colour.
bool optimiseBlack(Build &b)
{
    return forEachRow(b, [](Build &build, int i0, int i1) {
        size_t index = ((size_t)i0 * build.n + i1) * build.n;
        for (int i2 = 0; i2 < build.n; ++i2, ++index) {
            if (cancelled(build))
                return false;
            Node &node = build.nodes[index];
            const int low = node.noBlack ? 0 : node.lowestBlack / 257;
            const int high = node.highestBlack / 257;
            uint16_t target[3];
            prof_labFloatToLab16(node.mapped[0], node.mapped[1], node.mapped[2], target);
            uint16_t positions[PROF_CHANNELS];
            nodePositions(build, node, positions);
            uint32_t best = 0xFFFFFFFFu;
            int bestLevel = (node.black + 128) / 257;
            for (int level = low; level <= high && level < build.model.blackLevelCount; ++level) {
                positions[build.positionOfBlack] = (uint16_t)(level * 257);
                uint16_t v[3];
                reproduce(build, positions, v, true);
                const uint32_t d = difference16(v, target, build.cam);
                if (d <= best) {
                    best = d;
                    bestLevel = level;
                }
            }
            node.black = (uint16_t)(bestLevel * 257);
        }
        return true;
    });
}

// Copies the black values out of (or into) the node records.
void gatherBlack(Build &b, uint16_t *values, bool out)
{
    const size_t count = (size_t)b.n * b.n * b.n;
    for (size_t i = 0; i < count; ++i) {
        if (out)
            values[i] = b.nodes[i].black;
        else
            b.nodes[i].black = values[i];
    }
}

void gatherDevice(Build &b, uint16_t *values, bool out)
{
    const size_t count = (size_t)b.n * b.n * b.n;
    for (size_t i = 0; i < count; ++i) {
        if (out)
            memcpy(values + 3 * i, b.nodes[i].device, 3 * sizeof(uint16_t));
        else
            memcpy(b.nodes[i].device, values + 3 * i, 3 * sizeof(uint16_t));
    }
}

// --- Output -----------------------------------------------------------------

int slotOf(const AToBFitContext *context, int position)
{
    const int slot = context->channelOrder[position];
    return (slot >= 0 && slot < PROF_CHANNELS) ? slot : -1;
}

// The output values and gamut values of the nodes of row (i0, i1).
void writeRow(const Build &b, int i0, int i1)
{
    const int n = b.n, ch = b.channels;
    const AToBFitContext *ctx = b.context;
    const bool hueFlags = (b.flags & (PROF_BTOA_HUE_REFINE | PROF_BTOA_SATURATION)) != 0;
    const int pc = ctx->channelPosition[kSlotCyan], pm = ctx->channelPosition[kSlotMagenta],
              py = ctx->channelPosition[kSlotYellow];
    uint16_t minima[PROF_CHANNELS];
    size_t index = ((size_t)i0 * n + i1) * n;
    for (int i2 = 0; i2 < n; ++i2, ++index) {
        const Node &node = b.nodes[index];
        uint16_t v[PROF_CHANNELS];
        nodePositions(b, node, v);
        // 1. Through the curves and the ink model, back to grid positions.
        for (int p = 0; p < ch; ++p) {
            const int slot = slotOf(ctx, p);
            if (slot >= 0)
                v[p] = ctx->gridCurves[slot][v[p] >> 8];
        }
        prof_applyInkLimits(ch, &b.model, ctx, v, 0);
        for (int p = 0; p < ch; ++p) {
            const int slot = slotOf(ctx, p);
            if (slot >= 0)
                v[p] = ctx->inputCurves[slot][v[p] >> 8];
        }
        // 2. Edges towards white in XYZ mode.
        if (!b.labMode) {
            if (!hueFlags) {
                if (i0 == n - 1 && i1 == n - 1) {
                    const int keep[3] = {pc, pm, b.positionOfBlack};
                    for (int k = 0; k < 3; ++k) {
                        const int p = keep[k];
                        if (p < 0 || p >= ch)
                            continue;
                        if (i2 == 0 || v[p] < minima[p])
                            minima[p] = v[p];
                        else
                            v[p] = minima[p];
                    }
                }
            } else {
                if ((b.hueMask & 2) && i0 == n - 1 && i1 == n - 1)
                    for (int p = 0; p < ch; ++p)
                        if (p != py)
                            v[p] = 0;
                if ((b.hueMask & 32) && i0 == n - 1 && i2 == n - 1)
                    for (int p = 0; p < ch; ++p)
                        if (p != pm)
                            v[p] = 0;
            }
        }
        // 3. Gamut value.
        uint16_t gamutValue = 0;
        if (!node.inGamut) {
            uint16_t reproduced[3];
            reproduce(b, v, reproduced, false);
            float r[3];
            space16ToFloat(reproduced, r);
            const double dL = r[0] - node.requested[0], da = r[1] - node.requested[1],
                         db = r[2] - node.requested[2];
            gamutValue = clamp16(trunc(sqrt(dL * dL + da * da + db * db)));
        }
        b.gamut[index] = gamutValue;
        // 4. Ink limits on the 8-bit device values.
        if (ch >= 4) {
            uint8_t bytes[4], before[4];
            for (int p = 0; p < 4; ++p) {
                const int slot = slotOf(ctx, p);
                bytes[p] = slot >= 0 ? (uint8_t)(ctx->gridCurves[slot][v[p] >> 8] >> 8)
                                     : (uint8_t)(v[p] >> 8);
            }
            memcpy(before, bytes, sizeof before);
            Patch_tonerReduction(NULL, b.inkLimits, 1, 0, &bytes[0], &bytes[1], &bytes[2],
                                 &bytes[3], 0, 0);
            for (int p = 0; p < 4; ++p) {
                const int slot = slotOf(ctx, p);
                if (bytes[p] != before[p] && slot >= 0)
                    v[p] = ctx->inputCurves[slot][bytes[p]];
            }
        }
        // 5. Store.
        if (b.positionOfBlack >= 0 && b.positionOfBlack < ch &&
            v[b.positionOfBlack] == 0xFFFF)
            v[b.positionOfBlack] = 0xFFFE;
        memcpy(b.device + index * ch, v, ch * sizeof(uint16_t));
    }
}

// The output values and gamut values of all nodes, rows side by side; false
// when stopped.
bool writeOutput(Build &b)
{
    if (!forEachRow(b, [](Build &build, int i0, int i1) {
            if (cancelled(build))
                return false;
            writeRow(build, i0, i1);
            return true;
        }))
        return false;
    // Paper white: no ink.
    const size_t last = (size_t)b.n * b.n * b.n - 1;
    memset(b.device + last * b.channels, 0, b.channels * sizeof(uint16_t));
    return true;
}

// Puts the removal of the version-4 perceptual black in front of a table
// matrix (working-space inverse, offsets 0): each XYZ component c becomes
// (c - k) * W / (W - k), with k the perceptual black and W the D50 white,
// so the perceptual black becomes XYZ 0 and the white stays; darker
// colours go below 0, which the table clips. icc_NewLutBToAType stores
// the offsets, as the matrix, times 65535/32768, while the table adds them
// to its 0..1 working-space values; they are handed over divided by that.
void takeOffPerceptualBlack(float matrix12[12])
{
    for (int r = 0; r < 3; ++r) {
        double offset = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double k = prof_perceptualBlack16[c], w = kLabWhiteD50[c];
            const double m = matrix12[3 * r + c] * w / (w - k);
            matrix12[3 * r + c] = (float)m;
            offset -= m * k / 32768.0;
        }
        matrix12[9 + r] = (float)(offset * 32768.0 / 65535.0);
    }
}

bool makeTables(Build &b, ICCLut16Type **lut16Out, ICCLutABType **lutBToAOut,
                ICCLut16Type **gamutLut16Out, ICCLutABType **gamutLutBToAOut)
{
    const int ch = b.channels, n = b.n;
    const AToBFitContext *ctx = b.context;
    uint16_t inCurves[3 * 256], identity[3 * 256];
    for (int i = 0; i < 256; ++i) {
        const float x = (float)(i / 255.0);
        const float y = b.labMode ? prof_identityTransfer(x) : b.space->encode(x);
        const uint16_t v = clamp16(trunc(y * 65535.0 + 0.5));
        inCurves[i] = inCurves[256 + i] = inCurves[512 + i] = v;
        identity[i] = identity[256 + i] = identity[512 + i] = (uint16_t)(i * 257);
    }
    uint16_t *outCurves = (uint16_t *)malloc((size_t)ch * 256 * sizeof(uint16_t));
    if (!outCurves)
        return false;
    const bool rgbSpace = ctx->patches ? ctx->patches->colorSpace == 0x52474220u /* 'RGB ' */
                                       : ch == 3;
    for (int p = 0; p < ch; ++p) {
        const int slot = slotOf(ctx, p);
        for (int i = 0; i < 256; ++i) {
            const uint16_t v = slot >= 0 ? ctx->gridCurves[slot][i] : (uint16_t)(i * 257);
            outCurves[p * 256 + i] = rgbSpace ? (uint16_t)(65535 - v) : v;
        }
    }
    // In XYZ mode the lutBToA applies the matrix to the PCS colour first and
    // the encoding after it, as the lut16 does (its B curves come before
    // the matrix, so they stay the identity and the encoding goes to the M
    // curves).
    float matrix12[12];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            matrix12[3 * r + c] = b.space->inverse[3 * r + c];
        matrix12[9 + r] = 0.0f;
    }
    if (b.version4Black)
        takeOffPerceptualBlack(matrix12);
    bool ok = true;
    ICCLut16Type *lut16 = NULL, *gamut16 = NULL;
    ICCLutABType *lutBA = NULL, *gamutBA = NULL;
    if (lut16Out) {
        lut16 = icc_NewLut16Type(3, ch, inCurves, 256, b.device, n, outCurves, 256);
        if (lut16 && !b.labMode)
            icc_SetLut16Matrix(lut16, b.space->inverse);
        ok = ok && lut16;
    }
    if (lutBToAOut) {
        lutBA = b.labMode ? icc_NewLutBToAType(3, ch, inCurves, 256, NULL, NULL, 0, b.device, n,
                                               outCurves, 256)
                          : icc_NewLutBToAType(3, ch, identity, 256, matrix12, inCurves, 256,
                                               b.device, n, outCurves, 256);
        ok = ok && lutBA;
    }
    if (gamutLut16Out) {
        gamut16 = icc_NewLut16Type(3, 1, inCurves, 256, b.gamut, n, NULL, 2);
        if (gamut16 && !b.labMode)
            icc_SetLut16Matrix(gamut16, b.space->inverse);
        ok = ok && gamut16;
    }
    if (gamutLutBToAOut) {
        gamutBA = b.labMode ? icc_NewLutBToAType(3, 1, inCurves, 256, NULL, NULL, 0, b.gamut, n,
                                                 NULL, 0)
                            : icc_NewLutBToAType(3, 1, identity, 256, matrix12, inCurves, 256,
                                                 b.gamut, n, NULL, 0);
        ok = ok && gamutBA;
    }
    free(outCurves);
    if (!ok) {
        free(lut16);
        free(lutBA);
        free(gamut16);
        free(gamutBA);
        return false;
    }
    if (lut16Out)
        *lut16Out = lut16;
    if (lutBToAOut)
        *lutBToAOut = lutBA;
    if (gamutLut16Out)
        *gamutLut16Out = gamut16;
    if (gamutLutBToAOut)
        *gamutLutBToAOut = gamutBA;
    return true;
}

int32_t fail(RurirezuBuildProgress *progress, int32_t code)
{
    if (progress && code != 0)
        progress->cancelled.store(1, std::memory_order_relaxed);
    return code;
}

} // namespace

// --- Public operations ----------------------------------------------------------

double prof_highlightCurve(double L, double c)
{
    static const double T[17] = {0,        0.043506, 0.091136, 0.143663, 0.201965, 0.26689,
                                 0.338908, 0.417418, 0.5,      0.582582, 0.661092, 0.73311,
                                 0.798035, 0.856337, 0.908864, 0.956494, 1};
    if (L <= 79.0 || L >= 100.0)
        return L;
    const double ac = fabs(c);
    const double d = ac * (43.0 - 22.0 * ac);
    if (!(d > 0.0) || L <= 100.0 - d)
        return L;
    const double t = 16.0 * (L - (100.0 - d)) / d;
    const int k = std::min(15, std::max(0, (int)t));
    const double u = T[k] + (T[k + 1] - T[k]) * (t - k);
    const double r = 100.0 - d +
                     d * u * (1.5 + ((1.0 + 1.875 * c) * u - 1.5 * (1.0 + 1.25 * c)) * u);
    return std::min(100.0, r);
}

int prof_initInkModel(ProfInkModel *model, const AToBFitContext *context,
                      const BlackGenerationSettings *settings, int32_t totalInkLimit,
                      int32_t camFlag)
{
    if (!model)
        return -1;
    memset(model, 0, sizeof *model);
    if (!context || !settings)
        return 0;
    const int channels = prof_getFitChannelCount(context);
    model->settings = *settings;
    if (channels < 4)
        model->settings.darkBlackMethod = 0;
    model->blackLevelCount = prof_blackLevelCount(channels >= 4, settings->blackInkLimit);
    model->totalInkLimit =
        channels < 4 ? PROF_INK_SCALE : std::max(0, std::min(PROF_INK_SCALE, (int)totalInkLimit));
    const int pk = context->channelPosition[kSlotBlack];
    for (int i = 0; i < model->blackLevelCount; ++i) {
        uint16_t device[PROF_CHANNELS] = {0, 0, 0, 0, 0, 0, 0};
        if (channels == 3)
            device[0] = device[1] = device[2] = (uint16_t)(i * 257);
        else if (pk >= 0 && pk < PROF_CHANNELS)
            device[pk] = (uint16_t)(i * 257);
        prof_applyInkLimits(channels, model, context, device, 1);
        uint16_t lab[3] = {0, 32768, 32768};
        prof_evalFitContext(context, device, lab);
        labToSpace16(lab, camFlag != 0);
        model->blackLStar[i] = (float)(lab[0] / 652.8);
    }
    return 0;
}

void prof_smoothGridNode(int i0, int i1, int i2, int n, int channels, const uint16_t *values,
                         uint16_t *result, int diagonal)
{
    const int last = n - 1;
    const int coords[3] = {i0, i1, i2};
    int onBoundary = 0;
    for (int c = 0; c < 3; ++c)
        onBoundary += (coords[c] == 0 || coords[c] == last);
    auto at = [&](int a, int b, int c, int k) -> uint32_t {
        return values[(((size_t)a * n + b) * n + c) * channels + k];
    };
    for (int k = 0; k < channels; ++k) {
        uint32_t r;
        if (onBoundary == 0) {
            if (diagonal && i0 == i1 && i1 == i2) {
                r = (at(i0 - 1, i1 - 1, i2 - 1, k) + at(i0 + 1, i1 + 1, i2 + 1, k)) >> 1;
            } else {
                uint32_t sum = 0;
                for (int d0 = -1; d0 <= 1; ++d0)
                    for (int d1 = -1; d1 <= 1; ++d1)
                        for (int d2 = -1; d2 <= 1; ++d2)
                            if (d0 || d1 || d2)
                                sum += at(i0 + d0, i1 + d1, i2 + d2, k);
                r = sum / 26;
            }
        } else if (onBoundary == 1) {
            // The eight nodes around it in its face.
            uint32_t sum = 0;
            const int fixed = (i0 == 0 || i0 == last) ? 0 : (i1 == 0 || i1 == last) ? 1 : 2;
            for (int da = -1; da <= 1; ++da)
                for (int db = -1; db <= 1; ++db) {
                    if (!da && !db)
                        continue;
                    int c[3] = {i0, i1, i2};
                    const int a = fixed == 0 ? 1 : 0, bb = fixed == 2 ? 1 : 2;
                    c[a] += da;
                    c[bb] += db;
                    sum += at(c[0], c[1], c[2], k);
                }
            r = sum >> 3;
        } else if (onBoundary == 2) {
            // The two neighbours along the edge.
            const int free = !(i0 == 0 || i0 == last) ? 0 : !(i1 == 0 || i1 == last) ? 1 : 2;
            int a[3] = {i0, i1, i2}, b[3] = {i0, i1, i2};
            a[free] -= 1;
            b[free] += 1;
            r = (at(a[0], a[1], a[2], k) + at(b[0], b[1], b[2], k)) >> 1;
        } else {
            r = at(i0, i1, i2, k);
        }
        result[k] = (uint16_t)r;
    }
}

int32_t prof_createBToAnFromAToBn(
    const AToBFitContext *context, int32_t gridSize, int32_t tableIndex, int32_t method,
    int32_t hueMask, int32_t flags, const BlackGenerationSettings *black,
    const int32_t *inkLimits, int32_t totalInkLimit, double stretch, double highlight,
    double brightness, double shadow, double contrast, double chroma, double blue,
    uint16_t blackStart, ICCLut16Type **lut16Out, ICCLutABType **lutBToAOut,
    ICCLut16Type **gamutLut16Out, ICCLutABType **gamutLutBToAOut,
    const GamutBoundary *commonGamut, RurirezuBuildProgress *progress,
    BlackLevelModelSet **sharedState, LockObject *mutex)
{
    (void)blackStart; // kept in the job record; the table build does not use it
    if (gridSize < 2 || gridSize > 255)
        return fail(progress, -2);
    if (!context || !black)
        return fail(progress, -1);

    Build *bp = new (std::nothrow) Build();
    if (!bp)
        return fail(progress, -1);
    Build &b = *bp;
    b.context = context;
    b.n = gridSize;
    b.tableIndex = tableIndex;
    b.method = method;
    b.hueMask = hueMask;
    b.flags = (flags & PROF_BTOA_HUE_REFINE) ? (flags & ~PROF_BTOA_WIDE_SPACE) : flags;
    b.stretch = stretch;
    b.highlight = highlight;
    b.brightness = brightness;
    b.shadow = shadow;
    b.contrast = contrast;
    b.chroma = chroma;
    b.blue = blue;
    b.inkLimits = inkLimits;
    b.progress = progress;
    b.darkBlackNode = -1;
    // Tables built side by side (the shared mutex given) share each table's
    // nodes among threads too.
    int stop = 0;
    b.threads = mutex ? kTableThreads : 1;
    b.steps = &b.stepIndex;
    b.stop = &stop;

    // 1. Mode and weights.
    b.cam = (b.flags & 3) == 0;
    b.weights = (b.flags & PROF_BTOA_WEIGHTED)
                    ? gamut_getMapWeights((unsigned)tableIndex,
                                          (method == 4 || chroma > 1e-5) ? 1 : 0)
                    : gamut_getMapWeights(99, 0);

    // 2. Ink model.
    prof_initInkModel(&b.model, context, black, totalInkLimit, b.cam);
    b.channels = prof_getFitChannelCount(context);
    b.positionOfBlack = b.channels >= 4 ? context->channelPosition[kSlotBlack] : -1;
    if (b.positionOfBlack >= PROF_CHANNELS)
        b.positionOfBlack = -1;
    prof_LogPrint(3, "prof_createBToAnFromAToBn()\n");

    // 3. Grid levels.
    const int n = gridSize;
    for (int i = 0; i < n; ++i)
        b.levels[i] = (uint16_t)trunc(i * 65535.0 / (n - 1) + 0.5);
    b.labMode = context->version2Mode != 0;
    b.neutral = (b.labMode && (n & 1)) ? n / 2 : -1;

    // 4. Work arrays and the shared search state.
    const size_t count = (size_t)n * n * n;
    b.nodes = (Node *)calloc(count, sizeof(Node));
    b.device = (uint16_t *)calloc(count * std::max(1, b.channels), sizeof(uint16_t));
    b.gamut = (uint16_t *)calloc(count, sizeof(uint16_t));
    uint16_t *scratch = (uint16_t *)malloc(count * 3 * sizeof(uint16_t));
    BlackLevelModelSet *privateChain = NULL;
    BlackLevelModelSet **chain = sharedState ? sharedState : &privateChain;
    int32_t result = 0;
    if (!b.nodes || !b.device || !b.gamut || !scratch || b.channels < 3) {
        result = -1;
    } else {
        result = prof_getBlackLevelModels(&b.model, context, b.channels, b.cam, &b.reference,
                                          &b.samples, &b.tables, &b.boundaries, &b.unionBoundary,
                                          progress, chain, sharedState ? mutex : NULL);
    }

    if (result == 0) {
        b.boundary = commonGamut ? commonGamut : b.unionBoundary;
        if (b.channels >= 4)
            b.levelIndex =
                gamut_createLevelIndexShared(b.boundaries, b.model.blackLevelCount, b.threads);
        // 5. Black point.
        b.version4Black = tableIndex != PROF_BTOA_COLORIMETRIC && !lut16Out && lutBToAOut;
        chooseBlackPoint(b);
        // 7. Working space.
        const int wsIndex = !(b.flags & PROF_BTOA_WIDE_SPACE) ? 0
                            : (b.flags & PROF_BTOA_SECOND_WIDE_SPACE) ? 1
                                                                      : 2;
        b.space = prof_getWorkingSpace(wsIndex);
        b.clipped = wsIndex == 2 &&
                    (tableIndex != PROF_BTOA_COLORIMETRIC || (b.flags & PROF_BTOA_WEIGHTED));
        b.blueHue.workingSpace = b.space;
        b.blueHue.easedWeights = b.clipped ? 1 : 0;
        b.blueHue.strength = blue;
        // 6. Hue sectors.
        if (b.flags & (PROF_BTOA_HUE_REFINE | PROF_BTOA_SATURATION))
            prepareSectors(b);

        // Per node colour, mapping and black.
        const bool done = forEachRow(b, [](Build &build, int i0, int i1) {
            size_t index = ((size_t)i0 * build.n + i1) * build.n;
            for (int i2 = 0; i2 < build.n; ++i2, ++index) {
                Node &node = build.nodes[index];
                requestedColour(build, i0, i1, i2, node.requested);
                mapNode(build, node, i0, i1, i2);
                chooseBlack(build, node, i0, i1, i2);
                if (!step(build))
                    return false;
            }
            return true;
        });
        if (!done)
            result = -3;
    }

    if (result == 0 && b.model.settings.darkBlackMethod && b.model.blackLevelCount >= 1 &&
        b.channels >= 4) {
        if (!b.labMode)
            b.darkBlackNode = 0;
        else if (b.neutral >= 0)
            b.darkBlackNode = (n + 1) * b.neutral;
        if (b.darkBlackNode >= 0)
            b.nodes[b.darkBlackNode].black = (uint16_t)((b.model.blackLevelCount - 1) * 257);
    }

    // Black smoothing and device search.
    const int passes = b.channels >= 4 ? 2 : 1;
    for (int pass = 0; pass < passes && result == 0; ++pass) {
        if (b.channels >= 4) {
            gatherBlack(b, scratch, true);
            if (!smoothPass(b, scratch, 1, pass == 1, true, pass == 0)) {
                result = -1;
                break;
            }
            gatherBlack(b, scratch, false);
        }
        if (!searchPass(b, pass)) {
            result = -3;
            break;
        }
        if (b.channels >= 4) {
            gatherDevice(b, scratch, true);
            if (!smoothPass(b, scratch, 3, pass == 0, false, false)) {
                result = -1;
                break;
            }
            gatherDevice(b, scratch, false);
            if (pass == 0 && !optimiseBlack(b)) {
                result = -3;
                break;
            }
        }
    }

    if (result == 0 && cancelled(b))
        result = -3;
    if (result == 0 && !writeOutput(b))
        result = -3;
    if (result == 0) {
        if (!makeTables(b, lut16Out, lutBToAOut, gamutLut16Out, gamutLutBToAOut))
            result = -1;
    }

    free(b.nodes);
    free(b.device);
    free(b.gamut);
    free(scratch);
    gamut_freeLevelIndex(b.levelIndex);
    if (privateChain)
        prof_releaseBlackLevelModels(&privateChain, NULL);
    delete bp;
    return fail(progress, result);
}

void prof_bToAJobMain(BToAJob *job)
{
    if (!job)
        return;
    job->result = job->gridSize == 0
                      ? 0
                      : prof_createBToAnFromAToBn(
                            job->context, job->gridSize, job->tableIndex, job->method,
                            job->hueMask, job->flags, &job->black, job->inkLimits,
                            job->totalInkLimit, job->stretch, job->highlight, job->brightness,
                            job->shadow, job->contrast, job->chroma, job->blue, job->blackStart,
                            job->lut16Out, job->lutBToAOut, job->gamutLut16Out,
                            job->gamutLutBToAOut, job->commonGamut, job->progress,
                            job->sharedState, job->mutex);
    if (job->semaphore)
        brain_GiveLock(job->semaphore);
}

BToAJob *prof_startBToAJob(
    const AToBFitContext *context, int32_t gridSize, int32_t tableIndex, int32_t method,
    int32_t hueMask, int32_t flags, const BlackGenerationSettings *black,
    const int32_t *inkLimits, int32_t totalInkLimit, double stretch, double highlight,
    double brightness, double shadow, double contrast, double chroma, double blue,
    uint16_t blackStart, ICCLut16Type **lut16Out, ICCLutABType **lutBToAOut,
    ICCLut16Type **gamutLut16Out, ICCLutABType **gamutLutBToAOut,
    const GamutBoundary *commonGamut, RurirezuBuildProgress *progress,
    BlackLevelModelSet **sharedState, LockObject *mutex, LockObject *semaphore)
{
    BToAJob *job = (BToAJob *)calloc(1, sizeof *job);
    if (!job)
        return NULL;
    job->context = context;
    job->gridSize = gridSize;
    job->tableIndex = tableIndex;
    job->method = method;
    job->hueMask = hueMask;
    job->flags = flags;
    if (black)
        job->black = *black;
    if (inkLimits)
        memcpy(job->inkLimits, inkLimits, sizeof job->inkLimits);
    else
        job->inkLimits[0] = PROF_INK_SCALE, job->inkLimits[1] = 765, job->inkLimits[2] = 510;
    job->totalInkLimit = totalInkLimit;
    job->stretch = stretch;
    job->highlight = highlight;
    job->brightness = brightness;
    job->shadow = shadow;
    job->contrast = contrast;
    job->chroma = chroma;
    job->blue = blue;
    job->blackStart = blackStart;
    job->lut16Out = lut16Out;
    job->lutBToAOut = lutBToAOut;
    job->gamutLut16Out = gamutLut16Out;
    job->gamutLutBToAOut = gamutLutBToAOut;
    job->commonGamut = commonGamut;
    job->progress = progress;
    job->sharedState = sharedState;
    job->mutex = mutex;
    job->semaphore = semaphore;
    job->result = -4;
    if (semaphore) {
        try {
            job->thread = new std::thread(prof_bToAJobMain, job);
            return job;
        } catch (...) {
            job->thread = NULL;
        }
    }
    prof_bToAJobMain(job);
    return job;
}

void prof_freeBToAJob(BToAJob *job)
{
    if (!job)
        return;
    if (job->thread) {
        std::thread *t = (std::thread *)job->thread;
        if (t->joinable())
            t->join();
        delete t;
    }
    free(job);
}

int prof_bToAJobParameters(const RurirezuBuildSettings *s, int tableIndex, BToAJobParameters *out)
{
    if (!s || !out || tableIndex < 0 || tableIndex > 2)
        return -1;
    memset(out, 0, sizeof *out);
    out->stretch = s->stretchRatio;
    out->highlight = s->highlightCorrection;
    switch (tableIndex) {
    case PROF_BTOA_PERCEPTUAL:
        out->gridSize = s->perceptualGridPoints;
        out->method = s->perceptualMethod == 1 ? 2 : s->perceptualMethod == 3 ? 4 : 3;
        out->flags = (s->perceptualMethod == 2 || s->perceptualMethod == 3) ? PROF_BTOA_WEIGHTED : 0;
        out->brightness = s->perceptualBrightness;
        out->shadow = s->perceptualShadowDetail;
        out->contrast = s->perceptualContrast;
        out->chroma = s->perceptualChroma;
        break;
    case PROF_BTOA_COLORIMETRIC:
        out->gridSize = s->colorimetricGridPoints;
        out->method = s->colorimetricGamutMapping;
        out->flags = s->colorimetricMethod == 0   ? 0
                     : s->colorimetricMethod == 1 ? PROF_BTOA_SECOND_WIDE_SPACE
                                                  : PROF_BTOA_WEIGHTED;
        break;
    default:
        out->gridSize = s->saturationGridPoints;
        out->method = s->saturationMethod == 0 ? 4 : s->saturationMethod == 1 ? 5 : 3;
        out->hueMask = s->saturationDeviceHues;
        out->flags = s->saturationMethod == 0   ? PROF_BTOA_HUE_REFINE
                     : s->saturationMethod == 1 ? PROF_BTOA_SATURATION
                                                : PROF_BTOA_WEIGHTED;
        out->brightness = s->saturationBrightness;
        out->shadow = s->saturationShadowDetail;
        out->contrast = s->saturationContrast;
        out->chroma = s->saturationChroma;
        out->blue = s->saturationMethod == 0 ? 0.0 : s->saturationBlueCorrection;
        break;
    }
    if (out->gridSize >= 18)
        out->flags |= PROF_BTOA_WIDE_SPACE;
    out->blackStart = (uint16_t)std::max(0.0, std::min(65535.0, trunc(s->backsideSmoothing * 65535.0)));
    return 0;
}
