// specplot: reading both programs' output back, the script it writes, how
// it runs gnuplot (through a stand-in that records what it was given), and
// real images where gnuplot is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"
#include "spawn_helper.h"
#include "specplot_csv.h"
#include "specplot_parse.h"
#include "specplot_script.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

const std::string example = VELA_SOURCE_DIR "/examples/synthetic_100sps.txt";
const std::string real_record = VELA_SHARED_DATA "/series/rsn6_elc180_g.txt";
const std::string rotd_fixture = VELA_SOURCE_DIR "/tests/data/specplot/rotd_small.csv";

std::string run_ok(const std::string& prog, const std::vector<std::string>& args, const std::string& input) {
    std::string text;
    if (!vtest::read_file(input, text)) return "";
    const vtest::run_result r = vtest::run(prog, args, text);
    EXPECT_EQ(r.status, 0) << prog << ": " << r.err;
    return r.out;
}

std::string float_output(const std::string& damping = "5", const std::string& input = example,
                         const std::string& sps = "100", const std::string& scale = "1") {
    return run_ok(SPECFLOAT, {damping, sps, scale}, input);
}

std::string fixed_output(const std::string& input = example) { return run_ok(SPECFIXED, {"5", "100", "1", "100"}, input); }

double printed(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10lf", v);
    return std::strtod(buf, nullptr);
}

// --- reading the programs' output -------------------------------------

TEST(SpecplotParse, ReadsSpecfloatOutputAsTheOscillatorComputedIt) {
    const std::string out = float_output("5");
    specplot::spectrum s;
    std::string error;
    ASSERT_TRUE(specplot::parse_spectrum(out, s, error)) << error;
    EXPECT_EQ(s.format, specplot::source_format::floating);
    EXPECT_EQ(s.damping_percent, 5.0);
    ASSERT_EQ(s.per.size(), static_cast<std::size_t>(VELA_NPER_LONG));
    ASSERT_EQ(s.sd.size(), s.per.size());
    ASSERT_EQ(s.sv.size(), s.per.size());
    ASSERT_EQ(s.sa.size(), s.per.size());
    const std::vector<double> aa = vtest::read_samples(example);
    for (int i = 0; i < VELA_NPER_LONG; ++i) {
        EXPECT_EQ(s.per[i], printed(bper[i]));
        const vela_result r = vela(0.05, 6.283185307179586 / bper[i], 0.01, aa.data(), static_cast<int32_t>(aa.size()));
        EXPECT_EQ(s.sd[i], printed(r.dd)) << i;
        EXPECT_EQ(s.psv[i], printed(r.pv)) << i;
        EXPECT_EQ(s.sv[i], printed(r.vv)) << i;
        EXPECT_EQ(s.sa[i], printed(r.zz)) << i;
    }
}

TEST(SpecplotParse, ReadsSpecfixedOutputIncludingUnusablePeriods) {
    const std::string out = fixed_output();
    specplot::spectrum s;
    std::string error;
    ASSERT_TRUE(specplot::parse_spectrum(out, s, error)) << error;
    EXPECT_EQ(s.format, specplot::source_format::fixed);
    ASSERT_EQ(s.per.size(), static_cast<std::size_t>(VELA_NPER_LONG));
    EXPECT_TRUE(s.sa.empty());
    EXPECT_TRUE(s.sv.empty());
    // The first line, as printed, comes back.
    double T = 0, sd = 0, psv = 0;
    int at = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf s, Sd= %lf cm, psv= %lf cm/s @ %d", &T, &sd, &psv, &at), 4);
    EXPECT_EQ(s.per[0], T);
    EXPECT_EQ(s.sd[0], sd);
    EXPECT_EQ(s.psv[0], psv);

    const std::string with_nan = "0.100000 s, Sd= 0.5000000000 cm, psv= 31.4100000000 cm/s @ 12\r\n"
                                 "\n"
                                 "15.000000 s, Sd= nan cm, psv= -nan cm/s @ -1\n";
    ASSERT_TRUE(specplot::parse_spectrum(with_nan, s, error)) << error;
    ASSERT_EQ(s.per.size(), 2u);
    EXPECT_EQ(s.psv[0], 31.41);
    EXPECT_TRUE(std::isnan(s.sd[1]) && std::isnan(s.psv[1]));
}

