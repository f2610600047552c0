// The measures of one record: one pass over the samples for everything but
// the spectrum intensities, which run the oscillators of vela_spectrum.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "engine/check.h"
#include "engine/ground.h"
#include "measures/internal.h"
#include "vela/engine.h"
#include "vela/measures.h"
#include "vela/periods.h"

namespace vmeasures {

using vengine::clear;
using vengine::fail;

namespace {

int32_t check_rule(int32_t rule, char* msg, std::size_t msglen) {
    if (rule != VELA_RULE_TRAPEZOID && rule != VELA_RULE_LINEAR)
        return fail(VELA_EINVAL, msg, msglen, "rule is %d: it must be 0 (trapezoid) or 1 (linear)", rule);
    return VELA_OK;
}

int32_t check_husid_rule(int32_t rule, char* msg, std::size_t msglen) {
    if (rule != VELA_HUSID_INTERP && rule != VELA_HUSID_INSIDE && rule != VELA_HUSID_NEAREST)
        return fail(VELA_EINVAL, msg, msglen,
                    "husid_rule is %d: it must be 0 (interpolate), 1 (inside) or 2 (nearest)", rule);
    return VELA_OK;
}

int32_t check_range(const char* name, double lo, double hi, char* msg, std::size_t msglen) {
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo > 0 && hi > lo))
        return fail(VELA_EINVAL, msg, msglen,
                    "%s_lo and %s_hi are %.17g and %.17g: periods must be finite with 0 < lo < hi", name, name, lo,
                    hi);
    return VELA_OK;
}

// Intervals of the trapezoid on [lo, hi] (measures.h); at most this many.
constexpr double most_intervals = 1e6;

double intervals(double lo, double hi, double step) { return std::ceil((hi - lo) / step - 1e-9); }

void grid(double lo, double hi, double step, std::vector<double>& t) {
    const auto n = static_cast<int32_t>(std::max(1.0, intervals(lo, hi, step)));
    t.resize(static_cast<std::size_t>(n) + 1);
    for (int32_t k = 0; k < n; ++k) t[static_cast<std::size_t>(k)] = lo + ((hi - lo) * k) / n;
    t[static_cast<std::size_t>(n)] = hi;
}

}  // namespace

int32_t resolve(const vela_measures_options* opt, settings& s, char* msg, std::size_t msglen) {
    if (opt == nullptr) vela_measures_defaults(&s.o);
    else s.o = *opt;
    const vela_measures_options& o = s.o;
    if (const int32_t st = check_rule(o.rule, msg, msglen); st != VELA_OK) return st;
    if (const int32_t st = check_husid_rule(o.husid_rule, msg, msglen); st != VELA_OK) return st;
    if (!(std::isfinite(o.cav5_threshold) && o.cav5_threshold >= 0))
        return fail(VELA_EINVAL, msg, msglen, "cav5_threshold is %.17g: it must be finite and >= 0 (cm/s^2)",
                    o.cav5_threshold);
    if (!(std::isfinite(o.cavstd_threshold) && o.cavstd_threshold >= 0))
        return fail(VELA_EINVAL, msg, msglen, "cavstd_threshold is %.17g: it must be finite and >= 0 (g)",
                    o.cavstd_threshold);
    if (!(std::isfinite(o.bracket_threshold) && o.bracket_threshold > 0))
        return fail(VELA_EINVAL, msg, msglen, "bracket_threshold is %.17g: it must be finite and > 0",
                    o.bracket_threshold);
    if (o.bracket_unit != VELA_UNIT_G && o.bracket_unit != VELA_UNIT_CM_S2)
        return fail(VELA_EINVAL, msg, msglen, "bracket_unit is %d: it must be 0 (cm/s^2) or 1 (g)", o.bracket_unit);
    if (o.bracket_rule != VELA_BRACKET_CROSSING && o.bracket_rule != VELA_BRACKET_SAMPLES)
        return fail(VELA_EINVAL, msg, msglen, "bracket_rule is %d: it must be 0 (crossing) or 1 (samples)",
                    o.bracket_rule);
    if (o.spectral != 0) {
        if (!(std::isfinite(o.si_damping) && o.si_damping >= 0 && o.si_damping < 1))
            return fail(VELA_EINVAL, msg, msglen, "si_damping is %.17g: a damping must be finite, >= 0 and < 1",
                        o.si_damping);
        if (!(std::isfinite(o.si_step) && o.si_step > 0))
            return fail(VELA_EINVAL, msg, msglen, "si_step is %.17g: it must be finite and > 0 (s)", o.si_step);
        if (const int32_t st = check_range("si", o.si_lo, o.si_hi, msg, msglen); st != VELA_OK) return st;
        if (const int32_t st = check_range("asi", o.asi_lo, o.asi_hi, msg, msglen); st != VELA_OK) return st;
        if (!(intervals(o.si_lo, o.si_hi, o.si_step) <= most_intervals &&
              intervals(o.asi_lo, o.asi_hi, o.si_step) <= most_intervals))
            return fail(VELA_EINVAL, msg, msglen, "si_step is %.17g: more than %.0f intervals on a range", o.si_step,
                        most_intervals);
        // substeps, interp and threads are vela_spectrum's to check.
    }
    if (o.percentiles != nullptr) {
        if (o.npct < 0) return fail(VELA_EINVAL, msg, msglen, "npct is %d: it must be >= 0", o.npct);
        for (int32_t k = 0; k < o.npct; ++k)
            if (!(o.percentiles[k] >= 0 && o.percentiles[k] <= 100))
                return fail(VELA_EINVAL, msg, msglen, "percentiles[%d] is %.17g: a percentile must be from 0 to 100",
                            k, o.percentiles[k]);
    }
    try {
        if (o.percentiles == nullptr) s.pct = {0.0, 50.0, 100.0};
        else s.pct.assign(o.percentiles, o.percentiles + o.npct);
    } catch (const std::exception&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the percentiles");
    }
    s.cav5 = o.cav5_threshold;
    s.cavstd = o.cavstd_threshold * VELA_G_CM_S2;
    s.bracket = o.bracket_unit == VELA_UNIT_G ? o.bracket_threshold * VELA_G_CM_S2 : o.bracket_threshold;
    return VELA_OK;
}

