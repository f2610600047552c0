// specfloat as a user runs it, judged only by standard output, standard
// error and the exit status: every row of its case table
// (specfloat_cases.cpp).
#include <gtest/gtest.h>

#include "program_cases.h"

namespace {

class Specfloat : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Specfloat, Case) {
    const vtest::program_case& c = vtest::specfloat_cases()[GetParam()];
    if (const std::string f = vtest::absent_shared_file(c); !f.empty()) GTEST_SKIP() << "no shared record " << f;
    vtest::expect_case(SPECFLOAT, c, vtest::run_case(SPECFLOAT, c));
}

INSTANTIATE_TEST_SUITE_P(Table, Specfloat, ::testing::Range<std::size_t>(0, vtest::specfloat_cases().size()),
                         [](const auto& info) { return vtest::test_name(vtest::specfloat_cases(), info.param); });

}  // namespace
