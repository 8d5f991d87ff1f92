#ifndef ENGINE_CALIB_DSET_H
#define ENGINE_CALIB_DSET_H

// Calibration data sets: one set of calibration measurements, goals or
// curves of a printer, with its binary image (file or memory) and its text
// dump. Plain C style: free functions over the record, integer status codes,
// buffers from the C heap that the record owns.
//
// Status codes of the unit:
//   0    success
//   -1   invalid set, NULL argument of the upper-case operations, or a text
//        too long for the image
//   -5   out of memory
//   -12  bad image content (wrong signature or trailer, a code out of range,
//        a field, length or count that does not fit in the image)
//   -99  NULL argument or failure of an inner step

#include <stdint.h>

#include "engine/brain/darray.h"
#include "engine/brain/logchannel.h"

#define DSET_OK 0
#define DSET_INVALID (-1)
#define DSET_NO_MEMORY (-5)
#define DSET_BAD_FILE (-12)
#define DSET_ERROR (-99)

// Version of the sets the engine makes: 3.0.0.
#define DSET_VERSION 0x30000u

// Longest texts the image takes.
#define DSET_MAX_DESCRIPTION 512
#define DSET_MAX_COMMENTS 512
#define DSET_MAX_INSTRUMENT 256
#define DSET_MAX_USERNAME 256
#define DSET_MAX_ATTRIBUTE 512

// Characters of the datetime (the field holds one more for the terminator).
#define DSET_DATETIME_LENGTH 19

// dataType
enum { DSET_TYPE_MEAS = 0, DSET_TYPE_GOAL = 1, DSET_TYPE_SIM = 2, DSET_TYPE_RGB = 3,
       DSET_TYPE_MGD = 4, DSET_TYPE_MAX = 6 };
// dataStyle
enum { DSET_STYLE_UNCAL = 0, DSET_STYLE_VERIFY = 1, DSET_STYLE_SET = 2, DSET_STYLE_BETR = 3,
       DSET_STYLE_DEFG = 4, DSET_STYLE_FAST = 5, DSET_STYLE_GLOBAL = 6, DSET_STYLE_MAIN = 7,
       DSET_STYLE_S4X4 = 8, DSET_STYLE_RASTEREDIT = 9, DSET_STYLE_MGD = 10,
       DSET_STYLE_XGAM = 11, DSET_STYLE_MAX = 11 };
// sourceSpace
enum { DSET_SRC_CMYK = 0, DSET_SRC_RGB = 1, DSET_SRC_CMY = 2, DSET_SRC_CMYKcm = 3,
       DSET_SRC_CMYKOG = 4, DSET_SRC_K = 5, DSET_SRC_RASTEREDIT = 6, DSET_SRC_CMYKOV = 7,
       DSET_SRC_MAX = 7 };
// measSpace
enum { DSET_MEAS_DENS_T_1 = 0, DSET_MEAS_DENS_T_4 = 1, DSET_MEAS_DENS_A_1 = 2,
       DSET_MEAS_DENS_A_4 = 3, DSET_MEAS_CIEXYZ = 4, DSET_MEAS_CIELAB = 5, DSET_MEAS_RGB = 6,
       DSET_MEAS_VISCALLIMITS = 7, DSET_MEAS_VISCALGRAY = 8, DSET_MEAS_VISCALALL = 9,
       DSET_MEAS_PERCPERC = 10, DSET_MEAS_MAX = 11 };
// measScale
enum { DSET_SCALE_INVALID = 0, DSET_SCALE_RELATIVE = 1, DSET_SCALE_ABSOLUTE = 2,
       DSET_SCALE_MAX = 2 };
// splineMethod
enum { DSET_SPLINE_NONE = 0, DSET_SPLINE_KVT_1 = 1, DSET_SPLINE_PSHOP = 2, DSET_SPLINE_MAX = 2 };

// One calibration data set. Every array is followed by its element count;
// a count of 0 goes with a NULL pointer. Texts are zero-terminated, NULL
// when absent. Every pointer owns its block (C heap).
typedef struct dset {
    uint32_t version;                 // major << 16 | minor << 8 | patch
    char datetime[DSET_DATETIME_LENGTH + 1];  // YYYYMMDDhhmmss + 5 chars
    int32_t dataType;
    char *description;
    int32_t dataStyle;
    char *comments;
    char *instrument;
    int32_t sourceSpace;
    int32_t measSpace;
    int32_t measScale;
    float whitePoint[3];              // X, Y, Z with Y = 100
    char **attributes;                // "key=value", each at most 512 chars
    uint32_t attributes_dimension_1_size;
    char *username;
    int32_t numRepeats;
    int32_t numSetsPerRepeat;
    float *origmax;
    uint32_t origmax_dimension_1_size;
    float *currentmax;
    uint32_t currentmax_dimension_1_size;
    int32_t *numSamplesPerSet;        // repeat-major
    uint32_t numSamplesPerSet_dimension_1_size;
    int32_t numSourceComponents;
    int32_t numMeasComponents;
    float *data;
    uint32_t data_dimension_1_size;
    int32_t *numCusSplinePointsPerSet;
    uint32_t numCusSplinePointsPerSet_dimension_1_size;
    int32_t splineMethod;
    float *cusSplinePoints;           // (x, y) pairs, curves one after another
    uint32_t cusSplinePoints_dimension_1_size;  // floats (twice the points)
    uint8_t *privateData;
    uint32_t privateData_dimension_1_size;
    uint8_t *reserved;
    uint32_t reserved_dimension_1_size;
} dset;

