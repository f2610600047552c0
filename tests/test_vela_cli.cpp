// The vela command run as a user runs it: every number it prints against
// the oscillator of vela.h on the same samples, bit for bit; the same bytes
// whatever the number of jobs; bad input named by file and line while the
// other records are still written; write errors; bad options refused before
// any work; an interrupted batch that leaves only complete files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "input/records.h"
#include "run_program.h"
#include "spawn_helper.h"
#include "vela_csv.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "vela/vela.h"

extern char** environ;

namespace {

using namespace vcsv;

const std::string vela_exe = VELA_EXE;
const std::string originals = VELA_SHARED_DATA "/original/";
const std::string series = VELA_SHARED_DATA "/series/";
constexpr double g_cm_s2 = 980.665;

vtest::run_result run_vela(const std::vector<std::string>& args, const std::string& input = "",
                           const vtest::run_options& opt = {}) {
    return vtest::run(vela_exe, args, input, opt);
}

std::string text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// The real records: the agency file, the same digits one value a line, its
// scale to cm/s^2 and its sample rate.
struct real_record {
    const char* original;
    const char* series;
    double scale;
    double sps;
};
const real_record real_records[] = {
    {"RSN6_IMPVALL.I_I-ELC180-hor1.AT2", "rsn6_elc180_g.txt", g_cm_s2, 100},
    {"RSN8883_14383980_13849360.AT2", "rsn8883_anaheim_360_g.txt", g_cm_s2, 200},
    {"RSN8883_14383980_13849090.AT2", "rsn8883_anaheim_090_g.txt", g_cm_s2, 200},
    {"RSN8884_14383980_13873360.AT2", "rsn8884_brea_360_g.txt", g_cm_s2, 200},
    {"RSN8884_14383980_13873090.AT2", "rsn8884_brea_090_g.txt", g_cm_s2, 200},
    {"RSN1044_DirRot2.AT2", "rsn1044_newhall_dirrot2_g.txt", g_cm_s2, 50},
    {"A-CAT090.AT2.smc", "whittier_acat090_cms2.txt", 1, 50},
    {"A-CAT180.AT2.smc", "whittier_acat180_cms2.txt", 1, 50},
    {"elcentro_chopra.csv", "elc1940_ns_chopra_g.txt", g_cm_s2, 50},
};

bool have_real_records() { return exists(originals + real_records[0].original); }

// The sub-steps of the period t at step dt: the ground-motion databases'
// rule, k = floor(10 dt / T - 0.01) + 1, at least 1.
int32_t auto_k(double dt, double t) {
    const double k = std::floor(10.0 * dt / t - 0.01) + 1.0;
    return k < 1.0 ? 1 : static_cast<int32_t>(k);
}

// What --substeps gives a period: the rule for auto (by_rule), else the
// fixed K (1 for off).
constexpr int32_t by_rule = 0;
int32_t k_of(int32_t fixed_k, double dt, double t) { return fixed_k == by_rule ? auto_k(dt, t) : fixed_k; }

// The record on the grid of dt / k, linear between samples, each operation
// rounded by itself as engine.h writes it.
std::vector<double> fine_record(const std::vector<double>& aa, int32_t k) {
    if (k == 1 || aa.size() < 2) return aa;
    const std::size_t uk = static_cast<std::size_t>(k);
    std::vector<double> ff((aa.size() - 1) * uk + 1);
    for (std::size_t i = 0; i + 1 < aa.size(); ++i) {
        ff[i * uk] = aa[i];
        for (int32_t j = 1; j < k; ++j)
            ff[i * uk + static_cast<std::size_t>(j)] =
                aa[i] + (aa[i + 1] - aa[i]) * (static_cast<double>(j) / static_cast<double>(k));
    }
    ff.back() = aa.back();
    return ff;
}

// Every row of a long-layout table against vela() on aa, or on aa made
// linear on k sub-steps where fixed_k or the rule gives k > 1: Sd, Sv, PSV
// as the oscillator gives them, Sa and PSA divided by the unit once, peak
// times index * (dt / k), the k in the substeps column; the rows in
// damping-major order over `periods`.
void expect_long_table(const csv& t, const std::vector<double>& aa, double dt, const std::vector<double>& periods,
                       const std::vector<double>& damping_pct, const std::string& unit, double per_unit,
                       const std::string& what, int32_t fixed_k = by_rule) {
    ASSERT_EQ(t.rows.size(), periods.size() * damping_pct.size()) << what;
    const std::size_t c_damp = t.col("damping_pct"), c_per = t.col("period_s"), c_sd = t.col("sd_cm"),
                      c_sv = t.col("sv_cm_s"), c_sa = t.col("sa_" + unit), c_psv = t.col("psv_cm_s"),
                      c_psa = t.col("psa_" + unit), c_tsd = t.col("t_sd_s"), c_tsv = t.col("t_sv_s"),
                      c_tsa = t.col("t_sa_s"), c_k = t.col("substeps");
    std::map<int32_t, std::vector<double>> fine;
    for (std::size_t j = 0, row = 0; j < damping_pct.size(); ++j) {
        for (std::size_t i = 0; i < periods.size(); ++i, ++row) {
            const auto& r = t.rows[row];
            const std::string at = what + " row " + std::to_string(row + 1);
            const int32_t k = k_of(fixed_k, dt, periods[i]);
            auto [f, fresh] = fine.try_emplace(k);
            if (fresh) f->second = fine_record(aa, k);
            const std::vector<double>& ff = f->second;
            const double step = dt / static_cast<double>(k);
            auto when = [step](int32_t n) { return n >= 0 ? static_cast<double>(n) * step : -1.0; };
            expect_bits(num(r[c_damp]), damping_pct[j], at + " damping");
            expect_bits(num(r[c_per]), periods[i], at + " period");
            EXPECT_EQ(r[c_k], std::to_string(k)) << at << " substeps";
            const double ww = VELA_TWO_PI / periods[i];
            const vela_result v = vela(damping_pct[j] / 100.0, ww, step, ff.data(), static_cast<int32_t>(ff.size()));
            expect_bits(num(r[c_sd]), v.dd, at + " sd");
            expect_bits(num(r[c_sv]), v.vv, at + " sv");
            expect_bits(num(r[c_sa]), v.zz / per_unit, at + " sa");
            expect_bits(num(r[c_psv]), v.pv, at + " psv");
            expect_bits(num(r[c_psa]), v.pv * ww / per_unit, at + " psa");
            expect_bits(num(r[c_tsd]), when(v.di), at + " t_sd");
            expect_bits(num(r[c_tsv]), when(v.vi), at + " t_sv");
            expect_bits(num(r[c_tsa]), when(v.zi), at + " t_sa");
        }
    }
}

std::vector<double> scaled(const std::vector<double>& values, double scale) {
    std::vector<double> aa;
    for (const double v : values) aa.push_back(v * scale);
    return aa;
}

// Everything after the record and component columns, for comparing the
// numbers of two runs on the same samples read from different files.
std::string numbers_only(const std::string& out) {
    std::string s;
    for (const auto& line : split(out, '\n')) {
        std::size_t p = line.find(',');
        p = p == std::string::npos ? p : line.find(',', p + 1);
        s += (p == std::string::npos ? line : line.substr(p + 1)) + "\n";
    }
    return s;
}

TEST(VelaSpectrum, EveryValueIsTheOscillatorsBitForBit) {
    if (!have_real_records()) GTEST_SKIP() << "no real records in " << originals;
    const std::vector<double> dampings = {2, 5};
    for (const auto& rec : real_records) {
        const std::vector<double> aa = scaled(vtest::read_samples(series + rec.series), rec.scale);
        ASSERT_FALSE(aa.empty()) << rec.series;
        const double dt = 1.0 / rec.sps;
        for (const char* set : {"nga-west2", "long", "short"}) {
            const std::string what = std::string(rec.original) + " " + set;
            const auto r = run_vela({"spectrum", "-p", set, "-d", "2,5", originals + rec.original});
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "");
            expect_long_table(parse_csv(r.out), aa, dt, period_set(set), dampings, "g", g_cm_s2, what);

            // The same digits as plain text, with the step and units given.
            const auto p = run_vela({"spectrum", "-p", set, "-d", "2,5", "--sps", text(rec.sps), "--input-units",
                                     rec.scale == 1 ? "cm/s2" : "g", series + rec.series});
            ASSERT_EQ(p.status, 0) << what << ": " << p.err;
            EXPECT_EQ(numbers_only(p.out), numbers_only(r.out)) << what;
        }
    }
}

