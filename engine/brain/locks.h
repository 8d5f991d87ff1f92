#ifndef ENGINE_BRAIN_LOCKS_H
#define ENGINE_BRAIN_LOCKS_H

// The engine's process-wide named locks and the common module's log channel
// ("COLORCOM").
//
// The lock table holds nineteen single slots and one group of four. Only three
// single slots are ever taken:
//     QUILLAR_SEM_L10N        "l10n"        encoding tables and text conversions
//     QUILLAR_SEM_NAMETABLE   "nametable"   the name table
//     QUILLAR_SEM_FILE_CACHE  "file_cache"  the whole-file cache
// When both are held, "l10n" is taken before "nametable".
//
// A guarded operation brackets its work with
//     int locked = Quillar_SemTake(QUILLAR_SEM_NAMETABLE, "nametable");
//     ...
//     if (locked == 0) Quillar_SemGive(QUILLAR_SEM_NAMETABLE, "nametable");
// The table is created on first use; Quillar_InitSemaphores is never required.
// Quillar_DestroySemaphores empties it at engine shutdown; a later take
// creates it again.

#include "engine/brain/logchannel.h"

enum {
    QUILLAR_SEM_L10N = 0,
    QUILLAR_SEM_NAMETABLE = 1,
    QUILLAR_SEM_FILE_CACHE = 2,
    QUILLAR_SEM_SINGLE_COUNT = 19,              // single slots 0..18
    QUILLAR_SEM_GROUP_FIRST = QUILLAR_SEM_SINGLE_COUNT,
    QUILLAR_SEM_GROUP_COUNT = 4,                // group slots 19..22
    QUILLAR_SEM_SLOT_COUNT = QUILLAR_SEM_SINGLE_COUNT + QUILLAR_SEM_GROUP_COUNT
};

// Creates a mutex for every empty single slot and, when the group is absent,
// the group and its four mutexes. A failed creation leaves its slot empty.
// Safe to call again and from several threads at once.
void Quillar_InitSemaphores(void);

// Deletes every lock, empties the slots and frees the group. Only at engine
// shutdown, when no lock is held or awaited.
void Quillar_DestroySemaphores(void);

// Takes the lock of a slot, creating the table first when the slot is empty.
// When the slot is still empty, writes "Quillar_SemTake: Couldn't create
// semaphore: <name>\n" on the standard output stream and returns -1: the caller
// goes on without the lock. Otherwise 0 once the lock is held, -1 when the wait
// failed. -1 without a message for a slot number out of range.
int Quillar_SemTake(int slot, const char *name);

// Gives the lock of a slot back (brain_GiveLock's result). An empty slot gets
// the same message as Quillar_SemTake and -1. Call it only after a take that
// returned 0.
int Quillar_SemGive(int slot, const char *name);

// The engine's fixed version, 3.0: logs "Server is running Quillar V3.0" at
// level 1, stores the parts where pointers are given and returns the major.
int Quillar_GetServerVersion(int *major, int *minor);

BRAIN_LOG_CHANNEL_DECL(colorcom)

#endif
