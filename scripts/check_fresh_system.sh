#!/usr/bin/env bash
# Runs the README's main command, `bash scripts/run.sh`, on a minimal fresh
# Debian 12 (debootstrap --variant=minbase bookworm, nothing else installed)
# with a clean clone of the commit under test, and fails unless it writes
# result.bmp identical to EXPECTED_PROGRAM's, prints the program's standard
# output line for line as EXPECTED_PROGRAM does on the bundled pair (the
# processor-time line aside), and prints no error.
#
# Two phases, so that a caller can run the first while it builds the
# program to compare with: `run RESULTS` leaves what the command printed
# and wrote in the folder RESULTS; `compare RESULTS EXPECTED_PROGRAM` judges
# it. Without a phase, both in turn.
#
# A machine where the check cannot run (not root, no debootstrap) fails it:
# a main command that nobody could check must not pass as checked.
#
# The fresh system is made once into FRESH_SYSTEM_BASE when that is set (a
# folder the caller removes after its last step) and copied for every run,
# so that each run starts fresh; without it, into a scratch folder. Scratch
# folders are removed at the end, on failure too.
#
# Usage: scripts/check_fresh_system.sh EXPECTED_PROGRAM
#        scripts/check_fresh_system.sh run RESULTS
#        scripts/check_fresh_system.sh compare RESULTS EXPECTED_PROGRAM
set -euo pipefail
cd "$(dirname "$0")/.."

mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
say() { echo "fresh-system check: $*" >&2; }
usage() {
  echo "usage: $0 EXPECTED_PROGRAM | run RESULTS | compare RESULTS EXPECTED_PROGRAM" >&2
  exit 2
}

# Unmounts everything under the scratch folder before removing it; a mount
# that stays is reported and the folder kept, never removed through it.
scratch=
cleanup() {
  [ -n "$scratch" ] || return 0
  local mounts
  mounts=$(awk -v s="$scratch/" 'index($2, s) == 1 { print $2 }' /proc/mounts | sort -r)
  for m in $mounts; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  if awk -v s="$scratch/" 'index($2, s) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    say "left $scratch in place: something is still mounted under it"
  else
    rm -rf --one-file-system "$scratch"
  fi
}
trap cleanup EXIT
# Stopped by a signal, it still unmounts and removes what it made.
trap 'exit 143' TERM
trap 'exit 130' INT

# Leaves status, stdout, stderr and (when written) result.bmp in RESULTS.
run_phase() {
  local results="$1"
  if [ "$(id -u)" -ne 0 ]; then
    say "needs root (debootstrap and chroot); not run, so it fails"
    return 1
  fi
  if ! command -v debootstrap >/dev/null; then
    say "debootstrap is missing (Debian: apt-get install debootstrap); not run, so it fails"
    return 1
  fi
  mkdir -p build "$results"
  rm -f "$results"/{status,stdout,stderr,result.bmp}
  scratch=$(mktemp -d "$PWD/build/fresh-system.XXXXXX")
  local root="$scratch/root" base=${FRESH_SYSTEM_BASE:-$scratch/base}
  if [ ! -x "$base/bin/bash" ]; then
    say "making a minimal Debian 12 in $base"
    rm -rf --one-file-system "$base"
    if ! debootstrap --variant=minbase bookworm "$base" "$mirror" >"$scratch/debootstrap.log" 2>&1; then
      tail -n 20 "$scratch/debootstrap.log" >&2
      say "debootstrap failed"
      return 1
    fi
  fi
  cp -a "$base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # Services that packages would start inside the chroot stay stopped.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc"
  mkdir -p "$root/dev/pts"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  git clone --quiet --no-hardlinks "$PWD" "$root/root/project"
  git -C "$root/root/project" checkout --quiet --detach "$(git rev-parse HEAD)"

  say "running bash scripts/run.sh on the fresh system"
  local start=$SECONDS status=0
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash -c 'cd /root/project && bash scripts/run.sh' >"$results/stdout" 2>"$results/stderr" </dev/null ||
    status=$?
  say "scripts/run.sh took $((SECONDS - start)) s"
  echo "$status" >"$results/status"
  local result="$root/root/project/build/run/result.bmp"
  if [ -f "$result" ]; then cp "$result" "$results/result.bmp"; fi
  cleanup
  scratch=
}

compare_phase() {
  local results="$1" expected_program
  expected_program=$(realpath "$2")
  scratch=$(mktemp -d "$PWD/build/fresh-system.XXXXXX")
  # What the program prints and writes on the bundled pair, from the build under test.
  local expected="$scratch/expected"
  mkdir -p "$expected"
  cp data/leftb.bmp data/rightb.bmp "$expected/"
  (cd "$expected" && env -u DISPLAY -u WAYLAND_DISPLAY "$expected_program" >stdout 2>/dev/null </dev/null)

  local failures=() status
  status=$(cat "$results/status" 2>/dev/null || echo "unknown (the run did not finish)")
  [ "$status" = 0 ] || failures+=("scripts/run.sh ended with status $status")
  if [ ! -f "$results/result.bmp" ]; then
    failures+=("no result.bmp was written")
  elif ! cmp -s "$results/result.bmp" "$expected/result.bmp"; then
    failures+=("result.bmp differs from the one the build under test writes")
  fi
  # The program's lines end just before run.sh's own last line; the last of
  # them is the processor time, which differs from run to run.
  local lines printed
  lines=$(wc -l <"$expected/stdout")
  printed=$(grep -n '^Disparity map: ' "$results/stdout" 2>/dev/null | tail -n 1 | cut -d: -f1 || true)
  if [ -z "$printed" ] || [ "$printed" -le "$lines" ]; then
    failures+=("the program's standard output is missing")
  else
    sed -n "$((printed - lines)),$((printed - 2))p" "$results/stdout" >"$scratch/program_stdout"
    head -n $((lines - 1)) "$expected/stdout" >"$scratch/expected_stdout"
    cmp -s "$scratch/program_stdout" "$scratch/expected_stdout" ||
      failures+=("the program's standard output differs from the expected lines")
    sed -n "$((printed - 1))p" "$results/stdout" | grep -Eqx '[0-9]+\.[0-9]{6}' ||
      failures+=("the processor-time line is missing")
  fi
  # An error is any line that says so, from the scripts, apt, CMake, the
  # compiler or the program (apt marks its errors and warnings with E: and W:).
  if grep -Eiq '^(E|W):|error|fail|cannot|not found|warning|abort' "$results/stderr" 2>/dev/null; then
    failures+=("the command printed an error")
  fi

  if [ ${#failures[@]} -gt 0 ]; then
    say "standard error of the run:"
    tail -n 40 "$results/stderr" >&2 || true
    say "last lines of its standard output:"
    tail -n 15 "$results/stdout" >&2 || true
    for f in "${failures[@]}"; do say "FAILED: $f"; done
    return 1
  fi
  say "passed: result.bmp and the program's output as expected, no error printed"
}

case "${1:-}" in
  run) [ $# -eq 2 ] || usage; run_phase "$2" ;;
  compare) [ $# -eq 3 ] || usage; compare_phase "$2" "$3" ;;
  '') usage ;;
  *)
    [ $# -eq 1 ] || usage
    results="$PWD/build/fresh-system-results"
    run_phase "$results" || { [ -f "$results/status" ] || exit 1; }
    compare_phase "$results" "$1"
    ;;
esac
