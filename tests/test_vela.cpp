// Tests of the oscillator library (vela, vela_coefs) and the period lists.
//
// Where the library promises bits (same operations, same order, no fused
// multiply-add) the comparisons are exact, on the bit patterns.  Every other
// comparison states its tolerance and unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vela/periods.h"
#include "vela/vela.h"

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;  // 6.283185307179586

// Exact equality of two doubles, bit for bit (so +0 and -0 differ); on
// failure names the case and prints both values in full.
::testing::AssertionResult same_bits(const std::string& what, double got, double want) {
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want))
        return ::testing::AssertionSuccess();
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: got %.17g (%a), want %.17g (%a)", what.c_str(), got, got, want, want);
    return ::testing::AssertionFailure() << buf;
}

void expect_same_result(const std::string& what, const vela_result& got, const vela_result& want) {
    EXPECT_TRUE(same_bits(what + " dd", got.dd, want.dd));
    EXPECT_TRUE(same_bits(what + " vv", got.vv, want.vv));
    EXPECT_TRUE(same_bits(what + " zz", got.zz, want.zz));
    EXPECT_TRUE(same_bits(what + " gg", got.gg, want.gg));
    EXPECT_TRUE(same_bits(what + " pv", got.pv, want.pv));
    EXPECT_EQ(got.di, want.di) << what;
    EXPECT_EQ(got.vi, want.vi) << what;
    EXPECT_EQ(got.zi, want.zi) << what;
}

// pv is ww * dd and gg is zz / 980.665, to the bit, in every result.
void expect_derived_peaks(const std::string& what, const vela_result& r, double ww) {
    EXPECT_TRUE(same_bits(what + " pv = dd*ww", r.pv, r.dd * ww));
    EXPECT_TRUE(same_bits(what + " gg = zz/980.665", r.gg, r.zz / 980.665));
}

std::string name_of(double hh, double ww, double dt) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "hh=%.17g ww=%.17g dt=%.17g", hh, ww, dt);
    return buf;
}

// ---------------------------------------------------------------------------
// A second, deliberately plain evaluation of the method, written from the
// formulas: the same operations in the same order, each rounded by itself.
// It also keeps the whole trajectory, which vela does not return.

struct coefs {
    double a11, a12, a21, a22, b11, b12, b21, b22;
};

// The shared terms of the coefficients, named as in the library.
struct terms {
    double w2, w3, rootbit, wrootbit, cosbit, sinbit, hratio, expbit, blue, yellow;
    terms(double hh, double ww, double dt) {
        w2 = ww * ww;
        w3 = ww * w2;
        rootbit = std::sqrt(1 - hh * hh);
        wrootbit = ww * rootbit;
        cosbit = std::cos(wrootbit * dt);
        sinbit = std::sin(wrootbit * dt);
        hratio = hh / rootbit;
        expbit = std::exp((-hh) * ww * dt);
        blue = (hh + hh) / (w3 * dt);
        yellow = ((hh + hh) * hh - 1) / (w2 * dt);
    }
};

coefs formula_coefs(double hh, double ww, double dt) {
    const terms t(hh, ww, dt);
    const double w2 = t.w2, wrootbit = t.wrootbit, rootbit = t.rootbit, cosbit = t.cosbit, sinbit = t.sinbit,
                 hratio = t.hratio, expbit = t.expbit, blue = t.blue, yellow = t.yellow;
    coefs c;
    c.a11 = (hratio * sinbit + cosbit) * expbit;
    c.a12 = (expbit * sinbit) / wrootbit;
    c.a21 = ((-ww) * expbit * sinbit) / rootbit;
    c.a22 = (cosbit - hratio * sinbit) * expbit;
    c.b11 = ((hh / ww + yellow) * (sinbit / wrootbit) + (1 / w2 + blue) * cosbit) * expbit - blue;
    c.b12 = (-expbit) * ((yellow * sinbit) / wrootbit + blue * cosbit) + (-1) / w2 + blue;
    c.b21 = ((hh / ww + yellow) * (cosbit - hratio * sinbit) -
             (1 / w2 + blue) * (wrootbit * sinbit + (hh * ww) * cosbit)) *
                expbit +
            1 / (w2 * dt);
    c.b22 = (-expbit) * ((cosbit - hratio * sinbit) * yellow - (wrootbit * sinbit + (hh * ww) * cosbit) * blue) +
            (-1) / (w2 * dt);
    return c;
}

