#include "vela/fixcore.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/fixcore_internal.h"
#include "vela/periods.h"
#include "vela/vela.h"

namespace {

using fixcore::wrap32;
using fixcore::xo_fudge;
using fixcore::xo_rnd;

// Module setting: only ever falls during a run.
int32_t psv_fudge = fixcore::psv_fudge_initial;

// A coefficient that is exactly 0 has no scale (log2(0) is -inf).  It is
// given a shift above any finite one (at most 1089, for the smallest
// subnormal) so that it lowers no member after it, and the record is marked
// unusable.
constexpr int32_t no_shift = 4096;

// The double-to-int32 conversion of the C cast, with NaN and values outside
// the int32 range giving -2^31 (what x86 cvttsd2si gives) instead of
// undefined behaviour.
int32_t trunc32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

double log2_32767() {
    static const double l = std::log2(32767.0);
    return l;
}

struct abs_shift_t {
    int32_t s;
    bool none;  // the coefficient is 0: it has no shift
};

// trunc(L - log2|k|), or 0 when that is negative or not a number: the
// largest s with |k| 2^s <= 32767.
abs_shift_t abs_shift(double k) {
    const double d = log2_32767() - std::log2(std::fabs(k));
    if (d == HUGE_VAL) return {no_shift, true};
    if (!(d >= 0.0)) return {0, false};  // negative, -inf (k infinite) or NaN
    return {static_cast<int32_t>(d), false};  // d <= 1089 here
}

int32_t quantise(double k, int32_t s) { return trunc32(k * std::exp2(static_cast<double>(s)) + 0.5); }

// Rounding constant of a right shift by s: 2^(s-1), 0 for s <= 0.  s is
// carried in 64 bits because differences of settings may leave int32.
int32_t rnd(int64_t s) { return trunc32(std::exp2(static_cast<double>(s) - 1.0) + 0.000001); }

int32_t rel_shift(int32_t p, int32_t q) { return p - q >= 0 ? p - q : 0; }

// One row: absolute shifts of its members in chain order, each lowered to
// the (lowered) shift of the member before it when larger, then the
// quantised values and the stored shifts (relative along the chain, the last
// member absolute).
struct chain_t {
    int32_t q[4];
    int32_t abs[4];
    int32_t sft[4];
    bool none;
};

chain_t make_chain(const double (&k)[4]) {
    chain_t c{};
    c.none = false;
    for (int j = 0; j < 4; ++j) {
        const abs_shift_t a = abs_shift(k[j]);
        c.abs[j] = a.s;
        c.none = c.none || a.none;
    }
    for (int j = 1; j < 4; ++j)
        if (c.abs[j] > c.abs[j - 1]) c.abs[j] = c.abs[j - 1];
    for (int j = 0; j < 4; ++j) c.q[j] = quantise(k[j], c.abs[j]);
    for (int j = 0; j < 3; ++j) c.sft[j] = rel_shift(c.abs[j], c.abs[j + 1]);
    c.sft[3] = c.abs[3];
    return c;
}

bool in_shift_range(int64_t s) { return s >= 0 && s <= 31; }

bool fits15(int32_t q) { return q >= -32767 && q <= 32767; }

// A field of the record, so that a chain's members can be stored in the
// order the chain puts them.
using field = int32_t vela_cf::*;

void store_chain(vela_cf& cf, const chain_t& c, const field (&value)[4], const field (&shift)[4]) {
    for (int j = 0; j < 4; ++j) {
        cf.*value[j] = c.q[j];
        cf.*shift[j] = c.sft[j];
    }
}

}  // namespace

