#ifndef ENGINE_BRAIN_NAMETABLE_H
#define ENGINE_BRAIN_NAMETABLE_H

// The process-wide name table: one stored copy of every distinct text it is
// given, each known by a small integer handle. Handles are dense and start at
// 1 in the order texts are first interned; 0 means no name. Equal texts (byte
// for byte, case-sensitive) get the same handle while the table lives.
//
// The table is guarded by the engine lock "nametable" and created on first
// use. Stored texts never move, so a text pointer stays valid after the lock
// is released, until nametable_destroy (engine shutdown), after which the
// next table numbers from 1 again.

#include <stdint.h>

// The handle of a text, storing a copy when it is new. 0 for NULL, when memory
// runs out (nothing is added then) or when the table's lock cannot be had.
uint32_t nametable_intern(const char *text);

// The stored text of a handle, owned by the table; NULL for 0, for a handle
// that was never given out, or when the table's lock cannot be had.
const char *nametable_getText(uint32_t handle);

// 1 when the text is interned, else 0 (also for NULL or without a table).
int nametable_contains(const char *text);

// Frees every text, block, entry and the index; the table becomes absent.
// Takes no lock: only at engine shutdown, when no other thread uses it.
void nametable_destroy(void);

// Writes "%5ld: %s\n" (handle, text) for every stored text in handle order to
// the standard output stream. A debugging aid; takes no lock.
void nametable_dump(void);

#endif
