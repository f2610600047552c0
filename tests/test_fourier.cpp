// Fourier amplitude spectra (fourier.h) against their definitions: a direct
// O(n^2) DFT on short records, Parseval's sum, a delta (flat FAS = dt), a
// sine (its peak at its frequency), the smoothing of a constant, the
// window's symmetry in log f, the smoothing over all bins by a plain loop
// (the same bits as the binary-searched window), the EAS of a rotated pair;
// and vela fourier run as a user runs it (bytes, stderr, status).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "input/records.h"
#include "run_program.h"
#include "spawn_helper.h"
#include "vela/fourier.h"
#include "vela_csv.h"

namespace {

using namespace vcsv;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A record with no structure to hide a fault: a few decaying sines and a
// drift, the samples in cm/s^2.
std::vector<double> record(int n, double dt, double seed) {
    std::vector<double> a(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i * dt;
        a[static_cast<std::size_t>(i)] = 90.0 * std::sin(7.1 * t + seed) * std::exp(-0.3 * t) +
                                         35.0 * std::cos(31.0 * t * seed) + 4.0 * t + seed;
    }
    return a;
}

std::vector<double> fas(const std::vector<double>& a, double dt, int32_t rule = VELA_NFFT_POW2, int demean = 0,
                        double taper = 0.0) {
    int32_t nb = 0;
    char msg[200];
    EXPECT_EQ(vela_fas(a.data(), static_cast<int32_t>(a.size()), dt, rule, demean, taper, nullptr, 0, &nb, msg,
                       sizeof msg),
              VELA_OK)
        << msg;
    std::vector<double> f(static_cast<std::size_t>(nb));
    EXPECT_EQ(vela_fas(a.data(), static_cast<int32_t>(a.size()), dt, rule, demean, taper, f.data(), nb, &nb, msg,
                       sizeof msg),
              VELA_OK)
        << msg;
    return f;
}

// The definition, evaluated directly: preparation, padding, the sum.
std::vector<double> direct_fas(std::vector<double> a, double dt, int32_t nfft, bool demean, double taper) {
    const int n = static_cast<int>(a.size());
    if (demean) {
        double s = 0.0;
        for (const double v : a) s += v;
        for (double& v : a) v -= s / n;
    }
    const int h = static_cast<int>(std::floor(taper * n / 2.0));
    for (int i = 0; i < h; ++i) {
        const double w = 0.5 * (1.0 - std::cos(VELA_PI * i / h));
        a[static_cast<std::size_t>(i)] *= w;
        a[static_cast<std::size_t>(n - 1 - i)] *= w;
    }
    std::vector<double> out;
    for (int k = 0; k <= nfft / 2; ++k) {
        long double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            const long double ang = -2.0L * 3.14159265358979323846264338327950288L * i * k / nfft;
            re += a[static_cast<std::size_t>(i)] * std::cos(ang);
            im += a[static_cast<std::size_t>(i)] * std::sin(ang);
        }
        out.push_back(dt * static_cast<double>(std::sqrt(re * re + im * im)));
    }
    return out;
}

TEST(Fourier, TheTransformIsTheDirectSumOnShortRecords) {
    struct shape {
        int n;
        int32_t rule;
        bool demean;
        double taper;
    };
    // Lengths that are powers of two, odd, prime and 1; the preparation
    // options on and off.
    const shape shapes[] = {{1, VELA_NFFT_POW2, false, 0.0}, {2, VELA_NFFT_N, false, 0.0},
                            {3, VELA_NFFT_POW2, false, 0.0}, {7, VELA_NFFT_N, true, 0.0},
                            {16, VELA_NFFT_POW2, false, 0.5}, {33, VELA_NFFT_POW2, true, 0.1},
                            {97, VELA_NFFT_N, true, 1.0},  {100, VELA_NFFT_N, false, 0.05},
                            {250, VELA_NFFT_POW2, true, 0.2}};
    for (const auto& s : shapes) {
        const double dt = 0.01;
        const auto a = record(s.n, dt, 0.7);
        const int32_t nfft = vela_fourier_nfft(s.n, s.rule);
        const auto got = fas(a, dt, s.rule, s.demean ? 1 : 0, s.taper);
        const auto want = direct_fas(a, dt, nfft, s.demean, s.taper);
        ASSERT_EQ(got.size(), want.size()) << "n " << s.n;
        const double peak = *std::max_element(want.begin(), want.end());
        // The transform's rounding: a few units of 1e-16 of the peak per
        // level of the FFT.
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], want[k], 1e-13 * peak) << "n " << s.n << " bin " << k;
    }
}

TEST(Fourier, NfftFollowsItsRule) {
    EXPECT_EQ(vela_fourier_nfft(16396, VELA_NFFT_POW2), 32768);
    EXPECT_EQ(vela_fourier_nfft(32768, VELA_NFFT_POW2), 32768);
    EXPECT_EQ(vela_fourier_nfft(1, VELA_NFFT_POW2), 1);
    EXPECT_EQ(vela_fourier_nfft(16396, VELA_NFFT_N), 16396);
    EXPECT_EQ(vela_fourier_nfft(0, VELA_NFFT_POW2), 0);
    EXPECT_EQ(vela_fourier_nfft(INT32_MAX, VELA_NFFT_POW2), 0);
    EXPECT_EQ(vela_fourier_nfft(5, 7), 0);
}

// sum |X_k|^2 over all nfft bins = nfft sum a_i^2; the one-sided bins
// count twice except 0 and (for even nfft) nfft/2.
TEST(Fourier, ParsevalHolds) {
    for (const int n : {1000, 1023, 4096}) {
        for (const int32_t rule : {VELA_NFFT_POW2, VELA_NFFT_N}) {
            const double dt = 0.005;
            const auto a = record(n, dt, 1.3);
            const auto f = fas(a, dt, rule);
            const int32_t nfft = vela_fourier_nfft(n, rule);
            long double lhs = 0, rhs = 0;
            for (std::size_t k = 0; k < f.size(); ++k) {
                const bool once = k == 0 || (nfft % 2 == 0 && static_cast<int32_t>(k) == nfft / 2);
                lhs += (once ? 1 : 2) * (static_cast<long double>(f[k]) / dt) * (f[k] / dt);
            }
            for (const double v : a) rhs += static_cast<long double>(v) * v;
            EXPECT_NEAR(static_cast<double>(lhs / (rhs * nfft)), 1.0, 1e-12) << n << " rule " << rule;
        }
    }
}

