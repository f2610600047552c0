// specfixed as a user runs it, judged only by standard output, standard
// error and the exit status: every row of its case table
// (specfixed_cases.cpp); and the rounding of a scaled value into its 16-bit
// sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vela/fixcore.h"
#include "program_cases.h"

namespace {

class Specfixed : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Specfixed, Case) {
    const vtest::program_case& c = vtest::specfixed_cases()[GetParam()];
    if (const std::string f = vtest::absent_shared_file(c); !f.empty()) GTEST_SKIP() << "no shared record " << f;
    vtest::expect_case(SPECFIXED, c, vtest::run_case(SPECFIXED, c));
}

INSTANTIATE_TEST_SUITE_P(Table, Specfixed, ::testing::Range<std::size_t>(0, vtest::specfixed_cases().size()),
                         [](const auto& info) { return vtest::test_name(vtest::specfixed_cases(), info.param); });

// The rounding of a scaled value into a 16-bit sample: +0.5 and truncation
// toward zero.
TEST(SampleConversion, HalfUpThenTowardZero) {
    struct row {
        double s;
        int sample;  // 99999: overflow
    };
    const row rows[] = {
        {3.2, 3},        {3.5, 4},       {3.7, 4},           {0.49, 0},      {-0.5, 0},
        {-1.4, 0},       {-1.5, -1},     {-3.0, -2},         {-3.2, -2},     {-3.7, -3},
        {32766.9, 32767}, {32767.0, 99999}, {-32767.9, -32767}, {-32768.0, 99999}, {INFINITY, 99999},
        {-INFINITY, 99999},
    };
    for (const row& w : rows) {
        int16_t got = 12345;
        const bool ok = fixcore_to_sample16(w.s, 1.0, 1.0, &got) != 0;
        if (w.sample == 99999) {
            EXPECT_FALSE(ok) << w.s;
        } else {
            EXPECT_TRUE(ok) << w.s;
            EXPECT_EQ(got, w.sample) << w.s;
        }
    }
    // Two multiplications, then the addition, in that order.
    int16_t got = 0;
    ASSERT_TRUE(fixcore_to_sample16(3.0, 0.1, 10.0, &got));
    EXPECT_EQ(got, static_cast<int16_t>(std::trunc((3.0 * 0.1) * 10.0 + 0.5)));
}

}  // namespace
