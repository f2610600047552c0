// The pass over a pair's samples for every rotation angle at once, the
// part of the pair's measures that costs samples x angles.  This file is
// compiled once per instruction set (pair_pass_<isa>.cpp, each defining
// VELA_PASS_NS), on vectors of that set's width.  Every angle is its own
// lane, the operations are element by element and rounded by themselves (no
// contraction), and each select picks the value the single-record pass
// (measures.cpp) computes by a branch, so every kernel gives the single
// record's bits.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ground.h"
#include "measures/internal.h"

namespace vmeasures {
namespace VELA_PASS_NS {

namespace {

// Angles per block: each block of angles goes through all the samples with
// its running sums and peaks in registers (one vector of each), so a sample
// costs a few vector operations and no loads or stores of the state.  The
// vectors are the compiler's own (GCC's and clang's vector extension), of
// the width of the set this file is compiled for; each operation is lane by
// lane and rounded by itself, as the scalar one.
#if defined(__AVX512F__)
constexpr int W = 8;
#elif defined(__AVX2__)
constexpr int W = 4;
#else
constexpr int W = 2;
#endif
using vec = double __attribute__((vector_size(W * sizeof(double))));
using mask = int64_t __attribute__((vector_size(W * sizeof(double))));

inline vec splat(double x) { return vec{} + x; }
// |x|: the sign bit cleared, as std::fabs.
inline vec vabs(vec x) {
    return reinterpret_cast<vec>(reinterpret_cast<mask>(x) & (mask{} + INT64_MAX));
}
inline vec pick(mask m, vec a, vec b) { return m ? a : b; }

// above_one_sign (internal.h) without a branch: the division is done in
// every lane and kept only where the step crosses the threshold.  (Fixing
// up the crossing angles alone after a division-free loop is slower: on a
// strong record most steps cross at some angle.)
inline vec above_one_sign_nb(vec x0, vec x1, vec c) {
    const mask less = x0 < x1;
    const vec hi = pick(less, x1, x0);
    const vec lo = pick(less, x0, x1);
    const vec part = ((hi - c) / (hi - lo)) * (hi + c);
    const vec whole = x0 + x1;
    return pick(lo >= c, whole, pick(hi >= c, part, vec{}));
}

// What the samples give every block alike: the ground velocity and
// displacement of each component, and per sample whether a CAV5 term may
// be other than 0 and whether a one-second window closes there.
struct sample_terms {
    std::vector<double> vd;     // v1, v2, d1, d2 per sample
    std::vector<uint8_t> what;  // above | closes
};
constexpr uint8_t above = 1, closes = 2;

sample_terms terms_of(const pass_input& in) {
    sample_terms t;
    const auto un = static_cast<std::size_t>(in.nn);
    t.vd.resize(4 * un);
    t.what.resize(un);
    const double dt = in.dt, dt2 = dt * dt, eps = dt * 1e-6;
    double v1 = 0.0, d1 = 0.0, v2 = 0.0, d2 = 0.0, wcur = 0.0;
    // A bound on |r| at every angle: |fl(fl(c x) + fl(s y))| <= fl(|x| + |y|)
    // for |c|, |s| <= 1, rounding being monotone.  A step whose two bounds
    // are below the CAV5 threshold adds exactly 0 at every angle.
    double b0 = 0.0;
    for (int32_t i = 0; i < in.nn; ++i) {
        const double x = in.a1[i], y = in.a2[i];
        const double b1 = std::fabs(x) + std::fabs(y);
        if (i > 0) {
            vengine::ground_step(v1, d1, in.a1[i - 1], x, dt, dt2);
            vengine::ground_step(v2, d2, in.a2[i - 1], y, dt, dt2);
        }
        const double w = window_of(i, dt, eps);
        const bool next_window = i > 0 && w != wcur;
        wcur = w;
        const auto u = static_cast<std::size_t>(i);
        t.vd[4 * u] = v1, t.vd[4 * u + 1] = v2, t.vd[4 * u + 2] = d1, t.vd[4 * u + 3] = d2;
        t.what[u] = static_cast<uint8_t>((i > 0 && (b0 >= in.cav5 || b1 >= in.cav5) ? above : 0) |
                                         (next_window ? closes : 0));
        b0 = b1;
    }
    return t;
}

// The pass of W angles (k0 ..) over every sample, in the single record's
// order of operations at each: the step's terms, CAV5, the window's close,
// the peaks, then the ground motion.
template <bool linear>
void block(const pass_input& in, const sample_terms& t, const double* cc, const double* ss, int32_t k0,
           pass_state& st) {
    vec c, s;
    for (int k = 0; k < W; ++k) c[k] = cc[k0 + k], s[k] = ss[k0 + k];
    const vec zero{};
    vec r0 = zero, m0 = zero, s0 = zero, prev = zero, cav = zero, cav5 = zero, sstd = zero, wacc = zero,
        wpeak = zero, pga = zero, pgv = zero, pgd = zero, f = splat(-1.0), l = splat(-1.0);
    const vec c5 = splat(in.cav5), cstd = splat(in.cavstd), bc = splat(in.bracket);
    const double* vd = t.vd.data();
    for (int32_t i = 0; i < in.nn; ++i) {
        const double x = in.a1[i], y = in.a2[i];
        const uint8_t what = t.what[static_cast<std::size_t>(i)];
        const vec r = c * x + s * y;
        const vec m = vabs(r);
        if (i == 0) {
            s0 = r * r;
        } else if (linear) {
            const vec sq = r * r;
            const vec split = (s0 + sq) / (m0 + m);
            const vec whole = m0 + m;
            const mask opposite = ((r0 < 0.0) & (r > 0.0)) | ((r0 > 0.0) & (r < 0.0));
            const vec term = pick(opposite, split, whole);
            cav += term;
            wacc += term;
            s0 = sq;
        } else {
            const vec term = m0 + m;
            cav += term;
            wacc += term;
        }
        r0 = r, m0 = m;
        // r0 holds this sample's r now, prev the previous one's.
        if (what & above) cav5 += above_one_sign_nb(prev, r0, c5) + above_one_sign_nb(-prev, -r0, c5);
        if (what & closes) {
            sstd = pick(wpeak >= cstd, sstd + wacc, sstd);
            wacc = zero;
            wpeak = zero;
        }
        const vec di = splat(static_cast<double>(i));
        wpeak = pick(m0 > wpeak, m0, wpeak);
        pga = pick(m0 > pga, m0, pga);
        const mask hit = m0 >= bc;
        f = pick(hit & (f < 0.0), di, f);
        l = pick(hit, di, l);
        prev = r0;
        const auto u = static_cast<std::size_t>(i);
        const vec rv = vabs(c * vd[4 * u] + s * vd[4 * u + 1]);
        const vec rd = vabs(c * vd[4 * u + 2] + s * vd[4 * u + 3]);
        pgv = pick(rv > pgv, rv, pgv);
        pgd = pick(rd > pgd, rd, pgd);
    }
    for (int k = 0; k < W && k0 + k < in.na; ++k) {
        const auto a = static_cast<std::size_t>(k0 + k);
        st.r0[a] = r0[k], st.m0[a] = m0[k], st.s0[a] = s0[k], st.prev[a] = prev[k];
        st.cav[a] = cav[k], st.cav5[a] = cav5[k], st.sstd[a] = sstd[k], st.wacc[a] = wacc[k];
        st.wpeak[a] = wpeak[k], st.pga[a] = pga[k], st.pgv[a] = pgv[k], st.pgd[a] = pgd[k];
        st.f[a] = f[k], st.l[a] = l[k];
    }
}

}  // namespace

void pass(const pass_input& in, pass_state& st) {
    if (in.nn <= 0 || in.na <= 0) return;
    const sample_terms t = terms_of(in);
    // The angles padded to whole blocks (cos = sin = 0: lanes of zeros,
    // not kept).
    const int32_t nb = (in.na + W - 1) / W;
    std::vector<double> cc(static_cast<std::size_t>(nb * W), 0.0), ss(cc.size(), 0.0);
    std::copy(in.c, in.c + in.na, cc.begin());
    std::copy(in.s, in.s + in.na, ss.begin());
    const bool linear = in.rule == VELA_RULE_LINEAR;
    for (int32_t b = 0; b < nb; ++b) {
        if (linear) block<true>(in, t, cc.data(), ss.data(), b * W, st);
        else block<false>(in, t, cc.data(), ss.data(), b * W, st);
    }
}

}  // namespace VELA_PASS_NS
}  // namespace vmeasures
