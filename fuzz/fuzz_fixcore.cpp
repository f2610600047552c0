// vela_c_checked, vela_x and vela_xo over arbitrary parameters and samples.
//
// Input: a mode byte, then up to three parameter blocks, then samples
// (16-bit, little-endian, any value).  The mode's low two bits say how a
// block reads:
//   0  four raw doubles (hh, ww, period, dt): NaN, infinities, subnormals;
//   1  four 16-bit fractions mapped onto the ranges users run (damping
//      0..120 %, period 0.005..20 s, 1..20000 samples per second);
//   2  one raw coefficient record of 34 int32 fields, bypassing vela_c;
//   3  what specfixed can ask for: a period of its lists, damping below
//      100 % and any finite positive sample rate (a raw double).
// Bits 2-3 give the number of blocks less one.  Blocks run in order, each
// through vela_c_checked and then the recursion at once, as specfixed runs
// its periods, so that psv_fudge falls as it does in a run.
//
// A parameter set for which vela_c would end the process (the displacement
// chain's shift below xo_fudge) is skipped: see fuzz_specfixed.cpp.
//
// Checks, for each record:
//   - a record vela_c_checked calls usable applies only shift counts in
//     0..31, with the rounding constant 2^(n-1) of each count n, and
//     coefficients of at most 15 bits; psv_fudge never rises;
//   - vela_x and vela_xo give the same result;
//   - whenever every applied shift is in 0..31 (any usable record, and a
//     raw record that happens to be so), vela_xo reports no wrap exactly
//     when the same recursion in exact 64-bit arithmetic stays within 32
//     bits, and then gives the same result.
// UBSan and ASan watch every record, usable or not.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "core/fixcore_internal.h"
#include "vela/fixcore.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

struct reader {
    const uint8_t* p;
    std::size_t n;
    template <class T>
    bool take(T* v) {
        if (n < sizeof(T)) return false;
        std::memcpy(v, p, sizeof(T));
        p += sizeof(T);
        n -= sizeof(T);
        return true;
    }
};

bool in_range(int64_t s) { return s >= 0 && s <= 31; }

int32_t rnd_of(int64_t s) { return s <= 0 ? 0 : static_cast<int32_t>(int64_t{1} << (s - 1)); }

// The shift counts the recursion applies to a record, at the psv_fudge of
// the run, and whether all lie in 0..31.
bool applied_shifts_in_range(const vela_cf& c, int32_t psv_fudge) {
    const int64_t a2 = c.comp_order == 2 ? c.ai22_sft : c.ai21_sft;
    const int64_t s[] = {c.bi12_sft, c.bi11_sft, c.ai12_sft, c.bi22_sft, c.bi21_sft, a2, c.ai2x_sft,
                         int64_t{c.ai11_sft} - 3, int64_t{c.ai11_sft} - psv_fudge};
    for (int64_t v : s)
        if (!in_range(v)) return false;
    return true;
}

struct exact_result {
    bool out_of_range = false;
    vela_rslt r{0, 0, -1};
};

