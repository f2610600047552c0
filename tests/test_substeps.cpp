// Sub-steps against their definition: a point on k sub-steps is vela() on
// the record interpolated as engine.h writes it, to the bit; a point with
// k = 1 is the point of sub-steps off; the k of the automatic rule at its
// edges; the peaks between samples against the closed-form response of
// records that are exactly linear over many samples; and the sinc record:
// its samples, its ends, and a band-limited signal whose continuous
// response it must follow better than straight lines do.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/sinc.h"
#include "engine/spectrum.h"
#include "kernels/batch.h"
#include "run_program.h"
#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

using vbatch::kernel;

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

::testing::AssertionResult same_bits(const std::string& what, double got, double want) {
    if (bits(got) == bits(want)) return ::testing::AssertionSuccess();
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: got %.17g (%a), want %.17g (%a)", what.c_str(), got, got, want, want);
    return ::testing::AssertionFailure() << buf;
}

// Every field, k included; false at the first point that differs.
bool same_point(const vela_point& got, const vela_point& want, const std::string& where) {
    const double g[] = {got.sd, got.sv, got.sa, got.psv, got.psa, got.t_sd, got.t_sv, got.t_sa};
    const double w[] = {want.sd, want.sv, want.sa, want.psv, want.psa, want.t_sd, want.t_sv, want.t_sa};
    const char* names[] = {"sd", "sv", "sa", "psv", "psa", "t_sd", "t_sv", "t_sa"};
    bool ok = true;
    for (int f = 0; f < 8; ++f) {
        const ::testing::AssertionResult r = same_bits(where + " " + names[f], g[f], w[f]);
        EXPECT_TRUE(r);
        ok = ok && r;
    }
    const int32_t gi[] = {got.i_sd, got.i_sv, got.i_sa, got.k};
    const int32_t wi[] = {want.i_sd, want.i_sv, want.i_sa, want.k};
    const char* inames[] = {"i_sd", "i_sv", "i_sa", "k"};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(gi[f], wi[f]) << where << " " << inames[f];
        ok = ok && gi[f] == wi[f];
    }
    return ok;
}

using record = vtest::series;

using vtest::linear_on;

// The point engine.h defines for a record already on the grid of dt / k.
vela_point point_on(double hh, double period, double dt, int32_t k, const std::vector<double>& ff) {
    const double ww = VELA_TWO_PI / period;
    const double h = k == 1 ? dt : dt / k;
    const vela_result r = vela(hh, ww, h, ff.data(), static_cast<int32_t>(ff.size()));
    auto t = [h](int32_t i) { return i < 0 ? -1.0 : i * h; };
    return {r.dd, r.vv, r.zz, r.pv, r.pv * ww, t(r.di), t(r.vi), t(r.zi), r.di, r.vi, r.zi, k};
}

std::vector<vela_point> run_engine(kernel kn, const vela_request& req) {
    std::vector<vela_point> out(static_cast<std::size_t>(req.nper) * static_cast<std::size_t>(req.ndamp));
    char msg[200] = "unset";
    const int32_t s = vengine::spectrum(kn, &req, out.data(), msg, sizeof msg);
    EXPECT_EQ(s, VELA_OK) << msg;
    EXPECT_STREQ(msg, "");
    return out;
}

vela_request request(const record& rec, const std::vector<double>& per, const std::vector<double>& hh,
                     int32_t threads, int32_t substeps, int32_t interp) {
    return {rec.aa.data(), static_cast<int32_t>(rec.aa.size()), rec.dt, per.data(),
            static_cast<int32_t>(per.size()), hh.data(), static_cast<int32_t>(hh.size()), threads,
            substeps, interp};
}

std::vector<double> nga_west2() {
    int32_t n = 0;
    const double* p = vela_period_set("nga-west2", &n);
    return {p, p + n};
}

std::vector<record> real_records() {
    return vtest::read_series(VELA_SHARED_DATA, {"rsn8883_anaheim_090_g.txt", "elc1940_ns_chopra_g.txt"});
}