// A unit sample at the start: every bin of the DFT is 1, so FAS = dt at
// every frequency, raw and smoothed.
TEST(Fourier, ADeltaHasAFlatSpectrumOfDt) {
    const double dt = 0.01;
    std::vector<double> a(3000, 0.0);
    a[0] = 1.0;
    for (const double v : fas(a, dt)) expect_bits(v, dt, "raw FAS of a delta");
    std::vector<double> freqs(VELA_NFREQ_NGA_WEST2_EAS);
    int32_t nf = 0;
    ASSERT_EQ(vela_frequency_set("nga-west2-eas", freqs.data(), VELA_NFREQ_NGA_WEST2_EAS, &nf), VELA_OK);
    std::vector<double> out(freqs.size());
    std::vector<int32_t> flags(freqs.size());
    vela_fourier_request req{};
    req.a1 = a.data();
    req.n1 = static_cast<int32_t>(a.size());
    req.dt = dt;
    req.freqs = freqs.data();
    req.nfreq = nf;
    req.bandwidth = VELA_KO_BANDWIDTH;
    req.cutoff = VELA_KO_CUTOFF;
    req.min_bins = 1;
    vela_fourier_result res{};
    res.values[VELA_FOURIER_FAS1] = out.data();
    res.flags = flags.data();
    char msg[200];
    ASSERT_EQ(vela_fourier(&req, &res, msg, sizeof msg), VELA_OK) << msg;
    EXPECT_EQ(res.nfft, 4096);
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        if (freqs[i] > 50.0) {
            EXPECT_TRUE(std::isnan(out[i]) && flags[i] == VELA_FOURIER_ABOVE_NYQUIST) << freqs[i];
            continue;
        }
        // Below about 0.4 Hz a window can fall between two bins of 0.024 Hz.
        if (flags[i] == VELA_FOURIER_FEW_BINS) {
            EXPECT_TRUE(std::isnan(out[i]) && freqs[i] < 0.4) << freqs[i];
            continue;
        }
        // A weighted mean of equal values: dt up to the rounding of the sums.
        EXPECT_NEAR(out[i], dt, 1e-15) << freqs[i] << " Hz";
        EXPECT_EQ(flags[i], 0);
    }
    EXPECT_EQ(res.above_nyquist, std::count_if(freqs.begin(), freqs.end(), [](double v) { return v > 50.0; }));
}

// A sine on a bin: its FAS peaks there, at dt n / 2 times its amplitude;
// smoothed, it peaks at the nearest centre frequency.
TEST(Fourier, ASinePeaksAtItsFrequency) {
    const double dt = 0.01;
    const int n = 4096;
    for (const int bin : {40, 205, 1000}) {
        const double f0 = bin / (n * dt);
        std::vector<double> a(n);
        for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = 3.0 * std::sin(2.0 * VELA_PI * bin * i / n);
        const auto f = fas(a, dt);
        const auto peak = std::max_element(f.begin(), f.end()) - f.begin();
        EXPECT_EQ(peak, bin);
        EXPECT_NEAR(f[static_cast<std::size_t>(bin)], 3.0 * dt * n / 2.0, 1e-9);
        std::vector<double> centres = {f0 / 1.2, f0 / 1.05, f0, f0 * 1.05, f0 * 1.2}, out(centres.size());
        char msg[200];
        ASSERT_EQ(vela_ko_smooth(f.data(), static_cast<int32_t>(f.size()), 1.0 / (n * dt), centres.data(),
                                 static_cast<int32_t>(centres.size()), VELA_KO_BANDWIDTH, VELA_KO_CUTOFF, 1, 0.0,
                                 out.data(), nullptr, nullptr, msg, sizeof msg),
                  VELA_OK)
            << msg;
        EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), 2) << f0 << " Hz";
    }
}

// The smoothing of a constant spectrum is that constant, for any window.
TEST(Fourier, SmoothingAConstantReturnsIt) {
    const std::vector<double> amp(20001, 2.5);
    struct window {
        double b, c;
    };
    const window windows[] = {{188.5, 3.0}, {188.5, 2.5}, {40.0, 3.0}, {20.0, VELA_KO_NO_CUTOFF}};
    const std::vector<double> centres = {0.3, 1.0, 3.3, 17.0, 49.0};
    for (const auto& w : windows) {
        std::vector<double> out(centres.size());
        std::vector<int32_t> bins(centres.size());
        char msg[200];
        ASSERT_EQ(vela_ko_smooth(amp.data(), static_cast<int32_t>(amp.size()), 0.0025, centres.data(),
                                 static_cast<int32_t>(centres.size()), w.b, w.c, 3, 0.0, out.data(), bins.data(),
                                 nullptr, msg, sizeof msg),
                  VELA_OK)
            << msg;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The rounding of sums of up to 20000 weights.
            EXPECT_NEAR(out[i], 2.5, 2.5 * 1e-13) << "b " << w.b << " c " << w.c << " fc " << centres[i];
            EXPECT_GE(bins[i], 3);
        }
    }
}

