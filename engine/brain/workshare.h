#ifndef ENGINE_BRAIN_WORKSHARE_H
#define ENGINE_BRAIN_WORKSHARE_H

// Independent pieces of work shared among threads: the calling thread and
// up to threads - 1 helpers each take the next piece not yet taken until
// none is left. What a piece computes must not depend on which thread runs
// it or on the order, so the result is the same for any number of threads.

#include <atomic>
#include <thread>
#include <vector>

// Runs work(piece) once for each piece in 0..count-1 on up to `threads`
// threads (fewer when a helper cannot be started; 1 or less: the calling
// thread alone, in order). A nonzero return from work stops the taking of
// further pieces (those already running finish) and becomes the result;
// when several pieces fail, the first failure recorded wins. Returns 0 when
// every piece returned 0.
template <class Work>
int brain_shareWork(int count, int threads, Work work)
{
    std::atomic<int> next{0};
    std::atomic<int> failure{0};
    auto run = [&]() {
        while (failure.load(std::memory_order_relaxed) == 0) {
            const int piece = next.fetch_add(1, std::memory_order_relaxed);
            if (piece >= count)
                return;
            const int result = work(piece);
            if (result != 0) {
                int none = 0;
                failure.compare_exchange_strong(none, result, std::memory_order_relaxed);
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && t < count; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (...) {
            break; // fewer helpers: the pieces are shared among those there are
        }
    }
    run();
    for (std::thread &h : helpers)
        h.join();
    return failure.load(std::memory_order_relaxed);
}

#endif