void make_grids(const vela_measures_options& o, si_grids& g) {
    std::vector<double> asi;
    grid(o.si_lo, o.si_hi, o.si_step, g.periods);
    grid(o.asi_lo, o.asi_hi, o.si_step, asi);
    g.si.resize(g.periods.size());
    for (std::size_t k = 0; k < g.si.size(); ++k) g.si[k] = k;
    // An ASI period the SI grid has (the same double) runs once.
    const std::size_t nsi = g.periods.size();
    g.asi.resize(asi.size());
    for (std::size_t k = 0; k < asi.size(); ++k) {
        const auto at = std::lower_bound(g.periods.begin(), g.periods.begin() + static_cast<std::ptrdiff_t>(nsi),
                                         asi[k]);
        if (at != g.periods.begin() + static_cast<std::ptrdiff_t>(nsi) && *at == asi[k]) {
            g.asi[k] = static_cast<std::size_t>(at - g.periods.begin());
        } else {
            g.asi[k] = g.periods.size();
            g.periods.push_back(asi[k]);
        }
    }
}

namespace {

// SI and ASI of one record (checked), NaN with spectral off.
int32_t intensities(const double* aa, int32_t nn, double dt, const vela_measures_options& o, double& si,
                    double& asi, char* msg, std::size_t msglen) {
    si = asi = nan;
    if (o.spectral == 0) return VELA_OK;
    si_grids g;
    std::vector<vela_point> pts;
    try {
        make_grids(o, g);
        pts.resize(g.periods.size());
    } catch (const std::exception&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the spectrum intensity grid");
    }
    vela_request rq{};
    rq.aa = aa;
    rq.nn = nn;
    rq.dt = dt;
    rq.periods = g.periods.data();
    rq.nper = static_cast<int32_t>(g.periods.size());
    rq.dampings = &o.si_damping;
    rq.ndamp = 1;
    rq.threads = o.threads;
    rq.substeps = o.substeps;
    rq.interp = o.interp;
    if (const int32_t st = vela_spectrum(&rq, pts.data(), msg, msglen); st != VELA_OK) return st;
    si = trapezoid(g, g.si, [&](std::size_t k) { return pts[k].psv; });
    asi = trapezoid(g, g.asi, [&](std::size_t k) { return pts[k].psa; });
    return VELA_OK;
}

}  // namespace

