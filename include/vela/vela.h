/*
 * vela: one linear, viscously damped single-degree-of-freedom oscillator
 * driven through a sampled ground-acceleration record.
 *
 *     x'' + 2 hh ww x' + ww^2 x = -a(t)
 *
 * The ground acceleration is taken as linear between samples and the state is
 * carried from one sample to the next by the exact solution of that segment
 * (Nigam-Jennings): eight transition coefficients, fixed for a given hh, ww
 * and dt.
 *
 * Exactness: every double operation is rounded by itself, in the order and
 * with the grouping written in vela.cpp, with no fused multiply-add and no
 * wider intermediate precision.  The results are therefore the same bits on
 * every IEEE machine whose libm gives the same sqrt, sin, cos and exp.
 *
 * Usable from C and C++; the functions are exported under their plain names.
 */
#ifndef VELA_VELA_H
#define VELA_VELA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Peaks of one oscillator run.  Units follow the samples: with samples in
 * cm/s^2 and dt in s, dd is in cm, vv and pv in cm/s, zz in cm/s^2. */
typedef struct vela_result {
    double dd;  /* peak |relative displacement| (Sd) */
    int32_t di; /* sample index of dd; -1 when no peak was recorded */
    double vv;  /* peak |relative velocity| (Sv) */
    int32_t vi; /* sample index of vv; -1 when none */
    double zz;  /* peak |absolute acceleration| of the mass (Sa) */
    double gg;  /* zz / 980.665: Sa in standard gravities for samples in gal */
    int32_t zi; /* sample index of zz; -1 when none */
    double pv;  /* ww * dd: pseudo-spectral velocity (PSV) */
} vela_result;

/* The transition coefficients:
 *   (x_new, v_new) = A (x_old, v_old) + B (a_old, a_new),
 *   A = [[a11, a12], [a21, a22]],  B = [[b11, b12], [b21, b22]]. */
typedef struct vela_coef {
    double a11, a12, a21, a22;
    double b11, b12, b21, b22;
} vela_coef;

/* vela_coefs: the eight transition coefficients.
 *   hh  damping ratio (fraction of critical); the formulas need 0 <= hh < 1
 *   ww  undamped circular frequency, rad/s
 *   dt  sample interval, s
 * Nothing is checked: outside that range (hh >= 1, ww = 0, dt = 0 or
 * infinite) some or all coefficients come out NaN or infinite.
 * Two forms, one rule: the closed form (Nigam-Jennings), whose B
 * coefficients cancel as ww dt -> 0 (relative error about 1e-9 at
 * ww dt = 0.01, 1e-6 at 1e-3), and below ww dt = 0.02 the power series of
 * the oscillator's matrix exponential, accurate to about 1e-13 for any
 * small ww dt.  The closed form is kept below 0.02, to its bits, for
 * ww >= 2 pi / 15 (the periods of the programs' lists, up to 15 s) down to
 * ww dt = 2e-4 (records up to about 2000 samples a second at 15 s).
 * Both the floating-point and the fixed-point oscillator get their
 * coefficients from this one function. */
vela_coef vela_coefs(double hh, double ww, double dt);

/* vela: run the oscillator from rest through aa[0] .. aa[nn-1].
 *   hh  damping ratio; ww  circular frequency, rad/s; dt  sample interval, s
 *   aa  ground acceleration samples (only read, no reference kept)
 *   nn  number of samples
 * Returns the peaks of |displacement|, |velocity| and |absolute acceleration|
 * with the index of the earliest sample reaching each; indices lie in
 * 1 .. nn-1.  Notes:
 *   1. No argument is checked and nothing is reported.  Arguments outside the
 *      method's range make the state NaN at the first step; a NaN never
 *      becomes a peak, so the record comes back as at rest (peaks 0,
 *      indices -1).  So do nn <= 1 and an all-zero record.
 *   2. Ties keep the earlier index: a peak moves only when strictly exceeded.
 *   3. pv = ww * dd and gg = zz / 980.665 hold in every record for finite
 *      ww >= 0 (pv is set to dd * ww only when dd moves, so it stays +0
 *      for an infinite or negative ww without a peak).
 * No static data, no I/O, no allocation. */
vela_result vela(double hh, double ww, double dt, const double* aa, int32_t nn);

/* vela_response: the relative displacement of the oscillator at every
 * sample, the series whose peak vela() reports.
 *   hh, ww, dt, aa, nn  as for vela()
 *   xx  nn doubles, written: xx[0] = 0 (the oscillator starts at rest) and
 *       xx[ii], ii = 1 .. nn-1, the displacement vela() computes at step ii,
 *       by the same operations in the same order (so the largest |xx[ii]|
 *       and its earliest index are vela()'s dd and di, bit for bit).
 * Nothing is written when nn <= 0.  Nothing is checked (see vela(), note 1);
 * no static data, no I/O, no allocation. */
void vela_response(double hh, double ww, double dt, const double* aa, int32_t nn, double* xx);

#ifdef __cplusplus
}
#endif

#endif
