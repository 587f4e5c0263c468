#!/bin/sh
# About 200,000 output lines (LIST of a variable of 199,000 rows) through the desktop
# application's bridge, offscreen, and through tarbek-run; prints both times and their ratio.
# Each side runs RUNS times (default 5) and its fastest run counts, so that a busy machine
# disturbs the ratio less. The bridge alone (the lines counted, not shown) is timed too.
# Usage: bench/gui_output/run.sh BUILD_FOLDER [RUNS] (configured with -DTBK_BENCH=ON)
set -e
build=${1:-build-bench}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN { print "x"; for (i = 1; i <= 199000; i++) print i }' > "$work/lines.csv"
printf 'READ;FILE=%s$\nLIST;x$\n' "$work/lines.csv" > "$work/lines.tbk"
fastest() { sort -n | head -1; }
i=0
while [ $i -lt "$runs" ]; do
  "$build/gui_output_timing" "$work/lines.tbk" 2>/dev/null >> "$work/gui"
  "$build/gui_output_timing" "$work/lines.tbk" --bridge-only 2>/dev/null >> "$work/bridge"
  start=$(date +%s.%N)
  "$build/tarbek-run" "$work/lines.tbk" --yes > "$work/runner.out" 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc >> "$work/runner"
  i=$((i + 1))
done
gui=$(cut -d' ' -f2 "$work/gui" | fastest)
bridge=$(cut -d' ' -f2 "$work/bridge" | fastest)
runner=$(fastest < "$work/runner")
echo "desktop bridge: $(head -1 "$work/gui" | cut -d' ' -f1) lines in $gui seconds (fastest of $runs)"
echo "bridge alone:   $bridge seconds"
echo "tarbek-run:     $(wc -l < "$work/runner.out") lines in $runner seconds"
echo "ratio:          $(echo "scale=2; $gui / $runner" | bc)"
