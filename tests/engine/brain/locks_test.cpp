/*
 * Checks the named lock table, its exclusion between threads, and the version and logging calls
 * that go with it. The table is state shared by the whole process: taking a lock creates it on
 * demand, giving one back does not, and destroying it returns to the start. The tests therefore
 * bring it into a known state before relying on it.
 */
#include "engine/brain/locks.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Locks, NamedSlotsAreCreatedOnFirstUse)
{
    Quillar_DestroySemaphores();
    const struct {
        int slot;
        const char *name;
    } named[] = {{QUILLAR_SEM_L10N, "l10n"},
                 {QUILLAR_SEM_NAMETABLE, "nametable"},
                 {QUILLAR_SEM_FILE_CACHE, "file_cache"}};
    testing::internal::CaptureStdout();
    for (const auto &n : named) {
        EXPECT_EQ(Quillar_SemTake(n.slot, n.name), 0) << n.name;
        // The holder may take its lock again without blocking; each take needs its own give.
        EXPECT_EQ(Quillar_SemTake(n.slot, n.name), 0) << n.name;  // again by the holder
        EXPECT_EQ(Quillar_SemGive(n.slot, n.name), 0) << n.name;
        EXPECT_EQ(Quillar_SemGive(n.slot, n.name), 0) << n.name;
    }
    // Every slot of the table, the group included, holds a lock.
    for (int slot = 0; slot < QUILLAR_SEM_SLOT_COUNT; slot++) {
        EXPECT_EQ(Quillar_SemTake(slot, "any"), 0) << slot;
        EXPECT_EQ(Quillar_SemGive(slot, "any"), 0) << slot;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Valid slots run from 0 to QUILLAR_SEM_SLOT_COUNT - 1; the values just outside both ends are
    // refused.
    EXPECT_EQ(Quillar_SemTake(-1, "bad"), -1);
    EXPECT_EQ(Quillar_SemTake(QUILLAR_SEM_SLOT_COUNT, "bad"), -1);
    EXPECT_EQ(Quillar_SemGive(QUILLAR_SEM_SLOT_COUNT, "bad"), -1);
}

TEST(Locks, GiveAfterDestroyReportsMissingLock)
{
    Quillar_InitSemaphores();
    Quillar_InitSemaphores();  // a second call changes nothing
    Quillar_DestroySemaphores();
    Quillar_DestroySemaphores();
    testing::internal::CaptureStdout();
    // Unlike a take, a give does not create the table, so it fails and prints the message.
    EXPECT_EQ(Quillar_SemGive(QUILLAR_SEM_NAMETABLE, "nametable"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Quillar_SemTake: Couldn't create semaphore: nametable\n");
    // A take creates the table again.
    EXPECT_EQ(Quillar_SemTake(QUILLAR_SEM_NAMETABLE, "nametable"), 0);
    EXPECT_EQ(Quillar_SemGive(QUILLAR_SEM_NAMETABLE, "nametable"), 0);
}

TEST(Locks, ExcludesOtherThreadsFromFirstUse)
{
    // Threads race to create the table and then count under one lock; a lock
    // created twice, or not at all, loses increments (and shows up under
    // ThreadSanitizer).
    for (int round = 0; round < 3; round++) {
        // Each round starts without a table so that its creation is raced again. No worker is
        // running here, as the previous round joined them all.
        Quillar_DestroySemaphores();
        long counter = 0;
        const int threads = 8, steps = 2000;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++) {
            workers.emplace_back([&counter] {
                for (int i = 0; i < steps; i++) {
                    ASSERT_EQ(Quillar_SemTake(QUILLAR_SEM_FILE_CACHE, "file_cache"), 0);
                    // Reading and storing separately makes lost updates likely: if two threads
                    // both see 5, both store 6. With the lock working, all 8 * 2000 = 16000
                    // increments remain.
                    long seen = counter;
                    counter = seen + 1;
                    Quillar_SemGive(QUILLAR_SEM_FILE_CACHE, "file_cache");
                }
            });
        }
        for (auto &w : workers)
            w.join();
        EXPECT_EQ(counter, static_cast<long>(threads) * steps);
    }
}

TEST(Locks, ServerVersionAndLogChannel)
{
    EXPECT_EQ(colorcom_GetLogLevel(), 2);
    int major = -1, minor = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Quillar_GetServerVersion(&major, &minor), 3);
    // Null outputs are accepted, and the version is still returned and logged, hence the two equal
    // lines expected below.
    EXPECT_EQ(Quillar_GetServerVersion(nullptr, nullptr), 3);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(log, "<COLORCOM> Server is running Quillar V3.0\n"
                   "<COLORCOM> Server is running Quillar V3.0\n");

    // Table creation and deletion are traced at level 3 only.
    testing::internal::CaptureStderr();
    // At level 2 this prints nothing, and it makes sure the traced destroy has a table to delete.
    Quillar_InitSemaphores();
    colorcom_SetLogLevel(3);
    Quillar_DestroySemaphores();
    Quillar_InitSemaphores();
    colorcom_SetLogLevel(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "<COLORCOM> *** Quillar_DestroySemaphores() ***\n"
              "<COLORCOM> *** Quillar_InitSemaphores() ***\n");
}

}  // namespace
