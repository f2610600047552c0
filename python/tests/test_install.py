"""The documented install, for real: `cmake --install BUILD --component
python` into a fresh prefix gives a package that the interpreter imports
from there alone and that computes the same bits as the built tree."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import velaspectra as vs

BUILD = os.environ.get("VELA_BUILD_DIR", "")


def _cache(name):
    text = (pathlib.Path(BUILD) / "CMakeCache.txt").read_text()
    m = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    return m.group(1) if m else None


def test_component_install_imports_from_the_prefix(tmp_path):
    if not BUILD or not (pathlib.Path(BUILD) / "CMakeCache.txt").exists():
        pytest.skip("VELA_BUILD_DIR does not name a configured build tree")
    cmake = _cache("CMAKE_COMMAND")
    subprocess.run([cmake, "--install", BUILD, "--component", "python", "--prefix", str(tmp_path)],
                   check=True, capture_output=True, text=True)
    site = tmp_path / _cache("VELA_PYTHON_INSTALL_DIR")
    installed = sorted(p.name for p in (site / "velaspectra").iterdir())
    assert "__init__.py" in installed and "dask.py" in installed and "_flatfile.py" in installed
    # Type checkers read the hints of an installed package only with this marker.
    assert "py.typed" in installed
    assert any(n.startswith("_core.") and n.endswith(".so") for n in installed)
    # Nothing but the package: no programs, headers or libraries.
    assert sorted(p.name for p in tmp_path.rglob("*") if p.is_file() and "velaspectra" not in str(p)) == []
    probe = ("import velaspectra as vs, numpy as np; s = vs.spectrum(np.sin(np.arange(800) * 0.07), 0.01, "
             "'short', [2, 5]); print(vs.__file__); print(s.psa.tobytes().hex())")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH",)}
    env["PYTHONPATH"] = str(site)
    out = subprocess.run([sys.executable, "-c", probe], env=env, cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout.split()
    assert out[0].startswith(str(site))
    here = vs.spectrum(__import__("numpy").sin(__import__("numpy").arange(800) * 0.07), 0.01, "short", [2, 5])
    assert out[1] == here.psa.tobytes().hex()
