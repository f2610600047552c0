// specprep and its readers: the real records against their series files,
// a hand-made fixture of each format, conversions, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "input/records.h"

// The largest single request to operator new since the last reset, so that a
// test can tell what a parse asked for.  Every allocation of this program
// comes through here; the other forms of new and delete default to these.
namespace {
std::atomic<std::size_t> largest_request{0};
}  // namespace

__attribute__((noinline)) void* operator new(std::size_t n) {
    std::size_t seen = largest_request.load(std::memory_order_relaxed);
    while (n > seen && !largest_request.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string program = SPECPREP;
const std::string shared = std::string(VELA_SHARED_DATA) + "/";
const std::string fixtures = std::string(VELA_SOURCE_DIR) + "/tests/data/prep/";

std::string text_of(const std::string& path) {
    std::string t;
    if (!vtest::read_file(path, t)) ADD_FAILURE() << "cannot read " << path;
    return t;
}

// Replaces the one occurrence of `from`, so that a variant of a fixture
// differs from it in exactly the way a case says.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Where two multi-line texts part, for a readable failure on long outputs.
std::string first_difference(const std::string& got, const std::string& want) {
    std::size_t i = 0, line = 1;
    while (i < got.size() && i < want.size() && got[i] == want[i]) line += got[i++] == '\n';
    if (i == got.size() && i == want.size()) return "";
    return "first difference on line " + std::to_string(line) + " (sizes " + std::to_string(got.size()) + " and " +
           std::to_string(want.size()) + ")";
}

// An AT2 file with the given fourth header line and data lines.
std::string at2(const char* line4, const char* data) {
    return std::string("PEER NGA STRONG MOTION DATABASE RECORD\n"
                       "Test event, 1/2/2003, Test Station, 090\n"
                       "ACCELERATION TIME SERIES IN UNITS OF G\n") +
           line4 + "\n" + data;
}

// ---- the real records ----------------------------------------------------

struct real_case {
    const char* name;
    const char* original;
    const char* series;
    const char* summary;
};

const real_case real_cases[] = {
    {"ElCentroChopraCsv", "elcentro_chopra.csv", "elc1940_ns_chopra_g.txt",
     "time,value text, 1560 samples, dt 0.02 s (50 sps), units g: scale to cm/s^2 980.665"},
    {"Rsn6LeadingPointAt2", "RSN6_IMPVALL.I_I-ELC180-hor1.AT2", "rsn6_elc180_g.txt",
     "PEER AT2, 5372 samples, dt 0.01 s (100 sps), units g: scale to cm/s^2 980.665"},
    {"Rsn8883Comp360", "RSN8883_14383980_13849360.AT2", "rsn8883_anaheim_360_g.txt",
     "PEER AT2, 16396 samples, dt 0.005 s (200 sps), units g: scale to cm/s^2 980.665"},
    {"Rsn8883Comp090", "RSN8883_14383980_13849090.AT2", "rsn8883_anaheim_090_g.txt",
     "PEER AT2, 16396 samples, dt 0.005 s (200 sps), units g: scale to cm/s^2 980.665"},
    {"Rsn8884Comp360", "RSN8884_14383980_13873360.AT2", "rsn8884_brea_360_g.txt",
     "PEER AT2, 16596 samples, dt 0.005 s (200 sps), units g: scale to cm/s^2 980.665"},
    {"Rsn8884Comp090", "RSN8884_14383980_13873090.AT2", "rsn8884_brea_090_g.txt",
     "PEER AT2, 16596 samples, dt 0.005 s (200 sps), units g: scale to cm/s^2 980.665"},
    {"WhittierCat090Smc", "A-CAT090.AT2.smc", "whittier_acat090_cms2.txt",
     "USGS SMC, 1646 samples, dt 0.02 s (50 sps), units cm/s^2: scale to cm/s^2 1"},
    {"WhittierCat180Smc", "A-CAT180.AT2.smc", "whittier_acat180_cms2.txt",
     "USGS SMC, 1646 samples, dt 0.02 s (50 sps), units cm/s^2: scale to cm/s^2 1"},
    {"Rsn1044RotatedAt2", "RSN1044_DirRot2.AT2", "rsn1044_newhall_dirrot2_g.txt",
     "PEER AT2, 2000 samples, dt 0.02 s (50 sps), units g: scale to cm/s^2 980.665"},
};

void PrintTo(const real_case& c, std::ostream* os) { *os << c.original; }

class RealRecord : public testing::TestWithParam<real_case> {};

TEST_P(RealRecord, ConvertsToItsSeriesFileByteForByte) {
    const real_case& c = GetParam();
    std::string series;
    if (!vtest::read_file(shared + "series/" + c.series, series)) GTEST_SKIP() << "no shared data in " << shared;
    const auto r = vtest::run(program, {shared + "original/" + c.original}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == series) << first_difference(r.out, series);
    EXPECT_EQ(r.err, "specprep: " + std::string(c.summary) + "\n");
}

INSTANTIATE_TEST_SUITE_P(SharedData, RealRecord, testing::ValuesIn(real_cases),
                         [](const testing::TestParamInfo<real_case>& i) { return std::string(i.param.name); });

TEST(RealRecordInfo, NamesWhatTheHeaderHas) {
    struct info_case {
        const char* original;
        const char* info;
    };
    const info_case cases[] = {
        {"RSN6_IMPVALL.I_I-ELC180-hor1.AT2",
         "format=at2\nsamples=5372\ndt=0.01\nsps=100\nunits=g\nscale_to_cm_s2=980.665\n"
         "station=El Centro Array #9\ncomponent=180\n"},
        // A rotated record's line 2 is a note, not "event, date, station, component".
        {"RSN1044_DirRot2.AT2", "format=at2\nsamples=2000\ndt=0.02\nsps=50\nunits=g\nscale_to_cm_s2=980.665\n"},
        {"A-CAT180.AT2.smc", "format=smc\nsamples=1646\ndt=0.02\nsps=50\nunits=cm/s^2\nscale_to_cm_s2=1\n"},
    };
    for (const auto& c : cases) {
        const std::string path = shared + "original/" + c.original;
        std::string probe;
        if (!vtest::read_file(path, probe)) GTEST_SKIP() << "no shared data in " << shared;
        const auto r = vtest::run(program, {"--info", path}, "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.info) << c.original;
        EXPECT_EQ(r.err, "") << c.original;
    }
}

TEST(RealRecordInput, StandardInputReadsLikeAPath) {
    std::string original, series;
    if (!vtest::read_file(shared + "original/RSN6_IMPVALL.I_I-ELC180-hor1.AT2", original) ||
        !vtest::read_file(shared + "series/rsn6_elc180_g.txt", series))
        GTEST_SKIP() << "no shared data in " << shared;
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
        const auto r = vtest::run(program, args, original);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == series) << first_difference(r.out, series);
    }
}

TEST(RealRecordInput, CutSmcFileIsTruncated) {
    std::string original;
    if (!vtest::read_file(shared + "original/A-CAT090.AT2.smc", original)) GTEST_SKIP() << "no shared data";
    // Cut 20 characters into the 100th data line (the header and comments
    // take 36 lines): the second field of that line is begun, not finished.
    std::size_t at = 0;
    for (int line = 0; line < 135; ++line) at = original.find('\n', at) + 1;
    const auto r = vtest::run(program, {}, original.substr(0, at + 20));
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "specprep: line 136: file ends in the middle of a line, at sample 497 of the 1646 the header promises\n");
}

