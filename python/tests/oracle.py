"""A second implementation of the oscillator in plain numpy, for the tests.

The same exact (piecewise-linear) recursion as the C library, written from
its definition, with every (damping, period) pair a lane of one numpy array
and the samples walked in a Python loop.  numpy's elementwise multiply, add
and abs round each operation once, in IEEE double, so when the operations
and their grouping are those of the C code the results are the same bits.

Coefficients: three sources, so that a test can tell a recursion fault
from a transcendental-function difference:
  coefs_libm   Python's math module, which calls the C library's libm
               (the same sqrt, sin, cos and exp the engine calls);
  coefs_numpy  numpy's vectorised sin/cos/exp, which may use their own SIMD
               code and differ from libm in the last bit;
  coefs_c      the library's own vela_coefs, through the binding.
"""

import math

import numpy as np

TWO_PI = 6.283185307179586


# Where the library leaves the closed form for its power series (vela.cpp):
# ww dt below CLOSED_FORM_LEAST_WDT, except for the periods up to 15 s down
# to ww dt = KEPT_LEAST_WDT.
CLOSED_FORM_LEAST_WDT = 0.02
KEPT_LEAST_WW = TWO_PI / 15.0
KEPT_LEAST_WDT = 2e-4
SERIES_TERMS = 16


def uses_series(hh, ww, dt):
    """Whether the library's coefficients of these lanes come from the
    series (works on scalars and arrays)."""
    wdt = ww * dt
    return ((hh >= 0.0) & (hh < 1.0) & (wdt > 0.0) & (wdt < CLOSED_FORM_LEAST_WDT)
            & ((ww < KEPT_LEAST_WW) | (wdt < KEPT_LEAST_WDT)))


def coefs_series(hh, ww, dt):
    """The library's series for small ww dt, operation for operation: the
    first two rows of exp(N) by Horner's rule, N the oscillator with its
    linear load in time counted in steps.  Scalars or arrays."""
    q = ww * dt
    q2 = q * q
    hq2 = (hh + hh) * q
    zero = q * 0.0
    p0 = [zero + 1.0, zero, zero, zero]
    p1 = [zero, zero + 1.0, zero, zero]
    for j in range(SERIES_TERMS, 0, -1):
        jj = float(j)
        p2 = [0.0, 0.0, 1.0, 0.0 if j == SERIES_TERMS else 1.0 / (jj + 1.0)]
        n0 = [p1[c] / jj for c in range(4)]
        n1 = [(((-q2) * p0[c] - hq2 * p1[c]) - p2[c]) / jj for c in range(4)]
        p0 = [(1.0 if c == 0 else 0.0) + n0[c] for c in range(4)]
        p1 = [(1.0 if c == 1 else 0.0) + n1[c] for c in range(4)]
    dt2 = dt * dt
    return (p0[0], dt * p0[1], p1[0] / dt, p1[1], dt2 * (p0[2] - p0[3]), dt2 * p0[3],
            dt * (p1[2] - p1[3]), dt * p1[3])


def coefs_libm(hh, ww, dt):
    """The eight transition coefficients for one damping ratio hh, circular
    frequency ww (rad/s) and interval dt (s), in the order a11, a12, a21,
    a22, b11, b12, b21, b22."""
    if uses_series(hh, ww, dt):
        return coefs_series(hh, ww, dt)
    w2 = ww * ww
    w3 = ww * w2
    rootbit = math.sqrt(1.0 - hh * hh)
    wrootbit = ww * rootbit
    cosbit = math.cos(wrootbit * dt)
    sinbit = math.sin(wrootbit * dt)
    hratio = hh / rootbit
    expbit = math.exp((-hh) * ww * dt)
    blue = (hh + hh) / (w3 * dt)
    yellow = ((hh + hh) * hh - 1.0) / (w2 * dt)
    a11 = (hratio * sinbit + cosbit) * expbit
    a12 = (expbit * sinbit) / wrootbit
    a21 = ((-ww) * expbit * sinbit) / rootbit
    a22 = (cosbit - hratio * sinbit) * expbit
    b11 = ((hh / ww + yellow) * (sinbit / wrootbit) + (1.0 / w2 + blue) * cosbit) * expbit - blue
    b12 = (-expbit) * ((yellow * sinbit) / wrootbit + blue * cosbit) + (-1.0) / w2 + blue
    b21 = ((hh / ww + yellow) * (cosbit - hratio * sinbit)
           - (1.0 / w2 + blue) * (wrootbit * sinbit + (hh * ww) * cosbit)) * expbit + 1.0 / (w2 * dt)
    b22 = (-expbit) * ((cosbit - hratio * sinbit) * yellow
                       - (wrootbit * sinbit + (hh * ww) * cosbit) * blue) + (-1.0) / (w2 * dt)
    return (a11, a12, a21, a22, b11, b12, b21, b22)