namespace {

// vela_c_checked up to its end-the-process test: returns -1 there, with *out
// and psv_fudge untouched, so that a caller can first finish what it owes
// for earlier periods.
int32_t build_record(double hh, double ww, double period, double dt, vela_cf* out) {
    const vela_coef k = vela_coefs(hh, ww, dt);
    vela_cf cf{};

    const chain_t d = make_chain({k.b12, k.b11, k.a12, k.a11});
    store_chain(cf, d, {&vela_cf::bi12, &vela_cf::bi11, &vela_cf::ai12, &vela_cf::ai11},
                {&vela_cf::bi12_sft, &vela_cf::bi11_sft, &vela_cf::ai12_sft, &vela_cf::ai11_sft});
    if (cf.ai11_sft < xo_fudge) return -1;
    cf.bi12_rnd = rnd(cf.bi12_sft);
    cf.bi11_rnd = rnd(cf.bi11_sft);
    cf.ai12_rnd = rnd(cf.ai12_sft);
    cf.ai11_rnd = rnd(cf.ai11_sft);
    cf.ai11_xo_rnd = rnd(static_cast<int64_t>(cf.ai11_sft) - xo_fudge);

    // The larger in magnitude of a21 and a22 closes the velocity chain (a21
    // on a tie or a NaN).
    cf.comp_order = std::fabs(k.a21) < std::fabs(k.a22) ? 1 : 2;
    const bool o2 = cf.comp_order == 2;
    const chain_t v = o2 ? make_chain({k.b22, k.b21, k.a22, k.a21}) : make_chain({k.b22, k.b21, k.a21, k.a22});
    const field a_first = o2 ? &vela_cf::ai22 : &vela_cf::ai21, a_last = o2 ? &vela_cf::ai21 : &vela_cf::ai22;
    const field s_first = o2 ? &vela_cf::ai22_sft : &vela_cf::ai21_sft;
    const field s_last = o2 ? &vela_cf::ai21_sft : &vela_cf::ai22_sft;
    store_chain(cf, v, {&vela_cf::bi22, &vela_cf::bi21, a_first, a_last},
                {&vela_cf::bi22_sft, &vela_cf::bi21_sft, s_first, s_last});
    cf.ai2x_sft = v.sft[3];
    cf.bi22_rnd = rnd(cf.bi22_sft);
    cf.bi21_rnd = rnd(cf.bi21_sft);
    cf.ai22_rnd = rnd(cf.ai22_sft);
    cf.ai21_rnd = rnd(cf.ai21_sft);
    cf.ai2x_rnd = rnd(cf.ai2x_sft);

    cf.period = trunc32(period * 1000.0 + 0.5);
    const int32_t W = trunc32(log2_32767() - std::log2(ww));
    if (W < psv_fudge) psv_fudge = W;
    if (cf.ai11_sft < psv_fudge) psv_fudge = cf.ai11_sft;
    const int64_t ww_sft = static_cast<int64_t>(W) - psv_fudge;
    cf.ww_sft = wrap32(ww_sft);
    cf.ww_fudge_rnd = rnd(static_cast<int64_t>(cf.ww_sft) + psv_fudge);
    cf.ai11_fudge_rnd = rnd(static_cast<int64_t>(cf.ai11_sft) - psv_fudge);
    cf.ww = trunc32(ww * std::exp2(static_cast<double>(cf.ww_sft)) + 0.5);
    cf.dt = trunc32(dt * 1000000.0 + 0.5);

    *out = cf;
    const int32_t shifts[] = {cf.ai11_sft, cf.ai12_sft, cf.bi11_sft, cf.bi12_sft, cf.ai21_sft,
                              cf.ai22_sft, cf.bi21_sft, cf.bi22_sft, cf.ai2x_sft};
    bool usable = !d.none && !v.none;
    for (int32_t s : shifts) usable = usable && in_shift_range(s);
    // A coefficient above 32767 in magnitude has no shift that brings it
    // into 15 bits (its shift is clamped at 0), and one past 2^31 does not
    // even convert: the recursion was laid out for 15-bit coefficients.
    for (int32_t q : d.q) usable = usable && fits15(q);
    for (int32_t q : v.q) usable = usable && fits15(q);
    usable = usable && in_shift_range(static_cast<int64_t>(cf.ai11_sft) - xo_fudge) &&
             in_shift_range(static_cast<int64_t>(cf.ai11_sft) - psv_fudge) &&
             in_shift_range(static_cast<int64_t>(cf.ww_sft) + psv_fudge);
    return usable ? 1 : 0;
}

}  // namespace

