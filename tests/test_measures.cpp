// The intensity measures (measures.h) against their definitions: closed
// forms of records we make (a constant, a ramp, a sine), brute-force
// evaluations written here from the header's text, the peers' sample rules
// on records built to tell them apart, the rotation identity, response
// histories bit-equal to the one-period recursion, and bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "measures/internal.h"
#include "run_program.h"
#include "vela/engine.h"
#include "vela/measures.h"
#include "vela/periods.h"
#include "vela/rotd.h"
#include "vela/vela.h"

namespace {

constexpr double pi = 3.14159265358979323846;

::testing::AssertionResult same_bits(const std::string& what, double got, double want) {
    if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return ::testing::AssertionSuccess();
    char b[200];
    std::snprintf(b, sizeof b, "%s: got %.17g (%a), want %.17g (%a)", what.c_str(), got, got, want, want);
    return ::testing::AssertionFailure() << b;
}

// Relative closeness, tol in units of the larger magnitude.
::testing::AssertionResult near_rel(const std::string& what, double got, double want, double tol) {
    const double scale = std::max(std::fabs(got), std::fabs(want));
    if (std::fabs(got - want) <= tol * scale) return ::testing::AssertionSuccess();
    char b[200];
    std::snprintf(b, sizeof b, "%s: got %.17g, want %.17g (rel tol %g)", what.c_str(), got, want, tol);
    return ::testing::AssertionFailure() << b;
}

vela_measures_options defaults(bool spectral = false) {
    vela_measures_options o;
    vela_measures_defaults(&o);
    o.spectral = spectral ? 1 : 0;
    return o;
}

std::vector<double> measures(const std::vector<double>& a, double dt, const vela_measures_options& o) {
    std::vector<double> out(VELA_MEASURE_COUNT, -7.0);
    char msg[256];
    const int32_t st = vela_measures(a.data(), static_cast<int32_t>(a.size()), dt, &o, out.data(), msg, sizeof msg);
    EXPECT_EQ(st, VELA_OK) << msg;
    return out;
}

std::vector<double> noise(vtest::rng& r, int32_t n, double amp) {
    std::vector<double> a(static_cast<std::size_t>(n));
    // A burst in the middle, so that the Husid curve has a shape.
    for (int32_t i = 0; i < n; ++i) {
        const double env = std::exp(-std::pow((i - 0.4 * n) / (0.15 * n), 2));
        a[static_cast<std::size_t>(i)] = amp * env * (2 * r.uniform() - 1);
    }
    return a;
}

double ia_of(double integral_cm2_s3) { return integral_cm2_s3 / 10000.0 * (pi / (2 * 9.80665)); }

// ---------------------------------------------------------------------------
// The table.

TEST(Table, ColumnsCarryUnitsAndNamesAreDistinct) {
    int32_t n = 0;
    const vela_measure_info* t = vela_measure_table(&n);
    ASSERT_EQ(n, VELA_MEASURE_COUNT);
    std::vector<std::string> cols;
    for (int32_t m = 0; m < n; ++m) {
        const std::string col = t[m].column, name = t[m].name, unit = t[m].unit;
        EXPECT_EQ(col.rfind(name + "_", 0), 0u) << col;
        // The unit, spelt for a column, ends the name.
        std::string u = unit;
        std::replace(u.begin(), u.end(), '/', '_');
        u.erase(std::remove(u.begin(), u.end(), '^'), u.end());
        EXPECT_TRUE(col.size() > u.size() && col.compare(col.size() - u.size(), u.size(), u) == 0) << col << " " << u;
        EXPECT_GT(std::strlen(t[m].definition), 10u);
        cols.push_back(col);
    }
    std::sort(cols.begin(), cols.end());
    EXPECT_EQ(std::adjacent_find(cols.begin(), cols.end()), cols.end());
    EXPECT_STREQ(t[VELA_M_IA].column, "ia_m_s");
    EXPECT_STREQ(t[VELA_M_D5_75].column, "d5_75_s");
    EXPECT_STREQ(t[VELA_M_T5 + 3].column, "t20_s");
    EXPECT_STREQ(t[VELA_M_T95].column, "t95_s");
    EXPECT_EQ(t[VELA_M_SI].kind, VELA_MEASURE_SPECTRAL);
    EXPECT_EQ(t[VELA_M_CAV].kind, VELA_MEASURE_SAMPLES);
}

TEST(Table, PairColumnNames) {
    struct row {
        int32_t m, combo;
        double p;
        const char* want;
    };
    const row rows[] = {{VELA_M_IA, -1, 0, "ia_m_s"},
                        {VELA_M_IA, VELA_PAIR_H1, 0, "h1_ia_m_s"},
                        {VELA_M_CAV, VELA_PAIR_H2, 0, "h2_cav_cm_s"},
                        {VELA_M_D5_95, VELA_PAIR_GM, 0, "gm_d5_95_s"},
                        {VELA_M_PGA, VELA_PAIR_ROTD, 50, "rotd50_pga_cm_s2"},
                        {VELA_M_PGA, VELA_PAIR_ROTD, 0, "rotd00_pga_cm_s2"},
                        {VELA_M_PGA, VELA_PAIR_ROTD, 100, "rotd100_pga_cm_s2"},
                        {VELA_M_SI, VELA_PAIR_ROTD, 12.5, "rotd12.5_si_cm"}};
    for (const row& r : rows) {
        char buf[64];
        ASSERT_EQ(vela_measure_column(r.m, r.combo, r.p, buf, sizeof buf), VELA_OK) << r.want;
        EXPECT_STREQ(buf, r.want);
    }
    char small[4];
    EXPECT_EQ(vela_measure_column(VELA_M_IA, -1, 0, small, sizeof small), VELA_EINVAL);
    EXPECT_STREQ(small, "");
    char buf[64];
    EXPECT_EQ(vela_measure_column(VELA_MEASURE_COUNT, -1, 0, buf, sizeof buf), VELA_EINVAL);
    EXPECT_EQ(vela_measure_column(0, 7, 0, buf, sizeof buf), VELA_EINVAL);
    EXPECT_EQ(vela_measure_column(0, VELA_PAIR_ROTD, 101, buf, sizeof buf), VELA_EINVAL);
}

// ---------------------------------------------------------------------------
// Closed forms.  Tolerances are relative and cover rounding of sums of a
// few thousand terms.

TEST(ClosedForm, Constant) {
    const double A = -37.5, dt = 0.01;
    const int32_t n = 1001;  // 10 s
    const std::vector<double> a(n, A);
    for (int32_t rule : {VELA_RULE_TRAPEZOID, VELA_RULE_LINEAR}) {
        auto o = defaults();
        o.rule = rule;
        o.bracket_threshold = 20.0;
        o.bracket_unit = VELA_UNIT_CM_S2;
        const auto m = measures(a, dt, o);
        const double T = (n - 1) * dt;
        EXPECT_TRUE(near_rel("ia", m[VELA_M_IA], ia_of(A * A * T), 1e-13));
        EXPECT_TRUE(near_rel("cav", m[VELA_M_CAV], std::fabs(A) * T, 1e-13));
        EXPECT_TRUE(near_rel("cav5", m[VELA_M_CAV5], std::fabs(A) * T, 1e-13));
        // Every window peaks at 37.5 >= 24.5: standardised CAV is CAV.
        EXPECT_TRUE(near_rel("cavstd", m[VELA_M_CAVSTD], std::fabs(A) * T, 1e-13));
        // H = t / T: t_p = p T / 100 under interpolation.
        EXPECT_TRUE(near_rel("d5_95", m[VELA_M_D5_95], 0.9 * T, 1e-12));
        EXPECT_TRUE(near_rel("t20", m[VELA_M_T5 + 3], 0.2 * T, 1e-12));
        // From sample 0 to the last: |a| >= 20 cm/s^2 throughout.
        EXPECT_TRUE(near_rel("db", m[VELA_M_DB], T, 1e-15));
        EXPECT_EQ(m[VELA_M_PGA], std::fabs(A));
    }
}

TEST(ClosedForm, Ramp) {
    // a = b t: the linear record is the ramp itself.
    const double b = 10.0, dt = 0.02;
    const int32_t n = 501;
    std::vector<double> a(n);
    for (int32_t i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = b * (i * dt);
    const double T = (n - 1) * dt;
    auto o = defaults();
    o.rule = VELA_RULE_LINEAR;
    auto m = measures(a, dt, o);
    EXPECT_TRUE(near_rel("ia linear", m[VELA_M_IA], ia_of(b * b * T * T * T / 3), 1e-13));
    EXPECT_TRUE(near_rel("cav linear", m[VELA_M_CAV], b * T * T / 2, 1e-13));
    // H(t) = (t / T)^3 exactly for the linear rule at the samples.
    o.rule = VELA_RULE_TRAPEZOID;
    m = measures(a, dt, o);
    // Trapezoid of t^2: T^3 / 3 + T dt^2 / 6.
    EXPECT_TRUE(near_rel("ia trapezoid", m[VELA_M_IA], ia_of(b * b * (T * T * T / 3 + T * dt * dt / 6)), 1e-13));
    EXPECT_TRUE(near_rel("cav trapezoid", m[VELA_M_CAV], b * T * T / 2, 1e-13));
    // CAV5: |a| >= 5 from t = 5 / b on.
    const double t5 = 5.0 / b;
    EXPECT_TRUE(near_rel("cav5", m[VELA_M_CAV5], b * (T * T - t5 * t5) / 2, 1e-12));
    // Bracketed at 0.05 g = 49.03325 cm/s^2: crosses at t = c / b, the
    // record ends above.
    EXPECT_TRUE(near_rel("db", m[VELA_M_DB], T - 0.05 * 980.665 / b, 1e-12));
}

TEST(ClosedForm, RampThroughZeroSplitsTheStep) {
    // a = b (t - t0) with the zero mid-step: the linear rule splits it, the
    // trapezoid overestimates that step by b dt^2 / 4.
    const double b = 2.0, dt = 0.01;
    const int32_t half = 300;
    std::vector<double> a(2 * half);
    for (int32_t i = 0; i < 2 * half; ++i) a[static_cast<std::size_t>(i)] = b * ((i - half + 0.5) * dt);
    const double L = (half - 0.5) * dt;  // each arm
    auto o = defaults();
    o.rule = VELA_RULE_LINEAR;
    const double exact = b * L * L;
    EXPECT_TRUE(near_rel("cav linear", measures(a, dt, o)[VELA_M_CAV], exact, 1e-12));
    o.rule = VELA_RULE_TRAPEZOID;
    EXPECT_TRUE(near_rel("cav trapezoid", measures(a, dt, o)[VELA_M_CAV], exact + b * dt * dt / 4, 1e-12));
    // CAV5 does not depend on the rule: exact, from |a| = 5 outwards.
    const double l5 = 5.0 / b;
    EXPECT_TRUE(near_rel("cav5", measures(a, dt, o)[VELA_M_CAV5], b * (L * L - l5 * l5), 1e-12));
}

TEST(ClosedForm, Sine) {
    // A sin(w t) over whole periods, N samples a period.
    const double A = 150.0, f = 2.0, dt = 0.005;
    const int32_t N = 100, periods = 8, n = N * periods + 1;
    const double w = 2 * pi * f, T = (n - 1) * dt;
    std::vector<double> a(n);
    for (int32_t i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = A * std::sin(w * (i * dt));
    auto o = defaults();
    o.rule = VELA_RULE_TRAPEZOID;
    auto m = measures(a, dt, o);
    // The trapezoid of a periodic sin^2 over whole periods is exact: A^2 T / 2.
    EXPECT_TRUE(near_rel("ia trapezoid", m[VELA_M_IA], ia_of(A * A * T / 2), 1e-12));
    // Sum of |sin| over a period of N (even) samples: 2 cot(pi / N).
    EXPECT_TRUE(near_rel("cav trapezoid", m[VELA_M_CAV], A * dt * 2 / std::tan(pi / N) * periods, 1e-12));
    o.rule = VELA_RULE_LINEAR;
    m = measures(a, dt, o);
    // dt/3 sum (a_i^2 + a_i a_i+1 + a_i+1^2) = A^2 T (2 + cos w dt) / 6.
    EXPECT_TRUE(near_rel("ia linear", m[VELA_M_IA], ia_of(A * A * T * (2 + std::cos(w * dt)) / 6), 1e-12));
    // Zeros fall on samples (up to sin's rounding): the split is the trapezoid.
    EXPECT_TRUE(near_rel("cav linear", m[VELA_M_CAV], A * dt * 2 / std::tan(pi / N) * periods, 1e-12));
    // The exact integral of the sine differs from both by O(dt^2).
    EXPECT_TRUE(near_rel("cav vs sine", m[VELA_M_CAV], 4 * A / w * periods, 1e-3));
}

TEST(ClosedForm, LinearIsLowerThanTrapezoidForArias) {
    // (a0^2 + a0 a1 + a1^2) / 3 <= (a0^2 + a1^2) / 2 for every step.
    vtest::rng r{3};
    const auto a = noise(r, 3000, 200.0);
    auto o = defaults();
    const double trap = measures(a, 0.01, o)[VELA_M_IA];
    o.rule = VELA_RULE_LINEAR;
    const double lin = measures(a, 0.01, o)[VELA_M_IA];
    EXPECT_LT(lin, trap);
}

// ---------------------------------------------------------------------------
// Brute force from the header's text.

struct husid_brute {
    std::vector<double> H;
    double J = 0;
    husid_brute(const std::vector<double>& a, int32_t rule) {
        std::vector<double> J_(a.size());
        double s = 0;
        for (std::size_t i = 1; i < a.size(); ++i) {
            const double a0 = a[i - 1], a1 = a[i];
            s += rule == VELA_RULE_TRAPEZOID ? a0 * a0 + a1 * a1 : a0 * a0 + a0 * a1 + a1 * a1;
            J_[i] = s;
        }
        J = s;
        for (double& x : J_) x /= s;
        H = J_;
    }
    int32_t n() const { return static_cast<int32_t>(H.size()); }
    double interp(double q, double dt) const {
        for (int32_t i = 0; i < n(); ++i)
            if (H[i] >= q) return i == 0 ? 0.0 : (i - 1) * dt + dt * ((q - H[i - 1]) / (H[i] - H[i - 1]));
        return NAN;
    }
    double inside_time(double q, double dt) const {
        for (int32_t i = 0; i < n(); ++i)
            if (H[i] > q) return i * dt;
        return (n() - 1) * dt;
    }
    int32_t nearest(double q) const {
        int32_t m = 0;
        for (int32_t i = 1; i < n(); ++i)
            if (std::fabs(H[i] - q) < std::fabs(H[m] - q)) m = i;
        return m;
    }
    double inside_duration(double q1, double q2, double dt) const {
        int32_t f = -1, l = -1;
        for (int32_t i = 0; i < n(); ++i)
            if (q1 < H[i] && H[i] < q2) {
                if (f < 0) f = i;
                l = i;
            }
        return f < 0 ? 0.0 : (l - f) * dt;
    }
};

TEST(Brute, HusidTimesAndDurationsUnderEachRule) {
    vtest::rng r{11};
    const double dt = 0.01;
    for (int trial = 0; trial < 6; ++trial) {
        auto a = noise(r, 500 + 300 * trial, 100.0);
        // Plateaus: zeros before, inside and after, so that ties and the
        // nearest rule's earliest sample matter.
        for (int32_t i = 0; i < 40; ++i) a[static_cast<std::size_t>(i)] = 0.0;
        for (int32_t i = 250; i < 270; ++i) a[static_cast<std::size_t>(i)] = 0.0;
        for (int32_t rule : {VELA_RULE_TRAPEZOID, VELA_RULE_LINEAR}) {
            const husid_brute hb(a, rule);
            for (int32_t hr : {VELA_HUSID_INTERP, VELA_HUSID_INSIDE, VELA_HUSID_NEAREST}) {
                auto o = defaults();
                o.rule = rule;
                o.husid_rule = hr;
                const auto m = measures(a, dt, o);
                const std::string at = "trial " + std::to_string(trial) + " rule " + std::to_string(rule) + " husid " +
                                       std::to_string(hr);
                const auto t = [&](double p) {
                    const double q = p / 100.0;
                    return hr == VELA_HUSID_INTERP   ? hb.interp(q, dt)
                           : hr == VELA_HUSID_INSIDE ? hb.inside_time(q, dt)
                                                     : hb.nearest(q) * dt;
                };
                const auto d = [&](double p1, double p2) {
                    const double q1 = p1 / 100.0, q2 = p2 / 100.0;
                    if (hr == VELA_HUSID_INTERP) return hb.interp(q2, dt) - hb.interp(q1, dt);
                    if (hr == VELA_HUSID_INSIDE) return hb.inside_duration(q1, q2, dt);
                    return (hb.nearest(q2) - hb.nearest(q1)) * dt;
                };
                for (int j = 0; j < 19; ++j)
                    EXPECT_TRUE(same_bits(at + " t" + std::to_string(5 * (j + 1)), m[VELA_M_T5 + j], t(5.0 * (j + 1))));
                EXPECT_TRUE(same_bits(at + " d5_75", m[VELA_M_D5_75], d(5, 75)));
                EXPECT_TRUE(same_bits(at + " d5_95", m[VELA_M_D5_95], d(5, 95)));
                EXPECT_TRUE(same_bits(at + " d20_80", m[VELA_M_D20_80], d(20, 80)));
                // Any pair and any percentage through the single entry points.
                double dd = 0, tt[2] = {0, 0};
                const double ps[2] = {12.5, 100.0};
                ASSERT_EQ(vela_significant_duration(a.data(), static_cast<int32_t>(a.size()), dt, rule, hr, 12.5, 62.0,
                                                    &dd, nullptr, 0),
                          VELA_OK);
                EXPECT_TRUE(same_bits(at + " d12.5_62", dd, d(12.5, 62.0)));
                ASSERT_EQ(vela_husid_times(a.data(), static_cast<int32_t>(a.size()), dt, rule, hr, ps, 2, tt, nullptr, 0),
                          VELA_OK);
                EXPECT_TRUE(same_bits(at + " t12.5", tt[0], t(12.5)));
                EXPECT_TRUE(same_bits(at + " t100", tt[1], t(100.0)));
            }
            // The curve itself.
            std::vector<double> H(a.size());
            double ia = 0;
            ASSERT_EQ(vela_husid(a.data(), static_cast<int32_t>(a.size()), dt, rule, H.data(), &ia, nullptr, 0), VELA_OK);
            for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same_bits("H", H[i], hb.H[i]));
            EXPECT_EQ(H.back(), 1.0);
            const double factor = rule == VELA_RULE_TRAPEZOID ? dt / 2 : dt / 3;
            EXPECT_TRUE(same_bits("ia", ia, (hb.J * factor) / 10000.0 * (pi / (2.0 * 9.80665))));
        }
    }
}

TEST(Brute, PeerRulesOnARecordThatTellsThemApart) {
    // Energy only in samples 3 and 7, of 1 and 3 units (trapezoid steps:
    // H jumps at steps 3, 4, 7, 8): H = 0 0 0 .1 .2 .2 .2 .65 1 1.
    std::vector<double> a(10, 0.0);
    a[3] = 1.0;
    a[7] = 3.0;
    const double dt = 0.5;
    const husid_brute hb(a, VELA_RULE_TRAPEZOID);
    ASSERT_NEAR(hb.H[3], 0.05, 1e-15);
    ASSERT_NEAR(hb.H[7], 0.55, 1e-15);
    struct row {
        int32_t rule;
        double p1, p2, want;
        const char* why;
    };
    const row rows[] = {
        {VELA_HUSID_INTERP, 5, 75, (7 + 0.2 / 0.45) * dt - 3 * dt, "t75 in step 7-8, t5 at sample 3 exactly"},
        {VELA_HUSID_INSIDE, 5, 75, (7 - 4) * dt, "inside (0.05, 0.75): samples 4 .. 7"},
        {VELA_HUSID_NEAREST, 5, 75, (7 - 3) * dt, "nearest 0.75 is H7 = 0.55 (0.2 off) not H8 = 1"},
        {VELA_HUSID_NEAREST, 20, 80, (8 - 4) * dt, "nearest 0.2 is H4, the earliest of the tie 4-6"},
        {VELA_HUSID_INSIDE, 20, 80, (7 - 7) * dt, "inside (0.2, 0.8): sample 7 alone"},
    };
    for (const row& r : rows) {
        double d = -1;
        ASSERT_EQ(vela_significant_duration(a.data(), 10, dt, VELA_RULE_TRAPEZOID, r.rule, r.p1, r.p2, &d, nullptr, 0),
                  VELA_OK);
        EXPECT_NEAR(d, r.want, 1e-12) << r.why;
    }
}

// CAV5 from the crossing times of +-c found explicitly, each step cut into
// pieces between them, each piece integrated in long double.
long double cav_above_brute(const std::vector<double>& a, double dt, double c) {
    long double sum = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        const long double x0 = a[i - 1], x1 = a[i];
        std::vector<long double> cuts = {0, 1};
        for (long double lev : {-(long double)c, (long double)c, 0.0L})
            if ((x0 - lev) * (x1 - lev) < 0) cuts.push_back((lev - x0) / (x1 - x0));
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            const long double u0 = cuts[k - 1], u1 = cuts[k];
            const long double y0 = x0 + (x1 - x0) * u0, y1 = x0 + (x1 - x0) * u1;
            const long double mid = (y0 + y1) / 2;
            if (std::fabs(mid) >= c) sum += (u1 - u0) * dt * std::fabs(mid);
        }
    }
    return sum;
}

