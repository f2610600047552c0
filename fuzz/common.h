// What the fuzz targets share: a check that reports and aborts, streams that
// fail on purpose, and the records of a text worked out line by line from
// the reader's rules, independently of the reader.
#ifndef VELA_FUZZ_COMMON_H
#define VELA_FUZZ_COMMON_H

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "input/reader.h"

namespace vfuzz {

// The programs write their diagnostics to stderr; the targets point it at a
// memory stream while a program runs.  A failed check must put it back first
// or its own message would vanish into that stream.
inline std::FILE*& real_stderr() {
    static std::FILE* f = stderr;
    return f;
}

[[noreturn]] inline void fail(const char* file, int line, const char* what, const std::string& detail) {
    stderr = real_stderr();
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, what, detail.c_str());
    std::abort();
}

#define VFUZZ_CHECK(cond, detail)                                   \
    do {                                                            \
        if (!(cond)) ::vfuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
    } while (0)

// Text with unprintable bytes escaped, for failure messages.
inline std::string show(std::string_view s, std::size_t max = 400) {
    std::string r;
    for (std::size_t i = 0; i < s.size() && i < max; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 32 && c < 127 && c != '\\') {
            r += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        }
    }
    if (s.size() > max) r += "...";
    return r;
}

// ---------------------------------------------------------------------------
// Streams.

// Reads `data`, then fails with EIO at `fail_at` (instead of reaching the
// end, when fail_at >= data.size()).  Each read call hands out at most
// `chunk` bytes, as a pipe does.
struct failing_source {
    std::string_view data;
    std::size_t fail_at;
    std::size_t chunk;
    std::size_t pos = 0;
};

inline std::FILE* open_failing_source(failing_source* src) {
    cookie_io_functions_t io{};
    io.read = [](void* c, char* buf, std::size_t n) -> ssize_t {
        auto* s = static_cast<failing_source*>(c);
        const std::size_t end = s->fail_at < s->data.size() ? s->fail_at : s->data.size();
        if (s->pos >= end) {
            errno = EIO;
            return -1;
        }
        std::size_t k = end - s->pos;
        if (k > n) k = n;
        if (k > s->chunk) k = s->chunk;
        std::memcpy(buf, s->data.data() + s->pos, k);
        s->pos += k;
        return static_cast<ssize_t>(k);
    };
    return fopencookie(src, "r", io);
}

// Keeps what is written up to `room` bytes, then fails with ENOSPC, as a
// full disk does.  `attempted` counts every byte offered.
struct failing_sink {
    std::string kept;
    std::size_t room;
    std::size_t attempted = 0;
};

inline std::FILE* open_failing_sink(failing_sink* dst) {
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* buf, std::size_t n) -> ssize_t {
        auto* s = static_cast<failing_sink*>(c);
        s->attempted += n;
        const std::size_t left = s->room - s->kept.size();
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t k = n < left ? n : left;
        s->kept.append(buf, k);
        return static_cast<ssize_t>(k);
    };
    return fopencookie(dst, "w", io);
}

// A stream in memory that collects everything written to it.
struct memory_sink {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = nullptr;
    memory_sink() : f(open_memstream(&buf, &len)) {}
    ~memory_sink() {
        if (f) std::fclose(f);
        std::free(buf);
    }
    // Closes the stream (flushing it) and returns what it holds.
    std::string take() {
        if (f) {
            std::fclose(f);
            f = nullptr;
        }
        return std::string(buf, len);
    }
};

// ---------------------------------------------------------------------------
// The reader's rules applied to each whole line: a line is everything up to
// and including '\n' (or the rest of the input when it does not end in
// one); its text for the parser ends at its first NUL byte; "%lf" is run on
// that whole text, and the number must end within the first `limit`
// characters.
struct ref_record {
    vio::record_status status;
    double value;
    std::string text;  // as the reader shows it: the first `limit` bytes, to the first NUL
    std::size_t end;   // offset just past the line in the input
    std::size_t size;  // the line's length, line end included
};

inline std::vector<ref_record> reference_records(std::string_view data, int limit) {
    std::vector<ref_record> out;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t nl = data.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
        const std::string_view line = data.substr(pos, end - pos);
        const std::string parsed(line.substr(0, line.find('\0')));
        ref_record r{};
        double v = 0.0;
        int used = 0;
        if (std::sscanf(parsed.c_str(), "%lf%n", &v, &used) != 1) {
            r.status = vio::record_status::no_number;
        } else if (used > limit) {
            r.status = vio::record_status::too_long;
        } else if (std::isnan(v)) {
            r.status = vio::record_status::not_a_number;
        } else {
            r.status = vio::record_status::ok;
        }
        r.value = v;
        const std::string_view shown = line.substr(0, static_cast<std::size_t>(limit));
        r.text = std::string(shown.substr(0, shown.find('\0')));
        r.end = end;
        r.size = line.size();
        out.push_back(std::move(r));
        pos = end;
    }
    return out;
}

// Whether the reader's verdict on a record agrees with the whole-line one.
// The reader looks at no more than limit + 1 characters of a line, so on a
// longer line it cannot always tell "no number" from "a number that ends
// past the limit" (200 blanks and then 5; "infinity" straddling the limit).
// Both are bad records; only the message differs.
inline bool same_verdict(vio::record_status got, const ref_record& want, int limit) {
    if (got == want.status) return true;
    const bool both_bad_unbounded =
        (got == vio::record_status::no_number || got == vio::record_status::too_long) &&
        (want.status == vio::record_status::no_number || want.status == vio::record_status::too_long);
    return both_bad_unbounded && want.size > static_cast<std::size_t>(limit);
}

inline const char* status_name(vio::record_status s) {
    switch (s) {
    case vio::record_status::ok: return "ok";
    case vio::record_status::no_number: return "no_number";
    case vio::record_status::too_long: return "too_long";
    case vio::record_status::not_a_number: return "not_a_number";
    }
    return "?";
}

// Splits the fuzz input of a program target into its parts:
//   mode byte, arguments separated by 0x1f, '\n', then standard input.
// Without a '\n' everything after the mode byte is arguments.
struct program_input {
    unsigned mode = 0;
    std::vector<std::string> args;
    std::string_view input;
};

inline program_input split_program_input(const uint8_t* data, std::size_t size) {
    program_input p;
    if (size == 0) return p;
    p.mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t nl = rest.find('\n');
    const std::string_view args = rest.substr(0, nl);
    if (nl != std::string_view::npos) p.input = rest.substr(nl + 1);
    if (!args.empty()) {
        std::size_t pos = 0;
        for (;;) {
            const std::size_t sep = args.find('\x1f', pos);
            // An argument is a C string: it ends at a NUL byte.
            const std::string_view a = args.substr(pos, sep == std::string_view::npos ? sep : sep - pos);
            p.args.emplace_back(a.substr(0, a.find('\0')));
            if (sep == std::string_view::npos || p.args.size() == 8) break;
            pos = sep + 1;
        }
    }
    return p;
}

// Splits program output into lines, each without its '\n'; a last line
// without one is kept.
inline std::vector<std::string_view> lines_of(std::string_view s) {
    std::vector<std::string_view> v;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t nl = s.find('\n', pos);
        if (nl == std::string_view::npos) {
            v.push_back(s.substr(pos));
            break;
        }
        v.push_back(s.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return v;
}

}  // namespace vfuzz

#endif
