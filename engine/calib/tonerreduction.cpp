#include "engine/calib/tonerreduction.h"

#include <math.h>
#include <stddef.h>

#include <algorithm>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

BRAIN_LOG_CHANNEL(toner, "TONERREDUCTION", 2)

namespace {

// Reciprocal tables, built once on first use. std::call_once makes the build
// safe when several threads make their first call together.
uint32_t g_r16[768];      // floor(65536 / s), [0] = 131072
uint32_t g_r31[12288];    // floor(2^31 / s), [0] unused
std::once_flag g_r16Once;
std::once_flag g_r31Once;

const uint32_t *reciprocal16()
{
    std::call_once(g_r16Once, [] {
        g_r16[0] = 131072u;
        for (uint32_t s = 1; s < 768; ++s)
            g_r16[s] = 65536u / s;
    });
    return g_r16;
}

const uint32_t *reciprocal31()
{
    std::call_once(g_r31Once, [] {
        g_r31[0] = 0x80000000u;
        for (uint32_t s = 1; s < 12288; ++s)
            g_r31[s] = 0x80000000u / s;
    });
    return g_r31;
}

// Runs op(c, m, y, k) on every sample of a buffer. op takes four unsigned
// channel values by reference and may change them. Interleaved pixels are
// read and written at their channel positions (reversed: K, Y, M, C), and
// the keep mask restores the masked bits of each channel.
template <class Op>
void forEachSample(int nSamples, int interleaved, uint8_t *c, uint8_t *m, uint8_t *y,
                   uint8_t *k, uint32_t keepMask, int reversed, Op op)
{
    if (nSamples <= 0 || c == NULL)
        return;
    if (interleaved <= 0) {
        if (m == NULL || y == NULL || k == NULL)
            return;
        for (int i = 0; i < nSamples; ++i) {
            uint32_t v[4] = {c[i], m[i], y[i], k[i]};
            op(v[0], v[1], v[2], v[3]);
            c[i] = (uint8_t)v[0];
            m[i] = (uint8_t)v[1];
            y[i] = (uint8_t)v[2];
            k[i] = (uint8_t)v[3];
        }
        return;
    }
    const size_t step = (size_t)interleaved * 4u;
    const int ic = reversed ? 3 : 0, im = reversed ? 2 : 1, iy = reversed ? 1 : 2,
              ik = reversed ? 0 : 3;
    uint8_t *p = c;
    if (keepMask == 0) {
        for (int i = 0; i < nSamples; ++i, p += step) {
            uint32_t v[4] = {p[ic], p[im], p[iy], p[ik]};
            op(v[0], v[1], v[2], v[3]);
            p[ic] = (uint8_t)v[0];
            p[im] = (uint8_t)v[1];
            p[iy] = (uint8_t)v[2];
            p[ik] = (uint8_t)v[3];
        }
        return;
    }
    const uint8_t keep[4] = {(uint8_t)keepMask, (uint8_t)(keepMask >> 8),
                             (uint8_t)(keepMask >> 16), (uint8_t)(keepMask >> 24)};
    const int pos[4] = {ic, im, iy, ik};
    for (int i = 0; i < nSamples; ++i, p += step) {
        uint32_t v[4] = {p[ic], p[im], p[iy], p[ik]};
        const uint32_t old[4] = {v[0], v[1], v[2], v[3]};
        op(v[0], v[1], v[2], v[3]);
        for (int ch = 0; ch < 4; ++ch)
            p[pos[ch]] = (uint8_t)((old[ch] & keep[ch]) | (v[ch] & (uint8_t)~keep[ch]));
    }
}

inline uint32_t scaleBy(uint32_t x, uint32_t g)
{
    return ((x * g) >> 16) & 0xFFu;
}

inline int32_t atLeastZero(int32_t v)
{
    return v < 0 ? 0 : v;
}

// Pair factor: full scaling when the third ink is 0, none when it is 255.
// Only meaningful when the sum behind r is above the limit (then
// r * limit < 65536); callers compute it regardless and select, so the
// unsigned arithmetic may wrap for sums that are not above it.
inline uint32_t pairFactor(uint32_t r, int32_t limit, int32_t weight)
{
    const uint32_t w = (uint32_t)(weight & ~(weight >> 31));   // below 0 counts as 0
    const uint32_t full = r * (uint32_t)limit;
    return 65536u - ((65536u - full) >> 8) * w;
}

// All-ones when the condition holds, else 0.
inline uint32_t maskIf(bool condition)
{
    return 0u - (uint32_t)condition;
}

inline uint32_t pick(uint32_t mask, uint32_t a, uint32_t b)
{
    return b ^ ((a ^ b) & mask);
}

// One sample of Patch_tonerReduction. Every step is computed for every
// sample and the results are selected with masks: raster data make branches
// unpredictable.
__attribute__((always_inline)) inline void patchSample(uint32_t &vc, uint32_t &vm, uint32_t &vy,
                                                       uint32_t vk, int32_t L4, int32_t L3,
                                                       int32_t L2, const uint32_t *r16)
{
    const uint32_t c0 = vc, m0 = vm, y0 = vy;
    const int32_t kk = (int32_t)vk;
    const int32_t s = (int32_t)(c0 + m0 + y0);
    const uint32_t keep = maskIf(((c0 | m0 | y0 | vk) == 0) | (s <= L2 - kk));
    // Three inks.
    const int32_t b = atLeastZero(std::min(L3, L4 - kk));
    const uint32_t g = pick(maskIf(s > b), r16[s] * (uint32_t)b, 65536u);
    uint32_t cc = scaleBy(c0, g), mm = scaleBy(m0, g), yy = scaleBy(y0, g);
    // Pairs: one pair above D is scaled by a factor that fades with the
    // third ink; two or three pairs scale all three inks alike.
    const int32_t d = atLeastZero(std::min(L3 - kk, L2));
    const int32_t cm = (int32_t)(cc + mm), cy = (int32_t)(cc + yy), my = (int32_t)(mm + yy);
    const uint32_t ocm = maskIf(cm > d), ocy = maskIf(cy > d), omy = maskIf(my > d);
    const uint32_t hcm = pairFactor(r16[cm], d, 255 - (int32_t)yy);
    const uint32_t hcy = pairFactor(r16[cy], d, 255 - (int32_t)mm);
    const uint32_t hmy = pairFactor(r16[my], d, 255 - (int32_t)cc);
    const uint32_t gl = r16[std::max(cm, std::max(cy, my))] * (uint32_t)d;
    const uint32_t several = (ocm & ocy) | (ocm & omy) | (ocy & omy);
    const uint32_t fc = pick(several, gl, pick(ocm, hcm, pick(ocy, hcy, 65536u)));
    const uint32_t fm = pick(several, gl, pick(ocm, hcm, pick(omy, hmy, 65536u)));
    const uint32_t fy = pick(several, gl, pick(ocy, hcy, pick(omy, hmy, 65536u)));
    cc = scaleBy(cc, fc);
    mm = scaleBy(mm, fm);
    yy = scaleBy(yy, fy);
    // One ink, only under heavy black: the first of c, m, y above A. A
    // weight below 0 (the other two inks above 255) would raise the ink, so
    // it counts as 0.
    const uint32_t heavy = maskIf(kk > L2 - 255);
    const int32_t a = atLeastZero(L2 - kk);
    const uint32_t ca = heavy & maskIf((int32_t)cc > a);
    const uint32_t ma = heavy & ~ca & maskIf((int32_t)mm > a);
    const uint32_t ya = heavy & ~ca & ~ma & maskIf((int32_t)yy > a);
    const uint32_t c4 = scaleBy(cc, pairFactor(r16[cc], a, 255 - (int32_t)(mm + yy)));
    const uint32_t m4 = scaleBy(mm, pairFactor(r16[mm], a, 255 - (int32_t)(cc + yy)));
    const uint32_t y4 = scaleBy(yy, pairFactor(r16[yy], a, 255 - (int32_t)(cc + mm)));
    vc = pick(keep, c0, pick(ca, c4, cc));
    vm = pick(keep, m0, pick(ma, m4, mm));
    vy = pick(keep, y0, pick(ya, y4, yy));
}

void refuse(const char *member, int nSamples, int interleaved)
{
    toner_LogPrint(1, "%s: nSamples=%d, interleaved=%d (NOT APPLIED!!!)\n", member, nSamples,
                   interleaved);
}

inline uint32_t clampAmount(uint32_t w)
{
    return w > 4095u ? 4095u : w;
}

// The proportional limit by amounts shared by the Quillar_ members.
struct AmountLimit {
    const TonerTables *t;
    const uint32_t *r31;
    int32_t total;   // limit * 16 + 15

