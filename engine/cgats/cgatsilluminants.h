#ifndef ENGINE_CGATS_CGATSILLUMINANTS_H
#define ENGINE_CGATS_CGATSILLUMINANTS_H

// The measurement illuminants the engine knows by name: white point and
// spectral power distribution (10 nm steps), with which colorimetry is
// recomputed from measured spectra for the illuminant the user chose; and
// the white of a data set, chosen from the illuminant text of a
// measurement file's header.

#include <stdint.h>

// One built-in illuminant. whiteY is 1.0 in every entry.
struct CGATSIlluminant {
    double whiteX, whiteY, whiteZ;
    const double *spd;   // relative spectral power at 10 nm steps
    int32_t firstNm;     // wavelength of spd[0]
    int32_t count;       // number of values in spd
    const char *name;
};

#define CGATS_ILLUMINANT_COUNT 17

// The table, in this order: "F2", "F3", "F11", "F12", "D65", "A", "D55",
// "D75", "E", "storelight", "mdaylight", "homelight", "C", "GTI Daylight",
// "GTI Storelight", "GTI Homelight", "B". Constant data, complete before
// the program starts; safe to read from any thread.
extern const CGATSIlluminant cgats_illuminants[CGATS_ILLUMINANT_COUNT];

// Index of the entry whose white differs from (x, y, z) by less than 0.001
// in each of X, Y and Z; the last such entry when several do; -1 when none.
// The entry "F3" carries the white 0.9504 / 1.0875, so a lookup with that
// white selects the F3 distribution.
int cgats_findIlluminant(double x, double y, double z);

// The white of a data set (Y = 1) and its emissive flag, from the illuminant
// text of the header (the value of ILLUMINANT, else of MEASUREMENT_SOURCE;
// NULL when there is neither, which gives D50 and emissive 0):
//   - emissive is 1 when the text contains "Mode=Emissive";
//   - the token starts after "Illumination=" when the text contains it,
//     else at the start of the text, and runs over the printable ASCII
//     characters 0x21..0x7E;
//   - "A", "B", "C", "E", "F2", "F7", "D50", "D55", "D65", "D75", "F11"
//     select their white; a token of four or five characters whose third and
//     fourth are digits and whose first two are "50", "55", "65" or "75" (a
//     colour temperature such as 5000K or 6500) selects D50, D55, D65 or
//     D75; every other token, and an empty one, selects D50 (so D93 -> D50).
// white and emissive may be NULL.
void cgats_illuminantWhite(const char *text, float white[3], int32_t *emissive);

#endif
