// What the measures of one record (measures.cpp), of a pair (pair.cpp) and
// the response histories (history.cpp) share: the resolved options, the
// step terms of each integral, and the Husid searches, written once so that
// the rotated record's measures are the single record's to the bit.
#ifndef VELA_MEASURES_INTERNAL_H
#define VELA_MEASURES_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "vela/measures.h"

namespace vmeasures {

constexpr double pi = 3.14159265358979323846;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The options checked, thresholds in cm/s^2.
struct settings {
    vela_measures_options o;
    double cav5;    // cm/s^2
    double cavstd;  // cm/s^2
    double bracket; // cm/s^2, > 0
    std::vector<double> pct;
};

// Checks the options (null: the defaults) into s; VELA_OK or VELA_EINVAL
// with the message.
int32_t resolve(const vela_measures_options* opt, settings& s, char* msg, std::size_t msglen);

// The step term of a^2 over i-1 -> i, before the common factor (dt / 2 for
// the trapezoid, dt / 3 for the linear record).
inline double energy_term(int32_t rule, double a0, double a1, double s0, double s1) noexcept {
    return rule == VELA_RULE_TRAPEZOID ? s0 + s1 : s0 + a0 * a1 + s1;
}

// The step term of |a|, before the factor dt / 2: the trapezoid, or the
// linear record split at a zero crossing.
inline double cav_term(int32_t rule, double a0, double a1, double m0, double m1, double s0, double s1) noexcept {
    if (rule == VELA_RULE_LINEAR && ((a0 < 0 && a1 > 0) || (a0 > 0 && a1 < 0))) return (s0 + s1) / (m0 + m1);
    return m0 + m1;
}

// The part of a linear step x0 -> x1 at or above c >= 0, integrated, before
// the factor dt / 2: the whole trapezoid when both ends are above, else the
// fraction of the step above, (hi - c) / (hi - lo), times hi + c.
inline double above_one_sign(double x0, double x1, double c) noexcept {
    const double hi = x0 < x1 ? x1 : x0;
    const double lo = x0 < x1 ? x0 : x1;
    if (lo >= c) return x0 + x1;
    if (hi >= c) return ((hi - c) / (hi - lo)) * (hi + c);
    return 0.0;
}

// The step term of CAV5: the positive and the negative part.
inline double above_term(double a0, double a1, double c) noexcept {
    return above_one_sign(a0, a1, c) + above_one_sign(-a0, -a1, c);
}

// The common factors, applied once to the sums.
inline double energy_factor(int32_t rule, double dt) noexcept {
    return rule == VELA_RULE_TRAPEZOID ? dt / 2.0 : dt / 3.0;
}
inline double arias_of(double integral) noexcept { return (integral / 10000.0) * (pi / (2.0 * 9.80665)); }

// The window of standardised CAV that sample i lies in (measures.h).
inline double window_of(int32_t i, double dt, double eps) noexcept {
    return std::floor(static_cast<double>(i) * dt + eps);
}

// Husid searches over J(0) .. J(nn-1), J non-decreasing, Jn = J(nn-1) > 0;
// H(i) = J(i) / Jn.
template <class F>
int32_t first_at_least(const F& J, int32_t nn, double Jn, double q) {
    int32_t lo = 0, hi = nn;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (J(mid) / Jn >= q) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

template <class F>
int32_t first_above(const F& J, int32_t nn, double Jn, double q) {
    int32_t lo = 0, hi = nn;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (J(mid) / Jn > q) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The sample nearest q, the earliest on a tie.
template <class F>
int32_t nearest(const F& J, int32_t nn, double Jn, double q) {
    const int32_t i = first_at_least(J, nn, Jn, q);
    if (i >= nn) return nn - 1;
    if (i == 0) return 0;
    const double h0 = J(i - 1) / Jn, h1 = J(i) / Jn;
    if (!(q - h0 <= h1 - q)) return i;
    int32_t m = i - 1;
    while (m > 0 && J(m - 1) / Jn == h0) --m;
    return m;
}

template <class F>
double husid_time(const F& J, int32_t nn, double Jn, double dt, int32_t rule, double q) {
    if (!(Jn > 0)) return nan;
    switch (rule) {
    case VELA_HUSID_INSIDE: {
        int32_t f = first_above(J, nn, Jn, q);
        if (f >= nn) f = nn - 1;
        return static_cast<double>(f) * dt;
    }
    case VELA_HUSID_NEAREST: return static_cast<double>(nearest(J, nn, Jn, q)) * dt;
    default: {
        const int32_t i = first_at_least(J, nn, Jn, q);
        if (i == 0) return 0.0;
        if (i >= nn) return static_cast<double>(nn - 1) * dt;
        const double h0 = J(i - 1) / Jn, h1 = J(i) / Jn;
        return static_cast<double>(i - 1) * dt + dt * ((q - h0) / (h1 - h0));
    }
    }
}

template <class F>
double husid_duration(const F& J, int32_t nn, double Jn, double dt, int32_t rule, double q1, double q2) {
    if (!(Jn > 0)) return nan;
    switch (rule) {
    case VELA_HUSID_INSIDE: {
        const int32_t f = first_above(J, nn, Jn, q1);
        const int32_t l = first_at_least(J, nn, Jn, q2) - 1;
        return f < nn && f <= l ? static_cast<double>(l - f) * dt : 0.0;
    }
    case VELA_HUSID_NEAREST:
        return static_cast<double>(nearest(J, nn, Jn, q2) - nearest(J, nn, Jn, q1)) * dt;
    default: return husid_time(J, nn, Jn, dt, rule, q2) - husid_time(J, nn, Jn, dt, rule, q1);
    }
}

// The Husid entries of the table (durations and times) from J.
template <class F>
void husid_entries(const F& J, int32_t nn, double Jn, double dt, int32_t rule, double* out) {
    out[VELA_M_D5_75] = husid_duration(J, nn, Jn, dt, rule, 5 / 100.0, 75 / 100.0);
    out[VELA_M_D5_95] = husid_duration(J, nn, Jn, dt, rule, 5 / 100.0, 95 / 100.0);
    out[VELA_M_D20_80] = husid_duration(J, nn, Jn, dt, rule, 20 / 100.0, 80 / 100.0);
    for (int j = 0; j < 19; ++j) out[VELA_M_T5 + j] = husid_time(J, nn, Jn, dt, rule, (5.0 * (j + 1)) / 100.0);
}

// The bracketed duration from the first and last sample at or above c
// (f < 0: none), the samples read through A(i).
template <class A>
double bracketed(const A& a, int32_t nn, double dt, double c, int32_t rule, int32_t f, int32_t l) {
    if (f < 0) return 0.0;
    if (rule == VELA_BRACKET_SAMPLES) return static_cast<double>(l - f) * dt;
    double t1 = 0.0;
    if (f > 0) {
        const double af = a(f), ap = a(f - 1);
        const double cs = af > 0 ? c : -c;
        t1 = static_cast<double>(f - 1) * dt + dt * ((cs - ap) / (af - ap));
    }
    double t2 = static_cast<double>(l) * dt;
    if (l < nn - 1) {
        const double al = a(l), an = a(l + 1);
        const double cs = al > 0 ? c : -c;
        t2 = t2 + dt * ((cs - al) / (an - al));
    }
    return t2 - t1;
}

// SI and ASI of the spectrum points on the grids: the period list (SI grid
// first, then the ASI periods it lacks) and where each grid's periods are.
struct si_grids {
    std::vector<double> periods;
    std::vector<std::size_t> si, asi;  // indices into periods
};
// Builds the grids (throws std::bad_alloc).
void make_grids(const vela_measures_options& o, si_grids& g);
// The trapezoid over one grid of f(index into periods).
template <class F>
double trapezoid(const si_grids& g, const std::vector<std::size_t>& at, const F& f) {
    double sum = 0.0;
    for (std::size_t k = 0; k + 1 < at.size(); ++k)
        sum += (g.periods[at[k + 1]] - g.periods[at[k]]) * (f(at[k]) + f(at[k + 1]));
    return sum / 2.0;
}

// The pass of a pair over its samples for every angle (pair_pass.h).
struct pass_input {
    const double *a1, *a2;
    int32_t nn;
    double dt;
    int32_t rule;
    double cav5, cavstd, bracket;  // cm/s^2
    const double *c, *s;           // the grid's cosines and sines
    int32_t na;
};
// Per angle, na doubles each, zeroed (f and l: -1) before the pass: the
// sums before their factor dt / 2, the peaks, and the first and last
// sample at or above the bracketing threshold (-1: none).  r0, m0, s0 and
// prev are the pass's own.
struct pass_state {
    double *r0, *m0, *s0, *prev, *cav, *cav5, *sstd, *wacc, *wpeak, *pga, *pgv, *pgd, *f, *l;
};
// The kernel for an instruction set: "scalar" (portable), "avx2",
// "avx512"; null when this build or CPU has none of that name.  nullptr
// as the name: the one vela_spectrum's kernel choice (VELA_KERNEL) names.
using pass_fn = void (*)(const pass_input&, pass_state&);
pass_fn pass_kernel(const char* isa);

// One record's measures into out (VELA_MEASURE_COUNT), checked arguments.
int32_t record(const double* aa, int32_t nn, double dt, const settings& s, double* out, char* msg,
               std::size_t msglen);

// A pair's (nn samples each, checked) into out, the layout of
// vela_measures_pair, its angles on the given pass kernel.
int32_t pair(const double* a1, const double* a2, int32_t nn, double dt, const settings& s, double* out,
             pass_fn kernel, char* msg, std::size_t msglen);

}  // namespace vmeasures

#endif
