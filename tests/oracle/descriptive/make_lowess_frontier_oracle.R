# Reference values for FRONTIER;Lhs=lq;Rhs=one,lsize,llabor(,lseed);LOWESS (the partially
# nonparametric frontier; tests/engine/descriptive/lowess_test.cpp) on the rice farms fixture
# of the frontier tests (../limited/ricefarms.csv): the local linear LOWESS fit (span 0.5,
# three fits), lambda by optim of the skew normal criterion on its residuals (criterion 48:
# shape -lambda, scale and location giving mean 0 and variance s^2 = SSR/n, with the
# constants 0.63662 and 0.7978847034503168), the variance components, the means and
# covariance (divisor n) of the local coefficients, and each farm's E[u|e], exp(-E[u|e]) and
# 95% bounds with mu* = -e* su^2/s^2 for the shifted residual e* = e - E[u].
# Run from this folder: Rscript make_lowess_frontier_oracle.R
rice <- read.csv("../limited/ricefarms.csv")
out <- file("lowess_frontier_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/descriptive/make_lowess_frontier_oracle.R with",
                 R.version.string), out)
robust <- function(e) {
  mm <- median(abs(e)); u <- e / (6 * mm)
  ifelse(abs(u) < 1, (1 - u^2)^2, 0)
}
local_linear <- function(X, y, span) {
  n <- nrow(X); q <- trunc(n * span + 0.5); r <- rep(1, n); beta <- matrix(0, n, ncol(X) + 1)
  for (pass in 1:3) {
    yhat <- numeric(n)
    for (i in 1:n) {
      d <- sqrt(rowSums((X - matrix(X[i, ], n, ncol(X), byrow = TRUE))^2))
      u <- d / sort(d)[q]
      w <- ifelse(u < 1, (1 - u^3)^3, 0) * r
      b <- coef(lm.wfit(cbind(1, X), y, w))
      yhat[i] <- sum(c(1, X[i, ]) * b)
      beta[i, ] <- b
    }
    r <- robust(y - yhat)
  }
  list(yhat = yhat, beta = beta)
}
k1 <- 0.63662; k2 <- 0.7978847034503168
crit48 <- function(lambda, e, s2) {
  h <- max(1e-4 * lambda, 1e-6)
  val <- function(t) {
    delta <- t / sqrt(1 + t^2); om2 <- s2 / (1 - k1 * delta^2); om <- sqrt(om2)
    mu <- om * k2 * delta; z <- (e - mu) / om
    sum(0.5 * z^2 + log(om) - pnorm(-t * z, log.p = TRUE))
  }
  val(lambda)
}
# The production frontier on lsize, llabor and lseed (OLS residuals skewed the right way), the
# cost frontier on lsize and llabor. lambda: the criterion's minimum over [-10, 10] (it is
# symmetric in the sign of lambda and of the residuals), then its absolute value.
y <- rice$lq; n <- length(y)
cases <- list(production = list(S = 1, X = cbind(rice$lsize, rice$llabor, rice$lseed)),
              cost = list(S = -1, X = cbind(rice$lsize, rice$llabor)))
for (tag in names(cases)) {
  S <- cases[[tag]]$S
  fit <- local_linear(cases[[tag]]$X, y, 0.5); yhat <- fit$yhat; beta <- fit$beta
  e <- S * (y - yhat); ssr <- sum((y - yhat)^2); s2 <- ssr / n
  o <- optimize(crit48, c(-10, 10), e = e, s2 = s2, tol = 1e-12)
  lambda <- abs(o$minimum)
  rr <- lambda^2 / (1 + lambda^2); sigma2 <- s2 / (1 - k1 * rr); sigma <- sqrt(sigma2)
  su2 <- rr * sigma2; sv2 <- (1 - rr) * sigma2; Eu <- sigma * sqrt(rr) * k2
  put(paste0(tag, ".lambda"), c(lambda, su2, sqrt(su2), sv2, sqrt(sv2), sigma, ssr))
  eps <- e - Eu; z <- eps * lambda / sigma
  Eue <- (dnorm(z) / pnorm(-z) - z) / (1 + lambda^2) * sigma * lambda
  sstar <- sqrt(su2 * sv2) / sigma; mustar <- -eps * su2 / sigma2
  pa <- pnorm(mustar / sstar)
  bound <- function(p) exp(-(mustar + qnorm(1 - p * pa) * sstar))
  put(paste0(tag, ".eu"), Eue)
  put(paste0(tag, ".te"), exp(-Eue))
  put(paste0(tag, ".lower"), bound(0.025))
  put(paste0(tag, ".middle"), bound(0.5))
  put(paste0(tag, ".upper"), bound(0.975))
  bbar <- colMeans(beta)
  put(paste0(tag, ".beta.mean"), bbar)
  put(paste0(tag, ".beta.cov"), t(crossprod(beta) / n - outer(bbar, bbar)))
}
close(out)
