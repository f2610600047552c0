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
        # The compiled module where setuptools expects it; the pure-Python
        # files come from python/velaspectra through the package list.
        built = next((stage / "site" / "velaspectra").glob("_core*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=project_version(),
      ext_modules=[Extension("velaspectra._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