long double cav_linear_brute(const std::vector<double>& a, double dt) { return cav_above_brute(a, dt, 0.0); }

TEST(Brute, CavCav5AndStandardisedCav) {
    vtest::rng r{5};
    for (double dt : {0.01, 0.005, 0.02, 0.0123}) {
        const auto a = noise(r, 2400, 120.0);
        auto o = defaults();
        const auto m = measures(a, dt, o);
        EXPECT_TRUE(near_rel("cav5", m[VELA_M_CAV5], static_cast<double>(cav_above_brute(a, dt, 5.0)), 1e-12));
        o.rule = VELA_RULE_LINEAR;
        const auto ml = measures(a, dt, o);
        EXPECT_TRUE(near_rel("cav linear", ml[VELA_M_CAV], static_cast<double>(cav_linear_brute(a, dt)), 1e-12));
        // CAV5 is the rule's business not at all.
        EXPECT_TRUE(same_bits("cav5 rule", ml[VELA_M_CAV5], m[VELA_M_CAV5]));
        // Standardised CAV: windows by the stated rule, the sums in order.
        for (int32_t rule : {VELA_RULE_TRAPEZOID, VELA_RULE_LINEAR}) {
            double total = 0, acc = 0, peak = 0, cur = 0;
            const double thr = 0.025 * 980.665;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const double w = std::floor(static_cast<double>(i) * dt + dt * 1e-6);
                if (i > 0) {
                    const double a0 = a[i - 1], a1 = a[i];
                    const bool split = rule == VELA_RULE_LINEAR && ((a0 < 0 && a1 > 0) || (a0 > 0 && a1 < 0));
                    acc += split ? (a0 * a0 + a1 * a1) / (std::fabs(a0) + std::fabs(a1)) : std::fabs(a0) + std::fabs(a1);
                    if (w != cur) {
                        if (peak >= thr) total += acc;
                        acc = peak = 0;
                    }
                }
                cur = w;
                peak = std::max(peak, std::fabs(a[i]));
            }
            if (peak >= thr) total += acc;
            const auto mm = rule == VELA_RULE_TRAPEZOID ? m : ml;
            EXPECT_TRUE(same_bits("cavstd dt " + std::to_string(dt), mm[VELA_M_CAVSTD], total * (dt / 2.0)));
            EXPECT_LT(mm[VELA_M_CAVSTD], mm[VELA_M_CAV]);
            EXPECT_GT(mm[VELA_M_CAVSTD], 0.0);
        }
    }
}

