#include "vela/write_vec.h"

#include <cstdio>

extern "C" void write_vec(const char* name, const double* vector, int32_t nn) {
    if (nn <= 0) return;
    if (nn == 1) {
        std::printf("\n%s = [%.10lf];\n\n", name, vector[0]);
        return;
    }
    std::printf("\n%s = [%.10lf\n", name, vector[0]);
    for (int32_t i = 1; i < nn - 1; ++i) std::printf("%.10lf\n", vector[i]);
    std::printf("%.10lf];\n\n", vector[nn - 1]);
}
