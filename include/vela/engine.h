/*
 * engine: response spectra of one record for any list of periods and any
 * list of dampings in one call, on the SIMD kernels, with the bits of vela().
 *
 * For damping hh = dampings[j] and period T = periods[i], the point
 * out[j * nper + i] holds exactly what
 *     vela(hh, VELA_TWO_PI / T, dt, aa, nn)
 * returns (the same doubles, bit for bit), whatever the kernel, the number
 * of threads or the order of the lists, plus PSA = PSV * ww.  That is the
 * whole story with sub-steps off, as in a request zeroed before it is
 * filled in; sub-steps (below) run some periods on a finer grid instead.
 *
 * Units follow the samples: with aa in cm/s^2 and dt in s, Sd is in cm, Sv
 * and PSV in cm/s, Sa and PSA in cm/s^2.  Peak times are sample index x dt,
 * in seconds from the first sample (the oscillator starts at rest at sample
 * 0; a peak is taken at sample instants only, or at the instants of the
 * finer grid with sub-steps).
 *
 * Sub-steps.  The recursion is exact for a record linear between samples,
 * but it looks for peaks at sample instants only; below about ten sample
 * intervals the true peak mostly falls between two samples and the value at
 * the samples is low (by up to about 2 % at 200 samples per second, between
 * 0.01 and 0.05 s).
 * The ground-motion databases compute those periods on sub-steps: each
 * interval cut into k equal parts and the recursion run at dt / k on the
 * record interpolated there.  With substeps:
 *   VELA_SUBSTEPS_OFF (0)   k = 1 for every period: the samples as given.
 *   VELA_SUBSTEPS_AUTO (-1) per period, the smallest k with dt / k <= T / 10,
 *                           computed as  k = floor(10 * dt / T - 0.01) + 1
 *                           (in doubles, in that order; at least 1).  The
 *                           0.01 keeps T = 10 dt at k = 1 when decimal
 *                           values round: periods down to 10 dt / 1.01 keep
 *                           k = 1, and so does every T >= 10 dt.
 *   K >= 1                  k = K for every period.
 * A point with k = 1 is the point of sub-steps off, bit for bit, whatever
 * interp says.  A point with k > 1 holds exactly what
 *     vela(hh, VELA_TWO_PI / T, dt / k, ff, (nn - 1) * k + 1)
 * returns, where dt / k is one double division and ff is the record on the
 * fine grid, made by interp:
 *   VELA_INTERP_LINEAR (0)  the record linear between samples, the
 *       databases' convention and the recursion's own view of the record:
 *           ff[i * k]     = aa[i]                                (copied)
 *           ff[i * k + j] = aa[i] + (aa[i + 1] - aa[i]) * (j / k)
 *       for i = 0 .. nn-2 and j = 1 .. k-1, j / k one double division and
 *       each operation rounded by itself in that order; and the last sample
 *       ff[(nn - 1) * k] = aa[nn - 1].
 *   VELA_INTERP_SINC (1)    the record taken as band-limited: resampled by
 *       k through the FFT of the record padded with zeros to a fast even
 *       length (2^a 3^b 5^c, a >= 1) of at least 2 nn, so that the periodic
 *       extension of the transform puts at least nn zeros between the end
 *       of the record and its start; zeros are inserted above the old Nyquist frequency (its bin
 *       split evenly between +Nyquist and -Nyquist), the inverse FFT of
 *       length k times that, normalised and scaled by k (so divided by
 *       the padded length), gives the resampled record, and ff is its first
 *       (nn - 1) * k + 1 samples.  ff[i * k] equals aa[i] only up to the
 *       rounding of the transforms.  The FFT is KISS FFT's; its values are
 *       deterministic for a build but carry no bit-for-bit promise across
 *       builds or libraries.
 * The linear record on sub-steps is never stored: the oscillators make each
 * fine sample by the formula above as they reach it, so sub-steps cost the
 * memory of sub-steps off, and oscillators of different k share passes over
 * the record.  A sinc record is built once per distinct k > 1 of a call and
 * held for the call, (nn - 1) * k + 1 doubles (k <= 10 for every period of
 * at least dt); the sinc resampling also holds three arrays of k times the
 * padded length of complex doubles while it runs.  For a point with
 * k > 1 the indices i_sd, i_sv, i_sa count fine-grid samples (sample i of
 * the record is fine sample i * k) and the times are index * (dt / k).
 * nn <= 1 leaves nothing to interpolate: the record is used as it is and
 * its points are at rest whatever k is.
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
 * Memory is allocated once per call (work space for the threads, and the
 * sinc records of sub-steps; the sinc resampling allocates its arrays once
 * per distinct k), never per sample or per period.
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

/* Limits of a request, the same for every entry point (spectrum, RotD and
 * the measures), each refused with VELA_EINVAL and a message naming it.
 * Inside them every point is within 1e-9 relative of the exact solution of
 * the oscillator on the record linear between samples (see vela.h), except
 * where vela.h keeps the published closed form for the programs' periods.
 *   VELA_PERIOD_MIN <= T <= VELA_PERIOD_MAX (s): below, Sd = PGA / ww^2
 *       nears the end of the range of doubles for small records; far
 *       beyond, every oscillator only follows the ground (Sd = PGD).
 *   VELA_DT_MIN <= dt <= VELA_DT_MAX (s).
 *   VELA_SUBSTEPS_MAX: sub-steps a sample interval, auto or fixed (a
 *       period needing more under auto is shorter than dt / 100: its
 *       oscillator is rigid, PSA = PGA, and sub-steps off give it).
 *   VELA_STEP_TURN_MAX: radians an oscillator may turn in one step,
 *       ww dt / k (sub-steps off or fixed with T far below dt): beyond, the
 *       rounding of ww dt accumulates in the phase of an undamped one. */