TEST(SpecplotParse, NamesTheLineOfWhatItCannotRead) {
    struct bad_case {
        const char* text;
        const char* error;
    };
    const bad_case cases[] = {
        {"", "no spectra"},
        {"\n  \n", "no spectra"},
        {"0.1 s, Sd= 1 cm, psv= 2 cm/s @ 3\nInput accelerogram overflows\n", "line 2: not a specfixed"},
        {"0.1 s, Sd= 1 cm, psv= 2 cm/s @ 3 extra\n", "line 1: expected 'name = ['"},
        {"5.0% damping; 100.0 sps; x\n\nper = [0.1\n0.2];\n\nPSV = [1\nx];\n", "line 7: not a number in vector PSV"},
        {"per = [0.1\n0.2\n", "line 2: vector per has no closing"},
        {"per = [0.1 0.2];\nPSV = [1];\n", "not all as long"},
        {"per = [0.1];\nper = [0.2];\nPSV = [1];\n", "line 2: vector per given twice"},
        {"per = [0.1];\n", "no 'per' and 'PSV'"},
        {"per = 0.1;\n", "line 1: expected '['"},
        {"per = [0.1]; x\nPSV = [1];\n", "line 1: unexpected text after ']'"},
        {"hello\n", "line 1: expected 'name = ['"},
    };
    for (const auto& c : cases) {
        specplot::spectrum s;
        std::string error;
        EXPECT_FALSE(specplot::parse_spectrum(c.text, s, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << "text: " << c.text << "\nerror: " << error;
    }
    // Vectors on one line, and without the first line, are still read.
    specplot::spectrum s;
    std::string error;
    ASSERT_TRUE(specplot::parse_spectrum("per = [0.1 0.2];\nPSV = [3 4];\n", s, error)) << error;
    EXPECT_EQ(s.damping_percent, -1.0);
    EXPECT_EQ(s.psv, (std::vector<double>{3, 4}));
}

TEST(SpecplotParse, PointsAreSortedOnePerPeriodAndDrawable) {
    const std::vector<double> per{0.2, 0.02, 0.02, 0.05, 0.1, 0.2, 0.04, NAN, 3.0, 4.0, 5.0};
    const std::vector<double> y{7.0, 1.0, 1.5, 0.0, 2.0, 8.0, 3.0, 5.0, NAN, -1.0, INFINITY};
    const auto p = specplot::plot_points(per, y);
    const std::vector<std::pair<double, double>> want{{0.02, 1.0}, {0.04, 3.0}, {0.1, 2.0}, {0.2, 7.0}};
    EXPECT_EQ(p, want);
}

// --- the script ------------------------------------------------------------

// The 1-2-5 steps an axis may end on, by brute force over the decades.
double nice_at_or_below(double v) {
    double best = 0;
    for (int k = -12; k <= 12; ++k)
        for (const double m : {1.0, 2.0, 5.0}) {
            const double x = m * std::pow(10.0, k);
            if (x <= v * (1 + 1e-12)) best = x;
        }
    return best;
}
double nice_at_or_above(double v) {
    for (int k = -12; k <= 12; ++k)
        for (const double m : {1.0, 2.0, 5.0}) {
            const double x = m * std::pow(10.0, k);
            if (x >= v * (1 - 1e-12)) return x;
        }
    return HUGE_VAL;
}

TEST(SpecplotScript, QuotesEveryCharacterAsItself) {
    EXPECT_EQ(specplot::gnuplot_quote("plain"), "'plain'");
    EXPECT_EQ(specplot::gnuplot_quote("it's"), "'it''s'");
    EXPECT_EQ(specplot::gnuplot_quote("a`b` @c $d \\e \"f\""), "'a`b` @c $d \\e \"f\"'");
    EXPECT_EQ(specplot::gnuplot_quote("two\nlines\r\tand\x7f"), "'two lines  and '");
    EXPECT_EQ(specplot::gnuplot_quote(""), "''");
}

std::string between(const std::string& s, const std::string& a, const std::string& b) {
    const std::size_t i = s.find(a);
    if (i == std::string::npos) return "";
    const std::size_t j = s.find(b, i + a.size());
    return s.substr(i + a.size(), j - i - a.size());
}

TEST(SpecplotScript, BoxHoldsTheDataAndTheGridCoversTheBox) {
    specplot::plot_request req;
    specplot::spectrum s;
    std::string error;
    ASSERT_TRUE(specplot::parse_spectrum(float_output(), s, error)) << error;
    req.runs = {s};
    req.labels = {"run"};
    specplot::plot_job job;
    ASSERT_TRUE(specplot::make_plot(req, job, error)) << error;
    EXPECT_EQ(job.width, 1200);
    EXPECT_EQ(job.height, 600);
    EXPECT_NE(job.script.find("pngcairo size 1200,600"), std::string::npos);
    EXPECT_NE(job.script.find("set multiplot layout 1,2"), std::string::npos);
    // Ranges fitted to the data: 1, 2 or 5 times a power of ten, the
    // nearest such values around it (never a decade past it).
    double t0, t1, v0, v1;
    ASSERT_EQ(std::sscanf(between(job.script, "set xrange [", "]").c_str(), "%lf:%lf", &t0, &t1), 2);
    ASSERT_EQ(std::sscanf(between(job.script, "set ylabel 'PSV (cm/s)'\nset yrange [", "]").c_str(), "%lf:%lf", &v0, &v1), 2);
    const double tlo = *std::min_element(s.per.begin(), s.per.end());
    const double thi = *std::max_element(s.per.begin(), s.per.end());
    EXPECT_DOUBLE_EQ(t0, nice_at_or_below(tlo)) << tlo;
    EXPECT_DOUBLE_EQ(t1, nice_at_or_above(thi)) << thi;
    double vlo = HUGE_VAL, vhi = 0;
    for (std::size_t i = 0; i < s.per.size(); ++i) {
        EXPECT_TRUE(s.psv[i] >= v0 && s.psv[i] <= v1) << s.psv[i];
        if (s.psv[i] > 0) vlo = std::min(vlo, s.psv[i]), vhi = std::max(vhi, s.psv[i]);
    }
    EXPECT_DOUBLE_EQ(v0, nice_at_or_below(vlo));
    EXPECT_DOUBLE_EQ(v1, nice_at_or_above(vhi));
    // One constant-Sd line per decade from the one through the lower left
    // corner to the one through the upper right, and the same for the
    // pseudo-acceleration lines through the other two corners.
    const double two_pi = 6.283185307179586;
    const int sd_lines = static_cast<int>(std::ceil(std::log10(v1 * t1 / two_pi)) - std::floor(std::log10(v0 * t0 / two_pi))) + 1;
    const int a_lines = static_cast<int>(std::ceil(std::log10(v1 * two_pi / t0)) - std::floor(std::log10(v0 * two_pi / t1))) + 1;
    int sd_found = 0, a_found = 0;
    for (std::size_t p = 0; (p = job.script.find("2*pi*", p)) != std::string::npos; ++p) ++sd_found;
    for (std::size_t p = 0; (p = job.script.find("*x/(2*pi)", p)) != std::string::npos; ++p) ++a_found;
    EXPECT_EQ(sd_found, sd_lines);
    EXPECT_EQ(a_found, a_lines);
    // The data: one file for PSV and one for Sa, sorted, one row a period.
    ASSERT_EQ(job.data.size(), 2u);
    EXPECT_EQ(job.data[0].name, "r0.psv");
    EXPECT_EQ(job.data[1].name, "r0.sa");
    const auto pts = specplot::plot_points(s.per, s.psv);
    std::string want;
    for (const auto& [t, v] : pts) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%.17g %.17g\n", t, v);
        want += buf;
    }
    EXPECT_EQ(job.data[0].text, want);
}

TEST(SpecplotScript, SpecfixedAloneGivesOnePanelAndSvgItsTerminal) {
    specplot::plot_request req;
    specplot::spectrum s;
    std::string error;
    ASSERT_TRUE(specplot::parse_spectrum(fixed_output(), s, error)) << error;
    req.runs = {s};
    req.labels = {"x"};
    req.format = specplot::image_format::svg;
    req.title = "T";
    specplot::plot_job job;
    ASSERT_TRUE(specplot::make_plot(req, job, error)) << error;
    EXPECT_EQ(job.script.find("multiplot"), std::string::npos);
    EXPECT_NE(job.script.find("set terminal svg size 640,600"), std::string::npos);
    EXPECT_NE(job.script.find("set title 'T'"), std::string::npos);
    EXPECT_EQ(job.data.size(), 1u);

    specplot::spectrum empty;
    empty.per = {0.1};
    empty.psv = {NAN};
    req.runs = {empty};
    EXPECT_FALSE(specplot::make_plot(req, job, error));
}

// --- the vela command's tables ----------------------------------------------

std::string vela_spectrum(const std::vector<std::string>& args) {
    std::vector<std::string> a{"spectrum"};
    a.insert(a.end(), args.begin(), args.end());
    const vtest::run_result r = vtest::run(VELA_CMD, a, "");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cells;
    for (std::size_t p = 0;;) {
        const std::size_t q = line.find(',', p);
        cells.push_back(line.substr(p, q == std::string::npos ? q : q - p));
        if (q == std::string::npos) return cells;
        p = q + 1;
    }
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i]))
            << what << " [" << i << "]: " << std::hexfloat << got[i] << " != " << want[i];
}

