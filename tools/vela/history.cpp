// vela history: response time histories of the oscillators of chosen
// periods and dampings, and the ground motion on the same grid: the very
// doubles the engine steps (vela_history of measures.h), one row per grid
// sample.  The column names are the layer's (flatfile/flatfile.h); this
// file only translates the options and writes what the library returns.
#include <algorithm>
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
#include "spectra.h"
#include "vela/measures.h"

namespace vcmd {

namespace {

struct args {
    std::vector<std::string> files;
    std::string periods;
    std::string damping = shortest(vflat::default_damping_pct);
    std::string units = vflat::accel_unit_of(vflat::default_units).name;
    std::string format = "csv";
    std::string substeps = "auto";
    std::string interp = "linear";
    input_args input;
    batch_args batch;
};

struct plan {
    std::vector<double> periods;
    std::vector<double> damping_pct;
    std::vector<double> hh;  // damping_pct / 100, as specfloat divides
    int32_t substeps = vflat::default_substeps;
    int32_t interp = vflat::default_interp;
    const accel_unit* unit = nullptr;
    const format_entry* format = nullptr;
};

// The series of a row after its grid place, in column order: what each is
// and its dimension (vflat::column_name puts the unit in the name).
struct series_column {
    const char* name;
    dim d;
};
constexpr series_column series_columns[] = {
    {"u", dim::length},        {"v", dim::velocity},        {"a", dim::accel},
    {"ground_a", dim::accel}, {"ground_v", dim::velocity}, {"ground_d", dim::length},
};
constexpr std::size_t nseries = std::size(series_columns);

std::vector<std::string> columns(const plan& s) {
    std::vector<std::string> c = {"record",
                                  "component",
                                  "damping_pct",
                                  vflat::column_name("period", dim::time, *s.unit),
                                  vflat::column_name("substeps", dim::count, *s.unit),
                                  "i",
                                  vflat::column_name("t", dim::time, *s.unit)};
    for (const auto& sc : series_columns) c.push_back(vflat::column_name(sc.name, sc.d, *s.unit));
    return c;
}

bool resolve(const args& a, plan& s, std::string& error) {
    if (a.files.empty()) {
        error = "give record files";
        return false;
    }
    if (a.periods.empty()) {
        error = "--history: give the periods of the oscillators, s (--history T1,T2)";
        return false;
    }
    vprep::units u{};
    if (!parse_periods(a.periods, s.periods, error) || !parse_dampings(a.damping, s.damping_pct, error) ||
        !parse_units("--units", a.units, u, error) || !parse_substeps(a.substeps, s.substeps, error))
        return false;
    for (const double d : s.damping_pct) s.hh.push_back(d / 100.0);
    s.unit = &accel_unit_of(u);
    s.interp = interp_of(a.interp);
    s.format = find_format(a.format);
    return true;
}

// What a record's rows take as text: about 13 shortest decimals a row.
constexpr int64_t bytes_a_row = 320;

// The grid of each period (the sub-steps do not depend on the damping);
// false with the library's message.
bool grids(const plan& s, const loaded& rec, std::vector<int32_t>& len, std::vector<int32_t>& k, std::string& error) {
    if (rec.acc.size() > INT32_MAX) {
        error = "more samples than the engine takes";
        return false;
    }
    for (const double t : s.periods) {
        const vela_history_request req{rec.acc.data(), static_cast<int32_t>(rec.acc.size()), rec.dt, t, s.hh.front(),
                                       s.substeps, s.interp};
        char msg[256];
        int32_t n = 0, kk = 0;
        if (vela_history_length(&req, &n, &kk, msg, sizeof msg) != VELA_OK) {
            error = msg;
            return false;
        }
        len.push_back(n);
        k.push_back(kk);
    }
    return true;
}

// What one record holds while its histories are computed: its samples as
// read and in cm/s^2, the six series of the longest grid (one oscillator
// at a time), and the rows' text of every grid sample of every oscillator.
int64_t record_bytes(const plan& s, const loaded& rec, const std::vector<int32_t>& len) {
    constexpr auto d = static_cast<int64_t>(sizeof(double));
    int64_t longest = 0, rows = 0;
    for (const int32_t n : len) {
        longest = std::max<int64_t>(longest, n);
        rows += n;
    }
    return 2 * static_cast<int64_t>(rec.acc.size()) * d + static_cast<int64_t>(nseries) * longest * d +
           rows * static_cast<int64_t>(s.hh.size()) * bytes_a_row;
}

// One record's rows, damping by damping and period by period; false with
// the library's message.
bool add_rows(const plan& s, const table& t, const std::string& path, const loaded& rec, const std::vector<int32_t>& len,
              std::string& body, std::string& error) {
    std::vector<double> series[nseries];
    std::vector<cell> cells;
    for (std::size_t j = 0; j < s.hh.size(); ++j) {
        for (std::size_t p = 0; p < s.periods.size(); ++p) {
            const int32_t cap = std::max<int32_t>(len[p], 1);
            for (auto& v : series) v.resize(static_cast<std::size_t>(cap));
            const vela_history_request req{rec.acc.data(), static_cast<int32_t>(rec.acc.size()), rec.dt, s.periods[p],
                                           s.hh[j], s.substeps, s.interp};
            int32_t n = 0, k = 0;
            char msg[256];
            if (vela_history(&req, cap, series[0].data(), series[1].data(), series[2].data(), series[4].data(),
                             series[5].data(), series[3].data(), &n, &k, msg, sizeof msg) != VELA_OK) {
                error = msg;
                return false;
            }
            // The grid interval as the library states it (dt when k = 1),
            // times the index: numpy's arange(n) * dt in Python.
            const double step = k == 1 ? rec.dt : rec.dt / static_cast<double>(k);
            for (int32_t i = 0; i < n; ++i) {
                cells = {path,
                         rec.component,
                         s.damping_pct[j],
                         s.periods[p],
                         static_cast<double>(k),
                         static_cast<double>(i),
                         static_cast<double>(i) * step};
                for (std::size_t q = 0; q < nseries; ++q)
                    cells.emplace_back(in_unit(series[q][static_cast<std::size_t>(i)], series_columns[q].d, *s.unit));
                t.add_row(body, cells);
            }
        }
    }
    return true;
}

// The rows of one input: each component of a file of several in turn,
// claimed at once (a claim is taken whole, so that two jobs never wait on
// each other's rest).
job_result one_record(const plan& s, const input_options& in, const table& t, const std::string& path) {
    std::vector<loaded> recs;
    load_error le;
    if (!load_all(path, in, recs, le)) return failure(message(path, le));
    std::vector<std::vector<int32_t>> lens(recs.size());
    int64_t bytes = 0;
    for (std::size_t r = 0; r < recs.size(); ++r) {
        std::string who = shown_name(path);
        if (recs.size() > 1) who += " (" + recs[r].component + ")";
        std::vector<int32_t> k;
        std::string error;
        if (!grids(s, recs[r], lens[r], k, error)) return failure(who + ": " + error);
        bytes += record_bytes(s, recs[r], lens[r]);
    }
    memory_claim mem;
    if (std::string e = mem.take(bytes, shown_name(path)); !e.empty()) return failure(e);
    job_result out;
    for (std::size_t r = 0; r < recs.size(); ++r) {
        std::string who = shown_name(path);
        if (recs.size() > 1) who += " (" + recs[r].component + ")";
        std::string error;
        if (!add_rows(s, t, path, recs[r], lens[r], out.body, error)) return failure(who + ": " + error);
    }
    return out;
}

int run(const args& a) {
    plan s;
    input_options in;
    std::string error;
    if (!resolve(a, s, error) || !resolve(a.input, in, error) || !limit_input(a.batch, in, error)) {
        vio::diag(prog, "%s", error.c_str());
        return exit_usage;
    }
    const table t(s.format->fmt, columns(s));
    const batch b{a.files, &t, s.format};
    return run_batch(b, a.batch, [&](std::size_t i, int32_t) { return one_record(s, in, t, a.files[i]); });
}

}  // namespace

std::function<int()> define_history(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILE", a->files,
                   "Record files, the histories of each component (FILE#COMPONENT names one of a file of several); "
                   "- reads standard input")
        ->type_name("FILE");
    sub.add_option("-p,--history", a->periods,
                   "Periods of the oscillators, s: a comma list, log:TMIN:TMAX:N, a named set, or @FILE")
        ->type_name("T1,T2");
    sub.add_option("-d,--damping", a->damping, "Dampings, percent of critical, comma separated: the histories of each")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-u,--units", a->units, "Unit of the accelerations: g, cm/s2, m/s2, mm/s2")
        ->type_name("UNIT")
        ->capture_default_str();
    add_format_option(sub, a->format);
    sub.add_option("--substeps", a->substeps,
                   "Sub-steps k per sample interval: auto (k > 1 below T = 10 dt, the databases' rule), off, or K; "
                   "the histories are on the grid dt / k")
        ->type_name("auto|off|K")
        ->capture_default_str();
    sub.add_option("--interp", a->interp, "The record between samples where k > 1")
        ->check(CLI::IsMember(interp_names()))
        ->capture_default_str();
    add_input_options(sub, a->input);
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
