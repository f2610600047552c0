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
#include <optional>
#include <string>
#include <vector>

#include "kernels/batch.h"
#include "kernels/batch_kernels.h"
#include "lanes.h"
#include "vela/fixcore.h"
#include "vela/vela.h"
#include "smoke.h"

namespace {

using vbatch::kernel;

constexpr double two_pi = 6.283185307179586;
const int32_t nn = vbench::size(100000);
constexpr int32_t nper = 96;

// 96 distinct periods from 0.02 s to 15 s (the long list without its
// repeats would be 83), 5 % damping, 100 sps.
struct setup {
    std::vector<double> ww, aa;
    std::vector<int16_t> counts;
    std::vector<int16_t> sweep;  // wraps 24 of the 96 periods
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
        // A sine sweeping 0.3 to 20 Hz over the record, 11600 counts: the
        // periods it dwells on long enough grow past 32 bits.
        double ph = 0.0;
        for (int32_t i = 0; i < nn; ++i) {
            ph += two_pi * 0.3 * std::pow(20.0 / 0.3, static_cast<double>(i) / nn) * 0.01;
            sweep.push_back(static_cast<int16_t>(std::lround(11600.0 * std::sin(ph))));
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

// Five dampings of every period in one call, as the spectrum engine makes
// it: 480 (damping, period) pairs sharing the groups.
void BM_float_pairs(benchmark::State& st, kernel k) {
    if (!vbatch::kernel_available(k)) return st.SkipWithError("kernel not available on this CPU");
    const setup& d = data();
    std::vector<double> hh, ww;
    for (double h : {0.0, 0.02, 0.05, 0.1, 0.2})
        for (double w : d.ww) hh.push_back(h), ww.push_back(w);
    const int32_t n = static_cast<int32_t>(ww.size());
    std::vector<vela_result> out(ww.size());
    for (auto _ : st) {
        vbatch::run_float_pairs(k, 0.01, hh.data(), ww.data(), n, d.aa.data(), nn, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    per_step(st, static_cast<double>(n) * (nn - 1));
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

// The same periods over the sweep, of which 24 wrap: against BM_fixed, what
// finding and reporting the wraps costs.
void BM_fixed_wrapping(benchmark::State& st, kernel k) {
    if (!vbatch::kernel_available(k)) return st.SkipWithError("kernel not available on this CPU");
    const setup& d = data();
    std::vector<vela_rslt> out(nper);
    std::vector<int32_t> wrapped(nper);
    for (auto _ : st) {
        vbatch::run_fixed(k, d.cf.data(), d.fudge.data(), nper, d.sweep.data(), nn, out.data(), wrapped.data());
        benchmark::DoNotOptimize(out.data());
    }
    int n = 0;
    for (int32_t w : wrapped) n += w;
    st.SetLabel(std::to_string(n) + " wrapped");
    per_step(st, static_cast<double>(nper) * (nn - 1));
}

// The integer kernel with and without its wrap report (the block bounds and
// the exact 64-bit lanes where they fail), through the library's dispatch,
// on the widest kernel this CPU runs: what the report costs.  The kernels
// are the benchmark's own copies (lanes.h).
void BM_fixed_lanes(benchmark::State& st, bool checked) {
    // Ask the CPU first: the ISA files' code may only run where it can.
    auto runs = [](const char* name) {
        const std::optional<kernel> k = vbatch::find_kernel(name);
        return k && vbatch::kernel_available(*k);
    };
    const char* isa = nullptr;
    vbench::lane_sets sets{nullptr, nullptr};
#if defined(VELA_BENCH_avx512)
    if (isa == nullptr && runs("avx512")) isa = "avx512", sets = vbench::avx512_lanes();
#endif
#if defined(VELA_BENCH_avx2)
    if (isa == nullptr && runs("avx2")) isa = "avx2", sets = vbench::avx2_lanes();
#endif
    if (isa == nullptr) return st.SkipWithError("no SIMD kernel");
    const setup& d = data();
    std::vector<vela_rslt> out(nper);
    std::vector<int32_t> wrapped(nper);
    const vbatch::detail::kernel_set& ks = checked ? *sets.checked : *sets.unchecked;
    for (auto _ : st) {
        vbatch::detail::run_fixed_with(ks, d.cf.data(), d.fudge.data(), nper, d.counts.data(), nn, out.data(),
                                       wrapped.data());
        benchmark::DoNotOptimize(out.data());
    }
    for (int32_t w : wrapped)
        if (w) return st.SkipWithError("a period wrapped: the record is not the intended one");
    st.SetLabel(isa);
    per_step(st, static_cast<double>(nper) * (nn - 1));
}


}  // namespace

// The double and the integer runs of every kernel in the library's table,
// then the others, in that order.
int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    const struct {
        std::string what;
        void (*fn)(benchmark::State&, kernel);
    } per_kernel[] = {{"BM_float/", BM_float}, {"BM_float_pairs/", BM_float_pairs}, {"BM_fixed/", BM_fixed},
                     {"BM_fixed_wrapping/", BM_fixed_wrapping}};
    for (const auto& b : per_kernel)
        for (int i = 0; i < vbatch::kernel_count(); ++i)
            RegisterBenchmark((b.what + vbatch::kernel_name(kernel{i})).c_str(), b.fn, kernel{i})
                ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_fixed_lanes/checked", BM_fixed_lanes, true)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_fixed_lanes/unchecked", BM_fixed_lanes, false)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
