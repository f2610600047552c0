// Preloaded into a program run by a test: the N-th call of operator new
// after main starts (N from the environment variable VELA_FAIL_NEW_AT,
// counted from 1) fails as an exhausted heap would, and so do the next ones
// up to VELA_FAIL_NEW_FOR calls in all (default 1).  With VELA_COUNT_NEW
// set, the number of calls is written to standard error at exit, so that a
// test knows how many paths there are to fail.  The allocations of static
// initialisers come before main, where no program can answer them.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> calls{0};
std::atomic<bool> armed{false};

using main_fn = int (*)(int, char**, char**);
main_fn real_main = nullptr;

int armed_main(int argc, char** argv, char** env) {
    armed = true;
    return real_main(argc, argv, env);
}

long env_long(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::strtol(v, nullptr, 10) : fallback;
}

const long fail_at = env_long("VELA_FAIL_NEW_AT", 0);
const long fail_for = env_long("VELA_FAIL_NEW_FOR", 1);

struct report {
    ~report() {
        if (std::getenv("VELA_COUNT_NEW") != nullptr) std::fprintf(stderr, "operator new calls: %ld\n", calls.load());
    }
} at_exit;

}  // namespace

extern "C" int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtld_fini)(), void* stack_end) {
    using start_fn = int (*)(main_fn, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto real = reinterpret_cast<start_fn>(dlsym(RTLD_NEXT, "__libc_start_main"));
    real_main = main;
    return real(armed_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* operator new(std::size_t n) {
    const long k = armed ? ++calls : 0;
    if (fail_at > 0 && k >= fail_at && k < fail_at + fail_for) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
