// vela history run as a user runs it: every cell the double vela_history
// gives for the same samples (the very values the engine steps, their
// peaks the spectrum's), the rows in order of damping, period and grid
// sample, one bad record costing only itself, and usage errors refused
// with nothing on stdout.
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

vtest::run_result run_vela(const std::vector<std::string>& args) { return vtest::run(vela_exe, args, ""); }

// A PEER AT2 file in g of n samples at 100 sps: a decaying sine, and its
// samples in cm/s^2 as the readers take them (one product by 980.665).
std::string at2(int n, double f, std::vector<double>& cm) {
    std::string s = "PEER NGA STRONG MOTION DATABASE RECORD\nTEST, STATION, 090\n"
                    "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  " +
                    std::to_string(n) + ", DT=   .0100 SEC\n";
    cm.clear();
    for (int i = 0; i < n; ++i) {
        char b[32];
        const double t = 0.01 * i;
        std::snprintf(b, sizeof b, "%.6f", 0.3 * std::sin(f * t) * std::exp(-t / 2.0));
        s += std::string(" ") + b + (i % 5 == 4 ? "\n" : "");
        cm.push_back(std::strtod(b, nullptr) * 980.665);
    }
    return s + "\n";
}

struct files {
    vtest::scratch_dir dir{"history"};
    std::string a = dir / "a.at2", b = dir / "b.at2", bad = dir / "bad.at2";
    std::vector<double> ca, cb;
    files() {
        EXPECT_TRUE(vtest::write_file(a, at2(300, 8.0, ca)));
        EXPECT_TRUE(vtest::write_file(b, at2(250, 13.0, cb)));
        EXPECT_TRUE(vtest::write_file(bad, "PEER\nX\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    3, DT=   .0100 "
                                           "SEC\n .1 x .3\n"));
    }
};

struct history {
    std::vector<double> s[6];  // u, v, z, gv, gd, ga
    int32_t len = 0, k = 0;
};

history library(const std::vector<double>& aa, double period, double hh, int32_t substeps, int32_t interp) {
    history h;
    const vela_history_request req{aa.data(), static_cast<int32_t>(aa.size()), 0.01, period, hh, substeps, interp};
    EXPECT_EQ(vela_history_length(&req, &h.len, &h.k, nullptr, 0), VELA_OK);
    for (auto& v : h.s) v.resize(static_cast<std::size_t>(h.len));
    EXPECT_EQ(vela_history(&req, h.len, h.s[0].data(), h.s[1].data(), h.s[2].data(), h.s[3].data(), h.s[4].data(),
                           h.s[5].data(), &h.len, &h.k, nullptr, 0),
              VELA_OK);
    return h;
}

// Each case: the options, the unit's cm/s^2 and its column-name part.
struct unit_case {
    std::vector<std::string> args;
    double per;
    std::string suffix;
    int32_t substeps, interp;
};

TEST(VelaHistory, EveryCellIsTheLibrarysDouble) {
    files f;
    const unit_case cases[] = {
        {{}, 980.665, "g", VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR},
        {{"-u", "cm/s2", "--substeps", "off"}, 1.0, "cm_s2", VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR},
        {{"-u", "m/s2", "--substeps", "3", "--interp", "sinc"}, 100.0, "m_s2", 3, VELA_INTERP_SINC},
    };
    const std::vector<double> periods = {0.03, 1.0}, dampings = {2.0, 5.0};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"history", "--history", "0.03,1", "-d", "2,5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(f.a);
        const auto r = run_vela(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const csv t = parse_csv(r.out);
        EXPECT_EQ(t.head, (std::vector<std::string>{"record", "component", "damping_pct", "period_s", "substeps", "i",
                                                    "t_s", "u_cm", "v_cm_s", "a_" + c.suffix,
                                                    "ground_a_" + c.suffix, "ground_v_cm_s", "ground_d_cm"}));
        std::size_t row = 0;
        for (const double d : dampings) {
            for (const double p : periods) {
                const history h = library(f.ca, p, d / 100.0, c.substeps, c.interp);
                if (c.substeps == VELA_SUBSTEPS_AUTO && p == 0.03) {
                    EXPECT_EQ(h.k, 4);
                }
                const double step = h.k == 1 ? 0.01 : 0.01 / h.k;
                for (int32_t i = 0; i < h.len; ++i, ++row) {
                    ASSERT_LT(row, t.rows.size());
                    const auto at = static_cast<std::size_t>(i);
                    EXPECT_EQ(t.rows[row][0], f.a);
                    EXPECT_EQ(t.rows[row][1], "090");
                    expect_bits(t.at(row, "damping_pct"), d, "damping");
                    expect_bits(t.at(row, "period_s"), p, "period");
                    expect_bits(t.at(row, "substeps"), h.k, "k");
                    expect_bits(t.at(row, "i"), i, "i");
                    expect_bits(t.at(row, "t_s"), static_cast<double>(i) * step, "t");
                    expect_bits(t.at(row, "u_cm"), h.s[0][at], "u");
                    expect_bits(t.at(row, "v_cm_s"), h.s[1][at], "v");
                    expect_bits(t.at(row, "a_" + c.suffix), h.s[2][at] / c.per, "a");
                    expect_bits(t.at(row, "ground_a_" + c.suffix), h.s[5][at] / c.per, "ground a");
                    expect_bits(t.at(row, "ground_v_cm_s"), h.s[3][at], "ground v");
                    expect_bits(t.at(row, "ground_d_cm"), h.s[4][at], "ground d");
                }
            }
        }
        EXPECT_EQ(row, t.rows.size());
    }
}

