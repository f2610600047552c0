// Every whole-program case of specfloat, once.  specfloat exits 0, or 255
// for a bad command line, 254 for a bad record, 253 for more than 100000
// samples, 252 when writing and 251 when reading standard input fails.
//
// Where a row's expected output is "the spectra of" samples, it is built
// from those samples (what the line should read as, not what the program
// read) through vela called directly, printed in the program's layout.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "program_cases.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace vtest {

namespace {

using namespace std::string_literals;

std::string printed(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.10lf", v);
    return buf;
}

// The whole output for samples as read (before scaling): the header, then
// per, Sd, PSV, Sv and Sa as bracketed columns.
std::string expected_output(double damp, double sps, double scale, bool short_list, const std::vector<double>& samples) {
    std::vector<double> aa;
    for (double s : samples) aa.push_back(s * scale);
    const double* per = short_list ? bperj : bper;
    const int n = short_list ? VELA_NPER_SHORT : VELA_NPER_LONG;
    std::vector<double> sd, psv, sv, sa;
    for (int i = 0; i < n; ++i) {
        const vela_result r =
            vela(damp / 100.0, 6.283185307179586 / per[i], 1.0 / sps, aa.data(), static_cast<int32_t>(aa.size()));
        sd.push_back(r.dd);
        psv.push_back(r.pv);
        sv.push_back(r.vv);
        sa.push_back(r.zz);
    }
    char head[512];
    std::snprintf(head, sizeof head, "%.1lf%% damping; %.1lf sps; scaled *%lf to get cm/s/s:\n", damp, sps, scale);
    std::string out = head;
    const auto column = [&](const char* name, const double* v) {
        out += std::string("\n") + name + " = [";
        for (int i = 0; i < n; ++i) out += printed(v[i]) + (i + 1 < n ? "\n" : "];\n\n");
    };
    column("per", per);
    column("Sd", sd.data());
    column("PSV", psv.data());
    column("Sv", sv.data());
    column("Sa", sa.data());
    return out;
}

// One number per line, as strtod reads it.
std::vector<double> numbers_of(const std::string& text) {
    std::vector<double> s;
    for (const std::string& l : lines_of(text)) s.push_back(std::strtod(l.c_str(), nullptr));
    return s;
}

// Standard output is the spectra of `samples` (computed when the row runs:
// some records are long).
case_check spectra(double damp, double sps, double scale, bool short_list, std::vector<double> samples) {
    return [=](const program_case&, const run_result& r, const rerun&) -> ::testing::AssertionResult {
        const std::string want = expected_output(damp, sps, scale, short_list, samples);
        if (r.out == want) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "stdout (" << r.out.size() << " bytes):\n"
                                             << r.out.substr(0, 2000) << "\nexpected (" << want.size() << " bytes):\n"
                                             << want.substr(0, 2000);
    };
}

// The same, for a record of plain numbers on standard input or in the file
// the row reads.
case_check spectra_of_record(double damp, double sps, double scale, bool short_list) {
    return [=](const program_case& c, const run_result& r, const rerun& again) {
        std::string text = c.input;
        if (!c.stdin_path.empty() && !read_file(c.stdin_path, text))
            return ::testing::AssertionFailure() << "cannot read " << c.stdin_path;
        return spectra(damp, sps, scale, short_list, numbers_of(text))(c, r, again);
    };
}

struct parsed_output {
    std::string header;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> values;  // as printed
};

// Splits the output into its header and bracketed columns, checking the
// layout on the way: header line, then per column an empty line, "name = [",
// one value per line, "];" and an empty line.  Returns false with a reason.
bool parse_output(const std::string& out, parsed_output& p, std::string& why) {
    const auto fail = [&why](const std::string& reason) {
        why = reason;
        return false;
    };
    std::size_t pos = out.find('\n');
    if (pos == std::string::npos) return fail("no header line");
    p.header = out.substr(0, pos + 1);
    ++pos;
    while (pos < out.size()) {
        if (out.compare(pos, 1, "\n") != 0) return fail("no empty line before a column");
        ++pos;
        const std::size_t eq = out.find(" = [", pos);
        if (eq == std::string::npos) return fail("no ' = ['");
        p.names.push_back(out.substr(pos, eq - pos));
        pos = eq + 4;
        const std::size_t end = out.find("];\n\n", pos);
        if (end == std::string::npos) return fail("column not closed by '];' and an empty line");
        std::vector<std::string> col;
        std::size_t a = pos;
        for (;;) {
            const std::size_t nl = out.find('\n', a);
            if (nl > end) {
                col.push_back(out.substr(a, end - a));
                break;
            }
            col.push_back(out.substr(a, nl - a));
            a = nl + 1;
        }
        for (const auto& v : col) {
            char* e = nullptr;
            std::strtod(v.c_str(), &e);
            const std::size_t dot = v.find('.');
            if (v.empty() || *e != '\0' || dot == std::string::npos || v.size() - dot - 1 != 10)
                return fail("value '" + v + "' is not printed with ten decimals");
        }
        p.values.push_back(col);
        pos = end + 4;
    }
    return true;
}

// A real record (5 %, scale 980.665 from g): the documented layout with 96
// values per column, every value vela's for that period printed with
// %.10lf, repeated periods repeating their values, PSV = Sd * 2 pi / T, and
// Sa at the shortest period (0.02 s, stiffer than anything in the record)
// close to the peak ground acceleration, which checks the units.
case_check real_record(double sps, double pga) {
    return [=](const program_case& c, const run_result& run, const rerun&) -> ::testing::AssertionResult {
        parsed_output p;
        std::string why;
        if (!parse_output(run.out, p, why)) return ::testing::AssertionFailure() << why;
        char head[128];
        std::snprintf(head, sizeof head, "5.0%% damping; %.1f sps; scaled *980.665000 to get cm/s/s:\n", sps);
        if (p.header != head) return ::testing::AssertionFailure() << "header " << p.header;
        if (p.names != std::vector<std::string>{"per", "Sd", "PSV", "Sv", "Sa"})
            return ::testing::AssertionFailure() << "columns are not per, Sd, PSV, Sv, Sa";
        for (const auto& col : p.values)
            if (col.size() != 96u) return ::testing::AssertionFailure() << "a column of " << col.size() << " values";
        std::vector<double> aa = read_samples(c.stdin_path);
        for (double& a : aa) a *= 980.665;
        for (int i = 0; i < VELA_NPER_LONG; ++i) {
            const double ww = 2.0 * std::numbers::pi / bper[i];
            const vela_result v = vela(0.05, ww, 1.0 / sps, aa.data(), static_cast<int32_t>(aa.size()));
            const std::string at = "period " + std::to_string(i) + ": ";
            const double want[5] = {bper[i], v.dd, v.pv, v.vv, v.zz};
            for (int k = 0; k < 5; ++k)
                if (p.values[k][i] != printed(want[k]))
                    return ::testing::AssertionFailure() << at << p.names[k] << " " << p.values[k][i] << " is not "
                                                         << printed(want[k]);
            for (int j = 0; j < i; ++j)
                if (bper[j] == bper[i])
                    for (int k = 1; k < 5; ++k)
                        if (p.values[k][i] != p.values[k][j])
                            return ::testing::AssertionFailure() << at << "does not repeat period " << j;
            // Each printed value is within half a unit of the 10th decimal
            // of the true one; tolerance in cm/s.
            const double sd = std::strtod(p.values[1][i].c_str(), nullptr);
            const double psv = std::strtod(p.values[2][i].c_str(), nullptr);
            if (std::fabs(psv - sd * ww) > 0.5e-10 * (1 + ww) + 1e-14 * psv)
                return ::testing::AssertionFailure() << at << "PSV " << psv << " is not Sd * 2 pi / T";
        }
        const double sa0 = std::strtod(p.values[4][0].c_str(), nullptr);
        if (std::fabs(sa0 - pga) > 0.02 * pga)
            return ::testing::AssertionFailure() << "Sa at 0.02 s " << sa0 << " is not within 2 % of the PGA " << pga
                                                 << " cm/s^2";
        return ::testing::AssertionSuccess();
    };
}

// Negating the scale negates every sample, which leaves every peak the
// same: only the header differs from the run with the positive scale.
::testing::AssertionResult same_spectra_as_positive_scale(const program_case& c, const run_result& r,
                                                          const rerun& again) {
    std::vector<std::string> args = c.args;
    args[2].erase(0, 1);
    const run_result pos = again(args, c.input);
    const auto body = [](const std::string& out) { return out.substr(out.find('\n')); };
    if (pos.status != 0 || body(pos.out) != body(r.out))
        return ::testing::AssertionFailure() << "spectra differ from those with scale " << args[2];
    if (pos.out == r.out) return ::testing::AssertionFailure() << "the header does not show the sign of the scale";
    return ::testing::AssertionSuccess();
}

// Spectra that overflow to inf but never print nan.
::testing::AssertionResult infinite_never_nan(const program_case&, const run_result& r, const rerun&) {
    if (r.out.find("\nSd = [inf\n") == std::string::npos) return ::testing::AssertionFailure() << "Sd is not inf at 0.02 s";
    if (r.out.find("nan") != std::string::npos) return ::testing::AssertionFailure() << "nan printed";
    return ::testing::AssertionSuccess();
}

// "1.25" padded with zeros to `width` characters: reads as 1.25 at any width.
std::string padded_125(std::size_t width) { return "1.25" + std::string(width - 4, '0'); }

const std::vector<std::string> A3 = {"5", "100", "1"};  // the arguments of the README's record rows
const std::vector<std::string> J = {"5", "100", "1", "-j"};
const std::string usage = "usage: specfloat damping_percent samples_per_second scale [-j] < accelerogram\n";
const std::string some = "1\n2\n";  // input of the command-line rows: never read
const std::optional<std::string> unchecked = std::nullopt;
const char* readme_args = "README bad input, command line";
const char* readme_records = "README bad input, records and streams";
const char* from_samples = "the spectra of the samples the line should read as";

std::vector<program_case> build() {
    const std::string mb(1 << 20, 'x');
    const std::string full = repeat("0\n", 99999) + "1000\n";
    std::vector<double> full_samples(100000, 0.0);
    full_samples.back() = 1000.0;
    std::vector<double> across(32767, 0.0);
    across.push_back(12345.5);
    across.push_back(-3);
    const std::string zeros11 =
        "0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n"
        "0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000];\n\n";

    return {
        // --- Command line.  Regression: with an argument that is no number
        // ("specfloat x 100 1") it printed the complaint and then the usage
        // line as well, where every failure owes one line.
        {.name = "no arguments", .input = some, .err = usage, .status = 255, .from = readme_args},
        {.name = "two arguments", .args = {"5", "100"}, .input = some, .err = usage, .status = 255, .from = readme_args},
        {.name = "five arguments", .args = {"5", "100", "1", "-j", "x"}, .input = some, .err = usage, .status = 255,
         .from = readme_args},
        {.name = "damping not a number", .args = {"abc", "100", "1"}, .input = some,
         .err = "specfloat: damping 'abc' is not a number\n", .status = 255, .from = readme_args},
        {.name = "empty damping", .args = {"", "100", "1"}, .input = some,
         .err = "specfloat: damping '' is not a number\n", .status = 255, .from = readme_args},
        {.name = "sample rate not a number", .args = {"5", "abc", "1"}, .input = some,
         .err = "specfloat: sample rate 'abc' is not a number\n", .status = 255, .from = readme_args},
        {.name = "empty sample rate", .args = {"5", "", "1"}, .input = some,
         .err = "specfloat: sample rate '' is not a number\n", .status = 255, .from = readme_args},
        {.name = "scale not a number", .args = {"5", "100", "x1"}, .input = some,
         .err = "specfloat: scale 'x1' is not a number\n", .status = 255, .from = readme_args},
        {.name = "damping nan", .args = {"nan", "100", "1"}, .input = some,
         .err = "specfloat: damping must be at least 0 and below 100 percent, not nan\n", .status = 255,
         .from = readme_args},
        {.name = "damping -0.5", .args = {"-0.5", "100", "1"}, .input = some,
         .err = "specfloat: damping must be at least 0 and below 100 percent, not -0.5\n", .status = 255,
         .from = readme_args},
        {.name = "damping -1", .args = {"-1", "100", "1"}, .input = some,
         .err = "specfloat: damping must be at least 0 and below 100 percent, not -1\n", .status = 255,
         .from = readme_args},
        {.name = "damping 100", .args = {"100", "100", "1"}, .input = some,
         .err = "specfloat: damping must be at least 0 and below 100 percent, not 100\n", .status = 255,
         .from = readme_args},
        {.name = "damping 150", .args = {"150", "100", "1"}, .input = some,
         .err = "specfloat: damping must be at least 0 and below 100 percent, not 150\n", .status = 255,
         .from = readme_args},
        {.name = "sample rate 0", .args = {"5", "0", "1"}, .input = some,
         .err = "specfloat: sample rate must be a finite number above 0, not 0\n", .status = 255, .from = readme_args},
        {.name = "sample rate -100", .args = {"5", "-100", "1"}, .input = some,
         .err = "specfloat: sample rate must be a finite number above 0, not -100\n", .status = 255,
         .from = readme_args},
        {.name = "sample rate inf", .args = {"5", "inf", "1"}, .input = some,
         .err = "specfloat: sample rate must be a finite number above 0, not inf\n", .status = 255,
         .from = readme_args},
        {.name = "sample rate nan", .args = {"5", "nan", "1"}, .input = some,
         .err = "specfloat: sample rate must be a finite number above 0, not nan\n", .status = 255,
         .from = readme_args},
        {.name = "scale inf", .args = {"5", "100", "inf"}, .input = some,
         .err = "specfloat: scale must be a finite number, not inf\n", .status = 255, .from = readme_args},
        {.name = "scale -inf", .args = {"5", "100", "-inf"}, .input = some,
         .err = "specfloat: scale must be a finite number, not -inf\n", .status = 255, .from = readme_args},
        {.name = "scale nan", .args = {"5", "100", "nan"}, .input = some,
         .err = "specfloat: scale must be a finite number, not nan\n", .status = 255, .from = readme_args},
        {.name = "scale -nan", .args = {"5", "100", "-nan"}, .input = some,
         .err = "specfloat: scale must be a finite number, not -nan\n", .status = 255, .from = readme_args},

        // --- Arguments that work.  Arguments that only begin with a number
        // are that number, as atof reads them; a last argument other than
        // exactly "-j" keeps the long list.  The header echoes the numbers
        // as parsed, so all of the output compares.
        {.name = "arguments that begin with a number", .args = {"5%", " 100sps", "1x"}, .input = "0\n1\n-1\n0\n",
         .out = unchecked, .check = same_output_as_args(A3), .from = readme_args},
        {.name = "-J: long list", .args = {"5", "100", "1", "-J"}, .input = "0\n100\n-50\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {0, 100, -50}), .from = readme_args},
        {.name = "-jj: long list", .args = {"5", "100", "1", "-jj"}, .input = "0\n100\n-50\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {0, 100, -50}), .from = readme_args},
        {.name = "j: long list", .args = {"5", "100", "1", "j"}, .input = "0\n100\n-50\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {0, 100, -50}), .from = readme_args},
        {.name = "empty 4th argument: long list", .args = {"5", "100", "1", ""}, .input = "0\n100\n-50\n",
         .out = unchecked, .check = spectra(5, 100, 1, false, {0, 100, -50}), .from = readme_args},
        {.name = "three arguments: long list", .args = A3, .input = "0\n100\n-50\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {0, 100, -50}), .from = from_samples},
        {.name = "undamped", .args = {"0", "50", "1", "-j"}, .input = "0\n100\n-50\n", .out = unchecked,
         .check = spectra(0, 50, 1, true, {0, 100, -50}), .from = from_samples},
        {.name = "99.9 percent damping", .args = {"99.9", "200", "1", "-j"}, .input = "0\n100\n-50\n",
         .out = unchecked, .check = spectra(99.9, 200, 1, true, {0, 100, -50}), .from = from_samples},
        {.name = "scale 0", .args = {"5", "100", "0", "-j"}, .input = "0\n100\n-50\n", .out = unchecked,
         .check = spectra(5, 100, 0, true, {0, 100, -50}), .from = from_samples},
        {.name = "negative scale", .args = {"2.5", "100", "-980.665", "-j"}, .input = "0\n100\n-50\n",
         .out = unchecked, .check = spectra(2.5, 100, -980.665, true, {0, 100, -50}), .from = from_samples},
        {.name = "negative scale gives the spectra of the positive one", .args = {"5", "100", "-2"},
         .input = "0\n12\n-40\n33\n7\n0\n", .out = unchecked, .check = same_spectra_as_positive_scale,
         .from = "negation is exact, and every peak is a magnitude"},
        // A rate below about 1.75e-306 sps makes ww dt overflow; specfixed
        // stops on it (status 5), specfloat computes.
        {.name = "sample rate 1e-307 is only a long record", .args = {"5", "1e-307", "1"}, .input = some,
         .out = unchecked, .check = spectra(5, 1e-307, 1, false, {1, 2}), .from = readme_args},
        // Undamped and at resonance with the 0.02 s period (100 sps, samples
        // alternating at full double range).
        {.name = "spectra overflow to inf, never nan", .args = {"0", "100", "1"},
         .input = repeat("1.7e308\n-1.7e308\n", 2000), .out = unchecked, .check = infinite_never_nan,
         .from = "resonance at full double range"},

        // --- Records that read.  The leading 0 keeps the tested value
        // inside the record (a lone sample moves nothing).
        // One complete output written out by hand: no samples, so every
        // spectral value is zero and per is the short list.
        {.name = "empty input, -j: all zero",
         .args = J,
         .out = "5.0% damping; 100.0 sps; scaled *1.000000 to get cm/s/s:\n\nper = [0.1000000000\n0.1500000000\n"
                "0.2000000000\n0.3000000000\n0.4000000000\n0.5000000000\n0.7500000000\n1.0000000000\n1.5000000000\n"
                "2.0000000000\n3.0000000000];\n\n\nSd = [" + zeros11 + "\nPSV = [" + zeros11 + "\nSv = [" + zeros11 +
                "\nSa = [" + zeros11,
         .from = "hand-written; README: empty input is a system at rest"},
        {.name = "empty input, long list", .args = A3, .out = unchecked, .check = spectra(5, 100, 1, false, {}),
         .from = from_samples},
        {.name = "one sample: all zero", .args = A3, .input = "981\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {981}), .from = from_samples},
        {.name = "two samples", .args = A3, .input = "0\n-2\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {0, -2}), .from = from_samples},
        {.name = "huge samples", .args = A3, .input = "1e300\n-1e300\n1e300\n0\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {1e300, -1e300, 1e300, 0}), .from = from_samples},
        {.name = "huge value that stays finite after scaling", .args = J, .input = "0\n1e300\n", .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 1e300}), .from = from_samples},
        {.name = "text after the number is ignored", .args = J, .input = "0\n12.5 cm/s2\n2\tcm/s/s\n",
         .out = unchecked, .check = spectra(5, 100, 1, true, {0, 12.5, 2}), .from = from_samples},
        {.name = "scale multiplies every sample", .args = {"5", "100", "2", "-j"}, .input = "0\n12.5\n-3\n",
         .out = unchecked, .check = spectra(5, 100, 2, true, {0, 12.5, -3}), .from = from_samples},
        {.name = "leading +, bare point, hex float, exponents", .args = J, .input = "0\n+3\n.5\n0x1p3\n1.5e2\n-2E-1\n",
         .out = unchecked, .check = spectra(5, 100, 1, true, {0, 3, 0.5, 8, 150, -0.2}), .from = from_samples},
        {.name = "leading blanks and tabs", .args = J, .input = "0\n  \t 4\n", .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 4}), .from = from_samples},
        {.name = "CRLF line ends", .args = J, .input = "0\r\n12.5\r\n-3\r\n", .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 12.5, -3}), .from = from_samples},
        {.name = "no final newline", .args = J, .input = "0\n12.5", .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 12.5}), .from = from_samples},
        {.name = "NUL after the number", .args = J, .input = "0\n7\0 9junk\n2\n"s, .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 7, 2}), .from = from_samples},
        {.name = "number of 99 characters", .args = J, .input = "0\n" + padded_125(99) + "\n", .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 1.25}), .from = from_samples},
        {.name = "number of 100 characters", .args = J, .input = "0\n" + padded_125(100) + "\n", .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 1.25}), .from = from_samples},
        {.name = "blanks and a number ending at 100", .args = J, .input = "0\n" + std::string(96, ' ') + "12.5\n",
         .out = unchecked, .check = spectra(5, 100, 1, true, {0, 12.5}), .from = from_samples},
        {.name = "a megabyte of text after the number", .args = J, .input = "0\n5 " + mb + "\n-2\n", .out = unchecked,
         .check = spectra(5, 100, 1, true, {0, 5, -2}), .from = from_samples},
        // The reader takes its input in 64 KiB blocks: 32767 lines of "0\n"
        // put the next number across the first block boundary.
        {.name = "a number split across a 64 KiB boundary", .args = J, .input = repeat("0\n", 32767) + "12345.5\n-3\n",
         .out = unchecked, .check = spectra(5, 100, 1, true, across), .from = from_samples},
        // The input layer is shared with specfixed, whose samples must fit
        // 16 bits; specfloat's need not.
        {.name = "no 16-bit limit", .args = A3, .input = "1\n32767.0\n32767\n-32768.0\n40000 gal\r\n", .out = unchecked,
         .check = spectra(5, 100, 1, false, {1, 32767, 32767, -32768, 40000}), .from = readme_records},
        {.name = "a line longer than 127 characters", .args = A3, .input = "0\n1e10" + std::string(200, 'x') + "\n",
         .out = unchecked, .check = spectra(5, 100, 1, false, {0, 1e10}), .from = readme_records},
        // The sample array holds 100000 samples; the last one must take part
        // (it is the only non-zero one).
        {.name = "100000 samples", .args = J, .input = full, .out = unchecked,
         .check = spectra(5, 100, 1, true, full_samples), .from = from_samples},

        // --- Bad records.
        {.name = "blank first line", .args = A3, .input = "\n1\n", .err = "specfloat: line 1: no number in record\n",
         .status = 254, .from = readme_records},
        {.name = "blank line", .args = A3, .input = "1\n\n2\n", .err = "specfloat: line 2: no number in record\n",
         .status = 254, .from = readme_records},
        {.name = "blank last line", .args = A3, .input = "1\n2\n\n", .err = "specfloat: line 3: no number in record\n",
         .status = 254, .from = readme_records},
        {.name = "white space only", .args = J, .input = "0\n1\n \t \n", .err = "specfloat: line 3: no number in record\n",
         .status = 254, .from = readme_records},
        {.name = "lone CR", .args = A3, .input = "1\n\r\n2\n", .err = "specfloat: line 2: no number in record\n",
         .status = 254, .from = readme_records},
        {.name = "lone CR as the unterminated last line", .args = J, .input = "0\n1\n\r",
         .err = "specfloat: line 3: no number in record\n", .status = 254, .from = readme_records},
        {.name = "text line", .args = A3, .input = "1\nabc\n3\n", .err = "specfloat: line 2: no number in record\n",
         .status = 254, .from = readme_records},
        {.name = "NUL before the number", .args = A3, .input = "0\n\0 7\n"s,
         .err = "specfloat: line 2: no number in record\n", .status = 254, .from = readme_records},
        {.name = "binary garbage", .args = A3, .input = "\x80\xff\xfe\x01\x02\x7f garbage \x9b\n"s,
         .err = "specfloat: line 1: no number in record\n", .status = 254, .from = readme_records},
        // The reader looks at the first limit + 1 characters of a line only:
        // a number behind a megabyte of blanks is "no number".
        {.name = "a number behind a megabyte of blanks", .args = A3, .input = std::string(1 << 20, ' ') + "1\n",
         .err = "specfloat: line 1: no number in record\n", .status = 254, .from = readme_records},
        {.name = "number of 101 characters", .args = J, .input = "0\n" + padded_125(101) + "\n",
         .err = "specfloat: line 2: number does not end within the first 100 characters\n", .status = 254,
         .from = readme_records},
        {.name = "blanks and a number ending at 101", .args = J, .input = "0\n" + std::string(97, ' ') + "12.5\n",
         .err = "specfloat: line 2: number does not end within the first 100 characters\n", .status = 254,
         .from = readme_records},
        {.name = "a number at 128 is not seen", .args = A3, .input = std::string(127, ' ') + "1\n",
         .err = "specfloat: line 1: no number in record\n", .status = 254, .from = readme_records},
        {.name = "nan", .args = A3, .input = "1\nnan\n", .err = "specfloat: line 2: sample is not a number\n",
         .status = 254, .from = readme_records},
        {.name = "NaN", .args = J, .input = "0\n1\nNaN\n", .err = "specfloat: line 3: sample is not a number\n",
         .status = 254, .from = readme_records},
        {.name = "-NaN", .args = A3, .input = "-NaN\n", .err = "specfloat: line 1: sample is not a number\n",
         .status = 254, .from = readme_records},
        {.name = "nan(0x1)", .args = J, .input = "0\nnan(0x1)\n", .err = "specfloat: line 2: sample is not a number\n",
         .status = 254, .from = readme_records},
        {.name = "inf", .args = A3, .input = "1\ninf\n", .err = "specfloat: line 2: sample is not finite after scaling\n",
         .status = 254, .from = readme_records},
        {.name = "-infinity", .args = A3, .input = "-infinity\n",
         .err = "specfloat: line 1: sample is not finite after scaling\n", .status = 254, .from = readme_records},
        {.name = "1e309 reads as infinite", .args = A3, .input = "0\n1e309\n",
         .err = "specfloat: line 2: sample is not finite after scaling\n", .status = 254, .from = readme_records},
        {.name = "1e308 overflows when scaled by 10", .args = {"5", "100", "10"}, .input = "1e308\n",
         .err = "specfloat: line 1: sample is not finite after scaling\n", .status = 254, .from = readme_records},
        {.name = "inf times scale 0 is NaN", .args = {"5", "100", "0", "-j"}, .input = "0\ninf\n",
         .err = "specfloat: line 2: sample is not finite after scaling\n", .status = 254, .from = readme_records},
        {.name = "line numbers count past a 1 MB line", .args = J, .input = "0\n5 " + mb + "\n\n",
         .err = "specfloat: line 3: no number in record\n", .status = 254, .from = readme_records},
        {.name = "100001 samples", .args = J, .input = full + "0\n",
         .err = "specfloat: line 100001: more than 100000 samples\n", .status = 253, .from = readme_records},
        {.name = "a bad 100001st record", .args = A3, .input = repeat("1\n", 100000) + "x\n",
         .err = "specfloat: line 100001: no number in record\n", .status = 254,
         .from = "README bad input: the record check comes first"},
        {.name = "an overflowing 100001st record", .args = A3, .input = repeat("1\n", 100000) + "1e6\n",
         .err = "specfloat: line 100001: more than 100000 samples\n", .status = 253, .from = readme_records},

        // --- Streams.
        {.name = "stdin a directory", .args = A3, .stdin_path = "/",
         .err = "specfloat: error reading standard input: Is a directory\n", .status = 251, .from = readme_records},
        {.name = "stdin closed", .args = A3, .close_stdin = true,
         .err = "specfloat: error reading standard input: Bad file descriptor\n", .status = 251, .from = readme_records},
        {.name = "stdout on /dev/full", .args = A3, .input = "0\n100\n-50\n", .out_to = stdout_to::dev_full,
         .err = "specfloat: error writing standard output: No space left on device\n", .status = 252,
         .from = readme_records},
        {.name = "stdout closed", .args = A3, .input = "0\n100\n-50\n", .out_to = stdout_to::closed,
         .err = "specfloat: error writing standard output: Bad file descriptor\n", .status = 252,
         .from = readme_records},
        {.name = "piped into head -1", .args = A3, .input = repeat("1\n-1\n", 3000), .out_to = stdout_to::head_one,
         .out = unchecked, .check = first_line_of_whole_output, .from = readme_records},
        // The reader of stdout goes away before the program writes.  With
        // SIGPIPE at its default the process dies of it without a word;
        // with SIGPIPE ignored the write fails with EPIPE and the program
        // exits with its write status, also without a word.  Regression:
        // with SIGPIPE ignored it printed "error writing standard output:
        // Broken pipe".
        {.name = "reader of stdout gone", .args = A3, .input = "1\n2\n3\n", .out_to = stdout_to::reader_gone,
         .status = -SIGPIPE, .from = readme_records},
        {.name = "reader of stdout gone, SIGPIPE ignored", .args = A3, .input = "1\n2\n3\n",
         .out_to = stdout_to::reader_gone_sigpipe_ignored, .status = 252, .from = readme_records},

        // --- Records that exercise the kernels on many periods: the example
        // record (read from its file, which a pipe does not cover) and a
        // long noise record.
        {.name = "example, 5 percent, 100 sps", .args = A3, .stdin_path = example_path(), .out = unchecked,
         .check = spectra_of_record(5, 100, 1, false), .from = from_samples},
        {.name = "example, short list", .args = J, .stdin_path = example_path(), .out = unchecked,
         .check = spectra_of_record(5, 100, 1, true), .from = from_samples},
        {.name = "example, undamped, 50 sps", .args = {"0", "50", "1"}, .stdin_path = example_path(), .out = unchecked,
         .check = spectra_of_record(0, 50, 1, false), .from = from_samples},
        {.name = "example, 99.9 percent, 1000 sps", .args = {"99.9", "1000", "1"}, .stdin_path = example_path(),
         .out = unchecked, .check = spectra_of_record(99.9, 1000, 1, false), .from = from_samples},
        {.name = "20000 samples of noise, 2 percent, 200 sps", .args = {"2", "200", "0.5"},
         .input = noise_record(20000, 400.0, 1), .out = unchecked, .check = spectra_of_record(2, 200, 0.5, false),
         .from = from_samples},

        // --- Both El Centro records, read in place from the shared folder
        // (peak ground accelerations in cm/s^2 from the folder's record table).
        {.name = "El Centro, PEER RSN6", .args = {"5", "100", "980.665"},
         .stdin_path = shared_path("series/rsn6_elc180_g.txt"), .out = unchecked, .check = real_record(100, 275.366),
         .from = "vela for every period; the record's PGA"},
        {.name = "El Centro, Chopra", .args = {"5", "50", "980.665"},
         .stdin_path = shared_path("series/elc1940_ns_chopra_g.txt"), .out = unchecked,
         .check = real_record(50, 312.656), .from = "vela for every period; the record's PGA"},
    };
}

}  // namespace

const std::vector<program_case>& specfloat_cases() {
    static const std::vector<program_case> table = build();
    return table;
}

}  // namespace vtest
