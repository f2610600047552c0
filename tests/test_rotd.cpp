// Tests of the orientation-independent spectra (vela_rotd), the grid of
// directions, the response series (vela_response) and sub-steps.
//
// The reference is the definition evaluated plainly: both responses from
// vela_response, then every sample at every grid angle.  The library's
// D(theta) must be the same doubles on every kernel, for every pair of
// records here (random, resonant, circular, one-dimensional, extreme
// amplitudes, real), and everything made of D (percentiles, PSA, GMRotD,
// GMRotI, angles) must follow from those doubles as rotd.h defines it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/rotd_internal.h"
#include "engine/sinc.h"
#include "kernels/batch.h"
#include "run_program.h"
#include "vela/rotd.h"
#include "vela/vela.h"

namespace {

::testing::AssertionResult same_bits(const std::string& what, double got, double want) {
    if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return ::testing::AssertionSuccess();
    char buf[320];
    std::snprintf(buf, sizeof buf, "%s: got %.17g (%a), want %.17g (%a)", what.c_str(), got, got, want, want);
    return ::testing::AssertionFailure() << buf;
}

struct grid {
    int32_t na = 0;
    std::vector<double> deg, c, s;
    explicit grid(double step) {
        EXPECT_EQ(vela_rotd_directions(step, 0, &na, nullptr, nullptr, nullptr, nullptr, 0), VELA_OK);
        deg.resize(static_cast<size_t>(na));
        c.resize(static_cast<size_t>(na));
        s.resize(static_cast<size_t>(na));
        EXPECT_EQ(vela_rotd_directions(step, na, &na, deg.data(), c.data(), s.data(), nullptr, 0), VELA_OK);
    }
};

// The definition, plainly: the largest |fl(fl(c x) + fl(s y))| over every
// sample, rising only when strictly exceeded.
std::vector<double> brute(const std::vector<double>& x, const std::vector<double>& y, const grid& g) {
    std::vector<double> D(static_cast<size_t>(g.na), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t k = 0; k < D.size(); ++k) {
            const double v = std::fabs(g.c[k] * x[i] + g.s[k] * y[i]);
            if (v > D[k]) D[k] = v;
        }
    return D;
}

std::vector<double> response(const std::vector<double>& a, double hh, double T, double dt) {
    std::vector<double> u(a.size());
    vela_response(hh, VELA_TWO_PI / T, dt, a.data(), static_cast<int32_t>(a.size()), u.data());
    return u;
}

// The p-th percentile as rotd.h defines it.
double pct(std::vector<double> x, double p) {
    std::sort(x.begin(), x.end());
    const auto m = static_cast<int32_t>(x.size());
    const double h = (p * (m - 1)) / 100.0;
    const auto lo = static_cast<int32_t>(std::floor(h));
    if (lo >= m - 1) return x.back();
    const double f = h - lo;
    return f == 0.0 ? x[static_cast<size_t>(lo)] : x[static_cast<size_t>(lo)] + f * (x[static_cast<size_t>(lo) + 1] - x[static_cast<size_t>(lo)]);
}

struct pair_case {
    std::string name;
    std::vector<double> a1, a2;
    double dt;
};

// Everything one call returns, in vectors.
struct run {
    int32_t status = -1;
    std::string msg;
    std::vector<vela_rotd_point> pts;
    std::vector<double> sd_pct, psa_pct, sd_theta, theta_star, ground_pct, ground_theta;
    vela_rotd_result out{};
};

struct request {
    std::vector<double> periods{0.05, 0.3, 1.0, 4.0};
    std::vector<double> dampings{0.05};
    std::vector<double> percentiles{0.0, 50.0, 84.0, 100.0};
    double angle_step = 0.0;
    int32_t gmrot = 1;
    double gm_percentile = 50.0;
    double gmroti_max_period = 0.0;
    int32_t threads = 1;
    int32_t substeps = VELA_SUBSTEPS_OFF;
    int32_t interp = VELA_INTERP_LINEAR;
};

run rotd(const pair_case& pc, const request& r, vrotd::path path = vrotd::path::automatic) {
    int32_t na = 0;
    vela_rotd_directions(r.angle_step, 0, &na, nullptr, nullptr, nullptr, nullptr, 0);
    const size_t pts = r.periods.size() * r.dampings.size(), np = r.percentiles.size();
    run res;
    res.pts.resize(pts);
    res.sd_pct.assign(pts * np, -7.0);
    res.psa_pct.assign(pts * np, -7.0);
    res.sd_theta.assign(pts * static_cast<size_t>(na), -7.0);
    res.theta_star.assign(r.dampings.size(), -7.0);
    res.ground_pct.assign(3 * np, -7.0);
    res.ground_theta.assign(3 * static_cast<size_t>(na), -7.0);
    vela_rotd_request rq{};
    rq.a1 = pc.a1.data();
    rq.n1 = static_cast<int32_t>(pc.a1.size());
    rq.a2 = pc.a2.data();
    rq.n2 = static_cast<int32_t>(pc.a2.size());
    rq.dt = pc.dt;
    rq.periods = r.periods.data();
    rq.nper = static_cast<int32_t>(r.periods.size());
    rq.dampings = r.dampings.data();
    rq.ndamp = static_cast<int32_t>(r.dampings.size());
    rq.percentiles = r.percentiles.data();
    rq.npct = static_cast<int32_t>(np);
    rq.angle_step = r.angle_step;
    rq.gmrot = r.gmrot;
    rq.gm_percentile = r.gm_percentile;
    rq.gmroti_max_period = r.gmroti_max_period;
    rq.threads = r.threads;
    rq.substeps = r.substeps;
    rq.interp = r.interp;
    res.out.points = res.pts.data();
    res.out.sd_pct = res.sd_pct.data();
    res.out.psa_pct = res.psa_pct.data();
    res.out.sd_theta = res.sd_theta.data();
    res.out.theta_star = res.theta_star.data();
    res.out.ground_pct = res.ground_pct.data();
    res.out.ground_theta = res.ground_theta.data();
    char msg[256] = "unset";
    res.status = vrotd::compute(&rq, &res.out, msg, sizeof msg, path);
    res.msg = msg;
    return res;
}

std::vector<vrotd::path> paths() {
    std::vector<vrotd::path> p{vrotd::path::generic};
    if (vbatch::kernel_runs("avx2")) p.push_back(vrotd::path::avx2);
    if (vbatch::kernel_runs("avx512")) p.push_back(vrotd::path::avx512);
    return p;
}

const char* path_name(vrotd::path p) {
    return p == vrotd::path::avx2 ? "avx2" : p == vrotd::path::avx512 ? "avx512" : "generic";
}

// Checks one call against the definition: every D(theta) by bits against
// the plain loop, and what is made of them.
void expect_definition(const pair_case& pc, const request& r, const run& got, const std::string& what) {
    ASSERT_EQ(got.status, VELA_OK) << what << ": " << got.msg;
    const grid g(r.angle_step);
    const size_t na = static_cast<size_t>(g.na), half = na / 2, nper = r.periods.size();
    const size_t n = std::min(pc.a1.size(), pc.a2.size());
    const std::vector<double> a1(pc.a1.begin(), pc.a1.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<double> a2(pc.a2.begin(), pc.a2.begin() + static_cast<std::ptrdiff_t>(n));
    for (size_t j = 0; j < r.dampings.size(); ++j) {
        std::vector<std::vector<double>> Ds;
        for (size_t i = 0; i < nper; ++i) {
            const double T = r.periods[i];
            const std::string at = what + " h=" + std::to_string(r.dampings[j]) + " T=" + std::to_string(T);
            const std::vector<double> D = brute(response(a1, r.dampings[j], T, pc.dt), response(a2, r.dampings[j], T, pc.dt), g);
            const size_t pi = j * nper + i;
            int bad = 0;
            for (size_t k = 0; k < na && bad < 3; ++k)
                if (!same_bits(at + " D(" + std::to_string(g.deg[k]) + ")", got.sd_theta[pi * na + k], D[k])) {
                    ADD_FAILURE() << same_bits(at + " D(" + std::to_string(g.deg[k]) + ")", got.sd_theta[pi * na + k], D[k]).message();
                    ++bad;
                }
            const vela_rotd_point& p = got.pts[pi];
            const double ww = VELA_TWO_PI / T;
            EXPECT_TRUE(same_bits(at + " ww", p.ww, ww));
            const auto kmin = static_cast<size_t>(std::min_element(D.begin(), D.end()) - D.begin());
            const auto kmax = static_cast<size_t>(std::max_element(D.begin(), D.end()) - D.begin());
            EXPECT_TRUE(same_bits(at + " RotD00", p.sd.min, D[kmin]));
            EXPECT_TRUE(same_bits(at + " RotD100", p.sd.max, D[kmax]));
            EXPECT_TRUE(same_bits(at + " angle of RotD00", p.sd.angle_min, g.deg[kmin]));
            EXPECT_TRUE(same_bits(at + " angle of RotD100", p.sd.angle_max, g.deg[kmax]));
            EXPECT_TRUE(same_bits(at + " PSA RotD00", p.psa_min, (D[kmin] * ww) * ww));
            EXPECT_TRUE(same_bits(at + " PSA RotD100", p.psa_max, (D[kmax] * ww) * ww));
            std::vector<double> psa(na), gm(half), gmp(half);
            for (size_t k = 0; k < na; ++k) psa[k] = (D[k] * ww) * ww;
            for (size_t k = 0; k < half; ++k) {
                gm[k] = std::sqrt(D[k] * D[k + half]);
                gmp[k] = std::sqrt(psa[k] * psa[k + half]);
            }
            for (size_t q = 0; q < r.percentiles.size(); ++q) {
                const std::string pn = at + " p=" + std::to_string(r.percentiles[q]);
                EXPECT_TRUE(same_bits(pn + " RotD", got.sd_pct[pi * r.percentiles.size() + q], pct(D, r.percentiles[q])));
                EXPECT_TRUE(same_bits(pn + " RotD PSA", got.psa_pct[pi * r.percentiles.size() + q], pct(psa, r.percentiles[q])));
            }
            if (r.gmrot != 0) {
                EXPECT_TRUE(same_bits(at + " GMRotD", p.gmrotd_sd, pct(gm, r.gm_percentile)));
                EXPECT_TRUE(same_bits(at + " GMRotD PSA", p.gmrotd_psa, pct(gmp, r.gm_percentile)));
            }
            EXPECT_GE(p.candidates, 0);
            Ds.push_back(D);
        }
        if (r.gmrot == 0) continue;
        // theta*: the smallest angle of the smallest mean penalty.
        size_t best = 0;
        double best_mean = INFINITY;
        for (size_t k = 0; k < half; ++k) {
            double sum = 0.0;
            int cnt = 0;
            for (size_t i = 0; i < nper; ++i) {
                if (r.gmroti_max_period > 0 && r.periods[i] > r.gmroti_max_period) continue;
                const double ref = got.pts[j * nper + i].gmrotd_sd;
                if (ref == 0.0) continue;
                const double t = std::sqrt(Ds[i][k] * Ds[i][k + half]) / ref - 1.0;
                sum += t * t;
                ++cnt;
            }
            const double mean = cnt == 0 ? 0.0 : sum / cnt;
            if (mean < best_mean) best_mean = mean, best = k;
        }
        EXPECT_TRUE(same_bits(what + " theta*", got.theta_star[j], g.deg[best]));
        for (size_t i = 0; i < nper; ++i) {
            const double ww = VELA_TWO_PI / r.periods[i];
            const std::vector<double>& D = Ds[i];
            EXPECT_TRUE(same_bits(what + " GMRotI", got.pts[j * nper + i].gmroti_sd, std::sqrt(D[best] * D[best + half])));
            EXPECT_TRUE(same_bits(what + " GMRotI PSA", got.pts[j * nper + i].gmroti_psa,
                                  std::sqrt(((D[best] * ww) * ww) * ((D[best + half] * ww) * ww))));
        }
    }
    // The ground motion: the record, and v and d integrated as engine.h says.
    std::vector<double> v1(n), d1(n), v2(n), d2(n);
    auto integrate = [&](const std::vector<double>& a, std::vector<double>& v, std::vector<double>& d) {
        double vv = 0.0, dd = 0.0;
        const double dt = pc.dt, dt2 = dt * dt;
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) {
                dd = dd + dt * vv + dt2 * (2.0 * a[i - 1] + a[i]) / 6.0;
                vv = vv + dt * (a[i - 1] + a[i]) / 2.0;
            }
            v[i] = vv;
            d[i] = dd;
        }
    };
    integrate(a1, v1, d1);
    integrate(a2, v2, d2);
    const std::vector<double> G[3] = {brute(a1, a2, g), brute(v1, v2, g), brute(d1, d2, g)};
    const vela_rotd_extremes* ex[3] = {&got.out.pga, &got.out.pgv, &got.out.pgd};
    const char* gname[3] = {"PGA", "PGV", "PGD"};
    for (size_t q = 0; q < 3; ++q) {
        const std::string at = what + " " + gname[q];
        for (size_t k = 0; k < na; ++k)
            if (!same_bits(at, got.ground_theta[q * na + k], G[q][k])) {
                ADD_FAILURE() << same_bits(at + "(" + std::to_string(g.deg[k]) + ")", got.ground_theta[q * na + k], G[q][k]).message();
                break;
            }
        EXPECT_TRUE(same_bits(at + " max", ex[q]->max, *std::max_element(G[q].begin(), G[q].end())));
        EXPECT_TRUE(same_bits(at + " min", ex[q]->min, *std::min_element(G[q].begin(), G[q].end())));
        for (size_t p = 0; p < r.percentiles.size(); ++p)
            EXPECT_TRUE(same_bits(at + " pct", got.ground_pct[q * r.percentiles.size() + p], pct(G[q], r.percentiles[p])));
    }
    EXPECT_EQ(got.out.nn, static_cast<int32_t>(n));
    EXPECT_EQ(got.out.truncated, pc.a1.size() != pc.a2.size() ? 1 : 0);
    EXPECT_EQ(got.out.na, g.na);
}