std::vector<record> synthetic_records() {
    vtest::rng g{4242};
    auto random = [&g](int n, double amp) {
        std::vector<double> a(static_cast<std::size_t>(n));
        for (double& v : a) v = amp * (2.0 * g.uniform() - 1.0);
        return a;
    };
    std::vector<record> r;
    r.push_back({"random 300 gal at 100 sps", 0.01, random(1500, 300.0)});
    {
        std::vector<double> a(1200);
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = 250.0 * std::sin(0.31 * static_cast<double>(i)) * std::exp(-static_cast<double>(i) / 500.0);
        r.push_back({"decaying sine at 200 sps", 0.005, a});
    }
    for (int n : {2, 3, 17}) r.push_back({"length " + std::to_string(n), 0.02, random(n, 100.0)});
    return r;
}

const std::vector<double> dampings = {0.0, 0.05, 0.2};

// k of the automatic rule, from the text of engine.h.
int32_t auto_k(double dt, double period) {
    return static_cast<int32_t>(std::max(1.0, std::floor(10.0 * dt / period - 0.01) + 1.0));
}

// ---------------------------------------------------------------------------
// The definition, bit for bit.

// Every setting of sub-steps, every kernel, one and several threads: each
// point is vela() on the record interpolated by the test itself.  The
// fixed k go past the small k the engine specialises and past its table of
// fractions (64).
TEST(Substeps, LinearPointsAreVelaOnTheInterpolatedRecord) {
    std::vector<record> recs = synthetic_records();
    for (record& r : real_records()) recs.push_back(std::move(r));
    const std::vector<double> nga = nga_west2();
    const std::vector<double> few = {0.01, 0.033, 0.1, 0.5, 2.0};
    // Unsorted, with repeats: the points go back to the caller's order.
    const std::vector<double> mixed = {0.5, 0.011, 2.0, 0.02, 0.011, 0.07, 0.0031, 0.02, 1.0};
    const struct {
        int32_t substeps;
        const std::vector<double>* per;
    } settings[] = {{VELA_SUBSTEPS_AUTO, &nga}, {VELA_SUBSTEPS_AUTO, &mixed}, {2, &few}, {3, &few},
                    {7, &few},                  {10, &few},                   {65, &few}};
    int compared = 0;
    for (const record& rec : recs) {
        for (const auto& st : settings) {
            // The reference, one interpolated record per k.
            std::vector<vela_point> want;
            std::vector<std::vector<double>> fine(80);
            for (double hh : dampings)
                for (double t : *st.per) {
                    const int32_t k = st.substeps == VELA_SUBSTEPS_AUTO ? auto_k(rec.dt, t) : st.substeps;
                    ASSERT_LT(k, 80);
                    if (fine[static_cast<std::size_t>(k)].empty()) fine[static_cast<std::size_t>(k)] = linear_on(rec.aa, k);
                    want.push_back(point_on(hh, t, rec.dt, k, k == 1 ? rec.aa : fine[static_cast<std::size_t>(k)]));
                }
            for (int kr = 0; kr < vbatch::kernel_count(); ++kr) {
                const kernel kn{kr};
                if (!vbatch::kernel_available(kn)) continue;
                for (int32_t threads : {1, 3}) {
                    const std::vector<vela_point> got =
                        run_engine(kn, request(rec, *st.per, dampings, threads, st.substeps, VELA_INTERP_LINEAR));
                    const std::string where = rec.name + ", substeps " + std::to_string(st.substeps) + ", " +
                                              vbatch::kernel_name(kn) + ", " + std::to_string(threads) + " threads";
                    for (std::size_t q = 0; q < want.size(); ++q)
                        if (!same_point(got[q], want[q], where + ", point " + std::to_string(q))) return;
                    compared += static_cast<int>(want.size());
                }
            }
        }
    }
    std::printf("%d points compared\n", compared);
}

