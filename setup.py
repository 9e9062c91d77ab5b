"""flowcut for pip: the module's bindings and the library's sources compiled into one extension.

The version is the library's, read from CMakeLists.txt, so that flowcut.__version__ and the
package agree with what CMake builds. Intermediate files go to build/pip/, beside a CMake build
folder named build/ rather than into it, and the stub flowcut.pyi is installed next to the module.
"""
import re
import shutil
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

VERSION = re.search(r"project\(maxflow VERSION (\S+)", Path("CMakeLists.txt").read_text()).group(1)

# FLOWCUT_BUILD_JOBS compiles that many sources at once (default 2).
ParallelCompile("FLOWCUT_BUILD_JOBS", default=2).install()


class build_ext_with_stub(build_ext):
    """Puts the stub beside the built module, where type checkers look for it."""

    def run(self):
        super().run()
        shutil.copy("python/flowcut.pyi", Path(self.build_lib) / "flowcut.pyi")


flowcut = Pybind11Extension(
    "flowcut",
    sorted(str(p) for p in Path("python").glob("*.cpp")) + sorted(str(p) for p in Path("maxflow/src").glob("*.cpp")),
    include_dirs=["python", "maxflow/include", "maxflow/include/maxflow"],
    define_macros=[("FLOWCUT_VERSION", f'"{VERSION}"')],
    extra_compile_args=["-pthread"],
    extra_link_args=["-pthread"],
    cxx_std=17,
)

Path("build/pip").mkdir(parents=True, exist_ok=True)
setup(
    version=VERSION,
    ext_modules=[flowcut],
    packages=[],  # the module is the extension alone
    py_modules=[],
    cmdclass={"build_ext": build_ext_with_stub},
    options={"build": {"build_base": "build/pip"}, "egg_info": {"egg_base": "build/pip"}},
    zip_safe=False,
)
