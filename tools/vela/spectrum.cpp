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
#include "vela/engine.h"
#include "vela/vela.h"

namespace vcmd {

namespace {

struct args {
    std::vector<std::string> files;
    spectra_args out;
    input_args input;
    batch_args batch;
};

// What one record holds while it is computed: its samples (as read and in
// cm/s^2), the points with the engine's work space for each, the sub-step
// grids and the rows written (at most about 256 bytes a point).
int64_t record_bytes(const spectra_plan& s, const loaded& rec) {
    const auto nn = static_cast<int64_t>(rec.acc.size());
    const auto points = static_cast<int64_t>(s.periods.size() * s.hh.size());
    const int64_t grids = vela_substeps_bytes(s.substeps, s.interp, static_cast<int32_t>(nn), rec.dt,
                                              s.periods.data(), static_cast<int32_t>(s.periods.size()));
    return 2 * nn * static_cast<int64_t>(sizeof(double)) +
           points * static_cast<int64_t>(sizeof(vela_point) + 3 * sizeof(double) + sizeof(vela_result) + 256) +
           std::max<int64_t>(grids, 0);
}

// The job of one record: read, compute, format.
job_result run_one(const spectra_plan& s, const input_options& in, const table& t, const std::string& path,
                   int32_t threads) {
    if (std::string e = fits_memory(path); !e.empty()) return failure(e);
    loaded rec;
    load_error le;
    if (!load(path, in, rec, le)) return failure(message(path, le));
    memory_claim mem;
    if (std::string e = mem.take(record_bytes(s, rec), shown_name(path)); !e.empty()) return failure(e);
    spectrum r;
    r.record = path;
    r.component = rec.component;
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
        diag_text(prog, error);
        return exit_usage;
    }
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
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
