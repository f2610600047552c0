#include <charconv>
#include <cmath>

#include "flatfile/flatfile.h"

namespace vflat {

namespace {

constexpr accel_unit accel_units[] = {
    {vprep::units::g, "g", "g", 980.665},
    {vprep::units::cm_s2, "cm/s2", "cm_s2", 1.0},
    {vprep::units::m_s2, "m/s2", "m_s2", 100.0},
};

}  // namespace

const accel_unit& accel_unit_of(vprep::units u) {
    for (const auto& a : accel_units)
        if (a.unit == u) return a;
    return accel_units[0];
}

std::string suffix(dim d, const accel_unit& a) {
    switch (d) {
    case dim::time: return "s";
    case dim::length: return "cm";
    case dim::velocity: return "cm_s";
    case dim::arias: return "m_s";
    case dim::count: return "";
    case dim::accel: break;
    }
    return a.suffix;
}

std::string unit_text(dim d, const accel_unit& a) {
    switch (d) {
    case dim::time: return "s";
    case dim::length: return "cm";
    case dim::velocity: return "cm/s";
    case dim::arias: return "m/s";
    case dim::count: return "";
    case dim::accel: break;
    }
    return a.name;
}

double in_unit(double v, dim d, const accel_unit& a) { return d == dim::accel ? v / a.per : v; }

std::string shortest(double v) {
    char buf[32];
    // Whole numbers below 10^15 as digits (a sample count of 100000, not
    // 1e+05): every such double is written exactly, so it reads back the same.
    const bool whole = std::fabs(v) < 1e15 && std::trunc(v) == v;
    const auto r = whole ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string period_label(double t) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    const std::size_t point = s.find('.');
    const std::size_t decimals = point == std::string::npos ? 0 : s.size() - point - 1;
    if (point == std::string::npos) s += '.';
    if (decimals < 3) s.append(3 - decimals, '0');
    return s;
}

std::string pct_name(double p) {
    if (std::trunc(p) != p) return "rotd" + shortest(p);
    const std::string digits = shortest(p);
    return "rotd" + (digits.size() < 2 ? "0" + digits : digits);
}

std::string column_name(std::string_view what, dim d, const accel_unit& a) {
    std::string s(what);
    const std::string u = suffix(d, a);
    if (!u.empty()) s += "_" + u;
    return s;
}

std::string column_name(std::string_view what, dim d, const accel_unit& a, double period) {
    return column_name(what, d, a) + "_T" + period_label(period);
}

const char* dim_name(dim d) {
    switch (d) {
    case dim::time: return "time";
    case dim::length: return "length";
    case dim::velocity: return "velocity";
    case dim::accel: return "accel";
    case dim::arias: return "arias";
    case dim::count: return "count";
    }
    return "count";
}

const char* layout_name(layout l) { return l == layout::wide ? "wide" : "long"; }

std::optional<layout> layout_from_name(std::string_view name) {
    if (name == "wide") return layout::wide;
    if (name == "long") return layout::long_;
    return std::nullopt;
}

}  // namespace vflat