// W depends on f / fc through |log10|: the same at fc r and fc / r (up to
// the rounding of log10), 1 at fc, zero at the first node x = pi.
TEST(Fourier, TheWindowIsSymmetricInLogFrequency) {
    for (const double b : {188.5, 40.0, 10.0})
        for (const double fc : {0.1, 1.0, 7.3, 100.0}) {
            EXPECT_EQ(vela_ko_weight(fc, fc, b), 1.0);
            for (const double r : {1.0001, 1.003, 1.01, 1.2, 3.0}) {
                const double up = vela_ko_weight(fc * r, fc, b), down = vela_ko_weight(fc / r, fc, b);
                EXPECT_NEAR(up, down, 1e-12) << "b " << b << " fc " << fc << " r " << r;
                EXPECT_LE(up, 1.0);
                EXPECT_GE(up, 0.0);
            }
            EXPECT_NEAR(vela_ko_weight(fc * std::pow(10.0, VELA_PI / b), fc, b), 0.0, 1e-20);
        }
}

// The plain loop over every bin k >= 1 with the window's test, the sums in
// increasing k: the binary search must find exactly those bins, so the
// same bits.
// The count is of the window's bins, or with no cut-off of the main lobe.
double plain_smooth(const std::vector<double>& s, double df, double fc, double b, double c, int& count) {
    double ws = 0.0, sum = 0.0;
    count = 0;
    for (std::size_t k = 1; k < s.size(); ++k) {
        const double f = static_cast<double>(k) * df;
        if (c == VELA_KO_NO_CUTOFF)
            count += std::fabs(b * (std::log10(f) - std::log10(fc))) < VELA_PI ? 1 : 0;
        else if (!(std::fabs(std::log10(f) - std::log10(fc)) <= c / b))
            continue;
        else
            ++count;
        const double w = vela_ko_weight(f, fc, b);
        ws += w;
        sum += w * s[k];
    }
    return sum / ws;
}

TEST(Fourier, TheWindowedSumIsThePlainSumOverAllBins) {
    const double dt = 0.005;
    const auto f = fas(record(3000, dt, 2.1), dt);
    const double df = 1.0 / (4096 * dt);
    std::vector<double> centres;
    for (double fc = 0.4; fc < 100.0; fc *= 1.07) centres.push_back(fc);
    centres.push_back(100.0);
    for (const double c : {VELA_KO_CUTOFF, 2.5, VELA_KO_NO_CUTOFF}) {
        std::vector<double> out(centres.size());
        std::vector<int32_t> bins(centres.size());
        char msg[200];
        ASSERT_EQ(vela_ko_smooth(f.data(), static_cast<int32_t>(f.size()), df, centres.data(),
                                 static_cast<int32_t>(centres.size()), VELA_KO_BANDWIDTH, c, 1, 0.0, out.data(),
                                 bins.data(), nullptr, msg, sizeof msg),
                  VELA_OK);
        int empty = 0;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            int count = 0;
            const double want = plain_smooth(f, df, centres[i], VELA_KO_BANDWIDTH, c, count);
            const std::string what = "fc " + std::to_string(centres[i]) + " c " + std::to_string(c);
            EXPECT_EQ(bins[i], count) << what;
            if (count == 0) {
                // An empty window (min_bins 1) is NaN, not the loop's 0 / 0.
                EXPECT_TRUE(std::isnan(out[i])) << what;
                ++empty;
                continue;
            }
            expect_bits(out[i], want, what);
        }
        EXPECT_LE(empty, 3);
    }
}

struct pair_out {
    std::vector<double> v[VELA_FOURIER_NQUANTITIES];
    std::vector<int32_t> bins, flags;
    vela_fourier_result res{};
    int32_t status = -1;
};

pair_out fourier(const std::vector<double>& a1, const std::vector<double>* a2, double dt,
                 const std::vector<double>& freqs, int32_t min_bins = 1) {
    pair_out o;
    vela_fourier_request req{};
    req.a1 = a1.data();
    req.n1 = static_cast<int32_t>(a1.size());
    if (a2 != nullptr) {
        req.a2 = a2->data();
        req.n2 = static_cast<int32_t>(a2->size());
    }
    req.dt = dt;
    req.freqs = freqs.data();
    req.nfreq = static_cast<int32_t>(freqs.size());
    req.bandwidth = VELA_KO_BANDWIDTH;
    req.cutoff = VELA_KO_CUTOFF;
    req.min_bins = min_bins;
    for (int q = 0; q < (a2 != nullptr ? VELA_FOURIER_NQUANTITIES : 1); ++q) {
        o.v[q].assign(freqs.size(), -1.0);
        o.res.values[q] = o.v[q].data();
    }
    o.bins.resize(freqs.size());
    o.flags.resize(freqs.size());
    o.res.bins = o.bins.data();
    o.res.flags = o.flags.data();
    char msg[200];
    o.status = vela_fourier(&req, &o.res, msg, sizeof msg);
    EXPECT_EQ(o.status, VELA_OK) << msg;
    return o;
}

std::vector<double> centres() {
    std::vector<double> f;
    for (double fc = 0.5; fc < 45.0; fc *= 1.11) f.push_back(fc);
    return f;
}

// The quadratic mean does not depend on the orientation of the pair (the
// DFT is linear and a rotation keeps |X1|^2 + |X2|^2 at every bin).
TEST(Fourier, TheEasOfARotatedPairIsThatOfThePair) {
    const double dt = 0.01;
    const auto a1 = record(2500, dt, 0.4), a2 = record(2500, dt, 1.9);
    const auto f = centres();
    const auto base = fourier(a1, &a2, dt, f);
    for (const double deg : {17.0, 45.0, 90.0, 133.0}) {
        const double c = std::cos(deg * VELA_PI / 180.0), s = std::sin(deg * VELA_PI / 180.0);
        std::vector<double> r1(a1.size()), r2(a1.size());
        for (std::size_t i = 0; i < a1.size(); ++i) {
            r1[i] = c * a1[i] + s * a2[i];
            r2[i] = -s * a1[i] + c * a2[i];
        }
        const auto rot = fourier(r1, &r2, dt, f);
        for (std::size_t i = 0; i < f.size(); ++i)
            EXPECT_NEAR(rot.v[VELA_FOURIER_EAS][i] / base.v[VELA_FOURIER_EAS][i], 1.0, 1e-12)
                << deg << " deg, " << f[i] << " Hz";
    }
}

