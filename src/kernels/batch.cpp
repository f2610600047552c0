#include "kernels/batch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/fixcore_internal.h"
#include "engine/rotd_internal.h"
#include "kernels/batch_kernels.h"
#include "kernels/substep_record.h"

namespace vbatch {

namespace detail {
// The kernels of each instruction set, defined in its file batch_<name>.cpp.
const kernel_set* avx2_kernels();
const kernel_set* avx512_kernels();
}  // namespace detail

namespace {

using detail::block_check;
using detail::fixed32_lanes;
using detail::fixed32_peaks;
using detail::fixed_lanes;
using detail::fixed_range;
using detail::float_lanes;
using detail::float_peaks;
using detail::float_record;
using detail::kernel_set;
using detail::max_lanes;
using detail::max_lanes32;

// ---------------------------------------------------------------------------
// The kernels.

struct kernel_row {
    const char* name;                // as VELA_KERNEL gives it
    bool (*cpu_runs)();              // whether this CPU, and its OS, run the kernel's instructions
    const kernel_set* (*kernels)();  // nullptr: the one-period code
    const vrotd::kernels* (*rotd)();  // vela_rotd's kernels for the same instruction set
};

// Every kernel, each preferred to the rows above it; the first is the
// one-period code, in every build.  Names, availability, the best choice
// and VELA_KERNEL all come from here.  Adding a kernel takes:
//   - its wrapper, kernels/simd_<name>.h: a struct with the operations
//     listed in batch_simd.h (the concept simd_isa checks them);
//   - its source, kernels/batch_<name>.cpp, defining <name>_kernels() as
//     make_set<wrapper>(), and its vela_isa_kernel line in src/CMakeLists.txt
//     with the compiler option of its instruction set;
//   - the RotD kernels on the same wrapper, engine/rotd_<name>.cpp, defining
//     vrotd::<name>_kernels() (compiled by the same vela_isa_kernel line);
//   - its row here, and the declaration of <name>_kernels() at the top.
// The tests run over every row.  __builtin_cpu_supports also tells whether
// the OS saves the wider registers.
constexpr kernel_row kernel_table[] = {
    {"scalar", [] { return true; }, nullptr, vrotd::generic_kernels},
#if defined(VELA_X86_KERNELS)
    {"avx2", [] { return __builtin_cpu_supports("avx2") != 0; }, detail::avx2_kernels, vrotd::avx2_kernels},
    {"avx512", [] { return __builtin_cpu_supports("avx512f") != 0; }, detail::avx512_kernels, vrotd::avx512_kernels},
#endif
};

constexpr int kernel_rows = static_cast<int>(std::size(kernel_table));

const kernel_row* row_of(kernel k) {
    const int i = static_cast<int>(k);
    return i >= 0 && i < kernel_rows ? &kernel_table[i] : nullptr;
}

// The kernels of k when this CPU runs them; nullptr for the one-period code
// (scalar, or a kernel that is not available).
const kernel_set* kernels_of(kernel k) {
    const kernel_row* r = row_of(k);
    return r != nullptr && r->kernels != nullptr && r->cpu_runs() ? r->kernels() : nullptr;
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
int32_t replay_float(const float_coef& c, detail::quantity q, double top, int32_t b0, double x, double v,
                     const float_record& rec) {
    const int32_t nn = rec.steps;
    for (int32_t ii = b0; ii < nn; ++ii) {
        const double aa_old = rec.k == 1 ? rec.aa[ii - 1] : fine_sample(rec, ii - 1);
        const double aa_new = rec.k == 1 ? rec.aa[ii] : fine_sample(rec, ii);
        const double xx_new = x * c.k.a11 + v * c.k.a12 + aa_old * c.k.b11 + aa_new * c.k.b12;
        const double vv_new = x * c.k.a21 + v * c.k.a22 + aa_old * c.k.b21 + aa_new * c.k.b22;
        double val[detail::nquantities];
        val[detail::disp] = xx_new;
        val[detail::vel] = vv_new;
        val[detail::acc] = -(c.hw2 * vv_new + c.w2 * xx_new);
        if (std::fabs(val[q]) == top) return ii;
        x = xx_new;
        v = vv_new;
    }
    std::abort();  // the kernel and this replay disagree: a bug, never a result
}

// One group of n oscillators, which[0 .. n-1]; hh(i) is the damping of
// oscillator i.
template <class Damping>
void run_float_group(const kernel_set& ks, double dt, Damping hh, const double* ww, const int32_t* which, int n,
                     const float_record& rec, vela_result* out) {
    float_lanes lanes;
    float_coef coef[max_lanes];
    const int vecs = (n + ks.width - 1) / ks.width;
    for (int l = 0; l < vecs * ks.width; ++l) {
        const int src = l < n ? l : 0;  // spare lanes repeat the first
        if (l < n) {
            const double h = hh(which[l]);
            const double w = ww[which[l]];
            coef[l] = {vela_coefs(h, w, dt), (h + h) * w, w * w};
        }
        const float_coef& c = coef[src];
        lanes.a11[l] = c.k.a11, lanes.a12[l] = c.k.a12, lanes.b11[l] = c.k.b11, lanes.b12[l] = c.k.b12;
        lanes.a21[l] = c.k.a21, lanes.a22[l] = c.k.a22, lanes.b21[l] = c.k.b21, lanes.b22[l] = c.k.b22;
        lanes.hw2[l] = c.hw2, lanes.w2[l] = c.w2;
    }
    float_peaks pk;
    ks.run_float[vecs - 1](lanes, n, rec, pk);
    for (int l = 0; l < n; ++l) {
        int32_t at[detail::nquantities];
        for (int q = 0; q < detail::nquantities; ++q)
            at[q] = pk.start[q][l] < 0 ? -1
                                       : replay_float(coef[l], detail::quantity(q), pk.top[q][l], pk.start[q][l],
                                                      pk.x0[q][l], pk.v0[q][l], rec);
        vela_result& r = out[which[l]];
        r.dd = pk.top[detail::disp][l];
        r.di = at[detail::disp];
        // vela() sets pv = dd * ww whenever dd rises: the last time, with
        // the final dd.
        r.pv = r.di < 0 ? 0.0 : r.dd * ww[which[l]];
        r.vv = pk.top[detail::vel][l];
        r.vi = at[detail::vel];
        r.zz = pk.top[detail::acc][l];
        r.zi = at[detail::acc];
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


void set_lane32(fixed32_lanes& c, int l, const vela_cf& cf) {
    const bool o2 = cf.comp_order == 2;
    auto n = [](int64_t s) { return static_cast<int32_t>(static_cast<uint64_t>(s) & 31u); };
    c.bi12[l] = cf.bi12, c.bi11[l] = cf.bi11, c.ai12[l] = cf.ai12, c.ai11[l] = cf.ai11;
    c.bi22[l] = cf.bi22, c.bi21[l] = cf.bi21, c.ai21[l] = cf.ai21, c.ai22[l] = cf.ai22;
    c.r1[l] = cf.bi12_rnd, c.r2[l] = cf.bi11_rnd, c.r3[l] = cf.ai12_rnd, c.rxo[l] = cf.ai11_xo_rnd;
    c.r5[l] = cf.bi22_rnd, c.r6[l] = cf.bi21_rnd, c.r8[l] = o2 ? cf.ai22_rnd : cf.ai21_rnd, c.rvo[l] = cf.ai2x_rnd;
    c.n1[l] = n(cf.bi12_sft), c.n2[l] = n(cf.bi11_sft), c.n3[l] = n(cf.ai12_sft);
    c.nxo[l] = n(static_cast<int64_t>(cf.ai11_sft) - fixcore::xo_fudge);
    c.n5[l] = n(cf.bi22_sft), c.n6[l] = n(cf.bi21_sft), c.n8[l] = n(o2 ? cf.ai22_sft : cf.ai21_sft);
    c.nvo[l] = n(cf.ai2x_sft);
    c.order2[l] = o2 ? -1 : 0;
    c.xlim[l] = c.vlim[l] = UINT32_MAX;
}

// The range of a value over all inputs in given ranges.
struct span {
    int64_t lo, hi;
};
span operator+(span a, span b) { return {a.lo + b.lo, a.hi + b.hi}; }
span operator+(span a, int64_t k) { return {a.lo + k, a.hi + k}; }
span times(int64_t c, span a) {
    const int64_t p = c * a.lo, q = c * a.hi;
    return {std::min(p, q), std::max(p, q)};
}
span sar(span a, int64_t n) {  // floor division by 2^n is monotone
    const unsigned s = static_cast<unsigned>(static_cast<uint64_t>(n) & 31u);
    return {a.lo >> s, a.hi >> s};
}
bool in32(span a) { return a.lo >= INT32_MIN && a.hi <= INT32_MAX; }

// Whether no checked value of a step of vela_xo can leave int32 when
// |sample| <= A, |xo| <= X and |vo| <= V, all <= 2^31.  Each stage's range
// follows from the ranges of its inputs; while they are int32 the 32-bit
// values are the exact ones, so the ranges hold.  The products stay below
// 2^62 and each sum adds one to int32 values: int64 holds them all.
bool step_fits(const vela_cf& cf, int64_t A, int64_t X, int64_t V) {
    const span a{-A, A}, x{-X, X}, v{-V, V};
    const span t1 = times(cf.bi12, a) + cf.bi12_rnd;
    if (!in32(t1)) return false;
    const span t2 = sar(t1, cf.bi12_sft) + times(cf.bi11, a) + cf.bi11_rnd;
    if (!in32(t2)) return false;
    const span t3 = sar(t2, cf.bi11_sft) + times(cf.ai12, v) + cf.ai12_rnd;
    if (!in32(t3)) return false;
    const span t4 = times(cf.ai11, x) + fixcore::xo_rnd;
    if (!in32(t4)) return false;
    const span xn = sar(t3, cf.ai12_sft) + sar(t4, fixcore::xo_fudge);
    // |xn| must be an int32 too: -2^31 is not.
    if (!(xn.lo > INT32_MIN && xn.hi <= INT32_MAX)) return false;
    if (!in32(xn + cf.ai11_xo_rnd)) return false;
    const span t5 = times(cf.bi22, a) + cf.bi22_rnd;
    if (!in32(t5)) return false;
    const span t6 = sar(t5, cf.bi22_sft) + times(cf.bi21, a) + cf.bi21_rnd;
    if (!in32(t6)) return false;
    const span t7 = times(cf.ai21, x) + fixcore::xo_rnd;
    if (!in32(t7)) return false;
    const span u7 = sar(t7, fixcore::xo_fudge);
    const span p22 = times(cf.ai22, v);
    span vn;
    if (cf.comp_order == 2) {
        const span t8 = sar(t6, cf.bi21_sft) + p22 + cf.ai22_rnd;
        if (!in32(t8)) return false;
        vn = sar(t8, cf.ai22_sft) + u7;
    } else {
        const span t8 = sar(t6, cf.bi21_sft) + u7 + cf.ai21_rnd;
        if (!in32(t8)) return false;
        vn = sar(t8, cf.ai21_sft) + p22;
    }
    return in32(vn) && in32(vn + cf.ai2x_rnd);
}

// The limits on |xo| and |vo| of a lane (see fixed32_lanes): the largest
// budget P for the state products, |xo| <= P / max |a11|, |a21| and |vo| <=
// P / max |a12|, |a22|, under which step_fits holds.  step_fits only loses
// as the ranges grow, so a bisection finds it.  False when even a zero
// state does not fit: every block of the lane then needs the exact lanes.
bool state_limits(const vela_cf& cf, int64_t A, uint32_t& xlim, uint32_t& vlim) {
    const int64_t cx = std::max<int64_t>({1, std::llabs(cf.ai11), std::llabs(cf.ai21)});
    const int64_t cv = std::max<int64_t>({1, std::llabs(cf.ai12), std::llabs(cf.ai22)});
    constexpr int64_t top = INT32_MAX;
    auto lim = [](int64_t p, int64_t c) { return std::min<int64_t>(INT32_MAX, p / c); };
    if (!step_fits(cf, A, 0, 0)) return false;
    int64_t lo = 0, hi = top * std::max(cx, cv);  // step_fits(lo) holds
    if (step_fits(cf, A, lim(hi, cx), lim(hi, cv))) {
        lo = hi;
    } else {
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (step_fits(cf, A, lim(mid, cx), lim(mid, cv)) ? lo : hi) = mid;
        }
    }
    xlim = static_cast<uint32_t>(lim(lo, cx));
    vlim = static_cast<uint32_t>(lim(lo, cv));
    return true;
}

// The exact 64-bit lanes over steps b0 .. b1-1 for up to 2 * max_lanes
// lanes lane[0 .. m-1] of a group, from the states x0, v0: bit k of the
// result is set when lane[k] left int32.
uint64_t left_range(const kernel_set& ks, const vela_cf* cf, const int32_t* which, const int* lane, int m,
                    const int16_t* aa, int32_t b0, int32_t b1, const int32_t* x0, const int32_t* v0) {
    uint64_t left = 0;
    const int per = 3 * ks.width;
    for (int k0 = 0; k0 < m; k0 += per) {
        const int k1 = std::min(m, k0 + per);
        const int vecs = (k1 - k0 + ks.width - 1) / ks.width;
        fixed_lanes c;
        alignas(64) int64_t xs[max_lanes], vs[max_lanes];
        for (int l = 0; l < vecs * ks.width; ++l) {
            const int k = k0 + l < k1 ? k0 + l : k0;  // spare lanes repeat the first
            set_lane(c, l, cf[which[lane[k]]]);
            xs[l] = x0[k];
            vs[l] = v0[k];
        }
        fixed_range r;
        ks.run_range[vecs - 1](c, aa, b0, b1, xs, vs, r);
        for (int k = k0; k < k1; ++k)
            if ((r.range[k - k0] >> 32) != 0) left |= uint64_t{1} << k;
    }
    return left;
}

struct check_ctx {
    const kernel_set* ks;
    const vela_cf* cf;
    const int32_t* which;
    const int16_t* aa;
    int32_t* wrapped;  // per lane of the group
};

uint32_t check_block(void* p, int32_t b0, int32_t b1, int first, uint32_t lanes, const int32_t* xo,
                     const int32_t* vo) {
    const check_ctx& x = *static_cast<const check_ctx*>(p);
    int lane[32];
    int32_t xs[32], vs[32];
    int m = 0;
    for (int l = 0; l < 32; ++l)
        if (((lanes >> l) & 1) != 0) lane[m] = first + l, xs[m] = xo[l], vs[m] = vo[l], ++m;
    const uint64_t left = left_range(*x.ks, x.cf, x.which, lane, m, x.aa, b0, b1, xs, vs);
    uint32_t r = 0;
    for (int k = 0; k < m; ++k)
        if (((left >> k) & 1) != 0) {
            x.wrapped[lane[k]] = 1;
            r |= 1u << (lane[k] - first);
        }
    return r;
}

// One group of n <= 3 * 2 width oscillators, which[0 .. n-1]; amax is the
// largest |sample| of the record.
void run_fixed_group(const kernel_set& ks, const vela_cf* cf, const int32_t* fudge, const int32_t* which, int n,
                     const int16_t* aa, int32_t nn, int64_t amax, vela_rslt* out, int32_t* wrapped) {
    const int width = 2 * ks.width;
    const int vecs = (n + width - 1) / width;
    fixed32_lanes lanes;
    int32_t left[max_lanes32] = {};
    int always[max_lanes32];  // lanes whose bound never holds
    int nalways = 0;
    for (int l = 0; l < vecs * width; ++l) set_lane32(lanes, l, cf[which[l < n ? l : 0]]);
    for (int l = 0; l < n; ++l)
        if (!state_limits(cf[which[l]], amax, lanes.xlim[l], lanes.vlim[l])) always[nalways++] = l;
    if (nalways > 0) {
        // These lanes are checked over the whole record at once, and then
        // not in the kernel.
        const int32_t zero[max_lanes32] = {};
        const uint64_t bits = left_range(ks, cf, which, always, nalways, aa, 1, nn, zero, zero);
        for (int k = 0; k < nalways; ++k) left[always[k]] = static_cast<int32_t>((bits >> k) & 1);
    }
    check_ctx ctx{&ks, cf, which, aa, left};
    const block_check chk{&ctx, check_block};
    fixed32_peaks pk;
    ks.run_fixed[vecs - 1](lanes, n, aa, nn, pk, &chk);
    for (int l = 0; l < n; ++l) {
        const int i = which[l];
        const vela_cf& c = cf[i];
        vela_rslt r{pk.dd[l], 0, pk.di[l]};
        bool w = left[l] != 0;
        if (r.di >= 0) {
            // vela_xo forms psv from dd each time dd rises; dd only grows and
            // so do both checked values, so the last time is the one to test.
            const int64_t m = static_cast<int64_t>(r.dd) + c.ai11_fudge_rnd;
            const int64_t q = static_cast<int64_t>(wrap32(m)) >> ((static_cast<uint32_t>(c.ai11_sft - fudge[i])) & 31u);
            const int64_t p = static_cast<int64_t>(c.ww) * q;
            w = w || m != wrap32(m) || p != wrap32(p);
            r.psv = wrap32(p);
        }
        wrapped[i] = w ? 1 : 0;
        out[i] = r;
    }
}

// FNV-1a: enough to spread the inputs of oscillators over the slots below.
uint64_t hash_bytes(const void* p, std::size_t n, uint64_t h = 14695981039346656037u) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211u;
    return h;
}

// Runs the oscillators that are not repeats of earlier ones in groups of up
// to 3 vectors of `width` lanes, each repeat then copying its first
// occurrence.  Repeats are looked up by hash (key(i)) in windows of `window`
// oscillators, so that the cost grows with n, not n^2, in 8 KB of stack; a
// repeat of an oscillator in an earlier window is computed again, which
// gives the same bits.  A kernel's time goes by its vectors, and one vector
// alone waits on its own recursion, so the distinct oscillators of a window
// are cut into as few groups as hold them, their vectors spread evenly:
// 28 oscillators on 4 lanes run as 12, 8, 8, not 12, 12, 4.
template <class Key, class Same, class Group, class Copy>
void by_groups(int32_t n, int width, Key key, Same same, Group group, Copy copy) {
    constexpr int32_t window = 512;
    constexpr uint32_t slots = 1024;  // a power of two, twice the window: short probes
    int32_t first[window];            // of each oscillator of the window
    int32_t slot[slots];              // oscillators by hash; -1: free
    int32_t uniq[window];             // the distinct ones, in order
    for (int32_t w0 = 0; w0 < n; w0 += window) {
        const int32_t w1 = n - w0 > window ? w0 + window : n;
        std::fill(slot, slot + slots, -1);
        int m = 0;
        for (int32_t i = w0; i < w1; ++i) {
            uint32_t h = static_cast<uint32_t>(key(i)) & (slots - 1);
            while (slot[h] >= 0 && !same(i, slot[h])) h = (h + 1) & (slots - 1);
            if (slot[h] >= 0) {
                first[i - w0] = slot[h];
                continue;
            }
            slot[h] = first[i - w0] = i;
            uniq[m++] = i;
        }
        const int vecs = (m + width - 1) / width;
        const int groups = (vecs + 2) / 3;
        for (int g = 0, at = 0; g < groups; ++g) {
            // Group g ends with vector vecs (g + 1) / groups of the window.
            const int end = std::min(m, vecs * (g + 1) / groups * width);
            group(uniq + at, end - at);
            at = end;
        }
        for (int32_t i = w0; i < w1; ++i)
            if (first[i - w0] != i) copy(i, first[i - w0]);
    }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// vela(hh, ww, dt, f, steps) of the record f of sub-steps that rec
// describes, made block by block as the lanes make it: vela()'s recursion
// and peaks, written as it writes them.
vela_result vela_on(double hh, double ww, double dt, const float_record& rec) {
    if (rec.k == 1 || rec.nn <= 1) return vela(hh, ww, dt, rec.aa, rec.nn);
    vela_result r{0.0, -1, 0.0, -1, 0.0, 0.0, -1, 0.0};
    const vela_coef c = vela_coefs(hh, ww, dt);
    const double w2 = ww * ww;
    const double hw2 = (hh + hh) * ww;
    double xx_old = 0.0, vv_old = 0.0;
    double made[detail::float_block + 1];
    for (int32_t b0 = 1; b0 < rec.steps; b0 += detail::float_block) {
        const int32_t b1 = rec.steps - b0 > detail::float_block ? b0 + detail::float_block : rec.steps;
        fine_samples(rec, b0 - 1, b1, made);
        for (int32_t ii = b0; ii < b1; ++ii) {
            const double aa_old = made[ii - b0];
            const double aa_new = made[ii - b0 + 1];
            const double xx_new = xx_old * c.a11 + vv_old * c.a12 + aa_old * c.b11 + aa_new * c.b12;
            const double vv_new = xx_old * c.a21 + vv_old * c.a22 + aa_old * c.b21 + aa_new * c.b22;
            const double zz_new = -(hw2 * vv_new + w2 * xx_new);
            if (std::fabs(xx_new) > r.dd) {
                r.dd = std::fabs(xx_new);
                r.pv = r.dd * ww;
                r.di = ii;
            }
            if (std::fabs(vv_new) > r.vv) {
                r.vv = std::fabs(vv_new);
                r.vi = ii;
            }
            if (std::fabs(zz_new) > r.zz) {
                r.zz = std::fabs(zz_new);
                r.zi = ii;
            }
            xx_old = xx_new;
            vv_old = vv_new;
        }
    }
    r.gg = r.zz / 980.665;
    return r;
}

float_record samples_as_given(const double* aa, int32_t nn) { return {aa, nn, 1, nullptr, nn}; }

// run_float_pairs through the kernels ks (nullptr: the one-period code),
// hh(i) the damping of oscillator i.
template <class Damping>
void run_float_lanes(const kernel_set* ks, double dt, Damping hh, const double* ww, int32_t n,
                     const float_record& rec, vela_result* out) {
    if (ks == nullptr || rec.steps <= 1) {
        for (int32_t i = 0; i < n; ++i) out[i] = vela_on(hh(i), ww[i], dt, rec);
        return;
    }
    by_groups(
        n, ks->width,
        [hh, ww](int32_t i) {
            const double h = hh(i);
            return hash_bytes(&h, sizeof h, hash_bytes(&ww[i], sizeof ww[i]));
        },
        [hh, ww](int32_t i, int32_t j) { return same_bits(ww[i], ww[j]) && same_bits(hh(i), hh(j)); },
        [&](const int32_t* which, int m) { run_float_group(*ks, dt, hh, ww, which, m, rec, out); },
        [out](int32_t i, int32_t j) { out[i] = out[j]; });
}

// Oscillators of several k through the phase kernels (see phase_plan in
// batch_kernels.h), a window of at most 512 at a time so that the work
// space is a stack array (the programs link no C++ runtime).
void run_phased_window(const kernel_set& ks, double dt, const double* hh, const double* ww, const int32_t* sub,
                       const double* const* frac, int32_t i0, int32_t i1, const double* aa, int32_t nn,
                       vela_result* out);

void run_phased_lanes(const kernel_set& ks, double dt, const double* hh, const double* ww, const int32_t* sub,
                      const double* const* frac, int32_t n, const double* aa, int32_t nn, vela_result* out) {
    constexpr int32_t window = 512;
    for (int32_t w0 = 0; w0 < n; w0 += window)
        run_phased_window(ks, dt, hh, ww, sub, frac, w0, n - w0 > window ? w0 + window : n, aa, nn, out);
}

// The largest k that goes into phases; a period of more runs on its own
// record (few such periods, each as long as many phases).
constexpr int32_t most_phases = detail::float_block;

// Places items of sizes size[0 .. n-1], in that order (the largest first),
// each in the lane of `lanes` that is least full so far (the first of
// those): at[i] its lane, p0[i] the phase it begins at.  The periods of one
// k thus run side by side, so that they read the same samples in the same
// phases, and the lanes end about together.  Then the lanes are numbered
// anew, the fullest first, so that the lanes still busy in a phase are the
// first ones and the later phases run on fewer vectors: fill[l] is the
// number of phases lane l is busy.  Returns the fill of lane 0, the phases.
int32_t pack_lanes(const int32_t* size, int n, int lanes, int* at, int32_t* p0, int32_t* fill) {
    int32_t used[max_lanes] = {};
    for (int i = 0; i < n; ++i) {
        int l = 0;
        for (int m = 1; m < lanes; ++m)
            if (used[m] < used[l]) l = m;
        at[i] = l;
        p0[i] = used[l];
        used[l] += size[i];
    }
    // The lanes, fullest first, in order within a fill: by insertion (a
    // library sort may take a buffer from the C++ runtime, which the
    // specified programs do not load).
    int order[max_lanes];
    for (int l = 0; l < lanes; ++l) {
        int m = l;
        for (; m > 0 && used[order[m - 1]] < used[l]; --m) order[m] = order[m - 1];
        order[m] = l;
    }
    int renamed[max_lanes];
    for (int l = 0; l < lanes; ++l) renamed[order[l]] = l, fill[l] = used[order[l]];
    for (int i = 0; i < n; ++i) at[i] = renamed[at[i]];
    return fill[0];
}

// The vectors a phase of a group runs on: those with a lane busy in it.
int vectors_in(const int32_t* fill, int lanes, int width, int32_t p) {
    int busy = 0;
    while (busy < lanes && fill[busy] > p) ++busy;
    return (busy + width - 1) / width;
}

// Where the results of the oscillators come from once their lanes are done.
vela_result result_of(const float_peaks& pk, int l, const float_coef& coef, double w, const float_record& rec) {
    int32_t at[detail::nquantities];
    for (int q = 0; q < detail::nquantities; ++q)
        at[q] = pk.start[q][l] < 0 ? -1
                                   : replay_float(coef, detail::quantity(q), pk.top[q][l], pk.start[q][l],
                                                  pk.x0[q][l], pk.v0[q][l], rec);
    vela_result r;
    r.dd = pk.top[detail::disp][l];
    r.di = at[detail::disp];
    // vela() sets pv = dd * ww whenever dd rises: the last time, with the
    // final dd.
    r.pv = r.di < 0 ? 0.0 : r.dd * w;
    r.vv = pk.top[detail::vel][l];
    r.vi = at[detail::vel];
    r.zz = pk.top[detail::acc][l];
    r.zi = at[detail::acc];
    r.gg = r.zz / 980.665;
    return r;
}

// The oscillators i0 .. i1-1 of run_float_mixed: those of k up to
// most_phases as one group of lanes over the phases that hold them
// (pack_lanes), the others on their own records.  A phase of S steps costs
// about the same whatever its vectors hold, and each vector more adds less
// than a vector's share (one vector alone waits on its own recursion), so
// the group takes the number of vectors V of least sum over its phases of
// 4 + the vectors the phase runs on.  111 periods at 200 sps (k = 1, 2, 3,
// 5: 131 phases of a lane in all) take 6 phases of 24 lanes, the last on 16,
// where the periods on the samples alone take 4 passes of 24 and one of 16.
void run_phased_window(const kernel_set& ks, double dt, const double* hh, const double* ww, const int32_t* sub,
                       const double* const* frac, int32_t i0, int32_t i1, const double* aa, int32_t nn,
                       vela_result* out) {
    auto dt_of = [dt](int32_t k) { return k == 1 ? dt : dt / static_cast<double>(k); };
    auto record_of = [&](int32_t i) {
        const int32_t k = sub[i];
        return float_record{aa, nn, k, frac[i], k == 1 ? nn : static_cast<int32_t>((nn - 1) * int64_t{k} + 1)};
    };
    // The items, the larger k first, in order within a k (a stable sort
    // by insertion: the list comes in runs of one k).
    int32_t item[512], size[512];
    int n = 0;
    for (int32_t i = i0; i < i1;) {
        int32_t e = i + 1;
        while (e < i1 && sub[e] == sub[i]) ++e;
        if (sub[i] > most_phases) {
            const float_record rec = record_of(i);
            const double* h0 = hh + i;
            run_float_lanes(&ks, dt_of(sub[i]), [h0](int32_t j) { return h0[j]; }, ww + i, e - i, rec, out + i);
        } else {
            int at = n;
            while (at > 0 && size[at - 1] < sub[i]) --at;
            const int m = static_cast<int>(e - i);
            for (int j = n - 1; j >= at; --j) item[j + m] = item[j], size[j + m] = size[j];
            for (int j = 0; j < m; ++j) item[at + j] = i + j, size[at + j] = sub[i];
            n += m;
        }
        i = e;
    }
    if (n == 0) return;
    const int width = ks.width;
    int lane[512];
    int32_t p0[512];
    int32_t fill[max_lanes];
    int vecs = 0;
    int64_t least = 0;
    for (int v = 1; v <= 3; ++v) {
        if ((v - 1) * width >= n) break;  // a vector more would stand empty
        const int32_t phases = pack_lanes(size, n, v * width, lane, p0, fill);
        int64_t cost = 0;
        for (int32_t p = 0; p < phases; ++p) cost += 4 + vectors_in(fill, v * width, width, p);
        if (vecs == 0 || cost < least) vecs = v, least = cost;
    }
    const int lanes = vecs * width;
    const int32_t phases = pack_lanes(size, n, lanes, lane, p0, fill);

    // Per lane: its items in phase order (placement order), the one it runs.
    int first[max_lanes + 1] = {};
    for (int i = 0; i < n; ++i) ++first[lane[i] + 1];
    for (int l = 0; l < lanes; ++l) first[l + 1] += first[l];
    int by_lane[512];
    {
        int put[max_lanes];
        for (int l = 0; l < lanes; ++l) put[l] = first[l];
        for (int i = 0; i < n; ++i) by_lane[put[lane[i]]++] = i;
    }
    int next[max_lanes];  // the lane's next item in by_lane
    int cur[max_lanes];   // the item it runs; -1: none
    for (int l = 0; l < lanes; ++l) next[l] = first[l], cur[l] = -1;

    float_lanes c;
    float_coef coef[max_lanes];
    auto set_coef = [&](int l, int32_t i) {
        coef[l] = {vela_coefs(hh[i], ww[i], dt_of(sub[i])), (hh[i] + hh[i]) * ww[i], ww[i] * ww[i]};
        const float_coef& f = coef[l];
        c.a11[l] = f.k.a11, c.a12[l] = f.k.a12, c.b11[l] = f.k.b11, c.b12[l] = f.k.b12;
        c.a21[l] = f.k.a21, c.a22[l] = f.k.a22, c.b21[l] = f.k.b21, c.b22[l] = f.k.b22;
        c.hw2[l] = f.hw2, c.w2[l] = f.w2;
    };
    detail::phase_state st;
    for (int l = 0; l < lanes; ++l) {
        set_coef(l, item[0]);  // lanes without a period yet: any stable oscillator
        st.x[l] = st.v[l] = 0.0;
    }
    detail::phase_plan plan;
    plan.steps = nn - 1;
    for (int32_t p = 0; p < phases; ++p) {
        plan.nstreams = 0;
        for (int l = 0; l < lanes; ++l) {
            if (next[l] < first[l + 1] && p0[by_lane[next[l]]] == p) {
                // A period begins: its coefficients, at rest, no peak yet.
                cur[l] = by_lane[next[l]++];
                set_coef(l, item[cur[l]]);
                st.x[l] = st.v[l] = 0.0;
                for (int q = 0; q < detail::nquantities; ++q) st.pk.top[q][l] = 0.0, st.pk.start[q][l] = -1;
            }
            plan.stream[l] = -1;
            if (cur[l] < 0) continue;
            const int32_t i = item[cur[l]];
            const int32_t d = p - p0[cur[l]];
            const int32_t before = d * plan.steps;
            int s = 0;
            while (s < plan.nstreams &&
                   !(plan.rec[s].k == sub[i] && plan.rec[s].frac == frac[i] && plan.before[s] == before))
                ++s;
            if (s == plan.nstreams) {
                plan.rec[s] = record_of(i);
                plan.before[s] = before;
                ++plan.nstreams;
            }
            plan.stream[l] = s;
        }
        // Lanes between periods run on, on a stream of their vector (one
        // that keeps it of one stream where it can); what they compute is
        // not read.
        for (int l = 0; l < lanes; ++l) {
            if (plan.stream[l] >= 0) continue;
            const int v0 = l / width * width;
            int s = 0;  // the lane of most fill is busy in every phase
            for (int m = v0; m < v0 + width; ++m)
                if (plan.stream[m] >= 0) {
                    s = plan.stream[m];
                    break;
                }
            plan.stream[l] = s;
        }
        const int now = vectors_in(fill, lanes, width, p);
        ks.run_phase[now - 1](c, now * width, plan, st);
        for (int l = 0; l < lanes; ++l) {
            if (cur[l] < 0) continue;
            const int32_t i = item[cur[l]];
            if (p0[cur[l]] + sub[i] - 1 != p) continue;
            out[i] = result_of(st.pk, l, coef[l], ww[i], record_of(i));
            cur[l] = -1;
        }
    }
}

}  // namespace

int kernel_count() { return kernel_rows; }

const char* kernel_name(kernel k) {
    const kernel_row* r = row_of(k);
    return r != nullptr ? r->name : "";
}

bool kernel_available(kernel k) {
    const kernel_row* r = row_of(k);
    return r != nullptr && r->cpu_runs();
}

const vrotd::kernels* rotd_kernels(kernel k) {
    const kernel_row* r = row_of(k);
    return r != nullptr && r->cpu_runs() ? r->rotd() : vrotd::generic_kernels();
}

int kernel_width(kernel k) {
    const kernel_set* ks = kernels_of(k);
    return ks != nullptr ? ks->width : 1;
}

std::optional<kernel> find_kernel(std::string_view name) {
    for (int i = 0; i < kernel_rows; ++i)
        if (name == kernel_table[i].name) return kernel{i};
    return std::nullopt;
}

bool kernel_runs(std::string_view name) {
    const std::optional<kernel> k = find_kernel(name);
    return k && kernel_available(*k);
}

kernel best_kernel() {
    for (int i = kernel_rows - 1; i > 0; --i)
        if (kernel_available(kernel{i})) return kernel{i};
    return kernel::scalar;
}

kernel kernel_for(const char* name) {
    if (name != nullptr)
        if (const std::optional<kernel> k = find_kernel(name); k && kernel_available(*k)) return *k;
    return best_kernel();
}

kernel selected_kernel() {
    // Callers that come first at the same time each work the choice out
    // (the same answer) and store it; an atomic int needs no lock and no
    // C++ runtime, so the two specified programs stay plain C at run time.
    static std::atomic<int> chosen{-1};
    int k = chosen.load(std::memory_order_relaxed);
    if (k < 0) {
        k = static_cast<int>(kernel_for(std::getenv("VELA_KERNEL")));
        chosen.store(k, std::memory_order_relaxed);
    }
    return kernel{k};
}

void run_float_pairs(kernel k, double dt, const double* hh, const double* ww, int32_t n, const double* aa,
                     int32_t nn, vela_result* out) {
    run_float_lanes(kernels_of(k), dt, [hh](int32_t i) { return hh[i]; }, ww, n, samples_as_given(aa, nn), out);
}

void run_float_pairs_substeps(kernel k, double dt, const double* hh, const double* ww, int32_t n, const double* aa,
                              int32_t nn, int32_t sub, const double* frac, vela_result* out) {
    const float_record rec{aa, nn, sub, frac, nn <= 1 ? nn : static_cast<int32_t>((nn - 1) * int64_t{sub} + 1)};
    run_float_lanes(kernels_of(k), dt, [hh](int32_t i) { return hh[i]; }, ww, n, rec, out);
}

void run_float_mixed(kernel k, double dt, const double* hh, const double* ww, const int32_t* sub,
                     const double* const* frac, int32_t n, const double* aa, int32_t nn, vela_result* out) {
    const kernel_set* ks = kernels_of(k);
    if (ks == nullptr || nn <= 1) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t s = sub[i];
            const float_record rec{aa, nn, s, frac[i], nn <= 1 ? nn : static_cast<int32_t>((nn - 1) * int64_t{s} + 1)};
            out[i] = vela_on(hh[i], ww[i], s == 1 ? dt : dt / static_cast<double>(s), rec);
        }
        return;
    }
    run_phased_lanes(*ks, dt, hh, ww, sub, frac, n, aa, nn, out);
}

void run_float(kernel k, double hh, double dt, const double* ww, int32_t nper, const double* aa, int32_t nn,
               vela_result* out) {
    run_float_lanes(kernels_of(k), dt, [hh](int32_t) { return hh; }, ww, nper, samples_as_given(aa, nn), out);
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

void detail::run_float_pairs_with(const kernel_set& ks, double dt, const double* hh, const double* ww, int32_t n,
                                  const double* aa, int32_t nn, vela_result* out) {
    run_float_lanes(&ks, dt, [hh](int32_t i) { return hh[i]; }, ww, n, samples_as_given(aa, nn), out);
}

void detail::run_float_pairs_with(const kernel_set& ks, double dt, const double* hh, const double* ww, int32_t n,
                                  const float_record& rec, vela_result* out) {
    run_float_lanes(&ks, dt, [hh](int32_t i) { return hh[i]; }, ww, n, rec, out);
}

void detail::run_float_mixed_with(const kernel_set& ks, double dt, const double* hh, const double* ww,
                                  const int32_t* sub, const double* const* frac, int32_t n, const double* aa,
                                  int32_t nn, vela_result* out) {
    if (nn <= 1) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t s = sub[i];
            out[i] = vela_on(hh[i], ww[i], s == 1 ? dt : dt / static_cast<double>(s), {aa, nn, s, frac[i], nn});
        }
        return;
    }
    run_phased_lanes(ks, dt, hh, ww, sub, frac, n, aa, nn, out);
}

