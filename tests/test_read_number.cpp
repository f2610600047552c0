// The agency and plain readers' number (vprep::detail::read_number) against
// std::from_chars, the correctly rounded reading it promises: the same
// status and the same bits, over generated decimals of every length around
// the exact-division path (15 digits, 22 decimals) and the rounding cases
// that path must get right.  Then its quick readings (quick_number,
// quick_field, quick_e7, quick_integer) against it, and the lines the readers walk
// (split_lines) against the text cut at every line end.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "input/formats/text.h"
#include "run_program.h"

namespace {

using vprep::detail::number_status;

// What from_chars makes of the text (a '+' removed and a D exponent spelt
// E, as read_number spells them).
bool reference(const std::string& t, double& v) {
    std::string s = !t.empty() && t[0] == '+' ? t.substr(1) : t;
    for (char& c : s)
        if (c == 'd' || c == 'D') c = 'e';
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

void expect_same(const std::string& t) {
    double want = 0.0;
    ASSERT_TRUE(reference(t, want)) << t;
    const vprep::detail::number got = vprep::detail::read_number(t);
    ASSERT_EQ(got.status, number_status::ok) << t;
    EXPECT_EQ(got.fortran_d, t.find_first_of("dD") != std::string::npos) << t;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.value), std::bit_cast<uint64_t>(want))
        << t << ": " << got.value << " against " << want;
}

// Worked cases: the edges of the exact path, signed zeros, halfway and
// near-halfway decimals whose rounding one division must match.
TEST(ReadNumber, EdgesOfTheExactPath) {
    const char* cases[] = {
        "0", "-0", "0.0", "-0.0", "+0.5", ".5", "5.", "-.25", "1", "-1",
        "123456789012345",        // 15 digits: the exact path
        "1234567890123456",       // 16: from_chars
        "0.1234567890123456789",  // past 15 digits
        "0.0000000000000000000001",   // 22 decimals
        "0.00000000000000000000001",  // 23
        "9007199254740993",          // 2^53 + 1, halfway between doubles
        "0.1", "0.2", "0.3", "2.675", "1.005", "0.0009984852", "-.1788528", "156.713", "980.665",
        "999999999999999", "0.999999999999999", "4.35", "8.589973e-05",
        ".9984852E-03", "-.1788528E-03", "1.0D-03", "1.0d+03", "5E22", "5E23", "1e-22", "1.5e-22",
        "123456789012345e7", "123456789012345e8", "1E-0003", "1E-00003", "7.0E+0",
    };
    for (const char* c : cases) expect_same(c);
}

// Random decimals of 1 to 20 digits with 0 to 25 of them after the point,
// signs and leading zeros included, half of them with an exponent (E, e,
// D, d; one to five digits, those beyond two zeros).
TEST(ReadNumber, GeneratedDecimals) {
    vtest::rng g{2718};
    for (int n = 0; n < 200000; ++n) {
        const int digits = 1 + g.below(20);
        const int decimals = g.below(digits + 6);
        std::string t;
        const int sign = g.below(3);
        if (sign == 1) t += '-';
        if (sign == 2) t += '+';
        std::string ds;
        for (int d = 0; d < digits; ++d) ds += static_cast<char>('0' + g.below(10));
        if (decimals >= digits) {
            t += "0.";
            t.append(static_cast<std::size_t>(decimals - digits), '0');
            t += ds;
        } else {
            t += ds.substr(0, static_cast<std::size_t>(digits - decimals));
            if (decimals > 0) {
                t += '.';
                t.append(ds, static_cast<std::size_t>(digits - decimals), std::string::npos);
            }
        }
        if (g.below(2) == 1) {
            const char* letters = "eEdD";
            t += letters[g.below(4)];
            const int es = g.below(3);
            if (es == 1) t += '-';
            if (es == 2) t += '+';
            const int ed = 1 + g.below(5);  // five digits: past the short exponents
            std::string ex;
            for (int d = 0; d < ed; ++d) ex += static_cast<char>('0' + (d + 2 < ed ? 0 : g.below(10)));
            t += ex;
        }
        expect_same(t);
        if (HasFatalFailure() || HasFailure()) return;
    }
}

