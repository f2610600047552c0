/* A C program that uses the installed library as a user's would: every
 * public header, and a call into each part of the library.  It prints its
 * results with all digits, so that the same program linked in different
 * ways (shared, static, in the build tree) can be compared byte for byte. */
#include <math.h>
#include <stdio.h>

#include <vela/fixcore.h>
#include <vela/periods.h>
#include <vela/vela.h>
#include <vela/write_vec.h>

#define N 400

int main(void) {
    double aa[N];
    int16_t counts[N];
    int32_t nper = 0;
    int i;
    const double* per = vela_periods("-j", &nper);
    const double dt = 0.01;
    double ww;
    vela_result r;
    vela_cf cf;
    vela_rslt x;

    /* A half-sine pulse of 100 cm/s^2 lasting 0.5 s, then rest. */
    for (i = 0; i < N; ++i) {
        aa[i] = i < 50 ? 100.0 * sin(3.141592653589793 * i / 50.0) : 0.0;
        counts[i] = (int16_t)(aa[i] * 100.0 + 0.5);
    }
    if (nper != VELA_NPER_SHORT || per[7] != 1.0) return 2;
    ww = 6.283185307179586 / per[7];

    r = vela(0.05, ww, dt, aa, N);
    printf("T %.17g Sd %.17g PSV %.17g Sv %.17g Sa %.17g at %d %d %d\n", per[7], r.dd, r.pv, r.vv, r.zz,
           (int)r.di, (int)r.vi, (int)r.zi);

    if (!vela_c_checked(0.05, ww, per[7], dt, &cf)) return 3;
    x = vela_x(cf, counts, N);
    printf("counts dd %d psv %d at %d, ai11_sft %d, psv_fudge %d\n", (int)x.dd, (int)x.psv, (int)x.di,
           (int)cf.ai11_sft, (int)fixcore_psv_fudge());

    write_vec("Sd", &r.dd, 1);
    return r.dd > 0.0 ? 0 : 4;
}
