// Many items on the engine's threads (engine/threads.h) with the
// interpreter lock released: spectra() and flatfile() share it.  Items are
// many and alike, so each runs whole on one thread (nothing is shared, and
// every thread stays busy); the calling thread waits without the lock and
// takes it back only to report progress or to notice Ctrl-C.
#ifndef VELA_PYTHON_POOL_H
#define VELA_PYTHON_POOL_H

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "engine/threads.h"

namespace vela_py {

// Runs work(i) for i = 0 .. n-1 on up to `jobs` threads (in the order of i,
// as threads free up); work returns false to stop the batch: items not
// started then are not run.  report(done, over) is called with the lock held
// on the calling thread: after each item when `each` is true, else at every
// `interval` seconds, and once at the end (over).  A Python exception from
// report, or Ctrl-C, stops the batch and is raised once every thread has
// ended.  Call it holding the interpreter lock.
inline void run_items(std::size_t n, int jobs, const std::function<bool(std::size_t)>& work,
                      const std::function<void(std::size_t, bool)>& report, bool each, double interval) {
    const auto nthreads = static_cast<int64_t>(std::max<std::size_t>(1, std::min<std::size_t>(
                                                   static_cast<std::size_t>(std::max(jobs, 1)), n)));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::condition_variable cv;
    std::size_t done = 0;
    int64_t running = 0;

    auto part = [&](int64_t) {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) break;
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) break;
            const bool go_on = work(i);
            std::lock_guard<std::mutex> lock(mu);
            ++done;
            if (!go_on) stop.store(true, std::memory_order_relaxed);
            if (each || !go_on) cv.notify_one();
        }
        std::lock_guard<std::mutex> lock(mu);
        --running;
        cv.notify_one();
    };

    std::optional<pybind11::error_already_set> py_error;
    {
        pybind11::gil_scoped_release unlocked;
        vengine::part_threads threads;
        {
            // Counted before any starts, so that the watch below cannot
            // see none running while they start; those refused are taken
            // off again.
            std::lock_guard<std::mutex> lock(mu);
            running = nthreads;
        }
        const int64_t started = threads.start(nthreads, part);
        {
            std::lock_guard<std::mutex> lock(mu);
            running -= nthreads - started;
        }
        // No thread at all: this one runs the whole list.
        if (started == 0) {
            {
                std::lock_guard<std::mutex> lock(mu);
                ++running;
            }
            part(0);
        }
        const auto wait = std::chrono::duration<double>(interval);
        std::size_t seen = 0;
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            cv.wait_for(lock, wait, [&] { return running == 0 || (each && done != seen); });
            const std::size_t now = seen = done;
            const bool over = running == 0;
            lock.unlock();
            {
                pybind11::gil_scoped_acquire locked;
                if (!py_error) try {
                        if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
                        report(now, over);
                    } catch (pybind11::error_already_set& e) {
                        py_error.emplace(std::move(e));
                        stop.store(true, std::memory_order_relaxed);
                    }
            }
            lock.lock();
            if (over) break;
        }
        lock.unlock();
        threads.join();
    }
    if (py_error) throw std::move(*py_error);
}

}  // namespace vela_py

#endif
