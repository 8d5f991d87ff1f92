#ifndef ENGINE_CALIB_CALCURVES_H
#define ENGINE_CALIB_CALCURVES_H

// Calibration measurement records and transfer curves.
//
// A MeasData record holds, per ink and repeat, a measured curve (device
// value against response, usually density). The unit checks records,
// averages their repeats, turns each curve into a smooth, strictly rising
// curve sampled at fixed device values, and builds from a measurement and a
// goal the transfer curves that bring the device to the goal.
//
// Status codes (16-bit): 0 success, 1 a smoothing or monotonicity failure,
// 2 a size error, 3 a flat vector, 7 a NULL record or no memory, 21 a
// negative maximum goal, 22 a curve that does not rise, 23 a value that is
// not a finite number, -1 a count mismatch or a record too small for the set.

#include <stdint.h>

#include "engine/brain/logchannel.h"
#include "engine/calib/dset.h"
#include "engine/vectors/vectors.h"

#define MEAS_MAX_INKS 7
#define MEAS_MAX_PAIRS 21

#define CAL_OK 0
#define CAL_SMOOTH_FAILED 1
#define CAL_SIZE_ERROR 2
#define CAL_FLAT 3
#define CAL_NO_MEMORY 7
#define CAL_BAD_CURVE 8
#define CAL_NEGATIVE_GOAL 21
#define CAL_NOT_RISING 22
#define CAL_NOT_FINITE 23

// The smallest density that an ink which prints puts on the paper: how far
// its ramp rises from its lowest to its highest reading. A working ink
// prints well over half a density unit (a weak yellow about 0.7 D status
// T), while the ramp of an empty cartridge or a missing toner measures as
// paper with a noise of a few hundredths: a ramp below this is taken for a
// missing ink.
#define CAL_MIN_DENSITY_RANGE 0.1
// The most that readings of paper spread. On a ramp of 5 patches or more
// one stray reading (a misread patch anywhere in the ramp, or the paper
// patch read below paper) can make paper rise past CAL_MIN_DENSITY_RANGE,
// so the ramp must rise without its highest and its lowest reading as
// well: by more than this, and on a longer ramp, whose end steps are
// shorter, by at least what an ink of CAL_MIN_DENSITY_RANGE rises between
// its second and its last but one patch when its density rises twice as
// steeply over the two end steps as over the whole ramp. So a weak ink
// prints on a ramp of any length (one of 0.12 D whose density rises
// steeply at first rises 0.045 D over the middle three of 5 patches),
// paper with one stray reading never does, nor on a long ramp an ink too
// weak to print.
#define CAL_PAPER_NOISE 0.03
#define CAL_MISMATCH (-1)

// One measured curve of one ink and repeat.
typedef struct XYMPair {
    int32_t count;   // 0 when empty, -1 after freeing
    double ymax;     // -1 when unset
    fpcreal *x;
    fpcreal *y;
} XYMPair;

typedef struct MeasData {
    int16_t vers;
    char date[9];    // MMDDYYYY
    char time[7];    // hhmmss
    int16_t instr;
    int16_t meastype;
    int16_t white;
    int16_t goaltype;   // 1 relative, anything else absolute
    int16_t ncomp;
    double maxgoals[MEAS_MAX_INKS];   // -1 when unset
    int16_t nreps;
    XYMPair data[MEAS_MAX_PAIRS];     // pair r * ncomp + k: repeat r of ink k
} MeasData;

typedef struct XYPair {
    int32_t count;
    fpcreal *x;
    fpcreal *y;
} XYPair;

typedef struct TransCurve {
    int16_t ncomp;
    XYPair data[MEAS_MAX_INKS];
} TransCurve;

// A float curve table: `count` curves of `entries` floats, one after another.
typedef struct CurveTableSpec {
    int8_t count;
    int32_t entries;
} CurveTableSpec;

