#ifndef ENGINE_COLOUR_HUEHEX_H
#define ENGINE_COLOUR_HUEHEX_H

// The hue hexagon of two CMYK printing conditions: where cyan, blue,
// magenta, red, yellow and green (plus paper and all inks) of a source and a
// destination profile lie in CIELAB, and the mapping that moves a Lab colour
// by the corner shift of the hexagon edge whose hue sector holds it.
//
// Lab colours are float triples (L 0..100, a, b) relative to D50. The
// records are made from profiles by the creators of
// engine/conversions/huehexcreate.h (they need the profile conversions);
// this module holds the record, its check, release and the mapping.
// Nothing here allocates, locks or logs.

#include <stdint.h>

// Corner order of a hexagon record. Corners 0..5 go once around the hue
// circle; edge k joins corner k and corner (k + 1) mod 6.
#define ICC_HUEHEX_CYAN 0    // C M Y K = 1 0 0 0
#define ICC_HUEHEX_BLUE 1    // 1 1 0 0
#define ICC_HUEHEX_MAGENTA 2 // 0 1 0 0
#define ICC_HUEHEX_RED 3     // 0 1 1 0
#define ICC_HUEHEX_YELLOW 4  // 0 0 1 0
#define ICC_HUEHEX_GREEN 5   // 1 0 1 0
#define ICC_HUEHEX_PAPER 6   // 0 0 0 0
#define ICC_HUEHEX_ALLINKS 7 // 1 1 1 1
#define ICC_HUEHEX_CORNERS 8

// Flag bits of a record: bit k (0..5) means destination corner k was copied
// from the source corner; bit 31 means the destination secondaries (blue,
// red, green) were hue-matched to the source ones.
#define ICC_HUEHEX_AXIS_MASK 0x3Fu
#define ICC_HUEHEX_SECONDARY_HUES 0x80000000u

// Allocated with malloc by the creators, released with icc_FreeHueHexagon.
// It owns nothing else and does not change after creation.
typedef struct HueHexagon {
    float source[ICC_HUEHEX_CORNERS][3];      // corners of the source profile
    float destination[ICC_HUEHEX_CORNERS][3]; // corners of the destination profile
    uint32_t flags;                           // how the destination corners were made
} HueHexagon;

// The record's flags word; 0 for NULL.
uint32_t icc_GetHueHexagonFlags(const HueHexagon *hexagon);

// Frees *hexagon (when not NULL) and sets it to NULL; NULL does nothing.
void icc_FreeHueHexagon(HueHexagon **hexagon);

// 0 when a colour's Lab is the PCS white that a failed or empty table
// yields (L >= 100 and |a| < 0.01 and |b| < 0.01), else 1. NULL gives 0.
int icc_LabIsNotWhite(const float lab[3]);

// 1 when the a/b point p lies in the sector from u to v around the origin
// of the a/b plane (points on either bounding line count as inside, the
// origin is inside every sector), else 0. Only a and b of the triples
// (index 1 and 2) are read.
int icc_HueSectorContains(const float u[3], const float v[3], const float p[3]);

// Checks eight corners: blue between cyan and magenta, red between yellow
// and magenta, green between yellow and cyan, and none of the six chromatic
// corners white. 0 valid, 1 invalid, -1 for NULL.
int icc_CheckHueHexagon(const float corners[ICC_HUEHEX_CORNERS][3]);

// The edge k (0..5) whose sector, from source corner k to source corner
// (k + 1) mod 6, holds the colour's a/b; the last such k when several do
// (a neutral colour gets 5). -1 when none does or for NULL arguments.
int icc_FindHueSector(const float lab[3], const float sourceCorners[ICC_HUEHEX_CORNERS][3]);

// Moves a Lab colour by the corner shift of its hue sector, interpolated
// along the edge, scaled by the chroma ratio to the edge (raised to
// chromaExponent below 1) and faded in lightness towards black and white
// (lightnessExponent towards white). The callers pass 3.0 and 2.0. `out`
// may be `in`. A NULL record, a colour in no sector, or degenerate geometry
// (edge point at the a/b origin, division by a zero edge lightness or by a
// white edge) leaves the colour unchanged. NULL in or out does nothing.
void icc_MapLabByHueHexagon(const HueHexagon *hexagon, const float in[3], float out[3],
                            float lightnessExponent, float chromaExponent);

#endif
