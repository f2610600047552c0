"""Every number velaspectra returns is the C library's double, to the bit.

References: vela() of libvela.so called through ctypes for each point (no
binding in between), vela_spectrum of libvela.so through ctypes, and the
numpy recursion of oracle.py (an independent implementation)."""

import ctypes

import numpy as np
import pytest

import oracle
import velaspectra as vs
from conftest import assert_bits_equal, load_series, series_dt

FIELDS = ("sd", "sv", "sa", "psv", "psa", "t_sd", "t_sv", "t_sa", "i_sd", "i_sv", "i_sa")


def reference_points(lib, acc, dt, periods, dampings_pct):
    """The spectrum from one vela() call per point, laid out as Spectrum."""
    a = np.ascontiguousarray(acc, dtype=np.float64)
    ptr = a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
    shape = (len(dampings_pct), len(periods))
    out = {f: np.zeros(shape, dtype=np.int32 if f.startswith("i_") else np.float64) for f in FIELDS}
    for j, pct in enumerate(dampings_pct):
        hh = pct / 100.0
        for i, per in enumerate(periods):
            ww = vs._core.TWO_PI / per
            r = lib.vela(hh, ww, dt, ptr, a.size)
            for f, val in (("sd", r.dd), ("sv", r.vv), ("sa", r.zz), ("psv", r.pv),
                           ("psa", r.pv * ww), ("i_sd", r.di), ("i_sv", r.vi), ("i_sa", r.zi)):
                out[f][j, i] = val
            for f, idx in (("t_sd", r.di), ("t_sv", r.vi), ("t_sa", r.zi)):
                out[f][j, i] = idx * dt if idx >= 0 else -1.0
    return out


def assert_spectrum_equal(got, want, what):
    for f in FIELDS:
        assert_bits_equal(getattr(got, f) if hasattr(got, f) else got[f],
                          getattr(want, f) if hasattr(want, f) else want[f], f"{what} {f}")


# Periods: the named sets (repeats included), the extremes of the method,
# and a tie-prone list out of order.
PERIOD_CASES = [
    ("nga-west2", [0.0, 5.0, 20.0]),
    ("long", [5.0]),
    ("short", [2.0, 10.0, 99.5]),
    ([1e-3, 0.0125, 3.0, 3.0, 1e4, 0.5], [5.0, 0.0]),
]


@pytest.mark.parametrize("periods,damping", PERIOD_CASES, ids=lambda c: str(c)[:20])
def test_every_record_matches_vela(libvela, series_files, periods, damping):
    for name in series_files:
        acc = load_series(name)
        dt = series_dt(name)
        got = vs.spectrum(acc, dt, periods, damping, scale=vs.G, substeps="off")
        per = vs.period_set(periods) if isinstance(periods, str) else np.asarray(periods)
        want = reference_points(libvela, acc * vs.G, dt, per, damping)
        assert_spectrum_equal(got, want, name)
        assert_bits_equal(got.periods, per, f"{name} periods")
        assert_bits_equal(got.damping, np.asarray(damping, dtype=float), f"{name} damping")


class VelaPoint(ctypes.Structure):
    _fields_ = [(f, ctypes.c_double) for f in ("sd", "sv", "sa", "psv", "psa", "t_sd", "t_sv", "t_sa")] + \
               [(f, ctypes.c_int32) for f in ("i_sd", "i_sv", "i_sa", "k")]


class VelaRequest(ctypes.Structure):
    _fields_ = [("aa", ctypes.POINTER(ctypes.c_double)), ("nn", ctypes.c_int32), ("dt", ctypes.c_double),
                ("periods", ctypes.POINTER(ctypes.c_double)), ("nper", ctypes.c_int32),
                ("dampings", ctypes.POINTER(ctypes.c_double)), ("ndamp", ctypes.c_int32),
                ("threads", ctypes.c_int32), ("substeps", ctypes.c_int32), ("interp", ctypes.c_int32)]


