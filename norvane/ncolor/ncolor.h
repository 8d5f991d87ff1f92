#pragma once

// N-colour link profile builder: from one CGATS/IT8 measurement file of a
// printer with C, M, Y, K and up to three extra inks (red, green, blue,
// chosen by a 3-bit ink code) it fits an ink model and writes a
// CMYK-to-N-colour device link and an N-colour-to-XYZ profile.
//
// The functions work on one set of module-level tables: one build at a
// time, not re-entrant.

#include <stdint.h>

#include <string>

#include "engine/brain/logchannel.h"
#include "engine/icc/icc.h"
#include "norvane/ncolor/ncolorspectrum.h"

// Results of ncolorCreateLinkProfiles.
enum {
  kNColorOk = 0,
  kNColorMissingArgument = -1,   // measurement, link or N-colour path null
  kNColorEmptyArgument = -2,     // one of them empty
  kNColorBadFile = -3,           // unreadable or malformed measurement file, one that lacks a
                                 // patch of the chart of its TARGET_ID, one with an ink value
                                 // outside 0..100 %, or one with an ink that does not print
                                 // (named on the "NCOLOR" log)
  kNColorBadRange = -4,          // grid points, ink code or steps out of range (steps: on the log)
  kNColorNoMemory = -5,          // an allocation failed
  kNColorProfileNotWritten = -6, // a profile was not built, serialised or written: no file written
  kNColorDumpNotWritten = -7     // both profiles written, but not the dump "NinkTables.txt"
};

// The builder's log (tag "NCOLOR", initial level 1): why a file was refused.
BRAIN_LOG_CHANNEL_DECL(ncolor)

// The one build entry. pairRed/pairGreen/pairBlue: four doubles each (or
// null) for the magenta-yellow-red, yellow-cyan-green and cyan-magenta-blue
// pairs; a null vector counts as zeros, and with all three null the pair
// tables are built without parameters. defaultBreaks in 0..7 selects the
// built-in break tables. The file must hold every patch of the chart that
// its TARGET_ID describes (found by their ink values; repeats are
// averaged); a patch at a ramp, mix or extra-ink level that chart does not
// have is left out. The dump is written to parameterFolder +
// "NinkTables.txt" (none for a null folder). Each file is written whole
// beside its target first; the files are put in place only when both
// profiles are written, so that a build that does not answer 0 or -7 leaves
// none of its files and the files at its paths as they were.
int32_t ncolorCreateLinkProfiles(const char *measurementPath, int32_t gridPoints,
                                 int32_t reserved, const char *linkProfilePath,
                                 const char *nColorProfilePath, int32_t defaultBreaks,
                                 const char *parameterFolder, const double *pairRed,
                                 const double *pairGreen, const double *pairBlue);

// ---------------------------------------------------------------------------
// Readers. Values and rows are allocated with malloc; the caller frees them.
// A file "cannot be opened" when it is missing or unreadable, is not a
// regular file (a named pipe, a device or a folder is refused without
// waiting) or is longer than 256 MiB; a file with a NUL byte is not a text
// measurement file.

// Values of the n keywords `names` (null where absent). Number of keyword
// occurrences found, or -1 (missing argument, n <= 0, file cannot be opened,
// a NUL byte, first line neither "IT8..." nor "CGATS.17...").
int ncolorReadCgatsKeywords(const char *path, const char *const *names, char **values, int n);
// Rows of columnCount doubles (set count rows, zero-filled) into *rows.
// Rows read; 0 for a file not of this kind (one with a NUL byte too), an
// incomplete header or a field count that disagrees with the data format
// (before or after it; named on the "NCOLOR" log); -1 when it cannot be
// opened or an argument is missing.
int ncolorReadCgatsData(const char *path, int columnCount, const char *const *columnNames,
                        double **rows);
// Up to n numbers, one per line. Count read, or -1 (missing argument, file
// cannot be opened, a NUL byte).
int ncolorReadParameterFile(const char *path, double *values, int n);

// The 85 column names of a measured row.
const char *const *ncolorColumnNames();
constexpr int kNColorColumns = 85;

// ---------------------------------------------------------------------------
// Build steps over the module state. ncolorPrepare sets up a build by hand
// (what the entry does before reading rows); ncolorRelease frees every table.

