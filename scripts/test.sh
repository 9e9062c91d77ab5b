#!/usr/bin/env bash
# Builds everything and runs every test: a release build (with the package
# and consumer checks), a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a build whose solver checks its invariants
# after every step of the flow loop, and a minute of fuzzing the DIMACS reader
# and solver and half a minute of the .npy reader, under both sanitizers. After the release build, the README's
# main command runs on a minimal fresh Debian 12 (needs root). A part whose
# dependencies are missing is an error here, never a silently skipped suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
run_suite() {  # name, ctest arguments, build targets ('' for all), extra cmake arguments...
  local dir="build/$1" selection="$2" targets="$3"; shift 3
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMAXFLOW_REQUIRE_ALL_PARTS=ON "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 $selection
}

# The README's main command on a fresh system runs beside the release build,
# mostly waiting for packages, and is judged against that build's program.
# The fresh system is made once for this run and removed at its end, also on
# failure; the run is stopped then, as a process group of its own.
fresh_base="$PWD/build/fresh-system-base" fresh_results="$PWD/build/fresh-system-results"
mkdir -p build
FRESH_SYSTEM_BASE="$fresh_base" setsid scripts/check_fresh_system.sh run "$fresh_results" \
  >build/fresh-system.log 2>&1 </dev/null &
fresh_run=$!
trap 'kill -- -$fresh_run 2>/dev/null || true; wait $fresh_run 2>/dev/null || true
      rm -rf --one-file-system "$fresh_base"' EXIT

run_suite release '' ''

fresh_status=0
wait $fresh_run || fresh_status=$?
cat build/fresh-system.log
[ "$fresh_status" -eq 0 ]
scripts/check_fresh_system.sh compare "$fresh_results" build/release/stereo/stereo
# The Python module stays out of the sanitizer build: python3 loads a module
# built with AddressSanitizer only with the runtime preloaded into the
# interpreter, which then reports the interpreter's own allocations.
run_suite sanitize '-LE package' '' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAXFLOW_BUILD_BENCHMARKS=OFF \
  -DMAXFLOW_BUILD_PYTHON=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Checking every step is linear per step, so only the randomized solver tests run so.
run_suite checked '-L randomized' 'maxflow_solver_random_test maxflow_grid_graph_test' -DMAXFLOW_CHECK_EACH_STEP=ON \
  -DMAXFLOW_BUILD_BENCHMARKS=OFF

# The fuzzer: clang only, in a build of its own that compiles just the
# library, the reader and the target, instrumented. New inputs go to a
# scratch folder; the seed corpus in the repository is only read. Any
# finding (a crash, a sanitizer report, a broken check) fails the step.
if ! command -v clang++ >/dev/null; then
  echo "The fuzzer cannot be built: clang++ is missing (Debian: apt-get install clang libclang-rt-14-dev)." >&2
  exit 1
fi
fuzz_dir=build/fuzz
cmake -S . -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMAXFLOW_REQUIRE_ALL_PARTS=ON -DMAXFLOW_BUILD_FUZZERS=ON -DMAXFLOW_BUILD_STEREO=OFF \
  -DMAXFLOW_BUILD_TESTS=OFF -DMAXFLOW_BUILD_BENCHMARKS=OFF -DMAXFLOW_INSTALL=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$fuzz_dir" -j "$jobs" --target maxflow_dimacs_fuzz maxflow_npy_fuzz
rm -rf "$fuzz_dir/corpus" && mkdir -p "$fuzz_dir/corpus/dimacs" "$fuzz_dir/corpus/npy"
"$fuzz_dir/tests/fuzz/maxflow_dimacs_fuzz" -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$fuzz_dir/" "$fuzz_dir/corpus/dimacs" tests/fuzz/corpus/dimacs
"$fuzz_dir/tests/fuzz/maxflow_npy_fuzz" -max_total_time=30 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$fuzz_dir/" "$fuzz_dir/corpus/npy" tests/fuzz/corpus/npy
