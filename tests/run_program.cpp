#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vtest {

namespace {

std::vector<std::string> environment_with(const env_changes& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        bool changed = false;
        for (const auto& [name, value] : changes)
            changed = changed || (s.size() > name.size() && s.compare(0, name.size(), name) == 0 && s[name.size()] == '=');
        if (!changed) env.push_back(s);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

// In the child, before exec: only async-signal-safe calls.
[[noreturn]] void child_fails(const char* what, const char* name) {
    const char* why = std::strerror(errno);
    for (const char* s : {what, name, ": ", why, "\n"}) {
        if (write(2, s, std::strlen(s)) < 0) break;
    }
    _exit(127);
}

}  // namespace

run_result run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const run_options& opt) {
    // The parent writes into a pipe the program may have stopped reading.
    signal(SIGPIPE, SIG_IGN);

    const bool pipe_in = opt.stdin_path.empty() && !opt.close_stdin;
    const bool capture_out = opt.stdout_path.empty() && !opt.close_stdout && !opt.stdout_reader_gone;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if ((pipe_in && pipe(in) != 0) || pipe(out) != 0 || pipe(err) != 0) std::abort();
    if (opt.stdout_reader_gone) {
        close(out[0]);
        out[0] = -1;
    }

    std::vector<std::string> env_strings = environment_with(opt.env);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        signal(SIGPIPE, opt.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (pipe_in) {
            dup2(in[0], 0);
        } else if (opt.close_stdin) {
            close(0);
        } else {
            const int fd = open(opt.stdin_path.c_str(), O_RDONLY);
            if (fd < 0) child_fails("cannot open ", opt.stdin_path.c_str());
            dup2(fd, 0);
            close(fd);
        }
        if (opt.close_stdout) {
            close(1);
        } else if (!opt.stdout_path.empty()) {
            const int fd = open(opt.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) child_fails("cannot open ", opt.stdout_path.c_str());
            dup2(fd, 1);
            close(fd);
        } else {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd > 2) close(fd);
        execvpe(program.c_str(), argv.data(), envp.data());
        child_fails("cannot start ", program.c_str());
    }
    for (int fd : {in[0], out[1], err[1]})
        if (fd >= 0) close(fd);

    // Feed the input and drain both outputs together, so that neither side
    // blocks on a full pipe.  A program that stops reading early closes its
    // end; the rest of the input is then dropped.
    run_result r;
    std::size_t sent = 0;
    int fds[3] = {in[1], capture_out ? out[0] : -1, err[0]};
    if (!capture_out && out[0] >= 0) close(out[0]);
    if (fds[0] >= 0 && input.empty()) {
        close(fds[0]);
        fds[0] = -1;
    }
    while (fds[0] >= 0 || fds[1] >= 0 || fds[2] >= 0) {
        pollfd p[3];
        int np = 0;
        int which[3];
        if (fds[0] >= 0) { p[np] = {fds[0], POLLOUT, 0}; which[np++] = 0; }
        if (fds[1] >= 0) { p[np] = {fds[1], POLLIN, 0}; which[np++] = 1; }
        if (fds[2] >= 0) { p[np] = {fds[2], POLLIN, 0}; which[np++] = 2; }
        if (poll(p, static_cast<nfds_t>(np), -1) < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        for (int k = 0; k < np; ++k) {
            if (p[k].revents == 0) continue;
            const int w = which[k];
            if (w == 0) {
                const std::size_t chunk = input.size() - sent < 65536 ? input.size() - sent : 65536;
                const ssize_t n = write(fds[0], input.data() + sent, chunk);
                if (n > 0) sent += static_cast<std::size_t>(n);
                if (n < 0 || sent == input.size()) {
                    close(fds[0]);
                    fds[0] = -1;
                }
            } else {
                char buf[65536];
                const ssize_t n = read(fds[w], buf, sizeof buf);
                if (n > 0) {
                    (w == 1 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
                } else {
                    close(fds[w]);
                    fds[w] = -1;
                }
            }
        }
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return r;
}

bool read_file(const std::string& path, std::string& text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    text = s.str();
    return true;
}

std::vector<double> read_samples(const std::string& path) {
    std::string text;
    if (!read_file(path, text)) return {};
    std::vector<double> v;
    const char* p = text.c_str();
    char* end = nullptr;
    for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
        v.push_back(x);
        p = end;
    }
    return v;
}

namespace {

// What the shared data's README says of each series file.
struct series_file {
    const char* name;
    double dt, scale;  // s; to cm/s^2
};
constexpr series_file series_files[] = {
    {"elc1940_ns_chopra_g.txt", 0.02, 980.665},    {"rsn6_elc180_g.txt", 0.01, 980.665},
    {"rsn8883_anaheim_360_g.txt", 0.005, 980.665}, {"rsn8883_anaheim_090_g.txt", 0.005, 980.665},
    {"rsn8884_brea_360_g.txt", 0.005, 980.665},    {"rsn8884_brea_090_g.txt", 0.005, 980.665},
    {"whittier_acat090_cms2.txt", 0.02, 1.0},       {"whittier_acat180_cms2.txt", 0.02, 1.0},
    {"rsn1044_newhall_dirrot2_g.txt", 0.02, 980.665},
};

}  // namespace

std::vector<series> read_series(const std::string& data_dir, const std::vector<std::string>& names) {
    std::vector<series> r;
    for (const std::string& name : names)
        for (const series_file& f : series_files) {
            if (name != f.name) continue;
            std::vector<double> a = read_samples(data_dir + "/series/" + f.name);
            if (a.empty()) continue;
            for (double& v : a) v *= f.scale;
            r.push_back({f.name, f.dt, std::move(a)});
        }
    return r;
}

std::vector<series> read_all_series(const std::string& data_dir) {
    std::vector<std::string> names;
    for (const series_file& f : series_files) names.emplace_back(f.name);
    return read_series(data_dir, names);
}

}  // namespace vtest
