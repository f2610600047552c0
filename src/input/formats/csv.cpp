// Two-column text: "time,value" rows (comma, semicolon or blanks between
// them), with an optional header row such as "time,acc (g)" whose second
// column may name the unit.  The time step is the mean step from the first
// and last times; every time must sit on that even grid.  Numbers are as C
// and spreadsheets write them, without the D exponent of Fortran formats.
#include <algorithm>
#include <cmath>
#include <utility>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

// How many rows detection looks at.
constexpr std::size_t probe_rows = 10;
// Relative part of the grid tolerance: 0.1 % of the step.
constexpr double relative_tolerance = 1e-3;

std::vector<std::string_view> columns(std::string_view line) {
    const char sep = line.find(',') != std::string_view::npos   ? ','
                     : line.find(';') != std::string_view::npos ? ';'
                                                                : '\0';
    if (sep == '\0') return words(line);
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t at = line.find(sep, start);
        out.push_back(trim(line.substr(start, at == std::string_view::npos ? at : at - start)));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

bool is_number(std::string_view s) { return read_number(s).status == number_status::ok; }

// The unit a column heading names: the last "(...)" or "[...]", else its
// last word ("acc (g)", "a [m/s^2]", "accel g").
units heading_units(std::string_view h) {
    for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
        const std::size_t o = h.rfind(open);
        const std::size_t c = h.rfind(close);
        if (o != std::string_view::npos && c != std::string_view::npos && c > o)
            return units_from_text(h.substr(o + 1, c - o - 1));
    }
    const auto w = words(h);
    return w.empty() ? units::unknown : units_from_text(w.back());
}

// The power of ten of the last digit written: "31.18" -> -2, "2.5E-3" -> -4.
int last_place(std::string_view s) {
    int decimals = 0;
    int exponent = 0;
    const std::size_t e = s.find_first_of("eEdD");
    const std::string_view mantissa = s.substr(0, e);
    const std::size_t point = mantissa.find('.');
    if (point != std::string_view::npos) decimals = static_cast<int>(mantissa.size() - point - 1);
    if (e != std::string_view::npos) {
        const auto x = read_integer(s.substr(e + 1));
        if (x && *x > -400 && *x < 400) exponent = static_cast<int>(*x);
    }
    return exponent - decimals;
}

}  // namespace

// Most of the first rows must be time,value pairs.  A damaged one among
// them still makes the file time,value text, so that the reader can name
// its line; a file of other text with a pair here and there does not pass.
bool looks_like_csv(const lines& ln) {
    std::size_t rows = 0;
    std::size_t pairs = 0;
    bool first = true;
    for (std::size_t i = 0; i < ln.size() && rows < probe_rows; ++i) {
        if (blank(ln.at[i])) continue;
        const auto c = columns(ln.at[i]);
        const bool row = c.size() == 2 && is_number(c[0]) && is_number(c[1]);
        if (first && !row && !c.empty() && !is_number(c[0])) {
            first = false;  // the header row
            continue;
        }
        first = false;
        ++rows;
        pairs += row;
    }
    return pairs > rows - pairs;
}

parsed read_csv(const lines& ln) {
    record rec;
    rec.fmt = format::csv;
    std::vector<double> times;
    std::vector<long> time_lines;
    int finest = 1000;
    bool seen_first = false;
    for (std::size_t i = 0; i < ln.size(); ++i) {
        const long lineno = static_cast<long>(i) + 1;
        if (blank(ln.at[i])) continue;
        const auto c = columns(ln.at[i]);
        if (!seen_first) {
            seen_first = true;
            if (!c.empty() && !is_number(c[0])) {
                // A header row; the value column's heading may give the unit.
                const std::string_view line = trim(ln.at[i]);
                const std::size_t first_end = line.find_first_of(",; \t");
                if (first_end != std::string_view::npos) rec.unit = heading_units(line.substr(first_end + 1));
                continue;
            }
        }
        if (c.size() != 2)
            return fail(problem::bad_value, lineno,
                        printf_string("%zu column%s where a time and a value were expected", c.size(),
                                      c.size() == 1 ? "" : "s"));
        const number t = read_number(c[0]);
        if (t.status != number_status::ok)
            return fail(problem::bad_value, lineno,
                        printf_string("time '%s' is not a number", std::string(c[0]).c_str()));
        // Text of this kind comes from spreadsheets and C programs, whose
        // numbers never have a D exponent: one here is damage, or a file of
        // another kind, not a value to take.
        for (const std::string_view col : {c[0], c[1]})
            if (read_number(col).fortran_d)
                return fail(problem::bad_value, lineno,
                            printf_string("'%s' has a Fortran D exponent, which time,value text does not use",
                                          std::string(col).c_str()));
        sample s;
        if (auto f = to_sample({c[1], lineno}, 0, s)) return fail(*f);
        if (auto f = beyond_cm_s2(s, rec.unit, lineno)) return fail(*f);
        times.push_back(t.value);
        time_lines.push_back(lineno);
        finest = std::min(finest, last_place(c[0]));
        rec.samples.push_back(std::move(s));
    }
    const std::size_t n = times.size();
    if (n < 2)
        return fail(problem::uneven_step, n ? time_lines[0] : 0,
                    "at least two rows are needed to tell the time step");
    const double dt = (times[n - 1] - times[0]) / static_cast<double>(n - 1);
    if (!(dt > 0.0 && std::isfinite(dt)))
        return fail(problem::uneven_step, time_lines[n - 1], "the times do not increase");
    if (!usable_step(dt))
        return fail(problem::uneven_step, time_lines[n - 1],
                    printf_string("a time step of %s s is too small: its rate is beyond the range of a double",
                                  short_number(dt).c_str()));
    // Times are rounded to the last place they are written to, so each may
    // be off the grid by half a unit there, and a little more for steps
    // that jitter.
    const double tolerance = relative_tolerance * dt + 0.5 * std::pow(10.0, finest);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double off = times[i] - (times[0] + static_cast<double>(i) * dt);
        if (std::fabs(off) > tolerance)
            return fail(problem::uneven_step, time_lines[i],
                        printf_string("time %s is %s s off the even step of %s s that the first and last times give",
                                      short_number(times[i]).c_str(), short_number(std::fabs(off)).c_str(),
                                      short_number(dt).c_str()));
    }
    rec.dt = dt;
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
