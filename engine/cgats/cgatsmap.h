#ifndef ENGINE_CGATS_CGATSMAP_H
#define ENGINE_CGATS_CGATSMAP_H

// Which columns of a parsed data set hold what: device values of each ink
// or primary, spectral samples with their wavelengths, measured XYZ or Lab
// and the sample name; and the two accessors that read a cell as a number
// or as a text.

#include <stdint.h>

#include "engine/cgats/cgats.h"

// Device channel slots of the column map.
enum {
    CGATS_SLOT_RED = 0,  // 0, 1, 2: primaries or additional inks
    CGATS_SLOT_GREEN = 1,
    CGATS_SLOT_BLUE = 2,
    CGATS_SLOT_CYAN = 3,
    CGATS_SLOT_MAGENTA = 4,
    CGATS_SLOT_YELLOW = 5,
    CGATS_SLOT_BLACK = 6,
    CGATS_CHANNEL_SLOTS = 7,
};

// Maps the columns of a data set; every column index is -1 when absent.
// The maps (channels[7], rgb[3], xyz[3], lab[3]) and *sampleName are set to
// -1 first, then filled. Column names:
//   SPECTRAL_ddd / nmddd (last digit 0) spectral sample at ddd nm;
//   SAMPLE_NAME (always), SampleName and SAMPLE_LOC (while none found yet)
//   sample name; XYZ_X/Y/Z; LAB_L/A/B and Lab_L/a/b in either case;
//   CMYK_C/M/Y/K slots 3..6; RGB_R/G/B; "kvt-PC:" + Cyan, Magenta, Yellow,
//   Black, Red, Green, Blue (slots 3..6, 0..2) or any other colorant (moved
//   into free slots among 0..2 at the end). Every other name is ignored.
// Returns
//    0 the data set is usable: slots 3..6 all present, or all three RGB
//      columns, or a sample-name column; and either a spectrum (at least
//      three spectral columns in 10 nm steps without gap or repeat, starting
//      below 780 nm and ending above 340 nm) or all three XYZ or all three
//      Lab columns;
//   -1 it is not usable, an argument is NULL or memory runs out;
//   -2 a device channel or RGB primary occurs twice;
//   -3 there are more additional colorants than free slots.
// With a spectrum, *startNm, *sampleCount and *spectralColumns (columns in
// wavelength order, heap, owned by the caller: free()) describe it;
// otherwise they are -1, 0 and NULL. The data set is not changed.
int cgats_mapFields(const CGATSDataSet *set, int32_t *startNm, int32_t *sampleCount,
                    int32_t **spectralColumns, int32_t channels[CGATS_CHANNEL_SLOTS],
                    int32_t rgb[3], int32_t xyz[3], int32_t lab[3], int32_t *sampleName);

// The cell as a number: a real's or an integer's value; 0 for any other
// type, an empty cell, a row never filled, or a row or column out of range.
double cgats_cellNumber(const CGATSDataSet *set, int32_t row, int32_t column);

// The cell as text: a string cell's text or a word cell's name; NULL
// otherwise (also out of range or in a row never filled). The text belongs
// to the data set or the name table.
const char *cgats_cellText(const CGATSDataSet *set, int32_t row, int32_t column);

// The absolute value of x.
double cgats_abs(double x);

// 1 when a and b differ by less than tolerance, else 0.
int cgats_near(double a, double b, double tolerance);

#endif