// The recursion of fixcore.h in exact arithmetic.  It stops at the first
// value that leaves 32 bits: up to there every operand is a 32-bit value,
// so every product and sum is exact in 64 bits.
exact_result exact(const vela_cf& c, const int16_t* aa, int32_t nn, int32_t psv_fudge) {
    exact_result e;
    bool bad = false;
    auto chk = [&bad](int64_t v) {
        if (v < INT32_MIN || v > INT32_MAX) bad = true;
        return v;
    };
    int64_t xo = 0, vo = 0, dd = 0, psv = 0, di = -1;
    for (int32_t ii = 1; ii < nn && !bad; ++ii) {
        const int64_t ao = aa[ii - 1], an = aa[ii];
        int64_t d = chk(int64_t{c.bi12} * an + c.bi12_rnd) >> c.bi12_sft;
        d = chk(d + int64_t{c.bi11} * ao + c.bi11_rnd) >> c.bi11_sft;
        d = chk(d + int64_t{c.ai12} * vo + c.ai12_rnd) >> c.ai12_sft;
        const int64_t xt = chk(int64_t{c.ai11} * xo + 4) >> 3;
        const int64_t xn = chk(d + xt);
        int64_t u = chk(int64_t{c.bi22} * an + c.bi22_rnd) >> c.bi22_sft;
        u = chk(u + int64_t{c.bi21} * ao + c.bi21_rnd) >> c.bi21_sft;
        const int64_t vt = chk(int64_t{c.ai21} * xo + 4) >> 3;
        int64_t vn;
        if (c.comp_order == 2) {
            u = chk(u + int64_t{c.ai22} * vo + c.ai22_rnd) >> c.ai22_sft;
            vn = chk(u + vt);
        } else {
            u = chk(u + vt + c.ai21_rnd) >> c.ai21_sft;
            vn = chk(u + int64_t{c.ai22} * vo);
        }
        if (bad) break;
        const int64_t mag = chk(xn < 0 ? -xn : xn);
        if (bad) break;
        if (mag > dd) {
            dd = mag;
            psv = chk(int64_t{c.ww} * (chk(dd + c.ai11_fudge_rnd) >> (c.ai11_sft - psv_fudge)));
            di = ii;
        }
        xo = chk(xn + c.ai11_xo_rnd) >> (c.ai11_sft - fixcore::xo_fudge);
        vo = chk(vn + c.ai2x_rnd) >> c.ai2x_sft;
    }
    e.out_of_range = bad;
    e.r = {static_cast<int32_t>(dd), static_cast<int32_t>(psv), static_cast<int32_t>(di)};
    return e;
}

std::string describe(const vela_cf& c) {
    const int32_t* f = &c.comp_order;
    std::string s = "record:";
    for (int i = 0; i < 34; ++i) s += " " + std::to_string(f[i]);
    return s;
}

std::string params(double hh, double ww, double period, double dt) {
    char b[200];
    std::snprintf(b, sizeof b, "hh %.17g ww %.17g period %.17g dt %.17g", hh, ww, period, dt);
    return b;
}

bool would_exit(double hh, double ww, double dt) {
    const vela_coef k = vela_coefs(hh, ww, dt);
    int32_t s = fixcore_abs_shift(k.b12);
    for (double c : {k.b11, k.a12, k.a11}) {
        const int32_t t = fixcore_abs_shift(c);
        if (t < s) s = t;
    }
    return s < 3;
}

