#include "engine/colour/gamutbound.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/brain/workshare.h"

BRAIN_LOG_CHANNEL(gamut, "GAMUT", 0)

namespace {

const float kNoDarkest = 99.9999f;
const double kDegToRad = M_PI / 180.0;

struct Triangle {
    float v[3][3];      // vertices: L*, a*, b*
    float normal[3];    // (B - A) x (C - A)
    float constant;     // normal . A
};

struct Vec2 {
    float x;
    float y;
};

// ---------------------------------------------------------------- helpers

void gamut_trianglePlane(Triangle *t)
{
    const float *A = t->v[0], *B = t->v[1], *C = t->v[2];
    float u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    float w[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    t->normal[0] = u[1] * w[2] - u[2] * w[1];
    t->normal[1] = u[2] * w[0] - u[0] * w[2];
    t->normal[2] = u[0] * w[1] - u[1] * w[0];
    t->constant = t->normal[0] * A[0] + t->normal[1] * A[1] + t->normal[2] * A[2];
}

// Crossing of the segment p0 -> p1 with the line through q along d. Returns
// the segment parameter in *s (0..1) and the crossing point; a third value
// (z0 -> z1) is interpolated with the same parameter.
bool gamut_crossSegment(Vec2 p0, Vec2 p1, Vec2 q, Vec2 d, Vec2 *hit,
                        float z0 = 0.0f, float z1 = 0.0f, float *z = nullptr,
                        float *sOut = nullptr)
{
    float ex = p1.x - p0.x, ey = p1.y - p0.y;
    // p0 + s e = q + u d
    float det = -ex * d.y + ey * d.x;
    if (fabsf(det) <= 0.0001f)
        return false;
    float rx = q.x - p0.x, ry = q.y - p0.y;
    float s = (-rx * d.y + ry * d.x) / det;
    if (!(s >= 0.0f && s <= 1.0f))
        return false;
    if (hit != nullptr) {
        hit->x = p0.x + s * ex;
        hit->y = p0.y + s * ey;
    }
    if (z != nullptr)
        *z = z0 + s * (z1 - z0);
    if (sOut != nullptr)
        *sOut = s;
    return true;
}

bool gamut_isAtHue(float a, float b, float h)
{
    float hue;
    gamut_labToLCh(0.0f, a, b, nullptr, &hue);
    float d = fabsf(hue - h);
    return d < 0.5f || d > 359.5f;
}

bool gamut_isDarkestPoint(const GamutBoundary *bd, const float *lab)
{
    float dL = lab[0] - bd->darkestPoint[0];
    if (fabsf(dL) > 0.1f)
        return false;
    float da = lab[1] - bd->darkestPoint[1];
    float db = lab[2] - bd->darkestPoint[2];
    return dL * dL + da * da + db * db <= 0.1f;
}

bool gamut_compareLightness(const GamutPoint &p, const GamutPoint &q)
{
    return p.lightness > q.lightness;
}

// Where the plane of triangle t meets the plane of hue h: the lower end of
// the segment the two planes share inside the triangle.
//
// The crossing of each edge is taken in the hue plane's own coordinates (the
// signed distance of the vertices from the plane), which is the same point
// as the edge's crossing with the planes' common line but does not lose the
// crossings whose line projects to a point in the (L*, a*) plane, as happens
// near hues 90 and 270.
bool gamut_intersectTriangle(const Triangle &t, float h, const float hueNormal[3],
                             float *L, float *a, float *b)
{
    // Cross product of the triangle normal and the hue-plane normal.
    const float *n = t.normal;
    float c0 = n[1] * hueNormal[2] - n[2] * hueNormal[1];
    float c1 = n[2] * hueNormal[0] - n[0] * hueNormal[2];
    float c2 = n[0] * hueNormal[1] - n[1] * hueNormal[0];
    if (c0 * c0 + c1 * c1 + c2 * c2 < 0.0001f)
        return false;

    static const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    float ends[2][3];
    int found = 0;
    for (int e = 0; e < 3 && found < 2; e++) {
        const float *p = t.v[edges[e][0]];
        const float *q = t.v[edges[e][1]];
        float sp = p[1] * hueNormal[1] + p[2] * hueNormal[2];
        float sq = q[1] * hueNormal[1] + q[2] * hueNormal[2];
        float den = sp - sq;
        if (fabsf(den) <= 1e-12f) {
            if (sp != 0.0f)
                continue;
        }
        float s = (sp == sq) ? 0.0f : sp / den;
        if (!(s >= 0.0f && s <= 1.0f))
            continue;
        float x[3];
        for (int c = 0; c < 3; c++)
            x[c] = p[c] + s * (q[c] - p[c]);
        if (!gamut_isAtHue(x[1], x[2], h))
            continue;
        memcpy(ends[found], x, sizeof x);
        found++;
    }
    if (found < 2)
        return false;
    const float *low = ends[0][0] < ends[1][0] ? ends[0] : ends[1];
    *L = low[0];
    *a = low[1];
    *b = low[2];
    return true;
}

// Reduces the sorted points (lightness descending) to the row's outline.
int gamut_buildHuePolygon(const GamutPoint *pts, int count, GamutHueEntry *row)
{
    free(row->points);
    row->points = nullptr;
    row->pointCount = 0;
    row->cuspIndex = -1;
    if (count <= 0)
        return -1;
    GamutPoint *out = (GamutPoint *)malloc(sizeof(GamutPoint) * (size_t)count);
    if (out == nullptr)
        return -1;

    int cusp = 0;
    for (int i = 1; i < count; i++)
        if (pts[i].chroma > pts[cusp].chroma)
            cusp = i;

    int n = 0;
    float lastC = -1.0f;
    for (int i = 0; i < cusp; i++) {
        bool spaced = (n == 0) || pts[i].lightness < out[n - 1].lightness - 0.5f;
        if (spaced && pts[i].chroma > lastC) {
            out[n++] = pts[i];
            lastC = pts[i].chroma;
        }
    }
    int cuspIndex = n;
    out[n++] = pts[cusp];

    // Lower chain collected bottom-up, then stored top-down after the cusp.
    int lowerStart = n;
    lastC = -1.0f;
    for (int i = count - 1; i > cusp; i--) {
        bool spaced = (n == lowerStart) ||
                      pts[i].lightness > out[n - 1].lightness + 0.5f;
        if (spaced && pts[i].chroma > lastC) {
            out[n++] = pts[i];
            lastC = pts[i].chroma;
        }
    }
    std::reverse(out + lowerStart, out + n);

    for (int i = n - 2; i >= 0; i--)
        out[i].blackLevel = std::min(out[i].blackLevel, out[i + 1].blackLevel);
    if (out[n - 1].lightness < 0.0001f)
        out[n - 1].lightness = 0.0f;
    if (out[n - 1].chroma < 0.0001f)
        out[n - 1].chroma = 0.0f;

    row->points = out;
    row->pointCount = n;
    row->cuspIndex = cuspIndex;
    return 0;
}

bool gamut_rowLookup(const GamutHueEntry &row, float L, float *chroma, float *level)
{
    *chroma = 0.0f;
    if (level != nullptr)
        *level = 0.0f;
    int count = row.pointCount;
    const GamutPoint *p = row.points;
    if (count <= 0 || p == nullptr)
        return false;
    if (!(p[0].lightness > L && p[count - 1].lightness <= L))
        return false;
    int lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (L > p[mid].lightness)
            hi = mid;
        else
            lo = mid;
    }
    if (lo + 1 >= count) {
        *chroma = p[lo].chroma;
        if (level != nullptr)
            *level = p[lo].blackLevel;
        return true;
    }
    float den = p[lo].lightness - p[lo + 1].lightness;
    float t = den > 0.0f ? (L - p[lo + 1].lightness) / den : 0.0f;
    *chroma = (1.0f - t) * p[lo + 1].chroma + t * p[lo].chroma;
    if (level != nullptr)
        *level = (1.0f - t) * p[lo + 1].blackLevel + t * p[lo].blackLevel;
    return true;
}

void gamut_rows(float h, int *r, int *r2, float *t)
{
    float fl = floorf(h);
    int ri = ((int)fl % 360 + 360) % 360;
    *r = ri;
    *r2 = (ri + 1) % 360;
    *t = h - fl;
}

bool gamut_hasCusp(const GamutHueEntry &row)
{
    return row.points != nullptr && row.pointCount > 0 && row.cuspIndex >= 0 &&
           row.cuspIndex < row.pointCount;
}

// Median of n bytes: sort descending, take the middle one.
int gamut_compareBytesDescending(const void *x, const void *y)
{
    return (int)*(const uint8_t *)y - (int)*(const uint8_t *)x;
}

uint8_t gamut_medianN(uint8_t *v, int n)
{
    qsort(v, (size_t)n, 1, gamut_compareBytesDescending);
    return v[n / 2];
}

uint8_t gamut_median3(uint8_t *v) { return gamut_medianN(v, 3); }
uint8_t gamut_median9(uint8_t *v) { return gamut_medianN(v, 9); }
uint8_t gamut_median27(uint8_t *v) { return gamut_medianN(v, 27); }

// ---------------------------------------------------------------- mapping

const GamutMapWeights kUnitWeights = {1.0f, 1.0f, 1.0f, 1.0f};

float gamut_weightedDistance(const GamutMapWeights &w, float L1, float C1,
                             float L2, float C2)
{
    float dL = L1 - L2, dC = C1 - C2;
    return w.wL * dL * dL + w.wC * dC * dC;
}

// 1 - cos of the hue difference h1 - h2 (degrees, taken the short way).
double gamut_hueCosineGap(float h1, float h2)
{
    double dh = (double)h1 - (double)h2;
    while (dh > 180.0)
        dh -= 360.0;
    while (dh <= -180.0)
        dh += 360.0;
    return 1.0 - cos(dh * kDegToRad);
}

// Weight of the hue term for a colour of hue h2.
double gamut_hueWeight(const GamutMapWeights &w, float h2)
{
    double weight = w.wH;
    if (w.wY != w.wH && h2 > 90.0f && h2 < 110.0f) {
        double o = (cos(M_PI * pow(fabs(h2 - 100.0) / 10.0, 1.8)) + 1.0) / 2.0;
        weight = (1.0 - o) * w.wH + o * w.wY;
    }
    return weight;
}

float gamut_hueWeightedDistance(const GamutMapWeights &w, float L1, float C1,
                                float h1, float L2, float C2, float h2)
{
    double dH2 = 2.0 * C1 * C2 * gamut_hueCosineGap(h1, h2);
    double weight = gamut_hueWeight(w, h2);
    double dL = L1 - L2, dC = C1 - C2;
    return (float)(w.wL * dL * dL + w.wC * dC * dC + weight * dH2);
}

bool gamut_intersectLines(Vec2 p, Vec2 d, Vec2 q, Vec2 e, Vec2 *hit)
{
    // p + s d = q + u e
    float det = -d.x * e.y + d.y * e.x;
    if (fabsf(det) < 0.0001f)
        return false;
    float rx = q.x - p.x, ry = q.y - p.y;
    float s = (-rx * e.y + ry * e.x) / det;
    hit->x = p.x + s * d.x;
    hit->y = p.y + s * d.y;
    return true;
}

Vec2 gamut_closestOnSegment2D(Vec2 p0, Vec2 p1, Vec2 x)
{
    float ex = p1.x - p0.x, ey = p1.y - p0.y;
    float len2 = ex * ex + ey * ey;
    if (len2 <= 0.0001f)
        return p0;
    float s = ((x.x - p0.x) * ex + (x.y - p0.y) * ey) / len2;
    s = std::clamp(s, 0.0f, 1.0f);
    return Vec2{p0.x + s * ex, p0.y + s * ey};
}

void gamut_closestOnSegment3D(const float *p0, const float *p1, const float *x,
                              float *out)
{
    float e[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float len2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (len2 <= 0.0001f) {
        memcpy(out, p0, 3 * sizeof(float));
        return;
    }
    float s = ((x[0] - p0[0]) * e[0] + (x[1] - p0[1]) * e[1] + (x[2] - p0[2]) * e[2]) /
              len2;
    s = std::clamp(s, 0.0f, 1.0f);
    for (int c = 0; c < 3; c++)
        out[c] = p0[c] + s * e[c];
}

// Closest point of a row's outline (first point, each segment, the floor
// segment) to (L, C) under the weighted lightness and chroma distance; the
// first such in that order on equal distances. Points are (x = C*, y = L*).
// Returns false for an empty row.
//
// With `bounded`, a row whose lightness never rises from point to point is
// searched from the segment at the colour's lightness outwards, up and
// down, each way only while the lightness term alone (with room for
// rounding) could still reach the best distance found; ties keep the
// earlier segment, so the result is the full scan's.
bool gamut_rowClosest(const GamutBoundary *bd, const GamutHueEntry &row,
                      const GamutMapWeights &w, float L, float C, float *Lout,
                      float *Cout, bool *floorWon, bool bounded)
{
    *floorWon = false;
    if (row.points == nullptr || row.pointCount <= 0)
        return false;
    const GamutPoint *p = row.points;
    int n = row.pointCount;
    Vec2 x{C, L};
    Vec2 best{p[0].chroma, p[0].lightness};
    float bestD = gamut_weightedDistance(w, best.y, best.x, L, C);
    int bestI = -1; // the first point comes before segment 0
    auto segment = [&](int i) {
        Vec2 c = gamut_closestOnSegment2D(Vec2{p[i].chroma, p[i].lightness},
                                          Vec2{p[i + 1].chroma, p[i + 1].lightness}, x);
        float d = gamut_weightedDistance(w, c.y, c.x, L, C);
        if (d < bestD || (d == bestD && i < bestI)) {
            bestD = d;
            best = c;
            bestI = i;
        }
    };
    bool sorted = bounded && w.wL > 0.0f && std::isfinite(L) && std::isfinite(C) && n >= 2;
    int j = n - 2; // the first segment whose lower end is at or below L
    for (int i = 0; sorted && i + 1 < n; i++) {
        if (!(p[i + 1].lightness <= p[i].lightness))
            sorted = false;
        else if (j == n - 2 && i < j && p[i + 1].lightness <= L)
            j = i;
    }
    if (!sorted) {
        for (int i = 0; i + 1 < n; i++)
            segment(i);
    } else {
        const float slack = 1e-4f * (1.0f + fabsf(L) + fabsf(p[0].lightness));
        auto beyond = [&](float gap) {
            gap -= slack;
            return gap > 0.0f &&
                   (double)w.wL * gap * gap * (1.0 - 1e-6) > (double)nextafterf(bestD, INFINITY);
        };
        segment(j);
        int up = j - 1, down = j + 1;
        bool upOpen = up >= 0, downOpen = down <= n - 2;
        while (upOpen || downOpen) {
            if (upOpen) {
                if (beyond(p[up + 1].lightness - L)) {
                    upOpen = false;
                } else {
                    segment(up);
                    upOpen = --up >= 0;
                }
            }
            if (downOpen) {
                if (beyond(L - p[down].lightness)) {
                    downOpen = false;
                } else {
                    segment(down);
                    downOpen = ++down <= n - 2;
                }
            }
        }
    }
    Vec2 c = gamut_closestOnSegment2D(Vec2{p[n - 1].chroma, p[n - 1].lightness},
                                      Vec2{0.0f, bd->blackLightness}, x);
    float d = gamut_weightedDistance(w, c.y, c.x, L, C);
    if (d < bestD) {
        best = c;
        *floorWon = true;
    }
    *Lout = best.y;
    *Cout = best.x;
    return true;
}

// Projection of (L, C) towards a focal point on the lightness axis onto the
// outline of one row.
bool gamut_cuspProjection(const GamutBoundary *bd, int r, float L, float C,
                          float *Lout, float *Cout)
{
    const GamutHueEntry &row = bd->hues[r];
    if (!gamut_hasCusp(row))
        return false;
    const GamutPoint *p = row.points;
    int n = row.pointCount;
    const GamutPoint &cusp = p[row.cuspIndex];
    const GamutPoint &bottom = p[n - 1];
    float A = std::max(cusp.lightness, (100.0f + bottom.lightness) / 2.0f);
    bool above = L >= cusp.lightness;
    Vec2 M;
    Vec2 horizontalDir{1.0f, 0.0f};
    if (above) {
        if (!gamut_intersectLines(Vec2{0.0f, 100.0f}, Vec2{1.0f, 1.5f},
                                  Vec2{0.0f, A}, horizontalDir, &M))
            return false;
    } else {
        if (!gamut_intersectLines(Vec2{bottom.chroma, bottom.lightness},
                                  Vec2{1.0f, -1.5f}, Vec2{0.0f, A}, horizontalDir, &M))
            return false;
    }
    Vec2 dir{C - M.x, L - M.y};
    int from = above ? 0 : row.cuspIndex;
    int to = above ? row.cuspIndex : n - 1;
    for (int i = from; i < to; i++) {
        Vec2 hit;
        if (gamut_crossSegment(Vec2{p[i].chroma, p[i].lightness},
                               Vec2{p[i + 1].chroma, p[i + 1].lightness}, M, dir, &hit)) {
            *Lout = hit.y;
            *Cout = hit.x;
            return true;
        }
    }
    if (above || C > bottom.chroma)
        return false;

    // Below the bottom point: project onto the floor.
    const GamutHueEntry &opp = bd->hues[(r + 180) % 360];
    if (!gamut_hasCusp(opp))
        return false;
    float A2 = std::max(opp.points[opp.cuspIndex].lightness,
                        (100.0f + opp.points[opp.pointCount - 1].lightness) / 2.0f);
    Vec2 M2;
    if (!gamut_intersectLines(Vec2{bottom.chroma, bottom.lightness}, Vec2{1.0f, 1.5f},
                              Vec2{0.0f, A2}, horizontalDir, &M2))
        return false;
    Vec2 hit;
    if (!gamut_crossSegment(Vec2{bottom.chroma, bottom.lightness},
                            Vec2{0.0f, bd->blackLightness}, M2,
                            Vec2{C - M2.x, L - M2.y}, &hit))
        return false;
    *Lout = hit.y;
    *Cout = hit.x;
    return true;
}

// The row of hue window r - n .. r + n (rows taken round the circle) whose
// closest outline point to (L, C) is nearest to the colour of hue h under
// the hue-weighted distance; the first such row in window order on equal
// distances. -1 when no row of the window has points.
//
// Unless `plain`, rows are visited from the colour's hue outwards and a row
// is skipped when the hue term alone puts every point it could offer
// farther than the best found so far: the outline chroma is never negative,
// so for a hue gap g the distance is at least
//   min over c >= 0 of wC (c - C)^2 + A c,  A = 2 weight C (1 - cos g),
// which is A C - A^2 / (4 wC) while A <= 2 wC C, else wC C^2. The bound is
// taken with a margin and must exceed the next float above the best, so a
// skipped row could neither win nor tie; the result is the plain scan's.
int gamut_closestRowInWindow(const GamutBoundary *bd, const GamutMapWeights &w, float L,
                             float C, float h, int r, int n, bool plain)
{
    const double weight = gamut_hueWeight(w, h);
    const bool bounded = !plain && w.wL >= 0.0f && w.wC > 0.0f && weight >= 0.0 &&
                         std::isfinite(L) && std::isfinite(C) && C >= 0.0f && std::isfinite(h);
    int win = -1, winK = 0;
    float winD = 0.0f;
    auto visit = [&](int k) {
        const int q = ((k % 360) + 360) % 360;
        if (bounded && win >= 0) {
            const double A = 2.0 * weight * C * gamut_hueCosineGap((float)q, h);
            const double wC = w.wC, c = C;
            const double bound = A <= 2.0 * wC * c ? A * c - A * A / (4.0 * wC) : wC * c * c;
            if (bound * (1.0 - 1e-9) > (double)nextafterf(winD, INFINITY))
                return;
        }
        float Lq, Cq;
        bool fl;
        if (!gamut_rowClosest(bd, bd->hues[q], w, L, C, &Lq, &Cq, &fl, !plain))
            return;
        const float d = gamut_hueWeightedDistance(w, Lq, Cq, (float)q, L, C, h);
        if (win < 0 || d < winD || (bounded && d == winD && k < winK)) {
            win = q;
            winK = k;
            winD = d;
        }
    };
    if (!bounded) {
        for (int k = r - n; k <= r + n; k++)
            visit(k);
        return win;
    }
    // Outwards from h, which lies in [r, r + 1): r, r + 1, r - 1, r + 2, ...
    // by the nearer side first.
    int down = r, up = r + 1;
    while (down >= r - n || up <= r + n) {
        const bool takeDown =
            up > r + n || (down >= r - n && (double)h - down <= (double)up - h);
        if (takeDown)
            visit(down--);
        else
            visit(up++);
    }
    return win;
}

// Full search of method 3: the closest outline segment of every row in
// three dimensions under the hue-weighted distance.
void gamut_fullSearch(const GamutBoundary *bd, const GamutMapWeights &w,
                      float L, float C, float h, float *lab)
{
    // Row directions, computed once.
    static const struct Directions {
        float c[GAMUT_HUE_COUNT], s[GAMUT_HUE_COUNT];
        Directions()
        {
            for (int q = 0; q < GAMUT_HUE_COUNT; q++) {
                c[q] = (float)cos(q * kDegToRad);
                s[q] = (float)sin(q * kDegToRad);
            }
        }
    } directions;
    float colour[3] = {lab[0], lab[1], lab[2]};
    float best[3] = {lab[0], lab[1], lab[2]};
    float bestD = 0.0f;
    bool have = false;
    for (int q = 0; q < GAMUT_HUE_COUNT; q++) {
        const GamutHueEntry &row = bd->hues[q];
        if (row.points == nullptr || row.pointCount <= 0)
            continue;
        const float cq = directions.c[q], sq = directions.s[q];
        for (int i = 0; i < row.pointCount; i++) {
            const GamutPoint &p0 = row.points[i];
            float a0[3] = {p0.lightness, p0.chroma * cq, p0.chroma * sq};
            float a1[3];
            if (i + 1 < row.pointCount) {
                const GamutPoint &p1 = row.points[i + 1];
                a1[0] = p1.lightness;
                a1[1] = p1.chroma * cq;
                a1[2] = p1.chroma * sq;
            } else {
                a1[0] = bd->blackLightness;
                a1[1] = 0.0f;
                a1[2] = 0.0f;
            }
            float x[3];
            gamut_closestOnSegment3D(a0, a1, colour, x);
            float xc, xh;
            gamut_labToLCh(x[0], x[1], x[2], &xc, nullptr);
            if (have && w.wH >= 0.0f && w.wY >= 0.0f) {
                // The lightness and chroma terms alone bound the distance
                // from below: a point they already put at bestD or farther
                // cannot win.
                const double dL = x[0] - L, dC = xc - C; // as the distance computes them
                if ((float)(w.wL * dL * dL + w.wC * dC * dC) >= bestD)
                    continue;
            }
            gamut_labToLCh(x[0], x[1], x[2], nullptr, &xh);
            float d = gamut_hueWeightedDistance(w, x[0], xc, xh, L, C, h);
            if (!have || d < bestD) {
                have = true;
                bestD = d;
                memcpy(best, x, sizeof best);
            }
        }
    }
    if (!have)
        return;
    if (gamut_isDarkestPoint(bd, best))
        memcpy(lab, bd->darkestPoint, 3 * sizeof(float));
    else
        memcpy(lab, best, 3 * sizeof(float));
}

void gamut_writeResult(const GamutBoundary *bd, float L1, float C1, float L2,
                       float C2, float t, float h, float *lab)
{
    float L = (1.0f - t) * L1 + t * L2;
    float C = (1.0f - t) * C1 + t * C2;
    float out[3] = {L, 0.0f, 0.0f};
    gamut_lchToLab(L, C, h, &out[1], &out[2]);
    if (gamut_isDarkestPoint(bd, out))
        memcpy(lab, bd->darkestPoint, 3 * sizeof(float));
    else
        memcpy(lab, out, sizeof out);
}

}  // namespace

// ------------------------------------------------------------- public API

void gamut_lchToLab(float L, float chroma, float hue, float *a, float *b)
{
    (void)L;
    double h = hue * kDegToRad;
    if (a != nullptr)
        *a = (float)(chroma * cos(h));
    if (b != nullptr)
        *b = (float)(chroma * sin(h));
}

const GamutMapWeights *gamut_getMapWeights(unsigned index, int flag)
{
    static const GamutMapWeights table[6] = {
        {1.0f, 3.0f, 4.0f, 0.0f},  // 0, flag 1
        {3.0f, 1.0f, 4.0f, 0.0f},  // 0, other flag
        {1.0f, 1.0f, 1.0f, 0.0f},  // 1 and 3
        {1.0f, 4.0f, 1.0f, 0.0f},  // 2, flag 1
        {1.0f, 3.0f, 4.0f, 0.0f},  // 2, other flag
        {1.0f, 1.0f, 1.0f, 1.0f},  // any other index
    };
    switch (index) {
    case 0:
        return flag == 1 ? &table[0] : &table[1];
    case 1:
    case 3:
        return &table[2];
    case 2:
        return flag == 1 ? &table[3] : &table[4];
    default:
        return &table[5];
    }
}

void gamut_freeBoundary(GamutBoundary *boundary)
{
    if (boundary == nullptr)
        return;
    for (int h = 0; h < GAMUT_HUE_COUNT; h++)
        free(boundary->hues[h].points);
    free(boundary);
}

static GamutBoundary *gamut_allocBoundary()
{
    GamutBoundary *bd = (GamutBoundary *)calloc(1, sizeof(GamutBoundary));
    if (bd == nullptr)
        return nullptr;
    for (int h = 0; h < GAMUT_HUE_COUNT; h++)
        bd->hues[h].cuspIndex = -1;
    bd->blackLightness = kNoDarkest;
    bd->darkestPoint[0] = kNoDarkest;
    return bd;
}

int gamut_createBoundary(const uint16_t *grid, uint16_t blackLevel,
                         GamutBoundary **out)
{
    if (grid == nullptr || out == nullptr || *out != nullptr)
        return -1;
    GamutBoundary *bd = gamut_allocBoundary();
    if (bd == nullptr)
        return -1;
    const float z = blackLevel / 65535.0f;

    std::vector<Triangle> tris;
    std::vector<int> buckets[36];
    std::vector<GamutPoint> pts;
    try {
        tris.reserve(2700);
        pts.reserve(GAMUT_MAX_HUE_POINTS);
    } catch (const std::bad_alloc &) {
        free(bd);
        return -1;
    }

    auto node = [grid](int i, int j, int k, float *lab) {
        const uint16_t *v = grid + 3 * (256 * i + 16 * j + k);
        lab[0] = v[0] / 652.8f;
        lab[1] = ((int)v[1] - 32768) / 256.0f;
        lab[2] = ((int)v[2] - 32768) / 256.0f;
    };

    // Six faces: i = 0, i = 15, j = 0, j = 15, k = 0, k = 15; (u, v) are the
    // face's free coordinates in grid order.
    for (int face = 0; face < 6; face++) {
        int fixed = (face & 1) ? 15 : 0;
        int axis = face / 2;
        auto P = [&](int u, int v, float *lab) {
            if (axis == 0)
                node(fixed, u, v, lab);
            else if (axis == 1)
                node(u, fixed, v, lab);
            else
                node(u, v, fixed, lab);
        };
        for (int u = 0; u < 15; u++) {
            for (int v = 0; v < 15; v++) {
                Triangle t1, t2;
                P(u, v, t1.v[0]);
                P(u + 1, v, t1.v[1]);
                P(u + 1, v + 1, t1.v[2]);
                P(u, v, t2.v[0]);
                P(u + 1, v + 1, t2.v[1]);
                P(u, v + 1, t2.v[2]);
                gamut_trianglePlane(&t1);
                gamut_trianglePlane(&t2);
                tris.push_back(t1);
                tris.push_back(t2);
            }
        }
    }

    for (const Triangle &t : tris)
        for (int c = 0; c < 3; c++)
            if (t.v[c][0] < bd->darkestPoint[0])
                memcpy(bd->darkestPoint, t.v[c], 3 * sizeof(float));

    for (int ti = 0; ti < (int)tris.size(); ti++) {
        const Triangle &t = tris[ti];
        float hmin = 360.0f, hmax = 0.0f;
        for (int c = 0; c < 3; c++) {
            float hh;
            gamut_labToLCh(t.v[c][0], t.v[c][1], t.v[c][2], nullptr, &hh);
            hmin = std::min(hmin, hh);
            hmax = std::max(hmax, hh);
        }
        int first = 0, last = 35;
        if (hmax - hmin < 60.0f) {
            first = std::min(35, (int)(hmin / 10.0f));
            last = std::min(35, (int)(hmax / 10.0f));
        }
        for (int bk = first; bk <= last; bk++) {
            try {
                buckets[bk].push_back(ti);
            } catch (const std::bad_alloc &) {
                break;
            }
        }
    }

    float originLab[3];
    node(0, 0, 0, originLab);
    for (int h = 0; h < GAMUT_HUE_COUNT; h++) {
        double hr = h * kDegToRad;
        // Normal of the hue plane: it holds the L* axis and (cos h, sin h).
        const float hueNormal[3] = {0.0f, (float)-sin(hr), (float)cos(hr)};
        pts.clear();
        pts.push_back(GamutPoint{originLab[0], 0.0f, z});
        const std::vector<int> &bucket = buckets[h / 10];
        // Latest added first.
        for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
            float L, a, b;
            if (!gamut_intersectTriangle(tris[*it], (float)h, hueNormal, &L, &a, &b))
                continue;
            if (!(L < 100.0f))
                continue;
            pts.push_back(GamutPoint{L, sqrtf(a * a + b * b), z});
            if ((int)pts.size() >= GAMUT_MAX_HUE_POINTS) {
                gamut_LogPrint(1, "Filled maximum number of gamut entries (%d) for hue: %3d\n",
                               GAMUT_MAX_HUE_POINTS, h);
                break;
            }
        }
        std::stable_sort(pts.begin(), pts.end(), gamut_compareLightness);
        if (gamut_buildHuePolygon(pts.data(), (int)pts.size(), &bd->hues[h]) != 0) {
            gamut_freeBoundary(bd);
            return -1;
        }
        const GamutHueEntry &row = bd->hues[h];
        gamut_LogPrint(3, "Hue: %d, Sat: %9.5f, L*: %9.5f\n", h,
                       row.points[row.pointCount - 1].chroma,
                       row.points[row.pointCount - 1].lightness);
    }

