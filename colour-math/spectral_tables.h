// Built-in illuminant, observer and density tables of the spectral
// integration (generated into spectral_tables.cpp by tables/gen_tables.py).
#pragma once

namespace colourmath {

// An evenly spaced table from `first` to `last` nm.
struct BuiltinTable {
  int count;
  double first;
  double last;
  const double* values;
};

// Relative spectral power distributions, 5 nm.
extern const BuiltinTable kIllumA;    // 300-830 nm, 100 at 560 nm
extern const BuiltinTable kIllumC;    // 320-780 nm
extern const BuiltinTable kIllumD50;  // 300-830 nm, two decimals
extern const BuiltinTable kIllumD65;  // 300-830 nm
extern const BuiltinTable kIllumF5;   // 300-830 nm, 0 outside 380-780
extern const BuiltinTable kIllumF8;
extern const BuiltinTable kIllumF10;

// x-bar, y-bar, z-bar.
extern const BuiltinTable kCie1931[3];  // 2 degree, 360-830 nm, 5 nm
extern const BuiltinTable kCie1964[3];  // 10 degree, 360-830 nm, 5 nm
extern const BuiltinTable kJuddVos[3];  // 380-825 nm, 5 nm

// log10 spectral products of status A, M, T, E at 380..730 nm / 10 nm,
// columns red, green, blue filter; 0 where the standard has no value.
extern const double kStatusDensityLog[4][36][3];

// CIE 1931 y-bar at 380..730 nm / 10 nm.
extern const double kVisualWeights[36];

}  // namespace colourmath
