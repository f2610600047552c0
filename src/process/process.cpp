// The processing steps of include/vela/process.h.  Each step is a plain
// function over a span of samples; vela_process only checks, sizes the one
// work buffer and calls them in their order.
#include "vela/process.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "engine/check.h"

namespace {

using vengine::fail;

constexpr int32_t max_order = 32;
constexpr double pi = 3.141592653589793238462643383279502884;

// ---- 1. trend -------------------------------------------------------------

void remove_trend(double* x, int32_t n, int32_t how, double dt, double& mean, double& slope) {
    mean = 0.0;
    slope = 0.0;
    if (how == VELA_DETREND_NONE || n == 0) return;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += x[i];
    mean = sum / static_cast<double>(n);
    double b = 0.0;
    const double c = static_cast<double>(n - 1) / 2.0;
    if (how == VELA_DETREND_LINEAR && n > 1) {
        // Centred abscissae: the line's two coefficients decouple, and no
        // large index squared meets the sum of the samples.
        double sty = 0.0, stt = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) - c;
            sty += t * x[i];
            stt += t * t;
        }
        b = sty / stt;
        slope = b / dt;
    }
    for (int32_t i = 0; i < n; ++i) x[i] = x[i] - (mean + b * (static_cast<double>(i) - c));
}

// ---- 2. taper ---------------------------------------------------------------

int32_t taper_length(double f, int32_t n) {
    return static_cast<int32_t>(std::floor(f * static_cast<double>(n)));
}

void hann_ends(double* x, int32_t n, int32_t m) {
    for (int32_t i = 0; i < m; ++i) {
        const double w = (1.0 - std::cos(pi * static_cast<double>(i) / static_cast<double>(m))) / 2.0;
        x[i] = x[i] * w;
        x[n - 1 - i] = x[n - 1 - i] * w;
    }
}

// ---- 4. filters -------------------------------------------------------------

void design(int32_t kind, int32_t order, double fc, double dt, double* sos) {
    const double k = std::tan(pi * fc * dt);
    const double k2 = k * k;
    const int32_t pairs = order / 2;
    for (int32_t j = 0; j < pairs; ++j) {
        const double a = 2.0 * std::sin(static_cast<double>(2 * j + 1) * pi / (2.0 * static_cast<double>(order)));
        const double d = 1.0 + a * k + k2;
        double* s = sos + 6 * j;
        const double b0 = kind == VELA_LOWPASS ? k2 / d : 1.0 / d;
        s[0] = b0;
        s[1] = kind == VELA_LOWPASS ? 2.0 * b0 : -2.0 * b0;
        s[2] = b0;
        s[3] = 1.0;
        s[4] = (2.0 * k2 - 2.0) / d;
        s[5] = (1.0 - a * k + k2) / d;
    }
    if (order % 2 == 1) {
        const double d = 1.0 + k;
        double* s = sos + 6 * pairs;
        const double b0 = kind == VELA_LOWPASS ? k / d : 1.0 / d;
        s[0] = b0;
        s[1] = kind == VELA_LOWPASS ? b0 : -b0;
        s[2] = 0.0;
        s[3] = 1.0;
        s[4] = (k - 1.0) / d;
        s[5] = 0.0;
    }
}

// One section in transposed direct form II.  s1 is updated as
// (b1 x + s2) - a1 y so that the recursion's critical path, y to the next
// y, is one product and two sums.
struct section {
    double b0, b1, b2, a1, a2;
    double s1 = 0.0, s2 = 0.0;  // from rest
    explicit section(const double* c) : b0(c[0]), b1(c[1]), b2(c[2]), a1(c[4]), a2(c[5]) {}
    double step(double in) {
        const double y = b0 * in + s1;
        s1 = (b1 * in + s2) - a1 * y;
        s2 = b2 * in - a2 * y;
        return y;
    }
};

// Sections j and j + 1 over x in place, each from rest, the last sample
// first on the backward pass.  Each sample goes through both before the
// next comes: the same operations on the same values as one section after
// the other, so the same bits, but the two recursions overlap in the
// processor instead of waiting on each other.
void run_pair(const double* c0, const double* c1, double* x, int32_t n, bool backward) {
    section u(c0), v(c1);
    if (backward)
        for (int32_t i = n - 1; i >= 0; --i) x[i] = v.step(u.step(x[i]));
    else
        for (int32_t i = 0; i < n; ++i) x[i] = v.step(u.step(x[i]));
}

