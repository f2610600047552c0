#include "specplot_parse.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace specplot {
namespace {

struct line_cursor {
    std::string_view text;
    std::size_t pos = 0;
    long number = 0;

    bool next(std::string_view& line) {
        if (pos >= text.size()) return false;
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++number;
        return true;
    }
};

bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string at_line(long n, const std::string& what) { return "line " + std::to_string(n) + ": " + what; }

// strtod on a string_view: the number must fill the whole token.  The
// programs print NaN as "nan" or "-nan", which strtod reads.
bool to_double(std::string_view tok, double& v) {
    const std::string s(tok);
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
}

// "T s, Sd= X cm, psv= Y cm/s @ I" and nothing after it.
bool parse_fixed_line(std::string_view line, double& T, double& sd, double& psv) {
    const std::string s(line);
    int index = 0, used = 0;
    if (std::sscanf(s.c_str(), "%lf s, Sd= %lf cm, psv= %lf cm/s @ %d%n", &T, &sd, &psv, &index, &used) != 4)
        return false;
    return blank(std::string_view(s).substr(static_cast<std::size_t>(used)));
}

bool parse_fixed(std::string_view text, spectrum& out, std::string& error) {
    out = spectrum{};
    out.format = source_format::fixed;
    line_cursor lines{text};
    std::string_view line;
    while (lines.next(line)) {
        if (blank(line)) continue;
        double T = 0, sd = 0, psv = 0;
        if (!parse_fixed_line(line, T, sd, psv)) {
            error = at_line(lines.number, "not a specfixed result line");
            return false;
        }
        out.per.push_back(T);
        out.sd.push_back(sd);
        out.psv.push_back(psv);
    }
    return true;
}

bool is_ident(std::string_view s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Adds the white-space separated numbers of s to v.
bool add_numbers(std::string_view s, std::vector<double>& v) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == ',')) ++i;
        std::size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != ',') ++j;
        if (j == i) break;
        double x = 0;
        if (!to_double(s.substr(i, j - i), x)) return false;
        v.push_back(x);
        i = j;
    }
    return true;
}

bool parse_floating(std::string_view text, spectrum& out, std::string& error) {
    out = spectrum{};
    out.format = source_format::floating;
    line_cursor lines{text};
    std::string_view line;
    std::vector<std::pair<std::string, std::vector<double>>> vecs;
    bool first = true;
    while (lines.next(line)) {
        if (blank(line)) continue;
        if (first) {
            first = false;
            // "5.0% damping; 100.0 sps; scaled *1.000000 to get cm/s/s:"
            const std::string s(line);
            double d = 0, sps = 0;
            if (std::sscanf(s.c_str(), "%lf%% damping; %lf sps", &d, &sps) == 2) {
                out.damping_percent = d;
                continue;
            }
        }
        // name = [v0 ... (possibly all on this line) ...];
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !is_ident(trim(line.substr(0, eq)))) {
            error = at_line(lines.number, "expected 'name = [' of a specfloat vector");
            return false;
        }
        const std::string name(trim(line.substr(0, eq)));
        std::string_view rest = trim(line.substr(eq + 1));
        if (rest.empty() || rest.front() != '[') {
            error = at_line(lines.number, "expected '[' after '" + name + " ='");
            return false;
        }
        for (const auto& v : vecs)
            if (v.first == name) {
                error = at_line(lines.number, "vector " + name + " given twice");
                return false;
            }
        rest.remove_prefix(1);
        std::vector<double> values;
        for (;;) {
            const std::size_t close = rest.find(']');
            if (!add_numbers(close == std::string_view::npos ? rest : rest.substr(0, close), values)) {
                error = at_line(lines.number, "not a number in vector " + name);
                return false;
            }
            if (close != std::string_view::npos) {
                const std::string_view tail = trim(rest.substr(close + 1));
                if (!(tail.empty() || tail == ";")) {
                    error = at_line(lines.number, "unexpected text after ']'");
                    return false;
                }
                break;
            }
            if (!lines.next(line)) {
                error = at_line(lines.number, "vector " + name + " has no closing ']'");
                return false;
            }
            rest = line;
        }
        vecs.emplace_back(name, std::move(values));
    }
    auto take = [&vecs](const char* name, std::vector<double>& dst) {
        for (auto& v : vecs)
            if (v.first == name) {
                dst = std::move(v.second);
                return true;
            }
        return false;
    };
    if (!take("per", out.per) || !take("PSV", out.psv)) {
        error = "no 'per' and 'PSV' vectors: not specfloat or specfixed output";
        return false;
    }
    take("Sd", out.sd);
    take("Sv", out.sv);
    take("Sa", out.sa);
    for (const std::vector<double>* v : {&out.psv, &out.sd, &out.sv, &out.sa})
        if (!v->empty() && v->size() != out.per.size()) {
            error = "the vectors are not all as long as 'per'";
            return false;
        }
    return true;
}

}  // namespace

bool parse_spectrum(std::string_view text, spectrum& out, std::string& error) {
    line_cursor lines{text};
    std::string_view line;
    while (lines.next(line)) {
        if (blank(line)) continue;
        double T, sd, psv;
        if (parse_fixed_line(line, T, sd, psv)) return parse_fixed(text, out, error);
        return parse_floating(text, out, error);
    }
    error = "no spectra in the input";
    return false;
}

std::vector<std::pair<double, double>> plot_points(const std::vector<double>& per, const std::vector<double>& y) {
    std::vector<std::pair<double, double>> p;
    const std::size_t n = std::min(per.size(), y.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(per[i]) && per[i] > 0 && std::isfinite(y[i]) && y[i] > 0) p.emplace_back(per[i], y[i]);
    // Stable: of equal periods the first printed stays first, then the
    // others go.
    std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    p.erase(std::unique(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            p.end());
    return p;
}

}  // namespace specplot