// ---- The quick readings against the general ones --------------------------
// quick_number, quick_field and quick_integer must either leave a text to
// read_number and read_integer or give exactly what those give (value bits,
// D exponent, point, decimals).  Texts are drawn from numbers of every shape
// and from runs of number characters and junk; what follows a text in memory
// is drawn too (digits, signs, points, exponent letters), since the quick
// readings load past the text's end and must not read it.

using vprep::detail::quick;

// A text of number characters, blanks and junk, 1 to 20 of them.
std::string draw_text(vtest::rng& g) {
    static const char alphabet[] = "0123456789012345678901234567890123456789..--++eEdD  \tx,";
    std::string t;
    const int n = 1 + g.below(20);
    for (int i = 0; i < n; ++i) t += alphabet[g.below(static_cast<int32_t>(sizeof alphabet - 1))];
    return t;
}

// A number as the agencies write them: sign, up to 9 digits a side, an
// optional exponent of up to 5 digits.
std::string draw_number(vtest::rng& g) {
    std::string t;
    const int sign = g.below(4);
    if (sign == 1) t += '-';
    if (sign == 2) t += '+';
    const int before = g.below(10), after = g.below(10);
    for (int i = 0; i < before; ++i) t += static_cast<char>('0' + g.below(10));
    if (after > 0 || g.below(2) == 1) {
        t += '.';
        for (int i = 0; i < after; ++i) t += static_cast<char>('0' + g.below(10));
    }
    if (g.below(2) == 1) {
        t += "eEdD"[g.below(4)];
        const int es = g.below(3);
        if (es == 1) t += '-';
        if (es == 2) t += '+';
        const int ed = g.below(6);
        for (int i = 0; i < ed; ++i) t += static_cast<char>('0' + (g.below(3) == 0 ? 0 : g.below(10)));
    }
    return t;
}

std::string draw_after(vtest::rng& g) {
    static const char alphabet[] = "0123456789.-+eEdD x";
    std::string t;
    for (int i = 0; i < 8; ++i) t += alphabet[g.below(static_cast<int32_t>(sizeof alphabet - 1))];
    return t;
}

std::size_t decimals_of(const std::string& t) {
    const std::size_t point = t.find('.');
    if (point == std::string::npos) return 0;
    std::size_t d = 0;
    while (point + 1 + d < t.size() && t[point + 1 + d] >= '0' && t[point + 1 + d] <= '9') ++d;
    return d;
}

// Whether the quick number read `t` (a whole text) as read_number does.
void expect_quick_agrees(const std::string& t, const quick& q) {
    const vprep::detail::number n = vprep::detail::read_number(t);
    ASSERT_EQ(n.status, number_status::ok) << t;
    EXPECT_EQ(std::bit_cast<uint64_t>(q.value), std::bit_cast<uint64_t>(n.value)) << t;
    EXPECT_EQ(q.fortran_d, n.fortran_d) << t;
    EXPECT_EQ(q.has_point, n.has_point) << t;
    EXPECT_EQ(static_cast<std::size_t>(q.decimals), decimals_of(t)) << t;
}

TEST(QuickNumber, ReadsWhatReadNumberReadsOrLeavesIt) {
    vtest::rng g{1618};
    int taken = 0;
    for (int n = 0; n < 300000; ++n) {
        const std::string t = g.below(2) == 0 ? draw_number(g) : draw_text(g);
        const std::string buf = t + draw_after(g);
        quick q;
        ASSERT_TRUE(vprep::detail::quick_fits(buf.data(), t.size(), buf.data() + buf.size()));
        const std::size_t len = vprep::detail::quick_number(buf.data(), t.size(), q);
        ASSERT_LE(len, t.size()) << t;
        if (len == 0) continue;
        // The number it read is a prefix read_number takes whole.
        expect_quick_agrees(t.substr(0, len), q);
        if (len == t.size()) ++taken;
        // And the whole-text reading agrees with the general one.
        const vprep::detail::number whole = vprep::detail::read_number(t, buf.data() + buf.size());
        const vprep::detail::number general = vprep::detail::read_number(t);
        EXPECT_EQ(whole.status, general.status) << t;
        EXPECT_EQ(std::bit_cast<uint64_t>(whole.value), std::bit_cast<uint64_t>(general.value)) << t;
        if (HasFailure()) return;
    }
    EXPECT_GT(taken, 50000);  // the draws reach the quick path often
}

