// The flatfile layer (flatfile/flatfile.h) on arbitrary bytes: the loader
// every front end reads records with (vela flatfile, spectrum, rotd, and
// Python's read_record and flatfile), then the row it makes of them.
//
// The first byte stands for the caller's options: its low two bits choose a
// step (none, 0.01, 0.02 s, 1e-300 s), the next two the units (none, g,
// cm/s2, m/s2), bit 4 demean, bit 5 a pair of the file with itself cut by
// one sample.  The rest is the file.
//
// Every answer must hold together:
//   - a failure has a message, a line no further than the file's last;
//   - a loaded record has a step above 0, units that are known, and
//     acc[i] == values[i] * scale (minus the mean when demeaned), bit for
//     bit;
//   - its row (two periods, one damping) or the pair's has as many cells as
//     the layout has columns, or the engine refuses it with a message;
//     the long layout has a row per value column.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "flatfile/flatfile.h"

namespace {

long line_count(std::string_view text) {
    long n = 0;
    for (const char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    vflat::load_options opt;
    constexpr double steps[] = {0.0, 0.01, 0.02, 1e-300};
    if ((mode & 3) != 0) opt.dt = steps[mode & 3];
    constexpr vprep::units units[] = {vprep::units::unknown, vprep::units::g, vprep::units::cm_s2,
                                      vprep::units::m_s2};
    if (((mode >> 2) & 3) != 0) opt.unit = units[(mode >> 2) & 3];
    opt.demean = (mode & 16) != 0;
    vflat::loaded rec;
    vflat::load_error err;
    if (!vflat::load_text(text, opt, rec, err)) {
        VFUZZ_CHECK(!err.what.empty(), vfuzz::show(text));
        VFUZZ_CHECK(err.line >= 0 && err.line <= line_count(text) + 1, vfuzz::show(text));
        return 0;
    }
    VFUZZ_CHECK(rec.dt > 0.0, vfuzz::show(text));
    VFUZZ_CHECK(rec.unit != vprep::units::unknown, vfuzz::show(text));
    VFUZZ_CHECK(rec.acc.size() == rec.values.size(), vfuzz::show(text));
    for (std::size_t i = 0; i < rec.acc.size(); ++i) {
        const double want = opt.demean ? rec.values[i] * rec.scale - rec.mean : rec.values[i] * rec.scale;
        VFUZZ_CHECK(std::bit_cast<uint64_t>(rec.acc[i]) == std::bit_cast<uint64_t>(want), vfuzz::show(text));
    }
    if (rec.acc.size() > 20000) return 0;  // the row's cost, not its logic, grows beyond
    vflat::row_plan p;
    p.periods = {0.1, 1.0};
    p.damping_pct = {5.0};
    p.pairs = (mode & 32) != 0;
    std::string error;
    VFUZZ_CHECK(vflat::finish(p, error), vfuzz::show(text));
    vflat::rows out;
    bool ok;
    if (p.pairs) {
        vflat::loaded other = rec;
        if (!other.acc.empty()) other.acc.pop_back();
        ok = vflat::pair_rows(p, "a", rec, "b", other, 1, out, error);
        if (ok) VFUZZ_CHECK(out.note.empty() == rec.acc.empty(), vfuzz::show(text));
    } else {
        ok = vflat::record_rows(p, "a", rec, 1, out, error);
    }
    if (!ok) {
        VFUZZ_CHECK(!error.empty(), vfuzz::show(text));
        return 0;
    }
    const std::size_t ncol = vflat::table_columns(p).size();
    VFUZZ_CHECK(out.cells.size() == 1, vfuzz::show(text));
    VFUZZ_CHECK(out.cells[0].size() == ncol, vfuzz::show(text));
    p.lay = vflat::layout::long_;
    const auto rows = vflat::laid_out(p, out.cells);
    VFUZZ_CHECK(rows.size() == vflat::value_columns(p).size(), vfuzz::show(text));
    for (const auto& r : rows) VFUZZ_CHECK(r.size() == vflat::table_columns(p).size(), vfuzz::show(text));
    return 0;
}
