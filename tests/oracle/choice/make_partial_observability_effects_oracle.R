# Reference values of BIVARIATE PROBIT;Model=Partial observability;Marginal effects on
# tests/scripts/bivariate_treatment.csv (d on one, x1; y on one, x2; y seen only where d = 1):
# the likelihood maximised here with pbivnorm, then the effects on E[d|y=1] =
# Phi2(a, c, rho)/Phi(c) at the means (a = xbar1'b1, c = xbar2'b2) by numDeriv, direct through
# x1 and indirect through x2, with delta-method errors from the inverse of the outer products
# of the rows' scores.
# Run: Rscript make_partial_observability_effects_oracle.R (prints the values quoted in
# tests/scripts/bivariate_reports.tbk)
suppressMessages({ library(pbivnorm); library(numDeriv) })
out <- function(key, v) cat(key, formatC(as.vector(v), digits = 10, format = "g"), "\n")
d <- read.csv("../../scripts/bivariate_treatment.csv")
X1 <- cbind(1, d$x1); X2 <- cbind(1, d$x2)
P2 <- function(x, y, r) pbivnorm(x, y, rep(r, length(x)))
rows <- function(p) {
  a <- drop(X1 %*% p[1:2]); c <- drop(X2 %*% p[3:4]); r <- p[5]
  P11 <- P2(a, c, r)
  log(ifelse(d$d == 0, pnorm(-a), ifelse(d$y == 1, P11, pmax(pnorm(a) - P11, 1e-10))))
}
f <- function(q) -sum(rows(c(q[1:4], tanh(q[5]))))
o <- optim(c(0, 0, 0, 0, 0), f, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
p <- c(o$par[1:4], tanh(o$par[5]))
# (no Newton polish: rho may lie near its bound)
out("b", p)
out("logl", sum(rows(p)))
V <- solve(crossprod(jacobian(rows, p)))
m1 <- mean(d$x1); m2 <- mean(d$x2)
E <- function(p, x1, x2) P2(p[1] + p[2] * x1, p[3] + p[4] * x2, p[5]) / pnorm(p[3] + p[4] * x2)
eff <- function(p) c(grad(function(x) E(p, x, m2), m1), grad(function(x) E(p, m1, x), m2))
out("E", E(p, m1, m2))
out("effects x1 x2", eff(p))
J <- jacobian(eff, p)
out("se", sqrt(diag(J %*% V %*% t(J))))
