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
// kernel (see vela/batch.h); the output is the same with each.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vela/batch.h"
#include "vela/diag.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "vela/reader.h"
#include "programs.h"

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

bool number_arg(const char* text, const char* what, double* value) {
    if (vio::parse_number_arg(text, value)) return true;
    vio::diag(prog, "%s '%s' is not a number", what, text);
    return false;
}

int16_t aa[vio::npts];
char outbuf[1 << 16];

// The usable records in period order, psv_fudge right after building each,
// and their runs; slot[iPer] is the period's place there, -1 when its
// record is unusable.
vela_cf run_cf[VELA_NPER_LONG];
int32_t run_fudge[VELA_NPER_LONG];
vela_rslt run_rslt[VELA_NPER_LONG];
int32_t run_wrapped[VELA_NPER_LONG];
int32_t slot[VELA_NPER_LONG];

}  // namespace

int specfixed_main(int argc, char** argv, std::FILE* in, std::FILE* out) {
    const vbatch::kernel kernel = vbatch::selected_kernel();
    if (argc != 5 && argc != 6) return usage();
    double damp = 0.0, sps = 0.0, gal_scale = 0.0, Gal2Int_scale = 0.0;
    if (!number_arg(argv[1], "damping", &damp) || !number_arg(argv[2], "sample rate", &sps) ||
        !number_arg(argv[3], "gal_scale", &gal_scale) || !number_arg(argv[4], "Gal2Int_scale", &Gal2Int_scale))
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
    {
        vio::record_reader reader(in, line_limit);
        vio::record rec;
        while (reader.next(rec)) {
            if (!vio::record_usable(prog, rec, line_limit)) return exit_bad_record;
            short sample = 0;
            if (!vio::to_sample16(rec.value, gal_scale, Gal2Int_scale, sample)) {
                std::fprintf(out, "\nInput accelerogram overflows short int at sample %d.\n", nn);
                std::fprintf(out, "  Reduce Gal2Int_scale or command-line gal_scale factor:  '%s'\n\n", rec.text);
                vio::diag(prog, "line %ld: sample does not fit 16 bits after scaling", rec.line);
                return exit_overflow;
            }
            if (nn == vio::npts) {
                std::fprintf(out, "Trace length exceeds NPTS = %d\n", vio::npts);
                vio::diag(prog, "line %ld: more than %d samples", rec.line, vio::npts);
                return exit_too_long;
            }
            aa[nn++] = sample;
        }
        if (reader.read_error()) {
            vio::diag(prog, "error reading standard input: %s", std::strerror(errno));
            return exit_read;
        }
    }

    // Every record first, in period order, as one period at a time would
    // build them (psv_fudge may fall from one to the next).  A record that
    // ends the process stops the list there: the periods before it are
    // printed first, then vela_c_checked ends the process as it always did.
    int32_t nbuilt = 0, nrun = 0;
    for (; nbuilt < nper; ++nbuilt) {
        const double T = struc_per[nbuilt];
        const int32_t usable = vela_c_try(hh, 6.283185307179586 / T, T, dt, &run_cf[nrun]);
        if (usable < 0) break;
        slot[nbuilt] = usable ? nrun : -1;
        if (usable) run_fudge[nrun++] = fixcore_psv_fudge();
    }
    vbatch::run_fixed(kernel, run_cf, run_fudge, nrun, aa, nn, run_rslt, run_wrapped);

    for (int32_t iPer = 0; iPer < nbuilt; ++iPer) {
        const double T = struc_per[iPer];
        const int32_t k = slot[iPer];
        double Sd = NAN, PSV = NAN;
        int32_t di = -1;
        if (k < 0) {
            vio::diag(prog, "period %f s: no usable integer coefficients (a coefficient is 0 or wider than "
                            "15 bits, or a shift is outside 0..31); printed as nan", T);
        } else if (run_wrapped[k]) {
            vio::diag(prog, "period %f s: the integer recursion overflowed 32 bits; printed as nan", T);
        } else {
            const vela_cf& cf = run_cf[k];
            const vela_rslt& r = run_rslt[k];
            const int32_t psv_fudge = run_fudge[k];
            const double scaled = std::exp2(-static_cast<double>(cf.ai11_sft)) / Gal2Int_scale;
            const double scalepsv = std::exp2(-static_cast<double>(cf.ww_sft + psv_fudge)) / Gal2Int_scale;
            // The sums are 32-bit sums, as the firmware forms them.
            const auto sum32 = [](int32_t a, int32_t b) {
                return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
            };
            Sd = static_cast<double>(sum32(r.dd, cf.ai11_rnd)) * scaled;
            PSV = static_cast<double>(sum32(r.psv, cf.ww_fudge_rnd)) * scalepsv;
            di = r.di;
        }
        std::fprintf(out, "%lf s, Sd= %0.10lf cm, psv= %0.10lf cm/s @ %d\n", T, Sd, PSV, di);
    }
    if (nbuilt < nper) {
        const double T = struc_per[nbuilt];
        vela_cf cf;
        std::fflush(out);
        vela_c_checked(hh, 6.283185307179586 / T, T, dt, &cf);  // ends the process with status 5
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        // A reader that has gone away (`| head -1` with SIGPIPE ignored) is
        // no news to the user, who closed it: the status tells, quietly, as
        // the default SIGPIPE death would be quiet.
        if (errno != EPIPE) vio::diag(prog, "error writing standard output: %s", std::strerror(errno));
        return exit_write;
    }
    return 0;
}
