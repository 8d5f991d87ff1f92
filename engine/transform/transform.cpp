// Transform objects, table blocks, their index tables and their release.

#include "engine/transform/transform.h"

#include <stdlib.h>

namespace {

// Largest element count of one generic-block array: counts are int32.
const uint64_t kMaxElements = 0x7fffffffu;

// The node j with node[j] <= v < node[j+1] (j = g-1 for v = 65535); v is
// confined to 0..65535 by the caller, so j is never negative.
int channelNodeOf(const int32_t *node, int g, int32_t v) {
    int lo = 0, hi = g - 1; // node[lo] <= v holds; find the last such node
    while (lo < hi) {
        int mid = lo + (hi - lo + 1) / 2;
        if (node[mid] <= v) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// Node offset and fraction of a curve value v (0..65535) on a generic axis.
void channelSplit(const int32_t *node, int g, int32_t v, int32_t stride, int32_t *index,
                  int32_t *fraction) {
    int j = channelNodeOf(node, g, v);
    int64_t f = (int64_t)(v - node[j]) * (g - 1);
    *fraction = (int32_t)(f > 65535 ? 65535 : f);
    *index = j * stride;
}

// strides[0] = m, strides[c+1] = strides[c] * g.
void channelStrides(int32_t *strides, int n, int m, int g) {
    int32_t s = m;
    for (int c = 0; c < CMM_MAX_CHANNELS; ++c) {
        strides[c] = c < n ? s : 0;
        if (c < n) s *= g;
    }
}

// Element count of a generic grid: g^n nodes of m values plus the tail (the
// sum of the axis strides). 0 when it exceeds kMaxElements.
uint64_t channelGridCount(int n, int m, int g) {
    uint64_t nodes = 1, tail = 0;
    for (int c = 0; c < n; ++c) {
        tail += nodes * (uint64_t)m; // stride of axis c
        nodes *= (uint64_t)g;
        if (nodes * (uint64_t)m > kMaxElements) return 0;
    }
    uint64_t total = nodes * (uint64_t)m + tail;
    return total > kMaxElements ? 0 : total;
}

bool channelShapeValid(int n, int m, int g) {
    return n >= 1 && n <= CMM_MAX_CHANNELS && m >= 1 && m <= CMM_MAX_CHANNELS && g >= 2 &&
           g <= 65535;
}

} // namespace

void cmm_channelNodes(int g, int32_t *node) {
    double last = (double)(g - 1);
    for (int k = 0; k < g; ++k) node[k] = (int32_t)((double)k / last * 65535.0 + 0.5);
    node[0] = 0;
    node[g - 1] = 65535;
}

// ---------------------------------------------------------------------------
// Creation

CMMTransform *cmm_newTransform(void) {
    CMMTransform *t = (CMMTransform *)calloc(1, sizeof(CMMTransform));
    if (t == NULL) return NULL;
    t->lock = brain_CreateMutex();
    if (t->lock == NULL) {
        free(t);
        return NULL;
    }
    return t;
}

CMMTransform16 *cmm_newTransform16(void) {
    return (CMMTransform16 *)calloc(1, sizeof(CMMTransform16));
}

CMMMatrixShaperBlock *cmm_newMatrixShaperBlock(void) {
    return (CMMMatrixShaperBlock *)calloc(1, sizeof(CMMMatrixShaperBlock));
}

CMMGrayTableBlock *cmm_newGrayTableBlock(void) {
    return (CMMGrayTableBlock *)calloc(1, sizeof(CMMGrayTableBlock));
}

CMMGrayMapBlock *cmm_newGrayMapBlock(void) {
    return (CMMGrayMapBlock *)calloc(1, sizeof(CMMGrayMapBlock));
}

CMMGrid3Block *cmm_newGrid3Block(void) {
    return (CMMGrid3Block *)calloc(1, sizeof(CMMGrid3Block));
}

CMMGrid4Block *cmm_newGrid4Block(void) {
    return (CMMGrid4Block *)calloc(1, sizeof(CMMGrid4Block));
}

CMMProofBlock *cmm_newProofBlock(void) {
    return (CMMProofBlock *)calloc(1, sizeof(CMMProofBlock));
}

CMMGrid3Block16 *cmm_newGrid3Block16(void) {
    return (CMMGrid3Block16 *)calloc(1, sizeof(CMMGrid3Block16));
}

CMMGrid4Block16 *cmm_newGrid4Block16(void) {
    return (CMMGrid4Block16 *)calloc(1, sizeof(CMMGrid4Block16));
}

CMMChannelBlock *cmm_newChannelBlock(int n, int m, int g) {
    if (!channelShapeValid(n, m, g)) return NULL;
    uint64_t gridCount = channelGridCount(n, m, g);
    if (gridCount == 0) return NULL;
    CMMChannelBlock *b = (CMMChannelBlock *)calloc(1, sizeof(CMMChannelBlock));
    if (b == NULL) return NULL;
    b->inputChannels = (uint8_t)n;
    b->outputChannels = (uint8_t)m;
    b->gridPoints = (uint16_t)g;
    b->inputCurvesCount = n * 256;
    b->gridCount = (int32_t)gridCount;
    b->outputTablesCount = m * 256;
    channelStrides(b->strides, n, m, g);
    b->inputCurves = (uint16_t *)calloc((size_t)b->inputCurvesCount, sizeof(uint16_t));
    b->grid = (uint8_t *)calloc((size_t)b->gridCount, sizeof(uint8_t));
    b->outputTables = (uint8_t *)calloc((size_t)b->outputTablesCount, sizeof(uint8_t));
    b->fractionTables = (int32_t *)calloc((size_t)n * 256, sizeof(int32_t));
    b->indexTables = (int32_t *)calloc((size_t)n * 256, sizeof(int32_t));
    if (b->inputCurves == NULL || b->grid == NULL || b->outputTables == NULL ||
        b->fractionTables == NULL || b->indexTables == NULL) {
        cmm_freeChannelTables(&b);
        return NULL;
    }
    return b;
}

CMMChannelBlock16 *cmm_newChannelBlock16(int n, int m, int g) {
    if (!channelShapeValid(n, m, g)) return NULL;
    uint64_t gridCount = channelGridCount(n, m, g);
    if (gridCount == 0) return NULL;
    CMMChannelBlock16 *b = (CMMChannelBlock16 *)calloc(1, sizeof(CMMChannelBlock16));
    if (b == NULL) return NULL;
    b->inputChannels = (uint8_t)n;
    b->outputChannels = (uint8_t)m;
    b->gridPoints = (uint16_t)g;
    b->inputCurvesCount = n * CMM_CURVE16_SIZE;
    b->gridCount = (int32_t)gridCount;
    b->outputCurvesCount = m * CMM_CURVE16_SIZE;
    b->halvedGridCount = (int32_t)gridCount;
    b->fineOutputTables8Count = m * CMM_FINE_TABLE_SIZE;
    b->fineOutputTables16Count = m * CMM_FINE_TABLE_SIZE;
    channelStrides(b->strides, n, m, g);
    b->inputCurves = (uint16_t *)calloc((size_t)b->inputCurvesCount, sizeof(uint16_t));
    b->grid = (uint16_t *)calloc((size_t)b->gridCount, sizeof(uint16_t));
    b->outputCurves = (uint16_t *)calloc((size_t)b->outputCurvesCount, sizeof(uint16_t));
    b->halvedGrid = (uint16_t *)calloc((size_t)b->halvedGridCount, sizeof(uint16_t));
    b->fineOutputTables8 = (uint8_t *)calloc((size_t)b->fineOutputTables8Count, sizeof(uint8_t));
    b->fineOutputTables16 =
        (uint16_t *)calloc((size_t)b->fineOutputTables16Count, sizeof(uint16_t));
    b->fractionTables = (int32_t *)calloc((size_t)n * 65536, sizeof(int32_t));
    b->indexTables = (int32_t *)calloc((size_t)n * 65536, sizeof(int32_t));
    if (b->inputCurves == NULL || b->grid == NULL || b->outputCurves == NULL ||
        b->halvedGrid == NULL || b->fineOutputTables8 == NULL || b->fineOutputTables16 == NULL ||
        b->fractionTables == NULL || b->indexTables == NULL) {
        cmm_freeChannelTables16(&b);
        return NULL;
    }
    return b;
}

// ---------------------------------------------------------------------------
// Index builders

// 16-node axes: nodes at k * 4369, fraction (v mod 4369) * 15 (0..65520).
static void buildIndex16Nodes(const uint16_t (*curves)[256], int32_t (*index)[256],
                              int32_t (*fraction)[256], const int32_t *strides) {
    for (int c = 0; c < 3; ++c) {
        for (int b = 0; b < 256; ++b) {
            int32_t v = curves[c][b];
            index[c][b] = (v / CMM_GRID3_STEP) * strides[c];
            fraction[c][b] = (v % CMM_GRID3_STEP) * 15;
        }
    }
}

void cmm_buildGrid3Index(CMMGrid3Block *block) {
    if (block == NULL) return;
    static const int32_t strides[3] = {CMM_GRID3_STRIDE0, CMM_GRID3_STRIDE1, CMM_GRID3_STRIDE2};
    buildIndex16Nodes(block->inputCurves, block->indexTables, block->fractionTables, strides);
}

void cmm_buildProofIndex(CMMProofBlock *block) {
    if (block == NULL) return;
    static const int32_t strides[3] = {CMM_PROOF_STRIDE0, CMM_PROOF_STRIDE1, CMM_PROOF_STRIDE2};
    buildIndex16Nodes(block->inputCurves, block->indexTables, block->fractionTables, strides);
}

void cmm_buildGrid4Index(CMMGrid4Block *block) {
    if (block == NULL) return;
    static const int32_t strides[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2,
                                       CMM_GRID4_STRIDE3};
    for (int c = 0; c < 4; ++c) {
        for (int b = 0; b < 256; ++b) {
            // 11 nodes at k * 6553.5: q = (10 v) div 65535 = (2 v) div 13107.
            int32_t w = 2 * (int32_t)block->inputCurves[c][b];
            block->indexTables[c][b] = (w / 13107) * strides[c];
            block->fractionTables[c][b] = (w % 13107) * 5;
        }
    }
}

void cmm_buildChannelIndex(CMMChannelBlock *block) {
    if (block == NULL) return;
    int n = block->inputChannels, m = block->outputChannels, g = block->gridPoints;
    if (!channelShapeValid(n, m, g) || channelGridCount(n, m, g) == 0 || block->inputCurves == NULL ||
        block->fractionTables == NULL || block->indexTables == NULL)
        return;
    channelStrides(block->strides, n, m, g);
    int32_t *node = (int32_t *)malloc((size_t)g * sizeof(int32_t));
    if (node == NULL) return;
    cmm_channelNodes(g, node);
    for (int c = 0; c < n; ++c) {
        for (int b = 0; b < 256; ++b) {
            int32_t v = block->inputCurves[c * 256 + b];
            channelSplit(node, g, v, block->strides[c], &block->indexTables[c * 256 + b],
                         &block->fractionTables[c * 256 + b]);
        }
    }
    free(node);
}

void cmm_buildGrid3Index16(CMMGrid3Block16 *block) {
    if (block == NULL) return;
    static const int32_t strides[3] = {CMM_GRID3_STRIDE0, CMM_GRID3_STRIDE1, CMM_GRID3_STRIDE2};
    for (int c = 0; c < 3; ++c) {
        const uint16_t *curve = block->inputCurves[c];
        for (uint32_t x = 0; x < 65536; ++x) {
            int32_t t = cmm_curveLookup16(curve, x, 4); // 0..65535
            int32_t q = t / CMM_GRID3_STEP;
            block->indexTables[c][x] = q * strides[c];
            block->fractionTables[c][x] = 15 * (t - CMM_GRID3_STEP * q);
        }
        for (int i = 0; i < CMM_CURVE16_SIZE; ++i) {
            int32_t v = curve[i];
            int32_t q = v / CMM_GRID3_STEP, r = v % CMM_GRID3_STEP;
            uint32_t f = (uint32_t)((double)r * 491520.0 / 65535.0 + 0.5);
            block->packedTables[c][i] = (f << 16) | (uint32_t)(q * strides[c]);
        }
    }
}

void cmm_buildGrid4Index16(CMMGrid4Block16 *block) {
    if (block == NULL) return;
    static const int32_t strides[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2,
                                       CMM_GRID4_STRIDE3};
    for (int c = 0; c < 4; ++c) {
        const uint16_t *curve = block->inputCurves[c];
        for (uint32_t x = 0; x < 65536; ++x) {
            int32_t t = cmm_curveLookup16(curve, x, 3); // twice the curve value, 0..131070
            int32_t q = t / 13107;
            block->indexTables[c][x] = q * strides[c];
            block->fractionTables[c][x] = 5 * (t - 13107 * q);
        }
        for (int i = 0; i < CMM_CURVE16_SIZE; ++i) {
            int32_t w = 2 * (int32_t)curve[i];
            int32_t q = w / 13107, r = w % 13107;
            uint32_t f = (uint32_t)((double)r * 163840.0 / 65535.0 + 0.5);
            block->packedTables[c][i] = (f << 16) | (uint32_t)(q * strides[c]);
        }
    }
}

void cmm_buildChannelIndex16(CMMChannelBlock16 *block) {
    if (block == NULL) return;
    int n = block->inputChannels, m = block->outputChannels, g = block->gridPoints;
    if (!channelShapeValid(n, m, g) || channelGridCount(n, m, g) == 0 || block->inputCurves == NULL ||
        block->fractionTables == NULL || block->indexTables == NULL)
        return;
    channelStrides(block->strides, n, m, g);
    int32_t *node = (int32_t *)malloc((size_t)g * sizeof(int32_t));
    if (node == NULL) return;
    cmm_channelNodes(g, node);
    for (int c = 0; c < n; ++c) {
        const uint16_t *curve = block->inputCurves + (size_t)c * CMM_CURVE16_SIZE;
        int32_t *index = block->indexTables + (size_t)c * 65536;
        int32_t *fraction = block->fractionTables + (size_t)c * 65536;
        for (uint32_t x = 0; x < 65536; ++x) {
            int32_t v = cmm_curveLookup16(curve, x, 4);
            channelSplit(node, g, v, block->strides[c], &index[x], &fraction[x]);
        }
    }
    free(node);
}

// ---------------------------------------------------------------------------
// Freeing

void cmm_freeChannelTables(CMMChannelBlock **block) {
    if (block == NULL) return;
    CMMChannelBlock *b = *block;
    if (b != NULL) {
        free(b->indexTables);
        free(b->fractionTables);
        free(b->inputCurves);
        free(b->outputTables);
        free(b->grid);
        free(b);
    }
    *block = NULL;
}

void cmm_freeChannelTables16(CMMChannelBlock16 **block) {
    if (block == NULL) return;
    CMMChannelBlock16 *b = *block;
    if (b != NULL) {
        free(b->indexTables);
        free(b->fractionTables);
        free(b->inputCurves);
        free(b->outputCurves);
        free(b->grid);
        free(b->halvedGrid);
        free(b->fineOutputTables8);
        free(b->fineOutputTables16);
        free(b);
    }
    *block = NULL;
}

int cmm_freeTransform(CMMTransform **transform) {
    if (transform == NULL || *transform == NULL) return 0;
    CMMTransform *t = *transform;
    free(t->matrixBlock);
    free(t->grid3Block);
    free(t->grid4Block);
    free(t->proofBlock);
    free(t->grayMapBlock);
    free(t->grayTableBlock);
    cmm_freeChannelTables(&t->channelBlock);
    for (int i = 0; i < 6; ++i) free(t->legacyTables[i]);
    brain_DeleteLock(t->lock);
    cmm_freeColorCache(&t->colorCache);
    free(t);
    *transform = NULL;
    return 0;
}

int cmm_freeTransform16(CMMTransform16 **transform) {
    if (transform == NULL || *transform == NULL) return 0;
    CMMTransform16 *t = *transform;
    free(t->grid3Block);
    free(t->grid4Block);
    cmm_freeChannelTables16(&t->channelBlock);
    free(t);
    *transform = NULL;
    return 0;
}
