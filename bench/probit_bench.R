# R's equivalent of bench/probit_bench.cpp: glm's probit on 1,000,000 generated rows with a
# constant and 9 regressors, best of three runs.
# Run: Rscript bench/probit_bench.R
set.seed(51)
n <- 1000000; K <- 9
X <- matrix(rnorm(n * K), ncol = K)
b <- rep(c(0.3, -0.3), length.out = K)
y <- as.numeric(0.2 + drop(X %*% b) + rnorm(n) > 0)
t <- replicate(3, system.time(f <<- glm(y ~ X, family = binomial("probit")))[["elapsed"]])
cat(sprintf("R glm probit: %.1f ms (best of 3)\n", 1000 * min(t)))
print(coef(f))
