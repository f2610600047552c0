// Names, units, detection and the three ways a parsed record is written.
#include "input/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "input/formats/readers.h"

namespace vprep {

using detail::printf_string;

namespace {

// Standard gravity, the g of every agency's "units of g".
constexpr double standard_gravity_cm_s2 = 980.665;

// When detect() tries a format; see list.h.
enum class tried { first, then, last };

// A reader takes lines or bytes (list.h); the other pair stays null.
struct format_entry {
    format f;
    const char* name;
    const char* title;
    const char* described;
    tried when;
    bool (*looks_like)(const detail::lines&);
    parsed (*read)(const detail::lines&);
    bool (*looks_like_bytes)(std::string_view);
    parsed (*read_bytes)(std::string_view);
};

constexpr format_entry formats[] = {
#define VPREP_FUNCTIONS_lines(id) detail::looks_like_##id, detail::read_##id, nullptr, nullptr
#define VPREP_FUNCTIONS_bytes(id) nullptr, nullptr, detail::looks_like_##id, detail::read_##id
#define VPREP_ENTRY(id, name, title, described, when, reads) \
    {format::id, name, title, described, tried::when, VPREP_FUNCTIONS_##reads(id)},
    VPREP_FORMATS(VPREP_ENTRY)
#undef VPREP_ENTRY
#undef VPREP_FUNCTIONS_lines
#undef VPREP_FUNCTIONS_bytes
};

// The enum is made from the same rows, so a format's value is its row.
constexpr bool rows_follow_the_enum() {
    for (std::size_t i = 0; i < std::size(formats); ++i)
        if (static_cast<std::size_t>(formats[i].f) != i) return false;
    return true;
}
static_assert(rows_follow_the_enum());

const format_entry* entry(format f) {
    const auto i = static_cast<std::size_t>(f);
    return i < std::size(formats) ? &formats[i] : nullptr;
}

// What the user is told when the input fits no format.
std::string unknown_format_message() { return "not a format specprep reads (" + format_descriptions() + ")"; }

std::string g17(double v) { return printf_string("%.17g", v); }

// The factor samples_text applies, or none when the samples go out as the
// file has them.
std::optional<double> output_factor(const record& rec, bool to_cm) {
    if (!to_cm) return std::nullopt;
    const auto s = scale_to_cm_s2(rec.unit);
    if (!s || *s == 1.0) return std::nullopt;
    return s;
}

// Units and scale of the samples as written out.
units written_units(const record& rec, bool to_cm) { return to_cm ? units::cm_s2 : rec.unit; }

std::string scale_text(units u) {
    const auto s = scale_to_cm_s2(u);
    return s ? short_number(*s) : std::string("unknown");
}

}  // namespace

std::string format_descriptions() {
    std::string s;
    for (const auto& e : formats) {
        if (&e != formats) s += ", ";
        s += e.described;
    }
    return s;
}

const char* format_name(format f) {
    const format_entry* e = entry(f);
    return e ? e->name : "?";
}

const char* format_title(format f) {
    const format_entry* e = entry(f);
    return e ? e->title : "?";
}

std::optional<format> format_from_name(std::string_view name) {
    for (const auto& e : formats)
        if (name == e.name) return e.f;
    return std::nullopt;
}

std::string format_names(std::string_view between, std::string_view before_last) {
    std::string s;
    const std::size_t n = std::size(formats);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s += i + 1 == n ? before_last : between;
        s += formats[i].name;
    }
    return s;
}

const char* units_name(units u) {
    switch (u) {
    case units::g: return "g";
    case units::cm_s2: return "cm/s^2";
    case units::m_s2: return "m/s^2";
    case units::mm_s2: return "mm/s^2";
    case units::counts: return "counts";
    case units::cm_s: return "cm/s";
    case units::cm: return "cm";
    case units::unknown: break;
    }
    return "unknown";
}

const char* quantity_name(quantity q) {
    switch (q) {
    case quantity::velocity: return "velocity";
    case quantity::displacement: return "displacement";
    case quantity::acceleration: break;
    }
    return "acceleration";
}

std::optional<double> scale_to_cm_s2(units u) {
    switch (u) {
    case units::g: return standard_gravity_cm_s2;
    case units::cm_s2: return 1.0;
    case units::m_s2: return 100.0;
    case units::mm_s2: return 0.1;
    case units::counts:
    case units::cm_s:
    case units::cm:
    case units::unknown: break;
    }
    return std::nullopt;
}

units units_from_text(std::string_view text) {
    std::string t;
    for (const char c : text) {
        if (c == ' ' || c == '\t') continue;
        t.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // "s" and "sec" and the ways of writing "squared".
    auto per_second_squared = [](std::string_view s) {
        for (const char* tail : {"/s2", "/s^2", "/s**2", "/s/s", "/sec2", "/sec^2", "/sec**2", "/sec/sec"})
            if (s == tail) return true;
        return false;
    };
    const std::string_view v(t);
    if (v == "g") return units::g;
    if (v == "gal" || (v.size() > 2 && v.substr(0, 2) == "cm" && per_second_squared(v.substr(2))))
        return units::cm_s2;
    if (v.size() > 1 && v[0] == 'm' && per_second_squared(v.substr(1))) return units::m_s2;
    if (v.size() > 2 && v.substr(0, 2) == "mm" && per_second_squared(v.substr(2))) return units::mm_s2;
    return units::unknown;
}

namespace {

// The most specific signatures first: a COSMOS or K-NET header never passes
// for the others, while loose two-column text must come last (list.h).
// Only the head is looked at, so that telling a format costs the same for
// a file of ten megabytes as for one of ten kilobytes.
std::optional<format> detect_in(const detail::lines& head, std::string_view raw) {
    for (const tried when : {tried::first, tried::then, tried::last})
        for (const auto& e : formats)
            if (e.when == when && (e.looks_like ? e.looks_like(head) : e.looks_like_bytes(raw))) return e.f;
    return std::nullopt;
}

std::optional<format> detect_plain(std::string_view text) {
    return detect_in(detail::split_lines(detail::head_of(text)), text.substr(0, detail::head_bytes));
}

parsed parse_plain(std::string_view text, std::optional<format> fmt) {
    // A content no longer than the head is cut into lines once, for
    // detection and for its reader.
    std::optional<detail::lines> whole;
    if (!fmt) {
        if (detail::blank(text)) return detail::fail(problem::unknown_format, 0, "the input is empty");
        const std::string_view head = detail::head_of(text);
        detail::lines ln = detail::split_lines(head);
        fmt = detect_in(ln, text.substr(0, detail::head_bytes));
        if (!fmt) return detail::fail(problem::unknown_format, 0, unknown_format_message());
        if (head.size() == text.size()) whole = std::move(ln);
    }
    const format_entry* e = entry(*fmt);
    if (!e) return detail::fail(problem::unknown_format, 0, "unknown format");
    if (e->read_bytes) return e->read_bytes(text);
    if (detail::blank(text)) return detail::fail(problem::unknown_format, 0, "the input is empty");
    return e->read(whole ? *whole : detail::split_lines(text));
}

}  // namespace

namespace detail {

std::string_view head_of(std::string_view text) {
    if (text.size() <= head_bytes) return text;
    const std::string_view head = text.substr(0, head_bytes);
    const std::size_t nl = head.rfind('\n');
    return nl == std::string_view::npos ? head : head.substr(0, nl + 1);
}

}  // namespace detail

std::optional<format> detect(std::string_view text) {
    if (!is_gzip(text)) return detect_plain(text);
    // The head of what it inflates to is enough; damage further on is the
    // reader's to report.
    std::string inflated;
    const auto f = gunzip(text, inflated, detail::head_bytes);
    if (f && inflated.size() < detail::head_bytes) return std::nullopt;
    return detect_plain(inflated);
}

namespace {

// The samples' texts of p, read from input, as offsets in source: a copy
// of input, or input itself moved in (owned); shared by p's records.
void give_source(parsed& p, std::string_view input, std::string* owned) {
    bool any = false;
    const auto base = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(input.data()));
    const uint64_t end = base + input.size();
    for (std::size_t i = 0; i < p.count(); ++i)
        for (sample& s : p.at(i).samples) {
            if (s.text == 0) continue;
            const uint64_t at = s.text >> detail::text_length_bits;
            const uint64_t len = s.text & ((uint64_t{1} << detail::text_length_bits) - 1);
            // A text that is not a piece of the input (none is) prints from
            // the value rather than point anywhere.
            if (at < base || at + len > end) {
                s.text = 0;
                continue;
            }
            s.text = (at - base) << detail::text_length_bits | len;
            any = true;
        }
    if (!any) return;
    const auto source = owned ? std::make_shared<const std::string>(std::move(*owned))
                              : std::make_shared<const std::string>(input);
    for (std::size_t i = 0; i < p.count(); ++i) p.at(i).source = source;
}

// keep_text: whether the records keep the samples' texts (a copy of the
// input, or the input moved in); without them the samples print from their
// values, and the input is not held twice.
parsed parse_owned(std::string_view text, std::string* owned, std::optional<format> fmt, bool keep_text = true) {
    if (!is_gzip(text)) {
        parsed p = parse_plain(text, fmt);
        if (keep_text) give_source(p, text, owned);
        return p;
    }
    std::string inflated;
    if (auto f = gunzip(text, inflated)) return detail::fail(*f);
    parsed p = parse_plain(inflated, fmt);
    for (std::size_t i = 0; i < p.count(); ++i) p.at(i).gzip = true;
    if (keep_text) give_source(p, inflated, &inflated);
    return p;
}

}  // namespace

std::string_view sample_text(const record& r, const sample& s) {
    if (s.text == 0 || !r.source) return {};
    const auto at = static_cast<std::size_t>(s.text >> detail::text_length_bits);
    const auto len = static_cast<std::size_t>(s.text & ((uint64_t{1} << detail::text_length_bits) - 1));
    return std::string_view(*r.source).substr(at, len);
}

parsed parse(std::string_view text, std::optional<format> fmt) { return parse_owned(text, nullptr, fmt); }

parsed parse_values(std::string_view text, std::optional<format> fmt) {
    return parse_owned(text, nullptr, fmt, false);
}

parsed parse_file(const std::string& path, std::optional<format> fmt) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return detail::fail(problem::unreadable, 0,
                            printf_string("cannot open '%s': %s", path.c_str(), std::strerror(errno)));
    std::string text;
    // Room for a regular file at once: a string that grows holds its old and
    // its new copy while it moves.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    int read_errno = 0;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            read_errno = errno;
            break;
        }
    }
    if (!from_stdin) ::close(fd);
    if (read_errno != 0)
        return detail::fail(problem::unreadable, 0,
                            printf_string("error reading %s: %s", from_stdin ? "standard input" : path.c_str(),
                                          std::strerror(read_errno)));
    parsed p = parse_owned(text, &text, fmt);
    std::string error;
    for (std::size_t i = 0; i < p.count(); ++i)
        if (!convert_by_stationxml(path, p.at(i), error)) return detail::fail(problem::bad_header, 0, error);
    return p;
}