TEST(VelaSpectrum, AccelerationUnitsDivideOnce) {
    if (!have_real_records()) GTEST_SKIP() << "no real records in " << originals;
    const real_record& rec = real_records[0];
    const std::vector<double> aa = scaled(vtest::read_samples(series + rec.series), rec.scale);
    for (const auto& [unit, suffix, per] :
         {std::tuple{"cm/s2", "cm_s2", 1.0}, std::tuple{"m/s2", "m_s2", 100.0}, std::tuple{"g", "g", g_cm_s2}}) {
        const auto r = run_vela({"spectrum", "-p", "short", "-u", unit, originals + rec.original});
        ASSERT_EQ(r.status, 0) << r.err;
        expect_long_table(parse_csv(r.out), aa, 1.0 / rec.sps, period_set("short"), {5}, suffix, per, unit);
    }
}

// Sub-steps on a 200-sps record, each run against vela() on the record
// made linear on its k: auto puts the periods below 10 dt on k > 1 and
// leaves the others the bytes of off; a fixed K puts every period on K;
// off and K = 1 are the samples as given whatever --interp says.
TEST(VelaSpectrum, SubStepsFollowTheRuleOrTheGivenK) {
    if (!have_real_records()) GTEST_SKIP() << "no real records in " << originals;
    const real_record& rec = real_records[2];
    ASSERT_EQ(rec.sps, 200) << rec.original;
    const std::vector<double> aa = scaled(vtest::read_samples(series + rec.series), rec.scale);
    const double dt = 1.0 / rec.sps;
    const std::string file = originals + rec.original;
    // Below dt, the NGA-West2 periods under 10 dt, both sides of 10 dt / 1.01
    // (0.0495 still on 2, 0.0496 on 1), 10 dt itself, and longer ones.
    const std::vector<double> periods = {0.0049, 0.01, 0.02, 0.025, 0.03, 0.04, 0.0495, 0.0496, 0.05, 0.1, 1, 10};
    const std::vector<int32_t> auto_ks = {11, 5, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1};
    for (std::size_t i = 0; i < periods.size(); ++i) EXPECT_EQ(auto_k(dt, periods[i]), auto_ks[i]) << periods[i];
    const std::vector<std::string> base = {"spectrum", "-d", "2,5", "-p",
                                           "0.0049,0.01,0.02,0.025,0.03,0.04,0.0495,0.0496,0.05,0.1,1,10"};
    struct substep_case {
        std::vector<std::string> args;
        int32_t fixed_k;
    };
    const substep_case cases[] = {
        {{}, by_rule},
        {{"--substeps", "auto"}, by_rule},
        {{"--substeps", "off"}, 1},
        {{"--substeps", "off", "--interp", "sinc"}, 1},
        {{"--substeps", "1", "--interp", "sinc"}, 1},
        {{"--substeps", "4"}, 4},
        {{"--substeps", "3", "--interp", "linear"}, 3},
    };
    std::map<std::string, std::string> out;
    for (const auto& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        const auto r = run_vela(concat(concat(base, c.args), {file}));
        ASSERT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(r.err, "");
        expect_long_table(parse_csv(r.out), aa, dt, periods, {2, 5}, "g", g_cm_s2, what, c.fixed_k);
        out[what] = r.out;
    }
    EXPECT_EQ(out["--substeps off --interp sinc "], out["--substeps off "]);
    EXPECT_EQ(out["--substeps 1 --interp sinc "], out["--substeps off "]);
    EXPECT_EQ(out[""], out["--substeps auto "]);
    // The periods on k = 1 are the same bytes as off, the others not.
    const auto on = split(out[""], '\n'), off = split(out["--substeps off "], '\n');
    ASSERT_EQ(on.size(), off.size());
    for (std::size_t row = 1; row + 1 < on.size(); ++row) {
        const bool one = auto_ks[(row - 1) % periods.size()] == 1;
        EXPECT_EQ(on[row] == off[row], one) << on[row] << "\n" << off[row];
    }
}

