#ifndef ENGINE_BRAIN_BRAIN_H
#define ENGINE_BRAIN_BRAIN_H

// The engine's portability layer: lock objects, local-time fields, file and
// folder operations, directory walks, the root path, sleeping, the log sink
// of every engine log channel and in-place byte swapping.
//
// Unless said otherwise an operation returns 0 on success and -1 on failure
// or for a bad (NULL) argument. Nothing here raises.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

// ---------------------------------------------------------------------------
// Lock objects

#define BRAIN_LOCK_MUTEX 0
#define BRAIN_LOCK_SEMAPHORE 1

// Largest count a semaphore can reach; giving a semaphore at this count fails.
#define BRAIN_SEMAPHORE_MAX 0x7fffffff

// A lock owned by whoever created it. `handle` points at the system object
// (a recursive, robust pthread mutex for kind 0, a POSIX semaphore for kind 1).
typedef struct LockObject {
    int32_t kind;
    void *handle;
} LockObject;

// An unowned mutex that the owning thread may take again (recursively).
// NULL when memory or the system object cannot be had.
LockObject *brain_CreateMutex(void);

// A counting semaphore with the given initial count (0..BRAIN_SEMAPHORE_MAX).
// NULL for a count out of range or when memory or the system object cannot
// be had.
LockObject *brain_CreateSemaphore(int initialCount);

// Waits for the lock without a time limit. errno is cleared first.
// 0 when taken; -1 for a NULL lock or a time-out (errno is then ETIMEDOUT);
// another nonzero value for any other outcome: 1 for a mutex whose previous
// owner ended while holding it (the mutex is then taken and made usable
// again), -2 for a failed wait (errno tells why).
int brain_TakeLock(LockObject *lock);

// The same with a time limit in milliseconds. With 0 the lock is taken only
// if it is free now (or, for a mutex, already the caller's); else -1 at once
// with errno ETIMEDOUT.
int brain_TakeLockTimeout(LockObject *lock, uint32_t milliseconds);

// Mutex: gives up one level of ownership (the caller must own it).
// Semaphore: raises the count by 1 (fails at BRAIN_SEMAPHORE_MAX).
// 0 on success; -1 on failure, for NULL or for an unknown kind.
int brain_GiveLock(LockObject *lock);

// Destroys the system object and frees the lock in every case.
// NULL: 0. Otherwise 0 if the system object was destroyed, -1 if not.
int brain_DeleteLock(LockObject *lock);

// ---------------------------------------------------------------------------
// Time. Time values are seconds since the epoch as 64-bit integers; the
// fields are those of the local time. A NULL pointer or a value that cannot
// be converted gives -1.

int brain_LocalYear(const int64_t *time);    // four-digit year
int brain_LocalMonth(const int64_t *time);   // 0..11
int brain_LocalDay(const int64_t *time);     // 1..31
int brain_LocalHour(const int64_t *time);    // 0..23
int brain_LocalMinute(const int64_t *time);  // 0..59
int brain_LocalSecond(const int64_t *time);  // 0..59 (60 for a leap second)

// The current time; also stored through `time` when it is not NULL.
int64_t brain_Time(int64_t *time);

// The broken-down local time of a time value, in a record owned by the
// calling thread and overwritten by its next call; NULL for a NULL pointer
// or a value that cannot be converted.
struct tm *brain_LocalTime(const int64_t *time);

// The local time zone's offset east of UTC in seconds (standard time),
// refreshed through a local-time conversion of *time (or of the current
// time when `time` is NULL).
long brain_TimezoneOffset(const int64_t *time);

// Writes a date into buffer (size bytes, always terminated, truncated when
// short). Long form: "Jan 05, 2024" ("%s %02d, %02d" with the month's short
// name for 1..12, "UNKNOWN" for any other month); short form: "%02d/%02d/%02d"
// of month, day, year. Returns buffer; NULL for a NULL buffer or size 0.
#define BRAIN_DATE_TEXT_SIZE 40
char *brain_DateText(int month, int day, int year, int longForm, char *buffer,
                     size_t size);

// Writes n in decimal into buffer (size bytes, always terminated).
// Returns the characters written; -1 for a NULL buffer or when the text does
// not fit (buffer then holds "" when size > 0).
#define BRAIN_INT_TEXT_SIZE 12
int brain_IntText(char *buffer, int n, size_t size);

// ---------------------------------------------------------------------------
// Files and folders. Paths are UTF-8 byte paths.

// Mode codes of brain_FileOpen; BRAIN_FILE_TEXT may be or-ed in (text and
// binary streams are the same on this platform).
#define BRAIN_FILE_READ 1         // "rb" (also any unknown code)
#define BRAIN_FILE_WRITE 2        // "wb"
#define BRAIN_FILE_APPEND 3       // "ab"
#define BRAIN_FILE_UPDATE 4       // "rb+"
#define BRAIN_FILE_CREATE 5       // "wb+"
#define BRAIN_FILE_APPEND_READ 6  // "ab+"
#define BRAIN_FILE_TEXT 0x40

