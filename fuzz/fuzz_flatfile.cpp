// The flatfile layer (flatfile/flatfile.h) on arbitrary bytes: the loader
// every front end reads records with (vela flatfile, spectrum, rotd, info,
// and Python's read_record and flatfile), then the row it makes of them.
//
// The first byte stands for the caller's options: its low two bits choose a
// step (none, 0.01, 0.02 s, 1e-300 s), the next two the units (none, g,
// cm/s2, m/s2), bit 4 demean, bit 5 a pair of the file with itself cut by
// one sample, bit 6 a scale for counts (1e-3 units a count), bit 7 velocity
// and displacement files read as what they hold (vela info).  The rest is
// the file.
//
// Every answer must hold together:
//   - a failure has a message, a line no further than the file's last (of
//     gzip input, the last of what it inflates to);
//   - every loaded record (one per component of a file of several) has a
//     step above 0, and acc[i] == values[i] * scale (minus the mean when
//     demeaned), bit for bit; acceleration in units that are known;
//     velocity or displacement only when asked for, at scale 1;
//   - a component named by its position loads as it does in the whole;
//   - the first record's row (two periods, one damping; of a file of odd
//     length, Fourier columns at two frequencies too) or the pair's has
//     as many cells as the layout has columns, or the engine refuses it
//     with a message; the long layout has a row per value column.
#include <algorithm>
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
    if ((mode & 64) != 0) opt.scale = 1e-3;
    opt.any_quantity = (mode & 128) != 0;
    // Lines are counted in what gzip input inflates to; a small input that
    // inflates beyond a megabyte is not worth the time.
    std::string inflated;
    std::string_view content = text;
    if (vprep::is_gzip(text)) {
        constexpr std::size_t cap = std::size_t{1} << 20;
        if (vprep::gunzip(text, inflated, cap) && inflated.size() == cap) return 0;
        content = inflated;
    }
    std::vector<vflat::loaded> recs;
    vflat::load_error err;
    if (!vflat::load_text_all(text, std::string(), {}, opt, recs, err)) {
        VFUZZ_CHECK(!err.what.empty(), vfuzz::show(text));
        VFUZZ_CHECK(err.line >= 0 && err.line <= line_count(content) + 1, vfuzz::show(text));
        return 0;
    }
    VFUZZ_CHECK(!recs.empty(), vfuzz::show(text));
    for (std::size_t k = 0; k < recs.size(); ++k) {
        const vflat::loaded& r = recs[k];
        VFUZZ_CHECK(r.dt > 0.0, vfuzz::show(text));
        // Velocity and displacement are shown as written, even where the
        // header's unit is not one the reader knows.
        VFUZZ_CHECK(r.kind != vprep::quantity::acceleration ||
                        (r.unit != vprep::units::unknown && r.unit != vprep::units::counts),
                    vfuzz::show(text));
        VFUZZ_CHECK(opt.any_quantity || r.kind == vprep::quantity::acceleration, vfuzz::show(text));
        VFUZZ_CHECK(r.kind == vprep::quantity::acceleration || r.scale == 1.0, vfuzz::show(text));
        VFUZZ_CHECK(r.acc.size() == r.values.size(), vfuzz::show(text));
        for (std::size_t i = 0; i < r.acc.size(); ++i) {
            const double want = opt.demean ? r.values[i] * r.scale - r.mean : r.values[i] * r.scale;
            VFUZZ_CHECK(std::bit_cast<uint64_t>(r.acc[i]) == std::bit_cast<uint64_t>(want), vfuzz::show(text));
        }
        if (recs.size() > 1 && recs.size() <= 4) {
            std::vector<vflat::loaded> one;
            vflat::load_error e;
            VFUZZ_CHECK(vflat::load_text_all(text, std::string(), std::to_string(k + 1), opt, one, e) &&
                            one.size() == 1 && one[0].values.size() == r.values.size() &&
                            std::equal(r.values.begin(), r.values.end(), one[0].values.begin(),
                                       [](double x, double y) {
                                           return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
                                       }),
                        "component " + std::to_string(k + 1) + ": " + vfuzz::show(text));
        }
    }
    const vflat::loaded& rec = recs.front();
    if (rec.kind != vprep::quantity::acceleration) return 0;
    if (rec.acc.size() > 20000) return 0;  // the row's cost, not its logic, grows beyond
    vflat::row_plan p;
    p.periods = {0.1, 1.0};
    p.damping_pct = {5.0};
    p.pairs = (mode & 32) != 0;
    if ((text.size() & 1) != 0) p.fourier = {1.0, 30.0};
    std::string error;
    VFUZZ_CHECK(vflat::finish(p, error), vfuzz::show(text));
    vflat::rows out;
    bool ok;
    if (p.pairs) {
        vflat::loaded other = rec;
        if (!other.acc.empty()) other.acc.pop_back();
        ok = vflat::pair_rows(p, "a", rec, "b", other, 1, out, error);
        // The cut is said; so, with Fourier columns, may be empty cells.
        if (ok && p.fourier.empty()) VFUZZ_CHECK(out.note.empty() == rec.acc.empty(), vfuzz::show(text));
        if (ok && !p.fourier.empty()) VFUZZ_CHECK(!out.note.empty(), vfuzz::show(text));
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
