// Pieces every format reader shares: lines, numbers as written, Fortran
// fixed fields.  Internal to the vela_prep library.
#ifndef VELA_PREP_TEXT_H
#define VELA_PREP_TEXT_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/records.h"

namespace vprep::detail {

struct lines;
lines split_lines(std::string_view text);

// The lines of an input, each without its "\n" or "\r\n", found as they
// are asked for rather than listed: a list of every line would cost more
// memory than the samples of a one-value-a-line file.  The starts of a
// window of lines are held at a time, found sixteen bytes at a time from
// the last line asked for, so that reading the lines in order costs what
// cutting them once would; a line behind the window is found from the
// nearest of the marks left every `stride` lines on the way.  Not for two
// threads at once (one object per reading).
class line_list {
public:
    std::string_view operator[](std::size_t i) const {
        if (i - first_ >= held_) find(i);  // also when i < first_
        const std::size_t k = i - first_;
        const std::size_t b = starts_[k];
        std::size_t e = starts_[k + 1] - 1;  // the line end, or the input's end
        if (e > b && text_[e - 1] == '\r') --e;
        return {text_ + b, e - b};
    }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

private:
    friend lines split_lines(std::string_view text);
    static constexpr std::size_t window = 256;
    static constexpr std::size_t stride = 256;
    void find(std::size_t i) const;

    const char* text_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t count_ = 0;
    mutable std::vector<std::size_t> marks_;  // marks_[k]: where line k * stride starts
    // The window: lines first_ .. first_ + held_ - 1 start at starts_[0 ..
    // held_ - 1], and starts_[held_] is one past the last one's line end
    // (for a last line without one, one past the input's end).
    mutable std::size_t first_ = 0, held_ = 0;
    mutable std::size_t starts_[window + 1] = {};
};

struct lines {
    line_list at;                    // at[0] is line 1
    bool ends_with_newline = false;  // false also for empty input
    std::size_t bytes = 0;           // the length of the whole input
    const char* end = nullptr;       // where the input ends in memory (quick_number's loads stop there)

    std::size_t size() const { return at.size(); }
};
lines split_lines(std::string_view text);

// What trim takes away: the blanks of C's isspace, less the line feed the
// lines never hold.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n'); }
inline std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}
inline bool blank(std::string_view s) { return trim(s).empty(); }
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
// The common number a word at a time.  quick_number reads the number that
// begins at s[0] and ends at or before s[n]: an optional sign, at most seven
// digits before the point and seven after it, an optional exponent (E, e, D
// or d) of one to four digits with an optional sign, and a power of ten
// within 10^+-22 (any power for zero).  Those digits form an integer below
// 2^53 and the power is an exact double, so the one IEEE multiplication or
// division is the correctly rounded value read_number (and from_chars)
// gives.  It returns how many characters the number takes, or 0 to leave
// the text to read_number: longer digits, larger powers, and whatever is
// not a number.  It loads eight bytes at a time up to s[n + 7], so
// s + n + 8 must not pass `readable`, the end of the memory the text lies
// in; quick_fits says whether it does.
struct quick {
    double value = 0.0;
    int decimals = 0;       // digits after the point
    int exponent = 0;       // as written after the E or D
    bool fortran_d = false;
    bool has_point = false;
};
inline bool quick_fits(const char* s, std::size_t n, const char* readable) {
    return readable >= s && static_cast<std::size_t>(readable - s) >= n + 8;
}
inline std::size_t quick_number(const char* s, std::size_t n, quick& q);

// A fixed field of at most eight characters, read whole from one word: the
// field's text (`width` characters from p, eight of them readable) as trim
// and read_number take it, when it is blanks, an optional sign and digits
// with at most one point (no exponent).  Returns where the trimmed number
// begins (its offset from p), or -1 to leave the field to them.  No load
// waits on another, which keeps a line's fields apart in time.
inline int quick_field(const char* p, int width, quick& q);