// Points with k = 1 are those of sub-steps off, whatever interp says, and
// a fixed k of 1 is off everywhere.
TEST(Substeps, KOneIsBitIdenticalToOff) {
    std::vector<record> recs = synthetic_records();
    for (record& r : real_records()) recs.push_back(std::move(r));
    const std::vector<double> nga = nga_west2();
    for (const record& rec : recs) {
        const std::vector<vela_point> off =
            run_engine(vbatch::selected_kernel(), request(rec, nga, dampings, 2, VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR));
        int kept = 0;
        for (int32_t interp : {VELA_INTERP_LINEAR, VELA_INTERP_SINC}) {
            const std::string where = rec.name + ", interp " + std::to_string(interp);
            const std::vector<vela_point> one =
                run_engine(vbatch::selected_kernel(), request(rec, nga, dampings, 2, 1, interp));
            const std::vector<vela_point> autok =
                run_engine(vbatch::selected_kernel(), request(rec, nga, dampings, 2, VELA_SUBSTEPS_AUTO, interp));
            for (std::size_t q = 0; q < off.size(); ++q) {
                EXPECT_EQ(off[q].k, 1);
                if (!same_point(one[q], off[q], where + ", k 1, point " + std::to_string(q))) return;
                if (autok[q].k != 1) continue;
                ++kept;
                if (!same_point(autok[q], off[q], where + ", auto, point " + std::to_string(q))) return;
            }
        }
        // Every record has NGA-West2 periods of at least 10 dt.
        EXPECT_GT(kept, 0) << rec.name;
    }
}

// The automatic rule at its edges, with decimal intervals and periods.
TEST(Substeps, AutoRuleAtTheEdges) {
    const struct {
        double dt, period;
        int32_t k;
        const char* why;
    } cases[] = {
        {0.005, 0.05, 1, "T = 10 dt"},
        {0.005, 0.0496, 1, "T just below 10 dt, within the 1 % margin"},
        {0.005, 0.0495, 2, "T below 10 dt by more than the margin"},
        {0.005, 0.048, 2, "shortest NGA-West2 period on k = 2 at 200 sps"},
        {0.005, 0.025, 2, "T = 5 dt"},
        {0.005, 0.0249, 2, "T just below 5 dt, within the margin"},
        {0.005, 0.024, 3, "T below 5 dt"},
        {0.005, 0.02, 3, "T = 4 dt"},
        {0.005, 0.01, 5, "T = 2 dt"},
        {0.005, 0.005, 10, "T = dt"},
        {0.005, 0.0025, 20, "T = dt / 2"},
        {0.005, 0.1, 1, "T = 20 dt"},
        {0.005, 20.0, 1, "T = 4000 dt: 10 dt / T below the margin"},
        {0.01, 0.1, 1, "T = 10 dt at 100 sps"},
        {0.01, 0.033, 4, "T just below 10 dt / 3"},
        {0.01, 0.02, 5, "T = 2 dt at 100 sps"},
        {0.01, 0.01, 10, "T = dt at 100 sps"},
        {0.02, 0.2, 1, "T = 10 dt at 50 sps"},
        {0.02, 0.04, 5, "T = 2 dt at 50 sps"},
        {0.02, 0.02, 10, "T = dt at 50 sps"},
        // Decimal values whose 10 dt / T rounds just above the integer.
        {0.0011, 0.011, 1, "10 * 0.0011 / 0.011 is 1 + 2^-52"},
        {0.007, 0.01, 7, "10 * 0.007 / 0.01 is 7 + 2^-50"},
    };
    for (const auto& c : cases) {
        const double hh = 0.05;
        const double aa[] = {0.0, 1.0, -1.0, 0.5};
        const vela_request req{aa, 4, c.dt, &c.period, 1, &hh, 1, 1, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR};
        vela_point p{};
        char msg[200];
        ASSERT_EQ(vela_spectrum(&req, &p, msg, sizeof msg), VELA_OK) << msg;
        EXPECT_EQ(p.k, c.k) << c.why << ": dt " << c.dt << ", T " << c.period;
    }
}

// The fixed k reaches every period, the long ones too, and a record of one
// sample or none stays at rest whatever k.
TEST(Substeps, FixedKAndShortRecords) {
    const std::vector<double> per = {0.01, 1.0, 20.0};
    const std::vector<double> hh = {0.05};
    const record rec = synthetic_records()[0];
    for (const vela_point& p : run_engine(vbatch::selected_kernel(), request(rec, per, hh, 1, 4, VELA_INTERP_LINEAR)))
        EXPECT_EQ(p.k, 4);
    const double one[] = {7.0};
    for (int32_t interp : {VELA_INTERP_LINEAR, VELA_INTERP_SINC})
        for (int32_t substeps : {VELA_SUBSTEPS_AUTO, 3})
            for (int32_t nn : {0, 1}) {
                const vela_request req{nn ? one : nullptr, nn, 0.01, per.data(), 3, hh.data(), 1, 1, substeps, interp};
                vela_point out[3];
                ASSERT_EQ(vela_spectrum(&req, out, nullptr, 0), VELA_OK);
                for (int i = 0; i < 3; ++i) {
                    const int32_t k = substeps == 3 ? 3 : auto_k(0.01, per[static_cast<std::size_t>(i)]);
                    const vela_point rest{0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, k};
                    same_point(out[i], rest, "nn " + std::to_string(nn) + ", substeps " + std::to_string(substeps));
                }
            }
}

