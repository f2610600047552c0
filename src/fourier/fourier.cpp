// Fourier amplitude spectra and their Konno-Ohmachi smoothing (fourier.h).
#include "vela/fourier.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <kissfft/kissfft.hh>

namespace {

void say(char* msg, size_t msglen, const char* fmt, auto... args) {
    if (msg != nullptr && msglen > 0) std::snprintf(msg, msglen, fmt, args...);
}

int32_t invalid(char* msg, size_t msglen, const char* what) {
    say(msg, msglen, "%s", what);
    return VELA_EINVAL;
}

bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }

// One record's checks: the message names the component when there are two.
int32_t check_samples(const double* a, int32_t n, const char* which, char* msg, size_t msglen) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(a[i])) {
            say(msg, msglen, "%ssample %d is not finite", which, static_cast<int>(i));
            return VELA_ENONFINITE;
        }
    return VELA_OK;
}

int32_t check_preparation(int32_t nfft_rule, double taper, char* msg, size_t msglen) {
    if (nfft_rule != VELA_NFFT_POW2 && nfft_rule != VELA_NFFT_N)
        return invalid(msg, msglen, "nfft_rule is neither VELA_NFFT_POW2 nor VELA_NFFT_N");
    if (!(taper >= 0.0 && taper <= 1.0)) return invalid(msg, msglen, "taper is not a fraction from 0 to 1");
    return VELA_OK;
}

int32_t check_smoothing(double df, const double* freqs, int32_t nfreq, double b, double c, int32_t min_bins,
                        char* msg, size_t msglen) {
    if (!finite_positive(df)) return invalid(msg, msglen, "df is not finite and above 0");
    if (freqs == nullptr || nfreq < 1) return invalid(msg, msglen, "no frequencies");
    for (int32_t i = 0; i < nfreq; ++i)
        if (!finite_positive(freqs[i])) {
            say(msg, msglen, "frequency %d is not finite and above 0 Hz", static_cast<int>(i));
            return VELA_EINVAL;
        }
    if (!finite_positive(b)) return invalid(msg, msglen, "bandwidth is not finite and above 0");
    if (!(c == VELA_KO_NO_CUTOFF || finite_positive(c)))
        return invalid(msg, msglen, "cutoff is not finite and above 0 (or VELA_KO_NO_CUTOFF)");
    if (min_bins < 1) return invalid(msg, msglen, "min_bins is below 1");
    return VELA_OK;
}

// The transform of one length, made once and used for every component:
// KISS FFT builds its twiddles in the constructor, which costs as much as a
// transform.  An even nfft goes through the real-input transform (a complex
// one of nfft / 2 points and a split), an odd one through the complex
// transform of nfft points.  Throws std::bad_alloc.
class fas_maker {
public:
    explicit fas_maker(int32_t nfft)
        : nfft_(static_cast<std::size_t>(nfft)),
          even_(nfft % 2 == 0),
          fft_(even_ ? nfft_ / 2 : nfft_, false),
          real_(nfft_),
          in_(even_ ? 0 : nfft_),
          out_(even_ ? nfft_ / 2 : nfft_) {}

