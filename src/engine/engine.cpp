// vela_spectrum: every (damping, period) point of one record on the batch
// kernels, split over threads.
//
// The work is a list of points in run order: grid by grid (the samples,
// then each number of sub-steps k the periods need, smallest first), within
// a grid damping by damping, then period by period.  With sub-steps off
// that is the output order, q = j * nper + i.  Each point is an independent
// oscillator run, and the kernels give every period the bits of vela()
// however the periods are grouped, so cutting that list into contiguous
// chunks, one per thread, changes nothing in the results.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "engine/check.h"
#include "engine/sinc.h"
#include "engine/spectrum.h"
#include "engine/substeps.h"
#include "engine/threads.h"
#include "kernels/batch.h"
#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace vengine {

namespace {

int32_t check_request(const vela_request* req, const vela_point* out, char* msg, std::size_t msglen) noexcept {
    if (req == nullptr) return fail(VELA_EINVAL, msg, msglen, "req is null");
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "out is null");
    if (const int32_t s = check_record(req->aa, req->nn, req->dt, msg, msglen); s != VELA_OK) return s;
    if (const int32_t s = check_periods(req->periods, req->nper, msg, msglen); s != VELA_OK) return s;
    if (const int32_t s = check_dampings(req->dampings, req->ndamp, msg, msglen); s != VELA_OK) return s;
    if (req->threads < 0) return fail(VELA_EINVAL, msg, msglen, "threads is %d: it must be >= 0", req->threads);
    if (const int32_t s = check_substeps(req->substeps, req->interp, req->nn, req->dt, req->periods, req->nper, msg,
                                         msglen);
        s != VELA_OK)
        return s;
    // The samples last (see samples_finite).
    return VELA_OK;
}

bool finite_range(const double* aa, int64_t i0, int64_t i1) noexcept {
    bool ok = true;
    for (int64_t i = i0; i < i1; ++i) ok = ok && std::isfinite(aa[i]);
    return ok;
}

// Whether every sample is finite, the record cut over the threads asked
// for: on a long record the scan is a pass over all of memory that would
// otherwise stand alone before the parallel part.  A thread the system
// refuses leaves its part to the caller's thread.  Which sample is wrong
// and the message come from check_samples, as before.
bool samples_finite(const double* aa, int32_t nn, int32_t threads) noexcept {
    constexpr int64_t least = 1 << 16;  // samples a part, below which a thread costs more than it saves
    const int64_t parts = std::clamp<int64_t>(threads, 1, std::max<int64_t>(1, nn / least));
    if (parts == 1) return finite_range(aa, 0, nn);
    constexpr int64_t most = 64;
    const int64_t used = std::min(parts, most);
    const int64_t step = (nn + used - 1) / used;
    bool ok[most] = {};
    run_parts(used, [aa, nn, step, &ok](int64_t p) {
        ok[p] = finite_range(aa, p * step, std::min<int64_t>(nn, (p + 1) * step));
    });
    return std::all_of(ok, ok + used, [](bool b) { return b; });
}

// One record the oscillators run on, at interval dt / k: the samples as
// given (k = 1); on k sub-steps, the linear record the kernels make as they
// step it from the samples and the fractions frac; or the record that sinc
// resampling stored (k sub-steps, frac null).
struct grid {
    int32_t k;
    double dt;
    const double* aa;
    int32_t nn;
    const double* frac;
};

// The points of one grid: positions begin .. end-1 of the run order.
struct segment {
    int64_t begin, end;
    std::size_t grid;
};

// What the chunks of one call share.  The work space, allocated once per
// call: the grids, and per position of the run order (grid by grid, within
// a grid damping by damping, then period by period) the point it computes,
// its damping and circular frequency, and the kernel's result.  With
// sub-steps off the run order is the output order.
struct work {
    vbatch::kernel k;
    const vela_request* req;
    vela_point* out;
    std::vector<grid> grids;
    std::unique_ptr<double[]> fine;  // sinc's records, or the fractions of the linear ones
    std::vector<segment> segments;
    std::vector<int64_t> point;
    std::vector<double> hh;
    std::vector<double> ww;
    std::vector<int32_t> sub;         // the k of each position
    std::vector<const double*> frac;  // the fractions of its grid (null: k = 1)
    std::vector<vela_result> res;
};

double time_of(int32_t index, double dt) { return index < 0 ? -1.0 : static_cast<double>(index) * dt; }

