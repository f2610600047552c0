// Sub-steps: the number of sub-intervals each period runs on and the
// record on that finer grid.  The rule and the interpolation arithmetic are
// the ones engine.h states; the tests rebuild the linear record from that
// text and compare bits, so any change here is a change of contract.
#ifndef VELA_ENGINE_SUBSTEPS_H
#define VELA_ENGINE_SUBSTEPS_H

#include <cstdint>
#include <vector>

namespace vengine {

// The k of VELA_SUBSTEPS_AUTO for one period: floor(10 dt / T - 0.01) + 1,
// at least 1.  Returned as a double, so that a k past INT32_MAX (a period
// very short against dt) can be reported rather than converted; it is an
// integer value whenever it is at most INT32_MAX.  dt and T finite and > 0.
double auto_substeps(double dt, double period) noexcept;

// The k of a period under a request's sub-step setting (VELA_SUBSTEPS_OFF,
// VELA_SUBSTEPS_AUTO or a fixed k >= 1), as auto_substeps gives it.
double substeps_of(int32_t setting, double dt, double period) noexcept;

// The sub-step plan of a call, the one every entry point runs by: the k of
// each period, every distinct k (a grid) smallest first, and the periods
// grid by grid, within a grid in the order given.  The k of every period
// must be within int32 (the request checks see to it).
struct substep_plan {
    std::vector<int32_t> k_of;     // per period
    std::vector<int32_t> ks;       // the grids' k, ascending
    std::vector<int32_t> grid_of;  // per period: its grid
    std::vector<int32_t> order;    // the periods, grid by grid
    std::vector<int32_t> first;    // order[first[g] .. first[g + 1] - 1]: the periods of grid g
};

// Throws std::bad_alloc.
substep_plan plan_substeps(int32_t setting, double dt, const double* periods, int32_t nper);

// frac[j] = j / k for 0 < j < k, frac[0] = 0: the fractions of the linear
// record on k sub-steps (interpolate_linear's), which the kernels take to
// make that record as they step it.  k >= 1; frac holds k doubles.
void substep_fractions(int32_t k, double* frac) noexcept;

// Samples of the record on k sub-steps: (nn - 1) k + 1, or nn when nn <= 1
// (nothing to interpolate).
int64_t fine_length(int32_t nn, int32_t k) noexcept;

// The record linear between samples on k sub-steps, into ff
// (fine_length(nn, k) doubles): ff[i k] = aa[i], and
// ff[i k + j] = aa[i] + (aa[i + 1] - aa[i]) * (j / k).
void interpolate_linear(const double* aa, int32_t nn, int32_t k, double* ff) noexcept;

}  // namespace vengine

#endif
