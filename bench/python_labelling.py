"""flowcut.expansion against the labelling engine called from C++, on the same problems.

The problems of the engine's benchmark (maxflow_labelling_bench): a 512x512 grid with 16 labels,
data costs min(48, |observed - level|) of a noisy image of 16 grey levels in wavy blocks, the
4-neighbourhood, Potts (weight 24) and truncated linear (T = 4, weight 8). NumPy draws the noise,
so the energies are not that benchmark's; the C++ side (maxflow_labelling_timing) reads the same
int64 array from a file. Both run expansion moves to the end on 1 and 2 threads, and each takes
the best wall-clock time of several alternating runs; Python's includes the argument checks.
Prints a Markdown section for bench/RESULTS.md; fails when the energies differ.

Usage: python_labelling.py <maxflow_labelling_timing> [side] [runs]
"""
import subprocess
import sys
import tempfile
import time

import numpy as np

import flowcut

LABELS, NOISE, CAP = 16, 24.0, 48
PROBLEMS = [("Potts", "potts", 24, None), ("truncated linear (T = 4)", "linear", 8, 4)]


def noisy_levels(side, seed=2026):
    """Data costs, side x side x LABELS, of a noisy observation of 16 grey levels in wavy blocks."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:side, 0:side].astype(float)
    bx = np.floor((x + 24 * np.sin(y / 31.0)) * 4 / side + 4).astype(int) % 4
    by = np.floor((y + 24 * np.cos(x / 27.0)) * 4 / side + 4).astype(int) % 4
    observed = (by * 4 + bx) * 16 + 8 + rng.normal(0, NOISE, (side, side))
    levels = np.arange(LABELS) * 16 + 8
    return np.minimum(CAP, np.rint(np.abs(observed[..., None] - levels))).astype(np.int64)


def python_run(unary, pairwise, weight, truncation, threads):
    start = time.perf_counter()
    _, energy = flowcut.expansion(unary, pairwise, weights=weight, truncation=truncation, threads=threads)
    return time.perf_counter() - start, energy


def cpp_run(program, path, side, pairwise, weight, truncation, threads):
    out = subprocess.run([program, path, str(side), str(LABELS), pairwise, str(weight), str(truncation or 0),
                          str(threads), "1"], capture_output=True, text=True, check=True).stdout.split()
    return float(out[1]), int(out[3]), int(out[5])


def main():
    program = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    unary = noisy_levels(side)
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        path = f"{folder}/costs.bin"
        unary.tofile(path)
        for name, pairwise, weight, truncation in PROBLEMS:
            for threads in (1, 2):
                best = {"cpp": 1e30, "python": 1e30}
                energies = set()
                for _ in range(runs):
                    seconds, energy, cycles = cpp_run(program, path, side, pairwise, weight, truncation, threads)
                    best["cpp"] = min(best["cpp"], seconds)
                    energies.add(energy)
                    seconds, energy = python_run(unary, pairwise, weight, truncation, threads)
                    best["python"] = min(best["python"], seconds)
                    energies.add(energy)
                if len(energies) != 1:
                    sys.exit(f"{name}, {threads} threads: the energies differ: {sorted(energies)}")
                rows.append((name, threads, best["cpp"], best["python"], energies.pop(), cycles))

    print("## Python bindings (flowcut) against the labelling engine from C++\n")
    print(f"Expansion moves to the end on the {side}x{side} 4-connected grid with {LABELS} labels of the engine's "
          f"benchmark, data costs from one NumPy int64 array; best wall-clock time of {runs} alternating runs, in "
          f"seconds. Python: `flowcut.expansion(unary, pairwise, weights=..., truncation=..., threads=...)`, "
          f"argument checks included; C++: `labelling::expansion`. Target: Python at most 1.2 times the C++ "
          f"time.\n")
    print("| V | threads | C++ | Python | Python / C++ | energy | cycles |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, threads, cpp, python, energy, cycles in rows:
        print(f"| {name} | {threads} | {cpp:.3f} | {python:.3f} | {python / cpp:.2f} | {energy} | {cycles} |")


if __name__ == "__main__":
    main()