// ---------------------------------------------------------------------------
// Records.

std::vector<double> noise(vtest::rng& r, size_t n, double scale) {
    std::vector<double> a(n);
    double lp = 0.0;
    for (double& x : a) {
        lp += 0.4 * (r.uniform() - 0.5 - lp);
        x = scale * lp;
    }
    return a;
}

std::vector<double> sine(size_t n, double dt, double T, double phase, double amp) {
    std::vector<double> a(n);
    for (size_t i = 0; i < n; ++i) a[i] = amp * std::sin(VELA_TWO_PI * static_cast<double>(i) * dt / T + phase);
    return a;
}

std::vector<double> scaled(std::vector<double> a, double k) {
    for (double& x : a) x *= k;
    return a;
}

std::vector<pair_case> synthetic_pairs() {
    vtest::rng r{2024};
    std::vector<pair_case> v;
    const double dt = 0.01;
    auto n1 = noise(r, 3000, 200.0), n2 = noise(r, 3000, 150.0);
    v.push_back({"random", n1, n2, dt});
    // Resonant at 1 s, the components a quarter period apart: an orbit that
    // grows for the whole record.
    v.push_back({"resonant", sine(3000, dt, 1.0, 0.0, 100.0), sine(3000, dt, 1.0, 1.2, 60.0), dt});
    v.push_back({"circular", sine(2000, dt, 0.3, 0.0, 50.0), sine(2000, dt, 0.3, std::numbers::pi / 2, 50.0), dt});
    v.push_back({"a2 = 0", n1, std::vector<double>(n1.size(), 0.0), dt});
    v.push_back({"a2 = a1", n1, n1, dt});
    v.push_back({"a2 = -0.37 a1", n1, scaled(n1, -0.37), dt});
    v.push_back({"tiny", scaled(n1, 1e-280), scaled(n2, 1e-280), dt});
    v.push_back({"tinier", scaled(n1, 1e-300), scaled(n2, 1e-300), dt});
    v.push_back({"subnormal", scaled(n1, 1e-320), scaled(n2, 1e-320), dt});
    // Long periods overflow to infinity and NaN: never a peak when NaN.
    v.push_back({"huge", scaled(n1, 1e305), scaled(n2, 1e305), dt});
    // D(0) infinite where D(90) is 0: GMRotD's products are NaN, and the
    // percentiles of what has no order are those of the sort.
    std::vector<double> step(500, 1e308);
    step[0] = 0.0;
    v.push_back({"overflow, a2 = 0", step, std::vector<double>(step.size(), 0.0), dt});
    v.push_back({"zero", std::vector<double>(500, 0.0), std::vector<double>(500, 0.0), dt});
    v.push_back({"one sample", {3.0}, {-4.0}, dt});
    v.push_back({"two samples", {3.0, 1.0}, {-4.0, 2.0}, dt});
    v.push_back({"no samples", {}, {}, dt});
    v.push_back({"lengths differ", n1, std::vector<double>(n2.begin(), n2.begin() + 2100), dt});
    return v;
}

