// Benchmark of the spectrum engine: one 100000-sample record, the 111
// NGA-West2 periods and three dampings (333 oscillators) through
// vela_spectrum, against the same work through vbatch::run_float called
// once per damping.  The difference is what the engine adds (checks, work
// space, filling the points) or, with threads, saves.
//
//   build/release/bench/bench_engine [--benchmark_filter=...]
//
// per_step is the wall time per oscillator per sample: with threads it
// falls as the work spreads, so the CPU time columns are of no use there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "kernels/batch.h"
#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/vela.h"
#include "smoke.h"

namespace {

const int32_t nn = vbench::size(100000);
const double dampings[] = {0.02, 0.05, 0.1};
constexpr int32_t ndamp = 3;

// Low-passed noise of about 300 cm/s^2 at 100 sps, n samples.
std::vector<double> noise(int32_t n) {
    std::vector<double> a;
    uint64_t s = 77;
    double lp = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
        a.push_back(300.0 * lp);
    }
    return a;
}

const std::vector<double>& record() {
    static const std::vector<double> aa = [] {
        std::vector<double> a;
        uint64_t s = 77;
        double lp = 0.0;
        for (int32_t i = 0; i < nn; ++i) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
            a.push_back(300.0 * lp);
        }
        return a;
    }();
    return aa;
}

void per_step(benchmark::State& st, int32_t nper) {
    st.counters["per_step"] =
        benchmark::Counter(static_cast<double>(nper) * ndamp * (nn - 1),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_engine(benchmark::State& st) {
    int32_t nper = 0;
    const double* per = vela_period_set("nga-west2", &nper);
    const vela_request req{record().data(), nn, 0.01, per, nper, dampings, ndamp, static_cast<int32_t>(st.range(0)),
                           VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR};
    std::vector<vela_point> out(static_cast<std::size_t>(nper) * ndamp);
    for (auto _ : st) {
        if (vela_spectrum(&req, out.data(), nullptr, 0) != VELA_OK) return st.SkipWithError("vela_spectrum failed");
        benchmark::DoNotOptimize(out.data());
    }
    per_step(st, nper);
}

void BM_run_float(benchmark::State& st) {
    int32_t nper = 0;
    const double* per = vela_period_set("nga-west2", &nper);
    std::vector<double> ww(static_cast<std::size_t>(nper));
    for (int32_t i = 0; i < nper; ++i) ww[static_cast<std::size_t>(i)] = VELA_TWO_PI / per[i];
    std::vector<vela_result> out(static_cast<std::size_t>(nper));
    const vbatch::kernel k = vbatch::selected_kernel();
    for (auto _ : st) {
        for (double hh : dampings) {
            vbatch::run_float(k, hh, 0.01, ww.data(), nper, record().data(), nn, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    per_step(st, nper);
}

// One long record, 10 million samples at 200 sps (14 hours), the 111
// NGA-West2 periods at 5 %: the oscillators are all the parallel work there
// is, 111 of them over the threads.  Threads 1 against all cores gives the
// parallel efficiency (on a shared machine, 8 threads tell it where all
// cores are not free); the first million samples alone (8 MB, which the
// last-level cache holds) tell whether memory bandwidth limits it.  With
// sub-steps auto (substeps -1) the 15 periods below 10 dt run on k = 2, 3
// and 5 sub-steps, 18 % more steps than off: the figure is auto's time over
// off's, on one thread.  Run with --benchmark_repetitions and read the _min
// rows (the machine may be shared).
void BM_engine_long(benchmark::State& st) {
    static const std::vector<double> all = noise(vbench::size(10000000));
    const int32_t n = std::min(static_cast<int32_t>(st.range(1)), static_cast<int32_t>(all.size()));
    const std::vector<double>& aa = all;
    int32_t nper = 0;
    const double* per = vela_period_set("nga-west2", &nper);
    const double h = 0.05;
    const vela_request req{aa.data(), n, 0.005, per, nper, &h, 1, static_cast<int32_t>(st.range(0)),
                           static_cast<int32_t>(st.range(2)), VELA_INTERP_LINEAR};
    std::vector<vela_point> out(static_cast<std::size_t>(nper));
    for (auto _ : st) {
        if (vela_spectrum(&req, out.data(), nullptr, 0) != VELA_OK) return st.SkipWithError("vela_spectrum failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["per_step"] = benchmark::Counter(static_cast<double>(nper) * (n - 1),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// The smallest of the repetitions: the figure least disturbed by other work.
double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_engine_long)
    ->ArgNames({"threads", "samples", "substeps"})
    ->Args({1, 10000000, 0})
    ->Args({1, 10000000, -1})
    ->Args({8, 10000000, 0})
    ->Args({static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), 10000000, 0})
    ->Args({static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), 10000000, -1})
    ->Args({1, 1000000, 0})
    ->Args({1, 1000000, -1})
    ->Args({static_cast<int>(std::max(1u, std::thread::hardware_concurrency())), 1000000, 0})
    ->ComputeStatistics("min", smallest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_run_float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_engine)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
