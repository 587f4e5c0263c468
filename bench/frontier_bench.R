# The peer of bench/frontier_bench.cpp: R's optim (BFGS with the analytic gradient) of the
# normal-half normal frontier log-likelihood on 1,000,000 generated rows with a constant and 9
# regressors, from the least-squares start, and the inverse Hessian (optimHess) for the standard
# errors. One timed fit; its time is kPeerMilliseconds in the C++ benchmark.
# Run: Rscript bench/frontier_bench.R
set.seed(53)
n <- 1000000; K <- 9
X <- cbind(1, matrix(rnorm(n * K), ncol = K))
b <- c(0.2, rep(c(0.3, -0.3), length.out = K))
y <- drop(X %*% b) + 0.5 * rnorm(n) - 0.6 * abs(rnorm(n))
nll <- function(p) {
  k <- ncol(X); e <- y - X %*% p[1:k]; lam <- p[k + 1]; sig <- p[k + 2]
  -sum(log(2) - log(sig) + dnorm(e / sig, log = TRUE) + pnorm(-lam * e / sig, log.p = TRUE))
}
grad <- function(p) {
  k <- ncol(X); e <- drop(y - X %*% p[1:k]); lam <- p[k + 1]; sig <- p[k + 2]
  a <- -lam * e / sig; m <- exp(dnorm(a, log = TRUE) - pnorm(a, log.p = TRUE))
  -c(colSums(X * (e / sig^2 + m * lam / sig)), sum(-m * e / sig),
     sum(-1 / sig + e^2 / sig^3 + m * lam * e / sig^2))
}
t <- system.time({
  ols <- lm.fit(X, y)
  s <- sqrt(mean(ols$residuals^2))
  f <- optim(c(ols$coefficients, 1, s), nll, grad, method = "BFGS",
             control = list(maxit = 500, reltol = 1e-12))
  V <- solve(optimHess(f$par, nll, grad))
})[["elapsed"]]
cat(sprintf("R optim half-normal frontier: %.1f ms, log likelihood %.4f\n", 1000 * t, -f$value))
print(f$par)
