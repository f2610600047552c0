// mkaccel: writes the bundled synthetic accelerograms.
//
//   mkaccel [seed] > synthetic_100sps.txt
//   mkaccel --at2 COMPONENT SEED SPS PGA > file.AT2
//
// The first form prints one value a line in cm/s^2.  The second writes the
// same kind of motion as a PEER AT2 file (samples in g, five to a line), so
// that the everyday job (an agency file pair through vela) has a record the
// project made itself: examples/synthetic_h1.AT2 and synthetic_h2.AT2 are
//   mkaccel --at2 H1 19400518 100 250
//   mkaccel --at2 H2 19400519 100 180
//
// A seeded, reproducible stand-in for a real record: white noise shaped by a
// Kanai-Tajimi ground filter (a stiff, well-damped soil column, 2.5 Hz, 60 %),
// a Clough-Penzien high-pass that keeps the ground displacement from
// drifting, and a build-up / strong-motion / decay envelope.  30 s at 100
// samples per second, in cm/s^2, peak ground acceleration 250 cm/s^2 (by default).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The motion: n samples at sps, scaled to the peak pga (cm/s^2).
std::vector<double> synthesise(std::uint64_t seed, double sps, double pga) {
    const double pi = 3.141592653589793;
    const double duration = 30.0;
    const int sub = 20;  // filter substeps per sample
    const int n = static_cast<int>(duration * sps);
    const double h = 1.0 / (sps * sub);

    rng r{seed};
    sdof ground{2.0 * pi * 2.5, 0.6};
    sdof highpass{2.0 * pi * 0.2, 0.9};
    std::vector<double> a(static_cast<std::size_t>(n));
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
    for (double& v : a) v *= pga / peak;
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--at2") == 0) {
        if (argc != 6) {
            std::fprintf(stderr, "usage: mkaccel --at2 COMPONENT SEED SPS PGA_CM_S2\n");
            return 1;
        }
        const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
        const double sps = std::strtod(argv[4], nullptr), pga = std::strtod(argv[5], nullptr);
        if (!(sps > 0.0 && sps <= 1000.0 && pga > 0.0)) {
            std::fprintf(stderr, "mkaccel: SPS must be in (0, 1000] and PGA above 0\n");
            return 1;
        }
        const std::vector<double> a = synthesise(seed, sps, pga);
        std::printf("PEER NGA STRONG MOTION DATABASE RECORD\n");
        std::printf("Synthetic (vela mkaccel seed %llu), 1/1/2000, VELA-SYN, %s\n",
                    static_cast<unsigned long long>(seed), argv[2]);
        std::printf("ACCELERATION TIME SERIES IN UNITS OF G\n");
        std::printf("NPTS=%7zu, DT= %.5f SEC\n", a.size(), 1.0 / sps);
        const double g = 980.665;
        for (std::size_t i = 0; i < a.size(); ++i)
            std::printf("%15.7E%s", a[i] / g, (i % 5 == 4 || i + 1 == a.size()) ? "\n" : "");
        return 0;
    }
    const std::uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 19400518;
    for (double v : synthesise(seed, 100.0, 250.0)) std::printf("%.4f\n", v);
    return 0;
}
