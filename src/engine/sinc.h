// Band-limited resampling of a record by an integer factor, through the
// FFT (KISS FFT, BSD-3-Clause, header-only): the interpolation a user picks
// who takes the record as samples of a signal without content above the
// Nyquist frequency, rather than as samples joined by straight lines.
#ifndef VELA_ENGINE_SINC_H
#define VELA_ENGINE_SINC_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vengine {

// The smallest even 2^a 3^b 5^c (a >= 1) that is >= n: a length KISS FFT
// factors into its fast butterflies.  0 when there is none in size_t.
std::size_t fast_even_length(std::size_t n) noexcept;

// The spectrum of one record, computed once and resampled by any k.
class sinc_record {
public:
    // aa[0 .. nn-1], nn >= 2, padded with zeros to fast_even_length(2 nn).
    // Throws std::bad_alloc when the arrays cannot be had.
    sinc_record(const double* aa, int32_t nn);

    // The record resampled by k >= 2 into ff: its first (nn - 1) k + 1
    // samples, sample m at time m dt / k.  Throws std::bad_alloc when the
    // k-fold arrays cannot be had (or their size overflows).
    void resample(int32_t k, double* ff) const;

    // The padded length.
    std::size_t padded() const noexcept { return spectrum_.size(); }

private:
    int32_t nn_;
    std::vector<std::complex<double>> spectrum_;
};

}  // namespace vengine

#endif