// ---- the hand-made fixtures ----------------------------------------------

TEST(Fixtures, EachFormatAsWritten) {
    struct fixture_case {
        const char* file;
        const char* out;
        const char* err;
        const char* info;
    };
    const fixture_case cases[] = {
        // -1.2345678E+02 fills its 14 columns and touches its neighbour: cut
        // by column.
        {"smc.smc",
         "1.0000000E+00\n-1.2345678E+02\n2.5000000E-01\n0.0000000E+00\n-5.0000000E-01\n9.8765432E+01\n"
         "-1.0000000E-03\n3.0000000E+00\n-3.0000000E+00\n1.5000000E+01\n-2.0000000E+00\n4.0000000E-02\n",
         "USGS SMC, 12 samples, dt 0.005 s (200 sps), units cm/s^2: scale to cm/s^2 1",
         "format=smc\nsamples=12\ndt=0.005\nsps=200\nunits=cm/s^2\nscale_to_cm_s2=1\n"},
        // -123.45678 fills its ten columns and touches 0.50000.
        {"cosmos_v2.v2",
         "0.50000\n-123.45678\n12.34567\n-0.00001\n0.00000\n7.25000\n-7.25000\n99.99999\n1.00000\n-2.50000\n",
         "COSMOS, 10 samples, dt 0.01 s (100 sps), units cm/s^2: scale to cm/s^2 1",
         "format=cosmos\nsamples=10\ndt=0.01\nsps=100\nunits=cm/s^2\nscale_to_cm_s2=1\n"},
        // 2000 gal / 2^23 counts: every sample is an exact binary fraction.
        {"knet.EW",
         "1000\n-500\n0.0002384185791015625\n-0.0002384185791015625\n0\n2000\n0.0007152557373046875\n"
         "250\n-1000\n0.000476837158203125\n15.625\n-15.625\n0.0016689300537109375\n0.244140625\n"
         "-2000\n0.0011920928955078125\n0.9765625\n-0.0007152557373046875\n2.9432773590087891\n",
         "K-NET ASCII, 19 samples, dt 0.01 s (100 sps), counts x 2000(gal)/8388608, units cm/s^2: "
         "scale to cm/s^2 1",
         "format=knet\nsamples=19\ndt=0.01\nsps=100\nunits=cm/s^2\nscale_to_cm_s2=1\nstation=TST001\n"
         "component=E-W\n"},
        // A touching pair, and a D exponent, which is printed.
        {"at2.AT2", ".5000E-02\n-.1200E+00\n.3000E-01\n-0.7500E-02\n0.001\n-2.5\n0.0\n",
         "PEER AT2, 7 samples, dt 0.01 s (100 sps), units g: scale to cm/s^2 980.665",
         "format=at2\nsamples=7\ndt=0.01\nsps=100\nunits=g\nscale_to_cm_s2=980.665\nstation=Fixture Station\n"
         "component=090\n"},
        {"csv.csv", "0\n0.0063\n-0.0125\n1.5E-02\n0\n",
         "time,value text, 5 samples, dt 0.02 s (50 sps), units g: scale to cm/s^2 980.665",
         "format=csv\nsamples=5\ndt=0.02\nsps=50\nunits=g\nscale_to_cm_s2=980.665\n"},
    };
    for (const auto& c : cases) {
        const auto r = vtest::run(program, {fixtures + c.file}, "");
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.file;
        EXPECT_EQ(r.err, "specprep: " + std::string(c.err) + "\n") << c.file;
        const auto info = vtest::run(program, {"--info", fixtures + c.file}, "");
        EXPECT_EQ(info.out, c.info) << c.file;
    }
}

