# R's equivalent of bench/poisson_bench.cpp: glm(poisson) on 1,000,000 observations with a
# constant and nine standard normal regressors, best of three runs.
# Run: Rscript bench/poisson_bench.R
set.seed(7)
n <- 1e6
X <- matrix(rnorm(n * 9), n, 9)
y <- rpois(n, exp(0.1 + X %*% rep(0.1, 9)))
t <- replicate(3, system.time(glm.fit(cbind(1, X), y, family = poisson()))[["elapsed"]])
cat(sprintf("R glm.fit(poisson): %.1f ms (best of 3)\n", 1000 * min(t)))
