"""Builds velaspectra's compiled module with the project's own CMake build
(python/CMakeLists.txt) and hands setuptools the package CMake installs;
the metadata is in pyproject.toml, the version in CMakeLists.txt."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (HERE / "CMakeLists.txt").read_text()
    return re.search(r"project\(vela VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        stage = pathlib.Path(self.build_temp).resolve() / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DVELA_PYTHON=ON", "-DVELA_BUILD_TESTS=OFF", "-DVELA_BUILD_BENCH=OFF",
                        "-DVELA_BUILD_SHARED=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}",
                        "-DVELA_PYTHON_INSTALL_DIR=site"], check=True)
        env = dict(os.environ)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", str(build), "--target", "velaspectra"], check=True, env=env)
        subprocess.run(["cmake", "--install", str(build), "--component", "python", "--prefix", str(stage)],
                       check=True)
        # Every compiled module of the package where setuptools expects
        # _core (the one extension it is told of); the pure-Python files
        # come from python/velaspectra through the package list.
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        built = sorted((stage / "site" / "velaspectra").glob("_*.so"))
        if not any(b.name.startswith("_core") for b in built):
            raise RuntimeError(f"the CMake build installed no _core module under {stage}")
        for b in built:
            shutil.copyfile(b, target if b.name.startswith("_core") else target.parent / b.name)


setup(version=project_version(),
      ext_modules=[Extension("velaspectra._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
