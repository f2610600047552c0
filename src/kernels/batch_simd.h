// The SIMD kernels, written once over an instruction-set wrapper O (see
// batch_avx2.cpp, batch_avx512.cpp), V vectors of O::W lanes side by side.
//
// Included only by the ISA files, each compiled for its instruction set
// and -ffp-contract=off.  Everything here has internal linkage, so that no
// copy compiled for one instruction set can stand in for another's or for
// the portable code's.
//
// Why V vectors: one step of a lane depends on the step before through a
// multiply and three adds (double) or a multiply, adds and shifts (integer),
// a chain longer than the time the CPU needs to issue one vector's step.
// Independent vectors interleaved fill that wait.
#ifndef VELA_BATCH_SIMD_H
#define VELA_BATCH_SIMD_H

#include <cstdint>

#include "kernels/batch_kernels.h"

namespace {

using vbatch::detail::fixed_lanes;
using vbatch::detail::fixed_peaks;
using vbatch::detail::float_block;
using vbatch::detail::float_lanes;
using vbatch::detail::float_peaks;

// Notes the lanes whose maximum of quantity q rose in the block that began
// at step b0, with the state before it (xs, vs).
inline void note_rise(float_peaks& out, int q, int first_lane, int bits, int nlanes, int32_t b0, const double* xs,
                      const double* vs) {
    for (int l = 0; bits != 0; ++l, bits >>= 1) {
        const int lane = first_lane + l;
        if ((bits & 1) == 0 || lane >= nlanes) continue;
        out.start[q][lane] = b0;
        out.x0[q][lane] = xs[lane];
        out.v0[q][lane] = vs[lane];
    }
}

// vela() for V * O::W periods.  Per lane and step, as vela() writes it:
//   x' = x a11 + v a12 + a_old b11 + a_new b12     (left to right)
//   v' = x a21 + v a22 + a_old b21 + a_new b22
//   z' = -(hw2 v' + w2 x')
// |z'| is taken of hw2 v' + w2 x' directly: the negation only flips the sign
// bit, which the absolute value clears.
template <class O, int V>
void float_kernel(const float_lanes& c, int nlanes, const double* aa, int32_t nn, float_peaks& out) {
    using vd = typename O::vd;
    constexpr int W = O::W;
    vd x[V], v[V], mx[V], mv[V], mz[V];
#pragma GCC unroll 3
    for (int j = 0; j < V; ++j) x[j] = v[j] = mx[j] = mv[j] = mz[j] = O::zerod();
    for (int q = 0; q < 3; ++q)
        for (int l = 0; l < V * W; ++l) out.start[q][l] = -1;

    alignas(64) double xs[V * W], vs[V * W];
    for (int32_t b0 = 1; b0 < nn; b0 += float_block) {
        const int32_t b1 = nn - b0 > float_block ? b0 + float_block : nn;
        vd px[V], pv[V], pz[V];
#pragma GCC unroll 3
        for (int j = 0; j < V; ++j) {
            O::stored(xs + j * W, x[j]);
            O::stored(vs + j * W, v[j]);
            px[j] = mx[j];
            pv[j] = mv[j];
            pz[j] = mz[j];
        }
        vd ao = O::set1d(aa[b0 - 1]);
        for (int32_t ii = b0; ii < b1; ++ii) {
            const vd an = O::set1d(aa[ii]);
#pragma GCC unroll 3
            for (int j = 0; j < V; ++j) {
                const int o = j * W;
                const vd xn = O::add(O::add(O::add(O::mul(x[j], O::loadd(c.a11 + o)), O::mul(v[j], O::loadd(c.a12 + o))),
                                            O::mul(ao, O::loadd(c.b11 + o))),
                                     O::mul(an, O::loadd(c.b12 + o)));
                const vd vn = O::add(O::add(O::add(O::mul(x[j], O::loadd(c.a21 + o)), O::mul(v[j], O::loadd(c.a22 + o))),
                                            O::mul(ao, O::loadd(c.b21 + o))),
                                     O::mul(an, O::loadd(c.b22 + o)));
                const vd zn = O::add(O::mul(O::loadd(c.hw2 + o), vn), O::mul(O::loadd(c.w2 + o), xn));
                // max(new, old) keeps old when new is NaN.
                mx[j] = O::max(O::absd(xn), mx[j]);
                mv[j] = O::max(O::absd(vn), mv[j]);
                mz[j] = O::max(O::absd(zn), mz[j]);
                x[j] = xn;
                v[j] = vn;
            }
            ao = an;
        }
#pragma GCC unroll 3
        for (int j = 0; j < V; ++j) {
            const int rx = O::gt(mx[j], px[j]), rv = O::gt(mv[j], pv[j]), rz = O::gt(mz[j], pz[j]);
            if ((rx | rv | rz) == 0) continue;
            note_rise(out, 0, j * W, rx, nlanes, b0, xs, vs);
            note_rise(out, 1, j * W, rv, nlanes, b0, xs, vs);
            note_rise(out, 2, j * W, rz, nlanes, b0, xs, vs);
        }
    }
#pragma GCC unroll 3
    for (int j = 0; j < V; ++j) {
        O::stored(out.top[0] + j * W, mx[j]);
        O::stored(out.top[1] + j * W, mv[j]);
        O::stored(out.top[2] + j * W, mz[j]);
    }
}

// vela_xo for V * O::W periods, in the biased form of fixed_lanes.  The
// names follow vela_xo: T* are the range-checked sums plus 2^31, u* their
// shifted values plus 2^(31 - n).  With Check false the range accumulation
// is left out (only to measure what it costs).
template <class O, int V, bool Check>
void fixed_kernel(const fixed_lanes& c, int /*nlanes*/, const int16_t* aa, int32_t nn, fixed_peaks& out) {
    using vi = typename O::vi;
    constexpr int W = O::W;
    vi xo[V], vo[V], dd[V], di[V], range[V];
#pragma GCC unroll 3
    for (int j = 0; j < V; ++j) {
        xo[j] = vo[j] = dd[j] = range[j] = O::zeroi();
        di[j] = O::set1i(-1);
    }
    auto chk = [&range](int j, vi t) {
        if constexpr (Check) range[j] = O::bor(range[j], t);
    };
    vi ao = O::set1i(nn > 0 ? aa[0] : 0);
    for (int32_t ii = 1; ii < nn; ++ii) {
        const vi an = O::set1i(aa[ii]);
        const vi idx = O::index(ii);
#pragma GCC unroll 3
        for (int j = 0; j < V; ++j) {
            const int o = j * W;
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

            O::peak(dd[j], di[j], O::peak_mag(xn), idx);
            xo[j] = O::sub(O::srlv(X, O::loadi(c.nxo + o)), O::loadi(c.xo_bias + o));
            vo[j] = O::sub(O::srlv(Vs, O::loadi(c.nvo + o)), O::loadi(c.vo_bias + o));
        }
        ao = an;
    }
#pragma GCC unroll 3
    for (int j = 0; j < V; ++j) {
        O::storei(out.dd + 2 * j * W, dd[j]);
        O::storei(out.di + 2 * j * W, di[j]);
        O::storei(out.range + j * W, range[j]);
    }
}

template <class O>
const vbatch::detail::kernel_set* make_set() {
    static const vbatch::detail::kernel_set set = {
        O::W,
        {float_kernel<O, 1>, float_kernel<O, 2>, float_kernel<O, 3>},
        {fixed_kernel<O, 1, true>, fixed_kernel<O, 2, true>, fixed_kernel<O, 3, true>},
        fixed_kernel<O, 3, false>,
    };
    return &set;
}

}  // namespace

#endif
