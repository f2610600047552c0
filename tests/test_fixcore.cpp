// The integer oscillator: coefficient records, the recursion, and its
// agreement with the same recursion in exact arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/fixcore_internal.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

constexpr double two_pi = 6.283185307179586;

class Fixcore : public ::testing::Test {
protected:
    void SetUp() override { fixcore_reset_for_tests(); }
};

// ---------------------------------------------------------------------------
// The recursion written out in exact 64-bit arithmetic, one step at a time,
// with every intermediate value kept, and a note of whether any value that
// feeds a shift, a comparison or a result left the 32-bit range.
struct step_values {
    int64_t d1, d2, d3, xt, xn;  // displacement stages, ai11 term, xn
    int64_t v1, v2, v3, vt, vn;  // velocity stages, ai21 term, vn
    int64_t dd, psv, di;         // after the step
    int64_t xo, vo;              // after the step
};

struct exact_run {
    std::vector<step_values> steps;
    bool out_of_range = false;
    vela_rslt r{0, 0, -1};
};

exact_run exact(const vela_cf& c, const std::vector<int16_t>& aa, int psv_fudge) {
    exact_run run;
    auto chk = [&run](int64_t v) {
        if (v < INT32_MIN || v > INT32_MAX) run.out_of_range = true;
        return v;
    };
    int64_t xo = 0, vo = 0, dd = 0, psv = 0, di = -1;
    for (std::size_t ii = 1; ii < aa.size(); ++ii) {
        step_values s{};
        const int64_t ao = aa[ii - 1], an = aa[ii];
        s.d1 = chk(int64_t{c.bi12} * an + c.bi12_rnd) >> c.bi12_sft;
        s.d2 = chk(s.d1 + int64_t{c.bi11} * ao + c.bi11_rnd) >> c.bi11_sft;
        s.d3 = chk(s.d2 + int64_t{c.ai12} * vo + c.ai12_rnd) >> c.ai12_sft;
        s.xt = chk(int64_t{c.ai11} * xo + 4) >> 3;
        s.xn = chk(s.d3 + s.xt);
        s.v1 = chk(int64_t{c.bi22} * an + c.bi22_rnd) >> c.bi22_sft;
        s.v2 = chk(s.v1 + int64_t{c.bi21} * ao + c.bi21_rnd) >> c.bi21_sft;
        s.vt = chk(int64_t{c.ai21} * xo + 4) >> 3;
        if (c.comp_order == 2) {
            s.v3 = chk(s.v2 + int64_t{c.ai22} * vo + c.ai22_rnd) >> c.ai22_sft;
            s.vn = chk(s.v3 + s.vt);
        } else {
            s.v3 = chk(s.v2 + s.vt + c.ai21_rnd) >> c.ai21_sft;
            s.vn = chk(s.v3 + int64_t{c.ai22} * vo);
        }
        const int64_t mag = chk(s.xn < 0 ? -s.xn : s.xn);
        if (mag > dd) {
            dd = mag;
            psv = chk(int64_t{c.ww} * (chk(dd + c.ai11_fudge_rnd) >> (c.ai11_sft - psv_fudge)));
            di = static_cast<int64_t>(ii);
        }
        xo = chk(s.xn + c.ai11_xo_rnd) >> (c.ai11_sft - 3);
        vo = chk(s.vn + c.ai2x_rnd) >> c.ai2x_sft;
        s.dd = dd;
        s.psv = psv;
        s.di = di;
        s.xo = xo;
        s.vo = vo;
        run.steps.push_back(s);
    }
    run.r = {static_cast<int32_t>(dd), static_cast<int32_t>(psv), static_cast<int32_t>(di)};
    return run;
}

// ---------------------------------------------------------------------------
// Coefficient records.