// Sinc sub-steps on the same record: the same k, reported per period; on
// this record the band-limited view lies above the linear one at every
// period below 10 dt, by 0.4 % or more (a property of the record, not a
// law; equal values would mean --interp was not used), and a period on
// k = 1 is the at-sample value whatever --interp says.
TEST(VelaSpectrum, SincSubStepsRunAndReportTheirK) {
    if (!have_real_records()) GTEST_SKIP() << "no real records in " << originals;
    const std::string file = originals + real_records[2].original;
    const std::vector<std::string> base = {"spectrum", "-p", "0.01,0.02,0.03,0.04,0.1", file};
    const auto lin = run_vela(base), sinc = run_vela(concat(base, {"--interp", "sinc"}));
    ASSERT_EQ(lin.status, 0) << lin.err;
    ASSERT_EQ(sinc.status, 0) << sinc.err;
    const csv l = parse_csv(lin.out), s = parse_csv(sinc.out);
    ASSERT_EQ(s.rows.size(), 5u);
    ASSERT_EQ(s.head, l.head);
    const char* ks[] = {"5", "3", "2", "2", "1"};
    const std::size_t c_k = s.col("substeps"), c_psa = s.col("psa_g"), c_sa = s.col("sa_g");
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.rows[i][c_k], ks[i]) << s.rows[i][1];
        if (i == 4) {
            EXPECT_EQ(s.rows[i], l.rows[i]);
            continue;
        }
        for (const std::size_t c : {c_psa, c_sa})
            EXPECT_GT(num(s.rows[i][c]), num(l.rows[i][c])) << s.head[c] << " at " << s.rows[i][3];
    }
}

// No length limit (specfloat stops at 100000 samples), and standard input
// reads as a file does.
TEST(VelaSpectrum, LongRecordsAndStandardInput) {
    vtest::scratch_dir dir("vela-long");
    std::string rec;
    std::vector<double> values;
    vtest::rng rng{11};
    for (int i = 0; i < 200000; ++i) {
        values.push_back(std::round((rng.uniform() - 0.5) * 1e6) / 1e6);
        rec += text(values.back()) + "\n";
    }
    const std::string path = dir / "long.txt";
    ASSERT_TRUE(vtest::write_file(path, rec));
    const std::vector<std::string> args = {"spectrum", "-p", "0.05,2", "--sps", "200", "--input-units", "m/s2"};
    const auto r = run_vela(concat(args, {path}));
    ASSERT_EQ(r.status, 0) << r.err;
    expect_long_table(parse_csv(r.out), scaled(values, 100.0), 1.0 / 200, {0.05, 2}, {5}, "g", g_cm_s2, "long");
    const auto in = run_vela(concat(args, {"-"}), rec);
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(numbers_only(in.out), numbers_only(r.out));
    EXPECT_EQ(parse_csv(in.out).rows.at(0).at(0), "-");
    // A count is written as digits, not as the shorter "2e+05".
    const auto info = run_vela({"info", "--sps", "200", "--input-units", "m/s2", path});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto t = parse_csv(info.out);
    EXPECT_EQ(t.rows.at(0).at(t.col("samples")), "200000");
}

// K-NET counts carry the recorder's offset; --demean takes the mean of the
// cm/s^2 samples (summed in order) off each one.
TEST(VelaSpectrum, DemeanSubtractsTheMeanOfTheScaledSamples) {
    const std::string knet = VELA_SOURCE_DIR "/tests/data/prep/knet.EW";
    std::string content;
    ASSERT_TRUE(vtest::read_file(knet, content));
    const vprep::parsed p = vprep::parse(content);
    ASSERT_TRUE(p.rec) << p.error.what;
    std::vector<double> aa;
    double sum = 0.0;
    for (const auto& s : p.rec->samples) {
        aa.push_back(s.value * 1.0);
        sum += aa.back();
    }
    const double mean = sum / static_cast<double>(aa.size());
    ASSERT_NE(mean, 0.0);
    for (double& a : aa) a -= mean;
    const auto r = run_vela({"spectrum", "--demean", "-p", "short", knet});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_long_table(parse_csv(r.out), aa, p.rec->dt, period_set("short"), {5}, "g", g_cm_s2, "knet");

    const auto info = run_vela({"info", "-u", "cm/s2", knet});
    ASSERT_EQ(info.status, 0) << info.err;
    const csv t = parse_csv(info.out);
    ASSERT_EQ(t.rows.size(), 1u);
    expect_bits(num(t.rows[0][t.col("mean_cm_s2")]), mean, "mean");
}

