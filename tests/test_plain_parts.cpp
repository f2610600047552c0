// One value a line on a long content, which the reader cuts into parts read
// by threads: every value and the first bad line as a reading in order
// gives them.  The oracle here reads line by line with from_chars.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input/plain.h"
#include "run_program.h"

namespace {

// About 12 MB of lines (several parts of the reader's 4 MB): values as
// programs print them, blank lines and CRLF ends here and there, a header
// row first.
std::string long_content(std::vector<double>& values) {
    vtest::rng g{99};
    std::string t = "acceleration (cm/s2)\n";
    char b[64];
    while (t.size() < (std::size_t{12} << 20)) {
        const double v = 600.0 * (g.uniform() - 0.5);
        const int kind = g.below(50);
        if (kind == 0) {
            t += "\n";
            continue;
        }
        std::snprintf(b, sizeof b, kind == 1 ? "%.6E" : "%.4f", v);
        t += b;
        t += kind == 2 ? "\r\n" : "\n";
        double x = 0.0;
        std::from_chars(b, b + std::char_traits<char>::length(b), x);
        values.push_back(x);
    }
    return t;
}

TEST(PlainParts, EveryValueInOrder) {
    std::vector<double> want;
    const std::string text = long_content(want);
    const vprep::plain::result r = vprep::plain::read(text, 0.01, vprep::units::cm_s2);
    ASSERT_TRUE(r.rec) << r.line << ": " << r.what;
    ASSERT_EQ(r.rec->values.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(r.rec->values[i]), std::bit_cast<uint64_t>(want[i])) << "value " << i;
}

// Bad lines in later parts: the first in the file is the one named, with
// its line number; one in the first line after the header too.
TEST(PlainParts, TheFirstBadLineIsNamed) {
    std::vector<double> ignored;
    const std::string base = long_content(ignored);
    // Line starts at about 30 %, 60 % and 90 % of the content.
    auto line_start = [&base](double where) {
        const std::size_t at = base.find('\n', static_cast<std::size_t>(where * static_cast<double>(base.size())));
        return at + 1;
    };
    auto line_of = [](const std::string& t, std::size_t at) {
        long n = 1;
        for (std::size_t i = 0; i < at; ++i) n += t[i] == '\n';
        return n;
    };
    for (const double first : {0.3, 0.6, 0.9}) {
        std::string t = base;
        const std::size_t a = line_start(first);
        t.insert(a, "12abc\n");
        const std::size_t later = t.find('\n', a + 6 + (t.size() - a) / 2) + 1;
        t.insert(later, "1,5\n");
        const vprep::plain::result r = vprep::plain::read(t, 0.01, vprep::units::cm_s2);
        ASSERT_FALSE(r.rec);
        EXPECT_EQ(r.line, line_of(t, a)) << "bad line at " << first;
        EXPECT_EQ(r.what, "'12abc' is not a number");
    }
    std::string t = base;
    t.insert(t.find('\n') + 1, "x1\n");
    const vprep::plain::result r = vprep::plain::read(t, 0.01, vprep::units::cm_s2);
    ASSERT_FALSE(r.rec);
    EXPECT_EQ(r.line, 2);
}

}  // namespace