// Worked example: 5 % damping, 1 s, 100 samples per second; the velocity
// chain ends with a22 (order 1).
TEST_F(Fixcore, RecordOfOneSecondAtOneHundredSps) {
    const vela_cf c = vela_c(0.05, two_pi, 1.0, 0.01);
    const vela_cf want = {
        1,                                                        // comp_order
        32703, 20892, -17846, -17863, -25773, 32498, -20862, -20920,  // ai11 .. bi22
        15, 6, 8, 1,                                              // ai11_sft, ai12_sft, bi11_sft, bi12_sft
        1, 15, 6, 0,                                              // ai21_sft, ai22_sft, bi21_sft, bi22_sft
        15, 16384,                                                // ai2x_sft, ai2x_rnd
        2048, 1024, 16384,                                        // ai11_xo_rnd, ai11_fudge_rnd, ai11_rnd
        32, 128, 1,                                               // ai12_rnd, bi11_rnd, bi12_rnd
        1, 16384, 32, 0,                                          // ai21_rnd, ai22_rnd, bi21_rnd, bi22_rnd
        1000, 1608, 8, 2048, 10000,                               // period, ww, ww_sft, ww_fudge_rnd, dt
    };
    static_assert(sizeof(vela_cf) == 34 * sizeof(int32_t));
    const int32_t* got = &c.comp_order;
    const int32_t* exp = &want.comp_order;
    for (int i = 0; i < 34; ++i) EXPECT_EQ(got[i], exp[i]) << "field #" << i + 1;
    EXPECT_EQ(fixcore_psv_fudge(), 4);
}

// Worked example in order 2: 0.1 s at 100 sps.  (The same rate at 0.05 s,
// where b21's shift is lowered, is LargerShiftAfterASmallerOneIsLowered.)
TEST_F(Fixcore, RecordsInOrderTwo) {
    struct row {
        double period;
        int32_t ai21, ai22, bi21, bi22, bi22_sft, bi21_sft, ai22_sft, ai21_sft, ai2x_sft;
        int32_t bi22_rnd, bi21_rnd, ai22_rnd, ai21_rnd, ai2x_rnd, ww_sft, ww, ww_fudge_rnd;
        int32_t ai11_sft, ai12_sft, bi11_sft, bi12_sft;
    };
    const row rows[] = {
        // worked example
        {0.1, -18326, 24771, -18154, -19874, 0, 7, 6, 9, 9, 0, 64, 32, 256, 256, 5, 2011, 256, 15, 6, 8, 1},
    };
    for (const row& w : rows) {
        fixcore_reset_for_tests();
        const vela_cf c = vela_c(0.05, two_pi / w.period, w.period, 0.01);
        SCOPED_TRACE(w.period);
        EXPECT_EQ(c.comp_order, 2);
        EXPECT_EQ(c.ai21, w.ai21);
        EXPECT_EQ(c.ai22, w.ai22);
        EXPECT_EQ(c.bi21, w.bi21);
        EXPECT_EQ(c.bi22, w.bi22);
        EXPECT_EQ(c.bi22_sft, w.bi22_sft);
        EXPECT_EQ(c.bi21_sft, w.bi21_sft);
        EXPECT_EQ(c.ai22_sft, w.ai22_sft);
        EXPECT_EQ(c.ai21_sft, w.ai21_sft);
        EXPECT_EQ(c.ai2x_sft, w.ai2x_sft);
        EXPECT_EQ(c.bi22_rnd, w.bi22_rnd);
        EXPECT_EQ(c.bi21_rnd, w.bi21_rnd);
        EXPECT_EQ(c.ai22_rnd, w.ai22_rnd);
        EXPECT_EQ(c.ai21_rnd, w.ai21_rnd);
        EXPECT_EQ(c.ai2x_rnd, w.ai2x_rnd);
        EXPECT_EQ(c.ww_sft, w.ww_sft);
        EXPECT_EQ(c.ww, w.ww);
        EXPECT_EQ(c.ww_fudge_rnd, w.ww_fudge_rnd);
        EXPECT_EQ(c.period, 100);
        EXPECT_EQ(c.ai11_sft, w.ai11_sft);
        EXPECT_EQ(c.ai12_sft, w.ai12_sft);
        EXPECT_EQ(c.bi11_sft, w.bi11_sft);
        EXPECT_EQ(c.bi12_sft, w.bi12_sft);
    }
}

