#ifndef ENGINE_PROFILER_WHITES_H
#define ENGINE_PROFILER_WHITES_H

// The whites the profile builders convert against: the D50 PCS white, and
// the adopted white of the appearance-model conversions (as floats with Y
// 1.0 and as 16-bit values with 32768 = 1.0); and the black of the
// perceptual and saturation tables of version-4 profiles (16-bit XYZ, L*
// 3.14): the device-to-PCS tables map the device's black onto it, the
// PCS-to-device tables map it back onto the device's black.

#include <stdint.h>

#include "engine/colour/colourenc.h"

inline constexpr float prof_whiteD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
inline constexpr uint16_t prof_whiteD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
inline constexpr float prof_camWhite[3] = {0.955478f, 1.0f, 0.785478f};
inline constexpr uint16_t prof_camWhite16[3] = {31309, 32768, 25739};
inline constexpr uint16_t prof_perceptualBlack16[3] = {110, 114, 94};

#endif
