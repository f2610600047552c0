// The intensity measures (measures.h) over arbitrary options and samples.
//
// Input: 16 option bytes, then the samples of two components, interleaved
// 16-bit little-endian values times a scale the options give (so that they
// reach thresholds, overflow and underflow).  The option bytes pick the
// rules (in range or not), the thresholds (raw bytes mapped onto 0 .. 200,
// or NaN and negatives), dt, the angle step and the percentiles.  SI and
// ASI are off: they are the spectrum engine's, fuzzed through the programs.
//
// Checks, when the library accepts the call:
//   - the pair's H1 and H2 are vela_measures of each component, bit for
//     bit, and RotD00 <= RotD50 <= RotD100 wherever they are not NaN;
//   - every pass kernel of the pair gives the same bits;
//   - a refused call says why (a non-empty message) and writes nothing.
// UBSan and ASan watch every call.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "measures/internal.h"
#include "vela/measures.h"

namespace {

double pick(uint8_t b, double lo, double hi) { return lo + (hi - lo) * (b / 255.0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    const uint8_t* o = data;
    vela_measures_options opt;
    vela_measures_defaults(&opt);
    opt.spectral = 0;
    opt.rule = o[0] % 3;  // 2 is out of range
    opt.husid_rule = o[1] % 4;
    opt.cav5_threshold = o[2] == 255 ? NAN : pick(o[2], -1.0, 200.0);
    opt.cavstd_threshold = pick(o[3], 0.0, 0.2);
    opt.bracket_threshold = pick(o[4], 0.0, 0.3);
    opt.bracket_unit = o[5] % 3;
    opt.bracket_rule = o[6] % 3;
    const double dt = o[7] == 0 ? 0.0 : pick(o[7], 0.001, 0.05);
    const double steps[] = {0.0, 1.0, 3.0, 10.0, 45.0, 7.0};
    opt.angle_step = steps[o[8] % 6];
    const double pcts[3] = {pick(o[9], 0.0, 100.0), pick(o[10], 0.0, 100.0), 50.0};
    opt.percentiles = pcts;
    opt.npct = 3;
    const double scale = std::ldexp(1.0, static_cast<int>(o[11] % 64) - 16) * (o[12] & 1 ? -1.0 : 1.0);
    const std::size_t n = (size - 16) / 4;
    std::vector<double> a1(n), a2(n);
    for (std::size_t i = 0; i < n; ++i) {
        int16_t x, y;
        std::memcpy(&x, data + 16 + 4 * i, 2);
        std::memcpy(&y, data + 16 + 4 * i + 2, 2);
        a1[i] = x * scale;
        a2[i] = (o[13] & 1) ? y * scale : 0.3 * a1[i] + (o[13] & 2 ? y : 0);
    }
    const auto nn = static_cast<int32_t>(n);
    const int ncol = 6;
    std::vector<double> out(VELA_MEASURE_COUNT * ncol, -7.0);
    char msg[256] = "";
    const int32_t st = vela_measures_pair(a1.data(), nn, a2.data(), nn, dt, &opt, out.data(), nullptr, msg, sizeof msg);
    if (st != VELA_OK) {
        VFUZZ_CHECK(msg[0] != '\0', "a refusal without a message");
        for (double v : out) VFUZZ_CHECK(v == -7.0, "written on failure");
        return 0;
    }
    double h1[VELA_MEASURE_COUNT], h2[VELA_MEASURE_COUNT];
    VFUZZ_CHECK(vela_measures(a1.data(), nn, dt, &opt, h1, msg, sizeof msg) == VELA_OK, msg);
    VFUZZ_CHECK(vela_measures(a2.data(), nn, dt, &opt, h2, msg, sizeof msg) == VELA_OK, msg);
    for (int m = 0; m < VELA_MEASURE_COUNT; ++m) {
        const double* v = out.data() + m * ncol;
        const std::string at = vela_measure_table(nullptr)[m].column;
        VFUZZ_CHECK(std::bit_cast<uint64_t>(v[VELA_PAIR_H1]) == std::bit_cast<uint64_t>(h1[m]), at + " h1");
        VFUZZ_CHECK(std::bit_cast<uint64_t>(v[VELA_PAIR_H2]) == std::bit_cast<uint64_t>(h2[m]), at + " h2");
        const double lo = v[VELA_PAIR_ROTD + (pcts[0] <= pcts[1] ? 0 : 1)];
        const double hi = v[VELA_PAIR_ROTD + (pcts[0] <= pcts[1] ? 1 : 0)];
        if (!std::isnan(lo) && !std::isnan(hi)) VFUZZ_CHECK(lo <= hi, at + " percentiles out of order");
    }
    vmeasures::settings s;
    VFUZZ_CHECK(vmeasures::resolve(&opt, s, msg, sizeof msg) == VELA_OK, msg);
    std::vector<double> want(out.size()), got(out.size());
    VFUZZ_CHECK(vmeasures::pair(a1.data(), a2.data(), nn, dt, s, want.data(), vmeasures::pass_kernel("scalar"), msg,
                                sizeof msg) == VELA_OK,
                msg);
    for (const char* isa : {"avx2", "avx512"}) {
        const vmeasures::pass_fn k = vmeasures::pass_kernel(isa);
        if (k == nullptr) continue;
        VFUZZ_CHECK(vmeasures::pair(a1.data(), a2.data(), nn, dt, s, got.data(), k, msg, sizeof msg) == VELA_OK, msg);
        for (std::size_t i = 0; i < got.size(); ++i)
            VFUZZ_CHECK(std::bit_cast<uint64_t>(got[i]) == std::bit_cast<uint64_t>(want[i]),
                        std::string(isa) + " kernel differs at " + std::to_string(i));
    }
    return 0;
}
