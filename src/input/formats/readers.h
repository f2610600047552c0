// One reader per format: a cheap look at the content for detection, and the
// full parse.  Internal to the vela_prep library.
#ifndef VELA_PREP_READERS_H
#define VELA_PREP_READERS_H

#include <cstdint>

#include "input/formats/text.h"

namespace vprep::detail {

// For each row of list.h: looks_like_<id>, a cheap look at the content for
// detect(), and read_<id>, the full parse.
#define VPREP_READER_lines(id)        \
    bool looks_like_##id(const lines& ln); \
    parsed read_##id(const lines& ln);
#define VPREP_READER_bytes(id)                \
    bool looks_like_##id(std::string_view head); \
    parsed read_##id(std::string_view bytes);
#define VPREP_READER(id, name, title, described, tried, reads) VPREP_READER_##reads(id)
VPREP_FORMATS(VPREP_READER)
#undef VPREP_READER
#undef VPREP_READER_lines
#undef VPREP_READER_bytes

// PEER's AT2, VT2 and DT2 share one layout (at2.cpp): the kind of time
// series line 3 must name, and the format the record is read as.
bool looks_like_peer(const lines& ln, quantity q);
parsed read_peer(const lines& ln, format f, quantity q);

// The head of `text` that detect() looks at: its first `head_bytes`, cut
// back to the last whole line when the content goes on beyond.
constexpr std::size_t head_bytes = std::size_t{1} << 16;
std::string_view head_of(std::string_view text);

// A little-endian or big-endian integer or float of a binary header.
struct binary_view {
    std::string_view bytes;
    bool swap = false;  // the file's byte order is not this machine's
    std::uint32_t u32(std::size_t at) const;
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const;
};

// ---- Plain text ---------------------------------------------------------
// Time,value rows are the csv format here, and also what the vela command
// reads as plain text beside one value a line (input/plain.h).  Both read
// them with the functions below, defined in csv.cpp, so that a file means
// the same to specprep and to vela and is refused with the same words.

// The fields of a line: split at commas when it has one, else at
// semicolons, else at blanks, each trimmed.  Only the first three are kept;
// `count` says how many there are.
struct plain_fields {
    std::string_view at[3];
    std::size_t count = 0;
    bool empty_field = false;  // ",," or a trailing separator
};
plain_fields split_fields(std::string_view line);

// Whether the first line that is not blank (trimmed) is a header row: one
// that cannot begin a number ("time,acc (g)", "\"t\";\"a\"", "# time value").
// One that can ("12abc,1") is data, and wrong.
bool starts_header(std::string_view line);

// The unit a header row's value heading names: the second field, or with
// blanks between the headings all after the first word; in it the last
// "(...)" or "[...]", else its last word ("acc (g)", "a [m/s^2]", "accel g").
units header_units(std::string_view line);

// Reads a field strictly: one whole decimal number with an e or E exponent
// at most (read_number, less the D exponent of the Fortran formats).  On
// failure, the message naming the field; `text_kind` says what kind of text
// has no D exponents ("time,value text").
std::optional<std::string> plain_number(std::string_view field, const char* text_kind, double& value);

// beyond_cm_s2 for a value that is not a sample yet: the sample, and its
// copy of the text, are made only for the message.
inline std::optional<failure> beyond_cm_s2(std::string_view field, double value, units u, long line) {
    if (std::fabs(value) <= 1e300) return std::nullopt;  // no unit's scale takes it past the largest double
    const auto scale = scale_to_cm_s2(u);
    if (!scale || std::isfinite(value * *scale)) return std::nullopt;
    return beyond_cm_s2(sample{value, pack_text(field)}, u, line);
}

// What is wrong with a time step, if anything: not above 0 and finite, or
// too small for a finite rate 1 / dt (usable_step).
std::optional<std::string> step_problem(double dt);

struct time_value_options {
    // A step to hold the times to, instead of the one the first and last
    // times give; `given_by` ends the message of a time off its grid
    // ("given on the command line").
    std::optional<double> dt;
    const char* given_by = "given";
    // The units the values are in when the header row does not say: only
    // for refusing a value that would become infinite in cm/s^2.
    units unit_if_unstated = units::unknown;
    bool keep_text = false;  // fill time_value_rows::samples, not values
};

struct time_value_rows {
    double dt = 0.0;
    units unit = units::unknown;  // as the header row names it
    std::vector<double> values;
    std::vector<sample> samples;  // with keep_text: each value and its text as written (pack_text)
};

// Reads time,value rows: an optional header row, then rows of two fields
// (blank lines skipped), whose times lie on an even grid within 0.1 % of
// the step plus half a unit of the last decimal place the times are written
// to.  The step must have a finite rate.
std::optional<failure> read_time_value(const lines& ln, const time_value_options& opt, time_value_rows& out);

inline parsed fail(problem kind, long line, std::string what) {
    parsed p;
    p.error = {kind, line, std::move(what)};
    return p;
}
inline parsed fail(const failure& f) {
    parsed p;
    p.error = f;
    return p;
}

}  // namespace vprep::detail

#endif
