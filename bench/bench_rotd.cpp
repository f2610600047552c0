// Benchmarks of the orientation-independent spectra (vela_rotd) against
// what they are measured by: the two components' spectra on the fastest
// kernel, and the plain evaluation at every sample and angle.  Not run by
// the tests: speed is measured here, correctness there.
//
//   build/release/bench/bench_rotd [--benchmark_filter=...]
//   build/release/bench/bench_rotd --benchmark_filter=BM_real_ratio --benchmark_repetitions=5
//
// The real pairs (BM_real_*): RSN8883 Anaheim and RSN8884 Brea (16396
// samples at 200 sps) and the Whittier ACAT pair (1646 at 50 sps), the 111
// NGA-West2 periods at 5 % or at 5, 2 and 10 %, sub-steps off or auto, one
// thread, RotD00/50/100.  BM_real_ratio times both components' spectra
// (vela_spectrum) and vela_rotd side by side in each iteration and reports
// their smallest times and the ratio; VELA_KERNEL=avx2 (or scalar) runs
// both on that kernel.  Figures and the machine: docs/performance.md.
//
// The synthetic pairs: two 100000-sample records at 100 sps, 111 periods from 0.01 s
// to 20 s (log spaced), 5 % damping, 180 angles.  "noise" is stationary
// filtered noise (the record of bench_vela and a second one like it);
// "quake" is the same under an envelope that rises, holds and decays, as a
// record of shaking does.  Counter "cand" is the mean number of samples per
// period evaluated at every angle.  "Baseline" (BM_brute) is the plain loop
// compiled as the library is (x86-64: SSE2), "avx2" the same source
// compiled for AVX2.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/rotd_internal.h"
#include "kernels/batch.h"
#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/rotd.h"
#include "vela/vela.h"
#include "smoke.h"

namespace {

const int32_t nn = vbench::size(100000);
constexpr int32_t nper = 111;
constexpr double dt = 0.01;
constexpr double damping = 0.05;

std::vector<double> noise(uint64_t seed, bool envelope) {
    std::vector<double> aa;
    uint64_t s = seed;
    double lp = 0.0;
    for (int32_t i = 0; i < nn; ++i) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
        double e = 1.0;
        if (envelope) {
            const double t = i / static_cast<double>(nn);  // rise to 0.1, hold to 0.3, then decay
            e = t < 0.1 ? (t / 0.1) * (t / 0.1) : t < 0.3 ? 1.0 : std::exp(-(t - 0.3) / 0.1);
        }
        aa.push_back(300.0 * lp * e);
    }
    return aa;
}

struct pair {
    std::vector<double> a1, a2;
    double dt;
};

const pair& synthetic(bool quake) {
    static const pair noise_pair{noise(77, false), noise(78, false), dt};
    static const pair quake_pair{noise(77, true), noise(78, true), dt};
    return quake ? quake_pair : noise_pair;
}

std::vector<double> read_series(const std::string& name) {
    std::vector<double> v;
    const std::string path = std::string(VELA_SHARED_DATA) + "/series/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        double x;
        while (std::fscanf(f, "%lf", &x) == 1) v.push_back(x * 980.665);
        std::fclose(f);
    }
    v.resize(std::min(v.size(), static_cast<std::size_t>(vbench::size(static_cast<int32_t>(v.size())))));
    return v;
}

const pair& anaheim() {
    static const pair p{read_series("rsn8883_anaheim_090_g.txt"), read_series("rsn8883_anaheim_360_g.txt"), 0.005};
    return p;
}

const std::vector<double>& periods() {
    static const std::vector<double> p = [] {
        std::vector<double> v;
        for (int32_t i = 0; i < nper; ++i) v.push_back(0.01 * std::pow(2000.0, i / (nper - 1.0)));
        return v;
    }();
    return p;
}

