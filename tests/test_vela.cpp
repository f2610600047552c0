// Tests of the oscillator library (vela, vela_coefs) and the period lists.
//
// Where the library promises bits (same operations, same order, no fused
// multiply-add) the comparisons are exact, on the bit patterns.  Every other
// comparison states its tolerance and unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vela/periods.h"
#include "vela/vela.h"

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;  // 6.283185307179586

// Exact equality of two doubles, bit for bit (so +0 and -0 differ); on
// failure names the case and prints both values in full.
::testing::AssertionResult same_bits(const std::string& what, double got, double want) {
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want))
        return ::testing::AssertionSuccess();
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: got %.17g (%a), want %.17g (%a)", what.c_str(), got, got, want, want);
    return ::testing::AssertionFailure() << buf;
}

void expect_same_result(const std::string& what, const vela_result& got, const vela_result& want) {
    EXPECT_TRUE(same_bits(what + " dd", got.dd, want.dd));
    EXPECT_TRUE(same_bits(what + " vv", got.vv, want.vv));
    EXPECT_TRUE(same_bits(what + " zz", got.zz, want.zz));
    EXPECT_TRUE(same_bits(what + " gg", got.gg, want.gg));
    EXPECT_TRUE(same_bits(what + " pv", got.pv, want.pv));
    EXPECT_EQ(got.di, want.di) << what;
    EXPECT_EQ(got.vi, want.vi) << what;
    EXPECT_EQ(got.zi, want.zi) << what;
}

// pv is ww * dd and gg is zz / 980.665, to the bit, in every result.
void expect_derived_peaks(const std::string& what, const vela_result& r, double ww) {
    EXPECT_TRUE(same_bits(what + " pv = dd*ww", r.pv, r.dd * ww));
    EXPECT_TRUE(same_bits(what + " gg = zz/980.665", r.gg, r.zz / 980.665));
}

std::string name_of(double hh, double ww, double dt) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "hh=%.17g ww=%.17g dt=%.17g", hh, ww, dt);
    return buf;
}

// ---------------------------------------------------------------------------
// The coefficients written out from their formulas: the same operations in
// the same order, each rounded by itself.

struct coefs {
    double a11, a12, a21, a22, b11, b12, b21, b22;
};

// The shared terms of the coefficients, named as in the library.
struct terms {
    double w2, w3, rootbit, wrootbit, cosbit, sinbit, hratio, expbit, blue, yellow;
    terms(double hh, double ww, double dt) {
        w2 = ww * ww;
        w3 = ww * w2;
        rootbit = std::sqrt(1 - hh * hh);
        wrootbit = ww * rootbit;
        cosbit = std::cos(wrootbit * dt);
        sinbit = std::sin(wrootbit * dt);
        hratio = hh / rootbit;
        expbit = std::exp((-hh) * ww * dt);
        blue = (hh + hh) / (w3 * dt);
        yellow = ((hh + hh) * hh - 1) / (w2 * dt);
    }
};

coefs formula_coefs(double hh, double ww, double dt) {
    const terms t(hh, ww, dt);
    const double w2 = t.w2, wrootbit = t.wrootbit, rootbit = t.rootbit, cosbit = t.cosbit, sinbit = t.sinbit,
                 hratio = t.hratio, expbit = t.expbit, blue = t.blue, yellow = t.yellow;
    coefs c;
    c.a11 = (hratio * sinbit + cosbit) * expbit;
    c.a12 = (expbit * sinbit) / wrootbit;
    c.a21 = ((-ww) * expbit * sinbit) / rootbit;
    c.a22 = (cosbit - hratio * sinbit) * expbit;
    c.b11 = ((hh / ww + yellow) * (sinbit / wrootbit) + (1 / w2 + blue) * cosbit) * expbit - blue;
    c.b12 = (-expbit) * ((yellow * sinbit) / wrootbit + blue * cosbit) + (-1) / w2 + blue;
    c.b21 = ((hh / ww + yellow) * (cosbit - hratio * sinbit) -
             (1 / w2 + blue) * (wrootbit * sinbit + (hh * ww) * cosbit)) *
                expbit +
            1 / (w2 * dt);
    c.b22 = (-expbit) * ((cosbit - hratio * sinbit) * yellow - (wrootbit * sinbit + (hh * ww) * cosbit) * blue) +
            (-1) / (w2 * dt);
    return c;
}

