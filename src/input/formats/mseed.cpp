// miniSEED (SEED data records without the volume), decoded by libmseed:
// fixed-size records, each a header (network, station, location, channel,
// start time, rate) and a block of samples in one of the encodings it
// decodes (Steim-1 and -2, 16- and 32-bit integers, floats, ...).
//
// The records of one channel are joined into one trace in time order;
// a file of several channels gives one record per channel, in the order
// they first appear.  A trace must be continuous: a gap or an overlap of
// more than half a sample is an error naming the channel and the time.
// The samples are the digitiser's counts (units::counts): a sensitivity
// turns them into acceleration (records.h, convert_counts).
#include <libmseed.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "input/formats/readers.h"

namespace vprep::detail {

namespace {

// libmseed reports on stderr unless told otherwise; the reader's failure
// says what matters, once.  The logging setting is the library's one global
// state, set once to the same value.
void quiet_libmseed() {
    static std::once_flag once;
    std::call_once(once, [] { ms_loginit([](char*) {}, nullptr, [](char*) {}, nullptr); });
}

struct segment {
    hptime_t start;
    double rate;
    std::size_t offset;  // byte of its record, for messages
    std::vector<double> values;
};

struct channel {
    std::string network, station, location, name;
    std::vector<segment> parts;
};

std::string iso_time(hptime_t t) {
    char buf[64];
    ms_hptime2isotimestr(t, buf, 1);
    return buf;
}

// The most samples `bytes` of data can hold in an encoding libmseed
// decodes, or none for one it does not.  libmseed reads a record's promised
// count of fixed-width samples without holding it to the record's length,
// so the count is checked against this first.
std::optional<std::size_t> room_for(int encoding, std::size_t bytes) {
    switch (encoding) {
    case DE_ASCII: return bytes;
    case DE_INT16:
    case DE_GEOSCOPE163:
    case DE_GEOSCOPE164:
    case DE_CDSN:
    case DE_SRO:
    case DE_DWWSSN: return bytes / 2;
    case DE_GEOSCOPE24: return bytes / 3;
    case DE_INT32:
    case DE_FLOAT32: return bytes / 4;
    case DE_FLOAT64: return bytes / 8;
    case DE_STEIM1: return bytes / 4 * 4;  // four 8-bit differences a word at most
    case DE_STEIM2: return bytes / 4 * 7;  // seven 4-bit differences a word at most
    default: return std::nullopt;
    }
}

// Whether libmseed swaps the fixed header: as it decides, when the start
// time's year and day are not plausible in this machine's order.
bool header_swapped(std::string_view rec) {
    std::uint16_t year = 0, day = 0;
    std::memcpy(&year, rec.data() + 20, 2);
    std::memcpy(&day, rec.data() + 22, 2);
    return !(year >= 1900 && year <= 2100 && day >= 1 && day <= 366);
}

std::string channel_name(const channel& c) { return c.network + "." + c.station + "." + c.location + "." + c.name; }

// Whether the rest of the file is padding (zeros or blanks), which some
// writers add after the last record.
bool padding(std::string_view rest) {
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c == '\0' || c == ' '; });
}

