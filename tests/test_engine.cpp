// The spectrum engine against its definition: every point must be the bits
// of vela() for that damping and period, whatever the kernel and the number
// of threads; ground motion against closed forms and a brute-force
// integration; and the argument checks, one case each.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/spectrum.h"
#include "kernels/batch.h"
#include "run_program.h"
#include "vela/engine.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

using vbatch::kernel;

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

::testing::AssertionResult same_bits(const std::string& what, double got, double want) {
    if (bits(got) == bits(want)) return ::testing::AssertionSuccess();
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: got %.17g (%a), want %.17g (%a)", what.c_str(), got, got, want, want);
    return ::testing::AssertionFailure() << buf;
}

double time_of(int32_t i, double dt) { return i < 0 ? -1.0 : i * dt; }

// The point vela() defines for one damping and period.
vela_point reference_point(double hh, double period, double dt, const std::vector<double>& aa) {
    const double ww = VELA_TWO_PI / period;
    const vela_result r = vela(hh, ww, dt, aa.data(), static_cast<int32_t>(aa.size()));
    return {r.dd, r.vv, r.zz, r.pv, r.pv * ww, time_of(r.di, dt), time_of(r.vi, dt), time_of(r.zi, dt),
            r.di, r.vi, r.zi, 1};
}

// Compares every field; returns false at the first point that differs, so
// a broken engine reports one point, not thousands.
bool same_point(const vela_point& got, const vela_point& want, const std::string& where) {
    const double g[] = {got.sd, got.sv, got.sa, got.psv, got.psa, got.t_sd, got.t_sv, got.t_sa};
    const double w[] = {want.sd, want.sv, want.sa, want.psv, want.psa, want.t_sd, want.t_sv, want.t_sa};
    const char* names[] = {"sd", "sv", "sa", "psv", "psa", "t_sd", "t_sv", "t_sa"};
    bool ok = true;
    for (int f = 0; f < 8; ++f) {
        const ::testing::AssertionResult r = same_bits(where + " " + names[f], g[f], w[f]);
        EXPECT_TRUE(r);
        ok = ok && r;
    }
    EXPECT_EQ(got.i_sd, want.i_sd) << where;
    EXPECT_EQ(got.i_sv, want.i_sv) << where;
    EXPECT_EQ(got.i_sa, want.i_sa) << where;
    return ok && got.i_sd == want.i_sd && got.i_sv == want.i_sv && got.i_sa == want.i_sa;
}

using record = vtest::series;

// The shared real records present, in cm/s^2, with their intervals.
std::vector<record> real_records() {
    return vtest::read_all_series(VELA_SHARED_DATA);
}

// Made-up records: noise, a decaying sine, rest, lengths around the
// kernels' blocks, and two equal pulses whose peaks tie exactly.
std::vector<record> synthetic_records() {
    vtest::rng g{2718};
    auto random = [&g](int n, double amp) {
        std::vector<double> a(static_cast<std::size_t>(n));
        for (double& v : a) v = amp * (2.0 * g.uniform() - 1.0);
        return a;
    };
    std::vector<record> r;
    r.push_back({"random 300 gal", 0.01, random(3000, 300.0)});
    {
        std::vector<double> a(2400);
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = 250.0 * std::sin(0.05 * static_cast<double>(i)) * std::exp(-static_cast<double>(i) / 900.0);
        r.push_back({"decaying sine", 0.005, a});
    }
    r.push_back({"zeros", 0.02, std::vector<double>(500, 0.0)});
    {
        std::vector<double> a(4200, 0.0);
        a[10] = a[2110] = 100.0;
        r.push_back({"two equal pulses", 0.01, a});
    }
    for (int n : {0, 1, 2, 63, 64, 65}) r.push_back({"length " + std::to_string(n), 0.01, random(n, 100.0)});
    return r;
}

const std::vector<double> dampings = {0.0, 0.02, 0.05, 0.2};

// A request for a record, a list of periods and the dampings above.
vela_request request_for(const record& rec, const double* periods, int32_t nper, int32_t threads) {
    return {rec.aa.data(), static_cast<int32_t>(rec.aa.size()), rec.dt, periods,
            nper,          dampings.data(), static_cast<int32_t>(dampings.size()), threads,
            VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR};
}

