// The pair pass compiled for avx2 (see pair_pass.h).
#define VELA_PASS_NS pass_avx2
#include "measures/pair_pass.h"
