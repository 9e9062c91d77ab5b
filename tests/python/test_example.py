"""The README's example runs, finds the rectangle, and appears in the README with its output."""
import os
import subprocess
import sys

EXAMPLE = os.environ.get("FLOWCUT_EXAMPLE", os.path.join(os.path.dirname(__file__), "../../python/examples/segment.py"))
README = os.environ.get("FLOWCUT_README", os.path.join(os.path.dirname(__file__), "../../README.md"))


def test_example_output_and_readme():
    result = subprocess.run([sys.executable, EXAMPLE], capture_output=True, text=True, timeout=60, check=True)
    lines = result.stdout.splitlines()
    assert lines[0].startswith("energy ") and len(lines) == 11
    assert int(lines[0].rsplit(" ", 1)[1]) <= 5  # pixels off the true rectangle
    with open(README) as f:
        readme = f.read()
    with open(EXAMPLE) as f:
        assert f.read() in readme
    assert result.stdout in readme