TEST(Brute, StandardisedCavWindowsOnWholeSeconds) {
    // 100 samples a second: window k holds samples 100 k .. 100 k + 99
    // however i * 0.01 rounds.  Second 1 peaks below 0.025 g, second 2
    // above; the last window is partial (the record ends at 2.5 s).
    const double dt = 0.01;
    std::vector<double> a(251, 10.0);
    a[150] = 20.0;
    a[230] = 30.0;
    double cav = 0;
    ASSERT_EQ(vela_cav_std(a.data(), 251, dt, VELA_RULE_TRAPEZOID, 0.025, &cav, nullptr, 0), VELA_OK);
    // Windows 0 (peak 10) and 1 (peak 20) fail, window 2 (peak 30) counts:
    // steps 200 .. 249 -> 250, 50 steps of 10 plus the spike's two steps.
    EXPECT_NEAR(cav, 50 * 0.01 * 10 + 2 * 0.01 * 20 / 2, 1e-12);
    ASSERT_EQ(vela_cav_std(a.data(), 251, dt, VELA_RULE_TRAPEZOID, 0.0, &cav, nullptr, 0), VELA_OK);
    double all = 0;
    ASSERT_EQ(vela_cav(a.data(), 251, dt, VELA_RULE_TRAPEZOID, &all, nullptr, 0), VELA_OK);
    EXPECT_NEAR(cav, all, 1e-12);
}

