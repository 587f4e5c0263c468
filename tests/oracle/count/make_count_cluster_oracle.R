# Reference values for the cluster-robust covariance of the zero-inflated and hurdle models
# and the hurdle model's per-observation log likelihoods (tests/engine/count/zero_inflated_test.cpp),
# on pscl's bioChemists (biochem.csv): POISSON;ZIP with a logistic splitting equation and
# POISSON;Hurdle with a logit hurdle, both on one, fem, mar, kid5, phd, ment. The fits are
# optim fits of the likelihoods finished by Newton steps (numDeriv); with S the scores of the
# observations, V = (S'S)^-1 and clusters of five consecutive rows, the covariance is V M V,
# M the cross products of the scores summed within clusters times (n-1)/(n-K) and G/(G-1).
# Run from this folder: Rscript make_count_cluster_oracle.R
suppressMessages(library(numDeriv))
bio <- read.csv("biochem.csv")
y <- bio$art
X <- cbind(1, bio$fem, bio$mar, bio$kid5, bio$phd, bio$ment)
k <- ncol(X)
d <- as.numeric(y > 0)
zip_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k]))
  F <- plogis(drop(X %*% p[(k + 1):(2 * k)]))
  log((1 - F) * dpois(y, lam) + F * (y == 0))
}
hurdle_obs <- function(p) {
  lam <- exp(drop(X %*% p[1:k]))
  v <- drop(X %*% p[(k + 1):(2 * k)])
  plogis((2 * d - 1) * v, log.p = TRUE) + d * (dpois(y, lam, log = TRUE) - log(-expm1(-lam)))
}
fit <- function(start, ll_obs) {
  nll <- function(p) -sum(ll_obs(p))
  p <- optim(start, nll, method = "BFGS", control = list(reltol = 1e-16, maxit = 20000))$par
  for (it in 1:10) p <- p - drop(solve(hessian(nll, p), grad(nll, p)))
  p
}
cl <- ceiling(seq_along(y) / 5)
cluster_se <- function(p, ll_obs) {
  S <- jacobian(ll_obs, p)
  V <- solve(crossprod(S))
  Sg <- rowsum(S, cl); G <- nrow(Sg); n <- nrow(S); K <- ncol(S)
  M <- crossprod(Sg) * (n - 1) / (n - K) * G / (G - 1)
  sqrt(diag(V %*% M %*% V))
}
start <- c(coef(glm(art ~ fem + mar + kid5 + phd + ment, family = poisson, data = bio)), rep(0, k))
out <- file("count_cluster_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
pz <- fit(start, zip_obs)
put("zip.b", pz)
put("zip.clse", cluster_se(pz, zip_obs))
ph <- fit(start, hurdle_obs)
put("hurdle.b", ph)
put("hurdle.clse", cluster_se(ph, hurdle_obs))
put("hurdle.logl", sum(hurdle_obs(ph)))
put("hurdle.logl3", hurdle_obs(ph)[1:3])
close(out)
