// COSMOS strong-motion data format, volumes 1 and 2 (uncorrected and
// corrected acceleration).  One channel reads:
//
//   text header (13 lines as a rule; line 1 names the data type)
//   " 100 Integer-header values follow on  10 lines, Format= (10I8)"
//   ... integers ...
//   " 100 Real-header values follow on  17 lines, Format= (6F13.6)"
//   ... reals ...
//   "   2 Comment line(s) follow, each starting with a "|":"
//   ... comment lines ...
//   "    8000 acceleration pts, approx   40 secs, units=cm/sec2 (04), Format=(8F10.5)"
//   ... samples ...
//   then, in a V2 file, the velocity and displacement blocks the same way,
//   and "End-of-data for Chan  1 ...".
//
// Each block line gives its own count and Fortran layout, and the layout is
// what the numbers are cut by.  The acceleration block is the first data
// block of the first channel.  The time step is real-header value 62 (the
// series' sampling interval in seconds) or, when that is unknown, 1 / value
// 34 (samples per second); the block line's "approx N secs" has to agree.
#include <cmath>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

// How far down the integer-header line may be: the text header is 13
// lines, and the format lets an agency add a few.
constexpr std::size_t max_text_lines = 60;

struct block_line {
    std::size_t count = 0;
    fixed_layout layout;
};

