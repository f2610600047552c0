// gzip-compressed record files, inflated through zlib before any reader
// sees them.
#include <zlib.h>

#include <climits>

#include "input/formats/readers.h"

namespace vprep {

bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::optional<failure> gunzip(std::string_view bytes, std::string& out, std::size_t limit) {
    out.clear();
    z_stream z{};
    // 16 + MAX_WBITS: a gzip wrapper, not zlib's own.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return failure{problem::unreadable, 0, "gzip: zlib cannot start inflating"};
    std::size_t in_at = 0;
    char buf[1 << 16];
    std::optional<failure> result;
    for (;;) {
        const std::size_t feed = bytes.size() - in_at < UINT_MAX ? bytes.size() - in_at : UINT_MAX;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + in_at));
        z.avail_in = static_cast<uInt>(feed);
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t used = feed - z.avail_in;
        const std::size_t made = sizeof buf - z.avail_out;
        in_at += used;
        if (out.size() + made > limit) {
            out.append(buf, limit - out.size());
            result = failure{problem::bad_value, 0,
                             detail::printf_string("gzip: the content inflates to more than %zu bytes", limit)};
            break;
        }
        out.append(buf, made);
        if (rc == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes; trailing
            // zero bytes (tape padding) end the file.
            std::size_t next = in_at;
            while (next < bytes.size() && bytes[next] == '\0') ++next;
            if (next == bytes.size()) break;
            if (!is_gzip(bytes.substr(next))) {
                result = failure{problem::bad_value, 0,
                                 detail::printf_string("gzip: bytes after the end of the compressed data at byte %zu",
                                                       in_at)};
                break;
            }
            in_at = next;
            inflateReset(&z);
            continue;
        }
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && in_at == bytes.size()) {
            result = failure{problem::truncated, 0,
                             detail::printf_string("gzip: the compressed data ends early, at byte %zu", in_at)};
            break;
        }
        if (rc == Z_BUF_ERROR) continue;
        result = failure{problem::bad_value, 0,
                         detail::printf_string("gzip: damaged compressed data near byte %zu%s%s", in_at,
                                               z.msg ? ": " : "", z.msg ? z.msg : "")};
        break;
    }
    inflateEnd(&z);
    return result;
}

}  // namespace vprep
