// Processing against spectra: one 16396-sample record at 200 sps (the
// length of the Anaheim record) through vela_process with every step --
// linear trend, 5 % Hann taper, the automatic pads (6000 zeros at each end
// for the order-4 high-pass at 0.1 Hz), the acausal high-pass and low-pass
// (25 Hz), the order-6 baseline -- against vela_spectrum of the same record
// on the 111 NGA-West2 periods at 5 % damping, one thread each, with
// sub-steps off and with the databases' automatic sub-steps (vela
// spectrum's default).  The target: processing costs no more than the
// spectrum.
//
//   build/release/bench/bench_process [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/process.h"

namespace {

constexpr int32_t nn = 16396;
constexpr double dt = 0.005;

// Low-passed noise of about 300 cm/s^2 with a drift, as a raw record has.
const std::vector<double>& record() {
    static const std::vector<double> aa = [] {
        std::vector<double> a;
        uint64_t s = 77;
        double lp = 0.0;
        for (int32_t i = 0; i < nn; ++i) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
            a.push_back(300.0 * lp + 0.5 + 1e-4 * i);
        }
        return a;
    }();
    return aa;
}

void BM_process_every_step(benchmark::State& st) {
    vela_process_options o;
    vela_process_defaults(&o);
    o.detrend = VELA_DETREND_LINEAR;
    o.taper = 0.05;
    o.hp_hz = 0.1;
    o.lp_hz = 25.0;
    o.baseline = 1;
    std::vector<double> out(nn);
    vela_process_report rep{};
    for (auto _ : st) {
        if (vela_process(&o, record().data(), nn, dt, out.data(), &rep, nullptr, 0) != VELA_OK)
            st.SkipWithError("vela_process failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["padded"] = static_cast<double>(nn + 2 * rep.npad);
}
BENCHMARK(BM_process_every_step)->Unit(benchmark::kMicrosecond);

void BM_spectrum(benchmark::State& st, int32_t substeps) {
    int32_t nper = 0;
    const double* periods = vela_period_set("nga-west2", &nper);
    const double h = 0.05;
    std::vector<vela_point> out(static_cast<std::size_t>(nper));
    const vela_request req{record().data(), nn, dt, periods, nper, &h, 1, 1, substeps, VELA_INTERP_LINEAR};
    for (auto _ : st) {
        if (vela_spectrum(&req, out.data(), nullptr, 0) != VELA_OK) st.SkipWithError("vela_spectrum failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["periods"] = nper;
}
BENCHMARK_CAPTURE(BM_spectrum, substeps_off, VELA_SUBSTEPS_OFF)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_spectrum, substeps_auto, VELA_SUBSTEPS_AUTO)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
