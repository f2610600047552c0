// Two-column text: "time,value" rows (comma, semicolon or blanks between
// them), with an optional header row such as "time,acc (g)" whose second
// column may name the unit.  The time step is the mean step from the first
// and last times, or one the caller gives; every time must sit on that even
// grid.  Numbers are as C and spreadsheets write them, without the D
// exponent of Fortran formats.
//
// The rules here are also those of the vela command's plain text
// (input/plain.cpp), which reads its time,value files with
// read_time_value and its one-value-a-line files with the same fields,
// header rule and numbers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

// How many rows detection looks at.
constexpr std::size_t probe_rows = 10;
// Relative part of the grid tolerance: 0.1 % of the step.
constexpr double relative_tolerance = 1e-3;
// How much of a bad field a message shows: the line number says where to
// look, and a field of free text can be any length.
constexpr std::size_t shown_chars = 40;

constexpr const char* this_text = "time,value text";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The separator of a line: a comma when it has one, else a semicolon when
// it has one; '\0' for blanks.
char separator(std::string_view line) {
    char sep = '\0';
    for (const char c : line) {
        if (c == ',') return c;
        if (c == ';') sep = c;
    }
    return sep;
}

std::string quoted(std::string_view s) {
    std::string q = "'";
    q.append(s.substr(0, shown_chars));
    if (s.size() > shown_chars) q += "...";
    return q + "'";
}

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

// A field detection counts as a number: D exponents included, so that the
// reader, not detection, refuses them and names the line.
bool is_number(std::string_view s) { return read_number(s).status == number_status::ok; }

}  // namespace

plain_fields split_fields(std::string_view line) {
    plain_fields f;
    auto add = [&f](std::string_view s) {
        if (s.empty()) f.empty_field = true;
        if (f.count < std::size(f.at)) f.at[f.count] = s;
        ++f.count;
    };
    if (const char sep = separator(line); sep != '\0') {
        for (std::size_t start = 0;;) {
            const std::size_t at = line.find(sep, start);
            add(trim(line.substr(start, at == std::string_view::npos ? at : at - start)));
            if (at == std::string_view::npos) break;
            start = at + 1;
        }
        return f;
    }
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) add(line.substr(start, i - start));
    }
    return f;
}

bool starts_header(std::string_view line) {
    const char c = line.empty() ? '\0' : line.front();
    if (is_digit(c) || c == '+' || c == '-' || c == '.') return false;
    // A word strtod reads as a number (nan, inf, infinity in any case, and
    // nan(chars)) is a sample, and a wrong one, never a heading: taken for a
    // header it would drop a sample and shift every time by one step.
    std::size_t n = 0;
    while (n < line.size() && std::isalpha(static_cast<unsigned char>(line[n])) != 0) ++n;
    std::string word(line.substr(0, n));
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool ends = n == line.size() || is_blank(line[n]) || line[n] == ',' || line[n] == ';' || line[n] == '(';
    return !(ends && (word == "nan" || word == "inf" || word == "infinity"));
}

units header_units(std::string_view line) {
    line = trim(line);
    std::string_view heading;
    if (const char sep = separator(line); sep != '\0') {
        const std::size_t first = line.find(sep);
        heading = line.substr(first + 1);
        heading = heading.substr(0, heading.find(sep));
    } else {
        std::size_t i = 0;
        while (i < line.size() && !is_blank(line[i])) ++i;
        heading = line.substr(i);
    }
    return heading_units(trim(heading));
}

std::optional<std::string> plain_number(std::string_view field, const char* text_kind, double& value) {
    const number n = read_number(field);
    // Text of this kind comes from spreadsheets and C programs, whose numbers
    // never have a D exponent: one here is damage, or a file of another
    // kind, not a value to take.
    if (n.fortran_d) return quoted(field) + " has a Fortran D exponent, which " + text_kind + " does not use";
    if (n.status == number_status::out_of_range) return quoted(field) + " is out of the range of a double";
    if (n.status != number_status::ok) return quoted(field) + " is not a number";
    value = n.value;
    return std::nullopt;
}

std::optional<std::string> step_problem(double dt) {
    if (!(dt > 0.0 && std::isfinite(dt)))
        return printf_string("a time step of %s s is not a finite step above 0", short_number(dt).c_str());
    if (!usable_step(dt))
        return printf_string("a time step of %s s is too small: its rate is beyond the range of a double",
                             short_number(dt).c_str());
    return std::nullopt;
}

// Most of the first rows must be time,value pairs.  A damaged one among
// them still makes the file time,value text, so that the reader can name
// its line; a file of other text with a pair here and there does not pass.
bool looks_like_csv(const lines& ln) {
    std::size_t rows = 0;
    std::size_t pairs = 0;
    bool first = true;
    for (std::size_t i = 0; i < ln.size() && rows < probe_rows; ++i) {
        const std::string_view line = trim(ln.at[i]);
        if (line.empty()) continue;
        if (first && starts_header(line)) {
            first = false;
            continue;
        }
        first = false;
        const plain_fields f = split_fields(line);
        ++rows;
        pairs += f.count == 2 && is_number(f.at[0]) && is_number(f.at[1]);
    }
    return pairs > rows - pairs;
}

