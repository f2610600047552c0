// Both programs against bad command lines and hostile input, through the
// real executables: what each gets back (status, the diagnostic on stderr,
// and nothing on stdout but the messages the program owes).  One row per
// case of the bad-input table in the README.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string specfloat = SPECFLOAT;
const std::string specfixed = SPECFIXED;

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t nl = s.find('\n', pos);
        v.push_back(s.substr(pos, nl == std::string::npos ? nl : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return v;
}

std::string prog_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A failure: the status, nothing on stdout, and one line on stderr,
// "<prog>: ..." (or the usage line "usage: <prog> ..."), holding `says`.
struct arg_case {
    const std::string* program;
    std::vector<std::string> args;
    int status;
    const char* says;
};

void expect_failure(const arg_case& c, const vtest::run_result& r) {
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    const auto l = lines_of(r.err);
    ASSERT_EQ(l.size(), 1u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    const std::string name = prog_name(*c.program);
    EXPECT_TRUE(l[0].rfind(name + ": ", 0) == 0 || l[0].rfind("usage: " + name + " ", 0) == 0) << l[0];
    EXPECT_NE(l[0].find(c.says), std::string::npos) << l[0];
}

std::string show(const arg_case& c) {
    std::string s = prog_name(*c.program);
    for (const auto& a : c.args) s += " '" + a + "'";
    return s;
}

// specfloat: wrong counts and bad arguments.  Regression: with an argument
// that is no number ("specfloat x 100 1") it printed the complaint and then
// the usage line as well, where every failure owes one line.
TEST(Hostile, SpecfloatArguments) {
    const arg_case rows[] = {
        {&specfloat, {}, 255, "usage: specfloat damping_percent samples_per_second scale [-j]"},
        {&specfloat, {"5", "100"}, 255, "usage: "},
        {&specfloat, {"5", "100", "1", "-j", "x"}, 255, "usage: "},
        {&specfloat, {"abc", "100", "1"}, 255, "damping 'abc' is not a number"},
        {&specfloat, {"5", "", "1"}, 255, "sample rate '' is not a number"},
        {&specfloat, {"5", "100", "x1"}, 255, "scale 'x1' is not a number"},
        {&specfloat, {"nan", "100", "1"}, 255, "damping must be at least 0 and below 100 percent, not nan"},
        {&specfloat, {"-0.5", "100", "1"}, 255, "damping must be"},
        {&specfloat, {"100", "100", "1"}, 255, "damping must be"},
        {&specfloat, {"5", "0", "1"}, 255, "sample rate must be a finite number above 0, not 0"},
        {&specfloat, {"5", "-100", "1"}, 255, "sample rate must be"},
        {&specfloat, {"5", "inf", "1"}, 255, "sample rate must be"},
        {&specfloat, {"5", "nan", "1"}, 255, "sample rate must be"},
        {&specfloat, {"5", "100", "inf"}, 255, "scale must be a finite number, not inf"},
        {&specfloat, {"5", "100", "-nan"}, 255, "scale must be"},
    };
    for (const arg_case& c : rows) {
        SCOPED_TRACE(show(c));
        expect_failure(c, vtest::run(*c.program, c.args, "1\n2\n"));
    }
}

// specfixed: wrong counts and bad arguments.  Its usage line is
// "usage: specfixed ..."; an argument that is no number is named on a line
// of its own, followed by the usage line.
TEST(Hostile, SpecfixedArguments) {
    const std::string usage =
        "usage: specfixed damping_percent samples_per_second gal_scale Gal2Int_scale [-j] < accelerogram\n";
    struct row {
        std::vector<std::string> args;
        std::string err;  // exactly, or the first line when it ends in "..."
    };
    const row rows[] = {
        {{}, usage},
        {{"5", "100", "1"}, usage},
        {{"5", "100", "1", "1", "-j", "x"}, usage},
        {{"abc", "100", "1", "1"}, "specfixed: damping 'abc' is not a number\n"},
        {{"5", "x", "1", "1"}, "specfixed: sample rate 'x' is not a number\n"},
        {{"5", "100", "", "1"}, "specfixed: gal_scale '' is not a number\n"},
        {{"5", "100", "1", "one"}, "specfixed: Gal2Int_scale 'one' is not a number\n"},
        {{"nan", "100", "1", "1"}, "specfixed: damping must be a number of at least 0 percent, not nan\n"},
        {{"-1", "100", "1", "1"}, "specfixed: damping must be a number of at least 0 percent, not -1\n"},
        {{"5", "0", "1", "1"}, "specfixed: sample rate must be a finite number above 0, not 0\n"},
        {{"5", "-50", "1", "1"}, "specfixed: sample rate must be a finite number above 0, not -50\n"},
        {{"5", "inf", "1", "1"}, "specfixed: sample rate must be a finite number above 0, not inf\n"},
        {{"5", "nan", "1", "1"}, "specfixed: sample rate must be a finite number above 0, not nan\n"},
        {{"5", "100", "inf", "1"}, "specfixed: gal_scale must be a finite number, not inf\n"},
        {{"5", "100", "nan", "1"}, "specfixed: gal_scale must be a finite number, not nan\n"},
        {{"5", "100", "1", "0"}, "specfixed: Gal2Int_scale must be a finite number above 0, not 0\n"},
        {{"5", "100", "1", "-2"}, "specfixed: Gal2Int_scale must be a finite number above 0, not -2\n"},
        {{"5", "100", "1", "inf"}, "specfixed: Gal2Int_scale must be a finite number above 0, not inf\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(show({&specfixed, c.args, 1, ""}));
        const vtest::run_result r = vtest::run(specfixed, c.args, "1\n2\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// Arguments that only begin with a number are that number, as atof reads
// them; a last argument other than exactly "-j" keeps the long list.
TEST(Hostile, ArgumentsThatBeginWithANumber) {
    struct row {
        const std::string* program;
        std::vector<std::string> args, same_as;
    };
    const row rows[] = {
        {&specfloat, {"5%", " 100sps", "1x"}, {"5", "100", "1"}},
        {&specfloat, {"5", "100", "1", "-J"}, {"5", "100", "1"}},
        {&specfixed, {"5%", "100sps", "1gal", "10x"}, {"5", "100", "1", "10"}},
        {&specfixed, {"5", "100", "1", "1", "j"}, {"5", "100", "1", "1"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(show({c.program, c.args, 0, ""}));
        const vtest::run_result r = vtest::run(*c.program, c.args, "0\n1\n-1\n0\n");
        const vtest::run_result want = vtest::run(*c.program, c.same_as, "0\n1\n-1\n0\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // specfloat's header echoes the numbers as parsed, so all of the
        // output compares.
        EXPECT_EQ(r.out, want.out);
    }
}

const std::vector<std::string> float_args = {"5", "100", "1"};
const std::vector<std::string> fixed_args = {"5", "100", "1", "1"};

std::string lines(int n, const std::string& line) {
    std::string s;
    s.reserve(static_cast<std::size_t>(n) * line.size());
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

std::string overflow_message(int sample, const std::string& text) {
    return "\nInput accelerogram overflows short int at sample " + std::to_string(sample) +
           ".\n  Reduce Gal2Int_scale or command-line gal_scale factor:  '" + text + "'\n\n";
}

// Bad records and streams: each row is the same input to both programs,
// with what each gets.  Diagnostics are one line, "<prog>: ..."; stdout is
// empty except for specfixed's overflow and trace-length messages.
TEST(Hostile, BadRecordsAndStreams) {
    struct outcome {
        int status;
        std::string says;  // part of the stderr line
        std::string out;   // stdout, exactly
    };
    struct row {
        const char* what;
        std::string input;
        outcome f, x;  // specfloat, specfixed
        std::string via;  // "" runs directly; "dir", "noin": stdin a directory or closed;
                          // "full", "closed": stdout on /dev/full or closed
    };
    const std::string mb_spaces(1 << 20, ' ');
    const std::string garbage("\x80\xff\xfe\x01\x02\x7f garbage \x9b\n", 17);
    const std::string long_overflow = "1e10" + std::string(200, 'x') + "\n";
    const row rows[] = {
        {"blank first line", "\n1\n", {254, "line 1: no number in record", ""}, {3, "line 1: no number in record", ""}, ""},
        {"blank line", "1\n\n2\n", {254, "line 2: no number in record", ""}, {3, "line 2: no number in record", ""}, ""},
        {"blank last line", "1\n2\n\n", {254, "line 3: no number", ""}, {3, "line 3: no number", ""}, ""},
        {"lone CR", "1\n\r\n2\n", {254, "line 2: no number", ""}, {3, "line 2: no number", ""}, ""},
        {"text line", "1\nabc\n", {254, "line 2: no number", ""}, {3, "line 2: no number", ""}, ""},
        {"NUL first", std::string("\0 1\n", 4), {254, "line 1: no number", ""}, {3, "line 1: no number", ""}, ""},
        {"binary garbage", garbage, {254, "line 1: no number", ""}, {3, "line 1: no number", ""}, ""},
        // The reader looks at the first limit + 1 characters of a line only:
        // a number behind a megabyte of blanks is "no number".
        {"megabyte of blanks, then 1", mb_spaces + "1\n", {254, "line 1: no number", ""},
         {3, "line 1: no number", ""}, ""},
        {"number ends at 101", std::string(100, ' ') + "1\n",
         {254, "line 1: number does not end within the first 100 characters", ""}, {0, "", "*"}, ""},
        {"number ends at 128", std::string(127, ' ') + "1\n", {254, "line 1: no number", ""},
         {3, "line 1: number does not end within the first 127 characters", ""}, ""},
        {"nan", "1\nnan\n", {254, "line 2: sample is not a number", ""}, {3, "line 2: sample is not a number", ""}, ""},
        {"-NaN", "-NaN\n", {254, "line 1: sample is not a number", ""}, {3, "line 1: sample is not a number", ""}, ""},
        {"inf", "1\ninf\n", {254, "line 2: sample is not finite after scaling", ""},
         {4, "line 2: sample does not fit 16 bits after scaling", overflow_message(1, "inf\n")}, ""},
        {"-infinity", "-infinity\n", {254, "line 1: sample is not finite after scaling", ""},
         {4, "line 1: sample does not fit 16 bits", overflow_message(0, "-infinity\n")}, ""},
        {"1e309 reads as inf", "1e309\n", {254, "not finite after scaling", ""},
         {4, "does not fit 16 bits", overflow_message(0, "1e309\n")}, ""},
        {"32767.0", "1\n32767.0\n", {0, "", "*"}, {4, "line 2: sample does not fit 16 bits", overflow_message(1, "32767.0\n")}, ""},
        {"32767", "32767\n", {0, "", "*"}, {4, "line 1: sample does not fit 16 bits", overflow_message(0, "32767\n")}, ""},
        {"-32768.0", "-32768.0\n", {0, "", "*"}, {4, "line 1: sample does not fit 16 bits", overflow_message(0, "-32768.0\n")}, ""},
        {"overflow on a CRLF line with text", "1\n2\n40000 gal\r\n",
         {0, "", "*"}, {4, "line 3: sample does not fit 16 bits", overflow_message(2, "40000 gal\r\n")}, ""},
        {"overflow on a long line: the first 127 characters", long_overflow,
         {0, "", "*"}, {4, "line 1: sample does not fit 16 bits", overflow_message(0, long_overflow.substr(0, 127))}, ""},
        {"100000 samples", lines(100000, "1\n"), {0, "", "*"}, {0, "", "*"}, ""},
        {"100001 samples", lines(100001, "1\n"), {253, "line 100001: more than 100000 samples", ""},
         {6, "line 100001: more than 100000 samples", "Trace length exceeds NPTS = 100000\n"}, ""},
        {"100001st record bad", lines(100000, "1\n") + "x\n", {254, "line 100001: no number", ""},
         {3, "line 100001: no number", ""}, ""},
        {"100001st record overflows", lines(100000, "1\n") + "1e6\n", {253, "line 100001: more than", ""},
         {4, "line 100001: sample does not fit", overflow_message(100000, "1e6\n")}, ""},
        {"stdin is a directory", "", {251, "error reading standard input: Is a directory", ""},
         {8, "error reading standard input: Is a directory", ""}, "dir"},
        {"stdin closed", "", {251, "error reading standard input: Bad file descriptor", ""},
         {8, "error reading standard input: Bad file descriptor", ""}, "noin"},
        {"stdout is /dev/full", "1\n2\n", {252, "error writing standard output: No space left on device", ""},
         {7, "error writing standard output: No space left on device", ""}, "full"},
        {"stdout closed", "1\n2\n", {252, "error writing standard output: Bad file descriptor", ""},
         {7, "error writing standard output: Bad file descriptor", ""}, "closed"},
    };
    for (const row& c : rows) {
        for (const std::string* program : {&specfloat, &specfixed}) {
            const bool f = program == &specfloat;
            const outcome& o = f ? c.f : c.x;
            const std::vector<std::string>& args = f ? float_args : fixed_args;
            SCOPED_TRACE(prog_name(*program) + ": " + c.what);
            vtest::run_result r;
            if (c.via == "dir" || c.via == "noin") {
                const char* redirect = c.via == "dir" ? "exec \"$0\" \"$@\" < /" : "exec \"$0\" \"$@\" <&-";
                std::vector<std::string> a = {"-c", redirect, *program};
                a.insert(a.end(), args.begin(), args.end());
                r = vtest::run("/bin/sh", a, "");
            } else {
                vtest::run_options opt;
                if (c.via == "full") opt.stdout_path = "/dev/full";
                if (c.via == "closed") opt.close_stdout = true;
                r = vtest::run(*program, args, c.input, opt);
            }
            EXPECT_EQ(r.status, o.status);
            if (o.status == 0) {
                EXPECT_EQ(r.err, "");
                EXPECT_NE(r.out, "");
                continue;
            }
            EXPECT_EQ(r.out, o.out);
            const auto l = lines_of(r.err);
            ASSERT_EQ(l.size(), 1u) << r.err;
            EXPECT_EQ(l[0].rfind(prog_name(*program) + ": ", 0), 0u) << l[0];
            EXPECT_NE(l[0].find(o.says), std::string::npos) << l[0];
        }
    }
}

// Inputs a user may well have that are not wrong: each gives exactly the
// output of its plain form, and differs from `not_as` where one is given
// (so that the comparison can tell the sample that was stored).
TEST(Hostile, HarmlessVariantsReadAsTheirPlainForm) {
    struct row {
        const char* what;
        const std::string* program;
        std::string input, same_as, not_as;
    };
    const std::string mb_text = "1" + std::string(1 << 20, 'x') + "\n2\n";
    const row rows[] = {
        {"no final newline", &specfloat, "1\n2", "1\n2\n", ""},
        {"no final newline", &specfixed, "1\n2", "1\n2\n", ""},
        {"CRLF", &specfloat, "1\r\n2\r\n", "1\n2\n", ""},
        {"CRLF", &specfixed, "1\r\n2\r\n", "1\n2\n", ""},
        {"text after the number", &specfloat, "1 gal\n2\tcm/s/s\n", "1\n2\n", ""},
        {"text after the number", &specfixed, "1 gal\n2\tcm/s/s\n", "1\n2\n", ""},
        {"NUL after the number", &specfloat, std::string("1\0 9\n2\n", 7), "1\n2\n", ""},
        {"NUL after the number", &specfixed, std::string("1\0 9\n2\n", 7), "1\n2\n", ""},
        {"a megabyte after the number", &specfloat, mb_text, "1\n2\n", ""},
        {"a megabyte after the number", &specfixed, mb_text, "1\n2\n", ""},
        {"number ending at 100", &specfloat, std::string(99, ' ') + "1\n2\n", "1\n2\n", ""},
        {"number ending at 127", &specfixed, std::string(126, ' ') + "1\n2\n", "1\n2\n", ""},
        // A value v is stored as trunc(v + 0.5): 32766.9 as 32767, as
        // 32766.5 is (32766.4 gives 32766, and "32767" itself overflows);
        // -32767.9 as -32767, as -32767.5 is ("-32767" gives -32766).
        {"32766.9 is stored as 32767", &specfixed, "0\n32766.9\n0\n", "0\n32766.5\n0\n", "0\n32766.4\n0\n"},
        {"-32767.9 is stored as -32767", &specfixed, "0\n-32767.9\n0\n", "0\n-32767.5\n0\n", "0\n-32767\n0\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(prog_name(*c.program) + ": " + c.what);
        const std::vector<std::string>& args = c.program == &specfloat ? float_args : fixed_args;
        const vtest::run_result r = vtest::run(*c.program, args, c.input);
        const vtest::run_result want = vtest::run(*c.program, args, c.same_as);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(want.status, 0);
        EXPECT_EQ(r.out, want.out);
        if (!c.not_as.empty()) {
            EXPECT_NE(r.out, vtest::run(*c.program, args, c.not_as).out);
        }
    }
}

// An empty input is a record of no samples, not an error: the spectra of a
// system at rest.  specfloat prints zeros; specfixed prints, for every
// period, the rounding constant of the displacement scale (half a count,
// 0.5 / Gal2Int_scale cm) and the index -1 of no peak.
TEST(Hostile, EmptyInputIsARecordAtRest) {
    const vtest::run_result f = vtest::run(specfloat, {"5", "100", "1", "-j"}, "");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.err, "");
    EXPECT_NE(f.out.find("\nSd = [0.0000000000\n"), std::string::npos) << f.out;
    EXPECT_EQ(f.out.find("nan"), std::string::npos);

    const vtest::run_result x = vtest::run(specfixed, {"5", "100", "1", "2", "-j"}, "");
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.err, "");
    const auto l = lines_of(x.out);
    ASSERT_EQ(l.size(), 11u);
    for (const auto& line : l) EXPECT_NE(line.find("Sd= 0.2500000000 cm, psv= 0.2500000000 cm/s @ -1"), std::string::npos) << line;
}

// Where scaling takes a sample: a finite value that overflows once scaled
// is a bad record for specfloat and an overflow for specfixed; infinity
// times a gal_scale of 0 is NaN, which specfixed's 16-bit test lets through
// as 0 (the firmware's behaviour, reader.h); and specfloat's spectra may
// overflow to inf from finite samples, but never print NaN.
TEST(Hostile, ScalingEdges) {
    const vtest::run_result f = vtest::run(specfloat, {"5", "100", "10"}, "1e308\n");
    EXPECT_EQ(f.status, 254);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "specfloat: line 1: sample is not finite after scaling\n");

    const vtest::run_result x = vtest::run(specfixed, {"5", "100", "10", "1"}, "1e308\n");
    EXPECT_EQ(x.status, 4);
    EXPECT_EQ(x.out, overflow_message(0, "1e308\n"));

    const vtest::run_result zero = vtest::run(specfixed, {"5", "100", "0", "1"}, "inf\n1\n");
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.err, "");
    EXPECT_EQ(zero.out, vtest::run(specfixed, {"5", "100", "0", "1"}, "0\n0\n").out);

    // Undamped and at resonance with the 0.02 s period (100 sps, samples
    // alternating at full double range).
    const vtest::run_result big = vtest::run(specfloat, {"0", "100", "1"}, lines(2000, "1.7e308\n-1.7e308\n"));
    EXPECT_EQ(big.status, 0);
    EXPECT_EQ(big.err, "");
    EXPECT_NE(big.out.find("\nSd = [inf\n"), std::string::npos);
    EXPECT_EQ(big.out.find("nan"), std::string::npos);
}

// specfixed's own failures: damping of 100 % or more, or a sample interval
// so long that ww dt overflows to infinity (a rate below about 1.75e-306
// sps with the long list), leaves
// the displacement coefficient a11 NaN, and vela_c stops the run with
// status 5 at the first period, before any line is printed.
TEST(Hostile, SpecfixedCoefficientCheckStopsTheRun) {
    const std::vector<std::string> rows[] = {
        {"100", "100", "1", "1"},
        {"150", "100", "1", "1", "-j"},
        {"5", "1e-307", "1", "1"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(show({&specfixed, args, 5, ""}));
        const vtest::run_result r = vtest::run(specfixed, args, "1\n2\n");
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Programming error:  xo_fudge => ai11_sft\n");
    }
    // The same rate is only a long record to specfloat.
    const vtest::run_result f = vtest::run(specfloat, {"5", "1e-307", "1"}, "1\n2\n");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.err, "");
}

// Periods the integer recursion cannot serve print "nan" with index -1 and
// a warning each, and the run still succeeds: an unusable record (at 0 %
// and 50 sps the 0.02 s period is one sample interval and b22 is exactly 0)
// and a recursion that wraps (full-scale samples alternating at 20 sps).
TEST(Hostile, UnservablePeriodsPrintNanWithAWarning) {
    struct row {
        std::vector<std::string> args;
        std::string input;
        const char* warns;
    };
    const row rows[] = {
        {{"0", "50", "1", "1"}, "1\n2\n", "period 0.020000 s: no usable integer coefficients"},
        {{"0", "20", "1", "1", "-j"}, lines(200, "32000\n-32000\n"), "the integer recursion overflowed 32 bits"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(show({&specfixed, c.args, 0, ""}));
        const vtest::run_result r = vtest::run(specfixed, c.args, c.input);
        EXPECT_EQ(r.status, 0);
        std::size_t nan_lines = 0;
        for (const auto& line : lines_of(r.out)) {
            if (line.find("nan") == std::string::npos) continue;
            ++nan_lines;
            EXPECT_NE(line.find("Sd= nan cm, psv= nan cm/s @ -1"), std::string::npos) << line;
        }
        const auto warnings = lines_of(r.err);
        EXPECT_GE(nan_lines, 1u);
        EXPECT_EQ(warnings.size(), nan_lines);
        for (const auto& w : warnings) EXPECT_EQ(w.rfind("specfixed: period ", 0), 0u) << w;
        EXPECT_NE(r.err.find(c.warns), std::string::npos) << r.err;
    }
}

// `prog ... | head -1` as a shell runs it, with SIGPIPE at its default:
// the first line and not a word on stderr.
TEST(Hostile, PipedIntoHeadOne) {
    for (const std::string* program : {&specfloat, &specfixed}) {
        SCOPED_TRACE(prog_name(*program));
        const std::vector<std::string>& args = program == &specfloat ? float_args : fixed_args;
        const std::string input = lines(3000, "1\n-1\n");
        const vtest::run_result whole = vtest::run(*program, args, input);
        std::vector<std::string> a = {"--default-signal=PIPE", "/bin/sh", "-c", "\"$0\" \"$@\" | head -1", *program};
        a.insert(a.end(), args.begin(), args.end());
        const vtest::run_result r = vtest::run("/usr/bin/env", a, input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, whole.out.substr(0, whole.out.find('\n') + 1));
    }
}

// Runs `program` with `input` (less than a pipe's buffer) on stdin and its
// stdout on a pipe whose reading end is closed before the program starts, as
// after `| head -1` has read its line and gone; SIGPIPE as the parent left
// it: default or ignored.
vtest::run_result run_into_closed_pipe(const std::string& program, const std::vector<std::string>& args,
                                       const std::string& input, bool ignore_sigpipe) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    close(in[1]);
    close(out[0]);
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    vtest::run_result r;
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return r;
}

// The reader of stdout goes away before the program writes.  With SIGPIPE
// at its default the process dies of it without a word; with SIGPIPE
// ignored the write fails with EPIPE and the program exits with its write
// status, also without a word.  Regression: with SIGPIPE ignored both
// programs printed "error writing standard output: Broken pipe".
TEST(Hostile, ReaderOfStdoutGoneAway) {
    struct row {
        const std::string* program;
        std::vector<std::string> args;
        bool ignore_sigpipe;
        int status;
    };
    const row rows[] = {
        {&specfloat, {"5", "100", "1"}, false, -SIGPIPE},
        {&specfloat, {"5", "100", "1"}, true, 252},
        {&specfixed, {"5", "100", "1", "1"}, false, -SIGPIPE},
        {&specfixed, {"5", "100", "1", "1"}, true, 7},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(prog_name(*c.program) + (c.ignore_sigpipe ? ", SIGPIPE ignored" : ", SIGPIPE default"));
        const vtest::run_result r = run_into_closed_pipe(*c.program, c.args, "1\n2\n3\n", c.ignore_sigpipe);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
