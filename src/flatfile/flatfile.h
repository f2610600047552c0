// What a flatfile row is, once, for the vela command and for Python.
//
// A row is one record (or one pair of horizontal components) at one
// damping: its record and component names, its ground motion, and its
// response spectrum at a list of periods.  This layer owns every rule that
// decides what such a row holds, so that `vela flatfile`, `vela spectrum`,
// `vela rotd` and the velaspectra package (its flatfile() and its Dask
// flatfile) cannot drift apart:
//
// - loading: a record file becomes samples in one working unit, cm/s^2,
//   by the units its header states (or the units the caller gives where it
//   states none), one rounded product per sample, as specfloat scales;
// - pairing: the one rule for two components of unequal length or step;
// - names: every column carries its unit ("psa_g_T0.200", "pgv_cm_s");
// - defaults: the periods, damping, output unit and sub-steps every front
//   end starts from;
// - layouts: "wide" (a row per record and damping, a column per quantity
//   and period) and "long" (a row per record, damping and quantity).
//
// Numbers are the engine's doubles; an acceleration is divided once by the
// output unit's cm/s^2 (so that PSA in g is vela_result.gg of vela.h).
#ifndef VELA_FLATFILE_FLATFILE_H
#define VELA_FLATFILE_FLATFILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "input/records.h"
#include "vela/engine.h"
#include "vela/fourier.h"
#include "vela/measures.h"
#include "vela/process.h"

