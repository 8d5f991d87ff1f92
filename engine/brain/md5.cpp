/*
 * Computes MD5 digests, either in one call or over a message fed in pieces. A context carries the
 * four state words, the byte count and the bytes that do not yet fill a 64-byte block. Each full
 * block goes through transform, which folds it into the state; the last step pads what is left,
 * folds that in and writes the state out as 16 bytes. The order is init, any number of updates,
 * then final, and a finished context must be initialised again before reuse. Nothing is shared
 * between contexts and nothing is allocated.
 */
#include "engine/brain/md5.h"

#include <string.h>

// n must lie in 1..31, since a shift by 32 would be undefined; the steps below pass constants from
// 4 to 23.
static inline uint32_t rotl(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// The four auxiliary functions and the step of RFC 1321.
#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Only the first variable changes, and the calls below rotate the roles a, d, c, b so that every
// fourth step rewrites the same one. The sums rely on uint32_t wrapping modulo 2^32. Arguments may
// be evaluated more than once, so they must have no side effects.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
    (a) = (b) + rotl((a) + f((b), (c), (d)) + (x) + (uint32_t)(t), (s))

// Runs one 64-byte block through the state. The block may sit at any
// address: its words are gathered into an aligned copy first.
static void transform(uint32_t state[4], const uint8_t *block)
{
    uint32_t x[16];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(x, block, sizeof(x));
#else
    // Builds each word from its bytes, lowest first, so the digest does not depend on the host's
    // byte order: 01 02 03 04 becomes 0x04030201.
    for (int i = 0; i < 16; i++) {
        const uint8_t *p = block + 4 * i;
        x[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
               ((uint32_t)p[3] << 24);
    }
#endif

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Four rounds of sixteen steps, each using all sixteen words once. This round reads them in
    // order; the later ones start at word 1, 5 and 0 and advance by 5, 3 and 7 modulo 16. Every
    // step feeds the next, so none can be reordered.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding to the old state, rather than replacing it, chains this block to all those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5_Init(MD5Context *context)
{
    if (context == NULL)
        return;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count = 0;
    memset(context->buffer, 0, sizeof(context->buffer));
}

void md5_Update(MD5Context *context, const void *bytes, size_t n)
{
    if (context == NULL || n == 0 || bytes == NULL)
        return;
    const uint8_t *in = (const uint8_t *)bytes;
    // The fill of the buffer is not stored but derived from the count. It stays right even when
    // the count wraps, because 2^32 is a multiple of 64.
    size_t used = context->count & 63u;
    context->count += (uint32_t)n;  // the count wraps beyond 4 GiB - 1

    if (used > 0) {
        // A partial block must be completed before the input can be hashed directly. With 60 bytes
        // held and 100 arriving, 4 complete the buffer, 64 are hashed straight from the input and
        // the last 32 are kept.
        size_t room = 64 - used;
        if (n < room) {
            memcpy(context->buffer + used, in, n);
            return;
        }
        memcpy(context->buffer + used, in, room);
        transform(context->state, context->buffer);
        in += room;
        n -= room;
    }
    while (n >= 64) {
        transform(context->state, in);
        in += 64;
        n -= 64;
    }
    if (n > 0)
        memcpy(context->buffer, in, n);
}

void md5_Final(MD5Context *context, uint8_t *digest)
{
    if (context == NULL)
        return;
    // Widened before multiplying, as a 32-bit product would overflow from 512 MiB on.
    uint64_t bits = (uint64_t)context->count * 8u;
    size_t used = context->count & 63u;

    uint8_t tail[128];
    memset(tail, 0, sizeof(tail));
    memcpy(tail, context->buffer, used);
    tail[used] = 0x80;
    // The 0x80 marker and the 8-byte length need 9 bytes after the data. With 55 bytes left they
    // end exactly at 64; with 56 they no longer fit, so a second block is used. For a 3-byte
    // message the marker is at tail[3] and the length, 24, starts at tail[56].
    size_t total = used < 56 ? 64 : 128;
    for (int i = 0; i < 8; i++)
        tail[total - 8 + i] = (uint8_t)(bits >> (8 * i));
    transform(context->state, tail);
    if (total == 128)
        transform(context->state, tail + 64);

    if (digest != NULL) {
        for (int i = 0; i < 4; i++) {
            digest[4 * i + 0] = (uint8_t)(context->state[i]);
            digest[4 * i + 1] = (uint8_t)(context->state[i] >> 8);
            digest[4 * i + 2] = (uint8_t)(context->state[i] >> 16);
            digest[4 * i + 3] = (uint8_t)(context->state[i] >> 24);
        }
    }
    // Runs even without a digest pointer, so the call ends the context's use either way.
    memset(context, 0, sizeof(*context));
}

void md5_Buffer(const void *bytes, size_t n, uint8_t *digest)
{
    if (digest == NULL)
        return;
    MD5Context context;
    md5_Init(&context);
    md5_Update(&context, bytes, n);
    md5_Final(&context, digest);
}
