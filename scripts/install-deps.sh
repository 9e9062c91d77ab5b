#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
# Usage: scripts/install-deps.sh run|test|bench|sample
# Works as root or through sudo, also on a minimal Debian 12.
set -euo pipefail

build=(g++ make cmake pkg-config libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-highgui-dev libxcb1-dev)
case "${1:-run}" in
  run)   wanted=("${build[@]}") ;;
  test)  wanted=("${build[@]}" libgtest-dev libboost-graph-dev xvfb xdotool x11-apps imagemagick
                 libbenchmark-dev liblemon-dev libopencv-calib3d-dev clang libclang-rt-14-dev
                 pybind11-dev python3-dev python3-numpy python3-pytest python3-networkx debootstrap
                 python3-pip python3-venv python3-setuptools python3-pybind11 libopenmpi-dev openmpi-bin git) ;;
  bench) wanted=("${build[@]}" libbenchmark-dev libboost-graph-dev liblemon-dev libopencv-calib3d-dev opencv-doc time python3
                 pybind11-dev python3-dev python3-numpy libopenmpi-dev openmpi-bin) ;;
  sample) wanted=(g++ libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev opencv-doc) ;;
  *) echo "usage: $0 run|test|bench|sample" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
