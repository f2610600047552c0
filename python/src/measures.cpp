// velaspectra._measures_core: the intensity measures of measures.h, seen
// from Python.  velaspectra/_measures.py checks and names the arguments and
// hands C-contiguous float64 arrays here; the library checks them again and
// answers with a status and a message, which becomes a ValueError.  The
// numbers are the library's own doubles.  The interpreter lock is released
// around every library call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "arrays.h"
#include "vela/engine.h"
#include "vela/measures.h"

namespace py = pybind11;

namespace {

using vela_py::f64_array;
using vela_py::length32;
using vela_py::raise_status;

void check(int32_t status, const char* msg) {
    if (status != VELA_OK) raise_status(status, msg);
}

// The options: the library's defaults with the given fields replaced.  The
// percentiles stay owned by the caller's array for the call.
struct options {
    vela_measures_options o;
    std::vector<double> pct;
    bool has_pct = false;
    // The options with the percentiles pointing at this object's own list
    // (set here, not when made: the object may have moved since).
    const vela_measures_options* get() {
        if (has_pct) {
            // A null list means the default three to the library: an empty
            // one must not be null.
            static const double none = 0.0;
            o.percentiles = pct.empty() ? &none : pct.data();
            o.npct = static_cast<int32_t>(pct.size());
        }
        return &o;
    }
};

options make_options(const py::dict& d) {
    options r;
    vela_measures_defaults(&r.o);
    vela_measures_options& o = r.o;
    for (const auto& kv : d) {
        const std::string k = py::cast<std::string>(kv.first);
        const py::handle v = kv.second;
        if (k == "rule") o.rule = py::cast<int32_t>(v);
        else if (k == "husid_rule") o.husid_rule = py::cast<int32_t>(v);
        else if (k == "cav5_threshold") o.cav5_threshold = py::cast<double>(v);
        else if (k == "cavstd_threshold") o.cavstd_threshold = py::cast<double>(v);
        else if (k == "bracket_threshold") o.bracket_threshold = py::cast<double>(v);
        else if (k == "bracket_unit") o.bracket_unit = py::cast<int32_t>(v);
        else if (k == "bracket_rule") o.bracket_rule = py::cast<int32_t>(v);
        else if (k == "spectral") o.spectral = py::cast<int32_t>(v);
        else if (k == "si_damping") o.si_damping = py::cast<double>(v);
        else if (k == "si_step") o.si_step = py::cast<double>(v);
        else if (k == "si_lo") o.si_lo = py::cast<double>(v);
        else if (k == "si_hi") o.si_hi = py::cast<double>(v);
        else if (k == "asi_lo") o.asi_lo = py::cast<double>(v);
        else if (k == "asi_hi") o.asi_hi = py::cast<double>(v);
        else if (k == "substeps") o.substeps = py::cast<int32_t>(v);
        else if (k == "interp") o.interp = py::cast<int32_t>(v);
        else if (k == "threads") o.threads = py::cast<int32_t>(v);
        else if (k == "angle_step") o.angle_step = py::cast<double>(v);
        else if (k == "percentiles") r.pct = py::cast<std::vector<double>>(v);
        else throw py::key_error("no measures option " + k);
    }
    r.has_pct = d.contains("percentiles");
    return r;
}

py::dict defaults() {
    vela_measures_options o;
    vela_measures_defaults(&o);
    py::dict d;
    d["rule"] = o.rule;
    d["husid_rule"] = o.husid_rule;
    d["cav5_threshold"] = o.cav5_threshold;
    d["cavstd_threshold"] = o.cavstd_threshold;
    d["bracket_threshold"] = o.bracket_threshold;
    d["bracket_unit"] = o.bracket_unit;
    d["bracket_rule"] = o.bracket_rule;
    d["spectral"] = o.spectral;
    d["si_damping"] = o.si_damping;
    d["si_step"] = o.si_step;
    d["si_lo"] = o.si_lo;
    d["si_hi"] = o.si_hi;
    d["asi_lo"] = o.asi_lo;
    d["asi_hi"] = o.asi_hi;
    d["substeps"] = o.substeps;
    d["interp"] = o.interp;
    d["threads"] = o.threads;
    d["angle_step"] = o.angle_step;
    d["percentiles"] = std::vector<double>{0.0, 50.0, 100.0};
    return d;
}

py::list table() {
    int32_t n = 0;
    const vela_measure_info* t = vela_measure_table(&n);
    py::list rows;
    for (int32_t m = 0; m < n; ++m) {
        py::dict r;
        r["name"] = t[m].name;
        r["column"] = t[m].column;
        r["unit"] = t[m].unit;
        r["definition"] = t[m].definition;
        r["needs_pair"] = t[m].needs_pair != 0;
        r["spectral"] = t[m].kind == VELA_MEASURE_SPECTRAL;
        rows.append(r);
    }
    return rows;
}

std::string column(int32_t m, int32_t combo, double p) {
    char buf[128];
    if (vela_measure_column(m, combo, p, buf, sizeof buf) != VELA_OK) throw py::value_error("no such column");
    return buf;
}

f64_array measures(const f64_array& acc, double dt, const py::dict& opt) {
    const int32_t nn = length32(acc, "acc");
    options o = make_options(opt);
    f64_array out(VELA_MEASURE_COUNT);
    char msg[256] = "";
    int32_t st;
    {
        py::gil_scoped_release unlocked;
        st = vela_measures(acc.data(), nn, dt, o.get(), out.mutable_data(), msg, sizeof msg);
    }
    check(st, msg);
    return out;
}

py::tuple measures_pair(const f64_array& a1, const f64_array& a2, double dt, const py::dict& opt) {
    const int32_t n1 = length32(a1, "acc1"), n2 = length32(a2, "acc2");
    options o = make_options(opt);
    const py::ssize_t npct = opt.contains("percentiles") ? static_cast<py::ssize_t>(o.pct.size()) : 3;
    f64_array out({static_cast<py::ssize_t>(VELA_MEASURE_COUNT), 3 + npct});
    char msg[256] = "";
    int32_t st, nn = 0;
    {
        py::gil_scoped_release unlocked;
        st = vela_measures_pair(a1.data(), n1, a2.data(), n2, dt, o.get(), out.mutable_data(), &nn, msg, sizeof msg);
    }
    check(st, msg);
    return py::make_tuple(out, nn);
}

py::tuple husid(const f64_array& acc, double dt, int32_t rule) {
    const int32_t nn = length32(acc, "acc");
    f64_array h(nn);
    double ia = 0.0;
    char msg[256] = "";
    int32_t st;
    {
        py::gil_scoped_release unlocked;
        st = vela_husid(acc.data(), nn, dt, rule, h.mutable_data(), &ia, msg, sizeof msg);
    }
    check(st, msg);
    return py::make_tuple(h, ia);
}

f64_array husid_times(const f64_array& acc, double dt, int32_t rule, int32_t husid_rule, const f64_array& pcts) {
    const int32_t nn = length32(acc, "acc"), np = length32(pcts, "percents");
    f64_array out(np);
    char msg[256] = "";
    int32_t st;
    {
        py::gil_scoped_release unlocked;
        st = vela_husid_times(acc.data(), nn, dt, rule, husid_rule, pcts.data(), np, out.mutable_data(), msg,
                              sizeof msg);
    }
    check(st, msg);
    return out;
}

// A scalar entry point of measures.h: call(msg, msglen, &out).
template <class F>
double scalar(F&& call) {
    double v = 0.0;
    char msg[256] = "";
    int32_t st;
    {
        py::gil_scoped_release unlocked;
        st = call(&v, msg, sizeof msg);
    }
    check(st, msg);
    return v;
}

py::dict history(const f64_array& acc, double dt, double period, double damping, int32_t substeps, int32_t interp) {
    const int32_t nn = length32(acc, "acc");
    const vela_history_request rq{acc.data(), nn, dt, period, damping, substeps, interp};
    int32_t len = 0, k = 0;
    char msg[256] = "";
    check(vela_history_length(&rq, &len, &k, msg, sizeof msg), msg);
    f64_array u(len), v(len), z(len), gv(len), gd(len), ga(len);
    int32_t st;
    {
        py::gil_scoped_release unlocked;
        st = vela_history(&rq, len, u.mutable_data(), v.mutable_data(), z.mutable_data(), gv.mutable_data(),
                          gd.mutable_data(), ga.mutable_data(), &len, &k, msg, sizeof msg);
    }
    check(st, msg);
    py::dict d;
    d["u"] = u, d["v"] = v, d["a"] = z, d["ground_v"] = gv, d["ground_d"] = gd, d["ground_a"] = ga;
    d["k"] = k;
    d["dt"] = k == 1 ? dt : dt / static_cast<double>(k);
    return d;
}

}  // namespace

