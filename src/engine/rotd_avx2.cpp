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
    // a where m is set, else b.
    static vd select(vm m, vd a, vd b) { return _mm256_blendv_pd(b, a, m); }
    static vm gtm(vd a, vd b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    // The verdicts of a block, one bit a step per lane, the latest lowest.
    using vi = __m256i;
    static vi zero_bits() { return _mm256_setzero_si256(); }
    static vi shift_in(vi acc, vm kept) {
        return _mm256_or_si256(_mm256_slli_epi64(acc, 1), _mm256_srli_epi64(_mm256_castpd_si256(kept), 63));
    }
    static void store_bits(uint64_t* p, vi a) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), a); }
    // The ellipse test of two samples (x0, y0, x1, y1 in a row): bit 0 and
    // bit 1 set where kept.  Each horizontal add is one rounded add of a
    // pair, so z and q are those of the scalar test.
    static int kept2(const double* xy, double e11, double e12, double e21, double e22, double thr) {
        const vd p = _mm256_loadu_pd(xy);
        const vd a = _mm256_mul_pd(p, _mm256_setr_pd(e11, e12, e11, e12));
        const vd b = _mm256_mul_pd(p, _mm256_setr_pd(e21, e22, e21, e22));
        const vd z = _mm256_hadd_pd(a, b);  // z1 of 0, z2 of 0, z1 of 1, z2 of 1
        const vd zz = _mm256_mul_pd(z, z);
        const vd q = _mm256_hadd_pd(zz, zz);  // q0, q0, q1, q1
        const int m = _mm256_movemask_pd(_mm256_cmp_pd(q, _mm256_set1_pd(thr), _CMP_NLE_UQ));
        return (m & 1) | (m >> 1 & 2);
    }
    static int bits(vm a) { return _mm256_movemask_pd(a); }
};

}  // namespace

namespace vrotd {

const kernels* avx2_kernels() {
    static constexpr kernels k{"avx2", 8, &run_group<avx2, 2>, &run_series<avx2>};
    return &k;
}

}  // namespace vrotd
