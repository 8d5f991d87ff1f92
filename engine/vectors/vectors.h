#ifndef ENGINE_VECTORS_VECTORS_H
#define ENGINE_VECTORS_VECTORS_H

// Numeric vector library: zero-filled vectors with allocation counters,
// element-wise arithmetic, sums and norms, order statistics, linear
// interpolation of sampled functions, rescaling, finite differences,
// symmetric FIR filtering and natural cubic splines in single precision.
//
// A vector is a pointer to its first element with its count passed beside
// it. Vectors from the allocators have one spare element after the count,
// all elements zero. Result codes: 0 success, 2 a count out of range
// ("<routine>: vector size error\n" at level 1), 3 scaleip found no range,
// 4 a filter with an even number of taps, 1 monotoneip refused its input.

#include <stdint.h>

#include "engine/brain/logchannel.h"

typedef double fpcreal;
typedef int32_t fpcint;
typedef char fpchar;

BRAIN_LOG_CHANNEL_DECL(vec)

// Allocation.
fpcreal *fgetmem(int n);
fpcint *igetmem(int n);
fpchar *getmem(int n);
short freemem(void *v);

// Element-wise and reductions on double vectors.
short add(fpcreal *out, const fpcreal *a, const fpcreal *b, int n);
short sub(fpcreal *out, const fpcreal *a, const fpcreal *b, int n);
short mul(fpcreal *out, const fpcreal *a, const fpcreal *b, int n);
short mulcip(fpcreal *v, fpcreal k, int n);
short fabsvip(fpcreal *v, int n);
short gen(fpcreal *v, fpcreal value, int n);
short ffcopyv(fpcreal *out, const fpcreal *in, int n);
short flip(fpcreal *out, const fpcreal *in, int n);
short flipip(fpcreal *v, int n);
short flipcompip(fpcreal *v, int n);
short sum(fpcreal *out, const fpcreal *v, int n);
short norm2(fpcreal *out, const fpcreal *v, int n);
short cumsum(fpcreal *out, const fpcreal *in, int n);
short integ(fpcreal *out, const fpcreal *in, fpcreal x0, int n);
short diff(fpcreal *out, const fpcreal *in, int n);
short diff5(fpcreal *out, const fpcreal *in, int n);
short equal(const fpcreal *a, const fpcreal *b, int n);
short maxmin(fpcreal *outMax, fpcreal *outMin, const fpcreal *v, int n);
short maxind(fpcreal *outMax, fpcint *outIndex, const fpcreal *v, int n);
short ordstatip(fpcreal *out, fpcreal *v, int n, int k);
short ordstat(fpcreal *out, const fpcreal *v, int n, int k);
short roundv(fpcint *out, const fpcreal *v, int n);
short linspace(fpcreal *v, fpcreal a, fpcreal b, int n);
short scaleip(fpcreal *v, int n, fpcreal lo, fpcreal hi);
short monotoneip(const fpcreal *x, fpcreal *y, int n, fpcreal k);

// Search and interpolation of sampled functions (x ascending or descending).
short bsearchv(const fpcreal *v, int n, fpcreal x, int *outIndex);
short vec_locate(const fpcreal *v, int n, fpcreal x, int *outIndex);
fpcreal interp1(const fpcreal *x, const fpcreal *y, int n, fpcreal xq, int extrapolate);
short lininterp(const fpcreal *x, const fpcreal *y, int n, const fpcreal *xq, fpcreal *yq,
                int m, int extrapolate);

// Logging of vectors through the "VEC" channel.
short PrintVec(int level, const fpcreal *v, int n);
short printv(const fpcreal *v, int n, const char *label, int onePerLine);
short printvn(const fpcreal *v, int n, const char *label, int perLine);

// Symmetric FIR filters: reflected ends (ffconvvrf) or zero ends (ffconvv).
short ffconvvrf(fpcreal *out, const fpcreal *in, int n, const fpcreal *taps, int t,
                int normalise);
short ffconvv(fpcreal *out, const fpcreal *in, int n, const fpcreal *taps, int t,
              int normalise);
short smooth256(unsigned char *table, int count);

// Natural cubic splines in single precision.
void splinecoeffs(int n, const float *x, const float *y, float *diag, float *h, float *s,
                  float *rhs);
float splineinterp(int n, const float *x, const float *y, const float *h, const float *s,
                   float xq);
// Arrays of these two are indexed from 1 to n.
short splineslopes(const float *x, const float *y, int n, float slope1, float slopen,
                   float *s);
short splineinterp1(const float *x, const float *y, const float *s, int n, float xq,
                    float *out);
float splinecubic(float t);

#endif
