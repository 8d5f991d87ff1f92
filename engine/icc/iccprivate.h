#ifndef ENGINE_ICC_ICCPRIVATE_H
#define ENGINE_ICC_ICCPRIVATE_H

// Helpers shared by the container (icc.cpp) and the serialiser
// (iccwrite.cpp). Not part of the engine's interface.

#include <stdint.h>

#include "engine/icc/icc.h"

// A handle with neither header block nor directory that carries a PDF-based
// Lab block.
static inline int icc_IsPdfLab(const ICCProfile *profile)
{
    return profile->header == NULL && profile->pdfLab != NULL;
}

static inline uint32_t icc_Round4(uint32_t x) { return (x + 3u) & ~3u; }

// Number of directory entries (0 without a directory).
static inline uint32_t icc_TagCount(const ICCProfile *profile)
{
    return profile->tagList != NULL ? profile->tagList->count : 0;
}

// Index of the first entry with the signature, or -1.
int icc_FindTag(const ICCProfile *profile, uint32_t tagSig);

// 1 when a slot other than `index` holds the same decoded form.
int icc_SlotIsShared(const ICCProfile *profile, uint32_t index);

// Writes the decoded header as the 128 big-endian header bytes.
void icc_EncodeHeader(const ICCHeader *header, uint8_t *dest);

#endif