std::string samples_text(const record& rec, bool to_cm) {
    const auto factor = output_factor(rec, to_cm);
    std::string out;
    out.reserve(rec.samples.size() * 16);
    for (const auto& s : rec.samples) {
        if (factor)
            out += g17(s.value * *factor);
        else if (s.text != 0)
            out += sample_text(rec, s);
        else
            out += g17(s.value);
        out += '\n';
    }
    return out;
}

std::string info_text(const record& rec, bool to_cm) {
    const units u = written_units(rec, to_cm);
    std::string out;
    out += "format=" + std::string(format_name(rec.fmt)) + "\n";
    out += "samples=" + std::to_string(rec.samples.size()) + "\n";
    out += "dt=" + short_number(rec.dt) + "\n";
    out += "sps=" + short_number(1.0 / rec.dt) + "\n";
    if (rec.kind != quantity::acceleration) out += "quantity=" + std::string(quantity_name(rec.kind)) + "\n";
    out += "units=" + std::string(units_name(u)) + "\n";
    out += "scale_to_cm_s2=" + scale_text(u) + "\n";
    if (!rec.station.empty()) out += "station=" + rec.station + "\n";
    if (!rec.component.empty()) out += "component=" + rec.component + "\n";
    return out;
}

std::string summary(const record& rec, bool to_cm) {
    std::string s = printf_string("%s, %zu samples, dt %s s (%s sps)", format_title(rec.fmt), rec.samples.size(),
                                  short_number(rec.dt).c_str(), short_number(1.0 / rec.dt).c_str());
    if (!rec.count_scale.empty()) s += ", counts x " + rec.count_scale;
    s += ", units ";
    s += units_name(rec.unit);
    if (to_cm && rec.unit != units::cm_s2) s += ", written in cm/s^2";
    s += ": scale to cm/s^2 " + scale_text(written_units(rec, to_cm));
    return s;
}

