"""read_record and read_records on the formats beyond the American ones:
the shared real files (skipped when absent) and small files made here."""

import gzip
import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

import velaspectra as vs
from conftest import SHARED, assert_bits_equal

FORMATS = SHARED / "formats"
VELA = pathlib.Path(os.environ.get("VELA_COMMAND", "") or "/nonexistent/vela")

# file under formats/, format, records, units, dt (the data README)
REAL = [
    ("esm/HI.ARS1..HNE.D.20190728.160908.C.ACC.ASC", "esm", 1, "cm/s^2", 0.005),
    ("esm/HI.ARS1..HNN.D.20190728.160908.C.ACC.ASC", "esm", 1, "cm/s^2", 0.005),
    ("esm/HI.ARS1..HNZ.D.20190728.160908.C.ACC.ASC", "esm", 1, "cm/s^2", 0.005),
    ("geonet/20161113_110259_WTMC_20.V1A", "geonet", 3, "mm/s^2", 0.005),
    ("geonet/20161113_110259_WTMC_20.V2A", "geonet", 3, "mm/s^2", 0.02),
    ("geonet/20180212_211557_WPWS_20.V2A", "geonet", 3, "mm/s^2", 0.02),
    ("sac/20190706031952.CJ.T001230.HNE.sac", "sac", 1, "unknown", 0.02),
    ("sac/20190706031952.CJ.T001230.HNN.sac", "sac", 1, "unknown", 0.02),
    ("sac/20190706031952.CJ.T001230.HNZ.sac", "sac", 1, "unknown", 0.02),
    ("mseed/CI.MIKB..HNE.mseed", "mseed", 1, "m/s^2", 0.005),
    ("mseed/CI.MIKB..HNN.mseed", "mseed", 1, "m/s^2", 0.005),
    ("mseed/CI.MIKB..HNZ.mseed", "mseed", 1, "m/s^2", 0.005),
]


@pytest.mark.parametrize("name,fmt,count,units,dt", REAL, ids=[r[0] for r in REAL])
def test_every_shared_file(name, fmt, count, units, dt, tmp_path):
    path = FORMATS / name
    if not path.exists():
        pytest.skip(f"shared records absent ({path})")
    recs = vs.read_records(path)
    assert len(recs) == count
    for r in recs:
        assert (r.format, r.units, r.dt, r.quantity) == (fmt, units, dt, "acceleration")
        assert r.component and r.acc.size > 0 and np.isfinite(r.acc).all()
    if count == 1:
        assert_bits_equal(vs.read_record(path).acc, recs[0].acc, name)
    else:
        with pytest.raises(vs.RecordError, match="holds 3 components"):
            vs.read_record(path)
        for i, r in enumerate(recs):
            assert_bits_equal(vs.read_record(path, component=r.component.lower()).acc, r.acc, name)
            assert_bits_equal(vs.read_record(f"{path}#{r.component}").acc, r.acc, name)
            assert_bits_equal(vs.read_record(path, component=i + 1).acc, r.acc, name)
    # Compressed, the same samples.
    packed = tmp_path / (path.name + ".gz")
    packed.write_bytes(gzip.compress(path.read_bytes()))
    if fmt != "mseed":  # its StationXML is beside the original only
        for a, b in zip(vs.read_records(packed), recs):
            assert_bits_equal(a.acc, b.acc, f"{name}.gz")


def test_esm_corners_and_miniseed_sensitivity():
    esm = FORMATS / REAL[0][0]
    if not esm.exists():
        pytest.skip("shared records absent")
    r = vs.read_record(esm)
    assert (r.highpass_hz, r.lowpass_hz, r.network, r.station) == (0.1, 30.0, "HI", "ARS1")
    m = vs.read_record(FORMATS / "mseed/CI.MIKB..HNE.mseed")
    assert m.count_scale.startswith("1/") and m.count_scale.endswith("(CI.MIKB.xml)")
    assert m.start.startswith("20")


def _sac(samples, delta, order):
    head = bytearray(632)
    struct.pack_into(order + "70f", head, 0, *([-12345.0] * 70))
    struct.pack_into(order + "40i", head, 280, *([-12345] * 40))
    struct.pack_into(order + "f", head, 0, delta)
    for word, v in ((76, 6), (79, len(samples)), (85, 1), (105, 1)):
        struct.pack_into(order + "i", head, word * 4, v)
    head[440:448] = b"STA1    "
    head[600:608] = b"HNZ     "
    return bytes(head) + struct.pack(order + f"{len(samples)}f", *samples)


@pytest.mark.parametrize("order", ["<", ">"])
def test_a_small_sac_file(order, tmp_path):
    p = tmp_path / "r.sac"
    p.write_bytes(_sac([0.5, -1.25, 2.0], 0.01, order))
    r = vs.read_record(p)
    assert (r.format, r.dt, r.units, r.station, r.component) == ("sac", 0.01, "unknown", "STA1", "HNZ")
    assert_bits_equal(r.acc, [0.5, -1.25, 2.0], "sac")
    p.write_bytes(_sac([0.5, -1.25, 2.0], 0.01, order)[:-2])
    with pytest.raises(vs.RecordError, match="byte 316 is 3, the file ends at byte 642"):
        vs.read_record(p)


def test_velocity_is_never_acceleration(tmp_path):
    p = tmp_path / "r.VT2"
    p.write_text("PEER NGA STRONG MOTION DATABASE RECORD\nX 1999, STA, 090\n"
                 "VELOCITY TIME SERIES IN UNITS OF CM/SEC\nNPTS=    3, DT=   .0100 SEC\n  1.0  -3.5  2.0\n")
    r = vs.read_record(p)
    assert (r.format, r.quantity, r.units, r.scale_to_cm_s2) == ("vt2", "velocity", "cm/s", None)
    with pytest.raises(ValueError, match="holds velocity, not acceleration"):
        r.acc_cm_s2()
    assert {"esm", "geonet", "sac", "mseed", "vt2", "dt2"} <= set(vs.format_names())


@pytest.mark.skipif(not VELA.exists(), reason="the vela command is not built")
def test_the_command_and_python_agree_on_a_geonet_component():
    path = FORMATS / "geonet/20180212_211557_WPWS_20.V2A"
    if not path.exists():
        pytest.skip("shared records absent")
    out = subprocess.run([str(VELA), "info", f"{path}#Up"], capture_output=True, text=True, check=True).stdout
    row = dict(zip(*[line.split(",") for line in out.strip().split("\n")]))
    r = vs.read_record(path, component="Up")
    assert int(row["samples"]) == r.acc.size and row["component"] == "Up"
    assert float(row["pga_g"]) == vs.ground_motion(r.acc_cm_s2(), r.dt).pga / vs.G