struct trajectory {
    vela_result peaks;
    std::vector<double> x, v, z;  // state after each step; index 0 is rest
};

trajectory formula_run(double hh, double ww, double dt, const std::vector<double>& aa, bool fused = false) {
    const coefs c = formula_coefs(hh, ww, dt);
    const double w2 = ww * ww;
    trajectory t;
    t.peaks = vela_result{0.0, -1, 0.0, -1, 0.0, 0.0, -1, 0.0};
    t.x.assign(1, 0.0);
    t.v.assign(1, 0.0);
    t.z.assign(1, 0.0);
    double x = 0.0, v = 0.0;
    for (std::size_t ii = 1; ii < aa.size(); ++ii) {
        double xn, vn;
        if (fused) {
            // What a compiler contracting a*b + c would make of the step.
            xn = std::fma(aa[ii], c.b12, std::fma(aa[ii - 1], c.b11, std::fma(v, c.a12, x * c.a11)));
            vn = std::fma(aa[ii], c.b22, std::fma(aa[ii - 1], c.b21, std::fma(v, c.a22, x * c.a21)));
        } else {
            xn = x * c.a11 + v * c.a12 + aa[ii - 1] * c.b11 + aa[ii] * c.b12;
            vn = x * c.a21 + v * c.a22 + aa[ii - 1] * c.b21 + aa[ii] * c.b22;
        }
        const double zn = -((hh + hh) * ww * vn + w2 * xn);
        vela_result& r = t.peaks;
        const int32_t i = static_cast<int32_t>(ii);
        if (std::fabs(xn) > r.dd) {
            r.dd = std::fabs(xn);
            r.pv = r.dd * ww;
            r.di = i;
        }
        if (std::fabs(vn) > r.vv) {
            r.vv = std::fabs(vn);
            r.vi = i;
        }
        if (std::fabs(zn) > r.zz) {
            r.zz = std::fabs(zn);
            r.zi = i;
        }
        t.x.push_back(xn);
        t.v.push_back(vn);
        t.z.push_back(zn);
        x = xn;
        v = vn;
    }
    t.peaks.gg = t.peaks.zz / 980.665;
    return t;
}

vela_result run(double hh, double ww, double dt, const std::vector<double>& aa) {
    return vela(hh, ww, dt, aa.data(), static_cast<int32_t>(aa.size()));
}

// Reproducible noise in [-1, 1): the top 53 bits of a fixed-seed generator.
std::vector<double> noise(std::uint64_t seed, std::size_t n, double amplitude) {
    std::mt19937_64 gen(seed);
    std::vector<double> aa(n);
    for (auto& a : aa) a = amplitude * (static_cast<double>(gen() >> 11) * 0x1p-52 - 1.0);
    return aa;
}

// ---------------------------------------------------------------------------

// The reference above and every bitwise expectation below assume that this
// file itself is compiled without contraction: a*b + c on values the
// compiler cannot see must round twice, unlike std::fma.
TEST(Build, ThisFileRoundsEachOperationSeparately) {
    volatile double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = -1.0;
    const double sum = a * b + c;  // a*b = 1 - 2^-60 rounds to 1
    EXPECT_TRUE(same_bits("a*b+c", sum, 0.0));
    EXPECT_TRUE(same_bits("fma(a,b,c)", std::fma(a, b, c), -0x1p-60));
}

// Worked example for a 1 s oscillator at 5 % damping sampled at 100 sps;
// values to the 11 significant digits given, so each must lie within half a
// unit of the 11th significant digit.
TEST(Coefs, WorkedExampleToElevenDigits) {
    const vela_coef c = vela_coefs(0.05, 6.283185307179586, 0.01);
    struct row {
        const char* name;
        double got, want;
    } const rows[] = {
        {"a11", c.a11, 0.99803085448},     {"a12", c.a12, 0.0099620919579},
        {"a21", c.a21, -0.39328762653},    {"a22", c.a22, 0.99177148750},
        {"b11", c.b11, -3.3241801713e-05}, {"b12", c.b12, -1.6637236914e-05},
        {"b21", c.b21, -0.0049741880952},  {"b22", c.b22, -0.0049879038627},
    };
    for (const auto& r : rows) {
        const double half_unit = 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(r.want))) - 10);
        EXPECT_NEAR(r.got, r.want, half_unit) << r.name;
    }
}

