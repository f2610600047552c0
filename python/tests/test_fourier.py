"""fourier: the library's FAS and Konno-Ohmachi smoothing against numpy's
own FFT and a plain numpy evaluation of the window (independent oracles),
and velaspectra.fourier against ``vela fourier`` on the shared pairs, to
the bit."""

import io
import os
import subprocess

import numpy as np
import pytest

import velaspectra as vs
from conftest import ORIGINAL, assert_bits_equal

B, C = 188.5, 3.0


def record(n, dt, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n) * dt
    return 80.0 * np.sin(6.0 * t) * np.exp(-0.2 * t) + 20.0 * rng.standard_normal(n)


def numpy_smooth(f, s, fc, b=B, c=C):
    """The definition over every bin with f > 0, in numpy."""
    f, s = f[1:], s[1:]
    lg = np.log10(f) - np.log10(fc)
    x = b * lg
    with np.errstate(invalid="ignore", divide="ignore"):
        w = np.where(x == 0.0, 1.0, (np.sin(x) / x) ** 4)
    if c:
        w = np.where(np.abs(lg) <= c / b, w, 0.0)
    return np.sum(w * s) / np.sum(w)


@pytest.mark.parametrize("n,nfft", [(1000, "pow2"), (1024, "pow2"), (999, "n"), (37, "n"), (1, "pow2")])
def test_fas_is_numpys_rfft(n, nfft):
    dt = 0.01
    a = record(n, dt, n)
    f, got = vs.fas(a, dt, nfft=nfft)
    m = n if nfft == "n" else 1 << (n - 1).bit_length()
    want = dt * np.abs(np.fft.rfft(a, m))
    assert got.shape == want.shape
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-12 * want.max())
    np.testing.assert_array_equal(f, np.arange(want.size) * (1.0 / (m * dt)))


def test_demean_and_taper_are_their_definitions():
    dt, n, p = 0.005, 1500, 0.1
    a = record(n, dt, 3) + 40.0
    b = a - a.sum() / n
    h = int(np.floor(p * n / 2.0))
    w = 0.5 * (1.0 - np.cos(np.pi * np.arange(h) / h))
    b[:h] *= w
    b[n - h:] *= w[::-1]
    want = dt * np.abs(np.fft.rfft(b, 2048))
    _, got = vs.fas(a, dt, demean=True, taper=p)
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-12 * want.max())


def test_smoothing_is_the_definition_over_every_bin():
    dt = 0.01
    f, s = vs.fas(record(3000, dt, 5), dt)
    centres = np.geomspace(0.5, 49.0, 40)
    for c in (3.0, 2.5, "none"):
        got = vs.ko_smooth(s, f[1], centres, cutoff=c, min_bins=1)
        want = [numpy_smooth(f, s, fc, c=0.0 if c == "none" else c) for fc in centres]
        np.testing.assert_allclose(got, want, rtol=1e-12)


def test_smoothing_a_constant_returns_it():
    s = np.full(10001, 3.25)
    got = vs.ko_smooth(s, 0.01, np.geomspace(1.0, 90.0, 25))
    np.testing.assert_allclose(got, 3.25, rtol=1e-14)


def test_eas_is_rotation_invariant_and_combined_before_smoothing():
    dt = 0.01
    a1, a2 = record(2500, dt, 1), record(2500, dt, 2)
    r = vs.fourier(a1, a2, dt, np.geomspace(0.5, 40.0, 30), quantities=list(vs._fourier.QUANTITIES))
    th = np.deg2rad(33.0)
    b1 = np.cos(th) * a1 + np.sin(th) * a2
    b2 = -np.sin(th) * a1 + np.cos(th) * a2
    np.testing.assert_allclose(vs.eas(b1, b2, dt, r.frequencies), r["eas"], rtol=1e-12)
    f, f1 = vs.fas(a1, dt)
    _, f2 = vs.fas(a2, dt)
    for name, bins in [("eas", np.sqrt((f1 * f1 + f2 * f2) / 2.0)), ("fas_gm", np.sqrt(f1 * f2)),
                       ("fas_am", (f1 + f2) / 2.0), ("fas_h1", f1), ("fas_h2", f2)]:
        assert_bits_equal(r[name], vs.ko_smooth(bins, f[1], r.frequencies, min_bins=3, nyquist=50.0), name)


def test_empty_cells_are_nan_with_their_flag():
    dt = 0.01
    r = vs.fourier(record(1000, dt, 4), None, dt, [0.2, 5.0, 50.0, 60.0])
    assert np.isnan(r["fas"][[0, 3]]).all() and np.isfinite(r["fas"][[1, 2]]).all()
    assert r.flags.tolist() == [2, 0, 0, 1]


