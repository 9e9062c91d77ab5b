"""maxflow_grid under mpirun against the program alone.

Two segmentation grids made in NumPy, as the benchmark suite's families: a
6-connected 3-D volume (a noisy ball in a dark volume) and a 4-connected
2-D image (a noisy disc); data terms from two Gaussians, contrast-sensitive
smoothness, int32 arrays, one weight file per offset. Each run is a separate
process tree: the program alone, then 2 and 4 processes, each taking the
best wall-clock time of a few runs (reading the files included). The peak
memory of every process comes from the program's --stats; the target is
each process's peak at most 1/K of the program alone's plus 15 %. Prints a
Markdown section for bench/RESULTS.md; fails when a flow differs.

Usage: grid_mpi.py <maxflow_grid> <mpirun> [side3d] [side2d] [runs]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

DARK, BRIGHT, NOISE = 80.0, 170.0, 35.0
DATA_SCALE, SMOOTHNESS_SCALE, CONTRAST = 10.0, 60.0, 30.0


def segmentation(shape, seed=1):
    """Source, sink and one weight array per axis (pairs with the next cell along it)."""
    rng = np.random.default_rng(seed)
    grid = np.indices(shape, dtype=np.float32)
    centre = [(n - 1) / 2 for n in shape]
    inside = sum((g - c) ** 2 for g, c in zip(grid, centre)) < (0.3 * min(shape)) ** 2
    del grid
    image = np.where(inside, BRIGHT, DARK).astype(np.float32)
    image += (NOISE * rng.standard_normal(shape)).astype(np.float32)
    np.clip(image, 0, 255, out=image)

    def cost(mean):
        return np.rint(DATA_SCALE * 0.5 * ((image - mean) / NOISE) ** 2).astype(np.int32)

    weights = []
    for axis in range(len(shape)):
        w = np.zeros(shape, np.int32)
        head = [slice(None)] * len(shape)
        tail = [slice(None)] * len(shape)
        head[axis] = slice(0, -1)
        tail[axis] = slice(1, None)
        difference = image[tuple(tail)] - image[tuple(head)]
        w[tuple(head)] = np.rint(SMOOTHNESS_SCALE * np.exp(-difference**2 / (2 * CONTRAST**2)))
        weights.append(w)
    # The grid builder's order: the last axis first ({0,1} before {1,0}; x, y, z).
    return cost(DARK), cost(BRIGHT), weights[::-1]


def run(command, env):
    start = time.perf_counter()
    out = subprocess.run(command, capture_output=True, text=True, check=True, env=env).stdout
    return time.perf_counter() - start, out


def main():
    program, mpirun = sys.argv[1], sys.argv[2]
    side3d = int(sys.argv[3]) if len(sys.argv) > 3 else 256
    side2d = int(sys.argv[4]) if len(sys.argv) > 4 else 4096
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    rows = []
    for title, shape, connectivity in [(f"3-D {side3d}^3, 6-connected", (side3d,) * 3, 6),
                                       (f"2-D {side2d}^2, 4-connected", (side2d,) * 2, 4)]:
        with tempfile.TemporaryDirectory() as folder:
            source, sink, weights = segmentation(shape)
            paths = []
            for name, array in [("source", source), ("sink", sink)] + [(f"w{k}", w) for k, w in enumerate(weights)]:
                paths.append(f"{folder}/{name}.npy")
                np.save(paths[-1], array)
            del source, sink, weights
            arguments = ["--shape", ",".join(map(str, shape)), "--source", paths[0], "--sink", paths[1],
                         "--weights", ",".join(paths[2:]), "--neighbourhood", str(connectivity), "--stats"]
            alone_peak = None
            for processes in [1, 2, 4]:
                launch = [] if processes == 1 else [mpirun, "--oversubscribe", "-np", str(processes)]
                best, out = min(run(launch + [program] + arguments, env) for _ in range(runs))
                flow = re.search(r"^flow (\S+)", out, re.M).group(1)
                if processes == 1:
                    alone_peak = float(re.search(r"^peak memory ([0-9.]+) MB", out, re.M).group(1))
                    alone_time, alone_flow = best, flow
                    rows.append(f"| {title} | alone | {best:.2f} s | 1.00 | | {alone_peak:.0f} MB | | {flow} |")
                    continue
                if flow != alone_flow:
                    sys.exit(f"{title}: {processes} processes give flow {flow}, the program alone {alone_flow}")
                sweeps = re.search(r"(\d+) sweeps", out).group(1)
                peaks = [float(p) for p in re.findall(r"^process \d+: peak memory ([0-9.]+) MB", out, re.M)]
                share = max(peaks) / (alone_peak / processes)
                rows.append(f"| {title} | {processes} processes | {best:.2f} s | {alone_time / best:.2f} | {sweeps} | "
                            + ", ".join(f"{p:.0f}" for p in peaks) + f" MB | {share:.2f} | {flow} (same) |")
    print("## maxflow_grid under mpirun: slabs on separate processes\n")
    print("Region discharge across processes on this one machine (each process holds only its slab), "
          "against the program alone. Times are wall-clock, best of "
          f"{runs}, reading the files included. *Peak ÷ share* is the largest process's peak memory over "
          "1/K of the program alone's; the target is at most 1.15.\n")
    print("| Grid | Run | Time | Speed-up | Sweeps | Peak memory per process | Peak ÷ share | Flow |")
    print("|---|---|---|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