// Runs the oscillators of positions p0 .. p1-1 and fills their points.
// Every position brings its own damping and frequency to the lanes, so the
// dampings of a grid share SIMD groups; a kernel call takes one record, so
// the chunk goes in pieces, one per grid it overlaps (and of at most
// INT32_MAX points).  This is the one place that calls a kernel.  Chunks
// share w but write disjoint slices of res and out.
void run_chunk(work& w, int64_t p0, int64_t p1) noexcept {
    auto s = std::upper_bound(w.segments.begin(), w.segments.end(), p0,
                              [](int64_t p, const segment& sg) { return p < sg.end; });
    // A chunk of several linear grids runs as one list, so that few
    // oscillators of one k share passes with those of another.
    const bool mixed = w.req->interp == VELA_INTERP_LINEAR && s != w.segments.end() && s->end < p1;
    for (int64_t q = p0; mixed && q < p1;) {
        const int64_t end = std::min(p1, q + int64_t{INT32_MAX});
        const auto at = static_cast<std::size_t>(q);
        vbatch::run_float_mixed(w.k, w.req->dt, w.hh.data() + at, w.ww.data() + at, w.sub.data() + at,
                                w.frac.data() + at, static_cast<int32_t>(end - q), w.req->aa, w.req->nn,
                                w.res.data() + at);
        q = end;
    }
    for (; s != w.segments.end() && s->begin < p1; ++s) {
        const grid& g = w.grids[s->grid];
        const int64_t a = std::max(p0, s->begin), b = std::min(p1, s->end);
        for (int64_t q = a; !mixed && q < b;) {
            const int64_t end = std::min(b, q + int64_t{INT32_MAX});
            const auto at = static_cast<std::size_t>(q);
            const auto m = static_cast<int32_t>(end - q);
            if (g.frac != nullptr)
                vbatch::run_float_pairs_substeps(w.k, g.dt, w.hh.data() + at, w.ww.data() + at, m, g.aa, g.nn, g.k,
                                                 g.frac, w.res.data() + at);
            else
                vbatch::run_float_pairs(w.k, g.dt, w.hh.data() + at, w.ww.data() + at, m, g.aa, g.nn,
                                        w.res.data() + at);
            q = end;
        }
        for (int64_t q = a; q < b; ++q) {
            const auto u = static_cast<std::size_t>(q);
            const vela_result& r = w.res[u];
            vela_point& pt = w.out[w.point[u]];
            pt.sd = r.dd;
            pt.sv = r.vv;
            pt.sa = r.zz;
            pt.psv = r.pv;
            pt.psa = r.pv * w.ww[u];
            pt.i_sd = r.di;
            pt.i_sv = r.vi;
            pt.i_sa = r.zi;
            pt.t_sd = time_of(r.di, g.dt);
            pt.t_sv = time_of(r.vi, g.dt);
            pt.t_sa = time_of(r.zi, g.dt);
            pt.k = g.k;
        }
    }
}

// Where the chunks of the run order end: as many chunks as threads asked
// for, of about equal work (a point on k sub-steps costs k times one on the
// samples), each cut at a whole number of vectors (quantum lanes) from the
// start of its segment or at the segment's end.  A kernel's time goes by its
// vectors: a cut on whole vectors leaves none half empty, and few
// oscillators over many threads (111 over 15) run two vectors a thread
// where cuts on whole groups of 24 would leave ten threads idle.
std::vector<int64_t> chunk_ends(const work& w, int64_t want, int64_t quantum) {
    double total = 0;
    for (const segment& s : w.segments)
        total += static_cast<double>(s.end - s.begin) * w.grids[s.grid].k;
    std::vector<int64_t> ends;
    ends.reserve(static_cast<std::size_t>(want));
    double before = 0;  // the work of the segments before s
    auto s = w.segments.begin();
    for (int64_t c = 1; c < want; ++c) {
        const double target = total * static_cast<double>(c) / static_cast<double>(want);
        for (; s != w.segments.end(); ++s) {
            const double cost = static_cast<double>(s->end - s->begin) * w.grids[s->grid].k;
            if (before + cost > target) break;
            before += cost;
        }
        if (s == w.segments.end()) break;
        const double per = w.grids[s->grid].k;
        auto into = static_cast<int64_t>(std::ceil((target - before) / per));
        into = (into + quantum - 1) / quantum * quantum;
        const int64_t p = std::min(s->end, s->begin + into);
        if (p > (ends.empty() ? 0 : ends.back())) ends.push_back(p);
    }
    const int64_t all = static_cast<int64_t>(w.point.size());
    if (ends.empty() || ends.back() < all) ends.push_back(all);
    else ends.back() = all;
    return ends;
}

