// Transform tables sampled from chains of profiles.

#include "engine/transform/chaintables.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/colour/curves.h"
#include "engine/conversions/pcsadapt.h"
#include "engine/icc/icc.h"

namespace {

const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');

// Channels of the chain's input and output spaces (0 when unknown).
int inputChannels(const ICCMultiConversion *chain) {
    int n = icc_GetNumChannels(chain->inSpace);
    return n > 0 ? n : 0;
}

int outputChannels(const ICCMultiConversion *chain) {
    int n = icc_GetNumChannels(chain->outSpace);
    return n > 0 ? n : 0;
}

// 16-bit value of a 12-bit curve position: (i << 4) | (i >> 8).
inline uint16_t widen12(int i) { return (uint16_t)((i << 4) | (i >> 8)); }

// The byte of a 16-bit curve sample that the 8-bit tables keep.
inline uint8_t curveByte(uint16_t v) { return (uint8_t)((v - (v >> 8)) >> 8); }

inline int roundHalfUp(double v) { return (int)floor(v + 0.5); }

// ---------------------------------------------------------------------------
// Curves

// 256-entry input curves per channel: the chain's, else i * 257.
void inputCurves8(const ICCMultiConversion *chain, int n, uint16_t *out) {
    if (icc_getMultiConversionInputCurves(chain, n, out, 256) == 0) return;
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < 256; ++i) out[c * 256 + i] = (uint16_t)(i * 257);
}

// 4096-entry input curves per channel: the chain's, else the 12-bit identity.
void inputCurves16(const ICCMultiConversion *chain, int n, uint16_t *out) {
    if (icc_getMultiConversionInputCurves(chain, n, out, CMM_CURVE16_SIZE) == 0) return;
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < CMM_CURVE16_SIZE; ++i) out[c * CMM_CURVE16_SIZE + i] = widen12(i);
}

// 256-entry 8-bit output tables: `tables` channels of identity first, then
// the chain's curves in 8-bit form for its m output channels when it has
// them.
void outputTables8(const ICCMultiConversion *chain, int m, int tables, uint8_t *out) {
    for (int c = 0; c < tables; ++c)
        for (int i = 0; i < 256; ++i) out[c * 256 + i] = (uint8_t)i;
    uint16_t samples[CMM_MAX_CHANNELS * 256];
    if (m < 1 || m > CMM_MAX_CHANNELS) return;
    if (icc_getMultiConversionOutputCurves(chain, m, samples, 256) != 0) return;
    for (int c = 0; c < m && c < tables; ++c)
        for (int i = 0; i < 256; ++i) out[c * 256 + i] = curveByte(samples[c * 256 + i]);
}

// Output side of a 16-bit block: `curves` identity 4096-entry curves and
// identity 16385-entry tables resampled from them, then the chain's curves
// and 16385-entry tables for its m output channels when it has them.
// -1 when the scratch memory for the chain's curves cannot be had (the
// identity then stays), else 0.
int outputCurves16(const ICCMultiConversion *chain, int m, int curves, uint16_t *outCurves,
                    uint16_t *fine16, uint8_t *fine8) {
    for (int c = 0; c < curves; ++c)
        for (int i = 0; i < CMM_CURVE16_SIZE; ++i) outCurves[c * CMM_CURVE16_SIZE + i] = widen12(i);
    // Identity fine tables: the identity curve resampled at 16385 points.
    for (int k = 0; k < CMM_FINE_TABLE_SIZE; ++k) {
        double x = 4095.0 * k / 16384.0;
        int i = (int)x;
        double f = x - i;
        double v = i >= CMM_CURVE16_SIZE - 1 ? (double)widen12(CMM_CURVE16_SIZE - 1)
                                             : widen12(i) * (1.0 - f) + widen12(i + 1) * f;
        uint16_t v16 = (uint16_t)roundHalfUp(v);
        uint8_t v8 = (uint8_t)roundHalfUp(v / 257.0);
        for (int c = 0; c < curves; ++c) {
            fine16[c * CMM_FINE_TABLE_SIZE + k] = v16;
            fine8[c * CMM_FINE_TABLE_SIZE + k] = v8;
        }
    }
    if (m < 1 || m > curves) return 0;
    uint16_t *samples = (uint16_t *)malloc((size_t)m * CMM_FINE_TABLE_SIZE * sizeof(uint16_t));
    if (samples == NULL) return -1; // the identity stays
    if (icc_getMultiConversionOutputCurves(chain, m, samples, CMM_CURVE16_SIZE) == 0)
        memcpy(outCurves, samples, (size_t)m * CMM_CURVE16_SIZE * sizeof(uint16_t));
    if (icc_getMultiConversionOutputCurves(chain, m, samples, CMM_FINE_TABLE_SIZE) == 0) {
        for (int j = 0; j < m * CMM_FINE_TABLE_SIZE; ++j) {
            fine16[j] = samples[j];
            fine8[j] = curveByte(samples[j]);
        }
    }
    free(samples);
    return 0;
}

