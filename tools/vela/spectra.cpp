#include "spectra.h"

#include <algorithm>
#include <cmath>
#include "processing.h"

#include <CLI/CLI.hpp>

#include "vela/rotd.h"
#include "vela/vela.h"

namespace vcmd {

int64_t spectrum_bytes(std::size_t nn, double dt, const std::vector<double>& periods, std::size_t ndamp,
                       int32_t substeps, int32_t interp) {
    const auto n = static_cast<int64_t>(nn);
    const auto points = static_cast<int64_t>(periods.size() * ndamp);
    const int64_t grids = vela_substeps_bytes(substeps, interp, static_cast<int32_t>(nn), dt, periods.data(),
                                              static_cast<int32_t>(periods.size()));
    return 2 * n * static_cast<int64_t>(sizeof(double)) +
           points * static_cast<int64_t>(sizeof(vela_point) + 3 * sizeof(double) + sizeof(vela_result) + 256) +
           std::max<int64_t>(grids, 0);
}

int64_t rotd_bytes(std::size_t n1, std::size_t n2, double dt, const std::vector<double>& periods, std::size_t ndamp,
                   std::size_t npct, double angle_step, int32_t substeps, int32_t interp) {
    constexpr auto d = static_cast<int64_t>(sizeof(double));
    const auto nn = static_cast<int64_t>(std::min(n1, n2));
    const auto all = static_cast<int64_t>(n1 + n2);
    const auto points = static_cast<int64_t>(periods.size() * ndamp);
    const int64_t angles = std::llround(180.0 / angle_step);
    const int64_t grids = vela_substeps_bytes(substeps, interp, static_cast<int32_t>(nn), dt, periods.data(),
                                              static_cast<int32_t>(periods.size()));
    return 2 * all * d + 4 * nn * d +
           points * (static_cast<int64_t>(sizeof(vela_rotd_point)) + 2 * d * static_cast<int64_t>(npct) +
                     angles * d + 256) +
           2 * std::max<int64_t>(grids, 0);
}

std::vector<int32_t> distinct_periods(const std::vector<double>& periods) {
    // Sorted by value, then by position, the first of each run of equal
    // values is the first occurrence: n log n, where comparing every period
    // with every distinct one took minutes for a million periods.
    std::vector<int32_t> order(periods.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    const auto at = [&](int32_t k) { return periods[static_cast<std::size_t>(k)]; };
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return at(a) < at(b); });
    std::vector<int32_t> first;
    for (std::size_t r = 0; r < order.size(); ++r)
        if (r == 0 || at(order[r]) != at(order[r - 1])) first.push_back(order[r]);
    std::sort(first.begin(), first.end());
    return first;
}

// The interpolations --interp names, as vela_request.interp takes them.
struct interp_entry {
    const char* name;
    int32_t interp;
};
constexpr interp_entry interps[] = {
    {"linear", VELA_INTERP_LINEAR},
    {"sinc", VELA_INTERP_SINC},
};

std::vector<std::string> interp_names() {
    std::vector<std::string> n;
    for (const auto& i : interps) n.emplace_back(i.name);
    return n;
}

int32_t interp_of(const std::string& name) {
    for (const auto& i : interps)
        if (name == i.name) return i.interp;
    return VELA_INTERP_LINEAR;
}

