"""The vela command's CSV read back: the same doubles as velaspectra (its
numbers are printed shortest-round-trip, so reading them back is exact)."""

import csv
import io
import os
import pathlib
import subprocess

import numpy as np
import pytest

import velaspectra as vs
from conftest import ORIGINAL, assert_bits_equal

VELA = pathlib.Path(os.environ.get("VELA_COMMAND", "") or "/nonexistent/vela")


@pytest.mark.parametrize("name", ["RSN6_IMPVALL.I_I-ELC180-hor1.AT2", "A-CAT180.AT2.smc"])
def test_vela_spectrum_csv_is_the_same_numbers(name):
    if not VELA.exists():
        pytest.skip(f"the vela command is not built in this tree ({VELA})")
    path = ORIGINAL / name
    if not path.exists():
        pytest.skip(f"shared records absent ({path})")
    out = subprocess.run([str(VELA), "spectrum", "--periods", "nga-west2", "--damping", "2,5,20",
                          "--units", "cm/s2", "--ground-motion", str(path)],
                         check=True, capture_output=True, text=True).stdout
    rows = list(csv.DictReader(io.StringIO(out)))
    rec = vs.read_record(path)
    acc = rec.acc_cm_s2()
    # The command's default is sub-steps by the databases' rule.
    s = vs.spectrum(acc, rec.dt, "nga-west2", [2.0, 5.0, 20.0], substeps="auto")
    gm = vs.ground_motion(acc, rec.dt)
    col = {"sd": "sd_cm", "sv": "sv_cm_s", "sa": "sa_cm_s2", "psv": "psv_cm_s", "psa": "psa_cm_s2",
           "t_sd": "t_sd_s", "t_sv": "t_sv_s", "t_sa": "t_sa_s"}
    assert len(rows) == s.sd.size
    for f, c in col.items():
        assert_bits_equal(np.array([float(r[c]) for r in rows]).reshape(s.sd.shape), getattr(s, f), f"{name} {f}")
    assert_bits_equal(np.array([float(r["period_s"]) for r in rows[:111]]), s.periods, "periods")
    assert [int(r["substeps"]) for r in rows] == s.k.ravel().tolist()
    for f, c in (("pga", "pga_cm_s2"), ("pgv", "pgv_cm_s"), ("pgd", "pgd_cm")):
        assert {float(r[c]) for r in rows} == {getattr(gm, f)}, f