// ---------------------------------------------------------------------------
// Grid sampling

// Evaluates the chain (curves off) at every node of an n-axis grid with g
// nodes per axis; node value k of axis c is nodes[c][k]. Node (k0, k1, ...)
// starts at k0 * strides[0] + k1 * strides[1] + ... and receives the first
// m outputs through store(offset, outputs); channel 0 varies fastest.
template <class Store>
void sampleGrid(const ICCMultiConversion *chain, int n, int g, const uint16_t *const *nodes,
                const int32_t *strides, Store store) {
    int k[CMM_MAX_CHANNELS] = {0};
    uint16_t src[16] = {0};
    uint16_t dst[16];
    for (;;) {
        int64_t offset = 0;
        for (int c = 0; c < n; ++c) {
            src[c] = nodes[c][k[c]];
            offset += (int64_t)k[c] * strides[c];
        }
        memset(dst, 0, sizeof dst);
        icc_evalMultiConversion(chain, src, dst, 0, 0, NULL);
        store((size_t)offset, dst);
        int c = 0;
        while (c < n && ++k[c] == g) k[c++] = 0;
        if (c == n) break;
    }
}

// The fixed grids: nodes of four values, the first m filled, the rest 0.
template <class T>
void sampleFixedGrid(const ICCMultiConversion *chain, int n, int g, const uint16_t *const *nodes,
                     const int32_t *strides, int m, int shift, T *grid, size_t gridSize) {
    memset(grid, 0, gridSize * sizeof(T));
    sampleGrid(chain, n, g, nodes, strides, [&](size_t at, const uint16_t *v) {
        for (int o = 0; o < m; ++o) grid[at + o] = (T)(v[o] >> shift);
    });
}

void halveGrid(const uint16_t *grid, uint16_t *halved, size_t count) {
    for (size_t i = 0; i < count; ++i) halved[i] = (uint16_t)((grid[i] + 1) >> 1);
}

// Node values of the fixed grids.
void grid3Nodes(uint16_t *node) {
    for (int k = 0; k < CMM_GRID3_NODES; ++k) node[k] = (uint16_t)(k * CMM_GRID3_STEP);
}

void grid4Nodes(uint16_t *node) {
    for (int k = 0; k < CMM_GRID4_NODES; ++k) node[k] = (uint16_t)((65535 * k + 5) / 10);
}

// Lab grid: L node k at 4369 k * 256 / 257 (L* 0..100 in the v2 encoding);
// a and b node j at 256 * min(255, round(17 j * 255 / 238)), so nodes 0..14
// run over the whole a*/b* range and node 15 repeats node 14.
void labNodes(uint16_t *lNode, uint16_t *abNode) {
    for (int k = 0; k < CMM_GRID3_NODES; ++k) {
        lNode[k] = (uint16_t)roundHalfUp(4369.0 * k * 256.0 / 257.0);
        int j = roundHalfUp(17.0 * k * 255.0 / 238.0);
        abNode[k] = (uint16_t)(256 * (j < 255 ? j : 255));
    }
}

const int32_t kGrid3Strides[3] = {CMM_GRID3_STRIDE0, CMM_GRID3_STRIDE1, CMM_GRID3_STRIDE2};
const int32_t kGrid4Strides[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2,
                                  CMM_GRID4_STRIDE3};

