/*
 * Tests the portability layer that wraps locks, time, files, folder walks, logging and byte order
 * behind plain functions. Most calls return 0 for success and -1 for failure, and the tests also
 * pin what is left in output arguments after a failure. File tests work in a temporary folder that
 * its object removes, and time tests set the TZ variable through a guard that restores it, because
 * the zone is shared by the whole process. The lock tests pass results from worker threads to the
 * main thread and read them after a join. File replacement is also run through a helper that
 * provokes write faults.
 */
#include "engine/brain/brain.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/write_faults.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A fresh folder under /tmp, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/brain_test_XXXXXX";
        if (mkdtemp(pattern) != NULL)
            path_ = pattern;
    }
    ~TempFolder()
    {
        // The error code form is used because an exception leaving a destructor would end the
        // program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Joins by plain text without tidying the path, so names such as "sub/" or "sub\" reach the
    // tested function exactly as written.
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

void writeFile(const std::string &path, const std::string &content)
{
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns. Existing content is truncated.
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string &path)
{
    // A file that cannot be opened reads as the empty string, so an empty result alone does not
    // prove that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets TZ for the life of the object and restores it after.
class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone)
    {
        // The old value is copied into a string because the setenv call below may invalidate the
        // pointer getenv returned. Whether it existed is kept separately, since an unset TZ and an
        // empty one mean different things.
        const char *old = getenv("TZ");
        hadOld_ = old != NULL;
        if (hadOld_)
            old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable; the destructor calls it again for the
        // same reason.
        tzset();
    }
    ~ZoneGuard()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_;
    std::string old_;
};

// ---------------------------------------------------------------------------
// Lock objects

TEST(BrainLocks, NullLocksAreAnsweredWithResultCodes)
{
    EXPECT_EQ(brain_TakeLock(NULL), -1);
    EXPECT_EQ(brain_TakeLockTimeout(NULL, 10), -1);
    EXPECT_EQ(brain_GiveLock(NULL), -1);
    EXPECT_EQ(brain_DeleteLock(NULL), 0);

    // Kind 7 is neither a mutex (0) nor a semaphore (1), so the give must be refused without using
    // the null pointer.
    LockObject odd = {7, NULL};
    EXPECT_EQ(brain_GiveLock(&odd), -1);
}

// The thread sanitizer does not follow mutexes taken with a clock-based
// timed wait (a limit above 0), nor gives refused for a wrong owner; those
// checks are left out under it.
#ifdef __SANITIZE_THREAD__
#define BRAIN_UNDER_TSAN 1
#else
#define BRAIN_UNDER_TSAN 0
#endif

// Three takes and one give leave the mutex held two deep, which is the state the second thread
// meets. After two more gives it is free, and one further give is refused. A last thread then
// proves that others can take it.
TEST(BrainLocks, MutexIsRecursiveAndOwnedByItsTaker)
{
    LockObject *mutex = brain_CreateMutex();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->kind, 0);
    ASSERT_EQ(brain_TakeLock(mutex), 0);
    ASSERT_EQ(brain_TakeLock(mutex), 0);
    ASSERT_EQ(brain_TakeLockTimeout(mutex, 0), 0);
    ASSERT_EQ(brain_GiveLock(mutex), 0);

    // Another thread can neither give it nor take it while it is held, with
    // no wait or with one.
    int giveResult = -1, takeNowResult = 0, takeNowErrno = 0, takeResult = 0, takeErrno = 0;
    std::thread other([&] {
        // giveResult starts at -1, so the expectation after the join also holds when this check is
        // left out.
        if (!BRAIN_UNDER_TSAN)
            giveResult = brain_GiveLock(mutex);
        takeNowResult = brain_TakeLockTimeout(mutex, 0);
        // errno belongs to the thread and the next call may change it, so it is copied here, at
        // once, and compared later in the main thread.
        takeNowErrno = errno;
        takeResult = brain_TakeLockTimeout(mutex, 30);
        takeErrno = errno;
    });
    other.join();
    EXPECT_EQ(giveResult, -1);
    EXPECT_EQ(takeNowResult, -1);
    EXPECT_EQ(takeNowErrno, ETIMEDOUT);
    EXPECT_EQ(takeResult, -1);
    EXPECT_EQ(takeErrno, ETIMEDOUT);

    EXPECT_EQ(brain_GiveLock(mutex), 0);
    EXPECT_EQ(brain_GiveLock(mutex), 0);
    if (!BRAIN_UNDER_TSAN) {
        EXPECT_EQ(brain_GiveLock(mutex), -1);  // no longer owned
    }

    std::thread taker([&] {
        // takeResult still holds -1 from the earlier timeout, so a 0 can only come from this take.
        takeResult = BRAIN_UNDER_TSAN ? brain_TakeLock(mutex)
                                      : brain_TakeLockTimeout(mutex, 1000);
        brain_GiveLock(mutex);
    });
    taker.join();
    EXPECT_EQ(takeResult, 0);
    EXPECT_EQ(brain_DeleteLock(mutex), 0);
}

