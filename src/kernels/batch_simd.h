// The SIMD kernels, written once over an instruction-set wrapper O, V
// vectors of O::W lanes side by side.  The wrappers (simd_avx2.h,
// simd_avx512.h, and the lane-by-lane emulation in tests/test_batch.cpp)
// provide the operations listed below and nothing else is asked of them.
//
// Included only by the files compiled for an instruction set (the
// library's batch_<name>.cpp and the benchmark's lanes_<name>.cpp), each
// with -ffp-contract=off, and by the test that runs the templates on its
// emulation.  Everything here has internal linkage, so that no copy compiled
// for one instruction set can stand in for another's or for the portable
// code's.
//
// Why V vectors: one step of a lane depends on the step before through a
// multiply and three adds (double) or a multiply, adds and shifts (integer),
// a chain longer than the time the CPU needs to issue one vector's step.
// Independent vectors interleaved fill that wait.
#ifndef VELA_BATCH_SIMD_H
#define VELA_BATCH_SIMD_H

// Concepts and type traits only: nothing in it is code that an ISA file
// could compile for its instruction set.
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "kernels/batch_kernels.h"
#include "kernels/substep_record.h"

namespace {

using vbatch::detail::block_check;
using vbatch::detail::fixed32_lanes;
using vbatch::detail::fixed32_peaks;
using vbatch::detail::fixed_block;
using vbatch::detail::fixed_lanes;
using vbatch::detail::fixed_range;
using vbatch::detail::max_lanes32;
using vbatch::detail::float_block;
using vbatch::detail::float_lanes;
using vbatch::detail::float_peaks;
using vbatch::detail::float_record;
using vbatch::detail::max_lanes;
using vbatch::detail::nquantities;
using vbatch::detail::phase_plan;
using vbatch::detail::phase_state;

// ---------------------------------------------------------------------------
// The wrapper contract.  A wrapper is a struct of static members; each
// operation is lane by lane unless said otherwise.  What the kernels'
// bit-exactness rests on is said with each.
//
//   W                    lanes per vector (std::size_t); 3 W <= max_lanes
//
// Doubles, type vd (W doubles):
//   zerod()              +0.0 in every lane
//   set1d(a)             a in every lane
//   loadd(p), stored(p, a)
//                        W doubles at p, which is aligned to 64 bytes
//   add(a, b), mul(a, b) IEEE a + b, a * b, each rounded by itself: never
//                        fused with another operation
//   absd(a)              a with its sign bit cleared (NaN stays NaN)
//   max(a, b)            a where a > b, else b: so b when either is NaN.
//                        The kernel calls max(new, old), which thus keeps
//                        old when new is NaN: a NaN is never a peak.
//   gt(a, b)             int whose bit l is set where lane l of a > b
//                        (false where either is NaN)
//   maxbits(a, b)        the bit patterns of a and b as 2 W unsigned 32-bit
//                        integers each, their lane-wise maximum
//   above_or_nan(a, b)   int whose bit l is set where lane l of a is not
//                        <= b: a > b, or either is NaN
//   selectd(m, a, b)     b where lane l of m is all ones, a where it is 0
//                        (m is always one or the other), the bits as they
//                        are
//
// 64-bit integers, type vi (W lanes of 64 bits, wrapping):
//   zeroi(), set1i(a)    0, a in every lane
//   loadi(p)             W int64 at p, aligned to 64 bytes
//   storei(p, a)         W * 8 bytes to p, no alignment asked
//   add(a, b), sub(a, b) a + b, a - b modulo 2^64
//   mul32(a, b)          the low 32 bits of a and of b, each as a signed
//                        int32, multiplied to their exact 64-bit product
//   srlv(a, n)           a shifted right logically by n (per lane); counts
//                        of 64 and more give 0
//   srl_xo(a)            a shifted right logically by fixcore::xo_fudge
//   bor(a, b)            a | b
//   select(m, a, b)      b where m is all ones, a where it is 0 (m is always
//                        one or the other)
//
// 32-bit integers, type vw (2 W lanes of 32 bits, wrapping; on some
// wrappers the same type as vi, hence the names):
//   set1w(a)             a in every lane
//   loadw(p)             2 W int32 at p, aligned to the vector's size
//   storew(p, a)         2 W int32 to p, no alignment asked
//   addw(a, b)           a + b modulo 2^32
//   mulw(a, b)           the low 32 bits of the product a b
//   srav(a, n)           a shifted right arithmetically by n, 0 <= n <= 31
//   sra_xo(a)            a shifted right arithmetically by fixcore::xo_fudge
//   absw(a)              |a| modulo 2^32: -2^31 stays -2^31
//   maxuw(a, b)          the larger of a and b as unsigned numbers
//   selectw(m, a, b)     b where m is all ones, a where it is 0
//   above(a, lim)        int whose bit l is set where lane l of a > lim,
//                        both unsigned
//   peakw(dd, di, mag, idx)
//                        where mag > dd (signed), dd = mag and di = idx:
//                        strictly greater, so ties keep the earliest step.
template <class O>
concept simd_isa = requires(typename O::vd d, typename O::vi i, typename O::vw w, typename O::vw& rw, double* pd,
                            const double* cpd, const int64_t* cpi, int32_t* pw, const int32_t* cpw, void* p, double s,
                            int64_t si, int32_t ii) {
    requires std::same_as<decltype(O::W), const std::size_t> && O::W > 0 && 3 * O::W <= max_lanes;
    { O::zerod() } -> std::same_as<typename O::vd>;
    { O::set1d(s) } -> std::same_as<typename O::vd>;
    { O::loadd(cpd) } -> std::same_as<typename O::vd>;
    O::stored(pd, d);
    { O::add(d, d) } -> std::same_as<typename O::vd>;
    { O::mul(d, d) } -> std::same_as<typename O::vd>;
    { O::absd(d) } -> std::same_as<typename O::vd>;
    { O::max(d, d) } -> std::same_as<typename O::vd>;
    { O::gt(d, d) } -> std::same_as<int>;
    { O::maxbits(d, d) } -> std::same_as<typename O::vd>;
    { O::above_or_nan(d, d) } -> std::same_as<int>;
    { O::selectd(d, d, d) } -> std::same_as<typename O::vd>;
    { O::zeroi() } -> std::same_as<typename O::vi>;
    { O::set1i(si) } -> std::same_as<typename O::vi>;
    { O::loadi(cpi) } -> std::same_as<typename O::vi>;
    O::storei(p, i);
    { O::add(i, i) } -> std::same_as<typename O::vi>;
    { O::sub(i, i) } -> std::same_as<typename O::vi>;
    { O::mul32(i, i) } -> std::same_as<typename O::vi>;
    { O::srlv(i, i) } -> std::same_as<typename O::vi>;
    { O::srl_xo(i) } -> std::same_as<typename O::vi>;
    { O::bor(i, i) } -> std::same_as<typename O::vi>;
    { O::select(i, i, i) } -> std::same_as<typename O::vi>;
    { O::set1w(ii) } -> std::same_as<typename O::vw>;
    { O::loadw(cpw) } -> std::same_as<typename O::vw>;
    O::storew(pw, w);
    { O::addw(w, w) } -> std::same_as<typename O::vw>;
    { O::mulw(w, w) } -> std::same_as<typename O::vw>;
    { O::srav(w, w) } -> std::same_as<typename O::vw>;
    { O::sra_xo(w) } -> std::same_as<typename O::vw>;
    { O::absw(w) } -> std::same_as<typename O::vw>;
    { O::maxuw(w, w) } -> std::same_as<typename O::vw>;
    { O::selectw(w, w, w) } -> std::same_as<typename O::vw>;
    { O::above(w, w) } -> std::same_as<int>;
    O::peakw(rw, rw, w, w);
};

// ---------------------------------------------------------------------------

// Notes the lanes whose maximum of quantity q rose in the block that began
// at step b0[lane] of the lane's record, with the state before it (xs, vs).
// bits: lane first_lane + l rose when bit l is set.
inline void note_rise(float_peaks& out, int q, std::size_t first_lane, int bits, int nlanes, const int32_t* b0,
                      const double* xs, const double* vs) {
    const std::size_t used = static_cast<std::size_t>(nlanes);
    for (std::size_t lane = first_lane; bits != 0; ++lane, bits >>= 1) {
        if ((bits & 1) == 0 || lane >= used) continue;
        out.start[q][lane] = b0[lane];
        out.x0[q][lane] = xs[lane];
        out.v0[q][lane] = vs[lane];
    }
}

// One step of vela() for one vector of lanes at offset o, as vela() writes
// it:
//   x' = x a11 + v a12 + a_old b11 + a_new b12     (left to right)
//   v' = x a21 + v a22 + a_old b21 + a_new b22
// (z' = -(hw2 v' + w2 x') is formed only where its peak is looked for, in
// float_kernel.)
template <simd_isa O>
[[gnu::always_inline]] inline void float_state(const float_lanes& c, std::size_t o, typename O::vd& x,
                                               typename O::vd& v, typename O::vd ao, typename O::vd an) {
    const auto xn = O::add(O::add(O::add(O::mul(x, O::loadd(c.a11 + o)), O::mul(v, O::loadd(c.a12 + o))),
                                  O::mul(ao, O::loadd(c.b11 + o))),
                           O::mul(an, O::loadd(c.b12 + o)));
    const auto vn = O::add(O::add(O::add(O::mul(x, O::loadd(c.a21 + o)), O::mul(v, O::loadd(c.a22 + o))),
                                  O::mul(ao, O::loadd(c.b21 + o))),
                           O::mul(an, O::loadd(c.b22 + o)));
    x = xn;
    v = vn;
}

// The end of a block of `rows` steps for vector j, from step b0[lane] of
// each lane's record: whether
// the bounds of |x'| and |v'| of its steps (bounds) can have raised a
// maximum (top), and where they can, the block again from its steps (path)
// with the maxima of vela() (see float_kernel).
template <simd_isa O, std::size_t V>
[[gnu::always_inline]] inline void block_peaks(const float_lanes& c, std::size_t j, int nlanes, const int32_t* b0,
                                               int32_t rows, const double (&bounds)[nquantities][V * O::W],
                                               const double (&path)[2][float_block][V * O::W],
                                               double (&top)[nquantities][V * O::W], const double* xs,
                                               const double* vs, float_peaks& out) {
    using vd = typename O::vd;
    const std::size_t o = j * O::W;
    const vd ex = O::loadd(bounds[vbatch::detail::disp] + o), ev = O::loadd(bounds[vbatch::detail::vel] + o);
    // |hw2 v' + w2 x'| <= hw2 ev + w2 ex, each operation rounded as
    // the step rounds it: rounding to nearest is monotone, and hw2,
    // w2 >= 0.  NaN in ex or ev makes it NaN, which asks for the
    // block again.
    const vd ez = O::add(O::mul(O::loadd(c.hw2 + o), ev), O::mul(O::loadd(c.w2 + o), ex));
    const int maybe = O::above_or_nan(ex, O::loadd(top[vbatch::detail::disp] + o)) |
                      O::above_or_nan(ev, O::loadd(top[vbatch::detail::vel] + o)) |
                      O::above_or_nan(ez, O::loadd(top[vbatch::detail::acc] + o));
    if (maybe == 0) return;
    // The block again for this vector, with the maxima of vela(),
    // from the values of its steps: |z'| is taken of hw2 v' + w2 x'
    // directly, as the negation only flips the sign bit, which the
    // absolute value clears.
    vd m[nquantities], before[nquantities];
    for (int q = 0; q < nquantities; ++q) m[q] = before[q] = O::loadd(top[q] + o);
    const vd hw2 = O::loadd(c.hw2 + o), w2 = O::loadd(c.w2 + o);
    for (int32_t k = 0; k < rows; ++k) {
        const vd xn = O::loadd(path[0][k] + o), vn = O::loadd(path[1][k] + o);
        vd val[nquantities];
        val[vbatch::detail::disp] = xn;
        val[vbatch::detail::vel] = vn;
        val[vbatch::detail::acc] = O::add(O::mul(hw2, vn), O::mul(w2, xn));
        // max(new, old) keeps old when new is NaN.
        for (int q = 0; q < nquantities; ++q) m[q] = O::max(O::absd(val[q]), m[q]);
    }
    for (int q = 0; q < nquantities; ++q) {
        O::stored(top[q] + o, m[q]);
        note_rise(out, q, o, O::gt(m[q], before[q]), nlanes, b0, xs, vs);
    }
}

// One step of vector j (float_state), its x' and v' kept in row `row` of
// the block's path and folded into the block's bounds of |x'| and |v'|.
template <simd_isa O, std::size_t V>
[[gnu::always_inline]] inline void step_kept(const float_lanes& c, std::size_t j, typename O::vd& x,
                                             typename O::vd& v, typename O::vd ao, typename O::vd an,
                                             double (&path)[2][float_block][V * O::W], int32_t row,
                                             typename O::vd& bx, typename O::vd& bv) {
    float_state<O>(c, j * O::W, x, v, ao, an);
    O::stored(path[0][row] + j * O::W, x);
    O::stored(path[1][row] + j * O::W, v);
    bx = O::maxbits(O::absd(x), bx);
    bv = O::maxbits(O::absd(v), bv);
}

// The end of a block of `rows` steps for every vector: its bounds bx, bv
// tested against the maxima, the block gone through again where they can
// have risen (block_peaks), lane l's steps numbered from starts[l].
template <simd_isa O, std::size_t V>
[[gnu::always_inline]] inline void block_end(const float_lanes& c, int nlanes, const int32_t* starts, int32_t rows,
                                             const typename O::vd (&bx)[V], const typename O::vd (&bv)[V],
                                             const double (&path)[2][float_block][V * O::W],
                                             double (&top)[nquantities][V * O::W], const double* xs,
                                             const double* vs, float_peaks& out) {
    // Every index of bx, bv is a constant once the loops are unrolled, so
    // that they live in registers; the checks read a copy.
    alignas(64) double bounds[nquantities][V * O::W];
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) {
        O::stored(bounds[vbatch::detail::disp] + j * O::W, bx[j]);
        O::stored(bounds[vbatch::detail::vel] + j * O::W, bv[j]);
    }
    for (std::size_t j = 0; j < V; ++j) block_peaks<O, V>(c, j, nlanes, starts, rows, bounds, path, top, xs, vs, out);
}

