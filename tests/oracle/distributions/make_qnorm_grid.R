# Reference values for the normal quantile over its whole range, tails included (the
# NormalQuantile test of tests/numerics). Run from this folder:  Rscript make_qnorm_grid.R
# Writes qnorm_grid.txt: one line per probability, p then qnorm(p), 17 significant digits.
# Base R only; qnorm is Wichura's AS241 in double.
lo <- 10^seq(-300, log10(0.5), length.out = 400)
mid <- seq(0.001, 0.999, length.out = 201)
hi <- 1 - 10^seq(-16, log10(0.5), length.out = 120)
p <- sort(unique(c(lo, mid, hi)))
out <- file("qnorm_grid.txt", "w")
cat(sprintf("# %s, base R qnorm, written by make_qnorm_grid.R\n", R.version.string), file = out)
cat(sprintf("%.17g %.17g\n", p, qnorm(p)), sep = "", file = out)
close(out)