vela_result run(double hh, double ww, double dt, const std::vector<double>& aa) {
    return vela(hh, ww, dt, aa.data(), static_cast<int32_t>(aa.size()));
}

// Reproducible noise in [-1, 1): the top 53 bits of a fixed-seed generator
// (std::mt19937_64's sequence is fixed by the standard, which the pinned
// peaks below rely on).
std::vector<double> noise(std::uint64_t seed, std::size_t n, double amplitude) {
    std::mt19937_64 gen(seed);
    std::vector<double> aa(n);
    for (auto& a : aa) a = amplitude * (static_cast<double>(gen() >> 11) * 0x1p-52 - 1.0);
    return aa;
}

// ---------------------------------------------------------------------------

// The formulas above and every bitwise expectation below assume that this
// file itself is compiled without contraction: a*b + c on values the
// compiler cannot see must round twice, unlike std::fma.
TEST(Build, ThisFileRoundsEachOperationSeparately) {
    volatile double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = -1.0;
    const double sum = a * b + c;  // a*b = 1 - 2^-60 rounds to 1
    EXPECT_TRUE(same_bits("a*b+c", sum, 0.0));
    EXPECT_TRUE(same_bits("fma(a,b,c)", std::fma(a, b, c), -0x1p-60));
}

// Worked example for a 1 s oscillator at 5 % damping sampled at 100 sps;
// values to the 11 significant digits given, so each must lie within half a
// unit of the 11th significant digit.
TEST(Coefs, WorkedExampleToElevenDigits) {
    const vela_coef c = vela_coefs(0.05, 6.283185307179586, 0.01);
    struct row {
        const char* name;
        double got, want;
    } const rows[] = {
        {"a11", c.a11, 0.99803085448},     {"a12", c.a12, 0.0099620919579},
        {"a21", c.a21, -0.39328762653},    {"a22", c.a22, 0.99177148750},
        {"b11", c.b11, -3.3241801713e-05}, {"b12", c.b12, -1.6637236914e-05},
        {"b21", c.b21, -0.0049741880952},  {"b22", c.b22, -0.0049879038627},
    };
    for (const auto& r : rows) {
        const double half_unit = 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(r.want))) - 10);
        EXPECT_NEAR(r.got, r.want, half_unit) << r.name;
    }
}

// The coefficients are the formulas evaluated as written, to the bit, over
// damping from undamped to nearly critical, the periods the programs use and
// the usual sample intervals.  And the comparison can see contraction: for
// some of these inputs the fused forms of a11, a22 and b12 round differently.
TEST(Coefs, AreTheFormulasBitForBitAndUnfused) {
    int fused_differs = 0;
    for (double hh : {0.0, 0.02, 0.05, 0.1, 0.3, 0.7, 0.95, 0.9999})
        for (double per : {0.02, 0.05, 0.1, 0.3, 1.0, 2.2, 15.0})
            for (double dt : {0.005, 0.01, 0.02}) {
                const double ww = two_pi / per;
                const std::string what = name_of(hh, ww, dt);
                const vela_coef got = vela_coefs(hh, ww, dt);
                const coefs want = formula_coefs(hh, ww, dt);
                EXPECT_TRUE(same_bits(what + " a11", got.a11, want.a11));
                EXPECT_TRUE(same_bits(what + " a12", got.a12, want.a12));
                EXPECT_TRUE(same_bits(what + " a21", got.a21, want.a21));
                EXPECT_TRUE(same_bits(what + " a22", got.a22, want.a22));
                EXPECT_TRUE(same_bits(what + " b11", got.b11, want.b11));
                EXPECT_TRUE(same_bits(what + " b12", got.b12, want.b12));
                EXPECT_TRUE(same_bits(what + " b21", got.b21, want.b21));
                EXPECT_TRUE(same_bits(what + " b22", got.b22, want.b22));

                // What contraction of a*b + c would make of three of them.
                const terms t(hh, ww, dt);
                const double a11f = std::fma(t.hratio, t.sinbit, t.cosbit) * t.expbit;
                const double a22f = std::fma(-t.hratio, t.sinbit, t.cosbit) * t.expbit;
                const double b12f = std::fma(-t.expbit, std::fma(t.blue, t.cosbit, (t.yellow * t.sinbit) / t.wrootbit),
                                             (-1) / t.w2) +
                                    t.blue;
                fused_differs += (a11f != want.a11) + (a22f != want.a22) + (b12f != want.b12);
            }
    EXPECT_GT(fused_differs, 0) << "no input tells fused from unfused coefficients";
}

