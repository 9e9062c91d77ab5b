#!/usr/bin/env bash
# Builds everything and runs every test: a release build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a build whose solver
# checks its invariants after every step of the flow loop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
run_suite() {  # name, ctest label and build target ('' for all), extra cmake arguments...
  local dir="build/$1" label="$2" target="$3"; shift 3
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${label:+-L "$label"}
}

run_suite release '' ''
run_suite sanitize '' '' -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Checking every step is linear per step, so only the randomized solver tests run so.
run_suite checked randomized maxflow_solver_random_test -DMAXFLOW_CHECK_EACH_STEP=ON