    // Floor lightness from the rows' last points.
    const GamutPoint *minC = nullptr;
    for (int h = 0; h < GAMUT_HUE_COUNT; h++) {
        const GamutPoint &p = bd->hues[h].points[bd->hues[h].pointCount - 1];
        if (minC == nullptr || p.chroma < minC->chroma ||
            (p.chroma == minC->chroma && p.lightness < minC->lightness))
            minC = &p;
    }
    bd->blackLightness = minC->lightness;
    if (minC->chroma < 1.0f) {
        float lowest = minC->lightness;
        for (int h = 0; h < GAMUT_HUE_COUNT; h++) {
            const GamutPoint &p = bd->hues[h].points[bd->hues[h].pointCount - 1];
            if (p.chroma <= 1.0f && p.lightness < lowest)
                lowest = p.lightness;
        }
        bd->blackLightness = lowest;
    }

    *out = bd;
    return 0;
}

int gamut_mergeBoundaries(const GamutBoundary *const *boundaries, int n,
                          GamutBoundary **out, GamutMergeCallback callback,
                          void *userData)
{
    return gamut_mergeBoundariesShared(boundaries, n, out, callback, userData, 1);
}

int gamut_mergeBoundariesShared(const GamutBoundary *const *boundaries, int n,
                                GamutBoundary **out, GamutMergeCallback callback,
                                void *userData, int threads)
{
    if (n < 1 || n > GAMUT_MAX_MERGE || out == nullptr || *out != nullptr ||
        boundaries == nullptr)
        return -1;
    GamutBoundary *bd = gamut_allocBoundary();
    if (bd == nullptr)
        return -1;
    // Each hue row is merged from the same rows of the inputs alone.
    const int result = brain_shareWork(GAMUT_HUE_COUNT, threads, [&](int h) {
        std::vector<GamutPoint> pts;
        try {
            for (int i = 0; i < n; i++) {
                const GamutBoundary *in = boundaries[i];
                if (in == nullptr || in->hues[h].points == nullptr)
                    continue;
                pts.insert(pts.end(), in->hues[h].points,
                           in->hues[h].points + in->hues[h].pointCount);
            }
        } catch (const std::bad_alloc &) {
            return -1;
        }
        std::stable_sort(pts.begin(), pts.end(), gamut_compareLightness);
        if (gamut_buildHuePolygon(pts.data(), (int)pts.size(), &bd->hues[h]) != 0)
            return -1;
        return callback != nullptr ? callback(h, n, userData) : 0;
    });
    if (result != 0) {
        gamut_freeBoundary(bd);
        return result;
    }
    for (int i = 0; i < n; i++) {
        const GamutBoundary *in = boundaries[i];
        if (in == nullptr)
            continue;
        bd->blackLightness = std::min(bd->blackLightness, in->blackLightness);
        if (in->darkestPoint[0] < bd->darkestPoint[0])
            memcpy(bd->darkestPoint, in->darkestPoint, sizeof bd->darkestPoint);
    }
    *out = bd;
    return 0;
}

