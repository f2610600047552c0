// PEER NGA .AT2: four header lines, then the samples in g, several to a line.
// The velocity and displacement files beside it (.VT2 in cm/s, .DT2 in cm)
// share the layout: vt2.cpp and dt2.cpp read them with read_peer.
//
//   PEER NGA STRONG MOTION DATABASE RECORD
//   Imperial Valley-02, 5/19/1940, El Centro Array #9, 180
//   ACCELERATION TIME SERIES IN UNITS OF G
//   NPTS=   5372, DT=   .0100 SEC,
//
// Line 4 comes in three spellings over the database's releases:
// "NPTS=  5372, DT=   .0100 SEC,", "NPTS=  1646, DT= .02000 SEC" and the
// oldest "5372    0.0100    NPTS, DT".
#include <cmath>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

constexpr std::size_t header_lines = 4;

bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E' || c == 'd' ||
           c == 'D';
}

// The number text that starts at `i` after blanks and an optional '='.
std::string_view value_after(std::string_view s, std::size_t i, bool want_equals) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (want_equals) {
        if (i == s.size() || s[i] != '=') return {};
        ++i;
        while (i < s.size() && s[i] == ' ') ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && number_char(s[i])) ++i;
    return s.substr(start, i - start);
}

struct npts_dt {
    long long npts = 0;
    double dt = 0.0;
};

std::optional<npts_dt> read_npts_dt(std::string_view line) {
    const std::size_t at_npts = ifind(line, "NPTS");
    if (at_npts == std::string_view::npos) return std::nullopt;
    std::optional<long long> n;
    number dt;
    std::size_t after = at_npts + 4;
    while (after < line.size() && line[after] == ' ') ++after;
    if (after < line.size() && line[after] == '=') {
        n = read_integer(value_after(line, at_npts + 4, true));
        const std::size_t at_dt = ifind(line, "DT", at_npts + 4);
        if (at_dt == std::string_view::npos) return std::nullopt;
        dt = read_number(value_after(line, at_dt + 2, true));
    } else {
        // "5372    0.0100    NPTS, DT": the numbers come first, in that order.
        const auto w = words(line.substr(0, at_npts));
        if (w.size() < 2) return std::nullopt;
        auto strip_comma = [](std::string_view s) {
            while (!s.empty() && s.back() == ',') s.remove_suffix(1);
            return s;
        };
        n = read_integer(strip_comma(w[0]));
        dt = read_number(strip_comma(w[1]));
    }
    if (!n || dt.status != number_status::ok) return std::nullopt;
    return npts_dt{*n, dt.value};
}

// A touching pair such as "1.1365572E-02-5.7981615E-03" is two numbers: a
// sign that follows a digit or a point starts the next one (a sign after an
// exponent letter belongs to the exponent).  A Fortran exponent written
// without its letter ("1.0-100") would split too, but then the count no
// longer matches NPTS and the file is refused, not misread.  The data lines
// cut their words so as they go (read_peer).
bool starts_touching(char c, char prev) { return (c == '-' || c == '+') && ((prev >= '0' && prev <= '9') || prev == '.'); }

}  // namespace

namespace {

const char* series_word(quantity q) {
    switch (q) {
    case quantity::velocity: return "VELOCITY";
    case quantity::displacement: return "DISPLACEMENT";
    case quantity::acceleration: break;
    }
    return "ACCELERATION";
}

// Line 3 names the series: "ACCELERATION TIME SERIES IN UNITS OF G",
// "VELOCITY TIME SERIES IN UNITS OF CM/SEC", "DISPLACEMENT ... CM".
std::optional<quantity> series_of(std::string_view line3) {
    for (const quantity q : {quantity::acceleration, quantity::velocity, quantity::displacement})
        if (ifind(line3, series_word(q)) != std::string_view::npos) return q;
    return std::nullopt;
}

units peer_units(std::string_view text, quantity q) {
    if (q == quantity::acceleration) return units_from_text(text);
    std::string t;
    for (const char c : text) t.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    if (q == quantity::velocity && (t == "CM/SEC" || t == "CM/S")) return units::cm_s;
    if (q == quantity::displacement && t == "CM") return units::cm;
    return units::unknown;
}

}  // namespace

// Line 4's NPTS is the mark of the format; a file whose line 4 is damaged
// is still known by the "PEER" its first line begins with.  Velocity and
// displacement files are told by line 3, which must name their series.
bool looks_like_peer(const lines& ln, quantity q) {
    if (ln.size() < header_lines ||
        (ifind(ln.at[3], "NPTS") == std::string_view::npos && !istarts_with(ln.at[0], "PEER")))
        return false;
    const auto named = series_of(ln.at[2]);
    return q == quantity::acceleration ? named != quantity::velocity && named != quantity::displacement
                                       : named == q;
}