// vela rotd's tables name the pair in four columns (record_h1 ... );
// each record by its base name.  The pair here is the example record with
// itself, so RotD50 and RotD100 are curves of their own.
TEST(SpecplotCsv, ReadsVelaRotdTables) {
    const vtest::run_result r = vtest::run(
        VELA_CMD, {"rotd", "-d", "2,5", "-p", "short", "--sps", "100", "--input-units", "cm/s2", example, example}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(specplot::is_vela_csv(r.out)) << r.out.substr(0, 200);
    specplot::psa_table t;
    std::string error;
    ASSERT_TRUE(specplot::parse_vela_csv(r.out, t, error)) << error;
    EXPECT_EQ(t.unit, "g");
    ASSERT_EQ(t.curves.size(), 4u);  // two dampings x RotD50, RotD100
    for (const specplot::psa_curve& c : t.curves) {
        EXPECT_EQ(c.id, "synthetic_100sps.txt synthetic_100sps.txt");
        EXPECT_TRUE(c.series == "RotD50" || c.series == "RotD100") << c.series;
        EXPECT_EQ(c.per.size(), static_cast<std::size_t>(VELA_NPER_SHORT));
    }
}

TEST(SpecplotCsv, ReadsVelaSpectrumTablesInEveryUnit) {
    struct unit_case {
        const char* option;
        const char* unit;
        double cm_s2;
        const char* column;
    };
    const unit_case cases[] = {
        {"g", "g", 980.665, "psa_g"}, {"cm/s2", "cm_s2", 1.0, "psa_cm_s2"}, {"m/s2", "m_s2", 100.0, "psa_m_s2"}};
    for (const auto& c : cases) {
        // -g adds columns after the PSA ones; they are not drawn.
        const std::string out = vela_spectrum({"-d", "2,5,10", "-p", "long", "-u", c.option, "-g", "--sps", "100",
                                               "--input-units", "cm/s2", example});
        ASSERT_TRUE(specplot::is_vela_csv(out));
        specplot::psa_table t;
        std::string error;
        ASSERT_TRUE(specplot::parse_vela_csv(out, t, error)) << error;
        EXPECT_EQ(t.unit, c.unit);
        EXPECT_EQ(t.cm_s2, c.cm_s2);
        EXPECT_EQ(t.ids, 1u);
        ASSERT_EQ(t.curves.size(), 3u);
        // The numbers as the table printed them, read by a plain split.
        const std::vector<std::string> header = split(out.substr(0, out.find('\n')));
        std::size_t psa_col = 0;
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == c.column) psa_col = i;
        ASSERT_NE(psa_col, 0u) << out.substr(0, 200);
        std::vector<std::vector<double>> per(3), psa(3);
        const double dampings[] = {2, 5, 10};
        for (std::size_t p = out.find('\n') + 1, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) {
            const std::vector<std::string> cells = split(out.substr(p, q - p));
            const double d = std::strtod(cells[2].c_str(), nullptr);
            const std::size_t k = d == 2 ? 0 : d == 5 ? 1 : 2;
            per[k].push_back(std::strtod(cells[3].c_str(), nullptr));
            psa[k].push_back(std::strtod(cells[psa_col].c_str(), nullptr));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const specplot::psa_curve& curve = t.curves[k];
            EXPECT_EQ(curve.id, "synthetic_100sps.txt") << "the record by its base name";
            EXPECT_EQ(curve.series, "");
            EXPECT_EQ(curve.damping_percent, dampings[k]);
            EXPECT_EQ(curve.per.size(), static_cast<std::size_t>(VELA_NPER_LONG));
            expect_same_bits(curve.per, per[k], std::string(c.option) + " per");
            expect_same_bits(curve.psa, psa[k], std::string(c.option) + " psa");
        }
    }
}

