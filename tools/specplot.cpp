// specplot: draws specfloat and specfixed output, or the CSV tables of
// vela spectrum and vela rotd, as an image, by gnuplot.
//
//   specplot -o out.png|out.svg [--title text] [--size WxH] [-l label]... [file...]
//
// Each file (or standard input, "-" or no file at all) holds the output of
// one run of either program, or one vela table.  The inputs are parsed here; gnuplot gets a
// script and data files written into a private temporary directory, runs
// there without a shell, and writes the image on its standard output, which
// goes to a file in that directory.  Only a complete image is copied to the
// named output, so a failed run leaves it as it was.  No name the user gave
// (input, output, directory) ever appears in the script; titles and labels
// appear only as quoted gnuplot strings.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/diag.h"
#include "cli/program.h"
#include "specplot_parse.h"
#include "specplot_script.h"

namespace {

const char* const prog = "specplot";

enum : int {
    exit_usage = 1,
    exit_input = 2,   // an input cannot be read or is not either program's output nor a vela table
    exit_gnuplot = 3, // gnuplot is missing, or failed
    exit_output = 4,  // the temporary files or the output cannot be written
};

int usage() {
    std::fprintf(stderr, "usage: %s -o out.png|out.svg [--title text] [--size WxH] [-l label]... [file...]\n",
                 prog);
    return exit_usage;
}

int help() {
    std::printf(
        "usage: %s -o out.png|out.svg [--title text] [--size WxH] [-l label]... [file...]\n"
        "\n"
        "Draws response spectra with gnuplot: the output of specfloat or specfixed\n"
        "(PSV on tripartite axes, and Sa), or the CSV tables of vela spectrum and\n"
        "vela rotd in the long layout (PSA against period).  Each file holds one\n"
        "run or one table; no file, or -, reads standard input.\n"
        "\n"
        "  -o FILE        the image: .png or .svg (required)\n"
        "  --title TEXT   a title above the plot\n"
        "  --size WxH     the image size in pixels, 64 to 10000 each\n"
        "  -l LABEL       the legend name of the next file's lines (once per file)\n"
        "  -h, --help     this text\n"
        "  --             the end of the options\n"
        "\n"
        "Exit status: 0 drawn, 1 usage, 2 an input it cannot read or draw,\n"
        "3 gnuplot missing or failed, 4 the image or a temporary file not written.\n"
        "See specplot(1).\n",
        prog);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : exit_output;
}

// A JSON table (vela -f json) is told apart from a broken text file, so
// that the message says what to do.
bool looks_like_json(const std::string& text) {
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        return c == '[' || c == '{';
    }
    return false;
}

void diag(const std::string& what) { vio::diag(prog, "%s", what.c_str()); }

bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[s.size() - n + i];
        const char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (l != suffix[i]) return false;
    }
    return true;
}


// A file made anew inside the temporary directory (O_EXCL: nothing there
// is followed or overwritten).
bool write_new_file(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = vio::write_all(fd, text);
    return close(fd) == 0 && ok;
}

