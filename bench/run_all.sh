#!/bin/sh
# The benchmark run of `make bench` (never in CI): the engine against R on ROWS rows
# (1,000,000 by default), one line per job with both sides' times, their ratio and its target
# ("missed" marks a ratio above it).
#   READ, READ + REGRESS, REGRESS alone, CREATE, peak memory, SAVE, LOAD: a CSV file of
#     ROWS x 10 (bench/large_data/make_data.py) read by large_data_timing and by R's fread on
#     the machine's threads; lm.fit, R's vectorised expression, saveRDS and readRDS without
#     compression (bench/large_data/large_data.R); SAVE and LOAD of the same data timed by
#     command_timing.
#   PROBIT, LOGIT, POISSON, NEGBIN, ORDERED, TOBIT, WEIBULL, NLSQ: the data of
#     bench/estimators/make_data.R read once, then each model command timed alone by
#     command_timing; R's time is the fit alone on the data in memory (bench/estimators/fits.R:
#     glm.fit, MASS::glm.nb, MASS::polr, AER::tobit, survival::survreg, nls).
#   NEGBIN 1e9: NEGBIN on counts up to 1e9 against NEGBIN on counts below 100.
#   FUNCTION: the user-function evaluator against a plain C++ loop (function_bench).
#   PLOT picture: PLOT of ROWS points written as an 800 x 600 PNG by tarbek-run against R's
#     png() + plot() (bench/plot_pictures/run.sh).
#   HISTOGRAM: one HISTOGRAM of 10,000,000 values (four variables) against R's
#     hist(plot = FALSE) over the same bins (bench/histogram/run.sh).
#   BVPROBIT, FE POISSON, RE PROBIT, ARMA(2,1), KERNEL, HECKMAN ML, FRONTIER: the data of
#     bench/jobs/make_data.R (the bivariate probit on ROWS rows, the panels on 10,000 groups of
#     5, the selection model and the half-normal frontier on 100,000 rows), each command timed
#     alone by command_timing after its READ (HECKMAN ML: PROBIT;Hold and SELECT;MLE); R's
#     peers are base-R fits (bench/jobs/fits.R: the hand-coded likelihoods with their gradients
#     by BFGS, arima, density).
#   NESTED LOGIT, MIXED LOGIT, MIXED LOGIT 5x: VOSKAR with a three-level tree on 20,000
#     situations of six alternatives, and RPLO with three normal coefficients and 200 Halton
#     draws on a panel of 1,000 persons x 5 situations x 3 alternatives (bench/jobs/make_data.R),
#     each against its hand-coded R likelihood with its gradient by BFGS (bench/jobs/fits.R);
#     then the same RPLO on 5,000 persons against the run on 1,000 (the cost of five times the
#     choosers).
#   no-op 1e8 cells: tarbek-run on a file that does nothing, with a data area of 100 million
#     cells against the same run at the default size (wall clock, best of three).
# Each engine command and each R fit runs REPEATS times (1 by default), the best time counted;
# SAVE, LOAD and R's fread, lm.fit, expression and RDS figures are the best of three. The
# engine uses the machine's threads. Without R (and data.table, MASS, AER, survival) the R
# side is left out. The engine's outputs and R's estimates are left in BUILD_DIR/bench-out.
# Usage: bench/run_all.sh [BUILD_DIR] [ROWS] [REPEATS]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build-bench}" && pwd)"
rows="${2:-1000000}"
repeats="${3:-1}"
for program in large_data_timing command_timing function_bench tarbek-run; do
  if [ ! -x "$build/$program" ]; then
    echo "run_all.sh: $build/$program not found; build with -DTBK_BENCH=ON (make bench)" >&2
    exit 2
  fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$build/bench-out"
mkdir -p "$out"
cores="$(nproc 2>/dev/null || echo 1)"
r_side=0
if command -v Rscript > /dev/null 2>&1 &&
   Rscript -e 'suppressMessages({library(data.table); library(MASS); library(AER)
               library(survival)})' > /dev/null 2>&1; then
  r_side=1
fi
echo "rows $rows, $cores cores, best of $repeats (engine commands and R fits)" >&2

