// vela_rotd: the checks, the grid, the work split over threads, and what is
// made of each D(theta) once the kernels have it (percentiles, GMRotD,
// GMRotI, the rotated ground motion).  The kernels and the argument that
// makes them exact are in rotd_simd.h.
//
// The work is items of a group of points (damping, period) taken by the
// threads in turn; every point's results depend on its own inputs only, so
// the number of threads, the order in which they run and the company a
// point keeps in its group change nothing.  With
// sub-steps the periods of one k share a pair of records on the grid of
// dt / k, so a group holds points of one k only: the items run grid by
// grid, the finest first (they cost k times as much, and a long item last
// would leave the other threads idle at the end).  All memory is
// taken before the first result is written: a failure leaves out untouched.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "engine/check.h"
#include "engine/rotd_internal.h"
#include "engine/sinc.h"
#include "engine/substeps.h"
#include "engine/threads.h"
#include "kernels/batch.h"
#include "vela/periods.h"
#include "vela/rotd.h"
#include "vela/vela.h"

namespace vrotd {
namespace {

using vengine::clear;
using vengine::fail;

// ---------------------------------------------------------------------------
// The grid.

int32_t grid_size(double step, int32_t* na, char* msg, std::size_t msglen) {
    if (step == 0.0) {
        *na = 180;
        return VELA_OK;
    }
    if (std::isfinite(step) && step > 0.0 && step <= 90.0) {
        const double n = std::round(180.0 / step);
        if (n >= 2.0 && n <= VELA_ROTD_MAX_ANGLES && std::fabs(n * step - 180.0) <= 180e-9) {
            const auto ni = static_cast<int32_t>(n);
            if (ni % 2 == 0) {
                *na = ni;
                return VELA_OK;
            }
        }
    }
    return fail(VELA_EINVAL, msg, msglen,
                "angle_step is %.17g: 180 / angle_step must be an even whole number of angles from 2 to %d", step,
                VELA_ROTD_MAX_ANGLES);
}

// cos and sin of an angle of rq quarter steps, 0 <= rq <= na (0 to 45
// degrees): the exact numbers where there are some, else the library's.
void first_octant(int64_t rq, int32_t na, double& cr, double& sr) {
    if (rq == 0) {
        cr = 1.0, sr = 0.0;
    } else if (rq == na) {
        cr = sr = std::sqrt(0.5);
    } else {
        const double rad = (static_cast<double>(rq) * 45.0 / na) * (3.14159265358979323846 / 180.0);
        cr = std::cos(rad);
        // 30 degrees: 45 rq / na = 30.
        sr = 3 * rq == 2 * int64_t{na} ? 0.5 : std::sin(rad);
    }
}

// The direction of grid angle k.  In quarter steps the half turn is 4 na
// and the octants are na wide, so the reduction is exact integer work and
// the symmetries hold to the bit on every grid.
void direction(int32_t k, int32_t na, double& c, double& s) {
    const int64_t t = 4 * int64_t{k};
    const int64_t q = na;
    double cr, sr;
    if (t <= q) {
        first_octant(t, na, cr, sr);
        c = cr, s = sr;
    } else if (t <= 2 * q) {
        first_octant(2 * q - t, na, cr, sr);
        c = sr, s = cr;
    } else if (t <= 3 * q) {
        first_octant(t - 2 * q, na, cr, sr);
        c = -sr, s = cr;
    } else {
        first_octant(4 * q - t, na, cr, sr);
        c = -cr, s = sr;
    }
}

struct grid {
    int32_t na = 0;
    std::vector<double> deg, c, s, c2, s2;
    void make(int32_t n) {
        na = n;
        const auto un = static_cast<std::size_t>(n);
        deg.resize(un);
        c.resize(un);
        s.resize(un);
        c2.resize(un);
        s2.resize(un);
        for (int32_t k = 0; k < n; ++k) {
            const auto i = static_cast<std::size_t>(k);
            deg[i] = (k * 180.0) / n;
            direction(k, n, c[i], s[i]);
            c2[i] = c[i] * c[i] - s[i] * s[i];
            s2[i] = 2.0 * c[i] * s[i];
        }
    }
};

// ---------------------------------------------------------------------------
// What is made of D(theta).

}  // namespace

// The p-th percentile of x[0] <= .. <= x[m-1] (see rotd.h); the measures'
// RotDp use it too (rotd_internal.h).
double percentile(const double* x, int32_t m, double p) {
    const double h = (p * (m - 1)) / 100.0;
    const double lo = std::floor(h);
    const auto i = static_cast<int32_t>(lo);
    if (i >= m - 1) return x[m - 1];
    const double frac = h - lo;
    // A zero fraction is the order statistic itself, even next to an
    // infinity (which 0 * inf would turn into NaN).
    return frac == 0.0 ? x[i] : x[i] + frac * (x[i + 1] - x[i]);
}

namespace {

// Puts at every position of x[0 .. m-1] that percentile() reads for the
// percentiles p[0 .. np-1] the value a sort would put there (the order
// statistics, by successive selections; a sort for many percentiles, or
// where a NaN leaves no order to select by).  Cheaper than the sort, and
// the same doubles: a percentile depends only on those values.
void select_ranks(double* x, int32_t m, const double* p, int32_t np) {
    constexpr int32_t few = 16;
    bool nan = false;
    for (int32_t i = 0; i < m; ++i) nan |= x[i] != x[i];
    if (np > few || nan) {
        std::sort(x, x + m);
        return;
    }
    int32_t ranks[2 * few];
    int32_t nr = 0;
    auto add = [&](int32_t r) {
        for (int32_t i = 0; i < nr; ++i)
            if (ranks[i] == r) return;
        ranks[nr++] = r;
    };
    for (int32_t q = 0; q < np; ++q) {
        const double h = (p[q] * (m - 1)) / 100.0;
        const double lo = std::floor(h);
        const auto i = static_cast<int32_t>(lo);
        if (i >= m - 1) {
            add(m - 1);
        } else {
            add(i);
            if (h - lo != 0.0) add(i + 1);
        }
    }
    std::sort(ranks, ranks + nr);
    int32_t from = 0;
    for (int32_t i = 0; i < nr; ++i) {
        const int32_t r = ranks[i];
        // The smallest or the largest of what is left: one scan.
        if (r == from || r == m - 1) {
            double* const e = r == from ? std::min_element(x + from, x + m) : std::max_element(x + from, x + m);
            std::swap(*e, x[r]);
        } else {
            std::nth_element(x + from, x + r, x + m);
        }
        from = r + 1;
    }
}

vela_rotd_extremes extremes(const double* v, int32_t na, const double* deg) {
    int32_t kmin = 0, kmax = 0;
    for (int32_t k = 1; k < na; ++k) {
        if (v[k] < v[kmin]) kmin = k;
        if (v[k] > v[kmax]) kmax = k;
    }
    return {v[kmin], v[kmax], deg[kmin], deg[kmax]};
}

double gm_of(const double* v, int32_t k, int32_t half) { return std::sqrt(v[k] * v[k + half]); }

// Per thread: the lanes of one group and the buffers of the statistics.
struct workspace {
    std::vector<lane> lanes;
    std::vector<vela_coef> cf;
    std::vector<double> L, scratch, poly;
    // Written before it is read: no need to clear it.
    std::unique_ptr<point[]> pend;
    std::vector<double> sorted, psa, gm;
    // The kernels' work space, aligned to 64 bytes within.
    std::unique_ptr<double[]> work_room;
    double* work = nullptr;
    void make(int group, int32_t na) {
        const auto g = static_cast<std::size_t>(group), n = static_cast<std::size_t>(na);
        lanes.resize(g);
        cf.resize(g);
        L.resize(g * n);
        scratch.resize(5 * n);
        poly.resize(g * 5 * static_cast<std::size_t>(poly_m));
        pend.reset(new point[g * static_cast<std::size_t>(pending_room)]);
        sorted.resize(n);
        psa.resize(n);
        gm.resize(n / 2);
        work_room.reset(new double[work_doubles(group) + 8]);
        const auto addr = reinterpret_cast<std::uintptr_t>(work_room.get());
        work = work_room.get() + (64 - addr % 64) % 64 / sizeof(double);
    }
};

// A lane from rest, on its storage: na maxima, 5 na of scratch, the room
// of its wait and 5 poly_m for its polygon.
void reset(lane& ln, const grid& gr, double* L, double* scratch, point* pend, double* poly) {
    ln = lane{};
    ln.n11 = poly;
    ln.n12 = poly + poly_m;
    ln.n21 = poly + 2 * poly_m;
    ln.n22 = poly + 3 * poly_m;
    ln.nt = poly + 4 * poly_m;
    ln.c = gr.c.data();
    ln.s = gr.s.data();
    ln.c2 = gr.c2.data();
    ln.s2 = gr.s2.data();
    ln.na = gr.na;
    ln.L = L;
    std::fill(L, L + gr.na, 0.0);
    ln.scratch = scratch;
    ln.pend = pend;
}

// One pair of records the oscillators run on, at interval dt / k: the
// samples as given (k = 1); on k sub-steps, the linear records the kernels
// make as they step them from the samples and the fractions frac; or the
// records sinc resampling stored (frac null).
struct record_pair {
    int32_t k;
    double dt;
    const double* a1;
    const double* a2;
    int32_t nn;
    const double* frac;
};

// The kernels' view of component a of pr.
vbatch::detail::float_record record_of(const record_pair& pr, const double* a) {
    if (pr.frac == nullptr || pr.nn <= 1) return {a, pr.nn, 1, nullptr, pr.nn};
    return {a, pr.nn, pr.k, pr.frac, static_cast<int32_t>(vengine::fine_length(pr.nn, pr.k))};
}

// One item of work: count points of one pair, its slots first ..
// first+count-1.  The slots of a pair are its points damping by damping,
// each damping's periods in their order in job::order: a group may hold
// points of several dampings, which fills the few lanes of a k on
// sub-steps.
struct item {
    int32_t pair;
    int32_t first;
    int32_t count;
};

struct job {
    const vela_rotd_request* req;
    vela_rotd_result* out;
    const grid* gr;
    const kernels* kern;
    int32_t nn;
    double* table;  // D(theta) of every point, or null
    std::vector<record_pair> pairs;  // by k, smallest first
    std::vector<int32_t> order;      // the periods grouped by pair, each pair's in their order
    std::vector<int32_t> first;      // pair p's periods: order[first[p] .. first[p + 1] - 1]
    std::vector<item> items;
};

// The statistics of one point from its D(theta).
void finish_point(const job& jb, workspace& ws, int32_t j, int32_t i, int32_t substeps, const lane& ln) {
    const vela_rotd_request& rq = *jb.req;
    const int32_t na = jb.gr->na, half = na / 2;
    const double* deg = jb.gr->deg.data();
    const double* D = ln.L;
    const double ww = VELA_TWO_PI / rq.periods[i];
    const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(rq.nper) + static_cast<std::size_t>(i);
    if (jb.table != nullptr) std::copy(D, D + na, jb.table + at * static_cast<std::size_t>(na));

    vela_rotd_point& p = jb.out->points[at];
    p.ww = ww;
    p.sd = extremes(D, na, deg);
    p.psa_min = (p.sd.min * ww) * ww;
    p.psa_max = (p.sd.max * ww) * ww;
    p.gmrotd_sd = p.gmrotd_psa = p.gmroti_sd = p.gmroti_psa = 0.0;
    p.candidates = ln.evaluated;
    p.k = substeps;

    double* srt = ws.sorted.data();
    double* psa = ws.psa.data();
    if (rq.npct > 0 && (jb.out->sd_pct != nullptr || jb.out->psa_pct != nullptr)) {
        std::copy(D, D + na, srt);
        select_ranks(srt, na, rq.percentiles, rq.npct);
        // PSA is a nondecreasing function of D: the same order.
        for (int32_t k = 0; k < na; ++k) psa[k] = (srt[k] * ww) * ww;
        const std::size_t row = at * static_cast<std::size_t>(rq.npct);
        for (int32_t k = 0; k < rq.npct; ++k) {
            if (jb.out->sd_pct != nullptr) jb.out->sd_pct[row + static_cast<std::size_t>(k)] = percentile(srt, na, rq.percentiles[k]);
            if (jb.out->psa_pct != nullptr) jb.out->psa_pct[row + static_cast<std::size_t>(k)] = percentile(psa, na, rq.percentiles[k]);
        }
    }
    if (rq.gmrot != 0) {
        double* gm = ws.gm.data();
        for (int32_t k = 0; k < half; ++k) gm[k] = gm_of(D, k, half);
        select_ranks(gm, half, &rq.gm_percentile, 1);
        p.gmrotd_sd = percentile(gm, half, rq.gm_percentile);
        for (int32_t k = 0; k < na; ++k) psa[k] = (D[k] * ww) * ww;
        for (int32_t k = 0; k < half; ++k) gm[k] = gm_of(psa, k, half);
        select_ranks(gm, half, &rq.gm_percentile, 1);
        p.gmrotd_psa = percentile(gm, half, rq.gm_percentile);
    }
}

void run_item(const job& jb, workspace& ws, const item& it) {
    const vela_rotd_request& rq = *jb.req;
    const record_pair& pr = jb.pairs[static_cast<std::size_t>(it.pair)];
    const int32_t p0 = jb.first[static_cast<std::size_t>(it.pair)];
    const int32_t np = jb.first[static_cast<std::size_t>(it.pair) + 1] - p0;
    const int nl = static_cast<int>(it.count);
    const auto na = static_cast<std::size_t>(jb.gr->na);
    const auto room = static_cast<std::size_t>(pending_room);
    int32_t js[64], is[64];
    for (int l = 0; l < nl; ++l) {
        const auto ul = static_cast<std::size_t>(l);
        const int32_t slot = it.first + l;
        js[l] = slot / np;
        is[l] = jb.order[static_cast<std::size_t>(p0 + slot % np)];
        reset(ws.lanes[ul], *jb.gr, ws.L.data() + ul * na, ws.scratch.data(), ws.pend.get() + ul * room,
              ws.poly.data() + ul * 5 * static_cast<std::size_t>(poly_m));
        ws.cf[ul] = vela_coefs(rq.dampings[js[l]], VELA_TWO_PI / rq.periods[is[l]], pr.dt);
    }
    const auto run = nl <= jb.kern->width ? jb.kern->run_one : jb.kern->run_group;
    run(record_of(pr, pr.a1), record_of(pr, pr.a2), ws.cf.data(), nl, ws.lanes.data(), ws.work);
    for (int l = 0; l < nl; ++l) finish_point(jb, ws, js[l], is[l], pr.k, ws.lanes[static_cast<std::size_t>(l)]);
}

// theta* of damping j and the GMRotI of its points.
void gmroti(const job& jb, int32_t j) {
    const vela_rotd_request& rq = *jb.req;
    const int32_t na = jb.gr->na, half = na / 2;
    const auto nper = static_cast<std::size_t>(rq.nper);
    vela_rotd_point* pts = jb.out->points + static_cast<std::size_t>(j) * nper;
    const double* tab = jb.table + static_cast<std::size_t>(j) * nper * static_cast<std::size_t>(na);
    auto row = [&](int32_t i) { return tab + static_cast<std::size_t>(i) * static_cast<std::size_t>(na); };
    int32_t best = 0;
    double best_mean = INFINITY;
    for (int32_t k = 0; k < half; ++k) {
        double sum = 0.0;
        int32_t cnt = 0;
        for (int32_t i = 0; i < rq.nper; ++i) {
            if (rq.gmroti_max_period > 0.0 && !(rq.periods[i] <= rq.gmroti_max_period)) continue;
            const double ref = pts[i].gmrotd_sd;
            if (ref == 0.0) continue;
            const double t = gm_of(row(i), k, half) / ref - 1.0;
            sum += t * t;
            ++cnt;
        }
        // No period with a ratio: every angle ties at 0 and the first wins.
        const double mean = cnt == 0 ? 0.0 : sum / cnt;
        if (mean < best_mean) best_mean = mean, best = k;
    }
    if (jb.out->theta_star != nullptr) jb.out->theta_star[j] = jb.gr->deg[static_cast<std::size_t>(best)];
    for (int32_t i = 0; i < rq.nper; ++i) {
        const double* D = row(i);
        const double ww = pts[i].ww;
        pts[i].gmroti_sd = gm_of(D, best, half);
        pts[i].gmroti_psa = std::sqrt(((D[best] * ww) * ww) * ((D[best + half] * ww) * ww));
    }
}

int32_t check_samples(const char* name, const double* a, int32_t n, char* msg, std::size_t msglen) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return fail(VELA_ENONFINITE, msg, msglen, "%s[%d] is %.17g: every sample must be finite", name, i, a[i]);
    return VELA_OK;
}


int32_t check(const vela_rotd_request* rq, const vela_rotd_result* out, int32_t* na, char* msg, std::size_t msglen) {
    if (rq == nullptr) return fail(VELA_EINVAL, msg, msglen, "req is null");
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "out is null");
    if (out->points == nullptr) return fail(VELA_EINVAL, msg, msglen, "out->points is null");
    if (rq->n1 < 0) return fail(VELA_EINVAL, msg, msglen, "n1 is %d: the number of samples must be >= 0", rq->n1);
    if (rq->n2 < 0) return fail(VELA_EINVAL, msg, msglen, "n2 is %d: the number of samples must be >= 0", rq->n2);
    if (rq->n1 > 0 && rq->a1 == nullptr) return fail(VELA_EINVAL, msg, msglen, "a1 is null with n1 = %d samples", rq->n1);
    if (rq->n2 > 0 && rq->a2 == nullptr) return fail(VELA_EINVAL, msg, msglen, "a2 is null with n2 = %d samples", rq->n2);
    if (const int32_t st = vengine::check_dt(rq->dt, msg, msglen); st != VELA_OK) return st;
    if (const int32_t st = vengine::check_periods(rq->periods, rq->nper, msg, msglen); st != VELA_OK) return st;
    if (const int32_t st = vengine::check_dampings(rq->dampings, rq->ndamp, msg, msglen); st != VELA_OK) return st;
    if (int64_t{rq->ndamp} * rq->nper > INT32_MAX)
        return fail(VELA_EINVAL, msg, msglen, "ndamp x nper is %lld: at most %d points", 
                    static_cast<long long>(int64_t{rq->ndamp} * rq->nper), INT32_MAX);
    if (rq->npct < 0) return fail(VELA_EINVAL, msg, msglen, "npct is %d: it must be >= 0", rq->npct);
    if (rq->npct > 0 && rq->percentiles == nullptr)
        return fail(VELA_EINVAL, msg, msglen, "percentiles is null with npct = %d", rq->npct);
    for (int32_t k = 0; k < rq->npct; ++k)
        if (!(rq->percentiles[k] >= 0 && rq->percentiles[k] <= 100))
            return fail(VELA_EINVAL, msg, msglen, "percentiles[%d] is %.17g: a percentile must be from 0 to 100", k,
                        rq->percentiles[k]);
    if (const int32_t st = grid_size(rq->angle_step, na, msg, msglen); st != VELA_OK) return st;
    if (rq->gmrot != 0) {
        if (!(rq->gm_percentile >= 0 && rq->gm_percentile <= 100))
            return fail(VELA_EINVAL, msg, msglen, "gm_percentile is %.17g: a percentile must be from 0 to 100",
                        rq->gm_percentile);
        if (!(std::isfinite(rq->gmroti_max_period) && rq->gmroti_max_period >= 0))
            return fail(VELA_EINVAL, msg, msglen,
                        "gmroti_max_period is %.17g: it must be 0 (every period) or a finite period, s",
                        rq->gmroti_max_period);
        if (rq->gmroti_max_period > 0) {
            const double shortest = *std::min_element(rq->periods, rq->periods + rq->nper);
            if (shortest > rq->gmroti_max_period)
                return fail(VELA_EINVAL, msg, msglen,
                            "gmroti_max_period is %.17g s: no period is that short (the shortest is %.17g s)",
                            rq->gmroti_max_period, shortest);
        }
    }
    if (rq->threads < 0) return fail(VELA_EINVAL, msg, msglen, "threads is %d: it must be >= 0", rq->threads);
    const int32_t nn = std::min(rq->n1, rq->n2);
    if (const int32_t st =
            vengine::check_substeps(rq->substeps, rq->interp, nn, rq->dt, rq->periods, rq->nper, msg, msglen);
        st != VELA_OK)
        return st;
    if (const int32_t st = check_samples("a1", rq->a1, nn, msg, msglen); st != VELA_OK) return st;
    return check_samples("a2", rq->a2, nn, msg, msglen);
}

