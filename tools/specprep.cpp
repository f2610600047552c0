// specprep: an agency's strong-motion record file to the one-sample-a-line
// input of specfloat and specfixed.
//
//   specprep [--format NAME] [--info] [--cm] [file | -]
//
// NAME is one of the formats of src/input/formats/list.h, from which the
// usage line and the messages take their list of names.
//
// Writes the samples to standard output and, on standard error, a line
// with the sample rate and the scale to cm/s^2 to pass on; with --info,
// key=value lines on standard output instead.  Nothing reaches standard
// output unless the whole file has parsed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cli/diag.h"
#include "input/records.h"

namespace {

const char* const prog = "specprep";

enum : int {
    exit_ok = 0,
    exit_usage = 2,
    exit_unreadable = 3,
    exit_unknown_format = 4,
    exit_bad_header = 5,
    exit_bad_value = 6,
    exit_count_mismatch = 7,
    exit_truncated = 8,
    exit_uneven_step = 9,
    exit_write = 10,
};

int exit_status(vprep::problem p) {
    switch (p) {
    case vprep::problem::unknown_format: return exit_unknown_format;
    case vprep::problem::bad_header: return exit_bad_header;
    case vprep::problem::bad_value: return exit_bad_value;
    case vprep::problem::count_mismatch: return exit_count_mismatch;
    case vprep::problem::truncated: return exit_truncated;
    case vprep::problem::uneven_step: return exit_uneven_step;
    case vprep::problem::unreadable: return exit_unreadable;
    }
    return exit_bad_value;
}

void print_usage(std::FILE* to) {
    std::fprintf(to, "usage: %s [--format %s] [--info] [--cm] [file | -]\n", prog,
                 vprep::format_names("|", "|").c_str());
}

int usage() {
    print_usage(stderr);
    return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    std::optional<vprep::format> fmt;
    bool info = false;
    bool to_cm = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!options_done && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                options_done = true;
            } else if (a == "--info") {
                info = true;
            } else if (a == "--cm") {
                to_cm = true;
            } else if (a == "-h" || a == "--help") {
                print_usage(stdout);
                return exit_ok;
            } else if (a == "--format" || a.substr(0, 9) == "--format=") {
                std::string_view name;
                if (a == "--format") {
                    if (i + 1 == argc) {
                        vio::diag(prog, "--format needs a name: %s", vprep::format_names(", ", " or ").c_str());
                        return usage();
                    }
                    name = argv[++i];
                } else {
                    name = a.substr(9);
                }
                fmt = vprep::format_from_name(name);
                if (!fmt) {
                    vio::diag(prog, "unknown format '%.*s': use %s", static_cast<int>(name.size()), name.data(),
                              vprep::format_names(", ", " or ").c_str());
                    return usage();
                }
            } else {
                vio::diag(prog, "unknown option '%s'", argv[i]);
                return usage();
            }
            continue;
        }
        if (path) {
            vio::diag(prog, "one record file at a time ('%s' and '%s')", path, argv[i]);
            return usage();
        }
        path = argv[i];
    }

    // Unreadable files come back as failures too, with the message to show.
    // "FILE#COMPONENT" picks one record of a file of several.
    const vprep::record_name rn = vprep::split_record_name(path ? path : "-");
    const vprep::parsed p = vprep::parse_file(rn.path, fmt);
    if (!p.rec) {
        if (p.error.line > 0)
            vio::diag(prog, "line %ld: %s", p.error.line, p.error.what.c_str());
        else
            vio::diag(prog, "%s", p.error.what.c_str());
        return exit_status(p.error.kind);
    }
    std::size_t which = 0;
    if (!rn.component.empty()) {
        std::string why;
        const auto k = vprep::find_component(p, rn.component, why);
        if (!k) {
            vio::diag(prog, "%s", why.c_str());
            return exit_bad_header;
        }
        which = *k;
    } else if (p.count() > 1) {
        vio::diag(prog, "the file holds %zu components (%s): name one as FILE#COMPONENT", p.count(),
                  vprep::component_list(p).c_str());
        return exit_bad_header;
    }
    const vprep::record& rec = p.at(which);
    if (!info && rec.kind != vprep::quantity::acceleration) {
        vio::diag(prog, "a %s file holds %s, not acceleration: --info shows it", vprep::format_title(rec.fmt),
                  vprep::quantity_name(rec.kind));
        return exit_bad_header;
    }
    if (to_cm && !vprep::scale_to_cm_s2(rec.unit)) {
        vio::diag(prog, "units unknown: --cm needs a header that gives g, gal, cm/s^2 or m/s^2");
        return exit_bad_header;
    }

    const std::string out = info ? vprep::info_text(rec, to_cm) : vprep::samples_text(rec, to_cm);
    if (!info) vio::diag(prog, "%s", vprep::summary(rec, to_cm).c_str());
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0 ||
        std::ferror(stdout)) {
        vio::diag(prog, "error writing standard output: %s", std::strerror(errno));
        return exit_write;
    }
    return exit_ok;
}
