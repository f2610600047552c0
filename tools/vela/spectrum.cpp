// vela spectrum: response spectra of records for period and damping lists.
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "cli/diag.h"
#include "command.h"
#include "input.h"
#include "options.h"
#include "table.h"
#include "vela/engine.h"

namespace vcmd {

namespace {

// The output columns.  Each quantity has a dimension, which names its unit
// in the column name; accelerations are printed in the unit --units chooses.
enum class dim { time, length, velocity, accel };

std::string suffix(dim d, const accel_unit& a) {
    switch (d) {
        case dim::time:
            return "s";
        case dim::length:
            return "cm";
        case dim::velocity:
            return "cm_s";
        case dim::accel:
            break;
    }
    return a.suffix;
}

double in_unit(double v, dim d, const accel_unit& a) { return d == dim::accel ? v / a.per : v; }

struct point_column {
    const char* name;
    dim d;
    double vela_point::*member;
};
// In the order of the long layout; the first five are what --quantity takes.
constexpr point_column point_columns[] = {
    {"sd", dim::length, &vela_point::sd},   {"sv", dim::velocity, &vela_point::sv},
    {"sa", dim::accel, &vela_point::sa},    {"psv", dim::velocity, &vela_point::psv},
    {"psa", dim::accel, &vela_point::psa},  {"t_sd", dim::time, &vela_point::t_sd},
    {"t_sv", dim::time, &vela_point::t_sv}, {"t_sa", dim::time, &vela_point::t_sa},
};
constexpr int quantities = 5;

struct ground_column {
    const char* name;
    dim d;
    double vela_ground::*member;
};
constexpr ground_column ground_columns[] = {
    {"pga", dim::accel, &vela_ground::pga},
    {"pgv", dim::velocity, &vela_ground::pgv},
    {"pgd", dim::length, &vela_ground::pgd},
};

// The options, checked.
struct spec {
    std::vector<double> periods;
    std::vector<double> damping_pct;
    std::vector<double> hh;  // damping_pct / 100, as specfloat divides
    const accel_unit* unit = nullptr;
    const point_column* quantity = nullptr;
    bool ground = false;
    std::vector<int32_t> wide_periods;  // the first place of each distinct period
};

// One record's results.
struct spectrum {
    std::string name, component;
    std::vector<vela_point> points;  // damping-major, as the engine gives them
    vela_ground ground{};
};

// "0.010", "0.0125", "20.000": at least three decimals, more when the
// period needs them to read back the same.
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

// Layout "long": one row per damping and period.
std::vector<std::string> long_columns(const spec& s) {
    std::vector<std::string> c = {"record", "component", "damping_pct", "period_s"};
    for (const auto& p : point_columns) c.push_back(std::string(p.name) + "_" + suffix(p.d, *s.unit));
    if (s.ground)
        for (const auto& g : ground_columns) c.push_back(std::string(g.name) + "_" + suffix(g.d, *s.unit));
    return c;
}

void long_rows(const spec& s, const spectrum& r, const table& t, std::string& body) {
    const std::size_t nper = s.periods.size();
    std::vector<cell> cells;
    for (std::size_t j = 0; j < s.hh.size(); ++j) {
        for (std::size_t i = 0; i < nper; ++i) {
            const vela_point& pt = r.points[j * nper + i];
            cells = {r.name, r.component, s.damping_pct[j], s.periods[i]};
            for (const auto& p : point_columns) cells.emplace_back(in_unit(pt.*p.member, p.d, *s.unit));
            if (s.ground)
                for (const auto& g : ground_columns) cells.emplace_back(in_unit(r.ground.*g.member, g.d, *s.unit));
            t.add_row(body, cells);
        }
    }
}

// Layout "wide": one row per damping, a column per distinct period.
std::vector<std::string> wide_columns(const spec& s) {
    std::vector<std::string> c = {"record", "component", "damping_pct"};
    for (const auto& g : ground_columns) c.push_back(std::string(g.name) + "_" + suffix(g.d, *s.unit));
    const std::string q = std::string(s.quantity->name) + "_" + suffix(s.quantity->d, *s.unit) + "_T";
    for (const int32_t i : s.wide_periods) c.push_back(q + period_label(s.periods[static_cast<std::size_t>(i)]));
    return c;
}

void wide_rows(const spec& s, const spectrum& r, const table& t, std::string& body) {
    const std::size_t nper = s.periods.size();
    std::vector<cell> cells;
    for (std::size_t j = 0; j < s.hh.size(); ++j) {
        cells = {r.name, r.component, s.damping_pct[j]};
        for (const auto& g : ground_columns) cells.emplace_back(in_unit(r.ground.*g.member, g.d, *s.unit));
        for (const int32_t i : s.wide_periods) {
            const vela_point& pt = r.points[j * nper + static_cast<std::size_t>(i)];
            cells.emplace_back(in_unit(pt.*s.quantity->member, s.quantity->d, *s.unit));
        }
        t.add_row(body, cells);
    }
}

struct layout_entry {
    const char* name;
    std::vector<std::string> (*columns)(const spec&);
    void (*rows)(const spec&, const spectrum&, const table&, std::string&);
};
constexpr layout_entry layouts[] = {
    {"long", long_columns, long_rows},
    {"wide", wide_columns, wide_rows},
};

struct args {
    std::vector<std::string> files;
    std::string periods = "nga-west2";
    std::string damping = "5";
    std::string units = "g";
    std::string format = "csv";
    std::string layout = "long";
    std::string quantity = "psa";
    bool ground = false;
    input_args input;
    batch_args batch;
};

// The options to a spec, or a message.
bool resolve(const args& a, spec& s, input_options& in, std::string& error) {
    vprep::units u{};
    if (!parse_periods(a.periods, s.periods, error) || !parse_dampings(a.damping, s.damping_pct, error) ||
        !parse_units("--units", a.units, u, error) || !resolve(a.input, in, error))
        return false;
    s.unit = &accel_unit_of(u);
    for (const double d : s.damping_pct) s.hh.push_back(d / 100.0);
    for (int k = 0; k < quantities; ++k)
        if (a.quantity == point_columns[k].name) s.quantity = &point_columns[k];
    s.ground = a.ground;
    for (std::size_t i = 0; i < s.periods.size(); ++i) {
        bool seen = false;
        for (const int32_t k : s.wide_periods) seen = seen || s.periods[static_cast<std::size_t>(k)] == s.periods[i];
        if (!seen) s.wide_periods.push_back(static_cast<int32_t>(i));
    }
    return true;
}

// The job of one record: read, compute, format.
job_result run_one(const spec& s, const input_options& in, const layout_entry& lay, const table& t,
                   const std::string& path, int32_t threads) {
    const std::string name = shown_name(path);
    loaded rec;
    load_error le;
    if (!load(path, in, rec, le))
        return {{}, name + ": " + (le.line > 0 ? "line " + std::to_string(le.line) + ": " : "") + le.what};
    spectrum r;
    r.name = path;
    r.component = rec.component;
    r.points.resize(s.periods.size() * s.hh.size());
    const vela_request req{rec.acc.data(),
                           static_cast<int32_t>(rec.acc.size()),
                           rec.dt,
                           s.periods.data(),
                           static_cast<int32_t>(s.periods.size()),
                           s.hh.data(),
                           static_cast<int32_t>(s.hh.size()),
                           threads};
    char msg[256];
    if (vela_spectrum(&req, r.points.data(), msg, sizeof msg) != VELA_OK ||
        vela_ground_motion(req.aa, req.nn, req.dt, &r.ground, msg, sizeof msg) != VELA_OK)
        return {{}, name + ": " + msg};
    job_result out;
    lay.rows(s, r, t, out.body);
    return out;
}

int run(const args& a) {
    spec s;
    input_options in;
    std::string error;
    if (!resolve(a, s, in, error)) {
        vio::diag(prog, "%s", error.c_str());
        return exit_usage;
    }
    const layout_entry* lay = nullptr;
    for (const auto& l : layouts)
        if (a.layout == l.name) lay = &l;
    const format_entry* fmt = find_format(a.format);
    const table t(fmt->fmt, lay->columns(s));
    const batch b{a.files, &t, fmt};
    return run_batch(b, a.batch,
                     [&](std::size_t i, int32_t threads) { return run_one(s, in, *lay, t, a.files[i], threads); });
}

std::vector<std::string> layout_names() {
    std::vector<std::string> n;
    for (const auto& l : layouts) n.emplace_back(l.name);
    return n;
}

std::vector<std::string> quantity_names() {
    std::vector<std::string> n;
    for (int k = 0; k < quantities; ++k) n.emplace_back(point_columns[k].name);
    return n;
}

}  // namespace

std::function<int()> define_spectrum(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILE", a->files, "Record files; - reads standard input")->required()->type_name("FILE");
    sub.add_option("-p,--periods", a->periods,
                   "Periods, s: nga-west2, long, short, log:TMIN:TMAX:N, a comma list, or @FILE")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-d,--damping", a->damping, "Dampings, percent of critical, comma separated")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-u,--units", a->units, "Unit of Sa, PSA and PGA: g, cm/s2, m/s2")
        ->type_name("UNIT")
        ->capture_default_str();
    sub.add_option("-f,--format", a->format, "Output format")
        ->check(CLI::IsMember(format_names()))
        ->capture_default_str();
    sub.add_option("-l,--layout", a->layout, "long: a row per period; wide: a row per record and damping")
        ->check(CLI::IsMember(layout_names()))
        ->capture_default_str();
    sub.add_option("-q,--quantity", a->quantity, "What the wide layout tabulates")
        ->check(CLI::IsMember(quantity_names()))
        ->capture_default_str();
    sub.add_flag("-g,--ground-motion", a->ground, "Long layout: add the PGA, PGV and PGD columns to every row");
    add_input_options(sub, a->input);
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
