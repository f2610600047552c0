/*
 * process: the deterministic processing of one acceleration record before
 * its spectra -- trend removal, taper, zero pads, acausal Butterworth
 * filters, polynomial baseline -- and the lowest usable frequency that
 * follows from the high-pass corner.  Choosing corners, removing instrument
 * responses and judging quality are not done here.
 *
 * The steps, each optional, always run in this order on the record
 * aa[0] .. aa[nn-1] at interval dt (s), in doubles, every operation rounded
 * by itself in the order written below (no fused multiply-add):
 *
 *  1. Trend (opt.detrend).
 *     VELA_DETREND_MEAN    subtract the mean  m = (sum aa[i]) / nn.
 *     VELA_DETREND_LINEAR  subtract the least-squares line a + b (i - c),
 *                          c = (nn - 1) / 2, a = the mean,
 *                          b = sum (i - c) aa[i] / sum (i - c)^2;
 *                          reported as mean = a and slope = b / dt (units/s)
 *                          about the record's middle.
 *  2. Taper (opt.taper = f, a fraction of the record at EACH end,
 *     0 <= f <= 0.5).  m = floor(f nn) samples at each end are multiplied
 *     by the Hann half-window  w[i] = (1 - cos(pi i / m)) / 2,  i = 0 .. m-1,
 *     at the start, and by w[i] at sample nn - 1 - i at the end.  f = 0 (or
 *     m = 0) leaves the record as it is.
 *  3. Zero pads (only when a filter runs).  npad zeros before the first
 *     sample and npad after the last.  VELA_PAD_AUTO takes the rule of
 *     Converse & Brady and Boore (2005): a total pad duration of 1.5 n / fc,
 *     half at each end, for the high-pass of order n at corner fc (the
 *     low-pass's when there is no high-pass):
 *         npad = ceil(0.75 n / (fc dt))
 *     A value >= 0 of opt.pad_s gives the pad at each end in seconds
 *     instead, npad = ceil(pad_s / dt).  After filtering and the baseline,
 *     the pads are cut off again unless opt.keep_pads is set (the PEER
 *     records keep them), so the result has nn or nn + 2 npad samples.
 *  4. Butterworth filters, the high-pass first, then the low-pass; each of
 *     order n >= 1 (hp_order, lp_order) at corner fc (hp_hz, lp_hz; 0: that
 *     filter is off; 0 < fc < 1 / (2 dt)).  The digital filter is the
 *     bilinear transform of the analog Butterworth prototype with the corner
 *     prewarped, K = tan(pi fc dt), realised as second-order sections
 *     (a first-order one last for odd n; see vela_butterworth for the
 *     coefficients), run in transposed direct form II from zero state:
 *         y = b0 x + s1;  s1 = (b1 x + s2) - a1 y;  s2 = b2 x - a2 y
 *     One pass has |H(f)|^2 = 1 / (1 + (f / fc)^(2n)) for the low-pass and
 *     (f / fc)^(2n) / (1 + (f / fc)^(2n)) for the high-pass at the digital
 *     frequency f mapped by the prewarping (exactly 1 / sqrt(2) at fc).
 *     Acausal (opt.causal = 0, npass = 2): every section forward over the
 *     padded record, then every section again over it backwards, so the
 *     phase cancels and the overall magnitude is |H(f)|^2, 1 / 2 at fc:
 *     1 / (1 + (f / fc)^(2n)) for the low-pass.  Causal (opt.causal = 1,
 *     npass = 1): forward only, magnitude |H(f)|, with the phase of the
 *     filter (older database records used it).
 *     nroll is reported as the databases carry it: n / 2 (Boore's BAP
 *     convention, where the filter of each pass has order 2 nroll).
 *  5. Baseline (opt.baseline).  The record as it then is (pads included
 *     when they are kept) is integrated from rest to displacement as
 *     vela_ground_motion integrates it (engine.h), a polynomial
 *         d(t) = c2 t^2 + c3 t^3 + ... + c6 t^6,   t = i dt
 *     (order 6, no constant and no linear term) is fitted to it by least
 *     squares, and its second derivative d''(t) = sum k (k-1) ck t^(k-2) is
 *     subtracted from every acceleration sample (the PEER NGA practice).
 *     The fit is solved in the scaled time x = i h, h = 1 / (N - 1), by
 *     Householder QR of the N x 5 design matrix (columns x^2 .. x^6), never
 *     by normal equations, whose condition number here is the square of
 *     the QR's; its dot products are four running sums over the residues
 *     of i modulo 4, added as (s0 + s1) + (s2 + s3).
 *     Needs at least 5 samples; c2 .. c6 are reported in units / s^k.
 *  6. Usable periods.  luf_hz = opt.luf_factor x hp_hz (factor > 0,
 *     default 1.25); 0 without a high-pass.  Periods above 1 / luf_hz are
 *     unusable; vela_process_max_period gives the bound.
 *
 * Units follow the samples (cm/s^2 in, cm/s^2 out); corners in Hz, the
 * step and pads in seconds.
 *
 * Reentrant and thread-safe: no module state.  One allocation per call
 * (the padded work record).  Nothing ends the process; every failure is a
 * status of engine.h (VELA_EINVAL, VELA_ENONFINITE, VELA_ENOMEM) with a
 * message, and the output untouched.
 */
