// What the tests of the vela command share: its CSV tables read back,
// numbers compared by their bits, argument lists, output folders.
#ifndef VELA_TESTS_VELA_CSV_H
#define VELA_TESTS_VELA_CSV_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "spawn_helper.h"
#include "vela/periods.h"

namespace vcsv {

inline bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

inline std::string hex(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g (%a)", v, v);
    return b;
}

inline void expect_bits(double got, double want, const std::string& what) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
        << what << ": got " << hex(got) << ", want " << hex(want);
}

inline std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> f;
    std::size_t p = 0;
    for (std::size_t q; (q = line.find(sep, p)) != std::string::npos; p = q + 1) f.push_back(line.substr(p, q - p));
    f.push_back(line.substr(p));
    return f;
}

// The whole cell as a number, read back with strtod.
inline double num(const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    EXPECT_TRUE(!s.empty() && *end == '\0') << "'" << s << "' is not a number";
    return v;
}

// A CSV table as vela writes it (no quoted cells in these tests).
struct csv {
    std::vector<std::string> head;
    std::vector<std::vector<std::string>> rows;
    std::size_t col(const std::string& name) const {
        for (std::size_t i = 0; i < head.size(); ++i)
            if (head[i] == name) return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    double at(std::size_t row, const std::string& name) const {
        const std::string& s = rows[row][col(name)];
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        EXPECT_TRUE(!s.empty() && *end == '\0') << name << ": '" << s << "' is not a number";
        return v;
    }
};

inline csv parse_csv(const std::string& text) {
    csv t;
    auto lines = split(text, '\n');
    EXPECT_TRUE(!lines.empty() && lines.back().empty()) << "output does not end in a line end";
    lines.pop_back();
    if (lines.empty()) return t;
    t.head = split(lines[0], ',');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        t.rows.push_back(split(lines[i], ','));
        EXPECT_EQ(t.rows.back().size(), t.head.size()) << lines[i];
    }
    return t;
}

inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<double> period_set(const char* name) {
    int32_t n = 0;
    const double* p = vela_period_set(name, &n);
    return std::vector<double>(p, p + n);
}

// Every file of a folder by name, with its bytes.
inline std::map<std::string, std::string> dir_files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& n : vtest::list_dir(dir)) EXPECT_TRUE(vtest::read_file(dir + "/" + n, files[n]));
    return files;
}

}  // namespace vcsv

#endif
