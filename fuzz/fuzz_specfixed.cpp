// specfixed from command line and input bytes to output bytes and status,
// in-process through specfixed_main.
//
// Input as for fuzz_specfloat (programs_oracle.h).
//
// vela_c ends the process with status 5 when a record's displacement shift
// would fall below xo_fudge; a fuzzer cannot survive that, so a command line
// that would reach it is skipped: its coefficients are worked out first,
// period by period, with the same vela_coefs and shift rule.  That path is
// covered by the ordinary tests instead.
//
// The status must be the one the rules give; stdout must hold exactly the
// overflow or trace-length message where those apply, and otherwise one
// line per period, a "nan" line for each period warned about on stderr and
// for no other.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/fixcore_internal.h"
#include "programs.h"
#include "programs_oracle.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

constexpr int limit = 127;
constexpr int skip = -1;

// Whether vela_c would stop the run for one of the periods: the
// displacement chain's absolute shift (the least of its four members')
// below xo_fudge = 3.
bool reaches_exit(double hh, double dt, const double* per, int32_t nper) {
    for (int32_t i = 0; i < nper; ++i) {
        const vela_coef k = vela_coefs(hh, VELA_TWO_PI / per[i], dt);
        int32_t s = fixcore_abs_shift(k.b12);
        for (double c : {k.b11, k.a12, k.a11}) {
            const int32_t t = fixcore_abs_shift(c);
            if (t < s) s = t;
        }
        if (s < 3) return true;
    }
    return false;
}

struct expectation {
    int status = 0;
    const double* per = nullptr;
    int32_t nper = 0;
    std::string overflow_message;  // stdout for status 4
};