std::vector<pair_case> real_pairs() {
    struct real_pair {
        const char *name, *f1, *f2;
        double dt;
    };
    const real_pair pairs[] = {{"anaheim", "rsn8883_anaheim_090_g.txt", "rsn8883_anaheim_360_g.txt", 0.005},
                          {"brea", "rsn8884_brea_090_g.txt", "rsn8884_brea_360_g.txt", 0.005},
                          {"whittier", "whittier_acat090_cms2.txt", "whittier_acat180_cms2.txt", 0.02}};
    std::vector<pair_case> v;
    for (const real_pair& s : pairs) {
        const std::string dir = std::string(VELA_SHARED_DATA) + "/series/";
        auto a1 = vtest::read_samples(dir + s.f1), a2 = vtest::read_samples(dir + s.f2);
        if (a1.empty() || a2.empty()) continue;
        v.push_back({s.name, a1, a2, s.dt});
    }
    return v;
}

// ---------------------------------------------------------------------------

TEST(Response, PeakAndIndexAreThoseOfVela) {
    vtest::rng r{7};
    const auto rec = noise(r, 4000, 300.0);
    const auto res = sine(4000, 0.01, 0.5, 0.3, 100.0);
    struct c {
        const std::vector<double>* a;
        double hh, T, dt;
    } cases[] = {{&rec, 0.05, 0.02, 0.01}, {&rec, 0.0, 0.5, 0.01}, {&rec, 0.3, 3.0, 0.01},
                 {&res, 0.05, 0.5, 0.01},  {&res, 0.02, 10.0, 0.005}, {&rec, 0.05, 1e-4, 0.01}};
    for (const c& k : cases) {
        const double ww = VELA_TWO_PI / k.T;
        const auto n = static_cast<int32_t>(k.a->size());
        std::vector<double> u(k.a->size(), -1.0);
        vela_response(k.hh, ww, k.dt, k.a->data(), n, u.data());
        const vela_result want = vela(k.hh, ww, k.dt, k.a->data(), n);
        double top = 0.0;
        int32_t at = -1;
        for (int32_t i = 0; i < n; ++i)
            if (std::fabs(u[static_cast<size_t>(i)]) > top) top = std::fabs(u[static_cast<size_t>(i)]), at = i;
        const std::string what = "T=" + std::to_string(k.T) + " hh=" + std::to_string(k.hh);
        EXPECT_TRUE(same_bits(what + " u[0]", u[0], 0.0));
        EXPECT_TRUE(same_bits(what + " peak", top, want.dd));
        EXPECT_EQ(at, want.di) << what;
    }
    // Nothing written for no samples; u[0] = 0 alone for one.
    double one = -1.0;
    vela_response(0.05, 1.0, 0.01, rec.data(), 0, &one);
    EXPECT_EQ(one, -1.0);
    vela_response(0.05, 1.0, 0.01, rec.data(), 1, &one);
    EXPECT_TRUE(same_bits("one sample", one, 0.0));
}

TEST(Directions, ExactWhereExactAndSymmetricToTheBit) {
    const double steps[] = {0.0, 1.0, 0.5, 0.25, 0.1, 1.8, 7.5, 18.0, 45.0, 90.0};
    for (double step : steps) {
        const grid g(step);
        const auto na = static_cast<size_t>(g.na);
        const std::string what = "step " + std::to_string(step);
        ASSERT_EQ(na % 2, 0u) << what;
        EXPECT_TRUE(same_bits(what + " cos 0", g.c[0], 1.0));
        EXPECT_TRUE(same_bits(what + " sin 0", g.s[0], 0.0));
        EXPECT_TRUE(same_bits(what + " cos 90", g.c[na / 2], 0.0));
        EXPECT_TRUE(same_bits(what + " sin 90", g.s[na / 2], 1.0));
        for (size_t k = 0; k < na; ++k) {
            const std::string at = what + " theta=" + std::to_string(g.deg[k]);
            EXPECT_TRUE(same_bits(at + " angle", g.deg[k], (static_cast<double>(k) * 180.0) / g.na));
            // Within about two units in the last place of the true values
            // (the reference in long double, several bits finer).
            const long double t = std::numbers::pi_v<long double> * static_cast<long double>(k) / g.na;
            EXPECT_NEAR(g.c[k], static_cast<double>(std::cos(t)), 2.5e-16) << at;
            EXPECT_NEAR(g.s[k], static_cast<double>(std::sin(t)), 2.5e-16) << at;
            // sin(90 - t) = cos t, cos(90 - t) = sin t, cos(180 - t) = -cos t.
            if (k <= na / 2) {
                EXPECT_TRUE(same_bits(at + " sin(90-t)", g.s[na / 2 - k], g.c[k]));
                EXPECT_TRUE(same_bits(at + " cos(90-t)", g.c[na / 2 - k], g.s[k]));
            }
            if (k > 0) {
                // 0 - c: cos 90 is +0 both ways.
                EXPECT_TRUE(same_bits(at + " cos(180-t)", g.c[na - k], 0.0 - g.c[k]));
                EXPECT_TRUE(same_bits(at + " sin(180-t)", g.s[na - k], g.s[k]));
            }
            if (std::fabs(g.deg[k] - 30.0) < 1e-9 || std::fabs(g.deg[k] - 150.0) < 1e-9) {
                EXPECT_TRUE(same_bits(at + " sin 30", g.s[k], 0.5));
            }
            if (std::fabs(g.deg[k] - 45.0) < 1e-9) {
                EXPECT_TRUE(same_bits(at + " cos 45", g.c[k], std::sqrt(0.5)));
                EXPECT_TRUE(same_bits(at + " sin 45", g.s[k], std::sqrt(0.5)));
            }
        }
    }
    EXPECT_EQ(grid(0.0).na, 180);
    EXPECT_EQ(grid(0.25).na, 720);
    EXPECT_EQ(grid(0.1).na, 1800);
}

