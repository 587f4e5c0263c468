#!/bin/sh
# The large-data benchmark on its own (never in CI; `make bench` runs these jobs and the
# estimators in bench/run_all.sh). Generates a CSV file of ROWS x 10 values
# (1,000,000 by default) and times, in one run, the engine against its yardsticks:
#   READ + REGRESS    READ;FILE=...$ and REGRESS;Lhs=v1;Rhs=one,v2,...,v10$ against R's
#                     data.table::fread (on as many threads as the machine has) and lm.fit
#   REGRESS alone     against a plain C++ loop accumulating X'X and X'y of the same columns
#   CREATE            CREATE;y=log(v4)+v1*v6-phi(v10)$ against R's vectorised
#                     log(v4) + v1*v6 - pnorm(v10)
#   peak memory       of READ + REGRESS against the data area's size
# Each line gives both sides' times, the ratio and its target. Without R and data.table the R
# side is left out. Usage: bench/large_data/run.sh [BUILD_DIR] [ROWS]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
rows="${2:-1000000}"
timing="$build/large_data_timing"
if [ ! -x "$timing" ]; then
  echo "run.sh: $timing not found; build with -DTBK_BENCH=ON (make bench)" >&2
  exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="$work/data.csv"
python3 "$here/make_data.py" "$data" "$rows"
cores="$(nproc 2>/dev/null || echo 1)"
# Room for the ten columns and the three the commands add (_SAMPLE_, LOGL_OBS, y).
cells=$((rows * 14))
"$timing" "$data" "$cells" "$work/engine.out" 5 > "$work/engine.txt"
r_side=0
if command -v Rscript > /dev/null 2>&1 &&
   Rscript -e 'suppressMessages(library(data.table))' > /dev/null 2>&1; then
  Rscript "$here/large_data.R" "$data" "$cores" > "$work/r.txt"
  r_side=1
else
  : > "$work/r.txt"
fi
ls -l "$data" | awk '{printf "file: %.1f MB, ", $5 / 1e6}'
echo "$cores cores"
cat "$work/engine.txt" "$work/r.txt" | awk -v r_side="$r_side" '
  { v[$1] = $2 }
  function line(name, a, an, b, bn, target) {
    if (b == "") {
      printf "%-16s Tarbek %8.3f s  (%s)\n", name, a, an
      return
    }
    printf "%-16s Tarbek %8.3f s  %-26s %8.3f s  ratio %5.2f  (target <= %s)\n", \
      name, a, bn, b, a / b, target
  }
  END {
    rb = r_side ? v["r_read"] + v["r_lmfit"] : ""
    line("READ + REGRESS", v["read"] + v["regress"], "R not timed", rb, "R fread + lm.fit", "0.5")
    line("REGRESS alone", v["regress"], "", v["plain_xx"], "plain C++ X'"'"'X, X'"'"'y", "3")
    rc = r_side ? v["r_create"] : ""
    line("CREATE", v["create"], "R not timed", rc, "R vectorised", "0.5")
    printf "%-16s Tarbek %8.1f MB  data area %8.1f MB  ratio %5.2f  (target <= 1.3)\n", \
      "peak memory", v["peak_mb"], v["area_mb"], v["peak_mb"] / v["area_mb"]
    printf "(READ %.3f s, REGRESS %.3f s", v["read"], v["regress"]
    if (r_side) printf "; fread %.3f s, lm.fit %.3f s", v["r_read"], v["r_lmfit"]
    printf ")\n"
  }'
