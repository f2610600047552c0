// The pass over a pair's samples for every rotation angle at once, the
// part of the pair's measures that costs samples x angles.  This file is
// compiled once per instruction set (pair_pass_<isa>.cpp, each defining
// VELA_PASS_NS): the loops over the angles are written without branches so
// that the compiler turns them into vector code of that set.  Every angle is
// its own lane, the operations are element by element and rounded by
// themselves (no contraction), and each select picks the value the
// single-record pass (measures.cpp) computes by a branch, so every kernel
// gives the single record's bits.
#include <cmath>
#include <cstdint>

#include "engine/ground.h"
#include "measures/internal.h"

namespace vmeasures {
namespace VELA_PASS_NS {

namespace {

// The loops over the angles, one function each: restrict-qualified
// parameters tell the vectoriser the arrays are distinct, and a loop on its
// own is one it takes.
#define VELA_PASS_LOOP [[gnu::noinline]] static void
using dp = double* __restrict;
using cdp = const double* __restrict;

VELA_PASS_LOOP first(int32_t na, cdp cc, cdp ss, double x, double y, dp r0, dp m0, dp s0) {
    for (int32_t k = 0; k < na; ++k) {
        const double r = cc[k] * x + ss[k] * y;
        r0[k] = r, m0[k] = std::fabs(r), s0[k] = r * r;
    }
}

VELA_PASS_LOOP step_trapezoid(int32_t na, cdp cc, cdp ss, double x, double y, dp r0, dp m0, dp cav, dp wacc) {
    for (int32_t k = 0; k < na; ++k) {
        const double r = cc[k] * x + ss[k] * y;
        const double m = std::fabs(r);
        const double t = m0[k] + m;
        cav[k] += t;
        wacc[k] += t;
        r0[k] = r, m0[k] = m;
    }
}

VELA_PASS_LOOP step_linear(int32_t na, cdp cc, cdp ss, double x, double y, dp r0, dp m0, dp s0, dp cav, dp wacc) {
    for (int32_t k = 0; k < na; ++k) {
        const double r = cc[k] * x + ss[k] * y;
        const double m = std::fabs(r), sq = r * r, p = r0[k], pm = m0[k];
        const double split = (s0[k] + sq) / (pm + m);
        const double whole = pm + m;
        const bool opposite = (p < 0.0 && r > 0.0) || (p > 0.0 && r < 0.0);
        const double t = opposite ? split : whole;
        cav[k] += t;
        wacc[k] += t;
        r0[k] = r, m0[k] = m, s0[k] = sq;
    }
}

// above_one_sign (internal.h) without a branch: the division is done in
// every lane and kept only where the step crosses the threshold.  (Fixing
// up the crossing angles alone after a division-free loop is slower: on a
// strong record most steps cross at some angle.)
inline double above_one_sign_nb(double x0, double x1, double c) {
    const double hi = x0 < x1 ? x1 : x0;
    const double lo = x0 < x1 ? x0 : x1;
    const double part = ((hi - c) / (hi - lo)) * (hi + c);
    const double whole = x0 + x1;
    return lo >= c ? whole : (hi >= c ? part : 0.0);
}

VELA_PASS_LOOP step_above(int32_t na, cdp prev, cdp r0, double c5, dp cav5) {
    for (int32_t k = 0; k < na; ++k) {
        const double p = prev[k], r = r0[k];
        cav5[k] += above_one_sign_nb(p, r, c5) + above_one_sign_nb(-p, -r, c5);
    }
}

VELA_PASS_LOOP close_windows(int32_t na, double cstd, dp sstd, dp wacc, dp wpeak) {
    for (int32_t k = 0; k < na; ++k) {
        sstd[k] = wpeak[k] >= cstd ? sstd[k] + wacc[k] : sstd[k];
        wacc[k] = 0.0;
        wpeak[k] = 0.0;
    }
}

VELA_PASS_LOOP peaks(int32_t na, cdp m0, cdp r0, double bc, double di, dp wpeak, dp pga, dp f, dp l, dp prev) {
    for (int32_t k = 0; k < na; ++k) {
        const double m = m0[k];
        wpeak[k] = m > wpeak[k] ? m : wpeak[k];
        pga[k] = m > pga[k] ? m : pga[k];
        const bool hit = m >= bc;
        f[k] = hit && f[k] < 0.0 ? di : f[k];
        l[k] = hit ? di : l[k];
        prev[k] = r0[k];
    }
}

VELA_PASS_LOOP ground(int32_t na, cdp cc, cdp ss, double v1, double v2, double d1, double d2, dp pgv, dp pgd) {
    for (int32_t k = 0; k < na; ++k) {
        const double rv = std::fabs(cc[k] * v1 + ss[k] * v2);
        const double rd = std::fabs(cc[k] * d1 + ss[k] * d2);
        pgv[k] = rv > pgv[k] ? rv : pgv[k];
        pgd[k] = rd > pgd[k] ? rd : pgd[k];
    }
}

}  // namespace

void pass(const pass_input& in, pass_state& st) {
    const int32_t na = in.na;
    const double *cc = in.c, *ss = in.s;
    const double c5 = in.cav5, cstd = in.cavstd, bc = in.bracket, dt = in.dt;
    const double dt2 = dt * dt, eps = dt * 1e-6;
    const bool linear = in.rule == VELA_RULE_LINEAR;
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
        if (i == 0) first(na, cc, ss, x, y, st.r0, st.m0, st.s0);
        else if (linear) step_linear(na, cc, ss, x, y, st.r0, st.m0, st.s0, st.cav, st.wacc);
        else step_trapezoid(na, cc, ss, x, y, st.r0, st.m0, st.cav, st.wacc);
        // r0 holds this sample's r now; the CAV5 step reads the previous
        // one from prev, which peaks() fills.
        if (i > 0 && (b0 >= c5 || b1 >= c5)) step_above(na, st.prev, st.r0, c5, st.cav5);
        if (next_window) close_windows(na, cstd, st.sstd, st.wacc, st.wpeak);
        peaks(na, st.m0, st.r0, bc, static_cast<double>(i), st.wpeak, st.pga, st.f, st.l, st.prev);
        ground(na, cc, ss, v1, v2, d1, d2, st.pgv, st.pgd);
        b0 = b1;
    }
}

}  // namespace VELA_PASS_NS
}  // namespace vmeasures
