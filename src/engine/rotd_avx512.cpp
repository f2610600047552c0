// The rotd kernels for AVX-512F: eight periods per vector, two vectors side
// by side, on the spectrum kernels' wrapper.  Compiled with -mavx512f and
// -ffp-contract=off (AVX-512F brings fused multiply-add, which would round
// once where vela() rounds twice); vela_rotd calls them only where the CPU
// has AVX-512F.
#include "kernels/simd_avx512.h"

#include "engine/rotd_simd.h"

namespace vrotd {

const kernels* avx512_kernels() {
    static constexpr kernels k{"avx512", 16, 8, &run_group<avx512, 2>, &run_group<avx512, 1>, &run_series<avx512>};
    return &k;
}

}  // namespace vrotd
