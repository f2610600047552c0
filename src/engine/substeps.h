// Sub-steps: the number of sub-intervals each period runs on and the
// record on that finer grid.  The rule and the interpolation arithmetic are
// the ones engine.h states; the tests rebuild the linear record from that
// text and compare bits, so any change here is a change of contract.
#ifndef VELA_ENGINE_SUBSTEPS_H
#define VELA_ENGINE_SUBSTEPS_H

#include <cstdint>

namespace vengine {

// The k of VELA_SUBSTEPS_AUTO for one period: floor(10 dt / T - 0.01) + 1,
// at least 1.  Returned as a double, so that a k past INT32_MAX (a period
// very short against dt) can be reported rather than converted; it is an
// integer value whenever it is at most INT32_MAX.  dt and T finite and > 0.
double auto_substeps(double dt, double period) noexcept;

// Samples of the record on k sub-steps: (nn - 1) k + 1, or nn when nn <= 1
// (nothing to interpolate).
int64_t fine_length(int32_t nn, int32_t k) noexcept;

// The record linear between samples on k sub-steps, into ff
// (fine_length(nn, k) doubles): ff[i k] = aa[i], and
// ff[i k + j] = aa[i] + (aa[i + 1] - aa[i]) * (j / k).
void interpolate_linear(const double* aa, int32_t nn, int32_t k, double* ff) noexcept;

}  // namespace vengine

#endif
