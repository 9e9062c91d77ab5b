"""flowcut against the C++ grid builder on the same 4-connected segmentation grid.

The grid is the benchmark suite's 2-D segmentation family made in NumPy: a
noisy disc on a dark ground, data terms from two Gaussians, contrast-sensitive
smoothness. The C++ side (maxflow_grid_timing) reads the same arrays from
files and builds, solves and reads segments as flowcut's grid calls do. Both
take the best wall-clock time of several runs, alternating, on the graph type
flowcut uses for int32. Prints a Markdown section for bench/RESULTS.md; fails
when the flows differ.

Usage: python_grid.py <maxflow_grid_timing> [side] [runs]
"""
import subprocess
import sys
import tempfile
import time

import numpy as np

import flowcut

DARK, BRIGHT, NOISE = 80.0, 170.0, 35.0
DATA_SCALE, SMOOTHNESS_SCALE, CONTRAST = 10.0, 60.0, 30.0


def segmentation_grid(side, seed=1):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:side, 0:side]
    disc = (x - side / 2) ** 2 + (y - side / 2) ** 2 < (0.3 * side) ** 2
    image = np.clip(np.where(disc, BRIGHT, DARK) + NOISE * rng.standard_normal((side, side)), 0, 255)

    def cost(mean):
        return np.rint(DATA_SCALE * 0.5 * ((image - mean) / NOISE) ** 2).astype(np.int32)

    def weight(difference):
        return np.rint(SMOOTHNESS_SCALE * np.exp(-difference**2 / (2 * CONTRAST**2))).astype(np.int32)

    right = np.zeros_like(image, np.int32)
    down = np.zeros_like(image, np.int32)
    right[:, :-1] = weight(image[:, 1:] - image[:, :-1])
    down[:-1, :] = weight(image[1:, :] - image[:-1, :])
    return cost(DARK), cost(BRIGHT), right, down


def flowcut_run(source, sink, weights):
    start = time.perf_counter()
    g = flowcut.Graph(np.int32)
    ids = g.grid_nodes(source.shape)
    g.add_grid_tweights(ids, source, sink)
    g.add_grid_edges(ids, weights)
    built = time.perf_counter()
    flow = g.maxflow()
    solved = time.perf_counter()
    g.grid_segments(ids)
    done = time.perf_counter()
    return built - start, solved - built, done - solved, flow


def cpp_run(program, folder, side):
    out = subprocess.run([program, folder, str(side), str(side), "1"], capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[1]), float(out[3]), float(out[5]), int(out[7])


def main():
    program = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    source, sink, right, down = segmentation_grid(side)
    weights = np.stack([right, down])
    best = {"python": [1e30] * 3, "cpp": [1e30] * 3}
    flows = set()
    with tempfile.TemporaryDirectory() as folder:
        for name, array in [("source", source), ("sink", sink), ("right", right), ("down", down)]:
            array.tofile(f"{folder}/{name}.bin")
        for _ in range(runs):
            for side_name, run in [("cpp", lambda: cpp_run(program, folder, side)),
                                   ("python", lambda: flowcut_run(source, sink, weights))]:
                *times, flow = run()
                best[side_name] = [min(a, b) for a, b in zip(best[side_name], times)]
                flows.add(flow)
    if len(flows) != 1:
        sys.exit(f"the flows differ: {sorted(flows)}")

    total = {k: sum(v) for k, v in best.items()}
    print(f"## Python bindings (flowcut) against the C++ grid builder\n")
    print(f"The {side}x{side} 4-connected segmentation grid from NumPy int32 arrays, flow {flows.pop()}; "
          f"best wall-clock time of {runs} alternating runs, in milliseconds. Python: `Graph`, `grid_nodes`, "
          f"`add_grid_tweights`, `add_grid_edges`, `maxflow`, `grid_segments`; C++: `build_grid`, `maxflow`, "
          f"`grid_segments`. Target: Python at most 1.3 times the C++ time.\n")
    print("| side | build | solve | segments | total | total / C++ |")
    print("|---|---|---|---|---|---|")
    for name, label in [("cpp", "C++"), ("python", "Python")]:
        b, s, g = (1000 * t for t in best[name])
        print(f"| {label} | {b:.1f} | {s:.1f} | {g:.1f} | {1000 * total[name]:.1f} | "
              f"{total[name] / total['cpp']:.2f} |")


if __name__ == "__main__":
    main()
