# The peer of BM_DeaBootstrap in bench/dea_bench.cpp: the naive bootstrap of input-oriented
# efficiencies under variable returns to scale by an R loop of lpSolve::lp, for 500 units with
# 4 inputs and 1 output and 200 replications: the 500 ordinary programs, then for every unit
# and replication a pseudo-sample of 500 units drawn with replacement (inputs x_m E_m / E_idx,
# outputs y_m) and the program of the unit's pseudo observation against it (100,000 programs
# of 501 variables). One timed run; its time is kBootstrapPeerMilliseconds in the C++ benchmark.
# Run: Rscript bench/dea_bootstrap_bench.R
suppressMessages(library(lpSolve))
set.seed(123)
n <- 500; p <- 4; B <- 200
X <- matrix(runif(n * p, 1, 10), ncol = p)
Y <- exp(0.2 * rowSums(log(X)) - abs(rnorm(n, 0, 0.3)))
dir <- c(rep("<=", p), ">=", "=")
input_score <- function(Xt, Yt, xo, yo) {
  A <- rbind(cbind(t(Xt), -xo), c(Yt, 0), c(rep(1, n), 0))
  lp("min", c(rep(0, n), 1), A, dir, c(rep(0, p), yo, 1))$objval
}
t <- system.time({
  E <- sapply(seq_len(n), function(o) input_score(X, Y, X[o, ], Y[o]))
  reps <- matrix(0, n, B)
  for (o in seq_len(n)) for (b in seq_len(B)) {
    idx <- sample.int(n, n, replace = TRUE)
    Xp <- X * (E / E[idx])
    reps[o, b] <- input_score(Xp, Y, Xp[o, ], Y[o])
  }
})[["elapsed"]]
cat(sprintf("R lpSolve loop, DEA bootstrap N = %d, n = %d: %.1f ms; mean score %.6f, mean replicate %.6f\n",
            n, B, 1000 * t, mean(E), mean(reps)))
