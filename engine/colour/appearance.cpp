/*
 * Turns XYZ colours into appearance correlates such as hue, lightness and chroma for given viewing
 * conditions, and back. cam_SetViewingConditions must run first: it condenses surround and white
 * into a structure that cam_Forward and cam_Inverse only read. Forward goes through adapted cone
 * responses and a compressive curve to opponent signals and then the correlates; inverse retraces
 * those stages. The icc_ conversion wrappers scale their units to 0..100, take conditions from a
 * per-thread cache, and swap polar chroma and hue for Cartesian a and b.
 */
#include "engine/colour/appearance.h"

#include <math.h>
#include <string.h>

#include "engine/colour/adapt.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kDegToRad = kPi / 180.0;

// CMCCAT2000 cone matrix (XYZ to cone responses).
const double kCone[3][3] = {
    {0.7982, 0.3389, -0.1371},
    {-0.5918, 1.5512, 0.0406},
    {0.0008, 0.0239, 0.9753},
};
// Cone responses to Hunt-Pointer-Estevez responses, and back.
const double kConeToHpe[3][3] = {
    {0.70351139170316, 0.29036448151215, 0.00613412678469},
    {0.23844783283261, 0.71000388440891, 0.05154828275848},
    {-0.01095376542388, -0.01338935630949, 1.02434312173337},
};
// Inverse of kConeToHpe. cam_Inverse undoes cam_Forward only while this matrix matches kConeToHpe
// and kConeToXYZ matches kCone, so change them in pairs.
const double kHpeToCone[3][3] = {
    {1.65043409784781, -0.67451080339293, 0.02406020120413},
    {-0.55503670950063, 1.63394388381929, -0.07890162395156},
    {0.01039386457639, 0.01414469763745, 0.97546133384752},
};
// Cone responses back to XYZ.
const double kConeToXYZ[3][3] = {
    {1.07645004867864, -0.23766238809256, 0.16121233941392},
    {0.41096432547978, 0.5543418041471, 0.03469387037312},
    {-0.01095376542388, -0.01338935630949, 1.02434312173337},
};

inline void apply(const double m[3][3], double x, double y, double z, double out[3])
{
    out[0] = m[0][0] * x + m[0][1] * y + m[0][2] * z;
    out[1] = m[1][0] * x + m[1][1] * y + m[1][2] * z;
    out[2] = m[2][0] * x + m[2][1] * y + m[2][2] * z;
}

// One segment of the hue quadrature: from hue h1 (eccentricity e1,
// quadrature H1) to hue h2 (eccentricity e2, quadrature H1 + 100).
struct HueSegment {
    double h1, e1, H1, h2, e2;
};

// Neighbouring segments share their end values, which keeps eccentricity and quadrature
// continuous. The last one runs past 360 to 380.14, the first hue one turn later.
const HueSegment kSegments[4] = {
    {20.14, 0.8, 0.0, 90.0, 0.7},
    {90.0, 0.7, 100.0, 164.25, 1.0},
    {164.25, 1.0, 200.0, 237.53, 1.2},
    {237.53, 1.2, 300.0, 380.14, 0.8},
};
// Hues below the first table point continue the last segment from below.
const HueSegment kBelowFirst = {-122.47, 1.2, 300.0, 20.14, 0.8};

const HueSegment &segmentForHue(double h)
{
    // Expects a hue already brought into 0..360. The low entry is the last segment moved down a
    // turn, so hue 10 gets the eccentricity of 370: 1.2 - 0.4 * 132.47 / 142.61, about 0.83.
    if (h < 20.14)
        return kBelowFirst;
    if (h < 90.0)
        return kSegments[0];
    if (h < 164.25)
        return kSegments[1];
    if (h < 237.53)
        return kSegments[2];
    return kSegments[3];
}

const HueSegment &segmentForQuadrature(double H)
{
    if (H < 100.0)
        return kSegments[0];
    if (H < 200.0)
        return kSegments[1];
    if (H < 300.0)
        return kSegments[2];
    return kSegments[3];
}

