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

#include <cstdint>
#include <vector>

#include "kernels/batch.h"
#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

constexpr int32_t nn = 100000;
const double dampings[] = {0.02, 0.05, 0.1};
constexpr int32_t ndamp = 3;

// Low-passed noise of about 300 cm/s^2 at 100 sps.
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
    const vela_request req{record().data(), nn, 0.01, per, nper, dampings, ndamp, static_cast<int32_t>(st.range(0))};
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

}  // namespace

BENCHMARK(BM_run_float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_engine)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