    void operator()(uint32_t &c, uint32_t &m, uint32_t &y, uint32_t &k) const
    {
        const int32_t a = total - (int32_t)clampAmount(t->WK[k]);
        const uint32_t wc = clampAmount(t->WC[c]), wm = clampAmount(t->WM[m]),
                       wy = clampAmount(t->WY[y]);
        const int32_t s = (int32_t)(wc + wm + wy);
        if (a >= s)
            return;
        const uint32_t q =
            a <= 0 ? 0u : (uint32_t)(((uint64_t)r31[s] * (uint32_t)a) >> 11);
        c = t->IC[(((uint64_t)wc * q + 524288u) >> 20) & 0xFFFu];
        m = t->IM[(((uint64_t)wm * q + 524288u) >> 20) & 0xFFFu];
        y = t->IY[(((uint64_t)wy * q + 524288u) >> 20) & 0xFFFu];
    }
};

inline bool saverActive(const TonerTables *t)
{
    return t->saverCurve[255] != 255;
}

void amountLimit(const char *member, TonerContext *context, const int32_t *limit, int nSamples,
                 int interleaved, uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                 uint32_t keepMask, int reversed, bool saver)
{
    if (context == NULL || limit == NULL || *limit < 255) {
        refuse(member, nSamples, interleaved);
        return;
    }
    const TonerTables *t = &context->tables;
    AmountLimit lim{t, reciprocal31(), *limit * 16 + 15};
    if (saver && saverActive(t)) {
        const uint8_t *curve = t->saverCurve;
        forEachSample(nSamples, interleaved, c, m, y, k, keepMask, reversed,
                      [&](uint32_t &vc, uint32_t &vm, uint32_t &vy, uint32_t &vk) {
                          lim(vc, vm, vy, vk);
                          vc = curve[vc];
                          vm = curve[vm];
                          vy = curve[vy];
                          vk = curve[vk];
                      });
        return;
    }
    forEachSample(nSamples, interleaved, c, m, y, k, keepMask, reversed, lim);
}

} // namespace

