# Reference values for the on-site negative binomial's log-density
# (tests/numerics/stratified_negbin_terms_test.cpp): with lambda = exp(a),
#   ln f = ln y + y ln alpha + (y - 1) a - (y + 1/alpha) ln(1 + alpha e^a)
#          + lgamma(y + 1/alpha) - lgamma(1/alpha) - lgamma(y + 1),
# and its derivatives by a and by alpha (R's D()), from a small to a very large dispersion.
# Run from this folder: Rscript make_stratified_negbin_oracle.R
# Prints the rows of the test's table: y, a, alpha, ln f, d/da, d/dalpha.
f <- quote(log(y) + y * log(alpha) + (y - 1) * a - (y + 1 / alpha) * log(1 + alpha * exp(a)) +
             lgamma(y + 1 / alpha) - lgamma(1 / alpha) - lgamma(y + 1))
da <- D(f, "a"); dalpha <- D(f, "alpha")
cases <- rbind(c(1, 0.3, 0.05), c(5, log(2), 0.7), c(12, 1.5, 3), c(40, 2.2, 1e4),
               c(5, log(2), 2e9), c(88, -0.4, 1.5e10))
for (i in seq_len(nrow(cases))) {
  e <- list(y = cases[i, 1], a = cases[i, 2], alpha = cases[i, 3])
  cat(sprintf("      {%s, %.17g, %.17g, %.17g},\n",
              paste(sprintf("%.17g", cases[i, ]), collapse = ", "), eval(f, e), eval(da, e),
              eval(dalpha, e)))
}
cat(R.version.string, "\n")
