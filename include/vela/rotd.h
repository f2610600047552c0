/*
 * rotd: orientation-independent response spectra of a pair of horizontal
 * components (RotDnn, GMRotDnn, GMRotInn) and the rotated peak ground
 * motion, computed to the bits of a plain evaluation of the definitions
 * below at every sample and every angle.
 *
 * Definitions (angles in degrees; "the grid" is theta_k = k * 180 / na,
 * k = 0 .. na-1, na = 180 / angle_step, 180 angles by default):
 *
 *   Components 1 and 2 are orthogonal horizontals with the same sample
 *   interval.  The record rotated by theta, from component 1 toward
 *   component 2, is a1(t) cos theta + a2(t) sin theta.  The oscillator is
 *   linear, so its relative displacement is u1(t) cos theta + u2(t) sin theta,
 *   where u1 and u2 are the responses of the two components computed once
 *   each, exactly as vela() computes them (vela_response(); u = 0 at
 *   sample 0).
 *
 *   D(theta) = max over the samples i of |fl(fl(c u1[i]) + fl(s u2[i]))|,
 *     with c, s the cosine and sine of theta from one table
 *     (vela_rotd_directions) and every operation rounded by itself.  A peak
 *     rises only when strictly exceeded, so a NaN never is one, as in vela().
 *   PSA(theta) = (D(theta) * ww) * ww, ww = VELA_TWO_PI / T: PSV = D ww and
 *     PSA = PSV ww, the way the spectrum engine forms them.
 *   RotDnn = the nn-th percentile of D(theta) over the grid.  Percentiles
 *     interpolate linearly between order statistics: with the values sorted
 *     x[0] <= .. <= x[m-1], h = (p * (m - 1)) / 100, lo = floor(h),
 *     RotDp = x[lo] + (h - lo) * (x[lo+1] - x[lo])  (x[lo] when lo = m-1).
 *     So RotD50 of 180 angles lies halfway between the 90th and 91st
 *     smallest, RotD00 is the minimum and RotD100 the maximum.  The PSA
 *     percentiles are those of PSA(theta), by the same rule.
 *   GMRotDnn = the nn-th percentile over theta = 0 .. 90 - step (the first
 *     na/2 grid angles) of GM(theta) = sqrt(D(theta) D(theta + 90)).
 *   GMRotInn = GM(theta*), one theta* per damping for all periods: theta*
 *     minimises the mean over the periods (every period, or those up to
 *     gmroti_max_period) of (GM(theta, T) / GMRotDnn(T) - 1)^2, computed
 *     from the displacements.  Periods whose GMRotDnn is 0 have no ratio
 *     and stay out of the mean; the smallest angle wins a tie.
 *
 * Sub-steps: the rule and the fine records of engine.h, for both
 * components at once.  A period's k (substeps and the period, exactly as
 * vela_spectrum takes it: floor(10 dt / T - 0.01) + 1 with auto) applies
 * to both components, so the pair stays a pair on one grid.  A point with
 * k = 1 is the point of sub-steps off, bit for bit, whatever interp says.
 * A point with k > 1 holds exactly what vela_rotd with sub-steps off
 * returns for that damping and period from the pair (f1, f2) at interval
 * dt / k (one double division), where f1 and f2 are the first nn samples
 * of a1 and a2 each made fine by interp as engine.h defines it:
 * (nn - 1) k + 1 samples, the linear ones copying the samples at i k and
 * the sinc ones through the FFT of each component by itself.  Everything
 * of the point follows from those D(theta): the angles, the percentiles,
 * GMRotDnn; GMRotInn's theta* is then chosen over all the periods as
 * above, each with the D(theta) of its own grid.  The rotated peak ground
 * motion is that of the samples as given, whatever substeps says.  Every
 * distinct k > 1 of a call builds its pair once and runs all the periods
 * and dampings that need it; nn <= 1 leaves nothing to interpolate.
 *
 * Rotated peak ground motion: the same for the rotated record's own peaks,
 * PGA(theta) = max |fl(fl(c a1[i]) + fl(s a2[i]))| over i = 0 .. nn-1, and
 * likewise PGV(theta) and PGD(theta) from the velocity and displacement of
 * each component, integrated exactly for a record linear between samples
 * and from rest (the formulas of engine.h):
 *     v[i] = v[i-1] + dt * (a[i-1] + a[i]) / 2.0
 *     d[i] = d[i-1] + dt * v[i-1] + (dt * dt) * (2.0 * a[i-1] + a[i]) / 6.0
 * (C's left-to-right order; at theta = 0 these are the PGA, PGV, PGD of
 * component 1).
 *
 * Exactness: every D(theta) is the same double as the plain maximum over
 * all samples defined above.  The work is far less than samples x angles:
 * most samples cannot be the peak in any direction (the peak over theta is
 * the support function of the trajectory (u1, u2), reached on its convex
 * hull), and the library drops a sample only when it has proved, rounding
 * included, that the sample's rounded value at every angle is at most
 * that of a sample it keeps.  Nothing is dropped by a tolerance.
 *
 * Cost: the two responses of each period (four, eight or sixteen periods at once on
 * the SIMD kernels where the CPU has them, as the spectrum programs do), with
 * bounds of each block of 64 steps; the few blocks those bounds do not prove
 * harmless stepped again; and, per period, some tens or a few hundred
 * samples evaluated at every angle (vela_rotd_point.candidates; the same
 * count whatever the kernel or the threads).  bench/bench_rotd.cpp measures
 * it against the two components' spectra and the plain evaluation.  A motion exactly along one line
 * (a2 = 0, a2 = k a1) gives nothing to prove and costs as much as the plain
 * evaluation.  A period on k sub-steps runs its two responses over k times
 * the samples, so it costs about k times as much.  Memory: per thread, about 100 kB for each period in flight
 * (sixteen at most), whatever the length of the record; 4 nn doubles for the
 * velocity and displacement of the components; with sinc sub-steps,
 * 2 ((nn - 1) k + 1) doubles for each distinct k > 1 and the transforms of
 * engine.h while they are made (linear sub-steps are made as the kernels
 * step, never stored); and, when gmrot is set and
 * sd_theta is NULL, ndamp * nper * na doubles.
 *
 * Units follow the samples: with a1, a2 in cm/s^2 and dt in s, D is in cm,
 * PSA in cm/s^2, PGV in cm/s, PGD in cm.
 *
 * Reentrant and thread-safe: no module state, nothing kept between calls.
 * Every failure is a status (VELA_OK, VELA_EINVAL, VELA_ENONFINITE,
 * VELA_ENOMEM of engine.h) with a message; nothing ends the process, and on
 * failure no output is written.
 */
