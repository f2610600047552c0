// vela flatfile run as a user runs it: the table's bytes, every number the
// library's double for the same samples, the same bytes whatever --jobs,
// per-record errors on stderr with the others written, the usage status
// with nothing on stdout, and on the shared records the same values as
// vela spectrum and vela rotd print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"
#include "spawn_helper.h"
#include "vela/engine.h"
#include "vela/measures.h"
#include "vela_csv.h"

namespace {

using namespace vcsv;

const std::string vela_exe = VELA_EXE;
const std::string originals = VELA_SHARED_DATA "/original/";

vtest::run_result run_vela(const std::vector<std::string>& args) { return vtest::run(vela_exe, args, ""); }

// A PEER AT2 file in g of n samples at 100 sps: a decaying sine.
std::string at2(int n, double f) {
    std::string s = "PEER NGA STRONG MOTION DATABASE RECORD\nTEST, STATION, 090\n"
                    "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  " +
                    std::to_string(n) + ", DT=   .0100 SEC\n";
    for (int i = 0; i < n; ++i) {
        char b[32];
        const double t = 0.01 * i;
        std::snprintf(b, sizeof b, " %.6f%s", 0.3 * std::sin(f * t) * std::exp(-t / 2.0), i % 5 == 4 ? "\n" : "");
        s += b;
    }
    return s + "\n";
}

// The file's samples in cm/s^2, as the readers take them.
std::vector<double> samples_cm(const std::string& text) {
    std::vector<double> v;
    std::size_t at = text.find("SEC\n") + 4;
    while (at < text.size()) {
        char* end = nullptr;
        const double x = std::strtod(text.c_str() + at, &end);
        if (end == text.c_str() + at) break;
        v.push_back(x * 980.665);
        at = static_cast<std::size_t>(end - text.c_str());
    }
    return v;
}

struct files {
    vtest::scratch_dir dir{"flatfile"};
    std::string a = dir / "a.at2", b = dir / "b.at2", bad = dir / "bad.at2", pairs = dir / "pairs.txt";
    std::string ta = at2(700, 8.0), tb = at2(650, 13.0);
    files() {
        EXPECT_TRUE(vtest::write_file(a, ta));
        EXPECT_TRUE(vtest::write_file(b, tb));
        EXPECT_TRUE(vtest::write_file(bad, "PEER\nX\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    3, DT=   .0100 "
                                           "SEC\n .1 x .3\n"));
        EXPECT_TRUE(vtest::write_file(pairs, a + " " + b + "\n# a comment\n" + b + "," + a + "\n"));
    }
};

TEST(VelaFlatfile, ARowIsTheLibrarysDoubles) {
    files f;
    const auto r = run_vela({"flatfile", "-p", "0.05,0.5,2", "-d", "2,5", f.a});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const csv t = parse_csv(r.out);
    EXPECT_EQ(t.head, (std::vector<std::string>{"record", "component", "damping_pct", "pga_g", "pgv_cm_s", "pgd_cm",
                                                "ia_m_s", "d5_75_s", "d5_95_s", "cav_cm_s", "psa_g_T0.050",
                                                "psa_g_T0.500", "psa_g_T2.000"}));
    ASSERT_EQ(t.rows.size(), 2u);
    const std::vector<double> aa = samples_cm(f.ta);
    ASSERT_EQ(aa.size(), 700u);
    const std::vector<double> per = {0.05, 0.5, 2.0}, hh = {0.02, 0.05};
    std::vector<vela_point> pts(6);
    const vela_request req{aa.data(), 700, 0.01, per.data(), 3, hh.data(), 2, 1, VELA_SUBSTEPS_AUTO,
                           VELA_INTERP_LINEAR};
    ASSERT_EQ(vela_spectrum(&req, pts.data(), nullptr, 0), VELA_OK);
    std::vector<double> ms(VELA_MEASURE_COUNT);
    ASSERT_EQ(vela_measures(aa.data(), 700, 0.01, nullptr, ms.data(), nullptr, 0), VELA_OK);
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_EQ(t.rows[j][0], f.a);
        EXPECT_EQ(t.rows[j][1], "090");
        expect_bits(t.at(j, "pga_g"), ms[VELA_M_PGA] / 980.665, "pga");
        expect_bits(t.at(j, "pgv_cm_s"), ms[VELA_M_PGV], "pgv");
        expect_bits(t.at(j, "pgd_cm"), ms[VELA_M_PGD], "pgd");
        expect_bits(t.at(j, "ia_m_s"), ms[VELA_M_IA], "ia");
        expect_bits(t.at(j, "d5_75_s"), ms[VELA_M_D5_75], "d5_75");
        expect_bits(t.at(j, "d5_95_s"), ms[VELA_M_D5_95], "d5_95");
        expect_bits(t.at(j, "cav_cm_s"), ms[VELA_M_CAV], "cav");
        expect_bits(t.at(j, "psa_g_T0.050"), pts[j * 3].psa / 980.665, "psa 0.05");
        expect_bits(t.at(j, "psa_g_T2.000"), pts[j * 3 + 2].psa / 980.665, "psa 2");
    }
    // The same bytes whatever the number of jobs, and with one per record.
    const auto many = run_vela({"flatfile", "-p", "0.05,0.5,2", "-d", "2,5", "-j", "1", f.a, f.b, f.a});
    const auto spread = run_vela({"flatfile", "-p", "0.05,0.5,2", "-d", "2,5", "-j", "3", f.a, f.b, f.a});
    ASSERT_EQ(many.status, 0);
    EXPECT_EQ(many.out, spread.out);
    EXPECT_EQ(many.out.substr(0, r.out.size()), r.out);
}

