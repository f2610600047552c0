#include "input/plain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "engine/threads.h"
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

// The lines of content in order, each without its "\n" and "\r" (the
// lines detail::split_lines gives), without holding them all.
class line_walk {
public:
    explicit line_walk(std::string_view content) : s_(content) {}
    // The next line, or false at the end.
    bool next(std::string_view& line) {
        if (pos_ >= s_.size()) return false;
        const char* at = s_.data() + pos_;
        const void* nl = std::memchr(at, '\n', s_.size() - pos_);
        const std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - at) : s_.size() - pos_;
        line = std::string_view(at, len);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ += nl ? len + 1 : len;
        ++number_;
        return true;
    }
    long number() const { return number_; }  // of the last line given, from 1
    std::size_t position() const { return pos_; }  // of the line after it

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    long number_ = 0;
};

// Whether a trimmed line is one field on its own: no separator and no blank
// inside it (what split_fields would cut).
bool one_field(std::string_view line) {
    for (const char c : line)
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') return false;
    return true;
}

// The value of one data line (trimmed, not blank), or what is wrong with it.
result value_of(std::string_view line, long lineno, units unit, const std::optional<double>& scale, double& v,
                const char* readable) {
    // The common line, one number alone (it holds no separator), read
    // where it lies.
    detail::quick q;
    if (detail::quick_fits(line.data(), line.size(), readable) &&
        detail::quick_number(line.data(), line.size(), q) == line.size() && !q.fortran_d &&
        !(scale && !std::isfinite(q.value * *scale))) {
        v = q.value;
        return {};
    }
    std::string_view field = line;
    if (!one_field(line)) {
        const detail::plain_fields f = detail::split_fields(line);
        if (f.empty_field) return fail(lineno, "an empty field");
        if (f.count != 1)
            return fail(lineno, detail::printf_string("%zu fields where one value a line was expected", f.count));
        field = f.at[0];
    }
    if (auto m = detail::plain_number(field, this_text, v)) return fail(lineno, std::move(*m));
    if (scale && !std::isfinite(v * *scale))
        if (auto b = detail::beyond_cm_s2(field, v, unit, lineno)) return fail(b->line, b->what);
    return {};
}

// A part of the data lines, read on its own: from byte begin to end of the
// content (whole lines), its first line numbered first_line.
struct part {
    std::size_t begin = 0, end = 0;
    long first_line = 0;
    std::size_t values = 0;  // its data lines, counted first
    std::size_t at = 0;      // where its values go
    result bad;              // its first bad line, if any
    std::exception_ptr thrown;
};

// Content below this is read by one thread: the threads cost more than
// they save.
constexpr std::size_t bytes_a_part = std::size_t{1} << 22;

// One value a line, after an optional header row whose words are not read:
// a lone heading names no column, and "acc (g)" in one file and "station
// (g)" in another would read alike.  Line by line, as they come: the values
// are all that is kept.  Past the first data line the lines are independent,
// so a long content is cut at line ends into parts that threads count and
// then read into their places; the first bad line of the first part that
// has one is the one reported, as reading in order would find it.
result read_values(std::string_view content, units unit, text& t) {
    const std::optional<double> scale = scale_to_cm_s2(unit);
    const char* const readable = content.data() + content.size();
    line_walk walk(content);
    std::size_t pos = 0;
    // Up to the first line that is not blank: a header row, or the first value.
    std::optional<double> first;
    for (std::string_view raw; walk.next(raw);) {
        const std::string_view line = detail::trim(raw);
        pos = walk.position();
        if (line.empty()) continue;
        if (detail::starts_header(line)) break;
        double v = 0.0;
        if (result bad = value_of(line, walk.number(), unit, scale, v, readable); !bad.what.empty()) return bad;
        first = v;
        break;
    }
    const std::string_view rest = content.substr(pos);
    const long lines_before = walk.number();
    const auto hw = static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t nparts = std::clamp<std::size_t>(rest.size() / bytes_a_part, 1, std::min<std::size_t>(hw, 64));
    std::vector<part> parts(nparts);
    for (std::size_t k = 0, at = 0; k < nparts; ++k) {
        std::size_t e = k + 1 == nparts ? rest.size() : std::max(at, rest.size() * (k + 1) / nparts);
        if (e < rest.size()) {
            const std::size_t nl = rest.find('\n', e);
            e = nl == std::string_view::npos ? rest.size() : nl + 1;
        }
        parts[k].begin = at;
        parts[k].end = e;
        at = e;
    }
    // Count: the lines and data lines of each part.
    std::vector<long> lines_in(nparts, 0);
    vengine::run_parts(static_cast<int64_t>(nparts), [&](int64_t k) {
        part& pt = parts[static_cast<std::size_t>(k)];
        line_walk w(rest.substr(pt.begin, pt.end - pt.begin));
        for (std::string_view raw; w.next(raw);)
            if (!detail::trim(raw).empty()) ++pt.values;
        lines_in[static_cast<std::size_t>(k)] = w.number();
    });
    std::size_t total = first ? 1 : 0;
    long line = lines_before;
    for (std::size_t k = 0; k < nparts; ++k) {
        parts[k].at = total;
        parts[k].first_line = line + 1;
        total += parts[k].values;
        line += lines_in[k];
    }
    t.values.resize(total);
    if (first) t.values[0] = *first;
    // Read: each part into its place.  A message that finds no memory is
    // thrown on from this thread, as reading in order would throw it.
    vengine::run_parts(static_cast<int64_t>(nparts), [&](int64_t k) {
        part& pt = parts[static_cast<std::size_t>(k)];
        try {
            line_walk w(rest.substr(pt.begin, pt.end - pt.begin));
            double* out = t.values.data() + pt.at;
            for (std::string_view raw; w.next(raw);) {
                const std::string_view l = detail::trim(raw);
                if (l.empty()) continue;
                if (result bad = value_of(l, pt.first_line + w.number() - 1, unit, scale, *out++, readable);
                    !bad.what.empty()) {
                    pt.bad = std::move(bad);
                    return;
                }
            }
        } catch (...) {
            pt.thrown = std::current_exception();
        }
    });
    for (part& pt : parts) {
        if (pt.thrown) std::rethrow_exception(pt.thrown);
        if (!pt.bad.what.empty()) return std::move(pt.bad);
    }
    return {};
}

// Whether detection takes the content for time,value text: looks_like_csv
// on its first lines, enough of them for every row it looks at.
bool looks_like_csv_head(std::string_view content) {
    constexpr std::size_t rows_seen = 12;  // looks_like_csv's rows and a header row, and more
    std::size_t rows = 0;
    line_walk walk(content);
    for (std::string_view line; rows < rows_seen && walk.next(line);)
        if (!detail::trim(line).empty()) ++rows;
    const detail::lines head = detail::split_lines(content.substr(0, walk.position()));
    return detail::looks_like_csv(head);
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
    text t;
    // What specprep takes for time,value text is that to vela too, even
    // when its first row is the damaged one: the message is then about that
    // row, not about a one-value file with pairs in it.
    t.columns = (first && detail::split_fields(*first).count == 2) || looks_like_csv_head(content) ? 2 : 1;
    if (t.columns == 2) {
        const detail::lines ln = detail::split_lines(content);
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
        if (result bad = read_values(content, unit_if_unstated, t); !bad.what.empty()) return bad;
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
