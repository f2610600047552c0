#include "spawn_helper.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_program.h"

namespace vtest {

spawn_result spawn(const std::string& program, const std::vector<std::string>& args, const spawn_options& opt) {
    run_options o;
    o.stdin_path = opt.stdin_path;
    o.stdout_path = opt.stdout_path;
    for (const auto& [name, value] : opt.env) o.env.emplace_back(name, value);
    const run_result r = run(program, args, "", o);
    return {r.out, r.err, r.status};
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
