// One way for the programs to say what went wrong: "prog: what" on stderr.
#ifndef VELA_DIAG_H
#define VELA_DIAG_H

namespace vio {

// Writes "<prog>: <formatted message>\n" to standard error.
void diag(const char* prog, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Parses a numeric command-line argument as atof does (leading white space,
// then the longest number; the rest ignored).  Returns false when the text
// does not begin with a number.
bool parse_number_arg(const char* text, double* value);

}  // namespace vio

#endif
