#include "program_cases.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace vtest {

run_result rerun::operator()(const std::vector<std::string>& args, const std::string& input) const {
    run_options o;
    o.env = env;
    return run(program, args, input, o);
}

run_result run_case(const std::string& program, const program_case& c, const env_changes& env) {
    run_options o;
    o.stdin_path = c.stdin_path;
    o.close_stdin = c.close_stdin;
    o.env = env;
    switch (c.out_to) {
        case stdout_to::capture: break;
        case stdout_to::dev_full: o.stdout_path = "/dev/full"; break;
        case stdout_to::closed: o.close_stdout = true; break;
        case stdout_to::head_one: {
            std::vector<std::string> a = {"-c", "\"$0\" \"$@\" | head -1", program};
            a.insert(a.end(), c.args.begin(), c.args.end());
            return run("/bin/sh", a, c.input, o);
        }
        case stdout_to::reader_gone: o.stdout_reader_gone = true; break;
        case stdout_to::reader_gone_sigpipe_ignored:
            o.stdout_reader_gone = true;
            o.ignore_sigpipe = true;
            break;
    }
    return run(program, c.args, c.input, o);
}

namespace {

std::string shown(const std::string& s) {
    return s.size() <= 2000 ? s : s.substr(0, 2000) + "... (" + std::to_string(s.size()) + " bytes)";
}

}  // namespace

void expect_case(const std::string& program, const program_case& c, const run_result& r, const env_changes& env) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(r.status, c.status) << "stderr: " << r.err;
    if (c.out) {
        EXPECT_TRUE(r.out == *c.out) << "stdout:\n" << shown(r.out) << "\nexpected:\n" << shown(*c.out);
    }
    if (c.err) {
        EXPECT_TRUE(matches_pattern(r.err, *c.err)) << "stderr:\n" << shown(r.err) << "\nexpected:\n" << *c.err;
    }
    if (c.check) {
        EXPECT_TRUE(c.check(c, r, rerun{program, env}));
    }
}

std::string absent_shared_file(const program_case& c) {
    const std::string shared = VELA_SHARED_DATA;
    if (c.stdin_path.compare(0, shared.size(), shared) != 0) return "";
    return access(c.stdin_path.c_str(), R_OK) == 0 ? "" : c.stdin_path;
}

bool matches_pattern(const std::string& text, const std::string& pattern) {
    std::vector<std::string> pieces;
    for (std::size_t a = 0;;) {
        const std::size_t b = pattern.find("...", a);
        pieces.push_back(pattern.substr(a, b == std::string::npos ? b : b - a));
        if (b == std::string::npos) break;
        a = b + 3;
    }
    if (pieces.size() == 1) return text == pattern;
    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    if (text.size() < first.size() + last.size() || text.compare(0, first.size(), first) != 0 ||
        text.compare(text.size() - last.size(), last.size(), last) != 0)
        return false;
    // The earliest place for each middle piece leaves the shortest gap, and
    // a gap may not cross a line end.
    const std::size_t end = text.size() - last.size();
    std::size_t pos = first.size();
    for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
        const std::size_t at = text.find(pieces[k], pos);
        if (at == std::string::npos || at + pieces[k].size() > end) return false;
        if (text.find('\n', pos) < at) return false;
        pos = at + pieces[k].size();
    }
    return text.find('\n', pos) >= end;
}

std::string test_name(const std::vector<program_case>& table, std::size_t i) {
    // A sign is part of the case ("scale inf", "scale -inf").
    std::string n;
    const std::string& name = table[i].name;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const char ch = name[k];
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            n += ch;
        } else if (ch == '-' && k + 1 < name.size() && std::isalnum(static_cast<unsigned char>(name[k + 1]))) {
            n += n.empty() || n.back() == '_' ? "minus_" : "_minus_";
        } else if (!n.empty() && n.back() != '_') {
            n += '_';
        }
    }
    while (!n.empty() && n.back() == '_') n.pop_back();
    return n;
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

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

std::string example_path() { return VELA_SOURCE_DIR "/examples/synthetic_100sps.txt"; }

std::string shared_path(const std::string& relative) { return std::string(VELA_SHARED_DATA) + "/" + relative; }

std::string noise_record(int n, double amp, std::uint64_t seed) {
    std::string t;
    double lp = 0.0;
    char line[48];
    for (int i = 0; i < n; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        lp += 0.3 * (static_cast<double>(seed >> 11) * 0x1p-53 - 0.5 - lp);
        const double env = std::sin(3.14159 * (i + 0.5) / n);
        std::snprintf(line, sizeof line, "%.4f\n", amp * lp * env);
        t += line;
    }
    return t;
}

namespace {

::testing::AssertionResult same_output(const run_result& r, const run_result& want, const char* what) {
    if (want.status != 0) return ::testing::AssertionFailure() << what << " failed with status " << want.status;
    if (r.out != want.out)
        return ::testing::AssertionFailure() << "stdout differs from " << what << ":\n"
                                             << shown(r.out) << "\n" << what << ":\n" << shown(want.out);
    return ::testing::AssertionSuccess();
}

}  // namespace

case_check same_output_as_args(std::vector<std::string> args) {
    return [args](const program_case& c, const run_result& r, const rerun& again) {
        return same_output(r, again(args, c.input), "the run with the plain arguments");
    };
}

case_check same_output_as_input(std::string input, std::string not_input) {
    return [input, not_input](const program_case& c, const run_result& r, const rerun& again) {
        const ::testing::AssertionResult same = same_output(r, again(c.args, input), "the run of the plain input");
        if (!same || not_input.empty()) return same;
        if (r.out == again(c.args, not_input).out)
            return ::testing::AssertionFailure() << "the output does not tell the input from '" << not_input << "'";
        return ::testing::AssertionSuccess();
    };
}

::testing::AssertionResult first_line_of_whole_output(const program_case& c, const run_result& r, const rerun& again) {
    const run_result whole = again(c.args, c.input);
    const std::string want = whole.out.substr(0, whole.out.find('\n') + 1);
    if (whole.status != 0 || want.empty()) return ::testing::AssertionFailure() << "the whole run failed: " << whole.err;
    if (r.out != want) return ::testing::AssertionFailure() << "'" << r.out << "' is not '" << want << "'";
    return ::testing::AssertionSuccess();
}

}  // namespace vtest
