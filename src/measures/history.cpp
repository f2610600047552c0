// Response time histories: the series the engine steps for one period, on
// the grid of its sub-steps, by the recursion of vela() itself
// (core/response.h) and the ground formulas of vela_ground_motion.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "core/response.h"
#include "engine/check.h"
#include "engine/ground.h"
#include "engine/sinc.h"
#include "engine/substeps.h"
#include "vela/measures.h"
#include "vela/periods.h"

namespace {

using vengine::fail;

constexpr int64_t int32_top = INT32_MAX;

int32_t plan(const vela_history_request* r, int32_t* len, int32_t* k, char* msg, std::size_t msglen) {
    if (r == nullptr) return fail(VELA_EINVAL, msg, msglen, "req is null");
    if (const int32_t st = vengine::check_record(r->aa, r->nn, r->dt, msg, msglen); st != VELA_OK) return st;
    const double t = r->period;
    if (!(std::isfinite(t) && t > 0))
        return fail(VELA_EINVAL, msg, msglen, "period is %.17g: a period must be finite and > 0", t);
    if (!std::isfinite(VELA_TWO_PI / t))
        return fail(VELA_EINVAL, msg, msglen, "period is %.17g: too short, 2 pi / period overflows", t);
    const double h = r->damping;
    if (!(std::isfinite(h) && h >= 0 && h < 1))
        return fail(VELA_EINVAL, msg, msglen, "damping is %.17g: a damping must be finite, >= 0 and < 1", h);
    if (r->substeps < VELA_SUBSTEPS_AUTO)
        return fail(VELA_EINVAL, msg, msglen,
                    "substeps is %d: it must be -1 (auto), 0 (off) or a number of sub-steps >= 1", r->substeps);
    if (r->interp != VELA_INTERP_LINEAR && r->interp != VELA_INTERP_SINC)
        return fail(VELA_EINVAL, msg, msglen, "interp is %d: it must be 0 (linear) or 1 (sinc)", r->interp);
    const double kd = r->substeps == VELA_SUBSTEPS_OFF    ? 1.0
                      : r->substeps == VELA_SUBSTEPS_AUTO ? vengine::auto_substeps(r->dt, t)
                                                          : r->substeps;
    if (!(kd <= static_cast<double>(int32_top)))
        return fail(VELA_EINVAL, msg, msglen, "period is %.17g: with dt %.17g it needs %.17g sub-steps, more than %lld",
                    t, r->dt, kd, static_cast<long long>(int32_top));
    const auto kk = static_cast<int32_t>(kd);
    const int64_t n = vengine::fine_length(r->nn, kk);
    if (n > int32_top)
        return fail(VELA_EINVAL, msg, msglen, "period is %.17g: on %d sub-steps %d samples make %lld, more than %lld", t,
                    kk, r->nn, static_cast<long long>(n), static_cast<long long>(int32_top));
    if (len != nullptr) *len = static_cast<int32_t>(n);
    if (k != nullptr) *k = kk;
    return VELA_OK;
}

}  // namespace

extern "C" int32_t vela_history_length(const vela_history_request* req, int32_t* len, int32_t* k, char* msg,
                                       size_t msglen) {
    if (const int32_t st = plan(req, len, k, msg, msglen); st != VELA_OK) return st;
    vengine::clear(msg, msglen);
    return VELA_OK;
}

extern "C" int32_t vela_history(const vela_history_request* req, int32_t cap, double* u, double* v, double* z,
                                double* gv, double* gd, double* ga, int32_t* len, int32_t* k, char* msg,
                                size_t msglen) {
    int32_t n = 0, kk = 1;
    if (const int32_t st = plan(req, &n, &kk, msg, msglen); st != VELA_OK) return st;
    if (cap < n) return fail(VELA_EINVAL, msg, msglen, "cap is %d: the history has %d samples", cap, n);
    if (const int32_t st = vengine::check_samples(req->aa, req->nn, msg, msglen); st != VELA_OK) return st;
    // The record on the grid, as vela_spectrum makes it.
    const double* ff = req->aa;
    std::unique_ptr<double[]> fine;
    if (kk > 1 && req->nn > 1) {
        try {
            fine.reset(new double[static_cast<std::size_t>(n)]);
            if (req->interp == VELA_INTERP_SINC) vengine::sinc_record(req->aa, req->nn).resample(kk, fine.get());
            else vengine::interpolate_linear(req->aa, req->nn, kk, fine.get());
        } catch (const std::exception&) {
            return fail(VELA_ENOMEM, msg, msglen, "no memory for the record on %d sub-steps", kk);
        }
        ff = fine.get();
    }
    const double dt = kk == 1 ? req->dt : req->dt / static_cast<double>(kk);
    vcore::response_state(req->damping, VELA_TWO_PI / req->period, dt, ff, n, u, v, z);
    if (gv != nullptr || gd != nullptr) {
        const double dt2 = dt * dt;
        double vel = 0.0, dis = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) vengine::ground_step(vel, dis, ff[i - 1], ff[i], dt, dt2);
            if (gv != nullptr) gv[i] = vel;
            if (gd != nullptr) gd[i] = dis;
        }
    }
    if (ga != nullptr)
        for (int32_t i = 0; i < n; ++i) ga[i] = ff[i];
    if (len != nullptr) *len = n;
    if (k != nullptr) *k = kk;
    vengine::clear(msg, msglen);
    return VELA_OK;
}
