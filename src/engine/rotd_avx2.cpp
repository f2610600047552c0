// The rotd kernels for AVX2: four periods per vector, two vectors side by
// side, on the spectrum kernels' wrapper.  Compiled with -mavx2 and
// -ffp-contract=off (a fused multiply-add would round once where vela()
// rounds twice); vela_rotd calls them only where the CPU has AVX2.
#include "kernels/simd_avx2.h"

#include "engine/rotd_simd.h"

namespace vrotd {

const kernels* avx2_kernels() {
    static constexpr kernels k{"avx2", 8, 4, &run_group<avx2, 2>, &run_group<avx2, 1>, &run_series<avx2>};
    return &k;
}

}  // namespace vrotd
