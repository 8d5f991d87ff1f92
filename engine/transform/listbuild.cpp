// 8- and 16-bit transforms from a chain of profiles, the option word of the
// chain builder, and the byte tables of a transform.

#include "engine/transform/transformbuild.h"

#include <stdlib.h>
#include <string.h>

#include "engine/conversions/chain.h"
#include "engine/transform/chaintables.h"
#include "engine/transform/simd.h"

namespace {

// The chain of a profile list, built from copies of the caller's intents
// (the chain builder writes back the intents it used) and the option words
// in the chain builder's layout. Freed with its copies.
struct Chain {
    ICCMultiConversion *chain = NULL;
    ICCIntentPair *pairs = NULL;
    uint32_t *words = NULL;

    // Any early return leaves chain NULL, the one sign of failure the callers test. The destructor
    // still frees whatever was allocated by then, since all three members start out NULL.
    Chain(ICCProfile **profiles, int count, const int32_t *intents, const uint32_t *options) {
        for (int i = 0; i < count; ++i)
            if (profiles[i] == NULL) return;
        const int links = count - 1;
        if (links > 0 && intents != NULL) {
            pairs = (ICCIntentPair *)malloc((size_t)links * sizeof(ICCIntentPair));
            if (pairs == NULL) return;
            for (int j = 0; j < links; ++j) {
                // The caller's intents lie flat, two per link: link j takes entries 2j and 2j + 1,
                // so three profiles make two links and need four intents. A single profile has no
                // link, and its chain is built with pairs and words both NULL.
                pairs[j].intentIn = intents[2 * j];
                pairs[j].intentOut = intents[2 * j + 1];
            }
        }
        if (links > 0 && options != NULL) {
            words = (uint32_t *)malloc((size_t)count * sizeof(uint32_t));
            if (words == NULL) return;
            // The caller supplies one option word per link, count - 1 in all, but the array handed
            // on has one entry per profile. The entry of the last profile therefore has to be
            // filled separately, with 0.
            for (int j = 0; j < links; ++j) words[j] = cmm_packConversionFlags(options[j], 0);
            words[links] = 0;
        }
        chain = icc_createMultiConversion(profiles, (uint32_t)count, pairs, words);
    }
    ~Chain() {
        icc_freeMultiConversion(&chain);
        free(pairs);
        free(words);
    }
};

// Folds a zero or negative channel count into 0, which both builders treat as a colour space they
// cannot serve.
int channelsOf(uint32_t space) {
    int n = icc_GetNumChannels(space);
    return n > 0 ? n : 0;
}

// Output counts the fixed-grid and gray kernels convert; chains with any
// other count take the generic block, which converts every count.
bool fixedKernelServes(int outputs) { return outputs == 1 || outputs == 3 || outputs == 4; }

// Only the first option word decides about the blacks, whatever the later links ask for. A
// non-NULL options must hold at least one word, even for a single profile whose chain reads none.
bool wantsBlacks(const uint32_t *options) {
    return options != NULL && (options[0] & CMM_OPT_KEEP_BLACKS) != 0;
}

// Owns the transform while it is being built. Blocks are hung on t as soon as they are allocated,
// so a plain return NULL at any later step frees the transform together with its half-filled
// block. Only release() lets it survive the scope.
struct Transform8 {
    CMMTransform *t = cmm_newTransform();
    ~Transform8() { cmm_freeTransform(&t); }
    CMMTransform *release() {
        CMMTransform *r = t;
        t = NULL;
        return r;
    }
};

struct Transform16 {
    CMMTransform16 *t = cmm_newTransform16();
    ~Transform16() { cmm_freeTransform16(&t); }
    CMMTransform16 *release() {
        CMMTransform16 *r = t;
        t = NULL;
        return r;
    }
};

// The 16-bit kernel reads a generic block's grid, curves and strides only:
// it splits each pixel's curve value into node and fraction itself, and no
// processor-specific routine takes a generic block. The index and fraction
// tables (65536 entries per input channel), the halved grid and the fine
// output tables would only hold memory (1.6 MB of the 1.8 MB of a matrix/TRC
// transform's block), so a transform's generic block goes without them.
void keepWhatTheKernelReads(CMMChannelBlock16 *b) {
    free(b->indexTables);
    free(b->fractionTables);
    free(b->halvedGrid);
    free(b->fineOutputTables8);
    free(b->fineOutputTables16);
    // The pointers and counts are cleared together, so that nothing that later walks or frees the
    // block meets a table that is already gone.
    b->indexTables = b->fractionTables = NULL;
    b->halvedGrid = b->fineOutputTables16 = NULL;
    b->fineOutputTables8 = NULL;
    b->halvedGridCount = b->fineOutputTables8Count = b->fineOutputTables16Count = 0;
}

bool setUpCache(CMMTransform *t, int keys) {
    return cmm_initColorCache(&t->colorCache, CMM_BUILD_CACHE_BITS, keys) > 0;
}

// The generic 8-bit block; the colour cache for three or four inputs when
// neither side has more than four channels.
bool buildGeneric(const ICCMultiConversion *chain, CMMTransform *t, int requestedGridPoints) {
    // The block starts zeroed and is attached to the transform before it is filled. From then on
    // the transform's owner frees it, which is why the failure returns below do no cleanup of
    // their own.
    CMMChannelBlock *block = (CMMChannelBlock *)calloc(1, sizeof(CMMChannelBlock));
    if (block == NULL) return false;
    t->channelBlock = block;
    if (icc_buildGenericTables(chain, block, requestedGridPoints) != 0) return false;
    // The transform's counts come from the chain's colour spaces, the block's from the table
    // builder. They have to agree, because later code takes its sizes from either of them.
    if (block->inputChannels != t->inputChannels || block->outputChannels != t->outputChannels)
        return false;
    // A chain with one or two inputs, or with more than four channels on either side, passes here
    // without a colour cache and is still a success.
    if (t->inputChannels <= 4 && t->outputChannels <= 4) {
        if (t->inputChannels == 3 && !setUpCache(t, CMM_BUILD_CACHE_KEYS3)) return false;
        if (t->inputChannels == 4 && !setUpCache(t, CMM_BUILD_CACHE_KEYS4)) return false;
    }
    cmm_buildChannelIndex(block);
    return true;
}

// Each case allocates its block, attaches it to t and then fills it, so a false result leaves the
// cleanup to the owner of t. The grid kinds also need a colour cache sized for three or four
// inputs, and their index is built last, once the grid has been filled. Matrix and gray blocks get
// neither cache nor index.
bool buildByKind(const ICCMultiConversion *chain, int kind, CMMTransform *t) {
    switch (kind) {
    case CHAIN_KIND_MATRIX_SHAPER: {
        CMMMatrixShaperBlock *block = cmm_newMatrixShaperBlock();
        if (block == NULL) return false;
        t->matrixBlock = block;
        return icc_buildMatrixShaperTables(chain, block) == 0;
    }
    case CHAIN_KIND_GRAY: {
        CMMGrayTableBlock *block = cmm_newGrayTableBlock();
        if (block == NULL) return false;
        t->grayTableBlock = block;
        return icc_buildGrayTables(chain, block) == 0;
    }
    case CHAIN_KIND_GRID3:
    case CHAIN_KIND_LAB: {
        CMMGrid3Block *block = cmm_newGrid3Block();
        if (block == NULL) return false;
        t->grid3Block = block;
        const int r = kind == CHAIN_KIND_LAB ? icc_buildLabGridTables(chain, block)
                                             : icc_buildGrid3Tables(chain, block);
        if (r != 0 || !setUpCache(t, CMM_BUILD_CACHE_KEYS3)) return false;
        cmm_buildGrid3Index(block);
        return true;
    }
    case CHAIN_KIND_GRID4: {
        CMMGrid4Block *block = cmm_newGrid4Block();
        if (block == NULL) return false;
        t->grid4Block = block;
        if (icc_buildGrid4Tables(chain, block) != 0 || !setUpCache(t, CMM_BUILD_CACHE_KEYS4))
            return false;
        cmm_buildGrid4Index(block);
        return true;
    }
    case CHAIN_KIND_CHANNELS: return buildGeneric(chain, t, 0);
    default: return false;
    }
}

} // namespace

