// vela process: records processed before their spectra (trend, taper,
// pads, Butterworth filters, baseline), written as vela processed records
// that every subcommand reads back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "cli/diag.h"
#include "command.h"
#include "input.h"
#include "input/vela_record.h"
#include "options.h"
#include "processing.h"

namespace vcmd {

namespace {

struct args {
    std::vector<std::string> files;
    input_args input;
    batch_args batch;
};

const format_entry record_file{out_format::csv, "vela", "vela"};

std::string record_text(const std::string& path, const loaded& rec, const vela_process_report& rep) {
    namespace vr = vprep::vela_record;
    std::string t = std::string(vr::signature) + "\n";
    const auto line = [&](const char* key, const std::string& value) {
        t += "# ";
        t += key;
        t += ": ";
        t += value;
        t += '\n';
    };
    line("source", shown_name(path));
    line("source_format", rec.format);
    if (!rec.station.empty()) line(vr::key_station, rec.station);
    if (!rec.component.empty()) line(vr::key_component, rec.component);
    line(vr::key_units, "cm/s^2");
    line(vr::key_dt, shortest(rec.dt));
    line(vr::key_samples, shortest(static_cast<double>(rec.acc.size())));
    t += process_header(rep);
    for (const double a : rec.acc) {
        t += shortest(a);
        t += '\n';
    }
    return t;
}

job_result run_one(const input_options& in, const std::string& path) {
    loaded rec;
    load_error le;
    if (!load(path, in, rec, le)) return failure(message(path, le));
    // What the record holds while it is written: its samples as read and
    // processed (held by the loader) and their text, some 25 bytes a value.
    memory_claim mem;
    if (std::string e = mem.take(static_cast<int64_t>(rec.acc.size()) * 48, shown_name(path)); !e.empty())
        return failure(e);
    vela_process_report rep{};
    if (rec.processing) {
        rep = *rec.processing;
    } else {
        // Nothing asked: the record as read, and the parameters of no step.
        vela_process_options none;
        vela_process_defaults(&none);
        char msg[256];
        if (vela_process_plan(&none, static_cast<int32_t>(rec.acc.size()), rec.dt, &rep, msg, sizeof msg) != VELA_OK)
            return failure(shown_name(path) + ": " + msg);
    }
    job_result out;
    out.body = record_text(path, rec, rep);
    return out;
}

int run(const args& a) {
    input_options in;
    std::string error;
    if (!resolve(a.input, in, error) || !limit_input(a.batch, in, error)) {
        vio::diag(prog, "%s", error.c_str());
        return exit_usage;
    }
    if (a.files.size() > 1 && a.batch.output_dir.empty()) {
        vio::diag(prog, "%zu records need --output DIR: standard output holds one record", a.files.size());
        return exit_usage;
    }
    const table t(out_format::csv, {});
    const batch b{a.files, &t, &record_file};
    return run_batch(b, a.batch, [&](std::size_t i, int32_t) { return run_one(in, a.files[i]); });
}

}  // namespace

std::function<int()> define_process(CLI::App& sub) {
    auto a = std::make_shared<args>();
    sub.add_option("FILE", a->files, "Record files; - reads standard input")->required()->type_name("FILE");
    add_input_options(sub, a->input);
    add_process_options(sub, a->input.process);
    add_batch_options(sub, a->batch, true);
    return [a] { return run(*a); };
}

}  // namespace vcmd
