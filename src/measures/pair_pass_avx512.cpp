// The pair pass compiled for avx512 (see pair_pass.h).
#define VELA_PASS_NS pass_avx512
#include "measures/pair_pass.h"
