#ifndef ENGINE_COLOUR_APPEARANCE_H
#define ENGINE_COLOUR_APPEARANCE_H

// The engine's colour appearance model: CIECAM97s structure (hue
// quadrature, post-adaptation, chroma formula) with a linear von Kries
// adaptation in the CMCCAT2000 cone space, the CMCCAT2000 degree of
// adaptation, lightness exponent c * (0.85 + sqrt(n)), an achromatic signal
// of 0 for black and saturation sqrt(M / Q). The 16-bit and float wrappers
// express the correlates as a Lab-like triple (J, C cos h, C sin h) under the
// engine's fixed viewing conditions.

#include <stdint.h>

typedef struct CamViewingConditions {
    double FR, FG, FB;             // adaptation factors of the cone responses
    double invFR, invFG, invFB;
    double c, Nc;                  // surround impact and chromatic induction
    double nExp;                   // 0.67 * n
    double chromaFactor;           // 0.01^(0.67 n) * (1.64 - 0.29^n)
    double Nbb, invNbb;            // Nbb = Ncb
    double chromaScale;            // Nbb * Nc * 50000 / 13
    double cz, invCz;              // lightness exponent c * (0.85 + sqrt(n))
    double FL100, invFL100;        // FL / 100 and 100 / FL
    double Aw;                     // achromatic signal of the white
    double brightness;             // 0.01^0.67 * (1.24 / c) * (Aw + 3)^0.9
    double invBrightness;          // c / (1.24 * (Aw + 3)^0.9)
    double FL015, invFL015;        // FL^0.15 and its reciprocal
} CamViewingConditions;

// D = -1 computes the degree of adaptation from F and LA; Yb = -1 takes
// n = 0.2. The white is on the 0..100 scale.
void cam_SetViewingConditions(double c, double Nc, double F, double LA, double D, double Xw,
                              double Yw, double Zw, double Yb, CamViewingConditions *vc);

// Every output pointer may be NULL; the work stops once nothing further is
// asked for. XYZ on the 0..100 scale.
void cam_Forward(const CamViewingConditions *vc, double X, double Y, double Z, double *a,
                 double *b, double *h, double *e, double *H, double *J, double *Q, double *s,
                 double *C, double *M);

// lightnessKind: 0 J, 1 Q. chromaKind: 0 s, 1 C, 2 M, 3 a and b.
// hueKind: 0 h, 1 H, 2 a and b (only with chromaKind 3, which then passes
// a in v2 and b in v3). Unsupported kinds give X = Y = Z = 0.
void cam_Inverse(const CamViewingConditions *vc, int lightnessKind, int chromaKind, int hueKind,
                 double v1, double v2, double v3, double *X, double *Y, double *Z);

double cam_DeltaE(double J1, double C1, double h1, double J2, double C2, double h2, double wJ,
                  double wC, double wH);

void cam_ForwardWithConditions(double c, double Nc, double F, double LA, double D, double Xw,
                               double Yw, double Zw, double Yb, double X, double Y, double Z,
                               double *a, double *b, double *h, double *e, double *H, double *J,
                               double *Q, double *s, double *C, double *M);
void cam_InverseWithConditions(double c, double Nc, double F, double LA, double D, double Xw,
                               double Yw, double Zw, double Yb, int lightnessKind, int chromaKind,
                               int hueKind, double v1, double v2, double v3, double *X, double *Y,
                               double *Z);

// Wrappers with the engine's fixed conditions (c 0.59, Nc 0.95, F 0.9,
// LA 22.2, D computed, n 0.2) and the given white.
void icc_XYZToCamJab(const float xyz[3], const float white[3], float jab[3]);
void icc_CamJabToXYZ(const float jab[3], const float white[3], float xyz[3]);
void icc_XYZ16ToCamJab16(const uint16_t xyz[3], const uint16_t white[3], uint16_t jab[3]);
void icc_CamJab16ToXYZ16(const uint16_t jab[3], const uint16_t white[3], uint16_t xyz[3]);
// 16384 * dE^2 on the model's difference, lightness weighted 2 when the
// flag is set.
uint32_t icc_CamDeltaE16(const uint16_t jab1[3], const uint16_t jab2[3], int lightness);

#endif
