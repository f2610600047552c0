// The portable rotd kernels: one period per "lane" (a plain double), four
// periods interleaved so that the step of one fills the wait on another's.
#include "engine/rotd_simd.h"

namespace {

struct scalar {
    static constexpr int W = 1;
    using vd = double;
    using vm = int;
    static vd zero() { return 0.0; }
    static vd set1(double a) { return a; }
    static vd load(const double* p) { return *p; }
    static vd loadu(const double* p) { return *p; }
    static void store(double* p, vd a) { *p = a; }
    static void storeu(double* p, vd a) { *p = a; }
    static vd add(vd a, vd b) { return a + b; }
    static vd sub(vd a, vd b) { return a - b; }
    static vd mul(vd a, vd b) { return a * b; }
    static vd div(vd a, vd b) { return a / b; }
    static vd abs(vd a) { return std::fabs(a); }
    // a > b ? a : b and a < b ? a : b: b when a is NaN, as vmaxpd, vminpd.
    static vd max(vd a, vd b) { return a > b ? a : b; }
    static vd min(vd a, vd b) { return a < b ? a : b; }
    static int gt(vd a, vd b) { return a > b; }
    // The sample is kept when q is not <= thr, a NaN included.
    static vm keep(vd q, vd thr) { return !(q <= thr); }
    static vm orm(vm a, vm b) { return a | b; }
    static int bits(vm a) { return a; }
};

}  // namespace

namespace vrotd {

const kernels* generic_kernels() {
    static constexpr kernels k{"generic", 4, &run_group<scalar, 4>, &run_series<scalar>};
    return &k;
}

}  // namespace vrotd
