"""rotd: the library's RotD, GMRotD and GMRotI against their definitions,
evaluated in numpy at every sample and every angle (oracle.py)."""

import numpy as np
import pytest

import oracle
import velaspectra as vs
from conftest import assert_bits_equal, load_series

pytestmark = pytest.mark.skipif(not hasattr(vs._core, "rotd"), reason="this build has no RotD (vela/rotd.h)")

PERIODS = [0.05, 0.2, 1.0, 3.0]
DAMPING = [5.0, 20.0]
PCTS = [0.0, 50.0, 84.0, 100.0]


@pytest.fixture(scope="module")
def pair():
    """4000 samples of the two horizontals of one station, cm/s^2."""
    a1 = load_series("rsn8883_anaheim_360_g.txt")[3000:7000] * vs.G
    a2 = load_series("rsn8883_anaheim_090_g.txt")[3000:7000] * vs.G
    return a1, a2, 0.005


@pytest.fixture(scope="module")
def reference(pair):
    a1, a2, dt = pair
    frac = np.array(DAMPING) / 100.0
    u1 = oracle.displacement_history(a1, dt, PERIODS, frac)
    u2 = oracle.displacement_history(a2, dt, PERIODS, frac)
    deg, cs, sn = oracle.directions(1.0)
    d = oracle.rotated_peaks(u1, u2, cs, sn)  # (ndamp, nper, na)
    ww = oracle.TWO_PI / np.array(PERIODS)
    psa = (d * ww[None, :, None]) * ww[None, :, None]
    return {"u1": u1, "u2": u2, "deg": deg, "cos": cs, "sin": sn, "d": d, "psa": psa}


@pytest.mark.parametrize("step", [1.0, 0.5, 2.0, 3.0, 4.5, 15.0, 90.0])
def test_angle_grid_follows_its_rule(pair, step):
    a1, a2, dt = pair
    r = vs.rotd(a1[:50], a2[:50], dt, [1.0], 5.0, angle_step=step)
    deg, cs, sn = oracle.directions(step)
    assert_bits_equal(r.angles, deg, f"angles, step {step}")
    got = vs._core.rotd(a1[:50], a2[:50], dt, np.ones(1), np.full(1, 0.05), np.zeros(0), step, False, 50.0,
                        0.0, False, 1)
    assert_bits_equal(got["cos"], cs, f"cos, step {step}")
    assert_bits_equal(got["sin"], sn, f"sin, step {step}")


def test_rotd_percentiles_and_extremes(pair, reference):
    a1, a2, dt = pair
    r = vs.rotd(a1, a2, dt, PERIODS, DAMPING, PCTS, keep_theta=True)
    assert r.nn == a1.size and r.sd.shape == (len(PCTS), len(DAMPING), len(PERIODS))
    assert_bits_equal(r.sd_theta, reference["d"], "D(theta)")
    for k, p in enumerate(PCTS):
        want_sd = np.array([[oracle.percentile(reference["d"][j, i], p) for i in range(len(PERIODS))]
                            for j in range(len(DAMPING))])
        want_psa = np.array([[oracle.percentile(reference["psa"][j, i], p) for i in range(len(PERIODS))]
                             for j in range(len(DAMPING))])
        assert_bits_equal(r.sd[k], want_sd, f"RotD{p:g} of D")
        assert_bits_equal(r.psa[k], want_psa, f"RotD{p:g} of PSA")
    assert_bits_equal(r.psa_at(50.0), r.psa[1], "psa_at")
    assert_bits_equal(r.sd_min, reference["d"].min(axis=-1), "RotD00")
    assert_bits_equal(r.sd_max, reference["d"].max(axis=-1), "RotD100")
    assert_bits_equal(r.angle_max, reference["deg"][reference["d"].argmax(axis=-1)], "angle of RotD100")
    assert_bits_equal(r.angle_min, reference["deg"][reference["d"].argmin(axis=-1)], "angle of RotD00")
    ww = oracle.TWO_PI / np.array(PERIODS)
    assert_bits_equal(r.psa_max, (r.sd_max * ww) * ww, "PSA RotD100")


def test_zero_and_ninety_degrees_are_the_components(pair):
    a1, a2, dt = pair
    r = vs.rotd(a1, a2, dt, PERIODS, DAMPING, keep_theta=True)
    k90 = int(np.flatnonzero(r.angles == 90.0)[0])
    assert_bits_equal(r.sd_theta[..., 0], vs.spectrum(a1, dt, PERIODS, DAMPING).sd, "theta 0")
    assert_bits_equal(r.sd_theta[..., k90], vs.spectrum(a2, dt, PERIODS, DAMPING).sd, "theta 90")
    g = r.ground_theta
    assert (g[0, 0], g[1, 0], g[2, 0]) == tuple(getattr(vs.ground_motion(a1, dt), f) for f in ("pga", "pgv", "pgd"))


