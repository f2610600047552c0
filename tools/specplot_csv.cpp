#include "specplot_csv.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "flatfile/flatfile.h"
#include "vela/fourier.h"

namespace specplot {
namespace {

std::string at_line(long n, const std::string& what) { return "line " + std::to_string(n) + ": " + what; }

// A cell as an error message shows it: short, and no byte that would
// move the terminal's cursor.
std::string shown(std::string_view s) {
    std::string r = "'";
    for (std::size_t i = 0; i < s.size() && i < 40; ++i) {
        const unsigned char u = static_cast<unsigned char>(s[i]);
        r += (u < 0x20 || u == 0x7f) ? '?' : s[i];
    }
    if (s.size() > 40) r += "...";
    return r + "'";
}

// The rows of a CSV text as RFC 4180 writes them (and the vela command's
// table writer does): cells quoted when they hold a comma, a quote or a
// line break, a quote inside doubled.  A quoted cell may run over lines,
// so a row is numbered by the line it begins on.  Blank lines are no rows.
class csv_rows {
public:
    explicit csv_rows(std::string_view text) : text_(text) {}

    // False at the end, or on an error (error then non-empty).
    bool next(std::vector<std::string>& cells, long& line, std::string& error) {
        cells.clear();
        while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size()) return false;
        line = line_;
        for (;;) {
            std::string cell;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size()) {
                        error = at_line(line, "a quoted cell is not closed");
                        return false;
                    }
                    const char c = text_[pos_++];
                    if (c == '"') {
                        if (pos_ < text_.size() && text_[pos_] == '"') {
                            cell += '"';
                            ++pos_;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line_;
                    cell += c;
                }
                if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
                if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') {
                    error = at_line(line_, "text after the closing quote of cell " + std::to_string(cells.size() + 1));
                    return false;
                }
            } else {
                while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') {
                    if (text_[pos_] == '"') {
                        error = at_line(line_, "a quote inside unquoted cell " + std::to_string(cells.size() + 1));
                        return false;
                    }
                    cell += text_[pos_++];
                }
                if (!cell.empty() && cell.back() == '\r') cell.pop_back();
            }
            cells.push_back(std::move(cell));
            if (pos_ >= text_.size()) return true;
            if (text_[pos_++] == '\n') {
                ++line_;
                return true;
            }
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    long line_ = 1;
};

// The whole cell a number, as the vela command writes them (std::to_chars:
// no spaces, no '+', "nan" and "inf" for the non-finite).
bool to_number(const std::string& s, double& v) {
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    return !s.empty() && r.ec == std::errc() && r.ptr == end;
}

// The next data row, which must have the header's number of cells: false
// at the end of the table (error empty) or on a fault (error set).
bool next_row(csv_rows& rows, const std::vector<std::string>& header, std::vector<std::string>& cells, long& line,
              std::string& error) {
    if (!rows.next(cells, line, error)) return false;
    if (cells.size() == header.size()) return true;
    error = at_line(line,
                    std::to_string(cells.size()) + " cells where the header has " + std::to_string(header.size()));
    return false;
}

// A cell as a number, or the error naming its line and column.
bool cell_number(const std::vector<std::string>& header, const std::vector<std::string>& cells, long line,
                 std::size_t col, double& v, std::string& error) {
    if (to_number(cells[col], v)) return true;
    error = at_line(line, "column " + header[col] + ": not a number: " + shown(cells[col]));
    return false;
}

struct unit_entry {
    const char* suffix;
    double cm_s2;
};
constexpr unit_entry units[] = {{"g", 980.665}, {"cm_s2", 1.0}, {"m_s2", 100.0}};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// What a column of PSA draws: "" for psa_<unit>, "RotD50" for
// rotd50_psa_<unit> (and GMRotD, GMRotI alike); false when the column is
// not PSA.  unit is the part after "psa_".
bool psa_column(const std::string& name, std::string& series, std::string& unit) {
    const std::size_t at = name.find("psa_");
    if (at == std::string::npos) return false;
    unit = name.substr(at + 4);
    if (at == 0) {
        series.clear();
        return true;
    }
    if (name[at - 1] != '_') return false;
    const std::string_view head = std::string_view(name).substr(0, at - 1);
    struct prefix {
        const char* text;
        const char* shown;
    };
    for (const prefix p : {prefix{"gmrotd", "GMRotD"}, prefix{"gmroti", "GMRotI"}, prefix{"rotd", "RotD"}}) {
        if (!starts_with(head, p.text)) continue;
        const std::string_view digits = head.substr(std::strlen(p.text));
        if (digits.empty() || digits.size() > 3) return false;
        int pct = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            pct = pct * 10 + (c - '0');
        }
        if (pct > 100) return false;
        series = std::string(p.shown) + std::string(digits);
        return true;
    }
    return false;
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

}  // namespace