namespace vflat {

// ---------------------------------------------------------------------------
// Units and column names.

// An acceleration unit of the output: the name users give, its part of a
// column name, and the divisor from cm/s^2.
struct accel_unit {
    vprep::units unit;
    const char* name;    // "g", "cm/s2", "m/s2", "mm/s2"
    const char* suffix;  // "g", "cm_s2", "m_s2"
    double per;          // cm/s^2 in one unit
    // A Fourier amplitude is the unit times a second: "g_s", "cm_s",
    // "m_s", "mm_s" in a column name, "g s", "cm/s", ... as written.
    const char* fourier_suffix;
    const char* fourier_name;
};
// g, cm/s2, m/s2, mm/s2 (standard gravity: 980.665 cm/s^2 in one g).
const accel_unit& accel_unit_of(vprep::units u);

// What a quantity is measured in; its column name says it.
enum class dim {
    time,      // s
    length,    // cm
    velocity,  // cm/s (also CAV: the integral of |a| dt)
    accel,     // the output unit
    arias,     // m/s: Arias intensity, pi / (2 g) integral a^2 dt
    count,     // no unit (sub-steps)
    fourier,   // the output unit times s: a Fourier amplitude (fourier.h)
};

// The part of a column name that names the unit: the output unit's for
// accelerations ("g", "cm_s2") and Fourier amplitudes ("g_s", "cm_s"),
// else "s", "cm", "cm_s", "m_s"; empty for a count.
std::string suffix(dim d, const accel_unit& a);
// The unit as people write it: "g", "cm/s2", "s", "cm", "cm/s", "m/s", "".
std::string unit_text(dim d, const accel_unit& a);
// A value in cm, cm/s, cm/s^2, m/s or s as printed: an acceleration (and
// a Fourier amplitude, from cm/s) is divided once by the unit, the rest
// pass as they are.
double in_unit(double v, dim d, const accel_unit& a);
// The output unit whose column-name part for d (accel or fourier) is
// `suffix` ("g_s" for a Fourier amplitude in g s), or none: how a reader
// of the tables (specplot) tells their unit.
const accel_unit* accel_unit_of_suffix(dim d, std::string_view suffix);

// The shortest decimal that reads back as the same double (whole numbers
// below 10^15 as digits).
std::string shortest(double v);
// "0.010", "0.0125", "20.000": a period in a column name, at least three
// decimals, more when the period needs them to read back the same.
std::string period_label(double t);
// "f0.1", "f1.023", "f100": the centre frequencies of a list, Hz, in
// column names; four significant digits, more only when two distinct
// frequencies of the list would share a name.
std::vector<std::string> frequency_labels(const std::vector<double>& f);
// "rotd50", "rotd00", "rotd100", "rotd12.5": the databases' names.
std::string pct_name(double p);

// The one naming function: "psa_g", "pgv_cm_s", "ia_m_s"; with a period,
// "psa_g_T0.200".  `what` may carry a prefix ("rotd50_psa", "h1_pga").
std::string column_name(std::string_view what, dim d, const accel_unit& a);
std::string column_name(std::string_view what, dim d, const accel_unit& a, double period);
// With a centre frequency's label (frequency_labels): "fas_g_s_f1.023",
// "eas_cm_s_f0.1", as vela fourier's wide layout names its columns.
std::string column_name(std::string_view what, dim d, const accel_unit& a, std::string_view frequency_label);

// The columns of a spectrum point, in the order of vela spectrum's long
// layout (Python's Spectrum.to_frame takes the same): the first
// `spectral_quantities` are what a wide layout can tabulate.
struct point_column {
    const char* name;
    dim d;
    double vela_point::*member;
};
inline constexpr point_column point_columns[] = {
    {"sd", dim::length, &vela_point::sd},   {"sv", dim::velocity, &vela_point::sv},
    {"sa", dim::accel, &vela_point::sa},    {"psv", dim::velocity, &vela_point::psv},
    {"psa", dim::accel, &vela_point::psa},  {"t_sd", dim::time, &vela_point::t_sd},
    {"t_sv", dim::time, &vela_point::t_sv}, {"t_sa", dim::time, &vela_point::t_sa},
};
inline constexpr int spectral_quantities = 5;
// The ground motion of a spectrum's row, in column order.
struct ground_column {
    const char* name;
    dim d;
    double vela_ground::*member;
};
inline constexpr ground_column ground_columns[] = {
    {"pga", dim::accel, &vela_ground::pga},
    {"pgv", dim::velocity, &vela_ground::pgv},
    {"pgd", dim::length, &vela_ground::pgd},
};
// "length", "velocity", ...: a dimension by name (for Python).
const char* dim_name(dim d);

// ---------------------------------------------------------------------------
// Defaults, the same for every front end.
inline constexpr const char* default_periods = "nga-west2";
inline constexpr double default_damping_pct = 5.0;
inline constexpr vprep::units default_units = vprep::units::g;
// Sub-steps below T = 10 dt (the databases' rule); "off" on request.
inline constexpr int32_t default_substeps = VELA_SUBSTEPS_AUTO;
inline constexpr int32_t default_interp = VELA_INTERP_LINEAR;

// ---------------------------------------------------------------------------
// Loading.

struct load_options {
    std::optional<double> dt;          // a step for plain text (agency headers must agree)
    std::optional<vprep::units> unit;  // for files that do not state theirs (headers must agree)
    // Records in counts (miniSEED) without a StationXML beside them: units
    // of `unit` per count.
    std::optional<double> scale;
    bool demean = false;                  // subtract the mean of the cm/s^2 samples
    std::optional<vprep::format> format;  // read as this format; none: recognised from the content
    // How messages name the caller's arguments (the command's options;
    // Python gives its keywords).
    std::string_view units_arg = "--input-units";
    std::string_view dt_arg = "--dt/--sps";
    std::string_view dt_hint = "--dt or --sps";
    std::string_view scale_arg = "--scale";
    // How a caller names one component of a file of several.
    std::string_view component_hint = "name one as FILE#COMPONENT";
    // False: a file that states no units and is given none loads all the
    // same, with unit unknown, scale 1 and acc empty (Python's read_record
    // reads such files and refuses them only where units are needed); so
    // does a record in counts that nothing converts, with unit counts.
    bool require_units = true;
    // Velocity and displacement files (PEER VT2/DT2) are read as what they
    // hold, in cm/s or cm with scale 1 (vela info, Python's read_record);
    // otherwise they are refused: nothing else takes them as acceleration.
    bool any_quantity = false;
    // A file (or standard input, or a gzip file's content) of more bytes
    // is refused before it is read whole; the message names max_bytes_arg.
    std::uint64_t max_bytes = UINT64_MAX;
    std::string_view max_bytes_arg = "the memory limit";
    // The processing steps of vela/process.h, run on acc after demean;
    // none: the record as read.
    std::optional<vela_process_options> process;
    // The corners the file's header states (ESM's LOW_CUT/HIGH_CUT, GeoNet's
    // band) in place of process->hp_hz / lp_hz; a record whose header
    // states none is refused.
    bool hp_from_header = false, lp_from_header = false;
};

struct loaded {
    std::string format;  // a format_name, "csv" for time,value text, "plain" for one value a line
    std::string station, component;
    std::string network, location;  // codes from the header, empty when it does not say
    std::string start;              // the time of the first sample as the header gives it, or empty
    vprep::quantity kind = vprep::quantity::acceleration;
    std::optional<double> highpass_hz, lowpass_hz;  // the agency's filter corners, Hz
    vprep::units unit = vprep::units::unknown;      // of the values in the file
    double scale = 1.0;                             // to cm/s^2
    double dt = 0.0;
    std::vector<double> values;  // as the file gives them
    std::vector<double> acc;     // values * scale, in cm/s^2 (cm/s or cm for velocity or
                                 // displacement); demeaned when asked
    double mean = 0.0;           // of acc before demeaning, cm/s^2
    // What the file's values already include of a conversion from counts,
    // as written: K-NET's scale factor, a miniSEED sensitivity.
    std::string count_scale;
    std::optional<vela_process_report> processing;  // what was done, when load_options.process was set
};

struct load_error {
    long line = 0;  // 0 when the problem has no line
    std::string what;
    vprep::problem kind = vprep::problem::bad_value;  // what went wrong, for Python's RecordError
};

// "unknown_format", "bad_header", ...: a problem by name (Python's
// RecordError.problem).
const char* problem_name(vprep::problem p);

// How messages name an input: its path, or "standard input" for "-".
std::string shown_name(const std::string& path);
// "FILE: line N: what", or "FILE: what" when no line applies; escaped.
std::string message(const std::string& path, const load_error& e);
// text with every control byte written as an escape (NUL as \0, the others
// as \xHH, newlines included), so that a message quoting a file or an
// argument shows all of it and stays one line.
std::string escaped(std::string_view text);

// Recognises and converts every record of one input's whole text: each
// component of a file of several (GeoNet, miniSEED of several channels),
// or the one `component` names (vprep::find_component: its name, case
// ignored, or its 1-based position), else the one record.  An agency file
// gives its own step and units; opt.dt and opt.unit then must agree with
// the header (or supply the units it does not state).  Plain text takes
// them from the options, a header row, or its times.  gzip-compressed text
// is read as what it inflates to.  Counts are converted by opt.scale, or
// by the StationXML NET.STA.xml beside `path` (empty: the text lies in no
// file), the sensitivity giving the units.
bool load_text_all(std::string_view text, const std::string& path, std::string_view component,
                   const load_options& opt, std::vector<loaded>& out, load_error& error);
// The one record of the text (of the component named); a file of several
// components given whole is an error.
bool load_text(std::string_view text, const std::string& path, std::string_view component, const load_options& opt,
               loaded& out, load_error& error);
// The same for text that lies in no file, given whole.
bool load_text(std::string_view text, const load_options& opt, loaded& out, load_error& error);
// The same for `name`: a file ("-": standard input), or "FILE#COMPONENT"
// (vprep::split_record_name) for one component of a file of several.
bool load_all(const std::string& name, const load_options& opt, std::vector<loaded>& out, load_error& error);
// The one record `name` gives; a file of several components given whole
// is an error.
bool load(const std::string& name, const load_options& opt, loaded& out, load_error& error);

// ---------------------------------------------------------------------------
// Pairing: the two horizontal components of one record.
//
// The rule: the components must share their time step exactly (rotation
// combines samples taken at the same instants; no resampling is done
// behind the user's back), and when one is longer, both are cut to the
// shorter length from the first sample (the length the recording shares),
// which is said in a note.  vela_rotd applies the same cut.
struct pairing {
    std::size_t nn = 0;  // samples used of each
    std::string note;    // empty when the lengths agree
};
// False with the reason in `error` when the steps differ.
bool pair(double dt1, std::size_t n1, double dt2, std::size_t n2, pairing& out, std::string& error);

// ---------------------------------------------------------------------------
// The flatfile row.

using cell = std::variant<std::string, double>;

enum class layout { wide, long_ };
// "wide", "long".
const char* layout_name(layout l);
std::optional<layout> layout_from_name(std::string_view name);

// A value column of the wide layout: its name, and what the long layout
// writes for it (the quantity, its period or none, its unit).
struct column {
    std::string name;      // "psa_g_T0.200"
    std::string quantity;  // "psa", "rotd50_psa", "h1_pga"
    std::optional<double> period;
    std::string unit;  // unit_text
    std::optional<double> frequency;  // Hz, of a Fourier column
};

inline vela_measures_options measure_defaults() {
    vela_measures_options o;
    vela_measures_defaults(&o);
    return o;
}

// The scalar measures a row holds by default, in column order: the
// flatfile columns NGA-West2 and ESM carry beside PSA (indices of
// vela_measure_table, measures.h).
inline constexpr int32_t default_measures[] = {VELA_M_PGA, VELA_M_PGV,   VELA_M_PGD, VELA_M_IA,
                                               VELA_M_D5_75, VELA_M_D5_95, VELA_M_CAV};
std::vector<int32_t> default_measure_list();
// "pga,pgv,pgd,...": the names of measures as parse_measures reads them.
std::string measure_names(const std::vector<int32_t>& measures);
// "pga,pgv,ia,...", or "all" for every measure of the table (including
// SI and ASI, which run oscillators) -> table indices; false with a
// message naming the unknown name.
bool parse_measures(std::string_view list, std::vector<int32_t>& out, std::string& error);
// The dimension of a measure, from the unit of its table row.
dim measure_dim(int32_t m);

// The names users give the measures' conventions (measures.h), the
// default first.
struct named_code {
    const char* name;
    int32_t code;
};
inline constexpr named_code integration_rules[] = {{"trapezoid", VELA_RULE_TRAPEZOID}, {"linear", VELA_RULE_LINEAR}};
inline constexpr named_code husid_rules[] = {
    {"interpolate", VELA_HUSID_INTERP}, {"inside", VELA_HUSID_INSIDE}, {"nearest", VELA_HUSID_NEAREST}};
inline constexpr named_code bracket_rules[] = {{"crossing", VELA_BRACKET_CROSSING}, {"samples", VELA_BRACKET_SAMPLES}};
// The code of `name` in a list of them, or none.
template <std::size_t N>
std::optional<int32_t> code_of(const named_code (&list)[N], std::string_view name) {
    for (const auto& e : list)
        if (name == e.name) return e.code;
    return std::nullopt;
}
template <std::size_t N>
std::vector<std::string> names_of(const named_code (&list)[N]) {
    std::vector<std::string> n;
    for (const auto& e : list) n.emplace_back(e.name);
    return n;
}

// The processing parameters as flatfile columns, in order (a pair's with
// the prefixes h1_ and h2_), and their cells for one component: empty
// where the step did not run (or the record was not processed).
inline constexpr const char* process_columns[] = {"hp_hz", "lp_hz", "order", "npass", "nroll", "luf_hz"};
inline constexpr const char* process_units[] = {"Hz", "Hz", "", "", "", "Hz"};
void process_cells(const std::optional<vela_process_report>& rep, std::vector<cell>& cells);
// The column that says why spectral cells are empty with masking, and what
// it says in a row where periods above 1 / LUF were left empty.
inline constexpr const char* mask_column = "masked";
std::string mask_reason(const std::optional<vela_process_report>& rep);
// Whether period t (s) is beyond the usable band: above 1 / luf_hz.
bool unusable(const std::optional<vela_process_report>& rep, double t);

struct row_plan {
    std::vector<int32_t> measures = default_measure_list();
    // The measures' conventions (integration rule, Husid sample rule,
    // thresholds): vela_measures_defaults unless the caller changes them;
    // substeps, interp, threads and percentiles are set from the plan.
    vela_measures_options measure_options = measure_defaults();
    std::vector<double> periods;  // distinct (a wide layout names each once)
    std::vector<double> damping_pct;
    std::vector<double> hh;  // damping_pct / 100, as specfloat divides
    const accel_unit* unit = &accel_unit_of(default_units);
    int32_t substeps = default_substeps;
    int32_t interp = default_interp;
    layout lay = layout::wide;
    bool pairs = false;
    bool processing = false;  // the process_columns (records are processed when loaded)
    bool mask = false;        // PSA above 1 / LUF left empty, and the mask column
    // Centre frequencies of the Fourier columns, Hz, distinct; empty (the
    // default): none.  A record's row gets its smoothed FAS at each, a
    // pair's the EAS of its two components (fourier.h), after the PSA
    // columns, with the settings of fourier_settings().
    std::vector<double> fourier;
    std::vector<std::string> fourier_labels;  // written by finish
};
// Fills hh from damping_pct and the Fourier columns' labels, and refuses
// (false, error) a period or frequency list with repeats: a flatfile names
// each period's (and each frequency's) column once.
bool finish(row_plan& p, std::string& error);

// The Fourier columns' settings, vela fourier's defaults: nfft the next
// power of two >= n, no taper, no demeaning beyond the loader's,
// Konno-Ohmachi b = 188.5 and c = 3, at least 3 bins a window (else the
// cell is empty, NaN, with a note).  Samples and frequencies are left to
// the caller.
vela_fourier_request fourier_settings();
// What a Fourier result's empty cells need said (none: empty): "N
// frequencies above the Nyquist frequency (F Hz) are empty", "N
// frequencies with fewer than B bins in the smoothing window are empty".
std::vector<std::string> fourier_notes(const vela_fourier_result& r, int32_t min_bins, double dt);

// The columns naming the record: record, component (pairs: record_h1,
// component_h1, record_h2, component_h2), damping_pct.
std::vector<std::string> id_columns(const row_plan& p);
// The value columns of one row, in order.
std::vector<column> value_columns(const row_plan& p);
// The table's columns in the plan's layout: the wide layout's id and value
// columns; the long layout's id columns and quantity, period_s, unit,
// value.
std::vector<std::string> table_columns(const row_plan& p);

// One record's (or pair's) wide rows: per damping, the id cells then one
// double per value column.
struct rows {
    std::vector<std::vector<cell>> cells;
    std::string note;  // what the user must hear (a cut pair)
};

// A record's rows; false with the engine's message in `error`.
bool record_rows(const row_plan& p, const std::string& name, const loaded& rec, int32_t threads, rows& out,
                 std::string& error);
// A pair's rows: the pairing rule, then H1, H2, their geometric mean and
// the RotD50 of the rotated record.
bool pair_rows(const row_plan& p, const std::string& name1, const loaded& h1, const std::string& name2,
               const loaded& h2, int32_t threads, rows& out, std::string& error);
// The rows as the plan's layout lays them out (wide: as they are).
std::vector<std::vector<cell>> laid_out(const row_plan& p, const std::vector<std::vector<cell>>& wide);

}  // namespace vflat

#endif