std::vector<vela_point> run_engine(kernel k, const vela_request& req) {
    std::vector<vela_point> out(static_cast<std::size_t>(req.nper) * static_cast<std::size_t>(req.ndamp));
    char msg[200] = "unset";
    const int32_t s = vengine::spectrum(k, &req, out.data(), msg, sizeof msg);
    EXPECT_EQ(s, VELA_OK) << msg;
    EXPECT_STREQ(msg, "");
    return out;
}

bool same_points(const std::vector<vela_point>& got, const std::vector<vela_point>& want, const std::string& where) {
    EXPECT_EQ(got.size(), want.size()) << where;
    for (std::size_t q = 0; q < std::min(got.size(), want.size()); ++q)
        if (!same_point(got[q], want[q], where + ", point " + std::to_string(q))) return false;
    return true;
}

// Each record, each named list, the four dampings: every kernel gives the
// bits of vela() at every point.  The reference runs once per record.
void expect_engine_matches_vela(const std::vector<record>& records) {
    int kernels = 0, compared = 0;
    for (const record& rec : records) {
        for (int32_t s = 0; const char* set = vela_period_set_name(s); ++s) {
            int32_t nper = 0;
            const double* per = vela_period_set(set, &nper);
            std::vector<vela_point> want;
            for (double hh : dampings)
                for (int32_t i = 0; i < nper; ++i) want.push_back(reference_point(hh, per[i], rec.dt, rec.aa));
            kernels = 0;
            for (int i = 0; i < vbatch::kernel_count(); ++i) {
                const kernel k{i};
                if (!vbatch::kernel_available(k)) continue;
                ++kernels;
                const std::vector<vela_point> got = run_engine(k, request_for(rec, per, nper, 1));
                if (!same_points(got, want, rec.name + ", " + set + ", kernel " + vbatch::kernel_name(k))) return;
                compared += static_cast<int>(got.size());
            }
        }
    }
    EXPECT_GE(kernels, 1);
    std::printf("%d points compared on %d kernel(s)\n", compared, kernels);
}

TEST(Spectrum, SyntheticRecordsMatchVelaOnEveryKernel) { expect_engine_matches_vela(synthetic_records()); }

TEST(Spectrum, RealRecordsMatchVelaOnEveryKernel) {
    const std::vector<record> recs = real_records();
    if (recs.empty()) GTEST_SKIP() << "no shared records under " << VELA_SHARED_DATA;
    expect_engine_matches_vela(recs);
}

// The public entry point is the engine on the library's kernel.
TEST(Spectrum, PublicCallIsTheEngineOnTheSelectedKernel) {
    const record rec = synthetic_records()[0];
    int32_t nper = 0;
    const double* per = vela_period_set("long", &nper);
    const vela_request req = request_for(rec, per, nper, 1);
    std::vector<vela_point> got(static_cast<std::size_t>(nper) * dampings.size());
    ASSERT_EQ(vela_spectrum(&req, got.data(), nullptr, 0), VELA_OK);
    same_points(got, run_engine(vbatch::selected_kernel(), req), "vela_spectrum");
}

// Any number of threads, any cut of the points, the same bits: lists
// shorter and longer than a chunk, more threads than points.
TEST(Spectrum, ThreadCountChangesNothing) {
    const record rec = synthetic_records()[0];
    int32_t nper = 0;
    const double* nga = vela_period_set("nga-west2", &nper);
    const struct {
        const double* per;
        int32_t nper, ndamp;
    } shapes[] = {{nga, nper, 4}, {nga, 1, 1}, {nga + 50, 25, 3}, {nga, 24, 2}};
    for (const auto& sh : shapes) {
        vela_request req = request_for(rec, sh.per, sh.nper, 1);
        req.ndamp = sh.ndamp;
        const std::vector<vela_point> one = run_engine(vbatch::selected_kernel(), req);
        for (int32_t t : {0, 2, 3, 7, 64}) {
            req.threads = t;
            if (!same_points(run_engine(vbatch::selected_kernel(), req), one,
                             std::to_string(sh.nper) + " x " + std::to_string(sh.ndamp) + ", " + std::to_string(t) +
                                 " threads"))
                return;
        }
    }
}

