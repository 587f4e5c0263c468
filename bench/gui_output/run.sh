#!/bin/sh
# 200,000 output lines through the desktop application's bridge (offscreen) and through
# tarbek-run; prints both times and their ratio. Usage: bench/gui_output/run.sh BUILD_FOLDER
set -e
build=${1:-build-bench}
here=$(dirname "$0")
gui=$("$build/gui_output_timing" "$here/lines.tbk")
start=$(date +%s.%N)
"$build/tarbek-run" "$here/lines.tbk" > /dev/null 2>&1 || true
end=$(date +%s.%N)
runner=$(echo "$end - $start" | bc)
echo "desktop bridge: $gui (lines seconds)"
echo "tarbek-run:     $runner seconds"
echo "ratio:          $(echo "scale=2; ${gui#* } / $runner" | bc)"
