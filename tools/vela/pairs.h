// Pairs of horizontal components as the command names them: the --pairs
// listing, the output file of a pair, and the checks a batch of pairs needs
// before any work (vela rotd, vela flatfile).
#ifndef VELA_TOOLS_VELA_PAIRS_H
#define VELA_TOOLS_VELA_PAIRS_H

#include <string>
#include <vector>

#include "batch.h"
#include "input.h"
#include "table.h"

namespace CLI {
class App;
}

namespace vcmd {

// Declares --pairs FILE on a subcommand; `instead` begins its help line
// ("Pairs of horizontals instead", "Many records").
void add_pairs_option(CLI::App& sub, std::string& path, const char* instead);

struct pair_paths {
    std::string h1, h2;
    // A line of a pairs file that names no pair: its message ("--pairs:
    // FILE: line N: ...").  The pair fails by itself (the batch's status 1)
    // and the others run.
    std::string bad;
};

// --pairs FILE: one pair a line, two paths separated by a comma or, in a
// line without one, by blanks; blank lines and '#' lines skipped.  A line
// that is no pair becomes a pair_paths with `bad` set, every one of them
// named.  False with a message when the file cannot be read as a listing
// or holds no lines (the usage status).
bool read_pairs(const std::string& path, std::vector<pair_paths>& out, std::string& error);

// Record files or a --pairs listing, exactly one of them: false with "give
// record files or --pairs FILE, not both", or with `none` where neither is
// given.
bool files_or_pairs(const std::vector<std::string>& files, const std::string& pairs_file, const char* none,
                    std::string& error);

// A note for a pair of one file twice (by name or the same inode), or "".
std::string same_file_note(const pair_paths& p);

// How messages name a pair: "H1 + H2" (shown_name of each).
std::string pair_name(const pair_paths& p);

// Reads both components of a pair: "" or the message of the failure (a bad
// line of the pairs file, or a component that cannot be read, named after
// the pair), which fails that pair alone.
std::string load_pair(const pair_paths& p, const input_options& in, loaded& r1, loaded& r2);

// The output file name of each pair (both file names, "-" as stdin), after
// checking that standard input is read at most once and that with --output
// no two pairs would write one file; false (said on stderr) otherwise, the
// usage status.
bool pair_names(const std::vector<pair_paths>& pairs, const batch_args& args, const format_entry& format,
                std::vector<std::string>& names);

}  // namespace vcmd

#endif
