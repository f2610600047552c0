// The one way the engine's entry points start threads.
#ifndef VELA_ENGINE_THREADS_H
#define VELA_ENGINE_THREADS_H

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace vengine {

// Runs part(0) .. part(n - 1), each once: parts 1 .. n-1 on threads of their
// own, part 0 on the caller's thread, and returns when all are done.  A
// thread the system refuses (or no memory to start it) leaves its part, and
// those after it, to the caller's thread: slower, the same results, as
// long as the parts do not wait on one another.  part must not throw.
void run_parts(int64_t n, const std::function<void(int64_t)>& part) noexcept;

// The CPUs this process may run on (its affinity mask), at least 1: the
// default number of threads of a batch.
int32_t usable_cpus() noexcept;

// Threads for a caller that does something else while they run (a batch
// whose caller waits for them, reports progress or writes results in
// order): start() runs part(0) .. part(k - 1) on threads of their own for
// the first k of n the system gives, and returns k; the caller must then
// see to it that the work of the parts that got no thread is done (parts
// that take their work from a shared list need nothing more).  join(), or
// the destructor, waits for them.  part must not throw.
class part_threads {
public:
    part_threads() = default;
    part_threads(const part_threads&) = delete;
    part_threads& operator=(const part_threads&) = delete;
    ~part_threads() { join(); }

    int64_t start(int64_t n, std::function<void(int64_t)> part) noexcept;
    void join() noexcept;

private:
    std::function<void(int64_t)> part_;
    std::vector<std::thread> pool_;
};

}  // namespace vengine

#endif
