// The batch kernels against the one-period functions: every kernel, forced
// in turn, must give the bits of vela() and vela_xo_at() for every period.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/fixcore_internal.h"
#include "kernels/batch.h"
#include "kernels/batch_simd.h"
#include "run_program.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

using vbatch::kernel;

constexpr double two_pi = 6.283185307179586;

using vtest::rng;

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

std::string hex(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%a", x);
    return b;
}

// ---------------------------------------------------------------------------
// The AVX-512 kernels run only where the CPU has AVX-512F, which the machines
// these tests run on may lack.  Their code is the same templates as AVX2's
// at eight lanes per vector; here those templates run at eight lanes with
// every operation of the wrapper contract (batch_simd.h) written out lane by
// lane as the AVX-512 instruction does it, through the same dispatch, as
// one more kernel of the suite.
struct emulated512 {
    static constexpr std::size_t W = 8;

    struct vd {
        double v[8];
    };
    static vd zerod() { return set1d(0.0); }
    static vd set1d(double a) {
        vd r;
        for (double& x : r.v) x = a;
        return r;
    }
    static vd loadd(const double* p) {
        vd r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void stored(double* p, vd a) { std::memcpy(p, a.v, sizeof a.v); }
    static vd add(vd a, vd b) {
        for (int l = 0; l < 8; ++l) a.v[l] = a.v[l] + b.v[l];
        return a;
    }
    static vd mul(vd a, vd b) {
        for (int l = 0; l < 8; ++l) a.v[l] = a.v[l] * b.v[l];
        return a;
    }
    static vd absd(vd a) {
        for (double& x : a.v) x = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63));
        return a;
    }
    static vd max(vd a, vd b) {  // vmaxpd
        for (int l = 0; l < 8; ++l) a.v[l] = a.v[l] > b.v[l] ? a.v[l] : b.v[l];
        return a;
    }
    static int gt(vd a, vd b) {
        int m = 0;
        for (int l = 0; l < 8; ++l) m |= (a.v[l] > b.v[l] ? 1 : 0) << l;
        return m;
    }
    static vd maxbits(vd a, vd b) {  // vpmaxud on the patterns
        for (int l = 0; l < 8; ++l) {
            uint32_t x[2], y[2];
            std::memcpy(x, &a.v[l], 8);
            std::memcpy(y, &b.v[l], 8);
            for (int k = 0; k < 2; ++k) x[k] = x[k] > y[k] ? x[k] : y[k];
            std::memcpy(&a.v[l], x, 8);
        }
        return a;
    }
    static int above_or_nan(vd a, vd b) {  // _CMP_NLE_UQ
        int m = 0;
        for (int l = 0; l < 8; ++l) m |= (a.v[l] <= b.v[l] ? 0 : 1) << l;
        return m;
    }
    static vd selectd(vd m, vd a, vd b) {  // vblendmpd on the lanes of m that are not 0
        for (int l = 0; l < 8; ++l)
            if (std::bit_cast<uint64_t>(m.v[l]) != 0) a.v[l] = b.v[l];
        return a;
    }

    struct vi {
        uint64_t v[8];
    };
    static vi zeroi() { return set1i(0); }
    static vi set1i(int64_t a) {
        vi r;
        for (uint64_t& x : r.v) x = static_cast<uint64_t>(a);
        return r;
    }
    static vi loadi(const int64_t* p) {
        vi r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void storei(void* p, vi a) { std::memcpy(p, a.v, sizeof a.v); }
    static vi add(vi a, vi b) {
        for (int l = 0; l < 8; ++l) a.v[l] += b.v[l];
        return a;
    }
    static vi sub(vi a, vi b) {
        for (int l = 0; l < 8; ++l) a.v[l] -= b.v[l];
        return a;
    }
    static vi mul32(vi a, vi b) {  // vpmuldq
        for (int l = 0; l < 8; ++l)
            a.v[l] = static_cast<uint64_t>(int64_t{static_cast<int32_t>(static_cast<uint32_t>(a.v[l]))} *
                                           int64_t{static_cast<int32_t>(static_cast<uint32_t>(b.v[l]))});
        return a;
    }
    static vi srlv(vi a, vi n) {  // vpsrlvq
        for (int l = 0; l < 8; ++l) a.v[l] = n.v[l] < 64 ? a.v[l] >> n.v[l] : 0;
        return a;
    }
    static vi srl_xo(vi a) {
        for (uint64_t& x : a.v) x >>= fixcore::xo_fudge;
        return a;
    }
    static vi bor(vi a, vi b) {
        for (int l = 0; l < 8; ++l) a.v[l] |= b.v[l];
        return a;
    }
    static vi select(vi m, vi a, vi b) {
        for (int l = 0; l < 8; ++l) a.v[l] = m.v[l] != 0 ? b.v[l] : a.v[l];
        return a;
    }

    // 16 lanes of 32 bits: vpaddd, vpmulld (low half), vpsravd, vpabsd,
    // vpmaxud, the masked moves and compares.
    struct vw {
        uint32_t v[16];
    };
    static vw set1w(int32_t a) {
        vw r;
        for (uint32_t& x : r.v) x = static_cast<uint32_t>(a);
        return r;
    }
    static vw loadw(const int32_t* p) {
        vw r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void storew(int32_t* p, vw a) { std::memcpy(p, a.v, sizeof a.v); }
    static vw addw(vw a, vw b) {
        for (int l = 0; l < 16; ++l) a.v[l] += b.v[l];
        return a;
    }
    static vw mulw(vw a, vw b) {
        for (int l = 0; l < 16; ++l) a.v[l] *= b.v[l];
        return a;
    }
    static int32_t s32(uint32_t x) { return static_cast<int32_t>(x); }
    static vw srav(vw a, vw n) {
        for (int l = 0; l < 16; ++l) a.v[l] = static_cast<uint32_t>(s32(a.v[l]) >> (n.v[l] < 32 ? n.v[l] : 31));
        return a;
    }
    static vw sra_xo(vw a) {
        for (uint32_t& x : a.v) x = static_cast<uint32_t>(s32(x) >> fixcore::xo_fudge);
        return a;
    }
    static vw absw(vw a) {
        for (uint32_t& x : a.v)
            if (s32(x) < 0) x = 0 - x;
        return a;
    }
    static vw maxuw(vw a, vw b) {
        for (int l = 0; l < 16; ++l) a.v[l] = a.v[l] > b.v[l] ? a.v[l] : b.v[l];
        return a;
    }
    static vw selectw(vw m, vw a, vw b) {
        for (int l = 0; l < 16; ++l) a.v[l] = m.v[l] != 0 ? b.v[l] : a.v[l];
        return a;
    }
    static int above(vw a, vw lim) {
        int m = 0;
        for (int l = 0; l < 16; ++l) m |= (a.v[l] > lim.v[l] ? 1 : 0) << l;
        return m;
    }
    static void peakw(vw& dd, vw& di, vw mag, vw idx) {
        for (int l = 0; l < 16; ++l)
            if (s32(mag.v[l]) > s32(dd.v[l])) dd.v[l] = mag.v[l], di.v[l] = idx.v[l];
    }
};

// What the suite runs: a kernel of the library's table through the public
// functions, or a kernel set of the test's own through the same dispatch.
struct subject {
    std::string name;
    kernel k;
    const vbatch::detail::kernel_set* own;  // nullptr: the table's kernel k

    bool available() const { return own != nullptr || vbatch::kernel_available(k); }
    void float_pairs(double dt, const double* hh, const double* ww, int32_t n, const double* aa, int32_t nn,
                     vela_result* out) const {
        if (own != nullptr)
            vbatch::detail::run_float_pairs_with(*own, dt, hh, ww, n, aa, nn, out);
        else
            vbatch::run_float_pairs(k, dt, hh, ww, n, aa, nn, out);
    }
    void float_one(double hh, double dt, const double* ww, int32_t n, const double* aa, int32_t nn,
                   vela_result* out) const {
        if (own != nullptr) {
            const std::vector<double> all(static_cast<std::size_t>(n), hh);
            vbatch::detail::run_float_pairs_with(*own, dt, all.data(), ww, n, aa, nn, out);
        } else {
            vbatch::run_float(k, hh, dt, ww, n, aa, nn, out);
        }
    }
    void float_mixed(double dt, const double* hh, const double* ww, const int32_t* sub, const double* const* frac,
                     int32_t n, const double* aa, int32_t nn, vela_result* out) const {
        if (own != nullptr)
            vbatch::detail::run_float_mixed_with(*own, dt, hh, ww, sub, frac, n, aa, nn, out);
        else
            vbatch::run_float_mixed(k, dt, hh, ww, sub, frac, n, aa, nn, out);
    }
    void fixed(const vela_cf* cf, const int32_t* fudge, int32_t n, const int16_t* aa, int32_t nn, vela_rslt* out,
               int32_t* wrapped) const {
        if (own != nullptr)
            vbatch::detail::run_fixed_with(*own, cf, fudge, n, aa, nn, out, wrapped);
        else
            vbatch::run_fixed(k, cf, fudge, n, aa, nn, out, wrapped);
    }
    friend void PrintTo(const subject& s, std::ostream* os) { *os << s.name; }
};

// Every row of the table, and the emulation.
std::vector<subject> subjects() {
    std::vector<subject> r;
    for (int i = 0; i < vbatch::kernel_count(); ++i) r.push_back({vbatch::kernel_name(kernel{i}), kernel{i}, nullptr});
    r.push_back({"emulated_avx512", kernel::scalar, make_set<emulated512>()});
    return r;
}

class Kernels : public ::testing::TestWithParam<subject> {
protected:
    void SetUp() override {
        if (!GetParam().available()) GTEST_SKIP() << GetParam().name << " is not available on this CPU or build";
        fixcore_reset_for_tests();
    }
};

// ---------------------------------------------------------------------------
// Double precision.

struct named_record {
    std::string name;
    std::vector<double> aa;
};

// Random and extreme records, and lengths around the kernel's blocks
// (float_block steps).
std::vector<named_record> float_records() {
    std::vector<named_record> r;
    rng g{42};
    auto random = [&g](int n, double amp) {
        std::vector<double> a(n);
        for (double& v : a) v = amp * (2.0 * g.uniform() - 1.0);
        return a;
    };
    r.push_back({"random 300 gal", random(1500, 300.0)});
    {
        std::vector<double> a(1200);
        for (int i = 0; i < 1200; ++i) a[i] = 200.0 * std::sin(i * 0.07) * std::exp(-i / 600.0) + g.uniform();
        r.push_back({"decaying sine", a});
    }
    r.push_back({"huge", random(400, 1e300)});  // overflows to inf, then NaN
    r.push_back({"subnormal", random(400, 1e-310)});
    {
        std::vector<double> a = random(500, 50.0);
        a[100] = NAN;
        r.push_back({"NaN at 100", a});
        a = random(500, 50.0);
        a[250] = INFINITY;
        r.push_back({"inf at 250", a});
    }
    r.push_back({"zeros", std::vector<double>(300, 0.0)});
    r.push_back({"constant", std::vector<double>(300, -7.25)});
    {
        // One pulse, enough zeros for the state to decay to exactly 0, and
        // the same pulse again: the second peak ties the first exactly.
        std::vector<double> a(4200, 0.0);
        a[10] = 100.0;
        a[2110] = 100.0;
        r.push_back({"two equal pulses", a});
    }
    for (int n : {0, 1, 2, 3, 31, 32, 33, 34, 63, 64, 65, 66, 129})
        r.push_back({"length " + std::to_string(n), random(n, 100.0)});
    return r;
}

void expect_same_float(const vela_result& want, const vela_result& got, const std::string& where) {
    const double wd[] = {want.dd, want.vv, want.zz, want.gg, want.pv};
    const double gd[] = {got.dd, got.vv, got.zz, got.gg, got.pv};
    const char* names[] = {"dd", "vv", "zz", "gg", "pv"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bits(wd[i]), bits(gd[i])) << where << ": " << names[i] << " " << hex(wd[i]) << " vs " << hex(gd[i]);
    EXPECT_EQ(want.di, got.di) << where << ": di";
    EXPECT_EQ(want.vi, got.vi) << where << ": vi";
    EXPECT_EQ(want.zi, got.zi) << where << ": zi";
}

// Every (damping, period) pair against vela(): run_float for each damping
// over the whole list, and run_float_pairs over all pairs at once, period
// by period so that every group mixes dampings, with repeats of earlier
// pairs among them (the long list repeats periods too) and one pair left
// out, so that the distinct pairs never fill a whole number of groups.
TEST_P(Kernels, FloatMatchesVela) {
    const subject& s = GetParam();
    const std::vector<named_record> records = float_records();
    const double dampings[] = {0.0, 0.02, 0.05, 0.2, 0.7, 0.999};
    constexpr int nd = static_cast<int>(std::size(dampings));
    int compared = 0;
    for (double sps : {50.0, 100.0, 200.0, 1000.0}) {
        const double dt = 1.0 / sps;
        for (const char* list : {"", "-j"}) {
            int32_t nper = 0;
            const double* per = vela_periods(list, &nper);
            std::vector<double> ww(nper);
            for (int32_t i = 0; i < nper; ++i) ww[i] = two_pi / per[i];
            std::vector<int> pairs;  // places in the grid j * nper + i: damping j, period i
            for (int i = 0; i < nper; ++i)
                for (int j = 0; j < nd; ++j) {
                    if (i == nper - 1 && j == nd - 1) continue;
                    pairs.push_back(j * nper + i);
                    if (pairs.size() % 7 == 3) pairs.push_back(pairs[pairs.size() / 2]);
                }
            const int32_t npairs = static_cast<int32_t>(pairs.size());
            std::vector<double> ph, pw;
            for (int g : pairs) ph.push_back(dampings[g / nper]), pw.push_back(ww[g % nper]);
            for (const named_record& rec : records) {
                const int32_t nn = static_cast<int32_t>(rec.aa.size());
                auto where = [&](int g) {
                    return rec.name + ", hh " + std::to_string(dampings[g / nper]) + ", " + std::to_string(sps) +
                           " sps, period " + std::to_string(per[g % nper]);
                };
                std::vector<vela_result> want;
                for (int g = 0; g < nd * nper; ++g) want.push_back(vela(dampings[g / nper], ww[g % nper], dt, rec.aa.data(), nn));
                std::vector<vela_result> got(nper);
                for (int j = 0; j < nd; ++j) {
                    s.float_one(dampings[j], dt, ww.data(), nper, rec.aa.data(), nn, got.data());
                    for (int i = 0; i < nper; ++i) expect_same_float(want[j * nper + i], got[i], where(j * nper + i));
                }
                got.assign(npairs, vela_result{});
                s.float_pairs(dt, ph.data(), pw.data(), npairs, rec.aa.data(), nn, got.data());
                for (int32_t k = 0; k < npairs; ++k)
                    expect_same_float(want[pairs[k]], got[k], "pair " + std::to_string(k) + ", " + where(pairs[k]));
                compared += nd * nper + npairs;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

using vtest::linear_on;

// Oscillators of several k sharing passes (run_float_mixed: lanes that run
// periods one after another, phase by phase, each lane on the samples of its
// own k and phase) against vela() on the record the test interpolates.  The
// lists: the k of the NGA-West2 periods at 200 sps; many short periods on
// few lanes, so that lanes run two, three and more periods in sequence; k
// in falling order; a k past the phases (65); one k alone; all on the
// samples; a k past those whose samples are made whole intervals at a time
// (9); a list longer than the dispatcher's window.  The records: the random and extreme ones
// (NaN, inf, lengths 0 to 129 around the blocks, equal pulses), and one
// pulse at each of the samples where a phase of k = 2, 3 or 5 ends and the
// next begins (S = 300 intervals: fine step d S falls on sample d S / k),
// or next to one, or at either end.
TEST_P(Kernels, MixedKMatchesVelaOnTheInterpolatedRecord) {
    const subject& s = GetParam();
    std::vector<named_record> records = float_records();
    for (int at : {0, 1, 59, 60, 61, 99, 100, 101, 120, 149, 150, 151, 180, 199, 200, 201, 240, 299, 300}) {
        std::vector<double> a(301, 0.0);
        a[static_cast<std::size_t>(at)] = 100.0;
        if (at + 1 < 301) a[static_cast<std::size_t>(at) + 1] = -60.0;
        records.push_back({"pulse at " + std::to_string(at) + " of 301", a});
    }
    auto run = [](std::initializer_list<std::pair<int32_t, int>> runs) {
        std::vector<int32_t> k;
        for (const auto& [kk, count] : runs) k.insert(k.end(), static_cast<std::size_t>(count), kk);
        return k;
    };
    const struct {
        const char* name;
        std::vector<int32_t> k;
    } lists[] = {
        {"k of NGA-West2 at 200 sps", run({{1, 96}, {2, 12}, {3, 2}, {5, 1}})},
        {"many on few lanes", run({{1, 40}, {2, 10}, {3, 5}, {4, 1}})},
        {"falling k", run({{7, 1}, {5, 2}, {3, 3}, {2, 4}, {1, 9}})},
        {"one k = 5 and three on the samples", run({{5, 1}, {1, 3}})},
        {"a k past the phases", run({{1, 5}, {2, 3}, {65, 2}, {3, 1}})},
        {"one k alone", run({{2, 7}})},
        {"all on the samples", run({{1, 30}})},
        {"two on k = 9, many on the samples", run({{9, 2}, {1, 50}})},
        {"longer than a window", run({{1, 420}, {2, 100}, {3, 30}, {6, 3}})},
    };
    rng g{2024};
    const double dampings[] = {0.0, 0.02, 0.05, 0.2};
    int compared = 0;
    for (const auto& list : lists) {
        const int32_t n = static_cast<int32_t>(list.k.size());
        std::vector<double> hh(n), ww(n);
        for (int32_t i = 0; i < n; ++i) {
            hh[i] = dampings[g.below(4)];
            ww[i] = two_pi / (0.02 + 3.0 * g.uniform());
        }
        std::vector<std::vector<double>> fracs(70);
        std::vector<const double*> frac(n);
        for (int32_t i = 0; i < n; ++i) {
            std::vector<double>& f = fracs[static_cast<std::size_t>(list.k[i])];
            if (f.empty())
                for (int32_t j = 0; j < list.k[i]; ++j) f.push_back(double(j) / double(list.k[i]));
            frac[i] = list.k[i] == 1 ? nullptr : f.data();
        }
        for (const named_record& rec : records) {
            if (n > 200 && rec.aa.size() > 600) continue;  // the long list on the short records only
            const double dt = 0.01;
            const int32_t nn = static_cast<int32_t>(rec.aa.size());
            std::vector<vela_result> got(n);
            s.float_mixed(dt, hh.data(), ww.data(), list.k.data(), frac.data(), n, rec.aa.data(), nn, got.data());
            std::vector<std::vector<double>> fine(70);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t k = list.k[i];
                std::vector<double>& ff = fine[static_cast<std::size_t>(k)];
                if (ff.empty() && !rec.aa.empty()) ff = linear_on(rec.aa, k);
                const vela_result want = vela(hh[i], ww[i], k == 1 ? dt : dt / k, ff.data(), static_cast<int32_t>(ff.size()));
                expect_same_float(want, got[i], std::string(list.name) + ", " + rec.name + ", oscillator " +
                                                    std::to_string(i) + " on k = " + std::to_string(k));
                if (HasFailure()) return;
            }
            compared += n;
        }
    }
    EXPECT_GT(compared, 10000);
}

// The equal pulses really tie, so the earliest index is what is tested.
TEST(BatchRecords, TwoEqualPulsesTie) {
    for (const named_record& rec : float_records()) {
        if (rec.name != "two equal pulses") continue;
        const vela_result r = vela(0.2, two_pi / 0.1, 0.01, rec.aa.data(), 2110);
        const vela_result all = vela(0.2, two_pi / 0.1, 0.01, rec.aa.data(), static_cast<int32_t>(rec.aa.size()));
        EXPECT_EQ(bits(r.dd), bits(all.dd));
        EXPECT_EQ(r.di, all.di);
        EXPECT_GT(r.di, 0);
    }
}

// ---------------------------------------------------------------------------
// Integer.

struct fixed_case {
    std::vector<vela_cf> cf;
    std::vector<int32_t> fudge;
};

// The records a run builds over a period list, with psv_fudge after each.
fixed_case built_records(double hh, double sps, const char* list) {
    fixcore_reset_for_tests();
    int32_t nper = 0;
    const double* per = vela_periods(list, &nper);
    fixed_case c;
    for (int32_t i = 0; i < nper; ++i) {
        vela_cf cf;
        vela_c_checked(hh, two_pi / per[i], per[i], 1.0 / sps, &cf);
        c.cf.push_back(cf);
        c.fudge.push_back(fixcore_psv_fudge());
    }
    return c;
}

struct named_samples {
    std::string name;
    std::vector<int16_t> aa;
};

std::vector<named_samples> fixed_samples() {
    std::vector<named_samples> r;
    rng g{7};
    auto random = [&g](int n, int amp) {
        std::vector<int16_t> a(n);
        for (int16_t& v : a) v = static_cast<int16_t>(g.below(2 * amp + 1) - amp);
        return a;
    };
    r.push_back({"random 300", random(2000, 300)});
    r.push_back({"random 3000", random(2000, 3000)});
    r.push_back({"random full scale", random(1000, 32767)});
    {
        std::vector<int16_t> a(1500);
        for (int i = 0; i < 1500; ++i) a[i] = static_cast<int16_t>(std::lround(20000.0 * std::sin(two_pi * i / 100.0)));
        r.push_back({"resonant at 1 s, 100 sps", a});
    }
    {
        std::vector<int16_t> a(800);
        for (int16_t& v : a) v = (g.next() & 1) ? int16_t{32767} : int16_t{-32768};
        r.push_back({"extremes", a});
    }
    {
        // A resonant sine whose amplitude grows over the record: the
        // periods near 1 s come near the 32-bit limits block after block
        // (the block checks run, mostly finding nothing) and some pass them
        // late in the record.
        std::vector<int16_t> a(9000);
        for (int i = 0; i < 9000; ++i)
            a[i] = static_cast<int16_t>(std::lround(32000.0 * i / 9000.0 * std::sin(two_pi * i / 100.0)));
        r.push_back({"growing resonance at 1 s, 100 sps", a});
    }
    r.push_back({"zeros", std::vector<int16_t>(200, 0)});
    for (int n : {0, 1, 2, 5, 127, 128, 129, 130}) r.push_back({"length " + std::to_string(n), random(n, 1000)});
    return r;
}

struct fixed_counts {
    int compared = 0, wrapped = 0, clean = 0;
};

void compare_fixed(const subject& s, const fixed_case& c, const std::vector<int16_t>& aa, const std::string& where,
                   fixed_counts& n) {
    const int32_t nper = static_cast<int32_t>(c.cf.size());
    const int32_t nn = static_cast<int32_t>(aa.size());
    std::vector<vela_rslt> got(nper);
    std::vector<int32_t> gw(nper, -7);
    s.fixed(c.cf.data(), c.fudge.data(), nper, aa.data(), nn, got.data(), gw.data());
    for (int32_t i = 0; i < nper; ++i) {
        int32_t ww = -7;
        const vela_rslt want = vela_xo_at(c.cf[i], aa.data(), nn, c.fudge[i], &ww);
        EXPECT_EQ(want.dd, got[i].dd) << where << ", lane " << i;
        EXPECT_EQ(want.psv, got[i].psv) << where << ", lane " << i;
        EXPECT_EQ(want.di, got[i].di) << where << ", lane " << i;
        EXPECT_EQ(ww, gw[i]) << where << ", lane " << i;
        ++n.compared;
        (ww ? n.wrapped : n.clean) += 1;
    }
}

TEST_P(Kernels, FixedMatchesVelaXoOverBuiltRecords) {
    const std::vector<named_samples> samples = fixed_samples();
    fixed_counts n;
    for (double hh : {0.0, 0.02, 0.05, 0.3, 0.7, 0.999}) {
        for (double sps : {50.0, 100.0, 250.0, 1000.0}) {
            for (const char* list : {"", "-j"}) {
                const fixed_case c = built_records(hh, sps, list);
                for (const named_samples& s : samples) {
                    compare_fixed(GetParam(), c, s.aa,
                                  s.name + ", hh " + std::to_string(hh) + ", " + std::to_string(sps) + " sps " + list,
                                  n);
                    if (HasFailure()) return;
                }
            }
        }
    }
    EXPECT_GT(n.wrapped, 100);
    EXPECT_GT(n.clean, 1000);
}

// Made-up records: random coefficients of up to 32 bits, shifts 0..31 (now
// and then outside), rounding constants right or random, a psv_fudge per
// lane; many wrap, some the lanes cannot carry at all.
TEST_P(Kernels, FixedMatchesVelaXoOverMadeUpRecords) {
    rng g{99};
    fixed_counts n;
    for (int trial = 0; trial < 60; ++trial) {
        fixed_case c;
        const int nper = 1 + g.below(40);
        const int bitsize = 4 + g.below(28);  // coefficient magnitude below 2^bitsize
        for (int i = 0; i < nper; ++i) {
            vela_cf cf{};
            int32_t* f = &cf.comp_order;
            auto coef = [&] {
                if (bitsize >= 31) return static_cast<int32_t>(static_cast<uint32_t>(g.next()));
                return static_cast<int32_t>(g.below(1 << 30) % (1 << (bitsize - 1))) * (g.next() & 1 ? 1 : -1);
            };
            auto shift = [&] { return g.below(50) == 0 ? 32 + g.below(8) : g.below(g.below(2) ? 32 : 8); };
            auto rnd_of = [&](int32_t s) {
                if (g.below(10) == 0) return static_cast<int32_t>(g.next());
                return s > 0 ? static_cast<int32_t>(int64_t{1} << (s - 1)) : 0;
            };
            cf.comp_order = 1 + g.below(2);
            for (int k = 1; k <= 8; ++k) f[k] = coef();
            cf.ai11_sft = 3 + g.below(29);
            cf.ai12_sft = shift(), cf.bi11_sft = shift(), cf.bi12_sft = shift();
            cf.ai21_sft = shift(), cf.ai22_sft = shift(), cf.bi21_sft = shift(), cf.bi22_sft = shift();
            cf.ai2x_sft = shift();
            const int32_t fudge = g.below(5);
            cf.ai2x_rnd = rnd_of(cf.ai2x_sft);
            cf.ai11_xo_rnd = rnd_of(cf.ai11_sft - 3);
            cf.ai11_fudge_rnd = rnd_of(cf.ai11_sft - fudge);
            cf.ai11_rnd = rnd_of(cf.ai11_sft);
            cf.ai12_rnd = rnd_of(cf.ai12_sft), cf.bi11_rnd = rnd_of(cf.bi11_sft), cf.bi12_rnd = rnd_of(cf.bi12_sft);
            cf.ai21_rnd = rnd_of(cf.ai21_sft), cf.ai22_rnd = rnd_of(cf.ai22_sft);
            cf.bi21_rnd = rnd_of(cf.bi21_sft), cf.bi22_rnd = rnd_of(cf.bi22_sft);
            cf.ww = coef();
            c.cf.push_back(cf);
            c.fudge.push_back(fudge);
        }
        const int nn = g.below(600);
        std::vector<int16_t> aa(nn);
        const int amp = 1 + g.below(32767);
        for (int16_t& v : aa) v = static_cast<int16_t>(g.below(2 * amp + 1) - amp);
        compare_fixed(GetParam(), c, aa, "trial " + std::to_string(trial), n);
        if (HasFailure()) return;
    }
    EXPECT_GT(n.wrapped, 100);
    EXPECT_GT(n.clean, 100);
}

// Short runs through large coefficients and small shifts, so that the first
// value to leave the 32-bit range is often the only one: each range check
// then has to report it by itself.  Now and then a rounding constant near
// 2^31 pushes a single sum over.
TEST_P(Kernels, FixedReportsEachRangeCheckOnItsOwn) {
    rng g{2024};
    fixed_counts n;
    for (int trial = 0; trial < 400; ++trial) {
        fixed_case c;
        const int nper = 1 + g.below(12);
        for (int i = 0; i < nper; ++i) {
            vela_cf cf{};
            int32_t* f = &cf.comp_order;
            cf.comp_order = 1 + g.below(2);
            const int size = 12 + g.below(6);
            for (int k = 1; k <= 8; ++k) f[k] = g.below(4) == 0 ? 0 : g.below(1 << size) - (1 << (size - 1));
            for (int32_t* s : {&cf.ai12_sft, &cf.bi11_sft, &cf.bi12_sft, &cf.ai21_sft, &cf.ai22_sft, &cf.bi21_sft,
                               &cf.bi22_sft, &cf.ai2x_sft})
                *s = g.below(4) == 0 ? 31 : g.below(4);
            cf.ai11_sft = 3 + g.below(4);
            const int32_t fudge = g.below(4);
            auto r = [](int32_t s) { return s > 0 ? static_cast<int32_t>(int64_t{1} << (s - 1)) : 0; };
            cf.bi12_rnd = r(cf.bi12_sft), cf.bi11_rnd = r(cf.bi11_sft), cf.ai12_rnd = r(cf.ai12_sft);
            cf.bi22_rnd = r(cf.bi22_sft), cf.bi21_rnd = r(cf.bi21_sft), cf.ai21_rnd = r(cf.ai21_sft);
            cf.ai22_rnd = r(cf.ai22_sft), cf.ai2x_rnd = r(cf.ai2x_sft), cf.ai11_xo_rnd = r(cf.ai11_sft - 3);
            cf.ai11_fudge_rnd = r(cf.ai11_sft - fudge);
            if (g.below(3) == 0) {
                int32_t* rnds[] = {&cf.bi12_rnd, &cf.bi11_rnd, &cf.ai12_rnd, &cf.bi22_rnd, &cf.bi21_rnd,
                                   &cf.ai21_rnd, &cf.ai22_rnd, &cf.ai2x_rnd, &cf.ai11_xo_rnd, &cf.ai11_fudge_rnd};
                *rnds[g.below(10)] = INT32_MAX - g.below(1 << g.below(31));
            }
            cf.ww = g.below(1 << 20) - (1 << 19);
            c.cf.push_back(cf);
            c.fudge.push_back(fudge);
        }
        std::vector<int16_t> aa(2 + g.below(6));
        for (int16_t& v : aa) v = static_cast<int16_t>(g.below(65536) - 32768);
        compare_fixed(GetParam(), c, aa, "trial " + std::to_string(trial), n);
        if (HasFailure()) return;
    }
    EXPECT_GT(n.wrapped, 300);
    EXPECT_GT(n.clean, 300);
}

// Records in which exactly one checked value leaves the 32-bit range, each
// hand-computed; everything else is 0, all shifts 0 unless given.
TEST_P(Kernels, EachRangeCheckAlone) {
    struct row {
        const char* what;
        void (*set)(vela_cf&);
        int32_t fudge;
        std::vector<int16_t> aa;
    };
    const row rows[] = {
        // xn = 65536 * -32768 = -2^31: an int32, but |xn| is not; and
        // -2^31 is never a peak.
        {"|xn|", [](vela_cf& c) { c.bi12 = 65536; }, 3, {0, 100, -32768, 5}},
        // xn = 65535 * 32767 = 2147385345; + 2^30 leaves.
        {"xn + ai11_xo_rnd", [](vela_cf& c) { c.bi12 = 65535, c.ai11_xo_rnd = 1 << 30; }, 3, {0, 32767}},
        // xo = 32767 after step 1; 70000 * 32767 + 4 = 2293690004.
        {"ai11 xo + 4", [](vela_cf& c) { c.bi12 = 1, c.ai11 = 70000; }, 3, {0, 32767, 0}},
        {"ai21 xo + 4, order 2", [](vela_cf& c) { c.bi12 = 1, c.ai21 = 70000, c.comp_order = 2; }, 3, {0, 32767, 0}},
        {"ai21 xo + 4, order 1", [](vela_cf& c) { c.bi12 = 1, c.ai21 = 70000, c.comp_order = 1; }, 3, {0, 32767, 0}},
        // Order 1: vn = 32768 an + 3 vo.  Step 1: vn = -2^30, vo = vn + 2^29
        // = -2^29.  Step 2: vn = -2^30 - 3 2^29 < -2^31, while vn + 2^29 =
        // -2^31 is still an int32.
        {"vn", [](vela_cf& c) { c.comp_order = 1, c.bi22 = 32768, c.ai22 = 3, c.ai2x_rnd = 1 << 29; }, 3,
         {-32768, -32768, -32768}},
        // dd = 2147385345; + 2^20 leaves (ww = 0: the product stays 0).
        {"dd + ai11_fudge_rnd", [](vela_cf& c) { c.bi12 = 65535, c.ai11_fudge_rnd = 1 << 20; }, 3, {0, 32767}},
        // psv = 65536 * dd leaves.
        {"ww product", [](vela_cf& c) { c.bi12 = 65535, c.ww = 65536; }, 3, {0, 32767}},
    };
    for (const row& r : rows) {
        vela_cf cf{};
        cf.comp_order = 2;
        cf.ai11_sft = 3;  // the state keeps xn as it is
        r.set(cf);
        fixed_case c;
        c.cf = {cf, cf};
        c.fudge = {r.fudge, r.fudge};
        int32_t w = 0;
        (void)vela_xo_at(cf, r.aa.data(), static_cast<int32_t>(r.aa.size()), r.fudge, &w);
        EXPECT_EQ(w, 1) << r.what << ": the case does not wrap";
        fixed_counts n;
        compare_fixed(GetParam(), c, r.aa, r.what, n);
    }
}

// One record, one call, a different psv_fudge per lane: each lane's
// pseudo-velocity uses its own.
TEST_P(Kernels, EachLaneUsesItsOwnPsvFudge) {
    const vela_cf one = vela_c(0.05, two_pi, 1.0, 0.01);
    fixed_case c;
    for (int32_t f : {4, 3, 2, 1, 0, 4}) {
        c.cf.push_back(one);
        c.fudge.push_back(f);
    }
    std::vector<int16_t> aa(201, 1000);
    aa[0] = 0;
    fixed_counts n;
    compare_fixed(GetParam(), c, aa, "fudges 4 3 2 1 0 4", n);
    std::vector<vela_rslt> got(6);
    std::vector<int32_t> w(6);
    GetParam().fixed(c.cf.data(), c.fudge.data(), 6, aa.data(), 201, got.data(), w.data());
    EXPECT_NE(got[0].psv, got[1].psv);
    EXPECT_EQ(got[0].psv, got[5].psv);
}

INSTANTIATE_TEST_SUITE_P(, Kernels, ::testing::ValuesIn(subjects()),
                         [](const ::testing::TestParamInfo<subject>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The fixcore entry points the batch path uses.

class FixcoreEntries : public ::testing::Test {
protected:
    void SetUp() override { fixcore_reset_for_tests(); }
};

TEST_F(FixcoreEntries, TryReportsWhereCheckedEnds) {
    vela_cf cf{};
    cf.ww = 12345;
    EXPECT_EQ(vela_c_try(1.0, two_pi, 1.0, 0.01, &cf), -1);
    EXPECT_EQ(cf.ww, 12345);  // untouched
    EXPECT_EQ(vela_c_try(0.05, two_pi, 1.0, INFINITY, &cf), -1);
    EXPECT_EQ(fixcore_psv_fudge(), 4);
    // Elsewhere it is vela_c_checked, effects included (worked example of
    // psv_fudge at 10000 sps).
    vela_cf a, b;
    EXPECT_EQ(vela_c_try(0.05, 3141.592653589793, 0.002, 0.0001, &a), 1);
    EXPECT_EQ(fixcore_psv_fudge(), 3);
    fixcore_reset_for_tests();
    EXPECT_EQ(vela_c_checked(0.05, 3141.592653589793, 0.002, 0.0001, &b), 1);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(vela_c_try(0.0, two_pi / 0.02, 0.02, 0.02, &a), 0);
}

TEST_F(FixcoreEntries, XoAtWithTheModuleSettingIsXo) {
    const vela_cf c = vela_c(0.05, two_pi, 1.0, 0.01);
    std::vector<int16_t> aa(301, 1000);
    aa[0] = 0;
    int32_t w1 = -1, w2 = -1;
    const vela_rslt a = vela_xo(c, aa.data(), 301, &w1);
    const vela_rslt b = vela_xo_at(c, aa.data(), 301, fixcore_psv_fudge(), &w2);
    EXPECT_EQ(a.dd, b.dd);
    EXPECT_EQ(a.psv, b.psv);
    EXPECT_EQ(a.di, b.di);
    EXPECT_EQ(w1, w2);
    const vela_rslt at3 = vela_xo_at(c, aa.data(), 301, 3, &w2);
    EXPECT_EQ(at3.psv, c.ww * ((at3.dd + c.ai11_fudge_rnd) >> (c.ai11_sft - 3)));
    EXPECT_EQ(fixcore_psv_fudge(), 4);
}

// The table: row 0 is scalar and always runs; every name finds its own row;
// the best kernel runs here and no row after it does; VELA_KERNEL=name
// gives that kernel where it runs and the best one for anything else.
TEST(BatchSelection, TableNamesAndChoice) {
    using vbatch::kernel_available;
    using vbatch::kernel_name;
    ASSERT_GE(vbatch::kernel_count(), 1);
    EXPECT_STREQ(kernel_name(kernel::scalar), "scalar");
    EXPECT_TRUE(kernel_available(kernel::scalar));
    const kernel best = vbatch::best_kernel();
    EXPECT_TRUE(kernel_available(best));
    for (int i = 0; i < vbatch::kernel_count(); ++i) {
        const kernel k{i};
        const std::optional<kernel> found = vbatch::find_kernel(kernel_name(k));
        ASSERT_TRUE(found.has_value()) << kernel_name(k);
        EXPECT_EQ(static_cast<int>(*found), i) << kernel_name(k);
        if (i > static_cast<int>(best)) {
            EXPECT_FALSE(kernel_available(k)) << kernel_name(k);
        }
        EXPECT_STREQ(kernel_name(vbatch::kernel_for(kernel_name(k))), kernel_name(kernel_available(k) ? k : best));
    }
    for (const char* other : {static_cast<const char*>(nullptr), "", "AVX2", "avx2 ", "scalar2", "sse"})
        EXPECT_STREQ(kernel_name(vbatch::kernel_for(other)), kernel_name(best)) << (other ? other : "unset");
    EXPECT_FALSE(kernel_available(kernel{vbatch::kernel_count()}));
    EXPECT_FALSE(kernel_available(kernel{-1}));
    EXPECT_STREQ(kernel_name(kernel{vbatch::kernel_count()}), "");
#if defined(__x86_64__)
    // The names users give VELA_KERNEL; a CPU with AVX-512F has AVX2.
    const std::optional<kernel> avx2 = vbatch::find_kernel("avx2"), avx512 = vbatch::find_kernel("avx512");
    ASSERT_TRUE(avx2.has_value() && avx512.has_value());
    if (kernel_available(*avx512)) {
        EXPECT_TRUE(kernel_available(*avx2));
    }
#endif
}

// Threads asking for the first time all at once get the one choice, the
// one VELA_KERNEL asks for.
TEST(BatchSelection, SelectedKernelFromManyThreads) {
    std::vector<int> seen(8, -1);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&seen, t] { seen[t] = static_cast<int>(vbatch::selected_kernel()); });
    }
    const kernel want = vbatch::kernel_for(std::getenv("VELA_KERNEL"));
    for (int k : seen) EXPECT_STREQ(vbatch::kernel_name(kernel{k}), vbatch::kernel_name(want));
}

}  // namespace