def test_gmrotd_and_gmroti(pair, reference):
    a1, a2, dt = pair
    r = vs.rotd(a1, a2, dt, PERIODS, DAMPING, [50.0], gmrot=True, gm_percentile=50.0)
    d, psa = reference["d"], reference["psa"]
    half = d.shape[-1] // 2
    gm = np.sqrt(d[..., :half] * d[..., half:])
    gm_psa = np.sqrt(psa[..., :half] * psa[..., half:])
    want = np.array([[oracle.percentile(gm[j, i], 50.0) for i in range(len(PERIODS))] for j in range(len(DAMPING))])
    want_psa = np.array([[oracle.percentile(gm_psa[j, i], 50.0) for i in range(len(PERIODS))]
                         for j in range(len(DAMPING))])
    assert_bits_equal(r.gmrotd_sd, want, "GMRotD50")
    assert_bits_equal(r.gmrotd_psa, want_psa, "GMRotD50 of PSA")
    # GMRotI50: the angle whose GM is closest to GMRotD50 over all periods.
    for j in range(len(DAMPING)):
        penalty = ((gm[j] / want[j][:, None] - 1.0) ** 2).mean(axis=0)
        k = int(np.argmin(penalty))
        assert r.theta_star[j] == reference["deg"][k], f"theta* of damping {DAMPING[j]}"
        assert_bits_equal(r.gmroti_sd[j], gm[j, :, k], "GMRotI50")
        assert_bits_equal(r.gmroti_psa[j], gm_psa[j, :, k], "GMRotI50 of PSA")
    assert vs.rotd(a1, a2, dt, PERIODS, 5.0).gmrotd_sd is None


def test_rotated_ground_motion(pair, reference):
    a1, a2, dt = pair
    r = vs.rotd(a1, a2, dt, [1.0], 5.0, PCTS, keep_theta=True)
    v1, d1 = oracle.ground_history(a1, dt)
    v2, d2 = oracle.ground_history(a2, dt)
    cs, sn = reference["cos"], reference["sin"]
    for row, (x1, x2), name in ((0, (a1, a2), "pga"), (1, (v1, v2), "pgv"), (2, (d1, d2), "pgd")):
        peaks = oracle.rotated_peaks(x1, x2, cs, sn)
        assert_bits_equal(r.ground_theta[row], peaks, f"{name}(theta)")
        assert_bits_equal(getattr(r, name), [oracle.percentile(peaks, p) for p in PCTS], f"RotD {name}")
        lo, hi, amin, amax = r.ground_extremes[name]
        assert (lo, hi) == (peaks.min(), peaks.max())
        assert (amin, amax) == (reference["deg"][peaks.argmin()], reference["deg"][peaks.argmax()])


def test_records_and_threads(pair):
    a1, a2, dt = pair
    one = vs.rotd(a1, a2, dt, "nga-west2", [2.0, 5.0])
    many = vs.rotd(a1, a2, dt, "nga-west2", [2.0, 5.0], threads=6)
    for f in ("sd", "psa", "sd_max", "angle_max"):
        assert_bits_equal(getattr(many, f), getattr(one, f), f"threads {f}")
    from_g = vs.rotd(a1 / vs.G, a2 / vs.G, dt, [1.0], 5.0, scale=vs.G)
    assert_bits_equal(from_g.psa, vs.rotd((a1 / vs.G) * vs.G, (a2 / vs.G) * vs.G, dt, [1.0], 5.0).psa, "scale")


def linear_fine(a, k):
    """The record linear between samples on k sub-steps, as engine.h writes it."""
    f = np.empty((a.size - 1) * k + 1)
    f[:-1].reshape(-1, k)[:, 0] = a[:-1]
    f[:-1].reshape(-1, k)[:, 1:] = a[:-1, None] + np.diff(a)[:, None] * (np.arange(1, k) / k)[None, :]
    f[-1] = a[-1]
    return f


def test_substeps_run_each_period_on_the_fine_pair(pair):
    a1, a2, dt = pair
    per = [0.01, 0.03, 0.049, 0.05, 0.2]
    r = vs.rotd(a1, a2, dt, per, DAMPING, PCTS, gmrot=True, keep_theta=True, substeps="auto")
    off = vs.rotd(a1, a2, dt, per, DAMPING, PCTS, gmrot=True, keep_theta=True, substeps="off")
    assert r.k.dtype == np.int32 and r.k.tolist() == [[5, 2, 2, 1, 1]] * len(DAMPING)
    assert off.k.tolist() == [[1] * len(per)] * len(DAMPING)
    assert_bits_equal(r.ground_theta, off.ground_theta, "the ground motion is that of the samples")
    for i, t in enumerate(per):
        k = int(r.k[0, i])
        if k == 1:
            want = off.sd_theta[:, i]
        else:
            want = vs.rotd(linear_fine(a1, k), linear_fine(a2, k), dt / k, [t], DAMPING, PCTS,
                           keep_theta=True, substeps="off").sd_theta[:, 0]
        assert_bits_equal(r.sd_theta[:, i], want, f"D(theta) at T = {t}, k = {k}")
    sinc = vs.rotd(a1, a2, dt, per, DAMPING, PCTS, substeps=3, interp="sinc")
    assert sinc.k.tolist() == [[3] * len(per)] * len(DAMPING)
    assert not np.array_equal(sinc.sd, vs.rotd(a1, a2, dt, per, DAMPING, PCTS, substeps=3).sd)