bool is_vela_csv(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == '\n' || text[i] == '\r' || text[i] == ' ' || text[i] == '\t')) ++i;
    // vela spectrum's tables begin with "record", vela rotd's with the
    // pair's first file, "record_h1".
    return starts_with(text.substr(i), "record,") || starts_with(text.substr(i), "record_h1,");
}

std::string unit_label(const std::string& unit) {
    if (unit == "cm_s2") return "cm/s^2";
    if (unit == "m_s2") return "m/s^2";
    return unit;
}

bool parse_vela_csv(std::string_view text, psa_table& out, std::string& error) {
    out = psa_table{};
    csv_rows rows(text);
    std::vector<std::string> header, cells;
    long line = 0;
    if (!rows.next(header, line, error)) {
        if (error.empty()) error = "no table in the input";
        return false;
    }
    const long header_line = line;
    auto header_error = [&](const std::string& what) {
        error = at_line(header_line, what);
        return false;
    };
    if (header.empty() || (header[0] != "record" && header[0] != "record_h1"))
        return header_error("the header does not begin with 'record' or 'record_h1'");

    std::size_t damping_col = 0, period_col = 0;
    bool wide = false;
    struct series_col {
        std::size_t col;
        std::string series;
    };
    std::vector<series_col> series;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string& name = header[c];
        for (std::size_t d = 0; d < c; ++d)
            if (header[d] == name) return header_error("column " + shown(name) + " given twice");
        if (name == "damping_pct") damping_col = c;
        if (name == "period_s") period_col = c;
        if (name.find("_T") != std::string::npos) wide = true;
        std::string s, unit;
        if (!psa_column(name, s, unit)) continue;
        // vela spectrum's wide layout names a column per period
        // (psa_g_T0.010); it is caught below, by its missing period_s.
        if (name.find("_T") != std::string::npos) continue;
        const unit_entry* u = nullptr;
        for (const auto& e : units)
            if (unit == e.suffix) u = &e;
        if (u == nullptr) return header_error("column " + shown(name) + ": unknown unit " + shown(unit));
        if (out.unit.empty()) {
            out.unit = unit;
            out.cm_s2 = u->cm_s2;
        } else if (out.unit != unit) {
            return header_error("PSA columns in two units, " + out.unit + " and " + unit);
        }
        series.push_back({c, s});
    }
    if (period_col == 0) {
        return header_error(wide ? "no period_s column: the wide layout (a column per period) is not drawn; "
                                   "make the table with vela spectrum --layout long"
                                 : "no period_s column");
    }
    if (damping_col == 0) return header_error("no damping_pct column");
    if (series.empty()) return header_error("no PSA column (psa_<unit>, or rotdNN_psa_<unit>)");

    // One group of curves per id and damping, in the order they first
    // appear; the file need not keep a group's rows together.
    std::map<std::pair<std::string, uint64_t>, std::size_t> groups;
    std::map<std::string, bool> ids;
    for (;;) {
        if (!next_row(rows, header, cells, line, error)) {
            if (!error.empty()) return false;
            break;
        }
        auto number = [&](std::size_t col, double& v) { return cell_number(header, cells, line, col, v, error); };
        double damping = 0, period = 0;
        if (!number(damping_col, damping) || !number(period_col, period)) return false;
        if (!std::isfinite(damping)) {
            error = at_line(line, "column damping_pct: not a finite number");
            return false;
        }
        std::string raw, id, component, records;
        for (std::size_t c = 0; c < damping_col; ++c) {
            raw += cells[c] + '\x1f';
            if (!cells[c].empty() && header[c].rfind("component", 0) == 0)
                component += (component.empty() ? "" : "+") + cells[c];
            if (!cells[c].empty() && header[c].rfind("record", 0) == 0)
                records += (records.empty() ? "" : "+") + base_name(cells[c]);
            // A plain-text record has no component: no cell, no space.
            if (cells[c].empty()) continue;
            if (!id.empty()) id += ' ';
            // Record paths (record, record_h1, record_h2) by their base names.
            id += header[c].rfind("record", 0) == 0 ? base_name(cells[c]) : cells[c];
        }
        ids[raw] = true;
        // Keyed by the bits: 5 and 5.0 are one damping, as they are one double.
        const auto key = std::make_pair(raw, std::bit_cast<uint64_t>(damping == 0 ? 0.0 : damping));
        auto [it, fresh] = groups.emplace(key, out.curves.size());
        if (fresh)
            for (const auto& s : series) out.curves.push_back({id, component, records, s.series, damping, {}, {}});
        for (std::size_t k = 0; k < series.size(); ++k) {
            double v = 0;
            if (!number(series[k].col, v)) return false;
            psa_curve& curve = out.curves[it->second + k];
            curve.per.push_back(period);
            curve.psa.push_back(v);
        }
    }
    if (out.curves.empty()) {
        error = at_line(header_line, "a header and no rows");
        return false;
    }
    out.ids = ids.size();
    return true;
}