// Companion of a set, stored ahead of it in the image.
typedef struct dsetinfo {
    int32_t lockStatus;
    int32_t approx;
} dsetinfo;

// ---------------------------------------------------------------------------
// The record in memory.

// A new empty set: 0; -1 for a NULL address; -5 out of memory.
int DSET_create(dset **out);
// Frees every owned block and the record: 0; -1 for NULL; -99 when
// emptying failed.
int DSET_destroy(dset *set);
// The empty state, freeing nothing: 0, or -99 for NULL.
int dset_init(dset *set);
// Frees every owned block, then dset_init: 0, or -99 for NULL.
int dset_free(dset *set);
// 0 valid, -1 invalid, -99 NULL. Never changes the set. Besides the counts,
// every maximum (origmax, currentmax) and every sample value must be finite.
int dset_check(const dset *set);
// Deep copy into an empty destination (its old blocks are not freed):
// 0; -99 when either is NULL; -5 out of memory (the destination is then
// emptied).
int dset_copy(dset *destination, const dset *source);
// Fills an empty set with the built-in example: 0; -5 out of memory
// (everything allocated freed); -99 NULL.
int dset_fill(dset *set);

// Number of attributes that begin with the prefix (0 for NULL arguments).
int dset_countAttributes(const dset *set, const char *prefix);
// Sets "key=value": the attribute whose key (the text before its first "=")
// equals `key` is replaced, else the text is appended. 0; -99 for NULL
// arguments or out of memory (the set unchanged).
int dset_setAttribute(dset *set, const char *key, const char *value);
// Removes every attribute that begins with the prefix, keeping the order of
// the others: 0 (-99 for NULL arguments).
int dset_removeAttributes(dset *set, const char *prefix);

// The plate (ink) names: 0 with a new array of new names (entries may be
// NULL) and its count; -99 for a NULL argument or out of memory.
int dset_getPlateNames(const dset *set, char ***names, int *count);
// Replaces the "PLATE_" attributes by PLATE_0=names[0] .. : 0, or the
// first failure.
int dset_setPlateNames(dset *set, char *const *names, int count);
// Frees the names and the array, *names = NULL: 0, or -1 without an array.
int dset_freePlateNames(char ***names, int count);
// Rebuilds the custom spline curves in the order of the given ink names:
// 0, or -99 out of memory or NULL (the curves unchanged).
int dset_reorderPlates(dset *set, char *const *names, int count);

// Code names of the text dump (NULL for a code without a name).
const char *dset_dataTypeName(int32_t code);
const char *dset_dataStyleName(int32_t code);
const char *dset_sourceSpaceName(int32_t code);
const char *dset_measSpaceName(int32_t code);
const char *dset_measScaleName(int32_t code);
const char *dset_splineMethodName(int32_t code);

// The unit's log channel, tag "DSET", initial level 1.
BRAIN_LOG_CHANNEL_DECL(dset)

// The unit's debug trace: takes a level, a format and arguments and
// discards them; returns 0.
int dset_Trace(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// The binary image and its files.

// Appends the image without its trailer to the byte array: 0; -1 when a
// text is too long (the array then holds a partial image) or an argument is
// NULL; -99 when the array cannot grow. Does not validate the set.
int dset_create_aligned_buffer(const dset *set, const dsetinfo *info, DArray *array);
// Decodes a whole image (trailer included): 0; -99 for NULL set, info or
// bytes or a size below 16; -12 bad content; -5 out of memory (the set
// emptied); -1 when the decoded set fails dset_check (contents kept).
int dset_memLoad(dset *set, dsetinfo *info, const uint8_t *bytes, uint32_t size,
                 const char *name);
// Reads a whole file and decodes it: dset_memLoad's result, or -99 for NULL
// arguments or an unreadable file.
int dset_fileLoad(dset *set, dsetinfo *info, const char *path);
// Validates, stamps (unless keepTime), encodes and writes a set; sets
// info->lockStatus to 0. A replaced file is written through a temporary file
// and a rename. 0; -99 NULL set or info or a failed write; -1 invalid set or
// a text too long.
int dset_fileSave(dset *set, dsetinfo *info, const char *path, int keepTime);

// Text dumps.
int dset_show(const dset *set);
int dset_printToBuffer(const dset *set, char *buffer, uint32_t capacity);
int dset_toString(const dset *set, char *buffer, uint32_t capacity);
int dset_showInfo(const dsetinfo *info);

#endif
