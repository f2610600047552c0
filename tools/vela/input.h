// One input file to the samples the engine takes: cm/s^2 at a known step.
#ifndef VELA_TOOLS_VELA_INPUT_H
#define VELA_TOOLS_VELA_INPUT_H

#include <optional>
#include <string>
#include <vector>

#include "input/records.h"
#include "processing.h"

namespace CLI {
class App;
}

namespace vcmd {

// The input options every subcommand takes, as the command line gives them.
struct input_args {
    std::string dt, sps, units;
    bool demean = false;
    process_args process;
};
// The input options and the processing options (processing.h).
void add_input_options(CLI::App& sub, input_args& args);

// The same, checked.
struct input_options {
    std::optional<double> dt;          // --dt, or 1 / --sps as specfloat takes it
    std::optional<vprep::units> unit;  // --input-units
    bool demean = false;
    process_plan process;  // run on acc after --demean
};
// False with a message on a bad value (the usage status).
bool resolve(const input_args& args, input_options& out, std::string& error);

struct loaded {
    std::string format;  // a format_name, "csv" for time,value text, "plain" for one value a line
    std::string station, component;
    vprep::units unit = vprep::units::unknown;  // of the values in the file
    double scale = 1.0;                         // to cm/s^2
    double dt = 0.0;
    std::vector<double> values;  // as the file gives them
    std::vector<double> acc;     // values * scale, in cm/s^2; demeaned when asked
    double mean = 0.0;           // of acc before demeaning, cm/s^2
    bool processed = false;      // the processing options asked for a step
    vela_process_report processing{};  // what was done, when processed
};

struct load_error {
    long line = 0;  // 0 when the problem has no line
    std::string what;
};

// How messages name an input: its path, or "standard input" for "-".
std::string shown_name(const std::string& path);
// "FILE: line N: what", or "FILE: what" when no line applies.
std::string message(const std::string& path, const load_error& e);

// Reads, recognises and converts one input.  An agency file gives its own
// step and units; --dt/--sps and --input-units then must agree with the
// header (or supply the units it does not state).  Plain text takes them
// from the options, a header row, or its times.
bool load(const std::string& path, const input_options& opt, loaded& out, load_error& error);

}  // namespace vcmd

#endif