TEST(SpecplotCsv, ReadsRotdPercentilesQuotedNamesAndScatteredRows) {
    std::string text;
    ASSERT_TRUE(vtest::read_file(rotd_fixture, text));
    specplot::psa_table t;
    std::string error;
    ASSERT_TRUE(specplot::is_vela_csv(text));
    ASSERT_TRUE(specplot::parse_vela_csv(text, t, error)) << error;
    EXPECT_EQ(t.unit, "g");
    EXPECT_EQ(t.ids, 2u);
    struct want_curve {
        const char* id;
        const char* series;
        double damping;
        std::vector<double> per, psa;
    };
    // Grouped by record and damping in the order first seen (5.0 is 5),
    // each group a curve per percentile column, in the header's order.
    const std::string b = "b, \"north\".at2 000+090";
    const want_curve want[] = {
        {"site_a.at2 090+360", "RotD0", 5, {0.1, 1}, {0.25, 0.125}},
        {"site_a.at2 090+360", "RotD50", 5, {0.1, 1}, {0.5, 0.25}},
        {"site_a.at2 090+360", "RotD100", 5, {0.1, 1}, {0.75, 0.375}},
        {"site_a.at2 090+360", "RotD0", 2, {0.1, 1}, {0.5, 0.25}},
        {"site_a.at2 090+360", "RotD50", 2, {0.1, 1}, {1, 0.5}},
        {"site_a.at2 090+360", "RotD100", 2, {0.1, 1}, {1.5, 0.75}},
        {b.c_str(), "RotD0", 5, {0.1, 1}, {NAN, 0.03125}},
        {b.c_str(), "RotD50", 5, {0.1, 1}, {0.0625, 0.046875}},
        {b.c_str(), "RotD100", 5, {0.1, 1}, {0.125, 0.0625}},
    };
    ASSERT_EQ(t.curves.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const specplot::psa_curve& c = t.curves[i];
        EXPECT_EQ(c.id, want[i].id) << i;
        EXPECT_EQ(c.series, want[i].series) << i;
        EXPECT_EQ(c.damping_percent, want[i].damping) << i;
        EXPECT_EQ(c.per, want[i].per) << i;
        ASSERT_EQ(c.psa.size(), want[i].psa.size());
        for (std::size_t k = 0; k < c.psa.size(); ++k)
            EXPECT_TRUE(c.psa[k] == want[i].psa[k] || (std::isnan(c.psa[k]) && std::isnan(want[i].psa[k]))) << i;
    }
    // The other PSA columns a table may carry, and a multi-line quoted cell.
    ASSERT_TRUE(specplot::parse_vela_csv("record,damping_pct,period_s,gmrotd50_psa_cm_s2,gmroti50_psa_cm_s2,psa_cm_s2\n"
                                         "\"a\nb\",5,1,1,2,3\n",
                                         t, error))
        << error;
    ASSERT_EQ(t.curves.size(), 3u);
    EXPECT_EQ(t.curves[0].series, "GMRotD50");
    EXPECT_EQ(t.curves[1].series, "GMRotI50");
    EXPECT_EQ(t.curves[2].series, "");
    EXPECT_EQ(t.curves[0].id, "a\nb");
}

TEST(SpecplotCsv, NamesTheLineOfWhatItCannotRead) {
    struct bad_case {
        const char* text;
        const char* error;
    };
    const std::string h = "record,component,damping_pct,period_s,psa_g\n";
    const std::string cases_text[] = {
        "",
        "record,component\n",
        "record,component,damping_pct,psa_g\n",
        "record,component,period_s,psa_g\n",
        "record,component,damping_pct,period_s,sa_g\n",
        "record,component,damping_pct,period_s,psa_furlongs\n",
        "record,component,damping_pct,period_s,psa_g,rotd50_psa_cm_s2\n",
        "record,component,damping_pct,period_s,psa_g,psa_g\n",
        "record,component,damping_pct,pga_g,psa_g_T0.010,psa_g_T0.020\n",
        "recordx,component,damping_pct,period_s,psa_g\n",
        h,
        h + "a,1,5,0.1\n",
        h + "a,1,5,0.1,0.2,9\n",
        h + "a,1,5,0.1,0.2\nb,1,5,0.2,x\n",
        h + "a,1,5,0.1, 0.2\n",
        h + "a,1,five,0.1,0.2\n",
        h + "a,1,5,,0.2\n",
        h + "a,1,inf,0.1,0.2\n",
        h + "a,1,5,0.1,0x1p-3\n",
        h + "\"a,1,5,0.1,0.2\n",
        h + "\"a\"b,1,5,0.1,0.2\n",
        h + "a\"b,1,5,0.1,0.2\n",
        h + "\n\n\"x\ny\",1,5,0.1,\x1b[2J\n",
    };
    const char* errors[] = {
        "no table",
        "line 1: no period_s column",
        "line 1: no period_s column",
        "line 1: no damping_pct column",
        "line 1: no PSA column",
        "line 1: column 'psa_furlongs': unknown unit 'furlongs'",
        "line 1: PSA columns in two units, g and cm_s2",
        "line 1: column 'psa_g' given twice",
        "line 1: no period_s column: the wide layout",
        "line 1: the header does not begin with 'record'",
        "line 1: a header and no rows",
        "line 2: 4 cells where the header has 5",
        "line 2: 6 cells where the header has 5",
        "line 3: column psa_g: not a number: 'x'",
        "line 2: column psa_g: not a number: ' 0.2'",
        "line 2: column damping_pct: not a number: 'five'",
        "line 2: column period_s: not a number: ''",
        "line 2: column damping_pct: not a finite number",
        "line 2: column psa_g: not a number: '0x1p-3'",
        "line 2: a quoted cell is not closed",
        "line 2: text after the closing quote of cell 1",
        "line 2: a quote inside unquoted cell 1",
        "line 4: column psa_g: not a number: '?[2J'",
    };
    static_assert(std::size(cases_text) == std::size(errors));
    for (std::size_t i = 0; i < std::size(errors); ++i) {
        specplot::psa_table t;
        std::string error;
        EXPECT_FALSE(specplot::parse_vela_csv(cases_text[i], t, error)) << cases_text[i];
        EXPECT_NE(error.find(errors[i]), std::string::npos) << "text: " << cases_text[i] << "\nerror: " << error;
    }
    // Only a header beginning "record," makes a table; the rest stays
    // specfloat's and specfixed's.
    EXPECT_TRUE(specplot::is_vela_csv("\n  record,x\n"));
    EXPECT_FALSE(specplot::is_vela_csv("record\n"));
    EXPECT_FALSE(specplot::is_vela_csv("per = [0.1];\n"));
    EXPECT_FALSE(specplot::is_vela_csv("[\n{\"record\": \"a\"}\n]\n"));
}