FILE *brain_FileOpen(const char *path, int mode);

// The size of an open stream (its position is restored). NULL stream:
// *size 0, -1. A failing step: *size 0, -1 (errno tells why); a size
// beyond the 32-bit range is such a failure (errno EOVERFLOW).
int brain_GetOpenFileSize(FILE *stream, int32_t *size);

// The size of a file by path, as above; -1 when it cannot be opened.
int brain_GetFileSize(const char *path, int32_t *size);

// Copies the source file to the destination (created or truncated).
int brain_CopyFile(const char *destination, const char *source);

// Creates a new, empty file with a unique name beside `target` (target's
// name plus ".tmp<pid>.<n>"), for writing the target's replacement, which
// is then renamed over it. `mode` is the stream mode ("wb", or "wb+" to read
// back too). The name goes to tempPath (size bytes). NULL, with tempPath
// "", when the name does not fit or no file can be made.
FILE *brain_CreateTemporaryBeside(const char *target, const char *mode, char *tempPath,
                                  size_t size);

// Replaces the file at `path` with `size` bytes of `data`: they go to a new
// file made by brain_CreateTemporaryBeside, which is flushed to the disk and
// renamed over `path` only when every write, the flush and the close
// succeeded. 0; -1 (errno tells why) with `path` as it was and no temporary
// file left, for NULL arguments, a target that is a folder, a folder that
// cannot be written, or a disk that is full.
int brain_ReplaceFile(const char *path, const void *data, size_t size);

// 0 when the path exists; one trailing "/" or "\" is ignored.
int brain_PathExists(const char *path);

// The modification time of a path.
int brain_FileModTime(const char *path, int64_t *time);

// 0 folder, 1 regular file, -1 other or missing.
int brain_PathType(const char *path);

int brain_MakeDir(const char *path);    // creates one folder
int brain_RemoveDir(const char *path);  // removes an empty folder
int brain_Unlink(const char *path);     // deletes a file

// Renames oldPath to newPath. Note the order: the new name comes first.
int brain_Rename(const char *newPath, const char *oldPath);

// ---------------------------------------------------------------------------
// Directory walks

#define BRAIN_DIR_FILES 1
#define BRAIN_DIR_FOLDERS 2

// Largest entry name plus its terminator; a name buffer of this size always
// suffices for brain_ReadDir.
#define BRAIN_DIR_NAME_SIZE 256

typedef struct BrainDirWalk BrainDirWalk;

// Starts a walk over the entries of `folder` whose names match `pattern`
// ("*" and "?" wildcards; "*.*" matches every name). kinds: BRAIN_DIR_FILES
// and/or BRAIN_DIR_FOLDERS. An empty folder gives an empty walk.
// 0 and *handle set; -1 (and *handle NULL) when the folder cannot be read.
int brain_OpenDir(const char *folder, const char *pattern, int kinds,
                  BrainDirWalk **handle);

// brain_OpenDir with the pattern "*.*".
int brain_OpenDirAll(const char *folder, int kinds, BrainDirWalk **handle);

// Copies the next wanted entry's name into name (size bytes), skipping "."
// and "..". At the end of the walk the name is empty and the result 0.
// -1 on an error, a bad handle or a name that does not fit (name then "").
int brain_ReadDir(BrainDirWalk *handle, char *name, size_t size);

// Ends the walk and frees the handle.
int brain_CloseDir(BrainDirWalk *handle);

// Deletes every file directly in the folder (sub-folders are not entered),
// then removes the folder itself.
int brain_RemoveDirFiles(const char *folder);

// ---------------------------------------------------------------------------
// Root path: process-wide, "/scsi0/" by default. Set it, if at all, before
// the engine is used.

// Copies at most 255 bytes of path and makes it the root; NULL returns to
// the default.
void brain_SetRootPath(const char *path);
const char *brain_GetRootPath(void);

// ---------------------------------------------------------------------------
// Other services

// Sleeps ticks x 10 milliseconds (nothing for ticks <= 0).
void brain_Sleep(int ticks);

// The engine's log sink: writes "<tag> " and the formatted message to the
// standard error stream and flushes it. Returns the characters of the
// message part.
int brain_LogPrint(const char *tag, const char *format, va_list args);

// Reverses the byte order of each 32-bit word of pau in place; size is in
// bytes and must be a multiple of 4 (the program stops otherwise).
// Returns the number of words swapped (0 for NULL).
int brain_SwapBytes32(uint32_t *pau, size_t size);

#endif
