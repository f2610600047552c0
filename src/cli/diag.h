// One way for the programs to say what went wrong: "prog: what" on stderr.
#ifndef VELA_CLI_DIAG_H
#define VELA_CLI_DIAG_H

namespace vio {

// Writes "<prog>: <formatted message>\n" to standard error.
void diag(const char* prog, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vio

#endif
