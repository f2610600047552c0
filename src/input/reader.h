// The accelerogram reader shared by both programs.
//
// The input is text, one sample per line.  A line of any length is one
// record: its leading number, read as the C library's "%lf" reads it, is the
// sample and the rest of the line is ignored.  The number, with any white
// space before it, must end within the first `limit` characters of the line.
// "\r\n" line ends and a last line without a line end are accepted; a blank
// line, or one holding only "\r", is a record without a number.
//
// Input is read in fixed-size blocks; nothing is allocated per line, and a
// line that lies whole in the block is converted where it lies.  The
// common record (a short decimal alone on its line) is read a word at a
// time; any other line as scan_number reads it.  Either way the number is
// what "%lf" gives.
#ifndef VELA_READER_H
#define VELA_READER_H

#include <cstddef>
#include <cstdio>

namespace vio {

// The most samples either program holds (the size of its sample array).
constexpr int npts = 100000;

// The reader sees no more than the first limit + 1 characters of a line, so
// on a longer line a number that those characters do not show whole can
// come out as either no_number or too_long: blanks up to the limit and then
// a number, or "infinity" cut by the limit, read as no_number.  Both are bad
// records; only the message differs.
enum class record_status {
    ok,           // value holds the number (possibly infinite, never NaN)
    no_number,    // "%lf" converts nothing: blank line, text, "\r"
    too_long,     // the number runs past the first `limit` characters
    not_a_number  // the number reads as NaN
};

struct record {
    record_status status;
    double value;
    long line;         // 1-based line number
    const char* text;  // the line as read, cut after `limit` characters,
                       // line end included when it fits; NUL-terminated.
                       // Valid until the reader's next call of next().
};

// Reads the leading number of the NUL-terminated text as
// sscanf(text, "%lf%n", value, used) does, and returns whether that call
// would have converted one (returned 1); *value and *used are then what it
// stores, and are left alone otherwise.  Decimal text (an optional '-',
// digits with an optional point, an optional exponent with digits) is
// converted here: exactly with one IEEE operation when its digits form an
// integer of at most 2^53 and its power of ten is within +-22, else by
// fast_float, correctly rounded as the C library rounds.  Everything whose
// reading could differ from the C library's, in value or in the characters
// taken (a line end before the number, a '+', hex, inf and nan, an 'e'
// without exponent digits), goes to sscanf itself.
bool scan_number(const char* text, double* value, int* used);

class record_reader {
public:
    static constexpr int max_limit = 127;

    // limit: 1 .. max_limit, the characters within which a number must end.
    record_reader(std::FILE* in, int limit);
    record_reader(const record_reader&) = delete;
    record_reader& operator=(const record_reader&) = delete;

    // Reads the next record.  Returns false at the end of the input or on a
    // read error (then read_error() is true).
    bool next(record& rec);
    bool read_error() const { return error_; }

private:
    static constexpr std::size_t block = std::size_t{1} << 16;

    bool refill();
    bool next_general(record& rec);
    bool next_across_blocks(record& rec);
    void finish(record& rec, bool converted, double v, int used);

    std::FILE* in_;
    int limit_;
    bool short_ok_;  // whether the limit takes the short path's longest line
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    bool error_ = false;
    std::size_t short_end_ = 0;  // lines starting before this may take the short path
    long line_ = 0;
    char text_[max_limit + 2];
    char buf_[block];
};

}  // namespace vio

#endif
