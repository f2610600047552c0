// The flatfile layer (src/flatfile): records converted by their headers to
// cm/s^2, the one pairing rule, the column names, the long and wide layouts,
// and rows whose every number is the engine's double for the same samples.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "flatfile/flatfile.h"
#include "vela/engine.h"
#include "vela/measures.h"
#include "vela/rotd.h"

namespace {

using vflat::cell;
using vflat::dim;

std::string hex(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g (%a)", v, v);
    return b;
}

void expect_bits(double got, double want, const std::string& what) {
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
        << what << ": got " << hex(got) << ", want " << hex(want);
}

double num(const cell& c) { return std::get<double>(c); }

const std::string at2_g =
    "PEER NGA STRONG MOTION DATABASE RECORD\nTEST 1999, STATION, 090\n"
    "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    6, DT=   .0100 SEC\n  .1  -.2  .3  .4  .5\n  -6E-1\n";
const std::vector<double> at2_values = {0.1, -0.2, 0.3, 0.4, 0.5, -0.6};

// Every record to cm/s^2 by the units its header states, or the caller's
// where it states none: one product per sample (hand-written cases).
struct unit_case {
    const char* what;
    std::string text;
    std::optional<double> dt;
    std::optional<vprep::units> given;
    vprep::units unit;  // the record's
    double scale;       // to cm/s^2
    const char* format;
};

TEST(FlatfileLoad, EveryRecordIsConvertedByItsHeaderToCmS2) {
    const unit_case cases[] = {
        {"AT2 in g", at2_g, std::nullopt, std::nullopt, vprep::units::g, 980.665, "at2"},
        {"AT2 in g, units agreeing", at2_g, 0.01, vprep::units::g, vprep::units::g, 980.665, "at2"},
        {"time,value with a unit heading", "time,acc (m/s2)\n0,0.1\n0.01,-0.2\n0.02,0.3\n", std::nullopt,
         std::nullopt, vprep::units::m_s2, 100.0, "csv"},
        {"one value a line, units given", "0.1\n-0.2\n0.3\n", 0.02, vprep::units::cm_s2, vprep::units::cm_s2, 1.0,
         "plain"},
        {"one value a line in g", "0.1\n-0.2\n0.3\n", 0.02, vprep::units::g, vprep::units::g, 980.665, "plain"},
    };
    for (const auto& c : cases) {
        vflat::load_options opt;
        opt.dt = c.dt;
        opt.unit = c.given;
        vflat::loaded rec;
        vflat::load_error err;
        ASSERT_TRUE(vflat::load_text(c.text, opt, rec, err)) << c.what << ": " << err.what;
        EXPECT_EQ(rec.unit, c.unit) << c.what;
        EXPECT_EQ(rec.format, c.format) << c.what;
        expect_bits(rec.scale, c.scale, std::string(c.what) + " scale");
        ASSERT_EQ(rec.acc.size(), rec.values.size()) << c.what;
        for (std::size_t i = 0; i < rec.acc.size(); ++i)
            expect_bits(rec.acc[i], rec.values[i] * c.scale, std::string(c.what) + " sample " + std::to_string(i));
    }
}

TEST(FlatfileLoad, DemeanSubtractsTheMeanOfTheCmS2Samples) {
    vflat::load_options opt;
    opt.demean = true;
    vflat::loaded rec;
    vflat::load_error err;
    ASSERT_TRUE(vflat::load_text(at2_g, opt, rec, err)) << err.what;
    double sum = 0.0;
    for (const double v : at2_values) sum += v * 980.665;  // in sample order
    const double mean = sum / 6.0;
    expect_bits(rec.mean, mean, "mean");
    for (std::size_t i = 0; i < at2_values.size(); ++i) {
        expect_bits(rec.values[i], at2_values[i], "the file's value");
        expect_bits(rec.acc[i], at2_values[i] * 980.665 - mean, "demeaned sample");
    }
}

// Refusals name what was wrong and the caller's argument, and say what kind
// of problem stopped the load (Python's RecordError.problem).
struct refusal {
    const char* what;
    std::string text;
    std::optional<double> dt;
    std::optional<vprep::units> given;
    const char* message;
    long line;
    vprep::problem kind;
};

TEST(FlatfileLoad, RefusalsNameTheProblemAndTheArgument) {
    const refusal cases[] = {
        {"units disagree", at2_g, std::nullopt, vprep::units::cm_s2,
         "the file is in g, not in the cm/s2 that --input-units gives", 0, vprep::problem::bad_header},
        {"step disagrees", at2_g, 0.02, std::nullopt, "the header gives a step of 0.01 s, not the 0.02 s of --dt/--sps",
         0, vprep::problem::bad_header},
        {"no units", "0.1\n0.2\n", 0.01, std::nullopt,
         "the file does not state its units: give --input-units g, cm/s2 or m/s2", 0, vprep::problem::bad_header},
        {"no step", "0.1\n0.2\n", std::nullopt, vprep::units::g,
         "one value a line gives no time step: give --dt or --sps", 0, vprep::problem::bad_header},
        {"bad value", "0.1\n0.2x\n", 0.01, vprep::units::g, "", 2, vprep::problem::bad_value},
        {"empty", "", std::nullopt, std::nullopt, "the input is empty", 0, vprep::problem::unknown_format},
    };
    for (const auto& c : cases) {
        vflat::load_options opt;
        opt.dt = c.dt;
        opt.unit = c.given;
        vflat::loaded rec;
        vflat::load_error err;
        EXPECT_FALSE(vflat::load_text(c.text, opt, rec, err)) << c.what;
        if (c.message[0] != '\0') {
            EXPECT_EQ(err.what, c.message) << c.what;
        }
        EXPECT_EQ(err.line, c.line) << c.what;
        EXPECT_EQ(err.kind, c.kind) << c.what;
    }
    // Python names its keywords instead of the command's options.
    vflat::load_options py;
    py.unit = vprep::units::cm_s2;
    py.units_arg = "units=";
    vflat::loaded rec;
    vflat::load_error err;
    EXPECT_FALSE(vflat::load_text(at2_g, py, rec, err));
    EXPECT_EQ(err.what, "the file is in g, not in the cm/s2 that units= gives");
    EXPECT_EQ(vflat::message("f.at2", {5, "no number", vprep::problem::bad_value}), "f.at2: line 5: no number");
    EXPECT_EQ(vflat::message("-", {0, "the input is empty", vprep::problem::unknown_format}),
              "standard input: the input is empty");
}

TEST(FlatfileLoad, UnitsMayBeLeftUnknownWhereTheCallerAllowsIt) {
    vflat::load_options opt;
    opt.dt = 0.01;
    opt.require_units = false;
    vflat::loaded rec;
    vflat::load_error err;
    ASSERT_TRUE(vflat::load_text("1\n2\n", opt, rec, err)) << err.what;
    EXPECT_EQ(rec.unit, vprep::units::unknown);
    EXPECT_TRUE(rec.acc.empty());
    EXPECT_EQ(rec.values.size(), 2u);
}

// The one pairing rule: the same step exactly, both cut to the shorter.
TEST(FlatfilePair, SameStepCutToTheShorter) {
    struct row {
        double dt1;
        std::size_t n1;
        double dt2;
        std::size_t n2;
        bool ok;
        std::size_t nn;
        const char* said;  // the note, or the error
    };
    const row rows[] = {
        {0.01, 500, 0.01, 500, true, 500, ""},
        {0.01, 500, 0.01, 498, true, 498,
         "the components differ in length (500 and 498 samples): the first 498 of each were used"},
        {0.005, 3, 0.005, 7, true, 3,
         "the components differ in length (3 and 7 samples): the first 3 of each were used"},
        {0.01, 500, 0.02, 500, false, 0, "the time steps differ (0.01 s and 0.02 s)"},
        // A step that differs in its last bit is another step: nothing is
        // resampled.
        {0.01, 5, std::nextafter(0.01, 1.0), 5, false, 0, "the time steps differ (0.01 s and 0.010000000000000002 s)"},
    };
    for (const auto& r : rows) {
        vflat::pairing p;
        std::string error;
        EXPECT_EQ(vflat::pair(r.dt1, r.n1, r.dt2, r.n2, p, error), r.ok) << r.said;
        if (r.ok) {
            EXPECT_EQ(p.nn, r.nn);
            EXPECT_EQ(p.note, r.said);
        } else {
            EXPECT_EQ(error, r.said);
        }
    }
}

// Units in every name (hand-written: what flatfiles call these columns).
TEST(FlatfileNames, EveryColumnNamesItsUnit) {
    const auto& g = vflat::accel_unit_of(vprep::units::g);
    const auto& cm = vflat::accel_unit_of(vprep::units::cm_s2);
    const auto& m = vflat::accel_unit_of(vprep::units::m_s2);
    EXPECT_EQ(vflat::column_name("psa", dim::accel, g, 0.2), "psa_g_T0.200");
    EXPECT_EQ(vflat::column_name("psa", dim::accel, cm, 0.0125), "psa_cm_s2_T0.0125");
    EXPECT_EQ(vflat::column_name("rotd50_psa", dim::accel, m, 20.0), "rotd50_psa_m_s2_T20.000");
    EXPECT_EQ(vflat::column_name("sd", dim::length, g, 1.0), "sd_cm_T1.000");
    EXPECT_EQ(vflat::column_name("pgv", dim::velocity, g), "pgv_cm_s");
    EXPECT_EQ(vflat::column_name("h1_ia", dim::arias, g), "h1_ia_m_s");
    EXPECT_EQ(vflat::column_name("d5_95", dim::time, g), "d5_95_s");
    EXPECT_EQ(vflat::column_name("substeps", dim::count, g), "substeps");
    EXPECT_EQ(vflat::pct_name(50), "rotd50");
    EXPECT_EQ(vflat::pct_name(0), "rotd00");
    EXPECT_EQ(vflat::pct_name(100), "rotd100");
    EXPECT_EQ(vflat::pct_name(12.5), "rotd12.5");
    EXPECT_EQ(vflat::period_label(0.1 + 0.2), "0.30000000000000004");
    expect_bits(vflat::in_unit(980.665, dim::accel, g), 1.0, "one g");
    expect_bits(vflat::in_unit(3.0, dim::velocity, g), 3.0, "velocities pass");
    // The measures' own table names the same columns in cm/s^2.
    for (int32_t k = 0; k < VELA_MEASURE_COUNT; ++k) {
        const vela_measure_info& row = vela_measure_table(nullptr)[k];
        EXPECT_EQ(vflat::column_name(row.name, vflat::measure_dim(k), cm), row.column) << row.name;
    }
}

vflat::row_plan plan(bool pairs, std::vector<double> periods, std::vector<double> damping) {
    vflat::row_plan p;
    p.pairs = pairs;
    p.periods = std::move(periods);
    p.damping_pct = std::move(damping);
    std::string error;
    EXPECT_TRUE(vflat::finish(p, error)) << error;
    return p;
}

TEST(FlatfileLayout, DefaultColumnsOfARecordAndOfAPair) {
    const auto one = plan(false, {0.01, 1.0}, {5.0});
    EXPECT_EQ(vflat::table_columns(one),
              (std::vector<std::string>{"record", "component", "damping_pct", "pga_g", "pgv_cm_s", "pgd_cm", "ia_m_s",
                                        "d5_75_s", "d5_95_s", "cav_cm_s", "psa_g_T0.010", "psa_g_T1.000"}));
    const auto two = plan(true, {1.0}, {5.0});
    std::vector<std::string> want = {"record_h1", "component_h1", "record_h2", "component_h2", "damping_pct"};
    for (const char* part : {"h1_", "h2_", "gm_", "rotd50_"})
        for (const char* m : {"pga_g", "pgv_cm_s", "pgd_cm", "ia_m_s", "d5_75_s", "d5_95_s", "cav_cm_s"})
            want.push_back(std::string(part) + m);
    want.emplace_back("rotd50_psa_g_T1.000");
    EXPECT_EQ(vflat::table_columns(two), want);
    auto lng = one;
    lng.lay = vflat::layout::long_;
    EXPECT_EQ(vflat::table_columns(lng), (std::vector<std::string>{"record", "component", "damping_pct", "quantity",
                                                                    "period_s", "unit", "value"}));
    vflat::row_plan rep;
    rep.periods = {0.1, 0.2, 0.1};
    std::string error;
    EXPECT_FALSE(vflat::finish(rep, error));
    EXPECT_EQ(error, "period 0.1 s is given twice: a flatfile names each period once");
}

TEST(FlatfileLayout, TheLongLayoutIsTheWideOneARowPerValue) {
    auto p = plan(false, {0.5, 2.0}, {5.0, 10.0});
    p.measures = {VELA_M_PGA, VELA_M_IA};
    const std::vector<std::vector<cell>> wide = {{std::string("r"), std::string("c"), 5.0, 1.0, 2.0, 3.0, 4.0},
                                                 {std::string("r"), std::string("c"), 10.0, 1.0, 2.0, 5.0, 6.0}};
    EXPECT_EQ(vflat::laid_out(p, wide), wide);
    p.lay = vflat::layout::long_;
    const auto rows = vflat::laid_out(p, wide);
    ASSERT_EQ(rows.size(), 8u);
    const std::vector<cell> first = {std::string("r"), std::string("c"), 5.0, std::string("pga"), std::string(""),
                                     std::string("g"), 1.0};
    const std::vector<cell> last = {std::string("r"), std::string("c"), 10.0, std::string("psa"), 2.0,
                                    std::string("g"), 6.0};
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1][3], cell(std::string("ia")));
    EXPECT_EQ(rows[1][5], cell(std::string("m/s")));
    EXPECT_EQ(rows[7], last);
}