// The shape Fortran's E15.7 and E14.7 write ("-1.1365572E-02", the PEER and
// USGS files' samples): a sign or none, one digit, the point, seven digits,
// E or e, a sign and two digits, read from two words without finding where
// each part ends.  Returns the length (13 or 14), or 0 to leave the text to
// quick_number; seventeen bytes from s must be readable (quick_fits(s, 9,
// readable)), and s[0 .. n) is the text.
inline std::size_t quick_e7(const char* s, std::size_t n, quick& q);

// read_integer's common case, a sign and at most eight digits, read from
// one word when the text lies in memory up to `readable`; false leaves the
// text to read_integer.
inline bool quick_integer(std::string_view s, const char* readable, long long& value);

// read_number of a text that lies in memory up to `readable` (the input's
// end): quick_number first, when its loads stay within.
inline number read_number(std::string_view s, const char* readable);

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

// The same, handing each field to take(const field&, const quick*) as it
// is found, in order, instead of collecting them: a reader turns them into
// samples on the way.  A field quick_field has read comes with its number
// (the quick), any other with none.  The fields it is given before a failure are fields the
// collecting read_fixed would have given.
template <class Take>
std::optional<failure> for_fixed(const lines& ln, std::size_t& at, std::size_t count, const fixed_layout& f,
                                 bool in_header, const char* what, Take&& take);

// for_fixed's messages, out of the way of its loop.
std::optional<failure> short_line(const lines& ln, std::size_t at, std::size_t got, std::size_t count,
                                  std::size_t on_line, const fixed_layout& f, bool in_header, const char* what);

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
// The same for a field that lies in memory up to `readable`: the common
// number read by quick_number, the rest as above.
// quick_sample is its common case alone: whether quick_number reads the
// text, and then the sample's value and text.  Readers keep the two in
// registers and store the sample whole: a sample written a field at a time
// and then copied would wait on the store of each field.
inline bool quick_sample(std::string_view t, int decimals, const char* readable, double& value, uint64_t& text) {
    quick q;
    if (!quick_fits(t.data(), t.size(), readable)) return false;
    const bool e7 = (t.size() == 13 || t.size() == 14) && quick_fits(t.data(), 9, readable) &&
                    quick_e7(t.data(), t.size(), q) == t.size();
    if (!e7 && (quick_number(t.data(), t.size(), q) != t.size() || !(decimals == 0 || q.has_point || q.value == 0.0)))
        return false;
    value = q.value;
    text = q.fortran_d ? 0 : pack_text(t);
    return true;
}

// A sample that --cm would turn into an infinity: near the largest double
// in g or m/s^2.  Refused when read, with its line, so that every record
// can be written in either units.
std::optional<failure> beyond_cm_s2_checked(const sample& s, units u, long line);
inline std::optional<failure> beyond_cm_s2(const sample& s, units u, long line) {
    // No unit's scale (980.665 at most) takes a value this small past the
    // largest double.
    if (std::fabs(s.value) <= 1e300) return std::nullopt;
    return beyond_cm_s2_checked(s, u, line);
}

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
// The same from the count of digits after the point (0 without a point).
double place_of_decimals(std::size_t digits);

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
// The same over n values, value(i) the i-th: a reader checks values it
// holds in another form (scaled, or not samples) without a copy of them.
template <class Value>
std::optional<std::string> peak_problem(std::size_t n, Value value, double dt, const printed_peak& p);
std::optional<std::string> peak_mismatch(const printed_peak& p, double top);
std::optional<std::string> peak_elsewhere(const printed_peak& p);