# Reads the engine's "seconds NAME [failed]" lines of one command_timing run into "KEY
# seconds" lines: the i-th command's time under the i-th key given, the best of each key's
# repeats, and "failed_KEY 1" when a run of it reported an error.
keyed() {
  awk -v keys="$1" 'BEGIN { n = split(keys, k, " ") }
    { key = k[NR]; if (!(key in best) || $1 < best[key]) best[key] = $1 }
    $3 == "failed" { failed[key] = 1 }
    END {
      for (key in best) printf "%s %.4f\n", key, best[key]
      for (key in failed) printf "failed_%s 1\n", key
    }' "$2"
}
# Runs command_timing on a command file; a run that breaks off is reported, not fatal.
timed() {
  "$build/command_timing" "$1" "$2" "$3" > "$4" ||
    echo "run_all.sh: the engine's run broke off; see $3" >&2
}

# 1. The file of ten columns: READ, REGRESS, CREATE and memory; SAVE and LOAD.
large="$work/large.csv"
echo "writing and timing the data file of 10 columns..." >&2
python3 "$root/bench/large_data/make_data.py" "$large" "$rows"
"$build/large_data_timing" "$large" $((rows * 14)) "$out/large_data.out" 5 > "$work/times.txt" ||
  echo "run_all.sh: the large-data run failed; see $out/large_data.out" >&2
printf 'READ;FILE=%s$\n' "$large" > "$work/saveload.tbk"
keys="read"
for i in 1 2 3; do
  printf 'SAVE;FILE=%s$\nLOAD;FILE=%s$\n' "$work/project.tpj" "$work/project.tpj" \
    >> "$work/saveload.tbk"
  keys="$keys save load"
done
timed "$work/saveload.tbk" $((rows * 20)) "$out/saveload.out" "$work/saveload.txt"
keyed "$keys" "$work/saveload.txt" | grep -v '^read ' >> "$work/times.txt"
rm -f "$work/project.tpj"
if [ "$r_side" = 1 ]; then
  TMPDIR="$work" Rscript "$root/bench/large_data/large_data.R" "$large" "$cores" \
    >> "$work/times.txt"
fi
ls -l "$large" | awk '{ printf "file of 10 columns: %.1f MB\n", $5 / 1e6 }' > "$work/head.txt"
rm -f "$large"

# 2. The estimators' data: each model command timed alone after one READ.
models="$work/models.csv"
echo "writing the estimators' data..." >&2
Rscript "$root/bench/estimators/make_data.R" "$models" "$rows"
rhs="one,x1,x2,x3,x4,x5"
printf 'READ;FILE=%s$\n' "$models" > "$work/models.tbk"
keys="read_models"
i=0
while [ "$i" -lt "$repeats" ]; do
  cat >> "$work/models.tbk" << EOF
PROBIT;Lhs=yb;Rhs=$rhs\$
LOGIT;Lhs=yb;Rhs=$rhs\$
POISSON;Lhs=yc;Rhs=$rhs\$
NEGBIN;Lhs=yc;Rhs=$rhs\$
NEGBIN;Lhs=ybig;Rhs=$rhs\$
ORDERED;Lhs=yo;Rhs=$rhs\$
TOBIT;Lhs=yt;Rhs=$rhs\$
SURVIVAL;Lhs=lt,ev;Rhs=$rhs;Model=Weibull\$
NLSQ;Lhs=yn;Fcn=b1+b2*exp(b3*u);Labels=b1,b2,b3;Start=0.5,1.5,0.5\$
EOF
  keys="$keys probit logit poisson negbin negbin_big ordered tobit weibull nlsq"
  i=$((i + 1))
done
echo "timing the engine's estimators..." >&2
timed "$work/models.tbk" $((rows * 32)) "$out/models.out" "$work/models.txt"
keyed "$keys" "$work/models.txt" >> "$work/times.txt"
if [ "$r_side" = 1 ]; then
  echo "timing R's fits..." >&2
  Rscript "$root/bench/estimators/fits.R" "$models" "$cores" "$repeats" \
    >> "$work/times.txt" 2> "$out/r_fits.txt"
fi
rm -f "$models"

# 3. The user-function evaluator against a plain loop.
echo "timing the user-function evaluator..." >&2
"$build/function_bench" --benchmark_format=csv 2> /dev/null |
  awk -F, '/^"BM_FunctionCommand"/ { print "function", $3 }
           /^"BM_PlainLoop"/ { print "plain_function", $3 }' >> "$work/times.txt"