def coefs_numpy(hh, ww, dt):
    """coefs_libm on arrays hh, ww (same shape), with numpy's functions."""
    hh = np.asarray(hh, dtype=np.float64)
    ww = np.asarray(ww, dtype=np.float64)
    w2 = ww * ww
    w3 = ww * w2
    rootbit = np.sqrt(1.0 - hh * hh)
    wrootbit = ww * rootbit
    cosbit = np.cos(wrootbit * dt)
    sinbit = np.sin(wrootbit * dt)
    hratio = hh / rootbit
    expbit = np.exp((-hh) * ww * dt)
    blue = (hh + hh) / (w3 * dt)
    yellow = ((hh + hh) * hh - 1.0) / (w2 * dt)
    a11 = (hratio * sinbit + cosbit) * expbit
    a12 = (expbit * sinbit) / wrootbit
    a21 = ((-ww) * expbit * sinbit) / rootbit
    a22 = (cosbit - hratio * sinbit) * expbit
    b11 = ((hh / ww + yellow) * (sinbit / wrootbit) + (1.0 / w2 + blue) * cosbit) * expbit - blue
    b12 = (-expbit) * ((yellow * sinbit) / wrootbit + blue * cosbit) + (-1.0) / w2 + blue
    b21 = ((hh / ww + yellow) * (cosbit - hratio * sinbit)
           - (1.0 / w2 + blue) * (wrootbit * sinbit + (hh * ww) * cosbit)) * expbit + 1.0 / (w2 * dt)
    b22 = (-expbit) * ((cosbit - hratio * sinbit) * yellow
                       - (wrootbit * sinbit + (hh * ww) * cosbit) * blue) + (-1.0) / (w2 * dt)
    closed = (a11, a12, a21, a22, b11, b12, b21, b22)
    series = uses_series(hh, ww, dt)
    if not series.any():
        return closed
    with np.errstate(all="ignore"):
        by_series = coefs_series(hh, ww, dt)
    return tuple(np.where(series, s, c) for s, c in zip(by_series, closed))


def closed_form_scale(hh, ww, dt):
    """Per coefficient of the closed form, the sum of the magnitudes of the
    terms it adds up (arrays, as coefs_numpy): a few ulps of exp, sin or cos
    move a coefficient by at most a few ulps of this, however much the terms
    cancel (small ww dt) or cross zero."""
    hh = np.asarray(hh, dtype=np.float64)
    ww = np.asarray(ww, dtype=np.float64)
    w2 = ww * ww
    rootbit = np.sqrt(1.0 - hh * hh)
    wrootbit = ww * rootbit
    c = np.abs(np.cos(wrootbit * dt))
    s = np.abs(np.sin(wrootbit * dt))
    hratio = hh / rootbit
    e = np.exp((-hh) * ww * dt)
    blue = np.abs((hh + hh) / (ww * w2 * dt))
    yellow = np.abs(((hh + hh) * hh - 1.0) / (w2 * dt))
    first = hh / ww + yellow
    turn = wrootbit * s + (hh * ww) * c
    return (
        (hratio * s + c) * e, e * s / wrootbit, ww * e * s / rootbit, (c + hratio * s) * e,
        (first * s / wrootbit + (1.0 / w2 + blue) * c) * e + blue,
        e * (yellow * s / wrootbit + blue * c) + 1.0 / w2 + blue,
        (first * (c + hratio * s) + (1.0 / w2 + blue) * turn) * e + 1.0 / (w2 * dt),
        e * ((c + hratio * s) * yellow + turn * blue) + 1.0 / (w2 * dt),
    )