// The grids of the call, one per distinct k of the plan, smallest first.
// The linear record on sub-steps is never stored: each grid of k > 1 gets
// the k fractions the kernels make it from, all in one block (fine), a few
// doubles.  Sinc resampling does store its records, also in fine, which
// the call holds until its end.  Returns VELA_OK or VELA_ENOMEM with the
// message.
int32_t make_grids(work& w, const substep_plan& plan, char* msg, std::size_t msglen) {
    const vela_request& r = *w.req;
    const bool sinc_grids = r.interp == VELA_INTERP_SINC;
    w.grids.reserve(plan.ks.size());
    for (int32_t k : plan.ks)
        w.grids.push_back({k, k == 1 ? r.dt : r.dt / static_cast<double>(k), r.aa, r.nn, nullptr});
    // nn <= 1 leaves nothing between samples: every grid is the record.
    if (r.nn <= 1) return VELA_OK;
    // Each fine record is within int32 and there are at most nper of them;
    // k fractions are fewer doubles than its record.
    int64_t total = 0;
    for (const grid& g : w.grids)
        if (g.k > 1) total += sinc_grids ? fine_length(r.nn, g.k) : g.k;
    if (total == 0) return VELA_OK;
    // Not zeroed: every sample is written before it is read.
    if (static_cast<uint64_t>(total) <= PTRDIFF_MAX / sizeof(double))
        w.fine.reset(new (std::nothrow) double[static_cast<std::size_t>(total)]);
    if (!w.fine)
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the records on sub-steps (%lld samples)",
                    static_cast<long long>(total));
    std::unique_ptr<sinc_record> sinc;
    double* at = w.fine.get();
    for (grid& g : w.grids) {
        if (g.k == 1) continue;
        if (!sinc_grids) {
            substep_fractions(g.k, at);
            g.frac = at;
            at += g.k;
            continue;
        }
        try {
            if (!sinc) sinc = std::make_unique<sinc_record>(r.aa, r.nn);
            sinc->resample(g.k, at);
        } catch (const std::exception&) {
            return fail(VELA_ENOMEM, msg, msglen, "no memory for the sinc resampling on %d sub-steps", g.k);
        }
        g.aa = at;
        g.nn = static_cast<int32_t>(fine_length(r.nn, g.k));
        at += g.nn;
    }
    return VELA_OK;
}

int32_t compute(vbatch::kernel k, const vela_request* req, vela_point* out, char* msg, std::size_t msglen) {
    const int64_t nper = req->nper;
    const int64_t total = req->ndamp * nper;

    work w{k, req, out, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    substep_plan plan;
    try {
        const auto n = static_cast<std::size_t>(total);
        // check_request saw every k within int32.
        plan = plan_substeps(req->substeps, req->dt, req->periods, req->nper);
        w.point.resize(n);
        w.hh.resize(n);
        w.ww.resize(n);
        w.res.resize(n);
        w.sub.resize(n);
        w.frac.resize(n);
        w.segments.reserve(plan.ks.size());
    } catch (const std::exception&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the work space of %lld points",
                    static_cast<long long>(total));
    }
    if (const int32_t s = make_grids(w, plan, msg, msglen); s != VELA_OK) return s;

    // The run order: grid by grid, within a grid damping by damping, then
    // the grid's periods in the plan's order.
    int64_t u = 0;
    for (std::size_t g = 0; g + 1 < plan.first.size(); ++g) {
        const int64_t begin = u;
        for (int64_t j = 0; j < req->ndamp; ++j)
            for (int32_t f = plan.first[g]; f < plan.first[g + 1]; ++f, ++u) {
                const int32_t i = plan.order[static_cast<std::size_t>(f)];
                const auto at = static_cast<std::size_t>(u);
                w.hh[at] = req->dampings[j];
                w.ww[at] = VELA_TWO_PI / req->periods[i];
                w.point[at] = j * nper + i;
                w.sub[at] = w.grids[g].k;
                w.frac[at] = w.grids[g].frac;
            }
        w.segments.push_back({begin, u, g});
    }

    // Contiguous chunks of about equal work, one per thread asked for, each
    // of whole lane groups: a group's time goes by its passes over the
    // record, not by its lanes, so a group split over two threads costs two
    // passes.  The groups are of as many vectors (1 to 3) as let every
    // thread have one: 111 oscillators on 15 threads run a vector each, not
    // five groups of three with ten threads idle.
    const int64_t width = vbatch::kernel_width(k);
    const int64_t vectors = (total + width - 1) / width;
    const int64_t threads = std::max(1, req->threads);
    const int64_t quantum = width * std::clamp<int64_t>(vectors / threads, 1, 3);
    const int64_t want = std::min<int64_t>(threads, (total + quantum - 1) / quantum);
    std::vector<int64_t> ends;
    try {
        ends = chunk_ends(w, want, quantum);
    } catch (const std::exception&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the work space of %lld points",
                    static_cast<long long>(total));
    }
    run_parts(static_cast<int64_t>(ends.size()), [&w, &ends](int64_t c) {
        run_chunk(w, c == 0 ? 0 : ends[static_cast<std::size_t>(c) - 1], ends[static_cast<std::size_t>(c)]);
    });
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
    if (!samples_finite(req->aa, req->nn, req->threads)) return check_samples(req->aa, req->nn, msg, msglen);
    try {
        if (const int32_t s = compute(k, req, out, msg, msglen); s != VELA_OK) return s;
    } catch (...) {
        // compute catches what it can throw; this is the C boundary's last guard.
        return fail(VELA_ENOMEM, msg, msglen, "no memory: the work space could not be set up");
    }
    clear(msg, msglen);
    return VELA_OK;
}

}  // namespace vengine

extern "C" int32_t vela_spectrum(const vela_request* req, vela_point* out, char* msg, size_t msglen) {
    return vengine::spectrum(vengine::library_kernel(), req, out, msg, msglen);
}
