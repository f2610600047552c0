"""The intensity measures from Python: against numpy and scipy.integrate as
independent oracles, closed forms, brute-force sample rules, the rotation
identity, and response histories bit-equal to the engine's recursion."""

import math

import numpy as np
import pytest
from scipy import integrate

import velaspectra as vs
from velaspectra import _core

from conftest import load_series, series_dt

G = 9.80665
DT = 0.01


def burst(seed, n=3000, amp=200.0):
    rng = np.random.default_rng(seed)
    i = np.arange(n)
    env = np.exp(-(((i - 0.4 * n) / (0.15 * n)) ** 2))
    return amp * env * rng.uniform(-1.0, 1.0, n)


def ia_of(integral):
    return integral / 10000.0 * (math.pi / (2 * G))


def linear_abs_integral(a, dt):
    """Exact integral of |a| for the record linear between samples (numpy)."""
    a0, a1 = a[:-1], a[1:]
    m0, m1 = np.abs(a0), np.abs(a1)
    opposite = a0 * a1 < 0
    denom = np.where(opposite, m0 + m1, 1.0)
    return float(np.sum(np.where(opposite, dt * (a0**2 + a1**2) / (2 * denom), dt * (m0 + m1) / 2)))


# ---------------------------------------------------------------------------
# The table.


def test_table_and_result_columns_agree():
    table = vs.measure_table()
    cols = [m.column for m in table]
    assert cols[:4] == ["pga_cm_s2", "pgv_cm_s", "pgd_cm", "ia_m_s"]
    assert {"d5_75_s", "d5_95_s", "d20_80_s", "cav_cm_s", "cav5_cm_s", "cavstd_cm_s", "si_cm", "asi_cm_s"} <= set(cols)
    assert len(set(cols)) == len(cols)
    m = vs.measures(burst(1), DT)
    assert list(m.values) == cols
    assert all(t.definition for t in table)
    assert [t.spectral for t in table if t.name in ("si", "asi")] == [True, True]


# ---------------------------------------------------------------------------
# Oracles.


def test_arias_and_cav_trapezoid_match_scipy():
    a = burst(2)
    assert vs.arias(a, DT) == pytest.approx(ia_of(integrate.trapezoid(a**2, dx=DT)), rel=1e-12)
    assert vs.cav(a, DT) == pytest.approx(integrate.trapezoid(np.abs(a), dx=DT), rel=1e-12)


def test_linear_rule_is_the_exact_integral_of_the_linear_record():
    a = burst(3)
    a0, a1 = a[:-1], a[1:]
    want = ia_of(DT / 3 * np.sum(a0**2 + a0 * a1 + a1**2))
    assert vs.arias(a, DT, rule="linear") == pytest.approx(want, rel=1e-12)
    assert vs.cav(a, DT, rule="linear") == pytest.approx(linear_abs_integral(a, DT), rel=1e-12)
    # The linear record's integral of a^2 is never above the trapezoid's.
    assert vs.arias(a, DT, rule="linear") < vs.arias(a, DT)


def test_closed_forms_of_a_sine():
    # A sin(w t) over whole periods of N samples.
    A, N, periods = 120.0, 50, 6
    dt = 1.0 / N
    t = np.arange(N * periods + 1) * dt
    a = A * np.sin(2 * math.pi * t)
    T = t[-1]
    assert vs.arias(a, dt) == pytest.approx(ia_of(A * A * T / 2), rel=1e-12)
    assert vs.arias(a, dt, rule="linear") == pytest.approx(
        ia_of(A * A * T * (2 + math.cos(2 * math.pi * dt)) / 6), rel=1e-12)
    assert vs.cav(a, dt) == pytest.approx(A * dt * 2 / math.tan(math.pi / N) * periods, rel=1e-12)


