// What the dispatcher (batch.cpp) hands a SIMD kernel and gets back.  Not
// part of the library's interface.
//
// A kernel runs one group of at most max_lanes periods ("lanes") over one
// record.  The dispatcher lays out the per-lane constants, the kernel runs
// the recursion of every lane side by side, and the dispatcher turns what
// comes back into vela_result / vela_rslt, exactly as the scalar code would.
//
// The ISA files include this header, so it holds no inline code and
// includes nothing that has any: a library inline function compiled there
// for their instruction set could be the copy the linker keeps for the
// portable code.
#ifndef VELA_BATCH_KERNELS_H
#define VELA_BATCH_KERNELS_H

#include <cstdint>

#include "core/fixcore_settings.h"

// vela/vela.h, vela/fixcore.h
struct vela_cf;
struct vela_result;
struct vela_rslt;

namespace vbatch::detail {

// Lanes per group: three AVX-512 vectors of eight.
constexpr int max_lanes = 24;

// Steps per block of the double kernel (see float_peaks).
constexpr int32_t float_block = 64;

// The record a double kernel steps on: the samples aa[0 .. nn-1] as given
// (k = 1), or the record linear between them on k sub-steps, which is
// never stored: the kernels make each sub-step's sample as they reach it
// (fine_samples, kernels/substep_record.h), by the arithmetic engine.h
// states, so the lanes see the bits a stored fine record would hold.
// Sample t of the steps (0 <= t < steps), t = i k + j with 0 <= j < k:
// aa[i] where j = 0, else aa[i] + (aa[i + 1] - aa[i]) * frac[j].
struct float_record {
    const double* aa;
    int32_t nn;          // samples in aa
    int32_t k;           // sub-steps per sample interval, >= 1
    const double* frac;  // frac[j] = j / k for 0 < j < k; unused when k = 1
    int32_t steps;       // samples of the record stepped: (nn - 1) k + 1, or nn when nn <= 1
};

// The double recursion of vela(), per lane; entries beyond the group's
// lane count repeat a real lane.
struct alignas(64) float_lanes {
    double a11[max_lanes], a12[max_lanes], b11[max_lanes], b12[max_lanes];
    double a21[max_lanes], a22[max_lanes], b21[max_lanes], b22[max_lanes];
    double hw2[max_lanes];  // (hh + hh) * ww
    double w2[max_lanes];   // ww * ww
};

// The quantities whose peaks the double kernel follows, each a value of
// one step of vela(): relative displacement x', relative velocity v' and
// absolute acceleration z' = -(hw2 v' + w2 x').  A new one is an entry here
// (before nquantities), its value and its bound in float_kernel
// (batch_simd.h), its value in replay_float (batch.cpp), and its field of
// vela_result.
enum quantity : int { disp, vel, acc, nquantities };

// The double kernel keeps only running maxima of each |quantity| (NaN never
// raises one), and those only block by block (see float_kernel).  Where the final maximum of a quantity was reached is found
// afterwards: the kernel notes, per quantity and lane, the last block of
// float_block steps in which the maximum rose, with the state before that
// block; replaying that block finds the earliest step that reaches the
// final maximum, which is the step the one-period code reports.
struct alignas(64) float_peaks {
    double top[nquantities][max_lanes];     // final maxima of |quantity|
    int32_t start[nquantities][max_lanes];  // first step of that block; -1: never rose
    double x0[nquantities][max_lanes];      // state before that step
    double v0[nquantities][max_lanes];
};

// The integer recursion of vela_xo, per lane, rewritten for exact 64-bit
// lanes with a bias of 2^31 on every value that is range-checked:
//   T = S + 2^31 lies in [0, 2^32) exactly when S is an int32, so OR-ing
//   every such T into an accumulator and testing bits 32..63 at the end
//   tells whether any of them left the 32-bit range; and while T >= 0, the
//   logical shift T >> n is floor(S / 2^n) + 2^(31-n), the arithmetic shift
//   of S plus a constant that the next stage's constant takes back.
// Until the first value leaves the range, every lane value equals the
// 32-bit value of vela_xo; after it the lane is reported, and what it holds
// no longer matters (the values come from the 32-bit lanes below).
struct alignas(64) fixed_lanes {
    // Coefficients (int32, sign-extended).
    int64_t bi12[max_lanes], bi11[max_lanes], ai12[max_lanes], ai11[max_lanes];
    int64_t bi22[max_lanes], bi21[max_lanes], ai21[max_lanes], ai22[max_lanes];
    // Stage constants: rounding constant + bias - what the previous stage
    // left on its value.
    int64_t k1[max_lanes], k2[max_lanes], k3[max_lanes];  // displacement chain
    int64_t kx[max_lanes];                                 // xn from its two halves
    int64_t kxa[max_lanes];  // 2^31 - 1: xn + kxa in [0, 2^32) iff |xn| is an int32
    int64_t kxo[max_lanes];  // ai11_xo_rnd + 2^31
    int64_t k5[max_lanes], k6[max_lanes], k8[max_lanes];   // velocity chain
    int64_t kv[max_lanes];                                 // vn + 2^31 from its halves
    int64_t kvo[max_lanes];  // ai2x_rnd
    // Shift counts 0..31.
    int64_t n1[max_lanes], n2[max_lanes], n3[max_lanes];
    int64_t n5[max_lanes], n6[max_lanes], n8[max_lanes];
    int64_t nxo[max_lanes], nvo[max_lanes];
    int64_t xo_bias[max_lanes], vo_bias[max_lanes];  // 2^(31 - nxo), 2^(31 - nvo)
    // All ones where the velocity chain ends with a21 (comp_order 2): the
    // a22 term then enters the third stage and the a21 term the last sum.
    int64_t order2[max_lanes];
};

// What the exact 64-bit lanes give back: the OR of all biased values of a
// lane, whose bits 32..63 are set iff one of them left int32.
struct alignas(64) fixed_range {
    uint64_t range[max_lanes];
};

// The integer recursion of vela_xo on 32-bit lanes, twice as many per
// vector.  Every operation of vela_xo wraps to 32 bits where it is checked,
// and every value it shifts, compares or returns is such a wrapped value;
// 32-bit lanes (low half of each product, sums modulo 2^32, arithmetic
// shifts) therefore give the values of vela_xo exactly, whether or not they
// wrapped.  What the lanes cannot see is the wrap report.  That comes from a
// bound: the dispatcher finds for every lane limits on |xo| and |vo| under
// which no checked value of a step can leave int32, for any sample of the
// record; the kernel follows the largest |xo| and |vo| of each block of
// fixed_block steps, and for every block in which a lane went past its
// limits it has the exact 64-bit lanes (fixed_lanes) redo that block from
// the state saved before it, to tell whether a value really left.
constexpr int max_lanes32 = 2 * max_lanes;
constexpr int32_t fixed_block = 128;

struct alignas(64) fixed32_lanes {
    int32_t bi12[max_lanes32], bi11[max_lanes32], ai12[max_lanes32], ai11[max_lanes32];
    int32_t bi22[max_lanes32], bi21[max_lanes32], ai21[max_lanes32], ai22[max_lanes32];
    // Rounding constants of the stages, in the order of vela_xo.
    int32_t r1[max_lanes32], r2[max_lanes32], r3[max_lanes32], rxo[max_lanes32];
    int32_t r5[max_lanes32], r6[max_lanes32], r8[max_lanes32], rvo[max_lanes32];
    // Shift counts, taken modulo 32 as vela_xo takes them.
    int32_t n1[max_lanes32], n2[max_lanes32], n3[max_lanes32], nxo[max_lanes32];
    int32_t n5[max_lanes32], n6[max_lanes32], n8[max_lanes32], nvo[max_lanes32];
    // All ones where the velocity chain ends with a21 (comp_order 2).
    int32_t order2[max_lanes32];
    // The limits on |xo| and |vo| (unsigned); UINT32_MAX: nothing to check
    // in this lane (a spare lane, or one whose report is known already).
    uint32_t xlim[max_lanes32], vlim[max_lanes32];
};

struct alignas(64) fixed32_peaks {
    int32_t dd[max_lanes32];  // peak |xn|
    int32_t di[max_lanes32];  // its step; -1: none
};

// What the kernel calls for a block whose bound failed: steps b0 .. b1-1,
// lanes first + l for the bits l of lanes, from the state xo[l], vo[l]
// (indexed from first) before step b0.  Returns the lanes of those in which
// a checked value left int32; the kernel stops checking them.
struct block_check {
    void* ctx;
    uint32_t (*run)(void* ctx, int32_t b0, int32_t b1, int first, uint32_t lanes, const int32_t* xo,
                    const int32_t* vo);
};

// Lanes of different k sharing passes ("phases").  The S = nn - 1 sample
// intervals of a record are S steps on the samples and k S steps on k
// sub-steps: a period on k sub-steps is k phases of S steps each.  A group
// runs phase after phase, every lane a sequence of periods one after
// another (a k = 5 period, or k = 3 then k = 2, or five periods on the
// samples), so that the few periods of large k fill lanes rather than
// vectors.  In a phase, a lane whose period began d phases earlier is at
// steps d S + 1 .. d S + S of its own record: all lanes of the same record
// and d read the same samples, a "stream".  What one phase of a group
// takes:
struct phase_plan {
    int32_t steps;    // S
    int nstreams;     // distinct streams, 1 .. max_lanes
    float_record rec[max_lanes];  // stream s steps record rec[s] ...
    int32_t before[max_lanes];    // ... from its step before[s] + 1 (d S)
    int32_t stream[max_lanes];    // per lane: its stream
};

// What a group carries from phase to phase, per lane: the state, and the
// peaks of its period so far (as float_peaks has them, the steps of the
// lane's own record).  Between phases the dispatcher takes the peaks of the
// periods that end and sets the lanes of those that begin at rest.
struct alignas(64) phase_state {
    double x[max_lanes], v[max_lanes];
    float_peaks pk;
};

// nlanes: lanes in use, 1 .. vectors * lanes per vector of the kernel.
using float_fn = void (*)(const float_lanes& c, int nlanes, const float_record& rec, float_peaks& out);
// One phase of a group (see phase_plan).
using phase_fn = void (*)(const float_lanes& c, int nlanes, const phase_plan& p, phase_state& st);
// chk null: no report (a benchmark's measure of what the report costs).
using fixed_fn = void (*)(const fixed32_lanes& c, int nlanes, const int16_t* aa, int32_t nn, fixed32_peaks& out,
                          const block_check* chk);
// Steps b0 .. b1-1 on the exact 64-bit lanes from the state x0, v0 (int32
// values) before step b0: the range report of each lane.
using range_fn = void (*)(const fixed_lanes& c, const int16_t* aa, int32_t b0, int32_t b1, const int64_t* x0,
                          const int64_t* v0, fixed_range& out);

// What an instruction-set file gives the dispatcher (make_set in
// batch_simd.h builds it).
struct kernel_set {
    int width;              // 64-bit lanes per vector (twice as many 32-bit lanes)
    float_fn run_float[3];  // with 1, 2, 3 vectors side by side
    phase_fn run_phase[3];  // 1, 2, 3 vectors, lanes of any k (phase_plan)
    fixed_fn run_fixed[3];  // 1, 2, 3 vectors of 32-bit lanes
    range_fn run_range[3];  // 1, 2, 3 vectors of 64-bit lanes
};

// run_float_pairs and run_fixed through the given kernels: what those do
// once they have picked a kernel set.  Lets a test or a benchmark run the
// dispatch with a kernel set of its own.
void run_float_pairs_with(const kernel_set& ks, double dt, const double* hh, const double* ww, int32_t n,
                          const double* aa, int32_t nn, vela_result* out);
// The same on a record of sub-steps (dt the interval of the sub-steps).
void run_float_pairs_with(const kernel_set& ks, double dt, const double* hh, const double* ww, int32_t n,
                          const float_record& rec, vela_result* out);
// run_float_mixed through the given kernels.
void run_float_mixed_with(const kernel_set& ks, double dt, const double* hh, const double* ww, const int32_t* sub,
                          const double* const* frac, int32_t n, const double* aa, int32_t nn, vela_result* out);
void run_fixed_with(const kernel_set& ks, const vela_cf* cf, const int32_t* psv_fudge, int32_t nper,
                    const int16_t* aa, int32_t nn, vela_rslt* out, int32_t* wrapped);

}  // namespace vbatch::detail

#endif