TEST(Substeps, BadSettingsAreNamed) {
    std::vector<double> aa(1000);
    for (std::size_t i = 0; i < aa.size(); ++i) aa[i] = std::sin(0.3 * static_cast<double>(i));
    const double per[] = {0.1, 1.0};
    const double hh[] = {0.05};
    const struct {
        int32_t nn;
        double dt, period;
        int32_t substeps, interp;
        const char* says;
    } cases[] = {
        {1000, 0.01, 0.1, -2, 0, "substeps is -2: it must be -1 (auto), 0 (off) or a number of sub-steps >= 1"},
        {1000, 0.01, 0.1, INT32_MIN, 0, "substeps is -2147483648"},
        {1000, 0.01, 0.1, 0, 2, "interp is 2: it must be 0 (linear) or 1 (sinc)"},
        {1000, 0.01, 0.1, -1, -1, "interp is -1"},
        {3, 0.01, 0.1, 1 << 30, 0, "substeps is 1073741824: 3 samples make 2147483649 on that grid, more than 2147483647"},
        {1000, 0.01, 0.1, 2149634, 0, "substeps is 2149634: 1000 samples make"},
        {1000, 1.0, 1e-9, -1, 0, "periods[0] is 1.0000000000000001e-09: with dt 1 it needs 10000000000 sub-steps, more than 2147483647"},
        {1000, 1.0, 1e-6, -1, 0,
         "periods[0] is 9.9999999999999995e-07: on its 10000000 sub-steps 1000 samples make 9990000001, more"},
        {1, 1.0, 1e-12, -1, 1, "periods[0] is 9.9999999999999998e-13: with dt 1 it needs"},
        {1, 1.0, 1e-300, -1, 1, "periods[0] is 1e-300: a period must be from 1e-12 to 1e+12 s"},
    };
    for (const auto& c : cases) {
        const double p[] = {c.period, 1.0};
        const vela_request req{aa.data(), c.nn, c.dt, p, 2, hh, 1, 1, c.substeps, c.interp};
        vela_point out[2];
        std::memset(out, 0x5a, sizeof out);
        char msg[200] = "unset";
        EXPECT_EQ(vela_spectrum(&req, out, msg, sizeof msg), VELA_EINVAL) << c.says;
        EXPECT_NE(std::string(msg).find(c.says), std::string::npos) << c.says << ": \"" << msg << "\"";
        EXPECT_EQ(bits(out[0].sd), 0x5a5a5a5a5a5a5a5aULL) << c.says << ": out written";
    }
    // The sub-step settings come after threads and before the samples.
    aa[3] = NAN;
    const vela_request late{aa.data(), 1000, 0.01, per, 2, hh, 1, -1, -5, 9};
    char msg[200];
    vela_point out[2];
    EXPECT_EQ(vela_spectrum(&late, out, msg, sizeof msg), VELA_EINVAL);
    EXPECT_NE(std::string(msg).find("threads is -1"), std::string::npos) << msg;
    const vela_request last{aa.data(), 1000, 0.01, per, 2, hh, 1, 1, VELA_SUBSTEPS_AUTO, VELA_INTERP_SINC};
    EXPECT_EQ(vela_spectrum(&last, out, msg, sizeof msg), VELA_ENONFINITE);
    EXPECT_NE(std::string(msg).find("aa[3] is nan"), std::string::npos) << msg;
}

