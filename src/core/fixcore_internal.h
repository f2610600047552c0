// Pieces of fixcore that the SIMD lanes and the tests use on their own.  Not
// part of the library's interface.
#ifndef VELA_FIXCORE_INTERNAL_H
#define VELA_FIXCORE_INTERNAL_H

#include <cstdint>

#include "core/fixcore_settings.h"

namespace fixcore {

// Two's-complement 32-bit wrap of an exact integer: what 32-bit arithmetic
// leaves of it.
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace fixcore

// Each run of a program starts with psv_fudge at 4; a test that needs a
// fresh run without a fresh process puts it back.
void fixcore_reset_for_tests();

// The absolute shift of a coefficient (no_shift for 0), its quantised value
// at a shift, and the rounding constant of a shift.
int32_t fixcore_abs_shift(double k);
int32_t fixcore_quantise(double k, int32_t s);
int32_t fixcore_rnd(int32_t s);

#endif