#ifndef VELA_PROCESS_H
#define VELA_PROCESS_H

#include <stddef.h>
#include <stdint.h>

#include "vela/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* vela_process_options.detrend */
#define VELA_DETREND_NONE 0
#define VELA_DETREND_MEAN 1
#define VELA_DETREND_LINEAR 2

/* vela_process_options.pad_s: the rule of step 3 */
#define VELA_PAD_AUTO (-1.0)

/* vela_butterworth kind */
#define VELA_HIGHPASS 0
#define VELA_LOWPASS 1

/* The order of the baseline polynomial, and its number of coefficients
   (t^2 .. t^6). */
#define VELA_BASELINE_ORDER 6
#define VELA_BASELINE_TERMS 5

typedef struct vela_process_options {
    int32_t detrend;   /* VELA_DETREND_NONE, _MEAN or _LINEAR */
    double taper;      /* Hann taper, fraction of the record at each end, 0 .. 0.5 */
    double pad_s;      /* VELA_PAD_AUTO or seconds of zeros at each end, >= 0 */
    int32_t keep_pads; /* 1: the result keeps the pads; 0: they are cut off */
    double hp_hz;      /* high-pass corner, Hz; 0: no high-pass */
    int32_t hp_order;  /* its order n, 1 .. 32 */
    double lp_hz;      /* low-pass corner, Hz; 0: no low-pass */
    int32_t lp_order;  /* its order n, 1 .. 32 */
    int32_t causal;    /* 1: forward only (npass 1); 0: forward and backward */
    int32_t baseline;  /* 1: subtract the order-6 polynomial baseline */
    double luf_factor; /* lowest usable frequency / high-pass corner, > 0 */
} vela_process_options;

/* What was done: every parameter, as applied. */
typedef struct vela_process_report {
    int32_t detrend;           /* as asked */
    double mean;               /* removed mean (trend: the line's value at mid-record) */
    double slope;              /* removed slope, units/s (0 unless linear) */
    double taper;              /* fraction asked */
    int32_t taper_samples;     /* m at each end */
    int32_t npad;              /* zeros at each end (0 without a filter) */
    int32_t keep_pads;         /* as asked */
    double hp_hz;              /* 0 when off */
    int32_t hp_order;          /* 0 when off */
    double lp_hz;              /* 0 when off */
    int32_t lp_order;          /* 0 when off */
    int32_t npass;             /* 2 acausal, 1 causal, 0 without a filter */
    double nroll;              /* order / 2 of the high-pass (the low-pass's without one); 0 without a filter */
    int32_t baseline;          /* 1 when the baseline was subtracted */
    double baseline_coefs[VELA_BASELINE_TERMS]; /* c2 .. c6, units / s^k; 0 when off */
    double luf_factor;         /* as asked */
    double luf_hz;             /* luf_factor * hp_hz; 0 without a high-pass */
    int32_t nout;              /* samples of the result: nn, or nn + 2 npad with pads kept */
} vela_process_report;

