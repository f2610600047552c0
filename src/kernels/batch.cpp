#include "kernels/batch.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/fixcore_internal.h"
#include "kernels/batch_kernels.h"

namespace vbatch {

namespace {

using detail::fixed_lanes;
using detail::fixed_peaks;
using detail::float_lanes;
using detail::float_peaks;
using detail::kernel_set;
using detail::max_lanes;

const kernel_set* kernels_of(kernel k) {
#if defined(VELA_X86_KERNELS)
    // __builtin_cpu_supports also tells whether the OS saves the wider
    // registers.
    if (k == kernel::avx2 && __builtin_cpu_supports("avx2")) return detail::avx2_kernels();
    if (k == kernel::avx512 && __builtin_cpu_supports("avx512f")) return detail::avx512_kernels();
#else
    (void)k;
#endif
    return nullptr;
}

// ---------------------------------------------------------------------------
// Double precision.

// One step of vela(), as vela() writes it, from (x, v): what the kernel's
// lanes computed, so that replaying a block finds the same values.
struct float_coef {
    vela_coef k;
    double hw2, w2;
};

// The earliest step from b0 on at which |quantity q| equals top, replaying
// from the state (x, v) before step b0.  The kernel saw the maximum rise in
// the block starting at b0, so such a step lies in that block.
int32_t replay_float(const float_coef& c, int q, double top, int32_t b0, double x, double v, const double* aa,
                     int32_t nn) {
    for (int32_t ii = b0; ii < nn; ++ii) {
        const double aa_old = aa[ii - 1];
        const double aa_new = aa[ii];
        const double xx_new = x * c.k.a11 + v * c.k.a12 + aa_old * c.k.b11 + aa_new * c.k.b12;
        const double vv_new = x * c.k.a21 + v * c.k.a22 + aa_old * c.k.b21 + aa_new * c.k.b22;
        const double zz_new = -(c.hw2 * vv_new + c.w2 * xx_new);
        const double val = q == 0 ? xx_new : q == 1 ? vv_new : zz_new;
        if (std::fabs(val) == top) return ii;
        x = xx_new;
        v = vv_new;
    }
    std::abort();  // the kernel and this replay disagree: a bug, never a result
}

void run_float_group(const kernel_set& ks, double hh, double dt, const double* ww, const int32_t* which, int n,
                     const double* aa, int32_t nn, vela_result* out) {
    float_lanes lanes;
    float_coef coef[max_lanes];
    const int vecs = (n + ks.width - 1) / ks.width;
    for (int l = 0; l < vecs * ks.width; ++l) {
        const int src = l < n ? l : 0;  // spare lanes repeat the first
        if (l < n) {
            const double w = ww[which[l]];
            coef[l] = {vela_coefs(hh, w, dt), (hh + hh) * w, w * w};
        }
        const float_coef& c = coef[src];
        lanes.a11[l] = c.k.a11, lanes.a12[l] = c.k.a12, lanes.b11[l] = c.k.b11, lanes.b12[l] = c.k.b12;
        lanes.a21[l] = c.k.a21, lanes.a22[l] = c.k.a22, lanes.b21[l] = c.k.b21, lanes.b22[l] = c.k.b22;
        lanes.hw2[l] = c.hw2, lanes.w2[l] = c.w2;
    }
    float_peaks pk;
    ks.run_float[vecs - 1](lanes, n, aa, nn, pk);
    for (int l = 0; l < n; ++l) {
        int32_t at[3];
        for (int q = 0; q < 3; ++q)
            at[q] = pk.start[q][l] < 0 ? -1
                                       : replay_float(coef[l], q, pk.top[q][l], pk.start[q][l], pk.x0[q][l],
                                                      pk.v0[q][l], aa, nn);
        vela_result& r = out[which[l]];
        r.dd = pk.top[0][l];
        r.di = at[0];
        // vela() sets pv = dd * ww whenever dd rises: the last time, with
        // the final dd.
        r.pv = at[0] < 0 ? 0.0 : r.dd * ww[which[l]];
        r.vv = pk.top[1][l];
        r.vi = at[1];
        r.zz = pk.top[2][l];
        r.zi = at[2];
        r.gg = r.zz / 980.665;
    }
}

// ---------------------------------------------------------------------------
// Integer.

using fixcore::wrap32;

constexpr int64_t bias = int64_t{1} << 31;

bool shift_ok(int64_t n) { return n >= 0 && n <= 31; }

// Whether the lanes can carry this record: every shift it applies in 0..31
// (the biased form needs 2^(31 - n) whole), and the two rounding constants
// whose sign the range reasoning uses not negative.  Every record that
// vela_c_checked calls usable qualifies; others run in the scalar code.
bool lane_ok(const vela_cf& cf, int32_t fudge) {
    const int32_t n8 = cf.comp_order == 2 ? cf.ai22_sft : cf.ai21_sft;
    return shift_ok(cf.bi12_sft) && shift_ok(cf.bi11_sft) && shift_ok(cf.ai12_sft) && shift_ok(cf.bi22_sft) &&
           shift_ok(cf.bi21_sft) && shift_ok(n8) && shift_ok(cf.ai2x_sft) &&
           shift_ok(static_cast<int64_t>(cf.ai11_sft) - fixcore::xo_fudge) && shift_ok(static_cast<int64_t>(cf.ai11_sft) - fudge) &&
           cf.ai11_xo_rnd >= 0 && cf.ai11_fudge_rnd >= 0;
}

int64_t lift(int64_t n) { return int64_t{1} << (31 - n); }  // what T >> n leaves on top of S >> n

void set_lane(fixed_lanes& c, int l, const vela_cf& cf) {
    const bool o2 = cf.comp_order == 2;
    const int64_t n1 = cf.bi12_sft, n2 = cf.bi11_sft, n3 = cf.ai12_sft;
    const int64_t n5 = cf.bi22_sft, n6 = cf.bi21_sft, n8 = o2 ? cf.ai22_sft : cf.ai21_sft;
    const int64_t r8 = o2 ? cf.ai22_rnd : cf.ai21_rnd;
    const int64_t nxo = static_cast<int64_t>(cf.ai11_sft) - fixcore::xo_fudge, nvo = cf.ai2x_sft;
    // The a21 and a11 terms are shifted by xo_fudge.
    const int64_t l28 = int64_t{1} << (31 - fixcore::xo_fudge);
    c.bi12[l] = cf.bi12, c.bi11[l] = cf.bi11, c.ai12[l] = cf.ai12, c.ai11[l] = cf.ai11;
    c.bi22[l] = cf.bi22, c.bi21[l] = cf.bi21, c.ai21[l] = cf.ai21, c.ai22[l] = cf.ai22;
    c.k1[l] = cf.bi12_rnd + bias;
    c.k2[l] = cf.bi11_rnd + bias - lift(n1);
    c.k3[l] = cf.ai12_rnd + bias - lift(n2);
    c.kx[l] = -lift(n3) - l28;
    c.kxa[l] = bias - 1;
    c.kxo[l] = cf.ai11_xo_rnd + bias;
    c.k5[l] = cf.bi22_rnd + bias;
    c.k6[l] = cf.bi21_rnd + bias - lift(n5);
    // The third velocity stage takes the a22 product (order 2, exact) or the
    // shifted a21 term (order 1, lifted by 2^28); the last sum the other.
    c.k8[l] = r8 + bias - lift(n6) - (o2 ? 0 : l28);
    c.kv[l] = bias - lift(n8) - (o2 ? l28 : 0);
    c.kvo[l] = cf.ai2x_rnd;
    c.n1[l] = n1, c.n2[l] = n2, c.n3[l] = n3, c.n5[l] = n5, c.n6[l] = n6, c.n8[l] = n8;
    c.nxo[l] = nxo, c.nvo[l] = nvo;
    c.xo_bias[l] = lift(nxo), c.vo_bias[l] = lift(nvo);
    c.order2[l] = o2 ? -1 : 0;
}

}  // namespace

void detail::fill_fixed_lanes(fixed_lanes& lanes, const vela_cf* cf, int n) {
    for (int l = 0; l < max_lanes; ++l) set_lane(lanes, l, cf[l < n ? l : 0]);
}

namespace {

void run_fixed_group(const kernel_set& ks, const vela_cf* cf, const int32_t* fudge, const int32_t* which, int n,
                     const int16_t* aa, int32_t nn, vela_rslt* out, int32_t* wrapped) {
    fixed_lanes lanes;
    const int vecs = (n + ks.width - 1) / ks.width;
    for (int l = 0; l < vecs * ks.width; ++l) set_lane(lanes, l, cf[which[l < n ? l : 0]]);
    fixed_peaks pk;
    ks.run_fixed[vecs - 1](lanes, n, aa, nn, pk);
    for (int l = 0; l < n; ++l) {
        const int i = which[l];
        const vela_cf& c = cf[i];
        bool left = (pk.range[l] >> 32) != 0;
        vela_rslt r{pk.dd[2 * l], 0, pk.di[2 * l]};
        if (!left && r.di >= 0) {
            // vela_xo forms psv from dd each time dd rises; dd only grows and
            // so do both checked values, so the last time is the one to test.
            const int64_t m = static_cast<int64_t>(r.dd) + c.ai11_fudge_rnd;
            const int64_t q = static_cast<int64_t>(wrap32(m)) >> ((static_cast<uint32_t>(c.ai11_sft - fudge[i])) & 31u);
            const int64_t p = static_cast<int64_t>(c.ww) * q;
            left = m != wrap32(m) || p != wrap32(p);
            r.psv = wrap32(p);
        }
        if (left) {
            // Past the 32-bit range the lane no longer follows the 32-bit
            // values: the scalar code gives them.
            int32_t flag = 0;
            r = vela_xo_at(c, aa, nn, fudge[i], &flag);
            wrapped[i] = flag;
        } else {
            wrapped[i] = 0;
        }
        out[i] = r;
    }
}

// Runs the periods that are not repeats of earlier ones in groups of up to
// `lanes`; then each repeat copies its first occurrence.  The quadratic
// search costs a few microseconds for a list of 96 and needs no storage.
template <class Same, class Group, class Copy>
void by_groups(int32_t nper, int lanes, Same same, Group group, Copy copy) {
    auto first_of = [&](int32_t i) {
        for (int32_t j = 0; j < i; ++j)
            if (same(i, j)) return j;
        return i;
    };
    int32_t which[max_lanes];
    int n = 0;
    for (int32_t i = 0; i < nper; ++i) {
        if (first_of(i) != i) continue;
        which[n++] = i;
        if (n == lanes) {
            group(which, n);
            n = 0;
        }
    }
    if (n > 0) group(which, n);
    for (int32_t i = 0; i < nper; ++i) {
        const int32_t j = first_of(i);
        if (j != i) copy(i, j);
    }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

const char* kernel_name(kernel k) {
    switch (k) {
    case kernel::avx2: return "avx2";
    case kernel::avx512: return "avx512";
    case kernel::scalar: break;
    }
    return "scalar";
}

bool kernel_available(kernel k) { return k == kernel::scalar || kernels_of(k) != nullptr; }

kernel best_kernel() {
    if (kernel_available(kernel::avx512)) return kernel::avx512;
    if (kernel_available(kernel::avx2)) return kernel::avx2;
    return kernel::scalar;
}

kernel selected_kernel() {
    // Plain statics, not a function-local static object: the programs are
    // single-threaded, and a guarded static would bring in the C++ runtime.
    static bool chosen = false;
    static kernel k = kernel::scalar;
    if (!chosen) {
        chosen = true;
        k = best_kernel();
        if (const char* env = std::getenv("VELA_KERNEL"))
            for (int c = 0; c < 3; ++c)
                if (std::strcmp(env, kernel_name(kernel(c))) == 0 && kernel_available(kernel(c))) k = kernel(c);
    }
    return k;
}

void run_float(kernel k, double hh, double dt, const double* ww, int32_t nper, const double* aa, int32_t nn,
               vela_result* out) {
    const kernel_set* ks = kernels_of(k);
    if (ks == nullptr || nn <= 1) {
        for (int32_t i = 0; i < nper; ++i) out[i] = vela(hh, ww[i], dt, aa, nn);
        return;
    }
    detail::run_float_with(*ks, hh, dt, ww, nper, aa, nn, out);
}

void run_fixed(kernel k, const vela_cf* cf, const int32_t* psv_fudge, int32_t nper, const int16_t* aa, int32_t nn,
               vela_rslt* out, int32_t* wrapped) {
    const kernel_set* ks = kernels_of(k);
    if (ks == nullptr || nn <= 1) {
        for (int32_t i = 0; i < nper; ++i) out[i] = vela_xo_at(cf[i], aa, nn, psv_fudge[i], &wrapped[i]);
        return;
    }
    detail::run_fixed_with(*ks, cf, psv_fudge, nper, aa, nn, out, wrapped);
}

void detail::run_float_with(const kernel_set& kset, double hh, double dt, const double* ww, int32_t nper,
                            const double* aa, int32_t nn, vela_result* out) {
    if (nn <= 1) {
        for (int32_t i = 0; i < nper; ++i) out[i] = vela(hh, ww[i], dt, aa, nn);
        return;
    }
    const kernel_set* ks = &kset;
    by_groups(
        nper, 3 * ks->width, [ww](int32_t i, int32_t j) { return same_bits(ww[i], ww[j]); },
        [&](const int32_t* which, int n) { run_float_group(*ks, hh, dt, ww, which, n, aa, nn, out); },
        [out](int32_t i, int32_t j) { out[i] = out[j]; });
}

void detail::run_fixed_with(const kernel_set& kset, const vela_cf* cf, const int32_t* psv_fudge, int32_t nper,
                            const int16_t* aa, int32_t nn, vela_rslt* out, int32_t* wrapped) {
    if (nn <= 1) {
        for (int32_t i = 0; i < nper; ++i) out[i] = vela_xo_at(cf[i], aa, nn, psv_fudge[i], &wrapped[i]);
        return;
    }
    const kernel_set* ks = &kset;
    // Records the lanes cannot carry run in the scalar code where they stand.
    by_groups(
        nper, 3 * ks->width,
        [cf, psv_fudge](int32_t i, int32_t j) {
            return psv_fudge[i] == psv_fudge[j] && std::memcmp(&cf[i], &cf[j], sizeof(vela_cf)) == 0;
        },
        [&](const int32_t* which, int n) {
            int32_t lane[max_lanes];
            int m = 0;
            for (int l = 0; l < n; ++l) {
                const int32_t i = which[l];
                if (lane_ok(cf[i], psv_fudge[i])) {
                    lane[m++] = i;
                } else {
                    out[i] = vela_xo_at(cf[i], aa, nn, psv_fudge[i], &wrapped[i]);
                }
            }
            if (m > 0) run_fixed_group(*ks, cf, psv_fudge, lane, m, aa, nn, out, wrapped);
        },
        [out, wrapped](int32_t i, int32_t j) {
            out[i] = out[j];
            wrapped[i] = wrapped[j];
        });
}

}  // namespace vbatch