    // The prepared record, padded, to FAS bins 0 .. nfft/2 in fas.
    void run(const double* a, int32_t n, double dt, bool demean, double taper, double* fas) {
        double m = 0.0;
        if (demean) {
            double sum = 0.0;
            for (int32_t i = 0; i < n; ++i) sum += a[i];
            m = sum / static_cast<double>(n);
        }
        std::fill(real_.begin(), real_.end(), 0.0);
        for (int32_t i = 0; i < n; ++i) real_[static_cast<std::size_t>(i)] = demean ? a[i] - m : a[i];
        if (taper > 0.0) {
            // h <= n / 2, so the two ends never overlap.
            const auto h = static_cast<int32_t>(std::floor(taper * static_cast<double>(n) / 2.0));
            for (int32_t i = 0; i < h; ++i) {
                const double w =
                    0.5 * (1.0 - std::cos((VELA_PI * static_cast<double>(i)) / static_cast<double>(h)));
                real_[static_cast<std::size_t>(i)] *= w;
                real_[static_cast<std::size_t>(n - 1 - i)] *= w;
            }
        }
        auto amplitude = [dt](double re, double im) { return dt * std::sqrt(re * re + im * im); };
        if (even_) {
            // Bin 0 holds X[0] and X[nfft/2] as its real and imaginary parts.
            fft_.transform_real(real_.data(), out_.data());
            const std::size_t half = nfft_ / 2;
            fas[0] = amplitude(out_[0].real(), 0.0);
            for (std::size_t k = 1; k < half; ++k) fas[k] = amplitude(out_[k].real(), out_[k].imag());
            fas[half] = amplitude(out_[0].imag(), 0.0);
        } else {
            for (std::size_t i = 0; i < nfft_; ++i) in_[i] = real_[i];
            fft_.transform(in_.data(), out_.data());
            for (std::size_t k = 0; k <= nfft_ / 2; ++k) fas[k] = amplitude(out_[k].real(), out_[k].imag());
        }
    }

private:
    std::size_t nfft_;
    bool even_;
    kissfft<double> fft_;
    std::vector<double> real_;
    std::vector<std::complex<double>> in_, out_;
};

// Samples near the largest double overflow the sums of the transform (or
// of the demeaning, or the squares of the EAS): such a spectrum is refused
// rather than smoothed into an infinity or a NaN that no flag explains.
int32_t check_spectrum(const std::vector<double>& s, const char* what, char* msg, size_t msglen) {
    for (const double v : s)
        if (!std::isfinite(v)) {
            say(msg, msglen, "the %s overflows the range of a double (samples too large)", what);
            return VELA_ENONFINITE;
        }
    return VELA_OK;
}

// The first bin k in [lo, hi) for which pred(k) is false, pred being true
// then false along k (the window's edges are monotone in k).
template <class Pred>
int32_t first_false(int32_t lo, int32_t hi, Pred pred) {
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// x = b (log10 f - log10 fc): each bin's logarithm is taken once for all
// the windows it falls in (a bin of the NGA-West2 set lies in about three).
double weight_of(double d, double b) {
    const double x = b * d;
    if (x == 0.0) return 1.0;
    const double s = std::sin(x) / x;
    return (s * s) * (s * s);
}

// Smooths nq spectra on the same bins at every frequency: the window and
// its weights are worked out once per frequency for all of them.  Writes
// outs[q][i], bins[i] and flags[i] (when not NULL) and counts the flags.
void smooth_many(const double* const* spectra, double* const* outs, int nq, int32_t nbins, double df,
                 const double* freqs, int32_t nfreq, double b, double c, int32_t min_bins, double nyquist,
                 int32_t* bins, int32_t* flags, int32_t& above, int32_t& few) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    above = few = 0;
    std::vector<double> logf(static_cast<std::size_t>(nbins));
    for (int32_t k = 1; k < nbins; ++k) logf[static_cast<std::size_t>(k)] = std::log10(static_cast<double>(k) * df);
    for (int32_t i = 0; i < nfreq; ++i) {
        const double fc = freqs[i];
        const double logfc = std::log10(fc);
        auto lg = [&](int32_t k) { return logf[static_cast<std::size_t>(k)] - logfc; };
        int32_t flag = 0, k0 = 1, k1 = nbins, count = 0;
        if (nyquist > 0.0 && fc > nyquist) {
            flag = VELA_FOURIER_ABOVE_NYQUIST;
        } else if (c == VELA_KO_NO_CUTOFF) {
            // The window is every bin; what counts is the main lobe |x| < pi.
            const int32_t lo = first_false(1, nbins, [&](int32_t k) { return !(b * lg(k) > -VELA_PI); });
            const int32_t hi = first_false(lo, nbins, [&](int32_t k) { return b * lg(k) < VELA_PI; });
            count = hi - lo;
        } else {
            const double w = c / b;
            k0 = first_false(1, nbins, [&](int32_t k) { return lg(k) < -w; });
            k1 = first_false(k0, nbins, [&](int32_t k) { return lg(k) <= w; });
            count = k1 - k0;
        }
        if (flag == 0 && count < min_bins) flag = VELA_FOURIER_FEW_BINS;
        if (flag != 0) {
            for (int q = 0; q < nq; ++q) outs[q][i] = nan;
        } else {
            double wsum = 0.0;
            double sums[VELA_FOURIER_NQUANTITIES] = {};
            for (int32_t k = k0; k < k1; ++k) {
                const double wk = weight_of(lg(k), b);
                wsum += wk;
                for (int q = 0; q < nq; ++q) sums[q] += wk * spectra[q][k];
            }
            for (int q = 0; q < nq; ++q) outs[q][i] = sums[q] / wsum;
        }
        above += flag == VELA_FOURIER_ABOVE_NYQUIST ? 1 : 0;
        few += flag == VELA_FOURIER_FEW_BINS ? 1 : 0;
        if (bins != nullptr) bins[i] = count;
        if (flags != nullptr) flags[i] = flag;
    }
}

}  // namespace

