// Every reader on the shared files: vprep::parse of each record file under
// the shared data's original/ and formats/ (the file already in memory, as
// the programs hold it), time a sample (per_sample) and the most memory the
// reading holds at once beyond the file's own bytes, a sample (peak_bytes:
// every allocation of parse_file counted, less the file's own bytes, which
// the record keeps for its samples' texts; for a made file only with
// VELA_BENCH_WRITE_SYNTHETIC); and the vela command's plain reader
// (vprep::plain::read) on one value a line.  The formats the shared data
// has no file of (COSMOS, K-NET, PEER VT2 and DT2) are read from files made
// here of the samples of its longest AT2 record, laid out as the agencies
// write them (synthetic/...).  With VELA_BENCH_WRITE_SYNTHETIC=folder the
// made files are also written there, to run the programs on.  Counter rec_bytes is what the
// parsed record holds a sample beyond the file's bytes (the samples'
// array, with their text), from the vector's capacity and the sample's
// size; a text longer than the string's own room would add a heap block,
// which none of the shared files' numbers needs.
//
//   build/release/bench/bench_formats [--benchmark_filter=...]
//
// The figures are per file; --benchmark_repetitions=N adds the least of the
// N runs (_min) beside the mean.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "input/plain.h"
#include "input/records.h"
#include "smoke.h"

// The bytes allocated now and the most at once since the last reset, for
// peak_bytes (one thread allocates while a benchmark runs).
std::size_t allocated = 0, allocated_peak = 0;

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    allocated += malloc_usable_size(p);
    allocated_peak = std::max(allocated_peak, allocated);
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    allocated -= malloc_usable_size(p);
    std::free(p);
}

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

struct file {
    std::string name, text;
    std::string path;  // where it is written, if it is
};

