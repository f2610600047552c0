#include "input.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/program.h"
#include "input/plain.h"
#include "options.h"

namespace vcmd {

namespace {

// A header's step and one given on the command line agree when they differ
// by no more than the rounding of a step written to a few digits.
constexpr double dt_agreement = 1e-6;

bool fail(load_error& e, long line, std::string what) {
    e.line = line;
    e.what = std::move(what);
    return false;
}

bool read_input(const std::string& path, std::string& text, load_error& error) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, 0, std::string("cannot open: ") + std::strerror(errno));
    const bool ok = vio::read_all(fd, text);
    const int read_errno = errno;
    if (!from_stdin) close(fd);
    if (!ok) return fail(error, 0, std::string("cannot read: ") + std::strerror(read_errno));
    return true;
}

// The units to use: the file's when it states them (the option, if given,
// must agree), else the option's.
bool settle_units(vprep::units file, const input_options& opt, loaded& out, load_error& error) {
    if (file != vprep::units::unknown && opt.unit && *opt.unit != file)
        return fail(error, 0,
                    std::string("the file is in ") + accel_unit_of(file).name + ", not in the " +
                        accel_unit_of(*opt.unit).name + " that --input-units gives");
    if (file == vprep::units::unknown && !opt.unit)
        return fail(error, 0, "the file does not state its units: give --input-units g, cm/s2 or m/s2");
    out.unit = file != vprep::units::unknown ? file : *opt.unit;
    out.scale = *vprep::scale_to_cm_s2(out.unit);
    return true;
}

bool from_agency(const vprep::record& rec, const input_options& opt, loaded& out, load_error& error) {
    if (opt.dt && !(std::fabs(rec.dt - *opt.dt) <= dt_agreement * rec.dt))
        return fail(error, 0,
                    "the header gives a step of " + vprep::short_number(rec.dt) + " s, not the " +
                        vprep::short_number(*opt.dt) + " s of --dt/--sps");
    if (rec.samples.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(error, 0, "more than " + std::to_string(INT32_MAX) + " samples");
    out.format = vprep::format_name(rec.fmt);
    out.station = rec.station;
    out.component = rec.component;
    out.dt = rec.dt;
    out.values.reserve(rec.samples.size());
    for (const auto& s : rec.samples) out.values.push_back(s.value);
    return settle_units(rec.unit, opt, out, error);
}

bool from_plain(std::string_view text, const input_options& opt, loaded& out, load_error& error) {
    // The option's units refuse, with its line, a value they would make
    // infinite in cm/s^2; a header's units do that by themselves.
    vprep::plain::result r = vprep::plain::read(text, opt.dt, opt.unit.value_or(vprep::units::unknown));
    if (!r.rec) return fail(error, r.line, r.what);
    if (!(r.rec->dt > 0.0)) return fail(error, 0, "one value a line gives no time step: give --dt or --sps");
    out.format = r.rec->columns == 2 ? "csv" : "plain";
    out.dt = r.rec->dt;
    out.values = std::move(r.rec->values);
    return settle_units(r.rec->unit, opt, out, error);
}

}  // namespace

void add_input_options(CLI::App& sub, input_args& args) {
    auto* dt = sub.add_option("--dt", args.dt, "Time step of plain text input, s")->type_name("S");
    sub.add_option("--sps", args.sps, "Samples per second of plain text input (dt = 1 / sps)")
        ->type_name("N")
        ->excludes(dt);
    sub.add_option("--input-units", args.units, "Units of the input values where the file does not say: g, cm/s2, m/s2")
        ->type_name("UNIT");
    sub.add_flag("--demean", args.demean,
                 "Subtract the mean of the record from every sample (K-NET counts carry "
                 "the recorder's offset)");
    add_process_options(sub, args.process);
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
    out.demean = args.demean;
    return resolve(args.process, out.process, error);
}

std::string shown_name(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string message(const std::string& path, const load_error& e) {
    return shown_name(path) + ": " + (e.line > 0 ? "line " + std::to_string(e.line) + ": " : "") + e.what;
}

bool load(const std::string& path, const input_options& opt, loaded& out, load_error& error) {
    std::string text;
    if (!read_input(path, text, error)) return false;
    const std::optional<vprep::format> fmt = vprep::detect(text);
    if (fmt && *fmt != vprep::format::csv) {
        // The agency formats.  Time,value text goes to the plain reader
        // below, which reads it by the csv format's rules and also takes
        // the --dt/--sps the csv format has no use for.
        const vprep::parsed p = vprep::parse(text, fmt);
        if (!p.rec) return fail(error, p.error.line, p.error.what);
        if (!from_agency(*p.rec, opt, out, error)) return false;
    } else if (opt.dt || vprep::plain::looks_plain(text)) {
        // Given a step, the user says the file is plain text: a bad first
        // line is then a bad number, not an unknown format.
        if (!from_plain(text, opt, out, error)) return false;
    } else {
        return fail(error, 0,
                    text.find_first_not_of(" \t\r\n\f\v") == std::string::npos
                        ? "the input is empty"
                        : "not a format vela reads (PEER AT2, USGS SMC, COSMOS V1/V2, K-NET "
                          "ASCII, time,value text, one value a line)");
    }

    // One multiplication per sample, as specfloat scales its input.
    out.acc.resize(out.values.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        out.acc[i] = out.values[i] * out.scale;
        sum += out.acc[i];
    }
    out.mean = out.acc.empty() ? 0.0 : sum / static_cast<double>(out.acc.size());
    if (opt.demean)
        for (double& a : out.acc) a -= out.mean;
    if (opt.process.any) {
        std::string why;
        if (!apply(opt.process, out, out.processing, why)) return fail(error, 0, why);
        out.processed = true;
    }
    return true;
}

}  // namespace vcmd
