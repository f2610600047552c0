// The flatfile row: which quantities, in which order, under which names.
#include <algorithm>
#include <cmath>
#include <limits>

#include "flatfile/flatfile.h"
#include "vela/engine.h"
#include "vela/fourier.h"
#include "vela/rotd.h"

namespace vflat {

namespace {

// A pair's rows give each scalar measure of H1, of H2 and of their
// combinations: the geometric mean sqrt(x1 * x2), and the RotD50 of the
// measure of the rotated record (measures.h).
constexpr const char* pair_parts[] = {"h1", "h2", "gm"};
constexpr double rotd_percentile = 50.0;
constexpr std::size_t pair_combos = 4;  // H1, H2, GM, RotD50

const vela_measure_info& info(int32_t m) { return vela_measure_table(nullptr)[m]; }

void scalar_columns(const row_plan& p, const std::string& prefix, std::vector<column>& c) {
    for (const int32_t m : p.measures) {
        const std::string q = prefix + info(m).name;
        const dim d = measure_dim(m);
        c.push_back({column_name(q, d, *p.unit), q, std::nullopt, unit_text(d, *p.unit), std::nullopt});
    }
}

void spectrum_columns(const row_plan& p, const std::string& prefix, std::vector<column>& c) {
    const std::string q = prefix + "psa";
    for (const double t : p.periods) c.push_back({column_name(q, dim::accel, *p.unit, t), q, t, p.unit->name, std::nullopt});
}

// A record's Fourier columns are its FAS; a pair's the EAS of its two
// components (vela fourier's names: "fas", "eas").
int32_t fourier_quantity(const row_plan& p) { return p.pairs ? VELA_FOURIER_EAS : VELA_FOURIER_FAS1; }

void fourier_columns(const row_plan& p, std::vector<column>& c) {
    const std::string q = vela_fourier_quantity_name(fourier_quantity(p), p.pairs ? 0 : 1);
    for (std::size_t i = 0; i < p.fourier.size(); ++i)
        c.push_back({column_name(q, dim::fourier, *p.unit, p.fourier_labels[i]), q, std::nullopt,
                     unit_text(dim::fourier, *p.unit), p.fourier[i]});
}

// The Fourier cells of a record (a2 null) or a pair, in the output unit,
// and what their empty cells need said; false with the library's message.
bool fourier_cells(const row_plan& p, const double* a1, const double* a2, std::size_t n, double dt,
                   std::vector<double>& out, std::vector<std::string>& notes, std::string& error) {
    out.assign(p.fourier.size(), 0.0);
    if (p.fourier.empty()) return true;
    vela_fourier_request req = fourier_settings();
    req.a1 = a1;
    req.n1 = static_cast<int32_t>(n);
    req.a2 = a2;
    req.n2 = a2 != nullptr ? static_cast<int32_t>(n) : 0;
    req.dt = dt;
    req.freqs = p.fourier.data();
    req.nfreq = static_cast<int32_t>(p.fourier.size());
    vela_fourier_result res{};
    res.values[fourier_quantity(p)] = out.data();
    char msg[256];
    if (vela_fourier(&req, &res, msg, sizeof msg) != VELA_OK) {
        error = msg;
        return false;
    }
    for (double& v : out) v = in_unit(v, dim::fourier, *p.unit);
    notes = fourier_notes(res, req.min_bins, dt);
    return true;
}

// "note; note": the notes of a row, one line.
std::string joined(const std::vector<std::string>& notes) {
    std::string s;
    for (const auto& n : notes) s += (s.empty() ? "" : "; ") + n;
    return s;
}

// The options the measures run with: the plan's sub-steps for SI and ASI,
// the oscillators only when a chosen measure needs them.
vela_measures_options options_of(const row_plan& p, int32_t threads) {
    vela_measures_options o = p.measure_options;
    o.substeps = p.substeps;
    o.interp = p.interp;
    o.threads = threads;
    o.spectral = 0;
    for (const int32_t m : p.measures) o.spectral |= info(m).kind == VELA_MEASURE_SPECTRAL ? 1 : 0;
    o.percentiles = &rotd_percentile;
    o.npct = 1;
    return o;
}

// The processing columns and the mask column, after the values.
void process_value_columns(const row_plan& p, std::vector<column>& c) {
    if (p.processing) {
        const std::vector<std::string> prefixes = p.pairs ? std::vector<std::string>{"h1_", "h2_"}
                                                          : std::vector<std::string>{""};
        for (const auto& pre : prefixes)
            for (std::size_t k = 0; k < std::size(process_columns); ++k)
                c.push_back({pre + process_columns[k], pre + process_columns[k], std::nullopt, process_units[k], std::nullopt});
    }
    if (p.mask) c.push_back({mask_column, mask_column, std::nullopt, "", std::nullopt});
}

}  // namespace

void process_cells(const std::optional<vela_process_report>& rep, std::vector<cell>& cells) {
    const auto put = [&](bool on, double v) { on ? cells.emplace_back(v) : cells.emplace_back(std::string()); };
    const bool filtered = rep && rep->npass > 0;
    put(rep && rep->hp_hz > 0.0, rep ? rep->hp_hz : 0.0);
    put(rep && rep->lp_hz > 0.0, rep ? rep->lp_hz : 0.0);
    put(filtered, filtered ? static_cast<double>(rep->hp_hz > 0.0 ? rep->hp_order : rep->lp_order) : 0.0);
    put(filtered, filtered ? static_cast<double>(rep->npass) : 0.0);
    put(filtered, filtered ? rep->nroll : 0.0);
    put(rep && rep->luf_hz > 0.0, rep ? rep->luf_hz : 0.0);
}

bool unusable(const std::optional<vela_process_report>& rep, double t) {
    return rep && t > vela_process_max_period(&*rep);
}

std::string mask_reason(const std::optional<vela_process_report>& rep) {
    if (!rep || !(rep->luf_hz > 0.0)) return {};
    return "periods above " + shortest(vela_process_max_period(&*rep)) + " s";
}

namespace {

cell psa_or_empty(bool empty, double v) { return empty ? cell(std::string()) : cell(v); }

}  // namespace

bool finish(row_plan& p, std::string& error) {
    for (std::size_t i = 0; i < p.periods.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (p.periods[j] == p.periods[i]) {
                error = "period " + shortest(p.periods[i]) + " s is given twice: a flatfile names each period once";
                return false;
            }
    for (std::size_t i = 0; i < p.fourier.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (p.fourier[j] == p.fourier[i]) {
                error = "frequency " + shortest(p.fourier[i]) +
                        " Hz is given twice: a flatfile names each frequency once";
                return false;
            }
    p.fourier_labels = frequency_labels(p.fourier);
    p.hh.clear();
    for (const double d : p.damping_pct) p.hh.push_back(d / 100.0);
    return true;
}

std::vector<std::string> id_columns(const row_plan& p) {
    if (p.pairs) return {"record_h1", "component_h1", "record_h2", "component_h2", "damping_pct"};
    return {"record", "component", "damping_pct"};
}

std::vector<column> value_columns(const row_plan& p) {
    std::vector<column> c;
    if (p.pairs) {
        for (const char* part : pair_parts) scalar_columns(p, std::string(part) + "_", c);
        const std::string r = pct_name(rotd_percentile) + "_";
        scalar_columns(p, r, c);
        spectrum_columns(p, r, c);
    } else {
        scalar_columns(p, "", c);
        spectrum_columns(p, "", c);
    }
    process_value_columns(p, c);
    fourier_columns(p, c);
    return c;
}

std::vector<std::string> table_columns(const row_plan& p) {
    std::vector<std::string> c = id_columns(p);
    if (p.lay == layout::long_) {
        c.insert(c.end(), {"quantity", "period_s"});
        // Only a plan with Fourier columns has a frequency to write.
        if (!p.fourier.empty()) c.emplace_back("frequency_hz");
        c.insert(c.end(), {"unit", "value"});
        return c;
    }
    for (const auto& v : value_columns(p)) c.push_back(v.name);
    return c;
}

bool record_rows(const row_plan& p, const std::string& name, const loaded& rec, int32_t threads, rows& out,
                 std::string& error) {
    const std::size_t nper = p.periods.size();
    std::vector<vela_point> points(nper * p.hh.size());
    const vela_request req{rec.acc.data(), static_cast<int32_t>(rec.acc.size()),
                           rec.dt,         p.periods.data(),
                           static_cast<int32_t>(nper), p.hh.data(),
                           static_cast<int32_t>(p.hh.size()), threads,
                           p.substeps,     p.interp};
    char msg[256];
    if (vela_spectrum(&req, points.data(), msg, sizeof msg) != VELA_OK) {
        error = msg;
        return false;
    }
    std::vector<double> sc(VELA_MEASURE_COUNT);
    const vela_measures_options mo = options_of(p, threads);
    if (vela_measures(rec.acc.data(), static_cast<int32_t>(rec.acc.size()), rec.dt, &mo, sc.data(), msg, sizeof msg) !=
        VELA_OK) {
        error = msg;
        return false;
    }
    std::vector<double> fc;
    std::vector<std::string> notes;
    if (!fourier_cells(p, rec.acc.data(), nullptr, rec.acc.size(), rec.dt, fc, notes, error)) return false;
    out.cells.clear();
    out.note = joined(notes);
    for (std::size_t j = 0; j < p.hh.size(); ++j) {
        std::vector<cell> row = {name, rec.component, p.damping_pct[j]};
        for (const int32_t m : p.measures)
            row.emplace_back(in_unit(sc[static_cast<std::size_t>(m)], measure_dim(m), *p.unit));
        for (std::size_t i = 0; i < nper; ++i)
            row.push_back(psa_or_empty(p.mask && unusable(rec.processing, p.periods[i]),
                                       in_unit(points[j * nper + i].psa, dim::accel, *p.unit)));
        if (p.processing) process_cells(rec.processing, row);
        if (p.mask) row.emplace_back(mask_reason(rec.processing));
        for (const double v : fc) row.emplace_back(v);
        out.cells.push_back(std::move(row));
    }
    return true;
}

bool pair_rows(const row_plan& p, const std::string& name1, const loaded& h1, const std::string& name2,
               const loaded& h2, int32_t threads, rows& out, std::string& error) {
    pairing pr;
    if (!pair(h1.dt, h1.acc.size(), h2.dt, h2.acc.size(), pr, error)) return false;
    const std::size_t nper = p.periods.size(), ndamp = p.hh.size();
    std::vector<vela_rotd_point> points(nper * ndamp);
    std::vector<double> sd_pct(nper * ndamp), psa_pct(nper * ndamp);
    vela_rotd_request req{};
    req.a1 = h1.acc.data();
    req.n1 = static_cast<int32_t>(pr.nn);
    req.a2 = h2.acc.data();
    req.n2 = static_cast<int32_t>(pr.nn);
    req.dt = h1.dt;
    req.periods = p.periods.data();
    req.nper = static_cast<int32_t>(nper);
    req.dampings = p.hh.data();
    req.ndamp = static_cast<int32_t>(ndamp);
    req.percentiles = &rotd_percentile;
    req.npct = 1;
    req.angle_step = 1.0;
    req.gm_percentile = rotd_percentile;
    req.threads = threads;
    req.substeps = p.substeps;
    req.interp = p.interp;
    vela_rotd_result res{};
    res.points = points.data();
    res.sd_pct = sd_pct.data();
    res.psa_pct = psa_pct.data();
    char msg[256];
    if (vela_rotd(&req, &res, msg, sizeof msg) != VELA_OK) {
        error = msg;
        return false;
    }
    std::vector<double> ms(VELA_MEASURE_COUNT * pair_combos);
    const vela_measures_options mo = options_of(p, threads);
    if (vela_measures_pair(h1.acc.data(), static_cast<int32_t>(pr.nn), h2.acc.data(), static_cast<int32_t>(pr.nn),
                           h1.dt, &mo, ms.data(), nullptr, msg, sizeof msg) != VELA_OK) {
        error = msg;
        return false;
    }
    std::vector<double> fc;
    std::vector<std::string> notes;
    if (!pr.note.empty()) notes.push_back(pr.note);
    std::vector<std::string> fourier_said;
    if (!fourier_cells(p, h1.acc.data(), h2.acc.data(), pr.nn, h1.dt, fc, fourier_said, error)) return false;
    notes.insert(notes.end(), fourier_said.begin(), fourier_said.end());
    out.cells.clear();
    out.note = joined(notes);
    for (std::size_t j = 0; j < ndamp; ++j) {
        std::vector<cell> row = {name1, h1.component, name2, h2.component, p.damping_pct[j]};
        for (std::size_t combo = 0; combo < pair_combos; ++combo)
            for (const int32_t m : p.measures)
                row.emplace_back(
                    in_unit(ms[static_cast<std::size_t>(m) * pair_combos + combo], measure_dim(m), *p.unit));
        for (std::size_t i = 0; i < nper; ++i)
            row.push_back(psa_or_empty(
                p.mask && (unusable(h1.processing, p.periods[i]) || unusable(h2.processing, p.periods[i])),
                in_unit(psa_pct[j * nper + i], dim::accel, *p.unit)));
        if (p.processing) {
            process_cells(h1.processing, row);
            process_cells(h2.processing, row);
        }
        if (p.mask) {
            // The tighter of the two bounds.
            const bool first = vela_process_max_period(h1.processing ? &*h1.processing : nullptr) <=
                               vela_process_max_period(h2.processing ? &*h2.processing : nullptr);
            row.emplace_back(mask_reason(first ? h1.processing : h2.processing));
        }
        for (const double v : fc) row.emplace_back(v);
        out.cells.push_back(std::move(row));
    }
    return true;
}

std::vector<std::vector<cell>> laid_out(const row_plan& p, const std::vector<std::vector<cell>>& wide) {
    if (p.lay == layout::wide) return wide;
    const std::vector<column> cols = value_columns(p);
    const std::size_t nid = id_columns(p).size();
    std::vector<std::vector<cell>> out;
    for (const auto& w : wide) {
        for (std::size_t c = 0; c < cols.size(); ++c) {
            std::vector<cell> row(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(nid));
            row.emplace_back(cols[c].quantity);
            // A measure without a period: an empty cell (CSV), null (JSON).
            if (cols[c].period) row.emplace_back(*cols[c].period);
            else row.emplace_back(std::string());
            if (!p.fourier.empty()) {
                if (cols[c].frequency) row.emplace_back(*cols[c].frequency);
                else row.emplace_back(std::string());
            }
            row.emplace_back(cols[c].unit);
            row.push_back(w[nid + c]);
            out.push_back(std::move(row));
        }
    }
    return out;
}

}  // namespace vflat

namespace vflat {

vela_fourier_request fourier_settings() {
    vela_fourier_request r{};
    r.nfft_rule = VELA_NFFT_POW2;
    r.demean = 0;
    r.taper = 0.0;
    r.bandwidth = VELA_KO_BANDWIDTH;
    r.cutoff = VELA_KO_CUTOFF;
    r.min_bins = VELA_KO_MIN_BINS;
    return r;
}

std::vector<std::string> fourier_notes(const vela_fourier_result& r, int32_t min_bins, double dt) {
    auto count = [](int32_t k) { return std::to_string(k) + (k == 1 ? " frequency " : " frequencies "); };
    auto are = [](int32_t k) { return k == 1 ? " is empty" : " are empty"; };
    std::vector<std::string> notes;
    if (r.above_nyquist > 0)
        notes.push_back(count(r.above_nyquist) + "above the Nyquist frequency (" + shortest(0.5 / dt) + " Hz)" +
                        are(r.above_nyquist));
    if (r.few_bins > 0)
        notes.push_back(count(r.few_bins) + "with fewer than " + std::to_string(min_bins) +
                        " bins in the smoothing window" + are(r.few_bins));
    return notes;
}

std::vector<int32_t> default_measure_list() { return {std::begin(default_measures), std::end(default_measures)}; }

std::string measure_names(const std::vector<int32_t>& measures) {
    std::string s;
    for (const int32_t m : measures) {
        if (!s.empty()) s += ',';
        s += info(m).name;
    }
    return s;
}

dim measure_dim(int32_t m) {
    const std::string_view u = info(m).unit;
    if (u == "cm/s^2") return dim::accel;
    if (u == "cm/s") return dim::velocity;
    if (u == "cm") return dim::length;
    if (u == "m/s") return dim::arias;
    if (u == "s") return dim::time;
    return dim::count;
}

namespace {

// 'text', as messages show what was given (built by appending: GCC 12
// warns falsely on "'" + std::string).
std::string quoted(std::string_view text) {
    std::string q(1, '\'');
    q.append(text);
    q += '\'';
    return q;
}

}  // namespace

bool parse_measures(std::string_view list, std::vector<int32_t>& out, std::string& error) {
    out.clear();
    int32_t count = 0;
    const vela_measure_info* table = vela_measure_table(&count);
    if (list == "all") {
        for (int32_t m = 0; m < count; ++m) out.push_back(m);
        return true;
    }
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view name = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        int32_t found = -1;
        for (int32_t m = 0; m < count; ++m)
            if (name == table[m].name) found = m;
        if (found < 0) {
            std::string known;
            for (int32_t m = 0; m < count; ++m) {
                if (m) known += ", ";
                known += table[m].name;
            }
            error = quoted(name) + " is not a measure (" + known + ", or all)";
            return false;
        }
        if (std::find(out.begin(), out.end(), found) != out.end()) {
            error = quoted(name) + " is given twice";
            return false;
        }
        out.push_back(found);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

}  // namespace vflat
