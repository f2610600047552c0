// Record files to samples in cm/s^2: the rules every front end reads by.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

// The head of a file that decides whether it is text: no reader of text
// takes a NUL byte, so one there (and no binary format or gzip recognised
// in the head) calls the file binary before the rest, a gigabyte of zeros
// say, is read.
constexpr std::size_t binary_look = 4096;

std::string mib(std::uint64_t bytes) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    return b;
}

bool too_big(std::uint64_t bytes, const load_options& opt, load_error& error) {
    return fail(error, 0,
                "a file of " + mib(bytes) + ", more than the " + mib(opt.max_bytes) + " of " +
                    std::string(opt.max_bytes_arg),
                vprep::problem::unreadable);
}

bool read_input(const std::string& path, const load_options& opt, std::string& text, load_error& error) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error, 0, std::string("cannot open: ") + std::strerror(errno), vprep::problem::unreadable);
    // A regular file's size is known before it is read.
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && static_cast<std::uint64_t>(st.st_size) > opt.max_bytes) {
        if (!from_stdin) close(fd);
        return too_big(static_cast<std::uint64_t>(st.st_size), opt, error);
    }
    vio::read_status rs = vio::read_at_most(fd, text, binary_look - 1);
    const std::size_t nul = text.find('\0');
    const bool binary = nul < binary_look && !opt.format && !vprep::is_gzip(text) && !vprep::detect(text);
    if (rs == vio::read_status::over_limit && !binary) {
        // Room for the whole file at once: a string that grows as it reads
        // holds its old and its new copy while it moves.
        if (regular && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
        rs = vio::read_at_most(fd, text, opt.max_bytes);
    }
    const int read_errno = errno;
    if (!from_stdin) close(fd);
    if (rs == vio::read_status::error)
        return fail(error, 0, std::string("cannot read: ") + std::strerror(read_errno), vprep::problem::unreadable);
    if (binary)
        return fail(error, 0,
                    "binary data (a NUL byte at byte " + std::to_string(nul + 1) + "), not a format vela reads",
                    vprep::problem::unknown_format);
    if (rs == vio::read_status::over_limit)
        return fail(error, 0, "more than the " + mib(opt.max_bytes) + " of " + std::string(opt.max_bytes_arg),
                    vprep::problem::unreadable);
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

// Counts become acceleration by the caller's scale, or by the StationXML
// beside the file; left in counts where the caller allows it.
bool from_counts(const std::string& path, const load_options& opt, vprep::record& rec, load_error& error) {
    if (opt.scale) {
        if (!opt.unit)
            return fail(error, 0,
                        std::string(opt.scale_arg) + " needs " + std::string(opt.units_arg) + ": the unit a count is " +
                            std::string(opt.scale_arg) + " of");
        if (auto f = vprep::convert_counts(rec, *opt.scale, true, *opt.unit,
                                           vprep::short_number(*opt.scale) + " " + vprep::units_name(*opt.unit)))
            return fail(error, f->line, f->what, f->kind);
        return true;
    }
    std::string why;
    if (!path.empty() && !vprep::convert_by_stationxml(path, rec, why)) return fail(error, 0, why);
    if (rec.unit == vprep::units::counts && opt.require_units)
        return fail(error, 0,
                    "the file holds counts: give " + std::string(opt.scale_arg) + " (units of " +
                        std::string(opt.units_arg) + " per count) or put the station's StationXML " +
                        vprep::stationxml_beside(path, rec) + " beside it");
    // The sensitivity gives the units; the caller's can only agree.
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
    out.network = rec.network;
    out.location = rec.location;
    out.start = rec.start;
    out.kind = rec.kind;
    out.highpass_hz = rec.highpass_hz;
    out.lowpass_hz = rec.lowpass_hz;
    out.count_scale = rec.count_scale;
    out.dt = rec.dt;
    out.values.reserve(rec.samples.size());
    for (const auto& s : rec.samples) out.values.push_back(s.value);
    if (rec.kind != vprep::quantity::acceleration) {
        if (!opt.any_quantity)
            return fail(error, 0,
                        std::string("a ") + vprep::format_title(rec.fmt) + " file holds " +
                            vprep::quantity_name(rec.kind) + ", not acceleration: only vela info reads it");
        // As written, in cm/s or cm.
        out.unit = rec.unit;
        out.scale = 1.0;
        return true;
    }
    if (rec.unit == vprep::units::counts) {  // nothing converted them, and the caller allows it
        out.unit = rec.unit;
        out.scale = 1.0;
        return true;
    }
    return settle_units(rec.unit, opt, out, error);
}

// One multiplication per sample, as specfloat scales its input.
bool finish(const load_options& opt, loaded& out, load_error& error) {
    out.acc.resize(out.values.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        out.acc[i] = out.values[i] * out.scale;
        sum += out.acc[i];
    }
    out.mean = out.acc.empty() ? 0.0 : sum / static_cast<double>(out.acc.size());
    if (opt.demean)
        for (double& a : out.acc) a -= out.mean;
    // Processing is for accelerations; velocity and displacement files are
    // shown as they are.
    if (!opt.process || out.kind != vprep::quantity::acceleration) return true;
    vela_process_options po = *opt.process;
    if (opt.hp_from_header) {
        if (!out.highpass_hz)
            return fail(error, 0, "the header states no high-pass corner: give --highpass HZ", vprep::problem::bad_header);
        po.hp_hz = *out.highpass_hz;
    }
    if (opt.lp_from_header) {
        if (!out.lowpass_hz)
            return fail(error, 0, "the header states no low-pass corner: give --lowpass HZ", vprep::problem::bad_header);
        po.lp_hz = *out.lowpass_hz;
    }
    vela_process_report rep{};
    char msg[256];
    if (vela_process_plan(&po, static_cast<int32_t>(out.acc.size()), out.dt, &rep, msg, sizeof msg) != VELA_OK)
        return fail(error, 0, msg, vprep::problem::bad_value);
    std::vector<double> processed(static_cast<std::size_t>(rep.nout));
    if (vela_process(&po, out.acc.data(), static_cast<int32_t>(out.acc.size()), out.dt, processed.data(), &rep, msg,
                     sizeof msg) != VELA_OK)
        return fail(error, 0, msg, vprep::problem::bad_value);
    out.acc = std::move(processed);
    out.processing = rep;
    return true;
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
    return escaped(shown_name(path) + ": " + (e.line > 0 ? "line " + std::to_string(e.line) + ": " : "") + e.what);
}

std::string escaped(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool load_text_all(std::string_view bytes, const std::string& path, std::string_view component,
                   const load_options& opt, std::vector<loaded>& all, load_error& error) {
    all.clear();
    std::string inflated;
    std::string_view text = bytes;
    if (vprep::is_gzip(bytes)) {
        if (auto f = vprep::gunzip(bytes, inflated, std::min<std::uint64_t>(vprep::gunzip_limit, opt.max_bytes)))
            return fail(error, 0, f->what, f->kind);
        text = inflated;
    }
    const std::optional<vprep::format> fmt = opt.format ? opt.format : vprep::detect(text);
    if (fmt && *fmt != vprep::format::csv) {
        // The agency formats.  Time,value text goes to the plain reader
        // below, which reads it by the csv format's rules and also takes
        // the step the csv format has no use for.
        // The values are all the loader keeps: no copy of the file for the
        // samples' texts.
        vprep::parsed p = vprep::parse_values(text, fmt);
        if (!p.rec) return fail(error, p.error.line, p.error.what, p.error.kind);
        std::size_t first = 0, last = p.count();
        if (!component.empty()) {
            std::string why;
            const auto k = vprep::find_component(p, component, why);
            if (!k) return fail(error, 0, why);
            first = *k;
            last = *k + 1;
        }
        for (std::size_t i = first; i < last; ++i) {
            vprep::record& rec = p.at(i);
            if (rec.unit == vprep::units::counts && !from_counts(path, opt, rec, error)) return false;
            loaded out;
            if (!from_agency(rec, opt, out, error)) return false;
            all.push_back(std::move(out));
        }
    } else if (!component.empty()) {
        return fail(error, 0, "'#" + std::string(component) + "' names a component, and the file holds one record");
    } else if (opt.format || opt.dt || vprep::plain::looks_plain(text)) {
        // Given a step, the user says the file is plain text: a bad first
        // line is then a bad number, not an unknown format.
        loaded out;
        if (!from_plain(text, opt, out, error)) return false;
        all.push_back(std::move(out));
    } else {
        return fail(error, 0,
                    text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos
                        ? "the input is empty"
                        : "not a format vela reads (" + vprep::format_descriptions() + ", one value a line)",
                    vprep::problem::unknown_format);
    }
    for (loaded& out : all)
        if (vprep::scale_to_cm_s2(out.unit) || out.kind != vprep::quantity::acceleration) if (!finish(opt, out, error)) return false;
    return true;
}

namespace {

// The one record of several, or an error naming them.
bool only_one(std::vector<loaded>& all, const load_options& opt, loaded& out, load_error& error) {
    if (all.size() > 1) {
        std::string names;
        for (const auto& r : all) names += (names.empty() ? "" : ", ") + r.component;
        return fail(error, 0,
                    "the file holds " + std::to_string(all.size()) + " components (" + names +
                        "): " + std::string(opt.component_hint));
    }
    out = std::move(all.front());
    return true;
}

}  // namespace

bool load_text(std::string_view text, const std::string& path, std::string_view component, const load_options& opt,
               loaded& out, load_error& error) {
    std::vector<loaded> all;
    return load_text_all(text, path, component, opt, all, error) && only_one(all, opt, out, error);
}

bool load_text(std::string_view text, const load_options& opt, loaded& out, load_error& error) {
    return load_text(text, std::string(), {}, opt, out, error);
}

bool load_all(const std::string& name, const load_options& opt, std::vector<loaded>& out, load_error& error) {
    const vprep::record_name rn = vprep::split_record_name(name);
    std::string text;
    if (!read_input(rn.path, opt, text, error)) return false;
    return load_text_all(text, rn.path, rn.component, opt, out, error);
}

bool load(const std::string& name, const load_options& opt, loaded& out, load_error& error) {
    std::vector<loaded> all;
    return load_all(name, opt, all, error) && only_one(all, opt, out, error);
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
