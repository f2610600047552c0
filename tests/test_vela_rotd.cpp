// vela rotd run as a user runs it: every RotD, GMRotD, GMRotI, angle and
// rotated ground-motion value it prints against vela_rotd on the same
// cm/s^2 samples, bit for bit; the percentiles in order; a pair that cannot
// be computed failing alone in a batch; a note for components of unequal
// length; the same bytes whatever the jobs; bad options refused before any
// work.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "input/records.h"
#include "run_program.h"
#include "spawn_helper.h"
#include "vela_csv.h"
#include "vela/periods.h"
#include "vela/rotd.h"

namespace {

using namespace vcsv;

const std::string vela_exe = VELA_EXE;
const std::string originals = VELA_SHARED_DATA "/original/";
constexpr double g_cm_s2 = 980.665;

vtest::run_result run_vela(const std::vector<std::string>& args) { return vtest::run(vela_exe, args, ""); }

// A component as vela reads it: the file's values times its scale to cm/s^2.
struct component {
    std::vector<double> acc;
    double dt = 0.0;
};
component read_component(const std::string& path) {
    const vprep::parsed p = vprep::parse_file(path);
    EXPECT_TRUE(p.rec) << path << ": " << p.error.what;
    component c;
    if (!p.rec) return c;
    const double scale = *vprep::scale_to_cm_s2(p.rec->unit);
    for (const auto& s : p.rec->samples) c.acc.push_back(s.value * scale);
    c.dt = p.rec->dt;
    return c;
}

// What vela_rotd gives for a pair.
struct expected {
    std::vector<vela_rotd_point> points;
    std::vector<double> sd_pct, psa_pct, theta_star, ground_pct;
};
expected library(const component& h1, const component& h2, const std::vector<double>& periods,
                 const std::vector<double>& damping_pct, const std::vector<double>& pct,
                 int32_t substeps = VELA_SUBSTEPS_AUTO, int32_t interp = VELA_INTERP_LINEAR) {
    std::vector<double> hh;
    for (const double d : damping_pct) hh.push_back(d / 100.0);
    const std::size_t n = periods.size() * hh.size();
    expected e;
    e.points.resize(n);
    e.sd_pct.resize(n * pct.size());
    e.psa_pct.resize(n * pct.size());
    e.theta_star.resize(hh.size());
    e.ground_pct.resize(3 * pct.size());
    const vela_rotd_request req{h1.acc.data(),
                                static_cast<int32_t>(h1.acc.size()),
                                h2.acc.data(),
                                static_cast<int32_t>(h2.acc.size()),
                                h1.dt,
                                periods.data(),
                                static_cast<int32_t>(periods.size()),
                                hh.data(),
                                static_cast<int32_t>(hh.size()),
                                pct.data(),
                                static_cast<int32_t>(pct.size()),
                                1.0,
                                1,
                                50.0,
                                0.0,
                                1,
                                substeps,
                                interp};
    vela_rotd_result res{};
    res.points = e.points.data();
    res.sd_pct = e.sd_pct.data();
    res.psa_pct = e.psa_pct.data();
    res.theta_star = e.theta_star.data();
    res.ground_pct = e.ground_pct.data();
    char msg[256];
    EXPECT_EQ(vela_rotd(&req, &res, msg, sizeof msg), VELA_OK) << msg;
    return e;
}

struct real_pair {
    const char* h1;
    const char* h2;
};
const real_pair real_pairs[] = {
    {"RSN8883_14383980_13849090.AT2", "RSN8883_14383980_13849360.AT2"},
    {"RSN8884_14383980_13873090.AT2", "RSN8884_14383980_13873360.AT2"},
    {"A-CAT090.AT2.smc", "A-CAT180.AT2.smc"},
};

bool have_real_pairs() { return exists(originals + real_pairs[0].h1); }

const std::vector<double> pcts = {0, 50, 100};
const char* const pct_names[] = {"rotd00", "rotd50", "rotd100"};

// Every printed number of the long and the wide layout, in each unit,
// against vela_rotd; RotD00 <= RotD50 <= RotD100.
TEST(VelaRotd, EveryValueIsTheLibrarysBitForBit) {
    if (!have_real_pairs()) GTEST_SKIP() << "no real records in " << originals;
    const std::vector<double> damping = {2, 5};
    const std::vector<double> periods = period_set("nga-west2");
    struct unit_case {
        const char* unit;
        const char* suffix;
        double per;
    };
    const unit_case units[] = {{"g", "g", g_cm_s2}, {"cm/s2", "cm_s2", 1.0}, {"m/s2", "m_s2", 100.0}};
    const char* const ground[] = {"pga", "pgv", "pgd"};
    for (const auto& pair : real_pairs) {
        const std::string h1 = originals + pair.h1, h2 = originals + pair.h2;
        const expected e = library(read_component(h1), read_component(h2), periods, damping, pcts);
        const std::size_t nper = periods.size();
        for (const auto& u : units) {
            const std::string what = std::string(pair.h1) + " " + u.unit;
            const std::string g = std::string("_") + u.suffix;
            const std::vector<double> ground_per = {u.per, 1.0, 1.0};
            const std::string ground_suffix[] = {g, "_cm_s", "_cm"};
            const auto r = run_vela({"rotd", "-d", "2,5", "--percentiles", "0,50,100", "--gmrot", "-g", "-u", u.unit,
                                     h1, h2});
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "");
            const csv t = parse_csv(r.out);
            ASSERT_EQ(t.rows.size(), nper * damping.size()) << what;
            for (std::size_t j = 0, row = 0; j < damping.size(); ++j) {
                for (std::size_t i = 0; i < nper; ++i, ++row) {
                    const std::string at = what + " row " + std::to_string(row + 1);
                    const std::size_t p = j * nper + i;
                    const vela_rotd_point& pt = e.points[p];
                    EXPECT_EQ(t.rows[row][t.col("record_h1")], h1);
                    EXPECT_EQ(t.rows[row][t.col("record_h2")], h2);
                    expect_bits(t.at(row, "damping_pct"), damping[j], at + " damping");
                    expect_bits(t.at(row, "period_s"), periods[i], at + " period");
                    for (std::size_t k = 0; k < pcts.size(); ++k) {
                        const std::string n = pct_names[k];
                        expect_bits(t.at(row, n + "_sd_cm"), e.sd_pct[p * 3 + k], at + " " + n + " sd");
                        expect_bits(t.at(row, n + "_psa" + g), e.psa_pct[p * 3 + k] / u.per, at + " " + n + " psa");
                        for (std::size_t q = 0; q < 3; ++q)
                            expect_bits(t.at(row, n + "_" + ground[q] + ground_suffix[q]),
                                        e.ground_pct[q * 3 + k] / ground_per[q], at + " " + n + " " + ground[q]);
                    }
                    expect_bits(t.at(row, "angle_rotd00_deg"), pt.sd.angle_min, at + " angle of rotd00");
                    expect_bits(t.at(row, "angle_rotd100_deg"), pt.sd.angle_max, at + " angle of rotd100");
                    EXPECT_EQ(t.rows[row][t.col("substeps")], std::to_string(pt.k)) << at;
                    expect_bits(t.at(row, "gmrotd50_sd_cm"), pt.gmrotd_sd, at + " gmrotd50 sd");
                    expect_bits(t.at(row, "gmrotd50_psa" + g), pt.gmrotd_psa / u.per, at + " gmrotd50 psa");
                    expect_bits(t.at(row, "gmroti50_sd_cm"), pt.gmroti_sd, at + " gmroti50 sd");
                    expect_bits(t.at(row, "gmroti50_psa" + g), pt.gmroti_psa / u.per, at + " gmroti50 psa");
                    expect_bits(t.at(row, "theta_star_deg"), e.theta_star[j], at + " theta*");
                    for (const char* q : {"_sd_cm", "_psa"}) {
                        const std::string s = q[1] == 's' ? q : q + g;
                        const double lo = t.at(row, "rotd00" + s), mid = t.at(row, "rotd50" + s),
                                     hi = t.at(row, "rotd100" + s);
                        EXPECT_TRUE(lo <= mid && mid <= hi && lo >= 0.0)
                            << at << s << ": " << lo << " " << mid << " " << hi;
                    }
                }
            }

            // The wide layout: a row per damping, the flatfiles' columns.
            for (const char* q : {"psa", "sd"}) {
                const bool psa = q[0] == 'p';
                const auto w = run_vela({"rotd", "-d", "2,5", "--percentiles", "0,50,100", "--gmrot", "-l", "wide",
                                         "-q", q, "-u", u.unit, h1, h2});
                ASSERT_EQ(w.status, 0) << what << ": " << w.err;
                const csv wt = parse_csv(w.out);
                ASSERT_EQ(wt.rows.size(), damping.size());
                const std::string qs = std::string("_") + q + (psa ? g : "_cm") + "_T";
                const double per = psa ? u.per : 1.0;
                for (std::size_t j = 0; j < damping.size(); ++j) {
                    expect_bits(wt.at(j, "theta_star_deg"), e.theta_star[j], what + " wide theta*");
                    for (std::size_t k = 0; k < pcts.size(); ++k)
                        for (std::size_t qq = 0; qq < 3; ++qq)
                            expect_bits(wt.at(j, std::string(pct_names[k]) + "_" + ground[qq] + ground_suffix[qq]),
                                        e.ground_pct[qq * 3 + k] / ground_per[qq], what + " wide ground");
                    // Periods as flatfiles write them, three decimals at least.
                    std::size_t c = wt.col("rotd00" + qs + "0.010");
                    for (std::size_t k = 0; k < pcts.size(); ++k)
                        for (std::size_t i = 0; i < nper; ++i, ++c) {
                            const double want = (psa ? e.psa_pct : e.sd_pct)[(j * nper + i) * 3 + k] / per;
                            expect_bits(std::strtod(wt.rows[j][c].c_str(), nullptr), want,
                                        what + " wide " + wt.head[c]);
                        }
                    for (const auto member : {psa ? &vela_rotd_point::gmrotd_psa : &vela_rotd_point::gmrotd_sd,
                                              psa ? &vela_rotd_point::gmroti_psa : &vela_rotd_point::gmroti_sd})
                        for (std::size_t i = 0; i < nper; ++i, ++c)
                            expect_bits(std::strtod(wt.rows[j][c].c_str(), nullptr),
                                        e.points[j * nper + i].*member / per, what + " wide " + wt.head[c]);
                    EXPECT_EQ(c, wt.head.size());
                }
            }
        }
    }
}