// Each quantity is its own definition, bin by bin before smoothing; the
// single-record path and vela_ko_smooth over vela_fas give the same bits.
TEST(Fourier, PairQuantitiesFollowTheirDefinitions) {
    const double dt = 0.01;
    const auto a1 = record(2000, dt, 0.4), a2 = record(2000, dt, 1.9);
    const auto f = centres();
    const auto p = fourier(a1, &a2, dt, f);
    const auto f1 = fas(a1, dt), f2 = fas(a2, dt);
    std::vector<double> eas(f1.size()), gm(f1.size()), am(f1.size());
    for (std::size_t k = 0; k < f1.size(); ++k) {
        eas[k] = std::sqrt((f1[k] * f1[k] + f2[k] * f2[k]) / 2.0);
        gm[k] = std::sqrt(f1[k] * f2[k]);
        am[k] = (f1[k] + f2[k]) / 2.0;
    }
    const std::vector<double>* bins[] = {&f1, &f2, &eas, &gm, &am};
    const double df = 1.0 / (2048 * dt);
    for (int q = 0; q < VELA_FOURIER_NQUANTITIES; ++q) {
        std::vector<double> want(f.size());
        char msg[200];
        ASSERT_EQ(vela_ko_smooth(bins[q]->data(), static_cast<int32_t>(f1.size()), df, f.data(),
                                 static_cast<int32_t>(f.size()), VELA_KO_BANDWIDTH, VELA_KO_CUTOFF, 1, 50.0,
                                 want.data(), nullptr, nullptr, msg, sizeof msg),
                  VELA_OK);
        for (std::size_t i = 0; i < f.size(); ++i)
            expect_bits(p.v[q][i], want[i], std::string(vela_fourier_quantity_name(q, 0)) + " at " + std::to_string(f[i]));
    }
    const auto single = fourier(a1, nullptr, dt, f);
    for (std::size_t i = 0; i < f.size(); ++i) expect_bits(single.v[0][i], p.v[0][i], "single record");
    // Two equal components: every mean is the component (sqrt(x x) = x in
    // binary floating point), to the bit.
    const auto same = fourier(a1, &a1, dt, f);
    for (int q = 0; q < VELA_FOURIER_NQUANTITIES; ++q)
        for (std::size_t i = 0; i < f.size(); ++i) expect_bits(same.v[q][i], p.v[0][i], "equal components");
}

// Empty cells: NaN with a flag, counted; a window of too few bins, a
// frequency above the Nyquist one; the Nyquist frequency itself is a value.
TEST(Fourier, CellsWithoutMeaningAreNanWithAFlag) {
    const double dt = 0.01;  // Nyquist 50 Hz
    const auto a = record(1000, dt, 0.3);  // nfft 1024, df 0.098 Hz: 3 bins need fc >= 4 Hz
    const std::vector<double> f = {0.2, 1.0, 5.0, 50.0, 50.000001, 80.0};
    const auto o = fourier(a, nullptr, dt, f, VELA_KO_MIN_BINS);
    const int32_t want_flags[] = {VELA_FOURIER_FEW_BINS, VELA_FOURIER_FEW_BINS, 0, 0, VELA_FOURIER_ABOVE_NYQUIST,
                                  VELA_FOURIER_ABOVE_NYQUIST};
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(o.flags[i], want_flags[i]) << f[i];
        EXPECT_EQ(std::isnan(o.v[0][i]), want_flags[i] != 0) << f[i];
        if (want_flags[i] == VELA_FOURIER_FEW_BINS) {
            EXPECT_LT(o.bins[i], VELA_KO_MIN_BINS);
        }
    }
    EXPECT_EQ(o.res.above_nyquist, 2);
    EXPECT_EQ(o.res.few_bins, 2);
    EXPECT_EQ(o.res.nfft, 1024);
    expect_bits(o.res.df, 1.0 / (1024 * dt), "df");
}

TEST(Fourier, TheNgaWest2EasSetIsItsDefinition) {
    int32_t n = 0;
    ASSERT_EQ(vela_frequency_set("nga-west2-eas", nullptr, 0, &n), VELA_OK);
    ASSERT_EQ(n, 301);
    std::vector<double> f(301);
    ASSERT_EQ(vela_frequency_set("nga-west2-eas", f.data(), 301, &n), VELA_OK);
    for (int k = -100; k <= 200; ++k) expect_bits(f[static_cast<std::size_t>(k + 100)], std::pow(10.0, k / 100.0), "10^(k/100)");
    EXPECT_EQ(f[100], 1.0);
    EXPECT_EQ(f[200], 10.0);
    EXPECT_EQ(f[300], 100.0);
    EXPECT_TRUE(std::is_sorted(f.begin(), f.end()) && std::adjacent_find(f.begin(), f.end()) == f.end());
    EXPECT_STREQ(vela_frequency_set_name(0), "nga-west2-eas");
    EXPECT_EQ(vela_frequency_set_name(1), nullptr);
    EXPECT_EQ(vela_frequency_set_name(-1), nullptr);
    EXPECT_EQ(vela_frequency_set("NGA-West2-EAS", nullptr, 0, &n), VELA_EINVAL);
    EXPECT_EQ(n, 0);
}

