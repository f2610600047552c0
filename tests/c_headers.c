/* The public headers are C: together (and twice over: the include guards
 * hold) they compile as C99 with every warning an error, and their types
 * are usable.  Each header on its own is compiled beside this file. */
#include <vela/vela.h>
#include <vela/fixcore.h>
#include <vela/periods.h>
#include <vela/write_vec.h>
#include <vela/vela.h>
#include <vela/fixcore.h>
#include <vela/periods.h>
#include <vela/write_vec.h>

int vela_c_headers_compile(void) {
    vela_result r;
    vela_cf cf;
    vela_rslt x;
    r.dd = 0.0;
    cf.ai11 = 0;
    x.di = -1;
    return (int)(r.dd + cf.ai11 + x.di + VELA_NPER_LONG + VELA_NPER_SHORT);
}
