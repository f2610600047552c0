#include "vela/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vio {

void diag(const char* prog, const char* fmt, ...) {
    std::fprintf(stderr, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

bool parse_number_arg(const char* text, double* value) {
    char* end = nullptr;
    // strtod is what atof is defined by; its end pointer tells "no number".
    *value = std::strtod(text, &end);
    return end != text;
}

}  // namespace vio
