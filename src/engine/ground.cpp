// vela_ground_motion: peak ground acceleration, velocity and displacement.
//
// The record is integrated as the oscillators see it, linear between
// samples, so the velocity and displacement at each sample are exact for
// that record (up to rounding): the trapezoid for v, and for d the integral
// of v over the interval, which with a linear a is
//     dt v[i-1] + dt^2 (2 a[i-1] + a[i]) / 6.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/check.h"
#include "engine/ground.h"
#include "vela/engine.h"

namespace {

// The largest |x| seen so far and the earliest sample reaching it: a peak
// moves only when strictly exceeded, and a record that never leaves 0 has
// none (index -1).
struct peak {
    double top = 0.0;
    int32_t at = -1;
    void see(double x, int32_t i) {
        const double m = std::fabs(x);
        if (m > top) top = m, at = i;
    }
    double time(double dt) const { return at < 0 ? -1.0 : static_cast<double>(at) * dt; }
};

}  // namespace

extern "C" int32_t vela_ground_motion(const double* aa, int32_t nn, double dt, vela_ground* out, char* msg,
                                      size_t msglen) {
    using namespace vengine;
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "out is null");
    if (const int32_t s = check_record(aa, nn, dt, msg, msglen); s != VELA_OK) return s;
    if (const int32_t s = check_samples(aa, nn, msg, msglen); s != VELA_OK) return s;

    peak pa, pv, pd;
    const double dt2 = dt * dt;
    double v = 0.0, d = 0.0;
    for (int32_t i = 0; i < nn; ++i) {
        if (i > 0) ground_step(v, d, aa[i - 1], aa[i], dt, dt2);
        pa.see(aa[i], i);
        pv.see(v, i);
        pd.see(d, i);
    }
    *out = {pa.top, pv.top, pd.top, pa.time(dt), pv.time(dt), pd.time(dt)};
    clear(msg, msglen);
    return VELA_OK;
}