extern "C" {

double vela_ko_weight(double f, double fc, double b) { return weight_of(std::log10(f) - std::log10(fc), b); }

int32_t vela_fourier_nfft(int32_t n, int32_t nfft_rule) {
    if (n < 1) return 0;
    if (nfft_rule == VELA_NFFT_N) return n;
    if (nfft_rule != VELA_NFFT_POW2) return 0;
    int64_t p = 1;
    while (p < n) p *= 2;
    return p > INT32_MAX ? 0 : static_cast<int32_t>(p);
}

int32_t vela_fas(const double* a, int32_t n, double dt, int32_t nfft_rule, int32_t demean, double taper, double* fas,
                 int32_t cap, int32_t* nbins, char* msg, size_t msglen) {
    say(msg, msglen, "%s", "");
    if (nbins == nullptr) return invalid(msg, msglen, "nbins is NULL");
    if (a == nullptr || n < 1) return invalid(msg, msglen, "no samples");
    if (!finite_positive(dt)) return invalid(msg, msglen, "dt is not finite and above 0 s");
    if (const int32_t st = check_preparation(nfft_rule, taper, msg, msglen); st != VELA_OK) return st;
    const int32_t nfft = vela_fourier_nfft(n, nfft_rule);
    if (nfft == 0) return invalid(msg, msglen, "nfft would exceed INT32_MAX");
    const int32_t nb = nfft / 2 + 1;
    if (cap == 0) {
        *nbins = nb;
        return VELA_OK;
    }
    if (cap < nb || fas == nullptr) return invalid(msg, msglen, "fas holds fewer than nfft / 2 + 1 values");
    if (const int32_t st = check_samples(a, n, "", msg, msglen); st != VELA_OK) return st;
    try {
        std::vector<double> tmp(static_cast<std::size_t>(nb));
        fas_maker(nfft).run(a, n, dt, demean != 0, taper, tmp.data());
        if (const int32_t st = check_spectrum(tmp, "FAS", msg, msglen); st != VELA_OK) return st;
        for (int32_t k = 0; k < nb; ++k) fas[k] = tmp[static_cast<std::size_t>(k)];
    } catch (const std::bad_alloc&) {
        say(msg, msglen, "%s", "out of memory for the transform");
        return VELA_ENOMEM;
    }
    *nbins = nb;
    return VELA_OK;
}

int32_t vela_ko_smooth(const double* amp, int32_t nbins, double df, const double* freqs, int32_t nfreq, double b,
                       double c, int32_t min_bins, double nyquist, double* out, int32_t* bins, int32_t* flags,
                       char* msg, size_t msglen) {
    say(msg, msglen, "%s", "");
    if (amp == nullptr || nbins < 1) return invalid(msg, msglen, "no spectrum");
    if (out == nullptr) return invalid(msg, msglen, "out is NULL");
    if (const int32_t st = check_smoothing(df, freqs, nfreq, b, c, min_bins, msg, msglen); st != VELA_OK) return st;
    if (!(nyquist >= 0.0)) return invalid(msg, msglen, "nyquist is below 0");
    const double* spectra[1] = {amp};
    double* outs[1] = {out};
    int32_t above = 0, few = 0;
    try {
        smooth_many(spectra, outs, 1, nbins, df, freqs, nfreq, b, c, min_bins, nyquist, bins, flags, above, few);
    } catch (const std::bad_alloc&) {
        say(msg, msglen, "%s", "out of memory for the bins' logarithms");
        return VELA_ENOMEM;
    }
    return VELA_OK;
}

int32_t vela_fourier(const vela_fourier_request* req, vela_fourier_result* out, char* msg, size_t msglen) {
    say(msg, msglen, "%s", "");
    if (req == nullptr || out == nullptr) return invalid(msg, msglen, "req or out is NULL");
    const bool pair = req->a2 != nullptr;
    if (req->a1 == nullptr || req->n1 < 1) return invalid(msg, msglen, "no samples in component 1");
    if (pair && req->n2 < 1) return invalid(msg, msglen, "no samples in component 2");
    if (!pair && req->n2 != 0) return invalid(msg, msglen, "n2 is not 0 without a2");
    if (!finite_positive(req->dt)) return invalid(msg, msglen, "dt is not finite and above 0 s");
    if (const int32_t st = check_preparation(req->nfft_rule, req->taper, msg, msglen); st != VELA_OK) return st;
    const int32_t nn = pair ? std::min(req->n1, req->n2) : req->n1;
    const int32_t nfft = vela_fourier_nfft(nn, req->nfft_rule);
    if (nfft == 0) return invalid(msg, msglen, "nfft would exceed INT32_MAX");
    // The same product and quotient as vela_fas documents for its bins.
    const double df = 1.0 / (static_cast<double>(nfft) * req->dt);
    if (const int32_t st =
            check_smoothing(df, req->freqs, req->nfreq, req->bandwidth, req->cutoff, req->min_bins, msg, msglen);
        st != VELA_OK)
        return st;
    int nq = 0;
    for (int q = 0; q < VELA_FOURIER_NQUANTITIES; ++q) {
        if (out->values[q] == nullptr) continue;
        if (q != VELA_FOURIER_FAS1 && !pair) {
            say(msg, msglen, "%s needs a pair (a2)", vela_fourier_quantity_name(q, 0));
            return VELA_EINVAL;
        }
        ++nq;
    }
    if (const int32_t st = check_samples(req->a1, nn, pair ? "component 1: " : "", msg, msglen); st != VELA_OK)
        return st;
    if (pair)
        if (const int32_t st = check_samples(req->a2, nn, "component 2: ", msg, msglen); st != VELA_OK) return st;
    const int32_t nb = nfft / 2 + 1;
    const auto nbu = static_cast<std::size_t>(nb);
    std::vector<double> amp[VELA_FOURIER_NQUANTITIES];
    try {
        std::vector<double> f1(nbu), f2(pair ? nbu : 0);
        fas_maker maker(nfft);
        maker.run(req->a1, nn, req->dt, req->demean != 0, req->taper, f1.data());
        if (pair) maker.run(req->a2, nn, req->dt, req->demean != 0, req->taper, f2.data());
        if (const int32_t st = check_spectrum(f1, pair ? "FAS of component 1" : "FAS", msg, msglen); st != VELA_OK)
            return st;
        if (const int32_t st = check_spectrum(f2, "FAS of component 2", msg, msglen); st != VELA_OK) return st;
        for (int q = 0; q < VELA_FOURIER_NQUANTITIES; ++q) {
            if (out->values[q] == nullptr) continue;
            if (q == VELA_FOURIER_FAS1) {
                amp[q] = f1;
                continue;
            }
            if (q == VELA_FOURIER_FAS2) {
                amp[q] = f2;
                continue;
            }
            amp[q].resize(nbu);
            for (std::size_t k = 0; k < nbu; ++k) {
                const double x = f1[k], y = f2[k];
                amp[q][k] = q == VELA_FOURIER_EAS ? std::sqrt((x * x + y * y) / 2.0)
                             : q == VELA_FOURIER_GM ? std::sqrt(x * y)
                                                    : (x + y) / 2.0;
            }
            if (const int32_t st = check_spectrum(amp[q], vela_fourier_quantity_name(q, 0), msg, msglen);
                st != VELA_OK)
                return st;
        }
    } catch (const std::bad_alloc&) {
        say(msg, msglen, "%s", "out of memory for the transform");
        return VELA_ENOMEM;
    }
    const double* spectra[VELA_FOURIER_NQUANTITIES];
    double* outs[VELA_FOURIER_NQUANTITIES];
    int m = 0;
    for (int q = 0; q < VELA_FOURIER_NQUANTITIES; ++q) {
        if (out->values[q] == nullptr) continue;
        spectra[m] = amp[q].data();
        outs[m] = out->values[q];
        ++m;
    }
    int32_t above = 0, few = 0;
    try {
        smooth_many(spectra, outs, nq, nb, df, req->freqs, req->nfreq, req->bandwidth, req->cutoff, req->min_bins,
                    0.5 / req->dt, out->bins, out->flags, above, few);
    } catch (const std::bad_alloc&) {
        say(msg, msglen, "%s", "out of memory for the bins' logarithms");
        return VELA_ENOMEM;
    }
    out->nn = nn;
    out->truncated = pair && req->n1 != req->n2 ? 1 : 0;
    out->nfft = nfft;
    out->df = df;
    out->above_nyquist = above;
    out->few_bins = few;
    return VELA_OK;
}

const char* vela_fourier_quantity_name(int32_t q, int32_t single) {
    static const char* const names[VELA_FOURIER_NQUANTITIES] = {"fas_h1", "fas_h2", "eas", "fas_gm", "fas_am"};
    if (q < 0 || q >= VELA_FOURIER_NQUANTITIES) return nullptr;
    return q == VELA_FOURIER_FAS1 && single != 0 ? "fas" : names[q];
}

namespace {

struct frequency_set {
    const char* name;
    int32_t n;
    void (*fill)(double*);
};

void nga_west2_eas(double* out) {
    for (int32_t k = -100; k <= 200; ++k) out[k + 100] = std::pow(10.0, static_cast<double>(k) / 100.0);
}

constexpr frequency_set frequency_sets[] = {
    {"nga-west2-eas", VELA_NFREQ_NGA_WEST2_EAS, nga_west2_eas},
};

}  // namespace

int32_t vela_frequency_set(const char* name, double* out, int32_t cap, int32_t* n) {
    if (n != nullptr) *n = 0;
    if (name == nullptr) return VELA_EINVAL;
    for (const auto& s : frequency_sets) {
        if (std::strcmp(name, s.name) != 0) continue;
        if (n != nullptr) *n = s.n;
        if (out != nullptr && cap >= s.n) s.fill(out);
        return VELA_OK;
    }
    return VELA_EINVAL;
}

const char* vela_frequency_set_name(int32_t i) {
    constexpr auto count = static_cast<int32_t>(sizeof frequency_sets / sizeof frequency_sets[0]);
    return i >= 0 && i < count ? frequency_sets[i].name : nullptr;
}

}  // extern "C"
