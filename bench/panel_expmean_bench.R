# R's side of bench/panel_expmean_bench.cpp: one evaluation of the random-effects Poisson
# log likelihood with a normal effect (32 Gauss-Hermite points, statmod::gauss.quad) on
# 100,000 groups of 5, vectorised over the observations: for each node the Poisson log
# densities of all rows, summed by group through a groups x 5 matrix, then the shifted sum over
# the nodes. The data come from the same arithmetic as the C++ file (Weyl sequences turned into
# normal and uniform draws). The median time of 5 evaluations on the development machine is
# kPeerMilliseconds in the C++ file, so the benchmark never runs R.
# Run: Rscript bench/panel_expmean_bench.R
suppressPackageStartupMessages(library(statmod))
G <- 100000; Tg <- 5; n <- G * Tg
u <- function(k, a) (k * a) %% 1
normal <- function(k, a, b) sqrt(-2 * log(1 - u(k, a))) * cos(2 * pi * u(k, b))
i <- seq_len(n)
x1 <- normal(i, sqrt(2), sqrt(3)); x2 <- normal(i, sqrt(5), sqrt(7))
y <- floor(3 * u(i, sqrt(11)) * exp(0.3 * x1))
b <- c(0.2, 0.3, -0.2); theta <- 0.7
gh <- gauss.quad(32, "hermite")
f <- function() {
  xb <- b[1] + b[2] * x1 + b[3] * x2
  lg <- lgamma(y + 1)
  lp <- sapply(gh$nodes, function(z) {
    a <- xb + theta * z
    colSums(matrix(y * a - exp(a) - lg, nrow = Tg))
  })
  m <- apply(lp, 1, max)
  -sum(m + log(exp(lp - m) %*% (gh$weights / sqrt(pi))))
}
times <- replicate(5, system.time(Fv <<- f())[["elapsed"]])
cat(sprintf("F = %.6f\n", Fv))
cat(sprintf("R vectorised evaluation, %d groups of %d, 32 points: median %.1f ms\n", G, Tg,
            1000 * median(times)))
