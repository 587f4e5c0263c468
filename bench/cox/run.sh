#!/bin/sh
# The Cox model on 200,000 rows x 10 regressors (never in CI): the engine's SURVIVAL against
# R's coxph(ties = "breslow") on the same CSV file. The engine's time is that of a run with
# READ and SURVIVAL less that of a run with READ alone (best of three each); prints both
# times and their ratio. Usage: bench/cox/run.sh [BUILD_DIR] [ROWS]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
rows="${2:-200000}"
run="$build/tarbek-run"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
r_line="$(Rscript "$here/cox_data.R" "$work/cox.csv" "$rows")"
printf 'READ;FILE=%s$\n' "$work/cox.csv" > "$work/read.tbk"
cp "$work/read.tbk" "$work/cox.tbk"
echo 'SURVIVAL;Lhs=time,died;Rhs=x1,x2,x3,x4,x5,x6,x7,x8,x9,x10$' >> "$work/cox.tbk"
cells=$((rows * 16))
best() {
  b=""
  for i in 1 2 3; do
    s=$(date +%s.%N)
    "$run" "$1" --cells "$cells" > /dev/null 2>&1
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
read_only=$(best "$work/read.tbk")
with_cox=$(best "$work/cox.tbk")
echo "$r_line" | awk -v e="$with_cox" -v r="$read_only" '{
  engine = e - r; printf "SURVIVAL (Cox) %.3f s, coxph %.3f s, ratio %.2f\n", engine, $2, engine / $2 }'
