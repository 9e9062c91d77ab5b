#!/usr/bin/env bash
# Makes a stereo pair and its ground truth from the Middlebury 'Aloe' pair
# that Debian's opencv-doc package ships, by building and running
# scripts/make_sample.cpp (OpenCV core, imgproc, imgcodecs).
#
# Usage: scripts/make_sample.sh [--scale N --output DIR] [source folder]
#
# Without options it re-makes the bundled pair: data/leftb.bmp,
# data/rightb.bmp and data/truth.png at 1/8 size, the truth's 8-bit grey
# value 8 times the disparity. With --scale and --output it writes the pair
# at 1/N size into DIR as left.png, right.png and truth.png, the truth 16-bit
# with 256 times the disparity (0 = unknown), as the stereo program's
# disparity files and maxflow_render_pairs have it; e.g. --scale 4 gives
# 320 x 277 with disparities up to 52.8.
set -euo pipefail
cd "$(dirname "$0")/.."

# 1/8 brings the largest true disparity (211 at full size) to 26.4 of the 32 labels.
scale=8
output=
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale="${2:?--scale needs a number}"; shift 2 ;;
    --output) output="${2:?--output needs a folder}"; shift 2 ;;
    -*) echo "usage: $0 [--scale N --output DIR] [source folder]" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ -z "$output" ] && [ "$scale" != 8 ]; then
  echo "make_sample: --scale needs --output (data/ holds the bundled pair at 1/8)" >&2
  exit 2
fi
case "$scale" in
  [1-9] | [1-9][0-9]) ;;
  *) echo "make_sample: the scale is a whole number from 1 to 99, not '$scale'" >&2; exit 2 ;;
esac
source_dir="${1:-/usr/share/doc/opencv-doc/examples/data}"
scripts/install-deps.sh sample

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
if [ -z "$output" ]; then
  "$helper_dir/make_sample" "$source_dir" data "$scale" bundled
else
  mkdir -p "$output"
  "$helper_dir/make_sample" "$source_dir" "$output" "$scale" png16
fi
