"""Bad input raises TypeError or ValueError with a message naming the
argument, before any work starts; nothing crashes or comes back half-done."""

import numpy as np
import pytest

import velaspectra as vs

GOOD = np.sin(np.arange(500) * 0.1)

# (what, call, exception, message pattern)
BAD_SPECTRUM = [
    ("object dtype", lambda: vs.spectrum(np.array([1.0, None]), 0.01), TypeError, "real numbers"),
    ("complex", lambda: vs.spectrum(GOOD + 1j, 0.01), TypeError, "complex"),
    ("strings", lambda: vs.spectrum(np.array(["1", "2"]), 0.01), TypeError, "real numbers"),
    ("a string", lambda: vs.spectrum("1 2 3", 0.01), TypeError, "array of numbers"),
    ("booleans", lambda: vs.spectrum(GOOD > 0, 0.01), TypeError, "bool"),
    ("datetimes", lambda: vs.spectrum(np.array(["2020-01-01"], dtype="M8[D]"), 0.01), TypeError, "real"),
    ("ragged", lambda: vs.spectrum([[1.0], [1.0, 2.0]], 0.01), ValueError, "not an array"),
    ("2-D", lambda: vs.spectrum(np.zeros((2, 100)), 0.01), ValueError, r"1-D.*\(2, 100\)"),
    ("0-D", lambda: vs.spectrum(np.float64(1.0), 0.01), ValueError, "1-D"),
    ("empty", lambda: vs.spectrum(np.array([]), 0.01), ValueError, "acc is empty"),
    ("NaN sample", lambda: vs.spectrum(np.r_[GOOD, np.nan], 0.01), ValueError, r"acc\[500\] is nan"),
    ("inf sample", lambda: vs.spectrum(np.r_[np.inf, GOOD], 0.01), ValueError, r"acc\[0\] is inf"),
    ("inf after scaling", lambda: vs.spectrum(GOOD * 1e300, 0.01, scale=1e300), ValueError, "after scaling"),
    ("NaN scale", lambda: vs.spectrum(GOOD, 0.01, scale=np.nan), ValueError, "scale must be finite"),
    ("int64 past 2**53", lambda: vs.spectrum(np.array([0, 2**53 + 1], dtype=np.int64), 0.01), ValueError,
     r"acc\[1\].*53 significant bits"),
    ("uint64 past 2**53", lambda: vs.spectrum(np.array([2**63], dtype=np.uint64), 0.01), ValueError,
     "53 significant bits"),
    ("dt missing", lambda: vs.spectrum(GOOD), TypeError, "dt"),
    ("dt 0", lambda: vs.spectrum(GOOD, 0.0), ValueError, "dt must be above 0"),
    ("dt negative", lambda: vs.spectrum(GOOD, -0.01), ValueError, "dt must be above 0"),
    ("dt NaN", lambda: vs.spectrum(GOOD, float("nan")), ValueError, "dt must be finite"),
    ("dt inf", lambda: vs.spectrum(GOOD, np.inf), ValueError, "dt must be finite"),
    ("dt string", lambda: vs.spectrum(GOOD, "0.01"), TypeError, "dt must be a real number"),
    ("dt array", lambda: vs.spectrum(GOOD, np.array([0.01])), TypeError, "dt must be a real number"),
    ("masked", lambda: vs.spectrum(np.ma.masked_less(GOOD, 0.0), 0.01), TypeError, "masked values"),
    ("long double", lambda: vs.spectrum(np.r_[GOOD, 0.1].astype(np.longdouble) + np.longdouble(1e-19), 0.01),
     ValueError, r"acc\[1\] is not a float64 exactly"),
    ("period 0", lambda: vs.spectrum(GOOD, 0.01, [0.1, 0.0]), ValueError, r"periods\[1\]"),
    ("period negative", lambda: vs.spectrum(GOOD, 0.01, -1.0), ValueError, r"periods\[0\]"),
    ("period NaN", lambda: vs.spectrum(GOOD, 0.01, [np.nan]), ValueError, r"periods\[0\] is nan"),
    ("period inf", lambda: vs.spectrum(GOOD, 0.01, [1.0, np.inf]), ValueError, r"periods\[1\] is inf"),
    ("period tiny", lambda: vs.spectrum(GOOD, 0.01, [1e-310]), ValueError, "period"),
    ("periods empty", lambda: vs.spectrum(GOOD, 0.01, []), ValueError, "periods is empty"),
    ("periods 2-D", lambda: vs.spectrum(GOOD, 0.01, [[0.1, 0.2]]), ValueError, "periods must be 1-D"),
    ("unknown set", lambda: vs.spectrum(GOOD, 0.01, "nga"), ValueError, "unknown period set 'nga'"),
    ("damping 100", lambda: vs.spectrum(GOOD, 0.01, damping=100.0), ValueError, "below 100 percent"),
    ("damping negative", lambda: vs.spectrum(GOOD, 0.01, damping=[5.0, -1.0]), ValueError, r"damping\[1\]"),
    ("damping NaN", lambda: vs.spectrum(GOOD, 0.01, damping=np.nan), ValueError, r"damping\[0\] is nan"),
    ("damping empty", lambda: vs.spectrum(GOOD, 0.01, damping=[]), ValueError, "damping is empty"),
    ("damping string", lambda: vs.spectrum(GOOD, 0.01, damping="5"), TypeError, "damping"),
    ("threads 0", lambda: vs.spectrum(GOOD, 0.01, threads=0), ValueError, "at least 1"),
    ("threads float", lambda: vs.spectrum(GOOD, 0.01, threads=2.0), TypeError, "integer"),
    ("substeps word", lambda: vs.spectrum(GOOD, 0.01, substeps="Auto"), ValueError, "substeps"),
    ("substeps 0", lambda: vs.spectrum(GOOD, 0.01, substeps=0), ValueError, "substeps"),
    ("substeps float", lambda: vs.spectrum(GOOD, 0.01, substeps=2.0), TypeError, "substeps"),
    ("interp cubic", lambda: vs.spectrum(GOOD, 0.01, substeps="auto", interp="cubic"), ValueError, "interp"),
    ("ground NaN", lambda: vs.ground_motion(np.r_[GOOD, np.nan], 0.01), ValueError, "is nan"),
    ("ground empty", lambda: vs.ground_motion([], 0.01), ValueError, "empty"),
    ("ground dt", lambda: vs.ground_motion(GOOD, 0.0), ValueError, "dt"),
    ("set not a string", lambda: vs.period_set(3), TypeError, "string"),
    # The module itself refuses what the wrappers would have copied.
    ("unaligned, unwrapped", lambda: vs._core.spectrum(
        np.frombuffer(b"\0" + GOOD.tobytes(), dtype=np.float64, offset=1), 0.01, np.ones(1), np.ones(1) / 20, 1, 0, 0),
     ValueError, "acc is not aligned"),
    ("int64, unwrapped", lambda: vs._core.ground_motion(np.arange(5), 0.01), TypeError, "incompatible"),
    ("strided, unwrapped", lambda: vs._core.spectra([GOOD[::2]], [0.01], np.ones(1), np.ones(1) / 20, 0, 0, 1, None, 0.1),
     TypeError, "C-contiguous float64"),
]

