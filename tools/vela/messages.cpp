#include "messages.h"

#include "cli/diag.h"

namespace vcmd {

void diag_text(const char* prog, std::string_view text) { vio::diag(prog, "%s", escaped(text).c_str()); }

}  // namespace vcmd
