/*
 * measures: the intensity measures of a flatfile row beside the spectrum
 * (Arias intensity and the Husid curve, significant durations, CAV, CAV5,
 * standardised CAV, bracketed duration, Housner and acceleration spectrum
 * intensity), of one record and of a pair of horizontals (H1, H2, their
 * geometric mean and RotDnn over the rotation angles of vela_rotd), and the
 * response time histories the engine steps.
 *
 * Units.  The samples aa are in cm/s^2 (the working unit every record is
 * converted to before it gets here) and dt in s.  Every result is in the
 * unit its column names (vela_measure_table): cm/s^2, cm/s, cm, s, and m/s
 * for Arias intensity, which is
 *     Ia = (pi / (2 g)) * (I / 10000),   g = 9.80665 m/s^2 (VELA_G_M_S2),
 * with I the integral of a^2 dt in cm^2/s^3 (/ 10000: cm^2 to m^2), computed
 * as fl(fl(I / 10000) * fl(pi / (2 * 9.80665))).  A threshold given in g is
 * converted with g = 980.665 cm/s^2 (VELA_G_CM_S2): one product.
 *
 * The record between samples.  The ground motion is the record linear
 * between samples, as the oscillators of vela() see it.  Integration rule
 * (vela_measures_options.rule):
 *   VELA_RULE_TRAPEZOID (0, default, as the peers integrate): each step
 *       i -> i+1 adds dt (f_i + f_{i+1}) / 2 for the integrand f at the
 *       samples (f = a^2 for Arias, |a| for CAV);
 *   VELA_RULE_LINEAR (1): the exact integral of the linear record:
 *       a^2:  dt/3 (a_i^2 + a_i a_{i+1} + a_{i+1}^2) per step;
 *       |a|:  dt (|a_i| + |a_{i+1}|) / 2 unless a_i and a_{i+1} have
 *             strictly opposite signs; then the step split at its zero
 *             crossing:
 *             dt (a_i^2 + a_{i+1}^2) / (2 (|a_i| + |a_{i+1}|)).
 * The step sums are added in sample order, starting from 0, and the common
 * factor (dt / 2 or dt / 3) is applied once at the end, so every result is
 * the same double on every IEEE machine: every operation is rounded by
 * itself in the written order, with no fused multiply-add.
 *
 * Husid curve.  With J_0 = 0 and J_i = J_{i-1} + e_i the running sum of the
 * step terms (e_i = a_{i-1}^2 + a_i^2 for the trapezoid,
 * a_{i-1}^2 + a_{i-1} a_i + a_i^2 for linear), H_i = J_i / J_{nn-1}, one
 * division: H is non-decreasing, H_0 = 0 and H_{nn-1} = 1.  A record whose
 * J_{nn-1} is 0 (all samples 0, or nn < 2) has Ia = 0, H all 0, and every
 * Husid time and significant duration NaN (undefined).
 *
 * Husid times and significant durations.  For p in percent (0 .. 100),
 * q = p / 100 (one division), and the sample rule husid_rule:
 *   VELA_HUSID_INTERP (0, default): H linear between samples.  With i the
 *       first sample with H_i >= q: t(q) = 0 when i = 0, else
 *       t(q) = (i-1) dt + dt ((q - H_{i-1}) / (H_i - H_{i-1})).
 *       D(p1, p2) = t(q2) - t(q1).
 *   VELA_HUSID_INSIDE (1): D(p1, p2) = (l - f) dt, f and l the first and
 *       the last sample with q1 < H_i < q2 (0 when there is none);
 *       t(q) = f dt with f the first sample with H_f > q (the last sample
 *       when there is none).
 *   VELA_HUSID_NEAREST (2): t(q) = m dt, m the sample whose H is nearest q
 *       (|H_m - q| least, the earliest on a tie); D(p1, p2) = (m2 - m1) dt.
 * Sample times are index * dt (one product; (l - f) and (m2 - m1) are
 * integer differences).
 *
 * CAV, CAV5, standardised CAV.
 *   CAV = integral |a| dt by the rule above.
 *   CAV5 = integral of |a| where |a| >= cav5_threshold (5 cm/s^2 by
 *       default), always exact on the linear record whatever the rule: each
 *       step adds the integral of its linear |a| over the part of the step
 *       where it is at or above the threshold c: for the positive part
 *       (x0, x1) = (a_i, a_{i+1}) and the negative part (-a_i, -a_{i+1}),
 *       with hi, lo the larger and the smaller of x0, x1, the term is
 *       x0 + x1 when lo >= c, ((hi - c) / (hi - lo)) (hi + c) when
 *       hi >= c > lo, else 0; the positive term plus the negative one is
 *       summed over the steps and the sum times dt / 2 is CAV5.
 *   Standardised CAV (EPRI 1991) = the sum over 1-s windows [k, k+1) s of
 *       the integral of |a| dt over the window (by the rule), for the windows
 *       whose peak |a| >= cavstd_threshold g (0.025 g by default).  Sample i
 *       (time i dt) is in window floor(i dt + 1e-6 dt) (the 1e-6 dt keeps a
 *       sample meant to be on a whole second, such as 100 * 0.01, in the
 *       window that second starts, however i dt rounds); the step i -> i+1
 *       belongs, whole, to the window of sample i; a window's peak is over
 *       its samples.  The last window, [K, K+1) with the record ending
 *       inside it, counts like any other: its integral over the part the
 *       record covers, its peak over its samples (the record padded with
 *       zeros to the whole second).  Each window's step terms are summed
 *       from 0, the counted windows' sums added in window order, and the
 *       total times dt / 2 is the result.
 *
 * Bracketed duration.  Threshold c = bracket_threshold, in g (default
 * 0.05 g) or in cm/s^2 (bracket_unit).  With f the first and l the last
 * sample with |a| >= c:
 *   VELA_BRACKET_CROSSING (0, default): from the first to the last crossing
 *       of |a| = c by the linear record: the first is f dt when f = 0, else
 *       the time in step f-1 -> f where a reaches +-c (the sign of a_f),
 *       (f-1) dt + dt ((+-c - a_{f-1}) / (a_f - a_{f-1})); the last is
 *       l dt when l = nn-1, else the time in step l -> l+1 where a leaves
 *       +-c (the sign of a_l), l dt + dt ((+-c - a_l) / (a_{l+1} - a_l)).
 *   VELA_BRACKET_SAMPLES (1): (l - f) dt, first to last sample above.
 * No sample at or above c: 0.
 *
 * Spectrum intensities.  SI = integral of PSV(T, si_damping) dT over
 * [si_lo, si_hi] (Housner: 5 %, 0.1 .. 2.5 s), ASI = integral of PSA over
 * [asi_lo, asi_hi] (0.1 .. 0.5 s), each by the trapezoid on a grid of
 * n = ceil((hi - lo) / si_step - 1e-9) equal intervals (si_step 0.01 s by
 * default): T_k = lo + ((hi - lo) * k) / n for k < n, T_n = hi, and
 *     SI = (sum over k = 0 .. n-1 of (T_{k+1} - T_k) (f_k + f_{k+1})) / 2.
 * PSV and PSA are vela_spectrum's (engine.h) with the options' substeps and
 * interp (sub-steps auto by default): the bits of vela() at each T_k.  SI
 * in cm, ASI in cm/s.  They need the oscillators (VELA_MEASURE_SPECTRAL);
 * with spectral = 0 they are not computed and come back NaN.
 *
 * Pairs.  Components 1 and 2 are orthogonal horizontals at one dt; of
 * unequal lengths, the first min(n1, n2) samples of each are used (as
 * vela_rotd does).  For each measure of the table the pair gives:
 *   H1, H2   the measure of each component, as vela_measures gives it;
 *   GM       sqrt(H1 * H2);
 *   RotDp    the p-th percentile over the grid angles theta_k of vela_rotd
 *            (vela_rotd_directions: 180 angles at 1 degree by default) of
 *            the measure of the rotated record
 *                r_i(theta) = fl(fl(c a1_i) + fl(s a2_i)),
 *            with c, s the cosine and sine of vela_rotd_directions' one
 *            table and the percentile rule of rotd.h (linear between order
 *            statistics; RotD00 the least, RotD100 the greatest).  A
 *            measure NaN at any angle gives NaN percentiles.
 * The measures of the rotated record that are not quadratic (CAV, CAV5,
 * standardised CAV, bracketed duration, PGA) are computed directly from
 * r(theta) by the definitions above: the same bits as vela_measures of the
 * array r(theta).  PGV and PGD follow vela_rotd: the rotated velocity and
 * displacement of the components, fl(fl(c v1_i) + fl(s v2_i)), so RotDp of
 * PGA, PGV, PGD are vela_rotd's ground_pct to the bit.  SI and ASI take
 * vela_rotd's PSV(theta) = D(theta) ww and PSA(theta) = (D(theta) ww) ww.
 * Arias intensity and the Husid curve of the rotated record (and so its
 * Husid times and significant durations) come from the identity
 *     J(theta)_i = c^2 J11_i + s^2 J22_i + 2 c s J12_i,
 * with J11, J22 the running step sums of each component and J12 that of
 * the cross term (trapezoid: a1_{i-1} a2_{i-1} + a1_i a2_i; linear:
 * a1_{i-1} a2_{i-1} + (a1_{i-1} a2_i + a2_{i-1} a1_i) / 2 + a1_i a2_i),
 * evaluated as fl(fl(fl(cc J11) + fl(ss J22)) + fl(cs2 J12)) with cc = c c,
 * ss = s s, cs2 = (c + c) s: three running sums for all the angles instead
 * of one per angle.  It is exact in real arithmetic but not bit-equal to
 * the direct sum of r(theta)^2 (they differ by rounding, about 1e-15 of
 * I).  H(theta)_i = J(theta)_i / J(theta)_{nn-1} as above (an angle
 * whose J(theta)_{nn-1} is not above 0 has Ia 0 and NaN Husid times), and
 * every sample rule finds its samples (the first with H >= q, with H > q)
 * by bisection, which on this curve, non-decreasing up to rounding, finds
 * a sample within rounding of the direct definition's.
 *
 * Response time histories (vela_history): relative displacement u,
 * relative velocity v and absolute acceleration z = -(2 hh ww v + ww^2 u)
 * of one oscillator at every step, the very doubles vela() steps (its peaks
 * are the largest |u|, |v|, |z|), on the grid of the period's sub-steps,
 * and the ground velocity and displacement on that grid by the formulas of
 * vela_ground_motion (engine.h).
 *
 * Reentrant and thread-safe: no module state, nothing kept between calls.
 * Every failure is a status of engine.h (VELA_EINVAL, VELA_ENONFINITE,
 * VELA_ENOMEM) with a message (lower case, no final period, at most
 * msglen - 1 characters when msg is not NULL; "" on success); nothing ends
 * the process, and on failure no output is written.  Arguments are checked
 * in the order of the parameters, the samples last.
 */
