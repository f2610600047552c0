// Every whole-program case of specfixed, once.  specfixed exits 0, or 1 for
// a bad command line, 3 for a bad record, 4 for a sample that does not fit
// 16 bits, 5 when vela_c's coefficient check stops the run, 6 for more than
// 100000 samples, 7 when writing and 8 when reading standard input fails.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "program_cases.h"
#include "vela/periods.h"

namespace vtest {

namespace {

using namespace std::string_literals;

std::string overflow_message(int sample, const std::string& text) {
    return "\nInput accelerogram overflows short int at sample " + std::to_string(sample) +
           ".\n  Reduce Gal2Int_scale or command-line gal_scale factor:  '" + text + "'\n\n";
}

std::string period_of(const std::string& line) { return line.substr(0, line.find(" s, ")); }

// Every period of a list with no motion: the rounding constant of the
// displacement scale, half a count (0.5 / Gal2Int_scale cm), and the index
// -1 of no peak.
std::string at_rest(const double* list, int n, const char* constant) {
    std::string want;
    for (int i = 0; i < n; ++i) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%lf s, Sd= %s cm, psv= %s cm/s @ -1\n", list[i], constant, constant);
        want += buf;
    }
    return want;
}

// One line per period of the list, in its order, each "<T> s, Sd= ...";
// in the long list 0.02 s comes twice and 0.04 s three times, with the same
// figures each time.
case_check period_lines(int n) {
    return [n](const program_case&, const run_result& r, const rerun&) -> ::testing::AssertionResult {
        const auto lines = lines_of(r.out);
        if (static_cast<int>(lines.size()) != n) return ::testing::AssertionFailure() << lines.size() << " lines";
        const double* list = n == VELA_NPER_SHORT ? bperj : bper;
        for (int i = 0; i < n; ++i) {
            char head[32];
            std::snprintf(head, sizeof head, "%lf s, Sd= ", list[i]);
            if (lines[i].rfind(head, 0) != 0) return ::testing::AssertionFailure() << "line " << i << ": " << lines[i];
        }
        if (n == VELA_NPER_LONG && (lines[0] != lines[1] || lines[5] != lines[7]))
            return ::testing::AssertionFailure() << "repeated periods differ";
        return ::testing::AssertionSuccess();
    };
}

// Periods the integer recursion cannot serve print "nan" with index -1, and
// each has its warning on stderr, in order: `must` are among them, `never`
// are not.
case_check nan_periods(int n, std::set<std::string> must, std::set<std::string> never, std::string why) {
    return [=](const program_case&, const run_result& r, const rerun&) -> ::testing::AssertionResult {
        const auto lines = lines_of(r.out);
        if (static_cast<int>(lines.size()) != n) return ::testing::AssertionFailure() << lines.size() << " lines";
        std::string warnings;
        std::set<std::string> seen;
        for (const auto& line : lines) {
            if (line.find("nan") == std::string::npos) continue;
            const std::string T = period_of(line);
            if (line != T + " s, Sd= nan cm, psv= nan cm/s @ -1") return ::testing::AssertionFailure() << line;
            warnings += "specfixed: period " + T + " s: " + why + "...\n";
            seen.insert(T);
        }
        for (const auto& T : must)
            if (!seen.count(T)) return ::testing::AssertionFailure() << T << " s is not nan";
        for (const auto& T : never)
            if (seen.count(T)) return ::testing::AssertionFailure() << T << " s is nan";
        if (!matches_pattern(r.err, warnings))
            return ::testing::AssertionFailure() << "stderr:\n" << r.err << "expected:\n" << warnings;
        return ::testing::AssertionSuccess();
    };
}

// Standard output is the file's bytes.
case_check output_of_file(std::string path) {
    return [path](const program_case&, const run_result& r, const rerun&) -> ::testing::AssertionResult {
        std::string want;
        if (!read_file(path, want)) return ::testing::AssertionFailure() << "cannot read " << path;
        if (r.out != want) return ::testing::AssertionFailure() << "stdout:\n" << r.out << "expected (" << path << "):\n" << want;
        return ::testing::AssertionSuccess();
    };
}

// specfixed beside specfloat on a real record (El Centro 1940, PEER RSN6,
// 100 sps, in g; Gal2Int_scale 100 keeps its 275 gal peak within 16 bits).
// The integer program agrees within 1 % in Sd from 0.2 s and in PSV from
// 0.1 s up to 6 s, and within 3 % from there to 15 s, where the integer
// state's rounding over thousands of steps per cycle shows.  Below that the
// printed figures carry the rounding constant 0.5 / Gal2Int_scale
// (0.005 cm), which is large beside the small displacements of short
// periods.
::testing::AssertionResult agrees_with_specfloat(const program_case& c, const run_result& fx, const rerun&) {
    const run_result fl = run(SPECFLOAT, {"5", "100", "980.665"}, "", {.stdin_path = c.stdin_path});
    if (fl.status != 0) return ::testing::AssertionFailure() << "specfloat failed: " << fl.err;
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
    if (lines.size() != 96u) return ::testing::AssertionFailure() << lines.size() << " lines";
    for (int i = 0; i < VELA_NPER_LONG; ++i) {
        double T = 0, sd = 0, psv = 0;
        int di = 0;
        if (std::sscanf(lines[i].c_str(), "%lf s, Sd= %lf cm, psv= %lf cm/s @ %d", &T, &sd, &psv, &di) != 4)
            return ::testing::AssertionFailure() << "line " << lines[i];
        const double tol = T <= 6.0 ? 0.01 : 0.03;  // relative
        if (T >= 0.2 && std::fabs(sd / Sd[i] - 1.0) > tol)
            return ::testing::AssertionFailure() << "Sd at " << T << " s: " << sd << " against " << Sd[i];
        if (T >= 0.1 && std::fabs(psv / PSV[i] - 1.0) > tol)
            return ::testing::AssertionFailure() << "PSV at " << T << " s: " << psv << " against " << PSV[i];
        // Tolerance in cm.
        if (T <= 0.05 && std::fabs(sd - Sd[i] - 0.005) > 0.002)
            return ::testing::AssertionFailure() << "Sd at " << T << " s: " << sd << " against " << Sd[i]
                                                 << " + 0.005";
    }
    return ::testing::AssertionSuccess();
}

const std::vector<std::string> A4 = {"5", "100", "1", "1"};  // the arguments of the README's record rows
const std::vector<std::string> J = {"5", "100", "1", "100", "-j"};
const std::string usage =
    "usage: specfixed damping_percent samples_per_second gal_scale Gal2Int_scale [-j] < accelerogram\n";
const std::string some = "1\n2\n";  // input of the command-line rows: never read
const std::optional<std::string> unchecked = std::nullopt;
const char* readme_args = "README bad input, command line";
const char* readme_records = "README bad input, records and streams";

std::string fits_at(int line) { return "specfixed: line " + std::to_string(line) + ": sample does not fit 16 bits after scaling\n"; }

std::vector<program_case> build() {
    const std::string long_overflow = "1e10" + std::string(200, 'x') + "\n";
    std::string list_input;  // 300 samples between -100 and 99
    for (int i = 0; i < 300; ++i) list_input += std::to_string((i * 37) % 200 - 100) + "\n";
    std::string resonant;  // a sine of 3 s at 100 sps
    for (int i = 0; i < 6000; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f\n", 300.0 * std::sin(6.283185307179586 * i / 300.0));
        resonant += buf;
    }
    std::string long_sine;  // 5 s of 30000 counts at 100 sps
    for (int i = 0; i < 3000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%.0f\n", 30000.0 * std::sin(6.283185307179586 * i / 500.0));
        long_sine += line;
    }

    return {
        // --- Command line.  Its usage line is "usage: specfixed ..."; an
        // argument that is no number, or out of range, is named on a line
        // of its own.
        {.name = "no arguments", .input = some, .err = usage, .status = 1, .from = readme_args},
        {.name = "three arguments", .args = {"5", "100", "1"}, .input = some, .err = usage, .status = 1,
         .from = readme_args},
        {.name = "six arguments", .args = {"5", "100", "1", "1", "-j", "x"}, .input = some, .err = usage, .status = 1,
         .from = readme_args},
        {.name = "damping not a number", .args = {"abc", "100", "1", "1"}, .input = some,
         .err = "specfixed: damping 'abc' is not a number\n", .status = 1, .from = readme_args},
        {.name = "sample rate not a number", .args = {"5", "x", "1", "1"}, .input = some,
         .err = "specfixed: sample rate 'x' is not a number\n", .status = 1, .from = readme_args},
        {.name = "empty sample rate", .args = {"5", "", "1", "100"}, .input = some,
         .err = "specfixed: sample rate '' is not a number\n", .status = 1, .from = readme_args},
        {.name = "empty gal_scale", .args = {"5", "100", "", "1"}, .input = some,
         .err = "specfixed: gal_scale '' is not a number\n", .status = 1, .from = readme_args},
        {.name = "Gal2Int_scale not a number", .args = {"5", "100", "1", "one"}, .input = some,
         .err = "specfixed: Gal2Int_scale 'one' is not a number\n", .status = 1, .from = readme_args},
        {.name = "damping nan", .args = {"nan", "100", "1", "1"}, .input = some,
         .err = "specfixed: damping must be a number of at least 0 percent, not nan\n", .status = 1,
         .from = readme_args},
        {.name = "damping -1", .args = {"-1", "100", "1", "1"}, .input = some,
         .err = "specfixed: damping must be a number of at least 0 percent, not -1\n", .status = 1,
         .from = readme_args},
        {.name = "sample rate 0", .args = {"5", "0", "1", "1"}, .input = some,
         .err = "specfixed: sample rate must be a finite number above 0, not 0\n", .status = 1, .from = readme_args},
        {.name = "sample rate -50", .args = {"5", "-50", "1", "1"}, .input = some,
         .err = "specfixed: sample rate must be a finite number above 0, not -50\n", .status = 1, .from = readme_args},
        {.name = "sample rate inf", .args = {"5", "inf", "1", "1"}, .input = some,
         .err = "specfixed: sample rate must be a finite number above 0, not inf\n", .status = 1, .from = readme_args},
        {.name = "sample rate nan", .args = {"5", "nan", "1", "1"}, .input = some,
         .err = "specfixed: sample rate must be a finite number above 0, not nan\n", .status = 1, .from = readme_args},
        {.name = "gal_scale inf", .args = {"5", "100", "inf", "1"}, .input = some,
         .err = "specfixed: gal_scale must be a finite number, not inf\n", .status = 1, .from = readme_args},
        {.name = "gal_scale nan", .args = {"5", "100", "nan", "1"}, .input = some,
         .err = "specfixed: gal_scale must be a finite number, not nan\n", .status = 1, .from = readme_args},
        {.name = "Gal2Int_scale 0", .args = {"5", "100", "1", "0"}, .input = some,
         .err = "specfixed: Gal2Int_scale must be a finite number above 0, not 0\n", .status = 1, .from = readme_args},
        {.name = "Gal2Int_scale -2", .args = {"5", "100", "1", "-2"}, .input = some,
         .err = "specfixed: Gal2Int_scale must be a finite number above 0, not -2\n", .status = 1,
         .from = readme_args},
        {.name = "Gal2Int_scale inf", .args = {"5", "100", "1", "inf"}, .input = some,
         .err = "specfixed: Gal2Int_scale must be a finite number above 0, not inf\n", .status = 1,
         .from = readme_args},

        // --- Arguments that work: those that only begin with a number are
        // that number, as atof reads them; a last argument other than
        // exactly "-j" keeps the long list.
        {.name = "arguments that begin with a number", .args = {"5%", "100sps", "1gal", "10x"}, .input = "0\n1\n-1\n0\n",
         .out = unchecked, .check = same_output_as_args({"5", "100", "1", "10"}), .from = readme_args},
        {.name = "j: long list", .args = {"5", "100", "1", "1", "j"}, .input = "0\n1\n-1\n0\n", .out = unchecked,
         .check = same_output_as_args(A4), .from = readme_args},
        {.name = "four arguments: long list", .args = {"5", "100", "1", "100"}, .input = list_input, .out = unchecked,
         .check = period_lines(96), .from = "the period lists"},
        {.name = "-j: short list", .args = J, .input = list_input, .out = unchecked, .check = period_lines(11),
         .from = "the period lists"},
        {.name = "-J: long list", .args = {"5", "100", "1", "100", "-J"}, .input = list_input, .out = unchecked,
         .check = period_lines(96), .from = "the period lists"},
        {.name = "-jj: long list", .args = {"5", "100", "1", "100", "-jj"}, .input = list_input, .out = unchecked,
         .check = period_lines(96), .from = "the period lists"},

        // --- Damping of 100 % or more, or a sample interval so long that
        // ww dt overflows to infinity (a rate below about 1.75e-306 sps
        // with the long list), leaves the displacement coefficient a11 NaN,
        // and vela_c stops the run with status 5 at the first period, before
        // any line is printed.
        {.name = "damping 100", .args = {"100", "100", "1", "1"}, .input = some,
         .err = "Programming error:  xo_fudge => ai11_sft\n", .status = 5, .from = readme_args},
        {.name = "damping 150, short list", .args = {"150", "100", "1", "1", "-j"}, .input = some,
         .err = "Programming error:  xo_fudge => ai11_sft\n", .status = 5, .from = readme_args},
        {.name = "sample rate 1e-307", .args = {"5", "1e-307", "1", "1"}, .input = some,
         .err = "Programming error:  xo_fudge => ai11_sft\n", .status = 5, .from = readme_args},

        // --- Whole outputs.
        // Pinned from specfixed at commit 2927442, when every line equalled
        // the library's figures for its period (vela_c_checked and vela_xo,
        // scaled and printed as the program does).  The record is read from
        // its file, which no pipe covers.
        {.name = "example, 5 percent, 100 sps", .args = {"5", "100", "1", "100"}, .stdin_path = example_path(),
         .out = unchecked, .check = output_of_file(VELA_SOURCE_DIR "/tests/data/golden/specfixed_example_5_100_1_100.txt"),
         .from = "pinned output"},
        // A step of 1000 counts after a sample of 0.  The 1 s line is
        // worked by hand from the integer run of the same record through
        // vela_c(5 %, 1 s, 100 sps) (test_fixcore, StepResponseThroughABuiltRecord:
        // dd 1543743, psv 1212432 at step 51) and that record's scales
        // (ai11_sft 15, ai11_rnd 16384, ww_sft 8, psv_fudge 4, ww_fudge_rnd 2048):
        // Sd = (1543743 + 16384) / 2^15 = 47.611297607421875 cm,
        // psv = (1212432 + 2048) / 2^12 = 296.50390625 cm/s.  The other lines
        // are pinned from specfixed at commit 2927442.
        {.name = "step of 1000 counts, short list", .args = {"5", "100", "1", "1", "-j"},
         .input = "0\n" + repeat("1000\n", 200),
         .out = "0.100000 s, Sd= 0.9901123047 cm, psv= 31.9218750000 cm/s @ 6\n"
                "0.150000 s, Sd= 1.5393981934 cm, psv= 44.9921875000 cm/s @ 8\n"
                "0.200000 s, Sd= 2.4204101562 cm, psv= 61.3798828125 cm/s @ 11\n"
                "0.300000 s, Sd= 4.6438903809 cm, psv= 86.8671875000 cm/s @ 16\n"
                "0.400000 s, Sd= 8.0171203613 cm, psv= 118.3320312500 cm/s @ 21\n"
                "0.500000 s, Sd= 12.1826477051 cm, psv= 147.3242187500 cm/s @ 25\n"
                "0.750000 s, Sd= 26.9118347168 cm, psv= 221.9140625000 cm/s @ 38\n"
                "1.000000 s, Sd= 47.6112976074 cm, psv= 296.5039062500 cm/s @ 51\n"
                "1.500000 s, Sd= 106.1014099121 cm, psv= 442.8046875000 cm/s @ 76\n"
                "2.000000 s, Sd= 188.7379760742 cm, psv= 591.7226562500 cm/s @ 101\n"
                "3.000000 s, Sd= 423.4895629883 cm, psv= 886.1562500000 cm/s @ 151\n",
         .from = "1 s line worked by hand; the rest pinned"},
        // No motion: empty input, one sample, or zeros.
        {.name = "empty input", .args = J, .out = at_rest(bperj, VELA_NPER_SHORT, "0.0050000000"),
         .from = "README: empty input; 0.5 / Gal2Int_scale by hand"},
        {.name = "one sample", .args = J, .input = "7\n", .out = at_rest(bperj, VELA_NPER_SHORT, "0.0050000000"),
         .from = "0.5 / Gal2Int_scale by hand"},
        {.name = "zeros", .args = J, .input = "0\n0\n0\n0\n", .out = at_rest(bperj, VELA_NPER_SHORT, "0.0050000000"),
         .from = "0.5 / Gal2Int_scale by hand"},
        {.name = "empty input, Gal2Int_scale 2", .args = {"5", "100", "1", "2", "-j"},
         .out = at_rest(bperj, VELA_NPER_SHORT, "0.2500000000"), .from = "0.5 / Gal2Int_scale by hand"},

        // --- Records that read as their plain form.  A value v is stored
        // as trunc(v + 0.5): 32766.9 as 32767, as 32766.5 is (32766.4 gives
        // 32766, and "32767" itself overflows); -32767.9 as -32767, as
        // -32767.5 is ("-32767" gives -32766).
        {.name = "no final newline", .args = A4, .input = "1\n2", .out = unchecked,
         .check = same_output_as_input("1\n2\n"), .from = readme_records},
        {.name = "CRLF line ends", .args = A4, .input = "1\r\n2\r\n", .out = unchecked,
         .check = same_output_as_input("1\n2\n"), .from = readme_records},
        {.name = "text after the number", .args = A4, .input = "1 gal\n2\tcm/s/s\n", .out = unchecked,
         .check = same_output_as_input("1\n2\n"), .from = readme_records},
        {.name = "NUL after the number", .args = A4, .input = "1\0 9\n2\n"s, .out = unchecked,
         .check = same_output_as_input("1\n2\n"), .from = readme_records},
        {.name = "a megabyte of text after the number", .args = A4, .input = "1" + std::string(1 << 20, 'x') + "\n2\n",
         .out = unchecked, .check = same_output_as_input("1\n2\n"), .from = readme_records},
        {.name = "number ending at 127", .args = A4, .input = std::string(126, ' ') + "1\n2\n", .out = unchecked,
         .check = same_output_as_input("1\n2\n"), .from = readme_records},
        {.name = "number ending at 101", .args = A4, .input = std::string(100, ' ') + "1\n2\n", .out = unchecked,
         .check = same_output_as_input("1\n2\n"), .from = "README: specfloat's limit, not specfixed's"},
        {.name = "32766.9 is stored as 32767", .args = A4, .input = "0\n32766.9\n0\n", .out = unchecked,
         .check = same_output_as_input("0\n32766.5\n0\n", "0\n32766.4\n0\n"), .from = readme_records},
        {.name = "-32767.9 is stored as -32767", .args = A4, .input = "0\n-32767.9\n0\n", .out = unchecked,
         .check = same_output_as_input("0\n-32767.5\n0\n", "0\n-32767\n0\n"), .from = readme_records},
        // Infinity times a gal_scale of 0 is NaN, which the 16-bit test lets
        // through as 0 (the firmware's behaviour, reader.h).
        {.name = "inf times gal_scale 0 reads as 0", .args = {"5", "100", "0", "1"}, .input = "inf\n1\n",
         .out = unchecked, .check = same_output_as_input("0\n0\n"), .from = "the firmware's behaviour"},
        {.name = "100000 samples", .args = J, .input = repeat("1\n", 100000), .out = unchecked,
         .check = period_lines(11), .from = readme_records},

        // --- Bad records.
        {.name = "blank first line", .args = A4, .input = "\n1\n", .err = "specfixed: line 1: no number in record\n",
         .status = 3, .from = readme_records},
        {.name = "blank line", .args = A4, .input = "1\n\n2\n", .err = "specfixed: line 2: no number in record\n",
         .status = 3, .from = readme_records},
        {.name = "blank last line", .args = A4, .input = "1\n2\n\n", .err = "specfixed: line 3: no number in record\n",
         .status = 3, .from = readme_records},
        {.name = "lone CR", .args = A4, .input = "1\n\r\n2\n", .err = "specfixed: line 2: no number in record\n",
         .status = 3, .from = readme_records},
        {.name = "text line", .args = A4, .input = "1\nabc\n", .err = "specfixed: line 2: no number in record\n",
         .status = 3, .from = readme_records},
        {.name = "NUL first", .args = A4, .input = "\0 1\n"s, .err = "specfixed: line 1: no number in record\n",
         .status = 3, .from = readme_records},
        {.name = "binary garbage", .args = A4, .input = "\x80\xff\xfe\x01\x02\x7f garbage \x9b\n",
         .err = "specfixed: line 1: no number in record\n", .status = 3, .from = readme_records},
        {.name = "a number behind a megabyte of blanks", .args = A4, .input = std::string(1 << 20, ' ') + "1\n",
         .err = "specfixed: line 1: no number in record\n", .status = 3, .from = readme_records},
        {.name = "a number at 128", .args = A4, .input = std::string(127, ' ') + "1\n",
         .err = "specfixed: line 1: number does not end within the first 127 characters\n", .status = 3,
         .from = readme_records},
        {.name = "a number across 127", .args = {"5", "100", "1", "100"}, .input = std::string(120, ' ') + "1234567890\n",
         .err = "specfixed: line 1: number does not end within the first 127 characters\n", .status = 3,
         .from = readme_records},
        {.name = "nan", .args = A4, .input = "1\nnan\n", .err = "specfixed: line 2: sample is not a number\n",
         .status = 3, .from = readme_records},
        {.name = "-NaN", .args = A4, .input = "-NaN\n", .err = "specfixed: line 1: sample is not a number\n",
         .status = 3, .from = readme_records},
        {.name = "a bad 100001st record", .args = A4, .input = repeat("1\n", 100000) + "x\n",
         .err = "specfixed: line 100001: no number in record\n", .status = 3, .from = readme_records},

        // --- Samples that do not fit 16 bits: the overflow message on
        // stdout, with the record as read (line end included, at most 127
        // characters).
        {.name = "inf", .args = A4, .input = "1\ninf\n", .out = overflow_message(1, "inf\n"), .err = fits_at(2),
         .status = 4, .from = readme_records},
        {.name = "-infinity", .args = A4, .input = "-infinity\n", .out = overflow_message(0, "-infinity\n"),
         .err = fits_at(1), .status = 4, .from = readme_records},
        {.name = "1e309 reads as inf", .args = A4, .input = "1e309\n", .out = overflow_message(0, "1e309\n"),
         .err = fits_at(1), .status = 4, .from = readme_records},
        {.name = "32767.0", .args = A4, .input = "1\n32767.0\n", .out = overflow_message(1, "32767.0\n"),
         .err = fits_at(2), .status = 4, .from = "README: v + 0.5 reaches 32767.5"},
        {.name = "32767", .args = A4, .input = "32767\n", .out = overflow_message(0, "32767\n"), .err = fits_at(1),
         .status = 4, .from = "README: v + 0.5 reaches 32767.5"},
        {.name = "-32768.0", .args = A4, .input = "-32768.0\n", .out = overflow_message(0, "-32768.0\n"),
         .err = fits_at(1), .status = 4, .from = readme_records},
        {.name = "overflow on a CRLF line with text", .args = A4, .input = "1\n2\n40000 gal\r\n",
         .out = overflow_message(2, "40000 gal\r\n"), .err = fits_at(3), .status = 4, .from = readme_records},
        {.name = "overflow on a long line: its first 127 characters", .args = A4, .input = long_overflow,
         .out = overflow_message(0, long_overflow.substr(0, 127)), .err = fits_at(1), .status = 4,
         .from = readme_records},
        // The third record ends the input without a line end, and shows so.
        {.name = "overflow without a line end", .args = A4, .input = "1\n-32768",
         .out = overflow_message(1, "-32768"), .err = fits_at(2), .status = 4, .from = readme_records},
        {.name = "overflow after Gal2Int_scale", .args = {"5", "100", "1", "100"}, .input = "1\n2\n327.67\n4\n",
         .out = overflow_message(2, "327.67\n"), .err = fits_at(3), .status = 4, .from = "327.67 * 100 by hand"},
        {.name = "1e308 overflows when scaled by 10", .args = {"5", "100", "10", "1"}, .input = "1e308\n",
         .out = overflow_message(0, "1e308\n"), .err = fits_at(1), .status = 4, .from = readme_records},
        {.name = "an overflowing 100001st record", .args = A4, .input = repeat("1\n", 100000) + "1e6\n",
         .out = overflow_message(100000, "1e6\n"), .err = fits_at(100001), .status = 4,
         .from = "README: the 16-bit check comes first"},
        {.name = "100001 samples", .args = J, .input = repeat("1\n", 100001),
         .out = "Trace length exceeds NPTS = 100000\n", .err = "specfixed: line 100001: more than 100000 samples\n",
         .status = 6, .from = readme_records},

        // --- Streams.
        {.name = "stdin a directory", .args = A4, .stdin_path = "/",
         .err = "specfixed: error reading standard input: Is a directory\n", .status = 8, .from = readme_records},
        {.name = "stdin closed", .args = A4, .close_stdin = true,
         .err = "specfixed: error reading standard input: Bad file descriptor\n", .status = 8, .from = readme_records},
        {.name = "stdout on /dev/full", .args = A4, .input = some, .out_to = stdout_to::dev_full,
         .err = "specfixed: error writing standard output: No space left on device\n", .status = 7,
         .from = readme_records},
        {.name = "stdout closed", .args = A4, .input = some, .out_to = stdout_to::closed,
         .err = "specfixed: error writing standard output: Bad file descriptor\n", .status = 7, .from = readme_records},
        {.name = "piped into head -1", .args = A4, .input = repeat("1\n-1\n", 3000), .out_to = stdout_to::head_one,
         .out = unchecked, .check = first_line_of_whole_output, .from = readme_records},
        // The reader of stdout goes away before the program writes: see
        // specfloat's rows.
        {.name = "reader of stdout gone", .args = A4, .input = "1\n2\n3\n", .out_to = stdout_to::reader_gone,
         .status = -SIGPIPE, .from = readme_records},
        {.name = "reader of stdout gone, SIGPIPE ignored", .args = A4, .input = "1\n2\n3\n",
         .out_to = stdout_to::reader_gone_sigpipe_ignored, .status = 7, .from = readme_records},

        // --- Periods the integer recursion cannot serve.
        // 0 % damping at 50 sps: at 0.02 s (one sample interval) b22 is
        // exactly 0, which has no scale.
        {.name = "undamped at 50 sps: 0.02 s unusable", .args = {"0", "50", "1", "100"}, .input = "0\n100\n-50\n20\n",
         .out = unchecked, .err = unchecked,
         .check = nan_periods(96, {"0.020000"}, {"0.050000"}, "no usable integer coefficients"),
         .from = "b22 = 0 by hand"},
        // Full-scale samples alternating at 20 sps: resonance at 0.1 s.
        {.name = "alternating full scale at 20 sps wraps", .args = {"0", "20", "1", "1", "-j"},
         .input = repeat("32000\n-32000\n", 200), .out = unchecked, .err = unchecked,
         .check = nan_periods(11, {"0.100000"}, {}, "the integer recursion overflowed 32 bits"),
         .from = "resonance at 0.1 s"},
        // A sine at the oscillator's own period with little damping drives
        // the displacement state past 32 bits.
        {.name = "resonance at 3 s wraps", .args = {"0.5", "100", "1", "100", "-j"}, .input = resonant,
         .out = unchecked, .err = unchecked,
         .check = nan_periods(11, {"3.000000"}, {"0.100000"}, "the integer recursion overflowed"),
         .from = "resonance at 3 s"},
        // A 5 s sine of 30000 counts: far past the displacement the
        // recursion holds at long periods, well within it at short ones.
        {.name = "long sine wraps at long periods", .args = A4, .input = long_sine, .out = unchecked,
         .err = unchecked, .check = nan_periods(96, {"5.000000"}, {"0.020000", "0.500000"}, "the integer recursion overflowed 32 bits"),
         .from = "resonance at 5 s"},

        // --- Records that exercise the kernels on many periods.
        {.name = "example, short list", .args = J, .stdin_path = example_path(), .out = unchecked,
         .check = period_lines(11), .from = "kernel coverage"},
        {.name = "example, undamped, 50 sps", .args = {"0", "50", "1", "10"}, .stdin_path = example_path(),
         .out = unchecked, .err = unchecked,
         .check = nan_periods(96, {"0.020000"}, {"0.050000"}, "no usable integer coefficients"),
         .from = "kernel coverage; b22 = 0 at 0.02 s"},
        {.name = "example, 99.9 percent, 1000 sps", .args = {"99.9", "1000", "1", "100"}, .stdin_path = example_path(),
         .out = unchecked, .check = period_lines(96), .from = "kernel coverage"},
        {.name = "20000 samples of noise, 2 percent, 200 sps", .args = {"2", "200", "1", "50"},
         .input = noise_record(20000, 400.0, 2), .out = unchecked, .check = period_lines(96),
         .from = "kernel coverage"},

        {.name = "El Centro beside specfloat", .args = {"5", "100", "980.665", "100"},
         .stdin_path = shared_path("series/rsn6_elc180_g.txt"), .out = unchecked, .check = agrees_with_specfloat,
         .from = "specfloat within a tolerance"},
    };
}

}  // namespace

const std::vector<program_case>& specfixed_cases() {
    static const std::vector<program_case> table = build();
    return table;
}

}  // namespace vtest
