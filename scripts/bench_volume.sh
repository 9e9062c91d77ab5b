#!/usr/bin/env bash
# Cuts one large segmentation volume (512 x 512 x 512 by default) with the
# grid solver and records its build and solve times and peak memory in
# bench/volume.txt, which scripts/bench.sh puts into bench/RESULTS.md. Kept
# out of scripts/bench.sh: it takes minutes and some 10 GB of memory.
# Usage: scripts/bench_volume.sh [SIDE]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench

dir=build/bench
scripts/configure.sh "$dir" "benchmarks stereo" -DCMAKE_BUILD_TYPE=Release
cmake --build "$dir" -j "$(nproc)" --target maxflow_grid_volume

report=$(/usr/bin/time -f 'process_peak_kb %M' "$dir/bench/maxflow_grid_volume" "${1:-512}" 2>&1)
echo "$report"
{
  echo "$report" | tr '\n' ' '
  echo "commit $(git rev-parse --short HEAD) date $(date -u +%Y-%m-%dT%H:%MZ)"
} >bench/volume.txt
echo "Wrote bench/volume.txt"
