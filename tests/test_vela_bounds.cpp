// Absurd but accepted values, as a hostile user gives them: each gives a
// correct result or a clear refusal (status, one line on stderr naming what,
// no rows on stdout), and nothing takes the machine.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "spawn_helper.h"
#include "vela_csv.h"

namespace {

using namespace vcsv;

const std::string vela_exe = VELA_EXE;
const std::string originals = VELA_SHARED_DATA "/original/";

vtest::run_result run_vela(const std::vector<std::string>& args, const vtest::run_options& opt = {}) {
    return vtest::run(vela_exe, args, "", opt);
}

// A record of n samples, one value a line, in cm/s^2: a decaying sine on an
// offset, so that the ground ends displaced.
std::string record_text(int n) {
    std::string s;
    char b[40];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%.6f\n", 150.0 * std::sin(i / 9.0) * std::exp(-i / 400.0) + 3.0);
        s += b;
    }
    return s;
}

// The rows of stdout below the header line.
std::size_t rows_after_header(const std::string& out) {
    std::size_t lines = 0;
    for (char c : out) lines += c == '\n';
    return lines > 0 ? lines - 1 : 0;
}

bool one_line_each(const std::string& err) {
    // Every line is a message of the command: a continuation would not begin so.
    for (std::size_t at = 0; at < err.size();) {
        const std::size_t nl = err.find('\n', at);
        if (err.compare(at, 6, "vela: ") != 0) return false;
        at = nl == std::string::npos ? err.size() : nl + 1;
    }
    return !err.empty();
}

