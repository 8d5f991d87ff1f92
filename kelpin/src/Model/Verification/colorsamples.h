// The 46 CMYK and 46 RGB device colours of the verification pages, taken
// from the engine's patch charts; their expected Lab through an ICC
// profile; and the PostScript probe that records the device CMYK a print
// server's colour management makes of them.
#pragma once

#include <string>

#include <wx/string.h>

#include "engine/chart/chart.h"

namespace kelpin {

constexpr int kSamplePatches = 46;
// Patch sets of the verification pages: the simulation pages (data sets 0,
// 1, 9, 10) and the printer colour-space pages (data sets 2 to 5).
constexpr int kSimulationPatchSet = 9;
constexpr int kPrinterPatchSet = 7;
// First patch of the RGB samples in the simulation patch set.
constexpr int kRgbFirstPatch = 46;

// The chart layout the sample readers take: layout code 1, the patch set,
// colour model 0 (CMYK), job settings 1, page size 1, no custom size, inks
// "Cyan", "Magenta", "Yellow", "Black", ink limits 400/300/200 and the
// given locale name (cut to the record's size).
ChartLayout MakeSampleChartLayout(int patchSet, const std::string &locale);
// The patch set of a data set's page (9 for ids 0, 1, 9, 10, else 7) and
// the first patch of its samples (46 for ids 1 and 10, else 0).
int SamplePatchSetOfDataSet(int dataSetId);
int SampleFirstPatchOfDataSet(int dataSetId);

// Reads 46 patches from `firstPatch` on and stores each one's first four
// channel values divided by 100 (fractions 0..1) in a new buffer of 46 x 4
// floats that the caller releases with delete[]. With `invert`, the first
// three values become 1 minus the value and the fourth 0 (an RGB patch
// taken as CMY without black). Returns 1; 0 when a chart lookup fails
// (*samples is then nullptr).
int CmykSamplesFromChart(int firstPatch, ChartLayout *layout, float **samples, bool invert);
// The same with three values per patch, packed (46 x 3 floats at the start
// of a buffer of 46 x 4). 1, or 0 on a failed lookup.
int RgbSamplesFromChart(int firstPatch, ChartLayout *layout, float **samples);

// Expected Lab (D50) of 46 device colours through a profile, absolute
// colorimetric (for display profiles, whose media white is the PCS white,
// that is media-relative). The colours are `cmykSamples` (46 x 4 values 0..255, in the
// profile's channel order) or, when it is null, the chart patches from
// `firstPatch` on (percentages). Returns 1 with 46 x 3 floats in `labOut`;
// -1 when the profile cannot be opened, 0 when a chart lookup or a
// conversion fails. On failure `labOut` is untouched.
int LabSamplesThroughProfile(const float *cmykSamples, const wxString &profilePath,
                             ChartLayout *layout, float *labOut, int firstPatch);

// Writes the probe program into a new zero-terminated buffer (release it
// with FreeProbeBuffer) and its length into *length: the 46 CMYK samples
// divided by `cmykDivisor`, the 46 RGB samples (three floats each, packed)
// divided by `rgbDivisor`, and the file the interpreter writes its
// 690-byte record to. Numbers always use a decimal point. Returns 0; -1
// without writing for a missing buffer or length pointer or missing
// samples.
int MakePostScriptProbe(char **buffer, const float *cmykSamples, float cmykDivisor,
                        const float *rgbSamples, float rgbDivisor, const char *outputPath,
                        int *length);
// Frees the buffer and clears the pointer; nothing for a null pointer or
// buffer.
void FreeProbeBuffer(char **buffer);

} // namespace kelpin
