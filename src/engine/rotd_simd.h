// The rotd kernels, written once over an instruction-set wrapper O, V
// vectors of O::W lanes side by side: the spectrum kernels' wrappers
// (kernels/simd_avx2.h, kernels/simd_avx512.h; their contract, with the
// operations only these kernels use, is in kernels/batch_simd.h) and the
// one-lane wrapper of rotd_generic.cpp.  Included only by rotd_generic.cpp
// and rotd_<isa>.cpp; everything here has internal linkage, so that no copy
// compiled for one instruction set stands in for another's.
//
// What a lane computes: for the samples p_i = (x_i, y_i) of a two-component
// series and the grid directions e_k = (c_k, s_k),
//     D_k = max_i v_k(p_i),   v_k(p) = |fl(fl(c_k x) + fl(s_k y))|,
// the same doubles as the plain loop over every sample and every angle.
//
// How it avoids that loop.  The lane keeps L_k = the maximum of v_k over
// the samples it has evaluated at every angle so far, and drops a sample
// only when it has proved v_k(p) <= L_k for every k at that moment.  Since
// L_k only grows and every L_k is a v_k of a real sample, the final L_k is
// D_k exactly: each dropped sample is at most some L_k(t) <= final L_k, and
// each evaluated one enters the maximum as the plain loop would enter it.
// A NaN value never rises above L_k (the strict test), as in the plain loop.
//
// The proofs.  Write l_k(p) = c_k x + s_k y and f_k(p) = |c_k x| + |s_k y|
// in exact arithmetic, u = 2^-53.  Each product rounds with relative error
// <= u (or absolute <= 2^-1075 below the normal range) and the sum with
// relative error <= u (exactly when subnormal), so
//     v_k(p) <= |l_k(p)| + gam f_k(p) + eta,   gam = 2u + u^2,  eta = 2^-1073.     (1)
// |l_k| and f_k are seminorms.  Two shapes use (1):
//
// The ellipse, tested on every sample as it is computed.  Take
// E = {K z : |z| <= r}, K = R(phi) diag(s1, s2) with s1 / s2 <= 2^16.  For p
// in E, Cauchy-Schwarz gives |l_k(p)| <= r |K^T e_k| = r g_k, and
// f_k(p) = max(|l_k(p)|, |l_k'(p)|), l_k' the mirrored direction (c_k, -s_k),
// so f_k(p) <= r s1 <= r (s1 / s2) g_k.  By (1) every p in E has
// v_k(p) <= L_k at every angle as soon as
//     r g_k (1 + 2^16 gam) + eta <= L_k   for every k.                          (2)
// build_ellipse picks the shape (a least-squares fit of an ellipse's
// squared support to L_k^2) and the largest r of (2).  The test applied to a
// sample is z = K^-1 p and q = |z|^2 in floating point, against
// thr = r^2 (1 - 2^-22):
//   - the roundings in forming K^-1 (e11 .. e22 below), g_k, r^2 and q are
//     each relative errors of a few u times s1 / s2: for instance
//     |z~ - z| <= 2.01 u (|e11 x| + |e12 y|, ...) <= 3 u (s1 / s2) |z|; their
//     total on r^2 stays below 40 u 2^16 < 2^-31;
//   - 2^16 gam < 2^-35 and eta (against L_k >= 2^-960) are smaller still;
//   - absolute errors (underflow in z) are below 2^-1070 against
//     thr >= 2^-60 (r >= 2^-30 is required);
//   - the margin 2^-22 covers all of it five hundred times over.
// So q~ <= thr implies |K^-1 p| <= r exactly, hence (2), hence v_k(p) <= L_k.
// An overflow (q = inf) or a NaN fails the test and keeps the sample.  When
// L is outside [2^-960, 2^960], or spreads by more than 2^20, no ellipse is
// built (thr = -1) and the ellipse drops nothing: so for a motion nearly
// along one line, where the polygon below decides alone, and for one exactly
// along a line (a2 = 0, a2 = k a1), where nothing can be proved and every
// sample is evaluated, as in the plain loop.
//
// The polygon, tighter, for the samples the ellipse leaves (see
// build_polygon).
//
// The box, for whole blocks of steps (see run_group and box_inside): every
// sample with |x| <= X1, |y| <= X2 is proved at once, by the ellipse test
// of two corners or exactly against L.
//
// The flow.  The responses of a segment of the record are stepped with
// only the bounds of each block's box kept (run_group says why); the
// samples of the blocks of the largest boxes are evaluated first, so that
// L starts near its final value, and the samples of the blocks whose boxes
// nothing proves then pass the ellipse test or wait in the lane.
// After every 96 new ones a digest evaluates the one farthest outside the
// ellipse, which raises L, and rebuilds the ellipse; when the wait has
// doubled since the last time, the current ellipse tests it again.  A full
// wait is reduced in rounds (the samples farthest outside the polygon are
// evaluated, a new polygon tests the rest).  At the end the ellipse of the
// final L and, where many still wait, a fine polygon and such rounds
// decide what waits, and the survivors are evaluated.
#ifndef VELA_ENGINE_ROTD_SIMD_H
#define VELA_ENGINE_ROTD_SIMD_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/rotd_internal.h"
#include "kernels/substep_record.h"
#include "vela/vela.h"

