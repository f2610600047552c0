// velaspectra._core: the C engine and the record readers, seen from Python.
//
// This layer converts nothing and checks little: velaspectra/_api.py hands
// it C-contiguous float64 arrays that it has already validated, and the
// engine checks every argument again and answers with a status and a
// message, which becomes a ValueError here.  The numbers are the engine's
// own doubles, written straight into numpy arrays of vela_point, so that
// Python sees the bits the C library computes.
//
// The interpreter lock is released around every engine call: other Python
// threads run meanwhile, and many records run on a pool of C++ threads.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrays.h"
#include "pool.h"
#include "core/fixcore_internal.h"
#include "flatfile/flatfile.h"
#include "input/records.h"
#include "kernels/batch.h"
#include "vela/engine.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "vela/vela.h"

// Orientation-independent spectra, where the library has them.
#if __has_include("vela/rotd.h")
#include "vela/rotd.h"
#define VELA_PY_HAVE_ROTD 1
#endif

namespace py = pybind11;

// The flatfile layer's functions (flatfile.cpp).
void define_flatfile(py::module_& m);
// The Fourier spectra (fourier.cpp).
void add_fourier(py::module_& m);
// The processing functions (python/src/process.cpp).
void vela_py_add_process(py::module_& m);


namespace {

using vela_py::f64_array;
using vela_py::length32;
using vela_py::raise_status;
using point_array = py::array_t<vela_point, py::array::c_style>;

// One request over arrays whose storage outlives the call.
struct spectrum_args {
    f64_array periods, dampings;
    int32_t nper = 0, ndamp = 0;
};

spectrum_args list_args(const f64_array& periods, const f64_array& dampings) {
    spectrum_args a{periods, dampings, length32(periods, "periods"), length32(dampings, "damping")};
    return a;
}

point_array new_points(const spectrum_args& a) {
    return point_array({static_cast<py::ssize_t>(a.ndamp), static_cast<py::ssize_t>(a.nper)});
}

point_array spectrum(const f64_array& acc, double dt, const f64_array& periods, const f64_array& dampings,
                     int32_t threads, int32_t substeps, int32_t interp) {
    const spectrum_args a = list_args(periods, dampings);
    vela_request req{acc.data(), length32(acc, "acc"), dt, a.periods.data(), a.nper, a.dampings.data(), a.ndamp,
                     threads, substeps, interp};
    point_array out = new_points(a);
    vela_point* dst = out.mutable_data();
    char msg[256];
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = vela_spectrum(&req, dst, msg, sizeof msg);
    }
    if (status != VELA_OK) raise_status(status, msg);
    return out;
}

// Many records on `jobs` threads, each record one engine call on one
// thread (records are many and alike: splitting records, not periods, keeps
// every thread busy without sharing anything).  The calling thread waits
// with the interpreter lock released and takes it back only to report
// progress or to notice Ctrl-C.
py::list spectra(const py::list& records, const std::vector<double>& dts, const f64_array& periods,
                 const f64_array& dampings, int32_t substeps, int32_t interp, int32_t jobs, const py::object& progress,
                 double interval_s) {
    const spectrum_args a = list_args(periods, dampings);
    const size_t n = records.size();
    if (dts.size() != n) throw py::value_error("one dt per record is needed");
    std::vector<f64_array> inputs;
    std::vector<point_array> outputs;
    std::vector<vela_request> reqs;
    std::vector<vela_point*> dst;
    inputs.reserve(n);
    outputs.reserve(n);
    reqs.reserve(n);
    dst.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (!f64_array::check_(records[i])) throw py::type_error("each record must be a C-contiguous float64 array");
        inputs.push_back(records[i].cast<f64_array>());
        outputs.push_back(new_points(a));
        reqs.push_back(vela_request{inputs.back().data(), length32(inputs.back(), "acc"), dts[i], a.periods.data(),
                                    a.nper, a.dampings.data(), a.ndamp, 1, substeps, interp});
        dst.push_back(outputs.back().mutable_data());
    }

    std::mutex mu;
    std::optional<size_t> bad;  // the first record the engine refused
    int32_t bad_status = VELA_OK;
    char bad_msg[256] = "";
    auto work = [&](size_t i) {
        char msg[256];
        const int32_t status = vela_spectrum(&reqs[i], dst[i], msg, sizeof msg);
        if (status == VELA_OK) return true;
        std::lock_guard<std::mutex> lock(mu);
        if (!bad || i < *bad) {
            bad = i;
            bad_status = status;
            std::copy(msg, msg + sizeof msg, bad_msg);
        }
        return false;
    };
    size_t reported = std::numeric_limits<size_t>::max();
    auto report = [&](size_t now, bool over) {
        if (!progress.is_none() && (now != reported || over)) {
            progress(now, n);
            reported = now;
        }
    };
    vela_py::run_items(n, jobs, work, report, false, interval_s);
    if (bad) {
        const std::string m = "record " + std::to_string(*bad) + ": " + bad_msg;
        raise_status(bad_status, m.c_str());
    }
    py::list result;
    for (auto& o : outputs) result.append(o);
    return result;
}

