// Many records: computed in parallel on a TBB pool, written whole and in
// the order of the command line, so that the bytes do not depend on the
// number of threads.
#ifndef VELA_TOOLS_VELA_BATCH_H
#define VELA_TOOLS_VELA_BATCH_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table.h"

namespace CLI {
class App;
}

namespace vcmd {

// The batch options as the command line gives them.
struct batch_args {
    int jobs = 0;  // 0: one per core
    std::string output_dir;
    bool skip_existing = false;
};
void add_batch_options(CLI::App& sub, batch_args& args, bool with_output);

struct job_result {
    std::string body;   // the record's rows (table::add_row)
    std::string error;  // "FILE: line N: what" when the record failed
    std::string note;   // said on stderr, in order, when the record was written all the same
};
// A record that failed: no rows, the message.
inline job_result failure(std::string error) {
    job_result r;
    r.error = std::move(error);
    return r;
}

// A job computes item i; threads is what to give the engine (all of --jobs
// for a single item, 1 each when many run side by side).
using job_fn = std::function<job_result(std::size_t item, int32_t threads)>;

struct batch {
    std::vector<std::string> names;  // of the items, for --output file names ("-": stdin)
    const table* layout = nullptr;
    const format_entry* format = nullptr;
};

// Checks the options (usage status on a bad one, before any work), runs
// every item and writes its output to standard output or, with
// --output DIR, to DIR/<input file name>.<extension>, each through a
// temporary file renamed when complete.  Returns the exit status.
int run_batch(const batch& b, const batch_args& args, const job_fn& job);

}  // namespace vcmd

#endif
