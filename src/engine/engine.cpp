// vela_spectrum: every (damping, period) point of one record on the batch
// kernels, split over threads.
//
// The work is the list of points in output order, q = j * nper + i.  Each
// point is an independent oscillator run, and the kernels give every period
// the bits of vela() however the periods are grouped, so cutting that list
// into contiguous chunks, one per thread, changes nothing in the results.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "engine/check.h"
#include "engine/spectrum.h"
#include "kernels/batch.h"
#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace vengine {

namespace {

// Chunk boundaries fall on multiples of this many points where they can:
// the widest kernel runs its lanes in groups of 24, so a chunk made of whole
// groups leaves no half-empty group at each cut.
constexpr int64_t chunk_quantum = 24;

int32_t check_request(const vela_request* req, const vela_point* out, char* msg, std::size_t msglen) noexcept {
    if (req == nullptr) return fail(VELA_EINVAL, msg, msglen, "req is null");
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "out is null");
    if (const int32_t s = check_record(req->aa, req->nn, req->dt, msg, msglen); s != VELA_OK) return s;
    if (req->nper < 1) return fail(VELA_EINVAL, msg, msglen, "nper is %d: at least one period is needed", req->nper);
    if (req->periods == nullptr) return fail(VELA_EINVAL, msg, msglen, "periods is null");
    for (int32_t i = 0; i < req->nper; ++i) {
        const double t = req->periods[i];
        if (!(std::isfinite(t) && t > 0))
            return fail(VELA_EINVAL, msg, msglen, "periods[%d] is %.17g: a period must be finite and > 0", i, t);
        // Below about 3.5e-308 s the circular frequency overflows, and PSA
        // (PSV times an infinite frequency) would be NaN.
        if (!std::isfinite(VELA_TWO_PI / t))
            return fail(VELA_EINVAL, msg, msglen, "periods[%d] is %.17g: too short, 2 pi / period overflows", i, t);
    }
    if (req->ndamp < 1) return fail(VELA_EINVAL, msg, msglen, "ndamp is %d: at least one damping is needed", req->ndamp);
    if (req->dampings == nullptr) return fail(VELA_EINVAL, msg, msglen, "dampings is null");
    for (int32_t j = 0; j < req->ndamp; ++j) {
        const double h = req->dampings[j];
        if (!(std::isfinite(h) && h >= 0 && h < 1))
            return fail(VELA_EINVAL, msg, msglen, "dampings[%d] is %.17g: a damping must be finite, >= 0 and < 1",
                        j, h);
    }
    if (req->threads < 0) return fail(VELA_EINVAL, msg, msglen, "threads is %d: it must be >= 0", req->threads);
    return check_samples(req->aa, req->nn, msg, msglen);
}

// What the chunks of one call share.  The work space, allocated once per
// call: the damping and the circular frequency of every point (what a
// kernel lane needs) and the kernel results.
struct work {
    vbatch::kernel k;
    const vela_request* req;
    vela_point* out;
    std::vector<double> hh;
    std::vector<double> ww;
    std::vector<vela_result> res;
};

double time_of(int32_t index, double dt) { return index < 0 ? -1.0 : static_cast<double>(index) * dt; }

// Runs the oscillators of points q0 .. q1-1.  run_float takes one damping
// and a list of periods, so the chunk goes in pieces of one damping each;
// a kernel taking a damping per lane would take the chunk on hh and ww as
// they stand, in pieces of at most INT32_MAX points.  This is the one place
// that calls a kernel.
void run_oscillators(work& w, int64_t q0, int64_t q1) noexcept {
    const vela_request& r = *w.req;
    const int64_t nper = r.nper;
    for (int64_t q = q0; q < q1;) {
        const int64_t end = std::min(q1, (q / nper + 1) * nper);
        const auto at = static_cast<std::size_t>(q);
        vbatch::run_float(w.k, w.hh[at], r.dt, w.ww.data() + at, static_cast<int32_t>(end - q), r.aa, r.nn,
                          w.res.data() + at);
        q = end;
    }
}