#ifndef VELA_MEASURES_H
#define VELA_MEASURES_H

#include <stddef.h>
#include <stdint.h>

#include "vela/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Standard gravity, the one value every measure uses. */
#define VELA_G_M_S2 9.80665
#define VELA_G_CM_S2 980.665

/* vela_measures_options.rule */
#define VELA_RULE_TRAPEZOID 0
#define VELA_RULE_LINEAR 1
/* vela_measures_options.husid_rule */
#define VELA_HUSID_INTERP 0
#define VELA_HUSID_INSIDE 1
#define VELA_HUSID_NEAREST 2
/* vela_measures_options.bracket_rule */
#define VELA_BRACKET_CROSSING 0
#define VELA_BRACKET_SAMPLES 1
/* vela_measures_options.bracket_unit */
#define VELA_UNIT_CM_S2 0
#define VELA_UNIT_G 1

/* The measures, in table order: vela_measures writes out[VELA_M_...]. */
enum {
    VELA_M_PGA = 0,  /* pga_cm_s2 */
    VELA_M_PGV,      /* pgv_cm_s */
    VELA_M_PGD,      /* pgd_cm */
    VELA_M_IA,       /* ia_m_s */
    VELA_M_D5_75,    /* d5_75_s */
    VELA_M_D5_95,    /* d5_95_s */
    VELA_M_D20_80,   /* d20_80_s */
    VELA_M_CAV,      /* cav_cm_s */
    VELA_M_CAV5,     /* cav5_cm_s */
    VELA_M_CAVSTD,   /* cavstd_cm_s */
    VELA_M_DB,       /* db_s: bracketed duration */
    VELA_M_SI,       /* si_cm */
    VELA_M_ASI,      /* asi_cm_s */
    VELA_M_T5,       /* t5_s, then t10_s .. t95_s: Husid times every 5 % */
    VELA_M_T95 = VELA_M_T5 + 18,
    VELA_MEASURE_COUNT
};

