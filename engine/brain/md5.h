#ifndef ENGINE_BRAIN_MD5_H
#define ENGINE_BRAIN_MD5_H

// MD5 message digest (RFC 1321). The digest is the four state words in
// little-endian order. The byte count is 32 bits wide, so one message may
// be at most 4 GiB - 1 bytes long.

#include <stddef.h>
#include <stdint.h>

#define MD5_DIGEST_SIZE 16

typedef struct MD5Context {
    uint32_t state[4];
    uint32_t count;        // bytes fed so far
    uint8_t buffer[64];    // the partial block
} MD5Context;

// A NULL context (or NULL bytes with n > 0, or a NULL digest) does nothing.
void md5_Init(MD5Context *context);
void md5_Update(MD5Context *context, const void *bytes, size_t n);
// Writes the 16-byte digest and clears the whole context.
void md5_Final(MD5Context *context, uint8_t *digest);

// One-shot digest of a buffer.
void md5_Buffer(const void *bytes, size_t n, uint8_t *digest);

#endif
