#!/usr/bin/env python3
"""Writes bench/RESULTS.md (to standard output) from a Google Benchmark JSON
file of maxflow_bench, the peak-memory list of scripts/bench.sh and, when
given, the large-volume record of scripts/bench_volume.sh."""
import datetime
import json
import os
import platform
import re
import subprocess
import sys

OURS = "ours"
GRID_SOLVER = "grid_solver"
GRID_SOLVER_FAMILIES = ["grid2d_4conn", "grid2d_8conn", "grid3d_6conn"]
GRID_SOLVER_MEMORY_FAMILY = "grid3d_6conn"
GRID_BUILD = "grid_build_"
GRID_BUILD_VERSUS_LOOP = "grid2d_4conn_1024x1024"
PEERS = ["boost_push_relabel", "lemon_preflow"]
FAMILIES = [  # prefix, title, whether the speed and memory targets apply
    ("grid2d_4conn", "2-D segmentation grids, 4-connected", True),
    ("grid2d_8conn", "2-D segmentation grids, 8-connected", True),
    ("grid3d_6conn", "3-D segmentation grids, 6-connected", True),
    ("stereo_move", "Stereo label-set moves of the bundled pair (first sweep)", True),
    ("rmf_long", "Long thin random meshes (RMF-like)", False),
]


