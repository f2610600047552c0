// Benchmarks of the intensity measures (measures.h) against the spectra
// they stand beside: all the measures of a record against its spectrum at
// 111 periods x 3 dampings, and the measures of a pair over 180 angles
// against the pair's RotD spectrum (the same 111 x 3) and against the one
// spectrum.  Not run by the tests.
//
//   build/release/bench/bench_measures [--benchmark_filter=...]
//
// The record: 100000 samples at 100 sps of filtered noise under an
// envelope that rises, holds and decays (the "quake" of bench_rotd.cpp),
// and a second one like it for the pair; one thread everywhere.
// "samples" are the measures that read the samples only (spectral = 0),
// "all" adds SI and ASI (242 oscillators at 5 %, 0.1 .. 2.5 s every
// 0.01 s).
//
// Measured on the project's AMD EPYC (15 cores, AVX-512), GCC 12, release
// preset, medians of 5 repetitions, on a machine shared with other builds:
//
//   spectrum 111 x 3                          36.7 ms
//   RotD spectrum 111 x 3, 180 angles          163 ms
//   measures, samples (trapezoid / linear)    1.02 / 1.12 ms   2.8 / 3.1 % of the spectrum
//   measures, all (SI and ASI too)             5.3 ms          14.5 %
//   pair, samples, 180 angles (trap. / lin.)  20-21 / 23.9 ms  13 / 15 % of the RotD spectrum
//   pair, all                                   56 ms          34 %
//
// The pair's pass over the angles on VELA_KERNEL=scalar takes 47 ms, on
// avx2 31 ms.  docs/measures.md has the same table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vela/engine.h"
#include "vela/measures.h"
#include "vela/rotd.h"

namespace {

constexpr int32_t nn = 100000;
constexpr int32_t nper = 111;
constexpr double dt = 0.01;

std::vector<double> quake(uint64_t seed) {
    std::vector<double> aa;
    uint64_t s = seed;
    double lp = 0.0;
    for (int32_t i = 0; i < nn; ++i) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
        const double t = i / static_cast<double>(nn);
        const double e = t < 0.1 ? (t / 0.1) * (t / 0.1) : t < 0.3 ? 1.0 : std::exp(-(t - 0.3) / 0.1);
        aa.push_back(300.0 * lp * e);
    }
    return aa;
}

const std::vector<double>& a1() {
    static const std::vector<double> a = quake(77);
    return a;
}
const std::vector<double>& a2() {
    static const std::vector<double> a = quake(78);
    return a;
}

const std::vector<double>& periods() {
    static const std::vector<double> p = [] {
        std::vector<double> v;
        for (int32_t i = 0; i < nper; ++i) v.push_back(0.01 * std::pow(2000.0, i / (nper - 1.0)));
        return v;
    }();
    return p;
}

const double dampings[3] = {0.02, 0.05, 0.10};

void BM_spectrum(benchmark::State& st) {
    std::vector<vela_point> out(3 * nper);
    vela_request rq{};
    rq.aa = a1().data();
    rq.nn = nn;
    rq.dt = dt;
    rq.periods = periods().data();
    rq.nper = nper;
    rq.dampings = dampings;
    rq.ndamp = 3;
    rq.threads = 1;
    rq.substeps = VELA_SUBSTEPS_AUTO;
    for (auto _ : st) {
        if (vela_spectrum(&rq, out.data(), nullptr, 0) != VELA_OK) st.SkipWithError("vela_spectrum failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_spectrum)->Unit(benchmark::kMillisecond);

void BM_rotd_spectrum(benchmark::State& st) {
    const double pct[3] = {0.0, 50.0, 100.0};
    vela_rotd_request rq{};
    rq.a1 = a1().data();
    rq.n1 = nn;
    rq.a2 = a2().data();
    rq.n2 = nn;
    rq.dt = dt;
    rq.periods = periods().data();
    rq.nper = nper;
    rq.dampings = dampings;
    rq.ndamp = 3;
    rq.percentiles = pct;
    rq.npct = 3;
    rq.threads = 1;
    rq.substeps = VELA_SUBSTEPS_AUTO;
    std::vector<vela_rotd_point> pts(3 * nper);
    std::vector<double> sd(3 * nper * 3), psa(3 * nper * 3);
    vela_rotd_result res{};
    res.points = pts.data();
    res.sd_pct = sd.data();
    res.psa_pct = psa.data();
    for (auto _ : st) {
        if (vela_rotd(&rq, &res, nullptr, 0) != VELA_OK) st.SkipWithError("vela_rotd failed");
        benchmark::DoNotOptimize(pts.data());
    }
}
BENCHMARK(BM_rotd_spectrum)->Unit(benchmark::kMillisecond);

void BM_measures(benchmark::State& st) {
    vela_measures_options o;
    vela_measures_defaults(&o);
    o.spectral = static_cast<int32_t>(st.range(0));
    o.rule = static_cast<int32_t>(st.range(1));
    double out[VELA_MEASURE_COUNT];
    for (auto _ : st) {
        if (vela_measures(a1().data(), nn, dt, &o, out, nullptr, 0) != VELA_OK) st.SkipWithError("failed");
        benchmark::DoNotOptimize(out);
    }
    st.SetLabel(std::string(o.spectral ? "all" : "samples") + (o.rule ? " linear" : " trapezoid"));
}
BENCHMARK(BM_measures)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);

void BM_measures_pair(benchmark::State& st) {
    vela_measures_options o;
    vela_measures_defaults(&o);
    o.spectral = static_cast<int32_t>(st.range(0));
    o.rule = static_cast<int32_t>(st.range(1));
    std::vector<double> out(VELA_MEASURE_COUNT * 6);
    for (auto _ : st) {
        if (vela_measures_pair(a1().data(), nn, a2().data(), nn, dt, &o, out.data(), nullptr, nullptr, 0) != VELA_OK)
            st.SkipWithError("failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.SetLabel(std::string(o.spectral ? "all" : "samples") + (o.rule ? " linear" : " trapezoid"));
}
BENCHMARK(BM_measures_pair)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