def test_cav5_against_a_fine_quadrature_of_the_linear_record():
    a = burst(4, n=800)
    # The linear record on 2000 points a step, |a| >= 5 kept, by scipy.
    k = 2000
    s = np.linspace(0.0, 1.0, k + 1)
    total = 0.0
    for i in range(a.size - 1):
        y = np.abs(a[i] + (a[i + 1] - a[i]) * s)
        total += integrate.trapezoid(np.where(y >= 5.0, y, 0.0), dx=DT / k)
    assert vs.cav5(a, DT) == pytest.approx(total, rel=2e-5)
    assert vs.cav5(a, DT) < vs.cav(a, DT, rule="linear")


def test_husid_times_interpolate_is_numpy_interp_of_the_curve():
    a = burst(5) + 20.0  # energy in every step
    h = vs.husid(a, DT)
    assert h.h[0] == 0.0 and h.h[-1] == 1.0
    assert np.all(np.diff(h.h) >= 0)
    p = np.array([5.0, 20.0, 50.0, 75.0, 95.0])
    got = vs.husid_times(a, DT, p)
    # H strictly increases on this record, so np.interp
    # inverts it: t(q) linear between the samples around q.
    assert np.all(np.diff(h.h) > 0)
    np.testing.assert_allclose(got, np.interp(p / 100, h.h, h.time), rtol=0, atol=1e-12)
    assert vs.significant_duration(a, DT, 5, 95) == pytest.approx(got[4] - got[0], abs=1e-12)


@pytest.mark.parametrize("rule", ["trapezoid", "linear"])
def test_inside_and_nearest_rules_by_brute_force(rule):
    a = burst(6, n=1200)
    a[300:340] = 0.0  # a plateau of H: ties for the nearest rule
    H = vs.husid(a, DT, rule=rule).h
    for p1, p2 in [(5, 75), (5, 95), (20, 80), (10, 90)]:
        q1, q2 = p1 / 100, p2 / 100
        inside = np.flatnonzero((H > q1) & (H < q2))
        want = (inside[-1] - inside[0]) * DT if inside.size else 0.0
        got = vs.significant_duration(a, DT, p1, p2, rule=rule, sample_rule="inside")
        assert got == want
        m1, m2 = np.argmin(np.abs(H - q1)), np.argmin(np.abs(H - q2))  # argmin: the earliest on a tie
        got = vs.significant_duration(a, DT, p1, p2, rule=rule, sample_rule="nearest")
        assert got == (m2 - m1) * DT


def test_bracketed_duration_by_brute_force():
    a = burst(7, n=900, amp=150.0)
    c = 0.05 * 980.665
    above = np.flatnonzero(np.abs(a) >= c)
    f, l = above[0], above[-1]
    got = vs.bracketed_duration(a, DT, rule="samples")
    assert got == (l - f) * DT

    def cross(i0, i1):
        x0, x1 = a[i0], a[i1]
        lev = math.copysign(c, x0 if abs(x0) >= c else x1)
        return i0 * DT + DT * (lev - x0) / (x1 - x0)

    want = cross(l, l + 1) - cross(f - 1, f)
    assert vs.bracketed_duration(a, DT) == pytest.approx(want, abs=1e-12)
    assert vs.bracketed_duration(a, DT, c, threshold_units="cm/s2") == vs.bracketed_duration(a, DT)


def test_units_g_is_the_record_times_980665():
    a = burst(8) / 980.665
    m_g = vs.measures(a, DT, units="g", spectral=False)
    m_cm = vs.measures(vs.from_g(a), DT, spectral=False)
    for col, v in m_cm.values.items():
        assert m_g[col] == v or (math.isnan(v) and math.isnan(m_g[col])), col


