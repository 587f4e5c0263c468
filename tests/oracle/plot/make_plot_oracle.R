# Reference values for PLOT's fitted line: the least-squares line of mpg on wt in mtcars
# (lm), its legend items as the plot writes them (F8.4), the two added points at the ends
# of the X range, and the rows of the plot's value array in single precision (%.9g), as the
# plot data listing of tarbek-run shows them.
# Run from the repository root: Rscript tests/oracle/plot/make_plot_oracle.R
out_dir <- "tests/oracle/plot"
write.csv(mtcars, file.path(out_dir, "mtcars.csv"), row.names = FALSE)

f32 <- function(x) readBin(writeBin(as.numeric(x), raw(), size = 4), "numeric", size = 4,
                           n = length(x))
g9 <- function(x) sprintf("%.9g", x)

fit <- lm(mpg ~ wt, data = mtcars)
a <- unname(coef(fit)[1])
b <- unname(coef(fit)[2])
r2 <- summary(fit)$r.squared
ends <- range(mtcars$wt)
lines <- c(
  sprintf("# made by tests/oracle/plot/make_plot_oracle.R with %s", R.version.string),
  paste("mtcars.intercept", format(a, digits = 17)),
  paste("mtcars.slope", format(b, digits = 17)),
  paste("mtcars.rsquared", format(r2, digits = 17)),
  paste("mtcars.xends", paste(format(ends, digits = 17), collapse = " ")),
  paste("mtcars.yends", paste(format(a + b * ends, digits = 17), collapse = " ")),
  paste("mtcars.legend", sprintf("%8.4f", abs(a)), sprintf("%8.4f", abs(b)),
        sprintf("%8.4f", r2))
)
writeLines(lines, file.path(out_dir, "plot_reference.txt"))

# The value rows of PLOT;Lhs=wt;Rhs=mpg;Regress$: each car, then the two points of the line.
x <- c(mtcars$wt, ends)
y <- c(mtcars$mpg, a + b * ends)
rows <- c(sprintf("# made by tests/oracle/plot/make_plot_oracle.R with %s", R.version.string),
          paste(" ", g9(f32(x)), g9(f32(y))))
writeLines(rows, file.path(out_dir, "mtcars_plot_rows.txt"))

# PLOT;Lhs=wt;Rhs=mpg;Fill$ and PLOT;Lhs=wt;Rhs=mpg;Str=carb;Fill$: the rows in ascending
# order of wt (ties keep their order, as R's order() does), and the strata series: series
# k = 2, 3, 4 holds mpg where carb is k, series 1 the other cars; -999 marks the points a
# series does not have. Written as "key value value ..." lines, single precision by %.9g.
ord <- order(mtcars$wt)
sx <- mtcars$wt[ord]
sy <- mtcars$mpg[ord]
carb <- mtcars$carb[ord]
strat <- function(k) {
  keep <- if (k == 1) !(carb %in% 2:4) else carb == k
  ifelse(keep, sy, -999)
}
key_line <- function(key, v) paste(key, paste(g9(f32(v)), collapse = " "))
sorted <- c(
  sprintf("# made by tests/oracle/plot/make_plot_oracle.R with %s", R.version.string),
  key_line("fill.x", sx),
  key_line("fill.y", sy),
  key_line("strata.s1", strat(1)),
  key_line("strata.s2", strat(2)),
  key_line("strata.s3", strat(3)),
  key_line("strata.s4", strat(4))
)
writeLines(sorted, file.path(out_dir, "mtcars_sorted.txt"))