// Every refusal is a status with a message, and nothing is written.
TEST(Fourier, BadArgumentsAreRefusedWithNothingWritten) {
    const std::vector<double> a = record(100, 0.01, 0.5), f = {1.0, 2.0};
    std::vector<double> bad = a;
    bad[37] = nan;
    struct bad_case {
        const char* what;
        void (*edit)(vela_fourier_request&, vela_fourier_result&);
        int32_t status;
        const char* message;
    };
    static std::vector<double> s_bad, s_zero_f = {1.0, 0.0};
    s_bad = bad;
    const bad_case cases[] = {
        {"dt 0", [](vela_fourier_request& r, vela_fourier_result&) { r.dt = 0.0; }, VELA_EINVAL,
         "dt is not finite and above 0 s"},
        {"no frequencies", [](vela_fourier_request& r, vela_fourier_result&) { r.nfreq = 0; }, VELA_EINVAL,
         "no frequencies"},
        {"frequency 0", [](vela_fourier_request& r, vela_fourier_result&) { r.freqs = s_zero_f.data(); },
         VELA_EINVAL, "frequency 1 is not finite and above 0 Hz"},
        {"rule", [](vela_fourier_request& r, vela_fourier_result&) { r.nfft_rule = 2; }, VELA_EINVAL,
         "nfft_rule is neither VELA_NFFT_POW2 nor VELA_NFFT_N"},
        {"taper", [](vela_fourier_request& r, vela_fourier_result&) { r.taper = 1.5; }, VELA_EINVAL,
         "taper is not a fraction from 0 to 1"},
        {"bandwidth", [](vela_fourier_request& r, vela_fourier_result&) { r.bandwidth = -1.0; }, VELA_EINVAL,
         "bandwidth is not finite and above 0"},
        {"cutoff", [](vela_fourier_request& r, vela_fourier_result&) { r.cutoff = nan; }, VELA_EINVAL,
         "cutoff is not finite and above 0 (or VELA_KO_NO_CUTOFF)"},
        {"min_bins", [](vela_fourier_request& r, vela_fourier_result&) { r.min_bins = 0; }, VELA_EINVAL,
         "min_bins is below 1"},
        {"eas of one record",
         [](vela_fourier_request& r, vela_fourier_result& o) {
             r.a2 = nullptr;
             r.n2 = 0;
             o.values[VELA_FOURIER_EAS] = o.values[VELA_FOURIER_FAS1];
         },
         VELA_EINVAL, "eas needs a pair (a2)"},
        {"n2 without a2",
         [](vela_fourier_request& r, vela_fourier_result&) {
             r.a2 = nullptr;
         },
         VELA_EINVAL, "n2 is not 0 without a2"},
        {"nan in component 2", [](vela_fourier_request& r, vela_fourier_result&) { r.a2 = s_bad.data(); },
         VELA_ENONFINITE, "component 2: sample 37 is not finite"},
    };
    for (const auto& c : cases) {
        std::vector<double> out(f.size(), -7.0);
        vela_fourier_request req{};
        req.a1 = a.data();
        req.n1 = 100;
        req.a2 = a.data();
        req.n2 = 100;
        req.dt = 0.01;
        req.freqs = f.data();
        req.nfreq = 2;
        req.bandwidth = VELA_KO_BANDWIDTH;
        req.cutoff = VELA_KO_CUTOFF;
        req.min_bins = 1;
        vela_fourier_result res{};
        res.values[VELA_FOURIER_FAS1] = out.data();
        c.edit(req, res);
        char msg[200];
        EXPECT_EQ(vela_fourier(&req, &res, msg, sizeof msg), c.status) << c.what;
        EXPECT_STREQ(msg, c.message) << c.what;
        EXPECT_EQ(out, std::vector<double>(f.size(), -7.0)) << c.what;
        EXPECT_EQ(res.nfft, 0) << c.what;
    }
    int32_t nb = 0;
    char msg[200];
    EXPECT_EQ(vela_fas(bad.data(), 100, 0.01, VELA_NFFT_POW2, 0, 0.0, nullptr, 0, &nb, msg, sizeof msg), VELA_OK);
    std::vector<double> out(static_cast<std::size_t>(nb), -7.0);
    EXPECT_EQ(vela_fas(bad.data(), 100, 0.01, VELA_NFFT_POW2, 0, 0.0, out.data(), nb, &nb, msg, sizeof msg),
              VELA_ENONFINITE);
    EXPECT_STREQ(msg, "sample 37 is not finite");
    EXPECT_EQ(out, std::vector<double>(static_cast<std::size_t>(nb), -7.0));
}

// Found by fuzz_fourier: finite samples near the largest double made the
// transform's sums overflow, and the smoothing turned the infinities into a
// NaN with no flag.  Such a record is refused, naming what overflowed.
TEST(Fourier, ARecordWhoseTransformOverflowsIsRefused) {
    std::vector<double> a(62, 0.0), b(62, 1.0);
    a[3] = 1.7e308;
    a[4] = 1.7e308;
    const std::vector<double> f = {1.0};
    struct overflow_case {
        const std::vector<double>* a1;
        const std::vector<double>* a2;
        const char* message;
    };
    // re re + im im of |X| overflows from about 1e154: the FAS of 1e200 too.
    std::vector<double> big(62, 0.0), squares(62, 0.0);
    big[0] = 1e200;
    // With dt = 1e30, X = 1e150 has a finite FAS of 1e180 whose square in
    // the EAS is not.
    squares[0] = 1e150;
    const overflow_case cases[] = {
        {&a, nullptr, "the FAS overflows the range of a double (samples too large)"},
        {&b, &a, "the FAS of component 2 overflows the range of a double (samples too large)"},
        {&big, nullptr, "the FAS overflows the range of a double (samples too large)"},
        {&squares, &b, "the eas overflows the range of a double (samples too large)"},
    };
    for (const auto& c : cases) {
        std::vector<double> out(1, -7.0);
        vela_fourier_request req{};
        req.a1 = c.a1->data();
        req.n1 = 62;
        if (c.a2 != nullptr) {
            req.a2 = c.a2->data();
            req.n2 = 62;
        }
        req.dt = c.a1 == &squares ? 1e30 : 0.01;
        req.freqs = f.data();
        req.nfreq = 1;
        req.bandwidth = VELA_KO_BANDWIDTH;
        req.cutoff = VELA_KO_CUTOFF;
        req.min_bins = 1;
        vela_fourier_result res{};
        res.values[c.a2 != nullptr ? VELA_FOURIER_EAS : VELA_FOURIER_FAS1] = out.data();
        char msg[200];
        EXPECT_EQ(vela_fourier(&req, &res, msg, sizeof msg), VELA_ENONFINITE) << c.message;
        EXPECT_STREQ(msg, c.message);
        EXPECT_EQ(out[0], -7.0);
    }
}