// Callers on several threads at once, each splitting its own call too:
// nothing shared between calls.  The reference comes from vela() itself, so
// that the threads make the process's first calls into the engine (each
// test runs in a process of its own under CTest); a thread sanitizer build
// then sees any race in the one-time choice of the kernel.
TEST(Spectrum, ConcurrentCallersGetTheSameResults) {
    const record rec = synthetic_records()[1];
    int32_t nper = 0;
    const double* per = vela_period_set("nga-west2", &nper);
    const vela_request req = request_for(rec, per, nper, 1);
    const std::size_t npts = static_cast<std::size_t>(nper) * dampings.size();
    std::vector<vela_point> want;
    for (double hh : dampings)
        for (int32_t i = 0; i < nper; ++i) want.push_back(reference_point(hh, per[i], rec.dt, rec.aa));
    constexpr int callers = 6;
    std::vector<std::vector<vela_point>> got(callers, std::vector<vela_point>(npts));
    int32_t status[callers];
    std::vector<std::thread> pool;
    for (int c = 0; c < callers; ++c)
        pool.emplace_back([&, c] {
            vela_request mine = req;
            mine.threads = 1 + c % 3;
            char msg[100];
            status[c] = vela_spectrum(&mine, got[static_cast<std::size_t>(c)].data(), msg, sizeof msg);
        });
    for (std::thread& t : pool) t.join();
    for (int c = 0; c < callers; ++c) {
        EXPECT_EQ(status[c], VELA_OK);
        if (!same_points(got[static_cast<std::size_t>(c)], want, "caller " + std::to_string(c))) return;
    }
}

// No samples, one sample, no samples and no array: the oscillators stay at
// rest, every peak 0 at no index and no time.
TEST(Spectrum, EmptyAndSingleSampleRecords) {
    const double one[] = {123.0};
    const double per[] = {0.1, 1.0, 10.0};
    const double hh[] = {0.05};
    for (auto [aa, nn] : {std::pair<const double*, int32_t>{nullptr, 0}, {one, 0}, {one, 1}}) {
        const vela_request req{aa, nn, 0.01, per, 3, hh, 1, 2, VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR};
        vela_point out[3];
        ASSERT_EQ(vela_spectrum(&req, out, nullptr, 0), VELA_OK) << "nn " << nn;
        for (const vela_point& p : out) {
            const vela_point rest{0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, 1};
            same_point(p, rest, "nn " + std::to_string(nn));
        }
    }
}

