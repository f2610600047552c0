// vela flatfile: the whole flatfile row of records or pairs, one row per
// record (or pair) and damping.  What a row holds, its column names and
// its layouts are the library's (flatfile/flatfile.h); this file only
// translates the options and hands the rows to the batch.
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
#include "messages.h"
#include "options.h"
#include "pairs.h"
#include "spectra.h"
#include "vela/fourier.h"

namespace vcmd {

namespace {

struct args {
    std::vector<std::string> files;
    std::string pairs_file;
    std::string periods = vflat::default_periods;
    std::string damping = shortest(vflat::default_damping_pct);
    std::string units = vflat::accel_unit_of(vflat::default_units).name;
    std::string format = "csv";
    std::string layout = vflat::layout_name(vflat::layout::wide);
    std::string substeps = "auto";
    std::string interp = "linear";
    std::string measures = vflat::measure_names(vflat::default_measure_list());
    std::string rule = vflat::integration_rules[0].name;
    std::string sample_rule = vflat::husid_rules[0].name;
    std::string bracket_rule = vflat::bracket_rules[0].name;
    std::string bracket_threshold = "0.05";
    std::string fourier;  // empty: no Fourier columns
    input_args input;
    batch_args batch;
};

struct plan {
    vflat::row_plan row;
    std::vector<pair_paths> pairs;
    const format_entry* format = nullptr;
};

bool resolve(const args& a, plan& s, std::string& error) {
    if (!files_or_pairs(a.files, a.pairs_file, "give record files, or --pairs FILE", error)) return false;
    vprep::units u{};
    if (!parse_periods(a.periods, s.row.periods, error) || !parse_dampings(a.damping, s.row.damping_pct, error) ||
        !parse_units("--units", a.units, u, error) || !parse_substeps(a.substeps, s.row.substeps, error))
        return false;
    if (!vflat::parse_measures(a.measures, s.row.measures, error)) {
        error = "--measures: " + error;
        return false;
    }
    vela_measures_options& mo = s.row.measure_options;
    mo.rule = *vflat::code_of(vflat::integration_rules, a.rule);
    mo.husid_rule = *vflat::code_of(vflat::husid_rules, a.sample_rule);
    mo.bracket_rule = *vflat::code_of(vflat::bracket_rules, a.bracket_rule);
    mo.bracket_unit = VELA_UNIT_G;
    if (!parse_positive("--bracket-threshold", a.bracket_threshold, mo.bracket_threshold, error)) return false;
    if (!a.fourier.empty()) {
        if (!parse_frequencies(a.fourier, s.row.fourier, error)) {
            // parse_frequencies names vela fourier's option.
            if (error.rfind("--frequencies: ", 0) == 0) error = "--fourier: " + error.substr(15);
            return false;
        }
    }
    if (!vflat::finish(s.row, error)) {
        error = (error.rfind("frequency", 0) == 0 ? "--fourier: " : "--periods: ") + error;
        return false;
    }
    if (!a.pairs_file.empty() && !read_pairs(a.pairs_file, s.pairs, error)) return false;
    s.row.unit = &vflat::accel_unit_of(u);
    s.row.interp = interp_of(a.interp);
    s.row.lay = *vflat::layout_from_name(a.layout);
    s.row.pairs = !a.pairs_file.empty();
    s.format = find_format(a.format);
    return true;
}

// What the measures add to a record's (or a pair's) spectrum while they
// run: their own passes over the samples, a few doubles a sample.
constexpr int64_t measure_doubles_a_sample = 8;

// What the Fourier columns add while a component's spectrum is computed:
// the padded record and its transform, the squared amplitudes and the
// bins' logarithms (fourier.h), and the cells.
int64_t fourier_bytes(const plan& s, std::size_t nn) {
    if (s.row.fourier.empty()) return 0;
    constexpr auto d = static_cast<int64_t>(sizeof(double));
    const int64_t nfft = std::max<int64_t>(
        vela_fourier_nfft(static_cast<int32_t>(std::min<std::size_t>(nn, INT32_MAX)), VELA_NFFT_POW2), 0);
    return nfft * d + (nfft / 2 + 1) * 4 * d + static_cast<int64_t>(s.row.fourier.size()) * 2 * d;
}

int64_t record_bytes(const plan& s, const loaded& rec) {
    return spectrum_bytes(rec.acc.size(), rec.dt, s.row.periods, s.row.hh.size(), s.row.substeps, s.row.interp) +
           measure_doubles_a_sample * static_cast<int64_t>(rec.acc.size() * sizeof(double)) +
           fourier_bytes(s, rec.acc.size());
}

// The pair's rows hold RotD50 (one percentile at 1 degree, as pair_rows
// asks) and the pair measures.
int64_t pair_bytes(const plan& s, const loaded& r1, const loaded& r2) {
    return rotd_bytes(r1.acc.size(), r2.acc.size(), r1.dt, s.row.periods, s.row.hh.size(), 1, 1.0, s.row.substeps,
                      s.row.interp) +
           measure_doubles_a_sample * static_cast<int64_t>((r1.acc.size() + r2.acc.size()) * sizeof(double)) +
           2 * fourier_bytes(s, std::max(r1.acc.size(), r2.acc.size()));
}

job_result rows_of(const plan& s, const vflat::rows& r, const table& t) {
    job_result out;
    for (const auto& row : vflat::laid_out(s.row, r.cells)) t.add_row(out.body, row);
    return out;
}

// The rows of one input: each component of a file of several in turn.
job_result one_record(const plan& s, const input_options& in, const table& t, const std::string& path,
                      int32_t threads) {
    std::vector<loaded> recs;
    load_error le;
    if (!load_all(path, in, recs, le)) return failure(message(path, le));
    // The components are claimed at once: a claim is taken whole, so that
    // two jobs never wait on each other's rest.
    int64_t bytes = 0;
    for (const loaded& rec : recs) bytes += record_bytes(s, rec);
    memory_claim mem;
    if (std::string e = mem.take(bytes, shown_name(path)); !e.empty()) return failure(e);
    job_result out;
    for (const loaded& rec : recs) {
        vflat::rows r;
        std::string error;
        std::string who = shown_name(path);
        if (recs.size() > 1) who += " (" + rec.component + ")";
        if (!vflat::record_rows(s.row, path, rec, threads, r, error)) return failure(who + ": " + error);
        for (const auto& row : vflat::laid_out(s.row, r.cells)) t.add_row(out.body, row);
        // The Fourier columns' empty cells: a file of several, one line.
        if (!r.note.empty()) out.note += (out.note.empty() ? "" : "; ") + who + ": " + r.note;
    }
    return out;
}

job_result one_pair(const plan& s, const input_options& in, const table& t, const pair_paths& pp, int32_t threads) {
    const std::string both = pair_name(pp);
    loaded r1, r2;
    if (std::string e = load_pair(pp, in, r1, r2); !e.empty()) return failure(e);
    memory_claim mem;
    if (std::string e = mem.take(pair_bytes(s, r1, r2), both); !e.empty()) return failure(e);
    vflat::rows r;
    std::string error;
    if (!vflat::pair_rows(s.row, pp.h1, r1, pp.h2, r2, threads, r, error)) return failure(both + ": " + error);
    job_result out = rows_of(s, r, t);
    if (!r.note.empty()) out.note = both + ": " + r.note;
    if (std::string same = same_file_note(pp); !same.empty())
        out.note = both + ": " + same + (r.note.empty() ? "" : "; " + r.note);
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
    s.row.processing = in.process.has_value();
    s.row.mask = a.input.process.mask;
    const table t(s.format->fmt, vflat::table_columns(s.row));
    if (s.row.pairs) {
        std::vector<std::string> names;
        if (!pair_names(s.pairs, a.batch, *s.format, names)) return exit_usage;
        const batch b{names, &t, s.format};
        return run_batch(b, a.batch,
                         [&](std::size_t i, int32_t threads) { return one_pair(s, in, t, s.pairs[i], threads); });
    }
    const batch b{a.files, &t, s.format};
    return run_batch(b, a.batch,
                     [&](std::size_t i, int32_t threads) { return one_record(s, in, t, a.files[i], threads); });
}

}  // namespace

std::function<int()> define_flatfile(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILE", a->files,
                   "Record files, one row each per component and damping (FILE#COMPONENT names one of a file of "
                   "several); - reads standard input")
        ->type_name("FILE");
    add_pairs_option(sub, a->pairs_file, "Pairs of horizontals instead");
    sub.add_option("-p,--periods", a->periods,
                   "Periods of the PSA columns, s, distinct: nga-west2, long, short, log:TMIN:TMAX:N, a comma "
                   "list, or @FILE")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-d,--damping", a->damping, "Dampings, percent of critical, comma separated: a row each")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("-u,--units", a->units, "Unit of PSA and PGA: g, cm/s2, m/s2")
        ->type_name("UNIT")
        ->capture_default_str();
    add_format_option(sub, a->format);
    sub.add_option("-l,--layout", a->layout,
                   "wide: a row per record and damping; long: a row per record, damping and quantity")
        ->check(CLI::IsMember({"wide", "long"}))
        ->capture_default_str();
    sub.add_option("--substeps", a->substeps,
                   "Sub-steps k per sample interval: auto (k > 1 below T = 10 dt, the databases' rule), off, or K")
        ->type_name("auto|off|K")
        ->capture_default_str();
    sub.add_option("--interp", a->interp, "The record between samples where k > 1")
        ->check(CLI::IsMember(interp_names()))
        ->capture_default_str();
    sub.add_option("-m,--measures", a->measures,
                   "Scalar measures, comma separated (pga, pgv, pgd, ia, d5_75, d5_95, d20_80, cav, cav5, cavstd, "
                   "db, si, asi, t5 .. t95), or all")
        ->type_name("LIST")
        ->capture_default_str();
    sub.add_option("--rule", a->rule,
                   "Integration rule of a^2 and |a| (Arias, CAV): trapezoid (as the peers) or linear (exact for "
                   "the record linear between samples)")
        ->check(CLI::IsMember(vflat::names_of(vflat::integration_rules)))
        ->capture_default_str();
    sub.add_option("--sample-rule", a->sample_rule,
                   "Husid times and durations: interpolate (H linear between samples), inside or nearest (the "
                   "peers' sample rules)")
        ->check(CLI::IsMember(vflat::names_of(vflat::husid_rules)))
        ->capture_default_str();
    sub.add_option("--bracket-threshold", a->bracket_threshold, "Bracketed duration (db): the threshold of |a|, g")
        ->type_name("G")
        ->capture_default_str();
    sub.add_option("--bracket-rule", a->bracket_rule,
                   "Bracketed duration: crossing (interpolated crossings of the threshold) or samples (first to "
                   "last sample above)")
        ->check(CLI::IsMember(vflat::names_of(vflat::bracket_rules)))
        ->capture_default_str();
    sub.add_option("--fourier", a->fourier,
                   "Fourier columns at these centre frequencies, Hz (nga-west2-eas, log:FMIN:FMAX:N, a comma list, "
                   "or @FILE): the smoothed FAS of a record, the EAS of a pair, as vela fourier (default: none)")
        ->type_name("FREQS");
    add_input_options(sub, a->input);
    add_process_options(sub, a->input.process);
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
