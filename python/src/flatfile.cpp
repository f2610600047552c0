// velaspectra._core, the flatfile layer (flatfile/flatfile.h): loading with
// units, the pairing rule, column names and the flatfile row, the very
// functions the vela command calls, so that Python's tables are the
// command's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "arrays.h"
#include "cli/program.h"
#include "pool.h"
#include "flatfile/flatfile.h"
#include "vela/engine.h"
#include "vela/measures.h"

namespace py = pybind11;

// The processing options from Python (process.cpp).
std::optional<vela_process_options> vela_py_process_options(const py::object& o);

namespace {

using vela_py::f64_array;

vprep::units units_named(const std::string& text, const char* arg) {
    const vprep::units u = vprep::units_from_text(text);
    if (u == vprep::units::unknown)
        throw py::value_error(std::string(arg) + " must be 'g', 'cm/s2' or 'm/s2', not '" + text + "'");
    return u;
}

vflat::load_options python_load_options(const std::optional<std::string>& fmt_name, std::optional<double> dt,
                                        const std::optional<std::string>& units, bool demean, bool require_units,
                                        const char* units_arg) {
    vflat::load_options o;
    if (fmt_name) {
        o.format = vprep::format_from_name(*fmt_name);
        if (!o.format) throw py::value_error("unknown record format '" + *fmt_name + "'");
    }
    o.dt = dt;
    if (units) o.unit = units_named(*units, units_arg);
    o.demean = demean;
    o.units_arg = units_arg;
    o.dt_arg = "dt=";
    o.dt_hint = "dt=";
    o.require_units = require_units;
    return o;
}

py::dict load_error_dict(const vflat::load_error& e) {
    py::dict d;
    d["problem"] = vflat::problem_name(e.kind);
    d["line"] = e.line;
    d["message"] = e.what;
    return d;
}

f64_array to_array(const std::vector<double>& v) {
    f64_array a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

py::object optional_float(const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
}

py::dict record_dict(const vflat::loaded& rec) {
    py::dict d;
    d["acc"] = to_array(rec.values);
    const std::optional<double> scale = vprep::scale_to_cm_s2(rec.unit);
    // Samples in cm/s^2 where the record is of acceleration in known units.
    d["acc_cm_s2"] = scale ? py::object(to_array(rec.acc)) : py::object(py::none());
    d["mean_cm_s2"] = rec.mean;
    d["dt"] = rec.dt;
    d["units"] = vprep::units_name(rec.unit);
    d["quantity"] = vprep::quantity_name(rec.kind);
    d["scale_to_cm_s2"] = optional_float(scale);
    d["station"] = rec.station;
    d["component"] = rec.component;
    d["network"] = rec.network;
    d["location"] = rec.location;
    d["start"] = rec.start;
    d["highpass_hz"] = optional_float(rec.highpass_hz);
    d["lowpass_hz"] = optional_float(rec.lowpass_hz);
    d["format"] = rec.format;
    d["count_scale"] = rec.count_scale;
    return d;
}

// One record file's bytes through the library's loader: {"records": [...]},
// every component of a file of several (or the one `component` names), or
// the problem.  `path` is where the bytes lie: a record in counts is
// converted by the StationXML beside it, if there is one.
py::dict load_record(const py::bytes& data, const std::optional<std::string>& fmt_name, std::optional<double> dt,
                     const std::optional<std::string>& units, bool demean, const std::string& path,
                     const std::string& component) {
    vflat::load_options opt = python_load_options(fmt_name, dt, units, demean, false, "units=");
    opt.any_quantity = true;
    opt.component_hint = "name one with component=";
    const std::string_view text = data;
    std::vector<vflat::loaded> recs;
    vflat::load_error err;
    bool ok;
    {
        py::gil_scoped_release unlocked;
        ok = vflat::load_text_all(text, path, component, opt, recs, err);
    }
    if (!ok) return load_error_dict(err);
    py::list records;
    for (const auto& rec : recs) records.append(record_dict(rec));
    py::dict d;
    d["records"] = records;
    return d;
}

py::tuple pair_rule(double dt1, std::size_t n1, double dt2, std::size_t n2) {
    vflat::pairing pr;
    std::string error;
    if (!vflat::pair(dt1, n1, dt2, n2, pr, error)) throw py::value_error(error);
    return py::make_tuple(pr.nn, pr.note);
}

vflat::dim dim_named(const std::string& name) {
    static const std::pair<const char*, vflat::dim> dims[] = {
        {"time", vflat::dim::time},   {"length", vflat::dim::length}, {"velocity", vflat::dim::velocity},
        {"accel", vflat::dim::accel}, {"arias", vflat::dim::arias},   {"count", vflat::dim::count},
        {"fourier", vflat::dim::fourier}};
    for (const auto& [n, d] : dims)
        if (name == n) return d;
    throw py::value_error("unknown dimension '" + name + "'");
}

std::string column_name(const std::string& what, const std::string& dim, const std::string& units,
                        std::optional<double> period) {
    const vflat::accel_unit& a = vflat::accel_unit_of(units_named(units, "units"));
    return period ? vflat::column_name(what, dim_named(dim), a, *period) : vflat::column_name(what, dim_named(dim), a);
}

// The measures and their conventions, by the names the command takes.
struct measure_args {
    std::string measures, rule, sample_rule, bracket_rule;
    double bracket_threshold_g = 0.05;
    std::vector<double> fourier;  // Hz, checked by Python; empty: no Fourier columns
};

template <std::size_t N>
int32_t named(const vflat::named_code (&list)[N], const std::string& name, const char* arg) {
    if (const auto c = vflat::code_of(list, name)) return *c;
    std::string known;
    for (const auto& n : vflat::names_of(list)) known += (known.empty() ? "'" : ", '") + n + "'";
    throw py::value_error(std::string(arg) + " must be one of " + known + ", not '" + name + "'");
}

vflat::row_plan row_plan_of(bool pairs, const f64_array& periods, const f64_array& damping_pct,
                            const std::string& units, int32_t substeps, int32_t interp, const std::string& layout,
                            const measure_args& ma) {
    vflat::row_plan p;
    std::string why;
    if (!vflat::parse_measures(ma.measures, p.measures, why)) throw py::value_error("measures: " + why);
    p.measure_options.rule = named(vflat::integration_rules, ma.rule, "rule");
    p.measure_options.husid_rule = named(vflat::husid_rules, ma.sample_rule, "sample_rule");
    p.measure_options.bracket_rule = named(vflat::bracket_rules, ma.bracket_rule, "bracket_rule");
    p.measure_options.bracket_unit = VELA_UNIT_G;
    if (!(ma.bracket_threshold_g > 0.0) || !std::isfinite(ma.bracket_threshold_g))
        throw py::value_error("bracket_threshold must be a number above 0 g");
    p.measure_options.bracket_threshold = ma.bracket_threshold_g;
    p.periods.assign(periods.data(), periods.data() + periods.size());
    p.damping_pct.assign(damping_pct.data(), damping_pct.data() + damping_pct.size());
    p.unit = &vflat::accel_unit_of(units_named(units, "units"));
    p.substeps = substeps;
    p.interp = interp;
    const auto lay = vflat::layout_from_name(layout);
    if (!lay) throw py::value_error("layout must be 'wide' or 'long', not '" + layout + "'");
    p.lay = *lay;
    p.pairs = pairs;
    p.fourier = ma.fourier;
    std::string error;
    if (!vflat::finish(p, error))
        throw py::value_error((error.rfind("frequency", 0) == 0 ? "fourier: " : "periods: ") + error);
    return p;
}

measure_args measure_args_of(const py::dict& d) {
    measure_args m;
    m.measures = d["measures"].cast<std::string>();
    m.rule = d["rule"].cast<std::string>();
    m.sample_rule = d["sample_rule"].cast<std::string>();
    m.bracket_rule = d["bracket_rule"].cast<std::string>();
    m.bracket_threshold_g = d["bracket_threshold"].cast<double>();
    if (d.contains("fourier")) m.fourier = d["fourier"].cast<std::vector<double>>();
    return m;
}

py::tuple flatfile_columns(bool pairs, const f64_array& periods, const f64_array& damping_pct,
                           const std::string& units, const std::string& layout, const py::dict& measures,
                           const py::object& process, bool mask) {
    vflat::row_plan p = row_plan_of(pairs, periods, damping_pct, units, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR,
                                    layout, measure_args_of(measures));
    p.processing = !process.is_none();
    p.mask = mask;
    return py::make_tuple(vflat::table_columns(p), vflat::id_columns(p).size());
}

// Where frame() of the old row lists put NaN: an empty cell of a number
// column (a period or frequency a measure has none of, a processing step
// not run, a masked period) is NaN; the names, the mask column and, in the
// long layout, the quantity, unit and a masked row's reason keep their text.
struct blank_rule {
    std::vector<char> nan_col;   // an empty cell is NaN in every row
    std::size_t value_col = 0;   // long, processed: NaN unless the row is the mask's
    std::size_t quantity_col = 0;
    bool value_rule = false;

    blank_rule(const vflat::row_plan& p, const std::vector<std::string>& cols) : nan_col(cols.size(), 0) {
        const std::size_t nid = vflat::id_columns(p).size();
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (p.lay == vflat::layout::long_) nan_col[c] = cols[c] == "period_s" || cols[c] == "frequency_hz";
            else if (p.processing) nan_col[c] = c >= nid && cols[c] != vflat::mask_column;
        }
        if (p.lay == vflat::layout::long_ && p.processing && !cols.empty()) {
            value_rule = true;
            value_col = cols.size() - 1;
            quantity_col = nid;
        }
    }
    bool nan(const std::vector<vflat::cell>& row, std::size_t c) const {
        if (nan_col[c]) return true;
        if (!value_rule || c != value_col) return false;
        const auto* q = std::get_if<std::string>(&row[quantity_col]);
        return q == nullptr || *q != vflat::mask_column;
    }
};

// One item's outcome, held without the interpreter lock until the batch
// ends: its cells as numbers (NaN under a text) and its texts, each text
// once per item.
struct item_result {
    std::size_t rows = 0;
    std::vector<double> values;                              // rows x columns
    std::vector<std::pair<std::size_t, uint32_t>> at_text;  // (row * columns + column, text)
    std::vector<std::string> texts;
    std::string note;
    bool failed = false;
    std::size_t index = 0;  // the input that failed; 2 for the pair itself
    int os_errno = 0;       // a file that could not be opened or read
    bool at_read = false;
    std::string file;
    std::string problem, message;
    long line = 0;
};

// The whole file, as Python's open().read() gives it; false with errno.
bool read_file(const std::string& path, std::string& text, bool& at_read) {
    at_read = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    at_read = true;
    const bool ok = vio::read_all(fd, text);
    const int e = errno;
    close(fd);
    errno = e;
    return ok;
}

struct batch_plan {
    vflat::row_plan row;
    vflat::load_options load;
    std::size_t ncol = 0;
    std::optional<blank_rule> blanks;
};

void keep_cells(const batch_plan& b, const std::vector<std::vector<vflat::cell>>& rows, item_result& r) {
    std::unordered_map<std::string, uint32_t> seen;
    r.rows = rows.size();
    r.values.reserve(rows.size() * b.ncol);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        for (std::size_t c = 0; c < b.ncol; ++c) {
            if (c >= row.size()) {  // (a row has a cell a column)
                r.values.push_back(std::nan(""));
                continue;
            }
            const vflat::cell& cell = row[c];
            if (const auto* v = std::get_if<double>(&cell)) {
                r.values.push_back(*v);
                continue;
            }
            const std::string& text = std::get<std::string>(cell);
            r.values.push_back(std::nan(""));
            if (text.empty() && b.blanks->nan(row, c)) continue;
            const auto [it, fresh] = seen.emplace(text, static_cast<uint32_t>(r.texts.size()));
            if (fresh) r.texts.push_back(text);
            r.at_text.emplace_back(i * b.ncol + c, it->second);
        }
    }
}

