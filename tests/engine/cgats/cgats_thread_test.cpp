// Reads on several threads at once give what reads one after the other give.

#include "cgats_testutil.h"

#include <string>
#include <thread>
#include <vector>

using namespace cgatstest;

namespace {

TEST(CgatsThreads, ConcurrentReadsMatchSequentialReads)
{
    const std::vector<std::string> paths = {
        systemFixture("FOGRA39L.ti3"), systemFixture("TR003.ti3"), systemFixture("ECI2002.ti2"),
        systemFixture("ColorCheckerDC.ti2")};
    std::vector<std::string> expected;
    for (const std::string &p : paths) {
        FilePtr f(cgats_readFile(p.c_str(), 1));
        ASSERT_NE(f, nullptr) << p;
        expected.push_back(dump(f.get()));
    }
    constexpr int kRounds = 3;
    std::vector<std::vector<std::string>> got(paths.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < paths.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                FilePtr f(cgats_readFile(paths[t].c_str(), 1));
                got[t].push_back(dump(f.get()));
            }
        });
    for (std::thread &th : threads)
        th.join();
    for (size_t t = 0; t < paths.size(); ++t) {
        ASSERT_EQ(got[t].size(), (size_t)kRounds);
        for (const std::string &d : got[t])
            EXPECT_TRUE(d == expected[t]) << paths[t];
    }
}

}  // namespace