def test_one_call_equals_the_single_functions():
    a = burst(9)
    m = vs.measures(a, DT, rule="linear", sample_rule="nearest")
    assert m["ia_m_s"] == vs.arias(a, DT, rule="linear")
    assert m["cav_cm_s"] == vs.cav(a, DT, rule="linear")
    assert m["cav5_cm_s"] == vs.cav5(a, DT)
    assert m["cavstd_cm_s"] == vs.cav_std(a, DT, rule="linear")
    assert m["d5_75_s"] == vs.significant_duration(a, DT, 5, 75, rule="linear", sample_rule="nearest")
    assert m["db_s"] == vs.bracketed_duration(a, DT)
    si = vs.spectrum_intensity(a, DT)
    assert m["si_cm"] == si.si and m["asi_cm_s"] == si.asi
    g = vs.ground_motion(a, DT)
    assert m["pga_cm_s2"] == g.pga


def test_spectrum_intensity_is_the_trapezoid_of_the_spectrum():
    a = burst(10)
    T = 0.1 + (2.4 * np.arange(240)) / 240
    T = np.append(T, 2.5)
    sp = vs.spectrum(a, DT, T, 5.0, substeps="auto")
    want = np.sum((T[1:] - T[:-1]) * (sp.psv[0][:-1] + sp.psv[0][1:])) / 2
    assert vs.spectrum_intensity(a, DT).si == pytest.approx(want, rel=1e-13)


# ---------------------------------------------------------------------------
# Pairs.


def test_pair_measures_and_the_rotation_identity():
    a1, a2 = burst(11), burst(12) + 0.4 * burst(11)
    p = vs.pair_measures(a1, a2, DT, spectral=False, percentiles=[0, 50, 100])
    assert p["h1_ia_m_s"] == vs.arias(a1, DT)
    assert p["gm_cav_cm_s"] == math.sqrt(vs.cav(a1, DT) * vs.cav(a2, DT))
    assert p["rotd00_ia_m_s"] <= p["rotd50_ia_m_s"] <= p["rotd100_ia_m_s"]
    # Ia(t) = Ia1 cos^2 + Ia2 sin^2 + 2 I12 sin cos: its extremes over t are
    # the eigenvalues of [[I11, I12], [I12, I22]], which the 1-degree grid
    # brackets from inside.
    i11 = integrate.trapezoid(a1 * a1, dx=DT)
    i22 = integrate.trapezoid(a2 * a2, dx=DT)
    i12 = integrate.trapezoid(a1 * a2, dx=DT)
    lo, hi = np.linalg.eigvalsh([[i11, i12], [i12, i22]])
    assert ia_of(lo) <= p["rotd00_ia_m_s"] * (1 + 1e-12)
    assert p["rotd100_ia_m_s"] <= ia_of(hi) * (1 + 1e-12)
    assert p["rotd100_ia_m_s"] == pytest.approx(ia_of(hi), rel=1e-3)
    # The CAV of one angle, from the rotated record itself.
    theta = np.deg2rad(np.arange(180))
    cavs = [vs.cav(math.cos(t) * a1 + math.sin(t) * a2, DT) for t in theta]
    assert p["rotd100_cav_cm_s"] == pytest.approx(max(cavs), rel=1e-12)
    assert p["rotd00_cav_cm_s"] == pytest.approx(min(cavs), rel=1e-12)


def test_pair_without_percentiles_has_h1_h2_gm_only():
    a1, a2 = burst(16, n=500), burst(17, n=500)
    p = vs.pair_measures(a1, a2, DT, spectral=False, percentiles=[])
    assert p.array.shape == (len(vs.measure_table()), 3)
    assert not any(k.startswith("rotd") for k in p.values)


def test_pair_of_unequal_lengths_uses_the_shorter():
    a1, a2 = burst(13, n=1000), burst(14, n=800)
    p = vs.pair_measures(a1, a2, DT, spectral=False)
    assert p.nn == 800
    assert p["h1_cav_cm_s"] == vs.cav(a1[:800], DT)


# ---------------------------------------------------------------------------
# Response histories.


