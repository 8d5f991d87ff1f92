#ifndef ENGINE_POSTSCRIPT_PSBASEDA_H
#define ENGINE_POSTSCRIPT_PSBASEDA_H

// The one-component PostScript colour space of a profile's gray axis: a
// CIEBasedA array whose DecodeLMN procedures look up L*, a* and b* tables
// sampled along that axis and turn them into XYZ relative to D50.
//
// The gray axis is the 'kTRC' tone curve or one-input lut16 of a GRAY
// profile, or the black channel alone (C = M = Y = 0) of a four-input
// AToB table. The array is written to the sink as 8-bit text; numbers are
// formatted the same way whatever the locale.

#include "engine/brain/outsink.h"
#include "engine/icc/icc.h"

// Writes the CIEBasedA array of the profile for the rendering intent (0
// perceptual, 1 relative colorimetric, 2 saturation, 3 absolute
// colorimetric; intent 3 scales a tone curve by the media white's Y and puts
// the media white into BlackPoint). 0 when the array was written; -1 for a
// NULL sink or profile, no usable table or tone curve, or a table of a shape
// or type that cannot be expressed (nothing is written then).
int ICC_WriteCIEBasedA(ICCProfile *profile, int intent, OutSink *sink);

#endif
