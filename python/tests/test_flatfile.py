"""One flatfile, three ways: ``vela flatfile``, velaspectra.flatfile and the
Dask flatfile give the same table (columns, rows, doubles to the bit) for
the same files; every result's to_frame() has the command's columns and
values."""

import csv
import io
import os
import pathlib
import subprocess
import warnings

import numpy as np
import pytest

import velaspectra as vs
from conftest import ORIGINAL

pd = pytest.importorskip("pandas", reason="python3-pandas is not installed")

VELA = pathlib.Path(os.environ.get("VELA_COMMAND", "") or "/nonexistent/vela")

PAIRS = [("RSN8883_14383980_13849090.AT2", "RSN8883_14383980_13849360.AT2"),
         ("RSN8884_14383980_13873090.AT2", "RSN8884_14383980_13873360.AT2"),
         ("A-CAT090.AT2.smc", "A-CAT180.AT2.smc")]
SINGLES = ["RSN6_IMPVALL.I_I-ELC180-hor1.AT2", "RSN1044_DirRot2.AT2", "A-CAT090.AT2.smc"]


def need_vela():
    if not VELA.exists():
        pytest.skip(f"the vela command is not built in this tree ({VELA})")


def shared(*names):
    paths = [str(ORIGINAL / n) for n in names]
    if not all(pathlib.Path(p).exists() for p in paths):
        pytest.skip(f"shared records absent ({ORIGINAL})")
    return paths


def vela(*args, status=0):
    r = subprocess.run([str(VELA), *args], capture_output=True, text=True)
    assert r.returncode == status, r.stderr
    return r


def read_csv(text):
    """The command's CSV as header and rows of strings (numbers are read
    back exactly by float(): the command prints shortest round-trip)."""
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], rows[1:]


def same_bits(a, b):
    return np.float64(a).view(np.uint64) == np.float64(b).view(np.uint64)


def assert_same_table(frame, text, what):
    """A DataFrame against the command's CSV: the columns in order, each
    text cell equal, each number the same double (an empty cell: NaN)."""
    head, rows = read_csv(text)
    assert list(frame.columns) == head, what
    assert len(frame) == len(rows), what
    for i, row in enumerate(rows):
        for c, cell in zip(head, row):
            got = frame[c].iloc[i]
            if isinstance(got, str):
                assert got == cell, f"{what} row {i} {c}"
            elif cell == "":
                assert np.isnan(got), f"{what} row {i} {c}"
            else:
                assert same_bits(got, float(cell)), f"{what} row {i} {c}: {got!r} != {cell}"


ARGS = [
    ({}, []),
    ({"periods": [0.01, 0.1, 1.0, 10.0], "damping": [2.0, 5.0], "units": "cm/s2"},
     ["-p", "0.01,0.1,1,10", "-d", "2,5", "-u", "cm/s2"]),
    ({"periods": "short", "layout": "long", "substeps": "off"}, ["-p", "short", "-l", "long", "--substeps", "off"]),
    ({"periods": [0.1, 1.0], "measures": "all", "rule": "linear", "sample_rule": "nearest",
      "bracket_rule": "samples", "bracket_threshold": 0.02},
     ["-p", "0.1,1", "-m", "all", "--rule", "linear", "--sample-rule", "nearest", "--bracket-rule", "samples",
      "--bracket-threshold", "0.02"]),
    ({"periods": [1.0], "measures": ["cav5", "db", "d20_80"], "sample_rule": "inside", "layout": "long"},
     ["-p", "1", "-m", "cav5,db,d20_80", "--sample-rule", "inside", "-l", "long"]),
    ({"periods": [0.2, 1.0], "fourier": "nga-west2-eas"}, ["-p", "0.2,1", "--fourier", "nga-west2-eas"]),
    ({"periods": [1.0], "measures": ["pga"], "fourier": [0.05, 0.5, 5.0, 30.0], "layout": "long", "units": "cm/s2"},
     ["-p", "1", "-m", "pga", "--fourier", "0.05,0.5,5,30", "-l", "long", "-u", "cm/s2"]),
]
IDS = ["defaults", "lists", "long-off", "all-measures-peer-rules", "chosen-measures", "fourier", "fourier-long"]


@pytest.mark.parametrize("kwargs,argv", ARGS, ids=IDS)
def test_records_command_python_and_dask_agree_to_the_bit(kwargs, argv):
    need_vela()
    paths = shared(*SINGLES)
    out = vela("flatfile", *argv, *paths).stdout
    py = vs.flatfile(paths, **kwargs)
    assert_same_table(py, out, "velaspectra.flatfile")
    dask = pytest.importorskip("velaspectra.dask", reason="python3-dask is not installed")
    assert_same_table(dask.flatfile(paths, batch_size=1, **kwargs), out, "velaspectra.dask.flatfile")