@pytest.mark.parametrize("period", [0.03, 0.3, 3.0])
def test_history_is_the_engine_recursion(period):
    a = burst(15)
    h = vs.response_history(a, DT, period, 5.0, substeps="auto")
    sp = vs.spectrum(a, DT, [period], 5.0, substeps="auto")
    assert h.k == sp.k[0][0]
    assert np.max(np.abs(h.u[1:])) == sp.sd[0][0]
    assert np.max(np.abs(h.v[1:])) == sp.sv[0][0]
    assert np.max(np.abs(h.a[1:])) == sp.sa[0][0]
    xx = _core.response(0.05, _core.TWO_PI / period, h.dt, h.ground_a)
    assert np.array_equal(h.u, xx)
    if h.k == 1:
        assert np.max(np.abs(h.ground_v)) == vs.ground_motion(a, DT).pgv
        # The ground velocity is the trapezoid of the record.
        np.testing.assert_allclose(h.ground_v, integrate.cumulative_trapezoid(a, dx=DT, initial=0), atol=1e-9)


# ---------------------------------------------------------------------------
# Bad arguments.


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: vs.measures([1.0, float("nan")], DT), ValueError, "acc[1]"),
        (lambda: vs.measures([1.0, 2.0], 0.0), ValueError, "dt"),
        (lambda: vs.measures([1.0, 2.0], DT, rule="simpson"), ValueError, "rule"),
        (lambda: vs.measures([1.0, 2.0], DT, sample_rule="middle"), ValueError, "sample_rule"),
        (lambda: vs.measures([1.0, 2.0], DT, units="m/s2"), ValueError, "units"),
        (lambda: vs.measures([1.0, 2.0], DT, cav5_threshold=-1.0), ValueError, "cav5_threshold"),
        (lambda: vs.measures([1.0, 2.0], DT, si_range=(3.0, 1.0)), ValueError, "si_lo"),
        (lambda: vs.significant_duration([1.0, 2.0], DT, 95, 5), ValueError, "p1 and p2"),
        (lambda: vs.bracketed_duration([1.0, 2.0], DT, 0.0), ValueError, "threshold"),
        (lambda: vs.response_history([1.0, 2.0], DT, 0.0), ValueError, "period"),
        (lambda: vs.response_history([1.0, 2.0], DT, 1.0, 100.0), ValueError, "damping"),
        (lambda: vs.pair_measures([1.0, 2.0], [1.0, 2.0], DT, angle_step=7.0), ValueError, "angle_step"),
        (lambda: vs.pair_measures([1.0, 2.0], [1.0, 2.0], DT, percentiles=[101]), ValueError, "percentiles"),
    ],
)
def test_bad_arguments(call, exc, text):
    with pytest.raises(exc) as e:
        call()
    assert text in str(e.value)


# ---------------------------------------------------------------------------
# Real records.


def test_real_pair_measures():
    a1 = load_series("rsn8883_anaheim_090_g.txt")
    a2 = load_series("rsn8883_anaheim_360_g.txt")
    dt = series_dt("rsn8883_anaheim_090_g.txt")
    p = vs.pair_measures(a1, a2, dt, units="g")
    for m in vs.measure_table():
        lo, mid, hi = (p[f"rotd{q}_{m.column}"] for q in ("00", "50", "100"))
        assert lo <= mid <= hi, m.column
    assert p["h1_ia_m_s"] == vs.arias(a1, dt, units="g")
    lin = vs.arias(a1, dt, units="g", rule="linear")
    assert lin < p["h1_ia_m_s"]


def test_frames_carry_the_library_column_names():
    a = burst(18, n=600)
    f = vs.measures(a, DT, spectral=False).to_frame()
    assert list(f.columns) == [m.column for m in vs.measure_table()]
    assert f.shape == (1, len(vs.measure_table()))
    pf = vs.pair_measures(a, a[::-1].copy(), DT, spectral=False).to_frame()
    assert "rotd50_ia_m_s" in pf.columns and "gm_cav_cm_s" in pf.columns
    hf = vs.response_history(a, DT, 1.0).to_frame()
    assert list(hf.columns)[:2] == ["t_s", "u_cm"] and len(hf) == 600
