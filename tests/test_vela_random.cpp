// A random driver of the command: subcommands, options with good, absurd
// and malformed values, good, bad, binary and missing files, -o and
// --skip-existing, drawn from a fixed seed.  Whatever the line, the run ends
// with a status of the manual's table, says every problem on a line of its
// own beginning "vela: ", writes nothing on a usage error, and (in the
// sanitizer build, where this is meant to run as well) draws no report from
// AddressSanitizer or UBSan.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"
#include "spawn_helper.h"

namespace {

const std::string vela_exe = VELA_EXE;

TEST(VelaRandom, AnyCommandLineEndsWithAStatusAndMessages) {
    vtest::scratch_dir dir("vela-random");
    std::string good, pair2;
    for (int i = 0; i < 600; ++i) good += std::to_string(100.0 * ((i * 37) % 101 - 50) / 50.0) + "\n";
    for (int i = 0; i < 500; ++i) pair2 += std::to_string(80.0 * ((i * 53) % 89 - 44) / 44.0) + "\n";
    ASSERT_TRUE(vtest::write_file(dir / "good.txt", good));
    ASSERT_TRUE(vtest::write_file(dir / "pair2.txt", pair2));
    ASSERT_TRUE(vtest::write_file(dir / "header.csv", "time,acc (g)\n0,0.1\n0.01,0.2\n0.02,-0.1\n0.03,0\n"));
    ASSERT_TRUE(vtest::write_file(dir / "nan.txt", "nan\n1\n2\n"));
    ASSERT_TRUE(vtest::write_file(dir / "binary.bin", std::string("\x7f" "ELF\0\0\x01\x02", 8) + good));
    ASSERT_TRUE(vtest::write_file(dir / "empty.txt", ""));
    ASSERT_TRUE(vtest::write_file(dir / "periods.txt", "# p\n0.1\n1\n\n10\n"));
    ASSERT_TRUE(vtest::write_file(dir / "pairs.txt", dir / "good.txt" + " " + dir / "pair2.txt" + "\nbad line here\n"));
    const std::vector<std::string> files = {dir / "good.txt", dir / "pair2.txt",  dir / "header.csv",
                                            dir / "nan.txt",  dir / "binary.bin", dir / "empty.txt",
                                            dir / "missing",  dir.path()};
    const std::vector<std::vector<std::string>> options = {
        {"-p", "0.1,1"}, {"-p", "log:0.01:100:50"}, {"-p", "1e-13"}, {"-p", "1e12"}, {"-p", "@" + dir / "periods.txt"},
        {"-p", "@/dev/zero"}, {"-p", "log:1:0.1:5"}, {"-p", "short"}, {"-d", "0,5,99.9"}, {"-d", "100"}, {"-d", ""},
        {"--substeps", "off"}, {"--substeps", "1000"}, {"--substeps", "1001"}, {"--interp", "sinc"},
        {"-u", "cm/s2"}, {"-u", "furlong"}, {"--dt", "0.01"}, {"--dt", "90"}, {"--dt", "1e-310"}, {"--sps", "0.5"},
        {"--input-units", "g"}, {"--input-units", "cm/s2"}, {"-j", "2"}, {"-j", "0"}, {"-f", "json"},
        {"-l", "wide"}, {"-g"}, {"--demean"}, {"--max-memory", "1M"}, {"--max-memory", "64M"},
        {"--max-memory", "x"}, {"-o", dir / "out"}, {"--skip-existing"}, {"--percentiles", "50,100"},
        {"--angle-step", "7"}, {"--gmrot"}, {"--pairs", dir / "pairs.txt"}, {"--bogus"},
    };
    const std::vector<std::string> subcommands = {"spectrum", "rotd", "info", "nothing"};
    std::mt19937_64 rng(20270103);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int run = 0; run < 400; ++run) {
        std::vector<std::string> args = {subcommands[pick(subcommands.size())]};
        for (std::size_t k = pick(5); k > 0; --k) {
            const auto& o = options[pick(options.size())];
            args.insert(args.end(), o.begin(), o.end());
        }
        for (std::size_t k = pick(4); k > 0; --k) args.push_back(files[pick(files.size())]);
        std::string line;
        for (const auto& a : args) line += " " + a;
        const auto r = vtest::run(vela_exe, args, "");
        EXPECT_TRUE(r.status >= 0 && r.status <= 4) << line << ": status " << r.status << "\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << line << "\n" << r.err;
        for (std::size_t at = 0; at < r.err.size();) {
            const std::size_t nl = r.err.find('\n', at);
            EXPECT_EQ(r.err.compare(at, 6, "vela: "), 0) << line << "\n" << r.err;
            at = nl == std::string::npos ? r.err.size() : nl + 1;
        }
        if (r.status == 2) {
            EXPECT_EQ(r.out, "") << line;
        }
    }
}

}  // namespace