std::optional<failure> join(const channel& c, record& rec) {
    std::vector<const segment*> order;
    for (const auto& s : c.parts) order.push_back(&s);
    std::stable_sort(order.begin(), order.end(), [](const segment* a, const segment* b) { return a->start < b->start; });
    const double rate = order.front()->rate;
    std::size_t total = 0;
    for (const segment* s : order) {
        if (s->rate != rate)
            return failure{problem::bad_header, 0,
                           printf_string("miniSEED: %s: the record at byte %zu has %.17g samples per second, the "
                                         "first %.17g",
                                         channel_name(c).c_str(), s->offset, s->rate, rate)};
        total += s->values.size();
    }
    rec.samples.reserve(total);
    const double step_us = 1e6 / rate;  // hptime ticks are microseconds
    double expected = static_cast<double>(order.front()->start);
    for (const segment* s : order) {
        const double off = static_cast<double>(s->start) - expected;
        if (std::fabs(off) > step_us / 2) {
            const bool gap = off > 0;
            const hptime_t at = gap ? static_cast<hptime_t>(expected) : s->start;
            return failure{problem::uneven_step, 0,
                           printf_string("miniSEED: %s: %s of %.6f s at %s (the record at byte %zu)",
                                         channel_name(c).c_str(), gap ? "a gap" : "an overlap", std::fabs(off) / 1e6,
                                         iso_time(at).c_str(), s->offset)};
        }
        for (const double v : s->values) rec.samples.push_back({v, {}});
        expected = static_cast<double>(s->start) + static_cast<double>(s->values.size()) * step_us;
    }
    rec.fmt = format::mseed;
    rec.dt = 1.0 / rate;
    rec.unit = units::counts;
    rec.network = c.network;
    rec.station = c.station;
    rec.location = c.location;
    rec.component = c.name;
    rec.start = iso_time(order.front()->start);
    return std::nullopt;
}

}  // namespace

// A record's fixed header: six digits (or blanks) of sequence number, a
// quality indicator, then a blank or a zero byte; libmseed confirms.
bool looks_like_mseed(std::string_view head) {
    if (head.size() < 48) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (!((head[i] >= '0' && head[i] <= '9') || head[i] == ' ' || head[i] == '\0')) return false;
    if (head[6] != 'D' && head[6] != 'R' && head[6] != 'Q' && head[6] != 'M') return false;
    if (head[7] != ' ' && head[7] != '\0') return false;
    quiet_libmseed();
    // ms_detect walks the blockette chain as msr_parse does (read_mseed).
    std::string padded;
    padded.reserve(head.size() + (std::size_t{1} << 16) + 256);
    padded.assign(head);
    padded.append((std::size_t{1} << 16) + 256, '\0');
    const int n = head.size() < 1u << 20 ? static_cast<int>(head.size()) : 1 << 20;
    return ms_detect(padded.data(), n) > 0;
}

