#include "vela/vela.h"

#include "core/response.h"

#include <cmath>

#include "vela/periods.h"

// Every line below is one IEEE operation or a left-to-right chain of them;
// the grouping is part of the result.  The target is built with
// -ffp-contract=off so that no a*b+c is fused.

namespace {

// Below these, the closed form below loses digits: its B coefficients are
// differences of terms of order 1/(ww^3 dt) that cancel to order dt^2, so a
// rounding error of the terms grows by 1/(ww dt)^3 (h > 0) or 1/(ww dt)^2.
// Measured against the oscillator's matrix exponential in binary128 over
// 0 <= hh < 1 (tests/test_coefs_accuracy.cpp): the worst relative error of a
// coefficient is about 1e-13 at ww dt = 0.1, 1e-10 at 0.02, 1e-9 at 0.01,
// 1e-6 at 1e-3 and 1 (every digit gone) near 1e-6.
constexpr double closed_form_least_wdt = 0.02;

// The closed form keeps its bits, though below closed_form_least_wdt, for
// the periods of the programs' period lists (the longest is 15 s) on records
// up to about 2000 samples a second (ww dt >= 2e-4 at 15 s): their results
// are the published ones, bit for bit.  There the error of a coefficient
// at 15 s is at most 2e-7 relative at 200 sps, 3e-5 at 1000 and 2e-4 at
// 2000 (hh near 1); at 5 % damping 3e-9, 1.5e-6 and 6e-6.
constexpr double kept_least_ww = VELA_TWO_PI / 15.0;
constexpr double kept_least_wdt = 2e-4;

// Terms of the power series below: the truncation is below 1e-20 relative
// for ww dt < closed_form_least_wdt.
constexpr int series_terms = 16;

// The coefficients as rows of the exponential of the oscillator with its
// linear load, in time measured in steps: z = (x, dt v, dt^2 a, dt^2 (a1 -
// a0)) moves by dz/ds = N z with N = [[0, 1, 0, 0], [-q^2, -2 hh q, -1, 0],
// [0, 0, 0, 1], [0, 0, 0, 0]], q = ww dt, over s from 0 to 1, so the step
// is exp(N).  Its Taylor series, summed by Horner's rule (P <- I + N P / j),
// has no cancellation for small q: every entry is its leading term plus
// smaller corrections.  Only the first two rows are needed; the third row of
// N P is row 4 of P (e4, as N's last row is 0), so row 3 of P is e3 + e4 / j.
vela_coef series_coefs(double hh, double ww, double dt) {
    const double q = ww * dt;
    const double q2 = q * q;
    const double hq2 = (hh + hh) * q;
    double p0[4] = {1.0, 0.0, 0.0, 0.0};
    double p1[4] = {0.0, 1.0, 0.0, 0.0};
    for (int j = series_terms; j >= 1; --j) {
        const double jj = j;
        // Row 3 of P before this step: e3 + e4 / (j + 1), or e3 at the first.
        const double p2[4] = {0.0, 0.0, 1.0, j == series_terms ? 0.0 : 1.0 / (jj + 1.0)};
        double n0[4], n1[4];
        for (int c = 0; c < 4; ++c) {
            n0[c] = p1[c] / jj;
            n1[c] = (((-q2) * p0[c] - hq2 * p1[c]) - p2[c]) / jj;
        }
        for (int c = 0; c < 4; ++c) {
            p0[c] = (c == 0 ? 1.0 : 0.0) + n0[c];
            p1[c] = (c == 1 ? 1.0 : 0.0) + n1[c];
        }
    }
    const double dt2 = dt * dt;
    vela_coef c;
    c.a11 = p0[0];
    c.a12 = dt * p0[1];
    c.a21 = p1[0] / dt;
    c.a22 = p1[1];
    c.b11 = dt2 * (p0[2] - p0[3]);
    c.b12 = dt2 * p0[3];
    c.b21 = dt * (p1[2] - p1[3]);
    c.b22 = dt * p1[3];
    return c;
}

}  // namespace

