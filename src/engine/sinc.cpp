// The record is padded with at least as many zeros as it has samples before
// the transform.  The FFT sees the padded record as one period of a
// periodic signal; without the zeros, the interpolation near the start
// would mix in the last samples as if they came just before the first.
// With them, the end and the start are nn samples apart on either side.
//
// Resampling by k inserts (k - 1) N zeros in the middle of the spectrum
// (above the old Nyquist frequency) and transforms back at k N points: the
// periodic sinc interpolation of the padded record at spacing dt / k.  The
// Nyquist bin of the even length N is the one frequency that has no
// partner: half goes to +Nyquist and half to -Nyquist, which keeps the
// interpolant real and passes through the samples.
#include "engine/sinc.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include <kissfft/kissfft.hh>

namespace vengine {

std::size_t fast_even_length(std::size_t n) noexcept {
    constexpr std::size_t top = std::numeric_limits<std::size_t>::max();
    std::size_t best = 0;
    // Every 3^b 5^c up to n, each doubled until it reaches n (at least once).
    for (std::size_t p5 = 1;; p5 *= 5) {
        for (std::size_t p = p5;; p *= 3) {
            std::size_t m = p;
            bool fits = true;
            do {
                if (m > top / 2) {
                    fits = false;
                    break;
                }
                m *= 2;
            } while (m < n);
            if (fits && (best == 0 || m < best)) best = m;
            if (p >= n || p > top / 3) break;
        }
        if (p5 >= n || p5 > top / 5) break;
    }
    return best;
}

sinc_record::sinc_record(const double* aa, int32_t nn) : nn_(nn) {
    const std::size_t n = fast_even_length(2 * static_cast<std::size_t>(nn));
    if (n == 0) throw std::bad_alloc();
    std::vector<std::complex<double>> padded(n);
    for (int32_t i = 0; i < nn; ++i) padded[static_cast<std::size_t>(i)] = aa[i];
    spectrum_.resize(n);
    const kissfft<double> forward(n, false);
    forward.transform(padded.data(), spectrum_.data());
}

void sinc_record::resample(int32_t k, double* ff) const {
    const std::size_t n = spectrum_.size();
    const auto ku = static_cast<std::size_t>(k);
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(std::complex<double>) / ku) throw std::bad_alloc();
    const std::size_t m = n * ku;
    const std::size_t half = n / 2;
    std::vector<std::complex<double>> wide(m);
    for (std::size_t f = 0; f < half; ++f) wide[f] = spectrum_[f];
    for (std::size_t f = 1; f < half; ++f) wide[m - f] = spectrum_[n - f];
    wide[half] = spectrum_[half] * 0.5;
    wide[m - half] = spectrum_[half] * 0.5;
    std::vector<std::complex<double>> back(m);
    const kissfft<double> inverse(m, true);
    inverse.transform(wide.data(), back.data());
    // KISS FFT does not normalise: forward then inverse at length m scales
    // by m.  The spectrum came from length n, so the interpolant is the
    // inverse over n (the normalised inverse scaled by k).
    const auto nd = static_cast<double>(n);
    const int64_t count = (static_cast<int64_t>(nn_) - 1) * k + 1;
    for (int64_t i = 0; i < count; ++i) ff[i] = back[static_cast<std::size_t>(i)].real() / nd;
}

}  // namespace vengine
