// batch: many periods of one record at once.
//
// The programs compute one spectrum point per period, each an independent
// run of the same recursion over the same samples.  The functions here run
// a list of oscillators together, one per SIMD lane, and give for every one
// exactly what the one-period functions give:
//
//   run_float_pairs(k, dt, hh, ww, n, aa, nn, out)
//                                              out[i] == vela(hh[i], ww[i], dt, aa, nn)
//   run_float(k, hh, dt, ww, n, aa, nn, out)   out[i] == vela(hh, ww[i], dt, aa, nn)
//   run_fixed(k, cf, fudge, n, aa, nn, out, w) out[i] == vela_xo_at(cf[i], aa, nn, fudge[i], &w[i])
//
// "Exactly" means the same bits: every double operation of a lane is the
// operation vela() performs, in its order and grouping, rounded by itself
// (no fused multiply-add, no reassociation); peaks keep the earliest index
// on ties and a NaN is never a peak.  The integer lanes give the same peak,
// pseudo-velocity, index and wrap report as vela_xo.  The coefficients of
// every oscillator still come from vela_coefs / vela_c_checked, once each.
//
// Kernels.  scalar is the one-period code called once per oscillator; the
// others (avx2, avx512 on x86-64) are compiled for their instruction set
// only and are used only on a CPU that has it.  The table in batch.cpp
// lists them.  The programs pick one kernel once at start
// (selected_kernel): the environment variable VELA_KERNEL=name forces one;
// unset, empty, an unknown name or a kernel this CPU cannot run means the
// best kernel it can run.  All kernels give the same bits, so the choice
// changes only the speed.
//
// Oscillators whose inputs are identical (the same bits of hh and ww; the
// same coefficient record and psv_fudge) are computed once and copied when
// they lie in the same 512 places of the list (0-511, 512-1023, ...).
// Nothing is allocated: the work space of a call is stack, at most about
// 60 kilobytes (the widest double kernel keeps a block's states and, on
// sub-steps, the samples of each of its streams; run_float_mixed's dispatch
// the plan of its lanes).  Every function may be called from many threads
// at once.
#ifndef VELA_BATCH_H
#define VELA_BATCH_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "vela/fixcore.h"
#include "vela/vela.h"

namespace vrotd {
struct kernels;
}

namespace vbatch {

// A kernel is its row in the table of batch.cpp: kernel{0} .. kernel{
// kernel_count() - 1}.  Row 0 is scalar, present in every build.
enum class kernel : int { scalar = 0 };

// Rows in this build's table.
int kernel_count();

// The kernel's name ("scalar", "avx2", ...), the name VELA_KERNEL takes;
// "" for a value outside the table.
const char* kernel_name(kernel k);

// Whether this build has the kernel and this CPU can run it (scalar always).
bool kernel_available(kernel k);

// The kernel named name, when this build has one (available or not).
std::optional<kernel> find_kernel(std::string_view name);

// Whether this build has the kernel named name and this CPU can run it: for
// code with kernels of its own per instruction set (RotD's filter).
bool kernel_runs(std::string_view name);

// vela_rotd's kernels for the instruction set of k when this CPU runs it,
// else its portable ones: one table, one choice, for both.
const vrotd::kernels* rotd_kernels(kernel k);

// Lanes of doubles per vector of the kernel when this CPU runs it, else 1
// (the one-period code).  A kernel takes up to three vectors at once; its
// time goes by the vectors, full or not.
int kernel_width(kernel k);

// The best kernel this CPU can run.
kernel best_kernel();

// What VELA_KERNEL=name asks for: the kernel named so when this CPU can run
// it, else best_kernel().  name may be null (the variable unset).
kernel kernel_for(const char* name);

// The kernel the programs use: kernel_for(VELA_KERNEL).  The variable is
// read once, at the first call of the process.
kernel selected_kernel();

// Runs vela(hh[i], ww[i], dt, aa, nn) for i in 0 .. n-1 into out[i]: lanes
// are filled by (damping, period) pairs, so that pairs of several dampings
// share a group.  A kernel that is not available runs as scalar.
void run_float_pairs(kernel k, double dt, const double* hh, const double* ww, int32_t n, const double* aa,
                     int32_t nn, vela_result* out);

// run_float_pairs on the record linear between samples on sub sub-steps
// (engine.h's interpolation, to the bit), each sample made as the lanes
// reach it, never stored: dt is the interval of the sub-steps, dt / sub;
// frac[j] = j / sub for 0 < j < sub (frac may be null when sub is 1); the
// record on sub-steps has (nn - 1) sub + 1 samples, at most INT32_MAX.
// The indices of the results count sub-steps.
void run_float_pairs_substeps(kernel k, double dt, const double* hh, const double* ww, int32_t n, const double* aa,
                              int32_t nn, int32_t sub, const double* frac, vela_result* out);

// Oscillator i on sub[i] sub-steps (1: the samples), its step dt / sub[i]
// (dt itself where sub[i] is 1) and its fractions frac[i] (as
// run_float_pairs_substeps takes them; null where sub[i] is 1), for i in
// 0 .. n-1 into out[i]: what run_float_pairs_substeps gives each, with the
// oscillators of different k sharing passes over the record: a lane runs
// periods one after another, a period of k sub-steps taking k passes
// ("phases", batch_kernels.h), so that few periods of large k fill lanes,
// not vectors.  Oscillators of one k should be contiguous in the list (it is
// then sorted in linear time); there is no look for repeats.
void run_float_mixed(kernel k, double dt, const double* hh, const double* ww, const int32_t* sub,
                     const double* const* frac, int32_t n, const double* aa, int32_t nn, vela_result* out);

// run_float_pairs with hh[i] = hh for every i.
void run_float(kernel k, double hh, double dt, const double* ww, int32_t nper, const double* aa, int32_t nn,
               vela_result* out);

// Runs vela_xo_at(cf[i], aa, nn, psv_fudge[i], &wrapped[i]) for i in
// 0 .. nper-1 into out[i].  psv_fudge[i] is the setting as it stood after
// the vela_c call that built cf[i].  A kernel that is not available runs as
// scalar.
void run_fixed(kernel k, const vela_cf* cf, const int32_t* psv_fudge, int32_t nper, const int16_t* aa, int32_t nn,
               vela_rslt* out, int32_t* wrapped);

}  // namespace vbatch

#endif
