#include "spawn_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_program.h"

extern char** environ;

namespace vtest {

spawn_result spawn(const std::string& program, const std::vector<std::string>& args, const spawn_options& opt) {
    scratch_dir io("spawn");
    const std::string out_path = opt.stdout_path.empty() ? io / "out" : opt.stdout_path;
    const std::string err_path = io / "err";

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        const bool replaced = std::any_of(opt.env.begin(), opt.env.end(), [&s](const auto& kv) {
            return s.size() > kv.first.size() && s.compare(0, kv.first.size(), kv.first) == 0 &&
                   s[kv.first.size()] == '=';
        });
        if (!replaced) env_strings.push_back(s);
    }
    for (const auto& [k, v] : opt.env) {
        std::string kv = k;
        kv += '=';
        kv += v;
        env_strings.push_back(std::move(kv));
    }
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, opt.stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    spawn_result r;
    const int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.status = 127;
        r.err = std::string("cannot start ") + program + ": " + std::strerror(rc);
        return r;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    if (opt.stdout_path.empty()) read_file(out_path, r.out);
    read_file(err_path, r.err);
    return r;
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty entry means the current directory.
        std::string p = dir.empty() ? std::string(".") : dir;
        p += '/';
        p += name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

scratch_dir::scratch_dir(const std::string& tag) {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/vela-" + tag + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = buf.data();
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    return static_cast<bool>(f.flush());
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vtest
