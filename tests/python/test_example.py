"""The README's examples run, find the shapes they look for, and appear in the README with their output."""
import os
import subprocess
import sys

import pytest

EXAMPLES = os.environ.get("FLOWCUT_EXAMPLES", os.path.join(os.path.dirname(__file__), "../../python/examples"))
README = os.environ.get("FLOWCUT_README", os.path.join(os.path.dirname(__file__), "../../README.md"))


@pytest.mark.parametrize("example, most_wrong", [
    ("segment.py", 5),           # a rectangle on a ground
    ("segment_classes.py", 15),  # three classes, far fewer wrong than each pixel's cheapest class
])
def test_example_output_and_readme(example, most_wrong):
    path = os.path.join(EXAMPLES, example)
    result = subprocess.run([sys.executable, path], capture_output=True, text=True, timeout=60, check=True)
    lines = result.stdout.splitlines()
    assert lines[0].startswith("energy ") and len(lines) == 11
    assert int(lines[0].split("wrong pixels: ")[1].split()[0]) <= most_wrong  # pixels off the truth
    with open(README) as f:
        readme = f.read()
    with open(path) as f:
        assert f.read() in readme
    assert result.stdout in readme