void run_one(const double* c, double* x, int32_t n, bool backward) {
    section u(c);
    if (backward)
        for (int32_t i = n - 1; i >= 0; --i) x[i] = u.step(x[i]);
    else
        for (int32_t i = 0; i < n; ++i) x[i] = u.step(x[i]);
}

void run_cascade(const double* sos, int32_t ns, double* x, int32_t n, bool backward) {
    // A section at rest fed +0 stays at rest and gives +0 (b0 >= 0, and
    // +0 - (+-0) is +0): the leading zeros of the pass, the pads before the
    // first filter, are left as they are without changing a bit.
    int32_t lead = 0;
    while (lead < n && std::bit_cast<std::uint64_t>(x[backward ? n - 1 - lead : lead]) == 0) ++lead;
    if (!backward) x += lead;
    n -= lead;
    int32_t j = 0;
    for (; j + 1 < ns; j += 2) run_pair(sos + 6 * j, sos + 6 * (j + 1), x, n, backward);
    if (j < ns) run_one(sos + 6 * j, x, n, backward);
}

void run_filter(int32_t kind, int32_t order, double fc, double dt, bool causal, double* x, int32_t n) {
    double sos[6 * ((max_order + 1) / 2)];
    design(kind, order, fc, dt, sos);
    const int32_t ns = vela_butterworth_sections(order);
    run_cascade(sos, ns, x, n, false);
    if (!causal) run_cascade(sos, ns, x, n, true);
}

// ---- 5. baseline ------------------------------------------------------------

// sum u[i] v[i] for i = from .. n-1, in four running sums (of the i that
// are from, from + 1, from + 2, from + 3 modulo 4) added as (s0 + s1) +
// (s2 + s3): a fixed order, so the same bits on every machine, and four
// independent chains instead of one long one.
double dot(const double* u, const double* v, int32_t from, int32_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = from;
    for (; i + 3 < n; i += 4) {
        s0 += u[i] * v[i];
        s1 += u[i + 1] * v[i + 1];
        s2 += u[i + 2] * v[i + 2];
        s3 += u[i + 3] * v[i + 3];
    }
    if (i < n) s0 += u[i] * v[i];
    if (i + 1 < n) s1 += u[i + 1] * v[i + 1];
    if (i + 2 < n) s2 += u[i + 2] * v[i + 2];
    return (s0 + s1) + (s2 + s3);
}

// The least-squares c of min |A c - b| for the n x m matrix A (column-major,
// overwritten) by Householder reflections; b is overwritten too.  The
// columns here are powers of x in [0, 1] and their reflections, no larger
// than sqrt(n): their squares neither overflow nor vanish unscaled.
void householder_lsq(double* a, int32_t n, int32_t m, double* b, double* c) {
    const std::size_t nz = static_cast<std::size_t>(n);
    for (int32_t j = 0; j < m; ++j) {
        double* aj = a + static_cast<std::size_t>(j) * nz;
        const double ss = dot(aj, aj, j, n);
        if (ss == 0.0) continue;
        const double norm = std::sqrt(ss);
        // v = x + sign(x0) |x| e1, the sign that avoids cancellation.
        const double alpha = aj[j] >= 0.0 ? -norm : norm;
        aj[j] = aj[j] - alpha;
        // H = I - 2 v v^T / (v^T v), and v^T v = 2 |x| (|x| + |x0|) = -2 alpha v0.
        const double vtv = -alpha * aj[j];
        const auto reflect = [&](double* y) {
            const double f = dot(aj, y, j, n) / vtv;
            for (int32_t i = j; i < n; ++i) y[i] = y[i] - f * aj[i];
        };
        for (int32_t k = j + 1; k < m; ++k) reflect(a + static_cast<std::size_t>(k) * nz);
        reflect(b);
        aj[j] = alpha;  // R's diagonal; the rest of v is not needed again
    }
    for (int32_t j = m - 1; j >= 0; --j) {
        double r = b[j];
        for (int32_t k = j + 1; k < m; ++k)
            r -= a[static_cast<std::size_t>(k) * nz + static_cast<std::size_t>(j)] * c[k];
        const double diag = a[static_cast<std::size_t>(j) * nz + static_cast<std::size_t>(j)];
        c[j] = diag == 0.0 ? 0.0 : r / diag;
    }
}