TEST(BrainLocks, AbandonedMutexIsReportedAndUsableAgain)
{
    LockObject *mutex = brain_CreateMutex();
    ASSERT_NE(mutex, nullptr);
    std::thread quitter([&] { brain_TakeLock(mutex); });  // ends holding it
    quitter.join();

    // The result is neither 0 nor -1: the lock was obtained, but its former owner ended while
    // holding it. A caller that treats each nonzero result as "not taken" would miss that it must
    // still give the lock. The next take returns 0, so the condition is reported once.
    int result = brain_TakeLock(mutex);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -1);
    // The lock now belongs to this thread and works as before.
    EXPECT_EQ(brain_GiveLock(mutex), 0);
    EXPECT_EQ(brain_TakeLock(mutex), 0);
    EXPECT_EQ(brain_GiveLock(mutex), 0);
    EXPECT_EQ(brain_DeleteLock(mutex), 0);
}

TEST(BrainLocks, SemaphoreCountsTimesOutAndStopsAtItsMaximum)
{
    EXPECT_EQ(brain_CreateSemaphore(-1), nullptr);

    LockObject *sem = brain_CreateSemaphore(2);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(sem->kind, 1);
    EXPECT_EQ(brain_TakeLock(sem), 0);
    EXPECT_EQ(brain_TakeLock(sem), 0);

    // Clearing errno first makes sure that ETIMEDOUT comes from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_EQ(brain_TakeLockTimeout(sem, 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(brain_TakeLockTimeout(sem, 50), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // The wait is 50 ms; accepting 45 allows for small differences between the clocks.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    // Any thread may give a semaphore.
    std::thread giver([&] { EXPECT_EQ(brain_GiveLock(sem), 0); });
    giver.join();
    // The give from the other thread raised the count from 0 to 1, so this take succeeds without
    // reaching its limit.
    EXPECT_EQ(brain_TakeLockTimeout(sem, 1000), 0);
    EXPECT_EQ(brain_DeleteLock(sem), 0);

    LockObject *full = brain_CreateSemaphore(BRAIN_SEMAPHORE_MAX);
    ASSERT_NE(full, nullptr);
    // A give at the maximum is refused and must not change the count: one take then makes room for
    // exactly one give.
    EXPECT_EQ(brain_GiveLock(full), -1);
    EXPECT_EQ(brain_TakeLock(full), 0);
    EXPECT_EQ(brain_GiveLock(full), 0);
    EXPECT_EQ(brain_DeleteLock(full), 0);
}

TEST(BrainLocks, ThreadsShareOneMutexAndOneSemaphore)
{
    LockObject *mutex = brain_CreateMutex();
    LockObject *gate = brain_CreateSemaphore(2);   // at most two inside
    LockObject *done = brain_CreateSemaphore(0);   // one give per finished worker
    ASSERT_TRUE(mutex && gate && done);

    const int threads = 6, rounds = 2000;
    long counter = 0;  // guarded by the mutex only
    std::atomic<int> inside{0}, mostInside{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; i++) {
                if (brain_TakeLock(mutex) != 0 || brain_TakeLock(mutex) != 0)
                    failures++;
                // Reading and writing in separate steps on a plain long means that two threads
                // inside together would lose an update, and the final sum would fall short of 6 ×
                // 2000 = 12000.
                long seen = counter;
                counter = seen + 1;
                // The mutex was taken twice, so it takes two gives to let another thread in.
                if (brain_GiveLock(mutex) != 0 || brain_GiveLock(mutex) != 0)
                    failures++;

                if (i % 50 == 0) {
                    if (brain_TakeLock(gate) != 0)
                        failures++;
                    int now = ++inside;
                    int most = mostInside.load();
                    // Raises the recorded maximum without a lock. When another thread changed it
                    // first, the failed exchange reloads most, and the loop ends once now is no
                    // longer larger.
                    while (now > most && !mostInside.compare_exchange_weak(most, now)) {
                    }
                    // Lets other threads run while this one is counted as inside, which makes an
                    // overfull gate more likely to be seen.
                    std::this_thread::yield();
                    --inside;
                    if (brain_GiveLock(gate) != 0)
                        failures++;
                }
            }
            brain_GiveLock(done);
        });
    }
    // Collects one give from each worker. The 30-second limit reports a stuck worker as a failure
    // before the joins begin.
    for (int t = 0; t < threads; t++)
        EXPECT_EQ(brain_TakeLockTimeout(done, 30000), 0);
    for (std::thread &w : workers)
        w.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counter, (long)threads * rounds);
    // Only the upper limit is checked, since scheduling may never bring two threads inside
    // together.
    EXPECT_LE(mostInside.load(), 2);
    EXPECT_EQ(brain_DeleteLock(mutex), 0);
    EXPECT_EQ(brain_DeleteLock(gate), 0);
    EXPECT_EQ(brain_DeleteLock(done), 0);
}

