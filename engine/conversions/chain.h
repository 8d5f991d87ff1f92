#ifndef ENGINE_CONVERSIONS_CHAIN_H
#define ENGINE_CONVERSIONS_CHAIN_H

// Chains of profiles and the conversion of one colour through them.
//
// A chain is an ordered list of two or more profiles (or one device link):
// device values of the first profile's colour space go in, device values of
// the last profile's colour space (or of a device link's output space) come
// out. Between profiles the colour is 16-bit Lab in the version 2 encoding.
// Junction j lies between profile j and profile j+1; each junction has an
// intent pair and an option word (the CHAIN_OPT_ bits below).
//
// A chain borrows the tables of its profiles: the profiles must stay open
// while the chain lives. A chain takes no lock and must not be used from
// two threads at once while it is built or freed; evaluation only reads it.
//
// Messages go to the "ICCMULTI" log channel (level 0 at start).

#include <stdint.h>

#include "engine/brain/logchannel.h"
#include "engine/colour/huehex.h"
#include "engine/conversions/absadapt.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/icc.h"

BRAIN_LOG_CHANNEL_DECL(iccMulti)

// Option bits of a junction's option word.
#define CHAIN_OPT_BLACK_SCALE 0x1u         // black-point scaling
#define CHAIN_OPT_PRESERVE_BLACK 0x2u      // neutral inputs leave as black ink only
#define CHAIN_OPT_ADAPT_FULL 0x20u         // clear: adaptation by the whites only
#define CHAIN_OPT_HUE_HEXAGON 0x80u        // hue-hexagon mapping, ink purity
#define CHAIN_OPT_BLACK_SCALE_Y 0x100u     // black scaling: first switch
#define CHAIN_OPT_GAMUT_FIX_BLACKMAP 0x200u // gamut fixing with the black map
#define CHAIN_OPT_BLACK_SCALE_FORCE 0x400u // black scaling: second switch
#define CHAIN_OPT_SOURCE_KVTW 0x800u       // source media white from 'kvtw'
#define CHAIN_OPT_DEST_KVTW 0x1000u        // destination media white from 'kvtw'
#define CHAIN_OPT_GAMUT_FIX_BLEND 0x2000u  // blending of gamut-fixed colours
#define CHAIN_OPT_GAMUT_FIX 0x4000u        // gamut fixing
#define CHAIN_OPT_BLACK_ONLY 0x8000u       // black-only output by lightness
#define CHAIN_OPT_GRAY_BALANCE 0x10000u    // gray balance for any RGB output

// Gamut-fix option bits (icc_parseGamutFixOptions).
#define CHAIN_GAMUT_FIX_AXIS_C 0x1u
#define CHAIN_GAMUT_FIX_AXIS_CM 0x2u
#define CHAIN_GAMUT_FIX_AXIS_M 0x4u
#define CHAIN_GAMUT_FIX_AXIS_MY 0x8u
#define CHAIN_GAMUT_FIX_AXIS_Y 0x10u
#define CHAIN_GAMUT_FIX_AXIS_CY 0x20u
#define CHAIN_GAMUT_FIX_SECONDARY_HUES 0x80000000u

typedef struct ICCGamutFix ICCGamutFix; // per-chain gamut-fix record

// One junction's rendering intents (0 perceptual, 1 relative colorimetric,
// 2 saturation, 3 absolute colorimetric).
typedef struct ICCIntentPair {
    int32_t intentIn;  // profile j, device to PCS
    int32_t intentOut; // profile j+1, PCS to device
} ICCIntentPair;

// A junction callback: sees the PCS colour (16-bit Lab) after the junction's
// own steps; in and out are the same three values.
typedef void (*ICCJunctionFunction)(uint32_t user, uint16_t *pcsIn, uint16_t *pcsOut);

typedef struct ICCJunctionCallback {
    uint32_t user;                // handed to the function
    ICCJunctionFunction function; // NULL: skipped
} ICCJunctionCallback;

// Progress and status of device-link building (owned by the caller).
typedef struct ICCLinkStatus {
    int (*callback)(int percent, uint32_t user); // non-zero asks for a stop
    int32_t cancelled; // set to 1 once a stop was asked
    int32_t base;      // added to every percentage
    int32_t divisor;   // every percentage is divided by it first
    int32_t levels;    // black levels of the gamut fixing
    uint32_t user;     // handed to the callback
} ICCLinkStatus;

// A chain of profiles. Created zero-filled; freed only with
// icc_freeMultiConversion.
typedef struct ICCMultiConversion {
    uint32_t inSpace;               // colour space of the first profile
    uint32_t outSpace;              // colour space of the last (a link: its output space)
    ICCColorConversion **links;     // count records, chain order
    ICCPCSAdaptation *adaptation;   // count-1; filled where an intent is 3
    HueHexagon **hexagons;          // count-1; NULL where a junction has none
    ICCBlackScale *bpc;             // count-1; first word 0 = inactive
    ICCGamutFix *gamutFix;          // or NULL
    ICCJunctionCallback *callbacks; // count-1 entries or NULL; owned by the caller
    uint32_t count;                 // number of profiles
    uint32_t *options;              // count-1 option words (a copy)
    ICCIntentPair *intents;         // count-1 intent pairs as passed (a copy)
    uint16_t inCurveSize;           // always 256
    uint16_t outCurveSize;          // 4096 below 5 output channels, else 256
    uint16_t *inCurves;             // inCurveSize per input channel
    uint16_t *outCurves;            // outCurveSize per output channel
    uint16_t inBlack[16];           // device black of the first profile
    uint16_t outBlack[16];          // device black of the output side
    uint32_t flags;                 // CHAIN_FLAG_ bits
    float compensationAmount;       // black scaling amount, read once at creation
} ICCMultiConversion;