// The rows of one record (one name) or one pair (two), laid out, read and
// computed without the interpreter lock.  A name is what rows and messages
// show ("FILE#COMPONENT" too).  A file of several components gives the
// rows of each in turn; a pair's files must give one record each.
void one_item(const batch_plan& b, const std::vector<std::string>& names, int32_t threads, item_result& r) {
    std::string data[2];
    std::string paths[2], components[2];
    for (std::size_t i = 0; i < names.size(); ++i) {
        const vprep::record_name rn = vprep::split_record_name(names[i]);
        paths[i] = rn.path;
        components[i] = rn.component;
        if (!read_file(paths[i], data[i], r.at_read)) {
            r.failed = true;
            r.index = i;
            r.os_errno = errno;
            r.file = paths[i];
            return;
        }
    }
    vflat::load_error err;
    std::vector<std::vector<vflat::cell>> cells;
    std::string error;
    bool ok = true;
    if (names.size() == 1) {
        std::vector<vflat::loaded> recs;
        if (!vflat::load_text_all(data[0], paths[0], components[0], b.load, recs, err)) {
            r.failed = true;
        } else {
            for (std::size_t i = 0; ok && i < recs.size(); ++i) {
                vflat::rows rows;
                ok = vflat::record_rows(b.row, names[0], recs[i], threads, rows, error);
                cells.insert(cells.end(), rows.cells.begin(), rows.cells.end());
            }
        }
    } else {
        vflat::loaded pair_recs[2];
        for (std::size_t i = 0; i < 2 && !r.failed; ++i)
            if (!vflat::load_text(data[i], paths[i], components[i], b.load, pair_recs[i], err)) {
                r.failed = true;
                r.index = i;
            }
        vflat::rows rows;
        if (!r.failed) ok = vflat::pair_rows(b.row, names[0], pair_recs[0], names[1], pair_recs[1], threads, rows, error);
        cells = std::move(rows.cells);
        r.note = rows.note;
    }
    if (r.failed) {
        r.problem = vflat::problem_name(err.kind);
        r.line = err.line;
        r.message = err.what;
        return;
    }
    if (!ok) {
        r.failed = true;
        r.index = names.size();
        r.problem = "refused";
        r.message = error;
        return;
    }
    keep_cells(b, vflat::laid_out(b.row, cells), r);
}

