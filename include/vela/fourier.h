/*
 * fourier: the Fourier amplitude spectrum (FAS) of a record and the
 * effective amplitude spectrum (EAS) of a pair of horizontals, smoothed by
 * the Konno-Ohmachi window the ground-motion databases use.
 *
 * Definitions (dt in s, frequencies in Hz; every double operation rounded
 * by itself, in the order written, no fused multiply-add):
 *
 *   Preparation of a record a[0] .. a[n-1], in this order, each optional:
 *     demean  a[i] = a[i] - m, m = (a[0] + a[1] + ... + a[n-1]) / n summed
 *             left to right (the mean the vela command's --demean takes);
 *     taper   a Hann (cosine) taper on a fraction p of the record, half at
 *             each end (a Tukey window; p = 1 is a full Hann window):
 *             h = floor(p * n / 2) samples at each end, and for
 *             i = 0 .. h-1, w = 0.5 * (1.0 - cos((VELA_PI * i) / h)),
 *             a[i] = a[i] * w and a[n-1-i] = a[n-1-i] * w.
 *     Neither is applied by default: the databases' FAS is of the record
 *     as processed, which is already zero at its ends.
 *
 *   Length: nfft = the smallest power of two >= n (VELA_NFFT_POW2, the
 *   default, what the published tables use) or nfft = n (VELA_NFFT_N).
 *   The record is padded with zeros to nfft points.
 *
 *   FAS at bin k = 0 .. nfft/2 (integer division: the one-sided spectrum):
 *       X[k]   = sum over i of a[i] exp(-2 pi j i k / nfft)   (the DFT)
 *       FAS[k] = dt * sqrt(re(X[k]) * re(X[k]) + im(X[k]) * im(X[k]))
 *   at f[k] = k * df, df = 1.0 / (nfft * dt).  X comes from KISS FFT
 *   (the FFT the sub-steps already use): for an even nfft its real-input
 *   transform (transform_real: a complex transform of nfft / 2 points and
 *   the split into the spectrum of the real record; X[0] and X[nfft/2]
 *   real), for an odd nfft its complex transform of nfft points.  The bits
 *   hold for that one FFT implementation, that size rule and that choice
 *   of transform: another FFT library, or another nfft, gives other
 *   roundings (and, for another nfft, other bins).
 *
 *   Pairs (components 1 and 2, orthogonal horizontals, the same dt), bin by
 *   bin and before any smoothing, with F1, F2 the FAS of each:
 *       EAS[k] = sqrt((F1[k] * F1[k] + F2[k] * F2[k]) / 2.0)
 *       GM[k]  = sqrt(F1[k] * F2[k])          (geometric mean)
 *       AM[k]  = (F1[k] + F2[k]) / 2.0        (arithmetic mean)
 *   EAS is the quadratic mean, the same for any rotation of the pair (up to
 *   rounding); GM and AM are not.  Each is then smoothed like a FAS.
 *
 *   Konno-Ohmachi smoothing of a spectrum S at the centre fc with
 *   bandwidth b and cut-off c:
 *       d = log10(f[k]) - log10(fc),  x = b * d   (x = b log10(f / fc)),
 *       W(k) = (sin x / x)^4, W = 1 at x = 0
 *       (the fourth power as ((s * s) * (s * s)), s = sin x / x),
 *       S_smooth(fc) = (sum of W(k) S[k]) / (sum of W(k))
 *   over the bins k >= 1 (f > 0) of the window |d| <= c / b, summed with k
 *   increasing; c = VELA_KO_NO_CUTOFF takes every bin k >= 1.  The
 *   logarithm of each bin is taken once per call, for all the windows it
 *   falls in; d is then one subtraction.  The window's bins are found by
 *   binary search on that very test, so a call costs the bins inside the
 *   windows, not nfft times the frequencies (except with no cut-off, which
 *   is that by definition).
 *   Defaults: b = VELA_KO_BANDWIDTH (188.5) and c = VELA_KO_CUTOFF (3), the
 *   convention of the NGA-West2 EAS models.
 *
 *   Empty cells.  A frequency gives NaN, with its flag set, when
 *     - fc > 0.5 / dt, above the Nyquist frequency of the record
 *       (VELA_FOURIER_ABOVE_NYQUIST; not an error: records of one batch
 *       differ in dt), or
 *     - fewer than min_bins bins lie in its window (VELA_FOURIER_FEW_BINS):
 *       a weighted mean of one or two bins is the raw spectrum, not a
 *       smoothing.  The window counted is the cut-off one, or with no
 *       cut-off the main lobe |x| < pi.  The default, VELA_KO_MIN_BINS, is
 *       3.  At fc, the window of c / b in log10 holds about
 *       2 ln(10) (c / b) fc nfft dt bins: 3 bins need
 *       fc >= 41 / (nfft dt) Hz with the defaults.
 *   Frequencies just below the Nyquist frequency are smoothed over the
 *   bins there are (the window is cut at bin nfft/2).
 *
 * Units follow the samples: with a in cm/s^2 and dt in s, FAS and EAS are
 * in cm/s.
 *
 * Reentrant and thread-safe: no module state.  Every failure is a status
 * of engine.h (VELA_OK, VELA_EINVAL, VELA_ENONFINITE, VELA_ENOMEM) with a
 * message (lower case, no final period, at most msglen - 1 characters when
 * msg is not NULL); nothing ends the process; on failure no output is
 * written.
 *
 * Exactness: vela_fourier gives the same doubles as vela_ko_smooth over
 * vela_fas (and the combinations above written out), which is what the
 * vela fourier command and velaspectra.fourier print and return.
 *
 * Cost and memory: one transform per component (the twiddles built once
 * per call) and, per frequency, the bins of its window; for a pair of
 * 16,396 samples at the 301 NGA-West2 EAS frequencies about 1.6 ms, 0.37
 * of the pair's RotD50 at 111 periods (bench/bench_fourier.cpp).  nfft
 * doubles and nfft / 2 complex doubles (nfft of each for an odd nfft) for
 * the transform, nfft / 2 + 1 doubles per spectrum that is smoothed and
 * as many for the bins' logarithms.  KISS FFT's cost for nfft = n grows
 * with the largest prime factor of n (a prime n costs n^2): the power of
 * two is both the convention and the fast choice.
 */
