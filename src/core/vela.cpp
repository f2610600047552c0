#include "vela/vela.h"

#include "core/response.h"

#include <cmath>

// Every line below is one IEEE operation or a left-to-right chain of them;
// the grouping is part of the result.  The target is built with
// -ffp-contract=off so that no a*b+c is fused.

extern "C" vela_coef vela_coefs(double hh, double ww, double dt) {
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
