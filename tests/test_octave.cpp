// specfloat's output is an Octave script, as docs/specfloat-specfixed.md uses it:
// `spectra` defines the vectors with the printed values, and the plot of the
// example renders.  Skipped where Octave is not installed.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"
#include "spawn_helper.h"

namespace {

std::string octave() {
    std::string o = vtest::find_on_path("octave-cli");
    return o.empty() ? vtest::find_on_path("octave") : o;
}

vtest::spawn_result eval(const std::string& prog, const std::string& code) {
    return vtest::spawn(prog, {"--no-gui", "--norc", "--quiet", "--no-window-system", "--eval", code});
}

// The lines of the five vectors, brackets and names removed.
std::string printed_values(const std::string& out) {
    std::string v;
    for (const char* name : {"per", "Sd", "PSV", "Sv", "Sa"}) {
        const std::size_t b = out.find(std::string("\n") + name + " = [");
        const std::size_t e = out.find("];", b);
        if (b == std::string::npos || e == std::string::npos) return "";
        v += out.substr(out.find('[', b) + 1, e - out.find('[', b) - 1) + "\n";
    }
    return v;
}

TEST(Octave, LoadsSpecfloatOutputAsPrinted) {
    const std::string prog = octave();
    if (prog.empty()) GTEST_SKIP() << "octave is not installed";
    vtest::scratch_dir d("octave");
    ASSERT_EQ(vtest::spawn(SPECFLOAT, {"5", "100", "1"}, {VELA_SOURCE_DIR "/examples/synthetic_100sps.txt", d / "spectra.m", {}}).status, 0);
    std::string text;
    ASSERT_TRUE(vtest::read_file(d / "spectra.m", text));
    const vtest::spawn_result r =
        eval(prog, "cd('" + d.path() + "'); spectra; printf('%d %d %d %d %d\\n', numel(per), numel(Sd), numel(PSV), "
                   "numel(Sv), numel(Sa)); printf('%.10f\\n', per, Sd, PSV, Sv, Sa);");
    ASSERT_EQ(r.status, 0) << r.err;
    // The first line of the file is the damping, a number with a comment.
    const std::string head = "ans = 5\n96 96 96 96 96\n";
    ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_EQ(r.out.substr(head.size()), printed_values(text));
}

TEST(Octave, PlotsTheExampleAsDocumented) {
    const std::string prog = octave();
    if (prog.empty()) GTEST_SKIP() << "octave is not installed";
    vtest::scratch_dir d("octplot");
    // Rendering without a display needs a graphics toolkit and fonts that
    // a minimal Octave install may lack; that is not what is tested here.
    const vtest::spawn_result probe =
        eval(prog, "h = figure('visible', 'off'); plot(1:2); print(h, '-dpng', '" + (d / "probe.png") + "');");
    std::string png;
    if (probe.status != 0 || !vtest::read_file(d / "probe.png", png))
        GTEST_SKIP() << "this Octave cannot render a figure without a display: " << probe.err;
    ASSERT_EQ(vtest::spawn(SPECFLOAT, {"5", "100", "1"}, {VELA_SOURCE_DIR "/examples/synthetic_100sps.txt", d / "spectra.m", {}}).status, 0);
    const vtest::spawn_result r = eval(prog, "cd('" + d.path() + "'); spectra; [T, i] = unique(per); "
                                             "h = figure('visible', 'off'); loglog(T, PSV(i)); "
                                             "xlabel('Period (s)'); ylabel('PSV (cm/s)'); print(h, '-dpng', 'psv.png');");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(vtest::read_file(d / "psv.png", png));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