// vela() for V * O::W periods.
//
// The peaks.  What vela() keeps is the running maximum of each |quantity|,
// which takes per step and lane the two products and the sum of z' and
// three absolute values and maxima of doubles (vmaxpd, which issues only
// where the multiplies do).  The steps of a block keep instead only bounds
// of |x'| and |v'|: the lane-wise unsigned maximum of the two 32-bit halves
// of their bit patterns (integer units).  Every |x'| of the block, read as
// a 64-bit pattern, is at most the pattern (H:L) of those maxima: its high
// half is at most H, and where it equals H its low half is at most L.
// Non-negative doubles order as their patterns, NaN above infinity, so
// where (H:L) read as a double is not NaN and not above the running
// maximum, no |x'| of the block is NaN or above it.  |z'| is bounded by
// hw2 ev + w2 ex of the bounds ex, ev of |x'| and |v'|, each operation
// rounded as the step rounds it: hw2, w2 >= 0 and rounding to nearest is
// monotone, so every |hw2 v' + w2 x'| of the block is at most that (a NaN
// z' from finite x', v', inf - inf, is never a peak either).  A block whose
// three bounds pass leaves the maxima as they were.  Only where a bound
// fails for some lane of a vector is the block gone through again for that
// vector, from the x' and v' its steps left, with the maxima of vela()
// (max(new, old), which keeps old when new is NaN).  Once the maxima have
// settled that is rare: a block in which |x'| or |v'| comes within about
// 2^-20 of its maximum, or |x'| and |v'| come near enough theirs for the
// bound of |z'| to pass its maximum.
//
// On sub-steps each block first makes its samples (fine_samples): a few
// operations a sample for the whole group, where a stored fine record would
// cost k times the record's memory and a pass over it.
template <simd_isa O, std::size_t V>
void float_kernel(const float_lanes& c, int nlanes, const float_record& rec, float_peaks& out) {
    const int32_t nn = rec.steps;
    using vd = typename O::vd;
    constexpr std::size_t W = O::W;
    vd x[V], v[V];  // state
    alignas(64) double top[nquantities][V * W] = {};  // running maxima
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) x[j] = v[j] = O::zerod();
    for (int q = 0; q < nquantities; ++q)
        for (std::size_t l = 0; l < V * W; ++l) out.start[q][l] = -1;

    alignas(64) double xs[V * W], vs[V * W];
    // x' and v' of every step of the block: a block whose bounds fail is
    // gone through again from these, no recursion to wait for.
    alignas(64) double path[2][float_block][V * W];
    double made[float_block + 1];  // samples b0 - 1 .. b1 - 1 on sub-steps
    for (int32_t b0 = 1; b0 < nn; b0 += float_block) {
        const int32_t b1 = nn - b0 > float_block ? b0 + float_block : nn;
        vd bx[V], bv[V];  // bounds of |x'| and |v'|
#pragma GCC unroll 3
        for (std::size_t j = 0; j < V; ++j) {
            O::stored(xs + j * W, x[j]);
            O::stored(vs + j * W, v[j]);
            bx[j] = bv[j] = O::zerod();
        }
        const double* aa = made;  // aa[s]: sample b0 - 1 + s
        if (rec.k == 1)
            aa = rec.aa + (b0 - 1);
        else
            fine_samples(rec, b0 - 1, b1, made);
        vd ao = O::set1d(aa[0]);
        for (int32_t ii = b0; ii < b1; ++ii) {
            const vd an = O::set1d(aa[ii - b0 + 1]);
#pragma GCC unroll 3
            for (std::size_t j = 0; j < V; ++j) {
                step_kept<O, V>(c, j, x[j], v[j], ao, an, path, ii - b0, bx[j], bv[j]);
            }
            ao = an;
        }
        int32_t starts[V * W];
        for (std::size_t l = 0; l < V * W; ++l) starts[l] = b0;
        block_end<O, V>(c, nlanes, starts, b1 - b0, bx, bv, path, top, xs, vs, out);
    }
    for (int q = 0; q < nquantities; ++q)
        for (std::size_t l = 0; l < V * W; ++l) out.top[q][l] = top[q][l];
}

