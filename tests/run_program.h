// Runs a built program as a user would: arguments, bytes on standard input,
// and what comes back on standard output, standard error and the status.
#ifndef VELA_TESTS_RUN_PROGRAM_H
#define VELA_TESTS_RUN_PROGRAM_H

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

}  // namespace vtest

#endif