// ---------------------------------------------------------------------------
// Peaks between samples against the closed form.
//
// A record exactly linear between its samples is a(t) = a0 + c t for
// t < t1 and a0 + c t1 after (c = 0: a constant).  From rest, the response
// to a unit step of ground acceleration is
//     s(t) = -(1 - e^{-h w t} (cos wd t + h / sqrt(1 - h^2) sin wd t)) / w^2
//          = -1 / w^2 + Re(C e^{lambda t}),
// lambda = -h w + i wd, C = (1 - i h / sqrt(1 - h^2)) / w^2, and to a unit
// ramp its integral r(t) = -t / w^2 - Re(C / lambda) + Re(C / lambda
// e^{lambda t}).  So x = a0 s(t) + c (r(t) - r(t - t1) [t > t1]), each
// derivative likewise (r' = s, s^(n) = Re(C lambda^n e^{lambda t})), and
// the absolute acceleration of the mass is z = x'' + a(t).

using cld = std::complex<long double>;

struct closed_form {
    long double a0, c, t1, w, h;

    // Derivative n of the unit step response.
    long double s(int n, long double t) const {
        const long double wd = w * std::sqrt(1 - h * h);
        const cld lam(-h * w, wd), cc = cld(1, -h / std::sqrt(1 - h * h)) / (w * w);
        cld e = cc * std::exp(lam * t);
        for (int i = 0; i < n; ++i) e *= lam;
        return (n == 0 ? -1 / (w * w) : 0) + e.real();
    }
    long double r(int n, long double t) const {
        if (n > 0) return s(n - 1, t);
        const long double wd = w * std::sqrt(1 - h * h);
        const cld lam(-h * w, wd), cc = cld(1, -h / std::sqrt(1 - h * h)) / (w * w);
        return -t / (w * w) - (cc / lam).real() + (cc / lam * std::exp(lam * t)).real();
    }
    // Derivative n of the relative displacement.
    long double x(int n, long double t) const {
        long double v = a0 * s(n, t);
        if (c != 0) v += c * (r(n, t) - (t > t1 ? r(n, t - t1) : 0));
        return v;
    }
    long double ground(long double t) const { return a0 + c * std::min(t, t1); }
    // Quantity q (0 displacement, 1 velocity, 2 absolute acceleration) and
    // its second derivative (the ground's is 0 between its corners).
    long double q(int which, long double t) const { return which == 2 ? x(2, t) + ground(t) : x(which, t); }
    long double q2(int which, long double t) const { return which == 2 ? x(4, t) : x(which + 2, t); }
};

struct continuous_peak {
    long double top, at, curvature;  // max |q| on [0, end], where, sup |q''|
};

// By a dense scan, then a golden-section search around the best point.
continuous_peak peak_of(const closed_form& f, int which, long double end) {
    constexpr int n = 20000;
    long double best = -1, at = 0, curv = 0;
    for (int i = 0; i <= n; ++i) {
        const long double t = end * i / n;
        const long double v = std::fabs(f.q(which, t));
        if (v > best) best = v, at = t;
        curv = std::max(curv, std::fabs(f.q2(which, t)));
    }
    long double lo = std::max<long double>(0, at - end / n), hi = std::min(end, at + end / n);
    const long double g = (std::sqrt(5.0L) - 1) / 2;
    for (int i = 0; i < 200; ++i) {
        const long double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        if (std::fabs(f.q(which, m1)) < std::fabs(f.q(which, m2))) lo = m1;
        else hi = m2;
    }
    const long double t = (lo + hi) / 2;
    return {std::max(best, std::fabs(f.q(which, t))), t, curv};
}