def test_same_bytes_as_vela_spectrum(libvela):
    if not hasattr(libvela, "vela_spectrum"):
        pytest.skip("libvela.so does not export vela_spectrum")
    assert ctypes.sizeof(VelaPoint) == vs._core.point_dtype.itemsize
    acc = load_series("rsn8884_brea_090_g.txt") * vs.G
    per = vs.period_set("nga-west2")
    pct = np.array([1.0, 5.0, 30.0])
    frac = pct / 100.0
    pts = (VelaPoint * (len(pct) * per.size))()
    dbl = ctypes.POINTER(ctypes.c_double)
    req = VelaRequest(acc.ctypes.data_as(dbl), acc.size, 0.005, per.ctypes.data_as(dbl), per.size,
                      frac.ctypes.data_as(dbl), frac.size, 1)
    msg = ctypes.create_string_buffer(256)
    assert libvela.vela_spectrum(ctypes.byref(req), pts, msg, 256) == 0, msg.value
    want = np.frombuffer(pts, dtype=vs._core.point_dtype).reshape(len(pct), per.size)
    # The request leaves substeps 0: off, the one-period bits.
    got = vs.spectrum(acc, 0.005, per, pct, substeps="off")
    assert_spectrum_equal(got, {f: want[f] for f in FIELDS}, "vela_spectrum")


def test_threads_and_batches_change_nothing(series_files):
    accs = [load_series(n) for n in series_files]
    dts = [series_dt(n) for n in series_files]
    one = [vs.spectrum(a, d, damping=[2.0, 5.0], scale=vs.G) for a, d in zip(accs, dts)]
    for a, d, s in zip(accs, dts, one):
        assert_spectrum_equal(vs.spectrum(a, d, damping=[2.0, 5.0], scale=vs.G, threads=7), s, "threads=7")
    # Records several times over, on 1 and on many threads, given as
    # (array, dt) pairs and as arrays sharing one dt.
    pairs = list(zip(accs, dts)) * 3
    for jobs in (1, 2, 16):
        many = vs.spectra(pairs, damping=[2.0, 5.0], scale=vs.G, jobs=jobs)
        assert len(many) == len(pairs)
        for k, s in enumerate(many):
            assert_spectrum_equal(s, one[k % len(one)], f"spectra jobs={jobs} record {k}")
    same_dt = [a for a, d in zip(accs, dts) if d == 0.005]
    for s, a in zip(vs.spectra(same_dt, 0.005, jobs=3), same_dt):
        assert_spectrum_equal(s, vs.spectrum(a, 0.005), "spectra shared dt")


def test_progress_reports_reach_the_total():
    acc = np.sin(np.arange(2000) * 0.05)
    seen = []
    vs.spectra([acc] * 50, 0.01, "short", jobs=4, progress=lambda d, t: seen.append((d, t)))
    assert seen and seen[-1] == (50, 50)
    assert all(t == 50 for _, t in seen) and [d for d, _ in seen] == sorted(d for d, _ in seen)


def test_progress_line_on_stderr(capsys):
    acc = np.sin(np.arange(500) * 0.05)
    vs.spectra([acc] * 5, 0.01, "short", jobs=2, progress=True)
    err = capsys.readouterr().err
    assert err.endswith("\rvelaspectra: 5/5 records\n") and capsys.readouterr().out == ""


def test_a_failing_progress_callback_raises_and_stops():
    acc = np.sin(np.arange(2000) * 0.05)

    def boom(done, total):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        vs.spectra([acc] * 20, 0.01, "short", jobs=2, progress=boom)


# Arrays that convert to float64 exactly give the spectrum of the converted
# array: other dtypes, byte orders, strides, lists.
def _conversions(a16):
    return [
        ("float32", a16.astype(np.float32)),
        ("float16", a16.astype(np.float16)),
        ("int16", a16),
        ("int32", a16.astype(np.int32)),
        ("uint16", (a16.astype(np.int32) + 40000).astype(np.uint16)),
        ("int64", a16.astype(np.int64) * (2**37)),
        ("big-endian", a16.astype(">f8")),
        ("strided", np.repeat(a16.astype(np.float64), 3)[::3]),
        ("reversed", a16.astype(np.float64)[::-1]),
        ("list", a16.tolist()),
        ("unaligned", np.frombuffer(b"\0" + a16.astype(np.float64).tobytes(), dtype=np.float64, offset=1)),
    ]


