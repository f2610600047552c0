// The rotd kernels for AVX2: four periods per vector, two vectors side by
// side.  Compiled with -mavx2 and -ffp-contract=off (a fused multiply-add
// would round once where vela() rounds twice); vela_rotd calls them only
// where the CPU has AVX2.
#include <immintrin.h>

#include "engine/rotd_simd.h"

namespace {

struct avx2 {
    static constexpr int W = 4;
    using vd = __m256d;
    using vm = __m256d;
    static vd zero() { return _mm256_setzero_pd(); }
    static vd set1(double a) { return _mm256_set1_pd(a); }
    static vd load(const double* p) { return _mm256_load_pd(p); }
    static vd loadu(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, vd a) { _mm256_store_pd(p, a); }
    static void storeu(double* p, vd a) { _mm256_storeu_pd(p, a); }
    static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
    static vd sub(vd a, vd b) { return _mm256_sub_pd(a, b); }
    static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
    static vd div(vd a, vd b) { return _mm256_div_pd(a, b); }
    static vd abs(vd a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    // a > b ? a : b and a < b ? a : b: b when either is NaN.
    static vd max(vd a, vd b) { return _mm256_max_pd(a, b); }
    static vd min(vd a, vd b) { return _mm256_min_pd(a, b); }
    static int gt(vd a, vd b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ)); }
    // The lanes whose sample is kept: q not <= thr, a NaN included.
    static vm keep(vd q, vd thr) { return _mm256_cmp_pd(q, thr, _CMP_NLE_UQ); }
    static vm orm(vm a, vm b) { return _mm256_or_pd(a, b); }
    static int bits(vm a) { return _mm256_movemask_pd(a); }
};

}  // namespace

namespace vrotd {

const kernels* avx2_kernels() {
    static constexpr kernels k{"avx2", 8, &run_group<avx2, 2>, &run_series<avx2>};
    return &k;
}

}  // namespace vrotd