// Points q0 .. q1-1, start to finish: the runs, then the points of out.
// Chunks share w but write disjoint slices of res and out.
void run_chunk(work& w, int64_t q0, int64_t q1) noexcept {
    run_oscillators(w, q0, q1);
    const double dt = w.req->dt;
    for (int64_t q = q0; q < q1; ++q) {
        const auto at = static_cast<std::size_t>(q);
        const vela_result& r = w.res[at];
        vela_point& p = w.out[at];
        p.sd = r.dd;
        p.sv = r.vv;
        p.sa = r.zz;
        p.psv = r.pv;
        p.psa = r.pv * w.ww[at];
        p.i_sd = r.di;
        p.i_sv = r.vi;
        p.i_sa = r.zi;
        p.t_sd = time_of(r.di, dt);
        p.t_sv = time_of(r.vi, dt);
        p.t_sa = time_of(r.zi, dt);
    }
}

int32_t compute(vbatch::kernel k, const vela_request* req, vela_point* out, char* msg, std::size_t msglen) {
    const int64_t nper = req->nper;
    const int64_t total = req->ndamp * nper;

    // Contiguous chunks, as many as threads asked for but no smaller than a
    // kernel group, each on its own thread; the caller's thread runs the
    // last one.
    const int64_t want = std::max<int64_t>(1, req->threads);
    int64_t chunk = (total + want - 1) / want;
    chunk = (chunk + chunk_quantum - 1) / chunk_quantum * chunk_quantum;
    const int64_t nchunks = (total + chunk - 1) / chunk;

    work w{k, req, out, {}, {}, {}};
    std::vector<std::thread> pool;
    try {
        const auto n = static_cast<std::size_t>(total);
        w.hh.resize(n);
        w.ww.resize(n);
        w.res.resize(n);
        pool.reserve(static_cast<std::size_t>(nchunks - 1));
    } catch (const std::exception&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the work space of %lld points",
                    static_cast<long long>(total));
    }
    for (int64_t i = 0; i < nper; ++i) w.ww[static_cast<std::size_t>(i)] = VELA_TWO_PI / req->periods[i];
    for (int64_t j = 0; j < req->ndamp; ++j) {
        const double h = req->dampings[j];
        std::fill_n(w.hh.begin() + j * nper, nper, h);
        if (j > 0) std::copy_n(w.ww.begin(), nper, w.ww.begin() + j * nper);
    }

    // A thread the system refuses leaves its chunk, and those after it, to
    // the caller's thread: slower, the same results.
    int64_t c = 0;
    for (; c + 1 < nchunks; ++c) {
        try {
            pool.emplace_back(run_chunk, std::ref(w), c * chunk, std::min(total, (c + 1) * chunk));
        } catch (const std::exception&) {
            break;
        }
    }
    for (; c < nchunks; ++c) run_chunk(w, c * chunk, std::min(total, (c + 1) * chunk));
    for (std::thread& t : pool) t.join();
    return VELA_OK;
}

// The kernel of vela_spectrum, chosen once per process: selected_kernel()
// keeps its choice in plain statics, which two first calls at once from
// different threads would race on; a guarded static makes the one call.
vbatch::kernel library_kernel() {
    static const vbatch::kernel k = vbatch::selected_kernel();
    return k;
}

}  // namespace

int32_t spectrum(vbatch::kernel k, const vela_request* req, vela_point* out, char* msg, std::size_t msglen) noexcept {
    if (const int32_t s = check_request(req, out, msg, msglen); s != VELA_OK) return s;
    try {
        if (const int32_t s = compute(k, req, out, msg, msglen); s != VELA_OK) return s;
    } catch (...) {
        // compute catches what it can throw; this is the C boundary's last guard.
        return fail(VELA_ENOMEM, msg, msglen, "the work space could not be set up");
    }
    clear(msg, msglen);
    return VELA_OK;
}

}  // namespace vengine

extern "C" int32_t vela_spectrum(const vela_request* req, vela_point* out, char* msg, size_t msglen) {
    return vengine::spectrum(vengine::library_kernel(), req, out, msg, msglen);
}