TEST_F(Fixcore, LargerShiftAfterASmallerOneIsLowered) {
    // 0.05 s at 100 sps: B22 = 22, B21 = 23, A22 = 17, A21 = 8, order 2.
    // B21 is lowered to 22: the first stage shifts by 0 and b21 is
    // quantised at 22.
    const vela_cf c = vela_c(0.05, 125.66370614359172, 0.05, 0.01);
    EXPECT_EQ(c.comp_order, 2);
    EXPECT_EQ(c.bi22_sft, 0);
    EXPECT_EQ(c.bi22_rnd, 0);
    EXPECT_EQ(c.bi21_sft, 5);
    EXPECT_EQ(c.bi21_rnd, 16);
    EXPECT_EQ(c.ai22_sft, 9);
    EXPECT_EQ(c.ai2x_sft, 8);
    EXPECT_EQ(c.ai21_sft, 8);
    // bi21 at shift 22 fills 14 or 15 bits instead of 15 at 23.
    EXPECT_LT(std::abs(c.bi21), 32768);
    EXPECT_GE(std::abs(c.bi21), 8192);
    // The stored shifts of each chain add up to its first member's shift.
    EXPECT_EQ(c.bi22_sft + c.bi21_sft + c.ai22_sft + c.ai2x_sft, 22);
}

TEST_F(Fixcore, ShiftsQuantisedValuesAndRoundingConstants) {
    // hand-computed: log2(32767) - log2(1) = 14.99996
    EXPECT_EQ(fixcore_abs_shift(1.0), 14);
    EXPECT_EQ(fixcore_abs_shift(-1.0), 14);
    EXPECT_EQ(fixcore_quantise(1.0, 14), 16384);
    EXPECT_EQ(fixcore_quantise(-1.0, 14), -16383);  // -16384 + 0.5 truncates toward zero
    EXPECT_EQ(fixcore_abs_shift(32767.0), 0);
    EXPECT_EQ(fixcore_abs_shift(40000.0), 0);  // negative difference
    EXPECT_EQ(fixcore_abs_shift(NAN), 0);
    EXPECT_EQ(fixcore_abs_shift(INFINITY), 0);
    EXPECT_GT(fixcore_abs_shift(0.0), 1100);  // no scale at all
    EXPECT_EQ(fixcore_rnd(0), 0);
    EXPECT_EQ(fixcore_rnd(1), 1);
    EXPECT_EQ(fixcore_rnd(15), 16384);
    EXPECT_EQ(fixcore_rnd(31), 1 << 30);
    EXPECT_EQ(fixcore_rnd(-3), 0);
    // Out of range conversions are defined: -2^31, as x86 gives them.
    EXPECT_EQ(fixcore_rnd(32), INT32_MIN);
    EXPECT_EQ(fixcore_quantise(NAN, 3), INT32_MIN);
}

// Worked example of psv_fudge across calls (5 % damping, 10000 sps).
TEST_F(Fixcore, PsvFudgeFallsAndStaysLowered) {
    const vela_cf a = vela_c(0.05, 3141.592653589793, 0.002, 0.0001);
    EXPECT_EQ(fixcore_psv_fudge(), 3);
    EXPECT_EQ(a.ai11_sft, 15);
    EXPECT_EQ(a.ww_sft, 0);
    EXPECT_EQ(a.ww, 3142);
    EXPECT_EQ(a.ww_fudge_rnd, 4);
    EXPECT_EQ(a.ai11_fudge_rnd, 2048);

    const vela_cf b = vela_c(0.05, two_pi, 1.0, 0.0001);
    EXPECT_EQ(fixcore_psv_fudge(), 3);
    EXPECT_EQ(b.ai11_sft, 14);
    EXPECT_EQ(b.ww_sft, 9);
    EXPECT_EQ(b.ww, 3217);
    EXPECT_EQ(b.ww_fudge_rnd, 2048);
    EXPECT_EQ(b.ai11_fudge_rnd, 1024);

    fixcore_reset_for_tests();
    const vela_cf first = vela_c(0.05, two_pi, 1.0, 0.0001);
    EXPECT_EQ(fixcore_psv_fudge(), 4);
    EXPECT_EQ(first.ww_sft, 8);
    EXPECT_EQ(first.ww, 1608);
    EXPECT_EQ(first.ww_fudge_rnd, 2048);
    EXPECT_EQ(first.ai11_fudge_rnd, 512);
}

