# The peer of bench/dea_bench.cpp: an R loop of lpSolve::lp over the data envelopment programs
# of 4,800 generated units with 4 inputs and 1 output under variable returns to scale, both
# orientations (9,600 programs of 4,801 variables). One timed run; its time is
# kPeerMilliseconds in the C++ benchmark.
# Run: Rscript bench/dea_bench.R
suppressMessages(library(lpSolve))
set.seed(122)
n <- 4800; p <- 4
X <- matrix(runif(n * p, 1, 10), ncol = p)
Y <- exp(0.2 * rowSums(log(X)) - abs(rnorm(n, 0, 0.3)))
A_in <- rbind(cbind(t(X), 0), c(Y, 0), c(rep(1, n), 0))
dir <- c(rep("<=", p), ">=", "=")
t <- system.time({
  eff_in <- eff_out <- numeric(n)
  for (o in seq_len(n)) {
    A <- A_in; A[1:p, n + 1] <- -X[o, ]
    eff_in[o] <- lp("min", c(rep(0, n), 1), A, dir, c(rep(0, p), Y[o], 1))$objval
    A <- A_in; A[p + 1, n + 1] <- -Y[o]
    eff_out[o] <- 1 / lp("max", c(rep(0, n), 1), A, dir, c(X[o, ], 0, 1))$objval
  }
})[["elapsed"]]
cat(sprintf("R lpSolve loop, 9,600 DEA programs: %.1f ms; mean input %.6f, output %.6f\n",
            1000 * t, mean(eff_in), mean(eff_out)))