const kernels* choose(path p) {
    if (p == path::automatic) return vbatch::rotd_kernels(vbatch::selected_kernel());
    if (p == path::generic) return generic_kernels();
    const std::optional<vbatch::kernel> k = vbatch::find_kernel(p == path::avx2 ? "avx2" : "avx512");
    return k && vbatch::kernel_available(*k) ? vbatch::rotd_kernels(*k) : nullptr;
}

// The rotated ground motion: acceleration, velocity, displacement of both
// components, each pair through one lane.
void ground(const job& jb, const double* series, double* gL, point* pend, double* srt, double* scratch,
            double* poly) {
    const vela_rotd_request& rq = *jb.req;
    vela_rotd_result& out = *jb.out;
    const int32_t nn = jb.nn, na = jb.gr->na;
    const auto n = static_cast<std::size_t>(nn);
    const double* v1 = series;
    const double* d1 = v1 + n;
    const double* v2 = d1 + n;
    const double* d2 = v2 + n;
    const double* xs[3] = {rq.a1, v1, d1};
    const double* ys[3] = {rq.a2, v2, d2};
    vela_rotd_extremes* ex[3] = {&out.pga, &out.pgv, &out.pgd};
    for (int q = 0; q < 3; ++q) {
        double* L = gL + static_cast<std::size_t>(q) * static_cast<std::size_t>(na);
        lane ln;
        reset(ln, *jb.gr, L, scratch, pend, poly);
        jb.kern->run_series(ln, xs[q], ys[q], nn);
        *ex[q] = extremes(L, na, jb.gr->deg.data());
        if (out.ground_pct != nullptr && rq.npct > 0) {
            std::copy(L, L + na, srt);
            select_ranks(srt, na, rq.percentiles, rq.npct);
            for (int32_t k = 0; k < rq.npct; ++k)
                out.ground_pct[q * rq.npct + k] = percentile(srt, na, rq.percentiles[k]);
        }
    }
}