def lanes(periods, dampings_frac):
    """hh and ww of every (damping, period) pair, damping-major."""
    per = np.asarray(periods, dtype=np.float64)
    hh = np.repeat(np.asarray(dampings_frac, dtype=np.float64), per.size)
    ww = np.tile(TWO_PI / per, len(dampings_frac))
    return hh, ww


def lane_coefs(hh, ww, dt, source="libm"):
    """(8, L) coefficients of the lanes from one of the three sources."""
    if source == "numpy":
        return np.array(coefs_numpy(hh, ww, dt))
    if source == "c":
        from velaspectra import _core

        return np.array([_core.coefs(float(h), float(w), dt) for h, w in zip(hh, ww)]).T
    return np.array([coefs_libm(float(h), float(w), dt) for h, w in zip(hh, ww)]).T


def response(acc, dt, periods, dampings_frac, source="libm"):
    """Peaks of every lane: a dict of arrays shaped (ndamp, nper), with the
    fields of velaspectra.Spectrum (sd, sv, sa, psv, psa, t_*, i_*)."""
    acc = np.ascontiguousarray(acc, dtype=np.float64)
    per = np.asarray(periods, dtype=np.float64)
    nd = len(dampings_frac)
    hh, ww = lanes(per, dampings_frac)
    a11, a12, a21, a22, b11, b12, b21, b22 = lane_coefs(hh, ww, dt, source)
    w2 = ww * ww
    hw2 = (hh + hh) * ww
    n = hh.size
    x = np.zeros(n)
    v = np.zeros(n)
    dd = np.zeros(n)
    vv = np.zeros(n)
    zz = np.zeros(n)
    di = np.full(n, -1, dtype=np.int32)
    vi = np.full(n, -1, dtype=np.int32)
    zi = np.full(n, -1, dtype=np.int32)
    t1 = np.empty(n)
    t2 = np.empty(n)
    xn = np.empty(n)
    vn = np.empty(n)
    zn = np.empty(n)
    ab = np.empty(n)
    m = np.empty(n, dtype=bool)
    samples = acc.tolist()  # Python floats: the same doubles, faster to index
    for ii in range(1, len(samples)):
        ao = samples[ii - 1]
        an = samples[ii]
        # xn = x*a11 + v*a12 + ao*b11 + an*b12, summed left to right.
        np.multiply(x, a11, out=xn)
        np.multiply(v, a12, out=t1)
        xn += t1
        np.multiply(b11, ao, out=t1)
        xn += t1
        np.multiply(b12, an, out=t1)
        xn += t1
        np.multiply(x, a21, out=vn)
        np.multiply(v, a22, out=t1)
        vn += t1
        np.multiply(b21, ao, out=t1)
        vn += t1
        np.multiply(b22, an, out=t1)
        vn += t1
        # zn = -(hw2*vn + w2*xn)
        np.multiply(hw2, vn, out=t1)
        np.multiply(w2, xn, out=t2)
        t1 += t2
        np.negative(t1, out=zn)
        # Strict comparisons: ties keep the earlier index, NaN is no peak.
        for val, peak, idx in ((xn, dd, di), (vn, vv, vi), (zn, zz, zi)):
            np.abs(val, out=ab)
            np.greater(ab, peak, out=m)
            np.copyto(peak, ab, where=m)
            np.copyto(idx, ii, where=m)
        x, xn = xn, x
        v, vn = vn, v
    psv = dd * ww
    out = {
        "sd": dd, "sv": vv, "sa": zz, "psv": psv, "psa": psv * ww,
        "i_sd": di, "i_sv": vi, "i_sa": zi,
    }
    for f in ("sd", "sv", "sa"):
        i = out["i_" + f]
        out["t_" + f] = np.where(i >= 0, i.astype(np.float64) * dt, -1.0)
    return {k: val.reshape(nd, per.size) for k, val in out.items()}


