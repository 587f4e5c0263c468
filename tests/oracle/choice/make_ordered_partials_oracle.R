# Reference values of PARTIALS after ORDERED: the stored function is Prob[y = j] of the
# ordered model, and its partial effects carry delta-method standard errors.
# Run: Rscript make_ordered_partials_oracle.R > ordered_partials_reference.txt
# Data: ordinal wine (the columns of ordered_effects_reference.txt), rating coded 0-4 on one,
# warm, yes (0/1) and the judge's number as a continuous regressor. clm fits
# P(y <= j) = F(theta_j - x'beta); the model with a constant and mu_0 = 0 has
# constant = -theta_1 and mu_j = theta_(j+1) - theta_1, clm's covariance carried through that
# linear map. Links: probit, logit, cloglog (extreme value) and loglog (Gompertz).
# Effects, outcome by outcome: judge's average derivative and warm's average first difference
# (warm set to 1 and to 0 in every row), each with numDeriv's Jacobian for the standard errors;
# the same for the probit with a variance function over judge (het.*, whose covariance is
# the inverse of the outer products of the scores, as ORDERED forms it for this model).
# point.*: the probabilities at one fixed point (index 0.3 + 0.8 x2 + 0.25 x3 at x2 = 0.5,
# x3 = -1.2, thresholds 0, 0.9, 2.1), plain and with sigma = exp(0.4 z) at z = 0.7, and the
# arctangent link F(t) = 2/pi atan(e^t).
suppressMessages({ library(ordinal); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
data(wine)
y <- as.integer(wine$rating) - 1
X <- cbind(warm = as.numeric(wine$temp == "warm"), yes = as.numeric(wine$contact == "yes"),
           judge = as.numeric(wine$judge))
d <- data.frame(X, r = factor(y, ordered = TRUE))
cdf <- list(probit = pnorm, logit = plogis, cloglog = function(t) 1 - exp(-exp(t)),
            loglog = function(t) exp(-exp(-t)))
for (link in names(cdf)) {
  F <- cdf[[link]]
  fit <- clm(r ~ warm + yes + judge, data = d, link = link,
             control = clm.control(gradTol = 1e-13, maxIter = 500))
  th <- fit$alpha; be <- fit$beta; J1 <- length(th); K <- length(be)
  A <- matrix(0, 1 + K + J1 - 1, J1 + K)
  A[1, 1] <- -1
  for (k in seq_len(K)) A[1 + k, J1 + k] <- 1
  for (j in 2:J1) { A[1 + K + j - 1, j] <- 1; A[1 + K + j - 1, 1] <- -1 }
  p <- drop(A %*% c(th, be))
  V <- A %*% vcov(fit) %*% t(A)
  out(paste0(link, ".b"), p)
  # Prob[y = j] of every row of the data Z (columns warm, yes, judge).
  prob <- function(t, Z, j) {
    cut <- c(-Inf, 0, t[(K + 2):length(t)], Inf)
    xb <- t[1] + drop(Z %*% t[2:(K + 1)])
    F(cut[j + 2] - xb) - F(cut[j + 1] - xb)
  }
  ape <- function(t, j) {
    dj <- sapply(seq_len(nrow(X)), function(i)
      grad(function(s) { Z <- X[i, , drop = FALSE]; Z[1, "judge"] <- Z[1, "judge"] + s
                         prob(t, Z, j) }, 0))
    X1 <- X; X1[, "warm"] <- 1; X0 <- X; X0[, "warm"] <- 0
    c(judge = mean(dj), warm = mean(prob(t, X1, j) - prob(t, X0, j)))
  }
  for (j in 0:4) {
    e <- ape(p, j)
    G <- jacobian(function(t) ape(t, j), p)
    out(sprintf("%s.ape%d", link, j), e)
    out(sprintf("%s.apese%d", link, j), sqrt(diag(G %*% V %*% t(G))))
  }
}
# The probit with a variance function over judge, which is in both lists:
# sigma = exp(g judge), clm(scale = ~judge); its zeta is g, placed between b and mu.
fit <- clm(r ~ warm + yes + judge, scale = ~judge, data = d, link = "probit",
           control = clm.control(gradTol = 1e-13, maxIter = 500))
th <- fit$alpha; be <- fit$beta; J1 <- length(th); K <- length(be)
A <- matrix(0, 1 + K + 1 + J1 - 1, J1 + K + 1)
A[1, 1] <- -1
for (k in seq_len(K)) A[1 + k, J1 + k] <- 1
A[K + 2, J1 + K + 1] <- 1
for (j in 2:J1) { A[K + 2 + j - 1, j] <- 1; A[K + 2 + j - 1, 1] <- -1 }
p <- drop(A %*% c(th, be, fit$zeta))
# ORDERED's covariance of this model is the inverse of the outer products of the scores
# (numDeriv's Jacobian of the observations' log likelihoods), not clm's Hessian.
lli <- function(t) {
  cut <- c(-Inf, 0, t[(K + 3):length(t)], Inf)
  xb <- t[1] + drop(X %*% t[2:(K + 1)])
  s <- exp(t[K + 2] * X[, "judge"])
  log(pnorm((cut[y + 2] - xb) / s) - pnorm((cut[y + 1] - xb) / s))
}
S <- jacobian(lli, p)
V <- solve(crossprod(S))
out("het.b", p)
out("het.varb", V)
hprob <- function(t, Z, j) {
  cut <- c(-Inf, 0, t[(K + 3):length(t)], Inf)
  xb <- t[1] + drop(Z %*% t[2:(K + 1)])
  s <- exp(t[K + 2] * Z[, "judge"])
  pnorm((cut[j + 2] - xb) / s) - pnorm((cut[j + 1] - xb) / s)
}
hape <- function(t, j) {
  dj <- sapply(seq_len(nrow(X)), function(i)
    grad(function(s) { Z <- X[i, , drop = FALSE]; Z[1, "judge"] <- Z[1, "judge"] + s
                       hprob(t, Z, j) }, 0))
  X1 <- X; X1[, "warm"] <- 1; X0 <- X; X0[, "warm"] <- 0
  c(judge = mean(dj), warm = mean(hprob(t, X1, j) - hprob(t, X0, j)))
}
out("het.ape1", hape(p, 1))
G <- jacobian(function(t) hape(t, 1), p)
out("het.apese1", sqrt(diag(G %*% V %*% t(G))))
xb <- 0.3 + 0.8 * 0.5 + 0.25 * -1.2
cut <- c(-300, 0, 0.9, 2.1, 300)
cdf$arctan <- function(t) 2 / pi * atan(exp(t))
for (link in names(cdf)) {
  F <- cdf[[link]]
  out(paste0("point.", link), sapply(0:3, function(j) F(cut[j + 2] - xb) - F(cut[j + 1] - xb)))
  s <- exp(0.4 * 0.7)
  out(paste0("point.het.", link),
      sapply(0:3, function(j) F((cut[j + 2] - xb) / s) - F((cut[j + 1] - xb) / s)))
}
