#ifndef ENGINE_COLOUR_GAMUTBOUND_H
#define ENGINE_COLOUR_GAMUTBOUND_H

// Gamut boundary of a device: for each whole degree of hue the outline of
// the gamut in the (L*, C*) half-plane of that hue, built from the six faces
// of a 16 x 16 x 16 grid of device colours. A boundary answers containment,
// boundary chroma, cusp and mapping questions. All colours are floats in
// CIELAB units (the same functions serve CAM J, a, b encoded alike).
//
// Boundaries are created once (gamut_createBoundary, gamut_mergeBoundaries),
// then only read: lookups and mappings may run on one boundary from several
// threads at once. Construction, merging and freeing need exclusive access.

#include <stdint.h>

#include "engine/brain/logchannel.h"
#include "engine/colour/gamut.h"

// Log channel "GAMUT", initial level 0: gamut_GetLogLevel, gamut_SetLogLevel,
// gamut_LogPrint.
BRAIN_LOG_CHANNEL_DECL(gamut)

enum { GAMUT_HUE_COUNT = 360, GAMUT_MAX_HUE_POINTS = 1024, GAMUT_MAX_MERGE = 256 };

// One point of a hue row.
struct GamutPoint {
    float lightness;   // L*
    float chroma;      // C*
    float blackLevel;  // 0..1: black level of the boundary it came from
};

// One hue row: points by lightness descending (first lightest). Chroma rises
// strictly to the cusp and falls strictly after it. Below the last point the
// outline continues as the floor segment to (blackLightness, 0).
struct GamutHueEntry {
    int32_t pointCount;
    GamutPoint *points;  // owned
    int32_t cuspIndex;   // point of greatest chroma; -1 when the row has none
};

struct GamutBoundary {
    GamutHueEntry hues[GAMUT_HUE_COUNT];  // row h: hue angle h degrees
    float blackLightness;                 // where the floor meets the L* axis
    float darkestPoint[3];                // L*, a*, b*; (99.9999, 0, 0) if none
};

// Weights of squared lightness, chroma and hue differences, and the hue
// weight that applies at hue 100 degrees. A NULL record means (1, 1, 1, 1).
struct GamutMapWeights {
    float wL;
    float wC;
    float wH;
    float wY;
};

// Mapping methods of gamut_mapColor.
enum {
    GAMUT_MAP_NONE = 0,            // containment test only
    GAMUT_MAP_CLIP_CHROMA = 1,     // keep L* and hue, chroma to the boundary
    GAMUT_MAP_CUSP_PROJECTION = 2, // towards a focal point on the L* axis
    GAMUT_MAP_CLOSEST_FREE_HUE = 3,// closest point, hue free to change
    GAMUT_MAP_CLOSEST_MIXED = 4,   // 3 at or above the cusp L*, else 2
    GAMUT_MAP_CLOSEST_SAME_HUE = 5, // closest point in the colour's own hue
    // Or-ed into a method: the same result, with the hue window of method 3
    // searched row by row without skipping any (slower; checks the bounded
    // search).
    GAMUT_MAP_PLAIN_SCAN = 0x100
};

// Progress callback of gamut_mergeBoundaries: called after each hue row with
// (hue index, input count, user data); a nonzero return stops the merge and
// becomes its result.
typedef int (*GamutMergeCallback)(int hue, int count, void *userData);

// Builds a boundary from 4096 nodes of three unsigned 16-bit v2 PCS Lab values
// (L* = v / 652.8, a*, b* = (v - 32768) / 256); node (i, j, k) is element
// 256 i + 16 j + k. blackLevel / 65535 is stored in every point. *out must
// hold NULL. Returns 0 and stores the boundary, or -1 with *out left NULL.
int gamut_createBoundary(const uint16_t *grid, uint16_t blackLevel,
                         GamutBoundary **out);

// Frees the rows and the record. NULL is accepted.
void gamut_freeBoundary(GamutBoundary *boundary);

// Union of n (1..256) boundaries; NULL entries are skipped. *out must hold
// NULL and is set only on success. Returns 0, -1 (bad count or out pointer,
// no memory, a hue without points in any input) or the callback's nonzero
// value. callback may be NULL.
int gamut_mergeBoundaries(const GamutBoundary *const *boundaries, int n,
                          GamutBoundary **out, GamutMergeCallback callback,
                          void *userData);

