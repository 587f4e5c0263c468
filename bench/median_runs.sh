#!/bin/sh
# The acceptance form of the benchmark: bench/run_all.sh RUNS times (5 by default; each run
# times every job's engine side and then its peer, so the runs alternate), then one line per
# job with the median of the RUNS ratios, each run's ratio, and the target ("missed" marks a
# median above it). Each run's own table is kept in BUILD_DIR/bench-out/run-N.txt.
# Usage: bench/median_runs.sh [BUILD_DIR] [ROWS] [RUNS]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build-bench}" && pwd)"
rows="${2:-1000000}"
runs="${3:-5}"
out="$build/bench-out"
mkdir -p "$out"
n=1
while [ "$n" -le "$runs" ]; do
  echo "== run $n of $runs"
  sh "$here/run_all.sh" "$build" "$rows" 1 | tee "$out/run-$n.txt"
  n=$((n + 1))
done
echo "== median of $runs runs (ratio = Tarbek time / peer time)"
for f in $(n=1; while [ "$n" -le "$runs" ]; do echo "$out/run-$n.txt"; n=$((n + 1)); done); do
  # A job's line: its name in the first 15 columns, "ratio R", and for the table's lines
  # "(target <= T)"; the picture and histogram lines name their job before the first colon.
  awk '/ ratio / {
         name = $0
         if (substr($0, 16, 8) == " Tarbek ") name = substr($0, 1, 15)
         else if (index($0, ":") > 0) name = substr($0, 1, index($0, ":") - 1)
         sub(/ +$/, "", name)
         r = $0; sub(/.* ratio +/, "", r); sub(/[ ,(].*/, "", r)
         t = ""
         if (index($0, "(target <= ") > 0) { t = $0; sub(/.*\(target <= /, "", t); sub(/\).*/, "", t) }
         printf "%s\t%s\t%s\n", name, r, t
       }' "$f"
done | awk -F '\t' '
  {
    if (!($1 in count)) order[++jobs] = $1
    count[$1]++
    value[$1, count[$1]] = $2 + 0
    if ($3 != "") target[$1] = $3
  }
  END {
    for (j = 1; j <= jobs; ++j) {
      name = order[j]; k = count[name]
      for (a = 1; a <= k; ++a) sorted[a] = value[name, a]
      for (a = 2; a <= k; ++a)
        for (b = a; b > 1 && sorted[b - 1] > sorted[b]; --b) {
          x = sorted[b]; sorted[b] = sorted[b - 1]; sorted[b - 1] = x
        }
      median = k % 2 ? sorted[(k + 1) / 2] : (sorted[k / 2] + sorted[k / 2 + 1]) / 2
      each = ""
      for (a = 1; a <= k; ++a) each = each sprintf(" %.2f", value[name, a])
      line = sprintf("%-40s median %6.2f  (runs:%s)", name, median, each)
      if (name in target)
        line = line sprintf("  target <= %s%s", target[name], median > target[name] + 0 ? "  missed" : "")
      print line
    }
  }'
