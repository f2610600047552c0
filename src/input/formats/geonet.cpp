// GeoNet Strong Motion V1A (uncorrected) and V2A (corrected), New
// Zealand: the components of one recorder, one after another, each
//
//   16 text lines      line 1 "Corrected accelerogram ..." (V2A) or
//                      "Uncorrected accelerogram ..." (V1A); line 2
//                      "Site WTMC ..."; line 12 the filter's transition
//                      bands (V2A); line 13 "Component N28W ..."; lines
//                      14-16 the printed peaks: "Acceleration:  peak
//                      -9733.1 mm/s/s at  44.88 sec"
//   4 lines of 10 I8   integers 33, 34, 35 (from 0): the values of the
//                      acceleration, velocity and displacement blocks
//   6 lines of 10 F8   reals (from 0): 25 the time step, s; 21 the
//                      seconds the samples begin before the time the
//                      printed peaks count from (V2A: 5.00)
//   the blocks         10 F8 a line: acceleration (mm/s^2), and in V2A
//                      velocity (mm/s) and displacement (mm)
//
// Each component is a record, its acceleration the samples.  The printed
// peaks must be the blocks' own.
#include <cmath>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

constexpr std::size_t text_lines = 16;
constexpr std::size_t int_count = 40;
constexpr std::size_t real_count = 60;
constexpr fixed_layout int_layout{10, 8, 'I', 0};
constexpr fixed_layout real_layout{10, 8, 'F', 0};

bool starts_component(std::string_view line) {
    return istarts_with(line, "Corrected accelerogram") || istarts_with(line, "Uncorrected accelerogram");
}

// "Acceleration:  peak  -9733.1 mm/s/s at  44.88 sec": the value and the
// time, each with its text; none when the line says "unevaluated".
struct peak_line {
    std::string_view value, time;
};
std::optional<peak_line> read_peak_line(std::string_view line) {
    const auto w = words(line);
    for (std::size_t i = 0; i + 4 < w.size(); ++i)
        if (istarts_with(w[i], "peak") && w[i].size() == 4 && istarts_with(w[i + 3], "at") && w[i + 3].size() == 2)
            return peak_line{w[i + 1], w[i + 4]};
    return std::nullopt;
}

// "Band-pass filter transition bands are .10-.25 Hz and 24.50-25.50 Hz":
// the filter passes in full from .25 to 24.50 Hz.
void read_bands(std::string_view line, record& rec) {
    const std::size_t at = ifind(line, "bands are");
    if (at == std::string_view::npos) return;
    const auto w = words(line.substr(at + 9));
    if (w.size() < 4) return;
    auto edge = [](std::string_view band, bool upper) -> std::optional<double> {
        const std::size_t dash = band.find('-', 1);
        if (dash == std::string_view::npos) return std::nullopt;
        const number n = read_number(upper ? band.substr(dash + 1) : band.substr(0, dash));
        if (n.status != number_status::ok || !(n.value > 0.0)) return std::nullopt;
        return n.value;
    };
    rec.highpass_hz = edge(w[0], true);
    rec.lowpass_hz = edge(w[3], false);
}

// A block's values: the acceleration as the samples, the blocks that are
// not kept as plain numbers, only for the check of their printed peaks.
inline double value_of(const sample& s) { return s.value; }
inline double value_of(double v) { return v; }
inline void put(std::vector<sample>& out, double v) { out.push_back({v, 0}); }
inline void put(std::vector<double>& out, double v) { out.push_back(v); }

// One block of `count` values.
template <class Value>
std::optional<failure> read_block(const lines& ln, std::size_t& at, std::size_t count, const char* what,
                                  std::vector<Value>& out, double& place) {
    out.reserve(reserve_for(count, ln));
    // Each field becomes a value as it is cut; a bad number is reported
    // only when the layout holds to the end (its failures come first).  The
    // coarsest place is that of the fewest decimals.
    std::optional<failure> bad;
    std::size_t fewest = std::size_t(-1);
    place = 0.0;
    if (auto f = for_fixed(ln, at, count, real_layout, false, what, [&](const field& fd, const quick* read) {
            quick q;
            if (read) q = *read;
            if (read || (quick_fits(fd.text.data(), fd.text.size(), ln.end) &&
                         quick_number(fd.text.data(), fd.text.size(), q) == fd.text.size())) {
                const auto d = static_cast<std::size_t>(q.decimals);
                fewest = d < fewest ? d : fewest;
                return put(out, q.value);
            }
            if (bad) return;
            double v = 0.0;
            if (auto g = to_value(fd.text, fd.line, v)) {
                bad = std::move(g);
                return;
            }
            const double p = place_of(fd.text);
            place = p > place ? p : place;
            put(out, v);
        }))
        return f;
    if (bad) return bad;
    if (fewest != std::size_t(-1)) {
        const double p = place_of_decimals(fewest);
        place = p > place ? p : place;
    }
    return std::nullopt;
}

