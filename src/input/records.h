// Strong-motion record files turned into the plain sample lists that
// specfloat and specfixed read.
//
// A record file (PEER AT2, USGS SMC, COSMOS V1/V2, K-NET/KiK-net ASCII, or
// two-column time,value text) is recognised from its content, parsed in
// full, and described by a `record`: the samples, the time step, the units
// and what the header says about the station.  Parsing never stops half way
// with partial output: either the whole record or one `failure` that names
// the line and the problem.
//
// Numbers are read with std::from_chars, which no locale affects, and
// printed with snprintf in the "C" locale, which the programs never leave:
// a decimal-comma locale cannot change either.
#ifndef VELA_INPUT_RECORDS_H
#define VELA_INPUT_RECORDS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/formats/list.h"

namespace vprep {

// One enumerator per row of input/formats/list.h, in its order.
enum class format {
#define VPREP_ENUMERATOR(id, name, title, described, tried) id,
    VPREP_FORMATS(VPREP_ENUMERATOR)
#undef VPREP_ENUMERATOR
};

// Every format, in the list's order.
inline constexpr format all_formats[] = {
#define VPREP_ENUMERATOR(id, name, title, described, tried) format::id,
    VPREP_FORMATS(VPREP_ENUMERATOR)
#undef VPREP_ENUMERATOR
};

// The name --format takes ("at2", "smc", "cosmos", "knet", "csv").
const char* format_name(format f);
// How the format is called in messages ("PEER AT2", ...).
const char* format_title(format f);
std::optional<format> format_from_name(std::string_view name);
// Every --format name in the list's order, `between` after each but the
// last two and `before_last` between those: ("|", "|") gives
// "at2|smc|cosmos|knet|csv", (", ", " or ") "at2, smc, cosmos, knet or csv".
std::string format_names(std::string_view between, std::string_view before_last);

enum class units { unknown, g, cm_s2, m_s2 };

// "g", "cm/s^2", "m/s^2" or "unknown".
const char* units_name(units u);
// The factor that turns a value in `u` into cm/s^2 (standard gravity
// 980.665 for g); none for unknown units.
std::optional<double> scale_to_cm_s2(units u);
// Recognises a unit as agencies and spreadsheets write it: "g", "gal",
// "cm/s2", "cm/s^2", "cm/sec/sec", "m/s**2", ... (case and blanks ignored).
units units_from_text(std::string_view text);

struct sample {
    double value;
    // The number exactly as the file writes it, when "%lf" reads that text as
    // the same number; empty when it has to be printed instead (a Fortran
    // "D" exponent, or a value computed from the file, such as K-NET counts
    // times the scale factor).
    std::string text;
};

struct record {
    format fmt = format::at2;
    double dt = 0.0;  // seconds between samples
    units unit = units::unknown;
    std::string station;    // empty when the header does not say
    std::string component;  // empty when the header does not say
    // K-NET only: the scale factor as written ("7845(gal)/8223790"), which
    // the samples already include.
    std::string count_scale;
    std::vector<sample> samples;
};

// The kinds of bad input, one exit status each in specprep.
enum class problem {
    unknown_format,  // no known format, or not the one asked for
    bad_header,      // a header field missing, unreadable or contradictory
    bad_value,       // a sample that is not a number, or a malformed data line
    count_mismatch,  // the header promises N samples and the file holds another count
    truncated,       // the file ends inside its header or inside a data line
    uneven_step,     // time,value text whose times are not evenly spaced
    unreadable,      // parse_file could not open or read the file
};

struct failure {
    problem kind;
    long line;         // 1-based line the problem is on; 0 when none applies
    std::string what;  // lower case, no final period
};

struct parsed {
    std::optional<record> rec;  // set on success
    failure error{problem::unknown_format, 0, {}};  // meaningful when rec is empty
};

// The format the content looks like, or none.
std::optional<format> detect(std::string_view text);

// Parses `text` as `fmt`, or as the detected format when `fmt` is empty.
parsed parse(std::string_view text, std::optional<format> fmt = std::nullopt);

// Reads the file at `path` ("-": standard input) and parses it as parse()
// does.  A file that cannot be opened or read is a failure of kind
// `unreadable`, line 0, saying "cannot open '<path>': <reason>" or "error
// reading <path or standard input>: <reason>".
parsed parse_file(const std::string& path, std::optional<format> fmt = std::nullopt);

// The sample lines to write: one number per line, each ending in "\n".
// Values are copied as written unless a conversion applies: `to_cm` with a
// scale other than 1, or samples without text; those are printed "%.17g".
// `to_cm` requires known units.
std::string samples_text(const record& rec, bool to_cm);

// "key=value" lines for scripts: format, samples, dt, sps, units,
// scale_to_cm_s2, and station and component when the header has them.  They
// describe the samples as samples_text(rec, to_cm) writes them.
std::string info_text(const record& rec, bool to_cm);

// One line for a person (no program name, no line end), e.g.
// "PEER AT2, 5372 samples, dt 0.01 s (100 sps), units g: scale to cm/s^2 980.665".
std::string summary(const record& rec, bool to_cm);

// "%.15g": how dt, sps and scales are shown.  Fifteen digits hold every
// decimal a header writes, and hide the last-bit noise of a quotient such as
// 1 / 0.005, so that people and scripts see 0.01, 200 and 980.665.
std::string short_number(double v);

}  // namespace vprep

#endif
