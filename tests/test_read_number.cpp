// The agency and plain readers' number (vprep::detail::read_number) against
// std::from_chars, the correctly rounded reading it promises: the same
// status and the same bits, over generated decimals of every length around
// the exact-division path (15 digits, 22 decimals) and the rounding cases
// that path must get right.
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

}  // namespace
