// batch: many periods of one record at once.
//
// The programs compute one spectrum point per period, each an independent
// run of the same recursion over the same samples.  The functions here run
// a list of periods together, one period per SIMD lane, and give for every
// period exactly what the one-period functions give:
//
//   run_float(k, hh, dt, ww, n, aa, nn, out)   out[i] == vela(hh, ww[i], dt, aa, nn)
//   run_fixed(k, cf, fudge, n, aa, nn, out, w) out[i] == vela_xo_at(cf[i], aa, nn, fudge[i], &w[i])
//
// "Exactly" means the same bits: every double operation of a lane is the
// operation vela() performs, in its order and grouping, rounded by itself
// (no fused multiply-add, no reassociation); peaks keep the earliest index
// on ties and a NaN is never a peak.  The integer lanes give the same peak,
// pseudo-velocity, index and wrap report as vela_xo.  The coefficients of
// every period still come from vela_coefs / vela_c_checked, once per period.
//
// Kernels.  scalar is the one-period code called once per period; avx2 and
// avx512 are compiled for those instruction sets only and are used only on
// a CPU that has them.  The programs pick one kernel once at start
// (selected_kernel): the environment variable VELA_KERNEL=scalar|avx2|avx512
// forces one; unset, empty, an unknown name or a kernel this CPU cannot run
// means the best kernel it can run.  All kernels give the same bits, so the
// choice changes only the speed.
//
// Periods whose inputs are identical (the same ww; the same coefficient
// record and psv_fudge) are computed once and copied.  Nothing is allocated:
// the work space of a call is a few kilobytes of stack.
#ifndef VELA_BATCH_H
#define VELA_BATCH_H

#include <cstdint>

#include "vela/fixcore.h"
#include "vela/vela.h"

namespace vbatch {

enum class kernel : int { scalar = 0, avx2 = 1, avx512 = 2 };

// "scalar", "avx2", "avx512".
const char* kernel_name(kernel k);

// Whether this build has the kernel and this CPU can run it (scalar always).
bool kernel_available(kernel k);

// The best kernel this CPU can run.
kernel best_kernel();

// The kernel the programs use: VELA_KERNEL when it names an available
// kernel, else best_kernel().  The variable is read at the first call only.
kernel selected_kernel();

// Runs vela(hh, ww[i], dt, aa, nn) for i in 0 .. nper-1 into out[i].
// A kernel that is not available runs as scalar.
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
