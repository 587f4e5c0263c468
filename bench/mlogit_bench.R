# R's equivalent of bench/mlogit_bench.cpp: nnet::multinom with five outcomes on 200,000
# generated rows with a constant and 9 regressors (40 parameters), best of three runs.
# Run: Rscript bench/mlogit_bench.R
suppressMessages(library(nnet))
set.seed(53)
n <- 200000; K <- 9; J <- 5
X <- matrix(rnorm(n * K), ncol = K)
U <- sapply(0:(J - 1), function(j) {
  b <- if (j == 0) rep(0, K) else 0.1 * (((j + 1:K) %% 3) - 1)
  0.1 * j + drop(X %*% b) - log(-log(runif(n)))
})
y <- factor(max.col(U) - 1)
t <- replicate(3, system.time(f <<- multinom(y ~ X, trace = FALSE, maxit = 1000))[["elapsed"]])
cat(sprintf("R nnet::multinom: %.1f ms (best of 3)\n", 1000 * min(t)))
print(coef(f))
