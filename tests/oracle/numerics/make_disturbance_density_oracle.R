# Reference values for the disturbance densities (tests/numerics/disturbance_densities_test.cpp):
# the log-density of the residual e = y - b1 - b2 x under the logistic with scale sigma
# (dlogis) and under the Student t with scale sigma and 2 nu degrees of freedom
# (dt(e / sigma, 2 nu) / sigma).
# Run from this folder: Rscript make_disturbance_density_oracle.R
# Prints the rows of the test's table: y, x, b1, b2, sigma, nu, logistic ln f, t ln f.
cases <- rbind(
  c(1.0, 0.5, 0.2, 0.8, 1.0, 2.5),
  c(-2.0, 1.5, 0.3, -0.4, 0.7, 1.2),
  c(4.0, -1.0, 0.5, 0.5, 2.3, 8.0),
  c(0.6, 2.0, -1.0, 0.8, 0.35, 3.0),
  c(12.0, 1.0, 0.0, 1.0, 0.9, 1.05)
)
for (i in seq_len(nrow(cases))) {
  r <- cases[i, ]
  e <- r[1] - r[3] - r[4] * r[2]
  logis <- dlogis(e, 0, r[5], log = TRUE)
  student <- dt(e / r[5], 2 * r[6], log = TRUE) - log(r[5])
  cat(sprintf("      {%s, %.17g, %.17g},\n",
              paste(sprintf("%g", r), collapse = ", "), logis, student))
}
cat(R.version.string, "\n")