/* vela_measure_info.kind */
#define VELA_MEASURE_SAMPLES 0  /* one pass over the samples */
#define VELA_MEASURE_SPECTRAL 1 /* runs oscillators (SI, ASI) */

/* One row of the table. */
typedef struct vela_measure_info {
    const char* name;       /* short name: "ia", "d5_75", "cav", ... */
    const char* column;     /* column name, unit included: "ia_m_s" */
    const char* unit;       /* "m/s", "s", "cm/s", "cm", "cm/s^2" */
    const char* definition; /* one line, the conventions named */
    int32_t needs_pair;     /* 1 when only a pair has it (no measure of the table today) */
    int32_t kind;           /* VELA_MEASURE_SAMPLES or VELA_MEASURE_SPECTRAL */
} vela_measure_info;

/* The combinations of a pair, in the order vela_measures_pair writes them. */
#define VELA_PAIR_H1 0
#define VELA_PAIR_H2 1
#define VELA_PAIR_GM 2
#define VELA_PAIR_ROTD 3 /* then one per percentile */

/* vela_measure_table: the table (static, constant; count written when not
 * NULL: VELA_MEASURE_COUNT). */
const vela_measure_info* vela_measure_table(int32_t* count);

/* vela_measure_column: the column name of measure m for a combination:
 *   combo  -1 for one record ("ia_m_s"), VELA_PAIR_H1 ("h1_ia_m_s"),
 *          VELA_PAIR_H2 ("h2_ia_m_s"), VELA_PAIR_GM ("gm_ia_m_s"),
 *          VELA_PAIR_ROTD ("rotd50_ia_m_s": percentile p named as vela rotd
 *          does, two digits at least, "rotd00", "rotd100", "rotd12.5")
 *   p      the percentile, with VELA_PAIR_ROTD only
 * Writes at most len - 1 characters and a NUL; returns VELA_OK, or
 * VELA_EINVAL (m or combo out of range, p outside 0 .. 100, buf NULL, or
 * len too short: then buf holds "" when len > 0). */
