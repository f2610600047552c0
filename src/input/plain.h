// Plain sample text as people and scripts write it: one value a line, or
// time,value rows, read strictly.
//
// Every number must be one whole decimal number (optional sign, digits with
// an optional point, optional e/E exponent) and nothing else: "1,5" in a
// one-value file, "1.0D-03", "12abc", "nan" or "0x10" are errors that name
// the line, where reading the leading number as atof does would take 1, 1,
// 12, NaN and 0 and go on.  Fortran D exponents belong to the agency formats
// that define them (records.h), not to plain text.
#ifndef VELA_INPUT_PLAIN_H
#define VELA_INPUT_PLAIN_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/formats/text.h"
#include "input/records.h"

namespace vprep::plain {

using number_status = detail::number_status;

// Reads all of `s` (no blanks around it) as a strict decimal number; `value`
// is set only when the status is ok.
number_status read_number(std::string_view s, double& value);

struct text {
    int columns = 1;              // 1: one value a line; 2: time,value rows
    double dt = 0.0;              // the step: given, or from the times; 0 when neither
    units unit = units::unknown;  // from a header row's value heading, if it names one
    std::vector<double> values;
};

struct result {
    std::optional<text> rec;  // set on success
    long line = 0;            // 1-based line of the problem; 0 when none applies
    std::string what;         // lower case, no final period
};

// Whether the content starts like plain text: its first line that is not
// blank (after a header row, a first line that cannot begin a number)
// holds one or two numbers.  Agency files never do.
bool looks_plain(std::string_view content);

// Reads the whole content.  A first line that does not begin with a digit,
// a sign or a point is a header row; every other line that is not blank
// must hold as many fields as the first data line, one or two, separated by
// a comma, a semicolon or blanks.  Two fields a line (or content that
// specprep's detection takes for time,value text) are time,value text,
// read as specprep reads its csv format (input/formats/csv.cpp): the header
// row's value heading may name the unit ("time,acc (g)"), and the times
// must lie on an even grid, of step `given_dt` when set, else of the step
// the first and last times give (within 0.1 % of the step plus half a unit
// of the last decimal place the times are written to).  One value a line
// takes no unit from its header row.  `unit_if_unstated`, the units the
// values are in when the header does not say, refuses a value they would
// make infinite in cm/s^2, with its line.  A step must have a finite rate.
result read(std::string_view content, std::optional<double> given_dt,
            units unit_if_unstated = units::unknown);

}  // namespace vprep::plain

#endif
