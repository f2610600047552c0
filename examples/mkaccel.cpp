// mkaccel: writes the bundled synthetic accelerogram.
//
//   mkaccel [seed] > synthetic_100sps.txt
//
// A seeded, reproducible stand-in for a real record: white noise shaped by a
// Kanai-Tajimi ground filter (a stiff, well-damped soil column, 2.5 Hz, 60 %),
// a Clough-Penzien high-pass that keeps the ground displacement from
// drifting, and a build-up / strong-motion / decay envelope.  30 s at 100
// samples per second, in cm/s^2, peak ground acceleration 250 cm/s^2.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// splitmix64: a fixed generator, so that every platform makes the same noise.
struct rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }
    double normal() {
        const double pi = 3.141592653589793;
        return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * pi * uniform());
    }
};

// One linear filter stage x'' + 2 z w x' + w^2 x = f, stepped with small
// explicit substeps (the noise is far below the substep rate).
struct sdof {
    double w, z, x = 0.0, v = 0.0;
    // Returns the relative acceleration x''.
    double step(double f, double h) {
        const double acc = f - 2.0 * z * w * v - w * w * x;
        v += acc * h;
        x += v * h;
        return acc;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 19400518;
    const double pi = 3.141592653589793;
    const double sps = 100.0, duration = 30.0, pga = 250.0;
    const int sub = 20;  // filter substeps per sample
    const int n = static_cast<int>(duration * sps);
    const double h = 1.0 / (sps * sub);

    rng r{seed};
    sdof ground{2.0 * pi * 2.5, 0.6};
    sdof highpass{2.0 * pi * 0.2, 0.9};
    std::vector<double> a(n);
    for (int i = 0; i < n; ++i) {
        double ahp = 0.0;
        for (int k = 0; k < sub; ++k) {
            ground.step(r.normal() / std::sqrt(h), h);
            // Absolute acceleration of the soil filter drives the high-pass,
            // whose relative acceleration is the ground motion.
            const double ag = -(2.0 * ground.z * ground.w * ground.v + ground.w * ground.w * ground.x);
            ahp = highpass.step(ag, h);
        }
        const double t = i / sps;
        // Build-up over 2 s, strong motion to 8 s, exponential decay after.
        const double env = t < 2.0 ? (t / 2.0) * (t / 2.0) : t < 8.0 ? 1.0 : std::exp(-0.25 * (t - 8.0));
        a[static_cast<std::size_t>(i)] = ahp * env;
    }
    double peak = 0.0;
    for (double v : a) peak = std::fabs(v) > peak ? std::fabs(v) : peak;
    for (double v : a) std::printf("%.4f\n", v * (pga / peak));
    return 0;
}