expectation expected(const vfuzz::program_input& p, const vfuzz::stream_mode& m) {
    expectation e;
    const auto& a = p.args;
    e.status = 1;
    if (a.size() != 4 && a.size() != 5) return e;
    double damp, sps, gal, g2i;
    if (!vfuzz::leading_number(a[0], &damp) || !vfuzz::leading_number(a[1], &sps) ||
        !vfuzz::leading_number(a[2], &gal) || !vfuzz::leading_number(a[3], &g2i))
        return e;
    if (!(damp >= 0.0)) return e;
    if (!(sps > 0.0 && std::isfinite(sps))) return e;
    if (!std::isfinite(gal)) return e;
    if (!(g2i > 0.0 && std::isfinite(g2i))) return e;
    e.per = a.size() == 5 && a[4] == "-j" ? bperj : bper;
    e.nper = a.size() == 5 && a[4] == "-j" ? VELA_NPER_SHORT : VELA_NPER_LONG;
    if (reaches_exit(damp / 100.0, 1.0 / sps, e.per, e.nper)) {
        e.status = skip;
        return e;
    }

    const vfuzz::record_walk w = vfuzz::walk_records(p.input, limit, m);
    std::size_t n = 0;
    for (const vfuzz::ref_record& r : w.records) {
        if (r.status == vio::record_status::ok) {
            const double s = ((r.value * gal) * g2i) + 0.5;
            if (std::fabs(s) >= 32767.5) {
                e.status = 4;
                e.overflow_message = "\nInput accelerogram overflows short int at sample " + std::to_string(n) +
                                     ".\n  Reduce Gal2Int_scale or command-line gal_scale factor:  '" + r.text +
                                     "'\n\n";
                return e;
            }
        } else {
            e.status = 3;
            return e;
        }
        if (n == static_cast<std::size_t>(vio::npts)) {
            e.status = 6;
            return e;
        }
        ++n;
    }
    e.status = w.read_error ? 8 : 0;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const vfuzz::program_input p = vfuzz::split_program_input(data, size);
    const vfuzz::stream_mode m = vfuzz::decode_mode(p.mode, p.input.size());
    expectation e = expected(p, m);
    if (e.status == skip) return 0;

    // A fresh process starts with psv_fudge at 4.
    fixcore_reset_for_tests();
    const vfuzz::program_run r = vfuzz::run_program(specfixed_main, "specfixed", p.args, p.input, m);
    if (e.status == 0 && m.out_fails && r.out_attempted > m.room) e.status = 7;

    const std::string ctx = "status " + std::to_string(r.status) + " want " + std::to_string(e.status) +
                            "\nstderr: " + vfuzz::show(r.err) + "\nstdout: " + vfuzz::show(r.out, 300);
    VFUZZ_CHECK(r.status == e.status, ctx);

    switch (r.status) {
    case 0: break;
    case 1:
        // One line: the bad argument named, or the usage line for a wrong
        // argument count.
        VFUZZ_CHECK(r.out.empty(), ctx);
        VFUZZ_CHECK(vfuzz::count_lines(r.err) == 1, ctx);
        for (std::string_view l : vfuzz::lines_of(r.err))
            VFUZZ_CHECK(l.rfind("specfixed: ", 0) == 0 || l.rfind("usage: specfixed ", 0) == 0, ctx);
        return 0;
    case 4:
        if (!m.out_fails) VFUZZ_CHECK(r.out == e.overflow_message, ctx + "\nwant stdout: " + vfuzz::show(e.overflow_message));
        VFUZZ_CHECK(vfuzz::count_lines(r.err) == 1 && vfuzz::all_lines_prefixed(r.err, "specfixed: "), ctx);
        return 0;
    case 6:
        if (!m.out_fails) VFUZZ_CHECK(r.out == "Trace length exceeds NPTS = 100000\n", ctx);
        VFUZZ_CHECK(vfuzz::count_lines(r.err) == 1 && vfuzz::all_lines_prefixed(r.err, "specfixed: "), ctx);
        return 0;
    case 7: {
        // The periods' warnings, if any, then the write error.
        const auto l = vfuzz::lines_of(r.err);
        VFUZZ_CHECK(vfuzz::all_lines_prefixed(r.err, "specfixed: "), ctx);
        for (std::size_t i = 0; i + 1 < l.size(); ++i) VFUZZ_CHECK(l[i].rfind("specfixed: period ", 0) == 0, ctx);
        VFUZZ_CHECK(l.back().rfind("specfixed: error writing standard output", 0) == 0, ctx);
        return 0;
    }
    default:  // 3, 8
        VFUZZ_CHECK(r.out.empty(), ctx);
        VFUZZ_CHECK(vfuzz::count_lines(r.err) == 1 && vfuzz::all_lines_prefixed(r.err, "specfixed: "), ctx);
        return 0;
    }

    // Success: one line per period; a period printed as nan is one warned
    // about, and only those are.
    const auto lines = vfuzz::lines_of(r.out);
    VFUZZ_CHECK(lines.size() == static_cast<std::size_t>(e.nper) && r.out.back() == '\n', ctx);
    std::size_t nan_lines = 0;
    for (int32_t i = 0; i < e.nper; ++i) {
        const std::string line(lines[i]);
        char T[64];
        std::snprintf(T, sizeof T, "%lf s, Sd= ", e.per[i]);
        VFUZZ_CHECK(line.rfind(T, 0) == 0, ctx + "\nline: " + line);
        double t = 0, sd = 0, psv = 0;
        int di = 0, used = 0;
        VFUZZ_CHECK(std::sscanf(line.c_str(), "%lf s, Sd= %lf cm, psv= %lf cm/s @ %d%n", &t, &sd, &psv, &di, &used) == 4 &&
                        used == static_cast<int>(line.size()),
                    ctx + "\nline: " + line);
        if (std::isnan(sd) || std::isnan(psv)) {
            VFUZZ_CHECK(std::isnan(sd) && std::isnan(psv) && di == -1, ctx + "\nline: " + line);
            ++nan_lines;
        } else {
            VFUZZ_CHECK(di >= -1 && di < static_cast<int>(p.input.size()), ctx + "\nline: " + line);
        }
    }
    const std::size_t warnings = vfuzz::count_lines(r.err);
    VFUZZ_CHECK(warnings == nan_lines, ctx);
    if (warnings > 0) VFUZZ_CHECK(vfuzz::all_lines_prefixed(r.err, "specfixed: period "), ctx);
    return 0;
}