int gamut_saturationAt(const GamutBoundary *boundary, float hue, float L,
                       float *chroma, uint16_t *blackLevel)
{
    if (chroma != nullptr)
        *chroma = 0.0f;
    if (blackLevel != nullptr)
        *blackLevel = 0;
    if (boundary == nullptr)
        return 0;
    int r, r2;
    float t;
    gamut_rows(hue, &r, &r2, &t);
    float c1, c2, k1, k2;
    bool f1 = gamut_rowLookup(boundary->hues[r], L, &c1, &k1);
    bool f2 = gamut_rowLookup(boundary->hues[r2], L, &c2, &k2);
    if (!f1 && !f2)
        return 0;
    if (!f1) {
        c1 = c2;
        k1 = k2;
    } else if (!f2) {
        c2 = c1;
        k2 = k1;
    }
    float c = (1.0f - t) * c1 + t * c2;
    float k = (1.0f - t) * k1 + t * k2;
    if (chroma != nullptr)
        *chroma = c;
    if (blackLevel != nullptr)
        *blackLevel = (uint16_t)(std::clamp(k, 0.0f, 1.0f) * 65535.0f + 0.5f);
    return 1;
}

int gamut_cuspAt(const GamutBoundary *boundary, float hue, float *L, float *C)
{
    if (boundary == nullptr)
        return 0;
    float h = fmodf(hue, 360.0f);
    if (h < 0.0f)
        h += 360.0f;
    int r, r2;
    float t;
    gamut_rows(h, &r, &r2, &t);
    const GamutHueEntry &a = boundary->hues[r];
    const GamutHueEntry &b = boundary->hues[r2];
    bool ha = gamut_hasCusp(a), hb = gamut_hasCusp(b);
    // A row without a cusp takes the other row's; with neither the cusp is
    // reported at the origin.
    float L1 = 0.0f, C1 = 0.0f, L2 = 0.0f, C2 = 0.0f;
    if (ha) {
        L1 = a.points[a.cuspIndex].lightness;
        C1 = a.points[a.cuspIndex].chroma;
    }
    if (hb) {
        L2 = b.points[b.cuspIndex].lightness;
        C2 = b.points[b.cuspIndex].chroma;
    }
    if (ha && !hb) {
        L2 = L1;
        C2 = C1;
    } else if (hb && !ha) {
        L1 = L2;
        C1 = C2;
    }
    if (L != nullptr)
        *L = (1.0f - t) * L1 + t * L2;
    if (C != nullptr)
        *C = (1.0f - t) * C1 + t * C2;
    return 1;
}

