// The AVX-512F wrapper of the batch kernels (the contract is in
// batch_simd.h): eight lanes per vector.  Included only by files compiled
// with -mavx512f and -ffp-contract=off (AVX-512F brings fused multiply-add,
// which would round once where vela() rounds twice): batch_avx512.cpp,
// rotd_avx512.cpp (the RotD kernels, which take the operations at the end)
// and the benchmark's own kernels.
#ifndef VELA_SIMD_AVX512_H
#define VELA_SIMD_AVX512_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/fixcore_settings.h"

namespace {

struct avx512 {
    static constexpr std::size_t W = 8;

    using vd = __m512d;
    static vd zerod() { return _mm512_setzero_pd(); }
    static vd set1d(double a) { return _mm512_set1_pd(a); }
    static vd loadd(const double* p) { return _mm512_load_pd(p); }
    static void stored(double* p, vd a) { _mm512_store_pd(p, a); }
    static vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
    static vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
    static vd absd(vd a) { return _mm512_abs_pd(a); }
    static vd max(vd a, vd b) { return _mm512_max_pd(a, b); }  // vmaxpd is the contract's max
    static int gt(vd a, vd b) { return static_cast<int>(_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ)); }
    static vd maxbits(vd a, vd b) {
        return _mm512_castsi512_pd(_mm512_max_epu32(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    static int above_or_nan(vd a, vd b) { return static_cast<int>(_mm512_cmp_pd_mask(a, b, _CMP_NLE_UQ)); }
    static vd selectd(vd m, vd a, vd b) {
        const __m512i mi = _mm512_castpd_si512(m);
        return _mm512_mask_blend_pd(_mm512_test_epi64_mask(mi, mi), a, b);
    }
    static vd loadud(const double* p) { return _mm512_loadu_pd(p); }
    static void storeud(double* p, vd a) { _mm512_storeu_pd(p, a); }
    static vd sub(vd a, vd b) { return _mm512_sub_pd(a, b); }
    static vd div(vd a, vd b) { return _mm512_div_pd(a, b); }
    static vd min(vd a, vd b) { return _mm512_min_pd(a, b); }  // vminpd: b where either is NaN

    using vi = __m512i;
    static vi zeroi() { return _mm512_setzero_si512(); }
    static vi set1i(int64_t a) { return _mm512_set1_epi64(a); }
    static vi loadi(const int64_t* p) { return _mm512_load_si512(p); }
    static void storei(void* p, vi a) { _mm512_storeu_si512(p, a); }
    static vi add(vi a, vi b) { return _mm512_add_epi64(a, b); }
    static vi sub(vi a, vi b) { return _mm512_sub_epi64(a, b); }
    static vi mul32(vi a, vi b) { return _mm512_mul_epi32(a, b); }
    static vi srlv(vi a, vi n) { return _mm512_srlv_epi64(a, n); }  // vpsrlvq: 64 and up give 0
    static vi srl_xo(vi a) { return _mm512_srli_epi64(a, fixcore::xo_fudge); }
    static vi bor(vi a, vi b) { return _mm512_or_si512(a, b); }
    static vi select(vi m, vi a, vi b) { return _mm512_mask_blend_epi64(_mm512_test_epi64_mask(m, m), a, b); }

    using vw = __m512i;
    static vw set1w(int32_t a) { return _mm512_set1_epi32(a); }
    static vw loadw(const int32_t* p) { return _mm512_load_si512(p); }
    static void storew(int32_t* p, vw a) { _mm512_storeu_si512(p, a); }
    static vw addw(vw a, vw b) { return _mm512_add_epi32(a, b); }
    static vw mulw(vw a, vw b) { return _mm512_mullo_epi32(a, b); }
    static vw srav(vw a, vw n) { return _mm512_srav_epi32(a, n); }
    static vw sra_xo(vw a) { return _mm512_srai_epi32(a, fixcore::xo_fudge); }
    static vw absw(vw a) { return _mm512_abs_epi32(a); }  // vpabsd: -2^31 stays
    static vw maxuw(vw a, vw b) { return _mm512_max_epu32(a, b); }
    static vw selectw(vw m, vw a, vw b) { return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(m, m), a, b); }
    static int above(vw a, vw lim) { return static_cast<int>(_mm512_cmpgt_epu32_mask(a, lim)); }
    static void peakw(vw& dd, vw& di, vw mag, vw idx) {
        const __mmask16 rise = _mm512_cmpgt_epi32_mask(mag, dd);
        dd = _mm512_max_epi32(dd, mag);
        di = _mm512_mask_mov_epi32(di, rise, idx);
    }

    // The RotD kernels' (engine/rotd_simd.h).
    using vm = __mmask8;
    static vm not_le(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLE_UQ); }
    static vm gt_m(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static vd blend(vm m, vd a, vd b) { return _mm512_mask_blend_pd(m, a, b); }
    static int mask_bits(vm m) { return static_cast<int>(m); }
    static vi shift_in(vi acc, vm m) {
        return _mm512_or_si512(_mm512_slli_epi64(acc, 1), _mm512_maskz_set1_epi64(m, 1));
    }
    // As avx2's (AVX-512F brings AVX2): each horizontal add is one rounded
    // add of a pair.
    static int kept2(const double* xy, double e11, double e12, double e21, double e22, double thr) {
        const __m256d p = _mm256_loadu_pd(xy);
        const __m256d a = _mm256_mul_pd(p, _mm256_setr_pd(e11, e12, e11, e12));
        const __m256d b = _mm256_mul_pd(p, _mm256_setr_pd(e21, e22, e21, e22));
        const __m256d z = _mm256_hadd_pd(a, b);
        const __m256d zz = _mm256_mul_pd(z, z);
        const __m256d q = _mm256_hadd_pd(zz, zz);
        const int m = _mm256_movemask_pd(_mm256_cmp_pd(q, _mm256_set1_pd(thr), _CMP_NLE_UQ));
        return (m & 1) | (m >> 1 & 2);
    }
};

}  // namespace

#endif