// ---------------------------------------------------------------------------
// vela fourier, run as a user runs it.

const std::string vela_exe = VELA_EXE;
const std::string originals = VELA_SHARED_DATA "/original/";
constexpr double g_cm_s2 = 980.665;

vtest::run_result run_vela(const std::vector<std::string>& args) { return vtest::run(vela_exe, args, ""); }

// A time,value file in cm/s^2 and its samples as vela reads them.
std::string write_record(const vtest::scratch_dir& dir, const std::string& name, const std::vector<double>& a,
                         double dt) {
    std::string text = "time,acc (cm/s2)\n";
    for (std::size_t i = 0; i < a.size(); ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "%.17g,%.17g\n", static_cast<double>(i) * dt, a[i]);
        text += line;
    }
    const std::string path = dir / name;
    EXPECT_TRUE(vtest::write_file(path, text));
    return path;
}

TEST(VelaFourier, EveryValueIsTheLibrarysBitForBit) {
    vtest::scratch_dir dir("vela-fourier-values");
    const double dt = 0.01;
    const auto a1 = record(1500, dt, 0.4), a2 = record(1500, dt, 1.9);
    const std::string p1 = write_record(dir, "h1.csv", a1, dt), p2 = write_record(dir, "h2.csv", a2, dt);
    const std::string pairs = dir / "pairs.txt";
    ASSERT_TRUE(vtest::write_file(pairs, p1 + "," + p2 + "\n"));
    const std::vector<double> f = {0.5, 1.0, 2.5, 10.0, 49.0, 60.0};
    const auto lib = fourier(a1, &a2, dt, f, VELA_KO_MIN_BINS);
    // Pairs, every quantity, in g (one division) and cm/s2.
    for (const char* unit : {"g", "cm/s2"}) {
        const double per = std::string(unit) == "g" ? g_cm_s2 : 1.0;
        const std::string sfx = std::string(unit) == "g" ? "_g_s" : "_cm_s";
        const auto r = run_vela({"fourier", "--pairs", pairs, "-F", "0.5,1,2.5,10,49,60", "-u", unit, "-q",
                                 "fas_h1,fas_h2,eas,fas_gm,fas_am"});
        EXPECT_EQ(r.status, 0);
        // df = 1 / 20.48 s: the windows of 0.5 and 1 Hz hold 0.75 and 1.5 bins.
        EXPECT_EQ(r.err, "vela: " + p1 + " + " + p2 +
                             ": 1 frequency above the Nyquist frequency (50 Hz) is empty; 2 frequencies with "
                             "fewer than 3 bins in the smoothing window are empty\n");
        const csv t = parse_csv(r.out);
        EXPECT_EQ(t.head, (std::vector<std::string>{"record_h1", "component_h1", "record_h2", "component_h2", "nfft",
                                                    "df_hz", "frequency_hz", "bins", "fas_h1" + sfx, "fas_h2" + sfx,
                                                    "eas" + sfx, "fas_gm" + sfx, "fas_am" + sfx}));
        ASSERT_EQ(t.rows.size(), f.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            EXPECT_EQ(t.at(i, "nfft"), 2048);
            expect_bits(t.at(i, "frequency_hz"), f[i], "frequency");
            EXPECT_EQ(t.at(i, "bins"), lib.bins[i]);
            for (int q = 0; q < VELA_FOURIER_NQUANTITIES; ++q) {
                const std::string name = vela_fourier_quantity_name(q, 0) + sfx;
                if (std::isnan(lib.v[q][i]))
                    EXPECT_EQ(t.rows[i][t.col(name)], "nan") << name;
                else
                    expect_bits(t.at(i, name), lib.v[q][i] / per, name + " at " + std::to_string(f[i]));
            }
        }
        // The wide layout: the same numbers, a row per pair.
        const auto w = run_vela({"fourier", "--pairs", pairs, "-F", "0.5,1,2.5,10,49,60", "-u", unit, "-l", "wide",
                                 "-q", "eas"});
        EXPECT_EQ(w.status, 0);
        const csv tw = parse_csv(w.out);
        ASSERT_EQ(tw.rows.size(), 1u);
        const char* labels[] = {"f0.5", "f1", "f2.5", "f10", "f49", "f60"};
        for (std::size_t i = 0; i < f.size(); ++i) {
            const std::string name = "eas" + sfx + "_" + labels[i];
            if (std::isnan(lib.v[VELA_FOURIER_EAS][i]))
                EXPECT_EQ(tw.rows[0][tw.col(name)], "nan");
            else
                expect_bits(tw.at(0, name), lib.v[VELA_FOURIER_EAS][i] / per, name);
        }
    }
    // A single record: its FAS, named fas.
    const auto s = run_vela({"fourier", p1, "-F", "1,10", "-u", "cm/s2", "-f", "json"});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "vela: " + p1 + ": 1 frequency with fewer than 3 bins in the smoothing window is empty\n");
    EXPECT_NE(s.out.find("\"frequency_hz\":1,\"bins\":2,\"fas_cm_s\":null}"), std::string::npos) << s.out;
    const auto one = fourier(a1, nullptr, dt, {1.0, 10.0}, VELA_KO_MIN_BINS);
    // JSON: the shortest decimal that reads back as the library's double.
    for (const double v : {one.v[0][1]}) {
        char b[40];
        const auto end = std::to_chars(b, b + sizeof b, v).ptr;
        EXPECT_NE(s.out.find("\"fas_cm_s\":" + std::string(b, end) + "}"), std::string::npos) << s.out;
    }
}