// Where the lanes of each vector of a phase read their samples: a plain
// vector, stream `common` broadcast, one broadcast for all of them; any
// other, vector j, stream base[j] except where mask[j][e] is all ones:
// there stream other[j][e].
template <std::size_t V, std::size_t W>
struct phase_rows {
    int common;
    int base[V];
    int extra[V];  // streams in other[j]
    int other[V][W - 1];
    alignas(64) double mask[V][W - 1][W];
    int32_t before[V * W];  // per lane: its stream's before
};

// One phase for V vectors of lanes (phase_plan, batch_kernels.h):
// float_kernel's recursion and peaks, every lane on its own stream and its
// peaks counted in the steps of its own record.  The vectors whose lanes
// all read the common stream share its broadcast, as float_kernel's do; a
// vector of other streams (bit j of Mixed) picks for each lane the bits of
// its stream's sample from the broadcasts of its streams, within the steps,
// whose wait on the recursion leaves the units free for it (a pass of its
// own over the block would not).
template <simd_isa O, std::size_t V, unsigned Mixed>
void phase_steps(const float_lanes& c, int nlanes, const phase_plan& p, const phase_rows<V, O::W>& rw,
                 phase_state& st) {
    using vd = typename O::vd;
    constexpr std::size_t W = O::W;
    vd x[V], v[V];
    alignas(64) double top[nquantities][V * W];
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) {
        x[j] = O::loadd(st.x + j * W);
        v[j] = O::loadd(st.v + j * W);
    }
    for (int q = 0; q < nquantities; ++q)
        for (std::size_t l = 0; l < V * W; ++l) top[q][l] = st.pk.top[q][l];

    alignas(64) double xs[V * W], vs[V * W];
    alignas(64) double path[2][float_block][V * W];
    double made[max_lanes][span_room(float_block + 1)];  // per stream on sub-steps: its samples of the block
    const double* src[max_lanes];             // per stream: the samples of the block, from the step before
    for (int32_t t0 = 0; t0 < p.steps; t0 += float_block) {
        const int32_t rows = p.steps - t0 > float_block ? float_block : p.steps - t0;
        for (int s = 0; s < p.nstreams; ++s) {
            const float_record& r = p.rec[s];
            const int32_t a = p.before[s] + t0;
            if (r.k == 1) {
                src[s] = r.aa + a;
            } else if (r.k <= span_k) {
                src[s] = fine_span(r, a, a + rows + 1, made[s]);
            } else {
                fine_samples(r, a, a + rows + 1, made[s]);
                src[s] = made[s];
            }
        }
        vd bx[V], bv[V], ao[V];
        const double* common = src[rw.common];
        const double* one[V];           // a vector of Mixed: its samples where no mask picks another stream
        const double* other[V][W - 1];  // the streams its masks pick
        auto mixed_input = [&](std::size_t j, int32_t r) {
            vd a = O::set1d(one[j][r]);
            for (int e = 0; e < rw.extra[j]; ++e) a = O::selectd(O::loadd(rw.mask[j][e]), a, O::set1d(other[j][e][r]));
            return a;
        };
        vd shared_old = O::set1d(common[0]);
#pragma GCC unroll 3
        for (std::size_t j = 0; j < V; ++j) {
            O::stored(xs + j * W, x[j]);
            O::stored(vs + j * W, v[j]);
            bx[j] = bv[j] = O::zerod();
            one[j] = src[rw.base[j]];
            for (int e = 0; e < rw.extra[j]; ++e) other[j][e] = src[rw.other[j][e]];
            if (((Mixed >> j) & 1) != 0) ao[j] = mixed_input(j, 0);
        }
        for (int32_t r = 1; r <= rows; ++r) {
            const vd shared_new = O::set1d(common[r]);
#pragma GCC unroll 3
            for (std::size_t j = 0; j < V; ++j) {
                const bool mixed = ((Mixed >> j) & 1) != 0;
                const vd an = mixed ? mixed_input(j, r) : shared_new;
                step_kept<O, V>(c, j, x[j], v[j], mixed ? ao[j] : shared_old, an, path, r - 1, bx[j], bv[j]);
                if (mixed) ao[j] = an;
            }
            shared_old = shared_new;
        }
        int32_t starts[V * W];
        for (std::size_t l = 0; l < V * W; ++l) starts[l] = rw.before[l] + t0 + 1;
        block_end<O, V>(c, nlanes, starts, rows, bx, bv, path, top, xs, vs, st.pk);
    }
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) {
        O::stored(st.x + j * W, x[j]);
        O::stored(st.v + j * W, v[j]);
    }
    for (int q = 0; q < nquantities; ++q)
        for (std::size_t l = 0; l < V * W; ++l) st.pk.top[q][l] = top[q][l];
}