// The coefficients are the formulas evaluated as written, to the bit, over
// damping from undamped to nearly critical, the periods the programs use and
// the usual sample intervals.  And the comparison can see contraction: for
// some of these inputs the fused forms of a11, a22 and b12 round differently.
TEST(Coefs, AreTheFormulasBitForBitAndUnfused) {
    int fused_differs = 0;
    for (double hh : {0.0, 0.02, 0.05, 0.1, 0.3, 0.7, 0.95, 0.9999})
        for (double per : {0.02, 0.05, 0.1, 0.3, 1.0, 2.2, 15.0})
            for (double dt : {0.005, 0.01, 0.02}) {
                const double ww = two_pi / per;
                const std::string what = name_of(hh, ww, dt);
                const vela_coef got = vela_coefs(hh, ww, dt);
                const coefs want = formula_coefs(hh, ww, dt);
                EXPECT_TRUE(same_bits(what + " a11", got.a11, want.a11));
                EXPECT_TRUE(same_bits(what + " a12", got.a12, want.a12));
                EXPECT_TRUE(same_bits(what + " a21", got.a21, want.a21));
                EXPECT_TRUE(same_bits(what + " a22", got.a22, want.a22));
                EXPECT_TRUE(same_bits(what + " b11", got.b11, want.b11));
                EXPECT_TRUE(same_bits(what + " b12", got.b12, want.b12));
                EXPECT_TRUE(same_bits(what + " b21", got.b21, want.b21));
                EXPECT_TRUE(same_bits(what + " b22", got.b22, want.b22));

                // What contraction of a*b + c would make of three of them.
                const terms t(hh, ww, dt);
                const double a11f = std::fma(t.hratio, t.sinbit, t.cosbit) * t.expbit;
                const double a22f = std::fma(-t.hratio, t.sinbit, t.cosbit) * t.expbit;
                const double b12f = std::fma(-t.expbit, std::fma(t.blue, t.cosbit, (t.yellow * t.sinbit) / t.wrootbit),
                                             (-1) / t.w2) +
                                    t.blue;
                fused_differs += (a11f != want.a11) + (a22f != want.a22) + (b12f != want.b12);
            }
    EXPECT_GT(fused_differs, 0) << "no input tells fused from unfused coefficients";
}

// Cases outside the method's range, and records that never move the
// oscillator, all come back as the record at rest: every peak +0.0 and every
// index -1.
TEST(Vela, RecordsThatNeverMoveComeBackAtRest) {
    const std::vector<double> pulse = noise(7, 400, 300.0);
    const std::vector<double> zeros(500, 0.0);
    const std::vector<double> one{981.0};
    const double inf = INFINITY;
    struct row {
        const char* name;
        double hh, ww, dt;
        const std::vector<double>* aa;
        int32_t nn;
    } const rows[] = {
        {"nn = 0, no samples at all", 0.05, two_pi, 0.01, nullptr, 0},
        {"nn = 1: no step is taken", 0.05, two_pi, 0.01, &one, 1},
        {"all-zero record", 0.05, two_pi, 0.01, &zeros, 500},
        {"all-zero record, undamped", 0.0, two_pi / 0.02, 0.005, &zeros, 500},
        {"critical damping hh = 1 (sqrt(1-hh*hh) = 0)", 1.0, two_pi, 0.01, &pulse, 400},
        {"hh = 1.5 (sqrt of a negative)", 1.5, two_pi, 0.01, &pulse, 400},
        {"ww = 0", 0.05, 0.0, 0.01, &pulse, 400},
        {"ww = 0, undamped", 0.0, 0.0, 0.01, &pulse, 400},
        {"dt = 0", 0.05, two_pi, 0.0, &pulse, 400},
        {"dt = 0, undamped", 0.0, two_pi, 0.0, &pulse, 400},
        {"dt = inf", 0.05, two_pi, inf, &pulse, 400},
    };
    for (const auto& r : rows) {
        const vela_result got = vela(r.hh, r.ww, r.dt, r.aa ? r.aa->data() : nullptr, r.nn);
        expect_same_result(r.name, got, vela_result{0.0, -1, 0.0, -1, 0.0, 0.0, -1, 0.0});
        expect_derived_peaks(r.name, got, r.ww);
    }
}

