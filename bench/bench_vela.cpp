// Benchmarks of the oscillator kernels (ns per oscillator step, per path).
// Not run by the tests: speed is measured here, correctness there.  The
// reader's benchmarks are in bench_reader.cpp.
//
//   build/release/bench/bench_vela [--benchmark_filter=...]
//
// The column per_step is the time per period per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernels/batch_kernels.h"
#include "kernels/batch.h"
#include "vela/fixcore.h"
#include "vela/vela.h"

namespace {

using vbatch::kernel;

constexpr double two_pi = 6.283185307179586;
constexpr int32_t nn = 100000;
constexpr int32_t nper = 96;

// 96 distinct periods from 0.02 s to 15 s (the long list without its
// repeats would be 83), 5 % damping, 100 sps.
struct setup {
    std::vector<double> ww, aa;
    std::vector<int16_t> counts;
    std::vector<vela_cf> cf;
    std::vector<int32_t> fudge;
    setup() {
        uint64_t s = 77;
        double lp = 0.0;
        for (int32_t i = 0; i < nn; ++i) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
            aa.push_back(300.0 * lp);
            counts.push_back(static_cast<int16_t>(std::lround(10.0 * aa.back())));
        }
        for (int32_t i = 0; i < nper; ++i) {
            const double T = 0.02 * std::pow(15.0 / 0.02, i / (nper - 1.0));
            ww.push_back(two_pi / T);
            vela_cf c;
            vela_c_checked(0.05, ww.back(), T, 0.01, &c);
            cf.push_back(c);
            fudge.push_back(fixcore_psv_fudge());
        }
    }
};

const setup& data() {
    static const setup d;
    return d;
}

void per_step(benchmark::State& st, double steps) {
    st.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_float(benchmark::State& st, kernel k) {
    if (!vbatch::kernel_available(k)) return st.SkipWithError("kernel not available on this CPU");
    const setup& d = data();
    std::vector<vela_result> out(nper);
    for (auto _ : st) {
        vbatch::run_float(k, 0.05, 0.01, d.ww.data(), nper, d.aa.data(), nn, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    per_step(st, static_cast<double>(nper) * (nn - 1));
}

void BM_fixed(benchmark::State& st, kernel k) {
    if (!vbatch::kernel_available(k)) return st.SkipWithError("kernel not available on this CPU");
    const setup& d = data();
    std::vector<vela_rslt> out(nper);
    std::vector<int32_t> wrapped(nper);
    for (auto _ : st) {
        vbatch::run_fixed(k, d.cf.data(), d.fudge.data(), nper, d.counts.data(), nn, out.data(), wrapped.data());
        benchmark::DoNotOptimize(out.data());
    }
    for (int32_t w : wrapped)
        if (w) return st.SkipWithError("a period wrapped: the record is not the intended one");
    per_step(st, static_cast<double>(nper) * (nn - 1));
}

// The integer kernel with and without its range accumulation, three vectors
// of the widest kernel this CPU runs: what the exact wrap report costs.
void BM_fixed_lanes(benchmark::State& st, bool checked) {
    // Ask the CPU first: the ISA files' code may only run where it can.
    const vbatch::detail::kernel_set* ks = nullptr;
    if (vbatch::kernel_available(kernel::avx512))
        ks = vbatch::detail::avx512_kernels();
    else if (vbatch::kernel_available(kernel::avx2))
        ks = vbatch::detail::avx2_kernels();
    if (ks == nullptr) return st.SkipWithError("no SIMD kernel");
    const setup& d = data();
    const int lanes = 3 * ks->width;
    vbatch::detail::fixed_lanes c;
    vbatch::detail::fill_fixed_lanes(c, d.cf.data() + 20, lanes);
    vbatch::detail::fixed_peaks pk;
    const vbatch::detail::fixed_fn fn = checked ? ks->run_fixed[2] : ks->run_fixed_unchecked;
    for (auto _ : st) {
        fn(c, lanes, d.counts.data(), nn, pk);
        benchmark::DoNotOptimize(&pk);
    }
    st.SetLabel(ks->width == 8 ? "avx512" : "avx2");
    per_step(st, static_cast<double>(lanes) * (nn - 1));
}

BENCHMARK_CAPTURE(BM_float, scalar, kernel::scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_float, avx2, kernel::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_float, avx512, kernel::avx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_fixed, scalar, kernel::scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_fixed, avx2, kernel::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_fixed, avx512, kernel::avx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_fixed_lanes, checked, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_fixed_lanes, unchecked, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