// One phase of V vectors: finds which vectors read only the common stream
// (that of the last vector's first lane, most often the samples), and runs
// phase_steps for the set of the others.
template <simd_isa O, std::size_t V>
void phase_kernel(const float_lanes& c, int nlanes, const phase_plan& p, phase_state& st) {
    constexpr std::size_t W = O::W;
    phase_rows<V, W> rw{};
    const unsigned long long all_ones = ~0ull;
    double ones;
    __builtin_memcpy(&ones, &all_ones, sizeof ones);
    unsigned mixed = 0;
    rw.common = p.stream[(V - 1) * W];
    for (std::size_t j = 0; j < V; ++j) {
        rw.base[j] = p.stream[j * W];
        rw.extra[j] = 0;
        for (std::size_t l = 0; l < W; ++l) {
            const int s = p.stream[j * W + l];
            rw.before[j * W + l] = p.before[s];
            if (s == rw.base[j]) continue;
            int e = 0;
            while (e < rw.extra[j] && rw.other[j][e] != s) ++e;
            if (e == rw.extra[j]) {
                rw.other[j][e] = s;
                ++rw.extra[j];
                for (std::size_t m = 0; m < W; ++m) rw.mask[j][e][m] = 0.0;
            }
            rw.mask[j][e][l] = ones;
        }
        if (rw.extra[j] > 0 || rw.base[j] != rw.common) mixed |= 1u << j;
    }
    switch (mixed) {
    case 0: return phase_steps<O, V, 0>(c, nlanes, p, rw, st);
    case 1: return phase_steps<O, V, 1>(c, nlanes, p, rw, st);
    default: break;
    }
    if constexpr (V >= 2) {
        switch (mixed) {
        case 2: return phase_steps<O, V, 2>(c, nlanes, p, rw, st);
        case 3: return phase_steps<O, V, 3>(c, nlanes, p, rw, st);
        default: break;
        }
    }
    if constexpr (V >= 3) {
        switch (mixed) {
        case 4: return phase_steps<O, V, 4>(c, nlanes, p, rw, st);
        case 5: return phase_steps<O, V, 5>(c, nlanes, p, rw, st);
        case 6: return phase_steps<O, V, 6>(c, nlanes, p, rw, st);
        case 7: return phase_steps<O, V, 7>(c, nlanes, p, rw, st);
        default: break;
        }
    }
}

