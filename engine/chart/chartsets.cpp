// The small stored sets (7, 8, 9) and the FWA page sets (10 to 16), and the
// lookup of one patch of a set.

#include <stddef.h>

#include "engine/chart/chart.h"
#include "engine/chart/chartsets.h"

namespace {

// Set 7, the 46-patch CMYK control strip, percent.
const float kStrip[46][4] = {
    {100, 0, 0, 0},   {70, 0, 0, 0},    {40, 0, 0, 0},     {0, 100, 0, 0},   {0, 70, 0, 0},
    {0, 40, 0, 0},    {0, 0, 100, 0},   {0, 0, 70, 0},     {0, 0, 40, 0},    {20, 70, 70, 0},
    {40, 70, 70, 20}, {40, 100, 100, 20}, {40, 100, 40, 20}, {40, 40, 100, 20}, {100, 40, 100, 20},
    {100, 40, 40, 20}, {100, 100, 40, 20}, {0, 0, 0, 10},   {0, 0, 0, 20},    {0, 0, 0, 40},
    {0, 0, 0, 60},    {0, 0, 0, 80},    {0, 0, 0, 100},    {100, 100, 0, 0}, {70, 70, 0, 0},
    {40, 40, 0, 0},   {0, 100, 100, 0}, {0, 70, 70, 0},    {0, 40, 40, 0},   {100, 0, 100, 0},
    {70, 0, 70, 0},   {40, 0, 40, 0},   {10, 40, 40, 0},   {0, 40, 100, 0},  {0, 100, 40, 0},
    {40, 100, 0, 0},  {40, 0, 100, 0},  {100, 0, 40, 0},   {100, 40, 0, 0},  {0, 0, 0, 0},
    {10, 6, 6, 0},    {20, 12, 12, 0},  {40, 27, 27, 0},   {60, 45, 45, 0},  {80, 65, 65, 0},
    {100, 85, 85, 0},
};

// Set 9, part 1: ids and values, percent.
struct StripRow { int id; float v[4]; };
const StripRow kStrip2[46] = {
    {47, {0, 100, 100, 0}},  {48, {30, 100, 100, 0}}, {49, {60, 100, 100, 0}}, {50, {100, 0, 100, 0}},
    {51, {100, 30, 100, 0}}, {52, {100, 60, 100, 0}}, {53, {100, 100, 0, 0}},  {54, {100, 100, 30, 0}},
    {55, {100, 100, 60, 0}}, {56, {80, 30, 30, 0}},   {57, {40, 10, 10, 0}},   {58, {40, 0, 0, 0}},
    {59, {40, 0, 40, 0}},    {60, {40, 40, 0, 0}},    {61, {0, 40, 0, 0}},     {62, {0, 60, 60, 0}},
    {63, {0, 0, 40, 0}},     {64, {90, 90, 90, 0}},   {65, {80, 80, 80, 0}},   {66, {60, 60, 60, 0}},
    {67, {40, 40, 40, 0}},   {68, {20, 20, 20, 0}},   {69, {0, 0, 0, 0}},      {70, {0, 0, 100, 0}},
    {71, {30, 30, 0, 0}},    {72, {60, 60, 0, 0}},    {73, {100, 0, 0, 0}},    {74, {0, 30, 30, 0}},
    {75, {0, 60, 60, 0}},    {76, {0, 100, 0, 0}},    {77, {30, 100, 30, 0}},  {78, {60, 100, 60, 0}},
    {79, {90, 60, 60, 0}},   {80, {100, 60, 0, 0}},   {81, {100, 0, 60, 0}},   {82, {60, 0, 100, 0}},
    {83, {60, 100, 0, 0}},   {84, {0, 100, 60, 0}},   {85, {0, 60, 100, 0}},   {86, {100, 100, 100, 0}},
    {88, {80, 88, 88, 0}},   {89, {60, 73, 73, 0}},   {90, {40, 55, 55, 0}},   {91, {20, 35, 35, 0}},
    {87, {90, 94, 94, 0}},   {92, {0, 15, 15, 0}},
};

// Set 8: one ramp per channel, 0..255.
const float kRamp21[21] = {0, 1, 3, 6, 10, 15, 21, 28, 40, 55, 70, 85, 100, 115, 130, 145, 160, 180, 205, 230, 255};

// --- FWA pages (96 patches each, 0..255) -----------------------------------

const int kFwaPage = 96;

// Levels of the 88-patch ramp pages: sets 11 and 14 use the first, set 12
// the other three.
const float kRampLevels[4][22] = {
    {5, 15, 25, 35, 45, 55, 70, 85, 100, 110, 120, 130, 140, 150, 165, 180, 195, 210, 225, 235, 245, 255},
    {12, 23, 35, 46, 58, 70, 81, 93, 104, 116, 128, 139, 151, 162, 174, 185, 197, 209, 220, 232, 243, 255},
    {2, 5, 11, 17, 24, 32, 41, 51, 61, 72, 84, 97, 110, 124, 138, 153, 169, 185, 202, 219, 237, 255},
    {29, 48, 63, 77, 90, 103, 114, 126, 136, 147, 157, 167, 176, 186, 195, 204, 213, 222, 230, 239, 247, 255},
};

const float kLevels13[7] = {0, 26, 51, 102, 153, 204, 255};
const float kLevels14[5] = {0, 51, 102, 179, 255};
const float kKLevels14[4] = {0, 102, 179, 255};
const float kLevels16[10] = {0, 28, 57, 85, 113, 142, 170, 198, 227, 255};

enum PageKind { UNIFORM_C, UNIFORM_M, UNIFORM_Y, UNIFORM_K, PAPER, RAMP10, RAMP22, COLOUR, LAST15 };

struct PageSpec {
    PageKind kind;
    int arg;  // RAMP22: level set; COLOUR: index of the page in its colour block
};

// The ten pages every set from 11 on begins with.
#define FWA_UNIFORMITY {UNIFORM_C, 0}, {UNIFORM_M, 0}, {UNIFORM_Y, 0}, {UNIFORM_K, 0}, {PAPER, 0}, \
                       {UNIFORM_C, 0}, {UNIFORM_M, 0}, {UNIFORM_Y, 0}, {UNIFORM_K, 0}, {PAPER, 0}

const PageSpec kSet10[11] = {{RAMP10, 0}, {RAMP10, 0}, {RAMP10, 0}, {RAMP10, 0}, {RAMP10, 0}, {RAMP10, 0},
                             {RAMP10, 0}, {RAMP10, 0}, {RAMP10, 0}, {RAMP10, 0}, {PAPER, 0}};
const PageSpec kSet11[12] = {FWA_UNIFORMITY, {RAMP22, 0}, {PAPER, 0}};
const PageSpec kSet12[18] = {FWA_UNIFORMITY, {RAMP22, 1}, {RAMP22, 2}, {RAMP22, 3}, {PAPER, 0},
                             {RAMP22, 1}, {RAMP22, 2}, {RAMP22, 3}, {PAPER, 0}};
const PageSpec kSet13[20] = {FWA_UNIFORMITY, {COLOUR, 0}, {COLOUR, 1}, {COLOUR, 2}, {COLOUR, 3}, {PAPER, 0},
                             {COLOUR, 4}, {COLOUR, 5}, {COLOUR, 6}, {COLOUR, 7}, {PAPER, 0}};
const PageSpec kSet14[15] = {FWA_UNIFORMITY, {RAMP22, 0}, {COLOUR, 0}, {COLOUR, 1}, {COLOUR, 2}, {PAPER, 0}};
const PageSpec kSet15[10] = {{UNIFORM_C, 0}, {UNIFORM_M, 0}, {UNIFORM_Y, 0}, {UNIFORM_K, 0}, {PAPER, 0},
                             {UNIFORM_C, 0}, {UNIFORM_M, 0}, {UNIFORM_Y, 0}, {UNIFORM_K, 0}, {LAST15, 0}};
const PageSpec kSet16[21] = {FWA_UNIFORMITY, {COLOUR, 0}, {COLOUR, 1}, {COLOUR, 2}, {COLOUR, 3}, {COLOUR, 4},
                             {COLOUR, 5}, {COLOUR, 6}, {COLOUR, 7}, {COLOUR, 8}, {COLOUR, 9}, {PAPER, 0}};

struct FwaSet {
    const PageSpec *pages;
    int pageCount;
};

const FwaSet kFwaSets[7] = {{kSet10, 11}, {kSet11, 12}, {kSet12, 18}, {kSet13, 20},
                            {kSet14, 15}, {kSet15, 10}, {kSet16, 21}};

// Colour-block patch: slot j of a block of `slots` patches, spread evenly
// over a grid of `count` colours; the second block of set 13 runs backwards.
void colourPatch(int set, int page, int q, float v[4])
{
    if (set == 13) {
        int slots = 4 * kFwaPage;
        int j = (page % 4) * kFwaPage + q;
        if (page >= 4) j = slots - 1 - j;
        int g = j * 343 / slots;
        v[0] = kLevels13[g / 49];
        v[1] = kLevels13[g / 7 % 7];
        v[2] = kLevels13[g % 7];
    } else if (set == 14) {
        int j = page * kFwaPage + q;
        int g = j * 500 / (3 * kFwaPage);
        v[3] = kKLevels14[g / 125];
        g %= 125;
        v[0] = kLevels14[g / 25];
        v[1] = kLevels14[g / 5 % 5];
        v[2] = kLevels14[g % 5];
    } else {
        int j = page * kFwaPage + q;
        int g = j * 1000 / (10 * kFwaPage);
        v[0] = kLevels16[g / 100];
        v[1] = kLevels16[g / 10 % 10];
        v[2] = kLevels16[g % 10];
    }
}

void fwaPatch(int set, int n, float v[4])
{
    const FwaSet &fs = kFwaSets[set - 10];
    const PageSpec &page = fs.pages[n / kFwaPage];
    int q = n % kFwaPage;
    v[0] = v[1] = v[2] = v[3] = 0;
    switch (page.kind) {
    case UNIFORM_C:
    case UNIFORM_M:
    case UNIFORM_Y:
    case UNIFORM_K:
        v[page.kind - UNIFORM_C] = 64;
        break;
    case PAPER:
        break;
    case RAMP10: {
        static const int base[3] = {255, 36, 28};
        static const int step[3] = {-21, 8, -4};
        int s = q / 12, ch = q / 3 % 4, k = q % 3;
        v[ch] = (float)(base[k] + step[k] * s);
        break;
    }
    case RAMP22: {
        // 88 single-channel patches and 8 paper patches, in a fixed mixed
        // order (61 is prime to 96, so every slot is used once).
        int k = (q * 61 + 17) % kFwaPage;
        if (k < 88) v[k / 22] = kRampLevels[page.arg][k % 22];
        break;
    }
    case COLOUR:
        colourPatch(set, page.arg, q, v);
        break;
    case LAST15: {
        static const unsigned char solids[11] = {0x1, 0x2, 0x4, 0x8, 0x3, 0x5, 0x6, 0x7, 0x9, 0xA, 0xC};
        if (q >= 85)
            for (int ch = 0; ch < 4; ch++)
                if (solids[q - 85] & (1 << ch)) v[ch] = 255;
        break;
    }
    }
}

const int kBaseCounts[17] = {-1, 234, 928, 1485, 1617, 1617, 918, 46, 84, 92,
                             1056, 1152, 1728, 1920, 1440, 960, 2016};

// The added-pages block of sets 11 to 16, or NULL. A block whose pages do
// not hold 96 patches, or with a negative page count, is not used.
const int32_t *addedPages(const ChartLayout *layout)
{
    if (layout->patchSet < 11 || layout->patchSet > 16) return NULL;
    if (layout->labelCount < CHART_ADDED_PAGES_LABEL + 1 || layout->labels == NULL) return NULL;
    const int32_t *block = (const int32_t *)layout->labels[CHART_ADDED_PAGES_LABEL].value;
    if (block == NULL) return NULL;
    if (block[1] < 0 || block[1] > 100000 || block[2] <= 0 || block[3] <= 0 ||
        (int64_t)block[2] * block[3] != kFwaPage)
        return NULL;
    return block;
}

}  // namespace

