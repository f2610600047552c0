// Strong-motion record files turned into the plain sample lists that
// specfloat and specfixed read.
//
// A record file (PEER AT2/VT2/DT2, USGS SMC, COSMOS V1/V2, K-NET/KiK-net
// ASCII, ESM/ITACA ASCII, GeoNet V1A/V2A, SAC, miniSEED, or two-column
// time,value text; any of them gzip-compressed) is recognised from its
// content, parsed in full, and described by a `record`: the samples, the
// time step, the units and what the header says about the station.  A file
// of several components (GeoNet) gives one record per component.  Parsing
// never stops half way with partial output: either the whole record or one
// `failure` that names the line (binary formats: the byte offset, in the
// message) and the problem.
//
// Numbers are read with std::from_chars, which no locale affects, and
// printed with snprintf in the "C" locale, which the programs never leave:
// a decimal-comma locale cannot change either.
#ifndef VELA_INPUT_RECORDS_H
#define VELA_INPUT_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/formats/list.h"

namespace vprep {

// One enumerator per row of input/formats/list.h, in its order.
enum class format {
#define VPREP_ENUMERATOR(id, name, title, described, tried, reads) id,
    VPREP_FORMATS(VPREP_ENUMERATOR)
#undef VPREP_ENUMERATOR
};

// Every format, in the list's order.
inline constexpr format all_formats[] = {
#define VPREP_ENUMERATOR(id, name, title, described, tried, reads) format::id,
    VPREP_FORMATS(VPREP_ENUMERATOR)
#undef VPREP_ENUMERATOR
};

// The name --format takes ("at2", "smc", "cosmos", "knet", "csv", ...).
const char* format_name(format f);
// How the format is called in messages ("PEER AT2", ...).
const char* format_title(format f);
std::optional<format> format_from_name(std::string_view name);
// Every --format name in the list's order, `between` after each but the
// last two and `before_last` between those: ("|", "|") gives
// "at2|smc|cosmos|knet|csv", (", ", " or ") "at2, smc, cosmos, knet or csv".
std::string format_names(std::string_view between, std::string_view before_last);

// The units of the samples.  The accelerations first; `counts` are a
// digitiser's raw numbers (miniSEED) until a sensitivity converts them
// (convert_counts); cm_s and cm are the velocity and displacement of PEER's
// VT2 and DT2 files.
// How the list of readable formats calls each, in the list's order:
// "PEER AT2, USGS SMC, COSMOS V1/V2, ...".
std::string format_descriptions();

enum class units { unknown, g, cm_s2, m_s2, mm_s2, counts, cm_s, cm };

// What the samples are of.
enum class quantity { acceleration, velocity, displacement };

// "g", "cm/s^2", "m/s^2", "mm/s^2", "counts", "cm/s", "cm" or "unknown".
const char* units_name(units u);
// "acceleration", "velocity", "displacement".
const char* quantity_name(quantity q);
// The factor that turns a value in `u` into cm/s^2 (standard gravity
// 980.665 for g); none for unknown units, counts and the units of velocity
// and displacement.
std::optional<double> scale_to_cm_s2(units u);
// Recognises an acceleration unit as agencies and spreadsheets write it:
// "g", "gal", "cm/s2", "cm/s^2", "cm/sec/sec", "m/s**2", "mm/s/s", ...
// (case and blanks ignored).  Velocity and displacement units are not
// recognised here: this is what --input-units and a header's acceleration
// unit go through.
units units_from_text(std::string_view text);

// Sixteen bytes a sample: the text is not a copy of its own but a piece of
// the record's source (record::source), named by where it lies there.
struct sample {
    double value = 0.0;
    // The number exactly as the file writes it, when "%lf" reads that text as
    // the same number (sample_text gives it); 0 when it has to be printed
    // instead (a Fortran "D" exponent, or a value computed from the file,
    // such as K-NET counts times the scale factor).  Packed as
    // offset << 17 | length, the offset in the record's source; while a
    // reader runs, the offset is the text's address (see parse).
    uint64_t text = 0;
};

struct record {
    format fmt = format::at2;
    double dt = 0.0;  // seconds between samples
    units unit = units::unknown;
    quantity kind = quantity::acceleration;  // velocity: PEER VT2; displacement: PEER DT2
    std::string station;    // empty when the header does not say
    std::string component;  // empty when the header does not say
    // Network and location codes (ESM, SAC, miniSEED), empty when the
    // header does not say; miniSEED's StationXML look-up needs them.
    std::string network, location;
    // The time of the first sample, as the header gives it (ISO 8601 for
    // miniSEED, "2019-07-28T16:09:19.870"); empty when it does not say.
    std::string start;
    // The corners of the band-pass filter the agency applied, Hz (ESM's
    // LOW_CUT/HIGH_CUT_FREQUENCY_HZ, GeoNet's transition bands: the lower
    // band's upper edge and the upper band's lower edge, where the filter
    // passes in full); none when the header states none.
    std::optional<double> highpass_hz, lowpass_hz;
    // What the samples already include of a conversion from counts, as
    // written ("7845(gal)/8223790" for K-NET; "1/427685.0769343 m/s^2" for
    // miniSEED converted by a sensitivity); empty otherwise.
    std::string count_scale;
    bool gzip = false;  // the file was gzip-compressed
    // The text the samples' texts are pieces of (the file's content, or what
    // it inflates to), shared by the records of one file; null when no
    // sample has a text.
    std::shared_ptr<const std::string> source;
    std::vector<sample> samples;
};

// The text of s, a sample of r, as the file writes it; empty when it has
// none.
std::string_view sample_text(const record& r, const sample& s);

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
    std::optional<record> rec;  // set on success; of a file of several components, the first
    std::vector<record> more;   // the second and later components, in the file's order
    failure error{problem::unknown_format, 0, {}};  // meaningful when rec is empty