TEST(SpecplotScript, PsaCurvesTakeTheFirstUnitAColourPerRecordAndADashPerDamping) {
    specplot::psa_table g, cm;
    std::string error;
    ASSERT_TRUE(specplot::parse_vela_csv("record,component,damping_pct,period_s,psa_g\n"
                                         "r,1,5,0.1,0.5\nr,1,5,1,0.25\nr,1,2,0.1,1\nr,1,2,1,0.5\n"
                                         "r,2,5,0.1,0.125\nr,2,5,1,0\n",
                                         g, error))
        << error;
    ASSERT_TRUE(specplot::parse_vela_csv("record,component,damping_pct,period_s,psa_cm_s2\n"
                                         "s,1,5,0.2,1961.33\ns,1,5,2,98.0665\n",
                                         cm, error))
        << error;
    specplot::psa_request req;
    req.tables = {g, cm};
    req.labels = {"El 'C'", ""};
    req.title = "t'`x`";
    specplot::plot_job job;
    ASSERT_TRUE(specplot::make_psa_plot(req, job, error)) << error;
    EXPECT_EQ(job.width, 900);
    EXPECT_EQ(job.height, 640);
    EXPECT_NE(job.script.find("set ylabel 'PSA (g)'\n"), std::string::npos);
    EXPECT_NE(job.script.find("set title 't''`x`'\n"), std::string::npos);
    // Dampings sorted to dashes (2 % solid, 5 % dashed); a colour per
    // record and component; a label given to a table of two ids keeps them.
    // Components 1, 2 and 1 do not tell the records apart: the records'
    // names join them.  Colours from a set that shows on white.
    for (const char* want : {"'c0.psa' using 1:2 with lines lc rgb '#0072b2' dt 2 lw 2 title 'El ''C'' r 1, 5 %'",
                             "'c1.psa' using 1:2 with lines lc rgb '#0072b2' dt 1 lw 2 title 'El ''C'' r 1, 2 %'",
                             "'c2.psa' using 1:2 with points pt 7 ps 0.8 lc rgb '#d55e00' dt 2 lw 2 title 'El ''C'' r 2, 5 %'",
                             "'c3.psa' using 1:2 with lines lc rgb '#009e73' dt 2 lw 2 title 's 1, 5 %'"})
        EXPECT_NE(job.script.find(want), std::string::npos) << want << "\n" << job.script;
    ASSERT_EQ(job.data.size(), 4u);
    // A PSA of 0 has no point; cm/s^2 drawn in g.
    EXPECT_EQ(job.data[2].text, "0.10000000000000001 0.125\n");
    EXPECT_EQ(job.data[3].text, "0.20000000000000001 2\n2 0.10000000000000001\n");
    double a0 = 0, a1 = 0;
    ASSERT_EQ(std::sscanf(between(job.script, "set yrange [", "]").c_str(), "%lf:%lf", &a0, &a1), 2);
    EXPECT_DOUBLE_EQ(a0, 0.1);  // data 0.125 to 2 (g)
    EXPECT_DOUBLE_EQ(a1, 2.0);
    EXPECT_EQ(job.script.find("#ffff"), std::string::npos) << "no yellow";
    EXPECT_NE(job.script.find("set mxtics default\nset mytics default\n"), std::string::npos) << "minor grid lines";
    EXPECT_NE(job.script.find("set grid xtics ytics mxtics mytics"), std::string::npos);

    // One id: the label alone; RotD columns named after it.
    std::string text;
    ASSERT_TRUE(vtest::read_file(rotd_fixture, text));
    specplot::psa_table rotd;
    ASSERT_TRUE(specplot::parse_vela_csv(text, rotd, error)) << error;
    rotd.curves.resize(3);
    rotd.ids = 1;
    req.tables = {rotd};
    req.labels = {"A"};
    req.format = specplot::image_format::svg;
    ASSERT_TRUE(specplot::make_psa_plot(req, job, error)) << error;
    EXPECT_NE(job.script.find("set terminal svg size 900,640"), std::string::npos);
    // One damping: no damping in the names; each percentile a colour.
    EXPECT_NE(job.script.find("lc rgb '#d55e00' dt 1 lw 2 title 'A RotD50'"), std::string::npos) << job.script;
    // A curve with a single drawable period is a dot.
    rotd.curves[0].psa[1] = NAN;
    req.tables = {rotd};
    ASSERT_TRUE(specplot::make_psa_plot(req, job, error)) << error;
    EXPECT_NE(job.script.find("'c0.psa' using 1:2 with points pt 7 ps 0.8 lc rgb '#0072b2'"), std::string::npos) << job.script;

    for (auto& c : rotd.curves) c.psa.assign(c.psa.size(), NAN);
    req.tables = {rotd};
    EXPECT_FALSE(specplot::make_psa_plot(req, job, error));
    EXPECT_NE(error.find("no period has a positive, finite PSA"), std::string::npos);
}

