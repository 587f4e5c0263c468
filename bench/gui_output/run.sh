#!/bin/sh
# About 200,000 output lines (LIST of a variable of 199,000 rows) through the desktop
# application's bridge, offscreen, and through tarbek-run; the bridge alone (the lines counted,
# not shown); the same run into a window that appends plain text only (the first output
# window); then 200,000 lines of changing styles appended to the output window and to that
# plain window. Prints the times and their ratios.
# Each side runs RUNS times (default 5) and its fastest run counts, so that a busy machine
# disturbs the ratios less.
# Usage: bench/gui_output/run.sh BUILD_FOLDER [RUNS] (configured with -DTBK_BENCH=ON)
set -e
build=${1:-build-bench}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN { print "x"; for (i = 1; i <= 199000; i++) print i }' > "$work/lines.csv"
printf 'READ;FILE=%s$\nLIST;x$\n' "$work/lines.csv" > "$work/lines.tbk"
# The fastest time of a file of "LINES SECONDS" rows, and the line count of its first row.
fastest() { cut -d' ' -f2 "$work/$1" | sort -n | head -1; }
lines() { head -1 "$work/$1" | cut -d' ' -f1; }
i=0
while [ $i -lt "$runs" ]; do
  "$build/gui_output_timing" "$work/lines.tbk" 2>/dev/null >> "$work/gui"
  "$build/gui_output_timing" "$work/lines.tbk" --bridge-only 2>/dev/null >> "$work/bridge"
  "$build/gui_output_timing" "$work/lines.tbk" --plain-window 2>/dev/null >> "$work/plain_run"
  start=$(date +%s.%N)
  "$build/tarbek-run" "$work/lines.tbk" --yes > "$work/runner.out" 2>&1 || true
  end=$(date +%s.%N)
  echo "$(wc -l < "$work/runner.out") $(echo "$end - $start" | bc)" >> "$work/runner"
  "$build/gui_output_timing" --styled 200000 2>/dev/null >> "$work/styled"
  "$build/gui_output_timing" --styled 200000 --plain-window 2>/dev/null >> "$work/plain"
  i=$((i + 1))
done
gui=$(fastest gui)
runner=$(fastest runner)
plain_run=$(fastest plain_run)
styled=$(fastest styled)
plain=$(fastest plain)
echo "fastest of $runs runs each"
echo "desktop bridge: $(lines gui) lines in $gui seconds"
echo "bridge alone:   $(lines bridge) lines in $(fastest bridge) seconds"
echo "tarbek-run:     $(lines runner) lines in $runner seconds"
echo "ratio:          $(echo "scale=2; $gui / $runner" | bc)"
echo "plain window:   $(lines plain_run) lines in $plain_run seconds (ratio to it: $(echo "scale=2; $gui / $plain_run" | bc))"
echo "styled lines, output window: $(lines styled) lines in $styled seconds"
echo "same lines, plain window:    $(lines plain) lines in $plain seconds"
echo "ratio:                       $(echo "scale=2; $styled / $plain" | bc)"
