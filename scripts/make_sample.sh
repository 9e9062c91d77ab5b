#!/usr/bin/env bash
# Re-makes data/leftb.bmp, data/rightb.bmp and data/truth.png from the
# Middlebury 'Aloe' pair that Debian's opencv-doc package ships, by building
# and running scripts/make_sample.cpp (OpenCV core, imgproc, imgcodecs).
# Usage: scripts/make_sample.sh [source folder]
set -euo pipefail
cd "$(dirname "$0")/.."

source_dir="${1:-/usr/share/doc/opencv-doc/examples/data}"
# 1/8 brings the largest true disparity (211 at full size) to 26.4 of the 32 labels.
scale=8

for f in aloeL.jpg aloeR.jpg aloeGT.png; do
  if [ ! -r "$source_dir/$f" ]; then
    echo "make_sample: $source_dir/$f not found; install Debian's opencv-doc package" >&2
    exit 1
  fi
done

helper_dir=$(mktemp -d)
trap 'rm -rf "$helper_dir"' EXIT
g++ -std=c++17 -O2 -Wall -Wextra -I/usr/include/opencv4 scripts/make_sample.cpp \
  -o "$helper_dir/make_sample" -lopencv_imgcodecs -lopencv_imgproc -lopencv_core
"$helper_dir/make_sample" "$source_dir" data "$scale"