// gamut_mergeBoundaries with the hue rows shared among up to `threads`
// threads (the calling thread and helpers): the same boundary for any
// number. The callback is then called on whichever thread merged the row,
// possibly on two at once, and not in hue order.
int gamut_mergeBoundariesShared(const GamutBoundary *const *boundaries, int n,
                                GamutBoundary **out, GamutMergeCallback callback,
                                void *userData, int threads);

// Containment and mapping of lab (L*, a*, b*; changed in place). Returns 1
// when the colour is inside (or boundary is NULL) and unchanged, 0 when it
// was outside and has been moved by the method (method 0 moves nothing).
// weights may be NULL.
int gamut_mapColor(const GamutBoundary *boundary, float *lab, int method,
                   const GamutMapWeights *weights);

// Boundary chroma at a hue (0 <= hue < 360) and lightness, interpolated
// between the two neighbouring rows. Returns 1 when found, else 0 with
// chroma and level 0. Either output may be NULL; the level is 16-bit.
int gamut_saturationAt(const GamutBoundary *boundary, float hue, float L,
                       float *chroma, uint16_t *blackLevel);

// Cusp lightness and chroma at any hue, interpolated between rows. Returns 0
// when the boundary is NULL, else nonzero.
int gamut_cuspAt(const GamutBoundary *boundary, float hue, float *L, float *C);

// One of the constant weight records: index 0..3 with flag 1 or another
// flag; any other index gives (1, 1, 1, 1).
const GamutMapWeights *gamut_getMapWeights(unsigned index, int flag);

// Moves a colour given by its lightness, chroma and hue onto the boundary
// surface by the method (2 cusp projection, 3 closest with free hue, 4 mixed,
// 5 and others closest in the own hue). lab holds the colour on entry and
// receives the result.
void gamut_mapToBoundary(const GamutMapWeights *weights,
                         const GamutBoundary *boundary, float L, float C,
                         float h, int method, float *lab);

// Lowest and highest black level (as 257 k) of the n per-level boundaries
// whose gamut contains lab (not changed), with fallbacks through the union
// boundary (may be NULL) and the nearest level. Either output may be NULL.
void gamut_blackRange(const GamutBoundary *unionBoundary,
                      const GamutBoundary *const *levels, int n,
                      const float *lab, const GamutMapWeights *weights,
                      uint16_t *lowest, uint16_t *highest);

// A summary of the n per-level boundaries of gamut_blackRange, hue row by
// hue row with the levels side by side: each row's lightness span, its
// greatest chroma overall and within each of 32 bands of lightness, and each
// level's darkest lightness. It lets the black range pass over the levels
// that cannot hold a colour without reading their rows. Made once for a set
// of levels (which must not change while it is used), then only read; NULL
// when memory is short or the arguments are bad (levels NULL, n outside
// 1..256).
struct GamutLevelIndex;
GamutLevelIndex *gamut_createLevelIndex(const GamutBoundary *const *levels, int n);

// gamut_createLevelIndex with the hue rows shared among up to `threads`
// threads (the calling thread and helpers): the same index for any number.
GamutLevelIndex *gamut_createLevelIndexShared(const GamutBoundary *const *levels, int n,
                                              int threads);

// Frees the index. NULL is accepted.
void gamut_freeLevelIndex(GamutLevelIndex *index);

// gamut_blackRange with an index made from the same levels: the same
// result. A NULL index, or one made for another level count, scans every
// level.
void gamut_blackRangeIndexed(const GamutLevelIndex *index,
                             const GamutBoundary *unionBoundary,
                             const GamutBoundary *const *levels, int n,
                             const float *lab, const GamutMapWeights *weights,
                             uint16_t *lowest, uint16_t *highest);

// a* = C cos h, b* = C sin h (h in degrees); L* is not used.
void gamut_lchToLab(float L, float chroma, float hue, float *a, float *b);

// Per-channel median of the neighbourhood of node (x, y, z) of a grid of
// 16 x 16 x 16 three-byte nodes (x fastest: steps of 3, 48, 768 bytes).
// node points at the node inside the source grid, result receives three
// bytes. Interior: 27 nodes; on one face: the 3 x 3 square in that face; on
// an edge: the node and its two neighbours along the edge; corner: the node.
void gamut_medianFilterNode(int x, int y, int z, const uint8_t *node,
                            uint8_t *result);

#endif