void gamut_mapToBoundary(const GamutMapWeights *weights,
                         const GamutBoundary *boundary, float L, float C,
                         float h, int method, float *lab)
{
    if (boundary == nullptr || lab == nullptr)
        return;
    const GamutMapWeights &w = weights != nullptr ? *weights : kUnitWeights;
    const bool plain = (method & GAMUT_MAP_PLAIN_SCAN) != 0;
    method &= ~GAMUT_MAP_PLAIN_SCAN;
    int r, r2;
    float t;
    gamut_rows(h, &r, &r2, &t);

    if (method == GAMUT_MAP_CLOSEST_MIXED) {
        const GamutHueEntry &row = boundary->hues[r];
        if (!gamut_hasCusp(row))
            method = GAMUT_MAP_CLOSEST_SAME_HUE;
        else if (L >= row.points[row.cuspIndex].lightness)
            method = GAMUT_MAP_CLOSEST_FREE_HUE;
        else
            method = GAMUT_MAP_CUSP_PROJECTION;
    }

    if (method == GAMUT_MAP_CUSP_PROJECTION) {
        float L1, C1, L2, C2;
        if (gamut_cuspProjection(boundary, r, L, C, &L1, &C1) &&
            gamut_cuspProjection(boundary, r2, L, C, &L2, &C2)) {
            gamut_writeResult(boundary, L1, C1, L2, C2, t, h, lab);
            return;
        }
    }

    float L1, C1, L2, C2;
    bool floor1 = false, floor2 = false;
    bool ok1 =
        gamut_rowClosest(boundary, boundary->hues[r], w, L, C, &L1, &C1, &floor1, !plain);
    bool ok2 =
        gamut_rowClosest(boundary, boundary->hues[r2], w, L, C, &L2, &C2, &floor2, !plain);
    if (!ok1 && !ok2)
        return;
    if (!ok1) {
        L1 = L2;
        C1 = C2;
    } else if (!ok2) {
        L2 = L1;
        C2 = C1;
    }

    if (method == GAMUT_MAP_CLOSEST_FREE_HUE) {
        if (floor1 || floor2 || boundary->darkestPoint[0] >= L) {
            gamut_fullSearch(boundary, w, L, C, h, lab);
            return;
        }
        float L0 = (1.0f - t) * L1 + t * L2;
        float C0 = (1.0f - t) * C1 + t * C2;
        int n = (int)(sqrtf(gamut_hueWeightedDistance(w, L0, C0, h, L, C, h)) + 0.9999f);
        // A window wider than the circle only repeats rows.
        n = std::clamp(n, 0, 180);
        const int win = gamut_closestRowInWindow(boundary, w, L, C0, h, r, n, plain);
        if (win >= 0) {
            int w2 = (win + 1) % 360;
            float La, Ca, Lb, Cb;
            bool fl;
            bool oka = gamut_rowClosest(boundary, boundary->hues[win], w, L, C0, &La, &Ca, &fl,
                                        !plain);
            bool okb = gamut_rowClosest(boundary, boundary->hues[w2], w, L, C0, &Lb, &Cb, &fl,
                                        !plain);
            if (!okb) {
                Lb = La;
                Cb = Ca;
            }
            if (oka) {
                float pa[3] = {La, 0.0f, 0.0f}, pb[3] = {Lb, 0.0f, 0.0f};
                gamut_lchToLab(La, Ca, (float)win, &pa[1], &pa[2]);
                gamut_lchToLab(Lb, Cb, (float)w2, &pb[1], &pb[2]);
                float colour[3] = {lab[0], lab[1], lab[2]};
                float x[3];
                gamut_closestOnSegment3D(pa, pb, colour, x);
                float hp;
                gamut_labToLCh(x[0], x[1], x[2], nullptr, &hp);
                float tt = std::clamp(hp - (float)win, 0.0f, 1.0f);
                if (w2 == 0 && hp < 180.0f)
                    tt = 1.0f;
                gamut_writeResult(boundary, La, Ca, Lb, Cb, tt, hp, lab);
                return;
            }
        }
    }

    gamut_writeResult(boundary, L1, C1, L2, C2, t, h, lab);
}

