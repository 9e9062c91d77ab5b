#!/usr/bin/env bash
# Builds and installs the library from this source tree, then builds and runs
# small consumer projects against it, as users of the package would.
# Usage: consumers.sh <source folder> <c++ compiler> static|shared|subproject
set -euo pipefail

source_dir=$1 cxx=$2 mode=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
configure() { cmake -S "$1" -B "$2" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release "${@:3}" >"$work/log" 2>&1 \
  || { cat "$work/log"; exit 1; }; }
fail() { echo "consumers: $*" >&2; exit 1; }
expect_output() {  # program
  local out
  out=$("$1") || fail "$1 failed: $out"
  [ "$out" = "flow 3, node 1 on the source side" ] || fail "$1 printed: $out"
}

install_package() {  # shared library: ON|OFF
  configure "$source_dir" "$work/build" -DBUILD_SHARED_LIBS="$1" -DMAXFLOW_BUILD_STEREO=OFF \
    -DMAXFLOW_BUILD_TESTS=OFF -DMAXFLOW_BUILD_BENCHMARKS=OFF -DMAXFLOW_BUILD_PYTHON=OFF
  cmake --build "$work/build" -j "$jobs" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
  for f in include/maxflow/graph.h include/maxflow/block.h include/maxflow/check.h include/maxflow/value_rules.h \
           include/maxflow/grid.h include/maxflow/grid_field.h include/maxflow/grid_graph.h include/maxflow/labelling.h \
           include/maxflow/threads.h bin/maxflow_solve \
           bin/maxflow_grid; do
    [ -e "$work/prefix/$f" ] || fail "$f was not installed"
  done
  find "$work/prefix" -name maxflowConfig.cmake | grep -q . || fail "no CMake package config installed"
  find "$work/prefix" -name maxflowConfigVersion.cmake | grep -q . || fail "no package version file installed"
  find "$work/prefix" -name LICENSE | grep -q . || fail "no licence installed"
  pc=$(find "$work/prefix" -name maxflow.pc)
  [ -n "$pc" ] || fail "no pkg-config file installed"
  pc_dir=$(dirname "$pc")
}

run_installed_consumers() {
  configure "$here/installed_consumer" "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix"
  cmake --build "$work/consumer" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  expect_output "$work/consumer/consumer"

  # Without CMake: the compiler and pkg-config alone.
  # shellcheck disable=SC2046
  "$cxx" -std=c++17 "$here/consumer.cpp" -o "$work/pkg_consumer" \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs maxflow) \
    -Wl,-rpath,"$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir maxflow)"
  expect_output "$work/pkg_consumer"
  # Code written when the headers had no folder of their own still compiles.
  # shellcheck disable=SC2046
  echo '#include "graph.h"' | "$cxx" -std=c++17 -x c++ -fsyntax-only - \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags maxflow) || fail '"graph.h" is not found through pkg-config'
  # Each installed header compiles on its own, opens no door for tests, and
  # the headers below Graph's layer do not pull Graph in.
  local header name
  for header in "$work/prefix/include/maxflow/"*.h; do
    name=$(basename "$header")
    echo "#include <maxflow/$name>" | "$cxx" -std=c++17 -x c++ -fsyntax-only - -I"$work/prefix/include" \
      || fail "maxflow/$name does not compile on its own"
    ! grep -q 'TestAccess' "$header" || fail "maxflow/$name names a test's access struct"
  done
  for name in grid_field.h labelling.h threads.h; do
    printf '#include <maxflow/%s>\n#ifdef MAXFLOW_GRAPH_H\n#error\n#endif\n' "$name" \
      | "$cxx" -std=c++17 -x c++ -fsyntax-only - -I"$work/prefix/include" || fail "maxflow/$name pulls in graph.h"
  done
  # A prefix with a space and a non-ASCII byte, which pkg-config escapes:
  # the README's form, through eval, reads them back (the .pc file finds
  # its prefix from its own place, so a copy of the install will do).
  local odd="$work/my tools/zoë" readme_form
  readme_form='eval "c++ -std=c++17 my_program.cpp $(pkg-config --cflags --libs maxflow)"'
  grep -qF "$readme_form" "$source_dir/README.md" || fail "the README does not give the eval form"
  mkdir -p "$work/my tools" && cp -a "$work/prefix" "$odd" && cp "$here/consumer.cpp" "$work/my_program.cpp"
  local odd_pc="$odd/${pc_dir#"$work/prefix/"}"
  (cd "$work" && export PKG_CONFIG_PATH="$odd_pc" &&
    eval "\"$cxx\" -std=c++17 my_program.cpp $(pkg-config --cflags --libs maxflow) -o odd_consumer") \
    || fail "the README's eval form fails for a prefix with a space and a non-ASCII byte"
  LD_LIBRARY_PATH="$(dirname "$odd_pc")" expect_output "$work/odd_consumer"
  [ "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --modversion maxflow)" = "$(sed -n 's/^project(maxflow VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt")" ] \
    || fail "pkg-config reports another version than the project's"

  printf 'p max 2 1\nn 1 s\nn 2 t\na 1 2 7\n' >"$work/tiny.max"
  "$work/prefix/bin/maxflow_solve" "$work/tiny.max" | grep -qx 'flow: 7' || fail "installed maxflow_solve failed"
}

case "$mode" in
  static)
    install_package OFF
    find "$work/prefix" -name libmaxflow.a | grep -q . || fail "no static library installed"
    run_installed_consumers
    ;;
  shared)
    install_package ON
    lib=$(find "$work/prefix" -name 'libmaxflow.so.*.*' | head -n1)
    [ -n "$lib" ] || fail "no shared library installed"
    soname=$(objdump -p "$lib" | sed -n 's/^ *SONAME *//p')
    major=$(sed -n 's/^project(maxflow VERSION \([0-9]*\)\..*/\1/p' "$source_dir/CMakeLists.txt")
    [ "$soname" = "libmaxflow.so.$major" ] || fail "SONAME is '$soname', not libmaxflow.so.$major"
    run_installed_consumers
    ;;
  subproject)
    configure "$here/subproject_consumer" "$work/consumer" -DMAXFLOW_SOURCE_DIR="$source_dir" \
      -DCMAKE_DISABLE_FIND_PACKAGE_OpenCV=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    cmake --build "$work/consumer" -j "$jobs" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
    expect_output "$work/consumer/consumer"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "consumers: $mode package works"
