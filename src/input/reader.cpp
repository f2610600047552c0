#include "input/reader.h"

#include <fast_float/fast_float.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vio {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// 10^0 .. 10^22, every one an exact double.
constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr uint64_t ipow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// m * 10^e for an m of at most 2^53 and e within +-22: both factors are
// exact doubles, so the one IEEE operation rounds correctly, as the C
// library's conversion does.
inline double exact_scaled(uint64_t m, int e) {
    const double dm = static_cast<double>(static_cast<int64_t>(m));
    return e < 0 ? dm / pow10[-e] : dm * pow10[e];
}

// -v without a branch on a sign that changes from line to line.
inline double negated_if(bool negative, double v) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (static_cast<uint64_t>(negative) << 63));
}

// ---------------------------------------------------------------------------
// The common record, a word at a time.

// Eight bytes of text as one little-endian word, the first byte lowest.
inline uint64_t word_at(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The word with '0' taken off each byte (by exclusive or, so no byte
// borrows from the next): a digit byte becomes its value 0 .. 9, any other
// byte a value above 9.
inline uint64_t digit_word(const char* p) { return word_at(p) ^ 0x3030303030303030; }

// How many of the word's bytes, from the first, are digits (0 .. 8).
inline int leading_digits(uint64_t x) {
    // The top bit of a byte is set when its value is above 9: adding 118
    // takes 10 and more to 128 and more, and a byte at 138 or more, whose
    // sum carries into the next byte up, has its top bit set already.  A
    // carry only ever comes from a byte that is not a digit, and so never
    // disturbs the first such byte.
    const uint64_t above9 = ((x + 0x7676767676767676) | x) & 0x8080808080808080;
    return std::countr_zero(above9) >> 3;  // 64 >> 3 when every byte is a digit
}

// The first k (0 .. 7) bytes of the word moved to its top, zeros below
// (two shifts, so that k = 0 shifts by no more than 63 at once).
inline uint64_t top(uint64_t x, int k) { return (x << (63 - 8 * k)) << 1; }

// The integer that eight digit values spell, the first byte the most
// significant digit (zeros before a shorter number are leading zeros):
// three multiplications combine them in pairs, fours and the eight.
inline uint64_t eight_digits(uint64_t d) {
    d = d * 10 + (d >> 8);
    return ((d & 0x000000ff000000ff) * (100 + (uint64_t{1000000} << 32)) +
            ((d >> 16) & 0x000000ff000000ff) * (1 + (uint64_t{10000} << 32))) >>
           32;
}

// The size of the line at start, line end included, when it ends within
// 32 bytes, else more than 32.
inline std::size_t short_line_size(const char* start) {
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, nl))) |
                      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, nl))) << 16;
    return static_cast<std::size_t>(std::countr_zero(mask)) + 1;
#else
    std::size_t first = 32;
    for (int i = 3; i >= 0; --i) {
        // The top bit of each byte that is '\n' (exact for the first one,
        // which is all that counts).
        const uint64_t t = word_at(start + 8 * i) ^ 0x0a0a0a0a0a0a0a0a;
        const uint64_t nl = (t - 0x0101010101010101) & ~t & 0x8080808080808080;
        if (nl != 0) first = 8 * static_cast<std::size_t>(i) + (static_cast<std::size_t>(std::countr_zero(nl)) >> 3);
    }
    return first + 1;
#endif
}

// The bytes scan_short and short_line_size look at, from the start of the
// line; also the longest line scan_short takes.
constexpr std::size_t short_window = 32;

