/*
 * engine: response spectra of one record for any list of periods and any
 * list of dampings in one call, on the SIMD kernels, with the bits of vela().
 *
 * For damping hh = dampings[j] and period T = periods[i], the point
 * out[j * nper + i] holds exactly what
 *     vela(hh, VELA_TWO_PI / T, dt, aa, nn)
 * returns (the same doubles, bit for bit), whatever the kernel, the number
 * of threads or the order of the lists, plus PSA = PSV * ww.
 *
 * Units follow the samples: with aa in cm/s^2 and dt in s, Sd is in cm, Sv
 * and PSV in cm/s, Sa and PSA in cm/s^2.  Peak times are sample index x dt,
 * in seconds from the first sample (the oscillator starts at rest at sample
 * 0; a peak is taken at sample instants only).
 *
 * Ground motion: PGA is the largest |aa[i]|.  PGV and PGD integrate the
 * record as the oscillators see it, linear between samples and from rest
 * (v = d = 0 at sample 0), exactly over each interval:
 *     v[i] = v[i-1] + dt (a[i-1] + a[i]) / 2
 *     d[i] = d[i-1] + dt v[i-1] + dt^2 (2 a[i-1] + a[i]) / 6
 * and report the largest |v[i]| and |d[i]| at the sample instants.  There is
 * no baseline correction: an offset or a drift in the record shows in PGV
 * and PGD as it would in a long-period oscillator.
 *
 * Reentrant and thread-safe: no module state, nothing kept between calls.
 * Every failure is a status with a message; nothing ends the process.
 * Memory is allocated once per call (work space for the threads), never per
 * sample or per period.
 */
#ifndef VELA_ENGINE_H
#define VELA_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. */
#define VELA_OK 0
#define VELA_EINVAL 1    /* an argument is out of range (the message names it) */
#define VELA_ENONFINITE 2 /* a sample is NaN or infinite (the message gives its index) */
#define VELA_ENOMEM 3    /* work space could not be allocated */

/* One (damping, period) point of a spectrum. */
typedef struct vela_point {
    double sd;  /* peak |relative displacement| (vela_result.dd) */
    double sv;  /* peak |relative velocity| (vv) */
    double sa;  /* peak |absolute acceleration| (zz) */
    double psv; /* ww * sd (pv) */
    double psa; /* psv * ww */
    double t_sd, t_sv, t_sa; /* time of each peak, s: index * dt; -1 when none */
    int32_t i_sd, i_sv, i_sa; /* sample index of each peak; -1 when none */
} vela_point;

/* Peak ground motion of one record (units of the samples, s). */
typedef struct vela_ground {
    double pga, pgv, pgd;
    double t_pga, t_pgv, t_pgd; /* time of each peak, s; -1 when none */
} vela_ground;

/* What to compute. */
typedef struct vela_request {
    const double* aa;       /* samples, any unit; only read */
    int32_t nn;             /* number of samples, >= 0 */
    double dt;              /* sample interval, s: finite, > 0 */
    const double* periods;  /* natural periods, s: finite, > 0 */
    int32_t nper;           /* >= 1 */
    const double* dampings; /* fractions of critical, 0 <= hh < 1 */
    int32_t ndamp;          /* >= 1 */
    int32_t threads;        /* threads to split the points over, the caller's
                               included; 0 or 1: the caller's only; >= 0 */
} vela_request;

/* vela_spectrum: the spectrum points of every damping and period.
 *   out   ndamp * nper points, damping-major: out[j * nper + i]
 *   msg   when not NULL, a message of at most msglen - 1 characters (lower
 *         case, no final period) on failure; "" on success
 * Returns VELA_OK, or a status above with out untouched.  Arguments are
 * checked in the order of vela_request (req and out first, the samples
 * last); the message names the first fault, with its index in a list.  A
 * period so short that 2 pi / T overflows (below about 3.5e-308 s) is out
 * of range.  aa may be NULL when nn is 0.  When the system refuses a
 * thread, its share runs on the caller's thread: the same results. */
int32_t vela_spectrum(const vela_request* req, vela_point* out, char* msg, size_t msglen);

/* vela_ground_motion: PGA, PGV and PGD of aa[0] .. aa[nn-1] at interval dt.
 * Returns VELA_OK, VELA_EINVAL (out NULL, nn < 0, dt, aa NULL with nn > 0)
 * or VELA_ENONFINITE, with *out untouched on failure. */
int32_t vela_ground_motion(const double* aa, int32_t nn, double dt, vela_ground* out, char* msg, size_t msglen);

#ifdef __cplusplus
}
#endif

#endif