# 4. The likelihood jobs, each command timed alone after its READ, then R's base-R fits.
jobs="$work/jobs"
mkdir -p "$jobs"
echo "writing the likelihood jobs' data..." >&2
Rscript "$root/bench/jobs/make_data.R" "$jobs" "$rows"
cat > "$work/jobs.tbk" << EOF
READ;FILE=$jobs/bvp.csv\$
BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,z1,z2,z3;Rh2=one,z1,z2,z3\$
RESET\$
READ;FILE=$jobs/panel.csv\$
POISSON;Lhs=yc;Rhs=one,x1,x2;Pds=5\$
PROBIT;Lhs=yb;Rhs=one,x1,x2;Pds=5;Hpt=20\$
RESET\$
READ;FILE=$jobs/arma.csv\$
ARMA;Lhs=y;Rhs=one;Model=2,0,1\$
RESET\$
READ;FILE=$jobs/kernel.csv\$
KERNEL;Rhs=k;Kernel=E;Pts=1000\$
RESET\$
READ;FILE=$jobs/heckman.csv\$
PROBIT;Lhs=sel;Rhs=one,z1,z2;Hold\$
SELECT;Lhs=y;Rhs=one,z1;MLE\$
RESET\$
READ;FILE=$jobs/frontier.csv\$
FRONTIER;Lhs=y;Rhs=one,x1,x2\$
RESET\$
READ;FILE=$jobs/nested.csv\$
VOSKAR;Lhs=choice;Choices=a1,a2,a3,a4,a5,a6;Tree=L1[b1(a1,a2),b2(a3)],L2[b3(a4,a5),b4(a6)];Rhs=x1,x2,x3,x4,x5,x6,x7,x8\$
RESET\$
READ;FILE=$jobs/mixed.csv\$
RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Fcn=x1(n),x2(n),x3(n);Pds=5;Halton;Pts=200\$
RESET\$
READ;FILE=$jobs/mixed5.csv\$
RPLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Fcn=x1(n),x2(n),x3(n);Pds=5;Halton;Pts=200\$
EOF
echo "timing the engine's likelihood jobs..." >&2
# The choice jobs' data (120,000 rows of the nested logit and its prepared columns) fit in 4
# million cells whatever ROWS is.
cells=$((rows * 16))
if [ "$cells" -lt 4000000 ]; then cells=4000000; fi
timed "$work/jobs.tbk" "$cells" "$out/jobs.out" "$work/jobs.txt"
keyed "r1 bvprobit x1 r2 fepoisson reprobit x2 r3 arma x3 r4 kernel x4 r5 hprobit heckman x5 r6 \
  frontier x6 r7 nested x7 r8 mixed x8 r9 mixed5" "$work/jobs.txt" |
  grep -v '^[rx][0-9] ' >> "$work/times.txt"
if command -v Rscript > /dev/null 2>&1; then
  echo "timing R's likelihood fits..." >&2
  Rscript "$root/bench/jobs/fits.R" "$jobs" "$repeats" >> "$work/times.txt" \
    2> "$out/r_jobs.txt"
fi
rm -rf "$jobs"
# The run that does nothing, at the default data area and at 100 million cells.
printf 'CALC;x=1$\n' > "$work/noop.tbk"
noop() {
  best=""
  for i in 1 2 3; do
    t0=$(date +%s.%N)
    "$build/tarbek-run" "$work/noop.tbk" "$@" > /dev/null 2>&1 || true
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{ t = $2 - $1; if ($3 != "" && $3 < t) t = $3; print t }')
  done
  echo "$best"
}
echo "noop $(noop)" >> "$work/times.txt"
echo "noop_big $(noop --cells 100000000)" >> "$work/times.txt"
cp "$work/times.txt" "$out/times.txt"

