#include "vela/write_vec.h"

#include <cstdio>

extern "C" void write_vec_to(FILE* out, const char* name, const double* vector, int32_t nn) {
    if (nn <= 0) return;
    if (nn == 1) {
        std::fprintf(out, "\n%s = [%.10lf];\n\n", name, vector[0]);
        return;
    }
    std::fprintf(out, "\n%s = [%.10lf\n", name, vector[0]);
    for (int32_t i = 1; i < nn - 1; ++i) std::fprintf(out, "%.10lf\n", vector[i]);
    std::fprintf(out, "%.10lf];\n\n", vector[nn - 1]);
}

extern "C" void write_vec(const char* name, const double* vector, int32_t nn) {
    write_vec_to(stdout, name, vector, nn);
}