TonerTables *toner_GetTables(TonerContext *context)
{
    return context == NULL ? NULL : &context->tables;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Eight samples of Patch_tonerReduction at once, lane for lane the same
// arithmetic as patchSample.
__attribute__((target("avx2"))) inline __m256i patchScale(__m256i x, __m256i g)
{
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(x, g), 16),
                            _mm256_set1_epi32(0xFF));
}

__attribute__((target("avx2"))) inline __m256i patchFactor(__m256i r, __m256i limit,
                                                            __m256i weight)
{
    const __m256i w = _mm256_max_epi32(weight, _mm256_setzero_si256());
    const __m256i full = _mm256_mullo_epi32(r, limit);
    const __m256i one = _mm256_set1_epi32(65536);
    return _mm256_sub_epi32(
        one, _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_sub_epi32(one, full), 8), w));
}

__attribute__((target("avx2"))) inline __m256i pickv(__m256i mask, __m256i a, __m256i b)
{
    return _mm256_blendv_epi8(b, a, mask);
}

__attribute__((target("avx2"))) void patchEight(__m256i &c, __m256i &m, __m256i &y, __m256i k,
                                                 __m256i L4, __m256i L3, __m256i L2,
                                                 const int *r16)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(65536);
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(c, m), y);
    const __m256i blank = _mm256_cmpeq_epi32(
        _mm256_or_si256(_mm256_or_si256(c, m), _mm256_or_si256(y, k)), zero);
    const __m256i keep =
        _mm256_or_si256(blank, _mm256_xor_si256(_mm256_cmpgt_epi32(s, _mm256_sub_epi32(L2, k)),
                                                _mm256_set1_epi32(-1)));
    const __m256i b = _mm256_max_epi32(zero, _mm256_min_epi32(L3, _mm256_sub_epi32(L4, k)));
    const __m256i g = pickv(_mm256_cmpgt_epi32(s, b),
                            _mm256_mullo_epi32(_mm256_i32gather_epi32(r16, s, 4), b), one);
    __m256i cc = patchScale(c, g), mm = patchScale(m, g), yy = patchScale(y, g);
    const __m256i d = _mm256_max_epi32(zero, _mm256_min_epi32(_mm256_sub_epi32(L3, k), L2));
    const __m256i cm = _mm256_add_epi32(cc, mm), cy = _mm256_add_epi32(cc, yy),
                  my = _mm256_add_epi32(mm, yy);
    const __m256i ocm = _mm256_cmpgt_epi32(cm, d), ocy = _mm256_cmpgt_epi32(cy, d),
                  omy = _mm256_cmpgt_epi32(my, d);
    const __m256i hcm =
        patchFactor(_mm256_i32gather_epi32(r16, cm, 4), d, _mm256_sub_epi32(c255, yy));
    const __m256i hcy =
        patchFactor(_mm256_i32gather_epi32(r16, cy, 4), d, _mm256_sub_epi32(c255, mm));
    const __m256i hmy =
        patchFactor(_mm256_i32gather_epi32(r16, my, 4), d, _mm256_sub_epi32(c255, cc));
    const __m256i largest = _mm256_max_epi32(cm, _mm256_max_epi32(cy, my));
    const __m256i gl = _mm256_mullo_epi32(_mm256_i32gather_epi32(r16, largest, 4), d);
    const __m256i several = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(ocm, ocy), _mm256_and_si256(ocm, omy)),
        _mm256_and_si256(ocy, omy));
    const __m256i fc = pickv(several, gl, pickv(ocm, hcm, pickv(ocy, hcy, one)));
    const __m256i fm = pickv(several, gl, pickv(ocm, hcm, pickv(omy, hmy, one)));
    const __m256i fy = pickv(several, gl, pickv(ocy, hcy, pickv(omy, hmy, one)));
    cc = patchScale(cc, fc);
    mm = patchScale(mm, fm);
    yy = patchScale(yy, fy);
    const __m256i heavy = _mm256_cmpgt_epi32(k, _mm256_sub_epi32(L2, c255));
    const __m256i a = _mm256_max_epi32(zero, _mm256_sub_epi32(L2, k));
    const __m256i ca = _mm256_and_si256(heavy, _mm256_cmpgt_epi32(cc, a));
    const __m256i ma = _mm256_andnot_si256(ca, _mm256_and_si256(heavy, _mm256_cmpgt_epi32(mm, a)));
    const __m256i ya = _mm256_andnot_si256(
        _mm256_or_si256(ca, ma), _mm256_and_si256(heavy, _mm256_cmpgt_epi32(yy, a)));
    const __m256i c4 = patchScale(
        cc, patchFactor(_mm256_i32gather_epi32(r16, cc, 4), a,
                        _mm256_sub_epi32(c255, _mm256_add_epi32(mm, yy))));
    const __m256i m4 = patchScale(
        mm, patchFactor(_mm256_i32gather_epi32(r16, mm, 4), a,
                        _mm256_sub_epi32(c255, _mm256_add_epi32(cc, yy))));
    const __m256i y4 = patchScale(
        yy, patchFactor(_mm256_i32gather_epi32(r16, yy, 4), a,
                        _mm256_sub_epi32(c255, _mm256_add_epi32(cc, mm))));
    c = pickv(keep, c, pickv(ca, c4, cc));
    m = pickv(keep, m, pickv(ma, m4, mm));
    y = pickv(keep, y, pickv(ya, y4, yy));
}