// --- the program, with a stand-in gnuplot -----------------------------------

struct fake_run {
    vtest::spawn_result result;
    std::string script;
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::string> files;
};

std::string slurp(const std::string& p) {
    std::string s;
    vtest::read_file(p, s);
    return s;
}

fake_run run_with_fake(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                       const std::string& status = "0") {
    vtest::scratch_dir log("fakelog"), tmp("plottmp");
    fake_run f;
    f.result = vtest::spawn(SPECPLOT, args,
                            {stdin_path, "",
                             {{"SPECPLOT_GNUPLOT", FAKE_GNUPLOT},
                              {"FAKE_GNUPLOT_LOG", log.path()},
                              {"FAKE_GNUPLOT_STATUS", status},
                              {"TMPDIR", tmp.path()}}});
    f.script = slurp(log / "files/plot.gp");
    std::string argv = slurp(log / "argv");
    for (std::size_t p = 0, q; (q = argv.find('\n', p)) != std::string::npos; p = q + 1) f.argv.push_back(argv.substr(p, q - p));
    f.cwd = slurp(log / "cwd");
    if (!f.cwd.empty()) f.cwd.pop_back();
    f.files = vtest::list_dir(log / "files");
    // Whatever happened, specplot left nothing behind.
    EXPECT_TRUE(vtest::list_dir(tmp.path()).empty());
    if (!f.cwd.empty()) {
        EXPECT_EQ(f.cwd.rfind(tmp.path() + "/specplot.", 0), 0u) << f.cwd;
    }
    return f;
}

TEST(SpecplotProgram, NamesFromTheUserReachGnuplotOnlyAsQuotedStrings) {
    vtest::scratch_dir d("names");
    // Input and output names that a shell or a gnuplot script would take
    // as code.
    const std::string odd = d / "a'b`touch x` $(id) @m;\"q\".m";
    ASSERT_TRUE(vtest::write_file(odd, float_output()));
    const std::string fixed = d / "-fixed 'out'.txt";
    ASSERT_TRUE(vtest::write_file(fixed, fixed_output()));
    const std::string out = d / "plot 'x' `y`.png";
    const std::string label = "5 % it's `date` @x $(y)\nz";
    const fake_run f = run_with_fake({"-o", out, "--title", "T'`t`", "-l", label, "--", odd, fixed});
    ASSERT_EQ(f.result.status, 0) << f.result.err;
    EXPECT_NE(f.result.err.find("fake gnuplot ran"), std::string::npos);
    EXPECT_EQ(f.argv, (std::vector<std::string>{FAKE_GNUPLOT, "plot.gp"}));
    EXPECT_EQ(f.files, (std::vector<std::string>{"gnuplot.err", "image.out", "plot.gp", "r0.psv", "r0.sa", "r1.psv"}));
    // The labels are quoted strings; the second is the file's own name,
    // without its folders.
    EXPECT_NE(f.script.find("title '5 % it''s `date` @x $(y) z'"), std::string::npos) << f.script;
    EXPECT_NE(f.script.find("title '-fixed ''out''.txt, integer'"), std::string::npos) << f.script;
    EXPECT_NE(f.script.find("title 'T''`t`'"), std::string::npos);
    // No other name of the user's appears, nor the folder of the files.
    EXPECT_EQ(f.script.find(d.path()), std::string::npos);
    EXPECT_EQ(f.script.find("a'b"), std::string::npos);
    EXPECT_EQ(f.script.find("plot 'x'"), std::string::npos);
    EXPECT_NE(f.script.find("\nset output\n"), std::string::npos);
    // The image is what gnuplot wrote.
    EXPECT_EQ(slurp(out), "\x89PNG\r\n\x1a\nfake");
    EXPECT_EQ(vtest::list_dir(d.path()).size(), 3u);
}

TEST(SpecplotProgram, ReadsStandardInputAndNamesItsRuns) {
    vtest::scratch_dir d("stdin");
    const std::string in = d / "in.m";
    ASSERT_TRUE(vtest::write_file(in, float_output("2")));
    const fake_run f = run_with_fake({"-o", d / "p.SVG"}, in);
    ASSERT_EQ(f.result.status, 0) << f.result.err;
    EXPECT_NE(f.script.find("set terminal svg"), std::string::npos);
    EXPECT_NE(f.script.find("title 'stdin, 2% damping'"), std::string::npos);
    EXPECT_EQ(slurp(d / "p.SVG").rfind("<svg", 0), 0u);
}