template <class Value>
std::optional<std::string> peak_problem(std::size_t n, Value value, double dt, const printed_peak& p) {
    if (n == 0) return std::nullopt;
    double top = 0.0;
    for (std::size_t i = 0; i < n; ++i) top = std::fabs(value(i)) > top ? std::fabs(value(i)) : top;
    const double value_slack = p.value_place / 2 + p.sample_place / 2 + std::fabs(p.value) * 1e-9;
    if (!(std::fabs(top - std::fabs(p.value)) <= value_slack)) return peak_mismatch(p, top);
    if (p.time < 0) return std::nullopt;
    // Any sample that reaches the printed peak may be the one it names: the
    // file rounds both.
    const double time_slack = dt / 2 + p.time_place / 2 + std::fabs(p.time) * 1e-9;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(std::fabs(value(i)) - std::fabs(p.value)) <= value_slack &&
            std::fabs(static_cast<double>(i) * dt + p.start - p.time) <= time_slack)
            return std::nullopt;
    return peak_elsewhere(p);
}

std::string printf_string(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

template <class Take>
std::optional<failure> for_fixed(const lines& ln, std::size_t& at, std::size_t count, const fixed_layout& f,
                                 bool in_header, const char* what, Take&& take) {
    const std::size_t width = static_cast<std::size_t>(f.width);
    const std::size_t per_line = static_cast<std::size_t>(f.per_line);
    std::size_t got = 0;
    bool ended = false;  // a blank field seen on the line
    // What refuses field k of a line, the value in it: a blank field before
    // it, or no room left for it.
    auto refused = [&](std::size_t k, long lineno) -> std::optional<failure> {
        if (ended)
            return failure{problem::bad_value, lineno,
                           printf_string("field %zu of the %s follows a blank one", k + 1, what)};
        if (got == count)
            return failure{problem::count_mismatch, lineno,
                           printf_string("more values than the %zu the header promises", count)};
        return std::nullopt;
    };
    auto beyond = [&](std::string_view line, long lineno) -> std::optional<failure> {
        if (per_line * width < line.size() && !blank(line.substr(per_line * width)))
            return failure{problem::bad_value, lineno,
                           printf_string("text beyond the %zu fields of %zu characters the %s has", per_line, width,
                                         what)};
        return std::nullopt;
    };
    while (got < count) {
        if (at >= ln.size()) {
            if (in_header)
                return failure{problem::truncated, static_cast<long>(ln.size()),
                               printf_string("file ends in the %s, after %zu of its %zu values", what, got, count)};
            return early_end(ln, got, count);
        }
        const std::string_view line = ln.at[at];
        const long lineno = static_cast<long>(at) + 1;
        ++at;
        // A whole line of narrow fields (GeoNet's 10F8 and 10I8), each read
        // from its word at once: none waits on another, nor on a test of the
        // one before.  Any field quick_field leaves sends the line the
        // general way, from its first field.
        constexpr std::size_t widest_line = 16;
        if (width <= 8 && per_line <= widest_line && line.size() >= per_line * width && count - got >= per_line &&
            quick_fits(line.data() + (per_line - 1) * width, 0, ln.end)) {
            // Plain arrays: a quick's initial values would be stored for
            // every field of every line first.
            double value[widest_line];
            int from[widest_line], decimals[widest_line];
            bool point[widest_line];
            bool all = true;
            for (std::size_t k = 0; k < per_line; ++k) {
                quick q;
                from[k] = quick_field(line.data() + k * width, static_cast<int>(width), q);
                value[k] = q.value;
                decimals[k] = q.decimals;
                point[k] = q.has_point;
                all &= from[k] >= 0;
            }
            if (all) {
                for (std::size_t k = 0; k < per_line; ++k) {
                    const auto b = static_cast<std::size_t>(from[k]);
                    quick q;
                    q.value = value[k];
                    q.decimals = decimals[k];
                    q.has_point = point[k];
                    take(field{std::string_view(line.data() + k * width + b, width - b), lineno}, &q);
                }
                got += per_line;
                if (auto bad = beyond(line, lineno)) return bad;
                continue;
            }
        }
        std::size_t on_line = 0;
        ended = false;
        for (std::size_t k = 0; k < per_line; ++k) {
            const std::size_t start = k * width;
            quick q;
            int at_number = -1;
            if (width <= 8 && start + width <= line.size() && quick_fits(line.data() + start, 0, ln.end))
                at_number = quick_field(line.data() + start, static_cast<int>(width), q);
            if (at_number >= 0) {
                if (auto bad = refused(k, lineno)) return bad;
                const auto b = static_cast<std::size_t>(at_number);
                take(field{line.substr(start + b, width - b), lineno}, &q);
                ++got;
                ++on_line;
                continue;
            }
            const std::string_view cell = start < line.size() ? trim(line.substr(start, width)) : std::string_view{};
            if (cell.empty()) {
                ended = true;
                continue;
            }
            if (auto bad = refused(k, lineno)) return bad;
            take(field{cell, lineno}, static_cast<const quick*>(nullptr));
            ++got;
            ++on_line;
        }
        if (auto bad = beyond(line, lineno)) return bad;
        if (on_line < per_line && got < count)
            if (auto bad = short_line(ln, at, got, count, on_line, f, in_header, what)) return bad;
    }
    return std::nullopt;
}

// ---- The quick number, inline: every text reader calls it for every value.
namespace quick_detail {

// 10^0 .. 10^22, every one an exact double.
inline constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr uint64_t ipow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Eight bytes as one little-endian word, the first byte lowest, with '0'
// taken off each byte by exclusive or (no byte borrows from the next): a
// digit becomes its value 0 .. 9, any other byte a value above 9.
inline uint64_t digit_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w ^ 0x3030303030303030;
}

// How many of the word's bytes, from the first, are digits (0 .. 8).
// Adding 118 takes a byte of 10 and more to 128 and more; a byte at 138 or
// more, whose sum carries into the next byte, has its top bit set already,
// and a carry comes only from a byte that is not a digit, so it never
// disturbs the first such byte.
inline int leading_digits(uint64_t x) {
    const uint64_t above9 = ((x + 0x7676767676767676) | x) & 0x8080808080808080;
    return std::countr_zero(above9) >> 3;
}

// The first k (0 .. 7) bytes of the word moved to its top, zeros below (two
// shifts, so that k = 0 shifts by no more than 63 at once).
inline uint64_t top(uint64_t x, int k) { return (x << (63 - 8 * k)) << 1; }

// The digits a word starts with, no more than `room` of them.
inline int digits_within(uint64_t x, std::size_t room) {
    const int k = leading_digits(x);
    return room < 8 && static_cast<std::size_t>(k) > room ? static_cast<int>(room) : k;
}

// The integer eight digit values spell, the first byte the most significant
// (zeros before a shorter number are leading zeros).
inline uint64_t eight_digits(uint64_t d) {
    d = d * 10 + (d >> 8);
    return ((d & 0x000000ff000000ff) * (100 + (uint64_t{1000000} << 32)) +
            ((d >> 16) & 0x000000ff000000ff) * (1 + (uint64_t{10000} << 32))) >>
           32;
}

// -v when `negative`, without a branch: the sign changes from sample to
// sample, and a branch would be guessed wrong half the time.
inline double negated_if(bool negative, double v) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (static_cast<uint64_t>(negative) << 63));
}

}  // namespace quick_detail

