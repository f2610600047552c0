// What the documentation says about sampling: the oscillator takes the
// ground acceleration as linear between samples, and peaks only at the
// sample instants.  A record resampled by 10 along those straight lines is
// the same ground motion, so its run sees the 100 sps instants and nine
// more between each pair: its peaks can only be higher, by what the coarse
// run misses between samples, and the two agree wherever the response is
// slow beside the sample interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

// Nine straight-line samples between each pair, as the awk line in
// docs/specfloat-specfixed.md makes them: p + (c - p) * k / 10.
std::vector<double> resample10(const std::vector<double>& a) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i > 0)
            for (int k = 1; k < 10; ++k) r.push_back(a[i - 1] + (a[i] - a[i - 1]) * k / 10);
        r.push_back(a[i]);
    }
    return r;
}

struct ratios {
    std::vector<double> per, sd, sa;
};

// Sd and Sa at 100 sps over the same at 1000 sps, at every listed period.
ratios compare(const std::vector<double>& raw, double scale) {
    std::vector<double> coarse(raw.size());
    std::transform(raw.begin(), raw.end(), coarse.begin(), [scale](double v) { return v * scale; });
    std::vector<double> fine = resample10(raw);
    for (double& v : fine) v *= scale;
    ratios r;
    for (int i = 0; i < VELA_NPER_LONG; ++i) {
        const double ww = 6.283185307179586 / bper[i];
        const vela_result c = vela(0.05, ww, 0.01, coarse.data(), static_cast<int32_t>(coarse.size()));
        const vela_result f = vela(0.05, ww, 0.001, fine.data(), static_cast<int32_t>(fine.size()));
        r.per.push_back(bper[i]);
        r.sd.push_back(c.dd / f.dd);
        r.sa.push_back(c.zz / f.zz);
    }
    return r;
}

void expect_sampling_behaviour(const ratios& r) {
    for (std::size_t i = 0; i < r.per.size(); ++i) {
        // Never above the fine run but for rounding.
        EXPECT_LE(r.sd[i], 1.0 + 1e-8) << r.per[i];
        EXPECT_LE(r.sa[i], 1.0 + 1e-8) << r.per[i];
        // At a period of 100 intervals and more, the same peak.
        if (r.per[i] >= 1.0) {
            EXPECT_GT(r.sd[i], 0.999) << r.per[i];
        }
    }
}

TEST(Sampling, CoarseRunMissesOnlyWhatFallsBetweenSamples) {
    const std::vector<double> a = vtest::read_samples(VELA_SOURCE_DIR "/examples/synthetic_100sps.txt");
    ASSERT_GT(a.size(), 1000u);
    expect_sampling_behaviour(compare(a, 1.0));
}

// The figures docs/specfloat-specfixed.md gives for El Centro 1940 (RSN6, 180).
TEST(Sampling, FiguresForElCentro) {
    const std::vector<double> a = vtest::read_samples(VELA_SHARED_DATA "/series/rsn6_elc180_g.txt");
    if (a.empty()) GTEST_SKIP() << "the shared record rsn6_elc180_g.txt is not present";
    ASSERT_EQ(a.size(), 5372u);
    const ratios r = compare(a, 980.665);
    expect_sampling_behaviour(r);
    auto at = [&r](double T) {
        for (std::size_t i = 0; i < r.per.size(); ++i)
            if (r.per[i] == T) return std::pair<double, double>{r.sd[i], r.sa[i]};
        return std::pair<double, double>{NAN, NAN};
    };
    const struct {
        double T, sd, sa;
    } table[] = {{0.02, 0.9994, 0.9993}, {0.04, 0.9999, 0.9998}, {0.05, 0.9998, 1.0000}, {0.06, 0.9868, 0.9938},
                 {0.07, 0.9937, 0.9860}, {0.08, 0.9963, 1.0000}, {0.09, 0.9773, 0.9894}, {0.1, 0.9772, 0.9763},
                 {0.2, 0.9992, 0.9988},  {0.5, 0.9989, 0.9988},  {1.0, 0.9995, 1.0000}};
    for (const auto& row : table) {
        EXPECT_NEAR(at(row.T).first, row.sd, 0.00005) << row.T;
        EXPECT_NEAR(at(row.T).second, row.sa, 0.00005) << row.T;
    }
}

}  // namespace
