// Pieces of fixcore that tests check on their own.  Not part of the
// library's interface.
#ifndef VELA_FIXCORE_INTERNAL_H
#define VELA_FIXCORE_INTERNAL_H

#include <cstdint>

// Each run of a program starts with psv_fudge at 4; a test that needs a
// fresh run without a fresh process puts it back.
void fixcore_reset_for_tests();

// The absolute shift of a coefficient (no_shift for 0), its quantised value
// at a shift, and the rounding constant of a shift.
int32_t fixcore_abs_shift(double k);
int32_t fixcore_quantise(double k, int32_t s);
int32_t fixcore_rnd(int32_t s);

#endif