void check_record(const vela_cf& c, bool from_vela_c, bool usable, const int16_t* aa, int32_t nn,
                  const std::string& what) {
    const int32_t pf = fixcore_psv_fudge();
    const std::string ctx = what + "\n" + describe(c) + "\npsv_fudge " + std::to_string(pf);
    const bool shifts_ok = applied_shifts_in_range(c, pf);
    if (from_vela_c && usable) {
        VFUZZ_CHECK(shifts_ok, ctx);
        VFUZZ_CHECK(in_range(int64_t{c.ai11_sft}) && in_range(int64_t{c.ww_sft} + pf), ctx);
        const int32_t sft[] = {c.bi12_sft, c.bi11_sft, c.ai12_sft, c.ai11_sft, c.bi22_sft,
                               c.bi21_sft, c.ai22_sft, c.ai21_sft, c.ai2x_sft};
        const int32_t rnd[] = {c.bi12_rnd, c.bi11_rnd, c.ai12_rnd, c.ai11_rnd, c.bi22_rnd,
                               c.bi21_rnd, c.ai22_rnd, c.ai21_rnd, c.ai2x_rnd};
        for (int i = 0; i < 9; ++i) VFUZZ_CHECK(rnd[i] == rnd_of(sft[i]), ctx + "\nshift #" + std::to_string(i));
        VFUZZ_CHECK(c.ai11_xo_rnd == rnd_of(int64_t{c.ai11_sft} - fixcore::xo_fudge), ctx);
        VFUZZ_CHECK(c.ai11_fudge_rnd == rnd_of(int64_t{c.ai11_sft} - pf), ctx);
        VFUZZ_CHECK(c.ww_fudge_rnd == rnd_of(int64_t{c.ww_sft} + pf), ctx);
        const int32_t q[] = {c.ai11, c.ai12, c.bi11, c.bi12, c.ai21, c.ai22, c.bi21, c.bi22};
        for (int32_t v : q) VFUZZ_CHECK(v >= -32767 && v <= 32767, ctx);
    }

    int32_t wrapped = -1;
    const vela_rslt x = vela_x(c, aa, nn);
    const vela_rslt xo = vela_xo(c, aa, nn, &wrapped);
    VFUZZ_CHECK(wrapped == 0 || wrapped == 1, ctx);
    VFUZZ_CHECK(x.dd == xo.dd && x.psv == xo.psv && x.di == xo.di, ctx);
    VFUZZ_CHECK(xo.di >= -1 && xo.di < (nn > 0 ? nn : 1), ctx);
    if (!shifts_ok) return;
    const exact_result e = exact(c, aa, nn, pf);
    VFUZZ_CHECK((wrapped != 0) == e.out_of_range,
                ctx + "\nwrapped " + std::to_string(wrapped) + " exact out of range " + std::to_string(e.out_of_range));
    if (!wrapped) {
        VFUZZ_CHECK(xo.dd == e.r.dd && xo.psv == e.r.psv && xo.di == e.r.di,
                    ctx + "\ngot " + std::to_string(xo.dd) + " " + std::to_string(xo.psv) + " " +
                        std::to_string(xo.di) + " exact " + std::to_string(e.r.dd) + " " +
                        std::to_string(e.r.psv) + " " + std::to_string(e.r.di));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vfuzz::real_stderr();
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const unsigned kind = mode & 3;
    const int blocks = 1 + static_cast<int>((mode >> 2) & 3) % 3;
    reader in{data + 1, size - 1};

    struct block_t {
        bool raw_record = false;
        vela_cf cf{};
        double hh = 0, ww = 0, period = 0, dt = 0;
    };
    std::vector<block_t> bl;
    for (int b = 0; b < blocks; ++b) {
        block_t t;
        if (kind == 0) {
            if (!in.take(&t.hh) || !in.take(&t.ww) || !in.take(&t.period) || !in.take(&t.dt)) return 0;
        } else if (kind == 2) {
            t.raw_record = true;
            if (!in.take(&t.cf)) return 0;
        } else if (kind == 1) {
            uint16_t h, p, r, j;
            if (!in.take(&h) || !in.take(&p) || !in.take(&r) || !in.take(&j)) return 0;
            t.hh = 1.2 * h / 65535.0;
            t.period = 0.005 * std::pow(4000.0, p / 65535.0);
            t.dt = 1.0 / (1.0 + 19999.0 * (r / 65535.0));
            t.ww = VELA_TWO_PI / t.period * (1.0 + (j - 32768) / 1e6);
        } else {
            uint16_t h, i;
            double sps;
            if (!in.take(&h) || !in.take(&i) || !in.take(&sps)) return 0;
            sps = std::fabs(sps);
            if (!(sps > 0.0 && std::isfinite(sps))) sps = 100.0;
            t.hh = (h / 65536.0 * 100.0) / 100.0;  // as specfixed forms it from a percentage
            t.period = i % 2 ? bper[(i / 2) % VELA_NPER_LONG] : bperj[(i / 2) % VELA_NPER_SHORT];
            t.ww = VELA_TWO_PI / t.period;
            t.dt = 1.0 / sps;
        }
        bl.push_back(t);
    }
    std::vector<int16_t> aa(in.n / 2);
    if (!aa.empty()) std::memcpy(aa.data(), in.p, aa.size() * 2);
    const int32_t nn = static_cast<int32_t>(aa.size());

    fixcore_reset_for_tests();
    for (const block_t& t : bl) {
        if (t.raw_record) {
            check_record(t.cf, false, false, aa.data(), nn, "raw record");
            continue;
        }
        if (would_exit(t.hh, t.ww, t.dt)) continue;
        const int32_t before = fixcore_psv_fudge();
        vela_cf cf;
        const int32_t usable = vela_c_checked(t.hh, t.ww, t.period, t.dt, &cf);
        const std::string what = params(t.hh, t.ww, t.period, t.dt);
        VFUZZ_CHECK(usable == 0 || usable == 1, what);
        VFUZZ_CHECK(fixcore_psv_fudge() <= before, what);
        check_record(cf, true, usable == 1, aa.data(), nn, what);
    }
    return 0;
}
