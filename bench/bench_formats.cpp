// Every reader on the shared files: vprep::parse of each record file under
// the shared data's original/ and formats/ (the file already in memory, as
// the programs hold it), time a sample (per_sample); and the vela command's plain reader
// (vprep::plain::read) on one value a line.  Counter rec_bytes is what the
// parsed record holds a sample beyond the file's bytes (the samples'
// array, with their text), from the vector's capacity and the sample's
// size; a text longer than the string's own room would add a heap block,
// which none of the shared files' numbers needs.
//
//   build/release/bench/bench_formats [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/plain.h"
#include "input/records.h"
#include "smoke.h"

namespace {

struct file {
    std::string name, text;
};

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
                v.push_back({std::string(sub) + "/" + p.filename().string(), s.str()});
            }
        }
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

BENCHMARK(BM_parse)->Apply(file_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