__attribute__((target("avx2"))) inline __m256i widen8(const uint8_t *p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)p));
}

__attribute__((target("avx2"))) inline void narrow8(uint8_t *p, __m256i v)
{
    const __m256i bytes = _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                            8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64((__m128i *)p, _mm256_castsi256_si128(packed));
}

// The whole groups of eight samples of a planar buffer or of contiguous
// interleaved pixels; returns how many samples it did.
__attribute__((target("avx2"))) int patchAvx2(const int32_t lim[3], int nSamples, int interleaved,
                                              uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                                              uint32_t keepMask, int reversed,
                                              const uint32_t *r16)
{
    const __m256i L4 = _mm256_set1_epi32(lim[0]), L3 = _mm256_set1_epi32(lim[1]),
                  L2 = _mm256_set1_epi32(lim[2]);
    const int *table = (const int *)r16;
    const int whole = nSamples & ~7;
    if (interleaved == 0) {
        for (int i = 0; i < whole; i += 8) {
            __m256i vc = widen8(c + i), vm = widen8(m + i), vy = widen8(y + i);
            const __m256i vk = widen8(k + i);
            patchEight(vc, vm, vy, vk, L4, L3, L2, table);
            narrow8(c + i, vc);
            narrow8(m + i, vm);
            narrow8(y + i, vy);
        }
        return whole;
    }
    // Contiguous pixels: the keep mask in memory order.
    const uint32_t memoryMask = reversed ? __builtin_bswap32(keepMask) : keepMask;
    const __m256i keepBits = _mm256_set1_epi32((int)memoryMask);
    const __m256i low = _mm256_set1_epi32(0xFF);
    const int sc = reversed ? 24 : 0, sm = reversed ? 16 : 8, sy = reversed ? 8 : 16,
              sk = reversed ? 0 : 24;
    for (int i = 0; i < whole; i += 8) {
        __m256i *p = (__m256i *)(c + 4 * (size_t)i);
        const __m256i px = _mm256_loadu_si256(p);
        __m256i vc = _mm256_and_si256(_mm256_srli_epi32(px, sc), low);
        __m256i vm = _mm256_and_si256(_mm256_srli_epi32(px, sm), low);
        __m256i vy = _mm256_and_si256(_mm256_srli_epi32(px, sy), low);
        const __m256i vk = _mm256_and_si256(_mm256_srli_epi32(px, sk), low);
        patchEight(vc, vm, vy, vk, L4, L3, L2, table);
        const __m256i fresh = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(vc, sc), _mm256_slli_epi32(vm, sm)),
            _mm256_or_si256(_mm256_slli_epi32(vy, sy), _mm256_slli_epi32(vk, sk)));
        _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(px, keepBits),
                                               _mm256_andnot_si256(keepBits, fresh)));
    }
    return whole;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace
