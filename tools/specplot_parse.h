// Reading the output of specfloat and specfixed back into numbers, for
// specplot.  Both formats are recognised from the text itself.
#ifndef VELA_SPECPLOT_PARSE_H
#define VELA_SPECPLOT_PARSE_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace specplot {

enum class source_format {
    floating,  // specfloat: "per = [...];" column vectors
    fixed      // specfixed: "T s, Sd= ... cm, psv= ... cm/s @ i" lines
};

// One program run, in the order the program printed its periods (repeats
// and NaN included).  sd, psv (and sv, sa for specfloat) have one value per
// period; specfixed prints no Sv or Sa, so those stay empty.
struct spectrum {
    source_format format = source_format::floating;
    double damping_percent = -1.0;  // from specfloat's first line; -1 if absent
    std::vector<double> per, sd, psv, sv, sa;
};

// Parses one program's output.  On failure returns false and sets error to
// "line N: what".
bool parse_spectrum(std::string_view text, spectrum& out, std::string& error);

// The (period, value) pairs worth a point on log-log axes: both finite and
// above 0, sorted by period, one per period (the first one printed, as a
// repeated period gives the same value).
std::vector<std::pair<double, double>> plot_points(const std::vector<double>& per, const std::vector<double>& y);

}  // namespace specplot

#endif
