// The pair pass compiled for generic (see pair_pass.h).
#define VELA_PASS_NS pass_generic
#include "measures/pair_pass.h"