TEST(Brute, BracketedDuration) {
    vtest::rng r{9};
    const double dt = 0.01, c = 40.0;
    for (int trial = 0; trial < 20; ++trial) {
        const auto a = noise(r, 800, 150.0);
        int32_t f = -1, l = -1;
        for (int32_t i = 0; i < 800; ++i)
            if (std::fabs(a[static_cast<std::size_t>(i)]) >= c) {
                if (f < 0) f = i;
                l = i;
            }
        ASSERT_GT(f, 0);
        ASSERT_LT(l, 799);
        // Crossing times by solving |a| = c on the step, in long double.
        const auto cross = [&](int32_t i0, int32_t i1) {
            const long double x0 = a[static_cast<std::size_t>(i0)], x1 = a[static_cast<std::size_t>(i1)];
            const long double lev = std::fabs(x0) >= c ? (x0 > 0 ? c : -c) : (x1 > 0 ? c : -c);
            return static_cast<double>(i0 * (long double)dt + dt * (lev - x0) / (x1 - x0));
        };
        const double want = cross(l, l + 1) - cross(f - 1, f);
        double d = 0;
        ASSERT_EQ(vela_bracketed_duration(a.data(), 800, dt, c, VELA_BRACKET_CROSSING, &d, nullptr, 0), VELA_OK);
        EXPECT_NEAR(d, want, 1e-12);
        ASSERT_EQ(vela_bracketed_duration(a.data(), 800, dt, c, VELA_BRACKET_SAMPLES, &d, nullptr, 0), VELA_OK);
        EXPECT_TRUE(same_bits("samples", d, (l - f) * dt));
        EXPECT_LE(d, want);
    }
    // In g: 0.05 g is 49.03325 cm/s^2.
    const std::vector<double> a = {0, 0, 49.03325, 49.03325, 0};
    auto o = defaults();
    const auto m = measures(a, 0.1, o);
    EXPECT_NEAR(m[VELA_M_DB], 0.1, 1e-15);
    const std::vector<double> none = {0, 1, -2, 0};
    EXPECT_EQ(measures(none, 0.1, o)[VELA_M_DB], 0.0);
}

