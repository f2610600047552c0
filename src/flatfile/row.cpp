// The flatfile row: which quantities, in which order, under which names.
#include <algorithm>
#include <cmath>
#include <limits>

#include "flatfile/flatfile.h"
#include "vela/engine.h"
#include "vela/rotd.h"

namespace vflat {

namespace {

// The scalar measures of one component, in column order: the one table
// that names them, gives their unit and says where each value comes from.
struct scalar_measure {
    const char* name;
    dim d;
    double vela_ground::*member;
};
constexpr scalar_measure scalar_measures[] = {
    {"pga", dim::accel, &vela_ground::pga},
    {"pgv", dim::velocity, &vela_ground::pgv},
    {"pgd", dim::length, &vela_ground::pgd},
};
constexpr std::size_t nscalar = sizeof scalar_measures / sizeof scalar_measures[0];

// A pair's rows give each scalar measure of H1, of H2 and of their
// combination: the geometric mean sqrt(x1 * x2), and the RotD50 of the
// rotated record.
constexpr const char* pair_parts[] = {"h1", "h2", "gm"};
constexpr double rotd_percentile = 50.0;

using scalars = std::vector<double>;  // nscalar, in cm and s

bool component_scalars(const double* aa, std::size_t nn, double dt, scalars& out, std::string& error) {
    vela_ground g{};
    char msg[256];
    if (vela_ground_motion(aa, static_cast<int32_t>(nn), dt, &g, msg, sizeof msg) != VELA_OK) {
        error = msg;
        return false;
    }
    out.clear();
    for (const auto& m : scalar_measures) out.push_back(g.*m.member);
    return true;
}

void scalar_columns(const row_plan& p, const std::string& prefix, std::vector<column>& c) {
    for (const auto& m : scalar_measures) {
        const std::string q = prefix + m.name;
        c.push_back({column_name(q, m.d, *p.unit), q, std::nullopt, unit_text(m.d, *p.unit)});
    }
}

void spectrum_columns(const row_plan& p, const std::string& prefix, std::vector<column>& c) {
    const std::string q = prefix + "psa";
    for (const double t : p.periods) c.push_back({column_name(q, dim::accel, *p.unit, t), q, t, p.unit->name});
}

}  // namespace

bool finish(row_plan& p, std::string& error) {
    for (std::size_t i = 0; i < p.periods.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (p.periods[j] == p.periods[i]) {
                error = "period " + shortest(p.periods[i]) + " s is given twice: a flatfile names each period once";
                return false;
            }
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
        // The rotated record's peaks: PGA, PGV and PGD, as vela rotd names them.
        const std::string r = pct_name(rotd_percentile) + "_";
        for (std::size_t m = 0; m < 3; ++m) {
            const auto& s = scalar_measures[m];
            c.push_back({column_name(r + s.name, s.d, *p.unit), r + s.name, std::nullopt, unit_text(s.d, *p.unit)});
        }
        spectrum_columns(p, r, c);
    } else {
        scalar_columns(p, "", c);
        spectrum_columns(p, "", c);
    }
    return c;
}

std::vector<std::string> table_columns(const row_plan& p) {
    std::vector<std::string> c = id_columns(p);
    if (p.lay == layout::long_) {
        c.insert(c.end(), {"quantity", "period_s", "unit", "value"});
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
    scalars sc;
    if (!component_scalars(rec.acc.data(), rec.acc.size(), rec.dt, sc, error)) return false;
    out.cells.clear();
    out.note.clear();
    for (std::size_t j = 0; j < p.hh.size(); ++j) {
        std::vector<cell> row = {name, rec.component, p.damping_pct[j]};
        for (std::size_t m = 0; m < nscalar; ++m)
            row.emplace_back(in_unit(sc[m], scalar_measures[m].d, *p.unit));
        for (std::size_t i = 0; i < nper; ++i) row.emplace_back(in_unit(points[j * nper + i].psa, dim::accel, *p.unit));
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
    std::vector<double> sd_pct(nper * ndamp), psa_pct(nper * ndamp), ground_pct(3);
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
    res.ground_pct = ground_pct.data();
    char msg[256];
    if (vela_rotd(&req, &res, msg, sizeof msg) != VELA_OK) {
        error = msg;
        return false;
    }
    scalars s1, s2;
    if (!component_scalars(h1.acc.data(), pr.nn, h1.dt, s1, error) ||
        !component_scalars(h2.acc.data(), pr.nn, h2.dt, s2, error))
        return false;
    out.cells.clear();
    out.note = pr.note;
    for (std::size_t j = 0; j < ndamp; ++j) {
        std::vector<cell> row = {name1, h1.component, name2, h2.component, p.damping_pct[j]};
        for (const scalars* s : {&s1, &s2})
            for (std::size_t m = 0; m < nscalar; ++m) row.emplace_back(in_unit((*s)[m], scalar_measures[m].d, *p.unit));
        for (std::size_t m = 0; m < nscalar; ++m)
            row.emplace_back(in_unit(std::sqrt(s1[m] * s2[m]), scalar_measures[m].d, *p.unit));
        for (std::size_t m = 0; m < 3; ++m) row.emplace_back(in_unit(ground_pct[m], scalar_measures[m].d, *p.unit));
        for (std::size_t i = 0; i < nper; ++i) row.emplace_back(in_unit(psa_pct[j * nper + i], dim::accel, *p.unit));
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
            row.emplace_back(cols[c].unit);
            row.push_back(w[nid + c]);
            out.push_back(std::move(row));
        }
    }
    return out;
}

}  // namespace vflat
