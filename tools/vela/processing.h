// The processing options (vela/process.h) as every subcommand that reads
// records takes them, and the processed-record text `vela process` writes.
#ifndef VELA_TOOLS_VELA_PROCESSING_H
#define VELA_TOOLS_VELA_PROCESSING_H

#include <string>
#include <vector>

#include "flatfile/flatfile.h"
#include "table.h"
#include "vela/process.h"

namespace CLI {
class App;
}

namespace vcmd {

// As the command line gives them.
struct process_args {
    std::string detrend, taper, pad, highpass, lowpass, order, hp_order, lp_order, luf_factor;
    bool keep_pads = false, causal = false, baseline = false, mask = false;
};
void add_process_options(CLI::App& sub, process_args& args);

// Checked.  `any` is false when no step is asked: records are then used as
// read, with no processing columns' values.
struct process_plan {
    vela_process_options opt{};
    bool any = false;
    bool mask = false;  // --mask-unusable: empty cells above 1 / LUF
    // --highpass header, --lowpass header: each record's own corners.
    bool hp_header = false, lp_header = false;
};
bool resolve(const process_args& args, process_plan& out, std::string& error);

// The flatfile columns of the processing parameters (the flatfile layer's
// vflat::process_columns) and their cells for one component: empty where
// a step did not run.
extern const std::vector<std::string> process_columns;
void add_process_cells(const vela_process_report& rep, std::vector<cell>& cells);
// The column that says why a cell is empty with --mask-unusable, and what
// a long layout's row says for a period above 1 / LUF.
using vflat::mask_column;
inline constexpr const char* mask_reason = "period above 1/luf_hz";
// Whether period t (s) is beyond the usable band of rep.
bool unusable(const vela_process_report& rep, double t);

// "# key: value" lines of the processed-record header for the parameters.
std::string process_header(const vela_process_report& rep);

}  // namespace vcmd

#endif