@pytest.mark.parametrize("case", range(11))
def test_exact_conversions(case):
    a16 = (np.round(4000 * np.sin(np.arange(3000) * 0.031) * np.exp(-np.arange(3000) / 900.0))).astype(np.int16)
    name, arr = _conversions(a16)[case]
    exact = np.array(arr, dtype=np.float64)  # the values as float64, contiguous
    got = vs.spectrum(arr, 0.01, "short", [5.0, 10.0])
    assert_spectrum_equal(got, vs.spectrum(exact, 0.01, "short", [5.0, 10.0]), name)
    gm = vs.ground_motion(arr, 0.01)
    assert gm == vs.ground_motion(exact, 0.01), name


def test_record_objects_carry_their_dt_and_units():
    """A Record is used in cm/s^2 by its units (a g record gives Sd in cm,
    not in g s^2), with its dt; scale= and units= are for arrays only."""
    from conftest import ORIGINAL

    path = ORIGINAL / "RSN6_IMPVALL.I_I-ELC180-hor1.AT2"
    if not path.exists():
        pytest.skip(f"shared records absent ({path})")
    rec = vs.read_record(path)
    assert rec.units == "g"
    cm = vs.spectrum(rec.acc_cm_s2(), rec.dt)
    assert_spectrum_equal(vs.spectrum(rec), cm, "Record")
    assert_spectrum_equal(vs.spectrum(rec.acc, rec.dt, units="g"), cm, "units='g'")
    assert_spectrum_equal(vs.spectrum(rec.acc, rec.dt, scale=vs.G), cm, "scale=G")
    assert_spectrum_equal(vs.spectrum(vs.from_g(rec.acc), rec.dt), cm, "from_g")
    assert vs.spectrum(rec).units == "cm/s^2" and vs.spectrum(rec).record == str(path)
    for bad in ({"scale": vs.G}, {"units": "g"}):
        with pytest.raises(ValueError, match="carries its units"):
            vs.spectrum(rec, **bad)
    with pytest.raises(ValueError, match="units= or scale=, not both"):
        vs.spectrum(rec.acc, rec.dt, units="g", scale=2.0)
    assert vs.ground_motion(rec) == vs.ground_motion(rec.acc_cm_s2(), rec.dt)
    many = vs.spectra([rec, (rec.acc_cm_s2(), rec.dt)], jobs=2)
    for s in many:
        assert_spectrum_equal(s, cm, "spectra of a Record")
    # A g record and a cm/s^2 record side by side are both in cm/s^2.
    smc = ORIGINAL / "A-CAT090.AT2.smc"
    if smc.exists():
        other = vs.read_record(smc)
        both = vs.spectra([rec, other], periods=[1.0])
        assert_bits_equal(both[1].psa, vs.spectrum(other.acc, other.dt, [1.0]).psa, "cm/s^2 record")
        assert_bits_equal(both[0].psa, cm.psa[:, [list(cm.periods).index(1.0)]], "g record in cm/s^2")


def test_substeps_default_to_auto_as_in_the_command():
    acc = np.sin(np.arange(2000) * 0.05) * np.exp(-np.arange(2000) / 700.0)
    dt, per = 0.02, [0.02, 0.05, 0.5]
    assert vs.DEFAULT_SUBSTEPS == "auto"
    default = vs.spectrum(acc, dt, per)
    assert_spectrum_equal(default, vs.spectrum(acc, dt, per, substeps="auto"), "default")
    assert default.k.ravel().tolist() == [10, 4, 1]
    assert vs.spectrum(acc, dt, per, substeps="off").k.ravel().tolist() == [1, 1, 1]
    assert_spectrum_equal(vs.spectra([acc], dt, per)[0], default, "spectra default")
    r = vs.rotd(acc, acc[::-1].copy(), dt, per)
    assert r.k.ravel().tolist() == [10, 4, 1]