// A NaN sample makes the state NaN from that step on, and NaN never becomes
// a peak: the peaks are those of the samples before it.
TEST(Vela, NaNSampleFreezesThePeaksReachedBeforeIt) {
    std::vector<double> aa = noise(11, 1000, 250.0);
    const std::vector<double> head(aa.begin(), aa.begin() + 600);
    aa[600] = NAN;
    const double ww = two_pi / 0.4;
    const vela_result got = run(0.05, ww, 0.01, aa);
    expect_same_result("NaN at sample 600", got, run(0.05, ww, 0.01, head));
    EXPECT_GT(got.di, 0);
}

// vela against the plain evaluation above, over noise records: every peak and
// every index to the bit.  Also shows the comparison would catch a fused step.
TEST(Vela, MatchesThePlainEvaluationBitForBit) {
    int fused_differs = 0;
    std::uint64_t seed = 1;
    for (double hh : {0.0, 0.05, 0.2, 0.7, 0.9999})
        for (double per : {0.02, 0.1, 1.0, 15.0})
            for (double dt : {0.005, 0.02}) {
                const std::vector<double> aa = noise(seed++, 1500, 400.0);
                const double ww = two_pi / per;
                const std::string what = name_of(hh, ww, dt);
                const vela_result got = run(hh, ww, dt, aa);
                const trajectory want = formula_run(hh, ww, dt, aa);
                expect_same_result(what, got, want.peaks);
                expect_derived_peaks(what, got, ww);
                const trajectory fused = formula_run(hh, ww, dt, aa, true);
                fused_differs += fused.x != want.x;
            }
    EXPECT_GT(fused_differs, 0) << "no record tells a fused step from the plain one";
}

// Negation is exact, and so is every operation on negated operands: a
// negated record gives the same peaks and indices to the bit.
TEST(Vela, NegatedRecordGivesTheSamePeaks) {
    std::uint64_t seed = 100;
    for (double hh : {0.0, 0.05, 0.7})
        for (double per : {0.02, 0.3, 4.0}) {
            const std::vector<double> aa = noise(seed++, 2000, 300.0);
            std::vector<double> neg(aa.size());
            std::transform(aa.begin(), aa.end(), neg.begin(), [](double a) { return -a; });
            const double ww = two_pi / per;
            const std::string what = name_of(hh, ww, 0.01);
            const vela_result pos = run(hh, ww, 0.01, aa);
            expect_same_result(what + " negated", run(hh, ww, 0.01, neg), pos);
            expect_derived_peaks(what, pos, ww);
        }
}

// Ties keep the earliest index.  Construction: with heavy damping the response
// to a pulse decays until the state underflows to exactly zero; a second,
// identical pulse then repeats the first response bit for bit, so every peak
// is reached twice.
TEST(Vela, TiedPeakKeepsTheEarlierIndex) {
    const double hh = 0.9, ww = two_pi / 0.02, dt = 0.01;
    const int gap = 600;  // samples between the pulses
    std::vector<double> aa(2 * gap + 200, 0.0);
    aa[2] = 100.0;
    aa[3] = -40.0;
    aa[2 + gap] = 100.0;
    aa[3 + gap] = -40.0;
    const trajectory t = formula_run(hh, ww, dt, aa);
    // The construction holds: the state is exactly at rest before the second
    // pulse, and the two responses are the same.
    ASSERT_EQ(t.x[1 + gap], 0.0);
    ASSERT_EQ(t.v[1 + gap], 0.0);
    for (int k = 2; k < gap; ++k) {
        ASSERT_TRUE(same_bits("x repeats at " + std::to_string(k), t.x[k + gap], t.x[k]));
        ASSERT_TRUE(same_bits("v repeats at " + std::to_string(k), t.v[k + gap], t.v[k]));
    }
    const vela_result r = run(hh, ww, dt, aa);
    expect_same_result("two identical pulses", r, t.peaks);
    // Each peak sits in the first response and is reached again in the second.
    struct peak_row {
        const char* name;
        int32_t idx;
        double peak;
        const std::vector<double>& path;
    } const peaks[] = {{"dd", r.di, r.dd, t.x}, {"vv", r.vi, r.vv, t.v}, {"zz", r.zi, r.zz, t.z}};
    for (const auto& p : peaks) {
        ASSERT_GT(p.peak, 0.0) << p.name;
        ASSERT_GE(p.idx, 1) << p.name;
        EXPECT_LT(p.idx, gap) << p.name;
        EXPECT_EQ(std::fabs(p.path[p.idx + gap]), p.peak) << p.name << ": the tie is there";
    }
}

