# The peer of bench/count_heterogeneity_bench.cpp: one vectorised R evaluation of the Poisson
# model with normal heterogeneity (POISSON;Het), its negative log-likelihood over 200,000
# generated rows integrated by the 64-point Gauss-Hermite rule (statmod::gauss.quad), at the
# same parameters. The median of five evaluations is kPeerMilliseconds in the C++ benchmark.
# (R evaluates F only; the engine's timed evaluation also forms the gradient.)
# Run: Rscript bench/count_heterogeneity_bench.R
suppressMessages(library(statmod))
set.seed(126)
n <- 200000
x1 <- rnorm(n); x2 <- rnorm(n)
y <- rpois(n, exp(0.3 + 0.2 * x1 - 0.1 * x2 + 0.6 * rnorm(n)))
gh <- gauss.quad(64, "hermite")
F <- function(p) {
  eta <- pmin(pmax(p[1] + p[2] * x1 + p[3] * x2, -15), 15)
  s <- p[4]; lgy <- lgamma(y + 1); L <- 0
  for (j in seq_along(gh$nodes)) {
    lam <- exp(eta + s * gh$nodes[j])
    L <- L + gh$weights[j] * exp(pmax(y * log(lam) - lgy - lam, -20))
  }
  -sum(log(L / sqrt(pi)))
}
p <- c(0.3, 0.2, -0.1, 0.6 * sqrt(2))
times <- sapply(1:5, function(k) system.time(f <- F(p))[["elapsed"]])
cat(sprintf("R vectorised Poisson with heterogeneity F: %.1f ms (median of 5), F = %.6f\n",
            1000 * median(times), F(p)))
