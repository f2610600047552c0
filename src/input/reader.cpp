#include "input/reader.h"


#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vio {

namespace {

// 10^0 .. 10^22, every one an exact double.
constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool digit(char c) { return c >= '0' && c <= '9'; }

// Out of the way of the fast path: plain decimals never come here.
[[gnu::cold, gnu::noinline]] bool scan_with_sscanf(const char* text, double* value, int* used) {
    double v = 0.0;
    int n = 0;
    if (std::sscanf(text, "%lf%n", &v, &n) != 1) return false;
    *value = v;
    *used = n;
    return true;
}

// The conversion, inlined into the reader's loop (one call per line is a
// noticeable part of the few nanoseconds a line takes).
[[gnu::always_inline]] inline bool scan(const char* text, double* value, int* used) {
    const char* p = text;
    // White space as "%lf" skips it in the "C" locale.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    p += negative;
    if (p[0] == '0' && (p[1] | 0x20) == 'x') return scan_with_sscanf(text, value, used);
    // Up to 19 digits fit in 64 bits; whether they stay within 2^53 is
    // tested once at the end.
    uint64_t m = 0;
    const char* const d0 = p;
    for (; digit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
    int ndig = static_cast<int>(p - d0);
    int exp10 = 0;
    if (*p == '.') {
        const char* const f0 = ++p;
        for (; digit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
        exp10 = -static_cast<int>(p - f0);
        ndig -= exp10;
    }
    if (ndig == 0 || ndig > 19) return scan_with_sscanf(text, value, used);
    if ((*p | 0x20) == 'e') {
        const char* q = p + 1;
        const bool eneg = *q == '-';
        q += *q == '-' || *q == '+';
        // "1e" and "1e+": how much of them "%lf" takes is the C library's
        // business.
        if (!digit(*q)) return scan_with_sscanf(text, value, used);
        int e = 0;
        for (; digit(*q); ++q)
            if (e < 100000) e = e * 10 + (*q - '0');
        exp10 += eneg ? -e : e;
        p = q;
    }
    double v;
    if (m == 0) {
        v = 0.0;  // zero at any power
    } else if (m > (uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) {
        return scan_with_sscanf(text, value, used);
    } else if (exp10 < 0) {
        v = static_cast<double>(m) / pow10[-exp10];
    } else {
        v = static_cast<double>(m) * pow10[exp10];
    }
    *value = negative ? -v : v;
    *used = static_cast<int>(p - text);
    return true;
}

}  // namespace

bool scan_number(const char* text, double* value, int* used) { return scan(text, value, used); }

record_reader::record_reader(std::FILE* in, int limit) : in_(in), limit_(limit) {}

bool record_reader::refill() {
    if (eof_) return false;
    len_ = std::fread(buf_, 1, sizeof buf_, in_);
    pos_ = 0;
    if (len_ == 0) {
        eof_ = true;
        error_ = std::ferror(in_) != 0;
        return false;
    }
    return true;
}

bool record_reader::next(record& rec) {
    if (pos_ == len_ && !refill()) return false;

    // Keep the first limit + 1 characters: one more than a number may use, so
    // that a number running past the limit is seen to do so.
    const std::size_t keep = static_cast<std::size_t>(limit_) + 1;
    std::size_t n = 0;
    // Most lines are a short number: when the line end lies within the next
    // `shortline` bytes of the block, one fixed-size copy takes it (the
    // bytes copied after the line end are cut off below).
    constexpr std::size_t shortline = 32;
    if (len_ - pos_ >= shortline && keep >= shortline) {
        const char* start = buf_ + pos_;
        std::size_t i = 0;
        while (i < shortline && start[i] != '\n') ++i;
        if (i < shortline) {
            std::memcpy(text_, start, shortline);
            n = i + 1;
            pos_ += n;
            goto parse;
        }
    }
    for (;;) {
        if (pos_ == len_ && !refill()) break;  // last line without a line end
        const char* start = buf_ + pos_;
        const std::size_t avail = len_ - pos_;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        const std::size_t seg = nl ? static_cast<std::size_t>(nl - start) + 1 : avail;
        if (n < keep) {
            const std::size_t take = seg < keep - n ? seg : keep - n;
            std::memcpy(text_ + n, start, take);
            n += take;
        }
        pos_ += seg;
        if (nl) break;
    }
    if (error_) return false;
parse:
    ++line_;

    text_[n] = '\0';
    double v = 0.0;
    int used = 0;
    rec.line = line_;
    if (!scan(text_, &v, &used)) {
        rec.status = record_status::no_number;
    } else if (used > limit_) {
        rec.status = record_status::too_long;
    } else if (std::isnan(v)) {
        rec.status = record_status::not_a_number;
    } else {
        rec.status = record_status::ok;
    }
    rec.value = v;
    // The text shown to the user is the line as a read of `limit` characters
    // would hold it.
    if (n > static_cast<std::size_t>(limit_)) text_[limit_] = '\0';
    rec.text = text_;
    return true;
}

}  // namespace vio
