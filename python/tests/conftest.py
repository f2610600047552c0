"""Shared fixtures: the real records, the C library through ctypes, and a
bit-for-bit comparison that shows the values that differ."""

import ctypes
import os
import pathlib
import sys

import numpy as np
import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

SHARED = pathlib.Path(os.environ.get("VELA_SHARED_DATA", HERE.parents[2] / "shared" / "data"))
SERIES = SHARED / "series"
ORIGINAL = SHARED / "original"


def series_dt(name):
    """The sample interval of a series file (the shared data's README)."""
    if name.startswith(("rsn8883", "rsn8884")):
        return 0.005
    if name.startswith("rsn6"):
        return 0.01
    return 0.02


def load_series(name):
    path = SERIES / name
    if not path.exists():
        pytest.skip(f"shared records absent ({path})")
    return np.loadtxt(path, dtype=np.float64)


@pytest.fixture(scope="session")
def series_files():
    if not SERIES.is_dir():
        pytest.skip(f"shared records absent ({SERIES})")
    return sorted(p.name for p in SERIES.glob("*.txt"))


def assert_bits_equal(got, want, what=""):
    """Every element the same float64 bits (or the same integers)."""
    got = np.asarray(got)
    want = np.asarray(want)
    assert got.shape == want.shape, f"{what}: shape {got.shape} != {want.shape}"
    if got.dtype.kind == "f" or want.dtype.kind == "f":
        g = np.ascontiguousarray(got, dtype=np.float64).view(np.uint64)
        w = np.ascontiguousarray(want, dtype=np.float64).view(np.uint64)
    else:
        g, w = got, want
    bad = np.flatnonzero((g != w).ravel())
    if bad.size:
        lines = []
        for k in bad[:5]:
            idx = np.unravel_index(k, got.shape)
            gv, wv = got[idx], want[idx]
            if got.dtype.kind == "f":
                lines.append(f"  {idx}: {float(gv):.17g} ({float(gv).hex()}) != "
                             f"{float(wv):.17g} ({float(wv).hex()})")
            else:
                lines.append(f"  {idx}: {gv} != {wv}")
        pytest.fail(f"{what}: {bad.size} of {got.size} values differ\n" + "\n".join(lines))


class VelaResult(ctypes.Structure):
    _fields_ = [("dd", ctypes.c_double), ("di", ctypes.c_int32), ("vv", ctypes.c_double),
                ("vi", ctypes.c_int32), ("zz", ctypes.c_double), ("gg", ctypes.c_double),
                ("zi", ctypes.c_int32), ("pv", ctypes.c_double)]


@pytest.fixture(scope="session")
def libvela():
    """libvela.so of this build, through ctypes: the C library with no
    binding in between."""
    path = os.environ.get("VELA_LIBRARY", "")
    if not path or not os.path.exists(path):
        pytest.skip("libvela.so not built (VELA_BUILD_SHARED is OFF)")
    lib = ctypes.CDLL(path)
    lib.vela.restype = VelaResult
    lib.vela.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_double,
                         ctypes.POINTER(ctypes.c_double), ctypes.c_int32]
    return lib


def pytest_sessionfinish(session, exitstatus):
    """A file whose every test skipped exits 77, which CTest shows as
    skipped (SKIP_RETURN_CODE) rather than passed."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if exitstatus == 0 and reporter is not None:
        stats = reporter.stats
        if not stats.get("passed") and stats.get("skipped"):
            session.exitstatus = 77
