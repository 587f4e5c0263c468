# Reference values of SELECT after a held bivariate probit (selection on two criteria A and B):
# a seeded design, the held first step filled with the true coefficients and the inverse of
# the bivariate probit's information there (numDeriv), and the second step written out: least
# squares with LAMBDA-A and LAMBDA-B, the moment estimate of sigma and of the correlations
# thetaA = betaA/sigma, thetaB = betaB/sigma (betaA, betaB the coefficients of the two terms),
# and the covariance corrected for the estimated terms and for the first step, whose
# derivatives of LAMBDA-A and LAMBDA-B are checked here against numDeriv.
# The two-level form (eligibility e1, e2 for the criteria ta = a e1, tb = b e2; DELTA1 and DELTA2
# the coefficients of an observation eligible for one criterion only; VDELTA the first step's
# covariance) is written out the same way, the derivatives of its terms by numDeriv.
# Writes two_criteria.csv and two_criteria_reference.txt.  Run: Rscript make_two_criteria_oracle.R
suppressMessages({library(pbivnorm); library(numDeriv); library(mvtnorm)})
set.seed(112)
n <- 2000
x1 <- rnorm(n); x2 <- rnorm(n); x3 <- rnorm(n); x4 <- rnorm(n)
R <- matrix(c(1, 0.4, 0.5, 0.4, 1, -0.3, 0.5, -0.3, 1), 3)
sig <- 1.5
U <- rmvnorm(n, sigma = R)
gA <- c(0.3, 0.8, -0.5); gB <- c(0.5, -0.4, 0.6); rho <- 0.4
XA <- cbind(1, x1, x2); XB <- cbind(1, x1, x3)
A <- as.numeric(XA %*% gA + U[, 1] > 0); B <- as.numeric(XB %*% gB + U[, 2] > 0)
y <- 1 + 0.5 * x1 - 0.7 * x4 + sig * U[, 3]
e1 <- rbinom(n, 1, 0.8); e2 <- rbinom(n, 1, 0.7)
D <- data.frame(y = y, ca = A, cb = B, x1 = x1, x2 = x2, x3 = x3, x4 = x4, e1 = e1, e2 = e2,
                ta = A * e1, tb = B * e2)
write.csv(format(D, digits = 17, trim = TRUE), "two_criteria.csv", quote = FALSE)
D <- read.csv("two_criteria.csv", row.names = 1)
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))

Phi2 <- function(x, y, r) pbivnorm(x, y, rep_len(r, length(x)))
phi2 <- function(x, y, r) exp(-(x^2 - 2 * r * x * y + y^2) / (2 * (1 - r^2))) / (2 * pi * sqrt(1 - r^2))
theta1 <- c(gA, gB, rho)
ll1 <- function(t) { qa <- 2 * D$ca - 1; qb <- 2 * D$cb - 1
  sum(log(Phi2(qa * drop(XA %*% t[1:3]), qb * drop(XB %*% t[4:6]), qa * qb * t[7]))) }
V1 <- solve(-hessian(ll1, theta1))
put("first.theta", theta1)
put("first.V", V1)

# The selection terms of every observation at theta (qa, qb the signs of A and B).
lambdas <- function(t) {
  qa <- 2 * D$ca - 1; qb <- 2 * D$cb - 1
  za <- qa * drop(XA %*% t[1:3]); zb <- qb * drop(XB %*% t[4:6]); r <- qa * qb * t[7]
  s <- sqrt(1 - r^2)
  F <- Phi2(za, zb, r)
  Fa <- dnorm(za) * pnorm((zb - r * za) / s); Fb <- dnorm(zb) * pnorm((za - r * zb) / s)
  list(la = qa * Fa / F, lb = qb * Fb / F, za = za, zb = zb, r = r, F = F, Fa = Fa, Fb = Fb,
       Fr = phi2(za, zb, r), qa = qa, qb = qb)
}
# The derivatives of LAMBDA-A and LAMBDA-B with respect to (gA, gB, rho), analytic.
dlambdas <- function(t) {
  L <- lambdas(t); with(L, {
    s <- sqrt(1 - r^2); ua <- (za - r * zb) / s; ub <- (zb - r * za) / s
    la0 <- Fa / F; lb0 <- Fb / F
    # d(Fa/F)/d za, d zb, d r and the same for Fb/F.
    aa <- (-za * Fa - r / s * dnorm(za) * dnorm(ub) - Fa * la0) / F
    ab <- (dnorm(za) * dnorm(ub) / s - Fb * la0) / F
    ar <- (dnorm(za) * dnorm(ub) * (r * zb - za) / s^3 - Fr * la0) / F
    bb <- (-zb * Fb - r / s * dnorm(zb) * dnorm(ua) - Fb * lb0) / F
    ba <- (dnorm(zb) * dnorm(ua) / s - Fa * lb0) / F
    br <- (dnorm(zb) * dnorm(ua) * (r * za - zb) / s^3 - Fr * lb0) / F
    list(A = cbind(qa * aa * qa * XA, qa * ab * qb * XB, qa * ar * qa * qb),
         B = cbind(qb * ba * qa * XA, qb * bb * qb * XB, qb * br * qa * qb))
  })
}
# The check of the analytic derivatives against numDeriv's (a few observations).
dl <- dlambdas(theta1)
for (i in c(1, 2, 3, 50, 777)) {
  ja <- grad(function(t) lambdas(t)$la[i], theta1); jb <- grad(function(t) lambdas(t)$lb[i], theta1)
  stopifnot(max(abs(ja - dl$A[i, ])) < 1e-7, max(abs(jb - dl$B[i, ])) < 1e-7)
}

