# R's equivalent of bench/ordered_bench.cpp: ordinal::clm's ordered probit on 500,000
# generated rows with 9 regressors and four outcomes, best of three runs.
# Run: Rscript bench/ordered_bench.R
suppressMessages(library(ordinal))
set.seed(52)
n <- 500000; K <- 9
X <- matrix(rnorm(n * K), ncol = K)
b <- rep(c(0.3, -0.3), length.out = K)
y <- factor(findInterval(0.2 + drop(X %*% b) + rnorm(n), c(0, 0.8, 1.6)), ordered = TRUE)
t <- replicate(3, system.time(f <<- clm(y ~ X, link = "probit"))[["elapsed"]])
cat(sprintf("R clm ordered probit: %.1f ms (best of 3)\n", 1000 * min(t)))
print(coef(f))