// A number as records are written ("-123.4567", "  .9984852E-03"): up to
// five blanks or tabs, an optional '-', at most seven digits before the
// point and seven after, an optional exponent of at most seven digits with
// an optional sign, and a power of ten within +-22; the line ends right
// after it ("\n" or "\r\n").  Read without a branch on how many digits
// there are.  Returns the end of the number, or nullptr to leave the line
// to the general reading.  Its numbers take at most 30 characters, its
// lines at most 32 (short_window), and it reads only the short_window bytes
// from start.
[[gnu::always_inline]] inline const char* scan_short(const char* start, double* value) {
    const char* p = start;
    if (*p == ' ' || *p == '\t')
        for (int i = 0; i < 5 && (*p == ' ' || *p == '\t'); ++i) ++p;
    const bool negative = *p == '-';
    p += negative;
    const uint64_t xi = digit_word(p);
    const int ki = leading_digits(xi);
    const char* q = p + ki;
    uint64_t xf = 0;
    int kf = 0;
    if (*q == '.') {
        xf = digit_word(q + 1);
        kf = leading_digits(xf);
        q += 1 + kf;
    }
    if (ki + kf == 0 || ((ki | kf) & 8) != 0) return nullptr;  // "-", ".", "inf", "+1"; 8 digits on a side
    // Up to eight digits in one word, point taken out; more (up to 14) as
    // the integer part times 10^kf plus the fraction.  Either way m is far
    // below 2^53.
    const uint64_t m = ki + kf <= 8 ? eight_digits(top(xi, ki) >> (8 * kf) | top(xf, kf))
                                    : eight_digits(top(xi, ki)) * ipow10[kf] + eight_digits(top(xf, kf));
    double v;
    if ((*q | 0x20) == 'e') {
        const bool eneg = q[1] == '-';
        const char* const ed = q + 1 + (q[1] == '-' || q[1] == '+');
        const uint64_t xe = digit_word(ed);
        const int ke = leading_digits(xe);
        if (ke == 0 || ke == 8) return nullptr;  // "1e", "1e+": the C library's business
        const int ev = static_cast<int>(eight_digits(top(xe, ke)));
        const int e = (eneg ? -ev : ev) - kf;
        if (m == 0) {
            v = 0.0;  // zero at any power
        } else {
            if (e < -22 || e > 22) return nullptr;
            v = exact_scaled(m, e);
        }
        q = ed + ke;
    } else {
        v = static_cast<double>(static_cast<int64_t>(m)) / pow10[kf];
    }
    // The line must end here; anything else after the number goes the
    // general way (which also takes "0x..", "1.5.3", a NUL).
    if (*q != '\n' && !(*q == '\r' && q[1] == '\n')) return nullptr;
    *value = negated_if(negative, v);
    return q;
}

// ---------------------------------------------------------------------------
// Any text, a byte at a time.

// Out of the way of the fast paths: decimals never come here.
[[gnu::cold, gnu::noinline]] bool scan_with_sscanf(const char* text, double* value, int* used) {
    double v = 0.0;
    int n = 0;
    if (std::sscanf(text, "%lf%n", &v, &n) != 1) return false;
    *value = v;
    *used = n;
    return true;
}

// fast_float for decimal text the exact reading cannot take: more digits,
// larger powers.  Correctly rounded, as the C library rounds.
[[gnu::noinline]] bool scan_with_fast_float(const char* p, const char* last, double* value, const char** end) {
    double v;
    const fast_float::from_chars_result r = fast_float::from_chars(p, last, v);
    if (r.ec != std::errc()) return false;
    *value = v;
    *end = r.ptr;
    return true;
}

// How the number at the start of a text is to be read.
enum class via { done, fast_float, sscanf };