inline std::size_t quick_number(const char* s, std::size_t n, quick& q) {
    using namespace quick_detail;
    if (n == 0) return 0;
    const bool negative = s[0] == '-';
    std::size_t i = (negative || s[0] == '+') ? 1 : 0;
    const uint64_t xi = digit_word(s + i);
    const int ki = digits_within(xi, n - i);
    std::size_t j = i + static_cast<std::size_t>(ki);
    uint64_t xf = 0;
    int kf = 0;
    const bool point = j < n && s[j] == '.';
    if (point) {
        xf = digit_word(s + j + 1);
        kf = digits_within(xf, n - j - 1);
        j += 1 + static_cast<std::size_t>(kf);
    }
    // "-", ".", "inf"; eight digits on a side may be more
    if (ki + kf == 0 || ki == 8 || kf == 8) return 0;
    const uint64_t m = ki + kf <= 8 ? eight_digits(top(xi, ki) >> (8 * kf) | top(xf, kf))
                                    : eight_digits(top(xi, ki)) * ipow10[kf] + eight_digits(top(xf, kf));
    int e = 0;
    bool d = false;
    if (j < n && ((s[j] | 0x20) == 'e' || (s[j] | 0x20) == 'd')) {
        d = (s[j] | 0x20) == 'd';
        std::size_t k = j + 1;
        const bool eneg = k < n && s[k] == '-';
        k += (k < n && (s[k] == '-' || s[k] == '+')) ? 1 : 0;
        const uint64_t xe = digit_word(s + k);
        const int ke = digits_within(xe, n - k);
        if (ke == 0 || ke > 4) return 0;  // "1e", "1e+", long exponents: read_number's
        const int ev = static_cast<int>(eight_digits(top(xe, ke)));
        e = eneg ? -ev : ev;
        j = k + static_cast<std::size_t>(ke);
    }
    const int p = e - kf;
    double v = 0.0;  // zero at any power
    if (m != 0) {
        if (p < -22 || p > 22) return 0;
        const double dm = static_cast<double>(static_cast<int64_t>(m));
        v = p < 0 ? dm / pow10[-p] : dm * pow10[p];
    }
    q.value = negated_if(negative, v);
    q.decimals = kf;
    q.exponent = e;
    q.fortran_d = d;
    q.has_point = point;
    return j;
}