TEST(VelaBounds, EveryReproducerIsACorrectResultOrAClearRefusal) {
    vtest::scratch_dir dir("vela-bounds");
    const std::string rec = dir / "rec.txt", rec2 = dir / "rec2.txt";
    ASSERT_TRUE(vtest::write_file(rec, record_text(2000)));
    ASSERT_TRUE(vtest::write_file(rec2, record_text(1500)));
    const std::vector<std::string> plain = {"--dt", "0.01", "--input-units", "cm/s2"};
    const std::string nan_first = dir / "nan.txt", inf_first = dir / "inf.txt", infinity = dir / "infinity.txt";
    ASSERT_TRUE(vtest::write_file(nan_first, "nan\n1\n2\n3\n"));
    ASSERT_TRUE(vtest::write_file(inf_first, "-INF\n1\n2\n3\n"));
    ASSERT_TRUE(vtest::write_file(infinity, "Infinity\n1\n2\n3\n"));
    const std::string nul_line = dir / "nul.txt", ctl_line = dir / "ctl.txt", zeros = dir / "zeros.bin";
    ASSERT_TRUE(vtest::write_file(nul_line, std::string("0.1\n0.\0" "2\n0.3\n", 12)));
    ASSERT_TRUE(vtest::write_file(ctl_line, "0.1\n0.\x01" "2\n0.3\n"));
    ASSERT_TRUE(vtest::write_file(zeros, std::string(1 << 20, '\0')));
    const std::string periods_nul = dir / "periods_nul.txt", periods_ctl = dir / "periods_ctl.txt";
    ASSERT_TRUE(vtest::write_file(periods_nul, std::string("0.1\n0.\0" "2\n", 8)));
    ASSERT_TRUE(vtest::write_file(periods_ctl, "0.1\n0.\x01" "2\n"));
    const std::string big = dir / "big.txt";
    ASSERT_TRUE(vtest::write_file(big, std::string(std::size_t{1} << 21, '1')));
    const std::string many = dir / "many.txt";
    {
        std::string p;
        for (int i = 0; i <= 1000000; ++i) p += "1\n";
        ASSERT_TRUE(vtest::write_file(many, p));
    }

    struct row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* err;  // a regular expression stderr must contain
    };
    const auto with = [&](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const row rows[] = {
        // 2: beyond the accurate periods; 3: short periods, also in rotd.
        {"period 1e13 s", with({"spectrum", "-p", "1e13"}, with(plain, {rec})), 2,
         "--periods: period '1e13' is outside 1e-12 to 1000000000000 s"},
        {"period 1e-200 s", with({"spectrum", "-p", "1e-200"}, with(plain, {rec})), 2, "period '1e-200' is outside"},
        {"rotd period 1e-320 s", with({"rotd", "--substeps", "off", "-p", "1e-320,1e-200"}, with(plain, {rec, rec2})),
         2, "period '1e-320' is outside"},
        {"sub-steps off far below dt", with({"spectrum", "--substeps", "off", "-p", "1e-6"}, with(plain, {rec})), 1,
         "turns 6.28e\\+04 radians a step, more than 1000"},
        // 4: sub-steps and memory.
        {"auto sub-steps past the limit", with({"spectrum", "-p", "1e-6"}, with(plain, {rec})), 1,
         "needs 100000 sub-steps, more than 1000"},
        {"a typo of --dt", with({"spectrum", "--dt", "90", "--input-units", "g", "-p", "0.01"}, {rec}), 1,
         "needs 90000 sub-steps, more than 1000"},
        {"more than --max-memory", with({"spectrum", "--max-memory", "1M", "-p", "log:0.1:10:20000"}, with(plain, {rec})),
         1, "rec.txt: needs [0-9.]+ MiB, more than the 1.0 MiB of --max-memory"},
        {"sinc on a coarse record", with({"spectrum", "--interp", "sinc", "--max-memory", "8M", "-p", "0.02"},
                                         {"--sps", "0.5", "--input-units", "g", rec}),
         1, "needs [0-9.]+ MiB, more than the 8.0 MiB of --max-memory"},
        {"a bad --max-memory", with({"spectrum", "--max-memory", "lots"}, with(plain, {rec})), 2,
         "--max-memory: 'lots' is not a size"},
        {"the file larger than --max-memory", with({"spectrum", "--max-memory", "1M"}, with(plain, {zeros + "x"})), 1,
         "cannot open"},
        // The same budget in vela flatfile and vela info; a file larger than
        // it is refused by the loader before it is read.
        {"flatfile more than --max-memory",
         with({"flatfile", "--max-memory", "1M", "-p", "log:0.1:10:20000"}, with(plain, {rec})), 1,
         "rec.txt: needs [0-9.]+ MiB, more than the 1.0 MiB of --max-memory"},
        {"a file larger than --max-memory", with({"info", "--max-memory", "1M"}, with(plain, {big})), 1,
         "big.txt: a file of 2.0 MiB, more than the 1.0 MiB of --max-memory"},

        // 6: number-like first words are samples, not headings.
        {"first line nan", with({"spectrum", "-p", "1"}, with(plain, {nan_first})), 1, "line 1: 'nan' is not a number"},
        {"first line -INF", with({"spectrum", "-p", "1"}, with(plain, {inf_first})), 1,
         "line 1: '-INF' is not a number"},
        {"first line Infinity", with({"spectrum", "-p", "1"}, with(plain, {infinity})), 1,
         "line 1: 'Infinity' is not a number"},
        // 7: listing files of any size.
        {"periods from /dev/zero", with({"spectrum", "-p", "@/dev/zero"}, with(plain, {rec})), 2,
         "/dev/zero: more than 64 MiB, the most a listing file may hold"},
        {"pairs from /dev/zero", with({"rotd", "--pairs", "/dev/zero"}, plain), 2,
         "/dev/zero: more than 64 MiB, the most a listing file may hold"},
        {"more periods than a run takes", with({"spectrum", "-p", "@" + many}, with(plain, {rec})), 2,
         "1000001 periods, more than the 1000000 a run may take"},
        // 8: control bytes shown, binary called binary.
        {"a NUL byte in a record", with({"spectrum", "-p", "1"}, with(plain, {nul_line})), 1,
         "binary data \\(a NUL byte at byte 7\\), not a format vela reads"},
        {"a control byte in a record", with({"spectrum", "-p", "1"}, with(plain, {ctl_line})), 1,
         "line 2: '0\\.\\\\x012' is not a number"},
        {"a megabyte of NUL bytes", with({"spectrum", "-p", "1"}, {zeros}), 1, "zeros.bin: binary data"},
        {"a megabyte of NUL bytes with --sps", with({"spectrum", "-p", "1", "--sps", "100"}, {zeros}), 1,
         "zeros.bin: binary data"},
        {"a NUL byte in a period file", with({"spectrum", "-p", "@" + periods_nul}, with(plain, {rec})), 2,
         "binary data \\(a NUL byte at byte 7\\), not a listing"},
        {"a control byte in an option", {"spectrum", "--bo\x01gus", rec}, 2,
         "argument was not expected: --bo\\\\x01gus"},
        {"a control byte in a period file", with({"spectrum", "-p", "@" + periods_ctl}, with(plain, {rec})), 2,
         "line 2: '0\\.\\\\x012' is not a number"},
    };
    for (const row& r : rows) {
        const auto got = run_vela(r.args);
        EXPECT_EQ(got.status, r.status) << r.what << ": " << got.err;
        EXPECT_TRUE(std::regex_search(got.err, std::regex(r.err))) << r.what << ": " << got.err;
        EXPECT_TRUE(one_line_each(got.err)) << r.what << ": " << got.err;
        if (r.status == 2) {
            EXPECT_EQ(got.out, "") << r.what;
        }
        EXPECT_EQ(rows_after_header(got.out), 0u) << r.what;
    }
}