// The number at the start of [first, last), when "%lf" would read the same
// characters to the same value.  Every byte looked at lies before last, so
// the text need not end in a NUL (one in it ends the number, as it ends
// sscanf's text).  Decimal text whose digits form an integer of at most
// 2^53 and whose power of ten is at most 22 in magnitude is converted here
// exactly.  Other decimal text goes to fast_float (*start then tells where
// the number starts), the rest to sscanf.
inline via scan_exact(const char* first, const char* last, double* value, const char** end, const char** start) {
    const char* p = first;
    // White space as "%lf" skips it in the "C" locale, except the line end:
    // the reader's lines hold none before the number, and where the text
    // holds one sscanf decides.
    while (p != last && (*p == ' ' || (*p >= '\t' && *p <= '\r' && *p != '\n'))) ++p;
    *start = p;
    if (p == last) return via::sscanf;
    const bool negative = *p == '-';
    p += negative;
    // fast_float and this reading take no '+'; "0x" begins a hex number for
    // "%lf"; inf and nan are the C library's business.
    if (p == last || !(digit(*p) || *p == '.')) return via::sscanf;
    if (*p == '0' && p + 1 != last && (p[1] | 0x20) == 'x') return via::sscanf;
    uint64_t m = 0;
    const char* const d0 = p;
    for (; p != last && digit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
    int ndig = static_cast<int>(p - d0);
    int exp10 = 0;
    if (p != last && *p == '.') {
        const char* const f0 = ++p;
        for (; p != last && digit(*p); ++p) m = m * 10 + static_cast<uint64_t>(*p - '0');
        exp10 = -static_cast<int>(p - f0);
        ndig -= exp10;
    }
    if (ndig == 0) return via::sscanf;  // "." and "-.", which "%lf" takes in part
    if (p != last && (*p | 0x20) == 'e') {
        const char* q = p + 1;
        const bool eneg = q != last && *q == '-';
        q += q != last && (*q == '-' || *q == '+');
        // "1e" and "1e+": how much of them "%lf" takes is the C library's
        // business.
        if (q == last || !digit(*q)) return via::sscanf;
        int e = 0;
        for (; q != last && digit(*q); ++q)
            if (e < 100000) e = e * 10 + (*q - '0');
        exp10 += eneg ? -e : e;
        p = q;
    }
    // Up to 19 digits fit in 64 bits; whether they stay within 2^53 is
    // tested once here.
    if (ndig > 19) return via::fast_float;
    double v = 0.0;  // zero at any power
    if (m != 0) {
        if (m > (uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return via::fast_float;
        v = exact_scaled(m, exp10);
    }
    *value = negated_if(negative, v);
    *end = p;
    return via::done;
}

// scan_exact, then fast_float; false leaves the text to sscanf.
bool scan_decimal(const char* first, const char* last, double* value, const char** end) {
    const char* start = nullptr;
    const via w = scan_exact(first, last, value, end, &start);
    if (w == via::done) return true;
    return w == via::fast_float && scan_with_fast_float(start, last, value, end);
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

// ---------------------------------------------------------------------------
// The reader.

record_reader::record_reader(std::FILE* in, int limit)
    : in_(in),
      limit_(limit),
      // The short path's numbers always end within the limit, and the
      // texts it shows are whole lines, when the limit is at least its
      // longest line; a smaller limit (only ever a test's) reads every line
      // the general way.
      short_ok_(static_cast<std::size_t>(limit) >= short_window) {}

bool record_reader::refill() {
    if (eof_) return false;
    len_ = std::fread(buf_, 1, block, in_);
    pos_ = 0;
    short_end_ = short_ok_ && len_ >= short_window ? len_ - short_window + 1 : 0;
    if (len_ == 0) {
        eof_ = true;
        error_ = std::ferror(in_) != 0;
        return false;
    }
    return true;
}

bool record_reader::next(record& rec) {
    if (pos_ < short_end_) {
        const char* const start = buf_ + pos_;
        // The line ends right after the number when scan_short takes it,
        // so its size is also where the first line end lies.  Found from
        // the bytes first, not from where the number ends: the next line's
        // start then waits on no conversion.
        const std::size_t size = short_line_size(start);
        double v;
        if (scan_short(start, &v) != nullptr) {
            pos_ += size;
            rec.status = record_status::ok;
            rec.value = v;
            rec.line = ++line_;
            // The whole line is its text: it ends within the limit.  A copy
            // of fixed size, not a NUL written into the block: a store
            // there would stall the next line's loads of the same bytes.
            std::memcpy(text_, start, short_window);
            text_[size] = '\0';
            rec.text = text_;
            return true;
        }
    }
    return next_general(rec);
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

// Any line, any limit, any place in the block.
bool record_reader::next_general(record& rec) {
    if (pos_ == len_ && !refill()) return false;

    // The number is read from the first limit + 1 characters: one more than
    // a number may use, so that a number running past the limit is seen to
    // do so.
    const std::size_t keep = static_cast<std::size_t>(limit_) + 1;
    const char* const start = buf_ + pos_;
    const char* const stop = buf_ + len_;
    const std::size_t avail = len_ - pos_;
    const char* const bound = start + (avail < keep ? avail : keep);

    // A number holds no line end, nor do the blanks before it: the line end
    // is looked for after it, most often the very next byte.
    double v = 0.0;
    const char* end = nullptr;
    const bool decimal = scan_decimal(start, bound, &v, &end);
    const char* const from = decimal ? end : start;
    const char* const nl =
        from != stop && *from == '\n'
            ? from
            : static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(stop - from)));
    // The line goes on past the block, or is the last one and has no line
    // end: a number read up to the block's end may not be the line's.
    if (nl == nullptr) return next_across_blocks(rec);

    const std::size_t size = static_cast<std::size_t>(nl - start) + 1;
    pos_ += size;
    const std::size_t n = size < keep ? size : keep;
    std::memcpy(text_, start, n);
    text_[n] = '\0';
    int used = 0;
    bool converted = decimal;
    if (decimal)
        used = static_cast<int>(end - start);
    else
        converted = scan_with_sscanf(text_, &v, &used);
    finish(rec, converted, v, used);
    // The text shown to the user is the line as a read of `limit` characters
    // would hold it.
    if (n > static_cast<std::size_t>(limit_)) text_[limit_] = '\0';
    rec.text = text_;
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
