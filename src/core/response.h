// The whole state of the oscillator at every sample, for the response time
// histories: the recursion of vela(), so the series are the values whose
// peaks vela() reports, bit for bit.
#ifndef VELA_CORE_RESPONSE_H
#define VELA_CORE_RESPONSE_H

#include <cstdint>

namespace vcore {

// xx, vv, zz: nn doubles each, or null when not wanted.  Index 0 is rest
// (0); index ii >= 1 holds the relative displacement, relative velocity and
// absolute acceleration vela() computes at step ii.  Nothing is checked.
// Not noexcept: this file needs no C++ runtime (a noexcept function brings
// the personality routine of exceptions into plain C consumers).
void response_state(double hh, double ww, double dt, const double* aa, int32_t nn, double* xx, double* vv,
                    double* zz);

}  // namespace vcore

#endif