int32_t record(const double* aa, int32_t nn, double dt, const settings& s, double* out, char* msg,
               std::size_t msglen) {
    const int32_t rule = s.o.rule;
    std::unique_ptr<double[]> J;
    if (nn > 0) {
        J.reset(new (std::nothrow) double[static_cast<std::size_t>(nn)]);
        if (!J) return fail(VELA_ENOMEM, msg, msglen, "no memory for the Husid curve of %d samples", nn);
    }
    double si = nan, asi = nan;
    if (const int32_t st = intensities(aa, nn, dt, s.o, si, asi, msg, msglen); st != VELA_OK) return st;

    // The one pass: ground peaks, the sums of the integrals, the windows of
    // standardised CAV and the samples above the bracketing threshold.
    const double dt2 = dt * dt, eps = dt * 1e-6;
    double pga = 0.0, pgv = 0.0, pgd = 0.0, v = 0.0, d = 0.0;
    double sum_e = 0.0, sum_c = 0.0, sum_c5 = 0.0, sum_std = 0.0, wacc = 0.0, wpeak = 0.0, wcur = 0.0;
    double a0 = 0.0, m0 = 0.0, s0 = 0.0;
    int32_t f = -1, l = -1;
    for (int32_t i = 0; i < nn; ++i) {
        const double a1 = aa[i], m1 = std::fabs(a1), s1 = a1 * a1;
        const double w = window_of(i, dt, eps);
        if (i > 0) {
            vengine::ground_step(v, d, a0, a1, dt, dt2);
            sum_e += energy_term(rule, a0, a1, s0, s1);
            const double c = cav_term(rule, a0, a1, m0, m1, s0, s1);
            sum_c += c;
            wacc += c;
            sum_c5 += above_term(a0, a1, s.cav5);
            if (w != wcur) {
                if (wpeak >= s.cavstd) sum_std += wacc;
                wacc = wpeak = 0.0;
            }
        }
        wcur = w;
        J[static_cast<std::size_t>(i)] = sum_e;
        if (m1 > wpeak) wpeak = m1;
        if (m1 > pga) pga = m1;
        if (std::fabs(v) > pgv) pgv = std::fabs(v);
        if (std::fabs(d) > pgd) pgd = std::fabs(d);
        if (m1 >= s.bracket) {
            if (f < 0) f = i;
            l = i;
        }
        a0 = a1, m0 = m1, s0 = s1;
    }
    if (nn > 0 && wpeak >= s.cavstd) sum_std += wacc;

    out[VELA_M_PGA] = pga;
    out[VELA_M_PGV] = pgv;
    out[VELA_M_PGD] = pgd;
    out[VELA_M_IA] = arias_of(sum_e * energy_factor(rule, dt));
    const double* Jp = J.get();
    husid_entries([Jp](int32_t i) { return Jp[i]; }, nn, sum_e, dt, s.o.husid_rule, out);
    out[VELA_M_CAV] = sum_c * (dt / 2.0);
    out[VELA_M_CAV5] = sum_c5 * (dt / 2.0);
    out[VELA_M_CAVSTD] = sum_std * (dt / 2.0);
    out[VELA_M_DB] = bracketed([aa](int32_t i) { return aa[i]; }, nn, dt, s.bracket, s.o.bracket_rule, f, l);
    out[VELA_M_SI] = si;
    out[VELA_M_ASI] = asi;
    return VELA_OK;
}

}  // namespace vmeasures

// ---------------------------------------------------------------------------
// The C entry points.

namespace {

using namespace vmeasures;
using vengine::check_record;
using vengine::check_samples;
using vengine::clear;
using vengine::fail;

int32_t check_all(const double* aa, int32_t nn, double dt, char* msg, std::size_t msglen) {
    if (const int32_t st = check_record(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    return VELA_OK;
}

// The measures of a record with some options set: the single entry points
// go through the whole computation with the spectral part off, then take
// the entries they give.
int32_t some(const double* aa, int32_t nn, double dt, const vela_measures_options& o, double* row, char* msg,
             std::size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    settings s;
    if (const int32_t st = resolve(&o, s, msg, msglen); st != VELA_OK) return st;
    if (const int32_t st = check_samples(aa, nn, msg, msglen); st != VELA_OK) return st;
    try {
        if (const int32_t st = record(aa, nn, dt, s, row, msg, msglen); st != VELA_OK) return st;
    } catch (...) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the measures");
    }
    return VELA_OK;
}

// J_0 .. J_{nn-1} into J (when not null), the sums of record() by the same
// step terms; returns J_{nn-1} (0 when nn < 2).
double running_energy(const double* aa, int32_t nn, int32_t rule, double* J) {
    double sum = 0.0, a0 = 0.0, s0 = 0.0;
    for (int32_t i = 0; i < nn; ++i) {
        const double a1 = aa[i], s1 = a1 * a1;
        if (i > 0) sum += energy_term(rule, a0, a1, s0, s1);
        if (J != nullptr) J[i] = sum;
        a0 = a1, s0 = s1;
    }
    return sum;
}

vela_measures_options samples_only() {
    vela_measures_options o;
    vela_measures_defaults(&o);
    o.spectral = 0;
    return o;
}

// The entry points of one measure: measure m of the samples' row into *out
// ("NAME is null" where out is), the message cleared on success.
int32_t one_measure(const double* aa, int32_t nn, double dt, const vela_measures_options& o, int m, double* out,
                    const char* name, char* msg, std::size_t msglen) {
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "%s is null", name);
    double row[VELA_MEASURE_COUNT];
    if (const int32_t st = some(aa, nn, dt, o, row, msg, msglen); st != VELA_OK) return st;
    *out = row[m];
    clear(msg, msglen);
    return VELA_OK;
}

}  // namespace

