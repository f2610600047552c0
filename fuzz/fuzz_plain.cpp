// The vela command's plain text reader (input/plain.h) on arbitrary bytes:
// one value a line and time,value rows, as `vela spectrum` gets them.
//
// The first byte stands for the command line.  Below 0x80 it gives no
// options; otherwise its low three bits choose a --dt (none, 0.01, 0.005,
// a third of a second, 1e-320 s, whose rate is infinite, 1e300 s) and the
// next two an --input-units.  The rest is the file.
//
// Every answer must hold together:
//   - a failure has a message and a line no further than the file's last;
//   - a read file has as many values as it has data lines (worked out here
//     from the rules, line by line, independently of the reader), each the
//     very double strtod makes of the text of its line's last field; a step
//     that is the given one, or above 0 with a finite rate; no value that
//     its units make infinite in cm/s^2; a unit only from a time,value
//     header; and it looks plain;
//   - with no options, a file of time,value rows (or one that specprep
//     detects as such) reads as specprep's csv format reads it: the same
//     values, written the same, the same step and unit, or the same line
//     and message; a file of other rows is not csv.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "input/plain.h"
#include "input/records.h"

namespace {

long line_count(std::string_view text) {
    long n = 0;
    for (const char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The file as the rules describe it: the data lines (trimmed, after a
// header row: a first line that cannot begin a number, nor begins with a
// word a number reader takes) and their fields
// (split at commas, else semicolons, else blanks).
struct model {
    std::vector<std::vector<std::string_view>> rows;
};

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> f;
    const char sep = line.find(',') != std::string_view::npos   ? ','
                     : line.find(';') != std::string_view::npos ? ';'
                                                                : '\0';
    if (sep != '\0') {
        std::size_t start = 0;
        for (std::size_t at; (at = line.find(sep, start)) != std::string_view::npos; start = at + 1)
            f.push_back(trimmed(line.substr(start, at - start)));
        f.push_back(trimmed(line.substr(start)));
        return f;
    }
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) f.push_back(line.substr(start, i - start));
    }
    return f;
}

// Whether a line begins with a word strtod reads (nan, inf, infinity in
// any case, then the line's end, a blank, a separator or '('): such a first
// line is a sample, not a header.
bool number_word(std::string_view line) {
    std::size_t n = 0;
    std::string w;
    while (n < line.size() && ((line[n] | 0x20) >= 'a' && (line[n] | 0x20) <= 'z')) w += static_cast<char>(line[n++] | 0x20);
    const bool ends = n == line.size() || is_blank(line[n]) || line[n] == ',' || line[n] == ';' || line[n] == '(';
    return ends && (w == "nan" || w == "inf" || w == "infinity");
}

model model_of(std::string_view text) {
    model m;
    bool first = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::string_view line =
            trimmed(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (line.empty()) continue;
        const char c = line.front();
        if (first && !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') && !number_word(line)) {
            first = false;
            continue;
        }
        first = false;
        m.rows.push_back(fields_of(line));
    }
    return m;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// strtod on the whole of `s` gives `want`, bit for bit.
bool reads_as(std::string_view s, double want) {
    const std::string t(s);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    return !t.empty() && end == t.c_str() + t.size() && same_bits(v, want);
}

struct options {
    std::optional<double> dt;
    vprep::units unit = vprep::units::unknown;
};

options options_of(std::uint8_t b) {
    options o;
    if (b < 0x80) return o;
    const std::optional<double> steps[] = {std::nullopt, 0.01, 0.005, 1.0 / 3.0, 1e-320, 1e300, std::nullopt, 0.02};
    const vprep::units units[] = {vprep::units::unknown, vprep::units::g, vprep::units::cm_s2, vprep::units::m_s2};
    o.dt = steps[b & 7];
    o.unit = units[(b >> 3) & 3];
    return o;
}

void check_read(const vprep::plain::text& t, const options& opt, std::string_view text, const std::string& w) {
    const model m = model_of(text);
    VFUZZ_CHECK(t.columns == 1 || t.columns == 2, w + ": " + std::to_string(t.columns) + " columns");
    VFUZZ_CHECK(!t.values.empty() && t.values.size() == m.rows.size(),
                w + ": " + std::to_string(t.values.size()) + " values from " + std::to_string(m.rows.size()) +
                    " data lines");
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        const auto& row = m.rows[i];
        const std::string at = w + ": value " + std::to_string(i + 1);
        VFUZZ_CHECK(row.size() == static_cast<std::size_t>(t.columns), at + " has " + std::to_string(row.size()) +
                                                                           " fields in a file of " +
                                                                           std::to_string(t.columns));
        VFUZZ_CHECK(std::isfinite(t.values[i]) && reads_as(row.back(), t.values[i]),
                    at + " '" + vfuzz::show(row.back()) + "' read as " + vprep::short_number(t.values[i]));
    }
    if (opt.dt)
        VFUZZ_CHECK(same_bits(t.dt, *opt.dt), w + ": dt " + vprep::short_number(t.dt) + " for the given one");
    else if (t.columns == 1)
        VFUZZ_CHECK(t.dt == 0.0, w + ": dt " + vprep::short_number(t.dt) + " from one value a line");
    if (t.columns == 2 || opt.dt)
        VFUZZ_CHECK(t.dt > 0.0 && std::isfinite(t.dt) && std::isfinite(1.0 / t.dt),
                    w + ": dt " + vprep::short_number(t.dt) + " has no finite rate");
    VFUZZ_CHECK(t.columns == 2 || t.unit == vprep::units::unknown, w + ": a unit from a one-value header");
    const vprep::units u = t.unit != vprep::units::unknown ? t.unit : opt.unit;
    if (const auto scale = vprep::scale_to_cm_s2(u))
        for (const double v : t.values)
            VFUZZ_CHECK(std::isfinite(v * *scale), w + ": " + vprep::short_number(v) + " is infinite in cm/s^2");
    VFUZZ_CHECK(vprep::plain::looks_plain(text), w + ": read, yet it does not look plain");
}

// With no options, vela and specprep must read time,value text alike.
void check_against_csv(const vprep::plain::result& r, std::string_view text, const std::string& w) {
    // Bytes that begin as gzip does are inflated by parse (as by vela's
    // loader) before any format reads them, so they never reach the plain
    // reader as they are: nothing to compare.
    if (vprep::is_gzip(text)) return;
    const vprep::parsed p = vprep::parse(text, vprep::format::csv);
    const model m = model_of(text);
    // Plain reads time,value rows when the first holds two fields, or when
    // specprep would take the content for time,value text.
    const bool time_value =
        (!m.rows.empty() && m.rows.front().size() == 2) || vprep::detect(text) == vprep::format::csv;
    if (!time_value) {
        VFUZZ_CHECK(!p.rec, w + ": csv reads a file whose first row is not a time and a value");
        return;
    }
    VFUZZ_CHECK(p.rec.has_value() == r.rec.has_value(),
                w + ": " + (p.rec ? "csv reads it, plain says line " + std::to_string(r.line) + ": " + r.what
                                  : "plain reads it, csv says line " + std::to_string(p.error.line) + ": " +
                                        p.error.what));
    if (!p.rec) {
        VFUZZ_CHECK(p.error.line == r.line && p.error.what == r.what,
                    w + ": csv says line " + std::to_string(p.error.line) + ": " + p.error.what +
                        "; plain says line " + std::to_string(r.line) + ": " + r.what);
        return;
    }
    const vprep::record& rec = *p.rec;
    VFUZZ_CHECK(r.rec->columns == 2 && rec.unit == r.rec->unit && same_bits(rec.dt, r.rec->dt),
                w + ": csv and plain differ in step or unit");
    VFUZZ_CHECK(rec.samples.size() == r.rec->values.size(), w + ": csv and plain differ in count");
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        VFUZZ_CHECK(same_bits(rec.samples[i].value, r.rec->values[i]),
                    w + ": value " + std::to_string(i + 1) + " differs");
        const std::string kept(vprep::sample_text(rec, rec.samples[i]));
        VFUZZ_CHECK(kept == m.rows[i][1],
                    w + ": csv keeps '" + vfuzz::show(kept) + "' for '" + vfuzz::show(m.rows[i][1]) + "'");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vfuzz::real_stderr();
    if (size == 0) return 0;
    const options opt = options_of(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string w = std::string("dt ") + (opt.dt ? vprep::short_number(*opt.dt) : "none") + ", units " +
                          vprep::units_name(opt.unit) + ": '" + vfuzz::show(text) + "'";

    (void)vprep::plain::looks_plain(text);
    const vprep::plain::result r = vprep::plain::read(text, opt.dt, opt.unit);
    if (r.rec) {
        check_read(*r.rec, opt, text, w);
    } else {
        VFUZZ_CHECK(!r.what.empty(), w + ": failure without a message");
        VFUZZ_CHECK(r.line >= 0 && r.line <= line_count(text),
                    w + ": line " + std::to_string(r.line) + " of " + std::to_string(line_count(text)) + ": " + r.what);
    }
    if (!opt.dt && opt.unit == vprep::units::unknown) check_against_csv(r, text, w);
    return 0;
}