// One long record or many: the columns of the layouts and formats hold the
// same doubles.
TEST(VelaSpectrum, LayoutsAndFormatsHoldTheSameNumbers) {
    vtest::scratch_dir dir("vela-layouts");
    std::string rec = "time,acc (g)\n";
    vtest::rng rng{7};
    for (int i = 0; i < 3000; ++i) rec += text(i * 0.01) + "," + text(rng.uniform() - 0.5) + "\n";
    const std::string path = dir / "synthetic.csv";
    ASSERT_TRUE(vtest::write_file(path, rec));
    const std::vector<std::string> base = {"spectrum", "-p", "long", "-d", "2,5", path};

    auto with = [&base](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        const auto r = run_vela(extra);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const csv longt = parse_csv(with({"-g"}));
    const std::vector<double> periods = period_set("long");
    ASSERT_EQ(longt.rows.size(), 2 * periods.size());

    // The long set repeats periods: the wide layout has one column each.
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        bool seen = false;
        for (const std::size_t k : first) seen = seen || periods[k] == periods[i];
        if (!seen) first.push_back(i);
    }
    for (const auto& [q, column] : {std::pair{"psa", "psa_g"}, std::pair{"sa", "sa_g"}, std::pair{"sd", "sd_cm"},
                                    std::pair{"sv", "sv_cm_s"}, std::pair{"psv", "psv_cm_s"}}) {
        const csv wide = parse_csv(with({"-l", "wide", "-q", q}));
        ASSERT_EQ(wide.rows.size(), 2u) << q;
        ASSERT_EQ(wide.head.size(), 6 + first.size()) << q;
        for (std::size_t j = 0; j < 2; ++j) {
            const auto& lrow = longt.rows[j * periods.size()];
            for (const char* g : {"pga_g", "pgv_cm_s", "pgd_cm"})
                EXPECT_EQ(wide.rows[j][wide.col(g)], lrow[longt.col(g)]) << g;
            for (std::size_t k = 0; k < first.size(); ++k) {
                const auto& row = longt.rows[j * periods.size() + first[k]];
                EXPECT_EQ(wide.rows[j][6 + k], row[longt.col(column)]) << wide.head[6 + k];
            }
        }
    }
    const csv shortw = parse_csv(run_vela({"spectrum", "-p", "short", "-l", "wide", path}).out);
    const std::vector<std::string> names = {"psa_g_T0.100", "psa_g_T0.150", "psa_g_T0.200", "psa_g_T0.300",
                                            "psa_g_T0.400", "psa_g_T0.500", "psa_g_T0.750", "psa_g_T1.000",
                                            "psa_g_T1.500", "psa_g_T2.000", "psa_g_T3.000"};
    EXPECT_EQ(std::vector<std::string>(shortw.head.begin() + 6, shortw.head.end()), names);

    // JSON: one object per long row, the same numbers.
    const std::string json = with({"-g", "-f", "json"});
    std::size_t at = 0;
    ASSERT_EQ(json.substr(0, 2), "[\n");
    for (std::size_t row = 0; row < longt.rows.size(); ++row) {
        for (std::size_t c = 0; c < longt.head.size(); ++c) {
            const std::string key = "\"" + longt.head[c] + "\":";
            at = json.find(key, at);
            ASSERT_NE(at, std::string::npos) << key << " of row " << row;
            at += key.size();
            const std::size_t end = json.find_first_of(",}", at);
            std::string v = json.substr(at, end - at);
            if (v.front() == '"') v = v.substr(1, v.size() - 2);
            EXPECT_EQ(v, longt.rows[row][c]) << key << " of row " << row;
        }
    }
    EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n");
}

// Time,value files that state their units: no option needed to read them.
std::vector<std::string> synthetic_records(const vtest::scratch_dir& dir, int count, int samples) {
    std::vector<std::string> paths;
    vtest::rng rng{42};
    for (int k = 0; k < count; ++k) {
        std::string rec = "time,acc (g)\n";
        for (int i = 0; i < samples; ++i) rec += text(i * 0.01) + "," + text(0.6 * rng.uniform() - 0.3) + "\n";
        char name[32];
        std::snprintf(name, sizeof name, "rec%03d.csv", k);
        paths.push_back(dir / name);
        EXPECT_TRUE(vtest::write_file(paths.back(), rec));
    }
    return paths;
}

TEST(VelaBatch, TheBytesDoNotDependOnTheJobs) {
    vtest::scratch_dir dir("vela-jobs");
    std::vector<std::string> inputs = synthetic_records(dir, 12, 1500);
    if (have_real_records())
        for (const auto& rec : real_records) inputs.push_back(originals + rec.original);
    inputs.push_back(dir / "missing.AT2");  // and a failure among them
    std::string first, first_err;
    std::map<std::string, std::string> first_files;
    for (const char* jobs : {"1", "2", "8"}) {
        const auto r = run_vela(concat({"spectrum", "-p", "short", "-d", "2,5", "-j", jobs}, inputs));
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string out = dir / (std::string("out") + jobs);
        EXPECT_EQ(run_vela(concat({"spectrum", "-p", "short", "-d", "2,5", "-j", jobs, "-o", out}, inputs)).status, 1);
        if (first.empty()) {
            first = r.out;
            first_err = r.err;
            first_files = dir_files(out);
            EXPECT_EQ(parse_csv(first).rows.size(), (inputs.size() - 1) * 2u * 11u);
            EXPECT_EQ(first_files.size(), inputs.size() - 1);
        }
        EXPECT_EQ(r.out, first) << "-j " << jobs;
        EXPECT_EQ(r.err, first_err) << "-j " << jobs;
        EXPECT_EQ(dir_files(out), first_files) << "-j " << jobs;
    }
    // Written in the order of the command line.
    const csv t = parse_csv(first);
    for (std::size_t k = 0; k + 1 < inputs.size(); ++k) EXPECT_EQ(t.rows[k * 22][0], inputs[k]);
}