namespace {

// Containment of lab, whose chroma and hue are C and h: 1 inside, 0 outside
// with *target the chroma a chroma clip goes to, -1 for the white above the
// boundary (mapped to 100, 0, 0).
int gamut_containsLCh(const GamutBoundary *boundary, const float *lab, float C, float h,
                      float *target)
{
    const float L = lab[0];
    if (L >= 100.0f && C <= 1.0f)
        return -1;
    if (gamut_isDarkestPoint(boundary, lab))
        return 1;

    float Cb = 0.0f;
    bool found = gamut_saturationAt(boundary, h, L, &Cb, nullptr) != 0;
    *target = Cb;
    if (found && C <= Cb + 0.2f) {
        if (L >= boundary->blackLightness)
            return 1;
        // Below the floor's apex the gamut is a shell around the neutral
        // axis: the colour must also reach the floor segment.
        int r, r2;
        float t;
        gamut_rows(h, &r, &r2, &t);
        float inner[2] = {0.0f, 0.0f};
        const int rows[2] = {r, r2};
        for (int i = 0; i < 2; i++) {
            const GamutHueEntry &row = boundary->hues[rows[i]];
            if (row.points == nullptr || row.pointCount <= 0)
                continue;
            const GamutPoint &last = row.points[row.pointCount - 1];
            float K = boundary->blackLightness - last.lightness;
            inner[i] = K > 0.0f ? (1.0f - (L - last.lightness) / K) * last.chroma : K;
        }
        float P = (1.0f - t) * inner[0] + t * inner[1];
        if (!(C < P - 0.2f))
            return 1;
        *target = P;
    }
    return 0;
}

} // namespace