// Instrument codes.
#define INSTR_CODE_CPR_AC1 33
#define INSTR_CODE_CPR_AC2 34
#define INSTR_CODE_CPR_CC1 35
#define INSTR_CODE_CPR_CC2 36
#define INSTR_CODE_FWA 81
#define INSTR_CODE_DSET 17

// Records.
short InitMeasHeader(MeasData *record, int vers, int instr, int meastype, int white,
                     int goaltype, int ncomp, int nreps);
short InitMeasData(MeasData *record, int vers, int instr, int meastype, int white,
                   int goaltype, int ncomp, int nreps);
short FreeMeasData(MeasData *record);
short InitXYMPair(XYMPair *pair);
short FreeXYMPair(XYMPair *pair);
short SetMeasDataVec(MeasData *record, const fpcreal *x, const fpcreal *y, int n, int k,
                     int normalise);

short InitTransCurve(TransCurve *curve, int ncomp);
short InitXYPair(XYPair *pair);
short SetTransCurveVec(TransCurve *curve, const fpcreal *x, const fpcreal *y, int n, int k);
short FreeXYPair(XYPair *pair);
short FreeTransCurve(TransCurve *curve);

short TransCurveToTable(float *table, const TransCurve *curve, const CurveTableSpec *shape);
short TransCurveToTable4(float *table, const TransCurve *curve, const CurveTableSpec *shape);
short TransCurveFromTable(const float *table, const CurveTableSpec *shape, TransCurve *curve);

// Processing.
// 0, or the first failure: 7 NULL; 2 a record or pair of a bad size; for
// each of the first ncomp inks 21 a negative maximum goal, 23 one that is
// not finite; for each pair 23 a sample that is not finite, 22 a pair whose
// last x or y is not above its first.
short CheckMeasData(const MeasData *record);
short AveMeasip(MeasData *record);
short smooth3ip(const fpcreal *x, fpcreal *y, int n);
short pav(fpcreal *xpav, fpcreal *ypav, const fpcreal *x, fpcreal *y, int n, int *m);
short ProcessMeas(MeasData *record, const fpcreal *xout, int num, int filter);
short RescaleDensities(int n, fpcreal *values, double dmax, double goalmax);
short MakeDMaxRelative(MeasData *record);
short GetMaxVals(double *max, double *min, int caltype, const double *maxvals, double stmax,
                 double stmin, int k, const MeasData *goal);
short MakeTransfer(TransCurve *curve, double lowval, double highval, int num, MeasData *s0,
                   MeasData *st, const double *maxvals, int caltype, int filter);
// Calibration curves from a measurement and a goal set into the table: 0,
// or -1 on any failure, the table then unchanged. Besides every failure of
// the steps (CheckMeasData refuses samples and maxima that are not finite),
// a density measurement (measSpace 0-3) in which an ink's ramp rises less
// than CAL_MIN_DENSITY_RANGE, or only by a stray reading at either end
// (CAL_PAPER_NOISE), is refused as a missing ink, named on the unit's log.
int CreateTransfer(const dset *measurement, const dset *goal, float *table, void *unused,
                   const CurveTableSpec *shape);

// Data sets.
int dset_toMeasData(MeasData *record, const dset *set);
int dset_mptr2dset(dset *set, const MeasData *record, const char *instrument,
                   const char *user, char *const *attributes, int count, int n);

// Date and time: "MMDDYYYY", "hhmmss" and the 19-byte datetime of a set.
short cm_GetDate(char *buffer);
short cm_GetTime(char *buffer);
short cm_formatDT(char *out, const char *date, const char *time);

// The unit's log channel (tag "KRM", initial level 1) and its silent trace.
int cm_GetLogLevel(void);
void cm_SetLogLevel(int level);
int cm_LogPrint(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
int cm_Trace(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

short PrintXYMPair(const XYMPair *pair, const char *label);
short PrintMeasData(const MeasData *record, const char *label);
short PrintXYPair(const XYPair *pair, const char *label);
short PrintTransCurve(const TransCurve *curve, const char *label);

#endif
