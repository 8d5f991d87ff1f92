/*
 * Wraps POSIX threads, time, stdio and directory calls behind a small C-style interface that
 * reports failure through return values. Locks are tagged records: creation stores the kind beside
 * a heap-allocated system object, and taking, giving and deleting branch on that tag. File
 * replacement and copying share one path: write a uniquely named temporary beside the target,
 * close it, then rename it over the target. A directory walk must be opened, read until an empty
 * name comes back, and closed; it keeps one entry fetched ahead from the opening. The root path is
 * process-wide state without a lock, so it should be set before threads read it.
 */
#include "engine/brain/brain.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

// An assertion that stays in release builds: the callers rely on the program
// stopping.
[[noreturn]] static void assertionFailed(const char *expr, const char *file,
                                         int line, const char *function)
{
    fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function,
            expr);
    fflush(stderr);
    abort();
}
// Both arms have type void, so the macro works as a single expression statement. The condition is
// evaluated once, and its source text goes into the message.
#define BRAIN_ASSERT(expr) \
    ((expr) ? (void)0 : assertionFailed(#expr, __FILE__, __LINE__, __func__))

// ---------------------------------------------------------------------------
// Lock objects

LockObject *brain_CreateMutex(void)
{
    // Both allocations are tested together; free(NULL) does nothing, so the failure branch
    // releases whichever one succeeded.
    LockObject *lock = (LockObject *)malloc(sizeof(LockObject));
    pthread_mutex_t *mutex = (pthread_mutex_t *)malloc(sizeof(pthread_mutex_t));
    if (lock == NULL || mutex == NULL) {
        free(lock);
        free(mutex);
        return NULL;
    }

    pthread_mutexattr_t attr;
    // rc carries the first failure through the chain, and later steps are skipped once it is
    // nonzero. The attributes may be destroyed straight after pthread_mutex_init because the mutex
    // does not refer to them afterwards.
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0) {
        // Recursive: the owner may take it again. Robust: a thread that ends
        // while holding it does not block the others forever.
        rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (rc == 0)
            rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        if (rc == 0)
            rc = pthread_mutex_init(mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    if (rc != 0) {
        free(mutex);
        free(lock);
        return NULL;
    }
    lock->kind = BRAIN_LOCK_MUTEX;
    lock->handle = mutex;
    return lock;
}

LockObject *brain_CreateSemaphore(int initialCount)
{
    if (initialCount < 0)  // an int never exceeds BRAIN_SEMAPHORE_MAX
        return NULL;
    LockObject *lock = (LockObject *)malloc(sizeof(LockObject));
    sem_t *sem = (sem_t *)malloc(sizeof(sem_t));
    if (lock == NULL || sem == NULL) {
        free(lock);
        free(sem);
        return NULL;
    }
    // The 0 makes the semaphore shared between the threads of this process only.
    if (sem_init(sem, 0, (unsigned int)initialCount) != 0) {
        free(sem);
        free(lock);
        return NULL;
    }
    lock->kind = BRAIN_LOCK_SEMAPHORE;
    lock->handle = sem;
    return lock;
}

// The absolute monotonic time `milliseconds` from now.
static struct timespec deadlineAfter(uint32_t milliseconds)
{
    struct timespec ts;
    // Must be the same clock that takeLock passes to its timed waits; setting the wall clock then
    // cannot lengthen or shorten a wait.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += (time_t)(milliseconds / 1000u);
    ts.tv_nsec += (long)(milliseconds % 1000u) * 1000000L;
    // Both parts are below one second, so a single carry is enough. For 1500 ms from 10.7 s:
    // tv_sec becomes 11 and tv_nsec 1200000000, which the carry turns into 12 s and 200000000 ns.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Waits for a lock, without a limit when deadline is NULL. Immediate: takes
// it only if it is free now (no wait, no clock); one that is not free times
// out at once.
static int takeLock(LockObject *lock, const struct timespec *deadline, bool immediate = false)
{
    // Lets the caller tell the two -1 results apart: errno stays 0 for a missing lock and is
    // ETIMEDOUT when the lock was not free in time.
    errno = 0;
    if (lock == NULL || lock->handle == NULL)
        return -1;

    if (lock->kind == BRAIN_LOCK_MUTEX) {
        pthread_mutex_t *mutex = (pthread_mutex_t *)lock->handle;
        // The pthread calls return their error code instead of setting errno, so each branch below
        // copies rc into errno itself.
        int rc = immediate  ? pthread_mutex_trylock(mutex)
                 : deadline ? pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, deadline)
                            : pthread_mutex_lock(mutex);
        if (rc == 0)
            return 0;
        // A busy trylock gives EBUSY, reported as a time-out so that a zero limit looks like any
        // other expired limit. A mutex the caller already owns is not busy, because it is
        // recursive.
        if (rc == ETIMEDOUT || (immediate && rc == EBUSY)) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (rc == EOWNERDEAD) {
            // The previous owner ended while holding it; the mutex is ours
            // now. Make it usable again and tell the caller.
            pthread_mutex_consistent(mutex);
            // The caller does hold the lock here and must give it back, but the data it protects
            // may be half changed. Unlocking without the pthread_mutex_consistent call would leave
            // the mutex permanently unusable.
            errno = EOWNERDEAD;
            return 1;
        }
        errno = rc;
        return -2;
    }

    if (lock->kind == BRAIN_LOCK_SEMAPHORE) {
        sem_t *sem = (sem_t *)lock->handle;
        for (;;) {
            // Unlike the pthread calls, these return -1 and put the reason in errno.
            int rc = immediate  ? sem_trywait(sem)
                     : deadline ? sem_clockwait(sem, CLOCK_MONOTONIC, deadline)
                                : sem_wait(sem);
            if (rc == 0) {
                // An earlier pass interrupted by a signal may have left EINTR behind.
                errno = 0;
                return 0;
            }
            // A signal handler interrupted the wait. The deadline is an absolute time, so retrying
            // does not extend the limit.
            if (errno == EINTR)
                continue;
            if (immediate && errno == EAGAIN)
                errno = ETIMEDOUT;
            if (errno == ETIMEDOUT)
                return -1;
            return -2;
        }
    }

    // The kind is neither mutex nor semaphore, so the handle is not touched.
    errno = EINVAL;
    return -2;
}

int brain_TakeLock(LockObject *lock)
{
    return takeLock(lock, NULL);
}

int brain_TakeLockTimeout(LockObject *lock, uint32_t milliseconds)
{
    // Zero takes the immediate path, which needs no deadline and never blocks.
    if (milliseconds == 0)
        return takeLock(lock, NULL, true);
    struct timespec deadline = deadlineAfter(milliseconds);
    return takeLock(lock, &deadline);
}

int brain_GiveLock(LockObject *lock)
{
    if (lock == NULL || lock->handle == NULL)
        return -1;
    if (lock->kind == BRAIN_LOCK_MUTEX) {
        // For this kind of mutex a thread that is not the owner gets EPERM. After nested takes,
        // the mutex becomes free only at the matching last unlock.
        int rc = pthread_mutex_unlock((pthread_mutex_t *)lock->handle);
        if (rc != 0) {
            errno = rc;
            return -1;
        }
        return 0;
    }
    if (lock->kind == BRAIN_LOCK_SEMAPHORE) {
        sem_t *sem = (sem_t *)lock->handle;
#if SEM_VALUE_MAX > BRAIN_SEMAPHORE_MAX
        // Needed only where the system semaphore could count past BRAIN_SEMAPHORE_MAX; elsewhere
        // sem_post enforces the limit by itself.
        int value = 0;
        if (sem_getvalue(sem, &value) == 0 && value >= BRAIN_SEMAPHORE_MAX) {
            errno = EOVERFLOW;
            return -1;
        }
#endif
        // sem_post refuses to go beyond SEM_VALUE_MAX (the same maximum).
        return sem_post(sem) == 0 ? 0 : -1;
    }
    return -1;
}

int brain_DeleteLock(LockObject *lock)
{
    if (lock == NULL)
        return 0;
    // Stays -1 for a missing handle or an unknown kind. The memory is freed whatever the result,
    // so the pointer must not be used again even after -1.
    int rc = -1;
    if (lock->handle != NULL) {
        if (lock->kind == BRAIN_LOCK_MUTEX) {
            rc = pthread_mutex_destroy((pthread_mutex_t *)lock->handle) == 0 ? 0 : -1;
        } else if (lock->kind == BRAIN_LOCK_SEMAPHORE) {
            rc = sem_destroy((sem_t *)lock->handle) == 0 ? 0 : -1;
        }
        free(lock->handle);
    }
    free(lock);
    return rc;
}

// ---------------------------------------------------------------------------
// Time

static bool localFields(const int64_t *time, struct tm *out)
{
    if (time == NULL)
        return false;
    time_t t = (time_t)*time;
    // The round trip detects a time_t narrower than 64 bits: with 32 bits, 4294967296 would turn
    // into 0 and silently give a date in 1970.
    if ((int64_t)t != *time)
        return false;
    return localtime_r(&t, out) != NULL;
}

int brain_LocalYear(const int64_t *time)
{
    struct tm tm;
    // tm_year counts from 1900, so 124 becomes 2024.
    return localFields(time, &tm) ? tm.tm_year + 1900 : -1;
}

int brain_LocalMonth(const int64_t *time)
{
    struct tm tm;
    // January is 0 here but 1 in brain_DateText, so add 1 before passing the result there.
    return localFields(time, &tm) ? tm.tm_mon : -1;
}

int brain_LocalDay(const int64_t *time)
{
    struct tm tm;
    return localFields(time, &tm) ? tm.tm_mday : -1;
}

int brain_LocalHour(const int64_t *time)
{
    struct tm tm;
    return localFields(time, &tm) ? tm.tm_hour : -1;
}

int brain_LocalMinute(const int64_t *time)
{
    struct tm tm;
    return localFields(time, &tm) ? tm.tm_min : -1;
}

int brain_LocalSecond(const int64_t *time)
{
    struct tm tm;
    return localFields(time, &tm) ? tm.tm_sec : -1;
}

int64_t brain_Time(int64_t *time)
{
    // The :: is required because the parameter named time hides the library function.
    int64_t now = (int64_t)::time(NULL);
    if (time != NULL)
        *time = now;
    return now;
}

struct tm *brain_LocalTime(const int64_t *time)
{
    static thread_local struct tm fields;
    return localFields(time, &fields) ? &fields : NULL;
}

long brain_TimezoneOffset(const int64_t *time)
{
    int64_t when = time != NULL ? *time : brain_Time(NULL);
    struct tm tm;
    // localtime_r is not required to set the global timezone, so tzset does it explicitly.
    tzset();
    localFields(&when, &tm);
    // The global counts seconds west of UTC, hence the sign change: one hour east is stored as
    // -3600 and returned as 3600. Daylight saving is not included.
    return -timezone;
}

char *brain_DateText(int month, int day, int year, int longForm, char *buffer,
                     size_t size)
{
    static const char *const names[13] = {"UNKNOWN", "Jan", "Feb", "Mar", "Apr",
                                          "May",     "Jun", "Jul", "Aug", "Sep",
                                          "Oct",     "Nov", "Dec"};
    if (buffer == NULL || size == 0)
        return NULL;
    if (longForm) {
        // The range check keeps the index inside the table; month 0, 13 or a negative one falls
        // back to the first entry.
        const char *name = (month >= 1 && month <= 12) ? names[month] : names[0];
        snprintf(buffer, size, "%s %02d, %02d", name, day, year);
    } else {
        // %02d sets a minimum width and does not shorten: 1, 5, 2024 gives "01/05/2024", while
        // year 5 gives "05".
        snprintf(buffer, size, "%02d/%02d/%02d", month, day, year);
    }
    return buffer;
}

int brain_IntText(char *buffer, int n, size_t size)
{
    if (buffer == NULL)
        return -1;
    int written = snprintf(buffer, size, "%d", n);
    // snprintf returns the full length without the terminator, so a result equal to size already
    // means a lost character. -12345 has 6 characters and needs a size of 7.
    if (written < 0 || (size_t)written >= size) {
        // Clears the cut-off digits, which could otherwise be read as a different, valid number.
        if (size > 0)
            buffer[0] = '\0';
        return -1;
    }
    return written;
}

// ---------------------------------------------------------------------------
// Files and folders

FILE *brain_FileOpen(const char *path, int mode)
{
    if (path == NULL)
        return NULL;
    const char *how;
    // Drops the text flag before choosing: 0x42 becomes 2 and opens with "wb".
    switch (mode & ~BRAIN_FILE_TEXT) {
    case BRAIN_FILE_WRITE: how = "wb"; break;
    case BRAIN_FILE_APPEND: how = "ab"; break;
    case BRAIN_FILE_UPDATE: how = "rb+"; break;
    case BRAIN_FILE_CREATE: how = "wb+"; break;
    case BRAIN_FILE_APPEND_READ: how = "ab+"; break;
    default: how = "rb"; break;
    }
    FILE *stream = fopen(path, how);
    if (stream == NULL)
        return NULL;
    // A folder is not a file: opening one fails as it does elsewhere.
    struct stat st;
    if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(stream);
        // Set after fclose, which may itself change errno.
        errno = EISDIR;
        return NULL;
    }
    return stream;
}

int brain_GetOpenFileSize(FILE *stream, int32_t *size)
{
    if (size != NULL)
        *size = 0;
    if (stream == NULL || size == NULL)
        return -1;
    // A stream that cannot seek, such as a pipe, fails here before anything has moved.
    off_t position = ftello(stream);
    if (position < 0)
        return -1;
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(stream);
    // The position is put back before either result is checked, so a failed ftello does not leave
    // the stream at its end.
    int restored = fseeko(stream, position, SEEK_SET);
    if (end < 0 || restored != 0)
        return -1;
    if (end > (off_t)INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    *size = (int32_t)end;
    return 0;
}

int brain_GetFileSize(const char *path, int32_t *size)
{
    // Cleared here too, because a failed open returns before brain_GetOpenFileSize could do it.
    if (size != NULL)
        *size = 0;
    FILE *stream = brain_FileOpen(path, BRAIN_FILE_READ);
    if (stream == NULL)
        return -1;
    int rc = brain_GetOpenFileSize(stream, size);
    fclose(stream);
    return rc;
}

FILE *brain_CreateTemporaryBeside(const char *target, const char *mode, char *tempPath,
                                  size_t size)
{
    // Shared by all threads, so no two calls in the process get the same number until it wraps.
    // Relaxed order suffices because only the number's uniqueness matters, not the order of other
    // memory accesses.
    static std::atomic<unsigned> counter{0};
    if (target == NULL || mode == NULL || tempPath == NULL || size == 0)
        return NULL;
    for (int attempt = 0; attempt < 100; attempt++) {
        // For target "a.dat", process 1234 and counter 0 the name is "a.dat.tmp1234.0". Staying in
        // the target's folder keeps both on one file system, which rename normally needs.
        int n = snprintf(tempPath, size, "%s.tmp%ld.%u", target, (long)getpid(),
                         counter.fetch_add(1, std::memory_order_relaxed));
        if (n < 0 || (size_t)n >= size)
            break;
        // O_EXCL makes creation fail when the name exists, so no existing file is opened or
        // truncated. A name left by an earlier process with the same id gives EEXIST, and the next
        // number is tried.
        int fd = open(tempPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // On success the stream owns the descriptor and fclose closes it; on failure both
        // descriptor and file are still ours to remove.
        FILE *stream = fdopen(fd, mode);
        if (stream == NULL) {
            close(fd);
            unlink(tempPath);
            break;
        }
        return stream;
    }
    tempPath[0] = '\0';
    return NULL;
}

int brain_CopyFile(const char *destination, const char *source)
{
    if (destination == NULL || source == NULL)
        return -1;
    FILE *in = brain_FileOpen(source, BRAIN_FILE_READ);
    if (in == NULL)
        return -1;
    // The copy is written beside the destination and renamed over it when
    // complete, so a failed copy never leaves a half-written destination and
    // copying a file onto itself keeps it intact.
    std::string tempPath(strlen(destination) + 64, '\0');
    // The 64 spare bytes hold ".tmp", the process id, the dot, a counter of up to 10 digits and
    // the terminator.
    FILE *out = brain_CreateTemporaryBeside(destination, "wb", &tempPath[0], tempPath.size());
    // Cuts the string to the name actually written; it becomes empty when no file was made.
    tempPath.resize(strlen(tempPath.c_str()));
    if (out == NULL) {
        fclose(in);
        return -1;
    }
    int rc = 0;
    unsigned char chunk[512];
    for (;;) {
        size_t got = fread(chunk, 1, sizeof(chunk), in);
        if (got > 0 && fwrite(chunk, 1, got, out) != got) {
            rc = -1;
            break;
        }
        // A short read means the end or an error, and ferror tells which. A 1200-byte file arrives
        // as 512, 512 and 176 bytes, and the last one ends the loop.
        if (got < sizeof(chunk)) {
            if (ferror(in))
                rc = -1;
            break;
        }
    }
    fclose(in);
    // Closing writes out what stdio still buffers, so a full disk may show only here; it has to be
    // checked before the rename.
    if (fclose(out) != 0)
        rc = -1;
    if (rc == 0 && rename(tempPath.c_str(), destination) != 0)
        rc = -1;
    if (rc != 0)
        unlink(tempPath.c_str());
    return rc;
}

int brain_ReplaceFile(const char *path, const void *data, size_t size)
{
    if (path == NULL || (data == NULL && size > 0)) {
        errno = EINVAL;
        return -1;
    }
    std::string tempPath(strlen(path) + 64, '\0');
    FILE *out = brain_CreateTemporaryBeside(path, "wb", &tempPath[0], tempPath.size());
    tempPath.resize(strlen(tempPath.c_str()));
    if (out == NULL)
        return -1;
    // With size 0 data may be NULL, so fwrite is skipped and the result is an empty file.
    bool ok = size == 0 || fwrite(data, 1, size, out) == size;
    ok = fflush(out) == 0 && ok;
    // fsync covers only what the kernel has received, so the fflush above must come first. Syncing
    // before the rename keeps a crash from leaving the new name on incomplete contents.
    ok = ok && fsync(fileno(out)) == 0;
    const int saved = errno;
    ok = fclose(out) == 0 && ok;
    if (ok && rename(tempPath.c_str(), path) == 0)
        return 0;
    // If ok is still true, only the rename failed and errno is its own; otherwise the value kept
    // from before fclose is used. Either is read before unlink can overwrite it.
    const int failure = ok ? errno : saved;
    unlink(tempPath.c_str());
    // Ensures that a failure never leaves errno at 0.
    errno = failure != 0 ? failure : EIO;
    return -1;
}

// stat of a path with one trailing "/" or "\" removed.
static int statStripped(const char *path, struct stat *st)
{
    if (path == NULL)
        return -1;
    std::string copy(path);
    // The length test keeps a lone "/" intact. "saves/" becomes "saves", but "saves//" loses only
    // its last slash.
    if (copy.size() > 1 && (copy.back() == '/' || copy.back() == '\\'))
        copy.pop_back();
    return stat(copy.c_str(), st) == 0 ? 0 : -1;
}

int brain_PathExists(const char *path)
{
    struct stat st;
    return statStripped(path, &st);
}

int brain_FileModTime(const char *path, int64_t *time)
{
    struct stat st;
    if (time == NULL || statStripped(path, &st) != 0)
        return -1;
    *time = (int64_t)st.st_mtime;
    return 0;
}

int brain_PathType(const char *path)
{
    struct stat st;
    // stat follows symbolic links, so a link reports the type of its target and a broken link
    // gives -1.
    if (path == NULL || stat(path, &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        return 0;
    if (S_ISREG(st.st_mode))
        return 1;
    return -1;
}

int brain_MakeDir(const char *path)
{
    // The process umask reduces 0777. The parent folder must already exist.
    return (path != NULL && mkdir(path, 0777) == 0) ? 0 : -1;
}

int brain_RemoveDir(const char *path)
{
    return (path != NULL && rmdir(path) == 0) ? 0 : -1;
}

int brain_Unlink(const char *path)
{
    return (path != NULL && unlink(path) == 0) ? 0 : -1;
}

int brain_Rename(const char *newPath, const char *oldPath)
{
    if (newPath == NULL || oldPath == NULL)
        return -1;
    // An existing file at newPath is replaced, which makes swapped arguments destructive.
    return rename(oldPath, newPath) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Directory walks

struct BrainDirWalk {
    // Owned by the walk; brain_CloseDir closes it.
    DIR *dir;
    // Bit mask of BRAIN_DIR_FILES and BRAIN_DIR_FOLDERS, tested in brain_ReadDir rather than
    // during the search.
    int kinds;
    bool first;          // the entry found when opening has not been returned
    int error;           // errno of the opening search, 0 when it found one
    bool atEnd;          // no entry is waiting
    std::string folder;
    std::string pattern;
    std::string name;    // the current entry
    bool isFolder;
};

static bool matchesPattern(const std::string &pattern, const char *name)
{
    // fnmatch would demand a dot for "*.*" and so miss a name like "readme"; this case accepts
    // every name.
    if (pattern == "*.*" || pattern == "*")
        return true;
    return fnmatch(pattern.c_str(), name, 0) == 0;
}

// Moves to the next entry whose name matches the pattern. false at the end
// (walk->error 0) or on an error (walk->error set).
static bool findNext(BrainDirWalk *walk)
{
    for (;;) {
        // readdir returns NULL both at the end and on an error, and leaves errno alone at the end.
        // Clearing it first makes the two distinguishable.
        errno = 0;
        struct dirent *entry = readdir(walk->dir);
        if (entry == NULL) {
            walk->error = errno;
            return false;
        }
        if (!matchesPattern(walk->pattern, entry->d_name))
            continue;
        walk->name = entry->d_name;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report the type, and a link says nothing about its target, so
        // stat decides. A link to a folder counts as a folder; if stat fails, the entry counts as
        // a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            std::string full = walk->folder + "/" + walk->name;
            struct stat st;
            isFolder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        walk->isFolder = isFolder;
        return true;
    }
}

int brain_OpenDir(const char *folder, const char *pattern, int kinds,
                  BrainDirWalk **handle)
{
    if (handle != NULL)
        *handle = NULL;
    if (folder == NULL || pattern == NULL || handle == NULL)
        return -1;
    DIR *dir = opendir(folder);
    if (dir == NULL)
        return -1;
    // The parentheses zero the plain members, so error starts at 0.
    BrainDirWalk *walk = new (std::nothrow) BrainDirWalk();
    if (walk == NULL) {
        closedir(dir);
        return -1;
    }
    walk->dir = dir;
    walk->kinds = kinds;
    walk->folder = folder;
    walk->pattern = pattern;
    walk->first = true;
    // Fetching the first entry now makes an unreadable folder fail at opening. Finding no match is
    // not an error: atEnd is set and the first read reports the end.
    walk->atEnd = !findNext(walk);
    if (walk->atEnd && walk->error != 0) {
        closedir(dir);
        delete walk;
        return -1;
    }
    *handle = walk;
    return 0;
}

int brain_OpenDirAll(const char *folder, int kinds, BrainDirWalk **handle)
{
    return brain_OpenDir(folder, "*.*", kinds, handle);
}

int brain_ReadDir(BrainDirWalk *walk, char *name, size_t size)
{
    if (name != NULL && size > 0)
        name[0] = '\0';
    if (walk == NULL || walk->dir == NULL || name == NULL || size == 0)
        return -1;
    for (;;) {
        // The entry fetched by brain_OpenDir is used once before the search moves on.
        if (walk->first) {
            walk->first = false;
        } else if (!walk->atEnd) {
            walk->atEnd = !findNext(walk);
        }
        // atEnd stays set, so further calls repeat the same end or error result without reading
        // the folder again.
        if (walk->atEnd)
            return walk->error == 0 ? 0 : -1;
        if (walk->name == "." || walk->name == "..")
            continue;
        bool wanted = walk->isFolder ? (walk->kinds & BRAIN_DIR_FOLDERS) != 0
                                     : (walk->kinds & BRAIN_DIR_FILES) != 0;
        if (!wanted)
            continue;
        // The terminator needs a byte too: a 5-character name needs a size of 6. The entry counts
        // as read, so the next call continues with the one after it.
        if (walk->name.size() >= size)
            return -1;
        memcpy(name, walk->name.c_str(), walk->name.size() + 1);
        return 0;
    }
}

int brain_CloseDir(BrainDirWalk *walk)
{
    if (walk == NULL)
        return -1;
    // The record is freed even when closedir fails, so the handle is invalid after either result.
    int rc = (walk->dir != NULL && closedir(walk->dir) == 0) ? 0 : -1;
    delete walk;
    return rc;
}

int brain_RemoveDirFiles(const char *folder)
{
    BrainDirWalk *walk = NULL;
    if (brain_OpenDirAll(folder, BRAIN_DIR_FILES, &walk) != 0)
        return -1;
    int rc = 0;
    char name[BRAIN_DIR_NAME_SIZE];
    for (;;) {
        if (brain_ReadDir(walk, name, sizeof(name)) != 0) {
            rc = -1;
            break;
        }
        // Directory entries have no empty names, so this can only be the end of the walk.
        if (name[0] == '\0')
            break;
        std::string full = std::string(folder) + "/" + name;
        // The result is not checked here: a file that could not be deleted makes the final rmdir
        // fail, as does a sub-folder, and the caller gets -1.
        unlink(full.c_str());
    }
    brain_CloseDir(walk);
    if (rc != 0)
        return -1;
    return rmdir(folder) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Root path

static char rootBuffer[256];
// NULL selects the default path; otherwise it points at rootBuffer.
static const char *rootPath = NULL;

void brain_SetRootPath(const char *path)
{
    if (path == NULL) {
        rootPath = NULL;
        return;
    }
    // Stops at 255 bytes, leaving room for the terminator; a longer path is cut without notice.
    size_t n = strnlen(path, sizeof(rootBuffer) - 1);
    memmove(rootBuffer, path, n);  // path may be the current root itself
    rootBuffer[n] = '\0';
    rootPath = rootBuffer;
}

const char *brain_GetRootPath(void)
{
    // After a path has been set, the result points into the shared buffer, and the next
    // brain_SetRootPath changes its text. Copy it to keep it.
    return rootPath != NULL ? rootPath : "/scsi0/";
}

// ---------------------------------------------------------------------------
// Other services

void brain_Sleep(int ticks)
{
    if (ticks <= 0)
        return;
    // Widened before multiplying so that a large tick count cannot overflow an int. 150 ticks give
    // 1500 ms, split below into 1 s and 500000000 ns.
    int64_t ms = (int64_t)ticks * 10;
    struct timespec left;
    left.tv_sec = (time_t)(ms / 1000);
    left.tv_nsec = (long)(ms % 1000) * 1000000L;
    // When a signal interrupts the sleep, nanosleep stores the remaining time in left, and the
    // next pass sleeps only for that.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int brain_LogPrint(const char *tag, const char *format, va_list args)
{
    if (format == NULL)
        return -1;
    // Holding the stream lock over both prints keeps other threads' output from landing between
    // tag and message. The stdio calls inside may take the same lock again.
    flockfile(stderr);
    fprintf(stderr, "<%s> ", tag != NULL ? tag : "");
    // This uses up args; a caller that needs them again must make a va_copy first.
    int n = vfprintf(stderr, format, args);
    fflush(stderr);
    funlockfile(stderr);
    return n;
}

int brain_SwapBytes32(uint32_t *pau, size_t size)
{
    // Checked before the NULL test, so a size such as 6 stops the program even when pau is NULL.
    BRAIN_ASSERT(!(size%sizeof(*pau)));
    if (pau == NULL)
        return 0;
    size_t words = size / sizeof(*pau);
    for (size_t i = 0; i < words; i++)
        pau[i] = __builtin_bswap32(pau[i]);
    return (int)words;
}