// The short periods on sub-steps as vela spectrum runs them: off, a fixed
// k, and sinc between samples, each against vela_rotd asked the same.
TEST(VelaRotd, SubStepsAndInterpolationAreTheLibrarys) {
    if (!have_real_pairs()) GTEST_SKIP() << "no real records in " << originals;
    const std::string h1 = originals + real_pairs[0].h1, h2 = originals + real_pairs[0].h2;
    const component c1 = read_component(h1), c2 = read_component(h2);
    const std::vector<double> periods = {0.01, 0.02, 0.03, 0.05, 0.1, 1.0};
    struct step_case {
        std::vector<std::string> args;
        int32_t substeps, interp;
    };
    const step_case cases[] = {
        {{}, VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR},
        {{"--substeps", "off"}, VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR},
        {{"--substeps", "3"}, 3, VELA_INTERP_LINEAR},
        {{"--interp", "sinc"}, VELA_SUBSTEPS_AUTO, VELA_INTERP_SINC},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "auto" : c.args[0] + " " + c.args[1];
        const expected e = library(c1, c2, periods, {5}, pcts, c.substeps, c.interp);
        const auto r = run_vela(concat({"rotd", "-p", "0.01,0.02,0.03,0.05,0.1,1", "--percentiles", "0,50,100",
                                        "--gmrot", h1, h2},
                                       c.args));
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        const csv t = parse_csv(r.out);
        ASSERT_EQ(t.rows.size(), periods.size()) << what;
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const std::string at = what + " T " + t.rows[i][t.col("period_s")];
            EXPECT_EQ(t.rows[i][t.col("substeps")], std::to_string(e.points[i].k)) << at;
            for (std::size_t k = 0; k < pcts.size(); ++k) {
                expect_bits(t.at(i, std::string(pct_names[k]) + "_sd_cm"), e.sd_pct[i * 3 + k], at + " sd");
                expect_bits(t.at(i, std::string(pct_names[k]) + "_psa_g"), e.psa_pct[i * 3 + k] / g_cm_s2,
                            at + " psa");
            }
            expect_bits(t.at(i, "gmroti50_psa_g"), e.points[i].gmroti_psa / g_cm_s2, at + " gmroti50");
        }
        // The rule at 200 samples per second: k = 5, 3, 2 at 0.01, 0.02,
        // 0.03 s, 1 from 0.05 s.
        if (c.substeps == VELA_SUBSTEPS_AUTO) {
            std::string ks;
            for (const auto& row : t.rows) ks += row[t.col("substeps")];
            EXPECT_EQ(ks, "532111") << what;
        }
    }
}