// Cases outside the method's range, and records that never move the
// oscillator, all come back as the record at rest: every peak +0.0 and every
// index -1.
TEST(Vela, RecordsThatNeverMoveComeBackAtRest) {
    const std::vector<double> pulse = noise(7, 400, 300.0);
    const std::vector<double> zeros(500, 0.0);
    const std::vector<double> one{981.0};
    const double inf = INFINITY;
    struct row {
        const char* name;
        double hh, ww, dt;
        const std::vector<double>* aa;
        int32_t nn;
    } const rows[] = {
        {"nn = 0, no samples at all", 0.05, two_pi, 0.01, nullptr, 0},
        {"nn = 1: no step is taken", 0.05, two_pi, 0.01, &one, 1},
        {"all-zero record", 0.05, two_pi, 0.01, &zeros, 500},
        {"all-zero record, undamped", 0.0, two_pi / 0.02, 0.005, &zeros, 500},
        {"critical damping hh = 1 (sqrt(1-hh*hh) = 0)", 1.0, two_pi, 0.01, &pulse, 400},
        {"hh = 1.5 (sqrt of a negative)", 1.5, two_pi, 0.01, &pulse, 400},
        {"ww = 0", 0.05, 0.0, 0.01, &pulse, 400},
        {"ww = 0, undamped", 0.0, 0.0, 0.01, &pulse, 400},
        {"dt = 0", 0.05, two_pi, 0.0, &pulse, 400},
        {"dt = 0, undamped", 0.0, two_pi, 0.0, &pulse, 400},
        {"dt = inf", 0.05, two_pi, inf, &pulse, 400},
    };
    for (const auto& r : rows) {
        const vela_result got = vela(r.hh, r.ww, r.dt, r.aa ? r.aa->data() : nullptr, r.nn);
        expect_same_result(r.name, got, vela_result{0.0, -1, 0.0, -1, 0.0, 0.0, -1, 0.0});
        expect_derived_peaks(r.name, got, r.ww);
    }
}

// A NaN sample makes the state NaN from that step on, and NaN never becomes
// a peak: the peaks are those of the samples before it.
TEST(Vela, NaNSampleFreezesThePeaksReachedBeforeIt) {
    std::vector<double> aa = noise(11, 1000, 250.0);
    const std::vector<double> head(aa.begin(), aa.begin() + 600);
    aa[600] = NAN;
    const double ww = two_pi / 0.4;
    const vela_result got = run(0.05, ww, 0.01, aa);
    expect_same_result("NaN at sample 600", got, run(0.05, ww, 0.01, head));
    EXPECT_GT(got.di, 0);
}

