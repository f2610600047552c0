// The vela command's option parsers (tools/vela/options.h) on arbitrary
// text: period lists (named sets, log:TMIN:TMAX:N, comma lists, @FILE with
// the file's bytes from the input), dampings, percentiles, units and
// sub-steps, and the listing files they read.
//
// The first byte chooses the parser; the rest is the option's text (for
// @FILE, the file's contents, the option naming it).  Every answer must
// hold together:
//   - a success gives what the option promises: periods within
//     VELA_PERIOD_MIN .. VELA_PERIOD_MAX and at most a million of them,
//     dampings 0 <= d < 100, percentiles 0 .. 100 none twice, a unit the
//     table knows, sub-steps auto, off or 1 .. VELA_SUBSTEPS_MAX;
//   - a failure has a message of one line with no control byte (what it
//     quotes is escaped), that names the option;
//   - a listing file hands over trimmed lines, none blank or a comment,
//     each within one line of the file, in order.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "options.h"

namespace {

void message_ok(const std::string& error, const char* option) {
    VFUZZ_CHECK(!error.empty(), std::string("no message from ") + option);
    for (const char c : error) VFUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "control byte: " + error);
    VFUZZ_CHECK(error.rfind(option, 0) == 0 || std::string(option).empty(), error);
}

// A path whose file holds text: an anonymous memory file.
struct mem_file {
    int fd = -1;
    std::string path;
    explicit mem_file(std::string_view text) {
        fd = memfd_create("fuzz_options", 0);
        VFUZZ_CHECK(fd >= 0, "memfd_create");
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            VFUZZ_CHECK(n > 0, "write");
            done += static_cast<std::size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~mem_file() { close(fd); }
};

void periods(const std::string& text) {
    std::vector<double> out;
    std::string error;
    if (!vcmd::parse_periods(text, out, error)) return message_ok(error, "--periods: ");
    VFUZZ_CHECK(!out.empty() && out.size() <= 1000000, "count " + std::to_string(out.size()));
    for (const double t : out) VFUZZ_CHECK(t >= VELA_PERIOD_MIN && t <= VELA_PERIOD_MAX, "period " + std::to_string(t));
}

void listing(std::string_view text) {
    const mem_file f(text);
    std::string error;
    long last = 0;
    const bool ok = vcmd::read_listing(
        f.path,
        [&](long lineno, std::string_view line) {
            VFUZZ_CHECK(lineno > last, "lines out of order");
            last = lineno;
            VFUZZ_CHECK(!line.empty() && line.front() != '#', "a blank or comment line handed over");
            VFUZZ_CHECK(line.find('\n') == std::string_view::npos, "a line end inside a line");
            VFUZZ_CHECK(vcmd::trim(line) == line, "an untrimmed line");
            return true;
        },
        error);
    if (!ok) message_ok(error, "");
    periods("@" + f.path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<double> out;
    std::string error;
    switch (data[0] % 6) {
    case 0: periods(text); break;
    case 1: listing(text); break;
    case 2:
        if (!vcmd::parse_dampings(text, out, error)) return message_ok(error, "--damping: "), 0;
        for (const double d : out) VFUZZ_CHECK(d >= 0.0 && d < 100.0, "damping");
        break;
    case 3:
        if (!vcmd::parse_percentiles(text, out, error)) return message_ok(error, "--percentiles: "), 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            VFUZZ_CHECK(out[i] >= 0.0 && out[i] <= 100.0, "percentile");
            for (std::size_t j = 0; j < i && out.size() < 64; ++j) VFUZZ_CHECK(out[i] != out[j], "percentile twice");
        }
        break;
    case 4: {
        vprep::units u{};
        if (!vcmd::parse_units("--units", text, u, error)) return message_ok(error, "--units: "), 0;
        VFUZZ_CHECK(u != vprep::units::unknown, "unit");
        break;
    }
    case 5: {
        int32_t k = 99999;
        if (!vcmd::parse_substeps(text, k, error)) return message_ok(error, "--substeps: "), 0;
        VFUZZ_CHECK(k == VELA_SUBSTEPS_AUTO || k == VELA_SUBSTEPS_OFF || (k >= 1 && k <= VELA_SUBSTEPS_MAX),
                    "substeps " + std::to_string(k));
        break;
    }
    }
    return 0;
}
