#ifndef ENGINE_CGATS_CGATSPATCHES_H
#define ENGINE_CGATS_CGATSPATCHES_H

// Measured patches of a parsed measurement file: device values per channel
// slot, XYZ under the user's illuminant, densities and spectrum, one record
// per usable row. Also the built-in chart tables that give the CMYK values of
// a chart's patches by name.

#include <stdint.h>

#include "engine/cgats/cgats.h"

#define CGATS_PATCH_SLOTS 7
#define CGATS_PATCH_SPECTRUM 50

// Colour models of a patch set.
enum {
    CGATS_MODEL_RGB_DISPLAY = 2,  // device values 0..255 in slots 0..2
    CGATS_MODEL_RGB_PRINTER = 3,  // 255 - RGB in slots 3..5
    CGATS_MODEL_CMYK = 4,         // percent in slots 3..6
    CGATS_MODEL_CMYK1 = 5,        // CMYK with one, two or three more inks in 0..2
    CGATS_MODEL_CMYK2 = 6,
    CGATS_MODEL_CMYK3 = 7,
};

struct PatchRecord {
    double device[CGATS_PATCH_SLOTS];      // absent slots 0; whole numbers
    double XYZ[3];                         // Y of the perfect white 1.0
    double density[CGATS_PATCH_SLOTS];
    double spectrum[CGATS_PATCH_SPECTRUM]; // reflectance 0..1, 10 nm steps
    int32_t spectralStart;                 // nm
    int32_t spectralCount;                 // 0 without a spectrum
};

struct PatchData {
    char *channelNames[CGATS_PATCH_SLOTS]; // heap copies; NULL = slot absent
    int32_t model;
    int32_t count;
    PatchRecord *patches;                  // count records, heap
};

// The patches of every usable data set of the file, or NULL (NULL file, no
// memory, no usable data set or patch, a chart name that is missing or not
// in the chart table chosen, or additional inks that cannot be ordered by
// hue). Rows never filled and rows with an empty cell in a column the data
// set's mapping uses are passed over. white: the illuminant the XYZ are
// wanted under (Y = 1); a component of 0 or less keeps them relative to D50.
// densityFilter with a data set's instrumentFlag selects density filter set
// B; squareRoot takes the square root of every reflectance sample; merge
// averages patches with equal device values into one (sorted by device
// values). The only change made to the file: a data set whose values were
// adapted to D50 gets D50 as its white, so one file must not be analysed on
// two threads at once.
PatchData *cgats_analysePatches(CGATSFile *file, int densityFilter, int squareRoot, int merge,
                                const double white[3]);

// Frees *data with its names and patches and sets *data to NULL.
void cgats_freePatchData(PatchData **data);

// Chart tables: CMYK percent by patch name, sorted byte-wise by name.
struct CGATSChartEntry {
    char name[5];
    uint8_t cmyk[4];
};
#define CGATS_ECI2002_COUNT 1485
extern const CGATSChartEntry cgats_eci2002Chart[CGATS_ECI2002_COUNT];
extern const CGATSChartEntry *const cgats_it873Chart;
extern const int32_t cgats_it873ChartCount;

// The entry of that exact name in a sorted table, or NULL.
const CGATSChartEntry *cgats_findChartEntry(const CGATSChartEntry *table, int32_t count,
                                            const char *name);

// A chart name of two to four characters in the four-character key form of
// the IT8.7/3 table ("A1" -> "0A01", "1A2" -> " 1A2"); 0, or -1 when the
// name's length is outside 2..4.
int cgats_it873Key(const char *name, char key[5]);

#endif