TEST(Brute, GroundPeaksAreVelaGroundMotions) {
    vtest::rng r{2};
    const auto a = noise(r, 3000, 300.0);
    vela_ground g;
    ASSERT_EQ(vela_ground_motion(a.data(), 3000, 0.01, &g, nullptr, 0), VELA_OK);
    const auto m = measures(a, 0.01, defaults());
    EXPECT_TRUE(same_bits("pga", m[VELA_M_PGA], g.pga));
    EXPECT_TRUE(same_bits("pgv", m[VELA_M_PGV], g.pgv));
    EXPECT_TRUE(same_bits("pgd", m[VELA_M_PGD], g.pgd));
}

TEST(Brute, SpectrumIntensitiesAreTrapezoidsOfVela) {
    vtest::rng r{4};
    const auto a = noise(r, 2000, 300.0);
    const double dt = 0.02;  // sub-steps auto: k = 2 below 0.2 s
    auto o = defaults(true);
    const auto m = measures(a, dt, o);
    const auto integral = [&](double lo, double hi, bool psa) {
        const int n = static_cast<int>(std::ceil((hi - lo) / 0.01 - 1e-9));
        std::vector<double> t(n + 1), f(n + 1);
        for (int k = 0; k <= n; ++k) {
            t[k] = k == n ? hi : lo + ((hi - lo) * k) / n;
            const double ww = VELA_TWO_PI / t[k];
            const int kk = static_cast<int>(std::max(1.0, std::floor(10.0 * dt / t[k] - 0.01) + 1.0));
            std::vector<double> ff((a.size() - 1) * kk + 1);
            for (std::size_t i = 0; i + 1 < a.size(); ++i)
                for (int j = 0; j < kk; ++j)
                    ff[i * kk + j] = j == 0 ? a[i] : a[i] + (a[i + 1] - a[i]) * (static_cast<double>(j) / kk);
            ff.back() = a.back();
            const vela_result v = vela(0.05, ww, kk == 1 ? dt : dt / kk, ff.data(), static_cast<int32_t>(ff.size()));
            f[k] = psa ? v.pv * ww : v.pv;
        }
        double s = 0;
        for (int k = 0; k < n; ++k) s += (t[k + 1] - t[k]) * (f[k] + f[k + 1]);
        return s / 2.0;
    };
    EXPECT_TRUE(same_bits("si", m[VELA_M_SI], integral(0.1, 2.5, false)));
    EXPECT_TRUE(same_bits("asi", m[VELA_M_ASI], integral(0.1, 0.5, true)));
    double si = 0, asi = 0;
    ASSERT_EQ(vela_spectrum_intensity(a.data(), 2000, dt, &o, &si, &asi, nullptr, 0), VELA_OK);
    EXPECT_TRUE(same_bits("si entry", si, m[VELA_M_SI]));
    EXPECT_TRUE(same_bits("asi entry", asi, m[VELA_M_ASI]));
    o.spectral = 0;
    EXPECT_TRUE(std::isnan(measures(a, dt, o)[VELA_M_SI]));
}

TEST(Brute, EmptyAndSilentRecords) {
    for (int32_t n : {0, 1, 5}) {
        const std::vector<double> a(static_cast<std::size_t>(n), 0.0);
        const auto m = measures(a, 0.01, defaults(true));
        EXPECT_EQ(m[VELA_M_IA], 0.0);
        EXPECT_EQ(m[VELA_M_CAV], 0.0);
        EXPECT_EQ(m[VELA_M_DB], 0.0);
        EXPECT_EQ(m[VELA_M_SI], 0.0);
        EXPECT_TRUE(std::isnan(m[VELA_M_D5_95]));
        EXPECT_TRUE(std::isnan(m[VELA_M_T5]));
    }
}

// ---------------------------------------------------------------------------
// Pairs.

struct directions {
    int32_t na = 0;
    std::vector<double> deg, c, s;
    explicit directions(double step) {
        vela_rotd_directions(step, 0, &na, nullptr, nullptr, nullptr, nullptr, 0);
        deg.resize(na), c.resize(na), s.resize(na);
        vela_rotd_directions(step, na, &na, deg.data(), c.data(), s.data(), nullptr, 0);
    }
};

double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const int m = static_cast<int>(v.size());
    const double h = (p * (m - 1)) / 100.0, lo = std::floor(h);
    const int i = static_cast<int>(lo);
    if (i >= m - 1) return v[m - 1];
    return h - lo == 0 ? v[i] : v[i] + (h - lo) * (v[i + 1] - v[i]);
}

void check_pair(const std::vector<double>& a1, const std::vector<double>& a2, double dt, vela_measures_options o,
                const std::string& name) {
    const double pcts[] = {0, 50, 100, 12.5};
    o.percentiles = pcts;
    o.npct = 4;
    const int32_t n = static_cast<int32_t>(std::min(a1.size(), a2.size()));
    const int ncol = 3 + 4;
    std::vector<double> out(VELA_MEASURE_COUNT * ncol);
    char msg[256];
    int32_t used = 0;
    ASSERT_EQ(vela_measures_pair(a1.data(), static_cast<int32_t>(a1.size()), a2.data(), static_cast<int32_t>(a2.size()),
                                 dt, &o, out.data(), &used, msg, sizeof msg),
              VELA_OK)
        << msg;
    ASSERT_EQ(used, n);
    const std::vector<double> b1(a1.begin(), a1.begin() + n), b2(a2.begin(), a2.begin() + n);
    const auto h1 = measures(b1, dt, o), h2 = measures(b2, dt, o);
    const directions g(o.angle_step);
    // Every angle's measures from the rotated record itself.
    std::vector<std::vector<double>> per(VELA_MEASURE_COUNT, std::vector<double>(g.na));
    std::vector<double> cross(g.na);
    for (int32_t k = 0; k < g.na; ++k) {
        std::vector<double> r(n);
        for (int32_t i = 0; i < n; ++i) r[i] = g.c[k] * b1[i] + g.s[k] * b2[i];
        const auto m = measures(r, dt, o);
        for (int j = 0; j < VELA_MEASURE_COUNT; ++j) per[j][k] = m[j];
    }
    // PGV and PGD by vela_rotd, SI and ASI by the pair's own RotD.
    vela_rotd_request rq{};
    rq.a1 = b1.data(), rq.n1 = n, rq.a2 = b2.data(), rq.n2 = n, rq.dt = dt;
    const double per1 = 1.0, damp = 0.05;
    rq.periods = &per1, rq.nper = 1, rq.dampings = &damp, rq.ndamp = 1, rq.angle_step = o.angle_step;
    rq.percentiles = pcts, rq.npct = 4;
    vela_rotd_point pt;
    std::vector<double> gpct(12);
    vela_rotd_result res{};
    res.points = &pt;
    res.ground_pct = gpct.data();
    ASSERT_EQ(vela_rotd(&rq, &res, nullptr, 0), VELA_OK);
    for (int m = 0; m < VELA_MEASURE_COUNT; ++m) {
        const std::string at = name + " " + vela_measure_table(nullptr)[m].column;
        const double* o_ = out.data() + m * ncol;
        EXPECT_TRUE(same_bits(at + " h1", o_[VELA_PAIR_H1], h1[m]));
        EXPECT_TRUE(same_bits(at + " h2", o_[VELA_PAIR_H2], h2[m]));
        EXPECT_TRUE(same_bits(at + " gm", o_[VELA_PAIR_GM], std::sqrt(h1[m] * h2[m])));
        for (int k = 0; k < 4; ++k) {
            const double got = o_[VELA_PAIR_ROTD + k];
            const std::string atk = at + " rotd" + std::to_string(pcts[k]);
            if (m == VELA_M_PGV || m == VELA_M_PGD) {
                EXPECT_TRUE(same_bits(atk, got, gpct[(m - VELA_M_PGA) * 4 + k]));
            } else if (m == VELA_M_PGA) {
                EXPECT_TRUE(same_bits(atk, got, gpct[k]));
                EXPECT_TRUE(same_bits(atk + " direct", got, pct(per[m], pcts[k])));
            } else if (m == VELA_M_SI || m == VELA_M_ASI) {
                // vela_rotd's D(theta) is the plain peak of the rotated
                // response, which is vela()'s peak of r(theta) only up to
                // rounding.
                if (o.spectral) {
                    EXPECT_TRUE(near_rel(atk, got, pct(per[m], pcts[k]), 1e-12));
                }
            } else if (m == VELA_M_IA || m == VELA_M_D5_75 || m == VELA_M_D5_95 || m == VELA_M_D20_80 ||
                       m >= VELA_M_T5) {
                // The identity, within rounding of the direct sums; times
                // within a part in 1e9 of the record's length.
                if (m == VELA_M_IA) {
                    EXPECT_TRUE(near_rel(atk, got, pct(per[m], pcts[k]), 1e-12));
                } else if (o.husid_rule == VELA_HUSID_INTERP) {
                    EXPECT_NEAR(got, pct(per[m], pcts[k]), 1e-9 * n * dt) << atk;
                }
            } else {
                EXPECT_TRUE(same_bits(atk, got, pct(per[m], pcts[k])));
            }
        }
    }
}