TEST(SpecplotProgram, DrawsVelaTablesWithTheirRecordsNamesQuoted) {
    vtest::scratch_dir d("csv");
    const std::string odd = d / "x'`id`.csv";
    ASSERT_TRUE(vtest::write_file(odd, "record,component,damping_pct,period_s,psa_g\n"
                                       "\"it's `id`, $(x)\",\"h'1 `id`\",5,0.1,0.2\n"));
    const fake_run f = run_with_fake({"-o", d / "p.png", "-l", "", odd, rotd_fixture});
    ASSERT_EQ(f.result.status, 0) << f.result.err;
    EXPECT_EQ(f.files, (std::vector<std::string>{"c0.psa", "c1.psa", "c2.psa", "c3.psa", "c4.psa", "c5.psa",
                                                 "c6.psa", "c7.psa", "c8.psa", "c9.psa", "gnuplot.err", "image.out",
                                                 "plot.gp"}));
    // Named by their components, which tell the two records apart.
    EXPECT_NE(f.script.find("title 'h''1 `id`, 5 %'"), std::string::npos) << f.script;
    EXPECT_NE(f.script.find("title '090+360 RotD100, 2 %'"), std::string::npos) << f.script;
    EXPECT_EQ(f.script.find("it''s"), std::string::npos) << "the record's name is not needed";
    EXPECT_EQ(f.script.find(d.path()), std::string::npos);
    EXPECT_EQ(f.script.find("x'"), std::string::npos);
}

TEST(SpecplotProgram, LeavesTheOutputAloneWhenGnuplotFails) {
    vtest::scratch_dir d("fail");
    const std::string in = d / "in.m";
    ASSERT_TRUE(vtest::write_file(in, float_output()));
    ASSERT_TRUE(vtest::write_file(d / "p.png", "old"));
    const fake_run f = run_with_fake({"-o", d / "p.png", in}, "/dev/null", "1");
    EXPECT_EQ(f.result.status, 3);
    EXPECT_NE(f.result.err.find("gnuplot failed with status 1"), std::string::npos) << f.result.err;
    EXPECT_EQ(slurp(d / "p.png"), "old");
}

