#ifndef ENGINE_COLOUR_GAMUT_H
#define ENGINE_COLOUR_GAMUT_H

// Gamut boundary services.

// Chroma and hue angle (degrees, 0 <= h < 360, 0 for a = b = 0) of a float
// Lab colour; L* is not used. Either output may be NULL.
void gamut_labToLCh(float L, float a, float b, float *chroma, float *hue);

#endif