int chart_getBasePatchCount(const ChartLayout *layout)
{
    if (layout == NULL || layout->patchSet < 1 || layout->patchSet > 16) return -1;
    const int32_t *block = addedPages(layout);
    if (block != NULL) return 9 * kFwaPage + kFwaPage * block[1];
    return kBaseCounts[layout->patchSet];
}

int chart_lookupBasePatch(float values[4], int n, ChartLayout *layout, int *id, const char **name)
{
    for (int i = 0; i < 4; i++) values[i] = -1.0f;
    if (id) *id = -1;
    if (name) *name = "";
    if (layout == NULL) return -1;
    int set = layout->patchSet;
    if (set == 6) layout->colorModel = 1;
    int count = chart_getBasePatchCount(layout);
    if (count < 0 || n < 0 || n >= count) return -1;

    const ChartPatchRow *row = NULL;
    float v[4] = {0, 0, 0, 0};
    int pid = n + 1;
    bool bytes = false;  // stored in 0..255
    switch (set) {
    case 1: row = &kChartSet1[n]; break;
    case 2: row = &kChartSet2[n]; break;
    case 3: row = &kChartSet3[n]; break;
    case 4: row = &kChartSet4[n]; break;
    case 5: row = &chart_randomIT874Table()[n]; break;
    case 6: row = &chart_rgb918Table()[n]; break;
    case 7:
        for (int i = 0; i < 4; i++) v[i] = kStrip[n][i];
        break;
    case 8:
        v[n / 21] = kRamp21[n % 21];
        bytes = true;
        break;
    case 9:
        if (n < 46) {
            for (int i = 0; i < 4; i++) v[i] = kStrip[n][i];
        } else {
            for (int i = 0; i < 4; i++) v[i] = kStrip2[n - 46].v[i];
            pid = kStrip2[n - 46].id;
        }
        break;
    default: {
        bytes = true;
        const int32_t *block = addedPages(layout);
        if (block != NULL && n >= 9 * kFwaPage) {
            const float *rec = (const float *)(block + 4) + 4 * (size_t)(n - 9 * kFwaPage);
            for (int i = 0; i < 4; i++) v[i] = rec[i];
        } else {
            fwaPatch(set, n, v);
        }
        break;
    }
    }
    if (row != NULL) {
        for (int i = 0; i < 4; i++) v[i] = row->value[i];
        pid = row->patchId;
        if (name) *name = row->patchName;
    }
    for (int i = 0; i < 4; i++) values[i] = bytes ? v[i] / 2.55f : v[i];
    if (id) *id = pid;
    return 0;
}