twocrit <- function(sa = 1, sb = 1, all = FALSE) {
  L <- lambdas(theta1)
  sel <- if (all) rep(TRUE, n) else D$ca == sa & D$cb == sb
  X <- cbind(1, D$x1, D$x4, L$la, L$lb)[sel, ]; ys <- D$y[sel]
  XX <- crossprod(X); b <- solve(XX, crossprod(X, ys))
  K2 <- ncol(X); betaA <- b[K2 - 1]; betaB <- b[K2]
  se2 <- sum((ys - X %*% b)^2) / sum(sel)
  g <- betaA * L$la + betaB * L$lb
  # The variance the selection removes, in the criteria signed by qa and qb.
  d <- g^2 + L$qa * L$za * betaA^2 * L$la + L$qb * L$zb * betaB^2 * L$lb -
       (2 * L$qa * L$qb * betaA * betaB - (betaA^2 + betaB^2) * L$r) * L$Fr / L$F
  s2 <- mean(d[sel]) + se2
  Q <- s2 * XX - crossprod(X * d[sel], X)
  Rm <- crossprod(X, (betaA * dl$A + betaB * dl$B)[sel, ])
  Q <- Q + Rm %*% V1 %*% t(Rm)
  V <- solve(XX) %*% Q %*% solve(XX)
  list(b = drop(b), V = V, s = sqrt(s2), tA = betaA / sqrt(s2), tB = betaB / sqrt(s2),
       se2 = se2, n = sum(sel), la = L$la, lb = L$lb)
}
for (k in list(list("two.11", 1, 1, FALSE), list("two.01", 0, 1, FALSE),
               list("two.all", 1, 1, TRUE))) {
  r <- twocrit(k[[2]], k[[3]], k[[4]])
  put(paste0(k[[1]], ".b"), r$b); put(paste0(k[[1]], ".V"), r$V)
  put(paste0(k[[1]], ".st"), c(r$s, r$tA, r$tB, r$se2, r$n))
}
# ---- the two-level form
d1 <- c(0.25, 0.7, -0.45); d2 <- c(0.45, -0.35, 0.55)
put("level.delta", c(d1, d2))
# The terms at the first step moved by t (the A slots, the B slots, rho): an observation
# eligible for both criteria takes (gA, gB, rho), one eligible for A only DELTA1 in the A
# slots, for B only DELTA2 in the B slots; za (zb) is 0 where A (B) does not apply.
lambdas2 <- function(t) {
  qa <- 2 * D$ta - 1; qb <- 2 * D$tb - 1; both <- D$e1 * D$e2
  cA <- ifelse(both == 1, drop(XA %*% (gA + t[1:3])), drop(XA %*% (d1 + t[1:3])))
  cB <- ifelse(both == 1, drop(XB %*% (gB + t[4:6])), drop(XB %*% (d2 + t[4:6])))
  za <- qa * cA * D$e1; zb <- qb * cB * D$e2; r <- qa * qb * (rho + t[7]) * both
  s <- sqrt(1 - r^2)
  F <- Phi2(za, zb, r)
  Fa <- dnorm(za) * pnorm((zb - r * za) / s); Fb <- dnorm(zb) * pnorm((za - r * zb) / s)
  list(la = qa * Fa / F * D$e1, lb = qb * Fb / F * D$e2, za = za, zb = zb, r = r, F = F,
       Fr = phi2(za, zb, r), qa = qa, qb = qb, both = both, la0 = qa * Fa / F, lb0 = qb * Fb / F)
}
L <- lambdas2(rep(0, 7))
JA <- jacobian(function(t) lambdas2(t)$la, rep(0, 7))
JB <- jacobian(function(t) lambdas2(t)$lb, rep(0, 7))
X <- cbind(1, D$x1, D$x4, L$la, L$lb); XX <- crossprod(X); b <- solve(XX, crossprod(X, D$y))
betaA <- b[4]; betaB <- b[5]
se2 <- sum((D$y - X %*% b)^2) / n
g <- betaA * L$la + betaB * L$lb
d <- g^2 + L$qa * L$za * betaA^2 * L$la + L$qb * L$zb * betaB^2 * L$lb -
     L$both * (2 * L$qa * L$qb * betaA * betaB - (betaA^2 + betaB^2) * L$r) * L$Fr / L$F
s2 <- mean(d) + se2
Rm <- crossprod(X, betaA * JA + betaB * JB)
V <- solve(XX) %*% (s2 * XX - crossprod(X * d, X) + Rm %*% V1 %*% t(Rm)) %*% solve(XX)
put("level.b", b); put("level.V", V)
put("level.st", c(sqrt(s2), betaA / sqrt(s2), betaB / sqrt(s2), se2, n))
put("level.lambda.first", c(L$la0[1:3], L$lb0[1:3]))
# The frequency counts of the patterns e1 e2 ta tb.
put("level.counts", sapply(c(0, 4, 5, 8, 10, 12, 13, 14, 15), function(p)
  sum(8 * D$e1 + 4 * D$e2 + 2 * D$ta + D$tb == p)))

r <- twocrit()
put("two.lambda.first", c(r$la[1:3], r$lb[1:3]))
put("true", c(sig, 0.5, -0.3))
writeLines(out, "two_criteria_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "two_criteria_reference.txt"; h <- c("# made by tests/oracle/limited/make_two_criteria_oracle.R with R 4.2.2 (packages mvtnorm, numDeriv, pbivnorm)", "# Reference values of SELECT after a held bivariate probit (selection on two criteria A and B):"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