BAD_SPECTRA = [
    ("not a sequence", lambda: vs.spectra(GOOD, 0.01), TypeError, "sequence of arrays"),
    ("no dt", lambda: vs.spectra([GOOD]), TypeError, r"records\[0\]: no dt"),
    ("one bad record", lambda: vs.spectra([GOOD, np.r_[GOOD, np.inf]], 0.01), ValueError,
     r"records\[1\]\[500\] is inf"),
    ("bad pair dt", lambda: vs.spectra([(GOOD, 0.01), (GOOD, -1.0)]), ValueError, r"dt of records\[1\]"),
    ("2-D record", lambda: vs.spectra([np.zeros((3, 3))], 0.01), ValueError, r"records\[0\] must be 1-D"),
    ("jobs 0", lambda: vs.spectra([GOOD], 0.01, jobs=0), ValueError, "jobs"),
    ("progress", lambda: vs.spectra([GOOD], 0.01, progress="yes"), TypeError, "progress"),
]


@pytest.mark.parametrize("what,call,exc,pattern", BAD_SPECTRUM + BAD_SPECTRA,
                         ids=[c[0] for c in BAD_SPECTRUM + BAD_SPECTRA])
def test_bad_input_raises(what, call, exc, pattern):
    with pytest.raises(exc, match=pattern):
        call()


def test_edges_that_are_valid():
    # One sample: at rest, no peaks.
    s = vs.spectrum([1.0], 0.01, [0.5, 1.0], [0.0, 5.0])
    assert s.sd.shape == (2, 2) and not s.sd.any() and (s.i_sd == -1).all() and (s.t_sa == -1.0).all()
    # A record of zeros; damping just below 100 %; an exact int64 at 2**53.
    z = vs.spectrum(np.zeros(10), 0.01, 1.0, 99.99)
    assert not z.psa.any() and (z.i_sa == -1).all()
    vs.spectrum(np.array([0, 2**53, -(2**53)], dtype=np.int64), 0.01)
    # A long double array of doubles, an unmasked masked array, a 0-d dt.
    vs.spectrum(GOOD.astype(np.longdouble), np.array(0.01))
    vs.spectrum(np.ma.masked_array(GOOD), np.float32(0.01))
    assert vs.spectra([], 0.01) == []
    gm = vs.ground_motion([0.0, 0.0], 0.5)
    assert (gm.pga, gm.t_pga) == (0.0, -1.0)


def test_results_are_read_only_copies():
    acc = GOOD.copy()
    s = vs.spectrum(acc, 0.01, [0.2, 0.4])
    with pytest.raises(ValueError):
        s.sd[0, 0] = 1.0
    acc[:] = 0.0
    assert s.sd.any()
    assert s.sd.flags.c_contiguous and s.i_sd.dtype == np.int32
    # The named sets come as fresh arrays.
    p = vs.period_set("short")
    p[0] = -1.0
    assert vs.period_set("short")[0] > 0


def test_period_sets():
    assert vs.period_sets() == ["nga-west2", "long", "short"]
    nga = vs.period_set("nga-west2")
    assert nga.size == 111 and nga[0] == 0.01 and nga[-1] == 20.0 and (np.diff(nga) > 0).all()
    assert vs.period_set("long").size == 96 and vs.period_set("short").size == 11
