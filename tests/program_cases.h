// The whole-program cases of specfloat and specfixed: one table per program,
// each row one thing a user may do (arguments, standard input, where the
// output goes) with everything the program must give back.  The tables are
// run by test_specfloat and test_specfixed, run again under every kernel by
// test_kernel_programs, and read by test_manpages for the exit statuses.
#ifndef VELA_TESTS_PROGRAM_CASES_H
#define VELA_TESTS_PROGRAM_CASES_H

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run_program.h"

namespace vtest {

// Where the program's standard output goes.
enum class stdout_to {
    capture,
    dev_full,
    closed,
    head_one,               // `prog ... | head -1` as a shell runs it
    reader_gone,            // a pipe whose reader went before the write; SIGPIPE at its default
    reader_gone_sigpipe_ignored,
};

struct program_case;

// Runs the program of a row again, in the same environment (the same
// forced kernel), for checks that compare with another run.
struct rerun {
    std::string program;
    env_changes env;
    run_result operator()(const std::vector<std::string>& args, const std::string& input) const;
};

using case_check = std::function<::testing::AssertionResult(const program_case&, const run_result&, const rerun&)>;

struct program_case {
    std::string name{};
    std::vector<std::string> args{};
    std::string input{};       // piped to standard input
    std::string stdin_path{};  // instead: this file ("/" makes reading fail); under
                               // VELA_SHARED_DATA the row is skipped when the file is absent
    bool close_stdin = false;
    stdout_to out_to = stdout_to::capture;
    // Standard output exactly; nullopt leaves it to `check`.
    std::optional<std::string> out = std::string();
    // Standard error, all of it: literal text where "..." stands for any
    // characters within one line ("specfloat: line 2: ...\n" is one line
    // that begins so).  nullopt leaves it to `check`.
    std::optional<std::string> err = std::string();
    case_check check = {};
    int status = 0;  // exit status, or -signal
    std::string from{};  // provenance: what the row stands for, where its expectation comes from
};

const std::vector<program_case>& specfloat_cases();
const std::vector<program_case>& specfixed_cases();

// Runs a row's program with the row's input and output arrangement;
// `env` adds to it (a forced kernel).
run_result run_case(const std::string& program, const program_case& c, const env_changes& env = {});

// The row's expectations against a run of it.
void expect_case(const std::string& program, const program_case& c, const run_result& r, const env_changes& env = {});

// The shared record a row reads when it is not there (the caller skips the
// row), or "".
std::string absent_shared_file(const program_case& c);

// Whether `text` is matched by the stderr pattern described above.
bool matches_pattern(const std::string& text, const std::string& pattern);

// Names for parameterised tests: letters, digits and '_', unique in a table.
std::string test_name(const std::vector<program_case>& table, std::size_t i);

// --- Helpers for building rows. ---

std::string repeat(const std::string& s, std::size_t n);
std::vector<std::string> lines_of(const std::string& s);  // without their '\n'
std::string example_path();  // examples/synthetic_100sps.txt
std::string shared_path(const std::string& relative);  // under VELA_SHARED_DATA
// A deterministic noise record under an envelope, "%.4f" per line.
std::string noise_record(int n, double amp, std::uint64_t seed);

// Standard output equals that of the same program with other arguments (or
// other input), which must succeed; `not_input`, when given, must give other
// output, so that the comparison can tell the samples apart.
case_check same_output_as_args(std::vector<std::string> args);
case_check same_output_as_input(std::string input, std::string not_input = "");
// `| head -1`: the first line of the output of the row run on its own.
::testing::AssertionResult first_line_of_whole_output(const program_case& c, const run_result& r, const rerun& again);

}  // namespace vtest

#endif
