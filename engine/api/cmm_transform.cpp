// Transforms of the call interface: creation, the proofing cache folder,
// channel counts, applying 16-bit transforms and copying tables out.

#include "engine/api/cmm_transform.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "engine/api/cmm_profile.h"
#include "engine/brain/fileio.h"
#include "engine/brain/md5.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/conversions/profconv.h"
#include "engine/transform/kernel16.h"
#include "engine/transform/proofcache.h"
#include "engine/transform/simd.h"
#include "engine/transform/transformbuild.h"

namespace {

// The engine-wide cache folder: empty, or a folder path ending in '/'.
std::mutex folderMutex;
char folderText[CMM_PROOF_FOLDER_SIZE] = "";

// Colour cache of a proofing transform: 14 bits, keys for three channels.
const int kProofCacheBits = 14;
const int kProofCacheKeys = 768;

// Room for a cache file name: the folder, the key, an intent of any int
// and ".fsg".
const size_t kCacheNameSize = CMM_PROOF_FOLDER_SIZE + CMM_PROOF_KEY_LENGTH + 16;

// Mark of the proofing cache key of a pair with a profile whose XYZ tables
// are interpolated in their own encoding (icc_GetLut16XYZReading): the
// tables of such pairs were built from the corner-by-corner Lab reading
// before, and a cache file of those must not be read back as current.
const char kXYZGridMark[] = "lut16 XYZ grid reading";

// True when the proofing table of a pair with the profile depends on how
// its tables with XYZ output are read.
bool readsXYZGrid(ICCProfile *profile)
{
    return profile->header != NULL && profile->header->pcs == ICC_SIG('X', 'Y', 'Z', ' ') &&
           icc_GetLut16XYZReading(profile) == ICC_LUT16_XYZ_GRID;
}

// Bytes of one layout of `count` pixels of `values` 16-bit values.
uint64_t bufferBytes(int count, int values)
{
    return (uint64_t)count * (uint64_t)values * sizeof(uint16_t);
}

// True when the byte ranges [a, a + na) and [b, b + nb) share a byte.
bool overlaps(const void *a, uint64_t na, const void *b, uint64_t nb)
{
    const uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
    return pa < pb + nb && pb < pa + na;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

CMMTransform *CMM_CreateTransform(ICCProfile *source, ICCProfile *destination, int intent)
{
    return cmm_createTransformFromPair(source, destination, intent, 0);
}

CMMTransform *CMM_CreateTransformWithFlags(ICCProfile *source, ICCProfile *destination,
                                           int intent, uint32_t options)
{
    return cmm_createTransformFromPair(source, destination, intent, options);
}

CMMTransform *CMM_CreateMultiProfileTransform(ICCProfile **profiles, int count,
                                              const int32_t *intents, const uint32_t *options)
{
    return cmm_createTransformFromList(profiles, count, intents, options, 0);
}

CMMTransform *CMM_CreateMultiProfileTransformWithFlags(ICCProfile **profiles, int count,
                                                       const int32_t *intents,
                                                       const uint32_t *options, int force)
{
    return cmm_createTransformFromList(profiles, count, intents, options, force);
}

CMMTransform *CMM_CreateBuiltInTransform(int kind)
{
    if (kind != CMM_BUILTIN_CMYK_TO_RGB && kind != CMM_BUILTIN_RGB_COPY)
        return NULL;
    CMMTransform *t = cmm_newTransform();
    if (t == NULL)
        return NULL;
    t->builtInKind = kind;
    t->inputChannels = kind == CMM_BUILTIN_CMYK_TO_RGB ? 4 : 3;
    t->outputChannels = 3;
    return t;
}

CMMTransform *CMM_CreateProofTransform(ICCProfile *first, ICCProfile *second, int intent)
{
    if (first == NULL || second == NULL)
        return NULL;
    CMMProofBlock *block = cmm_newProofBlock();
    if (block == NULL)
        return NULL;

    char folder[CMM_PROOF_FOLDER_SIZE];
    CMM_GetProofCacheFolder(folder);
    int rc;
    if (folder[0] == '\0') {
        rc = cmm_buildProofTable(first, second, intent, block);
    } else {
        char key[CMM_PROOF_KEY_SIZE];
        char path[kCacheNameSize];
        rc = cmm_makeProofCacheKey(first, second, key) != NULL &&
                     cmm_proofCacheFileName(folder, key, intent, path, sizeof(path)) == 0
                 ? cmm_loadProofTable(path, first, second, intent, block)
                 : -1;
    }
    if (rc != 0) {
        free(block);
        return NULL;
    }

    CMMTransform *t = cmm_newTransform();
    if (t == NULL) {
        free(block);
        return NULL;
    }
    t->proofBlock = block;
    t->inputChannels = icc_GetProfileNumChannels(first);
    t->outputChannels = icc_GetProfileNumChannels(second);
    if (cmm_initColorCache(&t->colorCache, kProofCacheBits, kProofCacheKeys) == 0) {
        cmm_freeTransform(&t); // frees the block too
        return NULL;
    }
    cmm_buildProofIndex(block);
    return t;
}

// ---------------------------------------------------------------------------
// Proofing cache folder

int CMM_SetProofCacheFolder(const char *path)
{
    if (path == NULL)
        return -1;
    const size_t length = strlen(path);
    if (length == 0) {
        std::lock_guard<std::mutex> hold(folderMutex);
        folderText[0] = '\0';
        return 0;
    }
    if (length > CMM_PROOF_FOLDER_MAX)
        return -1;
    char text[CMM_PROOF_FOLDER_SIZE];
    memcpy(text, path, length + 1);
    if (path[length - 1] != '/') {
        text[length] = '/';
        text[length + 1] = '\0';
    }
    // The checks see the text with its '/', which they drop again: so the
    // folder they look at is the one the cache files go to, also when its
    // name ends in a backslash.
    if (!file_Exists(text) || !file_IsDir(text))
        return -1;
    std::lock_guard<std::mutex> hold(folderMutex);
    memcpy(folderText, text, sizeof(text));
    return 0;
}

int CMM_GetProofCacheFolder(char *buffer)
{
    if (buffer == NULL)
        return -1;
    std::lock_guard<std::mutex> hold(folderMutex);
    memcpy(buffer, folderText, strlen(folderText) + 1);
    return 0;
}

char *cmm_makeProofCacheKey(ICCProfile *first, ICCProfile *second, char *key)
{
    if (first == NULL || second == NULL || key == NULL)
        return NULL;
    uint8_t *a = NULL, *b = NULL;
    uint32_t na = 0, nb = 0;
    if (cmm_packProfile(first, &a, &na) != 0 || cmm_packProfile(second, &b, &nb) != 0) {
        free(a);
        return NULL;
    }
    MD5Context context;
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_Init(&context);
    md5_Update(&context, a, na);
    md5_Update(&context, b, nb);
    if (readsXYZGrid(first) || readsXYZGrid(second))
        md5_Update(&context, (const uint8_t *)kXYZGridMark, sizeof kXYZGridMark - 1);
    md5_Final(&context, digest);
    free(a);
    free(b);
    char made[CMM_PROOF_KEY_SIZE];
    cmm_proofKeyFromDigest(digest, made);
    memcpy(key, made, CMM_PROOF_KEY_SIZE);
    return key;
}

// ---------------------------------------------------------------------------
// Queries

int CMM_GetTransformInputChannels(const CMMTransform *transform)
{
    return transform == NULL ? -1 : transform->inputChannels;
}

int CMM_GetTransformOutputChannels(const CMMTransform *transform)
{
    return transform == NULL ? -1 : transform->outputChannels;
}

// ---------------------------------------------------------------------------
// Applying

int CMM_ApplyTransform(const CMMTransform16 *transform, const uint16_t *source,
                       uint16_t *destination, int count, int extraIn, int extraOut)
{
    if (transform == NULL || source == NULL || destination == NULL || count < 1 ||
        extraIn < 0 || extraOut < 0)
        return -1;
    const CMMTransform16 *t = transform;
    const int inValues = t->inputChannels + extraIn;
    const int outValues = t->outputChannels + extraOut;
    if (t->inputChannels < 1 || t->outputChannels < 1)
        return -1;
    // Buffers that share bytes without starting at the same place would
    // have unread input overwritten by either kernel's walk.
    if ((const void *)source != (const void *)destination &&
        overlaps(source, bufferBytes(count, inValues), destination, bufferBytes(count, outValues)))
        return -1;

    // In place, four values per pixel on both sides: the vector kernels.
    // Their portable twin serves processors without SSE2, so the result
    // does not depend on the processor.
    if ((const void *)source == (const void *)destination && t->outputChannels <= 4 &&
        extraOut == 4 - t->outputChannels) {
        const int features = cmm_initCpuFeatureWord();
        if (t->grid3Block != NULL && extraIn == 1) {
            const CMMGrid3Block16 *b = t->grid3Block;
            cmm_convert3to4Pixels16(count, destination, 8, b->halvedGrid, b->packedTables,
                                    b->fineOutputTables16, features);
            return 0;
        }
        if (t->grid4Block != NULL) {
            if (extraIn != 0)
                return -1;
            const CMMGrid4Block16 *b = t->grid4Block;
            cmm_convert4to4Pixels16(count, destination, 8, b->halvedGrid, b->packedTables,
                                    b->fineOutputTables16, features);
            return 0;
        }
    }
    if (extraIn == 0 && extraOut == 0)
        return cmm_applyTransformGeneric(t, source, destination, count);
    return -1;
}

// ---------------------------------------------------------------------------
// Tables

int CMM_GetTransformTables(const CMMTransform *transform, uint16_t *inputTables, uint8_t *grid,
                           uint8_t *outputTables)
{
    if (transform == NULL || inputTables == NULL || grid == NULL || outputTables == NULL ||
        transform->grid3Block == NULL)
        return -1;
    const CMMGrid3Block *b = transform->grid3Block;
    memcpy(grid, b->grid, sizeof(b->grid));
    memcpy(inputTables, b->inputCurves, sizeof(b->inputCurves));
    memcpy(outputTables, b->outputTables, sizeof(b->outputTables));
    return 0;
}

int CMM_GetTransformTables16(const CMMTransform16 *transform, uint16_t *inputTables,
                             uint16_t *grid, uint16_t *outputTables)
{
    if (transform == NULL || inputTables == NULL || grid == NULL || outputTables == NULL ||
        transform->grid3Block == NULL)
        return -1;
    const CMMGrid3Block16 *b = transform->grid3Block;
    memcpy(grid, b->grid, sizeof(b->grid));
    memcpy(inputTables, b->inputCurves, sizeof(b->inputCurves));
    memcpy(outputTables, b->outputCurves, sizeof(b->outputCurves));
    return 0;
}

int cmm_getMatrixShaper(ICCProfile *profile, float *curves, int count, float *matrix,
                        int inverse)
{
    if (profile == NULL || curves == NULL || matrix == NULL || count < 1 || count > 65536)
        return -1;
    int intent = 1;
    int isMatrixTRC = 0, pcsIsLab = 0;
    float m[9];
    const void *trc[3] = {NULL, NULL, NULL};
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *lutAToB = NULL, *lutBToA = NULL;
    if (ICC_GetProfileConversion(profile, &intent, inverse ? 0 : 1, 0x48, &isMatrixTRC, m, trc,
                                 &pcsIsLab, &lut8, &lut16, &lutAToB, &lutBToA) != 0 ||
        !isMatrixTRC)
        return -1;
    // Sampled into a buffer of our own first, so that a curve that cannot
    // be sampled leaves the caller's arrays untouched.
    uint16_t *samples = (uint16_t *)malloc((size_t)count * 3 * sizeof(uint16_t));
    if (samples == NULL)
        return -1;
    for (int c = 0; c < 3; ++c) {
        uint16_t *out = samples + (size_t)c * count;
        // One sample is the curve at 0; the samplers need two or more.
        if (count == 1) {
            out[0] = icc_Apply_TRC_AllCurveTypes(0, trc[c], inverse ? 1 : 0);
            continue;
        }
        if (icc_Get_TRC_AllCurveTypes(trc[c], out, count, inverse ? 1 : 0) != 0) {
            free(samples);
            return -1;
        }
    }
    for (size_t i = 0; i < (size_t)count * 3; ++i)
        curves[i] = (float)samples[i] / 65535.0f;
    memcpy(matrix, m, sizeof(m));
    free(samples);
    return 0;
}

int CMM_GetMatrixShaper(ICCProfile *profile, float *curves, float *matrix, int inverse)
{
    return cmm_getMatrixShaper(profile, curves, 256, matrix, inverse);
}
