#!/bin/sh
# About 200,000 output lines (LIST of a variable of 199,000 rows) through the desktop
# application's bridge, offscreen, and through tarbek-run; then 200,000 lines of changing styles
# appended to the output window and to a window that appends plain text only (the first output
# window), the same run into that window too. Prints the times and their ratios.
# Usage: bench/gui_output/run.sh BUILD_FOLDER (configured with -DTBK_BENCH=ON)
set -e
build=${1:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN { print "x"; for (i = 1; i <= 199000; i++) print i }' > "$work/lines.csv"
printf 'READ;FILE=%s$\nLIST;x$\n' "$work/lines.csv" > "$work/lines.tbk"
gui=$("$build/gui_output_timing" "$work/lines.tbk")
start=$(date +%s.%N)
"$build/tarbek-run" "$work/lines.tbk" --yes > "$work/runner.out" 2>&1 || true
end=$(date +%s.%N)
runner=$(echo "$end - $start" | bc)
echo "desktop bridge: ${gui% *} lines in ${gui#* } seconds"
echo "tarbek-run:     $(wc -l < "$work/runner.out") lines in $runner seconds"
echo "ratio:          $(echo "scale=2; ${gui#* } / $runner" | bc)"
plain_run=$("$build/gui_output_timing" "$work/lines.tbk" --plain-window)
echo "plain window:   ${plain_run% *} lines in ${plain_run#* } seconds (ratio to it: $(echo "scale=2; ${gui#* } / ${plain_run#* }" | bc))"
styled=$("$build/gui_output_timing" --styled 200000)
plain=$("$build/gui_output_timing" --styled 200000 --plain-window)
echo "styled lines, output window: ${styled% *} lines in ${styled#* } seconds"
echo "same lines, plain window:    ${plain% *} lines in ${plain#* } seconds"
echo "ratio:                       $(echo "scale=2; ${styled#* } / ${plain#* }" | bc)"
