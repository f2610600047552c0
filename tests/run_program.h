// Runs a built program as a user would: arguments, environment, what it gets
// on standard input, where its standard output goes, and what comes back on
// standard output, standard error and the status.  Every test that starts a
// process goes through run(); spawn_helper.h is a thin layer over it.
#ifndef VELA_TESTS_RUN_PROGRAM_H
#define VELA_TESTS_RUN_PROGRAM_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

struct run_result {
    std::string out;
    std::string err;
    int status = -1000;  // exit status 0..255, or -signal when killed
};

// Environment changes: a value sets the variable, nullopt removes it.
using env_changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct run_options {
    // Standard input: the `input` bytes through a pipe (default), a file
    // (a directory makes reading fail), or closed altogether.
    std::string stdin_path{};
    bool close_stdin = false;
    // Standard output: captured (default), a file such as "/dev/full",
    // closed altogether, or a pipe whose reader has gone before the program
    // starts (as after `| head -1` has read its line).
    std::string stdout_path{};
    bool close_stdout = false;
    bool stdout_reader_gone = false;
    // SIGPIPE in the program: at its default, as a shell leaves it, or
    // ignored, as some parents leave it.
    bool ignore_sigpipe = false;
    env_changes env{};
};

// A program that cannot be started gives status 127 and says why on stderr.
run_result run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const run_options& opt = {});

// Reads a whole file; returns false when it cannot be opened.
bool read_file(const std::string& path, std::string& text);

// The numbers of a file of samples, one after the other (strtod); empty when
// the file cannot be read.
std::vector<double> read_samples(const std::string& path);

// A series file of the shared data (data_dir/series/name): its samples in
// cm/s^2 and its interval, s.
struct series {
    std::string name;
    double dt;
    std::vector<double> aa;
};

// The series files the shared data holds, with their rates and units in one
// table; each read and scaled to cm/s^2.  Names not in the table, and files
// that are absent, are left out.
std::vector<series> read_series(const std::string& data_dir, const std::vector<std::string>& names);

// Every series file of the table that is present.
std::vector<series> read_all_series(const std::string& data_dir);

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

// The record linear between samples on k sub-steps, written from the text
// of engine.h: k samples an interval, aa[i] + (aa[i + 1] - aa[i]) * (j / k),
// then the last sample.
inline std::vector<double> linear_on(const std::vector<double>& aa, std::int32_t k) {
    if (aa.size() <= 1) return aa;
    std::vector<double> ff;
    for (std::size_t i = 0; i + 1 < aa.size(); ++i) {
        ff.push_back(aa[i]);
        for (std::int32_t j = 1; j < k; ++j) ff.push_back(aa[i] + (aa[i + 1] - aa[i]) * (double(j) / double(k)));
    }
    ff.push_back(aa.back());
    return ff;
}

}  // namespace vtest

#endif