TEST(Directions, BadStepsAndArguments) {
    const double bad[] = {-1.0, 0.7, 7.2, 20.0, 91.0, 180.0, 0.001, NAN, INFINITY};
    for (double step : bad) {
        int32_t na = -5;
        char msg[200] = "";
        EXPECT_EQ(vela_rotd_directions(step, 0, &na, nullptr, nullptr, nullptr, msg, sizeof msg), VELA_EINVAL) << step;
        EXPECT_EQ(na, -5) << step;
        EXPECT_NE(std::strstr(msg, "angle_step"), nullptr) << msg;
    }
    int32_t na = 0;
    char msg[200] = "";
    EXPECT_EQ(vela_rotd_directions(1.0, 0, nullptr, nullptr, nullptr, nullptr, msg, sizeof msg), VELA_EINVAL);
    EXPECT_EQ(vela_rotd_directions(1.0, 180, &na, nullptr, nullptr, nullptr, msg, sizeof msg), VELA_EINVAL);
    EXPECT_EQ(vela_rotd_directions(1.0, -1, &na, nullptr, nullptr, nullptr, msg, sizeof msg), VELA_EINVAL);
    // Too little room: only the count.
    double one = -1.0;
    EXPECT_EQ(vela_rotd_directions(1.0, 10, &na, &one, &one, &one, msg, sizeof msg), VELA_OK);
    EXPECT_EQ(na, 180);
    EXPECT_EQ(one, -1.0);
    EXPECT_STREQ(msg, "");
}

// Every D(theta) and everything made of it, against the plain evaluation,
// on every kernel.
TEST(Rotd, SyntheticPairsMatchTheDefinitionBitForBit) {
    request r;
    r.periods = {0.02, 0.1, 0.35, 1.0, 3.0, 20.0};
    for (const pair_case& pc : synthetic_pairs())
        for (vrotd::path p : paths()) expect_definition(pc, r, rotd(pc, r, p), pc.name + " " + path_name(p));
}

// The kernels step a record in blocks of 64 steps and segments of 256
// blocks, bound each block by a box, evaluate the blocks of the largest
// boxes first and step again only the blocks whose boxes nothing proves.
// Lengths at the edges of blocks and segments, motions that peak late (in
// a later segment) or grow through several segments, long silences (no L
// to test against), exact ties (equal boxes, mirrored components) and
// motions along one line or a circle, against the plain evaluation.
TEST(Rotd, BlocksSegmentsAndAdversarialMotionsMatchTheDefinition) {
    vtest::rng rg{8080};
    const double dt = 0.01;
    const auto n1 = noise(rg, 40000, 200.0), n2 = noise(rg, 40000, 150.0);
    auto cut = [](const std::vector<double>& a, size_t n) { return std::vector<double>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n)); };
    std::vector<pair_case> cases;
    // Steps are samples - 1: one block is 65 samples, one segment 16385.
    for (size_t n : {3, 64, 65, 66, 129, 16384, 16385, 16386, 16450})
        cases.push_back({"random, " + std::to_string(n) + " samples", cut(n1, n), cut(n2, n), dt});
    // Resonant at 1 s for 40000 samples: the orbit grows through three
    // segments, so every block beats the ones before it.
    cases.push_back({"resonant, three segments", sine(40000, dt, 1.0, 0.0, 10.0), sine(40000, dt, 1.0, 1.0, 7.0), dt});
    // Silence, then a burst in the last segment, then silence.
    std::vector<double> q1(40000, 0.0), q2(40000, 0.0);
    for (size_t i = 35000; i < 35300; ++i) q1[i] = n1[i], q2[i] = n2[i];
    cases.push_back({"a burst in the last segment", q1, q2, dt});
    std::vector<double> s1(20000, 0.0), s2(20000, 0.0);
    s1[17000] = 1000.0;
    s2[17000] = -1000.0;
    cases.push_back({"one spike, mirrored components", s1, s2, dt});
    cases.push_back({"zero, two segments", std::vector<double>(20000, 0.0), std::vector<double>(20000, 0.0), dt});
    // Mirrored and equal components: D(theta) ties in pairs of angles, the
    // boxes of x1 and x2 tie in every block.
    cases.push_back({"a2 = -a1, two segments", cut(n1, 20000), scaled(cut(n1, 20000), -1.0), dt});
    cases.push_back({"a2 = a1, two segments", cut(n1, 20000), cut(n1, 20000), dt});
    // Along a line at 30 degrees, nearly (a part in 10^9 across it).
    {
        std::vector<double> b1(20000), b2(20000);
        for (size_t i = 0; i < b1.size(); ++i) {
            b1[i] = n1[i] * std::cos(std::numbers::pi / 6) - 1e-9 * n2[i] * std::sin(std::numbers::pi / 6);
            b2[i] = n1[i] * std::sin(std::numbers::pi / 6) + 1e-9 * n2[i] * std::cos(std::numbers::pi / 6);
        }
        cases.push_back({"polarised at 30 degrees", b1, b2, dt});
    }
    // A circle: every angle's peak is reached, by a different sample.
    cases.push_back({"circular, two segments", sine(20000, dt, 0.7, 0.0, 50.0), sine(20000, dt, 0.7, std::numbers::pi / 2, 50.0), dt});
    // Large but finite everywhere (2^1000 and its responses).
    cases.push_back({"2^1000, two segments", scaled(cut(n1, 17000), 0x1p1000), scaled(cut(n2, 17000), 0x1p1000), dt});
    request r;
    r.periods = {0.02, 0.3, 1.0, 8.0};
    r.dampings = {0.05, 0.0};
    for (const pair_case& pc : cases)
        for (vrotd::path p : paths()) expect_definition(pc, r, rotd(pc, r, p), pc.name + " " + path_name(p));
}

// Where the proofs have their limits: amplitudes near the ends of the
// ranges the filters accept, and motions nearly along one line.
TEST(Rotd, ScalesAndNearlyStraightMotionsMatchTheDefinition) {
    vtest::rng rg{77};
    const auto a1 = noise(rg, 1500, 100.0), a2 = noise(rg, 1500, 100.0);
    std::vector<pair_case> cases;
    for (int e : {-1060, -1000, -960, -950, -900, -890, -600, 600, 890, 900, 950, 960, 1000})
        cases.push_back({"scale 2^" + std::to_string(e), scaled(a1, std::ldexp(1.0, e)), scaled(a2, std::ldexp(1.0, e)), 0.01});
    for (double eps : {1e-3, 1e-6, 1e-9, 1e-12, 1e-15}) {
        std::vector<double> b(a1.size());
        for (size_t i = 0; i < b.size(); ++i) b[i] = 0.8 * a1[i] + eps * a2[i];
        cases.push_back({"0.8 a1 + " + std::to_string(eps) + " a2", a1, b, 0.01});
    }
    request r;
    r.periods = {0.03, 0.6, 5.0};
    for (const pair_case& pc : cases)
        for (vrotd::path p : paths()) expect_definition(pc, r, rotd(pc, r, p), pc.name + " " + path_name(p));
}

TEST(Rotd, RealPairsMatchTheDefinitionBitForBit) {
    const auto pairs = real_pairs();
    if (pairs.empty()) GTEST_SKIP() << "no shared data at " << VELA_SHARED_DATA;
    request r;
    r.periods = {0.01, 0.07, 0.2, 0.5, 1.3, 3.0, 7.0, 15.0};
    r.dampings = {0.05, 0.0};
    for (const pair_case& pc : pairs)
        for (vrotd::path p : paths()) {
            const run got = rotd(pc, r, p);
            expect_definition(pc, r, got, pc.name + " " + path_name(p));
            // The filter works: few samples of a real motion are evaluated.
            double cand = 0.0;
            for (const vela_rotd_point& q : got.pts) cand += q.candidates;
            EXPECT_LT(cand / static_cast<double>(got.pts.size()), 0.1 * got.out.nn) << pc.name;
        }
}

// Many short random pairs, each of its own amplitude, shape and period.
TEST(Rotd, ManyRandomPairsMatchTheDefinition) {
    vtest::rng rg{4242};
    for (int c = 0; c < 60; ++c) {
        const size_t n = 50 + static_cast<size_t>(rg.below(600));
        const double amp = std::pow(10.0, 10.0 * rg.uniform() - 5.0), ratio = rg.uniform();
        const auto a1 = noise(rg, n, amp);
        auto a2 = noise(rg, n, amp * ratio);
        for (size_t i = 0; i < n; ++i) a2[i] += (rg.uniform() - 0.5) * a1[i];
        request r;
        r.periods = {0.01 + 3.0 * rg.uniform(), 0.05 + 0.5 * rg.uniform()};
        r.dampings = {0.3 * rg.uniform()};
        const pair_case pc{"case " + std::to_string(c), a1, a2, 0.005 + 0.02 * rg.uniform()};
        for (vrotd::path p : paths()) expect_definition(pc, r, rotd(pc, r, p), pc.name + " " + path_name(p));
    }
}

