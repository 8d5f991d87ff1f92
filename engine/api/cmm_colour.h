#pragma once

// Single colours through profiles and device links, named colours, and the
// colour operations callers need around them.
//
// Device values are floats 0..1, one per channel of the profile's colour
// space (values outside 0..1 count as 0 or 1). XYZ values are floats with
// the white at Y = 1 and the PCS white D50 = (0.9642, 1.0, 0.8249); Lab
// values have L* 0..100. Rendering intents: 0 perceptual, 1 media-relative
// colorimetric, 2 saturation, 3 absolute colorimetric.
//
// Status: 0 on success; -1 for a NULL handle or pointer, a profile without
// a usable conversion, a missing or unusable 'kTRC' of a gray profile, a
// name not found or a device link without a usable 'A2B0'; -2 for a colour
// space without a known channel count; -3 for a conversion that has none of
// the tables the operation evaluates. On every failure the output is left
// as it was.
//
// A conversion never changes the profile: the PCS-to-device tables that
// CMM_XYZToDevice prepares for extrapolation are private to the engine, so a
// later save writes what the caller had. A handle is used by one thread at
// a time.

#include <stdint.h>

#include "engine/icc/icc.h"

// Device values to PCS XYZ. Intent 3 gives absolute colorimetry from the
// media white ('wtpt'; for RGB profiles an invertible 'chad' takes
// precedence). A PDF-based Lab profile takes its input as Lab (L* at least
// 0, a* and b* held to the profile's ranges) against its own white.
int CMM_DeviceToXYZ(ICCProfile *profile, int intent, const float *device, float xyz[3]);

// PCS XYZ to device values, the reverse of CMM_DeviceToXYZ. With intent 3
// (not for gray profiles) the caller's XYZ is changed into the
// media-relative XYZ that was converted; for a PDF-based Lab profile it is
// changed into the XYZ adapted to the profile's white, and the output is
// Lab. The XYZ is changed only when the output is written.
int CMM_XYZToDevice(ICCProfile *profile, int intent, float xyz[3], float *device);

// One colour through a device link ('link' class, 'A2B0' of type lut8,
// lut16 or lutAtoB). Input and output follow the link's input and output
// spaces: XYZ and Lab as floats, other spaces as 0..1 per channel. in and
// out may be the same array. 0 or -1.
int CMM_ApplyDeviceLink(ICCProfile *link, const float *in, float *out);

// Named-colour profiles (class 'nmcl' with an 'ncl2' tag). A full colour
// name is a prefix, a root name and a suffix; the prefixes are the 'ncl2'
// prefix and every different one of the private 'kvtx' extension, the
// suffixes likewise.
int CMM_GetNamedColorCount(ICCProfile *profile);       // 0 when not a named-colour profile
int CMM_GetNamedColorPrefixCount(ICCProfile *profile); // 0 on error
int CMM_GetNamedColorSuffixCount(ICCProfile *profile); // 0 on error

// prefix, colour and suffix are counted from 1; 0 leaves that part out
// (colour 0: prefix and suffix alone). A new text (free() it), or NULL for
// a number beyond its list or any other failure.
char *CMM_GetNamedColorName(ICCProfile *profile, int prefix, int colour, int suffix);

// The PCS XYZ of the colour of that full name (intent 3 scales it by the
// media white). 0 or -1.
int CMM_LookupNamedColorPCS(ICCProfile *profile, int intent, const char *name, float xyz[3]);
int cmm_lookupNamedColorPCS(ICCProfile *profile, int intent, const char *name, float xyz[3]);

// The device values of the colour of that full name; the profile's channel
// count must equal the colours' device coordinates. `unused` is not read.
int CMM_LookupNamedColorDevice(ICCProfile *profile, int unused, const char *name,
                               float *device);

// CIE 1976 L*a*b* against D50 or a given white. The pointers are not
// checked. Always 0.
int CMM_XYZToLab(const float xyz[3], float lab[3]);
int CMM_LabToXYZ(const float lab[3], float xyz[3]);
int CMM_XYZToLabWhite(const float xyz[3], const float white[3], float lab[3]);
int CMM_LabToXYZWhite(const float lab[3], const float white[3], float xyz[3]);

// Reflectance samples at 10 nm steps from `start` nm: XYZ under D50 (a
// perfect reflector has Y = 100), or four densities (red, green, blue,
// visual; filterSet 0 the first filter set, any other value the second).
// 0 or -1; the output is written only on success.
int CMM_SpectrumToXYZ(const float *samples, int start, int count, float xyz[3]);
int CMM_SpectrumToDensity(const float *samples, int start, int count, float density[4],
                          int filterSet);

// Chromatic adaptation from one white to another with the engine's default
// method; negative results become 0. -1, with the output unwritten, for
// NULL pointers, a negative count or whites that give no adaptation matrix
// (a white with a zero cone response, such as (0, 0, 0)).
int CMM_AdaptXYZ(const float srcWhite[3], const float dstWhite[3], const float xyz[3],
                 float out[3]);
int CMM_AdaptXYZArray(const float srcWhite[3], const float dstWhite[3], const float *xyz,
                      float *out, int count);

// D50 (0.9642, 1.0, 0.8249). 0, or -1 for NULL.
int CMM_GetD50White(float xyz[3]);

// weight x first + (1 - weight) x second in appearance-model lightness and
// chroma coordinates, as Lab against D50. second NULL is white (100, 0, 0).
// -1 for NULL first or out, or a weight outside 0..1 (or not a number).
int CMM_BlendColorsCAM(const float first[3], const float *second, float weight, float out[3]);

// Inverts a 3x3 matrix (row by row) in place. -1, matrix unchanged, when
// its determinant is 0 as a float or not finite.
int cmm_invertMatrix3x3(float matrix[9]);