// The peaks and their indices of noise records over damping from undamped to
// nearly critical, short to long periods and two sample intervals, to the bit.
// Pinned from the library at commit 2927442 (built with -ffp-contract=off),
// where they equalled, bit for bit, a step-by-step evaluation of the
// recursion from the formulas; noise has no exact solution (for that see
// FollowsTheExactSolutionUnderLinearGroundAcceleration).  pv and gg follow
// from dd and zz.
TEST(Vela, PinnedPeaksOfNoiseRecords) {
    struct row {
        double hh, per, dt;
        double dd;
        int32_t di;
        double vv;
        int32_t vi;
        double zz;
        int32_t zi;
    } const rows[] = {
        // hh, per (s), dt (s), then dd (cm), di, vv (cm/s), vi, zz (cm/s^2), zi
        {0, 0.02, 0.005, 0x1.19de526e4fd8fp-4, 1130, 0x1.53383c36aaa8ap+4, 1129, 0x1.a87d247b7141ep+12, 1130},
        {0, 0.02, 0.02, 0x1.dfe0b4dfa1662p-8, 229, 0x1.a8d94804ec066p-42, 1499, 0x1.6957fa418b7abp+9, 229},
        {0, 0.1, 0.005, 0x1.b6f6e6b9c4d37p-1, 1299, 0x1.a1e80a162a138p+5, 1304, 0x1.a716238111e6ep+11, 1299},
        {0, 0.1, 0.02, 0x1.46c36cd241d3ep+1, 1081, 0x1.3669a9661b8f6p+7, 1082, 0x1.3af1a1d43815dp+13, 1081},
        {0, 1, 0.005, 0x1.58d7b71385bfep+2, 1043, 0x1.34faf7234b949p+5, 896, 0x1.a96ebbaecec85p+7, 1043},
        {0, 1, 0.02, 0x1.62623ad1a141fp+4, 1071, 0x1.1de04e885adecp+7, 1082, 0x1.b534109480ae2p+9, 1071},
        {0, 15, 0.005, 0x1.7382b6d9b7ac2p+6, 1206, 0x1.35eb6583319e8p+5, 851, 0x1.04bd8e9907ccdp+4, 1206},
        {0, 15, 0.02, 0x1.07084a428fc27p+9, 736, 0x1.9177e442672ddp+7, 991, 0x1.71366808f9d7bp+6, 736},
        {0.05, 0.02, 0.005, 0x1.1c26614003a98p-6, 340, 0x1.6c2b5d00cc774p+2, 339, 0x1.a55453cdbc8ap+10, 340},
        {0.05, 0.02, 0.02, 0x1.0885bc6267824p-8, 1021, 0x1.616abfa4ed104p-4, 961, 0x1.905e728908fa7p+8, 1021},
        {0.05, 0.1, 0.005, 0x1.c24dc54cdb3acp-3, 1425, 0x1.913d3640d3d16p+3, 1421, 0x1.b0bcb928397d8p+9, 1425},
        {0.05, 0.1, 0.02, 0x1.6e7cf232f78abp-2, 485, 0x1.65ae598591e1p+4, 1225, 0x1.5da6102711f4fp+10, 1218},
        {0.05, 1, 0.005, 0x1.3386a00e51c73p+2, 1024, 0x1.f8d27f8893d04p+4, 1050, 0x1.7d27ad7ddc1a1p+7, 1022},
        {0.05, 1, 0.02, 0x1.b9e154a8520f7p+3, 1412, 0x1.5f1bff3e2bbeep+6, 943, 0x1.11eaf33bdc8acp+9, 1411},
        {0.05, 15, 0.005, 0x1.bd1e2f644ab0ap+6, 1198, 0x1.aa56f45e792f7p+5, 508, 0x1.403b2bd355d0ep+4, 1189},
        {0.05, 15, 0.02, 0x1.9b6c17320e80cp+8, 746, 0x1.bd986b0de5816p+7, 873, 0x1.23df3d3566247p+6, 741},
        {0.2, 0.02, 0.005, 0x1.0aa2280d25865p-7, 523, 0x1.23348d7babc2cp+1, 524, 0x1.a5dceff385a7ap+9, 1044},
        {0.2, 0.02, 0.02, 0x1.0338282bb477p-8, 618, 0x1.166c939dee434p-2, 839, 0x1.957bb71287628p+8, 824},
        {0.2, 0.1, 0.005, 0x1.c5db960e4469fp-4, 87, 0x1.d049d4870cd13p+2, 90, 0x1.e67c74a35f2fdp+8, 86},
        {0.2, 0.1, 0.02, 0x1.95b22af07b52cp-3, 972, 0x1.5ca7c400be1a6p+3, 253, 0x1.8a9edd38c8e6p+9, 972},
        {0.2, 1, 0.005, 0x1.49195a2b50b7cp+1, 973, 0x1.dbc84a4fbbe43p+3, 1313, 0x1.c071d8a02cf8p+6, 954},
        {0.2, 1, 0.02, 0x1.5a30e3d15047ep+2, 634, 0x1.892cc9b620f8dp+5, 376, 0x1.ebe57e4dd9ce8p+7, 1070},
        {0.2, 15, 0.005, 0x1.29a31813e6e15p+4, 1440, 0x1.5677dc6bbe032p+4, 1096, 0x1.4ba8918bc6af1p+2, 1214},
        {0.2, 15, 0.02, 0x1.458eb74d4d6cep+8, 1346, 0x1.2f254ec621c9ep+7, 1475, 0x1.08b54dde7184ap+6, 1315},
        {0.7, 0.02, 0.005, 0x1.037a00fcc0659p-8, 595, 0x1.b1464e933fa56p-1, 838, 0x1.f36552f3647cep+8, 113},
        {0.7, 0.02, 0.02, 0x1.069a243dfd13bp-8, 1230, 0x1.9db78fee5dc0ap-2, 1381, 0x1.922092c560f12p+8, 1403},
        {0.7, 0.1, 0.005, 0x1.225b65fbc0c8ep-4, 1415, 0x1.0a1196cb64d0fp+2, 1418, 0x1.8cc1ae071246cp+8, 1335},
        {0.7, 0.1, 0.02, 0x1.72ed29a52885ap-4, 1018, 0x1.136987cb66ce9p+2, 1492, 0x1.f16a3d31d9078p+8, 1208},
        {0.7, 1, 0.005, 0x1.66e464a39474ap+0, 378, 0x1.aed5f20e4c31ep+3, 321, 0x1.ec71e3384bb7p+6, 321},
        {0.7, 1, 0.02, 0x1.7aabd78af321p+1, 135, 0x1.704405ae648b2p+4, 544, 0x1.cd47cc4f377d4p+7, 1347},
        {0.7, 15, 0.005, 0x1.52b1bb0b9795ep+4, 1464, 0x1.28eabb9063aa3p+4, 1147, 0x1.984974d3ca24p+3, 1147},
        {0.7, 15, 0.02, 0x1.676bf7154dda6p+6, 510, 0x1.1663c03bc043dp+6, 462, 0x1.9da53d5f4c29cp+5, 462},
        {0.9999, 0.02, 0.005, 0x1.b6ac93a2f2b1cp-9, 101, 0x1.418c68d54249p-1, 749, 0x1.c47a997c08e39p+8, 352},
        {0.9999, 0.02, 0.02, 0x1.0554d52551862p-8, 932, 0x1.8f1296bae5fcap-2, 564, 0x1.90ba2c5c800edp+8, 1174},
        {0.9999, 0.1, 0.005, 0x1.fe6722361c602p-5, 40, 0x1.6a70aed55dcbbp+1, 1415, 0x1.744c8905f5f4bp+8, 1415},
        {0.9999, 0.1, 0.02, 0x1.655d52793dc05p-4, 1366, 0x1.8b227dcb1b3dep+1, 1008, 0x1.bd8bd2e5a4771p+8, 586},
        {0.9999, 1, 0.005, 0x1.3992a9a1a9f57p+0, 513, 0x1.279048278b2b4p+3, 425, 0x1.0a610c6c559d5p+7, 1140},
        {0.9999, 1, 0.02, 0x1.80fd896384fefp+1, 1064, 0x1.2d2ccca46454p+4, 1180, 0x1.1a16298508232p+8, 1180},
        {0.9999, 15, 0.005, 0x1.658286931e9f8p+5, 1499, 0x1.bae6d9525227fp+4, 317, 0x1.827cb4712d6f8p+4, 317},
        {0.9999, 15, 0.02, 0x1.87514dfa2ec8bp+6, 599, 0x1.fa4a872365f37p+5, 704, 0x1.dc32c625a784ap+5, 532},
    };
    // What a compiler contracting a*b + c would make of the step, with the
    // library's own coefficients: the peak displacement.  Unless it differs
    // from the pinned one somewhere, the table could not catch contraction.
    const auto contracted_dd = [](double hh, double ww, double dt, const std::vector<double>& aa) {
        const vela_coef c = vela_coefs(hh, ww, dt);
        double x = 0.0, v = 0.0, peak = 0.0;
        for (std::size_t ii = 1; ii < aa.size(); ++ii) {
            const double xn = std::fma(aa[ii], c.b12, std::fma(aa[ii - 1], c.b11, std::fma(v, c.a12, x * c.a11)));
            const double vn = std::fma(aa[ii], c.b22, std::fma(aa[ii - 1], c.b21, std::fma(v, c.a22, x * c.a21)));
            peak = std::fmax(peak, std::fabs(xn));
            x = xn;
            v = vn;
        }
        return peak;
    };
    ASSERT_EQ(std::size(rows), 40u);
    int contraction_differs = 0;
    std::uint64_t seed = 1;
    for (const row& w : rows) {
        const std::vector<double> aa = noise(seed++, 1500, 400.0);
        const double ww = two_pi / w.per;
        const std::string what = name_of(w.hh, ww, w.dt);
        const vela_result got = run(w.hh, ww, w.dt, aa);
        expect_same_result(what, got, vela_result{w.dd, w.di, w.vv, w.vi, w.zz, w.zz / 980.665, w.zi, w.dd * ww});
        expect_derived_peaks(what, got, ww);
        contraction_differs += contracted_dd(w.hh, ww, w.dt, aa) != w.dd;
    }
    EXPECT_GT(contraction_differs, 0) << "no record tells a contracted step from the plain one";
}

