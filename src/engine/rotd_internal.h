// rotd inside: what vela_rotd (rotd.cpp) shares with the kernels compiled
// once per instruction set (rotd_generic.cpp, rotd_avx2.cpp over
// rotd_simd.h).
//
// The unit of work is a lane: one two-component series (the responses of
// one period, or one ground-motion quantity) whose D(theta) is wanted on the
// grid.  A lane keeps the running maxima L[k] over the samples it has
// evaluated at every angle, the samples not yet decided, and an ellipse
// whose inside is proved unable to raise any L[k] (rotd_simd.h says how).
#ifndef VELA_ENGINE_ROTD_INTERNAL_H
#define VELA_ENGINE_ROTD_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "kernels/batch_kernels.h"
#include "vela/rotd.h"
#include "vela/vela.h"

namespace vrotd {

struct point {
    double x, y;
};

// Vertex directions of the polygon test in the half turn (rotd_simd.h): at
// most poly_m, and as the lanes choose.
constexpr int poly_m = 256;

struct lane {
    // The grid: na cosines and sines, and cos 2 theta, sin 2 theta (for the
    // shape of the ellipse only), set by the caller.
    const double* c = nullptr;
    const double* s = nullptr;
    const double* c2 = nullptr;
    const double* s2 = nullptr;
    int32_t na = 0;
    // na running maxima, and 5 na doubles of scratch: the caller's storage
    // (as is every array below).
    double* L = nullptr;
    double* scratch = nullptr;
    // Samples outside the ellipse, not yet evaluated: room for pending_room;
    // beyond pending_cap they are decided at once.
    point* pend = nullptr;
    int32_t npend = 0;
    int32_t seen = 0;       // npend after the last digest
    int32_t far = -1;       // of those since, the one with the largest q
    double far_q = -1.0;
    int32_t evaluated = 0;  // samples evaluated at every angle
    // The ellipse test: a sample (x, y) is dropped when
    //   q = fl(fl(z1 * z1) + fl(z2 * z2)) <= thr,
    //   z1 = fl(fl(e11 * x) + fl(e12 * y)),  z2 = fl(fl(e21 * x) + fl(e22 * y)).
    // thr = -1 keeps every sample.
    double e11 = 0.0, e12 = 0.0, e21 = 0.0, e22 = 0.0, thr = -1.0;
    // The ellipse's shape: the axis direction (ax_c, ax_s) and semi-axes
    // ax1 >= ax2 in units of hs.
    double ax_c = 0.0, ax_s = 0.0, ax1 = 0.0, ax2 = 0.0, hs = 0.0;
    // The polygon test (when has_poly): the inverses of its sectors and the
    // bound of each (NaN: the sector keeps every sample), and npend when it
    // was built.
    bool has_poly = false;
    int poly_sectors = 0;   // in the half turn: poly_m or fewer
    int fine_sectors = 64;  // of the polygons that decide the end
    // Each poly_m doubles of the caller's storage.
    double *n11 = nullptr, *n12 = nullptr, *n21 = nullptr, *n22 = nullptr, *nt = nullptr;
    int32_t poly_pend = 0;
};

// Undecided samples a lane holds before it decides them all, and its room
// (a digest runs as soon as a few new ones wait, so the room need not be
// much larger: a block's worth past lagging, and three seed blocks of
// rotd_simd.h, which wait undigested).
constexpr int32_t pending_cap = 4096;
constexpr int32_t pending_room = pending_cap + 512;

// The steps of the two responses are taken in blocks of block_steps, and a
// lane's record in segments of segment_blocks blocks (rotd_simd.h says
// why); a group's work space is work_doubles(group) doubles.
constexpr int32_t block_steps = 64;
constexpr int32_t segment_blocks = 256;
constexpr std::size_t work_doubles(int group) { return static_cast<std::size_t>(segment_blocks) * 6 * static_cast<std::size_t>(group); }

// One instruction set's kernels.
struct kernels {
    const char* name;
    int group;  // periods run together (lanes of run_group)
    int width;  // lanes of one vector: run_one's group
    // Runs the responses of the two components for nlanes <= group periods
    // (coefficients cf[l]) through lanes[0 .. nlanes-1], from reset lanes to
    // final maxima in lanes[l].L.  r1 and r2 are the components on the same
    // grid (equal k and steps): on sub-steps their samples are made as the
    // kernel steps, as the spectrum kernels make theirs.  work: the caller's
    // work_doubles(group) doubles, aligned to 64 bytes.
    void (*run_group)(const vbatch::detail::float_record& r1, const vbatch::detail::float_record& r2,
                      const vela_coef* cf, int nlanes, lane* lanes, double* work);
    // The same for nlanes <= width, one vector: a small group (the few
    // periods of one k on sub-steps) costs one vector's steps, not group's.
    void (*run_one)(const vbatch::detail::float_record& r1, const vbatch::detail::float_record& r2,
                    const vela_coef* cf, int nlanes, lane* lanes, double* work);
    // The same for one given two-component series x, y of nn samples
    // (sample 0 included).
    void (*run_series)(lane& ln, const double* x, const double* y, int32_t nn);
};

// The kernels of each row of the kernel table (kernels/batch.cpp), which
// vbatch::rotd_kernels hands out.  avx2_kernels and avx512_kernels are
// defined only where the build has x86 kernels (VELA_X86_KERNELS); the
// table checks that the CPU runs them.
const kernels* generic_kernels();
const kernels* avx2_kernels();
const kernels* avx512_kernels();

// The path vela_rotd takes: automatic is the kernels of the row the
// spectrum kernels run (vbatch::selected_kernel, so VELA_KERNEL chooses
// both); the tests force each row.
enum class path { automatic, generic, avx2, avx512 };

// The p-th percentile of x[0] <= .. <= x[m-1], m >= 1, by the rule of
// rotd.h: linear between order statistics.
double percentile(const double* x, int32_t m, double p);

int32_t compute(const vela_rotd_request* req, vela_rotd_result* out, char* msg, std::size_t msglen, path p);

}  // namespace vrotd

#endif