std::string short_number(double v) { return printf_string("%.15g", v); }

record_name split_record_name(const std::string& text) {
    const std::size_t hash = text.rfind('#');
    if (hash == std::string::npos || hash == 0 || hash + 1 == text.size() ||
        text.find('/', hash) != std::string::npos || ::access(text.c_str(), F_OK) == 0)
        return {text, {}};
    return {text.substr(0, hash), text.substr(hash + 1)};
}

std::string component_list(const parsed& p) {
    std::string s;
    for (std::size_t i = 0; i < p.count(); ++i) {
        if (i) s += ", ";
        const std::string& c = p.at(i).component;
        s += c.empty() ? std::to_string(i + 1) : c;
    }
    return s;
}

std::optional<std::size_t> find_component(const parsed& p, std::string_view which, std::string& error) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
            if (low(a[i]) != low(b[i])) return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < p.count(); ++i)
        if (same(p.at(i).component, which)) return i;
    if (const auto n = detail::read_integer(which); n && *n >= 1 && static_cast<std::size_t>(*n) <= p.count())
        return static_cast<std::size_t>(*n - 1);
    error = "no component '" + std::string(which) + "' in the file: it holds " + component_list(p);
    return std::nullopt;
}

std::optional<failure> convert_counts(record& rec, double factor, bool multiply, units u, std::string written) {
    if (rec.unit != units::counts) return failure{problem::bad_header, 0, "the record is not in counts"};
    const auto to_cm = scale_to_cm_s2(u);
    if (!(factor > 0.0 && std::isfinite(factor)) || !to_cm)
        return failure{problem::bad_header, 0, "the sensitivity must be a number above 0 in a unit of acceleration"};
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        const double v = multiply ? rec.samples[i].value * factor : rec.samples[i].value / factor;
        if (!std::isfinite(v * *to_cm))
            return failure{problem::bad_value, 0,
                           printf_string("sample %zu, %s counts, is beyond the range of a double in cm/s^2", i + 1,
                                         g17(rec.samples[i].value).c_str())};
        rec.samples[i].value = v;
        rec.samples[i].text = 0;
    }
    rec.unit = u;
    rec.count_scale = std::move(written);
    return std::nullopt;
}

}  // namespace vprep
