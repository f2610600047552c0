// Pieces every format reader shares: lines, numbers as written, Fortran
// fixed fields.  Internal to the vela_prep library.
#ifndef VELA_PREP_TEXT_H
#define VELA_PREP_TEXT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/records.h"

namespace vprep::detail {

// The input cut into lines without their "\n" or "\r\n".
struct lines {
    std::vector<std::string_view> at;  // at[0] is line 1
    bool ends_with_newline = false;    // false also for empty input
    std::size_t bytes = 0;             // the length of the whole input

    std::size_t size() const { return at.size(); }
};
lines split_lines(std::string_view text);

std::string_view trim(std::string_view s);
bool blank(std::string_view s);
// Case-insensitive (ASCII) search and prefix test.
std::size_t ifind(std::string_view s, std::string_view what, std::size_t from = 0);
bool istarts_with(std::string_view s, std::string_view prefix);
// White-space separated words.
std::vector<std::string_view> words(std::string_view s);

enum class number_status { ok, not_a_number, out_of_range };

struct number {
    number_status status = number_status::not_a_number;
    double value = 0.0;
    bool fortran_d = false;   // exponent written with D or d
    bool has_point = false;   // a decimal point was written
};

// Reads the whole of `s` as a decimal number the way data files write one:
// optional sign, digits with an optional point (".5" and "5." included),
// optional exponent with E, e, D or d.  Everything else, including "nan",
// "inf", hexadecimal and white space, is not a number.
number read_number(std::string_view s);
// Optional sign and decimal digits only, within the range of long long.
std::optional<long long> read_integer(std::string_view s);

// One Fortran edit descriptor repeated across a line, as in "(8F10.5)" or
// "(10I8)": `per_line` fields of `width` characters each.
struct fixed_layout {
    int per_line = 0;
    int width = 0;
    char kind = 'F';    // I, F, E, D or G
    int decimals = 0;   // the d of Fw.d; 0 for I
};
std::optional<fixed_layout> parse_fortran_format(std::string_view s);
std::string layout_text(const fixed_layout& f);

struct field {
    std::string_view text;  // trimmed
    long line;
};

// Collects `count` fields laid out as `f` from lines[at ...] and moves `at`
// past the last line used.  Only the last line may hold fewer fields than
// the layout: a short line followed by more numbers, a blank field before a
// written one, or text beyond the last field is a bad line; a short line
// followed by other text, or fields left over after `count`, disagree with
// the header's count.  `in_header` makes an early end of file a truncated
// header; otherwise it is a count mismatch, or a truncation when the file
// stops in the middle of a line.
std::optional<failure> read_fixed(const lines& ln, std::size_t& at, std::size_t count, const fixed_layout& f,
                                  bool in_header, const char* what, std::vector<field>& out);

// A sample's text while a reader runs: where it lies in memory and its
// length, packed as sample::text holds it (0: none, or longer than the
// packing holds, which then prints from the value).  parse() turns every
// address into the offset in the record's source.
constexpr int text_length_bits = 17;
inline uint64_t pack_text(std::string_view t) {
    if (t.empty() || t.size() >= (std::size_t{1} << text_length_bits)) return 0;
    return static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(t.data())) << text_length_bits | t.size();
}
inline std::string_view packed_text(uint64_t text) {
    if (text == 0) return {};
    return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(text >> text_length_bits)),
            static_cast<std::size_t>(text & ((uint64_t{1} << text_length_bits) - 1))};
}

// Turns a data field into a sample (text kept unless a D exponent needs
// printing).  With `decimals` > 0 a nonzero number without a point is
// refused: Fortran would scale it by 10^-decimals, and the copy would not
// match.
std::optional<failure> to_sample(const field& fd, int decimals, sample& out);

// A sample that --cm would turn into an infinity: near the largest double
// in g or m/s^2.  Refused when read, with its line, so that every record
// can be written in either units.
std::optional<failure> beyond_cm_s2(const sample& s, units u, long line);

// Failures at end of data: what the count check reports when the input
// stops after `got` of `want` values.
failure early_end(const lines& ln, std::size_t got, std::size_t want);

// What to reserve for `promised` values: a header's count is only a claim,
// and a damaged one must not make the reader ask for memory up front that
// the file cannot fill.  No value takes less than a character, so the
// input's length bounds the count that can be true; a long file with a
// count to match still grows its vector as it reads past a million.
inline std::size_t reserve_for(std::size_t promised, const lines& ln) {
    std::size_t n = promised < ln.bytes ? promised : ln.bytes;
    return n < (1u << 20) ? n : (1u << 20);
}

// A time step the programs can work with: above 0, finite, and with a
// finite rate 1 / dt, which a subnormal step (2e-320 s) lacks.
inline bool usable_step(double dt) { return dt > 0.0 && std::isfinite(dt) && std::isfinite(1.0 / dt); }

// A number of a data line without a copy of its text (the samples of the
// newer readers print from the value): the failure names `line`.
std::optional<failure> to_value(std::string_view text, long line, double& out);

// The unit of the last decimal place a number is written to ("0.300022":
// 1e-6; no point: 1).
double place_of(std::string_view text);

// A peak a header prints, to check against the samples.
struct printed_peak {
    const char* what = "acceleration";  // for the message
    double value = 0.0;                 // compared by magnitude
    double value_place = 0.0;           // place_of the printed value
    double sample_place = 0.0;          // place_of the samples as written, 0 when exact
    double time = -1.0;                 // s from the first sample (plus start); below 0: not printed
    double time_place = 0.0;
    double start = 0.0;                 // the time of the first sample on the header's clock, s
};
// What is wrong, if anything: the largest |sample| differs from the
// printed peak by more than the two roundings, or no sample that reaches
// it lies at the printed time, within half a step and the time's rounding.
std::optional<std::string> peak_problem(const std::vector<sample>& s, double dt, const printed_peak& p);

std::string printf_string(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vprep::detail

#endif
