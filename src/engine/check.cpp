#include "engine/check.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "vela/engine.h"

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
    // Written so that NaN fails too.
    if (!(std::isfinite(dt) && dt > 0))
        return fail(VELA_EINVAL, msg, msglen, "dt is %.17g: the sample interval must be finite and > 0", dt);
    if (nn > 0 && aa == nullptr) return fail(VELA_EINVAL, msg, msglen, "aa is null with nn = %d samples", nn);
    return VELA_OK;
}

int32_t check_samples(const double* aa, int32_t nn, char* msg, std::size_t msglen) noexcept {
    for (int32_t i = 0; i < nn; ++i)
        if (!std::isfinite(aa[i]))
            return fail(VELA_ENONFINITE, msg, msglen, "aa[%d] is %.17g: every sample must be finite", i, aa[i]);
    return VELA_OK;
}

}  // namespace vengine
