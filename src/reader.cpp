#include "vela/reader.h"

#include <cmath>
#include <cstring>

namespace vio {

bool to_sample16(double value, double gal_scale, double Gal2Int_scale, short& sample) {
    const double aa_buff = ((value * gal_scale) * Gal2Int_scale) + 0.5;
    if (std::fabs(aa_buff) >= 32767.5) return false;
    sample = std::isnan(aa_buff) ? short{0} : static_cast<short>(std::trunc(aa_buff));
    return true;
}

record_reader::record_reader(std::FILE* in, int limit) : in_(in), limit_(limit) {}

bool record_reader::refill() {
    if (eof_) return false;
    len_ = std::fread(buf_, 1, sizeof buf_, in_);
    pos_ = 0;
    if (len_ == 0) {
        eof_ = true;
        error_ = std::ferror(in_) != 0;
        return false;
    }
    return true;
}

bool record_reader::next(record& rec) {
    if (pos_ == len_ && !refill()) return false;

    // Keep the first limit + 1 characters: one more than a number may use, so
    // that a number running past the limit is seen to do so.
    const std::size_t keep = static_cast<std::size_t>(limit_) + 1;
    std::size_t n = 0;
    for (;;) {
        if (pos_ == len_ && !refill()) break;  // last line without a line end
        const char* start = buf_ + pos_;
        const std::size_t avail = len_ - pos_;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        const std::size_t seg = nl ? static_cast<std::size_t>(nl - start) + 1 : avail;
        if (n < keep) {
            const std::size_t take = seg < keep - n ? seg : keep - n;
            std::memcpy(text_ + n, start, take);
            n += take;
        }
        pos_ += seg;
        if (nl) break;
    }
    if (error_) return false;
    ++line_;

    text_[n] = '\0';
    double v = 0.0;
    int used = 0;
    rec.line = line_;
    if (std::sscanf(text_, "%lf%n", &v, &used) != 1) {
        rec.status = record_status::no_number;
    } else if (used > limit_) {
        rec.status = record_status::too_long;
    } else if (std::isnan(v)) {
        rec.status = record_status::not_a_number;
    } else {
        rec.status = record_status::ok;
    }
    rec.value = v;
    // The text shown to the user is the line as a read of `limit` characters
    // would hold it.
    if (n > static_cast<std::size_t>(limit_)) text_[limit_] = '\0';
    rec.text = text_;
    return true;
}

}  // namespace vio
