// The batch kernels for AVX-512F, compiled with -mavx512f and
// -ffp-contract=off; the dispatcher calls them only where the CPU has
// AVX-512F.
#include "kernels/simd_avx512.h"

#include "kernels/batch_simd.h"

namespace vbatch::detail {

const kernel_set* avx512_kernels() { return make_set<avx512>(); }

}  // namespace vbatch::detail