// Output counts the fixed grids serve.
bool fitsFixedGrid(const ICCMultiConversion *chain, int inputs) {
    int m = outputChannels(chain);
    return inputChannels(chain) == inputs && m >= 1 && m <= 4;
}

// Lab input curves: L as it comes, a and b scaled by 238/255 so that the
// top of the a*/b* range meets node 14. Without chain curves: L identity,
// a and b the scaled identity.
void labInputCurves8(const ICCMultiConversion *chain, uint16_t (*curves)[256]) {
    if (icc_getMultiConversionInputCurves(chain, 3, &curves[0][0], 256) == 0) {
        for (int c = 1; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                curves[c][i] = (uint16_t)roundHalfUp(curves[c][i] * 238.0 / 255.0);
        return;
    }
    for (int i = 0; i < 256; ++i) {
        curves[0][i] = (uint16_t)(i * 257);
        curves[1][i] = curves[2][i] = (uint16_t)(roundHalfUp(i * 238.0 / 255.0) * 257);
    }
}

void labInputCurves16(const ICCMultiConversion *chain, uint16_t (*curves)[CMM_CURVE16_SIZE]) {
    if (icc_getMultiConversionInputCurves(chain, 3, &curves[0][0], CMM_CURVE16_SIZE) == 0) {
        for (int c = 1; c < 3; ++c)
            for (int i = 0; i < CMM_CURVE16_SIZE; ++i)
                curves[c][i] = (uint16_t)roundHalfUp(curves[c][i] * 238.0 / 255.0);
        return;
    }
    for (int i = 0; i < CMM_CURVE16_SIZE; ++i) {
        curves[0][i] = widen12(i);
        curves[1][i] = curves[2][i] = widen12(roundHalfUp(i * 238.0 / 255.0));
    }
}

// Grid sampling of the 3-D blocks (kinds 3 and 5) of both depths.
void fillGrid3(const ICCMultiConversion *chain, const uint16_t *const *nodes, CMMGrid3Block *b) {
    sampleFixedGrid(chain, 3, CMM_GRID3_NODES, nodes, kGrid3Strides, outputChannels(chain), 8,
                    b->grid, CMM_GRID3_SIZE);
}

void fillGrid3_16(const ICCMultiConversion *chain, const uint16_t *const *nodes,
                  CMMGrid3Block16 *b) {
    sampleFixedGrid(chain, 3, CMM_GRID3_NODES, nodes, kGrid3Strides, outputChannels(chain), 0,
                    b->grid, CMM_GRID3_SIZE);
    halveGrid(b->grid, b->halvedGrid, CMM_GRID3_SIZE);
}

// ---------------------------------------------------------------------------
// Generic grids

// Node values round(65535 k / (g - 1)), the quotient in single precision.
void genericNodes(int g, uint16_t *node) {
    for (int k = 0; k < g; ++k) {
        float q = 65535.0f * (float)k / (float)(g - 1);
        node[k] = (uint16_t)roundHalfUp((double)q);
    }
}

// Checks a chain for the generic builders and picks the grid points;
// 0 when the chain does not fit.
int genericShape(const ICCMultiConversion *chain, int requested, int *n, int *m) {
    *n = inputChannels(chain);
    *m = outputChannels(chain);
    if (*n < 1 || *n > CMM_MAX_CHANNELS || *m < 1 || *m > CMM_MAX_CHANNELS) return 0;
    int g = icc_chooseGridPoints(requested, chain, 1);
    if (g < 2) return 0;
    uint64_t entries = icc_EstimateLutSize(chain->inSpace, chain->outSpace, g);
    if (entries == 0 || entries > 0x7fffffffu) return 0;
    return g;
}

// Samples a generic grid: each node holds exactly m values. -1 when
// memory runs out (nothing sampled), else 0.
template <class T>
int fillGenericGrid(const ICCMultiConversion *chain, int n, int m, int g, const int32_t *strides,
                    int shift, T *grid) {
    uint16_t *node = (uint16_t *)malloc((size_t)g * sizeof(uint16_t));
    if (node == NULL) return -1;
    genericNodes(g, node);
    const uint16_t *axes[CMM_MAX_CHANNELS];
    for (int c = 0; c < n; ++c) axes[c] = node;
    sampleGrid(chain, n, g, axes, strides, [&](size_t at, const uint16_t *v) {
        for (int o = 0; o < m; ++o) grid[at + o] = (T)(v[o] >> shift);
    });
    free(node);
    return 0;
}

// The caller's descriptor takes over the freshly built one: its previous
// arrays are released, the fresh descriptor shell freed.
void adoptChannelBlock(CMMChannelBlock *target, CMMChannelBlock *fresh) {
    free(target->indexTables);
    free(target->fractionTables);
    free(target->inputCurves);
    free(target->outputTables);
    free(target->grid);
    *target = *fresh;
    free(fresh);
}

void adoptChannelBlock16(CMMChannelBlock16 *target, CMMChannelBlock16 *fresh) {
    free(target->indexTables);
    free(target->fractionTables);
    free(target->inputCurves);
    free(target->outputCurves);
    free(target->grid);
    free(target->halvedGrid);
    free(target->fineOutputTables8);
    free(target->fineOutputTables16);
    *target = *fresh;
    free(fresh);
}

// ---------------------------------------------------------------------------
// Matrix/TRC

// The linear map of one adaptation record: what icc_ApplyPCSAdaptation16
// does to float XYZ, short of the Y normalisation of a scale-only record.
void adaptationMatrix(const ICCPCSAdaptation *r, float out[9]) {
    const uint32_t kind = r->kind;
    const bool b0 = (kind & 1) != 0, b1 = (kind & 2) != 0, b2 = (kind & 4) != 0,
               b3 = (kind & 8) != 0;
    const bool matrixOnly = (b0 && b1) || (b2 && b0) || (b3 && b1);
    const bool scaleOnly = !matrixOnly && ((!b0 && !b1) || (b2 && !b0) || (b3 && !b1));
    if (matrixOnly) {
        memcpy(out, r->matrix, 9 * sizeof(float));
        return;
    }
    float d[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (scaleOnly) {
        // The factors carry 1/32768: a 16-bit value times its factor is XYZ.
        for (int c = 0; c < 3; ++c) d[c * 4] = r->scale[c] * 32768.0f;
        memcpy(out, d, sizeof d);
        return;
    }
    for (int c = 0; c < 3; ++c) d[c * 4] = r->scale[c];
    if (b0)
        icc_MultiplyMatrix3x3(out, d, r->matrix); // the matrix, then the factors
    else
        icc_MultiplyMatrix3x3(out, r->matrix, d); // the factors, then the matrix
}

} // namespace

// ---------------------------------------------------------------------------
// Matrix helpers

int icc_multiplyMatrix3x3(float result[9], const float a[9], const float b[9]) {
    if (result == NULL || a == NULL || b == NULL) return -1;
    return icc_MultiplyMatrix3x3(result, a, b) == 0 ? 0 : -1;
}

int icc_getChainAdaptationMatrix(const ICCMultiConversion *chain, float result[9]) {
    if (chain == NULL || result == NULL || !icc_isMatrixShaperChain(chain)) return -1;
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (chain->adaptation != NULL) {
        for (uint32_t j = 0; j + 1 < chain->count; ++j) {
            const ICCPCSAdaptation *r = &chain->adaptation[j];
            if (!r->valid) continue;
            float junction[9];
            adaptationMatrix(r, junction);
            icc_MultiplyMatrix3x3(m, junction, m); // later junctions on the left
        }
    }
    memcpy(result, m, sizeof m);
    return 0;
}

int icc_getAdaptationRecordMatrix(const ICCPCSAdaptation *record, float result[9]) {
    if (record == NULL || result == NULL || !record->valid) return -1;
    adaptationMatrix(record, result);
    return 0;
}

// ---------------------------------------------------------------------------
// Builders

int icc_buildGrayTables(const ICCMultiConversion *chain, CMMGrayTableBlock *block) {
    if (chain == NULL || block == NULL || !fitsFixedGrid(chain, 1)) return -1;
    const int m = outputChannels(chain);
    for (int i = 0; i < 256; ++i) {
        block->inputCurves[i] = (uint16_t)(i * 257);
        for (int o = 0; o < 4; ++o) block->outputTables[o][i] = (uint8_t)i;
        uint16_t src[16] = {(uint16_t)(i * 257)};
        uint16_t dst[16] = {0};
        icc_evalMultiConversion(chain, src, dst, 1, 1, NULL);
        for (int o = 0; o < 4; ++o) block->colours[i][o] = o < m ? (uint8_t)(dst[o] >> 8) : 0;
    }
    return 0;
}

int icc_buildMatrixShaperTables(const ICCMultiConversion *chain, CMMMatrixShaperBlock *block) {
    if (chain == NULL || block == NULL || !icc_isMatrixShaperChain(chain) || chain->links == NULL)
        return -1;
    const ICCColorConversion *first = chain->links[0];
    const ICCColorConversion *last = chain->links[chain->count - 1];
    if (first == NULL || last == NULL) return -1;

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            block->inputCurves[c][i] =
                icc_Apply_TRC_AllCurveTypes((uint16_t)(i * 257), first->forward.trc[c], 0);

    for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < 4096; ++e) {
            uint16_t v = (uint16_t)roundHalfUp(65535.0 * e / 4095.0);
            int w = icc_Apply_TRC_AllCurveTypes(v, last->reverse.trc[c], 1) + 127;
            block->outputTables[c][e] = (uint8_t)((w - (w >> 8)) >> 8);
        }
    }

    float a[9], m[9];
    if (icc_getChainAdaptationMatrix(chain, a) == 0)
        icc_multiplyMatrix3x3(m, a, first->forward.matrix);
    else
        memcpy(m, first->forward.matrix, sizeof m);
    icc_multiplyMatrix3x3(m, last->reverse.matrix, m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) block->matrix[r][c] = (int32_t)(m[r * 3 + c] * 256.0f);
    return 0;
}

