# Reference values of ORDERED;Marginal effects: the effects of the regressors on each outcome
# probability at the means, with delta-method standard errors.
# Run: Rscript make_ordered_effects_oracle.R > ordered_effects_reference.txt
# Data: ordinal wine, rating coded 0-4, on one, warm (temp), yes (contact), both 0/1, and the
# judge's number 1-9 as a continuous regressor. clm fits P(y <= j) = F(theta_j - x'beta);
# ORDERED has a constant and mu_0 = 0, so constant = -theta_1 and mu_j = theta_(j+1) -
# theta_1, with clm's covariance carried through that linear map.
# The effects are not taken from formulas: the continuous regressor's effect is numDeriv's
# derivative of Prob[y = j] at the means, a 0/1 regressor's the difference of the
# probabilities at 1 and 0 (the other regressors at their means); the standard errors come
# from numDeriv's Jacobian of the effects with respect to (b, mu).
suppressMessages({ library(ordinal); library(numDeriv) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
data(wine)
y <- as.integer(wine$rating) - 1
X <- cbind(warm = as.numeric(wine$temp == "warm"), yes = as.numeric(wine$contact == "yes"),
           judge = as.numeric(wine$judge))
out("data.rating", y)
for (k in colnames(X)) out(paste0("data.", k), X[, k])
d <- data.frame(X, r = factor(y, ordered = TRUE))
cdf <- list(probit = pnorm, logit = plogis)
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
  out(paste0(link, ".varb"), V)
  out(paste0(link, ".logl"), logLik(fit)[1])
  # Prob[y = j] at the point v (named, without the constant) for parameters (b, mu).
  prob <- function(t, v, j) {
    cut <- c(-Inf, 0, t[(K + 2):length(t)], Inf)
    xb <- sum(t[1:(K + 1)] * c(1, v))
    F(cut[j + 2] - xb) - F(cut[j + 1] - xb)
  }
  m <- colMeans(X)
  eff <- function(t) {
    unlist(lapply(0:4, function(j) sapply(colnames(X), function(k) {
      if (k == "judge") {
        grad(function(h) { w <- m; w[k] <- w[k] + h; prob(t, w, j) }, 0)
      } else {
        w1 <- m; w1[k] <- 1; w0 <- m; w0[k] <- 0
        prob(t, w1, j) - prob(t, w0, j)
      }
    })))
  }
  e <- eff(p)
  G <- jacobian(eff, p)
  out(paste0(link, ".effects"), e)  # by outcome, then regressor (warm, yes, judge)
  out(paste0(link, ".se"), sqrt(diag(G %*% V %*% t(G))))
  out(paste0(link, ".probs"), sapply(0:4, function(j) prob(p, m, j)))
}
