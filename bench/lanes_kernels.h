// What lanes_<name>.cpp builds from the library's templates: the kernel set
// as the library has it, and one whose integer kernels never report (the
// dispatch still works out the limits, which the kernel then ignores).
// Included only by the files compiled for an instruction set.
#ifndef VELA_BENCH_LANES_KERNELS_H
#define VELA_BENCH_LANES_KERNELS_H

#include "kernels/batch_simd.h"
#include "lanes.h"

namespace {

template <simd_isa O, std::size_t V>
void unreported(const fixed32_lanes& c, int nlanes, const int16_t* aa, int32_t nn, fixed32_peaks& out,
                const block_check*) {
    fixed_kernel<O, V>(c, nlanes, aa, nn, out, nullptr);
}

template <simd_isa O>
vbench::lane_sets lane_sets_of() {
    static const vbatch::detail::kernel_set plain = [] {
        vbatch::detail::kernel_set s = *make_set<O>();
        s.run_fixed[0] = unreported<O, 1>;
        s.run_fixed[1] = unreported<O, 2>;
        s.run_fixed[2] = unreported<O, 3>;
        return s;
    }();
    return {make_set<O>(), &plain};
}

}  // namespace

#endif
