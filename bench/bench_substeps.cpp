// Sub-steps: what they cost, and what they change on a real record.
//
//   build/release/bench/bench_substeps [--benchmark_filter=...]
//       vela_spectrum on a 200-sample-per-second record at the 111
//       NGA-West2 periods with sub-steps off, auto (linear) and auto
//       (sinc), for one damping (5 %) and for three, on one thread and
//       four.  Run with --benchmark_repetitions=10 and read the _min rows.  The record is
//       rsn8883_anaheim_090_g.txt from the shared data when it is there,
//       else low-passed noise of the same length.  The figure to read is
//       auto's time over off's.
//   build/release/bench/bench_substeps --table [FILE DT SCALE]
//       prints the Markdown table of the sub-steps section of docs/conventions.md: PSA
//       at 5 % damping at the NGA-West2 periods below 10 dt, at the
//       samples, on linear sub-steps and on sinc sub-steps, with the
//       relative differences.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vela/engine.h"
#include "vela/periods.h"
#include "smoke.h"

namespace {

constexpr double g_cms2 = 980.665;

std::vector<double> read_series(const std::string& path, double scale) {
    std::vector<double> a;
    std::ifstream in(path);
    double v = 0;
    while (in >> v) a.push_back(v * scale);
    a.resize(static_cast<std::size_t>(vbench::size(static_cast<int32_t>(a.size()))));
    return a;
}

// The 200-sps record of the benchmark: the real one when the shared data
// is there, else low-passed noise of about 100 cm/s^2 of the same length.
const std::vector<double>& record() {
    static const std::vector<double> aa = [] {
        std::vector<double> a = read_series(std::string(VELA_SHARED_DATA) + "/series/rsn8883_anaheim_090_g.txt", g_cms2);
        if (!a.empty()) return a;
        uint64_t s = 77;
        double lp = 0.0;
        for (int32_t i = 0; i < vbench::size(16396); ++i) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
            a.push_back(100.0 * lp);
        }
        return a;
    }();
    return aa;
}

constexpr double dt = 0.005;
const double dampings[] = {0.05, 0.02, 0.1};

// Arguments: substeps (0 off, -1 auto), interp (0 linear, 1 sinc),
// dampings, threads.
void BM_spectrum(benchmark::State& st) {
    int32_t nper = 0;
    const double* per = vela_period_set("nga-west2", &nper);
    const auto ndamp = static_cast<int32_t>(st.range(2));
    const std::vector<double>& aa = record();
    const vela_request req{aa.data(), static_cast<int32_t>(aa.size()), dt, per, nper, dampings, ndamp,
                           static_cast<int32_t>(st.range(3)), static_cast<int32_t>(st.range(0)),
                           static_cast<int32_t>(st.range(1))};
    std::vector<vela_point> out(static_cast<std::size_t>(nper) * static_cast<std::size_t>(ndamp));
    for (auto _ : st) {
        if (vela_spectrum(&req, out.data(), nullptr, 0) != VELA_OK) return st.SkipWithError("vela_spectrum failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.SetLabel(st.range(0) == 0 ? "off" : st.range(1) == 0 ? "auto linear" : "auto sinc");
}

// PSA at 5 % at the NGA-West2 periods below 10 dt (and the first at or
// above it), three ways.
int print_table(const std::string& path, double step, double scale) {
    const std::vector<double> aa = read_series(path, scale);
    if (aa.empty()) {
        std::fprintf(stderr, "bench_substeps: no samples in %s\n", path.c_str());
        return 2;
    }
    int32_t nper = 0;
    const double* all = vela_period_set("nga-west2", &nper);
    std::vector<double> per;
    for (int32_t i = 0; i < nper; ++i) {
        per.push_back(all[i]);
        if (all[i] >= 10 * step) break;
    }
    const double hh = 0.05;
    const auto np = static_cast<int32_t>(per.size());
    std::vector<vela_point> off(per.size()), lin(per.size()), sinc(per.size());
    const struct {
        int32_t substeps, interp;
        std::vector<vela_point>* out;
    } runs[] = {{VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR, &off},
                {VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR, &lin},
                {VELA_SUBSTEPS_AUTO, VELA_INTERP_SINC, &sinc}};
    for (const auto& r : runs) {
        const vela_request req{aa.data(), static_cast<int32_t>(aa.size()), step, per.data(), np, &hh, 1, 1,
                               r.substeps, r.interp};
        char msg[200];
        if (vela_spectrum(&req, r.out->data(), msg, sizeof msg) != VELA_OK) {
            std::fprintf(stderr, "bench_substeps: %s\n", msg);
            return 2;
        }
    }
    std::printf("| T (s) | k | PSA at samples | PSA linear sub-steps | linear / samples - 1 | PSA sinc sub-steps | "
                "sinc / samples - 1 | sinc / linear - 1 |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    // Differences in per cent to three places; one that rounds to zero is
    // printed as 0 whatever its sign (sub-steps that find the peak at a
    // sample differ from it by rounding only).
    auto pct = [](double x, double y) {
        const double d = 100 * (x / y - 1);
        if (std::fabs(d) < 0.0005) return std::string("0");
        char b[32];
        std::snprintf(b, sizeof b, "%+.3f %%", d);
        return std::string(b);
    };
    for (std::size_t i = 0; i < per.size(); ++i) {
        const double a = off[i].psa, b = lin[i].psa, c = sinc[i].psa;
        std::printf("| %g | %d | %.3f | %.3f | %s | %.3f | %s | %s |\n", per[i], lin[i].k, a, b, pct(b, a).c_str(),
                    c, pct(c, a).c_str(), pct(c, b).c_str());
    }
    return 0;
}

}  // namespace

// The machine may be shared: the smallest of the repetitions is the figure
// least disturbed by other work.
double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_spectrum)
    ->ArgNames({"substeps", "interp", "dampings", "threads"})
    ->Args({0, 0, 1, 1})
    ->Args({-1, 0, 1, 1})
    ->Args({-1, 1, 1, 1})
    ->Args({0, 0, 3, 1})
    ->Args({-1, 0, 3, 1})
    ->Args({0, 0, 3, 4})
    ->Args({-1, 0, 3, 4})
    ->ComputeStatistics("min", smallest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--table") == 0) {
        if (argc == 5) return print_table(argv[2], std::stod(argv[3]), std::stod(argv[4]));
        if (argc == 2)
            return print_table(std::string(VELA_SHARED_DATA) + "/series/rsn8883_anaheim_090_g.txt", dt, g_cms2);
        std::fprintf(stderr, "usage: bench_substeps --table [FILE DT SCALE]\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
