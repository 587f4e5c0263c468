# The peers of bench/kernel_bench.cpp: R's direct sums of the kernel density of 50,000 generated
# values at 1,000 grid points (the logistic and Epanechnikov kernels, vapply over the points),
# R's density() on 1,000,000 values for reference, and the three robust local linear fits of
# LOWESS on 5,000 rows with two regressors (lm.wfit per target, span 0.3). Their times are the
# kPeer constants of the C++ benchmark.
# Run: Rscript bench/kernel_bench.R
set.seed(61)
x <- rnorm(50000); n <- length(x); h <- 0.9 * sd(x) / n^0.2
z <- seq(min(x) - h, max(x) + h, length.out = 1001)[1:1000]
logistic <- function(u) { e <- exp(-abs(u)); e / (1 + e)^2 }
epan <- function(u) ifelse(abs(u) <= sqrt(5), 0.75 * (1 - 0.2 * u^2) / sqrt(5), 0)
for (k in list(list("logistic", logistic), list("epanechnikov", epan))) {
  t <- system.time(f <- vapply(z, function(p) sum(k[[2]]((p - x) / h)) / (n * h), 0))[["elapsed"]]
  cat(sprintf("R direct sums, %s, 50,000 values at 1,000 points: %.1f ms\n", k[[1]], 1000 * t))
}
big <- rnorm(1000000)
t <- system.time(density(big, bw = h, kernel = "epanechnikov", n = 1000))[["elapsed"]]
cat(sprintf("R density(), 1,000,000 values at 1,000 points (binned FFT): %.1f ms\n", 1000 * t))
n <- 5000; X <- cbind(rnorm(n), rnorm(n)); y <- X[, 1] + sin(X[, 2]) + rnorm(n)
robust <- function(e) { u <- e / (6 * median(abs(e))); ifelse(abs(u) < 1, (1 - u^2)^2, 0) }
t <- system.time({
  q <- trunc(n * 0.3 + 0.5); r <- rep(1, n); Z <- cbind(1, X)
  for (pass in 1:3) {
    yhat <- numeric(n)
    for (i in 1:n) {
      d <- sqrt((X[, 1] - X[i, 1])^2 + (X[, 2] - X[i, 2])^2)
      u <- d / sort(d, partial = q)[q]
      w <- ifelse(u < 1, (1 - u^3)^3, 0) * r
      yhat[i] <- sum(Z[i, ] * lm.wfit(Z, y, w)$coefficients)
    }
    r <- robust(y - yhat)
  }
})[["elapsed"]]
cat(sprintf("R direct LOWESS, 5,000 rows, two regressors, three fits: %.1f ms\n", 1000 * t))
