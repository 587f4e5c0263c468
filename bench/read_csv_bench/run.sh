#!/bin/sh
# READ of a 1,000,000 x 10 CSV file beside R's read.csv on the same file (not part of CI).
# Usage: bench/read_csv_bench/run.sh [BUILD_DIR]   (a Release build of the engine library)
# Needs python3 and Rscript.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="$work/read_bench.csv"
python3 "$here/make_data.py" "$data" 1000000
c++ -std=c++20 -O2 -I"$root" "$here/read_csv_timing.cpp" "$build/libtarbek_engine.a" \
    -o "$work/read_csv_timing"
ls -l "$data" | awk '{printf "file: %.1f MB\n", $5 / 1e6}'
for i in 1 2 3; do "$work/read_csv_timing" "$data" 11000000; done
Rscript -e "f <- commandArgs(TRUE)[1]; for (i in 1:3) { t <- system.time(d <- read.csv(f)); \
  cat(sprintf('read.csv: %.3f s  (%d rows, %d variables)\n', t[['elapsed']], nrow(d), ncol(d))) }" \
  "$data"