int gamut_mapColor(const GamutBoundary *boundary, float *lab, int method,
                   const GamutMapWeights *weights)
{
    if (boundary == nullptr || lab == nullptr)
        return 1;
    float L = lab[0];
    float C, h;
    gamut_labToLCh(lab[0], lab[1], lab[2], &C, &h);
    float target = 0.0f;
    const int inside = gamut_containsLCh(boundary, lab, C, h, &target);
    if (inside < 0) {
        lab[0] = 100.0f;
        lab[1] = 0.0f;
        lab[2] = 0.0f;
        return 0;
    }
    if (inside)
        return 1;
    const int plain = method & GAMUT_MAP_PLAIN_SCAN;
    method &= ~GAMUT_MAP_PLAIN_SCAN;
    if (method == GAMUT_MAP_NONE)
        return 0;
    if (method == GAMUT_MAP_CLIP_CHROMA) {
        gamut_lchToLab(L, target, h, &lab[1], &lab[2]);
        return 0;
    }
    gamut_mapToBoundary(weights, boundary, L, C, h, method | plain, lab);
    return 0;
}

// One row of one level in the index: a colour of lightness L can be found
// in the row only when top > L >= bottom (an empty row has top -inf), and
// no point of the row has more chroma than maxChroma.
struct GamutLevelRow {
    float top;
    float bottom;
    float maxChroma;
};