TEST(Rotd, OptionsMatchTheDefinition) {
    vtest::rng rg{99};
    const pair_case pc{"random", noise(rg, 1500, 100.0), noise(rg, 1500, 80.0), 0.01};
    struct opt {
        const char* name;
        double step, gm_pct, max_period;
        std::vector<double> pcts;
    } opts[] = {{"half degree", 0.5, 50.0, 0.0, {50.0}},
                {"quarter degree, GMRotD84", 0.25, 84.0, 0.0, {0.0, 10.0, 99.5, 100.0}},
                {"18 degrees", 18.0, 50.0, 0.0, {50.0}},
                {"GMRotI up to 1 s", 1.0, 50.0, 1.0, {}},
                {"GMRotD00 and GMRotD100", 1.0, 0.0, 0.0, {100.0}}};
    for (const opt& o : opts) {
        request r;
        r.angle_step = o.step;
        r.gm_percentile = o.gm_pct;
        r.gmroti_max_period = o.max_period;
        r.percentiles = o.pcts;
        r.periods = {0.05, 0.4, 2.0};
        r.dampings = {0.02, 0.1};
        for (vrotd::path p : paths()) expect_definition(pc, r, rotd(pc, r, p), std::string(o.name) + " " + path_name(p));
    }
}

// Known answers of special pairs.
TEST(Rotd, AnalyticPairs) {
    vtest::rng rg{5};
    const auto a = noise(rg, 3000, 100.0);
    const double dt = 0.01, T = 0.5, hh = 0.05;
    const vela_result one = vela(hh, VELA_TWO_PI / T, dt, a.data(), static_cast<int32_t>(a.size()));
    request r;
    r.periods = {T};
    r.dampings = {hh};
    // a2 = 0: component 1 at 0 degrees, nothing at 90.
    {
        const run got = rotd({"a2 = 0", a, std::vector<double>(a.size(), 0.0), dt}, r);
        ASSERT_EQ(got.status, VELA_OK) << got.msg;
        EXPECT_TRUE(same_bits("a2 = 0 RotD100", got.pts[0].sd.max, one.dd));
        EXPECT_EQ(got.pts[0].sd.angle_max, 0.0);
        EXPECT_TRUE(same_bits("a2 = 0 RotD00", got.pts[0].sd.min, 0.0));
        EXPECT_EQ(got.pts[0].sd.angle_min, 90.0);
    }
    // a2 = a1: sqrt 2 times the component at 45 degrees, nothing at 135.
    {
        const run got = rotd({"a2 = a1", a, a, dt}, r);
        ASSERT_EQ(got.status, VELA_OK) << got.msg;
        EXPECT_EQ(got.pts[0].sd.angle_max, 45.0);
        EXPECT_NEAR(got.pts[0].sd.max, std::sqrt(2.0) * one.dd, 2 * std::ldexp(1.0, std::ilogb(one.dd) - 51));
        EXPECT_TRUE(same_bits("a2 = a1 RotD00", got.pts[0].sd.min, 0.0));
        EXPECT_EQ(got.pts[0].sd.angle_min, 135.0);
    }
    // a2 = a1 / 2 (exact: the response scales by the power of two): the
    // largest along atan(1/2) = 26.57 degrees, the nearest grid angle 27.
    {
        const run got = rotd({"a2 = a1/2", a, scaled(a, 0.5), dt}, r);
        ASSERT_EQ(got.status, VELA_OK) << got.msg;
        EXPECT_EQ(got.pts[0].sd.angle_max, 27.0);
        EXPECT_EQ(got.pts[0].sd.angle_min, 117.0);
        const double phi = std::atan(0.5) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(got.pts[0].sd.max, std::sqrt(1.25) * one.dd * std::cos((27.0 - phi) * std::numbers::pi / 180.0),
                    1e-12 * one.dd);
    }
    // A circular orbit at resonance: nearly the same peak in every direction.
    {
        const double Tc = 0.4;
        request rc = r;
        rc.periods = {Tc};
        const run got = rotd({"circle", sine(4000, dt, Tc, 0.0, 10.0), sine(4000, dt, Tc, std::numbers::pi / 2, 10.0), dt}, rc);
        ASSERT_EQ(got.status, VELA_OK) << got.msg;
        EXPECT_LT(got.pts[0].sd.max / got.pts[0].sd.min - 1.0, 0.01);
    }
}

// Swapping the components mirrors the angles (theta -> 90 - theta, to the
// bit); rotating both inputs by 30 degrees shifts D(theta) by 30 (within
// rounding).
TEST(Rotd, SwappedAndRotatedInputs) {
    vtest::rng rg{11};
    const auto a1 = noise(rg, 2500, 100.0), a2 = noise(rg, 2500, 70.0);
    const double dt = 0.01;
    request r;
    r.periods = {0.1, 0.8, 2.5};
    const run base = rotd({"base", a1, a2, dt}, r);
    const run swapped = rotd({"swapped", a2, a1, dt}, r);
    ASSERT_EQ(base.status, VELA_OK);
    ASSERT_EQ(swapped.status, VELA_OK);
    const size_t na = static_cast<size_t>(base.out.na), nper = r.periods.size();
    for (size_t i = 0; i < nper; ++i)
        for (size_t k = 0; k < na; ++k) {
            // 90 - theta, or 270 - theta past 90 (D has period 180).
            const size_t m = k <= na / 2 ? na / 2 - k : 3 * na / 2 - k;
            EXPECT_TRUE(same_bits("swap T=" + std::to_string(r.periods[i]) + " k=" + std::to_string(k),
                                  swapped.sd_theta[i * na + k], base.sd_theta[i * na + m]));
        }
    const double c30 = std::sqrt(3.0) / 2.0, s30 = 0.5;
    std::vector<double> b1(a1.size()), b2(a1.size());
    for (size_t i = 0; i < a1.size(); ++i) {
        b1[i] = c30 * a1[i] + s30 * a2[i];
        b2[i] = -s30 * a1[i] + c30 * a2[i];
    }
    const run rotated = rotd({"rotated", b1, b2, dt}, r);
    ASSERT_EQ(rotated.status, VELA_OK);
    for (size_t i = 0; i < nper; ++i) {
        const double top = base.pts[i].sd.max;
        for (size_t k = 0; k < na; ++k)
            EXPECT_NEAR(rotated.sd_theta[i * na + k], base.sd_theta[i * na + (k + 30) % na], 1e-12 * top)
                << "T=" << r.periods[i] << " k=" << k;
    }
}

