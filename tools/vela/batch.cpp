#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/diag.h"
#include "messages.h"
#include "cli/program.h"
#include "command.h"
#include "engine/threads.h"
#include "input/plain.h"

namespace vcmd {

namespace {

// Records in flight per thread: enough to keep every thread busy while the
// writer waits for the next one in order, few enough to bound the memory.
constexpr int tokens_per_thread = 4;

// The temporary file being written, removed by a signal that ends the
// process so that an interrupted batch leaves only complete files.  One at a
// time: files are written by the single in-order stage.
char temp_path[PATH_MAX];
std::atomic<bool> temp_live{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

extern "C" void remove_temp_and_die(int sig) {
    if (temp_live.load()) unlink(temp_path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void catch_interrupts() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, remove_temp_and_die);
}

// Where one item's output goes: name.ext in the output directory; "-" is
// standard input.
std::string file_name(const std::string& input, const format_entry& f) {
    std::filesystem::path p(input == "-" ? "stdin" : input);
    std::string base = p.filename().string();
    if (base.empty()) base = p.parent_path().filename().string();
    return base + "." + f.extension;
}

class progress {
public:
    explicit progress(std::size_t total) : total_(total), on_(total > 1 && isatty(2)) {}
    ~progress() { clear(); }

    // After each item; shown once the batch has run a second, then at most
    // four times a second.
    void done(std::size_t n) {
        if (!on_) return;
        const auto now = clock::now();
        const double elapsed = seconds(now - start_);
        if (elapsed < 1.0 || (shown_ && seconds(now - last_) < 0.25)) return;
        last_ = now;
        const double rate = static_cast<double>(n) / elapsed;
        const double left = rate > 0.0 ? static_cast<double>(total_ - n) / rate : 0.0;
        char line[128];
        const int len = std::snprintf(line, sizeof line, "\r%s: %zu/%zu records, %.1f/s, %.0f s left ", prog, n, total_,
                                      rate, left);
        write_err(line, len);
        width_ = len;
        shown_ = true;
    }
    // Before a message, and at the end: the line is blanked.
    void clear() {
        if (!shown_) return;
        std::string blank = "\r" + std::string(static_cast<std::size_t>(width_), ' ') + "\r";
        write_err(blank.data(), static_cast<int>(blank.size()));
        shown_ = false;
    }

private:
    using clock = std::chrono::steady_clock;
    static double seconds(clock::duration d) { return std::chrono::duration<double>(d).count(); }
    static void write_err(const char* s, int len) {
        if (len > 0) (void)!write(2, s, static_cast<std::size_t>(len));
    }

    std::size_t total_;
    bool on_;
    bool shown_ = false;
    int width_ = 0;
    clock::time_point start_ = clock::now();
    clock::time_point last_ = start_;
};

// The written output, standard output or one file per item.
class sink {
public:
    sink(const batch& b, const std::string& dir) : b_(b), dir_(dir) {}

    bool begin() { return !dir_.empty() || to_stdout(b_.layout->header()); }

    bool take(std::size_t item, const std::string& body) {
        if (dir_.empty()) {
            if (body.empty()) return true;
            const bool ok = to_stdout((any_ ? b_.layout->separator() : "") + body);
            any_ = true;
            return ok;
        }
        return to_file(path(item), b_.layout->header() + body + b_.layout->footer(!body.empty()));
    }

    bool end() { return !dir_.empty() || to_stdout(b_.layout->footer(any_)); }

    std::string path(std::size_t item) const {
        return (std::filesystem::path(dir_) / file_name(b_.names[item], *b_.format)).string();
    }

private:
    static bool to_stdout(const std::string& text) {
        if (vio::write_all(1, text)) return true;
        // As specfloat: a reader gone away (EPIPE) is no news to the user.
        if (errno != EPIPE) vio::diag(prog, "error writing standard output: %s", std::strerror(errno));
        return false;
    }

    static bool to_file(const std::string& final_path, const std::string& text) {
        const std::filesystem::path p(final_path);
        // A name of this run's own (pid and a count), so that runs into one
        // folder at once never write or rename each other's file; each
        // final file is then whole, from whichever run renamed last.  A run
        // killed past any handler (SIGKILL) leaves its one behind.
        static std::atomic<unsigned long> count{0};
        const std::string tmp = (p.parent_path() / ("." + p.filename().string() + "." + std::to_string(getpid()) +
                                                    "." + std::to_string(count++) + ".tmp"))
                                    .string();
        if (tmp.size() >= sizeof temp_path) {
            diag_text(prog, final_path + ": the path is too long");
            return false;
        }
        std::memcpy(temp_path, tmp.c_str(), tmp.size() + 1);
        temp_live.store(true);
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && vio::write_all(fd, text);
        int err = errno;
        if (fd >= 0 && close(fd) != 0 && ok) ok = false, err = errno;
        if (ok && rename(tmp.c_str(), final_path.c_str()) != 0) ok = false, err = errno;
        if (!ok) {
            unlink(tmp.c_str());
            diag_text(prog, final_path + ": " + std::strerror(err));
        }
        temp_live.store(false);
        return ok;
    }

    const batch& b_;
    std::string dir_;
    bool any_ = false;
};

// The output directory, made when missing.
bool output_dir_usable(const std::string& dir) {
    struct stat st {};
    if ((mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) || stat(dir.c_str(), &st) != 0) {
        diag_text(prog, "--output " + dir + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        diag_text(prog, "--output " + dir + ": not a directory");
        return false;
    }
    return true;
}

struct done_item {
    std::size_t item = 0;
    job_result result;
    bool skipped = false;
};

// The budget of the run (see memory_claim).
struct memory_budget {
    std::mutex m;
    std::condition_variable freed;
    int64_t limit = INT64_MAX;
    int64_t used = 0;
};
memory_budget budget;

int64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : INT64_MAX;
}

std::string mib(int64_t bytes) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    return b;
}

// SIZE: bytes, or a whole or decimal number with K, M, G or T (powers of
// 1024), from 1M up.
bool parse_memory(const std::string& text, int64_t& out) {
    std::size_t end = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    double v = 0.0;
    if (end == 0 || vprep::plain::read_number(text.substr(0, end), v) != vprep::plain::number_status::ok)
        return false;
    const std::string unit = text.substr(end);
    double scale = 1.0;
    if (unit == "K" || unit == "k") scale = 1024.0;
    else if (unit == "M" || unit == "m") scale = 1048576.0;
    else if (unit == "G" || unit == "g") scale = 1073741824.0;
    else if (unit == "T" || unit == "t") scale = 1099511627776.0;
    else if (!unit.empty()) return false;
    const double bytes = v * scale;
    if (!(bytes >= 1048576.0 && bytes < 9.2e18)) return false;
    out = static_cast<int64_t>(bytes);
    return true;
}

}  // namespace

memory_claim::~memory_claim() {
    if (held_ == 0) return;
    {
        std::lock_guard<std::mutex> lock(budget.m);
        budget.used -= held_;
    }
    budget.freed.notify_all();
}

std::string memory_claim::take(int64_t bytes, const std::string& what) {
    std::unique_lock<std::mutex> lock(budget.m);
    if (bytes < 0 || bytes > budget.limit - held_)
        return what + ": needs " + (bytes < 0 ? std::string("more memory than can be counted") : mib(held_ + bytes)) +
               ", more than the " + mib(budget.limit) + " of --max-memory";
    // Other records hold the rest: they give it back when they end.
    budget.freed.wait(lock, [&] { return budget.used + bytes <= budget.limit; });
    budget.used += bytes;
    held_ += bytes;
    return {};
}

bool memory_limit(const batch_args& args, int64_t& bytes, std::string& error) {
    bytes = static_cast<int64_t>(static_cast<double>(physical_memory()) * default_memory_fraction);
    if (args.max_memory.empty() || parse_memory(args.max_memory, bytes)) return true;
    error = "--max-memory: '" + escaped(args.max_memory) +
            "' is not a size of at least 1M (bytes, or a number with K, M, G or T)";
    return false;
}

void add_batch_options(CLI::App& sub, batch_args& args, bool with_output) {
    sub.add_option("-j,--jobs", args.jobs, "Records computed at once (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
    sub.add_option("--max-memory", args.max_memory,
                   "Memory the records computed at once may hold together, e.g. 4G (default: half the "
                   "physical memory)")
        ->type_name("SIZE");
    if (!with_output) return;
    auto* out = sub.add_option("-o,--output", args.output_dir,
                               "Write one file per record into DIR (made if missing), named after the input")
                    ->type_name("DIR");
    sub.add_flag("--skip-existing", args.skip_existing, "With --output: leave records whose file exists alone")
        ->needs(out);
}

int run_batch(const batch& b, const batch_args& args, const job_fn& job) {
    const int jobs = args.jobs > 0 ? args.jobs : vengine::usable_cpus();
    if (std::string error; !memory_limit(args, budget.limit, error)) {
        diag_text(prog, error);
        return exit_usage;
    }
    const bool to_dir = !args.output_dir.empty();
    if (std::count(b.names.begin(), b.names.end(), "-") > 1) {
        vio::diag(prog, "standard input ('-') can be read only once");
        return exit_usage;
    }
    if (to_dir) {
        // Two inputs of the same file name would write one output file.
        std::map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i < b.names.size(); ++i) {
            const auto [at, fresh] = seen.emplace(file_name(b.names[i], *b.format), i);
            if (!fresh) {
                diag_text(prog, "'" + b.names[at->second] + "' and '" + b.names[i] + "' would both be written to " +
                                         args.output_dir + "/" + at->first);
                return exit_usage;
            }
        }
        if (!output_dir_usable(args.output_dir)) return exit_write;
        catch_interrupts();
    }

    sink out(b, args.output_dir);
    if (!out.begin()) return exit_write;
    progress bar(b.names.size());
    const int32_t engine_threads = b.names.size() == 1 ? jobs : 1;
    std::size_t written = 0;
    bool failed = false, write_failed = false;

    auto compute = [&](std::size_t i) {
        done_item d;
        d.item = i;
        if (to_dir && args.skip_existing && access(out.path(i).c_str(), F_OK) == 0) {
            d.skipped = true;
            return d;
        }
        try {
            d.result = job(i, engine_threads);
        } catch (const std::exception&) {
            // Only allocation throws in a job (bad_alloc, or length_error
            // for a size no vector holds).
            d.result = failure(b.names[i] + ": out of memory");
        }
        return d;
    };
    auto emit = [&](const done_item& d) {
        if (write_failed) return;
        ++written;
        if (!d.result.error.empty()) {
            bar.clear();
            diag_text(prog, d.result.error);
            failed = true;
        } else if (!d.skipped && !out.take(d.item, d.result.body)) {
            write_failed = true;
            return;
        }
        if (!d.result.note.empty() && d.result.error.empty()) {
            bar.clear();
            diag_text(prog, d.result.note);
        }
        bar.done(written);
    };
    // One record needs no pool: its threads are the engine's own.
    if (b.names.size() == 1) {
        emit(compute(0));
        bar.clear();
        if (write_failed || !out.end()) return exit_write;
        return failed ? exit_some_failed : exit_ok;
    }
    // Taken in order, computed side by side on the engine's threads, written
    // in order by whichever thread finishes the record next to write.  A
    // record is taken only while fewer than `window` are taken and not yet
    // written, each in its slot of the ring, so that the memory stays
    // bounded and a slow record holds up only the window behind it.
    const std::size_t n = b.names.size();
    const std::size_t window = static_cast<std::size_t>(jobs) * tokens_per_thread;
    std::vector<std::optional<done_item>> ring(window);
    std::mutex m;
    std::condition_variable room;
    std::size_t next = 0, to_write = 0;
    bool writing = false, stop = false;
    // What a thread's writing threw (no memory for the text): thrown on from
    // here once every thread has ended, as a single record's is.
    std::exception_ptr thrown;
    vengine::run_parts(static_cast<int64_t>(std::min<std::size_t>(static_cast<std::size_t>(jobs), n)), [&](int64_t) {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(m);
                room.wait(lock, [&] { return stop || next == n || next < to_write + window; });
                if (stop || next == n) return;
                i = next++;
            }
            done_item d = compute(i);
            std::unique_lock<std::mutex> lock(m);
            ring[i % window] = std::move(d);
            if (writing) continue;  // the thread writing takes it in turn
            writing = true;
            while (!stop && ring[to_write % window]) {
                done_item w = std::move(*ring[to_write % window]);
                ring[to_write % window].reset();
                lock.unlock();
                try {
                    emit(w);
                } catch (...) {
                    lock.lock();
                    thrown = std::current_exception();
                    stop = true;
                    room.notify_all();
                    break;
                }
                lock.lock();
                ++to_write;
                stop = write_failed;
                room.notify_all();
            }
            writing = false;
        }
    });
    if (thrown) std::rethrow_exception(thrown);
    bar.clear();
    if (write_failed || !out.end()) return exit_write;
    return failed ? exit_some_failed : exit_ok;
}

}  // namespace vcmd
