// The benchmark's own copies of the SIMD kernels: each instruction set's
// kernels as the library builds them, and the same with the integer
// kernel's wrap report left out (the 32-bit lanes alone), to measure what
// the exact report costs.  The library never carries the second kind.
//
// Included by the files compiled for an instruction set, so it holds no
// inline code (see kernels/batch_kernels.h).
#ifndef VELA_BENCH_LANES_H
#define VELA_BENCH_LANES_H

#include "kernels/batch_kernels.h"

namespace vbench {

struct lane_sets {
    const vbatch::detail::kernel_set* checked;
    const vbatch::detail::kernel_set* unchecked;
};

// In lanes_<name>.cpp, compiled like the library's batch_<name>.cpp.
lane_sets avx2_lanes();
lane_sets avx512_lanes();

}  // namespace vbench

#endif
