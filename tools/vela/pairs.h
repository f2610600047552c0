// Pairs of horizontal components as the command names them: the --pairs
// listing, the output file of a pair, and the checks a batch of pairs needs
// before any work (vela rotd, vela flatfile).
#ifndef VELA_TOOLS_VELA_PAIRS_H
#define VELA_TOOLS_VELA_PAIRS_H

#include <string>
#include <vector>

#include "batch.h"
#include "table.h"

namespace vcmd {

struct pair_paths {
    std::string h1, h2;
};

// --pairs FILE: one pair a line, two paths separated by a comma or, in a
// line without one, by blanks; blank lines and '#' lines skipped.  False
// with a message naming the file and line.
bool read_pairs(const std::string& path, std::vector<pair_paths>& out, std::string& error);

// The output file name of each pair (both file names, "-" as stdin), after
// checking that standard input is read at most once and that with --output
// no two pairs would write one file; false (said on stderr) otherwise, the
// usage status.
bool pair_names(const std::vector<pair_paths>& pairs, const batch_args& args, const format_entry& format,
                std::vector<std::string>& names);

}  // namespace vcmd

#endif
