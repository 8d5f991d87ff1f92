#pragma once

// 16-bit transforms of the call interface: creation from a chain of
// profiles and the channel counts. CMM_ApplyTransform (cmm_transform.h)
// converts pixels through them; cmm_freeTransform16
// (engine/transform/transform.h) releases them.

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/transform/transform.h"

// A 16-bit transform from a chain of `count` profiles (source first):
// intents holds count - 1 pairs (device-to-PCS intent of profile j,
// PCS-to-device intent of profile j + 1), options count - 1 option words
// (bit 0x4: map the source black exactly to the destination black); a
// single profile needs neither, two or more need both. RGB, 3CLR, XYZ and
// Lab inputs get a 16-node 3-D grid, CMYK and 4CLR inputs an 11-node 4-D
// grid, every other chain (matrix/TRC and gray chains included) the generic
// block. NULL on any failure, with nothing left allocated. The profiles'
// tag caches are filled: a handle must not be used on another thread while
// a transform is created from it.
CMMTransform16 *CMM_CreateMultiProfileTransform16(ICCProfile **profiles, int count,
                                                  const int32_t *intents,
                                                  const uint32_t *options);

// The transform's input and output channel counts; -1 for NULL.
int CMM_GetTransform16InputChannels(const CMMTransform16 *transform);
int CMM_GetTransform16OutputChannels(const CMMTransform16 *transform);
