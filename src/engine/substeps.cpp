#include "engine/substeps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vela/engine.h"

namespace vengine {

double auto_substeps(double dt, double period) noexcept {
    // 10 dt / T is exactly an integer n when T = 10 dt / n, but with decimal
    // dt and T it rounds to either side of n; the 0.01 takes a value just
    // above n back below it, so such a T keeps the k of T = 10 dt / n.
    const double k = std::floor(10.0 * dt / period - 0.01) + 1.0;
    // Below 0.01 (T > 1000 dt, or a quotient that underflows) floor gives -1.
    return k < 1.0 ? 1.0 : k;
}

double substeps_of(int32_t setting, double dt, double period) noexcept {
    if (setting == VELA_SUBSTEPS_OFF) return 1.0;
    if (setting == VELA_SUBSTEPS_AUTO) return auto_substeps(dt, period);
    return setting;
}

substep_plan plan_substeps(int32_t setting, double dt, const double* periods, int32_t nper) {
    substep_plan p;
    const auto n = static_cast<std::size_t>(nper);
    p.k_of.resize(n);
    for (std::size_t i = 0; i < n; ++i) p.k_of[i] = static_cast<int32_t>(substeps_of(setting, dt, periods[i]));
    p.ks = p.k_of;
    std::sort(p.ks.begin(), p.ks.end());
    p.ks.erase(std::unique(p.ks.begin(), p.ks.end()), p.ks.end());
    p.grid_of.resize(n);
    p.first.assign(p.ks.size() + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto g = static_cast<int32_t>(std::lower_bound(p.ks.begin(), p.ks.end(), p.k_of[i]) - p.ks.begin());
        p.grid_of[i] = g;
        ++p.first[static_cast<std::size_t>(g) + 1];
    }
    for (std::size_t g = 1; g < p.first.size(); ++g) p.first[g] += p.first[g - 1];
    p.order.resize(n);
    std::vector<int32_t> at(p.first.begin(), p.first.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        p.order[static_cast<std::size_t>(at[static_cast<std::size_t>(p.grid_of[i])]++)] = static_cast<int32_t>(i);
    return p;
}

void substep_fractions(int32_t k, double* frac) noexcept {
    frac[0] = 0.0;
    for (int32_t j = 1; j < k; ++j) frac[j] = static_cast<double>(j) / static_cast<double>(k);
}

int64_t fine_length(int32_t nn, int32_t k) noexcept {
    return nn <= 1 ? nn : (static_cast<int64_t>(nn) - 1) * k + 1;
}

namespace {

// ff[i k] = aa[i] and ff[i k + j] = aa[i] + (aa[i + 1] - aa[i]) * frac[j]
// for the intervals i, then the last sample.  K is the number of sub-steps
// when known at compile time (the common k, whose inner loop then unrolls),
// 0 for any k.
template <int32_t K>
void fill(const double* aa, int32_t nn, int32_t k, const double* frac, double* ff) noexcept {
    const int32_t kk = K > 0 ? K : k;
    double* o = ff;
    for (int32_t i = 0; i + 1 < nn; ++i, o += kk) {
        const double a0 = aa[i];
        const double step = aa[i + 1] - a0;
        o[0] = a0;
#pragma GCC unroll 16
        for (int32_t j = 1; j < kk; ++j) o[j] = a0 + step * frac[j];
    }
    *o = aa[nn - 1];
}

// Any k, the fraction divided in place: for k beyond the table.
void fill_any(const double* aa, int32_t nn, int32_t k, double* ff) noexcept {
    const double kd = static_cast<double>(k);
    double* o = ff;
    for (int32_t i = 0; i + 1 < nn; ++i, o += k) {
        const double a0 = aa[i];
        const double step = aa[i + 1] - a0;
        o[0] = a0;
        for (int32_t j = 1; j < k; ++j) o[j] = a0 + step * (static_cast<double>(j) / kd);
    }
    *o = aa[nn - 1];
}

}  // namespace

void interpolate_linear(const double* aa, int32_t nn, int32_t k, double* ff) noexcept {
    if (nn <= 0) return;
    // The fractions j / k are the same in every interval: for the usual k
    // they are divided once, not once per fine sample (a division costs
    // several times a step of the recursion).  Every path computes each
    // sample by the same three operations.
    constexpr int32_t table = 64;
    if (k > table) return fill_any(aa, nn, k, ff);
    double frac[table];
    for (int32_t j = 1; j < k; ++j) frac[j] = static_cast<double>(j) / static_cast<double>(k);
    switch (k) {
    case 2: return fill<2>(aa, nn, k, frac, ff);
    case 3: return fill<3>(aa, nn, k, frac, ff);
    case 4: return fill<4>(aa, nn, k, frac, ff);
    case 5: return fill<5>(aa, nn, k, frac, ff);
    case 6: return fill<6>(aa, nn, k, frac, ff);
    case 7: return fill<7>(aa, nn, k, frac, ff);
    case 8: return fill<8>(aa, nn, k, frac, ff);
    case 9: return fill<9>(aa, nn, k, frac, ff);
    case 10: return fill<10>(aa, nn, k, frac, ff);
    default: return fill<0>(aa, nn, k, frac, ff);
    }
}

}  // namespace vengine
