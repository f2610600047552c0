// K-NET and KiK-net ASCII (NIED): 17 header lines of an 18-character label
// and a value, then the samples as integer counts, 8 to a line.
//
//   Station Code      MYG002              (line 6)
//   Sampling Freq(Hz) 100Hz               (line 11)
//   Dir.              N-S                 (line 13; KiK-net: the channel, 1-6)
//   Scale Factor      3920(gal)/6182761   (line 14)
//
// A count times 3920 / 6182761 is the acceleration in gal.  The counts keep
// the recorder's offset: the file's "Max. Acc." is measured after removing
// the mean, the samples are not.
#include <cmath>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

constexpr std::size_t header_lines = 17;
constexpr std::size_t per_line = 8;

struct label {
    const char* text;
    long line;  // where the format puts it, for messages
};

constexpr label station_label{"Station Code", 6};
constexpr label rate_label{"Sampling Freq(Hz)", 11};
constexpr label dir_label{"Dir.", 13};
constexpr label scale_label{"Scale Factor", 14};

// The value after the label, from whichever header line carries it.
std::optional<std::pair<std::string_view, long>> value_of(const lines& ln, const label& l) {
    const std::string_view name(l.text);
    for (std::size_t i = 0; i < header_lines; ++i)
        if (istarts_with(ln.at[i], name)) return std::pair{trim(ln.at[i].substr(name.size())), static_cast<long>(i) + 1};
    return std::nullopt;
}

}  // namespace

bool looks_like_knet(const lines& ln) { return !ln.at.empty() && istarts_with(ln.at[0], "Origin Time"); }

parsed read_knet(const lines& ln) {
    if (!looks_like_knet(ln))
        return fail(problem::unknown_format, 1, "not 'Origin Time ...', so this is not a K-NET ASCII file");
    if (ln.size() < header_lines)
        return fail(problem::truncated, static_cast<long>(ln.size()),
                    printf_string("file ends at line %zu, inside the 17-line K-NET header", ln.size()));

    record rec;
    rec.fmt = format::knet;
    if (const auto v = value_of(ln, station_label)) rec.station = std::string(v->first);
    if (const auto v = value_of(ln, dir_label)) rec.component = std::string(v->first);

    const auto rate = value_of(ln, rate_label);
    if (!rate) return fail(problem::bad_header, rate_label.line, "the header has no 'Sampling Freq(Hz)' line");
    std::string_view rate_text = rate->first;
    if (rate_text.size() >= 2 && istarts_with(rate_text.substr(rate_text.size() - 2), "Hz"))
        rate_text.remove_suffix(2);
    const number sps = read_number(trim(rate_text));
    if (sps.status != number_status::ok || !(sps.value > 0.0))
        return fail(problem::bad_header, rate->second,
                    printf_string("cannot read the sampling frequency '%s'", std::string(rate->first).c_str()));
    if (!usable_step(1.0 / sps.value))
        return fail(problem::bad_header, rate->second,
                    printf_string("the sampling frequency '%s' is too small to give a time step",
                                  std::string(rate->first).c_str()));
    rec.dt = 1.0 / sps.value;

    // "7845(gal)/8223790": numerator, unit, denominator.
    const auto scale = value_of(ln, scale_label);
    if (!scale) return fail(problem::bad_header, scale_label.line, "the header has no 'Scale Factor' line");
    const std::string_view st = scale->first;
    const std::size_t open = st.find('(');
    const std::size_t close = st.find(')');
    const std::size_t slash = st.find('/', close == std::string_view::npos ? 0 : close);
    const auto bad_scale = [&] {
        return fail(problem::bad_header, scale->second,
                    printf_string("cannot read the scale factor '%s' (expected like 7845(gal)/8223790)",
                                  std::string(st).c_str()));
    };
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        slash == std::string_view::npos)
        return bad_scale();
    const number num = read_number(trim(st.substr(0, open)));
    const number den = read_number(trim(st.substr(slash + 1)));
    if (num.status != number_status::ok || den.status != number_status::ok || !(num.value > 0.0) ||
        !(den.value > 0.0))
        return bad_scale();
    rec.unit = units_from_text(st.substr(open + 1, close - open - 1));
    rec.count_scale = std::string(st);

    // Eight counts a line: the room for them all, made once.
    rec.samples.reserve(reserve_for((ln.size() - header_lines) * per_line, ln));
    for (std::size_t i = header_lines; i < ln.size(); ++i) {
        const long lineno = static_cast<long>(i) + 1;
        // The line's words, as words() cuts them, without a list made for
        // each line: K-NET writes 8, so the first 9 say all there is to say.
        const std::string_view line = ln.at[i];
        std::string_view w[per_line + 1];
        std::size_t nw = 0;
        for (std::size_t k = 0; k < line.size();) {
            while (k < line.size() && is_blank(line[k])) ++k;
            if (k == line.size()) break;
            const std::size_t start = k;
            while (k < line.size() && !is_blank(line[k])) ++k;
            if (nw <= per_line) w[nw] = line.substr(start, k - start);
            ++nw;
        }
        if (nw == 0) continue;
        if (nw > per_line)
            return fail(problem::bad_value, lineno, printf_string("%zu counts where K-NET writes 8", nw));
        if (nw < per_line) {
            for (std::size_t k = i + 1; k < ln.size(); ++k)
                if (!blank(ln.at[k]))
                    return fail(problem::bad_value, lineno,
                                printf_string("%zu counts where K-NET writes 8 (only the last line is shorter)", nw));
        }
        for (std::size_t j = 0; j < nw; ++j) {
            const std::string_view t = w[j];
            long long count = 0;
            if (!quick_integer(t, ln.end, count)) {
                const auto c = read_integer(t);
                // Recorders give 24-bit counts or so; the bound keeps count times
                // numerator exact.
                if (!c || *c > (1LL << 40) || *c < -(1LL << 40))
                    return fail(problem::bad_value, lineno,
                                printf_string("'%s' is not an integer count", std::string(t).c_str()));
                count = *c;
            }
            // With the integer numerators NIED writes, count times numerator
            // is exact, so the one rounding is in the division: the sample is
            // count * num / den correctly rounded, which count * (num / den)
            // is not always.
            const double v = static_cast<double>(count) * num.value / den.value;
            // A scale factor far from any recorder's can take a count past
            // the largest double.
            if (!std::isfinite(v))
                return fail(problem::bad_value, lineno,
                            printf_string("count %s times the scale factor %s is beyond the range of a double",
                                          std::string(t).c_str(), std::string(st).c_str()));
            rec.samples.push_back({v, {}});
        }
    }
    if (rec.samples.empty())
        return fail(problem::truncated, static_cast<long>(ln.size()), "file ends after the header, before any sample");
    // NIED ends every line with a line feed; a last line without one was cut.
    if (!ln.ends_with_newline)
        return fail(problem::truncated, static_cast<long>(ln.size()),
                    printf_string("file ends in the middle of a line, at sample %zu", rec.samples.size()));
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
