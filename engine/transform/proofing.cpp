// The full simulation table of a proofing transform.

#include "engine/transform/proofing.h"

#include <stdlib.h>
#include <string.h>

#include "engine/colour/gamutbound.h"
#include "engine/colour/invsearch.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"
#include "engine/vectors/vectors.h"

namespace {

const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const int kNodes = 16;
const int kNodeCount = 4096;
const int kGridBytes = kNodeCount * 3;

// One device-to-PCS table of a profile.
struct Table {
    const ICCLut8Type *lut8;
    const ICCLut16Type *lut16;
    const ICCLutABType *mAB;
    int pcsIsLab;
    int xyzReading; // how a lut16 with XYZ output is read (icc_GetLut16XYZReading)
};

// Loads the table `tag`; the lookup's negative result, -1 for an
// unsupported type, else 0.
int loadTable(ICCProfile *profile, uint32_t tag, Table *table)
{
    memset(table, 0, sizeof(*table));
    int index = ICC_LoadTag(profile, tag);
    if (index < 0)
        return index;
    const void *form = profile->tagData[index];
    if (form == NULL)
        return -1;
    switch (*(const uint32_t *)form) {
    case ICC_TYPE_LUT8:
        table->lut8 = (const ICCLut8Type *)form;
        break;
    case ICC_TYPE_LUT16:
        table->lut16 = (const ICCLut16Type *)form;
        break;
    case ICC_TYPE_MAB:
        table->mAB = (const ICCLutABType *)form;
        break;
    default:
        return -1;
    }
    table->pcsIsLab = profile->header->pcs == kSigLab;
    table->xyzReading = icc_GetLut16XYZReading(profile);
    return 0;
}

// CMYK to Lab16 through the four-input evaluators. A table they refuse
// leaves `lab` as it was. An 'mAB ' is evaluated only with four inputs and
// three outputs.
void evalTable(const Table &t, const uint16_t cmyk[4], uint16_t lab[3])
{
    uint16_t in[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
    if (t.lut8 != NULL)
        icc_EvalLut8_4to3(t.lut8, in, lab, t.pcsIsLab, 1);
    else if (t.lut16 != NULL)
        icc_EvalLut16ToLab16(t.lut16, in, lab, 4, t.pcsIsLab, 1, t.xyzReading);
    else if (t.mAB != NULL && t.mAB->inputs == 4 && t.mAB->outputs == 3)
        icc_EvalLutABToLab16(t.mAB, in, lab, 4, t.pcsIsLab, 1);
}

uint32_t tagForIntent(int intent)
{
    if (intent == 1 || intent == 3)
        return ICC_SIG('A', '2', 'B', '1');
    if (intent == 2)
        return ICC_SIG('A', '2', 'B', '2');
    return ICC_SIG('A', '2', 'B', '0');
}

// K map: for each simulated K step the proofer K step of the nearest L*.
void buildKMap(const Table &simulated, const Table &proofer, uint8_t kMap[256])
{
    uint16_t ramp[256];
    uint16_t lab[3] = {0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        const uint16_t cmyk[4] = {0, 0, 0, (uint16_t)(i * 257)};
        evalTable(proofer, cmyk, lab);
        ramp[i] = lab[0];
    }
    lab[0] = lab[1] = lab[2] = 0;
    for (int k = 0; k < 256; ++k) {
        const uint16_t cmyk[4] = {0, 0, 0, (uint16_t)(k * 257)};
        evalTable(simulated, cmyk, lab);
        int best = 0;
        int bestDiff = abs((int)ramp[0] - (int)lab[0]);
        for (int i = 1; i < 256; ++i) {
            int diff = abs((int)ramp[i] - (int)lab[0]);
            if (diff < bestDiff) {
                bestDiff = diff;
                best = i;
            }
        }
        kMap[k] = (uint8_t)best;
    }
    kMap[0] = 0;
    smooth256(kMap, 256);
}

// Along the primary ramp of `channel` the other two outputs never fall as
// the ramp grows: walking down from full strength each is capped at its
// value one node stronger.
void cleanRamp(uint8_t *grid, int channel)
{
    static const int stride[3] = {3, 48, 768};
    for (int i = kNodes - 2; i >= 0; --i) {
        uint8_t *node = grid + i * stride[channel];
        const uint8_t *stronger = node + stride[channel];
        for (int c = 0; c < 3; ++c) {
            if (c != channel && node[c] > stronger[c])
                node[c] = stronger[c];
        }
    }
}

} // namespace

int icc_BuildFullSimulationTable(ICCProfile *simulated, ICCProfile *proofer, int intent,
                                 int gamutMethod, int smooth, int cleanEdges,
                                 CMMProofBlock *block)
{
    if (simulated == NULL || proofer == NULL || block == NULL || simulated->header == NULL ||
        proofer->header == NULL)
        return -1;

    // 1. The tables: the simulated profile may fall back to table 0, the
    // proofer must have the same tag.
    uint32_t tag = tagForIntent(intent);
    if (ICC_LoadTag(simulated, tag) < 0)
        tag = ICC_SIG('A', '2', 'B', '0');
    Table sim, prf;
    int rc = loadTable(simulated, tag, &sim);
    if (rc != 0)
        return rc;
    rc = loadTable(proofer, tag, &prf);
    if (rc != 0)
        return rc;

    uint16_t *labGrid = (uint16_t *)malloc(sizeof(uint16_t) * kNodeCount * 3);
    uint8_t *grid = (uint8_t *)calloc(kGridBytes, 1);
    if (labGrid == NULL || grid == NULL) {
        free(labGrid);
        free(grid);
        return -1;
    }

    // 2, 3. The K map.
    uint8_t kMap[256];
    buildKMap(sim, prf, kMap);

    // 4. The proofer's Lab grid (C slowest, Y fastest), K = 0.
    uint16_t lab[3] = {0, 0, 0};
    for (int i = 0; i < kNodeCount; ++i) {
        const uint16_t cmyk[4] = {(uint16_t)(((i >> 8) & 15) * 4369),
                                  (uint16_t)(((i >> 4) & 15) * 4369),
                                  (uint16_t)((i & 15) * 4369), 0};
        evalTable(prf, cmyk, lab);
        memcpy(labGrid + 3 * i, lab, sizeof(lab));
    }

    // 5. The proofer's gamut boundary; without it the search maps nothing.
    GamutBoundary *boundary = NULL;
    if (gamut_createBoundary(labGrid, 0, &boundary) != 0)
        boundary = NULL;

    // 6. One inverse search per simulated node.
    lab[0] = lab[1] = lab[2] = 0;
    for (int y = 0; y < kNodes; ++y) {
        if (y % 4 == 0)
            icc_LogPrint(2, "Building Full Simulation Table: %3d%% Complete\n", y * 100 / 16);
        for (int m = 0; m < kNodes; ++m) {
            for (int c = 0; c < kNodes; ++c) {
                const uint16_t node[4] = {(uint16_t)(c * 4369), (uint16_t)(m * 4369),
                                          (uint16_t)(y * 4369), 0};
                evalTable(sim, node, lab);
                uint16_t target[3] = {lab[0], lab[1], lab[2]};
                uint16_t result[4] = {0, 0, 0, 0};
                icc_FindCMYForLabReading(prf.lut8, prf.lut16, prf.mAB, labGrid, boundary,
                                         gamutMethod, target, result, prf.pcsIsLab,
                                         prf.xyzReading, NULL);
                uint8_t *out = grid + 3 * (c + 16 * m + 256 * y);
                out[0] = (uint8_t)(result[0] >> 8);
                out[1] = (uint8_t)(result[1] >> 8);
                out[2] = (uint8_t)(result[2] >> 8);
            }
        }
    }

    // 7.
    const int hadBoundary = boundary != NULL;
    gamut_freeBoundary(boundary);
    free(labGrid);
    grid[0] = grid[1] = grid[2] = 0;
    icc_LogPrint(2, "Building Full Simulation Table: 100%% Complete\n");

    // 8. Median smoothing into a second grid.
    int flags = 0;
    if (smooth) {
        uint8_t *smoothed = (uint8_t *)malloc(kGridBytes);
        if (smoothed != NULL) {
            icc_LogPrint(2, "Building Full Simulation Table: Smoothing...\n");
            for (int z = 0; z < kNodes; ++z)
                for (int yy = 0; yy < kNodes; ++yy)
                    for (int x = 0; x < kNodes; ++x) {
                        const int at = 3 * x + 48 * yy + 768 * z;
                        gamut_medianFilterNode(x, yy, z, grid + at, smoothed + at);
                    }
            free(grid);
            grid = smoothed;
            grid[0] = grid[1] = grid[2] = 0;
            flags |= 1;
        }
    }

    // 9. Edge clean-up along the three primary ramps.
    if (cleanEdges) {
        for (int channel = 0; channel < 3; ++channel)
            cleanRamp(grid, channel);
    }

    // 10. Into the block.
    memcpy(block->grid, grid, kGridBytes);
    memset(block->grid + kGridBytes, 0, sizeof(block->grid) - kGridBytes);
    free(grid);
    memcpy(block->kMap, kMap, sizeof(kMap));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            block->inputCurves[c][i] = (uint16_t)(i * 257);
            block->outputTables[c][i] = (uint8_t)i;
        }
    block->gamutMapping = hadBoundary ? gamutMethod : 0;
    block->flags = flags;
    return 0;
}