// The private directory and everything specplot put in it, removed however
// main returns.
class temp_dir {
public:
    bool create() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = (base != nullptr && base[0] != '\0') ? base : "/tmp";
        tmpl += "/specplot.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) return false;
        path_ = buf.data();
        return true;
    }
    std::string file(const std::string& name) {
        files_.push_back(name);
        return path_ + "/" + name;
    }
    const std::string& path() const { return path_; }
    ~temp_dir() {
        if (path_.empty()) return;
        for (const auto& f : files_) unlink((path_ + "/" + f).c_str());
        rmdir(path_.c_str());
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// Runs gnuplot on script_name inside dir, its standard output into out_path
// and its standard error into err_path.  Returns its exit status, 127 when
// it could not be started (errno_out then tells why), or -1 when killed.
int run_gnuplot(const std::string& dir, const std::string& script_name, const std::string& out_path,
                const std::string& err_path, int& errno_out) {
    const char* env = std::getenv("SPECPLOT_GNUPLOT");
    const std::string program = (env != nullptr && env[0] != '\0') ? env : "gnuplot";
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2] = {-1, -1};
    if (out_fd < 0 || err_fd < 0 || null_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
        errno_out = errno;
        for (int fd : {out_fd, err_fd, null_fd, report[0], report[1]})
            if (fd >= 0) close(fd);
        return 127;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.  A failure is
        // told to the parent through the close-on-exec pipe.
        int e = 0;
        if (dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(dir.c_str()) != 0) {
            e = errno;
        } else {
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(script_name.c_str()), nullptr};
            execvp(argv[0], argv);
            e = errno;
        }
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    const int fork_errno = errno;
    close(report[1]);
    close(out_fd);
    close(err_fd);
    close(null_fd);
    if (pid < 0) {
        close(report[0]);
        errno_out = fork_errno;
        return 127;
    }
    int child_errno = 0;
    ssize_t n;
    do {
        n = read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        errno_out = child_errno;
        return 127;
    }
    errno_out = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string default_label(const std::string& name, const specplot::spectrum& s) {
    // The file's own name, without the folders it was found in.
    std::string l = name == "-" ? "stdin" : name.substr(name.find_last_of('/') + 1);
    if (l.empty()) l = name;
    if (s.format == specplot::source_format::fixed) return l + ", integer";
    if (s.damping_percent >= 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ", %g%% damping", s.damping_percent);
        l += buf;
    }
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, title;
    bool have_title = false;
    int width = 0, height = 0;
    std::vector<std::string> labels, inputs;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options_done && (a == "-h" || a == "--help")) return help();
        if (!options_done && (a == "-o" || a == "--title" || a == "-l" || a == "--size")) {
            if (i + 1 >= argc) {
                diag("option " + a + " needs a value");
                return usage();
            }
            const std::string v = argv[++i];
            if (a == "-o") {
                out = v;
            } else if (a == "--title") {
                title = v;
                have_title = true;
            } else if (a == "-l") {
                labels.push_back(v);
            } else {
                char x = 0;
                int used = 0;
                if (std::sscanf(v.c_str(), "%d%c%d%n", &width, &x, &height, &used) != 3 || x != 'x' ||
                    static_cast<std::size_t>(used) != v.size() || width < 64 || height < 64 || width > 10000 ||
                    height > 10000) {
                    diag("--size takes WIDTHxHEIGHT in pixels, 64 to 10000 each, not '" + v + "'");
                    return usage();
                }
            }
        } else if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            diag("unknown option " + a);
            return usage();
        } else {
            inputs.push_back(a);
        }
    }
    if (out.empty()) return usage();
    specplot::plot_request req;
    if (ends_with(out, ".png")) {
        req.format = specplot::image_format::png;
    } else if (ends_with(out, ".svg")) {
        req.format = specplot::image_format::svg;
    } else {
        diag("the output name must end in .png or .svg: '" + out + "'");
        return usage();
    }
    if (inputs.empty()) inputs.push_back("-");
    if (labels.size() > inputs.size()) {
        diag("more labels (-l) than inputs");
        return usage();
    }
    int stdin_uses = 0;
    for (const auto& in : inputs) stdin_uses += in == "-";
    if (stdin_uses > 1) {
        diag("standard input can be read only once");
        return usage();
    }

    specplot::psa_request psa_req;
    specplot::fas_request fas_req;
    bool csv_input = false, fas_input = false;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string& name = inputs[k];
        std::string text;
        const int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !vio::read_all(fd, text)) {
            diag("cannot read " + (name == "-" ? std::string("standard input") : "'" + name + "'") + ": " +
                 std::strerror(errno));
            if (fd > 0) close(fd);
            return exit_input;
        }
        if (fd > 0) close(fd);
        const std::string shown = name == "-" ? std::string("standard input") : "'" + name + "'";
        if (looks_like_json(text)) {
            diag(shown + ": a JSON table; specplot draws vela's CSV tables (vela spectrum or vela rotd "
                         "without -f json, in the long layout) and specfloat or specfixed output");
            return exit_input;
        }
        // The kind of drawing follows the first input; the others must be
        // of its kind, as PSA alone and the tripartite grid share no axes.
        const bool csv = specplot::is_vela_csv(text);
        const bool fas = specplot::is_fourier_csv(text);
        if (k == 0) {
            csv_input = csv;
            fas_input = fas;
        } else if (csv != csv_input) {
            diag(shown + ": " +
                 (csv ? "a vela CSV table, after specfloat or specfixed output: they are drawn apart"
                      : "specfloat or specfixed output, after a vela CSV table: they are drawn apart"));
            return exit_input;
        } else if (fas != fas_input) {
            diag(shown + ": " +
                 (fas ? "a vela fourier table, after a table of spectra: they are drawn apart"
                      : "a table of spectra, after a vela fourier table: they are drawn apart"));
            return exit_input;
        }
        std::string error;
        if (fas) {
            specplot::fas_table t;
            if (!specplot::parse_fourier_csv(text, t, error)) {
                diag(shown + ": " + error);
                return exit_input;
            }
            fas_req.labels.push_back(k < labels.size() ? labels[k] : "");
            fas_req.tables.push_back(std::move(t));
            continue;
        }
        if (csv) {
            specplot::psa_table t;
            if (!specplot::parse_vela_csv(text, t, error)) {
                diag(shown + ": " + error);
                return exit_input;
            }
            psa_req.labels.push_back(k < labels.size() ? labels[k] : "");
            psa_req.tables.push_back(std::move(t));
            continue;
        }
        specplot::spectrum s;
        if (!specplot::parse_spectrum(text, s, error)) {
            diag(shown + ": " + error);
            return exit_input;
        }
        req.labels.push_back(k < labels.size() ? labels[k] : default_label(name, s));
        req.runs.push_back(std::move(s));
    }
    if (have_title) req.title = title;
    req.width = width;
    req.height = height;
    psa_req.title = req.title;
    psa_req.format = req.format;
    psa_req.width = width;
    psa_req.height = height;
    fas_req.title = req.title;
    fas_req.format = req.format;
    fas_req.width = width;
    fas_req.height = height;

    specplot::plot_job job;
    std::string error;
    if (!(fas_input   ? specplot::make_fas_plot(fas_req, job, error)
          : csv_input ? specplot::make_psa_plot(psa_req, job, error)
                      : specplot::make_plot(req, job, error))) {
        diag(error);
        return exit_input;
    }

    temp_dir tmp;
    if (!tmp.create()) {
        diag(std::string("cannot make a temporary directory: ") + std::strerror(errno));
        return exit_output;
    }
    for (const auto& f : job.data)
        if (!write_new_file(tmp.file(f.name), f.text)) {
            diag("cannot write in " + tmp.path() + ": " + std::strerror(errno));
            return exit_output;
        }
    if (!write_new_file(tmp.file("plot.gp"), job.script)) {
        diag("cannot write in " + tmp.path() + ": " + std::strerror(errno));
        return exit_output;
    }
    const std::string image_path = tmp.file("image.out");
    const std::string err_path = tmp.file("gnuplot.err");
    int run_errno = 0;
    const int status = run_gnuplot(tmp.path(), "plot.gp", image_path, err_path, run_errno);

    std::string gp_err;
    if (const int fd = open(err_path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        vio::read_all(fd, gp_err);
        close(fd);
    }
    if (!gp_err.empty()) std::fprintf(stderr, "%s", gp_err.c_str());
    if (status == 127 && run_errno != 0) {
        diag(std::string("cannot run gnuplot: ") + std::strerror(run_errno) +
             (run_errno == ENOENT ? " (install gnuplot, e.g. the gnuplot-nox package)" : ""));
        return exit_gnuplot;
    }
    if (status != 0) {
        diag(status < 0 ? std::string("gnuplot was killed") : "gnuplot failed with status " + std::to_string(status));
        return exit_gnuplot;
    }

    std::string image;
    if (const int fd = open(image_path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0 || !vio::read_all(fd, image)) {
        diag("cannot read back the image");
        if (fd >= 0) close(fd);
        return exit_output;
    } else {
        close(fd);
    }
    if (image.empty()) {
        diag("gnuplot wrote no image");
        return exit_gnuplot;
    }
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        diag("cannot write '" + out + "': " + std::strerror(errno));
        return exit_output;
    }
    const bool ok = vio::write_all(fd, image);
    const int write_errno = errno;
    if (close(fd) != 0 || !ok) {
        diag("cannot write '" + out + "': " + std::strerror(ok ? errno : write_errno));
        return exit_output;
    }
    return 0;
}
