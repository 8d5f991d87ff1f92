#ifndef ENGINE_ICC_TAGTYPES_H
#define ENGINE_ICC_TAGTYPES_H

// Tag type decoders (loaders) and encoders (restorers).
//
// A decoded tag form is one heap block (freed with free()) that mirrors the
// stored tag: the same fields in the same order at the same offsets, most
// numbers in host order. Word 0 is the type signature as a host u32, word 1
// holds the 4 reserved bytes exactly as stored. Offsets stored inside a tag
// ('mAB ', 'mBA ', 'mluc') stay offsets from the start of the tag, so they
// are valid from the start of the decoded form. s15Fixed16 numbers stay raw.
//
// The decoded size is the stored size except for 'text' (a NUL is appended
// when the stored text lacks one) and 'mft1'/'mft2' (exactly the header and
// tables).

#include <stddef.h>
#include <stdint.h>

#define ICC_MAKE_SIG(a, b, c, d)                                          \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) |    \
     ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

enum {
    ICC_TYPE_TEXT = 0x74657874,  // 'text'
    ICC_TYPE_DESC = 0x64657363,  // 'desc'
    ICC_TYPE_LUT8 = 0x6D667431,  // 'mft1'
    ICC_TYPE_LUT16 = 0x6D667432, // 'mft2'
    ICC_TYPE_CURV = 0x63757276,  // 'curv'
    ICC_TYPE_XYZ = 0x58595A20,   // 'XYZ '
    ICC_TYPE_NCL2 = 0x6E636C32,  // 'ncl2'
    ICC_TYPE_PSEQ = 0x70736571,  // 'pseq'
    ICC_TYPE_KVT1 = 0x6B767431,  // 'kvt1' (private)
    ICC_TYPE_KVT2 = 0x6B767432,  // 'kvt2' (private)
    ICC_TYPE_KVT3 = 0x6B767433,  // 'kvt3' (private)
    ICC_TYPE_KVT4 = 0x6B767434,  // 'kvt4' (private)
    ICC_TYPE_KVT9 = 0x6B767439,  // 'kvt9' (private)
    ICC_TYPE_MLUC = 0x6D6C7563,  // 'mluc'
    ICC_TYPE_CHAD = 0x63686164,  // 'chad'
    ICC_TYPE_SF32 = 0x73663332,  // 'sf32'
    ICC_TYPE_PARA = 0x70617261,  // 'para'
    ICC_TYPE_MAB = 0x6D414220,   // 'mAB '
    ICC_TYPE_MBA = 0x6D424120,   // 'mBA '
    ICC_TYPE_CLRT = 0x636C7274,  // 'clrt'
    ICC_TYPE_CLRO = 0x636C726F,  // 'clro'
    ICC_TYPE_VCGT = 0x76636774,  // 'vcgt'
};

// Number of types in the load table (the restore table adds 'vcgt').
#define ICC_LOAD_TABLE_COUNT 20
#define ICC_RESTORE_TABLE_COUNT 21

// --- Decoded forms ---------------------------------------------------------
// Offsets from the start of the form are given in the comments.

typedef struct ICCTagHead {
    uint32_t sig;      // 0
    uint32_t reserved; // 4: as stored
} ICCTagHead;

// 'text': the characters, always NUL-terminated in the decoded form.
typedef struct ICCTextType {
    uint32_t sig;
    uint32_t reserved;
    char text[]; // 8
} ICCTextType;

// 'desc': ASCII count in host order, then everything as stored (big-endian):
// the ASCII bytes, Unicode language code and count, UTF-16BE units,
// ScriptCode code, count and 67 bytes.
typedef struct ICCDescType {
    uint32_t sig;
    uint32_t reserved;
    uint32_t asciiCount; // 8
    uint8_t data[];      // 12
} ICCDescType;

// 'mft1' (lut8): input tables (inputs x 256), CLUT (outputs x grid^inputs),
// output tables (outputs x 256), all bytes.
typedef struct ICCLut8Type {
    uint32_t sig;
    uint32_t reserved;
    uint8_t inputs;      // 8
    uint8_t outputs;     // 9
    uint8_t gridPoints;  // 10
    uint8_t pad;         // 11
    int32_t matrix[9];   // 12: e00 e01 e02 e10 ... e22
    uint8_t tables[];    // 48
} ICCLut8Type;

