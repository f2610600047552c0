#include "specplot_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace specplot {
namespace {

constexpr double two_pi = 6.283185307179586;

std::string fmt(const char* f, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, a);
    return buf;
}

std::string fmt2(const char* f, double a, double b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

std::string data_text(const std::vector<std::pair<double, double>>& pts) {
    std::string s;
    for (const auto& [x, y] : pts) s += fmt2("%.17g %.17g\n", x, y);
    return s;
}

struct range {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool empty() const { return !(lo <= hi); }
};

// An axis fitted to the data: from the largest 1, 2 or 5 times a power of
// ten at or below the smallest value to the smallest one at or above the
// largest, so that no axis runs most of a decade past its data (NGA-West2's
// 0.01 to 20 s is drawn 0.01 to 20, not to 100).  Where that would hold no
// power of ten, whose label the log axis needs, it widens to whole decades.
struct decades {
    double lo, hi;
    double min() const { return lo; }
    double max() const { return hi; }
};

// 1, 2 or 5 times 10^k: the step at or below v (down) or at or above (up).
double nice_step(double v, bool up) {
    const double steps[] = {1.0, 2.0, 5.0, 10.0};
    const int k = static_cast<int>(std::floor(std::log10(v)));
    const double p = std::pow(10.0, k);
    if (up) {
        for (const double s : steps)
            if (s * p >= v * (1.0 - 1e-12)) return s * p;
        return 10.0 * p;
    }
    double best = p;
    for (const double s : steps)
        if (s * p <= v * (1.0 + 1e-12)) best = s * p;
    return best;
}

decades to_decades(const range& r) {
    decades d{nice_step(r.lo, false), nice_step(r.hi, true)};
    // A power of ten between the ends (the ends may be one).
    const double first_decade = std::pow(10.0, std::ceil(std::log10(d.lo) - 1e-12));
    if (!(first_decade <= d.hi * (1.0 + 1e-12)) || d.hi <= d.lo) {
        d.lo = std::pow(10.0, std::floor(std::log10(r.lo) + 1e-12));
        d.hi = std::pow(10.0, std::ceil(std::log10(r.hi) - 1e-12));
        if (d.hi <= d.lo) d.hi = d.lo * 10.0;
    }
    return d;
}

// Line colours that stay visible on white, from a colour-blind-safe set
// (no yellow), one per record or run, in turn.
std::string colour(std::size_t i) {
    static const char* const colours[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                          "#000000", "#e69f00", "#56b4e9", "#8c564b"};
    return std::string("lc rgb '") + colours[i % (sizeof colours / sizeof colours[0])] + "'";
}

std::string label_number(double v) { return fmt("%g", v); }

// A line's name needs the crossing inside the box and away from its
// right-hand corners, where the text would leave the box.
bool room_for_label(double x, double y, double tmin, double tmax, double vmin, double vmax) {
    if (x < tmin || x > tmax || y < vmin || y > vmax) return false;
    return x < tmax ? x <= tmax / 3.0 : (y >= vmin * 2.0 && y <= vmax / 2.0);
}

// r0.psv, r0.sa, r1.psv, ...: names of this program's own making.
std::string data_name(std::size_t run, const char* suffix) {
    std::string n = "r";
    n += std::to_string(run);
    n += suffix;
    return n;
}

// The terminal, the output and the log-log axes every plot shares; x is
// period for spectra, frequency for Fourier amplitude.
std::string preamble(image_format format, int width, int height, const char* xlabel) {
    std::string s;
    const std::string size = std::to_string(width) + "," + std::to_string(height);
    if (format == image_format::png) {
        s += "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
             "  set terminal pngcairo size " + size + " noenhanced font 'sans,10'\n"
             "} else {\n"
             "  set terminal png size " + size + " noenhanced\n"
             "}\n";
    } else {
        s += "set terminal svg size " + size + " noenhanced font 'sans,10' background '#ffffff'\n";
    }
    s += "set output\n";  // standard output: specplot decides where it goes
    s += "set logscale xy\n";
    s += "set format x '%g'\nset format y '%g'\n";
    // Major grid lines at the decades, minor ones at 2 to 9 times them.
    s += "set mxtics default\nset mytics default\n";
    s += "set grid xtics ytics mxtics mytics lc rgb '#c0c0c0' lw 1, lc rgb '#e0e0e0' lw 1\n";
    s += "set key below\n";
    s += "set xlabel " + gnuplot_quote(xlabel) + "\n";
    return s;
}

// The rest of a plot of vela tables (PSA or Fourier amplitude): its size,
// both axes fitted to the values drawn (xs, ys), the labels and the curves.
template <class Request>
void table_script(const Request& req, const char* comment, const char* xlabel, const range& xs,
                  const std::string& ylabel, const range& ys, const std::string& plots, plot_job& job) {
    job.width = req.width > 0 ? req.width : 900;
    job.height = req.height > 0 ? req.height : 640;
    const decades dx = to_decades(xs), dy = to_decades(ys);
    std::string s = comment;
    s += preamble(req.format, job.width, job.height, xlabel);
    s += fmt2("set xrange [%.17g:%.17g]\n", dx.min(), dx.max());
    s += "set ylabel " + gnuplot_quote(ylabel) + "\n";
    s += fmt2("set yrange [%.17g:%.17g]\n", dy.min(), dy.max());
    if (!req.title.empty()) s += "set title " + gnuplot_quote(req.title) + "\n";
    s += "plot " + plots + "\n";
    s += "unset output\n";
    job.script = std::move(s);
}

// Whether the components alone ("H1", "H1+H2") tell apart the distinct
// lines (a curve id within a table) of every table.
template <class Table>
bool components_tell_apart(const std::vector<Table>& tables) {
    std::vector<std::string> keys, shorts;
    for (std::size_t ti = 0; ti < tables.size(); ++ti)
        for (const auto& c : tables[ti].curves) {
            const std::string key = std::to_string(ti) + '\x1f' + c.id;
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            keys.push_back(key);
            shorts.push_back(c.component);
        }
    for (const std::string& sh : shorts)
        if (sh.empty() || std::count(shorts.begin(), shorts.end(), sh) != 1) return false;
    return true;
}

// A line's legend name: its component, or with the records' names too.
template <class Curve>
std::string curve_name(const Curve& c, bool short_names) {
    if (short_names) return c.component;
    if (c.records.empty()) return c.id;
    return c.component.empty() ? c.records : c.records + " " + c.component;
}

}  // namespace

