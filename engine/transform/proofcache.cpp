// Cache files of proofing simulation tables: key, file name, look-up.

#include "engine/transform/proofcache.h"

#include <stdio.h>

#include "engine/brain/fileio.h"
#include "engine/transform/proofile.h"
#include "engine/transform/proofing.h"

namespace {

const char kKeyAlphabet[] = "0123456789bcdfghjklmnpqrstvwxyzB";

// Settings of the cached simulation tables.
const int kGamutMethod = 5;
const int kSmooth = 1;
const int kCleanEdges = 0;

} // namespace

char *cmm_proofKeyFromDigest(const uint8_t digest[16], char *key)
{
    if (digest == NULL || key == NULL)
        return NULL;
    int n = 0;
    for (int group = 0; group < 3; ++group) {
        const uint8_t *g = digest + 5 * group;
        const uint32_t w = (uint32_t)g[0] | (uint32_t)g[1] << 8 | (uint32_t)g[2] << 16 |
                           (uint32_t)g[3] << 24;
        const uint32_t b = g[4];
        const uint32_t v[8] = {w >> 27,         (w >> 22) & 31, (w >> 17) & 31,
                               (w >> 12) & 31,  (w >> 7) & 31,  (w >> 2) & 31,
                               ((w & 3) << 3) | (b >> 5), b & 31};
        for (uint32_t x : v)
            key[n++] = kKeyAlphabet[x];
    }
    key[n++] = kKeyAlphabet[digest[15] >> 3];
    key[n++] = kKeyAlphabet[digest[15] & 7];
    key[n] = '\0';
    return key;
}

int cmm_proofCacheFileName(const char *folder, const char *key, int intent, char *out,
                           size_t size)
{
    if (folder == NULL || key == NULL || out == NULL || size == 0)
        return -1;
    const int n = snprintf(out, size, "%s%s%d.fsg", folder, key, intent);
    if (n < 0 || (size_t)n >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int cmm_buildProofTable(ICCProfile *first, ICCProfile *second, int intent, CMMProofBlock *block)
{
    if (first == NULL || second == NULL || block == NULL)
        return -1;
    return icc_BuildFullSimulationTable(first, second, intent, kGamutMethod, kSmooth, kCleanEdges,
                                        block) == 0
               ? 0
               : -1;
}

int cmm_loadProofTable(const char *path, ICCProfile *first, ICCProfile *second, int intent,
                       CMMProofBlock *block)
{
    if (path == NULL || first == NULL || second == NULL || block == NULL)
        return -1;
    if (file_Exists(path)) {
        if (icc_ReadFullProofer(path, block) == 0)
            return 0;
        // A file that does not read is of no use: it goes, and a new one
        // is built in its place.
        file_Delete(path);
    }
    if (cmm_buildProofTable(first, second, intent, block) != 0)
        return -1;
    // The file only saves time later; a file that cannot be written leaves
    // the table as good as it is.
    icc_WriteFullProofer(block, "", "BETR", path);
    return 0;
}
