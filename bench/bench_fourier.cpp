// The EAS of a pair at the 301 NGA-West2 EAS frequencies against that
// pair's RotD50 at the 111 NGA-West2 periods, and the windowed smoothing
// against the plain loop over every bin.  Not run by the tests.
//
//   build/release/bench/bench_fourier [--benchmark_filter=...]
//
// The pair: rsn8883 (Anaheim, 090 and 360, 16,396 samples at 200 sps) from
// the shared data when present (VELA_SHARED_DATA in the environment
// overrides the build's folder), else two filtered noises of that length
// and step.  nfft = 32,768.  One thread everywhere.
//
// Measured on the project's AMD EPYC virtual machine (15 cores, AVX-512),
// GCC 12, release preset, one thread, medians of 5 repetitions, the
// machine shared with other builds (rsn8883 pair):
//
//   BM_eas              EAS only                          1.57 ms
//   BM_eas_components   fas_h1, fas_h2, eas               1.68 ms
//   BM_rotd50           RotD50, 111 periods, sub-steps off 4.30 ms
//   BM_rotd50_substeps  the same, sub-steps auto          4.93 ms
//   EAS / RotD50: 0.37 (0.39 with the components; target <= 0.5)
//
//   BM_smooth_windowed  one spectrum, 301 windows          0.48 ms
//   BM_smooth_all_bins  the same by a loop over all bins  45 ms
//
// Of the EAS, the two transforms (KISS FFT's real transform of 32,768
// points, the twiddles built once) take about 1.1 ms and the smoothing of
// the one combined spectrum 0.45 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vela/fourier.h"
#include "vela/periods.h"
#include "vela/rotd.h"

namespace {

constexpr int32_t nn = 16396;
constexpr double dt = 0.005;

struct pair {
    std::vector<double> a1, a2;
    const char* what;
};

std::vector<double> read_series(const std::string& name) {
    std::vector<double> v;
    // VELA_SHARED_DATA in the environment overrides the build's folder.
    const char* env = std::getenv("VELA_SHARED_DATA");
    const std::string path = std::string(env != nullptr ? env : VELA_SHARED_DATA) + "/series/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        double x;
        while (std::fscanf(f, "%lf", &x) == 1) v.push_back(x * 980.665);
        std::fclose(f);
    }
    return v;
}

std::vector<double> noise(uint64_t seed) {
    std::vector<double> aa;
    uint64_t s = seed;
    double lp = 0.0;
    for (int32_t i = 0; i < nn; ++i) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
        const double t = i / static_cast<double>(nn);
        aa.push_back(300.0 * lp * (t < 0.1 ? t / 0.1 : std::exp(-(t - 0.1) / 0.2)));
    }
    return aa;
}

const pair& the_pair() {
    static const pair p = [] {
        pair r{read_series("rsn8883_anaheim_090_g.txt"), read_series("rsn8883_anaheim_360_g.txt"), "anaheim"};
        if (r.a1.size() != static_cast<std::size_t>(nn) || r.a2.size() != static_cast<std::size_t>(nn))
            r = pair{noise(77), noise(78), "noise"};
        return r;
    }();
    return p;
}

const std::vector<double>& freqs() {
    static const std::vector<double> f = [] {
        std::vector<double> v(VELA_NFREQ_NGA_WEST2_EAS);
        int32_t n = 0;
        vela_frequency_set("nga-west2-eas", v.data(), VELA_NFREQ_NGA_WEST2_EAS, &n);
        return v;
    }();
    return f;
}

void run_eas(benchmark::State& st, bool components) {
    const pair& p = the_pair();
    st.SetLabel(p.what);
    vela_fourier_request req{};
    req.a1 = p.a1.data();
    req.n1 = nn;
    req.a2 = p.a2.data();
    req.n2 = nn;
    req.dt = dt;
    req.freqs = freqs().data();
    req.nfreq = static_cast<int32_t>(freqs().size());
    req.bandwidth = VELA_KO_BANDWIDTH;
    req.cutoff = VELA_KO_CUTOFF;
    req.min_bins = VELA_KO_MIN_BINS;
    std::vector<double> v[3];
    for (auto& x : v) x.resize(freqs().size());
    for (auto _ : st) {
        vela_fourier_result res{};
        res.values[VELA_FOURIER_EAS] = v[2].data();
        if (components) {
            res.values[VELA_FOURIER_FAS1] = v[0].data();
            res.values[VELA_FOURIER_FAS2] = v[1].data();
        }
        if (vela_fourier(&req, &res, nullptr, 0) != VELA_OK) st.SkipWithError("vela_fourier failed");
        benchmark::DoNotOptimize(v[2].data());
    }
}

