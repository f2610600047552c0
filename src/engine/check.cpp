#include "engine/check.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/sinc.h"
#include "engine/substeps.h"
#include "vela/engine.h"
#include "vela/periods.h"

namespace vengine {

int32_t fail(int32_t status, char* msg, std::size_t msglen, const char* fmt, ...) noexcept {
    if (msg != nullptr && msglen > 0) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, msglen, fmt, ap);
        va_end(ap);
    }
    return status;
}

void clear(char* msg, std::size_t msglen) noexcept {
    if (msg != nullptr && msglen > 0) msg[0] = '\0';
}

int32_t check_record(const double* aa, int32_t nn, double dt, char* msg, std::size_t msglen) noexcept {
    if (nn < 0) return fail(VELA_EINVAL, msg, msglen, "nn is %d: the number of samples must be >= 0", nn);
    if (const int32_t s = check_dt(dt, msg, msglen); s != VELA_OK) return s;
    if (nn > 0 && aa == nullptr) return fail(VELA_EINVAL, msg, msglen, "aa is null with nn = %d samples", nn);
    return VELA_OK;
}

int32_t check_dt(double dt, char* msg, std::size_t msglen) noexcept {
    // Written so that NaN fails too.
    if (!(std::isfinite(dt) && dt > 0))
        return fail(VELA_EINVAL, msg, msglen, "dt is %.17g: the sample interval must be finite and > 0", dt);
    if (!(dt >= VELA_DT_MIN && dt <= VELA_DT_MAX))
        return fail(VELA_EINVAL, msg, msglen, "dt is %.17g: the sample interval must be from %g to %g s", dt,
                    VELA_DT_MIN, VELA_DT_MAX);
    return VELA_OK;
}

int32_t check_periods(const double* periods, int32_t nper, char* msg, std::size_t msglen) noexcept {
    if (nper < 1) return fail(VELA_EINVAL, msg, msglen, "nper is %d: at least one period is needed", nper);
    if (periods == nullptr) return fail(VELA_EINVAL, msg, msglen, "periods is null");
    for (int32_t i = 0; i < nper; ++i) {
        const double t = periods[i];
        if (!(std::isfinite(t) && t > 0))
            return fail(VELA_EINVAL, msg, msglen, "periods[%d] is %.17g: a period must be finite and > 0", i, t);
        if (!(t >= VELA_PERIOD_MIN && t <= VELA_PERIOD_MAX))
            return fail(VELA_EINVAL, msg, msglen, "periods[%d] is %.17g: a period must be from %g to %g s", i, t,
                        VELA_PERIOD_MIN, VELA_PERIOD_MAX);
    }
    return VELA_OK;
}

int32_t check_dampings(const double* dampings, int32_t ndamp, char* msg, std::size_t msglen) noexcept {
    if (ndamp < 1) return fail(VELA_EINVAL, msg, msglen, "ndamp is %d: at least one damping is needed", ndamp);
    if (dampings == nullptr) return fail(VELA_EINVAL, msg, msglen, "dampings is null");
    for (int32_t j = 0; j < ndamp; ++j) {
        const double h = dampings[j];
        if (!(std::isfinite(h) && h >= 0 && h < 1))
            return fail(VELA_EINVAL, msg, msglen, "dampings[%d] is %.17g: a damping must be finite, >= 0 and < 1",
                        j, h);
    }
    return VELA_OK;
}