// A bad file among good ones: one line on stderr naming it, the others
// written as if alone, the status of some failed.
TEST(VelaBatch, ABadFileDoesNotStopTheOthers) {
    vtest::scratch_dir dir("vela-bad");
    auto good = [&dir](const char* name, double amp) {
        std::string rec = "time,acc (g)\n";
        for (int i = 0; i < 800; ++i) rec += text(i * 0.01) + "," + text(amp * std::sin(i * 0.3)) + "\n";
        EXPECT_TRUE(vtest::write_file(dir / name, rec));
        return dir / name;
    };
    const std::string a = good("a.csv", 0.2), b = good("b.csv", 0.1);
    const std::string at2_head =
        "PEER NGA STRONG MOTION DATABASE RECORD\nTest, 1/1/2000, Station, 90\n"
        "ACCELERATION TIME SERIES IN UNITS OF G\n";
    const std::string at2_data = "  .1E-02  .2E-02  .3E-02  .4E-02  .5E-02\n  .6E-02\n";
    struct bad_case {
        const char* name;
        std::string content;  // "": a directory, a missing or a locked file
        std::string message;
    };
    const bad_case cases[] = {
        {"missing.AT2", "", "cannot open: No such file or directory"},
        {"folder", "", "cannot read: Is a directory"},
        {"unknown.txt", "hello\nworld\n",
         "not a format vela reads (PEER AT2, USGS SMC, COSMOS V1/V2, K-NET ASCII, "
         "time,value text, ESM/ITACA ASCII, GeoNet V1A/V2A, SAC binary, miniSEED, PEER VT2, PEER DT2, vela processed record, "
         "one value a line)"},
        {"truncated.AT2", at2_head + "NPTS=    6, DT=   .0100 SEC,\n  .1E-02  .2E-02  .3E-0",
         "line 5: file ends in the middle of a line, at sample 3 of the 6 the header promises"},
        {"count.AT2", at2_head + "NPTS=    7, DT=   .0100 SEC,\n" + at2_data,
         "line 6: file ends after 6 of the 7 samples the header promises"},
        {"dt.AT2", at2_head + "NPTS=    6, DT=   .0000 SEC,\n" + at2_data, "line 4: DT must be a time step above 0"},
        {"fortran.csv", "time,acc (g)\n0,0.1\n0.01,1.0D-03\n",
         "line 3: '1.0D-03' has a Fortran D exponent, which time,value text does not use"},
        {"empty.txt", " \n", "the input is empty"},
    };
    mkdir((dir / "folder").c_str(), 0755);
    std::vector<bad_case> all(std::begin(cases), std::end(cases));
    if (geteuid() != 0) {  // root reads any file
        ASSERT_TRUE(vtest::write_file(dir / "locked.csv", "time,acc (g)\n0,0.1\n0.01,0.2\n"));
        chmod((dir / "locked.csv").c_str(), 0);
        all.push_back({"locked.csv", "", "cannot open: Permission denied"});
    }
    const auto alone = run_vela({"spectrum", "-p", "short", a, b});
    ASSERT_EQ(alone.status, 0) << alone.err;
    for (const auto& c : all) {
        const std::string bad = dir / c.name;
        if (!c.content.empty()) {
            ASSERT_TRUE(vtest::write_file(bad, c.content));
        }
        const auto r = run_vela({"spectrum", "-p", "short", a, bad, b});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "vela: " + bad + ": " + c.message + "\n");
        EXPECT_EQ(r.out, alone.out) << c.name;

        const std::string out = dir / (std::string("out-") + c.name);
        const auto o = run_vela({"spectrum", "-p", "short", "-f", "json", "-o", out, a, bad, b});
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(vtest::list_dir(out), (std::vector<std::string>{"a.csv.json", "b.csv.json"})) << c.name;
    }
}

// Plain text is read strictly: a value that is not one whole number is an
// error naming the file and the line, never its leading digits.
TEST(VelaInput, NumbersAreReadWhole) {
    vtest::scratch_dir dir("vela-strict");
    struct strict_case {
        std::string content;
        std::string message;
    };
    const strict_case cases[] = {
        {"0.1\n0.2\n1,5\n", "line 3: 2 fields where one value a line was expected"},
        {"0.1\n1.0D-03\n", "line 2: '1.0D-03' has a Fortran D exponent, which one-value-a-line text does not use"},
        {"12abc\n0.1\n", "line 1: '12abc' is not a number"},
        {"0.1\nnan\n", "line 2: 'nan' is not a number"},
        {"0.1\n\n-inf\n", "line 3: '-inf' is not a number"},
        {"0x10\n", "line 1: '0x10' is not a number"},
        {"0.1\n1.5.2\n", "line 2: '1.5.2' is not a number"},
        {"0.1\n1e\n", "line 2: '1e' is not a number"},
        {"0.1\r\n1e400\r\n", "line 2: '1e400' is out of the range of a double"},
        {"0.1\n- 1\n", "line 2: 2 fields where one value a line was expected"},
        {"t,a\n0,1\n0.01,2\n0.02,3,4\n", "line 4: 3 fields where a time and a value were expected"},
        {"t,a\n0,1\n0.01,x\n", "line 3: 'x' is not a number"},
        {"t,a\n0,1\n0.01,\n", "line 3: an empty field"},
        {"0,1\nzero,2\n", "line 2: time 'zero' is not a number"},
        {"0,1\n0.01,2\n0.03,3\n", "line 3: time 0.03 is 0.01 s off the even step of 0.01 s given on the command line"},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string path = dir / ("case" + std::to_string(++k) + ".txt");
        ASSERT_TRUE(vtest::write_file(path, c.content));
        const auto r = run_vela({"spectrum", "--sps", "100", "--input-units", "g", path});
        EXPECT_EQ(r.status, 1) << c.content;
        EXPECT_EQ(r.err, "vela: " + path + ": " + c.message + "\n") << c.content;
        EXPECT_EQ(r.out,
                  "record,component,damping_pct,period_s,sd_cm,sv_cm_s,sa_g,psv_cm_s,psa_g,t_sd_s,t_sv_s,t_sa_s,substeps\n");
    }
    // What the options add: the step and units a plain file needs, and an
    // agency header that must agree with them.
    const std::string plain = dir / "plain.txt";
    ASSERT_TRUE(vtest::write_file(plain, "0.1\n0.2\n"));
    const auto no_step = run_vela({"spectrum", "--input-units", "g", plain});
    EXPECT_EQ(no_step.err, "vela: " + plain + ": one value a line gives no time step: give --dt or --sps\n");
    const auto no_units = run_vela({"spectrum", "--dt", "0.01", plain});
    EXPECT_EQ(no_units.err,
              "vela: " + plain + ": the file does not state its units: give --input-units g, cm/s2 or m/s2\n");
    const auto from_stdin = run_vela({"spectrum", "--dt", "0.01", "--input-units", "g", "-"}, "0.1\nabc\n");
    EXPECT_EQ(from_stdin.err, "vela: standard input: line 2: 'abc' is not a number\n");
    if (have_real_records()) {
        const std::string at2 = originals + real_records[0].original;
        const auto step = run_vela({"spectrum", "--sps", "200", at2});
        EXPECT_EQ(step.err, "vela: " + at2 + ": the header gives a step of 0.01 s, not the 0.005 s of --dt/--sps\n");
        const auto units = run_vela({"spectrum", "--input-units", "cm/s2", at2});
        EXPECT_EQ(units.err, "vela: " + at2 + ": the file is in g, not in the cm/s2 that --input-units gives\n");
        EXPECT_EQ(run_vela({"spectrum", "--sps", "100", "--input-units", "g", at2}).status, 0);
    }
}

