// vela info: what a record file holds, one row per file.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "cli/diag.h"
#include "messages.h"
#include "command.h"
#include "input.h"
#include "options.h"
#include "table.h"
#include "vela/engine.h"
#include "vela/fixcore.h"

namespace vcmd {

namespace {

// The largest gal_scale s at which specfixed takes every sample, that is,
// fixcore_to_sample16(value, s, gal2int) accepts each value of the file.
// The test |value * s * gal2int + 0.5| < 32767.5 is rounded step by step,
// and every step is monotonic in s and in value: for s > 0 the sum grows
// with both (falls with s for a negative value), so a scale that passes
// passes every smaller one, and the largest and the smallest value decide.
// The answer is then found by bisection over the bit patterns of the
// positive doubles, which are ordered like the doubles themselves.
// Infinity when every value is 0 (any scale fits).
double max_gal_scale(const std::vector<double>& values, double gal2int) {
    if (values.empty()) return std::numeric_limits<double>::infinity();
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    const double lo = *lo_it, hi = *hi_it;
    auto fits = [&](double s) {
        int16_t sample = 0;
        return fixcore_to_sample16(lo, s, gal2int, &sample) && fixcore_to_sample16(hi, s, gal2int, &sample);
    };
    if (fits(DBL_MAX)) return std::numeric_limits<double>::infinity();
    uint64_t pass = std::bit_cast<uint64_t>(0.0);  // 0 * anything + 0.5 fits
    uint64_t fail = std::bit_cast<uint64_t>(DBL_MAX);
    while (fail - pass > 1) {
        const uint64_t mid = pass + (fail - pass) / 2;
        (fits(std::bit_cast<double>(mid)) ? pass : fail) = mid;
    }
    return std::bit_cast<double>(pass);
}

struct args {
    std::vector<std::string> files;
    std::string units = "g";
    std::string format = "csv";
    std::string gal2int = "100";
    input_args input;
    batch_args batch;
};

struct plan {
    const accel_unit* unit = nullptr;
    double gal2int = 100.0;
};

// What is known of one file once read.
struct facts {
    const std::string& path;
    const loaded& rec;
    const vela_ground& g;
    double gal2int;
};

// The one table of columns: a name (an acceleration gets the unit of
// --units appended, and is divided by it) and the value.
struct info_column {
    const char* name;
    bool accel;
    cell (*value)(const facts&);
};
double count(const facts& f) { return static_cast<double>(f.rec.acc.size()); }
bool is_acc(const facts& f) { return f.rec.kind == vprep::quantity::acceleration; }
// An empty cell where the record does not hold the quantity (the peak
// acceleration of a velocity file) or the header does not say.
cell or_empty(bool have, double v) { return have ? cell(v) : cell(std::string()); }
cell optional_cell(const std::optional<double>& v) { return v ? cell(*v) : cell(std::string()); }
constexpr info_column info_columns[] = {
    {"record", false, [](const facts& f) -> cell { return f.path; }},
    {"format", false, [](const facts& f) -> cell { return f.rec.format; }},
    {"quantity", false, [](const facts& f) -> cell { return std::string(vprep::quantity_name(f.rec.kind)); }},
    {"station", false, [](const facts& f) -> cell { return f.rec.station; }},
    {"component", false, [](const facts& f) -> cell { return f.rec.component; }},
    {"samples", false, [](const facts& f) -> cell { return count(f); }},
    {"dt_s", false, [](const facts& f) -> cell { return f.rec.dt; }},
    {"sps", false, [](const facts& f) -> cell { return 1.0 / f.rec.dt; }},
    // The time of the last sample.
    {"duration_s", false, [](const facts& f) -> cell { return (count(f) > 0 ? count(f) - 1 : 0.0) * f.rec.dt; }},
    {"units", false,
     [](const facts& f) -> cell {
         return is_acc(f) ? std::string(accel_unit_of(f.rec.unit).name) : std::string(vprep::units_name(f.rec.unit));
     }},
    {"scale_to_cm_s2", false, [](const facts& f) -> cell { return or_empty(is_acc(f), f.rec.scale); }},
    {"highpass_hz", false, [](const facts& f) -> cell { return optional_cell(f.rec.highpass_hz); }},
    {"lowpass_hz", false, [](const facts& f) -> cell { return optional_cell(f.rec.lowpass_hz); }},
    {"mean", true, [](const facts& f) -> cell { return or_empty(is_acc(f), f.rec.mean); }},
    {"pga", true, [](const facts& f) -> cell { return or_empty(is_acc(f), f.g.pga); }},
    {"t_pga_s", false, [](const facts& f) -> cell { return or_empty(is_acc(f), f.g.t_pga); }},
    // A velocity or displacement file gives its own peak: the one it holds.
    {"pgv_cm_s", false,
     [](const facts& f) -> cell { return or_empty(f.rec.kind != vprep::quantity::displacement, f.g.pgv); }},
    {"t_pgv_s", false,
     [](const facts& f) -> cell { return or_empty(f.rec.kind != vprep::quantity::displacement, f.g.t_pgv); }},
    {"pgd_cm", false, [](const facts& f) -> cell { return or_empty(f.rec.kind != vprep::quantity::velocity, f.g.pgd); }},
    {"t_pgd_s", false,
     [](const facts& f) -> cell { return or_empty(f.rec.kind != vprep::quantity::velocity, f.g.t_pgd); }},
    {"specfixed_gal_scale_max", false,
     [](const facts& f) -> cell { return or_empty(is_acc(f), max_gal_scale(f.rec.values, f.gal2int)); }},
};

std::vector<std::string> columns(const plan& s) {
    std::vector<std::string> names;
    for (const auto& c : info_columns) names.push_back(c.accel ? std::string(c.name) + "_" + s.unit->suffix : c.name);
    return names;
}

// The largest |value| and the time of the first sample that reaches it.
void peak_of(const std::vector<double>& v, double dt, double& peak, double& at) {
    peak = 0.0;
    at = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > peak) {
            peak = std::fabs(v[i]);
            at = static_cast<double>(i) * dt;
        }
}

// The job of one file: read, find its peaks, format; a row per component.
job_result run_one(const plan& s, const input_options& in, const table& t, const std::string& path) {
    std::vector<loaded> recs;
    load_error le;
    if (!load_all(path, in, recs, le)) return failure(message(path, le));
    // The samples as read and in cm/s^2; a row is small.
    int64_t bytes = 0;
    for (const loaded& rec : recs) bytes += 2 * static_cast<int64_t>(rec.acc.size() * sizeof(double));
    memory_claim mem;
    if (std::string e = mem.take(bytes, shown_name(path)); !e.empty()) return failure(e);
    job_result out;
    for (const loaded& rec : recs) {
        vela_ground g{};
        char msg[256];
        if (rec.kind == vprep::quantity::velocity)
            peak_of(rec.acc, rec.dt, g.pgv, g.t_pgv);
        else if (rec.kind == vprep::quantity::displacement)
            peak_of(rec.acc, rec.dt, g.pgd, g.t_pgd);
        else if (vela_ground_motion(rec.acc.data(), static_cast<int32_t>(rec.acc.size()), rec.dt, &g, msg,
                                    sizeof msg) != VELA_OK)
            return failure(shown_name(path) + ": " + msg);
        const facts f{path, rec, g, s.gal2int};
        std::vector<cell> cells;
        for (const auto& c : info_columns) {
            cells.push_back(c.value(f));
            if (c.accel && std::holds_alternative<double>(cells.back()))
                cells.back() = std::get<double>(cells.back()) / s.unit->per;
        }
        t.add_row(out.body, cells);
    }
    return out;
}

int run(const args& a) {
    plan s;
    input_options in;
    std::string error;
    vprep::units u{};
    if (!parse_units("--units", a.units, u, error) || !parse_positive("--gal2int-scale", a.gal2int, s.gal2int, error) ||
        !resolve(a.input, in, error) || !limit_input(a.batch, in, error)) {
        diag_text(prog, error);
        return exit_usage;
    }
    s.unit = &accel_unit_of(u);
    in.any_quantity = true;
    const format_entry* fmt = find_format(a.format);
    const table t(fmt->fmt, columns(s));
    const batch b{a.files, &t, fmt};
    return run_batch(b, a.batch, [&](std::size_t i, int32_t) { return run_one(s, in, t, a.files[i]); });
}

}  // namespace

std::function<int()> define_info(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILE", a->files, "Record files; - reads standard input")->required()->type_name("FILE");
    sub.add_option("-u,--units", a->units, "Unit of the mean and PGA: g, cm/s2, m/s2")
        ->type_name("UNIT")
        ->capture_default_str();
    add_format_option(sub, a->format);
    sub.add_option("--gal2int-scale", a->gal2int,
                   "specfixed's Gal2Int_scale, counts per gal, for the largest gal_scale")
        ->type_name("N")
        ->capture_default_str();
    add_input_options(sub, a->input);
    add_batch_options(sub, a->batch, false);
    return [a] { return run(*a); };
}

}  // namespace vcmd