int32_t vela_measure_column(int32_t m, int32_t combo, double p, char* buf, size_t len);

/* Options.  vela_measures_defaults fills the defaults below; a caller sets
 * what it wants changed after. */
typedef struct vela_measures_options {
    int32_t rule;             /* VELA_RULE_TRAPEZOID (default) or VELA_RULE_LINEAR */
    int32_t husid_rule;       /* VELA_HUSID_INTERP (default), _INSIDE or _NEAREST */
    double cav5_threshold;    /* cm/s^2, >= 0: 5 */
    double cavstd_threshold;  /* g, >= 0: 0.025 */
    double bracket_threshold; /* > 0, in bracket_unit: 0.05 */
    int32_t bracket_unit;     /* VELA_UNIT_G (default) or VELA_UNIT_CM_S2 */
    int32_t bracket_rule;     /* VELA_BRACKET_CROSSING (default) or _SAMPLES */
    int32_t spectral;         /* nonzero (default 1): SI and ASI; 0: NaN, no oscillators */
    double si_damping;        /* 0 <= h < 1: 0.05 */
    double si_step;           /* s, > 0: 0.01 */
    double si_lo, si_hi;      /* s, 0 < lo < hi: 0.1, 2.5 */
    double asi_lo, asi_hi;    /* s, 0 < lo < hi: 0.1, 0.5 */
    int32_t substeps;         /* of the SI/ASI oscillators, engine.h: VELA_SUBSTEPS_AUTO */
    int32_t interp;           /* VELA_INTERP_LINEAR (default) or VELA_INTERP_SINC */
    int32_t threads;          /* of the oscillators, engine.h, >= 0: 1 */
    double angle_step;        /* pairs: the rotd grid, degrees; 0 (default) means 1 */
    const double* percentiles; /* pairs: RotDp wanted, 0 .. 100; NULL: 0, 50, 100 */
    int32_t npct;             /* their number, >= 0 (ignored when percentiles is NULL) */
} vela_measures_options;