// ---------------------------------------------------------------------------
// Time

TEST(BrainTime, LocalFieldsFollowTheTimeZone)
{
    const int64_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
    {
        ZoneGuard zone("UTC0");
        EXPECT_EQ(brain_LocalYear(&when), 2023);
        // Months count from 0, so 10 is November, while the year is the full number.
        EXPECT_EQ(brain_LocalMonth(&when), 10);
        EXPECT_EQ(brain_LocalDay(&when), 14);
        EXPECT_EQ(brain_LocalHour(&when), 22);
        EXPECT_EQ(brain_LocalMinute(&when), 13);
        EXPECT_EQ(brain_LocalSecond(&when), 20);
        EXPECT_EQ(brain_TimezoneOffset(&when), 0);
    }
    {
        // In a POSIX zone text the sign is reversed: -3 lies east of UTC. 22:13 becomes 01:13 on
        // the following day, and the offset is positive, 10800 seconds.
        ZoneGuard zone("XST-3");  // three hours east of UTC
        EXPECT_EQ(brain_LocalYear(&when), 2023);
        EXPECT_EQ(brain_LocalDay(&when), 15);
        EXPECT_EQ(brain_LocalHour(&when), 1);
        EXPECT_EQ(brain_TimezoneOffset(&when), 3 * 3600);
        struct tm *fields = brain_LocalTime(&when);
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->tm_mday, 15);
        EXPECT_EQ(fields->tm_mon, 10);
    }
    {
        ZoneGuard zone("UTC0");
        const int64_t late = 4102444800LL;  // 2100-01-01, past the 32-bit range
        EXPECT_EQ(brain_LocalYear(&late), 2100);
        EXPECT_EQ(brain_LocalMonth(&late), 0);
    }
    EXPECT_EQ(brain_LocalYear(NULL), -1);
    EXPECT_EQ(brain_LocalTime(NULL), nullptr);

    int64_t stored = 0;
    int64_t now = brain_Time(&stored);
    EXPECT_EQ(now, stored);
    // The two clock readings happen one after the other, so a small difference is allowed.
    EXPECT_LE(std::abs(now - (int64_t)time(NULL)), 2);
}

