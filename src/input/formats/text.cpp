#include "input/formats/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vprep::detail {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return is_blank(c); }

}  // namespace

lines split_lines(std::string_view text) {
    lines ln;
    const char* const p = text.data();
    const std::size_t n = text.size();
    // Only counted here; line_list finds them when they are read.
    std::size_t ends = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each byte of `in` counts the line ends of its lane (a match is -1),
    // summed into `total` before a lane could pass 255.
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    while (i + 16 <= n) {
        __m128i in = zero;
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
            in = _mm_sub_epi8(in, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), nl));
        total = _mm_add_epi64(total, _mm_sad_epu8(in, zero));
    }
    ends = static_cast<std::size_t>(_mm_cvtsi128_si64(total)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
    for (; i < n; ++i) ends += p[i] == '\n';
    ln.ends_with_newline = n > 0 && p[n - 1] == '\n';
    ln.bytes = n;
    ln.end = p + n;
    line_list& l = ln.at;
    l.text_ = p;
    l.bytes_ = n;
    l.count_ = ends + (n > 0 && !ln.ends_with_newline ? 1 : 0);
    l.marks_.push_back(0);
    return ln;
}

void line_list::find(std::size_t i) const {
    // Where to start: the last mark at or before line i, or the window's
    // end when that lies between them (the lines read in order).
    const std::size_t k = std::min(i / stride, marks_.size() - 1);
    std::size_t line = k * stride;
    std::size_t pos = marks_[k];
    if (held_ > 0 && first_ + held_ <= i && first_ + held_ > line) {
        line = first_ + held_;
        pos = starts_[held_];
    }
    // Walk the line ends from there: leave the marks passed on the way and
    // take the starts of the window's lines from line i on.
    first_ = i;
    held_ = 0;
    const std::size_t wanted = std::min(window, count_ - i);
    auto at_line_end = [&](std::size_t e) {  // line `line` ends at e; returns whether the window is full
        ++line;
        if (line % stride == 0 && line / stride == marks_.size()) marks_.push_back(e + 1);
        if (line == i) starts_[0] = e + 1;
        if (line > i) {
            starts_[line - i] = e + 1;
            held_ = line - i;
        }
        return held_ == wanted;
    };
    if (line == i) starts_[0] = pos;
    bool full = wanted == 0;
    std::size_t q = pos;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (; !full && q + 16 <= bytes_; q += 16)
        for (auto m = static_cast<unsigned>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + q)), nl)));
             m != 0 && !full; m &= m - 1)
            full = at_line_end(q + static_cast<std::size_t>(std::countr_zero(m)));
#endif
    for (; !full && q < bytes_; ++q)
        if (text_[q] == '\n') full = at_line_end(q);
    // The last line of an input without a final line end ends at the end.
    if (!full) at_line_end(bytes_);
}

std::size_t ifind(std::string_view s, std::string_view what, std::size_t from) {
    if (what.size() > s.size()) return std::string_view::npos;
    if (what.empty()) return from <= s.size() ? from : std::string_view::npos;
    const std::size_t last = s.size() - what.size();  // the last place the text can start
    const char first = lower(what[0]);
    const char other = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
    auto here = [&](std::size_t i) {
        std::size_t k = 1;
        while (k < what.size() && lower(s[i + k]) == lower(what[k])) ++k;
        return k == what.size();
    };
    std::size_t i = from;
#if defined(__SSE2__)
    // Detection looks for its words in every line of a file's head: the
    // places where the first letter stands are found sixteen at a time.
    const __m128i a = _mm_set1_epi8(first), b = _mm_set1_epi8(other);
    for (; i <= last && last - i >= 15; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b))));
             m != 0; m &= m - 1)
            if (here(i + static_cast<std::size_t>(std::countr_zero(m)))) return i + static_cast<std::size_t>(std::countr_zero(m));
    }
#endif
    for (; i <= last; ++i)
        if (lower(s[i]) == first && here(i)) return i;
    return std::string_view::npos;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ifind(s.substr(0, prefix.size()), prefix) == 0;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

