#include "input/reader.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace vio {

namespace {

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

// The number at the start of [first, last), when "%lf" would read the same
// characters to the same value; false leaves the text to sscanf.  Every
// byte looked at lies before last, so the text need not end in a NUL (one
// in it ends the number, as it ends sscanf's text).
[[gnu::always_inline]] inline bool scan_decimal(const char* first, const char* last, double* value,
                                                const char** end) {
    const char* p = first;
    // White space as "%lf" skips it in the "C" locale, except the line end:
    // the reader's lines hold none before the number, and where the text
    // holds one sscanf decides.
    while (p != last && (*p == ' ' || (*p >= '\t' && *p <= '\r' && *p != '\n'))) ++p;
    if (p == last) return false;
    const char* d = p + (*p == '-');
    // fast_float takes no '+', and its own inf and nan differ from the C
    // library's reading of cut words ("infinit"): digits or a point only.
    if (d == last || !(digit(*d) || *d == '.')) return false;
    // "0x" begins a hex number for "%lf".
    if (*d == '0' && d + 1 != last && (d[1] | 0x20) == 'x') return false;
    double v;
    const fast_float::from_chars_result r = fast_float::from_chars(p, last, v);
    if (r.ec != std::errc()) return false;
    // An 'e' that fast_float stopped at has no exponent digits after it
    // ("1e", "1e+"); "%lf" takes some of it and that is the C library's
    // business.
    if (r.ptr != last && (*r.ptr | 0x20) == 'e') return false;
    *value = v;
    *end = r.ptr;
    return true;
}

}  // namespace

bool scan_number(const char* text, double* value, int* used) {
    const char* end = nullptr;
    if (scan_decimal(text, text + std::strlen(text), value, &end)) {
        *used = static_cast<int>(end - text);
        return true;
    }
    return scan_with_sscanf(text, value, used);
}

record_reader::record_reader(std::FILE* in, int limit) : in_(in), limit_(limit) {}

bool record_reader::refill() {
    if (eof_) return false;
    len_ = std::fread(buf_, 1, block, in_);
    buf_[len_] = '\0';
    pos_ = 0;
    if (len_ == 0) {
        eof_ = true;
        error_ = std::ferror(in_) != 0;
        return false;
    }
    return true;
}

// The status from what the conversion of the first limit + 1 characters
// gave.
void record_reader::finish(record& rec, bool converted, double v, int used) {
    rec.line = ++line_;
    if (!converted) {
        rec.status = record_status::no_number;
        v = 0.0;
    } else if (used > limit_) {
        rec.status = record_status::too_long;
    } else if (std::isnan(v)) {
        rec.status = record_status::not_a_number;
    } else {
        rec.status = record_status::ok;
    }
    rec.value = v;
}

bool record_reader::next(record& rec) {
    if (held_ != nullptr) {
        *held_ = held_byte_;
        held_ = nullptr;
    }
    if (pos_ == len_ && !refill()) return false;

    // The number is read from the first limit + 1 characters: one more than
    // a number may use, so that a number running past the limit is seen to
    // do so.
    const std::size_t keep = static_cast<std::size_t>(limit_) + 1;
    char* const start = buf_ + pos_;
    char* const stop = buf_ + len_;
    const std::size_t avail = len_ - pos_;
    const char* const bound = start + (avail < keep ? avail : keep);

    // A number holds no line end, nor do the blanks before it: the line end
    // is looked for after it, most often the very next byte.
    double v = 0.0;
    const char* end = nullptr;
    const bool fast = scan_decimal(start, bound, &v, &end);
    char* from = fast ? start + (end - start) : start;
    char* nl = from != stop && *from == '\n'
                   ? from
                   : static_cast<char*>(std::memchr(from, '\n', static_cast<std::size_t>(stop - from)));
    // The line goes on past the block, or is the last one and has no line
    // end: a number read up to the block's end may not be the line's.
    if (nl == nullptr) return next_across_blocks(rec);

    const std::size_t size = static_cast<std::size_t>(nl - start) + 1;
    pos_ += size;
    int used = 0;
    bool converted = fast;
    if (fast) {
        used = static_cast<int>(end - start);
    } else {
        // sscanf needs the text as its own NUL-terminated string.
        const std::size_t n = size < keep ? size : keep;
        std::memcpy(text_, start, n);
        text_[n] = '\0';
        converted = scan_with_sscanf(text_, &v, &used);
    }
    finish(rec, converted, v, used);
    // The text shown to the user is the line as a read of `limit` characters
    // would hold it.
    const std::size_t shown = size < static_cast<std::size_t>(limit_) ? size : static_cast<std::size_t>(limit_);
    held_ = start + shown;
    held_byte_ = *held_;
    *held_ = '\0';
    rec.text = start;
    return true;
}

// A line that does not end within the block: its first limit + 1
// characters are gathered into text_ over as many blocks as it spans.
bool record_reader::next_across_blocks(record& rec) {
    const std::size_t keep = static_cast<std::size_t>(limit_) + 1;
    std::size_t n = 0;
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
    // A line cut by a read error is no record.
    if (error_) return false;
    text_[n] = '\0';
    double v = 0.0;
    int used = 0;
    const bool converted = scan_number(text_, &v, &used);
    finish(rec, converted, v, used);
    if (n > static_cast<std::size_t>(limit_)) text_[limit_] = '\0';
    rec.text = text_;
    return true;
}

}  // namespace vio