TEST(BrainTime, DateAndIntegerTexts)
{
    // Months count from 1 here, unlike the result of brain_LocalMonth, so that value needs 1 added
    // before it is passed on. The long form names a month outside 1 to 12 "UNKNOWN". Day and year
    // are padded to two digits at least: 5 becomes "05", 2024 stays whole.
    struct Case {
        int month, day, year, longForm;
        const char *text;
    };
    static const Case cases[] = {
        {1, 5, 2024, 1, "Jan 05, 2024"},
        {12, 31, 99, 1, "Dec 31, 99"},
        {0, 7, 2001, 1, "UNKNOWN 07, 2001"},
        {13, 7, 2001, 1, "UNKNOWN 07, 2001"},
        {-4, 7, 2001, 1, "UNKNOWN 07, 2001"},
        {3, 7, 5, 0, "03/07/05"},
        {11, 30, 2024, 0, "11/30/2024"},
    };
    for (const Case &c : cases) {
        char buffer[BRAIN_DATE_TEXT_SIZE];
        EXPECT_EQ(brain_DateText(c.month, c.day, c.year, c.longForm, buffer, sizeof(buffer)),
                  buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    char tiny[5];
    // A date too long for the buffer is cut to fit: four characters and the terminator.
    EXPECT_EQ(brain_DateText(1, 5, 2024, 1, tiny, sizeof(tiny)), tiny);
    EXPECT_STREQ(tiny, "Jan ");
    EXPECT_EQ(brain_DateText(1, 5, 2024, 1, NULL, 10), nullptr);

    char number[BRAIN_INT_TEXT_SIZE];
    EXPECT_EQ(brain_IntText(number, INT_MIN, sizeof(number)), 11);
    EXPECT_STREQ(number, "-2147483648");
    EXPECT_EQ(brain_IntText(number, 0, sizeof(number)), 1);
    EXPECT_STREQ(number, "0");
    // Five digits and the terminator need six bytes. Unlike the date, a number is not cut short,
    // since "1234" would be a wrong value; the result is -1 and an empty text.
    EXPECT_EQ(brain_IntText(number, 12345, 5), -1);
    EXPECT_STREQ(number, "");
    EXPECT_EQ(brain_IntText(NULL, 1, 5), -1);
}

// ---------------------------------------------------------------------------
// Files and folders

TEST(BrainFiles, OpenModes)
{
    TempFolder dir;
    const std::string path = dir / "f.bin";

    // The modes are numbers, and each open works on what the previous one left in the same file,
    // so the order of these steps matters.
    FILE *f = brain_FileOpen(path.c_str(), 2);  // wb
    ASSERT_NE(f, nullptr);
    fputs("one", f);
    fclose(f);
    f = brain_FileOpen(path.c_str(), 3 | BRAIN_FILE_TEXT);  // ab
    ASSERT_NE(f, nullptr);
    fputs("two", f);
    fclose(f);
    EXPECT_EQ(readFile(path), "onetwo");

    f = brain_FileOpen(path.c_str(), 4);  // rb+: no truncation, writes at the start
    ASSERT_NE(f, nullptr);
    fputs("ONE", f);
    fclose(f);
    EXPECT_EQ(readFile(path), "ONEtwo");

    f = brain_FileOpen(path.c_str(), 99);  // unknown code: read only
    ASSERT_NE(f, nullptr);
    // The stream is open for reading only, so the write fails and an unknown mode cannot damage
    // the file.
    EXPECT_EQ(fputc('x', f), EOF);
    fclose(f);
    EXPECT_EQ(readFile(path), "ONEtwo");

    f = brain_FileOpen(path.c_str(), 5);  // wb+: truncates
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(readFile(path), "");

    f = brain_FileOpen(path.c_str(), 6);  // ab+
    ASSERT_NE(f, nullptr);
    fputs("end", f);
    fclose(f);
    EXPECT_EQ(readFile(path), "end");

    EXPECT_EQ(brain_FileOpen((dir / "missing").c_str(), 1), nullptr);
    EXPECT_EQ(brain_FileOpen((dir / "missing").c_str(), 4), nullptr);
    // On Linux fopen itself accepts a folder for reading, so the refusal has to be made by the
    // wrapper.
    EXPECT_EQ(brain_FileOpen(dir.path().c_str(), 1), nullptr);  // a folder
    EXPECT_EQ(brain_FileOpen(NULL, 1), nullptr);
}

TEST(BrainFiles, SizesOfOpenFilesAndPaths)
{
    TempFolder dir;
    const std::string path = dir / "sized";
    writeFile(path, std::string(1234, 'z'));

    FILE *f = brain_FileOpen(path.c_str(), 1);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 100, SEEK_SET), 0);
    // Starts at a value no call should produce, so a 0 after a failure shows that the function
    // wrote it.
    int32_t size = -5;
    EXPECT_EQ(brain_GetOpenFileSize(f, &size), 0);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(ftell(f), 100);  // position restored
    fclose(f);

    size = -5;
    EXPECT_EQ(brain_GetOpenFileSize(NULL, &size), -1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(brain_GetFileSize(path.c_str(), &size), 0);
    EXPECT_EQ(size, 1234);
    size = -5;
    EXPECT_EQ(brain_GetFileSize((dir / "missing").c_str(), &size), -1);
    EXPECT_EQ(size, 0);

    // A size beyond 32 bits is an error, not a wrapped number.
    const std::string big = dir / "big";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending the file this way need not store any data. The size is 4 GiB plus 16 bytes, which
    // cut to 32 bits would look like a believable 16. Where the file system refuses such a size,
    // the check is skipped.
    bool sparse = ftruncate(fd, 0x100000010LL) == 0;
    close(fd);
    if (sparse) {
        size = -5;
        EXPECT_EQ(brain_GetFileSize(big.c_str(), &size), -1);
        EXPECT_EQ(size, 0);
        fd = open(big.c_str(), O_WRONLY);
        ASSERT_EQ(ftruncate(fd, 0x80000000LL), 0);  // 2 GiB: one past the range
        close(fd);
        EXPECT_EQ(brain_GetFileSize(big.c_str(), &size), -1);
    }
}

TEST(BrainFiles, CopyFile)
{
    TempFolder dir;
    std::string content;
    // 1300 is 2 × 512 + 276, so the last chunk is a partial one. The pattern runs through all 256
    // byte values, zero included.
    for (int i = 0; i < 1300; i++)  // more than two 512-byte chunks
        content += (char)(i * 31);
    writeFile(dir / "src", content);

    // The destination is the first argument, the source the second.
    EXPECT_EQ(brain_CopyFile((dir / "dst").c_str(), (dir / "src").c_str()), 0);
    EXPECT_EQ(readFile(dir / "dst"), content);

    writeFile(dir / "old", "previous content that is longer than nothing");
    writeFile(dir / "empty", "");
    EXPECT_EQ(brain_CopyFile((dir / "old").c_str(), (dir / "empty").c_str()), 0);
    EXPECT_EQ(readFile(dir / "old"), "");

    // Failures leave the destination as it was.
    writeFile(dir / "keep", "keep me");
    EXPECT_EQ(brain_CopyFile((dir / "keep").c_str(), (dir / "missing").c_str()), -1);
    EXPECT_EQ(readFile(dir / "keep"), "keep me");
    EXPECT_EQ(brain_CopyFile((dir / "keep").c_str(), dir.path().c_str()), -1);
    EXPECT_EQ(readFile(dir / "keep"), "keep me");
    EXPECT_EQ(brain_CopyFile((dir / "no/such/dst").c_str(), (dir / "src").c_str()), -1);
    EXPECT_EQ(brain_CopyFile(NULL, (dir / "src").c_str()), -1);

    // Copying a file onto itself keeps it.
    EXPECT_EQ(brain_CopyFile((dir / "src").c_str(), (dir / "src").c_str()), 0);
    EXPECT_EQ(readFile(dir / "src"), content);

    // No temporary files are left behind.
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    // Comparing the full set of names also shows that the copy to "no/such/dst" created nothing
    // here.
    EXPECT_EQ(names, (std::set<std::string>{"src", "dst", "old", "empty", "keep"}));
}

TEST(BrainFiles, ReplaceFile)
{
    TempFolder dir;
    std::string content;
    for (int i = 0; i < 5000; i++)
        content += (char)(i * 7);
    const std::string target = dir / "target";
    EXPECT_EQ(brain_ReplaceFile(target.c_str(), content.data(), content.size()), 0);
    EXPECT_EQ(readFile(target), content);
    // A shorter replacement leaves nothing of the longer file.
    EXPECT_EQ(brain_ReplaceFile(target.c_str(), "ab", 2), 0);
    EXPECT_EQ(readFile(target), "ab");
    // A null pointer is accepted only with size 0, where it empties the file; with size 1 it is
    // refused below.
    EXPECT_EQ(brain_ReplaceFile(target.c_str(), NULL, 0), 0);
    EXPECT_EQ(readFile(target), "");
    EXPECT_EQ(brain_ReplaceFile(NULL, "x", 1), -1);
    EXPECT_EQ(brain_ReplaceFile(target.c_str(), NULL, 1), -1);
    EXPECT_EQ(brain_ReplaceFile((dir / "no/such/file").c_str(), "x", 1), -1);

    // Every fault leaves the earlier file whole and no temporary file.
    quillarCheckWriteFaults(
        target, [&] { writeFile(target, "earlier content"); },
        [&] { return brain_ReplaceFile(target.c_str(), content.data(), content.size()) == 0; }, 1000);
}

TEST(BrainFiles, PathQueries)
{
    TempFolder dir;
    writeFile(dir / "file", "x");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);

    // For exists, 0 means yes and -1 no. For type, 0 is a folder, 1 a regular file and -1 anything
    // else, so -1 does not prove that a path is missing: the pipe exists and still has no type. A
    // trailing backslash is tolerated by the existence query but not by the type query.
    struct Case {
        std::string path;
        int exists, type;
    };
    const Case cases[] = {
        {dir / "sub", 0, 0},      {dir / "sub/", 0, 0},     {dir / "sub\\", 0, -1},
        {dir / "file", 0, 1},     {dir / "file\\", 0, -1},  {dir / "pipe", 0, -1},
        {dir / "missing", -1, -1}, {"/", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(brain_PathExists(c.path.c_str()), c.exists);
        EXPECT_EQ(brain_PathType(c.path.c_str()), c.type);
    }
    EXPECT_EQ(brain_PathExists(NULL), -1);
    EXPECT_EQ(brain_PathType(NULL), -1);

    // The first entry is the access time, the second the modification time; different values
    // reveal a mix-up.
    struct timeval times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimes((dir / "file").c_str(), times), 0);
    int64_t modified = 0;
    EXPECT_EQ(brain_FileModTime((dir / "file").c_str(), &modified), 0);
    EXPECT_EQ(modified, 1600000000);
    EXPECT_EQ(brain_FileModTime((dir / "sub\\").c_str(), &modified), 0);
    EXPECT_EQ(brain_FileModTime((dir / "missing").c_str(), &modified), -1);
    EXPECT_EQ(brain_FileModTime((dir / "file").c_str(), NULL), -1);
}

