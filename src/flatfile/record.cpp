// Record files to samples in cm/s^2: the rules every front end reads by.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "cli/program.h"
#include "flatfile/flatfile.h"
#include "input/plain.h"

namespace vflat {

namespace {

// A header's step and one given by the caller agree when they differ by no
// more than the rounding of a step written to a few digits.
constexpr double dt_agreement = 1e-6;

bool fail(load_error& e, long line, std::string what, vprep::problem kind = vprep::problem::bad_header) {
    e.line = line;
    e.what = std::move(what);
    e.kind = kind;
    return false;
}

bool read_input(const std::string& path, std::string& text, load_error& error) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, 0, std::string("cannot open: ") + std::strerror(errno), vprep::problem::unreadable);
    const bool ok = vio::read_all(fd, text);
    const int read_errno = errno;
    if (!from_stdin) close(fd);
    if (!ok)
        return fail(error, 0, std::string("cannot read: ") + std::strerror(read_errno), vprep::problem::unreadable);
    return true;
}

// The units to use: the file's when it states them (the caller's, if
// given, must agree), else the caller's.
bool settle_units(vprep::units file, const load_options& opt, loaded& out, load_error& error) {
    if (file != vprep::units::unknown && opt.unit && *opt.unit != file)
        return fail(error, 0,
                    std::string("the file is in ") + accel_unit_of(file).name + ", not in the " +
                        accel_unit_of(*opt.unit).name + " that " + std::string(opt.units_arg) + " gives");
    if (file == vprep::units::unknown && !opt.unit) {
        if (!opt.require_units) {
            out.unit = vprep::units::unknown;
            out.scale = 1.0;
            return true;
        }
        return fail(error, 0,
                    "the file does not state its units: give " + std::string(opt.units_arg) + " g, cm/s2 or m/s2");
    }
    out.unit = file != vprep::units::unknown ? file : *opt.unit;
    out.scale = *vprep::scale_to_cm_s2(out.unit);
    return true;
}

bool from_agency(const vprep::record& rec, const load_options& opt, loaded& out, load_error& error) {
    if (opt.dt && !(std::fabs(rec.dt - *opt.dt) <= dt_agreement * rec.dt))
        return fail(error, 0,
                    "the header gives a step of " + vprep::short_number(rec.dt) + " s, not the " +
                        vprep::short_number(*opt.dt) + " s of " + std::string(opt.dt_arg));
    if (rec.samples.size() > static_cast<std::size_t>(INT32_MAX))
        return fail(error, 0, "more than " + std::to_string(INT32_MAX) + " samples");
    out.format = vprep::format_name(rec.fmt);
    out.station = rec.station;
    out.component = rec.component;
    out.count_scale = rec.count_scale;
    out.dt = rec.dt;
    out.values.reserve(rec.samples.size());
    for (const auto& s : rec.samples) out.values.push_back(s.value);
    return settle_units(rec.unit, opt, out, error);
}

bool from_plain(std::string_view text, const load_options& opt, loaded& out, load_error& error) {
    // The caller's units refuse, with its line, a value they would make
    // infinite in cm/s^2; a header's units do that by themselves.
    vprep::plain::result r = vprep::plain::read(text, opt.dt, opt.unit.value_or(vprep::units::unknown));
    if (!r.rec) return fail(error, r.line, r.what, r.line > 0 ? vprep::problem::bad_value : vprep::problem::bad_header);
    if (!(r.rec->dt > 0.0))
        return fail(error, 0, "one value a line gives no time step: give " + std::string(opt.dt_hint));
    out.format = r.rec->columns == 2 ? "csv" : "plain";
    out.dt = r.rec->dt;
    out.values = std::move(r.rec->values);
    return settle_units(r.rec->unit, opt, out, error);
}

}  // namespace

const char* problem_name(vprep::problem p) {
    switch (p) {
    case vprep::problem::unknown_format: return "unknown_format";
    case vprep::problem::bad_header: return "bad_header";
    case vprep::problem::bad_value: return "bad_value";
    case vprep::problem::count_mismatch: return "count_mismatch";
    case vprep::problem::truncated: return "truncated";
    case vprep::problem::uneven_step: return "uneven_step";
    case vprep::problem::unreadable: return "unreadable";
    }
    return "unknown";
}

std::string shown_name(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string message(const std::string& path, const load_error& e) {
    return shown_name(path) + ": " + (e.line > 0 ? "line " + std::to_string(e.line) + ": " : "") + e.what;
}

bool load_text(std::string_view text, const load_options& opt, loaded& out, load_error& error) {
    const std::optional<vprep::format> fmt = opt.format ? opt.format : vprep::detect(text);
    if (fmt && *fmt != vprep::format::csv) {
        // The agency formats.  Time,value text goes to the plain reader
        // below, which reads it by the csv format's rules and also takes
        // the step the csv format has no use for.
        const vprep::parsed p = vprep::parse(text, fmt);
        if (!p.rec) return fail(error, p.error.line, p.error.what, p.error.kind);
        if (!from_agency(*p.rec, opt, out, error)) return false;
    } else if (opt.format || opt.dt || vprep::plain::looks_plain(text)) {
        // Given a step, the user says the file is plain text: a bad first
        // line is then a bad number, not an unknown format.
        if (!from_plain(text, opt, out, error)) return false;
    } else {
        return fail(error, 0,
                    text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos
                        ? "the input is empty"
                        : "not a format vela reads (PEER AT2, USGS SMC, COSMOS V1/V2, K-NET "
                          "ASCII, time,value text, one value a line)",
                    vprep::problem::unknown_format);
    }

    if (out.unit == vprep::units::unknown) return true;  // nothing to convert by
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
    if (opt.process) {
        vela_process_report rep{};
        char msg[256];
        if (vela_process_plan(&*opt.process, static_cast<int32_t>(out.acc.size()), out.dt, &rep, msg, sizeof msg) !=
            VELA_OK)
            return fail(error, 0, msg, vprep::problem::bad_value);
        std::vector<double> processed(static_cast<std::size_t>(rep.nout));
        if (vela_process(&*opt.process, out.acc.data(), static_cast<int32_t>(out.acc.size()), out.dt,
                         processed.data(), &rep, msg, sizeof msg) != VELA_OK)
            return fail(error, 0, msg, vprep::problem::bad_value);
        out.acc = std::move(processed);
        out.processing = rep;
    }
    return true;
}

bool load(const std::string& path, const load_options& opt, loaded& out, load_error& error) {
    std::string text;
    if (!read_input(path, text, error)) return false;
    return load_text(text, opt, out, error);
}

bool pair(double dt1, std::size_t n1, double dt2, std::size_t n2, pairing& out, std::string& error) {
    if (dt1 != dt2) {
        error = "the time steps differ (" + shortest(dt1) + " s and " + shortest(dt2) + " s)";
        return false;
    }
    out.nn = n1 < n2 ? n1 : n2;
    out.note.clear();
    if (n1 != n2)
        out.note = "the components differ in length (" + std::to_string(n1) + " and " + std::to_string(n2) +
                   " samples): the first " + std::to_string(out.nn) + " of each were used";
    return true;
}

}  // namespace vflat
