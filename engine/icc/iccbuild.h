#ifndef ENGINE_ICC_ICCBUILD_H
#define ENGINE_ICC_ICCBUILD_H

// Profile builder helpers.
//
// New profiles are made without reading a file: an empty handle (an
// ICCProfile allocated zeroed, with no source) gets the list of tags its
// class requires, a header, and then each tag's decoded form directly in its
// slot, before it is packed or written (iccwrite.h). A creator fills an
// empty slot and sets the entry's size to the form's stored size; it never
// overwrites a slot that already holds data, and never adds an entry.
//
// Lut descriptions, the input of the lut creators and templates: inputs,
// outputs and grid points (one byte each); for lut16 then the input and
// output entry counts (host u16 each); then the lut body: the 3x3 matrix as
// 9 raw s15Fixed16 and the input tables, CLUT and output tables in the lut8
// ('mft1', bytes) or lut16 ('mft2', host u16) layout of tagtypes.h. A lut8
// body starts at byte 3, a lut16 body at byte 7.
//
// Messages go to the "ICCHELPERAPI" channel (iccnumbers.h). Failures are
// -99; the handle keeps whatever was created before a failure.

#include <stdint.h>

#include "engine/icc/icc.h"

// Gives a handle the directory of its class's required tags, in directory
// order, all with offset 0 and size 0 (a class without required tags gets
// an empty directory). A handle that has a header block keeps it; the tags
// are entered in its first entries, whose slots are emptied (the directory
// is grown when it is too short). 0; -99 for a NULL handle or when memory
// runs out.
int ICC_CreateRequiredTagList(ICCProfile *profile, uint32_t deviceClass, uint32_t colorSpace);

// Stores the given host values in the decoded header. The date words hold
// (year, month), (day, hours) and (minutes, seconds), the first of each pair
// in the low half. idAndReserved: the 44 bytes of profile ID and reserved,
// or NULL for zeros. A handle without a header block gets one for tagCount
// entries; every slot is emptied. 0; -99 for a NULL handle, a tag count of 0
// or no memory.
int ICC_CreateHeader(ICCProfile *profile, uint32_t size, uint32_t cmm, uint32_t version,
                     uint32_t deviceClass, uint32_t colorSpace, uint32_t pcs, uint32_t date0,
                     uint32_t date1, uint32_t date2, uint32_t magic, uint32_t platform,
                     uint32_t flags, uint32_t manufacturer, uint32_t model,
                     uint32_t attributes0, uint32_t attributes1, uint32_t renderingIntent,
                     int32_t illuminantX, int32_t illuminantY, int32_t illuminantZ,
                     uint32_t creator, const uint8_t *idAndReserved, uint32_t tagCount);

// Sets entry i to {signature, offset rounded up to a multiple of 4, size};
// the slot is left as it is. 0; -99 without a directory or for an index
// outside it.
int ICC_CreateTagList(ICCProfile *profile, uint32_t index, uint32_t tagSig, uint32_t size,
                      uint32_t offset);

// Gives the entry with the signature a 'desc' form of the UTF-8 text
// (through ICC_ModifyDescription) when its slot is empty. 0, or -99.
int ICC_CreateDescription(uint32_t tagSig, ICCProfile *profile, const char *utf8);

// Replaces entry i's data with a 'desc' form of the UTF-8 text; its ASCII
// part comes from `ascii` (UTF-8 too) when given. The header's size field
// follows the growth of the tag. 0 (also for a NULL text, which changes
// nothing); -99 on failure.
int ICC_ModifyDescription(uint32_t index, const char *utf8, const char *ascii,
                          ICCProfile *profile);

// Gives the entry with the signature a 'text' form of the UTF-8 text
// (through ICC_ModifyCopyright) when its slot is empty. 0, or -99.
int ICC_CreateCopyright(uint32_t tagSig, ICCProfile *profile, const char *utf8);

// Replaces entry i's data with a 'text' form of the text in 7-bit ASCII;
// when that is empty or not printable the entry's present characters are
// kept. 0 (also for a NULL text); -99 on failure.
int ICC_ModifyCopyright(uint32_t index, const char *utf8, ICCProfile *profile);

// An 'XYZ ' form of byteCount / 12 triples of raw s15Fixed16 values, copied
// unchanged; stored size byteCount + 8.
int ICC_CreateXYZType(uint32_t tagSig, ICCProfile *profile, uint32_t byteCount,
                      const int32_t *xyz);