// Writing: a full disk is a write error with a message; a reader gone
// away (EPIPE) is the same status, quietly, or SIGPIPE as for specfloat.
TEST(VelaOutput, WriteErrorsAreReported) {
    vtest::scratch_dir dir("vela-write");
    const std::vector<std::string> inputs = synthetic_records(dir, 3, 500);
    const std::vector<std::string> args = concat({"spectrum"}, inputs);
    vtest::run_options full;
    full.stdout_path = "/dev/full";
    const auto r = run_vela(args, "", full);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "vela: error writing standard output: No space left on device\n");

    for (const bool ignored : {true, false}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        close(p[0]);  // no reader at all
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        // An ignored signal stays ignored across exec; the default is set
        // back through the attributes.
        struct sigaction old {
        }, ign{};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, &old);
        if (!ignored) {
            posix_spawnattr_setsigdefault(&attr, &set);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        }
        std::vector<std::string> argv_s = concat({vela_exe}, args);
        std::vector<char*> argv;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, vela_exe.c_str(), &fa, &attr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        close(p[1]);
        int st = 0;
        waitpid(pid, &st, 0);
        sigaction(SIGPIPE, &old, nullptr);
        std::string err;
        vtest::read_file(dir / "err", err);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << st;
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE) << st;
        }
    }
}