TEST(QuickNumber, ExactEdges) {
    // The limits of the quick path: seven digits a side, four exponent
    // digits, powers 10^+-22; each is read whole, or left.
    const char* cases[] = {"9999999.9999999", "0.0000001", "-0.", "+.5", "5.", ".5E+00", "1.0D-03", "1e22",
                           "1e23", "1e-22", "9999999e-22", "9999999e-23", "1.5e0022", "0e9999", "-0e-9999",
                           "12345678", "1234567", "0.12345678", "8.6900441E-08", "-1.1365572E-02"};
    for (const char* c : cases) {
        const std::string t = c;
        const std::string buf = t + "12345678";
        quick q;
        const std::size_t len = vprep::detail::quick_number(buf.data(), t.size(), q);
        if (len == t.size()) expect_quick_agrees(t, q);
        else EXPECT_EQ(len, 0u) << t;  // none of these has a shorter number in front
    }
    quick q;
    const std::string big = "9999999.9999999        ";
    ASSERT_EQ(vprep::detail::quick_number(big.data(), 15, q), 15u);
    EXPECT_EQ(q.value, 9999999.9999999);
}

TEST(QuickField, ReadsWhatTrimAndReadNumberReadOrLeavesIt) {
    vtest::rng g{4669};
    int taken = 0;
    for (int n = 0; n < 300000; ++n) {
        const int width = 1 + g.below(8);
        std::string cell;
        if (g.below(2) == 0) {
            // A number right-aligned in its field, as F8 writes it.
            std::string num = draw_number(g);
            if (num.size() > static_cast<std::size_t>(width)) num = num.substr(0, static_cast<std::size_t>(width));
            cell = std::string(static_cast<std::size_t>(width) - num.size(), ' ') + num;
        } else {
            cell = draw_text(g);
            cell.resize(static_cast<std::size_t>(width), ' ');
        }
        const std::string buf = cell + draw_after(g);
        quick q;
        const int at = vprep::detail::quick_field(buf.data(), width, q);
        if (at < 0) continue;
        ++taken;
        ASSERT_LT(at, width) << "'" << cell << "'";
        const std::string_view trimmed = vprep::detail::trim(cell);
        ASSERT_EQ(static_cast<std::size_t>(at), static_cast<std::size_t>(trimmed.data() - cell.data())) << cell;
        ASSERT_EQ(static_cast<std::size_t>(at) + trimmed.size(), cell.size()) << "'" << cell << "'";
        expect_quick_agrees(std::string(trimmed), q);
        if (HasFailure()) return;
    }
    EXPECT_GT(taken, 30000);
}

// Fortran's E15.7 and E14.7 shape ("-1.1365572E-02"), and the same with one
// character changed, against read_number.
TEST(QuickE7, ReadsWhatReadNumberReadsOrLeavesIt) {
    vtest::rng g{3141};
    int taken = 0;
    for (int n = 0; n < 300000; ++n) {
        std::string t;
        const int sign = g.below(3);
        if (sign == 1) t += '-';
        if (sign == 2) t += '+';
        t += static_cast<char>('0' + g.below(10));
        t += '.';
        for (int k = 0; k < 7; ++k) t += static_cast<char>('0' + g.below(10));
        t += "eE"[g.below(2)];
        t += "+-"[g.below(2)];
        t += static_cast<char>('0' + g.below(10));
        t += static_cast<char>('0' + g.below(10));
        if (g.below(3) == 0) {
            static const char junk[] = "0123456789.-+eEdD x";
            t[static_cast<std::size_t>(g.below(static_cast<int32_t>(t.size())))] =
                junk[g.below(static_cast<int32_t>(sizeof junk - 1))];
        }
        if (g.below(8) == 0) t.resize(static_cast<std::size_t>(g.below(static_cast<int32_t>(t.size()))));
        const std::string buf = t + draw_after(g) + draw_after(g);
        quick q;
        const std::size_t len = vprep::detail::quick_e7(buf.data(), t.size(), q);
        if (len == 0) continue;
        ++taken;
        ASSERT_TRUE(len == 13 || len == 14) << t;
        ASSERT_LE(len, t.size()) << t;
        expect_quick_agrees(t.substr(0, len), q);
        if (HasFailure()) return;
    }
    EXPECT_GT(taken, 30000);  // the powers within 10^+-22 among the drawn
}

