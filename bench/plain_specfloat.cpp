// plain_specfloat: specfloat as the plain scalar program would be written,
// to time the real one against (bench/compare.sh).
//
//   plain_specfloat damping_percent samples_per_second scale [-j] < record
//
// fgets into a 128-byte line, sscanf("%lf") of each line, then one vela()
// run per period over the whole record, and the same printing.  On the
// records it is timed on it prints the bytes specfloat prints; it checks
// next to nothing (a line that is not a number or too many samples end it
// with status 1).  Not a product: nothing installs or tests it.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "vela/periods.h"
#include "vela/vela.h"
#include "vela/write_vec.h"

namespace {

constexpr int npts = 100000;

double aa[npts];
double Sd[VELA_NPER_LONG], PSV[VELA_NPER_LONG], Sv[VELA_NPER_LONG], Sa[VELA_NPER_LONG];

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s damping_percent samples_per_second scale [-j] < accelerogram\n", argv[0]);
        return 1;
    }
    const double damp = atof(argv[1]);
    const double sps = atof(argv[2]);
    const double scale = atof(argv[3]);
    int32_t nper = 0;
    const double* per = vela_periods(argc == 5 ? argv[4] : nullptr, &nper);
    const double hh = damp / 100.0;
    const double dt = 1.0 / sps;

    char line[128];
    int32_t nn = 0;
    while (fgets(line, sizeof line, stdin) != nullptr) {
        double v = 0.0;
        if (sscanf(line, "%lf", &v) != 1) {
            fprintf(stderr, "%s: line %d: no number in record\n", argv[0], nn + 1);
            return 1;
        }
        if (nn == npts) {
            fprintf(stderr, "%s: more than %d samples\n", argv[0], npts);
            return 1;
        }
        aa[nn++] = v * scale;
    }

    printf("%.1lf%% damping; %.1lf sps; scaled *%lf to get cm/s/s:\n", damp, sps, scale);
    for (int32_t i = 0; i < nper; ++i) {
        const vela_result r = vela(hh, VELA_TWO_PI / per[i], dt, aa, nn);
        Sd[i] = r.dd;
        PSV[i] = r.pv;
        Sv[i] = r.vv;
        Sa[i] = r.zz;
    }
    write_vec_to(stdout, "per", per, nper);
    write_vec_to(stdout, "Sd", Sd, nper);
    write_vec_to(stdout, "PSV", PSV, nper);
    write_vec_to(stdout, "Sv", Sv, nper);
    write_vec_to(stdout, "Sa", Sa, nper);
    return fflush(stdout) == 0 ? 0 : 1;
}
