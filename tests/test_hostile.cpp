// Both programs against bad command lines and hostile input, through the
// real executables: what each gets back (status, the diagnostic on stderr,
// and nothing on stdout but the messages the program owes).  One row per
// case of the table in docs/reliability.md.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string specfloat = SPECFLOAT;
const std::string specfixed = SPECFIXED;

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t nl = s.find('\n', pos);
        v.push_back(s.substr(pos, nl == std::string::npos ? nl : nl - pos));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return v;
}

std::string prog_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A failure: the status, nothing on stdout, and one line on stderr,
// "<prog>: ...", holding `says`.
struct arg_case {
    const std::string* program;
    std::vector<std::string> args;
    int status;
    const char* says;
};

void expect_failure(const arg_case& c, const vtest::run_result& r) {
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    const auto l = lines_of(r.err);
    ASSERT_EQ(l.size(), 1u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(l[0].rfind(prog_name(*c.program) + ": ", 0), 0u) << l[0];
    EXPECT_NE(l[0].find(c.says), std::string::npos) << l[0];
}

std::string show(const arg_case& c) {
    std::string s = prog_name(*c.program);
    for (const auto& a : c.args) s += " '" + a + "'";
    return s;
}

// specfloat: wrong counts and bad arguments.  Regression: with a wrong
// argument count ("specfloat 5 100") it printed "usage: specfloat ..." and
// with an argument that is no number ("specfloat x 100 1") it printed the
// complaint and then that usage line as well, where every failure owes one
// line beginning "specfloat: ".
TEST(Hostile, SpecfloatArguments) {
    const arg_case rows[] = {
        {&specfloat, {}, 255, "usage: specfloat damping_percent samples_per_second scale [-j]"},
        {&specfloat, {"5", "100"}, 255, "usage: "},
        {&specfloat, {"5", "100", "1", "-j", "x"}, 255, "usage: "},
        {&specfloat, {"abc", "100", "1"}, 255, "damping 'abc' is not a number"},
        {&specfloat, {"5", "", "1"}, 255, "sample rate '' is not a number"},
        {&specfloat, {"5", "100", "x1"}, 255, "scale 'x1' is not a number"},
        {&specfloat, {"nan", "100", "1"}, 255, "damping must be at least 0 and below 100 percent, not nan"},
        {&specfloat, {"-0.5", "100", "1"}, 255, "damping must be"},
        {&specfloat, {"100", "100", "1"}, 255, "damping must be"},
        {&specfloat, {"5", "0", "1"}, 255, "sample rate must be a finite number above 0, not 0"},
        {&specfloat, {"5", "-100", "1"}, 255, "sample rate must be"},
        {&specfloat, {"5", "inf", "1"}, 255, "sample rate must be"},
        {&specfloat, {"5", "nan", "1"}, 255, "sample rate must be"},
        {&specfloat, {"5", "100", "inf"}, 255, "scale must be a finite number, not inf"},
        {&specfloat, {"5", "100", "-nan"}, 255, "scale must be"},
    };
    for (const arg_case& c : rows) {
        SCOPED_TRACE(show(c));
        expect_failure(c, vtest::run(*c.program, c.args, "1\n2\n"));
    }
}

// Runs `program` with `input` (less than a pipe's buffer) on stdin and its
// stdout on a pipe whose reading end is closed before the program starts, as
// after `| head -1` has read its line and gone; SIGPIPE as the parent left
// it: default or ignored.
vtest::run_result run_into_closed_pipe(const std::string& program, const std::vector<std::string>& args,
                                       const std::string& input, bool ignore_sigpipe) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    close(in[1]);
    close(out[0]);
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    vtest::run_result r;
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return r;
}

// The reader of stdout goes away before the program writes.  With SIGPIPE
// at its default the process dies of it without a word; with SIGPIPE
// ignored the write fails with EPIPE and the program exits with its write
// status, also without a word.  Regression: with SIGPIPE ignored both
// programs printed "error writing standard output: Broken pipe".
TEST(Hostile, ReaderOfStdoutGoneAway) {
    struct row {
        const std::string* program;
        std::vector<std::string> args;
        bool ignore_sigpipe;
        int status;
    };
    const row rows[] = {
        {&specfloat, {"5", "100", "1"}, false, -SIGPIPE},
        {&specfloat, {"5", "100", "1"}, true, 252},
        {&specfixed, {"5", "100", "1", "1"}, false, -SIGPIPE},
        {&specfixed, {"5", "100", "1", "1"}, true, 7},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(prog_name(*c.program) + (c.ignore_sigpipe ? ", SIGPIPE ignored" : ", SIGPIPE default"));
        const vtest::run_result r = run_into_closed_pipe(*c.program, c.args, "1\n2\n3\n", c.ignore_sigpipe);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
