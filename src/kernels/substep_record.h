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

// Samples t0 .. t1-1 of r into buf.  Interval by interval, so that the
// inner loop is a plain a0 + step * frac[j] over j.
inline void fine_samples(const vbatch::detail::float_record& r, int32_t t0, int32_t t1, double* buf) {
    const int32_t k = r.k;
    int32_t i = t0 / k;
    int32_t j = t0 - i * k;
    double* o = buf;
    for (int32_t t = t0; t < t1; ++i, j = 0) {
        const double a0 = r.aa[i];
        if (j == 0) {
            *o++ = a0;
            ++t;
            j = 1;
        }
        if (t == t1) break;
        const double step = r.aa[i + 1] - a0;
        const int32_t jend = t1 - t < k - j ? j + (t1 - t) : k;
        for (int32_t jj = j; jj < jend; ++jj) *o++ = a0 + step * r.frac[jj];
        t += jend - j;
    }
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
