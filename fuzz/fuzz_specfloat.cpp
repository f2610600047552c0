// specfloat from command line and input bytes to output bytes and status,
// in-process through specfloat_main.
//
// Input (programs_oracle.h): a mode byte (failing stdout or stdin), the
// arguments separated by 0x1f, '\n', then the bytes of standard input.
//
// The status must be the one the rules give for these arguments and
// records; every failure must leave one "specfloat: " line on stderr and
// nothing on stdout (but what a failing stdout took before it failed); a
// success leaves stderr empty and prints the header and five columns of
// the period count, without a NaN.
#include <cstdint>
#include <string>

#include "programs.h"
#include "programs_oracle.h"
#include "vela/periods.h"

namespace {

constexpr int limit = 100;

// The status specfloat owes this command line and input, before output.
int expected_status(const vfuzz::program_input& p, const vfuzz::stream_mode& m, int32_t* nper) {
    const auto& a = p.args;
    if (a.size() != 3 && a.size() != 4) return 255;
    double damp, sps, scale;
    if (!vfuzz::leading_number(a[0], &damp) || !vfuzz::leading_number(a[1], &sps) ||
        !vfuzz::leading_number(a[2], &scale))
        return 255;
    if (!(damp >= 0.0 && damp < 100.0)) return 255;
    if (!(sps > 0.0 && std::isfinite(sps))) return 255;
    if (!std::isfinite(scale)) return 255;
    *nper = a.size() == 4 && a[3] == "-j" ? VELA_NPER_SHORT : VELA_NPER_LONG;

    const vfuzz::record_walk w = vfuzz::walk_records(p.input, limit, m);
    std::size_t n = 0;
    for (const vfuzz::ref_record& r : w.records) {
        if (r.status != vio::record_status::ok) return 254;
        if (!std::isfinite(r.value * scale)) return 254;
        if (n == static_cast<std::size_t>(vio::npts)) return 253;
        ++n;
    }
    if (w.read_error) return 251;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const vfuzz::program_input p = vfuzz::split_program_input(data, size);
    const vfuzz::stream_mode m = vfuzz::decode_mode(p.mode, p.input.size());
    int32_t nper = 0;
    int want = expected_status(p, m, &nper);

    const vfuzz::program_run r = vfuzz::run_program(specfloat_main, "specfloat", p.args, p.input, m);
    // A failing stdout turns a success into a write failure once the output
    // does not fit.
    if (want == 0 && m.out_fails && r.out_attempted > m.room) want = 252;

    const std::string ctx = "status " + std::to_string(r.status) + " want " + std::to_string(want) + "\nstderr: " +
                            vfuzz::show(r.err) + "\nstdout: " + vfuzz::show(r.out, 200);
    VFUZZ_CHECK(r.status == want, ctx);
    if (r.status != 0) {
        // One line: a "specfloat: " message, or the usage line for a wrong
        // argument count.
        VFUZZ_CHECK(vfuzz::count_lines(r.err) == 1 &&
                        (vfuzz::all_lines_prefixed(r.err, "specfloat: ") || r.err.rfind("usage: specfloat ", 0) == 0),
                    ctx);
        // Only a failing write may have let part of the output out.
        if (r.status != 252) VFUZZ_CHECK(r.out.empty(), ctx);
        return 0;
    }
    VFUZZ_CHECK(r.err.empty(), ctx);
    // The header line, then per, Sd, PSV, Sv, Sa: each an empty line, one
    // line per period, an empty line.
    const auto lines = vfuzz::lines_of(r.out);
    VFUZZ_CHECK(lines.size() == 1 + 5 * (static_cast<std::size_t>(nper) + 2), ctx);
    VFUZZ_CHECK(lines[0].find("% damping; ") != std::string_view::npos, ctx);
    static const char* const names[] = {"per", "Sd", "PSV", "Sv", "Sa"};
    for (int c = 0; c < 5; ++c) {
        const std::size_t first = 1 + static_cast<std::size_t>(c) * (nper + 2);
        VFUZZ_CHECK(lines[first].empty() && lines[first + nper + 1].empty(), ctx);
        const std::string open = std::string(names[c]) + " = [";
        VFUZZ_CHECK(lines[first + 1].substr(0, open.size()) == open, ctx);
        VFUZZ_CHECK(lines[first + nper].substr(lines[first + nper].size() - 2) == "];", ctx);
    }
    // A peak is never NaN: NaN never compares greater than the peak so far.
    VFUZZ_CHECK(r.out.find("nan") == std::string::npos, ctx);
    return 0;
}
