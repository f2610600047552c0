// The record reader on arbitrary bytes.
//
// Input: a mode byte, two offset bytes, then the text.  The mode picks the
// limit (100 as specfloat reads, 127 as specfixed reads, or any other from
// 1 to 127: the common record is read a word at a time from 32 up, the
// general way below), whether the text comes after a long first line that ends near
// the reader's 64 KiB block (so that its lines straddle a refill), and
// whether the stream fails with a read error partway.
//
// Every record must agree with the same line parsed whole (common.h):
// status, value, line number and shown text; the records must stop at the
// end of the input, and after a read error only at whole lines before it.
#include <cstdint>
#include <string>
#include <string_view>

#include "common.h"
#include "input/reader.h"

namespace {

constexpr std::size_t block = 1 << 16;  // the reader's block (reader.h)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vfuzz::real_stderr();
    if (size < 3) return 0;
    const unsigned mode = data[0];
    const unsigned offset_bits = static_cast<unsigned>(data[1]) | static_cast<unsigned>(data[2]) << 8;
    std::string_view body(reinterpret_cast<const char*>(data) + 3, size - 3);

    int limit = 0;
    switch (mode & 3) {
    case 0: limit = 100; break;
    case 1: limit = vio::record_reader::max_limit; break;
    default: limit = 1 + static_cast<int>((mode >> 4) % vio::record_reader::max_limit); break;
    }

    std::string grown;
    if (mode & 4) {
        // Put the text just before the end of the first block, behind one
        // long line, so that its lines cross the refill at places the input
        // decides; without the long line's end (mode bit 6) the text's
        // first line is itself longer than a block.
        const std::size_t filler = block - 1 - offset_bits % 600;
        grown.reserve(filler + 1 + body.size());
        grown.append("7");
        grown.append(filler - 1, ' ');
        if (!(mode & 0x40)) grown.append("\n");
        grown.append(body);
        body = grown;
    }
    const bool inject_error = (mode & 8) != 0;
    const std::size_t fail_at = inject_error ? offset_bits % (body.size() + 1) : body.size();

    const std::vector<vfuzz::ref_record> want = vfuzz::reference_records(body, limit);

    std::FILE* in = nullptr;
    vfuzz::failing_source src{body, fail_at, 1 + (offset_bits >> 4) % 5000};
    if (inject_error) {
        in = vfuzz::open_failing_source(&src);
    } else {
        // fmemopen reads NUL bytes as any other; a size of 0 is an empty
        // stream.
        in = fmemopen(const_cast<char*>(body.data()), body.size(), "r");
    }
    VFUZZ_CHECK(in != nullptr, "could not open the input stream");

    std::size_t got_count = 0;
    {
        vio::record_reader reader(in, limit);
        vio::record rec{};
        while (reader.next(rec)) {
            const std::string where = "record " + std::to_string(got_count + 1) + " limit " + std::to_string(limit);
            VFUZZ_CHECK(got_count < want.size(), where + ": a record past the end of the input");
            const vfuzz::ref_record& w = want[got_count];
            // After a read error only whole lines before it may come out.
            if (inject_error) VFUZZ_CHECK(w.end <= fail_at && body[w.end - 1] == '\n', where + ": line not wholly read");
            VFUZZ_CHECK(rec.line == static_cast<long>(got_count + 1), where + ": line number " + std::to_string(rec.line));
            VFUZZ_CHECK(vfuzz::same_verdict(rec.status, w, limit),
                        where + ": reader " + vfuzz::status_name(rec.status) + ", whole line " +
                            vfuzz::status_name(w.status) + " for '" +
                            vfuzz::show(body.substr(w.end - w.size, w.size)) + "'");
            if (rec.status == vio::record_status::ok) {
                VFUZZ_CHECK(rec.value == w.value && !std::isnan(rec.value),
                            where + ": value differs for '" + vfuzz::show(body.substr(w.end - w.size, w.size)) + "'");
            }
            VFUZZ_CHECK(rec.text != nullptr && w.text == rec.text,
                        where + ": text '" + vfuzz::show(rec.text ? rec.text : "") + "' want '" + vfuzz::show(w.text) + "'");
            ++got_count;
        }
        if (inject_error) {
            VFUZZ_CHECK(reader.read_error(), "a read error went unreported");
            // Every whole line before the error point came out.
            std::size_t whole = 0;
            while (whole < want.size() && want[whole].end <= fail_at && body[want[whole].end - 1] == '\n') ++whole;
            VFUZZ_CHECK(got_count == whole, "records before the read error: " + std::to_string(got_count) +
                                                " of " + std::to_string(whole));
        } else {
            VFUZZ_CHECK(!reader.read_error(), "a read error on a memory stream");
            VFUZZ_CHECK(got_count == want.size(),
                        "records: " + std::to_string(got_count) + " of " + std::to_string(want.size()));
        }
        // The end stays the end.
        VFUZZ_CHECK(!reader.next(rec), "a record after the end");
    }
    std::fclose(in);
    return 0;
}