// Moves the option bits to the chain builder's positions: bits 4 to 7, 10 and 11 go up by five,
// bit 3 becomes bit 7, bits 0 and 1 stay, and 0x78 is set in every result. For example 0x1A gives
// 0x200 | 0x80 | 0x78 | 0x2 = 0x2FA. Bits 8 and 9 move to 13 and 14 only with withExtra, so 0x300
// gives 0x6078 with it and 0x78 without. Other bits are dropped.
uint32_t cmm_packConversionFlags(uint32_t word, int withExtra) {
    uint32_t r = ((word & 0xCF0u) << 5) | ((word & 0x8u) << 4) | 0x78u | (word & 0x3u);
    if (withExtra) r |= (word & 0x300u) << 5;
    return r;
}

// Builds the chain, reads its kind and channel counts, and fills the one block that fits. A
// nonzero force skips the choice by kind and is passed on as the requested grid points of a
// generic block. NULL comes back for an empty list, a NULL profile, a chain without a kind or any
// failed step; the caller owns a non-NULL result.
CMMTransform *cmm_createTransformFromList(ICCProfile **profiles, int count,
                                          const int32_t *intents, const uint32_t *options,
                                          int force) {
    if (profiles == NULL || count < 1) return NULL;
    cmm_initCpuFeatureWord();
    Chain c(profiles, count, intents, options);
    if (c.chain == NULL) return NULL;
    int kind = icc_getMultiConversionKind(c.chain);
    if (kind == CHAIN_KIND_NONE) return NULL;

    Transform8 b;
    if (b.t == NULL) return NULL;
    b.t->inputChannels = channelsOf(icc_getMultiConversionInputSpace(c.chain));
    b.t->outputChannels = channelsOf(icc_getMultiConversionOutputSpace(c.chain));
    if (b.t->inputChannels == 0 || b.t->outputChannels == 0) return NULL;

    // A matrix chain is exempt from the output count test and keeps its own block. Any other kind
    // with, say, six outputs goes to the generic block even when its input side would suit a fixed
    // grid.
    if (force != 0 || (kind != CHAIN_KIND_MATRIX_SHAPER && !fixedKernelServes(b.t->outputChannels))) {
        if (!buildGeneric(c.chain, b.t, force)) return NULL;
    } else if (!buildByKind(c.chain, kind, b.t)) {
        return NULL;
    }

    // The blacks are an extra: when either lookup fails the transform is still returned, only
    // without blacksKnown being set here.
    if (wantsBlacks(options)) {
        uint16_t in[16] = {0}, out[16] = {0};
        if (icc_getMultiConversionInputBlack(c.chain, in) == 0 &&
            icc_getMultiConversionOutputBlack(c.chain, out) == 0) {
            b.t->blacksKnown = 1;
            for (int k = 0; k < 4; ++k) {
                // The 8-bit transform keeps the high byte of each 16-bit black, so 0x80FF becomes
                // 0x80. Channels the transform does not have are stored as 0, and channels past
                // the fourth are not kept.
                b.t->sourceBlack[k] = k < b.t->inputChannels ? (uint8_t)(in[k] >> 8) : 0;
                b.t->destBlack[k] = k < b.t->outputChannels ? (uint8_t)(out[k] >> 8) : 0;
            }
        }
    }
    return b.release();
}

