#ifndef ENGINE_COLOUR_SPECTRAL_TABLES_H
#define ENGINE_COLOUR_SPECTRAL_TABLES_H

// Built-in spectral tables of the colorimetry and densitometry code, all at
// 10 nm steps. Internal to engine/colour.

#define SPEC_D50_FIRST_NM 360
#define SPEC_D50_ROWS 43 /* 360..780 nm */
#define SPEC_OBSERVER_FIRST_NM 360
#define SPEC_OBSERVER_ROWS 48 /* 360..830 nm */
#define SPEC_DENSITY_FIRST_NM 340
#define SPEC_DENSITY_ROWS 44 /* 340..770 nm */

// x̄·S, ȳ·S, z̄·S for the CIE 1931 2° observer under D50, Y = 100 scale.
extern const double kD50Weights[SPEC_D50_ROWS][3];
// CIE 1931 2° colour-matching functions times the 10 nm step width.
extern const double kObserver[SPEC_OBSERVER_ROWS][3];
// Density responses as log10 spectral products (peak 5.000), columns blue,
// green, red, visual; a value of 0 or below stands for weight 0.
extern const double kDensityA[SPEC_DENSITY_ROWS][4];
extern const double kDensityB[SPEC_DENSITY_ROWS][4];

#endif
