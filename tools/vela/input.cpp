#include "input.h"

#include <cstdint>

#include <CLI/CLI.hpp>

#include "options.h"

namespace vcmd {

void add_input_options(CLI::App& sub, input_args& args) {
    auto* dt = sub.add_option("--dt", args.dt, "Time step of plain text input, s")->type_name("S");
    sub.add_option("--sps", args.sps, "Samples per second of plain text input (dt = 1 / sps)")
        ->type_name("N")
        ->excludes(dt);
    sub.add_option("--input-units", args.units, "Units of the input values where the file does not say: g, cm/s2, m/s2")
        ->type_name("UNIT");
    sub.add_option("--scale", args.scale,
                   "Units of --input-units per count, for records in counts (miniSEED) without a "
                   "StationXML beside them")
        ->type_name("S");
    sub.add_flag("--demean", args.demean,
                 "Subtract the mean of the record from every sample (K-NET counts carry "
                 "the recorder's offset)");
}

bool resolve(const input_args& args, input_options& out, std::string& error) {
    double v = 0.0;
    if (!args.dt.empty()) {
        if (!parse_positive("--dt", args.dt, v, error)) return false;
        out.dt = v;
    }
    if (!args.sps.empty()) {
        if (!parse_positive("--sps", args.sps, v, error)) return false;
        out.dt = 1.0 / v;
    }
    if (!args.units.empty()) {
        vprep::units u{};
        if (!parse_units("--input-units", args.units, u, error)) return false;
        out.unit = u;
    }
    if (!args.scale.empty()) {
        if (!parse_positive("--scale", args.scale, v, error)) return false;
        out.scale = v;
    }
    out.demean = args.demean;
    process_plan p;
    if (!resolve(args.process, p, error)) return false;
    if (p.any) out.process = p.opt;
    out.hp_from_header = p.hp_header;
    out.lp_from_header = p.lp_header;
    return true;
}

bool limit_input(const batch_args& batch, input_options& out, std::string& error) {
    int64_t bytes = 0;
    if (!memory_limit(batch, bytes, error)) return false;
    out.max_bytes = static_cast<std::uint64_t>(bytes);
    out.max_bytes_arg = "--max-memory";
    return true;
}

}  // namespace vcmd