// Integrates x (n samples at dt) from rest as vela_ground_motion does,
// fits c2 t^2 + ... + c6 t^6 to the displacement and subtracts the fit's
// second derivative from x.  work holds 6 n doubles.
void remove_baseline(double* x, int32_t n, double dt, double* work, double* coefs) {
    const std::size_t nz = static_cast<std::size_t>(n);
    double* d = work;
    double* a = work + nz;
    const double dt2 = dt * dt;
    double v = 0.0, dd = 0.0;
    d[0] = 0.0;
    for (int32_t i = 1; i < n; ++i) {
        const double a0 = x[i - 1], a1 = x[i];
        dd = dd + dt * v + dt2 * (2.0 * a0 + a1) / 6.0;
        v = v + dt * (a0 + a1) / 2.0;
        d[i] = dd;
    }
    const double last = static_cast<double>(n - 1);
    const double h = 1.0 / last;
    for (int32_t i = 0; i < n; ++i) {
        const double xs = static_cast<double>(i) * h;
        double p = xs * xs;
        for (int32_t k = 0; k < VELA_BASELINE_TERMS; ++k) {
            a[static_cast<std::size_t>(k) * nz + static_cast<std::size_t>(i)] = p;
            p = p * xs;
        }
    }
    double b[VELA_BASELINE_TERMS];
    householder_lsq(a, n, VELA_BASELINE_TERMS, d, b);
    // d''(t) = sum e_k xs^(k-2), e_k = k (k-1) b_k / T^2, by Horner.
    const double tt = last * dt;
    const double t2 = tt * tt;
    double e[VELA_BASELINE_TERMS];
    for (int32_t k = 0; k < VELA_BASELINE_TERMS; ++k) {
        const double kk = static_cast<double>(k + 2);
        e[k] = kk * (kk - 1.0) * b[k] / t2;
    }
    for (int32_t i = 0; i < n; ++i) {
        const double xs = static_cast<double>(i) * h;
        double p = 0.0;
        for (int32_t k = VELA_BASELINE_TERMS - 1; k >= 0; --k) p = p * xs + e[k];
        x[i] = x[i] - p;
    }
    double tk = tt;
    for (int32_t k = 0; k < VELA_BASELINE_TERMS; ++k) {
        tk = tk * tt;  // T^(k+2)
        coefs[k] = b[k] / tk;
    }
}

// ---- checks ---------------------------------------------------------------

int32_t check_corner(const char* name, double fc, int32_t order, const char* oname, double dt, char* msg,
                     std::size_t msglen) {
    if (!(std::isfinite(fc) && fc >= 0.0))
        return fail(VELA_EINVAL, msg, msglen, "%s must be finite and >= 0 (0: off), not %g", name, fc);
    if (fc == 0.0) return VELA_OK;
    if (!(fc * dt < 0.5))
        return fail(VELA_EINVAL, msg, msglen, "%s %g Hz is not below the Nyquist frequency %g Hz", name, fc,
                    0.5 / dt);
    if (order < 1 || order > max_order)
        return fail(VELA_EINVAL, msg, msglen, "%s must be from 1 to %d, not %d", oname, max_order, order);
    return VELA_OK;
}

}  // namespace

extern "C" void vela_process_defaults(vela_process_options* opt) {
    if (opt == nullptr) return;
    *opt = vela_process_options{};
    opt->detrend = VELA_DETREND_NONE;
    opt->taper = 0.0;
    opt->pad_s = VELA_PAD_AUTO;
    opt->keep_pads = 0;
    opt->hp_hz = 0.0;
    opt->hp_order = 4;
    opt->lp_hz = 0.0;
    opt->lp_order = 4;
    opt->causal = 0;
    opt->baseline = 0;
    opt->luf_factor = 1.25;
}

extern "C" int32_t vela_butterworth_sections(int32_t order) { return order < 1 ? 0 : (order + 1) / 2; }

