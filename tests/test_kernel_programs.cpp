// The programs give the same bytes whichever kernel they run: every case
// runs forced onto the scalar code (VELA_KERNEL=scalar), with the default
// choice, and forced onto each other kernel this CPU has; standard output,
// standard error and the exit status must match exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "run_program.h"
#include "kernels/batch.h"

namespace {

struct prog_case {
    std::string what;
    std::string program;
    std::vector<std::string> args;
    std::string input;
    int status;  // what the default run must end with, so that the case tests what it says
};

vtest::run_result run_with(const char* kernel_env, const prog_case& c) {
    if (kernel_env != nullptr)
        setenv("VELA_KERNEL", kernel_env, 1);
    else
        unsetenv("VELA_KERNEL");
    vtest::run_result r = vtest::run(c.program, c.args, c.input);
    unsetenv("VELA_KERNEL");
    return r;
}

void expect_same_everywhere(const prog_case& c) {
    SCOPED_TRACE(c.what);
    const vtest::run_result scalar = run_with("scalar", c);
    const vtest::run_result deflt = run_with(nullptr, c);
    EXPECT_EQ(deflt.status, c.status) << deflt.err;
    EXPECT_EQ(scalar.status, deflt.status);
    EXPECT_EQ(scalar.out, deflt.out);
    EXPECT_EQ(scalar.err, deflt.err);
    for (int i = 1; i < vbatch::kernel_count(); ++i) {
        if (!vbatch::kernel_available(vbatch::kernel{i})) continue;
        const char* k = vbatch::kernel_name(vbatch::kernel{i});
        const vtest::run_result forced = run_with(k, c);
        EXPECT_EQ(scalar.status, forced.status) << k;
        EXPECT_EQ(scalar.out, forced.out) << k;
        EXPECT_EQ(scalar.err, forced.err) << k;
    }
}

// A deterministic record: noise under an envelope, "%.4f" per line.
std::string noise_record(int n, double amp, uint64_t seed) {
    std::string t;
    double lp = 0.0;
    char line[48];
    for (int i = 0; i < n; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        lp += 0.3 * (static_cast<double>(seed >> 11) * 0x1p-53 - 0.5 - lp);
        const double env = std::sin(3.14159 * (i + 0.5) / n);
        std::snprintf(line, sizeof line, "%.4f\n", amp * lp * env);
        t += line;
    }
    return t;
}

// A 5 s sine of 30000 counts at 100 sps: far past the displacement the
// integer recursion holds at long periods, well within it at short ones.
std::string long_sine() {
    std::string t;
    char line[32];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(line, sizeof line, "%.0f\n", 30000.0 * std::sin(6.283185307179586 * i / 500.0));
        t += line;
    }
    return t;
}

std::string example_record() {
    std::string t;
    EXPECT_TRUE(vtest::read_file(std::string(VELA_SOURCE_DIR) + "/examples/synthetic_100sps.txt", t));
    return t;
}

TEST(KernelPrograms, SpecfloatSameOutputWithEveryKernel) {
    const std::string ex = example_record();
    const std::string big = noise_record(20000, 400.0, 1);
    const std::vector<prog_case> cases = {
        {"example, 5 %, 100 sps", SPECFLOAT, {"5", "100", "1"}, ex, 0},
        {"example, short list", SPECFLOAT, {"5", "100", "1", "-j"}, ex, 0},
        {"example, 0 %, 50 sps", SPECFLOAT, {"0", "50", "1"}, ex, 0},
        {"example, 99.9 %, 1000 sps", SPECFLOAT, {"99.9", "1000", "1"}, ex, 0},
        {"20000 samples, 2 %, 200 sps", SPECFLOAT, {"2", "200", "0.5"}, big, 0},
        {"no samples", SPECFLOAT, {"5", "100", "1"}, "", 0},
        {"one sample", SPECFLOAT, {"5", "100", "1"}, "3.5\n", 0},
        {"two samples", SPECFLOAT, {"5", "100", "1"}, "0\n-2\n", 0},
        {"huge samples", SPECFLOAT, {"5", "100", "1"}, "1e300\n-1e300\n1e300\n0\n", 0},
        {"bad record", SPECFLOAT, {"5", "100", "1"}, "1\n2\nabc\n3\n", 254},
        {"NaN record", SPECFLOAT, {"5", "100", "1"}, "1\nnan\n", 254},
        {"damping 100", SPECFLOAT, {"100", "100", "1"}, ex, 255},
    };
    for (const prog_case& c : cases) expect_same_everywhere(c);
}

