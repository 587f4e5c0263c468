# R's equivalent of bench/tobit_bench.cpp: AER::tobit (survreg) on 1,000,000 generated rows
# with a constant and 9 regressors, censored from below at zero, best of three runs.
# Run: Rscript bench/tobit_bench.R
suppressMessages(library(AER))
set.seed(51)
n <- 1000000; K <- 9
X <- matrix(rnorm(n * K), ncol = K)
b <- rep(c(0.3, -0.3), length.out = K)
y <- pmax(0, 0.2 + drop(X %*% b) + rnorm(n))
t <- replicate(3, system.time(f <<- tobit(y ~ X))[["elapsed"]])
cat(sprintf("R AER::tobit: %.1f ms (best of 3)\n", 1000 * min(t)))
print(coef(f))
