#ifndef ENGINE_COLOUR_ADAPT_H
#define ENGINE_COLOUR_ADAPT_H

// Von Kries chromatic adaptation in four cone spaces, and the colour
// differences used by the inverse searches and the repeatability report.

#include <stdint.h>

// Adaptation methods, by index.
#define ICC_ADAPT_FAIRCHILD 0
#define ICC_ADAPT_BRADFORD 1
#define ICC_ADAPT_CMCCAT2000 2
#define ICC_ADAPT_CAT02 3
#define ICC_ADAPT_METHOD_COUNT 4

// Index of the method named "Fairchild", "Bradford", "CMCCAT2000" or "CAT02"
// (exact, case-sensitive); NULL or any other name gives 0.
int icc_GetAdaptationMethod(const char *name);

// The 3x3 row-major matrix that maps XYZ seen under srcWhite to XYZ under
// dstWhite (float XYZ whites). 0, or -1 for a NULL pointer, a method outside
// 0..3 or a source white with a zero cone response.
int icc_GetAdaptationMatrix(int method, const float srcWhite[3], const float dstWhite[3],
                            float matrix[9]);
int icc_GetDefaultAdaptationMatrix(const float srcWhite[3], const float dstWhite[3],
                                   float matrix[9]);

// Adapts n float XYZ triples (in and out may be the same array); negative
// results become 0. -1 for a NULL pointer or a method outside 0..3. When no
// matrix can be built the output is left untouched and 0 is returned.
int icc_AdaptXYZArray(int method, const float srcWhite[3], const float dstWhite[3],
                      const float *in, float *out, int n);
int icc_AdaptXYZArrayDefault(const float srcWhite[3], const float dstWhite[3],
                             const float *in, float *out, int n);

// Colour differences of two Lab16 colours on one scale, about 16384 * dE^2;
// 0xFFFFFFFF stands for 2^32 or more (and answers a NULL colour).
#define ICC_DELTAE16_MAX 0xFFFFFFFFu

uint32_t icc_FastDeltaE16Sq(const uint16_t a[3], const uint16_t b[3]);
// As above; a non-zero lightness flag makes lightness count twice.
uint32_t icc_FastDeltaE16SqWeighted(const uint16_t a[3], const uint16_t b[3], int lightness);
// The engine's CIE94 variant (lightness and hue weights 2, chroma weight 1,
// weighting functions from the second colour's chroma).
uint32_t icc_DeltaE94Sq16(const uint16_t a[3], const uint16_t b[3]);
// CMC(2:1) with the first colour as the reference.
uint32_t icc_DeltaECMCSq16(const uint16_t reference[3], const uint16_t sample[3]);

// Polar conversions; the hue is in degrees, 0 <= h < 360. NULL outputs are
// skipped.
void icc_ChToAB(double chroma, double hue, double *a, double *b);
void icc_ABToCh(double a, double b, double *chroma, double *hue);

#endif