// Periods: fc = 1 / T, the table by period (a period_s column, wide names
// _T<period>).
TEST(VelaFourier, PeriodsGiveCentresOneOverT) {
    vtest::scratch_dir dir("vela-fourier-periods");
    const double dt = 0.01;
    const auto a = record(3000, dt, 0.8);
    const std::string p = write_record(dir, "a.csv", a, dt);
    const auto r = run_vela({"fourier", p, "-p", "0.1,0.5,2", "-u", "cm/s2"});
    EXPECT_EQ(r.status, 0) << r.err;
    const csv t = parse_csv(r.out);
    const auto lib = fourier(a, nullptr, dt, {1.0 / 0.1, 1.0 / 0.5, 1.0 / 2}, VELA_KO_MIN_BINS);
    ASSERT_EQ(t.rows.size(), 3u);
    const double periods[] = {0.1, 0.5, 2};
    for (std::size_t i = 0; i < 3; ++i) {
        expect_bits(t.at(i, "period_s"), periods[i], "period");
        expect_bits(t.at(i, "frequency_hz"), 1.0 / periods[i], "1 / T");
        expect_bits(t.at(i, "fas_cm_s"), lib.v[0][i], "fas");
    }
    // No taper in any spelling of 0: the same bytes as none.
    for (const char* zero : {"0", "0.0", "-0", "0e3"})
        EXPECT_EQ(run_vela({"fourier", p, "-p", "0.1,0.5,2", "-u", "cm/s2", "--taper", zero}).out, r.out) << zero;
    const auto w = run_vela({"fourier", p, "-p", "0.1,0.5,2", "-l", "wide"});
    EXPECT_EQ(split(w.out, '\n')[0], "record,component,nfft,df_hz,fas_g_s_T0.100,fas_g_s_T0.500,fas_g_s_T2.000");
}

// A record that cannot be read fails alone; the others are written as if
// alone, whatever the jobs.
TEST(VelaFourier, ABadRecordFailsAloneInABatch) {
    vtest::scratch_dir dir("vela-fourier-batch");
    const std::string a = write_record(dir, "a.csv", record(900, 0.01, 0.2), 0.01);
    const std::string b = write_record(dir, "b.csv", record(700, 0.01, 0.9), 0.01);
    const std::string bad = dir / "bad.csv";
    ASSERT_TRUE(vtest::write_file(bad, "time,acc (g)\n0,0.1\n0.01,0.2x\n"));
    const std::vector<std::string> opts = {"fourier", "-F", "5,10,20"};
    const auto ra = run_vela(concat(opts, {a})), rb = run_vela(concat(opts, {b}));
    ASSERT_EQ(ra.status, 0);
    const std::string alone = ra.out + rb.out.substr(rb.out.find('\n') + 1);
    for (const char* jobs : {"1", "3"}) {
        const auto r = run_vela(concat(opts, {"-j", jobs, a, bad, b}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vela: " + bad + ": line 3: '0.2x' is not a number\n");
        EXPECT_EQ(r.out, alone);
    }
    // A bad line of a pairs file fails its pair with its line (it once
    // tried to read a pair of empty names), and the pair of one file twice
    // gets the note vela rotd gives.
    const std::string pairs = dir / "pairs.txt";
    ASSERT_TRUE(vtest::write_file(pairs, a + " " + b + "\nonly-one-path\n" + a + " " + a + "\n"));
    const auto p = run_vela({"fourier", "--pairs", pairs, "-F", "5,10"});
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("vela: --pairs: " + pairs + ": line 2: a line is two files"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(a + " + " + a + ": H1 and H2 are the same file"), std::string::npos) << p.err;
    EXPECT_EQ(p.err.find(" + : "), std::string::npos) << p.err;
}

TEST(VelaFourier, BadOptionsFailBeforeAnyWork) {
    vtest::scratch_dir dir("vela-fourier-options");
    const std::string missing = dir / "missing.AT2", out = dir / "out";
    struct option_case {
        std::vector<std::string> args;
        std::string message;
    };
    const option_case cases[] = {
        {{}, "give record files, or pairs of horizontals with --pairs FILE"},
        {{"--pairs", missing, missing}, "give record files or --pairs FILE, not both"},
        {{"-F", "bogus", missing},
         "--frequencies: 'bogus' is not a frequency set (nga-west2-eas), log:FMIN:FMAX:N, a list or @FILE"},
        {{"-F", "log:1:0.5:10", missing}, "--frequencies: a log range needs FMIN < FMAX"},
        {{"-F", "log:1:5", missing}, "--frequencies: a log range is log:FMIN:FMAX:N"},
        {{"-F", "1,0", missing}, "--frequencies: frequency '0' is not above 0 Hz"},
        {{"-F", "1,", missing}, "--frequencies: an empty item in '1,'"},
        {{"-F", "1", "-p", "1", missing}, "--frequencies excludes --periods (see --help)"},
        {{"-p", "0", missing}, "--periods: period '0' is not above 0 s"},
        {{"-q", "eas,psa", missing}, "--quantities: 'psa' is not one of fas_h1, fas_h2, eas, fas_gm, fas_am"},
        {{"-q", "eas,eas", missing}, "--quantities: 'eas' is given twice"},
        {{"--taper", "2", missing}, "--taper: '2' is not a fraction of the record from 0 to 1"},
        {{"--taper", "-0.1", missing}, "--taper: '-0.1' is not a number above 0"},
        {{"-b", "0", missing}, "--bandwidth: '0' is not a number above 0"},
        {{"--cutoff", "never", missing}, "--cutoff: 'never' is not a number above 0 (or none)"},
        {{"--min-bins", "0", missing}, "--min-bins: 0 is below 1"},
        {{"--nfft", "3", missing}, "--nfft: 3 not in {pow2,n} (see --help)"},
        {{"-u", "furlong", missing}, "--units: unknown unit 'furlong': use g, cm/s2 or m/s2"},
        {{"-l", "tall", missing}, "--layout: tall not in {long,wide} (see --help)"},
    };
    for (const auto& c : cases) {
        const auto r = run_vela(concat({"fourier", "-o", out}, c.args));
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vela: " + c.message + "\n");
        EXPECT_FALSE(exists(out)) << c.message;
    }
}

// The shared pairs at the NGA-West2 EAS frequencies: the command's EAS is
// the library's on the samples vela reads, every cell.
TEST(VelaFourier, TheSharedPairsAtTheNgaWest2Frequencies) {
    const std::string h1 = originals + "RSN8883_14383980_13849090.AT2", h2 = originals + "RSN8883_14383980_13849360.AT2";
    if (!exists(h1)) GTEST_SKIP() << "no shared records";
    auto read = [](const std::string& path) {
        const vprep::parsed p = vprep::parse_file(path);
        std::vector<double> a;
        for (const auto& s : p.rec->samples) a.push_back(s.value * *vprep::scale_to_cm_s2(p.rec->unit));
        return std::make_pair(a, p.rec->dt);
    };
    const auto [a1, dt] = read(h1);
    const auto a2 = read(h2).first;
    std::vector<double> f(301);
    int32_t n = 0;
    ASSERT_EQ(vela_frequency_set("nga-west2-eas", f.data(), 301, &n), VELA_OK);
    const auto lib = fourier(a1, &a2, dt, f, VELA_KO_MIN_BINS);
    vtest::scratch_dir dir("vela-fourier-shared");
    const std::string pairs = dir / "pairs.txt";
    ASSERT_TRUE(vtest::write_file(pairs, h1 + " " + h2 + "\n"));
    const auto r = run_vela({"fourier", "--pairs", pairs, "-q", "eas"});
    EXPECT_EQ(r.status, 0);
    const csv t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), 301u);
    int values = 0;
    for (std::size_t i = 0; i < 301; ++i) {
        if (std::isnan(lib.v[VELA_FOURIER_EAS][i])) {
            EXPECT_EQ(t.rows[i][t.col("eas_g_s")], "nan");
            continue;
        }
        ++values;
        expect_bits(t.at(i, "eas_g_s"), lib.v[VELA_FOURIER_EAS][i] / g_cm_s2, "eas at " + std::to_string(f[i]));
    }
    EXPECT_GT(values, 250);
}