int32_t check_substeps(int32_t substeps, int32_t interp, int32_t nn, double dt, const double* periods,
                       int32_t nper, char* msg, std::size_t msglen) noexcept {
    constexpr int64_t top = INT32_MAX;
    if (substeps < VELA_SUBSTEPS_AUTO)
        return fail(VELA_EINVAL, msg, msglen,
                    "substeps is %d: it must be -1 (auto), 0 (off) or a number of sub-steps >= 1", substeps);
    if (substeps >= 1) {
        const int64_t len = fine_length(nn, substeps);
        if (len > top)
            return fail(VELA_EINVAL, msg, msglen, "substeps is %d: %d samples make %lld on that grid, more than %lld",
                        substeps, nn, static_cast<long long>(len), static_cast<long long>(top));
        if (substeps > VELA_SUBSTEPS_MAX)
            return fail(VELA_EINVAL, msg, msglen, "substeps is %d: at most %d sub-steps a sample interval",
                        substeps, VELA_SUBSTEPS_MAX);
    } else if (substeps == VELA_SUBSTEPS_AUTO) {
        for (int32_t i = 0; i < nper; ++i) {
            const double k = auto_substeps(dt, periods[i]);
            if (!(k <= static_cast<double>(top)))
                return fail(VELA_EINVAL, msg, msglen,
                            "periods[%d] is %.17g: with dt %.17g it needs %.17g sub-steps, more than %lld", i,
                            periods[i], dt, k, static_cast<long long>(top));
            const int64_t len = fine_length(nn, static_cast<int32_t>(k));
            if (len > top)
                return fail(VELA_EINVAL, msg, msglen,
                            "periods[%d] is %.17g: on its %d sub-steps %d samples make %lld, more than %lld", i,
                            periods[i], static_cast<int32_t>(k), nn, static_cast<long long>(len),
                            static_cast<long long>(top));
            if (k > VELA_SUBSTEPS_MAX)
                return fail(VELA_EINVAL, msg, msglen,
                            "periods[%d] is %.17g: with dt %.17g it needs %.17g sub-steps, more than %d (below "
                            "dt / 100 the oscillator is rigid: ask for no sub-steps)",
                            i, periods[i], dt, k, VELA_SUBSTEPS_MAX);
        }
    }
    if (interp != VELA_INTERP_LINEAR && interp != VELA_INTERP_SINC)
        return fail(VELA_EINVAL, msg, msglen, "interp is %d: it must be 0 (linear) or 1 (sinc)", interp);
    // ww dt / k is rounded once; an oscillator that turns through more than
    // VELA_STEP_TURN_MAX radians a step carries that rounding into its phase
    // at every step, and an undamped one keeps it.  Sub-steps auto never
    // come near (ww dt / k <= 2 pi / 10).
    for (int32_t i = 0; i < nper; ++i) {
        const double k = substeps == VELA_SUBSTEPS_AUTO ? auto_substeps(dt, periods[i])
                         : substeps >= 1               ? substeps
                                                       : 1.0;
        const double turn = VELA_TWO_PI / periods[i] * dt / k;
        if (!(turn <= VELA_STEP_TURN_MAX))
            return fail(VELA_EINVAL, msg, msglen,
                        "periods[%d] is %.17g: with dt %.17g on %.17g sub-steps its oscillator turns %.3g radians a "
                        "step, more than %g (ask for sub-steps)",
                        i, periods[i], dt, k, turn, VELA_STEP_TURN_MAX);
    }
    return VELA_OK;
}

int32_t check_samples(const double* aa, int32_t nn, char* msg, std::size_t msglen) noexcept {
    for (int32_t i = 0; i < nn; ++i)
        if (!std::isfinite(aa[i]))
            return fail(VELA_ENONFINITE, msg, msglen, "aa[%d] is %.17g: every sample must be finite", i, aa[i]);
    return VELA_OK;
}

}  // namespace vengine

extern "C" int64_t vela_substeps_bytes(int32_t substeps, int32_t interp, int32_t nn, double dt, const double* periods,
                                       int32_t nper) {
    using namespace vengine;
    if (nn < 0 || check_dt(dt, nullptr, 0) != VELA_OK || check_periods(periods, nper, nullptr, 0) != VELA_OK ||
        check_substeps(substeps, interp, nn, dt, periods, nper, nullptr, 0) != VELA_OK)
        return -1;
    if (substeps == VELA_SUBSTEPS_OFF || nn <= 1) return 0;
    // Every k is at most VELA_SUBSTEPS_MAX: a table of which ones occur.
    bool used[VELA_SUBSTEPS_MAX + 1] = {};
    for (int32_t i = 0; i < nper; ++i)
        used[substeps >= 1 ? substeps : static_cast<int32_t>(auto_substeps(dt, periods[i]))] = true;
    int64_t bytes = 0;
    int32_t top = 1;
    for (int32_t k = 2; k <= VELA_SUBSTEPS_MAX; ++k)
        if (used[k]) {
            bytes += fine_length(nn, k) * static_cast<int64_t>(sizeof(double));
            top = k;
        }
    if (interp == VELA_INTERP_SINC && top > 1) {
        // The spectrum of the padded record, and three k-fold arrays of
        // complex doubles while one k is resampled (sinc.h).
        const auto padded = static_cast<int64_t>(fast_even_length(2 * static_cast<std::size_t>(nn)));
        bytes += padded * 16 + 3 * static_cast<int64_t>(top) * padded * 16;
    }
    return bytes;
}
