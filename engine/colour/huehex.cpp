#include "engine/colour/huehex.h"

#include <math.h>
#include <stdlib.h>

namespace {

// Cross product of two a/b vectors taken from Lab triples.
inline float crossAB(const float s[3], const float x[3])
{
    return s[1] * x[2] - s[2] * x[1];
}

} // namespace

uint32_t icc_GetHueHexagonFlags(const HueHexagon *hexagon)
{
    return hexagon != NULL ? hexagon->flags : 0u;
}

void icc_FreeHueHexagon(HueHexagon **hexagon)
{
    if (hexagon == NULL)
        return;
    if (*hexagon != NULL) {
        free(*hexagon);
        *hexagon = NULL;
    }
}

int icc_LabIsNotWhite(const float lab[3])
{
    if (lab == NULL)
        return 0;
    if (lab[0] >= 100.0f && fabsf(lab[1]) < 0.01f && fabsf(lab[2]) < 0.01f)
        return 0;
    return 1;
}

int icc_HueSectorContains(const float u[3], const float v[3], const float p[3])
{
    if (u == NULL || v == NULL || p == NULL)
        return 0;
    // p on u's side of the line through the origin and v, and on v's side
    // of the line through the origin and u; the lines themselves count.
    float sideV = crossAB(v, u) * crossAB(v, p);
    float sideU = crossAB(u, v) * crossAB(u, p);
    return sideV >= 0.0f && sideU >= 0.0f;
}

int icc_CheckHueHexagon(const float corners[ICC_HUEHEX_CORNERS][3])
{
    if (corners == NULL)
        return -1;
    if (!icc_HueSectorContains(corners[ICC_HUEHEX_CYAN], corners[ICC_HUEHEX_MAGENTA],
                               corners[ICC_HUEHEX_BLUE]) ||
        !icc_HueSectorContains(corners[ICC_HUEHEX_YELLOW], corners[ICC_HUEHEX_MAGENTA],
                               corners[ICC_HUEHEX_RED]) ||
        !icc_HueSectorContains(corners[ICC_HUEHEX_YELLOW], corners[ICC_HUEHEX_CYAN],
                               corners[ICC_HUEHEX_GREEN]))
        return 1;
    for (int k = 0; k < 6; k++)
        if (!icc_LabIsNotWhite(corners[k]))
            return 1;
    return 0;
}

int icc_FindHueSector(const float lab[3], const float sourceCorners[ICC_HUEHEX_CORNERS][3])
{
    if (lab == NULL || sourceCorners == NULL)
        return -1;
    int sector = -1;
    for (int k = 0; k < 6; k++)
        if (icc_HueSectorContains(sourceCorners[k], sourceCorners[(k + 1) % 6], lab))
            sector = k;
    return sector;
}

void icc_MapLabByHueHexagon(const HueHexagon *hexagon, const float in[3], float out[3],
                            float lightnessExponent, float chromaExponent)
{
    if (in == NULL || out == NULL)
        return;
    const float L = in[0], a = in[1], b = in[2];
    out[0] = L;
    out[1] = a;
    out[2] = b;
    if (hexagon == NULL)
        return;
    int k = icc_FindHueSector(in, hexagon->source);
    if (k < 0)
        return;
    int k1 = (k + 1) % 6;
    const float *P = hexagon->source[k];
    const float *Q = hexagon->source[k1];

    // Where the colour's hue line meets the edge line P + t (P - Q).
    float dA = P[1] - Q[1];
    float dB = P[2] - Q[2];
    float det = a * dB - dA * b;
    float wP, wQ;
    if (fabsf(det) < 1e-5f) {
        wQ = 1.0f;
        wP = 0.0f;
    } else {
        float t = (b * P[1] - a * P[2]) / det;
        float ia = P[1] + t * dA;
        float ib = P[2] + t * dB;
        float qa = dA * t, qb = dB * t;
        wQ = (float)sqrt((double)qa * qa + (double)qb * qb);
        float pa = Q[1] - ia, pb = Q[2] - ib;
        wP = (float)sqrt((double)pa * pa + (double)pb * pb);
    }
    float s = wQ + wP;
    if (s != 0.0f) {
        wQ = wQ / s;
        wP = wP / s;
    }

    float ea = wP * P[1] + wQ * Q[1];
    float eb = wP * P[2] + wQ * Q[2];
    float Lc = (wP * P[0] + wQ * Q[0]) / 100.0f;
    float edgeChroma = (float)sqrt((double)ea * ea + (double)eb * eb);
    if (edgeChroma == 0.0f)
        return; // an edge through the origin gives no chroma ratio
    float chroma = (float)sqrt((double)a * a + (double)b * b);
    float r = chroma / edgeChroma;
    if (r < 1.0f)
        r = (float)pow((double)r, (double)chromaExponent);

    float AP = wP * r;
    float AQ = wQ * r;
    float Lr = L / 100.0f;
    float fL;
    if (Lr > Lc) {
        if (1.0f - Lc < 1e-6f)
            return; // a white edge point: no room to fade towards white
        fL = (float)pow((double)((1.0f - Lr) / (1.0f - Lc)), (double)lightnessExponent);
    } else {
        if (Lc < 1e-6f)
            return; // a black edge point: no room to fade towards black
        float ratio = Lr / Lc;
        fL = ratio;
        float fade = (float)pow((double)ratio, 0.5);
        AP *= fade;
        AQ *= fade;
    }

    const float *dP = hexagon->destination[k];
    const float *dQ = hexagon->destination[k1];
    float shift[3];
    for (int c = 0; c < 3; c++)
        shift[c] = AP * (dP[c] - P[c]) + AQ * (dQ[c] - Q[c]);
    float result[3] = {L + fL * shift[0], a + shift[1], b + shift[2]};
    // Inputs outside the Lab range (L below 0 or above 100) can make the
    // powers undefined; such a colour is left as it came.
    if (!isfinite(result[0]) || !isfinite(result[1]) || !isfinite(result[2]))
        return;
    out[0] = result[0];
    out[1] = result[1];
    out[2] = result[2];
}
