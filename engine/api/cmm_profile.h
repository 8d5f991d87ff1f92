#pragma once

// The engine's call interface: conventions and the life of a profile handle.
//
// Conventions shared by every CMM_ operation:
// - Status: 0 for success, -1 for any failure (NULL or out-of-range
//   argument, missing tag or one of the wrong type, allocation, read or
//   write failure); an operation that returns a handle or a text returns
//   NULL on failure. No operation writes messages of its own.
// - Handles: a profile handle is an ICCProfile pointer, opaque to callers.
//   Every handle an open, copy or create operation returns belongs to the
//   caller, who ends it with CMM_CloseProfile. Every operation accepts a
//   NULL handle and answers with its error value.
// - Memory: every buffer, table or text handed out is malloc'ed and becomes
//   the caller's (release with CMM_FreeMemory or free). No operation keeps a
//   pointer to a caller's buffer: opening from memory copies the image and
//   every setter copies what it is given.
// - Texts: 8-bit zero-terminated strings in a named encoding ("UTF8",
//   "Unicode", "MacRoman", "Cp1252", "ASCII", ...). UTF-8 texts carry the
//   byte-order mark EF BB BF at their start.
// - Signatures pass as 32-bit integers, first character most significant.
//
// A handle holds one of four things: an open file (opened by path), the
// engine's own copy of a profile image (opened from memory, a built-in
// profile, or a copy), a profile built in memory, or only the description
// of a PDF CIE-based Lab colour space (a "PDF-based Lab profile"), which the
// header, tag, text and save operations treat like NULL.
//
// A handle must not be used by two threads at once (tags are loaded into it
// on first use); different handles may be used on different threads.

#include <stdint.h>
#include <stdio.h>

#include "engine/icc/icc.h"

// Ids of the profiles held inside the engine (ICC version 2, RGB, 'mntr').
#define CMM_BUILTIN_ZUDORI 1103    // "ZUDORI": the engine's default RGB profile
#define CMM_BUILTIN_SRGB_PC 1104   // "sRGB (PC)"
#define CMM_BUILTIN_ADOBE_RGB 1105 // "Adobe RGB (1998)"

// ---------------------------------------------------------------------------
// Opening. Each returns a new handle, or NULL (nothing left open or
// allocated).

// Opens a profile file; the file stays open until the handle is closed and
// tags are read from it when first used. NULL for a NULL or empty path, a
// file that cannot be opened, a header without 'acsp', a header size above
// the file's length or a short tag directory.
ICCProfile *CMM_OpenProfile(const char *path);
// The same for a UTF-8 path (paths are byte strings here: nothing is
// stripped or converted).
ICCProfile *CMM_OpenProfileUtf8(const char *path);

// Opens a memory image whose length is the size field of its header; the
// caller must hand in at least that many bytes. The engine copies the image,
// so the caller may free it when the call returns.
ICCProfile *CMM_OpenProfileFromMemory(const void *image);
// The same with the image's length (0: not given, as
// CMM_OpenProfileFromMemory); fails when a non-zero length is smaller than
// the header's size. No byte beyond `length` is read.
ICCProfile *CMM_OpenProfileFromMemorySized(const void *image, uint32_t length);

// Opens one of the profiles held inside the engine (1103, 1104 or 1105) as
// an independent memory image; NULL for any other id.
ICCProfile *CMM_OpenBuiltInProfile(int32_t id);
// Opens profile 1103, the engine's default RGB profile.
ICCProfile *cmm_openDefaultRgbProfile(void);

// ---------------------------------------------------------------------------
// Copying, packing, saving

// A new handle with the profile as it is now: tags added, replaced or
// removed and header fields changed since opening are part of the copy. The
// copy holds its own image (or, for a PDF-based Lab profile, its own Lab
// description). The source is not changed, nor is a file-backed source's
// file position. NULL on failure.
ICCProfile *CMM_CopyProfile(ICCProfile *profile);

// Reads the whole profile image from an open file (length from its first
// four bytes, big-endian) into a new buffer; the file position is restored.
// NULL when the position cannot be read, the size is 0, memory runs out or
// the file is shorter than the size.
uint8_t *cmm_readProfileImage(FILE *file);

// Serialises the profile into a new buffer of exactly the packed size (a
// version 4 or later profile gets its MD5 profile ID stored in the header
// first, an older one 16 zero bytes). 0, with *buffer and, when size is not
// NULL, *size set; -1 for a NULL handle or buffer pointer, a PDF-based Lab
// profile or any failure, with *buffer NULL and *size 0 (nothing set for a
// NULL buffer pointer).
int cmm_packProfile(ICCProfile *profile, uint8_t **buffer, uint32_t *size);

// Writes the serialised profile to a file. The bytes are packed first and
// written under a temporary name in the target's folder, which is renamed
// over the target only when complete: a failure leaves an existing target
// as it was and no partial file behind. 0 or -1 (NULL handle or path, empty
// path, PDF-based Lab profile, packing, creating, writing or renaming
// failed).
int CMM_SaveProfileToPath(ICCProfile *profile, const char *path);

// Serialises the profile into a new buffer that the caller frees. On
// success *buffer and, when size is not NULL, *size are set and 0 returned;
// on failure -1 and both are left as they were.
int CMM_SaveProfileToMemory(ICCProfile *profile, uint8_t **buffer, uint32_t *size);

// The size in bytes of the serialised profile; 0 for NULL, a PDF-based Lab
// profile or a failure.
uint32_t CMM_GetProfileSize(ICCProfile *profile);

// The profile ID (MD5 of the serialised profile with the profile flags,
// rendering intent and profile ID fields zeroed) of a profile of any
// version, written to id[0..15]; the header is left as it was. 0 or -1.
int CMM_ComputeProfileID(ICCProfile *profile, uint8_t *id);

// ---------------------------------------------------------------------------
// Releasing

// Closes the handle in *profile (closes its file or frees its image, every
// loaded tag, the header and the handle) and sets *profile to NULL. Always 0,
// also for a NULL address or a NULL handle.
int CMM_CloseProfile(ICCProfile **profile);

// Frees the block that the pointer at `address` points to (any pointer type:
// pass the address of the caller's pointer variable) and sets that pointer
// to NULL. 0 (also when the pointer is already NULL); -1 for a NULL address.
int CMM_FreeMemory(void *address);

// Releases the engine's process-wide state (text-encoding tables, name
// table, file cache, named locks). Open handles stay open; the state is
// created again when next needed. No other engine call may run meanwhile.
void CMM_Shutdown(void);

// ---------------------------------------------------------------------------
// Texts

// A new UTF-8 text beginning with the byte-order mark, which the caller
// frees. With an encoding named the text is converted from it (a text named
// "UTF8" must carry the mark); with none, a text that begins with the mark
// is copied unchanged and any other is copied behind a new mark. NULL for a
// NULL text or a failed conversion.
char *cmm_toUtf8WithBom(const char *encoding, const char *text);