// Negation is exact, and so is every operation on negated operands: a
// negated record gives the same peaks and indices to the bit.
TEST(Vela, NegatedRecordGivesTheSamePeaks) {
    std::uint64_t seed = 100;
    for (double hh : {0.0, 0.05, 0.7})
        for (double per : {0.02, 0.3, 4.0}) {
            const std::vector<double> aa = noise(seed++, 2000, 300.0);
            std::vector<double> neg(aa.size());
            std::transform(aa.begin(), aa.end(), neg.begin(), [](double a) { return -a; });
            const double ww = two_pi / per;
            const std::string what = name_of(hh, ww, 0.01);
            const vela_result pos = run(hh, ww, 0.01, aa);
            expect_same_result(what + " negated", run(hh, ww, 0.01, neg), pos);
            expect_derived_peaks(what, pos, ww);
        }
}

// Ties keep the earliest index.  Construction: with heavy damping the response
// to a pulse decays until the state underflows to exactly zero; a second,
// identical pulse then repeats the first response bit for bit, so every peak
// is reached twice.  The peaks are pinned from the library at commit
// 2927442, when a step-by-step evaluation of the recursion showed the state
// exactly at rest before the second pulse and the two responses identical.
TEST(Vela, TiedPeakKeepsTheEarlierIndex) {
    const double hh = 0.9, ww = two_pi / 0.02, dt = 0.01;
    const int gap = 600;  // samples between the pulses
    std::vector<double> aa(2 * gap + 200, 0.0);
    aa[2] = 100.0;
    aa[3] = -40.0;
    aa[2 + gap] = 100.0;
    aa[3 + gap] = -40.0;
    const vela_result r = run(hh, ww, dt, aa);
    expect_same_result("two identical pulses", r,
                       vela_result{0x1.e8ca8d9ceab08p-12, 2, 0x1.c1da2684c197p-4, 3, 0x1.7f113ba793354p+6,
                                   0x1.7f113ba793354p+6 / 980.665, 2, 0x1.e8ca8d9ceab08p-12 * ww});
    // The second pulse alone, from rest, reaches the same peaks; doubled in
    // the whole record (doubling is exact), its response is exactly twice
    // that, gap samples later, so nothing of the first response is left
    // when it starts: the second response ties the first.
    const vela_result alone = run(hh, ww, dt, std::vector<double>(aa.begin() + gap, aa.end()));
    expect_same_result("the second pulse alone", alone, r);
    std::vector<double> doubled = aa;
    doubled[2 + gap] *= 2;
    doubled[3 + gap] *= 2;
    const vela_result d = run(hh, ww, dt, doubled);
    EXPECT_TRUE(same_bits("dd doubled", d.dd, 2 * alone.dd));
    EXPECT_TRUE(same_bits("vv doubled", d.vv, 2 * alone.vv));
    EXPECT_TRUE(same_bits("zz doubled", d.zz, 2 * alone.zz));
    EXPECT_EQ(d.di, alone.di + gap);
    EXPECT_EQ(d.vi, alone.vi + gap);
    EXPECT_EQ(d.zi, alone.zi + gap);
}

