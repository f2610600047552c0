#include "input/plain.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vprep::plain {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
// A first line that cannot begin a number is a header row ("time,acc (g)",
// "\"t\";\"a\"", "# time value"); one that can ("12abc") is data, and wrong.
bool starts_header(char c) { return !(is_digit(c) || c == '+' || c == '-' || c == '.'); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The fields of a line: split at commas when it has one, else at
// semicolons, else at blanks.  Only the first three are kept; `count` says
// how many there are.
struct fields {
    std::string_view at[3];
    int count = 0;
    bool empty_field = false;  // ",," or a trailing separator
};

fields split(std::string_view line) {
    fields f;
    auto add = [&f](std::string_view s) {
        if (s.empty()) f.empty_field = true;
        if (f.count < 3) f.at[f.count] = s;
        ++f.count;
    };
    // One pass over the (short) line rather than a search per separator.
    char sep = '\0';
    for (const char c : line) {
        if (c == ',') {
            sep = c;
            break;
        }
        if (c == ';') sep = c;
    }
    if (sep != '\0') {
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

// The power of ten of the last digit a number is written to: "0.02" -> -2,
// "2.5e-3" -> -4.  Times rounded there may be half a unit off the grid.
int last_place(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    int exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = s.substr(e + 1);
        if (!x.empty() && x.front() == '+') x.remove_prefix(1);
        if (std::from_chars(x.data(), x.data() + x.size(), exponent).ec != std::errc()) exponent = 0;
    }
    return exponent - decimals;
}

std::string g15(double v) { return short_number(v); }

std::string count_text(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string quoted(std::string_view s) {
    // Long garbage is cut: the line number says where to look.
    constexpr std::size_t shown = 40;
    std::string q = "'";
    q.append(s.substr(0, shown));
    if (s.size() > shown) q += "...";
    return q + "'";
}

std::string number_problem(std::string_view s, number_status st) {
    return quoted(s) + (st == number_status::out_of_range ? " is out of the range of a double" : " is not a number");
}

result fail(long line, std::string what) {
    result r;
    r.line = line;
    r.what = std::move(what);
    return r;
}

// Visits the lines of `content` (without "\n" or "\r\n") with their
// 1-based numbers until visit returns false.
template <class Visit>
void for_each_line(std::string_view content, Visit&& visit) {
    long lineno = 0;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t nl = content.find('\n', pos);
        std::string_view line = content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!visit(++lineno, line)) return;
        if (nl == std::string_view::npos) return;
        pos = nl + 1;
    }
}

}  // namespace

number_status read_number(std::string_view s, double& value) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return number_status::not_a_number;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return number_status::not_a_number;
    }
    if (i != s.size()) return number_status::not_a_number;
    // The grammar is checked above; from_chars rounds correctly, like
    // strtod, but takes no leading '+'.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, s.data() + s.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return number_status::out_of_range;
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? number_status::ok : number_status::not_a_number;
}

bool looks_plain(std::string_view content) {
    bool plain = false;
    bool first = true;
    for_each_line(content, [&](long, std::string_view line) {
        line = trim(line);
        if (line.empty()) return true;
        if (first && starts_header(line.front())) {
            first = false;
            return true;
        }
        const fields f = split(line);
        double v = 0.0;
        plain = !f.empty_field && (f.count == 1 || f.count == 2);
        for (int k = 0; plain && k < f.count; ++k) plain = read_number(f.at[k], v) == number_status::ok;
        return false;
    });
    return plain;
}

result read(std::string_view content, std::optional<double> given_dt) {
    text t;
    t.columns = 0;
    std::vector<double> times;
    std::vector<long> time_lines;
    int finest = 1000;  // the finest last place any time is written to
    bool first = true;
    result bad;
    for_each_line(content, [&](long lineno, std::string_view line) {
        line = trim(line);
        if (line.empty()) return true;
        if (first && starts_header(line.front())) {
            first = false;
            const fields h = split(line);
            if (h.count == 2) {
                // "acc (g)", "a [m/s^2]", "accel g": the unit in brackets,
                // else the last word.
                std::string_view head = h.at[1];
                const std::size_t open = head.find_last_of("([");
                if (open != std::string_view::npos) {
                    head = head.substr(open + 1);
                    head = head.substr(0, head.find_first_of(")]"));
                } else if (const std::size_t sp = head.find_last_of(" \t"); sp != std::string_view::npos) {
                    head = head.substr(sp + 1);
                }
                t.unit = units_from_text(head);
            }
            return true;
        }
        first = false;
        const fields f = split(line);
        if (t.columns == 0) t.columns = f.count == 2 ? 2 : 1;
        if (f.empty_field) {
            bad = fail(lineno, "an empty field");
            return false;
        }
        if (f.count != t.columns) {
            bad = fail(lineno,
                       count_text(f.count, "field") + (t.columns == 1 ? " where one value a line was expected"
                                                                      : " where a time and a value were expected"));
            return false;
        }
        double v = 0.0;
        const std::string_view value_text = f.at[t.columns - 1];
        if (const auto st = read_number(value_text, v); st != number_status::ok) {
            bad = fail(lineno, number_problem(value_text, st));
            return false;
        }
        if (t.columns == 2) {
            double time = 0.0;
            if (const auto st = read_number(f.at[0], time); st != number_status::ok) {
                bad = fail(lineno, "time " + number_problem(f.at[0], st));
                return false;
            }
            times.push_back(time);
            time_lines.push_back(lineno);
            if (const int p = last_place(f.at[0]); p < finest) finest = p;
        }
        t.values.push_back(v);
        return true;
    });
    if (!bad.what.empty()) return bad;
    if (t.values.empty()) return fail(0, "no samples");
    if (t.values.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(0, "more than " + std::to_string(INT32_MAX) + " samples");
    if (t.columns == 1) {
        t.dt = given_dt.value_or(0.0);
        result r;
        r.rec = std::move(t);
        return r;
    }

    const std::size_t n = times.size();
    double dt = 0.0;
    std::string source = "given on the command line";
    if (given_dt) {
        dt = *given_dt;
    } else {
        if (n < 2) return fail(time_lines[0], "at least two rows are needed to tell the time step");
        dt = (times[n - 1] - times[0]) / static_cast<double>(n - 1);
        source = "that the first and last times give";
        if (!(dt > 0.0 && std::isfinite(dt))) return fail(time_lines[n - 1], "the times do not increase");
    }
    const double tolerance = 1e-3 * dt + 0.5 * std::pow(10.0, finest);
    for (std::size_t i = 1; i < n; ++i) {
        const double off = times[i] - (times[0] + static_cast<double>(i) * dt);
        if (!(std::fabs(off) <= tolerance))
            return fail(time_lines[i], "time " + g15(times[i]) + " is " + g15(std::fabs(off)) +
                                           " s off the even step of " + g15(dt) + " s " + source);
    }
    t.dt = dt;
    result r;
    r.rec = std::move(t);
    return r;
}

}  // namespace vprep::plain
