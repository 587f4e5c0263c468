# Reference values of ORDERED;HO1= and ;HO2= (thresholds with covariates,
# tests/engine/choice/ordered_choice_test.cpp): the likelihood of the ordered probit with
# mu(0) = 0 and mu(j) = exp(t(j) + d'z) (form 1, one d) or exp(t(j) + d(j)'z) (form 2),
# maximised directly (optim BFGS, then Newton steps with numDeriv's Hessian), and the
# covariance the inverse of the summed outer products of the per-observation scores.
# Run: Rscript make_ordered_hopit_oracle.R > ordered_hopit_reference.txt
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
set.seed(11)
n <- 1500
x <- round(rnorm(n), 4)
z <- round(runif(n, -1, 1), 4)
a <- 0.3 + 0.8 * x + rnorm(n)
mu1 <- exp(-0.2 + 0.4 * z); mu2 <- exp(0.5 + 0.1 * z)
y <- ifelse(a <= 0, 0, ifelse(a <= mu1, 1, ifelse(a <= mu2, 2, 3)))
out("data.y", y); out("data.x", x); out("data.z", z)
X <- cbind(1, x)
loglik_obs <- function(p, form) {
  b <- p[1:2]; t <- p[3:4]
  d1 <- p[5]; d2 <- if (form == 1) p[5] else p[6]
  m1 <- exp(t[1] + d1 * z); m2 <- exp(t[2] + d2 * z)
  xb <- drop(X %*% b)
  up <- cbind(-xb, m1 - xb, m2 - xb, Inf)
  lo <- cbind(-Inf, -xb, m1 - xb, m2 - xb)
  i <- cbind(seq_len(n), y + 1)
  log(pmax(pnorm(up[i]) - pnorm(lo[i]), 1e-6))
}
for (form in 1:2) {
  p <- c(0, 0, log(0.8), log(1.6), 0, if (form == 2) 0)
  f <- function(p) -sum(loglik_obs(p, form))
  o <- optim(p, f, method = "BFGS", control = list(reltol = 1e-15, maxit = 5000))
  p <- o$par
  for (pass in 1:5) {
    g <- numDeriv::grad(f, p)
    H <- numDeriv::hessian(f, p)
    p <- p - solve(H, g)
  }
  S <- numDeriv::jacobian(function(q) loglik_obs(q, form), p)
  V <- solve(crossprod(S))
  key <- paste0("ho", form)
  out(paste0(key, ".b"), p); out(paste0(key, ".se"), sqrt(diag(V)))
  out(paste0(key, ".logl"), -f(p)); out(paste0(key, ".grad"), numDeriv::grad(f, p))
  # ;List at these estimates: each observation's own thresholds (no clamp), the outcome
  # probabilities, and the hits of the three predictions (the most probable outcome, the
  # interval of the observation's thresholds that holds x'b, the rounded expected outcome).
  d1 <- p[5]; d2 <- if (form == 1) p[5] else p[6]
  m1 <- exp(p[3] + d1 * z); m2 <- exp(p[4] + d2 * z)
  xb <- drop(X %*% p[1:2])
  P <- cbind(pnorm(-xb), pnorm(m1 - xb) - pnorm(-xb), pnorm(m2 - xb) - pnorm(m1 - xb),
             1 - pnorm(m2 - xb))
  P <- pmax(P, 0)
  p1 <- max.col(P, ties.method = "first") - 1
  p2 <- ifelse(xb <= 0, 0, ifelse(xb <= m1, 1, ifelse(xb <= m2, 2, 3)))
  p3 <- floor(drop(P %*% 0:3) + 0.5)
  out(paste0(key, ".hits"), c(sum(p1 == y), sum(p2 == y), sum(p3 == y)))
  out(paste0(key, ".p17"), P[17, ])
}
