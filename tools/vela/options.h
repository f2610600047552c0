// The option values the subcommands share, from their text to what the
// jobs use: numbers read strictly, units, period and damping lists.  Each
// parser returns false with a message naming the option and the text; the
// caller turns it into the usage status before any work is done.
#ifndef VELA_TOOLS_VELA_OPTIONS_H
#define VELA_TOOLS_VELA_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flatfile/flatfile.h"
#include "input/records.h"
#include "vela/engine.h"

namespace vcmd {

// Units, the shortest decimal and column names are the library's
// (flatfile/flatfile.h), shared with Python.
using vflat::accel_unit;
using vflat::accel_unit_of;
using vflat::shortest;

// "g", "cm/s2" or "m/s2", and the spellings units_from_text knows
// ("gal", "cm/s^2", "m/s**2", ...).
bool parse_units(const char* option, const std::string& text, vprep::units& out, std::string& error);

// A strictly written number that is finite and > 0.
bool parse_positive(const char* option, const std::string& text, double& out, std::string& error);

// --periods: a named set (nga-west2, long, short), log:TMIN:TMAX:N, a comma
// list, or @file with one period a line.  Every period finite and > 0.
bool parse_periods(const std::string& text, std::vector<double>& out, std::string& error);

// --frequencies: a named set (nga-west2-eas), log:FMIN:FMAX:N, a comma
// list, or @file with one frequency a line, in Hz.  Every one finite and > 0.
bool parse_frequencies(const std::string& text, std::vector<double>& out, std::string& error);

// --damping: percentages, comma separated, each 0 <= d < 100.
bool parse_dampings(const std::string& list, std::vector<double>& out, std::string& error);

// --percentiles: comma separated, each 0 <= p <= 100, none twice.
bool parse_percentiles(const std::string& list, std::vector<double>& out, std::string& error);

// Listing files (-p @FILE, --pairs FILE): more bytes than this are refused
// before they are read whole.
inline constexpr std::size_t max_listing_bytes = std::size_t{64} << 20;

// --substeps: auto (VELA_SUBSTEPS_AUTO), off (VELA_SUBSTEPS_OFF) or a whole
// number K from 1 to max_fixed_substeps.
inline constexpr int32_t max_fixed_substeps = VELA_SUBSTEPS_MAX;
bool parse_substeps(const std::string& text, int32_t& out, std::string& error);

// s without blanks, tabs and '\r' at either end.
std::string_view trim(std::string_view s);

// Reads a small listing file (periods, pairs) line by line: each line
// trimmed, blank lines and lines starting with '#' skipped, take(lineno,
// line) called for the rest; it returns false, with error set, to stop.
// A file that cannot be read gives "<path>: <why>".
bool read_listing(const std::string& path, const std::function<bool(long, std::string_view)>& take,
                  std::string& error);

// What names a set for messages and the manual: "nga-west2, long, short".
std::string period_set_names();

// The names of a table's entries (each with a `name`), in its order: what
// an option of that table takes (CLI::IsMember).
std::vector<std::string> names_of(const auto& entries) {
    std::vector<std::string> n;
    for (const auto& e : entries) n.emplace_back(e.name);
    return n;
}

}  // namespace vcmd

#endif