inline double eccentricity(const HueSegment &s, double h)
{
    // Linear between the ends; h must be counted in the same turn as the segment. Hue 55.07,
    // midway through the first segment, gives 0.75.
    return s.e1 + (s.e2 - s.e1) * (h - s.h1) / (s.h2 - s.h1);
}

inline double postAdapt(double fl100, double x)
{
    // The magnitude is compressed and the sign restored around 1, since a negative base with a
    // fractional power is NaN. x = 0 gives 1, and results stay between -39 and 41.
    double p = pow(fl100 * fabs(x), 0.73);
    double r = 40.0 * p / (p + 2.0);
    return x >= 0.0 ? r + 1.0 : 1.0 - r;
}

inline double undoPostAdapt(double invFl100, double y)
{
    // Solves r = 40p / (p + 2) for p, with r the distance of y from 1. For y = 21 the quotient is
    // 40 / 20 = 2, and postAdapt turns p = 2 into 21 again. Only y between -39 and 41 has a real
    // answer.
    if (y >= 1.0)
        return invFl100 * pow((2.0 * y - 2.0) / (41.0 - y), 1.0 / 0.73);
    return -invFl100 * pow((2.0 - 2.0 * y) / (y + 39.0), 1.0 / 0.73);
}

// The engine's fixed viewing conditions: dim surround.
const double kFixedC = 0.59;
const double kFixedNc = 0.95;
const double kFixedF = 0.9;
const double kFixedLA = 22.2;

// Viewing conditions of the fixed surround for one white (0..100 scale),
// kept per thread for the last white asked for.
const CamViewingConditions &fixedConditions(double xw, double yw, double zw)
{
    // The returned reference is this thread's single slot: a later call with another white
    // overwrites it, so use it before asking again. Alternating between two whites recomputes
    // every time.
    thread_local CamViewingConditions vc;
    thread_local double last[3];
    thread_local bool valid = false;
    if (!valid || last[0] != xw || last[1] != yw || last[2] != zw) {
        cam_SetViewingConditions(kFixedC, kFixedNc, kFixedF, kFixedLA, -1.0, xw, yw, zw, -1.0,
                                 &vc);
        last[0] = xw;
        last[1] = yw;
        last[2] = zw;
        valid = true;
    }
    return vc;
}

inline uint16_t roundClamp(double x, double hi)
{
    double v = x + 0.5;
    // The range tests precede the cast because converting an out-of-range double to an integer is
    // undefined. The negated form also sends NaN to 0.
    if (!(v > 0.0))
        return 0;
    if (v >= hi)
        return (uint16_t)hi;
    return (uint16_t)(int)v;
}

inline uint16_t truncClamp(double x)
{
    if (!(x > 0.0))
        return 0;
    if (x >= 65535.0)
        return 65535;
    return (uint16_t)(int)x;
}

} // namespace