namespace {

using vrotd::lane;
using vrotd::point;

constexpr double gam = 0x1.0000000000001p-52;  // >= 2u + u^2
constexpr double eta = 0x1p-1073;
constexpr double ellipse_margin = 0x1p-22;
constexpr double max_aspect2 = 0x1p32;  // (s1 / s2)^2
// New waiting samples that make a digest.
constexpr int32_t lagging = 96;
// Fewer waiting samples than this at the end are evaluated without a polygon.
constexpr int32_t polygon_min = 160;

// Evaluates p at every angle into L; true when some L_k rose.
template <class O>
bool evaluate(lane& ln, double x, double y) {
    constexpr int W = O::W;
    const double* const c = ln.c;
    const double* const s = ln.s;
    double* const L = ln.L;
    const auto vx = O::set1d(x), vy = O::set1d(y);
    int up = 0;
    int32_t k = 0;
    for (; k + W <= ln.na; k += W) {
        const auto v = O::absd(O::add(O::mul(O::loadud(c + k), vx), O::mul(O::loadud(s + k), vy)));
        const auto old = O::loadud(L + k);
        up |= O::gt(v, old);
        O::storeud(L + k, O::max(v, old));
    }
    for (; k < ln.na; ++k) {
        const double v = std::fabs(c[k] * x + s[k] * y);
        up |= v > L[k];
        L[k] = v > L[k] ? v : L[k];
    }
    ++ln.evaluated;
    return up != 0;
}

inline double ellipse_q(const lane& ln, double x, double y) {
    const double z1 = ln.e11 * x + ln.e12 * y;
    const double z2 = ln.e21 * x + ln.e22 * y;
    return z1 * z1 + z2 * z2;
}

// Written so that a NaN q keeps the sample.
inline bool dropped(const lane& ln, double x, double y) { return ellipse_q(ln, x, y) <= ln.thr; }

// The smallest a_k / b_k over the grid, f giving the positive a_k and b_k
// (f.vec for a vector of k, f.tail for one).  Both forms do the same
// operations and a minimum does not depend on the order, so the result is
// the same on every instruction set.
template <class O, class F>
double min_quotient(int32_t na, const F& f) {
    constexpr int W = O::W;
    auto best = O::set1d(INFINITY);
    int32_t k = 0;
    for (; k + W <= na; k += W) {
        typename O::vd a, b;
        f.vec(k, a, b);
        best = O::min(O::div(a, b), best);
    }
    alignas(64) double part[static_cast<std::size_t>(W)];
    O::stored(part, best);
    double r = INFINITY;
    for (int l = 0; l < W; ++l) r = part[l] < r ? part[l] : r;
    for (; k < na; ++k) {
        double a, b;
        f.tail(k, a, b);
        const double q = a / b;
        r = q < r ? q : r;
    }
    return r;
}

// The shape of the ellipse, in the lane: h^2(theta) = A c^2 + 2B cs + C s^2 is the
// squared support of an ellipse; over a uniform grid its least-squares fit
// to (L / hi)^2 is the mean m0 = (A + C) / 2 and the second harmonics
// ac = (A - C) / 2, bs = B.  Any shape is correct; a good one drops more.
// Four partial sums in a fixed order, the same on every instruction set.
// False when L is out of the range where the test is proved (see the top).
template <class O>
bool fit_shape(lane& ln) {
    using vd = typename O::vd;
    constexpr int W = O::W;
    const int32_t na = ln.na;
    const double* const L = ln.L;
    vd vlo = O::set1d(INFINITY), vhi = O::zerod();
    int32_t k = 0;
    for (; k + W <= na; k += W) {
        const vd l = O::loadud(L + k);
        vlo = O::min(l, vlo);
        vhi = O::max(l, vhi);
    }
    alignas(64) double plo[static_cast<std::size_t>(W)], phi_[static_cast<std::size_t>(W)];
    O::stored(plo, vlo);
    O::stored(phi_, vhi);
    double lo = INFINITY, hi = 0.0;
    for (int l = 0; l < W; ++l) {
        lo = plo[l] < lo ? plo[l] : lo;
        hi = phi_[l] > hi ? phi_[l] : hi;
    }
    for (; k < na; ++k) {
        lo = L[k] < lo ? L[k] : lo;
        hi = L[k] > hi ? L[k] : hi;
    }
    if (!(lo >= 0x1p-960 && hi <= 0x1p960 && hi <= lo * 0x1p20)) return false;
    const double ih = 1.0 / hi;
    // Partial sum j takes k = j, j + 4, j + 8, .. in order: four lanes of
    // one vector where there are four, four scalars elsewhere.
    double m4[4] = {0, 0, 0, 0}, a4[4] = {0, 0, 0, 0}, b4[4] = {0, 0, 0, 0};
    k = 0;
    if constexpr (W == 4) {
        vd vm0 = O::zerod(), va = O::zerod(), vb = O::zerod();
        const vd vih = O::set1d(ih);
        for (; k + 4 <= na; k += 4) {
            const vd l = O::mul(O::loadud(L + k), vih);
            const vd q = O::mul(l, l);
            vm0 = O::add(vm0, q);
            va = O::add(va, O::mul(q, O::loadud(ln.c2 + k)));
            vb = O::add(vb, O::mul(q, O::loadud(ln.s2 + k)));
        }
        O::storeud(m4, vm0);
        O::storeud(a4, va);
        O::storeud(b4, vb);
    } else {
        for (; k + 4 <= na; k += 4)
            for (int j = 0; j < 4; ++j) {
                const double l = L[k + j] * ih;
                const double q = l * l;
                m4[j] += q;
                a4[j] += q * ln.c2[k + j];
                b4[j] += q * ln.s2[k + j];
            }
    }
    for (; k < na; ++k) {
        const double l = L[k] * ih;
        const double q = l * l;
        m4[k & 3] += q;
        a4[k & 3] += q * ln.c2[k];
        b4[k & 3] += q * ln.s2[k];
    }
    const double nd = static_cast<double>(na);
    const double m0 = ((m4[0] + m4[1]) + (m4[2] + m4[3])) / nd;
    const double ac = 2.0 * ((a4[0] + a4[1]) + (a4[2] + a4[3])) / nd;
    const double bs = 2.0 * ((b4[0] + b4[1]) + (b4[2] + b4[3])) / nd;
    const double rr = std::sqrt(ac * ac + bs * bs);
    const double l1 = m0 + rr;
    const double l2 = std::max(m0 - rr, l1 / max_aspect2);
    if (!(l2 > 0.0)) return false;
    // The axis at half the angle of (ac, bs), by the half-angle formulas.
    if (rr > 0.0) {
        const double c2p = ac / rr;
        ln.ax_c = std::sqrt(std::max(0.0, 0.5 * (1.0 + c2p)));
        ln.ax_s = std::copysign(std::sqrt(std::max(0.0, 0.5 * (1.0 - c2p))), bs);
    } else {
        ln.ax_c = 1.0, ln.ax_s = 0.0;
    }
    ln.ax1 = std::sqrt(l1);
    ln.ax2 = std::sqrt(l2);
    ln.hs = hi;
    return true;
}

// The ellipse of the current L (see the top of the file), or none
// (thr = -1).
template <class O>
void build_ellipse(lane& ln) {
    using vd = typename O::vd;
    ln.thr = -1.0;
    if (!fit_shape<O>(ln)) return;
    const int32_t na = ln.na;
    const double ih = 1.0 / ln.hs;
    // The largest r^2 of (2), in units of hs^2: the smallest
    // (L_k / hs)^2 / g_k^2.
    struct nd_fn {
        const double *L, *c, *s;
        double ih, cp, sp, s1, s2;
        void vec(int32_t k, vd& a, vd& b) const {
            const vd vc = O::loadud(c + k), vs = O::loadud(s + k);
            const vd ga = O::mul(O::set1d(s1), O::add(O::mul(O::set1d(cp), vc), O::mul(O::set1d(sp), vs)));
            const vd gb = O::mul(O::set1d(s2), O::sub(O::mul(O::set1d(cp), vs), O::mul(O::set1d(sp), vc)));
            const vd l = O::mul(O::loadud(L + k), O::set1d(ih));
            a = O::mul(l, l);
            b = O::add(O::mul(ga, ga), O::mul(gb, gb));
        }
        void tail(int32_t k, double& a, double& b) const {
            const double ga = s1 * (cp * c[k] + sp * s[k]), gb = s2 * (cp * s[k] - sp * c[k]);
            const double l = L[k] * ih;
            a = l * l;
            b = ga * ga + gb * gb;
        }
    };
    const double r2 = min_quotient<O>(na, nd_fn{ln.L, ln.c, ln.s, ih, ln.ax_c, ln.ax_s, ln.ax1, ln.ax2});
    if (!(r2 >= 0x1p-60 && r2 <= 0x1p40)) return;
    ln.e11 = (ln.ax_c / ln.ax1) * ih;
    ln.e12 = (ln.ax_s / ln.ax1) * ih;
    ln.e21 = (-ln.ax_s / ln.ax2) * ih;
    ln.e22 = (ln.ax_c / ln.ax2) * ih;
    ln.thr = r2 * (1.0 - ellipse_margin);
}

// Keeps of pend[from ..] only what the ellipse does not cover.
// Two samples at a time through O::kept2 (the same operations as
// ellipse_q), and a compaction without branches.
template <class O>
void ellipse_filter(lane& ln, int32_t from) {
    if (!(ln.thr >= 0.0)) return;
    int32_t w = from, i = from;
    for (; i + 2 <= ln.npend; i += 2) {
        const int bits = O::kept2(&ln.pend[i].x, ln.e11, ln.e12, ln.e21, ln.e22, ln.thr);
        const point p0 = ln.pend[i], p1 = ln.pend[i + 1];
        ln.pend[w] = p0;
        w += bits & 1;
        ln.pend[w] = p1;
        w += bits >> 1 & 1;
    }
    for (; i < ln.npend; ++i)
        if (!dropped(ln, ln.pend[i].x, ln.pend[i].y)) ln.pend[w++] = ln.pend[i];
    ln.npend = w;
}

// Evaluates, of the waiting samples from index `from` on, the one farthest
// outside the ellipse (or, with no ellipse yet, those reaching farthest
// along x, y, x + y and x - y) and takes it out of the wait.  Which samples
// are picked is only a heuristic: they raise L soonest.  Returns its q / thr
// (inf with no ellipse), or 0 when L did not rise.
template <class O>
double probe(lane& ln, int32_t from) {
    if (ln.thr >= 0.0) {
        int32_t best = -1;
        double top = -1.0;
        if (from == ln.seen) {
            // The stream noted it.
            best = ln.far, top = ln.far_q;
        } else {
            for (int32_t i = from; i < ln.npend; ++i) {
                // Selects, not branches: which sample wins is data, and unpredictable.
                const double q = ellipse_q(ln, ln.pend[i].x, ln.pend[i].y);
                const bool gt = q > top;
                top = gt ? q : top;
                best = gt ? i : best;
            }
        }
        if (best < from || best >= ln.npend) return 0.0;
        const bool up = evaluate<O>(ln, ln.pend[best].x, ln.pend[best].y);
        ln.pend[best] = ln.pend[--ln.npend];
        return up ? top / ln.thr : 0.0;
    }
    int32_t best[4];
    double top[4];
    for (int d = 0; d < 4; ++d) best[d] = -1, top[d] = -1.0;
    for (int32_t i = from; i < ln.npend; ++i) {
        const double x = ln.pend[i].x, y = ln.pend[i].y;
        const double v[4] = {std::fabs(x), std::fabs(y), std::fabs(x + y), std::fabs(x - y)};
        for (int d = 0; d < 4; ++d) {
            const bool gt = v[d] > top[d];
            top[d] = gt ? v[d] : top[d];
            best[d] = gt ? i : best[d];
        }
    }
    // Highest index first: each removal moves the last sample into the hole,
    // which leaves the smaller indices still to remove where they were.
    std::sort(best, best + 4, [](int32_t p, int32_t q) { return p > q; });
    bool up = false;
    for (int d = 0; d < 4; ++d) {
        const int32_t i = best[d];
        if (i < 0 || (d > 0 && i == best[d - 1])) continue;
        up |= evaluate<O>(ln, ln.pend[i].x, ln.pend[i].y);
        ln.pend[i] = ln.pend[--ln.npend];
    }
    return up ? INFINITY : 0.0;
}

// The polygon.  It is built in units of hi = max L (in [2^-900, 2^900],
// else there is none), so that its numbers stay far from overflow and
// underflow.  Take M directions u_m in the upper half plane (exact
// doubles: the points (1 - d, 1 - |1 - d|) at the "diamond angles"
// d = 2m / M, so |u_x| + |u_y| = 1 and f_k(u_m) <= 1) and the vertices
// w_m = rho_m u_m, w_M = -w_0, with
//     rho_m = (1 - 2^-40) / max_k (|l_k(u_m)| + gam') / (L'_k - eta'),
// L'_k = L_k / hi, eta' = 2^-170 >= eta / hi, gam' = gam + 2^-45 >=
// gam f_k(u_m) + 2^-45: the computed |l_k(u_m)| carry errors below 4u, which
// 2^-45 covers, and so it does the rounding of w_m = rho_m u_m to doubles
// (below u f_k(w_m)); the roundings of the quotient and of L'_k are covered
// by the 2^-40.  So every vertex satisfies |l_k(w)| + gam f_k(w) + eta <= L_k
// (in units of hi) for every k, and since |l_k| and f_k are seminorms, so
// does every p = lam w_m + mu w_m+1 with |lam| + |mu| <= 1: by (1) such a p
// has v_k(p) <= L_k at every angle and can be dropped.  A k with
// L'_k <= eta' makes rho_m = 0.  The test computes (lam, mu) = N_m p, N_m
// the rounded inverse of [w_m w_m+1] divided by hi.  With
// c = |W_m|_F^2 / det W_m >= cond(W_m) (|W^-1|_F |W|_F = c for a 2 x 2), the
// entries of N_m carry relative errors below u c + 8u (the determinant's,
// mostly), and the products of the test below 2u; both apply to terms
// whose sum is at most sqrt 2 c (|lam| + |mu|), so the computed |lam| + |mu|
// is within E = 2u c^2 + 16u c of the exact one, relatively.  Each sector's
// bound is t_m = 1 - 2^-20 - 2E (computed c, to be safe), so |lam~| + |mu~|
// <= t_m implies |lam| + |mu| <= 1; a sector with c above 2^20 (or a vertex
// below 2^-400) keeps every sample.
// Which sector a sample is tried in changes only how often the test
// succeeds.
using vrotd::poly_m;

template <class O>
void build_polygon(lane& ln, int pm = poly_m) {
    constexpr int W = O::W;
    using vd = typename O::vd;
    ln.has_poly = false;
    const int32_t na = ln.na;
    double hi = 0.0;
    for (int32_t k = 0; k < na; ++k) hi = ln.L[k] > hi ? ln.L[k] : hi;
    if (!(hi >= 0x1p-900 && hi <= 0x1p900)) return;
    const double ih = 1.0 / hi;
    const double gp = gam + 0x1p-45, ep = 0x1p-170;
    // Per k, with inv = 1 / (L'_k - eta'): for the first half of the
    // directions, u = (1 - d, d) and |l_k(u)| inv = |A1 + d B1| with
    // A1 = c inv, B1 = (s - c) inv; for the second, u = (1 - d, 2 - d) and
    // A2 = (c + 2s) inv, B2 = -(c + s) inv; and G = gp inv.  These forms
    // round differently from |l_k(u)| inv, by less than 8u (|c| + |s|) inv,
    // which the 2^-45 inv inside G covers.
    double* const A1 = ln.scratch;
    double* const B1 = A1 + na;
    double* const A2 = B1 + na;
    double* const B2 = A2 + na;
    double* const G = B2 + na;
    for (int32_t k = 0; k < na; ++k) {
        const double l = ln.L[k] * ih;
        const double inv = l > ep ? 1.0 / (l - ep) : INFINITY;
        const double c = ln.c[k], s = ln.s[k];
        A1[k] = c * inv;
        B1[k] = (s - c) * inv;
        A2[k] = (c + 2.0 * s) * inv;
        B2[k] = -(c + s) * inv;
        G[k] = gp * inv;
    }
    double wx[poly_m + 1], wy[poly_m + 1];
    for (int m = 0; m < pm; ++m) {
        const double d = 2.0 * m / pm;
        const double ux = 1.0 - d, uy = 1.0 - std::fabs(1.0 - d);
        const double* const A = m < pm / 2 ? A1 : A2;
        const double* const B = m < pm / 2 ? B1 : B2;
        // max(t, top): a NaN (0 * inf) is passed over; where the terms are
        // 0 the direction does not constrain the vertex.
        vd top = O::zerod();
        const vd vd_ = O::set1d(d);
        int32_t k = 0;
        for (; k + W <= na; k += W) {
            const vd t = O::add(O::absd(O::add(O::loadud(A + k), O::mul(vd_, O::loadud(B + k)))), O::loadud(G + k));
            top = O::max(t, top);
        }
        alignas(64) double part[static_cast<std::size_t>(W)];
        O::stored(part, top);
        double mx = 0.0;
        for (int l = 0; l < W; ++l) mx = part[l] > mx ? part[l] : mx;
        for (; k < na; ++k) {
            const double v = std::fabs(A[k] + d * B[k]) + G[k];
            mx = v > mx ? v : mx;
        }
        double rho = (1.0 - 0x1p-40) / mx;
        if (!(rho >= 0.0 && rho < INFINITY)) rho = 0.0;
        wx[m] = rho * ux;
        wy[m] = rho * uy;
    }
    wx[pm] = -wx[0];
    wy[pm] = -wy[0];
    for (int m = 0; m < pm; ++m) {
        const double ax = wx[m], ay = wy[m], bx = wx[m + 1], by = wy[m + 1];
        const double det = ax * by - bx * ay;
        const double frob = ax * ax + ay * ay + bx * bx + by * by;
        const bool big = std::fabs(ax) + std::fabs(ay) >= 0x1p-400 && std::fabs(bx) + std::fabs(by) >= 0x1p-400;
        if (big && det > 0.0 && frob <= det * 0x1p20) {
            const double c = frob / det;
            ln.n11[m] = (by / det) * ih, ln.n12[m] = (-bx / det) * ih;
            ln.n21[m] = (-ay / det) * ih, ln.n22[m] = (ax / det) * ih;
            ln.nt[m] = 1.0 - 0x1p-20 - 2.0 * (0x1p-52 * c * c + 0x1p-49 * c);
        } else {
            // NaN coefficients fail the test below: the sector keeps all.
            ln.n11[m] = ln.n12[m] = ln.n21[m] = ln.n22[m] = ln.nt[m] = NAN;
        }
    }
    ln.poly_sectors = pm;
    ln.has_poly = true;
}

// How far out (x, y) lies in its sector of the polygon: (|lam| + |mu|) / t_m,
// at most 1 when the polygon proves it unable to raise any L_k, inf when
// nothing is proved; its sector in *sector.
inline double polygon_gauge(const lane& ln, double x, double y, int* sector) {
    *sector = 0;
    if (!ln.has_poly) return INFINITY;
    // The polygon is symmetric: fold to the upper half plane.
    if (y < 0.0 || (y == 0.0 && x < 0.0)) x = -x, y = -y;
    const double den = std::fabs(x) + y;
    if (den == 0.0) return 0.0;  // the origin: 0 at every angle
    const double d = 1.0 - x / den;
    if (!(d >= 0.0 && d <= 2.0)) return INFINITY;  // NaN or infinity
    const int pm = ln.poly_sectors;
    const int m = std::min(static_cast<int>(d * (pm / 2)), pm - 1);
    *sector = m;
    const double lam = ln.n11[m] * x + ln.n12[m] * y, mu = ln.n21[m] * x + ln.n22[m] * y;
    const double g = (std::fabs(lam) + std::fabs(mu)) / ln.nt[m];
    // Written so that a NaN (a sector that proves nothing) is inf.
    return g <= INFINITY ? g : INFINITY;
}

// True when the polygon proves (x, y) unable to raise any L_k.
inline bool in_polygon(const lane& ln, double x, double y) {
    if (!ln.has_poly) return false;
    // The polygon is symmetric: fold to the upper half plane.
    if (y < 0.0 || (y == 0.0 && x < 0.0)) x = -x, y = -y;
    const double den = std::fabs(x) + y;
    if (den == 0.0) return true;  // the origin: 0 at every angle
    const double d = 1.0 - x / den;
    if (!(d >= 0.0 && d <= 2.0)) return false;  // NaN or infinity
    const int pm = ln.poly_sectors;
    const int m = std::min(static_cast<int>(d * (pm / 2)), pm - 1);
    const double lam = ln.n11[m] * x + ln.n12[m] * y, mu = ln.n21[m] * x + ln.n22[m] * y;
    return std::fabs(lam) + std::fabs(mu) <= ln.nt[m];
}

// Keeps of pend[from ..] only what the polygon does not cover.
void polygon_filter(lane& ln, int32_t from) {
    int32_t w = from;
    // A compaction without branches: which samples stay is data.
    for (int32_t i = from; i < ln.npend; ++i) {
        const point p = ln.pend[i];
        ln.pend[w] = p;
        w += in_polygon(ln, p.x, p.y) ? 0 : 1;
    }
    ln.npend = w;
}

// A new polygon from the current L, and everything waiting tested by the
// ellipse (cheaper) and then by it.
template <class O>
void renew_polygon(lane& ln, int pm = poly_m) {
    ellipse_filter<O>(ln, 0);
    build_polygon<O>(ln, pm);
    polygon_filter(ln, 0);
    ln.poly_pend = ln.npend;
}

// Every waiting sample evaluated, four at a time: max(v4, max(v3, ..
// max(v1, L))) is what four evaluations in turn leave, with one load and
// store of L.
template <class O>
void evaluate_all(lane& ln) {
    constexpr int W = O::W;
    const double* const c = ln.c;
    const double* const s = ln.s;
    double* const L = ln.L;
    int32_t i = 0;
    for (; i + 4 <= ln.npend; i += 4) {
        const point* const p = ln.pend + i;
        const auto x0 = O::set1d(p[0].x), y0 = O::set1d(p[0].y), x1 = O::set1d(p[1].x), y1 = O::set1d(p[1].y);
        const auto x2 = O::set1d(p[2].x), y2 = O::set1d(p[2].y), x3 = O::set1d(p[3].x), y3 = O::set1d(p[3].y);
        int32_t k = 0;
        for (; k + W <= ln.na; k += W) {
            const auto vc = O::loadud(c + k), vs = O::loadud(s + k);
            auto m = O::loadud(L + k);
            m = O::max(O::absd(O::add(O::mul(vc, x0), O::mul(vs, y0))), m);
            m = O::max(O::absd(O::add(O::mul(vc, x1), O::mul(vs, y1))), m);
            m = O::max(O::absd(O::add(O::mul(vc, x2), O::mul(vs, y2))), m);
            m = O::max(O::absd(O::add(O::mul(vc, x3), O::mul(vs, y3))), m);
            O::storeud(L + k, m);
        }
        for (; k < ln.na; ++k)
            for (int q = 0; q < 4; ++q) {
                const double v = std::fabs(c[k] * p[q].x + s[k] * p[q].y);
                L[k] = v > L[k] ? v : L[k];
            }
        ln.evaluated += 4;
    }
    for (; i < ln.npend; ++i) evaluate<O>(ln, ln.pend[i].x, ln.pend[i].y);
    ln.npend = 0;
}

// Evaluates the waiting samples best[0 .. nd-1] (indices into the wait, -1
// for none, repeats allowed) and takes them out of the wait.
template <class O>
void evaluate_taken(lane& ln, int32_t* best, int nd) {
    // Highest index first: each removal moves the last sample into the hole,
    // which leaves the smaller indices still to remove where they were.
    std::sort(best, best + nd, [](int32_t p, int32_t q) { return p > q; });
    for (int d = 0; d < nd; ++d) {
        const int32_t i = best[d];
        if (i < 0 || (d > 0 && i == best[d - 1])) continue;
        evaluate<O>(ln, ln.pend[i].x, ln.pend[i].y);
        ln.pend[i] = ln.pend[--ln.npend];
    }
}

// Evaluates the waiting samples that reach farthest in nd directions
// (heuristic ones: any values do) and takes them out of the wait.
template <class O>
void probe_dirs(lane& ln, int nd) {
    constexpr int max_nd = 32;
    int32_t best[max_nd];
    double top[max_nd], pc[max_nd], ps[max_nd];
    nd = std::min(nd, max_nd);
    for (int d = 0; d < nd; ++d) {
        pc[d] = std::cos(d * (3.141592653589793 / nd));
        ps[d] = std::sin(d * (3.141592653589793 / nd));
        best[d] = -1, top[d] = -1.0;
    }
    for (int32_t i = 0; i < ln.npend; ++i) {
        const double x = ln.pend[i].x, y = ln.pend[i].y;
        for (int d = 0; d < nd; ++d) {
            const double v = std::fabs(x * pc[d] + y * ps[d]);
            const bool gt = v > top[d];
            top[d] = gt ? v : top[d];
            best[d] = gt ? i : best[d];
        }
    }
    evaluate_taken<O>(ln, best, nd);
}

// Evaluates the waiting samples from index `from` on that reach farthest
// (v_k itself) at 16 angles of the grid spread over the half turn, and
// takes them out of the wait: each is the peak at its angle among them.  The angles go
// O::W at a time; ties go to the earliest sample whatever the width.
template <class O>
void probe_grid(lane& ln, int32_t from) {
    using vd = typename O::vd;
    constexpr int W = O::W;
    constexpr int nd = 16;
    static_assert(nd % W == 0);
    alignas(64) double pc[nd], ps[nd], top[nd], at[nd];
    for (int d = 0; d < nd; ++d) {
        const int32_t k = ln.na >= nd ? d * (ln.na / nd) : d % ln.na;
        pc[d] = ln.c[k];
        ps[d] = ln.s[k];
    }
    vd vt[static_cast<std::size_t>(nd / W)], va[static_cast<std::size_t>(nd / W)];
    for (int g = 0; g < nd / W; ++g) vt[g] = O::set1d(-1.0), va[g] = O::set1d(-1.0);
    for (int32_t i = from; i < ln.npend; ++i) {
        const vd x = O::set1d(ln.pend[i].x), y = O::set1d(ln.pend[i].y), vi = O::set1d(static_cast<double>(i));
        for (int g = 0; g < nd / W; ++g) {
            const vd v = O::absd(O::add(O::mul(O::loadd(pc + g * W), x), O::mul(O::loadd(ps + g * W), y)));
            const auto gt = O::gt_m(v, vt[g]);
            vt[g] = O::blend(gt, vt[g], v);
            va[g] = O::blend(gt, va[g], vi);
        }
    }
    for (int g = 0; g < nd / W; ++g) {
        O::stored(top + g * W, vt[g]);
        O::stored(at + g * W, va[g]);
    }
    int32_t best[nd];
    for (int d = 0; d < nd; ++d) best[d] = static_cast<int32_t>(at[d]);
    evaluate_taken<O>(ln, best, nd);
}

// Evaluates the waiting samples lying farthest outside the polygon, one in
// each of 16 groups of its sectors, and takes them out of the wait: where
// the trajectory reaches past L, they are the corners it lacks (a corner
// of the hull need not be the farthest along any fixed direction).
template <class O>
void probe_polygon(lane& ln) {
    constexpr int ng = 16;
    int32_t best[ng];
    double top[ng];
    for (int g = 0; g < ng; ++g) best[g] = -1, top[g] = 1.0;
    const int pm = std::max(ln.poly_sectors, 1);
    for (int32_t i = 0; i < ln.npend; ++i) {
        int m = 0;
        const double g = polygon_gauge(ln, ln.pend[i].x, ln.pend[i].y, &m);
        const int b = m * ng / pm;
        const bool gt = g > top[b];
        top[b] = gt ? g : top[b];
        best[b] = gt ? i : best[b];
    }
    std::sort(best, best + ng, [](int32_t p, int32_t q) { return p > q; });
    for (int g = 0; g < ng; ++g) {
        const int32_t i = best[g];
        if (i < 0 || (g > 0 && i == best[g - 1])) continue;
        evaluate<O>(ln, ln.pend[i].x, ln.pend[i].y);
        ln.pend[i] = ln.pend[--ln.npend];
    }
}

// Many wait: rounds of raising L with the samples farthest past it and
// testing the rest again with the new ellipse and polygon, while that drops
// a good part.
template <class O>
void reduce(lane& ln, int32_t target) {
    for (int round = 0; round < 8 && ln.npend > target; ++round) {
        const int32_t before = ln.npend;
        if (ln.has_poly)
            probe_polygon<O>(ln);
        else
            probe_dirs<O>(ln, 16);
        build_ellipse<O>(ln);
        renew_polygon<O>(ln, ln.fine_sectors);
        if (ln.npend > before - before / 8) break;
    }
}

// When lagging new samples wait.  The one farthest out is evaluated, which
// raises L, and the ellipse of the stream is rebuilt.  The rest wait: in a
// motion that grows, most samples lie beyond everything before them and are
// dropped only by later, larger ones.  So the waiting samples are tested
// again by the ellipse of the time only when their number has doubled since
// the last such test: each is tested a few times at most.  A full wait is
// reduced (the polygon, tighter, then tests it); it stays below pending_cap.
// The ellipse is rebuilt only when some of them lie well outside it: a
// sample just outside would hardly move it.
constexpr int32_t polygon_first = 1024;
constexpr double ellipse_stale = 1.25;
template <class O>
[[gnu::noinline]] void digest(lane& ln) {
    if (probe<O>(ln, ln.seen) > ellipse_stale) build_ellipse<O>(ln);
    if (ln.npend >= 2 * ln.poly_pend + polygon_first) {
        ellipse_filter<O>(ln, 0);
        ln.poly_pend = ln.npend;
    }
    if (ln.npend > vrotd::pending_cap) {
        reduce<O>(ln, vrotd::pending_cap / 4);
        if (ln.npend > vrotd::pending_cap / 2) {
            // The motion is one-dimensional, or nearly: nothing drops much.
            evaluate_all<O>(ln);
            build_ellipse<O>(ln);
            ln.poly_pend = 0;
        }
    }
    ln.seen = ln.npend;
    ln.far = -1;
    ln.far_q = -1.0;
}

// After the last sample: the polygon of the final L, rounds of raising L
// while many still wait, then every survivor is evaluated.
template <class O>
[[gnu::noinline]] void finish(lane& ln) {
    if (ln.npend >= polygon_min) {
        build_ellipse<O>(ln);
        ellipse_filter<O>(ln, 0);
    }
    if (ln.npend >= polygon_min) {
        renew_polygon<O>(ln, ln.fine_sectors);
        reduce<O>(ln, 4 * polygon_min);
    }
    evaluate_all<O>(ln);
    ln.seen = 0;
    ln.far = -1;
    ln.far_q = -1.0;
}

// A sample the ellipse test kept (q its value there) waits.
inline void note(lane& ln, double x, double y, double q) {
    const bool gt = q > ln.far_q;
    ln.far_q = gt ? q : ln.far_q;
    ln.far = gt ? ln.npend : ln.far;
    ln.pend[ln.npend++] = point{x, y};
}

// Whether every sample (x, y) with |x| <= X1 and |y| <= X2 has
// v_k(x, y) <= L_k at every angle: rounding to nearest is monotone and
// symmetric, so |fl(c x)| = fl(|c| |x|) <= fl(|c| X1), the same for s y,
// and |fl(a + b)| <= fl(|a| + |b|); hence
//     v_k(x, y) <= fl(fl(|c_k| X1) + fl(|s_k| X2)),
// with no margin to add.  A NaN bound proves nothing.
template <class O>
bool box_inside(const lane& ln, double X1, double X2) {
    constexpr int W = O::W;
    const auto vx = O::set1d(X1), vy = O::set1d(X2);
    int out = 0;
    int32_t k = 0;
    for (; k + W <= ln.na; k += W) {
        const auto b = O::add(O::mul(O::absd(O::loadud(ln.c + k)), vx), O::mul(O::absd(O::loadud(ln.s + k)), vy));
        out |= O::mask_bits(O::not_le(b, O::loadud(ln.L + k)));
    }
    for (; k < ln.na; ++k) out |= !(std::fabs(ln.c[k]) * X1 + std::fabs(ln.s[k]) * X2 <= ln.L[k]);
    return out == 0;
}

// The responses of V * O::W periods to both components, per lane and step
// as vela() writes them:
//   x' = x a11 + v a12 + a_old b11 + a_new b12     (left to right)
//   v' = x a21 + v a22 + a_old b21 + a_new b22
//
// Why not every pair through the ellipse test as it is made: a real motion
// grows for much of its record (the long periods through nearly all of
// it), and while L_k grows a pair tested in time order is seldom proved
// against a small L: a third of the blocks of a real record fail so, when
// against the final L_k under 5 % would.  So a segment of the record is
// stepped first with no test at all, keeping per block of block_steps steps
// and lane the state before it and bounds X1, X2 of |x1'| and |x2'| (the
// lane-wise unsigned maximum of the 32-bit halves of their bit patterns,
// as the spectrum kernels bound their peaks, kernels/batch_simd.h): two
// integer operations a step.  Every |x1'| of the block, read as a 64-bit
// pattern, is at most the pattern (H:L) of those maxima, and non-negative
// doubles order as their patterns (NaN above infinity), so every pair of
// a block lies in the box |x| <= X1, |y| <= X2, or X1 or X2 is NaN.
// Then, per lane:
//   1. the blocks of the largest X1, X2 and X1 + X2 (the seeds) are
//      stepped again from their state (the same operations on the same
//      numbers: the same pairs), their pairs pass the ellipse test of the
//      time and wait; of those, the farthest at 16 grid angles are
//      evaluated, which brings L_k near its final value at once, and the
//      ellipse of that L tests the rest;
//   2. each other block's box is tested: by the ellipse (the box is the
//      convex hull of its corners (+-X1, +-X2) and the ellipse is convex
//      and symmetric, so when the ellipse test drops (X1, X2) and (X1, -X2)
//      it drops every pair of the block), else by box_inside against L;
//   3. the blocks neither proves are stepped again, in time order, and
//      their pairs go through the ellipse test; what it keeps waits, as it
//      always did.
// The segments are of equal numbers of blocks, at most segment_blocks, so
// that their states and bounds fit the caller's work space whatever the
// length of the record; L and what waits carry from one to the next.
// A block is stepped again for a whole vector, which serves every lane of
// it that asks; each lane uses only what it asked for, so what a lane
// evaluates is its own affair whatever the width of the vectors.  A NaN or
// infinite bound fails both tests.
constexpr int32_t block = vrotd::block_steps;
template <class O, int V>
void run_group(const vbatch::detail::float_record& r1, const vbatch::detail::float_record& r2, const vela_coef* cf,
               int nlanes, lane* lanes, double* work) {
    const int32_t nn = r1.steps;
    using vd = typename O::vd;
    using vm = typename O::vm;
    using vi = typename O::vi;
    constexpr int W = O::W;
    constexpr int G = V * W;
    static_assert(G <= 64);
    // Array bounds as size_t: GCC warns of the sign of an int template
    // argument used as one.
    constexpr auto GS = static_cast<std::size_t>(G), VS = static_cast<std::size_t>(V);
    constexpr auto BS = static_cast<std::size_t>(block) * GS;
    constexpr int32_t nseg = vrotd::segment_blocks;
    alignas(64) double k11[GS], k12[GS], k21[GS], k22[GS], m11[GS], m12[GS], m21[GS], m22[GS];
    alignas(64) double e11[GS], e12[GS], e21[GS], e22[GS], thr[GS];
    alignas(64) double b1[BS], b2[BS], bq[BS];
    alignas(64) uint64_t kept_bits[GS];
    // Per block of the segment: the state before it (x1, v1, x2, v2) and
    // the bounds (X1, X2), each G doubles.
    double* const ck = work;
    double* const bnd = work + static_cast<std::size_t>(nseg) * 4 * GS;
    uint64_t need[nseg];  // per block, the lanes that want it stepped again
    const uint64_t used = nlanes >= 64 ? ~uint64_t{0} : (uint64_t{1} << nlanes) - 1;
    auto load_ellipses = [&]() {
        for (int l = 0; l < G; ++l) {
            if (l < nlanes) {
                const lane& ln = lanes[l];
                e11[l] = ln.e11, e12[l] = ln.e12, e21[l] = ln.e21, e22[l] = ln.e22, thr[l] = ln.thr;
            } else {
                // Lanes past nlanes repeat the last period and drop every sample.
                e11[l] = e12[l] = e21[l] = e22[l] = 0.0;
                thr[l] = INFINITY;
            }
        }
    };
    for (int l = 0; l < G; ++l) {
        const vela_coef& q = cf[l < nlanes ? l : nlanes - 1];
        k11[l] = q.a11, k12[l] = q.a12, k21[l] = q.a21, k22[l] = q.a22;
        m11[l] = q.b11, m12[l] = q.b12, m21[l] = q.b21, m22[l] = q.b22;
    }
    // One step of vector j (offset o) on both components.
    auto step = [&](int o, vd& x1, vd& v1, vd& x2, vd& v2, vd ao1, vd an1, vd ao2, vd an2) {
        const vd xn1 = O::add(O::add(O::add(O::mul(x1, O::loadd(k11 + o)), O::mul(v1, O::loadd(k12 + o))),
                                     O::mul(ao1, O::loadd(m11 + o))),
                              O::mul(an1, O::loadd(m12 + o)));
        const vd vn1 = O::add(O::add(O::add(O::mul(x1, O::loadd(k21 + o)), O::mul(v1, O::loadd(k22 + o))),
                                     O::mul(ao1, O::loadd(m21 + o))),
                              O::mul(an1, O::loadd(m22 + o)));
        const vd xn2 = O::add(O::add(O::add(O::mul(x2, O::loadd(k11 + o)), O::mul(v2, O::loadd(k12 + o))),
                                     O::mul(ao2, O::loadd(m11 + o))),
                              O::mul(an2, O::loadd(m12 + o)));
        const vd vn2 = O::add(O::add(O::add(O::mul(x2, O::loadd(k21 + o)), O::mul(v2, O::loadd(k22 + o))),
                                     O::mul(ao2, O::loadd(m21 + o))),
                              O::mul(an2, O::loadd(m22 + o)));
        x1 = xn1, v1 = vn1, x2 = xn2, v2 = vn2;
    };
    double made1[block], made2[block];  // samples b0 .. b0 + len - 1 on sub-steps
    // a1[r], a2[r]: sample b0 + r.
    auto samples = [&](int32_t b0, int32_t len, const double*& a1, const double*& a2) {
        if (r1.k == 1) {
            a1 = r1.aa + b0;
            a2 = r2.aa + b0;
        } else {
            fine_samples(r1, b0, b0 + len, made1);
            fine_samples(r2, b0, b0 + len, made2);
            a1 = made1;
            a2 = made2;
        }
    };
    auto sample = [](const vbatch::detail::float_record& r, int32_t t) { return r.k == 1 ? r.aa[t] : fine_sample(r, t); };

    // Steps block b (from b0) of the segment again for the vectors that
    // some lane of want asks for, each pair through the ellipse test of its
    // lane at this moment; the pairs it keeps wait in the lanes of want.
    auto visit = [&](int32_t s0, int32_t b, uint64_t want, bool seed) {
        const int32_t b0 = s0 + b * block;
        const int32_t len = std::min(block, nn - b0);
        const double* a1;
        const double* a2;
        samples(b0, len, a1, a2);
        const vd ao1_0 = O::set1d(sample(r1, b0 - 1)), ao2_0 = O::set1d(sample(r2, b0 - 1));
        load_ellipses();
        const double* const c = ck + static_cast<std::size_t>(b) * 4 * GS;
        for (int j = 0; j < V; ++j) {
            const int o = j * W;
            const uint64_t mine = want >> o & ((uint64_t{1} << W) - 1);
            if (mine == 0) continue;
            vd x1 = O::loadd(c + o), v1 = O::loadd(c + GS + o), x2 = O::loadd(c + 2 * GS + o),
               v2 = O::loadd(c + 3 * GS + o);
            vd ao1 = ao1_0, ao2 = ao2_0;
            for (int32_t r = 0; r < len; ++r) {
                const vd an1 = O::set1d(a1[r]), an2 = O::set1d(a2[r]);
                step(o, x1, v1, x2, v2, ao1, an1, ao2, an2);
                O::stored(b1 + r * G + o, x1);
                O::stored(b2 + r * G + o, x2);
                ao1 = an1;
                ao2 = an2;
            }
            const vd f11 = O::loadd(e11 + o), f12 = O::loadd(e12 + o), f21 = O::loadd(e21 + o), f22 = O::loadd(e22 + o);
            const vd t = O::loadd(thr + o);
            vi acc = O::zeroi();
            for (int32_t r = 0; r < len; ++r) {
                const std::size_t at = static_cast<std::size_t>(r) * GS + static_cast<std::size_t>(o);
                const vd xn1 = O::loadd(b1 + at), xn2 = O::loadd(b2 + at);
                const vd z1 = O::add(O::mul(f11, xn1), O::mul(f12, xn2));
                const vd z2 = O::add(O::mul(f21, xn1), O::mul(f22, xn2));
                const vd q = O::add(O::mul(z1, z1), O::mul(z2, z2));
                const vm kept = O::not_le(q, t);
                acc = O::shift_in(acc, kept);
                O::stored(bq + at, q);
            }
            O::storei(kept_bits + o, acc);
            for (uint64_t f = mine; f != 0; f &= f - 1) {
                const int l = o + std::countr_zero(f);
                // The step of block row r sits at bit len - 1 - r: the
                // highest bit is the earliest step.
                uint64_t bits = kept_bits[l];
                if (bits == 0) continue;
                lane& ln = lanes[l];
                while (bits != 0) {
                    const int p = 63 - std::countl_zero(bits);
                    bits &= ~(uint64_t{1} << p);
                    const int32_t r = len - 1 - p;
                    const std::size_t at = static_cast<std::size_t>(r) * GS + static_cast<std::size_t>(l);
                    note(ln, b1[at], b2[at], bq[at]);
                }
                // The seeds' samples wait undigested: the pass after them
                // looks at them all at once.
                if (!seed && ln.npend - ln.seen >= lagging) digest<O>(ln);
            }
        }
    };

    vd x1[VS], v1[VS], x2[VS], v2[VS];
    for (int j = 0; j < V; ++j) x1[j] = v1[j] = x2[j] = v2[j] = O::zerod();
    vd ao1 = O::set1d(nn > 0 ? r1.aa[0] : 0.0), ao2 = O::set1d(nn > 0 ? r2.aa[0] : 0.0);
    // Segments of equal numbers of blocks (the last may have fewer steps),
    // at most nseg: a short last segment would see few of its samples
    // dropped by its own first blocks.
    const int64_t nblocks = nn > 1 ? (int64_t{nn} - 1 + block - 1) / block : 0;
    const int64_t nsegs = (nblocks + nseg - 1) / nseg;
    const auto per_seg = static_cast<int32_t>(nsegs > 0 ? (nblocks + nsegs - 1) / nsegs : 0);
    for (int32_t s0 = 1; s0 < nn; s0 += per_seg * block) {
        const auto nb = static_cast<int32_t>(std::min<int64_t>(per_seg, (int64_t{nn} - s0 + block - 1) / block));
        // The segment, with no test.
        for (int32_t b = 0; b < nb; ++b) {
            const int32_t b0 = s0 + b * block;
            const int32_t len = std::min(block, nn - b0);
            const double* a1;
            const double* a2;
            samples(b0, len, a1, a2);
            double* const c = ck + static_cast<std::size_t>(b) * 4 * GS;
            vd bx1[VS], bx2[VS];
            for (int j = 0; j < V; ++j) {
                const int o = j * W;
                O::stored(c + o, x1[j]);
                O::stored(c + GS + o, v1[j]);
                O::stored(c + 2 * GS + o, x2[j]);
                O::stored(c + 3 * GS + o, v2[j]);
                bx1[j] = bx2[j] = O::zerod();
            }
            for (int32_t r = 0; r < len; ++r) {
                const vd an1 = O::set1d(a1[r]), an2 = O::set1d(a2[r]);
#pragma GCC unroll 4
                for (int j = 0; j < V; ++j) {
                    step(j * W, x1[j], v1[j], x2[j], v2[j], ao1, an1, ao2, an2);
                    bx1[j] = O::maxbits(O::absd(x1[j]), bx1[j]);
                    bx2[j] = O::maxbits(O::absd(x2[j]), bx2[j]);
                }
                ao1 = an1;
                ao2 = an2;
            }
            double* const bb = bnd + static_cast<std::size_t>(b) * 2 * GS;
            for (int j = 0; j < V; ++j) {
                O::stored(bb + j * W, bx1[j]);
                O::stored(bb + GS + j * W, bx2[j]);
            }
        }
        // 1. Per lane, the blocks of the largest X1, X2 and X1 + X2 (the
        // first of equals; NaN never wins).
        for (int32_t b = 0; b < nb; ++b) need[b] = 0;
        for (int l = 0; l < nlanes; ++l) {
            int32_t at[3] = {-1, -1, -1};
            double top[3] = {-1.0, -1.0, -1.0};
            for (int32_t b = 0; b < nb; ++b) {
                const double* const bb = bnd + static_cast<std::size_t>(b) * 2 * GS;
                const double X1 = bb[l], X2 = bb[GS + static_cast<std::size_t>(l)];
                const double v[3] = {X1, X2, X1 + X2};
                for (int d = 0; d < 3; ++d) {
                    const bool gt = v[d] > top[d];
                    top[d] = gt ? v[d] : top[d];
                    at[d] = gt ? b : at[d];
                }
            }
            for (int d = 0; d < 3; ++d)
                if (at[d] >= 0) need[at[d]] |= uint64_t{1} << l;
        }
        int32_t before[GS] = {};
        for (int l = 0; l < nlanes; ++l) before[l] = lanes[l].npend;
        for (int32_t b = 0; b < nb; ++b)
            if (need[b] != 0) visit(s0, b, need[b], true);
        // Of the seeds' samples, those farthest at 16 angles are evaluated,
        // and the new ellipse tests the rest; what it keeps waits to the
        // end, when L is final.
        for (int l = 0; l < nlanes; ++l) {
            lane& ln = lanes[l];
            probe_grid<O>(ln, before[l]);
            build_ellipse<O>(ln);
            ellipse_filter<O>(ln, before[l]);
            ln.seen = ln.npend;
            ln.far = -1;
            ln.far_q = -1.0;
        }
        // 2. The boxes, against the lanes' ellipses and L.
        load_ellipses();
        for (int32_t b = 0; b < nb; ++b) {
            const uint64_t done = need[b];
            const double* const bb = bnd + static_cast<std::size_t>(b) * 2 * GS;
            uint64_t fails = 0;
            for (int j = 0; j < V; ++j) {
                const int o = j * W;
                const vd X1 = O::loadd(bb + o), X2 = O::loadd(bb + GS + o);
                // The corners (X1, X2) and (X1, -X2): e12 (-X2) is
                // -(e12 X2) exactly, so z of the second is a difference.
                const vd p11 = O::mul(O::loadd(e11 + o), X1), p12 = O::mul(O::loadd(e12 + o), X2);
                const vd p21 = O::mul(O::loadd(e21 + o), X1), p22 = O::mul(O::loadd(e22 + o), X2);
                const vd za = O::add(p11, p12), zb = O::add(p21, p22);
                const vd zc = O::sub(p11, p12), zd = O::sub(p21, p22);
                const vd t = O::loadd(thr + o);
                const auto f = static_cast<unsigned>(O::mask_bits(O::not_le(O::add(O::mul(za, za), O::mul(zb, zb)), t)) |
                                                     O::mask_bits(O::not_le(O::add(O::mul(zc, zc), O::mul(zd, zd)), t)));
                fails |= static_cast<uint64_t>(f) << o;
            }
            fails &= used & ~done;
            for (uint64_t f = fails; f != 0; f &= f - 1) {
                const int l = std::countr_zero(f);
                if (box_inside<O>(lanes[l], bb[l], bb[GS + static_cast<std::size_t>(l)])) fails &= ~(uint64_t{1} << l);
            }
            need[b] = fails;
        }
        // 3. What neither proves, in time order.
        for (int32_t b = 0; b < nb; ++b)
            if (need[b] != 0) visit(s0, b, need[b], false);
    }
    for (int l = 0; l < nlanes; ++l) finish<O>(lanes[l]);
}

// One given series (sample 0 included).  Its samples are all at hand, so
// L starts from the samples reaching farthest in four directions (found
// O::W samples at a time); the series then goes through the ellipse test
// O::W samples at a time, and what passes it through the polygon of that L.
// What passes both waits, in rounds of reduce when the wait fills.  A
// velocity or a displacement drifts and grows through most of a record:
// without the start, nearly every sample would wait.
template <class O>
void run_series(lane& ln, const double* x, const double* y, int32_t nn) {
    using vd = typename O::vd;
    constexpr int W = O::W;
    // Along x, y, x + y and x - y: adds, no products.
    constexpr int nd = 4;
    alignas(64) double lane_off[static_cast<std::size_t>(W)];
    for (int l = 0; l < W; ++l) lane_off[l] = l;
    vd top[nd], at[nd];
    for (int d = 0; d < nd; ++d) top[d] = O::set1d(-1.0), at[d] = O::set1d(-1.0);
    vd idx = O::loadd(lane_off);
    const vd step = O::set1d(W);
    int32_t i = 0;
    for (; i + W <= nn; i += W) {
        const vd vx = O::loadud(x + i), vy = O::loadud(y + i);
        const vd v[nd] = {O::absd(vx), O::absd(vy), O::absd(O::add(vx, vy)), O::absd(O::sub(vx, vy))};
        for (int d = 0; d < nd; ++d) {
            const auto gt = O::gt_m(v[d], top[d]);
            top[d] = O::blend(gt, top[d], v[d]);
            at[d] = O::blend(gt, at[d], idx);
        }
        idx = O::add(idx, step);
    }
    alignas(64) double tv[static_cast<std::size_t>(W)], ta[static_cast<std::size_t>(W)];
    for (int d = 0; d < nd; ++d) {
        O::stored(tv, top[d]);
        O::stored(ta, at[d]);
        double best = -1.0;
        int32_t bi = -1;
        for (int l = 0; l < W; ++l)
            if (tv[l] > best) best = tv[l], bi = static_cast<int32_t>(ta[l]);
        for (int32_t t = i; t < nn; ++t) {
            const double v = d == 0 ? std::fabs(x[t]) : d == 1 ? std::fabs(y[t]) : d == 2 ? std::fabs(x[t] + y[t]) : std::fabs(x[t] - y[t]);
            if (v > best) best = v, bi = t;
        }
        if (bi >= 0) evaluate<O>(ln, x[bi], y[bi]);
    }
    // The smooth, long arcs of a drifting series lie close to its hull: a
    // fine polygon.
    ln.fine_sectors = poly_m;
    build_ellipse<O>(ln);
    build_polygon<O>(ln, ln.fine_sectors);

    auto keep = [&ln](double px, double py) {
        if (in_polygon(ln, px, py)) return;
        ln.pend[ln.npend++] = point{px, py};
        if (ln.npend >= vrotd::pending_cap) {
            reduce<O>(ln, vrotd::pending_cap / 4);
            if (ln.npend > vrotd::pending_cap / 2) evaluate_all<O>(ln);
        }
    };
    // A first look at every 16th sample, decided at once: of a smooth series
    // they reach nearly as far as all of them, so the full pass starts from
    // an L, an ellipse and a polygon close to the last ones.
    constexpr int32_t stride = 16;
    if (nn >= 64 * stride) {
        for (int32_t t = 0; t < nn; t += stride)
            if (!dropped(ln, x[t], y[t])) keep(x[t], y[t]);
        finish<O>(ln);
        build_ellipse<O>(ln);
        build_polygon<O>(ln, ln.fine_sectors);
    }
    i = 0;
    for (; i + W <= nn; i += W) {
        const vd vx = O::loadud(x + i), vy = O::loadud(y + i);
        const vd z1 = O::add(O::mul(O::set1d(ln.e11), vx), O::mul(O::set1d(ln.e12), vy));
        const vd z2 = O::add(O::mul(O::set1d(ln.e21), vx), O::mul(O::set1d(ln.e22), vy));
        unsigned bits = static_cast<unsigned>(O::mask_bits(O::not_le(O::add(O::mul(z1, z1), O::mul(z2, z2)), O::set1d(ln.thr))));
        while (bits != 0) {
            // A reduce may bring a new ellipse: the samples left of this
            // vector stay tested by the old one, which proves what it proved.
            const int l = std::countr_zero(bits);
            bits &= bits - 1;
            keep(x[i + l], y[i + l]);
        }
    }
    for (; i < nn; ++i)
        if (!dropped(ln, x[i], y[i])) keep(x[i], y[i]);
    finish<O>(ln);
}

}  // namespace

#endif
