#!/usr/bin/env bash
# Benchmarks the max-flow library against Boost.Graph push-relabel and LEMON
# Preflow, the stereo matcher against OpenCV's StereoSGBM, the Python module
# against the C++ grid builder and labelling engine, and maxflow_grid under
# mpirun against the program alone, and writes
# bench/RESULTS.md and the stereo figure bench/stereo_maps.png. Takes a few minutes on two cores.
# Usage: scripts/bench.sh [extra Google Benchmark arguments, e.g. --benchmark_filter=grid2d]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench

dir=build/bench
scripts/configure.sh "$dir" "benchmarks stereo python tools mpi" -DCMAKE_BUILD_TYPE=Release
cmake --build "$dir" -j "$(nproc)" --target maxflow_bench maxflow_peak maxflow_grid_timing maxflow_labelling_bench \
  maxflow_labelling_timing maxflow_grid_threads_bench flowcut maxflow_grid

# The stereo comparison's Aloe pair at 1/4 size, made from Debian's opencv-doc.
scripts/make_sample.sh --scale 4 --output "$dir/aloe_quarter" >/dev/null

# Times: Google Benchmark, all solvers in one process; it fails when the
# solvers disagree on a flow value.
rm -f "$dir/stereo_maps.png"
STEREO_BENCH_ALOE_QUARTER="$dir/aloe_quarter" STEREO_BENCH_MAPS="$dir/stereo_maps.png" \
  "$dir/bench/maxflow_bench" --benchmark_out="$dir/times.json" --benchmark_out_format=json "$@"

# Peak memory: one process per instance and solver. The process reports
# its flow (checked against the timed runs) and what the solver added to its
# resident memory; /usr/bin/time the whole process's peak, instance
# generation included.
peaks="$dir/peaks.txt"
: >"$peaks"
"$dir/bench/maxflow_peak" --list | while read -r instance solver; do
  grep -q "\"name\": \"$instance/$solver/" "$dir/times.json" || continue  # filtered out
  report=$(/usr/bin/time -f 'process_peak_kb %M' "$dir/bench/maxflow_peak" "$instance" "$solver" 2>&1)
  flow=$(sed -n 's/^flow \([0-9-]*\) .*/\1/p' <<<"$report")
  solver_kb=$(sed -n 's/.*solver_peak_kb \([0-9]*\).*/\1/p' <<<"$report")
  process_kb=$(sed -n 's/^process_peak_kb \([0-9]*\)$/\1/p' <<<"$report")
  echo "$instance $solver $flow $solver_kb $process_kb" >>"$peaks"
done

# The Python module against the C++ grid builder and labelling engine, with the
# interpreter it was built for.
python=$(sed -n 's/^MAXFLOW_PYTHON_EXECUTABLE:INTERNAL=//p' "$dir/CMakeCache.txt")
PYTHONPATH="$dir/python" "$python" bench/python_grid.py "$dir/bench/maxflow_grid_timing" >"$dir/python.md"
PYTHONPATH="$dir/python" "$python" bench/python_labelling.py "$dir/bench/maxflow_labelling_timing" \
  >"$dir/python_labelling.md"

# The grid solver on two and four threads against one.
"$dir/bench/maxflow_grid_threads_bench" >"$dir/grid_threads.md"

# maxflow_grid on 2 and 4 processes against the program alone: time, each
# process's peak memory, the same flow.
"$python" bench/grid_mpi.py "$dir/mpi/maxflow_grid" mpirun >"$dir/grid_mpi.md"

# The labelling engine: expansion cycles on one and two threads, memory, and ICM's energy.
"$dir/bench/maxflow_labelling_bench" >"$dir/labelling.md"

# The large volume's figures come from its own, earlier run (scripts/bench_volume.sh).
BENCH_ARGUMENTS="$*" python3 bench/results_table.py "$dir/times.json" "$peaks" bench/volume.txt >"$dir/RESULTS.md"
{ echo; cat "$dir/grid_threads.md"; echo; cat "$dir/grid_mpi.md"; echo; cat "$dir/python.md"; echo
  cat "$dir/labelling.md"; echo
  cat "$dir/python_labelling.md"; } \
  >>"$dir/RESULTS.md"
mv "$dir/RESULTS.md" bench/RESULTS.md
echo "Wrote bench/RESULTS.md"
if [ -f "$dir/stereo_maps.png" ]; then  # not when the filter left the slanted pair out
  mv "$dir/stereo_maps.png" bench/stereo_maps.png
  echo "Wrote bench/stereo_maps.png"
fi