// The range report of vela_xo for V * O::W periods over steps b0 .. b1-1,
// from the state x0, v0 before b0, in the biased form of fixed_lanes.  The
// names follow vela_xo: T* are the range-checked sums plus 2^31, u* their
// shifted values plus 2^(31 - n).
template <simd_isa O, std::size_t V>
void range_kernel(const fixed_lanes& c, const int16_t* aa, int32_t b0, int32_t b1, const int64_t* x0,
                  const int64_t* v0, fixed_range& out) {
    using vi = typename O::vi;
    constexpr std::size_t W = O::W;
    vi xo[V], vo[V], range[V];
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) {
        xo[j] = O::loadi(x0 + j * W);
        vo[j] = O::loadi(v0 + j * W);
        range[j] = O::zeroi();
    }
    auto chk = [&](std::size_t j, vi t) { range[j] = O::bor(range[j], t); };
    vi ao = O::set1i(aa[b0 - 1]);
    for (int32_t ii = b0; ii < b1; ++ii) {
        const vi an = O::set1i(aa[ii]);
#pragma GCC unroll 3
        for (std::size_t j = 0; j < V; ++j) {
            const std::size_t o = j * W;
            // Displacement: stages b12, b11, a12, then the a11 term.
            const vi T1 = O::add(O::mul32(O::loadi(c.bi12 + o), an), O::loadi(c.k1 + o));
            chk(j, T1);
            const vi T2 = O::add(O::add(O::srlv(T1, O::loadi(c.n1 + o)), O::mul32(O::loadi(c.bi11 + o), ao)),
                                 O::loadi(c.k2 + o));
            chk(j, T2);
            const vi T3 = O::add(O::add(O::srlv(T2, O::loadi(c.n2 + o)), O::mul32(O::loadi(c.ai12 + o), vo[j])),
                                 O::loadi(c.k3 + o));
            chk(j, T3);
            const vi T4 = O::add(O::mul32(O::loadi(c.ai11 + o), xo[j]), O::set1i(int64_t{fixcore::xo_rnd} + (int64_t{1} << 31)));
            chk(j, T4);
            const vi xn = O::add(O::add(O::srlv(T3, O::loadi(c.n3 + o)), O::srl_xo(T4)), O::loadi(c.kx + o));
            chk(j, O::add(xn, O::loadi(c.kxa + o)));
            const vi X = O::add(xn, O::loadi(c.kxo + o));
            chk(j, X);

            // Velocity: stages b22, b21, then a22 or a21 (per lane), then the other.
            const vi T5 = O::add(O::mul32(O::loadi(c.bi22 + o), an), O::loadi(c.k5 + o));
            chk(j, T5);
            const vi T6 = O::add(O::add(O::srlv(T5, O::loadi(c.n5 + o)), O::mul32(O::loadi(c.bi21 + o), ao)),
                                 O::loadi(c.k6 + o));
            chk(j, T6);
            const vi T7 = O::add(O::mul32(O::loadi(c.ai21 + o), xo[j]), O::set1i(int64_t{fixcore::xo_rnd} + (int64_t{1} << 31)));
            chk(j, T7);
            const vi u7 = O::srl_xo(T7);
            const vi p22 = O::mul32(O::loadi(c.ai22 + o), vo[j]);
            const vi m2 = O::loadi(c.order2 + o);
            const vi T8 = O::add(O::add(O::srlv(T6, O::loadi(c.n6 + o)), O::select(m2, u7, p22)), O::loadi(c.k8 + o));
            chk(j, T8);
            const vi C = O::add(O::add(O::srlv(T8, O::loadi(c.n8 + o)), O::select(m2, p22, u7)), O::loadi(c.kv + o));
            chk(j, C);
            const vi Vs = O::add(C, O::loadi(c.kvo + o));
            chk(j, Vs);

            xo[j] = O::sub(O::srlv(X, O::loadi(c.nxo + o)), O::loadi(c.xo_bias + o));
            vo[j] = O::sub(O::srlv(Vs, O::loadi(c.nvo + o)), O::loadi(c.vo_bias + o));
        }
        ao = an;
    }
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) O::storei(out.range + j * W, range[j]);
}