TEST(Pair, EveryMeasureAgainstTheRotatedRecords) {
    vtest::rng r{21};
    const auto a1 = noise(r, 1500, 200.0);
    auto a2 = noise(r, 1600, 150.0);
    for (int i = 0; i < 1500; ++i) a2[i] += 0.3 * a1[i];  // correlated, so the angles differ
    auto o = defaults();
    check_pair(a1, a2, 0.01, o, "trapezoid");
    o.rule = VELA_RULE_LINEAR;
    o.angle_step = 3.0;
    check_pair(a1, a2, 0.01, o, "linear 3 deg");
    o.rule = VELA_RULE_TRAPEZOID;
    o.husid_rule = VELA_HUSID_NEAREST;
    o.bracket_rule = VELA_BRACKET_SAMPLES;
    o.angle_step = 10.0;
    o.spectral = 1;
    check_pair(a1, a2, 0.02, o, "nearest, spectral");
}

TEST(Pair, AriasRotationIdentity) {
    // I(theta) = c^2 I11 + s^2 I22 + 2 c s I12, I12 the integral of a1 a2
    // (by the same rule), against the direct sum of r(theta)^2.
    vtest::rng r{8};
    const auto a1 = noise(r, 4000, 250.0), a2 = noise(r, 4000, 180.0);
    const directions g(1.0);
    for (int32_t rule : {VELA_RULE_TRAPEZOID, VELA_RULE_LINEAR}) {
        double i11 = 0, i22 = 0, i12 = 0;
        for (std::size_t i = 1; i < a1.size(); ++i) {
            const double x0 = a1[i - 1], x1 = a1[i], y0 = a2[i - 1], y1 = a2[i];
            if (rule == VELA_RULE_TRAPEZOID) {
                i11 += x0 * x0 + x1 * x1, i22 += y0 * y0 + y1 * y1, i12 += x0 * y0 + x1 * y1;
            } else {
                i11 += x0 * x0 + x0 * x1 + x1 * x1, i22 += y0 * y0 + y0 * y1 + y1 * y1;
                i12 += x0 * y0 + (x0 * y1 + y0 * x1) / 2 + x1 * y1;
            }
        }
        for (int32_t k = 0; k < g.na; k += 7) {
            std::vector<double> rr(a1.size());
            for (std::size_t i = 0; i < a1.size(); ++i) rr[i] = g.c[k] * a1[i] + g.s[k] * a2[i];
            double ia = 0;
            ASSERT_EQ(vela_husid(rr.data(), 4000, 0.01, rule, nullptr, &ia, nullptr, 0), VELA_OK);
            const double J = g.c[k] * g.c[k] * i11 + g.s[k] * g.s[k] * i22 + 2 * g.c[k] * g.s[k] * i12;
            const double factor = rule == VELA_RULE_TRAPEZOID ? 0.01 / 2 : 0.01 / 3;
            EXPECT_TRUE(near_rel("identity " + std::to_string(g.deg[k]), ia, ia_of(J * factor), 1e-12));
        }
    }
}

TEST(Pair, UnequalLengthsUseTheShorterAndTheAxesAreTheComponents) {
    vtest::rng r{1};
    const auto a1 = noise(r, 900, 100.0), a2 = noise(r, 700, 100.0);
    auto o = defaults();
    std::vector<double> out(VELA_MEASURE_COUNT * 6);
    int32_t used = 0;
    ASSERT_EQ(vela_measures_pair(a1.data(), 900, a2.data(), 700, 0.01, &o, out.data(), &used, nullptr, 0), VELA_OK);
    EXPECT_EQ(used, 700);
    for (int m = 0; m < VELA_MEASURE_COUNT; ++m) {
        const double* v = out.data() + m * 6;
        if (std::isnan(v[0])) continue;
        EXPECT_LE(v[VELA_PAIR_ROTD], v[VELA_PAIR_ROTD + 1]);
        EXPECT_LE(v[VELA_PAIR_ROTD + 1], v[VELA_PAIR_ROTD + 2]);
    }
    // With a2 = 0 every angle's CAV is |c| CAV1: RotD100 at theta = 0 is H1.
    const std::vector<double> zero(900, 0.0);
    ASSERT_EQ(vela_measures_pair(a1.data(), 900, zero.data(), 900, 0.01, &o, out.data(), &used, nullptr, 0), VELA_OK);
    EXPECT_TRUE(same_bits("cav rotd100", out[VELA_M_CAV * 6 + VELA_PAIR_ROTD + 2], out[VELA_M_CAV * 6 + VELA_PAIR_H1]));
    EXPECT_TRUE(same_bits("ia rotd100", out[VELA_M_IA * 6 + VELA_PAIR_ROTD + 2], out[VELA_M_IA * 6 + VELA_PAIR_H1]));
    EXPECT_EQ(out[VELA_M_IA * 6 + VELA_PAIR_ROTD], 0.0);  // theta = 90: silent
}

// ---------------------------------------------------------------------------
// Response histories.