int icc_buildGrid3Tables(const ICCMultiConversion *chain, CMMGrid3Block *block) {
    if (chain == NULL || block == NULL || !fitsFixedGrid(chain, 3)) return -1;
    inputCurves8(chain, 3, &block->inputCurves[0][0]);
    outputTables8(chain, outputChannels(chain), 4, &block->outputTables[0][0]);
    uint16_t node[CMM_GRID3_NODES];
    grid3Nodes(node);
    const uint16_t *nodes[3] = {node, node, node};
    fillGrid3(chain, nodes, block);
    return 0;
}

int icc_buildGrid3Tables16(const ICCMultiConversion *chain, CMMGrid3Block16 *block) {
    if (chain == NULL || block == NULL || !fitsFixedGrid(chain, 3)) return -1;
    inputCurves16(chain, 3, &block->inputCurves[0][0]);
    outputCurves16(chain, outputChannels(chain), 4, &block->outputCurves[0][0],
                   &block->fineOutputTables16[0][0], &block->fineOutputTables8[0][0]);
    uint16_t node[CMM_GRID3_NODES];
    grid3Nodes(node);
    const uint16_t *nodes[3] = {node, node, node};
    fillGrid3_16(chain, nodes, block);
    return 0;
}

int icc_buildGrid4Tables(const ICCMultiConversion *chain, CMMGrid4Block *block) {
    if (chain == NULL || block == NULL || !fitsFixedGrid(chain, 4)) return -1;
    inputCurves8(chain, 4, &block->inputCurves[0][0]);
    outputTables8(chain, outputChannels(chain), 4, &block->outputTables[0][0]);
    uint16_t node[CMM_GRID4_NODES];
    grid4Nodes(node);
    const uint16_t *nodes[4] = {node, node, node, node};
    sampleFixedGrid(chain, 4, CMM_GRID4_NODES, nodes, kGrid4Strides, outputChannels(chain), 8,
                    block->grid, CMM_GRID4_SIZE);
    return 0;
}

