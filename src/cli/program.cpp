#include "cli/program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/diag.h"

namespace vio {

bool parse_number_arg(const char* text, double* value) {
    char* end = nullptr;
    // strtod is what atof is defined by; its end pointer tells "no number".
    *value = std::strtod(text, &end);
    return end != text;
}

bool number_arg(const char* prog, const char* text, const char* what, double* value) {
    if (parse_number_arg(text, value)) return true;
    diag(prog, "%s '%s' is not a number", what, text);
    return false;
}

bool record_usable(const char* prog, const record& rec, int limit) {
    switch (rec.status) {
    case record_status::ok: return true;
    case record_status::no_number: diag(prog, "line %ld: no number in record", rec.line); break;
    case record_status::too_long:
        diag(prog, "line %ld: number does not end within the first %d characters", rec.line, limit);
        break;
    case record_status::not_a_number: diag(prog, "line %ld: sample is not a number", rec.line); break;
    }
    return false;
}

void report_read_error(const char* prog) { diag(prog, "error reading standard input: %s", std::strerror(errno)); }

bool finish_output(const char* prog, std::FILE* out) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return true;
    // A reader that has gone away (`| head -1` with SIGPIPE ignored) is no
    // news to the user, who closed it: the status tells, quietly, as the
    // default SIGPIPE death would be quiet.
    if (errno != EPIPE) diag(prog, "error writing standard output: %s", std::strerror(errno));
    return false;
}

}  // namespace vio