// Each bad argument by itself: its status, a message naming it, and out as
// it was.
TEST(Spectrum, EachBadArgumentIsNamed) {
    std::vector<double> aa(100);
    for (std::size_t i = 0; i < aa.size(); ++i) aa[i] = std::sin(0.3 * static_cast<double>(i));
    const double per[] = {0.1, 0.5, 1.0, 2.0};
    const double hh[] = {0.0, 0.05, 0.2};
    struct bad {
        const char* what;
        int32_t status;
        const char* says;
        void (*spoil)(vela_request&, std::vector<double>& aa, double* per, double* hh);
    };
    using R = vela_request&;
    using V = std::vector<double>&;
    const bad cases[] = {
        {"nn < 0", VELA_EINVAL, "nn is -1", [](R r, V, double*, double*) { r.nn = -1; }},
        {"dt 0", VELA_EINVAL, "dt is 0", [](R r, V, double*, double*) { r.dt = 0.0; }},
        {"dt < 0", VELA_EINVAL, "dt is -0.01", [](R r, V, double*, double*) { r.dt = -0.01; }},
        {"dt NaN", VELA_EINVAL, "dt is nan", [](R r, V, double*, double*) { r.dt = NAN; }},
        {"dt inf", VELA_EINVAL, "dt is inf", [](R r, V, double*, double*) { r.dt = INFINITY; }},
        {"aa null", VELA_EINVAL, "aa is null", [](R r, V, double*, double*) { r.aa = nullptr; }},
        {"nper 0", VELA_EINVAL, "nper is 0", [](R r, V, double*, double*) { r.nper = 0; }},
        {"nper < 0", VELA_EINVAL, "nper is -4", [](R r, V, double*, double*) { r.nper = -4; }},
        {"periods null", VELA_EINVAL, "periods is null", [](R r, V, double*, double*) { r.periods = nullptr; }},
        {"period 0", VELA_EINVAL, "periods[2] is 0", [](R, V, double* p, double*) { p[2] = 0.0; }},
        {"period < 0", VELA_EINVAL, "periods[1] is -1", [](R, V, double* p, double*) { p[1] = -1.0; }},
        {"period NaN", VELA_EINVAL, "periods[3] is nan", [](R, V, double* p, double*) { p[3] = NAN; }},
        {"period inf", VELA_EINVAL, "periods[0] is inf", [](R, V, double* p, double*) { p[0] = INFINITY; }},
        {"period whose 2 pi / T overflows", VELA_EINVAL, "periods[1] is 9.8813129168249309e-324",
         [](R, V, double* p, double*) { p[1] = 0x1p-1073; }},
        {"ndamp 0", VELA_EINVAL, "ndamp is 0", [](R r, V, double*, double*) { r.ndamp = 0; }},
        {"dampings null", VELA_EINVAL, "dampings is null", [](R r, V, double*, double*) { r.dampings = nullptr; }},
        {"damping 1", VELA_EINVAL, "dampings[1] is 1", [](R, V, double*, double* h) { h[1] = 1.0; }},
        {"damping < 0", VELA_EINVAL, "dampings[2] is -0.01", [](R, V, double*, double* h) { h[2] = -0.01; }},
        {"damping NaN", VELA_EINVAL, "dampings[0] is nan", [](R, V, double*, double* h) { h[0] = NAN; }},
        {"threads < 0", VELA_EINVAL, "threads is -2", [](R r, V, double*, double*) { r.threads = -2; }},
        {"sample NaN", VELA_ENONFINITE, "aa[37] is nan", [](R, V a, double*, double*) { a[37] = NAN; }},
        {"sample -inf", VELA_ENONFINITE, "aa[0] is -inf", [](R, V a, double*, double*) { a[0] = -INFINITY; }},
        {"last sample inf", VELA_ENONFINITE, "aa[99] is inf", [](R, V a, double*, double*) { a[99] = INFINITY; }},
        {"first fault wins", VELA_EINVAL, "periods[0]",
         [](R, V a, double* p, double* h) { a[5] = NAN, h[0] = 2.0, p[0] = -3.0; }},
    };
    for (const bad& c : cases) {
        std::vector<double> a = aa;
        double p[4], h[3];
        std::copy(std::begin(per), std::end(per), p);
        std::copy(std::begin(hh), std::end(hh), h);
        vela_request req{a.data(), 100, 0.01, p, 4, h, 3, 2, VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR};
        c.spoil(req, a, p, h);
        vela_point out[12];
        std::memset(out, 0x5a, sizeof out);
        char msg[160] = "unset";
        EXPECT_EQ(vela_spectrum(&req, out, msg, sizeof msg), c.status) << c.what;
        EXPECT_NE(std::string(msg).find(c.says), std::string::npos) << c.what << ": \"" << msg << "\"";
        for (std::size_t b = 0; b < sizeof out; ++b)
            if (reinterpret_cast<const unsigned char*>(out)[b] != 0x5a) {
                ADD_FAILURE() << c.what << ": out written at byte " << b;
                break;
            }
    }
    // Null request or output, and the message buffer's edges: none given,
    // of size 0 (left alone), of size 1 (just the terminator), truncated.
    vela_point out[12];
    const vela_request ok{aa.data(), 100, 0.01, per, 4, hh, 3, 1, VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR};
    char msg[64] = "unset";
    EXPECT_EQ(vela_spectrum(nullptr, out, msg, sizeof msg), VELA_EINVAL);
    EXPECT_STREQ(msg, "req is null");
    EXPECT_EQ(vela_spectrum(&ok, nullptr, msg, sizeof msg), VELA_EINVAL);
    EXPECT_STREQ(msg, "out is null");
    EXPECT_EQ(vela_spectrum(&ok, nullptr, nullptr, 10), VELA_EINVAL);
    std::strcpy(msg, "kept");
    EXPECT_EQ(vela_spectrum(&ok, nullptr, msg, 0), VELA_EINVAL);
    EXPECT_STREQ(msg, "kept");
    EXPECT_EQ(vela_spectrum(&ok, nullptr, msg, 1), VELA_EINVAL);
    EXPECT_STREQ(msg, "");
    EXPECT_EQ(vela_spectrum(&ok, nullptr, msg, 5), VELA_EINVAL);
    EXPECT_STREQ(msg, "out ");
    EXPECT_EQ(vela_spectrum(&ok, out, msg, sizeof msg), VELA_OK);
    EXPECT_STREQ(msg, "");
}