// Exact solution of x'' + 2 hh ww x' + ww^2 x = -(c0 + c1 t) from rest, in
// long double: x = A + B t + exp(-hh ww t) (C1 cos wd t + C2 sin wd t).
struct linear_exact {
    long double h, w, wd, A, B, C1, C2;
    linear_exact(double hh, double ww, double c0, double c1) : h(hh), w(ww) {
        wd = w * std::sqrt(1.0L - h * h);
        B = -c1 / (w * w);
        A = -c0 / (w * w) + 2 * h * c1 / (w * w * w);
        C1 = -A;
        C2 = (h * w * C1 - B) / wd;
    }
    long double x(long double t) const {
        return A + B * t + std::exp(-h * w * t) * (C1 * std::cos(wd * t) + C2 * std::sin(wd * t));
    }
    long double v(long double t) const {
        return B + std::exp(-h * w * t) * ((-h * w * C1 + wd * C2) * std::cos(wd * t) +
                                           (-h * w * C2 - wd * C1) * std::sin(wd * t));
    }
    // Absolute acceleration of the mass: x'' + a = -(2 hh ww x' + ww^2 x).
    long double z(long double t) const { return -(2 * h * w * v(t) + w * w * x(t)); }
};

// Ground acceleration that is linear in time is linear on every segment, so
// the recursion must follow the exact solution at the sample instants.  vela
// returns only peaks, so it is run on every prefix of the record: the peak of
// the first k+1 samples is the largest exact |x|, |v|, |z| over instants
// 1..k, and the index is where it is reached.  Tolerance: 1e-9 of the
// record's peak of that quantity.
TEST(Vela, FollowsTheExactSolutionUnderLinearGroundAcceleration) {
    struct row {
        const char* provenance;
        double hh, per, dt, c0, c1;
        int n;
    } const rows[] = {
        {"undamped, constant: x = -c0/w^2 (1 - cos w t)", 0.0, 0.7712, 0.01, 100.0, 0.0, 300},
        {"undamped ramp: x = -c0/w^2 (1 - cos w t) - c1/w^2 (t - sin(w t)/w)", 0.0, 0.37, 0.005, 50.0, 200.0,
         400},
        {"5 % damping, sloping down", 0.05, 1.3, 0.02, -80.0, 30.0, 300},
        {"70 % damping, long ramp", 0.7, 0.5, 0.01, 120.0, -45.0, 400},
        {"2 % damping, short period", 0.02, 0.06, 0.005, 300.0, 10.0, 300},
    };
    for (const auto& r : rows) {
        const double ww = two_pi / r.per;
        std::vector<double> aa(r.n);
        for (int k = 0; k < r.n; ++k) aa[k] = r.c0 + r.c1 * (k * r.dt);
        const linear_exact ex(r.hh, ww, r.c0, r.c1);
        std::vector<long double> xs(r.n), vs(r.n), zs(r.n);
        for (int k = 1; k < r.n; ++k) {
            const long double t = static_cast<long double>(k) * r.dt;
            xs[k] = std::fabs(ex.x(t));
            vs[k] = std::fabs(ex.v(t));
            zs[k] = std::fabs(ex.z(t));
        }
        const long double xmax = *std::max_element(xs.begin(), xs.end());
        const long double vmax = *std::max_element(vs.begin(), vs.end());
        const long double zmax = *std::max_element(zs.begin(), zs.end());
        long double xrun = 0, vrun = 0, zrun = 0;
        int xi = -1, vi = -1, zi = -1;
        for (int k = 1; k < r.n; ++k) {
            if (xs[k] > xrun) xrun = xs[k], xi = k;
            if (vs[k] > vrun) vrun = vs[k], vi = k;
            if (zs[k] > zrun) zrun = zs[k], zi = k;
            const vela_result got = vela(r.hh, ww, r.dt, aa.data(), k + 1);
            const std::string what = std::string(r.provenance) + ", first " + std::to_string(k + 1) + " samples";
            ASSERT_NEAR(got.dd, xrun, 1e-9 * xmax) << what;
            ASSERT_NEAR(got.vv, vrun, 1e-9 * vmax) << what;
            ASSERT_NEAR(got.zz, zrun, 1e-9 * zmax) << what;
            // The index may differ only where two instants are within the
            // tolerance of each other.
            ASSERT_GE(std::min({got.di, got.vi, got.zi}), 1) << what;
            if (got.di != xi) {
                ASSERT_NEAR(xs[got.di], xrun, 1e-9 * xmax) << what << " di";
            }
            if (got.vi != vi) {
                ASSERT_NEAR(vs[got.vi], vrun, 1e-9 * vmax) << what << " vi";
            }
            if (got.zi != zi) {
                ASSERT_NEAR(zs[got.zi], zrun, 1e-9 * zmax) << what << " zi";
            }
            expect_derived_peaks(what, got, ww);
        }
    }
}

