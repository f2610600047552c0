// What the program targets share: running a program function on given
// arguments and bytes, with stderr and stdout caught, and the status each
// program owes a command line and input, worked out from the rules in the
// documents (docs/specfloat-specfixed.md) rather than from the programs' code.
#ifndef VELA_FUZZ_PROGRAMS_ORACLE_H
#define VELA_FUZZ_PROGRAMS_ORACLE_H

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"

namespace vfuzz {

struct program_run {
    int status = 0;        // as the process would exit: 0..255
    std::string out;       // what reached standard output
    std::string err;       // what reached standard error
    std::size_t out_attempted = 0;  // bytes the program tried to write
};

// The mode byte: bit 0, standard output fails once `room` bytes are
// written; bit 1, standard input fails with a read error at `fail_at`.
// The offsets come from the upper bits, in steps that reach past a whole
// output.
struct stream_mode {
    bool out_fails;
    bool in_fails;
    std::size_t room;
    std::size_t fail_at;
};

inline stream_mode decode_mode(unsigned mode, std::size_t input_size) {
    stream_mode m{};
    m.out_fails = (mode & 1) != 0;
    m.in_fails = (mode & 2) != 0;
    m.room = static_cast<std::size_t>(mode >> 2) * 331;
    m.fail_at = input_size == 0 ? 0 : (static_cast<std::size_t>(mode >> 2) * 37) % (input_size + 1);
    return m;
}

template <class Main>
program_run run_program(Main prog_main, const char* name, const std::vector<std::string>& args,
                        std::string_view input, const stream_mode& m) {
    std::vector<std::string> store;
    store.push_back(name);
    for (const auto& a : args) store.push_back(a);
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);

    failing_source src{input, m.in_fails ? m.fail_at : input.size() + 1, 4096};
    std::FILE* in = m.in_fails ? open_failing_source(&src)
                               : fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    VFUZZ_CHECK(in != nullptr, "could not open the input stream");

    // The output is a cookie stream either way: the programs give it a
    // buffer of their own with setvbuf, which a string stream
    // (open_memstream) cannot take.
    memory_sink err;
    failing_sink sink{std::string(), m.out_fails ? m.room : static_cast<std::size_t>(-1)};
    std::FILE* out = open_failing_sink(&sink);
    VFUZZ_CHECK(out != nullptr, "could not open the output stream");

    real_stderr();
    stderr = err.f;
    const int ret = prog_main(static_cast<int>(store.size()), argv.data(), in, out);
    stderr = real_stderr();

    program_run r;
    r.status = ret & 0xff;
    std::fclose(out);
    r.out = sink.kept;
    r.out_attempted = sink.attempted;
    r.err = err.take();
    std::fclose(in);
    return r;
}

// The argument as the programs read a number: strtod's leading number.
inline bool leading_number(const std::string& s, double* v) {
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return end != s.c_str();
}

// The records that reach the program, with `bad` the index of the first bad
// one (or records.size()), and whether the input ends in a read error
// before any bad record.
struct record_walk {
    std::vector<ref_record> records;  // the records the program sees, in order
    bool read_error = false;          // the stream failed after them
};

inline record_walk walk_records(std::string_view input, int limit, const stream_mode& m) {
    record_walk w;
    w.records = reference_records(input, limit);
    if (m.in_fails) {
        // Only whole lines before the failure are read; then the error.
        std::size_t keep = 0;
        while (keep < w.records.size() && w.records[keep].end <= m.fail_at &&
               input[w.records[keep].end - 1] == '\n')
            ++keep;
        w.records.resize(keep);
        w.read_error = true;
    }
    return w;
}

// Every line of `err` begins with "<prog>: ".
inline bool all_lines_prefixed(std::string_view err, std::string_view prefix) {
    if (err.empty() || err.back() != '\n') return false;
    for (std::string_view l : lines_of(err))
        if (l.substr(0, prefix.size()) != prefix) return false;
    return true;
}

inline std::size_t count_lines(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace vfuzz

#endif
