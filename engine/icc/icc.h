#ifndef ENGINE_ICC_ICC_H
#define ENGINE_ICC_ICC_H

// The ICC profile container: the engine's in-memory form of one ICC profile.
//
// A profile is opened from a file or from a memory image; its 128-byte
// header and its tag directory are decoded at once, the tags only when
// somebody asks for them (raw, or decoded into the in-memory form of their
// tag type, see tagtypes.h). Decoded forms are cached in the profile and
// belong to it. Callers may replace, add and remove tags, query the header
// and close the profile; iccwrite.h packs and writes it.
//
// Every operation runs on the caller's thread and takes no lock: one profile
// must not be used from two threads at once. NULL arguments are answered
// with the operation's error result. Messages go to the "ICC" log channel
// (iccnumbers.h).

#include <stdint.h>
#include <stdio.h>

// A four-character signature: the first character in the most significant
// byte ('acsp' is 0x61637370).
#define ICC_SIG(a, b, c, d)                                                   \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 |            \
     (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))

#define ICC_MAGIC ICC_SIG('a', 'c', 's', 'p')

// Bytes before the tag directory in a stored profile: the header and the
// tag count.
#define ICC_HEADER_SIZE 128
#define ICC_DIRECTORY_START 132
#define ICC_TAG_ENTRY_SIZE 12

// The decoded header: 32 host-order words. Each field comes from the
// big-endian header at the byte offset given in its comment.
typedef struct ICCHeader {
    uint32_t size;             // 0
    uint32_t cmmId;            // 4   preferred CMM
    uint32_t version;          // 8   0x04000000 is version 4.0
    uint32_t deviceClass;      // 12
    uint32_t colorSpace;       // 16
    uint32_t pcs;              // 20
    uint16_t date[6];          // 24  year, month, day, hours, minutes, seconds
    uint32_t magic;            // 36  always 'acsp' after opening
    uint32_t platform;         // 40
    uint32_t flags;            // 44
    uint32_t manufacturer;     // 48
    uint32_t model;            // 52
    uint32_t attributes[2];    // 56  64-bit value, low word first
    uint32_t renderingIntent;  // 64
    int32_t illuminant[3];     // 68  raw s15Fixed16 X, Y, Z
    uint32_t creator;          // 80
    uint8_t profileID[16];     // 84  copied unchanged
    uint8_t reserved[28];      // 100 copied unchanged
} ICCHeader;

// One tag directory entry, host order. `offset` is the source offset: where
// the tag's bytes lie in the file or image the profile was read from, 0 for
// a tag added or replaced in memory.
typedef struct ICCTagEntry {
    uint32_t sig;
    uint32_t offset;
    uint32_t size;
} ICCTagEntry;

// The directory: the tag count followed by the entries, in the file's order.
typedef struct ICCTagList {
    uint32_t count;
    ICCTagEntry entry[];
} ICCTagList;

// Describes a CIE-based Lab colour space of PDF (a "PDF-based Lab profile"):
// a handle with no header block whose tag operations all refuse it.
typedef struct ICCPdfLab {
    float white[3];     // white point XYZ
    float black[3];     // black point XYZ
    uint16_t range[4];  // a* min, a* max, b* min, b* max as a*256 + 32768
} ICCPdfLab;

// The profile handle. The header block is one allocation that holds the
// decoded header, the directory, the decoded-tag slots and the decoded
// sizes of the slots; `tagList`, `tagData` and `tagDataSize` point into it.
typedef struct ICCProfile {
    FILE *file;              // source file (read handle), or NULL
    uint8_t *image;          // memory image owned by the handle, or NULL
    ICCHeader *header;       // header block, or NULL
    ICCTagList *tagList;     // directory inside the header block
    void **tagData;          // one decoded form (or NULL) per entry
    ICCPdfLab *pdfLab;       // PDF-based Lab block, or NULL
    uint32_t *tagDataSize;   // in-memory size of each decoded form
    uint64_t sourceSize;     // bytes in the file (at open) or the image
} ICCProfile;

// Gives a handle without a header block (a profile being built) a zeroed
// header block for `count` entries, every entry {0, 0, 0} with an empty
// slot. 0; -1 for a NULL handle or one that has a header block already; -99
// when memory runs out.
int icc_AllocateHeaderBlock(ICCProfile *profile, uint32_t count);

// ---------------------------------------------------------------------------
// Opening. Each returns a new handle that the caller closes with ICC_Close,
// or NULL (nothing left allocated, no file left open).

// The parser behind the opens. Exactly one of image and file is given.
// limit: the largest acceptable header size (and the bytes of the image
// that may be read), 0 for none.
ICCProfile *icc_open(uint64_t limit, const uint8_t *image, FILE *file);

