// Runs a built program as a user would: arguments, bytes on standard input,
// and what comes back on standard output, standard error and the status.
#ifndef VELA_TESTS_RUN_PROGRAM_H
#define VELA_TESTS_RUN_PROGRAM_H

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct run_result {
    std::string out;
    std::string err;
    int status = -1000;  // exit status 0..255, or -signal when killed
};

struct run_options {
    // Where standard output goes: captured (default), a file path such as
    // "/dev/full", or closed altogether.
    std::string stdout_path;
    bool close_stdout = false;
};

run_result run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const run_options& opt = {});

// Reads a whole file; returns false when it cannot be opened.
bool read_file(const std::string& path, std::string& text);

// The numbers of a file of samples, one after the other (strtod); empty when
// the file cannot be read.
std::vector<double> read_samples(const std::string& path);

// splitmix64: the same pseudo-random sequence on every platform.
struct rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
    std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(n)); }
};

}  // namespace vtest

#endif
