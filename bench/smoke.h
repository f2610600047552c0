// The benchmarks' smoke mode: with VELA_BENCH_SMOKE set (to anything), every
// record a benchmark makes is cut to a few thousand samples, so that CTest
// can run each benchmark once (label bench_smoke) and a benchmark that no
// longer builds, fails or prints no table is seen at once.  What a smoke
// run prints is no measurement.
#ifndef VELA_BENCH_SMOKE_H
#define VELA_BENCH_SMOKE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vbench {

inline bool smoke() { return std::getenv("VELA_BENCH_SMOKE") != nullptr; }

// n, or at most 2000 in smoke mode.
inline int32_t size(int32_t n) { return smoke() ? std::min<int32_t>(n, 2000) : n; }

}  // namespace vbench

#endif
