// vela spectrum: response spectra of records for lists of periods and
// dampings.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "cli/diag.h"
#include "command.h"
#include "input.h"
#include "spectra.h"
#include "vela/engine.h"

namespace vcmd {

namespace {

struct args {
    std::vector<std::string> files;
    spectra_args out;
    input_args input;
    batch_args batch;
};

// The job of one record: read, compute, format.
job_result run_one(const spectra_plan& s, const input_options& in, const table& t, const std::string& path,
                   int32_t threads) {
    loaded rec;
    load_error le;
    if (!load(path, in, rec, le)) return failure(message(path, le));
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
    char msg[256];
    if (vela_spectrum(&req, r.points.data(), msg, sizeof msg) != VELA_OK ||
        vela_ground_motion(req.aa, req.nn, req.dt, &r.ground, msg, sizeof msg) != VELA_OK)
        return failure(shown_name(path) + ": " + msg);
    job_result out;
    add_rows(s, r, t, out.body);
    return out;
}

int run(const args& a) {
    spectra_plan s;
    input_options in;
    std::string error;
    if (!resolve(a.out, s, error) || !resolve(a.input, in, error)) {
        vio::diag(prog, "%s", error.c_str());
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
