// velaspectra._core, its Fourier part: vela_fourier, vela_fas,
// vela_ko_smooth and the frequency sets of fourier.h, seen from Python.
// As in module.cpp, velaspectra/_fourier.py has checked and converted the
// arguments; the library checks them again and a refusal becomes a
// ValueError with its message.  The interpreter lock is released around
// every library call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrays.h"
#include "vela/fourier.h"

namespace py = pybind11;

namespace {

using vela_py::f64_array;
using vela_py::length32;
using vela_py::raise_status;

// vela_fourier: the quantities asked for (their numbers, in the library's
// order) at the frequencies, with the bins and flags of each.
py::dict fourier(const f64_array& acc1, const std::optional<f64_array>& acc2, double dt, const f64_array& freqs,
                 const std::vector<int32_t>& quantities, int32_t nfft_rule, bool demean, double taper,
                 double bandwidth, double cutoff, int32_t min_bins) {
    vela_fourier_request req{};
    req.a1 = acc1.data();
    req.n1 = length32(acc1, "acc1");
    if (acc2) {
        req.a2 = acc2->data();
        req.n2 = length32(*acc2, "acc2");
    }
    req.dt = dt;
    req.freqs = freqs.data();
    req.nfreq = length32(freqs, "frequencies");
    req.nfft_rule = nfft_rule;
    req.demean = demean ? 1 : 0;
    req.taper = taper;
    req.bandwidth = bandwidth;
    req.cutoff = cutoff;
    req.min_bins = min_bins;
    const auto nf = static_cast<py::ssize_t>(req.nfreq);
    f64_array values({static_cast<py::ssize_t>(quantities.size()), nf});
    py::array_t<int32_t> bins(nf), flags(nf);
    vela_fourier_result res{};
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        const int32_t q = quantities[i];
        if (q < 0 || q >= VELA_FOURIER_NQUANTITIES) throw py::value_error("no such quantity");
        if (res.values[q] != nullptr) throw py::value_error("a quantity is asked for twice");
        res.values[q] = values.mutable_data(static_cast<py::ssize_t>(i));
    }
    res.bins = bins.mutable_data();
    res.flags = flags.mutable_data();
    char msg[256];
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = vela_fourier(&req, &res, msg, sizeof msg);
    }
    if (status != VELA_OK) raise_status(status, msg);
    py::dict d;
    d["values"] = values;
    d["bins"] = bins;
    d["flags"] = flags;
    d["nn"] = res.nn;
    d["truncated"] = res.truncated != 0;
    d["nfft"] = res.nfft;
    d["df"] = res.df;
    d["above_nyquist"] = res.above_nyquist;
    d["few_bins"] = res.few_bins;
    return d;
}

f64_array fas(const f64_array& acc, double dt, int32_t nfft_rule, bool demean, double taper) {
    const int32_t n = length32(acc, "acc");
    int32_t nb = 0;
    char msg[256];
    if (const int32_t st = vela_fas(acc.data(), n, dt, nfft_rule, demean ? 1 : 0, taper, nullptr, 0, &nb, msg,
                                    sizeof msg);
        st != VELA_OK)
        raise_status(st, msg);
    f64_array out(nb);
    double* dst = out.mutable_data();
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = vela_fas(acc.data(), n, dt, nfft_rule, demean ? 1 : 0, taper, dst, nb, &nb, msg, sizeof msg);
    }
    if (status != VELA_OK) raise_status(status, msg);
    return out;
}

py::tuple ko_smooth(const f64_array& amp, double df, const f64_array& freqs, double bandwidth, double cutoff,
                    int32_t min_bins, double nyquist) {
    const int32_t nb = length32(amp, "spectrum"), nf = length32(freqs, "frequencies");
    f64_array out(nf);
    py::array_t<int32_t> bins(nf), flags(nf);
    double* o = out.mutable_data();
    int32_t* b = bins.mutable_data();
    int32_t* f = flags.mutable_data();
    char msg[256];
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        status = vela_ko_smooth(amp.data(), nb, df, freqs.data(), nf, bandwidth, cutoff, min_bins, nyquist, o, b, f,
                                msg, sizeof msg);
    }
    if (status != VELA_OK) raise_status(status, msg);
    return py::make_tuple(out, bins, flags);
}

f64_array frequency_set(const std::string& name) {
    int32_t n = 0;
    if (vela_frequency_set(name.c_str(), nullptr, 0, &n) != VELA_OK) throw py::key_error(name);
    f64_array out(n);
    vela_frequency_set(name.c_str(), out.mutable_data(), n, &n);
    return out;
}

py::list frequency_set_names() {
    py::list names;
    for (int32_t i = 0; const char* n = vela_frequency_set_name(i); ++i) names.append(n);
    return names;
}

}  // namespace

void add_fourier(py::module_& m) {
    m.attr("KO_BANDWIDTH") = VELA_KO_BANDWIDTH;
    m.attr("KO_CUTOFF") = VELA_KO_CUTOFF;
    m.attr("KO_NO_CUTOFF") = VELA_KO_NO_CUTOFF;
    m.attr("KO_MIN_BINS") = VELA_KO_MIN_BINS;
    m.attr("NFFT_POW2") = VELA_NFFT_POW2;
    m.attr("NFFT_N") = VELA_NFFT_N;
    m.attr("FOURIER_ABOVE_NYQUIST") = VELA_FOURIER_ABOVE_NYQUIST;
    m.attr("FOURIER_FEW_BINS") = VELA_FOURIER_FEW_BINS;
    py::list names;
    for (int32_t q = 0; q < VELA_FOURIER_NQUANTITIES; ++q) names.append(vela_fourier_quantity_name(q, 0));
    m.attr("fourier_quantities") = names;
    m.attr("fourier_single_name") = vela_fourier_quantity_name(VELA_FOURIER_FAS1, 1);
    m.def("fourier", &fourier, py::arg("acc1").noconvert(), py::arg("acc2").noconvert(), py::arg("dt"),
          py::arg("frequencies").noconvert(), py::arg("quantities"), py::arg("nfft_rule"), py::arg("demean"),
          py::arg("taper"), py::arg("bandwidth"), py::arg("cutoff"), py::arg("min_bins"),
          "vela_fourier: a dict of values (nq, nfreq), bins, flags, nn, truncated, nfft, df, counts");
    m.def("fas", &fas, py::arg("acc").noconvert(), py::arg("dt"), py::arg("nfft_rule"), py::arg("demean"),
          py::arg("taper"), "vela_fas: the raw one-sided FAS, bins 0 .. nfft/2");
    m.def("ko_smooth", &ko_smooth, py::arg("spectrum").noconvert(), py::arg("df"), py::arg("frequencies").noconvert(),
          py::arg("bandwidth"), py::arg("cutoff"), py::arg("min_bins"), py::arg("nyquist"),
          "vela_ko_smooth: (values, bins, flags)");
    m.def("ko_weight", &vela_ko_weight, py::arg("f"), py::arg("fc"), py::arg("bandwidth"),
          "vela_ko_weight: the Konno-Ohmachi weight at f for the centre fc");
    m.def("frequency_set", &frequency_set, py::arg("name"), "vela_frequency_set: a copy of the named list");
    m.def("frequency_set_names", &frequency_set_names, "the names vela_frequency_set knows, in its order");
}
