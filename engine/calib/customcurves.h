#ifndef ENGINE_CALIB_CUSTOMCURVES_H
#define ENGINE_CALIB_CUSTOMCURVES_H

// Custom curve tables of a data set, density lookup through a data set,
// two more curve filters and the text form of a measurement record. Status
// codes as in calcurves.h; 8 marks a curve or table of an unusable size.

#include <stdio.h>

#include "engine/calib/calcurves.h"
#include "engine/calib/dset.h"

// Every curve i, entry j becomes j / (entries - 1): 0, or -1 for NULL.
short FillWithIdentity(float *table, const CurveTableSpec *shape);
// Samples custom curve c of the set into one curve of shape->entries floats:
// 0; 7 NULL; 8 a table shape, curve count or point count that does not fit; -1 end
// points other than x 0 and 1; 23 a point that is not finite; 22 x values
// that do not rise strictly. The curve is the natural cubic spline through
// the points, clamped to 0..1; when the points only rise (or only fall), a
// segment on which the spline would turn back is the monotone
// (Fritsch-Carlson) cubic through its two points instead, so the curve
// rises (falls) with them.
short CreateCustomCurves(float *curve, int c, const dset *set, const CurveTableSpec *shape);
// Samples the set's custom curves into the rows of the table; rows without
// a curve become identity ramps. The codes of CreateCustomCurves, for the
// first curve that fails; that row and the rows after it are not written.
short CreateCustomCurveTable(float *table, const dset *set, const CurveTableSpec *shape);

// Density of a device value (0..1) of channel 0-3 through the channel's
// custom curve and its measured samples. A NULL set or a channel outside
// 0-3 gives -1.
float dset_computeDensity(const dset *set, int channel, float value);
// The same for n values of one channel: 0; -1 for NULL arguments or a
// channel outside 0-3.
short dset_computeDensities(const dset *set, int channel, int n, const float *values,
                            float *results);

double fivepoly(double a, double b, double c, double d, double e);
short fivepolyip(fpcreal *values, int n);
short variablefilterip(fpcreal *x, fpcreal *y, int n);

// Writes the record as text to an open file; nothing for NULL arguments.
void printmeasfile(const MeasData *record, FILE *file);

#endif