TEST(BrainFiles, FolderAndFileOperations)
{
    TempFolder dir;
    const std::string sub = dir / "sub";
    EXPECT_EQ(brain_MakeDir(sub.c_str()), 0);
    EXPECT_EQ(brain_MakeDir(sub.c_str()), -1);  // exists
    EXPECT_EQ(brain_PathType(sub.c_str()), 0);
    writeFile(sub + "/f", "data");
    EXPECT_EQ(brain_RemoveDir(sub.c_str()), -1);  // not empty

    // The new name comes first.
    EXPECT_EQ(brain_Rename((sub + "/g").c_str(), (sub + "/f").c_str()), 0);
    EXPECT_EQ(brain_PathExists((sub + "/f").c_str()), -1);
    EXPECT_EQ(readFile(sub + "/g"), "data");
    // "f" was renamed away just before, so there is no source left.
    EXPECT_EQ(brain_Rename((sub + "/h").c_str(), (sub + "/f").c_str()), -1);

    EXPECT_EQ(brain_Unlink((sub + "/g").c_str()), 0);
    EXPECT_EQ(brain_Unlink((sub + "/g").c_str()), -1);
    EXPECT_EQ(brain_RemoveDir(sub.c_str()), 0);
    EXPECT_EQ(brain_PathExists(sub.c_str()), -1);
    EXPECT_EQ(brain_MakeDir(NULL), -1);
    EXPECT_EQ(brain_RemoveDir(NULL), -1);
    EXPECT_EQ(brain_Unlink(NULL), -1);
    EXPECT_EQ(brain_Rename(NULL, sub.c_str()), -1);
}