extern "C" int32_t vela_measures(const double* aa, int32_t nn, double dt, const vela_measures_options* opt,
                                 double* out, char* msg, size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    settings s;
    if (const int32_t st = resolve(opt, s, msg, msglen); st != VELA_OK) return st;
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "out is null");
    if (const int32_t st = check_samples(aa, nn, msg, msglen); st != VELA_OK) return st;
    double row[VELA_MEASURE_COUNT];
    try {
        if (const int32_t st = record(aa, nn, dt, s, row, msg, msglen); st != VELA_OK) return st;
    } catch (...) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the measures");
    }
    std::copy(row, row + VELA_MEASURE_COUNT, out);
    clear(msg, msglen);
    return VELA_OK;
}

namespace {

// The running integral of a^2 (unnormalised Husid curve) into J, its total
// into sum; the one allocation of the single-measure entry points.
int32_t husid_curve(const double* aa, int32_t nn, int32_t rule, std::vector<double>& J, double& sum, char* msg,
                    size_t msglen) {
    try {
        J.resize(static_cast<std::size_t>(nn));
    } catch (const std::exception&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the Husid curve of %d samples", nn);
    }
    sum = running_energy(aa, nn, rule, J.data());
    return VELA_OK;
}

}  // namespace

extern "C" int32_t vela_husid(const double* aa, int32_t nn, double dt, int32_t rule, double* hh, double* ia,
                              char* msg, size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    if (rule != VELA_RULE_TRAPEZOID && rule != VELA_RULE_LINEAR)
        return fail(VELA_EINVAL, msg, msglen, "rule is %d: it must be 0 (trapezoid) or 1 (linear)", rule);
    if (ia == nullptr) return fail(VELA_EINVAL, msg, msglen, "ia is null");
    if (const int32_t st = check_samples(aa, nn, msg, msglen); st != VELA_OK) return st;
    const double sum = running_energy(aa, nn, rule, hh);
    if (hh != nullptr)
        for (int32_t i = 0; i < nn; ++i) hh[i] = sum > 0 ? hh[i] / sum : 0.0;
    *ia = arias_of(sum * energy_factor(rule, dt));
    clear(msg, msglen);
    return VELA_OK;
}

extern "C" int32_t vela_husid_times(const double* aa, int32_t nn, double dt, int32_t rule, int32_t husid_rule,
                                    const double* pcts, int32_t np, double* times, char* msg, size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    vela_measures_options o = samples_only();
    o.rule = rule;
    o.husid_rule = husid_rule;
    settings s;
    if (const int32_t st = resolve(&o, s, msg, msglen); st != VELA_OK) return st;
    if (np < 1) return fail(VELA_EINVAL, msg, msglen, "np is %d: at least one percentage is needed", np);
    if (pcts == nullptr) return fail(VELA_EINVAL, msg, msglen, "pcts is null");
    for (int32_t k = 0; k < np; ++k)
        if (!(pcts[k] >= 0 && pcts[k] <= 100))
            return fail(VELA_EINVAL, msg, msglen, "pcts[%d] is %.17g: a percentage must be from 0 to 100", k, pcts[k]);
    if (times == nullptr) return fail(VELA_EINVAL, msg, msglen, "times is null");
    if (const int32_t st = check_samples(aa, nn, msg, msglen); st != VELA_OK) return st;
    std::vector<double> J;
    double sum = 0.0;
    if (const int32_t st = husid_curve(aa, nn, rule, J, sum, msg, msglen); st != VELA_OK) return st;
    const double* Jp = J.data();
    for (int32_t k = 0; k < np; ++k)
        times[k] = husid_time([Jp](int32_t i) { return Jp[i]; }, nn, sum, dt, husid_rule, pcts[k] / 100.0);
    clear(msg, msglen);
    return VELA_OK;
}

