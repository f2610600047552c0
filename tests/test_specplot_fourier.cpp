// specplot on vela fourier's tables: the table read back to the bit, one
// curve per record (or pair) and quantity, the EAS heavier; the script and
// data files gnuplot gets (through the stand-in gnuplot); tables it refuses.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"
#include "spawn_helper.h"
#include "specplot_csv.h"
#include "specplot_script.h"

namespace {

const std::string example = VELA_SOURCE_DIR "/examples/synthetic_100sps.txt";

vtest::run_result vela_fourier(const std::vector<std::string>& args) {
    std::vector<std::string> a{"fourier", "--sps", "100", "--input-units", "cm/s2"};
    a.insert(a.end(), args.begin(), args.end());
    return vtest::run(VELA_CMD, a, "");
}

// The example with itself as a pair: three curves, the same values read back.
TEST(SpecplotFourier, ReadsVelaFourierTables) {
    vtest::scratch_dir d("fourier-table");
    const std::string pairs = d / "pairs.txt";
    ASSERT_TRUE(vtest::write_file(pairs, example + " " + example + "\n"));
    const vtest::run_result r = vela_fourier({"--pairs", pairs, "-F", "log:1:40:30", "-u", "cm/s2"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(specplot::is_fourier_csv(r.out));
    ASSERT_TRUE(specplot::is_vela_csv(r.out));
    specplot::fas_table t;
    std::string error;
    ASSERT_TRUE(specplot::parse_fourier_csv(r.out, t, error)) << error;
    EXPECT_EQ(t.unit, "cm_s");
    EXPECT_EQ(specplot::fas_unit_label(t.unit), "cm/s");
    EXPECT_EQ(t.ids, 1u);
    ASSERT_EQ(t.curves.size(), 3u);
    const char* series[] = {"FAS H1", "FAS H2", "EAS"};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(t.curves[k].series, series[k]);
        EXPECT_EQ(t.curves[k].eas, k == 2);
        EXPECT_EQ(t.curves[k].id, "synthetic_100sps.txt synthetic_100sps.txt");
        EXPECT_EQ(t.curves[k].freq.size(), 30u);
    }
    // Equal components: every quantity is the component, to the bit.
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(t.curves[2].amp[i]), std::bit_cast<uint64_t>(t.curves[0].amp[i]));
    // A single record's table: one curve, "FAS".
    const vtest::run_result s = vela_fourier({example, "-F", "2,5,10"});
    ASSERT_TRUE(specplot::parse_fourier_csv(s.out, t, error)) << error;
    ASSERT_EQ(t.curves.size(), 1u);
    EXPECT_EQ(t.curves[0].series, "FAS");
    EXPECT_EQ(t.unit, "g_s");
}

TEST(SpecplotFourier, RefusesTablesItCannotDraw) {
    struct bad {
        const char* text;
        const char* message;
    };
    const bad cases[] = {
        {"record,component,nfft,df_hz,fas_g_s_f1,fas_g_s_f2\na,,8,1,2,3\n",
         "line 1: no frequency_hz column: the wide layout (a column per frequency) is not drawn; make the table "
         "with vela fourier --layout long"},
        {"record,component,nfft,df_hz,frequency_hz,bins\n", "line 1: no FAS or EAS column (fas_<unit>, "
                                                            "fas_h1_<unit>, eas_<unit>, ...)"},
        {"record,component,nfft,df_hz,frequency_hz,bins,fas_g_s\n", "line 1: a header and no rows"},
        {"record,component,nfft,df_hz,frequency_hz,bins,fas_g_s\na,,8,1,x,3,4\n",
         "line 2: column frequency_hz: not a number: 'x'"},
        {"record_h1,component_h1,record_h2,component_h2,nfft,df_hz,frequency_hz,bins,fas_h1_g_s,eas_cm_s\n",
         "line 1: FAS columns in two units, g_s and cm_s"},
    };
    for (const auto& c : cases) {
        specplot::fas_table t;
        std::string error;
        EXPECT_TRUE(specplot::is_fourier_csv(c.text)) << c.text;
        EXPECT_FALSE(specplot::parse_fourier_csv(c.text, t, error)) << c.text;
        EXPECT_EQ(error, c.message);
    }
    EXPECT_FALSE(specplot::is_fourier_csv("record,component,damping_pct,period_s,psa_g\n"));
}

// The script: log-log axes of frequency and amplitude, a data file per
// curve, NaN cells (empty windows) left out, the EAS solid and heavy.
TEST(SpecplotFourier, DrawsAmplitudeAgainstFrequency) {
    specplot::fas_table t;
    std::string error;
    ASSERT_TRUE(specplot::parse_fourier_csv("record_h1,component_h1,record_h2,component_h2,nfft,df_hz,frequency_hz,"
                                            "bins,fas_h1_g_s,fas_h2_g_s,eas_g_s\n"
                                            "a/h1.at2,90,a/h2.at2,360,1024,0.1,0.5,1,nan,nan,nan\n"
                                            "a/h1.at2,90,a/h2.at2,360,1024,0.1,2,5,0.01,0.02,0.015\n"
                                            "a/h1.at2,90,a/h2.at2,360,1024,0.1,20,40,0.001,0.003,0.002\n",
                                            t, error))
        << error;
    EXPECT_EQ(t.curves[0].component, "90+360");
    EXPECT_EQ(t.curves[0].records, "h1.at2+h2.at2");
    specplot::fas_request req;
    req.tables.push_back(t);
    req.labels.push_back("");
    specplot::plot_job job;
    ASSERT_TRUE(specplot::make_fas_plot(req, job, error)) << error;
    EXPECT_NE(job.script.find("set xlabel 'Frequency f (Hz)'"), std::string::npos) << job.script;
    EXPECT_NE(job.script.find("set ylabel 'Fourier amplitude (g s)'"), std::string::npos);
    EXPECT_NE(job.script.find("set logscale xy"), std::string::npos);
    // Axes fitted to the data (2 to 20 Hz, 0.001 to 0.02 g s), as for PSA.
    EXPECT_NE(job.script.find("set xrange [2:20]"), std::string::npos) << job.script;
    EXPECT_NE(job.script.find("set yrange [0.001:0.02]"), std::string::npos) << job.script;
    EXPECT_EQ(job.script.find("Period"), std::string::npos) << job.script;
    ASSERT_EQ(job.data.size(), 3u);
    EXPECT_EQ(job.data[2].name, "c2.fas");
    EXPECT_EQ(job.data[2].text, "2 0.014999999999999999\n20 0.002\n");
    EXPECT_NE(job.script.find("'c2.fas' using 1:2 with lines lc rgb '#009e73' dt 1 lw 3 title '90+360 EAS'"),
              std::string::npos)
        << job.script;
    EXPECT_NE(job.script.find("'c0.fas' using 1:2 with lines lc rgb '#0072b2' dt 2 lw 1.5 title '90+360 FAS H1'"),
              std::string::npos);
    // Nothing drawable: refused.
    ASSERT_TRUE(specplot::parse_fourier_csv("record,component,nfft,df_hz,frequency_hz,bins,fas_g_s\na,,8,1,1,0,nan\n",
                                            t, error));
    req.tables = {t};
    EXPECT_FALSE(specplot::make_fas_plot(req, job, error));
    EXPECT_EQ(error, "no frequency has a positive, finite amplitude to draw");
}

// The program end to end, with the stand-in gnuplot: a fourier table
// after a PSA table is refused, a fourier table alone is drawn.
TEST(SpecplotFourier, TheProgramDrawsFourierTablesAlone) {
    vtest::scratch_dir d("fourier-program"), log("fourier-log");
    const std::string fas = d / "fas.csv", psa = d / "psa.csv";
    ASSERT_TRUE(vtest::write_file(fas, vela_fourier({example, "-F", "2,5,10"}).out));
    ASSERT_TRUE(vtest::write_file(psa, "record,component,damping_pct,period_s,psa_g\na,1,5,0.1,0.2\n"));
    const std::vector<std::pair<std::string, std::string>> env{{"SPECPLOT_GNUPLOT", FAKE_GNUPLOT},
                                                               {"FAKE_GNUPLOT_LOG", log.path()}};
    const vtest::spawn_result ok = vtest::spawn(SPECPLOT, {"-o", d / "p.png", fas}, {"/dev/null", "", env});
    EXPECT_EQ(ok.status, 0) << ok.err;
    std::string script;
    ASSERT_TRUE(vtest::read_file(log / "files/plot.gp", script));
    EXPECT_NE(script.find("Fourier amplitude"), std::string::npos);
    const vtest::spawn_result mixed = vtest::spawn(SPECPLOT, {"-o", d / "q.png", psa, fas}, {"/dev/null", "", env});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.err, "specplot: '" + fas + "': a vela fourier table, after a table of spectra: they are drawn apart\n");
}

}  // namespace
