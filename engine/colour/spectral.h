#ifndef ENGINE_COLOUR_SPECTRAL_H
#define ENGINE_COLOUR_SPECTRAL_H

// Spectral colorimetry and densitometry. Spectra are reflectance (0..1) or
// emission samples at 10 nm steps, given as the samples, the wavelength of
// the first sample in nm (a multiple of 10) and the count. A table
// wavelength below the spectrum's range takes the first sample, one beyond
// it the last sample. All functions return 0, or -1 for a missing spectrum
// or output, n <= 0, a start that is not a multiple of 10 nm, or a spectrum
// that ends before the table's first wavelength (360 nm for tristimulus
// values, 340 nm for densities).

// XYZ under D50 (CIE 1931 2°), perfect reflector Y = 99.997.
int spec_SpectrumToXYZ(const double *spectrum, int start, int n, double xyz[3]);

// XYZ with the bare observer (equal-energy illuminant), 360..830 nm, not
// normalised: a perfect reflector gives about (106.84, 106.86, 106.79).
int spec_SpectrumToXYZEqualEnergy(const double *spectrum, int start, int n, double xyz[3]);

// Samples an illuminant onto 360..830 nm (48 values) and scales it so that
// it gives Y = 100 with the observer. A missing illuminant gives zeros.
void spec_NormalizeIlluminant(const double *illuminant, int start, int n, double out[48]);

// XYZ under a caller's illuminant, perfect reflector Y = 100.
int spec_SpectrumToXYZIlluminant(const double *spectrum, int start, int n, double xyz[3],
                                 const double *illuminant, int illuminantStart,
                                 int illuminantCount);

// The names the measurement analysis uses for the last two.
int spec_SpectrumToXYZUnder(const double *spectrum, int start, int n, double xyz[3],
                            const double *illuminant, int illuminantStart, int illuminantCount);
int spec_EmissionToXYZ(const double *spectrum, int start, int n, double xyz[3]);

// Four densities in the order red, green, blue, visual; filterSet 0 takes
// filter set A, any other value set B. Weighted sums are floored at 1e-6.
int spec_SpectrumToDensity(const double *spectrum, int start, int n, double density[4],
                           int filterSet);

// Seven densities: red, green, blue, visual of filter set B, then three
// derived channels peaking at 500, 550 and 590 nm.
int spec_SpectrumToDensity7(const double *spectrum, int start, int n, double density[7]);

#endif
