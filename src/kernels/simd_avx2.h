// The AVX2 wrapper of the batch kernels (the contract is in batch_simd.h):
// four lanes per vector.  Included only by files compiled with -mavx2 and
// -ffp-contract=off (a fused multiply-add would round once where vela()
// rounds twice): batch_avx2.cpp, rotd_avx2.cpp (the RotD kernels, which
// take the operations after the integer ones), and the benchmark's own
// kernels.
#ifndef VELA_SIMD_AVX2_H
#define VELA_SIMD_AVX2_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/fixcore_settings.h"

namespace {

struct avx2 {
    static constexpr std::size_t W = 4;

    using vd = __m256d;
    static vd zerod() { return _mm256_setzero_pd(); }
    static vd set1d(double a) { return _mm256_set1_pd(a); }
    static vd loadd(const double* p) { return _mm256_load_pd(p); }
    static void stored(double* p, vd a) { _mm256_store_pd(p, a); }
    static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
    static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
    static vd absd(vd a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static vd max(vd a, vd b) { return _mm256_max_pd(a, b); }  // vmaxpd is the contract's max
    static int gt(vd a, vd b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ)); }
    static vd maxbits(vd a, vd b) {
        return _mm256_castsi256_pd(_mm256_max_epu32(_mm256_castpd_si256(a), _mm256_castpd_si256(b)));
    }
    static int above_or_nan(vd a, vd b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_NLE_UQ)); }
    static vd selectd(vd m, vd a, vd b) { return _mm256_blendv_pd(a, b, m); }
    static vd loadud(const double* p) { return _mm256_loadu_pd(p); }
    static void storeud(double* p, vd a) { _mm256_storeu_pd(p, a); }
    static vd sub(vd a, vd b) { return _mm256_sub_pd(a, b); }
    static vd div(vd a, vd b) { return _mm256_div_pd(a, b); }
    static vd min(vd a, vd b) { return _mm256_min_pd(a, b); }  // vminpd: b where either is NaN

    using vi = __m256i;
    static vi zeroi() { return _mm256_setzero_si256(); }
    static vi set1i(int64_t a) { return _mm256_set1_epi64x(a); }
    static vi loadi(const int64_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storei(void* p, vi a) { _mm256_storeu_si256(static_cast<__m256i*>(p), a); }
    static vi add(vi a, vi b) { return _mm256_add_epi64(a, b); }
    static vi sub(vi a, vi b) { return _mm256_sub_epi64(a, b); }
    static vi mul32(vi a, vi b) { return _mm256_mul_epi32(a, b); }
    static vi srlv(vi a, vi n) { return _mm256_srlv_epi64(a, n); }  // vpsrlvq: 64 and up give 0
    static vi srl_xo(vi a) { return _mm256_srli_epi64(a, fixcore::xo_fudge); }
    static vi bor(vi a, vi b) { return _mm256_or_si256(a, b); }
    // Byte by byte on the mask's top bits: m is all ones or 0 per lane.
    static vi select(vi m, vi a, vi b) { return _mm256_blendv_epi8(a, b, m); }

    using vw = __m256i;
    static vw set1w(int32_t a) { return _mm256_set1_epi32(a); }
    static vw loadw(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storew(int32_t* p, vw a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
    static vw addw(vw a, vw b) { return _mm256_add_epi32(a, b); }
    static vw mulw(vw a, vw b) { return _mm256_mullo_epi32(a, b); }
    static vw srav(vw a, vw n) { return _mm256_srav_epi32(a, n); }
    static vw sra_xo(vw a) { return _mm256_srai_epi32(a, fixcore::xo_fudge); }
    static vw absw(vw a) { return _mm256_abs_epi32(a); }  // vpabsd: -2^31 stays
    static vw maxuw(vw a, vw b) { return _mm256_max_epu32(a, b); }
    static vw selectw(vw m, vw a, vw b) { return _mm256_blendv_epi8(a, b, m); }
    // a > lim unsigned: a differs from max(a, lim) = lim only there.
    static int above(vw a, vw lim) {
        const vw not_above = _mm256_cmpeq_epi32(_mm256_max_epu32(a, lim), lim);
        return _mm256_movemask_ps(_mm256_castsi256_ps(not_above)) ^ 0xff;
    }
    static void peakw(vw& dd, vw& di, vw mag, vw idx) {
        const vw rise = _mm256_cmpgt_epi32(mag, dd);
        dd = _mm256_max_epi32(dd, mag);
        di = _mm256_blendv_epi8(di, idx, rise);
    }

    // The RotD kernels' (engine/rotd_simd.h).
    using vm = __m256d;  // all ones where set
    static vm not_le(vd a, vd b) { return _mm256_cmp_pd(a, b, _CMP_NLE_UQ); }
    static vm gt_m(vd a, vd b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static vd blend(vm m, vd a, vd b) { return _mm256_blendv_pd(a, b, m); }
    static int mask_bits(vm m) { return _mm256_movemask_pd(m); }
    static vi shift_in(vi acc, vm m) {
        return _mm256_or_si256(_mm256_slli_epi64(acc, 1), _mm256_srli_epi64(_mm256_castpd_si256(m), 63));
    }
    // Each horizontal add is one rounded add of a pair, so z and q are those
    // of the one-lane test.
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
};

}  // namespace

#endif
