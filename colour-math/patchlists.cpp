// The fixed patch lists of the patch-set statistics, by ink percentages
// (cyan, magenta, yellow, black). Only the rows below are known so far; both
// lists are incomplete, so the statistics over them are not computed until
// the missing rows are added here (the walk over them is in summary.cpp).
#include "colour-math/patchsets.h"

namespace colourmath {

namespace {

// 269 rows in full (226 of them distinct). Known: its first seven rows and
// its last five.
constexpr InkPercent kL269[] = {
    {0, 0, 0, 0},      {0, 10, 0, 0},     {0, 20, 0, 0},    {0, 40, 0, 0},    {0, 70, 0, 0},
    {0, 100, 0, 0},    {10, 0, 0, 0},
    // ... rows 8 to 264 missing ...
    {0, 70, 100, 80},  {0, 100, 100, 80}, {40, 0, 100, 80}, {70, 0, 100, 80}, {100, 0, 100, 80},
};

// 226 rows in full (223 distinct; the last three are paper). Known: its
// first eight rows and its last seven.
constexpr InkPercent kL226[] = {
    {0, 0, 0, 0},    {0, 10, 0, 0},    {0, 20, 0, 0},     {0, 30, 0, 0}, {0, 40, 0, 0},
    {0, 70, 0, 0},   {0, 100, 0, 0},   {10, 0, 0, 0},
    // ... rows 9 to 219 missing ...
    {0, 0, 3, 0},    {100, 0, 0, 70},  {0, 100, 0, 70},   {0, 100, 100, 70},
    {0, 0, 0, 0},    {0, 0, 0, 0},     {0, 0, 0, 0},
};

} // namespace

PatchList patchListL269()
{
    return {kL269, sizeof kL269 / sizeof kL269[0], 269};
}

PatchList patchListL226()
{
    return {kL226, sizeof kL226 / sizeof kL226[0], 226};
}

} // namespace colourmath
