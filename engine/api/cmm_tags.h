#pragma once

// The engine's call interface: a profile's header fields, creation date,
// tag directory, raw tag data and XYZ tags.
//
// Every operation answers a NULL handle, a PDF-based Lab profile (except
// where said otherwise) and a NULL output pointer with its error value and
// changes nothing.

#include <stdint.h>

#include "engine/icc/icc.h"

// The error value of the header accessors that return a signature.
#define CMM_INVALID_SIGNATURE 0x7FFFFFFF

// A creation date (ICC dateTimeNumber), passed by value.
typedef struct CMMDateTime {
    uint16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
} CMMDateTime;

// ---------------------------------------------------------------------------
// Header fields

// The data colour space, PCS and device class; -1 on error. A PDF-based Lab
// profile answers 'Lab ', 'Lab ' and 'abst'.
int32_t CMM_GetColorSpace(ICCProfile *profile);
int32_t CMM_GetPCS(ICCProfile *profile);
int32_t CMM_GetDeviceClass(ICCProfile *profile);

// Signature fields; CMM_INVALID_SIGNATURE on error.
int32_t CMM_GetCMMType(ICCProfile *profile);
int32_t CMM_GetManufacturer(ICCProfile *profile);
int32_t CMM_GetCreator(ICCProfile *profile);
int32_t CMM_GetFileSignature(ICCProfile *profile);

// Platform signature and rendering intent; -1 on error.
int32_t CMM_GetPlatform(ICCProfile *profile);
int32_t CMM_GetRenderingIntent(ICCProfile *profile);

// Device model, version word (0x02100000 is 2.1.0: major version in the top
// byte, minor and revision in the next two nibbles; the field's two reserved
// low bytes read as 0) and number of tags in the directory; 0 on error.
uint32_t CMM_GetModel(ICCProfile *profile);
uint32_t CMM_GetVersion(ICCProfile *profile);
uint32_t CMM_GetTagCount(ICCProfile *profile);

// Channels of a colour space signature: 'GRAY', '1CLR' 1; '2CLR' 2; 'RGB ',
// 'CMY ', 'HSV ', 'HLS ', 'Lab ', 'Luv ', 'XYZ ', 'YCbr', 'Yxy ', '3CLR' 3;
// 'CMYK', '4CLR' 4; '5CLR'..'9CLR' 5..9; 'ACLR'..'GCLR' 10..16; 0 otherwise.
int32_t CMM_GetChannelCountOfSpace(uint32_t colorSpace);
// Channels of the profile's data colour space; 3 for a PDF-based Lab
// profile; -1 for NULL.
int32_t CMM_GetChannelCount(ICCProfile *profile);

// The header's illuminant as floats, each negative component set to 0.
int CMM_GetHeaderIlluminant(ICCProfile *profile, float *xyz);

// The header's creation date; all six fields 0 on error.
CMMDateTime CMM_GetCreationDate(ICCProfile *profile);
// Overwrites the header's creation date as given (not checked: dates are
// repaired only when a profile is opened); written at the next save.
int CMM_SetCreationDate(ICCProfile *profile, CMMDateTime date);

// ---------------------------------------------------------------------------
// Tags

// The signature of the directory entry at `index` (from 0, directory order);
// -1 on error or when the index is not below the tag count.
int32_t CMM_GetTagSignature(ICCProfile *profile, int32_t index);

// The type signature of the tag's data (loading it on first use); -1 when
// the tag is absent, has no data or its type is not one the engine decodes
// ('vcgt' among them).
int32_t CMM_GetTagType(ICCProfile *profile, uint32_t tagSig);

// A new buffer (the caller frees it) with the tag's bytes as a save would
// write them, and their count: the stored bytes of an untouched tag, the
// encoded form of a tag held in memory. -1, with both outputs untouched, for
// a missing tag, a tag of size 0, a failed allocation or a short read.
int CMM_GetTagRaw(ICCProfile *profile, uint32_t tagSig, uint8_t **buffer, uint32_t *size);

// Sets the tag's data from a copy of `data`: either the tag's bytes as
// stored in a file (big-endian), or the engine's in-memory form of one of
// its tag types (first word the type signature in host order). Replaces the
// tag or adds it at the end of the directory. NULL data with size 0 removes
// the tag (0 also when it is absent); NULL data with a size, data with size
// 0, or an in-memory form that does not fit its size give -1.
int CMM_SetTagRaw(ICCProfile *profile, uint32_t tagSig, const void *data, uint32_t size);

// The first XYZ number of an 'XYZ ' tag as floats, each negative component
// set to 0. -1 when the tag is missing, of another type or holds no number.
int CMM_GetXYZTag(ICCProfile *profile, uint32_t tagSig, float *xyz);
// Stores an 'XYZ ' tag with one XYZ number (each component
// floor(value x 65536), clamped to the signed 32-bit range).
int CMM_SetXYZTag(ICCProfile *profile, uint32_t tagSig, const float *xyz);