namespace quick_detail {

// The top bit of each byte of x that equals c (c's byte in every byte of
// cs), without carries between bytes.
inline uint64_t bytes_equal(uint64_t x, uint64_t cs) {
    const uint64_t z = x ^ cs;
    return ~(((z & 0x7f7f7f7f7f7f7f7f) + 0x7f7f7f7f7f7f7f7f) | z) & 0x8080808080808080;
}

}  // namespace quick_detail

inline int quick_field(const char* p, int width, quick& q) {
    using namespace quick_detail;
    constexpr uint64_t high = 0x8080808080808080;
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    // Right-aligned in the word, blanks before it: the blanks trim takes off.
    const int pad = 8 - width;
    if (pad > 0) x = x << (8 * pad) | (0x2020202020202020 >> (8 * (8 - pad)));
    const uint64_t space = bytes_equal(x, 0x2020202020202020);
    const uint64_t point = bytes_equal(x, 0x2e2e2e2e2e2e2e2e);
    const uint64_t y = x & 0x7f7f7f7f7f7f7f7f;
    const uint64_t digit = (y + 0x5050505050505050) & ~(y + 0x4646464646464646) & ~x & high;
    const uint64_t not_space = ~space & high;
    if (not_space == 0) return -1;
    const int first = std::countr_zero(not_space) >> 3;  // the first character that is not a space
    const uint64_t from_first = ~uint64_t{0} << (8 * first);
    const uint64_t sign = (bytes_equal(x, 0x2d2d2d2d2d2d2d2d) | bytes_equal(x, 0x2b2b2b2b2b2b2b2b)) & (uint64_t{0x80} << (8 * first));
    const uint64_t body = from_first & ~(sign | (sign >> 7) * 0xff);  // after the sign
    // Past the spaces: a sign, then digits and at most one point, nothing else.
    if ((space & from_first) != 0 || ((digit | point) & body) != (high & body) || (point & (point - 1)) != 0 ||
        (digit & body) == 0)
        return -1;
    uint64_t d = (x ^ 0x3030303030303030) & ((digit >> 7) * 0xff);  // digit values, 0 elsewhere
    int decimals = 0;
    if (point != 0) {
        // The digits before the point move up one byte over it.
        const int at = std::countr_zero(point) >> 3;
        const uint64_t before = d & ((uint64_t{1} << (8 * at)) - 1);
        d = before << 8 | (d ^ before);
        decimals = 7 - at;
    }
    const double v = static_cast<double>(static_cast<int64_t>(eight_digits(d))) / pow10[decimals];
    q.value = negated_if((bytes_equal(x, 0x2d2d2d2d2d2d2d2d) & sign) != 0, v);
    q.decimals = decimals;
    q.exponent = 0;
    q.fortran_d = false;
    q.has_point = point != 0;
    return first - pad;
}