#endif

void Patch_tonerReduction(TonerContext *, const int32_t *limit, int nSamples, int interleaved,
                          uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k, uint32_t keepMask,
                          int reversed)
{
    const int32_t L4 = limit != NULL ? limit[0] : 1020;
    const int32_t L3 = limit != NULL ? limit[1] : 765;
    const int32_t L2 = limit != NULL ? limit[2] : 510;
    const uint32_t *r16 = reciprocal16();
    auto op = [=](uint32_t &vc, uint32_t &vm, uint32_t &vy, uint32_t &vk)
                  __attribute__((always_inline)) { patchSample(vc, vm, vy, vk, L4, L3, L2, r16); };
#if defined(__x86_64__) || defined(__i386__)
    // Whole rasters: eight samples at a time where the processor allows,
    // the rest one by one.
    const bool contiguous = interleaved == 0 ? (m != NULL && y != NULL && k != NULL)
                                             : interleaved == 1;
    if (nSamples >= 8 && c != NULL && contiguous && haveAvx2()) {
        const int32_t lim[3] = {L4, L3, L2};
        const int done = patchAvx2(lim, nSamples, interleaved, c, m, y, k, keepMask, reversed,
                                   r16);
        if (interleaved == 0)
            forEachSample(nSamples - done, 0, c + done, m + done, y + done, k + done, keepMask,
                          reversed, op);
        else
            forEachSample(nSamples - done, 1, c + 4 * (size_t)done, NULL, NULL, NULL, keepMask,
                          reversed, op);
        return;
    }
#endif
    forEachSample(nSamples, interleaved, c, m, y, k, keepMask, reversed, op);
}

void Tessarin_tonerReduction(TonerContext *, const int32_t *limit, int nSamples,
                             int interleaved, uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                             uint32_t keepMask, int reversed)
{
    if (limit == NULL || *limit < 255) {
        refuse("Tessarin_tonerReduction", nSamples, interleaved);
        return;
    }
    const int32_t total = *limit;
    forEachSample(nSamples, interleaved, c, m, y, k, keepMask, reversed,
                  [=](uint32_t &vc, uint32_t &vm, uint32_t &vy, uint32_t &vk) {
                      const int64_t a = (int64_t)total - (int64_t)vk;
                      const int64_t s = (int64_t)(vc + vm + vy);
                      if (a >= s)
                          return;
                      const uint64_t f = (uint64_t)((a * 65536) / s);
                      vc = (uint32_t)((vc * f + 32768u) >> 16);
                      vm = (uint32_t)((vm * f + 32768u) >> 16);
                      vy = (uint32_t)((vy * f + 32768u) >> 16);
                  });
}