#ifndef VELA_ROTD_H
#define VELA_ROTD_H

#include <stddef.h>
#include <stdint.h>

#include "vela/engine.h"
#include "vela/periods.h" /* VELA_TWO_PI */

#ifdef __cplusplus
extern "C" {
#endif

/* What to compute. */
typedef struct vela_rotd_request {
    const double* a1;          /* component 1, any unit; only read */
    int32_t n1;                /* its number of samples, >= 0 */
    const double* a2;          /* component 2, orthogonal to 1; only read */
    int32_t n2;                /* >= 0; when n1 != n2 the first min(n1, n2) samples
                                  of each are used and the result says so */
    double dt;                 /* sample interval of both, s: finite, > 0 */
    const double* periods;     /* natural periods, s: finite, > 0 */
    int32_t nper;              /* >= 1 */
    const double* dampings;    /* fractions of critical, 0 <= hh < 1 */
    int32_t ndamp;             /* >= 1 */
    const double* percentiles; /* p of each RotDp wanted, 0 <= p <= 100 (may be NULL when npct = 0) */
    int32_t npct;              /* >= 0 */
    double angle_step;         /* degrees between grid angles: 0 means 1; else 180 / angle_step
                                  must be an even whole number na, 2 <= na <= VELA_ROTD_MAX_ANGLES */
    int32_t gmrot;             /* nonzero: compute GMRotDnn and GMRotInn too */
    double gm_percentile;      /* the nn of GMRotDnn and GMRotInn (50 for GMRotD50), 0 .. 100 */
    double gmroti_max_period;  /* 0: every period enters theta*; > 0: only periods <= this, s */
    int32_t threads;           /* threads to split the periods over; 0 or 1: the caller's only */
    int32_t substeps;          /* VELA_SUBSTEPS_OFF, VELA_SUBSTEPS_AUTO or a fixed k >= 1, the
                                  rule of engine.h (see Sub-steps above) */
    int32_t interp;            /* VELA_INTERP_LINEAR or VELA_INTERP_SINC: both components
                                  between samples where k > 1 */
} vela_rotd_request;

#define VELA_ROTD_MAX_ANGLES 36000

/* The smallest and largest value over the grid and their angles. */
typedef struct vela_rotd_extremes {
    double min, max;             /* RotD00 and RotD100 */
    double angle_min, angle_max; /* degrees; the smallest grid angle on a tie */
} vela_rotd_extremes;

/* One (damping, period) point. */
typedef struct vela_rotd_point {
    double ww;                /* VELA_TWO_PI / period, rad/s */
    vela_rotd_extremes sd;    /* RotD00, RotD100 of D, and their angles */
    double psa_min, psa_max;  /* RotD00, RotD100 of PSA: (sd.min * ww) * ww, (sd.max * ww) * ww */
    double gmrotd_sd;         /* GMRotDnn of D (0 unless gmrot) */
    double gmrotd_psa;        /* GMRotDnn of PSA: the percentile of sqrt(PSA(theta) PSA(theta + 90)) */
    double gmroti_sd;         /* GMRotInn of D: GM(theta*) (0 unless gmrot) */
    double gmroti_psa;        /* sqrt(PSA(theta*) PSA(theta* + 90)) */
    int32_t candidates;       /* samples the library evaluated at every angle (diagnostic: the
                                 others were proved unable to be a peak; fine-grid samples
                                 when k > 1) */
    int32_t k;                /* sub-steps per sample interval this point ran on: 1 with
                                 sub-steps off */
} vela_rotd_point;

/* Where the results go.  The caller owns every array; a NULL array is not
 * computed (except points, which is required).  na is the number of grid
 * angles (vela_rotd_directions gives it). */
typedef struct vela_rotd_result {
    vela_rotd_point* points; /* ndamp * nper, damping-major: points[j * nper + i] */
    double* sd_pct;          /* ndamp * nper * npct: RotDp of D, at [(j * nper + i) * npct + k] */
    double* psa_pct;         /* the same for PSA */
    double* sd_theta;        /* ndamp * nper * na: D(theta_k) at [(j * nper + i) * na + k] */
    double* theta_star;      /* ndamp: theta* of each damping, degrees (written when gmrot) */
    vela_rotd_extremes pga, pgv, pgd; /* rotated peak ground motion, always written */
    double* ground_pct;      /* 3 * npct: RotDp of PGA at [k], of PGV at [npct + k], of PGD at [2 npct + k] */
    double* ground_theta;    /* 3 * na: PGA(theta_k) at [k], PGV at [na + k], PGD at [2 na + k] */
    int32_t nn;              /* written: the samples used of each component, min(n1, n2) */
    int32_t truncated;       /* written: 1 when n1 != n2 (the longer one was cut to nn), else 0 */
    int32_t na;              /* written: the number of grid angles */
} vela_rotd_result;

/* vela_rotd: RotD, GMRotD and GMRotI spectra and rotated ground motion.
 *   req  what to compute (above)
 *   out  where it goes (above)
 *   msg  when not NULL, a message of at most msglen - 1 characters (lower
 *        case, no final period) on failure; "" on success
 * Returns VELA_OK; VELA_EINVAL (an argument out of range, a NULL array that
 * is needed, gmroti_max_period below every period, substeps below -1, interp
 * other than 0 or 1, a period whose k or fine record, (nn - 1) k + 1
 * samples, exceeds INT32_MAX); VELA_ENONFINITE (a
 * sample is NaN or infinite: the message names the component and index);
 * VELA_ENOMEM (work space).  On failure nothing is written to out. */
int32_t vela_rotd(const vela_rotd_request* req, vela_rotd_result* out, char* msg, size_t msglen);

/* vela_rotd_directions: the grid and its one table of cosines and sines.
 *   angle_step  as in the request (0 means 1 degree)
 *   cap         room in deg, c and s (0 to ask for the count only; the
 *               arrays may then be NULL)
 *   na          written: the number of grid angles
 *   deg[k]      theta_k = (k * 180.0) / na, degrees
 *   c[k], s[k]  its cosine and sine: the angle is reduced in degrees (exact
 *               subtractions) to r in [0, 45] and
 *                 cos theta, sin theta = +-cos r, +-sin r or +-sin r, +-cos r
 *               by the symmetries of the octants, with cos r and sin r the
 *               library cosine and sine of r * (pi / 180), except where the
 *               value is a simple exact number: r = 0 gives 1 and 0, r = 30
 *               gives sin 0.5, r = 45 gives sqrt(0.5) for both.  So
 *               cos 90 = 0, sin 90 = 1, sin 30 = cos 60 = 0.5 exactly, and
 *               cos(180 - theta) = -cos theta, sin(90 - theta) = cos theta
 *               hold bit for bit.
 * Writes the arrays only when cap >= na.  Returns VELA_OK or VELA_EINVAL. */
int32_t vela_rotd_directions(double angle_step, int32_t cap, int32_t* na, double* deg, double* c, double* s,
                             char* msg, size_t msglen);

#ifdef __cplusplus
}
#endif

#endif
