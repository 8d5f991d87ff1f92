// The built-in patch sets of the target files: one table per set, in file
// order, and the rounding used to turn percentages into 8-bit values.
#pragma once

#include <wx/string.h>

namespace norvane {

// One patch of a set. `name` is a short label or "" and is never written to a
// target file; `used` only serves the ordering of the RGB set.
struct TargetPatch
{
    int id = 0;
    const char *name = "";
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // C, M, Y, K or R, G, B, 0
    int used = 0;
};

enum class TargetPatchSet
{
    None,
    Calibration,   // 136 patches, stored 0..255 per ink
    Patches46,     // the sets below in percent
    Patches234,
    IT873,         // 928
    ECI2002Visual, // 1485
    ECI2002Random, // 1485
    IT874Visual,   // 1617
    IT874Random,   // 1617
    Rgb918,        // R, G, B
    Patches4028,
};

struct TargetPatchTable
{
    const TargetPatch *rows = nullptr;
    int count = 0;
};

// The set a layout text selects: "Calibration page" exactly, else the first
// (in the order 46, 234, 928, 1485 random, 1485, 1617 random, 1617, 918,
// 4028) whose translated number text the layout text contains, with "46"
// tested on its own so that a later match wins over it. None when no test
// matches.
TargetPatchSet SelectTargetPatchSet(const wxString &layoutText);

// The rows of a set (None: no rows). Each table is built on first use, once
// per process and safely from any thread, and only read afterwards.
TargetPatchTable GetTargetPatchTable(TargetPatchSet set);

// The RGB set: 918 records, ids 0 to 917, values in percent. Builds the
// process-wide table on the first call and returns it.
const TargetPatch *BuildRgbTargetPatches();

// Computes the RGB set's order into `out` (918 records) without touching the
// process-wide table.
void OrderRgbTargetPatches(TargetPatch *out);

// The neighbour test of the RGB ordering: whether candidate (a, b, c) differs
// enough from the previous patch (d, e, f) at relaxation level g.
bool IsDistinctNeighbour(float a, float b, float c, float d, float e, float f, int g);

// Exchanges the records at positions a and b of `table` and gives each of the
// two positions its own index as id again.
void SwapRgbTargetPatches(TargetPatch *table, int a, int b);

// Nearest integer with an exact half going down for positive x (127.5 -> 127,
// 127.6 -> 128, 78.5000026 -> 79): x + 0.5 truncated when the distance from
// x up to its ceiling, in double precision, is below 0.5, else x truncated.
int RoundHalfDown(double x);

} // namespace norvane
