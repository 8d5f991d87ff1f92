#ifndef ENGINE_BRAIN_OUTSINK_H
#define ENGINE_BRAIN_OUTSINK_H

// Output sinks: one set of write, print and PostScript-string operations
// that go either to a file stream or to a growable byte array in memory.
// Also a few small text helpers of the engine's common module and the
// engine shutdown.

#include <stdint.h>
#include <stdio.h>

#include "engine/brain/darray.h"

// Exactly one of the two is set; the sink owns it.
typedef struct OutSink {
    FILE *stream;    // a file sink's stream (opened by file_Open), or NULL
    DArray *memory;  // a memory sink's bytes, or NULL
} OutSink;

// The capacity and growth step of a memory sink's array.
#define OUTSINK_MEMORY_STEP 1024

// The size of OutSinkPrintf's formatting temporary; a longer text is
// reported on the "COLORCOM" channel and still written whole.
#define OUTSINK_PRINTF_TEMP_SIZE 4096

// With a path: a file sink on file_Open(path, flags); NULL when the file
// cannot be opened. Without a path: a memory sink. NULL when memory runs out.
OutSink *OutSinkCreate(const char *path, uint32_t flags);

// Writes n bytes. File: the bytes written. Memory: n when appended, 0 when
// the append fails. 0 for a NULL sink, NULL bytes with n > 0 or n < 0.
int OutSinkWrite(OutSink *sink, const void *bytes, int n);

// Writes one byte. File: file_PutChar's result. Memory: 1 when appended,
// 0 otherwise. 0 for a NULL sink.
int OutSinkPutChar(OutSink *sink, int character);

// Formats and writes a text. 0 for a NULL sink or when the temporary cannot
// be had. A formatted length of 0 or less is returned as it is, nothing
// written. Otherwise: file, the count written; memory, the length, or -1
// when the append fails.
int OutSinkPrintf(OutSink *sink, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes n bytes as a PostScript string literal: "(" when open is nonzero,
// each byte with line feed and carriage return as "\012" and "\015", "(",
// ")" and "\" preceded by a backslash, then ")" when close is nonzero.
// Returns the number of bytes produced (for a file sink, those written).
// Memory: -1 when the append fails, 0 when the temporary cannot be had.
// 0 for a NULL sink, n < 0 or NULL bytes with n > 0.
int OutSinkWritePSString(OutSink *sink, const void *bytes, int n, int open, int close);

// Memory sinks only: "<" when open is set, then the complete groups of 4
// bytes from the last group to the first, each in stored order as two
// lowercase hexadecimal digits per byte (the n % 4 bytes after the last
// complete group are not written), then ">" when close is set. Returns the
// number of characters, -1 when the append fails, 0 for a file sink, NULL,
// n < 0, NULL bytes with n > 0 or when the temporary cannot be had.
int OutSinkWriteHex(OutSink *sink, const void *bytes, int n, int open, int close);

// Bytes held by a memory sink; 0 for a file sink or NULL.
int OutSinkGetSize(OutSink *sink);

// A copy of a memory sink's bytes (no terminator added) that the caller
// frees with free(); NULL for a file sink, an empty sink, NULL or when
// memory runs out.
unsigned char *OutSinkCopyData(OutSink *sink);

// Closes the stream or destroys the array, frees the sink and sets *sink to
// NULL. Nothing for NULL.
void OutSinkDestroy(OutSink **sink);

// Rendering intent of a name, ignoring case: "Absolute" 3, "Relative" 1,
// "Presentation" 2, "Photographic" 0; -1 for anything else or NULL.
int Quillar_IntentFromName(const char *name);

// Colour space signature of a name, ignoring case: "xyz" 'XYZ ', "lab"
// 'Lab ', "cmyk" 'CMYK'; -1 for anything else or NULL.
int32_t Quillar_ColorSpaceFromName(const char *name);

// Channels of a colour space signature: 'CMYK' 4, 'XYZ ' and 'Lab ' 3,
// else 0.
int Quillar_ChannelsOfColorSpace(uint32_t signature);

// Registers the function that releases the text-encoding table cache; the
// encodings module registers it once it builds its cache. NULL unregisters.
void brain_SetEncodingRelease(void (*release)(void));

// Releases the engine's process-wide state, in this order: the encoding
// table cache (the registered release function), the name table, the file
// cache and the named lock table. Takes no lock: no other engine call may
// run at the same time. Each structure is created afresh on its next use.
void Quillar_ShutdownEngine(void);

#endif
