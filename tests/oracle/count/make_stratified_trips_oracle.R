# Reference values for the average partial effects of the on-site negative binomial on AER's
# RecreationDemand (trips.csv, written by make_count_oracle.R), read by
# tests/engine/count/stratified_effects_test.cpp. The visitors (trips >= 1) with the mean list
# one, quality, ski, income, userfee, costc, costs, costh and the dispersion list quality, ski:
# ski and userfee take only 0 and 1, so their effects are first differences; quality and ski
# are in both lists and get a third, summed row. This sample's likelihood has no interior
# maximum along quality's and ski's two coefficients, so the effects are checked at a fixed
# point b (near where BFGS stops) and a fixed positive definite V rather than at a fit.
# m(i) = (1 + alpha(i)) lambda(i) + 1, lambda(i) = exp(b'x), alpha(i) = alpha exp(g'w);
# standard errors J V J' with numDeriv's Jacobian.
# Run from this folder: Rscript make_stratified_trips_oracle.R
suppressMessages(library(numDeriv))
rec <- read.csv("trips.csv")[, -1]
rec <- rec[rec$trips >= 1, ]
X <- cbind(one = 1, as.matrix(rec[, c("quality", "ski", "income", "userfee", "costc", "costs",
                                     "costh")]))
W <- as.matrix(rec[, c("quality", "ski")])
kA <- ncol(X); kB <- ncol(W); n <- kA + 1 + kB
p <- c(0.35, -0.9, 0.6, -0.06, 0.57, 0.044, -0.071, 0.019, 1.8, 0.9, -0.5)
set.seed(119)
A <- matrix(rnorm(n * n), n) / 20
V <- crossprod(A) + diag(n) / 1000

m_of <- function(p, Xm, Wm) {
  (1 + p[kA + 1] * exp(drop(Wm %*% p[(kA + 2):n]))) * exp(drop(Xm %*% p[1:kA])) + 1
}
is01 <- function(v) all(abs(v) <= 1e-5 | abs(v - 1) <= 1e-5)
effects <- function(p) {
  e <- numeric(0)
  for (j in 2:kA) {
    if (is01(X[, j])) {
      X1 <- X; X1[, j] <- 1; X0 <- X; X0[, j] <- 0
      e <- c(e, mean(m_of(p, X1, W) - m_of(p, X0, W)))
    } else {
      e <- c(e, mean(p[j] * (1 + p[kA + 1] * exp(drop(W %*% p[(kA + 2):n]))) *
                       exp(drop(X %*% p[1:kA]))))
    }
  }
  for (k in 1:kB) {
    if (is01(W[, k])) {
      W1 <- W; W1[, k] <- 1; W0 <- W; W0[, k] <- 0
      e <- c(e, mean(m_of(p, X, W1) - m_of(p, X, W0)))
    } else {
      e <- c(e, mean(p[kA + 1 + k] * p[kA + 1] * exp(drop(W %*% p[(kA + 2):n])) *
                       exp(drop(X %*% p[1:kA]))))
    }
  }
  # quality and ski (mean columns 1 and 2, dispersion columns kA and kA + 1): their sums.
  c(e, e[1] + e[kA], e[2] + e[kA + 1])
}
J <- jacobian(effects, p)
out <- c(sprintf("# made by tests/oracle/count/make_stratified_trips_oracle.R with %s",
                 R.version.string))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
put("trips.b", p)
put("trips.V", V)
put("trips.ape", effects(p))
put("trips.apese", sqrt(diag(J %*% V %*% t(J))))
writeLines(out, "stratified_trips_reference.txt")