parsed read_mseed(std::string_view bytes) {
    quiet_libmseed();
    if (!looks_like_mseed(bytes.substr(0, head_bytes)))
        return fail(problem::unknown_format, 0, "miniSEED: no record header at byte 0");
    // libmseed takes the record as char*, and unpacks its header in place.
    // It follows a record's blockette chain by the 16-bit offsets the
    // header gives, without holding them to the bytes there are: zeros
    // beyond the end, as far as such an offset reaches, keep a damaged
    // chain inside memory of ours (the fuzz target found the read).
    constexpr std::size_t chain_reach = (std::size_t{1} << 16) + 256;
    std::string buf;
    buf.reserve(bytes.size() + chain_reach);
    buf.assign(bytes);
    buf.append(chain_reach, '\0');
    const std::size_t end = bytes.size();
    std::vector<channel> channels;
    MSRecord* msr = nullptr;
    std::optional<failure> bad;
    std::size_t at = 0;
    while (at < end && !bad) {
        if (padding(std::string_view(buf).substr(at, end - at))) break;
        const std::size_t left = end - at;
        const int avail = left < (1u << 30) ? static_cast<int>(left) : (1 << 30);
        // The header first, its count checked, then the samples.
        const bool swapped = header_swapped(std::string_view(buf).substr(at));
        const int rc = msr_parse(buf.data() + at, avail, &msr, 0, 0, 0);
        if (rc > 0) {
            bad = failure{problem::truncated, 0,
                          printf_string("miniSEED: the file ends inside the record at byte %zu", at)};
            break;
        }
        if (rc != MS_NOERROR || msr == nullptr || msr->reclen <= 0) {
            bad = failure{problem::bad_value, 0,
                          printf_string("miniSEED: the record at byte %zu cannot be decoded: %s", at,
                                        rc != MS_NOERROR ? ms_errorstr(rc) : "no record length")};
            break;
        }
        {
            const std::size_t reclen = static_cast<std::size_t>(msr->reclen);
            const std::size_t data_at = msr->fsdh ? msr->fsdh->data_offset : 0;
            const auto room = data_at >= 48 && data_at < reclen ? room_for(msr->encoding, reclen - data_at)
                                                                : std::optional<std::size_t>{};
            if (msr->samplecnt < 0 || !room || static_cast<std::size_t>(msr->samplecnt) > *room) {
                bad = failure{problem::bad_header, 0,
                              printf_string("miniSEED: the record at byte %zu promises %lld samples in encoding %d, "
                                            "more than its %zu bytes from byte %zu can hold",
                                            at, static_cast<long long>(msr->samplecnt), static_cast<int>(msr->encoding),
                                            reclen, data_at)};
                break;
            }
            // The samples' byte order: blockette 1000's word order (1: big
            // endian), else the header's.
            const bool big_host = std::endian::native == std::endian::big;
            const bool data_swap = msr->Blkt1000 ? (msr->Blkt1000->byteorder == 1) != big_host : swapped;
            const int64_t n = msr->samplecnt > 0 ? msr_unpack_data(msr, data_swap ? 1 : 0, 0) : 0;
            if (n < 0) {
                bad = failure{problem::bad_value, 0,
                              printf_string("miniSEED: the samples of the record at byte %zu cannot be decoded: %s", at,
                                            ms_errorstr(static_cast<int>(n)))};
                break;
            }
            msr->numsamples = n;
        }
        const double rate = msr_samprate(msr);
        // A damaged header can promise more samples than the frames hold;
        // libmseed then decodes what there is and leaves the rest of its
        // buffer as it found it.
        if (msr->numsamples != msr->samplecnt) {
            bad = failure{problem::count_mismatch, 0,
                          printf_string("miniSEED: the record at byte %zu decodes to %lld samples, its header says %lld",
                                        at, static_cast<long long>(msr->numsamples),
                                        static_cast<long long>(msr->samplecnt))};
            break;
        }
        if (msr->numsamples > 0) {
            if (!(rate > 0.0 && std::isfinite(rate) && usable_step(1.0 / rate))) {
                bad = failure{problem::bad_header, 0,
                              printf_string("miniSEED: the record at byte %zu has a rate of %.17g samples per second",
                                            at, rate)};
                break;
            }
            segment s{msr->starttime, rate, at, {}};
            s.values.resize(static_cast<std::size_t>(msr->numsamples));
            for (std::size_t i = 0; i < s.values.size() && !bad; ++i) {
                switch (msr->sampletype) {
                case 'i': s.values[i] = static_cast<const std::int32_t*>(msr->datasamples)[i]; break;
                case 'f': s.values[i] = static_cast<const float*>(msr->datasamples)[i]; break;
                case 'd': s.values[i] = static_cast<const double*>(msr->datasamples)[i]; break;
                default:
                    bad = failure{problem::bad_value, 0,
                                  printf_string("miniSEED: the record at byte %zu holds text, not samples", at)};
                }
                if (!bad && !std::isfinite(s.values[i]))
                    bad = failure{problem::bad_value, 0,
                                  printf_string("miniSEED: sample %zu of the record at byte %zu is not finite", i + 1,
                                                at)};
            }
            if (bad) break;
            auto it = std::find_if(channels.begin(), channels.end(), [&](const channel& c) {
                return c.network == msr->network && c.station == msr->station && c.location == msr->location &&
                       c.name == msr->channel;
            });
            if (it == channels.end()) {
                channels.push_back({msr->network, msr->station, msr->location, msr->channel, {}});
                it = channels.end() - 1;
            }
            it->parts.push_back(std::move(s));
        }
        at += static_cast<std::size_t>(msr->reclen);
    }
    msr_free(&msr);
    if (bad) return fail(*bad);
    if (channels.empty()) return fail(problem::count_mismatch, 0, "miniSEED: the records hold no samples");
    parsed p;
    for (const auto& c : channels) {
        record rec;
        if (auto f = join(c, rec)) return fail(*f);
        if (!p.rec)
            p.rec = std::move(rec);
        else
            p.more.push_back(std::move(rec));
    }
    return p;
}

}  // namespace vprep::detail