// 'mft2' (lut16): input tables (inputs x inputEntries), CLUT
// (outputs x grid^inputs), output tables (outputs x outputEntries), host u16.
typedef struct ICCLut16Type {
    uint32_t sig;
    uint32_t reserved;
    uint8_t inputs;         // 8
    uint8_t outputs;        // 9
    uint8_t gridPoints;     // 10
    uint8_t pad;            // 11
    int32_t matrix[9];      // 12
    uint16_t inputEntries;  // 48
    uint16_t outputEntries; // 50
    uint16_t tables[];      // 52
} ICCLut16Type;

// 'curv'
typedef struct ICCCurveType {
    uint32_t sig;
    uint32_t reserved;
    uint32_t count;     // 8
    uint16_t entries[]; // 12
} ICCCurveType;

// 'XYZ ': (size - 8) / 12 triples X, Y, Z of raw s15Fixed16.
typedef struct ICCXYZType {
    uint32_t sig;
    uint32_t reserved;
    int32_t xyz[]; // 8
} ICCXYZType;

// 'ncl2': entries of a 32-byte root name, 3 u16 PCS values and
// deviceCoords u16 device values, all as stored (big-endian).
typedef struct ICCNamedColor2Type {
    uint32_t sig;
    uint32_t reserved;
    uint32_t vendorFlags;  // 8
    uint32_t count;        // 12
    uint32_t deviceCoords; // 16
    char prefix[32];       // 20
    char suffix[32];       // 52
    uint8_t entries[];     // 84
} ICCNamedColor2Type;

// 'pseq': the profile descriptions stay as stored.
typedef struct ICCProfileSeqDescType {
    uint32_t sig;
    uint32_t reserved;
    uint32_t count; // 8
    uint8_t data[]; // 12
} ICCProfileSeqDescType;

// 'mluc': record i lies at byte 16 + i x recordSize of the form; its first
// 12 bytes are an ICCMlucRecord in host order (any further bytes of a longer
// record read as 0). The strings after the records stay UTF-16BE.
typedef struct ICCMlucRecord {
    uint16_t language;
    uint16_t country;
    uint32_t length; // bytes
    uint32_t offset; // from the start of the tag
} ICCMlucRecord;

typedef struct ICCMlucType {
    uint32_t sig;
    uint32_t reserved;
    uint32_t recordCount; // 8
    uint32_t recordSize;  // 12
    uint8_t data[];       // 16
} ICCMlucType;

// 'chad': 3x3 matrix row by row.
typedef struct ICCChadType {
    uint32_t sig;
    uint32_t reserved;
    int32_t matrix[9]; // 8
} ICCChadType;

// 'sf32': (size - 8) / 4 values.
typedef struct ICCS15Fixed16ArrayType {
    uint32_t sig;
    uint32_t reserved;
    int32_t values[]; // 8
} ICCS15Fixed16ArrayType;

// 'para': parameters g, a, b, c, d, e, f; as many as the function type
// has (type 0: 1, 1: 3, 2: 4, 3: 5, 4: 7). Only the parameters of the
// function type may be read: a form may be as short as its type needs.
typedef struct ICCParaType {
    uint32_t sig;
    uint32_t reserved;
    uint16_t functionType; // 8
    uint16_t reserved2;    // 10
    int32_t params[7];     // 12
} ICCParaType;

// 'mAB ' / 'mBA ': element offsets from the start of the tag, 0 when absent.
// Curves are decoded 'curv' or 'para' forms in place; the matrix is 12 host
// int32 (3x3 then 3 offsets); the CLUT is an ICCLutClut head followed by the
// grid values (bytes for precision 1, host u16 otherwise).
typedef struct ICCLutABType {
    uint32_t sig;
    uint32_t reserved;
    uint8_t inputs;        // 8
    uint8_t outputs;       // 9
    uint8_t pad[2];        // 10
    uint32_t offsetB;      // 12
    uint32_t offsetMatrix; // 16
    uint32_t offsetM;      // 20
    uint32_t offsetCLUT;   // 24
    uint32_t offsetA;      // 28
} ICCLutABType;

typedef struct ICCLutClut {
    uint8_t gridPoints[16];
    uint8_t precision; // 1 or 2
    uint8_t pad[3];
    // 20: grid values
} ICCLutClut;