void Quillar_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                            int interleaved, uint8_t *c, uint8_t *m, uint8_t *y, uint8_t *k,
                            uint32_t keepMask, int reversed)
{
    amountLimit("Quillar_tonerReduction", context, limit, nSamples, interleaved, c, m, y, k,
                keepMask, reversed, false);
}

void Quillar_Clear_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                                  int interleaved, uint8_t *c, uint8_t *m, uint8_t *y,
                                  uint8_t *k, uint32_t keepMask, int reversed)
{
    amountLimit("Quillar_Clear_tonerReduction", context, limit, nSamples, interleaved, c, m, y,
                k, keepMask, reversed, false);
}

void Quillar_TonerSaver_tonerReduction(TonerContext *context, const int32_t *limit,
                                       int nSamples, int interleaved, uint8_t *c, uint8_t *m,
                                       uint8_t *y, uint8_t *k, uint32_t keepMask, int reversed)
{
    amountLimit("Quillar_TonerSaver_tonerReduction", context, limit, nSamples, interleaved, c,
                m, y, k, keepMask, reversed, true);
}

void Quillar_TonerSaver_tonerReductionScaleOnly(TonerContext *context, const int32_t *limit,
                                                int nSamples, int interleaved, uint8_t *c,
                                                uint8_t *m, uint8_t *y, uint8_t *k,
                                                uint32_t keepMask, int reversed)
{
    if (context == NULL || limit == NULL) {
        refuse("Quillar_TonerSaver_tonerReductionScaleOnly", nSamples, interleaved);
        return;
    }
    const TonerTables *t = &context->tables;
    if (!saverActive(t))
        return;
    const uint8_t *curve = t->saverCurve;
    forEachSample(nSamples, interleaved, c, m, y, k, keepMask, reversed,
                  [=](uint32_t &vc, uint32_t &vm, uint32_t &vy, uint32_t &vk) {
                      vc = curve[vc];
                      vm = curve[vm];
                      vy = curve[vy];
                      vk = curve[vk];
                  });
}