TEST(VelaFlatfile, PairsAreCutToTheShorterAndSaidSo) {
    files f;
    const auto r = run_vela({"flatfile", "-p", "1", "--pairs", f.pairs});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vela: " + f.a + " + " + f.b +
                         ": the components differ in length (700 and 650 samples): the first 650 of each were used\n"
                         "vela: " + f.b + " + " + f.a +
                         ": the components differ in length (650 and 700 samples): the first 650 of each were used\n");
    const csv t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.head.front(), "record_h1");
    EXPECT_EQ(t.head.back(), "rotd50_psa_g_T1.000");
    // The pair's H1 is the first 650 samples of a.
    std::vector<double> aa = samples_cm(f.ta);
    aa.resize(650);
    std::vector<double> ms(VELA_MEASURE_COUNT);
    ASSERT_EQ(vela_measures(aa.data(), 650, 0.01, nullptr, ms.data(), nullptr, 0), VELA_OK);
    expect_bits(t.at(0, "h1_cav_cm_s"), ms[VELA_M_CAV], "h1 cav of the cut record");
    expect_bits(t.at(1, "h2_cav_cm_s"), ms[VELA_M_CAV], "h2 cav of the second pair");
    // H1 and H2 swapped: the same geometric mean and RotD50.
    for (const char* c : {"gm_pga_g", "gm_ia_m_s", "rotd50_pgv_cm_s", "rotd50_psa_g_T1.000"})
        EXPECT_EQ(t.rows[0][t.col(c)], t.rows[1][t.col(c)]) << c;
}

TEST(VelaFlatfile, OneBadRecordCostsOnlyItself) {
    files f;
    const auto r = run_vela({"flatfile", "-p", "1", f.a, f.bad, f.b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vela: " + f.bad + ": line 5: 'x' is not a number\n");
    const auto good = run_vela({"flatfile", "-p", "1", f.a, f.b});
    EXPECT_EQ(r.out, good.out);
}

TEST(VelaFlatfile, LayoutsAndFormats) {
    files f;
    const auto wide = run_vela({"flatfile", "-p", "0.2,1", "-m", "pga,ia", "-u", "cm/s2", f.a});
    const auto lng = run_vela({"flatfile", "-p", "0.2,1", "-m", "pga,ia", "-u", "cm/s2", "-l", "long", f.a});
    ASSERT_EQ(wide.status, 0) << wide.err;
    ASSERT_EQ(lng.status, 0) << lng.err;
    const csv w = parse_csv(wide.out), l = parse_csv(lng.out);
    EXPECT_EQ(l.head, (std::vector<std::string>{"record", "component", "damping_pct", "quantity", "period_s", "unit",
                                                "value"}));
    ASSERT_EQ(l.rows.size(), 4u);
    const std::vector<std::vector<std::string>> want_ids = {
        {"pga", "", "cm/s2"}, {"ia", "", "m/s"}, {"psa", "0.2", "cm/s2"}, {"psa", "1", "cm/s2"}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ((std::vector<std::string>{l.rows[k][3], l.rows[k][4], l.rows[k][5]}), want_ids[k]);
        EXPECT_EQ(l.rows[k][6], w.rows[0][3 + k]) << "the long value is the wide cell";
    }
    const auto json = run_vela({"flatfile", "-p", "1", "-m", "pga", "-f", "json", f.a});
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.out.rfind("[\n{\"record\":\"" + f.a + "\",\"component\":\"090\",\"damping_pct\":5,\"pga_g\":", 0),
              0u)
        << json.out;
    const auto to_dir = run_vela({"flatfile", "-p", "1", "-o", f.dir / "out", f.a, f.b});
    ASSERT_EQ(to_dir.status, 0) << to_dir.err;
    const auto written = dir_files(f.dir / "out");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written.at("a.at2.csv"), run_vela({"flatfile", "-p", "1", f.a}).out);
}

