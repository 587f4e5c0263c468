# The data and reference values of tests/scripts/ordered_selection.tbk: 80 generated rows
# (seed 8802) of a selection indicator d (probit on one, z, x) and an outcome y in 0-2
# observed where d = 1 (ordered probit on one, x). The selection model is fitted by
# maximising its log likelihood (pbivnorm), as in make_ordered_selection_oracle.R; the
# partial effects on P(y = j, d = 1) at the means of the selected rows by numDeriv, with the
# delta-method standard errors from the inverse of the outer products of the scores.
# Run: Rscript make_ordered_selection_script.R
suppressMessages({ library(MASS); library(pbivnorm); library(numDeriv) })
set.seed(8802)
n <- 80
x <- round(rnorm(n), 3); z <- round(rnorm(n), 3)
e <- rnorm(n); u <- -0.5 * e + sqrt(0.75) * rnorm(n)
d <- as.numeric(0.4 + 0.9 * z + 0.3 * x + u > 0)
ys <- 0.2 + 0.8 * x + e
y <- ifelse(d == 1, ifelse(ys < 0, 0, ifelse(ys < 1, 1, 2)), 0)
cat("DATA\n"); write.table(cbind(x, z, d, y), row.names = FALSE, col.names = FALSE)
X <- cbind(1, x); W <- cbind(1, z, x)
Phi2 <- function(a, b, r) pbivnorm(a, b, rep(r, length(a)))
lli <- function(p) {
  b <- p[1:2]; mu <- c(0, p[3]); g <- p[4:6]; r <- -p[7]
  xb <- drop(X %*% b); zz <- drop(W %*% g)
  ll <- pnorm(-zz, log.p = TRUE); s <- d == 1
  up <- ifelse(y[s] == 2, pnorm(zz[s]), Phi2(mu[pmin(y[s], 1) + 1] - xb[s], zz[s], r))
  lo <- ifelse(y[s] == 0, 0, Phi2(mu[pmax(y[s], 1)] - xb[s], zz[s], r))
  ll[s] <- log(up - lo)
  ll
}
f <- function(p) if (abs(p[7]) >= 0.999) 1e10 else -sum(lli(p))
op <- polr(factor(y[d == 1]) ~ x[d == 1], method = "probit")
pr <- glm(d ~ z + x, family = binomial(link = "probit"))
p <- optim(c(-op$zeta[1], op$coefficients, diff(op$zeta), coef(pr), 0), f, method = "BFGS",
           control = list(maxit = 5000, reltol = 1e-15))$par
for (i in 1:50) { g <- grad(f, p); if (max(abs(g)) < 1e-10) break; p <- p - solve(hessian(f, p), g) }
V <- solve(crossprod(jacobian(lli, p)))
cat("b", format(p, digits = 7), "\nlogL", format(-f(p), digits = 10), "\nse",
    format(sqrt(diag(V)), digits = 6), "\n")
xbar <- colMeans(X[d == 1, ]); wbar <- colMeans(W[d == 1, ])
pj <- function(p, xv, wv, j) {
  mu <- c(-Inf, 0, p[3], Inf); xb <- sum(xv * p[1:2]); zz <- sum(wv * p[4:6]); r <- -p[7]
  (if (j == 2) pnorm(zz) else Phi2(mu[j + 2] - xb, zz, r)) - (if (j == 0) 0 else Phi2(mu[j + 1] - xb, zz, r))
}
eff <- function(p, j) { dx <- grad(function(v) pj(p, v, wbar, j), xbar)[2]
  dw <- grad(function(v) pj(p, xbar, v, j), wbar)[2:3]; c(dx, dw, dx + dw[2]) }
for (j in 0:2) { G <- jacobian(function(q) eff(q, j), p)
  cat("effects", j, format(eff(p, j), digits = 6), " se", format(sqrt(diag(G %*% V %*% t(G))), digits = 6), "\n") }
