#include "cli/diag.h"

#include <cstdarg>
#include <cstdio>

namespace vio {

void diag(const char* prog, const char* fmt, ...) {
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

}  // namespace vio