// A small record as time,value text in g.
std::string synthetic(const vtest::scratch_dir& dir, const std::string& name, int n, double dt, double w) {
    std::string rec = "time,acc (g)\n";
    char line[96];
    for (int i = 0; i < n; ++i) {
        const double t = i * dt;
        std::snprintf(line, sizeof line, "%.17g,%.17g\n", t, 0.2 * std::sin(w * t) * std::exp(-0.3 * t));
        rec += line;
    }
    EXPECT_TRUE(vtest::write_file(dir / name, rec));
    return dir / name;
}

// A pair that cannot be computed fails alone, with one line naming both
// files; the others are written as if alone, in the order of the pairs
// file, whatever the jobs; one file per pair with --output.
TEST(VelaRotd, ABadPairFailsAloneInABatch) {
    vtest::scratch_dir dir("vela-rotd-batch");
    const std::string a1 = synthetic(dir, "a1.csv", 900, 0.01, 7.0), a2 = synthetic(dir, "a2.csv", 900, 0.01, 4.0);
    const std::string b1 = synthetic(dir, "b 1.csv", 700, 0.01, 11.0), b2 = synthetic(dir, "b2.csv", 700, 0.01, 3.0);
    const std::string coarse = synthetic(dir, "c2.csv", 450, 0.02, 4.0);
    const std::string bad = dir / "bad.csv";
    ASSERT_TRUE(vtest::write_file(bad, "time,acc (g)\n0,0.1\n0.01,0.2x\n"));
    const std::string missing = dir / "missing.AT2";
    std::vector<std::pair<std::string, std::string>> good = {{a1, a2}, {b1, b2}};
    if (have_real_pairs())
        for (const auto& p : real_pairs) good.emplace_back(originals + p.h1, originals + p.h2);
    struct bad_case {
        std::string h1, h2, message;
    };
    const bad_case bads[] = {
        {a1, coarse, "the time steps differ (0.01 s and 0.02 s)"},
        {missing, a2, missing + ": cannot open: No such file or directory"},
        {a1, bad, bad + ": line 3: '0.2x' is not a number"},
    };
    const std::vector<std::string> opts = {"rotd", "-p", "0.05,0.2,1", "-d", "2,5", "--gmrot"};
    // Each good pair alone.
    std::string alone;
    for (std::size_t k = 0; k < good.size(); ++k) {
        const auto r = run_vela(concat(opts, {good[k].first, good[k].second}));
        ASSERT_EQ(r.status, 0) << r.err;
        alone += k == 0 ? r.out : r.out.substr(r.out.find('\n') + 1);
    }
    // The pairs file: a bad pair between good ones, in both spellings.
    std::string pairs = "# H1, H2\n\n";
    std::string errors;
    for (std::size_t k = 0; k < good.size(); ++k) {
        // A name with a space needs the comma.
        pairs += k % 2 ? good[k].first + " ,  " + good[k].second + "\n" : good[k].first + "\t " + good[k].second + "\n";
        if (k < std::size(bads)) {
            pairs += bads[k].h1 + "," + bads[k].h2 + "\n";
            errors += "vela: " + bads[k].h1 + " + " + bads[k].h2 + ": " + bads[k].message + "\n";
        }
    }
    const std::string list = dir / "pairs.txt";
    ASSERT_TRUE(vtest::write_file(list, pairs));
    std::string first_out;
    std::map<std::string, std::string> first_files;
    for (const char* jobs : {"1", "4"}) {
        const auto r = run_vela(concat(opts, {"-j", jobs, "--pairs", list}));
        EXPECT_EQ(r.status, 1) << "-j " << jobs;
        EXPECT_EQ(r.err, errors) << "-j " << jobs;
        EXPECT_EQ(r.out, alone) << "-j " << jobs;
        const std::string out = dir / (std::string("out") + jobs);
        const auto o = run_vela(concat(opts, {"-j", jobs, "-o", out, "--pairs", list}));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        const auto files = dir_files(out);
        EXPECT_EQ(files.size(), good.size());
        EXPECT_TRUE(files.count("a1.csv+a2.csv.csv") == 1 && files.count("b 1.csv+b2.csv.csv") == 1);
        if (first_out.empty()) {
            first_out = r.out;
            first_files = files;
        }
        EXPECT_EQ(r.out, first_out) << "-j " << jobs;
        EXPECT_EQ(files, first_files) << "-j " << jobs;
    }
    // One pair with many jobs: the library's threads split its periods,
    // the bytes stay.
    const auto one = run_vela(concat(opts, {a1, a2}));
    for (const char* jobs : {"1", "4"}) EXPECT_EQ(run_vela(concat(opts, {"-j", jobs, a1, a2})).out, one.out);
}

