# Reference values for HISTOGRAM;Kernel: the logistic-kernel density curve laid over the bars,
# transcribed in R from its definition with R's own dlogis() and sd() on R's faithful data
# (the same columns as histogram_faithful.csv): the rule-of-thumb bandwidth, the 250-point
# grid from min - h (0 for positive data that start near 0) to max + h by (range + 2h) / 250,
# the grid points inside the data's range, 201 of them at trunc(1 + j count / 201), their
# densities divided by 1.25 times the largest and their abscissae as shares of the data range.
# Run from the repository root: Rscript tests/oracle/plotdata/make_histogram_kernel_oracle.R
out <- "tests/oracle/plotdata/histogram_kernel_reference.txt"
num <- function(x) paste(format(x, digits = 17), collapse = " ")
lines <- sprintf("# made by tests/oracle/plotdata/make_histogram_kernel_oracle.R with %s on faithful",
                 R.version.string)
put <- function(key, x) lines <<- c(lines, paste(key, num(x)))

kernel_curve <- function(key, x) {
  x <- sort(x)
  n <- length(x)
  s <- sd(x)
  xmin <- min(x); xmax <- max(x)
  t <- n^0.2
  h <- min(1.06 * s / t, 0.8999999761581421 * min(s, (xmax - xmin) * 0.3333333333333333) / t)
  lo <- xmin - h
  hi <- h + xmax
  if (xmin > 0 && (lo < 0 || xmin / xmax <= 0.02500000037252903)) lo <- 0
  m <- 250
  z <- lo + (0:(m - 1)) * (hi - lo) / m
  f <- sapply(z, function(zz) sum(dlogis((zz - x) / h))) / (n * h)
  f[f < 1e-10] <- 0
  keep <- z >= xmin
  z <- z[keep]; f <- f[keep]
  above <- which(z > xmax)
  if (length(above) > 0) { z <- z[seq_len(above[1] - 1)]; f <- f[seq_len(above[1] - 1)] }
  count <- length(z)
  at <- pmin(trunc(1 + (0:200) * count / 201), count)
  put(paste0(key, ".h"), h)
  put(paste0(key, ".density"), f[at])
  put(paste0(key, ".x"), (z[at] - xmin) / (xmax - xmin))
  put(paste0(key, ".y"), f[at] / (1.25 * max(f[at])))
}
kernel_curve("eruptions", faithful$eruptions)
kernel_curve("waiting", faithful$waiting)
writeLines(lines, out)