bool looks_like_at2(const lines& ln) { return looks_like_peer(ln, quantity::acceleration); }
parsed read_at2(const lines& ln) { return read_peer(ln, format::at2, quantity::acceleration); }

parsed read_peer(const lines& ln, format fmt, quantity q) {
    const char* const title = format_title(fmt);
    if (ln.size() < header_lines)
        return fail(problem::truncated, static_cast<long>(ln.size()),
                    printf_string("file ends at line %zu, inside the 4-line %s header", ln.size(), title));
    if (ifind(ln.at[3], "NPTS") == std::string_view::npos && !istarts_with(ln.at[0], "PEER"))
        return fail(problem::unknown_format, 4, printf_string("no NPTS on line 4, so this is not a %s file", title));
    const auto nd = read_npts_dt(ln.at[3]);
    if (!nd) return fail(problem::bad_header, 4, "cannot read the number of points and the time step from NPTS and DT");
    if (nd->npts <= 0)
        return fail(problem::bad_header, 4, printf_string("NPTS is %lld; it must be above 0", nd->npts));
    if (!(nd->dt > 0.0 && std::isfinite(nd->dt)))
        return fail(problem::bad_header, 4, "DT must be a time step above 0");
    if (!usable_step(nd->dt))
        return fail(problem::bad_header, 4,
                    printf_string("DT %s s is too small: 1 / DT is beyond the range of a double",
                                  short_number(nd->dt).c_str()));

    record rec;
    rec.fmt = fmt;
    rec.dt = nd->dt;
    rec.kind = q;

    const std::string_view kind = ln.at[2];
    const auto named = series_of(kind);
    if (q == quantity::acceleration && named && *named != q)
        return fail(problem::bad_header, 3,
                    printf_string("the record is a %s time series, not acceleration: read it as PEER %s",
                                  quantity_name(*named), *named == quantity::velocity ? "VT2" : "DT2"));
    if (q != quantity::acceleration && named != q)
        return fail(problem::bad_header, 3, printf_string("line 3 does not name a %s time series", quantity_name(q)));
    const std::size_t at_units = ifind(kind, "UNITS OF");
    if (at_units != std::string_view::npos) {
        const auto w = words(kind.substr(at_units + 8));
        if (!w.empty()) rec.unit = peer_units(w[0], q);
    }

    // Line 2 reads "event, date, station, component" (the oldest files:
    // "event date, station, component"); anything shorter, such as the
    // note on a rotated record, names neither.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = ln.at[1].find(',', start);
        parts.push_back(trim(ln.at[1].substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parts.size() >= 3) {
        rec.station = std::string(parts[parts.size() - 2]);
        rec.component = std::string(parts.back());
    }

    const std::size_t want = static_cast<std::size_t>(nd->npts);
    rec.samples.reserve(reserve_for(want, ln));
    for (std::size_t i = header_lines; i < ln.size(); ++i) {
        const long lineno = static_cast<long>(i) + 1;
        // The line's words as words() cuts them, and touching numbers apart
        // (starts_touching), one at a time.  The common number is read as
        // the word is found: quick_number ends where the word does when the
        // next character is a blank, the line's end or a sign (a number
        // ends in a digit or a point, so a sign there always touches).
        const std::string_view line = ln.at[i];
        for (std::size_t k = 0; k < line.size();) {
            while (k < line.size() && is_blank(line[k])) ++k;
            if (k == line.size()) break;
            if (rec.samples.size() == want)
                return fail(problem::count_mismatch, lineno,
                            printf_string("more than the %zu samples the header promises", want));
            const std::size_t start = k;
            const std::size_t room = line.size() - k;
            quick qn;
            std::size_t len = 0;
            if (quick_fits(line.data() + k, room, ln.end)) {
                // PEER's E15.7 first: its shape says where it ends.
                if (quick_fits(line.data() + k, 9, ln.end)) len = quick_e7(line.data() + k, room, qn);
                if (len == 0) len = quick_number(line.data() + k, room, qn);
            }
            if (len > 0 && (len == room || is_blank(line[k + len]) || line[k + len] == '-' || line[k + len] == '+') &&
                std::fabs(qn.value) <= 1e300) {
                k += len;
                // Stored whole, from registers (see quick_sample).
                rec.samples.push_back({qn.value, qn.fortran_d ? 0 : pack_text(line.substr(start, len))});
                continue;
            }
            for (++k; k < line.size() && !is_blank(line[k]) && !starts_touching(line[k], line[k - 1]); ++k) {
            }
            sample s;
            if (auto f = to_sample({line.substr(start, k - start), lineno}, 0, s)) return fail(*f);
            if (auto f = beyond_cm_s2(s, rec.unit, lineno)) return fail(*f);
            rec.samples.push_back(s);
        }
    }
    if (rec.samples.size() != want) return fail(early_end(ln, rec.samples.size(), want));
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
