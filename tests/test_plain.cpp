// Plain text as the vela command reads it (input/plain.h), against
// specprep's csv format: a time,value file must mean the same to both, or
// be refused by both on the same line in the same words.  Then what only
// vela has: a step and units given from the command line, and one value a
// line.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "input/plain.h"
#include "input/records.h"

namespace {

std::string hex(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%a (%.17g)", v, v);
    return b;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The line and message both readers give, or (line 0, "") when both read it.
struct outcome {
    long line;
    std::string what;
};

TEST(TimeValue, SpecprepAndVelaReadAFileAlike) {
    using vprep::units;
    struct tv_case {
        const char* what;
        std::string text;
        outcome want;
        units unit = units::unknown;  // when read
        double dt = 0.0;              // when read
    };
    const tv_case cases[] = {
        {"header, commas", "time,acc (g)\n0,1\n0.02,-2.5\n0.04,3e-2\n", {0, ""}, units::g, 0.02},
        {"semicolons, brackets", "t;a [m/s^2]\n0;1\n0.5;2\n", {0, ""}, units::m_s2, 0.5},
        {"blanks, CRLF, blank lines", "0 1.5\r\n\r\n0.01\t2.5\r\n", {0, ""}, units::unknown, 0.01},
        // The value heading of a header written with blanks is all after
        // the first word: vela took no unit from it when it split the
        // header into three fields.
        {"blank-separated heading with a unit", "time acc (g)\n0 1\n0.01 2\n", {0, ""}, units::g, 0.01},
        {"heading as a last word", "time acc gal\n0 1\n0.01 2\n", {0, ""}, units::cm_s2, 0.01},
        // The time column's unit is not the values': specprep read "(g)"
        // out of "time (g),acc".
        {"a unit in the time heading", "time (g),acc\n0,1\n0.01,2\n", {0, ""}, units::unknown, 0.01},
        // Rounded times: a third of a second written to three places.
        {"times rounded to their last place", "0,1\n0.333,2\n0.667,3\n1.000,4\n", {0, ""}, units::unknown, 1.0 / 3},
        // A first line that can begin a number is data: specprep took
        // "12abc,1" for a header and dropped the row.
        {"damaged first row", "12abc,1\n0,1\n0.01,2\n0.02,3\n", {1, "time '12abc' is not a number"}},
        // A file of pairs is time,value text to vela too when its first row
        // is the damaged one: vela read it as one value a line and
        // complained of the second row.
        {"first row of one field", "0.5\n0,1\n0.01,2\n0.02,3\n",
         {1, "1 field where a time and a value were expected"}},
        {"empty value", "t,a\n0,1\n0.01,\n", {3, "an empty field"}},
        {"empty field among three", "0,1\n0.01,,2\n", {2, "an empty field"}},
        {"three fields", "0,1\n0.01,2,3\n", {2, "3 fields where a time and a value were expected"}},
        {"one field", "t,a\n0,1\n0.01\n", {3, "1 field where a time and a value were expected"}},
        // The time is read before the value, as the row is.
        {"both fields bad", "0,1\nzz,yy\n", {2, "time 'zz' is not a number"}},
        {"value not a number", "0,1\n0.01,1,5\n", {2, "3 fields where a time and a value were expected"}},
        {"time beyond a double", "0,1\n1e999,2\n0.02,3\n", {2, "time '1e999' is out of the range of a double"}},
        {"value beyond a double", "0,1\n0.01,-1e400\n", {2, "'-1e400' is out of the range of a double"}},
        {"D exponent in a value", "0,1\n0.01,1.0D-03\n",
         {2, "'1.0D-03' has a Fortran D exponent, which time,value text does not use"}},
        {"D exponent in a time", "0,1\n1d-2,2\n0.02,3\n",
         {2, "time '1d-2' has a Fortran D exponent, which time,value text does not use"}},
        {"long garbage is cut", "0,1\n0.01," + std::string(60, 'x') + "\n",
         {2, "'" + std::string(40, 'x') + "...' is not a number"}},
        {"uneven", "time,acc (g)\n0,1\n0.02,2\n0.04,3\n0.08,4\n",
         {3, "time 0.02 is 0.00666666666666667 s off the even step of 0.0266666666666667 s that the first and last "
             "times give"}},
        {"one row", "time,acc (g)\n0,1\n", {2, "at least two rows are needed to tell the time step"}},
        {"times that fall", "0,1\n-0.01,2\n", {2, "the times do not increase"}},
        {"step without a finite rate", "0,2\n2e-320,3\n",
         {2, "a time step of 1.99997773436537e-320 s is too small: its rate is beyond the range of a double"}},
        {"beyond a double in cm/s^2", "t,a (m/s^2)\n0,1\n0.01,-1e307\n",
         {3, "'-1e307' m/s^2 is beyond the range of a double in cm/s^2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const vprep::parsed p = vprep::parse(c.text, vprep::format::csv);
        const vprep::plain::result r = vprep::plain::read(c.text, std::nullopt);
        if (!c.want.what.empty()) {
            ASSERT_FALSE(p.rec);
            ASSERT_FALSE(r.rec);
            EXPECT_EQ(p.error.line, c.want.line) << p.error.what;
            EXPECT_EQ(p.error.what, c.want.what);
            EXPECT_EQ(r.line, c.want.line) << r.what;
            EXPECT_EQ(r.what, c.want.what);
            continue;
        }
        ASSERT_TRUE(p.rec) << p.error.line << ": " << p.error.what;
        ASSERT_TRUE(r.rec) << r.line << ": " << r.what;
        EXPECT_EQ(r.rec->columns, 2);
        EXPECT_EQ(p.rec->unit, c.unit);
        EXPECT_EQ(r.rec->unit, c.unit);
        EXPECT_TRUE(same_bits(p.rec->dt, r.rec->dt)) << hex(p.rec->dt) << " and " << hex(r.rec->dt);
        EXPECT_NEAR(p.rec->dt, c.dt, 1e-12 * c.dt);
        ASSERT_EQ(p.rec->samples.size(), r.rec->values.size());
        for (std::size_t i = 0; i < r.rec->values.size(); ++i)
            EXPECT_TRUE(same_bits(p.rec->samples[i].value, r.rec->values[i]))
                << i << ": " << hex(p.rec->samples[i].value) << " and " << hex(r.rec->values[i]);
    }
}

TEST(TimeValue, SpecprepKeepsEachValueAsWritten) {
    const vprep::parsed p = vprep::parse("time;acc (g)\n0; +1.50 \n0.01;-.25E-01\n0.02;7\n");
    ASSERT_TRUE(p.rec) << p.error.what;
    EXPECT_EQ(vprep::samples_text(*p.rec, false), "+1.50\n-.25E-01\n7\n");
}

// What vela adds: a step from --dt or --sps holds every time to its grid,
// the last one too, and units from --input-units refuse a value they would
// make infinite, with its line.
TEST(PlainOptions, AGivenStepAndUnits) {
    using vprep::units;
    struct option_case {
        const char* what;
        const char* text;
        std::optional<double> dt;
        units unit;
        outcome want;
        int columns = 0;  // when read: the columns, units and step it gives
        units read_unit = units::unknown;
        double read_dt = 0.0;
    };
    const option_case cases[] = {
        {"time,value on the given grid", "0,1\n0.01,2\n0.02,3\n", 0.01, units::unknown, {0, ""}, 2, units::unknown,
         0.01},
        {"one row is enough with a step", "0,1\n", 0.005, units::unknown, {0, ""}, 2, units::unknown, 0.005},
        {"last time off the given grid", "0,1\n0.01,2\n0.03,3\n", 0.01, units::unknown,
         {3, "time 0.03 is 0.01 s off the even step of 0.01 s given on the command line"}},
        {"given step without a finite rate, time,value", "0,1\n0,2\n", 1e-320, units::unknown,
         {0, "a time step of 9.99988867182683e-321 s is too small: its rate is beyond the range of a double"}},
        {"given step without a finite rate, one value a line", "1\n2\n", 1e-320, units::unknown,
         {0, "a time step of 9.99988867182683e-321 s is too small: its rate is beyond the range of a double"}},
        {"one value a line beyond a double in cm/s^2", "0.1\n\n1e308\n", 0.01, units::g,
         {3, "'1e308' g is beyond the range of a double in cm/s^2"}},
        {"time,value beyond a double in cm/s^2", "0,0.1\n0.01,1e308\n", std::nullopt, units::g,
         {2, "'1e308' g is beyond the range of a double in cm/s^2"}},
        // A header's units are the values' own: the option's (refused later
        // as a contradiction) do not judge them.
        {"header units come first", "t,a (cm/s2)\n0,0.1\n0.01,1e308\n", std::nullopt, units::g, {0, ""}, 2,
         units::cm_s2, 0.01},
        // One value a line takes no unit from its header row.
        {"one value a line", "acc (g)\n0.1\n-0.2\n", 0.02, units::unknown, {0, ""}, 1, units::unknown, 0.02},
        {"no step", "0.1\n0.2\n", std::nullopt, units::unknown, {0, ""}, 1, units::unknown, 0.0},
        {"only a header", "acc (g)\n", 0.01, units::unknown, {0, "no samples"}},
        {"two values in a one-value file", "0.1\n0.2 0.3\n", 0.01, units::unknown,
         {2, "2 fields where one value a line was expected"}},
        {"D exponent in a one-value file", "0.1\n1.0D-03\n", 0.01, units::unknown,
         {2, "'1.0D-03' has a Fortran D exponent, which one-value-a-line text does not use"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const vprep::plain::result r = vprep::plain::read(c.text, c.dt, c.unit);
        if (!c.want.what.empty()) {
            ASSERT_FALSE(r.rec);
            EXPECT_EQ(r.line, c.want.line) << r.what;
            EXPECT_EQ(r.what, c.want.what);
            continue;
        }
        ASSERT_TRUE(r.rec) << r.line << ": " << r.what;
        EXPECT_EQ(r.rec->columns, c.columns);
        EXPECT_EQ(r.rec->unit, c.read_unit);
        EXPECT_TRUE(same_bits(r.rec->dt, c.read_dt)) << hex(r.rec->dt);
    }
}

TEST(PlainDetection, OneOrTwoNumbersOnTheFirstDataLine) {
    struct detect_case {
        const char* text;
        bool plain;
    };
    const detect_case cases[] = {
        {"0.1\n", true},          {"time,acc (g)\n0,1\n", true}, {"# values\n\n 2.5e-3 \n", true},
        {"0,1,2\n", false},       {"0,\n", false},               {"1.0D-03\n", false},
        {"12abc\n", false},       {"time\nacc\n", false},        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vprep::plain::looks_plain(c.text), c.plain) << c.text;
}

}  // namespace
