// The rotd kernels, written once over an instruction-set wrapper O (see
// rotd_generic.cpp, rotd_avx2.cpp), V vectors of O::W lanes side by side.
// Included only by those files; everything here has internal linkage, so
// that no copy compiled for one instruction set stands in for another's.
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
// built (thr = -1): nothing is dropped, as in a one-dimensional motion
// (a2 = 0 or a2 = k a1), where none fits and every sample is evaluated.
//
// The polygon, for the samples the ellipse leaves (see build_polygon).
//
// The flow.  The samples that pass the ellipse test wait in the lane.  As
// soon as a few new ones wait, a digest tests them against the polygon and
// evaluates the extremes of what it leaves, which raises L and rebuilds
// the ellipse; the polygon is rebuilt when many wait.  At the end the
// polygon of the final L decides what still waits.
#ifndef VELA_ENGINE_ROTD_SIMD_H
#define VELA_ENGINE_ROTD_SIMD_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/rotd_internal.h"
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
constexpr int32_t polygon_min = 48;

// Evaluates p at every angle into L; true when some L_k rose.
template <class O>
bool evaluate(lane& ln, double x, double y) {
    constexpr int W = O::W;
    const double* const c = ln.c;
    const double* const s = ln.s;
    double* const L = ln.L;
    const auto vx = O::set1(x), vy = O::set1(y);
    int up = 0;
    int32_t k = 0;
    for (; k + W <= ln.na; k += W) {
        const auto v = O::abs(O::add(O::mul(O::loadu(c + k), vx), O::mul(O::loadu(s + k), vy)));
        const auto old = O::loadu(L + k);
        up |= O::gt(v, old);
        O::storeu(L + k, O::max(v, old));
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
    auto best = O::set1(INFINITY);
    int32_t k = 0;
    for (; k + W <= na; k += W) {
        typename O::vd a, b;
        f.vec(k, a, b);
        best = O::min(O::div(a, b), best);
    }
    alignas(64) double part[static_cast<std::size_t>(W)];
    O::store(part, best);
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
bool fit_shape(lane& ln) {
    const int32_t na = ln.na;
    const double* const L = ln.L;
    double lo = L[0], hi = L[0];
    for (int32_t k = 1; k < na; ++k) {
        lo = L[k] < lo ? L[k] : lo;
        hi = L[k] > hi ? L[k] : hi;
    }
    if (!(lo >= 0x1p-960 && hi <= 0x1p960 && hi <= lo * 0x1p20)) return false;
    const double ih = 1.0 / hi;
    double m4[4] = {0, 0, 0, 0}, a4[4] = {0, 0, 0, 0}, b4[4] = {0, 0, 0, 0};
    int32_t k = 0;
    for (; k + 4 <= na; k += 4)
        for (int j = 0; j < 4; ++j) {
            const double l = L[k + j] * ih;
            const double q = l * l;
            m4[j] += q;
            a4[j] += q * ln.c2[k + j];
            b4[j] += q * ln.s2[k + j];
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
    const double phi = 0.5 * std::atan2(bs, ac);
    ln.ax_c = std::cos(phi);
    ln.ax_s = std::sin(phi);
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
    if (!fit_shape(ln)) return;
    const int32_t na = ln.na;
    const double ih = 1.0 / ln.hs;
    // The largest r^2 of (2), in units of hs^2: the smallest
    // (L_k / hs)^2 / g_k^2.
    struct nd_fn {
        const double *L, *c, *s;
        double ih, cp, sp, s1, s2;
        void vec(int32_t k, vd& a, vd& b) const {
            const vd vc = O::loadu(c + k), vs = O::loadu(s + k);
            const vd ga = O::mul(O::set1(s1), O::add(O::mul(O::set1(cp), vc), O::mul(O::set1(sp), vs)));
            const vd gb = O::mul(O::set1(s2), O::sub(O::mul(O::set1(cp), vs), O::mul(O::set1(sp), vc)));
            const vd l = O::mul(O::loadu(L + k), O::set1(ih));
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
void ellipse_filter(lane& ln, int32_t from) {
    if (!(ln.thr >= 0.0)) return;
    int32_t w = from;
    for (int32_t i = from; i < ln.npend; ++i)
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

// The polygon.  Take M directions u_m in the upper half plane (exact
// doubles: the points (1 - d, 1 - |1 - d|) at the "diamond angles"
// d = 2m / M, so |u_x| + |u_y| = 1 and f_k(u_m) <= 1) and the vertices
// w_m = rho_m u_m, w_M = -w_0, with
//     rho_m = (1 - 2^-40) / max_k (|l_k(u_m)| + gam') / (L_k - eta),
// gam' = gam + 2^-45 >= gam f_k(u_m) + 2^-45: the computed |l_k(u_m)| carry
// errors below 4u, which 2^-45 covers, and so it does the rounding of
// w_m = rho_m u_m to doubles (below u f_k(w_m)); the quotient's own
// roundings are covered by the 2^-40.  So every vertex satisfies |l_k(w)| + gam f_k(w) + eta <= L_k
// for every k, and since |l_k| and f_k are seminorms, so does every
// p = lam w_m + mu w_m+1 with |lam| + |mu| <= 1: by (1) such a p has
// v_k(p) <= L_k at every angle and can be dropped.  A k with L_k <= eta
// makes rho_m = 0 wherever f_k(u_m) > 0 (and where f_k(u_m) = 0 the products
// are exact zeros, v_k = 0).  The computed (lam, mu) = N_m p, N_m the rounded
// inverse of [w_m w_m+1], differ from the exact coefficients by at most
// 6u cond(W_m) (|lam| + |mu|); with cond(W_m) <= 2^20 (else the sector keeps
// every sample) the bound |lam~| + |mu~| <= 1 - 2^-20 leaves that a
// thousand times over.  Which sector a sample is tried in changes only how
// often the test succeeds.
using vrotd::poly_m;

template <class O>
void build_polygon(lane& ln) {
    constexpr int W = O::W;
    using vd = typename O::vd;
    const double gp = gam + 0x1p-45;
    const int32_t na = ln.na;
    double* const inv = ln.scratch;
    for (int32_t k = 0; k < na; ++k) inv[k] = ln.L[k] > eta ? 1.0 / (ln.L[k] - eta) : INFINITY;
    double wx[poly_m + 1], wy[poly_m + 1];
    for (int m = 0; m < poly_m; ++m) {
        const double d = 2.0 * m / poly_m;
        const double ux = 1.0 - d, uy = 1.0 - std::fabs(1.0 - d);
        vd top = O::zero();
        const vd vux = O::set1(ux), vuy = O::set1(uy), vgp = O::set1(gp);
        int32_t k = 0;
        for (; k + W <= na; k += W) {
            const vd t = O::add(O::abs(O::add(O::mul(O::loadu(ln.c + k), vux), O::mul(O::loadu(ln.s + k), vuy))), vgp);
            top = O::max(O::mul(t, O::loadu(inv + k)), top);
        }
        alignas(64) double part[static_cast<std::size_t>(W)];
        O::store(part, top);
        double mx = 0.0;
        for (int l = 0; l < W; ++l) mx = part[l] > mx ? part[l] : mx;
        for (; k < na; ++k) {
            const double v = (std::fabs(ln.c[k] * ux + ln.s[k] * uy) + gp) * inv[k];
            mx = v > mx ? v : mx;
        }
        double rho = (1.0 - 0x1p-40) / mx;
        if (!(rho >= 0.0 && rho < INFINITY)) rho = 0.0;
        wx[m] = rho * ux;
        wy[m] = rho * uy;
    }
    wx[poly_m] = -wx[0];
    wy[poly_m] = -wy[0];
    for (int m = 0; m < poly_m; ++m) {
        const double ax = wx[m], ay = wy[m], bx = wx[m + 1], by = wy[m + 1];
        const double det = ax * by - bx * ay;
        const double frob = ax * ax + ay * ay + bx * bx + by * by;
        if (det > 0.0 && frob <= det * 0x1p20) {
            ln.n11[m] = by / det, ln.n12[m] = -bx / det;
            ln.n21[m] = -ay / det, ln.n22[m] = ax / det;
        } else {
            // NaN coefficients fail the test below: the sector keeps all.
            ln.n11[m] = ln.n12[m] = ln.n21[m] = ln.n22[m] = NAN;
        }
    }
    ln.has_poly = true;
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
    const int m = std::min(static_cast<int>(d * (poly_m / 2)), poly_m - 1);
    const double lam = ln.n11[m] * x + ln.n12[m] * y, mu = ln.n21[m] * x + ln.n22[m] * y;
    return std::fabs(lam) + std::fabs(mu) <= 1.0 - 0x1p-20;
}

// Keeps of pend[from ..] only what the polygon does not cover.
void polygon_filter(lane& ln, int32_t from) {
    int32_t w = from;
    for (int32_t i = from; i < ln.npend; ++i)
        if (!in_polygon(ln, ln.pend[i].x, ln.pend[i].y)) ln.pend[w++] = ln.pend[i];
    ln.npend = w;
}

// A new polygon from the current L, and everything waiting tested by the
// ellipse (cheaper) and then by it.
template <class O>
void renew_polygon(lane& ln) {
    ellipse_filter(ln, 0);
    build_polygon<O>(ln);
    polygon_filter(ln, 0);
    ln.poly_pend = ln.npend;
}

template <class O>
void evaluate_all(lane& ln) {
    for (int32_t i = 0; i < ln.npend; ++i) evaluate<O>(ln, ln.pend[i].x, ln.pend[i].y);
    ln.npend = 0;
}

// When lagging new samples wait.  The one farthest out is evaluated, which
// raises L; the ellipse of the stream is rebuilt and tests them again.  The rest wait: in a
// motion that grows, most samples lie beyond everything before them and are
// dropped only by later, larger ones.  So the waiting samples are tested
// again, by a polygon of the L of the time (much tighter than the ellipse),
// only when their number has doubled since the last such test: each is
// tested a few times at most.  The wait stays below pending_cap.
// The ellipse is rebuilt only when some of them lie well outside it: a
// sample just outside would hardly move it.
constexpr int32_t polygon_first = 1024;
constexpr double ellipse_stale = 1.25;
template <class O>
[[gnu::noinline]] void digest(lane& ln) {
    if (probe<O>(ln, ln.seen) > ellipse_stale) {
        build_ellipse<O>(ln);
        ellipse_filter(ln, ln.seen);
    }
    if (ln.npend >= 2 * ln.poly_pend + polygon_first) renew_polygon<O>(ln);
    if (ln.npend > vrotd::pending_cap) {
        // The motion is one-dimensional, or nearly: nothing drops much.
        evaluate_all<O>(ln);
        build_ellipse<O>(ln);
        ln.poly_pend = 0;
    }
    ln.seen = ln.npend;
    ln.far = -1;
    ln.far_q = -1.0;
}

// After the last sample: the polygon of the final L, a few rounds of
// probing while many still wait, then every survivor is evaluated.
template <class O>
[[gnu::noinline]] void finish(lane& ln) {
    if (ln.npend >= polygon_min) {
        renew_polygon<O>(ln);
        for (int round = 0; round < 1 && ln.npend >= polygon_min; ++round) {
            if (probe<O>(ln, 0) == 0.0) break;
            renew_polygon<O>(ln);
        }
    }
    evaluate_all<O>(ln);
    ln.seen = 0;
    ln.far = -1;
    ln.far_q = -1.0;
}

// A sample the ellipse test kept (q its value there); true when a digest
// ran (a new ellipse).
template <class O>
inline bool wait(lane& ln, double x, double y, double q) {
    const bool gt = q > ln.far_q;
    ln.far_q = gt ? q : ln.far_q;
    ln.far = gt ? ln.npend : ln.far;
    ln.pend[ln.npend++] = point{x, y};
    if (ln.npend - ln.seen < lagging) return false;
    digest<O>(ln);
    return true;
}

// The responses of V * O::W periods to both components, per lane and step
// as vela() writes them:
//   x' = x a11 + v a12 + a_old b11 + a_new b12     (left to right)
//   v' = x a21 + v a22 + a_old b21 + a_new b22
// each followed by the ellipse test of the pair (x1', x2').  The ellipses
// are read from memory at every step, so that a digest's new one applies
// from the next step on.
template <class O, int V>
void run_group(const double* a1, const double* a2, int32_t nn, const vela_coef* cf, int nlanes, lane* lanes) {
    using vd = typename O::vd;
    using vm = typename O::vm;
    constexpr int W = O::W;
    constexpr int G = V * W;
    // Array bounds as size_t: GCC warns of the sign of an int template
    // argument used as one.
    constexpr auto GS = static_cast<std::size_t>(G), VS = static_cast<std::size_t>(V);
    static_assert(G <= 32, "the kept lanes of a step are the bits of an unsigned");
    alignas(64) double k11[GS], k12[GS], k21[GS], k22[GS], m11[GS], m12[GS], m21[GS], m22[GS];
    alignas(64) double e11[GS], e12[GS], e21[GS], e22[GS], thr[GS];
    alignas(64) double t1[GS], t2[GS], t3[GS];
    // The bits of the lanes that hold a period.
    const unsigned real = nlanes >= 32 ? ~0u : (1u << nlanes) - 1u;
    auto load_ellipse = [&](int l) {
        if (l < nlanes) {
            const lane& ln = lanes[l];
            e11[l] = ln.e11, e12[l] = ln.e12, e21[l] = ln.e21, e22[l] = ln.e22, thr[l] = ln.thr;
        } else {
            // Lanes past nlanes repeat the last period and drop every sample.
            e11[l] = e12[l] = e21[l] = e22[l] = 0.0;
            thr[l] = INFINITY;
        }
    };
    for (int l = 0; l < G; ++l) {
        const vela_coef& q = cf[l < nlanes ? l : nlanes - 1];
        k11[l] = q.a11, k12[l] = q.a12, k21[l] = q.a21, k22[l] = q.a22;
        m11[l] = q.b11, m12[l] = q.b12, m21[l] = q.b21, m22[l] = q.b22;
        load_ellipse(l);
    }

    vd x1[VS], v1[VS], x2[VS], v2[VS], p1[VS], p2[VS], pq[VS];
    vm kept[VS];
    for (int j = 0; j < V; ++j) x1[j] = v1[j] = x2[j] = v2[j] = O::zero();
    vd ao1 = O::set1(nn > 0 ? a1[0] : 0.0), ao2 = O::set1(nn > 0 ? a2[0] : 0.0);
    for (int32_t ii = 1; ii < nn; ++ii) {
        const vd an1 = O::set1(a1[ii]), an2 = O::set1(a2[ii]);
#pragma GCC unroll 4
        for (int j = 0; j < V; ++j) {
            const int o = j * W;
            const vd xn1 = O::add(O::add(O::add(O::mul(x1[j], O::load(k11 + o)), O::mul(v1[j], O::load(k12 + o))),
                                         O::mul(ao1, O::load(m11 + o))),
                                  O::mul(an1, O::load(m12 + o)));
            const vd vn1 = O::add(O::add(O::add(O::mul(x1[j], O::load(k21 + o)), O::mul(v1[j], O::load(k22 + o))),
                                         O::mul(ao1, O::load(m21 + o))),
                                  O::mul(an1, O::load(m22 + o)));
            const vd xn2 = O::add(O::add(O::add(O::mul(x2[j], O::load(k11 + o)), O::mul(v2[j], O::load(k12 + o))),
                                         O::mul(ao2, O::load(m11 + o))),
                                  O::mul(an2, O::load(m12 + o)));
            const vd vn2 = O::add(O::add(O::add(O::mul(x2[j], O::load(k21 + o)), O::mul(v2[j], O::load(k22 + o))),
                                         O::mul(ao2, O::load(m21 + o))),
                                  O::mul(an2, O::load(m22 + o)));
            const vd z1 = O::add(O::mul(O::load(e11 + o), xn1), O::mul(O::load(e12 + o), xn2));
            const vd z2 = O::add(O::mul(O::load(e21 + o), xn1), O::mul(O::load(e22 + o), xn2));
            pq[j] = O::add(O::mul(z1, z1), O::mul(z2, z2));
            kept[j] = O::keep(pq[j], O::load(thr + o));
            p1[j] = xn1;
            p2[j] = xn2;
            x1[j] = xn1;
            v1[j] = vn1;
            x2[j] = xn2;
            v2[j] = vn2;
        }
        // One branch per step for all vectors, rarely taken but for a motion
        // that grows; then one pass over the kept lanes' bits.
        vm any = kept[0];
        for (int j = 1; j < V; ++j) any = O::orm(any, kept[j]);
        if (O::bits(any) != 0) [[unlikely]] {
            unsigned bits = 0;
            for (int j = 0; j < V; ++j) {
                bits |= static_cast<unsigned>(O::bits(kept[j])) << (j * W);
                O::store(t1 + j * W, p1[j]);
                O::store(t2 + j * W, p2[j]);
                O::store(t3 + j * W, pq[j]);
            }
            bits &= real;
            while (bits != 0) {
                const int l = std::countr_zero(bits);
                bits &= bits - 1;
                if (wait<O>(lanes[l], t1[l], t2[l], t3[l])) load_ellipse(l);
            }
        }
        ao1 = an1;
        ao2 = an2;
    }
    for (int l = 0; l < nlanes; ++l) finish<O>(lanes[l]);
}

// One given series (sample 0 included), through the same tests.
template <class O>
void run_series(lane& ln, const double* x, const double* y, int32_t nn) {
    for (int32_t i = 0; i < nn; ++i) {
        const double q = ellipse_q(ln, x[i], y[i]);
        if (!(q <= ln.thr)) wait<O>(ln, x[i], y[i], q);
    }
    finish<O>(ln);
}

}  // namespace

#endif
