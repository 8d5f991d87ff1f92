#pragma once

// The engine's call interface: a profile's PostScript colour-space array
// (CSA) and colour rendering dictionary (CRD), written to an open C stream,
// to a file path or to a new memory buffer.
//
// The CSA form follows the profile's colour space: CIEBasedA for 'GRAY';
// CIEBasedABC or CIEBasedDEF for 'RGB ', 'CMY ', 'HSV ', 'HLS ', 'Lab ',
// 'Luv ', 'XYZ ', 'YCbr', 'Yxy ' and '3CLR'; CIEBasedDEFG for 'CMYK' and
// '4CLR'. The colour space argument 'GRAY' forces the gray form (for a
// four-channel profile: its black channel alone); any other value leaves
// the choice to the profile. The CRD comes from the profile's PCS-to-device
// conversion for the intent. All three sinks of one profile, intent and
// form receive the same bytes.
//
// Results: 0 when written; -2 for a colour space without a CSA form; -1 for
// a NULL profile, stream, path or buffer pointer, a file or buffer that
// cannot be made, an empty result or a failing writer. A failing operation
// writes nothing to a stream, hands out no buffer, and leaves no file at a
// path (a file that was there before stays as it was): a file is written
// under a temporary name beside the target and renamed over it only when
// complete.

#include <stdint.h>
#include <stdio.h>

#include "engine/brain/outsink.h"
#include "engine/icc/icc.h"

// The colour space argument that forces the gray (CIEBasedA) form.
#define CMM_CSA_GRAY ICC_SIG('G', 'R', 'A', 'Y')

// The CSA to an open stream, which stays open and is not flushed.
int CMM_WriteCSAToFile(ICCProfile *profile, int intent, uint32_t colorSpace, FILE *stream);
// The CSA to a file at the path (created, or replaced when complete).
int CMM_WriteCSAToPath(ICCProfile *profile, int intent, uint32_t colorSpace, const char *path);
// The CSA as a new buffer (the caller frees it) and, when size is not NULL,
// its length. The text is not zero-terminated.
int CMM_WriteCSAToMemory(ICCProfile *profile, int intent, uint32_t colorSpace,
                         uint8_t **buffer, uint32_t *size);

// The CRD to an open stream, a path or a new buffer, as above.
int CMM_WriteCRDToFile(ICCProfile *profile, int intent, FILE *stream);
int CMM_WriteCRDToPath(ICCProfile *profile, int intent, const char *path);
int CMM_WriteCRDToMemory(ICCProfile *profile, int intent, uint8_t **buffer, uint32_t *size);

// The writers behind the operations above, on an output sink: the CSA of
// the form the colour space argument and the profile choose, and the CRD
// (PCS-to-device conversion with option bits 1). 0, -2 (CSA only) or -1.
int cmm_writeCSA(uint32_t colorSpace, int intent, ICCProfile *profile, OutSink *sink);
int cmm_writeCRD(OutSink *sink, ICCProfile *profile, int intent);