void Quillar_GCR_tonerReduction(TonerContext *context, const int32_t *limit, int nSamples,
                                int interleaved, uint8_t *c, uint8_t *m, uint8_t *y,
                                uint8_t *k, uint32_t keepMask, int reversed)
{
    // Without tables or a limit there is nothing to compute with.
    if (context == NULL || limit == NULL)
        return;
    const TonerTables *t = &context->tables;
    const int32_t lim = *limit;
    auto amount = [](double v) -> int32_t {
        if (!(v > 0.0))
            return 0;
        return v >= 255.0 ? 255 : (int32_t)v;
    };
    forEachSample(nSamples, interleaved, c, m, y, k, keepMask, reversed,
                  [=](uint32_t &vc, uint32_t &vm, uint32_t &vy, uint32_t &vk) {
                      int32_t wc = (int32_t)(clampAmount(t->WC[vc]) >> 4);
                      int32_t wm = (int32_t)(clampAmount(t->WM[vm]) >> 4);
                      int32_t wy = (int32_t)(clampAmount(t->WY[vy]) >> 4);
                      int32_t wk = (int32_t)(clampAmount(t->WK[vk]) >> 4);
                      const int32_t a = lim - (int32_t)(1.25 * wk);
                      const int32_t tt = (int32_t)(0.75 * a);
                      const int32_t s = wc + wm + wy;
                      if (s <= tt)
                          return;
                      const int32_t mx = std::max(wc, std::max(wm, wy));
                      const int32_t mn = std::min(wc, std::min(wm, wy));
                      if ((int64_t)mx * a >= 255 * (int64_t)s || mx <= 0)
                          return;
                      const int32_t q = (int32_t)(255.0 * s / mx);
                      double r;
                      if ((q + tt) / 2.0 <= a) {
                          if (q == tt)
                              return;
                          r = (double)(s - tt) / (double)(q - tt);
                      } else {
                          const double u = mx - a;
                          const double v = (double)q - 2.0 * a + mx;
                          const double disc = u * u + v * (s - mx);
                          if (v == 0.0 || disc < 0.0)
                              return;
                          r = (u + sqrt(disc)) / v;
                      }
                      const int32_t g = (int32_t)((q - a) * r * r);
                      if (mn == 0) {
                          const double f = (double)(s - g) / (double)s;
                          vc = t->IC[16 * amount(wc * f)];
                          vm = t->IM[16 * amount(wm * f)];
                          vy = t->IY[16 * amount(wy * f)];
                          return;
                      }
                      const double p = s + (int32_t)(1.25 * wk) - g;
                      const double rr = std::min((double)mn, 0.3404 * g);
                      bool rescale = true;
                      if (wk + 0.05 * rr > 255.0) {
                          const int32_t d = (int32_t)(20.0 * (255 - wk));
                          wc -= d;
                          wm -= d;
                          wy -= d;
                          wk = 255;
                      } else {
                          const int32_t d = (int32_t)rr;
                          wc -= d;
                          wm -= d;
                          wy -= d;
                          wk += (int32_t)(0.05 * rr);
                          if (mn >= 0.3404 * g)
                              rescale = false;
                      }
                      double fc = wc, fm = wm, fy = wy;
                      const int32_t denom = wc + wm + wy;
                      if (rescale && denom > 0) {
                          const double f = (p - 1.25 * wk) / denom;
                          fc = wc * f;
                          fm = wm * f;
                          fy = wy * f;
                      }
                      vc = t->IC[16 * amount(fc)];
                      vm = t->IM[16 * amount(fm)];
                      vy = t->IY[16 * amount(fy)];
                      vk = t->IK[16 * amount(wk)];
                  });
}

void Quillar_table5Transform(TonerContext *context, const int32_t *, int nSamples,
                             int interleaved, uint8_t *c, uint8_t *, uint8_t *, uint8_t *,
                             uint32_t, int reversed)
{
    if (context == NULL || c == NULL || context->tables.table5 == NULL || nSamples <= 0)
        return;
    const TonerTable5 *tab = context->tables.table5;
    if (tab->grid == NULL || tab->curves == NULL || tab->fractions == NULL ||
        tab->offsets == NULL)
        return;
    auto swapPixels = [&] {
        if (!reversed || interleaved <= 0)
            return;
        uint8_t *p = c;
        for (int i = 0; i < nSamples; ++i, p += (size_t)interleaved * 4u) {
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
    };
    swapPixels();
    uint8_t *s = c;
    for (int i = 0; i < nSamples; ++i, s += 5) {
        int32_t cell = 0;
        int32_t f[5], st[5];
        for (int ch = 0; ch < 5; ++ch) {
            cell += tab->offsets[ch * 256 + s[ch]];
            f[ch] = tab->fractions[ch * 256 + s[ch]];
            st[ch] = tab->strides[ch];
        }
        // Ascending fractions with their strides (insertion sort of five).
        for (int a = 1; a < 5; ++a)
            for (int b = a; b > 0 && f[b - 1] > f[b]; --b) {
                std::swap(f[b - 1], f[b]);
                std::swap(st[b - 1], st[b]);
            }
        int32_t corner[6];
        corner[0] = 0;
        for (int q = 1; q <= 5; ++q)
            corner[q] = corner[q - 1] + st[5 - q];
        const int64_t w[6] = {65536 - f[4], f[4] - f[3], f[3] - f[2],
                              f[2] - f[1], f[1] - f[0], f[0]};
        uint8_t out[5];
        for (int j = 0; j < 5; ++j) {
            const uint8_t *p = tab->grid + cell + j;
            int64_t v = 32768;
            for (int q = 0; q < 6; ++q)
                v += (int64_t)p[corner[q]] * w[q];
            const uint32_t uv = (uint32_t)v;
            out[j] = tab->curves[j * 256 + ((((uv >> 16) + uv) >> 16) & 0xFFu)];
        }
        for (int j = 0; j < 5; ++j)
            s[j] = out[j];
    }
    swapPixels();
}