// Every output is the same doubles whatever the kernel, the number of
// threads or the order of the dampings.
TEST(Rotd, KernelsAndThreadsChangeNothing) {
    vtest::rng rg{3};
    const pair_case pc{"random", noise(rg, 2000, 100.0), noise(rg, 2000, 50.0), 0.01};
    request r;
    for (int i = 0; i < 29; ++i) r.periods.push_back(0.02 * std::pow(1.2, i));
    r.dampings = {0.05, 0.02, 0.1};
    const run ref = rotd(pc, r, vrotd::path::generic);
    ASSERT_EQ(ref.status, VELA_OK);
    auto same = [&](const run& got, const std::string& what) {
        ASSERT_EQ(got.status, VELA_OK) << what;
        auto vec = [&](const std::vector<double>& a, const std::vector<double>& b, const char* name) {
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                if (!same_bits(what + " " + name, a[i], b[i])) {
                    ADD_FAILURE() << same_bits(what + " " + name + " [" + std::to_string(i) + "]", a[i], b[i]).message();
                    return;
                }
        };
        vec(got.sd_theta, ref.sd_theta, "D(theta)");
        vec(got.sd_pct, ref.sd_pct, "RotD");
        vec(got.psa_pct, ref.psa_pct, "RotD PSA");
        vec(got.theta_star, ref.theta_star, "theta*");
        vec(got.ground_pct, ref.ground_pct, "ground");
        for (size_t i = 0; i < ref.pts.size(); ++i) {
            const vela_rotd_point &g = got.pts[i], &w = ref.pts[i];
            const double gv[] = {g.ww, g.sd.min, g.sd.max, g.sd.angle_min, g.sd.angle_max, g.psa_min, g.psa_max,
                                 g.gmrotd_sd, g.gmrotd_psa, g.gmroti_sd, g.gmroti_psa};
            const double wv[] = {w.ww, w.sd.min, w.sd.max, w.sd.angle_min, w.sd.angle_max, w.psa_min, w.psa_max,
                                 w.gmrotd_sd, w.gmrotd_psa, w.gmroti_sd, w.gmroti_psa};
            for (size_t f = 0; f < std::size(gv); ++f)
                EXPECT_TRUE(same_bits(what + " point " + std::to_string(i) + " field " + std::to_string(f), gv[f], wv[f]));
            EXPECT_EQ(g.candidates, w.candidates) << what << " point " << i;
        }
    };
    for (vrotd::path p : paths())
        for (int32_t th : {0, 1, 3, 8, 64}) {
            request rt = r;
            rt.threads = th;
            same(rotd(pc, rt, p), std::string(path_name(p)) + " threads=" + std::to_string(th));
        }
    same(rotd(pc, r, vrotd::path::automatic), "automatic");
}

// On sub-steps the few periods of one k share a group across dampings,
// and a group of one vector's width runs one vector: the points are the
// same whatever the kernel (so whatever company each keeps), the threads
// or the order of the dampings.
TEST(Rotd, SubstepGroupsAcrossDampingsChangeNothing) {
    vtest::rng rg{5};
    const pair_case pc{"random", noise(rg, 3000, 100.0), noise(rg, 3000, 70.0), 0.01};
    request r;
    for (int i = 0; i < 23; ++i) r.periods.push_back(0.01 * std::pow(1.25, i));
    r.dampings = {0.05, 0.02, 0.1};
    r.substeps = VELA_SUBSTEPS_AUTO;
    const run ref = rotd(pc, r, vrotd::path::generic);
    ASSERT_EQ(ref.status, VELA_OK) << ref.msg;
    request rev = r;
    rev.dampings = {0.1, 0.02, 0.05};
    const size_t nper = r.periods.size(), na = static_cast<size_t>(ref.out.na);
    for (vrotd::path p : paths())
        for (int32_t th : {1, 4}) {
            for (const bool reversed : {false, true}) {
                request rt = reversed ? rev : r;
                rt.threads = th;
                const run got = rotd(pc, rt, p);
                const std::string what = std::string(path_name(p)) + " threads=" + std::to_string(th) + (reversed ? " reversed" : "");
                ASSERT_EQ(got.status, VELA_OK) << what << ": " << got.msg;
                for (size_t j = 0; j < 3; ++j) {
                    const size_t rj = reversed ? 2 - j : j;
                    for (size_t i = 0; i < nper; ++i) {
                        const vela_rotd_point &g = got.pts[j * nper + i], &w = ref.pts[rj * nper + i];
                        EXPECT_EQ(g.candidates, w.candidates) << what << " point " << i;
                        EXPECT_EQ(g.k, w.k) << what;
                        for (size_t a = 0; a < na; ++a)
                            if (!same_bits(what + " D", got.sd_theta[(j * nper + i) * na + a], ref.sd_theta[(rj * nper + i) * na + a])) {
                                ADD_FAILURE() << what << " damping " << j << " period " << i << " angle " << a;
                                break;
                            }
                    }
                }
            }
        }
}

// The longer component is cut to the shorter, and the result says so.
TEST(Rotd, LengthsDifferTheCommonLengthIsUsed) {
    vtest::rng rg{8};
    const auto a1 = noise(rg, 1800, 100.0), a2 = noise(rg, 1500, 100.0);
    request r;
    const run cut = rotd({"cut", a1, a2, 0.01}, r);
    const run same = rotd({"same", std::vector<double>(a1.begin(), a1.begin() + 1500), a2, 0.01}, r);
    ASSERT_EQ(cut.status, VELA_OK);
    EXPECT_EQ(cut.out.truncated, 1);
    EXPECT_EQ(cut.out.nn, 1500);
    EXPECT_EQ(same.out.truncated, 0);
    EXPECT_EQ(cut.sd_theta, same.sd_theta);
    EXPECT_EQ(cut.ground_theta, same.ground_theta);
    // A NaN past the common length is not a sample in use.
    std::vector<double> tail = a1;
    tail.back() = NAN;
    EXPECT_EQ(rotd({"tail", tail, a2, 0.01}, r).status, VELA_OK);
}