// A decaying sine at 100 sps, in cm/s^2.
vflat::loaded synthetic(std::size_t n, double f, double phase) {
    vflat::loaded r;
    r.dt = 0.01;
    r.unit = vprep::units::cm_s2;
    r.component = "x";
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * r.dt;
        r.acc.push_back(200.0 * std::sin(f * t + phase) * std::exp(-t / 3.0));
    }
    r.values = r.acc;
    return r;
}

TEST(FlatfileRows, ARecordRowIsTheEnginesDoubles) {
    auto p = plan(false, {0.02, 0.3, 1.0}, {2.0, 5.0});
    p.measures = vflat::default_measure_list();
    const vflat::loaded rec = synthetic(1500, 9.0, 0.3);
    vflat::rows out;
    std::string error;
    ASSERT_TRUE(vflat::record_rows(p, "syn", rec, 1, out, error)) << error;
    std::vector<vela_point> pts(6);
    const vela_request req{rec.acc.data(), 1500, 0.01, p.periods.data(), 3, p.hh.data(), 2, 1,
                           VELA_SUBSTEPS_AUTO, VELA_INTERP_LINEAR};
    ASSERT_EQ(vela_spectrum(&req, pts.data(), nullptr, 0), VELA_OK);
    std::vector<double> ms(VELA_MEASURE_COUNT);
    vela_measures_options mo;
    vela_measures_defaults(&mo);
    mo.spectral = 0;
    ASSERT_EQ(vela_measures(rec.acc.data(), 1500, 0.01, &mo, ms.data(), nullptr, 0), VELA_OK);
    ASSERT_EQ(out.cells.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        const auto& row = out.cells[j];
        ASSERT_EQ(row.size(), 3u + 7u + 3u);
        EXPECT_EQ(row[0], cell(std::string("syn")));
        EXPECT_EQ(row[1], cell(std::string("x")));
        expect_bits(num(row[2]), p.damping_pct[j], "damping");
        expect_bits(num(row[3]), ms[VELA_M_PGA] / 980.665, "pga in g");
        expect_bits(num(row[4]), ms[VELA_M_PGV], "pgv");
        expect_bits(num(row[6]), ms[VELA_M_IA], "ia");
        expect_bits(num(row[9]), ms[VELA_M_CAV], "cav");
        for (std::size_t i = 0; i < 3; ++i)
            expect_bits(num(row[10 + i]), pts[j * 3 + i].psa / 980.665, "psa " + std::to_string(i));
    }
    // PGA, PGV, PGD are vela_ground_motion's.
    vela_ground gm{};
    ASSERT_EQ(vela_ground_motion(rec.acc.data(), 1500, 0.01, &gm, nullptr, 0), VELA_OK);
    expect_bits(num(out.cells[0][3]), gm.pga / 980.665, "pga is the ground motion's");
    expect_bits(num(out.cells[0][5]), gm.pgd, "pgd is the ground motion's");
}