// Under a constant ground acceleration a a damped oscillator settles at
// x = -a/ww^2.  After a ramp up to a, the peak |x| is the static value plus at
// most one overshoot of exp(-pi hh / sqrt(1 - hh^2)) of it (0.15 % at 90 %
// damping); at 99.99 % damping the overshoot is below rounding and the peak is
// the settled value itself, reached and then held.
TEST(Vela, SettlesAtTheStaticDisplacement) {
    const double a = 200.0, ww = two_pi / 0.5, dt = 0.01;
    const double stat = a / (ww * ww);  // cm, for a in cm/s^2
    std::vector<double> aa(3000, a);
    for (int k = 0; k < 50; ++k) aa[k] = a * k / 50.0;
    {
        const double hh = 0.9;
        const double overshoot = std::exp(-std::numbers::pi * hh / std::sqrt(1 - hh * hh));
        const vela_result r = run(hh, ww, dt, aa);
        EXPECT_GE(r.dd, stat * (1 - 1e-12)) << "90 % damping (relative tolerance 1e-12)";
        EXPECT_LE(r.dd, stat * (1 + overshoot)) << "90 % damping";
    }
    {
        const vela_result r = run(0.9999, ww, dt, aa);
        EXPECT_NEAR(r.dd, stat, 1e-12 * stat) << "99.99 % damping (relative tolerance 1e-12)";
        EXPECT_LT(r.di, 1000) << "the settled value is reached early and then only tied";
    }
}

// ---------------------------------------------------------------------------
// Period lists

TEST(Periods, LongListHasItsRepeatsAndOrder) {
    const std::vector<double> per(bper, bper + VELA_NPER_LONG);
    ASSERT_EQ(per.size(), 96u);
    const std::vector<double> head{0.02, 0.02, 0.05, 0.1, 0.2};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(same_bits("bper[" + std::to_string(i) + "]", per[i], head[i]));
    EXPECT_TRUE(same_bits("bper[5]", per[5], 0.04));
    EXPECT_TRUE(same_bits("bper[95]", per[95], 15.0));
    EXPECT_TRUE(std::is_sorted(per.begin() + 5, per.end())) << "non-decreasing from index 5";
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.02), 2);
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.05), 4);
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.1), 3);
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.2), 2);
    EXPECT_EQ(std::set<double>(per.begin(), per.end()).size(), 83u);
}

TEST(Periods, ShortListIsExactlyTheElevenPeriods) {
    const double want[] = {0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0};
    ASSERT_EQ(VELA_NPER_SHORT, 11);
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(same_bits("bperj[" + std::to_string(i) + "]", bperj[i], want[i]));
}

TEST(Periods, OnlyExactlyMinusJSelectsTheShortList) {
    struct row {
        const char* opt;
        const double* list;
        int32_t n;
    } const rows[] = {
        {"-j", bperj, 11}, {"-J", bper, 96}, {"-jj", bper, 96}, {"j", bper, 96},
        {"", bper, 96},    {"-j ", bper, 96}, {nullptr, bper, 96},
    };
    for (const auto& r : rows) {
        int32_t n = -1;
        EXPECT_EQ(vela_periods(r.opt, &n), r.list) << (r.opt ? r.opt : "(null)");
        EXPECT_EQ(n, r.n) << (r.opt ? r.opt : "(null)");
    }
}

}  // namespace
