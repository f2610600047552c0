#include "vela/periods.h"

#include <cstring>

extern "C" {

const double bper[VELA_NPER_LONG] = {
    0.02, 0.02, 0.05, 0.1,  0.2,  0.04, 0.04, 0.04,  //
    0.05, 0.05, 0.05, 0.06, 0.06, 0.07, 0.07, 0.07,  //
    0.08, 0.09, 0.09, 0.1,  0.1,  0.11, 0.12, 0.13,  //
    0.14, 0.15, 0.16, 0.17, 0.18, 0.19, 0.2,  0.22,  //
    0.24, 0.26, 0.28, 0.3,  0.32, 0.34, 0.36, 0.38,  //
    0.4,  0.42, 0.44, 0.46, 0.48, 0.5,  0.55, 0.6,   //
    0.65, 0.7,  0.75, 0.8,  0.85, 0.9,  0.95, 1.0,   //
    1.1,  1.2,  1.3,  1.4,  1.5,  1.6,  1.7,  1.8,   //
    1.9,  2.0,  2.2,  2.4,  2.6,  2.8,  3.0,  3.2,   //
    3.4,  3.6,  3.8,  4.0,  4.2,  4.4,  4.6,  4.8,   //
    5.0,  5.5,  6.0,  6.5,  7.0,  7.5,  8.0,  8.5,   //
    9.0,  9.5,  10.0, 11.0, 12.0, 13.0, 14.0, 15.0,
};

const double bperj[VELA_NPER_SHORT] = {0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0};

namespace {

const double nga_west2[VELA_NPER_NGA_WEST2] = {
    0.01,  0.02,  0.022, 0.025, 0.029, 0.03,  0.032, 0.035,  //
    0.036, 0.04,  0.042, 0.044, 0.045, 0.046, 0.048, 0.05,   //
    0.055, 0.06,  0.065, 0.067, 0.07,  0.075, 0.08,  0.085,  //
    0.09,  0.095, 0.1,   0.11,  0.12,  0.13,  0.133, 0.14,   //
    0.15,  0.16,  0.17,  0.18,  0.19,  0.2,   0.22,  0.24,   //
    0.25,  0.26,  0.28,  0.29,  0.3,   0.32,  0.34,  0.35,   //
    0.36,  0.38,  0.4,   0.42,  0.44,  0.45,  0.46,  0.48,   //
    0.5,   0.55,  0.6,   0.65,  0.667, 0.7,   0.75,  0.8,    //
    0.85,  0.9,   0.95,  1.0,   1.1,   1.2,   1.3,   1.4,    //
    1.5,   1.6,   1.7,   1.8,   1.9,   2.0,   2.2,   2.4,    //
    2.5,   2.6,   2.8,   3.0,   3.2,   3.4,   3.5,   3.6,    //
    3.8,   4.0,   4.2,   4.4,   4.6,   4.8,   5.0,   5.5,    //
    6.0,   6.5,   7.0,   7.5,   8.0,   8.5,   9.0,   9.5,    //
    10.0,  11.0,  12.0,  13.0,  14.0,  15.0,  20.0,
};

struct period_set {
    const char* name;
    const double* periods;
    int32_t nper;
};

// The one table behind both lookups, so that a name a caller can list is
// always a name it can ask for.
const period_set sets[] = {
    {"nga-west2", nga_west2, VELA_NPER_NGA_WEST2},
    {"long", bper, VELA_NPER_LONG},
    {"short", bperj, VELA_NPER_SHORT},
};

constexpr int32_t nsets = static_cast<int32_t>(sizeof sets / sizeof sets[0]);

}  // namespace

const double* vela_period_set(const char* name, int32_t* nper) {
    if (name != nullptr)
        for (const period_set& s : sets)
            if (std::strcmp(name, s.name) == 0) {
                if (nper != nullptr) *nper = s.nper;
                return s.periods;
            }
    if (nper != nullptr) *nper = 0;
    return nullptr;
}

const char* vela_period_set_name(int32_t i) { return i >= 0 && i < nsets ? sets[i].name : nullptr; }

const double* vela_periods(const char* opt, int32_t* nper) {
    if (opt != nullptr && std::strcmp(opt, "-j") == 0) {
        *nper = VELA_NPER_SHORT;
        return bperj;
    }
    *nper = VELA_NPER_LONG;
    return bper;
}

}  // extern "C"
