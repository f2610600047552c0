// Neither program allocates per sample or per period: under valgrind's
// memcheck the number of heap allocations is the same for 10 samples as for
// 100000, and for the short period list as for the long one.  (Both hold
// their samples in static arrays; the one allocation is the C library's
// buffer for stdin.)  memcheck's own error count must be 0 too.
//
// Skipped when valgrind is not installed, and in sanitizer builds, whose
// runtime cannot run under valgrind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string valgrind = VALGRIND;

std::string samples(int n) {
    std::string s;
    char b[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%.3f\n", 100.0 * std::sin(i / 7.0));
        s += b;
    }
    return s;
}

// Heap allocations of one run, from memcheck's summary; -1 when the run
// failed or memcheck found an error.
long allocations(const std::string& program, std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), {"--tool=memcheck", "--error-exitcode=99", program});
    const vtest::run_result r = vtest::run(valgrind, args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    if (!std::regex_search(r.err, m, std::regex("total heap usage: ([0-9,]+) allocs"))) {
        ADD_FAILURE() << "no heap summary in\n" << r.err;
        return -1;
    }
    std::string n = m[1];
    n.erase(std::remove(n.begin(), n.end(), ','), n.end());
    return r.status == 0 ? std::stol(n) : -1;
}

TEST(Memory, NoAllocationPerSampleOrPeriod) {
#ifdef VELA_SANITIZED
    GTEST_SKIP() << "sanitizer build: ASan's runtime does not run under valgrind";
#endif
    if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
    const std::string few = samples(10), many = samples(100000);
    struct row {
        const char* program;
        std::vector<std::string> args;
    };
    const row rows[] = {
        {SPECFLOAT, {"5", "100", "1"}},
        {SPECFIXED, {"5", "100", "1", "1"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> short_list = c.args;
        short_list.push_back("-j");
        const long base = allocations(c.program, c.args, few);
        EXPECT_GE(base, 0);
        EXPECT_EQ(allocations(c.program, c.args, many), base) << "10 against 100000 samples";
        EXPECT_EQ(allocations(c.program, short_list, few), base) << "96 against 11 periods";
    }
}

}  // namespace
