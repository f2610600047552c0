// The avx2 kernels for the benchmark (see lanes.h), compiled with the
// options of the library's kernels/batch_avx2.cpp.
#include "kernels/simd_avx2.h"

#include "lanes_kernels.h"

vbench::lane_sets vbench::avx2_lanes() { return lane_sets_of<avx2>(); }
