// specfloat: response spectra of an accelerogram in double precision.
//
//   specfloat damping_percent samples_per_second scale [-j] < record
//
// Reads one sample per line from standard input, multiplies each by scale to
// get cm/s^2, and prints the period list and the spectra Sd (cm), PSV (cm/s),
// Sv (cm/s) and Sa (cm/s^2) as bracketed column vectors.
//
// VELA_KERNEL=scalar|avx2|avx512 in the environment forces one oscillator
// kernel (see src/kernels/batch.h); the output is the same with each.
#include <cmath>
#include <cstdio>

#include "cli/diag.h"
#include "cli/program.h"
#include "kernels/batch.h"
#include "programs.h"
#include "vela/periods.h"
#include "vela/vela.h"
#include "vela/write_vec.h"

namespace {

const char* const prog = "specfloat";

// Exit statuses (as 8-bit process statuses: 255, 254, 253, 252, 251).
enum : int {
    exit_usage = -1,
    exit_bad_record = -2,
    exit_too_long = -3,
    exit_write = -4,
    exit_read = -5,
};

// Read limit: a number must end within this many characters of its line.
constexpr int line_limit = 100;

// The one line a wrong argument count gets; it is also the manual's SYNOPSIS.
int usage() {
    std::fprintf(stderr, "usage: %s damping_percent samples_per_second scale [-j] < accelerogram\n", prog);
    return exit_usage;
}

double aa[vio::npts];
double ww[VELA_NPER_LONG];
vela_result results[VELA_NPER_LONG];
double Sd[VELA_NPER_LONG], PSV[VELA_NPER_LONG], Sv[VELA_NPER_LONG], Sa[VELA_NPER_LONG];
char outbuf[1 << 20];

}  // namespace

int specfloat_main(int argc, char** argv, std::FILE* in, std::FILE* out) {
    const vbatch::kernel kernel = vbatch::selected_kernel();
    if (argc != 4 && argc != 5) return usage();
    double damp = 0.0, sps = 0.0, scale = 0.0;
    if (!vio::number_arg(prog, argv[1], "damping", &damp) || !vio::number_arg(prog, argv[2], "sample rate", &sps) ||
        !vio::number_arg(prog, argv[3], "scale", &scale))
        return exit_usage;
    // The oscillator formulas hold for 0 <= damping < 100 %; outside it every
    // spectral value would silently come out 0.
    if (!(damp >= 0.0 && damp < 100.0)) {
        vio::diag(prog, "damping must be at least 0 and below 100 percent, not %s", argv[1]);
        return exit_usage;
    }
    if (!(sps > 0.0 && std::isfinite(sps))) {
        vio::diag(prog, "sample rate must be a finite number above 0, not %s", argv[2]);
        return exit_usage;
    }
    if (!std::isfinite(scale)) {
        vio::diag(prog, "scale must be a finite number, not %s", argv[3]);
        return exit_usage;
    }
    int32_t nper = 0;
    const double* per = vela_periods(argc == 5 ? argv[4] : nullptr, &nper);
    const double hh = damp / 100.0;
    const double dt = 1.0 / sps;

    int32_t nn = 0;
    int status = 0;
    const vio::read_end end = vio::read_samples(prog, in, line_limit, [&](const vio::record& rec) {
        const double a = rec.value * scale;
        if (!std::isfinite(a)) {
            vio::diag(prog, "line %ld: sample is not finite after scaling", rec.line);
            status = exit_bad_record;
            return false;
        }
        if (nn == vio::npts) {
            vio::diag(prog, "line %ld: more than %d samples", rec.line, vio::npts);
            status = exit_too_long;
            return false;
        }
        aa[nn++] = a;
        return true;
    });
    if (end == vio::read_end::bad_record) return exit_bad_record;
    if (end == vio::read_end::read_error) return exit_read;
    if (end == vio::read_end::stopped) return status;

    // One buffer for the whole output, so that it reaches the file in as few
    // writes as possible.
    std::setvbuf(out, outbuf, _IOFBF, sizeof outbuf);
    std::fprintf(out, "%.1lf%% damping; %.1lf sps; scaled *%lf to get cm/s/s:\n", damp, sps, scale);
    for (int32_t ii = 0; ii < nper; ++ii) ww[ii] = VELA_TWO_PI / per[ii];
    vbatch::run_float(kernel, hh, dt, ww, nper, aa, nn, results);
    for (int32_t ii = 0; ii < nper; ++ii) {
        Sd[ii] = results[ii].dd;
        PSV[ii] = results[ii].pv;
        Sv[ii] = results[ii].vv;
        Sa[ii] = results[ii].zz;
    }
    write_vec_to(out, "per", per, nper);
    write_vec_to(out, "Sd", Sd, nper);
    write_vec_to(out, "PSV", PSV, nper);
    write_vec_to(out, "Sv", Sv, nper);
    write_vec_to(out, "Sa", Sa, nper);
    if (!vio::finish_output(prog, out)) return exit_write;
    return 0;
}