extern "C" int32_t vela_c_try(double hh, double ww, double period, double dt, vela_cf* out) {
    return build_record(hh, ww, period, dt, out);
}

extern "C" void fixcore_exit_xo_fudge(void) {
    std::fprintf(stderr, "Programming error:  xo_fudge => ai11_sft\n");
    std::exit(5);
}

extern "C" int32_t vela_c_checked(double hh, double ww, double period, double dt, vela_cf* out) {
    const int32_t usable = build_record(hh, ww, period, dt, out);
    if (usable < 0) fixcore_exit_xo_fudge();
    return usable;
}

extern "C" int32_t vela_c_list(double hh, const double* per, int32_t nper, double dt, vela_cf* cf,
                               int32_t* fudge, int32_t* usable) {
    for (int32_t i = 0; i < nper; ++i) {
        const int32_t u = build_record(hh, VELA_TWO_PI / per[i], per[i], dt, &cf[i]);
        if (u < 0) return i;
        usable[i] = u;
        fudge[i] = psv_fudge;
    }
    return nper;
}

extern "C" void fixcore_to_physical(const vela_cf* cf, vela_rslt r, int32_t fudge, double Gal2Int_scale, double* sd,
                                    double* psv) {
    const double scaled = std::exp2(-static_cast<double>(cf->ai11_sft)) / Gal2Int_scale;
    const double scalepsv = std::exp2(-static_cast<double>(cf->ww_sft + fudge)) / Gal2Int_scale;
    const auto sum32 = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    };
    *sd = static_cast<double>(sum32(r.dd, cf->ai11_rnd)) * scaled;
    *psv = static_cast<double>(sum32(r.psv, cf->ww_fudge_rnd)) * scalepsv;
}

extern "C" int32_t fixcore_to_sample16(double value, double gal_scale, double Gal2Int_scale, int16_t* sample) {
    const double aa_buff = ((value * gal_scale) * Gal2Int_scale) + 0.5;
    if (std::fabs(aa_buff) >= 32767.5) return 0;
    // |aa_buff| < 32767.5 here, so the truncation fits 16 bits.
    *sample = std::isnan(aa_buff) ? int16_t{0} : static_cast<int16_t>(std::trunc(aa_buff));
    return 1;
}

extern "C" vela_cf vela_c(double hh, double ww, double period, double dt) {
    vela_cf cf;
    vela_c_checked(hh, ww, period, dt, &cf);
    return cf;
}

