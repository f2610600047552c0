/*
 * The natural periods, in seconds, at which both programs compute spectra.
 *
 * bper, the long list (96 entries), is the default.  It is not sorted and
 * holds repeats (indices 0-4 are 0.02, 0.02, 0.05, 0.1, 0.2; from index 5
 * the list climbs again from 0.04 to 15): every entry counts and gets its own
 * run and its own place in the output.  bperj, the short list (11 entries,
 * 0.1 to 3 s, increasing), is chosen by a last argument of exactly "-j".
 */
#ifndef VELA_PERIODS_H
#define VELA_PERIODS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 2 pi rounded to double (6.283185307179586): every circular frequency is
 * ww = VELA_TWO_PI / period, one division. */
#define VELA_TWO_PI 6.283185307179586476925286766559

#define VELA_NPER_LONG 96
#define VELA_NPER_SHORT 11

extern const double bper[VELA_NPER_LONG];
extern const double bperj[VELA_NPER_SHORT];

/* The list a driver uses: bperj when opt is exactly "-j" (whole string,
 * case-sensitive), bper for any other opt or for NULL.  Stores the count in
 * *nper. */
const double* vela_periods(const char* opt, int32_t* nper);

/* Named period lists, for callers that choose a list by name:
 *   "nga-west2"  the 111 periods of the NGA-West2 ground-motion models,
 *                0.01 to 20 s, increasing
 *   "long"       bper (96, as above: unsorted, with repeats)
 *   "short"      bperj (11)
 * vela_period_set returns the list and stores its count in *nper (when nper
 * is not NULL), or returns NULL and stores 0 for any other name or NULL.
 * Names are exact (case-sensitive).  The lists are constant and shared. */
#define VELA_NPER_NGA_WEST2 111

const double* vela_period_set(const char* name, int32_t* nper);

/* The name of list i, for i = 0, 1, ... in the order above, and NULL past
 * the last one (or for i < 0): a caller lists or validates names from this
 * one table. */
const char* vela_period_set_name(int32_t i);

#ifdef __cplusplus
}
#endif

#endif