#define CHAIN_FLAG_IN_BLACK 0x1u  // inBlack is known
#define CHAIN_FLAG_OUT_BLACK 0x2u // outBlack is known

// Transform kinds of icc_getMultiConversionKind.
#define CHAIN_KIND_NONE 0
#define CHAIN_KIND_MATRIX_SHAPER 1
#define CHAIN_KIND_GRAY 2
#define CHAIN_KIND_GRID3 3
#define CHAIN_KIND_GRID4 4
#define CHAIN_KIND_LAB 5
#define CHAIN_KIND_CHANNELS 6

// The record one profile contributes to a chain. intentIn / intentOut point
// to intent words that are read and written back (NULL when that direction
// is not needed); optionIn is the option word of the junction after the
// profile, optionOut that of the junction before it. NULL on failure.
// Released with free().
ICCColorConversion *icc_getColorConversionFromProfile(int32_t *intentIn, int32_t *intentOut,
                                                      ICCProfile *profile, uint32_t optionIn,
                                                      uint32_t optionOut);

// Creates a chain. count 1 needs neither pairs nor option words; otherwise
// both (count-1 entries each). The pairs are rewritten with the intents
// actually used. NULL on failure.
ICCMultiConversion *icc_createMultiConversion(ICCProfile *const *profiles, uint32_t count,
                                              ICCIntentPair *intentPairs,
                                              const uint32_t *optionWords);

// The same with one option word for every junction, gamut-fix option
// strings and an optional status record. With CHAIN_OPT_GAMUT_FIX or
// CHAIN_OPT_GAMUT_FIX_BLACKMAP a CMYK-to-CMYK-printer chain gets its
// gamut-fix record (gamutfix.h), reporting progress through status; any
// other chain, or one whose fixing fails or is stopped, is built without
// it. A given status record then has base 67 and divisor 3.
ICCMultiConversion *icc_createMultiConversionWithOptions(const char *const *optionStrings,
                                                         uint32_t stringCount,
                                                         uint32_t optionWord,
                                                         ICCProfile *const *profiles,
                                                         uint32_t count,
                                                         ICCIntentPair *intentPairs,
                                                         ICCLinkStatus *status);

// Sets *bits to 0, then ORs in the bit of every recognised string (case is
// ignored; NULL entries and unknown strings are skipped). -1 when the
// string array or bits is NULL, else 0.
int icc_parseGamutFixOptions(const char *const *strings, uint32_t count, uint32_t *bits);

// Frees the chain and all it owns and sets *chain to NULL. Accepts NULL.
void icc_freeMultiConversion(ICCMultiConversion **chain);

// inSpace / outSpace, or (uint32_t)-1 for NULL.
uint32_t icc_getMultiConversionInputSpace(const ICCMultiConversion *chain);
uint32_t icc_getMultiConversionOutputSpace(const ICCMultiConversion *chain);

// Copy one value per channel of the input (output) space when known: 0;
// else -1. out must hold that many values (at most 16).
int icc_getMultiConversionInputBlack(const ICCMultiConversion *chain, uint16_t *out);
int icc_getMultiConversionOutputBlack(const ICCMultiConversion *chain, uint16_t *out);

// CHAIN_KIND_ value; 0 for NULL or an unsupported input space.
int icc_getMultiConversionKind(const ICCMultiConversion *chain);

// 1 when the spaces of the chain follow on from each other, else 0.
int icc_isValidMultiConversion(const ICCMultiConversion *chain);

// 1 when every junction joins matrix/TRC conversions on both sides.
int icc_isMatrixShaperChain(const ICCMultiConversion *chain);

// n samples per channel of the chain's input (output) curves into out
// (channels x n values, channel after channel). 0; -1 for a NULL argument,
// a channel count that does not match, n below 2, or a table that cannot be
// read.
int icc_getMultiConversionInputCurves(const ICCMultiConversion *chain, int channels,
                                      uint16_t *out, int n);
int icc_getMultiConversionOutputCurves(const ICCMultiConversion *chain, int channels,
                                       uint16_t *out, int n);

// Grid points of a table sampled from the chain; -1 when fromFirstTable is
// set and the first profile has no forward conversion.
int icc_chooseGridPoints(int requested, const ICCMultiConversion *chain, int fromFirstTable);

// Converts one colour: device values of the input space in, of the output
// space out (16 bits each, at most 16 channels). The curve flags say
// whether the chain's input and output curves are applied here. pcsOut,
// when not NULL, receives the 16-bit Lab at each junction (the last one
// stays). 0; -1 when chain, src or dst is NULL.
int icc_evalMultiConversion(const ICCMultiConversion *chain, const uint16_t *src, uint16_t *dst,
                            int applyInputCurves, int applyOutputCurves, uint16_t *pcsOut);

// Scales the pair so that the larger becomes 65535, keeping the ratio.
void icc_normalizeInkPair(uint16_t *a, uint16_t *b);

#endif
