#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vtest {

run_result run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               const run_options& opt) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        dup2(in[0], 0);
        if (opt.close_stdout) {
            close(1);
        } else if (!opt.stdout_path.empty()) {
            const int fd = open(opt.stdout_path.c_str(), O_WRONLY);
            if (fd < 0) _exit(127);
            dup2(fd, 1);
            close(fd);
        } else {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed the input and drain both outputs together, so that neither side
    // blocks on a full pipe.  A program that stops reading early closes its
    // end; the rest of the input is then dropped.
    signal(SIGPIPE, SIG_IGN);
    run_result r;
    std::size_t sent = 0;
    int fds[3] = {in[1], out[0], err[0]};
    if (input.empty()) {
        close(in[1]);
        fds[0] = -1;
    }
    while (fds[0] >= 0 || fds[1] >= 0 || fds[2] >= 0) {
        pollfd p[3];
        int np = 0;
        int which[3];
        if (fds[0] >= 0) { p[np] = {fds[0], POLLOUT, 0}; which[np++] = 0; }
        if (fds[1] >= 0) { p[np] = {fds[1], POLLIN, 0}; which[np++] = 1; }
        if (fds[2] >= 0) { p[np] = {fds[2], POLLIN, 0}; which[np++] = 2; }
        if (poll(p, np, -1) < 0) {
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
    waitpid(pid, &st, 0);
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

}  // namespace vtest