namespace {

// A Fourier amplitude's unit, as the flatfile layer names it for vela
// fourier's columns ("g_s", "cm_s", ...).
const vflat::accel_unit* fas_unit(std::string_view suffix) {
    return vflat::accel_unit_of_suffix(vflat::dim::fourier, suffix);
}

// The quantity a column holds, by the library's names: its legend name,
// and whether it is the EAS; false for any other column.
bool fas_column(const std::string& name, std::string& series, bool& eas, std::string& unit) {
    static const char* const shown_names[VELA_FOURIER_NQUANTITIES] = {"FAS H1", "FAS H2", "EAS", "FAS GM", "FAS AM"};
    for (int32_t q = 0; q < VELA_FOURIER_NQUANTITIES; ++q) {
        for (const int single : {0, 1}) {
            const std::string stem = std::string(vela_fourier_quantity_name(q, single)) + "_";
            if (name.rfind(stem, 0) != 0) continue;
            const std::string rest = name.substr(stem.size());
            if (fas_unit(rest) == nullptr) continue;
            series = single ? "FAS" : shown_names[q];
            eas = q == VELA_FOURIER_EAS;
            unit = rest;
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_fourier_csv(std::string_view text) {
    if (!is_vela_csv(text)) return false;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == '\n' || text[i] == '\r' || text[i] == ' ' || text[i] == '\t')) ++i;
    const std::string_view head = text.substr(i, text.find('\n', i) == std::string_view::npos ? text.npos
                                                                                             : text.find('\n', i) - i);
    return head.find(",frequency_hz,") != std::string_view::npos || head.find(",nfft,") != std::string_view::npos;
}

std::string fas_unit_label(const std::string& unit) {
    const vflat::accel_unit* u = fas_unit(unit);
    return u != nullptr ? vflat::unit_text(vflat::dim::fourier, *u) : unit;
}

bool parse_fourier_csv(std::string_view text, fas_table& out, std::string& error) {
    out = fas_table{};
    csv_rows rows(text);
    std::vector<std::string> header, cells;
    long line = 0;
    if (!rows.next(header, line, error)) {
        if (error.empty()) error = "no table in the input";
        return false;
    }
    const long header_line = line;
    auto header_error = [&](const std::string& what) {
        error = at_line(header_line, what);
        return false;
    };
    std::size_t nfft_col = 0, freq_col = 0;
    struct series_col {
        std::size_t col;
        std::string series;
        bool eas;
    };
    std::vector<series_col> series;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string& name = header[c];
        if (name == "nfft" && nfft_col == 0) nfft_col = c;
        if (name == "frequency_hz") freq_col = c;
        std::string s, unit;
        bool eas = false;
        if (!fas_column(name, s, eas, unit)) continue;
        if (out.unit.empty()) {
            out.unit = unit;
            out.cm_s = fas_unit(unit)->per;
        } else if (out.unit != unit) {
            return header_error("FAS columns in two units, " + out.unit + " and " + unit);
        }
        series.push_back({c, s, eas});
    }
    if (freq_col == 0)
        return header_error("no frequency_hz column: the wide layout (a column per frequency) is not drawn; "
                            "make the table with vela fourier --layout long");
    if (nfft_col == 0) return header_error("no nfft column");
    if (series.empty()) return header_error("no FAS or EAS column (fas_<unit>, fas_h1_<unit>, eas_<unit>, ...)");
    std::map<std::string, std::size_t> groups;
    for (;;) {
        if (!next_row(rows, header, cells, line, error)) {
            if (!error.empty()) return false;
            break;
        }
        auto number = [&](std::size_t col, double& v) { return cell_number(header, cells, line, col, v, error); };
        double f = 0;
        if (!number(freq_col, f)) return false;
        std::string raw, id, component, records;
        for (std::size_t c = 0; c < nfft_col; ++c) {
            raw += cells[c] + '\x1f';
            if (!cells[c].empty() && header[c].rfind("component", 0) == 0)
                component += (component.empty() ? "" : "+") + cells[c];
            if (!cells[c].empty() && header[c].rfind("record", 0) == 0)
                records += (records.empty() ? "" : "+") + base_name(cells[c]);
            if (cells[c].empty()) continue;
            if (!id.empty()) id += ' ';
            id += header[c].rfind("record", 0) == 0 ? base_name(cells[c]) : cells[c];
        }
        auto [it, fresh] = groups.emplace(raw, out.curves.size());
        if (fresh)
            for (const auto& s : series) out.curves.push_back({id, component, records, s.series, s.eas, {}, {}});
        for (std::size_t k = 0; k < series.size(); ++k) {
            double v = 0;
            if (!number(series[k].col, v)) return false;
            out.curves[it->second + k].freq.push_back(f);
            out.curves[it->second + k].amp.push_back(v);
        }
    }
    if (out.curves.empty()) {
        error = at_line(header_line, "a header and no rows");
        return false;
    }
    out.ids = groups.size();
    return true;
}

}  // namespace specplot