@pytest.mark.parametrize("kwargs,argv", ARGS, ids=IDS)
def test_pairs_command_python_and_dask_agree_to_the_bit(tmp_path, kwargs, argv):
    need_vela()
    pairs = [tuple(shared(a, b)) for a, b in PAIRS]
    listing = tmp_path / "pairs.txt"
    listing.write_text("".join(f"{a},{b}\n" for a, b in pairs))
    out = vela("flatfile", *argv, "--pairs", str(listing)).stdout
    assert_same_table(vs.flatfile(pairs, **kwargs), out, "velaspectra.flatfile pairs")
    dask = pytest.importorskip("velaspectra.dask", reason="python3-dask is not installed")
    assert_same_table(dask.flatfile(pairs, batch_size=2, **kwargs), out, "velaspectra.dask.flatfile pairs")


def test_progress_reaches_the_total():
    paths = shared(*SINGLES)
    seen = []
    vs.flatfile(paths, periods=[1.0], jobs=2, progress=lambda d, t: seen.append((d, t)))
    assert seen == [(1, 3), (2, 3), (3, 3)]
    with pytest.raises(TypeError, match="progress must be"):
        vs.flatfile(paths, progress="yes")


def test_the_pair_row_is_the_library_s_rotd_and_ground_motion():
    h1, h2 = shared(*PAIRS[0])
    row = vs.flatfile([(h1, h2)], periods=[0.2, 1.0]).iloc[0]
    r1, r2 = vs.read_record(h1), vs.read_record(h2)
    r = vs.rotd(r1, r2, periods=[0.2, 1.0], percentiles=[50])
    assert same_bits(row["rotd50_psa_g_T0.200"], r.psa[0, 0, 0] / vs.G)
    assert same_bits(row["rotd50_pgv_cm_s"], r.pgv[0])
    g1, g2 = vs.ground_motion(r1), vs.ground_motion(r2)
    assert same_bits(row["h1_pga_g"], g1.pga / vs.G) and same_bits(row["h2_pgd_cm"], g2.pgd)
    assert same_bits(row["gm_pga_g"], np.sqrt(g1.pga * g2.pga) / vs.G)


def test_spectrum_to_frame_is_vela_spectrum(tmp_path):
    need_vela()
    (path,) = shared(SINGLES[0])
    s = vs.spectrum(vs.read_record(path), periods=[0.05, 0.2, 1.0, 1.0], damping=[2.0, 5.0])
    out = vela("spectrum", "-p", "0.05,0.2,1,1", "-d", "2,5", path).stdout
    assert_same_table(s.to_frame(), out, "Spectrum.to_frame long")
    out = vela("spectrum", "-p", "0.05,0.2,1,1", "-d", "2,5", "-l", "wide", "-q", "sd", "-u", "m/s2", path).stdout
    assert_same_table(s.to_frame(units="m/s2", layout="wide", quantity="sd"), out, "Spectrum.to_frame wide")


def test_rotd_to_frame_is_vela_rotd():
    need_vela()
    h1, h2 = shared(*PAIRS[2])
    r = vs.rotd(vs.read_record(h1), vs.read_record(h2), periods=[0.1, 1.0], damping=[5.0],
                percentiles=[50, 100], gmrot=True)
    out = vela("rotd", "-p", "0.1,1", "--gmrot", "-g", h1, h2).stdout
    assert_same_table(r.to_frame(ground_motion=True), out, "RotD.to_frame long")
    out = vela("rotd", "-p", "0.1,1", "--gmrot", "-l", "wide", h1, h2).stdout
    assert_same_table(r.to_frame(layout="wide"), out, "RotD.to_frame wide")


