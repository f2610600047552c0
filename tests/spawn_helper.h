// The shape of run() that the tests of specplot, the manual pages and
// Octave use: standard input from a file (a directory makes reading fail),
// extra environment variables, standard output captured or sent to a file;
// plus scratch directories and small file helpers.
#ifndef VELA_TESTS_SPAWN_HELPER_H
#define VELA_TESTS_SPAWN_HELPER_H

#include <string>
#include <utility>
#include <vector>

namespace vtest {

struct spawn_result {
    std::string out, err;
    int status = -1000;  // exit status 0..255, or -signal
};

struct spawn_options {
    std::string stdin_path = "/dev/null";
    std::string stdout_path;  // empty: captured
    std::vector<std::pair<std::string, std::string>> env;  // added or replaced
};

spawn_result spawn(const std::string& program, const std::vector<std::string>& args,
                   const spawn_options& opt = {});

// The program of that name on PATH, or "" when there is none.
std::string find_on_path(const std::string& name);

// A fresh empty directory under the build tree's temporary area, removed
// with everything in it when the object goes.
class scratch_dir {
public:
    explicit scratch_dir(const std::string& tag);
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool write_file(const std::string& path, const std::string& text);
// Names in a directory, sorted, without . and ..
std::vector<std::string> list_dir(const std::string& path);

}  // namespace vtest

#endif
