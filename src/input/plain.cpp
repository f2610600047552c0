#include "input/plain.h"

#include <cstdint>
#include <utility>

#include "input/formats/readers.h"

namespace vprep::plain {

namespace {

constexpr const char* this_text = "one-value-a-line text";

result fail(long line, std::string what) {
    result r;
    r.line = line;
    r.what = std::move(what);
    return r;
}

// The first line that is not blank and not a header row, trimmed; none when
// the content has no such line.  It decides how many fields a line holds.
std::optional<std::string_view> first_data_line(std::string_view content) {
    bool first = true;
    for (std::size_t pos = 0; pos < content.size();) {
        const std::size_t nl = content.find('\n', pos);
        const std::string_view line =
            detail::trim(content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? content.size() : nl + 1;
        if (line.empty()) continue;
        if (first && detail::starts_header(line)) {
            first = false;
            continue;
        }
        return line;
    }
    return std::nullopt;
}

// One value a line, after an optional header row whose words are not read:
// a lone heading names no column, and "acc (g)" in one file and "station
// (g)" in another would read alike.
result read_values(const detail::lines& ln, units unit, text& t) {
    bool seen_first = false;
    for (std::size_t i = 0; i < ln.size(); ++i) {
        const long lineno = static_cast<long>(i) + 1;
        const std::string_view line = detail::trim(ln.at[i]);
        if (line.empty()) continue;
        if (!seen_first) {
            seen_first = true;
            if (detail::starts_header(line)) continue;
        }
        const detail::plain_fields f = detail::split_fields(line);
        if (f.empty_field) return fail(lineno, "an empty field");
        if (f.count != 1)
            return fail(lineno, detail::printf_string("%zu fields where one value a line was expected", f.count));
        double v = 0.0;
        if (auto m = detail::plain_number(f.at[0], this_text, v)) return fail(lineno, std::move(*m));
        if (auto b = detail::beyond_cm_s2(f.at[0], v, unit, lineno)) return fail(b->line, b->what);
        t.values.push_back(v);
    }
    return {};
}

}  // namespace

number_status read_number(std::string_view s, double& value) {
    const detail::number n = detail::read_number(s);
    if (n.fortran_d) return number_status::not_a_number;
    if (n.status == number_status::ok) value = n.value;
    return n.status;
}

bool looks_plain(std::string_view content) {
    const std::optional<std::string_view> line = first_data_line(content);
    if (!line) return false;
    const detail::plain_fields f = detail::split_fields(*line);
    if (f.empty_field || (f.count != 1 && f.count != 2)) return false;
    double v = 0.0;
    for (std::size_t k = 0; k < f.count; ++k)
        if (read_number(f.at[k], v) != number_status::ok) return false;
    return true;
}

result read(std::string_view content, std::optional<double> given_dt, units unit_if_unstated) {
    const std::optional<std::string_view> first = first_data_line(content);
    const detail::lines ln = detail::split_lines(content);
    text t;
    // What specprep takes for time,value text is that to vela too, even
    // when its first row is the damaged one: the message is then about that
    // row, not about a one-value file with pairs in it.
    t.columns = (first && detail::split_fields(*first).count == 2) || detail::looks_like_csv(ln) ? 2 : 1;
    if (t.columns == 2) {
        detail::time_value_options opt;
        opt.dt = given_dt;
        opt.given_by = "given on the command line";
        opt.unit_if_unstated = unit_if_unstated;
        detail::time_value_rows rows;
        if (auto f = detail::read_time_value(ln, opt, rows)) return fail(f->line, std::move(f->what));
        t.dt = rows.dt;
        t.unit = rows.unit;
        t.values = std::move(rows.values);
    } else {
        if (result bad = read_values(ln, unit_if_unstated, t); !bad.what.empty()) return bad;
        if (given_dt) {
            if (auto m = detail::step_problem(*given_dt)) return fail(0, std::move(*m));
            t.dt = *given_dt;
        }
    }
    if (t.values.empty()) return fail(0, "no samples");
    if (t.values.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(0, "more than " + std::to_string(INT32_MAX) + " samples");
    result r;
    r.rec = std::move(t);
    return r;
}

}  // namespace vprep::plain