void cam_SetViewingConditions(double c, double Nc, double F, double LA, double D, double Xw,
                              double Yw, double Zw, double Yb, CamViewingConditions *vc)
{
    if (vc == NULL)
        return;
    double w[3];
    apply(kCone, Xw, Yw, Zw, w);

    // The sentinel is matched exactly; other values are used as given, with 0 for no adaptation
    // and 1 for full. The fixed conditions compute about 0.78.
    if (D == -1.0)
        D = F * (0.08 * log10(LA) + 0.76);
    // Multiplied by the white's own response, each factor gives D * Yw + (1 - D) * response, so at
    // D = 1 the white has Yw in all three channels. No cone response of the white may be zero.
    vc->FR = Yw * D / w[0] + 1.0 - D;
    vc->FG = Yw * D / w[1] + 1.0 - D;
    vc->FB = Yw * D / w[2] + 1.0 - D;
    vc->invFR = 1.0 / vc->FR;
    vc->invFG = 1.0 / vc->FG;
    vc->invFB = 1.0 / vc->FB;

    double la5 = 5.0 * LA;
    double k = 1.0 / (la5 + 1.0);
    double k4 = k * k * k * k;
    double FL = 0.2 * k4 * la5 + 0.1 * (1.0 - k4) * (1.0 - k4) * cbrt(la5);

    double n = Yb == -1.0 ? 0.2 : Yb / Yw;
    double Nbb = 0.725 * pow(1.0 / n, 0.2);
    double z = 0.85 + sqrt(n);

    vc->c = c;
    vc->Nc = Nc;
    vc->nExp = 0.67 * n;
    // The power of 0.01 folds the division of J by 100 into the constant, so J itself can be
    // raised to nExp later.
    vc->chromaFactor = pow(0.01, vc->nExp) * (1.64 - pow(0.29, n));
    vc->Nbb = Nbb;
    vc->invNbb = 1.0 / Nbb;
    vc->chromaScale = Nbb * Nc * 50000.0 / 13.0;
    vc->cz = c * z;
    vc->invCz = 1.0 / vc->cz;
    vc->FL100 = FL / 100.0;
    vc->invFL100 = 100.0 / FL;

    double hpe[3];
    apply(kConeToHpe, vc->FR * w[0], vc->FG * w[1], vc->FB * w[2], hpe);
    double ra = postAdapt(vc->FL100, hpe[0]);
    double ga = postAdapt(vc->FL100, hpe[1]);
    double ba = postAdapt(vc->FL100, hpe[2]);
    // The white takes the same path as a colour in cam_Forward, which makes it come out at J =
    // 100. Subtracting 3.05 = 2 + 1 + 1/20 cancels the offset of 1 in each response, so black has
    // signal 0.
    vc->Aw = (2.0 * ra + ga + ba / 20.0 - 3.05) * Nbb;

    double aw09 = pow(vc->Aw + 3.0, 0.9);
    vc->brightness = pow(0.01, 0.67) * (1.24 / c) * aw09;
    // Not the reciprocal of brightness: 0.01^0.67 is left out because cam_Inverse multiplies by
    // 100 after taking the root.
    vc->invBrightness = c / (1.24 * aw09);
    vc->FL015 = pow(FL, 0.15);
    vc->invFL015 = 1.0 / vc->FL015;
}

void cam_Forward(const CamViewingConditions *vc, double X, double Y, double Z, double *a,
                 double *b, double *h, double *e, double *H, double *J, double *Q, double *s,
                 double *C, double *M)
{
    if (vc == NULL)
        return;
    // Saturation, chroma and colourfulness depend on both eccentricity and lightness, so asking
    // for any of them turns on both stages.
    const bool wantHue = h || e || H || s || C || M;
    const bool wantJ = J || Q || s || C || M;
    if (!(a || b || wantHue || wantJ))
        return;

    double cone[3], hpe[3];
    apply(kCone, X, Y, Z, cone);
    apply(kConeToHpe, vc->FR * cone[0], vc->FG * cone[1], vc->FB * cone[2], hpe);
    double ra = postAdapt(vc->FL100, hpe[0]);
    double ga = postAdapt(vc->FL100, hpe[1]);
    double ba = postAdapt(vc->FL100, hpe[2]);

    double ca = ra - 12.0 * ga / 11.0 + ba / 11.0;
    double cb = (ra + ga - 2.0 * ba) / 9.0;
    if (a)
        *a = ca;
    if (b)
        *b = cb;

    double hue = 0.0, ecc = 0.0;
    if (wantHue) {
        hue = atan2(cb, ca) / kDegToRad;
        if (hue < 0.0)
            hue += 360.0;
        const HueSegment &sg = segmentForHue(hue);
        ecc = eccentricity(sg, hue);
        if (h)
            *h = hue;
        if (e)
            *e = ecc;
        if (H) {
            // H grows with the share of the segment covered, each side weighted by its end's
            // eccentricity. Hue 10 has d = 132.47 against 1.2 * 10.14 / 0.8 = 15.21, so H is 300 +
            // 89.7.
            double d = hue - sg.h1;
            *H = sg.H1 + 100.0 * d / (d + sg.e1 * (sg.h2 - hue) / sg.e2);
        }
    }
    if (!wantJ)
        return;

    double A = (2.0 * ra + ga + ba / 20.0 - 3.05) * vc->Nbb;
    // A negative base would make the fractional power NaN, so signals below black are held at 0
    // and give J = 0.
    if (A < 0.0)
        A = 0.0;
    double lightness = 100.0 * pow(A / vc->Aw, vc->cz);
    if (J)
        *J = lightness;
    double brightness = 0.0;
    if (Q || s) {
        brightness = vc->brightness * pow(lightness, 0.67);
        if (Q)
            *Q = brightness;
    }
    if (!(s || C || M))
        return;

    double denom = ra + ga + 1.05 * ba;
    double t = denom != 0.0 ? vc->chromaScale * ecc * sqrt(ca * ca + cb * cb) / denom : 0.0;
    double chroma = 2.44 * pow(t, 0.69) * pow(lightness, vc->nExp) * vc->chromaFactor;
    if (C)
        *C = chroma;
    double colourfulness = chroma * vc->FL015;
    if (M)
        *M = colourfulness;
    // At J = 0 brightness is 0, but colourfulness is 0 too, so the test avoids 0 / 0.
    if (s)
        *s = colourfulness != 0.0 ? sqrt(colourfulness / brightness) : 0.0;
}