cat "$work/head.txt"
awk -v r_side="$r_side" '
  { v[$1] = $2 }
  # One job: the engine time a (under key, marked when a run of it failed), the peer time b.
  function line(name, key, a, b, peer, target, unit,   mark) {
    if (unit == "") unit = "s"
    mark = v["failed_" key] ? "  failed: see bench-out" : ""
    if (a == "" || a + 0 <= 0) {
      printf "%-15s Tarbek not timed (see bench-out)\n", name
      return
    }
    if (b == "" || b + 0 <= 0) {
      printf "%-15s Tarbek %8.3f %-2s (%s not timed)%s\n", name, a, unit, peer, mark
      return
    }
    printf "%-15s Tarbek %8.3f %-2s %-24s %8.3f %-2s ratio %6.2f  (target <= %s)%s%s\n", \
      name, a, unit, peer, b, unit, a / b, target, (a / b > target + 0 ? "  missed" : ""), mark
  }
  function r(key) { return r_side ? v[key] : "" }
  END {
    line("READ", "read", v["read"], r("r_read"), "R fread", "0.5")
    line("READ + REGRESS", "regress", v["read"] + v["regress"], \
         r_side ? v["r_read"] + v["r_lmfit"] : "", "R fread + lm.fit", "0.5")
    line("REGRESS alone", "regress", v["regress"], v["plain_xx"], "plain C++ X'"'"'X, X'"'"'y", "3")
    line("CREATE", "create", v["create"], r("r_create"), "R vectorised", "0.5")
    line("peak memory", "", v["peak_mb"], v["area_mb"], "data area", "1.3", "MB")
    line("PROBIT", "probit", v["probit"], r("r_probit"), "R glm.fit probit", "0.2")
    line("LOGIT", "logit", v["logit"], r("r_logit"), "R glm.fit logit", "0.2")
    line("POISSON", "poisson", v["poisson"], r("r_poisson"), "R glm.fit poisson", "0.2")
    line("NEGBIN", "negbin", v["negbin"], r("r_negbin"), "R MASS::glm.nb", "0.2")
    line("NEGBIN 1e9", "negbin_big", v["negbin_big"], v["negbin"], "NEGBIN on counts < 100", "1.5")
    line("ORDERED", "ordered", v["ordered"], r("r_ordered"), "R MASS::polr probit", "0.5")
    line("TOBIT", "tobit", v["tobit"], r("r_tobit"), "R AER::tobit", "0.5")
    line("WEIBULL", "weibull", v["weibull"], r("r_weibull"), "R survreg weibull", "0.5")
    line("NLSQ", "nlsq", v["nlsq"], r("r_nlsq"), "R nls", "0.3")
    line("SAVE", "save", v["save"], r("r_save"), "R saveRDS", "1")
    line("LOAD", "load", v["load"], r("r_load"), "R readRDS", "1")
    line("FUNCTION", "", v["function"] / 1000, v["plain_function"] / 1000, "plain C++ loop", "3")
    line("BVPROBIT", "bvprobit", v["bvprobit"], v["r_bvprobit"], "R hand-coded likelihood", "0.5")
    line("FE POISSON", "fepoisson", v["fepoisson"], v["r_fepoisson"], "R conditional likelihood", \
         "0.3")
    line("RE PROBIT", "reprobit", v["reprobit"], v["r_reprobit"], "R quadrature likelihood", "0.3")
    line("ARMA(2,1)", "arma", v["arma"], v["r_arma"], "R arima", "0.5")
    line("KERNEL", "kernel", v["kernel"], v["r_kernel"], "R density()", "0.5")
    line("HECKMAN ML", "heckman", v["hprobit"] + v["heckman"], v["r_heckman"], \
         "R hand-coded likelihood", "0.5")
    line("FRONTIER", "frontier", v["frontier"], v["r_frontier"], "R hand-coded likelihood", "0.5")
    line("NESTED LOGIT", "nested", v["nested"], v["r_nested"], "R hand-coded likelihood", "0.5")
    line("MIXED LOGIT", "mixed", v["mixed"], v["r_mixed"], "R hand-coded likelihood", "0.5")
    line("MIXED LOGIT 5x", "mixed5", v["mixed5"], v["mixed"], "RPLO, 1,000 persons", "6")
    line("no-op 1e8 cells", "", v["noop_big"], v["noop"], "no-op, default cells", "1.2")
  }' "$work/times.txt"
sh "$here/plot_pictures/run.sh" "$build" "$rows"
sh "$here/histogram/run.sh" "$build"
