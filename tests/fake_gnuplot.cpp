// Stands in for gnuplot in specplot's tests.  It keeps what specplot gave
// it (its arguments, working directory and every file there) in the
// directory FAKE_GNUPLOT_LOG, then writes a small stand-in image on
// standard output and exits with FAKE_GNUPLOT_STATUS (default 0).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const char* log = std::getenv("FAKE_GNUPLOT_LOG");
    if (log == nullptr) return 100;
    const fs::path dir(log);
    {
        std::ofstream a(dir / "argv");
        for (int i = 0; i < argc; ++i) a << argv[i] << '\n';
        std::ofstream c(dir / "cwd");
        c << fs::current_path().string() << '\n';
    }
    fs::create_directories(dir / "files");
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        std::error_code ec;
        fs::copy(e.path(), dir / "files" / e.path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return 101;
    }

    std::string script;
    if (argc > 1) {
        std::ifstream s(argv[1]);
        std::stringstream ss;
        ss << s.rdbuf();
        script = ss.str();
    }
    if (script.find("set terminal svg") != std::string::npos)
        std::fputs("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n", stdout);
    else
        std::fputs("\x89PNG\r\n\x1a\nfake", stdout);
    std::fputs("fake gnuplot ran\n", stderr);
    const char* st = std::getenv("FAKE_GNUPLOT_STATUS");
    return st != nullptr ? std::atoi(st) : 0;
}
