// Accuracy of the transition coefficients and of the peaks against an
// independent computation: the exponential of the oscillator with its
// linear load, by scaling and squaring in binary128, and the recursion
// carried in binary128.  Wherever the library departs from the closed form
// (small ww dt, beyond the programs' periods) the results are within 1e-9
// relative; where it keeps the closed form for the programs' periods, the
// bits are the formulas' (test_vela.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vela/engine.h"
#include "vela/vela.h"

namespace {

using quad = __float128;

constexpr double two_pi = 6.283185307179586476925286766559;

quad qabs(quad v) { return v < 0 ? -v : v; }

// exp(N) of the 4 x 4 generator in step time (see series_coefs in vela.cpp
// for the layout): scaled to a norm below 1/64, Taylor to 40 terms, squared
// back.
void expm(const quad (&n)[4][4], quad (&e)[4][4]) {
    quad norm = 0;
    for (const auto& row : n) {
        quad r = 0;
        for (quad v : row) r += qabs(v);
        if (r > norm) norm = r;
    }
    int squarings = 0;
    quad scale = 1;
    while (norm / scale > quad(1) / 64) {
        scale *= 2;
        ++squarings;
    }
    quad a[4][4], term[4][4], sum[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = n[i][j] / scale;
            term[i][j] = sum[i][j] = i == j ? 1 : 0;
        }
    for (int k = 1; k <= 40; ++k) {
        quad next[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                quad v = 0;
                for (int l = 0; l < 4; ++l) v += term[i][l] * a[l][j];
                next[i][j] = v / k;
            }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                term[i][j] = next[i][j];
                sum[i][j] += next[i][j];
            }
    }
    for (int s = 0; s < squarings; ++s) {
        quad sq[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                quad v = 0;
                for (int l = 0; l < 4; ++l) v += sum[i][l] * sum[l][j];
                sq[i][j] = v;
            }
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) sum[i][j] = sq[i][j];
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) e[i][j] = sum[i][j];
}

struct quad_coef {
    quad c[8];  // a11, a12, a21, a22, b11, b12, b21, b22
};

// ww dt is taken exact from the doubles ww and dt, as the library is given them.
quad_coef oracle_coefs(double hh, double ww, double dt) {
    const quad q = quad(ww) * quad(dt), s = dt;
    const quad n[4][4] = {{0, 1, 0, 0}, {-q * q, -2 * quad(hh) * q, -1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    quad e[4][4];
    expm(n, e);
    return {{e[0][0], s * e[0][1], e[1][0] / s, e[1][1], s * s * (e[0][2] - e[0][3]), s * s * e[0][3],
             s * (e[1][2] - e[1][3]), s * e[1][3]}};
}

const double dampings[] = {0.0, 0.02, 0.05, 0.2, 0.5, 0.9, 0.999};

// Where the library keeps the closed form below its accurate range (vela.cpp).
bool kept(double ww, double dt) {
    const double wdt = ww * dt;
    return wdt < 0.02 && ww >= two_pi / 15.0 && wdt >= 2e-4;
}

std::string what(double hh, double per, double dt) {
    return "hh=" + std::to_string(hh) + " T=" + std::to_string(per) + " dt=" + std::to_string(dt);
}

// Every coefficient within 1e-9 relative for ww dt from 1 down to about
// 1e-15 (T up to 1e12 s at 1000 sps), the region where the closed form
// cancels included; no zero crossing of a coefficient lies in this range.
TEST(CoefsAccuracy, WithinOnePartInABillionOfTheMatrixExponential) {
    double worst = 0;
    std::string worst_at;
    for (double hh : dampings)
        for (double dt : {0.001, 0.005, 0.01, 0.02})
            for (double lt = std::log10(two_pi * dt); lt <= 12.0; lt += 0.05) {
                const double per = std::pow(10.0, lt), ww = two_pi / per;
                if (kept(ww, dt)) continue;
                const vela_coef c = vela_coefs(hh, ww, dt);
                const quad_coef o = oracle_coefs(hh, ww, dt);
                const double got[8] = {c.a11, c.a12, c.a21, c.a22, c.b11, c.b12, c.b21, c.b22};
                for (int i = 0; i < 8; ++i) {
                    const double rel = static_cast<double>(qabs(quad(got[i]) - o.c[i]) / qabs(o.c[i]));
                    if (rel > worst) {
                        worst = rel;
                        worst_at = what(hh, per, dt) + " coefficient " + std::to_string(i);
                    }
                }
            }
    EXPECT_LT(worst, 1e-9) << worst_at;
}

std::vector<double> noise(std::uint64_t seed, int n, double amp) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        x = amp * (static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5);
    }
    return v;
}

