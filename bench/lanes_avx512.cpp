// The avx512 kernels for the benchmark (see lanes.h), compiled with the
// options of the library's kernels/batch_avx512.cpp.
#include "kernels/simd_avx512.h"

#include "lanes_kernels.h"

vbench::lane_sets vbench::avx512_lanes() { return lane_sets_of<avx512>(); }