std::string printf_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf_line(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// A COSMOS V2 file of the samples (cm/s^2), acceleration, velocity and
// displacement blocks in (8F10.5) as the agencies write them (the velocity
// and displacement here are the same numbers: only the first block is
// read, the others are text to pass).
std::string cosmos_text(const std::vector<double>& a, double dt) {
    std::string t;
    t += "Corrected acceleration    (Format v01.20 with 13 text lines) Src: vela benchmark\n";
    for (int i = 2; i <= 12; ++i) t += printf_line("Text line %d of the benchmark's own COSMOS file\n", i);
    t += "Values used when parameter or data value is unknown/unspecified:   -999, -999.0\n";
    t += " 100 Integer-header values follow on  10 lines, Format= (10I8)\n";
    for (int l = 0; l < 10; ++l) {
        for (int k = 0; k < 10; ++k) t += "    -999";
        t += "\n";
    }
    t += " 100 Real-header values follow on  17 lines, Format= (6F13.6)\n";
    for (int r = 1; r <= 100; ++r) {
        const double v = r == 34 ? 1.0 / dt : r == 62 ? dt : -999.0;
        t += printf_line("%13.6f", v);
        if (r % 6 == 0 || r == 100) t += "\n";
    }
    t += "   1 Comment line(s) follow, each starting with a \"|\":\n";
    t += "| Made by bench_formats from a PEER record\n";
    const double secs = static_cast<double>(a.size()) * dt;
    for (const char* what : {"acceleration", "velocity", "displacement"}) {
        t += printf_line("%8zu %s pts, approx %4.0f secs, units=cm/sec2 (04), Format=(8F10.5)\n", a.size(), what,
                         secs);
        for (std::size_t i = 0; i < a.size(); ++i) {
            t += printf_line("%10.5f", a[i]);
            if (i % 8 == 7 || i + 1 == a.size()) t += "\n";
        }
    }
    t += "End-of-data for Chan  1 acceleration\n";
    return t;
}

// A K-NET ASCII file of the samples as 24-bit counts, 8 to a line.
std::string knet_text(const std::vector<double>& a, double dt) {
    std::string t;
    t += "Origin Time       2003/01/02 04:05:00\nLat.              34.000\nLon.              142.000\n";
    t += "Depth. (km)       10\nMag.              4.0\nStation Code      BENCH1\nStation Lat.      34.1000\n";
    t += "Station Lon.      142.1000\nStation Height(m) 10\nRecord Time       2003/01/02 04:05:15\n";
    t += printf_line("Sampling Freq(Hz) %.0fHz\n", 1.0 / dt);
    t += "Duration Time(s)  1\nDir.              E-W\nScale Factor      3920(gal)/6182761\n";
    t += "Max. Acc. (gal)   2000.000\nLast Correction   2003/01/02 04:05:00\nMemo.             \n";
    for (std::size_t i = 0; i < a.size(); ++i) {
        t += printf_line(" %8ld", std::lround(a[i] * 6182761.0 / 3920.0));
        if (i % 8 == 7 || i + 1 == a.size()) t += "\n";
    }
    return t;
}

// The AT2 text with line 3 naming another series: a VT2 or DT2 file.
std::string peer_series_text(const std::string& at2, const char* line3) {
    std::size_t start = 0;
    for (int l = 0; l < 2; ++l) start = at2.find('\n', start) + 1;
    const std::size_t end = at2.find('\n', start);
    return at2.substr(0, start) + line3 + at2.substr(end);
}

// The made files, from the longest AT2 among `v`.
void add_synthetic(std::vector<file>& v) {
    const file* longest = nullptr;
    for (const file& f : v)
        if (f.name.size() > 4 && f.name.substr(f.name.size() - 4) == ".AT2" &&
            (!longest || f.text.size() > longest->text.size()))
            longest = &f;
    if (!longest) return;
    const vprep::parsed p = vprep::parse(longest->text);
    if (!p.rec) return;
    std::vector<double> a;
    for (const vprep::sample& s : p.rec->samples) a.push_back(s.value * 980.665);
    const double dt = p.rec->dt;
    std::vector<file> made = {
        {"synthetic/bench.v2", cosmos_text(a, dt), {}},
        {"synthetic/bench.EW", knet_text(a, dt), {}},
        {"synthetic/bench.VT2", peer_series_text(longest->text, "VELOCITY TIME SERIES IN UNITS OF CM/SEC"), {}},
        {"synthetic/bench.DT2", peer_series_text(longest->text, "DISPLACEMENT TIME SERIES IN UNITS OF CM"), {}},
    };
    if (const char* dir = std::getenv("VELA_BENCH_WRITE_SYNTHETIC"))
        for (file& f : made) {
            f.path = (std::filesystem::path(dir) / std::filesystem::path(f.name).filename()).string();
            std::ofstream(f.path, std::ios::binary) << f.text;
        }
    for (file& f : made) v.push_back(std::move(f));
}

const std::vector<file>& files() {
    static const std::vector<file> all = [] {
        std::vector<file> v;
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path root(VELA_SHARED_DATA);
        for (const char* sub : {"original", "formats/esm", "formats/geonet", "formats/sac", "formats/mseed"}) {
            std::vector<fs::path> paths;
            for (fs::directory_iterator it(root / sub, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file() && it->path().extension() != ".xml" && it->path().filename() != "README.md")
                    paths.push_back(it->path());
            std::sort(paths.begin(), paths.end());
            for (const fs::path& p : paths) {
                std::ifstream in(p, std::ios::binary);
                std::ostringstream s;
                s << in.rdbuf();
                v.push_back({std::string(sub) + "/" + p.filename().string(), s.str(), p.string()});
            }
        }
        add_synthetic(v);
        return v;
    }();
    return all;
}

void BM_parse(benchmark::State& st) {
    // Without the shared records there is nothing to read (and no argument).
    if (files().empty()) return st.SkipWithError("the shared records are absent");
    const file& f = files()[static_cast<std::size_t>(st.range(0))];
    std::size_t samples = 0, bytes = 0;
    for (auto _ : st) {
        const vprep::parsed p = vprep::parse(f.text);
        if (!p.rec) return st.SkipWithError(p.error.what.c_str());
        samples = bytes = 0;
        for (std::size_t i = 0; i < p.count(); ++i) {
            samples += p.at(i).samples.size();
            bytes += p.at(i).samples.capacity() * sizeof(vprep::sample);
        }
        benchmark::DoNotOptimize(samples);
    }
    st.counters["per_sample"] = benchmark::Counter(static_cast<double>(samples),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    st.counters["rec_bytes"] = samples ? static_cast<double>(bytes) / static_cast<double>(samples) : 0.0;
    // The memory as the programs read a file: parse_file reads it into a
    // string of its size, which the record then keeps.
    std::size_t peak = 0;
    if (!f.path.empty()) {
        const std::size_t before = allocated;
        allocated_peak = before;
        const vprep::parsed p = vprep::parse_file(f.path);
        peak = allocated_peak - before;
        peak -= std::min(peak, f.text.size());
    }
    st.counters["peak_bytes"] = samples ? static_cast<double>(peak) / static_cast<double>(samples) : 0.0;
    st.SetLabel(f.name);
}

void file_args(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < files().size(); ++i) b->Arg(static_cast<int>(i));
}

// One value a line, "%.4f" of low-passed noise (mkbench's kind of text).
void BM_plain(benchmark::State& st) {
    static const std::string text = [] {
        std::string t;
        uint64_t s = 77;
        double lp = 0.0;
        char line[64];
        for (int32_t i = 0; i < vbench::size(1000000); ++i) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            lp += 0.3 * (static_cast<double>(s >> 11) * 0x1p-53 - 0.5 - lp);
            std::snprintf(line, sizeof line, "%.4f\n", 300.0 * lp);
            t += line;
        }
        return t;
    }();
    std::size_t n = 0;
    for (auto _ : st) {
        const vprep::plain::result r = vprep::plain::read(text, 0.01, vprep::units::cm_s2);
        if (!r.rec) return st.SkipWithError(r.what.c_str());
        n = r.rec->values.size();
        benchmark::DoNotOptimize(n);
    }
    st.counters["per_sample"] = benchmark::Counter(static_cast<double>(n),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

}  // namespace

// The least of the repetitions: the run least disturbed by the machine.
double least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_parse)->Apply(file_args)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_plain)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

BENCHMARK_MAIN();
