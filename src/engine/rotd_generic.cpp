// The portable rotd kernels: one period per "lane" (a plain double), four
// periods interleaved so that the step of one fills the wait on another's.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/rotd_simd.h"

namespace {

struct scalar {
    static constexpr int W = 1;
    using vd = double;
    using vm = int;
    static vd zerod() { return 0.0; }
    static vd set1d(double a) { return a; }
    static vd loadd(const double* p) { return *p; }
    static vd loadud(const double* p) { return *p; }
    static void stored(double* p, vd a) { *p = a; }
    static void storeud(double* p, vd a) { *p = a; }
    static vd add(vd a, vd b) { return a + b; }
    static vd sub(vd a, vd b) { return a - b; }
    static vd mul(vd a, vd b) { return a * b; }
    static vd div(vd a, vd b) { return a / b; }
    static vd absd(vd a) { return std::fabs(a); }
    // The larger of each 32-bit half of the patterns, as unsigned numbers.
    static vd maxbits(vd a, vd b) {
        const uint64_t p = std::bit_cast<uint64_t>(a), q = std::bit_cast<uint64_t>(b);
        const uint64_t hi = std::max(p >> 32, q >> 32), lo = std::max(p & 0xffffffffu, q & 0xffffffffu);
        return std::bit_cast<double>(hi << 32 | lo);
    }
    // a > b ? a : b and a < b ? a : b: b when a is NaN, as vmaxpd, vminpd.
    static vd max(vd a, vd b) { return a > b ? a : b; }
    static vd min(vd a, vd b) { return a < b ? a : b; }
    static int gt(vd a, vd b) { return a > b; }
    // The sample is kept when q is not <= thr, a NaN included.
    static vm not_le(vd q, vd thr) { return !(q <= thr); }
    // b where m is set, else a.
    static vd blend(vm m, vd a, vd b) { return m ? b : a; }
    static vm gt_m(vd a, vd b) { return a > b; }
    // The verdicts of a block, one bit a step, the latest lowest.
    using vi = uint64_t;
    static vi zeroi() { return 0; }
    static vi shift_in(vi acc, vm kept) { return acc << 1 | static_cast<uint64_t>(kept != 0); }
    static void storei(void* p, vi a) { std::memcpy(p, &a, sizeof a); }
    // The ellipse test of two samples (x0, y0, x1, y1 in a row): bit 0 and
    // bit 1 set where kept.
    static int kept2(const double* xy, double e11, double e12, double e21, double e22, double thr) {
        int bits = 0;
        for (int p = 0; p < 2; ++p) {
            const double z1 = e11 * xy[2 * p] + e12 * xy[2 * p + 1], z2 = e21 * xy[2 * p] + e22 * xy[2 * p + 1];
            bits |= (!(z1 * z1 + z2 * z2 <= thr) ? 1 : 0) << p;
        }
        return bits;
    }
    static int mask_bits(vm a) { return a; }
};

}  // namespace

namespace vrotd {

const kernels* generic_kernels() {
    static constexpr kernels k{"generic", 4, 1, &run_group<scalar, 4>, &run_group<scalar, 1>, &run_series<scalar>};
    return &k;
}

}  // namespace vrotd