template <class Value>
std::optional<failure> check_peak(const lines& ln, std::size_t text_at, std::size_t which, const char* what,
                                  const std::vector<Value>& s, double dt, double place, double lead) {
    const long lineno = static_cast<long>(text_at + which) + 1;
    const auto pl = read_peak_line(ln.at[text_at + which]);
    if (!pl) return std::nullopt;
    printed_peak pk;
    pk.what = what;
    if (to_value(pl->value, lineno, pk.value) || to_value(pl->time, lineno, pk.time))
        return failure{problem::bad_header, lineno, printf_string("cannot read the peak %s and its time", what)};
    pk.value_place = place_of(pl->value);
    pk.sample_place = place;
    pk.time_place = place_of(pl->time);
    pk.start = -lead;
    if (auto why = peak_problem(s.size(), [&s](std::size_t i) { return value_of(s[i]); }, dt, pk))
        return failure{problem::bad_header, lineno, *why};
    return std::nullopt;
}

// One component from lines[at ...]; moves `at` past it.
std::optional<failure> read_component(const lines& ln, std::size_t& at, record& rec) {
    const std::size_t top = at;
    if (ln.size() - at < text_lines)
        return failure{problem::truncated, static_cast<long>(ln.size()),
                       printf_string("the file ends inside the %zu text lines of a component", text_lines)};
    rec.fmt = format::geonet;
    rec.unit = units::mm_s2;
    if (const auto w = words(ln.at[top + 1]); w.size() >= 2 && w[0] == "Site") rec.station = std::string(w[1]);
    if (const auto w = words(ln.at[top + 12]); w.size() >= 2 && istarts_with(w[0], "Component"))
        rec.component = std::string(w[1]);
    else
        return failure{problem::bad_header, static_cast<long>(top) + 13, "no 'Component ...' on line 13 of the component"};
    read_bands(ln.at[top + 11], rec);
    at = top + text_lines;

    std::vector<field> ints, reals;
    if (auto f = read_fixed(ln, at, int_count, int_layout, true, "integer header", ints)) return f;
    if (auto f = read_fixed(ln, at, real_count, real_layout, true, "real header", reals)) return f;
    std::size_t count[3] = {};
    for (std::size_t k = 0; k < 3; ++k) {
        const field& fd = ints[33 + k];
        const auto n = read_integer(fd.text);
        if (!n || *n < 0)
            return failure{problem::bad_header, fd.line,
                           printf_string("integer %zu, the length of a block, is '%s'", 33 + k,
                                         std::string(fd.text).c_str())};
        count[k] = static_cast<std::size_t>(*n);
    }
    if (count[0] == 0) return failure{problem::bad_header, ints[33].line, "the acceleration block is empty"};
    double dt = 0.0;
    const field& dt_field = reals[25];
    if (to_value(dt_field.text, dt_field.line, dt) || !usable_step(dt))
        return failure{problem::bad_header, dt_field.line,
                       printf_string("real 25, the time step, is '%s'", std::string(dt_field.text).c_str())};
    rec.dt = dt;
    double lead = 0.0;
    if (to_value(reals[21].text, reals[21].line, lead) || !(lead >= 0.0 && std::isfinite(lead)))
        return failure{problem::bad_header, reals[21].line,
                       printf_string("real 21, the time before the peaks' zero, is '%s'",
                                     std::string(reals[21].text).c_str())};

    static constexpr const char* block_names[] = {"acceleration", "velocity", "displacement"};
    for (std::size_t k = 0; k < 3; ++k) {
        if (count[k] == 0) continue;
        double place = 0.0;
        if (k > 0) {
            std::vector<double> values;
            if (auto f = read_block(ln, at, count[k], block_names[k], values, place)) return f;
            if (auto f = check_peak(ln, top, 13 + k, block_names[k], values, dt, place, lead)) return f;
            continue;
        }
        std::vector<sample> kept;
        if (auto f = read_block(ln, at, count[k], block_names[k], kept, place)) return f;
        if (auto f = check_peak(ln, top, 13 + k, block_names[k], kept, dt, place, lead)) return f;
        for (const auto& s : kept)
            if (auto f = beyond_cm_s2(s, rec.unit, 0)) return f;
        rec.samples = std::move(kept);
    }
    return std::nullopt;
}

}  // namespace

bool looks_like_geonet(const lines& ln) { return !ln.at.empty() && starts_component(ln.at[0]); }

parsed read_geonet(const lines& ln) {
    if (!looks_like_geonet(ln))
        return fail(problem::unknown_format, 1,
                    "not '(Un)corrected accelerogram ...', so this is not a GeoNet V1A/V2A file");
    parsed p;
    std::size_t at = 0;
    while (at < ln.size()) {
        if (blank(ln.at[at])) {
            ++at;
            continue;
        }
        if (!starts_component(ln.at[at]))
            return fail(problem::bad_value, static_cast<long>(at) + 1,
                        "after a component's data, neither another component nor the end of the file");
        record rec;
        if (auto f = read_component(ln, at, rec)) return fail(*f);
        if (!p.rec)
            p.rec = std::move(rec);
        else
            p.more.push_back(std::move(rec));
    }
    return p;
}

}  // namespace vprep::detail