// 1: a million periods cost n log n before anything is read (the case runs
// in well under a second where the quadratic check took minutes; no time is
// asserted, the run is only made).  2: far beyond the record, Sd is the
// record's own peak displacement, PGD, to 1e-9.
TEST(VelaBounds, LongPeriodsTendToPeakGroundDisplacement) {
    vtest::scratch_dir dir("vela-bounds-long");
    const std::string rec = dir / "rec.txt";
    ASSERT_TRUE(vtest::write_file(rec, record_text(3000)));
    const auto r = run_vela({"spectrum", "-g", "-p", "1e4,1e5,5e5,1e10,1e12", "--dt", "0.01", "--input-units", "cm/s2",
                             rec});
    ASSERT_EQ(r.status, 0) << r.err;
    const csv t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), 5u);
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const double sd = t.at(i, "sd_cm"), pgd = t.at(i, "pgd_cm");
        const double per = t.at(i, "period_s");
        // The damper drags the mass behind the ground by about
        // 2 hh ww T0 of it, T0 = 30 s the record's length.
        const double tol = per >= 1e10 ? 1e-9 : 2 * 0.05 * (6.3 / per) * 30.0 + 1e-9;
        EXPECT_NEAR(sd / pgd, 1.0, tol) << "T = " << per;
    }
    const auto wide = run_vela({"spectrum", "-l", "wide", "--substeps", "off", "-p", "log:0.05:20:1000000", "--dt",
                                "0.01", "--input-units", "cm/s2", rec});
    EXPECT_EQ(wide.status, 0) << wide.err;
}

// The real record of the report: RSN1044's PGD at T = 1e10 s.
TEST(VelaBounds, RealRecordLongPeriodIsItsPgd) {
    const std::string r = originals + "RSN1044_DirRot2.AT2";
    if (access(r.c_str(), R_OK) != 0) GTEST_SKIP() << "no real records in " << originals;
    const auto got = run_vela({"spectrum", "-g", "-p", "1e10", r});
    ASSERT_EQ(got.status, 0) << got.err;
    const csv t = parse_csv(got.out);
    EXPECT_NEAR(t.at(0, "sd_cm") / t.at(0, "pgd_cm"), 1.0, 1e-9);
}

// A pipe larger than --max-memory is refused once it has sent that much.
TEST(VelaBounds, StandardInputBeyondMaxMemoryIsRefused) {
    const auto r = vtest::run(vela_exe, {"info", "--max-memory", "1M", "--dt", "0.01", "--input-units", "g", "-"},
                              std::string(std::size_t{3} << 20, '1'));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("standard input: more than the 1.0 MiB of --max-memory"), std::string::npos) << r.err;
}

// 9: a bad line fails its pair alone (status 1), every bad line named with
// its line, the other pairs written; the same file twice is a note.
TEST(VelaBounds, BadPairsLinesFailTheirPairOnly) {
    vtest::scratch_dir dir("vela-bounds-pairs");
    const std::string a = dir / "a.txt", b = dir / "b.txt", list = dir / "pairs.txt";
    ASSERT_TRUE(vtest::write_file(a, record_text(800)));
    ASSERT_TRUE(vtest::write_file(b, record_text(700)));
    ASSERT_TRUE(vtest::write_file(list, "# pairs\n" + a + " " + b + "\nlonely\n" + a + "," + b + "\nx y z\n" + a + " " +
                                            a + "\n"));
    // vela rotd and vela flatfile read --pairs by the same rules.
    for (const std::string sub : {"rotd", "flatfile"}) {
        const auto r = run_vela({sub, "-p", "1", "--dt", "0.01", "--input-units", "cm/s2", "--pairs", list});
        EXPECT_EQ(r.status, 1) << sub << ": " << r.err;
        EXPECT_NE(r.err.find("--pairs: " + list + ": line 3: a line is two files, H1 and H2, not 1 name"),
                  std::string::npos)
            << sub << ": " << r.err;
        EXPECT_NE(r.err.find("--pairs: " + list + ": line 5: a line is two files, H1 and H2, not 3 names"),
                  std::string::npos)
            << sub << ": " << r.err;
        EXPECT_NE(r.err.find(a + " + " + a + ": H1 and H2 are the same file"), std::string::npos) << sub << ": " << r.err;
        EXPECT_TRUE(one_line_each(r.err)) << sub << ": " << r.err;
        const csv t = parse_csv(r.out);
        EXPECT_EQ(t.rows.size(), 3u) << sub;  // lines 2, 4 and 6
    }
}

