#ifndef ENGINE_CONVERSIONS_GRAYLMAP_H
#define ENGINE_CONVERSIONS_GRAYLMAP_H

// The L* of a profile's gray or black ramp in 256 steps.
//
// Step i stands for the device value v = i * 257: the neutral ramp (v, v, v)
// of a three-channel table, black alone (K = 65535 - v, the other channels
// 0) of a four- or five-channel table, or the tone curves of a matrix/TRC or
// gray profile. The map runs from the dark end at step 0 to the light end at
// step 255, as Lab16 L* (L* 100 is 65280).
//
// Messages go to the "ICC" log channel at level 1.

#include <stdint.h>

#include "engine/icc/icc.h"

// Entries of a gray L* map.
#define ICC_GRAY_LMAP_SIZE 256

// Fills map[0..255] from the profile's device-to-PCS table of the intent
// ('A2B0' for intent 0 and any other, 'A2B1' for 1 and 3, 'A2B2' for 2; no
// fall-back to table 0) or, without that tag, from its matrix/TRC or gray
// curve conversion. With `scaled` set the 'A2B0' table is used whatever the
// intent, and the map is stretched to span 0..65280 (unless it spans that
// already or is flat). count must be 256. 0; -1 for a bad argument or a
// profile that has no usable ramp; the evaluator's result when a table
// evaluation fails.
int icc_generateScaledGrayLMap(ICCProfile *profile, int intent, int scaled, uint16_t *map,
                               int count);

#endif