// The fixed-point oscillator, as specfixed runs it.  fixcore keeps one
// setting between calls (psv_fudge, lowered by each coefficient record it
// builds), so calls are serialised and each damping starts from the value
// a fresh specfixed run starts from.  The integer runs themselves read only
// their arguments and run outside the lock.
std::mutex fixcore_mutex;

py::dict spectrum_fixed(const f64_array& acc, double dt, const f64_array& periods, const f64_array& dampings,
                        double gal_scale, double gal2int_scale) {
    const spectrum_args a = list_args(periods, dampings);
    const int32_t nn = length32(acc, "acc");
    const auto np = static_cast<size_t>(a.nper);
    const auto nd = static_cast<size_t>(a.ndamp);
    std::vector<int16_t> samples(static_cast<size_t>(nn));
    for (int32_t i = 0; i < nn; ++i) {
        if (!fixcore_to_sample16(acc.data()[i], gal_scale, gal2int_scale, &samples[static_cast<size_t>(i)]))
            throw py::value_error("acc[" + std::to_string(i) +
                                  "] does not fit 16 bits after scaling: reduce gal2int_scale or gal_scale");
    }
    f64_array sd({static_cast<py::ssize_t>(nd), static_cast<py::ssize_t>(np)});
    f64_array psv({static_cast<py::ssize_t>(nd), static_cast<py::ssize_t>(np)});
    py::array_t<int32_t> di({static_cast<py::ssize_t>(nd), static_cast<py::ssize_t>(np)});
    py::array_t<bool> usable_out({static_cast<py::ssize_t>(nd), static_cast<py::ssize_t>(np)});
    py::array_t<bool> wrapped_out({static_cast<py::ssize_t>(nd), static_cast<py::ssize_t>(np)});
    double* sd_p = sd.mutable_data();
    double* psv_p = psv.mutable_data();
    int32_t* di_p = di.mutable_data();
    bool* us_p = usable_out.mutable_data();
    bool* wr_p = wrapped_out.mutable_data();
    std::vector<vela_cf> cf(np);
    std::vector<int32_t> fudge(np), usable(np), wrapped(np);
    std::vector<vela_rslt> rslt(np);
    const vbatch::kernel kernel = vbatch::selected_kernel();
    std::optional<size_t> refused;  // the period where vela_c would end the process
    {
        py::gil_scoped_release unlocked;
        for (size_t j = 0; j < nd && !refused; ++j) {
            int32_t nbuilt = 0;
            {
                std::lock_guard<std::mutex> lock(fixcore_mutex);
                fixcore_reset_for_tests();
                nbuilt = vela_c_list(a.dampings.data()[j], a.periods.data(), a.nper, dt, cf.data(), fudge.data(),
                                     usable.data());
            }
            if (nbuilt < a.nper) {
                refused = static_cast<size_t>(nbuilt);
                break;
            }
            vbatch::run_fixed(kernel, cf.data(), fudge.data(), a.nper, samples.data(), nn, rslt.data(),
                              wrapped.data());
            for (size_t i = 0; i < np; ++i) {
                const size_t k = j * np + i;
                double sdv = NAN, psvv = NAN;
                int32_t idx = -1;
                if (usable[i] && !wrapped[i]) {
                    const vela_rslt& r = rslt[i];
                    fixcore_to_physical(&cf[i], r, fudge[i], gal2int_scale, &sdv, &psvv);
                    idx = r.di;
                }
                sd_p[k] = sdv;
                psv_p[k] = psvv;
                di_p[k] = idx;
                us_p[k] = usable[i] != 0;
                wr_p[k] = wrapped[i] != 0;
            }
        }
    }
    if (refused)
        throw py::value_error("periods[" + std::to_string(*refused) + "] = " +
                              std::string(py::str(py::float_(a.periods.data()[*refused]))) +
                              " s: no fixed-point coefficients (a11 is NaN or above 4095.875, where specfixed "
                              "stops with xo_fudge => ai11_sft)");
    py::dict d;
    d["sd"] = sd;
    d["psv"] = psv;
    d["i_sd"] = di;
    d["usable"] = usable_out;
    d["wrapped"] = wrapped_out;
    return d;
}