void vela_measures_defaults(vela_measures_options* opt);

/* vela_measures: every measure of the table of one record in one call.
 *   aa, nn, dt  samples (cm/s^2), their number (>= 0), interval (s, > 0)
 *   opt         options; NULL means the defaults
 *   out         VELA_MEASURE_COUNT doubles, written in table order
 * Returns VELA_OK, VELA_EINVAL (the message names the argument or option),
 * VELA_ENONFINITE (the sample's index) or VELA_ENOMEM.  nn of 0 or 1 gives
 * zeros (NaN for the Husid times and durations). */
int32_t vela_measures(const double* aa, int32_t nn, double dt, const vela_measures_options* opt, double* out,
                      char* msg, size_t msglen);

/* vela_measures_pair: every measure of the table of a pair.
 *   a1, n1, a2, n2, dt  the components (cm/s^2) and their interval
 *   opt    options; NULL means the defaults
 *   out    VELA_MEASURE_COUNT * (3 + npct) doubles (npct 3 with the default
 *          percentiles): out[m * (3 + npct) + c], c = VELA_PAIR_H1,
 *          VELA_PAIR_H2, VELA_PAIR_GM, then VELA_PAIR_ROTD + k for the k-th
 *          percentile
 *   nn     when not NULL, written: the samples used of each, min(n1, n2)
 * Returns as vela_measures (the message names the component of a bad
 * sample). */
int32_t vela_measures_pair(const double* a1, int32_t n1, const double* a2, int32_t n2, double dt,
                           const vela_measures_options* opt, double* out, int32_t* nn, char* msg, size_t msglen);

/* vela_husid: Arias intensity and the Husid curve.
 *   rule  VELA_RULE_TRAPEZOID or VELA_RULE_LINEAR
 *   hh    NULL, or nn doubles written: H_0 .. H_{nn-1} (all 0 when I = 0)
 *   ia    written: Ia, m/s
 * Returns VELA_OK, VELA_EINVAL or VELA_ENONFINITE. */
int32_t vela_husid(const double* aa, int32_t nn, double dt, int32_t rule, double* hh, double* ia, char* msg,
                   size_t msglen);

/* vela_husid_times: t(p_k) of each percentage, s, by rule and husid_rule
 * (np >= 1, each 0 <= p <= 100).  NaN when I = 0. */
int32_t vela_husid_times(const double* aa, int32_t nn, double dt, int32_t rule, int32_t husid_rule,
                         const double* pcts, int32_t np, double* times, char* msg, size_t msglen);