ACC = np.sin(np.arange(400) * 0.1)
BAD = [
    ("no dt", lambda: vs.rotd(ACC, ACC), TypeError, "dt"),
    ("dt", lambda: vs.rotd(ACC, ACC, -0.01), ValueError, "dt must be above 0"),
    ("NaN", lambda: vs.rotd(ACC, np.r_[ACC[:-1], np.nan], 0.01), ValueError, r"acc2\[399\] is nan"),
    ("2-D", lambda: vs.rotd(np.c_[ACC, ACC], ACC, 0.01), ValueError, "acc1 must be 1-D"),
    ("complex", lambda: vs.rotd(ACC, ACC + 0j, 0.01), TypeError, "acc2"),
    ("percentile", lambda: vs.rotd(ACC, ACC, 0.01, percentiles=[50, 101]), ValueError, r"percentiles\[1\]"),
    ("gm percentile", lambda: vs.rotd(ACC, ACC, 0.01, gmrot=True, gm_percentile=-1), ValueError, "gm_percentile"),
    ("angle step 0", lambda: vs.rotd(ACC, ACC, 0.01, angle_step=0.0), ValueError, "angle_step"),
    ("angle step 7", lambda: vs.rotd(ACC, ACC, 0.01, angle_step=7.0), ValueError, "angle"),
    ("angle step 180", lambda: vs.rotd(ACC, ACC, 0.01, angle_step=180.0), ValueError, "angle"),
    ("gmroti period", lambda: vs.rotd(ACC, ACC, 0.01, gmrot=True, gmroti_max_period=-1.0), ValueError,
     "gmroti_max_period"),
    ("damping", lambda: vs.rotd(ACC, ACC, 0.01, damping=100), ValueError, "below 100 percent"),
    ("period", lambda: vs.rotd(ACC, ACC, 0.01, periods=[0.0]), ValueError, r"periods\[0\]"),
    ("substeps word", lambda: vs.rotd(ACC, ACC, 0.01, substeps="Auto"), ValueError, "substeps"),
    ("substeps 0", lambda: vs.rotd(ACC, ACC, 0.01, substeps=0), ValueError, "substeps"),
    ("interp", lambda: vs.rotd(ACC, ACC, 0.01, substeps="auto", interp="cubic"), ValueError, "interp"),
]


@pytest.mark.parametrize("what,call,exc,pattern", BAD, ids=[b[0] for b in BAD])
def test_bad_rotd_input(what, call, exc, pattern):
    with pytest.raises(exc, match=pattern):
        call()


def test_components_with_different_dt(tmp_path):
    head = "PEER\nX\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    5, DT=   {dt} SEC\n  .1  .2  .3  .4  .5\n"
    p1, p2 = tmp_path / "h1.at2", tmp_path / "h2.at2"
    p1.write_text(head.format(dt=".0100"))
    p2.write_text(head.format(dt=".0200"))
    with pytest.raises(ValueError, match="different sample intervals"):
        vs.rotd(vs.read_record(p1), vs.read_record(p2))
    r = vs.rotd(vs.read_record(p1), vs.read_record(p1), periods=[0.5])
    assert r.dt == 0.01


def test_unequal_lengths_are_cut_to_the_shorter_as_everywhere():
    """The library's one pairing rule: the same step, both cut to the
    shorter length (a PairWarning says so, as vela rotd does on stderr)."""
    with pytest.warns(vs.PairWarning, match=r"differ in length \(400 and 399 samples\): the first 399"):
        cut = vs.rotd(ACC, ACC[:-1], 0.01, [0.5], substeps="off")
    assert cut.nn == 399 and "399" in cut.note
    same = vs.rotd(ACC[:-1].copy(), ACC[:-1].copy(), 0.01, [0.5], substeps="off")
    assert_bits_equal(cut.psa, same.psa, "cut pair")
    assert vs.pair_rule(0.01, 400, 0.01, 399)[0] == 399
    assert vs.pair_rule(0.01, 5, 0.01, 5) == (5, "")
    with pytest.raises(ValueError, match="time steps differ"):
        vs.pair_rule(0.01, 5, 0.02, 5)