int icc_buildGrid4Tables16(const ICCMultiConversion *chain, CMMGrid4Block16 *block) {
    if (chain == NULL || block == NULL || !fitsFixedGrid(chain, 4)) return -1;
    inputCurves16(chain, 4, &block->inputCurves[0][0]);
    outputCurves16(chain, outputChannels(chain), 4, &block->outputCurves[0][0],
                   &block->fineOutputTables16[0][0], &block->fineOutputTables8[0][0]);
    uint16_t node[CMM_GRID4_NODES];
    grid4Nodes(node);
    const uint16_t *nodes[4] = {node, node, node, node};
    sampleFixedGrid(chain, 4, CMM_GRID4_NODES, nodes, kGrid4Strides, outputChannels(chain), 0,
                    block->grid, CMM_GRID4_SIZE);
    halveGrid(block->grid, block->halvedGrid, CMM_GRID4_SIZE);
    return 0;
}

int icc_buildLabGridTables(const ICCMultiConversion *chain, CMMGrid3Block *block) {
    if (chain == NULL || block == NULL || chain->inSpace != kSigLab || !fitsFixedGrid(chain, 3))
        return -1;
    labInputCurves8(chain, block->inputCurves);
    outputTables8(chain, outputChannels(chain), 4, &block->outputTables[0][0]);
    uint16_t lNode[CMM_GRID3_NODES], abNode[CMM_GRID3_NODES];
    labNodes(lNode, abNode);
    const uint16_t *nodes[3] = {lNode, abNode, abNode};
    fillGrid3(chain, nodes, block);
    return 0;
}