// --help: the usage line, every option and the statuses, on standard
// output, status 0, whatever else the command line holds.
TEST(SpecplotProgram, HelpListsEveryOption) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"-o", "x.png", "--help", "in.m"}}) {
        const vtest::spawn_result r = vtest::spawn(SPECPLOT, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: specplot -o out.png|out.svg", 0), 0u) << r.out;
        for (const char* opt : {"-o FILE", "--title", "--size", "-l LABEL", "--help", "Exit status"})
            EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
    // After "--" it is a file name.
    const vtest::spawn_result r = vtest::spawn(SPECPLOT, {"-o", "x.png", "--", "--help"});
    EXPECT_EQ(r.status, 2) << r.err;
}

TEST(SpecplotProgram, ExitStatuses) {
    vtest::scratch_dir d("status");
    const std::string good = d / "good.m", bad = d / "bad.m";
    ASSERT_TRUE(vtest::write_file(good, float_output()));
    ASSERT_TRUE(vtest::write_file(bad, "per = [0.1\n"));
    const std::string csv = d / "t.csv", bad_csv = d / "bad.csv";
    ASSERT_TRUE(vtest::write_file(csv, "record,component,damping_pct,period_s,psa_g\na,1,5,0.1,0.2\n"));
    ASSERT_TRUE(vtest::write_file(bad_csv, "record,component,damping_pct,period_s,psa_g\na,1,5,0.1,\"0.2\n"));
    const std::string json = d / "t.json";
    ASSERT_TRUE(vtest::write_file(json, "\n[\n{\"record\":\"a\",\"damping_pct\":5,\"period_s\":0.1,\"psa_g\":0.2}\n]\n"));
    const std::vector<std::pair<std::string, std::string>> fake{{"SPECPLOT_GNUPLOT", FAKE_GNUPLOT},
                                                                {"FAKE_GNUPLOT_LOG", d.path()}};
    struct status_case {
        std::vector<std::string> args;
        int status;
        const char* message;
        std::string gnuplot = FAKE_GNUPLOT;
    };
    const std::vector<status_case> cases{
        {{}, 1, "usage: specplot"},
        {{good}, 1, "usage: specplot"},
        {{"-o", d / "p.jpg", good}, 1, "must end in .png or .svg"},
        {{"-o", d / "p.png", "-l", "a", "-l", "b", good}, 1, "more labels"},
        {{"-o", d / "p.png", "-", "-"}, 1, "only once"},
        {{"-o", d / "p.png", "--size", "10x10", good}, 1, "--size takes"},
        {{"-o", d / "p.png", "--bogus", good}, 1, "unknown option --bogus"},
        {{"-o", d / "p.png", "-l"}, 1, "needs a value"},
        {{"-o", d / "p.png", d / "missing.m"}, 2, "cannot read"},
        {{"-o", d / "p.png", bad}, 2, "line 1: vector per has no closing"},
        {{"-o", d / "p.png", good}, 3, "cannot run gnuplot: No such file", d / "no-such-gnuplot"},
        {{"-o", d / "no/such/dir/p.png", good}, 4, "cannot write"},
        {{"-o", d / "p.png", bad_csv}, 2, "bad.csv': line 2: a quoted cell is not closed"},
        {{"-o", d / "p.png", csv, good}, 2, "good.m': specfloat or specfixed output, after a vela CSV table"},
        {{"-o", d / "p.png", good, csv}, 2, "t.csv': a vela CSV table, after specfloat or specfixed output"},
        {{"-o", d / "p.png", json}, 2, "t.json': a JSON table; specplot draws vela's CSV tables"},
        {{"-o", d / "p.png", good, json}, 2, "t.json': a JSON table"},
        {{"-o", d / "p.png", good}, 0, ""},
        {{"-o", d / "p.png", csv, csv}, 0, ""},
    };
    for (const auto& c : cases) {
        auto env = fake;
        env[0].second = c.gnuplot;
        const vtest::spawn_result r = vtest::spawn(SPECPLOT, c.args, {"/dev/null", "", env});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// --- real images --------------------------------------------------------

bool have_gnuplot() { return !vtest::find_on_path("gnuplot").empty(); }

uint32_t be32(const std::string& s, std::size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// A PNG file: the signature, then the IHDR chunk first with the size.
void expect_png(const std::string& png, uint32_t w, uint32_t h) {
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(png, 8), 13u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), w);
    EXPECT_EQ(be32(png, 20), h);
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

TEST(SpecplotImage, RendersTheExampleAsPng) {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    vtest::scratch_dir d("png");
    ASSERT_TRUE(vtest::write_file(d / "d2.m", float_output("2")));
    ASSERT_TRUE(vtest::write_file(d / "d5.m", float_output("5")));
    ASSERT_TRUE(vtest::write_file(d / "fixed.txt", fixed_output()));
    const vtest::spawn_result r = vtest::spawn(
        SPECPLOT, {"-o", d / "p.png", "--size", "900x450", "--title", "synthetic", d / "d2.m", d / "d5.m", d / "fixed.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_png(slurp(d / "p.png"), 900, 450);

    const vtest::spawn_result one = vtest::spawn(SPECPLOT, {"-o", d / "q.png", d / "fixed.txt"});
    ASSERT_EQ(one.status, 0) << one.err;
    expect_png(slurp(d / "q.png"), 640, 600);
}

TEST(SpecplotImage, RendersSvgWithTheLabelsAsText) {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    vtest::scratch_dir d("svg");
    ASSERT_TRUE(vtest::write_file(d / "d5.m", float_output("5")));
    const std::string sentinel = d / "made-by-a-label";
    const vtest::spawn_result r =
        vtest::spawn(SPECPLOT, {"-o", d / "p.svg", "-l", "a<b & 'c' `touch " + sentinel + "` @x", d / "d5.m"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = slurp(d / "p.svg");
    const std::size_t root = svg.find("<svg");
    ASSERT_NE(root, std::string::npos);
    EXPECT_EQ(svg.find('<'), svg.find("<?xml") == 0 ? 0u : root);
    EXPECT_NE(svg.find("width=\"1200\"", root), std::string::npos);
    EXPECT_NE(svg.find("height=\"600\"", root), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("a&lt;b &amp; 'c' `touch " + sentinel + "` @x"), std::string::npos);
    // The grid lines' names, as text.
    EXPECT_NE(svg.find("<text>Sd 0.1 cm</text>"), std::string::npos);
    EXPECT_NE(svg.find("<text>A 100 cm/s^2</text>"), std::string::npos);
    std::string none;
    EXPECT_FALSE(vtest::read_file(sentinel, none)) << "a label ran a command";
}

TEST(SpecplotImage, RendersARealRecord) {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    std::string probe;
    if (!vtest::read_file(real_record, probe)) GTEST_SKIP() << real_record << " is not present";
    vtest::scratch_dir d("real");
    ASSERT_TRUE(vtest::write_file(d / "f.m", float_output("5", real_record, "100", "980.665")));
    ASSERT_TRUE(vtest::write_file(d / "x.txt", run_ok(SPECFIXED, {"5", "100", "980.665", "118"}, real_record)));
    const vtest::spawn_result r = vtest::spawn(SPECPLOT, {"-o", d / "p.png", d / "f.m", d / "x.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_png(slurp(d / "p.png"), 1200, 600);
}

TEST(SpecplotImage, RendersVelaSpectraAndRotd) {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    vtest::scratch_dir d("vela");
    ASSERT_TRUE(vtest::write_file(d / "s.csv", vela_spectrum({"-d", "2,5,10", "--sps", "100", "--input-units", "cm/s2",
                                                              example})));
    const vtest::spawn_result r = vtest::spawn(SPECPLOT, {"-o", d / "p.png", d / "s.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_png(slurp(d / "p.png"), 900, 640);
    const vtest::spawn_result rotd =
        vtest::spawn(SPECPLOT, {"-o", d / "r.png", "--size", "700x500", d / "s.csv", rotd_fixture});
    ASSERT_EQ(rotd.status, 0) << rotd.err;
    expect_png(slurp(d / "r.png"), 700, 500);

    // A real record's two horizontal components, from its agency files.
    const std::string a = VELA_SHARED_DATA "/original/RSN8883_14383980_13849090.AT2";
    const std::string b = VELA_SHARED_DATA "/original/RSN8883_14383980_13849360.AT2";
    std::string probe;
    if (!vtest::read_file(a, probe) || !vtest::read_file(b, probe)) GTEST_SKIP() << a << " is not present";
    ASSERT_TRUE(vtest::write_file(d / "a.csv", vela_spectrum({"-d", "2,5", "-u", "cm/s2", a})));
    ASSERT_TRUE(vtest::write_file(d / "b.csv", vela_spectrum({"-d", "2,5", b})));
    const vtest::spawn_result real = vtest::spawn(SPECPLOT, {"-o", d / "q.svg", d / "a.csv", d / "b.csv"});
    ASSERT_EQ(real.status, 0) << real.err;
    const std::string svg = slurp(d / "q.svg");
    EXPECT_NE(svg.find("360, 5 %"), std::string::npos);
    EXPECT_EQ(svg.find("RSN8883_14383980_13849360.AT2 360"), std::string::npos) << "the component alone names it";
    EXPECT_NE(svg.find("PSA (cm/s^2)"), std::string::npos);
}

}  // namespace