py::dict failure_dict(const item_result& r) {
    py::dict d;
    d["index"] = r.index;
    if (r.os_errno != 0 || !r.file.empty()) {
        d["errno"] = r.os_errno;
        d["verb"] = r.at_read ? "read" : "open";
        d["file"] = r.file;
        return d;
    }
    d["problem"] = r.problem;
    d["line"] = r.line;
    d["message"] = r.message;
    return d;
}

// The rows of many items (lists of one name, or of two for pairs) on `jobs`
// threads, as columns: a float64 array where every cell is a number, else a
// list of floats and texts.  Returns (columns, failures [(item, what)],
// notes [(item, note)]); with stop_at_failure the items not yet started
// when one fails are left alone.  progress(done, total), if given, is
// called after each item.
py::tuple flatfile_items(const std::vector<std::vector<std::string>>& items, const f64_array& periods,
                         const f64_array& damping_pct, const std::string& units, int32_t substeps, int32_t interp,
                         const std::string& layout, std::optional<double> dt,
                         const std::optional<std::string>& input_units, bool demean, int32_t jobs,
                         const py::dict& measures, const py::object& process, bool mask, bool stop_at_failure,
                         const py::object& progress) {
    const bool pairs = !items.empty() && items[0].size() == 2;
    for (const auto& it : items)
        if (it.size() != (pairs ? 2u : 1u)) throw py::value_error("all single records or all pairs");
    batch_plan b;
    b.row = row_plan_of(pairs, periods, damping_pct, units, substeps, interp, layout, measure_args_of(measures));
    b.load = python_load_options(std::nullopt, dt, input_units, demean, true, "input_units=");
    b.load.process = vela_py_process_options(process);
    b.row.processing = b.load.process.has_value();
    b.row.mask = mask;
    const std::vector<std::string> cols = vflat::table_columns(b.row);
    b.ncol = cols.size();
    b.blanks.emplace(b.row, cols);

    const std::size_t n = items.size();
    const int32_t threads_each = n == 1 ? std::max(jobs, 1) : 1;
    std::vector<item_result> results(n);
    auto work = [&](std::size_t i) {
        try {
            one_item(b, items[i], threads_each, results[i]);
        } catch (const std::exception&) {
            // Only allocation throws here.
            results[i] = item_result();
            results[i].failed = true;
            results[i].index = items[i].size() == 2 ? 2 : 0;
            results[i].problem = "refused";
            results[i].message = "out of memory";
        }
        return !(stop_at_failure && results[i].failed);
    };
    std::size_t reported = 0;
    auto report = [&](std::size_t now, bool) {
        if (progress.is_none()) return;
        for (; reported < now; ++reported) progress(reported + 1, n);
    };
    vela_py::run_items(n, jobs, work, report, !progress.is_none(), 0.1);

    std::size_t total = 0;
    std::vector<char> text_col(b.ncol, 0);
    py::list failures, notes;
    for (std::size_t i = 0; i < n; ++i) {
        const item_result& r = results[i];
        if (r.failed) {
            failures.append(py::make_tuple(i, failure_dict(r)));
            continue;
        }
        total += r.rows;
        for (const auto& [at, k] : r.at_text) text_col[at % b.ncol] = 1;
        if (!r.note.empty()) notes.append(py::make_tuple(i, r.note));
    }
    py::list columns;
    std::vector<double*> num(b.ncol, nullptr);
    std::vector<py::list> obj(b.ncol);
    for (std::size_t c = 0; c < b.ncol; ++c) {
        if (text_col[c]) {
            obj[c] = py::list(static_cast<py::ssize_t>(total));
            columns.append(obj[c]);
        } else {
            f64_array a(static_cast<py::ssize_t>(total));
            num[c] = a.mutable_data();
            columns.append(a);
        }
    }
    std::size_t row0 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        item_result& r = results[i];
        if (r.failed) continue;
        for (std::size_t k = 0; k < r.rows; ++k)
            for (std::size_t c = 0; c < b.ncol; ++c) {
                const double v = r.values[k * b.ncol + c];
                if (num[c] != nullptr) num[c][row0 + k] = v;
                else PyList_SET_ITEM(obj[c].ptr(), static_cast<py::ssize_t>(row0 + k), PyFloat_FromDouble(v));
            }
        std::vector<py::str> texts;
        texts.reserve(r.texts.size());
        for (const auto& t : r.texts) texts.emplace_back(t);
        for (const auto& [at, k] : r.at_text) {
            // The cell's float is replaced by the text.
            obj[at % b.ncol][row0 + at / b.ncol] = texts[k];
        }
        row0 += r.rows;
        r = item_result();  // freed as it is taken
    }
    return py::make_tuple(columns, failures, notes);
}
}  // namespace

