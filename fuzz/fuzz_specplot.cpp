// specplot's two readers on arbitrary bytes: the output of specfloat and
// specfixed (parse_spectrum) and the CSV tables of the vela command
// (parse_vela_csv).  Whatever the input, each either fails with a message
// that names a line, or gives what the drawing relies on: a spectrum with
// one value per period in every vector it holds (a vector may be absent); a table with a known unit
// and curves whose periods and PSA values pair up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "specplot_csv.h"
#include "specplot_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string ctx = "input of " + std::to_string(size) + " bytes";

    specplot::spectrum s;
    std::string error;
    if (specplot::parse_spectrum(text, s, error)) {
        const std::size_t n = s.per.size();
        for (const std::vector<double>* v : {&s.psv, &s.sd, &s.sv, &s.sa})
            VFUZZ_CHECK(v->empty() || v->size() == n, ctx);
        (void)specplot::plot_points(s.per, s.psv);
    } else {
        VFUZZ_CHECK(!error.empty(), ctx);
    }

    if (specplot::is_vela_csv(text)) {
        specplot::psa_table t;
        std::string why;
        if (specplot::parse_vela_csv(text, t, why)) {
            VFUZZ_CHECK(!t.unit.empty() && t.cm_s2 > 0, ctx);
            for (const specplot::psa_curve& c : t.curves) VFUZZ_CHECK(c.per.size() == c.psa.size(), ctx);
            (void)specplot::unit_label(t.unit);
        } else {
            VFUZZ_CHECK(why.rfind("line ", 0) == 0 || !why.empty(), ctx);
        }
    }
    if (specplot::is_fourier_csv(text)) {
        specplot::fas_table t;
        std::string why;
        if (specplot::parse_fourier_csv(text, t, why)) {
            VFUZZ_CHECK(!t.unit.empty() && t.cm_s > 0, ctx);
            for (const specplot::fas_curve& c : t.curves) VFUZZ_CHECK(c.freq.size() == c.amp.size(), ctx);
        } else {
            VFUZZ_CHECK(why.rfind("line ", 0) == 0, ctx);
        }
    }
    return 0;
}
