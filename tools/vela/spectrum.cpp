// vela spectrum: response spectra of records for lists of periods and
// dampings.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "cli/diag.h"
#include "messages.h"
#include "command.h"
#include "input.h"
#include "spectra.h"
#include "engine/threads.h"
#include "vela/engine.h"
#include "vela/vela.h"

namespace vcmd {

namespace {

// Appends the rows of one record; false (with out an error) when the
// engine refuses it.
bool add_record(const spectra_plan& s, const loaded& rec, const table& t, const std::string& path, int32_t threads,
                job_result& out);

struct args {
    std::vector<std::string> files;
    spectra_args out;
    input_args input;
    batch_args batch;
};

int64_t record_bytes(const spectra_plan& s, const loaded& rec) {
    return spectrum_bytes(rec.acc.size(), rec.dt, s.periods, s.hh.size(), s.substeps, s.interp);
}

// The job of one file: read, compute, format; each component of a file of
// several in turn, all of them claimed at once (a claim is taken whole, so
// that two jobs never wait on each other's rest).
job_result run_one(const spectra_plan& s, const input_options& in, const table& t, const std::string& path,
                   int32_t threads) {
    std::vector<loaded> recs;
    load_error le;
    if (!load_all(path, in, recs, le)) return failure(message(path, le));
    int64_t bytes = 0;
    for (const loaded& rec : recs) bytes += record_bytes(s, rec);
    memory_claim mem;
    if (std::string e = mem.take(bytes, shown_name(path)); !e.empty()) return failure(e);
    job_result out;
    for (const loaded& rec : recs)
        if (!add_record(s, rec, t, path, threads, out)) return out;
    return out;
}

bool add_record(const spectra_plan& s, const loaded& rec, const table& t, const std::string& path, int32_t threads,
                job_result& out) {
    spectrum r;
    r.record = path;
    r.component = rec.component;
    r.processing = rec.processing.value_or(vela_process_report{});
    r.points.resize(s.periods.size() * s.hh.size());
    const vela_request req{rec.acc.data(),
                           static_cast<int32_t>(rec.acc.size()),
                           rec.dt,
                           s.periods.data(),
                           static_cast<int32_t>(s.periods.size()),
                           s.hh.data(),
                           static_cast<int32_t>(s.hh.size()),
                           threads,
                           s.substeps,
                           s.interp};
    char msg[256], gmsg[256];
    int32_t st = VELA_OK, gst = VELA_OK;
    // PGA, PGV and PGD are one pass over the record on one thread; on a
    // long record run on threads, that pass goes beside the oscillators,
    // which leave most threads idle while the shortest periods finish.
    const bool beside = threads > 1 && req.nn >= (1 << 20);
    vengine::run_parts(beside ? 2 : 1, [&](int64_t part) {
        if (part == 0) st = vela_spectrum(&req, r.points.data(), msg, sizeof msg);
        if (part == 1 || (!beside && st == VELA_OK)) gst = vela_ground_motion(req.aa, req.nn, req.dt, &r.ground, gmsg, sizeof gmsg);
    });
    // The spectrum's refusal first, as when the two ran one after the other.
    if (st != VELA_OK || gst != VELA_OK) {
        out = failure(shown_name(path) + ": " + (st != VELA_OK ? msg : gmsg));
        return false;
    }
    add_rows(s, r, t, out.body);
    return true;
}

int run(const args& a) {
    spectra_plan s;
    input_options in;
    std::string error;
    if (!resolve(a.out, s, error) || !resolve(a.input, in, error) || !limit_input(a.batch, in, error)) {
        diag_text(prog, error);
        return exit_usage;
    }
    s.processed = in.process.has_value();
    s.mask = a.input.process.mask;
    const table t = make_table(s);
    const batch b{a.files, &t, s.format};
    return run_batch(b, a.batch,
                     [&](std::size_t i, int32_t threads) { return run_one(s, in, t, a.files[i], threads); });
}

}  // namespace

std::function<int()> define_spectrum(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILE", a->files, "Record files; - reads standard input")->required()->type_name("FILE");
    add_spectra_options(sub, a->out);
    add_input_options(sub, a->input);
    add_process_options(sub, a->input.process);
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