// Lightness bands of the chroma bounds: band b holds L* from 100 b / 32 up.
static const int kChromaBands = 32;

// The band of a lightness; rises with it (the ends take what lies beyond).
static int gamut_chromaBand(float L)
{
    const float x = floorf(L * (kChromaBands / 100.0f));
    if (!(x > 0.0f))
        return 0;
    return x >= kChromaBands - 1 ? kChromaBands - 1 : (int)x;
}

struct GamutLevelIndex {
    int n;
    float darkest[GAMUT_MAX_MERGE];            // darkestPoint L* (NaN: no level)
    GamutLevelRow rows[GAMUT_HUE_COUNT][GAMUT_MAX_MERGE];
    // Per row, band and level ((row x kChromaBands + band) x n + level): the
    // greatest chroma of the row's outline within the band's lightness, in
    // 1/64 units rounded up (0: the row has no outline there; 65535: no
    // bound). NULL when memory was short.
    uint16_t *bandChroma;
};

// The band bounds of one row of one level, written every n-th value from
// out (band 0 first): each segment between neighbouring points raises the
// bands its lightness span touches to the greater chroma of its ends. A row
// whose lightness ever rises downwards gets no bound.
static void gamut_fillChromaBands(const GamutHueEntry &row, uint16_t *out, int n)
{
    const GamutPoint *p = row.points;
    auto code = [](float c) -> uint16_t {
        const float v = ceilf(std::max(0.0f, c) * 64.0f);
        return v >= 65535.0f || !(v == v) ? 65535 : (uint16_t)v;
    };
    for (int i = 0; i + 1 < row.pointCount; i++) {
        if (!(p[i].lightness >= p[i + 1].lightness)) {
            for (int b = 0; b < kChromaBands; b++)
                out[(size_t)b * n] = 65535;
            return;
        }
    }
    for (int i = 0; i < row.pointCount; i++) {
        const GamutPoint &hiP = p[i];
        const GamutPoint &loP = p[i + 1 < row.pointCount ? i + 1 : i];
        const uint16_t c = std::max(code(hiP.chroma), code(loP.chroma));
        for (int b = gamut_chromaBand(loP.lightness); b <= gamut_chromaBand(hiP.lightness); b++)
            out[(size_t)b * n] = std::max(out[(size_t)b * n], c);
    }
}

GamutLevelIndex *gamut_createLevelIndex(const GamutBoundary *const *levels, int n)
{
    return gamut_createLevelIndexShared(levels, n, 1);
}

GamutLevelIndex *gamut_createLevelIndexShared(const GamutBoundary *const *levels, int n,
                                              int threads)
{
    if (levels == nullptr || n < 1 || n > GAMUT_MAX_MERGE)
        return nullptr;
    GamutLevelIndex *index = (GamutLevelIndex *)malloc(sizeof(GamutLevelIndex));
    if (index == nullptr)
        return nullptr;
    index->n = n;
    index->bandChroma =
        (uint16_t *)calloc((size_t)GAMUT_HUE_COUNT * kChromaBands * n, sizeof(uint16_t));
    for (int k = 0; k < n; k++)
        index->darkest[k] = levels[k] != nullptr ? levels[k]->darkestPoint[0] : NAN;
    // Each hue row of the index is made from the same rows of the levels
    // alone, the levels side by side as they are stored.
    brain_shareWork(GAMUT_HUE_COUNT, threads, [&](int h) {
        const GamutLevelRow none = {-INFINITY, INFINITY, 0.0f};
        for (int k = 0; k < n; k++) {
            const GamutBoundary *bd = levels[k];
            GamutLevelRow &row = index->rows[h][k];
            const GamutHueEntry *e = bd != nullptr ? &bd->hues[h] : nullptr;
            if (e == nullptr || e->points == nullptr || e->pointCount <= 0) {
                row = none;
                continue;
            }
            row.top = e->points[0].lightness;
            row.bottom = e->points[e->pointCount - 1].lightness;
            float c = e->points[0].chroma;
            for (int i = 1; i < e->pointCount; i++)
                c = std::max(c, e->points[i].chroma);
            row.maxChroma = c;
            if (index->bandChroma != nullptr)
                gamut_fillChromaBands(*e, index->bandChroma + (size_t)h * kChromaBands * n + k, n);
        }
        return 0;
    });
    return index;
}