std::optional<fixed_layout> layout_on(std::string_view line) {
    const std::size_t at_format = ifind(line, "Format");
    if (at_format == std::string_view::npos) return std::nullopt;
    const std::size_t open = line.find('(', at_format);
    const std::size_t close = line.find(')', open == std::string_view::npos ? at_format : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    return parse_fortran_format(line.substr(open, close - open + 1));
}

std::optional<std::size_t> leading_count(std::string_view line) {
    const auto w = words(line);
    if (w.empty()) return std::nullopt;
    const auto n = read_integer(w[0]);
    if (!n || *n < 0) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

// A header block line: "<n> Integer-header values follow on <m> lines, Format= (10I8)".
std::optional<failure> header_block(const lines& ln, std::size_t at, const char* marker, const char* what,
                                    block_line& out) {
    const long lineno = static_cast<long>(at) + 1;
    if (at >= ln.size())
        return failure{problem::truncated, static_cast<long>(ln.size()),
                       printf_string("file ends before the %s", what)};
    if (ifind(ln.at[at], marker) == std::string_view::npos)
        return failure{problem::bad_header, lineno,
                       printf_string("expected the '%s' line of the %s", marker, what)};
    const auto n = leading_count(ln.at[at]);
    const auto f = layout_on(ln.at[at]);
    if (!n || !f)
        return failure{problem::bad_header, lineno,
                       printf_string("cannot read the count and the Fortran format of the %s", what)};
    out.count = *n;
    out.layout = *f;
    return std::nullopt;
}

}  // namespace

bool looks_like_cosmos(const lines& ln) {
    for (std::size_t i = 0; i < ln.size() && i < max_text_lines; ++i)
        if (ifind(ln.at[i], "Integer-header values follow") != std::string_view::npos) return true;
    return false;
}

parsed read_cosmos(const lines& ln) {
    std::size_t at = 0;
    while (at < ln.size() && at < max_text_lines &&
           ifind(ln.at[at], "Integer-header values follow") == std::string_view::npos)
        ++at;
    if (at == ln.size() || at == max_text_lines)
        return fail(problem::unknown_format, 0, "no 'Integer-header values follow' line, so this is not a COSMOS file");

    block_line ints;
    if (auto f = header_block(ln, at, "Integer-header values follow", "integer header", ints)) return fail(*f);
    ++at;
    std::vector<field> fields;
    if (auto f = read_fixed(ln, at, ints.count, ints.layout, true, "integer header", fields)) return fail(*f);
    for (const auto& fd : fields)
        if (!read_integer(fd.text))
            return fail(problem::bad_header, fd.line,
                        printf_string("'%s' in the integer header is not an integer", std::string(fd.text).c_str()));

    block_line reals;
    if (auto f = header_block(ln, at, "Real-header values follow", "real header", reals)) return fail(*f);
    const long reals_line = static_cast<long>(at) + 1;
    ++at;
    fields.clear();
    if (auto f = read_fixed(ln, at, reals.count, reals.layout, true, "real header", fields)) return fail(*f);
    std::vector<double> real;
    for (const auto& fd : fields) {
        const number n = read_number(fd.text);
        if (n.status != number_status::ok)
            return fail(problem::bad_header, fd.line,
                        printf_string("'%s' in the real header is not a number", std::string(fd.text).c_str()));
        real.push_back(n.value);
    }

    if (at >= ln.size()) return fail(problem::truncated, static_cast<long>(ln.size()), "file ends after the real header");
    if (ifind(ln.at[at], "Comment line") == std::string_view::npos)
        return fail(problem::bad_header, static_cast<long>(at) + 1, "expected the 'Comment line(s) follow' line");
    const auto ncomments = leading_count(ln.at[at]);
    if (!ncomments) return fail(problem::bad_header, static_cast<long>(at) + 1, "cannot read the number of comment lines");
    ++at;
    for (std::size_t k = 0; k < *ncomments; ++k, ++at) {
        if (at >= ln.size())
            return fail(problem::truncated, static_cast<long>(ln.size()),
                        printf_string("file ends after %zu of the %zu comment lines", k, *ncomments));
        if (ln.at[at].empty() || ln.at[at][0] != '|')
            return fail(problem::bad_header, static_cast<long>(at) + 1,
                        printf_string("comment line %zu of %zu does not start with '|'", k + 1, *ncomments));
    }

    // "    8000 acceleration pts, approx   40 secs, units=cm/sec2 (04), Format=(8F10.5)"
    if (at >= ln.size())
        return fail(problem::truncated, static_cast<long>(ln.size()), "file ends before the first data block");
    const std::string_view data_line = ln.at[at];
    const long data_lineno = static_cast<long>(at) + 1;
    const std::size_t at_pts = ifind(data_line, "pts");
    const auto npts = leading_count(data_line);
    const auto layout = layout_on(data_line);
    if (at_pts == std::string_view::npos || !npts || !layout)
        return fail(problem::bad_header, data_lineno,
                    "cannot read the number of points and the Fortran format of the data block");
    if (ifind(data_line.substr(0, at_pts), "acc") == std::string_view::npos)
        return fail(problem::bad_header, data_lineno, "the first data block is not acceleration");
    if (*npts == 0) return fail(problem::bad_header, data_lineno, "the data block holds 0 points");

    record rec;
    rec.fmt = format::cosmos;
    const std::size_t at_units = ifind(data_line, "units=");
    if (at_units != std::string_view::npos) {
        std::string_view u = data_line.substr(at_units + 6);
        u = u.substr(0, u.find_first_of("(,"));
        rec.unit = units_from_text(u);
    }

    // Values the header does not know are written as -999 (the text
    // header's last line says so); no sampling figure is ever 0 or below.
    auto real_at = [&](std::size_t one_based) {
        return one_based <= real.size() ? real[one_based - 1] : -999.0;
    };
    const double interval = real_at(62);
    const double rate = real_at(34);
    if (interval > 0.0 && std::isfinite(interval)) {
        if (!usable_step(interval))
            return fail(problem::bad_header, reals_line,
                        printf_string("the sampling interval %s s (62) is too small: its rate is beyond the range "
                                      "of a double",
                                      short_number(interval).c_str()));
        rec.dt = interval;
        if (rate > 0.0 && std::isfinite(rate) && std::fabs(rate * interval - 1.0) > 1e-6)
            return fail(problem::bad_header, reals_line,
                        printf_string("real header values disagree: sampling interval %s s (62) but %s samples per "
                                      "second (34)",
                                      short_number(interval).c_str(), short_number(rate).c_str()));
    } else if (rate > 0.0 && std::isfinite(rate)) {
        if (!usable_step(1.0 / rate))
            return fail(problem::bad_header, reals_line,
                        printf_string("%s samples per second (34) is too few to give a time step",
                                      short_number(rate).c_str()));
        rec.dt = 1.0 / rate;
    } else {
        return fail(problem::bad_header, reals_line,
                    "the real header gives neither the sampling interval (62) nor the samples per second (34)");
    }
    const std::size_t at_approx = ifind(data_line, "approx");
    if (at_approx != std::string_view::npos) {
        const auto w = words(data_line.substr(at_approx + 6));
        const number secs = w.empty() ? number{} : read_number(w[0]);
        const double length = static_cast<double>(*npts) * rec.dt;
        if (secs.status == number_status::ok && std::fabs(length - secs.value) > std::fmax(1.0, 0.05 * secs.value))
            return fail(problem::bad_header, data_lineno,
                        printf_string("%zu points %s s apart last %s s, but the data block says approx %s secs",
                                      *npts, short_number(rec.dt).c_str(), short_number(length).c_str(),
                                      short_number(secs.value).c_str()));
    }

    ++at;
    // Each field becomes a sample as it is cut; a bad number is reported
    // only when the layout holds to the end (its failures come first).
    rec.samples.reserve(reserve_for(*npts, ln));
    std::optional<failure> bad;
    if (auto f = for_fixed(ln, at, *npts, *layout, false, "data", [&](const field& fd, const quick*) {
            double v;
            uint64_t t;
            if (quick_sample(fd.text, layout->decimals, ln.end, v, t) && std::fabs(v) <= 1e300)
                return rec.samples.push_back({v, t});
            sample s;
            if (!bad) {
                if (auto g = to_sample(fd, layout->decimals, s))
                    bad = std::move(g);
                else if (auto h = beyond_cm_s2(s, rec.unit, fd.line))
                    bad = std::move(h);
            }
            rec.samples.push_back(s);
        }))
        return fail(*f);
    if (bad) return fail(*bad);
    // What follows is the next block line or the end-of-data line; a line
    // of numbers would be samples the count left out.
    while (at < ln.size() && blank(ln.at[at])) ++at;
    if (at < ln.size()) {
        const auto w = words(ln.at[at]);
        bool numbers = true;
        for (const auto t : w) numbers = numbers && read_number(t).status == number_status::ok;
        if (numbers)
            return fail(problem::count_mismatch, static_cast<long>(at) + 1,
                        printf_string("more values than the %zu points the data block promises", *npts));
    }
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
