// ESM / ITACA ASCII (the Engineering Strong-Motion database): a header of
// "KEY: value" lines, then one value a line.
//
//   EVENT_NAME: GREECE                       (line 1)
//   NETWORK: HI
//   STATION_CODE: ARS1
//   SAMPLING_INTERVAL_S: 0.005000
//   NDATA: 19128
//   STREAM: HNE
//   UNITS: cm/s^2
//   PGA_CM/S^2: 0.300022
//   TIME_PGA_S: 20.670000
//   LOW_CUT_FREQUENCY_HZ: 0.100
//   HIGH_CUT_FREQUENCY_HZ: 30.000
//   DATA_TYPE: ACCELERATION
//   USER5:                                   (the last header line)
//
// The header's peak and its time must be the samples' own: a file whose
// values were cut, shifted or scaled after the header was written is
// refused.
#include <algorithm>
#include <cmath>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

// "KEY: value" with a key of capitals, digits and the marks ESM uses
// ("PGA_CM/S^2", "LATE/NORMAL_TRIGGERED", "VS30_M/S").
bool header_line(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = line[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '^' || c == '.' ||
              c == '-'))
            return false;
    }
    key = line.substr(0, colon);
    value = trim(line.substr(colon + 1));
    return true;
}

struct entry {
    std::string_view value;
    long line = 0;  // 0: the header has no such key
};

struct header {
    entry dt, ndata, units, station, network, location, stream, pga, t_pga, low_cut, high_cut, data_type, first;
    std::size_t lines = 0;
};

void take(header& h, std::string_view key, std::string_view value, long line) {
    struct named {
        const char* key;
        entry header::*at;
    };
    static constexpr named keys[] = {
        {"SAMPLING_INTERVAL_S", &header::dt},
        {"NDATA", &header::ndata},
        {"UNITS", &header::units},
        {"STATION_CODE", &header::station},
        {"NETWORK", &header::network},
        {"LOCATION", &header::location},
        {"STREAM", &header::stream},
        {"PGA_CM/S^2", &header::pga},
        {"TIME_PGA_S", &header::t_pga},
        {"LOW_CUT_FREQUENCY_HZ", &header::low_cut},
        {"HIGH_CUT_FREQUENCY_HZ", &header::high_cut},
        {"DATA_TYPE", &header::data_type},
        {"DATE_TIME_FIRST_SAMPLE_YYYYMMDD_HHMMSS", &header::first},
    };
    for (const auto& k : keys)
        if (key == k.key && (h.*k.at).line == 0) h.*k.at = {value, line};
}

header read_header(const lines& ln) {
    header h;
    std::string_view key, value;
    while (h.lines < ln.size() && header_line(ln.at[h.lines], key, value)) {
        take(h, key, value, static_cast<long>(h.lines) + 1);
        ++h.lines;
    }
    return h;
}

// A corner as the header gives it; blank (no filter) is none.
std::optional<failure> corner(const entry& e, const char* key, std::optional<double>& out) {
    if (e.line == 0 || e.value.empty()) return std::nullopt;
    double v = 0.0;
    if (to_value(e.value, e.line, v) || !(v > 0.0 && std::isfinite(v)))
        return failure{problem::bad_header, e.line,
                       printf_string("%s '%s' is not a frequency above 0", key, std::string(e.value).c_str())};
    out = v;
    return std::nullopt;
}

}  // namespace

bool looks_like_esm(const lines& ln) {
    if (ln.at.empty() || !istarts_with(ln.at[0], "EVENT_NAME:")) return false;
    const header h = read_header(ln);
    return h.dt.line != 0 && h.ndata.line != 0;
}