int icc_buildLabGridTables16(const ICCMultiConversion *chain, CMMGrid3Block16 *block) {
    if (chain == NULL || block == NULL || chain->inSpace != kSigLab || !fitsFixedGrid(chain, 3))
        return -1;
    labInputCurves16(chain, block->inputCurves);
    outputCurves16(chain, outputChannels(chain), 4, &block->outputCurves[0][0],
                   &block->fineOutputTables16[0][0], &block->fineOutputTables8[0][0]);
    uint16_t lNode[CMM_GRID3_NODES], abNode[CMM_GRID3_NODES];
    labNodes(lNode, abNode);
    const uint16_t *nodes[3] = {lNode, abNode, abNode};
    fillGrid3_16(chain, nodes, block);
    return 0;
}

int icc_buildGenericTables(const ICCMultiConversion *chain, CMMChannelBlock *block,
                           int requestedGridPoints) {
    if (chain == NULL || block == NULL) return -1;
    int n = 0, m = 0;
    int g = genericShape(chain, requestedGridPoints, &n, &m);
    if (g == 0) return -1;
    CMMChannelBlock *fresh = cmm_newChannelBlock(n, m, g); // zero-filled arrays
    if (fresh == NULL) return -1;
    inputCurves8(chain, n, fresh->inputCurves);
    outputTables8(chain, m, m, fresh->outputTables);
    if (fillGenericGrid(chain, n, m, g, fresh->strides, 8, fresh->grid) != 0) {
        cmm_freeChannelTables(&fresh);
        return -1;
    }
    adoptChannelBlock(block, fresh);
    return 0;
}

int icc_buildGenericTables16(const ICCMultiConversion *chain, CMMChannelBlock16 *block,
                             int requestedGridPoints) {
    if (chain == NULL || block == NULL) return -1;
    int n = 0, m = 0;
    int g = genericShape(chain, requestedGridPoints, &n, &m);
    if (g == 0) return -1;
    CMMChannelBlock16 *fresh = cmm_newChannelBlock16(n, m, g); // zero-filled arrays
    if (fresh == NULL) return -1;
    inputCurves16(chain, n, fresh->inputCurves);
    if (outputCurves16(chain, m, m, fresh->outputCurves, fresh->fineOutputTables16,
                       fresh->fineOutputTables8) != 0 ||
        fillGenericGrid(chain, n, m, g, fresh->strides, 0, fresh->grid) != 0) {
        cmm_freeChannelTables16(&fresh);
        return -1;
    }
    halveGrid(fresh->grid, fresh->halvedGrid, (size_t)fresh->halvedGridCount);
    adoptChannelBlock16(block, fresh);
    return 0;
}