// v and d of both components (the integration of engine.h), side by side:
// each is a chain of dependent adds, and two chains run in the time of one.
void integrate(const double* a1, const double* a2, int32_t nn, double dt, double* v1, double* d1, double* v2,
               double* d2) {
    const double dt2 = dt * dt;
    double vv1 = 0.0, dd1 = 0.0, vv2 = 0.0, dd2 = 0.0;
    for (int32_t i = 0; i < nn; ++i) {
        if (i > 0) {
            // d uses v at the start of the interval: update it first.
            dd1 = dd1 + dt * vv1 + dt2 * (2.0 * a1[i - 1] + a1[i]) / 6.0;
            vv1 = vv1 + dt * (a1[i - 1] + a1[i]) / 2.0;
            dd2 = dd2 + dt * vv2 + dt2 * (2.0 * a2[i - 1] + a2[i]) / 6.0;
            vv2 = vv2 + dt * (a2[i - 1] + a2[i]) / 2.0;
        }
        v1[i] = vv1;
        d1[i] = dd1;
        v2[i] = vv2;
        d2[i] = dd2;
    }
}

// The pairs of the call, one per distinct k of the sub-step plan, smallest
// first; the periods in pair order; and the items, the finest pair first,
// each a group of its slots (see item).  The linear
// records on sub-steps are never stored: each pair of k > 1 gets the k
// fractions the kernels make them from, in one block (fine); sinc's
// resampled records are stored there too, and the call holds the block to
// its end.  Returns VELA_OK or VELA_ENOMEM with the message.
int32_t plan(job& jb, std::unique_ptr<double[]>& fine, char* msg, std::size_t msglen) {
    const vela_rotd_request& rq = *jb.req;
    const int32_t nn = jb.nn;
    const bool sinc_pairs = rq.interp == VELA_INTERP_SINC;
    try {
        // check saw every k within int32.
        vengine::substep_plan sp = vengine::plan_substeps(rq.substeps, rq.dt, rq.periods, rq.nper);
        for (const int32_t k : sp.ks)
            jb.pairs.push_back({k, k == 1 ? rq.dt : rq.dt / static_cast<double>(k), rq.a1, rq.a2, nn, nullptr});
        jb.order = std::move(sp.order);
        jb.first.assign(sp.first.begin(), sp.first.end());
        const int32_t group = jb.kern->group;
        for (std::size_t p = sp.ks.size(); p-- > 0;) {
            const int32_t slots = rq.ndamp * (sp.first[p + 1] - sp.first[p]);
            for (int32_t f = 0; f < slots; f += group)
                jb.items.push_back({static_cast<int32_t>(p), f, std::min(group, slots - f)});
        }
    } catch (const std::bad_alloc&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the work space of %d periods", rq.nper);
    }
    // nn <= 1 leaves nothing between samples: every pair is the record.
    if (nn <= 1) return VELA_OK;
    // Each fine record is within int32 and there are at most nper of them;
    // k fractions are fewer doubles than its record.
    int64_t total = 0;
    for (const record_pair& pr : jb.pairs)
        if (pr.k > 1) total += sinc_pairs ? 2 * vengine::fine_length(nn, pr.k) : pr.k;
    if (total == 0) return VELA_OK;
    // Not zeroed: every sample is written before it is read.
    if (static_cast<uint64_t>(total) <= PTRDIFF_MAX / sizeof(double))
        fine.reset(new (std::nothrow) double[static_cast<std::size_t>(total)]);
    if (!fine)
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the records on sub-steps (%lld samples)",
                    static_cast<long long>(total));
    // Each component's transform is made once and resampled by every k.
    std::unique_ptr<vengine::sinc_record> s1, s2;
    double* at = fine.get();
    for (record_pair& pr : jb.pairs) {
        if (pr.k == 1) continue;
        if (!sinc_pairs) {
            vengine::substep_fractions(pr.k, at);
            pr.frac = at;
            at += pr.k;
            continue;
        }
        const auto len = static_cast<int32_t>(vengine::fine_length(nn, pr.k));
        double* f1 = at;
        double* f2 = at + len;
        try {
            if (!s1) s1 = std::make_unique<vengine::sinc_record>(rq.a1, nn);
            if (!s2) s2 = std::make_unique<vengine::sinc_record>(rq.a2, nn);
            s1->resample(pr.k, f1);
            s2->resample(pr.k, f2);
        } catch (const std::exception&) {
            return fail(VELA_ENOMEM, msg, msglen, "no memory for the sinc resampling on %d sub-steps", pr.k);
        }
        pr.a1 = f1;
        pr.a2 = f2;
        pr.nn = len;
        at += 2 * static_cast<std::size_t>(len);
    }
    return VELA_OK;
}

}  // namespace

