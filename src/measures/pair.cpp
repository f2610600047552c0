// The measures of a pair: each component's, their geometric mean, and the
// percentiles over the rotation angles of vela_rotd of the rotated record's.
//
// The rotated record is never stored: one pass over the samples carries,
// for every angle at once, the running sums and peaks of the single
// record's pass (measures.cpp), with the step terms of internal.h, so each
// angle's CAV, CAV5, standardised CAV, bracketed duration and PGA are the
// single record's of r(theta) to the bit.  The Husid family comes from the
// identity of measures.h (three running sums for all angles), SI and ASI
// from vela_rotd's D(theta).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/rotd_internal.h"
#include "kernels/batch.h"
#include "measures/internal.h"
#include "vela/measures.h"
#include "vela/rotd.h"

namespace vmeasures {

namespace pass_generic {
void pass(const pass_input&, pass_state&);
}
#ifdef VELA_X86_KERNELS
namespace pass_avx2 {
void pass(const pass_input&, pass_state&);
}
namespace pass_avx512 {
void pass(const pass_input&, pass_state&);
}
#endif

pass_fn pass_kernel(const char* isa) {
    const std::string name = isa != nullptr ? isa : vbatch::kernel_name(vbatch::selected_kernel());
    if (name == "scalar") return pass_generic::pass;
#ifdef VELA_X86_KERNELS
    if (name == "avx2" && vbatch::kernel_runs("avx2")) return pass_avx2::pass;
    if (name == "avx512" && vbatch::kernel_runs("avx512")) return pass_avx512::pass;
#endif
    // A kernel of the spectra with no pass of its name: the portable one.
    return isa != nullptr ? nullptr : pass_generic::pass;
}

namespace {

using vengine::fail;

// The pass over the samples for every angle on the chosen kernel;
// vals[m * na + k] gets the measures of the table that it makes.
void rotated_pass(const double* a1, const double* a2, int32_t nn, double dt, const settings& s,
                  const std::vector<double>& c, const std::vector<double>& sn, std::vector<double>& vals,
                  pass_fn kernel) {
    const std::size_t na = c.size();
    std::vector<double> mem(14 * na, 0.0);
    double* p = mem.data();
    pass_state st{};
    for (double** a : {&st.r0, &st.m0, &st.s0, &st.prev, &st.cav, &st.cav5, &st.sstd, &st.wacc, &st.wpeak, &st.pga,
                       &st.pgv, &st.pgd, &st.f, &st.l})
        *a = p, p += na;
    std::fill(st.f, st.f + na, -1.0);
    std::fill(st.l, st.l + na, -1.0);
    const pass_input in{a1, a2, nn, dt, s.o.rule, s.cav5, s.cavstd, s.bracket, c.data(), sn.data(),
                        static_cast<int32_t>(na)};
    kernel(in, st);
    const auto at = [&](int m, std::size_t k) -> double& { return vals[static_cast<std::size_t>(m) * na + k]; };
    for (std::size_t k = 0; k < na; ++k) {
        if (nn > 0 && st.wpeak[k] >= s.cavstd) st.sstd[k] += st.wacc[k];
        at(VELA_M_PGA, k) = st.pga[k];
        at(VELA_M_PGV, k) = st.pgv[k];
        at(VELA_M_PGD, k) = st.pgd[k];
        at(VELA_M_CAV, k) = st.cav[k] * (dt / 2.0);
        at(VELA_M_CAV5, k) = st.cav5[k] * (dt / 2.0);
        at(VELA_M_CAVSTD, k) = st.sstd[k] * (dt / 2.0);
        const double ck = c[k], sk = sn[k];
        at(VELA_M_DB, k) = bracketed([=](int32_t i) { return ck * a1[i] + sk * a2[i]; }, nn, dt, s.bracket,
                                     s.o.bracket_rule, static_cast<int32_t>(st.f[k]), static_cast<int32_t>(st.l[k]));
    }
}

// The Husid family of every angle from the identity.
void rotated_husid(const double* a1, const double* a2, int32_t nn, double dt, const settings& s,
                   const std::vector<double>& c, const std::vector<double>& sn, std::vector<double>& vals) {
    const int32_t rule = s.o.rule;
    const auto un = static_cast<std::size_t>(nn);
    std::vector<double> j11(un), j22(un), j12(un);
    double e11 = 0.0, e22 = 0.0, e12 = 0.0;
    for (int32_t i = 0; i < nn; ++i) {
        const double x1 = a1[i], y1 = a2[i];
        if (i > 0) {
            const double x0 = a1[i - 1], y0 = a2[i - 1];
            e11 += energy_term(rule, x0, x1, x0 * x0, x1 * x1);
            e22 += energy_term(rule, y0, y1, y0 * y0, y1 * y1);
            e12 += rule == VELA_RULE_TRAPEZOID ? x0 * y0 + x1 * y1 : x0 * y0 + (x0 * y1 + y0 * x1) / 2.0 + x1 * y1;
        }
        const auto u = static_cast<std::size_t>(i);
        j11[u] = e11, j22[u] = e22, j12[u] = e12;
    }
    const double* p11 = j11.data();
    const double* p22 = j22.data();
    const double* p12 = j12.data();
    const std::size_t na = c.size();
    double row[VELA_MEASURE_COUNT];
    for (std::size_t k = 0; k < na; ++k) {
        const double cc = c[k] * c[k], ss = sn[k] * sn[k], cs2 = (c[k] + c[k]) * sn[k];
        const auto J = [=](int32_t i) { return cc * p11[i] + ss * p22[i] + cs2 * p12[i]; };
        const double Jn = nn > 0 ? J(nn - 1) : 0.0;
        row[VELA_M_IA] = Jn > 0 ? arias_of(Jn * energy_factor(rule, dt)) : 0.0;
        husid_entries(J, nn, Jn, dt, s.o.husid_rule, row);
        for (int m : {int{VELA_M_IA}, int{VELA_M_D5_75}, int{VELA_M_D5_95}, int{VELA_M_D20_80}})
            vals[static_cast<std::size_t>(m) * na + k] = row[m];
        for (int j = 0; j < 19; ++j) vals[static_cast<std::size_t>(VELA_M_T5 + j) * na + k] = row[VELA_M_T5 + j];
    }
}

// SI and ASI of every angle from vela_rotd's D(theta) on the grids.
int32_t rotated_intensities(const double* a1, const double* a2, int32_t nn, double dt, const settings& s,
                            std::size_t na, std::vector<double>& vals, char* msg, std::size_t msglen) {
    const auto set_nan = [&] {
        for (std::size_t k = 0; k < na; ++k) {
            vals[static_cast<std::size_t>(VELA_M_SI) * na + k] = nan;
            vals[static_cast<std::size_t>(VELA_M_ASI) * na + k] = nan;
        }
    };
    if (s.o.spectral == 0) {
        set_nan();
        return VELA_OK;
    }
    si_grids g;
    make_grids(s.o, g);
    const std::size_t np = g.periods.size();
    std::vector<vela_rotd_point> pts(np);
    std::vector<double> theta(np * na);
    vela_rotd_request rq{};
    rq.a1 = a1;
    rq.n1 = nn;
    rq.a2 = a2;
    rq.n2 = nn;
    rq.dt = dt;
    rq.periods = g.periods.data();
    rq.nper = static_cast<int32_t>(np);
    rq.dampings = &s.o.si_damping;
    rq.ndamp = 1;
    rq.angle_step = s.o.angle_step;
    rq.threads = s.o.threads;
    rq.substeps = s.o.substeps;
    rq.interp = s.o.interp;
    vela_rotd_result res{};
    res.points = pts.data();
    res.sd_theta = theta.data();
    if (const int32_t st = vela_rotd(&rq, &res, msg, msglen); st != VELA_OK) return st;
    for (std::size_t k = 0; k < na; ++k) {
        const auto psv = [&](std::size_t i) { return theta[i * na + k] * pts[i].ww; };
        vals[static_cast<std::size_t>(VELA_M_SI) * na + k] = trapezoid(g, g.si, psv);
        vals[static_cast<std::size_t>(VELA_M_ASI) * na + k] =
            trapezoid(g, g.asi, [&](std::size_t i) { return psv(i) * pts[i].ww; });
    }
    return VELA_OK;
}

}  // namespace

int32_t pair(const double* a1, const double* a2, int32_t nn, double dt, const settings& s, double* out,
             pass_fn kernel, char* msg, std::size_t msglen) {
    double h1[VELA_MEASURE_COUNT], h2[VELA_MEASURE_COUNT];
    if (const int32_t st = record(a1, nn, dt, s, h1, msg, msglen); st != VELA_OK) return st;
    if (const int32_t st = record(a2, nn, dt, s, h2, msg, msglen); st != VELA_OK) return st;
    int32_t na = 0;
    if (const int32_t st = vela_rotd_directions(s.o.angle_step, 0, &na, nullptr, nullptr, nullptr, msg, msglen);
        st != VELA_OK)
        return st;
    const auto una = static_cast<std::size_t>(na);
    std::vector<double> deg(una), c(una), sn(una), vals(una * VELA_MEASURE_COUNT), sorted(una);
    vela_rotd_directions(s.o.angle_step, na, &na, deg.data(), c.data(), sn.data(), nullptr, 0);
    if (const int32_t st = rotated_intensities(a1, a2, nn, dt, s, una, vals, msg, msglen); st != VELA_OK) return st;
    rotated_pass(a1, a2, nn, dt, s, c, sn, vals, kernel);
    rotated_husid(a1, a2, nn, dt, s, c, sn, vals);
    const std::size_t npct = s.pct.size(), ncol = 3 + npct;
    for (std::size_t m = 0; m < VELA_MEASURE_COUNT; ++m) {
        double* o = out + m * ncol;
        o[VELA_PAIR_H1] = h1[m];
        o[VELA_PAIR_H2] = h2[m];
        o[VELA_PAIR_GM] = std::sqrt(h1[m] * h2[m]);
        const double* v = vals.data() + m * una;
        const bool any_nan = std::any_of(v, v + una, [](double x) { return std::isnan(x); });
        std::copy(v, v + una, sorted.begin());
        if (!any_nan) std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k < npct; ++k)
            o[VELA_PAIR_ROTD + k] = any_nan ? nan : vrotd::percentile(sorted.data(), na, s.pct[k]);
    }
    return VELA_OK;
}