extern "C" int32_t vela_significant_duration(const double* aa, int32_t nn, double dt, int32_t rule,
                                             int32_t husid_rule, double p1, double p2, double* d, char* msg,
                                             size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    vela_measures_options o = samples_only();
    o.rule = rule;
    o.husid_rule = husid_rule;
    settings s;
    if (const int32_t st = resolve(&o, s, msg, msglen); st != VELA_OK) return st;
    if (!(p1 >= 0 && p1 < p2 && p2 <= 100))
        return fail(VELA_EINVAL, msg, msglen, "p1 and p2 are %.17g and %.17g: they must satisfy 0 <= p1 < p2 <= 100",
                    p1, p2);
    if (d == nullptr) return fail(VELA_EINVAL, msg, msglen, "d is null");
    if (const int32_t st = check_samples(aa, nn, msg, msglen); st != VELA_OK) return st;
    std::vector<double> J;
    double sum = 0.0;
    if (const int32_t st = husid_curve(aa, nn, rule, J, sum, msg, msglen); st != VELA_OK) return st;
    const double* Jp = J.data();
    *d = husid_duration([Jp](int32_t i) { return Jp[i]; }, nn, sum, dt, husid_rule, p1 / 100.0, p2 / 100.0);
    clear(msg, msglen);
    return VELA_OK;
}

extern "C" int32_t vela_cav(const double* aa, int32_t nn, double dt, int32_t rule, double* cav, char* msg,
                            size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    vela_measures_options o = samples_only();
    o.rule = rule;
    return one_measure(aa, nn, dt, o, VELA_M_CAV, cav, "cav", msg, msglen);
}

extern "C" int32_t vela_cav_above(const double* aa, int32_t nn, double dt, double threshold, double* cav,
                                  char* msg, size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    vela_measures_options o = samples_only();
    if (!(std::isfinite(threshold) && threshold >= 0))
        return fail(VELA_EINVAL, msg, msglen, "threshold is %.17g: it must be finite and >= 0 (cm/s^2)", threshold);
    o.cav5_threshold = threshold;
    return one_measure(aa, nn, dt, o, VELA_M_CAV5, cav, "cav", msg, msglen);
}

extern "C" int32_t vela_cav_std(const double* aa, int32_t nn, double dt, int32_t rule, double threshold_g,
                                double* cav, char* msg, size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    vela_measures_options o = samples_only();
    o.rule = rule;
    if (!(std::isfinite(threshold_g) && threshold_g >= 0))
        return fail(VELA_EINVAL, msg, msglen, "threshold_g is %.17g: it must be finite and >= 0 (g)", threshold_g);
    o.cavstd_threshold = threshold_g;
    return one_measure(aa, nn, dt, o, VELA_M_CAVSTD, cav, "cav", msg, msglen);
}

extern "C" int32_t vela_bracketed_duration(const double* aa, int32_t nn, double dt, double threshold,
                                           int32_t bracket_rule, double* d, char* msg, size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    vela_measures_options o = samples_only();
    if (!(std::isfinite(threshold) && threshold > 0))
        return fail(VELA_EINVAL, msg, msglen, "threshold is %.17g: it must be finite and > 0 (cm/s^2)", threshold);
    o.bracket_threshold = threshold;
    o.bracket_unit = VELA_UNIT_CM_S2;
    o.bracket_rule = bracket_rule;
    return one_measure(aa, nn, dt, o, VELA_M_DB, d, "d", msg, msglen);
}

extern "C" int32_t vela_spectrum_intensity(const double* aa, int32_t nn, double dt, const vela_measures_options* opt,
                                           double* si, double* asi, char* msg, size_t msglen) {
    if (const int32_t st = check_all(aa, nn, dt, msg, msglen); st != VELA_OK) return st;
    settings s;
    if (const int32_t st = resolve(opt, s, msg, msglen); st != VELA_OK) return st;
    if (s.o.spectral == 0) return fail(VELA_EINVAL, msg, msglen, "spectral is 0: nothing to compute");
    double a = vmeasures::nan, b = vmeasures::nan;
    try {
        if (const int32_t st = intensities(aa, nn, dt, s.o, a, b, msg, msglen); st != VELA_OK) return st;
    } catch (...) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the spectrum intensities");
    }
    if (si != nullptr) *si = a;
    if (asi != nullptr) *asi = b;
    clear(msg, msglen);
    return VELA_OK;
}
