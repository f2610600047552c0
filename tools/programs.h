// The two programs as functions, so that a test or a fuzzer can run a whole
// command line in its own process: main() of each executable is only
// `return prog_main(argc, argv, stdin, stdout);`.
//
// Each returns what main returns (specfloat: 0 or -1 .. -5; specfixed: 0 or
// 1 .. 8).  Diagnostics go to stderr.  The output stream is given a static
// buffer with setvbuf, so it must be fresh (no I/O done on it yet) and is
// left to the caller to close.  The sample arrays are static: the functions
// are not re-entrant.  specfixed also leaves fixcore's psv_fudge as lowered
// by its run, and ends the process with status 5 where vela_c does (see
// fixcore.h); a caller that runs it twice in one process must put psv_fudge
// back to 4 between runs to get what a fresh process gets.
#ifndef VELA_TOOLS_PROGRAMS_H
#define VELA_TOOLS_PROGRAMS_H

#include <cstdio>

int specfloat_main(int argc, char** argv, std::FILE* in, std::FILE* out);
int specfixed_main(int argc, char** argv, std::FILE* in, std::FILE* out);

#endif