// vela_xo for V * 2 O::W periods on 32-bit lanes (see fixed32_lanes), the
// operations of vela_xo in its order, each wrapping as there.  With chk,
// the largest |xo| and |vo| of every block of fixed_block steps, the state
// before it included, are held against the lane's limits, and a block in
// which a lane went past them goes to chk->run; null chk leaves that out.
template <simd_isa O, std::size_t V>
void fixed_kernel(const fixed32_lanes& c, int nlanes, const int16_t* aa, int32_t nn, fixed32_peaks& out,
                  const block_check* chk) {
    using vw = typename O::vw;
    constexpr std::size_t W = 2 * O::W;
    vw xo[V], vo[V], dd[V], di[V];
    alignas(64) uint32_t xlim[V * W], vlim[V * W];
    alignas(64) int32_t xs[V * W], vs[V * W];
    const uint64_t used = nlanes >= 64 ? ~uint64_t{0} : (uint64_t{1} << nlanes) - 1;
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) xo[j] = vo[j] = dd[j] = O::set1w(0), di[j] = O::set1w(-1);
    for (std::size_t l = 0; l < V * W; ++l) xlim[l] = c.xlim[l], vlim[l] = c.vlim[l];
    const vw rnd = O::set1w(fixcore::xo_rnd);
    for (int32_t b0 = 1; b0 < nn; b0 += fixed_block) {
        const int32_t b1 = nn - b0 > fixed_block ? b0 + fixed_block : nn;
        vw ax[V], av[V];  // largest |xo|, |vo| of the block
#pragma GCC unroll 3
        for (std::size_t j = 0; j < V; ++j) {
            ax[j] = O::absw(xo[j]);
            av[j] = O::absw(vo[j]);
            if (chk != nullptr) {
                O::storew(xs + j * W, xo[j]);
                O::storew(vs + j * W, vo[j]);
            }
        }
        vw ao = O::set1w(aa[b0 - 1]);
        for (int32_t ii = b0; ii < b1; ++ii) {
            const vw an = O::set1w(aa[ii]);
            const vw idx = O::set1w(ii);
#pragma GCC unroll 3
            for (std::size_t j = 0; j < V; ++j) {
                const std::size_t o = j * W;
                vw s = O::srav(O::addw(O::mulw(O::loadw(c.bi12 + o), an), O::loadw(c.r1 + o)), O::loadw(c.n1 + o));
                s = O::srav(O::addw(O::addw(s, O::mulw(O::loadw(c.bi11 + o), ao)), O::loadw(c.r2 + o)), O::loadw(c.n2 + o));
                s = O::srav(O::addw(O::addw(s, O::mulw(O::loadw(c.ai12 + o), vo[j])), O::loadw(c.r3 + o)), O::loadw(c.n3 + o));
                const vw xn = O::addw(s, O::sra_xo(O::addw(O::mulw(O::loadw(c.ai11 + o), xo[j]), rnd)));

                vw u = O::srav(O::addw(O::mulw(O::loadw(c.bi22 + o), an), O::loadw(c.r5 + o)), O::loadw(c.n5 + o));
                u = O::srav(O::addw(O::addw(u, O::mulw(O::loadw(c.bi21 + o), ao)), O::loadw(c.r6 + o)), O::loadw(c.n6 + o));
                const vw u7 = O::sra_xo(O::addw(O::mulw(O::loadw(c.ai21 + o), xo[j]), rnd));
                const vw p22 = O::mulw(O::loadw(c.ai22 + o), vo[j]);
                const vw m2 = O::loadw(c.order2 + o);
                u = O::srav(O::addw(O::addw(u, O::selectw(m2, u7, p22)), O::loadw(c.r8 + o)), O::loadw(c.n8 + o));
                const vw vn = O::addw(u, O::selectw(m2, p22, u7));

                // |xn| in 32 bits: -2^31 stays -2^31 and never becomes a peak.
                O::peakw(dd[j], di[j], O::absw(xn), idx);
                xo[j] = O::srav(O::addw(xn, O::loadw(c.rxo + o)), O::loadw(c.nxo + o));
                vo[j] = O::srav(O::addw(vn, O::loadw(c.rvo + o)), O::loadw(c.nvo + o));
                if (chk != nullptr) {
                    ax[j] = O::maxuw(ax[j], O::absw(xo[j]));
                    av[j] = O::maxuw(av[j], O::absw(vo[j]));
                }
            }
            ao = an;
        }
        if (chk == nullptr) continue;
#pragma GCC unroll 3
        for (std::size_t j = 0; j < V; ++j) {
            const uint32_t past = static_cast<uint32_t>(O::above(ax[j], O::loadw(reinterpret_cast<const int32_t*>(xlim + j * W))) |
                                                        O::above(av[j], O::loadw(reinterpret_cast<const int32_t*>(vlim + j * W)))) &
                                  static_cast<uint32_t>(used >> (j * W));
            if (past == 0) continue;
            // The lanes that left int32 are reported; none of them is checked again.
            uint32_t left = chk->run(chk->ctx, b0, b1, static_cast<int>(j * W), past, xs + j * W, vs + j * W);
            for (std::size_t l = j * W; left != 0; ++l, left >>= 1)
                if ((left & 1) != 0) xlim[l] = vlim[l] = ~0u;
        }
    }
#pragma GCC unroll 3
    for (std::size_t j = 0; j < V; ++j) {
        O::storew(out.dd + j * W, dd[j]);
        O::storew(out.di + j * W, di[j]);
    }
}

// The kernels of wrapper O, with 1, 2 and 3 vectors.
template <simd_isa O>
const vbatch::detail::kernel_set* make_set() {
    static const vbatch::detail::kernel_set set = {
        static_cast<int>(O::W),
        {float_kernel<O, 1>, float_kernel<O, 2>, float_kernel<O, 3>},
        {phase_kernel<O, 1>, phase_kernel<O, 2>, phase_kernel<O, 3>},
        {fixed_kernel<O, 1>, fixed_kernel<O, 2>, fixed_kernel<O, 3>},
        {range_kernel<O, 1>, range_kernel<O, 2>, range_kernel<O, 3>},
    };
    return &set;
}

}  // namespace

#endif