// ---------------------------------------------------------------------------
// Directory walks

std::set<std::string> walk(const std::string &folder, const char *pattern, int kinds)
{
    std::set<std::string> names;
    BrainDirWalk *handle = NULL;
    if (brain_OpenDir(folder.c_str(), pattern, kinds, &handle) != 0) {
        ADD_FAILURE() << "cannot open " << folder;
        return names;
    }
    char name[BRAIN_DIR_NAME_SIZE];
    // The limit keeps a walk that fails to end from hanging the test.
    for (int guard = 0; guard < 1000; guard++) {
        EXPECT_EQ(brain_ReadDir(handle, name, sizeof(name)), 0);
        // The end is an empty name with result 0, so the result code alone does not reveal it.
        if (name[0] == '\0')
            break;
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    }
    // The end stays the end.
    EXPECT_EQ(brain_ReadDir(handle, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(brain_CloseDir(handle), 0);
    return names;
}

TEST(BrainDirWalk, KindsAndPatterns)
{
    TempFolder dir;
    for (const char *name : {"a.icc", "b.txt", "noext", ".hidden", "C.ICC"})
        writeFile(dir / name, "x");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "sub.d").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "linkdir").c_str()), 0);
    ASSERT_EQ(symlink((dir / "a.icc").c_str(), (dir / "linkfile").c_str()), 0);

    using Names = std::set<std::string>;
    // Links are sorted by what they point to: linkfile counts as a file and linkdir as a folder.
    // The pattern "*.*" matches names without a dot too, and hidden names are listed. Matching
    // respects letter case, so "*.icc" does not find C.ICC.
    const Names files = {"a.icc", "b.txt", "noext", ".hidden", "C.ICC", "linkfile"};
    const Names folders = {"sub", "sub.d", "linkdir"};
    Names all = files;
    all.insert(folders.begin(), folders.end());

    EXPECT_EQ(walk(dir.path(), "*.*", BRAIN_DIR_FILES), files);
    EXPECT_EQ(walk(dir.path(), "*.*", BRAIN_DIR_FOLDERS), folders);
    EXPECT_EQ(walk(dir.path(), "*.*", BRAIN_DIR_FILES | BRAIN_DIR_FOLDERS), all);
    EXPECT_EQ(walk(dir.path(), "*", BRAIN_DIR_FILES | BRAIN_DIR_FOLDERS), all);
    EXPECT_EQ(walk(dir.path(), "*.icc", BRAIN_DIR_FILES), Names{"a.icc"});
    EXPECT_EQ(walk(dir.path(), "*.d", BRAIN_DIR_FILES | BRAIN_DIR_FOLDERS), Names{"sub.d"});
    EXPECT_EQ(walk(dir.path(), "?.txt", BRAIN_DIR_FILES), Names{"b.txt"});
    EXPECT_EQ(walk(dir.path(), "*.none", BRAIN_DIR_FILES), Names{});  // empty walk
    EXPECT_EQ(walk(dir.path(), "*.*", 0), Names{});
    EXPECT_EQ(walk(dir / "sub", "*.*", 3), Names{});  // only "." and ".."

    BrainDirWalk *handle = NULL;
    ASSERT_EQ(brain_OpenDirAll(dir.path().c_str(), BRAIN_DIR_FOLDERS, &handle), 0);
    char name[BRAIN_DIR_NAME_SIZE];
    ASSERT_EQ(brain_ReadDir(handle, name, sizeof(name)), 0);
    // Directory order is not fixed, so only membership is checked. The walk is then closed before
    // its end, which must succeed as well.
    EXPECT_EQ(folders.count(name), 1u);
    EXPECT_EQ(brain_CloseDir(handle), 0);
}

