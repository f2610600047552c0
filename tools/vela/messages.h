// What the command says on stderr about names and text it was given: every
// byte shown, on one line.
#ifndef VELA_TOOLS_VELA_MESSAGES_H
#define VELA_TOOLS_VELA_MESSAGES_H

#include <string>
#include <string_view>

#include "flatfile/flatfile.h"

namespace vcmd {

// text with every control byte written as an escape: the library's rule,
// which its loading messages follow too.
using vflat::escaped;

// "vela: <text>" on stderr, text escaped, NUL bytes and all.
void diag_text(const char* prog, std::string_view text);

}  // namespace vcmd

#endif
