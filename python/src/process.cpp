// velaspectra._core's processing functions: vela_process and the
// Butterworth design of vela/process.h.  Options and reports travel as
// dicts keyed by the C field names, so that _process.py names each once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "arrays.h"
#include "vela/process.h"

namespace py = pybind11;

namespace {

using vela_py::f64_array;

[[noreturn]] void raise(int32_t status, const char* msg) {
    if (status == VELA_ENOMEM) throw std::bad_alloc();
    throw py::value_error(msg);
}

py::dict options_dict(const vela_process_options& o) {
    py::dict d;
    d["detrend"] = o.detrend;
    d["taper"] = o.taper;
    d["pad_s"] = o.pad_s;
    d["keep_pads"] = o.keep_pads;
    d["hp_hz"] = o.hp_hz;
    d["hp_order"] = o.hp_order;
    d["lp_hz"] = o.lp_hz;
    d["lp_order"] = o.lp_order;
    d["causal"] = o.causal;
    d["baseline"] = o.baseline;
    d["luf_factor"] = o.luf_factor;
    return d;
}

vela_process_options options_of(const py::dict& d) {
    vela_process_options o;
    vela_process_defaults(&o);
    o.detrend = d["detrend"].cast<int32_t>();
    o.taper = d["taper"].cast<double>();
    o.pad_s = d["pad_s"].cast<double>();
    o.keep_pads = d["keep_pads"].cast<int32_t>();
    o.hp_hz = d["hp_hz"].cast<double>();
    o.hp_order = d["hp_order"].cast<int32_t>();
    o.lp_hz = d["lp_hz"].cast<double>();
    o.lp_order = d["lp_order"].cast<int32_t>();
    o.causal = d["causal"].cast<int32_t>();
    o.baseline = d["baseline"].cast<int32_t>();
    o.luf_factor = d["luf_factor"].cast<double>();
    return o;
}

py::dict report_dict(const vela_process_report& r) {
    py::dict d;
    d["detrend"] = r.detrend;
    d["mean"] = r.mean;
    d["slope"] = r.slope;
    d["taper"] = r.taper;
    d["taper_samples"] = r.taper_samples;
    d["npad"] = r.npad;
    d["keep_pads"] = r.keep_pads;
    d["hp_hz"] = r.hp_hz;
    d["hp_order"] = r.hp_order;
    d["lp_hz"] = r.lp_hz;
    d["lp_order"] = r.lp_order;
    d["npass"] = r.npass;
    d["nroll"] = r.nroll;
    d["baseline"] = r.baseline;
    py::tuple c(VELA_BASELINE_TERMS);
    for (int k = 0; k < VELA_BASELINE_TERMS; ++k) c[static_cast<std::size_t>(k)] = r.baseline_coefs[k];
    d["baseline_coefs"] = c;
    d["luf_factor"] = r.luf_factor;
    d["luf_hz"] = r.luf_hz;
    d["nout"] = r.nout;
    d["max_period"] = vela_process_max_period(&r);
    return d;
}

py::tuple process(const f64_array& acc, double dt, const py::dict& opts) {
    if (acc.ndim() != 1) throw py::value_error("acc must be 1-D");
    if (acc.size() > std::numeric_limits<int32_t>::max()) throw py::value_error("acc has more than 2^31 - 1 values");
    const vela_process_options o = options_of(opts);
    const auto nn = static_cast<int32_t>(acc.size());
    vela_process_report r;
    char msg[256];
    if (const int32_t s = vela_process_plan(&o, nn, dt, &r, msg, sizeof msg); s != VELA_OK) raise(s, msg);
    f64_array out(static_cast<py::ssize_t>(r.nout));
    double* dst = out.mutable_data();
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = vela_process(&o, acc.data(), nn, dt, dst, &r, msg, sizeof msg);
    }
    if (status != VELA_OK) raise(status, msg);
    return py::make_tuple(out, report_dict(r));
}

f64_array butterworth(int32_t kind, int32_t order, double fc, double dt) {
    const int32_t ns = vela_butterworth_sections(order);
    if (ns < 1) throw py::value_error("order must be at least 1");
    f64_array sos({static_cast<py::ssize_t>(ns), static_cast<py::ssize_t>(6)});
    char msg[256];
    if (const int32_t s = vela_butterworth(kind, order, fc, dt, sos.mutable_data(), msg, sizeof msg); s != VELA_OK)
        raise(s, msg);
    return sos;
}

}  // namespace

// For the flatfile binding (flatfile.cpp): None, or the options dict of
// velaspectra._process.process_options.
std::optional<vela_process_options> vela_py_process_options(const py::object& o) {
    if (o.is_none()) return std::nullopt;
    return options_of(o.cast<py::dict>());
}

void vela_py_add_process(py::module_& m) {
    m.def("process_defaults", [] {
        vela_process_options o;
        vela_process_defaults(&o);
        return options_dict(o);
    }, "vela_process_defaults as a dict");
    m.def("process", &process, py::arg("acc").noconvert(), py::arg("dt"), py::arg("opts"),
          "vela_process: (samples, report dict)");
    m.def("butterworth", &butterworth, py::arg("kind"), py::arg("order"), py::arg("fc"), py::arg("dt"),
          "vela_butterworth: sections (n, 6), rows b0 b1 b2 a0 a1 a2");
    m.attr("DETREND_NONE") = VELA_DETREND_NONE;
    m.attr("DETREND_MEAN") = VELA_DETREND_MEAN;
    m.attr("DETREND_LINEAR") = VELA_DETREND_LINEAR;
    m.attr("PAD_AUTO") = VELA_PAD_AUTO;
    m.attr("HIGHPASS") = VELA_HIGHPASS;
    m.attr("LOWPASS") = VELA_LOWPASS;
}