std::string gnuplot_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\'')
            q += "''";
        else if (u < 0x20 || u == 0x7f)
            q += ' ';
        else
            q += c;
    }
    q += "'";
    return q;
}

bool make_plot(const plot_request& req, plot_job& job, std::string& error) {
    job = plot_job{};
    range T, V, A;
    std::vector<std::vector<std::pair<double, double>>> psv(req.runs.size()), sa(req.runs.size());
    for (std::size_t i = 0; i < req.runs.size(); ++i) {
        psv[i] = plot_points(req.runs[i].per, req.runs[i].psv);
        sa[i] = plot_points(req.runs[i].per, req.runs[i].sa);
        for (const auto& [t, v] : psv[i]) T.add(t), V.add(v);
        for (const auto& [t, a] : sa[i]) T.add(t), A.add(a);
    }
    if (V.empty()) {
        error = "no period has a positive, finite PSV to draw";
        return false;
    }
    const bool two_panels = !A.empty();
    job.width = req.width > 0 ? req.width : (two_panels ? 1200 : 640);
    job.height = req.height > 0 ? req.height : 600;

    const decades dt = to_decades(T), dv = to_decades(V);
    const double tmin = dt.min(), tmax = dt.max(), vmin = dv.min(), vmax = dv.max();

    std::string s;
    s += "# Drawn by specplot: PSV on tripartite axes";
    s += two_panels ? ", and Sa.\n" : ".\n";
    s += preamble(req.format, job.width, job.height, "Period T (s)");
    s += fmt2("set xrange [%.17g:%.17g]\n", tmin, tmax);
    if (two_panels) {
        s += "set multiplot layout 1,2";
        if (!req.title.empty()) s += " title " + gnuplot_quote(req.title);
        s += "\n";
    } else if (!req.title.empty()) {
        s += "set title " + gnuplot_quote(req.title) + "\n";
    }

    // Left: PSV with the lines of constant Sd (PSV = 2 pi Sd / T, falling)
    // and of constant pseudo-acceleration (PSV = A T / 2 pi, rising), one
    // per decade across the box.
    s += "set ylabel 'PSV (cm/s)'\n";
    s += fmt2("set yrange [%.17g:%.17g]\n", vmin, vmax);
    std::vector<std::string> fns;
    int label = 0;
    const int sd_lo = static_cast<int>(std::floor(std::log10(vmin * tmin / two_pi)));
    const int sd_hi = static_cast<int>(std::ceil(std::log10(vmax * tmax / two_pi)));
    for (int k = sd_lo; k <= sd_hi; ++k) {
        const double d = std::pow(10.0, k);
        fns.push_back(fmt("2*pi*%.17g/x", d) + " notitle with lines lc rgb '#9a9a9a' dt 2 lw 1");
        // Named where it leaves the box, at the bottom or else on the
        // right, on the side of the crossing the line does not pass.
        double x = two_pi * d / vmin, y = vmin;
        const char* place = " left offset 0.3,0.7";
        if (x > tmax) x = tmax, y = two_pi * d / tmax, place = " right offset -0.3,-0.7";
        if (!room_for_label(x, y, tmin, tmax, vmin, vmax)) continue;
        s += "set label " + std::to_string(++label) + " " + gnuplot_quote("Sd " + label_number(d) + " cm") +
             fmt2(" at %.17g,%.17g", x, y) + place + " font ',8' textcolor rgb '#707070'\n";
    }
    const int a_lo = static_cast<int>(std::floor(std::log10(vmin * two_pi / tmax)));
    const int a_hi = static_cast<int>(std::ceil(std::log10(vmax * two_pi / tmin)));
    for (int k = a_lo; k <= a_hi; ++k) {
        const double a = std::pow(10.0, k);
        fns.push_back(fmt("%.17g*x/(2*pi)", a) + " notitle with lines lc rgb '#c08080' dt 3 lw 1");
        // Named where it leaves the box, at the top or else on the right.
        double x = two_pi * vmax / a, y = vmax;
        const char* place = " left offset 0.3,-0.7";
        if (x > tmax) x = tmax, y = a * tmax / two_pi, place = " right offset -0.3,0.7";
        if (!room_for_label(x, y, tmin, tmax, vmin, vmax)) continue;
        s += "set label " + std::to_string(++label) + " " +
             gnuplot_quote("A " + label_number(a) + " cm/s^2") + fmt2(" at %.17g,%.17g", x, y) + place +
             " font ',8' textcolor rgb '#a06060'\n";
    }
    s += "set samples 50\n";
    s += "plot ";
    for (const auto& f : fns) s += f + ", \\\n     ";
    bool first = true;
    for (std::size_t i = 0; i < req.runs.size(); ++i) {
        if (psv[i].empty()) continue;
        const std::string name = data_name(i, ".psv");
        job.data.push_back({name, data_text(psv[i])});
        if (!first) s += ", \\\n     ";
        first = false;
        s += gnuplot_quote(name) + " using 1:2 with linespoints " + colour(i) +
             " lw 2 pt 7 ps 0.5 title " + gnuplot_quote(req.labels[i]);
    }
    s += "\n";

    if (two_panels) {
        // Right: the true peak absolute acceleration, where the run has it.
        const decades da = to_decades(A);
        s += "unset label\n";
        s += "set ylabel 'Sa (cm/s^2)'\n";
        s += fmt2("set yrange [%.17g:%.17g]\n", da.min(), da.max());
        s += "plot ";
        first = true;
        for (std::size_t i = 0; i < req.runs.size(); ++i) {
            if (sa[i].empty()) continue;
            const std::string name = data_name(i, ".sa");
            job.data.push_back({name, data_text(sa[i])});
            if (!first) s += ", \\\n     ";
            first = false;
            s += gnuplot_quote(name) + " using 1:2 with linespoints " + colour(i) +
                 " lw 2 pt 7 ps 0.5 title " + gnuplot_quote(req.labels[i]);
        }
        s += "\nunset multiplot\n";
    }
    s += "unset output\n";
    job.script = std::move(s);
    return true;
}