#ifdef VELA_PY_HAVE_ROTD
template <class T>
py::array_t<T> new_array(std::initializer_list<size_t> shape) {
    std::vector<py::ssize_t> dims;
    for (const size_t d : shape) dims.push_back(static_cast<py::ssize_t>(d));
    return py::array_t<T>(dims);
}

// vela_rotd of two components: a dict of numpy arrays laid out as the C
// result is (damping-major, then period, then percentile or angle).
py::dict rotd(const f64_array& acc1, const f64_array& acc2, double dt, const f64_array& periods,
              const f64_array& dampings, const f64_array& percentiles, double angle_step, bool gmrot,
              double gm_percentile, double gmroti_max_period, bool keep_theta, int32_t threads, int32_t substeps,
              int32_t interp) {
    const spectrum_args a = list_args(periods, dampings);
    const int32_t npct = length32(percentiles, "percentiles");
    char msg[256];
    int32_t na = 0;
    if (const int32_t st = vela_rotd_directions(angle_step, 0, &na, nullptr, nullptr, nullptr, msg, sizeof msg);
        st != VELA_OK)
        raise_status(st, msg);
    const auto np = static_cast<size_t>(a.nper), nd = static_cast<size_t>(a.ndamp);
    const auto nk = static_cast<size_t>(npct), nt = static_cast<size_t>(na);
    auto deg = new_array<double>({nt}), cs = new_array<double>({nt}), sn = new_array<double>({nt});
    if (const int32_t st = vela_rotd_directions(angle_step, na, &na, deg.mutable_data(), cs.mutable_data(),
                                                sn.mutable_data(), msg, sizeof msg);
        st != VELA_OK)
        raise_status(st, msg);

    std::vector<vela_rotd_point> points(nd * np);
    auto sd_pct = new_array<double>({nd, np, nk}), psa_pct = new_array<double>({nd, np, nk});
    auto theta_star = new_array<double>({nd});
    auto ground_pct = new_array<double>({3, nk});
    py::array_t<double> sd_theta, ground_theta;
    if (keep_theta) {
        sd_theta = new_array<double>({nd, np, nt});
        ground_theta = new_array<double>({3, nt});
    }
    vela_rotd_request req{};
    req.a1 = acc1.data();
    req.n1 = length32(acc1, "acc1");
    req.a2 = acc2.data();
    req.n2 = length32(acc2, "acc2");
    req.dt = dt;
    req.periods = a.periods.data();
    req.nper = a.nper;
    req.dampings = a.dampings.data();
    req.ndamp = a.ndamp;
    req.percentiles = percentiles.data();
    req.npct = npct;
    req.angle_step = angle_step;
    req.gmrot = gmrot ? 1 : 0;
    req.gm_percentile = gm_percentile;
    req.gmroti_max_period = gmroti_max_period;
    req.threads = threads;
    req.substeps = substeps;
    req.interp = interp;
    vela_rotd_result out{};
    out.points = points.data();
    out.sd_pct = sd_pct.mutable_data();
    out.psa_pct = psa_pct.mutable_data();
    out.sd_theta = keep_theta ? sd_theta.mutable_data() : nullptr;
    out.theta_star = theta_star.mutable_data();
    out.ground_pct = ground_pct.mutable_data();
    out.ground_theta = keep_theta ? ground_theta.mutable_data() : nullptr;
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = vela_rotd(&req, &out, msg, sizeof msg);
    }
    if (status != VELA_OK) raise_status(status, msg);

    // The per-point fields as (ndamp, nper) arrays.
    const auto field = [&](auto get) {
        auto arr = new_array<double>({nd, np});
        double* p = arr.mutable_data();
        for (size_t k = 0; k < nd * np; ++k) p[k] = get(points[k]);
        return arr;
    };
    py::dict d;
    d["angles"] = deg;
    d["cos"] = cs;
    d["sin"] = sn;
    d["ww"] = field([](const vela_rotd_point& q) { return q.ww; });
    d["sd_min"] = field([](const vela_rotd_point& q) { return q.sd.min; });
    d["sd_max"] = field([](const vela_rotd_point& q) { return q.sd.max; });
    d["angle_min"] = field([](const vela_rotd_point& q) { return q.sd.angle_min; });
    d["angle_max"] = field([](const vela_rotd_point& q) { return q.sd.angle_max; });
    d["psa_min"] = field([](const vela_rotd_point& q) { return q.psa_min; });
    d["psa_max"] = field([](const vela_rotd_point& q) { return q.psa_max; });
    {
        auto ks = new_array<int32_t>({nd, np});
        int32_t* p = ks.mutable_data();
        for (size_t k = 0; k < nd * np; ++k) p[k] = points[k].k;
        d["k"] = ks;
    }
    if (gmrot) {
        d["gmrotd_sd"] = field([](const vela_rotd_point& q) { return q.gmrotd_sd; });
        d["gmrotd_psa"] = field([](const vela_rotd_point& q) { return q.gmrotd_psa; });
        d["gmroti_sd"] = field([](const vela_rotd_point& q) { return q.gmroti_sd; });
        d["gmroti_psa"] = field([](const vela_rotd_point& q) { return q.gmroti_psa; });
        d["theta_star"] = theta_star;
    }
    d["sd_pct"] = sd_pct;
    d["psa_pct"] = psa_pct;
    d["ground_pct"] = ground_pct;
    py::dict ground;
    for (const auto& [name, e] : {std::pair<const char*, const vela_rotd_extremes&>{"pga", out.pga},
                                  {"pgv", out.pgv}, {"pgd", out.pgd}})
        ground[name] = py::make_tuple(e.min, e.max, e.angle_min, e.angle_max);
    d["ground_extremes"] = ground;
    if (keep_theta) {
        d["sd_theta"] = sd_theta;
        d["ground_theta"] = ground_theta;
    }
    d["nn"] = out.nn;
    d["truncated"] = out.truncated != 0;
    return d;
}
#endif

