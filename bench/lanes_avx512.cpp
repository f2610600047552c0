// The avx512 kernels for the benchmark (see lanes.h), compiled with the
// options of the library's kernels/batch_avx512.cpp.
#include "kernels/simd_avx512.h"

#include "kernels/batch_simd.h"
#include "lanes.h"

vbench::lane_sets vbench::avx512_lanes() { return {make_set<avx512, true>(), make_set<avx512, false>()}; }
