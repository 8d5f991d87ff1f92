#ifndef ENGINE_CALIB_TONERREDUCTION_H
#define ENGINE_CALIB_TONERREDUCTION_H

// Toner reduction: limits the amount of ink in 8-bit CMYK colours, in place.
//
// Every member takes, in this order: a context, a limit pointer, a sample
// count, `interleaved`, the four buffer pointers (C, M, Y and K planes; for
// interleaved pixels only the first is used), a keep mask and a reversed
// flag, and returns nothing.
//
// Layouts:
//   planar (interleaved = 0)   four byte planes, one byte per sample each;
//   interleaved = n >= 1       32-bit pixels with the bytes C, M, Y, K in
//                              memory order, consecutive samples n pixels
//                              apart;
//   reversed (interleaved)     the pixel bytes are K, Y, M, C instead;
//   keep mask (interleaved)    one byte per channel, bits 0-7 C, 8-15 M,
//                              16-23 Y, 24-31 K (whatever the byte order of
//                              the pixel): set bits keep the old bits of
//                              that channel, the others take the new value.
//                              0 replaces the whole pixel.
//
// Patch_tonerReduction limits the sums of four, three and two inks with
// integer arithmetic alone (limit = {L4, L3, L2} on a scale of 255 per ink,
// NULL for 1020, 765, 510, which limit nothing). The other members work
// through the lookup tables of a TonerContext that the caller fills.

#include <stdint.h>

#include "engine/brain/logchannel.h"

// The five-channel table of Quillar_table5Transform.
typedef struct TonerTable5 {
    const uint8_t *grid;        // output bytes, five per grid entry
    const uint8_t *curves;      // five output curves of 256 bytes, one after another
    int32_t strides[5];         // grid stride of each channel, in bytes
    const int32_t *fractions;   // 5 x 256 fractions of 65536 per channel value
    const int32_t *offsets;     // 5 x 256 grid offsets per channel value
} TonerTable5;

// The table block of the unit.
typedef struct TonerTables {
    uint16_t WC[256], WM[256], WY[256], WK[256];   // amount of an ink value, 0..4095
    uint8_t IC[4096], IM[4096], IY[4096], IK[4096]; // ink value of an amount
    const TonerTable5 *table5;
    uint8_t saverCurve[256];    // active unless its last entry is 255
} TonerTables;

// A toner-reduction context: the caller builds and owns it and fills its
// tables; the unit only reads them.
typedef struct TonerContext {
    uint32_t flags;             // free for the caller
    TonerTables tables;
} TonerContext;

// The context's table block, NULL for a NULL context.
TonerTables *toner_GetTables(TonerContext *context);

typedef void (*TonerReductionFn)(TonerContext *context, const int32_t *limit, int nSamples,
                                 int interleaved, uint8_t *c, uint8_t *m, uint8_t *y,
                                 uint8_t *k, uint32_t keepMask, int reversed);

// Limits (L4, L3, L2); the context is not used.
void Patch_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                          int interleaved, uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                          uint32_t keepMask, int reversed);
// Proportional limit of the total (at least 255); the context is not used.
void Tessarin_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                             int interleaved, uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                             uint32_t keepMask, int reversed);
// Proportional limit of the total amount through the weight and inverse tables.
void Quillar_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                            int interleaved, uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                            uint32_t keepMask, int reversed);
void Quillar_Clear_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                                  int interleaved, uint8_t *c, uint8_t *m, uint8_t *y,
                                  uint8_t *k, uint32_t keepMask, int reversed);
// As Quillar_tonerReduction, then the toner-saver curve on every channel.
void Quillar_TonerSaver_tonerReduction(TonerContext *context, const int32_t *limit,
                                       int nSamples, int interleaved, uint8_t *c, uint8_t *m,
                                       uint8_t *y, uint8_t *k, uint32_t keepMask,
                                       int reversed);
// Only the toner-saver curve; the limit must be given but is not read.
void Quillar_TonerSaver_tonerReductionScaleOnly(TonerContext *context, const int32_t *limit,
                                                int nSamples, int interleaved, uint8_t *c,
                                                uint8_t *m, uint8_t *y, uint8_t *k,
                                                uint32_t keepMask, int reversed);
// Limit with grey-component replacement (K may rise).
void Quillar_GCR_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                                int interleaved, uint8_t *c, uint8_t *m, uint8_t *y,
                                uint8_t *k, uint32_t keepMask, int reversed);
// Five-channel table interpolation of samples of five consecutive bytes.
void Quillar_table5Transform(TonerContext *context, const int32_t *limit, int nSamples,
                             int interleaved, uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                             uint32_t keepMask, int reversed);

// The unit's log channel, tag "TONERREDUCTION", initial level 2.
BRAIN_LOG_CHANNEL_DECL(toner)

#endif
