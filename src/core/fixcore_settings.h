// The fixed settings of the integer oscillator, for the code that lays the
// recursion out elsewhere (the SIMD lanes).  Values only, no code: the
// instruction-set files include this too.
#ifndef VELA_CORE_FIXCORE_SETTINGS_H
#define VELA_CORE_FIXCORE_SETTINGS_H

#include <cstdint>

namespace fixcore {

// Fraction bits of the displacement state between steps: xo carries
// xn / 2^(ai11_sft - xo_fudge).
inline constexpr int32_t xo_fudge = 3;
// Rounding constant of the xo_fudge shift applied to the a11 and a21 terms.
inline constexpr int32_t xo_rnd = 4;
// psv_fudge as every run starts.
inline constexpr int32_t psv_fudge_initial = 4;

}  // namespace fixcore

#endif
