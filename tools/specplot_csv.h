// Reading the CSV tables of the vela command back into curves, for
// specplot: `vela spectrum` in the long layout (a row per record,
// component, damping and period, PSA in a psa_<unit> column) and
// `vela rotd` (the same rows with rotdNN_psa_<unit> percentile columns).
#ifndef VELA_SPECPLOT_CSV_H
#define VELA_SPECPLOT_CSV_H

#include <string>
#include <string_view>
#include <vector>

namespace specplot {

// True when text is one of the vela command's CSV tables: its first
// non-blank line is a header beginning "record,".
bool is_vela_csv(std::string_view text);

// One line to draw: the rows of one record (and component) at one
// damping, for one PSA column, in the order the file gave them.
struct psa_curve {
    std::string id;        // the identifying cells left of damping_pct, the record by its base name
    std::string component; // the component cells joined by '+' ("H1", "H1+H2" for a pair); "" if none
    std::string records;   // the record cells by their base names, joined by '+' 
    std::string series;    // "" for plain psa_<unit>; "RotD50", "GMRotI50", ... for the others
    double damping_percent = 0;
    std::vector<double> per, psa;
};

struct psa_table {
    std::string unit;   // as the column names spell it: "g", "cm_s2", "m_s2"
    double cm_s2 = 0;   // cm/s^2 in one unit
    std::size_t ids = 0;  // how many distinct ids the file holds
    std::vector<psa_curve> curves;
};

// Parses one table.  On failure returns false and sets error to
// "line N: what" (the line a row begins on).
bool parse_vela_csv(std::string_view text, psa_table& out, std::string& error);

// The unit for an axis label: "g", "cm/s^2", "m/s^2".
std::string unit_label(const std::string& unit);

// vela fourier's tables (long layout): a vela table whose header has a
// frequency_hz column.  One curve per record (or pair) and quantity column
// (fas, fas_h1, fas_h2, eas, fas_gm, fas_am of fourier.h), in file order.
bool is_fourier_csv(std::string_view text);

struct fas_curve {
    std::string id;         // the cells left of nfft, records by their base names
    std::string component;  // the component cells joined by '+' ("90+360" for a pair); "" if none
    std::string records;    // the record cells by their base names, joined by '+'
    std::string series;  // "FAS", "FAS H1", "FAS H2", "EAS", "FAS GM", "FAS AM"
    bool eas = false;
    std::vector<double> freq, amp;
};

struct fas_table {
    std::string unit;   // as the column names spell it: "g_s", "cm_s", "m_s"
    double cm_s = 0;    // cm/s in one unit
    std::size_t ids = 0;
    std::vector<fas_curve> curves;
};

bool parse_fourier_csv(std::string_view text, fas_table& out, std::string& error);

// The unit of a FAS for an axis label: "g s", "cm/s", "m/s".
std::string fas_unit_label(const std::string& unit);

}  // namespace specplot

#endif