// The layer's loader and pairing rule: a file of several components gives
// a spectrum of each (FILE#COMPONENT one of them, also in a pair); a pair
// of unequal lengths is cut to the shorter, as vela rotd cuts it, and said;
// the unit of the columns is the layer's name for it.
TEST(VelaFourier, RecordsAndPairsAreReadAsTheLayerReadsThem) {
    vtest::scratch_dir dir("vela-fourier-layer");
    const double dt = 0.01;
    const auto a1 = record(1500, dt, 0.4), a2 = record(1400, dt, 1.9);
    const std::string p1 = write_record(dir, "h1.csv", a1, dt), p2 = write_record(dir, "h2.csv", a2, dt);
    const std::vector<double> cut(a1.begin(), a1.begin() + 1400);
    const std::string pairs = dir / "pairs.txt";
    ASSERT_TRUE(vtest::write_file(pairs, p1 + "," + p2 + "\n"));
    const std::vector<double> f = {2.5, 10.0, 20.0};
    const auto lib = fourier(cut, &a2, dt, f, VELA_KO_MIN_BINS);
    const auto r = run_vela({"fourier", "--pairs", pairs, "-F", "2.5,10,20", "-u", "cm/s2", "-q", "eas"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vela: " + p1 + " + " + p2 +
                         ": the components differ in length (1500 and 1400 samples): the first 1400 of each were "
                         "used\n");
    const csv t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), f.size());
    for (std::size_t i = 0; i < f.size(); ++i) expect_bits(t.at(i, "eas_cm_s"), lib.v[VELA_FOURIER_EAS][i], "eas");

    const std::string slow = write_record(dir, "slow.csv", a2, 0.02);
    ASSERT_TRUE(vtest::write_file(pairs, p1 + "," + slow + "\n"));
    const auto steps = run_vela({"fourier", "--pairs", pairs, "-F", "1"});
    EXPECT_EQ(steps.status, 1);
    EXPECT_EQ(steps.err, "vela: " + p1 + " + " + slow + ": the time steps differ (0.01 s and 0.02 s)\n");

    // Every unit of the layer, mm/s2 too: the FAS is the unit times s.
    for (const auto& [unit, column] : {std::pair{"mm/s2", "fas_mm_s"}, std::pair{"m/s2", "fas_m_s"}}) {
        const auto u = run_vela({"fourier", "-F", "1", "-u", unit, p1});
        EXPECT_EQ(u.status, 0) << u.err;
        EXPECT_EQ(parse_csv(u.out).head.back(), column);
    }

    const std::string geonet = VELA_SHARED_DATA "/formats/geonet/20161113_110259_WTMC_20.V2A";
    if (!exists(geonet)) GTEST_SKIP() << "no shared GeoNet file";
    const auto all = run_vela({"fourier", "-F", "1,2", geonet});
    ASSERT_EQ(all.status, 0) << all.err;
    const csv whole = parse_csv(all.out);
    ASSERT_EQ(whole.rows.size(), 6u);
    for (int k = 1; k <= 3; ++k) {
        const std::string number = std::to_string(k);
        std::string named = geonet;
        named += '#';
        named += number;
        const auto one = run_vela({"fourier", "-F", "1,2", named});
        ASSERT_EQ(one.status, 0) << one.err;
        const csv c = parse_csv(one.out);
        ASSERT_EQ(c.rows.size(), 2u);
        // The same cells but the record's, which names the component as given.
        for (std::size_t i = 0; i < 2; ++i) {
            std::vector<std::string> want = whole.rows[2 * static_cast<std::size_t>(k - 1) + i];
            want[0] = named;
            EXPECT_EQ(c.rows[i], want);
        }
    }
    EXPECT_NE(whole.rows[0][whole.col("component")], whole.rows[2][whole.col("component")]);
    ASSERT_TRUE(vtest::write_file(pairs, geonet + "#1 " + geonet + "#2\n"));
    const auto pair = run_vela({"fourier", "--pairs", pairs, "-F", "1,2"});
    EXPECT_EQ(pair.status, 0) << pair.err;
    EXPECT_EQ(parse_csv(pair.out).rows.size(), 2u);
}

}  // namespace