def ground_motion(acc, dt):
    """PGA, PGV, PGD and their times by the integration rule of engine.h,
    in Python floats (IEEE doubles, one rounding per operation)."""
    a = [float(s) for s in acc]
    pga = pgv = pgd = 0.0
    t_pga = t_pgv = t_pgd = -1.0
    v = d = 0.0
    for i, s in enumerate(a):
        if i > 0:
            vn = v + dt * (a[i - 1] + a[i]) / 2.0
            d = d + dt * v + dt * dt * (2.0 * a[i - 1] + a[i]) / 6.0
            v = vn
        if abs(s) > pga:
            pga, t_pga = abs(s), i * dt
        if abs(v) > pgv:
            pgv, t_pgv = abs(v), i * dt
        if abs(d) > pgd:
            pgd, t_pgd = abs(d), i * dt
    return pga, pgv, pgd, t_pga, t_pgv, t_pgd


def displacement_history(acc, dt, periods, dampings_frac):
    """Relative displacement of every lane at every sample, (ndamp, nper, nn):
    the series whose peak response() reports (0 at sample 0)."""
    acc = np.ascontiguousarray(acc, dtype=np.float64)
    per = np.asarray(periods, dtype=np.float64)
    hh, ww = lanes(per, dampings_frac)
    a11, a12, a21, a22, b11, b12, b21, b22 = lane_coefs(hh, ww, dt, "libm")
    n = hh.size
    hist = np.zeros((acc.size, n))
    x = np.zeros(n)
    v = np.zeros(n)
    samples = acc.tolist()
    for ii in range(1, len(samples)):
        ao, an = samples[ii - 1], samples[ii]
        xn = x * a11 + v * a12 + b11 * ao + b12 * an
        v = x * a21 + v * a22 + b21 * ao + b22 * an
        x = xn
        hist[ii] = x
    return hist.T.reshape(len(dampings_frac), per.size, acc.size)


def ground_history(acc, dt):
    """Velocity and displacement of the ground at every sample, by the
    integration rule of engine.h, from rest."""
    a = [float(s) for s in acc]
    v = [0.0] * len(a)
    d = [0.0] * len(a)
    for i in range(1, len(a)):
        d[i] = d[i - 1] + dt * v[i - 1] + dt * dt * (2.0 * a[i - 1] + a[i]) / 6.0
        v[i] = v[i - 1] + dt * (a[i - 1] + a[i]) / 2.0
    return np.array(v), np.array(d)


def directions(angle_step=1.0):
    """The angle grid and its cosines and sines by the rule of rotd.h: the
    angle reduced in degrees to r in [0, 45], cos and sin of r * (pi / 180)
    from libm, the octant symmetries, and exact values at 0, 30 and 45."""
    na = int(round(180.0 / angle_step))
    deg, cs, sn = [], [], []
    for k in range(na):
        t = (k * 180.0) / na
        # Octant of t in [0, 180): reduce to r in [0, 45].
        if t <= 45.0:
            r, swap, sc, ss = t, False, 1.0, 1.0
        elif t <= 90.0:
            r, swap, sc, ss = 90.0 - t, True, 1.0, 1.0
        elif t <= 135.0:
            r, swap, sc, ss = t - 90.0, True, -1.0, 1.0
        else:
            r, swap, sc, ss = 180.0 - t, False, -1.0, 1.0
        if r == 0.0:
            cr, sr = 1.0, 0.0
        elif r == 30.0:
            cr, sr = math.cos(r * (math.pi / 180.0)), 0.5
        elif r == 45.0:
            cr = sr = math.sqrt(0.5)
        else:
            cr, sr = math.cos(r * (math.pi / 180.0)), math.sin(r * (math.pi / 180.0))
        c, s = (sr, cr) if swap else (cr, sr)
        deg.append(t)
        cs.append(sc * c)
        sn.append(ss * s)
    return np.array(deg), np.array(cs), np.array(sn)


def percentile(values, p):
    """The p-th percentile, linear between order statistics (rotd.h)."""
    x = np.sort(np.asarray(values, dtype=np.float64))
    m = x.size
    h = (p * (m - 1)) / 100.0
    lo = math.floor(h)
    if lo >= m - 1:
        return float(x[m - 1])
    return float(x[lo] + (h - lo) * (x[lo + 1] - x[lo]))


def rotated_peaks(u1, u2, cs, sn):
    """max over samples of |fl(c u1) + fl(s u2)| for every angle: (..., na)."""
    u1 = np.asarray(u1)[..., None, :]
    u2 = np.asarray(u2)[..., None, :]
    return np.abs(cs[:, None] * u1 + sn[:, None] * u2).max(axis=-1)