// On a long record the samples are checked in parts, one a thread: the
// first bad sample is still the one named, wherever the parts fall, and out
// is untouched.
TEST(Spectrum, LongRecordNamesTheFirstBadSampleOnAnyThreads) {
    constexpr int32_t n = 600000;
    const double per = 1.0, hh = 0.05;
    const struct {
        std::vector<int32_t> bad;
        const char* want;
    } rows[] = {
        {{599999}, "aa[599999] is nan"},
        {{400000, 100001}, "aa[100001] is nan"},  // two bad: the earlier one
        {{0, 599999}, "aa[0] is nan"},
        {{131071, 131072}, "aa[131071] is nan"},
    };
    for (const auto& r : rows) {
        std::vector<double> aa(n, 1.0);
        for (int32_t i : r.bad) aa[static_cast<std::size_t>(i)] = NAN;
        for (int32_t threads : {1, 2, 3, 7, 64, 1000}) {
            const vela_request req{aa.data(), n, 0.01, &per, 1, &hh, 1, threads, VELA_SUBSTEPS_OFF, VELA_INTERP_LINEAR};
            vela_point out[1];
            std::memset(out, 0x5a, sizeof out);
            char msg[100] = "unset";
            EXPECT_EQ(vela_spectrum(&req, out, msg, sizeof msg), VELA_ENONFINITE) << threads;
            EXPECT_EQ(std::string(msg).rfind(r.want, 0), 0u) << msg << ", threads " << threads;
            EXPECT_EQ(bits(out[0].sd), 0x5a5a5a5a5a5a5a5aULL);
        }
    }
}

// 2^22 periods by 2^22 dampings need 2^44 points of work space, more than
// the address space: the call must report it, not crash or write.  (The
// sanitizers' allocator aborts on such a request instead of failing it.)
TEST(Spectrum, WorkSpaceTooLargeIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer aborts on an impossible allocation";
#else
    const std::vector<double> per(std::size_t{1} << 22, 1.0), hh(std::size_t{1} << 22, 0.05);
    const double aa[] = {0.0, 1.0, 0.0};
    const vela_request req{aa, 3, 0.01, per.data(), 1 << 22, hh.data(), 1 << 22, 4, VELA_SUBSTEPS_OFF,
                           VELA_INTERP_LINEAR};
    vela_point out[1];
    std::memset(out, 0x5a, sizeof out);
    char msg[100] = "unset";
    EXPECT_EQ(vela_spectrum(&req, out, msg, sizeof msg), VELA_ENOMEM);
    EXPECT_STREQ(msg, "no memory for the work space of 17592186044416 points");
    EXPECT_EQ(bits(out[0].sd), 0x5a5a5a5a5a5a5a5aULL);
#endif
}

// ---------------------------------------------------------------------------
// Named period lists.