parsed read_esm(const lines& ln) {
    if (ln.at.empty() || !istarts_with(ln.at[0], "EVENT_NAME:"))
        return fail(problem::unknown_format, 1, "not 'EVENT_NAME: ...', so this is not an ESM ASCII file");
    const header h = read_header(ln);
    if (h.lines == ln.size())
        return fail(problem::truncated, static_cast<long>(ln.size()), "the file ends inside the ESM header");
    const long first_data = static_cast<long>(h.lines) + 1;
    for (const auto& [e, key] : {std::pair{&h.dt, "SAMPLING_INTERVAL_S"}, std::pair{&h.ndata, "NDATA"}})
        if (e->line == 0)
            return fail(problem::bad_header, first_data, printf_string("the header has no %s line", key));

    record rec;
    rec.fmt = format::esm;
    double dt = 0.0;
    if (to_value(h.dt.value, h.dt.line, dt) || !usable_step(dt))
        return fail(problem::bad_header, h.dt.line,
                    printf_string("SAMPLING_INTERVAL_S '%s' is not a usable time step",
                                  std::string(h.dt.value).c_str()));
    rec.dt = dt;
    const auto n = read_integer(h.ndata.value);
    if (!n || *n <= 0)
        return fail(problem::bad_header, h.ndata.line,
                    printf_string("NDATA '%s' is not a count above 0", std::string(h.ndata.value).c_str()));
    if (h.data_type.line != 0 && !h.data_type.value.empty() && ifind(h.data_type.value, "ACC") != 0)
        return fail(problem::bad_header, h.data_type.line,
                    printf_string("DATA_TYPE is %s: only acceleration files are records to read",
                                  std::string(h.data_type.value).c_str()));
    if (h.units.line != 0) {
        rec.unit = units_from_text(h.units.value);
        if (rec.unit == units::unknown && !h.units.value.empty())
            return fail(problem::bad_header, h.units.line,
                        printf_string("UNITS '%s' is not a unit of acceleration", std::string(h.units.value).c_str()));
    }
    rec.station = std::string(h.station.value);
    rec.network = std::string(h.network.value);
    rec.location = std::string(h.location.value);
    rec.component = std::string(h.stream.value);
    rec.start = std::string(h.first.value);
    if (auto f = corner(h.low_cut, "LOW_CUT_FREQUENCY_HZ", rec.highpass_hz)) return fail(*f);
    if (auto f = corner(h.high_cut, "HIGH_CUT_FREQUENCY_HZ", rec.lowpass_hz)) return fail(*f);

    const std::size_t want = static_cast<std::size_t>(*n);
    rec.samples.reserve(reserve_for(want, ln));
    double place = 0.0;  // the coarsest last place the samples are written to
    std::size_t fewest = std::size_t(-1);  // the fewest decimals of the samples read quickly
    for (std::size_t i = h.lines; i < ln.size(); ++i) {
        const long lineno = static_cast<long>(i) + 1;
        const std::string_view t = trim(ln.at[i]);
        if (t.empty()) {
            // Blank lines at the very end are the end of the file.
            bool rest_blank = true;
            for (std::size_t k = i; k < ln.size() && rest_blank; ++k) rest_blank = blank(ln.at[k]);
            if (rest_blank) break;
            return fail(problem::bad_value, lineno, "a blank line among the samples");
        }
        if (rec.samples.size() == want)
            return fail(problem::count_mismatch, lineno,
                        printf_string("more than the %zu samples NDATA promises", want));
        quick q;
        if (quick_fits(t.data(), t.size(), ln.end) && quick_number(t.data(), t.size(), q) == t.size() &&
            std::fabs(q.value) <= 1e300) {
            // The common sample; the place of the fewest decimals is the
            // coarsest (place_of).
            const auto d = static_cast<std::size_t>(q.decimals);
            fewest = d < fewest ? d : fewest;
            rec.samples.push_back({q.value, 0});
            continue;
        }
        double v = 0.0;
        if (auto f = to_value(t, lineno, v)) return fail(*f);
        sample s{v, {}};
        if (auto f = beyond_cm_s2(s, rec.unit, lineno)) return fail(*f);
        const double p = place_of(t);
        place = p > place ? p : place;
        rec.samples.push_back(std::move(s));
    }
    if (rec.samples.size() != want) return fail(early_end(ln, rec.samples.size(), want));
    if (fewest != std::size_t(-1)) place = std::max(place, place_of_decimals(fewest));

    // The peak is in cm/s^2 whatever the samples' units.
    if (h.pga.line != 0 && !h.pga.value.empty()) {
        printed_peak pk;
        if (to_value(h.pga.value, h.pga.line, pk.value))
            return fail(problem::bad_header, h.pga.line,
                        printf_string("PGA_CM/S^2 '%s' is not a number", std::string(h.pga.value).c_str()));
        const auto scale = scale_to_cm_s2(rec.unit);
        if (scale) {
            pk.value_place = place_of(h.pga.value);
            pk.sample_place = place * *scale;
            if (h.t_pga.line != 0 && !h.t_pga.value.empty()) {
                if (to_value(h.t_pga.value, h.t_pga.line, pk.time) || !(pk.time >= 0.0))
                    return fail(problem::bad_header, h.t_pga.line,
                                printf_string("TIME_PGA_S '%s' is not a time", std::string(h.t_pga.value).c_str()));
                pk.time_place = place_of(h.t_pga.value);
            }
            // The samples in cm/s^2, each scaled where it is looked at.
            const double k = *scale;
            const auto in_cm = [&rec, k](std::size_t i) { return k != 1.0 ? rec.samples[i].value * k : rec.samples[i].value; };
            if (auto why = peak_problem(rec.samples.size(), in_cm, rec.dt, pk))
                return fail(problem::bad_header, h.pga.line, *why);
        }
    }
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
