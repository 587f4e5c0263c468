#!/bin/sh
# The HISTOGRAM benchmark (never in CI): one HISTOGRAM command over VALUES values (10,000,000
# by default), held as four variables of VALUES / 4 rows (READ keeps at most 4,050,000 rows),
# each counted in its default 40 intervals; timed alone by command_timing after one READ,
# against R's hist(plot = FALSE) of the four columns over the same intervals (closed on the
# left, the last one closed at both ends) on the values in memory. Each side is the best of
# three. Prints both times and their ratio, and says so when the two sides' counts differ.
# Needs R with data.table (which writes and reads the values).
# Usage: bench/histogram/run.sh [BUILD_DIR] [VALUES]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build-bench}" && pwd)"
values="${2:-10000000}"
rows=$((values / 4))
if [ ! -x "$build/command_timing" ]; then
  echo "run.sh: $build/command_timing not found; build with -DTBK_BENCH=ON (make bench)" >&2
  exit 2
fi
if ! Rscript -e 'library(data.table)' > /dev/null 2>&1; then
  echo "run.sh: HISTOGRAM not timed: it needs R with data.table" >&2
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Two normal humps, values to four decimals (so the bins are intervals, not whole numbers).
Rscript -e '
  args <- commandArgs(TRUE); n <- as.numeric(args[2]); set.seed(75)
  hump <- function() round(ifelse(runif(n) < 0.4, rnorm(n, 2, 0.4), rnorm(n, 4.4, 0.5)), 4)
  data.table::fwrite(data.frame(x1 = hump(), x2 = hump(), x3 = hump(), x4 = hump()), args[1])
  ' "$work/values.csv" "$rows"
{
  printf 'READ;FILE=%s$\n' "$work/values.csv"
  for i in 1 2; do printf 'HISTOGRAM;Rhs=x1,x2,x3,x4$\n'; done
  printf 'HISTOGRAM;Rhs=x1,x2,x3,x4;List$\n'
} > "$work/histogram.tbk"
"$build/command_timing" "$work/histogram.tbk" $((rows * 16)) "$work/histogram.out" \
  > "$work/times.txt"
if grep -q failed "$work/times.txt"; then
  echo "run.sh: HISTOGRAM failed:" >&2
  grep -E 'Error|error' "$work/histogram.out" >&2
  exit 1
fi
engine=$(awk '$2 == "HISTOGRAM" && (b == "" || $1 < b) { b = $1 } END { print b }' \
  "$work/times.txt")
# The engine's counts as listed (the fourth number of each bin line).
awk '/^ *[0-9]+ +[-0-9.]+ +[-0-9.]+ +[0-9]+ \(/ { print $4 }' "$work/histogram.out" \
  > "$work/engine_counts.txt"
r=$(Rscript -e '
  args <- commandArgs(TRUE); d <- data.table::fread(args[1])
  counts <- function() unlist(lapply(d, function(x) {
    b <- seq(min(x), max(x), length.out = 41); b[41] <- max(x)
    hist(x, breaks = b, right = FALSE, include.lowest = TRUE, plot = FALSE)$counts
  }))
  best <- Inf
  for (i in 1:3) {
    t <- system.time(h <- counts())[["elapsed"]]
    best <- min(best, t)
  }
  writeLines(format(h, scientific = FALSE, trim = TRUE), args[2])
  cat(best)' "$work/values.csv" "$work/r_counts.txt")
if ! cmp -s "$work/engine_counts.txt" "$work/r_counts.txt"; then
  echo "run.sh: the counts differ from R's hist():" >&2
  paste "$work/engine_counts.txt" "$work/r_counts.txt" | awk '$1 != $2' >&2
fi
printf 'HISTOGRAM of %s values (4 variables, 40 bins each): Tarbek %.3f s, R hist(plot = FALSE) %.3f s, ratio %.2f\n' \
  "$values" "$engine" "$r" "$(echo "$engine / $r" | bc -l)"