extern "C" int32_t vela_butterworth(int32_t kind, int32_t order, double fc, double dt, double* sos, char* msg,
                                    size_t msglen) {
    if (sos == nullptr) return fail(VELA_EINVAL, msg, msglen, "sos is null");
    if (kind != VELA_HIGHPASS && kind != VELA_LOWPASS)
        return fail(VELA_EINVAL, msg, msglen, "kind must be VELA_HIGHPASS or VELA_LOWPASS, not %d", kind);
    if (!(std::isfinite(dt) && dt > 0.0)) return fail(VELA_EINVAL, msg, msglen, "dt must be finite and > 0");
    if (!(std::isfinite(fc) && fc > 0.0)) return fail(VELA_EINVAL, msg, msglen, "fc must be finite and > 0");
    if (const int32_t s = check_corner("fc", fc, order, "order", dt, msg, msglen); s != VELA_OK) return s;
    design(kind, order, fc, dt, sos);
    vengine::clear(msg, msglen);
    return VELA_OK;
}

extern "C" int32_t vela_process_plan(const vela_process_options* opt, int32_t nn, double dt,
                                     vela_process_report* rep, char* msg, size_t msglen) {
    if (opt == nullptr) return fail(VELA_EINVAL, msg, msglen, "opt is null");
    if (rep == nullptr) return fail(VELA_EINVAL, msg, msglen, "rep is null");
    if (nn < 1) return fail(VELA_EINVAL, msg, msglen, "the record has no sample");
    if (!(std::isfinite(dt) && dt > 0.0)) return fail(VELA_EINVAL, msg, msglen, "dt must be finite and > 0");
    if (opt->detrend != VELA_DETREND_NONE && opt->detrend != VELA_DETREND_MEAN &&
        opt->detrend != VELA_DETREND_LINEAR)
        return fail(VELA_EINVAL, msg, msglen, "detrend must be none, mean or linear (0, 1, 2), not %d",
                    opt->detrend);
    if (!(opt->taper >= 0.0 && opt->taper <= 0.5))
        return fail(VELA_EINVAL, msg, msglen, "taper must be a fraction from 0 to 0.5 at each end, not %g",
                    opt->taper);
    if (!(opt->pad_s == VELA_PAD_AUTO || (std::isfinite(opt->pad_s) && opt->pad_s >= 0.0)))
        return fail(VELA_EINVAL, msg, msglen, "pad must be auto or finite seconds >= 0, not %g", opt->pad_s);
    if (const int32_t s = check_corner("highpass", opt->hp_hz, opt->hp_order, "the high-pass order", dt, msg,
                                       msglen);
        s != VELA_OK)
        return s;
    if (const int32_t s = check_corner("lowpass", opt->lp_hz, opt->lp_order, "the low-pass order", dt, msg,
                                       msglen);
        s != VELA_OK)
        return s;
    if (opt->hp_hz > 0.0 && opt->lp_hz > 0.0 && !(opt->hp_hz < opt->lp_hz))
        return fail(VELA_EINVAL, msg, msglen, "the high-pass corner %g Hz is not below the low-pass corner %g Hz",
                    opt->hp_hz, opt->lp_hz);
    if (!(std::isfinite(opt->luf_factor) && opt->luf_factor > 0.0))
        return fail(VELA_EINVAL, msg, msglen, "the usable-frequency factor must be finite and > 0, not %g",
                    opt->luf_factor);
    if (opt->baseline && nn < VELA_BASELINE_TERMS)
        return fail(VELA_EINVAL, msg, msglen, "the baseline fit needs at least %d samples, not %d",
                    VELA_BASELINE_TERMS, nn);

    vela_process_report r{};
    r.detrend = opt->detrend;
    r.taper = opt->taper;
    r.taper_samples = taper_length(opt->taper, nn);
    r.keep_pads = opt->keep_pads ? 1 : 0;
    const bool hp = opt->hp_hz > 0.0, lp = opt->lp_hz > 0.0;
    if (hp) {
        r.hp_hz = opt->hp_hz;
        r.hp_order = opt->hp_order;
    }
    if (lp) {
        r.lp_hz = opt->lp_hz;
        r.lp_order = opt->lp_order;
    }
    if (hp || lp) {
        r.npass = opt->causal ? 1 : 2;
        const int32_t n = hp ? opt->hp_order : opt->lp_order;
        const double fc = hp ? opt->hp_hz : opt->lp_hz;
        r.nroll = static_cast<double>(n) / 2.0;
        const double pad = opt->pad_s == VELA_PAD_AUTO ? std::ceil(0.75 * static_cast<double>(n) / (fc * dt))
                                                       : std::ceil(opt->pad_s / dt);
        const double total = static_cast<double>(nn) + 2.0 * pad;
        if (!(total <= static_cast<double>(std::numeric_limits<int32_t>::max())))
            return fail(VELA_EINVAL, msg, msglen, "the padded record, %.17g samples, is longer than %d", total,
                        std::numeric_limits<int32_t>::max());
        r.npad = static_cast<int32_t>(pad);
    }
    r.baseline = opt->baseline ? 1 : 0;
    r.luf_factor = opt->luf_factor;
    r.luf_hz = hp ? opt->luf_factor * opt->hp_hz : 0.0;
    r.nout = r.keep_pads ? nn + 2 * r.npad : nn;
    if (opt->baseline && r.nout < VELA_BASELINE_TERMS)
        return fail(VELA_EINVAL, msg, msglen, "the baseline fit needs at least %d samples", VELA_BASELINE_TERMS);
    *rep = r;
    vengine::clear(msg, msglen);
    return VELA_OK;
}