    std::size_t count() const { return rec ? 1 + more.size() : 0; }
    record& at(std::size_t i) { return i == 0 ? *rec : more[i - 1]; }
    const record& at(std::size_t i) const { return i == 0 ? *rec : more[i - 1]; }
};

// Whether the bytes are gzip-compressed (its magic bytes 1f 8b).
bool is_gzip(std::string_view bytes);
// Inflates gzip bytes (every member, concatenated) into `out`.  On damage
// a failure of kind `truncated` or `bad_value` naming the byte offset of
// the compressed input; the output is refused past `limit` bytes, which
// keeps a small damaged or malicious file from asking for gigabytes.
constexpr std::size_t gunzip_limit = std::size_t{1} << 31;
std::optional<failure> gunzip(std::string_view bytes, std::string& out, std::size_t limit = gunzip_limit);

// The format the content looks like, or none.  Only a bounded head of the
// content is examined (of gzip input, of what it inflates to).
std::optional<format> detect(std::string_view text);

// Parses `text` as `fmt`, or as the detected format when `fmt` is empty.
// gzip input is inflated first, then read as its content is.
parsed parse(std::string_view text, std::optional<format> fmt = std::nullopt);
// parse() for a caller that wants the values only: the records keep no
// copy of the input for the samples' texts (sample_text gives none).
parsed parse_values(std::string_view text, std::optional<format> fmt = std::nullopt);

// ---- Naming one component of a file ---------------------------------------
// "FILE#COMPONENT" names one record of a file of several: COMPONENT is the
// component's name as its header gives it (case ignored: "FILE.V2A#up"),
// or its 1-based position ("FILE.V2A#2").  A path that names an existing
// file is a path even when it holds '#'; otherwise the text after the last
// '#' is the component.
struct record_name {
    std::string path;
    std::string component;  // empty: the whole file
};
record_name split_record_name(const std::string& text);
// The index into p.at() of the component `which` names, or a message
// ("no component 'X' in the file: it holds N28W, S62W, Up").  `p` must hold
// a record.
std::optional<std::size_t> find_component(const parsed& p, std::string_view which, std::string& error);
// "N28W, S62W, Up" (or "1, 2, 3" where the header names none).
std::string component_list(const parsed& p);

// ---- Counts ----------------------------------------------------------------
// Turns a record in counts into `u`: each sample divided by `per_unit`
// (counts per unit, a sensitivity as StationXML gives it) or, with
// `multiply`, times `per_count` (units per count, as --scale gives it).
// `written` is how count_scale then describes it.  A sample that would
// become infinite is refused.  Requires rec.unit == units::counts.
std::optional<failure> convert_counts(record& rec, double factor, bool multiply, units u, std::string written);

// The overall sensitivity of a channel in a StationXML document: the
// InstrumentSensitivity of the channel NET.STA.LOC.CHA whose epoch holds
// `time` (ISO 8601; empty: the only epoch, or the last).
struct sensitivity {
    double counts_per_unit = 0.0;
    std::string input_units;  // as written ("m/s**2")
    units unit = units::unknown;  // the acceleration unit that names, if any
};
std::optional<sensitivity> stationxml_sensitivity(std::string_view xml, const record& rec, std::string& error);
// Where a record's StationXML is looked for: NET.STA.xml beside the file.
std::string stationxml_beside(const std::string& path, const record& rec);
// A record in counts, converted by its StationXML beside the file, if that
// exists; the record is left in counts when it does not.  False with a
// message when the document exists and cannot be read or used.
bool convert_by_stationxml(const std::string& path, record& rec, std::string& error);

// Reads the file at `path` ("-": standard input) and parses it as parse()
// does.  A file that cannot be opened or read is a failure of kind
// `unreadable`, line 0, saying "cannot open '<path>': <reason>" or "error
// reading <path or standard input>: <reason>".  Records in counts are
// converted by the StationXML beside the file (convert_by_stationxml); one
// that exists and cannot be used is a failure of kind `bad_header`.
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