TEST(CosmosFixture, HeaderVariants) {
    const std::string v2 = text_of(fixtures + "cosmos_v2.v2");
    using edits = std::vector<std::pair<std::string, std::string>>;
    // In the fixture, real-header value 34 is 100 (samples per second) and
    // value 62 is 0.01 (seconds); no other real is either.
    struct variant {
        const char* what;
        edits change;
        std::optional<vprep::problem> error;  // none: parses
        double dt;
        vprep::units unit;
    };
    const variant cases[] = {
        {"V1 block line", {{"10 acceleration pts", "10 uncor. accel. pts"}}, std::nullopt, 0.01, vprep::units::cm_s2},
        {"units of g", {{"units=cm/sec2 (04)", "units=g (02)"}}, std::nullopt, 0.01, vprep::units::g},
        {"rate only", {{"   100.000000", "   200.000000"}, {"     0.010000", "  -999.000000"}}, std::nullopt, 0.005,
         vprep::units::cm_s2},
        {"rate and interval disagree", {{"   100.000000", "    50.000000"}}, vprep::problem::bad_header, 0, {}},
        {"neither rate nor interval",
         {{"   100.000000", "  -999.000000"}, {"     0.010000", "  -999.000000"}},
         vprep::problem::bad_header, 0, {}},
        {"length disagrees with approx secs", {{"approx    0 secs", "approx   30 secs"}}, vprep::problem::bad_header,
         0, {}},
        {"velocity block first", {{"acceleration pts", "velocity pts"}}, vprep::problem::bad_header, 0, {}},
        {"block promises fewer", {{"      10 acceleration", "       9 acceleration"}}, vprep::problem::count_mismatch,
         0, {}},
        {"block promises more", {{"      10 acceleration", "      11 acceleration"}}, vprep::problem::count_mismatch,
         0, {}},
        {"value without a point", {{"   7.25000", "    725000"}}, vprep::problem::bad_value, 0, {}},
        {"comment count too high", {{"   1 Comment line(s)", "   2 Comment line(s)"}}, vprep::problem::bad_header, 0,
         {}},
    };
    for (const auto& c : cases) {
        std::string text = v2;
        for (const auto& [from, to] : c.change) text = replaced(text, from, to);
        const vprep::parsed p = vprep::parse(text);
        if (c.error) {
            EXPECT_FALSE(p.rec) << c.what;
            EXPECT_EQ(p.error.kind, *c.error) << c.what << ": " << p.error.what;
            continue;
        }
        ASSERT_TRUE(p.rec) << c.what << ": line " << p.error.line << ": " << p.error.what;
        EXPECT_EQ(p.rec->fmt, vprep::format::cosmos) << c.what;
        EXPECT_EQ(p.rec->dt, c.dt) << c.what;
        EXPECT_EQ(p.rec->unit, c.unit) << c.what;
        EXPECT_EQ(p.rec->samples.size(), 10u) << c.what;
    }
}