def test_the_nga_west2_eas_set_is_its_definition():
    f = vs.frequency_set("nga-west2-eas")
    assert f.size == 301 and f[0] == 0.1 and f[100] == 1.0 and f[300] == 100.0
    # numpy's vector power is not libm's pow: they may part in the last bit.
    np.testing.assert_allclose(f, 10.0 ** (np.arange(-100, 201) / 100.0), rtol=4.5e-16)
    assert vs.frequency_sets() == ["nga-west2-eas"]
    with pytest.raises(ValueError, match="unknown frequency set"):
        vs.frequency_set("nga")


@pytest.mark.parametrize("kwargs,exc,match", [
    ({"taper": 1.5}, ValueError, "taper"),
    ({"nfft": "odd"}, ValueError, "nfft"),
    ({"bandwidth": 0.0}, ValueError, "bandwidth"),
    ({"cutoff": -1.0}, ValueError, "cutoff"),
    ({"min_bins": 0}, ValueError, "min_bins"),
    ({"quantities": ["psa"]}, ValueError, "unknown quantity"),
    ({"frequencies": [1.0, 0.0]}, ValueError, "not above 0 Hz"),
])
def test_bad_arguments_raise(kwargs, exc, match):
    a = record(500, 0.01, 1)
    with pytest.raises(exc, match=match):
        vs.fourier(a, a, 0.01, **kwargs)


def test_periods_give_centres_one_over_t():
    dt = 0.01
    a = record(3000, dt, 6)
    r = vs.fourier(a, None, dt, periods=[0.1, 0.5, 2.0])
    assert_bits_equal(r.frequencies, 1.0 / np.array([0.1, 0.5, 2.0]))
    assert list(r.to_frame(layout="wide").columns) == ["nfft", "df_hz", "fas_g_s_T0.100", "fas_g_s_T0.500",
                                                         "fas_g_s_T2.000"]


def test_a_pair_of_unequal_lengths_is_cut_with_a_warning():
    dt = 0.01
    a1, a2 = record(1500, dt, 1), record(1400, dt, 2)
    with pytest.warns(vs.PairWarning, match="the first 1400 of each were used"):
        r = vs.fourier(a1, a2, dt, frequencies=[2.5, 10.0])
    assert r.truncated and r.nn == 1400
    assert_bits_equal(r["eas"], vs.fourier(a1[:1400], a2, dt, frequencies=[2.5, 10.0])["eas"])


def test_columns_are_named_by_the_library():
    dt = 0.01
    a = record(3000, dt, 6)
    r = vs.fourier(a, a, dt, frequencies=[1.0, 1.00001, 10.0], quantities=["eas"])
    # Every unit of the flatfile layer: the FAS is the unit times s.
    for units, col in [("g", "eas_g_s"), ("cm/s2", "eas_cm_s"), ("m/s2", "eas_m_s"), ("mm/s2", "eas_mm_s")]:
        assert list(r.to_frame(units=units).columns)[-1] == col
    assert list(r.to_frame(units="cm/s2", layout="wide").columns)[2:] == [
        "eas_cm_s_f1", "eas_cm_s_f1.00001", "eas_cm_s_f10"]
    assert_bits_equal(r.to_frame(units="mm/s2")["eas_mm_s"].to_numpy(), r["eas"] / 0.1)
    with pytest.raises(ValueError, match="units"):
        r.to_frame(units="furlongs")


PAIRS = [("RSN8883_14383980_13849090.AT2", "RSN8883_14383980_13849360.AT2"),
         ("A-CAT090.AT2.smc", "A-CAT180.AT2.smc")]


@pytest.mark.parametrize("h1,h2", PAIRS)
@pytest.mark.parametrize("layout", ["long", "wide"])
def test_the_command_and_python_give_the_same_bits(tmp_path, h1, h2, layout):
    exe = os.environ.get("VELA_COMMAND")
    if not exe:
        pytest.skip("VELA_COMMAND is not set")
    if not (ORIGINAL / h1).exists():
        pytest.skip("shared records absent")
    import pandas as pd

    p1, p2 = str(ORIGINAL / h1), str(ORIGINAL / h2)
    pairs = tmp_path / "pairs.txt"
    pairs.write_text(f"{p1},{p2}\n")
    out = subprocess.run([exe, "fourier", "--pairs", str(pairs), "-l", layout], capture_output=True, check=True)
    cmd = pd.read_csv(io.BytesIO(out.stdout), float_precision="round_trip", keep_default_na=False,
                      na_values=["nan"])
    py = vs.fourier(vs.read_record(p1), vs.read_record(p2)).to_frame(layout=layout)
    assert list(cmd.columns) == list(py.columns)
    for col in py.columns:
        if py[col].dtype.kind == "f":
            assert_bits_equal(cmd[col].to_numpy(np.float64), py[col].to_numpy(np.float64), col)
        else:
            assert cmd[col].astype(str).tolist() == py[col].astype(str).tolist(), col
