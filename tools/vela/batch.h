// Many records: computed in parallel on the engine's threads, written whole and in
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
    std::string max_memory;  // --max-memory as given; empty: the default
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

// The memory the records computed at once may hold together: --max-memory,
// by default a fraction of the machine's physical memory.  A job claims what
// its record needs (its samples, the engine's work space and sub-step grids,
// its rows) before the engine allocates it, and waits while other records
// hold the rest; a record that needs more than the whole fails by itself.
inline constexpr double default_memory_fraction = 0.5;

class memory_claim {
public:
    memory_claim() = default;
    memory_claim(const memory_claim&) = delete;
    memory_claim& operator=(const memory_claim&) = delete;
    ~memory_claim();

    // Claims bytes more for this record (waiting for them); "" or, when the
    // record needs more than --max-memory in all, the message naming what.
    std::string take(int64_t bytes, const std::string& what);

private:
    int64_t held_ = 0;
};

// The memory --max-memory gives (bytes), or its default; false with the
// message on a size it does not read (the usage status).  The loader takes
// it as the most a record file may hold (input_options.max_bytes).
bool memory_limit(const batch_args& args, int64_t& bytes, std::string& error);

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