// 5: runs into one folder at once: each temporary name is the run's own, so
// no run fails and every file is whole.
TEST(VelaBounds, ConcurrentRunsIntoOneFolderBothSucceed) {
    vtest::scratch_dir in("vela-bounds-cc-in"), out("vela-bounds-cc-out");
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "r%d.txt", i);
        files.push_back(in / name);
        ASSERT_TRUE(vtest::write_file(files.back(), record_text(300 + i)));
    }
    std::vector<std::string> args = {"spectrum", "--dt", "0.01", "--input-units", "cm/s2", "-j", "2", "-o", out.path()};
    args.insert(args.end(), files.begin(), files.end());
    vtest::run_result r1, r2;
    std::thread t1([&] { r1 = run_vela(args); }), t2([&] { r2 = run_vela(args); });
    t1.join();
    t2.join();
    EXPECT_EQ(r1.status, 0) << r1.err;
    EXPECT_EQ(r2.status, 0) << r2.err;
    const auto one = run_vela({"spectrum", "--dt", "0.01", "--input-units", "cm/s2", files[7]});
    std::string written;
    ASSERT_TRUE(vtest::read_file(out / "r7.txt.csv", written));
    EXPECT_EQ(written, one.out);
    EXPECT_EQ(vtest::list_dir(out.path()).size(), files.size());
}

#ifdef VELA_FAIL_NEW
// Every allocation the command makes after main starts, failed in turn:
// the run ends with a status and a message, never an uncaught exception;
// when it ends with 0 (a refused thread only slows it down), its output is
// the output of a run with every allocation granted.
TEST(VelaBounds, EveryAllocationFailureIsAMessage) {
    vtest::scratch_dir dir("vela-bounds-alloc");
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    ASSERT_TRUE(vtest::write_file(a, record_text(400)));
    ASSERT_TRUE(vtest::write_file(b, record_text(300)));
    const std::vector<std::string> common = {"--dt", "0.01", "--input-units", "cm/s2", "-p", "0.02,1,1e4", "-d", "2,5"};
    const std::vector<std::vector<std::string>> runs = {
        {"spectrum", a},
        {"spectrum", "-j", "2", a, b},
        {"rotd", a, b},
    };
    for (auto args : runs) {
        args.insert(args.begin() + 1, common.begin(), common.end());
        vtest::run_options count;
        count.env = {{"LD_PRELOAD", VELA_FAIL_NEW}, {"VELA_COUNT_NEW", "1"}};
        const auto whole = run_vela(args, count);
        ASSERT_EQ(whole.status, 0) << whole.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(whole.err, m, std::regex("operator new calls: ([0-9]+)"))) << whole.err;
        const long calls = std::stol(m[1]);
        ASSERT_GT(calls, 10);
        // Every call for the first run, every 7th for the others.
        const long step = args[0] == "spectrum" && args.size() == common.size() + 2 ? 1 : 7;
        for (long n = 1; n <= calls; n += step) {
            vtest::run_options fail;
            fail.env = {{"LD_PRELOAD", VELA_FAIL_NEW}, {"VELA_FAIL_NEW_AT", std::to_string(n)}};
            const auto got = run_vela(args, fail);
            const std::string what = args[0] + " failing allocation " + std::to_string(n);
            ASSERT_GE(got.status, 0) << what << ": " << got.err;
            if (got.status == 0) {
                EXPECT_EQ(got.out, whole.out) << what;
                continue;
            }
            EXPECT_TRUE(got.status == 1 || got.status == 4) << what << ": status " << got.status << ": " << got.err;
            EXPECT_NE(got.err.find("memory"), std::string::npos) << what << ": " << got.err;
            EXPECT_EQ(got.err.find("terminate"), std::string::npos) << what << ": " << got.err;
        }
    }
}
#endif

}  // namespace
