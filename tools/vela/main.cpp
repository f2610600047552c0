// vela: response spectra of earthquake records, a command with
// subcommands (vela spectrum, vela rotd, vela info), each in a file of its own.
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "command.h"
#include "messages.h"

namespace {

struct subcommand {
    const char* name;
    const char* about;
    vcmd::define_fn define;
};

constexpr subcommand subcommands[] = {
    {"spectrum", "Response spectra (Sd, Sv, Sa, PSV, PSA) of records for lists of periods and dampings",
     vcmd::define_spectrum},
    {"rotd", "RotD50, RotD100 (any RotDnn), GMRotD50, GMRotI50 and rotated PGA/PGV/PGD of pairs of horizontals",
     vcmd::define_rotd},
    {"fourier", "Smoothed Fourier amplitude spectra of records and the EAS of pairs (Konno-Ohmachi)",
     vcmd::define_fourier},
    {"info", "What record files hold: format, step, units, mean, PGA/PGV/PGD, the largest specfixed scale",
     vcmd::define_info},
    {"flatfile", "The whole flatfile row of records or pairs: PGA, PGV, PGD, Arias, durations, CAV and PSA (RotD50 for pairs)",
     vcmd::define_flatfile},
    {"process", "Records processed before spectra: trend, taper, pads, Butterworth filters, baseline", vcmd::define_process},
    {"history", "Response time histories u, v and absolute a of oscillators, with the ground a, v and d on their grid",
     vcmd::define_history},
};

int run(int argc, char** argv) {
    CLI::App app{"vela: response spectra of earthquake records", vcmd::prog};
    app.set_version_flag("--version", std::string(vcmd::prog) + " " + VELA_VERSION);
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string(vcmd::prog) + ": " + vcmd::escaped(e.what()) + " (see --help)\n";
    });
    std::vector<std::pair<CLI::App*, std::function<int()>>> runs;
    for (const auto& s : subcommands) {
        CLI::App* sub = app.add_subcommand(s.name, s.about);
        runs.emplace_back(sub, s.define(*sub));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here too, with status 0.
        return app.exit(e) == 0 ? vcmd::exit_ok : vcmd::exit_usage;
    }
    for (const auto& [sub, run] : runs)
        if (sub->parsed()) return run();
    return vcmd::exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
    // A record's own allocations fail that record (run_batch); this is for
    // the rest (options, lists, the pool), which no run can do without.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("vela: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vela: %s\n", e.what());
    }
    return vcmd::exit_no_memory;
}
