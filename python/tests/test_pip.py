"""pip as a user runs it, offline: `pip install --no-build-isolation .` in a
venv that sees Debian's packages builds the module through CMake and
installs velaspectra with its metadata (so importlib.metadata and pip
uninstall work); `pip wheel` makes a wheel holding the same files."""

import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

import numpy as np
import pytest

import velaspectra as vs

SOURCE = pathlib.Path(os.environ.get("VELA_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))

PROBE = ("import importlib.metadata as m, numpy as np, velaspectra as vs; "
         "s = vs.spectrum(np.sin(np.arange(800) * 0.07), 0.01, 'short', [2, 5]); "
         "print(vs.__file__); print(m.version('velaspectra')); print(s.psa.tobytes().hex())")


def _run(args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    assert r.returncode == 0, f"{' '.join(map(str, args))}\n{r.stdout}\n{r.stderr}"
    return r.stdout


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    if os.environ.get("VELA_SANITIZED"):
        pytest.skip("the sanitizer build preloads its runtime; pip builds a release module")
    for mod, pkg in (("venv", "python3-venv"), ("pip", "python3-pip"), ("setuptools", "python3-setuptools"),
                     ("wheel", "python3-wheel")):
        if subprocess.run([sys.executable, "-c", f"import {mod}"], capture_output=True).returncode:
            pytest.skip(f"no {mod} for {sys.executable} (Debian: {pkg})")
    if not shutil.which("cmake"):
        pytest.skip("no cmake on PATH")
    root = tmp_path_factory.mktemp("pip")
    # A copy of the sources, so that the build pip runs writes nothing into
    # the checkout.
    src = root / "src"
    shutil.copytree(SOURCE, src, ignore=shutil.ignore_patterns("build", ".git", "corpus-run", "findings",
                                                               "*.egg-info", "dist", "__pycache__"))
    env_dir = root / "venv"
    _run([sys.executable, "-m", "venv", "--system-site-packages", str(env_dir)])
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    return {"src": src, "python": env_dir / "bin" / "python", "env": env, "root": root}


def test_pip_install_gives_the_package_with_its_metadata(venv):
    py, env = str(venv["python"]), venv["env"]
    _run([py, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", str(venv["src"])],
         env=env, cwd=venv["root"])
    path, version, psa = _run([py, "-c", PROBE], env=env, cwd=venv["root"]).split()
    assert path.startswith(str(venv["root"] / "venv")), path
    assert version == vs.__version__
    here = vs.spectrum(np.sin(np.arange(800) * 0.07), 0.01, "short", [2, 5])
    assert psa == here.psa.tobytes().hex()
    files = _run([py, "-m", "pip", "show", "-f", "velaspectra"], env=env)
    assert "velaspectra/py.typed" in files and "velaspectra/dask.py" in files
    _run([py, "-m", "pip", "uninstall", "-y", "velaspectra"], env=env)
    gone = subprocess.run([py, "-c", "import velaspectra; print(velaspectra.__file__)"], env=env,
                          cwd=venv["root"], capture_output=True, text=True)
    assert str(venv["root"] / "venv") not in gone.stdout


def test_pip_wheel_holds_the_module_the_sources_and_the_metadata(venv):
    py, env = str(venv["python"]), venv["env"]
    dist = venv["root"] / "dist"
    _run([py, "-m", "pip", "wheel", "-q", "--no-build-isolation", "--no-index", "--no-deps", "-w", str(dist),
          str(venv["src"])], env=env, cwd=venv["root"])
    wheels = list(dist.glob(f"velaspectra-{vs.__version__}-*.whl"))
    assert len(wheels) == 1, list(dist.iterdir())
    names = set(zipfile.ZipFile(wheels[0]).namelist())
    for f in ("__init__.py", "_api.py", "_checks.py", "dask.py", "py.typed"):
        assert f"velaspectra/{f}" in names
    assert any(n.startswith("velaspectra/_core.") and n.endswith(".so") for n in names)
    assert f"velaspectra-{vs.__version__}.dist-info/METADATA" in names
