// Faults that fuzzing found in the libraries, each kept as the input that
// showed it.  (Faults in the programs are rows of specfloat_cases.cpp and
// specfixed_cases.cpp.)
#include <gtest/gtest.h>

#include <cmath>

#include "core/fixcore_internal.h"
#include "vela/fixcore.h"

namespace {

// vela_c_checked(0, 40000, 2 pi / 40000, (pi / 2) / 40000): undamped, a
// period of 0.157 ms and a sample interval of a quarter period, so that
// a21 = -ww sin(ww dt) = -40000.  Its shift clamps at 0 and it was stored
// as -39999, 17 bits, in a record called usable; a coefficient past 2^31
// (reachable with a negative dt) even became -2^31.  fuzz_fixcore found it
// with ww 44841.9, hh 6e-183 and dt -0.104.
TEST(Findings, CoefficientWiderThan15BitsMakesTheRecordUnusable) {
    struct row {
        double hh, ww, dt;
    };
    const double pi = 3.141592653589793;
    const row rows[] = {
        {0.0, 40000.0, (pi / 2) / 40000.0},
        {6.1435278380774547e-183, 44841.898327876072, -0.10448835784313724},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.ww);
        fixcore_reset_for_tests();
        vela_cf c;
        EXPECT_EQ(vela_c_checked(r.hh, r.ww, 2 * pi / r.ww, r.dt, &c), 0);
        const int32_t q[] = {c.ai11, c.ai12, c.bi11, c.bi12, c.ai21, c.ai22, c.bi21, c.bi22};
        bool wide = false;
        for (int32_t v : q) wide = wide || v < -32767 || v > 32767;
        EXPECT_TRUE(wide);
    }
    // Just below the edge, the same construction stays usable: 32000 rad/s
    // gives a21 = -32000.
    fixcore_reset_for_tests();
    vela_cf c;
    EXPECT_EQ(vela_c_checked(0.0, 32000.0, 2 * pi / 32000.0, (pi / 2) / 32000.0, &c), 1);
    EXPECT_EQ(c.ai21, -31999);  // -32000 + 0.5, truncated toward zero
}

}  // namespace
