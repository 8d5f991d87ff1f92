#ifndef ENGINE_ICC_ICCWRITE_H
#define ENGINE_ICC_ICCWRITE_H

// Profile serialisation and the profile ID.
//
// A profile handle (icc.h) is turned back into ICC bytes, packed into a
// caller's buffer or written to a file. Both lay the tags out alike: the
// header, the tag directory, then each distinct tag's data at a 4-byte
// aligned offset, with zero padding. Entries that were read from the same
// bytes (same non-zero source offset and size), or that hold one in-memory
// form (source offset 0, same pointer, same size), are stored once.
//
// The profile ID is the MD5 digest of the packed profile with the profile
// flags (bytes 44-47), the rendering intent (64-67) and the ID (84-99) set
// to zero. Version 4 profiles carry it, older ones 16 zero bytes.

#include <stdint.h>
#include <stdio.h>

#include "engine/icc/icc.h"

// The packed size: 132 + 12 per entry + each distinct tag's size rounded up
// to 4. 132 for a profile without tags; 0 for a NULL handle, a PDF-based Lab
// profile or a profile too large for the 32-bit size field.
uint32_t icc_GetPackedSize(ICCProfile *profile);

// Packs the profile into buffer (bufferSize bytes); the ID field is packed
// as the header holds it, and the header's size field takes the packed
// size. 0; -1 for a NULL handle, a PDF-based Lab profile, a NULL buffer or a
// buffer smaller than the packed size; -5 when memory runs out; -99 when a
// tag's data does not fit or cannot be read from the source.
int icc_PackProfile(ICCProfile *profile, uint8_t *buffer, uint32_t bufferSize);

// Writes the stored bytes (exactly `size`) of the decoded form held in
// directory slot `index`, as packing writes them: through its type's
// restorer, or, for data of no restorable type, its bytes as they are (zero
// beyond the form's in-memory size). The slot must hold a form.
void icc_StoreTagForm(const ICCProfile *profile, uint32_t index, uint8_t *dest, uint32_t size);

// The profile ID (16 bytes) of the profile as it would be packed. 0; -1 for
// a NULL argument, a PDF-based Lab profile or a failed packing.
int icc_ComputeProfileID(ICCProfile *profile, uint8_t *digest16);

// Stores the profile ID in the header (the digest for version 4 and above,
// 16 zero bytes otherwise or when it cannot be computed), then packs.
int icc_PackProfileWithID(ICCProfile *profile, uint8_t *buffer,
                          uint32_t bufferSize);

// Writes the profile to a file, with its profile ID. The file is written
// under a temporary name in the same folder and renamed over `path` only
// when complete, so a failed write leaves an existing file as it was and
// creates nothing new. On success the handle reads its tags from the written
// file. 0; -1 for a NULL handle, a PDF-based Lab profile or a NULL path; -99
// when the file cannot be created or renamed, memory for the new directory
// runs out or a source read fails; -5 when a temporary buffer cannot be
// allocated.
int ICC_Write(ICCProfile *profile, const char *path);

// Positions an open file at offset, first growing it with zero bytes when
// it is shorter. 0, or -1 when the file cannot be grown or positioned.
int icc_FileSeekSet(FILE *file, int64_t offset);

#endif