// The two components' spectra on the kernel the programs choose.
void BM_two_spectra(benchmark::State& st, bool quake) {
    const pair& p = synthetic(quake);
    std::vector<double> ww;
    for (double T : periods()) ww.push_back(VELA_TWO_PI / T);
    std::vector<vela_result> out(nper);
    const vbatch::kernel k = vbatch::selected_kernel();
    for (auto _ : st) {
        vbatch::run_float(k, damping, p.dt, ww.data(), nper, p.a1.data(), nn, out.data());
        vbatch::run_float(k, damping, p.dt, ww.data(), nper, p.a2.data(), nn, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    st.SetLabel(vbatch::kernel_name(k));
}

void run_rotd(benchmark::State& st, const pair& p, vrotd::path path, int32_t threads) {
    if (p.a1.empty()) return st.SkipWithError("shared data absent");
    const double pct[3] = {0.0, 50.0, 100.0};
    vela_rotd_request rq{};
    rq.a1 = p.a1.data();
    rq.n1 = static_cast<int32_t>(p.a1.size());
    rq.a2 = p.a2.data();
    rq.n2 = static_cast<int32_t>(p.a2.size());
    rq.dt = p.dt;
    rq.periods = periods().data();
    rq.nper = nper;
    rq.dampings = &damping;
    rq.ndamp = 1;
    rq.percentiles = pct;
    rq.npct = 3;
    rq.threads = threads;
    std::vector<vela_rotd_point> pts(nper);
    std::vector<double> sd(nper * 3), psa(nper * 3);
    vela_rotd_result out{};
    out.points = pts.data();
    out.sd_pct = sd.data();
    out.psa_pct = psa.data();
    char msg[256];
    for (auto _ : st) {
        if (vrotd::compute(&rq, &out, msg, sizeof msg, path) != VELA_OK) return st.SkipWithError(msg);
        benchmark::DoNotOptimize(pts.data());
    }
    double cand = 0.0;
    for (const vela_rotd_point& q : pts) cand += q.candidates;
    st.counters["cand"] = cand / nper;
}

void BM_rotd(benchmark::State& st, bool quake, vrotd::path path) {
    if (path == vrotd::path::avx2 && !vbatch::kernel_runs("avx2"))
        return st.SkipWithError("no AVX2");
    if (path == vrotd::path::avx512 && !vbatch::kernel_runs("avx512"))
        return st.SkipWithError("no AVX-512");
    run_rotd(st, synthetic(quake), path, 1);
}

void BM_rotd_threads(benchmark::State& st) { run_rotd(st, synthetic(true), vrotd::path::automatic, 4); }

void BM_rotd_anaheim(benchmark::State& st) { run_rotd(st, anaheim(), vrotd::path::automatic, 1); }

// The plain evaluation: both responses of each period, then every sample at
// every angle (the angle loop innermost, which the compiler vectorises: for
// the baseline instruction set as the library is built, and for AVX2).
void brute_angles(const std::vector<double>& u1, const std::vector<double>& u2, const std::vector<double>& c,
                  const std::vector<double>& s, std::vector<double>& D) {
    for (double& d : D) d = 0.0;
    const size_t na = D.size();
    for (size_t i = 0; i < u1.size(); ++i) {
        const double x = u1[i], y = u2[i];
        for (size_t k = 0; k < na; ++k) {
            const double v = std::fabs(c[k] * x + s[k] * y);
            D[k] = v > D[k] ? v : D[k];
        }
    }
}

#if defined(__x86_64__)
// The same source for AVX2 (no FMA: the rounding is the plain loop's).
__attribute__((target("avx2"))) void brute_angles_avx2(const std::vector<double>& u1, const std::vector<double>& u2,
                                                       const std::vector<double>& c, const std::vector<double>& s,
                                                       std::vector<double>& D) {
    for (double& d : D) d = 0.0;
    const size_t na = D.size();
    for (size_t i = 0; i < u1.size(); ++i) {
        const double x = u1[i], y = u2[i];
        for (size_t k = 0; k < na; ++k) {
            const double v = std::fabs(c[k] * x + s[k] * y);
            D[k] = v > D[k] ? v : D[k];
        }
    }
}
#endif

void BM_brute(benchmark::State& st, bool quake, bool avx2) {
#if defined(__x86_64__)
    if (avx2 && !__builtin_cpu_supports("avx2")) return st.SkipWithError("no AVX2");
#else
    if (avx2) return st.SkipWithError("no AVX2");
#endif
    const pair& p = synthetic(quake);
    int32_t na = 0;
    vela_rotd_directions(0.0, 0, &na, nullptr, nullptr, nullptr, nullptr, 0);
    std::vector<double> deg(na), c(na), s(na), D(na), u1(nn), u2(nn);
    vela_rotd_directions(0.0, na, &na, deg.data(), c.data(), s.data(), nullptr, 0);
    for (auto _ : st) {
        for (double T : periods()) {
            vela_response(damping, VELA_TWO_PI / T, p.dt, p.a1.data(), nn, u1.data());
            vela_response(damping, VELA_TWO_PI / T, p.dt, p.a2.data(), nn, u2.data());
#if defined(__x86_64__)
            if (avx2)
                brute_angles_avx2(u1, u2, c, s, D);
            else
#endif
                brute_angles(u1, u2, c, s, D);
            benchmark::DoNotOptimize(D.data());
        }
    }
}

// The real pairs as users have them: both components' spectra through
// vela_spectrum against vela_rotd (RotD00/50/100), one thread each, the 111
// NGA-West2 periods at 5 % (or 2, 5, 10 %), sub-steps off or auto.  The
// figure to read is rotd over spectra for the same arguments.
struct real_pair {
    const char* name;
    const char* h1;
    const char* h2;
    double dt;
    double scale;
};
constexpr real_pair real_pairs[] = {
    {"anaheim", "rsn8883_anaheim_360_g.txt", "rsn8883_anaheim_090_g.txt", 0.005, 1.0},
    {"brea", "rsn8884_brea_360_g.txt", "rsn8884_brea_090_g.txt", 0.005, 1.0},
    {"whittier", "whittier_acat090_cms2.txt", "whittier_acat180_cms2.txt", 0.02, 1.0 / 980.665},
};

const pair& real(int which) {
    static const std::vector<pair> all = [] {
        std::vector<pair> v;
        for (const real_pair& r : real_pairs) {
            pair p{read_series(r.h1), read_series(r.h2), r.dt};
            for (double& a : p.a1) a *= r.scale;
            for (double& a : p.a2) a *= r.scale;
            v.push_back(std::move(p));
        }
        return v;
    }();
    return all[static_cast<std::size_t>(which)];
}

const double real_dampings[] = {0.05, 0.02, 0.1};

// Arguments: pair (index of real_pairs), dampings (1 or 3), substeps (0 off, -1 auto).
void BM_real_spectra(benchmark::State& st) {
    const pair& p = real(static_cast<int>(st.range(0)));
    if (p.a1.empty()) return st.SkipWithError("shared data absent");
    int32_t np = 0;
    const double* per = vela_period_set("nga-west2", &np);
    const auto nd = static_cast<int32_t>(st.range(1));
    std::vector<vela_point> out(static_cast<std::size_t>(np * nd));
    const double* comp[2] = {p.a1.data(), p.a2.data()};
    const int32_t len[2] = {static_cast<int32_t>(p.a1.size()), static_cast<int32_t>(p.a2.size())};
    char msg[256];
    for (auto _ : st) {
        for (int c = 0; c < 2; ++c) {
            const vela_request rq{comp[c], len[c], p.dt, per, np, real_dampings, nd, 1,
                                  static_cast<int32_t>(st.range(2)), VELA_INTERP_LINEAR};
            if (vela_spectrum(&rq, out.data(), msg, sizeof msg) != VELA_OK) return st.SkipWithError(msg);
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetLabel(real_pairs[st.range(0)].name);
}

// One vela_rotd call on a real pair at the 111 nga-west2 periods, its
// request and the outputs it writes (RotD00, 50 and 100), for one thread.
struct real_rotd_call {
    std::vector<vela_rotd_point> pts;
    std::vector<double> sd, psa;
    vela_rotd_request rq{};
    vela_rotd_result out{};

    real_rotd_call(const pair& p, const double* per, int32_t np, int32_t nd, int32_t sub)
        : pts(static_cast<std::size_t>(np * nd)), sd(pts.size() * 3), psa(pts.size() * 3) {
        static const double pct[3] = {0.0, 50.0, 100.0};
        rq.a1 = p.a1.data();
        rq.n1 = static_cast<int32_t>(p.a1.size());
        rq.a2 = p.a2.data();
        rq.n2 = static_cast<int32_t>(p.a2.size());
        rq.dt = p.dt;
        rq.periods = per;
        rq.nper = np;
        rq.dampings = real_dampings;
        rq.ndamp = nd;
        rq.percentiles = pct;
        rq.npct = 3;
        rq.threads = 1;
        rq.substeps = sub;
        out.points = pts.data();
        out.sd_pct = sd.data();
        out.psa_pct = psa.data();
    }
    real_rotd_call(const real_rotd_call&) = delete;
    real_rotd_call& operator=(const real_rotd_call&) = delete;
};

void BM_real_rotd(benchmark::State& st) {
    const pair& p = real(static_cast<int>(st.range(0)));
    if (p.a1.empty()) return st.SkipWithError("shared data absent");
    int32_t np = 0;
    const double* per = vela_period_set("nga-west2", &np);
    real_rotd_call c(p, per, np, static_cast<int32_t>(st.range(1)), static_cast<int32_t>(st.range(2)));
    char msg[256];
    for (auto _ : st) {
        if (vela_rotd(&c.rq, &c.out, msg, sizeof msg) != VELA_OK) return st.SkipWithError(msg);
        benchmark::DoNotOptimize(c.pts.data());
    }
    double cand = 0.0;
    for (const vela_rotd_point& q : c.pts) cand += q.candidates;
    st.counters["cand"] = cand / static_cast<double>(c.pts.size());
    st.SetLabel(real_pairs[st.range(0)].name);
}

// Both of the above paired in each iteration, the figure the target is
// set in: counter "ratio" is the smallest rotd time over the smallest
// spectra time of the run (each taken the same number of times, side by
// side, so that the machine's load weighs on both alike).
void BM_real_ratio(benchmark::State& st) {
    const pair& p = real(static_cast<int>(st.range(0)));
    if (p.a1.empty()) return st.SkipWithError("shared data absent");
    int32_t np = 0;
    const double* per = vela_period_set("nga-west2", &np);
    const auto nd = static_cast<int32_t>(st.range(1));
    const auto sub = static_cast<int32_t>(st.range(2));
    std::vector<vela_point> points(static_cast<std::size_t>(np * nd));
    real_rotd_call c(p, per, np, nd, sub);
    char msg[256];
    double best_spec = INFINITY, best_rotd = INFINITY;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const std::vector<double>* a : {&p.a1, &p.a2}) {
            const vela_request sr{a->data(), static_cast<int32_t>(a->size()), p.dt, per, np, real_dampings, nd, 1, sub,
                                  VELA_INTERP_LINEAR};
            if (vela_spectrum(&sr, points.data(), msg, sizeof msg) != VELA_OK) return st.SkipWithError(msg);
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (vela_rotd(&c.rq, &c.out, msg, sizeof msg) != VELA_OK) return st.SkipWithError(msg);
        const auto t2 = std::chrono::steady_clock::now();
        best_spec = std::min(best_spec, std::chrono::duration<double, std::milli>(t1 - t0).count());
        best_rotd = std::min(best_rotd, std::chrono::duration<double, std::milli>(t2 - t1).count());
        benchmark::DoNotOptimize(c.pts.data());
        benchmark::DoNotOptimize(points.data());
    }
    st.counters["spectra_ms"] = best_spec;
    st.counters["rotd_ms"] = best_rotd;
    st.counters["ratio"] = best_rotd / best_spec;
    st.SetLabel(real_pairs[st.range(0)].name);
}

void real_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"pair", "dampings", "substeps"});
    for (int pr = 0; pr < 3; ++pr)
        for (int nd : {1, 3})
            for (int sub : {0, -1}) b->Args({pr, nd, sub});
}

BENCHMARK(BM_real_spectra)->Apply(real_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_real_rotd)->Apply(real_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_real_ratio)->Apply(real_args)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_two_spectra, noise, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rotd, noise_avx2, false, vrotd::path::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rotd, noise_avx512, false, vrotd::path::avx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rotd, noise_generic, false, vrotd::path::generic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_two_spectra, quake, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rotd, quake_avx2, true, vrotd::path::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rotd, quake_avx512, true, vrotd::path::avx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rotd, quake_generic, true, vrotd::path::generic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotd_threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_rotd_anaheim)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_brute, noise, false, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_brute, quake, true, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_brute, noise_avx2, false, true)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_brute, quake_avx2, true, true)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
