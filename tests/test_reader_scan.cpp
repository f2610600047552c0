// The conversion and the reader against sscanf(text, "%lf%n") itself, over
// generated and hostile texts: the same conversion or none, the same value
// bits, the same count of characters used.  The reader decides its
// statuses from exactly these three.  scan_number is the reading of any
// text; the reader also reads the common record a word at a time, so every
// text goes through both: alone, and as lines of one input at the limits
// the programs use (and at limits where only the general reading runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "run_program.h"
#include "input/reader.h"

namespace {

using vtest::rng;

std::string shown(const std::string& t) {
    std::string s;
    for (unsigned char c : t) {
        char b[8];
        if (c >= 32 && c < 127) {
            s += static_cast<char>(c);
        } else {
            std::snprintf(b, sizeof b, "\\x%02x", c);
            s += b;
        }
    }
    return s;
}

// Returns false (and reports) on the first difference.
bool same_as_sscanf(const std::string& text) {
    double want = -1.5, got = -1.5;
    int want_n = -3, got_n = -3;
    const bool want_ok = std::sscanf(text.c_str(), "%lf%n", &want, &want_n) == 1;
    const bool got_ok = vio::scan_number(text.c_str(), &got, &got_n);
    EXPECT_EQ(want_ok, got_ok) << "'" << shown(text) << "'";
    EXPECT_EQ(std::bit_cast<uint64_t>(want), std::bit_cast<uint64_t>(got))
        << "'" << shown(text) << "': " << std::hexfloat << want << " vs " << got;
    EXPECT_EQ(want_n, got_n) << "'" << shown(text) << "'";
    return want_ok == got_ok && std::bit_cast<uint64_t>(want) == std::bit_cast<uint64_t>(got) && want_n == got_n;
}

// The reader over `input` at `limit` against the plain reading it
// replaces: split at '\n', keep the first limit + 1 characters, sscanf
// them.  Every record must have the plain reading's status, value bits,
// line number and shown text (the first `limit` characters), and there
// must be one record per line.
testing::AssertionResult reads_as_plain(std::string input, int limit) {
    std::FILE* f = input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
    if (f == nullptr) return testing::AssertionFailure() << "could not open the input";
    vio::record_reader reader(f, limit);
    vio::record rec;
    std::size_t pos = 0;
    long line = 0;
    testing::AssertionResult result = testing::AssertionSuccess();
    while (reader.next(rec)) {
        if (pos >= input.size()) {
            result = testing::AssertionFailure() << "limit " << limit << ": a record past the end";
            break;
        }
        const std::size_t nl = input.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? input.size() : nl + 1;
        std::string text = input.substr(pos, std::min(end - pos, static_cast<std::size_t>(limit) + 1));
        pos = end;
        ++line;
        double v = 0.0;
        int used = 0;
        vio::record_status want = vio::record_status::ok;
        if (std::sscanf(text.c_str(), "%lf%n", &v, &used) != 1)
            want = vio::record_status::no_number;
        else if (used > limit)
            want = vio::record_status::too_long;
        else if (std::isnan(v))
            want = vio::record_status::not_a_number;
        const std::string line_text = text;
        if (text.size() > static_cast<std::size_t>(limit)) text.resize(static_cast<std::size_t>(limit));
        if (rec.line != line || rec.status != want ||
            std::bit_cast<uint64_t>(rec.value) != std::bit_cast<uint64_t>(v) || rec.text == nullptr ||
            std::strcmp(rec.text, text.c_str()) != 0) {
            result = testing::AssertionFailure()
                     << "limit " << limit << " line " << line << " '" << shown(line_text) << "': line number "
                     << rec.line << ", status " << static_cast<int>(rec.status) << " want "
                     << static_cast<int>(want) << ", value " << std::hexfloat << rec.value << " want " << v
                     << ", text '" << shown(rec.text ? rec.text : "(null)") << "' want '" << shown(text) << "'";
            break;
        }
    }
    if (result && reader.read_error()) result = testing::AssertionFailure() << "a read error on a memory stream";
    if (result && pos != input.size())
        result = testing::AssertionFailure() << "limit " << limit << ": records stop at " << pos << " of "
                                             << input.size();
    std::fclose(f);
    return result;
}

// The texts as lines of one input, read at the programs' limits (100 for
// specfloat, 127 for specfixed), at 32, the least with which the reader
// takes the common record a word at a time, and at 31 and 20, where it
// reads every line the general way.
void expect_lines_read_as_plain(const std::vector<std::string>& texts) {
    std::string input;
    for (const std::string& t : texts) input += t + "\n";
    for (int limit : {100, 127, 32, 31, 20}) EXPECT_TRUE(reads_as_plain(input, limit));
}

TEST(ScanNumber, HostileTexts) {
    const std::vector<std::string> texts = {
        "", " ", "\t\n", "\r", "\r\n", "\v\f 12", "  -3.25\r\n", "+1", "+.5", "-+1", "+-1", "++1",
        "0x1p3", "0x", "0X", "-0x", "0x.", "0xg", "00x5", "0x1.8p-2", "-0X1P+4", "1x", "0.x",
        "inf", "-inf", "+inf", "INF", "Infinity", "infinit", "nan", "-nan", "nan(123)", "NaN", "nanx", "in",
        "1e", "1e+", "1e-", "1E", "1e+x", "1ee5", "1e5e3", "1e+5", "1E-05", "-1.5e3", ".e5", "e5", "1.e5",
        "-.e1", ".", "-.", "-", "1.5.3", "1,5", "12abc", "1..2", "--1",
        "0", "-0", "0.0", "-0.0", "-0.0e10", "0e999999", "-0e-999999", "000000000000000000000001.5",
        "0.00000000000000000000000000000000000000001", "1e400", "-1e400", "1e-400", "4.9e-324", "2.4e-324",
        "2.2250738585072014e-308", "2.2250738585072011e-308", "1.7976931348623157e308",
        "1.7976931348623159e308", "9007199254740992", "9007199254740993", "9007199254740994",
        "123456789012345678901234567890", "0.1", "0.2", "0.3", "1e22", "1e23", "1e-22", "1e-23",
        "123456789012345.6", "1234567890123456.7", "0.000000000000000000001", "4503599627370497.5",
        "99999999999999999999e-20", "1e2147483648", "1e-2147483649", "1e0000000000000000005",
        "\xef\xbc\x91", "\xff", "1\xff", "-\xff", std::string("5\0" "9", 3),
        // Around the word-at-a-time reading's bounds: seven and eight
        // digits on either side of the point and in the exponent, five and
        // six blanks before, powers of ten at +-22 and past, zero at any
        // power, a line end that is not right after the number.
        "1234567.1234567", "12345678.5", "1.12345678", "12345678", "1234567", ".1234567", "1234567.",
        "9999999.9999999e22", "9999999.9999999e-22", "1234567.1234567e-1234567", "1e0000001", "1e00000001",
        "0e9999999", "-0e-99999999", "0.0e400", "15e-23", "0.5e-22", "0.0000001e-15", "5e+22", "5e+23", "-.5",
        ".5e1", "5.e-1", "     5", "      5", "\t\t\t\t\t-5", " \t \t \t5", "1.5\r", "1.5\r\r\n", "1.5 ", "1.5e",
        "1.5e+", "1.5e-", "1.5e+1", "- 5", "-1.5\t", "1.5\v", std::string("1.5\0", 4), "1.5\x80",
        "12345678901234567890.5", "0.00000000000000000000000000000001234567",
        // The longest line the word-at-a-time reading takes (32 bytes with
        // its line end), one blank more, and numbers around 32 characters.
        "     -1234567.1234567e-1234567\r", "     -1234567.1234567e-1234567", "      -1234567.1234567e-123456\r",
        "1234567890123456789012345678901", "12345678901234567890123456789012", "123456789012345678901234567890123",
    };
    for (const std::string& t : texts) same_as_sscanf(t);
    expect_lines_read_as_plain(texts);
}

// Plain decimals as records are written, and as they are not.
TEST(ScanNumber, GeneratedDecimals) {
    rng g{11};
    int fast = 0;
    std::vector<std::string> texts;
    for (int trial = 0; trial < 200000; ++trial) {
        std::string t;
        const int ws = g.below(6) == 0 ? g.below(8) : 0;
        for (int i = 0; i < ws; ++i) t += g.below(4) == 0 ? " \t\r\v\f"[g.below(5)] : " \t"[g.below(2)];
        const int sign = g.below(12);
        if (sign < 4) t += '-';
        if (sign == 4) t += '+';
        const int before = g.below(8) == 0 ? g.below(25) : g.below(10);
        const int after = g.below(8) == 0 ? g.below(25) : g.below(10);
        for (int i = 0; i < before; ++i) t += static_cast<char>('0' + g.below(g.below(5) == 0 ? 1 : 10));
        if (after > 0 || g.below(4) == 0) t += '.';
        for (int i = 0; i < after; ++i) t += static_cast<char>('0' + g.below(g.below(5) == 0 ? 1 : 10));
        if (g.below(4) == 0) {
            t += "eE"[g.below(2)];
            const int s = g.below(3);
            if (s == 1) t += '-';
            if (s == 2) t += '+';
            const int ed = g.below(12) == 0 ? 0 : g.below(4) == 0 ? 1 + g.below(9) : 1 + g.below(2);
            for (int i = 0; i < ed; ++i) t += static_cast<char>('0' + g.below(i == 0 && g.below(3) == 0 ? 1 : 10));
        }
        const char* tails[] = {"", "", "", "", "", "\r", " 17", "x", "e", ".5", "\t", "\n", "\r\r"};
        t += tails[g.below(13)];
        if (!same_as_sscanf(t)) return;
        double v;
        int n;
        if (std::sscanf(t.c_str(), "%lf%n", &v, &n) == 1) ++fast;
        texts.push_back(t);
    }
    EXPECT_GT(fast, 150000);
    expect_lines_read_as_plain(texts);
}

// Decimals that round hard: the midpoints between neighbouring doubles
// (exact in long double's 64 bits) written to 17 .. 80 significant digits,
// so that the last digits decide the rounding, from subnormals to the
// largest doubles, and integers and decimals around 2^53, where the exact
// reading hands over to fast_float.
TEST(ScanNumber, HardRoundings) {
    rng g{17};
    std::vector<std::string> texts;
    char b[160];
    if constexpr (std::numeric_limits<long double>::digits >= 64) {
        for (int trial = 0; trial < 30000; ++trial) {
            const double x = std::ldexp(0.5 + 0.5 * g.uniform(), g.below(2100) - 1074);
            if (!std::isfinite(x)) continue;
            const long double mid =
                (static_cast<long double>(x) + static_cast<long double>(std::nextafter(x, INFINITY))) / 2;
            std::snprintf(b, sizeof b, "%s%.*Le", g.below(2) ? "-" : "", 16 + g.below(64), mid);
            texts.push_back(b);
        }
    }
    for (int k = -40; k <= 40; ++k) {
        std::snprintf(b, sizeof b, "%llu", 9007199254740992ULL + static_cast<unsigned long long>(k));
        texts.push_back(b);
        std::snprintf(b, sizeof b, "%llu.5", 9007199254740992ULL + static_cast<unsigned long long>(k));
        texts.push_back(b);
        std::snprintf(b, sizeof b, "900719925474.%04d", 992 * 10 + k + 40);
        texts.push_back(b);
    }
    for (const std::string& t : texts)
        if (!same_as_sscanf(t)) return;
    expect_lines_read_as_plain(texts);
}

// Random bytes from the characters numbers are made of.
TEST(ScanNumber, RandomTexts) {
    rng g{5};
    const char alphabet[] = "0123456789.eE+-xXpPinfatyINFATY \t\r\n()";
    std::vector<std::string> texts;
    for (int trial = 0; trial < 200000; ++trial) {
        std::string t;
        const int n = g.below(16);
        for (int i = 0; i < n; ++i) t += alphabet[g.below(static_cast<int>(sizeof alphabet) - 1)];
        if (!same_as_sscanf(t)) return;
        texts.push_back(t);
    }
    expect_lines_read_as_plain(texts);
}

// Inputs of every shape: lines of every length around the word-at-a-time
// reading's window and past the limit, far longer than a block, NULs and
// carriage returns, with and without a last line end.
TEST(ScanNumber, ReaderMatchesPlainReading) {
    rng g{3};
    const std::string pool[] = {"-12.3456", "0.0000", "  7", "+1", "1e", "nan", "inf", "", "\r", "0x1A",
                                "1.5e3 gal", "abc", "\t-0.25\r", "123456789012345678901234567890", "1e400",
                                std::string("5\0" "7", 3), "-1.65951E-03", ".9984852E-03", "0e99999"};
    for (int trial = 0; trial < 300; ++trial) {
        const int limit = trial % 3 == 0 ? 100 : trial % 3 == 1 ? 127 : 1 + g.below(60);
        std::string input;
        const int lines = g.below(400);
        for (int i = 0; i < lines; ++i) {
            const int kind = g.below(10);
            if (kind < 6) {
                input += pool[g.below(static_cast<int>(sizeof pool / sizeof *pool))];
            } else if (kind < 9) {
                const int n = g.below(kind == 8 ? 300 : 40);  // around the window and past the limit
                for (int k = 0; k < n; ++k) input += "0123456789. -e\r"[g.below(15)];
            } else {
                input.append(static_cast<std::size_t>(g.below(3) == 0 ? 70000 : 5000), '1');  // beyond a block
            }
            if (i + 1 < lines || g.below(2)) input += '\n';
        }
        ASSERT_TRUE(reads_as_plain(input, limit)) << "trial " << trial;
    }
}

// Through the reader: where a number ends decides too_long, so a number
// that ends exactly at the limit is accepted and one character more is not.
TEST(ScanNumber, ReaderLimitBoundary) {
    const int limit = 10;
    const std::string input = "123456789\n" "1234567890\n" "12345678901\n" "   -1.25e1\n" "   -1.25e10\n"
                              "0x10\n" "+2\n" "nan\n" "\n";
    std::FILE* f = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    ASSERT_NE(f, nullptr);
    vio::record_reader reader(f, limit);
    vio::record rec;
    using st = vio::record_status;
    const st want[] = {st::ok, st::ok, st::too_long, st::ok, st::too_long, st::ok, st::ok, st::not_a_number,
                       st::no_number};
    const double values[] = {123456789.0, 1234567890.0, 0, -12.5, 0, 16.0, 2.0, 0, 0};
    int i = 0;
    while (reader.next(rec)) {
        ASSERT_LT(i, 9);
        EXPECT_EQ(static_cast<int>(rec.status), static_cast<int>(want[i])) << "line " << i + 1;
        if (want[i] == st::ok) {
            EXPECT_EQ(rec.value, values[i]) << "line " << i + 1;
        }
        ++i;
    }
    EXPECT_EQ(i, 9);
    std::fclose(f);
}

}  // namespace
