/*
 * fixcore: the oscillator of vela.h in 32-bit integer arithmetic on 16-bit
 * samples, as an instrument's firmware runs it.
 *
 * vela_c turns the eight transition coefficients of one period into integers
 * of 15 significant bits, each with a power-of-two scale, and arranges each
 * row of the recursion as a chain of right shifts with a rounding constant
 * per shift.  vela_x runs the recursion over the samples and returns the peak
 * displacement, its pseudo-velocity and the index of its sample.
 *
 * Scaling and overflow behaviour
 *   Samples are integers in -32767..32767 (one count = 1/Gal2Int_scale gal).
 *   A coefficient k with absolute shift s is stored as trunc(k 2^s + 0.5),
 *   the largest s at which |k| 2^s stays within 32767.  Along a row the terms
 *   are summed in the chain order (displacement: b12, b11, a12, a11), each
 *   stage adding one product and the rounding constant 2^(n-1) of its shift n
 *   and shifting the sum right by n, so that the running sum passes from the
 *   scale of one coefficient to that of the next; a stage's shift is its
 *   member's absolute shift less that of the next member.  The new
 *   displacement xn carries the scale 2^ai11_sft, the new velocity vn
 *   2^ai2x_sft; the state kept between steps is xo = xn / 2^(ai11_sft - 3)
 *   (three bits of fraction, the setting xo_fudge) and vo = vn / 2^ai2x_sft.
 *   Every product keeps its low 32 bits and every sum wraps modulo 2^32 with
 *   no test, as 32-bit registers would.  The code gets that result without
 *   any signed overflow: each stage is computed exactly in 64-bit integers
 *   (a product of two 32-bit values always fits), and each value that feeds
 *   a shift, a comparison or a result is cut to its low 32 bits, read as two's
 *   complement (through an unsigned conversion, which wraps by definition);
 *   since sums and products commute with that cut, the value is exactly the
 *   32-bit wrap-around one.  Shifts are arithmetic on the cut value (round
 *   toward minus infinity), so (v + 2^(n-1)) >> n rounds to nearest with
 *   halves toward plus infinity.
 *   Products of a sample and a coefficient stay below 2^30; products of a
 *   coefficient and the state wrap once the displacement exceeds about 2^13
 *   counts s^2 (vela_xo tells when a run wrapped).
 *
 * Float-to-integer conversions truncate toward zero; a value that is NaN or
 * outside the 32-bit range converts to -2^31, as the x86 conversion
 * instruction gives it, so that no conversion is undefined.
 *
 * Module state: the setting psv_fudge (initially 4) is lowered by vela_c and
 * never raised during a run; vela_x reads it.  The module is not
 * re-entrant.
 */
#ifndef VELA_FIXCORE_H
#define VELA_FIXCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The integer coefficient record of one period (34 fields, in this order).
 * A field named *_sft is a right-shift count, *_rnd the rounding constant
 * added before that shift. */
typedef struct vela_cf {
    int32_t comp_order; /* 1: velocity chain ends with a22, 2: with a21 */
    int32_t ai11, ai12, bi11, bi12, ai21, ai22, bi21, bi22;
    int32_t ai11_sft; /* scale exponent of the displacement */
    int32_t ai12_sft, bi11_sft, bi12_sft;
    int32_t ai21_sft, ai22_sft, bi21_sft, bi22_sft;
    int32_t ai2x_sft; /* scale exponent of the velocity */
    int32_t ai2x_rnd;
    int32_t ai11_xo_rnd;    /* of ai11_sft - xo_fudge */
    int32_t ai11_fudge_rnd; /* of ai11_sft - psv_fudge */
    int32_t ai11_rnd;
    int32_t ai12_rnd, bi11_rnd, bi12_rnd;
    int32_t ai21_rnd, ai22_rnd, bi21_rnd, bi22_rnd;
    int32_t period;       /* period in ms, rounded */
    int32_t ww;           /* circular frequency times 2^ww_sft */
    int32_t ww_sft;       /* W - psv_fudge, W = trunc(log2(32767) - log2(ww)) */
    int32_t ww_fudge_rnd; /* rounding constant of ww_sft + psv_fudge */
    int32_t dt;           /* sample interval in microseconds, rounded */
} vela_cf;

/* The integer result of one run. */
typedef struct vela_rslt {
    int32_t dd;  /* peak |xn|, scaled by 2^ai11_sft; 0 when no peak */
    int32_t psv; /* ww * ((dd + ai11_fudge_rnd) >> (ai11_sft - psv_fudge)),
                    scaled by 2^(ww_sft + psv_fudge); 0 when no peak */
    int32_t di;  /* sample index of the peak; -1 when none */
} vela_rslt;

/* vela_c: the coefficient record of one period.
 *   hh      damping ratio (0.05 for 5 %)
 *   ww      circular frequency, rad/s (2 pi / period)
 *   period  natural period, s (fills only the period field)
 *   dt      sample interval, s
 * The coefficients come from vela_coefs (vela.h).  Along each chain an
 * absolute shift larger than that of the member before it is lowered to that
 * shift before quantising, so that no stage shift is negative and every
 * stage carries its terms at the scale of the next.
 * Effects: lowers psv_fudge to the smallest of itself, W and ai11_sft.
 * Ends the process with status 5, after writing
 * "Programming error:  xo_fudge => ai11_sft" to standard error, when
 * ai11_sft < xo_fudge: for |a11| > 4095.875, or a11 NaN (hh >= 1, dt
 * infinite).  psv_fudge is then unchanged.
 * Nothing else is checked; see vela_c_checked. */