namespace {

// The recursion in 64-bit registers holding 32-bit values: every product of
// two 32-bit values is exact in 64 bits, and each value that feeds a shift,
// a comparison or the result is wrapped to 32 bits there, which gives the
// 32-bit wrap-around result exactly (sums and products commute with the
// wrap).  With Check, a wrap that changed a value is remembered.
template <bool Check, int Order>
vela_rslt run(const vela_cf& cf, const int16_t* aa, int32_t nn, int32_t fudge, int32_t* wrapped) {
    int64_t changed = 0;
    auto w = [&](int64_t v) -> int64_t {
        const int64_t r = wrap32(v);
        if constexpr (Check) changed |= r ^ v;
        return r;
    };
    // Counts outside 0..31 come only from unusable records; modulo 32 keeps
    // the shift defined (and is what the hardware does).
    auto sar = [](int64_t v, int32_t n) -> int64_t { return v >> (static_cast<uint32_t>(n) & 31u); };

    const int32_t fudge_sft = wrap32(static_cast<int64_t>(cf.ai11_sft) - fudge);
    const int32_t xo_sft = wrap32(static_cast<int64_t>(cf.ai11_sft) - xo_fudge);
    const int32_t a2_sft = Order == 2 ? cf.ai22_sft : cf.ai21_sft;
    const int32_t a2_rnd = Order == 2 ? cf.ai22_rnd : cf.ai21_rnd;

    vela_rslt r{0, 0, -1};
    int64_t xo = 0, vo = 0;
    for (int32_t ii = 1; ii < nn; ++ii) {
        const int64_t ao = aa[ii - 1];
        const int64_t an = aa[ii];

        int64_t s = sar(w(cf.bi12 * an + cf.bi12_rnd), cf.bi12_sft);
        s = sar(w(s + cf.bi11 * ao + cf.bi11_rnd), cf.bi11_sft);
        s = sar(w(s + cf.ai12 * vo + cf.ai12_rnd), cf.ai12_sft);
        const int64_t xn = w(s + sar(w(cf.ai11 * xo + xo_rnd), xo_fudge));

        int64_t u = sar(w(cf.bi22 * an + cf.bi22_rnd), cf.bi22_sft);
        u = sar(w(u + cf.bi21 * ao + cf.bi21_rnd), cf.bi21_sft);
        int64_t vn;
        if constexpr (Order == 2) {
            u = sar(w(u + cf.ai22 * vo + a2_rnd), a2_sft);
            vn = w(u + sar(w(cf.ai21 * xo + xo_rnd), xo_fudge));
        } else {
            u = sar(w(u + sar(w(cf.ai21 * xo + xo_rnd), xo_fudge) + a2_rnd), a2_sft);
            vn = w(u + cf.ai22 * vo);
        }

        // |xn| in 32 bits: -2^31 stays -2^31 and never becomes a peak.
        const int64_t mag = w(xn < 0 ? -xn : xn);
        if (mag > r.dd) {
            r.dd = static_cast<int32_t>(mag);
            r.psv = static_cast<int32_t>(w(cf.ww * sar(w(mag + cf.ai11_fudge_rnd), fudge_sft)));
            r.di = ii;
        }
        xo = sar(w(xn + cf.ai11_xo_rnd), xo_sft);
        vo = sar(w(vn + cf.ai2x_rnd), cf.ai2x_sft);
    }
    if (wrapped != nullptr) *wrapped = changed != 0 ? 1 : 0;
    return r;
}

template <bool Check>
vela_rslt run_order(const vela_cf& cf, const int16_t* aa, int32_t nn, int32_t fudge, int32_t* wrapped) {
    return cf.comp_order == 2 ? run<Check, 2>(cf, aa, nn, fudge, wrapped) : run<Check, 1>(cf, aa, nn, fudge, wrapped);
}

}  // namespace

extern "C" vela_rslt vela_x(vela_cf cf, const int16_t* aa, int32_t nn) {
    return run_order<false>(cf, aa, nn, psv_fudge, nullptr);
}

extern "C" vela_rslt vela_xo_at(vela_cf cf, const int16_t* aa, int32_t nn, int32_t fudge, int32_t* wrapped) {
    int32_t flag = 0;
    const vela_rslt r = run_order<true>(cf, aa, nn, fudge, &flag);
    *wrapped = flag;
    return r;
}

extern "C" vela_rslt vela_xo(vela_cf cf, const int16_t* aa, int32_t nn, int32_t* wrapped) {
    return vela_xo_at(cf, aa, nn, psv_fudge, wrapped);
}

extern "C" int32_t fixcore_psv_fudge(void) { return psv_fudge; }

void fixcore_reset_for_tests() { psv_fudge = fixcore::psv_fudge_initial; }
int32_t fixcore_abs_shift(double k) { return abs_shift(k).s; }
int32_t fixcore_quantise(double k, int32_t s) { return quantise(k, s); }
int32_t fixcore_rnd(int32_t s) { return rnd(s); }
