// Record processing (vela/process.h): each step against its definition or
// an exact solution, the statuses, and `vela process` run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "input/records.h"
#include "run_program.h"
#include "spawn_helper.h"
#include "vela/engine.h"
#include "vela/process.h"
#include "vela_csv.h"

namespace {

using namespace vcsv;

constexpr double pi = 3.141592653589793238462643383279502884;

vela_process_options defaults() {
    vela_process_options o;
    vela_process_defaults(&o);
    return o;
}

struct run_out {
    std::vector<double> acc;
    vela_process_report rep{};
    int32_t status = -1;
    std::string msg;
};

run_out process(const vela_process_options& o, const std::vector<double>& aa, double dt) {
    run_out r;
    char msg[256] = "unset";
    vela_process_report plan{};
    if ((r.status = vela_process_plan(&o, static_cast<int32_t>(aa.size()), dt, &plan, msg, sizeof msg)) != VELA_OK) {
        r.msg = msg;
        return r;
    }
    r.acc.assign(static_cast<std::size_t>(plan.nout), -7.0);
    r.status = vela_process(&o, aa.data(), static_cast<int32_t>(aa.size()), dt, r.acc.data(), &r.rep, msg, sizeof msg);
    r.msg = msg;
    return r;
}

std::vector<double> noise(std::size_t n, unsigned seed, double amp = 50.0) {
    std::mt19937_64 g(seed);
    std::normal_distribution<double> d(0.0, amp);
    std::vector<double> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

// |H(f)| of sections in the row layout of vela_butterworth, evaluated in
// long double: near z = 1 a high-pass numerator b0 (1 - z^-1)^2 cancels,
// and in doubles that cancellation alone costs 1e-11 at 0.05 Hz and 200 sps.
double gain(const std::vector<double>& sos, double f, double dt) {
    using ld = long double;
    const std::complex<ld> z = std::polar(ld{1}, -2 * static_cast<ld>(pi) * f * dt);
    std::complex<ld> h = 1;
    for (std::size_t j = 0; j < sos.size(); j += 6) {
        const auto c = [&](std::size_t k) { return static_cast<ld>(sos[j + k]); };
        h *= (c(0) + c(1) * z + c(2) * z * z) / (c(3) + c(4) * z + c(5) * z * z);
    }
    return static_cast<double>(std::abs(h));
}

std::vector<double> design(int32_t kind, int32_t n, double fc, double dt) {
    std::vector<double> sos(static_cast<std::size_t>(6 * vela_butterworth_sections(n)));
    EXPECT_EQ(vela_butterworth(kind, n, fc, dt, sos.data(), nullptr, 0), VELA_OK);
    return sos;
}

// Displacement from rest, linear between samples (vela_ground_motion's).
std::vector<double> displacement(const std::vector<double>& a, double dt) {
    std::vector<double> d(a.size(), 0.0);
    double v = 0.0, x = 0.0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        x = x + dt * v + dt * dt * (2.0 * a[i - 1] + a[i]) / 6.0;
        v = v + dt * (a[i - 1] + a[i]) / 2.0;
        d[i] = x;
    }
    return d;
}

double peak(const std::vector<double>& v) {
    double m = 0.0;
    for (const double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// ---- the design ---------------------------------------------------------------

TEST(Butterworth, SecondOrderAtAQuarterOfTheRateIsTheWorkedExample) {
    // fc dt = 1/4: K = tan(pi/4) = 1 (to the rounding of tan), a = 2 sin(pi/4).
    const double k = std::tan(pi * 0.25);
    const double a = 2.0 * std::sin(pi / 4.0);
    const double d = 1.0 + a * k + k * k;
    const auto lp = design(VELA_LOWPASS, 2, 25.0, 0.01);
    const double want_lp[6] = {k * k / d, 2.0 * (k * k / d), k * k / d, 1.0, (2.0 * k * k - 2.0) / d,
                               (1.0 - a * k + k * k) / d};
    for (int i = 0; i < 6; ++i) expect_bits(lp[static_cast<std::size_t>(i)], want_lp[i], "low-pass coefficient");
    const auto hp = design(VELA_HIGHPASS, 2, 25.0, 0.01);
    expect_bits(hp[0], 1.0 / d, "b0");
    expect_bits(hp[1], -2.0 * (1.0 / d), "b1");
    expect_bits(hp[4], lp[4], "the same denominator");
}

TEST(Butterworth, GainAtTheCornerIsOneOverRootTwoAndTheMagnitudeIsButterworths) {
    const double dt = 0.005;
    for (const int32_t kind : {VELA_HIGHPASS, VELA_LOWPASS})
        for (const double fc : {0.05, 0.5, 5.0, 40.0})
            for (int32_t n = 1; n <= 10; ++n) {
                const auto sos = design(kind, n, fc, dt);
                const std::string what = (kind == VELA_LOWPASS ? "low-pass n=" : "high-pass n=") +
                                         std::to_string(n) + " fc=" + std::to_string(fc);
                EXPECT_NEAR(gain(sos, fc, dt), 1.0 / std::sqrt(2.0), 1e-11) << what;
                // Exact image of the prototype: the prewarped frequency ratio.
                for (const double f : {fc / 3.0, fc * 2.0, fc * 1.5}) {
                    if (!(f * dt < 0.5)) continue;
                    const double r = std::tan(pi * f * dt) / std::tan(pi * fc * dt);
                    const double p = std::pow(r, 2.0 * n);
                    const double want = kind == VELA_LOWPASS ? 1.0 / std::sqrt(1.0 + p) : std::sqrt(p / (1.0 + p));
                    EXPECT_NEAR(gain(sos, f, dt), want, 1e-9 * std::max(want, 1e-3)) << what << " f=" << f;
                }
            }
}

TEST(Butterworth, RollOffIsSixDecibelsPerOctavePerOrder) {
    const double dt = 0.01, fc = 0.5;
    for (int32_t n = 1; n <= 8; ++n) {
        const auto sos = design(VELA_LOWPASS, n, fc, dt);
        // Two frequencies whose prewarped values are an octave apart, far
        // above the corner (40 Hz and 44.9 Hz, 200 times the corner's):
        // the magnitude falls by 2^n.
        const double w1 = std::tan(pi * 40.0 * dt), f2 = std::atan(2.0 * w1) / (pi * dt);
        EXPECT_NEAR(std::log2(gain(sos, 40.0, dt) / gain(sos, f2, dt)), n, 1e-4) << n;
    }
}

// ---- the steps on records -------------------------------------------------------

TEST(Process, NothingAskedCopiesTheRecord) {
    const auto x = noise(1000, 1);
    const auto r = process(defaults(), x, 0.01);
    ASSERT_EQ(r.status, VELA_OK) << r.msg;
    for (std::size_t i = 0; i < x.size(); ++i) expect_bits(r.acc[i], x[i], "sample " + std::to_string(i));
    EXPECT_EQ(r.rep.npass, 0);
    EXPECT_EQ(r.rep.npad, 0);
    EXPECT_EQ(r.rep.nout, 1000);
    EXPECT_EQ(r.rep.luf_hz, 0.0);
    EXPECT_EQ(vela_process_max_period(&r.rep), INFINITY);
}

TEST(Process, LinearTrendIsRemovedAndReported) {
    // The line 3 + 0.5 t: nothing is left but rounding.
    const std::size_t n = 2001;
    const double dt = 0.02;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 3.0 + 0.5 * (static_cast<double>(i) * dt);
    auto o = defaults();
    o.detrend = VELA_DETREND_LINEAR;
    const auto r = process(o, x, dt);
    ASSERT_EQ(r.status, VELA_OK) << r.msg;
    EXPECT_NEAR(r.rep.slope, 0.5, 1e-12);
    EXPECT_NEAR(r.rep.mean, 3.0 + 0.5 * 1000.0 * dt, 1e-12);
    EXPECT_LE(peak(r.acc), 1e-12);
    o.detrend = VELA_DETREND_MEAN;
    const auto m = process(o, x, dt);
    double s = 0.0;
    for (const double v : m.acc) s += v;
    EXPECT_NEAR(s / static_cast<double>(n), 0.0, 1e-12);
    EXPECT_EQ(m.rep.slope, 0.0);
}

TEST(Process, HannTaperIsItsDefinition) {
    const std::vector<double> x(1000, 2.0);
    auto o = defaults();
    o.taper = 0.05;
    const auto r = process(o, x, 0.01);
    ASSERT_EQ(r.status, VELA_OK) << r.msg;
    EXPECT_EQ(r.rep.taper_samples, 50);
    for (int i = 0; i < 50; ++i) {
        const double w = (1.0 - std::cos(pi * i / 50.0)) / 2.0;
        expect_bits(r.acc[static_cast<std::size_t>(i)], 2.0 * w, "start " + std::to_string(i));
        expect_bits(r.acc[999 - static_cast<std::size_t>(i)], 2.0 * w, "end " + std::to_string(i));
    }
    for (std::size_t i = 50; i < 950; ++i) EXPECT_EQ(r.acc[i], 2.0);
}

TEST(Process, PadsFollowTheRuleAndAreCutOffUnlessKept) {
    const auto x = noise(3000, 2);
    auto o = defaults();
    o.hp_hz = 0.2;
    o.hp_order = 5;
    const auto cut = process(o, x, 0.01);
    ASSERT_EQ(cut.status, VELA_OK) << cut.msg;
    EXPECT_EQ(cut.rep.npad, static_cast<int32_t>(std::ceil(0.75 * 5 / (0.2 * 0.01))));  // 1875
    EXPECT_EQ(cut.rep.nout, 3000);
    o.keep_pads = 1;
    const auto kept = process(o, x, 0.01);
    ASSERT_EQ(kept.rep.nout, 3000 + 2 * kept.rep.npad);
    for (std::size_t i = 0; i < 3000; ++i)
        expect_bits(cut.acc[i], kept.acc[i + static_cast<std::size_t>(kept.rep.npad)], "pads cut off");
    o.pad_s = 2.5;
    EXPECT_EQ(process(o, x, 0.01).rep.npad, 250);
    o.pad_s = 0.0;
    EXPECT_EQ(process(o, x, 0.01).rep.npad, 0);
}

// The filters as the header writes them: each section of vela_butterworth
// over the whole padded record from rest, one after the other, in doubles,
// y = b0 x + s1, s1 = (b1 x + s2) - a1 y, s2 = b2 x - a2 y; forward, then
// backward; the high-pass, then the low-pass.  vela_process runs sections
// two at a time, sample by sample: the bits must be the same.
std::vector<double> filter_by_definition(std::vector<double> x, double dt, const vela_process_options& o) {
    const auto pass = [&](const std::vector<double>& sos, bool backward) {
        for (std::size_t j = 0; j < sos.size(); j += 6) {
            double s1 = 0.0, s2 = 0.0;
            for (std::size_t k = 0; k < x.size(); ++k) {
                double& v = x[backward ? x.size() - 1 - k : k];
                const double in = v;
                const double y = sos[j] * in + s1;
                s1 = (sos[j + 1] * in + s2) - sos[j + 4] * y;
                s2 = sos[j + 2] * in - sos[j + 5] * y;
                v = y;
            }
        }
    };
    for (const auto& [kind, fc, n] : {std::tuple{VELA_HIGHPASS, o.hp_hz, o.hp_order},
                                      std::tuple{VELA_LOWPASS, o.lp_hz, o.lp_order}}) {
        if (fc == 0.0) continue;
        const auto sos = design(kind, n, fc, dt);
        pass(sos, false);
        if (!o.causal) pass(sos, true);
    }
    return x;
}

TEST(Process, FiltersAreTheSectionsOfTheHeaderBitForBit) {
    const double dt = 0.01;
    const auto x = noise(3000, 5);
    for (int32_t n : {1, 2, 3, 4, 5, 8})
        for (int32_t causal : {0, 1}) {
            auto o = defaults();
            o.hp_hz = 0.3;
            o.lp_hz = 15.0;
            o.hp_order = n;
            o.lp_order = n + 1;
            o.causal = causal;
            o.keep_pads = 1;
            const auto r = process(o, x, dt);
            ASSERT_EQ(r.status, VELA_OK) << r.msg;
            std::vector<double> padded(static_cast<std::size_t>(r.rep.npad), 0.0);
            padded.insert(padded.end(), x.begin(), x.end());
            padded.resize(padded.size() + static_cast<std::size_t>(r.rep.npad), 0.0);
            const auto want = filter_by_definition(padded, dt, o);
            ASSERT_EQ(r.acc.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                if (std::bit_cast<uint64_t>(r.acc[i]) != std::bit_cast<uint64_t>(want[i])) {
                    ADD_FAILURE() << "order " << n << (causal ? " causal" : " acausal") << ": sample " << i << " "
                                  << hex(r.acc[i]) << " != " << hex(want[i]);
                    break;
                }
        }
}

TEST(Process, AcausalFilterKeepsASymmetricPulseSymmetric) {
    const std::size_t n = 4001;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (static_cast<double>(i) - 2000.0) * 0.01;
        x[i] = std::exp(-(t / 0.3) * (t / 0.3)) * std::cos(2.0 * pi * 2.0 * t);
    }
    auto o = defaults();
    o.hp_hz = 0.5;
    o.lp_hz = 5.0;
    const auto r = process(o, x, 0.01);
    ASSERT_EQ(r.status, VELA_OK) << r.msg;
    EXPECT_EQ(r.rep.npass, 2);
    EXPECT_EQ(r.rep.nroll, 2.0);
    double asym = 0.0;
    for (std::size_t i = 0; i < n; ++i) asym = std::max(asym, std::fabs(r.acc[i] - r.acc[n - 1 - i]));
    EXPECT_LE(asym, 1e-10 * peak(r.acc));
    // The peak stays at the middle, where the causal filter moves it.
    const auto at_peak = [](const std::vector<double>& v) {
        return std::max_element(v.begin(), v.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
               v.begin();
    };
    EXPECT_EQ(at_peak(r.acc), 2000);
    o.causal = 1;
    const auto c = process(o, x, 0.01);
    EXPECT_EQ(c.rep.npass, 1);
    EXPECT_GT(at_peak(c.acc), 2005);
}

TEST(Process, SinusoidAtTheCornerComesOutAtHalfItsAmplitude) {
    // Acausal: |H|^2, 1/2 at the corner, whichever pass; well inside the
    // pass band it is untouched.
    const double dt = 0.01;
    for (const int32_t kind : {VELA_HIGHPASS, VELA_LOWPASS}) {
        const double fc = kind == VELA_HIGHPASS ? 1.0 : 10.0;
        std::vector<double> x(20000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2.0 * pi * fc * static_cast<double>(i) * dt);
        auto o = defaults();
        (kind == VELA_HIGHPASS ? o.hp_hz : o.lp_hz) = fc;
        o.pad_s = 0.0;
        const auto r = process(o, x, dt);
        ASSERT_EQ(r.status, VELA_OK) << r.msg;
        // The sine and cosine parts over whole periods in the middle of
        // the record, far from the ends' transients: half the amplitude,
        // and no phase.
        double s = 0.0, c = 0.0;
        for (std::size_t i = 8000; i < 12000; ++i) {
            const double w = 2.0 * pi * fc * static_cast<double>(i) * dt;
            s += r.acc[i] * std::sin(w);
            c += r.acc[i] * std::cos(w);
        }
        EXPECT_NEAR(2.0 * s / 4000.0, 0.5, 1e-6) << kind;
        EXPECT_NEAR(2.0 * c / 4000.0, 0.0, 1e-6) << kind;
    }
}

TEST(Process, BaselineRemovesAnExactParabolaAndReportsIt) {
    // d = c2 t^2 has the constant acceleration 2 c2: linear between
    // samples, so the integration is exact and nothing is left.
    const std::vector<double> x(4000, 2.0 * 0.35);
    auto o = defaults();
    o.baseline = 1;
    const auto r = process(o, x, 0.01);
    ASSERT_EQ(r.status, VELA_OK) << r.msg;
    EXPECT_LE(peak(r.acc), 1e-10);
    EXPECT_NEAR(r.rep.baseline_coefs[0], 0.35, 1e-12);
    for (int k = 1; k < VELA_BASELINE_TERMS; ++k) EXPECT_NEAR(r.rep.baseline_coefs[k], 0.0, 1e-12) << k;
}

TEST(Process, BaselineRestoresARecordUnderAPolynomialDrift) {
    const double dt = 0.01;
    const std::size_t n = 5000;
    auto o = defaults();
    o.baseline = 1;
    o.hp_hz = 0.3;
    const auto clean = process(o, noise(n, 3, 30.0), dt).acc;
    const double c[VELA_BASELINE_TERMS] = {0.5, -0.04, 2e-3, -4e-5, 3e-7};
    std::vector<double> x = clean;
    double dmax = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * dt;
        double a = 0.0;
        for (int k = 0; k < VELA_BASELINE_TERMS; ++k) a += (k + 2) * (k + 1) * c[k] * std::pow(t, k);
        x[i] += a;
        dmax = std::max(dmax, std::fabs(a));
    }
    auto b = defaults();
    b.baseline = 1;
    const auto r = process(b, x, dt);
    ASSERT_EQ(r.status, VELA_OK) << r.msg;
    double err = 0.0;
    for (std::size_t i = 0; i < n; ++i) err = std::max(err, std::fabs(r.acc[i] - clean[i]));
    // What is left is the drift's O(dt^2) that the linear-between-samples
    // integration does not see.
    EXPECT_LE(err, 1e-4 * dmax);
    for (int k = 0; k < VELA_BASELINE_TERMS; ++k) EXPECT_NEAR(r.rep.baseline_coefs[k], c[k], 1e-3 * std::fabs(c[k]));
}

TEST(Process, RealRecordDisplacementEndsNearZero) {
    vprep::parsed p = vprep::parse_file(VELA_SHARED_DATA "/original/RSN8883_14383980_13849360.AT2");
    if (!p.rec) GTEST_SKIP() << "shared records absent";
    std::vector<double> x;
    for (std::size_t i = 0; i < p.rec->samples.size(); ++i)
        x.push_back(p.rec->samples[i].value * 980.665 + 0.3 + 0.01 * static_cast<double>(i) * p.rec->dt);
    EXPECT_GT(std::fabs(displacement(x, p.rec->dt).back()), 100.0);
    auto o = defaults();
    o.detrend = VELA_DETREND_LINEAR;
    o.taper = 0.05;
    o.hp_hz = 0.1;
    o.lp_hz = 25.0;
    o.baseline = 1;
    const auto r = process(o, x, p.rec->dt);
    ASSERT_EQ(r.status, VELA_OK) << r.msg;
    const auto d = displacement(r.acc, p.rec->dt);
    EXPECT_LE(std::fabs(d.back()), 0.01 * peak(d));
    EXPECT_DOUBLE_EQ(r.rep.luf_hz, 0.125);
    EXPECT_EQ(vela_process_max_period(&r.rep), 8.0);
}

TEST(Process, OutputMayBeTheInputAndTheBitsRepeat) {
    auto x = noise(3000, 4);
    auto o = defaults();
    o.detrend = VELA_DETREND_LINEAR;
    o.taper = 0.1;
    o.hp_hz = 0.2;
    o.lp_hz = 20.0;
    o.baseline = 1;
    const auto r = process(o, x, 0.01);
    vela_process_report rep;
    ASSERT_EQ(vela_process(&o, x.data(), 3000, 0.01, x.data(), &rep, nullptr, 0), VELA_OK);
    for (std::size_t i = 0; i < x.size(); ++i) expect_bits(x[i], r.acc[i], "in place");
}

// ---- statuses -------------------------------------------------------------------

TEST(Process, BadArgumentsAreRefusedWithTheirNameAndNothingWritten) {
    struct bad_case {
        const char* what;
        void (*edit)(vela_process_options&);
        int32_t nn;
        const char* message;
    };
    const bad_case cases[] = {
        {"detrend 3", [](vela_process_options& o) { o.detrend = 3; }, 100, "detrend"},
        {"taper 0.6", [](vela_process_options& o) { o.taper = 0.6; }, 100, "taper"},
        {"taper NaN", [](vela_process_options& o) { o.taper = NAN; }, 100, "taper"},
        {"pad -2", [](vela_process_options& o) { o.pad_s = -2.0; }, 100, "pad"},
        {"high-pass at Nyquist", [](vela_process_options& o) { o.hp_hz = 50.0; }, 100, "Nyquist"},
        {"low-pass infinite", [](vela_process_options& o) { o.lp_hz = INFINITY; }, 100, "lowpass"},
        {"order 0", [](vela_process_options& o) { o.hp_hz = 1.0, o.hp_order = 0; }, 100, "order"},
        {"order 33", [](vela_process_options& o) { o.lp_hz = 1.0, o.lp_order = 33; }, 100, "order"},
        {"corners crossed", [](vela_process_options& o) { o.hp_hz = 5.0, o.lp_hz = 2.0; }, 100, "below the low-pass"},
        {"luf factor 0", [](vela_process_options& o) { o.luf_factor = 0.0; }, 100, "usable"},
        {"baseline of 4 samples", [](vela_process_options& o) { o.baseline = 1; }, 4, "at least 5"},
        {"no sample", [](vela_process_options&) {}, 0, "no sample"},
        {"pads beyond int32", [](vela_process_options& o) { o.hp_hz = 1e-9; }, 100, "longer than"},
    };
    for (const auto& c : cases) {
        auto o = defaults();
        c.edit(o);
        std::vector<double> x(static_cast<std::size_t>(std::max(c.nn, 1)), 1.0), out(x.size(), -7.0);
        vela_process_report rep{};
        rep.nout = -9;
        char msg[256] = "";
        EXPECT_EQ(vela_process(&o, x.data(), c.nn, 0.01, out.data(), &rep, msg, sizeof msg), VELA_EINVAL) << c.what;
        EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << c.what << ": " << msg;
        EXPECT_EQ(rep.nout, -9) << c.what;
        EXPECT_EQ(out[0], -7.0) << c.what;
    }
    auto o = defaults();
    std::vector<double> x(10, 1.0), out(10, -7.0);
    x[6] = NAN;
    vela_process_report rep{};
    char msg[256] = "";
    EXPECT_EQ(vela_process(&o, x.data(), 10, 0.01, out.data(), &rep, msg, sizeof msg), VELA_ENONFINITE);
    EXPECT_NE(std::string(msg).find('6'), std::string::npos) << msg;
    EXPECT_EQ(out[0], -7.0);
    EXPECT_EQ(vela_process(&o, x.data(), 10, 0.0, out.data(), &rep, msg, sizeof msg), VELA_EINVAL);
    // Finite samples whose processing overflows: near the largest double
    // the low-pass's overshoot goes past it.
    std::vector<double> big(400, 0.0);
    for (std::size_t i = 200; i < 400; ++i) big[i] = 1.7e308;
    o.lp_hz = 10.0;
    std::vector<double> out2(400, -7.0);
    EXPECT_EQ(vela_process(&o, big.data(), 400, 0.01, out2.data(), &rep, msg, sizeof msg), VELA_ENONFINITE);
    EXPECT_NE(std::string(msg).find("not finite at sample"), std::string::npos) << msg;
    EXPECT_EQ(out2[0], -7.0);
    EXPECT_EQ(vela_butterworth(VELA_LOWPASS, 4, 60.0, 0.01, out.data(), msg, sizeof msg), VELA_EINVAL);
    EXPECT_EQ(vela_butterworth(7, 4, 1.0, 0.01, out.data(), msg, sizeof msg), VELA_EINVAL);
}

// ---- vela process, run as a user runs it ----------------------------------------

const std::string vela_exe = VELA_EXE;

vtest::run_result vela(const std::vector<std::string>& args, const std::string& input = "",
                       const vtest::run_options& opt = {}) {
    return vtest::run(vela_exe, args, input, opt);
}

std::string shortest_text(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g\n", v);
    return b;
}

// A record of n values, one a line, in cm/s^2 at 100 sps.
std::string plain_record(std::size_t n = 2000, unsigned seed = 9) {
    std::string s;
    for (const double v : noise(n, seed, 20.0)) s += shortest_text(v);
    return s;
}

const std::vector<std::string> plain_args = {"--dt", "0.01", "--input-units", "cm/s2"};

TEST(VelaProcess, WritesTheRecordAndEveryParameterInItsHeader) {
    const auto r = vela({"process", "--dt", "0.5", "--input-units", "cm/s2", "--detrend", "mean", "-"},
                        "1\n2\n3\n4\n5\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "# vela processed record\n"
              "# source: standard input\n"
              "# source_format: plain\n"
              "# units: cm/s^2\n"
              "# dt_s: 0.5\n"
              "# samples: 5\n"
              "# detrend: mean\n"
              "# mean: 3\n"
              "# slope: 0\n"
              "# taper: 0\n"
              "# taper_samples: 0\n"
              "# npad: 0\n"
              "# keep_pads: no\n"
              "# hp_hz: 0\n"
              "# hp_order: 0\n"
              "# lp_hz: 0\n"
              "# lp_order: 0\n"
              "# npass: 0\n"
              "# nroll: 0\n"
              "# baseline: no\n"
              "# baseline_c2_c6: 0 0 0 0 0\n"
              "# luf_factor: 1.25\n"
              "# luf_hz: 0\n"
              "-2\n-1\n0\n1\n2\n");
}

TEST(VelaProcess, ProcessedRecordReadsBackToTheSameSpectraAsProcessingInOnePass) {
    vtest::scratch_dir d("process");
    ASSERT_TRUE(vtest::write_file(d / "x.txt", plain_record()));
    const std::vector<std::string> steps = {"--detrend", "linear", "--taper", "0.05", "--highpass", "0.2",
                                            "--lowpass",  "20",     "--order", "3",    "--baseline"};
    const auto p = vela(concat(concat({"process"}, plain_args), concat(steps, {"-o", d.path(), d / "x.txt"})));
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "");
    ASSERT_TRUE(exists(d / "x.txt.vela"));
    const std::vector<std::string> periods = {"-p", "0.05,0.5,1,4,10", "-u", "cm/s2"};
    const auto back = vela(concat({"spectrum", d / "x.txt.vela"}, periods));
    const auto once = vela(concat(concat(concat({"spectrum"}, plain_args), steps), concat(periods, {d / "x.txt"})));
    ASSERT_EQ(back.status, 0) << back.err;
    ASSERT_EQ(once.status, 0) << once.err;
    const csv a = parse_csv(back.out), b = parse_csv(once.out);
    ASSERT_EQ(a.rows.size(), 5u);
    ASSERT_EQ(b.rows.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        for (const char* c : {"sd_cm", "sv_cm_s", "sa_cm_s2", "psv_cm_s", "psa_cm_s2", "t_sd_s"})
            expect_bits(a.at(i, c), b.at(i, c), std::string(c) + " row " + std::to_string(i));
    // The one-pass run names its parameters in the flatfile columns.
    EXPECT_EQ(b.rows[0][b.col("hp_hz")], "0.2");
    EXPECT_EQ(b.rows[0][b.col("lp_hz")], "20");
    EXPECT_EQ(b.rows[0][b.col("order")], "3");
    EXPECT_EQ(b.rows[0][b.col("npass")], "2");
    EXPECT_EQ(b.rows[0][b.col("nroll")], "1.5");
    EXPECT_EQ(b.rows[0][b.col("luf_hz")], "0.25");
    const auto info = vela({"info", d / "x.txt.vela"});
    ASSERT_EQ(info.status, 0) << info.err;
    const csv t = parse_csv(info.out);
    EXPECT_EQ(t.rows[0][t.col("format")], "vela");
    EXPECT_EQ(t.rows[0][t.col("samples")], "2000");
}

TEST(VelaProcess, MaskLeavesThePeriodsAboveTheUsableBandEmpty) {
    vtest::scratch_dir d("mask");
    ASSERT_TRUE(vtest::write_file(d / "x.txt", plain_record()));
    const auto r = vela(concat(concat({"spectrum"}, plain_args),
                               {"--highpass", "0.2", "--mask-unusable", "-p", "1,3.9,4,4.1,8", d / "x.txt"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const csv t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), 5u);
    // 1 / (1.25 x 0.2 Hz) = 4 s is still usable.
    for (std::size_t i = 0; i < 5; ++i) {
        const bool above = i >= 3;
        EXPECT_EQ(t.rows[i][t.col("psa_g")].empty(), above) << i;
        EXPECT_EQ(t.rows[i][t.col("masked")], above ? "period above 1/luf_hz" : "") << i;
    }
}

TEST(VelaProcess, RotdProcessesBothComponentsAsVelaProcessDoes) {
    vtest::scratch_dir d("rotd");
    ASSERT_TRUE(vtest::write_file(d / "h1.txt", plain_record(2000, 11)));
    ASSERT_TRUE(vtest::write_file(d / "h2.txt", plain_record(2000, 12)));
    const std::vector<std::string> steps = {"--detrend", "linear", "--highpass", "0.25", "--lowpass", "20",
                                            "--baseline"};
    const auto p = vela(concat(concat({"process"}, plain_args),
                               concat(steps, {"-o", d.path(), d / "h1.txt", d / "h2.txt"})));
    ASSERT_EQ(p.status, 0) << p.err;
    const std::vector<std::string> periods = {"-p", "0.1,1,3.2,4,6"};
    const auto back = vela(concat({"rotd", d / "h1.txt.vela", d / "h2.txt.vela"}, periods));
    const auto once = vela(concat(concat(concat({"rotd"}, plain_args), steps),
                                  concat(periods, {"--mask-unusable", d / "h1.txt", d / "h2.txt"})));
    ASSERT_EQ(back.status, 0) << back.err;
    ASSERT_EQ(once.status, 0) << once.err;
    const csv a = parse_csv(back.out), b = parse_csv(once.out);
    ASSERT_EQ(a.rows.size(), 5u);
    ASSERT_EQ(b.rows.size(), 5u);
    // 1 / (1.25 x 0.25 Hz) = 3.2 s: the two longer periods are masked.
    for (std::size_t i = 0; i < 5; ++i) {
        const bool masked = i >= 3;
        EXPECT_EQ(b.rows[i][b.col("masked")], masked ? "period above 1/luf_hz" : "") << i;
        EXPECT_EQ(b.rows[i][b.col("rotd50_psa_g")].empty(), masked) << i;
        if (!masked)
            for (const char* c : {"rotd50_sd_cm", "rotd100_sd_cm", "rotd50_psa_g", "rotd100_psa_g"})
                expect_bits(b.at(i, c), a.at(i, c), std::string(c) + " row " + std::to_string(i));
        for (const char* c : {"hp_hz_h1", "hp_hz_h2"}) EXPECT_EQ(b.rows[i][b.col(c)], "0.25") << c;
        for (const char* c : {"luf_hz_h1", "luf_hz_h2"}) EXPECT_EQ(b.rows[i][b.col(c)], "0.3125") << c;
    }
}

TEST(VelaProcess, FlatfileRowsCarryTheProcessingColumns) {
    vtest::scratch_dir d("flatfile");
    ASSERT_TRUE(vtest::write_file(d / "h1.txt", plain_record(2000, 13)));
    ASSERT_TRUE(vtest::write_file(d / "h2.txt", plain_record(2000, 14)));
    ASSERT_TRUE(vtest::write_file(d / "pairs.txt", d / "h1.txt" + " " + d / "h2.txt" + "\n"));
    const std::vector<std::string> steps = {"--highpass", "0.25", "--lowpass", "20", "--order", "3", "--mask-unusable"};
    const auto one = vela(concat(concat({"flatfile", "-p", "1,4"}, plain_args), concat(steps, {d / "h1.txt"})));
    ASSERT_EQ(one.status, 0) << one.err;
    const csv a = parse_csv(one.out);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0][a.col("hp_hz")], "0.25");
    EXPECT_EQ(a.rows[0][a.col("lp_hz")], "20");
    EXPECT_EQ(a.rows[0][a.col("order")], "3");
    EXPECT_EQ(a.rows[0][a.col("npass")], "2");
    EXPECT_EQ(a.rows[0][a.col("nroll")], "1.5");
    EXPECT_EQ(a.rows[0][a.col("luf_hz")], "0.3125");
    EXPECT_NE(a.rows[0][a.col("psa_g_T1.000")], "");
    EXPECT_EQ(a.rows[0][a.col("psa_g_T4.000")], "");
    EXPECT_EQ(a.rows[0][a.col("masked")], "periods above 3.2 s");
    // The same PSA as vela spectrum with the same processing.
    const auto sp = vela(concat(concat({"spectrum", "-p", "1"}, plain_args), concat(steps, {d / "h1.txt"})));
    ASSERT_EQ(sp.status, 0) << sp.err;
    expect_bits(a.at(0, "psa_g_T1.000"), parse_csv(sp.out).at(0, "psa_g"), "flatfile against spectrum");

    const auto two = vela(concat(concat({"flatfile", "-p", "1", "--pairs", d / "pairs.txt"}, plain_args), steps));
    ASSERT_EQ(two.status, 0) << two.err;
    const csv b = parse_csv(two.out);
    ASSERT_EQ(b.rows.size(), 1u);
    for (const char* c : {"h1_hp_hz", "h2_hp_hz"}) EXPECT_EQ(b.rows[0][b.col(c)], "0.25") << c;
    for (const char* c : {"h1_luf_hz", "h2_luf_hz"}) EXPECT_EQ(b.rows[0][b.col(c)], "0.3125") << c;
}

struct command_case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // must appear on stderr
};

TEST(VelaProcess, BadInputGivesItsStatusAMessageAndNothingOnStandardOutput) {
    const std::string rec = plain_record(200);
    const command_case cases[] = {
        {"corner not a number", {"process", "--highpass", "abc", "-"}, rec, 2, "--highpass: 'abc'"},
        {"unknown trend", {"process", "--detrend", "cubic", "-"}, rec, 2, "--detrend: 'cubic'"},
        {"order 40", {"process", "--highpass", "1", "--order", "40", "-"}, rec, 2, "from 1 to 32"},
        {"taper above a half", {"process", "--taper", "0.7", "-"}, rec, 2, "above 0.5"},
        {"crossed corners", {"process", "--highpass", "5", "--lowpass", "1", "-"}, rec, 2, "not below --lowpass"},
        {"mask without high-pass", {"process", "--mask-unusable", "-"}, rec, 2, "needs --highpass"},
        {"two records to standard output", {"process", "a", "b"}, "", 2, "need --output DIR"},
        {"corner above Nyquist",
         concat(concat({"process"}, plain_args), {"--highpass", "60", "-"}),
         rec,
         1,
         "vela: standard input: highpass 60 Hz is not below the Nyquist frequency 50 Hz\n"},
        {"baseline of a short record",
         concat(concat({"process"}, plain_args), {"--baseline", "-"}),
         "1\n2\n",
         1,
         "at least 5 samples"},
        {"vela record cut short",
         {"process", "-"},
         "# vela processed record\n# units: cm/s^2\n# dt_s: 0.01\n# samples: 3\n1\n2\n",
         1,
         "standard input: line 4: the header gives 3 samples, the file holds 2"},
        {"corner from a header that states none",
         concat(concat({"process"}, plain_args), {"--highpass", "header", "-"}),
         rec,
         1,
         "standard input: the header states no high-pass corner: give --highpass HZ"},
        // A count of "-0" read as 0 once gave a record of no samples.
        {"vela record of no samples",
         {"process", "-"},
         "# vela processed record\n# units: cm/s^2\n# dt_s: 0.01\n# samples: -0\n",
         1,
         "standard input: line 4: the sample count '-0' is not a whole number above 0"},
    };
    for (const auto& c : cases) {
        const auto r = vela(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
    }
    vtest::run_options full;
    full.stdout_path = "/dev/full";
    EXPECT_EQ(vela(concat(concat({"process"}, plain_args), {"-"}), rec, full).status, 3);
}

// ESM states its filter's corners (LOW_CUT 0.1 Hz, HIGH_CUT 30 Hz): "header"
// takes them, to the bits of the same corners given by hand.
TEST(VelaProcess, CornersFromTheHeaderAreTheHeadersOwn) {
    const std::string esm = VELA_SHARED_DATA "/formats/esm/HI.ARS1..HNE.D.20190728.160908.C.ACC.ASC";
    std::string text;
    if (!vtest::read_file(esm, text)) GTEST_SKIP() << "shared records absent";
    const auto given = vela({"flatfile", "-p", "0.5,2", "--highpass", "0.1", "--lowpass", "30", esm});
    const auto header = vela({"flatfile", "-p", "0.5,2", "--highpass", "header", "--lowpass", "header", esm});
    ASSERT_EQ(given.status, 0) << given.err;
    ASSERT_EQ(header.status, 0) << header.err;
    EXPECT_EQ(header.out, given.out);
    EXPECT_EQ(parse_csv(header.out).rows[0][parse_csv(header.out).col("hp_hz")], "0.1");
}

TEST(VelaProcess, OneBadRecordInABatchCostsOnlyItself) {
    vtest::scratch_dir d("batch");
    ASSERT_TRUE(vtest::write_file(d / "good.txt", plain_record(500)));
    ASSERT_TRUE(vtest::write_file(d / "bad.txt", "1\n2\nx\n"));
    vtest::scratch_dir out("batch_out");
    const auto r = vela(concat(concat({"process"}, plain_args),
                               {"--highpass", "0.5", "-o", out.path(), d / "bad.txt", d / "good.txt"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt: line 3"), std::string::npos) << r.err;
    EXPECT_EQ(vtest::list_dir(out.path()), std::vector<std::string>{"good.txt.vela"});
}

}  // namespace
