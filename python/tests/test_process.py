"""velaspectra.process: the processing steps against their definitions and
against scipy.signal, and the same numbers as the vela command."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import velaspectra as vs
from conftest import SERIES, assert_bits_equal, load_series

signal = pytest.importorskip("scipy.signal")

VELA = pathlib.Path(os.environ.get("VELA_COMMAND", "") or "/nonexistent/vela")
DT = 0.01


def noise_record(n=6000, seed=7):
    """A broadband record with an offset and a drift, as raw records have."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) * DT
    return rng.standard_normal(n) * 50.0 + 3.0 + 0.2 * t


def response(sos, f, dt):
    """|H| of the sections at frequency f (Hz), evaluated directly."""
    z = np.exp(-2j * np.pi * f * dt)
    h = 1.0
    for b0, b1, b2, a0, a1, a2 in sos:
        h *= (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)
    return abs(h)


def integrate(acc, dt):
    """Displacement from rest, the record linear between samples (as the
    engine's PGD integrates it)."""
    v = np.concatenate([[0.0], np.cumsum(dt * (acc[:-1] + acc[1:]) / 2.0)])
    dd = dt * v[:-1] + dt * dt * (2.0 * acc[:-1] + acc[1:]) / 6.0
    return np.concatenate([[0.0], np.cumsum(dd)])


# ---- the filter design ------------------------------------------------------