int32_t compute(const vela_rotd_request* req, vela_rotd_result* out, char* msg, std::size_t msglen, path p) {
    int32_t na = 0;
    if (const int32_t st = check(req, out, &na, msg, msglen); st != VELA_OK) return st;
    const kernels* kern = choose(p);
    if (kern == nullptr) return fail(VELA_EINVAL, msg, msglen, "the kernels of that instruction set are not available here");
    const vela_rotd_request& rq = *req;
    const int32_t nn = std::min(rq.n1, rq.n2);

    grid gr;
    std::vector<workspace> ws;
    std::vector<double> own_table, gL;
    // Written before they are read: no need to clear them.
    std::unique_ptr<double[]> series;
    std::unique_ptr<point[]> gpend;
    std::unique_ptr<double[]> fine;
    job jb{req, out, &gr, kern, nn, nullptr, {}, {}, {}, {}};
    if (const int32_t st = plan(jb, fine, msg, msglen); st != VELA_OK) return st;
    const auto nitems = static_cast<int64_t>(jb.items.size());
    const int64_t nthreads = std::min<int64_t>(std::max(1, rq.threads), nitems);
    try {
        gr.make(na);
        ws.resize(static_cast<std::size_t>(nthreads));
        for (workspace& w : ws) w.make(kern->group, na);
        const std::size_t points = static_cast<std::size_t>(rq.ndamp) * static_cast<std::size_t>(rq.nper);
        if (out->sd_theta != nullptr) {
            jb.table = out->sd_theta;
        } else if (rq.gmrot != 0) {
            own_table.resize(points * static_cast<std::size_t>(na));
            jb.table = own_table.data();
        }
        series.reset(new double[4 * static_cast<std::size_t>(nn)]);
        if (out->ground_theta == nullptr) gL.resize(3 * static_cast<std::size_t>(na));
        gpend.reset(new point[static_cast<std::size_t>(pending_room)]);
    } catch (const std::bad_alloc&) {
        return fail(VELA_ENOMEM, msg, msglen, "no memory for the work space of %d angles and %d samples", na, nn);
    }

    std::atomic<int64_t> next{0};
    auto worker = [&jb, &next, nitems](workspace& w) {
        for (int64_t it = next++; it < nitems; it = next++) run_item(jb, w, jb.items[static_cast<std::size_t>(it)]);
    };
    // The workers take items in turn: a part whose thread the system
    // refused finds none left once the caller's thread gets to it.
    vengine::run_parts(static_cast<int64_t>(ws.size()),
                       [&worker, &ws](int64_t t) { worker(ws[static_cast<std::size_t>(t)]); });

    if (rq.gmrot != 0)
        for (int32_t j = 0; j < rq.ndamp; ++j) gmroti(jb, j);

    const auto n = static_cast<std::size_t>(nn);
    integrate(rq.a1, rq.a2, nn, rq.dt, series.get(), series.get() + n, series.get() + 2 * n, series.get() + 3 * n);
    ground(jb, series.get(), out->ground_theta != nullptr ? out->ground_theta : gL.data(), gpend.get(),
           ws[0].sorted.data(), ws[0].scratch.data(), ws[0].poly.data());

    out->nn = nn;
    out->truncated = rq.n1 != rq.n2 ? 1 : 0;
    out->na = na;
    clear(msg, msglen);
    return VELA_OK;
}

}  // namespace vrotd

extern "C" int32_t vela_rotd(const vela_rotd_request* req, vela_rotd_result* out, char* msg, size_t msglen) {
    return vrotd::compute(req, out, msg, msglen, vrotd::path::automatic);
}

extern "C" int32_t vela_rotd_directions(double angle_step, int32_t cap, int32_t* na, double* deg, double* c,
                                        double* s, char* msg, size_t msglen) {
    if (na == nullptr) return vrotd::fail(VELA_EINVAL, msg, msglen, "na is null");
    int32_t n = 0;
    if (const int32_t st = vrotd::grid_size(angle_step, &n, msg, msglen); st != VELA_OK) return st;
    if (cap < 0) return vrotd::fail(VELA_EINVAL, msg, msglen, "cap is %d: it must be >= 0", cap);
    if (cap >= n) {
        if (deg == nullptr || c == nullptr || s == nullptr)
            return vrotd::fail(VELA_EINVAL, msg, msglen, "deg, c or s is null with cap = %d", cap);
        for (int32_t k = 0; k < n; ++k) {
            deg[k] = (k * 180.0) / n;
            vrotd::direction(k, n, c[k], s[k]);
        }
    }
    *na = n;
    vrotd::clear(msg, msglen);
    return VELA_OK;
}