TEST(BrainDirWalk, BadArgumentsAndShortBuffers)
{
    TempFolder dir;
    writeFile(dir / "a_rather_long_name", "x");
    // Any non-null start value will do; it is there to show that a failed open resets the handle
    // to null.
    BrainDirWalk *handle = (BrainDirWalk *)&dir;
    EXPECT_EQ(brain_OpenDir((dir / "missing").c_str(), "*.*", 3, &handle), -1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(brain_OpenDir((dir / "a_rather_long_name").c_str(), "*.*", 3, &handle), -1);
    EXPECT_EQ(brain_OpenDir(NULL, "*.*", 3, &handle), -1);
    EXPECT_EQ(brain_OpenDir(dir.path().c_str(), NULL, 3, &handle), -1);
    EXPECT_EQ(brain_OpenDir(dir.path().c_str(), "*.*", 3, NULL), -1);
    char name[8] = "junk";
    EXPECT_EQ(brain_ReadDir(NULL, name, sizeof(name)), -1);
    EXPECT_EQ(brain_CloseDir(NULL), -1);

    ASSERT_EQ(brain_OpenDirAll(dir.path().c_str(), BRAIN_DIR_FILES, &handle), 0);
    // The name has 18 characters and needs 19 bytes. The result -1 separates this failure from the
    // normal end, which leaves the same empty name but returns 0.
    EXPECT_EQ(brain_ReadDir(handle, name, sizeof(name)), -1);  // does not fit
    EXPECT_STREQ(name, "");
    EXPECT_EQ(brain_ReadDir(handle, NULL, 100), -1);
    EXPECT_EQ(brain_CloseDir(handle), 0);
}

TEST(BrainDirWalk, RemoveDirFiles)
{
    TempFolder dir;
    const std::string flat = dir / "flat";
    ASSERT_EQ(mkdir(flat.c_str(), 0755), 0);
    for (int i = 0; i < 40; i++)
        writeFile(flat + "/f" + std::to_string(i), "x");
    writeFile(flat + "/.dot", "x");
    // Files go first and the folder last, so one file left over, even the hidden one, would keep
    // the folder from being removed.
    EXPECT_EQ(brain_RemoveDirFiles(flat.c_str()), 0);
    EXPECT_EQ(brain_PathExists(flat.c_str()), -1);

    // Sub-folders are not entered, so the folder stays.
    const std::string nested = dir / "nested";
    ASSERT_EQ(mkdir(nested.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((nested + "/inner").c_str(), 0755), 0);
    writeFile(nested + "/top", "x");
    writeFile(nested + "/inner/deep", "x");
    // The failure does not undo anything: the file at the top is already deleted when the call
    // returns -1.
    EXPECT_EQ(brain_RemoveDirFiles(nested.c_str()), -1);
    EXPECT_EQ(brain_PathExists((nested + "/top").c_str()), -1);
    EXPECT_EQ(brain_PathExists((nested + "/inner/deep").c_str()), 0);

    EXPECT_EQ(brain_RemoveDirFiles((dir / "missing").c_str()), -1);
    EXPECT_EQ(brain_RemoveDirFiles(NULL), -1);
}

// ---------------------------------------------------------------------------
// Root path, sleep, log sink, byte swapping

TEST(BrainMisc, RootPath)
{
    // The root path is process-wide. This expects the default at the start, and the final call
    // with null puts it back.
    EXPECT_STREQ(brain_GetRootPath(), "/scsi0/");
    brain_SetRootPath("/data/engine/");
    EXPECT_STREQ(brain_GetRootPath(), "/data/engine/");
    std::string longPath(300, 'p');
    brain_SetRootPath(longPath.c_str());
    // At most 255 characters are kept; the rest of a longer path is dropped.
    EXPECT_EQ(std::string(brain_GetRootPath()), longPath.substr(0, 255));
    brain_SetRootPath(brain_GetRootPath());  // the root copied onto itself
    EXPECT_EQ(std::string(brain_GetRootPath()), longPath.substr(0, 255));
    brain_SetRootPath(NULL);
    EXPECT_STREQ(brain_GetRootPath(), "/scsi0/");
}

TEST(BrainMisc, SleepCountsTensOfMilliseconds)
{
    auto start = std::chrono::steady_clock::now();
    brain_Sleep(3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // Zero and negative counts must simply return; a negative one taken as unsigned would wait
    // almost without end.
    brain_Sleep(0);
    brain_Sleep(-5);
}

// brain_LogPrint expects an argument list that is already started, so this wrapper turns ordinary
// variable arguments into one.
int logThrough(const char *tag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = brain_LogPrint(tag, format, args);
    va_end(args);
    return n;
}

TEST(BrainMisc, LogPrintWritesTagAndMessageToStandardError)
{
    CaptureStderr();
    int n = logThrough("ICC", "ICC_LoadTag: %s %d.\n", "NULL profile", 42);
    std::string written = GetCapturedStderr();
    EXPECT_EQ(written, "<ICC> ICC_LoadTag: NULL profile 42.\n");
    // The count covers the message alone, without the "<ICC> " in front.
    EXPECT_EQ(n, (int)strlen("ICC_LoadTag: NULL profile 42.\n"));
}

TEST(BrainMisc, SwapBytes32)
{
    uint32_t words[3] = {0x11223344u, 0xa1b2c3d4u, 0x000000ffu};
    // The size is given in bytes, while the result counts words: 12 bytes make 3.
    EXPECT_EQ(brain_SwapBytes32(words, sizeof(words)), 3);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xd4c3b2a1u);
    EXPECT_EQ(words[2], 0xff000000u);
    // Swapping the first word again restores it, and the second must stay as it was.
    EXPECT_EQ(brain_SwapBytes32(words, 4), 1);  // only the first word
    EXPECT_EQ(words[0], 0x11223344u);
    EXPECT_EQ(words[1], 0xd4c3b2a1u);
    EXPECT_EQ(brain_SwapBytes32(words, 0), 0);
}

TEST(BrainMiscDeathTest, SwapBytes32StopsOnAPartialWord)
{
    uint32_t words[2] = {1, 2};
    // The call runs in a child process, so its abort does not end the test run. Six bytes leave a
    // remainder of 2 after one word. The pattern is a regular expression, hence the escaped
    // brackets and star of the assertion text.
    EXPECT_DEATH(brain_SwapBytes32(words, 6), "!\\(size%sizeof\\(\\*pau\\)\\)");
}

}  // namespace