TEST(QuickInteger, ReadsWhatReadIntegerReadsOrLeavesIt) {
    vtest::rng g{1414};
    for (int n = 0; n < 200000; ++n) {
        std::string t = g.below(2) == 0 ? draw_text(g) : std::to_string(static_cast<int64_t>(g.next() >> g.below(64)));
        if (g.below(2) == 0 && t.size() > 10) t.resize(static_cast<std::size_t>(1 + g.below(10)));
        if (g.below(8) == 0) t = "+" + t;
        const std::string buf = t + draw_after(g);
        long long v = 0;
        if (!vprep::detail::quick_integer(t == "" ? std::string_view{} : std::string_view(buf.data(), t.size()),
                                          buf.data() + buf.size(), v))
            continue;
        const auto want = vprep::detail::read_integer(t);
        ASSERT_TRUE(want.has_value()) << t;
        EXPECT_EQ(v, *want) << t;
        if (HasFailure()) return;
    }
}

// ---- The lines the readers walk ---------------------------------------------
// split_lines finds its lines as they are asked for (line_list): asked in
// order, backwards, or anywhere, line i is the i-th line of the text cut at
// every "\n" (a "\r" before it dropped, no line after a final "\n").

std::vector<std::string> cut_lines(const std::string& t) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < t.size()) {
        const std::size_t nl = t.find('\n', pos);
        std::string line = t.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return out;
}

TEST(Lines, EveryLineAskedInAnyOrder) {
    vtest::rng g{577};
    for (int round = 0; round < 60; ++round) {
        // Lines of 0 to 40 characters (many empty or one long at times),
        // "\r\n" now and then, some texts without a final line end.
        std::string t;
        const int nlines = g.below(3) == 0 ? g.below(5) : g.below(3000);
        for (int l = 0; l < nlines; ++l) {
            const int len = g.below(4) == 0 ? 0 : g.below(6) == 0 ? 20 + g.below(200) : g.below(40);
            for (int c = 0; c < len; ++c) t += static_cast<char>(g.below(8) == 0 ? '\r' : 'a' + g.below(26));
            t += g.below(5) == 0 ? "\r\n" : "\n";
        }
        if (g.below(3) == 0) t += "last line without its end";
        const std::vector<std::string> want = cut_lines(t);
        const vprep::detail::lines ln = vprep::detail::split_lines(t);
        ASSERT_EQ(ln.size(), want.size());
        EXPECT_EQ(ln.at.empty(), want.empty());
        EXPECT_EQ(ln.bytes, t.size());
        EXPECT_EQ(ln.ends_with_newline, !t.empty() && t.back() == '\n');
        if (want.empty()) continue;
        auto check = [&](std::size_t i) {
            ASSERT_EQ(ln.at[i], want[i]) << "line " << i << " of " << want.size();
        };
        for (std::size_t i = 0; i < want.size(); ++i) check(i);                   // in order
        for (std::size_t i = want.size(); i-- > 0;) check(i);                     // backwards
        for (int k = 0; k < 2000; ++k) check(static_cast<std::size_t>(g.below(static_cast<int32_t>(want.size()))));
        for (int k = 0; k < 200; ++k) {  // a header looked at again while the data are read
            const std::size_t a = static_cast<std::size_t>(g.below(static_cast<int32_t>(want.size())));
            check(a);
            check(want.size() - 1);
            check(a / 2);
        }
        if (HasFailure()) return;
    }
}

}  // namespace
