// The vela command: what its subcommands share.
//
// Each subcommand is one entry of the table in main.cpp: a function that
// declares its options on a CLI11 subcommand and returns the job to run
// once the whole command line has parsed.  Adding one is one more file and
// one more line there.
#ifndef VELA_TOOLS_VELA_COMMAND_H
#define VELA_TOOLS_VELA_COMMAND_H

#include <functional>

namespace CLI {
class App;
}

namespace vcmd {

inline const char* const prog = "vela";

// Exit statuses, as the manual's EXIT STATUS table lists them.
enum exit_status : int {
    exit_ok = 0,
    exit_some_failed = 1,  // some records could not be read or computed; the others were written
    exit_usage = 2,        // bad option, argument or period list: nothing was done
    exit_write = 3,        // standard output or an output file could not be written
    exit_no_memory = 4,    // the system refused memory outside any one record: the run stopped there
};

// Declares a subcommand's options on `sub` and returns what runs it.
using define_fn = std::function<int()> (*)(CLI::App& sub);

std::function<int()> define_spectrum(CLI::App& sub);
std::function<int()> define_rotd(CLI::App& sub);
std::function<int()> define_info(CLI::App& sub);
std::function<int()> define_flatfile(CLI::App& sub);
std::function<int()> define_fourier(CLI::App& sub);
std::function<int()> define_process(CLI::App& sub);
std::function<int()> define_history(CLI::App& sub);

}  // namespace vcmd

#endif
