// What spectra look like on output, for every subcommand that prints them
// (vela spectrum, vela rotd): the period, damping and unit
// options, the one table of output columns and the layouts built from it.
#ifndef VELA_TOOLS_VELA_SPECTRA_H
#define VELA_TOOLS_VELA_SPECTRA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "table.h"
#include "vela/engine.h"
#include "vela/process.h"

namespace CLI {
class App;
}

namespace vcmd {

// The options as the command line gives them.
struct spectra_args {
    std::string periods = "nga-west2";
    std::string damping = "5";
    std::string units = "g";
    std::string format = "csv";
    std::string layout = "long";
    std::string quantity = "psa";
    std::string substeps = "auto";
    std::string interp = "linear";
    bool ground = false;
};
void add_spectra_options(CLI::App& sub, spectra_args& args);

// Units in column names, and period labels: the library's naming
// (flatfile/flatfile.h), which Python's tables use too.
using vflat::dim;
using vflat::in_unit;
using vflat::period_label;
using vflat::suffix;
// The first place of each distinct period: the wide layout's columns.
std::vector<int32_t> distinct_periods(const std::vector<double>& periods);

// What --interp takes ("linear", "sinc") and its vela_request.interp (a
// name CLI11 has checked).
std::vector<std::string> interp_names();
int32_t interp_of(const std::string& name);

// A column of a spectrum point (the library's table).
using vflat::point_column;

struct spectra_plan;
struct spectrum;

// A layout: its columns and how one spectrum becomes its rows.
struct layout_entry {
    const char* name;
    std::vector<std::string> (*columns)(const spectra_plan&);
    void (*rows)(const spectra_plan&, const spectrum&, const table&, std::string&);
};

// The same, checked.
struct spectra_plan {
    std::vector<double> periods;
    std::vector<double> damping_pct;
    std::vector<double> hh;  // damping_pct / 100, as specfloat divides
    const accel_unit* unit = nullptr;
    const point_column* quantity = nullptr;
    const layout_entry* layout = nullptr;
    const format_entry* format = nullptr;
    bool ground = false;
    int32_t substeps = VELA_SUBSTEPS_AUTO;  // vela_request.substeps
    int32_t interp = VELA_INTERP_LINEAR;    // vela_request.interp
    std::vector<int32_t> wide_periods;  // the first place of each distinct period
    // Set by the subcommand from its processing options (processing.h):
    // the processing columns, and the periods above 1 / LUF left empty.
    bool processed = false;
    bool mask = false;
};
// False with a message on a bad value (the usage status).
bool resolve(const spectra_args& args, spectra_plan& out, std::string& error);

// One record's (or one component's) results.
struct spectrum {
    std::string record, component;
    std::vector<vela_point> points;  // damping-major, as vela_spectrum gives them
    vela_ground ground{};
    vela_process_report processing{};  // when the plan says processed
};

// The memory a job claims (batch.h) before the engine allocates: what one
// record of nn samples holds while its spectrum is computed (its samples as
// read and in cm/s^2, the points with the engine's work space for each, the
// sub-step grids, the rows written: at most about 256 bytes a point), and
// what a pair holds for RotD (both records, their velocity and
// displacement, the points with the table of every angle, both components
// on the sub-step grids, the rows).
int64_t spectrum_bytes(std::size_t nn, double dt, const std::vector<double>& periods, std::size_t ndamp,
                       int32_t substeps, int32_t interp);
int64_t rotd_bytes(std::size_t n1, std::size_t n2, double dt, const std::vector<double>& periods, std::size_t ndamp,
                   std::size_t npct, double angle_step, int32_t substeps, int32_t interp);

// The table of the chosen layout and format.
table make_table(const spectra_plan& s);
// Appends the rows of one spectrum.
void add_rows(const spectra_plan& s, const spectrum& r, const table& t, std::string& body);

}  // namespace vcmd

#endif