// Opens a profile file; the handle keeps the file open for reading tags.
// Only a regular file opens: a named pipe, a device or a folder is refused
// at once ("Couldn't open file."), without waiting for a writer.
ICCProfile *ICC_Open(const char *path);
// The same; the path is UTF-8.
ICCProfile *ICC_OpenUTF8(const char *path);
// Opens a memory image that holds at least as many bytes as its header's
// size field says. The handle keeps its own copy of exactly that many bytes.
ICCProfile *ICC_OpenBuffer(const uint8_t *image);
// The same for an image of `length` bytes: nothing beyond them is read, and
// a header size above `length` does not open (nor does a length of 0).
ICCProfile *ICC_OpenBufferSized(const uint8_t *image, uint32_t length);

// Closes the source, frees every decoded form once, the header block, the
// PDF-based Lab block and the handle, and sets *profile to NULL. Always 0.
int ICC_Close(ICCProfile **profile);

// ---------------------------------------------------------------------------
// Reading tags

// Index of the tag's directory entry, after decoding the tag on first use
// into profile->tagData[index] (which stays empty when the tag's type
// refuses the bytes or its size is 0); -1 when the tag is absent, cannot be
// read or its type is not loadable. The decoded form belongs to the profile.
int ICC_LoadTag(ICCProfile *profile, uint32_t tagSig);

// A new buffer (freed by the caller with free()) with the tag's stored
// bytes, and their count. When the tag is already decoded, or its size is
// 0, returns 0 and leaves both outputs untouched. -1 on failure.
int ICC_LoadTagRaw(ICCProfile *profile, uint32_t tagSig, uint8_t **bytes,
                   uint32_t *length);

// 1 when the tag exists, decodes, and its decoded type is typeSig; else 0.
// A decoding done only for this question is undone.
int ICC_TagExists(ICCProfile *profile, uint32_t tagSig, uint32_t typeSig);

// The tag's directory size; 0 when absent, for a PDF-based Lab profile or
// a NULL handle.
uint32_t icc_GetTagSize(ICCProfile *profile, uint32_t tagSig);

// ---------------------------------------------------------------------------
// Changing tags

// Stores a copy of `data` (a decoded form of `size` serialised bytes) as the
// tag's data, replacing an existing tag's data or adding the tag at the end
// of the directory. 0; -1 for a NULL handle, a PDF-based Lab profile, size
// 0 or NULL data; -99 when memory runs out (the profile is then unchanged).
int ICC_UpdateTag(ICCProfile *profile, uint32_t tagSig, const void *data,
                  uint32_t size);

// Makes `data` (a decoded form allocated with malloc, taken over by the
// profile) the data of an existing tag of `size` serialised bytes.
// 0; -1 for a NULL handle or a PDF-based Lab profile; -99 for NULL data, an
// empty directory or a tag that is not in it (data then stays the caller's).
int ICC_SetProfileTagData(ICCProfile *profile, uint32_t tagSig, void *data,
                          uint32_t size);

// Removes the first entry with the signature and its decoded form. 0 (also
// when absent); -1 for a NULL handle or a PDF-based Lab profile.
int ICC_RemoveTag(ICCProfile *profile, uint32_t tagSig);

// Builds a new handle holding the profile's contents plus one entry
// {tagSig, offset 0, size} with a copy of data; the file, image and
// PDF-based Lab block move to it. NULL when memory runs out (nothing moved).
ICCProfile *icc_CopyProfileAndAddNewTag(ICCProfile *profile, uint32_t tagSig,
                                        const void *data, uint32_t size);

// Setters over ICC_UpdateTag: each builds the decoded form from plain
// values and returns what ICC_UpdateTag returns (-1 for refused arguments
// or no memory).
int icc_UpdateTextTag(ICCProfile *profile, uint32_t tagSig, const char *text);
int icc_UpdateXYZTag(ICCProfile *profile, uint32_t tagSig, const float *xyz,
                     int count);
int icc_UpdateCurveTag(ICCProfile *profile, uint32_t tagSig,
                       const uint16_t *entries, int count);
int icc_UpdateS15Fixed16ArrayTag(ICCProfile *profile, uint32_t tagSig,
                                 const float *values, int count);

// ---------------------------------------------------------------------------
// Header queries (-1 for a NULL handle)

// The header's colour space, PCS and device class; 'Lab ', 'Lab ' and
// 'abst' for a PDF-based Lab profile.
uint32_t ICC_GetColorSpace(ICCProfile *profile);
uint32_t ICC_GetPCS(ICCProfile *profile);
uint32_t ICC_GetDeviceClass(ICCProfile *profile);

// Channels of a colour space signature; 0 for an unknown one.
int icc_GetNumChannels(uint32_t colorSpace);
// icc_GetNumChannels of the profile's colour space (3 for a PDF-based Lab
// profile, 0 for a NULL handle).
int icc_GetProfileNumChannels(ICCProfile *profile);

#endif