TEST(KernelPrograms, SpecfixedSameOutputWithEveryKernel) {
    const std::string ex = example_record();
    const std::string big = noise_record(20000, 400.0, 2);
    const std::vector<prog_case> cases = {
        {"example, 5 %, 100 sps", SPECFIXED, {"5", "100", "1", "100"}, ex, 0},
        {"example, short list", SPECFIXED, {"5", "100", "1", "100", "-j"}, ex, 0},
        // 0.02 s at 50 sps: unusable records, reported on stderr.
        {"example, 0 %, 50 sps", SPECFIXED, {"0", "50", "1", "10"}, ex, 0},
        {"example, 99.9 %, 1000 sps", SPECFIXED, {"99.9", "1000", "1", "100"}, ex, 0},
        // Full scale at long periods: the recursion overflows.
        {"long sine, wraps", SPECFIXED, {"5", "100", "1", "1"}, long_sine(), 0},
        {"20000 samples, 2 %, 200 sps", SPECFIXED, {"2", "200", "1", "50"}, big, 0},
        {"no samples", SPECFIXED, {"5", "100", "1", "10"}, "", 0},
        {"one sample", SPECFIXED, {"5", "100", "1", "10"}, "3.5\n", 0},
        {"sample overflows 16 bits", SPECFIXED, {"5", "100", "1", "10"}, "1\n4000\n", 4},
        {"bad record", SPECFIXED, {"5", "100", "1", "10"}, "1\n\n3\n", 3},
        // The coefficient check ends the run with status 5.
        {"damping 100", SPECFIXED, {"100", "100", "1", "10"}, ex, 5},
    };
    for (const prog_case& c : cases) expect_same_everywhere(c);
}

// The wrap case above must really wrap, or it would test nothing.
TEST(KernelPrograms, WrapCaseReportsOverflow) {
    const vtest::run_result r = vtest::run(SPECFIXED, {"5", "100", "1", "1"}, long_sine());
    EXPECT_NE(r.err.find("overflowed 32 bits"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Sd= nan"), std::string::npos);
    EXPECT_NE(r.out.find("Sd= 0."), std::string::npos);
}

// The real records, when the shared data is there, at their own rates.
TEST(KernelPrograms, RealRecordsSameOutputWithEveryKernel) {
    const std::string dir = std::string(VELA_SHARED_DATA) + "/series";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) GTEST_SKIP() << dir << " is absent";
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
    }
    closedir(d);
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) {
        std::string text;
        ASSERT_TRUE(vtest::read_file(dir + "/" + n, text));
        const bool g = n.find("_g.txt") != std::string::npos;
        const std::string scale = g ? "980.665" : "1";
        // Rates from the file names' records: 0.005 s for the Chino Hills
        // ones, 0.01 s for RSN6, 0.02 s for the rest.
        const std::string sps = n.rfind("rsn88", 0) == 0 ? "200" : n.rfind("rsn6_", 0) == 0 ? "100" : "50";
        expect_same_everywhere({n + " float", SPECFLOAT, {"5", sps, scale}, text, 0});
        expect_same_everywhere({n + " fixed", SPECFIXED, {"5", sps, scale, "40"}, text, 0});
        expect_same_everywhere({n + " fixed -j", SPECFIXED, {"2", sps, scale, "40", "-j"}, text, 0});
    }
}

}  // namespace