std::optional<failure> read_time_value(const lines& ln, const time_value_options& opt, time_value_rows& out) {
    // A row a line at most: the lists are made once at that size.  The
    // line of a row is wanted only for a message, and found then
    // (line_of_row).
    std::vector<double> times;
    times.reserve(ln.size());
    if (opt.keep_text)
        out.samples.reserve(ln.size());
    else
        out.values.reserve(ln.size());
    auto keep = [&](double v, std::string_view text) {
        if (opt.keep_text)
            out.samples.push_back({v, pack_text(text)});
        else
            out.values.push_back(v);
    };
    auto line_of_row = [&ln](std::size_t row) -> long {
        std::size_t r = 0;
        bool seen = false;
        for (std::size_t k = 0; k < ln.size(); ++k) {
            const std::string_view line = trim(ln.at[k]);
            if (line.empty()) continue;
            if (!seen) {
                seen = true;
                if (starts_header(line)) continue;
            }
            if (r++ == row) return static_cast<long>(k) + 1;
        }
        return 0;
    };
    int finest = 1000;  // the finest last place any time is written to
    bool seen_first = false;
    for (std::size_t i = 0; i < ln.size(); ++i) {
        const long lineno = static_cast<long>(i) + 1;
        const std::string_view line = trim(ln.at[i]);
        if (line.empty()) continue;
        if (!seen_first) {
            seen_first = true;
            if (starts_header(line)) {
                out.unit = header_units(line);
                continue;
            }
        }
        // The common row, two numbers and a comma, a semicolon or blanks
        // between them, read where it lies: a row of numbers holds no other
        // separator, so split_fields would cut it at the same place.
        if (quick_fits(line.data(), line.size(), ln.end)) {
            quick qt, qv;
            std::size_t j = quick_number(line.data(), line.size(), qt);
            const std::size_t time_end = j;
            while (j < line.size() && is_blank(line[j])) ++j;
            const bool separated = j < line.size() && (line[j] == ',' || line[j] == ';');
            if (separated) ++j;
            while (j < line.size() && is_blank(line[j])) ++j;
            const std::size_t rest = line.size() - j;
            if (time_end > 0 && (separated || j > time_end) && rest > 0 &&
                quick_number(line.data() + j, rest, qv) == rest && !qt.fortran_d && !qv.fortran_d &&
                std::fabs(qv.value) <= 1e300) {
                times.push_back(qt.value);
                // last_place of the time's text
                finest = std::min(finest, (qt.exponent > -400 && qt.exponent < 400 ? qt.exponent : 0) - qt.decimals);
                keep(qv.value, line.substr(j));
                continue;
            }
        }
        const plain_fields f = split_fields(line);
        if (f.empty_field) return failure{problem::bad_value, lineno, "an empty field"};
        if (f.count != 2)
            return failure{problem::bad_value, lineno,
                           printf_string("%zu field%s where a time and a value were expected", f.count,
                                         f.count == 1 ? "" : "s")};
        double t = 0.0;
        double v = 0.0;
        if (auto m = plain_number(f.at[0], this_text, t)) return failure{problem::bad_value, lineno, "time " + *m};
        if (auto m = plain_number(f.at[1], this_text, v)) return failure{problem::bad_value, lineno, std::move(*m)};
        if (auto b = beyond_cm_s2(f.at[1], v, out.unit != units::unknown ? out.unit : opt.unit_if_unstated, lineno))
            return b;
        times.push_back(t);
        finest = std::min(finest, last_place(f.at[0]));
        keep(v, f.at[1]);
    }

    const std::size_t n = times.size();
    double dt = 0.0;
    const char* source = opt.given_by;
    // Where a bad step shows: the last row when the times give it.
    auto step_line = [&] { return opt.dt ? 0L : line_of_row(n - 1); };
    if (opt.dt) {
        if (n == 0) return failure{problem::bad_value, 0, "no samples"};
        dt = *opt.dt;
    } else {
        if (n < 2)
            return failure{problem::uneven_step, n ? line_of_row(0) : 0,
                           "at least two rows are needed to tell the time step"};
        dt = (times[n - 1] - times[0]) / static_cast<double>(n - 1);
        source = "that the first and last times give";
        if (!(dt > 0.0 && std::isfinite(dt)))
            return failure{problem::uneven_step, step_line(), "the times do not increase"};
    }
    if (auto m = step_problem(dt)) return failure{problem::uneven_step, step_line(), std::move(*m)};
    // Times are rounded to the last place they are written to, so each may
    // be off the grid by half a unit there, and a little more for steps
    // that jitter.  A step from the times puts the last one on the grid.
    const double tolerance = relative_tolerance * dt + 0.5 * std::pow(10.0, finest);
    const std::size_t checked = opt.dt ? n : n - 1;
    for (std::size_t i = 1; i < checked; ++i) {
        const double off = times[i] - (times[0] + static_cast<double>(i) * dt);
        if (!(std::fabs(off) <= tolerance))
            return failure{problem::uneven_step, line_of_row(i),
                           printf_string("time %s is %s s off the even step of %s s %s", short_number(times[i]).c_str(),
                                         short_number(std::fabs(off)).c_str(), short_number(dt).c_str(), source)};
    }
    out.dt = dt;
    return std::nullopt;
}

parsed read_csv(const lines& ln) {
    time_value_options opt;
    opt.keep_text = true;
    time_value_rows rows;
    if (auto f = read_time_value(ln, opt, rows)) return fail(*f);
    record rec;
    rec.fmt = format::csv;
    rec.dt = rows.dt;
    rec.unit = rows.unit;
    // The text is kept as written, so specprep copies each value digit for
    // digit; without a D exponent "%lf" reads it as the same number.
    rec.samples = std::move(rows.samples);
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
