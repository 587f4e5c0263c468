# The bivariate normal distribution function P(X <= h, Y <= k) with correlation r on a grid,
# by one-dimensional adaptive quadrature in base R (no bivariate routine involved):
#   P = integral over u < h of dnorm(u) pnorm((k - r u) / sqrt(1 - r^2)),
# taken over u in [-40, h] with integrate() at relative tolerance 2e-14 after splitting the range
# at the density's bulk. Writes bivariate_grid.txt beside this script: h k r P, one case a line.
# Usage: Rscript make_bivariate_grid.R
out <- file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))),
                 "bivariate_grid.txt")
bvn <- function(h, k, r) {
  s <- sqrt(1 - r * r)
  f <- function(u) dnorm(u) * pnorm((k - r * u) / s)
  cuts <- sort(unique(c(-40, -8, -4, -2, 0, 2, 4, 8, k / r * (abs(r) > 0), h)))
  cuts <- cuts[cuts >= -40 & cuts <= h]
  if (length(cuts) < 2 || cuts[length(cuts)] < h) cuts <- c(cuts, h)
  total <- 0
  for (i in seq_len(length(cuts) - 1))
    if (cuts[i + 1] > cuts[i])
      total <- total + integrate(f, cuts[i], cuts[i + 1], rel.tol = 2e-14, abs.tol = 0,
                                 subdivisions = 1000L)$value
  total
}
lines <- sprintf("# made by tests/oracle/distributions/make_bivariate_grid.R with %s (stats::integrate)",
                 R.version.string)
for (h in c(-6, -3.2, -1.1, 0, 0.45, 1.9, 4.5))
  for (k in c(-5, -2.4, -0.3, 0, 0.8, 2.6, 6))
    for (r in c(-0.995, -0.93, -0.6, -0.2, 0, 0.25, 0.5, 0.8, 0.925, 0.99))
      lines <- c(lines, sprintf("%.17g %.17g %.17g %.17g", h, k, r, bvn(h, k, r)))
writeLines(lines, out)