// False for a grid outside 2..255, an ink code outside 0..7 or steps
// outside 10..setCount.
bool ncolorPrepare(int gridPoints, int inkCode, int steps, int setCount);
void ncolorRelease();
void ncolorImportMeasurements(const double *rows);
int ncolorAddRampSample(const double sample[6], double *table, int capacity);
void ncolorSortMeasurements();
void ncolorDeriveBreakTables();
void ncolorUseBuiltinBreakTables();
// mode 0..6 (0 to 2 geometric, 3 to 6 from the measurements; 6 with null
// parameters runs as 5); parameters: twelve doubles (blue, red, green pair);
// passes > 1 smooths with a box of radius passes / 2; dumpPath may be null.
// The dump replaces the file at dumpPath only when written whole; false when
// it could not be written (the tables are built all the same).
bool ncolorBuildInkTables(int mode, const double *parameters, int passes, const char *dumpPath);
// The text of the dump of the ink tables built last, as ncolorBuildInkTables writes it.
std::string ncolorInkTablesDump();
double ncolorSolveCoverage(double target, double r, double P, double Q, double R, double n,
                           double *predicted);
// Link table of gridPoints^4 nodes x ink count values, new[]-allocated (the
// caller deletes it), or null.
uint16_t *ncolorBuildLinkLut(int passes);
ICCProfile *ncolorBuildLinkProfile(const uint16_t *linkTable, int gridPoints);
ICCProfile *ncolorBuildNColorProfile();
ICCProfile *ncolorBuildInverseLinkProfile(const uint16_t *table, int gridPoints);

// Module state, read-only views for the inverse model and tests.
int ncolorGridPoints();
int ncolorInkCode();
int ncolorInkCount();
int ncolorSteps();
// Ramp table t (0..21; see ncolorstate.h) with ncolorSteps() entries of 6.
const double *ncolorRampTable(int t);
const double *ncolorPaperEntry();
// 128 x 3 XYZ; -1 in X marks an unset corner.
const double *ncolorCube();
// Pair k (0 C-M, 1 M-Y, 2 Y-C): 5 rows of (a, b, t).
const double *ncolorBreakTable(int k);
// Pair k: N x N entries of (A, B, E), entry (j, i) at (j * N + i) * 3.
const double *ncolorPairTable(int k);
double ncolorNFactor(int k);
const double *ncolorImportedInks();  // 7 per patch
const double *ncolorImportedXYZ();   // 3 per patch
const double *ncolorImportedLab();   // 3 per patch
int ncolorSetCount();

// ---------------------------------------------------------------------------
// Inverse ink model.

constexpr int kNColorContourPoints = 256;
struct NColorContour {
  int count = 0;
  double points[kNColorContourPoints][6];
};
// contours: N contours (one per level).
int ncolorTraceContours(const double *pairTable, NColorContour *contours);
// curves: N levels x 4 x 256 values.
int ncolorPackContours(const NColorContour *contours, uint16_t *curves);
int ncolorBuildInverseGrid(const uint16_t *curves, uint16_t *inverseGrid,
                           const double *pairTable, uint16_t *errorGrid);
void ncolorLookupPairTable(const double *pairTable, int n, double a, double b, double *outA,
                           double *outB, double *outE);
void ncolorInterpolateInverseGrid(const uint16_t *grid, int n, double a, double b, double e,
                                  double *out1, double *out2);
// Find along the second (B) or first (A) input of a 3-D grid the value at
// which that output meets the target; *result is the grid's other output there.
void ncolorSearchInverseB(const uint16_t *grid, int n, double a, double b, double e,
                          double *result, double target);
void ncolorSearchInverseA(const uint16_t *grid, int n, double a, double b, double e,
                          double target, double *result);
// Builds the inverse grids of the three pairs from the current pair tables
// (0 or -1); ncolorInverseLookup and ncolorFitAToBLut use them.
int ncolorPrepareInverse();
double ncolorInverseLookup(const double *amounts, double cmyk[4]);
// new[]-allocated inverse table (4 per node) and error table, or null.
uint16_t *ncolorFitAToBLut(int points, uint16_t **errorTable);
int ncolorPredictXYZ(const double *inks, int inkCount, const double *primaries, double n,
                     double xyz[3]);
int ncolorInvert3x3(const double m[9], double inverse[9]);
// Grey replacement through the C-M, M-Y and Y-C pair tables: first and
// second are the pair's amounts, third the third process ink; amounts holds
// the seven inks (C, M, Y, K, red, green, blue), updated in place.
void ncolorGrayReplaceCM(double first, double second, double third, double *amounts);
void ncolorGrayReplaceMY(double first, double second, double third, double *amounts);
void ncolorGrayReplaceYC(double first, double second, double third, double *amounts);
