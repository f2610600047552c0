// vela_process on arbitrary options and samples.
//
// The first 64 bytes pick the options (trend, taper, pads, corners, orders,
// causal, baseline, the usable-frequency factor), the next 8 the step, and
// the rest are the samples as doubles.  Whatever comes in:
//   - vela_process_plan and vela_process agree: both refuse (the same
//     status) or both accept with the same nout;
//   - on success the nout samples are finite, nothing was written past
//     them and the report's nout is the plan's; on failure the output and the report are untouched and there
//     is a message.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "vela/process.h"

namespace {

double take_double(const std::uint8_t*& p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

std::int32_t take_small(const std::uint8_t*& p, std::int32_t lo, std::int32_t span) {
    const std::int32_t v = lo + static_cast<std::int32_t>(*p % static_cast<unsigned>(span));
    ++p;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t head = 64 + 8;
    if (size < head) return 0;
    const std::uint8_t* p = data;
    vela_process_options o;
    vela_process_defaults(&o);
    o.detrend = take_small(p, -1, 5);
    o.keep_pads = take_small(p, 0, 2);
    o.causal = take_small(p, 0, 2);
    o.baseline = take_small(p, 0, 2);
    o.hp_order = take_small(p, -1, 36);
    o.lp_order = take_small(p, -1, 36);
    const bool on_hp = take_small(p, 0, 2), on_lp = take_small(p, 0, 2);
    p = data + 8;
    o.taper = take_double(p);
    o.pad_s = take_small(p, 0, 2) ? VELA_PAD_AUTO : take_double(p);
    p = data + 32;
    const double hp = take_double(p), lp = take_double(p), luf = take_double(p);
    o.hp_hz = on_hp ? hp : 0.0;
    o.lp_hz = on_lp ? lp : 0.0;
    o.luf_factor = luf;
    p = data + 64;
    const double dt = take_double(p);
    const std::size_t n = (size - head) / sizeof(double);
    std::vector<double> aa(n);
    if (n) std::memcpy(aa.data(), data + head, n * sizeof(double));
    // Pads of a corner near 0 Hz can ask for 2^31 samples: cap what the
    // target will allocate, as run.sh caps the process.
    vela_process_report plan{};
    char msg[256] = "";
    const std::int32_t sp = vela_process_plan(&o, static_cast<std::int32_t>(n), dt, &plan, msg, sizeof msg);
    if (sp == VELA_OK && plan.nout > (1 << 20)) return 0;
    if (sp == VELA_OK && static_cast<std::size_t>(plan.npad) * 2 + n > (1u << 21)) return 0;
    const std::size_t cap = sp == VELA_OK ? static_cast<std::size_t>(plan.nout) : n;
    std::vector<double> out(cap + 1, -7.0);
    vela_process_report rep{};
    rep.nout = -9;
    msg[0] = '\0';
    const std::int32_t s =
        vela_process(&o, aa.data(), static_cast<std::int32_t>(n), dt, out.data(), &rep, msg, sizeof msg);
    if (sp != VELA_OK) VFUZZ_CHECK(s == sp, "the plan refused with another status: " + std::to_string(s));
    if (s != VELA_OK) {
        VFUZZ_CHECK(msg[0] != '\0', "a failure without a message");
        VFUZZ_CHECK(rep.nout == -9, "the report was written on failure");
        for (const double v : out) VFUZZ_CHECK(v == -7.0, "the output was written on failure");
        return 0;
    }
    VFUZZ_CHECK(rep.nout == plan.nout, "nout " + std::to_string(rep.nout) + " != " + std::to_string(plan.nout));
    VFUZZ_CHECK(out[cap] == -7.0, "written past nout");
    for (std::size_t i = 0; i < cap; ++i)
        VFUZZ_CHECK(std::isfinite(out[i]), "sample " + std::to_string(i) + " not finite");
    return 0;
}