TEST(Rotd, BadRequestsFailWithAMessageAndWriteNothing) {
    const std::vector<double> a{1.0, 2.0, 3.0, -1.0}, b{0.5, -2.0, 1.0, 0.0};
    struct bad {
        const char* name;
        int32_t status;
        const char* needle;
        void (*edit)(vela_rotd_request&, vela_rotd_result&);
    };
    static double nan_sample[4] = {1.0, 2.0, NAN, 4.0};
    static double inf_sample[4] = {1.0, INFINITY, 3.0, 4.0};
    static double zero_period[2] = {0.5, 0.0};
    static double nan_period[1] = {NAN};
    static double one_damping[1] = {1.0};
    static double neg_damping[1] = {-0.01};
    static double big_pct[2] = {50.0, 100.5};
    static double nan_pct[1] = {NAN};
    static double tiny_period[1] = {1e-12};
    static double short_period[1] = {1e-10};
    const bad cases[] = {
        {"n1 < 0", VELA_EINVAL, "n1 is -1", [](vela_rotd_request& q, vela_rotd_result&) { q.n1 = -1; }},
        {"n2 < 0", VELA_EINVAL, "n2 is -3", [](vela_rotd_request& q, vela_rotd_result&) { q.n2 = -3; }},
        {"a1 null", VELA_EINVAL, "a1 is null", [](vela_rotd_request& q, vela_rotd_result&) { q.a1 = nullptr; }},
        {"a2 null", VELA_EINVAL, "a2 is null", [](vela_rotd_request& q, vela_rotd_result&) { q.a2 = nullptr; }},
        {"dt 0", VELA_EINVAL, "dt is 0", [](vela_rotd_request& q, vela_rotd_result&) { q.dt = 0.0; }},
        {"dt NaN", VELA_EINVAL, "dt is nan", [](vela_rotd_request& q, vela_rotd_result&) { q.dt = NAN; }},
        {"dt inf", VELA_EINVAL, "dt is inf", [](vela_rotd_request& q, vela_rotd_result&) { q.dt = INFINITY; }},
        {"no periods", VELA_EINVAL, "nper is 0", [](vela_rotd_request& q, vela_rotd_result&) { q.nper = 0; }},
        {"periods null", VELA_EINVAL, "periods is null", [](vela_rotd_request& q, vela_rotd_result&) { q.periods = nullptr; }},
        {"period 0", VELA_EINVAL, "periods[1] is 0",
         [](vela_rotd_request& q, vela_rotd_result&) { q.periods = zero_period, q.nper = 2; }},
        {"period NaN", VELA_EINVAL, "periods[0] is nan", [](vela_rotd_request& q, vela_rotd_result&) { q.periods = nan_period; }},
        {"no dampings", VELA_EINVAL, "ndamp is 0", [](vela_rotd_request& q, vela_rotd_result&) { q.ndamp = 0; }},
        {"damping 1", VELA_EINVAL, "dampings[0] is 1", [](vela_rotd_request& q, vela_rotd_result&) { q.dampings = one_damping; }},
        {"damping < 0", VELA_EINVAL, "dampings[0] is -0.01",
         [](vela_rotd_request& q, vela_rotd_result&) { q.dampings = neg_damping; }},
        {"npct < 0", VELA_EINVAL, "npct is -2", [](vela_rotd_request& q, vela_rotd_result&) { q.npct = -2; }},
        {"percentiles null", VELA_EINVAL, "percentiles is null",
         [](vela_rotd_request& q, vela_rotd_result&) { q.percentiles = nullptr; }},
        {"percentile 100.5", VELA_EINVAL, "percentiles[1] is 100.5",
         [](vela_rotd_request& q, vela_rotd_result&) { q.percentiles = big_pct, q.npct = 2; }},
        {"percentile NaN", VELA_EINVAL, "percentiles[0] is nan",
         [](vela_rotd_request& q, vela_rotd_result&) { q.percentiles = nan_pct; }},
        {"angle step", VELA_EINVAL, "angle_step is 0.69999", [](vela_rotd_request& q, vela_rotd_result&) { q.angle_step = 0.7; }},
        {"gm percentile", VELA_EINVAL, "gm_percentile is -1",
         [](vela_rotd_request& q, vela_rotd_result&) { q.gm_percentile = -1.0; }},
        {"gmroti max period < 0", VELA_EINVAL, "gmroti_max_period is -1",
         [](vela_rotd_request& q, vela_rotd_result&) { q.gmroti_max_period = -1.0; }},
        {"gmroti max period below all", VELA_EINVAL, "no period is that short",
         [](vela_rotd_request& q, vela_rotd_result&) { q.gmroti_max_period = 0.1; }},
        {"threads < 0", VELA_EINVAL, "threads is -1", [](vela_rotd_request& q, vela_rotd_result&) { q.threads = -1; }},
        {"substeps -2", VELA_EINVAL, "substeps is -2", [](vela_rotd_request& q, vela_rotd_result&) { q.substeps = -2; }},
        {"substeps past int32", VELA_EINVAL, "substeps is 1000000000: 4 samples make 3000000001",
         [](vela_rotd_request& q, vela_rotd_result&) { q.substeps = 1000000000; }},
        {"auto k past int32", VELA_EINVAL, "periods[0] is 9.9999999999999998e-13: with dt",
         [](vela_rotd_request& q, vela_rotd_result&) { q.substeps = VELA_SUBSTEPS_AUTO, q.periods = tiny_period; }},
        {"auto fine record past int32", VELA_EINVAL, "sub-steps 4 samples make",
         [](vela_rotd_request& q, vela_rotd_result&) { q.substeps = VELA_SUBSTEPS_AUTO, q.periods = short_period; }},
        {"interp 2", VELA_EINVAL, "interp is 2", [](vela_rotd_request& q, vela_rotd_result&) { q.interp = 2; }},
        {"NaN sample", VELA_ENONFINITE, "a1[2] is nan", [](vela_rotd_request& q, vela_rotd_result&) { q.a1 = nan_sample; }},
        {"inf sample", VELA_ENONFINITE, "a2[1] is inf", [](vela_rotd_request& q, vela_rotd_result&) { q.a2 = inf_sample; }},
        {"points null", VELA_EINVAL, "out->points is null", [](vela_rotd_request&, vela_rotd_result& o) { o.points = nullptr; }},
    };
    static double period[1] = {0.5}, damping[1] = {0.05}, pcts[1] = {50.0};
    for (const bad& c : cases) {
        vela_rotd_point pt;
        std::memset(&pt, 0x5a, sizeof pt);
        std::vector<double> theta(180, -7.0), pct_out(1, -7.0);
        vela_rotd_request q{};
        q.a1 = a.data(), q.n1 = 4, q.a2 = b.data(), q.n2 = 4, q.dt = 0.01;
        q.periods = period, q.nper = 1, q.dampings = damping, q.ndamp = 1;
        q.percentiles = pcts, q.npct = 1, q.gmrot = 1, q.gm_percentile = 50.0;
        vela_rotd_result o{};
        o.points = &pt, o.sd_theta = theta.data(), o.sd_pct = pct_out.data();
        o.nn = -9, o.truncated = -9, o.na = -9;
        c.edit(q, o);
        char msg[256] = "unset";
        EXPECT_EQ(vela_rotd(&q, &o, msg, sizeof msg), c.status) << c.name;
        EXPECT_NE(std::strstr(msg, c.needle), nullptr) << c.name << ": " << msg;
        EXPECT_EQ(o.nn, -9) << c.name;
        EXPECT_EQ(o.na, -9) << c.name;
        EXPECT_EQ(theta, std::vector<double>(180, -7.0)) << c.name;
        EXPECT_EQ(pct_out[0], -7.0) << c.name;
        unsigned char raw[sizeof pt];
        std::memcpy(raw, &pt, sizeof pt);
        EXPECT_TRUE(std::all_of(raw, raw + sizeof raw, [](unsigned char x) { return x == 0x5a; })) << c.name;
    }
    char msg[64] = "unset";
    EXPECT_EQ(vela_rotd(nullptr, nullptr, msg, sizeof msg), VELA_EINVAL);
    EXPECT_STREQ(msg, "req is null");
    // A message cut to the room given, and none asked for.
    vela_rotd_request q{};
    vela_rotd_result o{};
    char tiny[5];
    EXPECT_EQ(vela_rotd(&q, &o, tiny, sizeof tiny), VELA_EINVAL);
    EXPECT_STREQ(tiny, "out-");
    EXPECT_EQ(vela_rotd(&q, &o, nullptr, 0), VELA_EINVAL);
}

// ---------------------------------------------------------------------------
// Sub-steps.

// The record linear between samples on k sub-steps, as engine.h writes it.
std::vector<double> linear_fine(const std::vector<double>& a, int32_t k) {
    if (a.size() <= 1) return a;
    const size_t n = a.size(), uk = static_cast<size_t>(k);
    std::vector<double> f((n - 1) * uk + 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        f[i * uk] = a[i];
        for (size_t j = 1; j < uk; ++j) f[i * uk + j] = a[i] + (a[i + 1] - a[i]) * (static_cast<double>(j) / static_cast<double>(k));
    }
    f.back() = a.back();
    return f;
}

// The band-limited record on k sub-steps: the engine's resampler (its
// values carry no promise across builds, so the test takes them from it).
std::vector<double> sinc_fine(const std::vector<double>& a, int32_t k) {
    if (a.size() <= 1) return a;
    std::vector<double> f((a.size() - 1) * static_cast<size_t>(k) + 1);
    vengine::sinc_record(a.data(), static_cast<int32_t>(a.size())).resample(k, f.data());
    return f;
}