def test_other_results_have_frames_and_datasets():
    acc = np.sin(np.arange(500) * 0.07) * 50.0
    gm = vs.ground_motion(acc, 0.01)
    assert list(gm.to_frame().columns) == ["pga_g", "pgv_cm_s", "pgd_cm", "t_pga_s", "t_pgv_s", "t_pgd_s"]
    assert same_bits(gm.to_frame(units="cm/s2")["pga_cm_s2"][0], gm.pga)
    fixed = vs.spectrum_fixed(acc, 0.01, [0.5, 1.0], gal2int_scale=10.0)
    assert list(fixed.to_frame().columns)[:4] == ["damping_pct", "period_s", "sd_cm", "psv_cm_s"]
    pytest.importorskip("xarray", reason="python3-xarray is not installed")
    s = vs.spectrum(acc, 0.01, [0.5, 1.0], [2.0, 5.0])
    ds = s.to_xarray()
    assert ds["psa"].dims == ("damping", "period") and ds["psa"].attrs["units"] == "cm/s^2"
    assert ds["sd"].attrs["units"] == "cm"
    assert np.array_equal(ds["psa"].values, s.psa)
    r = vs.rotd(acc, acc[::-1].copy(), 0.01, [0.5, 1.0])
    assert (r.units, r.unit_of("sd"), r.unit_of("psa_max"), r.unit_of("pgv"), r.unit_of("angle_min")) == (
        "cm/s^2", "cm", "cm/s^2", "cm/s", "degree")
    assert (s.units, s.unit_of("sd"), s.unit_of("psv"), s.unit_of("psa"), s.unit_of("t_sa"), s.unit_of("k")) == (
        "cm/s^2", "cm", "cm/s", "cm/s^2", "s", "")
    assert r.to_xarray()["psa"].dims == ("percentile", "damping", "period")
    assert gm.to_xarray()["pgv"].attrs["units"] == "cm/s"
    assert fixed.to_xarray()["sd"].dims == ("damping", "period")


def test_bad_records_are_kept_out_as_the_command_does(tmp_path):
    need_vela()
    (good,) = shared(SINGLES[2])
    bad = tmp_path / "bad.at2"
    bad.write_text("PEER\nX\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    3, DT=   .0100 SEC\n .1 x .3\n")
    r = vela("flatfile", "-p", "0.1,1", str(bad), good, status=1)
    kept = vs.flatfile([str(bad), good], periods=[0.1, 1.0], errors="keep")
    assert_same_table(kept, r.stdout, "errors='keep'")
    assert kept.attrs["errors"] == [line.removeprefix("vela: ") for line in r.stderr.splitlines()]
    missing, folder = str(tmp_path / "missing.at2"), str(tmp_path)
    r = vela("flatfile", "-p", "1", missing, folder, good, status=1)
    kept = vs.flatfile([missing, folder, good], periods=[1.0], errors="keep")
    assert_same_table(kept, r.stdout, "unreadable files kept out")
    assert kept.attrs["errors"] == [line.removeprefix("vela: ") for line in r.stderr.splitlines()]
    with pytest.raises(vs.RecordError, match="bad.at2:5:") as info:
        vs.flatfile([good, str(bad)], periods=[0.1])
    assert info.value.problem == "bad_value" and info.value.line == 5


def test_unequal_pairs_are_cut_and_said(tmp_path):
    need_vela()
    head = "PEER\nX\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    {n}, DT=   .0100 SEC\n{v}\n"
    a, b = tmp_path / "a.at2", tmp_path / "b.at2"
    a.write_text(head.format(n=6, v=" .1 .2 -.3 .1 0 .05"))
    b.write_text(head.format(n=5, v=" .2 -.1 .1 .3 -.2"))
    listing = tmp_path / "p.txt"
    listing.write_text(f"{a} {b}\n")
    r = vela("flatfile", "-p", "0.1,1", "--pairs", str(listing))
    assert "the components differ in length (6 and 5 samples): the first 5 of each were used" in r.stderr
    with pytest.warns(vs.PairWarning, match="the first 5 of each"):
        py = vs.flatfile([(str(a), str(b))], periods=[0.1, 1.0])
    assert_same_table(py, r.stdout, "cut pair")


@pytest.mark.parametrize("kwargs,exc,pattern", [
    ({"periods": [0.1, 0.1]}, ValueError, "given twice"),
    ({"periods": "long"}, ValueError, "given twice"),
    ({"layout": "tall"}, ValueError, "layout must be 'wide' or 'long'"),
    ({"units": "furlongs"}, ValueError, "units must be 'g'"),
    ({"errors": "ignore"}, ValueError, "errors must be"),
    ({"damping": 100.0}, ValueError, "below 100 percent"),
    ({"jobs": 0}, ValueError, "jobs must be at least 1"),
    ({"substeps": 0}, ValueError, "substeps"),
    ({"measures": ["pga", "sa"]}, ValueError, "'sa' is not a measure"),
    ({"rule": "simpson"}, ValueError, "rule must be one of 'trapezoid', 'linear'"),
    ({"sample_rule": "first"}, ValueError, "sample_rule must be one of"),
    ({"bracket_threshold": 0.0}, ValueError, "bracket_threshold"),
    ({"fourier": [1.0, 1.0]}, ValueError, "fourier: frequency 1 Hz is given twice"),
    ({"fourier": [1.0, 0.0]}, ValueError, "is not above 0 Hz"),
    ({"fourier": "nga-west3"}, ValueError, "nga-west3"),
])
def test_bad_arguments_are_named(kwargs, exc, pattern):
    with pytest.raises(exc, match=pattern):
        vs.flatfile(["/nonexistent.at2"], **kwargs)
    with pytest.raises(ValueError, match="all single files or all"):
        vs.flatfile([("a", "b"), "c"])