TEST(History, BitEqualToTheOnePeriodRecursion) {
    vtest::rng r{13};
    const auto a = noise(r, 3000, 300.0);
    const double dt = 0.01;
    for (double T : {0.02, 0.05, 0.3, 2.0})
        for (int32_t sub : {VELA_SUBSTEPS_OFF, VELA_SUBSTEPS_AUTO, 3})
            for (int32_t interp : {VELA_INTERP_LINEAR, VELA_INTERP_SINC}) {
                const std::string at = "T " + std::to_string(T) + " sub " + std::to_string(sub) + " interp " +
                                       std::to_string(interp);
                vela_history_request rq{a.data(), 3000, dt, T, 0.05, sub, interp};
                int32_t len = 0, k = 0;
                ASSERT_EQ(vela_history_length(&rq, &len, &k, nullptr, 0), VELA_OK);
                std::vector<double> u(len), v(len), z(len), gv(len), gd(len), ga(len);
                ASSERT_EQ(vela_history(&rq, len, u.data(), v.data(), z.data(), gv.data(), gd.data(), ga.data(), &len,
                                       &k, nullptr, 0),
                          VELA_OK);
                // The spectrum's point, sub-steps and all.
                vela_request sr{};
                sr.aa = a.data(), sr.nn = 3000, sr.dt = dt, sr.periods = &T, sr.nper = 1;
                const double h = 0.05;
                sr.dampings = &h, sr.ndamp = 1, sr.substeps = sub, sr.interp = interp;
                vela_point p;
                ASSERT_EQ(vela_spectrum(&sr, &p, nullptr, 0), VELA_OK);
                ASSERT_EQ(p.k, k) << at;
                const auto peak = [](const std::vector<double>& x, int32_t& at_) {
                    double top = 0;
                    at_ = -1;
                    for (std::size_t i = 1; i < x.size(); ++i)
                        if (std::fabs(x[i]) > top) top = std::fabs(x[i]), at_ = static_cast<int32_t>(i);
                    return top;
                };
                int32_t iu, iv, iz;
                EXPECT_TRUE(same_bits(at + " sd", peak(u, iu), p.sd));
                EXPECT_TRUE(same_bits(at + " sv", peak(v, iv), p.sv));
                EXPECT_TRUE(same_bits(at + " sa", peak(z, iz), p.sa));
                EXPECT_EQ(iu, p.i_sd);
                EXPECT_EQ(iv, p.i_sv);
                EXPECT_EQ(iz, p.i_sa);
                // The displacement series is vela_response's on the grid.
                std::vector<double> x(len);
                vela_response(0.05, VELA_TWO_PI / T, k == 1 ? dt : dt / k, ga.data(), len, x.data());
                for (int32_t i = 0; i < len; ++i) ASSERT_TRUE(same_bits(at + " u", u[i], x[i]));
                if (k == 1) {
                    vela_ground g;
                    ASSERT_EQ(vela_ground_motion(a.data(), 3000, dt, &g, nullptr, 0), VELA_OK);
                    int32_t i0;
                    EXPECT_TRUE(same_bits(at + " pgv", peak(gv, i0), g.pgv));
                    EXPECT_TRUE(same_bits(at + " pgd", peak(gd, i0), g.pgd));
                    for (int32_t i = 0; i < len; ++i) ASSERT_EQ(ga[i], a[i]);
                }
            }
}

// ---------------------------------------------------------------------------
// Bad arguments: a status and a message naming the fault, nothing written.

TEST(BadArguments, StatusAndMessage) {
    const std::vector<double> a = {1, 2, NAN, 4};
    const std::vector<double> ok = {1, 2, 3, 4};
    double out[VELA_MEASURE_COUNT];
    std::fill(out, out + VELA_MEASURE_COUNT, -9.0);
    char msg[256];
    struct row {
        const char* what;
        int32_t want;
        const char* contains;
        std::function<int32_t()> call;
    };
    const auto with = [&](auto set) {
        return [&, set]() {
            vela_measures_options o = defaults(true);
            set(o);
            return vela_measures(ok.data(), 4, 0.01, &o, out, msg, sizeof msg);
        };
    };
    const std::vector<row> rows = {
        {"nan sample", VELA_ENONFINITE, "aa[2]", [&] { return vela_measures(a.data(), 4, 0.01, nullptr, out, msg, sizeof msg); }},
        {"dt 0", VELA_EINVAL, "dt is 0", [&] { return vela_measures(ok.data(), 4, 0.0, nullptr, out, msg, sizeof msg); }},
        {"nn < 0", VELA_EINVAL, "nn is -1", [&] { return vela_measures(ok.data(), -1, 0.01, nullptr, out, msg, sizeof msg); }},
        {"aa null", VELA_EINVAL, "aa is null", [&] { return vela_measures(nullptr, 4, 0.01, nullptr, out, msg, sizeof msg); }},
        {"out null", VELA_EINVAL, "out is null", [&] { return vela_measures(ok.data(), 4, 0.01, nullptr, nullptr, msg, sizeof msg); }},
        {"rule", VELA_EINVAL, "rule is 2", with([](vela_measures_options& o) { o.rule = 2; })},
        {"husid rule", VELA_EINVAL, "husid_rule is 5", with([](vela_measures_options& o) { o.husid_rule = 5; })},
        {"cav5", VELA_EINVAL, "cav5_threshold", with([](vela_measures_options& o) { o.cav5_threshold = -1; })},
        {"cavstd", VELA_EINVAL, "cavstd_threshold", with([](vela_measures_options& o) { o.cavstd_threshold = NAN; })},
        {"bracket", VELA_EINVAL, "bracket_threshold", with([](vela_measures_options& o) { o.bracket_threshold = 0; })},
        {"bracket unit", VELA_EINVAL, "bracket_unit is 4", with([](vela_measures_options& o) { o.bracket_unit = 4; })},
        {"bracket rule", VELA_EINVAL, "bracket_rule is 3", with([](vela_measures_options& o) { o.bracket_rule = 3; })},
        {"si damping", VELA_EINVAL, "si_damping is 1", with([](vela_measures_options& o) { o.si_damping = 1; })},
        {"si step", VELA_EINVAL, "si_step is 0", with([](vela_measures_options& o) { o.si_step = 0; })},
        {"si range", VELA_EINVAL, "si_lo and si_hi", with([](vela_measures_options& o) { o.si_lo = 3; })},
        {"asi range", VELA_EINVAL, "asi_lo and asi_hi", with([](vela_measures_options& o) { o.asi_lo = 0; })},
        {"tiny step", VELA_EINVAL, "intervals", with([](vela_measures_options& o) { o.si_step = 1e-9; })},
        {"substeps", VELA_EINVAL, "substeps is -2", with([](vela_measures_options& o) { o.substeps = -2; })},
        {"threads", VELA_EINVAL, "threads is -1", with([](vela_measures_options& o) { o.threads = -1; })},
        {"percentile", VELA_EINVAL, "percentiles[0]", with([](vela_measures_options& o) {
             static const double p = 101;
             o.percentiles = &p, o.npct = 1;
         })},
        {"pair nan", VELA_ENONFINITE, "a2[2]", [&] {
             return vela_measures_pair(ok.data(), 4, a.data(), 4, 0.01, nullptr, out, nullptr, msg, sizeof msg);
         }},
        {"pair angle", VELA_EINVAL, "angle_step", [&] {
             vela_measures_options o = defaults();
             o.angle_step = 7;
             return vela_measures_pair(ok.data(), 4, ok.data(), 4, 0.01, &o, out, nullptr, msg, sizeof msg);
         }},
        {"pair n2", VELA_EINVAL, "n2 is -3", [&] {
             return vela_measures_pair(ok.data(), 4, ok.data(), -3, 0.01, nullptr, out, nullptr, msg, sizeof msg);
         }},
        {"duration order", VELA_EINVAL, "p1 and p2", [&] {
             return vela_significant_duration(ok.data(), 4, 0.01, 0, 0, 75, 5, out, msg, sizeof msg);
         }},
        {"times np", VELA_EINVAL, "np is 0", [&] {
             return vela_husid_times(ok.data(), 4, 0.01, 0, 0, out, 0, out, msg, sizeof msg);
         }},
        {"husid ia null", VELA_EINVAL, "ia is null", [&] {
             return vela_husid(ok.data(), 4, 0.01, 0, nullptr, nullptr, msg, sizeof msg);
         }},
        {"cav above", VELA_EINVAL, "threshold is -1", [&] {
             return vela_cav_above(ok.data(), 4, 0.01, -1, out, msg, sizeof msg);
         }},
        {"bracket entry", VELA_EINVAL, "threshold is 0", [&] {
             return vela_bracketed_duration(ok.data(), 4, 0.01, 0, 0, out, msg, sizeof msg);
         }},
        {"history period", VELA_EINVAL, "period is 0", [&] {
             vela_history_request rq{ok.data(), 4, 0.01, 0.0, 0.05, 0, 0};
             return vela_history(&rq, 4, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, msg, sizeof msg);
         }},
        {"history cap", VELA_EINVAL, "cap is 3", [&] {
             vela_history_request rq{ok.data(), 4, 0.01, 1.0, 0.05, 0, 0};
             return vela_history(&rq, 3, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, msg, sizeof msg);
         }},
        {"history damping", VELA_EINVAL, "damping is 1", [&] {
             vela_history_request rq{ok.data(), 4, 0.01, 1.0, 1.0, 0, 0};
             return vela_history_length(&rq, nullptr, nullptr, msg, sizeof msg);
         }},
        {"history nan", VELA_ENONFINITE, "aa[2]", [&] {
             vela_history_request rq{a.data(), 4, 0.01, 1.0, 0.05, 0, 0};
             return vela_history(&rq, 4, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, msg, sizeof msg);
         }},
    };
    for (const row& r : rows) {
        std::fill(out, out + VELA_MEASURE_COUNT, -9.0);
        msg[0] = '\0';
        EXPECT_EQ(r.call(), r.want) << r.what << ": " << msg;
        EXPECT_NE(std::string(msg).find(r.contains), std::string::npos) << r.what << ": " << msg;
        EXPECT_EQ(out[0], -9.0) << r.what << ": written on failure";
    }
}

