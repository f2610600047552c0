#include "options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "cli/program.h"
#include "input/plain.h"
#include "vela/engine.h"
#include "vela/periods.h"

namespace vcmd {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool read_listing(const std::string& path, const std::function<bool(long, std::string_view)>& take,
                  std::string& error) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !vio::read_all(fd, text)) {
        error = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    long lineno = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t nl = std::min(text.find('\n', pos), text.size());
        const std::string_view line = trim(std::string_view(text).substr(pos, nl - pos));
        pos = nl + 1;
        ++lineno;
        if (line.empty() || line.front() == '#') continue;
        if (!take(lineno, line)) return false;
    }
    return true;
}

namespace {

// More periods than any spectrum needs, few enough that the points of a
// few dampings fit in memory.
constexpr int32_t max_periods = 1000000;

// 'text', as messages show what was given.
std::string quoted(std::string_view text) {
    std::string q(1, '\'');
    q.append(text);
    q += '\'';
    return q;
}

// One number of a list: strictly written, finite.
bool list_number(std::string_view text, double& v, std::string& error) {
    const auto st = vprep::plain::read_number(text, v);
    if (st == vprep::plain::number_status::ok) return true;
    error = quoted(text) +
            (st == vprep::plain::number_status::out_of_range ? " is out of the range of a double" : " is not a number");
    return false;
}

bool period_ok(double t, std::string_view text, std::string& error) {
    if (t > 0.0 && std::isfinite(t)) return true;
    error = "period " + quoted(text) + " is not above 0 s";
    return false;
}

// TMIN:TMAX:N, N periods spaced evenly in log T, both ends exact.
bool log_periods(std::string_view text, std::vector<double>& out, std::string& error) {
    const std::size_t a = text.find(':');
    const std::size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
    if (b == std::string_view::npos || text.find(':', b + 1) != std::string_view::npos) {
        error = "a log range is log:TMIN:TMAX:N";
        return false;
    }
    double tmin = 0.0, tmax = 0.0;
    if (!list_number(text.substr(0, a), tmin, error) || !list_number(text.substr(a + 1, b - a - 1), tmax, error))
        return false;
    const std::string_view ntext = text.substr(b + 1);
    int32_t n = 0;
    const auto r = std::from_chars(ntext.data(), ntext.data() + ntext.size(), n);
    if (r.ec != std::errc() || r.ptr != ntext.data() + ntext.size() || n < 2 || n > max_periods) {
        error = "the count of a log range must be a whole number from 2 to " + std::to_string(max_periods) + ", not " +
                quoted(ntext);
        return false;
    }
    if (!period_ok(tmin, text.substr(0, a), error) || !period_ok(tmax, text.substr(a + 1, b - a - 1), error))
        return false;
    if (!(tmin < tmax)) {
        error = "a log range needs TMIN < TMAX";
        return false;
    }
    const double lo = std::log(tmin);
    const double step = (std::log(tmax) - lo) / static_cast<double>(n - 1);
    out.clear();
    out.push_back(tmin);
    for (int32_t i = 1; i + 1 < n; ++i) out.push_back(std::exp(lo + static_cast<double>(i) * step));
    out.push_back(tmax);
    return true;
}

// One period a line; blank lines and lines starting with '#' are skipped.
bool file_periods(const std::string& path, std::vector<double>& out, std::string& error) {
    out.clear();
    const bool ok = read_listing(
        path,
        [&](long lineno, std::string_view line) {
            double t = 0.0;
            if (!list_number(line, t, error) || !period_ok(t, line, error)) {
                error = path + ": line " + std::to_string(lineno) + ": " + error;
                return false;
            }
            out.push_back(t);
            return true;
        },
        error);
    if (!ok) return false;
    if (out.empty()) {
        error = path + ": no periods";
        return false;
    }
    return true;
}

// Comma-separated numbers, each checked by `ok`.
template <class Ok>
bool number_list(std::string_view list, std::vector<double>& out, std::string& error, Ok&& ok) {
    out.clear();
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item = trim(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        double v = 0.0;
        if (item.empty()) {
            error = "an empty item in " + quoted(list);
            return false;
        }
        if (!list_number(item, v, error) || !ok(v, item, error)) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

bool parse_units(const char* option, const std::string& text, vprep::units& out, std::string& error) {
    out = vprep::units_from_text(text);
    if (out != vprep::units::unknown) return true;
    error = std::string(option) + ": unknown unit '" + text + "': use g, cm/s2 or m/s2";
    return false;
}

bool parse_positive(const char* option, const std::string& text, double& out, std::string& error) {
    if (vprep::plain::read_number(text, out) == vprep::plain::number_status::ok && out > 0.0 && std::isfinite(out))
        return true;
    error = std::string(option) + ": " + quoted(text) + " is not a number above 0";
    return false;
}

std::string period_set_names() {
    std::string names;
    for (int32_t i = 0; const char* n = vela_period_set_name(i); ++i) {
        if (i) names += ", ";
        names += n;
    }
    return names;
}

bool parse_periods(const std::string& text, std::vector<double>& out, std::string& error) {
    bool ok = false;
    if (int32_t n = 0; const double* set = vela_period_set(text.c_str(), &n)) {
        out.assign(set, set + n);
        ok = true;
    } else if (text.rfind("log:", 0) == 0) {
        ok = log_periods(std::string_view(text).substr(4), out, error);
    } else if (text.rfind('@', 0) == 0) {
        ok = file_periods(text.substr(1), out, error);
    } else if (!text.empty() &&
               (text[0] == '.' || text[0] == '+' || text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        ok = number_list(text, out, error, period_ok);
    } else {
        error = quoted(text) + " is not a period set (" + period_set_names() + "), log:TMIN:TMAX:N, a list or @FILE";
    }
    if (!ok) error = "--periods: " + error;
    return ok;
}

bool parse_dampings(const std::string& list, std::vector<double>& out, std::string& error) {
    // The oscillator formulas hold for 0 <= damping < 100 %, as in specfloat.
    const bool ok = number_list(list, out, error, [](double d, std::string_view text, std::string& e) {
        if (d >= 0.0 && d < 100.0) return true;
        e = "damping " + quoted(text) + " is not at least 0 and below 100 percent";
        return false;
    });
    if (!ok) error = "--damping: " + error;
    return ok;
}

bool parse_percentiles(const std::string& list, std::vector<double>& out, std::string& error) {
    bool ok = number_list(list, out, error, [](double p, std::string_view text, std::string& e) {
        if (p >= 0.0 && p <= 100.0) return true;
        e = "percentile " + quoted(text) + " is not from 0 to 100";
        return false;
    });
    // Each percentile names its columns: a second one would repeat them.
    for (std::size_t i = 0; ok && i < out.size(); ++i)
        if (std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(i), out[i]) !=
            out.begin() + static_cast<std::ptrdiff_t>(i)) {
            error = "percentile " + shortest(out[i]) + " is given twice";
            ok = false;
        }
    if (!ok) error = "--percentiles: " + error;
    return ok;
}

bool parse_substeps(const std::string& text, int32_t& out, std::string& error) {
    if (text == "auto" || text == "off") {
        out = text == "auto" ? VELA_SUBSTEPS_AUTO : VELA_SUBSTEPS_OFF;
        return true;
    }
    // Digits only (from_chars takes no '+', spaces or base prefix; a '-'
    // gives a K below 1).  0 would be off by another name, and a K far
    // above what any period needs (auto gives 10 at T = dt) only makes a
    // fine record too large to hold.
    int32_t k = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), k);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size() && k >= 1 && k <= max_fixed_substeps) {
        out = k;
        return true;
    }
    error = "--substeps: " + quoted(text) + " is not auto, off or a whole number of sub-steps from 1 to " +
            std::to_string(max_fixed_substeps);
    return false;
}

}  // namespace vcmd