void cam_Inverse(const CamViewingConditions *vc, int lightnessKind, int chromaKind, int hueKind,
                 double v1, double v2, double v3, double *X, double *Y, double *Z)
{
    double out[3] = {0.0, 0.0, 0.0};
    bool supported = vc != NULL && (lightnessKind == 0 || lightnessKind == 1) &&
                     ((hueKind == 2 && chromaKind == 3) ||
                      ((hueKind == 0 || hueKind == 1) && chromaKind >= 0 && chromaKind <= 2));
    if (supported) {
        double J, Q = 0.0;
        if (lightnessKind == 1) {
            Q = v1;
            J = 100.0 * pow(Q * vc->invBrightness, 1.0 / 0.67);
        } else {
            J = v1;
            if (chromaKind == 0)
                Q = vc->brightness * pow(J, 0.67);
        }
        double A = vc->Aw * pow(J / 100.0, vc->invCz);
        double achromatic = A * vc->invNbb + 3.05;

        double ca, cb;
        if (hueKind == 2) {
            ca = v2;
            cb = v3;
        } else {
            double h;
            const HueSegment *sg;
            if (hueKind == 1) {
                double dH = v3;
                sg = &segmentForQuadrature(dH);
                dH -= sg->H1;
                // Solves cam_Forward's H formula for hue: dH = 0 gives h1 and dH = 100 gives h2.
                // In the last segment h may pass 360, which suits both that segment's eccentricity
                // and the periodic sine and cosine.
                h = (dH * (sg->e2 * sg->h1 - sg->e1 * sg->h2) - 100.0 * sg->e2 * sg->h1) /
                    (dH * (sg->e2 - sg->e1) - 100.0 * sg->e2);
            } else {
                h = v3;
                double hs = h;
                // fmod keeps the sign, so -390 becomes -30 and then 330, as the segment lookup
                // needs.
                if (hs < 0.0 || hs >= 360.0) {
                    hs = fmod(hs, 360.0);
                    if (hs < 0.0)
                        hs += 360.0;
                }
                sg = &segmentForHue(hs);
                h = hs;
            }
            double ecc = eccentricity(*sg, h);

            // All three kinds are reduced to C; saturation goes through M = s * s * Q, which is
            // why Q had to be known by now.
            double C;
            if (chromaKind == 1)
                C = v2;
            else if (chromaKind == 2)
                C = v2 * vc->invFL015;
            else
                C = v2 * v2 * Q * vc->invFL015;
            double t = 0.0;
            double scale = 2.44 * pow(J, vc->nExp) * vc->chromaFactor;
            // J = 0 makes scale 0; t then stays 0 and the colour is treated as neutral.
            if (C != 0.0 && scale != 0.0)
                t = pow(C / scale, 1.0 / 0.69);

            double hr = h * kDegToRad;
            double sh = sin(hr), ch = cos(hr);
            // P is the length of (ca, cb). In terms of these signals, the divisor of t in
            // cam_Forward is achromatic - 11/23 ca - 108/23 cb. Substituting ca = P cos h and cb =
            // P sin h leaves an equation linear in P, solved here; t = 0 gives P = 0.
            double P = achromatic * t /
                       (t * (108.0 / 23.0 * sh + 11.0 / 23.0 * ch) + vc->chromaScale * ecc);
            ca = P * ch;
            cb = P * sh;
        }

        // Solves the achromatic, ca and cb equations for the three responses. 20/61 is 1/3.05, so
        // black, with achromatic 3.05 and no ca or cb, gives 1 in each and undoPostAdapt returns
        // 0.
        double p2 = achromatic * 20.0 / 61.0;
        double ra = p2 + 0.32145402708481824 * ca + 0.20527441197434068 * cb;
        double ga = p2 - 0.635067712045616517 * ca - 0.18602993585174626 * cb;
        double ba = p2 - 0.15680684248039914 * ca - 4.490377761938702 * cb;

        double hpe0 = undoPostAdapt(vc->invFL100, ra);
        double hpe1 = undoPostAdapt(vc->invFL100, ga);
        double hpe2 = undoPostAdapt(vc->invFL100, ba);
        double cone[3];
        apply(kHpeToCone, hpe0, hpe1, hpe2, cone);
        apply(kConeToXYZ, cone[0] * vc->invFR, cone[1] * vc->invFG, cone[2] * vc->invFB, out);
        for (double &v : out) {
            if (v < 0.0)
                v = 0.0;
        }
    }
    if (X)
        *X = out[0];
    if (Y)
        *Y = out[1];
    if (Z)
        *Z = out[2];
}

