// The table of measures, their column names and the default options: the
// one place the command and Python take them from.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/check.h"
#include "vela/measures.h"

namespace {

using vengine::fail;

constexpr const char* t_def = "Husid time: when H reaches p %, H linear between samples by default";

// Rows in the order of the VELA_M_ enumeration; the Husid times are filled
// in by the loop of table() below their fixed rows.
struct table_data {
    vela_measure_info rows[VELA_MEASURE_COUNT];
    char names[19][8];
    char columns[19][10];
    table_data() {
        rows[VELA_M_PGA] = {"pga", "pga_cm_s2", "cm/s^2", "peak |a| over the samples", 0, VELA_MEASURE_SAMPLES};
        rows[VELA_M_PGV] = {"pgv", "pgv_cm_s", "cm/s",
                            "peak |v|, v integrated exactly for the linear record from rest, no baseline correction",
                            0, VELA_MEASURE_SAMPLES};
        rows[VELA_M_PGD] = {"pgd", "pgd_cm", "cm",
                            "peak |d|, d integrated exactly for the linear record from rest, no baseline correction",
                            0, VELA_MEASURE_SAMPLES};
        rows[VELA_M_IA] = {"ia", "ia_m_s", "m/s",
                           "Arias intensity pi / (2 g) integral a^2 dt, g = 9.80665 m/s^2; trapezoid by default, or "
                           "exact for the linear record",
                           0, VELA_MEASURE_SAMPLES};
        rows[VELA_M_D5_75] = {"d5_75", "d5_75_s", "s", "significant duration t75 - t5 of the Husid curve", 0,
                              VELA_MEASURE_SAMPLES};
        rows[VELA_M_D5_95] = {"d5_95", "d5_95_s", "s", "significant duration t95 - t5 of the Husid curve", 0,
                              VELA_MEASURE_SAMPLES};
        rows[VELA_M_D20_80] = {"d20_80", "d20_80_s", "s", "significant duration t80 - t20 of the Husid curve", 0,
                               VELA_MEASURE_SAMPLES};
        rows[VELA_M_CAV] = {"cav", "cav_cm_s", "cm/s",
                            "cumulative absolute velocity integral |a| dt; trapezoid by default, or exact for the "
                            "linear record (a step split at its zero crossing)",
                            0, VELA_MEASURE_SAMPLES};
        rows[VELA_M_CAV5] = {"cav5", "cav5_cm_s", "cm/s",
                             "integral of |a| where |a| >= 5 cm/s^2, exact for the linear record", 0,
                             VELA_MEASURE_SAMPLES};
        rows[VELA_M_CAVSTD] = {"cavstd", "cavstd_cm_s", "cm/s",
                               "standardised CAV (EPRI 1991): integral |a| dt over the 1-s windows [k, k+1) whose "
                               "peak |a| >= 0.025 g; the last partial window counts as one",
                               0, VELA_MEASURE_SAMPLES};
        rows[VELA_M_DB] = {"db", "db_s", "s",
                           "bracketed duration: first to last crossing of |a| = 0.05 g by the linear record", 0,
                           VELA_MEASURE_SAMPLES};
        rows[VELA_M_SI] = {"si", "si_cm", "cm",
                           "Housner spectrum intensity: integral of PSV(T, 5 %) over 0.1 .. 2.5 s, trapezoid on a "
                           "0.01-s grid",
                           0, VELA_MEASURE_SPECTRAL};
        rows[VELA_M_ASI] = {"asi", "asi_cm_s", "cm/s",
                            "acceleration spectrum intensity: integral of PSA(T, 5 %) over 0.1 .. 0.5 s, trapezoid "
                            "on a 0.01-s grid",
                            0, VELA_MEASURE_SPECTRAL};
        for (int j = 0; j < 19; ++j) {
            std::snprintf(names[j], sizeof names[j], "t%d", 5 * (j + 1));
            std::snprintf(columns[j], sizeof columns[j], "t%d_s", 5 * (j + 1));
            rows[VELA_M_T5 + j] = {names[j], columns[j], "s", t_def, 0, VELA_MEASURE_SAMPLES};
        }
    }
};

const table_data& table() {
    static const table_data t;
    return t;
}

}  // namespace

extern "C" const vela_measure_info* vela_measure_table(int32_t* count) {
    if (count != nullptr) *count = VELA_MEASURE_COUNT;
    return table().rows;
}

extern "C" int32_t vela_measure_column(int32_t m, int32_t combo, double p, char* buf, size_t len) {
    if (buf == nullptr) return fail(VELA_EINVAL, nullptr, 0, "buf is null");
    if (len > 0) buf[0] = '\0';
    if (m < 0 || m >= VELA_MEASURE_COUNT) return VELA_EINVAL;
    const char* col = table().rows[m].column;
    char prefix[40];
    switch (combo) {
    case -1: prefix[0] = '\0'; break;
    case VELA_PAIR_H1: std::snprintf(prefix, sizeof prefix, "h1_"); break;
    case VELA_PAIR_H2: std::snprintf(prefix, sizeof prefix, "h2_"); break;
    case VELA_PAIR_GM: std::snprintf(prefix, sizeof prefix, "gm_"); break;
    case VELA_PAIR_ROTD:
        if (!(p >= 0 && p <= 100)) return VELA_EINVAL;
        // The names vela rotd gives: two digits at least for a whole
        // percentile, else its shortest decimal.
        if (std::trunc(p) == p) {
            std::snprintf(prefix, sizeof prefix, "rotd%02d_", static_cast<int>(p));
        } else {
            char digits[32];
            for (int prec = 1; prec <= 17; ++prec) {
                std::snprintf(digits, sizeof digits, "%.*g", prec, p);
                if (std::strtod(digits, nullptr) == p) break;
            }
            std::snprintf(prefix, sizeof prefix, "rotd%s_", digits);
        }
        break;
    default: return VELA_EINVAL;
    }
    const int n = std::snprintf(buf, len, "%s%s", prefix, col);
    if (n < 0 || static_cast<size_t>(n) >= len) {
        if (len > 0) buf[0] = '\0';
        return VELA_EINVAL;
    }
    return VELA_OK;
}

extern "C" void vela_measures_defaults(vela_measures_options* o) {
    if (o == nullptr) return;
    *o = vela_measures_options{};
    o->rule = VELA_RULE_TRAPEZOID;
    o->husid_rule = VELA_HUSID_INTERP;
    o->cav5_threshold = 5.0;
    o->cavstd_threshold = 0.025;
    o->bracket_threshold = 0.05;
    o->bracket_unit = VELA_UNIT_G;
    o->bracket_rule = VELA_BRACKET_CROSSING;
    o->spectral = 1;
    o->si_damping = 0.05;
    o->si_step = 0.01;
    o->si_lo = 0.1;
    o->si_hi = 2.5;
    o->asi_lo = 0.1;
    o->asi_hi = 0.5;
    o->substeps = VELA_SUBSTEPS_AUTO;
    o->interp = VELA_INTERP_LINEAR;
    o->threads = 1;
    o->angle_step = 0.0;
    o->percentiles = nullptr;
    o->npct = 0;
}
