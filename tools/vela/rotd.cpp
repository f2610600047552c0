// vela rotd: orientation-independent spectra (RotDnn, GMRotD50, GMRotI50)
// and rotated peak ground motion of pairs of horizontal components.  Each
// pair is one item of the batch; its two files are read as vela spectrum
// reads one, and the library (vela_rotd of rotd.h) does the rest.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "cli/diag.h"
#include "messages.h"
#include "cli/program.h"
#include "command.h"
#include "input.h"
#include "processing.h"
#include "options.h"
#include "pairs.h"
#include "spectra.h"
#include "vela/engine.h"
#include "vela/rotd.h"

namespace vcmd {

namespace {

// GMRotD50 and GMRotI50: the percentile the ground-motion models use.
constexpr double gm_percentile = 50.0;

struct args {
    std::vector<std::string> files;
    std::string pairs_file;
    std::string periods = "nga-west2";
    std::string damping = "5";
    std::string units = "g";
    std::string format = "csv";
    std::string layout = "long";
    std::string quantity = "psa";
    std::string percentiles = "50,100";
    std::string angle_step = "1";
    std::string gmroti_max_period;
    std::string substeps = "auto";
    std::string interp = "linear";
    bool gmrot = false;
    bool ground = false;
    input_args input;
    batch_args batch;
};

// What the wide layout tabulates: D or PSA of each percentile.
struct quantity_entry {
    const char* name;
    dim d;
};
constexpr quantity_entry quantities[] = {{"psa", dim::accel}, {"sd", dim::length}};

struct plan;
struct pair_result;
struct layout_entry {
    const char* name;
    std::vector<std::string> (*columns)(const plan&);
    void (*rows)(const plan&, const pair_result&, const table&, std::string&);
};

struct plan {
    std::vector<pair_paths> pairs;
    std::vector<double> periods, damping_pct, hh, pct;
    std::vector<std::string> pct_names;  // "rotd50", "rotd00", "rotd12.5"
    std::vector<int32_t> wide_periods;
    const accel_unit* unit = nullptr;
    const quantity_entry* quantity = nullptr;
    const layout_entry* layout = nullptr;
    const format_entry* format = nullptr;
    double angle_step = 1.0;
    double gmroti_max_period = 0.0;
    int32_t substeps = VELA_SUBSTEPS_AUTO;
    int32_t interp = VELA_INTERP_LINEAR;
    bool gmrot = false;
    bool ground = false;
    bool processed = false;  // the processing columns, per component
    bool mask = false;       // --mask-unusable
};

// One pair's results, as vela_rotd leaves them.
struct pair_result {
    std::string h1, h2, c1, c2;
    std::vector<vela_rotd_point> points;  // damping-major
    std::vector<double> sd_pct, psa_pct;  // [(j * nper + i) * npct + k]
    std::vector<double> theta_star;       // per damping
    std::vector<double> ground_pct;       // PGA, PGV, PGD, npct each
    std::optional<vela_process_report> p1, p2;  // the processing of each component
};

// The columns of the processing of both components (hp_hz_h1, ...), and
// the mask: a period is unusable when it is for either component.
void process_columns_of(const plan& s, std::vector<std::string>& c) {
    if (s.processed)
        for (const char* comp : {"_h1", "_h2"})
            for (const auto& n : process_columns) c.push_back(n + comp);
    if (s.mask) c.emplace_back(mask_column);
}
bool masked(const plan& s, const pair_result& r, double t) {
    return s.mask && (vflat::unusable(r.p1, t) || vflat::unusable(r.p2, t));
}
void process_cells_of(const plan& s, const pair_result& r, std::vector<cell>& cells, const std::string& why) {
    if (s.processed) {
        vflat::process_cells(r.p1, cells);
        vflat::process_cells(r.p2, cells);
    }
    if (s.mask) cells.emplace_back(why);
}
cell value_or_empty(bool empty, double v) { return empty ? cell(std::string()) : cell(v); }

using vflat::pct_name;

const char* const ground_names[] = {"pga", "pgv", "pgd"};
constexpr dim ground_dims[] = {dim::accel, dim::velocity, dim::length};

std::string name(const std::string& what, dim d, const plan& s) { return vflat::column_name(what, d, *s.unit); }

std::vector<std::string> pair_columns() { return {"record_h1", "component_h1", "record_h2", "component_h2"}; }

void pair_cells(const pair_result& r, std::vector<cell>& cells) { cells = {r.h1, r.c1, r.h2, r.c2}; }

void ground_columns(const plan& s, std::vector<std::string>& c) {
    for (int g = 0; g < 3; ++g)
        for (const auto& p : s.pct_names) c.push_back(name(p + "_" + ground_names[g], ground_dims[g], s));
}

void ground_cells(const plan& s, const pair_result& r, std::vector<cell>& cells) {
    for (std::size_t g = 0; g < 3; ++g)
        for (std::size_t k = 0; k < s.pct.size(); ++k)
            cells.emplace_back(in_unit(r.ground_pct[g * s.pct.size() + k], ground_dims[g], *s.unit));
}

const std::string gmrotd_name = "gmrotd50", gmroti_name = "gmroti50";

// Layout "long": a row per pair, damping and period.
std::vector<std::string> long_columns(const plan& s) {
    std::vector<std::string> c = pair_columns();
    c.insert(c.end(), {"damping_pct", "period_s"});
    for (const auto& p : s.pct_names) c.push_back(name(p + "_sd", dim::length, s));
    for (const auto& p : s.pct_names) c.push_back(name(p + "_psa", dim::accel, s));
    c.insert(c.end(), {"angle_rotd00_deg", "angle_rotd100_deg"});
    // The k each point ran on, as vela spectrum's long layout has it.
    c.emplace_back("substeps");
    if (s.gmrot) {
        for (const auto& g : {gmrotd_name, gmroti_name}) {
            c.push_back(name(g + "_sd", dim::length, s));
            c.push_back(name(g + "_psa", dim::accel, s));
        }
        c.emplace_back("theta_star_deg");
    }
    if (s.ground) ground_columns(s, c);
    process_columns_of(s, c);
    return c;
}

void long_rows(const plan& s, const pair_result& r, const table& t, std::string& body) {
    const std::size_t nper = s.periods.size(), npct = s.pct.size();
    std::vector<cell> cells;
    for (std::size_t j = 0; j < s.hh.size(); ++j) {
        for (std::size_t i = 0; i < nper; ++i) {
            const std::size_t at = j * nper + i;
            const vela_rotd_point& pt = r.points[at];
            pair_cells(r, cells);
            cells.insert(cells.end(), {s.damping_pct[j], s.periods[i]});
            const bool m = masked(s, r, s.periods[i]);
            for (std::size_t k = 0; k < npct; ++k) cells.push_back(value_or_empty(m, r.sd_pct[at * npct + k]));
            for (std::size_t k = 0; k < npct; ++k)
                cells.push_back(value_or_empty(m, in_unit(r.psa_pct[at * npct + k], dim::accel, *s.unit)));
            cells.insert(cells.end(), {pt.sd.angle_min, pt.sd.angle_max, static_cast<double>(pt.k)});
            if (s.gmrot) {
                cells.insert(cells.end(), {value_or_empty(m, pt.gmrotd_sd),
                                           value_or_empty(m, in_unit(pt.gmrotd_psa, dim::accel, *s.unit)),
                                           value_or_empty(m, pt.gmroti_sd),
                                           value_or_empty(m, in_unit(pt.gmroti_psa, dim::accel, *s.unit)),
                                           r.theta_star[j]});
            }
            if (s.ground) ground_cells(s, r, cells);
            process_cells_of(s, r, cells, m ? mask_reason : "");
            t.add_row(body, cells);
        }
    }
}

// Layout "wide": a row per pair and damping, a column per percentile and
// distinct period (rotd50_psa_g_T0.010, as flatfiles name them).
std::vector<std::string> wide_columns(const plan& s) {
    std::vector<std::string> c = pair_columns();
    c.emplace_back("damping_pct");
    if (s.gmrot) c.emplace_back("theta_star_deg");
    ground_columns(s, c);
    std::vector<std::string> groups = s.pct_names;
    if (s.gmrot) groups.insert(groups.end(), {gmrotd_name, gmroti_name});
    for (const auto& g : groups)
        for (const int32_t i : s.wide_periods)
            c.push_back(name(g + "_" + s.quantity->name, s.quantity->d, s) + "_T" +
                        period_label(s.periods[static_cast<std::size_t>(i)]));
    process_columns_of(s, c);
    return c;
}

void wide_rows(const plan& s, const pair_result& r, const table& t, std::string& body) {
    const std::size_t nper = s.periods.size(), npct = s.pct.size();
    const bool psa = s.quantity->d == dim::accel;
    const std::vector<double>& pct = psa ? r.psa_pct : r.sd_pct;
    std::vector<cell> cells;
    for (std::size_t j = 0; j < s.hh.size(); ++j) {
        pair_cells(r, cells);
        cells.emplace_back(s.damping_pct[j]);
        if (s.gmrot) cells.emplace_back(r.theta_star[j]);
        ground_cells(s, r, cells);
        for (std::size_t k = 0; k < npct; ++k)
            for (const int32_t i : s.wide_periods)
                cells.push_back(value_or_empty(
                    masked(s, r, s.periods[static_cast<std::size_t>(i)]),
                    in_unit(pct[(j * nper + static_cast<std::size_t>(i)) * npct + k], s.quantity->d, *s.unit)));
        if (s.gmrot) {
            for (const auto member : {psa ? &vela_rotd_point::gmrotd_psa : &vela_rotd_point::gmrotd_sd,
                                      psa ? &vela_rotd_point::gmroti_psa : &vela_rotd_point::gmroti_sd})
                for (const int32_t i : s.wide_periods)
                    cells.push_back(value_or_empty(
                        masked(s, r, s.periods[static_cast<std::size_t>(i)]),
                        in_unit(r.points[j * nper + static_cast<std::size_t>(i)].*member, s.quantity->d, *s.unit)));
        }
        const double bound = std::fmin(vela_process_max_period(r.p1 ? &*r.p1 : nullptr),
                                       vela_process_max_period(r.p2 ? &*r.p2 : nullptr));
        process_cells_of(s, r, cells, std::isfinite(bound) ? "periods above " + shortest(bound) + " s" : "");
        t.add_row(body, cells);
    }
}

constexpr layout_entry layouts[] = {
    {"long", long_columns, long_rows},
    {"wide", wide_columns, wide_rows},
};

bool resolve(const args& a, plan& s, std::string& error) {
    if (!a.pairs_file.empty() && !a.files.empty()) {
        error = "give two files H1 H2 or --pairs FILE, not both";
        return false;
    }
    if (a.pairs_file.empty() && a.files.size() != 2) {
        error = "give two files, H1 H2 (or --pairs FILE), not " + std::to_string(a.files.size());
        return false;
    }
    vprep::units u{};
    if (!parse_periods(a.periods, s.periods, error) || !parse_dampings(a.damping, s.damping_pct, error) ||
        !parse_units("--units", a.units, u, error) || !parse_percentiles(a.percentiles, s.pct, error) ||
        !parse_positive("--angle-step", a.angle_step, s.angle_step, error) ||
        !parse_substeps(a.substeps, s.substeps, error))
        return false;
    int32_t na = 0;
    if (vela_rotd_directions(s.angle_step, 0, &na, nullptr, nullptr, nullptr, nullptr, 0) != VELA_OK) {
        error = "--angle-step: '" + a.angle_step +
                "' does not divide 180 degrees into an even number of angles from 2 to " +
                std::to_string(VELA_ROTD_MAX_ANGLES);
        return false;
    }
    if (!a.gmroti_max_period.empty()) {
        if (!parse_positive("--gmroti-max-period", a.gmroti_max_period, s.gmroti_max_period, error)) return false;
        if (*std::min_element(s.periods.begin(), s.periods.end()) > s.gmroti_max_period) {
            error = "--gmroti-max-period: no period is " + a.gmroti_max_period + " s or shorter";
            return false;
        }
    }
    if (!a.pairs_file.empty()) {
        if (!read_pairs(a.pairs_file, s.pairs, error)) return false;
    } else {
        s.pairs.push_back({a.files[0], a.files[1], {}});
    }
    s.unit = &accel_unit_of(u);
    for (const double d : s.damping_pct) s.hh.push_back(d / 100.0);
    for (const double p : s.pct) s.pct_names.push_back(pct_name(p));
    for (const auto& q : quantities)
        if (a.quantity == q.name) s.quantity = &q;
    for (const auto& l : layouts)
        if (a.layout == l.name) s.layout = &l;
    s.format = find_format(a.format);
    s.gmrot = a.gmrot;
    s.interp = interp_of(a.interp);
    s.ground = a.ground;
    s.wide_periods = distinct_periods(s.periods);
    return true;
}

// What one pair holds while it is computed (spectra.h).
int64_t pair_bytes(const plan& s, const loaded& r1, const loaded& r2) {
    return rotd_bytes(r1.acc.size(), r2.acc.size(), r1.dt, s.periods, s.hh.size(), s.pct.size(), s.angle_step,
                      s.substeps, s.interp);
}

// The job of one pair: read both, check they go together, compute, format.
job_result run_one(const plan& s, const input_options& in, const table& t, const pair_paths& pp, int32_t threads) {
    const std::string both = pair_name(pp);
    loaded r1, r2;
    if (std::string e = load_pair(pp, in, r1, r2); !e.empty()) return failure(e);
    memory_claim mem;
    if (std::string e = mem.take(pair_bytes(s, r1, r2), both); !e.empty()) return failure(e);
    // The library's one rule for a pair: the same step, cut to the shorter.
    vflat::pairing pr;
    std::string why;
    if (!vflat::pair(r1.dt, r1.acc.size(), r2.dt, r2.acc.size(), pr, why)) return failure(both + ": " + why);
    const std::size_t nper = s.periods.size(), ndamp = s.hh.size(), npct = s.pct.size();
    pair_result r;
    r.h1 = pp.h1, r.h2 = pp.h2, r.c1 = r1.component, r.c2 = r2.component;
    r.p1 = r1.processing, r.p2 = r2.processing;
    r.points.resize(nper * ndamp);
    r.sd_pct.resize(nper * ndamp * npct);
    r.psa_pct.resize(nper * ndamp * npct);
    r.theta_star.resize(ndamp);
    r.ground_pct.resize(3 * npct);
    const vela_rotd_request req{r1.acc.data(),
                                static_cast<int32_t>(r1.acc.size()),
                                r2.acc.data(),
                                static_cast<int32_t>(r2.acc.size()),
                                r1.dt,
                                s.periods.data(),
                                static_cast<int32_t>(nper),
                                s.hh.data(),
                                static_cast<int32_t>(ndamp),
                                s.pct.data(),
                                static_cast<int32_t>(npct),
                                s.angle_step,
                                s.gmrot ? 1 : 0,
                                gm_percentile,
                                s.gmroti_max_period,
                                threads,
                                s.substeps,
                                s.interp};
    vela_rotd_result res{};
    res.points = r.points.data();
    res.sd_pct = r.sd_pct.data();
    res.psa_pct = r.psa_pct.data();
    res.theta_star = r.theta_star.data();
    res.ground_pct = r.ground_pct.data();
    char msg[256];
    if (vela_rotd(&req, &res, msg, sizeof msg) != VELA_OK) return failure(both + ": " + msg);
    job_result out;
    s.layout->rows(s, r, t, out.body);
    if (!pr.note.empty()) out.note = both + ": " + pr.note;
    if (std::string same = same_file_note(pp); !same.empty()) out.note = both + ": " + same;
    return out;
}

int run(const args& a) {
    plan s;
    input_options in;
    std::string error;
    if (!resolve(a, s, error) || !resolve(a.input, in, error) || !limit_input(a.batch, in, error)) {
        diag_text(prog, error);
        return exit_usage;
    }
    s.processed = in.process.has_value();
    s.mask = a.input.process.mask;
    std::vector<std::string> names;
    if (!pair_names(s.pairs, a.batch, *s.format, names)) return exit_usage;
    const table t(s.format->fmt, s.layout->columns(s));
    const batch b{names, &t, s.format};
    return run_batch(b, a.batch,
                     [&](std::size_t i, int32_t threads) { return run_one(s, in, t, s.pairs[i], threads); });
}

}  // namespace

std::function<int()> define_rotd(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILES", a->files, "H1 H2: the two horizontal components of one record; - reads standard input")
        ->type_name("H1 H2");
    add_pairs_option(sub, a->pairs_file, "Many records");
    sub.add_option("-p,--periods", a->periods,
                   "Periods, s: nga-west2, long, short, log:TMIN:TMAX:N, a comma list, or @FILE")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-d,--damping", a->damping, "Dampings, percent of critical, comma separated")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("--percentiles", a->percentiles, "The nn of each RotDnn, 0 to 100, comma separated")
        ->type_name("LIST")
        ->capture_default_str();
    auto* gm = sub.add_flag("--gmrot", a->gmrot, "Add GMRotD50 and GMRotI50 (and its angle theta*)");
    sub.add_option("--gmroti-max-period", a->gmroti_max_period,
                   "With --gmrot: choose theta* over the periods up to S only (default: all)")
        ->type_name("S")
        ->needs(gm);
    sub.add_option("--angle-step", a->angle_step, "Degrees between rotation angles; 180 / STEP even")
        ->type_name("DEG")
        ->capture_default_str();
    sub.add_option("--substeps", a->substeps,
                   "Sub-steps k per sample interval: auto (k > 1 below T = 10 dt, the databases' rule), off, or K")
        ->type_name("auto|off|K")
        ->capture_default_str();
    sub.add_option("--interp", a->interp, "The record between samples where k > 1")
        ->check(CLI::IsMember(interp_names()))
        ->capture_default_str();
    sub.add_option("-u,--units", a->units, "Unit of PSA and PGA: g, cm/s2, m/s2")
        ->type_name("UNIT")
        ->capture_default_str();
    add_format_option(sub, a->format);
    sub.add_option("-l,--layout", a->layout, "long: a row per period; wide: a row per pair and damping")
        ->check(CLI::IsMember(names_of(layouts)))
        ->capture_default_str();
    sub.add_option("-q,--quantity", a->quantity, "What the wide layout tabulates")
        ->check(CLI::IsMember(names_of(quantities)))
        ->capture_default_str();
    sub.add_flag("-g,--ground-motion", a->ground,
                 "Long layout: add the rotated PGA, PGV and PGD percentiles to every row");
    add_input_options(sub, a->input);
    add_process_options(sub, a->input.process);
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