inline std::size_t quick_e7(const char* s, std::size_t n, quick& q) {
    using namespace quick_detail;
    constexpr uint64_t high = 0x8080808080808080;
    const bool negative = s[0] == '-';
    const std::size_t i = (negative || s[0] == '+') ? 1 : 0;
    if (n < i + 13) return 0;
    uint64_t w0, w1;
    std::memcpy(&w0, s + i, sizeof w0);
    std::memcpy(&w1, s + i + 8, sizeof w1);
    if constexpr (std::endian::native == std::endian::big) {
        w0 = __builtin_bswap64(w0);
        w1 = __builtin_bswap64(w1);
    }
    auto digits = [](uint64_t x) {  // the top bit of each digit byte
        const uint64_t y = x & 0x7f7f7f7f7f7f7f7f;
        return (y + 0x5050505050505050) & ~(y + 0x4646464646464646) & ~x & high;
    };
    // w0: d . d d d d d d    w1: d E s d d (three bytes beyond)
    const uint64_t d0 = digits(w0), d1 = digits(w1);
    const auto c9 = static_cast<char>((w1 >> 8) & 0xff), c10 = static_cast<char>((w1 >> 16) & 0xff);
    if (d0 != (high & ~uint64_t{0xff00}) || ((w0 >> 8) & 0xff) != '.' || (d1 & 0x0000008080000080) != 0x0000008080000080 ||
        (c9 | 0x20) != 'e' || (c10 != '-' && c10 != '+'))
        return 0;
    const uint64_t v0 = w0 ^ 0x3030303030303030;
    // The eight mantissa digits in order: the first, the six after the
    // point, the last from the second word.
    const uint64_t mant = (v0 & 0xff) | (v0 >> 16) << 8 | ((w1 ^ 0x30) & 0xff) << 56;
    const auto m = static_cast<int64_t>(eight_digits(mant));
    const int ev = static_cast<int>(((w1 >> 24) & 0xff) - '0') * 10 + static_cast<int>(((w1 >> 32) & 0xff) - '0');
    const int e = c10 == '-' ? -ev : ev;
    const int p = e - 7;
    double v = 0.0;
    if (m != 0) {
        if (p < -22 || p > 22) return 0;
        const double dm = static_cast<double>(m);
        v = p < 0 ? dm / pow10[-p] : dm * pow10[p];
    }
    q.value = negated_if(negative, v);
    q.decimals = 7;
    q.exponent = e;
    q.fortran_d = false;
    q.has_point = true;
    return i + 13;
}

inline bool quick_integer(std::string_view s, const char* readable, long long& value) {
    using namespace quick_detail;
    if (s.empty() || !quick_fits(s.data(), s.size(), readable)) return false;
    const bool negative = s[0] == '-';
    const std::size_t i = (negative || s[0] == '+') ? 1 : 0;
    const std::size_t k = s.size() - i;
    if (k == 0 || k > 8) return false;
    const uint64_t x = digit_word(s.data() + i);
    if (static_cast<std::size_t>(digits_within(x, k)) != k) return false;
    const auto m = static_cast<long long>(eight_digits(k == 8 ? x : top(x, static_cast<int>(k))));
    value = negative ? -m : m;
    return true;
}

inline number read_number(std::string_view s, const char* readable) {
    quick q;
    if (quick_fits(s.data(), s.size(), readable) && quick_number(s.data(), s.size(), q) == s.size()) {
        number r;
        r.status = number_status::ok;
        r.value = q.value;
        r.fortran_d = q.fortran_d;
        r.has_point = q.has_point;
        return r;
    }
    return read_number(s);
}

}  // namespace vprep::detail

#endif