vela_cf vela_c(double hh, double ww, double period, double dt);

/* vela_c_try: vela_c_checked, except that where vela_c would end the
 * process it returns -1 instead, with *cf and psv_fudge unchanged.  Lets a
 * caller that computes several periods together print the results of the
 * earlier periods first, then end through vela_c_checked as before. */
int32_t vela_c_try(double hh, double ww, double period, double dt, vela_cf* cf);

/* vela_c_checked: vela_c, storing the record in *cf, and telling whether the
 * integer recursion can use it.  Returns 1 when usable; 0 when a transition
 * coefficient is exactly 0 (it has no scale), when one is larger than 32767
 * in magnitude (no shift brings it into 15 bits: periods below about 0.2 ms,
 * or a negative dt), or when a shift that vela_x or the conversion to
 * physical units applies (the nine *_sft fields, ai11_sft - xo_fudge,
 * ai11_sft - psv_fudge and ww_sft + psv_fudge) lies outside 0..31.  Same
 * effects and exit as vela_c. */
int32_t vela_c_checked(double hh, double ww, double period, double dt, vela_cf* cf);

/* vela_c_list: the records of a whole period list, built in list order as
 * vela_c_checked builds them one at a time (psv_fudge may fall from one
 * period to the next).
 *   hh      damping ratio
 *   per     periods, s (per[0] .. per[nper-1]); ww = VELA_TWO_PI / per[i]
 *   dt      sample interval, s
 *   cf      out: cf[i], the record of period i
 *   fudge   out: fudge[i], psv_fudge right after cf[i] was built (what
 *           vela_xo_at and the conversion of psv to cm/s need)
 *   usable  out: usable[i], what vela_c_checked returned for period i
 * Returns the number of periods built: nper, or the index of the first
 * period at which vela_c would end the process; nothing is stored for that
 * period or any after it, and the caller that must behave as vela_c then
 * calls fixcore_exit_xo_fudge.  Same effects on psv_fudge as the calls it
 * stands for. */
int32_t vela_c_list(double hh, const double* per, int32_t nper, double dt, vela_cf* cf, int32_t* fudge,
                    int32_t* usable);

/* fixcore_exit_xo_fudge: how vela_c ends the process: writes
 * "Programming error:  xo_fudge => ai11_sft" to standard error and exits
 * with status 5.  Does not return. */
void fixcore_exit_xo_fudge(void);

/* fixcore_to_physical: a run's peak in the units of the samples' gal scale,
 * as the fixed-point program prints it:
 *   *sd  = (dd + ai11_rnd) / 2^ai11_sft / Gal2Int_scale, cm
 *   *psv = (psv + ww_fudge_rnd) / 2^(ww_sft + psv_fudge) / Gal2Int_scale, cm/s
 * where the two sums are 32-bit sums (they wrap as the firmware's do), and
 * psv_fudge is the setting right after cf was built. */
void fixcore_to_physical(const vela_cf* cf, vela_rslt r, int32_t psv_fudge, double Gal2Int_scale, double* sd,
                         double* psv);

/* fixcore_to_sample16: the 16-bit sample of an input value:
 * ((value * gal_scale) * Gal2Int_scale) + 0.5, truncated toward zero, into
 * *sample; returns 1.  Values from -0.5 up thus round to nearest, halves up;
 * below that they come out one count nearer zero unless the sum is whole
 * (-3.7 gives -3, -3.5 gives -3).  Returns 0, storing nothing, when the sum
 * reaches 32767.5 in magnitude (inf included).  A NaN sum (infinity times a
 * zero scale) passes the test and gives 0. */
int32_t fixcore_to_sample16(double value, double gal_scale, double Gal2Int_scale, int16_t* sample);

/* vela_x: run the integer oscillator from rest through aa[0] .. aa[nn-1].
 *   cf  the record vela_c built for this period (psv_fudge as left by that
 *       call); by value, not changed
 *   aa  samples in -32767..32767; only read
 *   nn  number of samples; nn <= 1 takes no step and reads nothing
 * The peak is the earliest step of the largest |xn| (xn = -2^31 never is).
 * No error path: past the limits above the values wrap.  A shift count
 * outside 0..31, which only an unusable record holds, is taken modulo 32. */
vela_rslt vela_x(vela_cf cf, const int16_t* aa, int32_t nn);

/* vela_xo: vela_x, also telling in *wrapped (1 or 0) whether any value that
 * feeds a shift, a comparison or a result left the 32-bit range, that is,
 * whether the result differs from the same recursion in exact arithmetic. */
vela_rslt vela_xo(vela_cf cf, const int16_t* aa, int32_t nn, int32_t* wrapped);

/* vela_xo_at: vela_xo with the setting psv_fudge given (the value it had
 * right after the vela_c call that built cf) instead of read from the
 * module; the module is not read or changed.  vela_xo(cf, ...) is
 * vela_xo_at(cf, ..., fixcore_psv_fudge(), ...). */
vela_rslt vela_xo_at(vela_cf cf, const int16_t* aa, int32_t nn, int32_t psv_fudge, int32_t* wrapped);

/* The current value of the setting psv_fudge (the driver needs it to undo
 * the pseudo-velocity scale). */
int32_t fixcore_psv_fudge(void);

#ifdef __cplusplus
}
#endif

#endif