py::tuple ground_motion(const f64_array& acc, double dt) {
    vela_ground g{};
    char msg[256];
    const int32_t nn = length32(acc, "acc");
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = vela_ground_motion(acc.data(), nn, dt, &g, msg, sizeof msg);
    }
    if (status != VELA_OK) raise_status(status, msg);
    return py::make_tuple(g.pga, g.pgv, g.pgd, g.t_pga, g.t_pgv, g.t_pgd);
}

f64_array period_set(const std::string& name) {
    int32_t n = 0;
    const double* p = vela_period_set(name.c_str(), &n);
    if (p == nullptr) throw py::value_error("unknown period set");
    f64_array out(n);
    std::copy(p, p + n, out.mutable_data());
    return out;
}

py::list period_set_names() {
    py::list names;
    for (int32_t i = 0;; ++i) {
        const char* s = vela_period_set_name(i);
        if (s == nullptr) break;
        names.append(s);
    }
    return names;
}

py::list format_names() {
    py::list names;
    for (const vprep::format f : vprep::all_formats) names.append(vprep::format_name(f));
    return names;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The vela C engine and record readers (use the velaspectra package, not this module)";
    PYBIND11_NUMPY_DTYPE(vela_point, sd, sv, sa, psv, psa, t_sd, t_sv, t_sa, i_sd, i_sv, i_sa, k);
    m.attr("__version__") = VELA_PY_VERSION;
    m.attr("TWO_PI") = VELA_TWO_PI;
    m.attr("point_dtype") = py::dtype::of<vela_point>();
    vela_py_add_process(m);

    // Arrays are taken as they are (noconvert): C-contiguous float64 or a
    // TypeError, never a silent cast such as int64 to float64.
    m.def("spectrum", &spectrum, py::arg("acc").noconvert(), py::arg("dt"), py::arg("periods").noconvert(),
          py::arg("dampings").noconvert(), py::arg("threads"), py::arg("substeps"), py::arg("interp"),
          "vela_spectrum: an array (ndamp, nper) of point_dtype");
    m.def("spectra", &spectra, py::arg("records"), py::arg("dts"), py::arg("periods").noconvert(),
          py::arg("dampings").noconvert(), py::arg("substeps"), py::arg("interp"),
          py::arg("jobs"), py::arg("progress"), py::arg("interval_s"),
          "vela_spectrum of each record on a pool of jobs threads");
    m.def("spectrum_fixed", &spectrum_fixed, py::arg("acc").noconvert(), py::arg("dt"),
          py::arg("periods").noconvert(), py::arg("dampings").noconvert(), py::arg("gal_scale"),
          py::arg("gal2int_scale"), "specfixed's fixed-point spectrum: dict of sd, psv, i_sd, usable, wrapped");
#ifdef VELA_PY_HAVE_ROTD
    m.def("rotd", &rotd, py::arg("acc1").noconvert(), py::arg("acc2").noconvert(), py::arg("dt"),
          py::arg("periods").noconvert(), py::arg("dampings").noconvert(), py::arg("percentiles").noconvert(),
          py::arg("angle_step"), py::arg("gmrot"), py::arg("gm_percentile"), py::arg("gmroti_max_period"),
          py::arg("keep_theta"), py::arg("threads"), py::arg("substeps") = VELA_SUBSTEPS_OFF,
          py::arg("interp") = VELA_INTERP_LINEAR, "vela_rotd: a dict of numpy arrays");
    m.def(
        "response",
        [](double hh, double ww, double dt, const f64_array& acc) {
            const int32_t nn = length32(acc, "acc");
            f64_array xx(nn);
            vela_response(hh, ww, dt, acc.data(), nn, xx.mutable_data());
            return xx;
        },
        py::arg("hh"), py::arg("ww"), py::arg("dt"), py::arg("acc").noconvert(),
        "vela_response: the relative displacement at every sample");
#endif
    m.def("ground_motion", &ground_motion, py::arg("acc").noconvert(), py::arg("dt"),
          "vela_ground_motion: (pga, pgv, pgd, t_pga, t_pgv, t_pgd)");
    m.def("period_set", &period_set, py::arg("name"), "vela_period_set: a copy of the named list");
    m.def("period_set_names", &period_set_names, "the names vela_period_set knows, in its order");
    m.def("format_names", &format_names, "the record formats the readers know");
    define_flatfile(m);
    m.def(
        "split_record_name",
        [](const std::string& text) {
            const vprep::record_name rn = vprep::split_record_name(text);
            return py::make_tuple(rn.path, rn.component);
        },
        py::arg("text"), "'FILE#COMPONENT' as (path, component); component '' for a whole file");
    m.def(
        "coefs",
        [](double hh, double ww, double dt) {
            const vela_coef c = vela_coefs(hh, ww, dt);
            return py::make_tuple(c.a11, c.a12, c.a21, c.a22, c.b11, c.b12, c.b21, c.b22);
        },
        py::arg("hh"), py::arg("ww"), py::arg("dt"),
        "vela_coefs: (a11, a12, a21, a22, b11, b12, b21, b22)");
    m.def(
        "kernel", [] { return std::string(vbatch::kernel_name(vbatch::selected_kernel())); },
        "the SIMD kernel the engine runs on this CPU");
    add_fourier(m);
}
