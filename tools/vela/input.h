// The input options of every subcommand: --dt, --sps, --input-units,
// --scale, --demean, translated for the library's loader.
#ifndef VELA_TOOLS_VELA_INPUT_H
#define VELA_TOOLS_VELA_INPUT_H

#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "flatfile/flatfile.h"
#include "input/records.h"
#include "processing.h"

namespace CLI {
class App;
}

namespace vcmd {

// The input options every subcommand takes, as the command line gives them.
struct input_args {
    std::string dt, sps, units, scale;
    bool demean = false;
    // The processing options (processing.h): add_process_options declares
    // them on the subcommands that compute from processed records;
    // resolve() reads them with the rest.
    process_args process;
};
void add_input_options(CLI::App& sub, input_args& args);

// The same, checked: the options the library's loader takes.
using input_options = vflat::load_options;
// False with a message on a bad value (the usage status).
bool resolve(const input_args& args, input_options& out, std::string& error);
// The most bytes a record file may hold: --max-memory's (batch.h), named
// in the loader's message.
bool limit_input(const batch_args& batch, input_options& out, std::string& error);

// Loading is the library's (flatfile/flatfile.h): the command reads every
// record as Python does.
using vflat::load;
using vflat::load_all;
using vflat::load_error;
using vflat::loaded;
using vflat::message;
using vflat::shown_name;

}  // namespace vcmd

#endif
