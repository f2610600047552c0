// mkbench: writes the benchmark record.
//
//   mkbench [samples] > record.txt
//
// Deterministic (a fixed generator, no library random numbers): the same
// bytes on every machine.  Band-passed noise under a build-up / strong
// motion / decay envelope, in cm/s^2 with four decimals, peak about 300, as
// real records are written.  100000 samples by default.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    std::uint64_t s = 20260101;
    auto next = [&s] {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    double lp = 0.0, lp2 = 0.0, slow = 0.0;
    for (long i = 0; i < n; ++i) {
        const double u = static_cast<double>(next() >> 11) * 0x1p-53 - 0.5;
        // Two first-order low-passes keep the energy mostly below a fifth of
        // the rate; taking out a much slower one removes the long-period
        // drift that real records are filtered free of.
        lp += 0.3 * (u - lp);
        lp2 += 0.3 * (lp - lp2);
        slow += 0.05 * (lp2 - slow);
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double env = t < 0.1 ? t / 0.1 : t < 0.4 ? 1.0 : std::exp(-6.0 * (t - 0.4));
        std::printf("%.4f\n", 1500.0 * (lp2 - slow) * env);
    }
    return 0;
}