#ifndef VELA_FOURIER_H
#define VELA_FOURIER_H

#include <stddef.h>
#include <stdint.h>

#include "vela/engine.h" /* the statuses */

#ifdef __cplusplus
extern "C" {
#endif

/* pi rounded to double: the taper's angle is (VELA_PI * i) / h. */
#define VELA_PI 3.141592653589793238462643383279

/* vela_fourier_request.nfft_rule. */
#define VELA_NFFT_POW2 0 /* the smallest power of two >= n */
#define VELA_NFFT_N 1    /* n itself */

#define VELA_KO_BANDWIDTH 188.5
#define VELA_KO_CUTOFF 3.0
#define VELA_KO_NO_CUTOFF 0.0
#define VELA_KO_MIN_BINS 3

/* Flags of one frequency (vela_fourier_result.flags). */
#define VELA_FOURIER_ABOVE_NYQUIST 1
#define VELA_FOURIER_FEW_BINS 2

/* The quantities, in the order of their columns; vela_fourier_quantity_name
 * gives the name of each, the stem of the vela fourier command's columns
 * and of Python's to_frame(). */
#define VELA_FOURIER_FAS1 0 /* "fas_h1": FAS of component 1 ("fas" for a single record) */
#define VELA_FOURIER_FAS2 1 /* "fas_h2": FAS of component 2 */
#define VELA_FOURIER_EAS 2  /* "eas": the quadratic mean */
#define VELA_FOURIER_GM 3   /* "fas_gm": the geometric mean */
#define VELA_FOURIER_AM 4   /* "fas_am": the arithmetic mean */
#define VELA_FOURIER_NQUANTITIES 5

/* What to compute. */
typedef struct vela_fourier_request {
    const double* a1;     /* component 1 (or the one record), any unit; only read */
    int32_t n1;           /* its samples, >= 1 */
    const double* a2;     /* component 2, or NULL for a single record */
    int32_t n2;           /* >= 1 with a2 (0 without); when n1 != n2 the first
                             min(n1, n2) samples of each are used and the result says so */
    double dt;            /* sample interval, s: finite, > 0 */
    const double* freqs;  /* centre frequencies, Hz: finite, > 0, any order, repeats allowed */
    int32_t nfreq;        /* >= 1 */
    int32_t nfft_rule;    /* VELA_NFFT_POW2 or VELA_NFFT_N */
    int32_t demean;       /* nonzero: subtract the mean first */
    double taper;         /* the fraction p of the Hann taper, 0 (none) <= p <= 1 */
    double bandwidth;     /* b, finite, > 0 (VELA_KO_BANDWIDTH) */
    double cutoff;        /* c, finite, > 0 (VELA_KO_CUTOFF), or VELA_KO_NO_CUTOFF */
    int32_t min_bins;     /* >= 1 (VELA_KO_MIN_BINS) */
} vela_fourier_request;

/* Where it goes: the caller owns every array (nfreq each); a NULL one is not
 * computed.  values[q] is quantity q above; FAS2, EAS, GM and AM need a2. */
typedef struct vela_fourier_result {
    double* values[VELA_FOURIER_NQUANTITIES];
    int32_t* bins;   /* the bins in each window (the count min_bins is held to) */
    int32_t* flags;  /* VELA_FOURIER_ABOVE_NYQUIST | VELA_FOURIER_FEW_BINS, 0 for a value */
    int32_t nn;        /* written: the samples used (of each component) */
    int32_t truncated; /* written: 1 when n1 != n2, else 0 */
    int32_t nfft;      /* written */
    double df;         /* written: 1.0 / (nfft * dt), Hz */
    int32_t above_nyquist; /* written: how many frequencies are above 0.5 / dt */
    int32_t few_bins;      /* written: how many (of the others) had too few bins */
} vela_fourier_result;

/* vela_fourier: smoothed FAS, EAS and means at the frequencies of req.
 * Returns VELA_OK; VELA_EINVAL (a NULL array that is needed, a count or
 * rule out of range, dt, a frequency, taper, bandwidth, cutoff or
 * min_bins out of range, a quantity of a pair asked of a single record,
 * or nfft above INT32_MAX); VELA_ENONFINITE (a sample is NaN or infinite:
 * the message names the component and index; or finite samples so large
 * that a bin of a FAS or of a combination before smoothing overflows:
 * re re + im im does from |X| of about 1e154); VELA_ENOMEM.  The smoothed sums of finite bins can
 * still exceed the range of a double (bins above about 1e300): such a
 * value is +infinity, with no flag. */
int32_t vela_fourier(const vela_fourier_request* req, vela_fourier_result* out, char* msg, size_t msglen);

/* vela_fas: the unsmoothed one-sided FAS of one record, bins 0 .. nfft/2.
 *   a, n, dt, nfft_rule, demean, taper  as in the request (n >= 1)
 *   fas     cap doubles; written when cap >= nbins
 *   nbins   written: nfft / 2 + 1 (bin k is at k * df, df = 1.0 / (nfft * dt))
 * cap = 0 (fas may be NULL) asks for nbins only.  Returns as vela_fourier. */
int32_t vela_fas(const double* a, int32_t n, double dt, int32_t nfft_rule, int32_t demean, double taper,
                 double* fas, int32_t cap, int32_t* nbins, char* msg, size_t msglen);

/* vela_ko_smooth: Konno-Ohmachi smoothing of any spectrum on bins
 * k * df, k = 0 .. nbins-1 (bin 0, f = 0, never enters a window).
 *   amp         nbins values (finite or not: they are only summed)
 *   df          bin spacing, Hz, finite, > 0
 *   freqs, nfreq, b, c, min_bins  as in the request
 *   nyquist     frequencies above it give NaN and VELA_FOURIER_ABOVE_NYQUIST;
 *               0 for none (vela_fourier passes 0.5 / dt)
 *   out         nfreq smoothed values; bins, flags: nfreq each, or NULL
 * Returns VELA_OK or VELA_EINVAL. */
int32_t vela_ko_smooth(const double* amp, int32_t nbins, double df, const double* freqs, int32_t nfreq, double b,
                       double c, int32_t min_bins, double nyquist, double* out, int32_t* bins, int32_t* flags,
                       char* msg, size_t msglen);

/* vela_ko_weight: W at the bin frequency f for centre fc, with
 * x = b * (log10(f) - log10(fc)), as the smoothing weighs it (ignoring the
 * cut-off): 1 at x = 0.  For tests and plots of the window. */
double vela_ko_weight(double f, double fc, double b);

/* vela_fourier_nfft: nfft for n samples by the rule (0 when n < 1, the rule
 * is unknown, or nfft would exceed INT32_MAX). */
int32_t vela_fourier_nfft(int32_t n, int32_t nfft_rule);

/* vela_fourier_quantity_name: the column stem of quantity q ("fas_h1",
 * "fas_h2", "eas", "fas_gm", "fas_am"; "fas" for q = VELA_FOURIER_FAS1 when
 * single is nonzero), NULL for q out of range. */
const char* vela_fourier_quantity_name(int32_t q, int32_t single);

/* Named frequency lists:
 *   "nga-west2-eas"  the 301 frequencies of the NGA-West2 EAS models,
 *                    f_k = 10^(k / 100) Hz for k = -100 .. 200 (0.1 to
 *                    100 Hz, 100 a decade), each pow(10.0, k / 100.0) with
 *                    k / 100.0 one double division: 1, 10 and 100 Hz are
 *                    exact, the others as the C library's pow rounds them.
 * vela_frequency_set writes the list to out when cap >= its count and
 * stores the count in *n; returns VELA_OK, or VELA_EINVAL (and *n = 0) for
 * an unknown name.  Names are exact (case-sensitive). */
#define VELA_NFREQ_NGA_WEST2_EAS 301

int32_t vela_frequency_set(const char* name, double* out, int32_t cap, int32_t* n);

/* The name of list i, i = 0, 1, ..., NULL past the last (or i < 0). */
const char* vela_frequency_set_name(int32_t i);

#ifdef __cplusplus
}
#endif

#endif
