#!/usr/bin/env bash
# Builds the stereo program and runs it on the bundled pair in a scratch
# folder, which then holds result.bmp. Usage: scripts/run.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run

cmake -S . -B build/program -DCMAKE_BUILD_TYPE=Release -DMAXFLOW_BUILD_TESTS=OFF -DMAXFLOW_BUILD_BENCHMARKS=OFF \
  -DMAXFLOW_REQUIRE_ALL_PARTS=ON >/dev/null
cmake --build build/program -j "$(nproc)" --target maxflow_stereo

scratch="${1:-build/run}"
mkdir -p "$scratch"
cp data/leftb.bmp data/rightb.bmp "$scratch/"
program="$PWD/build/program/stereo/stereo"
cd "$scratch"
"$program"
echo "Disparity map: $PWD/result.bmp"