def command(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def machine():
    cpu = re.search(r"Model name:\s*(.*)", command("lscpu"))
    memory = re.search(r"Mem:\s*(\S+)", command("free", "-h"))
    compiler = command("c++", "--version").splitlines()[0]
    return [
        f"- Processor: {cpu.group(1) if cpu else 'unknown'}, {command('nproc')} cores available",
        f"- Memory: {memory.group(1) if memory else 'unknown'}",
        f"- System: {platform.system()} {platform.release()}, {compiler}",
        f"- Commit: {command('git', 'rev-parse', '--short', 'HEAD')}, "
        f"run {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
    ]


def read_times(path):
    """{instance: {solver: row}} from the benchmark JSON, plus the tree-reuse rows."""
    with open(path) as f:
        data = json.load(f)
    times, reuse, stereo, grid = {}, {}, {}, {}
    for b in data["benchmarks"]:
        parts = b["name"].split("/")
        if b.get("error_occurred"):
            sys.exit(f"benchmark {b['name']} failed: {b.get('error_message')}")
        if parts[0].startswith("tree_reuse"):
            reuse[parts[1]] = b
        elif parts[0].startswith(GRID_BUILD):
            grid.setdefault(parts[0][len(GRID_BUILD):], {})[parts[1]] = b
        elif parts[0].startswith("stereo_pair"):
            stereo.setdefault(parts[0], {})[parts[1]] = b
        else:
            times.setdefault(parts[0], {})[parts[1]] = b
    return data.get("context", {}), times, reuse, stereo, grid


def grid_builder_summary(grid):
    """The target lines of the grid builder: against the loop of calls on the
    large 4-connected grid, and against the solve on every grid family."""
    if not grid:
        return []
    share = {n: r["builder"]["build_share"] for n, r in grid.items()}
    line = (f"- **Grid builder**: our build ÷ our solve {min(share.values()):.2f} to {max(share.values()):.2f}")
    missed = []
    if GRID_BUILD_VERSUS_LOOP in grid:
        r = grid[GRID_BUILD_VERSUS_LOOP]
        speedup = ratio(r["per_call_loop"]["real_time"], r["builder"]["real_time"])
        processor = ratio(r["per_call_loop"]["build_cpu_ms"], r["builder"]["build_cpu_ms"])
        line += (f"; the loop of calls ÷ the builder on {GRID_BUILD_VERSUS_LOOP} {speedup:.1f} "
                 f"({processor:.1f} in processor time)")
        if speedup < 3:
            missed.append("less than 3× faster than the loop of calls")
    if max(share.values()) > 0.5:
        missed.append(f"build above half the solve on {sum(s > 0.5 for s in share.values())} of {len(share)}")
    return [line + (". Targets met." if not missed else ". Missed: " + "; ".join(missed) + ".")]


def grid_builder_table(grid):
    if not grid:
        return []
    out = ["", "## Grid builder", "",
           "`build_grid` writes a whole grid network from arrays (terminal capacities and one weight array per",
           "neighbour offset) straight into the graph's arrays; the loop of calls builds the same network from the",
           "same arrays with add_node, add_tweights and add_edge into a graph sized up front. Build times in",
           "milliseconds, wall clock and, in brackets, processor time (on a shared machine the wall clock also",
           "counts the time other processes held the core); solve = the max-flow computation that follows.", "",
           "The builder after reset writes into the arrays of its previous build, so it shows the build",
           "without the first-touch page faults of fresh memory.", "",
           "| Instance | Builder | Loop of calls | Loop ÷ builder | Builder after reset | Solve after builder | "
           "Solve after loop | Builder ÷ solve |",
           "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, r in grid.items():
        b, loop = r["builder"], r.get("per_call_loop")
        cells = [f"{b['real_time']:.1f} ({b['build_cpu_ms']:.1f})"]
        if loop:
            cells += [f"{loop['real_time']:.1f} ({loop['build_cpu_ms']:.1f})",
                      f"{ratio(loop['real_time'], b['real_time']):.1f} "
                      f"({ratio(loop['build_cpu_ms'], b['build_cpu_ms']):.1f})"]
        else:
            cells += ["", ""]
        again = r.get("builder_after_reset")
        cells += [f"{again['real_time']:.1f} ({again['build_cpu_ms']:.1f})" if again else ""]
        cells += [f"{b['solve_ms']:.1f}", f"{loop['solve_ms']:.1f}" if loop else "", f"{b['build_share']:.2f}"]
        out.append(f"| {name} | " + " | ".join(cells) + " |")
    return out


STEREO_METHODS = [  # method, what it is
    ("ours", "ours"),
    ("classic", "classic (32 labels)"),
    ("opencv_sgbm", "OpenCV StereoSGBM"),
]
STEREO_BAD_TARGET = 0.25   # our bad-pixel share ÷ SGBM's, at most
STEREO_TIME_TARGET = 10    # our time ÷ SGBM's, at most


def stereo_pair_name(prefix):
    """'stereo_pair_aloe_bundled_160x138' -> 'aloe_bundled 160×138'."""
    name, size = prefix[len("stereo_pair_"):].rsplit("_", 1)
    return f"{name} {size.replace('x', '×')}"


def stereo_ratios(runs):
    """(our bad ÷ SGBM's bad, our time ÷ SGBM's time, our bad ÷ SGBM's at threshold 0.5), or None
    without both runs."""
    if "ours" not in runs or "opencv_sgbm" not in runs:
        return None
    ours, sgbm = runs["ours"], runs["opencv_sgbm"]
    return (ratio(ours["bad_pixel_share"], sgbm["bad_pixel_share"]), ratio(ours["real_time"], sgbm["real_time"]),
            ratio(ours["bad_half_share"], sgbm["bad_half_share"]))


def stereo_target_line(title, target, ratios, pick, digits):
    measured = {pair: pick(r) for pair, r in ratios.items() if r is not None}
    if not measured:
        return [f"- **{title}** (at most {target}): not measured."]
    missed = {pair: v for pair, v in measured.items() if v > target}
    spread = f"{min(measured.values()):.{digits}f} to {max(measured.values()):.{digits}f} over {len(measured)} pairs"
    if not missed:
        return [f"- **{title}** (at most {target}): {spread}. Met."]
    worst = ", ".join(f"{stereo_pair_name(p)} {v:.{digits}f}" for p, v in missed.items())
    return [f"- **{title}** (at most {target}): {spread}. Missed on {len(missed)} of {len(measured)}: {worst}."]


def stereo_summary(stereo):
    if not stereo:
        return []
    ratios = {pair: stereo_ratios(runs) for pair, runs in stereo.items()}
    return (stereo_target_line("Stereo accuracy, our bad-pixel share ÷ SGBM's", STEREO_BAD_TARGET, ratios,
                               lambda r: r[0], 3) +
            stereo_target_line("Stereo accuracy at threshold 0.5, our bad-pixel share ÷ SGBM's", 1, ratios,
                               lambda r: r[2], 3) +
            stereo_target_line("Stereo time, ours ÷ SGBM's", STEREO_TIME_TARGET, ratios, lambda r: r[1], 1))


def stereo_comparison(stereo):
    if not stereo:
        return []
    out = ["", "## Stereo matching next to OpenCV", "",
           "Each method on each pair, without reading, writing or showing images. The pairs: the bundled",
           "Aloe pair (data/, 1/8 size), Aloe at 1/4 size (`scripts/make_sample.sh --scale 4`), and three",
           "rendered pairs with exact truth at every pixel (`maxflow_render_pairs`): textured slanted planes",
           "with occlusions, the same kind with the right view at gain 0.85 and offset 12, and weak texture.",
           "Every method gets the smallest multiple of 16 disparities above the pair's largest true",
           "disparity. Ours runs with one setting of its parameters (the defaults) on every pair; the",
           "classic method (the program's run without arguments) only where 32 labels reach the largest",
           "true disparity; SGBM with the best of block size 3, 5, 7 × modes SGBM, HH, 3WAY on each pair",
           "(P1 = 8·b², P2 = 32·b², uniqueness 10, speckle window 100, range 32), and only that setting timed.",
           "Bad pixels: the share of pixels with a known truth whose disparity is more than 1 off (0.5,",
           "2 in the columns beside it), pixels without a disparity (SGBM's invalid ones, among them the",
           "leftmost columns it does not match) counted as bad; non-occluded: the same at 1 over the pixels",
           "the right view shows (by the left truth: the match inside the view and not covered by a",
           "surface nearer by more than one). Time: wall clock, mean of 3 runs (10 for SGBM).", "",
           "| Pair | Disparities | Method | Time (ms) | Bad > 1 | Bad > 0.5 | Bad > 2 | Bad > 1, non-occluded "
           "| Ours ÷ SGBM, bad | Ours ÷ SGBM, time |",
           "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|"]
    for pair, runs in stereo.items():
        r = stereo_ratios(runs)
        for method, title in STEREO_METHODS:
            b = runs.get(method)
            if b is None:
                out.append(f"| {stereo_pair_name(pair)} | | {title} | n/a | n/a | | | | | |")
                continue
            if b.get("label"):
                title += f" ({b['label']})"
            cells = [f"{int(b['disparities'])}", title, f"{b['real_time']:.1f}"]
            cells += [f"{100 * b[share]:.1f}%" for share in
                      ("bad_pixel_share", "bad_half_share", "bad_two_share", "bad_visible_share")]
            cells += [f"{r[0]:.3f}", f"{r[1]:.1f}"] if method == "ours" and r else ["", ""]
            out.append(f"| {stereo_pair_name(pair)} | " + " | ".join(cells) + " |")
    out += ["", "The maps of the slanted pair (left to right: ours, SGBM's best, the truth; one colour scale, "
            "black = no disparity):", "", "![Disparity maps of the slanted pair](stereo_maps.png)"]
    return out


def read_peaks(path, times):
    """{instance: {solver: (solver's peak MB, whole process's peak MB)}}; the
    flow of every memory run must equal the timed runs' flow."""
    peaks = {}
    with open(path) as f:
        for line in f:
            instance, solver, flow, solver_kb, process_kb = line.split()
            timed = times[instance][OURS]["flow"]
            if int(flow) != int(timed):
                sys.exit(f"{instance}: {solver} found flow {flow} in its memory run, the timed runs {int(timed)}")
            peaks.setdefault(instance, {})[solver] = (int(solver_kb) / 1024, int(process_kb) / 1024)
    return peaks


def ratio(x, y):
    return x / y if y > 0 else float("inf")


def instance_rows(name, runs, peaks):
    ours = runs[OURS]
    rows = []
    measured = peaks.get(name, {})
    for solver in [OURS, GRID_SOLVER] + PEERS:
        if solver == GRID_SOLVER and solver not in runs:
            continue  # not a grid
        if solver not in runs:
            rows.append(f"| {name} | {solver} | not run | | | | | |")
            continue
        b = runs[solver]
        cells = [f"{b['build_ms']:.2f}", f"{b['real_time']:.2f}", f"{ratio(b['real_time'], ours['real_time']):.1f}"]
        if solver in measured:
            peak, process = measured[solver]
            share = "" if solver == OURS else f"{ratio(measured[OURS][0], peak):.2f}"
            cells += [f"{peak:.1f}", share, f"{process:.1f}"]
        else:
            cells += ["", "", ""]
        rows.append(f"| {name} | {solver} | " + " | ".join(cells) + " |")
    return rows


def family_summary(prefix, title, targeted, times, peaks):
    names = [n for n in times if n.startswith(prefix)]
    if not names:
        return []
    speedups = [ratio(times[n]["boost_push_relabel"]["real_time"], times[n][OURS]["real_time"]) for n in names]
    build_share = [ratio(times[n][OURS]["build_ms"], times[n][OURS]["real_time"]) for n in names]
    memory = [ratio(peaks[n][OURS][0], peaks[n]["boost_push_relabel"][0]) for n in names
              if OURS in peaks.get(n, {}) and "boost_push_relabel" in peaks[n]]
    line = (f"- **{title}**: Boost's solve time ÷ ours {min(speedups):.1f} to {max(speedups):.1f}; "
            f"our build ÷ our solve {min(build_share):.2f} to {max(build_share):.2f}; " +
            (f"our peak memory ÷ Boost's {min(memory):.2f} to {max(memory):.2f}" if memory
             else "peak memory not measured"))
    if not targeted:
        return [line + " (no target: this algorithm's weak family)."]
    missed = []
    if min(speedups) < 10:
        missed.append(f"speed-up below 10× on {sum(s < 10 for s in speedups)} of {len(names)}")
    if max(build_share) >= 1:
        missed.append(f"build not cheaper than solve on {sum(b >= 1 for b in build_share)} of {len(names)}")
    if memory and max(memory) > 0.2:
        missed.append(f"memory above 1/5 of Boost's on {sum(m > 0.2 for m in memory)} of {len(names)}")
    return [line + (". Targets met." if not missed else ". Missed: " + "; ".join(missed) + ".")]


def grid_solver_summary(times, peaks, grid):
    """The target lines of the grid solver against Graph on the same instances: solve time, memory per
    cell on the 3-D family, and build time against Graph's grid builder."""
    names = [n for n in times if GRID_SOLVER in times[n]]
    if not names:
        return []
    out = []
    for prefix in GRID_SOLVER_FAMILIES:
        family = [n for n in names if n.startswith(prefix)]
        if not family:
            continue
        speedups = [ratio(times[n][OURS]["real_time"], times[n][GRID_SOLVER]["real_time"]) for n in family]
        line = (f"- **Grid solver, {prefix}**: Graph's solve time ÷ the grid solver's "
                f"{min(speedups):.2f} to {max(speedups):.2f}")
        memory = [(n, peaks[n][GRID_SOLVER][0], peaks[n][OURS][0]) for n in family
                  if GRID_SOLVER in peaks.get(n, {}) and OURS in peaks[n]]
        if memory:
            line += "; peak memory per cell " + ", ".join(
                f"{g * 2**20 / times[n][OURS]['nodes']:.0f} B against Graph's {o * 2**20 / times[n][OURS]['nodes']:.0f} B"
                f" ({ratio(g, o):.2f})" for n, g, o in memory)
        builds = [(n, times[n][GRID_SOLVER]["build_ms"], grid[n]["builder"]["real_time"]) for n in family if n in grid]
        if builds:
            line += "; build ÷ Graph's grid builder " + ", ".join(f"{ratio(b, g):.2f}" for _, b, g in builds)
        missed = []
        if min(speedups) < 2:
            missed.append(f"solve less than 2× faster on {sum(s < 2 for s in speedups)} of {len(family)}")
        if prefix == GRID_SOLVER_MEMORY_FAMILY and memory and max(ratio(g, o) for _, g, o in memory) > 0.25:
            missed.append("memory above a quarter of Graph's")
        if builds and max(ratio(b, g) for _, b, g in builds) >= 1:
            missed.append("build not faster than Graph's grid builder")
        out.append(line + (". Targets met." if not missed else ". Missed: " + "; ".join(missed) + "."))
    return out


def volume_section(path):
    """The record of scripts/bench_volume.sh: one large volume cut by the grid solver."""
    if not path or not os.path.exists(path):
        return []
    with open(path) as f:
        fields = f.read().split()
    v = dict(zip(fields[::2], fields[1::2]))
    side = int(v["side"])
    cells = int(v["cells"])
    return ["", "## A large volume", "",
            f"The {side}×{side}×{side} segmentation volume, generated like the 3-D grid family (same generator "
            "and seed, 6-connected) but straight into the grid arrays, cut by the grid solver "
            "(`GridGraph<int,int,long long>`) with `scripts/bench_volume.sh`, a run of its own apart from the "
            f"suite above (commit {v['commit']}, {v['date']}). A `Graph` of this volume would need about "
            f"{cells * 220 / 2**30:.0f} GB (220 B per cell as measured on the 3-D family), more than this machine has.",
            "", "| Cells | Flow | Build (s) | Solve (s) | Solver's peak (GB) | Per cell (B) | Process peak (GB) |",
            "|---:|---:|---:|---:|---:|---:|---:|",
            f"| {cells} | {v['flow']} | {float(v['build_s']):.2f} | {float(v['solve_s']):.2f} | "
            f"{int(v['solver_peak_kb']) / 2**20:.2f} | {int(v['solver_peak_kb']) * 1024 / cells:.1f} | "
            f"{int(v['process_peak_kb']) / 2**20:.2f} |",
            "", f"Generating the volume took {float(v['generation_s']):.1f} s; the process peak includes the "
            "volume's arrays (terminal capacities and one weight array per offset)."]


def main():
    context, times, reuse, stereo, grid = read_times(sys.argv[1])
    peaks = read_peaks(sys.argv[2], times)
    out = ["# Benchmark results", "",
           "Written by `scripts/bench.sh`; do not edit by hand. How the suite works and what the",
           "targets are: README.md, section Benchmarks. The profile of our solver and the",
           "speed-up proposals drawn from it: [PROFILE.md](PROFILE.md).", "",
           "## Machine", ""] + machine() + [
           f"- Run: `scripts/bench.sh{(' ' + os.environ['BENCH_ARGUMENTS']) if os.environ.get('BENCH_ARGUMENTS') else ''}`"
           + (" (only the benchmarks the filter names)" if os.environ.get("BENCH_ARGUMENTS") else " (all benchmarks)"),
           "- A shared machine: other developers' builds and tests may have run at the same time,",
           "  so single timings can be noisy by some tens of percent.",
           f"- Google Benchmark's own library build type: {context.get('library_build_type', 'unknown')} "
           "(it only affects the harness; all solvers are built Release, -O2 or -O3 as CMake sets).",
           "", "## Against the targets", "",
           "Targets on the grid and stereo families: solve ≥ 10× faster than Boost push-relabel, "
           "build cheaper than solve, peak memory ≤ 1/5 of Boost's. The grid builder: ≥ 3× faster than the "
           "loop of calls on the 1024×1024 4-connected grid, its build ≤ half the solve on every grid family. "
           "The grid solver, against `Graph` on the same grids: solve ≥ 2× faster on the 2-D 4- and 8-connected "
           "and 3-D 6-connected families, peak memory per cell ≤ a quarter of Graph's on the 3-D family, build "
           "faster than Graph's grid builder. "
           "The stereo matcher, on every pair: bad-pixel share ≤ 1/4 of StereoSGBM's, time ≤ 10× SGBM's.", ""]
    for prefix, title, targeted in FAMILIES:
        out += family_summary(prefix, title, targeted, times, peaks)
    if reuse:
        r, f = reuse["reuse_solve_after_100_changes"], reuse["fresh_solve_after_100_changes"]
        out += [f"- **Tree reuse**, 1024×1024 4-connected grid, 100 terminal capacities changed: "
                f"reuse solve {r['real_time']:.3f} ms against a fresh solve of {f['real_time']:.1f} ms "
                f"(plus {f['build_ms']:.1f} ms to build it): {ratio(f['real_time'], r['real_time']):.0f}× faster; "
                f"the flows agree."]
    out += grid_builder_summary(grid)
    out += grid_solver_summary(times, peaks, grid)
    out += stereo_summary(stereo)
    out += grid_builder_table(grid)
    out += volume_section(sys.argv[3] if len(sys.argv) > 3 else None)
    out += stereo_comparison(stereo)
    out += ["", "## Per instance", "",
            "Times in milliseconds: build = the network built through the solver's public interface, "
            "solve = the max-flow computation; means of 2 to 20 runs for ours, of up to 2 for Boost, one run of LEMON. "
            "Ours is `Graph<int,int,int>`; grid_solver is `GridGraph<int,int,long long>`, built from the "
            "instance's grid arrays. Solve ratio = the solver's solve time ÷ ours. Peak = the resident memory the solver added, "
            "at its highest, to a process of its own that first generated the instance (MB; from "
            "/proc/self/status after resetting the high-water mark). Ours ÷ peer = our peak ÷ the "
            "peer's. Process = that process's whole peak as /usr/bin/time reports it, generation "
            "included (MB). All solvers found the same flow "
            "value on every instance (the run fails otherwise). LEMON Preflow is left out above "
            "300 000 nodes: it has no global relabelling, and its first phase took 213 s on the "
            "1024×1024 grid in a trial run.", "",
            "| Instance | Solver | Build | Solve | Solve ratio | Peak MB | Ours ÷ peer | Process MB |",
            "|---|---|---:|---:|---:|---:|---:|---:|"]
    for name, runs in times.items():
        out += instance_rows(name, runs, peaks)
    out += ["", "Nodes and edges (edges = arc pairs, terminal links not counted):", ""]
    out += [f"- {n}: {int(r[OURS]['nodes'])} nodes, {int(r[OURS]['edges'])} edges, flow {int(r[OURS]['flow'])}"
            for n, r in times.items()]
    print("\n".join(out))


if __name__ == "__main__":
    main()
