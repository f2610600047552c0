"""read_record: the library's readers on the agency files, and their
refusals as exceptions that name the file and the line."""

import numpy as np
import pytest

import velaspectra as vs
from conftest import ORIGINAL, SERIES, assert_bits_equal

# original file, its series file, format, dt, units
ORIGINALS = [
    ("A-CAT090.AT2.smc", "whittier_acat090_cms2.txt", "smc", 0.02, "cm/s^2"),
    ("A-CAT180.AT2.smc", "whittier_acat180_cms2.txt", "smc", 0.02, "cm/s^2"),
    ("RSN1044_DirRot2.AT2", "rsn1044_newhall_dirrot2_g.txt", "at2", 0.02, "g"),
    ("RSN6_IMPVALL.I_I-ELC180-hor1.AT2", "rsn6_elc180_g.txt", "at2", 0.01, "g"),
    ("RSN8883_14383980_13849090.AT2", "rsn8883_anaheim_090_g.txt", "at2", 0.005, "g"),
    ("RSN8883_14383980_13849360.AT2", "rsn8883_anaheim_360_g.txt", "at2", 0.005, "g"),
    ("RSN8884_14383980_13873090.AT2", "rsn8884_brea_090_g.txt", "at2", 0.005, "g"),
    ("RSN8884_14383980_13873360.AT2", "rsn8884_brea_360_g.txt", "at2", 0.005, "g"),
    ("elcentro_chopra.csv", "elc1940_ns_chopra_g.txt", "csv", 0.02, None),
]


@pytest.mark.parametrize("orig,series,fmt,dt,units", ORIGINALS, ids=[o[0] for o in ORIGINALS])
def test_agency_files_give_the_series_samples(orig, series, fmt, dt, units):
    path = ORIGINAL / orig
    if not path.exists():
        pytest.skip(f"shared records absent ({path})")
    rec = vs.read_record(path)
    assert rec.format == fmt and rec.path == str(path)
    assert abs(rec.dt - dt) <= 1e-12 * dt
    if units is not None:
        assert rec.units == units
        assert rec.scale_to_cm_s2 == {"g": 980.665, "cm/s^2": 1.0}[units]
    assert_bits_equal(rec.acc, np.loadtxt(SERIES / series), orig)
    assert not rec.acc.flags.writeable
    # Forcing the right format reads the same.
    assert_bits_equal(vs.read_record(path, format=fmt).acc, rec.acc, f"{orig} forced")


def _write(tmp_path, name, text):
    p = tmp_path / name
    p.write_text(text)
    return p


AT2_HEAD = ("PEER NGA STRONG MOTION DATABASE RECORD\nTEST 1999, STATION, 090\n"
            "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=    6, DT=   .0100 SEC\n")


def test_a_small_at2_file(tmp_path):
    p = _write(tmp_path, "ok.at2", AT2_HEAD + "  .1  -.2  .3  .4  .5\n  -6E-1\n")
    rec = vs.read_record(p)
    assert_bits_equal(rec.acc, [0.1, -0.2, 0.3, 0.4, 0.5, -0.6], "at2")
    assert (rec.dt, rec.units, rec.format) == (0.01, "g", "at2")
    assert_bits_equal(rec.acc_cm_s2(), rec.acc * 980.665, "cm/s^2")
    assert_bits_equal(vs.spectrum(rec, scale=vs.G).psa, vs.spectrum(rec.acc_cm_s2(), 0.01).psa, "spectrum")


# (file name, content, problem, line)
REFUSED = [
    ("garbage.txt", "hello\nworld\n", "unknown_format", None),
    ("short.at2", AT2_HEAD + "  .1  .2  .3\n", "count_mismatch", 5),
    ("badvalue.at2", AT2_HEAD + "  .1  .2  x.3  .4  .5\n  .6\n", "bad_value", 5),
    ("empty.at2", "", "unknown_format", None),
]


@pytest.mark.parametrize("name,text,problem,line", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_files_name_the_file_and_line(tmp_path, name, text, problem, line):
    p = _write(tmp_path, name, text)
    with pytest.raises(vs.RecordError) as info:
        vs.read_record(p)
    err = info.value
    assert isinstance(err, ValueError) and str(p) in str(err) and err.path == str(p)
    if problem:
        assert err.problem == problem
    if line:
        assert err.line == line and f"{p}:{line}:" in str(err)


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError):
        vs.read_record(tmp_path / "absent.at2")
    with pytest.raises(IsADirectoryError):
        vs.read_record(tmp_path)
    p = _write(tmp_path, "ok.at2", AT2_HEAD + "  .1  -.2  .3  .4  .5\n  -6E-1\n")
    with pytest.raises(ValueError, match="unknown record format 'peer'"):
        vs.read_record(p, format="peer")
    with pytest.raises(vs.RecordError):
        vs.read_record(p, format="smc")
    rec = vs.read_record(_write(tmp_path, "tv.csv", "0,1\n0.5,2\n1.0,3\n"))
    assert (rec.format, rec.dt, rec.units, rec.scale_to_cm_s2) == ("csv", 0.5, "unknown", None)
    with pytest.raises(ValueError, match="does not say its units"):
        rec.acc_cm_s2()