number read_number(std::string_view s) {
    number r;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t mantissa_start = i;
    std::size_t digits = 0, decimals = 0;
    uint64_t m = 0;  // the digits as an integer, while there are at most 19
    while (i < s.size() && is_digit(s[i])) m = m * 10 + static_cast<uint64_t>(s[i] - '0'), ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        r.has_point = true;
        ++i;
        while (i < s.size() && is_digit(s[i])) m = m * 10 + static_cast<uint64_t>(s[i] - '0'), ++i, ++digits, ++decimals;
    }
    if (digits == 0) return r;
    // The common sample, digits with a point and perhaps a short exponent
    // (E or D): with at most 15 digits and a power of ten within 10^+-22
    // the integer and the power are exact doubles, and their product or
    // quotient, one IEEE operation, is the correctly rounded value
    // from_chars gives.
    if (digits <= 15) {
        std::size_t j = i;
        int e = 0;
        bool d_exponent = false, fits = true;
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E' || s[j] == 'd' || s[j] == 'D')) {
            d_exponent = s[j] == 'd' || s[j] == 'D';
            ++j;
            const bool minus = j < s.size() && s[j] == '-';
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
            const std::size_t first = j;
            while (j < s.size() && is_digit(s[j]) && j - first < 4) e = e * 10 + (s[j] - '0'), ++j;
            fits = j > first && (j == s.size() || !is_digit(s[j]));
            if (minus) e = -e;
        }
        const int p = e - static_cast<int>(decimals);
        if (fits && j == s.size() && p >= -22 && p <= 22) {
            static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            const double mv = static_cast<double>(m);
            const double v = p < 0 ? mv / pow10[-p] : mv * pow10[p];
            r.status = number_status::ok;
            r.fortran_d = d_exponent;
            r.value = s[0] == '-' ? -v : v;
            return r;
        }
    }
    const std::size_t mantissa_end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        r.fortran_d = s[i] == 'd' || s[i] == 'D';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) {
            r.fortran_d = false;
            return r;
        }
    }
    if (i != s.size()) {
        r.fortran_d = false;
        r.has_point = false;
        return r;
    }
    // from_chars takes neither a leading '+' nor a D exponent: a number with
    // either is handed to it spelt its way.  Most have neither and are read
    // where they stand.
    std::string buf;
    std::string_view spelt = s;
    if (s[0] == '+' || r.fortran_d) {
        buf.reserve(s.size());
        if (s[0] == '-') buf.push_back('-');
        buf.append(s.substr(mantissa_start, mantissa_end - mantissa_start));
        if (mantissa_end < s.size()) {
            buf.push_back('e');
            buf.append(s.substr(mantissa_end + 1));
        }
        spelt = buf;
    }
    double v = 0.0;
    const auto res = std::from_chars(spelt.data(), spelt.data() + spelt.size(), v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        r.status = number_status::out_of_range;
        return r;
    }
    if (res.ec != std::errc() || res.ptr != spelt.data() + spelt.size()) return r;
    r.status = number_status::ok;
    r.value = v;
    return r;
}

std::optional<long long> read_integer(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = s[0] == '+' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    long long v = 0;
    const auto res = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    if (i == 1 && s[1] == '-') return std::nullopt;
    return v;
}

std::optional<fixed_layout> parse_fortran_format(std::string_view s) {
    s = trim(s);
    if (s.size() < 3 || s.front() != '(' || s.back() != ')') return std::nullopt;
    s = trim(s.substr(1, s.size() - 2));
    std::size_t i = 0;
    auto number_at = [&](int& out) {
        const std::size_t start = i;
        int v = 0;
        while (i < s.size() && is_digit(s[i]) && v < 1000) v = v * 10 + (s[i++] - '0');
        out = v;
        return i > start && v < 1000;
    };
    fixed_layout f;
    if (!number_at(f.per_line)) f.per_line = 1;
    if (i == s.size()) return std::nullopt;
    f.kind = static_cast<char>(s[i] >= 'a' ? s[i] - 'a' + 'A' : s[i]);
    ++i;
    if (f.kind != 'I' && f.kind != 'F' && f.kind != 'E' && f.kind != 'D' && f.kind != 'G') return std::nullopt;
    if (!number_at(f.width)) return std::nullopt;
    if (f.kind != 'I') {
        if (i == s.size() || s[i] != '.') return std::nullopt;
        ++i;
        if (!number_at(f.decimals)) return std::nullopt;
    }
    if (i != s.size() || f.per_line < 1 || f.width < 1) return std::nullopt;
    return f;
}

std::string layout_text(const fixed_layout& f) {
    if (f.kind == 'I') return printf_string("(%d%c%d)", f.per_line, f.kind, f.width);
    return printf_string("(%d%c%d.%d)", f.per_line, f.kind, f.width, f.decimals);
}

failure early_end(const lines& ln, std::size_t got, std::size_t want) {
    const long last = static_cast<long>(ln.size());
    // A download cut short stops in the middle of a line; a file that
    // ends cleanly with too few values simply disagrees with its header.
    if (!ln.ends_with_newline && last > 0)
        return {problem::truncated, last,
                printf_string("file ends in the middle of a line, at sample %zu of the %zu the header promises", got,
                              want)};
    return {problem::count_mismatch, last,
            printf_string("file ends after %zu of the %zu samples the header promises", got, want)};
}

std::optional<failure> read_fixed(const lines& ln, std::size_t& at, std::size_t count, const fixed_layout& f,
                                  bool in_header, const char* what, std::vector<field>& out) {
    return for_fixed(ln, at, count, f, in_header, what, [&out](const field& fd, const quick*) { out.push_back(fd); });
}

