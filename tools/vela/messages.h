// What the command says on stderr about names and text it was given: every
// byte shown, on one line.
#ifndef VELA_TOOLS_VELA_MESSAGES_H
#define VELA_TOOLS_VELA_MESSAGES_H

#include <string>
#include <string_view>

namespace vcmd {

// text with every control byte written as an escape (NUL as \0, the others
// as \xHH, newlines included), so that a message quoting a file or an
// argument shows all of it and stays one line.
std::string escaped(std::string_view text);

// "vela: <text>" on stderr, text escaped, NUL bytes and all.
void diag_text(const char* prog, std::string_view text);

}  // namespace vcmd

#endif