// The largest |u|, |v|, |a| of the rows are vela spectrum's Sd, Sv, Sa.
TEST(VelaHistory, ItsPeaksAreTheSpectrum) {
    files f;
    const auto r = run_vela({"history", "-p", "0.02,0.5", "-u", "cm/s2", f.b});
    ASSERT_EQ(r.status, 0) << r.err;
    const csv t = parse_csv(r.out);
    const std::vector<double> per = {0.02, 0.5}, hh = {0.05};
    std::vector<vela_point> pts(2);
    const vela_request req{f.cb.data(), static_cast<int32_t>(f.cb.size()), 0.01, per.data(), 2, hh.data(), 1, 1,
                           VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR};
    ASSERT_EQ(vela_spectrum(&req, pts.data(), nullptr, 0), VELA_OK);
    for (std::size_t p = 0; p < 2; ++p) {
        double su = 0, sv = 0, sa = 0;
        for (std::size_t j = 0; j < t.rows.size(); ++j) {
            if (t.at(j, "period_s") != per[p] || t.at(j, "i") == 0) continue;
            su = std::max(su, std::fabs(t.at(j, "u_cm")));
            sv = std::max(sv, std::fabs(t.at(j, "v_cm_s")));
            sa = std::max(sa, std::fabs(t.at(j, "a_cm_s2")));
        }
        expect_bits(su, pts[p].sd, "sd");
        expect_bits(sv, pts[p].sv, "sv");
        expect_bits(sa, pts[p].sa, "sa");
    }
}

TEST(VelaHistory, BatchesAndFormats) {
    files f;
    const auto one = run_vela({"history", "-p", "1", f.a});
    const auto many = run_vela({"history", "-p", "1", "-j", "1", f.a, f.b, f.a});
    const auto spread = run_vela({"history", "-p", "1", "-j", "3", f.a, f.b, f.a});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, spread.out);
    EXPECT_EQ(many.out.substr(0, one.out.size()), one.out);
    // One bad record costs only itself.
    const auto bad = run_vela({"history", "-p", "1", f.a, f.bad, f.b});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "vela: " + f.bad + ": line 5: 'x' is not a number\n");
    EXPECT_EQ(bad.out, run_vela({"history", "-p", "1", f.a, f.b}).out);
    const auto json = run_vela({"history", "-p", "1", "-f", "json", f.a});
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.out.rfind("[\n{\"record\":\"" + f.a + "\",\"component\":\"090\",\"damping_pct\":5,\"period_s\":1,"
                             "\"substeps\":1,\"i\":0,\"t_s\":0,\"u_cm\":0,",
                             0),
              0u)
        << json.out.substr(0, 200);
    const auto to_dir = run_vela({"history", "-p", "1", "-o", f.dir / "out", f.a, f.b});
    ASSERT_EQ(to_dir.status, 0) << to_dir.err;
    const auto written = dir_files(f.dir / "out");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written.at("a.at2.csv"), one.out);
    const auto again = run_vela({"history", "-p", "1", "-o", f.dir / "out", "--skip-existing", f.a, f.b});
    EXPECT_EQ(again.status, 0) << again.err;
    // A record larger than the whole memory limit fails alone.
    const auto tight = run_vela({"history", "-p", "0.01", "--substeps", "1000", "--max-memory", "1M", f.a});
    EXPECT_EQ(tight.status, 1);
    EXPECT_EQ(tight.out, one.out.substr(0, one.out.find('\n') + 1)) << "the header, no rows";
    EXPECT_NE(tight.err.find("a.at2"), std::string::npos) << tight.err;
}

// Refused before any work: the usage status, nothing on stdout.
TEST(VelaHistory, BadOptionsAreRefusedBeforeAnyWork) {
    files f;
    struct row {
        std::vector<std::string> args;
        std::string err;  // empty: any message
    };
    const row rows[] = {
        {{"history", "-p", "1"}, "vela: give record files\n"},
        {{"history", f.a}, "vela: --history: give the periods of the oscillators, s (--history T1,T2)\n"},
        {{"history", "-p", "0", f.a}, ""},
        {{"history", "-p", "1,x", f.a}, ""},
        {{"history", "-p", "1", "-d", "100", f.a}, ""},
        {{"history", "-p", "1", "-u", "furlong", f.a}, ""},
        {{"history", "-p", "1", "--substeps", "0", f.a}, ""},
        {{"history", "-p", "1", "--interp", "cubic", f.a}, ""},
        {{"history", "-p", "1", "-f", "xml", f.a}, ""},
        {{"history", "-p", "1", "--skip-existing", f.a}, ""},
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
}

}  // namespace