std::optional<failure> short_line(const lines& ln, std::size_t at, std::size_t got, std::size_t count,
                                  std::size_t on_line, const fixed_layout& f, bool in_header, const char* what) {
    const long lineno = static_cast<long>(at);  // the short line is the one before `at`
    if (at >= ln.size()) {
        if (in_header) return std::nullopt;  // reported as a truncated header by the next round
        return early_end(ln, got, count);
    }
    // A short line followed by words (the next block's line, an end-of-data
    // line) is where the values end before the count does.  Followed by
    // more numbers, however mangled, it is a broken line: Fortran would read
    // its missing fields as zeros, which is rarely what the file meant.
    bool words_follow = false;
    for (const char c : ln.at[at])
        words_follow = words_follow || (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && c != 'e' && c != 'E' &&
                                        c != 'd' && c != 'D');
    if (!words_follow || in_header)
        return failure{problem::bad_value, lineno,
                       printf_string("%zu values where the %s layout %s puts %d", on_line, what, layout_text(f).c_str(),
                                     f.per_line)};
    return failure{problem::count_mismatch, lineno,
                   printf_string("the values end after %zu of the %zu the header promises", got, count)};
}

std::optional<failure> to_sample(const field& fd, int decimals, sample& out) {
    const number n = read_number(fd.text);
    if (n.status == number_status::ok && (decimals == 0 || n.has_point || n.value == 0.0)) {
        // The common sample: its text is wanted only as a copy.
        out.value = n.value;
        out.text = n.fortran_d ? 0 : pack_text(fd.text);
        return std::nullopt;
    }
    const std::string shown(fd.text);
    if (n.status == number_status::out_of_range)
        return failure{problem::bad_value, fd.line, printf_string("'%s' is out of the range of a double", shown.c_str())};
    if (n.status != number_status::ok)
        return failure{problem::bad_value, fd.line, printf_string("'%s' is not a number", shown.c_str())};
    if (decimals > 0 && !n.has_point && n.value != 0.0)
        return failure{problem::bad_value, fd.line,
                       printf_string("'%s' has no decimal point, so Fortran would scale it by 10^-%d", shown.c_str(),
                                     decimals)};
    out.value = n.value;
    out.text = n.fortran_d ? 0 : pack_text(fd.text);
    return std::nullopt;
}

std::optional<failure> beyond_cm_s2_checked(const sample& s, units u, long line) {
    // No unit's scale (980.665 at most) takes a value this small past the
    // largest double.
    if (std::fabs(s.value) <= 1e300) return std::nullopt;
    const auto scale = scale_to_cm_s2(u);
    if (!scale || std::isfinite(s.value * *scale)) return std::nullopt;
    // Called while a reader runs: the text is where the file holds it.
    const std::string_view t = packed_text(s.text);
    const std::string shown = t.empty() ? printf_string("%.17g", s.value) : std::string(t);
    return failure{problem::bad_value, line,
                   printf_string("'%s' %s is beyond the range of a double in cm/s^2", shown.c_str(), units_name(u))};
}

std::string printf_string(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap2);
    va_end(ap2);
    return s;
}

}  // namespace vprep::detail

namespace vprep::detail {

std::optional<failure> to_value(std::string_view text, long line, double& out) {
    const number n = read_number(text);
    if (n.status == number_status::ok) {
        out = n.value;
        return std::nullopt;
    }
    const std::string shown(text);
    return failure{problem::bad_value, line,
                   printf_string(n.status == number_status::out_of_range ? "'%s' is out of the range of a double"
                                                                         : "'%s' is not a number",
                                 shown.c_str())};
}

double place_of(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return 1.0;
    std::size_t digits = 0;
    for (std::size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    return place_of_decimals(digits);
}

double place_of_decimals(std::size_t digits) {
    // Every sample asks: the usual places are worked out once, by the same
    // call.
    constexpr std::size_t kept = 32;
    static const auto places = [] {
        std::array<double, kept> p{};
        for (std::size_t d = 0; d < kept; ++d) p[d] = std::pow(10.0, -static_cast<double>(d));
        return p;
    }();
    return digits < kept ? places[digits] : std::pow(10.0, -static_cast<double>(digits));
}

std::optional<std::string> peak_problem(const std::vector<sample>& s, double dt, const printed_peak& p) {
    return peak_problem(s.size(), [&s](std::size_t i) { return s[i].value; }, dt, p);
}

std::optional<std::string> peak_mismatch(const printed_peak& p, double top) {
    return printf_string("the header's peak %s is %.15g, the largest sample %.15g", p.what, p.value, top);
}

std::optional<std::string> peak_elsewhere(const printed_peak& p) {
    return printf_string("the header's peak %s is at %.15g s, where no sample reaches it", p.what, p.time);
}

}  // namespace vprep::detail
