"""Builds the mira3d_attr package: CMake makes the compiled module and the library it links,
both of which go into the package beside its Python files.

    pip install --no-build-isolation ./python
    python3 -m build --wheel --no-isolation python

The build runs offline on what the system has: CMake, Ninja, a C++20 compiler, pybind11 and
nlohmann-json (Debian: cmake ninja-build g++ pybind11-dev python3-pybind11 nlohmann-json3-dev).
MIRA3D_BUILD_JOBS sets the build's parallelism; CMAKE_CXX_COMPILER_LAUNCHER (ccache) is honoured.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent  # the CMake project


def library_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(\s*Mira3DAppAttribute\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("MIRA3D_BUILD_JOBS", str(os.cpu_count() or 2))
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
            "-DMIRA3D_BUILD_TESTS=OFF", "-DMIRA3D_BUILD_TOOLS=OFF", "-DMIRA3D_INSTALL=OFF",
            "-DMIRA3D_BUILD_PYTHON=ON", "-DMIRA3D_PYTHON_WHEEL=ON", f"-DPython3_EXECUTABLE={sys.executable}",
        ])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "mira3d_attr", "-j", jobs])
        built = build / "python" / "site" / "mira3d_attr"
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(next(built.glob("_core*" + pathlib.Path(target).suffix)), target)
        # The library under its soname, which the module names and finds beside itself.
        library = next((build / "src").glob("libMira3DAppAttribute.so.*.*"))
        soname = "libMira3DAppAttribute.so." + library_version().split(".")[0]
        shutil.copyfile(library, target.parent / soname)


package = os.path.relpath(HERE / "mira3d_attr", os.getcwd()).replace(os.sep, "/")
setup(
    version=library_version(),
    packages=["mira3d_attr"],
    package_dir={"mira3d_attr": package},
    package_data={"mira3d_attr": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("mira3d_attr._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