// On k sub-steps the recursion gives the exact response at the fine
// instants (to rounding), so its peak lies below the continuous peak by
// at most the fall of q over half a sub-step from its maximum:
// sup |q''| (dt / k)^2 / 8.  It may exceed the continuous peak by rounding
// only (1e-12 relative).  At k = 64 the peak is within 1e-4 of it.
TEST(Substeps, PeaksBetweenSamplesApproachTheClosedForm) {
    const struct {
        const char* what;
        double a0, c, t1, dt, period;
        int nn;
    } records[] = {
        {"constant 100", 100.0, 0.0, 0.0, 0.01, 0.0537, 201},
        {"constant -40 at 200 sps", -40.0, 0.0, 0.0, 0.005, 0.0213, 301},
        {"ramp 500 t to 0.2 s, then hold", 0.0, 500.0, 0.2, 0.01, 0.0437, 201},
        {"ramp -2000 t to 0.075 s from 30, then hold", 30.0, -2000.0, 0.075, 0.005, 0.0311, 201},
    };
    const char* names[] = {"sd", "sv", "sa"};
    for (const auto& rec : records) {
        std::vector<double> aa(static_cast<std::size_t>(rec.nn));
        for (int i = 0; i < rec.nn; ++i) aa[static_cast<std::size_t>(i)] = rec.a0 + rec.c * std::min(i * rec.dt, rec.t1);
        const record r{rec.what, rec.dt, aa};
        const long double end = (rec.nn - 1) * static_cast<long double>(rec.dt);
        for (double h : {0.0, 0.02, 0.05, 0.2}) {
            const closed_form f{rec.a0, rec.c, rec.t1, VELA_TWO_PI / rec.period, h};
            continuous_peak cp[3];
            for (int q = 0; q < 3; ++q) cp[q] = peak_of(f, q, end);
            double first_err[3] = {0, 0, 0};
            for (int32_t k : {1, 2, 4, 8, 16, 32, 64}) {
                const vela_point p = run_engine(vbatch::selected_kernel(),
                                                request(r, {rec.period}, {h}, 1, k, VELA_INTERP_LINEAR))[0];
                const double got[] = {p.sd, p.sv, p.sa};
                for (int q = 0; q < 3; ++q) {
                    const double top = static_cast<double>(cp[q].top);
                    const double step = rec.dt / k;
                    const double bound = static_cast<double>(cp[q].curvature) * step * step / 8 + 1e-12 * top;
                    const double err = top - got[q];
                    const std::string at = std::string(rec.what) + ", h " + std::to_string(h) + ", k " +
                                           std::to_string(k) + ", " + names[q];
                    EXPECT_GE(err, -1e-12 * top) << at << ": " << got[q] << " above the continuous " << top;
                    EXPECT_LE(err, bound) << at << ": " << got[q] << " against the continuous " << top;
                    if (k == 1) first_err[q] = err;
                    if (k == 64) {
                        EXPECT_LE(err, 1e-4 * top) << at;
                        EXPECT_LE(err, std::max(first_err[q], 1e-12 * top)) << at;
                    }
                }
                // With damping the first crest of the displacement stands
                // clear of the others, and once the sub-step is short
                // against the period the fine grid finds it within a step.
                if (h >= 0.02 && k >= 8) {
                    EXPECT_LE(std::fabs(p.t_sd - static_cast<double>(cp[0].at)), rec.dt / k)
                        << rec.what << ", h " << h << ", k " << k;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Sinc.

TEST(Sinc, FastEvenLengths) {
    const struct {
        std::size_t n, want;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {7, 8}, {11, 12}, {13, 16}, {31, 32}, {33, 36}, {2001, 2048},
                 {32792, 33750}, {1000000, 1000000}};
    for (const auto& c : cases) EXPECT_EQ(vengine::fast_even_length(c.n), c.want) << c.n;
    EXPECT_EQ(vengine::fast_even_length(std::numeric_limits<std::size_t>::max()), 0u);
}

// Resampled by k, every k-th sample is the original one again, to within a
// few units in the last place of the record's peak (8 allowed; the real
// records take 3 at most).
TEST(Sinc, DecimatingReturnsTheSamples) {
    std::vector<record> recs = synthetic_records();
    for (record& r : real_records()) recs.push_back(std::move(r));
    for (const record& rec : recs) {
        if (rec.aa.size() < 2) continue;
        double peak = 0;
        for (double a : rec.aa) peak = std::max(peak, std::fabs(a));
        const double ulp = std::nextafter(peak, INFINITY) - peak;
        const vengine::sinc_record s(rec.aa.data(), static_cast<int32_t>(rec.aa.size()));
        for (int32_t k : {2, 3, 5, 7, 10}) {
            std::vector<double> ff((rec.aa.size() - 1) * static_cast<std::size_t>(k) + 1);
            s.resample(k, ff.data());
            double worst = 0;
            for (std::size_t i = 0; i < rec.aa.size(); ++i)
                worst = std::max(worst, std::fabs(ff[i * static_cast<std::size_t>(k)] - rec.aa[i]));
            EXPECT_LE(worst, 8 * ulp) << rec.name << ", k " << k << ": " << worst / ulp << " ulps of the peak";
        }
    }
}

// A pulse on the last sample: with the padding, the start of the resampled
// record sees it only as far away as it is (the sinc's tail, 1 / (pi d) at
// distance d samples), not as the sample before the first, and the same for
// a pulse on the first sample seen from the end.
TEST(Sinc, PulseAtOneEndDoesNotWrapToTheOther) {
    for (int32_t nn : {200, 1001}) {
        for (bool at_end : {true, false}) {
            std::vector<double> aa(static_cast<std::size_t>(nn), 0.0);
            aa[at_end ? aa.size() - 1 : 0] = 1000.0;
            const vengine::sinc_record s(aa.data(), nn);
            const int32_t k = 4;
            std::vector<double> ff(static_cast<std::size_t>(nn - 1) * k + 1);
            s.resample(k, ff.data());
            // The first (or last) ten samples of the record, on the fine grid.
            for (int32_t m = 0; m <= 10 * k; ++m) {
                const std::size_t at = at_end ? static_cast<std::size_t>(m) : ff.size() - 1 - static_cast<std::size_t>(m);
                const double d = (nn - 1) - static_cast<double>(m) / k;
                EXPECT_LE(std::fabs(ff[at]), 1000.0 / (M_PI * d) + 1e-9)
                    << nn << " samples, pulse at the " << (at_end ? "end" : "start") << ", fine sample " << at;
            }
        }
    }
}

// A band-limited record: sinusoids at 3 to 27 Hz (a quarter of the sample
// rate at most) under a sin^2 envelope over the whole record, at 100 sps.
// Its continuous response is approached by the recursion on a fine grid of
// the exact signal, at 64 sub-steps per sample; sinc sub-steps on the
// samples alone must agree with that within 1e-6 at T = 2 dt .. 10 dt,
// and better than linear sub-steps (straight lines lose amplitude there:
// a sinusoid at a fraction f of the sample rate keeps about
// (sin(pi f) / (pi f))^2 of it).
TEST(Sinc, BandLimitedRecordFollowsTheContinuousResponse) {
    const double dt = 0.01;
    const int32_t nn = 1001;
    const double len = (nn - 1) * dt;
    const struct {
        double amp, hz, phase;
    } waves[] = {{120.0, 3.0, 0.3}, {80.0, 8.0, 1.1}, {60.0, 15.0, 2.0}, {40.0, 27.0, 0.7}};
    auto signal = [&](double t) {
        double v = 0;
        for (const auto& w : waves) v += w.amp * std::sin(VELA_TWO_PI * w.hz * t + w.phase);
        const double e = std::sin(M_PI * t / len);
        return v * e * e;
    };
    constexpr int32_t k = 64;
    std::vector<double> aa(static_cast<std::size_t>(nn)), exact(static_cast<std::size_t>((nn - 1) * k + 1));
    for (std::size_t i = 0; i < aa.size(); ++i) aa[i] = signal(static_cast<double>(i) * dt);
    for (std::size_t m = 0; m < exact.size(); ++m) exact[m] = signal(static_cast<double>(m) * dt / k);
    std::vector<double> per;
    for (int i = 2; i <= 10; ++i) per.push_back(i * dt);
    const std::vector<double> hh = {0.05};
    const record rec{"band-limited", dt, aa};
    const std::vector<vela_point> sinc =
        run_engine(vbatch::selected_kernel(), request(rec, per, hh, 1, k, VELA_INTERP_SINC));
    const std::vector<vela_point> lin =
        run_engine(vbatch::selected_kernel(), request(rec, per, hh, 1, k, VELA_INTERP_LINEAR));
    for (std::size_t i = 0; i < per.size(); ++i) {
        const double want = point_on(hh[0], per[i], dt, k, exact).psa;
        const double es = sinc[i].psa / want - 1, el = lin[i].psa / want - 1;
        std::printf("T %.2f s: continuous %.6g, sinc %+.2e, linear %+.2e\n", per[i], want, es, el);
        EXPECT_LE(std::fabs(es), 1e-6) << "T " << per[i];
        EXPECT_LT(std::fabs(es), std::fabs(el)) << "T " << per[i];
    }
}

}  // namespace