// A bad option or period list: the usage status, nothing read, nothing
// written, no output directory made.
TEST(VelaOptions, BadOptionsFailBeforeAnyWork) {
    vtest::scratch_dir dir("vela-options");
    const std::string missing = dir / "missing.AT2";
    const std::string out = dir / "out";
    const std::string bad_periods = dir / "periods.txt";
    ASSERT_TRUE(vtest::write_file(bad_periods, "# periods, s\n0.1\n0.2x\n"));
    ASSERT_TRUE(vtest::write_file(dir / "x.txt", "0.1\n"));
    mkdir((dir / "sub").c_str(), 0755);
    ASSERT_TRUE(vtest::write_file(dir / "sub/x.txt", "0.1\n"));
    struct option_case {
        std::vector<std::string> args;
        std::string message;  // the whole of stderr after "vela: "
    };
    const option_case cases[] = {
        {{"-p", "bogus"},
         "--periods: 'bogus' is not a period set (nga-west2, long, short), log:TMIN:TMAX:N, a list or @FILE"},
        {{"-p", "log:1:0.1:10"}, "--periods: a log range needs TMIN < TMAX"},
        {{"-p", "log:0.1:1:1"},
         "--periods: the count of a log range must be a whole number from 2 to 1000000, not '1'"},
        {{"-p", "log:0.1:1"}, "--periods: a log range is log:TMIN:TMAX:N"},
        {{"-p", "0.1,,0.2"}, "--periods: an empty item in '0.1,,0.2'"},
        {{"-p", "0.1,-1"}, "--periods: period '-1' is not above 0 s"},
        {{"-p", "0.1,1.0D-03"}, "--periods: '1.0D-03' is not a number"},
        {{"-p", "@" + dir / "none"}, "--periods: " + dir / "none" + ": No such file or directory"},
        {{"-p", "@" + bad_periods}, "--periods: " + bad_periods + ": line 3: '0.2x' is not a number"},
        {{"-d", "100"}, "--damping: damping '100' is not at least 0 and below 100 percent"},
        {{"-d", "5%"}, "--damping: '5%' is not a number"},
        {{"-u", "furlong"}, "--units: unknown unit 'furlong': use g, cm/s2 or m/s2"},
        {{"--input-units", "kg"}, "--input-units: unknown unit 'kg': use g, cm/s2 or m/s2"},
        {{"--dt", "0"}, "--dt: '0' is not a number above 0"},
        {{"--sps", "1,5"}, "--sps: '1,5' is not a number above 0"},
        {{"-f", "xml"}, "--format: xml not in {csv,json} (see --help)"},
        {{"-l", "tall"}, "--layout: tall not in {long,wide} (see --help)"},
        {{"-q", "t_sd"}, "--quantity: t_sd not in {sd,sv,sa,psv,psa} (see --help)"},
        {{"--substeps", "0x"}, "--substeps: '0x' is not auto, off or a whole number of sub-steps from 1 to 1000"},
        {{"--substeps", "-3"}, "--substeps: '-3' is not auto, off or a whole number of sub-steps from 1 to 1000"},
        {{"--substeps", "0"}, "--substeps: '0' is not auto, off or a whole number of sub-steps from 1 to 1000"},
        {{"--substeps", "1001"}, "--substeps: '1001' is not auto, off or a whole number of sub-steps from 1 to 1000"},
        {{"--substeps", "Auto"}, "--substeps: 'Auto' is not auto, off or a whole number of sub-steps from 1 to 1000"},
        {{"--interp", "cubic"}, "--interp: cubic not in {linear,sinc} (see --help)"},
        {{"--sps", "100", "--dt", "0.01"}, "--dt excludes --sps (see --help)"},
        {{"-j", "0"}, "--jobs: Value 0 not in range 1 to 4096 (see --help)"},
        {{"--bogus"}, "The following argument was not expected: --bogus (see --help)"},
        {{"-", "-"}, "standard input ('-') can be read only once"},
        {{dir / "x.txt", dir / "sub/x.txt"},
         "'" + dir / "x.txt" + "' and '" + dir / "sub/x.txt" + "' would both be written to " + out + "/x.txt.csv"},
    };
    for (const auto& c : cases) {
        const auto r = run_vela(concat(concat({"spectrum", "-o", out}, c.args), {missing}));
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vela: " + c.message + "\n");
        EXPECT_FALSE(exists(out)) << c.message;
    }
    for (const auto& args :
         {std::vector<std::string>{"spectrum", "--skip-existing", missing}, std::vector<std::string>{"spectrum"},
          std::vector<std::string>{}, std::vector<std::string>{"info", "--gal2int-scale", "0", missing},
          std::vector<std::string>{"rotd", missing}, std::vector<std::string>{"bogus", missing, missing}}) {
        const auto r = run_vela(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << r.err;
    }
}

// Killed in the middle of a batch with --output: only complete files are
// left, and --skip-existing then writes just the missing ones.  To stop the
// writer at a known point, the temporary name of the third record (the
// run's pid and count 2) is a FIFO: opening it succeeds once the test holds
// the other end, and writing the record's output (more than a pipe holds)
// then waits for a reader that never reads; the kill lands while that file
// is half written.  The run starts as a shell that stops itself before it
// execs vela, so that its pid is known before vela writes anything.
TEST(VelaBatch, AnInterruptedBatchLeavesOnlyCompleteFiles) {
    vtest::scratch_dir in("vela-kill-in"), ref("vela-kill-ref");
    const std::vector<std::string> inputs = synthetic_records(in, 6, 1000);
    const std::vector<std::string> args = concat({"spectrum", "-j", "2", "-d", "1,2,3,4,5,6,7,8,9,10"}, inputs);
    ASSERT_EQ(run_vela(concat(args, {"-o", ref.path()})).status, 0);
    const auto want = dir_files(ref.path());
    ASSERT_EQ(want.size(), inputs.size());
    ASSERT_GT(want.at("rec002.csv.csv").size(), 65536u * 2) << "must overfill the pipe";

    for (const int sig : {SIGTERM, SIGKILL}) {
        vtest::scratch_dir out("vela-kill-out");
        std::vector<std::string> argv_s =
            concat(concat({"/bin/sh", "-c", "kill -STOP $$; exec \"$0\" \"$@\"", vela_exe}, args), {"-o", out.path()});
        std::vector<char*> argv;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(st)) << st;
        const std::string temp_name = ".rec002.csv.csv." + std::to_string(pid) + ".2.tmp";
        const std::string temp = out / temp_name;
        ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
        const int reader = open(temp.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        kill(pid, SIGCONT);
        // The first bytes of the third record: it is being written.
        bool writing = false;
        for (int waited = 0; !writing && waited < 60000; ++waited) {
            pollfd p{reader, POLLIN, 0};
            writing = poll(&p, 1, 1) == 1 && (p.revents & POLLIN);
        }
        EXPECT_TRUE(writing);
        kill(pid, sig);
        waitpid(pid, &st, 0);
        close(reader);
        ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;

        // The first two records, whole; the third only under its temporary
        // name, which a handled signal removes and SIGKILL cannot.
        std::vector<std::string> left = {"rec000.csv.csv", "rec001.csv.csv"};
        if (sig == SIGKILL) left.insert(left.begin(), temp_name);
        ASSERT_EQ(vtest::list_dir(out.path()), left);
        std::map<std::string, ino_t> inode;
        for (const char* name : {"rec000.csv.csv", "rec001.csv.csv"}) {
            std::string content;
            ASSERT_TRUE(vtest::read_file(out / name, content));
            EXPECT_EQ(content, want.at(name)) << name;
            struct stat st_file {};
            stat((out / name).c_str(), &st_file);
            inode[name] = st_file.st_ino;
        }
        // What a writer killed past any handler leaves is its own: no
        // later run writes to that name, and it is left alone.
        if (sig == SIGKILL) unlink(temp.c_str());

        const auto resumed = run_vela(concat(args, {"-o", out.path(), "--skip-existing"}));
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_EQ(dir_files(out.path()), want);
        for (const auto& [name, ino] : inode) {
            struct stat st_file {};
            stat((out / name).c_str(), &st_file);
            EXPECT_EQ(st_file.st_ino, ino) << name << " was written again";
        }
    }
}

// vela info, and the largest gal_scale it gives for specfixed: every sample
// fits 16 bits with it, and one does not with the next double up.
TEST(VelaInfo, LargestSpecfixedScaleIsTight) {
    if (!have_real_records()) GTEST_SKIP() << "no real records in " << originals;
    for (const char* gal2int : {"100", "7"}) {
        std::vector<std::string> args = {"info", "--gal2int-scale", gal2int};
        for (const auto& rec : real_records) args.push_back(originals + rec.original);
        const auto r = run_vela(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const csv t = parse_csv(r.out);
        ASSERT_EQ(t.rows.size(), std::size(real_records));
        for (std::size_t k = 0; k < t.rows.size(); ++k) {
            const auto& rec = real_records[k];
            const auto& row = t.rows[k];
            const std::vector<double> values = vtest::read_samples(series + rec.series);
            EXPECT_EQ(num(row[t.col("samples")]), static_cast<double>(values.size())) << rec.original;
            expect_bits(num(row[t.col("dt_s")]), 1.0 / rec.sps, rec.original);
            expect_bits(num(row[t.col("scale_to_cm_s2")]), rec.scale, rec.original);
            double pga = 0.0;
            for (const double v : values) pga = std::max(pga, std::fabs(v * rec.scale));
            expect_bits(num(row[t.col("pga_g")]), pga / g_cm_s2, std::string(rec.original) + " pga");

            const double s = num(row[t.col("specfixed_gal_scale_max")]);
            const double g2i = num(gal2int);
            auto all_fit = [&](double scale) {
                int16_t x = 0;
                for (const double v : values)
                    if (!fixcore_to_sample16(v, scale, g2i, &x)) return false;
                return true;
            };
            EXPECT_TRUE(all_fit(s)) << rec.original << " at " << hex(s);
            EXPECT_FALSE(all_fit(std::nextafter(s, INFINITY))) << rec.original << " above " << hex(s);
        }
    }
}

// The subcommands `vela --help` lists, in its order.
std::vector<std::string> subcommands_in_help() {
    const auto h = run_vela({"--help"});
    std::vector<std::string> subs;
    const std::size_t at = h.out.find("\nSubcommands:\n");
    if (at == std::string::npos) return subs;
    std::size_t p = at + 14;
    while (p < h.out.size() && h.out.compare(p, 2, "  ") == 0) {
        std::size_t e = p + 2;
        while (e < h.out.size() && h.out[e] != ' ' && h.out[e] != '\n') ++e;
        subs.push_back(h.out.substr(p + 2, e - p - 2));
        p = h.out.find('\n', e);
        if (p == std::string::npos) break;
        ++p;
    }
    return subs;
}

// Every long option a --help text lists is in the page (written \-\-name).
void expect_options_in(const std::string& help, const std::string& man, const std::string& page) {
    for (std::size_t p = 0; (p = help.find("--", p)) != std::string::npos;) {
        std::size_t e = p + 2;
        while (e < help.size() && (std::isalnum(static_cast<unsigned char>(help[e])) || help[e] == '-')) ++e;
        const std::string opt = help.substr(p, e - p);
        std::string troff;
        for (const char c : opt) troff += c == '-' ? "\\-" : std::string(1, c);
        EXPECT_NE(man.find(troff), std::string::npos) << opt << " is not in " << page;
        p = e;
    }
}

// --help for the command and each subcommand, --version, and the manuals:
// vela.1 for the command, vela-<sub>.1 for each subcommand (as git has
// them), each documenting every option its --help lists.
TEST(VelaManual, HelpVersionAndManualAgree) {
    const auto v = run_vela({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("vela ") + VELA_VERSION + "\n");
    std::string man;
    ASSERT_TRUE(vtest::read_file(VELA_SOURCE_DIR "/man/vela.1", man));
    for (const char* section : {".SH SYNOPSIS", ".SH SUBCOMMANDS", ".SH OPTIONS", ".SH OUTPUT", ".SH \"EXIT STATUS\"",
                                ".SH EXAMPLES"})
        EXPECT_NE(man.find(section), std::string::npos) << section;
    const auto top = run_vela({"--help"});
    EXPECT_EQ(top.status, 0);
    expect_options_in(top.out, man, "vela.1");
    const std::vector<std::string> subs = subcommands_in_help();
    for (const char* known : {"spectrum", "rotd", "info"})
        EXPECT_NE(std::find(subs.begin(), subs.end(), known), subs.end()) << known;
    for (const std::string& sub : subs) {
        const std::string name = "vela-" + sub + ".1";
        std::string page;
        ASSERT_TRUE(vtest::read_file(VELA_SOURCE_DIR "/man/" + name, page)) << "no manual page " << name;
        for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH \"EXIT STATUS\"", ".SH EXAMPLES"})
            EXPECT_NE(page.find(section), std::string::npos) << name << " " << section;
        const auto h = run_vela({sub, "--help"});
        EXPECT_EQ(h.status, 0) << sub;
        expect_options_in(h.out, page, name);
    }
    // The EXIT STATUS table: 0 to 4, one row each.
    const std::size_t from = man.find(".SH \"EXIT STATUS\"");
    const std::string table = man.substr(from, man.find(".SH", from + 4) - from);
    for (const char* row : {"\n0\t", "\n1\t", "\n2\t", "\n3\t", "\n4\t"})
        EXPECT_NE(table.find(row), std::string::npos) << row;
    EXPECT_EQ(table.find("\n5\t"), std::string::npos);

    const std::string groff = vtest::find_on_path("groff");
    if (groff.empty()) return;
    const auto g = vtest::spawn(groff, {"-t", "-man", "-Tutf8", "-ww", "-z", VELA_SOURCE_DIR "/man/vela.1"});
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.err, "");
}

}  // namespace
