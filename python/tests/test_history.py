"""vela history and velaspectra.response_history: the same arrays, to the bit.

The command writes the doubles of vela_history for the record as the
layer loads it; Python's response_history of the same record (its samples
in cm/s^2) returns the same ones, sub-steps and interpolation included.
"""

import io
import os
import subprocess

import numpy as np
import pytest

import velaspectra as vs
from conftest import ORIGINAL, assert_bits_equal

RECORDS = ["RSN6_IMPVALL.I_I-ELC180-hor1.AT2", "A-CAT090.AT2.smc"]
# The columns of the command and those of ResponseHistory.to_frame().
COLUMNS = ["t_s", "u_cm", "v_cm_s", "a_cm_s2", "ground_a_cm_s2", "ground_v_cm_s", "ground_d_cm"]


def vela():
    exe = os.environ.get("VELA_COMMAND")
    if not exe:
        pytest.skip("VELA_COMMAND is not set")
    return exe


@pytest.mark.parametrize("name", RECORDS)
@pytest.mark.parametrize("substeps, interp", [("auto", "linear"), ("off", "linear"), ("3", "sinc")])
def test_the_command_and_python_give_the_same_bits(name, substeps, interp):
    exe = vela()
    path = ORIGINAL / name
    if not path.exists():
        pytest.skip("shared records absent")
    import pandas as pd

    periods, dampings = [0.02, 0.3, 2.0], [2.0, 5.0]
    out = subprocess.run([exe, "history", "--history", ",".join(map(str, periods)), "-d", "2,5", "-u", "cm/s2",
                          "--substeps", substeps, "--interp", interp, str(path)], capture_output=True, check=True)
    cmd = pd.read_csv(io.BytesIO(out.stdout), float_precision="round_trip", keep_default_na=False)
    rec = vs.read_record(str(path))
    sub = int(substeps) if substeps.isdigit() else substeps
    at = 0
    for d in dampings:
        for t in periods:
            h = vs.response_history(rec.acc_cm_s2(), rec.dt, t, d, substeps=sub, interp=interp)
            py = h.to_frame()
            assert list(py.columns) == COLUMNS
            part = cmd.iloc[at:at + len(py)]
            at += len(py)
            assert (part["record"] == str(path)).all()
            assert_bits_equal(part["damping_pct"].to_numpy(), np.full(len(py), d), "damping")
            assert_bits_equal(part["period_s"].to_numpy(), np.full(len(py), t), "period")
            assert (part["substeps"] == h.k).all()
            assert_bits_equal(part["i"].to_numpy(), np.arange(len(py)), "i")
            for col in COLUMNS:
                assert_bits_equal(part[col].to_numpy(np.float64), py[col].to_numpy(np.float64), f"{name} {t} {col}")
    assert at == len(cmd)
