// What the programs share around the library: numeric arguments, the
// reading loop over one-value-a-line input, whole-file reads and writes,
// and the end of their output.
#ifndef VELA_CLI_PROGRAM_H
#define VELA_CLI_PROGRAM_H

#include <cstdio>
#include <string>

#include "input/reader.h"

namespace vio {

// Parses a numeric command-line argument as atof does (leading white space,
// then the longest number; the rest ignored).  Returns false when the text
// does not begin with a number.
bool parse_number_arg(const char* text, double* value);

// parse_number_arg, or "<prog>: <what> '<text>' is not a number" on stderr
// and false.
bool number_arg(const char* prog, const char* text, const char* what, double* value);

// For a record that is not ok, writes "<prog>: line N: <what is wrong>" to
// standard error and returns false; returns true for an ok record.  limit is
// the reader's.
bool record_usable(const char* prog, const record& rec, int limit);

// How reading a program's samples ended.
enum class read_end { done, bad_record, stopped, read_error };

// Reads every record of `in` with the reader's `limit`, hands each usable
// one to take(rec), which returns false to stop, and reports a bad record or
// a read error on stderr with the program's name.  take says itself why it
// stopped.
template <class Take>
read_end read_samples(const char* prog, std::FILE* in, int limit, Take&& take);

// Flushes `out` and tells whether everything written reached it.  On a
// failure other than a reader gone away (EPIPE) it says so on stderr.
bool finish_output(const char* prog, std::FILE* out);

// Reads the file descriptor to its end, appending to text; false on a read
// error (errno tells).  Interrupted reads are retried.
bool read_all(int fd, std::string& text);

// Reads on, appending to text, until the end of the file (done) or until
// text holds more than limit bytes (over_limit: at most 64 KiB more were
// read, the rest is left unread); error on a read error (errno tells).
enum class read_status { done, over_limit, error };
read_status read_at_most(int fd, std::string& text, std::size_t limit);

// Writes all of text to the file descriptor; false on a write error.
bool write_all(int fd, const std::string& text);

void report_read_error(const char* prog);

template <class Take>
read_end read_samples(const char* prog, std::FILE* in, int limit, Take&& take) {
    record_reader reader(in, limit);
    record rec;
    while (reader.next(rec)) {
        if (!record_usable(prog, rec, limit)) return read_end::bad_record;
        if (!take(rec)) return read_end::stopped;
    }
    if (reader.read_error()) {
        report_read_error(prog);
        return read_end::read_error;
    }
    return read_end::done;
}

}  // namespace vio

#endif
