// The samples of a float_record (batch_kernels.h), made where they are
// stepped.  Included by the kernels' files and by the dispatcher: every
// definition has internal linkage (see batch_simd.h), and each copy does the
// same IEEE operations, each rounded by itself (-ffp-contract=off), so
// all give the bits of interpolate_linear (engine/substeps.cpp).
#ifndef VELA_SUBSTEP_RECORD_H
#define VELA_SUBSTEP_RECORD_H

#include <cstdint>

#include "kernels/batch_kernels.h"

namespace {

// count whole intervals from interval i into o: k samples each, from
// aa[i] on.  K is k when known at compile time (the common k, whose inner
// loop then unrolls), 0 for any k.
template <int32_t K>
inline double* fill_intervals(const double* aa, int32_t i, int32_t count, int32_t k, const double* frac, double* o) {
    const int32_t kk = K > 0 ? K : k;
    for (int32_t n = 0; n < count; ++n, ++i, o += kk) {
        const double a0 = aa[i];
        const double step = aa[i + 1] - a0;
        o[0] = a0;
#pragma GCC unroll 16
        for (int32_t j = 1; j < kk; ++j) o[j] = a0 + step * frac[j];
    }
    return o;
}

// fill_intervals for r's k, unrolled for the common k.
inline double* fill_intervals_of(const vbatch::detail::float_record& r, int32_t i, int32_t count, double* o) {
    switch (r.k) {
    case 2: return fill_intervals<2>(r.aa, i, count, r.k, r.frac, o);
    case 3: return fill_intervals<3>(r.aa, i, count, r.k, r.frac, o);
    case 4: return fill_intervals<4>(r.aa, i, count, r.k, r.frac, o);
    case 5: return fill_intervals<5>(r.aa, i, count, r.k, r.frac, o);
    default: return fill_intervals<0>(r.aa, i, count, r.k, r.frac, o);
    }
}

// Samples t0 .. t1-1 of r into buf: the rest of the interval t0 falls in,
// the whole intervals, then the start of the last one.
inline void fine_samples(const vbatch::detail::float_record& r, int32_t t0, int32_t t1, double* buf) {
    const int32_t k = r.k;
    int32_t i = t0 / k;
    int32_t j = t0 - i * k;
    double* o = buf;
    int32_t t = t0;
    if (j > 0) {
        const double a0 = r.aa[i];
        const double step = r.aa[i + 1] - a0;
        for (; j < k && t < t1; ++j, ++t) *o++ = a0 + step * r.frac[j];
        ++i;
    }
    const int32_t whole = (t1 - t) / k;
    o = fill_intervals_of(r, i, whole, o);
    i += whole;
    t += whole * k;
    if (t < t1) {
        // The first samples of interval i; the last of the record, when that
        // is the one, has no interval after it.
        const double a0 = r.aa[i];
        *o++ = a0;
        if (++t < t1) {
            const double step = r.aa[i + 1] - a0;
            for (j = 1; t < t1; ++j, ++t) *o++ = a0 + step * r.frac[j];
        }
    }
}

// The longest k for which fine_span makes whole intervals, and the room
// its buffer needs for a span of n samples.
constexpr int32_t span_k = 8;
constexpr int32_t span_room(int32_t n) { return n + 2 * (span_k - 1) + 1; }

// Samples t0 .. t1-1 of r, k <= span_k, made whole intervals at a time
// (no partial interval at either end, whose short loops would cost more
// than the samples): returns p with p[t - t0] sample t.  buf holds
// span_room(t1 - t0) doubles.
inline const double* fine_span(const vbatch::detail::float_record& r, int32_t t0, int32_t t1, double* buf) {
    const int32_t k = r.k;
    const int32_t i0 = t0 / k;
    const int32_t last = r.nn - 1;  // the record's last sample, with no interval after it
    const int32_t i1 = (t1 - 1) / k;
    const int32_t count = (i1 < last ? i1 + 1 : last) - i0;
    double* o = buf;
    o = fill_intervals_of(r, i0, count, o);
    if (i1 >= last) *o = r.aa[last];
    return buf + (t0 - i0 * k);
}

// Sample t of r.
inline double fine_sample(const vbatch::detail::float_record& r, int32_t t) {
    const int32_t i = t / r.k;
    const int32_t j = t - i * r.k;
    const double a0 = r.aa[i];
    return j == 0 ? a0 : a0 + (r.aa[i + 1] - a0) * r.frac[j];
}

}  // namespace

#endif
