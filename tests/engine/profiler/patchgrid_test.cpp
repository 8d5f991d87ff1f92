// The patch grid record and the progress counter of a build.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/profiler/profpatches.h"

namespace {

struct AllocCase {
    uint8_t counts[7];
    uint32_t nodes;
    uint32_t colorSpace;
    std::vector<std::vector<uint16_t>> levels;  // per channel
};

TEST(PatchGrid, AllocationSetsLevelsNodesAndColourSpace)
{
    const AllocCase cases[] = {
        {{0, 0, 0, 3, 3, 3, 0}, 27, 0x52474220u,
         {{}, {}, {}, {0, 32768, 65535}, {0, 32768, 65535}, {0, 32768, 65535}, {}}},
        {{0, 0, 0, 3, 3, 3, 2}, 54, 0x434D594Bu,
         {{}, {}, {}, {0, 32768, 65535}, {0, 32768, 65535}, {0, 32768, 65535}, {0, 65535}}},
        {{0, 0, 0, 2, 1, 4, 1}, 8, 0x52474220u,
         {{}, {}, {}, {0, 65535}, {0}, {0, 21845, 43690, 65535}, {0}}},
        {{5, 0, 0, 0, 0, 0, 0}, 5, 0x52474220u,
         {{0, 16384, 32768, 49151, 65535}, {}, {}, {}, {}, {}, {}}},
    };
    for (const AllocCase &c : cases) {
        ProfPatches *p = prof_allocProfPatches(c.counts);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(prof_nodeCount(p), c.nodes);
        EXPECT_EQ(p->colorSpace, c.colorSpace);
        EXPECT_EQ(p->deviceClass, 0x70727472u);
        for (int ch = 0; ch < 7; ++ch) {
            ASSERT_EQ(p->stepCounts[ch], c.levels[ch].size());
            for (size_t j = 0; j < c.levels[ch].size(); ++j)
                EXPECT_EQ(p->levels[ch][j], c.levels[ch][j]) << "channel " << ch << " level " << j;
            EXPECT_EQ(p->channelNames[ch], nullptr);
        }
        for (uint32_t i = 0; i < c.nodes * 3; ++i)
            ASSERT_EQ(p->values[i], 0.0f);
        prof_freeProfPatches(&p);
        EXPECT_EQ(p, nullptr);
    }
    const uint8_t none[7] = {0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(prof_allocProfPatches(none), nullptr);
}

TEST(PatchGrid, ChannelNamesAreCopiedAndCompared)
{
    const uint8_t counts[7] = {0, 0, 0, 2, 2, 2, 2};
    ProfPatches *a = prof_allocProfPatches(counts);
    ProfPatches *b = prof_allocProfPatches(counts);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(prof_sameChannelNames(a, b), 1);  // all NULL

    char name[] = "Cyan";
    EXPECT_EQ(prof_setPatchChannelName(a, 3, name), 1);
    name[0] = 'X';  // the record keeps its own copy
    EXPECT_STREQ(a->channelNames[3], "Cyan");
    EXPECT_EQ(prof_sameChannelNames(a, b), 0);  // text against NULL
    EXPECT_EQ(prof_setPatchChannelName(b, 3, "Cyan"), 1);
    EXPECT_EQ(prof_sameChannelNames(a, b), 1);  // equal texts, other pointers
    EXPECT_EQ(prof_setPatchChannelName(b, 6, "Black"), 1);
    EXPECT_EQ(prof_setPatchChannelName(a, 6, "Blac"), 1);
    EXPECT_EQ(prof_sameChannelNames(a, b), 0);
    EXPECT_EQ(prof_setPatchChannelName(b, 6, NULL), 1);
    EXPECT_EQ(b->channelNames[6], nullptr);
    EXPECT_EQ(prof_setPatchChannelName(a, 6, NULL), 1);
    EXPECT_EQ(prof_sameChannelNames(a, b), 1);

    EXPECT_EQ(prof_setPatchChannelName(a, 7, "Extra"), 0);
    EXPECT_EQ(prof_setPatchChannelName(a, -1, "Extra"), 0);
    EXPECT_EQ(prof_setPatchChannelName(NULL, 0, "Extra"), 0);
    prof_freeProfPatches(&a);
    prof_freeProfPatches(&b);
}

TEST(PatchGrid, AppendChainsRecordsAndFreeReleasesTheList)
{
    const uint8_t counts[7] = {0, 0, 0, 2, 2, 2, 0};
    ProfPatches *a = prof_allocProfPatches(counts);
    ProfPatches *b = prof_allocProfPatches(counts);
    ProfPatches *c = prof_allocProfPatches(counts);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(prof_appendProfPatches(NULL, b), nullptr);
    EXPECT_EQ(prof_appendProfPatches(a, b), a);
    EXPECT_EQ(prof_appendProfPatches(a, c), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    prof_freeProfPatches(&a);  // the whole chain (leaks show under ASan)
    EXPECT_EQ(a, nullptr);
    prof_freeProfPatches(&a);  // an empty list is fine
}

struct Recorder {
    std::vector<int32_t> percents;
    int32_t answer = 0;
    int answerOnce = -1;  // index of the call that answers nonzero
};

int32_t record(int32_t percent, void *userData)
{
    Recorder *r = static_cast<Recorder *>(userData);
    r->percents.push_back(percent);
    if ((int)r->percents.size() - 1 == r->answerOnce)
        return 1;
    return r->answer;
}

TEST(BuildProgress, CountsEveryThirtiethIndex)
{
    Recorder r;
    RurirezuBuildProgress progress;
    prof_initProgress(&progress, record, &r, 100);
    for (int i = 0; i <= 28; ++i)
        EXPECT_EQ(prof_stepProgress(i, 5, &progress), 0);
    EXPECT_EQ(progress.stepsDone.load(), 0);
    EXPECT_TRUE(r.percents.empty());
    EXPECT_EQ(prof_stepProgress(29, 5, &progress), 0);
    EXPECT_EQ(progress.stepsDone.load(), 5);
    EXPECT_EQ(r.percents, std::vector<int32_t>{5});
    EXPECT_EQ(prof_stepProgress(59, 5, &progress), 0);
    EXPECT_EQ(prof_stepProgress(60, 5, &progress), 0);  // 61 is no multiple of 30
    EXPECT_EQ(r.percents, (std::vector<int32_t>{5, 10}));

    // Without a record or a callback nothing happens.
    EXPECT_EQ(prof_stepProgress(29, 5, NULL), 0);
    RurirezuBuildProgress silent;
    prof_initProgress(&silent, NULL, NULL, 100);
    EXPECT_EQ(prof_stepProgress(29, 50, &silent), 0);
    EXPECT_EQ(silent.stepsDone.load(), 0);
}

TEST(BuildProgress, StopRequestIsSticky)
{
    Recorder r;
    r.answerOnce = 1;  // the second call asks to stop
    RurirezuBuildProgress progress;
    prof_initProgress(&progress, record, &r, 10);
    EXPECT_EQ(prof_stepProgress(29, 1, &progress), 0);   // 10 %
    EXPECT_EQ(prof_stepProgress(29, 1, &progress), -3);  // 20 %, stop asked
    EXPECT_EQ(progress.cancelled.load(), 1);
    EXPECT_EQ(prof_stepProgress(0, 1, &progress), 0);    // percentage unchanged
    EXPECT_EQ(prof_stepProgress(29, 1, &progress), -3);  // 30 %: no call
    EXPECT_EQ(prof_stepProgress(29, 1, &progress), -3);  // 40 %: no call
    EXPECT_EQ(r.percents, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(progress.lastPercent.load(), 20);
}

// Several jobs step one record while another thread watches the counter.
TEST(BuildProgress, SharedBetweenThreads)
{
    // The callback keeps plain, unguarded state (no atomics that would order
    // its calls): the steps alone must serialise them. ThreadSanitizer
    // reports a race otherwise, and a plain build may lose calls.
    struct Watch {
        int inside = 0;
        int overlaps = 0;
        int calls = 0;
        int32_t lastPercent = 0;
        int outOfOrder = 0;
    } watch;
    auto callback = [](int32_t percent, void *user) -> int32_t {
        Watch *w = static_cast<Watch *>(user);
        if (w->inside++ != 0)
            ++w->overlaps;
        if (percent <= w->lastPercent)
            ++w->outOfOrder;
        w->lastPercent = percent;
        ++w->calls;
        std::this_thread::yield();
        --w->inside;
        return 0;
    };
    constexpr int kJobs = 4;
    constexpr int kSteps = 30000;  // 1000 counted steps per job
    RurirezuBuildProgress progress;
    prof_initProgress(&progress, callback, &watch, kJobs * kSteps / 30);

    std::atomic<bool> done{false};
    std::vector<int32_t> seen;
    std::thread watcher([&] {
        while (!done.load()) {
            seen.push_back(progress.stepsDone.load());
            std::this_thread::yield();
        }
    });
    std::atomic<int> ready{0};
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kJobs)  // start together
                std::this_thread::yield();
            for (int i = 0; i < kSteps; ++i)
                prof_stepProgress(i, 1, &progress);
        });
    for (std::thread &t : jobs)
        t.join();
    done = true;
    watcher.join();

    EXPECT_EQ(progress.stepsDone.load(), kJobs * kSteps / 30);
    EXPECT_EQ(progress.lastPercent.load(), 100);
    EXPECT_EQ(watch.overlaps, 0);
    EXPECT_EQ(watch.outOfOrder, 0);
    EXPECT_EQ(watch.calls, 100);  // every percentage exactly once
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_LE(seen[i - 1], seen[i]);
}

}  // namespace
