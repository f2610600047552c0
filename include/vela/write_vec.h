/*
 * write_vec: print one named column of values to standard output in
 * bracket notation, as Octave and MATLAB read it:
 *
 *   (empty line)
 *   name = [v0
 *   v1
 *   ...
 *   vlast];
 *   (empty line)
 *
 * Every value is printed with "%.10lf" (fixed point, ten decimals).  A single
 * value prints as "name = [v0];" between the same empty lines; nn <= 0
 * prints nothing.  Write errors are left on stdout's error indicator for the
 * caller to check.  write_vec_to does the same on any stream.
 */
#ifndef VELA_WRITE_VEC_H
#define VELA_WRITE_VEC_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void write_vec(const char* name, const double* vector, int32_t nn);
void write_vec_to(FILE* out, const char* name, const double* vector, int32_t nn);

#ifdef __cplusplus
}
#endif

#endif