bool make_psa_plot(const psa_request& req, plot_job& job, std::string& error) {
    job = plot_job{};
    if (req.tables.empty()) {
        error = "no table to draw";
        return false;
    }
    const psa_table& first_table = req.tables.front();
    // A colour per line of one record (component) and PSA column, a dash
    // per damping: the dampings of one record read as one family.
    std::vector<double> dampings;
    for (const auto& t : req.tables)
        for (const auto& c : t.curves)
            if (std::find(dampings.begin(), dampings.end(), c.damping_percent) == dampings.end())
                dampings.push_back(c.damping_percent);
    std::sort(dampings.begin(), dampings.end());
    std::vector<std::string> families;

    // Legends name a line by its component ("H1", "H1+H2" for a pair) where
    // that tells the records apart, else by the records' base names too.
    const bool short_names = components_tell_apart(req.tables);
    auto line_name = [short_names](const psa_curve& c) { return curve_name(c, short_names); };

    range T, A;
    std::string plots;
    for (std::size_t ti = 0; ti < req.tables.size(); ++ti) {
        const psa_table& t = req.tables[ti];
        const std::string given = ti < req.labels.size() ? req.labels[ti] : "";
        for (const auto& c : t.curves) {
            std::vector<std::pair<double, double>> pts;
            if (t.unit == first_table.unit) {
                pts = plot_points(c.per, c.psa);
            } else {
                // Another unit: converted for the drawing only.
                std::vector<double> y(c.psa);
                for (double& v : y) v = v * t.cm_s2 / first_table.cm_s2;
                pts = plot_points(c.per, y);
            }
            if (pts.empty()) continue;
            for (const auto& [x, y] : pts) T.add(x), A.add(y);
            std::string name = given.empty() ? line_name(c) : (t.ids == 1 ? given : given + " " + line_name(c));
            if (!c.series.empty()) name += " " + c.series;
            if (dampings.size() > 1) name += fmt(", %g %%", c.damping_percent);
            const std::string family = std::to_string(ti) + '\x1f' + c.id + '\x1f' + c.series;
            auto f = std::find(families.begin(), families.end(), family);
            if (f == families.end()) f = families.insert(f, family);
            const auto colour_index = static_cast<std::size_t>(f - families.begin());
            const auto dash = static_cast<std::size_t>(
                                  std::find(dampings.begin(), dampings.end(), c.damping_percent) - dampings.begin()) + 1;
            // Built by appending: GCC 12 warns (-Wrestrict, falsely) on "c" + to_string.
            std::string file = std::to_string(job.data.size());
            file.insert(0, 1, 'c');
            file += ".psa";
            job.data.push_back({file, data_text(pts)});
            if (!plots.empty()) plots += ", \\\n     ";
            // A curve of one drawable period is a line of no length: a dot.
            plots += gnuplot_quote(file) + " using 1:2 with " + (pts.size() == 1 ? "points pt 7 ps 0.8" : "lines") +
                     " " + colour(colour_index) + " dt " + std::to_string(dash) + " lw 2 title " +
                     gnuplot_quote(name);
        }
    }
    if (A.empty()) {
        error = "no period has a positive, finite PSA to draw";
        return false;
    }
    table_script(req, "# Drawn by specplot: PSA of the vela command's tables.\n", "Period T (s)", T,
                 "PSA (" + unit_label(first_table.unit) + ")", A, plots, job);
    return true;
}