// The peak |x| of the recursion carried in binary128 with the oracle's
// coefficients.
double oracle_sd(double hh, double ww, double dt, const std::vector<double>& aa) {
    const quad_coef o = oracle_coefs(hh, ww, dt);
    quad x = 0, v = 0, peak = 0;
    for (std::size_t i = 1; i < aa.size(); ++i) {
        const quad xn = o.c[0] * x + o.c[1] * v + o.c[4] * aa[i - 1] + o.c[5] * aa[i];
        const quad vn = o.c[2] * x + o.c[3] * v + o.c[6] * aa[i - 1] + o.c[7] * aa[i];
        if (qabs(xn) > peak) peak = qabs(xn);
        x = xn;
        v = vn;
    }
    return static_cast<double>(peak);
}

// Sd from vela() over periods from the shortest the engine accepts with
// sub-steps off (VELA_STEP_TURN_MAX radians a step) to the longest, against
// the binary128 recursion.
TEST(CoefsAccuracy, PeakDisplacementFromShortestToLongestPeriod) {
    const std::vector<double> aa = noise(11, 600, 300.0);
    double worst = 0;
    std::string worst_at;
    for (double hh : {0.0, 0.05, 0.5})
        for (double dt : {0.005, 0.02})
            for (double lt = std::log10(two_pi * dt / VELA_STEP_TURN_MAX); lt <= std::log10(VELA_PERIOD_MAX);
                 lt += 0.25) {
                const double per = std::pow(10.0, lt), ww = two_pi / per;
                if (kept(ww, dt)) continue;
                const double got = vela(hh, ww, dt, aa.data(), static_cast<int32_t>(aa.size())).dd;
                const double want = oracle_sd(hh, ww, dt, aa);
                const double rel = std::fabs(got - want) / want;
                if (rel > worst) {
                    worst = rel;
                    worst_at = what(hh, per, dt);
                }
            }
    EXPECT_LT(worst, 1e-9) << worst_at;
}

// The edges of the kept region, as vela.cpp states them: at 15 s the closed
// form down to ww dt = 2e-4 (about 2094 sps), the series below; beyond 15 s
// the series below ww dt = 0.02.
TEST(CoefsAccuracy, TheClosedFormIsKeptExactlyWhereStated) {
    const quad_coef at15 = oracle_coefs(0.05, two_pi / 15.0, 1.0 / 2000);
    const vela_coef kept15 = vela_coefs(0.05, two_pi / 15.0, 1.0 / 2000);
    const vela_coef series15 = vela_coefs(0.05, two_pi / 15.0, 1.0 / 3000);
    const quad_coef at15s = oracle_coefs(0.05, two_pi / 15.0, 1.0 / 3000);
    // The closed form at 2000 sps cancels visibly; the series at 3000 does not.
    EXPECT_GT(static_cast<double>(qabs(quad(kept15.b11) - at15.c[4]) / qabs(at15.c[4])), 1e-9);
    EXPECT_LT(static_cast<double>(qabs(quad(series15.b11) - at15s.c[4]) / qabs(at15s.c[4])), 1e-13);
    const vela_coef beyond = vela_coefs(0.05, two_pi / 15.5, 1.0 / 200);
    const quad_coef ob = oracle_coefs(0.05, two_pi / 15.5, 1.0 / 200);
    EXPECT_LT(static_cast<double>(qabs(quad(beyond.b11) - ob.c[4]) / qabs(ob.c[4])), 1e-13);
}

}  // namespace