// Follows the same steps as the 8-bit builder but has only three blocks to choose from: matrix and
// gray chains, and grid chains with an unusual output count, all end in the generic block. No
// colour cache is set up here.
CMMTransform16 *cmm_createTransform16FromList(ICCProfile **profiles, int count,
                                              const int32_t *intents, const uint32_t *options) {
    if (profiles == NULL || count < 1) return NULL;
    cmm_initCpuFeatureWord();
    Chain c(profiles, count, intents, options);
    if (c.chain == NULL) return NULL;
    int kind = icc_getMultiConversionKind(c.chain);
    if (kind == CHAIN_KIND_NONE) return NULL;

    Transform16 b;
    if (b.t == NULL) return NULL;
    CMMTransform16 *t = b.t;
    t->inputChannels = channelsOf(icc_getMultiConversionInputSpace(c.chain));
    t->outputChannels = channelsOf(icc_getMultiConversionOutputSpace(c.chain));
    if (t->inputChannels == 0 || t->outputChannels == 0) return NULL;

    const bool fixed = fixedKernelServes(t->outputChannels);
    if (fixed && (kind == CHAIN_KIND_GRID3 || kind == CHAIN_KIND_LAB)) {
        t->grid3Block = cmm_newGrid3Block16();
        if (t->grid3Block == NULL) return NULL;
        const int r = kind == CHAIN_KIND_LAB ? icc_buildLabGridTables16(c.chain, t->grid3Block)
                                             : icc_buildGrid3Tables16(c.chain, t->grid3Block);
        if (r != 0) return NULL;
        cmm_buildGrid3Index16(t->grid3Block);
    } else if (fixed && kind == CHAIN_KIND_GRID4) {
        t->grid4Block = cmm_newGrid4Block16();
        if (t->grid4Block == NULL) return NULL;
        if (icc_buildGrid4Tables16(c.chain, t->grid4Block) != 0) return NULL;
        cmm_buildGrid4Index16(t->grid4Block);
    } else {
        t->channelBlock = (CMMChannelBlock16 *)calloc(1, sizeof(CMMChannelBlock16));
        if (t->channelBlock == NULL) return NULL;
        if (icc_buildGenericTables16(c.chain, t->channelBlock, 0) != 0) return NULL;
        if (t->channelBlock->inputChannels != t->inputChannels ||
            t->channelBlock->outputChannels != t->outputChannels)
            return NULL;
        // Trimming comes last, after the builder has filled the block and its channel counts have
        // been checked.
        keepWhatTheKernelReads(t->channelBlock);
    }

    if (wantsBlacks(options)) {
        uint16_t in[16] = {0}, out[16] = {0};
        if (icc_getMultiConversionInputBlack(c.chain, in) == 0 &&
            icc_getMultiConversionOutputBlack(c.chain, out) == 0) {
            t->blacksKnown = 1;
            for (int k = 0; k < 4; ++k) {
                t->sourceBlack[k] = k < t->inputChannels ? in[k] : 0;
                t->destBlack[k] = k < t->outputChannels ? out[k] : 0;
            }
        }
    }
    return b.release();
}

