// The engine's thread starter: every part runs once, whatever the system
// gives, and a batch's callers see how many threads they got.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/threads.h"

namespace {

TEST(Threads, RunPartsRunsEachPartOnce) {
    for (const int64_t n : {0, 1, 2, 7, 33}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
        vengine::run_parts(n, [&](int64_t p) { ++runs[static_cast<std::size_t>(p)]; });
        for (int64_t p = 0; p < n; ++p) EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), 1) << n << " parts, part " << p;
    }
}

TEST(Threads, PartThreadsStartTheFirstPartsAndJoin) {
    for (const int64_t n : {0, 1, 5, 16}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
        std::atomic<int64_t> other_thread{0};
        const auto caller = std::this_thread::get_id();
        vengine::part_threads t;
        const int64_t started = t.start(n, [&](int64_t p) {
            ++runs[static_cast<std::size_t>(p)];
            if (std::this_thread::get_id() != caller) ++other_thread;
        });
        t.join();
        ASSERT_GE(started, 0);
        ASSERT_LE(started, n);
        EXPECT_EQ(other_thread.load(), started);
        for (int64_t p = 0; p < n; ++p)
            EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), p < started ? 1 : 0) << n << " parts, part " << p;
    }
}

// A shared list of work: the caller's thread takes what is left.
TEST(Threads, PartThreadsShareAListWithTheCaller) {
    constexpr int items = 1000;
    std::atomic<int> next{0};
    std::vector<std::atomic<int>> done(items);
    auto part = [&](int64_t) {
        for (int i; (i = next++) < items;) ++done[static_cast<std::size_t>(i)];
    };
    {
        vengine::part_threads t;
        t.start(4, part);
        part(-1);
    }  // the destructor joins
    for (int i = 0; i < items; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)].load(), 1) << i;
}

TEST(Threads, UsableCpusIsAtLeastOne) { EXPECT_GE(vengine::usable_cpus(), 1); }

}  // namespace
