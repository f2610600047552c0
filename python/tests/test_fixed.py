"""spectrum_fixed: specfixed's fixed-point spectrum, value for value.

The reference is the specfixed program of this build: its lines printed
from velaspectra's numbers with its own formats must be its bytes."""

import os
import subprocess
import threading

import numpy as np
import pytest

import velaspectra as vs
from conftest import SERIES, assert_bits_equal, load_series

SPECFIXED = os.environ.get("VELA_SPECFIXED", "")

# series file, sps, gal_scale, Gal2Int_scale, dampings (percent), -j
RUNS = [
    ("rsn6_elc180_g.txt", 100.0, 980.665, 100.0, [5.0, 0.0], False),
    ("elc1940_ns_chopra_g.txt", 50.0, 980.665, 104.0, [2.0, 20.0], True),
    ("whittier_acat180_cms2.txt", 50.0, 1.0, 500.0, [5.0], False),
    ("rsn8884_brea_090_g.txt", 200.0, 980.665, 64.0, [10.0], False),
]


def printed(fs, j):
    lines = []
    for i, t in enumerate(fs.periods):
        lines.append("%f s, Sd= %0.10f cm, psv= %0.10f cm/s @ %d\n" % (t, fs.sd[j, i], fs.psv[j, i], fs.i_sd[j, i]))
    return "".join(lines)


@pytest.mark.parametrize("name,sps,gal,g2i,damping,short", RUNS, ids=[r[0] for r in RUNS])
def test_same_lines_as_specfixed(name, sps, gal, g2i, damping, short):
    if not os.path.exists(SPECFIXED):
        pytest.skip("specfixed is not built in this tree")
    acc = load_series(name)
    fs = vs.spectrum_fixed(acc, 1.0 / sps, "short" if short else "long", damping, gal_scale=gal,
                           gal2int_scale=g2i)
    text = (SERIES / name).read_bytes()
    for j, d in enumerate(damping):
        args = [SPECFIXED, repr(d), repr(sps), repr(gal), repr(g2i)] + (["-j"] if short else [])
        out = subprocess.run(args, input=text, capture_output=True, check=True).stdout.decode()
        assert printed(fs, j) == out, f"{name} damping {d}"


def test_threads_take_turns_and_each_damping_starts_afresh():
    acc = load_series("rsn6_elc180_g.txt")
    per = vs.period_set("long")
    dampings = [0.0, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 90.0]
    alone = [vs.spectrum_fixed(acc, 0.01, per, d, gal_scale=vs.G, gal2int_scale=100.0) for d in dampings]
    together = vs.spectrum_fixed(acc, 0.01, per, dampings, gal_scale=vs.G, gal2int_scale=100.0)
    got = [None] * len(dampings)

    def run(k):
        for _ in range(3):
            got[k] = vs.spectrum_fixed(acc, 0.01, per, dampings[k], gal_scale=vs.G, gal2int_scale=100.0)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(dampings))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, d in enumerate(dampings):
        for f in ("sd", "psv", "i_sd", "usable", "wrapped"):
            assert_bits_equal(getattr(got[k], f), getattr(alone[k], f), f"threaded {d} % {f}")
            assert_bits_equal(getattr(together, f)[k], getattr(alone[k], f)[0], f"together {d} % {f}")


def test_fixed_point_refusals():
    acc = np.array([0.0, 0.5, -0.2, 0.1])
    with pytest.raises(ValueError, match=r"acc\[1\] does not fit 16 bits"):
        vs.spectrum_fixed(acc, 0.01, gal_scale=980.665, gal2int_scale=100.0)
    with pytest.raises(ValueError, match="gal2int_scale must be above 0"):
        vs.spectrum_fixed(acc, 0.01, gal2int_scale=0.0)
    with pytest.raises(TypeError):
        vs.spectrum_fixed(acc, 0.01)  # gal2int_scale is required
    with pytest.raises(ValueError, match="below 100 percent"):
        vs.spectrum_fixed(acc, 0.01, damping=100.0, gal2int_scale=1.0)
    # A period whose a11 cannot hold the state's fraction bits (specfixed
    # stops there with "Programming error"): an exception, the process lives.
    with pytest.raises(ValueError, match="xo_fudge"):
        vs.spectrum_fixed(acc, 1e10, [1e-300], 5.0, gal2int_scale=1.0)
    # Unusable periods are NaN, as specfixed prints them.
    fs = vs.spectrum_fixed(acc, 0.01, [1e-5, 1.0], 5.0, gal2int_scale=1.0)
    assert not fs.usable[0, 0] and np.isnan(fs.sd[0, 0]) and fs.usable[0, 1]