extern "C" int32_t vela_process(const vela_process_options* opt, const double* aa, int32_t nn, double dt,
                                double* out, vela_process_report* rep, char* msg, size_t msglen) {
    vela_process_report r;
    if (const int32_t s = vela_process_plan(opt, nn, dt, &r, msg, msglen); s != VELA_OK) return s;
    if (aa == nullptr) return fail(VELA_EINVAL, msg, msglen, "aa is null");
    if (out == nullptr) return fail(VELA_EINVAL, msg, msglen, "out is null");
    if (const int32_t s = vengine::check_samples(aa, nn, msg, msglen); s != VELA_OK) return s;

    const std::size_t padded = static_cast<std::size_t>(nn) + 2 * static_cast<std::size_t>(r.npad);
    const std::size_t nout = static_cast<std::size_t>(r.nout);
    std::vector<double> work;
    try {
        work.resize(padded + (r.baseline ? 6 * nout : 0));
    } catch (const std::bad_alloc&) {
        return fail(VELA_ENOMEM, msg, msglen, "cannot allocate the work space of %zu samples", padded);
    }
    double* x = work.data() + r.npad;
    std::memcpy(x, aa, static_cast<std::size_t>(nn) * sizeof(double));
    remove_trend(x, nn, r.detrend, dt, r.mean, r.slope);
    hann_ends(x, nn, r.taper_samples);
    const int32_t np = static_cast<int32_t>(padded);
    if (r.hp_hz > 0.0) run_filter(VELA_HIGHPASS, r.hp_order, r.hp_hz, dt, opt->causal != 0, work.data(), np);
    if (r.lp_hz > 0.0) run_filter(VELA_LOWPASS, r.lp_order, r.lp_hz, dt, opt->causal != 0, work.data(), np);
    double* res = r.keep_pads ? work.data() : x;
    if (r.baseline) remove_baseline(res, r.nout, dt, work.data() + padded, r.baseline_coefs);
    // Finite samples can still overflow on the way (a filter's gain above 1
    // near the corner, the displacement of samples near the largest double).
    for (int32_t i = 0; i < r.nout; ++i)
        if (!std::isfinite(res[i]))
            return fail(VELA_ENONFINITE, msg, msglen,
                        "the processed record is not finite at sample %d: the samples are too large", i);
    std::memmove(out, res, nout * sizeof(double));
    *rep = r;
    vengine::clear(msg, msglen);
    return VELA_OK;
}

extern "C" double vela_process_max_period(const vela_process_report* rep) {
    if (rep == nullptr || !(rep->luf_hz > 0.0)) return std::numeric_limits<double>::infinity();
    return 1.0 / rep->luf_hz;
}
