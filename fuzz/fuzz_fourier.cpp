// The Fourier library on arbitrary bytes: the first bytes choose the
// options (nfft rule, demean, taper, bandwidth, cut-off, min_bins, a pair or
// not, the frequencies), the rest are the samples as doubles.  Whatever the
// input, vela_fourier either refuses with a status and a message or gives,
// at every frequency, NaN with its flag or a value with none, the bins
// counted as the flag says; and its FAS of component 1 is, to the bit,
// vela_ko_smooth over vela_fas.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "vela/fourier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint8_t* o = data;
    const std::string ctx = "input of " + std::to_string(size) + " bytes";
    const int32_t rule = o[0] & 1;
    const int demean = (o[0] >> 1) & 1;
    const bool pair = (o[0] >> 2) & 1;
    const double taper = (o[1] % 5) * 0.25;
    const double b = 1.0 + o[2] * 2.0;
    const double c = (o[3] & 3) == 0 ? VELA_KO_NO_CUTOFF : 1.0 + (o[3] >> 2) * 0.1;
    const int32_t min_bins = 1 + (o[4] & 7);
    const double dt = 0.001 * (1 + o[5]);
    const int nfreq = 1 + (o[6] & 15);
    std::vector<double> f;
    for (int i = 0; i < nfreq; ++i) f.push_back(0.05 * std::pow(1.3, i + (o[7] & 31)));
    std::vector<double> a((size - 8) / sizeof(double));
    if (a.empty()) return 0;
    std::memcpy(a.data(), data + 8, a.size() * sizeof(double));
    const std::size_t half = pair ? a.size() / 2 : a.size();
    if (half == 0) return 0;
    std::vector<double> a2(a.begin() + static_cast<std::ptrdiff_t>(a.size() - half), a.end());
    a.resize(pair ? a.size() - half : a.size());

    vela_fourier_request req{};
    req.a1 = a.data();
    req.n1 = static_cast<int32_t>(a.size());
    if (pair) {
        req.a2 = a2.data();
        req.n2 = static_cast<int32_t>(a2.size());
    }
    req.dt = dt;
    req.freqs = f.data();
    req.nfreq = nfreq;
    req.nfft_rule = rule;
    req.demean = demean;
    req.taper = taper;
    req.bandwidth = b;
    req.cutoff = c;
    req.min_bins = min_bins;
    std::vector<double> v[VELA_FOURIER_NQUANTITIES];
    vela_fourier_result res{};
    for (int q = 0; q < (pair ? VELA_FOURIER_NQUANTITIES : 1); ++q) {
        v[q].assign(f.size(), -1.0);
        res.values[q] = v[q].data();
    }
    std::vector<int32_t> bins(f.size()), flags(f.size());
    res.bins = bins.data();
    res.flags = flags.data();
    char msg[256];
    const int32_t st = vela_fourier(&req, &res, msg, sizeof msg);
    if (st != VELA_OK) {
        VFUZZ_CHECK(msg[0] != '\0', ctx);
        VFUZZ_CHECK(v[0] == std::vector<double>(f.size(), -1.0), ctx);
        return 0;
    }
    for (std::size_t i = 0; i < f.size(); ++i) {
        VFUZZ_CHECK(std::isnan(v[0][i]) == (flags[i] != 0), ctx);
        if (flags[i] == VELA_FOURIER_FEW_BINS) VFUZZ_CHECK(bins[i] < min_bins, ctx);
        // A value: at least 0, +infinity only where the sums overflow.
        if (flags[i] == 0) VFUZZ_CHECK(bins[i] >= min_bins && v[0][i] >= 0.0, ctx);
    }
    int32_t nb = 0;
    VFUZZ_CHECK(vela_fas(a.data(), res.nn, dt, rule, demean, taper, nullptr, 0, &nb, msg, sizeof msg) == VELA_OK, ctx);
    std::vector<double> raw(static_cast<std::size_t>(nb)), sm(f.size());
    VFUZZ_CHECK(vela_fas(a.data(), res.nn, dt, rule, demean, taper, raw.data(), nb, &nb, msg, sizeof msg) == VELA_OK,
                ctx);
    VFUZZ_CHECK(vela_ko_smooth(raw.data(), nb, res.df, f.data(), nfreq, b, c, min_bins, 0.5 / dt, sm.data(), nullptr,
                               nullptr, msg, sizeof msg) == VELA_OK,
                ctx);
    for (std::size_t i = 0; i < f.size(); ++i)
        VFUZZ_CHECK(std::bit_cast<uint64_t>(sm[i]) == std::bit_cast<uint64_t>(v[0][i]), ctx);
    return 0;
}