// Exact solution of x'' + 2 hh ww x' + ww^2 x = -(c0 + c1 t) from rest, in
// long double: x = A + B t + exp(-hh ww t) (C1 cos wd t + C2 sin wd t).
struct linear_exact {
    long double h, w, wd, A, B, C1, C2;
    linear_exact(double hh, double ww, double c0, double c1) : h(hh), w(ww) {
        wd = w * std::sqrt(1.0L - h * h);
        B = -c1 / (w * w);
        A = -c0 / (w * w) + 2 * h * c1 / (w * w * w);
        C1 = -A;
        C2 = (h * w * C1 - B) / wd;
    }
    long double x(long double t) const {
        return A + B * t + std::exp(-h * w * t) * (C1 * std::cos(wd * t) + C2 * std::sin(wd * t));
    }
    long double v(long double t) const {
        return B + std::exp(-h * w * t) * ((-h * w * C1 + wd * C2) * std::cos(wd * t) +
                                           (-h * w * C2 - wd * C1) * std::sin(wd * t));
    }
    // Absolute acceleration of the mass: x'' + a = -(2 hh ww x' + ww^2 x).
    long double z(long double t) const { return -(2 * h * w * v(t) + w * w * x(t)); }
};

// Ground acceleration that is linear in time is linear on every segment, so
// the recursion must follow the exact solution at the sample instants.  vela
// returns only peaks, so it is run on every prefix of the record: the peak of
// the first k+1 samples is the largest exact |x|, |v|, |z| over instants
// 1..k, and the index is where it is reached.  Tolerance: 1e-9 of the
// record's peak of that quantity.
TEST(Vela, FollowsTheExactSolutionUnderLinearGroundAcceleration) {
    struct row {
        const char* provenance;
        double hh, per, dt, c0, c1;
        int n;
    } const rows[] = {
        {"undamped, constant: x = -c0/w^2 (1 - cos w t)", 0.0, 0.7712, 0.01, 100.0, 0.0, 300},
        {"undamped ramp: x = -c0/w^2 (1 - cos w t) - c1/w^2 (t - sin(w t)/w)", 0.0, 0.37, 0.005, 50.0, 200.0,
         400},
        {"5 % damping, sloping down", 0.05, 1.3, 0.02, -80.0, 30.0, 300},
        {"70 % damping, long ramp", 0.7, 0.5, 0.01, 120.0, -45.0, 400},
        {"2 % damping, short period", 0.02, 0.06, 0.005, 300.0, 10.0, 300},
    };
    for (const auto& r : rows) {
        const double ww = two_pi / r.per;
        std::vector<double> aa(r.n);
        for (int k = 0; k < r.n; ++k) aa[k] = r.c0 + r.c1 * (k * r.dt);
        const linear_exact ex(r.hh, ww, r.c0, r.c1);
        std::vector<long double> xs(r.n), vs(r.n), zs(r.n);
        for (int k = 1; k < r.n; ++k) {
            const long double t = static_cast<long double>(k) * r.dt;
            xs[k] = std::fabs(ex.x(t));
            vs[k] = std::fabs(ex.v(t));
            zs[k] = std::fabs(ex.z(t));
        }
        const long double xmax = *std::max_element(xs.begin(), xs.end());
        const long double vmax = *std::max_element(vs.begin(), vs.end());
        const long double zmax = *std::max_element(zs.begin(), zs.end());
        long double xrun = 0, vrun = 0, zrun = 0;
        int xi = -1, vi = -1, zi = -1;
        for (int k = 1; k < r.n; ++k) {
            if (xs[k] > xrun) xrun = xs[k], xi = k;
            if (vs[k] > vrun) vrun = vs[k], vi = k;
            if (zs[k] > zrun) zrun = zs[k], zi = k;
            const vela_result got = vela(r.hh, ww, r.dt, aa.data(), k + 1);
            const std::string what = std::string(r.provenance) + ", first " + std::to_string(k + 1) + " samples";
            ASSERT_NEAR(got.dd, xrun, 1e-9 * xmax) << what;
            ASSERT_NEAR(got.vv, vrun, 1e-9 * vmax) << what;
            ASSERT_NEAR(got.zz, zrun, 1e-9 * zmax) << what;
            // The index may differ only where two instants are within the
            // tolerance of each other.
            ASSERT_GE(std::min({got.di, got.vi, got.zi}), 1) << what;
            if (got.di != xi) {
                ASSERT_NEAR(xs[got.di], xrun, 1e-9 * xmax) << what << " di";
            }
            if (got.vi != vi) {
                ASSERT_NEAR(vs[got.vi], vrun, 1e-9 * vmax) << what << " vi";
            }
            if (got.zi != zi) {
                ASSERT_NEAR(zs[got.zi], zrun, 1e-9 * zmax) << what << " zi";
            }
            expect_derived_peaks(what, got, ww);
        }
    }
}