TEST_F(Fixcore, DampingOfOneOrMoreEndsWithStatusFive) {
    EXPECT_EXIT(vela_c(1.0, two_pi, 1.0, 0.01), ::testing::ExitedWithCode(5),
                "^Programming error:  xo_fudge => ai11_sft\n$");
    EXPECT_EXIT(vela_c(0.05, two_pi, 1.0, INFINITY), ::testing::ExitedWithCode(5), "Programming error");
}

// Over the rates and dampings users run, every record is usable and within
// the ranges the recursion was designed for.
TEST_F(Fixcore, RecordsStayInRangeOverTheUsualRatesAndDampings) {
    bool order_seen[3] = {false, false, false};
    for (double hh : {0.01, 0.02, 0.05, 0.1, 0.2, 0.3}) {
        for (double sps : {50.0, 100.0, 200.0, 250.0, 500.0, 1000.0}) {
            for (int i = 0; i < VELA_NPER_LONG; ++i) {
                const double T = bper[i];
                vela_cf c;
                ASSERT_EQ(vela_c_checked(hh, two_pi / T, T, 1.0 / sps, &c), 1) << hh << " " << sps << " " << T;
                const int32_t sh[] = {c.ai11_sft, c.ai12_sft, c.bi11_sft, c.bi12_sft, c.ai21_sft,
                                      c.ai22_sft, c.bi21_sft, c.bi22_sft, c.ai2x_sft};
                for (int32_t s : sh) {
                    EXPECT_GE(s, 0);
                    EXPECT_LE(s, 21);
                }
                EXPECT_GE(c.ai11_sft, 14);
                EXPECT_LE(c.ai11_sft, 21);
                EXPECT_GE(c.ww_sft, 2);
                EXPECT_LE(c.ww_sft, 12);
                const int32_t q[] = {c.ai11, c.ai12, c.bi11, c.bi12, c.ai21, c.ai22, c.bi21, c.bi22};
                for (int32_t v : q) {
                    EXPECT_GE(v, -32766);
                    EXPECT_LE(v, 32767);
                }
                // Chains never shift a stage by a negative amount, so the
                // stored shifts add up to the first member's shift.
                const vela_coef k = vela_coefs(hh, two_pi / T, 1.0 / sps);
                EXPECT_EQ(c.bi12_sft + c.bi11_sft + c.ai12_sft + c.ai11_sft, fixcore_abs_shift(k.b12));
                EXPECT_EQ(c.bi22_sft + c.bi21_sft + (c.comp_order == 1 ? c.ai21_sft : c.ai22_sft) + c.ai2x_sft,
                          fixcore_abs_shift(k.b22));
                order_seen[c.comp_order] = true;
            }
        }
    }
    EXPECT_EQ(fixcore_psv_fudge(), 4);
    EXPECT_TRUE(order_seen[1]);
    EXPECT_TRUE(order_seen[2]);
}

TEST_F(Fixcore, ExactlyZeroCoefficientMakesTheRecordUnusable) {
    // 0 % damping, 50 sps, 0.02 s: the period is one sample interval and
    // b22 cancels to exactly 0.
    vela_cf c;
    EXPECT_EQ(vela_c_checked(0.0, two_pi / 0.02, 0.02, 0.02, &c), 0);
    // A vanishing coefficient after the first member of its chain is
    // lowered and quantises to about 0: the record stays usable.
    EXPECT_EQ(vela_c_checked(0.0, two_pi / 0.04, 0.04, 0.01, &c), 1);
}

