#!/usr/bin/env bash
# Builds the stereo program and runs it on the bundled pair in a scratch
# folder, which then holds result.bmp. Usage: scripts/run.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run

# Only the program's part: the packages of "run" are all it needs.
scripts/configure.sh build/program stereo -DCMAKE_BUILD_TYPE=Release
cmake --build build/program -j "$(nproc)" --target maxflow_stereo

scratch="${1:-build/run}"
mkdir -p "$scratch"
cp data/leftb.bmp data/rightb.bmp "$scratch/"
program="$PWD/build/program/stereo/stereo"
cd "$scratch"
"$program"
echo "Disparity map: $PWD/result.bmp"