// Under a constant ground acceleration a a damped oscillator settles at
// x = -a/ww^2.  After a ramp up to a, the peak |x| is the static value plus at
// most one overshoot of exp(-pi hh / sqrt(1 - hh^2)) of it (0.15 % at 90 %
// damping); at 99.99 % damping the overshoot is below rounding and the peak is
// the settled value itself, reached and then held.
TEST(Vela, SettlesAtTheStaticDisplacement) {
    const double a = 200.0, ww = two_pi / 0.5, dt = 0.01;
    const double stat = a / (ww * ww);  // cm, for a in cm/s^2
    std::vector<double> aa(3000, a);
    for (int k = 0; k < 50; ++k) aa[k] = a * k / 50.0;
    {
        const double hh = 0.9;
        const double overshoot = std::exp(-std::numbers::pi * hh / std::sqrt(1 - hh * hh));
        const vela_result r = run(hh, ww, dt, aa);
        EXPECT_GE(r.dd, stat * (1 - 1e-12)) << "90 % damping (relative tolerance 1e-12)";
        EXPECT_LE(r.dd, stat * (1 + overshoot)) << "90 % damping";
    }
    {
        const vela_result r = run(0.9999, ww, dt, aa);
        EXPECT_NEAR(r.dd, stat, 1e-12 * stat) << "99.99 % damping (relative tolerance 1e-12)";
        EXPECT_LT(r.di, 1000) << "the settled value is reached early and then only tied";
    }
}

