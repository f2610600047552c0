#include "engine/threads.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

namespace vengine {

void run_parts(int64_t n, const std::function<void(int64_t)>& part) noexcept {
    if (n <= 0) return;
    std::vector<std::thread> pool;
    int64_t p = 1;
    try {
        pool.reserve(static_cast<std::size_t>(n - 1));
        for (; p < n; ++p) pool.emplace_back(part, p);
    } catch (const std::exception&) {
        // std::system_error from the thread, std::bad_alloc from either.
    }
    part(0);
    for (; p < n; ++p) part(p);
    for (std::thread& t : pool) t.join();
}

int64_t part_threads::start(int64_t n, std::function<void(int64_t)> part) noexcept {
    join();
    if (n <= 0) return 0;
    part_ = std::move(part);
    int64_t p = 0;
    try {
        pool_.reserve(static_cast<std::size_t>(n));
        // The threads call the member: it outlives them (join first).
        for (; p < n; ++p) pool_.emplace_back([this, p] { part_(p); });
    } catch (const std::exception&) {
        // std::system_error from the thread, std::bad_alloc from either.
    }
    return p;
}

void part_threads::join() noexcept {
    for (std::thread& t : pool_) t.join();
    pool_.clear();
}

int32_t usable_cpus() noexcept {
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int32_t>(hw) : 1;
}

}  // namespace vengine
