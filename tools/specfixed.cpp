// specfixed: response spectra of an accelerogram in 32-bit integer
// arithmetic on 16-bit samples.
//
//   specfixed damping_percent samples_per_second gal_scale Gal2Int_scale [-j] < record
//
// Each input value times gal_scale is in cm/s^2 (gal); times Gal2Int_scale
// it is a sample count, rounded into a 16-bit integer.  For every period the
// program prints Sd (cm), PSV (cm/s) and the index of the sample at which
// the displacement peaked.
//
// VELA_KERNEL=scalar|avx2|avx512 in the environment forces one oscillator
// kernel (see src/kernels/batch.h); the output is the same with each.
#include <cmath>
#include <cstdio>

#include "cli/diag.h"
#include "cli/program.h"
#include "kernels/batch.h"
#include "programs.h"
#include "vela/fixcore.h"
#include "vela/periods.h"

namespace {

const char* const prog = "specfixed";

enum : int {
    exit_usage = 1,
    exit_bad_record = 3,
    exit_overflow = 4,
    // 5: the coefficient check in vela_c
    exit_too_long = 6,
    exit_write = 7,
    exit_read = 8,
};

// Read limit: a number must end within this many characters of its line
// (a 128-character buffer with its terminating zero).
constexpr int line_limit = 127;

int usage() {
    std::fprintf(stderr,
                 "usage: %s damping_percent samples_per_second gal_scale Gal2Int_scale [-j] < accelerogram\n",
                 prog);
    return exit_usage;
}

int16_t aa[vio::npts];
char outbuf[1 << 16];

// Per period: its record, psv_fudge right after building it, whether it is
// usable, and its run.
vela_cf cf[VELA_NPER_LONG];
int32_t fudge[VELA_NPER_LONG];
int32_t usable[VELA_NPER_LONG];
vela_rslt rslt[VELA_NPER_LONG];
int32_t wrapped[VELA_NPER_LONG];

}  // namespace

int specfixed_main(int argc, char** argv, std::FILE* in, std::FILE* out) {
    const vbatch::kernel kernel = vbatch::selected_kernel();
    if (argc != 5 && argc != 6) return usage();
    double damp = 0.0, sps = 0.0, gal_scale = 0.0, Gal2Int_scale = 0.0;
    if (!vio::number_arg(prog, argv[1], "damping", &damp) || !vio::number_arg(prog, argv[2], "sample rate", &sps) ||
        !vio::number_arg(prog, argv[3], "gal_scale", &gal_scale) ||
        !vio::number_arg(prog, argv[4], "Gal2Int_scale", &Gal2Int_scale))
        return exit_usage;
    // A damping of 100 % or more is left to the coefficient check, which ends
    // the run with status 5.
    if (!(damp >= 0.0)) {
        vio::diag(prog, "damping must be a number of at least 0 percent, not %s", argv[1]);
        return exit_usage;
    }
    if (!(sps > 0.0 && std::isfinite(sps))) {
        vio::diag(prog, "sample rate must be a finite number above 0, not %s", argv[2]);
        return exit_usage;
    }
    if (!std::isfinite(gal_scale)) {
        vio::diag(prog, "gal_scale must be a finite number, not %s", argv[3]);
        return exit_usage;
    }
    if (!(Gal2Int_scale > 0.0 && std::isfinite(Gal2Int_scale))) {
        vio::diag(prog, "Gal2Int_scale must be a finite number above 0, not %s", argv[4]);
        return exit_usage;
    }
    int32_t nper = 0;
    const double* struc_per = vela_periods(argc == 6 ? argv[5] : nullptr, &nper);
    const double hh = damp / 100.0;
    const double dt = 1.0 / sps;

    std::setvbuf(out, outbuf, _IOFBF, sizeof outbuf);
    int32_t nn = 0;
    int status = 0;
    const vio::read_end end = vio::read_samples(prog, in, line_limit, [&](const vio::record& rec) {
        int16_t sample = 0;
        if (!fixcore_to_sample16(rec.value, gal_scale, Gal2Int_scale, &sample)) {
            std::fprintf(out, "\nInput accelerogram overflows short int at sample %d.\n", nn);
            std::fprintf(out, "  Reduce Gal2Int_scale or command-line gal_scale factor:  '%s'\n\n", rec.text);
            vio::diag(prog, "line %ld: sample does not fit 16 bits after scaling", rec.line);
            status = exit_overflow;
            return false;
        }
        if (nn == vio::npts) {
            std::fprintf(out, "Trace length exceeds NPTS = %d\n", vio::npts);
            vio::diag(prog, "line %ld: more than %d samples", rec.line, vio::npts);
            status = exit_too_long;
            return false;
        }
        aa[nn++] = sample;
        return true;
    });
    if (end == vio::read_end::bad_record) return exit_bad_record;
    if (end == vio::read_end::read_error) return exit_read;
    if (end == vio::read_end::stopped) return status;

    // Every record first, in period order, as one period at a time would
    // build them.  A record that ends the process stops the list there: the
    // periods before it are printed first, then the process ends as vela_c
    // ends it.  Unusable records run too (the lanes skip them); their
    // results are not printed.
    const int32_t nbuilt = vela_c_list(hh, struc_per, nper, dt, cf, fudge, usable);
    vbatch::run_fixed(kernel, cf, fudge, nbuilt, aa, nn, rslt, wrapped);

    for (int32_t iPer = 0; iPer < nbuilt; ++iPer) {
        const double T = struc_per[iPer];
        double Sd = NAN, PSV = NAN;
        int32_t di = -1;
        if (!usable[iPer]) {
            vio::diag(prog, "period %f s: no usable integer coefficients (a coefficient is 0 or wider than "
                            "15 bits, or a shift is outside 0..31); printed as nan", T);
        } else if (wrapped[iPer]) {
            vio::diag(prog, "period %f s: the integer recursion overflowed 32 bits; printed as nan", T);
        } else {
            const vela_rslt& r = rslt[iPer];
            fixcore_to_physical(&cf[iPer], r, fudge[iPer], Gal2Int_scale, &Sd, &PSV);
            di = r.di;
        }
        std::fprintf(out, "%lf s, Sd= %0.10lf cm, psv= %0.10lf cm/s @ %d\n", T, Sd, PSV, di);
    }
    if (nbuilt < nper) {
        std::fflush(out);
        fixcore_exit_xo_fudge();
    }
    if (!vio::finish_output(prog, out)) return exit_write;
    return 0;
}
