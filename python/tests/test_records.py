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
    assert_bits_equal(vs.spectrum(rec).psa, vs.spectrum(rec.acc_cm_s2(), 0.01).psa, "spectrum")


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


def test_record_error_survives_pickling(tmp_path):
    import pickle

    p = _write(tmp_path, "badvalue.at2", AT2_HEAD + "  .1  .2  x.3  .4  .5\n  .6\n")
    with pytest.raises(vs.RecordError) as info:
        vs.read_record(p)
    for proto in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(info.value, protocol=proto))
        assert type(back) is vs.RecordError and isinstance(back, ValueError)
        assert (back.path, back.line, back.problem, back.message) == (
            info.value.path, info.value.line, info.value.problem, info.value.message)
        assert str(back) == str(info.value)


def test_units_dt_and_demean_as_the_command_reads_them(tmp_path):
    """read_record takes the command's --input-units, --dt and --demean,
    with messages that name the keywords the caller wrote."""
    plain = _write(tmp_path, "plain.txt", "0.1\n0.2\n-0.3\n0.4\n")
    with pytest.raises(vs.RecordError, match="give dt="):
        vs.read_record(plain)
    rec = vs.read_record(plain, dt=0.01, units="g")
    assert (rec.format, rec.dt, rec.units) == ("plain", 0.01, "g")
    assert_bits_equal(rec.acc_cm_s2(), np.array([0.1, 0.2, -0.3, 0.4]) * 980.665, "g to cm/s^2")
    low = vs.read_record(plain, dt=0.01, units="g", demean=True)
    cm = np.array([0.1, 0.2, -0.3, 0.4]) * 980.665
    mean = cm.sum() / 4  # in sample order, as the library sums
    assert low.demeaned and low.mean_cm_s2 == mean
    assert_bits_equal(low.acc_cm_s2(), cm - mean, "demeaned")
    assert_bits_equal(low.acc, rec.acc, "the file's values stay as written")
    at2 = _write(tmp_path, "ok.at2", AT2_HEAD + "  .1  -.2  .3  .4  .5\n  -6E-1\n")
    with pytest.raises(vs.RecordError, match="not in the cm/s2 that units= gives"):
        vs.read_record(at2, units="cm/s2")
    with pytest.raises(vs.RecordError, match="not the 0.02 s of dt="):
        vs.read_record(at2, dt=0.02)
    with pytest.raises(ValueError, match="units must be 'g', 'cm/s2' or 'm/s2'"):
        vs.read_record(at2, units="furlongs")
    tv = vs.read_record(_write(tmp_path, "tv.csv", "0,1\n0.5,2\n1.0,3\n"))
    with pytest.raises(ValueError, match=r"does not state its units: read it with read_record\(path, units="):
        vs.spectrum(tv)
    assert_bits_equal(vs.spectrum(vs.read_record(tmp_path / "tv.csv", units="m/s2"), periods=[1.0]).psa,
                      vs.spectrum([100.0, 200.0, 300.0], 0.5, [1.0]).psa, "m/s2 record")


def test_messages_name_the_argument_the_caller_wrote():
    acc = np.sin(np.arange(100) * 0.1)
    with pytest.raises(ValueError, match="^threads must be at least 1, not 0$"):
        vs.spectrum(acc, 0.01, threads=0)
    with pytest.raises(ValueError, match="^threads must be at least 1"):
        vs.rotd(acc, acc, 0.01, threads=0)
    with pytest.raises(ValueError, match="^jobs must be at least 1"):
        vs.spectra([acc], 0.01, jobs=0)
    with pytest.raises(ValueError, match="^units must be 'g'"):
        vs.spectrum(acc, 0.01, units="gals?")
