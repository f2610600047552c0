// Whole-file reads and writes on descriptors.  Apart from program.cpp so
// that the programs that never read a whole file do not pull in std::string.
#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/program.h"

namespace vio {

namespace {

// Room for a regular file's bytes before they are read: a string that grows
// as it reads holds, while it moves, its old and its new copy (three times
// the file at the peak).
void reserve_for_file(int fd, std::string& text) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(text.size() + static_cast<std::size_t>(st.st_size));
}

}  // namespace

bool read_all(int fd, std::string& text) {
    reserve_for_file(fd, text);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

read_status read_at_most(int fd, std::string& text, std::size_t limit) {
    char buf[1 << 16];
    while (text.size() <= limit) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return read_status::done;
        } else if (errno != EINTR) {
            return read_status::error;
        }
    }
    return read_status::over_limit;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace vio