// Refused before any work: the usage status, nothing on stdout.
TEST(VelaFlatfile, BadOptionsAreRefusedBeforeAnyWork) {
    files f;
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    const row rows[] = {
        {{"flatfile"}, "vela: give record files, or --pairs FILE\n"},
        {{"flatfile", "--pairs", f.pairs, f.a}, "vela: give record files or --pairs FILE, not both\n"},
        {{"flatfile", "-p", "0.1,0.2,0.1", f.a},
         "vela: --periods: period 0.1 s is given twice: a flatfile names each period once\n"},
        {{"flatfile", "-m", "pga,sa", f.a}, ""},
        {{"flatfile", "--bracket-threshold", "0", f.a}, "vela: --bracket-threshold: '0' is not a number above 0\n"},
        {{"flatfile", "--rule", "simpson", f.a}, ""},
        {{"flatfile", "-d", "100", f.a}, ""},
    };
    for (const auto& r : rows) {
        const auto got = run_vela(r.args);
        EXPECT_EQ(got.status, 2) << got.err;
        EXPECT_EQ(got.out, "");
        if (!r.err.empty()) {
            EXPECT_EQ(got.err, r.err);
        } else {
            EXPECT_NE(got.err, "");
        }
    }
    EXPECT_NE(run_vela({"flatfile", "-m", "pga,sa", f.a}).err.find("'sa' is not a measure"), std::string::npos);
}

// On the shared records: the flatfile's PSA is vela spectrum's, its RotD50
// columns are vela rotd's, cell for cell.
TEST(VelaFlatfile, TheSameNumbersAsVelaSpectrumAndVelaRotd) {
    const std::string h1 = originals + "RSN8883_14383980_13849090.AT2";
    const std::string h2 = originals + "RSN8883_14383980_13849360.AT2";
    if (!exists(h1)) GTEST_SKIP() << "shared records absent (" << originals << ")";
    vtest::scratch_dir d("flatfile_real");
    ASSERT_TRUE(vtest::write_file(d / "p.txt", h1 + "," + h2 + "\n"));
    const auto one = run_vela({"flatfile", h1});
    const auto spec = run_vela({"spectrum", "-l", "wide", h1});
    const auto pair = run_vela({"flatfile", "--pairs", d / "p.txt"});
    const auto rotd = run_vela({"rotd", "-l", "wide", "--percentiles", "50", h1, h2});
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(spec.status, 0);
    ASSERT_EQ(pair.status, 0);
    ASSERT_EQ(rotd.status, 0);
    const csv f = parse_csv(one.out), s = parse_csv(spec.out), p = parse_csv(pair.out), r = parse_csv(rotd.out);
    std::size_t compared = 0;
    for (std::size_t c = 0; c < s.head.size(); ++c) {
        if (s.head[c].rfind("psa_", 0) != 0 && s.head[c].rfind("pg", 0) != 0) continue;
        EXPECT_EQ(f.rows[0][f.col(s.head[c])], s.rows[0][c]) << s.head[c];
        ++compared;
    }
    EXPECT_EQ(compared, 111u + 3u);
    compared = 0;
    for (std::size_t c = 0; c < r.head.size(); ++c) {
        if (r.head[c].rfind("rotd50_", 0) != 0) continue;
        EXPECT_EQ(p.rows[0][p.col(r.head[c])], r.rows[0][c]) << r.head[c];
        ++compared;
    }
    EXPECT_EQ(compared, 111u + 3u);
}

}  // namespace