// With sub-steps, a point of k > 1 is the point of sub-steps off computed
// on the pair made fine explicitly, at dt / k; a point of k = 1 is the
// point of sub-steps off; the ground motion is that of the samples; and k
// follows the rule.  Every kernel, threads or not.
TEST(RotdSubsteps, EachPointIsThatOfTheFinePairAtItsK) {
    vtest::rng rg{314};
    const auto n1 = noise(rg, 800, 100.0), n2 = noise(rg, 800, 60.0);
    const std::vector<double> auto_periods{0.2, 0.1, 0.0995, 0.098, 0.05, 0.04, 0.02, 0.0101, 0.01, 0.005};
    const std::vector<int32_t> auto_k{1, 1, 1, 2, 2, 3, 5, 10, 10, 20};
    struct sub_case {
        std::string name;
        pair_case pc;
        int32_t substeps, interp;
        std::vector<double> periods;
        std::vector<int32_t> want_k;
    };
    std::vector<sub_case> cases{
        {"auto linear", {"random", n1, n2, 0.01}, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR, auto_periods, auto_k},
        {"auto sinc", {"random", n1, n2, 0.01}, VELA_SUBSTEPS_AUTO, VELA_INTERP_SINC, {0.3, 0.04, 0.02}, {1, 3, 5}},
        {"auto, repeated and unordered periods", {"random", n1, n2, 0.01}, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR,
         {0.02, 1.0, 0.04, 0.02, 0.5, 0.04, 0.02}, {5, 1, 3, 5, 1, 3, 5}},
        {"fixed 3", {"random", n1, n2, 0.01}, 3, VELA_INTERP_LINEAR, {0.05, 1.0}, {3, 3}},
        {"fixed 1 sinc", {"random", n1, n2, 0.01}, 1, VELA_INTERP_SINC, {0.02, 1.0}, {1, 1}},
        {"off", {"random", n1, n2, 0.01}, VELA_SUBSTEPS_OFF, VELA_INTERP_SINC, {0.005, 0.02}, {1, 1}},
        {"auto, a2 = 0", {"a2 = 0", n1, std::vector<double>(n1.size(), 0.0), 0.01}, VELA_SUBSTEPS_AUTO,
         VELA_INTERP_LINEAR, {0.02, 0.3}, {5, 1}},
        {"auto, lengths differ", {"cut", n1, std::vector<double>(n2.begin(), n2.begin() + 500), 0.01},
         VELA_SUBSTEPS_AUTO, VELA_INTERP_SINC, {0.03, 0.3}, {4, 1}},
        {"auto, two samples", {"two", {3.0, 1.0}, {-4.0, 2.0}, 0.01}, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR,
         {0.02, 0.3}, {5, 1}},
        {"auto, one sample", {"one", {3.0}, {-4.0}, 0.01}, VELA_SUBSTEPS_AUTO, VELA_INTERP_SINC, {0.02}, {5}},
        {"auto, no samples", {"none", {}, {}, 0.01}, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR, {0.02}, {5}},
    };
    for (const pair_case& pc : real_pairs())
        if (pc.name == "anaheim")
            cases.push_back({"auto, real", pc, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR, {0.01, 0.03, 0.049, 0.05, 0.2},
                             {5, 2, 2, 1, 1}});
    for (const sub_case& sc : cases) {
        request r;
        r.periods = sc.periods;
        r.dampings = {0.05, 0.02};
        r.substeps = sc.substeps;
        r.interp = sc.interp;
        request off = r;
        off.substeps = VELA_SUBSTEPS_OFF;
        const size_t n = std::min(sc.pc.a1.size(), sc.pc.a2.size());
        const std::vector<double> a1(sc.pc.a1.begin(), sc.pc.a1.begin() + static_cast<std::ptrdiff_t>(n));
        const std::vector<double> a2(sc.pc.a2.begin(), sc.pc.a2.begin() + static_cast<std::ptrdiff_t>(n));
        const size_t nper = r.periods.size(), nd = r.dampings.size(), np = r.percentiles.size();
        for (vrotd::path path : paths()) {
            const std::string what = sc.name + " " + path_name(path);
            const run got = rotd(sc.pc, r, path);
            const run base = rotd(sc.pc, off, path);
            ASSERT_EQ(got.status, VELA_OK) << what << ": " << got.msg;
            ASSERT_EQ(base.status, VELA_OK) << what << ": " << base.msg;
            const size_t na = static_cast<size_t>(got.out.na);
            EXPECT_EQ(got.ground_theta, base.ground_theta) << what << ": the ground motion is of the samples";
            EXPECT_EQ(got.ground_pct, base.ground_pct) << what;
            for (size_t i = 0; i < nper; ++i) {
                const int32_t k = sc.want_k[i];
                const double T = r.periods[i];
                // k = 1: the run of sub-steps off; else one period on the fine pair at dt / k.
                run ref;
                size_t ri = i;
                request one = off;
                if (k == 1) {
                    ref = base;
                } else {
                    one.periods = {T};
                    ri = 0;
                    const auto f1 = sc.interp == VELA_INTERP_SINC ? sinc_fine(a1, k) : linear_fine(a1, k);
                    const auto f2 = sc.interp == VELA_INTERP_SINC ? sinc_fine(a2, k) : linear_fine(a2, k);
                    ref = rotd({"fine", f1, f2, sc.pc.dt / static_cast<double>(k)}, one, path);
                    ASSERT_EQ(ref.status, VELA_OK) << what << ": " << ref.msg;
                }
                const size_t rn = k == 1 ? nper : 1;
                for (size_t j = 0; j < nd; ++j) {
                    const std::string at = what + " h=" + std::to_string(r.dampings[j]) + " T=" + std::to_string(T);
                    const size_t q = j * nper + i, w = j * rn + ri;
                    const vela_rotd_point &g = got.pts[q], &e = ref.pts[w];
                    EXPECT_EQ(g.k, k) << at;
                    EXPECT_EQ(base.pts[q].k, 1) << at;
                    for (size_t a = 0; a < na; ++a)
                        if (!same_bits(at + " D", got.sd_theta[q * na + a], ref.sd_theta[w * na + a])) {
                            ADD_FAILURE() << same_bits(at + " D(" + std::to_string(a) + ")", got.sd_theta[q * na + a],
                                                       ref.sd_theta[w * na + a]).message();
                            break;
                        }
                    const double gv[] = {g.ww, g.sd.min, g.sd.max, g.sd.angle_min, g.sd.angle_max, g.psa_min, g.psa_max,
                                         g.gmrotd_sd, g.gmrotd_psa};
                    const double ev[] = {e.ww, e.sd.min, e.sd.max, e.sd.angle_min, e.sd.angle_max, e.psa_min, e.psa_max,
                                         e.gmrotd_sd, e.gmrotd_psa};
                    for (size_t f = 0; f < std::size(gv); ++f)
                        EXPECT_TRUE(same_bits(at + " field " + std::to_string(f), gv[f], ev[f]));
                    EXPECT_EQ(g.candidates, e.candidates) << at;
                    for (size_t c = 0; c < np; ++c) {
                        EXPECT_TRUE(same_bits(at + " RotD", got.sd_pct[q * np + c], ref.sd_pct[w * np + c]));
                        EXPECT_TRUE(same_bits(at + " RotD PSA", got.psa_pct[q * np + c], ref.psa_pct[w * np + c]));
                    }
                }
            }
            // theta* over the periods, each with the D(theta) of its own grid.
            const size_t half = na / 2;
            for (size_t j = 0; j < nd; ++j) {
                size_t best = 0;
                double best_mean = INFINITY;
                for (size_t a = 0; a < half; ++a) {
                    double sum = 0.0;
                    int cnt = 0;
                    for (size_t i = 0; i < nper; ++i) {
                        const double* D = got.sd_theta.data() + (j * nper + i) * na;
                        const double ref = got.pts[j * nper + i].gmrotd_sd;
                        if (ref == 0.0) continue;
                        const double t = std::sqrt(D[a] * D[a + half]) / ref - 1.0;
                        sum += t * t;
                        ++cnt;
                    }
                    const double mean = cnt == 0 ? 0.0 : sum / cnt;
                    if (mean < best_mean) best_mean = mean, best = a;
                }
                EXPECT_TRUE(same_bits(what + " theta*", got.theta_star[j], static_cast<double>(best)));
                for (size_t i = 0; i < nper; ++i) {
                    const double* D = got.sd_theta.data() + (j * nper + i) * na;
                    EXPECT_TRUE(same_bits(what + " GMRotI", got.pts[j * nper + i].gmroti_sd, std::sqrt(D[best] * D[best + half])));
                }
            }
            // The threads share the items of every grid: the same doubles.
            request rt = r;
            rt.threads = 5;
            const run par = rotd(sc.pc, rt, path);
            ASSERT_EQ(par.status, VELA_OK) << what;
            EXPECT_EQ(std::memcmp(par.pts.data(), got.pts.data(), got.pts.size() * sizeof(vela_rotd_point)), 0) << what;
            EXPECT_EQ(std::memcmp(par.sd_theta.data(), got.sd_theta.data(), got.sd_theta.size() * sizeof(double)), 0)
                << what;
        }
    }
}

}  // namespace
