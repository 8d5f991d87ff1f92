#pragma once

// Helpers shared by the files of the call interface. Not part of the
// interface itself.

#include <stdint.h>

#include "engine/icc/icc.h"

// 1 when the handle describes only a PDF CIE-based Lab colour space (no
// header, no tags), else 0 (also for NULL).
static inline int cmm_isPdfLabProfile(const ICCProfile *profile)
{
    return profile != NULL && profile->header == NULL && profile->pdfLab != NULL;
}

// 1 when the handle has a header and a tag directory: neither NULL nor a
// PDF-based Lab profile.
static inline int cmm_hasHeader(const ICCProfile *profile)
{
    return profile != NULL && profile->header != NULL;
}

// The constant image of a profile held inside the engine (1103, 1104,
// 1105) and its length; NULL and 0 for any other id. The image belongs to
// the engine.
const uint8_t *cmm_builtInProfileImage(int32_t id, uint32_t *length);

// The decoded form of a tag whose first word is its type signature in host
// order, loading the tag on first use, and the form's in-memory size. A tag
// whose data the interface stored as file bytes is decoded into a new block
// that *owned receives (the caller frees it); otherwise *owned is NULL and
// the form belongs to the profile. NULL when the tag is absent, has no data
// or its bytes do not decode.
const void *cmm_tagForm(ICCProfile *profile, uint32_t tagSig, uint32_t *formSize, void **owned);
