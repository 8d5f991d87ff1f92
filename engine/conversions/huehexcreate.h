#ifndef ENGINE_CONVERSIONS_HUEHEXCREATE_H
#define ENGINE_CONVERSIONS_HUEHEXCREATE_H

// Creation of hue hexagons (engine/colour/huehex.h) from two CMYK profiles.
//
// Each corner is the profile's device-to-PCS table (ICC_GetProfileConversion
// with option word 0) evaluated on the corner's ink mix, in Lab against D50.
// The creators return a new record (freed with icc_FreeHueHexagon), or NULL
// when a profile is NULL or not CMYK, a corner cannot be evaluated (no
// usable device-to-PCS table), either hexagon fails icc_CheckHueHexagon, or
// memory runs out. Nothing is logged. The profiles may be closed once the
// record exists.

#include <stdint.h>

#include "engine/colour/huehex.h"
#include "engine/icc/icc.h"

// Destination blue copied from the source blue; flags 0.
HueHexagon *icc_CreateHueHexagon(ICCProfile *source, ICCProfile *destination, int intent);

// Destination blue, green and red hue-matched to the source ones along the
// destination's two-ink edges; flags ICC_HUEHEX_SECONDARY_HUES.
HueHexagon *icc_CreateHueHexagonMatched(ICCProfile *source, ICCProfile *destination,
                                        int intent);

// With bit 31 set: what icc_CreateHueHexagonMatched gives (flags
// 0x80000000). Otherwise destination corner k is copied from the source for
// every set bit k of 0..5, and the record's flags are the argument.
HueHexagon *icc_CreateHueHexagonEx(ICCProfile *source, ICCProfile *destination, int intent,
                                   uint32_t flags);

// ---------------------------------------------------------------------------
// The steps of the creators (open for tests).

// Four ink amounts (0..1, clamped) to float XYZ (D50 white Y = 1) through
// the profile's device-to-PCS table for the intent. Intent 3 scales by the
// media white ('wtpt', negative components as 0) over D50; without a usable
// 'wtpt' it is relative. 0; -1 when no conversion is found (xyz untouched);
// -3 when it has no lut8, lut16 or 'mAB ' table (xyz untouched); another
// non-zero status of the table evaluator (xyz written, not scaled).
int icc_DeviceToXYZ(ICCProfile *profile, const float device[4], int intent, float xyz[3]);

// The eight corners of a profile in corner order, Lab against D50. Returns
// 0, or the first non-zero status of icc_DeviceToXYZ (a corner that could
// not be evaluated is then set to the PCS white (100, 0, 0)).
int icc_GetHueHexagonCorners(ICCProfile *profile, int intent,
                             float corners[ICC_HUEHEX_CORNERS][3]);

// The colour on the edges ink i = 100 % / ink j 100 %..0 % and ink j = 100
// % / ink i 100 %..0 % (256 steps each, the other inks 0) whose appearance
// hue (a, b of the appearance model) lies nearest to the target's. Inks are
// 0 cyan, 1 magenta, 2 yellow, 3 black. Result in Lab against D50.
void icc_MatchSecondaryHue(ICCProfile *profile, int intent, int inkI, int inkJ,
                           const float target[3], float out[3]);

// Replaces the blue, green and red destination corners by the destination
// profile's colours that match the hues of the source corners.
void icc_MatchHexagonSecondaries(ICCProfile *destination, int intent,
                                 const float sourceCorners[ICC_HUEHEX_CORNERS][3],
                                 float destinationCorners[ICC_HUEHEX_CORNERS][3]);

#endif