namespace {

int32_t check_component(const char* name, const double* a, int32_t n, char* msg, std::size_t msglen) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return fail(VELA_ENONFINITE, msg, msglen, "%s[%d] is %.17g: every sample must be finite", name, i, a[i]);
    return VELA_OK;
}

}  // namespace

}  // namespace vmeasures

extern "C" int32_t vela_measures_pair(const double* a1, int32_t n1, const double* a2, int32_t n2, double dt,
                                      const vela_measures_options* opt, double* out, int32_t* nn, char* msg,
                                      size_t msglen) {
    using namespace vmeasures;
    using vengine::fail;
    if (n1 < 0) return fail(VELA_EINVAL, msg, msglen, "n1 is %d: the number of samples must be >= 0", n1);
    if (a1 == nullptr && n1 > 0) return fail(VELA_EINVAL, msg, msglen, "a1 is null with n1 = %d samples", n1);
    if (n2 < 0) return fail(VELA_EINVAL, msg, msglen, "n2 is %d: the number of samples must be >= 0", n2);
    if (a2 == nullptr && n2 > 0) return fail(VELA_EINVAL, msg, msglen, "a2 is null with n2 = %d samples", n2);
    if (!(std::isfinite(dt) && dt > 0))
        return fail(VELA_EINVAL, msg, msglen, "dt is %.17g: the sample interval must be finite and > 0", dt);
    settings s;
    if (const int32_t st = resolve(opt, s, msg, msglen); st != VELA_OK) return st;
    int32_t na = 0;
    if (const int32_t st = vela_rotd_directions(s.o.angle_step, 0, &na, nullptr, nullptr, nullptr, msg, msglen);
        st != VELA_OK)
        return st;
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "out is null");
    const int32_t used = std::min(n1, n2);
    if (const int32_t st = check_component("a1", a1, used, msg, msglen); st != VELA_OK) return st;
    if (const int32_t st = check_component("a2", a2, used, msg, msglen); st != VELA_OK) return st;
    std::vector<double> row;
    try {
        row.resize(VELA_MEASURE_COUNT * (3 + s.pct.size()));
        if (const int32_t st = pair(a1, a2, used, dt, s, row.data(), pass_kernel(nullptr), msg, msglen); st != VELA_OK)
            return st;
    } catch (...) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the measures of the pair");
    }
    std::copy(row.begin(), row.end(), out);
    if (nn != nullptr) *nn = used;
    vengine::clear(msg, msglen);
    return VELA_OK;
}