TEST(PeriodSets, NamesCountsAndOrder) {
    const struct {
        const char* name;
        int32_t n;
        const double* same_as;
    } want[] = {{"nga-west2", 111, nullptr}, {"long", VELA_NPER_LONG, bper}, {"short", VELA_NPER_SHORT, bperj}};
    int32_t i = 0;
    for (; const char* name = vela_period_set_name(i); ++i) {
        ASSERT_LT(i, 3) << "unexpected list " << name;
        EXPECT_STREQ(name, want[i].name);
        int32_t n = -1;
        const double* p = vela_period_set(name, &n);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(n, want[i].n) << name;
        if (want[i].same_as != nullptr) {
            EXPECT_EQ(p, want[i].same_as) << name;
        }
        EXPECT_EQ(vela_period_set(name, nullptr), p) << name;
    }
    EXPECT_EQ(i, 3);
    EXPECT_EQ(vela_period_set_name(-1), nullptr);
    EXPECT_EQ(vela_period_set_name(INT32_MAX), nullptr);
    for (const char* unknown : {"NGA-West2", "nga-west2 ", "", "-j"}) {
        int32_t n = -1;
        EXPECT_EQ(vela_period_set(unknown, &n), nullptr) << '"' << unknown << '"';
        EXPECT_EQ(n, 0) << '"' << unknown << '"';
    }
    int32_t n = -1;
    EXPECT_EQ(vela_period_set(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(PeriodSets, NgaWest2IsStrictlyIncreasingFrom10msTo20s) {
    int32_t n = 0;
    const double* p = vela_period_set("nga-west2", &n);
    ASSERT_EQ(n, VELA_NPER_NGA_WEST2);
    EXPECT_EQ(p[0], 0.01);
    EXPECT_EQ(p[n - 1], 20.0);
    for (int32_t i = 1; i < n; ++i) EXPECT_LT(p[i - 1], p[i]) << "at " << i;
    // A few entries away from the ends, where a slip in the table shows.
    EXPECT_EQ(p[30], 0.133);
    EXPECT_EQ(p[60], 0.667);
    EXPECT_EQ(p[67], 1.0);
    EXPECT_EQ(p[104], 10.0);
}

// ---------------------------------------------------------------------------
// Ground motion.

vela_ground ground_of(const std::vector<double>& aa, double dt) {
    vela_ground g{};
    char msg[100] = "unset";
    EXPECT_EQ(vela_ground_motion(aa.data(), static_cast<int32_t>(aa.size()), dt, &g, msg, sizeof msg), VELA_OK)
        << msg;
    EXPECT_STREQ(msg, "");
    return g;
}

// Records whose velocity and displacement are exact in binary at every
// sample, so the integration must give them to the bit.  Each record grows
// in |v| and |d|, so the peaks of its first n samples are the values at
// sample n - 1: one run per length checks every sample.
TEST(GroundMotion, ClosedFormsAtEverySample) {
    const struct {
        const char* what;
        double dt;
        double (*a)(double t), (*v)(double t), (*d)(double t);
    } forms[] = {
        {"constant 3", 0.25, [](double) { return 3.0; }, [](double t) { return 3.0 * t; },
         [](double t) { return 1.5 * t * t; }},
        {"constant -0.75", 0.125, [](double) { return -0.75; }, [](double t) { return -0.75 * t; },
         [](double t) { return -0.375 * t * t; }},
        {"ramp 6 t", 0.5, [](double t) { return 6.0 * t; }, [](double t) { return 3.0 * t * t; },
         [](double t) { return t * t * t; }},
        {"ramp -12 t", 0.25, [](double t) { return -12.0 * t; }, [](double t) { return -6.0 * t * t; },
         [](double t) { return -2.0 * t * t * t; }},
    };
    for (const auto& f : forms) {
        std::vector<double> aa;
        for (int n = 1; n <= 60; ++n) {
            aa.push_back(f.a((n - 1) * f.dt));
            const vela_ground g = ground_of(aa, f.dt);
            const double t = (n - 1) * f.dt;
            const std::string at = std::string(f.what) + ", " + std::to_string(n) + " samples";
            EXPECT_TRUE(same_bits(at + " pgv", g.pgv, std::fabs(f.v(t))));
            EXPECT_TRUE(same_bits(at + " pgd", g.pgd, std::fabs(f.d(t))));
            EXPECT_TRUE(same_bits(at + " t_pgv", g.t_pgv, n > 1 ? t : -1.0));
            EXPECT_TRUE(same_bits(at + " t_pgd", g.t_pgd, n > 1 ? t : -1.0));
            if (HasFailure()) return;
        }
    }
}

// The same motion by brute force: each interval cut in 400 sub-steps, the
// velocity by the midpoint rule and the displacement by the trapezoid, in
// long double.  A different method, so the two agree to its error only.
void expect_like_brute_force(const std::vector<double>& aa, double dt, const std::string& what) {
    constexpr int m = 400;
    const long double h = static_cast<long double>(dt) / m;
    long double v = 0, d = 0, top_v = 0, top_d = 0;
    for (std::size_t i = 1; i < aa.size(); ++i) {
        for (int k = 0; k < m; ++k) {
            const long double s = (k + 0.5L) / m;
            const long double v1 = v + h * ((1 - s) * aa[i - 1] + s * aa[i]);
            d += h * (v + v1) / 2;
            v = v1;
        }
        top_v = std::max(top_v, std::fabs(v));
        top_d = std::max(top_d, std::fabs(d));
    }
    const vela_ground g = ground_of(aa, dt);
    EXPECT_NEAR(g.pgv, static_cast<double>(top_v), 1e-9 * static_cast<double>(top_v)) << what;
    EXPECT_NEAR(g.pgd, static_cast<double>(top_d), 1e-6 * static_cast<double>(top_d)) << what;
    double pga = 0;
    for (double a : aa) pga = std::max(pga, std::fabs(a));
    EXPECT_TRUE(same_bits(what + " pga", g.pga, pga));
}

TEST(GroundMotion, AgreesWithBruteForceIntegration) {
    vtest::rng g{31};
    std::vector<double> aa(3000);
    for (std::size_t i = 0; i < aa.size(); ++i) {
        const double t = 0.01 * static_cast<double>(i);
        aa[i] = 200.0 * std::sin(3.1 * t) * std::exp(-t / 9.0) + 40.0 * (g.uniform() - 0.5);
    }
    expect_like_brute_force(aa, 0.01, "synthetic");
    for (const record& rec : real_records()) expect_like_brute_force(rec.aa, rec.dt, rec.name);
}

// Peaks at sample instants, the earliest on ties, none in a record at rest.
TEST(GroundMotion, PeaksTiesAndRest) {
    const double dt = 0.5;
    const vela_ground g = ground_of({0.0, 5.0, -5.0, 5.0, 0.0}, dt);
    EXPECT_EQ(g.pga, 5.0);
    EXPECT_EQ(g.t_pga, 0.5);
    // v: 0, 1.25, 1.25, 1.25, 2.5: the later, larger value is the peak.
    EXPECT_EQ(g.pgv, 2.5);
    EXPECT_EQ(g.t_pgv, 2.0);
    // v: 0, 1, 1, 0, 1, 1, 0: four equal peaks, the first at sample 1.
    const vela_ground tie = ground_of({0.0, 4.0, -4.0, 0.0, 4.0, -4.0, 0.0}, dt);
    EXPECT_EQ(tie.pga, 4.0);
    EXPECT_EQ(tie.t_pga, 0.5);
    EXPECT_EQ(tie.pgv, 1.0);
    EXPECT_EQ(tie.t_pgv, 0.5);
    for (const std::vector<double>& rest : {std::vector<double>{}, std::vector<double>(50, 0.0)}) {
        const vela_ground z = ground_of(rest, dt);
        const double want[] = {0, 0, 0, -1, -1, -1};
        const double got[] = {z.pga, z.pgv, z.pgd, z.t_pga, z.t_pgv, z.t_pgd};
        for (int f = 0; f < 6; ++f) EXPECT_TRUE(same_bits(std::to_string(rest.size()) + " zeros", got[f], want[f]));
    }
    const vela_ground one = ground_of({-7.0}, dt);
    EXPECT_EQ(one.pga, 7.0);
    EXPECT_EQ(one.t_pga, 0.0);
    EXPECT_EQ(one.t_pgv, -1.0);
    EXPECT_EQ(one.t_pgd, -1.0);
    vela_ground none{};
    EXPECT_EQ(vela_ground_motion(nullptr, 0, dt, &none, nullptr, 0), VELA_OK);
    EXPECT_EQ(none.t_pga, -1.0);
}

TEST(GroundMotion, EachBadArgumentIsNamed) {
    double aa[] = {1.0, 2.0, INFINITY, NAN};
    const struct {
        const double* aa;
        int32_t nn;
        double dt;
        bool out;
        int32_t status;
        const char* says;
    } cases[] = {
        {aa, 2, 0.01, false, VELA_EINVAL, "out is null"},
        {aa, -1, 0.01, true, VELA_EINVAL, "nn is -1"},
        {aa, 2, 0.0, true, VELA_EINVAL, "dt is 0"},
        {aa, 2, NAN, true, VELA_EINVAL, "dt is nan"},
        {aa, 2, -INFINITY, true, VELA_EINVAL, "dt is -inf"},
        {nullptr, 3, 0.01, true, VELA_EINVAL, "aa is null"},
        {aa, 4, 0.01, true, VELA_ENONFINITE, "aa[2] is inf"},
        {aa + 3, 1, 0.01, true, VELA_ENONFINITE, "aa[0] is nan"},
    };
    for (const auto& c : cases) {
        vela_ground g{1, 2, 3, 4, 5, 6};
        char msg[100] = "unset";
        EXPECT_EQ(vela_ground_motion(c.aa, c.nn, c.dt, c.out ? &g : nullptr, msg, sizeof msg), c.status) << c.says;
        EXPECT_NE(std::string(msg).find(c.says), std::string::npos) << c.says << ": \"" << msg << "\"";
        EXPECT_EQ(g.pga, 1.0) << c.says << ": out written";
        EXPECT_EQ(g.t_pgd, 6.0) << c.says << ": out written";
    }
}

}  // namespace