// ---------------------------------------------------------------------------
// Byte tables

namespace {

// The copy belongs to the caller. NULL means that the allocation failed, and the byte-table
// builder takes it as such.
uint8_t *copyBytes(const void *from, size_t n) {
    uint8_t *p = (uint8_t *)malloc(n);
    if (p != NULL) memcpy(p, from, n);
    return p;
}

// Each run of 256 bytes maps a byte to itself, one run per channel. A count below 1 gives NULL, so
// a transform without inputs or outputs fails in the byte-table builder.
uint8_t *identityRuns(int runs) {
    if (runs < 1) return NULL;
    uint8_t *p = (uint8_t *)malloc((size_t)runs * 256);
    if (p != NULL)
        for (int r = 0; r < runs; ++r)
            for (int j = 0; j < 256; ++j) p[256 * r + j] = (uint8_t)j;
    return p;
}

// Every slot is reset after it is freed, so this may run on a transform whose tables are absent,
// partly made or already freed.
void freeByteTables(CMMTransform *t) {
    for (int i = 0; i < 6; ++i) {
        free(t->legacyTables[i]);
        t->legacyTables[i] = NULL;
    }
}

// Limits the number of 256-byte output tables to copy to 0..4, so that a larger channel count
// cannot carry the copy past the four tables of a fixed block.
int outputRuns(const CMMTransform *t) {
    int m = t->outputChannels;
    return m < 0 ? 0 : (m > 4 ? 4 : m);
}

} // namespace