namespace {

// The one table of output columns (the library's, which Python's frames
// use too), in the order of the long layout; the first ones are what
// --quantity takes.
using vflat::ground_columns;
using vflat::point_columns;
constexpr int quantities = vflat::spectral_quantities;

// Layout "long": one row per damping and period.
std::vector<std::string> long_columns(const spectra_plan& s) {
    std::vector<std::string> c = {"record", "component", "damping_pct", "period_s"};
    for (const auto& p : point_columns) c.push_back(vflat::column_name(p.name, p.d, *s.unit));
    // The k each point ran on: the wide layout's cells cannot say it, this
    // one does.
    c.emplace_back("substeps");
    if (s.ground)
        for (const auto& g : ground_columns) c.push_back(vflat::column_name(g.name, g.d, *s.unit));
    if (s.processed) c.insert(c.end(), process_columns.begin(), process_columns.end());
    if (s.mask) c.emplace_back(mask_column);
    return c;
}

void long_rows(const spectra_plan& s, const spectrum& r, const table& t, std::string& body) {
    const std::size_t nper = s.periods.size();
    std::vector<cell> cells;
    for (std::size_t j = 0; j < s.hh.size(); ++j) {
        for (std::size_t i = 0; i < nper; ++i) {
            const vela_point& pt = r.points[j * nper + i];
            cells = {r.record, r.component, s.damping_pct[j], s.periods[i]};
            const bool masked = s.mask && unusable(r.processing, s.periods[i]);
            for (const auto& p : point_columns)
                masked ? cells.emplace_back(std::string()) : cells.emplace_back(in_unit(pt.*p.member, p.d, *s.unit));
            cells.emplace_back(static_cast<double>(pt.k));
            if (s.ground)
                for (const auto& g : ground_columns) cells.emplace_back(in_unit(r.ground.*g.member, g.d, *s.unit));
            if (s.processed) add_process_cells(r.processing, cells);
            if (s.mask) cells.emplace_back(std::string(masked ? mask_reason : ""));
            t.add_row(body, cells);
        }
    }
}

// Layout "wide": one row per damping, a column per distinct period.
std::vector<std::string> wide_columns(const spectra_plan& s) {
    std::vector<std::string> c = {"record", "component", "damping_pct"};
    for (const auto& g : ground_columns) c.push_back(vflat::column_name(g.name, g.d, *s.unit));
    for (const int32_t i : s.wide_periods)
        c.push_back(vflat::column_name(s.quantity->name, s.quantity->d, *s.unit, s.periods[static_cast<std::size_t>(i)]));
    if (s.processed) c.insert(c.end(), process_columns.begin(), process_columns.end());
    if (s.mask) c.emplace_back(mask_column);
    return c;
}

void wide_rows(const spectra_plan& s, const spectrum& r, const table& t, std::string& body) {
    const std::size_t nper = s.periods.size();
    std::vector<cell> cells;
    for (std::size_t j = 0; j < s.hh.size(); ++j) {
        cells = {r.record, r.component, s.damping_pct[j]};
        for (const auto& g : ground_columns) cells.emplace_back(in_unit(r.ground.*g.member, g.d, *s.unit));
        for (const int32_t i : s.wide_periods) {
            const vela_point& pt = r.points[j * nper + static_cast<std::size_t>(i)];
            if (s.mask && unusable(r.processing, s.periods[static_cast<std::size_t>(i)]))
                cells.emplace_back(std::string());
            else
                cells.emplace_back(in_unit(pt.*s.quantity->member, s.quantity->d, *s.unit));
        }
        if (s.processed) add_process_cells(r.processing, cells);
        if (s.mask)
            cells.emplace_back(r.processing.luf_hz > 0.0
                                   ? "periods above " + shortest(vela_process_max_period(&r.processing)) + " s"
                                   : std::string());
        t.add_row(body, cells);
    }
}

constexpr layout_entry layouts[] = {
    {"long", long_columns, long_rows},
    {"wide", wide_columns, wide_rows},
};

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

bool resolve(const spectra_args& a, spectra_plan& s, std::string& error) {
    vprep::units u{};
    if (!parse_periods(a.periods, s.periods, error) || !parse_dampings(a.damping, s.damping_pct, error) ||
        !parse_units("--units", a.units, u, error) || !parse_substeps(a.substeps, s.substeps, error))
        return false;
    s.unit = &accel_unit_of(u);
    for (const double d : s.damping_pct) s.hh.push_back(d / 100.0);
    for (int k = 0; k < quantities; ++k)
        if (a.quantity == point_columns[k].name) s.quantity = &point_columns[k];
    for (const auto& l : layouts)
        if (a.layout == l.name) s.layout = &l;
    s.format = find_format(a.format);
    s.interp = interp_of(a.interp);
    s.ground = a.ground;
    s.wide_periods = distinct_periods(s.periods);
    return true;
}

table make_table(const spectra_plan& s) { return table(s.format->fmt, s.layout->columns(s)); }

void add_rows(const spectra_plan& s, const spectrum& r, const table& t, std::string& body) {
    s.layout->rows(s, r, t, body);
}

void add_spectra_options(CLI::App& sub, spectra_args& a) {
    sub.add_option("-p,--periods", a.periods,
                   "Periods, s: nga-west2, long, short, log:TMIN:TMAX:N, a comma list, or @FILE")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-d,--damping", a.damping, "Dampings, percent of critical, comma separated")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-u,--units", a.units, "Unit of Sa, PSA and PGA: g, cm/s2, m/s2")
        ->type_name("UNIT")
        ->capture_default_str();
    add_format_option(sub, a.format);
    sub.add_option("-l,--layout", a.layout, "long: a row per period; wide: a row per record and damping")
        ->check(CLI::IsMember(layout_names()))
        ->capture_default_str();
    sub.add_option("-q,--quantity", a.quantity, "What the wide layout tabulates")
        ->check(CLI::IsMember(quantity_names()))
        ->capture_default_str();
    sub.add_option("--substeps", a.substeps,
                   "Sub-steps k per sample interval: auto (k > 1 below T = 10 dt, the databases' rule), off, or K")
        ->type_name("auto|off|K")
        ->capture_default_str();
    sub.add_option("--interp", a.interp, "The record between samples where k > 1")
        ->check(CLI::IsMember(interp_names()))
        ->capture_default_str();
    sub.add_flag("-g,--ground-motion", a.ground, "Long layout: add the PGA, PGV and PGD columns to every row");
}

}  // namespace vcmd