# The oracle: the recursion written again in numpy.  With libm's
# coefficients (Python's math module) and with the library's own, it must
# give the engine's bits; numpy's own sin/cos/exp may differ by an ulp,
# which moves a coefficient and so the peaks in their last bits.
@pytest.mark.parametrize("name,ndecim", [("elc1940_ns_chopra_g.txt", 1), ("whittier_acat180_cms2.txt", 1),
                                          ("rsn8883_anaheim_360_g.txt", 4)])
def test_numpy_recursion_gives_the_same_bits(name, ndecim):
    acc = load_series(name)[::ndecim].copy()
    dt = series_dt(name) * ndecim
    per = vs.period_set("nga-west2")
    pct = np.array([0.0, 5.0, 50.0])
    got = vs.spectrum(acc, dt, per, pct, substeps="off")
    hh, ww = oracle.lanes(per, pct / 100.0)
    sources = ["libm", "c"]
    # numpy's vectorised sin/cos/exp: the same bits wherever they give
    # libm's coefficients (on some CPUs numpy uses its own SIMD code).
    if np.array_equal(oracle.lane_coefs(hh, ww, dt, "numpy").view(np.uint64),
                      oracle.lane_coefs(hh, ww, dt, "c").view(np.uint64)):
        sources.append("numpy")
    for source in sources:
        want = oracle.response(acc, dt, per, pct / 100.0, source)
        assert_spectrum_equal(got, want, f"{name} oracle ({source} coefficients)")


def test_coefficients_from_libm_are_the_library_s():
    per = np.concatenate([vs.period_set("nga-west2"), vs.period_set("long"), [1e-3, 1e3]])
    hh, ww = oracle.lanes(per, [0.0, 0.02, 0.05, 0.2, 0.7, 0.999])
    for dt in (0.005, 0.01, 0.02):
        assert_bits_equal(oracle.lane_coefs(hh, ww, dt, "libm"), oracle.lane_coefs(hh, ww, dt, "c"),
                          f"coefficients dt={dt}")
        # numpy's SIMD transcendentals: equal or within a few ulps.
        np_c = oracle.lane_coefs(hh, ww, dt, "numpy")
        lib_c = oracle.lane_coefs(hh, ww, dt, "c")
        assert np.allclose(np_c, lib_c, rtol=1e-12, atol=0.0)


def test_ground_motion_matches_the_integration_rule(series_files):
    for name in series_files:
        acc = load_series(name)
        dt = series_dt(name)
        got = vs.ground_motion(acc, dt, scale=vs.G)
        want = oracle.ground_motion(acc * vs.G, dt)
        assert_bits_equal(np.array(got.__dict__ and [got.pga, got.pgv, got.pgd, got.t_pga, got.t_pgv, got.t_pgd]),
                          np.array(want), name)


def test_substeps_follow_the_engine(libvela):
    """auto on a 200-sps record: periods below 10 dt run on k sub-steps and
    equal vela() on the record made linear on dt / k, as engine.h defines
    it; k = 1 periods keep the at-sample bits."""
    acc = load_series("rsn8884_brea_090_g.txt") * vs.G
    dt = series_dt("rsn8884_brea_090_g.txt")
    per = np.array([0.01, 0.02, 0.049, 0.05, 1.0])
    auto = vs.spectrum(acc, dt, per, [5.0], substeps="auto")
    off = vs.spectrum(acc, dt, per, [5.0], substeps="off")
    assert off.k.ravel().tolist() == [1] * per.size
    for i, t in enumerate(per):
        k = max(1, int(np.floor(10 * dt / t - 0.01)) + 1)
        assert auto.k[0, i] == k, t
        if k == 1:
            assert_bits_equal(auto.sd[:, i], off.sd[:, i], f"T={t} k=1")
            continue
        fine = np.empty((acc.size - 1) * k + 1)
        for j in range(k):
            fine[j:-1:k] = acc[:-1] + (acc[1:] - acc[:-1]) * (j / k)
        fine[-1] = acc[-1]
        want = reference_points(libvela, fine, dt / k, [t], [5.0])
        for f in ("sd", "sv", "sa", "psv", "psa", "i_sd", "t_sd"):
            assert_bits_equal(getattr(auto, f)[:, i], want[f][:, 0], f"T={t} k={k} {f}")
