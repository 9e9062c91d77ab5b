#!/usr/bin/env bash
# The result window on a display: starts its own Xvfb on a free display, runs
# the program in a scratch folder, waits for the window titled "result",
# checks that a screenshot of it shows result.bmp pixel for pixel, presses a
# key and checks that the program then ends with status 0 and a quiet
# standard error.
# Usage: window_test.sh <stereo program> <image_contains tool> <folder with leftb.bmp and rightb.bmp>
set -euo pipefail

stereo=$1 contains=$2 data=$3
work=$(mktemp -d)
xvfb_pid='' program_pid=''
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "window test: $*" >&2
  if [ -s "$work/err" ]; then sed 's/^/  program stderr: /' "$work/err" >&2; fi
  exit 1
}
running() { kill -0 "$program_pid" 2>/dev/null; }

cp "$data/leftb.bmp" "$data/rightb.bmp" "$work/"
mkdir -m 700 "$work/xdg"

# Xvfb picks a free display itself and reports its number on descriptor 3.
# The screen is wide enough for the window's whole toolbar.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  if [ -s "$work/display" ]; then break; fi
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
# Without a runtime folder Qt warns on standard error.
export XDG_RUNTIME_DIR="$work/xdg"

# A connection the X server refuses once must not fail the test: the
# program then ends with status 0 and its one-line notice instead of a
# window, and is run again; a failed xdotool or import call is retried.
notice='^stereo: (no display|the window cannot be shown), so result.bmp is saved without showing it$'
window=''
for attempt in 1 2 3; do
  rm -f "$work/result.bmp"
  (cd "$work" && exec "$stereo" >out 2>err) &
  program_pid=$!
  for _ in $(seq 1200); do
    window=$(xdotool search --onlyvisible --name '^result$' 2>/dev/null | head -n1) || true
    if [ -n "$window" ] || ! running; then break; fi
    sleep 0.1
  done
  [ -n "$window" ] && break
  running && fail "no window titled result appeared"
  status=0
  wait "$program_pid" || status=$?
  program_pid=''
  [ "$status" -eq 0 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -Eq "$notice" "$work/err" ||
    fail "the program ended without a window (exit status $status)"
  echo "window test: attempt $attempt showed no window: $(cat "$work/err")" >&2
done
[ -n "$window" ] || fail "no window titled result appeared in three runs"

# The screenshot may catch the window before it is drawn: retry until it
# shows result.bmp.
shown=''
for _ in $(seq 300); do
  if import -window "$window" "$work/shot.png" 2>/dev/null &&
     "$contains" "$work/shot.png" "$work/result.bmp" >/dev/null; then
    shown=1
    break
  fi
  running || break
  sleep 0.2
done
[ -n "$shown" ] || fail "the window does not show result.bmp"
running || fail "the program ended before a key was pressed"

for _ in $(seq 20); do
  if xdotool windowfocus --sync "$window" key space 2>/dev/null; then break; fi
  running || break
  sleep 0.2
done
for _ in $(seq 300); do
  running || break
  sleep 0.1
done
running && fail "the program still runs after a key press"
status=0
wait "$program_pid" || status=$?
program_pid=''
[ "$status" -eq 0 ] || fail "exit status $status"
[ ! -s "$work/err" ] || fail "standard error is not empty"
tail -n1 "$work/out" | grep -Eq '^[0-9]+\.[0-9]{6}$' || fail "the last line is not the processor time"
echo "window test passed"