# ---------------------------------------------------------------------------
# Fourier columns: vela fourier's names and bits, in the row.


@pytest.mark.parametrize("fourier", ["nga-west2-eas", [0.1, 1.0, 10.0]])
def test_fourier_columns_are_velaspectra_fourier(fourier):
    recs = shared(*SINGLES)
    pairs = [tuple(shared(a, b)) for a, b in PAIRS]
    freqs = {} if isinstance(fourier, str) else {"frequencies": fourier}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        one = vs.flatfile(recs, periods=[1.0], fourier=fourier)
        two = vs.flatfile(pairs, periods=[1.0], fourier=fourier)
    for frame, items, stem in ((one, [(r,) for r in recs], "fas_"), (two, pairs, "eas_")):
        for i, item in enumerate(items):
            wide = vs.fourier(*[vs.read_record(p) for p in item], **freqs).to_frame(layout="wide")
            cols = [c for c in wide.columns if c.startswith(stem)]
            assert [c for c in frame.columns if c.startswith(("fas", "eas"))] == cols
            for c in cols:
                got, want = frame[c].iloc[i], wide[c].iloc[0]
                assert (np.isnan(got) and np.isnan(want)) or same_bits(got, want), f"{item} {c}"


def test_no_fourier_columns_unless_asked():
    recs = shared(SINGLES[0])
    assert not any(c.startswith(("fas_", "eas_")) for c in vs.flatfile(recs, periods=[1.0]).columns)
    assert "frequency_hz" not in vs.flatfile(recs, periods=[1.0], layout="long").columns


# Processing leaves cells empty (a step not run, a masked period): the
# frame's columns are then numbers with NaN, or text where any cell is text
# (the names, the mask's reasons).  Threads and tasks change nothing.
@pytest.mark.parametrize("layout", ["wide", "long"])
@pytest.mark.parametrize("pairs", [False, True], ids=["records", "pairs"])
def test_columns_are_numbers_or_text_whatever_the_threads(tmp_path, layout, pairs):
    rng = np.random.default_rng(5)
    files = []
    for k in range(6):
        f = tmp_path / f"r{k}.txt"
        f.write_text("".join(f"{v!r}\n" for v in rng.normal(0.0, 50.0, 1500 + 100 * k)))
        files.append(str(f))
    items = list(zip(files[::2], files[1::2])) if pairs else files
    steps = {"highpass": 0.5, "taper": 0.05}
    kw = dict(periods=[0.2, 1.0, 3.0], damping=[2.0, 5.0], dt=0.01, input_units="cm/s2", process=steps,
              mask_unusable=True, layout=layout)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vs.PairWarning)
        one = vs.flatfile(items, jobs=1, **kw)
        others = [vs.flatfile(items, jobs=3, **kw)]
        dask = pytest.importorskip("velaspectra.dask", reason="python3-dask is not installed")
        others.append(dask.flatfile(items, batch_size=2, **kw))
    for other in others:
        pd.testing.assert_frame_equal(other, one, check_exact=True)
    assert len(one) == len(items) * 2 * (1 if layout == "wide" else len(one) // (len(items) * 2))
    for c in one.columns:
        texts = [v for v in one[c] if isinstance(v, str)]
        assert (one[c].dtype == object) == bool(texts), c
        if one[c].dtype != object:
            assert one[c].dtype == np.float64, c
    # Periods beyond the usable band are empty: NaN, and their reason text.
    if layout == "wide":
        assert one.filter(like="T3.000").isna().all().all()
        assert (one["masked"] != "").all()
    else:
        masked = one[one["quantity"] == "masked"]
        assert len(masked) and all(isinstance(v, str) and v for v in masked["value"])
        assert one[one["quantity"] != "masked"]["value"].map(lambda v: isinstance(v, float)).all()
