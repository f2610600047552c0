// SAC binary (Seismic Analysis Code): a header of 632 bytes, then `npts`
// float32 samples, all in the byte order of the machine that wrote it,
// either little- or big-endian.  The header's version, word 76 (nvhdr: 6,
// or 7 with a footer of doubles after the samples), tells the order.
//
//   word 0      delta, the time step, s (float32)
//   word 79     npts (int32)
//   word 85     iftype: 1 (ITIME), an evenly sampled time series
//   word 86     idep: 5 unknown, 6 displacement, 7 velocity, 8
//               acceleration (nm/s^2 by the format's definition, which
//               writers do not keep to: the units come from --input-units)
//   word 105    leven: 1 for evenly spaced samples
//   bytes 440   kstnm, the station (8 characters)
//   bytes 600   kcmpnm, the component; 608 knetwk, the network; 464 khole,
//               the location
//
// Undefined values are -12345 (and "-12345  " for strings).
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "input/formats/readers.h"

namespace vprep::detail {

std::uint32_t binary_view::u32(std::size_t at) const {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return swap ? __builtin_bswap32(v) : v;
}

float binary_view::f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }

namespace {

constexpr std::size_t header_size = 632;
constexpr std::size_t word = 4;
constexpr std::int32_t undefined = -12345;

// The byte order the version word reads as 6 or 7 in, if any.
std::optional<binary_view> header_view(std::string_view bytes) {
    if (bytes.size() < header_size) return std::nullopt;
    for (const bool swap : {false, true}) {
        const binary_view v{bytes, swap};
        const std::int32_t nvhdr = v.i32(76 * word);
        if (nvhdr == 6 || nvhdr == 7) return v;
    }
    return std::nullopt;
}

std::string header_string(std::string_view bytes, std::size_t at, std::size_t size) {
    std::string_view s = bytes.substr(at, size);
    const std::size_t nul = s.find('\0');
    if (nul != std::string_view::npos) s = s.substr(0, nul);
    s = trim(s);
    if (s == "-12345") return {};
    std::string out;
    for (const char c : s) out.push_back(c >= ' ' && c <= '~' ? c : '?');
    return out;
}

// A float32 step as its shortest decimal, the number the writer meant:
// 0.02 stored is 0.0199999995529651641845703125, which would make 50 sps
// into 50.0000011 sps.
double step_of(float delta) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, delta);
    double d = 0.0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

}  // namespace

// The version word in either order, a plausible npts and a time series:
// few other files pass all three at those offsets.
bool looks_like_sac(std::string_view head) {
    const auto v = header_view(head);
    if (!v) return false;
    const std::int32_t iftype = v->i32(85 * word);
    return v->i32(79 * word) >= 0 && (iftype == 1 || iftype == undefined);
}

parsed read_sac(std::string_view bytes) {
    if (bytes.size() < header_size)
        return fail(problem::truncated, 0,
                    printf_string("SAC: %zu bytes, fewer than the %zu of the header", bytes.size(), header_size));
    const auto v = header_view(bytes);
    if (!v)
        return fail(problem::unknown_format, 0,
                    "SAC: the header version at byte 304 is neither 6 nor 7 in either byte order");
    const std::int32_t iftype = v->i32(85 * word);
    if (iftype != 1 && iftype != undefined)
        return fail(problem::bad_header, 0,
                    printf_string("SAC: iftype at byte 340 is %d, not 1, a time series", static_cast<int>(iftype)));
    const std::int32_t leven = v->i32(105 * word);
    if (leven != 1 && leven != undefined)
        return fail(problem::bad_header, 0, "SAC: leven at byte 420 says the samples are not evenly spaced");
    const std::int32_t idep = v->i32(86 * word);
    if (idep == 6 || idep == 7)
        return fail(problem::bad_header, 0,
                    printf_string("SAC: idep at byte 344 says the samples are %s, not acceleration",
                                  idep == 6 ? "displacement" : "velocity"));
    const float delta = v->f32(0);
    const double dt = step_of(delta);
    if (!usable_step(dt))
        return fail(problem::bad_header, 0, printf_string("SAC: delta at byte 0 is %.9g, not a usable time step",
                                                          static_cast<double>(delta)));
    const std::int32_t npts = v->i32(79 * word);
    if (npts <= 0)
        return fail(problem::bad_header, 0, printf_string("SAC: npts at byte 316 is %d", static_cast<int>(npts)));
    const std::size_t n = static_cast<std::size_t>(npts);
    const std::size_t room = (bytes.size() - header_size) / word;
    if (room < n)
        return fail(problem::count_mismatch, 0,
                    printf_string("SAC: npts at byte 316 is %zu, the file ends at byte %zu after %zu samples", n,
                                  bytes.size(), room));
    // Version 7 keeps 22 doubles after the samples; version 6 nothing.
    const std::size_t footer = v->i32(76 * word) == 7 ? 22 * 8 : 0;
    const std::size_t expected = header_size + n * word + footer;
    if (bytes.size() != expected)
        return fail(problem::count_mismatch, 0,
                    printf_string("SAC: npts %zu and the header make %zu bytes, the file has %zu", n, expected,
                                  bytes.size()));

    record rec;
    rec.fmt = format::sac;
    rec.dt = dt;
    rec.station = header_string(bytes, 440, 8);
    rec.location = header_string(bytes, 464, 8);
    rec.component = header_string(bytes, 600, 8);
    rec.network = header_string(bytes, 608, 8);
    rec.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = header_size + i * word;
        const float f = v->f32(at);
        if (!std::isfinite(f))
            return fail(problem::bad_value, 0,
                        printf_string("SAC: sample %zu at byte %zu is not a finite number", i + 1, at));
        rec.samples[i].value = static_cast<double>(f);
    }
    parsed p;
    p.rec = std::move(rec);
    return p;
}

}  // namespace vprep::detail
