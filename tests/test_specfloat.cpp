// Whole-program tests of specfloat: run as a user runs it, with arguments and
// bytes on standard input, and judged only by standard output, standard error
// and the exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "run_program.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

const std::string prog = SPECFLOAT;

// Exit statuses as the shell sees them.
constexpr int st_ok = 0;
constexpr int st_usage = 255;       // -1
constexpr int st_bad_record = 254;  // -2
constexpr int st_too_many = 253;    // -3
constexpr int st_write = 252;       // -4

std::string printed(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.10lf", v);
    return buf;
}

// The output for samples as read (before scaling), built independently of
// the program: the header, then per, Sd, PSV, Sv and Sa as bracketed
// columns, with the spectra from vela called directly.
std::string expected_output(double damp, double sps, double scale, bool short_list,
                            const std::vector<double>& samples) {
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

std::string repeat(const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// "1.25" padded with zeros to `width` characters: reads as 1.25 at any width.
std::string padded_125(int width) { return "1.25" + std::string(width - 4, '0'); }

struct program_case {
    const char* what;  // the behaviour and where the expected output comes from
    std::vector<std::string> args;
    std::string input;
    std::string out;  // expected standard output, byte for byte
    std::string err;  // a substring standard error must hold; "" means empty
    int status;
};

void check(const program_case& c) {
    const vtest::run_result r = vtest::run(prog, c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.what << "\nstderr: " << r.err;
    EXPECT_TRUE(r.out == c.out) << c.what << "\nstdout (" << r.out.size() << " bytes):\n"
                                << r.out.substr(0, 2000) << "\nexpected (" << c.out.size() << " bytes):\n"
                                << c.out.substr(0, 2000);
    if (c.err.empty()) {
        EXPECT_EQ(r.err, "") << c.what;
    } else {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\nstderr: " << r.err;
    }
}

const std::vector<std::string> j5{"5", "100", "1", "-j"};

// One complete output pinned byte for byte, written out by hand: no samples,
// so every spectral value is zero and per is the short list.
TEST(Specfloat, EmptyInputShortListExactBytes) {
    const std::string zeros =
        "0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n"
        "0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000\n0.0000000000];\n\n";
    const std::string want =
        "5.0% damping; 100.0 sps; scaled *1.000000 to get cm/s/s:\n"
        "\n"
        "per = [0.1000000000\n0.1500000000\n0.2000000000\n0.3000000000\n0.4000000000\n0.5000000000\n"
        "0.7500000000\n1.0000000000\n1.5000000000\n2.0000000000\n3.0000000000];\n\n"
        "\nSd = [" + zeros + "\nPSV = [" + zeros + "\nSv = [" + zeros + "\nSa = [" + zeros;
    check({"empty input, -j: hand-written", j5, "", want, "", st_ok});
}

// Records: what is a sample and what is a bad record.  Expected outputs are
// built from the samples the line should read as; the leading 0 keeps the
// tested value inside the record (a lone sample moves nothing).
TEST(Specfloat, RecordsReadAsTheirLeadingNumber) {
    const std::string mb(1 << 20, 'x');
    const std::vector<program_case> cases = {
        {"text after the number is ignored", j5, "0\n12.5 cm/s2\n", expected_output(5, 100, 1, true, {0, 12.5}), "",
         st_ok},
        {"scale multiplies every sample", {"5", "100", "2", "-j"}, "0\n12.5\n-3\n",
         expected_output(5, 100, 2, true, {0, 12.5, -3}), "", st_ok},
        {"leading +, bare point, hex float, exponents", j5, "0\n+3\n.5\n0x1p3\n1.5e2\n-2E-1\n",
         expected_output(5, 100, 1, true, {0, 3, 0.5, 8, 150, -0.2}), "", st_ok},
        {"leading blanks and tabs", j5, "0\n  \t 4\n", expected_output(5, 100, 1, true, {0, 4}), "", st_ok},
        {"\\r\\n line ends", j5, "0\r\n12.5\r\n-3\r\n", expected_output(5, 100, 1, true, {0, 12.5, -3}), "", st_ok},
        {"last line without a line end", j5, "0\n12.5", expected_output(5, 100, 1, true, {0, 12.5}), "", st_ok},
        {"NUL after the number: the number counts", j5, std::string("0\n7\0junk\n", 9),
         expected_output(5, 100, 1, true, {0, 7}), "", st_ok},
        {"number of 99 characters", j5, "0\n" + padded_125(99) + "\n", expected_output(5, 100, 1, true, {0, 1.25}),
         "", st_ok},
        {"number of 100 characters", j5, "0\n" + padded_125(100) + "\n",
         expected_output(5, 100, 1, true, {0, 1.25}), "", st_ok},
        {"96 blanks and a 4-character number end at 100", j5, "0\n" + std::string(96, ' ') + "12.5\n",
         expected_output(5, 100, 1, true, {0, 12.5}), "", st_ok},
        {"1 MB line with a short number is one sample", j5, "0\n5 " + mb + "\n-2\n",
         expected_output(5, 100, 1, true, {0, 5, -2}), "", st_ok},
        // The reader takes its input in 64 KiB blocks: 32767 lines of "0\n"
        // put the next number across the first block boundary.
        {"a number split across a 64 KiB boundary", j5, repeat("0\n", 32767) + "12345.5\n-3\n",
         expected_output(5, 100, 1, true, [] {
             std::vector<double> s(32767, 0.0);
             s.push_back(12345.5);
             s.push_back(-3);
             return s;
         }()),
         "", st_ok},
        {"huge value that stays finite after scaling", j5, "0\n1e300\n",
         expected_output(5, 100, 1, true, {0, 1e300}), "", st_ok},

        {"number of 101 characters", j5, "0\n" + padded_125(101) + "\n", "", "specfloat: line 2:", st_bad_record},
        {"97 blanks push a 4-character number to 101", j5, "0\n" + std::string(97, ' ') + "12.5\n", "",
         "specfloat: line 2:", st_bad_record},
        {"blank line", j5, "0\n\n1\n", "", "specfloat: line 2:", st_bad_record},
        {"white space only", j5, "0\n1\n \t \n", "", "specfloat: line 3:", st_bad_record},
        {"lone \\r line", j5, "0\n\r\n1\n", "", "specfloat: line 2:", st_bad_record},
        {"lone \\r as the unterminated last line", j5, "0\n1\n\r", "", "specfloat: line 3:", st_bad_record},
        {"text instead of a number", j5, "0\nabc\n", "", "specfloat: line 2:", st_bad_record},
        {"NUL before the number", j5, std::string("0\n\0" "7\n", 5), "", "specfloat: line 2:", st_bad_record},
        {"nan", j5, "0\nnan\n", "", "specfloat: line 2:", st_bad_record},
        {"NaN", j5, "0\n1\nNaN\n", "", "specfloat: line 3:", st_bad_record},
        {"-nan", j5, "-nan\n", "", "specfloat: line 1:", st_bad_record},
        {"nan(0x1)", j5, "0\nnan(0x1)\n", "", "specfloat: line 2:", st_bad_record},
        {"inf", j5, "0\ninf\n", "", "specfloat: line 2:", st_bad_record},
        {"-Infinity", j5, "0\n-Infinity\n", "", "specfloat: line 2:", st_bad_record},
        {"1e400 reads as infinite", j5, "0\n1e400\n", "", "specfloat: line 2:", st_bad_record},
        {"1e308 overflows when scaled by 10", {"5", "100", "10", "-j"}, "0\n1e308\n", "", "specfloat: line 2:",
         st_bad_record},
        {"inf times scale 0 is NaN", {"5", "100", "0", "-j"}, "0\ninf\n", "", "specfloat: line 2:", st_bad_record},
        {"line numbers count past a 1 MB line", j5, "0\n5 " + mb + "\n\n", "", "specfloat: line 3:",
         st_bad_record},
    };
    for (const auto& c : cases) check(c);
}

// The sample array holds 100000 samples; the last one must take part (it is
// the only non-zero one), and one more is refused.
TEST(Specfloat, AtMostOneHundredThousandSamples) {
    std::vector<double> samples(100000, 0.0);
    samples.back() = 1000.0;
    const std::string full = repeat("0\n", 99999) + "1000\n";
    check({"exactly 100000 samples", j5, full, expected_output(5, 100, 1, true, samples), "", st_ok});
    check({"100001 samples", j5, full + "0\n", "", "specfloat: line 100001:", st_too_many});
}

TEST(Specfloat, CommandLine) {
    const std::string in = "0\n100\n-50\n";
    const std::vector<double> s{0, 100, -50};
    const std::vector<program_case> cases = {
        {"no arguments", {}, in, "", "usage:", st_usage},
        {"two arguments", {"5", "100"}, in, "", "usage:", st_usage},
        {"five arguments", {"5", "100", "1", "-j", "x"}, in, "", "usage:", st_usage},
        {"damping not a number", {"abc", "100", "1"}, in, "", "specfloat: damping 'abc' is not a number", st_usage},
        {"empty damping", {"", "100", "1"}, in, "", "specfloat: damping '' is not a number", st_usage},
        {"sample rate not a number", {"5", "abc", "1"}, in, "", "specfloat: sample rate 'abc' is not a number", st_usage},
        {"scale not a number", {"5", "100", "abc"}, in, "", "specfloat: scale 'abc' is not a number", st_usage},
        {"damping nan", {"nan", "100", "1"}, in, "", "specfloat: damping", st_usage},
        {"negative damping", {"-1", "100", "1"}, in, "", "specfloat: damping", st_usage},
        {"damping 100", {"100", "100", "1"}, in, "", "specfloat: damping", st_usage},
        {"damping 150", {"150", "100", "1"}, in, "", "specfloat: damping", st_usage},
        {"sample rate 0", {"5", "0", "1"}, in, "", "specfloat: sample rate", st_usage},
        {"negative sample rate", {"5", "-100", "1"}, in, "", "specfloat: sample rate", st_usage},
        {"sample rate inf", {"5", "inf", "1"}, in, "", "specfloat: sample rate", st_usage},
        {"sample rate nan", {"5", "nan", "1"}, in, "", "specfloat: sample rate", st_usage},
        {"scale inf", {"5", "100", "inf"}, in, "", "specfloat: scale", st_usage},
        {"scale -inf", {"5", "100", "-inf"}, in, "", "specfloat: scale", st_usage},
        {"scale nan", {"5", "100", "nan"}, in, "", "specfloat: scale", st_usage},

        {"5% reads as 5", {"5%", "100", "1", "-j"}, in, expected_output(5, 100, 1, true, s), "", st_ok},
        {"undamped", {"0", "50", "1", "-j"}, in, expected_output(0, 50, 1, true, s), "", st_ok},
        {"99.9 % damping", {"99.9", "200", "1", "-j"}, in, expected_output(99.9, 200, 1, true, s), "", st_ok},
        {"scale 0", {"5", "100", "0", "-j"}, in, expected_output(5, 100, 0, true, s), "", st_ok},
        {"negative scale", {"2.5", "100", "-980.665", "-j"}, in, expected_output(2.5, 100, -980.665, true, s), "",
         st_ok},
        {"three arguments: long list", {"5", "100", "1"}, in, expected_output(5, 100, 1, false, s), "", st_ok},
        {"-J: long list", {"5", "100", "1", "-J"}, in, expected_output(5, 100, 1, false, s), "", st_ok},
        {"-jj: long list", {"5", "100", "1", "-jj"}, in, expected_output(5, 100, 1, false, s), "", st_ok},
        {"j: long list", {"5", "100", "1", "j"}, in, expected_output(5, 100, 1, false, s), "", st_ok},
        {"empty 4th argument: long list", {"5", "100", "1", ""}, in, expected_output(5, 100, 1, false, s), "",
         st_ok},
        {"empty input, long list: all spectra zero", {"5", "100", "1"}, "", expected_output(5, 100, 1, false, {}),
         "", st_ok},
        {"one sample: all spectra zero", {"5", "100", "1"}, "981\n", expected_output(5, 100, 1, false, {981}), "",
         st_ok},
    };
    for (const auto& c : cases) check(c);
}

// Negating the scale negates every sample, which leaves every peak the same:
// only the header differs.
TEST(Specfloat, NegativeScaleGivesTheSameSpectra) {
    const std::string in = "0\n12\n-40\n33\n7\n0\n";
    const vtest::run_result pos = vtest::run(prog, {"5", "100", "2"}, in);
    const vtest::run_result neg = vtest::run(prog, {"5", "100", "-2"}, in);
    ASSERT_EQ(pos.status, 0);
    ASSERT_EQ(neg.status, 0);
    const auto body = [](const std::string& out) { return out.substr(out.find('\n')); };
    EXPECT_EQ(body(pos.out), body(neg.out));
    EXPECT_NE(pos.out, neg.out);
}

TEST(Specfloat, WriteErrorsAreReported) {
    const std::string in = "0\n100\n-50\n";
    vtest::run_options full;
    full.stdout_path = "/dev/full";
    const vtest::run_result r1 = vtest::run(prog, {"5", "100", "1"}, in, full);
    EXPECT_EQ(r1.status, st_write);
    EXPECT_NE(r1.err.find("specfloat: "), std::string::npos) << r1.err;

    vtest::run_options closed;
    closed.close_stdout = true;
    const vtest::run_result r2 = vtest::run(prog, {"5", "100", "1"}, in, closed);
    EXPECT_EQ(r2.status, st_write);
    EXPECT_NE(r2.err.find("specfloat: "), std::string::npos) << r2.err;
}

// ---------------------------------------------------------------------------
// Real records, read in place from the shared folder.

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

std::vector<double> read_samples(const std::string& text) {
    std::vector<double> s;
    std::size_t a = 0;
    while (a < text.size()) {
        std::size_t nl = text.find('\n', a);
        if (nl == std::string::npos) nl = text.size();
        s.push_back(std::strtod(text.substr(a, nl - a).c_str(), nullptr));
        a = nl + 1;
    }
    return s;
}

// Both El Centro records: the output has the documented layout with 96
// values per column, every value is vela's for that period printed with
// %.10lf, repeated periods repeat their values, PSV is Sd * 2 pi / T, and Sa
// at the shortest period (0.02 s, stiffer than anything in the record) is
// close to the peak ground acceleration, which checks the units.
TEST(Specfloat, RealRecords) {
    struct row {
        const char* file;
        double sps, scale;
        const char* sps_arg;
        double pga;  // cm/s^2, from the folder's record table
    } const rows[] = {
        {"/series/rsn6_elc180_g.txt", 100, 980.665, "100", 275.366},
        {"/series/elc1940_ns_chopra_g.txt", 50, 980.665, "50", 312.656},
    };
    for (const auto& r : rows) {
        const std::string path = std::string(VELA_SHARED_DATA) + r.file;
        std::string text;
        if (!vtest::read_file(path, text)) GTEST_SKIP() << "no shared records at " << path;
        const vtest::run_result run = vtest::run(prog, {"5", r.sps_arg, "980.665"}, text);
        ASSERT_EQ(run.status, 0) << r.file << ": " << run.err;
        EXPECT_EQ(run.err, "");
        parsed_output p;
        std::string why;
        ASSERT_TRUE(parse_output(run.out, p, why)) << r.file << ": " << why;
        char head[128];
        std::snprintf(head, sizeof head, "5.0%% damping; %.1f sps; scaled *980.665000 to get cm/s/s:\n", r.sps);
        EXPECT_EQ(p.header, head);
        ASSERT_EQ(p.names, (std::vector<std::string>{"per", "Sd", "PSV", "Sv", "Sa"})) << r.file;
        for (const auto& col : p.values) ASSERT_EQ(col.size(), 96u) << r.file;

        std::vector<double> aa = read_samples(text);
        for (double& a : aa) a *= r.scale;
        for (int i = 0; i < VELA_NPER_LONG; ++i) {
            const double ww = 2.0 * std::numbers::pi / bper[i];
            const vela_result v = vela(0.05, ww, 1.0 / r.sps, aa.data(), static_cast<int32_t>(aa.size()));
            const std::string at = std::string(r.file) + " period " + std::to_string(i);
            EXPECT_EQ(p.values[0][i], printed(bper[i])) << at;
            EXPECT_EQ(p.values[1][i], printed(v.dd)) << at;
            EXPECT_EQ(p.values[2][i], printed(v.pv)) << at;
            EXPECT_EQ(p.values[3][i], printed(v.vv)) << at;
            EXPECT_EQ(p.values[4][i], printed(v.zz)) << at;
            for (int j = 0; j < i; ++j) {
                if (bper[j] != bper[i]) continue;
                for (int c = 1; c < 5; ++c) EXPECT_EQ(p.values[c][i], p.values[c][j]) << at << " repeats " << j;
            }
            // Each printed value is within half a unit of the 10th decimal of
            // the true one; tolerance in cm/s.
            const double sd = std::strtod(p.values[1][i].c_str(), nullptr);
            const double psv = std::strtod(p.values[2][i].c_str(), nullptr);
            const double k = 2.0 * std::numbers::pi / bper[i];
            EXPECT_NEAR(psv, sd * k, 0.5e-10 * (1 + k) + 1e-14 * psv) << at;
        }
        const double sa0 = std::strtod(p.values[4][0].c_str(), nullptr);
        EXPECT_NEAR(sa0, r.pga, 0.02 * r.pga) << r.file << ": Sa at 0.02 s within 2 % of the PGA (cm/s^2)";
    }
}

}  // namespace
