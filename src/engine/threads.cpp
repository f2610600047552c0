#include "engine/threads.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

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

}  // namespace vengine