void BM_eas(benchmark::State& st) { run_eas(st, false); }
void BM_eas_components(benchmark::State& st) { run_eas(st, true); }

void run_rotd50(benchmark::State& st, int32_t substeps) {
    const pair& p = the_pair();
    st.SetLabel(p.what);
    int32_t nper = 0;
    const double* per = vela_period_set("nga-west2", &nper);
    const double hh = 0.05, pct = 50.0;
    std::vector<vela_rotd_point> points(static_cast<std::size_t>(nper));
    std::vector<double> psa(static_cast<std::size_t>(nper));
    vela_rotd_request rq{};
    rq.a1 = p.a1.data();
    rq.n1 = nn;
    rq.a2 = p.a2.data();
    rq.n2 = nn;
    rq.dt = dt;
    rq.periods = per;
    rq.nper = nper;
    rq.dampings = &hh;
    rq.ndamp = 1;
    rq.percentiles = &pct;
    rq.npct = 1;
    rq.angle_step = 1.0;
    rq.gm_percentile = 50.0;
    rq.threads = 1;
    rq.substeps = substeps;
    for (auto _ : st) {
        vela_rotd_result out{};
        out.points = points.data();
        out.psa_pct = psa.data();
        if (vela_rotd(&rq, &out, nullptr, 0) != VELA_OK) st.SkipWithError("vela_rotd failed");
        benchmark::DoNotOptimize(psa.data());
    }
}

void BM_rotd50(benchmark::State& st) { run_rotd50(st, VELA_SUBSTEPS_OFF); }
void BM_rotd50_substeps(benchmark::State& st) { run_rotd50(st, VELA_SUBSTEPS_AUTO); }

// One spectrum smoothed: the windows found by binary search, against the
// same definition evaluated at every bin for every frequency.
const std::vector<double>& spectrum() {
    static const std::vector<double> s = [] {
        std::vector<double> f(32768 / 2 + 1);
        int32_t nb = 0;
        vela_fas(the_pair().a1.data(), nn, dt, VELA_NFFT_POW2, 0, 0.0, f.data(), static_cast<int32_t>(f.size()), &nb,
                 nullptr, 0);
        return f;
    }();
    return s;
}

void BM_smooth_windowed(benchmark::State& st) {
    const auto& s = spectrum();
    std::vector<double> out(freqs().size());
    for (auto _ : st) {
        vela_ko_smooth(s.data(), static_cast<int32_t>(s.size()), 1.0 / (32768 * dt), freqs().data(),
                       static_cast<int32_t>(freqs().size()), VELA_KO_BANDWIDTH, VELA_KO_CUTOFF, 1, 0.5 / dt,
                       out.data(), nullptr, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_smooth_all_bins(benchmark::State& st) {
    const auto& s = spectrum();
    const double df = 1.0 / (32768 * dt), w = VELA_KO_CUTOFF / VELA_KO_BANDWIDTH;
    std::vector<double> out(freqs().size());
    for (auto _ : st) {
        for (std::size_t i = 0; i < freqs().size(); ++i) {
            const double fc = freqs()[i];
            double ws = 0.0, sum = 0.0;
            for (std::size_t k = 1; k < s.size(); ++k) {
                const double f = static_cast<double>(k) * df;
                if (!(std::fabs(std::log10(f) - std::log10(fc)) <= w)) continue;
                const double wk = vela_ko_weight(f, fc, VELA_KO_BANDWIDTH);
                ws += wk;
                sum += wk * s[k];
            }
            out[i] = sum / ws;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_eas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_eas_components)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotd50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotd50_substeps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_smooth_windowed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_smooth_all_bins)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