// ---------------------------------------------------------------------------
// The recursion.

// Made-up record A of the worked example (order 2), and B: the same with
// order 1 and ai22 = 7.
vela_cf record_a() {
    vela_cf c{};
    c.comp_order = 2;
    c.ai11 = 7, c.ai12 = 5, c.bi11 = 3, c.bi12 = 2, c.ai21 = -6, c.ai22 = 9, c.bi21 = 4, c.bi22 = 1;
    c.ai11_sft = 5, c.ai12_sft = 1, c.bi11_sft = 2, c.bi12_sft = 1;
    c.ai21_sft = 2, c.ai22_sft = 2, c.bi21_sft = 1, c.bi22_sft = 1, c.ai2x_sft = 3;
    c.ai12_rnd = 1, c.bi11_rnd = 2, c.bi12_rnd = 1, c.ai21_rnd = 2, c.ai22_rnd = 2, c.bi21_rnd = 1;
    c.bi22_rnd = 1, c.ai2x_rnd = 4, c.ai11_xo_rnd = 2, c.ai11_fudge_rnd = 1;
    c.ww = 3;
    return c;
}

const std::vector<int16_t> samples_ab = {0, 100, 0, -50, 0, 0};

TEST_F(Fixcore, WorkedRecordAStepByStep) {
    // ii: d1 d2 d3 xt xn | v1 v2 v3 vt vn | dd psv di | xo vo
    const int64_t table[5][15] = {
        {100, 25, 13, 0, 13, 50, 25, 6, 0, 6, 13, 21, 1, 3, 1},
        {0, 75, 40, 3, 43, 0, 200, 52, -2, 50, 43, 66, 2, 11, 6},
        {-50, -12, 9, 10, 19, -25, -12, 11, -8, 3, 43, 66, 2, 5, 0},
        {0, -37, -18, 4, -14, 0, -100, -25, -4, -29, 43, 66, 2, -3, -4},
        {0, 0, -10, -3, -13, 0, 0, -9, 2, -7, 43, 66, 2, -3, -1},
    };
    const exact_run run = exact(record_a(), samples_ab, 4);
    ASSERT_EQ(run.steps.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const step_values& s = run.steps[i];
        const int64_t got[15] = {s.d1, s.d2, s.d3, s.xt, s.xn, s.v1, s.v2, s.v3, s.vt, s.vn,
                                 s.dd, s.psv, s.di, s.xo, s.vo};
        for (int k = 0; k < 15; ++k) EXPECT_EQ(got[k], table[i][k]) << "step " << i + 1 << " column " << k;
    }
    const vela_rslt r = vela_x(record_a(), samples_ab.data(), 6);
    EXPECT_EQ(r.dd, 43);
    EXPECT_EQ(r.psv, 66);
    EXPECT_EQ(r.di, 2);
}

TEST_F(Fixcore, WorkedRecordBStepByStep) {
    vela_cf b = record_a();
    b.comp_order = 1;
    b.ai22 = 7;
    // ii: d1 d2 d3 xt xn | v1 v2 vt v3 vn | xo vo
    const int64_t table[5][12] = {
        {100, 25, 13, 0, 13, 50, 25, 0, 6, 6, 3, 1},     {0, 75, 40, 3, 43, 0, 200, -2, 50, 57, 11, 7},
        {-50, -12, 12, 10, 22, -25, -12, -8, -5, 44, 6, 6}, {0, -37, -3, 5, 2, 0, -100, -4, -26, 16, 1, 2},
        {0, 0, 5, 1, 6, 0, 0, -1, 0, 14, 2, 2},
    };
    const exact_run run = exact(b, samples_ab, 4);
    for (int i = 0; i < 5; ++i) {
        const step_values& s = run.steps[i];
        const int64_t got[12] = {s.d1, s.d2, s.d3, s.xt, s.xn, s.v1, s.v2, s.vt, s.v3, s.vn, s.xo, s.vo};
        for (int k = 0; k < 12; ++k) EXPECT_EQ(got[k], table[i][k]) << "step " << i + 1 << " column " << k;
    }
    const vela_rslt r = vela_x(b, samples_ab.data(), 6);
    EXPECT_EQ(r.dd, 43);
    EXPECT_EQ(r.psv, 66);
    EXPECT_EQ(r.di, 2);
}