// Components of unequal length: the common length, with a note naming
// both files; the pair is written and the status is success.
TEST(VelaRotd, UnequalLengthsUseTheCommonLengthWithANote) {
    vtest::scratch_dir dir("vela-rotd-length");
    const std::string a1 = synthetic(dir, "a1.csv", 900, 0.01, 7.0), a2 = synthetic(dir, "a2.csv", 700, 0.01, 4.0);
    const std::string cut = synthetic(dir, "cut.csv", 700, 0.01, 7.0);
    const auto r = run_vela({"rotd", "-p", "short", a1, a2});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vela: " + a1 + " + " + a2 +
                         ": the components differ in length (900 and 700 samples): the first 700 of each were used\n");
    const auto c = run_vela({"rotd", "-p", "short", cut, a2});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
    auto numbers = [](const std::string& out) {
        std::string s;
        // Everything after the two components' names.
        for (const auto& line : split(out, '\n')) {
            std::size_t p = 0;
            for (int k = 0; k < 4 && p != std::string::npos; ++k) p = line.find(',', p + (k > 0));
            s += (p == std::string::npos ? line : line.substr(p)) + "\n";
        }
        return s;
    };
    EXPECT_EQ(numbers(r.out), numbers(c.out));
}

TEST(VelaRotd, BadOptionsFailBeforeAnyWork) {
    vtest::scratch_dir dir("vela-rotd-options");
    const std::string missing = dir / "missing.AT2", out = dir / "out";
    const std::string three = dir / "three.txt", empty = dir / "empty.txt", dup = dir / "dup.txt";
    ASSERT_TRUE(vtest::write_file(three, "# pairs\na b\nc d e\n"));
    ASSERT_TRUE(vtest::write_file(empty, "# no pairs\n\n"));
    ASSERT_TRUE(vtest::write_file(dup, "x/a b\ny/a b\n"));
    struct option_case {
        std::vector<std::string> args;
        std::string message;  // the whole of stderr after "vela: "
    };
    const option_case cases[] = {
        {{missing}, "give two files, H1 H2 (or --pairs FILE), not 1"},
        {{missing, missing, missing}, "give two files, H1 H2 (or --pairs FILE), not 3"},
        {{"--pairs", three, missing, missing}, "give two files H1 H2 or --pairs FILE, not both"},
        {{"--pairs", dir / "none"}, "--pairs: " + dir / "none" + ": No such file or directory"},
        {{"--pairs", empty}, "--pairs: " + empty + ": no pairs"},
        {{"--pairs", dup}, "'x/a + b' and 'y/a + b' would both be written to " + out + "/a+b.csv"},
        {{"-", "-"}, "standard input ('-') can be read only once"},
        {{"--percentiles", "50,101", missing, missing}, "--percentiles: percentile '101' is not from 0 to 100"},
        {{"--percentiles", "50,50", missing, missing}, "--percentiles: percentile 50 is given twice"},
        {{"--percentiles", "", missing, missing}, "--percentiles: an empty item in ''"},
        {{"--angle-step", "7", missing, missing},
         "--angle-step: '7' does not divide 180 degrees into an even number of angles from 2 to 36000"},
        {{"--angle-step", "0", missing, missing}, "--angle-step: '0' is not a number above 0"},
        {{"--gmrot", "--gmroti-max-period", "0.01", "-p", "0.1,1", missing, missing},
         "--gmroti-max-period: no period is 0.01 s or shorter"},
        {{"--gmroti-max-period", "1", missing, missing}, "--gmroti-max-period requires --gmrot (see --help)"},
        {{"-p", "bogus", missing, missing},
         "--periods: 'bogus' is not a period set (nga-west2, long, short), log:TMIN:TMAX:N, a list or @FILE"},
        {{"-d", "100", missing, missing}, "--damping: damping '100' is not at least 0 and below 100 percent"},
        {{"-u", "furlong", missing, missing}, "--units: unknown unit 'furlong': use g, cm/s2 or m/s2"},
        {{"-q", "psv", missing, missing}, "--quantity: psv not in {psa,sd} (see --help)"},
        {{"-l", "tall", missing, missing}, "--layout: tall not in {long,wide} (see --help)"},
        {{"--substeps", "0", missing, missing},
         "--substeps: '0' is not auto, off or a whole number of sub-steps from 1 to 1000"},
        {{"--interp", "cubic", missing, missing}, "--interp: cubic not in {linear,sinc} (see --help)"},
        {{"--dt", "0", missing, missing}, "--dt: '0' is not a number above 0"},
    };
    for (const auto& c : cases) {
        const auto r = run_vela(concat({"rotd", "-o", out}, c.args));
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vela: " + c.message + "\n");
        EXPECT_FALSE(exists(out)) << c.message;
    }
}

}  // namespace