PYBIND11_MODULE(_measures_core, m) {
    m.doc() = "The intensity measures of the vela library (use velaspectra, not this module)";
    m.attr("MEASURE_COUNT") = static_cast<int>(VELA_MEASURE_COUNT);
    m.attr("G_M_S2") = VELA_G_M_S2;
    m.attr("G_CM_S2") = VELA_G_CM_S2;
    m.attr("PAIR_H1") = VELA_PAIR_H1;
    m.attr("PAIR_H2") = VELA_PAIR_H2;
    m.attr("PAIR_GM") = VELA_PAIR_GM;
    m.attr("PAIR_ROTD") = VELA_PAIR_ROTD;
    m.def("defaults", &defaults, "vela_measures_defaults as a dict");
    m.def("table", &table, "vela_measure_table as a list of dicts");
    m.def("column", &column, py::arg("m"), py::arg("combo"), py::arg("p") = 0.0, "vela_measure_column");
    m.def("measures", &measures, py::arg("acc").noconvert(), py::arg("dt"), py::arg("options"), "vela_measures");
    m.def("measures_pair", &measures_pair, py::arg("acc1").noconvert(), py::arg("acc2").noconvert(), py::arg("dt"),
          py::arg("options"), "vela_measures_pair: (array (count, 3 + npct), samples used)");
    m.def("husid", &husid, py::arg("acc").noconvert(), py::arg("dt"), py::arg("rule"), "vela_husid: (H, Ia)");
    m.def("husid_times", &husid_times, py::arg("acc").noconvert(), py::arg("dt"), py::arg("rule"),
          py::arg("husid_rule"), py::arg("percents").noconvert(), "vela_husid_times");
    m.def(
        "significant_duration",
        [](const f64_array& acc, double dt, int32_t rule, int32_t hr, double p1, double p2) {
            const int32_t nn = length32(acc, "acc");
            return scalar([&](double* v, char* msg, size_t len) {
                return vela_significant_duration(acc.data(), nn, dt, rule, hr, p1, p2, v, msg, len);
            });
        },
        py::arg("acc").noconvert(), py::arg("dt"), py::arg("rule"), py::arg("husid_rule"), py::arg("p1"),
        py::arg("p2"), "vela_significant_duration");
    m.def(
        "cav",
        [](const f64_array& acc, double dt, int32_t rule) {
            const int32_t nn = length32(acc, "acc");
            return scalar([&](double* v, char* msg, size_t len) { return vela_cav(acc.data(), nn, dt, rule, v, msg, len); });
        },
        py::arg("acc").noconvert(), py::arg("dt"), py::arg("rule"), "vela_cav");
    m.def(
        "cav_above",
        [](const f64_array& acc, double dt, double thr) {
            const int32_t nn = length32(acc, "acc");
            return scalar(
                [&](double* v, char* msg, size_t len) { return vela_cav_above(acc.data(), nn, dt, thr, v, msg, len); });
        },
        py::arg("acc").noconvert(), py::arg("dt"), py::arg("threshold"), "vela_cav_above");
    m.def(
        "cav_std",
        [](const f64_array& acc, double dt, int32_t rule, double thr_g) {
            const int32_t nn = length32(acc, "acc");
            return scalar([&](double* v, char* msg, size_t len) {
                return vela_cav_std(acc.data(), nn, dt, rule, thr_g, v, msg, len);
            });
        },
        py::arg("acc").noconvert(), py::arg("dt"), py::arg("rule"), py::arg("threshold_g"), "vela_cav_std");
    m.def(
        "bracketed_duration",
        [](const f64_array& acc, double dt, double thr, int32_t rule) {
            const int32_t nn = length32(acc, "acc");
            return scalar([&](double* v, char* msg, size_t len) {
                return vela_bracketed_duration(acc.data(), nn, dt, thr, rule, v, msg, len);
            });
        },
        py::arg("acc").noconvert(), py::arg("dt"), py::arg("threshold"), py::arg("rule"), "vela_bracketed_duration");
    m.def(
        "spectrum_intensity",
        [](const f64_array& acc, double dt, const py::dict& opt) {
            const int32_t nn = length32(acc, "acc");
            options o = make_options(opt);
            double si = 0.0, asi = 0.0;
            char msg[256] = "";
            int32_t st;
            {
                py::gil_scoped_release unlocked;
                st = vela_spectrum_intensity(acc.data(), nn, dt, o.get(), &si, &asi, msg, sizeof msg);
            }
            check(st, msg);
            return py::make_tuple(si, asi);
        },
        py::arg("acc").noconvert(), py::arg("dt"), py::arg("options"), "vela_spectrum_intensity: (SI, ASI)");
    m.def("history", &history, py::arg("acc").noconvert(), py::arg("dt"), py::arg("period"), py::arg("damping"),
          py::arg("substeps"), py::arg("interp"), "vela_history: a dict of the series on the period's grid");
}
