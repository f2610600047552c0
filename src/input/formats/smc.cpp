// USGS SMC: 11 text lines, 48 integers (8 to a line, 10 characters each), 50
// reals (5 to a line, 15 characters each), the comment lines the integer
// header counts (each starting with '|'), then the samples in cm/s^2, 5 to a
// line in 14-character fields.  Fields fill their width, so neighbours can
// touch ("1.1365572E-02-5.7981615E-03"): the data are cut by column.
//
// Counting from 1, integer 16 is the number of comment lines, integer 17 the
// number of samples, real 2 the samples per second (counting from 0, as
// some notes do, the integers are 15 and 16).  The header marks a missing
// integer with -32768 and a missing real with 1.7e38.
#include <cmath>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

constexpr std::size_t text_lines = 11;
constexpr std::size_t int_count = 48;
constexpr std::size_t real_count = 50;
constexpr long long missing_int = -32768;
constexpr fixed_layout int_layout{8, 10, 'I', 0};
constexpr fixed_layout real_layout{5, 15, 'E', 7};
constexpr fixed_layout data_layout{5, 14, 'E', 7};

struct header {
    std::vector<long long> ints;
    std::vector<double> reals;
    std::size_t next = 0;  // index of the first line after the real header
};

std::optional<failure> read_header(const lines& ln, header& h) {
    if (ln.size() < text_lines)
        return failure{problem::truncated, static_cast<long>(ln.size()),
                       printf_string("file ends at line %zu, inside the 11 text lines of the SMC header", ln.size())};
    std::size_t at = text_lines;
    std::vector<field> fields;
    if (auto f = read_fixed(ln, at, int_count, int_layout, true, "integer header", fields)) return f;
    for (const auto& fd : fields) {
        const auto v = read_integer(fd.text);
        if (!v)
            return failure{problem::bad_header, fd.line,
                           printf_string("'%s' in the integer header is not an integer", std::string(fd.text).c_str())};
        h.ints.push_back(*v);
    }
    fields.clear();
    if (auto f = read_fixed(ln, at, real_count, real_layout, true, "real header", fields)) return f;
    for (const auto& fd : fields) {
        const number n = read_number(fd.text);
        if (n.status != number_status::ok)
            return failure{problem::bad_header, fd.line,
                           printf_string("'%s' in the real header is not a number", std::string(fd.text).c_str())};
        h.reals.push_back(n.value);
    }
    h.next = at;
    return std::nullopt;
}

}  // namespace

bool looks_like_smc(const lines& ln) {
    header h;
    return !read_header(ln, h);
}

parsed read_smc(const lines& ln) {
    header h;
    if (auto f = read_header(ln, h)) {
        // A header that does not hold numbers where SMC puts them is some
        // other file, not a broken SMC one.
        if (f->kind == problem::bad_value) f->kind = problem::unknown_format;
        return fail(*f);
    }
    const long ints_line = static_cast<long>(text_lines) + 1;
    const long long ncomments = h.ints[15];
    const long long nsamples = h.ints[16];
    const double sps = h.reals[1];
    if (nsamples == missing_int || nsamples <= 0)
        return fail(problem::bad_header, ints_line + 2, "integer 17 (the number of samples) is missing");
    if (ncomments == missing_int || ncomments < 0)
        return fail(problem::bad_header, ints_line + 1, "integer 16 (the number of comment lines) is missing");
    // Real 2 is on the first line of the real header; 1.7e38 means missing.
    if (!(sps > 0.0 && sps < 1e30))
        return fail(problem::bad_header, ints_line + 6, "real 2 (the samples per second) is missing");
    if (!usable_step(1.0 / sps))
        return fail(problem::bad_header, ints_line + 6,
                    printf_string("real 2 (the samples per second) is %s, too small to give a time step",
                                  short_number(sps).c_str()));

    std::size_t at = h.next;
    for (long long k = 0; k < ncomments; ++k, ++at) {
        if (at >= ln.size())
            return fail(problem::truncated, static_cast<long>(ln.size()),
                        printf_string("file ends after %lld of the %lld comment lines the header counts", k, ncomments));
        if (ln.at[at].empty() || ln.at[at][0] != '|')
            return fail(problem::bad_header, static_cast<long>(at) + 1,
                        printf_string("comment line %lld of the %lld the header counts does not start with '|'", k + 1,
                                      ncomments));
    }

    record rec;
    rec.fmt = format::smc;
    rec.dt = 1.0 / sps;
    rec.unit = units::cm_s2;
    const std::size_t want = static_cast<std::size_t>(nsamples);
    if (at >= ln.size())
        return fail(problem::truncated, static_cast<long>(ln.size()), "file ends after the header, before any sample");
    // Each field becomes a sample as it is cut; a bad number is reported
    // only when the layout holds to the end (its failures come first).
    rec.samples.reserve(reserve_for(want, ln));
    std::optional<failure> bad;
    if (auto f = for_fixed(ln, at, want, data_layout, false, "data", [&](const field& fd, const quick*) {
            double v;
            uint64_t t;
            if (quick_sample(fd.text, data_layout.decimals, ln.end, v, t)) return rec.samples.push_back({v, t});
            sample s;
            if (!bad)
                if (auto g = to_sample(fd, data_layout.decimals, s)) bad = std::move(g);
            rec.samples.push_back(s);
        }))
        return fail(*f);
    if (bad) return fail(*bad);
    for (; at < ln.size(); ++at)
        if (!blank(ln.at[at]))
            return fail(problem::count_mismatch, static_cast<long>(at) + 1,
                        printf_string("more values than the %zu samples the header promises", want));
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