bool make_fas_plot(const fas_request& req, plot_job& job, std::string& error) {
    job = plot_job{};
    if (req.tables.empty()) {
        error = "no table to draw";
        return false;
    }
    const fas_table& first_table = req.tables.front();
    std::vector<std::string> families, kinds;
    // One record or pair: a colour per quantity; more: a colour per record.
    std::size_t ids = 0;
    for (const auto& t : req.tables) ids += t.ids;
    // Lines named as make_psa_plot names them.
    const bool short_names = components_tell_apart(req.tables);
    auto line_name = [short_names](const fas_curve& c) { return curve_name(c, short_names); };
    range F, A;
    std::string plots;
    for (std::size_t ti = 0; ti < req.tables.size(); ++ti) {
        const fas_table& t = req.tables[ti];
        const std::string given = ti < req.labels.size() ? req.labels[ti] : "";
        for (const auto& c : t.curves) {
            std::vector<double> y(c.amp);
            if (t.unit != first_table.unit)
                for (double& v : y) v = v * t.cm_s / first_table.cm_s;
            const auto pts = plot_points(c.freq, y);
            if (pts.empty()) continue;
            for (const auto& [x, v] : pts) F.add(x), A.add(v);
            std::string name = given.empty() ? line_name(c) : (t.ids == 1 ? given : given + " " + line_name(c));
            if (!name.empty()) name += " ";
            name += c.series;
            std::string family = std::to_string(ti);
            family += '\x1f';
            family += c.id;
            auto f = std::find(families.begin(), families.end(), family);
            if (f == families.end()) f = families.insert(f, family);
            auto k = std::find(kinds.begin(), kinds.end(), c.series);
            if (k == kinds.end()) k = kinds.insert(k, c.series);
            const auto colour_index = static_cast<std::size_t>(ids == 1 ? k - kinds.begin() : f - families.begin());
            // The EAS solid and heavy; each other quantity a dash of its own.
            const std::size_t dash = c.eas ? 1 : static_cast<std::size_t>(k - kinds.begin()) + 2;
            std::string file = std::to_string(job.data.size());
            file.insert(0, 1, 'c');
            file += ".fas";
            job.data.push_back({file, data_text(pts)});
            if (!plots.empty()) plots += ", \\\n     ";
            plots += gnuplot_quote(file) + " using 1:2 with " + (pts.size() == 1 ? "points pt 7 ps 0.8" : "lines") +
                     " " + colour(colour_index) + " dt " + std::to_string(dash) + " lw " +
                     (c.eas ? "3" : "1.5") + " title " + gnuplot_quote(name);
        }
    }
    if (A.empty()) {
        error = "no frequency has a positive, finite amplitude to draw";
        return false;
    }
    table_script(req, "# Drawn by specplot: Fourier amplitude of vela fourier's tables.\n", "Frequency f (Hz)", F,
                 "Fourier amplitude (" + fas_unit_label(first_table.unit) + ")", A, plots, job);
    return true;
}

}  // namespace specplot