double cam_DeltaE(double J1, double C1, double h1, double J2, double C2, double h2, double wJ,
                  double wC, double wH)
{
    double dh = h1 - h2;
    // Brings the difference into (-180, 180]: hues 350 and 10 differ by 340, which becomes -20.
    if (dh > 180.0 || dh <= -180.0) {
        dh = fmod(dh, 360.0);
        if (dh > 180.0)
            dh -= 360.0;
        else if (dh <= -180.0)
            dh += 360.0;
    }
    double dC = C1 - C2;
    double dJ = J1 - J2;
    // 2 * C1 * C2 * (1 - cos dh) is the squared hue difference, so with unit weights this is the
    // Euclidean distance between (J, C cos h, C sin h) triples.
    return sqrt(wC * dC * dC + wJ * dJ * dJ + wH * 2.0 * C1 * C2 * (1.0 - cos(dh * kDegToRad)));
}

void cam_ForwardWithConditions(double c, double Nc, double F, double LA, double D, double Xw,
                               double Yw, double Zw, double Yb, double X, double Y, double Z,
                               double *a, double *b, double *h, double *e, double *H, double *J,
                               double *Q, double *s, double *C, double *M)
{
    // Conditions are rebuilt on every call; for many colours under one white, set them up once and
    // call cam_Forward directly.
    CamViewingConditions vc;
    cam_SetViewingConditions(c, Nc, F, LA, D, Xw, Yw, Zw, Yb, &vc);
    cam_Forward(&vc, X, Y, Z, a, b, h, e, H, J, Q, s, C, M);
}

void cam_InverseWithConditions(double c, double Nc, double F, double LA, double D, double Xw,
                               double Yw, double Zw, double Yb, int lightnessKind, int chromaKind,
                               int hueKind, double v1, double v2, double v3, double *X, double *Y,
                               double *Z)
{
    CamViewingConditions vc;
    cam_SetViewingConditions(c, Nc, F, LA, D, Xw, Yw, Zw, Yb, &vc);
    cam_Inverse(&vc, lightnessKind, chromaKind, hueKind, v1, v2, v3, X, Y, Z);
}

void icc_XYZToCamJab(const float xyz[3], const float white[3], float jab[3])
{
    if (xyz == NULL || white == NULL || jab == NULL)
        return;
    const CamViewingConditions &vc =
        fixedConditions(white[0] * 100.0, white[1] * 100.0, white[2] * 100.0);
    double J, C, h;
    cam_Forward(&vc, xyz[0] * 100.0, xyz[1] * 100.0, xyz[2] * 100.0, NULL, NULL, &h, NULL, NULL,
                &J, NULL, NULL, &C, NULL);
    double hr = h * kDegToRad;
    jab[0] = (float)J;
    jab[1] = (float)(C * cos(hr));
    jab[2] = (float)(C * sin(hr));
}

