// The agency record readers on arbitrary bytes.
//
// The whole input is the file's content.  It goes to detect(), to parse()
// left to detect, and to parse() forced to every format in turn, and each
// answer must hold together:
//   - a record has a finite time step above 0 with a finite rate, samples,
//     each finite, whose text (when kept) reads back under "%lf" as the very
//     same double; samples_text gives one line per sample that reads back
//     as that sample, and info_text and summary describe it;
//   - a failure has a message and a line no further than the file's last;
//   - parse() on its own reads as the format detect() names, and with
//     nothing detected it says so.
// Counts in a header are the file's own claim: a huge one must fail on the
// values that are not there, not ask for the memory first (run.sh caps
// what one input may allocate).  Every record of a file of several
// components (GeoNet, miniSEED) is checked.  gzip input that inflates
// beyond what the allocation cap allows is inflated only that far and
// left there: a bomb of 16 KiB may honestly need 16 MiB.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common.h"
#include "input/records.h"

namespace {

// Lines as the readers count them: a last line needs no line end.
long line_count(std::string_view text) {
    long n = 0;
    for (const char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

std::string where(std::optional<vprep::format> fmt) {
    return std::string(fmt ? vprep::format_name(*fmt) : "detected") + ": ";
}

// "%lf" on the whole of `s` gives `want`, bit for bit.
bool reads_back(const std::string& s, double want) {
    double v = 0.0;
    int used = 0;
    return std::sscanf(s.c_str(), "%lf%n", &v, &used) == 1 && static_cast<std::size_t>(used) == s.size() &&
           std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(want);
}

void check_record(const vprep::record& rec, std::optional<vprep::format> fmt, std::string_view text) {
    const std::string w = where(fmt) + "'" + vfuzz::show(text) + "'";
    if (fmt) VFUZZ_CHECK(rec.fmt == *fmt, w + ": read as " + vprep::format_name(rec.fmt));
    VFUZZ_CHECK(rec.dt > 0.0 && std::isfinite(rec.dt), w + ": dt " + vprep::short_number(rec.dt));
    VFUZZ_CHECK(std::isfinite(1.0 / rec.dt), w + ": dt " + vprep::short_number(rec.dt) + " has no finite rate");
    VFUZZ_CHECK(!rec.samples.empty(), w + ": no samples");
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        const vprep::sample& s = rec.samples[i];
        const std::string at = w + ": sample " + std::to_string(i + 1);
        VFUZZ_CHECK(std::isfinite(s.value), at + " is " + vprep::short_number(s.value));
        const std::string text(vprep::sample_text(rec, s));
        VFUZZ_CHECK(text.empty() || reads_back(text, s.value),
                    at + " text '" + vfuzz::show(text) + "' does not read as " + vprep::short_number(s.value));
    }

    // As written without conversion: one line per sample, each the sample.
    const std::string out = vprep::samples_text(rec, false);
    const auto lines = vfuzz::lines_of(out);
    VFUZZ_CHECK(lines.size() == rec.samples.size() && !out.empty() && out.back() == '\n',
                w + ": " + std::to_string(lines.size()) + " sample lines for " + std::to_string(rec.samples.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        VFUZZ_CHECK(reads_back(std::string(lines[i]), rec.samples[i].value),
                    w + ": sample line " + std::to_string(i + 1) + " '" + vfuzz::show(lines[i]) + "'");

    // In cm/s^2, when the units allow it: still one finite number a line.
    if (vprep::scale_to_cm_s2(rec.unit)) {
        const std::string cm = vprep::samples_text(rec, true);
        const auto cm_lines = vfuzz::lines_of(cm);
        VFUZZ_CHECK(cm_lines.size() == rec.samples.size(), w + ": cm/s^2 line count");
        for (const auto l : cm_lines) {
            const std::string s(l);
            char* end = nullptr;
            const double v = std::strtod(s.c_str(), &end);
            VFUZZ_CHECK(end == s.c_str() + s.size() && std::isfinite(v), w + ": cm/s^2 line '" + vfuzz::show(l) + "'");
        }
    }

    for (const bool to_cm : {false, true}) {
        if (to_cm && !vprep::scale_to_cm_s2(rec.unit)) continue;
        const std::string info = vprep::info_text(rec, to_cm);
        const std::string head = std::string("format=") + vprep::format_name(rec.fmt) + "\nsamples=" +
                                 std::to_string(rec.samples.size()) + "\ndt=";
        VFUZZ_CHECK(info.rfind(head, 0) == 0 && info.back() == '\n', w + ": info '" + vfuzz::show(info) + "'");
        const std::string line = vprep::summary(rec, to_cm);
        VFUZZ_CHECK(line.rfind(vprep::format_title(rec.fmt), 0) == 0 && line.find('\n') == std::string::npos,
                    w + ": summary '" + vfuzz::show(line) + "'");
    }
}

void check_failure(const vprep::failure& f, std::optional<vprep::format> fmt, std::string_view text) {
    const std::string w = where(fmt) + "'" + vfuzz::show(text) + "'";
    VFUZZ_CHECK(!f.what.empty(), w + ": failure without a message");
    VFUZZ_CHECK(f.kind != vprep::problem::unreadable, w + ": unreadable from memory");
    VFUZZ_CHECK(f.line >= 0 && f.line <= line_count(text),
                w + ": line " + std::to_string(f.line) + " of " + std::to_string(line_count(text)) + ": " + f.what);
}

void check(const vprep::parsed& p, std::optional<vprep::format> fmt, std::string_view text) {
    if (p.rec)
        for (std::size_t i = 0; i < p.count(); ++i) check_record(p.at(i), fmt, text);
    else
        check_failure(p.error, fmt, text);
}

bool same(const vprep::parsed& a, const vprep::parsed& b) {
    if (a.rec.has_value() != b.rec.has_value()) return false;
    if (!a.rec) return a.error.kind == b.error.kind && a.error.line == b.error.line && a.error.what == b.error.what;
    if (a.count() != b.count()) return false;
    for (std::size_t i = 0; i < a.count(); ++i)
        if (a.at(i).samples.size() != b.at(i).samples.size() ||
            vprep::samples_text(a.at(i), false) != vprep::samples_text(b.at(i), false) ||
            vprep::info_text(a.at(i), false) != vprep::info_text(b.at(i), false))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vfuzz::real_stderr();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Lines are counted in what gzip input inflates to.
    std::string inflated;
    std::string_view content = text;
    if (vprep::is_gzip(text)) {
        constexpr std::size_t cap = std::size_t{1} << 20;
        if (vprep::gunzip(text, inflated, cap) && inflated.size() == cap) return 0;
        content = inflated;
    }

    const std::optional<vprep::format> found = vprep::detect(text);
    const vprep::parsed automatic = vprep::parse(text);
    check(automatic, found, content);
    // Compressed input that does not inflate says so (the gzip message),
    // whatever the format of the part that did.
    const bool gzip_failed = vprep::is_gzip(text) && !automatic.rec && automatic.error.what.rfind("gzip: ", 0) == 0;
    if (!found)
        VFUZZ_CHECK(!automatic.rec && (automatic.error.kind == vprep::problem::unknown_format || gzip_failed),
                    "nothing detected, yet parse() did not say so: '" + vfuzz::show(text) + "'");
    for (const vprep::format f : vprep::all_formats) {
        const vprep::parsed forced = vprep::parse(text, f);
        check(forced, f, content);
        if (found == f)
            VFUZZ_CHECK(same(forced, automatic), where(f) + "forced and detected parses differ: '" +
                                                     vfuzz::show(text) + "'");
    }
    return 0;
}