TEST(KnetFixture, EachSampleIsRoundedOnce) {
    std::string knet = text_of(fixtures + "knet.EW");
    knet = replaced(knet, "2000(gal)/8388608", "7845(gal)/8223790");
    knet = knet.substr(0, knet.find("  4194304")) + "        3\n";
    const vprep::parsed p = vprep::parse(knet);
    ASSERT_TRUE(p.rec) << p.error.what;
    // The double nearest 23535/8223790; 3 * (7845/8223790) rounds twice and
    // lands one step lower, on 0.0028618191855579967.
    EXPECT_EQ(vprep::samples_text(*p.rec, false), "0.0028618191855579972\n");
}

// ---- conversions and copies ----------------------------------------------

TEST(Samples, CopiedUnlessAConversionApplies) {
    struct conversion_case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        const char* out;
    };
    const conversion_case cases[] = {
        {"text copied digit for digit", {}, at2("NPTS=  3, DT= .0100 SEC", "  .5000E-02  -1.20E+00 +7.\n"),
         ".5000E-02\n-1.20E+00\n+7.\n"},
        {"Fortran D exponents printed", {}, at2("NPTS=  3, DT= .0100 SEC", "1.0D-03 -2.5d+01 .5E-3\n"),
         "0.001\n-25\n.5E-3\n"},
        {"g to cm/s^2", {"--cm"}, at2("NPTS=  3, DT= .0100 SEC", "0.5 -1.0D-03 2\n"),
         "490.33249999999998\n-0.98066500000000001\n1961.3299999999999\n"},
        {"m/s^2 to cm/s^2", {"--cm"}, "t,a (m/s^2)\n0,0.01\n0.01,-2.5\n", "1\n-250\n"},
        {"gal needs no conversion", {"--cm"}, "t,a (gal)\n0,1.50\n0.01,-2.5E+00\n", "1.50\n-2.5E+00\n"},
    };
    for (const auto& c : cases) {
        const auto r = vtest::run(program, c.args, c.input);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

TEST(Samples, CmSummaryAndInfoDescribeWhatIsWritten) {
    const std::string in = at2("NPTS=  2, DT= .0200 SEC", "0.5 1.0\n");
    const auto r = vtest::run(program, {"--cm"}, in);
    EXPECT_EQ(r.err, "specprep: PEER AT2, 2 samples, dt 0.02 s (50 sps), units g, written in cm/s^2: scale to cm/s^2 1\n");
    const auto info = vtest::run(program, {"--cm", "--info"}, in);
    EXPECT_EQ(info.out,
              "format=at2\nsamples=2\ndt=0.02\nsps=50\nunits=cm/s^2\nscale_to_cm_s2=1\nstation=Test Station\n"
              "component=090\n");
}

// ---- readers ------------------------------------------------------------

TEST(At2Header, EverySpellingOfLine4) {
    struct line4_case {
        const char* line4;
        double dt;
    };
    const line4_case cases[] = {
        {"NPTS=   3, DT=   .0100 SEC,", 0.01},   // NGA-West2
        {"NPTS=  3, DT= .02000 SEC", 0.02},      // NGA, as the Whittier records had it
        {"3    0.0050    NPTS, DT", 0.005},      // the oldest PEER files
        {"npts= 3, dt= 5.0D-03 sec", 0.005},
    };
    for (const auto& c : cases) {
        const vprep::parsed p = vprep::parse(at2(c.line4, "1.0 2.0 3.0\n"));
        ASSERT_TRUE(p.rec) << c.line4 << ": " << p.error.what;
        EXPECT_EQ(p.rec->dt, c.dt) << c.line4;
        EXPECT_EQ(p.rec->samples.size(), 3u) << c.line4;
    }
}

TEST(At2Data, TouchingValuesAreSplitAtTheSign) {
    const vprep::parsed p = vprep::parse(at2("NPTS=  4, DT= .0100 SEC", " 1.1365572E-02-5.7981615E-03\n-1.0E-03+2.0\n"));
    ASSERT_TRUE(p.rec) << p.error.what;
    EXPECT_EQ(vprep::samples_text(*p.rec, false), "1.1365572E-02\n-5.7981615E-03\n-1.0E-03\n+2.0\n");
}

TEST(Detection, RecognisesEachFormatByContent) {
    struct detect_case {
        const char* what;
        std::string text;
        std::optional<vprep::format> want;
    };
    const detect_case cases[] = {
        {"COSMOS fixture", text_of(fixtures + "cosmos_v2.v2"), vprep::format::cosmos},
        {"K-NET fixture", text_of(fixtures + "knet.EW"), vprep::format::knet},
        {"SMC fixture", text_of(fixtures + "smc.smc"), vprep::format::smc},
        // AT2 would claim both (line 1 begins with PEER, line 4 holds NPTS):
        // the formats with a line of their own are tried first.
        {"COSMOS whose line 1 begins with PEER",
         replaced(text_of(fixtures + "cosmos_v2.v2"), "Corrected acceleration", "PEER acceleration"),
         vprep::format::cosmos},
        {"K-NET with NPTS on line 4", replaced(text_of(fixtures + "knet.EW"), "Depth. (km)", "NPTS. (km)"),
         vprep::format::knet},
        {"AT2", at2("NPTS=  1, DT= .0100 SEC", "1.0\n"), vprep::format::at2},
        {"CSV with header", "time,acc (g)\n0,0\n0.02,0.0063\n", vprep::format::csv},
        {"blank-separated, CRLF", "0 1.5\r\n0.01 2.5\r\n", vprep::format::csv},
        {"one column", "1\n2\n3\n", std::nullopt},
        {"three columns", "0,1,2\n1,2,3\n", std::nullopt},
        {"prose", "hello\nworld\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vprep::detect(c.text), c.want) << c.what;
}

TEST(Units, AsAgenciesAndSpreadsheetsWriteThem) {
    struct units_case {
        const char* text;
        vprep::units want;
    };
    const units_case cases[] = {
        {"G", vprep::units::g},           {"gal", vprep::units::cm_s2},      {"cm/s2", vprep::units::cm_s2},
        {"CM/SEC/SEC", vprep::units::cm_s2}, {"cm / s^2", vprep::units::cm_s2}, {"m/s**2", vprep::units::m_s2},
        {"m/sec2", vprep::units::m_s2},   {"counts", vprep::units::unknown}, {"mg", vprep::units::unknown},
        {"", vprep::units::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(vprep::units_from_text(c.text), c.want) << c.text;
}

TEST(CsvHeader, UnitsComeFromTheValueColumn) {
    struct header_case {
        const char* header;
        vprep::units want;
    };
    const header_case cases[] = {
        {"time,acc (g)\n", vprep::units::g},
        {"t;a [m/s^2]\n", vprep::units::m_s2},
        {"time acc gal\n", vprep::units::cm_s2},
        {"time (s),acc\n", vprep::units::unknown},
        {"", vprep::units::unknown},
    };
    for (const auto& c : cases) {
        const vprep::parsed p = vprep::parse(std::string(c.header) + "0,1\n0.5,2\n", vprep::format::csv);
        ASSERT_TRUE(p.rec) << c.header << p.error.what;
        EXPECT_EQ(p.rec->unit, c.want) << c.header;
    }
}

TEST(CsvTimes, RoundedTimesStillMakeAnEvenStep) {
    // A third of a second written to three places: each time is within half
    // a unit of the grid, which is as even as the file can say.
    const vprep::parsed p = vprep::parse("0,1\n0.333,2\n0.667,3\n1.000,4\n");
    ASSERT_TRUE(p.rec) << p.error.what;
    EXPECT_EQ(p.rec->dt, 1.0 / 3.0);
}

TEST(StrictValues, ASampleIsOneWholeNumber) {
    // Where each format's fixture gets the value under test, and its line.
    const std::string smc = text_of(fixtures + "smc.smc");
    const std::string cosmos = text_of(fixtures + "cosmos_v2.v2");
    const std::string knet = text_of(fixtures + "knet.EW");
    const std::string csv = text_of(fixtures + "csv.csv");
    auto right = [](const std::string& v, std::size_t width) {
        return std::string(width > v.size() ? width - v.size() : 0, ' ') + v;
    };
    struct slot {
        vprep::format fmt;
        std::function<std::string(const std::string&)> with;
        long line;
    };
    const slot slots[] = {
        {vprep::format::at2,
         [](const std::string& v) { return at2("NPTS=  2, DT= .0100 SEC", ("1.0 " + v + "\n").c_str()); }, 5},
        {vprep::format::smc, [&](const std::string& v) { return replaced(smc, " 2.5000000E-01", right(v, 14)); }, 30},
        {vprep::format::cosmos, [&](const std::string& v) { return replaced(cosmos, "  12.34567", right(v, 10)); }, 46},
        {vprep::format::knet, [&](const std::string& v) { return replaced(knet, " -2097152", " " + v); }, 18},
        {vprep::format::csv, [&](const std::string& v) { return replaced(csv, "0.04,-0.0125", "0.04," + v); }, 4},
    };
    using vprep::format;
    struct value_case {
        const char* text;
        std::vector<format> taken_by;  // refused, naming the line, by the others
    };
    const value_case cases[] = {
        {"1,5", {}},  // a decimal comma
        {"12abc", {}},
        {"0x10", {}},
        {"1.5.2", {}},
        {"+-1", {}},
        {"inf", {}},
        // Only the Fortran formats define D exponents; K-NET writes integers.
        {"1.0D-03", {format::at2, format::smc, format::cosmos}},
        {"2.5", {format::at2, format::smc, format::cosmos, format::csv}},
        // Under an Fw.d or Ew.d layout Fortran would scale a number written
        // without a point.
        {"-3", {format::at2, format::knet, format::csv}},
    };
    for (const auto& c : cases) {
        for (const auto& sl : slots) {
            const std::string text = sl.with(c.text);
            const bool taken = std::find(c.taken_by.begin(), c.taken_by.end(), sl.fmt) != c.taken_by.end();
            for (const auto& fmt : {std::optional<format>{}, std::optional<format>{sl.fmt}}) {
                const vprep::parsed p = vprep::parse(text, fmt);
                const std::string what = std::string(c.text) + " in " + vprep::format_name(sl.fmt) +
                                         (fmt ? " (forced)" : " (detected)");
                if (taken) {
                    EXPECT_TRUE(p.rec) << what << ": line " << p.error.line << ": " << p.error.what;
                    continue;
                }
                ASSERT_FALSE(p.rec) << what;
                EXPECT_EQ(p.error.kind, vprep::problem::bad_value) << what << ": " << p.error.what;
                EXPECT_EQ(p.error.line, sl.line) << what << ": " << p.error.what;
            }
        }
    }
}

// ---- bad input ----------------------------------------------------------

// Inputs a fuzzer made or that stand for what it found, with what went wrong
// before each was refused.
TEST(DamagedInput, RefusedWithTheLine) {
    const std::string knet = text_of(fixtures + "knet.EW");
    const std::string smc = text_of(fixtures + "smc.smc");
    const std::string cosmos = text_of(fixtures + "cosmos_v2.v2");
    struct damaged_case {
        const char* what;
        std::string input;
        vprep::problem kind;
        long line;
    };
    const damaged_case cases[] = {
        // Scale factor 1e308(gal)/1e-300: counts times it overflowed, and
        // infinite samples came out as "inf".
        {"K-NET scale beyond a double", replaced(knet, "2000(gal)/8388608", "1e308(gal)/1e-300"),
         vprep::problem::bad_value, 18},
        // "00,2\n2e-320,3": a subnormal time step, whose rate 1 / dt is
        // infinite, went out as "sps=inf".  The other formats could take one
        // from their headers the same way.
        {"time,value step without a finite rate", "0,2\n2e-320,3\n", vprep::problem::uneven_step, 2},
        {"AT2 DT without a finite rate", at2("NPTS=  1, DT= 1e-320 SEC", "1.0\n"), vprep::problem::bad_header, 4},
        {"SMC rate without a finite step", replaced(smc, "  2.0000000E+02", "         1e-320"),
         vprep::problem::bad_header, 18},
        {"K-NET rate without a finite step", replaced(knet, "100Hz", "1e-320Hz"), vprep::problem::bad_header, 11},
        {"COSMOS interval without a finite rate", replaced(cosmos, "     0.010000", "       1e-320"),
         vprep::problem::bad_header, 25},
        {"COSMOS rate without a finite step",
         replaced(replaced(cosmos, "   100.000000", "       1e-320"), "     0.010000", "  -999.000000"),
         vprep::problem::bad_header, 25},
        // A sample of 1e308 in g: --cm wrote "inf" and the exit status said
        // all was well.  Likewise in m/s^2, and in any format that has them.
        {"AT2 sample beyond a double in cm/s^2", at2("NPTS=  2, DT= .0100 SEC", "1.0 1e308\n"),
         vprep::problem::bad_value, 5},
        {"time,value sample beyond a double in cm/s^2", "t,a (m/s^2)\n0,1\n0.01,-1e307\n", vprep::problem::bad_value,
         3},
        {"COSMOS sample beyond a double in cm/s^2",
         replaced(replaced(cosmos, "units=cm/sec2 (04)", "units=g (02)"), "  12.34567", "   1.7e308"),
         vprep::problem::bad_value, 46},
    };
    for (const auto& c : cases) {
        const vprep::parsed p = vprep::parse(c.input);
        ASSERT_FALSE(p.rec) << c.what << ": dt " << p.rec->dt;
        EXPECT_EQ(p.error.kind, c.kind) << c.what << ": " << p.error.what;
        EXPECT_EQ(p.error.line, c.line) << c.what << ": " << p.error.what;
    }
}

// A header's count is only the file's claim.  These asked for 24 to 40 MiB
// up front (a million samples or fields) from a file of a few KiB, before
// finding the values were not there.
TEST(DamagedInput, HugeCountsReserveNoMoreThanTheFileHolds) {
    struct huge_case {
        const char* what;
        std::string input;
    };
    const huge_case cases[] = {
        {"AT2 NPTS 999999999999", replaced(text_of(fixtures + "at2.AT2"), "NPTS=      7", "NPTS= 999999999999")},
        {"SMC integer 17 2000000000",
         replaced(text_of(fixtures + "smc.smc"), "        12    -32768", "2000000000    -32768")},
        {"COSMOS block of 99999999999 points",
         replaced(replaced(text_of(fixtures + "cosmos_v2.v2"), "      10 acceleration pts",
                           "99999999999 acceleration pts"),
                  "approx    0 secs", "approx 1000000000 secs")},
    };
    for (const auto& c : cases) {
        largest_request = 0;
        const vprep::parsed p = vprep::parse(c.input);
        const std::size_t largest = largest_request;
        ASSERT_FALSE(p.rec) << c.what;
        EXPECT_EQ(p.error.kind, vprep::problem::count_mismatch) << c.what << ": " << p.error.what;
        EXPECT_LT(largest, std::size_t{1} << 20) << c.what;
    }
}

TEST(ParseFile, ReadsAPathAsParseReadsItsText) {
    for (const char* name : {"at2.AT2", "smc.smc", "cosmos_v2.v2", "knet.EW", "csv.csv"}) {
        const vprep::parsed from_file = vprep::parse_file(fixtures + name);
        const vprep::parsed from_text = vprep::parse(text_of(fixtures + name));
        ASSERT_TRUE(from_file.rec && from_text.rec) << name << ": " << from_file.error.what;
        EXPECT_EQ(vprep::info_text(*from_file.rec, false), vprep::info_text(*from_text.rec, false)) << name;
        EXPECT_EQ(vprep::samples_text(*from_file.rec, false), vprep::samples_text(*from_text.rec, false)) << name;
    }
    const vprep::parsed forced = vprep::parse_file(fixtures + "knet.EW", vprep::format::at2);
    EXPECT_FALSE(forced.rec);
    EXPECT_EQ(forced.error.kind, vprep::problem::unknown_format);
    // The messages specprep prints for these, word for word.
    struct unreadable_case {
        std::string path;
        std::string what;
    };
    const unreadable_case cases[] = {
        {"/nonexistent/record.AT2", "cannot open '/nonexistent/record.AT2': No such file or directory"},
        {fixtures, "error reading " + fixtures + ": Is a directory"},
    };
    for (const auto& c : cases) {
        const vprep::parsed p = vprep::parse_file(c.path);
        ASSERT_FALSE(p.rec) << c.path;
        EXPECT_EQ(p.error.kind, vprep::problem::unreadable) << c.path;
        EXPECT_EQ(p.error.line, 0) << c.path;
        EXPECT_EQ(p.error.what, c.what);
    }
}

// ---- specprep on bad input ----------------------------------------------

TEST(BadInput, ExitStatusAndMessageNothingOnStandardOutput) {
    const std::string knet = text_of(fixtures + "knet.EW");
    const std::string cosmos = text_of(fixtures + "cosmos_v2.v2");
    struct bad_case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
    };
    const bad_case cases[] = {
        {"more samples than NPTS", {}, at2("NPTS=  2, DT= .0100 SEC", "1.0 2.0\n3.0\n"), 7,
         "specprep: line 6: more than the 2 samples the header promises\n"},
        {"fewer samples than NPTS", {}, at2("NPTS=  3, DT= .0100 SEC", "1.0 2.0\n"), 7,
         "specprep: line 5: file ends after 2 of the 3 samples the header promises\n"},
        {"cut in the middle of a line", {}, at2("NPTS=  3, DT= .0100 SEC", "1.0 2.0"), 8,
         "specprep: line 5: file ends in the middle of a line, at sample 2 of the 3 the header promises\n"},
        {"not a number", {}, at2("NPTS=  2, DT= .0100 SEC", "1.0 1.0E-0x\n"), 6,
         "specprep: line 5: '1.0E-0x' is not a number\n"},
        {"nan is not a sample", {}, at2("NPTS=  2, DT= .0100 SEC", "1.0 nan\n"), 6,
         "specprep: line 5: 'nan' is not a number\n"},
        {"no DT", {}, at2("NPTS=  2", "1.0 2.0\n"), 5,
         "specprep: line 4: cannot read the number of points and the time step from NPTS and DT\n"},
        {"uneven time step", {}, "time,acc (g)\n0,1\n0.02,2\n0.04,3\n0.08,4\n", 9,
         "specprep: line 3: time 0.02 is 0.00666666666666667 s off the even step of 0.0266666666666667 s that the "
         "first and last times give\n"},
        {"a time step needs two rows", {}, "time,acc (g)\n0,1\n", 9,
         "specprep: line 2: at least two rows are needed to tell the time step\n"},
        {"unknown format", {}, "hello\nworld\n", 4,
         "specprep: not a format specprep reads (PEER AT2, USGS SMC, COSMOS V1/V2, K-NET ASCII, time,value text, "
         "ESM/ITACA ASCII, GeoNet V1A/V2A, SAC binary, miniSEED, PEER VT2, PEER DT2, vela processed record)\n"},
        {"empty input", {}, "", 4, "specprep: the input is empty\n"},
        {"forced format that does not fit", {"--format", "knet"}, at2("NPTS=  1, DT= .0100 SEC", "1.0\n"), 4,
         "specprep: line 1: not 'Origin Time ...', so this is not a K-NET ASCII file\n"},
        {"K-NET without scale factor", {}, replaced(knet, "Scale Factor", "Scale"), 5,
         "specprep: line 14: the header has no 'Scale Factor' line\n"},
        {"K-NET cut short", {}, knet.substr(0, knet.size() - 4), 8,
         "specprep: line 20: file ends in the middle of a line, at sample 19\n"},
        {"COSMOS block promises fewer", {}, replaced(cosmos, "      10 acceleration", "       9 acceleration"), 7,
         "specprep: line 47: more values than the 9 the header promises\n"},
        {"--cm without units", {"--cm"}, "0,1\n0.01,2\n", 5,
         "specprep: units unknown: --cm needs a header that gives g, gal, cm/s^2 or m/s^2\n"},
        {"missing file", {"/nonexistent/record.AT2"}, "", 3,
         "specprep: cannot open '/nonexistent/record.AT2': No such file or directory\n"},
        {"a directory", {fixtures}, "", 3, "specprep: error reading " + fixtures + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        const auto r = vtest::run(program, c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(BadInput, CommandLine) {
    // The lists of format names come from the format table; these are the
    // bytes people and scripts have seen.
    const std::string usage =
        "usage: specprep [--format at2|smc|cosmos|knet|csv|esm|geonet|sac|mseed|vt2|dt2|vela] [--info] [--cm] [file | -]\n";
    const std::string names = "at2, smc, cosmos, knet, csv, esm, geonet, sac, mseed, vt2, dt2 or vela\n";
    struct usage_case {
        std::vector<std::string> args;
        std::string err;  // before the usage line
    };
    const usage_case cases[] = {
        {{"--frobnicate"}, "specprep: unknown option '--frobnicate'\n"},
        {{"--format", "seg2"}, "specprep: unknown format 'seg2': use " + names},
        {{"--format=seg2"}, "specprep: unknown format 'seg2': use " + names},
        {{"--format"}, "specprep: --format needs a name: " + names},
        {{"a.AT2", "b.AT2"}, "specprep: one record file at a time ('a.AT2' and 'b.AT2')\n"},
    };
    for (const auto& c : cases) {
        const auto r = vtest::run(program, c.args, "");
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err + usage) << c.args[0];
    }
    const auto help = vtest::run(program, {"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage);
}

TEST(BadInput, FullStandardOutput) {
    vtest::run_options to_full;
    to_full.stdout_path = "/dev/full";
    const auto r = vtest::run(program, {fixtures + "knet.EW"}, "", to_full);
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.err.find("specprep: error writing standard output: No space left on device"), std::string::npos)
        << r.err;
}

}  // namespace