void icc_CamJabToXYZ(const float jab[3], const float white[3], float xyz[3])
{
    if (xyz == NULL || white == NULL || jab == NULL)
        return;
    const CamViewingConditions &vc =
        fixedConditions(white[0] * 100.0, white[1] * 100.0, white[2] * 100.0);
    double C, h;
    icc_ABToCh(jab[1], jab[2], &C, &h);
    double X, Y, Z;
    // The kinds 0, 1, 0 select J, C and h, the correlates that icc_XYZToCamJab stored.
    cam_Inverse(&vc, 0, 1, 0, jab[0], C, h, &X, &Y, &Z);
    xyz[0] = (float)(X / 100.0);
    xyz[1] = (float)(Y / 100.0);
    xyz[2] = (float)(Z / 100.0);
}

void icc_XYZ16ToCamJab16(const uint16_t xyz[3], const uint16_t white[3], uint16_t jab[3])
{
    if (xyz == NULL || white == NULL || jab == NULL)
        return;
    const CamViewingConditions &vc =
        fixedConditions(white[0] / 327.68, white[1] / 327.68, white[2] / 327.68);
    double J, C, h;
    cam_Forward(&vc, xyz[0] / 327.68, xyz[1] / 327.68, xyz[2] / 327.68, NULL, NULL, &h, NULL, NULL,
                &J, NULL, NULL, &C, NULL);
    double hr = h * kDegToRad;
    // J stops at 65280, the code for 100, while a and b use the full range around the neutral code
    // 32768.
    jab[0] = roundClamp(J * 652.8, 65280.0);
    jab[1] = roundClamp((C * cos(hr) + 128.0) * 256.0, 65535.0);
    jab[2] = roundClamp((C * sin(hr) + 128.0) * 256.0, 65535.0);
}

void icc_CamJab16ToXYZ16(const uint16_t jab[3], const uint16_t white[3], uint16_t xyz[3])
{
    if (xyz == NULL || white == NULL || jab == NULL)
        return;
    const CamViewingConditions &vc =
        fixedConditions(white[0] / 327.68, white[1] / 327.68, white[2] / 327.68);
    double J = jab[0] / 652.8;
    double C, h;
    icc_ABToCh((jab[1] - 32768.0) / 256.0, (jab[2] - 32768.0) / 256.0, &C, &h);
    double X, Y, Z;
    cam_Inverse(&vc, 0, 1, 0, J, C, h, &X, &Y, &Z);
    // The fraction is dropped, not rounded, so a value just short of a whole code lands on the one
    // below.
    xyz[0] = truncClamp(X * 327.68);
    xyz[1] = truncClamp(Y * 327.68);
    xyz[2] = truncClamp(Z * 327.68);
}

uint32_t icc_CamDeltaE16(const uint16_t jab1[3], const uint16_t jab2[3], int lightness)
{
    if (jab1 == NULL || jab2 == NULL)
        return 0xFFFFFFFFu;
    double C1, h1, C2, h2;
    icc_ABToCh((jab1[1] - 32768.0) / 256.0, (jab1[2] - 32768.0) / 256.0, &C1, &h1);
    icc_ABToCh((jab2[1] - 32768.0) / 256.0, (jab2[2] - 32768.0) / 256.0, &C2, &h2);
    double d = cam_DeltaE(jab1[0] / 652.8, C1, h1, jab2[0] / 652.8, C2, h2, lightness ? 2.0 : 1.0,
                          1.0, 1.0);
    double v = d * d * 128.0 * 128.0 + 0.5;
    // A difference of 1 gives 16384, and from 512 up the result saturates. NaN fails the
    // comparison and saturates as well.
    if (!(v < 4294967295.0))
        return 4294967295u;
    return (uint32_t)v;
}
