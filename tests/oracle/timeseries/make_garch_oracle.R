# Reference values for REGRESS;Model=GARCH (tests/engine/descriptive/garch_test.cpp) and the
# series it reads: the DAX log returns (x 100) of EuStockMarkets (dax_returns_rows.csv: the
# same with row names, for tests/engine/criterion_derivatives_test.cpp).
# The likelihood: y(t) = b'x(t) [+ gamma h(t)] + e(t), h(t) = a0 + sum d(i) h(t-i) +
# sum a(j) e(t-j)^2, every h and e^2 before the sample equal to S0, the mean of the squared
# residuals y - b'x [- gamma a0/(1 - sum d - sum a)]; maximised with optim and polished by
# Newton steps on numDeriv's derivatives. The covariance is I^-1 H I^-1 with H the sum of the
# outer products of the scores (numDeriv's Jacobian of the observations' log-likelihoods) and
# I the block-diagonal information sum x x'/h + 0.5 dh dh'/h^2.
# Run from this folder: Rscript make_garch_oracle.R
library(numDeriv); library(tseries)
data(EuStockMarkets)
r <- 100 * diff(log(EuStockMarkets[, "DAX"]))
write.csv(data.frame(r = round(r, 12)), "dax_returns.csv", row.names = FALSE, quote = FALSE)
r <- read.csv("dax_returns.csv")$r
# The same with row names, for the criterion's derivative check.
write.csv(data.frame(r = r), "dax_returns_rows.csv", quote = FALSE)
out <- file("garch_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.17g", v), collapse = " ")), out)
writeLines(paste("# made by tests/oracle/timeseries/make_garch_oracle.R with",
                 R.version.string), out)

# Per observation: log-likelihood terms and h(t) at theta = (b, [gamma], a0, d(1..P), a(1..Q)).
path <- function(theta, y, X, P, Q, M) {
  K <- ncol(X); n <- length(y)
  b <- theta[1:K]; gamma <- if (M == 1) theta[K + 1] else 0
  a0 <- theta[K + M + 1]; d <- theta[K + M + 1 + seq_len(P)]; a <- theta[K + M + 1 + P + seq_len(Q)]
  sd <- 1 - sum(d); s <- 1 - sum(d) - sum(a); if (s <= 0) s <- sd
  sigma0 <- a0 / s
  e0 <- y - X %*% b - gamma * sigma0
  S0 <- mean(e0^2)
  hl <- rep(S0, max(P, 1)); e2 <- rep(S0, Q)
  h <- numeric(n); e <- numeric(n)
  for (t in 1:n) {
    ht <- a0 + sum(d * hl[seq_len(P)]) + sum(a * e2)
    h[t] <- ht
    e[t] <- y[t] - sum(X[t, ] * b) - gamma * ht
    if (P > 0) hl <- c(ht, hl)[1:P]
    e2 <- c(e[t]^2, e2)[1:Q]
  }
  list(ll = -0.5 * (log(h) + e^2 / h) - 0.9189385332046727, h = h, e = e)
}
fit <- function(y, X, P, Q, M) {
  K <- ncol(X)
  b0 <- qr.coef(qr(X), y); s2 <- sum((y - X %*% b0)^2) / (length(y) - K)
  start <- c(b0, if (M == 1) 0, s2, rep(0.1, P), rep(0.1, Q))
  f <- function(th) { p <- path(th, y, X, P, Q, M); if (any(!is.finite(p$ll)) || any(p$h <= 0)) 1e10 else -sum(p$ll) }
  o <- optim(start, f, method = "BFGS", control = list(reltol = 1e-14, maxit = 2000))
  th <- o$par
  for (k in 1:8) th <- th - solve(hessian(f, th), grad(f, th))
  p <- path(th, y, X, P, Q, M)
  S <- jacobian(function(t) path(t, y, X, P, Q, M)$ll, th)
  H <- crossprod(S)
  m <- K + M
  dh <- jacobian(function(t) path(t, y, X, P, Q, M)$h, th)
  Z <- cbind(X, if (M == 1) p$h)
  I <- crossprod(dh / p$h) * 0.5
  I[1:m, 1:m] <- I[1:m, 1:m] + crossprod(Z / sqrt(p$h))
  I[1:m, -(1:m)] <- 0; I[-(1:m), 1:m] <- 0
  V <- solve(I) %*% H %*% solve(I)
  list(theta = th, logL = sum(p$ll), V = V, h = p$h)
}
X <- matrix(1, length(r), 1)
g <- fit(r, X, 1, 1, 0)
put("garch11.b", g$theta); put("garch11.logL", g$logL)
put("garch11.se", sqrt(diag(g$V)))
# The Wald statistic of (delta, alpha) and the equilibrium variance with its delta-method s.e.
w <- g$theta[3:4]; put("garch11.wald", t(w) %*% solve(g$V[3:4, 3:4]) %*% w)
den <- 1 - sum(g$theta[3:4]); ev <- g$theta[2] / den
gr <- c(0, 1 / den, g$theta[2] / den^2, g$theta[2] / den^2)
put("garch11.equil", c(ev, sqrt(t(gr) %*% g$V %*% gr)))
put("garch11.h", g$h[c(1, 2, 100, 1859)])
n <- length(r); e <- r - mean(r)
put("garch11.logL0", -n * (0.5 * log(sum(e^2) / n) + 1.4189385175704956))
# tseries::garch on the demeaned series (its own start-up of the recursion).
tg <- garch(e, order = c(1, 1), trace = FALSE)
put("garch11.tseries", coef(tg))
# GARCH(1,1) in mean.
g <- fit(r, X, 1, 1, 1)
put("garchm11.b", g$theta); put("garchm11.logL", g$logL)
# Restricted GARCH(1,1): delta fixed at 0.9 (;Rst=) and delta + alpha = 0.98 (;Cml:), the free
# parameters maximised as above; theta, logL.
restricted <- function(expand, start) {
  f <- function(u) { p <- path(expand(u), r, X, 1, 1, 0); if (any(!is.finite(p$ll)) || any(p$h <= 0)) 1e10 else -sum(p$ll) }
  o <- optim(start, f, method = "BFGS", control = list(reltol = 1e-14, maxit = 2000))
  # BFGS stalls short of the restricted maximum here; the simplex finishes the search.
  o <- optim(o$par, f, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
  u <- o$par
  for (k in 1:8) u <- u - solve(hessian(f, u), grad(f, u))
  c(expand(u), -f(u))
}
put("garch11.fixd", restricted(function(u) c(u[1], u[2], 0.9, u[3]), c(mean(r), 0.1, 0.1)))
put("garch11.cml", restricted(function(u) c(u[1], u[2], u[3], 0.98 - u[3]), c(mean(r), 0.1, 0.85)))
close(out)