// Fills six slots: the block's input curves in 0, its output tables in 1, and identity maps for
// inputs in 2 and 3 and for outputs in 4 and 5. Old tables are freed first, so a repeated call
// does not leak. On failure all six slots are NULL and the result is -1.
int cmm_initTransformByteTables(CMMTransform *transform) {
    if (transform == NULL) return -1;
    CMMTransform *t = transform;
    freeByteTables(t);
    uint8_t **in = &t->legacyTables[0], **out = &t->legacyTables[1];
    bool copied = true;
    // The first block present decides and the rest are not looked at. Input curves are 16-bit, so
    // slot 0 holds the raw bytes of those words, two per entry.
    if (t->matrixBlock != NULL) {
        *in = copyBytes(t->matrixBlock->inputCurves, sizeof t->matrixBlock->inputCurves);
        *out = copyBytes(t->matrixBlock->outputTables, sizeof t->matrixBlock->outputTables);
    } else if (t->grid3Block != NULL) {
        *in = copyBytes(t->grid3Block->inputCurves, sizeof t->grid3Block->inputCurves);
        *out = copyBytes(t->grid3Block->outputTables, (size_t)outputRuns(t) * 256);
    } else if (t->grid4Block != NULL) {
        *in = copyBytes(t->grid4Block->inputCurves, sizeof t->grid4Block->inputCurves);
        *out = copyBytes(t->grid4Block->outputTables, (size_t)outputRuns(t) * 256);
    } else if (t->proofBlock != NULL) {
        *in = copyBytes(t->proofBlock->inputCurves, sizeof t->proofBlock->inputCurves);
        *out = (uint8_t *)malloc(1024);
        // Three output tables of 256 bytes come first and the black map follows as the fourth,
        // which makes up the 1024 bytes.
        if (*out != NULL) {
            memcpy(*out, t->proofBlock->outputTables, 768);
            memcpy(*out + 768, t->proofBlock->kMap, 256);
        }
    } else if (t->grayTableBlock != NULL) {
        *in = copyBytes(t->grayTableBlock->inputCurves, sizeof t->grayTableBlock->inputCurves);
        *out = copyBytes(t->grayTableBlock->outputTables, (size_t)outputRuns(t) * 256);
    } else if (t->grayMapBlock != NULL) {
        *in = copyBytes(t->grayMapBlock->inputCurves, sizeof t->grayMapBlock->inputCurves);
        *out = copyBytes(t->grayMapBlock->outputTables, sizeof t->grayMapBlock->outputTables);
    } else if (t->channelBlock != NULL) {
        // Here the tables are separate allocations rather than arrays inside the block, so sizeof
        // would give the size of a pointer. The sizes come from the stored counts, which must be
        // positive.
        const CMMChannelBlock *g = t->channelBlock;
        if (g->inputCurves == NULL || g->outputTables == NULL || g->inputCurvesCount < 1 ||
            g->outputTablesCount < 1) {
            copied = false;
        } else {
            *in = copyBytes(g->inputCurves, (size_t)g->inputCurvesCount * sizeof(uint16_t));
            *out = copyBytes(g->outputTables, (size_t)g->outputTablesCount);
        }
    } else if (t->builtInKind == 0) {
        copied = false; // no block
    } else {
        copied = true; // built-in: identity maps only
    }
    // A built-in transform without a block succeeds with slots 0 and 1 left NULL, so readers of
    // those slots have to allow for that. With builtInKind 0 both copies must exist.
    const bool hasBlock = t->builtInKind == 0;
    if (!copied || (hasBlock && (*in == NULL || *out == NULL))) {
        freeByteTables(t);
        return -1;
    }
    // Slots 2 and 3 hold equal contents, as do 4 and 5, but each is its own allocation because
    // every slot is freed separately.
    t->legacyTables[2] = identityRuns(t->inputChannels);
    t->legacyTables[3] = identityRuns(t->inputChannels);
    t->legacyTables[4] = identityRuns(t->outputChannels);
    t->legacyTables[5] = identityRuns(t->outputChannels);
    for (int i = 2; i < 6; ++i)
        if (t->legacyTables[i] == NULL) {
            freeByteTables(t);
            return -1;
        }
    return 0;
}