@pytest.mark.parametrize("kind", ["highpass", "lowpass"])
@pytest.mark.parametrize("order", [1, 2, 3, 4, 5, 8])
def test_gain_at_the_corner_is_one_over_root_two_per_pass(kind, order):
    fc = 0.2 if kind == "highpass" else 15.0
    sos = vs.butterworth(kind, order, fc, DT)
    assert sos.shape == ((order + 1) // 2, 6)
    assert response(sos, fc, DT) == pytest.approx(2.0 ** -0.5, rel=1e-11)


@pytest.mark.parametrize("order", [2, 4, 6])
def test_roll_off_is_the_butterworth_magnitude(order):
    # |H|^2 = 1 / (1 + (f' / fc')^(2n)) with the prewarped frequencies
    # tan(pi f dt): the bilinear transform's exact image of the prototype.
    fc = 5.0
    sos = vs.butterworth("lowpass", order, fc, DT)
    for f in [1.0, 5.0, 10.0, 20.0, 40.0]:
        ratio = np.tan(np.pi * f * DT) / np.tan(np.pi * fc * DT)
        assert response(sos, f, DT) ** 2 == pytest.approx(1.0 / (1.0 + ratio ** (2 * order)), rel=1e-10)
    # Far above the corner each doubling of the (prewarped) frequency
    # divides the magnitude by 2^n: 6n dB per octave.
    f1, f2 = 20.0, np.arctan(2.0 * np.tan(np.pi * 20.0 * DT)) / (np.pi * DT)
    slope = np.log2(response(sos, f1, DT) / response(sos, f2, DT))
    assert slope == pytest.approx(order, rel=2e-3)


@pytest.mark.parametrize("kind,fc", [("highpass", 0.1), ("highpass", 1.0), ("lowpass", 10.0), ("lowpass", 40.0)])
@pytest.mark.parametrize("order", [1, 2, 3, 4, 7])
def test_design_has_scipy_s_response(kind, fc, order):
    ours = vs.butterworth(kind, order, fc, DT)
    theirs = signal.butter(order, fc, btype=kind, fs=1.0 / DT, output="sos")
    _, h1 = signal.sosfreqz(ours, 2048, fs=1.0 / DT)
    _, h2 = signal.sosfreqz(theirs, 2048, fs=1.0 / DT)
    assert np.abs(h1 - h2).max() < 1e-10


# ---- the filters on records -------------------------------------------------

def scipy_steps(x, dt, *, detrend, taper, npad, hp, lp, order, passes):
    """The same steps written with numpy and scipy.signal."""
    n = x.size
    if detrend == "linear":
        t = np.arange(n) - (n - 1) / 2.0
        x = x - (x.mean() + (t @ x) / (t @ t) * t)
    m = int(np.floor(taper * n))
    if m:
        w = (1.0 - np.cos(np.pi * np.arange(m) / m)) / 2.0
        x = x.copy()
        x[:m] *= w
        x[n - m:] *= w[::-1]
    y = np.concatenate([np.zeros(npad), x, np.zeros(npad)])
    for kind, fc in (("highpass", hp), ("lowpass", lp)):
        sos = signal.butter(order, fc, btype=kind, fs=1.0 / dt, output="sos")
        y = passes(sos, y)
    return y


def forward_backward(sos, y):
    return signal.sosfilt(sos, signal.sosfilt(sos, y)[::-1])[::-1]


@pytest.mark.parametrize("order", [2, 4, 5])
def test_acausal_filter_is_scipy_s_forward_backward_on_the_padded_record(order):
    x = noise_record()
    p = vs.process(x, DT, detrend="linear", taper=0.05, highpass=0.1, lowpass=20.0, order=order, keep_pads=True)
    assert p.npass == 2 and p.hp_order == order and p.lp_order == order
    assert p.npad == int(np.ceil(0.75 * order / (0.1 * DT)))
    want = scipy_steps(x, DT, detrend="linear", taper=0.05, npad=p.npad, hp=0.1, lp=20.0, order=order,
                       passes=forward_backward)
    assert p.acc.size == want.size
    assert np.abs(p.acc - want).max() <= 1e-10 * np.abs(want).max()


def test_acausal_filter_is_scipy_s_sosfiltfilt():
    # sosfiltfilt starts each pass from the steady state of the first sample
    # it sees; with pads long enough that the filtered record has died out
    # at the end of the pad (200 s at 0.1 Hz), that state is zero too and
    # sosfiltfilt(padtype=None) runs exactly the filter vela_process runs.
    x = noise_record()
    p = vs.process(x, DT, highpass=0.1, lowpass=20.0, pad=200.0, keep_pads=True)
    want = scipy_steps(x, DT, detrend="none", taper=0.0, npad=p.npad, hp=0.1, lp=20.0, order=4,
                       passes=lambda sos, y: signal.sosfiltfilt(sos, y, padtype=None))
    assert np.abs(p.acc - want).max() <= 1e-10 * np.abs(want).max()


def test_causal_filter_is_scipy_s_sosfilt():
    x = noise_record()
    p = vs.process(x, DT, highpass=0.2, lowpass=10.0, order=3, causal=True, keep_pads=True)
    assert p.npass == 1
    want = scipy_steps(x, DT, detrend="none", taper=0.0, npad=p.npad, hp=0.2, lp=10.0, order=3,
                       passes=signal.sosfilt)
    assert np.abs(p.acc - want).max() <= 1e-10 * np.abs(want).max()


def test_zero_phase_keeps_a_symmetric_pulse_symmetric():
    n = 4001
    t = (np.arange(n) - (n - 1) / 2) * DT
    pulse = np.exp(-(t / 0.3) ** 2) * np.cos(2 * np.pi * 2.0 * t)
    p = vs.process(pulse, DT, highpass=0.5, lowpass=5.0, pad=0.0)
    # Zero phase up to the rounding of the passes and the edges' transients,
    # which have died out long before the ends.
    assert np.abs(p.acc - p.acc[::-1]).max() <= 1e-10 * np.abs(p.acc).max()
    # The causal filter delays and distorts it.
    c = vs.process(pulse, DT, highpass=0.5, lowpass=5.0, pad=0.0, causal=True)
    assert np.abs(c.acc - c.acc[::-1]).max() > 0.1 * np.abs(c.acc).max()


def test_pads_are_cut_off_unless_kept():
    x = noise_record()
    kept = vs.process(x, DT, highpass=0.1)
    cut = vs.process(x, DT, highpass=0.1, keep_pads=True)
    assert kept.acc.size == x.size and cut.acc.size == x.size + 2 * cut.npad
    assert_bits_equal(kept.acc, cut.acc[cut.npad:cut.npad + x.size], "pads cut off")


# ---- the baseline -------------------------------------------------------------

def test_baseline_restores_a_record_with_a_polynomial_drift():
    n = 5000
    t = np.arange(n) * DT
    rng = np.random.default_rng(3)
    # A record whose own displacement has no polynomial part to speak of,
    # plus the second derivative of a known drift c2 t^2 + ... + c6 t^6.
    clean = vs.process(rng.standard_normal(n) * 30.0, DT, highpass=0.3, lowpass=20.0, baseline=True).acc
    c = np.array([0.5, -0.04, 2e-3, -4e-5, 3e-7])
    k = np.arange(2, 7)
    drift = sum(c[j] * k[j] * (k[j] - 1) * t ** (k[j] - 2) for j in range(5))
    p = vs.process(clean + drift, DT, baseline=True)
    # The fit sees the drift through the linear-between-samples integration:
    # O(dt^2) of the drift's size.
    assert np.abs(p.acc - clean).max() <= 1e-4 * np.abs(drift).max()
    assert np.allclose(p.baseline_coefs, c, rtol=1e-3, atol=0)


def test_baseline_of_a_drift_alone_is_exact_to_rounding_for_a_parabola():
    # c2 t^2: its acceleration 2 c2 is constant, linear between samples, so
    # the integration is exact and the whole drift goes.
    n = 3000
    p = vs.process(np.full(n, 2.0 * 0.7), DT, baseline=True)
    assert np.abs(p.acc).max() <= 1e-9
    assert p.baseline_coefs[0] == pytest.approx(0.7, rel=1e-12)


def test_real_record_displacement_ends_near_zero():
    # The PEER record with the offset and drift an uncorrected record has
    # (0.3 cm/s^2 and 0.01 cm/s^3): its displacement runs away to metres.
    acc = load_series("rsn8883_anaheim_360_g.txt") * vs.G
    dt = 0.005
    t = np.arange(acc.size) * dt
    raw = acc + 0.3 + 0.01 * t
    assert abs(integrate(raw, dt)[-1]) > 100.0
    p = vs.process(raw, dt, detrend="linear", taper=0.05, highpass=0.1, lowpass=25.0, baseline=True)
    d = integrate(p.acc, dt)
    assert abs(d[-1]) <= 0.01 * np.abs(d).max()


# ---- usable periods, options, the Record API and the command -------------------

def test_lowest_usable_frequency():
    p = vs.process(noise_record(), DT, highpass=0.08)
    assert p.luf_factor == 1.25 and p.luf_hz == 1.25 * 0.08
    assert p.max_period == 1.0 / p.luf_hz
    assert list(p.usable([1.0, 9.9, 10.1])) == [True, True, False]
    q = vs.process(noise_record(), DT, highpass=0.08, luf_factor=2.0)
    assert q.luf_hz == 0.16
    assert vs.process(noise_record(), DT, lowpass=10.0).max_period == np.inf


@pytest.mark.parametrize("kwargs,message", [
    ({"highpass": 60.0}, "Nyquist"),
    ({"highpass": 5.0, "lowpass": 2.0}, "below the low-pass"),
    ({"taper": 0.6}, "taper"),
    ({"detrend": "cubic"}, "detrend"),
    ({"highpass": 1.0, "order": 0}, "order"),
    ({"highpass": -1.0}, "highpass"),
    ({"pad": "long"}, "pad"),
])
def test_bad_options_are_refused(kwargs, message):
    with pytest.raises(ValueError, match=message):
        vs.process(noise_record(), DT, **kwargs)


def test_nothing_asked_is_the_record_itself():
    x = noise_record()
    p = vs.process(x, DT)
    assert_bits_equal(p.acc, x, "no step")
    assert (p.npass, p.npad, p.hp_hz, p.luf_hz) == (0, 0, 0.0, 0.0)


def test_record_in_record_out(tmp_path):
    path = SERIES.parent / "original" / "RSN8883_14383980_13849360.AT2"
    if not path.exists():
        pytest.skip(f"shared records absent ({path})")
    rec = vs.read_record(str(path))
    p = vs.process(rec, highpass=0.1, lowpass=25.0)
    assert p.record is not None and p.record.dt == rec.dt and p.record.acc is p.acc
    assert p.record.units == "cm/s^2" and p.record.scale_to_cm_s2 == 1.0
    # The same bits as the array in cm/s^2, and as vela process on the file.
    q = vs.process(rec.acc_cm_s2(), rec.dt, highpass=0.1, lowpass=25.0)
    assert_bits_equal(p.acc, q.acc, "Record and array")
    s = vs.spectrum(p.record, periods=[1.0, 2.0])
    assert np.all(np.isfinite(s.psa))
    with pytest.raises(ValueError, match="cm/s"):
        vs.process(rec, highpass=0.1, scale=2.0)
    if VELA.exists():
        out = subprocess.run([str(VELA), "process", "--highpass", "0.1", "--lowpass", "25", str(path)],
                             capture_output=True, text=True, check=True)
        _, got = read_vela_record(out.stdout)
        assert_bits_equal(got, p.acc, "vela process on the file")


def read_vela_record(text):
    header = {}
    values = []
    for line in text.splitlines():
        if line.startswith("#"):
            if ":" in line:
                k, v = line[1:].split(":", 1)
                header[k.strip()] = v.strip()
        else:
            values.append(float(line))
    return header, np.array(values)


def test_the_command_writes_what_process_computes(tmp_path):
    if not VELA.exists():
        pytest.skip("the vela command is not built")
    x = noise_record(3000)
    src = tmp_path / "x.txt"
    src.write_text("".join(f"{v!r}\n" for v in x))
    out = subprocess.run([str(VELA), "process", "--dt", "0.01", "--input-units", "cm/s2", "--detrend", "linear",
                          "--taper", "0.05", "--highpass", "0.2", "--lowpass", "20", "--order", "3", "--baseline",
                          str(src)], capture_output=True, text=True, check=True)
    header, got = read_vela_record(out.stdout)
    p = vs.process(x, DT, detrend="linear", taper=0.05, highpass=0.2, lowpass=20.0, order=3, baseline=True)
    assert_bits_equal(got, p.acc, "vela process against velaspectra.process")
    assert header["hp_hz"] == "0.2" and header["npass"] == "2" and float(header["luf_hz"]) == p.luf_hz
    assert int(header["npad"]) == p.npad and int(header["samples"]) == p.acc.size


def test_flatfile_processes_as_the_command_does(tmp_path):
    pd = pytest.importorskip("pandas")
    if not VELA.exists():
        pytest.skip("the vela command is not built")
    srcs = []
    for k in range(2):
        src = tmp_path / f"h{k + 1}.txt"
        src.write_text("".join(f"{v!r}\n" for v in noise_record(3000, seed=20 + k)))
        srcs.append(str(src))
    steps = {"detrend": "linear", "taper": 0.05, "highpass": 0.25, "lowpass": 20.0, "order": 3, "baseline": True}
    args = ["--detrend", "linear", "--taper", "0.05", "--highpass", "0.25", "--lowpass", "20", "--order", "3",
            "--baseline", "--mask-unusable"]
    pairs = tmp_path / "pairs.txt"
    pairs.write_text(f"{srcs[0]} {srcs[1]}\n")
    for items, extra in (([srcs[0]], [srcs[0]]), ([tuple(srcs)], ["--pairs", str(pairs)])):
        df = vs.flatfile(items, periods=[0.5, 2.0, 4.0], dt=DT, input_units="cm/s2", process=steps,
                         mask_unusable=True)
        out = subprocess.run([str(VELA), "flatfile", "-p", "0.5,2,4", "--dt", "0.01", "--input-units", "cm/s2",
                              *args, *extra], capture_output=True, text=True, check=True)
        import io
        want = pd.read_csv(io.StringIO(out.stdout), keep_default_na=False, dtype=str)
        assert list(df.columns) == list(want.columns)
        for c in df.columns:
            if c.startswith(("record", "component")):
                continue
            if c == "masked":
                assert list(df[c]) == list(want[c])
                continue
            got = df[c].to_numpy(dtype=np.float64)
            exp = np.array([np.nan if v == "" else float(v) for v in want[c]])
            assert_bits_equal(np.nan_to_num(got, nan=-1.0), np.nan_to_num(exp, nan=-1.0), c)
        assert np.isnan(df.filter(like="T4.000").to_numpy()).all()
        p = vs.process(noise_record(3000, seed=20), DT, **steps)
        assert df.filter(like="luf_hz").to_numpy()[0, 0] == p.luf_hz
    # The Dask flatfile (threads in this process): the same frame.
    pytest.importorskip("dask")
    from velaspectra import dask as vdask
    kw = dict(periods=[0.5, 2.0, 4.0], dt=DT, input_units="cm/s2", process=steps, mask_unusable=True)
    one = vs.flatfile([srcs[0]], **kw)
    dd = vdask.flatfile([srcs[0]], **kw)
    assert list(dd.columns) == list(one.columns)
    for c in one.columns[3:]:
        if c == "masked":
            assert list(dd[c]) == list(one[c])
        else:
            assert_bits_equal(np.nan_to_num(dd[c].to_numpy(dtype=np.float64), nan=-1.0),
                              np.nan_to_num(one[c].to_numpy(dtype=np.float64), nan=-1.0), c)