/* vela_significant_duration: D(p1, p2), s, 0 <= p1 < p2 <= 100 (any pair:
 * 5-75, 5-95, 20-80 are in the table).  NaN when I = 0. */
int32_t vela_significant_duration(const double* aa, int32_t nn, double dt, int32_t rule, int32_t husid_rule,
                                  double p1, double p2, double* d, char* msg, size_t msglen);

/* vela_cav: CAV by the rule, cm/s. */
int32_t vela_cav(const double* aa, int32_t nn, double dt, int32_t rule, double* cav, char* msg, size_t msglen);

/* vela_cav_above: integral of |a| where |a| >= threshold (cm/s^2, >= 0),
 * exact on the linear record (CAV5 with threshold 5), cm/s. */
int32_t vela_cav_above(const double* aa, int32_t nn, double dt, double threshold, double* cav, char* msg,
                       size_t msglen);

/* vela_cav_std: standardised CAV, windows counted at peak |a| >= threshold_g
 * (g, >= 0; 0.025 for EPRI 1991), their integrals by the rule, cm/s. */
int32_t vela_cav_std(const double* aa, int32_t nn, double dt, int32_t rule, double threshold_g, double* cav,
                     char* msg, size_t msglen);

/* vela_bracketed_duration: threshold in cm/s^2 (> 0), bracket_rule, s. */
int32_t vela_bracketed_duration(const double* aa, int32_t nn, double dt, double threshold, int32_t bracket_rule,
                                double* d, char* msg, size_t msglen);

/* vela_spectrum_intensity: SI (cm) and ASI (cm/s) by the options' si_*,
 * asi_*, substeps, interp and threads (NULL: the defaults); either output
 * may be NULL. */
int32_t vela_spectrum_intensity(const double* aa, int32_t nn, double dt, const vela_measures_options* opt,
                                double* si, double* asi, char* msg, size_t msglen);

/* One oscillator's response time history. */
typedef struct vela_history_request {
    const double* aa; /* samples; only read */
    int32_t nn;       /* >= 0 */
    double dt;        /* s, finite, > 0 */
    double period;    /* s, finite, > 0, 2 pi / period finite */
    double damping;   /* 0 <= h < 1 */
    int32_t substeps; /* engine.h: VELA_SUBSTEPS_OFF, _AUTO or k >= 1 */
    int32_t interp;   /* VELA_INTERP_LINEAR or VELA_INTERP_SINC */
} vela_history_request;

/* vela_history_length: the grid of the history: *k the sub-steps of the
 * period (the rule of engine.h), *len = (nn - 1) k + 1 samples (nn when
 * nn <= 1), at interval dt / k (one division; dt when k = 1).  Checks the
 * request as vela_history does, samples aside. */
int32_t vela_history_length(const vela_history_request* req, int32_t* len, int32_t* k, char* msg, size_t msglen);

/* vela_history: the series on that grid, each len doubles (cap >= len),
 * any of them NULL when not wanted:
 *   u   relative displacement (vela_response on the grid: u[0] = 0)
 *   v   relative velocity (v[0] = 0)
 *   z   absolute acceleration of the mass, -(((hh + hh) ww) v + (ww ww) u)
 *       as vela() forms it (z[0] = 0)
 *   gv  ground velocity, gd ground displacement (vela_ground_motion's
 *       formulas on the grid, from rest)
 *   ga  the ground acceleration on the grid (the samples when k = 1)
 *   len, k  written as vela_history_length
 * The largest |u|, |v|, |z| over i >= 1 and their earliest index are
 * vela()'s peaks on that grid, bit for bit (vela_spectrum's point with
 * sub-steps). */
int32_t vela_history(const vela_history_request* req, int32_t cap, double* u, double* v, double* z, double* gv,
                     double* gd, double* ga, int32_t* len, int32_t* k, char* msg, size_t msglen);

#ifdef __cplusplus
}
#endif

#endif