void detail::run_fixed_with(const kernel_set& kset, const vela_cf* cf, const int32_t* psv_fudge, int32_t nper,
                            const int16_t* aa, int32_t nn, vela_rslt* out, int32_t* wrapped) {
    if (nn <= 1) {
        for (int32_t i = 0; i < nper; ++i) out[i] = vela_xo_at(cf[i], aa, nn, psv_fudge[i], &wrapped[i]);
        return;
    }
    const kernel_set* ks = &kset;
    int64_t amax = 0;
    for (int32_t i = 0; i < nn; ++i) amax = std::max<int64_t>(amax, std::abs(int64_t{aa[i]}));
    // Records the lanes cannot carry run in the scalar code where they stand.
    by_groups(
        nper, 2 * ks->width,
        [cf, psv_fudge](int32_t i) {
            return hash_bytes(&psv_fudge[i], sizeof psv_fudge[i], hash_bytes(&cf[i], sizeof cf[i]));
        },
        [cf, psv_fudge](int32_t i, int32_t j) {
            return psv_fudge[i] == psv_fudge[j] && std::memcmp(&cf[i], &cf[j], sizeof(vela_cf)) == 0;
        },
        [&](const int32_t* which, int n) {
            int32_t lane[max_lanes32];
            int m = 0;
            for (int l = 0; l < n; ++l) {
                const int32_t i = which[l];
                if (lane_ok(cf[i], psv_fudge[i])) {
                    lane[m++] = i;
                } else {
                    out[i] = vela_xo_at(cf[i], aa, nn, psv_fudge[i], &wrapped[i]);
                }
            }
            if (m > 0) run_fixed_group(*ks, cf, psv_fudge, lane, m, aa, nn, amax, out, wrapped);
        },
        [out, wrapped](int32_t i, int32_t j) {
            out[i] = out[j];
            wrapped[i] = wrapped[j];
        });
}

}  // namespace vbatch
