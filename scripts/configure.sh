#!/usr/bin/env bash
# Configures a build folder with exactly the named parts switched on and
# every other optional part off, each named part required (a missing
# dependency is a configure error, never a silently skipped part).
#
# The parts are read from the MAXFLOW_BUILD_<PART> options of the top-level
# CMakeLists.txt, so a part added later is off in every script that does not
# name it, and a script never needs packages for parts it does not build.
#
# Usage: scripts/configure.sh BUILD_DIR "PART ..." [cmake argument ...]
#   PART is an option's suffix in lower case: stereo, tools, tests, python, ...
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR \"PART ...\" [cmake argument ...]" >&2
  exit 2
fi
dir="$1" wanted="$2"
shift 2

mapfile -t parts < <(sed -n 's/^[[:space:]]*option(MAXFLOW_BUILD_\([A-Z_]*\)[[:space:]].*/\1/p' CMakeLists.txt)
for part in $wanted; do
  upper=$(tr '[:lower:]' '[:upper:]' <<<"$part")
  if ! printf '%s\n' "${parts[@]}" | grep -qx "$upper"; then
    echo "configure: no part '$part'; the parts are: $(printf '%s ' "${parts[@]}" | tr '[:upper:]' '[:lower:]')" >&2
    exit 2
  fi
done

switches=()
for part in "${parts[@]}"; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$part")
  if [[ " $wanted " == *" $lower "* ]]; then switches+=("-DMAXFLOW_BUILD_$part=ON")
  else switches+=("-DMAXFLOW_BUILD_$part=OFF"); fi
done
cmake -S . -B "$dir" -DMAXFLOW_REQUIRE_ALL_PARTS=ON "${switches[@]}" "$@" >/dev/null
