// specplot: reading both programs' output back, the script it writes, how
// it runs gnuplot (through a stand-in that records what it was given), and
// real images where gnuplot is installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"
#include "spawn_helper.h"
#include "specplot_parse.h"
#include "specplot_script.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

const std::string example = VELA_SOURCE_DIR "/examples/synthetic_100sps.txt";
const std::string real_record = VELA_SHARED_DATA "/series/rsn6_elc180_g.txt";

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
    // Ranges: whole decades around the data.
    double t0, t1, v0, v1;
    ASSERT_EQ(std::sscanf(between(job.script, "set xrange [", "]").c_str(), "%lf:%lf", &t0, &t1), 2);
    ASSERT_EQ(std::sscanf(between(job.script, "set ylabel 'PSV (cm/s)'\nset yrange [", "]").c_str(), "%lf:%lf", &v0, &v1), 2);
    EXPECT_DOUBLE_EQ(t0, 0.01);
    EXPECT_DOUBLE_EQ(t1, 100.0);
    for (std::size_t i = 0; i < s.per.size(); ++i) {
        EXPECT_TRUE(s.psv[i] >= v0 && s.psv[i] <= v1) << s.psv[i];
        EXPECT_NEAR(std::log10(v0), std::round(std::log10(v0)), 1e-12);
    }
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
    const std::string fixed = d / "-fixed out.txt";
    ASSERT_TRUE(vtest::write_file(fixed, fixed_output()));
    const std::string out = d / "plot 'x' `y`.png";
    const std::string label = "5 % it's `date` @x $(y)\nz";
    const fake_run f = run_with_fake({"-o", out, "--title", "T'`t`", "-l", label, "--", odd, fixed});
    ASSERT_EQ(f.result.status, 0) << f.result.err;
    EXPECT_NE(f.result.err.find("fake gnuplot ran"), std::string::npos);
    EXPECT_EQ(f.argv, (std::vector<std::string>{FAKE_GNUPLOT, "plot.gp"}));
    EXPECT_EQ(f.files, (std::vector<std::string>{"gnuplot.err", "image.out", "plot.gp", "r0.psv", "r0.sa", "r1.psv"}));
    // The labels are quoted strings; the second is the file name as given.
    EXPECT_NE(f.script.find("title '5 % it''s `date` @x $(y) z'"), std::string::npos) << f.script;
    EXPECT_NE(f.script.find("title '" + fixed + ", integer'"), std::string::npos) << f.script;
    EXPECT_NE(f.script.find("title 'T''`t`'"), std::string::npos);
    // No other name of the user's appears: the directory of the files
    // only inside that label.
    const std::size_t first = f.script.find(d.path());
    EXPECT_EQ(first, f.script.find("title '" + fixed) + 7);
    EXPECT_EQ(f.script.find(d.path(), first + 1), std::string::npos);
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

TEST(SpecplotProgram, ExitStatuses) {
    vtest::scratch_dir d("status");
    const std::string good = d / "good.m", bad = d / "bad.m";
    ASSERT_TRUE(vtest::write_file(good, float_output()));
    ASSERT_TRUE(vtest::write_file(bad, "per = [0.1\n"));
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
        {{"-o", d / "p.png", good}, 0, ""},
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

}  // namespace
