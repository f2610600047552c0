// One way for the programs to say what went wrong: "prog: what" on stderr.
#ifndef VELA_CLI_DIAG_H
#define VELA_CLI_DIAG_H

#include <string>
#include <string_view>

namespace vio {

// Writes "<prog>: <formatted message>\n" to standard error.
void diag(const char* prog, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// text with every control byte written as an escape (NUL as \0, the others
// as \xHH, newlines included), so that a message quoting a file or an
// argument shows all of it and stays one line.
std::string escaped(std::string_view text);

// diag of a message built as a string, NUL bytes and all, escaped.
void diag_text(const char* prog, std::string_view text);

}  // namespace vio

#endif