void gamut_freeLevelIndex(GamutLevelIndex *index)
{
    if (index != nullptr)
        free(index->bandChroma);
    free(index);
}

void gamut_blackRange(const GamutBoundary *unionBoundary,
                      const GamutBoundary *const *levels, int n,
                      const float *lab, const GamutMapWeights *weights,
                      uint16_t *lowest, uint16_t *highest)
{
    gamut_blackRangeIndexed(nullptr, unionBoundary, levels, n, lab, weights, lowest, highest);
}

void gamut_blackRangeIndexed(const GamutLevelIndex *index,
                             const GamutBoundary *unionBoundary,
                             const GamutBoundary *const *levels, int n,
                             const float *lab, const GamutMapWeights *weights,
                             uint16_t *lowest, uint16_t *highest)
{
    uint16_t lo = 0, hi = 0;
    auto write = [&]() {
        if (lowest != nullptr)
            *lowest = lo;
        if (highest != nullptr)
            *highest = hi;
    };
    if (levels == nullptr || n < 1 || lab == nullptr) {
        write();
        return;
    }
    n = std::min(n, (int)GAMUT_MAX_MERGE);
    // The colour's chroma and hue, once for all levels.
    float chroma, hue;
    gamut_labToLCh(lab[0], lab[1], lab[2], &chroma, &hue);
    if (index != nullptr && index->n != n)
        index = nullptr;
    // With the index, a level is looked at only when the colour could be
    // inside it: near its darkest point, or within the lightness span of one
    // of the two rows the hue falls between and not beyond their greatest
    // chroma (with room for the rounding of the interpolated chroma and the
    // 0.2 tolerance of the containment test).
    const GamutLevelRow *row1 = nullptr, *row2 = nullptr;
    const uint16_t *bandA = nullptr, *bandB = nullptr;
    const float L = lab[0];
    const int band = gamut_chromaBand(L);
    if (index != nullptr) {
        int r, r2;
        float t;
        gamut_rows(hue, &r, &r2, &t);
        row1 = index->rows[r];
        row2 = index->rows[r2];
        if (index->bandChroma != nullptr) {
            bandA = index->bandChroma + (size_t)r * kChromaBands * n;
            bandB = index->bandChroma + (size_t)r2 * kChromaBands * n;
        }
    }
    auto mayContain = [&](int k) {
        if (fabsf(L - index->darkest[k]) <= 0.1f)
            return true;
        const GamutLevelRow &a = row1[k], &b = row2[k];
        const bool inA = a.top > L && a.bottom <= L;
        const bool inB = b.top > L && b.bottom <= L;
        if (!inA && !inB)
            return false;
        if (bandA == nullptr)
            return chroma <= std::max(a.maxChroma, b.maxChroma) * 1.0001f + 0.2001f;
        // The chroma interpolated at L lies between two outline points of
        // the row whose segment crosses L's band.
        const float bound = std::max(bandA[(size_t)band * n + k], bandB[(size_t)band * n + k]);
        return chroma <= bound * (1.0f / 64.0f) * 1.0001f + 0.2001f;
    };
    auto contains = [&](int k) {
        if (levels[k] == nullptr)
            return false;
        if (index != nullptr && !mayContain(k))
            return false;
        float target;
        return gamut_containsLCh(levels[k], lab, chroma, hue, &target) == 1;
    };

    if (!(lab[0] >= 99.99f)) {
        int k = 0;
        while (k < n && !contains(k))
            k++;
        if (k == n) {
            // No level holds the colour.
            if (unionBoundary != nullptr) {
                float c[3] = {lab[0], lab[1], lab[2]};
                gamut_mapColor(unionBoundary, c, GAMUT_MAP_CLOSEST_FREE_HUE, weights);
                float mc, mh, bc;
                uint16_t level;
                gamut_labToLCh(c[0], c[1], c[2], &mc, &mh);
                if (gamut_saturationAt(unionBoundary, mh, c[0], &bc, &level) && bc <= mc) {
                    lo = hi = level;
                    write();
                    return;
                }
            }
            int best = -1;
            float bestD = 0.0f;
            for (int j = 0; j < n; j++) {
                if (levels[j] == nullptr)
                    continue;
                float c[3] = {lab[0], lab[1], lab[2]};
                gamut_mapColor(levels[j], c, GAMUT_MAP_CLOSEST_SAME_HUE, weights);
                float d = (c[0] - lab[0]) * (c[0] - lab[0]) + (c[1] - lab[1]) * (c[1] - lab[1]) +
                          (c[2] - lab[2]) * (c[2] - lab[2]);
                if (best < 0 || d < bestD) {
                    best = j;
                    bestD = d;
                }
            }
            if (best >= 0)
                lo = hi = (uint16_t)(257 * best);
            write();
            return;
        }
        lo = (uint16_t)(257 * k);
    }
    for (int k = n - 1; k >= 0; k--) {
        if (contains(k)) {
            hi = (uint16_t)(257 * k);
            break;
        }
    }
    write();
}

static void gamut_medianChannels(const uint8_t *const *nodes, int count, uint8_t *result)
{
    uint8_t v[27];
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < count; i++)
            v[i] = nodes[i][c];
        result[c] = count == 27 ? gamut_median27(v)
                    : count == 9 ? gamut_median9(v)
                    : count == 3 ? gamut_median3(v)
                                 : v[0];
    }
}

void gamut_medianFilterNode(int x, int y, int z, const uint8_t *node,
                            uint8_t *result)
{
    if (node == nullptr || result == nullptr)
        return;
    const ptrdiff_t step[3] = {3, 48, 768};
    const int coord[3] = {x, y, z};
    bool surface[3];
    int onSurface = 0;
    for (int d = 0; d < 3; d++) {
        surface[d] = coord[d] <= 0 || coord[d] >= 15;
        onSurface += surface[d] ? 1 : 0;
    }
    const uint8_t *nodes[27];
    int count = 0;
    if (onSurface == 3) {
        memcpy(result, node, 3);
        return;
    }
    // The free axes (not on the surface) span the neighbourhood.
    int freeAxes[3], nFree = 0;
    for (int d = 0; d < 3; d++)
        if (!surface[d])
            freeAxes[nFree++] = d;
    if (nFree == 1) {
        for (int i = -1; i <= 1; i++)
            nodes[count++] = node + i * step[freeAxes[0]];
    } else if (nFree == 2) {
        for (int i = -1; i <= 1; i++)
            for (int j = -1; j <= 1; j++)
                nodes[count++] = node + i * step[freeAxes[0]] + j * step[freeAxes[1]];
    } else {
        for (int i = -1; i <= 1; i++)
            for (int j = -1; j <= 1; j++)
                for (int k = -1; k <= 1; k++)
                    nodes[count++] = node + i * step[0] + j * step[1] + k * step[2];
    }
    gamut_medianChannels(nodes, count, result);
}
