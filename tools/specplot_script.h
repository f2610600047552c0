// The gnuplot script and data files that draw a set of spectra.
#ifndef VELA_SPECPLOT_SCRIPT_H
#define VELA_SPECPLOT_SCRIPT_H

#include <string>
#include <vector>

#include "specplot_csv.h"
#include "specplot_parse.h"

namespace specplot {

enum class image_format { png, svg };

struct plot_request {
    std::vector<spectrum> runs;
    std::vector<std::string> labels;  // one legend entry per run
    std::string title;                // empty: none
    image_format format = image_format::png;
    int width = 0, height = 0;        // 0: the default for the panels drawn
};

struct file_text {
    std::string name;  // plain file name, made here, never from the user
    std::string text;
};

struct plot_job {
    std::string script;            // to be run with its data files in the working directory
    std::vector<file_text> data;
    int width = 0, height = 0;     // of the image
};

// A gnuplot string literal holding s: single quotes, in which gnuplot takes
// every character as itself but a doubled quote; control characters, which
// would end the command, become spaces.
std::string gnuplot_quote(const std::string& s);

// Fails (returning false, with error set) only when no run has a point to
// draw.  The image goes to gnuplot's standard output.
bool make_plot(const plot_request& req, plot_job& job, std::string& error);

// The vela command's tables: PSA against period on log-log axes, every
// curve of every table overlaid, in the first table's unit.
struct psa_request {
    std::vector<psa_table> tables;
    std::vector<std::string> labels;  // per table; "" names its curves by their ids
    std::string title;                // empty: none
    image_format format = image_format::png;
    int width = 0, height = 0;        // 0: the default
};

// Fails (returning false, with error set) only when no curve has a point
// to draw.
bool make_psa_plot(const psa_request& req, plot_job& job, std::string& error);

// vela fourier's tables: amplitude against frequency on log-log axes, a
// colour per record (or pair), a dash per quantity, the EAS drawn heavier.
struct fas_request {
    std::vector<fas_table> tables;
    std::vector<std::string> labels;  // per table; "" names its curves by their ids
    std::string title;
    image_format format = image_format::png;
    int width = 0, height = 0;
};

bool make_fas_plot(const fas_request& req, plot_job& job, std::string& error);

}  // namespace specplot

#endif
