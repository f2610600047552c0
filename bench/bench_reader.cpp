// Benchmarks of the one-value-a-line reader (ns per line) on the lines
// mkbench writes.  Not run by the tests: speed is measured here,
// correctness there (test_reader_scan, fuzz_reader).
//
//   build/release/bench/bench_reader [--benchmark_filter=...]
//
// BM_reader is the whole reader (blocks, line ends, conversion, statuses,
// shown text); BM_plain_reading the fgets + sscanf loop it replaces.
// BM_scan is a conversion alone, one line at a time: fast_float's
// from_chars; the byte-by-byte conversion the reader had before (digits
// into 64 bits, one exact multiplication or division); scan_number, the
// reader's reading of any text (that conversion bounded by the text's end,
// then fast_float, then sscanf); strtod and sscanf.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/reader.h"
#include "smoke.h"

namespace {

const int nlines = vbench::size(100000);

// The record mkbench writes (the same generator, the same bytes).
std::string record_text() {
    std::uint64_t s = 20260101;
    auto next = [&s] {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    std::string t;
    double lp = 0.0, lp2 = 0.0, slow = 0.0;
    char line[64];
    for (int i = 0; i < nlines; ++i) {
        const double u = static_cast<double>(next() >> 11) * 0x1p-53 - 0.5;
        lp += 0.3 * (u - lp);
        lp2 += 0.3 * (lp - lp2);
        slow += 0.05 * (lp2 - slow);
        const double x = static_cast<double>(i) / static_cast<double>(nlines);
        const double env = x < 0.1 ? x / 0.1 : x < 0.4 ? 1.0 : std::exp(-6.0 * (x - 0.4));
        std::snprintf(line, sizeof line, "%.4f\n", 1500.0 * (lp2 - slow) * env);
        t += line;
    }
    return t;
}

const std::string& text() {
    static const std::string t = record_text();
    return t;
}

const std::vector<std::string>& lines() {
    static const std::vector<std::string> l = [] {
        std::vector<std::string> out;
        const std::string& t = text();
        for (std::size_t p = 0; p < t.size();) {
            const std::size_t e = t.find('\n', p);
            out.push_back(t.substr(p, e + 1 - p));
            p = e + 1;
        }
        return out;
    }();
    return l;
}

void per_line(benchmark::State& st) {
    st.counters["per_line"] =
        benchmark::Counter(nlines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_reader(benchmark::State& st) {
    std::string t = text();
    for (auto _ : st) {
        std::FILE* f = fmemopen(t.data(), t.size(), "r");
        vio::record_reader reader(f, 100);
        vio::record rec;
        double sum = 0.0;
        while (reader.next(rec)) sum += rec.value;
        benchmark::DoNotOptimize(sum);
        std::fclose(f);
    }
    per_line(st);
}

// What the reader replaces: a line buffer of 128 bytes and "%lf".
void BM_plain_reading(benchmark::State& st) {
    std::string t = text();
    for (auto _ : st) {
        std::FILE* f = fmemopen(t.data(), t.size(), "r");
        char line[128];
        double sum = 0.0;
        while (std::fgets(line, sizeof line, f)) {
            double v = 0.0;
            if (std::sscanf(line, "%lf", &v) == 1) sum += v;
        }
        benchmark::DoNotOptimize(sum);
        std::fclose(f);
    }
    per_line(st);
}

// The conversion the reader had before, a byte at a time on a
// NUL-terminated copy of the line: digits into 64 bits, then one exact
// multiplication or division when the digits stay within 2^53 and the
// power within 10^+-22; anything else to sscanf.
constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool digit(char c) { return c >= '0' && c <= '9'; }

[[gnu::noinline]] bool former_sscanf(const char* t, double* value, int* used) {
    return std::sscanf(t, "%lf%n", value, used) == 1;
}

bool former_scan(const char* text, double* value, int* used) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    p += negative;
    if (p[0] == '0' && (p[1] | 0x20) == 'x') return former_sscanf(text, value, used);
    uint64_t m = 0;
    const char* const d0 = p;
    for (; digit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
    int ndig = static_cast<int>(p - d0);
    int exp10 = 0;
    if (*p == '.') {
        const char* const f0 = ++p;
        for (; digit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
        exp10 = -static_cast<int>(p - f0);
        ndig -= exp10;
    }
    if (ndig == 0 || ndig > 19) return former_sscanf(text, value, used);
    if ((*p | 0x20) == 'e') {
        const char* q = p + 1;
        const bool eneg = *q == '-';
        q += *q == '-' || *q == '+';
        if (!digit(*q)) return former_sscanf(text, value, used);
        int e = 0;
        for (; digit(*q); ++q)
            if (e < 100000) e = e * 10 + (*q - '0');
        exp10 += eneg ? -e : e;
        p = q;
    }
    double v;
    if (m == 0) {
        v = 0.0;
    } else if (m > (uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) {
        return former_sscanf(text, value, used);
    } else if (exp10 < 0) {
        v = static_cast<double>(m) / pow10[-exp10];
    } else {
        v = static_cast<double>(m) * pow10[exp10];
    }
    *value = negative ? -v : v;
    *used = static_cast<int>(p - text);
    return true;
}

enum class conv { fast_float, former, scan_number, strtod, sscanf };

bool convert(conv c, const std::string& l, double* v, int* used) {
    switch (c) {
    case conv::fast_float: {
        const fast_float::from_chars_result r = fast_float::from_chars(l.data(), l.data() + l.size(), *v);
        *used = static_cast<int>(r.ptr - l.data());
        return r.ec == std::errc();
    }
    case conv::former: return former_scan(l.c_str(), v, used);
    case conv::scan_number: return vio::scan_number(l.c_str(), v, used);
    case conv::strtod: {
        char* end = nullptr;
        *v = std::strtod(l.c_str(), &end);
        *used = static_cast<int>(end - l.c_str());
        return end != l.c_str();
    }
    case conv::sscanf: return std::sscanf(l.c_str(), "%lf%n", v, used) == 1;
    }
    return false;
}

void BM_scan(benchmark::State& st, conv c) {
    const std::vector<std::string>& ls = lines();
    // Every conversion must agree with sscanf on this input, or the figures
    // compare different work.
    for (const std::string& l : ls) {
        double a = 0.0, b = 0.0;
        int na = 0, nb = 0;
        if (!convert(c, l, &a, &na) || !convert(conv::sscanf, l, &b, &nb) || a != b || na != nb)
            return st.SkipWithError(("differs from sscanf on '" + l + "'").c_str());
    }
    for (auto _ : st) {
        double sum = 0.0;
        for (const std::string& l : ls) {
            double v = 0.0;
            int used = 0;
            convert(c, l, &v, &used);
            sum += v + used;
        }
        benchmark::DoNotOptimize(sum);
    }
    per_line(st);
}

BENCHMARK(BM_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_reading)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_scan, fast_float, conv::fast_float)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_scan, former, conv::former)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_scan, scan_number, conv::scan_number)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_scan, strtod, conv::strtod)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_scan, sscanf, conv::sscanf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