// 'clrt': colorant i at byte 12 + 38i: 32-byte name as stored, then 3 host
// u16 PCS values (not necessarily 4-byte aligned).
typedef struct ICCColorantTableType {
    uint32_t sig;
    uint32_t reserved;
    uint32_t count;    // 8
    uint8_t entries[]; // 12
} ICCColorantTableType;

// 'clro'
typedef struct ICCColorantOrderType {
    uint32_t sig;
    uint32_t reserved;
    uint32_t count;    // 8
    uint8_t numbers[]; // 12
} ICCColorantOrderType;

// 'vcgt' (built in memory only): the table bytes are kept exactly as they
// are to be stored (big-endian).
typedef struct ICCVcgtType {
    uint32_t sig;
    uint32_t reserved;
    uint32_t gammaType;  // 8: 0 = table
    uint16_t channels;   // 12
    uint16_t entryCount; // 14
    uint16_t entrySize;  // 16
    uint8_t table[];     // 18
} ICCVcgtType;

// --- Loaders and restorers -------------------------------------------------
// Loader: (stored bytes, stored size, decoded size out) -> new decoded form,
// or NULL when the bytes are refused or memory runs out. decodedSize may be
// NULL. The loader never reads outside [bytes, bytes + size).
// Restorer: (destination, decoded form, stored size) writes exactly `size`
// bytes; bytes the layout does not cover are written as zeros.

typedef void *(*ICCTagLoader)(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
typedef void (*ICCTagRestorer)(uint8_t *dest, const void *form, uint32_t size);

void *icc_LoadTextType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadDescType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadLut8Type(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadLut16Type(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadCurveType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadXYZType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadNamedColor2Type(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadProfileSeqDescType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadMlucType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadChadType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadS15Fixed16ArrayType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadParametricCurveType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadLutAToBType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadLutBToAType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadColorantTableType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *icc_LoadColorantOrderType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);

void icc_RestoreTextType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreDescType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreLut8Type(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreLut16Type(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreCurveType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreXYZType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreNamedColor2Type(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreProfileSeqDescType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreMlucType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreChadType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreS15Fixed16ArrayType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreParametricCurveType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreLutAToBType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreLutBToAType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreColorantTableType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreColorantOrderType(uint8_t *dest, const void *form, uint32_t size);
void icc_RestoreVcgtType(uint8_t *dest, const void *form, uint32_t size);

// --- Dispatch by type signature --------------------------------------------

// Decodes stored tag bytes by their type signature (first 4 bytes). NULL when
// the type is not in the load table, the bytes are refused, or memory runs
// out. *decodedSize (may be NULL) receives the decoded form's size.
void *icc_LoadTagType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);

// 1 when the type has a loader / a restorer, else 0.
int icc_IsLoadableType(uint32_t typeSig);
int icc_IsRestorableType(uint32_t typeSig);

// Writes exactly `size` stored bytes from a decoded form (type read from the
// form's word 0). 0, or -1 for a NULL argument or a type not in the restore
// table (nothing is written then).
int icc_RestoreTagType(uint8_t *dest, const void *form, uint32_t size);

// The stored size of a decoded form: for 'mft1' and 'mft2' the size of the
// header and tables (icc_GetSize_LutType), else decodedSize (a 'text' form
// is stored with its NUL).
uint32_t icc_GetStoredSize(const void *form, uint32_t decodedSize);

// The in-memory size of a decoded form whose stored size is storedSize: what
// a copy of the form must hold ('text' + 1 when its stored text lacks the
// NUL, 'mft1'/'mft2' exactly their header and tables, else storedSize).
// NULL form: 0.
uint32_t icc_GetDecodedSize(const void *form, uint32_t storedSize);

// Stored size of a 'para' element from its function type: 16, 24, 28, 32, 40
// for types 0 to 4 and 16 for any other; 0 when the form is not 'para'.
// native != 0: the form is decoded (host order); 0: stored (big-endian).
uint32_t icc_GetSize_ParametricCurveType(const void *form, int native);

// Stored size of a decoded lut tag ('mft1', 'mft2', 'mAB ', 'mBA '); 0 and a
// message on the "ICCHELPERAPI" channel for any other type.
uint32_t icc_GetSize_LutType(const void *form);

#endif
