"""The README's two ways of installing flowcut, each imported afterwards from another folder:
pip from a copy of the source tree, offline, into a venv that sees Debian's packages, and
cmake --install of the component "python" alone into a scratch prefix. CTest runs them apart from
the other tests (python.install), as the pip route compiles the whole library."""
import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
BUILD = os.environ.get("FLOWCUT_BUILD_DIR")
LAYOUT = os.environ.get("FLOWCUT_INSTALL_DIR")
VERSION = os.environ.get("FLOWCUT_VERSION")


def import_from_elsewhere(python, folder, env=None):
    """flowcut's file and version, imported by `python` with `folder` as the working folder."""
    script = "import flowcut; print(flowcut.__file__); print(flowcut.__version__)"
    result = subprocess.run([python, "-c", script], cwd=folder, env=env, capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout.split()


@pytest.mark.skipif(not VERSION, reason="run by CTest, which names the library's version")
def test_pip_installs_from_the_source_tree(tmp_path):
    # A copy without build folders at the top, as a fresh clone has none.
    def left_out(folder, names):
        top = os.path.samefile(folder, SOURCE)
        return [n for n in names if (top and n.startswith("build")) or n in (".git", "__pycache__")]

    clone = tmp_path / "clone"
    shutil.copytree(SOURCE, clone, ignore=left_out)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    python = str(venv / "bin" / "python")
    pip = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", str(clone)],
                         capture_output=True, text=True, timeout=1500)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    path, version = import_from_elsewhere(python, elsewhere)
    assert path.startswith(str(venv)) and version == VERSION
    assert os.path.exists(os.path.join(os.path.dirname(path), "flowcut.pyi"))


@pytest.mark.skipif(not BUILD or os.path.isabs(LAYOUT or ""),
                    reason="run by CTest, which names the build folder, for an install folder under the prefix")
def test_cmake_installs_the_python_component_alone(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    # The module and its stub, and a shared libmaxflow in a build that makes one.
    module = [p for p in installed if p.startswith(LAYOUT + "/")]
    assert len(module) == 2 and LAYOUT + "/flowcut.pyi" in module, installed
    assert all("libmaxflow" in p for p in installed if p not in module), installed
    env = dict(os.environ, PYTHONPATH=str(prefix / LAYOUT))
    path, version = import_from_elsewhere(sys.executable, tmp_path, env)
    assert path.startswith(str(prefix / LAYOUT)) and version == VERSION