/* vela_process_defaults: every step off (no trend removal, no taper, no
 * filter, no baseline), and the parameters a step takes when it is turned
 * on: pads VELA_PAD_AUTO and cut off, order 4 for both filters, acausal,
 * luf_factor 1.25.  The one place these defaults live: the command and
 * Python take them from here. */
void vela_process_defaults(vela_process_options* opt);

/* vela_process_plan: checks opt for a record of nn samples at dt and fills
 * *rep with everything but the record-dependent values (mean, slope,
 * baseline_coefs are 0), nout in particular, so that the caller can size
 * the output.  Returns VELA_OK or VELA_EINVAL with a message naming the
 * option (the checks of vela_process, the samples aside). */
int32_t vela_process_plan(const vela_process_options* opt, int32_t nn, double dt, vela_process_report* rep,
                          char* msg, size_t msglen);

/* vela_process: the steps above on aa[0 .. nn-1] (only read) into out,
 * which holds rep->nout samples as vela_process_plan gives (out may be aa
 * when pads are not kept).  nn >= 1 (>= 5 with the baseline), dt finite
 * and > 0, corners 0 < fc < 1 / (2 dt), the high-pass corner below the
 * low-pass corner when both run, pad_s finite, the padded length within
 * INT32_MAX.  Returns VELA_OK, VELA_EINVAL (message naming the argument),
 * VELA_ENONFINITE (the index of the first NaN or infinite sample, or of
 * the first processed sample that overflowed, for samples near the largest
 * double) or VELA_ENOMEM; on failure out and *rep are untouched. */
int32_t vela_process(const vela_process_options* opt, const double* aa, int32_t nn, double dt, double* out,
                     vela_process_report* rep, char* msg, size_t msglen);

/* vela_process_max_period: the longest usable period, 1 / luf_hz, s; or
 * +infinity when luf_hz is 0 (no high-pass: no bound). */
double vela_process_max_period(const vela_process_report* rep);

/* vela_butterworth_sections: how many second-order sections an order-n
 * filter takes, (n + 1) / 2. */
int32_t vela_butterworth_sections(int32_t order);

/* vela_butterworth: the digital Butterworth filter of step 4, as sections
 * of six doubles in the row layout b0 b1 b2 a0 a1 a2 (a0 = 1), into sos,
 * which holds 6 * vela_butterworth_sections(order) doubles.  With
 * K = tan(pi fc dt) and, for k = 0 .. n/2 - 1, ak = 2 sin((2k + 1) pi / (2n))
 * (the conjugate pole pairs of the analog prototype, s^2 + ak s + 1), the
 * bilinear transform s -> (1 / K) (1 - z^-1) / (1 + z^-1) gives
 *     D  = 1 + ak K + K^2
 *     a1 = (2 K^2 - 2) / D,  a2 = (1 - ak K + K^2) / D
 *     low-pass:  b0 = K^2 / D,  b1 = 2 b0,  b2 = b0
 *     high-pass: b0 = 1 / D,    b1 = -2 b0, b2 = b0
 * and for odd n a last first-order section from s + 1:
 *     D = 1 + K, a1 = (K - 1) / D, a2 = 0, b2 = 0
 *     low-pass:  b0 = K / D, b1 = b0;  high-pass: b0 = 1 / D, b1 = -b0
 * kind VELA_HIGHPASS or VELA_LOWPASS; 1 <= order <= 32; 0 < fc < 1/(2 dt).
 * Returns VELA_OK or VELA_EINVAL with sos untouched. */
int32_t vela_butterworth(int32_t kind, int32_t order, double fc, double dt, double* sos, char* msg,
                         size_t msglen);

#ifdef __cplusplus
}
#endif

#endif