// ---------------------------------------------------------------------------
// Period lists

TEST(Periods, LongListHasItsRepeatsAndOrder) {
    const std::vector<double> per(bper, bper + VELA_NPER_LONG);
    ASSERT_EQ(per.size(), 96u);
    const std::vector<double> head{0.02, 0.02, 0.05, 0.1, 0.2};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(same_bits("bper[" + std::to_string(i) + "]", per[i], head[i]));
    EXPECT_TRUE(same_bits("bper[5]", per[5], 0.04));
    EXPECT_TRUE(same_bits("bper[95]", per[95], 15.0));
    EXPECT_TRUE(std::is_sorted(per.begin() + 5, per.end())) << "non-decreasing from index 5";
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.02), 2);
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.05), 4);
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.1), 3);
    EXPECT_EQ(std::count(per.begin(), per.end(), 0.2), 2);
    EXPECT_EQ(std::set<double>(per.begin(), per.end()).size(), 83u);
}

TEST(Periods, ShortListIsExactlyTheElevenPeriods) {
    const double want[] = {0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0};
    ASSERT_EQ(VELA_NPER_SHORT, 11);
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(same_bits("bperj[" + std::to_string(i) + "]", bperj[i], want[i]));
}

TEST(Periods, OnlyExactlyMinusJSelectsTheShortList) {
    struct row {
        const char* opt;
        const double* list;
        int32_t n;
    } const rows[] = {
        {"-j", bperj, 11}, {"-J", bper, 96}, {"-jj", bper, 96}, {"j", bper, 96},
        {"", bper, 96},    {"-j ", bper, 96}, {nullptr, bper, 96},
    };
    for (const auto& r : rows) {
        int32_t n = -1;
        EXPECT_EQ(vela_periods(r.opt, &n), r.list) << (r.opt ? r.opt : "(null)");
        EXPECT_EQ(n, r.n) << (r.opt ? r.opt : "(null)");
    }
}

}  // namespace