// The record vela_c builds for 5 %, 1 s, 100 sps, under a step of 1000
// counts: the worked first steps and the final peak.
TEST_F(Fixcore, StepResponseThroughABuiltRecord) {
    const vela_cf c = vela_c(0.05, two_pi, 1.0, 0.01);
    std::vector<int16_t> aa(201, 1000);
    aa[0] = 0;
    // ii: d1 d2 d3 xt xn | v1 v2 vt v3 vn | dd psv di | xo vo
    const int64_t table[3][15] = {
        {-8931500, -34889, -545, 0, -545, -20920000, -326875, 0, -163437, -163437, 545, 0, 1, 0, -5},
        {-8931500, -104600, -3267, 0, -3267, -20920000, -652844, 0, -326422, -488912, 3267, 3216, 2, -1, -15},
        {-8931500, -104600, -6531, -4088, -10619, -20920000, -652844, 3222, -324811, -812281, 10619, 8040, 3, -3,
         -25},
    };
    const exact_run run = exact(c, aa, 4);
    for (int i = 0; i < 3; ++i) {
        const step_values& s = run.steps[i];
        const int64_t got[15] = {s.d1, s.d2, s.d3, s.xt, s.xn, s.v1, s.v2, s.vt, s.v3, s.vn,
                                 s.dd, s.psv, s.di, s.xo, s.vo};
        for (int k = 0; k < 15; ++k) EXPECT_EQ(got[k], table[i][k]) << "step " << i + 1 << " column " << k;
    }
    int32_t wrapped = -1;
    const vela_rslt r = vela_xo(c, aa.data(), 201, &wrapped);
    EXPECT_EQ(r.dd, 1543743);
    EXPECT_EQ(r.psv, 1212432);
    EXPECT_EQ(r.di, 51);
    EXPECT_EQ(wrapped, 0);
}

TEST_F(Fixcore, NoStepGivesTheRestRecord) {
    const vela_cf c = vela_c(0.05, two_pi, 1.0, 0.01);
    const int16_t zeros[500] = {};
    for (int32_t nn : {-5, 0, 1, 2, 500}) {
        const vela_rslt r = vela_x(c, zeros, nn);
        EXPECT_EQ(r.dd, 0) << nn;
        EXPECT_EQ(r.psv, 0) << nn;
        EXPECT_EQ(r.di, -1) << nn;
    }
    // nn <= 1 reads no sample at all.
    const vela_rslt r = vela_x(c, nullptr, 1);
    EXPECT_EQ(r.di, -1);
}

TEST_F(Fixcore, TiesKeepTheEarliestStepAndNegativePeaksCount) {
    // Record A without state feedback in the displacement row (ai11 = ai12 =
    // 0): xn depends on the two samples of its step alone.  Hand-computed:
    // (0, 100) gives 13, (100, 0) gives 38, (0, -400) gives -50.
    vela_cf c = record_a();
    c.ai11 = 0;
    c.ai12 = 0;
    const int16_t aa[] = {0, 100, 0, 0, 100, 0, 0, -400};
    const vela_rslt tie = vela_x(c, aa, 7);  // steps 2 and 5 both reach 38
    EXPECT_EQ(tie.dd, 38);
    EXPECT_EQ(tie.di, 2);
    const vela_rslt neg = vela_x(c, aa, 8);
    EXPECT_EQ(neg.dd, 50);
    EXPECT_EQ(neg.di, 7);
    EXPECT_EQ(neg.psv, 3 * ((50 + 1) >> 1));
}