#define VELA_PERIOD_MIN 1e-12
#define VELA_PERIOD_MAX 1e12
#define VELA_DT_MIN 1e-9
#define VELA_DT_MAX 1e6
#define VELA_SUBSTEPS_MAX 1000
#define VELA_STEP_TURN_MAX 1000.0

/* vela_request.substeps and vela_request.interp (see Sub-steps above). */
#define VELA_SUBSTEPS_OFF 0
#define VELA_SUBSTEPS_AUTO (-1)
#define VELA_INTERP_LINEAR 0
#define VELA_INTERP_SINC 1

/* One (damping, period) point of a spectrum. */
typedef struct vela_point {
    double sd;  /* peak |relative displacement| (vela_result.dd) */
    double sv;  /* peak |relative velocity| (vv) */
    double sa;  /* peak |absolute acceleration| (zz) */
    double psv; /* ww * sd (pv) */
    double psa; /* psv * ww */
    double t_sd, t_sv, t_sa; /* time of each peak, s: index * (dt / k); -1 when none */
    int32_t i_sd, i_sv, i_sa; /* index of each peak on the grid of dt / k (the
                                 sample index when k is 1); -1 when none */
    int32_t k;                /* sub-steps per sample interval this point ran
                                 on: 1 with sub-steps off */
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
    int32_t substeps;       /* VELA_SUBSTEPS_OFF, VELA_SUBSTEPS_AUTO or a fixed
                               k >= 1 (see Sub-steps above) */
    int32_t interp;         /* VELA_INTERP_LINEAR or VELA_INTERP_SINC: the
                               record between samples where k > 1 */
} vela_request;

/* vela_spectrum: the spectrum points of every damping and period.
 *   out   ndamp * nper points, damping-major: out[j * nper + i]
 *   msg   when not NULL, a message of at most msglen - 1 characters (lower
 *         case, no final period) on failure; "" on success
 * Returns VELA_OK, or a status above with out untouched.  Arguments are
 * checked in the order of vela_request (req and out first, the samples
 * last); the message names the first fault, with its index in a list.
 * Periods, dt and sub-steps outside the limits above are out of range;
 * substeps below -1 and interp other than 0 or 1 are out of range, and so
 * is a period whose k exceeds INT32_MAX or whose fine record,
 * (nn - 1) * k + 1 samples, would (VELA_EINVAL, naming the period, or
 * substeps when it is a fixed K).  aa may be NULL when nn is 0.  When the
 * system refuses a thread, its share runs on the caller's thread: the same
 * results. */
int32_t vela_spectrum(const vela_request* req, vela_point* out, char* msg, size_t msglen);

/* vela_substeps_bytes: the memory, in bytes, that the sub-steps of a call
 * with these settings hold for one record of nn samples (vela_rotd holds it
 * twice, once per component): the fine records, (nn - 1) k + 1 doubles for
 * each distinct k > 1, and with sinc the transforms of the largest k while
 * they run.  0 when no period needs sub-steps; -1 when the settings are
 * refused (the checks of vela_spectrum on dt, the periods and substeps).
 * For a caller that bounds its memory before it asks for the work. */
int64_t vela_substeps_bytes(int32_t substeps, int32_t interp, int32_t nn, double dt, const double* periods,
                            int32_t nper);

/* vela_ground_motion: PGA, PGV and PGD of aa[0] .. aa[nn-1] at interval dt.
 * Returns VELA_OK, VELA_EINVAL (out NULL, nn < 0, dt, aa NULL with nn > 0)
 * or VELA_ENONFINITE, with *out untouched on failure. */
int32_t vela_ground_motion(const double* aa, int32_t nn, double dt, vela_ground* out, char* msg, size_t msglen);

#ifdef __cplusplus
}
#endif

#endif