TEST(FlatfileRows, APairRowIsRotdAndTheMeasuresOfTheCutPair) {
    auto p = plan(true, {0.1, 1.0}, {5.0});
    p.measures = {VELA_M_PGA, VELA_M_PGV, VELA_M_IA};
    const vflat::loaded h1 = synthetic(1200, 7.0, 0.0), h2 = synthetic(1100, 11.0, 1.0);
    vflat::rows out;
    std::string error;
    ASSERT_TRUE(vflat::pair_rows(p, "a", h1, "b", h2, 1, out, error)) << error;
    EXPECT_EQ(out.note, "the components differ in length (1200 and 1100 samples): the first 1100 of each were used");
    ASSERT_EQ(out.cells.size(), 1u);
    const auto& row = out.cells[0];
    ASSERT_EQ(row.size(), 5u + 4u * 3u + 2u);
    vela_ground g1{}, g2{};
    ASSERT_EQ(vela_ground_motion(h1.acc.data(), 1100, 0.01, &g1, nullptr, 0), VELA_OK);
    ASSERT_EQ(vela_ground_motion(h2.acc.data(), 1100, 0.01, &g2, nullptr, 0), VELA_OK);
    expect_bits(num(row[5]), g1.pga / 980.665, "h1 pga of the cut record");
    expect_bits(num(row[8]), g2.pga / 980.665, "h2 pga");
    expect_bits(num(row[11]), std::sqrt(g1.pga * g2.pga) / 980.665, "gm pga");
    expect_bits(num(row[12]), std::sqrt(g1.pgv * g2.pgv), "gm pgv");
    // RotD50 of PGA, PGV and PSA: vela_rotd's, on the first 1100 samples.
    const double pct = 50.0;
    std::vector<vela_rotd_point> pts(2);
    std::vector<double> sd(2), psa(2), ground(3);
    vela_rotd_request req{};
    req.a1 = h1.acc.data();
    req.n1 = 1200;
    req.a2 = h2.acc.data();
    req.n2 = 1100;
    req.dt = 0.01;
    req.periods = p.periods.data();
    req.nper = 2;
    req.dampings = p.hh.data();
    req.ndamp = 1;
    req.percentiles = &pct;
    req.npct = 1;
    req.angle_step = 1.0;
    req.gm_percentile = 50.0;
    req.threads = 1;
    req.substeps = VELA_SUBSTEPS_AUTO;
    vela_rotd_result res{};
    res.points = pts.data();
    res.sd_pct = sd.data();
    res.psa_pct = psa.data();
    res.ground_pct = ground.data();
    ASSERT_EQ(vela_rotd(&req, &res, nullptr, 0), VELA_OK);
    expect_bits(num(row[14]), ground[0] / 980.665, "rotd50 pga");
    expect_bits(num(row[15]), ground[1], "rotd50 pgv");
    expect_bits(num(row[17]), psa[0] / 980.665, "rotd50 psa T0.1");
    expect_bits(num(row[18]), psa[1] / 980.665, "rotd50 psa T1");
    // Different steps: refused, with the rule's reason.
    vflat::loaded other = h2;
    other.dt = 0.02;
    EXPECT_FALSE(vflat::pair_rows(p, "a", h1, "b", other, 1, out, error));
    EXPECT_EQ(error, "the time steps differ (0.01 s and 0.02 s)");
}

TEST(FlatfileMeasures, NamesAreReadAsTheTableHasThem) {
    std::vector<int32_t> m;
    std::string error;
    ASSERT_TRUE(vflat::parse_measures("ia,cav,t95", m, error)) << error;
    EXPECT_EQ(m, (std::vector<int32_t>{VELA_M_IA, VELA_M_CAV, VELA_M_T95}));
    ASSERT_TRUE(vflat::parse_measures("all", m, error));
    EXPECT_EQ(m.size(), static_cast<std::size_t>(VELA_MEASURE_COUNT));
    EXPECT_FALSE(vflat::parse_measures("ia,psa", m, error));
    EXPECT_EQ(error.rfind("'psa' is not a measure (pga, pgv, pgd, ia,", 0), 0u) << error;
    EXPECT_FALSE(vflat::parse_measures("ia,ia", m, error));
    EXPECT_EQ(error, "'ia' is given twice");
    EXPECT_EQ(vflat::measure_names(vflat::default_measure_list()), "pga,pgv,pgd,ia,d5_75,d5_95,cav");
}

}  // namespace
