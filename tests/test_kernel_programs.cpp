// The programs give the same bytes whichever kernel they run: every row of
// both case tables runs with the default choice, forced onto the scalar code
// (VELA_KERNEL=scalar) and forced onto each other kernel this CPU has;
// standard output, standard error and the exit status must match exactly,
// and the default run must end with the row's status, so that the row tests
// what it says.  The real records of the shared folder, when it is there,
// run the same way.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "kernels/batch.h"
#include "program_cases.h"

namespace {

void expect_same_everywhere(const std::string& program, const vtest::program_case& c) {
    const vtest::run_result deflt = vtest::run_case(program, c, {{"VELA_KERNEL", std::nullopt}});
    EXPECT_EQ(deflt.status, c.status) << deflt.err;
    for (int i = 0; i < vbatch::kernel_count(); ++i) {
        const vbatch::kernel k{i};
        if (!vbatch::kernel_available(k)) continue;
        const char* name = vbatch::kernel_name(k);
        const vtest::run_result r = vtest::run_case(program, c, {{"VELA_KERNEL", name}});
        EXPECT_EQ(r.status, deflt.status) << name;
        EXPECT_TRUE(r.out == deflt.out) << name << ": stdout differs from the default kernel's";
        EXPECT_EQ(r.err, deflt.err) << name;
    }
}

class SpecfloatKernels : public ::testing::TestWithParam<std::size_t> {};
class SpecfixedKernels : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SpecfloatKernels, SameBytes) {
    const vtest::program_case& c = vtest::specfloat_cases()[GetParam()];
    if (const std::string f = vtest::absent_shared_file(c); !f.empty()) GTEST_SKIP() << "no shared record " << f;
    expect_same_everywhere(SPECFLOAT, c);
}

TEST_P(SpecfixedKernels, SameBytes) {
    const vtest::program_case& c = vtest::specfixed_cases()[GetParam()];
    if (const std::string f = vtest::absent_shared_file(c); !f.empty()) GTEST_SKIP() << "no shared record " << f;
    expect_same_everywhere(SPECFIXED, c);
}

INSTANTIATE_TEST_SUITE_P(Table, SpecfloatKernels, ::testing::Range<std::size_t>(0, vtest::specfloat_cases().size()),
                         [](const auto& info) { return vtest::test_name(vtest::specfloat_cases(), info.param); });
INSTANTIATE_TEST_SUITE_P(Table, SpecfixedKernels, ::testing::Range<std::size_t>(0, vtest::specfixed_cases().size()),
                         [](const auto& info) { return vtest::test_name(vtest::specfixed_cases(), info.param); });

// Every record of the shared folder at its own rate.
TEST(KernelPrograms, RealRecordsSameBytesWithEveryKernel) {
    const std::string dir = vtest::shared_path("series");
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
        const bool g = n.find("_g.txt") != std::string::npos;
        const std::string scale = g ? "980.665" : "1";
        // Rates from the file names' records: 0.005 s for the Chino Hills
        // ones, 0.01 s for RSN6, 0.02 s for the rest.
        const std::string sps = n.rfind("rsn88", 0) == 0 ? "200" : n.rfind("rsn6_", 0) == 0 ? "100" : "50";
        const std::string path = dir + "/" + n;
        SCOPED_TRACE(n);
        expect_same_everywhere(SPECFLOAT, {.name = n, .args = {"5", sps, scale}, .stdin_path = path});
        expect_same_everywhere(SPECFIXED, {.name = n, .args = {"5", sps, scale, "40"}, .stdin_path = path});
        expect_same_everywhere(SPECFIXED, {.name = n, .args = {"2", sps, scale, "40", "-j"}, .stdin_path = path});
    }
}

}  // namespace