void define_flatfile(py::module_& m) {
    m.def("load_record", &load_record, py::arg("data"), py::arg("fmt") = py::none(), py::arg("dt") = py::none(),
          py::arg("units") = py::none(), py::arg("demean") = false, py::arg("path") = "", py::arg("component") = "",
          "the library's loader (as vela reads files) on a whole file's bytes: {'records': [dict, ...]} or the "
          "problem");
    m.def("pair_rule", &pair_rule, py::arg("dt1"), py::arg("n1"), py::arg("dt2"), py::arg("n2"),
          "the library's pairing rule: (samples used, note), or ValueError");
    m.def("column_name", &column_name, py::arg("what"), py::arg("dim"), py::arg("units"),
          py::arg("period") = py::none(), "the library's column name: 'psa_g', 'psa_g_T0.200'");
    m.def("frequency_labels", &vflat::frequency_labels, py::arg("frequencies"),
          "'f0.1', 'f1.023': the wide columns' names of centre frequencies");
    m.def("pct_name", &vflat::pct_name, py::arg("percentile"), "'rotd50', 'rotd00', 'rotd12.5'");
    m.def("accel_per", [](const std::string& u) { return vflat::accel_unit_of(units_named(u, "units")).per; },
          py::arg("units"), "cm/s^2 in one unit");
    m.def(
        "unit_name",
        [](const std::string& u) { return std::string(vflat::accel_unit_of(units_named(u, "units")).name); },
        py::arg("units"), "the unit's name as the command writes it: 'g', 'cm/s2', 'm/s2'");
    m.def("flatfile_columns", &flatfile_columns, py::arg("pairs"), py::arg("periods").noconvert(),
          py::arg("damping_pct").noconvert(), py::arg("units"), py::arg("layout"), py::arg("measures"),
          py::arg("process") = py::none(), py::arg("mask") = false,
          "(columns, number of id columns) of vela flatfile's table");
    m.def("flatfile_items", &flatfile_items, py::arg("items"), py::arg("periods").noconvert(),
          py::arg("damping_pct").noconvert(), py::arg("units"), py::arg("substeps"), py::arg("interp"),
          py::arg("layout"), py::arg("dt"), py::arg("input_units"), py::arg("demean"), py::arg("jobs"),
          py::arg("measures"), py::arg("process") = py::none(), py::arg("mask") = false,
          py::arg("stop_at_failure") = false, py::arg("progress") = py::none(),
          "vela flatfile's rows of many records or pairs on jobs threads, as columns: (columns, failures, notes)");
    {
        py::list points, ground;
        for (const auto& c : vflat::point_columns) points.append(py::make_tuple(c.name, vflat::dim_name(c.d)));
        for (const auto& c : vflat::ground_columns) ground.append(py::make_tuple(c.name, vflat::dim_name(c.d)));
        m.attr("POINT_COLUMNS") = points;
        m.attr("GROUND_COLUMNS") = ground;
        m.attr("SPECTRAL_QUANTITIES") = vflat::spectral_quantities;
    }
    m.attr("DEFAULT_SUBSTEPS") = vflat::default_substeps;
    m.attr("DEFAULT_PERIODS") = vflat::default_periods;
    m.attr("DEFAULT_DAMPING") = vflat::default_damping_pct;
    m.attr("DEFAULT_UNITS") = vflat::accel_unit_of(vflat::default_units).name;
    {
        py::list names;
        for (const int32_t k : vflat::default_measures) names.append(vela_measure_table(nullptr)[k].name);
        m.attr("DEFAULT_MEASURES") = names;
        py::list table;
        int32_t count = 0;
        const vela_measure_info* t = vela_measure_table(&count);
        for (int32_t k = 0; k < count; ++k)
            table.append(py::make_tuple(t[k].name, t[k].column, t[k].unit, t[k].definition, t[k].needs_pair != 0,
                                        t[k].kind == VELA_MEASURE_SPECTRAL));
        m.attr("MEASURES") = table;
    }
}