TEST_F(Fixcore, LoweringPsvFudgeLengthensOnlyThePseudoVelocityShift) {
    const vela_cf c = vela_c(0.05, two_pi, 1.0, 0.01);
    std::vector<int16_t> aa(201, 1000);
    aa[0] = 0;
    const vela_rslt at4 = vela_x(c, aa.data(), 201);
    // Lower psv_fudge to 3 through a short-period call, then rerun the same
    // record and samples.
    vela_c(0.05, 3141.592653589793, 0.002, 0.0001);
    ASSERT_EQ(fixcore_psv_fudge(), 3);
    const vela_rslt at3 = vela_x(c, aa.data(), 201);
    EXPECT_EQ(at3.dd, at4.dd);
    EXPECT_EQ(at3.di, at4.di);
    EXPECT_EQ(at3.psv, c.ww * ((at3.dd + c.ai11_fudge_rnd) >> (c.ai11_sft - 3)));
    EXPECT_NE(at3.psv, at4.psv);
}

// The 32-bit recursion against exact arithmetic over random and extreme
// records, at rates and dampings users run: where exact arithmetic stays in
// 32 bits the results agree and no wrap is reported; where it leaves, a wrap
// is reported.
TEST_F(Fixcore, AgreesWithExactArithmeticAndReportsWraps) {
    std::mt19937 gen(12345);
    int wraps = 0, clean = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const double sps = std::array<double, 4>{50, 100, 200, 1000}[trial % 4];
        const double hh = std::array<double, 5>{0.0, 0.02, 0.05, 0.2, 0.7}[trial % 5];
        const double T = bper[(trial * 7) % VELA_NPER_LONG];
        fixcore_reset_for_tests();
        vela_cf c;
        if (!vela_c_checked(hh, two_pi / T, T, 1.0 / sps, &c)) continue;
        const int n = 50 + static_cast<int>(gen() % 3000);
        std::vector<int16_t> aa(n);
        const int kind = trial % 3;
        const int amp = std::array<int, 3>{32767, 3000, 300}[(trial / 3) % 3];
        for (int i = 0; i < n; ++i) {
            if (kind == 0) {
                aa[i] = static_cast<int16_t>(static_cast<int>(gen() % (2 * amp + 1)) - amp);
            } else if (kind == 1) {  // resonant: a sine at the oscillator's period
                aa[i] = static_cast<int16_t>(std::lround(amp * std::sin(two_pi * i / (T * sps))));
            } else {  // extremes
                aa[i] = (gen() & 1) ? 32767 : -32767;
            }
        }
        const exact_run ref = exact(c, aa, 4);
        int32_t wrapped = -1;
        const vela_rslt r = vela_xo(c, aa.data(), n, &wrapped);
        const vela_rslt plain = vela_x(c, aa.data(), n);
        EXPECT_EQ(plain.dd, r.dd);
        EXPECT_EQ(plain.psv, r.psv);
        EXPECT_EQ(plain.di, r.di);
        EXPECT_EQ(wrapped != 0, ref.out_of_range) << "trial " << trial;
        if (!ref.out_of_range) {
            ++clean;
            EXPECT_EQ(r.dd, ref.r.dd) << "trial " << trial;
            EXPECT_EQ(r.psv, ref.r.psv) << "trial " << trial;
            EXPECT_EQ(r.di, ref.r.di) << "trial " << trial;
        } else {
            ++wraps;
        }
    }
    EXPECT_GT(wraps, 10);
    EXPECT_GT(clean, 50);
}

// Shift counts outside 0..31 never reach the hardware shift: an unusable
// record still runs without undefined behaviour.
TEST_F(Fixcore, UnusableRecordRunsDefined) {
    vela_cf c;
    ASSERT_EQ(vela_c_checked(0.0, two_pi / 0.02, 0.02, 0.02, &c), 0);
    const int16_t aa[] = {0, 32767, -32767, 12, 0};
    int32_t wrapped = 0;
    (void)vela_xo(c, aa, 5, &wrapped);
    vela_cf bad = record_a();
    bad.bi12_sft = 40;
    bad.ai2x_sft = -3;
    (void)vela_x(bad, aa, 5);
}

}  // namespace
