// specfixed as a user runs it: arguments, standard input, the bytes it
// prints and its exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fixcore_internal.h"
#include "run_program.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "input/reader.h"

namespace {

const std::string prog = SPECFIXED;
constexpr double two_pi = 6.283185307179586;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

std::string repeat(const std::string& line, int n) {
    std::string s;
    s.reserve(line.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// The line the program prints for one period, computed here from the library.
std::string expected_line(double T, double hh, double dt, double G, const std::vector<int16_t>& aa) {
    vela_cf cf;
    char buf[256];
    int32_t wrapped = 0;
    if (vela_c_checked(hh, two_pi / T, T, dt, &cf)) {
        const vela_rslt r = vela_xo(cf, aa.data(), static_cast<int32_t>(aa.size()), &wrapped);
        if (!wrapped) {
            const double scaled = std::exp2(-static_cast<double>(cf.ai11_sft)) / G;
            const double scalepsv = std::exp2(-static_cast<double>(cf.ww_sft + fixcore_psv_fudge())) / G;
            std::snprintf(buf, sizeof buf, "%lf s, Sd= %0.10lf cm, psv= %0.10lf cm/s @ %d\n", T,
                          static_cast<double>(r.dd + cf.ai11_rnd) * scaled,
                          static_cast<double>(r.psv + cf.ww_fudge_rnd) * scalepsv, r.di);
            return buf;
        }
    }
    std::snprintf(buf, sizeof buf, "%lf s, Sd= nan cm, psv= nan cm/s @ -1\n", T);
    return buf;
}

struct program_case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string out;       // exact stdout
    const char* err;       // substring of stderr ("" for any)
    int status;
};

TEST(Specfixed, ProgramCases) {
    const std::string ok5 = "\nInput accelerogram overflows short int at sample 2.\n"
                            "  Reduce Gal2Int_scale or command-line gal_scale factor:  '327.67\n'\n\n";
    const program_case cases[] = {
        {"three arguments", {"5", "100", "1"}, "", "", "usage: specfixed", 1},
        {"six arguments", {"5", "100", "1", "100", "-j", "x"}, "", "", "usage: specfixed", 1},
        {"damping not a number", {"abc", "100", "1", "100"}, "", "", "damping", 1},
        {"empty argument", {"5", "", "1", "100"}, "", "", "sample rate", 1},
        {"negative damping", {"-1", "100", "1", "100"}, "", "", "damping", 1},
        {"nan damping", {"nan", "100", "1", "100"}, "", "", "damping", 1},
        {"zero rate", {"5", "0", "1", "100"}, "", "", "sample rate", 1},
        {"infinite rate", {"5", "inf", "1", "100"}, "", "", "sample rate", 1},
        {"infinite gal_scale", {"5", "100", "inf", "100"}, "", "", "gal_scale", 1},
        {"zero Gal2Int_scale", {"5", "100", "1", "0"}, "", "", "Gal2Int_scale", 1},
        {"blank line", {"5", "100", "1", "100"}, "1\n\n2\n", "", "line 2: no number", 3},
        {"blank last line", {"5", "100", "1", "100"}, "1\n2\n\n", "", "line 3: no number", 3},
        {"text", {"5", "100", "1", "100"}, "1\nabc\n", "", "line 2: no number", 3},
        {"nan record", {"5", "100", "1", "100"}, "1\nnan\n", "", "line 2: sample is not a number", 3},
        {"number past 127 characters", {"5", "100", "1", "100"}, std::string(120, ' ') + "1234567890\n", "",
         "line 1: number does not end", 3},
        {"overflow in the third record", {"5", "100", "1", "100"}, "1\n2\n327.67\n4\n", ok5, "line 3", 4},
        {"infinite sample", {"5", "100", "1", "100"}, "inf\n",
         "\nInput accelerogram overflows short int at sample 0.\n"
         "  Reduce Gal2Int_scale or command-line gal_scale factor:  'inf\n'\n\n",
         "", 4},
        // The third record ends the input without a line end, and shows so.
        {"overflow without line end", {"5", "100", "1", "1"}, "1\n-32768", 
         "\nInput accelerogram overflows short int at sample 1.\n"
         "  Reduce Gal2Int_scale or command-line gal_scale factor:  '-32768'\n\n",
         "", 4},
        {"damping of 100 %", {"100", "100", "1", "100"}, "1\n2\n", "", "Programming error:  xo_fudge => ai11_sft\n", 5},
    };
    for (const program_case& c : cases) {
        SCOPED_TRACE(c.what);
        const vtest::run_result r = vtest::run(prog, c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// Empty input, one sample, or zeros: no peak, so each line shows the
// rounding constants alone, 0.5 / Gal2Int_scale, and the index -1.
TEST(Specfixed, NoMotionPrintsTheRoundingConstants) {
    std::string want;
    for (double T : bperj) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%lf s, Sd= 0.0050000000 cm, psv= 0.0050000000 cm/s @ -1\n", T);
        want += buf;
    }
    EXPECT_EQ(want.substr(0, 60), "0.100000 s, Sd= 0.0050000000 cm, psv= 0.0050000000 cm/s @ -1");
    for (const std::string input : {"", "7\n", "0\n0\n0\n0\n"}) {
        const vtest::run_result r = vtest::run(prog, {"5", "100", "1", "100", "-j"}, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, want) << input;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Specfixed, ListChoiceAndLineFormat) {
    struct row {
        std::vector<std::string> args;
        int lines;
    };
    const row rows[] = {
        {{"5", "100", "1", "100"}, 96},
        {{"5", "100", "1", "100", "-j"}, 11},
        {{"5", "100", "1", "100", "-J"}, 96},
        {{"5", "100", "1", "100", "-jj"}, 96},
    };
    std::string input;
    for (int i = 0; i < 300; ++i) input += std::to_string((i * 37) % 200 - 100) + "\n";
    for (const row& w : rows) {
        const vtest::run_result r = vtest::run(prog, w.args, input);
        ASSERT_EQ(r.status, 0);
        const auto lines = lines_of(r.out);
        ASSERT_EQ(static_cast<int>(lines.size()), w.lines);
        const double* list = w.lines == 11 ? bperj : bper;
        for (int i = 0; i < w.lines; ++i) {
            char head[32];
            std::snprintf(head, sizeof head, "%lf s, Sd= ", list[i]);
            EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        }
        if (w.lines == 96) {
            EXPECT_EQ(lines[0], lines[1]);  // 0.02 s twice
            EXPECT_EQ(lines[5], lines[7]);  // 0.04 s three times
        }
    }
}

// Every printed line equals the library's figures for that period.
TEST(Specfixed, LinesAreTheLibrarysFigures) {
    std::string text;
    ASSERT_TRUE(vtest::read_file(std::string(VELA_SOURCE_DIR) + "/examples/synthetic_100sps.txt", text));
    std::vector<int16_t> aa;
    for (const std::string& l : lines_of(text)) {
        int16_t s = 0;
        ASSERT_TRUE(fixcore_to_sample16(std::stod(l), 1.0, 100.0, &s));
        aa.push_back(s);
    }
    const vtest::run_result r = vtest::run(prog, {"5", "100", "1", "100"}, text);
    ASSERT_EQ(r.status, 0);
    fixcore_reset_for_tests();
    std::string want;
    for (double T : bper) want += expected_line(T, 0.05, 0.01, 100.0, aa);
    EXPECT_EQ(r.out, want);
}

// The rounding of a scaled value into a 16-bit sample: +0.5 and truncation
// toward zero.
TEST(Specfixed, SampleConversion) {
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

TEST(Specfixed, TraceLengthLimit) {
    const std::string full = repeat("1\n", 100000);
    const vtest::run_result ok = vtest::run(prog, {"5", "100", "1", "100", "-j"}, full);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(lines_of(ok.out).size(), 11u);
    const vtest::run_result over = vtest::run(prog, {"5", "100", "1", "100", "-j"}, full + "1\n2\n");
    EXPECT_EQ(over.status, 6);
    EXPECT_EQ(over.out, "Trace length exceeds NPTS = 100000\n");
    EXPECT_NE(over.err.find("line 100001"), std::string::npos);
}

TEST(Specfixed, FailedWriteIsAnError) {
    vtest::run_options full;
    full.stdout_path = "/dev/full";
    const vtest::run_result r = vtest::run(prog, {"5", "100", "1", "100"}, "1\n2\n", full);
    EXPECT_EQ(r.status, 7);
    EXPECT_NE(r.err.find("error writing standard output"), std::string::npos);
    vtest::run_options closed;
    closed.close_stdout = true;
    EXPECT_EQ(vtest::run(prog, {"5", "100", "1", "100"}, "1\n2\n", closed).status, 7);
}

// 0 % damping at 50 sps: at 0.02 s (one sample interval) b22 is exactly 0,
// which has no scale; the period is printed as nan and named on stderr.
TEST(Specfixed, UnusablePeriodIsPrintedAsNan) {
    const vtest::run_result r = vtest::run(prog, {"0", "50", "1", "100"}, "0\n100\n-50\n20\n");
    ASSERT_EQ(r.status, 0);
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 96u);
    EXPECT_EQ(lines[0], "0.020000 s, Sd= nan cm, psv= nan cm/s @ -1");
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2].find("nan"), std::string::npos);
    EXPECT_NE(r.err.find("period 0.020000 s: no usable integer coefficients"), std::string::npos) << r.err;
}

// A sine at the oscillator's own period with little damping drives the
// displacement state past 32 bits: that period is reported as nan instead
// of printing wrapped figures.
TEST(Specfixed, OverflowingPeriodIsPrintedAsNan) {
    std::string input;
    for (int i = 0; i < 6000; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f\n", 300.0 * std::sin(two_pi * i / 300.0));  // 3 s at 100 sps
        input += buf;
    }
    const vtest::run_result r = vtest::run(prog, {"0.5", "100", "1", "100", "-j"}, input);
    ASSERT_EQ(r.status, 0);
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[10], "3.000000 s, Sd= nan cm, psv= nan cm/s @ -1");
    EXPECT_EQ(lines[0].find("nan"), std::string::npos);
    EXPECT_NE(r.err.find("period 3.000000 s: the integer recursion overflowed"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// specfixed beside specfloat on a real record (El Centro 1940, PEER RSN6,
// 100 sps, in g; Gal2Int_scale 100 keeps its 275 gal peak within 16 bits).
// The integer program agrees within 1 % in Sd from 0.2 s and in PSV from
// 0.1 s up to 6 s, and within 3 % from there to 15 s.  Below that the printed figures carry the rounding
// constant 0.5 / Gal2Int_scale (0.005 cm), which is large beside the small
// displacements of short periods.
TEST(Specfixed, AgreesWithSpecfloatOnARealRecord) {
    std::string text;
    if (!vtest::read_file(std::string(VELA_SHARED_DATA) + "/series/rsn6_elc180_g.txt", text))
        GTEST_SKIP() << "no shared records";
    const vtest::run_result fx = vtest::run(prog, {"5", "100", "980.665", "100"}, text);
    const vtest::run_result fl = vtest::run(SPECFLOAT, {"5", "100", "980.665"}, text);
    ASSERT_EQ(fx.status, 0);
    ASSERT_EQ(fl.status, 0);
    auto column = [&fl](const std::string& name) {
        std::vector<double> v;
        const std::size_t at = fl.out.find("\n" + name + " = [");
        std::size_t pos = fl.out.find('[', at) + 1;
        for (int i = 0; i < VELA_NPER_LONG; ++i) {
            char* end = nullptr;
            v.push_back(std::strtod(fl.out.c_str() + pos, &end));
            pos = static_cast<std::size_t>(end - fl.out.c_str()) + 1;
        }
        return v;
    };
    const std::vector<double> Sd = column("Sd"), PSV = column("PSV");
    const auto lines = lines_of(fx.out);
    ASSERT_EQ(lines.size(), 96u);
    for (int i = 0; i < VELA_NPER_LONG; ++i) {
        double T = 0, sd = 0, psv = 0;
        int di = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf s, Sd= %lf cm, psv= %lf cm/s @ %d", &T, &sd, &psv, &di), 4);
        // Relative tolerances: 1 % to 6 s, 3 % beyond, where the integer
        // state's rounding over thousands of steps per cycle shows.
        const double tol = T <= 6.0 ? 0.01 : 0.03;
        if (T >= 0.2) {
            EXPECT_NEAR(sd / Sd[i], 1.0, tol) << "Sd at " << T << " s";
        }
        if (T >= 0.1) {
            EXPECT_NEAR(psv / PSV[i], 1.0, tol) << "PSV at " << T << " s";
        }
        // The bias of the rounding constant, 0.005 cm, shows at short
        // periods (tolerance in cm).
        if (T <= 0.05) {
            EXPECT_NEAR(sd - Sd[i], 0.005, 0.002) << "Sd at " << T << " s";
        }
    }
}

}  // namespace
