// The one way the engine's entry points start threads.
#ifndef VELA_ENGINE_THREADS_H
#define VELA_ENGINE_THREADS_H

#include <cstdint>
#include <functional>

namespace vengine {

// Runs part(0) .. part(n - 1), each once: parts 1 .. n-1 on threads of their
// own, part 0 on the caller's thread, and returns when all are done.  A
// thread the system refuses (or no memory to start it) leaves its part, and
// those after it, to the caller's thread: slower, the same results, as
// long as the parts do not wait on one another.  part must not throw.
void run_parts(int64_t n, const std::function<void(int64_t)>& part) noexcept;

}  // namespace vengine

#endif
