// The batch kernels for AVX2, compiled with -mavx2 and -ffp-contract=off;
// the dispatcher calls them only where the CPU has AVX2.
#include "kernels/simd_avx2.h"

#include "kernels/batch_simd.h"

namespace vbatch::detail {

const kernel_set* avx2_kernels() { return make_set<avx2>(); }

}  // namespace vbatch::detail