extern "C" vela_coef vela_coefs(double hh, double ww, double dt) {
    // Written so that NaN, a negative or zero ww dt, and dampings outside
    // [0, 1) keep the closed form and its NaN (vela.h).
    const double wdt = ww * dt;
    if (hh >= 0.0 && hh < 1.0 && wdt > 0.0 && wdt < closed_form_least_wdt &&
        (ww < kept_least_ww || wdt < kept_least_wdt))
        return series_coefs(hh, ww, dt);
    const double w2 = ww * ww;
    const double w3 = ww * w2;
    const double rootbit = std::sqrt(1.0 - hh * hh);
    const double wrootbit = ww * rootbit;
    const double cosbit = std::cos(wrootbit * dt);
    const double sinbit = std::sin(wrootbit * dt);
    const double hratio = hh / rootbit;
    const double expbit = std::exp((-hh) * ww * dt);
    const double blue = (hh + hh) / (w3 * dt);
    const double yellow = ((hh + hh) * hh - 1.0) / (w2 * dt);

    vela_coef c;
    c.a11 = (hratio * sinbit + cosbit) * expbit;
    c.a12 = (expbit * sinbit) / wrootbit;
    c.a21 = ((-ww) * expbit * sinbit) / rootbit;
    c.a22 = (cosbit - hratio * sinbit) * expbit;
    c.b11 = ((hh / ww + yellow) * (sinbit / wrootbit) + (1.0 / w2 + blue) * cosbit) * expbit - blue;
    c.b12 = (-expbit) * ((yellow * sinbit) / wrootbit + blue * cosbit) + (-1.0) / w2 + blue;
    c.b21 = ((hh / ww + yellow) * (cosbit - hratio * sinbit) -
             (1.0 / w2 + blue) * (wrootbit * sinbit + (hh * ww) * cosbit)) *
                expbit +
            1.0 / (w2 * dt);
    c.b22 = (-expbit) * ((cosbit - hratio * sinbit) * yellow -
                         (wrootbit * sinbit + (hh * ww) * cosbit) * blue) +
            (-1.0) / (w2 * dt);
    return c;
}

namespace {

// The recursion: from rest, step ii = 1 .. nn-1 carries (x, v) over the
// segment from aa[ii-1] to aa[ii] and hands step(ii, x_new, v_new) the new
// state.  vela() and vela_response() both run it, so the displacement the
// one compares is the displacement the other writes, bit for bit.
template <class Step>
void run(const vela_coef& c, const double* aa, int32_t nn, Step&& step) {
    double xx_old = 0.0;
    double vv_old = 0.0;
    for (int32_t ii = 1; ii < nn; ++ii) {
        const double aa_old = aa[ii - 1];
        const double aa_new = aa[ii];
        const double xx_new = xx_old * c.a11 + vv_old * c.a12 + aa_old * c.b11 + aa_new * c.b12;
        const double vv_new = xx_old * c.a21 + vv_old * c.a22 + aa_old * c.b21 + aa_new * c.b22;
        step(ii, xx_new, vv_new);
        xx_old = xx_new;
        vv_old = vv_new;
    }
}

}  // namespace

extern "C" vela_result vela(double hh, double ww, double dt, const double* aa, int32_t nn) {
    vela_result r{0.0, -1, 0.0, -1, 0.0, 0.0, -1, 0.0};
    const vela_coef c = vela_coefs(hh, ww, dt);
    const double w2 = ww * ww;
    // (hh + hh) * ww * v is ((hh + hh) * ww) * v: the left factor is the same
    // double at every step.
    const double hw2 = (hh + hh) * ww;
    run(c, aa, nn, [&](int32_t ii, double xx_new, double vv_new) {
        const double zz_new = -(hw2 * vv_new + w2 * xx_new);
        // Strict tests: ties keep the earliest index, and NaN never compares
        // greater, so it never becomes a peak.
        if (std::fabs(xx_new) > r.dd) {
            r.dd = std::fabs(xx_new);
            r.pv = r.dd * ww;
            r.di = ii;
        }
        if (std::fabs(vv_new) > r.vv) {
            r.vv = std::fabs(vv_new);
            r.vi = ii;
        }
        if (std::fabs(zz_new) > r.zz) {
            r.zz = std::fabs(zz_new);
            r.zi = ii;
        }
    });
    r.gg = r.zz / 980.665;
    return r;
}

extern "C" void vela_response(double hh, double ww, double dt, const double* aa, int32_t nn, double* xx) {
    if (nn <= 0) return;
    xx[0] = 0.0;
    run(vela_coefs(hh, ww, dt), aa, nn, [xx](int32_t ii, double xx_new, double) { xx[ii] = xx_new; });
}

void vcore::response_state(double hh, double ww, double dt, const double* aa, int32_t nn, double* xx, double* vv,
                           double* zz) {
    if (nn <= 0) return;
    if (xx != nullptr) xx[0] = 0.0;
    if (vv != nullptr) vv[0] = 0.0;
    if (zz != nullptr) zz[0] = 0.0;
    // The same two factors as vela(): z is that double, not a regrouping.
    const double w2 = ww * ww;
    const double hw2 = (hh + hh) * ww;
    run(vela_coefs(hh, ww, dt), aa, nn, [=](int32_t ii, double xx_new, double vv_new) {
        if (xx != nullptr) xx[ii] = xx_new;
        if (vv != nullptr) vv[ii] = vv_new;
        if (zz != nullptr) zz[ii] = -(hw2 * vv_new + w2 * xx_new);
    });
}
