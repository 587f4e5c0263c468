#!/bin/sh
# The plot picture benchmark (never in CI): PLOT of ROWS points (1,000,000 by default) written
# as an 800 x 600 PNG by tarbek-run, against R's png() + plot() + dev.off() of the same points.
# The engine's picture time is the run with the picture less the same run with
# --plot-format none (reading the data and preparing the plot are left out on both sides);
# each side is the best of three. Prints both times and their ratio.
# Usage: bench/plot_pictures/run.sh [BUILD_DIR] [ROWS]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
rows="${2:-1000000}"
run="$build/tarbek-run"
if [ ! -x "$run" ]; then
  echo "run.sh: $run not found; build tarbek-run first" >&2
  exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/points.csv" "$rows" <<'PY'
import math, random, sys
random.seed(74)
with open(sys.argv[1], "w") as f:
    f.write("x,y\n")
    for i in range(int(sys.argv[2])):
        x = random.gauss(0.0, 1.0)
        f.write("%.6f,%.6f\n" % (x, 0.5 * x + math.sin(3.0 * x) + random.gauss(0.0, 0.5)))
PY
printf 'READ;FILE=%s$\nPLOT;Lhs=x;Rhs=y$\n' "$work/points.csv" > "$work/plot.tbk"
cells=$((rows * 6))
best() {  # best wall time in seconds of three runs of "$@"
  b=""
  for i in 1 2 3; do
    s=$(date +%s.%N); "$@" > /dev/null 2>&1; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
mkdir "$work/pictures"
none=$(best "$run" "$work/plot.tbk" --cells "$cells" --plot-format none)
png=$(best "$run" "$work/plot.tbk" --cells "$cells" --plots "$work/pictures")
[ -f "$work/pictures/plot_plot01.png" ] || { echo "run.sh: no picture was written" >&2; exit 1; }
engine=$(echo "$png - $none" | bc -l)
r=$(Rscript -e '
  args <- commandArgs(TRUE); d <- read.csv(args[1]); f <- file.path(args[2], "r.png")
  best <- Inf
  for (i in 1:3) {
    t <- system.time({ png(f, width = 800, height = 600); plot(d$x, d$y); dev.off() })[["elapsed"]]
    best <- min(best, t)
  }
  cat(best)' "$work/points.csv" "$work")
printf 'PLOT of %s points to an 800 x 600 PNG: tarbek-run %.3f s (run %.3f s, without the picture %.3f s), R png()+plot() %.3f s, ratio %.2f\n' \
  "$rows" "$engine" "$png" "$none" "$r" "$(echo "$engine / $r" | bc -l)"