// A 'curv' form of byteCount / 2 host entries; stored size byteCount + 12.
int ICC_CreateCurveType(uint32_t tagSig, ICCProfile *profile, uint32_t byteCount,
                        const uint16_t *entries);

// An 'mft1' form from a lut8 body; stored size 48 + its tables.
int ICC_CreateLut8Type(uint32_t tagSig, uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                       ICCProfile *profile, const uint8_t *body);

// An 'mft2' form from a lut16 body; stored size 52 + 2 x its table entries.
int ICC_CreateLut16Type(uint32_t tagSig, uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                        uint16_t inputEntries, uint16_t outputEntries, ICCProfile *profile,
                        const uint8_t *body);

// The signature of four characters, the first in the high byte ("Lino" is
// 'Lino'). A shorter string gives zero bytes for the missing characters;
// NULL gives 0.
uint32_t icc_StringToSig(const char *chars);

// ---------------------------------------------------------------------------
// Templates. Each creates the tags of its class (whose directory
// ICC_CreateRequiredTagList made) in a fixed order and chains their offsets
// from 132 + 12 x count, each the previous offset plus the previous size
// rounded up to 4. lutType is 'mft1' or 'mft2'; every lut description is
// read with its own counts. 0; -99 without a directory or when a tag cannot
// be created.

// 'desc', 'kTRC', 'wtpt', 'cprt'. The curve is curveBytes / 2 entries.
int ICC_CreateMonochromeInputProfile(ICCProfile *profile, const char *description,
                                     uint32_t curveBytes, const uint16_t *grayCurve,
                                     const int32_t whitePoint[3], const char *copyright);

// 'desc', 'rXYZ', 'gXYZ', 'bXYZ', 'rTRC', 'gTRC', 'bTRC', 'wtpt', 'cprt'.
// colorants: the red, green and blue XYZ triples (9 values); curves: the
// red, green and blue curves of curveBytes / 2 entries each.
int ICC_Create3ComponentMatrixInputProfile(ICCProfile *profile, const char *description,
                                           const char *copyright, const int32_t colorants[9],
                                           uint32_t curveBytes, const uint16_t *const curves[3],
                                           const int32_t whitePoint[3]);

// 'desc', 'A2B0', 'wtpt', 'cprt'.
int ICC_CreateN_CompLUTInputProfile(ICCProfile *profile, const char *description,
                                    const char *copyright, uint32_t lutType,
                                    const uint8_t *a2b0, const int32_t whitePoint[3]);

// 'desc', then the seven luts in the order 'A2B0', 'B2A0', 'gamt', 'A2B1',
// 'B2A1', 'A2B2', 'B2A2', then 'wtpt', 'cprt'.
int ICC_CreateRGBorCMYKOutputProfile(ICCProfile *profile, const char *description,
                                     const char *copyright, uint32_t lutType,
                                     const uint8_t *const luts[7], const int32_t whitePoint[3]);

// 'desc', 'A2B0', 'B2A0', 'wtpt', 'cprt'.
int ICC_CreateColorSpaceConversionProfile(ICCProfile *profile, const char *description,
                                          const char *copyright, uint32_t lutType,
                                          const uint8_t *a2b0, const uint8_t *b2a0,
                                          const int32_t whitePoint[3]);

// ---------------------------------------------------------------------------
// Lut descriptions

// Bytes of the lut16 description ICC_PackIntoBuffer makes for these counts
// (43 + 2 x the table entries); 0 when that does not fit in 32 bits.
uint32_t ICC_PackedLutSize(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                           uint16_t inputEntries, uint16_t outputEntries);

// Builds a lut16 description: the three counts, each entry count that is not
// 0, the matrix (the identity when NULL), the input tables (inputs x input
// entries), the CLUT (outputs x grid^inputs) and the output tables (outputs x
// output entries), host order. *buffer NULL: a new buffer of
// ICC_PackedLutSize bytes is allocated (free() it); otherwise the caller's
// buffer of bufferSize bytes is filled. 0; -99 for NULL tables, a buffer too
// small or no memory.
int ICC_PackIntoBuffer(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                       uint16_t inputEntries, uint16_t outputEntries, const int32_t *matrix,
                       const uint16_t *inputTables, const uint16_t *clut,
                       const uint16_t *outputTables, uint8_t **buffer, uint32_t bufferSize);

// Lut editing (ICC_ModifyLut and friends) works in Lab and lives in
// engine/colour/lutedit.h.

#endif