// ---------------------------------------------------------------------------
// Real records, when the shared data is there.

TEST(Real, MeasuresOfTheSharedSeries) {
    const auto all = vtest::read_all_series(VELA_SHARED_DATA);
    if (all.empty()) GTEST_SKIP() << "no shared data at " << VELA_SHARED_DATA;
    for (const auto& s : all) {
        auto o = defaults(true);
        const auto t = measures(s.aa, s.dt, o);
        o.rule = VELA_RULE_LINEAR;
        const auto l = measures(s.aa, s.dt, o);
        EXPECT_LT(l[VELA_M_IA], t[VELA_M_IA]) << s.name;
        // Per step (a0^2 + a0 a1 + a1^2) / 3 >= (a0^2 + a1^2) / 6: at least a
        // third of the trapezoid.
        EXPECT_GE(l[VELA_M_IA], t[VELA_M_IA] / 3) << s.name;
        EXPECT_LE(l[VELA_M_CAV], t[VELA_M_CAV]) << s.name;
        EXPECT_LE(t[VELA_M_CAV5], t[VELA_M_CAV]) << s.name;
        EXPECT_LE(t[VELA_M_CAVSTD], t[VELA_M_CAV]) << s.name;
        EXPECT_GT(t[VELA_M_D5_95], t[VELA_M_D5_75]) << s.name;
        for (int j = 1; j < 19; ++j) EXPECT_GE(t[VELA_M_T5 + j], t[VELA_M_T5 + j - 1]) << s.name;
        EXPECT_GT(t[VELA_M_SI], 0.0) << s.name;
        EXPECT_GT(t[VELA_M_ASI], 0.0) << s.name;
        EXPECT_TRUE(near_rel(s.name + " cav5 brute", t[VELA_M_CAV5],
                             static_cast<double>(cav_above_brute(s.aa, s.dt, 5.0)), 1e-11));
    }
}

TEST(Real, PairsOfTheSharedSeries) {
    const auto all = vtest::read_all_series(VELA_SHARED_DATA);
    const auto find = [&](const std::string& n) -> const vtest::series* {
        for (const auto& s : all)
            if (s.name == n) return &s;
        return nullptr;
    };
    const auto* p1 = find("rsn8883_anaheim_090_g.txt");
    const auto* p2 = find("rsn8883_anaheim_360_g.txt");
    if (p1 == nullptr || p2 == nullptr) GTEST_SKIP() << "no shared pair at " << VELA_SHARED_DATA;
    check_pair(p1->aa, p2->aa, p1->dt, defaults(), "anaheim");
}

}  // namespace

// ---------------------------------------------------------------------------
// The pair pass on every instruction set: the same bits.

namespace {

TEST(Kernels, EveryPassKernelGivesTheSameBits) {
    vtest::rng r{31};
    auto a1 = noise(r, 3000, 200.0), a2 = noise(r, 3000, 200.0);
    a1[100] = 1e300, a2[100] = -1e300;  // overflow to infinity at some angles
    for (int32_t rule : {VELA_RULE_TRAPEZOID, VELA_RULE_LINEAR}) {
        vela_measures_options o = defaults();
        o.rule = rule;
        vmeasures::settings s;
        ASSERT_EQ(vmeasures::resolve(&o, s, nullptr, 0), VELA_OK);
        const std::size_t size = VELA_MEASURE_COUNT * (3 + s.pct.size());
        std::vector<double> want(size), got(size);
        ASSERT_EQ(vmeasures::pair(a1.data(), a2.data(), 3000, 0.01, s, want.data(), vmeasures::pass_kernel("scalar"),
                                  nullptr, 0),
                  VELA_OK);
        for (const char* isa : {"avx2", "avx512"}) {
            const vmeasures::pass_fn k = vmeasures::pass_kernel(isa);
            if (k == nullptr) continue;
            ASSERT_EQ(vmeasures::pair(a1.data(), a2.data(), 3000, 0.01, s, got.data(), k, nullptr, 0), VELA_OK);
            for (std::size_t i = 0; i < size; ++i)
                ASSERT_TRUE(same_bits(std::string(isa) + " entry " + std::to_string(i), got[i], want[i]));
        }
    }
}

}  // namespace
